#include "devices/Zvlib.h"

#include <gtest/gtest.h>

#include "tests/devices/FakeZVLibControl.h"

namespace vsk {
namespace {

using test::FakeZVLib;
using test::FakeZVLibControl;

TEST(ZvlibBinding, AcceptsExactlyVersion40WithAllEntryPoints) {
  struct Case {
    const char* variant;
    bool usable;
    const char* problem;
  } cases[] = {
      {"good", true, ""},
      {"version_blank", false, "version \"4.0 \" is not 4.0"},
      {"version_longer", false, "version \"4.01\" is not 4.0"},
      {"version_fails", false, "version query failed with -20"},
      {"no_measctrl", false, "entry point missing: ZV_SetMeasControl"},
      {"missing", false, nullptr},
  };
  for (const Case& c : cases) {
    LoadZVLibFrom(FakeZVLib(c.variant));
    EXPECT_EQ(ZVLibImportOK(), c.usable) << c.variant;
    if (c.problem) {
      EXPECT_EQ(ZVLibLoadProblem(), c.problem) << c.variant;
    }
    std::string version = "stale";
    EXPECT_EQ(ZV_GetLibraryVersion(version), c.usable ? 0 : ZV_ERROR_FUNCTION_MISSING) << c.variant;
    EXPECT_EQ(version, c.usable ? "4.0" : "") << c.variant;
    std::string serial = "stale";
    if (!c.usable) {
      EXPECT_EQ(ZV_OpenDevice(0, serial), ZV_ERROR_FUNCTION_MISSING);
      EXPECT_EQ(serial, "");
      EXPECT_EQ(ZV_CloseDevice(0), ZV_ERROR_FUNCTION_MISSING);
    }
  }
  EXPECT_NE(ZVLibLoadProblem().find("ZVLib64.so"), std::string::npos);
  FreeZVLib();
}

TEST(ZvlibBinding, LooksOnlyBesideTheExecutable) {
  EXPECT_EQ(ZVLibDefaultPath(), ProgramFolder() / "ZVLib64.so");
  EXPECT_TRUE(ZVLibDefaultPath().is_absolute());
}

TEST(ZvlibBinding, OwnErrorCodesAreAnsweredWithoutTheLibrary) {
  FreeZVLib();
  std::string text = "unchanged";
  EXPECT_EQ(ZV_GetErrorString(text, -98), 0);
  EXPECT_EQ(text, "ZV_ERROR_VERSION_CONFLICT");
  EXPECT_EQ(ZV_GetErrorString(text, -95), 0);
  EXPECT_EQ(text, "ZV_ERROR_UNSUPPORTED_MODEL");
  text = "unchanged";
  EXPECT_EQ(ZV_GetErrorString(text, -1), ZV_ERROR_FUNCTION_MISSING);
  EXPECT_EQ(text, "unchanged");
  // Wrappers without a bound entry point answer instead of calling nothing.
  int32_t flags = 0;
  EXPECT_EQ(ZV_GetFlags(0, flags), ZV_ERROR_FUNCTION_MISSING);
  uint32_t record = 0;
  int32_t n = 0;
  EXPECT_EQ(ZV_ReadFiFo(0, &record, n), ZV_ERROR_FUNCTION_MISSING);
}

TEST(ZvlibBinding, WrappersPassArgumentsAndTexts) {
  FakeZVLibControl lib;
  ASSERT_TRUE(ZVLibImportOK());
  std::string text;
  EXPECT_EQ(ZV_GetErrorString(text, -1), 0);
  EXPECT_EQ(text, "ZV_ERROR_DEVICE_OPEN_FAIL");
  std::string serial;
  ASSERT_EQ(ZV_OpenDevice(0, serial), 0);
  EXPECT_EQ(serial, "10000000");
  EXPECT_EQ(ZV_Initialize(0, ZV_MODE_T3, 0), 0);
  // A successful initialisation is followed by a sync divider of 1.
  EXPECT_EQ(lib.Calls(), "ZV_OpenDevice(0)\nZV_Initialize(0,3,0)\nZV_SetSyncDiv(0,1)\n");
  lib.Fail("ZV_Initialize", -36);
  EXPECT_EQ(ZV_Initialize(0, ZV_MODE_T2, 0), -36);
  EXPECT_EQ(lib.Calls(), "ZV_Initialize(0,2,0)\n");
  lib.Fail("ZV_Initialize", 0);

  EXPECT_EQ(ZV_SetMarkerEnable(0, true, false, false, false), 0);
  EXPECT_EQ(ZV_SetMarkerEdges(0, ZV_EDGE_RISING, ZV_EDGE_FALLING, ZV_EDGE_RISING, ZV_EDGE_FALLING), 0);
  EXPECT_EQ(ZV_SetStopOverflow(0, false, 4294967295u), 0);
  EXPECT_EQ(lib.Calls(),
            "ZV_SetMarkerEnable(0,1,0,0,0)\nZV_SetMarkerEdges(0,1,0,1,0)\nZV_SetStopOverflow(0,0,-1)\n");

  // A model text that fills its buffer without a terminating zero is read bounded.
  std::string model, part, version;
  EXPECT_EQ(ZV_GetHardwareInfo(0, model, part, version), 0);
  EXPECT_EQ(model, "Zentavosk 150 with a lon");
  EXPECT_EQ(part, "930021");
  EXPECT_EQ(version, "2.0");
  lib.Fail("ZV_GetHardwareInfo", -21);
  EXPECT_EQ(ZV_GetHardwareInfo(0, model, part, version), -21);
  EXPECT_EQ(model + part + version, "");
}

TEST(ZvlibBinding, CloseAllDevicesOnlyWhenUsable) {
  {
    FakeZVLibControl lib("version_blank");
    ZV_CloseAllDevices();
    EXPECT_EQ(lib.Calls(), "");
  }
  FakeZVLibControl lib;
  ZV_CloseAllDevices();
  std::string expected;
  for (int i = 0; i < 8; ++i)
    expected += "ZV_StopMeas(" + std::to_string(i) + ")\nZV_CloseDevice(" + std::to_string(i) + ")\n";
  EXPECT_EQ(lib.Calls(), expected);
}

}  // namespace
}  // namespace vsk
