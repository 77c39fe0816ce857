/*
 * Runs the lifetime-imaging measurement types: decides whether an image may start, turns the scan
 * and series settings into scanner parameters, names the result folder and builds the live views.
 * Settings come from one imaging window shared between frames and from an online-analysis window
 * that each frame owns. For a start, SetImageAnalyses gives each usable analysis channel a fast
 * analysis in the pixel writer, then an image and a histogram that refer to it by index. View
 * changes flow back through callbacks into a shared colour lock and from there to the sibling
 * images.
 */
#include "ui/measurement/gui/MeasImaging.h"

#include <QCheckBox>

#include <charconv>
#include <chrono>
#include <cmath>

#include "data/VMRFLIMResult.h"
#include "devices/ScannerTovasel.h"
#include "devices/TCSPCInterface.h"
#include "engine/CurrentMeasurement.h"
#include "engine/Measurement.h"
#include "engine/PIEMaker.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "foundation/Logging.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "liveview/FrameIntensityTrace.h"
#include "liveview/ImageLive.h"
#include "liveview/LiveFastFLIMImage.h"
#include "liveview/LiveImageHistograms.h"
#include "liveview/LiveLTFRETImage.h"
#include "liveview/SeriesLiveBase.h"
#include "ui/measurement/gui/ConfigFLIMWin.h"
#include "ui/measurement/gui/MeasAnisotropyFrame.h"
#include "ui/measurement/gui/MeasFRAPFrame.h"
#include "ui/measurement/gui/MeasFRETImgFrame.h"
#include "ui/measurement/gui/MeasISMFrame.h"
#include "ui/measurement/gui/MeasLTFRETFrame.h"
#include "ui/measurement/gui/MeasSingleMolFrame.h"
#include "ui/measurement/gui/OnlineConfigBase.h"
#include "ui/measurement/gui/OverviewHost.h"
#include "ui/optical/VirtualChannels.h"

namespace vsk {

namespace {

// Values of the imaging window's series index that this code tells apart; 0 means no series. They
// must stay in step with what GetCSMIdx returns, because SeriesCode passes that number on
// unchanged.
constexpr int32_t kTimeSeries = 1;
constexpr int32_t kZSeries = 3;
constexpr int32_t kFastZ = 4;

// An error box centred on the screen and the same text in the log.
void RefuseWith(const std::string& Dialog, const std::string& Log) {
  LogError(GUILogSource(), Log);
  PromptMessage(mtError, QString::fromStdString(Dialog));
}

// Local time as eight digits, a hyphen and six digits: 15 characters and the terminator, well
// within the 32-byte buffer. The resolution is one second, so two calls within the same second
// give the same text.
std::string Stamp() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return stamp;
}

// Collects the views of type T, listed ones before hidden ones, so a setting also reaches views
// that are not on show. The dynamic_cast lets classes derived from T through as well; callers that
// want to leave out a subclass must test for it themselves. The overview keeps ownership, so the
// pointers are for immediate use only.
template <class T>
std::vector<T*> LiveViewsOf(IOverviewPanel* Overview) {
  std::vector<T*> views;
  if (Overview == nullptr) return views;
  for (const auto& list : {Overview->ListedLiveViews(), Overview->HiddenLiveViews()})
    for (TLiveViewBase* v : list)
      if (auto* t = dynamic_cast<T*>(v)) views.push_back(t);
  return views;
}

// The imaging window is one for all imaging frames: its events go to the imaging frame that is
// shown, whichever frame made its windows last.
TMeasImagingFrame* ShownImagingFrame() {
  // The cast gives null when the active frame is of a non-imaging type or there is none, so the
  // callers test the result and drop the event.
  return dynamic_cast<TMeasImagingFrame*>(ActiveMeasFrame());
}

}  // namespace

// ---- the lock settings ---------------------------------------------------------------------

// ---- the frame -----------------------------------------------------------------------------

TMeasImagingFrame::TMeasImagingFrame(QWidget* Owner)
    : TMeasBaseFrame(Owner), FOwnLock(std::make_unique<TRainbowLockSettings>()), FLIMLock(FOwnLock.get()) {}

TMeasImagingFrame::~TMeasImagingFrame() = default;

// Falls back to the frame's default settings until CreateConfigWindows has made the online window,
// which is why callers can use the reference without a null test.
IImagingOnlineConfig& TMeasImagingFrame::OnlineConfig() const {
  return OnlineConfigFLIMWin != nullptr ? *OnlineConfigFLIMWin : FDefaults;
}

int32_t TMeasImagingFrame::SeriesCode() const {
  return ConfigFLIMWindow != nullptr ? ConfigFLIMWindow->GetCSMIdx() : 0;
}

// isVisibleTo asks whether the box would show if this frame were shown. A box hidden within the
// frame therefore counts as off even when it is still ticked, while a frame that is itself hidden
// does not change the answer.
bool TMeasImagingFrame::AutoFocusChecked() const {
  return EnableAutoFocus != nullptr && EnableAutoFocus->isVisibleTo(this) && EnableAutoFocus->isChecked();
}

