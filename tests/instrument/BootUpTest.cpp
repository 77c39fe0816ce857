// The hardware start-up end to end: the simulated instrument on the real device-control library
// with the sample database, the boot without the library, a task that fails, the analysis-only
// run, the scanner choice by registered serial and the progress texts.

#include "instrument/startup/BootUp.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <optional>
#include <stdexcept>
#include <thread>

#include "devices/GCSWrapper.h"
#include "devices/IDSPeakBinding.h"
#include "devices/NIDAQmxImport.h"
#include "devices/PIGCS2DLL.h"
#include "devices/ScanCamCalib.h"
#include "devices/ScannerPI.h"
#include "devices/ScannerTovasel.h"
#include "devices/SimulationTCSPC.h"
#include "devices/SimulatorInterface.h"
#include "devices/SimulatorScanner.h"
#include "devices/UEyeAPIInterface.h"
#include "foundation/DVDCImport.h"
#include "foundation/HelpFeed.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/GRX23Settings.h"
#include "instrument/devices/ISMLens.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/PathDeviceClasses.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/DeviceMessages.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/startup/ParkTimer.h"
#include "instrument/startup/RememberedSettings.h"
#include "instrument/startup/SampleStage.h"
#include "instrument/startup/ScanCamCalibration.h"
#include "instrument/startup/SecureBusMasterThread.h"
#include "instrument/system/DVAI.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/devices/ZvlibSimUnit.h"
#include "tests/foundation/FakeLibrary.h"
#include "tests/foundation/RecordingFeed.h"
#include "tests/instrument/BootFixture.h"
#include "tests/instrument/RealDeviceControl.h"
#include "tests/instrument/system/SystemFixture.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::ScopedEnv;
using test::TempFolder;

const TBootupResult* ResultOf(const std::string& name) {
  for (const TBootupResult& r : BootupResults())
    if (r.DevType == name) return &r;
  return nullptr;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class BootUpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::RegisterSimulatedUnits(); }
  void SetUp() override {
    test::PrepareSampleBoot();
    OnBootupStatusChange = [this](TBootStatus s) { FStates.push_back(s); };
    OnAfterBootup = [this] { ++FAfterBootup; };
    OnBootMessageBox = [this](const std::string& text) { FBoxes.push_back(text); };
  }
  void TearDown() override { test::EndSampleBoot(); }

  void Boot() { test::RunBoot(); }

  // The simulated instrument, booted.
  void BootSimulated() {
    FRack.emplace("VESKARON_MORVI2_SIM",
                  (std::filesystem::path(VSK_BIN_DIR) / "Plugins" / "Morvi2_SimRack.conf").c_str());
    ASSERT_TRUE(LoadLib(VSK_BIN_DIR));
    AfterLibraryLoaded();
    SetBootSimulator(true);
    ASSERT_NO_FATAL_FAILURE(Boot());
    ASSERT_EQ(BootUpThread()->BootEndResult(), brWarning);
    ASSERT_FALSE(AnalysisOnly());
  }
  static int32_t LibInt(const char* device, const char* field) {
    int32_t value = -99999;
    EXPECT_EQ(DVDC_GetValueAsInt(device, field, -1, value), 0) << device << "." << field;
    return value;
  }

  // What a fixture starts that polls the library: only once the library is loaded, as the
  // program's start-up does.
  virtual void AfterLibraryLoaded() {}

  // The simulated camera libraries for one test, released with the hardware at its end.
  struct SimulatedCameras {
    ScopedEnv UEye{"VESKARON_UEYE_SIM", (std::string(VSK_BIN_DIR) + "/uEyeSim.so").c_str()};
    ScopedEnv Peak{"VESKARON_IDS_PEAK_SIM", (std::string(VSK_BIN_DIR) + "/IDSPeakSim.so").c_str()};
    // The camera bindings choose their library once per process; an earlier test has chosen none.
    SimulatedCameras() {
      ueye::OpenDLLFrom(ueye::ChooseuEyeLib());
      peak::OpenDLLFrom(peak::ChoosePeakLib());
    }
    ~SimulatedCameras() {
      CloseAllHardware();
      ueye::CloseDLL();
      peak::CloseDLL();
    }
  };

  std::optional<ScopedEnv> FRack;
  TempFolder FTemp;
  ScopedEnv FData{"VESKARON_DATA", FTemp.Path().c_str()};
  std::vector<TBootStatus> FStates;
  std::vector<std::string> FBoxes;
  int FAfterBootup = 0;
};

TEST_F(BootUpTest, SimulatedInstrumentBootsAndBuildsTheTree) {
  ScopedEnv rack("VESKARON_MORVI2_SIM",
                 (std::filesystem::path(VSK_BIN_DIR) / "Plugins" / "Morvi2_SimRack.conf").c_str());
  ASSERT_TRUE(LoadLib(VSK_BIN_DIR));
  SetBootSimulator(true);
  ASSERT_NO_FATAL_FAILURE(Boot());

  ASSERT_EQ(BootupResults().size(), 5u);
  const std::vector<std::string> names = {"TCSPC", "Scanner", "Camera", "Device Control", "GPU compilation"};
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(BootupResults()[i].DevType, names[i]);
  // The simulated TCSPC unit is chosen, which the task reports as a warning.
  EXPECT_EQ(ResultOf("TCSPC")->Status, brWarning);
  EXPECT_NE(Joined(ResultOf("TCSPC")->Messages).find("Connected "), std::string::npos)
      << Joined(ResultOf("TCSPC")->Messages);
  EXPECT_EQ(ResultOf("Scanner")->Status, brOK) << Joined(ResultOf("Scanner")->Messages);
  EXPECT_EQ(ResultOf("Scanner")->Messages.at(0), "Connected Simulator Scanner(Simulator): ");
  // Without the simulated camera libraries no camera carries the registered serials: every role
  // is simulated, a warning.
  EXPECT_EQ(ResultOf("Camera")->Status, brWarning) << Joined(ResultOf("Camera")->Messages);
  const std::string camText = Joined(ResultOf("Camera")->Messages);
  EXPECT_NE(camText.find("Unable to open registered focus camera (UI-1240LE-M 4002000002)"),
            std::string::npos)
      << camText;
  EXPECT_NE(camText.find("Simulated Focus camera FakeCamera"), std::string::npos) << camText;
  EXPECT_NE(ResultOf("Device Control")->Status, brError) << Joined(ResultOf("Device Control")->Messages);
  EXPECT_EQ(ResultOf("Device Control")->Messages.at(0), "DVDC: ");
  EXPECT_EQ(ResultOf("GPU compilation")->Status, brWarning);
  EXPECT_EQ(ResultOf("GPU compilation")->Messages, std::vector<std::string>{"GPU compilation not available"});

  EXPECT_EQ(BootUpThread()->BootEndResult(), brWarning);
  EXPECT_EQ(FStates, (std::vector<TBootStatus>{bsInit, bsConnected}));
  EXPECT_EQ(FAfterBootup, 1);
  EXPECT_FALSE(AnalysisOnly());
  EXPECT_TRUE(FBoxes.empty()) << FBoxes.front();
  EXPECT_TRUE(TimerHold()->Enabled());
  // The safety bus's combined-event field was handed to the polling thread as the heartbeat.
  EXPECT_TRUE(TimerHold()->CombiEventIsSet());
  // Every device of the library is up: those of the simulated CAN bus and the laser drivers too.
  int32_t devices = 0;
  for (PDeviceDescriptor d = nullptr; DVDC_GetDeviceDescription(devices, d) == 0 && d != nullptr; ++devices)
    EXPECT_EQ(static_cast<int>(d->DeviceStatus), dsOk) << d->Name;
  EXPECT_EQ(devices, 61);
  // The tree of the sample configuration, with every mandatory component opened.
  TSystem& system = DVAI()->System();
  EXPECT_FALSE(system.HasError()) << system.LastErrorMsg();
  EXPECT_NE(system.GetMicBody(), nullptr);
  EXPECT_NE(system.GetLaserDriver(), nullptr);
  EXPECT_GT(system.GetLCUCount(), 0);
  ASSERT_NE(ActiveTCSPC(), nullptr);
  // The diagram's TCSPC unit is labelled with the type of the unit opened.
  TTCSPC* unit = nullptr;
  for (int32_t i = 0; i < system.AllDeviceCount() && unit == nullptr; ++i)
    unit = dynamic_cast<TTCSPC*>(system.GetAllDeviceByIdx(i));
  ASSERT_NE(unit, nullptr);
  ASSERT_TRUE(GTCSPCTypeIdent);
  EXPECT_EQ(GTCSPCTypeIdent(), "Simulator");
  {
    QImage icon(unit->GetLocAbs().X + 200, unit->GetLocAbs().Y + 200, QImage::Format_RGB32);
    icon.fill(Qt::black);
    QPainter painter(&icon);
    unit->DrawIcon(painter, 0, 0);
    painter.end();
    EXPECT_EQ(icon.pixel(unit->GetLocAbs().X + 130, unit->GetLocAbs().Y + 120), qRgb(255, 255, 255))
        << "the label's box";
  }
  // The sample instrument scans with the galvo and the piezo: a simulated scanner takes each
  // role, and the slip mirror, out of the beam, leaves the piezo current.
  ASSERT_NE(PiezoScanner(), nullptr);
  ASSERT_NE(GalvoScanner(), nullptr);
  EXPECT_NE(GalvoScanner(), PiezoScanner());
  EXPECT_EQ(PiezoScanner()->ScannerTypeIdent(), "Simulator Scanner");
  EXPECT_EQ(GalvoScanner()->ScannerTypeIdent(), "Simulator Scanner");
  EXPECT_EQ(CurrentScanner(), PiezoScanner());
  EXPECT_NE(BootCameras().FocusCamera, nullptr);
  // Remembered settings are registered with their defaults.
  TSettingsManager& store = *HardwareSettings();
  EXPECT_NE(store.GetSettingsHandle("Objective", "Position"), kNoSetting);
  EXPECT_EQ(store.GetInteger(store.GetSettingsHandle("Objective", "Position"), -1), 0);
}

