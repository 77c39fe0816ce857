#pragma once
// The calibration runs against the simulated bench: the laser's light goes through the
// attenuators, the shutter, the major dichroic and the scanner path that the instrument's fields
// set, and the power meter and the diode read what the bench lets reach them. The sample gains
// a galvo-scanner slip mirror, a side port with the scanner's port 2, attenuators of 101
// positions and a polarisation attenuator of its own for the external laser.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "calibration/CalibrationRuns.h"
#include "calibration/CheckPowerCalib.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/devices/LaserWithAux.h"
#include "instrument/devices/Polarisation.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/DeviceMessages.h"
#include "libs/simbench/SimBench.h"
#include "tests/calibration/AutoAlignmentFixture.h"
#include "tests/instrument/automation/AutomationFixture.h"
#include "tests/libs/simbench/PowerBenchReset.h"

namespace vsk::test {

// The calibration on the simulated instrument: its power meter is read through the meter's
// simulated node, as on the instrument; the diode, which has no node, reads the bench here, the
// devices' state told to the bench first.
template <class TBase>
class TSimBench : public TBase {
 public:
  using TBase::TBase;
  std::function<void()> Publish = [] {};
  // May change a meter reading (W) before the routine sees it: a scripted meter.
  std::function<double(double)> MeterReading = [](double w) { return w; };
  int MeterReadings = 0;

 protected:
  double ReadMeterPower() override {
    ++MeterReadings;
    return MeterReading(TBase::ReadMeterPower());
  }
  int32_t ReadDiodeADC() override {
    Publish();
    return SimBench_ReadPowerDiode();
  }
};
using TSimBenchCalibration = TSimBench<TCalibration>;

// What the start-up does once the tree exists: the bus master's heartbeat reaches the interlock
// check, which refuses every laser until it comes. FreeTimerHold ends it.
inline void StartSafetyBusHeartbeat(TSystem& System) {
  CreateTimerHold();
  HandOverSafetyBusHeartbeat(System);
  std::string reason;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!LaserSwitchOnAllowed(reason) && std::chrono::steady_clock::now() < deadline)
    GUISleep(50, AutomationWait());
  ASSERT_TRUE(LaserSwitchOnAllowed(reason)) << reason;
}

// What the program's start installs for the calibration, for one test.
struct CalibrationInstalled {
  CalibrationInstalled() { InstallCalibration(); }
  ~CalibrationInstalled() {
    TSystem::MakeCalibration = nullptr;
    TSystem::OnShowCalibrationDlg = nullptr;
    TSystem::MakePowerMeasurement = nullptr;
    TSystem::MakePowerMeasurementAUX = nullptr;
    SetLiveInterlockCheck(nullptr);
  }
};

class CalibrationBench : public AutoAlignmentTest {
 protected:
  // The bench's laser ids of the assembly under test and of the external laser: ids the laser
  // rack does not publish, whose own lasers (0, 1, ...) the test keeps dark behind closed shutters.
  static constexpr int kLaser = 6, kExternal = 7;

  void SetUp() override {
    AutoAlignmentTest::SetUp();
    RealMicrosPerMs = 2;
    // The bench learns the devices' state in every round of a wait, and the round ends once the
    // meter's node has sent what the bench lets reach it: the runs read the meter after a wait.
    FClockWait.ProcessAndSleep = [round = FClockWait.ProcessAndSleep, this](uint32_t ms) {
      round(ms);
      if (FCalib == nullptr) return;
      Publish();
      AwaitMeterReading();
    };
    // The meter resolves 0.01 nW here (the sample's meter, in µW, 10 nW): the known curves span
    // four decades below the meter's full scale.
    std::string bus = ReadFileText((std::filesystem::path(VSK_BIN_DIR) / "DVDevice.cansim").string());
    Replace(bus, "bench_read.100 = meter_power scale=1e8", "bench_read.100 = meter_power scale=1e11");
    FCanBus.emplace("VESKARON_CAN_SIMULATION", Write(bus, "DVDevice.cansim").c_str());
    std::filesystem::copy_file(std::filesystem::path(VSK_SOURCE_DIR) / "resources" / kCalibrationFileName,
                               FData.Path() / kCalibrationFileName);
    InitCalibrationFile(FData.Path().string() + "/");
    char error[256];
    ASSERT_EQ(
        SimBench_LoadSampleText("[bench]\nlaser_watts = 1e-3\nmeter_max_w = 5e-4\ndiode = 60000 -3000 1e-9\n",
                                error, sizeof error),
        0)
        << error;
  }
  void TearDown() override {
    if (FBeating) FreeTimerHold();
    FCalib.reset();
    // What the calibration's installation gave the procedures' watchdog.
    SetLiveInterlockCheck(nullptr);
    ResetPowerBench();
    AutoAlignmentTest::TearDown();
  }