// Two kinds of window are wired differently here. The imaging window is shared, so its handlers
// look up the shown frame when the event arrives; capturing this would send events to whichever
// frame registered last. The online window belongs to this frame alone, so its handlers may
// capture this.
void TMeasImagingFrame::CreateConfigWindows() {
  TMeasBaseFrame::CreateConfigWindows();
  ConfigFLIMWindow = &ConfigFLIMWin();
  ConfigGUIWin = ConfigFLIMWindow;
  ConfigFLIMWindow->SetOnScanDirChange([](QObject* s) {
    if (TMeasImagingFrame* frame = ShownImagingFrame()) frame->ScanDirChange(s);
  });
  ConfigFLIMWindow->ChooseSeriesMeasurement->SetOnContentChange([](QObject* s) {
    if (TMeasImagingFrame* frame = ShownImagingFrame()) frame->EnableTSEvent(s);
  });
  // The frame's own online-analysis window, a tool window that goes with the frame.
  FOnlineWin = CreateOnlineWindow();
  FOnlineWin->setWindowFlag(Qt::Tool);
  FOnlineWin->OnHistSettingsChange = [this](QObject* s) { HistSettingsChanged(s); };
  FOnlineWin->OnSaturationChange = [this](QObject* s) { SaturationChanged(s); };
  OnlineConfigFLIMWin = FOnlineWin;
  OnlineConfigGUIWin = FOnlineWin;
}

// Subclasses override this to supply a window with further controls. The frame is the Qt parent
// and deletes the window, so no one else may delete it.
TOnlineConfigSMIWin* TMeasImagingFrame::CreateOnlineWindow() {
  return new TOnlineConfigSMIWin(this);
}

// Null without a current measurement or when its writer is of another type. Callers test this
// before they touch fast analyses, and AddChannelFastAnalysis relies on its caller having done so.
TSDVRWriterAnalysis* TMeasImagingFrame::PixelWriter() {
  return CurrentMeasurement ? dynamic_cast<TSDVRWriterAnalysis*>(CurrentMeasurement->SDVRWriter()) : nullptr;
}

// A fast z-scan with a single step is treated as an ordinary image, so only two or more steps
// bring the extra stack views.
bool TMeasImagingFrame::MultiStepFastZ() const {
  return ConfigFLIMWindow != nullptr && SeriesCode() == kFastZ &&
         ConfigFLIMWindow->ZSeriesNumSteps->Value() > 1;
}

// Hands the frame's lock object to the settings store and returns the pointer to go on using. The
// pointer is taken before the move, because Own is empty afterwards; returning it after a success
// relies on the store having taken the object over. Callers must come only while Handle is
// kNoSetting: later Own is empty and the result would be null. Without a store the frame keeps its
// lock and can try again.
TRainbowLockSettings* TMeasImagingFrame::RegisterLockSettings(const std::string& Name,
                                                              std::unique_ptr<TRainbowLockSettings>& Own,
                                                              uint64_t& Handle) {
  TRainbowLockSettings* inUse = Own.get();
  TSettingsManager* store = GUISettings();
  if (Handle != kNoSetting || store == nullptr || !Own) return inUse;
  std::unique_ptr<TSettingsClass> object = std::move(Own);
  Handle = store->RegisterSettingsObject(ClassName(), Name, object);
  if (Handle == kNoSetting) {
    // Not taken: the frame keeps its own lock.
    Own.reset(static_cast<TRainbowLockSettings*>(object.release()));
    LogWarn(GUILogSource(), ClassName() + ": colour lock not registered: " + store->LastError());
    return inUse;
  }
  MutableSettingsList(uscGUISetting).AddHandle(Handle);
  return inUse;
}

// Repeated calls do nothing once the slot has a handle, which keeps Slot.Lock from being
// overwritten with the null of an emptied Own.
void TMeasImagingFrame::RegisterLockSlot(const std::string& Name, TImageLockSlot& Slot) {
  if (Slot.Handle == kNoSetting) Slot.Lock = RegisterLockSettings(Name, Slot.Own, Slot.Handle);
}

// Lock to image. An unlocked lock only clears the image's flag and leaves its limits and colour as
// they are, so the image goes on with its own scale. WithColour is false when the colour switch is
// not to be shared.
void TMeasImagingFrame::ApplyLock(const TRainbowLockSettings& Lock, TImageLive& Image, bool WithColour) {
  Image.SetRainbowLocked(Lock.Locked);
  if (!Lock.Locked) return;
  if (WithColour) Image.SetColorEnabled(Lock.WithRainbowColors);
  Image.SetMinRainbow(Lock.MinValue);
  Image.SetMaxRainbow(Lock.MaxValue);
}

// Image to lock, the reverse of ApplyLock. When the image is unlocked, the limits held in the lock
// stay at their last locked values, and nothing reads them through ApplyLock until it is locked
// again.
void TMeasImagingFrame::TakeLock(TRainbowLockSettings& Lock, TImageLive& Image, bool WithColour) {
  Lock.Locked = Image.RainbowLocked();
  if (!Lock.Locked) return;
  if (WithColour) Lock.WithRainbowColors = Image.ColorEnabled();
  Lock.MinValue = Image.MinRainbow();
  Lock.MaxValue = Image.MaxRainbow();
}

// Lets a caller through at most once in more than 500 ms. Last moves only when the answer is true,
// so refused ticks do not push the next one back: with Last at 1000, a tick at 1500 is refused and
// one at 1501 passes. The steady clock keeps changes of the system time from stalling or hurrying
// it.
bool TMeasImagingFrame::TickDue(int64_t& Last) {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  if (now - Last <= 500) return false;
  Last = now;
  return true;
}

// Writes into the existing object instead of replacing it, so FLIMLock and the registered settings
// object remain one and the same.
void TMeasImagingFrame::ResetLockSettings(TRainbowLockSettings& Lock) {
  Lock.Locked = false;
  Lock.WithRainbowColors = true;
  Lock.MinValue = 0;
  Lock.MaxValue = 0;
}

void TMeasImagingFrame::InitConfig(TUserSettingsCategories Category) {
  TMeasBaseFrame::InitConfig(Category);
  if (Category == uscOnlineAnalyses && FOnlineWin != nullptr)
    FOnlineWin->InitConfig(ClassName(), MutableSettingsList(uscOnlineAnalyses));
  // Registration waits for the GUI category and happens once per frame. The handle test matters
  // for more than speed: a second call would set FLIMLock to null.
  if (Category == uscGUISetting && FLockHandle == kNoSetting)
    FLIMLock = RegisterLockSettings("FLIMLock", FOwnLock, FLockHandle);
}

