#pragma once
// The modal window "GRX-23 Fine Alignment": it runs the detector array's fine alignment
// (calibration/ISMFineAlign.h) from two timers, a 500 ms watch of the measurement and a 200 ms
// iteration, and shows the count rate, the warnings, a debug memo and the centre of mass as a red
// disc in a target of three circles. GUI thread only.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <string>

#include "calibration/ISMFineAlign.h"

namespace vsk {

class TOverviewPanel;
class TSystem;

class TISMFineAlignDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TISMFineAlignDlg(QWidget* Parent = nullptr);
  ~TISMFineAlignDlg() override;

  // The overview panel of the measurement GUI, whose view gives a point measurement its point.
  TOverviewPanel* OverViewPanel() const { return FOverViewPanel; }
  void SetOverViewPanel(TOverviewPanel* Value) { FOverViewPanel = Value; }
  // The system shown at the next show; the program's instrument when not set.
  void SetSystem(TSystem* System) { FSystemOverride = System; }
  // Tests run the window on an alignment of their own.
  void SetEngine(std::unique_ptr<TISMFineAlign> Engine);
  TISMFineAlign& Engine() { return *FAlign; }
  // Shown modally from the service menu, the measurement frames and the offset tool.
  int ShowModal();

  void ButtonStartClick();
  void CheckBoxSampleClick();
  void MeasTimerTimer();
  void CalcTimerTimer();

  // The six lines of the help text, for a homogeneous sample or not.
  static QString HelpText(bool Homogeneous);

  QWidget* PanelTop = nullptr;
  QLabel* Image_Warn = nullptr;
  QLabel* Lbl_Warn = nullptr;
  QWidget* PaintBox1 = nullptr;
  QLabel* Lbl_Finished = nullptr;
  QProgressBar* ActivityIndicator = nullptr;
  QPlainTextEdit* MemoHelpText = nullptr;
  QPushButton* ButtonStart = nullptr;
  QCheckBox* CheckBoxSample = nullptr;
  QWidget* PanelBottom = nullptr;
  QLineEdit* Edit_StepSizeX = nullptr;
  QLineEdit* Edit_StepSizeY = nullptr;
  QPlainTextEdit* MemoDebug = nullptr;
  QTimer* MeasTimer = nullptr;
  QTimer* CalcTimer = nullptr;
  // Whether the window shows its lower panel (production mode); the program's state by default.
  std::function<bool()> ProductionMode;

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void reject() override;

 private:
  void FormShow();
  bool FormCloseQuery() const { return !FAlign->FAlignRunning; }
  void FormClose();
  void ConnectEngine();
  void ShowWarning();
  void AddDebugLine(const std::string& Line);
  void PaintTarget(QWidget& Box);

  std::unique_ptr<TISMFineAlign> FAlign;
  TOverviewPanel* FOverViewPanel = nullptr;
  TSystem* FSystemOverride = nullptr;
  bool FButtonStartEnabled = true;
  bool FShowing = false;
};

}  // namespace vsk
