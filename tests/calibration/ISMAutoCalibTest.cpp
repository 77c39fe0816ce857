// The polarisation-controller optimisation: the simplex on error functions without noise (its
// start, convergence, give-up, abort and failures), the error of a polarisation, and on the
// simulated instrument the searches for circular and linear light with the simulated
// polarimeter reading the controller's wave plates, the readings without the controller and
// the run over a list of entries.

#include "calibration/ISMAutoCalib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/Polarisation.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/TLPAXImport.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/calibration/AutoAlignmentFixture.h"

namespace vsk {
namespace {

TEST(PolarizationError, CircularIgnoresS1AndS2) {
  const TNormalizedStokes measured{0.3, 0.2, 0.9}, target{0, 0, 1};
  EXPECT_NEAR(PolarizationError(measured, target, ptCircularR), 0.1, 1e-12);
  EXPECT_NEAR(PolarizationError(measured, target, ptLinear), 0.2, 1e-12);
}

// The simplex on an error function of the position; every measurement is recorded.
struct SimplexRun {
  std::function<double(TPoint)> Error;
  std::vector<TPoint> Measured;
  std::vector<std::string> Texts;
  int FailAt = -1;       // the measurement that fails
  int StopAfter = -1;    // iterations before the abort
  TPolSimplex S;
  SimplexRun() {
    S.Measure = [this](TSimplexPoint& p) {
      if (int(Measured.size()) == FailAt) return false;
      Measured.push_back(p.Pos);
      p.Err = Error(p.Pos);
      return true;
    };
    S.KeepGoing = [this] { return StopAfter < 0 || S.Iterations <= StopAfter; };
    S.Debugout = [this](const std::string& t) { Texts.push_back(t); };
  }
};

double Bowl(TPoint p, TPoint at) {
  return std::hypot(p.X - at.X, p.Y - at.Y) / 1000.0;
}

TEST(PolSimplex, SearchesTheControllerPositions) {
  struct Case {
    const char* Name;
    std::function<double(TPoint)> Error;
    float Tolerance;
    bool Converged;
    int32_t Iterations;  // 0: any up to 50
    int Measurements;    // 0: any
  };
  const std::vector<Case> cases{
      {"a start point within tolerance", [](TPoint p) { return p == TPoint{1700, 1600} ? 0.0 : 0.5; }, 0.01f, true,
       1, 3},
      {"a bowl far away", [](TPoint p) { return Bowl(p, {2600, 1100}); }, 0.005f, true, 0, 0},
      {"a bowl nearby", [](TPoint p) { return Bowl(p, {1580, 1650}); }, 0.002f, true, 0, 0},
      {"an unreachable tolerance", [](TPoint p) { return 0.5 + Bowl(p, {1650, 1650}); }, 0.01f, false, 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SimplexRun run;
    run.Error = c.Error;
    EXPECT_EQ(run.S.Run({1600, 1600}, c.Tolerance), c.Converged);
    EXPECT_EQ(run.S.Converged, c.Converged);
    if (c.Iterations > 0) {
      EXPECT_EQ(run.S.Iterations, c.Iterations);
    }
    EXPECT_LE(run.S.Iterations, TPolSimplex::kMaxIterations);
    if (c.Measurements > 0) {
      EXPECT_EQ(int(run.Measured.size()), c.Measurements);
    }
    // The start simplex, in this order.
    ASSERT_GE(run.Measured.size(), 3u);
    EXPECT_EQ(run.Measured[0], (TPoint{1600, 1600}));
    EXPECT_EQ(run.Measured[1], (TPoint{1700, 1600}));
    EXPECT_EQ(run.Measured[2], (TPoint{1600, 1700}));
    if (c.Converged) {
      EXPECT_LE(run.S.Final[0].Err, c.Tolerance);
      EXPECT_LE(run.S.Final[0].Err, run.S.Final[1].Err);
      EXPECT_LE(run.S.Final[1].Err, run.S.Final[2].Err);
    } else {
      EXPECT_EQ(run.Texts.back(), "Failed to converge");
    }
    // No point is measured again after a replacement: the evaluated point is kept.
    std::map<std::pair<int, int>, int> seen;
    for (TPoint p : run.Measured) ++seen[{p.X, p.Y}];
    EXPECT_EQ(seen[std::make_pair(1600, 1600)], 1);
  }
}

TEST(PolSimplex, AnAbortOrAFailedMeasurementEndsIt) {
  {
    SimplexRun run;
    run.Error = [](TPoint p) { return Bowl(p, {3000, 3000}); };
    run.StopAfter = 3;
    EXPECT_FALSE(run.S.Run({1600, 1600}, 0.001f));
    EXPECT_EQ(run.S.Iterations, 4);
    EXPECT_FALSE(run.S.Converged);
  }
  for (int fail : {1, 4}) {
    SCOPED_TRACE(fail);
    SimplexRun run;
    run.Error = [](TPoint p) { return Bowl(p, {3000, 3000}); };
    run.FailAt = fail;
    EXPECT_FALSE(run.S.Run({1600, 1600}, 0.001f));
    EXPECT_EQ(int(run.Measured.size()), fail);
  }
}

}  // namespace

namespace test {
namespace {

// The procedure on the simulated instrument, with the simulated polarimeter below the binding.
class ISMAutoCalibInstrument : public AutoAlignmentTest {
 protected:
  void SetUp() override {
    AutoAlignmentTest::SetUp();
    RealMicrosPerMs = 2;
    LoadTLPAXFrom(TOutsideLibraryChoice{std::filesystem::path(VSK_BIN_DIR) / "TLPAXSim.so", {}});
    ASSERT_TRUE(TLPAXIsLoaded());
    Set = reinterpret_cast<int (*)(const char*, double)>(TLPAXHandle()->Symbol("TLPAXSim_Set"));
    Reset = reinterpret_cast<void (*)()>(TLPAXHandle()->Symbol("TLPAXSim_Reset"));
    Reset();
    Set("noise", 0);
    Set("scan_ms", 0.05);
  }
  void TearDown() override {
    FCalib.reset();
    if (Reset) Reset();
    CloseTLPAX();
    AutoAlignmentTest::TearDown();
  }
  void Load() {
    ASSERT_NO_FATAL_FAILURE(LoadInstrument());
    FCalib = std::make_unique<TISMAutoCalib>(&Sys(), nullptr, &FClockWait);
    ASSERT_TRUE(FCalib->IsReady());
    ASSERT_NE(FCalib->GetPolController(), nullptr);
    FCalib->OnDebugMsg = [this](const std::string& m) { Debug.push_back(m); };
    FCalib->OnIteration = [this](const TNormalizedStokes&, float, float) { ++Iterations; };
    FCalib->SetRunning(true);
    ASSERT_TRUE(FCalib->ConnectPAX1000());
    ASSERT_TRUE(FCalib->SetMeasMode(5));
  }
  TPoint Controller() {
    TPolController* c = FCalib->GetPolController();
    return {align::ReadInt(c->GetPositionStepsX()), align::ReadInt(c->GetPositionStepsY())};
  }
  std::string Log() const {
    std::string all;
    for (const std::string& m : Debug) all += m + "\n";
    return all;
  }
  bool Said(const std::string& text) const { return std::find(Debug.begin(), Debug.end(), text) != Debug.end(); }