void TMeasImagingFrame::ReloadSettings(TUserSettingsCategories Category, pugi::xml_node Node) {
  TMeasBaseFrame::ReloadSettings(Category, Node);
  if (Category == uscOnlineAnalyses && FOnlineWin != nullptr) FOnlineWin->ReloadSettings();
}

void TMeasImagingFrame::StoreConfig(TUserSettingsCategories Category) {
  TMeasBaseFrame::StoreConfig(Category);
  if (Category == uscOnlineAnalyses && FOnlineWin != nullptr) FOnlineWin->StoreConfig();
}

void TMeasImagingFrame::ResetSettings(TUserSettingsCategories Category) {
  TMeasBaseFrame::ResetSettings(Category);
  if (Category == uscOnlineAnalyses && FOnlineWin != nullptr) FOnlineWin->ResetAll();
  // FLIMLock can be dereferenced without a test: the constructor points it at the frame's own
  // lock, and registration hands back that same object. Images already on show are not touched
  // here.
  if (Category == uscGUISetting) ResetLockSettings(*FLIMLock);
}

void TMeasImagingFrame::UpdateSeriesStatus() {
  SetImgSeriesStatus("Series");
  SetImgSeriesStatusVisible(SeriesCode() > 0);
}

void TMeasImagingFrame::OpenMeasurementGUI() {
  TMeasBaseFrame::OpenMeasurementGUI();
  if (FocusGUIPanel != nullptr) FocusGUIPanel->hide();
  UpdateSeriesStatus();
}

// While devices work, the whole event is put off and run again later with a null sender, which is
// harmless because the sender is not used. Afterwards the measurement settings are read before
// SpeedBarChange, so that what follows from them sees the new series choice.
void TMeasImagingFrame::EnableTSEvent(QObject*) {
  if (PutOffWhileDevicesWork("series", [this] { EnableTSEvent(nullptr); })) return;
  UpdateSeriesStatus();
  GetSettingsForImageMeasurement();
  SpeedBarChange(nullptr);
}

void TMeasImagingFrame::ScannerChanged() {
  TMeasBaseFrame::ScannerChanged();
  if (ConfigFLIMWindow != nullptr) ConfigFLIMWindow->MakeHardwareSettings();
}

// The histograms are synchronised from the timer because in automatic mode the values flow from
// the view to the settings, and no user event announces that. TickDue keeps a fast timer from
// doing so on each tick.
void TMeasImagingFrame::MeasTimerTimer() {
  TMeasBaseFrame::MeasTimerTimer();
  if (TickDue(FLastLiveUpdateCall)) HistSettingsChanged(nullptr);
}

// Direction 0 is XY. Any other direction rules tiling out here; a window that does not offer the
// choice counts as XY, and the base then decides.
bool TMeasImagingFrame::CheckScanDirForTiling() {
  if (ConfigFLIMWindow != nullptr && ConfigFLIMWindow->GetAllowScanDirChange() &&
      ConfigFLIMWindow->GetScannerDir() != 0)
    return false;
  return TMeasBaseFrame::CheckScanDirForTiling();
}

void TMeasImagingFrame::SetOverViewPanel(QWidget* Panel) {
  TMeasBaseFrame::SetOverViewPanel(Panel);
  IOverviewPanel* overview = OverView();
  if (Panel == nullptr || overview == nullptr) return;
  // A newly attached overview does not know the scan direction yet, so it is told here; later
  // changes arrive through ScanDirChange.
  if (ConfigFLIMWindow != nullptr && ConfigFLIMWindow->GetAllowScanDirChange())
    overview->SetImageScanDirection(ConfigFLIMWindow->GetScannerDir());
  overview->SetSelectionsEnabled(false, false, false);
}

void TMeasImagingFrame::ScanDirChange(QObject*) {
  IOverviewPanel* overview = OverView();
  if (ConfigFLIMWindow == nullptr || !ConfigFLIMWindow->GetAllowScanDirChange() || overview == nullptr)
    return;
  // The direction goes to the overview first, because CoordsToScanner then works out the scanner's
  // coordinates for it. Only the effect on the scanner is wanted, so the filled plan is dropped.
  // SpeedBarChange comes last to work from the new coordinates.
  overview->SetImageScanDirection(ConfigFLIMWindow->GetScannerDir());
  TTilingPlan plan;
  overview->CoordsToScanner(ssImage, TCoordsOptions{}, plan);
  SpeedBarChange(nullptr);
}

