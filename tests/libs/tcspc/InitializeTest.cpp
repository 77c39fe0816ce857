// Initialisation against the simulated unit: modes, reference sources, stored records and the
// checks of model, modules and gateware.

#include <ctime>

#include "tests/libs/tcspc/SimFixture.h"

namespace zvtest {
namespace {

// Checks what initialisation accepts, what it sends to the unit, and which code it answers with
// when a stored record, module or version is wrong. Most tests open the unit first and then call
// ZV_Initialize themselves, so that its result can be compared; the others use Init where success
// is only the starting point. The unit's configuration is changed with S.Set for one fact or
// S.Reset for a whole new unit, and S.Fault makes single commands fail. A failed initialisation
// leaves the index open, so it can be tried again.
class ZvInit : public SimTest {};

TEST_F(ZvInit, AcceptsTheModesAndKeepsTheUnitsFacts) {
  ASSERT_EQ(Open(), 0);
  int count = 0;
  char serial[8] = {};
  EXPECT_EQ(ZV_GetSerialNumber(0, serial), ZV_ERROR_NOT_INITIALIZED);
  // The call fails before initialisation but still fills the buffer, with seven zeros.
  EXPECT_EQ(std::string(serial, 7), "0000000");

  // Modes 0, 2 and 3 are valid, and 1000 or 2000 may be added: 1002 and 2003 pass. 2001 fails
  // because 1 is no mode, and 3000 because the added thousands end at 2.
  const struct {
    int Mode, Result;
  } modes[] = {{1, ZV_ERROR_INVALID_ARGUMENT_2},
               {4, ZV_ERROR_INVALID_ARGUMENT_2},
               {999, ZV_ERROR_INVALID_ARGUMENT_2},
               {3000, ZV_ERROR_INVALID_ARGUMENT_2},
               {-1, ZV_ERROR_INVALID_ARGUMENT_2},
               {2001, ZV_ERROR_INVALID_ARGUMENT_2},
               {1002, 0},
               {2003, 0}};
  for (const auto& m : modes) EXPECT_EQ(ZV_Initialize(0, m.Mode, 0), m.Result) << m.Mode;
  // References run from 0 to 9, so both neighbours of that range are refused.
  EXPECT_EQ(ZV_Initialize(0, 0, 10), ZV_ERROR_INVALID_ARGUMENT_3);
  EXPECT_EQ(ZV_Initialize(0, 0, -1), ZV_ERROR_INVALID_ARGUMENT_3);

  ASSERT_EQ(ZV_Initialize(0, 0, 0), 0);
  EXPECT_EQ(ZV_GetNumOfInputChannels(0, &count), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(ZV_GetNumOfModules(0, &count), 0);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(ZV_GetSerialNumber(0, serial), 0);
  EXPECT_EQ(std::string(serial, 7), "1000001");
  char model[24], part[8], version[8];
  ASSERT_EQ(ZV_GetHardwareInfo(0, model, part, version), 0);
  EXPECT_STREQ(model, "Zentavosk 330");
  EXPECT_STREQ(part, "517263");
  EXPECT_STREQ(version, "1.0");
  double res = 0;
  int steps = 0;
  ASSERT_EQ(ZV_GetBaseResolution(0, &res, &steps), 0);
  EXPECT_DOUBLE_EQ(res, 5.0);
  EXPECT_EQ(steps, 24);  // class 2, gateware 1.22
  int features = 0;
  ASSERT_EQ(ZV_GetFeatures(0, &features), 0);
  EXPECT_EQ(features, 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x20 | 0x80 | 0x100);
  int modelCode = 0, versionCode = 0;
  ASSERT_EQ(ZV_GetModuleInfo(0, 1, &modelCode, &versionCode), 0);
  EXPECT_EQ(modelCode, 1234);
  // The upper half holds the board version 1.2 as 0x0102, the lower half the gateware 1.22 as
  // 0x0116 (22 is 0x16), together 0x01020116.
  EXPECT_EQ(versionCode, ((1 * 256 + 2) << 16) + 0x0116);
  EXPECT_EQ(ZV_GetModuleInfo(0, 2, &modelCode, &versionCode), ZV_ERROR_INVALID_ARGUMENT_2);
  EXPECT_EQ(ZV_GetModuleInfo(0, -1, &modelCode, &versionCode), ZV_ERROR_INVALID_ARGUMENT_2);
}

TEST_F(ZvInit, SendsModeReferenceAndDefaults) {
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(ZV_Initialize(0, 3, 7), 0);
  unsigned w = LastCommand(0x200);
  EXPECT_EQ(w & 0xFF, 3u);
  EXPECT_EQ((w >> 8) & 0xFF, 2u);  // reference 7 travels as 2 with bit 16
  EXPECT_EQ(w & (1u << 16), 1u << 16);
  EXPECT_EQ(w & (1u << 17), 1u << 17);
  EXPECT_EQ(LastCommand(0x244), 0x0000FF00u);
  EXPECT_EQ(LastCommand(0x25C), 0x1FFu);
  EXPECT_EQ(S.CommandCount(0, 0x224), 0);  // histogram length only in histogramming
  ASSERT_EQ(ZV_Initialize(0, 0, 0), 0);
  EXPECT_EQ(LastCommand(0x224), 7u);
}

// The initialisation sends the next full second of the calendar: the units' own when the
// simulated unit keeps one (as in these tests, so that nothing waits for the wall clock), else
// the system's.
TEST_F(ZvInit, SendsTheNextSecondOfTheCalendar) {
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(ZV_Initialize(0, 2, 0), 0);
  // The second is sent as 64 bits, low word first, so the word after it is 0 for this date.
  EXPECT_EQ(LastCommand(0x200, 1), 1767225601u);
  EXPECT_EQ(LastCommand(0x200, 2), 0u);

  ZV_CloseDevice(0);
  // This configuration leaves out the shared settings and with them the unit's calendar, so the
  // system clock is used. The lock folder has to be given again.
  ASSERT_EQ(S.Reset(("lock_dir = " + Dir.string() + "\n[unit 0]\n").c_str()), 0);
  ASSERT_EQ(Open(), 0);
  const auto before = static_cast<int64_t>(std::time(nullptr));
  ASSERT_EQ(ZV_Initialize(0, 2, 0), 0);
  const auto sent =
      static_cast<int64_t>(LastCommand(0x200, 1)) | (static_cast<int64_t>(LastCommand(0x200, 2)) << 32);
  EXPECT_GT(sent, before);
  // The second that was sent has already begun when the call returns, so the call waits for it.
  // Started at 100.4 s, it sends 101 and returns at 101 or later.
  EXPECT_LE(sent, static_cast<int64_t>(std::time(nullptr)));
}

TEST_F(ZvInit, ModulePcbTextIsParsed) {
  S.Set(0, "m1_pcb", "078.1234.0102");
  Init(0);
  int modelCode = 0, versionCode = 0;
  // A module text that cannot be parsed does not stop initialisation. It is reported only when
  // that module is asked for, and module 0 still answers.
  EXPECT_EQ(ZV_GetModuleInfo(0, 1, &modelCode, &versionCode), ZV_ERROR_INVALID_RDATA);
  EXPECT_EQ(ZV_GetModuleInfo(0, 0, &modelCode, &versionCode), 0);
}

// Each damaged record or refused fact of the unit, and the code initialisation answers with.
TEST_F(ZvInit, RefusesDamagedRecordsAndUnknownUnits) {
  // An erased record and one with a bad checksum get different codes, and so do the kinds of
  // record. The interface version has to match exactly: 0x00060002 is too high and 0x00060000 too
  // low, which leaves 0x00060001.
  const struct {
    const char* Key;
    const char* Value;
    int Result;
  } cases[] = {
      {"device_record", "erased", ZV_ERROR_EEPROM_F02},
      {"device_record", "crc", ZV_ERROR_EEPROM_F03},
      {"device_record", "layout", ZV_ERROR_DEVICE_VERSION_MISMATCH},
      {"part", "123456", ZV_ERROR_DEVICE_VERSION_MISMATCH},
      {"m0_ident", "erased", ZV_ERROR_EEPROM_F05},
      {"m1_ident", "crc", ZV_ERROR_EEPROM_F06},
      {"m1_ident", "layout", ZV_ERROR_DEVICE_VERSION_MISMATCH},
      {"m0_firmware", "erased", ZV_ERROR_EEPROM_F08},
      {"m1_firmware", "crc", ZV_ERROR_EEPROM_F09},
      {"m1_ext", "erased", ZV_ERROR_EEPROM_F11},
      {"m1_ext", "crc", ZV_ERROR_EEPROM_F12},
      {"m1_board", "2.2", ZV_ERROR_MODFWPCB_MISMATCH},
      {"m1_gateware", "3.1", ZV_ERROR_MODFWVER_TOO_HIGH},
      {"m1_gateware", "0.9", ZV_ERROR_MODFWVER_TOO_LOW},
      {"m0_gateware", "3.0", ZV_ERROR_DEVICE_VERSION_MISMATCH},
      {"usb_release", "0x0010", ZV_ERROR_DEVICE_VERSION_MISMATCH},
      {"max_packet", "64", ZV_ERROR_USB_HISPEED_FAIL},
      {"channels", "65", ZV_ERROR_INVALID_RDATA},
      {"resolution_ps", "0", ZV_ERROR_INVALID_RDATA},
      {"interface_version", "0x00060002", ZV_ERROR_MODFWVER_TOO_HIGH},
      {"interface_version", "0x00060000", ZV_ERROR_MODFWVER_TOO_LOW},
      {"interface_version", "0x00050001", ZV_ERROR_MODFWVER_TOO_LOW},
  };
  ASSERT_EQ(Open(), 0);
  for (const auto& c : cases) {
    // Each case starts from a fresh unit with one changed fact, so damage from the case before
    // cannot cause the result. The unit is then closed and opened again before it is initialised.
    ASSERT_EQ(S.Reset((Globals() + "[unit 0]\n" + c.Key + " = " + c.Value).c_str()), 0);
    ZV_CloseDevice(0);
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(ZV_Initialize(0, 0, 0), c.Result) << c.Key << " = " << c.Value;
  }
}

TEST_F(ZvInit, UnreadableDeviceRecordAfterFourAttempts) {
  ASSERT_EQ(Open(), 0);
  // The record is read at most four times. Four faults use up all the attempts, while with three
  // the fourth read succeeds.
  S.Fault(0, "read", 0x704, 0, 4);
  EXPECT_EQ(ZV_Initialize(0, 0, 0), ZV_ERROR_EEPROM_F01);
  S.Fault(0, "read", 0x704, 0, 3);  // three failed attempts are retried away
  EXPECT_EQ(ZV_Initialize(0, 0, 0), 0);
}

TEST_F(ZvInit, ModuleMapOfClassThreeUnits) {
  // Each bit of the map is a module besides the main one, so 0x07 gives 3 + 1 = 4. The bits have
  // to run from bit 0 without a gap: 0x05 skips bit 1 and is refused, as is an empty map.
  const struct {
    const char* Map;
    const char* Gateware;
    int Result, Modules;
  } cases[] = {{"0x07", "12.1", 0, 4},
               {"0x05", "12.1", ZV_ERROR_MODNUM_FAIL, 0},
               {"0x00", "12.1", ZV_ERROR_MODNUM_FAIL, 0},
               {"0x01", "13.1", ZV_ERROR_DEVICE_VERSION_MISMATCH, 0},
               {"0x01", "9.1", ZV_ERROR_DEVICE_VERSION_MISMATCH, 0}};
  ASSERT_EQ(Open(), 0);
  for (const auto& c : cases) {
    std::string config =
        Globals() + "[unit 0]\npart = 517266\nmodule_map = " + c.Map + "\ngateware = " + c.Gateware + "\n";
    ASSERT_EQ(S.Reset(config.c_str()), 0);
    ZV_CloseDevice(0);
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(ZV_Initialize(0, 2, 0), c.Result) << c.Map << " " << c.Gateware;
    int modules = 0;
    // After a refusal the unit is not initialised and could not give its module count.
    if (c.Result == 0) {
      ASSERT_EQ(ZV_GetNumOfModules(0, &modules), 0);
      EXPECT_EQ(modules, c.Modules);
    }
  }
}

TEST_F(ZvInit, ModuleGatewareOfClassThreeIsCheckedPerModule) {
  ASSERT_EQ(
      S.Reset((Globals() + "[unit 0]\npart = 517266\nmodule_map = 1\ngateware = 12.1\nm1_gateware = 11.0\n")
                  .c_str()),
      0);
  ASSERT_EQ(Open(), 0);
  // The module's 11.0 does not match the unit's 12.1. A module at 13.0 is refused with a code of
  // its own, and the changed value is seen without opening the unit again.
  EXPECT_EQ(ZV_Initialize(0, 2, 0), ZV_ERROR_MODFWVER_MISMATCH);
  S.Set(0, "m1_gateware", "13.0");
  EXPECT_EQ(ZV_Initialize(0, 2, 0), ZV_ERROR_MODFWVER_TOO_HIGH);
}

TEST_F(ZvInit, ReferenceThatCannotBeSelected) {
  ASSERT_EQ(Open(), 0);
  S.Fault(0, "ack", 0x200, 0x1053000, 1);
  // With reference 2 selected, this refusal of the mode command is reported as a reference that
  // cannot be selected.
  EXPECT_EQ(ZV_Initialize(0, 0, 2), ZV_ERROR_REFSEL_FAIL);
  S.Fault(0, "ack", 0x200, 70, 1);
  EXPECT_EQ(ZV_Initialize(0, 0, 0), ZV_ERROR_MB_ACK_FAIL);  // internal clock: the plain failure
}

// A re-initialisation that fails leaves the unit not initialised: the settings it already
// overwrote no longer describe a ready unit.
TEST_F(ZvInit, FailedReinitialisationClearsInitialised) {
  Init(3);
  int count = 0;
  ASSERT_EQ(ZV_GetNumOfInputChannels(0, &count), 0);
  S.Set(0, "m1_ident", "crc");
  EXPECT_EQ(ZV_Initialize(0, 0, 0), ZV_ERROR_EEPROM_F06);
  EXPECT_EQ(ZV_GetNumOfInputChannels(0, &count), ZV_ERROR_NOT_INITIALIZED);
  // Once the record is readable again, a new initialisation is enough; the unit need not be closed
  // and reopened.
  S.Set(0, "m1_ident", "ok");
  EXPECT_EQ(ZV_Initialize(0, 0, 0), 0);
  EXPECT_EQ(ZV_GetNumOfInputChannels(0, &count), 0);
}

TEST_F(ZvInit, FlashSizeIsAskedOncePerModule) {
  Init(0);
  // The change from mode 0 to mode 2 does not discard the stored flash size.
  EXPECT_EQ(ZV_Initialize(0, 2, 0), 0);
  EXPECT_EQ(S.CommandCount(0, 0x300), 0);  // cached since the first initialisation
}

}  // namespace
}  // namespace zvtest
