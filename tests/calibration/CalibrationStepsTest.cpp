// The device writes of the calibration's shared steps, recorded by the fake library serving the
// bench's database: what each step writes together in one transaction and what it moves alone.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <optional>

#include "calibration/CalibrationRuns.h"
#include "instrument/devices/SafetyDevices.h"
#include "tests/calibration/CalibrationBench.h"
#include "tests/instrument/QuietInterlock.h"
#include "tests/instrument/automation/FakeSampleDatabase.h"

namespace vsk::test {
namespace {

// A meter that reports its range exceeded for the first readings and a small power after.
class TScriptedMeter : public TCalibration {
 public:
  using TCalibration::TCalibration;
  int SaturatedReadings = 0;
  // Saturation reading by reading, taken before SaturatedReadings.
  std::deque<bool> Saturation;

 protected:
  bool MeterSaturated() override {
    if (!Saturation.empty()) {
      const bool saturated = Saturation.front();
      Saturation.pop_front();
      return saturated;
    }
    return SaturatedReadings-- > 0;
  }
  double ReadMeterPower() override { return 1e-4; }
  int32_t ReadDiodeADC() override { return 1000; }
};

class CalibrationSteps : public CalibrationBench {
 protected:
  void TearDown() override {
    FMeter.reset();
    CalibrationBench::TearDown();
  }
  void LoadFake() {
    std::string db = ReadFileText((std::filesystem::path(VSK_BIN_DIR) / "DVDevice.db").string());
    EditDatabase(db);
    ASSERT_NO_FATAL_FAILURE(ServeDatabase(FFake.emplace(), db));
    FFake->State().FinishAtOnce = true;
    // The message thread polls the library: it rests while the fake takes the library's place.
    KillMessageBox();
    FFake->Bind();
    StartMessageBox();
    ASSERT_NO_FATAL_FAILURE(ReadRegistry());
    FDVAI->LoadConfig(Write(EditConfig(SampleWithExternalLaser())));
    ASSERT_FALSE(Sys().HasError()) << Sys().LastErrorMsg();
    FLA = Sys().GetLCUByIdx(0)->GetLaserAssemblyByIdx(0);
    ASSERT_NE(FLA, nullptr);
    FMeter = std::make_unique<TScriptedMeter>(&Sys());
    ASSERT_TRUE(FMeter->IsReady());
    ASSERT_NE(FMeter->GetPowermeter(), nullptr);
    Steps();
  }
  // The writes since the last call, one entry per step in the order the steps began: a direct
  // write alone, the writes of a transaction together in "{...}".
  std::vector<std::string> Steps() {
    return FFake->Read<std::vector<std::string>>([](FakeAutomationState& s) {
      std::vector<std::string> out;
      std::map<uint64_t, size_t> entryOf;
      for (const FakeAutoWrite& w : s.Writes) {
        const std::string write = w.Device + "." + w.Field + "=" + w.Value;
        if (w.Transaction == 0) {
          out.push_back(write);
        } else if (auto found = entryOf.find(w.Transaction); found != entryOf.end()) {
          out[found->second].insert(out[found->second].size() - 1, ", " + write);
        } else {
          entryOf[w.Transaction] = out.size();
          out.push_back("{" + write + "}");
        }
      }
      s.Writes.clear();
      return out;
    });
  }