// Carries a changed overview range to the scanner. It does nothing while a measurement runs, so a
// scan in progress keeps its parameters. The range is adapted only for direction XY, but the base
// handling, the speed update and the Nyquist check follow for other directions too.
void TMeasImagingFrame::ScanRangeEvent() {
  if (IsMeasurementRunning()) return;
  IOverviewPanel* overview = OverView();
  TScanner* scanner = CurrentScanner();
  if (overview != nullptr && scanner != nullptr && overview->ImageScanDirection() == 0) {
    TScanParameter& p = scanner->ScanParameter();
    p.FastAxis = aiX;
    p.SlowAxis = aiY;
    const TScanRange range = scanner->GetScanRange();
    const TMapRect view = overview->ViewRect();
    // One side too large is enough to reset both. With a field of 80 by 80 µm, a view of 100 by 10
    // µm gives a scan of the full 80 by 80 µm and not of 80 by 10.
    if (view.Width() > range.X.MaxV - range.X.MinV || view.Height() > range.Y.MaxV - range.Y.MinV) {
      // A view larger than the field: the next image is the whole field.
      p.FastLength = static_cast<float>(std::fabs(range.X.MaxV - range.X.MinV));
      p.SlowLength = static_cast<float>(std::fabs(range.Y.MaxV - range.Y.MinV));
      p.StartPoint.x = static_cast<float>(range.X.MinV);
      p.StartPoint.y = static_cast<float>(range.Y.MinV);
    } else if (overview->OverviewMode() == omDisplay) {
      TTilingPlan plan;
      overview->CoordsToScanner(ssImage, TCoordsOptions{}, plan);
    } else {
      // The live view keeps its start unless the view's size would carry the scan past the field.
      p.FastLength = std::fabs(view.Width());
      p.SlowLength = std::fabs(view.Height());
      // The start is replaced only when the scan would end beyond the upper limit, and then the
      // scan is centred on zero. With a limit of 40 µm, a start at 10 µm and a width of 60 µm
      // would end at 70 µm, so the start becomes -30 µm and the scan ends at 30 µm.
      if (p.StartPoint.x + p.FastLength > range.X.MaxV) p.StartPoint.x = -view.Width() / 2;
      if (p.StartPoint.y + p.SlowLength > range.Y.MaxV) p.StartPoint.y = -view.Height() / 2;
    }
  }
  TMeasBaseFrame::ScanRangeEvent();
  {
    // The scanner's new parameters must not bring the overview's event back here.
    const bool wereDisabled = overview != nullptr && overview->EventsDisabled();
    if (overview != nullptr) overview->SetEventsDisabled(true);
    // Puts back the state found on entry, also when SpeedBarChange throws. Simply enabling the
    // events would break a caller that had already disabled them.
    struct TRestore {
      IOverviewPanel* Overview;
      bool Disabled;
      ~TRestore() {
        if (Overview != nullptr) Overview->SetEventsDisabled(Disabled);
      }
    } restore{overview, wereDisabled};
    SpeedBarChange(nullptr);
  }
  CheckNyquist();
}

// Brings back the scanner of the last image if another one is active now. If the last one is
// neither the piezo nor the galvo scanner, the active one stays.
void TMeasImagingFrame::PrepareSystemScanner(uint64_t Transaction) {
  TScanner* last = LastImageScanner;
  TScanner* active = CurrentScanner();
  if (last != nullptr && last != active) {
    if (last == PiezoScanner())
      SwitchToPiezo(Transaction);
    else if (last == GalvoScanner())
      SwitchToTovasel(Transaction);
    return;
  }
  // Reached when there was no image yet or its scanner is still active. An active scanner with X
  // and Y is kept only if a piezo scanner exists and either it took the last image or there is no
  // galvo scanner. So for the first image with both present, the Tovasel is chosen even while the
  // piezo is active.
  if (active != nullptr && active->ScannerProperties().Contains(apHasX) &&
      active->ScannerProperties().Contains(apHasY) && PiezoScanner() != nullptr &&
      (last != nullptr || GalvoScanner() == nullptr))
    return;
  SwitchToTovasel(Transaction);
}

bool TMeasImagingFrame::IsImageMeasurementAllowed() {
  // The base answer first; the imaging checks run (and may show their boxes) whatever it was.
  bool allowed = TMeasBaseFrame::IsImageMeasurementAllowed();
  const int32_t code = SeriesCode();
  // A window that offers no choice of direction counts as XY, so the direction checks below cannot
  // refuse on a setting the user is unable to change.
  const bool xy = ConfigFLIMWindow == nullptr || !ConfigFLIMWindow->GetAllowScanDirChange() ||
                  ConfigFLIMWindow->GetScannerDir() == 0;
  if (ConfigFLIMWindow == nullptr) {
    LogError(GUILogSource(), "No imaging configuration window assigned.");
    return false;
  }
  TScanner* scanner = CurrentScanner();
  if (scanner == nullptr) {
    LogError(GUILogSource(), "Scanner not assigned.");
    return false;
  }
  // The test goes by the chosen series alone, so a z-series is refused for other directions even
  // when it has just one step.
  if (!xy && (code == kZSeries || code == kFastZ)) {
    RefuseWith(
        "Z-series or fast z-scans are only supported for image direction XY.\r\nPlease change your "
        "acquisition "
        "settings.",
        "Z-series or fast z-scans are only supported for image direction XY.");
    return false;
  }
  if (code == kFastZ && scanner->ScannerTypeIdent() != TTovaselScanner::GetScannerTypeIdent()) {
    RefuseWith(
        "Fast Z-Scans are only supported with the Tovasel scanner.\r\nPlease switch to the Tovasel to "
        "perform a "
        "Fast Z-Scan.",
        "Fast Z-Scans are only supported with the Tovasel scanner.\nPlease switch to the Tovasel to perform "
        "a "
        "Fast Z-Scan.");
    return false;
  }
  // Only the direction is tested here. Autofocus together with a z-series of several steps is
  // refused later, in GetImageMeasurementName2.
  if (AutoFocusChecked() && !xy) {
    RefuseWith("Autofocus only works with image direction XY.\r\nPlease change your acquisition settings.",
               "Autofocus only works with image direction XY.");
    return false;
  }
  return allowed;
}

std::string TMeasImagingFrame::GetImageMeasurementName() {
  return GetImageMeasurementName2("FLIM");
}

