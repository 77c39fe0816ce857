/*
 * Runs point measurements that search the photon stream for bursts and evaluate them live for
 * FRET. SetPointAnalyses builds the chain for a run: a burst finder owned by the measurement, one
 * fast analysis per usable analysis channel, and the live views handed to the overview. The frame
 * keeps plain pointers to the finder and the views, so they are null outside a run and in a
 * preview, and the handlers test them before use. While a run goes on, the timer tick exchanges
 * the correction factors with the online window and refreshes the read-outs. The time limit goes
 * to the TCSPC device, the burst limits to the finder.
 */
#include "ui/measurement/gui/MeasFRETBurstFrame.h"

#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "analysis/BurstFinder.h"
#include "devices/TCSPCInterface.h"
#include "engine/CRMAnalysis.h"
#include "engine/CountRateAnalysis.h"
#include "engine/CurrentMeasurement.h"
#include "engine/Measurement.h"
#include "engine/PIEMaker.h"
#include "foundation/CommonFunctions.h"
#include "foundation/Logging.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "liveview/LiveBurstAnalysis.h"
#include "liveview/LiveBurstTrace.h"
#include "ui/measurement/MeasGUIRules.h"
#include "ui/measurement/gui/ConfigGUIBase.h"
#include "ui/measurement/gui/MeasFCSFrame.h"
#include "ui/measurement/gui/OnlineConfigBurstFRETWin.h"
#include "ui/measurement/gui/OverviewHost.h"
#include "ui/optical/gui/ChromoForm.h"