  std::unique_ptr<TScriptedMeter> FMeter;
};

// Calibration mode in one transaction (the turret's move takes the pinhole LED into the path
// first, as every turret move does); the limit search's beam to the meter in one, its moves one
// by one, its safe state in one; the restoring in one.
TEST_F(CalibrationSteps, EachStepWritesItsDevicesTogether) {
  ASSERT_NO_FATAL_FAILURE(LoadFake());
  ASSERT_TRUE(FMeter->PreProcess());
  EXPECT_EQ(Steps(),
            (std::vector<std::string>{
                "{Morvi2.Frequency=40000000.000000, SidePort.Position=1, Morvi2.Intensity1=100.000000, "
                "Morvi2.OutputEnabled1=False, Morvi2.CW1=False, LaserAttenuator1.Position=0, "
                "Morvi2.Intensity2=100.000000, Morvi2.OutputEnabled2=False, Morvi2.CW2=False, "
                "LaserAttenuator2.Position=0, MainAttenuator1.Position=0, LaserShutters.LCU1=False, "
                "Morvi2.Intensity3=100.000000, Morvi2.OutputEnabled3=False, Morvi2.CW3=False, "
                "LaserAttenuator3.Position=0, MainAttenuator2.Position=0, LaserShutters.LCU2=False, "
                "Shutters.ExitPort=False, Powermeter.Range=0, Powermeter.UpdateTime=0, "
                "SlipMirrorTovasel.Position=1, "
                "FilterTurret.Position=1, EpiLamp.Enabled=False, Iris1.Position=9, Iris2.Position=9}",
                "PinholeLED.InPath=True"}));

  // The meter saturated at the first reading: the attenuator steps down once.
  FMeter->SetRunning(true);
  FMeter->SaturatedReadings = 1;
  ASSERT_TRUE(FMeter->GetMaxAttenuatorPosLCU(FLA));
  EXPECT_EQ(FMeter->MaxAttPos(), 90);
  EXPECT_EQ(FMeter->MaxMAttPos(), 100);
  EXPECT_EQ(Steps(),
            (std::vector<std::string>{
                "{SlipMirrorCalib.Position=1, LaserShutters.LCU1=True, LaserAttenuator1.Position=100, "
                "MainAttenuator1.Position=100, Powermeter.Wavelength=640}",
                "LaserAttenuator1.Position=90", "LaserAttenuator1.Position=100",
                "{LaserShutters.LCU1=False, LaserAttenuator1.Position=0, MainAttenuator1.Position=0}"}));

  ASSERT_TRUE(FMeter->PostProcess());
  EXPECT_EQ(Steps(),
            (std::vector<std::string>{
                "{PinholeLED.InPath=False, SlipMirrorCalib.Position=0, SidePort.Position=0, "
                "Morvi2.Intensity1=0.000000, Morvi2.Intensity2=0.000000, Morvi2.Intensity3=0.000000, "
                "Powermeter.Wavelength=485, Powermeter.Range=3, Powermeter.UpdateTime=200}"}));
}

// The sweeps of one element: the set-up in one transaction, every point's move alone and in
// order, the dark readings' shutter moves around each pass, the safe state in one transaction.
class CalibrationSweepSteps : public CalibrationSteps {
 protected:
  void TearDown() override {
    SetInterlockStateQuery(nullptr);
    if (FLostHook) GOnSafetyBusLost = std::move(*FLostHook);
    CalibrationSteps::TearDown();
  }
  // Calibration mode, the lasers allowed, and limits below the maxima (the meter saturated at
  // the first attenuator reading and the first two main-attenuator readings), so that a
  // transaction that takes a maximum for a limit shows.
  void Prepare() {
    ASSERT_NO_FATAL_FAILURE(LoadFake());
    // The fake's bus master sends no heartbeat; the laser's switch-on is what is recorded here.
    SetInterlockStateQuery(test::QuietInterlock);
    // Nor would its loss, a second into the run, take the lasers off in the middle of a sweep.
    FLostHook = std::move(GOnSafetyBusLost);
    GOnSafetyBusLost = nullptr;
    SecureBusMasterThread()->SetOnBusLost({});  // the keep-alive's own switch-off likewise
    ASSERT_TRUE(FMeter->PreProcess());
    FMeter->SetRunning(true);
    FMeter->Saturation = {true, false, true, true, false};
    ASSERT_TRUE(FMeter->GetMaxAttenuatorPosLCU(FLA));
    ASSERT_EQ(FMeter->MaxAttPos(), 90);
    ASSERT_EQ(FMeter->MaxMAttPos(), 80);
    Steps();
  }
  static void Moves(std::vector<std::string>& Out, const std::string& Field, int32_t From, int32_t To,
                    int32_t Step = 1) {
    for (int32_t p = From; Step > 0 ? p <= To : p >= To; p += Step)
      Out.push_back(Field + "=" + std::to_string(p));
  }
  // A dark reading: the shutter closed and opened again, each a move of its own.
  static void Dark(std::vector<std::string>& Out) {
    Out.push_back("LaserShutters.LCU1=False");
    Out.push_back("LaserShutters.LCU1=True");
  }
  // The first step that differs, with its neighbours: a sweep's lists are too long to print whole.
  static std::string FirstDifference(const std::vector<std::string>& Got,
                                     const std::vector<std::string>& Expected) {
    size_t i = 0;
    while (i < Got.size() && i < Expected.size() && Got[i] == Expected[i]) ++i;
    if (i == Got.size() && i == Expected.size()) return {};
    const auto at = [](const std::vector<std::string>& v, size_t k) {
      return k < v.size() ? v[k] : std::string("(end)");
    };
    return "step " + std::to_string(i) + " of " + std::to_string(Got.size()) + " (expected " +
           std::to_string(Expected.size()) + "): got \"" + at(Got, i) + "\" then \"" + at(Got, i + 1) +
           "\", expected \"" + at(Expected, i) + "\" then \"" + at(Expected, i + 1) + "\"";
  }
  std::optional<std::function<void(TSecureBusMaster&)>> FLostHook;
  static constexpr const char* kSafe =
      "{LaserShutters.LCU1=False, LaserAttenuator1.Position=0, MainAttenuator1.Position=0}";
};

TEST_F(CalibrationSweepSteps, AttenuatorSweepsWriteEachPositionUpAndDownPerCycle) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  struct Case {
    bool Main;
    int32_t Cycles;
    // The set-up: the other attenuator at its limit, the swept one left where it is.
    const char* SetUp;
    const char* Swept;
  };
  const Case cases[] = {
      {false, 2,
       "{MajorDichroic.Position=1, Morvi2.OutputEnabled1=True, Powermeter.Wavelength=640, "
       "SlipMirrorCalib.Position=1, MainAttenuator1.Position=80, LaserShutters.LCU1=False}",
       "LaserAttenuator1.Position"},
      {true, 1,
       "{MajorDichroic.Position=1, Morvi2.OutputEnabled1=True, Powermeter.Wavelength=640, "
       "SlipMirrorCalib.Position=1, LaserAttenuator1.Position=90, LaserShutters.LCU1=False}",
       "MainAttenuator1.Position"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Swept);
    const bool ok = c.Main ? FMeter->CalibrateMainLaserAttenuator(FLA, c.Cycles)
                           : FMeter->CalibrateLaserAttenuator(FLA, c.Cycles);
    EXPECT_TRUE(ok);
    std::vector<std::string> expected{c.SetUp};
    for (int cycle = 0; cycle < c.Cycles; ++cycle) {
      Dark(expected);
      Moves(expected, c.Swept, 0, 100);
      Dark(expected);
      Moves(expected, c.Swept, 100, 0, -1);
    }
    expected.push_back(kSafe);
    EXPECT_EQ(FirstDifference(Steps(), expected), "");
  }
}

// The shutter closes on its own before the set-up, which leaves the dichroic where it is; each
// cycle's dark level is taken with the shutter closed, and every wheel position follows alone.
TEST_F(CalibrationSweepSteps, DichroicSweepStepsEveryWheelPositionOncePerCycle) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  TPosition* wheel = FMeter->GetMajorDichroic()->GetPosition();
  const int32_t lo = int32_t(std::lround(wheel->MinValue())), hi = int32_t(std::lround(wheel->MaxValue()));
  ASSERT_LT(lo, hi);
  EXPECT_TRUE(FMeter->CalibrateMajorDichroic(FLA, 2));
  std::vector<std::string> expected{
      "LaserShutters.LCU1=False",
      "{Morvi2.OutputEnabled1=True, Powermeter.Wavelength=640, SlipMirrorCalib.Position=1, "
      "LaserAttenuator1.Position=90, MainAttenuator1.Position=100}"};
  for (int cycle = 0; cycle < 2; ++cycle) {
    Dark(expected);
    Moves(expected, "MajorDichroic.Position", lo, hi);
  }
  expected.push_back(kSafe);
  EXPECT_EQ(FirstDifference(Steps(), expected), "");
}

