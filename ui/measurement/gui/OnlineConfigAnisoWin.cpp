/*
 * Adds the anisotropy settings to the online-analysis configuration window: a visibility check
 * box, three correction factors, an intensity threshold and an intensity-weighting switch. The
 * controls hold the live values; the getters read them directly, while the settings store is
 * touched only when loading, storing or resetting. InitConfig has to run before ReloadSettings and
 * StoreConfig, because it obtains the handles through which both address the store. Each of the
 * overrides that initialise, load, store or reset calls the base class first, so the inherited
 * settings are handled along with these.
 */
#include "ui/measurement/gui/OnlineConfigAnisoWin.h"

#include "foundation/SettingsManager.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "ui/measurement/gui/ConfigGUIBase.h"
#include "ui/measurement/gui/StStSupport.h"

namespace vsk {

namespace {

// Both names are passed to several AddFrame calls; one constant for each keeps the group text
// identical across its frames.
constexpr const char* kFactorsGroup = "Anisotropy correction factors";
constexpr const char* kSettingsGroup = "Anisotropy Settings";

}  // namespace

TOnlineConfigAnisoWin::TOnlineConfigAnisoWin(QWidget* Parent) : TOnlineConfigSMIWin(Parent) {
  setWindowTitle("OnlineConfigAnisoWin");
  SetDefaultAnalyses({"Anisotropy", "Histogram", "Time Trace", "TCSPC"});
  TConfigPanel* m = ConfigPanel;
  // One handler serves the three factors, the threshold and the weighting switch. It captures
  // this, so it must not be called after the window is gone.
  const auto tell = [this](QObject* s) { ContentChangeEvent(s); };
  IsAnisotropyHistogramVisible = ststsupport::Check(m, true);
  AddFrame(m, IsAnisotropyHistogramVisible, "Online Anisotropy Histogram", "Visible",
           "Show the Anisotropy Histogram in the measurement|ONLINECONFIG_AnisoHistVisible@@MAIN");
  GFactor = ststsupport::Factor(m, 1);
  GFactor->SetOnContentChange(tell);
  AddFrame(m, GFactor, kFactorsGroup, "G-Factor",
           "G-Factor setting for Anisotropy analyses|ANISOTROPY_Formula@@MAIN");
  L1 = ststsupport::Factor(m, 0);
  L1->SetOnContentChange(tell);
  AddFrame(m, L1, kFactorsGroup, "L1", "L1-Factor setting for Anisotropy analyses|ANISOTROPY_Formula@@MAIN");
  L2 = ststsupport::Factor(m, 0);
  L2->SetOnContentChange(tell);
  AddFrame(m, L2, kFactorsGroup, "L2", "L2-Factor setting for Anisotropy analyses|ANISOTROPY_Formula@@MAIN");
  IntThresholdEdit = ststsupport::Threshold(m);
  IntThresholdEdit->SetOnContentChange(tell);
  AddFrame(m, IntThresholdEdit, kSettingsGroup, "Intensity threshold",
           "Anisotropy intensity threshold for Anisotropy analyses|ONLINECONFIG_AnisoThreshold@@MAIN");
  UseIntWeighting = ststsupport::Check(m, false);
  UseIntWeighting->SetOnContentChange(tell);
  AddFrame(m, UseIntWeighting, kSettingsGroup, "Use intensity weighting",
           "Show the Anisotropy histogram weighted with the intensity|ONLINECONFIG_AnisoIntWeighted@@MAIN");
}

void TOnlineConfigAnisoWin::ContentChangeEvent(QObject* Sender) {
  // With no listener set, the change is dropped here; otherwise the listener receives the control
  // that changed.
  if (OnAnisoSettingsChanged) OnAnisoSettingsChanged(Sender);
}

bool TOnlineConfigAnisoWin::GetAnisoHistVis(bool ForPreview) const {
  // A preview shows the histogram even when the box is cleared: unchecked with ForPreview true
  // gives true, unchecked with false gives false.
  return IsAnisotropyHistogramVisible->IsChecked() || ForPreview;
}

// The first argument is ignored: the same check box is set whether or not the call concerns a
// preview.
void TOnlineConfigAnisoWin::SetAnisoHistVis(bool, bool Value) {
  IsAnisotropyHistogramVisible->SetIsChecked(Value);
}

double TOnlineConfigAnisoWin::GetGFactor() const {
  return GFactor->Value();
}
double TOnlineConfigAnisoWin::GetL1() const {
  return L1->Value();
}
double TOnlineConfigAnisoWin::GetL2() const {
  return L2->Value();
}
int32_t TOnlineConfigAnisoWin::GetIntThreshold() const {
  return IntThresholdEdit->Value();
}
bool TOnlineConfigAnisoWin::GetUseIntWeighting() const {
  return UseIntWeighting->IsChecked();
}

void TOnlineConfigAnisoWin::InitConfig(const std::string& Group, THandleList& List) {
  TOnlineConfigSMIWin::InitConfig(Group, List);
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  const std::string& g = Group;
  // The defaults registered here are repeated as literals in ResetAll (1, 0, 0, 1, false, true);
  // change both together.
  SettGFactor = AddSett(List, s->RegisterFloat(g, "G-Factor", 1));
  SettL1 = AddSett(List, s->RegisterFloat(g, "L1", 0));
  SettL2 = AddSett(List, s->RegisterFloat(g, "L2", 0));
  SettIntThreshold = AddSett(List, s->RegisterInteger(g, "IntThreshold", 1));
  SettUseIntWeighting = AddSett(List, s->RegisterBool(g, "UseIntWeighting", false));
  SettAnisoHistVis = AddSett(List, s->RegisterBool(g, "AnisoHistogramVisible", true));
}

void TOnlineConfigAnisoWin::ReloadSettings() {
  TOnlineConfigSMIWin::ReloadSettings();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  // Each control's present value goes along as the fallback for its read.
  GFactor->SetValue(s->GetFloat(SettGFactor, GFactor->Value()));
  L1->SetValue(s->GetFloat(SettL1, L1->Value()));
  L2->SetValue(s->GetFloat(SettL2, L2->Value()));
  // Read as 64 bits and range-checked before narrowing: 0 and 2147483647 are accepted, while -1 or
  // 2147483648 leaves the edit as it was.
  const int64_t threshold = s->GetInteger(SettIntThreshold, IntThresholdEdit->Value());
  // A stored count out of the edit's range keeps the edit's own.
  if (threshold >= 0 && threshold <= INT32_MAX) IntThresholdEdit->SetValue(static_cast<int32_t>(threshold));
  UseIntWeighting->SetIsChecked(s->GetBool(SettUseIntWeighting, UseIntWeighting->IsChecked()));
  IsAnisotropyHistogramVisible->SetIsChecked(
      s->GetBool(SettAnisoHistVis, IsAnisotropyHistogramVisible->IsChecked()));
}

void TOnlineConfigAnisoWin::StoreConfig() {
  TOnlineConfigSMIWin::StoreConfig();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  s->SetFloat(SettGFactor, GFactor->Value());
  s->SetFloat(SettL1, L1->Value());
  s->SetFloat(SettL2, L2->Value());
  s->SetInteger(SettIntThreshold, IntThresholdEdit->Value());
  s->SetBool(SettUseIntWeighting, UseIntWeighting->IsChecked());
  s->SetBool(SettAnisoHistVis, IsAnisotropyHistogramVisible->IsChecked());
}

void TOnlineConfigAnisoWin::ResetAll() {
  TOnlineConfigSMIWin::ResetAll();
  TSettingsManager* s = SettingsStore();
  // Unlike loading and storing, the reset goes on without a store. These lines change only the
  // controls; StoreConfig is what writes their values.
  GFactor->SetValue(1);
  L1->SetValue(0);
  L2->SetValue(0);
  IntThresholdEdit->SetValue(1);
  UseIntWeighting->SetIsChecked(false);
  // Visibility alone takes its default from the store, with true when there is none.
  IsAnisotropyHistogramVisible->SetIsChecked(s != nullptr ? s->GetBoolDefault(SettAnisoHistVis, true) : true);
}

}  // namespace vsk
