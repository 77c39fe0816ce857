/*
 * Both windows add little to their imaging bases: the online window gets two switches that go
 * through the settings cycle, the settings window loses a choice. InitConfig has to run before
 * ReloadSettings and StoreConfig, since it registers the two handles they read and write by.
 * Without a settings store these methods do the base's part only, and the switches keep the state
 * they have.
 */
#include "ui/measurement/gui/MeasFRAPWindows.h"

#include <QPointer>

#include "foundation/SettingsManager.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"

namespace vsk {

TOnlineConfigFRAPWin::TOnlineConfigFRAPWin(QWidget* Parent) : TOnlineConfigSMIWin(Parent) {
  setWindowTitle("OnlineConfigFRAPWin");
  // The order matters: "FRAP" has to stay at index 4, counted from 0, to match kFRAPAnalysis.
  SetDefaultAnalyses({"Image", "Histogram", "Time Trace", "TCSPC", "FRAP"});
  ChooseDefaultAnalysis->SetItemIndex(0);
  IsFRAPVisible = new TDragCheckFrame(ConfigPanel);
  IsFRAPVisible->SetIsChecked(true);
  AddFrame(ConfigPanel, IsFRAPVisible, "Online FRAP", "Visible",
           "Show the FRAP trace in the next measurement|ONLINECONFIG_FRAPVisible@@MAIN");
  DoFRAPAutoExportASCII = new TDragCheckFrame(ConfigPanel);
  DoFRAPAutoExportASCII->SetIsChecked(false);
  AddFrame(ConfigPanel, DoFRAPAutoExportASCII, "Online FRAP", "Auto export ASCII",
           "Automatically export the FRAP trace as text after the measurement|ONLINECONFIG_FRAPExport@@MAIN");
}

void TOnlineConfigFRAPWin::InitConfig(const std::string& Group, THandleList& List) {
  TOnlineConfigSMIWin::InitConfig(Group, List);
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  SettFRAPVis = AddSett(List, s->RegisterBool(Group, "FRAPVisible", true));
  SettFRAPExportASCII = AddSett(List, s->RegisterBool(Group, "FRAPExportASCII", false));
}

void TOnlineConfigFRAPWin::ReloadSettings() {
  TOnlineConfigSMIWin::ReloadSettings();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  // The present state is passed as the fallback value for the read.
  IsFRAPVisible->SetIsChecked(s->GetBool(SettFRAPVis, IsFRAPVisible->IsChecked()));
  DoFRAPAutoExportASCII->SetIsChecked(s->GetBool(SettFRAPExportASCII, DoFRAPAutoExportASCII->IsChecked()));
}

void TOnlineConfigFRAPWin::StoreConfig() {
  TOnlineConfigSMIWin::StoreConfig();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  s->SetBool(SettFRAPVis, IsFRAPVisible->IsChecked());
  s->SetBool(SettFRAPExportASCII, DoFRAPAutoExportASCII->IsChecked());
}

void TOnlineConfigFRAPWin::ResetAll() {
  TOnlineConfigSMIWin::ResetAll();
  IsFRAPVisible->SetIsChecked(true);
  DoFRAPAutoExportASCII->SetIsChecked(false);
}

TConfigFRAP::TConfigFRAP(QWidget* Parent) : TConfigFLIMWin(Parent) {
  // The direction is set to the first entry before the choice is hidden, because the user cannot
  // correct it afterwards.
  ChooseScannerDir->SetItemIndex(0);
  ChooseScannerDir->setVisible(false);
  ConfigPanel->HideGroup("Image direction");
}

TConfigFRAP& ConfigFRAP() {
  // Qt frees it with the application.
  static QPointer<TConfigFRAP> win;
  // The QPointer turns null when the window is destroyed, so a later call makes a new one instead
  // of returning a dangling reference.
  if (!win) win = new TConfigFRAP;
  return *win;
}

}  // namespace vsk