  int (*Set)(const char*, double) = nullptr;
  void (*Reset)() = nullptr;
  std::unique_ptr<TISMAutoCalib> FCalib;
  std::vector<std::string> Debug;
  int Iterations = 0;
};

TEST_F(ISMAutoCalibInstrument, FindsCircularLightFromTheStartPosition) {
  ASSERT_NO_FATAL_FAILURE(Load());
  ASSERT_TRUE(FCalib->ResetPolControllerStartPos());
  EXPECT_EQ(Controller(), (TPoint{1600, 1600}));
  const TNormalizedStokes circular{0, 0, 1};
  ASSERT_TRUE(FCalib->OptimizePolCntrPosition(circular, ptCircularR, 0.001f)) << Log();
  EXPECT_GT(Iterations, 1);
  // The controller rests where the light is circular.
  double s1 = 0, s2 = 0, s3 = 0, power = 0;
  ASSERT_TRUE(FCalib->NormalizedStokes(s1, s2, s3, power));
  EXPECT_GE(s3, 0.999);
  EXPECT_TRUE(Said("Final simplex:"));
  EXPECT_NE(std::find_if(Debug.begin(), Debug.end(),
                         [](const std::string& t) { return t.rfind("Converged in ", 0) == 0; }),
            Debug.end());
}

TEST_F(ISMAutoCalibInstrument, ReproducesTheLightWithoutTheController) {
  ASSERT_NO_FATAL_FAILURE(Load());
  Set("in_path", 0);
  double s1 = 0, s2 = 0, s3 = 0, power = 0;
  ASSERT_TRUE(FCalib->NormalizedStokes(s1, s2, s3, power));
  const TNormalizedStokes target{s1, s2, s3};
  Set("in_path", 1);
  ASSERT_TRUE(FCalib->ResetPolControllerStartPos());
  ASSERT_TRUE(FCalib->OptimizePolCntrPosition(target, ptLinear, 0.01f));
  ASSERT_TRUE(FCalib->NormalizedStokes(s1, s2, s3, power));
  EXPECT_LE(PolarizationError({s1, s2, s3}, target, ptLinear), 0.01);
  // An abort ends the next search at once, without a stored position.
  FCalib->SetRunning(false);
  const TPoint before = Controller();
  EXPECT_FALSE(FCalib->OptimizePolCntrPosition({0, 0, 1}, ptCircularR, 0.001f));
  EXPECT_FALSE(Said("Failed to converge"));
  EXPECT_EQ(Controller(), (TPoint{before.X, before.Y + 100}));
}

TEST_F(ISMAutoCalibInstrument, AReadingThatFailsEndsTheMeasurement) {
  ASSERT_NO_FATAL_FAILURE(Load());
  Set("fail.getStokesNormalized", 1);
  TSimplexPoint p;
  p.Pos = {1700, 1700};
  EXPECT_FALSE(FCalib->MeasureError(p, {0, 0, 1}, ptCircularR));
  EXPECT_TRUE(Said("Failed to measure Stokes vector."));
  EXPECT_EQ(Controller(), (TPoint{1700, 1700}));
}

}  // namespace
}  // namespace test
}  // namespace vsk

namespace vsk::test {
namespace {

// The linear calibration's two runs over the sample's lasers: each is read without the
// controller, then reproduced with it; no laser is left on and no shutter open.
TEST_F(ISMAutoCalibInstrument, ReadsAndReproducesEveryLaser) {
  ASSERT_NO_FATAL_FAILURE(Load());
  int alignments = 0;
  FCalib->SetpointAlignment = [&](TLaserAssembly*, std::string&) { return ++alignments, true; };
  TPolSettingList list;
  for (int32_t u = 0; u < Sys().GetLCUCount(); ++u)
    for (int32_t a = 0; a < Sys().GetLCUByIdx(u)->GetLaserAssemblyCount(); ++a) {
      auto entry = std::make_unique<TPolSetting>();
      entry->LaserAssembly = Sys().GetLCUByIdx(u)->GetLaserAssemblyByIdx(a);
      entry->Use = true;
      entry->Scanner = Sys().GetScanner();
      list.push_back(std::move(entry));
    }
  ASSERT_FALSE(list.empty());
  auto dark = [&] {
    for (const auto& e : list) {
      EXPECT_FALSE(align::ReadSwitch(e->LaserAssembly->GetLaserHead()->GetLaserEnabled()));
      EXPECT_FALSE(align::ReadSwitch(e->LaserAssembly->GetShutter()->GetEnabled()));
    }
  };
  Set("in_path", 0);
  FCalib->ReadPolarization(list);
  EXPECT_FALSE(FCalib->IsRunning());
  for (const auto& e : list) {
    SCOPED_TRACE(e->LaserAssembly->Wavelength(wtNominal));
    EXPECT_GE(e->MajorDicIdx, 0) << Log();
    const double theta = (12 + 0.02 * (e->LaserAssembly->Wavelength(wtReal) - 500)) * M_PI / 180;
    EXPECT_NEAR(e->Target.s1, std::cos(2 * theta), 1e-9);
    EXPECT_NEAR(e->Target.s2, std::sin(2 * theta), 1e-9);
  }
  dark();

  Set("in_path", 1);
  FCalib->SetRunning(true);
  ASSERT_TRUE(FCalib->OptimizePolarization(list, ptLinear, -1));
  for (const auto& e : list) {
    SCOPED_TRACE(e->LaserAssembly->Wavelength(wtNominal));
    EXPECT_GT(e->StepsL4, 0) << Log();
    EXPECT_GT(e->StepsL2, 0);
    EXPECT_LE(PolarizationError(e->Result, e->Target, ptLinear), 0.01);
  }
  dark();
  // An entry not in use is left as it was.
  list[0]->Use = false;
  list[0]->StepsL4 = 77;
  for (size_t i = 1; i < list.size(); ++i) list[i]->Use = false;
  ASSERT_TRUE(FCalib->OptimizePolarization(list, ptLinear, -1));
  EXPECT_EQ(list[0]->StepsL4, 77);
}

}  // namespace
}  // namespace vsk::test

namespace vsk::test {
namespace {

// The preparation: lasers off at their alignment intensity; afterwards the remembered intensity
// comes back. (The simulated instrument keeps its lasers off outside the maintenance mode.)
TEST_F(ISMAutoCalibInstrument, PreparingSetsTheAlignmentIntensity) {
  ASSERT_NO_FATAL_FAILURE(Load());
  TLaserAssembly* LA = Sys().GetLCUByIdx(0)->GetLaserAssemblyByIdx(0);
  TLaserHead* head = LA->GetLaserHead();
  const double max = head->GetLaserIntensity()->MaxValue();
  ASSERT_TRUE(align::WriteAndWait(head->GetLaserIntensity(), TVariant(max)));
  GUISleep(200, FClockWait);
  ASSERT_TRUE(FCalib->PreProcess());
  EXPECT_FALSE(align::ReadSwitch(head->GetLaserEnabled()));
  EXPECT_EQ(align::Read(head->GetLaserIntensity()), 100) << "without a setting: 100";
  // The stores live in the test's data folder, and are freed (saved there) at the end.
  CreateSettingsManager();
  struct Free {
    ~Free() { FreeSettingsManager(); }
  } free;
  TSettingsManager* store = HardwareSettings();
  ASSERT_NE(store, nullptr);
  const std::string wl = std::to_string(LA->Wavelength(wtNominal));
  if (store->GetSettingsHandle("Laser", wl) == kNoSetting) store->RegisterInteger("Laser", wl, 50);
  store->SetInteger(store->GetSettingsHandle("Laser", wl), 35);
  ASSERT_TRUE(FCalib->PreProcess());
  EXPECT_EQ(align::Read(head->GetLaserIntensity()), 35);
  // The fields learn their new values from the library's messages.
  GUISleep(200, FClockWait);
  ASSERT_TRUE(FCalib->PostProcess()) << PrepareSystemWin().ErrMsg();
  EXPECT_EQ(align::Read(head->GetLaserIntensity()), max);
}

}  // namespace
}  // namespace vsk::test
