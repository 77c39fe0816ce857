// The program Veskaron: starts its modules in order (the single-instance check first), creates
// the main window, runs the event loop and ends exactly the modules that started, in reverse
// order.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/gui/BurstAnisoAnalysisWin.h"
#include "analysis/gui/BurstFRETAnalysisWin.h"
#include "analysis/gui/CameraImageAnalysisWin.h"
#include "analysis/gui/FCSAnalysisWin.h"
#include "analysis/gui/FRAPAnalysisWin.h"
#include "ui/image/gui/FRETAnalysisWin.h"
#include "analysis/gui/OneDimBurstFRETAnalysisWin.h"
#include "analysis/gui/SelkSuiteAnalysis.h"
#include "analysis/gui/SeriesTraceAnalysisWin.h"
#include "ui/image/gui/StStAnisoAnalysisWin.h"
#include "ui/image/gui/StStFRETAnalysisWin.h"
#include "analysis/gui/TCSPCAnalysisWin.h"
#include "app/AboutInfo.h"
#include "app/AddOnTransfer.h"
#include "app/CompanionChannel.h"
#include "app/InstrumentSafeStop.h"
#include "app/LoggingRegister.h"
#include "app/StartupSequence.h"
#include "app/TerminateWatch.h"
#include "app/gui/AboutBox.h"
#include "app/gui/ControlClicks.h"
#include "app/gui/MainWindow.h"
#include "app/gui/UserSettingsDialogs.h"
#include "calibration/AutoAlignment.h"
#include "calibration/CalibrationRuns.h"
#include "calibration/ISMLensSelection.h"
#include "calibration/gui/CalibDialog.h"
#include "calibration/gui/FLIMReassignment.h"
#include "calibration/gui/ISMLensSelectionDialog.h"
#include "data/VMRCatalog.h"
#include "devices/CameraSettings.h"
#include "devices/NIDAQmxImport.h"
#include "devices/gui/CameraView.h"
#include "engine/Measurement.h"
#include "engine/SDVRLoader.h"
#include "engine/SDVRWriterAnalysis.h"
#include "fitting/gui/DebugMLFitter.h"
#include "fitting/gui/GPUEditor.h"
#include "fitting/gui/KelmoLexer.h"
#include "fitting/opencl/OpenCLDevice.h"
#include "fitting/opencl/ProgramStore.h"
#include "foundation/DVDCImport.h"
#include "foundation/HandOver.h"
#include "foundation/Logging.h"
#include "foundation/ProgressThread.h"
#include "foundation/draw/SharedImages.h"
#include "foundation/gui/WindowPlacement.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/CalibCurve.h"
#include "instrument/devices/LaserHeadList.h"
#include "instrument/gui/AutomationWindows.h"
#include "instrument/model/FilterList.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/DeviceMessages.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/startup/ParkTimer.h"
#include "instrument/startup/SecureBusMasterThread.h"
#include "instrument/system/DVAI.h"
#include "liveview/FLIMPreviewPainter.h"
#include "platform/AtomicFile.h"
#include "platform/CommandLine.h"
#include "platform/DynamicLibrary.h"
#include "platform/RuntimeFolder.h"
#include "scripting/gui/PyEditHook.h"
#include "ui/image/SentToAddOn.h"
#include "ui/image/gui/AnalysisImagingBaseForm.h"
#include "ui/image/gui/FLIMAnalysisWin.h"
#include "ui/image/gui/RGBAnalysisWin.h"
#include "ui/measurement/UserSettings.h"
#include "ui/measurement/gui/MeasCustomizedModeFrame.h"
#include "ui/measurement/gui/MeasFCSFrame.h"
#include "ui/measurement/gui/MeasImaging.h"
#include "ui/optical/gui/BlockDiagramFrame.h"
#include "ui/plot/gui/PlotDialogs.h"

namespace vsk {
namespace {

constexpr int32_t kBuildNumber = 9077;
// How long the signal's thread waits for the library to report the safe state written.
constexpr uint32_t kSafeStopTimeoutMs = 5000;
// How long the end, counted from the first terminate signal, takes further signals without
// ending at once: it saves the settings and the instrument's last state in a second or two, and
// one that hangs (a worker stuck in a call) is ended by a signal after this.
constexpr std::chrono::seconds kEndPatience{20};

// Exceptions that reach the event loop go to the program's handler instead of ending it.
class TVeskaronApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      ExceptionEvent(&e);
    } catch (...) {
      ExceptionEvent(nullptr);
    }
    return false;
  }
};

