/*
 * Keeps paired frames for measurements and previews: a donor-only lifetime, the intensity
 * weighting and the efficiency maximum each exist on both tabs, and the ForPreview argument of the
 * getters picks the frame. Histogram visibility has a single box, on the measurement tab. Edits by
 * the user travel from the frame's callback through a handler to the window's event. InitConfig
 * must run before the settings are reloaded or stored, since it fetches the handles for the seven
 * histogram settings.
 */
#include "ui/measurement/gui/OnlineConfigLTFRETWin.h"

#include "foundation/SettingsManager.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "ui/measurement/gui/ConfigGUIBase.h"

namespace vsk {

namespace {

// The edit works in nanoseconds, while GetDonorOnlyLT and SetDonorOnlyLT work in seconds. The
// lower limit of 0.1 ns keeps zero and negative lifetimes out of the permitted range, and
// SetUseMin is what switches that limit on.
TDragFloatEditFrame* DonorOnlyEdit(QWidget* Parent) {
  auto* edit = new TDragFloatEditFrame(Parent);
  edit->SetDigits(1);
  edit->SetValueUnit("ns");
  edit->SetMin(0.1);
  edit->SetUseMin(true);
  edit->SetValue(1);
  return edit;
}

TDragCheckFrame* CheckedBox(QWidget* Parent) {
  auto* box = new TDragCheckFrame(Parent);
  box->SetIsChecked(true);
  return box;
}

// Starts in automatic mode with 1 as the manual maximum, which is the top of the efficiency scale.
// These start values equal the defaults registered in InitConfig.
TDragScalingFrame* EfficiencyMaximum(QWidget* Parent) {
  auto* frame = new TDragScalingFrame(Parent);
  frame->SetDigits(2);
  frame->SetValue(1);
  frame->SetIsAuto(true);
  return frame;
}

// The hints are shared by the measurement frame and its preview twin, so a change of text shows on
// both tabs.
constexpr const char* kDonorHint = "Donor only life time|ONLINECONFIG_FRETDonorOnlyLT@@MAIN";
constexpr const char* kWeightHint =
    "Show the FRET efficiency histogram as intensity weighted|ONLINECONFIG_FRETHistIntWeighted@@MAIN";
constexpr const char* kMaxHint =
    "Maximum efficiency for the FRET efficiency histogram|ONLINECONFIG_FRETHistScaling@@MAIN";

}  // namespace

TOnlineConfigLTFRETWin::TOnlineConfigLTFRETWin(QWidget* Parent) : TOnlineConfigSMIWin(Parent) {
  setWindowTitle("Online Config LT-FRET");
  TConfigPanel* m = ConfigPanel;
  TConfigPanel* p = OsciConfigPanel;
  DonorOnlyLTEdit = DonorOnlyEdit(m);
  // The donor edits report through the apply callback, the histogram frames below through the
  // content-change callback. Both are attached after the helper has set the start value, so
  // building the window raises no event for it.
  DonorOnlyLTEdit->SetOnApply([this](QObject* s) { DonorOnlyChange(s); });
  AddFrame(m, DonorOnlyLTEdit, "Lifetime FRET", "Donor only", kDonorHint);
  PreviewDonorOnlyLTEdit = DonorOnlyEdit(p);
  PreviewDonorOnlyLTEdit->SetOnApply([this](QObject* s) { DonorOnlyChange(s); });
  AddFrame(p, PreviewDonorOnlyLTEdit, "Preview Lifetime FRET", "Donor only", kDonorHint);
  // This box has no callback and no preview twin: its state is read through GetFRETHistVis, which
  // ignores the box for a preview.
  IsFRETHistogramVisible = CheckedBox(m);
  AddFrame(m, IsFRETHistogramVisible, "Online FRET Histogram", "Visible",
           "Show the FRET efficiency histogram in the next measurement|ONLINECONFIG_FRETHistVisible@@MAIN");
  IsFRETHistIntensityWeighted = CheckedBox(m);
  IsFRETHistIntensityWeighted->SetOnContentChange([this](QObject* s) { FRETHistSettingsChange(s); });
  AddFrame(m, IsFRETHistIntensityWeighted, "Online FRET Histogram", "Intensity Weighted", kWeightHint);
  FRETHistogramMaximum = EfficiencyMaximum(m);
  FRETHistogramMaximum->SetOnContentChange([this](QObject* s) { FRETHistSettingsChange(s); });
  AddFrame(m, FRETHistogramMaximum, "Online FRET Histogram", "Maximum efficiency", kMaxHint);
  OsciIsFRETHistIntensityWeighted = CheckedBox(p);
  OsciIsFRETHistIntensityWeighted->SetOnContentChange([this](QObject* s) { FRETHistSettingsChange(s); });
  AddFrame(p, OsciIsFRETHistIntensityWeighted, "Preview FRET Histogram", "Intensity Weighted", kWeightHint);
  OsciFRETHistogramMaximum = EfficiencyMaximum(p);
  OsciFRETHistogramMaximum->SetOnContentChange([this](QObject* s) { FRETHistSettingsChange(s); });
  AddFrame(p, OsciFRETHistogramMaximum, "Preview FRET Histogram", "Maximum efficiency", kMaxHint);
}

// Passes on the edit itself, unlike a window-level notification, so a listener can compare the
// sender with the two public edit pointers to tell a measurement change from a preview change.
void TOnlineConfigLTFRETWin::DonorOnlyChange(QObject* Sender) {
  if (OnDonorOnlyChange) OnDonorOnlyChange(Sender);
}

// Four frames end here: weighting and maximum, on both tabs. The sender tells them apart.
void TOnlineConfigLTFRETWin::FRETHistSettingsChange(QObject* Sender) {
  if (OnFRETHistSettingsChange) OnFRETHistSettingsChange(Sender);
}

// Converts the edit's nanoseconds to seconds: an edit showing 2.5 gives 2.5e-9. The product is
// formed in double and narrowed to float at the end.
float TOnlineConfigLTFRETWin::GetDonorOnlyLT(bool ForPreview) const {
  return static_cast<float>((ForPreview ? PreviewDonorOnlyLTEdit : DonorOnlyLTEdit)->Value() * 1e-9);
}

// Takes seconds and writes nanoseconds, so 4e-9 shows as 4 in both edits. Afterwards the two can
// differ again as soon as the user changes one of them.
void TOnlineConfigLTFRETWin::SetDonorOnlyLT(bool, double Value) {
  PreviewDonorOnlyLTEdit->SetValue(Value * 1e9);
  DonorOnlyLTEdit->SetValue(Value * 1e9);
}

// Callers need this flag together with GetFRETHistMaxLT, which returns the frame's number without
// regard to automatic mode.
bool TOnlineConfigLTFRETWin::GetFRETHistAutoMaxLT(bool ForPreview) const {
  return (ForPreview ? OsciFRETHistogramMaximum : FRETHistogramMaximum)->UseAuto();
}

bool TOnlineConfigLTFRETWin::GetFRETHistIntensityWeighted(bool ForPreview) const {
  return (ForPreview ? OsciIsFRETHistIntensityWeighted : IsFRETHistIntensityWeighted)->IsChecked();
}

double TOnlineConfigLTFRETWin::GetFRETHistMaxLT(bool ForPreview) const {
  return (ForPreview ? OsciFRETHistogramMaximum : FRETHistogramMaximum)->Value();
}

// Writes just the frame of the requested kind of run, so setting the preview's maximum leaves the
// measurement's alone. This differs from SetDonorOnlyLT.
void TOnlineConfigLTFRETWin::SetFRETHistMaxLT(bool ForPreview, double Value) {
  (ForPreview ? OsciFRETHistogramMaximum : FRETHistogramMaximum)->SetValue(Value);
}

bool TOnlineConfigLTFRETWin::GetFRETHistVis(bool ForPreview) const {
  return IsFRETHistogramVisible->IsChecked() || ForPreview;
}

// The kind of run is ignored because there is one box; a call made for a preview changes what the
// next measurement shows.
void TOnlineConfigLTFRETWin::SetFRETHistVis(bool, bool Value) {
  IsFRETHistogramVisible->SetIsChecked(Value);
}

// Flag and number of a maximum are two separate settings, so the manual value survives while
// automatic mode is on. The key names identify the stored values: renaming one means that values
// saved under the old name are no longer found.
void TOnlineConfigLTFRETWin::InitConfig(const std::string& Group, THandleList& List) {
  TOnlineConfigSMIWin::InitConfig(Group, List);
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  const std::string& g = Group;
  SettFRETHistVis = AddSett(List, s->RegisterBool(g, "FRETHistogramVisible", true));
  SettFRETHistIntWeight = AddSett(List, s->RegisterBool(g, "FRETHistogramIntensityWeighted", true));
  SettFRETHistAuto = AddSett(List, s->RegisterBool(g, "FRETHistogramMaxAuto", true));
  SettFRETHist = AddSett(List, s->RegisterFloat(g, "FRETHistogramMax", 1));
  SettOsciFRETHistIntWeight = AddSett(List, s->RegisterBool(g, "OsciFRETHistogramIntensityWeighted", true));
  SettOsciFRETHistAuto = AddSett(List, s->RegisterBool(g, "OsciFRETHistogramMaxAuto", true));
  SettOsciFRETHist = AddSett(List, s->RegisterFloat(g, "OsciFRETHistogramMax", 1));
}

// Does nothing beyond the base part without a store. Otherwise each frame's present state serves
// as the fallback for its own read.
void TOnlineConfigLTFRETWin::ReloadSettings() {
  TOnlineConfigSMIWin::ReloadSettings();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  IsFRETHistogramVisible->SetIsChecked(s->GetBool(SettFRETHistVis, IsFRETHistogramVisible->IsChecked()));
  IsFRETHistIntensityWeighted->SetIsChecked(
      s->GetBool(SettFRETHistIntWeight, IsFRETHistIntensityWeighted->IsChecked()));
  FRETHistogramMaximum->SetIsAuto(s->GetBool(SettFRETHistAuto, FRETHistogramMaximum->UseAuto()));
  FRETHistogramMaximum->SetValue(s->GetFloat(SettFRETHist, FRETHistogramMaximum->Value()));
  OsciIsFRETHistIntensityWeighted->SetIsChecked(
      s->GetBool(SettOsciFRETHistIntWeight, OsciIsFRETHistIntensityWeighted->IsChecked()));
  OsciFRETHistogramMaximum->SetIsAuto(s->GetBool(SettOsciFRETHistAuto, OsciFRETHistogramMaximum->UseAuto()));
  OsciFRETHistogramMaximum->SetValue(s->GetFloat(SettOsciFRETHist, OsciFRETHistogramMaximum->Value()));
}

// Mirrors ReloadSettings handle by handle. The maximum is written in automatic mode too, so the
// number is there when the user returns to manual.
void TOnlineConfigLTFRETWin::StoreConfig() {
  TOnlineConfigSMIWin::StoreConfig();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  s->SetBool(SettFRETHistVis, IsFRETHistogramVisible->IsChecked());
  s->SetBool(SettFRETHistIntWeight, IsFRETHistIntensityWeighted->IsChecked());
  s->SetBool(SettFRETHistAuto, FRETHistogramMaximum->UseAuto());
  s->SetFloat(SettFRETHist, FRETHistogramMaximum->Value());
  s->SetBool(SettOsciFRETHistIntWeight, OsciIsFRETHistIntensityWeighted->IsChecked());
  s->SetBool(SettOsciFRETHistAuto, OsciFRETHistogramMaximum->UseAuto());
  s->SetFloat(SettOsciFRETHist, OsciFRETHistogramMaximum->Value());
}

// Takes the defaults from the store, where InitConfig registered them, so they need no second copy
// as long as a store exists.
void TOnlineConfigLTFRETWin::ResetAll() {
  TOnlineConfigSMIWin::ResetAll();
  TSettingsManager* s = SettingsStore();
  // Without a store the two helpers answer true and 1, the same values InitConfig registers. Every
  // flag shares the one fallback, so a new setting with a default of false could not use this
  // helper unchanged.
  const auto flag = [s](uint64_t h) { return s != nullptr ? s->GetBoolDefault(h, true) : true; };
  const auto value = [s](uint64_t h) { return s != nullptr ? s->GetFloatDefault(h, 1) : 1.0; };
  IsFRETHistogramVisible->SetIsChecked(flag(SettFRETHistVis));
  IsFRETHistIntensityWeighted->SetIsChecked(flag(SettFRETHistIntWeight));
  FRETHistogramMaximum->SetIsAuto(flag(SettFRETHistAuto));
  FRETHistogramMaximum->SetValue(value(SettFRETHist));
  OsciIsFRETHistIntensityWeighted->SetIsChecked(flag(SettOsciFRETHistIntWeight));
  OsciFRETHistogramMaximum->SetIsAuto(flag(SettOsciFRETHistAuto));
  OsciFRETHistogramMaximum->SetValue(value(SettOsciFRETHist));
}

}  // namespace vsk