// Does more than build a name: it also clears or sets the scanner's stack, creates CurrentSeries
// and takes it to its first point. Calling it just to learn a name would therefore disturb the
// instrument. An empty result means that the start was refused and the user has been told.
std::string TMeasImagingFrame::GetImageMeasurementName2(const std::string& Prefix) {
  IOverviewPanel* overview = OverView();
  std::string base = overview != nullptr ? overview->BaseFolder() : std::string();
  // A base given without its separator would put the folder beside the workspace, not in it.
  if (!base.empty() && base.back() != '/') base += '/';
  auto name = [this](const std::string& p) {
    return ConfigGUIWin != nullptr ? ConfigGUIWin->GetMeasName(p) : p;
  };
  // Taken once, so the plain name and the series name that may replace it carry the same time even
  // if preparing the first point takes seconds.
  const std::string stamp = Stamp();
  std::string result = base + name(Prefix) + "_" + stamp;
  TScanner* scanner = CurrentScanner();
  if (scanner != nullptr) {
    // Removes the stack a former fast z-scan may have left, which would otherwise turn a plain
    // image into a stack. It must come before the series branches, since the fast z branch sets
    // these fields again.
    scanner->ScanParameter().StackAxis = aiNone;
    scanner->ScanParameter().StackPixels = 0;
    scanner->ScanParameter().StackLength = 0;
  }
  if (ConfigFLIMWindow == nullptr) return result;
  const int32_t code = SeriesCode();
  const int32_t zSteps = ConfigFLIMWindow->ZSeriesNumSteps->Value();
  // A time series of one step falls through and is measured as a plain image under the plain name.
  if (code == kTimeSeries && ConfigFLIMWindow->NumTimeSeries->Value() > 1) {
    auto series = std::make_unique<TTimeSeries>();
    series->OnWait = [this](TSeriesMeasurement&) { WaitSeries(); };
    series->SetSteps(ConfigFLIMWindow->NumTimeSeries->Value());
    // Seconds become whole milliseconds, so 2.5 gives 2500. The clamp comes first because a
    // negative value must not be converted to the unsigned WaitTime.
    const double wait = std::max(0.0, ConfigFLIMWindow->TimeSeriesWait->Value());
    series->WaitTime = static_cast<uint64_t>(std::nearbyint(wait * 1000));
    series->SetCurrentScanner(scanner);
    series->AddSeriesValue(std::make_unique<TSeriesOneValue>());
    // The member takes ownership before the first point is started, and the local pointer is empty
    // from here on. Later code must go through CurrentSeries.
    CurrentSeries = std::move(series);
    if (CurrentSeries->FirstMeasurementPoint() == srError) {
      PromptMessage(mtError, "Error - Unable to start Time Series");
      return {};
    }
    result = base + name(Prefix + "ts") + "_" + stamp;
    CurrentSeries->DirName = result;
  } else if ((code == kZSeries || code == kFastZ) && zSteps > 1) {
    if (AutoFocusChecked()) {
      RefuseWith("Auto focus is enabled, no z scan possible", "Auto focus is enabled, no z scan possible");
      return {};
    }
    // The window holds micrometres and the scanner works in metres: 5 becomes 5e-6.
    const double start = ConfigFLIMWindow->ZSeriesStartPos->Value() * 1e-6;
    const double stop = ConfigFLIMWindow->ZSeriesStopPos->Value() * 1e-6;
    if (code == kZSeries) {
      auto series = std::make_unique<TZScanMeasurement>();
      series->zStart = start;
      series->zStop = stop;
      series->SetSteps(zSteps);
      series->SetCurrentScanner(scanner);
      series->OnWait = [this](TSeriesMeasurement&) { WaitSeries(); };
      series->AddSeriesValue(std::make_unique<TSeriesOneValue>());
      CurrentSeries = std::move(series);
      if (CurrentSeries->FirstMeasurementPoint() == srError) {
        PromptMessage(mtError, "Error - Unable to start Z Series");
        return {};
      }
      // The first point of the series has set the scanner's z, so the edit field is brought in
      // line, converted back to micrometres. A disabled field is left alone.
      if (EditZPos != nullptr && EditZPos->isEnabled() && scanner != nullptr)
        EditZPos->SetValue(scanner->ScanParameter().StartPoint.z * 1e6);
      result = base + name(Prefix + "zs") + "_" + stamp;
      CurrentSeries->DirName = result;
    } else if (scanner != nullptr) {
      // Here the scanner runs the whole stack as one scan, so no CurrentSeries is made. From 2 to
      // 12 µm the start is 2e-6 m and the length 1e-5 m; a stop below the start gives a negative
      // length. The check comes after all fields are set because it judges them together.
      TScanParameter& p = scanner->ScanParameter();
      p.StartPoint.z = static_cast<float>(start);
      p.StackAxis = aiZ;
      p.StackPixels = zSteps;
      p.StackLength = static_cast<float>(stop - start);
      p.NumberOfFrames = 1;
      if (!scanner->CheckScanParameter()) {
        RefuseWith("Scan parameter are invalid, no fast z scan possible",
                   "Scan parameter are invalid, no fast z scan possible");
        return {};
      }
      result = base + name(Prefix + "fastz") + "_" + stamp;
    }
  }
  return result;
}