std::unique_ptr<TAddOnTransfer> GAddOns;
// The lens selection's windows while the instrument object lives.
std::unique_ptr<TISMLensSelectionWindows> GISMLensSelectionWindows;

// Set by a terminate signal's thread as it comes: from then on the program only ends.
std::atomic<bool> GSessionEnding{false};

// Message boxes nobody can answer: on a platform without a screen ("offscreen", "minimal"), where
// a box would stop the program for good, and once a terminate signal ends the program. Their text
// goes to the log and their default answer is given at once. Without a screen, a box that the
// running click steps still mean to answer is left to them, and answered once none does.
class TUnattendedMessageBoxes : public QObject {
 public:
  TUnattendedMessageBoxes(QObject* Parent, bool WithoutScreen)
      : QObject(Parent), FWithoutScreen(WithoutScreen) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && (FWithoutScreen || GSessionEnding.load()))
      if (auto* box = qobject_cast<QMessageBox*>(watched);
          box != nullptr && !box->property(kAnswered).toBool()) {
        box->setProperty(kAnswered, true);
        const char* why = GSessionEnding.load() ? "at the session's end" : "without screen";
        LogWarn(GUILogSource(), std::string("Message box ") + why + ": " + box->text().toStdString());
        QTimer::singleShot(0, box, [box] { AnswerWhenUnclaimed(box); });
      }
    return QObject::eventFilter(watched, event);
  }

 private:
  static void AnswerWhenUnclaimed(QMessageBox* Box) {
    if (!Box->isVisible()) return;  // answered by a click
    const TControlClicks* clicks = GSessionEnding.load() ? nullptr : TControlClicks::Running();
    if (clicks != nullptr && clicks->HasStepIn(Box->windowTitle())) {
      QTimer::singleShot(100, Box, [Box] { AnswerWhenUnclaimed(Box); });
      return;
    }
    if (QAbstractButton* button = Box->defaultButton())
      button->click();
    else
      Box->reject();
  }

  static constexpr const char* kAnswered = "vskAnsweredUnattended";
  bool FWithoutScreen;
};

bool StartGPU(bool noGPUCache) {
  OnCompileGPU = [noGPUCache](int32_t ThreadIdx, std::string& Msg) {
    // The device is chosen once, on the boot's GPU task, before its programs are built for it.
    if (OpenCLDevice() == nullptr) InitializeOpenCL();
    Msg = GPUCompileTask(
        noGPUCache, kBuildNumber,
        [ThreadIdx](const std::string& text) {
          if (TBootUpThread* t = BootUpThread()) t->SubBootMsg(ThreadIdx, text);
        },
        // A program that ends during its boot does not wait for the rest of the builds.
        [] {
          TBootUpThread* t = BootUpThread();
          return t != nullptr && t->Terminated();
        });
    if (Msg == kGPUCompileStopped) return brWarning;
    // The programs left to their first fetch are built now, off the boot and the GUI thread, so
    // that a first fit or phasor finds its program (or waits only for its build). The session's
    // end stops them, and letting the devices go waits for the builds in flight.
    GPUProgs().StartBackgroundBuilds();
    if (Msg == "GPU Compilation ok") return brOK;
    // Why, in the log and below "GPU Compilation error." in the hardware status window.
    std::vector<TProgEntry> programs;
    for (int32_t i = 0; i < GPUProgs().Count(); ++i) programs.push_back(GPUProgs().ProgEntry(i));
    const TCLDevice* device = OpenCLDevice();
    const std::string name = device != nullptr ? device->Info().Name : std::string();
    for (const std::string& line : GPUCompileFailures(programs, device != nullptr ? &name : nullptr)) {
      LogError(GUILogSource(), line);
      Msg += "\r\n" + line;
    }
    return brWarning;
  };
  return true;
}

