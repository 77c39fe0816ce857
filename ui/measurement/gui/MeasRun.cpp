// The run of the measurement frames: the image and point starts and the previews, the 500 ms
// timer that watches a run, the stop that stores it into its folder and the overview, and the
// series that run one step after the other in one folder.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "data/VMRAnalysisResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRRawDataFile.h"
#include "devices/ScannerInterface.h"
#include "devices/TCSPCInterface.h"
#include "engine/CountRateAnalysis.h"
#include "engine/CurrentMeasurement.h"
#include "engine/MeasRunWorker.h"
#include "engine/PIEMaker.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "engine/TileScanSeries.h"
#include "foundation/CommonFunctions.h"
#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "foundation/draw/ImageFile.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/ProgressPanel.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/DeviceMessages.h"
#include "instrument/startup/HardwareDevices.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveHistograms.h"
#include "liveview/LiveViewBase.h"
#include "liveview/SeriesLiveBase.h"
#include "overview/gui/CommentRatingDlg.h"
#include "ui/measurement/MeasGUIRules.h"
#include "ui/measurement/gui/ConfigFLIMWin.h"
#include "ui/measurement/gui/ConfigGUIBase.h"
#include "ui/measurement/gui/CustomSizeWin.h"
#include "ui/measurement/gui/LiveUnitReadings.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/measurement/gui/RunDeviceWork.h"

namespace vsk {

namespace {

using TClock = std::chrono::steady_clock;

int64_t ElapsedMs(TClock::time_point Since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - Since).count();
}

const char* TrueFalse(bool Value) {
  return Value ? "True" : "False";
}

void ShowError(const std::string& Text, QWidget* Parent) {
  PromptMessage(mtError, QString::fromStdString(Text), Parent);
}

// An error shown and logged at error level.
void FailWith(const std::string& Text, QWidget* Parent) {
  LogError(GUILogSource(), Text);
  ShowError(Text, Parent);
}

// A run's catalog that could not be written (a full disk) lists none of what the run recorded:
// its new photon files leave their final names, so that no file of the folder is unknown to its
// catalog, and the user is told where they are and why.
void KeepUnlistedPhotonFiles(const std::vector<std::string>& Files, const std::string& Folder,
                             const std::string& Why, const std::string& RunError, QWidget* Parent) {
  std::string kept;
  for (const std::string& file : Files) {
    std::error_code ec;
    if (file.empty() || !std::filesystem::exists(file, ec)) continue;
    const std::string apart = file + ".unlisted";
    std::filesystem::rename(file, apart, ec);
    kept += "\n" + (ec ? file + " (it could not be renamed: " + ec.message() + ")" : apart);
  }
  std::string text = "The run could not be listed in the catalog of " + Folder + ": " + Why;
  if (!RunError.empty()) text += "\nThe run stopped: " + RunError;
  if (!kept.empty()) text += "\nIts photon files are kept apart, unknown to the catalog until renamed back:" + kept;
  FailWith(text, Parent);
}

// What the last choice asked of the instrument (the lasers of a chosen dye switched on, its
// filters moved) reaches the frame's lists only through the devices' answers: the library's
// messages, taken every 10 ms into the queue that the 100 ms message timer hands over, where a
// finished step of the set-up may start the next. A start right after such a choice takes them
// in first, until none waits any more: built before them, a run would measure the channels of the
// state before the choice (no laser on: no image, and traces and decays without a curve).
void TakeInDeviceAnswers() {
  const auto dispatch = [] {
    try {
      CheckForDVDCMessages();
    } catch (const std::exception& e) {
      LogError(GUILogSource(), std::string("TakeInDeviceAnswers: ") + e.what());
    } catch (...) {
      LogError(GUILogSource(), "TakeInDeviceAnswers: a message handler raised an unknown exception");
    }
  };
  dispatch();
  if (!MessagePollingRuns()) return;
  // A bus that never falls silent delays the start by this much at most.
  const TClock::time_point deadline = TClock::now() + std::chrono::seconds(2);
  int quietRounds = 0;
  while (quietRounds < 2 && TClock::now() < deadline) {
    int32_t waiting = 0;
    DVDC_PeekMessages(waiting);
    // A message the polling thread has just taken from the library is not queued yet: the
    // answers are all in once both stayed empty for longer than one of its rounds.
    quietRounds = waiting > 0 || MsgBoxPeekMessage() > 0 ? 0 : quietRounds + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(quietRounds > 0 ? 15 : 2));
    dispatch();
  }
}

bool InstrumentBeingPrepared() {
  if (DyePreparationRunning()) return true;
  const TPrepareSystemView* view = PrepareSystemWin().View();
  return view != nullptr && view->IsShowing();
}

// The start waiting for the end of the instrument's preparation, while there is one.
QPointer<QTimer> GWaitingStart;

// Whether a start may go on now. The instrument's preparation for the chosen dyes waits for its
// transactions in a modal window, whose event loop a start from behind it (the control pad, a
// script, a timer) can come from: run there, the start would measure before the dyes' lasers are
// switched on, and the rest of the preparation would change the instrument under the running
// scan. Such a start follows once the preparation and every window in front are over (`Start`
// asks again then); a second one asked meanwhile is dropped, and so is the start itself when its
// frame's page is no longer shown by then (a question of the preparation took the user to the
// configuration): the run would go on behind that page, which a running measurement does not
// let the user leave, without its live views and its Stop. Otherwise the devices' answers that
// have come are taken in first.
bool ReadyToStart(QObject* Frame, std::function<void()> Start) {
  if (!InstrumentBeingPrepared()) {
    TakeInDeviceAnswers();
    return true;
  }
  if (GWaitingStart) return false;
  LogInfo(GUILogSource(), "The system is being prepared: the measurement starts once it is ready");
  auto* timer = new QTimer(Frame);
  timer->setInterval(50);
  GWaitingStart = timer;
  const QPointer<QWidget> page = qobject_cast<QWidget*>(Frame);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, page, Start = std::move(Start)] {
    if (InstrumentBeingPrepared() || QApplication::activeModalWidget() != nullptr) return;
    timer->stop();
    timer->deleteLater();
    if (page != nullptr && !page->isVisible()) {
      LogInfo(GUILogSource(), "The system is prepared, but the measurement does not start: its page is not shown");
      return;
    }
    Start();
  });
  timer->start();
  return false;
}

bool IsTilingSeries(const TSeriesMeasurement* Series) {
  return dynamic_cast<const TTileScanSeries*>(Series) != nullptr ||
         dynamic_cast<const TSmallTileScanSeries*>(Series) != nullptr;
}

TSDVRWriterAnalysis* PerPixelWriter() {
  return CurrentMeasurement ? dynamic_cast<TSDVRWriterAnalysis*>(CurrentMeasurement->SDVRWriter()) : nullptr;
}

// What the live views ask of the run's unit when the start restarts them and when the stop draws
// the stored run's icons, read by the start's and the stop's device jobs (which the GUI thread
// waits for: none is left when the process's exit frees it).
TLiveUnitReadings& LiveUnitReadings() {
  static TLiveUnitReadings readings;
  return readings;
}

// Device jobs of the frames on the current measurement that the GUI thread waits for: while
// one runs, nothing else may free that measurement.
int GRunJobsWaited = 0;

// Runs Job on the run worker with Measurement kept alive by the GUI thread meanwhile.
void WaitForRunJob(const std::string& Name, std::function<void()> Job) {
  ++GRunJobsWaited;
  struct TDone {
    ~TDone() { --GRunJobsWaited; }
  } done;
  WaitForDeviceWork(Name, std::move(Job));
}

// Frees a measurement: its devices and threads end on the run worker, after the device work
// asked before, and its memory goes here, where the live views that read it live.
void FreeMeasurement(std::unique_ptr<TMeasurement> Measurement) {
  if (!Measurement) return;
  TMeasurement* m = Measurement.get();
  WaitForRunJob("release", [m] {
    MeasRunWorker().Unwatch(m);
    m->ReleaseDevices();
  });
  Measurement.reset();
}

// While a start is under way its button is the run's Stop, also while the controls are blocked:
// the start's device jobs may wait behind others on the run worker, and a click there asks the
// start to stop (disabled once a stop was asked).
void OfferStopDuringStart(TMeasGUIHeaderPnl* Header, bool StopAsked) {
  if (Header == nullptr) return;
  Header->SetStartCaption("Stop");
  Header->SetStartEnabled(!StopAsked);
}

// "starting 2/4" and the like, on the header of the running kind.
QString SeriesText(const char* What, int32_t Step) {
  const int32_t count = CurrentSeries ? CurrentSeries->NumberOfMeasurements() : 0;
  return QString::fromStdString(std::string(What) + std::to_string(Step) + "/" + std::to_string(count));
}

}  // namespace

// ---- shared pieces -----------------------------------------------------------------------

void TMeasBaseFrame::SetSeriesStatusOfRun(const QString& Text) {
  if (CurrentMeasMode == mmPoint)
    SetPointSeriesStatus(Text);
  else if (CurrentMeasMode == mmImage)
    SetImgSeriesStatus(Text);
}

void TMeasBaseFrame::SetStartCaptions(const QString& Caption) {
  if (ImgGUIHdr != nullptr) ImgGUIHdr->SetStartCaption(Caption);
  if (PointGUIHdr != nullptr) PointGUIHdr->SetStartCaption(Caption);
}

