/*
 * Drives single-molecule measurements on top of the imaging frame: point runs with stop conditions
 * on falling or low intensity, the live views for images, points and point series, and an
 * automatic mode that finds spots in a tile and measures them before scanning the next tile. In
 * that mode the tile series and the point series take turns in CurrentSeries, while the other one
 * waits in PausedTiling() or PausedMultiPoint(). StopAndNextMeasurement is the switch: a finished
 * tile is stored, parked and searched for spots, and after its last point the point series is
 * parked and the tiling resumed. Store, park, search and restore have to run in that order,
 * because the search reads the stored results through the parked tiling. StopMeasurement and a
 * failed point start end whatever is still parked and put the attenuator back. The limit edits in
 * the point panel mirror two pop-up windows, and both feed the checks handed to the count rate
 * meter.
 */
#include "ui/measurement/gui/MeasSingleMolFrame.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "data/VMRAnisotropyResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRFLIMResult.h"
#include "data/VMRFRETResult.h"
#include "data/VMRTCSPCResult.h"
#include "engine/CRMAnalysis.h"
#include "engine/CountRateAnalysis.h"
#include "engine/CurrentMeasurement.h"
#include "engine/PIEMaker.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "engine/TileScanSeries.h"
#include "foundation/CommonFunctions.h"
#include "foundation/Logging.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/automation/AutomationDevice.h"
#include "instrument/automation/AutomationField.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/startup/BootUp.h"
#include "liveview/LiveFRETImage.h"
#include "liveview/SeriesHistoChan.h"
#include "liveview/SeriesTraceChan.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/ObjectEntry.h"
#include "ui/measurement/FindSpots.h"
#include "ui/measurement/MeasGUIRules.h"
#include "ui/measurement/MeasStartRules.h"
#include "ui/measurement/gui/BleachLimitWin.h"
#include "ui/measurement/gui/ConfigSMImageWin.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "ui/measurement/gui/OnlineConfigBase.h"
#include "ui/measurement/gui/SpotSelection.h"
#include "ui/optical/Chromophores.h"
#include "ui/optical/LaserSelection.h"
#include "ui/optical/VirtualChannels.h"

