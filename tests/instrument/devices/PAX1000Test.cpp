// The polarimeter through its library binding, on two builds of our simulated polarimeter
// library (complete, and without TLPAX_getDOP) and without any: connecting, the measurement
// mode, waiting for new scans, the failures part-way through a reading and the light the
// simulated polarimeter derives from the controller's wave plates.

#include "instrument/devices/PAX1000.h"

#include <unistd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/tlpaxsim/TLPAXSimControl.h"
#include "instrument/devices/TLPAXImport.h"
#include "libs/simbench/SimBench.h"

namespace vsk {
namespace {

const std::filesystem::path kComplete = std::filesystem::path(VSK_BIN_DIR) / "TLPAXSim.so";
const std::filesystem::path kWithoutDOP =
    std::filesystem::path(INSTRUMENT_TLPAXSIM_WITHOUT_DOP_DIR) / "TLPAXSim.so";

// The control calls of the simulated library that is bound now.
struct SimControl {
  int (*Set)(const char*, double) = nullptr;
  double (*Get)(const char*) = nullptr;
  void (*Reset)() = nullptr;
  explicit SimControl(const DynamicLibrary* library) {
    if (library == nullptr) return;
    Set = reinterpret_cast<decltype(Set)>(library->Symbol("TLPAXSim_Set"));
    Get = reinterpret_cast<decltype(Get)>(library->Symbol("TLPAXSim_Get"));
    Reset = reinterpret_cast<decltype(Reset)>(library->Symbol("TLPAXSim_Reset"));
  }
};

// A wait that counts the polls' pauses and sleeps a little for real, so the bench's clock moves.
struct CountingWait {
  int Pauses = 0;
  TGUIWait Wait{[] { return uint64_t(0); },
                [this](uint32_t ms) {
                  if (ms == 0) return;
                  ++Pauses;
                  ::usleep(ms * 1000);
                }};
};

class PAX1000Binding : public ::testing::Test {
 protected:
  void TearDown() override {
    FPax.reset();
    if (FSim.Reset) FSim.Reset();
    CloseTLPAX();
  }
  void Bind(const std::filesystem::path& library) {
    LoadTLPAXFrom(TOutsideLibraryChoice{library, {}});
    FSim = SimControl(TLPAXHandle());
  }
  // The complete library, quiet and quick, and a connected polarimeter at 640 nm in mode 5.
  void Measuring() {
    Bind(kComplete);
    ASSERT_NE(FSim.Set, nullptr);
    FSim.Reset();
    FSim.Set("noise", 0);
    FSim.Set("scan_ms", 20);
    FPax = std::make_unique<TPAX1000>(FWait.Wait);
    ASSERT_TRUE(FPax->Connect()) << FPax->LastError();
    ASSERT_TRUE(FPax->SetWavelength(640));
    ASSERT_TRUE(FPax->SetMeasMode(5));
  }
  static std::string Status(uint32_t s) { return " (" + std::to_string(s) + ")"; }

