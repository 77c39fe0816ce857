#include "instrument/startup/BootUp.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <exception>

#include "devices/SimulatorInterface.h"
#include "foundation/DVDCImport.h"
#include "foundation/HandOver.h"
#include "foundation/HelpFeed.h"
#include "foundation/Logging.h"
#include "foundation/SettingsManager.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/DeviceMessages.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/startup/ParkTimer.h"
#include "instrument/startup/RememberedSettings.h"
#include "instrument/startup/SampleStage.h"
#include "instrument/startup/ScanCamCalibration.h"
#include "instrument/system/DVAI.h"
#include "platform/CommandLine.h"
#include "platform/DynamicLibrary.h"

namespace vsk {

std::function<void(TBootStatus)> OnBootupStatusChange;
std::function<void()> OnAfterBootup;
std::function<void()> OnInitCameras;
std::function<void()> OnSaveCameras;
std::function<void()> OnShowBlockDiagram;
std::function<void(const std::string&)> OnBootMessageBox;
TConnectFunction OnCompileGPU;

void HandOverSafetyBusHeartbeat(TSystem& System) {
  TMicControl* control = System.GetMicControl();
  TSecureBusMaster* master = control != nullptr ? control->GetSecureBusMaster() : nullptr;
  TCombiEventMask* combi = master != nullptr ? master->GetCombiEventMask() : nullptr;
  if (combi != nullptr && TimerHold() != nullptr)
    TimerHold()->SetCombiEventField(combi->GetDBDeviceName(), combi->FieldName());
}

namespace {

constexpr const char* kFeed = "MAIN";
constexpr float kShowSeconds = 20.0f;
constexpr uint32_t kObjectiveWaitMs = 60000;

std::atomic<bool> GAnalysisOnly{FindCmdLineSwitch(CommandLineArguments(), "a")};
std::atomic<int> GSimulator{-1};  // -1: the command line decides
std::mutex GFolderLock;
std::filesystem::path GBootFolder;
std::unique_ptr<TBootUpThread> GBootUpThread;

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string ErrorText(int32_t Code) {
  std::string text;
  DVDC_GetErrorText(Code, text);
  return text;
}

void TransientError(int32_t Code, const std::string& Text) {
  HelpPassTransientMessage(hmtError, Code, Text, kShowSeconds, kFeed);
}

TBootResultStatus CompileGPUNotAvailable(int32_t, std::string& Msg) {
  Msg = "GPU compilation not available";
  HelpSendStatusMessage(Msg, kFeed);
  return brWarning;
}

}  // namespace

void RunOnGuiThread(const std::function<void()>& Call) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() == app->thread()) {
    Call();
    return;
  }
  // Qt's wait for the GUI thread is invisible to the thread sanitizer; the hand-over there and
  // back is stated in our own code (the boot's cameras are made and freed this way).
  RunHandedOver(
      Call, [app](auto&& Wrapped) { QMetaObject::invokeMethod(app, Wrapped, Qt::BlockingQueuedConnection); });
}