// A stopped sweep ends in the safe state at once: no further point is moved.
TEST_F(CalibrationSweepSteps, StoppedSweepWritesOnlyTheSafeStateAfterItsSetUp) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  FMeter->SetRunning(false);
  EXPECT_FALSE(FMeter->CalibrateLaserAttenuator(FLA, 1));
  const std::vector<std::string> steps = Steps();
  ASSERT_EQ(steps.size(), 4u) << ::testing::PrintToString(steps);
  EXPECT_EQ(steps[1], "LaserShutters.LCU1=False");
  EXPECT_EQ(steps[2], "LaserShutters.LCU1=True");
  EXPECT_EQ(steps[3], kSafe);
}

// The diode's pairs: the dichroic moved alone, the set-up in one transaction, then per point the
// attenuator's move and the calibration mirror's flip to the other detector, the mirror's side
// tracked from sweep to sweep; the main attenuator's sweep starts a step above its minimum and
// ends at its limit.
TEST_F(CalibrationSweepSteps, DiodeSweepFlipsTheMirrorAtEveryPoint) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  // The port is aligned for the dichroic already: no alignment run comes between.
  auto record = std::move(TSystem::AlignedDichroicRecord);
  TMajorDichroic* dichroic = FMeter->GetMajorDichroic();
  TSystem::AlignedDichroicRecord = [dichroic](int32_t) { return dichroic->GetCurrentPositionString(); };
  TLaserWithAux laser(FLA);
  FMeter->CalibratePowerDiode(&laser, 1);
  TSystem::AlignedDichroicRecord = std::move(record);

  std::vector<std::string> expected{
      "MajorDichroic.Position=1",
      "{Morvi2.OutputEnabled1=True, LaserShutters.LCU1=False, Powermeter.Wavelength=640}",
      "LaserAttenuator1.Position=0", "MainAttenuator1.Position=0"};
  Dark(expected);
  // The limit search left the mirror on the meter.
  int32_t mirror = 1;
  const auto sweep = [&](const std::string& Field, int32_t From, int32_t To) {
    for (int32_t p = From; p <= To; p += 10) {
      expected.push_back(Field + "=" + std::to_string(p));
      mirror = 1 - mirror;
      expected.push_back("SlipMirrorCalib.Position=" + std::to_string(mirror));
    }
  };
  sweep("LaserAttenuator1.Position", 0, 100);
  sweep("MainAttenuator1.Position", 10, 80);
  expected.push_back(kSafe);
  EXPECT_EQ(FirstDifference(Steps(), expected), "");
}

}  // namespace
}  // namespace vsk::test
