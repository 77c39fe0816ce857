// The device writes of the calibration's shared steps, recorded by the fake library serving the
// bench's database: what each step writes together in one transaction and what it moves alone.

#include <gtest/gtest.h>

#include <map>

#include "calibration/CalibrationRuns.h"
#include "tests/calibration/CalibrationBench.h"
#include "tests/instrument/automation/FakeSampleDatabase.h"

namespace vsk::test {
namespace {

// A meter that reports its range exceeded for the first readings and a small power after.
class TScriptedMeter : public TCalibration {
 public:
  using TCalibration::TCalibration;
  int SaturatedReadings = 0;

 protected:
  bool MeterSaturated() override { return SaturatedReadings-- > 0; }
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

}  // namespace
}  // namespace vsk::test
