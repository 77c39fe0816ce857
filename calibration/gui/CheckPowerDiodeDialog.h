#pragma once
// The window "Check Power Calibration Accuracy": the lasers with a tick to check them and the
// repetition rate to check them at (1 to 40 MHz), the cycles, power limit and maximum error, and
// Start (Abort during a run); each checked laser's row reads "Pass" or "Fail" afterwards.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calibration/CheckPowerCalib.h"

namespace vsk {

class TSystem;

class TCheckPowerDiodeDialog : public QDialog {
 public:
  // The instrument whose lasers it checks (null: none yet), asked at every showing.
  explicit TCheckPowerDiodeDialog(std::function<TSystem*()> System, QWidget* Parent = nullptr);
  ~TCheckPowerDiodeDialog() override;

  // Makes the procedure at the first showing (tests give the bench's).
  std::function<std::unique_ptr<TCheckPowerCalib>(TSystem* System)> MakeCheck;
  // Asks where to save the report; the file dialog unless replaced. Empty declines.
  std::function<std::string(const std::string& FileName)> SaveDialog;

  QTableWidget* StringGrid1() const { return FStringGrid1; }
  QPushButton* BtnStart() const { return FBtnStart; }
  QSpinBox* IntEditNumCycles() const { return FIntEditNumCycles; }
  QLineEdit* EditPowerLimit() const { return FEditPowerLimit; }
  QLineEdit* EditMaxErr() const { return FEditMaxErr; }
  QLabel* LblProgress() const { return FLblProgress; }
  QMenu* PopupMenu1() const { return FPopupMenu1; }
  TCheckPowerCalib* Calibration() const { return FCalibration.get(); }
  bool Use(int32_t Laser) const { return FUseArr[size_t(Laser)]; }
  int32_t Freq(int32_t Laser) const { return FFreqArr[size_t(Laser)]; }

 protected:
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void FormShow();
  void BtnStartClick();
  void CheckPowerCalibAccuracy();
  // A frequency cell left: a number from 1 to 40 becomes the laser's, anything else is put back.
  void CellChanged(int32_t ACol, int32_t ARow);
  void SetUse(int32_t Laser, bool Value);
  void SuccessChecked(TLaserAssembly* LA, bool Passed);

  std::function<TSystem*()> FSystem;
  QTableWidget* FStringGrid1 = nullptr;
  QSpinBox* FIntEditNumCycles = nullptr;
  QLineEdit* FEditPowerLimit = nullptr;
  QLineEdit* FEditMaxErr = nullptr;
  QPushButton* FBtnStart = nullptr;
  QLabel* FLblProgress = nullptr;
  QMenu* FPopupMenu1 = nullptr;
  std::vector<bool> FUseArr;
  std::vector<int32_t> FFreqArr;
  std::vector<TLaserAssembly*> FLasers;
  int32_t FNumLasersSelected = 0;
  bool FFilling = false;
  std::unique_ptr<TCheckPowerCalib> FCalibration;
};

}  // namespace vsk