// Under the switch "simulator" the simulated unit's histograms show the laser heads as their
// fields stand.
TEST_F(BootUpTest, TheSimulatedUnitsHistogramsShowTheInstrumentsLaserHeads) {
  SimulatorStartup(true);
  struct Shutdown {
    ~Shutdown() { SimulatorShutdown(); }
  } shutdown;
  ASSERT_NO_FATAL_FAILURE(BootSimulated());
  ASSERT_TRUE(SimulatorInterface()->OnGetIRFLasers);
  TSystem& system = DVAI()->System();
  TLaserHead* head = system.GetLCUByIdx(0)->GetLaserAssemblyByIdx(0)->GetLaserHead();
  ASSERT_NE(head, nullptr);
  ASSERT_TRUE(head->GetLaserIntensity()->SetValueAndWait(37.0, 600000));
  std::vector<TIRFLaser> lasers = SimulatorInterface()->OnGetIRFLasers();
  int32_t heads = 0;
  for (int32_t u = 0; u < system.GetLCUCount(); ++u) heads += system.GetLCUByIdx(u)->GetLaserAssemblyCount();
  ASSERT_EQ(int32_t(lasers.size()), heads);
  EXPECT_DOUBLE_EQ(lasers[0].Intensity, 37);
  // Emission as the driver reports it (the sample's safety bus keeps the lasers off here).
  EXPECT_EQ(lasers[0].On, std::get<bool>(head->GetLaserEnabled()->GetValue(-1)));
  ASSERT_TRUE(head->GetLaserIntensity()->SetValueAndWait(12.0, 600000));
  EXPECT_DOUBLE_EQ(SimulatorInterface()->OnGetIRFLasers()[0].Intensity, 12);
}

// With the simulated camera libraries every camera role of the sample finds the camera under
// its registered serial, the side-port camera too.
TEST_F(BootUpTest, EveryCameraRoleOpensUnderItsRegisteredSerial) {
  const std::string bin = VSK_BIN_DIR;
  SimulatedCameras simulated;
  ASSERT_NO_FATAL_FAILURE(BootSimulated());
  const std::string camText = Joined(ResultOf("Camera")->Messages);
  EXPECT_EQ(camText.find("Unable to open registered"), std::string::npos) << camText;
  EXPECT_EQ(camText.find("Simulated "), std::string::npos) << "no role fell back to a fake camera\n"
                                                           << camText;
  const TCameraRoles cameras = BootCameras();
  for (TCamera* camera :
       {cameras.SideportCamera, cameras.FocusCamera, cameras.PinholeCamera, cameras.LaserbeamCamera})
    EXPECT_NE(camera, nullptr) << camText;
  ASSERT_NE(cameras.SideportCamera, nullptr);
  EXPECT_NE(cameras.SideportCamera, cameras.LaserbeamCamera);
  // The alignment cameras look at the simulated bench: with no laser shining (the shutters of the
  // laser units start closed) the pinhole camera sees the pinhole lit by its LED, light in the
  // middle and none in the corner, and the laser-beam and focus cameras see nothing.
  for (TCamera* camera : {cameras.PinholeCamera, cameras.LaserbeamCamera, cameras.FocusCamera}) {
    camera->SetAutoIntegrationTime(false);
    camera->SetIntegrationTime(20);
    const std::optional<QImage> image = camera->SnapImage();
    ASSERT_TRUE(image.has_value()) << camera->ConnectStr() << ": " << camera->LastError();
    const int middle = qRed(image->pixel(image->width() / 2, image->height() / 2));
    if (camera == cameras.PinholeCamera)
      EXPECT_GT(middle, 100) << camera->ConnectStr();
    else
      EXPECT_EQ(middle, 0) << camera->ConnectStr();
    EXPECT_EQ(qRed(image->pixel(2, 2)), 0) << camera->ConnectStr();
  }
}