void TMeasImagingFrame::GetScannerOptions(TSelectionStyle Style) {
  TMeasBaseFrame::GetScannerOptions(Style);
  TScanner* scanner = CurrentScanner();
  if (scanner == nullptr || ConfigFLIMWindow == nullptr) return;
  TScanParameter& p = scanner->ScanParameter();
  // The preview stays in a single plane even when a fast z-scan is chosen, so the stack is cleared
  // for it.
  if (IsOsciRun() || SeriesCode() != kFastZ) {
    // When the slow axis is z, the z start belongs to the scan range itself and the position field
    // must not overwrite it.
    if (p.SlowAxis != aiZ && EditZPos != nullptr)
      p.StartPoint.z = static_cast<float>(EditZPos->Value() * 1e-6);
    p.StackAxis = aiNone;
    p.StackPixels = 0;
    p.StackLength = 0;
  } else {
    const double start = ConfigFLIMWindow->ZSeriesStartPos->Value();
    p.StartPoint.z = static_cast<float>(start * 1e-6);
    p.StackAxis = aiZ;
    p.StackPixels = ConfigFLIMWindow->ZSeriesNumSteps->Value();
    p.StackLength = static_cast<float>((ConfigFLIMWindow->ZSeriesStopPos->Value() - start) * 1e-6);
  }
  if (Style != ssImage) return;
  // Passes over a scanner that is not there and a parameter that is missing or not an integer, so
  // both scanners can be set below without asking which one is fitted or active.
  auto setInt = [](TScanner* s, const char* param, int64_t value) {
    if (s == nullptr) return;
    if (auto* p = dynamic_cast<TIntParam*>(s->ConfigParameter().ParamByName(param))) p->SetValue(value);
  };
  setInt(PiezoScanner(), "LearningTime", ConfigFLIMWindow->GetLearnTime());
  setInt(GalvoScanner(), "BidirectionalOffset", ConfigFLIMWindow->GetBiDirOffset());
  p.IsBidirectional = ConfigFLIMWindow->GetIsBidir();
}

void TMeasImagingFrame::GetSettingsForImageMeasurement() {
  TMeasBaseFrame::GetSettingsForImageMeasurement();
  if (CurrentMeasurement && ConfigFLIMWindow != nullptr)
    CurrentMeasurement->SetWriteWJF(ConfigFLIMWindow->GetWriteWJF() || OnlineConfig().ExportWJFChecked());
  // A fast z-scan is one pass through the stack, hence a single frame. The acquisition time goes
  // to the device's maximum so that a shorter time set by the user does not cut the stack off.
  if (ConfigFLIMWindow != nullptr && SeriesCode() == kFastZ &&
      ConfigFLIMWindow->ZSeriesNumSteps->Value() > 1) {
    if (TScanner* scanner = CurrentScanner()) scanner->ScanParameter().NumberOfFrames = 1;
    if (TTCSPCDevice* device = ActiveTCSPC())
      device->SetValue(dpAcqTime, device->GetValueRange(dpAcqTime).MaxValue);
  }
}

void TMeasImagingFrame::AddTagsToRawData(TMeasurement& Measurement) {
  TMeasBaseFrame::AddTagsToRawData(Measurement);
  if (Measurement.MeasMode() != mmImage) return;
  // The parts are joined by semicolons in a fixed order; an anisotropy measurement with FRET
  // channels gives "FLIM;FRET;Anisotropy". Measurements other than images leave before this and
  // get no such header.
  std::string type = "FLIM";
  if (HasFRETChannels) type += ";FRET";
  if (VCS().Mode() == vmAnisotropy) type += ";Anisotropy";
  Measurement.AddHeader("MeasurementType", -1, htAnsiString, TVarValue(type));
}

// ---- live views ----------------------------------------------------------------------------

void TMeasImagingFrame::FLIMSettingstoLiveView(TLiveFastFLIMImage* Image) {
  if (Image == nullptr) return;
  // The lock is applied before the handler is attached, so setting up a new image cannot call back
  // into FLIMSettingsChange and write to the lock.
  ApplyLock(*FLIMLock, *Image, true);
  Image->OnSettingsChange = [this](TLiveViewBase* s) { FLIMSettingsChange(s); };
}

void TMeasImagingFrame::FLIMSettingsChange(TLiveViewBase* Sender) {
  auto* image = dynamic_cast<TLiveFastFLIMImage*>(Sender);
  // A lifetime-FRET image is a lifetime image too, but its efficiency scale has a lock of its own.
  if (image == nullptr || dynamic_cast<TLiveLTFRETImage*>(image) != nullptr) return;
  // The sender's state becomes the shared lock and is then given to the other lifetime images.
  // Unlocking spreads too: the others lose their flag but keep the limits they have.
  TakeLock(*FLIMLock, *image, true);
  for (TLiveFastFLIMImage* other : LiveViewsOf<TLiveFastFLIMImage>(OverView()))
    if (other != image && dynamic_cast<TLiveLTFRETImage*>(other) == nullptr) FLIMSettingstoLiveView(other);
}

// Settings flow in both directions. With automatic maximum the view finds the value and the
// settings follow; otherwise the settings are imposed on the view. Preview and measurement have
// separate values. With several automatic histograms, the last one visited leaves its maximum in
// the settings.
void TMeasImagingFrame::HistSettingsChanged(QObject*) {
  IImagingOnlineConfig& config = OnlineConfig();
  const bool m = IsOsciRun();
  for (TImgHistoLiveView* view : LiveViewsOf<TImgHistoLiveView>(OverView())) {
    view->SetIntensityWeighted(config.GetHistIntensityWeighted(m));
    view->SetMaxLTAuto(config.GetHistAutoMaxLT(m));
    if (view->MaxLTAuto())
      config.SetHistMaxLT(m, view->MaxLT());
    else
      view->SetMaxLT(static_cast<float>(config.GetHistMaxLT(m)));
  }
}

void TMeasImagingFrame::SaturationChanged(QObject*) {
  for (TLiveFastFLIMImage* image : LiveViewsOf<TLiveFastFLIMImage>(OverView()))
    image->SetSaturationLimit(OnlineConfig().GetSaturation());
}

void TMeasImagingFrame::AutoExpSettingsChanged(QObject*) {
  const bool preview = IsOsciRun();
  for (TImageLive* image : LiveViewsOf<TImageLive>(OverView())) {
    image->SetDoAutoExpBmp(OnlineConfig().GetAutoExpBmp(preview));
    image->SetDoAutoExpTiff(OnlineConfig().GetAutoExpTiff(preview));
  }
}

