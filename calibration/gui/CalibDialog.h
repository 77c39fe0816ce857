#pragma once
// The window "Calibration Dialog": one tab per laser with the checklist of the calibrations its
// devices allow and their cycle counts, the laser's facts and the progress line, a progress bar
// and the button that starts a run and, during it, aborts it. The calibration procedure owns it.

#include <QDialog>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

#include "calibration/CalibrationRuns.h"

namespace vsk {

class TCustomLaser;
class TLaserAssembly;

// The checklist of one tab: a calibration per row, ticked to run, with its cycles; a click in
// the "Cycles" column opens a spin edit over the cell (Enter keeps its value, Escape not).
class TCalibView : public QTreeWidget {
 public:
  explicit TCalibView(QWidget* Parent);
  void AddColumns();
  void ViewAddItem(const std::string& AName, int32_t NumCycles);
  QSpinBox* SpinEdit() const { return FSpinEdit1; }
  // The number of the row's cycles (1 when it is no number).
  static int32_t Cycles(const QTreeWidgetItem* Item);
  int32_t CheckedCount() const;
  // Selects each row in turn and runs the ticked ones with their cycles; false at the first that
  // fails.
  bool ForEachChecked(const std::function<bool(const std::string& Name, int32_t Cycles)>& Run);

 protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void ListViewClick(const QPoint& At);
  void EndEdit();

  QSpinBox* FSpinEdit1 = nullptr;
  QTreeWidgetItem* FItemSelected = nullptr;
  int32_t FColumnSelected = -1;
};

class TCalibDialog : public QDialog, public ICalibrationDialog {
 public:
  explicit TCalibDialog(QWidget* Parent = nullptr);
  ~TCalibDialog() override;

  void Init(TCalibration* Calib);
  void WriteProgress(const std::string& AMsg);
  int32_t GetNumCalibSteps() const;
  bool CalibrateLaserAssembly(int32_t Tab);
  bool CalibrateExtLaser(int32_t Tab);

  void ShowDialog() override;
  void BringToFront() override;
  void Release() override;

  QTabWidget* PageControl1() const { return FPageControl1; }
  QPlainTextEdit* Memo1() const { return FMemo1; }
  QPushButton* BtnCalibrate() const { return FBtnCalibrate; }
  QProgressBar* ProgressBar1() const { return FProgressBar1; }
  TCalibView* CalibView(int32_t Tab) const;

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  // What a tab stands for.
  struct TTabLaser {
    TLaserAssembly* LA = nullptr;
    TCustomLaser* Ext = nullptr;
  };
  void FormShow();
  void Btn_CalibrateClick();
  void PageControl1Change();
  void Advance();
  void Message(const std::string& Text);

  QTabWidget* FPageControl1 = nullptr;
  QPlainTextEdit* FMemo1 = nullptr;
  QPushButton* FBtnCalibrate = nullptr;
  QProgressBar* FProgressBar1 = nullptr;
  std::vector<TTabLaser> FTabs;
  std::vector<TCalibView*> FCalibViews;
  TCalibration* FCalibration = nullptr;
  int32_t FLineCount = 0;
};

// Makes the procedures' calibration dialog this window (the windows layer calls it once).
void InstallCalibDialog();

}  // namespace vsk