// A configuration that registers a camera without its serial gets a report without empty
// brackets and with the library's reason after a space.
TEST_F(BootUpTest, ACameraWithoutRegisteredSerialIsReportedWithoutEmptyBrackets) {
  const std::filesystem::path bin(VSK_BIN_DIR);
  std::filesystem::create_symlink(bin / "DVDevice.db", FTemp.Path() / "DVDevice.db");
  std::string config;
  {
    std::ifstream in(bin / kConfigFileName, std::ios::binary);
    config.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string serial = " Serial=\"UI-1240LE-M 4002000002\"";
  const size_t at = config.find(serial);
  ASSERT_NE(at, std::string::npos);
  config.erase(at, serial.size());
  std::ofstream(FTemp.Path() / kConfigFileName, std::ios::binary) << config;
  SetBootFolder(FTemp.Path());
  ScopedEnv rack("VESKARON_MORVI2_SIM", (bin / "Plugins" / "Morvi2_SimRack.conf").c_str());
  ASSERT_TRUE(LoadLib(VSK_BIN_DIR));
  SetBootSimulator(true);
  ASSERT_NO_FATAL_FAILURE(Boot());
  const std::string camText = Joined(ResultOf("Camera")->Messages);
  EXPECT_EQ(camText.find("focus camera ()"), std::string::npos) << camText;
  EXPECT_NE(camText.find("Unable to open registered focus camera: no serial number registered "),
            std::string::npos)
      << camText;
}

TEST_F(BootUpTest, WithoutTheLibraryTheBootEndsInAnalysisMode) {
  // No library loaded: every call of the binding answers DVDC_NOT_LOADED, and no configuration.
  SetBootFolder(FTemp.Path());
  ASSERT_NO_FATAL_FAILURE(Boot());

  EXPECT_EQ(BootUpThread()->BootupErrors(), "Cannot load DVDevice.conf: file not found");
  const TBootupResult* dvdc = ResultOf("Device Control");
  ASSERT_NE(dvdc, nullptr);
  EXPECT_EQ(dvdc->Status, brError);
  EXPECT_EQ(dvdc->Messages,
            std::vector<std::string>{"DVDC: Error init devices DVDeviceControl.so not loaded"});
  EXPECT_EQ(BootUpThread()->BootEndResult(), brError);
  EXPECT_EQ(FStates, (std::vector<TBootStatus>{bsInit, bsError}));
  EXPECT_TRUE(AnalysisOnly());
  EXPECT_EQ(FAfterBootup, 1);
  // Analysis only: no tree, no device messages.
  EXPECT_EQ(DVAI()->System().GetMicBody(), nullptr);
  EXPECT_FALSE(TimerHold()->Enabled());
}

TEST_F(BootUpTest, AFailingTaskIsReportedAndTheOthersRunOn) {
  ScopedEnv rack("VESKARON_MORVI2_SIM",
                 (std::filesystem::path(VSK_BIN_DIR) / "Plugins" / "Morvi2_SimRack.conf").c_str());
  ASSERT_TRUE(LoadLib(VSK_BIN_DIR));
  SetBootSimulator(true);
  OnCompileGPU = [](int32_t, std::string&) -> TBootResultStatus { throw std::runtime_error("no device"); };
  ASSERT_NO_FATAL_FAILURE(Boot());

  EXPECT_EQ(ResultOf("GPU compilation")->Status, brError);
  EXPECT_EQ(ResultOf("GPU compilation")->Messages,
            std::vector<std::string>{"GPU compilation Exception no device"});
  EXPECT_EQ(ResultOf("Scanner")->Status, brOK);
  EXPECT_EQ(BootUpThread()->BootEndResult(), brError);
  EXPECT_TRUE(AnalysisOnly());
  EXPECT_EQ(FStates.back(), bsError);
  EXPECT_EQ(DVAI()->System().GetMicBody(), nullptr);
}

TEST_F(BootUpTest, AnalysisOnlyRunsOnlyTheGPUTask) {
  SetAnalysisOnly(true);
  int32_t gpuIdx = -1;
  std::string progress;
  OnCompileGPU = [&](int32_t idx, std::string& msg) {
    gpuIdx = idx;
    BootUpThread()->SubBootMsg(idx, "GPU Compilation: 1/2");
    BootUpThread()->SubBootMsg(idx + 5, "ignored");
    progress = BootUpThread()->SubBootText();
    BootUpThread()->SubBootMsg(idx, "");
    msg = "GPU Compilation ok";
    return brOK;
  };
  ASSERT_NO_FATAL_FAILURE(Boot());
  ASSERT_EQ(BootupResults().size(), 1u);
  EXPECT_EQ(gpuIdx, 0);
  EXPECT_EQ(progress, "  GPU Compilation: 1/2");
  EXPECT_EQ(BootUpThread()->SubBootText(), "");
  EXPECT_EQ(BootUpThread()->BootEndResult(), brOK);
  EXPECT_EQ(FStates, (std::vector<TBootStatus>{bsInit, bsConnected}));
  EXPECT_EQ(FAfterBootup, 1);
  EXPECT_EQ(DVAI()->System().GetMicBody(), nullptr);
}

TEST_F(BootUpTest, SampleStageServicesActThroughTheLibrary) {
  ASSERT_NO_FATAL_FAILURE(BootSimulated());
  ASSERT_TRUE(HasSampleStage());
  // The sample database's stage reports itself ready: not homed again, its range is the default.
  EXPECT_FALSE(InitSampleStage());
  SetSampleRange(-100, 200, -300, 400);
  EXPECT_EQ(LibInt("SampleStage", "RangeXMin"), -100);
  EXPECT_EQ(LibInt("SampleStage", "RangeXMax"), 200);
  EXPECT_EQ(LibInt("SampleStage", "RangeYMin"), -300);
  EXPECT_EQ(LibInt("SampleStage", "RangeYMax"), 400);
  // The joystick, on before, is on again.
  EXPECT_EQ(LibInt("SampleStage", "JoystickMode"), 1);
  ResetSampleStageRange();
  EXPECT_EQ(LibInt("SampleStage", "RangeXMin"), -1250);
  EXPECT_EQ(LibInt("SampleStage", "RangeYMax"), 1250);

  EXPECT_EQ(SampleStagePos(), std::make_pair(0, 0));
  int32_t request = 0;
  ASSERT_EQ(DVDC_SetValueAsInt("SampleStage", "Position_X", -1, 120, 0, request), 0);
  ASSERT_TRUE(WaitForTransaction(request, 10000));
  EXPECT_EQ(SampleStagePos(), std::make_pair(120, 0));
}

TEST_F(BootUpTest, RememberedSettingsAreStoredAndRestored) {
  ASSERT_NO_FATAL_FAILURE(BootSimulated());
  TSettingsManager& store = *HardwareSettings();
  TMicBody* body = DVAI()->System().GetMicBody();
  ASSERT_NE(body->GetObjective(), nullptr);
  EXPECT_FALSE(body->GetObjective()->HasError());
  ASSERT_TRUE(body->GetObjective()->GetPosition()->SetValueAndWait(TVariant(int64_t{1}), 600000));
  EXPECT_EQ(LibInt("ObjectiveTurret", "Position"), 1);
  UpdateObjective();
  EXPECT_EQ(store.GetInteger(store.GetSettingsHandle("Objective", "Position"), -1), 1);
  // Only the external lasers of the configuration have settings.
  const int32_t lasers = DVAI()->System().GetCustomLaserCount();
  for (int32_t idx = 0; idx < 2; ++idx) {
    UpdateExtLaser(idx);
    const bool present =
        idx < lasers && DVAI()->System().GetCustomLaserByIdx(idx)->GetCustomLaser() != nullptr;
    EXPECT_EQ(store.GetSettingsHandle("ExternalLaser" + std::to_string(idx + 1), "Wavelength") != kNoSetting,
              present)
        << idx;
  }
}

TEST_F(BootUpTest, TheObjectivesCalibrationSetsFollowTheTurret) {
  FreeSettingsManager();
  std::ofstream(FTemp.Path() / "DefaultSettings.xml")
      << "<SettingsList><Group name=\"Camera\"><Setting name=\"Calibrations\">"
         "<CamCalib name=\"UPLSAPO 60XW\" offsetx=\"1\" offsety=\"2\" resolutionx=\"0.5\" "
         "resolutiony=\"0.25\"/>"
         "<CamCalib name=\"UPLSAPO 100XO\" resolutionx=\"0.125\" resolutiony=\"0.125\"/>"
         "<CamCalib name=\"UPLSAPO 100XO\" resolutionx=\"7\" resolutiony=\"7\"/>"
         "<CamCalib name=\"uplsapo 20x\" resolutionx=\"9\" resolutiony=\"9\"/></Setting></Group>"
         "<Group name=\"Scanner\"><Setting name=\"Calibrations\"><ScanCalib name=\"UPLSAPO 60XW\"/></Setting>"
         "</Group></SettingsList>";
  CreateSettingsManager();
  SimulatedCameras simulated;
  ASSERT_NO_FATAL_FAILURE(BootSimulated());
  ASSERT_NE(CamCalibSetting(), nullptr);
  ASSERT_NE(ScannerCalibSetting(), nullptr);
  EXPECT_EQ(CamCalibSetting()->GetNumObjectives(), 4);
  const TScanCalib* scan = ScannerCalibSetting()->GetCalibByName("UPLSAPO 60XW");
  ASSERT_NE(scan, nullptr);
  EXPECT_DOUBLE_EQ(scan->LimitedSize, 2.799999952316284);
  EXPECT_EQ(scan->XFactor, -1);
  TCamera* camera = BootCameras().SideportCamera;
  ASSERT_NE(camera, nullptr);
  TPosition* turret = DVAI()->System().GetMicBody()->GetObjective()->GetPosition();
  const auto turnTo = [&](int64_t position) {
    ASSERT_TRUE(turret->SetValueAndWait(TVariant(position), 600000));
    SetCalibration();  // as the objective's change does
  };
  ASSERT_NO_FATAL_FAILURE(turnTo(1));
  EXPECT_FLOAT_EQ(camera->Calibration().FResolution.x, 0.5F);
  EXPECT_FLOAT_EQ(camera->Calibration().FOffset.y, 2);
  ASSERT_NO_FATAL_FAILURE(turnTo(2));
  EXPECT_FLOAT_EQ(camera->Calibration().FResolution.x, 0.125F) << "the first of two entries";
  test::RecordingFeed feed;
  ASSERT_NO_FATAL_FAILURE(turnTo(3));  // only an entry of another letter case
  EXPECT_FLOAT_EQ(camera->Calibration().FResolution.x, 0.125F)
      << "the previous objective's calibration stays";
  std::vector<std::string> warnings;
  for (const auto& m : feed.Messages)
    if (m.ID == kMsgCalibrationSet && m.Type == hmtWarning) warnings.push_back(m.Text);
  EXPECT_EQ(warnings,
            std::vector<std::string>{"No camera calibration for objective \"UPLSAPO 20X\": the previous "
                                     "objective's calibration stays in use."});
  // The camera's calibration of this objective is kept at once, as a new entry at the end.
  camera->Calibration().FResolution = {0.75F, 0.75F};
  SaveCalibSettingsFromCamera();
  EXPECT_EQ(CamCalibSetting()->GetNumObjectives(), 5);
  pugi::xml_document saved;
  ASSERT_TRUE(saved.load_file((FTemp.Path() / "DefaultSettings.xml").c_str()));
  const pugi::xml_node last = saved.child("SettingsList")
                                  .find_child_by_attribute("Group", "name", "Camera")
                                  .child("Setting")
                                  .last_child();
  EXPECT_STREQ(last.attribute("name").value(), "UPLSAPO 20X");
  EXPECT_STREQ(last.attribute("resolutionx").value(), "0.75");
  // A second initialisation registers nothing new and applies the sets again.
  InitCalibration();
  EXPECT_EQ(CamCalibSetting()->GetNumObjectives(), 5);
}

// The sample instrument, with the galvo scanner beside the piezo stage, booted under the switch
// "simulator": the simulated scanner takes the galvo's place and the slip mirror chooses the path.
// The simulator has one scanner only, so the piezo scanner is the PI scanner the test opens
// before the boot (unconnected: its settings are what these tests look at).
class GalvoBootTest : public BootUpTest {
 protected:
  void BootGalvo(const std::string& Settings = {}) {
    auto pi = std::make_unique<TPIScanner>();
    FPiezo = pi.get();
    SetConfocalScanner(std::move(pi));
    if (!Settings.empty()) {
      FreeSettingsManager();
      std::ofstream(FTemp.Path() / "DefaultSettings.xml") << Settings;
      CreateSettingsManager();
    }
    ASSERT_NO_FATAL_FAILURE(BootSimulated()) << (FBoxes.empty() ? std::string() : FBoxes.front());
  }
  TScanner* FPiezo = nullptr;
};

TEST_F(GalvoBootTest, TheSimulatedScannerStandsInForTheGalvoAndTheMirrorSwitchesThePath) {
  ASSERT_NO_FATAL_FAILURE(BootGalvo());
  EXPECT_FALSE(DVAI()->System().HasError()) << DVAI()->System().LastErrorMsg();
  ASSERT_NE(GalvoScanner(), nullptr);
  EXPECT_EQ(GalvoScanner()->ScannerTypeIdent(), "Simulator Scanner");
  EXPECT_EQ(PiezoScanner(), FPiezo);
  ASSERT_NE(DVAI()->System().GalvoSlipMirrorPosition(), nullptr);
  EXPECT_FALSE(IsTovaselInBeam()) << "the mirror starts out of the beam";
  SwitchToTovasel(0);
  EXPECT_EQ(LibInt("SlipMirrorTovasel", "Position"), kSlipMirrorTovaselIn);
  // The side port moves for its time.
  EXPECT_TRUE(QTest::qWaitFor([] { return LibInt("SidePort", "Position") == kSidePortTovasel; }, 600000));
  EXPECT_TRUE(IsTovaselInBeam());
  EXPECT_TRUE(DVAI()->System().IsTovaselInBeam());
  SwitchToPiezo(0);
  EXPECT_EQ(LibInt("SlipMirrorTovasel", "Position"), kSlipMirrorTovaselOut);
  EXPECT_TRUE(QTest::qWaitFor([] { return LibInt("SidePort", "Position") == kSidePortPiezo; }, 600000));
  EXPECT_FALSE(IsTovaselInBeam());
}

// The objective's galvo calibration reaches the galvo scanner on the simulated scan box, and the
// piezo scanner's inversions and extra wait come from the settings and go back into them.
TEST_F(GalvoBootTest, TheGalvoTakesTheObjectivesSetAndThePiezoItsStoredSettings) {
  ASSERT_NO_FATAL_FAILURE(
      BootGalvo("<SettingsList><Group name=\"Scanner\"><Setting name=\"Calibrations\">"
                "<ScanCalib name=\"UPLSAPO 60XW\" calibx=\"50000\" offsety=\"0.25\" limitedsize=\"3.5\"/>"
                "<ScanCalib name=\"UPLSAPO 100XO\" calibx=\"60000\" invertx=\"False\"/></Setting>"
                "<Setting name=\"PIInvertY\" value=\"0\" type=\"Bool\"/>"
                "<Setting name=\"PointAddWaitTime\" value=\"5\" type=\"Float\"/></Group></SettingsList>"));
  ASSERT_NE(ScannerCalibSetting(), nullptr);
  ASSERT_EQ(ScannerCalibSetting()->GetNumObjectives(), 2);
  // The galvo scanner over the simulated DAQmx library in the simulated scanner's place.
  test::SimulatedDAQmx daqmx;
  auto tovasel = std::make_unique<TTovaselScanner>();
  ASSERT_TRUE(tovasel->Connect("Dev1")) << tovasel->LastError();
  TTovaselScanner* galvo = tovasel.get();
  SetGalvoScanner(std::move(tovasel));
  TScanner* piezo = FPiezo;

  TPosition* turret = DVAI()->System().GetMicBody()->GetObjective()->GetPosition();
  const auto turnTo = [&](int64_t position) {
    ASSERT_TRUE(turret->SetValueAndWait(TVariant(position), 600000));
    SetCalibration();  // as the objective's change does
  };
  ASSERT_NO_FATAL_FAILURE(turnTo(1));
  const ni::TScanCalibration& c = galvo->Driver().ScanCalibration();
  EXPECT_EQ(c.ObjectiveName, "UPLSAPO 60XW");
  EXPECT_DOUBLE_EQ(c.Calib.X, 50000);
  EXPECT_DOUBLE_EQ(c.Offset.Y, 0.25);
  EXPECT_DOUBLE_EQ(c.LimitedSize, 3.5);
  EXPECT_EQ(galvo->ConfigParameter().GetStringValue("ObjectiveName", ""), "UPLSAPO 60XW");
  ASSERT_NO_FATAL_FAILURE(turnTo(2));
  EXPECT_DOUBLE_EQ(galvo->Driver().ScanCalibration().Calib.X, 60000);
  EXPECT_EQ(galvo->Driver().ScanCalibration().XFactor, 1) << "not inverted, against the default";
  test::RecordingFeed feed;
  ASSERT_NO_FATAL_FAILURE(turnTo(3));
  EXPECT_DOUBLE_EQ(galvo->Driver().ScanCalibration().Calib.X, 60000) << "the previous objective's set stays";
  std::vector<std::string> warnings;
  for (const auto& m : feed.Messages)
    if (m.ID == kMsgCalibrationSet && m.Type == hmtWarning) warnings.push_back(m.Text);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("No scanner calibration for objective \"UPLSAPO 20X\""), std::string::npos)
      << warnings[0];

  SetPIScanner();
  const TConfigParameter& parameters = piezo->ConfigParameter();
  EXPECT_FALSE(parameters.GetBoolValue("InvertY", true));
  EXPECT_TRUE(parameters.GetBoolValue("InvertZ", false)) << "the default where nothing is stored";
  EXPECT_FLOAT_EQ(parameters.GetFloatValue("AdditionalWaitingTime", 0), 5);
  piezo->ConfigParameter().SetBoolValue("InvertZ", false);
  SavePISettings();
  TSettingsManager& store = *HardwareSettings();
  EXPECT_FALSE(store.GetBool(store.GetSettingsHandle("Scanner", "PIInvertZ"), true));
  EXPECT_FALSE(store.GetBool(store.GetSettingsHandle("Scanner", "PIInvertY"), true));
  SetGalvoScanner(nullptr);
  SetConfocalScanner(nullptr);
}