// Rebuilds the live views for a start. The old images are cleared before the fast analyses,
// because they refer to those by index. Without an overview, a pixel writer or an arranger nothing
// is changed.
void TMeasImagingFrame::SetImageAnalyses() {
  IOverviewPanel* overview = OverView();
  TSDVRWriterAnalysis* writer = PixelWriter();
  if (overview == nullptr || writer == nullptr || SetupArranger == nullptr) return;
  IImagingOnlineConfig& config = OnlineConfig();
  const bool fastZ = MultiStepFastZ();
  // View indices of the first image, first histogram, time trace and decay, in that order; -1
  // means not made. AddTraceDecayAndSelect uses the slot number as the user's choice of default
  // view.
  int32_t first[4] = {-1, -1, -1, -1};
  if (fastZ) writer->SetCountsPerPixelLimit(0);
  overview->ClearLiveImages();
  writer->SetFastAnalysis(0);
  for (int32_t k = 0; k < SetupArranger->NumAnalysisChannels(); ++k) {
    const int32_t pie = PIEIdxToRealPIE(SetupArranger->AnalysisChannels(k).PIEIndex());
    // A channel without a real PIE window gets no analysis, so analysis numbers need not match
    // channel numbers: if channel 1 of three is skipped, channel 2 gets the second analysis.
    // AnalysisChannelIdx keeps the link.
    if (pie < 0) continue;
    const int32_t f = AddChannelFastAnalysis(k, pie);
    AddChannelViews(k, f, config.ImageVisible(), config.HistogramVisible(), fastZ, first);
  }
  AddTraceDecayAndSelect(first);
}

// Translates the channel's active inputs into the logical channels of its PIE window and marks
// them for the writer. A measurement sums its frames, while the preview does not.
int32_t TMeasImagingFrame::AddChannelFastAnalysis(int32_t Channel, int32_t RealPIE) {
  TSDVRWriterAnalysis* writer = PixelWriter();
  TAnalysisChannel& channel = SetupArranger->AnalysisChannels(Channel);
  const int32_t f = writer->AddFastAnalysis();
  TFastAnalysis& fast = writer->FastAnalysis()[static_cast<size_t>(f)];
  fast.Channels.reset();
  fast.AnalysisChannelIdx = Channel;
  fast.SumFrames = !IsOsciRun();
  for (int32_t i = 0; i < SetupArranger->NumTCSPCChannels(); ++i) {
    if (!channel.TCSPCChnlActive(i)) continue;
    const int32_t logical = PIEMaker().LogChannel(i, RealPIE);
    // The mask is addressed by logical channels 0 to 255; an input that maps outside this range is
    // left out instead of being set out of bounds.
    if (logical >= 0 && logical <= 255) fast.Channels.set(static_cast<size_t>(logical));
  }
  return f;
}

void TMeasImagingFrame::AddChannelViews(int32_t Channel, int32_t Fast, bool ImageVisible,
                                        bool HistogramVisible, bool FastZViews, int32_t (&Indices)[4]) {
  IOverviewPanel* overview = OverView();
  IImagingOnlineConfig& config = OnlineConfig();
  const bool preview = IsOsciRun();
  const TAnalysisChannel& channel = SetupArranger->AnalysisChannels(Channel);
  auto image = std::make_unique<TLiveFastFLIMImage>();
  FLIMSettingstoLiveView(image.get());
  image->SetFastAnalysisIdx(Fast);
  image->SetName(channel.Name());
  image->SetDoAutoExpBmp(config.AutoExpBmpBox());
  image->SetDoAutoExpTiff(config.AutoExpTiffBox());
  image->SetExportPath(config.GetExportPath());
  image->SetSaturationLimit(config.GetSaturation());
  // Ownership moves to the overview on the next step, so the plain pointer is kept for the stack
  // views, which copy the name and scale from this image.
  TLiveFastFLIMImage* shown = image.get();
  const int32_t index = overview->AddLiveImage(std::move(image), ImageVisible);
  // Only the first channel fills the slot, so the default view chosen later is that of the first
  // usable channel.
  if (Indices[0] < 0) Indices[0] = index;
  if (!preview && FastZViews) SetFastZStackAnalyses(shown);
  auto histogram = std::make_unique<TImgHistoLiveView>();
  histogram->SetFastAnalysisIdx(Fast);
  histogram->SetSDVRWriter(PixelWriter());
  histogram->SetCountRateMeter(CountRateMeter);
  histogram->SetIntensityWeighted(config.GetHistIntensityWeighted(preview));
  histogram->SetName(channel.Name() + " LT Histogram");
  histogram->SetMaxLTAuto(config.GetHistAutoMaxLT(preview));
  histogram->SetMaxLT(config.GetHistAutoMaxLT(preview) ? -1.0f
                                                       : static_cast<float>(config.GetHistMaxLT(preview)));
  const int32_t hIndex = overview->AddLiveImage(std::move(histogram), HistogramVisible);
  if (Indices[1] < 0) Indices[1] = hIndex;
}

// Runs after the channel views, since the default view can be picked only when the four slots are
// filled. The integration time is converted from milliseconds to seconds, 250 to 0.25. In preview
// the trace and the decay are shown whatever the visibility boxes say.
void TMeasImagingFrame::AddTraceDecayAndSelect(int32_t (&Indices)[4]) {
  IImagingOnlineConfig& config = OnlineConfig();
  const bool preview = IsOsciRun();
  const double integration = config.GetIntegrationTime(preview) * 0.001;
  Indices[2] =
      preview ? CreateTimeTrace(true, integration) : CreateTimeTrace(config.TimeTraceVisible(), integration);
  const std::string asciiPath =
      !preview && config.TCSPCAutoExportASCII() ? config.GetExportPath() : std::string();
  Indices[3] = CreateLiveTCSPC(config.TCSPCVisible() || preview, config.TCSPCFitting(), asciiPath);
  const int32_t which = config.GetDefaultAnalysisIdx(preview);
  // A choice outside 0 to 3, or a view that was not made, falls back to the first view.
  const int32_t shownIndex = which >= 0 && which < 4 ? Indices[which] : -1;
  if (IOverviewPanel* overview = OverView()) overview->SetLiveViewIndex(shownIndex >= 0 ? shownIndex : 0);
}