// The lock that keeps a second instance out could not be taken for another reason than a
// running instance (a runtime folder that is not private, a full disk): the log has not started
// yet, so it is started for this one line, and the box says the same.
void ReportSingleInstanceFailure(const std::string& Error, const std::vector<std::string>& Args) {
  std::string folderError;
  std::string folder = PrivateRuntimeFolder(&folderError);
  if (folder.empty()) folder = folderError.empty() ? std::string("(none)") : "(" + folderError + ")";
  const std::string text = "Veskaron cannot start: the single-instance lock in the runtime folder " + folder +
                           " failed: " + (Error.empty() ? std::string("unknown error") : Error);
  std::fprintf(stderr, "Veskaron: %s\n", text.c_str());
  LoadLib(ProgramFolder());
  if (DVDCLoaded()) {
    LogStartup(GetDataFolder(), Args);
    LogError(GUILogSource(), text);
  }
  QMessageBox::critical(nullptr, "Veskaron", QString::fromStdString(text));
  if (DVDCLoaded()) {
    LogShutdown();
    CloseLib();
  }
}

// Set once the event loop has returned: the GUI thread switches nothing on any more.
std::atomic<bool> GEventLoopEnded{false};

void MakeSafeAndReport(const std::vector<TSafeWrite>& Writes) {
  const TSafeStopResult result = MakeInstrumentSafe(Writes, kSafeStopTimeoutMs);
  const std::string report = SafeStopReport(result, Writes.size());
  result.Failures.empty() ? LogWarn(GUILogSource(), report) : LogError(GUILogSource(), report);
}

// A terminate signal makes the instrument safe on the signal's own thread, at once and whatever
// the GUI thread is doing, then ends the program on the GUI thread as a session end does.
void OnTerminate(int Signal) {
  // The first signal ends the session; the end it began is not begun again.
  if (GSessionEnding.exchange(true)) {
    LogWarn(GUILogSource(), "Terminate signal " + std::to_string(Signal) + " received again: the end goes on");
    return;
  }
  // What the GUI thread is in the middle of (a preview's start) writes nothing from now on and
  // gives up; a write of it already in the library goes before the safe writes below.
  HoldDeviceWritesForSessionEnd();
  LogWarn(GUILogSource(), "Terminate signal " + std::to_string(Signal) + " received");
  // From now on a further signal ends nothing unless the end hangs.
  TTerminateWatch::EnterEnd(kEndPatience);
  const std::vector<TSafeWrite> writes = InstrumentSafeWrites().Get();
  if (!writes.empty())
    MakeSafeAndReport(writes);
  else if (!AnalysisOnly())
    LogWarn(GUILogSource(), "No laser output or shutter known yet to switch off: the instrument is still starting");
  // The analyses' workers (fits, phasors) stop, and none that a window's load starts now runs.
  EndProgressThreadsForSessionEnd();
  // What the code still running says on the way out goes to the log (TUnattendedMessageBoxes).
  QMetaObject::invokeMethod(qApp, HandedOver([] {
                              if (TMainGUI* window = MainGUI()) window->WMEndSession();
                            }),
                            Qt::QueuedConnection);
  // Until the event loop has ended, what the GUI thread is in the middle of (a preview's start)
  // may switch an output on again: it goes off again at once.
  while (!writes.empty() && !GEventLoopEnded.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<TSafeWrite> on = StillOn(writes);
    if (on.empty()) continue;
    std::string names;
    for (const TSafeWrite& w : on) names += (names.empty() ? "" : ", ") + w.Device + " -> " + w.Field;
    LogWarn(GUILogSource(), "Switched on again during the end: " + names);
    MakeSafeAndReport(on);
  }
}