// The sample instrument booted as `make run` boots it: no switch "simulator", the program's own
// drivers on the simulated libraries that scripts/run.sh names, the simulated unit configured by
// the sample's "ZvSimUnit.conf" (its lock files in the test's folder).
class MakeRunBootTest : public BootUpTest {
 protected:
  void TearDown() override {
    BootUpTest::TearDown();
    FCameras.reset();
    GCSResetCommandLevelPassword();
    UnloadPIDLL();
    UnloadNILib();
  }
  // The program finds the TCSPC library and the piezo's password beside itself; the test
  // program's folder is another, so they are given from the programs' folder.
  void BootAsMakeRun() {
    const std::filesystem::path bin = VSK_BIN_DIR;
    FCameras.emplace();
    FUnit.emplace(test::ZvSimUnitWithArray());
    ASSERT_TRUE(FUnit->Ready()) << FUnit->Problem();
    std::string problem;
    ASSERT_TRUE(GCSLoadCommandLevelPassword(bin / "PIGCS2.conf", &problem)) << problem;
    for (const auto& [name, value] : std::vector<std::pair<const char*, std::string>>{
             {"VESKARON_MORVI2_SIM", (bin / "Plugins" / "Morvi2_SimRack.conf").string()},
             {"VESKARON_DAQMX_SIM", (bin / "DAQmxSim.so").string()},
             {"VESKARON_PI_GCS2_SIM", (bin / "PIGCS2Sim.so").string()}})
      FEnv.emplace_back(name, value.c_str());
    // The piezo's binding chooses its library once per process; an earlier test may have chosen none.
    LoadPIDLLFrom(ChoosePIDLL());
    LoadNILibFrom(ChooseNILib());  // the same for the galvo scanner's
    ASSERT_TRUE(LoadLib(VSK_BIN_DIR));
    ASSERT_NO_FATAL_FAILURE(Boot());
  }
  std::list<ScopedEnv> FEnv;  // a list: each restores its variable once
  // The simulated unit as the sample's "ZvSimUnit.conf" configures it (its lock files in a
  // folder of its own).
  std::optional<test::ZvlibSimUnit> FUnit;
  std::optional<SimulatedCameras> FCameras;
};