bool AnalysisOnly() {
  return GAnalysisOnly;
}
void SetAnalysisOnly(bool Value) {
  GAnalysisOnly = Value;
}
// The simulator sees the instrument's lasers as their fields stand: a preparation is told the
// wavelengths of the lasers switched on (heads and external lasers), and the simulated unit's
// histogram mode shows the response of the laser heads, so that a pulse-width calibration sees
// the lasers it switches. A hook set already stays.
static void InstallSimulatedLaserResponse() {
  TSimulatorInterface* sim = SimulatorInterface();
  if (sim == nullptr) return;
  if (!sim->OnGetEnabledLaserWavelengths)
    sim->OnGetEnabledLaserWavelengths = [] {
      std::vector<double> wavelengths;
      if (DVAI() == nullptr) return wavelengths;
      for (const TSetpointInfo& laser : DVAI()->System().GetActiveLaserWavelengthsAndIndex(wtReal))
        wavelengths.push_back(laser.WL);
      return wavelengths;
    };
  if (sim->OnGetIRFLasers) return;
  sim->OnGetIRFLasers = [] {
    std::vector<TIRFLaser> lasers;
    if (DVAI() == nullptr) return lasers;
    const auto number = [](TField* f) {
      if (f == nullptr) return 0.0;
      const TVariant& v = f->Value();
      if (const auto* d = std::get_if<double>(&v)) return *d;
      if (const auto* i = std::get_if<int64_t>(&v)) return double(*i);
      if (const auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
      return 0.0;
    };
    TSystem& system = DVAI()->System();
    for (int32_t u = 0; u < system.GetLCUCount(); ++u) {
      TLCU* lcu = system.GetLCUByIdx(u);
      for (int32_t a = 0; lcu != nullptr && a < lcu->GetLaserAssemblyCount(); ++a) {
        TLaserAssembly* assembly = lcu->GetLaserAssemblyByIdx(a);
        TLaserHead* head = assembly != nullptr ? assembly->GetLaserHead() : nullptr;
        if (head == nullptr) continue;
        TIRFLaser laser;
        laser.On = number(head->GetLaserEnabled()) != 0;
        laser.Intensity = number(head->GetLaserIntensity());
        // The heads' pulses a few nanoseconds apart, as their cables would put them.
        laser.DelayPs = 5000.0 + 3000.0 * double(lasers.size());
        lasers.push_back(laser);
      }
    }
    return lasers;
  };
}

bool BootSimulator() {
  const int value = GSimulator;
  return value < 0 ? SimulatorSwitch() : value != 0;
}
void SetBootSimulator(bool Value) {
  GSimulator = Value ? 1 : 0;
}
std::filesystem::path BootFolder() {
  std::lock_guard lock(GFolderLock);
  return GBootFolder.empty() ? ProgramFolder() : GBootFolder;
}
void SetBootFolder(const std::filesystem::path& Folder) {
  std::lock_guard lock(GFolderLock);
  GBootFolder = Folder;
}

TBootUpThread::TBootUpThread() = default;

TBootUpThread::~TBootUpThread() {
  Terminate();
  WaitFor();
}

void TBootUpThread::Start() {
  if (!FThread.joinable()) FThread = std::thread([this] { Execute(); });
}

void TBootUpThread::WaitFor() {
  if (!FThread.joinable()) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr && QThread::currentThread() == app->thread()) {
    // The thread may wait for the GUI thread (cameras, progress, completion step).
    while (!FFinished) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  FThread.join();
}

void TBootUpThread::Execute() {
  const Clock::time_point start = Clock::now();
  FBootEndResult = brError;
  if (OnBootupStatusChange) OnBootupStatusChange(bsInit);
  HelpSendStatusMessage("Search for devices", kFeed);
  try {
    LoadTalveDB();
    FDoList.clear();
    auto add = [this](const char* name, TConnectFunction func) {
      TDoEntry entry;
      entry.Name = name;
      entry.Func = std::move(func);
      FDoList.push_back(std::move(entry));
    };
    using namespace std::placeholders;
    if (!AnalysisOnly()) {
      add("TCSPC", std::bind(&TBootUpThread::ConnectTCSPC, this, _1, _2));
      add("Scanner", std::bind(&TBootUpThread::ConnectScanner, this, _1, _2));
      add("Camera", std::bind(&TBootUpThread::ConnectCameras, this, _1, _2));
      add("Device Control", std::bind(&TBootUpThread::ConnectDVDC, this, _1, _2));
    }
    add("GPU compilation", OnCompileGPU ? OnCompileGPU : TConnectFunction(CompileGPUNotAvailable));
    for (TDoEntry& entry : FDoList) {
      entry.Result = brError;
      entry.Msg = entry.Name + " not even tried to connect";
    }
    RunTasks();

    FBootEndResult = brOK;
    BootupResults().clear();
    TBootResultStatus sum = brOK;
    for (const TDoEntry& entry : FDoList) {
      if (entry.Result == brError) sum = brError;
      if (entry.Result == brWarning && sum == brOK) sum = brWarning;
      BootupResults().push_back({entry.Name, entry.Result, SplitBootMessage(entry.Msg)});
    }
    FBootEndResult = sum;
  } catch (const std::exception& e) {
    ExceptionToLog("BootUp", e);
    FBootEndResult = brError;
  }
  FTotalMs = MsSince(start);
  if (!FTerminated) RunOnGuiThread([this] { AfterDeviceConnect(); });
  FFinished = true;
}

void TBootUpThread::RunTasks() {
  FTaskMs.assign(FDoList.size(), 0.0);
  std::vector<std::thread> workers;
  workers.reserve(FDoList.size());
  for (size_t i = 0; i < FDoList.size(); ++i) {
    workers.emplace_back([this, i] {
      TDoEntry& entry = FDoList[i];
      const Clock::time_point start = Clock::now();
      std::string msg = entry.Msg;
      try {
        entry.Result = entry.Func(static_cast<int32_t>(i), msg);
        entry.Msg = std::move(msg);
      } catch (const std::exception& e) {
        ExceptionToLog("BootUp " + entry.Name, e);
        entry.Result = brError;
        entry.Msg = entry.Name + " Exception " + e.what();
      } catch (...) {
        entry.Result = brError;
        entry.Msg = entry.Name + " Exception unknown";
      }
      FTaskMs[i] = MsSince(start);
    });
  }
  for (std::thread& worker : workers) worker.join();
}

void TBootUpThread::LoadTalveDB() {
  FSystemNode = pugi::xml_node();
  FXML.reset();
  const std::filesystem::path file = BootFolder() / kConfigFileName;
  const pugi::xml_parse_result parsed = FXML.load_file(file.c_str());
  if (!parsed) {
    const std::string reason =
        parsed.status == pugi::status_file_not_found ? "file not found" : parsed.description();
    LogError(GUILogSource(), std::string("LoadTalveDB: ") + reason);
    if (!FBootupErrors.empty()) FBootupErrors += "\r\n";
    FBootupErrors += std::string("Cannot load ") + kConfigFileName + ": " + reason;
    return;
  }
  if (pugi::xml_node root = FXML.child("DVDCDatabaseConfig")) FSystemNode = root.child("TSystem");
}

TBootResultStatus TBootUpThread::ConnectDVDC(int32_t ThreadIdx, std::string& Msg) {
  const std::filesystem::path db = BootFolder() / "DVDevice.db";
  // Every code but 0 is a failure: without the library each call answers DVDC_NOT_LOADED, and
  // the status would never become done.
  int32_t code = DVDC_InitDevices(0, db.string());
  if (code != 0) {
    Msg = "DVDC: Error init devices " + ErrorText(code);
    TransientError(2000, Msg);
    return brError;
  }
  TInitStatus status = isRunning;
  int32_t count = 0;
  for (;;) {
    status = isRunning;
    code = DVDC_GetInitalizationStatus(status, count);
    // The answer that ends the library's start-up carries the code of its bus start-up, which
    // is not an error of the initialisation; any other non-zero code is (without the library
    // the status is never written and the poll would not end).
    if (code != 0 && status == isDone && code != -1) {
      LogInfo(GUILogSource(), "DVDC: Init done with " + ErrorText(code));
    } else if (code != 0) {
      Msg = "DVDC: Error get Init Status: " + ErrorText(code);
      TransientError(2000, Msg);
      return brError;
    }
    if (FTerminated) {
      Msg = "DVDC: Init terminated";
      return brError;
    }
    if (status == isDone) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  TBootResultStatus result = brOK;
  std::string lines;
  for (int32_t i = 0; i < count; ++i) {
    PDeviceDescriptor descriptor = nullptr;
    if (DVDC_GetDeviceDescription(i, descriptor) != 0 || descriptor == nullptr) continue;
    const std::string name = DescriptorText(descriptor->Name);
    std::string line;
    switch (descriptor->DeviceStatus) {
      case ::dsError:
        line = "Warning: Device " + name + " shows error status.";
        break;
      case ::dsMissing:
        line = "Warning: Device " + name + " is missing.";
        break;
      case ::dsInitOmitted:
        SubBootMsg(ThreadIdx, "Init " + name);
        DVDC_InitDevice(i);
        break;
      default:
        break;
    }
    if (line.empty()) continue;
    result = brWarning;
    lines += line + "\r\n";
    HelpPassTransientMessage(hmtWarning, 2000 + i, line, kShowSeconds, kFeed);
  }
  SubBootMsg(ThreadIdx, "");
  std::string text;
  DVDC_GetDeviceMessage(-1, text);
  Msg = "DVDC: \r\n" + lines + "\r\n" + text;
  return result;
}

void TBootUpThread::SubBootMsg(int32_t ThreadIdx, const std::string& Text) {
  if (ThreadIdx < 0 || static_cast<size_t>(ThreadIdx) >= FDoList.size()) return;
  {
    std::lock_guard lock(FSubMsgLock);
    FDoList[static_cast<size_t>(ThreadIdx)].SubMsg = Text;
  }
  RunOnGuiThread([this] { SetSubBootMsg(); });
}

std::string TBootUpThread::SubBootText() const {
  std::lock_guard lock(FSubMsgLock);
  std::string text;
  for (const TDoEntry& entry : FDoList)
    if (!entry.SubMsg.empty()) text += "  " + entry.SubMsg;
  return text;
}

void TBootUpThread::SetSubBootMsg() {
  HelpPassTransientMessage(hmtNone, 0, SubBootText(), 4.0f, kFeed);
}

void TBootUpThread::AfterDeviceConnect() {
  const uint64_t log = GUILogSource();
  LogDebug(log, "Init hardware done");
  TBootStatus state = bsConnected;
  switch (FBootEndResult.load()) {
    case brOK:
      HelpSendStatusMessage("All OK", kFeed);
      break;
    case brWarning:
      HelpSendStatusMessage("There are Warnings!", kFeed);
      HelpSendHasWarnings(true, kFeed);
      break;
    default:
      SetAnalysisOnly(true);
      HelpSendStatusMessage("Init Error", kFeed);
      HelpSendHasWarnings(true, kFeed);
      state = bsError;
      break;
  }
  if (OnBootupStatusChange) OnBootupStatusChange(state);

  if (!AnalysisOnly()) {
    if (TimerHold() != nullptr) TimerHold()->SetEnabled(true);
    LogDebug(log, "Init MainGUI");
    LogDebug(log, "Init Block Diagram");
    if (state == bsConnected) {
      if (DVAI() == nullptr) InitDVAI();
      // The mandatory check asks what the tasks opened, the cameras included.
      SetOpenedHardwareQuery([] {
        const TCameraRoles cams = BootCameras();
        return TOpenedHardware{ActiveTCSPC() != nullptr,      PiezoScanner() != nullptr,
                               GalvoScanner() != nullptr,     cams.FocusCamera != nullptr,
                               cams.PinholeCamera != nullptr, cams.LaserbeamCamera != nullptr};
      });
      InstallCameraLinks();
      // The diagram's TCSPC unit is labelled with the type of the unit opened.
      GTCSPCTypeIdent = [] {
        const TTCSPCDevice* unit = ActiveTCSPC();
        return unit != nullptr ? unit->TCSPCTypeIdent() : std::string();
      };
      DVAI()->LoadConfig((BootFolder() / kConfigFileName).string());
      TSystem& system = DVAI()->System();
      const bool configOK = !system.HasError();
      if (!configOK) {
        const std::string text = system.LastErrorMsg() + "\r\nSwitching to Analysis Mode";
        LogError(log, text);
        if (OnBootMessageBox) OnBootMessageBox(text);
        SetAnalysisOnly(true);
      } else {
        HandOverSafetyBusHeartbeat(system);
        RestoreExtLaserSettings();
        if (OnShowBlockDiagram) OnShowBlockDiagram();
      }
      const uint64_t objective = ObjectiveSetting();
      // After a configuration error the tree is not trusted: nothing is moved.
      if (configOK) {
        TMicBody* body = system.GetMicBody();
        TObjective* obj = body != nullptr ? body->GetObjective() : nullptr;
        if (obj != nullptr && obj->GetPosition() != nullptr && objective != kNoSetting)
          obj->GetPosition()->SetValueAndWait(HardwareSettings()->GetInteger(objective, 0), kObjectiveWaitMs);
        RestoreISMLensSettings();
      }
    }
    LogDebug(log, "Init camera/scanner calibration");
    InitCalibration();
  }
  LogDebug(log, "Do after Bootup");
  if (OnAfterBootup) OnAfterBootup();
  if (AnalysisOnly()) return;

  if (BootSimulator()) RunSimulatorInit();
  InstallSimulatedLaserResponse();
  TSystem& system = DVAI()->System();
  if (TSettingsManager* store = HardwareSettings()) {
    for (int32_t u = 0; u < system.GetLCUCount(); ++u) {
      TLCU* lcu = system.GetLCUByIdx(u);
      for (int32_t a = 0; lcu != nullptr && a < lcu->GetLaserAssemblyCount(); ++a)
        if (TLaserAssembly* assembly = lcu->GetLaserAssemblyByIdx(a))
          if (store->GetSettingsHandle("Laser", std::to_string(assembly->Wavelength(wtReal))) == kNoSetting)
            store->RegisterInteger("Laser", std::to_string(assembly->Wavelength(wtReal)), 50);
    }
  }
  TMicBody* body = system.GetMicBody();
  if (body != nullptr && body->GetPiezoScanner() != nullptr) {
    LogInfo(log, "Create Park timer");
    CreateParkTimer();
    body->GetPiezoScanner()->OnClick = [](TDevice&) {
      if (OnShowParkWindow) OnShowParkWindow();
    };
  } else
    LogInfo(log, "No Piezo Scanner, skip Park Timer");
  GetIdentsfromDB();
  system.InitBusyDevsOfInterest();
  EnableLaseratScanner(true);
  LogDebug(log, "after device connect done");
  InitSampleStage();
  ResetSampleStageRange();
  CheckMissingInterlockNodes();
}

void StartBootUpThread() {
  if (GBootUpThread) return;
  GBootUpThread = std::make_unique<TBootUpThread>();
  GBootUpThread->Start();
}

void EndBootUpThread() {
  if (!GBootUpThread) return;
  GBootUpThread->Terminate();
  GBootUpThread->WaitFor();
  GBootUpThread.reset();
}

TBootUpThread* BootUpThread() {
  return GBootUpThread.get();
}

}  // namespace vsk