int Run(int argc, char** argv) {
  // From the first line on: a signal that comes while the program starts ends it in order once
  // it runs, instead of killing it half-started.
  TTerminateWatch::CatchSignals();
  TVeskaronApplication app(argc, argv);
  // Qt takes the locale from the environment; every number text of the program uses ".".
  std::setlocale(LC_NUMERIC, "C");
  const QString platform = QGuiApplication::platformName();
  app.installEventFilter(new TUnattendedMessageBoxes(&app, platform == "offscreen" || platform == "minimal"));
  const std::vector<std::string> args = CommandLineArguments();
  const bool analysisOnly = FindCmdLineSwitch(args, "a");
  const bool simulator = FindCmdLineSwitch(args, "simulator");

  TStartupSequence modules;
  modules.AddChecked(
      "Single instance",
      [&args] {
        if (InitConnection("Veskaron", kCompanionNames)) return true;
        const std::string error = BuddyConnector() != nullptr ? BuddyConnector()->LastError() : std::string();
        // A running instance was brought to the front; anything else stops the start for a
        // reason the user (or the service) must be able to read and mend.
        if (error.rfind("Another instance", 0) != 0) ReportSingleInstanceFailure(error, args);
        return false;
      },
      [] { FreeBuddyConnector(); });
  modules.Add(
      "Splash screen", [] { Splash(); }, [] { FreeSplash(); });
  modules.Add("DAQmx binding", {}, [] { UnloadNILib(); });
  modules.Add(
      "Device-control library", [] { LoadLib(ProgramFolder()); }, [] { CloseLib(); });
  std::string logProblem;
  modules.Add(
      "Log",
      [&args, &logProblem] {
        LogStartup(GetDataFolder(), args);
        RegisterMoreLogSources();
        // A log that cannot be written is told now, not found empty after the session.
        if (!LogFileName().empty()) logProblem = LogWriteProblem(LogFileName());
        // So is a data folder the end of the session could not save into.
        if (const std::string data = DataFolderWriteProblem(GetDataFolder()); !data.empty()) {
          LogError(GUILogSource(), data);
          logProblem = logProblem.empty() ? data : data + "\n" + logProblem;
        }
        if (!logProblem.empty()) std::fprintf(stderr, "Veskaron: %s\n", logProblem.c_str());
        // What a save killed in an earlier session left behind (writes clear their folder too).
        RemoveStaleTemporariesBelow(GetDataFolder(), 3);
      },
      [] { LogShutdown(); });
  modules.Add(
      "Settings", [] { CreateSettingsManager(); }, [] { FreeSettingsManager(); });
  // The colour tables, scale strips and badges every picture and plot is drawn with; without
  // them images draw black and colour scales empty.
  modules.Add(
      "Drawing resources", [] { StartUpDrawingResources(); }, [] { ShutDownDrawingResources(); });
  modules.Add(
      "Device messages",
      [] {
        CreateMessageBox();
        CreateTimerHold();
      },
      [] {
        FreeTimerHold();
        DestroyMessageBox();
      });
  modules.Add(
      "Safety bus", [] { CreateSecureBusMasterThread(); }, [] { FreeSecureBusMasterThread(); });
  modules.Add(
      "Acquisition devices", [] { AcquisitionDevicesStartup(); }, [] { AcquisitionDevicesShutdown(); });
  // The simulated instrument brings its laser-head catalogue and calibration beside the
  // executables, as it does its configuration; a fresh data folder gets a copy of each.
  if (simulator && !analysisOnly)
    modules.Add("Simulated instrument files",
                [] { SeedSimulatorDataFiles(ProgramFolder(), GetDataFolder()); });
  modules.Add(
      "Laser-head catalogue",
      [analysisOnly] {
        // The catalogue belongs to the hardware: without instrument a missing one is no error.
        std::error_code ec;
        if (!analysisOnly || std::filesystem::exists(GetDataFolder() + kLaserHeadListFileName, ec))
          CreateLaserHeadList(GetDataFolder());
      },
      [] { FreeLaserHeadList(); });
  modules.Add(
      "Filter catalogue", [] { CreateFilterList(GetDataFolder()); }, [] { FreeFilterList(); });
  modules.Add(
      "Calibration",
      [] {
        SetCalibrationMessageHandler([](const std::string& text) {
          QMessageBox::warning(nullptr, "Veskaron", QString::fromStdString(text));
        });
        InitCalibrationFile(GetDataFolder());
      },
      [] {
        FreeCalibrationFile();
        SetCalibrationMessageHandler(nullptr);
      });
  modules.Add(
      "Instrument object",
      [] {
        InstallAutoAlignment();
        InstallCalibration();
        InstallCalibDialog();
        // The motorized lenses of the tree read their calibrations from the array's settings.
        InstallGRX23Settings();
        GISMLensSelectionWindows = std::make_unique<TISMLensSelectionWindows>();
        InitDVAI();
      },
      [] {
        FreeDVAI();
        TSystem::MakeCalibration = nullptr;
        TCalibration::MakeCalibrationDlg = nullptr;
        GISMLensSelectionWindows.reset();
        GISMLensCalibrationsFactory = nullptr;
      });
  modules.Add(
      "Cameras",
      [] {
        InstallCameraViews();
        OnInitCameras = [] { InitCameras(BootCameras()); };
        OnSaveCameras = [] { SaveCameras(BootCameras()); };
      },
      [] {
        OnInitCameras = nullptr;
        OnSaveCameras = nullptr;
      });
  modules.Add(
      "Measurement engine",
      [] {
        InstallSDVRLoader();
        // The preview stored in every per-pixel file in the lifetime colours of the live image.
        InstallFLIMPreviewPainter();
        OnParkTimerCreated = [] {
          OnMeasurementStarted = [](TMeasurement&) { ParkTimerMeasurementStarted(); };
          OnMeasurementStopped = [](TMeasurement&) { ParkTimerMeasurementStopped(); };
        };
      },
      [] {
        SetFLIMBitmapPainter(nullptr);
        OnParkTimerCreated = nullptr;
        OnMeasurementStarted = nullptr;
        OnMeasurementStopped = nullptr;
      });
  modules.AddChecked(
      "GPU", [&args] { return StartGPU(FindCmdLineSwitch(args, "NoGPUCache")); },
      [] {
        OnCompileGPU = nullptr;
        // Nobody will use what the builds in flight would bring: the end does not wait for them.
        GPUProgs().AbandonBackgroundBuilds();
        CloseOpenCL();
      });
  modules.Add(
      "User settings",
      [] { UserSettings().LoadUserSettings(GUISettings(), GetDataFolder() + "UserSettings"); },
      [] { UserSettings().Clear(); });
  modules.Add("Measurement GUI", [] {
    RegisterImagingFrames();
    RegisterPointFrames();
    RegisterCustomizedModeFrame();
    // The program's own simulated units are told the frame in use and its dyes.
    InstallSimulatedMeasurementGUI();
  });
  modules.Add(
      "Add-on hand-off",
      [] {
        GAddOns = std::make_unique<TAddOnTransfer>();
        // The add-ons' messages are handled on the GUI thread.
        GAddOns->EventWindow().SetOnQueued([] {
          QMetaObject::invokeMethod(qApp, HandedOver([] {
                                      if (GAddOns) GAddOns->EventWindow().Dispatch();
                                    }),
                                    Qt::QueuedConnection);
        });
        AddOnHandOff().Start = [](const std::string& program, const std::string& file) {
          return GAddOns && GAddOns->StartAddOn(program, file);
        };
        AddOnHandOff().SendToCompanion = SendTextToCompanion;
        AddOnHandOff().ShowError = [](const std::string& text) {
          QMessageBox::critical(nullptr, "Veskaron", QString::fromStdString(text));
        };
      },
      [] {
        AddOnHandOff() = {};
        GAddOns->EventWindow().SetOnQueued(nullptr);
        GAddOns->TellRunningAddonsToKill();
        GAddOns.reset();
      });
  modules.Add(
      "Plot dialogs",
      [] {
        // The analysis windows' fits and phasors end on the GUI thread, and the progress timer ends
        // the worker threads there and frees them.
        InstallWorkerHandOver();
        InstallPlotDialogs();
        RegisterKelmoHighlighter();
        RegisterFCSAnalysisWindow();
        RegisterFLIMAnalysisWindow();
        InstallFLIMReassignment();
        RegisterFRETAnalysisWindow();
        RegisterRGBAnalysisWindow();
        RegisterStStFRETAnalysisWindow();
        RegisterStStAnisoAnalysisWindow();
        RegisterBurstFRETAnalysisWindow();
        RegisterTCSPCAnalysisWindow();
        RegisterFRAPAnalysisWindow();
        RegisterCameraImageAnalysisWindow();
        RegisterSeriesTraceAnalysisWindow();
        RegisterBurstAnisoAnalysisWindow();
        RegisterOneDimBurstFRETAnalysisWindow();
        RegisterSelkSuiteAnalyses();
      },
      [] {
        // A fit or phasor that a window left behind (it went while it loaded) ends before the
        // graphics card's programs, the devices and the log go.
        EndProgressThreads(std::chrono::seconds(30));
        RemoveWorkerHandOver();
      });
  modules.Add("Main GUI", [analysisOnly, simulator] {
    SetAnalysisOnly(analysisOnly);
    SetBootSimulator(simulator);
    SetCatalogWriting(true);
    // Nothing dispatches device messages without instrument.
    if (analysisOnly) DiscardDeviceMessages();
  });
  modules.OnStep = [](const std::string& name, bool starting) {
    LogDebug(GUILogSource(), (starting ? "Start " : "End ") + name);
  };

  int result = 0;
  if (modules.StartAll()) {
    TMainGUIOptions options;
    options.AnalysisOnly = analysisOnly;
    if (analysisOnly) options.OpenFolder = CmdLineOpenFolder(args);
    options.ProdMode = IsProdMode();
    options.StartWarning = logProblem;
    if (TSettingsManager* gui = GUISettings())
      options.SupportMail = gui->GetString(gui->RegisterString("About", "SupportMail", kDefaultSupportMail),
                                           kDefaultSupportMail);
    auto window = std::make_unique<TMainGUI>(std::move(options));
    // What a run or an export killed in an earlier session left in the workspaces, the folders of
    // runs beside today's (the data folder's went with the log's start).
    if (const std::vector<std::filesystem::path> saved = window->SavedDataFolders();  // data, workspace
        saved.size() > 1 && !saved[1].empty())
      RemoveStaleTemporariesBelow((saved[1] / "").parent_path().parent_path(), 2);
    // An add-on's saved analysis is held to the rule of the companions' hand-off.
    if (GAddOns) {
      GAddOns->SavedDataFolders = [w = window.get()] { return w->SavedDataFolders(); };
      GAddOns->OnAddOnSavedFile = [w = window.get()](TVMRCatalog* catalog, const TGUID& guid) {
        w->AddOnSaveAnalysis(catalog, guid);
      };
    }
    InstallInstrumentGui(window.get());
    // The instrument object makes the simplified block diagram of its page through this factory.
    InstallMainBDFrame();
    // The customized mode's settings window opens the script editor through this.
    InstallPyEdit();
    // The password prompt of protected user settings becomes the store's hook.
    CheckPassWin();

    // Every window opens inside its screen and above the main window.
    InstallWindowPlacement(
        &app, [] { return static_cast<QWidget*>(MainGUI()); },
        [](const std::string& report, bool fits) {
          fits ? LogDebug(GUILogSource(), report) : LogWarn(GUILogSource(), report);
        });
    // A signal that came during the start waits for the watch and ends the program as soon as
    // the event loop runs.
    TTerminateWatch terminateWatch;
    terminateWatch.Start(OnTerminate);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [&window](QSessionManager& manager) {
      if (!window->WMQueryEndSession()) manager.cancel();
    });
    window->show();
    FreeSplash();
    TControlClicks::FromEnvironment(window.get(),
                                    [](const std::string& line) { LogInfo(GUILogSource(), line); });
    result = QApplication::exec();
    GEventLoopEnded = true;
    terminateWatch.Stop();
    // The saves are still to come: further signals do not cut them short.
    TTerminateWatch::EnterEnd(kEndPatience);
    // The code the session's end interrupted has unwound with the loops: the instrument goes to
    // its idle state with writes and waits that work again (FormDestroy).
    if (DeviceWritesHeld()) {
      ReleaseDeviceWritesHold();
      LogInfo(GUILogSource(), "Device writes resume for the instrument's idle state");
    }
    UserSettings().AskForPass = nullptr;
    // The program's forms have no parent that would free them.
    delete &CheckPassWin();
    FreeGPUEditor();
    FreeDebugMLFitter();
    delete &USIconEditWin();
    delete &SettingsListWin();
    if (GAddOns) {
      GAddOns->SavedDataFolders = nullptr;
      GAddOns->OnAddOnSavedFile = nullptr;
    }
    window.reset();
    RemoveInstrumentGui();
  } else {
    LogInfo(GUILogSource(), "Start-up ended at " + modules.Failed());
    result = 1;
  }
  // A signal while the modules end (the start failed, or after the window) waits for them too,
  // and so does one up to the process's exit: given their default action back here, a signal
  // after the log's last line killed the program that had ended well.
  TTerminateWatch::EnterEnd(kEndPatience);
  modules.StopAll();
  // Builds left running at the end would hold the process's exit (the worker pool's threads run
  // them, and its end waits for them): everything of the program has ended, so it ends now.
  if (GPUProgs().BuildsLeftRunning()) {
    std::fflush(nullptr);
    std::_Exit(result);
  }
  return result;
}

}  // namespace
}  // namespace vsk

int main(int argc, char** argv) {
  return vsk::Run(argc, argv);
}
