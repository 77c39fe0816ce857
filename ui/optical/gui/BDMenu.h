#pragma once
// The pop-up menu behind the "Menu" button of the simplified block diagram: loading and saving
// the field values of the instrument, saving its configuration, the expert view and its edit
// mode, the automatic alignments, the ISM magnification and the power-display calibration. The
// alignment and calibration windows are not part of the program yet: their entries do nothing,
// except the ISM magnification's lens-change window.
// GUI thread.

#include <QFileDialog>
#include <QMenu>

#include <functional>
#include <string>

namespace vsk {

class TDVAI;
class TSystem;

// Shows the lens-change window of the ISM entry for the instrument; installed by the main window
// (the window lives above this layer). Unset, the entry does nothing.
extern std::function<void(TSystem* System)> OnShowISMAlignment;
// Runs the auto-alignment wizard from the sample (FromSample) or from the set-point; installed by
// the main window. Unset, the entries do nothing.
extern std::function<void(TSystem* System, bool FromSample)> OnShowAutoAlign;

class TBDMenu : public QMenu {
  Q_OBJECT
 public:
  explicit TBDMenu(QWidget* AOwner);

  void SetDVAI(TDVAI* Value) { FDVAI = Value; }
  TDVAI* DVAI() const { return FDVAI; }
  // The "Menu" button's click: pops up below the button (other senders: nothing).
  void OnMenuClick(QWidget* Sender);
  // Shows or hides the ISM entry as the instrument has an ISM detector array.
  void UpdateEntries();
  // An entry was chosen: nothing without instrument object.
  void OnMenuItemClick(QAction* Item);

  // Runs a file dialog modally; the chosen file, empty when cancelled. Tests replace it.
  std::function<std::string(QFileDialog& Dialog)> RunFileDialog;

  QFileDialog* FOpenDialog;
  QFileDialog* FSaveDialog;
  QFileDialog* FSaveDialogConf;
  QAction* FMenuItemLoadVals;
  QAction* FMenuItemSaveVals;
  QAction* FMenuItemSaveConf;
  QAction* FMenuItemEditConf;
  QAction* FMenuItemSeparator1;
  QAction* FMenuItemExpertView;
  QAction* FMenuItemSeparator2;
  QAction* FMenuItemAutoAlignSample;
  QAction* FMenuItemAutoAlignSetPoint;
  QAction* FMenuItemSeparator3;
  QAction* FMenuItemAlignISM;
  QAction* FMenuItemSeparator4;
  QAction* FMenuItemCalibrate;

 private:
  TDVAI* FDVAI = nullptr;
};

// The file name with its extension replaced by `Ext` (".xml"), or `Ext` appended without one.
std::string WithExtension(const std::string& FName, const std::string& Ext);

}  // namespace vsk
