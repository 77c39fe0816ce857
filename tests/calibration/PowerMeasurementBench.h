#pragma once
// The laser power measurement on the simulated bench: the diode reading what the bench lets
// reach it, and the instrument with its safety bus beating so that lasers may be switched on.

#include "calibration/PowerMeasurement.h"
#include "tests/calibration/CalibrationBench.h"

namespace vsk::test {

class PowerMeasurementBench : public CalibrationBench {};

// The diode of the bench behind a measurement: every reading first tells the bench the devices'
// state.
template <class TBase>
class TBenchDiode : public TBase {
 public:
  using TBase::TBase;
  std::function<void()> Publish;
  int Readings = 0;

 protected:
  int32_t DiodeADC() override {
    Publish();
    ++Readings;
    return SimBench_ReadPowerDiode();
  }
  double DiodePower(int32_t WL, bool ExtWL, double Background) override {
    return this->GetPowerDiode()->PowerOfADC(WL, ExtWL, std::max(DiodeADC() - Background, 0.0));
  }
};

// The instrument on the bench with its safety bus beating as after the program's start-up, and
// the diode calibrated for the assembly's wavelength.
class PowerMeasurementRun : public PowerMeasurementBench {
 protected:
  void SetUp() override {
    PowerMeasurementBench::SetUp();
    BeforeLoad();
    ASSERT_NO_FATAL_FAILURE(Load());
    ASSERT_NO_FATAL_FAILURE(BeatSafetyBus());
    auto curve = std::make_unique<TCalibCurve>();
    curve->SetWavelength(FWL);
    curve->SetYData({float(3000 * -std::log(1e-9)), -3000, 1e-9f});
    FCalib->GetPowerDiode()->PDCalib().Add(std::move(curve));
  }
  // The assembly's head shines at its intensity while its output is on; then what reaches the
  // diode at the reading, and the reflection the measurement divides by.
  void PublishHead() {
    External = false;
    Publish();
    TLaserHead* head = FLA->GetLaserHead();
    const double shining =
        align::ReadSwitch(head->GetLaserEnabled()) ? align::Read(head->GetLaserIntensity()) / 100 : 0;
    SimBench_SetLaser(kLaser, shining > 0, 40e6, 0, 640, shining);
    if (shining == 0) return;
    const int32_t dichroic = align::ReadInt(FCalib->GetMajorDichroic()->GetPosition());
    FPath = dichroic >= 1 && dichroic <= 6 ? kRefl[dichroic - 1] : 0;
    if (align::ReadInt(FCalib->GetSlipMirrorTovasel()->GetPosition()) == 0 &&
        align::ReadInt(FCalib->GetSidePort()->GetPosition()) == 2)
      FPath *= kScannerPath;
    if (!FCalib->GetMajorDichroic()->GetReflection(FWL, FReflection)) FReflection = 0;
  }
  // What a fixture installs before the instrument is made.
  virtual void BeforeLoad() {}

  double FPath = 0;
  float FReflection = 0;
};

}  // namespace vsk::test
