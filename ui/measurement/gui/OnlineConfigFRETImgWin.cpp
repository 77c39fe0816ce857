/*
 * Builds the measurement-tab frames for the FRET histogram, its correction factors and its
 * threshold, and moves their values to and from the settings store. The frames hold the live
 * values: the getters read them directly, while the store matters only in the reload, store and
 * reset steps. InitConfig has to come before ReloadSettings and StoreConfig, because it obtains
 * the handles those two use. Each of the four overrides runs the base window's version first and
 * then handles its own six settings.
 */
#include "ui/measurement/gui/OnlineConfigFRETImgWin.h"

#include "foundation/SettingsManager.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "ui/measurement/gui/ConfigGUIBase.h"
#include "ui/measurement/gui/StStSupport.h"

namespace vsk {

namespace {

constexpr const char* kFactorsGroup = "FRET correction factors";
constexpr const char* kSettingsGroup = "FRET Settings";
// Appended to three different hint texts, so the three factor frames share one key behind the bar.
constexpr const char* kFactorHintKey = "|ONLINECONFIG_FRETImgCorrFactors@@MAIN";

}  // namespace

TOnlineConfigFRETImgWin::TOnlineConfigFRETImgWin(QWidget* Parent) : TOnlineConfigSMIWin(Parent) {
  SetDefaultAnalyses({"FRET", "Histogram", "Time Trace", "TCSPC"});
  TConfigPanel* m = ConfigPanel;
  IsFRETHistogramVisible = ststsupport::Check(m, true);
  AddFrame(m, IsFRETHistogramVisible, "Online FRET Histogram", "Visible",
           "Show the FRET efficiency histogram in the next measurement|ONLINECONFIG_FRETHistVisible@@MAIN");
  CrossTalk = ststsupport::Factor(m, 0);
  // The QString on the left makes the plus a string concatenation; two plain character pointers
  // could not be added.
  AddFrame(m, CrossTalk, kFactorsGroup, "Cross Talk",
           QString("Cross Talk correction factor") + kFactorHintKey);
  Gamma_StSt = ststsupport::Factor(m, 1);
  AddFrame(m, Gamma_StSt, kFactorsGroup, "Gamma_StSt",
           QString("Detection efficiency correction factor") + kFactorHintKey);
  DirExc = ststsupport::Factor(m, 0);
  AddFrame(m, DirExc, kFactorsGroup, "Direct Excitation",
           QString("Direct excitation correction factor") + kFactorHintKey);
  IntThresholdEdit = ststsupport::Threshold(m);
  // The callback is attached after the helper has built the edit, so a start value set in the
  // helper does not reach the handler.
  IntThresholdEdit->SetOnContentChange([this](QObject* s) { IntThresholdChanged(s); });
  AddFrame(m, IntThresholdEdit, kSettingsGroup, "Intensity threshold",
           "Intensity threshold for FRET calculation|ONLINECONFIG_FRETImgIntThres@@MAIN");
  UseIntWeighting = ststsupport::Check(m, false);
  UseIntWeighting->SetOnContentChange([this](QObject* s) { UseIntWeightingChanged(s); });
  AddFrame(m, UseIntWeighting, kSettingsGroup, "Use intensity weighting",
           "Show the FRET efficiency histogram as intensity weighted|ONLINECONFIG_FRETHistIntWeighted@@MAIN");
}

// Listeners receive the window, not the edit that changed, and can read the new value through
// GetIntThreshold. Without a listener the change is simply kept in the edit.
void TOnlineConfigFRETImgWin::IntThresholdChanged(QObject*) {
  if (OnIntThresholdChanged) OnIntThresholdChanged(this);
}

void TOnlineConfigFRETImgWin::UseIntWeightingChanged(QObject*) {
  if (OnUseIntWeightingChanged) OnUseIntWeightingChanged(this);
}

// A preview gives true even with the box cleared; a measurement gives the state of the box.
bool TOnlineConfigFRETImgWin::GetFRETHistVis(bool ForPreview) const {
  return IsFRETHistogramVisible->IsChecked() || ForPreview;
}

// One box serves both kinds of run, so the first argument is ignored. Storing false for a preview
// therefore hides the histogram of the next measurement, while GetFRETHistVis(true) still answers
// true.
void TOnlineConfigFRETImgWin::SetFRETHistVis(bool, bool Value) {
  IsFRETHistogramVisible->SetIsChecked(Value);
}

double TOnlineConfigFRETImgWin::GetCrossTalk() const {
  return CrossTalk->Value();
}
double TOnlineConfigFRETImgWin::GetGamma_StSt() const {
  return Gamma_StSt->Value();
}
double TOnlineConfigFRETImgWin::GetDirExc() const {
  return DirExc->Value();
}
int32_t TOnlineConfigFRETImgWin::GetIntThreshold() const {
  return IntThresholdEdit->Value();
}
bool TOnlineConfigFRETImgWin::GetUseIntWeighting() const {
  return UseIntWeighting->IsChecked();
}

// Registers the six settings under the frame's group and keeps their handles. Without a store the
// handles stay at kNoSetting and the frames keep their start values. The defaults here appear
// again as start values in the constructor and as literals in ResetAll, so a changed default has
// to be changed in all of these places.
void TOnlineConfigFRETImgWin::InitConfig(const std::string& Group, THandleList& List) {
  TOnlineConfigSMIWin::InitConfig(Group, List);
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  const std::string& g = Group;
  SettCrossTalk = AddSett(List, s->RegisterFloat(g, "CrossTalk", 0));
  SettGamma_StSt = AddSett(List, s->RegisterFloat(g, "Gamma_StSt", 1));
  SettDirExc = AddSett(List, s->RegisterFloat(g, "DirectExcitation", 0));
  SettIntThreshold = AddSett(List, s->RegisterInteger(g, "IntThreshold", 1));
  SettUseIntWeighting = AddSett(List, s->RegisterBool(g, "UseIntWeighting", false));
  SettFRETHistVis = AddSett(List, s->RegisterBool(g, "FRETHistogramVisible", true));
}

// Each read passes the frame's current value along as the fallback.
void TOnlineConfigFRETImgWin::ReloadSettings() {
  TOnlineConfigSMIWin::ReloadSettings();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  CrossTalk->SetValue(s->GetFloat(SettCrossTalk, CrossTalk->Value()));
  Gamma_StSt->SetValue(s->GetFloat(SettGamma_StSt, Gamma_StSt->Value()));
  DirExc->SetValue(s->GetFloat(SettDirExc, DirExc->Value()));
  // Read as 64 bits so that the range can be tested before narrowing: a stored 4294967301 would
  // turn into 5 if it were cast first.
  const int64_t threshold = s->GetInteger(SettIntThreshold, IntThresholdEdit->Value());
  // A stored count out of the edit's range keeps the edit's own.
  if (threshold >= 0 && threshold <= INT32_MAX) IntThresholdEdit->SetValue(static_cast<int32_t>(threshold));
  UseIntWeighting->SetIsChecked(s->GetBool(SettUseIntWeighting, UseIntWeighting->IsChecked()));
  IsFRETHistogramVisible->SetIsChecked(s->GetBool(SettFRETHistVis, IsFRETHistogramVisible->IsChecked()));
}

// Writes the frames as they stand through the handles from InitConfig. A setting added there needs
// its line here and in ReloadSettings too.
void TOnlineConfigFRETImgWin::StoreConfig() {
  TOnlineConfigSMIWin::StoreConfig();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  s->SetFloat(SettCrossTalk, CrossTalk->Value());
  s->SetFloat(SettGamma_StSt, Gamma_StSt->Value());
  s->SetFloat(SettDirExc, DirExc->Value());
  s->SetInteger(SettIntThreshold, IntThresholdEdit->Value());
  s->SetBool(SettUseIntWeighting, UseIntWeighting->IsChecked());
  s->SetBool(SettFRETHistVis, IsFRETHistogramVisible->IsChecked());
}

// Works without a store as well. Five frames go back to fixed values, and the histogram box takes
// the store's default, or true when there is no store. The lines below set frames; StoreConfig is
// what carries these values into the store.
void TOnlineConfigFRETImgWin::ResetAll() {
  TOnlineConfigSMIWin::ResetAll();
  TSettingsManager* s = SettingsStore();
  CrossTalk->SetValue(0);
  Gamma_StSt->SetValue(1);
  DirExc->SetValue(0);
  IntThresholdEdit->SetValue(1);
  UseIntWeighting->SetIsChecked(false);
  IsFRETHistogramVisible->SetIsChecked(s != nullptr ? s->GetBoolDefault(SettFRETHistVis, true) : true);
}

}  // namespace vsk