// Adds the view of the latest frame beside the summed image of a fast z-scan: a second analysis on
// the same channels that does not sum. Returns its index, or -1 when the image has no valid
// analysis.
int32_t TMeasImagingFrame::SetFastZStackAnalyses(TLiveFastFLIMImage* Image) {
  IOverviewPanel* overview = OverView();
  TSDVRWriterAnalysis* writer = PixelWriter();
  if (Image == nullptr || overview == nullptr || writer == nullptr) return -1;
  const int32_t source = Image->FastAnalysisIdx();
  if (source < 0 || source >= writer->NumFastAnalysis()) return -1;
  const int32_t f = writer->AddFastAnalysis();
  // Both references are fetched after AddFastAnalysis, because adding an entry may move the
  // existing ones.
  TFastAnalysis& copy = writer->FastAnalysis()[static_cast<size_t>(f)];
  const TFastAnalysis& from = writer->FastAnalysis()[static_cast<size_t>(source)];
  copy.Channels = from.Channels;
  copy.AnalysisChannelIdx = from.AnalysisChannelIdx;
  copy.SumFrames = false;
  auto last = std::make_unique<TLiveFastFLIMImage>();
  last->SetFastAnalysisIdx(f);
  last->SetName(Image->Name() + " (Last Frame)");
  FLIMSettingstoLiveView(last.get());
  // FLIMSettingstoLiveView passes limits on only when the lock is set. Copying them here makes
  // both images start with the same scale when it is not.
  last->SetMinRainbow(Image->MinRainbow());
  last->SetMaxRainbow(Image->MaxRainbow());
  last->SetColorEnabled(Image->ColorEnabled());
  last->SetDoAutoExpBmp(false);
  last->SetDoAutoExpTiff(false);
  last->SetExportPath("");
  overview->AddLiveImage(std::move(last), OnlineConfig().ImageVisible());
  // One trace covers all channels, so only the first channel's call creates it and later calls
  // find it, hidden or not.
  if (LiveViewsOf<TFrameIntensityTrace>(overview).empty()) {
    writer->SetMakeFrIntArrAllCh(true);
    auto trace = std::make_unique<TFrameIntensityTrace>();
    trace->SetName("Intensity per Frame (all Channels)");
    trace->SetSDVRWriter(writer);
    trace->SetFastAnaIdx(-1);
    if (TScanner* scanner = CurrentScanner()) {
      const TScanParameter& p = scanner->ScanParameter();
      // The axis is in micrometres: a start of 2e-6 m and a length of 1e-5 m run from 2 to 12 over
      // StackPixels points. The scanner's stack must therefore be set before the views are built.
      trace->SetXAxis(p.StartPoint.z * 1e6, (p.StartPoint.z + p.StackLength) * 1e6, p.StackPixels,
                      "Z Position", "µm");
    }
    trace->Restart();
    overview->AddLiveImage(std::move(trace), true);
  }
  return f;
}

void TMeasImagingFrame::SetImageSeriesAnalyses() {
  TMeasBaseFrame::SetImageSeriesAnalyses();
  // The base call comes first because the loop reaches only the series views that the overview
  // holds by then.
  for (TSeriesLiveBase* view : LiveViewsOf<TSeriesLiveBase>(OverView())) {
    view->SetDoAutoExportASCII(OnlineConfig().SeriesAutoExportASCII());
    view->SetExportPath(OnlineConfig().GetExportPath());
  }
}

// ---- the FLIM type ------------------------------------------------------------------------

void TMeasFLIMFrame::AddTagsToVMR(TLiveViewBase* Sender, TVMRObject* VMRO) {
  TMeasImagingFrame::AddTagsToVMR(Sender, VMRO);
  // Only fast lifetime images, including derived classes, are linked to the series, and only while
  // one exists; a single image gets its tags from the base alone.
  if (VMRO != nullptr && CurrentSeries && VMRO->InheritsFrom(TVMROnlineFastFLIM::StaticClass()))
    CurrentSeries->AddResultLink(*VMRO);
}

std::string TMeasFLIMFrame::GetImageMeasurementName() {
  return GetImageMeasurementName2("FLIM");
}

// Ties each class name to a factory, so this must run before a frame is asked for by name. A new
// imaging type has to be added here or through a registration function of its own, as the last
// three are.
void RegisterImagingFrames() {
  RegisterMeasFrameClass("TMeasFLIMFrame",
                         [](QWidget* Owner) -> TMeasBaseFrame* { return new TMeasFLIMFrame(Owner); });
  RegisterMeasFrameClass("TMeasLTFRETFrame",
                         [](QWidget* Owner) -> TMeasBaseFrame* { return new TMeasLTFRETFrame(Owner); });
  RegisterMeasFrameClass("TMeasFRETImgFrame",
                         [](QWidget* Owner) -> TMeasBaseFrame* { return new TMeasFRETImgFrame(Owner); });
  RegisterMeasFrameClass("TMeasAnisotropyFrame",
                         [](QWidget* Owner) -> TMeasBaseFrame* { return new TMeasAnisotropyFrame(Owner); });
  RegisterISMFrame();
  RegisterSingleMolFrame();
  RegisterFRAPFrame();
}

}  // namespace vsk
