#pragma once
// The service window of the default reassignment vectors: for a chosen objective, ISM lens,
// polarisation and scanner it shows the factory and the user set of the store, and creates,
// edits, saves and removes them. Opened modally from the service menu.

#include <QDialog>

#include <cstdint>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace vsk {

class TSystem;

struct TISMGUISetting {
  std::string Objective;
  std::string Lens;
  std::string Pol;
  int32_t ScannerID = 9;
};

class TISMCalibWin : public QDialog {
  Q_OBJECT

 public:
  // On the given instrument (the program's when null).
  explicit TISMCalibWin(TSystem* System = nullptr, QWidget* parent = nullptr);

  // Fills the choices from the instrument and shows the window modally; without a detector
  // array with an ISM lens it says "No ISM Detector found" and does not open.
  void Execute();
  TISMGUISetting GetGUISettings() const;

  void LoadButtonClick();
  void FactoryCreateButtonClick();
  void FactorySaveButtonClick();
  void UserCreateButtonClick();
  void UserSaveButtonClick();
  void UserRemoveButtonClick();

  QComboBox* ChooseObjective() const { return FChooseObjective; }
  QComboBox* ChooseISMLens() const { return FChooseISMLens; }
  QComboBox* ChoosePol() const { return FChoosePol; }
  QComboBox* ChooseScanner() const { return FChooseScanner; }
  QPushButton* LoadButton() const { return FLoadButton; }
  QTableWidget* FactoryInputVector() const { return FFactoryInputVector; }
  QTableWidget* UserInputVector() const { return FUserInputVector; }
  QPushButton* FactoryCreateButton() const { return FFactoryCreateButton; }
  QPushButton* FactorySaveButton() const { return FFactorySaveButton; }
  QPushButton* UserCreateButton() const { return FUserCreateButton; }
  QPushButton* UserSaveButton() const { return FUserSaveButton; }
  QPushButton* UserRemoveButton() const { return FUserRemoveButton; }

 private:
  // Shows the stored set of the kind in its table; false (table hidden) when there is none.
  bool ShowSet(QTableWidget* table, bool factory);
  void FillTable(QTableWidget* table, const float* xy);
  void Save(QTableWidget* table, bool factory);

  TSystem* FSystem;
  QComboBox* FChooseObjective = nullptr;
  QComboBox* FChooseISMLens = nullptr;
  QComboBox* FChoosePol = nullptr;
  QComboBox* FChooseScanner = nullptr;
  QPushButton* FLoadButton = nullptr;
  QLabel* FLabel1 = nullptr;
  QLabel* FLabel2 = nullptr;
  QTableWidget* FFactoryInputVector = nullptr;
  QTableWidget* FUserInputVector = nullptr;
  QPushButton* FFactoryCreateButton = nullptr;
  QPushButton* FFactorySaveButton = nullptr;
  QPushButton* FUserCreateButton = nullptr;
  QPushButton* FUserSaveButton = nullptr;
  QPushButton* FUserRemoveButton = nullptr;
};

}  // namespace vsk
