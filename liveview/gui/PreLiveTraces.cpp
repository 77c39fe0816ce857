/*
 * Builds the configuration frames of four kinds of entry and moves their values between the
 * frames, the settings store and, for the two histogram entries, a live view. CreateConfigFrames
 * makes the frames with their defaults and registers the setting handles, so it has to run before
 * storing or restoring has any effect on them; DestroyConfigFrames clears pointers and handles
 * again. Between those times the getters answer with fallback values and the setters do nothing.
 * The histogram entries push their settings to the view on a frame change, and ProcessChanges
 * brings back what the view worked with.
 */
#include "liveview/gui/PreLiveTraces.h"

#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "liveview/LiveImageHistograms.h"
#include "liveview/gui/PreLiveSupport.h"

namespace vsk {

using namespace prelive;

namespace {

// A scaling frame with its "Auto" choice.
TDragScalingFrame* NewRangeEnd(TPreLiveBase& Owner, const std::string& Group, const QString& Name, const QString& Hint,
                               const QString& Unit, double Value, int32_t Digits, double Increment) {
  // Makes one end of a range, starting in automatic mode with Value as the number behind it. An
  // Increment of 0 leaves the frame's own step untouched, as the lifetime range does; the
  // efficiency range passes 0.05.
  auto* f = NewFrame<TDragScalingFrame>(Owner, Group, Name, Hint);
  f->SetValueUnit(Unit);
  f->SetDigits(Digits);
  if (Increment > 0) f->SetIncrement(Increment);
  f->SetValue(Value);
  f->SetIsAuto(true);
  return f;
}

}  // namespace

// ---- FCS ----

TPreLiveFCS::TPreLiveFCS(QWidget* Owner)
    : TPreLiveRoles(Owner, {{"A", "Drop channel A"}, {"B", "Drop channel B"}}) {}

void TPreLiveFCS::SaveToSetting(TPreLiveBaseSetting& Sett) {
  TPreLiveRoles::SaveToSetting(Sett);
  // Replaces the A, B list the base has just written, so it must come after the base call. With A
  // = 0 and B = 2 the setting holds {2, 0}.
  Sett.Channels = {ChannelB(), ChannelA()};
}

void TPreLiveFCS::LoadFromSetting(const TPreLiveBaseSetting& Sett) {
  // The swap is done on a copy because Sett is const. It turns {2, 0} back into A = 0, B = 2
  // before the base reads the list in role order. A list of another length is passed on unswapped,
  // and AcceptsStored then refuses it.
  TPreLiveBaseSetting swapped = Sett;
  if (swapped.Channels.size() == 2) std::swap(swapped.Channels[0], swapped.Channels[1]);
  TPreLiveRoles::LoadFromSetting(swapped);
}

void TPreLiveFCS::CreateConfigFrames() {
  SetHasASCIIExport(true);
  TPreLiveRoles::CreateConfigFrames();
  FVisibleFCSCurves = NewFrame<TDrag3CheckFrame>(*this, FLiveName, "Visible curves",
                                                 "Which FCS curves will be visible in the FCS plot|ONLINECONFIG_FCSCurves@@MAIN");
  // These starting values recur as the registered defaults below, in RestoreSettings and in
  // ResetSettings; a changed default has to be changed in all of them.
  for (int32_t i = 0; i < 3; ++i) FVisibleFCSCurves->SetIsChecked(i, true);
  AddConfigFrame(FVisibleFCSCurves);
  FMaxLag = NewFrame<TDragIntEditFrame>(*this, FLiveName, "Max lag time",
                                        "Maximal correlation time for FCS calculated|ONLINECONFIG_FCSMaxLagTime@@MAIN");
  FMaxLag->SetValueUnit("ms");
  FMaxLag->SetMin(1);
  FMaxLag->SetMax(10000);
  FMaxLag->SetUseMin(true);
  FMaxLag->SetUseMax(true);
  FMaxLag->SetValue(1000);
  AddConfigFrame(FMaxLag);
  FCurvePts = NewFrame<TDragIntEditFrame>(*this, FLiveName, "Number of curve points",
                                          "Number of curve points the FCS curve|ONLINECONFIG_FCSCurveLength@@MAIN");
  FCurvePts->SetMin(10);
  FCurvePts->SetMax(5000);
  FCurvePts->SetUseMin(true);
  FCurvePts->SetUseMax(true);
  FCurvePts->SetValue(400);
  AddConfigFrame(FCurvePts);
  FFLCSBkgr = NewCheckFrame("FLCS background correction", "Use FLCS background correction|ONLINECONFIG_FLCSBackground@@MAIN");
  FFLCSBkgr->SetIsChecked(false);
  AddConfigFrame(FFLCSBkgr);
  FCSChooseFitModel = NewCheckFrame("Online Fitting", "");
  FCSChooseFitModel->SetIsChecked(true);
  AddConfigFrame(FCSChooseFitModel);
  // The three curve handles belong to check indices 0, 1 and 2 in the order AA, BB, AB;
  // StoreSettings and RestoreSettings rely on the same order.
  SettFCSAA = RegisterBool("FCSAA", true);
  SettFCSBB = RegisterBool("FCSBB", true);
  SettFCSAB = RegisterBool("FCSAB", true);
  SettFCSMaxLag = RegisterInteger("MaxLagTime", 1000);
  SettFCSCurvePoints = RegisterInteger("CurvePoints", 400);
  SettFLCSBkgr = RegisterBool("FLCSBkgr", false);
  SettFCSFitting = RegisterBool("FCSFitting", true);
}

// Clearing the pointers makes the getters fall back instead of reaching for frames that are gone,
// and kNoSetting makes Stored refuse any later access through the old handles.
void TPreLiveFCS::DestroyConfigFrames() {
  TPreLiveRoles::DestroyConfigFrames();
  FVisibleFCSCurves = nullptr;
  FMaxLag = FCurvePts = nullptr;
  FFLCSBkgr = FCSChooseFitModel = nullptr;
  SettFCSBB = SettFCSAA = SettFCSAB = SettFCSMaxLag = SettFCSCurvePoints = SettFLCSBkgr = SettFCSFitting = kNoSetting;
}

bool TPreLiveFCS::GetVisibleCurves(int32_t Idx) const {
  return FVisibleFCSCurves && Idx >= 0 && Idx < 3 && FVisibleFCSCurves->IsChecked(Idx);
}
// The frame holds milliseconds: 1000 becomes 1.0 s, which is also the answer without a frame.
double TPreLiveFCS::GetMaxLagTime() const { return FMaxLag ? FMaxLag->Value() * 0.001 : 1.0; }
int32_t TPreLiveFCS::GetCurvePoints() const { return FCurvePts ? FCurvePts->Value() : 100; }
bool TPreLiveFCS::GetFLCSBkgr() const { return FFLCSBkgr && FFLCSBkgr->IsChecked(); }
bool TPreLiveFCS::WithFitting() const { return FCSChooseFitModel && FCSChooseFitModel->IsChecked(); }

void TPreLiveFCS::StoreSettings() {
  TPreLiveRoles::StoreSettings();
  if (FVisibleFCSCurves) {
    StoreBool(SettFCSAA, FVisibleFCSCurves->IsChecked(0));
    StoreBool(SettFCSBB, FVisibleFCSCurves->IsChecked(1));
    StoreBool(SettFCSAB, FVisibleFCSCurves->IsChecked(2));
  }
  // Stored in milliseconds, as the frame shows it, not in the seconds of GetMaxLagTime.
  if (FMaxLag) StoreInteger(SettFCSMaxLag, FMaxLag->Value());
  if (FCurvePts) StoreInteger(SettFCSCurvePoints, FCurvePts->Value());
  if (FFLCSBkgr) StoreBool(SettFLCSBkgr, FFLCSBkgr->IsChecked());
  if (FCSChooseFitModel) StoreBool(SettFCSFitting, FCSChooseFitModel->IsChecked());
}

// Two kinds of failure differ here. With a bad handle a frame keeps its present value; with a good
// handle whose value can't be read, it gets the default passed to the Stored function.
void TPreLiveFCS::RestoreSettings() {
  TPreLiveRoles::RestoreSettings();
  if (FVisibleFCSCurves) {
    const uint64_t handles[3] = {SettFCSAA, SettFCSBB, SettFCSAB};
    for (int32_t i = 0; i < 3; ++i)
      if (Stored(handles[i])) FVisibleFCSCurves->SetIsChecked(i, StoredBool(handles[i], true));
  }
  if (FMaxLag && Stored(SettFCSMaxLag)) FMaxLag->SetValue(static_cast<int32_t>(StoredInteger(SettFCSMaxLag, 1000)));
  if (FCurvePts && Stored(SettFCSCurvePoints))
    FCurvePts->SetValue(static_cast<int32_t>(StoredInteger(SettFCSCurvePoints, 400)));
  if (FFLCSBkgr && Stored(SettFLCSBkgr)) FFLCSBkgr->SetIsChecked(StoredBool(SettFLCSBkgr, false));
  if (FCSChooseFitModel && Stored(SettFCSFitting)) FCSChooseFitModel->SetIsChecked(StoredBool(SettFCSFitting, true));
}

// After the base's part, this changes the frames only; the new values reach the store through
// StoreSettings.
void TPreLiveFCS::ResetSettings() {
  TPreLiveRoles::ResetSettings();
  if (FVisibleFCSCurves)
    for (int32_t i = 0; i < 3; ++i) FVisibleFCSCurves->SetIsChecked(i, true);
  if (FMaxLag) FMaxLag->SetValue(1000);
  if (FCurvePts) FCurvePts->SetValue(400);
  if (FFLCSBkgr) FFLCSBkgr->SetIsChecked(false);
  if (FCSChooseFitModel) FCSChooseFitModel->SetIsChecked(true);
}

// ---- series trace ----

void TPreLiveSeriesTrace::CreateConfigFrames() {
  SetHasASCIIExport(true);
  TPreLiveOneDetChan::CreateConfigFrames();
  // The molecular brightness exists on the point page alone. On other pages its frame stays null
  // and its handles stay kNoSetting, which the methods below take as "not offered".
  const bool point = ChooserTag() == kPointChooserTag;
  SettSeriesTrIntensity = RegisterBool("DoSeriesTrIntensity", true);
  SettSeriesTrFastLT = RegisterBool("DoSeriesTrFastLT", true);
  if (point) {
    SettSeriesTrMolBright = RegisterBool("DoSeriesTrMolBright", true);
    SettSeriesTrMolBrightEnabled = RegisterBool("DoSeriesTrMolBrightEnabled", true);
  }
  FSeriesTrCustomIntensity =
      NewCheckFrame("Intensity", "Show a series trace for the next series measurement|ONLINECONFIG_SeriesVisible@@MAIN");
  FSeriesTrCustomIntensity->SetIsChecked(true);
  AddConfigFrame(FSeriesTrCustomIntensity);
  FSeriesTrCustomFastLT = NewCheckFrame("Lifetime", "Show Fast Lifetime in series trace|ONLINECONFIG_SeriesFLT@@MAIN");
  FSeriesTrCustomFastLT->SetIsChecked(true);
  AddConfigFrame(FSeriesTrCustomFastLT);
  if (point) {
    // The caption as the users know it.
    FSeriesTrCustomMolBright = NewCheckFrame(
        "Mol. brigthness (needs FCS)",
        "Show molecular brightness in series trace. Requires an FCS Live Analysis|ONLINECONFIG_SeriesCPM@@MAIN");
    FSeriesTrCustomMolBright->SetIsChecked(true);
    // The brightness starts disabled, with a remembered check of true. The first
    // FollowFCSEntries(1) therefore enables it and shows it checked.
    FSaveStateMolBright = true;
    FSeriesTrCustomMolBright->SetIsEnabled(false);
    AddConfigFrame(FSeriesTrCustomMolBright);
  }
}

void TPreLiveSeriesTrace::DestroyConfigFrames() {
  TPreLiveOneDetChan::DestroyConfigFrames();
  FSeriesTrCustomIntensity = FSeriesTrCustomFastLT = FSeriesTrCustomMolBright = nullptr;
  SettSeriesTrIntensity = SettSeriesTrFastLT = SettSeriesTrMolBright = SettSeriesTrMolBrightEnabled = kNoSetting;
}

bool TPreLiveSeriesTrace::SeriesTrCustomIntensity() const {
  // A missing frame counts as switched on for intensity and lifetime, in line with their default;
  // the brightness below counts as off instead, because it also depends on being enabled.
  return !FSeriesTrCustomIntensity || FSeriesTrCustomIntensity->IsChecked();
}
bool TPreLiveSeriesTrace::SeriesTrCustomFastLT() const { return !FSeriesTrCustomFastLT || FSeriesTrCustomFastLT->IsChecked(); }
bool TPreLiveSeriesTrace::SeriesTrCustomMolBright() const {
  return FSeriesTrCustomMolBright && FSeriesTrCustomMolBright->IsEnabled() && FSeriesTrCustomMolBright->IsChecked();
}
void TPreLiveSeriesTrace::SetSeriesTrCustomMolBright(bool Value) {
  // Changes the visible check only. FSaveStateMolBright picks it up later, when FollowFCSEntries
  // disables an enabled frame.
  if (FSeriesTrCustomMolBright) FSeriesTrCustomMolBright->SetIsChecked(Value);
}
bool TPreLiveSeriesTrace::SeriesTrCustomMolBrightEnabled() const {
  return FSeriesTrCustomMolBright && FSeriesTrCustomMolBright->IsEnabled();
}
void TPreLiveSeriesTrace::SetSeriesTrCustomMolBrightEnabled(bool Value) {
  if (FSeriesTrCustomMolBright) FSeriesTrCustomMolBright->SetIsEnabled(Value);
}

void TPreLiveSeriesTrace::FollowFCSEntries(int32_t NumFCSEntries) {
  if (!FSeriesTrCustomMolBright) return;
  if (NumFCSEntries == 1) {
    // The remembered check is put back only on the change from disabled to enabled. If the frame
    // is already enabled, a repeated call with 1 must not overwrite what the user has ticked
    // since.
    if (!FSeriesTrCustomMolBright->IsEnabled()) {
      FSeriesTrCustomMolBright->SetIsEnabled(true);
      FSeriesTrCustomMolBright->SetIsChecked(FSaveStateMolBright);
    }
    return;
  }
  // The check is remembered only while the frame is enabled, as a disabled one has already been
  // unchecked below. Take a ticked frame and counts 1, 2, 3, 1: at 2 true is saved and the tick
  // removed, at 3 nothing is saved, and the last 1 restores true. Without the test, 3 would save
  // false and the tick would be lost.
  if (FSeriesTrCustomMolBright->IsEnabled()) FSaveStateMolBright = FSeriesTrCustomMolBright->IsChecked();
  FSeriesTrCustomMolBright->SetIsChecked(false);
  FSeriesTrCustomMolBright->SetIsEnabled(false);
}

void TPreLiveSeriesTrace::StoreSettings() {
  TPreLiveOneDetChan::StoreSettings();
  if (FSeriesTrCustomFastLT) StoreBool(SettSeriesTrFastLT, FSeriesTrCustomFastLT->IsChecked());
  if (FSeriesTrCustomIntensity) StoreBool(SettSeriesTrIntensity, FSeriesTrCustomIntensity->IsChecked());
  if (FSeriesTrCustomMolBright) {
    // The frame's own check is stored, not SeriesTrCustomMolBright(), which would mix in the
    // enabled state; that state has its own setting.
    StoreBool(SettSeriesTrMolBright, FSeriesTrCustomMolBright->IsChecked());
    StoreBool(SettSeriesTrMolBrightEnabled, FSeriesTrCustomMolBright->IsEnabled());
  }
}

void TPreLiveSeriesTrace::RestoreSettings() {
  TPreLiveOneDetChan::RestoreSettings();
  // As in the FCS entry, a bad handle leaves the frame as it is.
  if (FSeriesTrCustomFastLT && Stored(SettSeriesTrFastLT))
    FSeriesTrCustomFastLT->SetIsChecked(StoredBool(SettSeriesTrFastLT, true));
  if (FSeriesTrCustomIntensity && Stored(SettSeriesTrIntensity))
    FSeriesTrCustomIntensity->SetIsChecked(StoredBool(SettSeriesTrIntensity, true));
  if (FSeriesTrCustomMolBright && Stored(SettSeriesTrMolBright))
    FSeriesTrCustomMolBright->SetIsChecked(StoredBool(SettSeriesTrMolBright, true));
  if (FSeriesTrCustomMolBright && Stored(SettSeriesTrMolBrightEnabled))
    FSeriesTrCustomMolBright->SetIsEnabled(StoredBool(SettSeriesTrMolBrightEnabled, false));
}

void TPreLiveSeriesTrace::ResetSettings() {
  TPreLiveOneDetChan::ResetSettings();
  if (FSeriesTrCustomFastLT) FSeriesTrCustomFastLT->SetIsChecked(true);
  if (FSeriesTrCustomIntensity) FSeriesTrCustomIntensity->SetIsChecked(true);
  // Back to the state after creation: ticked but disabled, so SeriesTrCustomMolBright() answers
  // false until the frame is enabled.
  if (FSeriesTrCustomMolBright) {
    FSeriesTrCustomMolBright->SetIsChecked(true);
    FSeriesTrCustomMolBright->SetIsEnabled(false);
  }
}

// ---- lifetime histogram ----

void TPreLiveImgHisto::CreateConfigFrames() {
  TPreLiveOneDetChan::CreateConfigFrames();
  // The callback captures this entry, so the frames must not call it after the entry is gone. It
  // is attached only after the starting values are set, so setting those does not push anything to
  // the view.
  const auto change = [this](QObject* s) { ContentChangeEvent(s); };
  FMinLT = NewRangeEnd(*this, FLiveName, "Min Lifetime", "Minimum life time for the life time histogram|ONLINECONFIG_ImgHistScaling@@MAIN",
                       "ns", 0, 2, 0);
  FMaxLT = NewRangeEnd(*this, FLiveName, "Max Lifetime", "Maximum life time for the life time histogram|ONLINECONFIG_ImgHistScaling@@MAIN",
                       "ns", 100, 2, 0);
  FIntWeight = NewCheckFrame("Intensity Weighted", "Show the life time histogram weighted with the intensity|ONLINECONFIG_ImgHistWeighted@@MAIN");
  FIntWeight->SetIsChecked(true);
  // The casts give the list one element type; the frames are of two different classes and the loop
  // could not deduce a common one.
  for (TDragFrame* f : {static_cast<TDragFrame*>(FMinLT), static_cast<TDragFrame*>(FMaxLT), static_cast<TDragFrame*>(FIntWeight)}) {
    f->SetOnContentChange(change);
    AddConfigFrame(f);
  }
  SettMinLTAuto = RegisterBool("MinLTAuto", true);
  SettMinLT = RegisterFloat("MinLT", 0);
  SettMaxLTAuto = RegisterBool("MaxLTAuto", true);
  SettMaxLT = RegisterFloat("MaxLT", 100);
  SettIntWeight = RegisterBool("IntensityWeighted", true);
}

void TPreLiveImgHisto::DestroyConfigFrames() {
  TPreLiveOneDetChan::DestroyConfigFrames();
  FMinLT = FMaxLT = nullptr;
  FIntWeight = nullptr;
  SettMinLTAuto = SettMaxLTAuto = SettMinLT = SettMaxLT = SettIntWeight = kNoSetting;
}

// Without frames both ends count as automatic. That matters for MaxLT(), whose fallback is 0:
// SettingsToLiveView sends a fixed value only for an end that is not automatic, so this 0 never
// reaches the view as a limit.
bool TPreLiveImgHisto::MinLTAuto() const { return !FMinLT || FMinLT->UseAuto(); }
bool TPreLiveImgHisto::MaxLTAuto() const { return !FMaxLT || FMaxLT->UseAuto(); }
float TPreLiveImgHisto::MinLT() const { return FMinLT ? static_cast<float>(FMinLT->Value()) : 0.0f; }
float TPreLiveImgHisto::MaxLT() const { return FMaxLT ? static_cast<float>(FMaxLT->Value()) : 0.0f; }
bool TPreLiveImgHisto::IntensityWeighted() const { return !FIntWeight || FIntWeight->IsChecked(); }
void TPreLiveImgHisto::SetMinLTAuto(bool Value) {
  if (FMinLT) FMinLT->SetIsAuto(Value);
}
void TPreLiveImgHisto::SetMaxLTAuto(bool Value) {
  if (FMaxLT) FMaxLT->SetIsAuto(Value);
}
void TPreLiveImgHisto::SetMinLT(float Value) {
  if (FMinLT) FMinLT->SetValue(Value);
}
void TPreLiveImgHisto::SetMaxLT(float Value) {
  if (FMaxLT) FMaxLT->SetValue(Value);
}
void TPreLiveImgHisto::SetIntensityWeighted(bool Value) {
  if (FIntWeight) FIntWeight->SetIsChecked(Value);
}

// A null view or one of another class fails the cast and is ignored. The automatic flag is sent
// for both ends, but a number only for a fixed end, so the view's own value for an automatic end
// is not overwritten.
void TPreLiveImgHisto::SettingsToLiveView(TLiveViewBase* LV) {
  auto* view = dynamic_cast<TImgHistoLiveView*>(LV);
  if (!view) return;
  view->SetMinLTAuto(MinLTAuto());
  if (!MinLTAuto()) view->SetMinLT(MinLT());
  view->SetMaxLTAuto(MaxLTAuto());
  if (!MaxLTAuto()) view->SetMaxLT(MaxLT());
  view->SetIntensityWeighted(IntensityWeighted());
}

// Sends the complete set whichever frame changed, so the sender is not needed.
void TPreLiveImgHisto::ContentChangeEvent(QObject*) { SettingsToLiveView(LiveView()); }

// The opposite direction to SettingsToLiveView: the frames of automatic ends follow the view's
// present range, while fixed ends keep what the user entered. With Min automatic and Max fixed at
// 8 ns, only Min is updated.
void TPreLiveImgHisto::ProcessChanges(TLiveViewBase* LV) {
  auto* view = dynamic_cast<TImgHistoLiveView*>(LV);
  if (!view) return;
  if (MinLTAuto()) SetMinLT(view->MinLT());
  if (MaxLTAuto()) SetMaxLT(view->MaxLT());
}

void TPreLiveImgHisto::StoreSettings() {
  TPreLiveOneDetChan::StoreSettings();
  // No frame test is needed: DestroyConfigFrames also resets the handles, so the getters' fallback
  // values can't overwrite stored ones.
  StoreBool(SettMinLTAuto, MinLTAuto());
  StoreBool(SettMaxLTAuto, MaxLTAuto());
  StoreFloat(SettMinLT, MinLT());
  StoreFloat(SettMaxLT, MaxLT());
  StoreBool(SettIntWeight, IntensityWeighted());
}

void TPreLiveImgHisto::RestoreSettings() {
  TPreLiveOneDetChan::RestoreSettings();
  // Unlike in the FCS entry, a bad handle does not leave the frame alone here: the second argument
  // comes back as the value and is set.
  SetMinLTAuto(StoredBool(SettMinLTAuto, true));
  SetMaxLTAuto(StoredBool(SettMaxLTAuto, true));
  SetMinLT(static_cast<float>(StoredFloat(SettMinLT, 0)));
  SetMaxLT(static_cast<float>(StoredFloat(SettMaxLT, 100)));
  SetIntensityWeighted(StoredBool(SettIntWeight, true));
}

void TPreLiveImgHisto::ResetSettings() {
  TPreLiveOneDetChan::ResetSettings();
  SetMinLT(0);
  SetMinLTAuto(true);
  SetMaxLT(100);
  SetMaxLTAuto(true);
  SetIntensityWeighted(true);
}

// ---- lifetime-FRET histogram ----

void TPreLiveLTFRETHisto::CreateConfigFrames() {
  TPreLiveOneDetChan::CreateConfigFrames();
  const auto change = [this](QObject* s) { ContentChangeEvent(s); };
  // The edit works in nanoseconds with a lower limit of 0.1 and no upper one, so zero and negative
  // lifetimes are kept out. The starting 1 ns equals the 1e-9 s registered as the default below.
  FDonorOnlyLT = NewFrame<TDragFloatEditFrame>(*this, FLiveName, "Donor only LT", "Donor only life time|ONLINECONFIG_FRETDonorOnlyLT@@MAIN");
  FDonorOnlyLT->SetValueUnit("ns");
  FDonorOnlyLT->SetDigits(1);
  FDonorOnlyLT->SetIncrement(0.1);
  FDonorOnlyLT->SetMin(0.1);
  FDonorOnlyLT->SetUseMin(true);
  FDonorOnlyLT->SetUseMax(false);
  FDonorOnlyLT->SetValue(1);
  // Efficiencies are fractions without a unit, from 0 to 1, stepped by 0.05.
  FMinFRETEff = NewRangeEnd(*this, FLiveName, "Min FRET Efficiency",
                            "Minimum efficiency for the FRET efficiency histogram|ONLINECONFIG_FRETHistScaling@@MAIN", "", 0, 2, 0.05);
  FMaxFRETEff = NewRangeEnd(*this, FLiveName, "Max FRET Efficiency",
                            "Maximum efficiency for the FRET efficiency histogram|ONLINECONFIG_FRETHistScaling@@MAIN", "", 1, 2, 0.05);
  FIntWeight = NewCheckFrame("Intensity Weighted", "Show the FRET efficiency histogram as intensity weighted|ONLINECONFIG_FRETHistIntWeighted@@MAIN");
  FIntWeight->SetIsChecked(true);
  for (TDragFrame* f : {static_cast<TDragFrame*>(FDonorOnlyLT), static_cast<TDragFrame*>(FMinFRETEff),
                        static_cast<TDragFrame*>(FMaxFRETEff), static_cast<TDragFrame*>(FIntWeight)}) {
    f->SetOnContentChange(change);
    AddConfigFrame(f);
  }
  // This setting is in seconds, unlike the edit; DonorOnlyLT() and SetDonorOnlyLT() convert on the
  // way out and in.
  SettDonorOnlyLT = RegisterFloat("Donor-only LT", 1e-9);
  SettMinFRETEffAuto = RegisterBool("MinFRETEffAuto", true);
  SettMinFRETEff = RegisterFloat("MinFRETEff", 0);
  SettMaxFRETEffAuto = RegisterBool("MaxFRETEffAuto", true);
  SettMaxFRETEff = RegisterFloat("MaxFRETEff", 1);
  SettIntWeight = RegisterBool("IntensityWeighted", true);
}

// Frames and handles are cleared together, which keeps StoreSettings from writing the fallback
// values.
void TPreLiveLTFRETHisto::DestroyConfigFrames() {
  TPreLiveOneDetChan::DestroyConfigFrames();
  FDonorOnlyLT = nullptr;
  FMinFRETEff = FMaxFRETEff = nullptr;
  FIntWeight = nullptr;
  SettDonorOnlyLT = SettMinFRETEffAuto = SettMaxFRETEffAuto = SettMinFRETEff = SettMaxFRETEff = SettIntWeight = kNoSetting;
}

float TPreLiveLTFRETHisto::DonorOnlyLT() const {
  // Nanoseconds to seconds: an edit value of 2.5 gives 2.5e-9.
  return FDonorOnlyLT ? static_cast<float>(FDonorOnlyLT->Value() * 1e-9) : 0.0f;
}
void TPreLiveLTFRETHisto::SetDonorOnlyLT(float Seconds) {
  // Widened to double first, so the scaling adds no further float rounding: 2.5e-9 s is shown as
  // 2.5.
  if (FDonorOnlyLT) FDonorOnlyLT->SetValue(static_cast<double>(Seconds) * 1e9);
}
float TPreLiveLTFRETHisto::MinFRETEff() const { return FMinFRETEff ? static_cast<float>(FMinFRETEff->Value()) : 0.0f; }
// The fallback 0 goes with the automatic fallback of true, so it is not sent to the view as a
// fixed upper end.
float TPreLiveLTFRETHisto::MaxFRETEff() const { return FMaxFRETEff ? static_cast<float>(FMaxFRETEff->Value()) : 0.0f; }
bool TPreLiveLTFRETHisto::MinFRETEffAuto() const { return !FMinFRETEff || FMinFRETEff->UseAuto(); }
bool TPreLiveLTFRETHisto::MaxFRETEffAuto() const { return !FMaxFRETEff || FMaxFRETEff->UseAuto(); }
bool TPreLiveLTFRETHisto::IntensityWeighted() const { return !FIntWeight || FIntWeight->IsChecked(); }
void TPreLiveLTFRETHisto::SetMinFRETEff(float Value) {
  if (FMinFRETEff) FMinFRETEff->SetValue(Value);
}
void TPreLiveLTFRETHisto::SetMaxFRETEff(float Value) {
  if (FMaxFRETEff) FMaxFRETEff->SetValue(Value);
}
void TPreLiveLTFRETHisto::SetMinFRETEffAuto(bool Value) {
  if (FMinFRETEff) FMinFRETEff->SetIsAuto(Value);
}
void TPreLiveLTFRETHisto::SetMaxFRETEffAuto(bool Value) {
  if (FMaxFRETEff) FMaxFRETEff->SetIsAuto(Value);
}
void TPreLiveLTFRETHisto::SetIntensityWeighted(bool Value) {
  if (FIntWeight) FIntWeight->SetIsChecked(Value);
}

void TPreLiveLTFRETHisto::SettingsToLiveView(TLiveViewBase* LV) {
  auto* view = dynamic_cast<TLTFRETHistoLiveView*>(LV);
  if (!view) return;
  // The donor lifetime has no automatic mode, so it is sent each time; the range ends follow the
  // same rule as in the lifetime histogram.
  view->SetDonorOnlyLT(DonorOnlyLT());
  view->SetMinFRETEffAuto(MinFRETEffAuto());
  if (!MinFRETEffAuto()) view->SetMinFRETEff(MinFRETEff());
  view->SetMaxFRETEffAuto(MaxFRETEffAuto());
  if (!MaxFRETEffAuto()) view->SetMaxFRETEff(MaxFRETEff());
  view->SetIntensityWeighted(IntensityWeighted());
}

void TPreLiveLTFRETHisto::ContentChangeEvent(QObject*) { SettingsToLiveView(LiveView()); }

void TPreLiveLTFRETHisto::ProcessChanges(TLiveViewBase* LV) {
  auto* view = dynamic_cast<TLTFRETHistoLiveView*>(LV);
  if (!view) return;
  // Taken from the view regardless of any automatic flag, so the edit ends up showing the view's
  // lifetime. The range ends are taken over only while automatic.
  SetDonorOnlyLT(static_cast<float>(view->DonorOnlyLT()));
  if (MinFRETEffAuto()) SetMinFRETEff(view->MinFRETEff());
  if (MaxFRETEffAuto()) SetMaxFRETEff(view->MaxFRETEff());
}

void TPreLiveLTFRETHisto::StoreSettings() {
  TPreLiveOneDetChan::StoreSettings();
  // Goes through the getter and is therefore written in seconds, matching the registered default.
  StoreFloat(SettDonorOnlyLT, DonorOnlyLT());
  StoreBool(SettMinFRETEffAuto, MinFRETEffAuto());
  StoreBool(SettMaxFRETEffAuto, MaxFRETEffAuto());
  StoreFloat(SettMinFRETEff, MinFRETEff());
  StoreFloat(SettMaxFRETEff, MaxFRETEff());
  StoreBool(SettIntWeight, IntensityWeighted());
}

void TPreLiveLTFRETHisto::RestoreSettings() {
  TPreLiveOneDetChan::RestoreSettings();
  // The stored seconds pass through the setter, which shows them as nanoseconds; the default 1e-9
  // appears as 1.
  SetDonorOnlyLT(static_cast<float>(StoredFloat(SettDonorOnlyLT, 1e-9)));
  SetMinFRETEff(static_cast<float>(StoredFloat(SettMinFRETEff, 0)));
  SetMinFRETEffAuto(StoredBool(SettMinFRETEffAuto, true));
  SetMaxFRETEff(static_cast<float>(StoredFloat(SettMaxFRETEff, 1)));
  SetMaxFRETEffAuto(StoredBool(SettMaxFRETEffAuto, true));
  SetIntensityWeighted(StoredBool(SettIntWeight, true));
}

void TPreLiveLTFRETHisto::ResetSettings() {
  TPreLiveOneDetChan::ResetSettings();
  // The argument is in seconds, so this puts 1 ns into the edit.
  SetDonorOnlyLT(1e-9f);
  SetMinFRETEff(0);
  SetMinFRETEffAuto(true);
  SetMaxFRETEff(1);
  SetMaxFRETEffAuto(true);
  SetIntensityWeighted(true);
}

}  // namespace vsk