TEST_F(MakeRunBootTest, TheISMGroupsDevicesAreUpOnTheirOwnInputsAndNodes) {
  ASSERT_NO_FATAL_FAILURE(BootAsMakeRun());
  ASSERT_NE(ResultOf("TCSPC"), nullptr);
  EXPECT_EQ(ResultOf("TCSPC")->Status, brOK) << Joined(ResultOf("TCSPC")->Messages);
  EXPECT_NE(Joined(ResultOf("TCSPC")->Messages).find("Connected Zentavosk(1000001)"), std::string::npos)
      << Joined(ResultOf("TCSPC")->Messages);
  EXPECT_NE(ResultOf("Device Control")->Status, brError) << Joined(ResultOf("Device Control")->Messages);
  // Every device of the library is up, the array's tilt mirror and beam splitter on their nodes.
  std::vector<std::string> up;
  for (PDeviceDescriptor d = nullptr;
       DVDC_GetDeviceDescription(static_cast<int32_t>(up.size()), d) == 0 && d != nullptr;) {
    EXPECT_EQ(static_cast<int>(d->DeviceStatus), dsOk) << d->Name;
    up.push_back(d->Name);
  }
  for (const char* name : {"GRX23", "ISMLensChanger", "ISMMotorizedLens", "TiltMirrorISM",
                           "Beamsplitter1234_56", "EmissionFilterISM"})
    EXPECT_NE(std::find(up.begin(), up.end(), name), up.end()) << name;
  // The group's devices in the tree, without error.
  TSystem& system = DVAI()->System();
  EXPECT_FALSE(system.HasError()) << system.LastErrorMsg();
  TDetectionUnit* detection = system.GetMOU()->GetDetectionUnit();
  TGRX23ArrayAssembly* assembly = GetGRX23ArrayAssembly(detection);
  ASSERT_NE(assembly, nullptr);
  auto* array = dynamic_cast<TGRX23Array*>(assembly->GetDetector());
  ASSERT_NE(array, nullptr);
  auto* lens = dynamic_cast<TISMMotorizedLens*>(assembly->GetISMLens());
  ASSERT_NE(lens, nullptr) << "the motorized lens";
  ASSERT_NE(detection->GetBeamsplitter1234_56(), nullptr);
  for (TDevice* device : std::initializer_list<TDevice*>{array, lens, detection->GetBeamsplitter1234_56(),
                                                         system.GetDeviceByName("TiltMirrorISM"),
                                                         system.GetDeviceByName("GRX23AlignLED")}) {
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->HasError()) << device->GetName() << ": " << device->ErrorString();
  }
  // The unit has an input for each of the array's elements after its first.
  const int64_t first = std::get<int64_t>(array->GetFirstTCSPCChan()->GetValue(-1));
  EXPECT_EQ(first, test::kISMArrayFirstInput + 1);
  ASSERT_NE(ActiveTCSPC(), nullptr);
  EXPECT_GE(ActiveTCSPC()->GetNumChannels(), first - 1 + 23);
  // The mirror's steps and the splitter's position answer from their nodes.
  EXPECT_EQ(LibInt("TiltMirrorISM", "X"), 0);
  EXPECT_EQ(LibInt("Beamsplitter1234_56", "Position"), 1) << "all light on the point detectors";
}

// Both scanners of the sample instrument on their simulated libraries, each in its role by its
// registered serial, and the galvo's slip mirror switching the beam path between them.
TEST_F(MakeRunBootTest, TheGalvoScannerAndItsSlipMirrorAreFoundBesideThePiezo) {
  ASSERT_NO_FATAL_FAILURE(BootAsMakeRun());
  ASSERT_NE(ResultOf("Scanner"), nullptr);
  const std::string text = Joined(ResultOf("Scanner")->Messages);
  EXPECT_EQ(ResultOf("Scanner")->Status, brOK) << text;
  EXPECT_NE(text.find("Connected Tovasel(Dev1)"), std::string::npos) << text;
  ASSERT_NE(dynamic_cast<TTovaselScanner*>(GalvoScanner()), nullptr);
  ASSERT_NE(dynamic_cast<TPIScanner*>(PiezoScanner()), nullptr);
  TSystem& system = DVAI()->System();
  EXPECT_FALSE(system.HasError()) << system.LastErrorMsg();
  TSlipMirrorFB* mirror = system.GetMOU()->GetConfocalUnit()->GetSlipMirrorTovasel();
  ASSERT_NE(mirror, nullptr);
  EXPECT_FALSE(mirror->HasError()) << mirror->ErrorString();
  EXPECT_FALSE(IsTovaselInBeam()) << "the mirror starts out of the beam: the piezo's path";
  SwitchToTovasel(0);
  EXPECT_TRUE(QTest::qWaitFor([] { return LibInt("SidePort", "Position") == kSidePortTovasel; }, 600000));
  EXPECT_EQ(LibInt("SlipMirrorTovasel", "Position"), kSlipMirrorTovaselIn);
  EXPECT_TRUE(IsTovaselInBeam());
  EXPECT_EQ(system.GetScanner(), "Tovasel");
  SwitchToPiezo(0);
  EXPECT_TRUE(QTest::qWaitFor([] { return LibInt("SidePort", "Position") == kSidePortPiezo; }, 600000));
  EXPECT_EQ(LibInt("SlipMirrorTovasel", "Position"), kSlipMirrorTovaselOut);
  EXPECT_FALSE(IsTovaselInBeam());
}

// The motorized ISM lens in front of the array: its two lenses named and with their focal lengths,
// the lens chosen reaching the library, and its motor moving in simulated time.
TEST_F(MakeRunBootTest, TheMotorizedISMLensIsUpWithItsLensList) {
  ASSERT_NO_FATAL_FAILURE(BootAsMakeRun());
  TGRX23ArrayAssembly* assembly = GetGRX23ArrayAssembly(DVAI()->System().GetMOU()->GetDetectionUnit());
  ASSERT_NE(assembly, nullptr);
  auto* lens = dynamic_cast<TISMMotorizedLens*>(assembly->GetISMLens());
  ASSERT_NE(lens, nullptr);
  EXPECT_FALSE(lens->HasError()) << lens->ErrorString();
  ASSERT_NE(lens->GetMotorPosition(), nullptr);
  ASSERT_NE(lens->GetLockPosition(), nullptr);
  EXPECT_FALSE(lens->GetMotorPositionLocked());
  ASSERT_EQ(lens->GetLensCount(), 2);
  EXPECT_EQ(lens->GetLensName(0), "ISM 160 mm (440 - 640 nm)");
  EXPECT_EQ(lens->GetLensName(1), "ISM 80 mm");
  EXPECT_EQ(lens->GetFocalLength(0), 160);
  EXPECT_EQ(lens->GetFocalLength(1), 80);
  EXPECT_EQ(lens->GetCurrentPositionString(), "ISM 160 mm (440 - 640 nm)");
  ASSERT_TRUE(lens->GetPosition()->SetValueAndWait(TVariant(int64_t{1}), 600000));
  EXPECT_EQ(LibInt("ISMMotorizedLens", "Position"), 1);
  EXPECT_EQ(lens->GetCurrentPositionString(), "ISM 80 mm");
  // The motor runs 10 mm a second: 3 mm take 0.3 s, and the value comes at their end.
  float start = -1;
  ASSERT_EQ(DVDC_GetValueAsFloat("ISMMotorizedLens", "MotorPosition", -1, start), 0);
  int32_t id = 0;
  ASSERT_EQ(DVDC_SetValueAsFloat("ISMMotorizedLens", "MotorPosition", -1, start + 3, 0, id), 0);
  TRequestStatus status = rsDone;
  EXPECT_EQ(DVDC_GetRequestStatus(id, status), 0);
  EXPECT_EQ(status, rsRunning);
  float now = -1;
  EXPECT_EQ(DVDC_GetValueAsFloat("ISMMotorizedLens", "MotorPosition", -1, now), 0);
  EXPECT_FLOAT_EQ(now, start);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return DVDC_GetRequestStatus(id, status) == 0 && status == rsDone; }, 600000));
  EXPECT_EQ(DVDC_GetValueAsFloat("ISMMotorizedLens", "MotorPosition", -1, now), 0);
  EXPECT_FLOAT_EQ(now, start + 3);
}

