#pragma once
// The filter-exchange wizard's window ("Wendrel"): five pages that only the program switches
// (connect, filter kind and device, current and new filter, the exchange, the report), the
// "Back" and "Next" buttons and the dialog that asks for the support code.

#include <QDialog>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

#include "tools/wendrel/FilterWizard.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace vsk::wendrel {

// The maker's page on exchanging filters; its host is the value "DocumentationHost" of the
// user's key "Software\Dravelund\Wendrel" (by default the maker's documentation host).
QUrl DocumentationPage();

// Asks for the support code; Enter closes it. The edit is emptied for every use.
class TPWDlgFrm : public QDialog {
  Q_OBJECT
 public:
  explicit TPWDlgFrm(QWidget* Parent = nullptr);
  QLineEdit* Password() const { return FEdit; }
  // Shown modally at `at`; the text typed.
  QString Ask(const QPoint& at);

 private:
  QLineEdit* FEdit = nullptr;
};

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(TWizardOptions Options, QWidget* Parent = nullptr);
  ~TForm1() override;

  enum TPage { pgConnect = 0, pgSelectDevice = 1, pgSelectFilter = 2, pgReplaceFilter = 3, pgReport = 4 };

  // Asks for the code; tests replace it.
  std::function<QString()> AskPassword;
  std::function<void(const QString&)> ShowWarning;

  TFilterWizard& Wizard() { return *FWizard; }
  int Page() const;
  QPushButton* BtnConnect() const { return FBtnConnect; }
  QPushButton* BtnNext() const { return FBtnNext; }
  QPushButton* BtnBack() const { return FBtnBack; }
  QPushButton* BtnNextFilter() const { return FBtnNextFilter; }
  QComboBox* CbxSelectDevice() const { return FCbxSelectDevice; }
  QComboBox* CbxSelectFilterCurrent() const { return FCbxCurrent; }
  QComboBox* CbxSelectFilterNew() const { return FCbxNew; }
  QButtonGroup* RGpSelectFilterType() const { return FRGp; }
  QLabel* LblConnect() const { return FLblConnect; }
  QLabel* LblReport() const { return FLblReport; }
  QLabel* LblFilterIdx() const { return FLblFilterIdx; }

  void BtnConnectClick();
  void BtnNextClick();
  void BtnBackClick();
  void BtnNextFilterClick();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowPage(int page);
  void ShowReport(const std::string& error);
  void RGpSelectFilterTypeClick();
  void CbxSelectDeviceChange();
  void SetExchangeMode(bool entering);

  std::unique_ptr<TFilterWizard> FWizard;
  std::unique_ptr<TPWDlgFrm> FPasswordDlg;
  QStackedWidget* FPages = nullptr;
  QLabel* FLblConnect = nullptr;
  QPushButton* FBtnConnect = nullptr;
  QButtonGroup* FRGp = nullptr;
  QComboBox* FCbxSelectDevice = nullptr;
  QLabel* FLblFilterIdx = nullptr;
  QComboBox* FCbxCurrent = nullptr;
  QComboBox* FCbxNew = nullptr;
  QLabel* FLblReplaceFilter = nullptr;
  QWidget* FPnlWait = nullptr;
  QLabel* FLblReport = nullptr;
  QPushButton* FBtnNextFilter = nullptr;
  QPushButton* FBtnBack = nullptr;
  QPushButton* FBtnNext = nullptr;
  QTimer FEventTimer;
  bool FFilling = false;
};

}  // namespace vsk::wendrel