void TMeasBaseFrame::SetStartButtonsEnabled(bool Enabled) {
  if (ImgGUIHdr != nullptr) ImgGUIHdr->SetStartEnabled(Enabled);
  if (PointGUIHdr != nullptr) PointGUIHdr->SetStartEnabled(Enabled);
}

bool TMeasBaseFrame::MeasTimerRunning() const {
  return MeasTimer != nullptr && MeasTimer->isActive();
}

void TMeasBaseFrame::SetLiveDisplay(bool Active) {
  if (IOverviewPanel* overview = OverView()) overview->SetLiveActive(Active);
}

void TMeasBaseFrame::SetDisplayMode(TOverviewMode Mode) {
  if (IOverviewPanel* overview = OverView()) overview->SetOverviewMode(Mode);
}

TCoordsResult TMeasBaseFrame::TransferSelection(TSelectionStyle Style, TCoordsOptions Options,
                                                TTilingPlan& Plan) {
  IOverviewPanel* overview = OverView();
  if (overview == nullptr) return Style == ssPoint ? stStart : stError;
  return overview->CoordsToScanner(Style, Options, Plan);
}

void TMeasBaseFrame::TakeZFromScanner() {
  TScanner* scanner = CurrentScanner();
  if (scanner == nullptr || !scanner->ScannerOptions().Contains(asUseZAxis)) return;
  if (scanner->ScanParameter().SlowAxis == aiZ) return;
  float z = 0;
  if (!scanner->GetPos(aiZ, z)) return;
  scanner->ScanParameter().StartPoint.z = z;
  LogDebug(GUILogSource(),
           "Scanner has z axis, take z as from current position: " + FormatFixedFloatWithUnit(z, 3, "m"));
}

bool TMeasBaseFrame::CreateRunCatalog(const std::string& Folder) {
  std::error_code ec;
  const bool existed = std::filesystem::exists(Folder, ec);
  CurrentCatalog = NewVMRCatalog(Folder);
  if (CurrentCatalog == nullptr) {
    FailWith("Unable to create the measurement folder " + Folder, this);
    return false;
  }
  FCreatedFolder = existed ? std::string() : Folder;
  return true;
}