// The hybrid detector of the second group: on means enabled with its shutter open, both written
// to the library and read back; off closes the shutter again.
TEST_F(MakeRunBootTest, TheHybridDetectorIsFoundAndAnswers) {
  ASSERT_NO_FATAL_FAILURE(BootAsMakeRun());
  auto* hpd = dynamic_cast<THPDDetector*>(DVAI()->System().GetDeviceByName("Detector2"));
  ASSERT_NE(hpd, nullptr);
  EXPECT_FALSE(hpd->HasError()) << hpd->ErrorString();
  ASSERT_NE(hpd->GetShutterState(), nullptr);
  EXPECT_EQ(DetectionIdents().DetectorType[2], dtHPD);
  EXPECT_FALSE(hpd->GetGlobalState());
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "on" : "off");
    hpd->SetGlobalState(on, 0);
    // The detector is a node of the bus: the library holds its state once the node took it.
    int32_t enabled = -1;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          CheckForDVDCMessages();
          return LibInt("Detector2", "ShutterState") == (on ? 1 : 0) && hpd->GetGlobalState() == on &&
                 DVDC_GetValueAsBool("Detector2", "Enabled", -1, enabled) == 0 && (enabled != 0) == on;
        },
        600000));
  }
}

// The sample's devices without back-end move in simulated time: the first detector's filter wheel
// runs ten positions a second, so its request ends, and its value changes, only after the move.
TEST_F(MakeRunBootTest, AWheelWithoutBackEndMovesInItsSimulatedTime) {
  ASSERT_NO_FATAL_FAILURE(BootAsMakeRun());
  int32_t id = 0;
  ASSERT_EQ(DVDC_SetValueAsInt("EmissionFilter1", "Position", -1, 4, 0, id), 0);
  TRequestStatus status = rsDone;
  EXPECT_EQ(DVDC_GetRequestStatus(id, status), 0);
  EXPECT_EQ(status, rsRunning) << "a third of a second of its move";
  EXPECT_EQ(LibInt("EmissionFilter1", "Position"), 1);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return DVDC_GetRequestStatus(id, status) == 0 && status == rsDone; }, 600000));
  EXPECT_EQ(LibInt("EmissionFilter1", "Position"), 4);
}

TEST_F(BootUpTest, BeamPathServicesOnTheSampleInstrument) {
  ASSERT_NO_FATAL_FAILURE(BootSimulated());
  // The oscillator module answers with a repetition rate it can produce.
  ASSERT_NE(DVAI()->System().GetLaserDriver()->GetVUXD(), nullptr);
  const float nearest = GetNearestFreq(39.0e6f);
  EXPECT_GT(nearest, 0.0f);
  EXPECT_LE(nearest, 39.0e6f);
  EXPECT_NE(nearest, 39.0e6f) << "the module's answer, not the request";
  // The detection path's identities, as the completion step filled them.
  const TDetectionIdents& ids = DetectionIdents();
  EXPECT_EQ(ids.MajorDichroic.Device, "MajorDichroic");
  EXPECT_FALSE(ids.MajorDichroic.Field.empty());
  EXPECT_EQ(ids.FilterWheelEmission.Device, "FilterWheelEmission");
  EXPECT_EQ(ids.DetectorType[0], dtSPAD);
  EXPECT_EQ(ids.DetectorType[2], dtHPD);  // the hybrid detector of the second group
  EXPECT_EQ(ids.DetectorType[4], dtISM);  // the detector array of the third group
  EXPECT_EQ(ids.Beamsplitter1234_56.Device, "Beamsplitter1234_56");
  EXPECT_TRUE(ids.ISMDichroic.Device.empty()) << "the array's group has no dichroic";
  EXPECT_EQ(DetectorToType(nullptr), dtSPAD);
  // Observation modes: transmitted light exists; the point detector needs the galvo scanner,
  // which the sample instrument has.
  EXPECT_TRUE(IsSidePortModeAvailable(smTransmission));
  EXPECT_TRUE(IsSidePortModeAvailable(smDICPoint));
  EXPECT_FALSE(IsSidePortModeAvailable(static_cast<TSidePortMode>(9)));

  // The shutters of the laser coupling units follow.
  // (The shutters are nodes of the bus: their writes end in the bus's time.)
  LCUShutterOperation(true);
  TShutter* shutter = DVAI()->System().GetLCUByIdx(0)->GetShutter();
  ASSERT_NE(shutter, nullptr);
  const auto shutterIs = [&](bool open) {
    return QTest::qWaitFor(
        [&] {
          CheckForDVDCMessages();
          return shutter->GetEnabled()->GetValue(-1) == TVariant(open);
        },
        600000);
  };
  EXPECT_TRUE(shutterIs(true));
  LCUShutterOperation(false);
  EXPECT_TRUE(shutterIs(false));
}

// The sample without its galvo scanner and slip mirror: the simulated scanner is the piezo, the
// point detector's observation mode is missing, and neither beam-path switch writes anything.
TEST_F(BootUpTest, APiezoOnlyInstrumentHasNoGalvoPath) {
  std::ofstream(FTemp.Path() / kConfigFileName, std::ios::binary) << test::SamplePiezoOnly();
  std::filesystem::copy_file(std::filesystem::path(VSK_BIN_DIR) / "DVDevice.db",
                             FTemp.Path() / "DVDevice.db");
  SetBootFolder(FTemp.Path());
  ASSERT_NO_FATAL_FAILURE(BootSimulated()) << (FBoxes.empty() ? std::string() : FBoxes.front());
  ASSERT_NE(PiezoScanner(), nullptr);
  EXPECT_EQ(PiezoScanner()->ScannerTypeIdent(), "Simulator Scanner");
  EXPECT_EQ(GalvoScanner(), nullptr);
  EXPECT_EQ(CurrentScanner(), PiezoScanner());
  EXPECT_EQ(DVAI()->System().GalvoSlipMirrorPosition(), nullptr);
  EXPECT_FALSE(IsSidePortModeAvailable(smDICPoint));
  const int32_t side = LibInt("SidePort", "Position");
  SwitchToTovasel(0);
  SwitchToPiezo(0);
  EXPECT_EQ(LibInt("SidePort", "Position"), side);
  EXPECT_FALSE(IsTovaselInBeam());
}

TEST(BeamPath, AlignedDichroicsAndModeTexts) {
  int changes = 0;
  OnAlignedDichroicChange = [&] { ++changes; };
  SetAlignedForDichroic("DM 405/488", 1);
  EXPECT_EQ(AlignedDichroic(1), "DM 405/488");
  SetAlignedForDichroic("DM 405/488", 1);  // the stored name: no event
  SetAlignedForDichroic("DM 405/488", 3);  // no such slot
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(AlignedDichroic(3), "");
  ClearBeamPathNames();
  OnAlignedDichroicChange = nullptr;
  EXPECT_EQ(AlignedDichroic(1), "");
  EXPECT_EQ(SidePortModeToStr(smDICPoint), "DIC point detector");
  EXPECT_EQ(SidePortModeToStr(static_cast<TSidePortMode>(9)), "");
  // No instrument: the services do nothing.
  EXPECT_EQ(GetNearestFreq(40.0e6f), 0.0f);
  EXPECT_FALSE(IsTovaselInBeam());
}

