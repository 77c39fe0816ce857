#pragma once
// The power-diode check on the bench: a diode and a meter that see the same light, and the
// calibration curves the prediction uses set to the bench's own, the attenuator's scaled to say
// how far the prediction is off; the safety mode chosen on the master's field as the user does,
// with an access code for the maintenance with laser; faults of the bus's nodes switched through
// a fault file.

#include <chrono>
#include <list>
#include <thread>

#include "calibration/CheckPowerCalib.h"
#include "instrument/devices/SafetyDevices.h"
#include "tests/calibration/CalibrationBench.h"
#include "tests/instrument/AccessCodesFixture.h"
#include "tests/instrument/devices/DeviceClassFixture.h"

namespace vsk::test {

class CheckPowerCalibBench : public CalibrationBench {
 protected:
  void SetUp() override {
    // The bus reads it from its start; absent, it switches no fault on.
    FFaultEnv.emplace("VESKARON_SIM_FAULT_FILE", FaultFile().c_str());
    CalibrationBench::SetUp();
    // Open, the light stays below the meter's full scale.
    char error[256];
    ASSERT_EQ(
        SimBench_LoadSampleText("[bench]\nlaser_watts = 5e-4\nmeter_max_w = 5e-4\ndiode = 60000 -3000 1e-9\n",
                                error, sizeof error),
        0);
  }
  void TearDown() override {
    FCheck.reset();
    CalibrationBench::TearDown();
    FFaultEnv.reset();
  }
  std::filesystem::path FaultFile() const { return FData.Path() / "faults"; }
  void SetFaults(const std::string& faults) { std::ofstream(FaultFile()) << faults; }
  void LoadCheck() {
    ASSERT_NO_FATAL_FAILURE(Load());
    FCheck = std::make_unique<TSimBench<TCheckPowerCalib>>(&Sys());
    FCheck->Publish = [this] { Publish(); };
    ASSERT_TRUE(FCheck->IsReady());
    FCheck->OnSuccessChecked = [this](TLaserAssembly* LA, bool passed) { Results.emplace_back(LA, passed); };
    FCheck->OnSaveReport = [this](const std::string& name) {
      Offered = name;
      return (FData.Path() / "report.txt").string();
    };
  }
  // The curves the prediction uses: the bench's own, the attenuator's scaled by `scale`.
  void Calibrate(double scale) {
    auto put = [this](TCalibCurveList& list, std::vector<float> y, float xMin) {
      for (int32_t i = list.Count(); i-- > 0;)
        if (list.Items(i)->Wavelength() == FWL) list.Delete(i);
      auto curve = std::make_unique<TCalibCurve>();
      curve->SetWavelength(FWL);
      curve->SetXMin(xMin);
      curve->SetYData(std::move(y));
      list.Add(std::move(curve));
    };
    std::vector<float> att, main;
    for (int p = 0; p <= 100; ++p) {
      att.push_back(float(scale * AttT(p)));
      main.push_back(float(MainT(p)));
    }
    put(*FLA->GetAttenuator()->TransCalib(), att, 0);
    put(*FLA->GetMainAttenuator()->TransCalib(), main, 0);
    put(FCheck->GetMajorDichroic()->TransCalib(), {kRefl, kRefl + 6}, 1);
    put(FCheck->GetSlipMirrorTovasel()->TransCalib(), {float(kScannerPath), 1}, 0);
    // ADC above the dark level = P0 - P1 ln(P + P2) with the bench's dark level in P0.
    put(FCheck->GetPowerDiode()->PDCalib(), {float(3000 * -std::log(1e-9)), -3000, 1e-9f}, 0);
  }
  TSafetyMode& SafetyModeField() { return *Sys().GetMicControl()->GetSecureBusMaster()->GetSafetyMode(); }
  // The mode chosen on the master's field; the maintenance with laser asks for an access code,
  // which `code` answers (none: the dialog cancelled). Waits until the bus has `reached`
  // (-1: the mode chosen).
  void SafetyMode(int32_t mode, std::optional<std::string> code = kTestUserCode, int32_t reached = -1) {
    if (reached < 0) reached = mode;
    FDeviceUI.TypedCode = std::move(code);
    SafetyModeField().SetValue(int64_t{mode}, 0);
    for (int i = 0; i < 200 && align::ReadInt(&SafetyModeField()) != reached; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(align::ReadInt(&SafetyModeField()), reached);
  }
  std::list<TLaserAndFreq> Lasers() { return {TLaserAndFreq{FLA, 20e6f}}; }

  std::optional<ScopedEnv> FFaultEnv;
  AccessCodesInstalled FCodes;
  RecordingDeviceUI FDeviceUI;
  std::unique_ptr<TSimBench<TCheckPowerCalib>> FCheck;
  std::vector<std::pair<TLaserAssembly*, bool>> Results;
  std::string Offered;
};

}  // namespace vsk::test