void TMeasBaseFrame::RemoveUnusedFolder() {
  if (FCreatedFolder.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(FCreatedFolder, ec);
  if (ec) LogWarn(GUILogSource(), "Unable to remove the folder " + FCreatedFolder + ": " + ec.message());
  FCreatedFolder.clear();
}

void TMeasBaseFrame::StartCleanUp() {
  if (MeasTimerRunning()) return;
  ClearMeasurement(true);
  RemoveUnusedFolder();
  FIsMeasurementRunning = false;
  if (ImgGUIHdr != nullptr) ImgGUIHdr->SetStartCaption("Start");
  SetStartButtonsEnabled(true);
  CurrentMeasMode = mmPoint;
  BlockGUIForMeas(false);
  SetStartedExternally(false);
}

void TMeasBaseFrame::GoLive() {
  SetDisplayMode(omLiveView);
  {
    // The views restart on what the start's job read of the unit.
    const TLiveUnitFromReadings readUnit(LiveUnitReadings());
    SetLiveDisplay(true);
  }
  FCreatedFolder.clear();
  MeasTimer->start();
}

bool TMeasBaseFrame::ZScanAllowed() {
  TScanner* scanner = CurrentScanner();
  if (scanner == nullptr || scanner->ScanParameter().SlowAxis != aiZ || EditZPos == nullptr ||
      EditZPos->isEnabled())
    return true;
  FailWith("Auto focus is enabled, no z scan possible", this);
  return false;
}

bool TMeasBaseFrame::ScanParameterValid(bool Log) {
  TScanner* scanner = CurrentScanner();
  if (scanner != nullptr && scanner->CheckScanParameter()) return true;
  const std::string text = "Scanner check parameter failed: " +
                           (scanner != nullptr ? scanner->LastError() : std::string("no scanner"));
  if (Log)
    FailWith(text, this);
  else
    ShowError(text, this);
  return false;
}

bool TMeasBaseFrame::PreviewSelectionTaken(TSelectionStyle Style, const char* Refusal) {
  TTilingPlan plan;
  if (TransferSelection(Style, TCoordsOptions{cmMoveSampleStage}, plan) != stStart) {
    ShowError(Refusal, this);
    return false;
  }
  return CheckInterlockStatus();
}

bool TMeasBaseFrame::MakeImageAnalyses() {
  // A type whose analyses cannot be made would run without its live views and store nothing
  // of them: the start is refused instead.
  try {
    SetImageAnalyses();
    return true;
  } catch (const std::exception& e) {
    FailWith(std::string("SetImageAnalyses: ") + e.what(), this);
    return false;
  }
}

void TMeasBaseFrame::StartPreviewRun(TMeasGUIHeaderPnl* Header) {
  if (!StartRun("Start oszi measurement failed: ")) return;
  LogDebug(GUILogSource(), "Oszi Measurement Started");
  // A click on the preview's button while it started asked it to stop: the timer's first tick
  // stops it, and until then the button starts nothing (a start there would free the preview's
  // run, whose tick then finds nothing to stop and leaves the frame blocked).
  FIsMeasurementRunning = !FStopAskedDuringStart;
  if (Header != nullptr) {
    Header->SetStartCaption("Stop");
    Header->SetStartEnabled(!FStopAskedDuringStart);
  }
  GoLive();
}

TMeasBaseFrame::TStartingButton::TStartingButton(TMeasBaseFrame& AFrame)
    : Frame(AFrame),
      Header(AFrame.IsImageMeasurement ? static_cast<TMeasGUIHeaderPnl*>(AFrame.ImgGUIHdr)
                                       : AFrame.PointGUIHdr) {
  if (Header == nullptr) return;
  Caption = Header->StartCaption();
  WasEnabled = Header->StartEnabled();
  // The run's button is its Stop while the devices start, unless a stop was asked already.
  Header->SetStartCaption("Stop");
  Header->SetStartEnabled(!Frame.StopAskedDuringStart());
}

TMeasBaseFrame::TStartingButton::~TStartingButton() {
  if (Header == nullptr) return;
  Header->SetStartCaption(Caption);
  // A stop asked meanwhile left the button disabled until the run has ended.
  if (!Frame.StopAskedDuringStart()) Header->SetStartEnabled(WasEnabled);
}

bool TMeasBaseFrame::StopAskedDuringStart() const {
  return FStopAskedDuringStart;
}

void TMeasBaseFrame::AskStopDuringStart() {
  LogDebug(GUILogSource(), "Stop asked while the " + RunKind() + " starts");
  FStopAskedDuringStart = true;
  FIsMeasurementRunning = false;
  SetStartButtonsEnabled(false);
  if (CurrentSeries) CurrentSeries->InterruptSeries();
}

TMeasBaseFrame::TStartUnderWay::TStartUnderWay(TMeasBaseFrame& AFrame) : Frame(AFrame) {
  Frame.FRunStarting = true;
  Frame.FStopAskedDuringStart = false;
}

TMeasBaseFrame::TStartUnderWay::~TStartUnderWay() {
  Frame.FRunStarting = false;
  Frame.FStopAskedDuringStart = false;
  // The laser rate that changed while the start went on: a start that left no run live applies it
  // now, a live run at its end.
  if (Frame.FLaserRatePending && !Frame.RunHoldsTheUnitSettings()) Frame.ApplyLaserRate();
}

bool TMeasBaseFrame::StartCancelledBySessionEnd() const {
  if (!DeviceWritesHeld()) return false;
  LogWarn(GUILogSource(), RunKind() + " start cancelled: the session ends");
  return true;
}

std::string TMeasBaseFrame::RunKind() const {
  return IsOsciMeasurement ? "Preview" : "Measurement";
}

bool TMeasBaseFrame::PrepareRun(const char* LogPrefix) {
  if (StartCancelledBySessionEnd()) return false;
  TMeasurement* m = CurrentMeasurement.get();
  bool prepared = false;
  {
    const TStartingButton starting(*this);
    WaitForRunJob("prepare", [m, &prepared] { prepared = m->PrepareDevices(); });
  }
  if (prepared) {
    if (OnMeasurementPrepared) OnMeasurementPrepared(*m);
    return true;
  }
  const std::string reason = m->LastError();
  LogError(GUILogSource(), std::string(LogPrefix) + reason);
  ShowError("Prepare measurement failed: " + reason, this);
  return false;
}

bool TMeasBaseFrame::StartRun(const char* LogPrefix) {
  // The last check, and its line, before the hold can be taken: a start the session's end comes
  // into either gives up here or was past this line before the end.
  if (!RunUnlessDeviceWritesHeld(
          [this] { LogDebug(GUILogSource(), RunKind() + " start: the devices start"); })) {
    LogWarn(GUILogSource(), RunKind() + " start cancelled: the session ends");
    return false;
  }
  SetLiveCountRate(CountRateMeter);
  SetLiveMeasurement(CurrentMeasurement.get());
  SetLiveScanner(CurrentScanner());
  SetLiveTCSPC(ActiveTCSPC());
  TMeasurement* m = CurrentMeasurement.get();
  TTCSPCDevice* shown = LiveTCSPC();
  bool started = false;
  {
    const TStartingButton starting(*this);
    WaitForRunJob("start", [m, shown, &started] {
      started = m->StartDevices();
      if (!started) return;
      // From here the GUI's timers read the run's state from the worker's watch.
      MeasRunWorker().Watch(m);
      if (shown != nullptr) LiveUnitReadings().TakeForRestart(*shown);
    });
  }
  if (started) {
    if (OnMeasurementStarted) OnMeasurementStarted(*m);
    return true;
  }
  const std::string reason = m->LastError();
  LogError(GUILogSource(), std::string(LogPrefix) + reason);
  ShowError("Start measurement failed: " + reason, this);
  return false;
}

void TMeasBaseFrame::ApplyPhotonLimit() {
  TSDVRWriterAnalysis* writer = PerPixelWriter();
  if (writer == nullptr || UsePhotonLimit == nullptr || !UsePhotonLimit->isChecked()) return;
  const int64_t n = static_cast<int64_t>(std::llround(PhotonsLimitEdit->Value()));
  writer->SetCountsPerPixelLimit(n);
  LogDebug(GUILogSource(),
           "Measurement should stop after " + std::to_string(n) + " photons in brightest pixel.");
}

void TMeasBaseFrame::ApplyFrameAccumulation(int32_t Accumulation) {
  TSDVRWriterAnalysis* writer = PerPixelWriter();
  if (writer == nullptr) return;
  LogDebug(GUILogSource(), "Add Global BinWidth");
  writer->SetBinWidths(GlobalBinWidth);
  writer->SetNumAccumulateFrames(Accumulation);
  writer->SetHeaderValue("SDVRAccumulateFrames", -1, htBool8, TVarValue(Accumulation == -1));
  LogInfo(GUILogSource(), "Frame acc. set to " + std::to_string(Accumulation));
}

bool TMeasBaseFrame::SumFramesChosen() const {
  const auto* flim = dynamic_cast<const TConfigFLIMWin*>(ConfigGUIWin);
  return flim != nullptr && flim->GetSumFrames();
}

std::string TMeasBaseFrame::MeasName(const std::string& DefaultName) const {
  return ConfigGUIWin != nullptr ? ConfigGUIWin->GetMeasName(DefaultName) : DefaultName;
}

std::string TMeasBaseFrame::OverviewBaseFolder() const {
  IOverviewPanel* overview = OverView();
  return overview != nullptr ? overview->BaseFolder() : std::string();
}

// ---- the measurement object ------------------------------------------------------------------

void TMeasBaseFrame::InitMeasurement() {
  WaitForDeviceWork("laser at scanner", [] { EnableLaseratScanner(false); });
  LCUShutterOperation(true);
  SetLiveMeasurement(nullptr);
  SetLiveCountRate(nullptr);
  CountRateMeter = nullptr;
  CurrentMeasurement.reset();
  CurrentMeasurement = std::make_unique<TMeasurement>();
  CurrentMeasurement->SetTCSPC(ActiveTCSPC());
  CurrentMeasurement->SetScanner(CurrentScanner());
  if (TTCSPCDevice* device = ActiveTCSPC())
    device->SetValue(dpAcqTime, device->GetValueRange(dpAcqTime).MaxValue);
  if (FPIEMaker && FPIEMaker->NumPIEWindows() > 1) CurrentMeasurement->SetPIEMaker(FPIEMaker.get());
  auto rates = std::make_unique<TCountRateAnalysis>();
  rates->SetIntegrationTime(0.1);
  LogDebug(GUILogSource(),
           "Set Crm Resolution to " + std::to_string(static_cast<int>(rates->IntegrationTime() * 1000)));
  CountRateMeter = CurrentMeasurement->AddAnalysis(std::move(rates));
}

void TMeasBaseFrame::ClearMeasurement(bool ClearSeriesAsWell) {
  if (CurrentMeasurement) {
    LogDebug(GUILogSource(), "Destroy measurement object");
    SetLiveMeasurement(nullptr);
    SetLiveCountRate(nullptr);
    std::unique_ptr<TMeasurement> measurement = std::move(CurrentMeasurement);
    CountRateMeter = nullptr;
    FreeMeasurement(std::move(measurement));
  }
  if (!ClearSeriesAsWell) return;
  if (CurrentSeries) {
    LogDebug(GUILogSource(), "Free measurement Series");
    CurrentSeries.reset();
  }
  if (CurrentCatalog != nullptr) {
    LogDebug(GUILogSource(), "Forget Measurement catalog (" + CurrentCatalog->BaseFolder() + ")");
    ForgetVMRCatalog(CurrentCatalog);
  }
}

std::string TMeasBaseFrame::GetImageMeasurementName() {
  return NewMeasurementFolder(OverviewBaseFolder(), MeasName("FLIM"), std::chrono::system_clock::now());
}

std::string TMeasBaseFrame::GetPointMeasurementName() {
  return NewMeasurementFolder(OverviewBaseFolder(), MeasName("Point"), std::chrono::system_clock::now());
}

// ---- stop conditions -------------------------------------------------------------------------

void TMeasBaseFrame::GetSettingsForImageMeasurement() {
  TScanner* scanner = CurrentScanner();
  if (scanner != nullptr) {
    if (UseFrameLimit->isVisibleTo(this) && UseFrameLimit->isChecked() && !IsOsciMeasurement) {
      const int32_t n = static_cast<int32_t>(std::lround(FrameLimitEdit->Value()));
      scanner->ScanParameter().NumberOfFrames = n;
      LogInfo(GUILogSource(), "Measurement should stop after " + std::to_string(n) + " Frames.");
    } else {
      scanner->ScanParameter().NumberOfFrames = -1;
    }
  }
  ApplyTimeLimit(UseTimeLimit->isVisibleTo(this) && UseTimeLimit->isChecked() && !IsOsciMeasurement,
                 TimeLimitEdit->Value());
}

void TMeasBaseFrame::GetSettingsForPointMeasurement() {
  if (CountRateMeter != nullptr) {
    if (UsePhotonLimitP->isVisibleTo(this) && UsePhotonLimitP->isChecked()) {
      const double mcts = PhotonsLimitEditP->Value();
      CountRateMeter->SetNumPhotonsStop(static_cast<uint64_t>(std::llround(mcts * 1000000)));
      LogInfo(GUILogSource(), "Measurement should stop after " + FormatFixedFloat(mcts, 3) + " MCts.");
    } else {
      CountRateMeter->SetNumPhotonsStop(0);
    }
  }
  ApplyTimeLimit(UseTimeLimitP->isVisibleTo(this) && UseTimeLimitP->isChecked(), TimeLimitEditP->Value());
}

void TMeasBaseFrame::ApplyTimeLimit(bool Use, double Seconds) {
  TTCSPCDevice* device = ActiveTCSPC();
  if (device == nullptr) return;
  const TValueRange range = device->GetValueRange(dpAcqTime);
  if (!Use) {
    device->SetValue(dpAcqTime, range.MaxValue);
    return;
  }
  int64_t ms = std::llround(Seconds * 1000);
  ms = std::clamp(ms, range.MinValue, std::max(range.MinValue, range.MaxValue));
  device->SetValue(dpAcqTime, ms);
  LogInfo(GUILogSource(), "Measurement should stop after " + FormatFixedFloat(Seconds, 1) + " s.");
}

std::vector<bool> TMeasBaseFrame::StopConditionsTiling() const {
  return {UseFrameLimit->isChecked(), UsePhotonLimit->isChecked(), UseTimeLimit->isChecked()};
}

bool TMeasBaseFrame::ContinueWithoutStopCondition(const std::vector<bool>& Flags) {
  for (bool flag : Flags)
    if (flag) return true;
  // A stop clicked while the start waited for its devices is the answer already: the series does
  // not start, and the user is not asked about a series chosen after that click.
  if (FRunStarting && FStopAskedDuringStart) {
    LogInfo(GUILogSource(), RunKind() + " start ended: a stop was asked before its series began");
    return false;
  }
  TPromptRequest request;
  request.Type = mtWarning;
  request.Text =
      "Attempt to start a series measurement, without a stop condition.\nEvery measurement will run for "
      "100h\nConsider to set a maximum measurement time as fallback.\nContinue?";
  request.Buttons = mbYes | mbNo;
  request.DefaultButton = mbNo;
  request.Parent = this;
  return Prompt(request) == ModalResultOf(mbYes);
}

// ---- image start -----------------------------------------------------------------------------

void TMeasBaseFrame::RequestStop(TMeasGUIHeaderPnl* Header) {
  if (Header == nullptr) {
    SetStartButtonsEnabled(false);
  } else {
    Header->SetStartEnabled(false);
  }
  FIsMeasurementRunning = false;
  if (FRunStarting) FStopAskedDuringStart = true;
  if (CurrentSeries) CurrentSeries->InterruptSeries();
}

void TMeasBaseFrame::ImageStartButtonClick(QObject* Sender) {
  (void)Sender;
  if (FRunStarting) {
    AskStopDuringStart();
    return;
  }
  if (FIsMeasurementRunning) {
    RequestStop(nullptr);
    return;
  }
  if (!ReadyToStart(this, [this] { ImageStartButtonClick(nullptr); })) return;
  const TStartUnderWay underWay(*this);
  JoystickAvail(false);
  IsOsciMeasurement = false;
  if (SetupArranger == nullptr || SetupArranger->NumAnalysisChannels() == 0) {
    FailWith("No Analysis Channels defined. Nothing to measure", this);
    return;
  }
  if (!CheckInterlockStatus() || !CheckDeviceBusy() || !IsImageMeasurementAllowed()) return;
  SetDisplayMode(omDisplay);
  GetScannerOptions(ssImage);
  TCoordsOptions options{cmAllowTiling, cmMoveSampleStage};
  if (SizeCustomButton != nullptr && SizeCustomButton->isChecked() && CustomSizeWin().GetUseTiling())
    options.Include(cmForceScannerTiling);
  TTilingPlan plan;
  const TCoordsResult result = TransferSelection(ssImage, options, plan);
  SetDisplayMode(omDisplay);
  if (result == stCancel) return;
  if (result == stError) {
    FailWith("Transfer Parameter failed", this);
    return;
  }
  if (!ZScanAllowed()) return;
  BlockNotUsedTCSPCChannels();
  ConfigPIEMaker();
  if (!RenewStaleBinWidth(true)) return;

  IsImageMeasurement = true;
  if (ImgGUIHdr != nullptr) ImgGUIHdr->SetStartCaption("Stop");
  FIsMeasurementRunning = !FStopAskedDuringStart;
  CurrentMeasMode = mmImage;
  if (!StartImageRun(result, plan)) StartCleanUp();
}

bool TMeasBaseFrame::StartImageRun(TCoordsResult Result, const TTilingPlan& Plan) {
  BlockGUIForMeas(true);
  if (FRunStarting) OfferStopDuringStart(ImgGUIHdr, FStopAskedDuringStart);
  LogDebug(GUILogSource(), "Starting Image measurement...");
  TakeZFromScanner();
  ClearMeasurement(true);
  SetLiveDisplay(false);
  const TClock::time_point watch = TClock::now();
  LogDebug(GUILogSource(), "Last Check on Parameter");
  if (!ScanParameterValid(true)) return false;
  TScanner* scanner = CurrentScanner();
  bool tiling = false;
  if (Result == stTile) {
    tiling = true;
    if (!CheckScanDirForTiling()) {
      FailWith("Selected scan direction not compatible with tiling", this);
      return false;
    }
    if (!ContinueWithoutStopCondition(StopConditionsTiling())) return false;
    if (Plan.IsTooBig) {
      auto series = std::make_unique<TTileScanSeries>();
      series->XStart = Plan.Left;
      series->XEnd = Plan.Right;
      series->YStart = Plan.Top;
      series->YEnd = Plan.Bottom;
      series->SetXSteps(Plan.TilesX);
      series->SetYSteps(Plan.TilesY);
      CurrentSeries = std::move(series);
    } else {
      const TScanParameter& p = scanner->ScanParameter();
      auto series = std::make_unique<TSmallTileScanSeries>();
      series->XStart = p.StartPoint.x;
      series->XEnd = p.StartPoint.x + p.FastLength;
      series->YStart = p.StartPoint.y;
      series->YEnd = p.StartPoint.y + p.SlowLength;
      series->SetXSteps(Plan.TilesX);
      series->SetYSteps(Plan.TilesY);
      CurrentSeries = std::move(series);
    }
    CurrentSeries->SetCurrentScanner(scanner);
    CurrentSeries->OnWait = [this](TSeriesMeasurement&) { WaitSeries(); };
    if (CurrentSeries->FirstMeasurementPoint() == srError) {
      ShowError("Error - Unable to start Tiling Series", this);
      return false;
    }
    if (ConfigGUIWin != nullptr)
      ConfigGUIWin->ConfigProgress(CurrentSeries->NumberOfMeasurements() - 1, true);
    const std::string folder =
        NewMeasurementFolder(OverviewBaseFolder(), MeasName("FLIMTile"), std::chrono::system_clock::now());
    CurrentSeries->DirName = folder;
    LogInfo(GUILogSource(), "New Measurement name: " + folder);
    if (!CreateRunCatalog(folder)) return false;
    InitMeasurement();
    SetUpSeriesImageStep();
    LogDebug(GUILogSource(), std::string("Create Tile Image WJF ") +
                                 TrueFalse(CurrentMeasurement->WriteWJF()) + " Create Tile Image SDVR " +
                                 TrueFalse(CurrentMeasurement->WriteSDVR()));
  } else {
    const std::string folder = GetImageMeasurementName();
    if (folder.empty()) return false;
    if (CurrentSeries && !ContinueWithoutStopCondition(StopConditionsTiling())) return false;
    LogInfo(GUILogSource(), "New Measurement name: " + folder);
    if (!CreateRunCatalog(folder)) return false;
    if (CurrentSeries) CurrentSeries->DirName = folder;
    InitMeasurement();
    GetSettingsForImageMeasurement();
    CurrentMeasurement->SetMeasMode(mmImage);
    CurrentMeasurement->SetAnalyseSDVR(true);
    CurrentMeasurement->SetWriteSDVR(true);
    const std::filesystem::path base(folder);
    const std::string raw = CurrentSeries ? CurrentSeries->GetRawFileName() : std::string();
    CurrentMeasurement->SetWJFFilename(CurrentSeries ? raw + ".wjf" : (base / "RawImage.wjf").string());
    CurrentMeasurement->SetSDVRFilename(CurrentSeries ? raw + ".sdvr" : (base / "RawImage.sdvr").string());
    LogDebug(GUILogSource(), std::string("Create Image WJF ") + TrueFalse(CurrentMeasurement->WriteWJF()) +
                                 " Create Image SDVR " + TrueFalse(CurrentMeasurement->WriteSDVR()));
  }
  if (!PrepareRun("Prepare measurement failed: ")) return false;
  ApplyPhotonLimit();
  AddTagsToRawData(*CurrentMeasurement);
  if (FPIEMaker->NumPIEWindows() > 1) CurrentMeasurement->SetPIEMaker(FPIEMaker.get());
  if (!MakeImageAnalyses()) return false;
  if (CurrentSeries) {
    CurrentSeries->AddTags(*CurrentMeasurement);
    SetImgSeriesStatus(SeriesText("measure ", CurrentSeries->CurrentMeasurement() + 1));
    if (ConfigGUIWin != nullptr) {
      ConfigGUIWin->ConfigProgress(CurrentSeries->NumberOfMeasurements() - 1, true);
      ConfigGUIWin->UpdateProgress(CurrentSeries->CurrentMeasurement(), std::string());
    }
    SetImageSeriesAnalyses();
  }
  if (CurrentMeasurement->WriteSDVR()) {
    const TScanParameter& p = scanner->ScanParameter();
    int32_t accumulation = 0;
    if (tiling)
      accumulation = -1;
    else if (p.FastAxis == aiX && p.SlowAxis == aiY && p.StackAxis == aiZ)
      accumulation = 0;
    else if (SumFramesChosen())
      accumulation = -1;
    ApplyFrameAccumulation(accumulation);
  }
  LastImageScanner = scanner;
  if (!StartRun("Start measurement failed: ")) return false;
  if (ImgGUIHdr != nullptr) ImgGUIHdr->SetStartEnabled(true);
  GoLive();
  LogDebug(GUILogSource(), "Measurement Started in " + std::to_string(ElapsedMs(watch)) + " ms");
  return MeasTimerRunning();
}

// ---- point start and previews ----------------------------------------------------------------

void TMeasBaseFrame::PointStartButtonClick(QObject* Sender) {
  (void)Sender;
  if (FRunStarting) {
    AskStopDuringStart();
    return;
  }
  if (FIsMeasurementRunning) {
    LogDebug(GUILogSource(), "Stopping Point measurement...");
    RequestStop(PointGUIHdr);
    return;
  }
  if (!ReadyToStart(this, [this] { PointStartButtonClick(nullptr); })) return;
  const TStartUnderWay underWay(*this);
  BlockGUIForMeas(true);
  JoystickAvail(false);
  LogDebug(GUILogSource(), "Start Point measurement...");
  OfferStopDuringStart(PointGUIHdr, FStopAskedDuringStart);
  FIsMeasurementRunning = true;
  IsImageMeasurement = false;
  IsOsciMeasurement = false;
  CurrentMeasMode = mmPoint;
  StartPointRun();
  if (!MeasTimerRunning()) {
    ClearMeasurement(true);
    RemoveUnusedFolder();
    if (PointGUIHdr != nullptr) PointGUIHdr->SetStartCaption("Start");
    FIsMeasurementRunning = false;
    CurrentMeasMode = mmPoint;
    BlockGUIForMeas(false);
    SetStartedExternally(false);
  }
  if (PointGUIHdr != nullptr) PointGUIHdr->SetStartEnabled(true);
}

void TMeasBaseFrame::StartPointRun() {
  SetDisplayMode(omDisplay);
  TTilingPlan plan;
  if (TransferSelection(ssPoint, TCoordsOptions{cmMoveSampleStage}, plan) != stStart) {
    FailWith("Error Transfer Parameter", this);
    return;
  }
  if (!CheckInterlockStatus() || !CheckDeviceBusy() || !IsPointMeasurementAllowed()) return;
  ConfigPIEMaker();
  TakeZFromScanner();
  ClearMeasurement(true);
  SetLiveDisplay(false);
  TScanner* scanner = CurrentScanner();
  if (scanner != nullptr) {
    scanner->ScanParameter().FastAxis = aiNone;
    scanner->ScanParameter().SlowAxis = aiNone;
  }
  LogDebug(GUILogSource(), "Last Check on Parameter");
  if (!ScanParameterValid(false)) return;
  const std::string folder = GetPointMeasurementName();
  if (folder.empty()) return;
  if (CurrentSeries &&
      !ContinueWithoutStopCondition({UsePhotonLimitP->isChecked(), UseTimeLimitP->isChecked()}))
    return;
  LogInfo(GUILogSource(), "New Measurement name: " + folder);
  if (!CreateRunCatalog(folder)) return;
  if (CurrentSeries) {
    CurrentSeries->DirName = folder;
    CurrentSeries->SetCurrentScanner(scanner);
    if (CurrentSeries->OnWait == nullptr)
      CurrentSeries->OnWait = [this](TSeriesMeasurement&) { WaitSeries(); };
    if (ConfigGUIWin != nullptr)
      ConfigGUIWin->ConfigProgress(CurrentSeries->NumberOfMeasurements() - 1, true);
    StartNextPointSeriesMeasurement();
  } else {
    InitMeasurement();
    StartSinglePointMeasurement();
  }
}

void TMeasBaseFrame::StartSinglePointMeasurement() {
  BlockNotUsedTCSPCChannels();
  GetSettingsForPointMeasurement();
  CurrentMeasurement->SetMeasMode(mmPoint);
  CurrentMeasurement->SetWriteWJF(true);
  const std::string folder = CurrentCatalog != nullptr ? CurrentCatalog->BaseFolder() : std::string();
  CurrentMeasurement->SetWJFFilename((std::filesystem::path(folder) / "RawData.wjf").string());
  CurrentMeasurement->SetAnalyseSDVR(false);
  CurrentMeasurement->SetWriteSDVR(false);
  LogDebug(GUILogSource(), std::string("Create Point WJF ") + TrueFalse(CurrentMeasurement->WriteWJF()));
  SetPointAnalyses();
  if (!PrepareRun("Prepare measurement failed: ")) return;
  AddTagsToRawData(*CurrentMeasurement);
  if (!StartRun("Start measurement failed: ")) return;
  GoLive();
  LogInfo(GUILogSource(), "Measurement Started");
}

void TMeasBaseFrame::PreviewCleanUp(TMeasGUIHeaderPnl* Header) {
  const bool live = MeasTimerRunning();
  if (!live) {
    ClearMeasurement(true);
    FIsMeasurementRunning = false;
    if (Header != nullptr) Header->SetStartCaption("Start");
    BlockGUIForMeas(false);
    SetStartedExternally(false);
  }
  // A live preview stopped while it started keeps its button off until its first tick ends it.
  if (Header != nullptr) Header->SetStartEnabled(!live || !FStopAskedDuringStart);
}

void TMeasBaseFrame::ImagePreviewButtonClick(QObject* Sender) {
  (void)Sender;
  if (FRunStarting) {
    AskStopDuringStart();
    return;
  }
  if (FIsMeasurementRunning && !IsOsciMeasurement) return;
  if (!FIsMeasurementRunning && !ReadyToStart(this, [this] { ImagePreviewButtonClick(nullptr); }))
    return;
  std::optional<TStartUnderWay> underWay;
  if (!FIsMeasurementRunning) underWay.emplace(*this);
  IsOsciMeasurement = true;
  if (!IsImageMeasurementAllowed()) return;
  BlockGUIForMeas(true);
  if (FIsMeasurementRunning) {
    FIsMeasurementRunning = false;
    return;
  }
  OfferStopDuringStart(ImgGUIHdr, FStopAskedDuringStart);
  StartImagePreview();
  PreviewCleanUp(ImgGUIHdr);
}

void TMeasBaseFrame::StartImagePreview() {
  JoystickAvail(CurrentScanner() != nullptr && CurrentScanner() == GalvoScanner());
  ClearMeasurement(true);
  SetLiveDisplay(false);
  SetDisplayMode(omDisplay);
  GetScannerOptions(ssImage);
  if (!PreviewSelectionTaken(ssImage, "cannot start preview scan, image too big?")) return;
  if (!ZScanAllowed()) return;
  TakeZFromScanner();
  LogDebug(GUILogSource(), "Last Check on Parameter");
  if (!ScanParameterValid(false)) return;
  // The bin width may come from a short run of the unit.
  if (StartCancelledBySessionEnd()) return;
  IsImageMeasurement = true;
  ConfigPIEMaker();
  RenewStaleBinWidth(false);
  InitMeasurement();
  GetSettingsForImageMeasurement();
  CurrentMeasurement->SetMeasMode(mmImage);
  CurrentMeasurement->SetWriteWJF(false);
  CurrentMeasurement->SetAnalyseSDVR(true);
  CurrentMeasurement->SetWriteSDVR(false);
  if (!PrepareRun("Prepare oszi measurement failed: ")) return;
  if (!MakeImageAnalyses()) return;
  if (TSDVRWriterAnalysis* writer = PerPixelWriter()) writer->SetBinWidths(GlobalBinWidth);
  StartPreviewRun(ImgGUIHdr);
}

void TMeasBaseFrame::PointPreviewButtonClick(QObject* Sender) {
  (void)Sender;
  if (FRunStarting) {
    AskStopDuringStart();
    return;
  }
  if (FIsMeasurementRunning && !IsOsciMeasurement) return;
  if (!FIsMeasurementRunning && !ReadyToStart(this, [this] { PointPreviewButtonClick(nullptr); }))
    return;
  std::optional<TStartUnderWay> underWay;
  if (!FIsMeasurementRunning) underWay.emplace(*this);
  IsOsciMeasurement = true;
  if (!IsPointMeasurementAllowed()) return;
  if (PointGUIHdr != nullptr) PointGUIHdr->SetPrevEnabled(false);
  if (FIsMeasurementRunning) {
    FIsMeasurementRunning = false;
    return;
  }
  BlockGUIForMeas(true);
  OfferStopDuringStart(PointGUIHdr, FStopAskedDuringStart);
  IsImageMeasurement = false;
  StartPointPreview();
  PreviewCleanUp(PointGUIHdr);
}

void TMeasBaseFrame::StartPointPreview() {
  JoystickAvail(true);
  SetDisplayMode(omDisplay);
  if (!PreviewSelectionTaken(ssPoint, "No Point defined")) return;
  if (StartCancelledBySessionEnd()) return;
  ConfigPIEMaker();
  TakeZFromScanner();
  if (TScanner* scanner = CurrentScanner()) {
    scanner->ScanParameter().FastAxis = aiNone;
    scanner->ScanParameter().SlowAxis = aiNone;
  }
  ClearMeasurement(true);
  InitMeasurement();
  CurrentMeasurement->SetMeasMode(mmPoint);
  CurrentMeasurement->SetWriteWJF(false);
  CurrentMeasurement->SetAnalyseSDVR(false);
  CurrentMeasurement->SetWriteSDVR(false);
  SetPointAnalyses();
  if (!PrepareRun("Prepare oszi measurement failed: ")) return;
  AddTagsToRawData(*CurrentMeasurement);
  StartPreviewRun(PointGUIHdr);
}

// ---- the timer and the stops -----------------------------------------------------------------

void TMeasBaseFrame::MeasTimerTimer() {
  MeasTimer->stop();
  // A tick that comes while a start's device work runs is not the new run's: the start restarts
  // the timer once its run is live.
  if (FRunStarting) return;
  if (CurrentMeasurement) {
    std::string reason;
    if (!CheckLiveInterlock(reason)) {
      FIsMeasurementRunning = false;
      TCSPCLogEvent(tsInfo, "TCSPC End Measurement in MeasTimer, Interlock");
      if (TTCSPCDevice* device = ActiveTCSPC())
        PostDeviceWork("end on interlock", [device] { device->EndMeasurement(); });
      ShowError("Measurement stopped on Interlock. \n" + reason, this);
    }
    if (TTCSPCDevice* device = ActiveTCSPC()) {
      // The flags the run worker's watch read; a run started without the worker is asked here
      // while its reader runs.
      std::string debugText;
      const bool watched = MeasRunWorker().Watches(CurrentMeasurement.get());
      TTCSPCFlags flags;
      if (watched)
        flags = MeasRunWorker().TakeFlags(debugText);
      else if (CurrentMeasurement->ReaderRunning())
        flags = device->GetFlags();
      struct TFlagStop {
        TTCSPCFlag Flag;
        const char* Message;
        const char* LogText;
        bool WithDebugText;
      };
      static const TFlagStop stops[] = {
          {flSysError,
           "Measurement stopped on TCSPC SysError: ", "Measurement stopped on TCSPC SysError: ", true},
          {flSoftError,
           "Measurement stopped on TCSPC SoftError: ", "Measurement stopped on TCSPC SoftError: ", true},
          {flFifoFull, "Measurement stopped on TCSPC Buffer overflow.",
           "Measurement stopped on TCSPC Buffer overflow", false},
      };
      for (const TFlagStop& stop : stops) {
        if (!flags.Contains(stop.Flag)) continue;
        const std::string debug = watched ? debugText : device->GetDebugText();
        SetStartButtonsEnabled(false);
        FIsMeasurementRunning = false;
        LogError(GUILogSource(), std::string(stop.LogText) + (stop.WithDebugText ? debug : std::string()));
        ShowError(std::string(stop.Message) + (stop.WithDebugText ? debug : std::string()), this);
      }
    }
    if (!CurrentRunRunning() || !FIsMeasurementRunning) {
      if (IsOsciMeasurement)
        StopOscilloscopeMeasurement();
      else if (CurrentSeries && FIsMeasurementRunning)
        StopAndNextMeasurement();
      else
        StopMeasurement();
    }
    if (FIsMeasurementRunning) MeasTimer->start();
  }
  UpdateMeasTime(CurrentMeasMode == mmPoint);
}

void TMeasBaseFrame::WaitForStopEvent(int32_t BufferFill) {
  if (StopPG != nullptr) StopPG->UpdateProgress(100 - BufferFill);
}

void TMeasBaseFrame::StopRunAndWait(bool ForceStop) {
  StopPG = std::make_unique<TProgressPanel>();
  StopPG->InitProgress("Stopping measurement...", 0, 100, false, 2);
  StopPG->StartProgress();
  TMeasurement* m = CurrentMeasurement.get();
  // Called on the run worker: the progress is shown here, queued.
  m->OnWaitForStop = [frame = QPointer<TMeasBaseFrame>(this)](TMeasurement& Sender) {
    const int32_t fill = Sender.BufferStatus();
    QueueOnGuiThread([frame, fill] {
      if (frame) frame->WaitForStopEvent(fill);
    });
  };
  LogDebug(GUILogSource(), "Sent the stop message");
  const TClock::time_point watch = TClock::now();
  // A preview stores nothing: no icons are drawn after its stop.
  TTCSPCDevice* shown = IsOsciMeasurement ? nullptr : LiveTCSPC();
  WaitForRunJob("stop", [m, ForceStop, shown] {
    m->StopDevices(ForceStop);
    m->OnWaitForStop = nullptr;
    MeasRunWorker().Unwatch(m);
    if (shown != nullptr) LiveUnitReadings().TakeForIcons(*shown);
  });
  if (OnMeasurementStopped) OnMeasurementStopped(*m);
  LogDebug(GUILogSource(), "Measurement stopped in " + std::to_string(ElapsedMs(watch)) + " ms");
  StopPG.reset();
}

void TMeasBaseFrame::ParkScanner() {
  if (TScanner* scanner = CurrentScanner()) {
    const float z = static_cast<float>(EditZPos != nullptr ? EditZPos->Value() * 1e-6 : 0.0);
    WaitForDeviceWork("park scanner", [scanner, z] { scanner->GotoPos(0, 0, z); });
  }
}

void TMeasBaseFrame::StoreRawObjects(TVMRObject*& RawWJF, TVMRObject*& RawSDVR) {
  RawWJF = nullptr;
  RawSDVR = nullptr;
  if (!CurrentMeasurement || CurrentCatalog == nullptr) return;
  if (CurrentMeasurement->WriteWJF()) {
    auto* wjf = CurrentCatalog->NewObject<TVMRWJFFile>();
    wjf->AttachFile(CurrentMeasurement->WJFFilename());
    RawWJF = wjf;
  }
  if (CurrentMeasurement->WriteSDVR()) {
    TVMRSDVRFile* sdvr = nullptr;
    if (CurrentSeries) sdvr = CurrentCatalog->GetVMRObjectAs<TVMRSDVRFile>(CurrentSeries->GUID);
    if (sdvr == nullptr) {
      sdvr = CurrentCatalog->NewObject<TVMRSDVRFile>();
      sdvr->AttachFile(CurrentMeasurement->SDVRFilename());
    }
    RawSDVR = sdvr;
  }
}

void TMeasBaseFrame::StoreRunAtSessionEnd() {
  if (!FIsMeasurementRunning || IsOsciMeasurement || !CurrentMeasurement || CurrentCatalog == nullptr) return;
  LogInfo(GUILogSource(), "The session ends during the run: its photon files and results go into the catalog");
  MeasTimer->stop();
  StopRunAndWait(true);
  FIsMeasurementRunning = false;
  StoreRunInCatalog();
}

void TMeasBaseFrame::StoreRunInCatalog() {
  CurrentCatalog->SetBlockUpdate(true);
  TVMRObject* rawWJF = nullptr;
  TVMRObject* rawSDVR = nullptr;
  // A series' per-pixel file is listed since its first run; the others are this run's own.
  const bool seriesSDVR = CurrentSeries && CurrentMeasurement &&
                          CurrentCatalog->GetVMRObjectAs<TVMRSDVRFile>(CurrentSeries->GUID) != nullptr;
  StoreRawObjects(rawWJF, rawSDVR);
  std::vector<std::string> runFiles;
  if (rawWJF != nullptr) runFiles.push_back(CurrentMeasurement->WJFFilename());
  if (rawSDVR != nullptr && !seriesSDVR) runFiles.push_back(CurrentMeasurement->SDVRFilename());
  LogDebug(GUILogSource(), "Calculate new smart bin width");
  CalculateNewBinWidth(CountRateMeter);
  LogDebug(GUILogSource(), "Create Measurement entry");
  std::unique_ptr<overview::TMeasEntry> entry = TakeSeriesEntry();
  if (!entry) entry = std::make_unique<overview::TMeasEntry>();
  entry->AttatchCatalog(CurrentCatalog);
  if (CurrentMeasurement) {
    LogDebug(GUILogSource(), "Fill Measurement entry");
    FillMeasEntryChecked(entry.get(), rawWJF, rawSDVR);
  }
  LogDebug(GUILogSource(), "Add measurement entry to Overview");
  if (IOverviewPanel* overview = OverView()) overview->AddMeasEntry(std::move(entry));
  LogDebug(GUILogSource(), "Catalog update");
  CurrentCatalog->SetBlockUpdate(false);
  if (!CurrentCatalog->UpdateCatalog()) {
    LogError(GUILogSource(), "Catalog update failed: " + CurrentCatalog->LastError());
    KeepUnlistedPhotonFiles(runFiles, CurrentCatalog->BaseFolder(), CurrentCatalog->LastError(),
                            CurrentMeasurement ? CurrentMeasurement->LastError() : std::string(), this);
  }
  ForgetVMRCatalog(CurrentCatalog);
}

void TMeasBaseFrame::StopMeasurement() {
  LogInfo(GUILogSource(), "Stop measurement");
  BlockGUIForMeas(true);
  SetLiveDisplay(false);
  if (CurrentSeries) SetSeriesStatusOfRun("Series done");
  if (CurrentMeasurement) StopRunAndWait(false);
  ParkScanner();
  if (CurrentCatalog != nullptr) StoreRunInCatalog();
  FCreatedFolder.clear();
  FStepFailed.clear();
  FinishMeasurement();
  if (ConfigGUIWin != nullptr) ConfigGUIWin->StopProgress();
  LogDebug(GUILogSource(), "All done, unlock everything");
  FIsMeasurementRunning = false;
  SetStartedExternally(false);
  SetStartCaptions("Start");
  BlockGUIForMeas(false);
  SetStartButtonsEnabled(true);
  if (ConfigGUIWin != nullptr) ConfigGUIWin->UpdateScannerPos();
  LogDebug(GUILogSource(), "stop measurement done.");
}

std::unique_ptr<overview::TMeasEntry> TMeasBaseFrame::TakeSeriesEntry() {
  // Only the entry the frame made for the series is handed on; one a type set stays the type's.
  if (!CurrentSeries || CurrentSeries->MeasEntry == nullptr || CurrentSeries->MeasEntry != FSeriesEntry.get())
    return nullptr;
  CurrentSeries->MeasEntry = nullptr;
  return std::move(FSeriesEntry);
}

bool TMeasBaseFrame::FillMeasEntryChecked(overview::TMeasEntry* Entry, TVMRObject* RawWJF,
                                          TVMRObject* RawSDVR) {
  try {
    FillMeasEntry(Entry, RawWJF, RawSDVR);
    return true;
  } catch (const std::exception& e) {
    // What was stored stays in the catalog; the user learns that the results are incomplete.
    CurrMeasEntry = nullptr;
    FailWith(std::string("FillMeasEntry: ") + e.what(), this);
    return false;
  }
}

void TMeasBaseFrame::StopOscilloscopeMeasurement() {
  LogInfo(GUILogSource(), "Stop oszi measurement");
  BlockGUIForMeas(true);
  if (CurrentMeasurement) {
    StopRunAndWait(true);
    ParkScanner();
    const TClock::time_point watch = TClock::now();
    SetLiveDisplay(false);
    SetDisplayMode(omDisplay);
    if (IOverviewPanel* overview = OverView()) {
      if (IsImageMeasurement) overview->ViewRangeFromScanner();
      overview->ClearLiveImages();
    }
    LogDebug(GUILogSource(), "LiveView stopped in " + std::to_string(ElapsedMs(watch)) + " ms");
    // The preview measured the decay the next image will hold: its bins come from it.
    if (IsImageMeasurement && CountRateMeter != nullptr) CalculateNewBinWidth(CountRateMeter);
    ClearMeasurement(true);
  }
  // The instrument is given back before the buttons are: a start clicked while the channels and
  // the laser are set back, which the run worker does while the window answers, would begin in
  // the middle of the stop.
  FIsMeasurementRunning = false;
  FinishMeasurement();
  SetStartedExternally(false);
  BlockGUIForMeas(false);
  SetStartCaptions("Start");
  if (ConfigGUIWin != nullptr) ConfigGUIWin->UpdateScannerPos();
  LogDebug(GUILogSource(), "stop oszi measurement done.");
}

void TMeasBaseFrame::FinishMeasurement() {
  if (CurrentMeasurement) CurrentMeasurement->FinalizeAnalyses();
  UnBlockAllTCSPCChannels();
  LogDebug(GUILogSource(), "Close LCU Shutter");
  LCUShutterOperation(false);
  LogDebug(GUILogSource(), "Enable Laser at Scanner");
  WaitForDeviceWork("laser at scanner", [] { EnableLaseratScanner(true); });
  for (QLabel* label : {MeasTimeLabelP, MeasTimeLabel, MaxCountsPerPix, FrameNum})
    if (label != nullptr) label->setVisible(false);
  // The laser rate that changed while the run went on, now that its photons are in.
  if (FLaserRatePending) ApplyLaserRate();
}

void TMeasBaseFrame::FillMeasEntry(overview::TMeasEntry* Entry, TVMRObject* RawWJF, TVMRObject* RawSDVR) {
  const std::string prefix = CurrentSeries ? SeriesNamePrefix(CurrentSeries->CurrentMeasurement(),
                                                              CurrentSeries->NumberOfMeasurements())
                                           : std::string();
  CurrMeasEntry = Entry;
  // The views' icons are drawn with what the stop's job read of the unit.
  const TLiveUnitFromReadings readUnit(LiveUnitReadings());
  const TOnGetTags tags = [this](TLiveViewBase* Sender, TVMRObject* Object) { AddTagsToVMR(Sender, Object); };
  IOverviewPanel* overview = OverView();
  // A wait for a view's last fit shows its panel with "Stop" and keeps the windows alive.
  std::unique_ptr<TProgressPanel> fitWait;
  const auto waitForFit = [&fitWait] {
    if (!fitWait) {
      fitWait = std::make_unique<TProgressPanel>();
      fitWait->InitProgress("Waiting for the last fit...", 0, 100, true, 0);
      fitWait->StartProgress();
    }
    QApplication::processEvents();
    return !fitWait->StopPressed();
  };
  auto store = [&](TLiveViewBase* view, int32_t index, const char* add, const char* done,
                   const char* failed) {
    auto* decays = dynamic_cast<TLiveHistograms*>(view);
    if (decays != nullptr) decays->OnWaitForFit = waitForFit;
    try {
      LogDebug(GUILogSource(), add + view->ClassName());
      TVMRObject* result = view->AddDataToCatalog(CurrentCatalog, index, tags, RawWJF, RawSDVR, prefix);
      LogDebug(GUILogSource(), done + view->ClassName());
      if (result != nullptr && CurrentCatalog != nullptr) SaveFolderIcon(*result);
    } catch (const std::exception& e) {
      LogError(GUILogSource(), view->Name() + failed + e.what());
    }
    if (decays != nullptr) decays->OnWaitForFit = nullptr;
    fitWait.reset();
  };
  if (overview != nullptr) {
    const std::vector<TLiveViewBase*> listed = overview->ListedLiveViews();
    for (size_t i = 0; i < listed.size(); ++i)
      store(listed[i], static_cast<int32_t>(i) + 1, "Add Data to Catalog ", "Done Add Data to Catalog ",
            " AddToCatalog ");
    const std::vector<TLiveViewBase*> hidden = overview->HiddenLiveViews();
    for (size_t j = 0; j < hidden.size(); ++j)
      store(hidden[j], 1000000 + static_cast<int32_t>(j), "Add Hidden Data to Catalog ",
            "Done Add Hidden Data to Catalog ", " (Hidden) AddToCatalog ");
  }
  CurrMeasEntry = nullptr;
  ExportWJF();
}

void TMeasBaseFrame::SaveFolderIcon(TVMRObject& Result) {
  const std::filesystem::path png = std::filesystem::path(CurrentCatalog->BaseFolder()) / "index.png";
  std::error_code ec;
  if (std::filesystem::exists(png, ec)) return;
  TBitmap32& b = Result.IconBitmap();
  if (b.IsEmpty()) return;
  QImage img(reinterpret_cast<const uchar*>(b.Bits()), b.Width(), b.Height(), b.Width() * 4,
             QImage::Format_ARGB32);
  std::string error;
  if (!SaveImageFile(img, png.string(), "PNG", &error))
    LogWarn(GUILogSource(), "Unable to write " + png.string() + ": " + error);
}

void TMeasBaseFrame::AddTagsToVMR(TLiveViewBase* Sender, TVMRObject* VMRO) {
  if (VMRO == nullptr) return;
  if (VMRO->InheritsFrom(TVMRAnalysisResult::StaticClass())) {
    if (CurrMeasEntry == nullptr) return;
    const int32_t index = CurrMeasEntry->AddVMRObject(VMRO, VMRO->Name());
    if (Sender != nullptr) Sender->SetMeasEntrySaveIdx(index);
    return;
  }
  if (!DVDCLoaded()) return;
  float x = 0, y = 0;
  if (DVDC_GetValueAsFloat("SampleStage", "Position_X", -1, x) == 0)
    VMRO->SetParameter("ImgSamplePosX", -1, htFloat8, static_cast<double>(x));
  if (DVDC_GetValueAsFloat("SampleStage", "Position_Y", -1, y) == 0)
    VMRO->SetParameter("ImgSamplePosY", -1, htFloat8, static_cast<double>(y));
}

void TMeasBaseFrame::ExportWJF() {
  const auto* choice = dynamic_cast<const IWJFExportChoice*>(OnlineConfigGUIWin);
  if (choice == nullptr || !choice->ExportWJFChecked() || !CurrentMeasurement || CurrentCatalog == nullptr)
    return;
  const std::filesystem::path source(CurrentMeasurement->WJFFilename());
  std::error_code ec;
  if (CurrentMeasurement->WJFFilename().empty() || !std::filesystem::exists(source, ec)) {
    LogWarn(GUILogSource(), "Error exporting .wjf file: No .wjf file found.");
    return;
  }
  const std::string folderName =
      std::filesystem::path(CurrentCatalog->BaseFolder()).parent_path().filename().string();
  const std::string target = WJFExportTarget(choice->GetExportPath(), folderName);
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    ShowError("The .wjf file could not be exported to the given path.", this);
    LogWarn(GUILogSource(), "Error exporting .wjf file: " + ec.message());
  }
}