TEST_F(BootUpTest, ParkTimerOfThePiezoInstrument) {
  int created = 0;
  OnParkTimerCreated = [&] { ++created; };
  ASSERT_NO_FATAL_FAILURE(BootSimulated());
  OnParkTimerCreated = nullptr;
  ASSERT_NE(ParkTimer(), nullptr);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(ParkTimer()->GetParkTime(), 7200000);
  EXPECT_TRUE(ParkTimer()->IsRunning());
  // A click on the piezo scanner's device shows the park window.
  int shown = 0;
  OnShowParkWindow = [&] { ++shown; };
  DVAI()->System().GetMicBody()->GetPiezoScanner()->LeftMouseDown({1, 1});
  OnShowParkWindow = nullptr;
  EXPECT_EQ(shown, 1);
  ParkTimerMeasurementStarted();
  EXPECT_FALSE(ParkTimer()->IsRunning());
  EXPECT_FALSE(ParkTimer()->IsEnabled());
  ParkTimerMeasurementStopped();
  EXPECT_TRUE(ParkTimer()->IsRunning());
  EXPECT_TRUE(ParkTimer()->IsEnabled());
  // The simulated piezo scanner is no PI scanner: nothing is parked or asked, and the timer
  // stays off until the next measurement ends.
  int asked = 0;
  ParkTimer()->RegisterParkEvent({this, [&](TParkTimer&) { return ++asked, true; }});
  ParkTimer()->TimerEvent();
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(ParkTimer()->IsRunning());
  CloseAllHardware();
  EXPECT_EQ(ParkTimer(), nullptr);
  EnableParkTimer();  // without timer: nothing
  DisableParkTimer();
}

// The stored objective is restored on a sound configuration; after a configuration error the
// program switches to analysis mode and moves nothing.
struct ObjectiveCase {
  const char* Name;
  bool BreakConfig;
  int32_t Expected;
};

class ObjectiveRestoreTest : public BootUpTest, public ::testing::WithParamInterface<ObjectiveCase> {};

TEST_P(ObjectiveRestoreTest, MovesOnlyWithASoundConfiguration) {
  pugi::xml_document conf;
  ASSERT_TRUE(conf.load_file((std::filesystem::path(VSK_BIN_DIR) / kConfigFileName).c_str()));
  if (GetParam().BreakConfig) {
    pugi::xml_node diode =
        conf.find_node([](pugi::xml_node n) { return std::string(n.name()) == "TPowerDiode"; });
    ASSERT_TRUE(diode);
    diode.parent().remove_child(diode);
  }
  ASSERT_TRUE(conf.save_file((FTemp.Path() / kConfigFileName).c_str()));
  std::filesystem::copy_file(std::filesystem::path(VSK_BIN_DIR) / "DVDevice.db",
                             FTemp.Path() / "DVDevice.db");
  HardwareSettings()->SetInteger(HardwareSettings()->RegisterInteger("Objective", "Position", 0), 3);
  FRack.emplace("VESKARON_MORVI2_SIM",
                (std::filesystem::path(VSK_BIN_DIR) / "Plugins" / "Morvi2_SimRack.conf").c_str());
  ASSERT_TRUE(LoadLib(VSK_BIN_DIR));
  SetBootSimulator(true);
  SetBootFolder(FTemp.Path());
  ASSERT_NO_FATAL_FAILURE(Boot());

  EXPECT_EQ(AnalysisOnly(), GetParam().BreakConfig);
  EXPECT_EQ(FBoxes.size(), GetParam().BreakConfig ? 1u : 0u);
  if (GetParam().BreakConfig && !FBoxes.empty()) {
    EXPECT_EQ(FBoxes[0], "Missing components:\r\nPowerDiode\r\n\r\nSwitching to Analysis Mode");
  }
  EXPECT_EQ(LibInt("ObjectiveTurret", "Position"), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Config, ObjectiveRestoreTest,
                         ::testing::Values(ObjectiveCase{"Sound", false, 3},
                                           ObjectiveCase{"Broken", true, 1}),
                         [](const ::testing::TestParamInfo<ObjectiveCase>& info) {
                           return std::string(info.param.Name);
                         });

// The scanner task by the serials of a configuration of its own (no simulator switch).
class ScannerChoiceTest : public BootUpTest {
 protected:
  void WriteConfig(const std::string& galvo, const std::string& piezo) {
    std::ofstream(FTemp.Path() / "DVDevice.conf")
        << "<DVDCDatabaseConfig Version=\"1.0\" ImagePath=\"Images/\"><TSystem Name=\"System\">"
           "<TMOU Name=\"MOU\"><TConfocalUnit Name=\"CU\"><TTovasel Name=\"T\" Serial=\""
        << galvo << "\"/></TConfocalUnit></TMOU><TMicBody Name=\"MB\"><TPiezoScanner Name=\"P\" Serial=\""
        << piezo << "\"/></TMicBody></TSystem></DVDCDatabaseConfig>";
    SetBootFolder(FTemp.Path());
  }
  std::string ScannerText() { return Joined(ResultOf("Scanner")->Messages); }
};

TEST_F(ScannerChoiceTest, RegisteredSerialChoosesTheRole) {
  WriteConfig("", "Simulator");
  ASSERT_NO_FATAL_FAILURE(Boot());
  EXPECT_EQ(ResultOf("Scanner")->Status, brOK) << ScannerText();
  ASSERT_NE(PiezoScanner(), nullptr);
  EXPECT_EQ(GalvoScanner(), nullptr);
  EXPECT_EQ(CurrentScanner(), PiezoScanner());
}

TEST_F(ScannerChoiceTest, UnknownSerialWarnsAndFallsBack) {
  WriteConfig("4711", "");
  ASSERT_NO_FATAL_FAILURE(Boot());
  EXPECT_EQ(ResultOf("Scanner")->Status, brWarning) << ScannerText();
  EXPECT_NE(ScannerText().find("Registered Tovasel: \"4711\" not found."), std::string::npos)
      << ScannerText();
  EXPECT_NE(ScannerText().find("no default scanner found, using first available scanner."),
            std::string::npos);
}

// The safety bus of the sample instrument, served by its simulated CAN node: its heartbeat
// keeps the lasers allowed; a lost heartbeat, an open water monitor or a turned key switch
// switch them off or refuse them, until the fault is gone.
class SafetyBusTest : public BootUpTest {
 protected:
  void SetUp() override {
    BootUpTest::SetUp();
    FFaultFile.emplace("VESKARON_SIM_FAULT_FILE", (FTemp.Path() / "faults").c_str());
    FFeed.emplace();
    // The device messages reach the tree as in the program.
    CreateMessageBox();
  }
  void AfterLibraryLoaded() override { StartMessageBox(); }
  void TearDown() override {
    DestroyMessageBox();
    FFeed.reset();
    BootUpTest::TearDown();
    FFaultFile.reset();
  }
  void SetFaults(const std::string& faults) { std::ofstream(FTemp.Path() / "faults") << faults; }
  static TLaserHead& Head() {
    return *DVAI()->System().GetLCUByIdx(0)->GetLaserAssemblyByIdx(0)->GetLaserHead();
  }
  static bool LibraryOutputOn() {
    int32_t on = -1;
    EXPECT_EQ(DVDC_GetValueAsBool("Morvi2", Head().GetLaserEnabled()->FieldName(), -1, on), 0);
    return on != 0;
  }
  // Switches the first laser on or off and waits until the library has the answer.
  static void SwitchLaser(bool on) {
    Head().GetLaserEnabled()->SetValue(TVariant(on), 0);
    (void)QTest::qWaitFor([] { return Head().GetLaserEnabled()->FieldState() == fsCurrent; }, 600000);
  }
  static bool Allowed(std::string& reason) { return CheckLiveInterlock(reason); }
  bool WarnedWith(const std::string& text) const {
    for (const auto& m : FFeed->Messages)
      if (m.ID == kMsgLaserSafety && m.Text.find(text) != std::string::npos) return true;
    return false;
  }

  std::optional<ScopedEnv> FFaultFile;
  std::optional<test::RecordingFeed> FFeed;
};

TEST_F(SafetyBusTest, LostHeartbeatSwitchesTheLasersOffUntilItReturns) {
  ASSERT_NO_FATAL_FAILURE(BootSimulated());
  ASSERT_TRUE(SecureBusMasterThread()->Started());
  ASSERT_TRUE(QTest::qWaitFor([] { return HeartbeatTime() != kNoHeartbeat; }, 600000)) << "no heartbeat";
  std::string reason;
  ASSERT_TRUE(QTest::qWaitFor([&] { return Allowed(reason); }, 600000)) << reason;
  SwitchLaser(true);
  EXPECT_TRUE(LibraryOutputOn());

  SetFaults("heartbeat");
  TSecureBusMaster& master = *DVAI()->System().GetMicControl()->GetSecureBusMaster();
  ASSERT_TRUE(QTest::qWaitFor([&] { return master.HeartbeatLost(); }, 600000)) << "the loss was not reported";
  EXPECT_TRUE(WarnedWith("Interlock system malfunction"));
  ASSERT_TRUE(QTest::qWaitFor([] { return !LibraryOutputOn(); }, 600000)) << "the laser stayed on";
  EXPECT_FALSE(Allowed(reason));
  EXPECT_EQ(reason, kTextMalfunction);
  SwitchLaser(true);
  EXPECT_FALSE(LibraryOutputOn()) << "switched on without heartbeat";

  SetFaults("");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !master.HeartbeatLost(); }, 600000))
      << "the heartbeat did not return";
  EXPECT_TRUE(Allowed(reason)) << reason;
  SwitchLaser(true);
  EXPECT_TRUE(LibraryOutputOn());
}

