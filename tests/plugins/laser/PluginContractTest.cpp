// The plug-in's exports as the device-control library calls them: type, texts, sizes, opening
// and closing, the device table, and an unplugged laser driver.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "tests/plugins/laser/PluginHost.h"

namespace morvi::test {
namespace {

// Both handles need more than 32 bits, as pointers do, so a place that cuts a handle short would
// not give back the same value in the call-backs.
constexpr TPluginHandle kHandle = 0x7f0012345670;
constexpr TPluginHandle kOther = 0x7f0012345680;

TEST(PluginContract, DescribesItsTypeAndExportsOnlyTheContract) {
  PluginHost host;
  char type[PLUGIN_TYPEDESC_SIZE], contract[PLUGIN_TYPEDESC_SIZE], version[PLUGIN_TYPEDESC_SIZE];
  // Filled with a visible character, so a text written without its closing zero fails the
  // comparisons below.
  std::memset(type, 'x', sizeof type);
  std::memset(contract, 'x', sizeof contract);
  std::memset(version, 'x', sizeof version);
  uint32_t flags = 0;
  ASSERT_EQ(host.GetTypeDesc(type, contract, version, &flags), 0);
  EXPECT_STREQ(type, "Morvi2");
  EXPECT_STREQ(contract, "1.0");
  EXPECT_EQ(std::strncmp(contract, PLUGIN_CONTRACT_PREFIX, 2), 0);
  EXPECT_STREQ(version, "1.1");
  EXPECT_EQ(flags, PLUGIN_FLAG_THREADSAFE);
  for (const TPluginEntryPointName& entry : PLUGIN_ENTRY_POINTS) {
    // Every entry but the abort is there; the library then ignores abort requests.
    EXPECT_EQ(host.Symbol(entry.Name) != nullptr, std::strcmp(entry.Name, "Plugin_AbortDevice") != 0)
        << entry.Name;
  }
}

TEST(PluginContract, ErrorTexts) {
  PluginHost host;
  struct Case {
    int32_t code;
    const char* text;
  } cases[] = {
      {1, "Device is not open"},
      {2, "Parameter has wrong size"},
      {3, "Parameter is read only"},
      {4, "Unknown Parameter ID"},
      {5, "No Morvi2 with this serial number found"},
      {6, "Lost connection to Morvi2"},
      {7, "NO ALEX lasers found"},
      {8, "Synchronization lost"},
      {9, "Too many Morvi2 devices open"},
      // Every other code is the laser-driver library's.
      {-9019, "VUX-D function called for a VUX module"},
      {-3210, "USB connection to the laser driver lost"},
  };
  for (const Case& c : cases) EXPECT_EQ(host.ErrorText(c.code), c.text) << c.code;

  // A 3-byte buffer is too small for code 1 and keeps its length; a null buffer asks for it.
  char small[3] = {};
  int32_t length = 3;
  // The error text differs here from the device text: a short buffer leaves the length as it was,
  // and the size has to be asked for with a null buffer.
  EXPECT_EQ(host.GetErrorText(1, small, &length), 2);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(host.GetErrorText(1, nullptr, &length), 0);
  // Eighteen characters and the closing zero; the buffer of exactly that size below must be
  // enough.
  EXPECT_EQ(length, 19);
  char exact[19];
  EXPECT_EQ(host.GetErrorText(1, exact, &length), 0);
  EXPECT_STREQ(exact, "Device is not open");
  EXPECT_EQ(host.GetErrorText(1, nullptr, nullptr), 2);
}

TEST(PluginContract, OpensTheLaserDriverWithTheSerial) {
  PluginHost host;
  std::string opened;
  ASSERT_EQ(host.Open(kHandle, "B-200", &opened), 0);
  EXPECT_EQ(opened, "B-200");
  // Driver 0 comes first in the rack but has another serial, so the search must not leave it open.
  EXPECT_EQ(host.OpenCount(0), 0);
  EXPECT_EQ(host.OpenCount(1), 1);
  EXPECT_TRUE(host.Logged(lsInfo, "Found a Morvi with serial: B-200"));
  EXPECT_TRUE(host.Logged(lsInfo, "Simulated laser-driver library Morvi2_SimLib.so in use"));
  EXPECT_TRUE(host.Logged(lsDebug, "Morvi2 idx: 1 is good, use that"));
  EXPECT_EQ(host.GetInt(kHandle, 5), 2);

  // Any laser driver for an empty serial: the first free one.
  ASSERT_EQ(host.Open(kOther, "", &opened), 0);
  EXPECT_EQ(opened, "A-100");
  EXPECT_EQ(host.GetInt(kOther, 5), 3);

  // A serial that no laser driver carries.
  EXPECT_EQ(host.Open(0x99, "C-300", &opened), 5);
  EXPECT_EQ(opened, "");
  // The -12345 is the start value in GetInt. Seeing it again shows that the plug-in wrote nothing
  // for a handle it does not know.
  EXPECT_EQ(host.GetInt(0x99, 5, nullptr), -12345);
}

TEST(PluginContract, OpeningAHandleTwiceKeepsTheFirstDevice) {
  PluginHost host;
  ASSERT_EQ(host.Open(kHandle, "A-100"), 0);
  // The refusal must come without side effects: B-200 stays closed, and the handle still answers
  // with the three lasers of A-100.
  EXPECT_EQ(host.Open(kHandle, "B-200"), -2003);
  EXPECT_EQ(host.OpenCount(1), 0);
  int32_t r = -1;
  EXPECT_EQ(host.GetInt(kHandle, 5, &r), 3);
  EXPECT_EQ(r, 0);
}

// Driver 0 lacks a VCY, so the search for any driver has to close it and go on to driver 1. That
// one has two VLY entries, one of them inactive, which leaves one laser and one VLY line in the
// device text.
TEST(PluginContract, SkipsALaserDriverWithAnIncompleteRack) {
  PluginHost host(R"(
[Driver 0]
Serial = X
Module 2 = VUX
Module 100 = VLY
Module 7 = 99
[Driver 1]
Serial = Y
Module 1 = VCY
Module 2 = VUX
Module 100 = VLY inactive
Module 101 = VLY
)");
  std::string opened;
  ASSERT_EQ(host.Open(kHandle, "", &opened), 0);
  EXPECT_EQ(opened, "Y");
  EXPECT_TRUE(host.Logged(lsError, "No VCY found"));
  EXPECT_TRUE(host.Logged(lsDebug, "Get Properties of Morvi2 idx: 0 resulted in 1"));
  EXPECT_EQ(host.OpenCount(0), 0);  // closed again
  // The inactive module does not count as a channel.
  EXPECT_EQ(host.GetInt(kHandle, 5), 1);
  EXPECT_NE(host.DeviceText(kHandle).find("    - 101: VLY"), std::string::npos);
  EXPECT_EQ(host.DeviceText(kHandle).find("    - 100: VLY"), std::string::npos);
}

// The serial needs six bytes with its zero and the buffer offers three. The device opens all the
// same, and the buffer is left untouched rather than given a cut-off serial.
TEST(PluginContract, ASmallSerialBufferStillOpens) {
  PluginHost host;
  char buffer[4] = {'z', 'z', 'z', 'z'};
  ASSERT_EQ(host.OpenDevice(kHandle, "A-100", buffer, 3), 0);
  EXPECT_EQ(buffer[0], 'z');
}

// The whole journal is compared, so an added, missing or moved call fails. The bursts are set
// first, to the array that mode 0 uses. Then each laser in turn becomes pulsed and gets intensity
// 0, followed by the output mask 0, so nothing is enabled at the end.
TEST(PluginContract, BringsANewDeviceToItsStartState) {
  PluginHost host;
  ASSERT_EQ(host.Open(kHandle, "A-100"), 0);
  const std::vector<std::string> expected = {
      "MORVI2_USB_OpenDevice 0 A-100",
      "MORVI2_VUXD_SetBurstLengthArray 0 2 1 1 1 1 1 1 1 1",
      "MORVI2_VUXD_SetBurstLengthArray 0 2 1 0 0 0 0 0 0 0",
      "MORVI2_VLY_SetPulseParameters 0 100 7 1",
      "MORVI2_VLY_SetIntensityFineStep 0 100 0",
      "MORVI2_VUXD_SetOutNSyncEnable 0 2 0 1 1",
      "MORVI2_VLY_SetPulseParameters 0 101 7 1",
      "MORVI2_VLY_SetIntensityFineStep 0 101 0",
      "MORVI2_VUXD_SetOutNSyncEnable 0 2 0 1 1",
      "MORVI2_VLY_SetPulseParameters 0 102 7 1",
      "MORVI2_VLY_SetIntensityFineStep 0 102 0",
      "MORVI2_VUXD_SetOutNSyncEnable 0 2 0 1 1",
      "MORVI2_VUXD_SetAUXIOSequencerCtrl 0 2 0 0",
  };
  EXPECT_EQ(host.Journal(), expected);
  EXPECT_EQ(host.GetInt(kHandle, 2), 0);
  EXPECT_TRUE(host.Logged(lsDebug, "found VUX-D at 2"));
  EXPECT_TRUE(host.Logged(lsDebug, "found baseclock: 80 -> 80000000"));
}

TEST(PluginContract, DeviceText) {
  PluginHost host;
  ASSERT_EQ(host.Open(kHandle, "A-100"), 0);
  // The DLL and firmware versions come from the LibVersion and Firmware lines of the standard
  // rack. There is no line break after the last module.
  EXPECT_EQ(host.DeviceText(kHandle),
            "  Type: Morvi2 DLL: 1.1.40.0 FW: 2.3.1\r\n  Modules: 5 Modules\r\n    - 1: VCY\r\n    - 2: VUXD"
            "\r\n    - 100: VLY\r\n    - 101: VLY\r\n    - 102: VLY");
  char small[10];
  int32_t length = sizeof small;
  // A short buffer is refused, but the length then holds the size needed, closing zero included.
  EXPECT_EQ(host.GetDeviceText(kHandle, small, &length), 2);
  EXPECT_EQ(length, static_cast<int32_t>(host.DeviceText(kHandle).size() + 1));
  // Any value but 0 would do: the call for a handle that is not open must reset it.
  length = 55;
  EXPECT_EQ(host.GetDeviceText(kOther, nullptr, &length), 1);
  EXPECT_EQ(length, 0);
}

TEST(PluginContract, SizesAndHandlesAreChecked) {
  PluginHost host;
  ASSERT_EQ(host.Open(kHandle, "A-100"), 0);
  int32_t size = 4;
  EXPECT_EQ(host.GetValue(kHandle, 1, nullptr, &size), 0);  // a size query
  EXPECT_EQ(size, 4);
  int64_t wide = 0;
  // An 8-byte buffer is refused as well, not just a short one, and the size comes back corrected
  // to 4.
  size = 8;
  EXPECT_EQ(host.GetValue(kHandle, 1, &wide, &size), 2);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(host.SetValue(kHandle, 1, &wide, 8), 2);
  EXPECT_EQ(host.SetValue(kHandle, 1, nullptr, 4), 2);
  EXPECT_EQ(host.GetValue(kHandle, 1, &wide, nullptr), 2);

  size = 8;
  // The size is wrong here too, so the answer 1 shows that the handle is checked before the size.
  EXPECT_EQ(host.GetValue(kOther, 1, &wide, &size), 1);
  EXPECT_EQ(host.SetValue(kOther, 1, &wide, 8), 1);
  EXPECT_EQ(host.IdleFunction(kOther), 1);
  EXPECT_EQ(host.CloseDevice(kOther), 1);
}

TEST(PluginContract, AfterClosingEveryCallForTheHandleAnswersNotOpen) {
  PluginHost host;
  ASSERT_EQ(host.Open(kHandle, "A-100"), 0);
  EXPECT_EQ(host.CloseDevice(kHandle), 0);
  EXPECT_EQ(host.OpenCount(0), 0);
  int32_t r = 0;
  host.GetInt(kHandle, 5, &r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(host.SetInt(kHandle, 2, 1), 1);
  EXPECT_EQ(host.IdleFunction(kHandle), 1);
  EXPECT_EQ(host.CloseDevice(kHandle), 1);
  // The wrapper's placeholder: already the length query failed.
  EXPECT_EQ(host.DeviceText(kHandle), "<no length>");
  // The library may open it again (re-initialisation).
  EXPECT_EQ(host.Open(kHandle, "A-100"), 0);
}

// Shared lets one simulated driver be opened many times, which fills the table of 100 without 100
// drivers. Other tests depend on a driver in use not being offered again, so they leave it out.
TEST(PluginContract, AFullDeviceTableRefusesTheHundredAndFirstDevice) {
  PluginHost host(R"(
[Driver 3]
Serial = S
Shared = yes
Module 1 = VCY
Module 2 = VUX
Module 100 = VLY
)");
  for (TPluginHandle h = 1; h <= 100; ++h) ASSERT_EQ(host.Open(h, "S"), 0) << h;
  EXPECT_EQ(host.Open(101, "S"), 9);
  EXPECT_EQ(host.ErrorText(9), "Too many Morvi2 devices open");
  EXPECT_EQ(host.OpenCount(3), 100);  // the extra open was closed again in the library
  // The devices already open are untouched, and a closed one frees its slot.
  EXPECT_EQ(host.GetInt(100, 5), 1);
  // The freed slot is in the middle of the table, so the new device must find it there and not
  // just at the end.
  EXPECT_EQ(host.CloseDevice(50), 0);
  EXPECT_EQ(host.Open(101, "S"), 0);
}

TEST(PluginContract, AnUnpluggedLaserDriverGoesToError) {
  PluginHost host;
  ASSERT_EQ(host.Open(kHandle, "A-100"), 0);
  ASSERT_EQ(host.Open(kOther, "B-200"), 0);
  EXPECT_EQ(host.IdleFunction(kHandle), 0);
  ASSERT_EQ(host.SetPlugged(0, 0), 0);
  // The idle poll is where the loss is noticed. It answers 6 once; as the plug-in closes the
  // device at the same time, the next poll already gets 1.
  EXPECT_EQ(host.IdleFunction(kHandle), 6);
  EXPECT_EQ(host.ErrorText(6), "Lost connection to Morvi2");
  // The plug-in has closed it: every later call answers "not open".
  EXPECT_EQ(host.IdleFunction(kHandle), 1);
  EXPECT_EQ(host.SetInt(kHandle, 2, 1), 1);
  int32_t r = 0;
  host.GetInt(kHandle, 5, &r);
  EXPECT_EQ(r, 1);
  // The other laser driver goes on.
  EXPECT_EQ(host.IdleFunction(kOther), 0);
  EXPECT_EQ(host.SetInt(kOther, 2, 1), 0);
  // Plugged in again, the library opens it again.
  ASSERT_EQ(host.SetPlugged(0, 1), 0);
  EXPECT_EQ(host.Open(kHandle, "A-100"), 0);
  EXPECT_EQ(host.IdleFunction(kHandle), 0);
}

TEST(PluginContract, UnloadingClosesTheOpenDevices) {
  PluginHost host;
  ASSERT_EQ(host.Open(kHandle, "A-100"), 0);
  ASSERT_EQ(host.Open(kOther, "B-200"), 0);
  // Drops the plug-in but keeps the simulation loaded, so the open counts can still be asked. The
  // plug-in's own functions must not be called after this.
  host.UnloadPlugin();
  EXPECT_EQ(host.OpenCount(0), 0);
  EXPECT_EQ(host.OpenCount(1), 0);
}

TEST(PluginContract, DevicesOfOtherThreadsRunAtTheSameTimeAndKeepTheirOrder) {
  PluginHost host;
  ASSERT_EQ(host.Open(kHandle, "A-100"), 0);
  ASSERT_EQ(host.Open(kOther, "B-200"), 0);
  // Both outputs must be on, or the intensities would be stored without reaching the journal. The
  // journal is cleared afterwards because enabling writes an intensity itself.
  ASSERT_EQ(host.SetBool(kHandle, 30, true), 0);
  ASSERT_EQ(host.SetBool(kOther, 30, true), 0);
  host.ClearJournal();
  // One worker per device, as the library runs them: writes, reads and idle polls.
  const auto worker = [&](TPluginHandle handle) {
    for (int32_t i = 1; i <= 100; ++i) {
      // Step i is i / 10 percent, so it appears in the journal as the number i: 0.1 % as 1 and 10
      // % as 100.
      EXPECT_EQ(host.SetFloat(handle, 10, i / 10.0f), 0);
      EXPECT_EQ(host.GetFloat(handle, 10), i / 10.0f);
      EXPECT_EQ(host.IdleFunction(handle), 0);
    }
  };
  std::thread a(worker, kHandle), b(worker, kOther);
  a.join();
  b.join();
  // The journal mixes the calls of both threads in no fixed order, so it is split by driver.
  // Within one driver the writes must run from 1 to 100 without a gap or a swap.
  for (const int32_t usb : {0, 1}) {
    const std::vector<std::string> writes =
        host.Journal("MORVI2_VLY_SetIntensityFineStep " + std::to_string(usb) + " 100 ");
    // Stops the test here on a wrong count, since the loop below indexes the list up to 99.
    ASSERT_EQ(writes.size(), 100u);
    for (int32_t i = 1; i <= 100; ++i) {
      EXPECT_EQ(writes[i - 1],
                "MORVI2_VLY_SetIntensityFineStep " + std::to_string(usb) + " 100 " + std::to_string(i));
    }
  }
}

}  // namespace
}  // namespace morvi::test