// ---- series ----------------------------------------------------------------------------------

void TMeasBaseFrame::SetUpSeriesImageStep() {
  GetSettingsForImageMeasurement();
  CurrentMeasurement->SetMeasMode(mmImage);
  CurrentMeasurement->SetWJFFilename(CurrentSeries->GetRawFileName() + ".wjf");
  CurrentMeasurement->SetAnalyseSDVR(true);
  CurrentMeasurement->SetWriteSDVR(true);
  CurrentMeasurement->SetSDVRFilename(CurrentSeries->GetRawFileName() + ".sdvr");
}

int32_t TMeasBaseFrame::BeginSeriesStep() {
  SetSeriesStatusOfRun(SeriesText("starting ", CurrentSeries->CurrentMeasurement() + 1));
  if (ConfigGUIWin != nullptr)
    ConfigGUIWin->UpdateProgress(CurrentSeries->CurrentMeasurement(), std::string());
  IOverviewPanel* overview = OverView();
  const int32_t liveIndex = overview != nullptr ? overview->LiveViewIndex() : -1;
  InitMeasurement();
  return liveIndex;
}

bool TMeasBaseFrame::PrepareSeriesStep() {
  if (PrepareRun("Prepare measurement failed: ")) return true;
  FStepFailed = "Prepare measurement failed: " + CurrentMeasurement->LastError();
  return false;
}

