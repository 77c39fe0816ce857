// The CAN management library as the device-control library binds it: looked up beside the
// library itself, refused for a wrong version or a missing entry point, and what a refused or
// missing library means for the start-up, the CAN devices and the texts.

#include <dlfcn.h>

#include "tests/libs/devicecontrol/DvdcHost.h"

namespace dvdctest {
namespace {

// Two tests start the device-control library with the same two CAN devices and check what the host
// is told when the bus cannot be used. The first opens library variants that are refused at load,
// the second a usable library whose simulated bus offers no usable bridge. Each case reopens the
// host, runs the start-up and then compares its code, the held log lines and the texts. The
// devices must end as missing while the host goes on answering calls.
const std::string CanDevices =
    "<Device Name=\"Shutter\" DeviceType=\"TCANDeviceEntry\" Serial=\"41001\"><Fields>"
    "<Field Name=\"Open\" ParamID=\"100\" type=\"Int\" ftype=\"Main\" Value=\"0\"/>"
    "<Field Name=\"Label\" type=\"String\" ftype=\"Main\" Value=\"x\"/></Fields></Device>"
    "<Device Name=\"Focus\" DeviceType=\"TCANActuator\" Serial=\"41002\"><Fields>"
    "<Field Name=\"Position\" type=\"Float\" ftype=\"Main\" Value=\"0\" MinValue=\"0\" MaxValue=\"100\"/>"
    "<Field Name=\"PositionSteps\" ParamID=\"100\" type=\"Int\" ftype=\"Main\" Value=\"0\" MinValue=\"0\" "
    "MaxValue=\"6400\"/></Fields></Device>";

using HalvernBindingTest = DvdcTest;

// The length goes in as the size of the buffer. A failed call returns a fixed text, so the buffer
// is read only after a call that answered 0.
std::string DeviceMessage(DvdcHost& host, int32_t index) {
  char buffer[2048];
  int32_t length = sizeof buffer;
  if (host.GetDeviceMessage(index, buffer, &length) != 0) return "<no text>";
  return buffer;
}

TEST_F(HalvernBindingTest, UnusableLibrariesLeaveTheCanDevicesMissing) {
  const std::string folder = std::filesystem::path(VSK_TEST_BIN_DIR) / "dvdc_halvern";
  // The expected texts tell the stages of the refusal apart. For "failingversion" nothing follows
  // "got: ", and for "nofirmware" both missing entries are named in one text, so the binding does
  // not stop at the first.
  struct Case {
    const char* Variant;
    std::string LoadError;
  } cases[] = {
      {"missing", "Error load Halvern DLL Error - file not found: " + folder + "/missing/Halvern.so"},
      {"oldversion", "Wrong Version expected: 0.1. got: 0.2.0"},
      {"failingversion", "Wrong Version expected: 0.1. got: "},
      {"noversion", "cannot find entry HALVERN_GetLibraryVersion()."},
      {"nofirmware",
       "cannot find entry HALVERN_CallbackFwUpdateInfo().cannot find entry HALVERN_StartFirmwareUpdate()."},
  };
  // A CAN management library already in the process, reachable by its name: the lookup beside
  // the device-control library must not take it.
  void* other = dlopen((std::filesystem::path(VSK_BIN_DIR) / "Halvern.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  // Without this library in the process, the "missing" case could pass even if the lookup went by
  // the bare name.
  ASSERT_NE(other, nullptr) << dlerror();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Variant);
    Reopen(HalvernVariantPath(c.Variant));
    // rfind with position 0 tries the start of the text only, so 0 means that the text begins with
    // these two lines.
    EXPECT_EQ(DeviceMessage(Host, -1).rfind(
                  "DLL Version: 1.0.0.2561\r\nCAN: Halvern.so not open: " + c.LoadError + "\r\n", 0),
              0u)
        << DeviceMessage(Host, -1);
    EXPECT_EQ(ErrorText(Host, -9999), "CANManagement: " + c.LoadError);
    // The codes of the CAN library lie below -10000: -10007 is -10000 - 7. With no library to ask
    // for its text, the number itself is shown.
    EXPECT_EQ(ErrorText(Host, -10007), "CANManagement: Unknown Halvern Error: 7");

    // Remembers where the start-up's lines begin, so that the search for ";Halvern;" below leaves
    // out what was logged at load.
    const int32_t before = static_cast<int32_t>(HeldLines().size());
    EXPECT_EQ(InitAndWait(Write("can.db", Database(CanDevices))), -9999) << "the start-up ends at once";
    EXPECT_TRUE(HasHeldLine("-2;DVDC;CAN Startup Error - CANManagement: " + c.LoadError));
    EXPECT_TRUE(HasHeldLine("-2;DVDC;Device: Shutter Serial: 41001 Status: Missing. No error. (0)"));
    PDeviceDescriptor d = nullptr;
    ASSERT_EQ(Host.GetDeviceDescription(1, &d), 0);
    EXPECT_EQ(uint8_t{d->DeviceStatus}, dsMissing);
    for (const auto& line : HeldLines(before))
      EXPECT_EQ(line.find(";Halvern;"), std::string::npos) << "a refused library is never called: " << line;

    // From here to the end of the loop body, Write names this struct and hides the fixture's
    // method that wrote the database file above.
    struct Write {
      const char* Device;
      const char* Field;
      int32_t Result;
    } writes[] = {
        {"Shutter", "Open", -9999},    // a node parameter
        {"Shutter", "Label", 0},       // a host-side field takes the value at once
        {"Focus", "Position", -9999},  // computed steps that cannot be sent
        {"Focus", "PositionSteps", -9999},
    };
    for (const Write& w : writes) {
      int32_t id = 0;
      // The length 5 counts the four digits and the closing zero. 7777 is above the maximum of
      // both Focus fields, yet the expected answer is the load error.
      EXPECT_EQ(Host.SetValueAsString(w.Device, w.Field, -1, "7777", 5, 0, &id), w.Result)
          << w.Device << "." << w.Field;
      if (w.Result != 0) {
        EXPECT_EQ(id, -1);
      }
    }
    EXPECT_EQ(Host.InitDevice(0), -9999);
    EXPECT_EQ(Host.AbortDevice("Focus"), -9999);
    int32_t last = 0;
    // Label needs no CAN library, so this write still gets a request number, which serves as the
    // upper end of the check. Every number up to it must be done, as a host waiting on a pending
    // one would wait for ever.
    ASSERT_EQ(Host.SetValueAsString("Shutter", "Label", -1, "y", 2, 0, &last), 0);
    for (int32_t id = 1; id <= last; ++id) {
      TRequestStatus s = rsRunning;
      EXPECT_EQ(Host.GetRequestStatus(id, &s), 0);
      EXPECT_EQ(s, rsDone) << "request " << id << " is left pending";
    }
  }
  dlclose(other);
}

// Here the library itself binds, and the start-up fails one step later, at the bridge. -10087 is
// in the same range as -10007 above: code 87 of the CAN library.
TEST_F(HalvernBindingTest, StartUpWithoutAUsableBridgeLeavesTheCanDevicesMissing) {
  struct Case {
    const char* Name;
    std::string Config;
    int32_t Code;
    std::vector<std::string> Lines;
  } cases[] = {
      {"no bridge",
       "",
       -4,
       {"0;CAN;CAN Interfaces: 0", "-2;DVDC;CAN Startup Error - Device is missing. (-4)"}},
      {"a bridge whose firmware does not fit",
       "[bridge]\nfirmware = 1.0.0.0\n[node]\nserial = 41001\n",
       -10087,
       {"-2;DVDC;CAN Startup Error - CANManagement: "}},  // the bridge list refuses it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Reopen();
    // The simulated bus has to be named before the start-up looks for bridges.
    UseCanSimulation(Write("bus.cansim", c.Config));
    ASSERT_EQ(Host.ConfigureLog(lsDebug, 0, ""), 0);
    EXPECT_EQ(InitAndWait(Write("can.db", Database(CanDevices))), c.Code);
    for (const std::string& line : c.Lines) EXPECT_TRUE(HasHeldLine(line)) << line;
    EXPECT_TRUE(HasHeldLine("-2;DVDC;Device: Shutter Serial: 41001 Status: Missing. No error. (0)"));
    const std::string info = DeviceMessage(Host, -1);
    // "Version:" in place of "not open:" shows that the library stays bound although the start-up
    // failed.
    EXPECT_NE(info.find("\r\nCAN: Halvern.so Version: 0.1.2738\r\n  Brinlok Version: "), std::string::npos)
        << "no bridge is open: " << info;
  }
}

}  // namespace
}  // namespace dvdctest