  void EditDatabase(std::string& Db) override {
    Replace(Db,
            "Name=\"Power\" Label=\"Power\" ReadOnly=\"True\" type=\"Float\" ftype=\"Main\" Value=\"0\" "
            "Unit=\"W\" Prefix=\"µ\" OoM=\"1E-6\"",
            "Name=\"Power\" Label=\"Power\" ReadOnly=\"True\" type=\"Float\" ftype=\"Main\" Value=\"0\" "
            "Unit=\"W\" Prefix=\"n\" OoM=\"1E-9\"");
    Replace(Db,
            "Label=\"Attenuator position\" type=\"Int\" ftype=\"Main\" Value=\"11\" MinValue=\"0\" "
            "MaxValue=\"11\"",
            "Label=\"Attenuator position\" type=\"Int\" ftype=\"Main\" Value=\"0\" MinValue=\"0\" "
            "MaxValue=\"100\"");
    Replace(
        Db, "</DVDCDatabase>",
        "<Device Name=\"PolAttSim\" Label=\"Polarisation attenuator\" DeviceType=\"TDeviceEntry\" "
        "Serial=\"2902\">"
        "<Fields><Field ParamID=\"1\" Name=\"Position\" Label=\"Position\" type=\"Int\" ftype=\"Main\" "
        "Value=\"0\" "
        "MinValue=\"0\" MaxValue=\"100\" Digits=\"0\"/><Field ParamID=\"2\" Name=\"Steps\" Label=\"Steps\" "
        "type=\"Int\" ftype=\"Main\" Value=\"50\" MinValue=\"50\" MaxValue=\"950\" Digits=\"0\"/>"
        "<Field ParamID=\"3\" Name=\"Intensity\" Label=\"Intensity\" type=\"Float\" ftype=\"Main\" "
        "Value=\"0\" "
        "MinValue=\"0\" MaxValue=\"100\" Digits=\"1\"/></Fields></Device></DVDCDatabase>");
  }
  std::string EditConfig(std::string Config) override {
    Replace(Config,
            "DBDeviceName=\"Powermeter\"><TPosition DBFieldName=\"Wavelength\"/><TPositionSteps "
            "DBFieldName=\"UpdateTime\"/><TPositionIntensity DBFieldName=\"Range\"/>",
            "DBDeviceName=\"PolAttSim\"><TPosition DBFieldName=\"Position\"/><TPositionSteps "
            "DBFieldName=\"Steps\"/><TPositionIntensity DBFieldName=\"Intensity\"/>");
    return Config;
  }
  static void Replace(std::string& Text, const std::string& From, const std::string& To) {
    size_t found = 0;
    for (size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size()), ++found)
      Text.replace(at, From.size(), To);
    EXPECT_GT(found, 0u) << From;
  }

  void Load() {
    ASSERT_NO_FATAL_FAILURE(LoadInstrument());
    FLA = Sys().GetLCUByIdx(0)->GetLaserAssemblyByIdx(0);
    ASSERT_NE(FLA, nullptr);
    FWL = FLA->Wavelength(wtNominal);
    FCalib = std::make_unique<TSimBenchCalibration>(&Sys());
    ASSERT_TRUE(FCalib->IsReady());
    FCalib->Publish = [this] { Publish(); };
    ASSERT_NE(FCalib->GetPowermeter(), nullptr);
    ASSERT_NE(FCalib->GetSlipMirrorTovasel(), nullptr);
  }

  void BeatSafetyBus() {
    FBeating = true;
    ASSERT_NO_FATAL_FAILURE(StartSafetyBusHeartbeat(Sys()));
  }

  // What the optics let through, position by position: the attenuator over four decades, the
  // main attenuator over two, the external laser's a V around its darkest step.
  static double AttT(double p) { return std::pow(10.0, -4 * (100 - p) / 100); }
  static double MainT(double p) { return std::pow(10.0, -2 * (100 - p) / 100); }
  std::function<double(double)> ExtT = [](double s) { return 0.01 + std::abs(s - 250) / 1000; };
  // The major dichroic's reflection by position (1 to 6) and the galvo scanner's path.
  static constexpr double kRefl[6] = {0.9, 0.5, 0.3, 0.2, 0.1, 0.05};
  static constexpr double kScannerPath = 0.6;

  // The state the devices report, told to the bench.
  void Publish() {
    const bool ext = External;
    for (int l = 0; l < kLaser; ++l) SimBench_SetShutter(l, 0);
    SimBench_SetLaser(kLaser, !ext, 40e6, 0, 640, 1);
    // The external laser is weaker: open, it stays below the meter's full scale.
    SimBench_SetLaser(kExternal, ext, 40e6, 0, 405, 0.5);
    SimBench_SetAttenuator(kLaser, AttT(align::Read(FLA->GetAttenuator()->GetPosition())));
    SimBench_SetShutter(kLaser, align::ReadSwitch(FLA->GetShutter()->GetEnabled()));
    SimBench_SetMainAttenuator(ext ? 1 : MainT(align::Read(FLA->GetMainAttenuator()->GetPosition())));
    if (TAuxChannel* aux = FExt->GetAUXChannel()) {
      SimBench_SetAttenuator(kExternal, ExtT(align::Read(aux->GetAttenuator()->GetPositionSteps())));
      SimBench_SetShutter(kExternal, align::ReadSwitch(aux->GetShutter()->GetEnabled()));
    }
    const int32_t dichroic = align::ReadInt(FCalib->GetMajorDichroic()->GetPosition());
    double path = dichroic >= 1 && dichroic <= 6 ? kRefl[dichroic - 1] : 0;
    if (align::ReadInt(FCalib->GetSlipMirrorTovasel()->GetPosition()) == 0 &&
        align::ReadInt(FCalib->GetSidePort()->GetPosition()) == 2)
      path *= kScannerPath;
    SimBench_SetPathTransmission(path);
    SimBench_SetCalibMirror(align::ReadInt(FCalib->GetSlipMirrorCalib()->GetPosition()) == 1);
  }

  // What the meter's field holds, in W, and whether it says saturated.
  double MeterField() {
    return align::Read(FCalib->GetPowermeter()->GetPower()) * FCalib->GetPowermeter()->GetPower()->OoM();
  }
  // Until the meter's field holds what the bench lets reach the meter (to its resolution), at
  // most two seconds of the wall.
  void AwaitMeterReading() {
    TPowermeter* meter = FCalib->GetPowermeter();
    if (meter == nullptr) return;
    int saturated = 0;
    const double watts = SimBench_ReadPowermeter(&saturated);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while ((std::abs(MeterField() - watts) > 1e-11 + watts * 1e-6 ||
            align::ReadSwitch(meter->GetSaturated()) != (saturated != 0)) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }

  std::vector<std::filesystem::path> Files(const std::string& prefix) const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(FData.Path()))
      if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
  }
  static std::string Text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The curves of a type as the file on disk has them.
  std::unique_ptr<TCalibCurveList> Stored(const char* type, bool xy = false) {
    InitCalibrationFile(FData.Path().string() + "/");
    auto list = std::make_unique<TCalibCurveList>(type);
    list->LoadCalib(-1, -1, xy);
    return list;
  }
  static const TCalibCurve* Curve(const TCalibCurveList& list, int32_t wl) {
    for (int32_t i = 0; i < list.Count(); ++i)
      if (list.Items(i)->Wavelength() == wl) return list.Items(i);
    return nullptr;
  }
  bool ShutterOpen() const { return align::ReadSwitch(FLA->GetShutter()->GetEnabled()); }

  RecordingUI FUI;
  bool FBeating = false;
  bool External = false;
  TLaserAssembly* FLA = nullptr;
  int32_t FWL = 0;
  std::unique_ptr<TSimBenchCalibration> FCalib;
};

}  // namespace vsk::test