  SimControl FSim{nullptr};
  CountingWait FWait;
  std::unique_ptr<TPAX1000> FPax;
};

TEST_F(PAX1000Binding, ConnectFailsWithoutAUsableLibrary) {
  struct Case {
    const char* Name;
    std::filesystem::path Library;
    std::string Error;
  };
  const std::vector<Case> cases{
      {"absent", std::filesystem::path(VSK_BIN_DIR) / "NoSuchTLPAX.so", "DLL not loaded"},
      {"without getDOP", kWithoutDOP, "DLL not loaded\r\nTLPAX_getDOP not found!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bind(c.Library);
    EXPECT_FALSE(TLPAXIsLoaded());
    TPAX1000 pax;
    EXPECT_FALSE(pax.Connect());
    EXPECT_EQ(pax.LastError(), c.Error);
    EXPECT_FALSE(pax.Connected());
    TNormalizedStokes stokes;
    TPolPower power;
    EXPECT_FALSE(pax.GetLatestScan(stokes, power));
    EXPECT_FALSE(pax.SetWavelength(500));
  }
  // The entry points before the missing one are bound.
  Bind(kWithoutDOP);
  EXPECT_NE(TLPAX_getStokes, nullptr);
  EXPECT_EQ(TLPAX_getDOP, nullptr);
  Bind(kComplete);
  EXPECT_TRUE(TLPAXIsLoaded());
  EXPECT_EQ(TLPAXInitError(), "");
  EXPECT_EQ(TLPAXFileName(), kComplete.string());
}

TEST_F(PAX1000Binding, ConnectOpensIdleAndDeconnectReportsAFailedClose) {
  Bind(kComplete);
  FSim.Reset();
  TPAX1000 pax;
  // Unconnected: nothing is called.
  const double before = FSim.Get("calls");
  EXPECT_TRUE(pax.Deconnect());
  EXPECT_EQ(FSim.Get("calls"), before);

  FSim.Set("connected", 0);
  EXPECT_FALSE(pax.Connect());
  EXPECT_EQ(pax.LastError().rfind("FindInstrument finished with: ", 0), 0u) << pax.LastError();
  EXPECT_NE(pax.LastError().find(Status(3221159953u)), std::string::npos) << pax.LastError();

  FSim.Set("connected", 1);
  ASSERT_TRUE(pax.Connect());
  ASSERT_TRUE(pax.SetMeasMode(5));
  EXPECT_TRUE(pax.Connect());  // again: only idles it
  EXPECT_EQ(FSim.Get("mode"), 0);
  EXPECT_EQ(FSim.Get("open"), 1);

  FSim.Set("fail.close", 1);
  EXPECT_FALSE(pax.Deconnect());
  EXPECT_EQ(pax.LastError(), "close finished with: Simulated instrument failure." + Status(0xBFFC0800));
  EXPECT_FALSE(pax.Connected());
  FSim.Set("fail.close", 0);
  // It may be opened again; destroying it closes it.
  {
    TPAX1000 again;
    ASSERT_TRUE(again.Connect());
    EXPECT_EQ(FSim.Get("open"), 1);
  }
  EXPECT_EQ(FSim.Get("open"), 0);
}

TEST_F(PAX1000Binding, MeasModeIsCheckedBeforeTheInstrument) {
  Bind(kComplete);
  FSim.Reset();
  TPAX1000 pax;
  struct Case {
    bool Connected;
    int32_t Mode;
    bool Ok;
    const char* Error;
  };
  const std::vector<Case> cases{{false, 10, false, "MeasMode out of range"},
                                {false, -1, false, "MeasMode out of range"},
                                {false, 3, false, "Instrument not initialized"},
                                {true, 10, false, "MeasMode out of range"},
                                {true, 9, true, ""},
                                {true, 5, true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    if (c.Connected && !pax.Connected()) {
      ASSERT_TRUE(pax.Connect());
    }
    EXPECT_EQ(pax.SetMeasMode(c.Mode), c.Ok);
    if (!c.Ok) {
      EXPECT_EQ(pax.LastError(), c.Error);
    }
    int32_t mode = -1;
    if (c.Ok) {
      EXPECT_TRUE(pax.GetMeasMode(mode));
      EXPECT_EQ(mode, c.Mode);
    }
  }
}

TEST_F(PAX1000Binding, SuccessiveScansNeverRepeatACount) {
  ASSERT_NO_FATAL_FAILURE(Measuring());
  FSim.Set("scan_ms", 150);
  double last = -1;
  for (int i = 0; i < 4; ++i) {
    TNormalizedStokes stokes;
    TPolPower power;
    ASSERT_TRUE(FPax->GetLatestScan(stokes, power)) << FPax->LastError();
    EXPECT_GT(FSim.Get("latest_count"), last);
    last = FSim.Get("latest_count");
    EXPECT_EQ(FPax->LastWarning(), "");
  }
  // Later scans had to wait for the count to grow.
  EXPECT_GT(FWait.Pauses, 0);
  EXPECT_EQ(FSim.Get("held_scans"), 0);
}

TEST_F(PAX1000Binding, WarningsAreCollectedAndTheReadingGoesOn) {
  ASSERT_NO_FATAL_FAILURE(Measuring());
  FSim.Set("warn_count", 2);
  FSim.Set("warn_scan", 1);
  TNormalizedStokes stokes;
  TPolPower power;
  ASSERT_TRUE(FPax->GetLatestScan(stokes, power)) << FPax->LastError();
  const std::string count = "    ignoring getWaveplateCount: Waveplate count not available yet. (3220965637)\r\n";
  EXPECT_EQ(FPax->LastWarning(),
            count + count + "    ignoring getLatestScan: The scan may be inaccurate." + Status(0x3FFC0914) + "\r\n");
  // Cleared by the next reading.
  FSim.Set("warn_scan", 0);
  ASSERT_TRUE(FPax->GetLatestScan(stokes, power));
  EXPECT_EQ(FPax->LastWarning(), "");
}

TEST_F(PAX1000Binding, AReadingThatFailsPartWayReleasesItsScan) {
  ASSERT_NO_FATAL_FAILURE(Measuring());
  struct Case {
    const char* Fault;
    std::string Error;
    bool StokesFailed, PowerFailed;
  };
  const std::string failure = "Simulated instrument failure." + Status(0xBFFC0800);
  const std::vector<Case> cases{
      {"fail.getLatestScan", "getLatestScan finished with: No scan available." + Status(0xBFFC0901), false, false},
      {"fail.getStokesNormalized", "getStokesNormalized finished with: " + failure, true, false},
      {"fail.getPower", "getPower finished with: " + failure, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Fault);
    FSim.Set(c.Fault, 1);
    TNormalizedStokes stokes{0.5, 0.5, 0.5};
    TPolPower power{1, 1, 1};
    EXPECT_FALSE(FPax->GetLatestScan(stokes, power));
    EXPECT_EQ(FPax->LastError(), c.Error);
    EXPECT_EQ(stokes.s1 == -1 && stokes.s2 == -1 && stokes.s3 == -1, c.StokesFailed);
    EXPECT_EQ(power.TotalPower == -1 && power.UnPolarizedPower == -1, c.PowerFailed);
    EXPECT_EQ(FSim.Get("held_scans"), 0);
    FSim.Set(c.Fault, 0);
  }
  // Idle, no scan finishes: eleven polls, then the count is given up.
  ASSERT_TRUE(FPax->SetMeasMode(0));
  FWait.Pauses = 0;
  TNormalizedStokes stokes;
  TPolPower power;
  EXPECT_FALSE(FPax->GetLatestScan(stokes, power));
  EXPECT_EQ(FPax->LastError(), "Could not get a WaveplateCount");
  EXPECT_EQ(FWait.Pauses, 10);
  EXPECT_EQ(TLPAX_GetErrorMessage(0, 123), "Error get status text for 123");
}

// What the simulated polarimeter reads follows the plates' steps on the bench.
TEST_F(PAX1000Binding, StokesFollowTheControllersWavePlates) {
  ASSERT_NO_FATAL_FAILURE(Measuring());
  FSim.Set("angle_deg", 12);
  FSim.Set("angle_per_nm", 0);
  const double theta = 12 * M_PI / 180;
  struct Case {
    const char* Name;
    bool InPath;
    double L4, L2;  // steps
    double s1, s2, s3;
  };
  // The half-wave plate turns the light to twice its angle less the light's; plates along the
  // light keep it; a quarter-wave plate at 45 degrees to the light makes it circular.
  FSim.Set("l4_zero_deg", 0);
  FSim.Set("l2_zero_deg", 0);
  const std::vector<Case> cases{
      {"out of the path", false, 3000, 7000, std::cos(2 * theta), std::sin(2 * theta), 0},
      {"plates along the light", true, 12 / 0.009, 12 / 0.009, std::cos(2 * theta), std::sin(2 * theta), 0},
      {"half-wave plate at 0", true, (180 - 12) / 0.009, 0, std::cos(2 * theta), -std::sin(2 * theta), 0},
      {"quarter-wave at 45 degrees", true, (45 - 12) / 0.009, 0, 0, 0, 1},
      {"quarter-wave at -45 degrees", true, (180 - 45 - 12) / 0.009, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FSim.Set("in_path", c.InPath);
    SimBench_SetWaveplate(0, c.L4);
    SimBench_SetWaveplate(1, c.L2);
    TNormalizedStokes stokes;
    TPolPower power;
    ASSERT_TRUE(FPax->GetLatestScan(stokes, power)) << FPax->LastError();
    EXPECT_NEAR(stokes.s1, c.s1, 1e-9);
    EXPECT_NEAR(stokes.s2, c.s2, 1e-9);
    EXPECT_NEAR(std::abs(stokes.s3), std::abs(c.s3), 1e-9);
    if (c.s3 != 0) {
      EXPECT_EQ(stokes.s3 > 0, c.s3 > 0);
    }
    EXPECT_NEAR(power.TotalPower, power.PolarizedPower, 1e-15);
  }
  SimBench_SetWaveplate(0, 0);
  SimBench_SetWaveplate(1, 0);
  EXPECT_NEAR(FSim.Get("wavelength_nm"), 640, 1e-9);
}

}  // namespace
}  // namespace vsk