void TMeasBaseFrame::StartSeriesStep(const char* StartedText) {
  if (!StartRun("Start measurement failed: ")) {
    FStepFailed = "Start measurement failed: " + CurrentMeasurement->LastError();
    return;
  }
  GoLive();
  LogDebug(GUILogSource(), StartedText);
  SetSeriesStatusOfRun(SeriesText("measure ", CurrentSeries->CurrentMeasurement() + 1));
}

void TMeasBaseFrame::StartNextImageSeriesMeasurement() {
  LogDebug(GUILogSource(), "Enter StartNextImageSeriesMeasurement");
  const int32_t liveIndex = BeginSeriesStep();
  SetUpSeriesImageStep();
  if (!PrepareSeriesStep()) return;
  if (FPIEMaker->NumPIEWindows() > 1) CurrentMeasurement->SetPIEMaker(FPIEMaker.get());
  ApplyPhotonLimit();
  SetImageAnalyses();
  SetImageSeriesAnalyses();
  if (IOverviewPanel* overview = OverView()) overview->SetLiveViewIndex(liveIndex);
  AddTagsToRawData(*CurrentMeasurement);
  CurrentSeries->AddTags(*CurrentMeasurement);
  if (CurrentMeasurement->WriteSDVR()) {
    int32_t accumulation = 0;
    if (dynamic_cast<TTileScanSeries*>(CurrentSeries.get()) != nullptr || SumFramesChosen())
      accumulation = -1;
    ApplyFrameAccumulation(accumulation);
  }
  LastImageScanner = CurrentScanner();
  StartSeriesStep("Next Measurement Started");
  LogDebug(GUILogSource(), "Leave StartNextImageSeriesMeasurement");
}

