/*
 * Builds the option frames of four related FRET entries, keeps their values in the settings and
 * passes them to the running live view. TPreLiveBurstFRET creates the full set of frames; the
 * derived entries call its CreateConfigFrames and then drop, rename or add frames. A change in a
 * frame runs the virtual ContentChangeEvent, which pushes the values to the view through a
 * dynamic_cast, so a null view or one of another type is skipped. In the other direction,
 * ProcessChanges copies factors found by the view into the frames whose "Auto" is on.
 */
#include "liveview/gui/PreLiveFRET.h"

#include <QCheckBox>

#include "foundation/HelpFeed.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "liveview/Live1DBurstFRETAnalysis.h"
#include "liveview/LiveAnisoFRETHisto.h"
#include "liveview/LiveBurstAnalysis.h"
#include "liveview/LiveFRETImage.h"
#include "liveview/gui/PreLiveSupport.h"

namespace vsk {

using namespace prelive;

namespace {

const QString kHintAlpha = "Alpha: Leakage correction factor|FRET_E_S@@MAIN";
const QString kHintBeta = "Beta: Normalization of excitation intensities and cross sections|FRET_E_S@@MAIN";
const QString kHintGamma = "Gamma: Normalization of quantum yield and detector efficiency|FRET_E_S@@MAIN";
const QString kHintDelta = "Delta: Direct excitation correction factor|FRET_E_S@@MAIN";
// The range in this text repeats the limits that CreateConfigFrames sets on FMinCpBEdit, so both
// have to be changed together.
const char* const kMinCpBWarning =
    "The threshold for the minimum number of photons is too high or too low: The valid range is 20 - 1000 "
    "photons/burst.";
constexpr int32_t kMinCpBWarningId = 13;

// A correction factor: three digits stepped by 0.005, no limits, found automatically at first.
TDragScalingFrame* NewFactor(TPreLiveBase& Owner, const std::string& Group, const QString& Name,
                             const QString& Hint, double Value) {
  // The start values passed by the callers are the neutral ones: 0 for alpha and delta, which then
  // subtract nothing, and 1 for beta and gamma, which then scale by one.
  auto* f = NewFrame<TDragScalingFrame>(Owner, Group, Name, Hint);
  f->SetUseMin(false);
  f->SetUseMax(false);
  f->SetDigits(3);
  f->SetIncrement(0.005);
  f->SetValue(Value);
  f->SetIsAuto(true);
  return f;
}

// A factor's fixed flag and, when fixed, its value.
void FixFactor(std::atomic<bool>& Fixed, bool Auto, double Value, void (TLiveBurstAnalysis::*Set)(double),
               TLiveBurstAnalysis& View) {
  // With "Auto" on, only the flag is cleared and the view keeps the value it has; handing over the
  // frame's value could replace a newer estimate by an older one. With "Auto" off and 0.08 in the
  // frame, the flag becomes true and Set receives 0.08.
  Fixed = !Auto;
  if (!Auto) (View.*Set)(Value);
}

}  // namespace

// ---- burst FRET ----

TPreLiveBurstFRET::TPreLiveBurstFRET(QWidget* Owner)
    : TPreLiveRoles(Owner,
                    {{"Donor Only", "Drop \"Donor only\""},
                     {"FRET", "Drop \"FRET\""},
                     {"Acc. Only", "Drop \"Acceptor only\""}},
                    1, 72) {
  // A burst view needs every photon of the run: it never runs in a preview.
  FForPreviewAlso->setChecked(false);
  FForPreviewAlso->setEnabled(false);
  // Inside a constructor this virtual call runs this class's version, so a derived entry with
  // hints of its own would have to call SetHints again from its own constructor.
  SetHints();
}

void TPreLiveBurstFRET::SetHints() {
  setToolTip(
      "A liveview shows the calculated FRET histogram of the selected "
      "bursts.|LIVEVIEW_TLiveBurstAnalysis@@MAIN");
}

void TPreLiveBurstFRET::CreateConfigFrames() {
  SetHasASCIIExport(true);
  TPreLiveRoles::CreateConfigFrames();
  // The handler calls the virtual ContentChangeEvent, so a change in a frame created here also
  // reaches the override of a derived entry.
  const auto change = [this](QObject* s) { ContentChangeEvent(s); };
  FIsVisibleCorrFRET = NewCheckFrame("Show corrected FRET", "");
  FIsVisibleCorrFRET->SetIsChecked(true);
  FSmoothingFactorEdit = NewFrame<TDragFloatEditFrame>(*this, FLiveName, "Smoothing Factor", "");
  FSmoothingFactorEdit->SetMin(0);
  FSmoothingFactorEdit->SetMax(10);
  FSmoothingFactorEdit->SetUseMin(true);
  FSmoothingFactorEdit->SetUseMax(true);
  FSmoothingFactorEdit->SetDigits(1);
  FSmoothingFactorEdit->SetIncrement(0.1);
  // The start values of the frames appear again in the Register calls below, in RestoreSettings
  // and in ResetSettings; a new default has to be entered in each of these places.
  FSmoothingFactorEdit->SetValue(2.5);
  FMinCpBEdit =
      NewFrame<TDragIntEditFrame>(*this, FLiveName, "Min counts per burst",
                                  "Minimum intensity threshold for bursts.|ONLINECONFIG_BurstIntThres@@MAIN");
  FMinCpBEdit->SetValueUnit("counts");
  FMinCpBEdit->SetMin(20);
  FMinCpBEdit->SetMax(1000);
  FMinCpBEdit->SetUseMin(true);
  FMinCpBEdit->SetUseMax(true);
  FMinCpBEdit->SetValue(100);
  // The callback only shows the warning; it does not itself change the value in the edit.
  FMinCpBEdit->SetOnMinMaxViolation(
      [](QObject*) { HelpPassTransientMessage(hmtWarning, kMinCpBWarningId, kMinCpBWarning, 4, "MAIN"); });
  FAlpha = NewFactor(*this, FLiveName, "Alpha", kHintAlpha, 0);
  FBeta = NewFactor(*this, FLiveName, "Beta", kHintBeta, 1);
  FGamma = NewFactor(*this, FLiveName, "Gamma", kHintGamma, 1);
  FDelta = NewFactor(*this, FLiveName, "Delta", kHintDelta, 0);
  for (TDragFrame* f : std::initializer_list<TDragFrame*>{FIsVisibleCorrFRET, FSmoothingFactorEdit,
                                                          FMinCpBEdit, FAlpha, FBeta, FGamma, FDelta}) {
    // Attached only now, with the start values already in, so that setting them does not push a
    // half-built entry to the view.
    f->SetOnContentChange(change);
    AddConfigFrame(f);
  }
  SettIsVisibleCorrFRET = RegisterBool("IsVisibleCorrFRET", true);
  SettSmoothingFactor = RegisterFloat("SmoothingFactor", 2.5);
  SettMinCpB = RegisterInteger("MinBurstCounts", 100);
  SettAlphaAuto = RegisterBool("AlphaAuto", true);
  SettAlpha = RegisterFloat("Alpha", 0);
  SettBetaAuto = RegisterBool("BetaAuto", true);
  SettBeta = RegisterFloat("Beta", 1);
  SettGammaAuto = RegisterBool("GammaAuto", true);
  SettGamma = RegisterFloat("Gamma", 1);
  SettDeltaAuto = RegisterBool("DeltaAuto", true);
  SettDelta = RegisterFloat("Delta", 0);
}

// Clearing the pointers puts the getters back on their fixed answers and turns the setters into
// no-ops, so calls made before the next CreateConfigFrames do not touch old frames.
void TPreLiveBurstFRET::DestroyConfigFrames() {
  TPreLiveRoles::DestroyConfigFrames();
  FIsVisibleCorrFRET = nullptr;
  FSmoothingFactorEdit = nullptr;
  FMinCpBEdit = nullptr;
  FAlpha = FBeta = FGamma = FDelta = nullptr;
  for (uint64_t* h : {&SettIsVisibleCorrFRET, &SettSmoothingFactor, &SettMinCpB, &SettAlphaAuto, &SettAlpha,
                      &SettBetaAuto, &SettBeta, &SettGammaAuto, &SettGamma, &SettDeltaAuto, &SettDelta})
    *h = kNoSetting;
}

bool TPreLiveBurstFRET::IsVisibleCorrFRET() const {
  return !FIsVisibleCorrFRET || FIsVisibleCorrFRET->IsChecked();
}
void TPreLiveBurstFRET::SetIsVisibleCorrFRET(bool Value) {
  if (FIsVisibleCorrFRET) FIsVisibleCorrFRET->SetIsChecked(Value);
}
double TPreLiveBurstFRET::SmoothingFactor() const {
  return FSmoothingFactorEdit ? FSmoothingFactorEdit->Value() : 2.5;
}
int32_t TPreLiveBurstFRET::MinCpB() const {
  return FMinCpBEdit ? FMinCpBEdit->Value() : 100;
}
float TPreLiveBurstFRET::Alpha() const {
  return FAlpha ? static_cast<float>(FAlpha->Value()) : 0.f;
}
float TPreLiveBurstFRET::Beta() const {
  return FBeta ? static_cast<float>(FBeta->Value()) : 0.f;
}
float TPreLiveBurstFRET::Gamma() const {
  return FGamma ? static_cast<float>(FGamma->Value()) : 0.f;
}
float TPreLiveBurstFRET::Delta() const {
  return FDelta ? static_cast<float>(FDelta->Value()) : 0.f;
}
// Without the frame "Auto" counts as on. FixFactor then leaves the view's factor alone instead of
// handing it the 0 that the value getters answer in that case.
bool TPreLiveBurstFRET::AlphaAuto() const {
  return !FAlpha || FAlpha->UseAuto();
}
bool TPreLiveBurstFRET::BetaAuto() const {
  return !FBeta || FBeta->UseAuto();
}
bool TPreLiveBurstFRET::GammaAuto() const {
  return !FGamma || FGamma->UseAuto();
}
bool TPreLiveBurstFRET::DeltaAuto() const {
  return !FDelta || FDelta->UseAuto();
}
void TPreLiveBurstFRET::SetAlpha(double Value) {
  if (FAlpha) FAlpha->SetValue(Value);
}
void TPreLiveBurstFRET::SetBeta(double Value) {
  if (FBeta) FBeta->SetValue(Value);
}
void TPreLiveBurstFRET::SetGamma(double Value) {
  if (FGamma) FGamma->SetValue(Value);
}
void TPreLiveBurstFRET::SetDelta(double Value) {
  if (FDelta) FDelta->SetValue(Value);
}

void TPreLiveBurstFRET::StoreSettings() {
  TPreLiveRoles::StoreSettings();
  StoreBool(SettIsVisibleCorrFRET, IsVisibleCorrFRET());
  if (FSmoothingFactorEdit) StoreFloat(SettSmoothingFactor, FSmoothingFactorEdit->Value());
  if (FMinCpBEdit) StoreInteger(SettMinCpB, FMinCpBEdit->Value());
  // The factors are stored even while "Auto" is on. If the view has found an alpha of 0.062,
  // ProcessChanges has put it into the frame, and it is saved here together with AlphaAuto = true,
  // to be shown again after a restore.
  StoreFloat(SettAlpha, Alpha());
  StoreBool(SettAlphaAuto, AlphaAuto());
  StoreFloat(SettBeta, Beta());
  StoreBool(SettBetaAuto, BetaAuto());
  StoreFloat(SettGamma, Gamma());
  StoreBool(SettGammaAuto, GammaAuto());
  StoreFloat(SettDelta, Delta());
  StoreBool(SettDeltaAuto, DeltaAuto());
}

void TPreLiveBurstFRET::RestoreSettings() {
  TPreLiveRoles::RestoreSettings();
  if (FIsVisibleCorrFRET) FIsVisibleCorrFRET->SetIsChecked(StoredBool(SettIsVisibleCorrFRET, true));
  if (FSmoothingFactorEdit) FSmoothingFactorEdit->SetValue(StoredFloat(SettSmoothingFactor, 2.5));
  if (FMinCpBEdit) FMinCpBEdit->SetValue(static_cast<int32_t>(StoredInteger(SettMinCpB, 100)));
  // One row per factor, so that a single loop restores them. Frame is null where a derived entry
  // has dropped the factor, and Manual marks a factor that must not return to "Auto".
  struct TFactor {
    TDragScalingFrame* Frame;
    uint64_t Value, Auto;
    double Default;
    bool Manual;
  } factors[] = {{FAlpha, SettAlpha, SettAlphaAuto, 0, FManualFactors},
                 {FBeta, SettBeta, SettBetaAuto, 1, false},
                 {FGamma, SettGamma, SettGammaAuto, 1, FManualFactors},
                 {FDelta, SettDelta, SettDeltaAuto, 0, false}};
  for (const TFactor& f : factors) {
    if (!f.Frame) continue;
    f.Frame->SetValue(StoredFloat(f.Value, f.Default));
    // Manual wins over the store: in the 1-D entry alpha and gamma get "Auto" off even if
    // AlphaAuto was saved as true. Otherwise the saved flag decides, with true as the default.
    f.Frame->SetIsAuto(!f.Manual && StoredBool(f.Auto, true));
  }
}

void TPreLiveBurstFRET::ResetSettings() {
  TPreLiveRoles::ResetSettings();
  SetIsVisibleCorrFRET(true);
  if (FSmoothingFactorEdit) FSmoothingFactorEdit->SetValue(2.5);
  if (FMinCpBEdit) FMinCpBEdit->SetValue(100);
  SetAlpha(0);
  SetBeta(1);
  SetGamma(1);
  SetDelta(0);
  // An entry with manual factors must not get "Auto" back through a reset, since its user has no
  // visible check to switch it off again.
  if (FAlpha) FAlpha->SetIsAuto(!FManualFactors);
  if (FBeta) FBeta->SetIsAuto(true);
  if (FGamma) FGamma->SetIsAuto(!FManualFactors);
  if (FDelta) FDelta->SetIsAuto(true);
}

void TPreLiveBurstFRET::SettingsToLiveView(TLiveViewBase* LV) {
  auto* view = dynamic_cast<TLiveBurstAnalysis*>(LV);
  if (!view) return;
  view->SetCorrHistVisible(IsVisibleCorrFRET());
  view->SetSmoothingFactor(static_cast<float>(SmoothingFactor()));
  view->SetMinNumPhotons(MinCpB());
  TBurstFRETCorrections& c = view->Corrections();
  FixFactor(c.FAlphaFixed, AlphaAuto(), Alpha(), &TLiveBurstAnalysis::SetAlpha, *view);
  FixFactor(c.FBetaFixed, BetaAuto(), Beta(), &TLiveBurstAnalysis::SetBeta, *view);
  FixFactor(c.FGammaFixed, GammaAuto(), Gamma(), &TLiveBurstAnalysis::SetGamma, *view);
  FixFactor(c.FDeltaFixed, DeltaAuto(), Delta(), &TLiveBurstAnalysis::SetDelta, *view);
}

// The qualified name bypasses virtual dispatch. A derived entry that overrides SettingsToLiveView
// therefore has to override this method too, as the ones below do; otherwise its edits would go
// through the burst version.
void TPreLiveBurstFRET::ContentChangeEvent(QObject*) {
  TPreLiveBurstFRET::SettingsToLiveView(LiveView());
}

void TPreLiveBurstFRET::ProcessChanges(TLiveViewBase* LV) {
  auto* view = dynamic_cast<TLiveBurstAnalysis*>(LV);
  if (!view) return;
  // Here the view's state replaces the check unconditionally, while the factors below are copied
  // only under "Auto", so that a value typed by the user is kept.
  SetIsVisibleCorrFRET(view->CorrHistVisible());
  // The factors the view finds show in the entry while the run goes on.
  if (AlphaAuto()) SetAlpha(view->GetAlpha());
  // If a setter triggers the change handler, SettingsToLiveView runs again from here; with "Auto"
  // on it only clears the fixed flag and does not write the factor back.
  if (BetaAuto()) SetBeta(view->GetBeta());
  if (GammaAuto()) SetGamma(view->GetGamma());
  if (DeltaAuto()) SetDelta(view->GetDelta());
}

// ---- 1-D burst FRET ----

TPreLive1DBurstFRET::TPreLive1DBurstFRET(QWidget* Owner) : TPreLiveBurstFRET(Owner) {
  // Set in the constructor, before the entry has frames, because the inherited RestoreSettings and
  // ResetSettings read it.
  FManualFactors = true;
  // Only the widgets are hidden. The acceptor role stays behind the other two, so fcDonor and
  // fcFRET remain valid indices.
  RoleLabel(fcAcceptor)->hide();
  RoleBox(fcAcceptor)->hide();
}

void TPreLive1DBurstFRET::SaveToSetting(TPreLiveBaseSetting& Sett) {
  TPreLiveBurstFRET::SaveToSetting(Sett);
  // Has to follow the base call, because it replaces the whole channel list with donor and FRET.
  // AcceptsStored takes such a list of two back, and also a list of three as the burst entry uses
  // it.
  Sett.Channels = {Channels[fcDonor], Channels[fcFRET]};
}

void TPreLive1DBurstFRET::CreateConfigFrames() {
  TPreLiveBurstFRET::CreateConfigFrames();
  DropFrame(FIsVisibleCorrFRET);
  DropFrame(FSmoothingFactorEdit);
  DropFrame(FBeta);
  DropFrame(FDelta);
  // The inherited StoreSettings writes Beta() and Delta() without asking for their frames, and
  // both answer 0 without them. Clearing the handles keeps that 0 from going to the registered
  // settings.
  SettIsVisibleCorrFRET = SettSmoothingFactor = SettBeta = SettBetaAuto = SettDelta = SettDeltaAuto =
      kNoSetting;
  // NewFactor has switched "Auto" on. Once it is off, the inherited ProcessChanges leaves the
  // typed alpha and gamma untouched.
  for (TDragScalingFrame* f : {FAlpha, FGamma}) {
    f->SetIsAuto(false);
    f->SetAutoVisible(false);
  }
  FAlpha->setToolTip("Alpha: Leakage correction factor|FRET_E@@MAIN");
  FGamma->setToolTip("Gamma: Normalization of quantum yield and detector efficiency|FRET_E@@MAIN");
  // Comes last, when the frames are dropped and the "Auto" checks hidden, so that the panel is
  // measured in its final state.
  FConfigPanel->ForceRecalcSize();
}

// Alpha and gamma go over without a fixed flag, since in this entry they are always the user's
// values.
void TPreLive1DBurstFRET::SettingsToLiveView(TLiveViewBase* LV) {
  auto* view = dynamic_cast<TLive1DBurstFRETAnalysis*>(LV);
  if (!view) return;
  view->SetMinNumPhotons(MinCpB());
  view->SetAlpha(Alpha());
  view->SetGamma(Gamma());
}

void TPreLive1DBurstFRET::ContentChangeEvent(QObject*) {
  TPreLive1DBurstFRET::SettingsToLiveView(LiveView());
}

// ---- steady-state FRET image ----

TPreLiveStStFRET::TPreLiveStStFRET(QWidget* Owner) : TPreLiveBurstFRET(Owner) {
  // Unlike the burst views, the intensity images are built from the preview's frames too.
  FForPreviewAlso->setEnabled(true);
  FForPreviewAlso->setChecked(true);
}

void TPreLiveStStFRET::CreateConfigFrames() {
  FChecks.Create(true, [this](QObject* s) { ContentChangeEvent(s); });
  TPreLiveBurstFRET::CreateConfigFrames();
  // Has to follow the base call, which switches the export on.
  SetHasASCIIExport(false);
  DropFrame(FIsVisibleCorrFRET);
  DropFrame(FSmoothingFactorEdit);
  DropFrame(FMinCpBEdit);
  DropFrame(FBeta);
  // The settings of the dropped frames stay registered; nothing reads them back.
  SettIsVisibleCorrFRET = SettSmoothingFactor = SettMinCpB = SettBeta = SettBetaAuto = kNoSetting;
  // Only the captions change. The values are still stored under the names the base registered,
  // "Alpha", "Gamma" and "Delta", so a new caption does not affect saved settings.
  FAlpha->SetValueName("Cross Talk");
  FGamma->SetValueName("Gamma_StSt");
  FDelta->SetValueName("Direct Excitation");
  FThreshold = NewFrame<TDragIntEditFrame>(*this, FLiveName, "Intensity threshold",
                                           "Threshold: Intensity threshold|FRET_E_S@@MAIN");
  // Unlike the burst threshold with its range of 20 to 1000, this edit works without limits, and
  // SettingsToLiveView passes its value on unchecked.
  FThreshold->SetUseMin(false);
  FThreshold->SetUseMax(false);
  FThreshold->SetValue(1);
  FThreshold->SetOnContentChange([this](QObject* s) { ContentChangeEvent(s); });
  AddConfigFrame(FThreshold);
  SettThreshold = RegisterInteger("Threshold", 1);
}

void TPreLiveStStFRET::DestroyConfigFrames() {
  TPreLiveBurstFRET::DestroyConfigFrames();
  FChecks.Destroy();
  FThreshold = nullptr;
  SettThreshold = kNoSetting;
}

int32_t TPreLiveStStFRET::Threshold() const {
  return FThreshold ? FThreshold->Value() : 0;
}

void TPreLiveStStFRET::StoreSettings() {
  TPreLiveBurstFRET::StoreSettings();
  FChecks.Store();
  StoreInteger(SettThreshold, Threshold());
}

void TPreLiveStStFRET::RestoreSettings() {
  // The base restores the factors this entry has kept and skips the dropped frames, whose pointers
  // are null; the threshold and the image checks are left to do here.
  TPreLiveBurstFRET::RestoreSettings();
  if (FThreshold) FThreshold->SetValue(static_cast<int32_t>(StoredInteger(SettThreshold, 1)));
  FChecks.Restore();
}

void TPreLiveStStFRET::ResetSettings() {
  TPreLiveBurstFRET::ResetSettings();
  FChecks.Reset();
  if (FThreshold) FThreshold->SetValue(1);
}

// Replaces the burst version instead of extending it, because the target is a TLiveFRETImage,
// which takes alpha as cross talk and delta as direct excitation and has no use for fixed flags
// here.
void TPreLiveStStFRET::SettingsToLiveView(TLiveViewBase* LV) {
  auto* view = dynamic_cast<TLiveFRETImage*>(LV);
  if (!view) return;
  // The image starts from the entry's factors whatever their "Auto"; it finds its own later.
  view->SetCrossTalk(Alpha());
  view->SetGamma_StSt(Gamma());
  view->SetDirExc(Delta());
  view->SetThreshold(Threshold());
  FChecks.ToView(*view);
}

void TPreLiveStStFRET::ContentChangeEvent(QObject*) {
  // The sender is not evaluated: whichever frame has changed, the enabling of the checks is
  // updated and then the full set of values is pushed.
  FChecks.ApplyEnabling();
  TPreLiveStStFRET::SettingsToLiveView(LiveView());
}

void TPreLiveStStFRET::ProcessChanges(TLiveViewBase* LV) {
  auto* view = dynamic_cast<TLiveFRETImage*>(LV);
  if (!view) return;
  // A factor with "Auto" off keeps the typed value. Beta is not read, as its frame has been
  // dropped.
  if (AlphaAuto()) SetAlpha(view->GetCrossTalk());
  if (GammaAuto()) SetGamma(view->GetGamma_StSt());
  if (DeltaAuto()) SetDelta(view->GetDirExc());
}

// ---- steady-state FRET histogram ----

TPreLiveStStFRETHisto::TPreLiveStStFRETHisto(QWidget* Owner) : TPreLiveStStFRET(Owner) {
  // Unlike the 1-D burst entry, this one keeps the inherited AcceptsStored, which takes lists of
  // three channels only, so the hidden acceptor still has its place in a stored list.
  RoleLabel(fcAcceptor)->hide();
  RoleBox(fcAcceptor)->hide();
}

void TPreLiveStStFRETHisto::CreateConfigFrames() {
  TPreLiveStStFRET::CreateConfigFrames();
  // Works on the checks that the base call has just created, so it cannot be moved before it.
  FChecks.DropExports();
  FIntWeight = NewCheckFrame(
      "Intensity Weighted",
      "Show the FRET efficiency histogram as intensity weighted|ONLINECONFIG_FRETHistIntWeighted@@MAIN");
  FIntWeight->SetIsChecked(true);
  FIntWeight->SetOnContentChange([this](QObject* s) { ContentChangeEvent(s); });
  AddConfigFrame(FIntWeight);
  SettIntWeight = RegisterBool("IntensityWeighted", true);
}

void TPreLiveStStFRETHisto::DestroyConfigFrames() {
  TPreLiveStStFRET::DestroyConfigFrames();
  FIntWeight = nullptr;
  SettIntWeight = kNoSetting;
}

bool TPreLiveStStFRETHisto::IntensityWeighted() const {
  return !FIntWeight || FIntWeight->IsChecked();
}

void TPreLiveStStFRETHisto::StoreSettings() {
  TPreLiveStStFRET::StoreSettings();
  // IntensityWeighted() answers true without the check. Asking for the frame first keeps that
  // fallback from being stored as if the user had chosen it.
  if (FIntWeight) StoreBool(SettIntWeight, FIntWeight->IsChecked());
}

void TPreLiveStStFRETHisto::RestoreSettings() {
  TPreLiveStStFRET::RestoreSettings();
  if (FIntWeight) FIntWeight->SetIsChecked(StoredBool(SettIntWeight, true));
}

void TPreLiveStStFRETHisto::ResetSettings() {
  TPreLiveStStFRET::ResetSettings();
  if (FIntWeight) FIntWeight->SetIsChecked(true);
}

// Serves both SettingsToLiveView and ContentChangeEvent, so the view gets the same values whether
// the entry is applied as a whole or edited. It casts to TLiveViewFRET, not to the image class
// used by the base, and passes the factors whether "Auto" is on or off.
void TPreLiveStStFRETHisto::ToView(TLiveViewBase* LV) {
  auto* view = dynamic_cast<TLiveViewFRET*>(LV);
  if (!view) return;
  view->SetCrossTalk(Alpha());
  view->SetDirExc(Delta());
  view->SetGamma_StSt(Gamma());
  view->SetThreshold(Threshold());
  view->SetUseWeight(IntensityWeighted());
}

void TPreLiveStStFRETHisto::SettingsToLiveView(TLiveViewBase* LV) {
  ToView(LV);
}
void TPreLiveStStFRETHisto::ContentChangeEvent(QObject*) {
  ToView(LiveView());
}

// The override is needed because the base version reads from a TLiveFRETImage only. The rule is
// the same: factors under "Auto" follow the view, the others stay as typed.
void TPreLiveStStFRETHisto::ProcessChanges(TLiveViewBase* LV) {
  auto* view = dynamic_cast<TLiveViewFRET*>(LV);
  if (!view) return;
  if (AlphaAuto()) SetAlpha(view->CrossTalk());
  if (GammaAuto()) SetGamma(view->Gamma_StSt());
  if (DeltaAuto()) SetDelta(view->DirExc());
}

}  // namespace vsk