// Under the switch "simulator" a preparation of the simulator is told the wavelengths of the
// lasers switched on: none while the heads are off, a head's own once its output is on.
TEST_F(SafetyBusTest, TheSimulatorIsToldTheWavelengthsOfTheLasersSwitchedOn) {
  SimulatorStartup(true);
  struct Shutdown {
    ~Shutdown() { SimulatorShutdown(); }
  } shutdown;
  ASSERT_NO_FATAL_FAILURE(BootSimulated());
  TSimulatorInterface& sim = *SimulatorInterface();
  ASSERT_TRUE(sim.OnGetEnabledLaserWavelengths);
  std::string reason;
  ASSERT_TRUE(QTest::qWaitFor([&] { return Allowed(reason); }, 600000)) << reason;
  SwitchLaser(false);
  EXPECT_EQ(sim.OnGetEnabledLaserWavelengths(), std::vector<double>{});
  SwitchLaser(true);
  ASSERT_TRUE(LibraryOutputOn());
  const TLaserAssembly* assembly = DVAI()->System().GetLCUByIdx(0)->GetLaserAssemblyByIdx(0);
  ASSERT_GT(assembly->Wavelength(wtReal), 0);
  EXPECT_EQ(sim.OnGetEnabledLaserWavelengths(), std::vector<double>{double(assembly->Wavelength(wtReal))});
  SwitchLaser(false);
  EXPECT_EQ(sim.OnGetEnabledLaserWavelengths(), std::vector<double>{});
}

struct SafetyFaultCase {
  const char* Fault;
  const char* Reason;  // part of the refusal
};

class SafetyFaultTest : public SafetyBusTest, public ::testing::WithParamInterface<SafetyFaultCase> {};

TEST_P(SafetyFaultTest, RefusesTheLasersWhileItLasts) {
  ASSERT_NO_FATAL_FAILURE(BootSimulated());
  std::string reason;
  ASSERT_TRUE(QTest::qWaitFor([&] { return Allowed(reason); }, 600000)) << reason;
  SetFaults(GetParam().Fault);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Allowed(reason); }, 600000)) << GetParam().Fault;
  EXPECT_NE(reason.find(GetParam().Reason), std::string::npos) << reason;
  SwitchLaser(true);
  EXPECT_FALSE(LibraryOutputOn());
  EXPECT_TRUE(WarnedWith(GetParam().Reason));
  SetFaults("");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Allowed(reason); }, 600000)) << reason;
  SwitchLaser(true);
  EXPECT_TRUE(LibraryOutputOn());
}

INSTANTIATE_TEST_SUITE_P(Faults, SafetyFaultTest,
                         ::testing::Values(SafetyFaultCase{"water", "Water flow too low"},
                                           SafetyFaultCase{"keyswitch", "Lasers were deactivated."}),
                         [](const ::testing::TestParamInfo<SafetyFaultCase>& info) {
                           return std::string(info.param.Fault);
                         });

// The GUI thread busy elsewhere for longer than the bus's time-out (it runs no events meanwhile):
// a live bus is still seen alive and the laser stays on; a silent one is still seen lost and its
// laser goes off at once, without the GUI thread, which hears of the loss once it is free.
struct BlockedGuiCase {
  const char* Name;
  const char* Faults;
  bool Lost;
};
void PrintTo(const BlockedGuiCase& c, std::ostream* os) {
  *os << c.Name;
}

class SafetyBusBlockedGui : public SafetyBusTest, public ::testing::WithParamInterface<BlockedGuiCase> {
 protected:
  // Waits for `done` on the GUI thread without running its events.
  static bool BlockedGuiUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
};

TEST_P(SafetyBusBlockedGui, TheBusIsJudgedAndMadeSafeWithoutTheGuiThread) {
  const BlockedGuiCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(BootSimulated());
  ASSERT_TRUE(QTest::qWaitFor([] { return HeartbeatTime() != kNoHeartbeat; }, 600000)) << "no heartbeat";
  std::string reason;
  ASSERT_TRUE(QTest::qWaitFor([&] { return Allowed(reason); }, 600000)) << reason;
  SwitchLaser(true);
  ASSERT_TRUE(LibraryOutputOn());
  TSecureBusMaster& master = *DVAI()->System().GetMicControl()->GetSecureBusMaster();

  SetFaults(c.Faults);
  const int64_t blocked = MonotonicMs();
  if (c.Lost) {
    ASSERT_TRUE(BlockedGuiUntil([] { return !LibraryOutputOn(); })) << "the laser waited for the GUI thread";
  } else {
    // Heartbeats for longer than the time-out and two rounds of the keep-alive.
    ASSERT_TRUE(BlockedGuiUntil(
        [&] { return HeartbeatTime() > blocked + kHeartbeatTimeoutMs + 2 * kKeepAliveRoundMs; }));
    EXPECT_TRUE(LibraryOutputOn());
  }
  EXPECT_FALSE(master.HeartbeatLost()) << "the GUI thread has not run yet";

  // The GUI thread is free again and runs what was queued for it.
  QCoreApplication::processEvents();
  if (c.Lost) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return master.HeartbeatLost(); }, 600000));
  }
  EXPECT_EQ(master.HeartbeatLost(), c.Lost);
  EXPECT_EQ(WarnedWith("Interlock system malfunction"), c.Lost);
  EXPECT_EQ(LibraryOutputOn(), !c.Lost);
}

INSTANTIATE_TEST_SUITE_P(Bus, SafetyBusBlockedGui,
                         ::testing::Values(BlockedGuiCase{"Alive", "", false},
                                           BlockedGuiCase{"Silent", "heartbeat", true}),
                         [](const ::testing::TestParamInfo<BlockedGuiCase>& info) {
                           return std::string(info.param.Name);
                         });

// The safety modes the bus master's node answers: 0 to 2 are taken (the access code of mode 2 is
// the program's affair), any other is refused and the mode stays.
TEST_F(SafetyBusTest, TheMasterAnswersTheSafetyModes) {
  ASSERT_NO_FATAL_FAILURE(BootSimulated());
  struct Case {
    int32_t Written;
    int32_t Code;  // of the library's write
    int32_t Read;
  } cases[] = {{1, 0, 1}, {2, 0, 2}, {3, -1, 2}, {0, 0, 0}};
  for (const Case& c : cases) {
    int32_t request = 0;
    const int32_t code = DVDC_SetValueAsInt("SecureBusMaster", "SafetyMode", -1, c.Written, 0, request);
    if (c.Code == 0) {
      ASSERT_EQ(code, 0) << c.Written;
      ASSERT_TRUE(WaitForTransaction(request, 5000)) << c.Written;
    } else {
      if (code == 0) WaitForTransaction(request, 5000);
    }
    EXPECT_EQ(LibInt("SecureBusMaster", "SafetyMode"), c.Read) << c.Written;
  }
}

}  // namespace
}  // namespace vsk