void TMeasBaseFrame::StartNextPointSeriesMeasurement() {
  const int32_t liveIndex = BeginSeriesStep();
  BlockNotUsedTCSPCChannels();
  GetSettingsForPointMeasurement();
  CurrentMeasurement->SetMeasMode(mmPoint);
  CurrentMeasurement->SetWriteWJF(true);
  CurrentMeasurement->SetWJFFilename(CurrentSeries->GetRawFileName() + ".wjf");
  CurrentMeasurement->SetAnalyseSDVR(false);
  CurrentMeasurement->SetWriteSDVR(false);
  LogDebug(GUILogSource(),
           std::string("Create Point Series WJF ") + TrueFalse(CurrentMeasurement->WriteWJF()));
  SetPointAnalyses();
  if (!PrepareSeriesStep()) return;
  if (IOverviewPanel* overview = OverView()) overview->SetLiveViewIndex(liveIndex);
  AddTagsToRawData(*CurrentMeasurement);
  CurrentSeries->AddTags(*CurrentMeasurement);
  StartSeriesStep("Measurement Started");
}

void TMeasBaseFrame::StoreSeriesStep() {
  SetLiveDisplay(false);
  StopRunAndWait(false);
  CurrentCatalog->SetBlockUpdate(true);
  TVMRObject* rawWJF = nullptr;
  TVMRObject* rawSDVR = nullptr;
  StoreRawObjects(rawWJF, rawSDVR);
  if (CurrentSeries->MeasEntry == nullptr) {
    FSeriesEntry = std::make_unique<overview::TMeasEntry>();
    CurrentSeries->MeasEntry = FSeriesEntry.get();
  }
  CurrentSeries->MeasEntry->AttatchCatalog(CurrentCatalog);
  const bool filled = FillMeasEntryChecked(CurrentSeries->MeasEntry, rawWJF, rawSDVR);
  CurrentCatalog->SetBlockUpdate(false);
  CurrentCatalog->UnloadAllVMRObjects();
  ClearMeasurement(false);
  if (!filled) FStepFailed = "FillMeasEntry";
}

