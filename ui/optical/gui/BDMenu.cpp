/*
 * Builds the block diagram's pop-up menu and carries out the chosen entry. The constructor makes
 * the file dialogs and actions and routes QMenu::triggered to OnMenuItemClick, which compares
 * action pointers and calls the TDVAI object or its system. SetDVAI has to supply that object
 * first, since without it a choice is ignored. Loading and saving go through RunFileDialog, where
 * an empty name means that no file was chosen, and a failure ends in a message.
 */
#include "ui/optical/gui/BDMenu.h"

#include <QAbstractButton>

#include <filesystem>

#include "instrument/automation/AutomationUI.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/DVAI.h"

namespace vsk {

// Both hooks may be empty, and calling an empty std::function throws, so OnMenuItemClick tests
// them before each call.
std::function<void(TSystem* System)> OnShowISMAlignment;
std::function<void(TSystem* System, bool FromSample)> OnShowAutoAlign;

namespace {
QFileDialog* MakeDialog(QWidget* Owner, const QString& Name, const QString& Filter, const QString& Title,
                        const QString& File, QFileDialog::AcceptMode Mode) {
  // The instrument's value and configuration files live in the data folder, not where the
  // program was started.
  auto* dialog = new QFileDialog(Owner, Title, QString::fromStdString(GetDataFolder()), Filter);
  dialog->setObjectName(Name);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(Mode);
  // Loading insists on a file that exists, while saving also accepts a new name.
  dialog->setFileMode(Mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!File.isEmpty()) dialog->selectFile(File);
  return dialog;
}
}  // namespace

std::string WithExtension(const std::string& FName, const std::string& Ext) {
  std::filesystem::path path(FName);
  // What follows the last dot is replaced, and the extension is appended when there is none: with
  // ".xml", both "scope" and "scope.txt" become "scope.xml", and "a.b.txt" becomes "a.b.xml".
  path.replace_extension(Ext);
  return path.string();
}

TBDMenu::TBDMenu(QWidget* AOwner) : QMenu(AOwner) {
  setObjectName(QStringLiteral("BDMenu"));
  FOpenDialog = MakeDialog(AOwner, QStringLiteral("FOpenDialog"), QStringLiteral("*.xml"),
                           QStringLiteral("Select a DV automation value file to load"), QString(),
                           QFileDialog::AcceptOpen);
  FSaveDialog = MakeDialog(AOwner, QStringLiteral("FSaveDialog"), QStringLiteral("*.xml"),
                           QStringLiteral("Save a DV automation value file"),
                           QStringLiteral("FieldValues_default.xml"), QFileDialog::AcceptSave);
  FSaveDialogConf = MakeDialog(AOwner, QStringLiteral("FSaveDialogConf"), QStringLiteral("*.conf"),
                               QStringLiteral("Save a DV configuration file"),
                               QStringLiteral("DVDevice_0.conf"), QFileDialog::AcceptSave);
  // An existing value file is replaced without a question; FSaveDialogConf keeps Qt's overwrite
  // prompt.
  FSaveDialog->setOption(QFileDialog::DontConfirmOverwrite);
  RunFileDialog = [](QFileDialog& Dialog) -> std::string {
    // Cancelling and accepting without a selection both give an empty string, so the callers need
    // a single test.
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return {};
    return Dialog.selectedFiles().first().toStdString();
  };
  FMenuItemLoadVals = addAction(QStringLiteral("Load optical configuration ..."));
  FMenuItemSaveVals = addAction(QStringLiteral("Save optical configuration ..."));
  FMenuItemSaveConf = addAction(QStringLiteral("Save database configuration ..."));
  FMenuItemEditConf = addAction(QStringLiteral("Edit database configuration"));
  FMenuItemEditConf->setCheckable(true);
  FMenuItemSeparator1 = addSeparator();
  FMenuItemExpertView = addAction(QStringLiteral("Show Blockdiagram (Expert View)"));
  FMenuItemSeparator2 = addSeparator();
  FMenuItemAutoAlignSample = addAction(QStringLiteral("Autoalign system from sample..."));
  FMenuItemAutoAlignSetPoint = addAction(QStringLiteral("Autoalign system from setpoint..."));
  FMenuItemSeparator3 = addSeparator();
  FMenuItemAlignISM = addAction(QStringLiteral("ISM magnification..."));
  FMenuItemSeparator4 = addSeparator();
  FMenuItemCalibrate = addAction(QStringLiteral("Calibrate Power Display..."));
  connect(this, &QMenu::triggered, this, &TBDMenu::OnMenuItemClick);
}

void TBDMenu::UpdateEntries() {
  if (FDVAI == nullptr) return;
  TMOU* mou = FDVAI->System().GetMOU();
  // A missing link in the chain counts as having no ISM detector, which hides the entry together
  // with the separator before it.
  TDetectionUnit* detection = mou != nullptr ? mou->GetDetectionUnit() : nullptr;
  const bool ism = detection != nullptr && detection->GetHasISMDetector();
  FMenuItemAlignISM->setVisible(ism);
  FMenuItemSeparator3->setVisible(ism);
}

void TBDMenu::OnMenuClick(QWidget* Sender) {
  auto* button = qobject_cast<QAbstractButton*>(Sender);
  if (button == nullptr) return;
  // Refreshed at each pop-up, so the menu follows the detector present at that moment.
  UpdateEntries();
  // popup expects screen coordinates and returns at once; the choice arrives later through the
  // triggered signal.
  popup(button->mapToGlobal(button->rect().bottomLeft()));
}

void TBDMenu::OnMenuItemClick(QAction* Item) {
  if (FDVAI == nullptr || Item == nullptr) return;
  if (Item == FMenuItemLoadVals) {
    const std::string name = RunFileDialog(*FOpenDialog);
    if (name.empty()) return;
    std::string msg;
    if (!FDVAI->LoadAutomationValues(name, msg, false))
      ShowAutomationMessage("Could not load automation value file!\r\n" + msg);
  } else if (Item == FMenuItemSaveVals) {
    const std::string name = RunFileDialog(*FSaveDialog);
    if (name.empty()) return;
    // The extension is forced here, whatever was typed in the dialog.
    if (!FDVAI->SaveAutomationValues(WithExtension(name, ".xml")))
      ShowAutomationMessage("Could not save automation field values!");
  } else if (Item == FMenuItemSaveConf) {
    const std::string name = RunFileDialog(*FSaveDialogConf);
    if (name.empty()) return;
    if (!FDVAI->SaveConfig(WithExtension(name, ".conf")))
      ShowAutomationMessage("Could not save configuration file!");
  } else if (Item == FMenuItemEditConf) {
    // Qt has already toggled the checkable action when triggered arrives, so isChecked gives the
    // new state. The edit mode is set before the expert view is brought up.
    FDVAI->SetIsEditMode(FMenuItemEditConf->isChecked());
    FDVAI->ShowExpertView();
  } else if (Item == FMenuItemExpertView) {
    FDVAI->ShowExpertView();
  } else if (Item == FMenuItemAlignISM) {
    if (OnShowISMAlignment) OnShowISMAlignment(&FDVAI->System());
  } else if (Item == FMenuItemCalibrate) {
    FDVAI->System().ShowCalibrationDlg();
  } else if (Item == FMenuItemAutoAlignSample || Item == FMenuItemAutoAlignSetPoint) {
    // One hook serves both entries; the comparison yields true for the sample entry and false for
    // the set-point entry.
    if (OnShowAutoAlign) OnShowAutoAlign(&FDVAI->System(), Item == FMenuItemAutoAlignSample);
  }
}

}  // namespace vsk