namespace vsk {

namespace {

constexpr const char* kStopRateHint = "Percent of the initial burst rate the measurement should stop at|MEASGUI_StopBurstRate";

const char* TrueFalseText(bool Value) {
  return Value ? "True" : "False";
}

// Milliseconds of the steady clock cut to 32 bits. The value wraps after about 49.7 days, so two
// of them may be compared by unsigned difference only, as TakeSettingsTurn does.
uint32_t NowTicks() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// The values index the three-element arrays present and roleIndex, so they must stay 0 to 2.
enum TRole : int32_t { kDonor, kFRET, kAcceptor };

// Gives -1 for a channel type that plays no part in the FRET evaluation; callers must test for it
// before they index with the result.
int32_t RoleOf(TChannelType Type) {
  switch (Type) {
    case ctDonorOnly: return kDonor;
    case ctFRET: return kFRET;
    case ctAcceptorOnly: return kAcceptor;
    default: return -1;
  }
}

}  // namespace

TMeasFRETBurstFrame::TMeasFRETBurstFrame(QWidget* Owner) : TMeasBaseFrame(Owner) {
  // The edit is made before Construct registers and loads the settings that fill it.
  BurstRedLimitEditP = new TIntParamEdit;
  // Stands until ReloadSettings puts in the stored value, which is registered with 80 as its
  // default.
  BurstRedLimitEditP->SetValue(50);
  BurstRedLimitEditP->SetParamUnit("%");
  BurstRedLimitEditP->SetMinValue(0);
  BurstRedLimitEditP->SetMaxValue(100);
  BurstRedLimitEditP->SetUseMin(true);
  BurstRedLimitEditP->SetUseMax(true);
  // The edit has no parent yet, and Qt would show a visible widget without parent as a window of
  // its own.
  BurstRedLimitEditP->hide();

  // The base's photon limit controls are reused for the number of bursts, so text and hints are
  // replaced; SetPointAnalyses reads them as a burst limit.
  UsePhotonLimitP->setText("# bursts");
  SetControlHint(UsePhotonLimitP, "Stops measurement after defined number of Bursts|MEASGUI_StopBurst");
  SetControlHint(PhotonLimitPanelP, "Number of Bursts to stop at|MEASGUI_StopBurst");
  UseBurstredlimitP = new QCheckBox("reduction", PointPanel);
  UseBurstredlimitP->setObjectName("UseBurstredlimitP");
  UseBurstredlimitP->setGeometry(5, 112, 90, 20);
  SetControlHint(UseBurstredlimitP, "Stops measurement after the burst rate is falling|MEASGUI_StopBurstRate");
  QObject::connect(UseBurstredlimitP, &QCheckBox::toggled, this, [this](bool) { UseBurstredlimitPClick(); });
  BurstRedLimitPanelP = new QWidget(PointPanel);
  BurstRedLimitPanelP->setGeometry(180, 110, 120, 24);
  SetControlHint(BurstRedLimitPanelP, kStopRateHint);
  Label3 = new QLabel("of burst rate", PointPanel);
  Label3->setGeometry(95, 112, 80, 20);
  BurstRedLabelP = new QLabel("0", PointPanel);
  BurstRedLabelP->setObjectName("BurstRedLabelP");
  BurstRedLabelP->setGeometry(140, 86, 60, 20);
  SetControlHint(BurstRedLabelP, kStopRateHint);
  BurstRedLabelP->hide();
  BurstNum = new QLabel("0", PointPanel);
  BurstNum->setObjectName("BurstNum");
  BurstNum->setGeometry(210, 86, 90, 20);
  BurstNum->hide();
  // The lowest new control ends at 110 + 24 = 134, so a smaller panel would cut off the reduction
  // row. A larger minimum set by the base is kept.
  PointPanel->setMinimumHeight(std::max(PointPanel->minimumHeight(), 138));
}

TMeasFRETBurstFrame::~TMeasFRETBurstFrame() = default;

void TMeasFRETBurstFrame::CreateConfigWindows() {
  TMeasBaseFrame::CreateConfigWindows();
  TConfigFRETBurstWin& settings = ConfigFRETBurstWin();
  // The inherited pointers are set to this type's windows, so code that works through
  // ConfigGUIWin, such as GetPointMeasurementName, reaches the burst settings.
  ConfigGUIWin = &settings;
  settings.FOnISMFineAlignClick = [this](QObject* s) { ISMFineAlignClick(s); };
  OnlineConfigBurstFRETWin = new TOnlineConfigBurstFRETWin(this);
  // As a Qt::Tool the window floats on its own although it gets the frame as its parent; without
  // the flag it would be embedded in the frame.
  OnlineConfigBurstFRETWin->setWindowFlag(Qt::Tool);
  OnlineConfigGUIWin = OnlineConfigBurstFRETWin;
  TOnlineConfigBurstFRETWin& w = *OnlineConfigBurstFRETWin;
  w.OnBurstVisibilityChanged = [this](QObject* s) { BurstVisibilityChanged(s); };
  w.OnBurstLengthChanged = [this](QObject* s) { BurstLengthChanged(s); };
  w.OnBurstIntChanged = [this](QObject* s) { BurstIntChanged(s); };
  // A changed factor takes the same path as the periodic transfer of the timer tick, so it takes
  // effect without waiting for the next turn.
  w.OnFRETFactorsChanged = [this](QObject* s) { ProcessSettingsChanges(s); };
}

// Called once per settings category, so each block below acts on its own category. The handles
// registered here must exist before the same category is reloaded, stored or reset.
void TMeasFRETBurstFrame::InitConfig(TUserSettingsCategories Category) {
  TMeasBaseFrame::InitConfig(Category);
  // The base's stop edits exist from here on (the first category comes right after them).
  if (Category == uscGUISetting && BurstRedLimitEditP->parentWidget() != BurstRedLimitPanelP) {
    // Adding the edit to this layout makes the panel its parent and owner. The condition above
    // tests just that parent, so a repeated call does not build a second layout.
    auto* layout = new QVBoxLayout(BurstRedLimitPanelP);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(BurstRedLimitEditP);
    // The photon limit counts thousands of bursts here.
    PhotonsLimitEditP->SetDigits(1);
    // With one digit the limit moves in steps of 100 bursts: an entry of 1.5 becomes 1500 in
    // SetPointAnalyses.
    PhotonsLimitEditP->SetParamUnit("kBursts");
  }
  if (Category == uscOnlineAnalyses && OnlineConfigBurstFRETWin != nullptr)
    OnlineConfigBurstFRETWin->InitConfig(ClassName(), MutableSettingsList(uscOnlineAnalyses));
  TSettingsManager* store = GUISettings();
  if (Category != uscMeasurement || store == nullptr) return;
  THandleList& list = MutableSettingsList(uscMeasurement);
  SettUseBurstRedLimit = AddSett(list, store->RegisterBool(ClassName(), "UseBurstRedLimit", false));
  SettBurstRedLimit = AddSett(list, store->RegisterFloat(ClassName(), "BurstRedLimit", 80));
}

void TMeasFRETBurstFrame::ReloadSettings(TUserSettingsCategories Category, pugi::xml_node Node) {
  TMeasBaseFrame::ReloadSettings(Category, Node);
  if (Category == uscOnlineAnalyses && OnlineConfigBurstFRETWin != nullptr) OnlineConfigBurstFRETWin->ReloadSettings();
  TSettingsManager* store = GUISettings();
  if (Category != uscMeasurement || store == nullptr) return;
  UseBurstredlimitP->setChecked(store->GetBool(SettUseBurstRedLimit, false));
  BurstRedLimitEditP->SetValue(store->GetFloat(SettBurstRedLimit, 80));
  // Called directly because QCheckBox emits toggled only on a change: a stored state equal to the
  // present one would leave the edit's visibility untouched.
  UseBurstredlimitPClick();
}

void TMeasFRETBurstFrame::StoreConfig(TUserSettingsCategories Category) {
  TMeasBaseFrame::StoreConfig(Category);
  if (Category == uscOnlineAnalyses && OnlineConfigBurstFRETWin != nullptr) OnlineConfigBurstFRETWin->StoreConfig();
  TSettingsManager* store = GUISettings();
  if (Category != uscMeasurement || store == nullptr) return;
  store->SetBool(SettUseBurstRedLimit, UseBurstredlimitP->isChecked());
  store->SetFloat(SettBurstRedLimit, BurstRedLimitEditP->Value());
}

void TMeasFRETBurstFrame::ResetSettings(TUserSettingsCategories Category) {
  TMeasBaseFrame::ResetSettings(Category);
  if (Category == uscOnlineAnalyses && OnlineConfigBurstFRETWin != nullptr) OnlineConfigBurstFRETWin->ResetAll();
  if (Category != uscMeasurement) return;
  TSettingsManager* store = GUISettings();
  // Without a store the built-in defaults apply, which are the same as the registered ones: no
  // reduction limit, and 80.
  UseBurstredlimitP->setChecked(store != nullptr ? store->GetBoolDefault(SettUseBurstRedLimit, false) : false);
  BurstRedLimitEditP->SetValue(store != nullptr ? store->GetFloatDefault(SettBurstRedLimit, 80) : 80);
  UseBurstredlimitPClick();
}

// Hides just the edit and keeps its value. Whether the limit applies is decided by the check box
// when the analyses are set up.
void TMeasFRETBurstFrame::UseBurstredlimitPClick() {
  BurstRedLimitEditP->setVisible(UseBurstredlimitP->isChecked());
}

void TMeasFRETBurstFrame::ExternalButtonClick(TExtButtonID Button) {
  // No fitter window here.
  if (Button == ebFIT) return;
  // Handled before the base sees the button, so that this type's own online window opens.
  if (Button == ebLiveConfig && OnlineConfigBurstFRETWin != nullptr) {
    OnlineConfigBurstFRETWin->ShowConfigWindow();
    return;
  }
  TMeasBaseFrame::ExternalButtonClick(Button);
}

// Allows one entry, and that one a FRET pair: choosing a pair is what creates the donor, FRET and
// acceptor channels IsPointMeasurementAllowed asks for.
void TMeasFRETBurstFrame::GetChromophoreLimits(int32_t& MaxCount, int32_t& Mode) const {
  MaxCount = 1;
  Mode = csmFRETPair;
}

void TMeasFRETBurstFrame::PrepareSystemScanner(uint64_t Transaction) {
  SwitchToPiezo(Transaction);
}

void TMeasFRETBurstFrame::ISMFineAlignClick(QObject*) {
  ShowFineAlignment(ClassName());
}

// Needs at least one analysis channel for each of the three roles on top of the base's conditions.
// Several channels of one role do no harm here, and without an arranger all three count as
// missing, so the start is refused.
bool TMeasFRETBurstFrame::IsPointMeasurementAllowed() {
  if (!TMeasBaseFrame::IsPointMeasurementAllowed()) return false;
  bool present[3] = {false, false, false};
  if (SetupArranger != nullptr)
    for (int32_t k = 0; k < SetupArranger->NumAnalysisChannels(); ++k)
      if (const int32_t role = RoleOf(SetupArranger->AnalysisChannels(k).ChannelType()); role >= 0)
        present[role] = true;
  if (present[kDonor] && present[kFRET] && present[kAcceptor]) return true;
  // The log names the state of every role, while the user's message stays general. A setup without
  // acceptor channel logs True, True and False.
  LogError(GUILogSource(), std::string("No FRET Pair defined as fluorophore, no FRET measurement possible. Select FRET "
                                       "Pair to create Analysis channels for FRET (Donor: ") +
                               TrueFalseText(present[kDonor]) + " FRET: " + TrueFalseText(present[kFRET]) +
                               " Acceptor:" + TrueFalseText(present[kAcceptor]));
  PromptMessage(mtError,
                "No suitable FRET Pair defined as fluorophore, no FRET measurement possible.\r\nSelect FRET Pair to "
                "create Analysis channels for FRET");
  return false;
}

void TMeasFRETBurstFrame::GetSettingsForPointMeasurement() {
  // Bursts, not photons, end a burst measurement.
  if (CountRateMeter != nullptr) CountRateMeter->SetNumPhotonsStop(0);
  TTCSPCDevice* device = ActiveTCSPC();
  if (device == nullptr) return;
  const TValueRange range = device->GetValueRange(dpAcqTime);
  // isVisibleTo asks whether the box would show if the frame did. A limit whose box is hidden is
  // thus ignored even when checked, while a frame that is itself hidden keeps its limits.
  if (UseTimeLimitP->isVisibleTo(this) && UseTimeLimitP->isChecked()) {
    // The edit holds seconds and the device takes milliseconds: 2.5 becomes 2500, then is clamped
    // to what the device accepts.
    const int64_t ms = std::llround(TimeLimitEditP->Value() * 1000);
    device->SetValue(dpAcqTime, std::clamp(ms, range.MinValue, range.MaxValue));
    LogInfo(GUILogSource(), "Measurement should stop after " + FormatFixedFloat(TimeLimitEditP->Value(), 1) + " s.");
  } else {
    // Without a limit the longest accepted time is written, which also replaces a shorter one left
    // by an earlier run.
    device->SetValue(dpAcqTime, range.MaxValue);
  }
}

std::string TMeasFRETBurstFrame::GetPointMeasurementName() {
  IOverviewPanel* overview = OverView();
  const std::string base = overview != nullptr ? overview->BaseFolder() : std::string();
  const std::string name = ConfigGUIWin != nullptr ? ConfigGUIWin->GetMeasName("FRET") : std::string("FRET");
  return NewMeasurementFolder(base, name, std::chrono::system_clock::now());
}

void TMeasFRETBurstFrame::AddTagsToRawData(TMeasurement& Measurement) {
  TMeasBaseFrame::AddTagsToRawData(Measurement);
  Measurement.AddHeader("MeasurementType", -1, htAnsiString, TVarValue("FRET;BenchmarkStudy"));
}

// The finder went to the measurement and the views to the overview, so this frame owns none of
// them. Their pointers are dropped together with the measurement; otherwise a later timer tick or
// edit callback could reach a destroyed object.
void TMeasFRETBurstFrame::ClearMeasurement(bool ClearSeriesAsWell) {
  TMeasBaseFrame::ClearMeasurement(ClearSeriesAsWell);
  BurstFinder = nullptr;
  LiveBurst = nullptr;
  LiveBurstAnalysis = nullptr;
}

// Clears this type's read-outs before the base stops the run, so that the next one does not begin
// with old numbers.
void TMeasFRETBurstFrame::StopMeasurement() {
  BurstNum->hide();
  BurstNum->setText("0");
  BurstRedLabelP->hide();
  BurstRedLabelP->clear();
  TMeasBaseFrame::StopMeasurement();
}

void TMeasFRETBurstFrame::UpdateMeasTime(bool Point) {
  TMeasBaseFrame::UpdateMeasTime(Point);
  // Shows the bursts the finder selected. In a preview there is no finder and the label stays as
  // it is.
  if (!IsOsciRun() && BurstFinder != nullptr) BurstNum->setText(QString::number(BurstFinder->NumSelectedBursts()));
}

void TMeasFRETBurstFrame::UpdateBurstReduction() {
  if (BurstFinder == nullptr) return;
  const int32_t r = BurstFinder->BurstReduction();
  // Zero and negative values appear as a dash, others are capped at 100: 0 gives "-", 37 gives
  // "37%" and 130 gives "100%".
  BurstRedLabelP->setText(r <= 0 ? QString("-") : QString::number(std::clamp(r, 0, 100)) + "%");
}

// Says whether more than kSettingsPeriodMs has passed since the last granted turn, and if so
// starts a new period. A refused call leaves the start time alone, so frequent calls cannot put
// the turn off. The unsigned difference survives the clock's wrap: from 4294967000 to 200 it gives
// 496.
bool TMeasFRETBurstFrame::TakeSettingsTurn(uint32_t NowMs) {
  if (NowMs - LastLiveBurstAnalysisCall <= kSettingsPeriodMs) return false;
  LastLiveBurstAnalysisCall = NowMs;
  return true;
}

void TMeasFRETBurstFrame::MeasTimerTimer() {
  // The base's work is done on every tick, the transfer below at the slower pace. Should the base
  // end the run here, the two calls below find null pointers and return.
  TMeasBaseFrame::MeasTimerTimer();
  if (!TakeSettingsTurn(NowTicks())) return;
  ProcessSettingsChanges(nullptr);
  UpdateBurstReduction();
}

// Moves each correction factor in the direction its frame asks for: an automatic one from the
// analysis into the frame, a manual one from the frame into the analysis. Both the timer tick and
// a change in the window lead here.
void TMeasFRETBurstFrame::ProcessSettingsChanges(QObject*) {
  // Showing an automatic factor in its frame reports a change of the frame again.
  if (LiveBurstAnalysis == nullptr || OnlineConfigBurstFRETWin == nullptr || FTransferring) return;
  FTransferring = true;
  TOnlineConfigBurstFRETWin& w = *OnlineConfigBurstFRETWin;
  TLiveBurstAnalysis& a = *LiveBurstAnalysis;
  TBurstFRETCorrections& c = a.Corrections();
  struct TFactor {
    TDragScalingFrame* Frame;
    double (TLiveBurstAnalysis::*Get)() const;
    void (TLiveBurstAnalysis::*Set)(double);
    // A reference, because a std::atomic cannot be copied and the write has to reach the flag of
    // the analysis itself.
    std::atomic<bool>& Fixed;
  };
  TFactor factors[] = {{w.Alpha, &TLiveBurstAnalysis::GetAlpha, &TLiveBurstAnalysis::SetAlpha, c.FAlphaFixed},
                       {w.Beta, &TLiveBurstAnalysis::GetBeta, &TLiveBurstAnalysis::SetBeta, c.FBetaFixed},
                       {w.Gamma, &TLiveBurstAnalysis::GetGamma, &TLiveBurstAnalysis::SetGamma, c.FGammaFixed},
                       {w.Delta, &TLiveBurstAnalysis::GetDelta, &TLiveBurstAnalysis::SetDelta, c.FDeltaFixed}};
  // With automatic off and 0.08 in the Alpha frame, SetAlpha gets 0.08 and FAlphaFixed becomes
  // true. With automatic on, GetAlpha's value is shown and the flag is cleared.
  for (TFactor& f : factors) {
    if (f.Frame->UseAuto()) {
      f.Frame->SetValue((a.*f.Get)());
      f.Fixed = false;
    } else {
      (a.*f.Set)(f.Frame->Value());
      // Set after the value, so that the entered factor is in place by the time it counts as
      // fixed.
      f.Fixed = true;
    }
  }
  FTransferring = false;
}

// Passes the window's intensity limits on to the burst trace. This needs a measurement, a listed
// live view and the trace itself, which is missing in a preview and when its box was unchecked at
// the start.
void TMeasFRETBurstFrame::BurstIntChanged(QObject*) {
  IOverviewPanel* overview = OverView();
  if (!CurrentMeasurement || overview == nullptr || overview->ListedLiveViews().empty() || LiveBurst == nullptr ||
      OnlineConfigBurstFRETWin == nullptr)
    return;
  LiveBurst->SetBurstIntensity(static_cast<float>(OnlineConfigBurstFRETWin->BurstIntMinEdit->Value()),
                               static_cast<float>(OnlineConfigBurstFRETWin->BurstIntMaxEdit->Value()));
}

void TMeasFRETBurstFrame::BurstLengthChanged(QObject*) {
  IOverviewPanel* overview = OverView();
  if (!CurrentMeasurement || overview == nullptr || overview->ListedLiveViews().empty() || LiveBurst == nullptr ||
      OnlineConfigBurstFRETWin == nullptr)
    return;
  LiveBurst->SetBurstLength(static_cast<float>(OnlineConfigBurstFRETWin->BurstLengthMinEdit->Value()),
                            static_cast<float>(OnlineConfigBurstFRETWin->BurstLengthMaxEdit->Value()));
}

void TMeasFRETBurstFrame::BurstVisibilityChanged(QObject*) {
  if (LiveBurstAnalysis != nullptr && OnlineConfigBurstFRETWin != nullptr)
    LiveBurstAnalysis->SetCorrHistVisible(OnlineConfigBurstFRETWin->IsCorrFRETHistogramVisible->IsChecked());
}

void TMeasFRETBurstFrame::ProcessSmoothingChange(QObject*) {
  if (LiveBurstAnalysis != nullptr && OnlineConfigBurstFRETWin != nullptr)
    LiveBurstAnalysis->SetSmoothingFactor(static_cast<float>(OnlineConfigBurstFRETWin->SmoothingFactorEdit->Value()));
}

// One threshold serves both views, so the FRET histogram and the burst trace judge bursts by the
// same photon number. They are tested separately because the histogram can exist without the
// trace.
void TMeasFRETBurstFrame::ProcessBurstThresholdChange(QObject*) {
  if (OnlineConfigBurstFRETWin == nullptr) return;
  const int32_t threshold = OnlineConfigBurstFRETWin->FRETMinCpBEdit->Value();
  if (LiveBurstAnalysis != nullptr) LiveBurstAnalysis->SetMinNumPhotons(threshold);
  if (LiveBurst != nullptr) LiveBurst->SetBurstThreshold(threshold);
}

// Builds the analyses and live views for the run about to start. A preview gets the time trace and
// the TCSPC view only. The finder must come first, since the fast analyses, the histogram and the
// burst trace are all attached to it.
void TMeasFRETBurstFrame::SetPointAnalyses() {
  IOverviewPanel* overview = OverView();
  if (overview == nullptr || !CurrentMeasurement || SetupArranger == nullptr || OnlineConfigBurstFRETWin == nullptr)
    return;
  TOnlineConfigBurstFRETWin& w = *OnlineConfigBurstFRETWin;
  const bool preview = IsOsciRun();
  LogDebug(GUILogSource(), "Enter FRET SetPointAnalyses");
  overview->ClearLiveImages();
  LogDebug(GUILogSource(), " clear done");
  // The slots are 0 for the burst trace, 1 for the FRET histogram, 2 for the time trace and 3 for
  // the TCSPC view; -1 marks a view that was not made.
  std::fill(std::begin(Indices), std::end(Indices), -1);
  BurstFinder = nullptr;
  LiveBurst = nullptr;
  LiveBurstAnalysis = nullptr;
  if (!preview) {
    BurstNum->setText("0");
    BurstNum->show();
    BurstRedLabelP->clear();
    BurstRedLabelP->show();
    // The measurement takes ownership; the pointer kept here is valid only as long as that
    // measurement exists.
    BurstFinder = CurrentMeasurement->AddAnalysis(std::make_unique<TBurstFinder>());
    if (!UsePhotonLimitP->isVisibleTo(this) || !UsePhotonLimitP->isChecked()) {
      // Zero switches the burst limit off. As with the time limit, a box that is checked but
      // hidden does not count.
      BurstFinder->NumBurstsStop = 0;
    } else {
      BurstFinder->NumBurstsStop = std::llround(PhotonsLimitEditP->Value() * 1000);
      LogInfo(GUILogSource(), "Measurement should stop after " + std::to_string(BurstFinder->NumBurstsStop) + " Bursts.");
    }
    if (!UseBurstredlimitP->isVisibleTo(this) || !UseBurstredlimitP->isChecked()) {
      // The off value has to be negative here, since 0 is a valid entry of the edit, whose range
      // is 0 to 100.
      BurstFinder->BurstReductionLimit = -1;
    } else {
      BurstFinder->BurstReductionLimit = static_cast<int32_t>(std::lround(BurstRedLimitEditP->Value()));
      LogInfo(GUILogSource(), "Measurement should stop after " + FormatFixedFloat(BurstRedLimitEditP->Value(), 0) +
                                  "% Burst reduction.");
    }
  }
  LogDebug(GUILogSource(), " Init done");

  // Every role's fast analysis; a later channel of a role replaces an earlier one, a missing
  // role stays absent for the analysis.
  bool present[3] = {false, false, false};
  int32_t roleIndex[3] = {kNoBurstChannel, kNoBurstChannel, kNoBurstChannel};
  for (int32_t k = 0; k < SetupArranger->NumAnalysisChannels(); ++k) {
    TAnalysisChannel& channel = SetupArranger->AnalysisChannels(k);
    const int32_t window = PIEIdxToRealPIE(channel.PIEIndex());
    TChannelSet set;
    for (int32_t t = 0; t < SetupArranger->NumTCSPCChannels(); ++t) {
      if (!channel.TCSPCChnlActive(t)) continue;
      // Bits are shifted up by one against the logical channel: channel 3 sets bit 4. A result
      // above 255 is dropped, and a negative window leaves the whole set empty.
      const int32_t n = PIEMaker().LogChannel(t, window) + 1;
      if (n >= 0 && n <= 255 && window >= 0) set.set(static_cast<size_t>(n));
    }
    // The preview test has to come before AddFastAnalysis, because BurstFinder is null in a
    // preview. A channel without any active input is skipped as well.
    if (set.none() || preview) continue;
    const int32_t role = RoleOf(channel.ChannelType());
    const int32_t fast = BurstFinder->AddFastAnalysis(set, k);
    // A channel without a role still got its fast analysis above; it just takes no part in the
    // FRET evaluation.
    if (role < 0) continue;
    present[role] = true;
    roleIndex[role] = fast;
  }
  LogDebug(GUILogSource(), " Burst chan done");
  // A role can be missing here although IsPointMeasurementAllowed found its channel, namely when
  // that channel's set came out empty. This is only reported: the set-up goes on and passes
  // kNoBurstChannel for the role.
  if (!preview && !(present[kDonor] && present[kFRET] && present[kAcceptor])) {
    LogError(GUILogSource(), std::string("Error in TMeasFRETBurstFrame.SetPointAnalyses: A channel is missing. Donor: ") +
                                 TrueFalseText(present[kDonor]) + " FRET: " + TrueFalseText(present[kFRET]) +
                                 " Aceeptor: " + TrueFalseText(present[kAcceptor]));
    PromptMessage(mtError, "Error in creating FRET Burst Liveview: at least one mandatory channel is missing.");
  }

  if (!preview) {
    LogDebug(GUILogSource(), "  Create FRET Analysis");
    auto analysis = std::make_unique<TLiveBurstAnalysis>();
    // The pointer is taken before the object moves to the overview, which owns it from then on.
    LiveBurstAnalysis = analysis.get();
    analysis->SetName("FRET");
    analysis->SetBurstFinder(BurstFinder);
    // These are the indices returned by AddFastAnalysis, not analysis channel numbers; the two
    // differ as soon as a channel has been skipped.
    analysis->SetDemDexIdx(roleIndex[kDonor]);
    analysis->SetAemDexIdx(roleIndex[kFRET]);
    analysis->SetAemAexIdx(roleIndex[kAcceptor]);
    analysis->SetCorrHistVisible(w.IsCorrFRETHistogramVisible->IsChecked());
    analysis->SetSmoothingFactor(static_cast<float>(w.SmoothingFactorEdit->Value()));
    analysis->SetMinNumPhotons(w.FRETMinCpBEdit->Value());
    analysis->SetDoAutoExportASCII(w.DoFRETAutoExportASCII->IsChecked());
    analysis->SetExportPath(w.GetExportPath());
    analysis->SetCountRateMeter(CountRateMeter);
    // The histogram is made in every real run and its box decides on visibility alone, whereas the
    // burst trace below is made only if its box is checked.
    Indices[1] = overview->AddLiveImage(std::move(analysis), w.IsFRETHistogramVisible->IsChecked());
    if (w.IsHistogramVisible->IsChecked()) {
      auto trace = std::make_unique<TLiveBurstTrace>();
      LiveBurst = trace.get();
      trace->SetName("Burst");
      trace->SetBurstFinder(BurstFinder);
      trace->SetBurstThreshold(w.FRETMinCpBEdit->Value());
      // LiveBurst has to be set before these two calls, because the handlers write the window's
      // limits through it.
      BurstLengthChanged(nullptr);
      BurstIntChanged(nullptr);
      if (CountRateMeter != nullptr) {
        auto rates = std::make_unique<TChannelCountRateTrace>();
        TChannelSet all;
        // All channels are switched on, so the rate drawn with the bursts does not depend on which
        // channels have a role.
        all.set();
        rates->SetChannels(all);
        rates->SetIntegrationTime(0.001f);
        trace->SetCRMAnalysis(CountRateMeter->AddCRMAnalysis(std::move(rates)));
      }
      // Added after the histogram but kept in slot 0: the slots follow the order of the
      // default-analysis choice, not the order of adding.
      Indices[0] = overview->AddLiveImage(std::move(trace), true);
    }
  }
  // A preview shows the time trace whatever its box says and uses its own integration time; an
  // edit value of 10 is passed as 0.01.
  Indices[2] = preview ? CreateTimeTrace(true, w.OsciIntCrmTime->Value() * 0.001)
                       : CreateTimeTrace(w.IsCRMVisible->IsChecked(), w.IntCrmTime->Value() * 0.001);
  // A preview gets no export path even with the export box checked, so it leaves no text file
  // behind.
  const std::string exportPath =
      !preview && w.DoTCSPCAutoExportASCII->IsChecked() ? w.GetExportPath() : std::string();
  Indices[3] = CreateLiveTCSPC(w.IsTCSPCVisible->IsChecked() || preview, w.DoTCSPCFitting->IsChecked(), exportPath);
  // The preview's choice starts at the time trace, so its index is shifted by two: 0 selects slot
  // 2 and 1 selects slot 3.
  const int32_t position = preview ? w.GetDefaultAnalysisIdx(true) + 2 : w.GetDefaultAnalysisIdx(false);
  const int32_t selected = position >= 0 && position < 4 ? Indices[position] : -1;
  // Falls back to the first view when the chosen one was not made: with the burst trace unchecked
  // and default 0, slot 0 holds -1 and view 0 is selected.
  overview->SetLiveViewIndex(selected < 0 ? 0 : selected);
  // Connected last, when the views these handlers write to are in place. In a preview they are
  // connected too, but find null pointers and change nothing.
  w.SmoothingFactorEdit->SetOnContentChange([this](QObject* s) { ProcessSmoothingChange(s); });
  w.FRETMinCpBEdit->SetOnContentChange([this](QObject* s) { ProcessBurstThresholdChange(s); });
}

}  // namespace vsk