void TMeasBaseFrame::StopAndNextMeasurement() {
  SetSeriesStatusOfRun(SeriesText("done  ", CurrentSeries->CurrentMeasurement() + 1));
  LogInfo(GUILogSource(), "Stop measurement start next measurement");
  BlockGUIForMeas(true);
  // A step that failed to start or to store ends the series with its message; the steps
  // stored so far stay in the folder and reach the overview.
  const bool failed = !FStepFailed.empty();
  if (failed) LogError(GUILogSource(), "Series ended after a failed step: " + FStepFailed);
  if (!failed && CurrentSeries->MoreMeasurements() && CurrentMeasurement && CurrentCatalog != nullptr) {
    const TMeasMode kind = CurrentMeasurement->MeasMode();
    StoreSeriesStep();
    TMeasGUIHeaderPnl* header = kind == mmPoint ? static_cast<TMeasGUIHeaderPnl*>(PointGUIHdr) : ImgGUIHdr;
    if (header != nullptr) header->SetStartEnabled(true);
    if (!FStepFailed.empty()) {
      StopMeasurement();
      return;
    }
    const TSeriesResult result = CurrentSeries->NextMeasurementPoint();
    SetSeriesStatusOfRun(SeriesText("starting ", CurrentSeries->CurrentMeasurement() + 1));
    if (result != srOK) {
      StopMeasurement();
      return;
    }
    if (EditZPos != nullptr && EditZPos->isEnabled() && CurrentScanner() != nullptr)
      EditZPos->SetValue(CurrentScanner()->ScanParameter().StartPoint.z * 1e6);
    try {
      if (kind == mmPoint)
        StartNextPointSeriesMeasurement();
      else
        StartNextImageSeriesMeasurement();
    } catch (const std::exception& e) {
      FStepFailed = e.what();
      LogError(GUILogSource(), std::string("Series step: ") + e.what());
    }
    if (header != nullptr) header->SetStartEnabled(true);
    if (!MeasTimerRunning()) {
      // The step did not start: its message was shown. The series ends on this tick with the
      // steps stored so far; the step's own files are not listed.
      ClearMeasurement(false);
      StopMeasurement();
    }
    return;
  }
  const bool tiling = IsTilingSeries(CurrentSeries.get());
  overview::TMeasEntry* entry = CurrentSeries->MeasEntry;
  StopMeasurement();
  if (failed) {
    FStepFailed.clear();
    return;
  }
  PromptMessage(mtInformation, "End of Series", this);
  if (tiling && entry != nullptr) {
    SetDisplayMode(omDisplay);
    entry->RescaleSeriesImages();
    if (IOverviewPanel* overview = OverView()) overview->ShowEntryArea(entry);
  }
}