namespace vsk {

namespace {

void ShowError(const std::string& Text, QWidget* Parent) {
  PromptMessage(mtError, QString::fromStdString(Text), Parent);
}

void FailWith(const std::string& Text, QWidget* Parent) {
  LogError(GUILogSource(), Text);
  ShowError(Text, Parent);
}

// A null series gives false, since dynamic_cast of a null pointer yields null. Callers can
// therefore pass CurrentSeries.get() without first asking whether a series exists.
bool IsMultiPoint(const TSeriesMeasurement* Series) {
  return dynamic_cast<const TMultiPointSeries*>(Series) != nullptr;
}

// Both tile series classes take part in the pause-and-measure-points cycle. A further tiling class
// has to be added here, or StopAndNextMeasurement treats its tiles as ordinary steps.
bool IsTiling(const TSeriesMeasurement* Series) {
  return dynamic_cast<const TTileScanSeries*>(Series) != nullptr ||
         dynamic_cast<const TSmallTileScanSeries*>(Series) != nullptr;
}

// Hands the edit over to the panel: setParent makes the panel its owner in the Qt object tree, and
// the layout lets the edit fill the panel without margins.
void FillPanel(QWidget* Panel, QWidget* Edit) {
  auto* layout = new QHBoxLayout(Panel);
  layout->setContentsMargins(0, 0, 0, 0);
  Edit->setParent(Panel);
  layout->addWidget(Edit);
}

constexpr const char* kStopHint = "Stops measurement after the intensity is falling|MEASGUI_StopIntRed";
constexpr const char* kPanelHint =
    "Percent of the initial intensity the measurement should stop at|MEASGUI_StopIntRed";

}  // namespace

// ---- parked series -----------------------------------------------------------------------------

void TPausedSeriesMeas::Park(int32_t LiveView) {
  CurrentSeriesSave = std::move(CurrentSeries);
  CurrentMeasModeSave = CurrentMeasMode;
  GlobalBinWidthSave = GlobalBinWidth;
  FirstMeasurementSave = FirstMeasurement;
  LiveViewSave = LiveView;
}

// Counterpart of Park: the series moves back and the slot becomes empty, which other methods read
// as "nothing parked". The return value is the live view index that was showing at the time of
// parking; the caller selects it again once the views have been rebuilt.
int32_t TPausedSeriesMeas::Restore() {
  CurrentSeries = std::move(CurrentSeriesSave);
  CurrentMeasMode = CurrentMeasModeSave;
  GlobalBinWidth = GlobalBinWidthSave;
  FirstMeasurement = FirstMeasurementSave;
  return LiveViewSave;
}

// Ends a parked series for good. The series is interrupted before it is destroyed, and the image
// GUID is cleared even when nothing was parked, so that later point data is not linked to an old
// tile.
void TPausedSeriesMeas::Free() {
  if (CurrentSeriesSave) {
    CurrentSeriesSave->InterruptSeries();
    CurrentSeriesSave.reset();
  }
  SDVRGUID = TGUID{};
  LiveViewSave = -1;
}

// The tiling slot is a function-local static, created on first use and shared by the whole
// process. Several frames would therefore see the same parked tiling.
TPausedSeriesMeas& PausedTiling() {
  static TPausedSeriesMeas paused;
  return paused;
}

// Besides the parked point series, this slot holds SeriesValueSave. Those pointers are filled
// while the point series is still the current one, so they are in use even when CurrentSeriesSave
// is empty.
TPausedSeriesMeas& PausedMultiPoint() {
  static TPausedSeriesMeas paused;
  return paused;
}

// ---- construction and windows -------------------------------------------------------------------

TMeasSingleMolFrame::TMeasSingleMolFrame(QWidget* Owner)
    : TMeasImagingFrame(Owner),
      FOwnFRETLock(std::make_unique<TRainbowLockSettings>()),
      FFRETLock(FOwnFRETLock.get()) {
  // The edits start hidden and appear when their check box is ticked. The explicit hide matters:
  // Qt does not show a child that was hidden this way when its parent panel is shown.
  BleachLimitEditP = new TFloatParamEdit;
  BleachLimitEditP->SetDigits(0);
  BleachLimitEditP->SetParamUnit("%");
  BleachLimitEditP->SetValue(80);
  BleachLimitEditP->hide();
  MinLimitEditP = new TFloatParamEdit;
  MinLimitEditP->SetDigits(1);
  MinLimitEditP->SetParamUnit("kcps");
  MinLimitEditP->SetValue(8);
  MinLimitEditP->hide();

  // The spot search beside the point buttons, the two stop conditions under the point limits.
  PointPanel->resize(PointPanel->width(), 168);
  PointPanel->setMinimumHeight(168);
  AutoSpotButton = new QPushButton("VeskFinder", PointPanel);
  AutoSpotButton->setObjectName("AutoSpotButton");
  AutoSpotButton->setGeometry(195, 4, 115, 24);
  SetControlHint(AutoSpotButton, "Search and mark  diffraction limited spots|MEASGUI_VeskFinder@@MAIN");
  UseBleachingLimitP = new QCheckBox("reduction of intensity", PointPanel);
  UseBleachingLimitP->setGeometry(5, 114, 170, 20);
  SetControlHint(UseBleachingLimitP, kStopHint);
  BleachLimitPanelP = new QWidget(PointPanel);
  BleachLimitPanelP->setGeometry(180, 112, 90, 24);
  SetControlHint(BleachLimitPanelP, kPanelHint);
  FillPanel(BleachLimitPanelP, BleachLimitEditP);
  BleachLimitButtonP = new QPushButton("...", PointPanel);
  BleachLimitButtonP->setGeometry(275, 112, 30, 24);
  UseMinLimitP = new QCheckBox("minimum intensity", PointPanel);
  UseMinLimitP->setGeometry(5, 142, 170, 20);
  SetControlHint(UseMinLimitP, kStopHint);
  MinLimitPanelP = new QWidget(PointPanel);
  MinLimitPanelP->setGeometry(180, 140, 90, 24);
  SetControlHint(MinLimitPanelP, kPanelHint);
  FillPanel(MinLimitPanelP, MinLimitEditP);
  MinLimitButtonP = new QPushButton("...", PointPanel);
  MinLimitButtonP->setGeometry(275, 140, 30, 24);

  // The signals are connected after the start values are set, so building the frame does not push
  // those values into the limit windows. That happens later through UpdateWindowsFromEdits or a
  // change by the user.
  connect(AutoSpotButton, &QPushButton::clicked, this, [this] { AutoSpotButtonClick(); });
  connect(UseBleachingLimitP, &QCheckBox::toggled, this, [this] { UseBleachingLimitPClick(); });
  connect(UseMinLimitP, &QCheckBox::toggled, this, [this] { UseMinLimitPClick(); });
  connect(BleachLimitEditP, &TParamEdit::OnValue, this, [this] { BleachLimitChange(); });
  connect(MinLimitEditP, &TParamEdit::OnValue, this, [this] { MinLimitChange(); });
  connect(BleachLimitButtonP, &QPushButton::clicked, this, [this] { BleachLimitButtonPClick(); });
  connect(MinLimitButtonP, &QPushButton::clicked, this, [this] { MinLimitButtonPClick(); });
}

TMeasSingleMolFrame::~TMeasSingleMolFrame() = default;

// The base class runs first, so the two window pointers set here have the last word. They refer to
// the shared single-molecule window and do not own it.
void TMeasSingleMolFrame::CreateConfigWindows() {
  TMeasImagingFrame::CreateConfigWindows();
  TConfigSMImageWin& win = ConfigSMImageWin();
  ConfigFLIMWindow = &win;
  ConfigGUIWin = &win;
  win.SetOnScanDirChange([this](QObject* s) { ScanDirChange(s); });
  win.ChooseSeriesMeasurement->SetOnContentChange([this](QObject* s) { EnableTSEvent(s); });
}

// The fit button is swallowed here and does not reach the base class. The live configuration
// button is handled here only while an online window exists; otherwise it takes the base class
// path like the remaining buttons.
void TMeasSingleMolFrame::ExternalButtonClick(TExtButtonID Button) {
  if (Button == ebFIT) return;
  if (Button == ebLiveConfig && OnlineWindow() != nullptr) {
    OnlineWindow()->ShowConfigWindow();
    return;
  }
  TMeasImagingFrame::ExternalButtonClick(Button);
}

void TMeasSingleMolFrame::CloseMeasurementGUI() {
  TMeasImagingFrame::CloseMeasurementGUI();
  BleachLimitWin().close();
}

void TMeasSingleMolFrame::ScannerChanged() {
  TMeasImagingFrame::ScannerChanged();
  ConfigSMImageWin().MakeHardwareSettings();
}

// ---- sample map --------------------------------------------------------------------------------

int32_t TMeasSingleMolFrame::NumPointSelections() const {
  IOverviewPanel* overview = OverView();
  return overview != nullptr ? overview->NumPointSelections() : 0;
}

void TMeasSingleMolFrame::SetOverViewPanel(QWidget* Panel) {
  TMeasImagingFrame::SetOverViewPanel(Panel);
  if (IOverviewPanel* overview = OverviewOf(Panel)) overview->SetSelectionsEnabled(true, true, false);
}

// A series normally needs two points. While a tiling is parked a single point is enough, matching
// the rule in GetPointMeasurementName that makes a series out of one point for a tile.
void TMeasSingleMolFrame::SelectionChanged() {
  SetPointSeriesStatus("Series");
  const int32_t n = NumPointSelections();
  SetPointSeriesStatusVisible(n >= 2 || (n >= 1 && PausedTiling().CurrentSeriesSave != nullptr));
}

void TMeasSingleMolFrame::OverViewActiveEntryChanged() {
  TMeasImagingFrame::OverViewActiveEntryChanged();
  // The spot finder can filter by FRET values when this run measures them or when the image it
  // searches already holds them.
  const bool fret = HasFRETChannels || MapEntryHasFRETResult(OverView());
  TConfigSMImageWin& win = ConfigSMImageWin();
  win.SetHasFSFRETEffMax(fret);
  win.SetHasFSFRETEffMin(fret);
  win.SetHasFSFRETStoiMax(fret);
  win.SetHasFSFRETStoiMin(fret);
}

// Preparing the devices can change which channels measure FRET, so the spot finder's FRET filters
// are worked out again afterwards.
void TMeasSingleMolFrame::PrepareDevicefromChromophores() {
  TMeasImagingFrame::PrepareDevicefromChromophores();
  OverViewActiveEntryChanged();
}

void TMeasSingleMolFrame::AutoSpotButtonClick() {
  // The namespace qualifier is needed: inside this method the plain name finds the member, which
  // takes no arguments and hides the free function.
  vsk::AutoSpotButtonClick(OverView(), &ConfigSMImageWin());
}

// ---- stop-condition controls -------------------------------------------------------------------

void TMeasSingleMolFrame::UseBleachingLimitPClick() {
  BleachLimitEditP->setVisible(UseBleachingLimitP->isChecked());
}

void TMeasSingleMolFrame::UseMinLimitPClick() {
  MinLimitEditP->setVisible(UseMinLimitP->isChecked());
}

void TMeasSingleMolFrame::BleachLimitChange() {
  BleachLimitWin().SetBleachValue(static_cast<int32_t>(RoundHalfEven(BleachLimitEditP->Value())));
}

// The edit shows kcps while the window holds whole counts per second, so 8.5 becomes 8500. The
// window is only written when its value differs, which keeps edit and window from notifying each
// other in circles.
void TMeasSingleMolFrame::MinLimitChange() {
  const auto cps = static_cast<int32_t>(RoundHalfEven(MinLimitEditP->Value() * 1000));
  if (BleachCountsWin().BleachValue() != cps) BleachCountsWin().SetBleachValue(cps);
}

// The change handler is set each time the window is opened, because the window is shared and its
// callback has to lead to the frame that opened it.
void TMeasSingleMolFrame::BleachLimitButtonPClick() {
  BleachLimitWin().OnBleachValueChange = [this](QObject*) { BleachWinChange(); };
  BleachLimitWin().ShowWindow(SetupArranger);
}

// The window gets the current edit value before the handler is installed, so this first write does
// not come back through BleachCountsWinChange.
void TMeasSingleMolFrame::MinLimitButtonPClick() {
  BleachCountsWin().SetBleachValue(static_cast<int32_t>(RoundHalfEven(MinLimitEditP->Value() * 1000)));
  BleachCountsWin().OnBleachValueChange = [this](QObject*) { BleachCountsWinChange(); };
  BleachCountsWin().ShowWindow(SetupArranger);
}

void TMeasSingleMolFrame::BleachWinChange() {
  const int32_t value = BleachLimitWin().BleachValue();
  if (value != static_cast<int32_t>(RoundHalfEven(BleachLimitEditP->Value())))
    BleachLimitEditP->SetValue(value);
}

// The way back from the window: 8500 counts per second become 8.5 in the edit. Both sides are
// compared as rounded whole counts per second, so an edit that already stands for this value is
// left untouched.
void TMeasSingleMolFrame::BleachCountsWinChange() {
  const int32_t value = BleachCountsWin().BleachValue();
  if (value != static_cast<int32_t>(RoundHalfEven(MinLimitEditP->Value() * 1000)))
    MinLimitEditP->SetValue(value / 1000.0);
}

// Pushes both edits into their windows explicitly, so the windows agree with the edits after a
// load or reset whether or not setting a value raised a change signal.
void TMeasSingleMolFrame::UpdateWindowsFromEdits() {
  BleachLimitChange();
  MinLimitChange();
}

// ---- settings ----------------------------------------------------------------------------------

void TMeasSingleMolFrame::InitConfig(TUserSettingsCategories Category) {
  TMeasImagingFrame::InitConfig(Category);
  // The handle doubles as a "not yet registered" mark, so a second call for the same category does
  // not register the lock again.
  if (Category == uscGUISetting && FFRETLockHandle == kNoSetting)
    FFRETLock = RegisterLockSettings("FRETLock", FOwnFRETLock, FFRETLockHandle);
  if (Category != uscMeasurement) return;
  TSettingsManager* store = ConfigSMImageWin().SettingsStore();
  if (store == nullptr) return;
  THandleList& list = MutableSettingsList(uscMeasurement);
  // The class name is the settings group, so a renamed class would no longer find values stored
  // under the old name.
  const std::string group = ClassName();
  SettUseBleachLimitP = AddSett(list, store->RegisterBool(group, "UseBleachLimitP", false));
  SettBleachLimitP = AddSett(list, store->RegisterInteger(group, "BleachLimitP", 90));
  SettBleachAllChanP = AddSett(list, store->RegisterBool(group, "BleachAllChanP", true));
  SettBleachChanP = AddSett(list, store->RegisterInteger(group, "BleachChanP", BleachLimitWin().Channel));
  SettBleachIntTimeP = AddSett(list, store->RegisterFloat(group, "BleachIntTimeP", 1));
  SettBleachDelayTimeP = AddSett(list, store->RegisterFloat(group, "BleachDelayTimeP", 10));
  SettUseMinIntP = AddSett(list, store->RegisterBool(group, "UseMinIntP", false));
  SettMinIntP = AddSett(list, store->RegisterFloat(group, "MinIntP", 9));
  SettMinAllChanP = AddSett(list, store->RegisterBool(group, "MinAllChanP", true));
  SettMinChanP = AddSett(list, store->RegisterInteger(group, "MinChanP", BleachCountsWin().Channel));
  SettMinIntTimeP = AddSett(list, store->RegisterFloat(group, "MinIntTimeP", 1));
  SettMinDelayTimeP = AddSett(list, store->RegisterFloat(group, "MinDelayTimeP", 10));
}

// The second argument of each Get call is the value now in the control, which is passed as the
// fallback. Delay times are stored as floating point but the window takes whole seconds, hence the
// rounding helper.
void TMeasSingleMolFrame::ReloadSettings(TUserSettingsCategories Category, pugi::xml_node Node) {
  TMeasImagingFrame::ReloadSettings(Category, Node);
  if (Category != uscMeasurement) return;
  TSettingsManager* store = ConfigSMImageWin().SettingsStore();
  if (store == nullptr) return;
  TBleachLimitWin& bleach = BleachLimitWin();
  TBleachCountsWin& counts = BleachCountsWin();
  auto wholeSeconds = [](double v) { return static_cast<int32_t>(RoundHalfEven(v)); };
  UseBleachingLimitP->setChecked(store->GetBool(SettUseBleachLimitP, UseBleachingLimitP->isChecked()));
  BleachLimitEditP->SetValue(static_cast<double>(
      store->GetInteger(SettBleachLimitP, static_cast<int64_t>(BleachLimitEditP->Value()))));
  bleach.UseAllChannels->setChecked(store->GetBool(SettBleachAllChanP, bleach.UseAllChannels->isChecked()));
  // Setting a check box from code does not raise a clicked signal in Qt, so the window's handler
  // is called by hand to follow the new state.
  bleach.UseAllChannelsClick();
  bleach.Channel = static_cast<int32_t>(store->GetInteger(SettBleachChanP, bleach.Channel));
  bleach.SetIntegrationTime(store->GetFloat(SettBleachIntTimeP, bleach.GetIntegrationTime()));
  bleach.SetDelayTime(wholeSeconds(store->GetFloat(SettBleachDelayTimeP, bleach.GetDelayTime())));
  UseMinLimitP->setChecked(store->GetBool(SettUseMinIntP, UseMinLimitP->isChecked()));
  MinLimitEditP->SetValue(store->GetFloat(SettMinIntP, MinLimitEditP->Value()));
  counts.UseAllChannels->setChecked(store->GetBool(SettMinAllChanP, counts.UseAllChannels->isChecked()));
  counts.UseAllChannelsClick();
  counts.Channel = static_cast<int32_t>(store->GetInteger(SettMinChanP, counts.Channel));
  counts.SetIntegrationTime(store->GetFloat(SettMinIntTimeP, counts.GetIntegrationTime()));
  counts.SetDelayTime(wholeSeconds(store->GetFloat(SettMinDelayTimeP, counts.GetDelayTime())));
  // Runs last, when both edits hold their loaded values, so that the windows take over the final
  // numbers.
  UpdateWindowsFromEdits();
}

void TMeasSingleMolFrame::StoreConfig(TUserSettingsCategories Category) {
  TMeasImagingFrame::StoreConfig(Category);
  if (Category != uscMeasurement) return;
  TSettingsManager* store = ConfigSMImageWin().SettingsStore();
  if (store == nullptr) return;
  TBleachLimitWin& bleach = BleachLimitWin();
  TBleachCountsWin& counts = BleachCountsWin();
  store->SetBool(SettUseBleachLimitP, UseBleachingLimitP->isChecked());
  store->SetInteger(SettBleachLimitP, static_cast<int64_t>(RoundHalfEven(BleachLimitEditP->Value())));
  store->SetBool(SettBleachAllChanP, bleach.UseAllChannels->isChecked());
  store->SetInteger(SettBleachChanP, bleach.Channel);
  store->SetFloat(SettBleachIntTimeP, bleach.GetIntegrationTime());
  store->SetFloat(SettBleachDelayTimeP, bleach.GetDelayTime());
  store->SetBool(SettUseMinIntP, UseMinLimitP->isChecked());
  store->SetFloat(SettMinIntP, MinLimitEditP->Value());
  store->SetBool(SettMinAllChanP, counts.UseAllChannels->isChecked());
  store->SetInteger(SettMinChanP, counts.Channel);
  store->SetFloat(SettMinIntTimeP, counts.GetIntegrationTime());
  store->SetFloat(SettMinDelayTimeP, counts.GetDelayTime());
}

// The limits go back to 90 percent and 9 kcps, the defaults used at registration. The
// constructor's 80 and 8 are only the start values until settings are loaded or reset.
void TMeasSingleMolFrame::ResetSettings(TUserSettingsCategories Category) {
  TMeasImagingFrame::ResetSettings(Category);
  if (Category == uscGUISetting) {
    FFRETLock->Locked = false;
    FFRETLock->WithRainbowColors = true;
    FFRETLock->MinValue = 0;
    FFRETLock->MaxValue = 0;
  }
  if (Category != uscMeasurement) return;
  TBleachLimitWin& bleach = BleachLimitWin();
  TBleachCountsWin& counts = BleachCountsWin();
  UseBleachingLimitP->setChecked(false);
  BleachLimitEditP->SetValue(90);
  bleach.UseAllChannels->setChecked(true);
  bleach.UseAllChannelsClick();
  bleach.SetIntegrationTime(1);
  bleach.SetDelayTime(10);
  UseMinLimitP->setChecked(false);
  MinLimitEditP->SetValue(9);
  counts.UseAllChannels->setChecked(true);
  counts.UseAllChannelsClick();
  counts.SetIntegrationTime(1);
  counts.SetDelayTime(10);
  UpdateWindowsFromEdits();
}

// ---- live views --------------------------------------------------------------------------------

void TMeasSingleMolFrame::FRETSettingstoLiveView(TLiveFRETImage* Image) {
  if (Image == nullptr) return;
  Image->SetRainbowLocked(FFRETLock->Locked);
  if (FFRETLock->Locked) {
    Image->SetColorEnabled(FFRETLock->WithRainbowColors);
    Image->SetMinRainbow(FFRETLock->MinValue);
    Image->SetMaxRainbow(FFRETLock->MaxValue);
  }
  // The callback is attached after the values have been written, so on a new image these writes do
  // not come back as changes made by the user.
  Image->OnSettingsChange = [this](TLiveViewBase* s) { FRETSettingsChange(s); };
}

// Carries a change made in one FRET image to the shared lock and from there to the other listed
// FRET images. The range is only taken over while the sender is locked, so the last locked range
// survives an unlock.
void TMeasSingleMolFrame::FRETSettingsChange(TLiveViewBase* Sender) {
  auto* image = dynamic_cast<TLiveFRETImage*>(Sender);
  if (image == nullptr) return;
  FFRETLock->Locked = image->RainbowLocked();
  if (FFRETLock->Locked) {
    FFRETLock->WithRainbowColors = image->ColorEnabled();
    FFRETLock->MinValue = image->MinRainbow();
    FFRETLock->MaxValue = image->MaxRainbow();
  }
  for (TLiveFRETImage* other : ListedViewsOf<TLiveFRETImage>())
    if (other != image) FRETSettingstoLiveView(other);
}

// Rebuilds the live views of an image run: the FRET image first, if there are FRET channels, then
// the views of each analysis channel. The array named first collects view indices by kind, with -1
// for "none yet", and AddTraceDecayAndSelect receives it at the end.
void TMeasSingleMolFrame::SetImageAnalyses() {
  IOverviewPanel* overview = OverView();
  TSDVRWriterAnalysis* writer = PixelWriter();
  if (overview == nullptr || writer == nullptr || SetupArranger == nullptr) return;
  IImagingOnlineConfig& config = OnlineConfig();
  const bool preview = IsOsciRun();
  int32_t first[4] = {-1, -1, -1, -1};
  overview->ClearLiveImages();
  writer->SetFastAnalysis(0);
  TLiveFRETImage* fret = nullptr;
  if (HasFRETChannels) {
    auto image = std::make_unique<TLiveFRETImage>();
    FRETSettingstoLiveView(image.get());
    // Start values only. The channel loop below replaces each one with the fast analysis index of
    // the channel that has the matching type.
    image->IdxAA = 2;
    image->IdxAD = 1;
    image->IdxDD = 0;
    std::string name = "FRET Efficiency";
    for (const auto& channel : VCS().VirtualChannels)
      if (channel)
        if (const auto* pair = dynamic_cast<const TFRETPairEntry*>(channel->CE.get())) {
          name = pair->FShortName + " FRET Efficiency";
          break;
        }
    image->SetName(name);
    image->SetDoAutoExpBmp(config.GetAutoExpBmp(preview));
    image->SetDoAutoExpTiff(config.GetAutoExpTiff(preview));
    image->SetExportPath(config.GetExportPath());
    // The raw pointer is kept because the image is moved into the overview on the next line, while
    // the loop below still has to set its channel indices.
    fret = image.get();
    first[0] = overview->AddLiveImage(std::move(image), true);
  }
  for (int32_t k = 0; k < SetupArranger->NumAnalysisChannels(); ++k) {
    // An analysis channel whose laser has no real PIE window gets neither a fast analysis nor
    // views.
    const int32_t pie = PIEIdxToRealPIE(SetupArranger->AnalysisChannels(k).PIEIndex());
    if (pie < 0) continue;
    const int32_t f = AddChannelFastAnalysis(k, pie);
    if (fret != nullptr) {
      // If two analysis channels have the same type, the later one wins, because each match
      // overwrites the index.
      switch (SetupArranger->AnalysisChannels(k).ChannelType()) {
        case ctDonorOnly:
          fret->IdxDD = f;
          break;
        case ctFRET:
          fret->IdxAD = f;
          break;
        case ctAcceptorOnly:
          fret->IdxAA = f;
          break;
        default:
          break;
      }
    }
    AddChannelViews(k, f, config.ImageVisible(), config.HistogramVisible(), false, first);
  }
  AddTraceDecayAndSelect(first);
}

// Rebuilds the live views of a point run. In a series this happens again for the next point, so
// the view the user is looking at is remembered before the views are cleared and selected again at
// the end. A single run opens the configured default view instead.
void TMeasSingleMolFrame::SetPointAnalyses() {
  IOverviewPanel* overview = OverView();
  if (overview == nullptr) return;
  IImagingOnlineConfig& config = OnlineConfig();
  const bool preview = IsOsciRun();
  const int32_t shown = overview->LiveViewIndex();
  overview->ClearLiveImages();
  int32_t first[4] = {-1, -1, -1, -1};
  // The configured integration time is in milliseconds and the trace takes seconds: 10 becomes
  // 0.01.
  const double integration = config.GetIntegrationTime(preview) * 0.001;
  first[2] = CreateTimeTrace(preview || config.TimeTraceVisible(), integration);
  const std::string asciiPath =
      !preview && config.TCSPCAutoExportASCII() ? config.GetExportPath() : std::string();
  first[3] = CreateLiveTCSPC(config.TCSPCVisible() || preview, config.TCSPCFitting(), asciiPath);
  if (CurrentSeries) {
    CreateSeriesTrace(stmIntensity, true);
    CreateSeriesHisto(true);
    CreateSeriesTrace(stmFastLT, true);
    overview->SetLiveViewIndex(shown);
    return;
  }
  const int32_t which = config.GetDefaultAnalysisIdx(preview);
  // Only slots 2 (time trace) and 3 (decay) are filled in a point run. A default of 0 or 1, or one
  // outside the array, therefore ends at -1, and the line below falls back to the first view.
  const int32_t index = which >= 0 && which < 4 ? first[which] : -1;
  overview->SetLiveViewIndex(index >= 0 ? index : 0);
}

std::vector<TMeasSingleMolFrame::TSeriesViewChannel> TMeasSingleMolFrame::LifetimeChannels(
    const char* ArrayChannelWord) {
  // One view channel per distinct logical channel of the analysis channels' TCSPC inputs, named
  // by the analysis channel's laser and the input's detector (and its place on an array).
  std::vector<TSeriesViewChannel> channels;
  for (int32_t c = 0; c < SetupArranger->NumAnalysisChannels(); ++c) {
    TAnalysisChannel& channel = SetupArranger->AnalysisChannels(c);
    const int32_t pie = PIEIdxToRealPIE(channel.PIEIndex());
    // The name stays empty when the channel has no valid laser index; the label then starts with
    // the separator.
    const std::string laser = channel.PIEIndex() >= 0 && channel.PIEIndex() < SetupArranger->NumLasers()
                                  ? SetupArranger->Lasers(channel.PIEIndex()).Name()
                                  : std::string();
    for (int32_t i = 0; i < SetupArranger->NumTCSPCChannels(); ++i) {
      if (!channel.TCSPCChnlActive(i)) continue;
      // Bit 0 of the selection stays unused, because the logical channel is shifted up by one. The
      // highest bit accepted is 255, so logical channel 254 still fits and 255 is skipped.
      const int32_t logical = pie >= 0 ? PIEMaker().LogChannel(i, pie) : -1;
      if (logical < 0 || logical + 1 > 255) continue;
      const int32_t ch = logical + 1;
      // Two analysis channels may share an input. The first one to reach a logical channel names
      // and colours it, and later ones are dropped, so no curve appears twice.
      if (std::any_of(channels.begin(), channels.end(), [&](const auto& v) { return v.Sel.ChSel.test(ch); }))
        continue;
      const int32_t d = channel.DetectorIndex(i);
      TSeriesViewChannel v;
      v.Sel.ChIdx = static_cast<int32_t>(channels.size());
      v.Sel.ChSel.set(static_cast<size_t>(ch));
      v.Color = LiveCurveColor(pie, d);
      v.Label = laser + "; Det. " + std::to_string(d + 1);
      // On an array detector the input's place is counted from one: input 5 on a detector whose
      // first input is 4 is labelled as channel 2.
      if (d >= 0 && d < SetupArranger->NumDetectors() && SetupArranger->Detectors(d).IsArray())
        v.Label += ArrayChannelWord + std::to_string(i - SetupArranger->Detectors(d).FirstTCSPCChnlIdx() + 1);
      channels.push_back(v);
    }
  }
  return channels;
}

// Builds the views that plot one value per series step, either intensity or lifetime. The value
// object lives in the point series and is reached through SeriesValueSave; with no series it is
// null and nothing is created. Intensity uses one curve per analysis channel, lifetime one per
// logical channel.
void TMeasSingleMolFrame::CreateSeriesTrace(TSeriesTrMultiMode Mode, bool Visible) {
  IOverviewPanel* overview = OverView();
  TSeriesValueSave& values = PausedMultiPoint().SeriesValueSave;
  TSeriesOneValueChan* value = Mode == stmIntensity ? values.SerTrInt : values.SerTrLT;
  if (overview == nullptr || value == nullptr || SetupArranger == nullptr) return;
  IImagingOnlineConfig& config = OnlineConfig();
  std::vector<TSeriesViewChannel> channels;
  if (Mode == stmIntensity) {
    for (int32_t c = 0; c < SetupArranger->NumAnalysisChannels(); ++c) {
      TAnalysisChannel& channel = SetupArranger->AnalysisChannels(c);
      const int32_t pie = PIEIdxToRealPIE(channel.PIEIndex());
      TSeriesViewChannel v;
      // Every analysis channel gets an entry, even one without usable inputs, so that ChIdx stays
      // equal to the analysis channel's number.
      v.Sel.ChIdx = c;
      v.Label = channel.Name();
      for (int32_t i = 0; i < SetupArranger->NumTCSPCChannels(); ++i) {
        if (!channel.TCSPCChnlActive(i)) continue;
        // A TCSPC channel outside the PIE windows has no logical channel: it adds nothing.
        const int32_t logical = pie >= 0 ? PIEMaker().LogChannel(i, pie) : -1;
        if (logical >= 0 && logical + 1 <= 255) v.Sel.ChSel.set(static_cast<size_t>(logical + 1));
        // The colour of the last active input, with its detector's emission.
        v.Color = LiveCurveColor(pie, channel.DetectorIndex(i));
      }
      channels.push_back(v);
    }
  } else {
    channels = LifetimeChannels(" Ch. ");
  }
  // The value object is sized before a view refers to it, so the channel indices used by the views
  // lie within its range.
  value->SetChannelSize(static_cast<int32_t>(channels.size()));
  std::unique_ptr<TSeriesTraceChan> view;
  // Hands the finished view to the overview and restarts it there. The plain pointer is taken
  // first, because the unique pointer is empty after the move. An empty view pointer is ignored,
  // which covers the first pass and a run without channels.
  auto flush = [&] {
    if (!view) return;
    TSeriesTraceChan* shown = view.get();
    overview->AddLiveImage(std::move(view), Visible);
    shown->Restart();
  };
  for (size_t n = 0; n < channels.size(); ++n) {
    // One view holds at most four curves. With six channels, n = 0 opens a view for channels 0 to
    // 3 and n = 4 hands it over and opens a second one for channels 4 and 5; the call after the
    // loop delivers that last view.
    if (n % 4 == 0) {
      flush();
      view = std::make_unique<TSeriesTraceChan>();
      view->SetName(Mode == stmIntensity ? "Intensity" : "Lifetime");
      view->SetDisplayMode(Mode);
      view->SetSeriesValue(value);
      view->SetCountRateMeter(CountRateMeter);
      view->SetDoAutoExportASCII(config.SeriesAutoExportASCII());
      view->SetExportPath(config.GetExportPath());
    }
    view->AddChannel(channels[n].Sel, channels[n].Color, channels[n].Label);
  }
  flush();
}

// Same scheme as CreateSeriesTrace with up to four channels per view, but for the lifetime
// histogram. The histogram's upper limit and intensity weighting come from the online window; if
// that is of another type, the view keeps its own defaults.
void TMeasSingleMolFrame::CreateSeriesHisto(bool Visible) {
  IOverviewPanel* overview = OverView();
  TSeriesTwoValueChan* value = PausedMultiPoint().SeriesValueSave.SerHisto;
  if (overview == nullptr || value == nullptr || SetupArranger == nullptr) return;
  IImagingOnlineConfig& config = OnlineConfig();
  auto* online = dynamic_cast<TOnlineConfigSMIWin*>(OnlineConfigFLIMWin);
  const std::vector<TSeriesViewChannel> channels = LifetimeChannels(" Ch.");
  value->SetChannelSize(static_cast<int32_t>(channels.size()));
  std::unique_ptr<TSeriesHistoChan> view;
  auto flush = [&] {
    if (!view) return;
    TSeriesHistoChan* shown = view.get();
    overview->AddLiveImage(std::move(view), Visible);
    shown->Restart();
  };
  for (size_t n = 0; n < channels.size(); ++n) {
    if (n % 4 == 0) {
      flush();
      view = std::make_unique<TSeriesHistoChan>();
      view->SetName("LT Histogram");
      view->SetSeriesValue(value);
      view->SetCountRateMeter(CountRateMeter);
      if (online != nullptr) {
        view->SetSeriesHistoMaxLT(online->SeriesHistMaxLT->Value());
        view->SetUseIntensityWeight(online->SeriesHistIntWeight->IsChecked());
      }
      view->SetDoAutoExportASCII(config.SeriesAutoExportASCII());
      view->SetExportPath(config.GetExportPath());
    }
    view->AddChannel(channels[n].Sel, channels[n].Color, channels[n].Label);
  }
  flush();
}

// ---- names and tags ----------------------------------------------------------------------------

std::string TMeasSingleMolFrame::GetPointMeasurementName() {
  // One time stamp is used for both possible folder names, so they cannot differ by the time spent
  // in between.
  const auto now = std::chrono::system_clock::now();
  std::string name = NewMeasurementFolder(OverviewBaseFolder(), MeasName("SingleMol"), now);
  const int32_t points = NumPointSelections();
  if (!(points > 1 || (points >= 1 && PausedTiling().CurrentSeriesSave))) return name;
  auto series = std::make_unique<TMultiPointSeries>(true);
  series->OnNextOverViewPoint = [this](TSeriesMeasurement&) { MultiPointEvent(); };
  series->SetSteps(points);
  TSeriesValueSave& values = PausedMultiPoint().SeriesValueSave;
  // The series owns these three value objects; the slot only keeps plain pointers for the live
  // views. They have to be cleared whenever the series is destroyed, as in the error branch below
  // and in FreeParkedSeries.
  values.SerTrInt = series->AddSeriesValue(std::make_unique<TSeriesOneValueChan>());
  values.SerHisto = series->AddSeriesValue(std::make_unique<TSeriesTwoValueChan>());
  values.SerTrLT = series->AddSeriesValue(std::make_unique<TSeriesOneValueChan>());
  CurrentSeries = std::move(series);
  CurrentSeries->SetCurrentScanner(CurrentScanner());
  if (CurrentSeries->FirstMeasurementPoint() == srError) {
    ShowError("Error - Unable to start MultiPoint Series", this);
    CurrentSeries.reset();
    values = {};
    return {};
  }
  CurrentSeries->DirName = NewMeasurementFolder(OverviewBaseFolder(), MeasName("MultiPoint"), now);
  return CurrentSeries->DirName;
}

// Writes the measurement type, for example "FLIM;FRET" for an image with FRET channels or "Trace"
// for a plain point run. Points found in a tile also get the GUID of that tile's raw data, which
// ties the point file to its image.
void TMeasSingleMolFrame::AddTagsToRawData(TMeasurement& Measurement) {
  TMeasBaseFrame::AddTagsToRawData(Measurement);
  std::string type = Measurement.MeasMode() == mmImage ? "FLIM" : "Trace";
  if (HasFRETChannels) type += ";FRET";
  Measurement.AddHeader("MeasurementType", -1, htAnsiString, TVarValue(type));
  if (IsMultiPoint(CurrentSeries.get()) && PausedTiling().CurrentSeriesSave &&
      PausedTiling().SDVRGUID != TGUID{})
    Measurement.AddHeader("AssociatedImageGUID", -1, htAnsiString,
                          TVarValue(GUIDToString(PausedTiling().SDVRGUID)));
}

void TMeasSingleMolFrame::AddTagsToVMR(TLiveViewBase* Sender, TVMRObject* VMRO) {
  TMeasImagingFrame::AddTagsToVMR(Sender, VMRO);
  // Only online decay results of a point series are linked to the series; other results pass
  // through with the base class tags alone.
  if (VMRO != nullptr && IsMultiPoint(CurrentSeries.get()) && dynamic_cast<TVMROnlineTCSPC*>(VMRO) != nullptr)
    CurrentSeries->AddResultLink(*VMRO);
}

// ---- stop conditions ---------------------------------------------------------------------------

void TMeasSingleMolFrame::GetSettingsForPointMeasurement() {
  TMeasImagingFrame::GetSettingsForPointMeasurement();
  if (CountRateMeter == nullptr || SetupArranger == nullptr) return;
  // Translates the analysis channel chosen in a window into logical channels, with the same shift
  // by one as the series views. A channel number outside the current setup gives an empty
  // selection.
  auto channelsOf = [this](const TBleachLimitWin& win) {
    TChannelSelection set;
    const int32_t c = win.Channel;
    if (c < 0 || c >= SetupArranger->NumAnalysisChannels()) return set;
    TAnalysisChannel& channel = SetupArranger->AnalysisChannels(c);
    const int32_t pie = PIEIdxToRealPIE(channel.PIEIndex());
    for (int32_t i = 0; i < SetupArranger->NumTCSPCChannels(); ++i) {
      if (!channel.TCSPCChnlActive(i)) continue;
      // A channel outside the PIE windows counts no photons of its own.
      const int32_t logical = pie >= 0 ? PIEMaker().LogChannel(i, pie) : -1;
      if (logical >= 0 && logical + 1 <= 255) set.set(static_cast<size_t>(logical + 1));
    }
    return set;
  };
  // Fills in what both checks share. The window's integration time is in seconds and the check
  // takes milliseconds, so 0.5 becomes 500; a negative delay is raised to zero before the
  // conversion to unsigned, where it would otherwise turn into a huge number.
  auto add = [&](const TBleachLimitWin& win) {
    auto check = std::make_unique<TBleachingCheck>();
    check->SetIntegrationTime(static_cast<int32_t>(RoundHalfEven(win.GetIntegrationTime() * 1000)));
    check->SetDelayTime(static_cast<uint32_t>(std::max(0, win.GetDelayTime())));
    check->SetAllChannels(win.UseAllChannels->isChecked());
    if (!check->AllChannels()) check->SetChannels(channelsOf(win));
    return check;
  };
  const int32_t percent = static_cast<int32_t>(RoundHalfEven(BleachLimitEditP->Value()));
  if (UseBleachingLimitP->isChecked() && percent > 0) {
    auto check = add(BleachLimitWin());
    check->SetUsePercentAsLimit(true);
    check->SetReducedIntensityLimitProcent(percent);
    CountRateMeter->AddCRMAnalysis(std::move(check));
    if (IsInfoLevel())
      LogInfo(GUILogSource(),
              "Measurement should stop when intensity is reduced to " + std::to_string(percent) + "% ");
  }
  const double kcps = MinLimitEditP->Value();
  if (UseMinLimitP->isChecked() && kcps > 0) {
    const TBleachCountsWin& win = BleachCountsWin();
    auto check = add(win);
    check->SetUseAbsoluteLimit(true);
    // The check compares counts per integration window, not a rate: 8 kcps over 0.5 s gives 8 *
    // 1000 * 0.5 = 4000 counts.
    const auto counts = static_cast<int32_t>(RoundHalfEven(kcps * 1000 * win.GetIntegrationTime()));
    check->SetReducedIntensityLimitCounts(counts);
    CountRateMeter->AddCRMAnalysis(std::move(check));
    if (IsInfoLevel())
      LogInfo(GUILogSource(),
              "Measurement should stop when absolute intensity is reduced to " +
                  std::to_string(static_cast<int64_t>(RoundHalfEven(kcps * 1000))) +
                  " cps =" + std::to_string(counts) + " counts per " +
                  std::to_string(static_cast<int64_t>(RoundHalfEven(win.GetIntegrationTime() * 1000))) +
                  " ms");
  }
}

bool TMeasSingleMolFrame::ContinueWithoutStopCondition(const std::vector<bool>& Flags) {
  std::vector<bool> flags = Flags;
  // "minimum intensity" alone ends nothing that never started bright.
  if (!IsImageRun()) flags.push_back(UseBleachingLimitP->isChecked());
  return TMeasImagingFrame::ContinueWithoutStopCondition(flags);
}

// Gives one combined flag, because in the automatic mode tiles and points both have to end by
// themselves. A frame limit for the tiles with only the minimum intensity ticked for the points
// yields false.
std::vector<bool> TMeasSingleMolFrame::StopConditionsTiling() const {
  const bool tiles = UseFrameLimit->isChecked() || UsePhotonLimit->isChecked() || UseTimeLimit->isChecked();
  const bool points =
      UsePhotonLimitP->isChecked() || UseTimeLimitP->isChecked() || UseBleachingLimitP->isChecked();
  return {tiles && points};
}

// ---- series ------------------------------------------------------------------------------------

void TMeasSingleMolFrame::SwitchAttenuatorTo(int32_t Position) {
  TSystem* system = InstrumentSystem();
  if (system == nullptr) return;
  TPrepareSystem& window = PrepareSystemWin();
  // The percent of the laser editor's slider, as the device's position of each attenuator.
  std::vector<std::pair<TAutomationField*, int32_t>> fields;
  for (int32_t u = 0; u < system->GetLCUCount(); ++u)
    if (TLCU* lcu = system->GetLCUByIdx(u))
      if (TMainAttenuator* main = lcu->GetMainAttenuator(); main != nullptr && main->GetPosition() != nullptr)
        fields.emplace_back(
            main->GetPosition(),
            TAttenuatorScale::Of(main->GetPosition(), main->TransCalib(), -1).ToPosition(Position));
  if (fields.empty() || window.CreateTransaction() != 0) return;
  for (const auto& [field, position] : fields)
    field->SetValue(TVariant(int64_t{position}), window.TransactionHandle);
  // Set before Execute, so the transaction already carries the flag when it runs and nothing has
  // to be cleaned up here.
  window.AutoDestroyTransaction = true;
  window.Execute();
}

// The position is in percent. A callback, if set, replaces the hardware access completely; the
// instrument is not moved in addition.
void TMeasSingleMolFrame::SwitchAttenuator(int32_t Position) {
  LogDebug(GUILogSource(), "Main attenuator to " + std::to_string(Position) + " %");
  if (OnSwitchAttenuator)
    OnSwitchAttenuator(Position);
  else
    SwitchAttenuatorTo(Position);
}

// Marks the point about to be measured on the map. The base class is called in either case, also
// without a map or series.
void TMeasSingleMolFrame::MultiPointEvent() {
  IOverviewPanel* overview = OverView();
  if (overview != nullptr && IsMultiPoint(CurrentSeries.get())) {
    const int32_t current = CurrentSeries->CurrentMeasurement();
    // The points of the current tile are the last steps of the growing series; the map holds
    // only them.
    const int32_t index = PausedTiling().CurrentSeriesSave
                              ? NumPointSelections() + current - CurrentSeries->NumberOfMeasurements()
                              : current;
    overview->SetPointSelectionIndex(index);
  }
  TMeasImagingFrame::MultiPointEvent();
}

// Advances the current series by one step and starts it, for tiles and points alike;
// CurrentMeasMode decides which status line and which start routine are used. It needs a current
// series, so callers restore a parked one first.
void TMeasSingleMolFrame::HelperNextMeasurement() {
  const TSeriesResult result = CurrentSeries->NextMeasurementPoint();
  const QString status = QString("starting %1/%2")
                             .arg(CurrentSeries->CurrentMeasurement() + 1)
                             .arg(CurrentSeries->NumberOfMeasurements());
  if (CurrentMeasMode == mmPoint)
    SetPointSeriesStatus(status);
  else
    SetImgSeriesStatus(status);
  if (result != srOK) {
    StopMeasurement();
    return;
  }
  if (EditZPos != nullptr && EditZPos->isEnabled() && CurrentScanner() != nullptr)
    EditZPos->SetValue(CurrentScanner()->ScanParameter().StartPoint.z * 1e6);
  if (ConfigGUIWin != nullptr) ConfigGUIWin->ConfigProgress(CurrentSeries->NumberOfMeasurements() - 1, true);
  if (CurrentMeasMode == mmPoint)
    StartNextPointSeriesMeasurement();
  else
    StartNextImageSeriesMeasurement();
  // A running measurement timer is the sign that the start worked. If it is not running, the data
  // of the failed step is dropped and the whole series ended.
  if (!MeasTimerRunning()) {
    ClearMeasurement(false);
    StopMeasurement();
  }
}

// Stores the run that has just finished, a tile or the last point before the tiling resumes, and
// clears it. Does nothing without a measurement or catalog. The run is stopped and waited for
// before its raw objects are stored. CurrentSeries must be set.
void TMeasSingleMolFrame::StoreTile(bool RememberSDVR) {
  if (!CurrentMeasurement || CurrentCatalog == nullptr) return;
  LogDebug(GUILogSource(), "Sent the stop message");
  SetLiveDisplay(false);
  StopRunAndWait(false);
  // Updates are held back while raw objects and entry are filled in, and one update follows after
  // the block is lifted.
  CurrentCatalog->SetBlockUpdate(true);
  TVMRObject* rawWJF = nullptr;
  TVMRObject* rawSDVR = nullptr;
  StoreRawObjects(rawWJF, rawSDVR);
  // Only tiles pass true here. When the last point of a tile is stored, the remembered GUID stays
  // that of the tile.
  if (RememberSDVR && rawSDVR != nullptr) PausedTiling().SDVRGUID = rawSDVR->GUID();
  if (CurrentSeries->MeasEntry == nullptr) {
    // The frame owns the entry and the series only borrows it. It is created at the first tile and
    // reused by later ones; the point series gets the same pointer in StartTilePoints, so images
    // and points end up in one entry.
    FSeriesEntry = std::make_unique<overview::TMeasEntry>();
    CurrentSeries->MeasEntry = FSeriesEntry.get();
  }
  CurrentSeries->MeasEntry->AttatchCatalog(CurrentCatalog);
  FillMeasEntryChecked(CurrentSeries->MeasEntry, rawWJF, rawSDVR);
  CurrentCatalog->SetBlockUpdate(false);
  if (!CurrentCatalog->UpdateCatalog())
    LogError(GUILogSource(), "Catalog update failed: " + CurrentCatalog->LastError());
  ClearMeasurement(false);
}

// Searches the tile just stored and replaces the map's point selection with the spots found. Its
// result is that selection: the old points are cleared before the image is examined, so a missing
// image, a missing resolution or a failed search leaves no points, and StopAndNextMeasurement goes
// on with the next tile.
void TMeasSingleMolFrame::FindSpotsOfTile() {
  IOverviewPanel* overview = OverView();
  TSeriesMeasurement* tiling = PausedTiling().CurrentSeriesSave.get();
  if (overview == nullptr || tiling == nullptr) return;
  try {
    overview::TMeasEntry* entry = tiling->MeasEntry;
    TVMRObject* object = nullptr;
    if (entry != nullptr && CurrentCatalog != nullptr) {
      const auto& subs = entry->Entries();
      // Walks from the newest result to the oldest. Without FRET channels the first image found is
      // taken; with them the walk goes on until a FRET result turns up, and if there is none, the
      // oldest image remains as the fallback.
      for (size_t i = subs.size(); i-- > 0;) {
        TVMRObject* o = CurrentCatalog->GetVMRObject(subs[i]->VMRGUID());
        const bool image = dynamic_cast<TVMRFLIMResult*>(o) != nullptr ||
                           dynamic_cast<TVMRFRETResult*>(o) != nullptr ||
                           dynamic_cast<TVMRAnisotropyResult*>(o) != nullptr;
        if (!image) continue;
        object = o;
        if (!HasFRETChannels || dynamic_cast<TVMRFRETResult*>(o) != nullptr) break;
      }
    }
    overview->ClearPointSelections();
    if (object == nullptr) {
      LogWarn(GUILogSource(), "Found no TScalableEntry in MeasEntry.Entries.");
      return;
    }
    TSpotFinderInput in;
    // A FRET result also supplies efficiency and stoichiometry for the filters. The other result
    // types give an intensity image alone, and the FRET inputs keep their initial values.
    if (auto* fret = dynamic_cast<TVMRFRETResult*>(object); fret != nullptr && HasFRETChannels) {
      in.Intensity = fret->GetIntensitySumStoi();
      in.FRET = fret->GetFRET();
      in.Stoichiometry = fret->GetStoi();
    } else if (auto* flim = dynamic_cast<TVMRFLIMResult*>(object)) {
      in.Intensity = flim->GetIntensity();
    } else if (auto* aniso = dynamic_cast<TVMRAnisotropyResult*>(object)) {
      in.Intensity = aniso->GetIntensitySum();
    }
    if (in.Intensity == nullptr) {
      LogWarn(GUILogSource(), "FindSpots: Entry not an FLIM result.");
      return;
    }
    double resolution = 0;
    if (!object->GetParameterAsFloat("ImgHdr_PixResol", resolution, -1, true) || !(resolution > 0)) {
      LogWarn(GUILogSource(), "FindSpots: Image resolution not found");
      return;
    }
    TConfigSMImageWin& win = ConfigSMImageWin();
    // Pixel size as a length: a resolution of 0.1 gives p = 1e-7. Dividing a window value by p
    // turns it into pixels, so a spot size of 5e-7 becomes 5 pixels; multiplying converts back.
    // The check above guarantees that p is above zero.
    const double p = resolution * 1e-6;
    in.FRETMin = win.GetFSFRETEffMin();
    in.FRETMax = win.GetFSFRETEffMax();
    in.StoiMin = win.GetFSFRETStoiMin();
    in.StoiMax = win.GetFSFRETStoiMax();
    in.CountMin = win.GetFSIntensCountMin();
    in.CountMax = win.GetFSIntensCountMax();
    in.PercentMin = win.GetFSIntensMin() / 100.0;
    in.PercentMax = win.GetFSIntensMax() / 100.0;
    in.DiameterAuto = win.GetFSSizeAuto();
    in.MinDiameter = win.GetFSSize() / p;
    in.DistanceAuto = win.GetFSDistanceAuto();
    in.MinDistance = win.GetFSDistance() / p;
    TSpotFinderOutput out;
    // A callback, if set, takes the place of the built-in search; both report success through the
    // same boolean and fill the same output.
    const bool found = OnFindSpots ? OnFindSpots(in, out) : RunFindSpots(in, out);
    if (!found) {
      LogWarn(GUILogSource(), "FindSpots: Find spots failed. " + out.LastError);
      return;
    }
    // The diameter and distance in the output go back to the window as lengths, so the user sees
    // what the search ended with.
    win.SetFSSize(out.MinDiameter * p);
    win.SetFSDistance(out.MinDistance * p);
    LogDebug(GUILogSource(), "FindSpots: Selected " + std::to_string(out.Spots.size()) + " Spots");
    // The tile's own corner on the map: the start point of the scan that made it.
    const overview::TObjectEntry* shown = entry->FindEntryByGUID(object->GUID());
    double left = shown != nullptr ? shown->GetObjectRect().Left : 0;
    double top = shown != nullptr ? shown->GetObjectRect().Top : 0;
    if (TScanner* scanner = CurrentScanner(); scanner != nullptr) {
      left = scanner->ScanParameter().StartPoint.x;
      top = scanner->ScanParameter().StartPoint.y;
    }
    for (const auto& [x, y] : out.Spots)
      overview->AddPointSelection(left + p * (x + 0.5), top + p * (y + 0.5));
  } catch (const std::exception& e) {
    LogError(GUILogSource(), std::string("FindSpots: ") + e.what());
  }
}

// While points of a tile are measured, the image header keeps the "Stop" caption, since the user
// started the tiling there and ends the whole run there.
void TMeasSingleMolFrame::SwitchToPointMode() {
  IsImageMeasurement = false;
  IsOsciMeasurement = false;
  if (ImgGUIHdr != nullptr) ImgGUIHdr->SetStartCaption("Stop");
  CurrentMeasMode = mmPoint;
}

void TMeasSingleMolFrame::SwitchToImageMode() {
  IsImageMeasurement = true;
  CurrentMeasMode = mmImage;
  if (ImgGUIHdr != nullptr) {
    ImgGUIHdr->SetStartCaption("Stop");
    ImgGUIHdr->SetStartEnabled(true);
  }
}

// Starts the point series for the first tile that has spots; for later tiles the parked series is
// restored and extended instead. Requires a parked tiling, whose file name and entry it uses.
// Returns true only if the measurement timer is running at the end.
bool TMeasSingleMolFrame::StartTilePoints() {
  LogDebug(GUILogSource(), "Start Point measurement...");
  SetDisplayMode(omDisplay);
  // Undoes a failed start. If the timer runs after all, it leaves the measurement alone.
  auto cleanUp = [this] {
    if (MeasTimerRunning()) return;
    // The parked tiling ends with the failed start: left parked, it would refuse every later
    // tiling, and the attenuator would stay at the points' position.
    FreeParkedSeries();
    ClearMeasurement(true);
    SetStartCaptions("Start");
    BlockGUIForMeas(false);
    FIsMeasurementRunning = false;
    CurrentMeasMode = mmPoint;
  };
  try {
    if (OverView() != nullptr) OverView()->SetPointSelectionIndex(0);
    TTilingPlan plan;
    if (TransferSelection(ssPoint, TCoordsOptions{cmMoveSampleStage}, plan) != stStart) {
      FailWith("Error Transfer Parameter", this);
      cleanUp();
      return false;
    }
    if (!IsPointMeasurementAllowed()) {
      cleanUp();
      return false;
    }
    ConfigPIEMaker();
    TakeZFromScanner();
    SetLiveDisplay(false);
    if (TScanner* scanner = CurrentScanner()) {
      // With no fast and no slow axis the scanner has nothing to sweep, so the beam stays on the
      // point. The scanner checks this setup before the series is created.
      scanner->ScanParameter().FastAxis = aiNone;
      scanner->ScanParameter().SlowAxis = aiNone;
      if (!scanner->CheckScanParameter()) {
        ShowError("Scanner check parameter failed: " + scanner->LastError(), this);
        cleanUp();
        return false;
      }
    }
    ClearMeasurement(false);
    LogDebug(GUILogSource(), "Last Check on Parameter");
    // Called for its side effect as much as for the name: it creates CurrentSeries. The folder it
    // chose is replaced below by the tiling's own folder.
    const std::string name = GetPointMeasurementName();
    if (name.empty() || !CurrentSeries) {
      cleanUp();
      return false;
    }
    if (CurrentCatalog == nullptr) {
      LogError(GUILogSource(), "Error loading MeasCatalog");
      StopMeasurement();
      cleanUp();
      return false;
    }
    LogDebug(GUILogSource(), "Still the same Measurement name: " + CurrentCatalog->BaseFolder());
    TSeriesMeasurement* tiling = PausedTiling().CurrentSeriesSave.get();
    // The names of the point files start with the raw file name of the tile they belong to,
    // followed by an underscore.
    CurrentSeries->SetSeriesPrefix(std::filesystem::path(tiling->GetRawFileName()).filename().string() + "_");
    CurrentSeries->DirName = CurrentCatalog->BaseFolder();
    // The points are stored in the tiling's folder and shown in its entry.
    CurrentSeries->MeasEntry = tiling->MeasEntry;
    CurrentSeries->OnWait = [this](TSeriesMeasurement&) { WaitSeries(); };
    if (ConfigGUIWin != nullptr)
      ConfigGUIWin->ConfigProgress(CurrentSeries->NumberOfMeasurements() - 1, true);
    StartNextPointSeriesMeasurement();
    if (OverView() != nullptr) OverView()->SetLiveViewIndex(0);
    if (!MeasTimerRunning()) {
      cleanUp();
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    LogError(GUILogSource(), std::string("Start Point measurement: ") + e.what());
    cleanUp();
    return false;
  }
}

// Brings the parked tiling back and continues with its next tile. The tile's GUID is cleared
// first, as it described the tile whose points are now done. If no tile is left, the base class
// finishes the series and both status lines are hidden.
void TMeasSingleMolFrame::ResumeTiling() {
  const int32_t live = PausedTiling().Restore();
  PausedTiling().SDVRGUID = TGUID{};
  SwitchToImageMode();
  if (CurrentCatalog == nullptr) {
    LogError(GUILogSource(), "Error loading MeasCatalog");
    StopMeasurement();
    return;
  }
  if (CurrentSeries->MoreMeasurements()) {
    HelperNextMeasurement();
    // The view is selected after the start, because starting a measurement rebuilds the live
    // views.
    if (OverView() != nullptr) OverView()->SetLiveViewIndex(live);
    return;
  }
  TMeasImagingFrame::StopAndNextMeasurement();
  SetImgSeriesStatusVisible(false);
  SetPointSeriesStatusVisible(false);
}

// Called when a run of a series has ended, and decides what follows. There are three cases: a tile
// has finished; the last point of a tile has finished; or an ordinary next step is due, which the
// base class handles.
void TMeasSingleMolFrame::StopAndNextMeasurement() {
  if (!CurrentSeries) return;
  if (IsTiling(CurrentSeries.get())) {
    // The attenuator positions are taken at the first tile only, while it still stands at the tile
    // setting. With a tile position of 90 and a delta of 20 the points get 100, the upper end of
    // the clamp.
    if (CurrentSeries->CurrentMeasurement() == 0) {
      UseDeltaAtt = false;
      AttTilePos = static_cast<int32_t>(
          RoundHalfEven(SetupArranger != nullptr ? SetupArranger->MainAttenuatorPos() : 0));
      const int32_t delta = ConfigSMImageWin().GetAttenuatorDelta();
      UseDeltaAtt = delta != 0;
      AttPointPos = std::clamp(AttTilePos + delta, 0, 100);
    }
    StoreTile(true);
    if (PausedTiling().CurrentSeriesSave) {
      LogError(GUILogSource(), "Trying to pause Tiling, but PausedTiling.CurrentSeriesSave already assigned");
      StopMeasurement();
      return;
    }
    IOverviewPanel* overview = OverView();
    // Has to be read before Park, which empties CurrentSeries. With 4 tiles it is true at index 3.
    const bool lastTile = CurrentSeries->NumberOfMeasurements() == CurrentSeries->CurrentMeasurement() + 1;
    PausedTiling().Park(overview != nullptr ? overview->LiveViewIndex() : -1);
    LogDebug(GUILogSource(), "Tiling paused");
    FindSpotsOfTile();
    SetDisplayMode(omDisplay);
    // A tile without spots needs no change of attenuator or mode: the tiling is taken out of its
    // slot again and goes on.
    if (NumPointSelections() == 0) {
      ResumeTiling();
      return;
    }
    if (UseDeltaAtt) SwitchAttenuator(AttPointPos);
    SwitchToPointMode();
    // A parked point series means an earlier tile already had spots. It is restored and extended
    // by the new points, so the points of all tiles form one series with common trace and
    // histogram.
    if (PausedMultiPoint().CurrentSeriesSave) {
      const int32_t live = PausedMultiPoint().Restore();
      LogDebug(GUILogSource(), "Resuming MultiPoint");
      if (CurrentCatalog == nullptr) {
        LogError(GUILogSource(), "Error loading MeasCatalog");
        StopMeasurement();
        return;
      }
      auto* series = dynamic_cast<TMultiPointSeries*>(CurrentSeries.get());
      if (series == nullptr || !series->IncreaseNumPoints(NumPointSelections(), lastTile)) {
        LogError(GUILogSource(), "Can not increase NumPoints of CurrentSeries.");
        StopMeasurement();
        return;
      }
      // The prefix is renewed for the tile just scanned, so its points do not carry the name of an
      // earlier tile.
      series->SetSeriesPrefix(
          std::filesystem::path(PausedTiling().CurrentSeriesSave->GetRawFileName()).filename().string() +
          "_");
      HelperNextMeasurement();
      if (overview != nullptr) overview->SetLiveViewIndex(live);
      return;
    }
    // If the first tile with spots is also the last tile, the series is told so by adding zero
    // points with the last flag set. On the restore path above the flag travels with the new
    // points.
    if (StartTilePoints() && lastTile)
      if (auto* series = dynamic_cast<TMultiPointSeries*>(CurrentSeries.get()))
        series->IncreaseNumPoints(0, true);
    return;
  }
  if (!CurrentSeries->MoreMeasurements() && PausedTiling().CurrentSeriesSave) {
    // The attenuator returns to the tile position before the next tile starts, and also before the
    // whole run ends.
    SwitchAttenuator(AttTilePos);
    if (PausedTiling().CurrentSeriesSave->MoreMeasurements()) {
      StoreTile(false);
      if (PausedMultiPoint().CurrentSeriesSave) {
        LogError(GUILogSource(),
                 "Trying to pause MultiPoint, but PausedMultiPoint.CurrentSeriesSave already assigned");
        StopMeasurement();
        return;
      }
      IOverviewPanel* overview = OverView();
      PausedMultiPoint().Park(overview != nullptr ? overview->LiveViewIndex() : -1);
      LogDebug(GUILogSource(), "Resuming Tiling");
      ResumeTiling();
      return;
    }
    LogDebug(GUILogSource(), "No more tiles. Going to stop...");
    // The entry pointer is taken before the base class ends the run, because the parked tiling may
    // be gone afterwards. The entry itself belongs to the frame, so it can still be used below.
    overview::TMeasEntry* entry = PausedTiling().CurrentSeriesSave->MeasEntry;
    TMeasImagingFrame::StopAndNextMeasurement();
    SetImgSeriesStatusVisible(false);
    SetPointSeriesStatusVisible(false);
    if (entry != nullptr) {
      SetDisplayMode(omDisplay);
      entry->RescaleSeriesImages();
      if (IOverviewPanel* overview = OverView()) overview->ShowEntryArea(entry);
    }
    return;
  }
  TMeasImagingFrame::StopAndNextMeasurement();
  if (PausedTiling().CurrentSeriesSave) {
    // While a tiling is parked the stop button is the one in the image header, so that one is
    // enabled again after the step and the point button is disabled.
    if (ImgGUIHdr != nullptr) ImgGUIHdr->SetStartEnabled(true);
    if (PointGUIHdr != nullptr) PointGUIHdr->SetStartEnabled(false);
  }
}

// Ends both parked series and clears the value pointers, which refer to objects owned by the point
// series. The attenuator is moved back only if the points used a different position, and
// UseDeltaAtt is then reset so that a second call does not move it again.
void TMeasSingleMolFrame::FreeParkedSeries() {
  PausedTiling().Free();
  PausedMultiPoint().Free();
  PausedMultiPoint().SeriesValueSave = {};
  if (UseDeltaAtt) {
    SwitchAttenuator(AttTilePos);
    UseDeltaAtt = false;
  }
}

// Ends the whole run, including what is parked. A point series, current or parked, is first told
// that no further points will come.
void TMeasSingleMolFrame::StopMeasurement() {
  if (auto* series = dynamic_cast<TMultiPointSeries*>(CurrentSeries.get()))
    series->IncreaseNumPoints(-1, true);
  if (auto* parked = dynamic_cast<TMultiPointSeries*>(PausedMultiPoint().CurrentSeriesSave.get()))
    parked->IncreaseNumPoints(-1, true);
  // The series views are created once more, hidden, for a point series that is parked at this
  // moment. This has to happen before FreeParkedSeries, which clears the value pointers they are
  // built from.
  if (PausedMultiPoint().CurrentSeriesSave) {
    CreateSeriesTrace(stmIntensity, false);
    CreateSeriesHisto(false);
    CreateSeriesTrace(stmFastLT, false);
  }
  TMeasImagingFrame::StopMeasurement();
  FreeParkedSeries();
  SetImgSeriesStatusVisible(false);
  const int32_t n = NumPointSelections();
  // By now no tiling is parked, so the rule for single points no longer applies and two selected
  // points are needed for the series status.
  SetPointSeriesStatusVisible(n >= 2);
}

// ---- registration ------------------------------------------------------------------------------

void RegisterSingleMolFrame() {
  RegisterMeasFrameClass("TMeasSingleMolFrame",
                         [](QWidget* Owner) -> TMeasBaseFrame* { return new TMeasSingleMolFrame(Owner); });
}

}  // namespace vsk