// One "Series Trace" per one-value dimension of the series: the photons of each step, stored as
// the series' result after the last step.
void TMeasBaseFrame::SetImageSeriesAnalyses() {
  IOverviewPanel* overview = OverView();
  if (!CurrentSeries || overview == nullptr) return;
  for (const auto& value : CurrentSeries->SeriesValues) {
    auto* oneValue = dynamic_cast<TSeriesOneValue*>(value.get());
    if (oneValue == nullptr) continue;
    auto trace = std::make_unique<TSeriesTrace1>();
    trace->SetChannel(-1);
    trace->SetName("Series Trace");
    trace->SetSeriesValue(oneValue);
    trace->SetCountRateMeter(CountRateMeter);
    TSeriesTrace1* view = trace.get();
    overview->AddLiveImage(std::move(trace), true);
    view->Restart();
  }
}

void TMeasBaseFrame::WaitSeries() {
  if (!CurrentSeries) return;
  SetSeriesStatusOfRun(SeriesText("wait for ", CurrentSeries->CurrentMeasurement() + 1));
}

void TMeasBaseFrame::MultiPointEvent() {
  SetDisplayMode(omDisplay);
  if (dynamic_cast<TMultiPointSeries*>(CurrentSeries.get()) == nullptr) return;
  TTilingPlan plan;
  TransferSelection(ssPoint, TCoordsOptions{cmMoveSampleStage}, plan);
}

void TMeasBaseFrame::OverViewDeleteMeasurement() {
  if (!CurrentMeasurement || GRunJobsWaited > 0 || CurrentRunRunning()) return;
  SetLiveMeasurement(nullptr);
  SetLiveCountRate(nullptr);
  std::unique_ptr<TMeasurement> measurement = std::move(CurrentMeasurement);
  CountRateMeter = nullptr;
  FreeMeasurement(std::move(measurement));
}

void TMeasBaseFrame::UpdateMeasTime(bool Point) {
  (void)Point;
  QLabel* labels[] = {MeasTimeLabelP, MeasTimeLabel, MaxCountsPerPix, FrameNum};
  auto show = [](QLabel* Label, const QString& Text) {
    if (Label == nullptr) return;
    Label->setText(Text);
    Label->setVisible(true);
  };
  auto hide = [](QLabel* Label) {
    if (Label != nullptr) Label->setVisible(false);
  };
  if (!CurrentMeasurement || !CurrentRunRunning() || IsOsciMeasurement) {
    for (QLabel* label : labels) hide(label);
    return;
  }
  TTCSPCDevice* device = ActiveTCSPC();
  const long long seconds = device != nullptr ? static_cast<long long>(device->GetElapsedTime()) : 0;
  const QString elapsed =
      QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  switch (CurrentMeasurement->MeasMode()) {
    case mmPoint:
      show(MeasTimeLabelP, elapsed);
      hide(MeasTimeLabel);
      hide(MaxCountsPerPix);
      hide(FrameNum);
      break;
    case mmImage:
      show(MeasTimeLabel, elapsed);
      hide(MeasTimeLabelP);
      if (TSDVRWriterAnalysis* writer = PerPixelWriter()) {
        // Each says what it counts: the limits "# frames" and "# photons in brightest px" stop on
        // these.
        show(MaxCountsPerPix, QString("Max %1 cts").arg(writer->MaxCountsPerPixel()));
        show(FrameNum, QString("Frame %1").arg(writer->NumFrames()));
      } else {
        hide(MaxCountsPerPix);
        hide(FrameNum);
      }
      break;
    case mmLine:
      break;
  }
}

void TMeasBaseFrame::CommentEdit(QObject*) {
  // The running measurement's catalog, or the series' folder once its runs are stored.
  TVMRCatalog* catalog = nullptr;
  if (CurrentCatalog != nullptr)
    catalog = IncCatalogUseCount(CurrentCatalog);
  else if (CurrentSeries)
    catalog = LoadVMRCatalog(CurrentSeries->DirName);
  if (catalog == nullptr) {
    PromptMessage(mtError, "No measurement running.", this);
    return;
  }
  EditCommentAndRating(*catalog, this);
  ForgetVMRCatalog(catalog);
}

}  // namespace vsk
