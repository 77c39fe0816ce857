#pragma once
// The window "Polarization Controller Calibration": the service tool with which a technician
// calibrates the polarisation controller with the polarimeter mounted in place of the objective.
// Page "Linear" reads every suitable laser without the controller, reproduces that light with it
// and stores the averaged position; page "Circular" searches right circular light for the ticked
// laser and dichroic combinations and stores each; page "Live" shows the polarimeter's readings;
// page "Map" (hidden at every showing) writes the Stokes values over a grid of controller
// positions. The debug memo records every step and is saved as each run's log file.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTabWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calibration/ISMAutoCalib.h"
#include "foundation/DVDCImport.h"

namespace vsk {

class TSystem;
class TLaserAssembly;

enum TCalibStep : uint8_t { csPage0, csPage1, csPage2, csPage3, csPage4 };

class TISMAutoPolCalibDlg : public QDialog {
 public:
  // The instrument, asked at every showing (null: none).
  explicit TISMAutoPolCalibDlg(std::function<TSystem*()> System, QWidget* Parent = nullptr);
  ~TISMAutoPolCalibDlg() override;

  // Makes the procedure when the window is shown without one (tests give theirs).
  std::function<std::unique_ptr<TISMAutoCalib>(TSystem* System)> MakeProcedure;
  // The map's file: the save dialog unless replaced; empty declines.
  std::function<std::string(const std::string& FileName)> SaveDialog;

  QTabWidget* PageControl1() const { return FPageControl1; }
  QPlainTextEdit* MemoLin() const { return FMemoLin; }
  QPlainTextEdit* MemoCirc() const { return FMemoCirc; }
  QPlainTextEdit* MemoDebug() const { return FMemoDebug; }
  QPushButton* BtnNextLinear() const { return FBtnNextLinear; }
  QPushButton* BtnNextCircular() const { return FBtnNextCircular; }
  QPushButton* BtnLiveStart() const { return FBtnLiveStart; }
  QPushButton* BtnMapStart() const { return FBtnMapStart; }
  QLineEdit* EditToleranceLin() const { return FEditToleranceLin; }
  QLineEdit* EditToleranceCirc() const { return FEditToleranceCirc; }
  QLineEdit* EditStartX() const { return FEditStartX; }
  QLineEdit* EditStartY() const { return FEditStartY; }
  QLineEdit* EditLiveWL() const { return FEditLiveWL; }
  QLineEdit* MapEdit(int Index) const { return FMapEdits[size_t(Index)]; }  // XMin..YDelta, wavelength
  QLabel* LabelError() const { return FLabelError; }
  QLabel* LabelStokes() const { return FLabelStokes; }
  QLabel* LabelInterlock() const { return FLabelInterlock; }
  QLabel* ShapeInterlock() const { return FShapeInterlock; }
  QLabel* LblLiveStokes() const { return FLblLiveStokes; }
  QLabel* LblLiveTotPower() const { return FLblLiveTotPower; }
  QLabel* LblLiveNumLaserWarn() const { return FLblLiveNumLaserWarn; }
  QLabel* LblInfo() const { return FLblInfo; }
  QTableWidget* StringGrid1() const { return FStringGrid1; }
  QMenu* PopupMenu1() const { return FPopupMenu1; }
  QWidget* PanelCenter() const { return FPanelCenter; }
  QWidget* PanelTop() const { return FPanelTop; }
  QWidget* PageMap() const { return FPageMap; }

  TISMAutoCalib* Procedure() const { return FISMAutoCalib.get(); }
  TCalibStep LinearCalibStep() const { return FLinearCalibStep; }
  TCalibStep CircularCalibStep() const { return FCircularCalibStep; }
  const std::string& LogFileLinear() const { return FLogFileLinear; }
  const std::string& LogFileCircular() const { return FLogFileCircular; }
  const TPolSettingList& PolSettListLinear() const { return FPolSettListLinear; }
  const TPolSettingList& PolSettListCircular() const { return FPolSettListCircular; }
  bool UseOf(int32_t Row) const { return FUseArr[size_t(Row)]; }
  bool LiveRunning() const { return FLiveRunning; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void FormShow();
  bool FormCloseQuery();
  void FormClose();
  void MoveSharedControls();
  bool Busy() const;

  void StepChooserLinear();
  void LinCalibToPage1();
  void LinCalibToPage2();
  void LinCalibToPage3();
  void LinCalibToPage4();
  void StepChooserCircular();
  void CircularCalibToPage1();
  void CircularCalibToPage2();
  void CircularCalibToPage3();
  void SaveCircularCalib();
  bool CalculateAvgWaveplatePosition(int32_t& L4, int32_t& L2) const;
  void BtnLiveStartClick();
  void BtnMapStartClick();

  // The pieces both workflows share.
  std::string StartRun(const char* Prefix);
  bool SafetyCheck(const char* IgnoreText);
  void StartPolarimeter();
  float Tolerance(const QLineEdit* Edit);
  void TakeStartPosition();
  void EndStep(QPushButton* Button, const std::string& LogFile);
  void ShowLabels(bool Visible);
  void SaveToLogFile(const std::string& FileName);
  void Debug(const std::string& Text);

  bool CheckSafetyMode() const;
  bool WhollySimulated() const;
  void UpdateDisplaySafetyMode();
  void UpdateDisplayLiveWL();
  void GetAvailableWLs(bool AllWavelengths);
  std::string MDName(int32_t Idx) const;
  void AutomationEvent(void* Obj, PDVDCMessage Msg);
  void SetUse(int32_t Row, bool Value);
  void Wait(uint32_t Ms);
  void AppendSummary(const TPolSettingList& List, QPlainTextEdit* Memo);

  std::function<TSystem*()> FSystem;
  TSystem* FSys = nullptr;
  std::unique_ptr<TISMAutoCalib> FISMAutoCalib;
  std::vector<TLaserAssembly*> FAvailWLsISM;
  TPolSettingList FPolSettListLinear;
  TPolSettingList FPolSettListCircular;
  std::vector<bool> FUseArr;
  std::string FLogFileLinear, FLogFileCircular;
  TCalibStep FLinearCalibStep = csPage1;
  TCalibStep FCircularCalibStep = csPage1;
  bool FLiveRunning = false;
  bool FRegistered = false;

  QTabWidget* FPageControl1 = nullptr;
  QWidget *FPageLinear = nullptr, *FPageCircular = nullptr, *FPageLive = nullptr, *FPageMap = nullptr;
  QWidget *FPanelTop = nullptr, *FPanelCenter = nullptr, *FShared = nullptr;
  QPlainTextEdit *FMemoLin = nullptr, *FMemoCirc = nullptr, *FMemoDebug = nullptr;
  QPushButton *FBtnNextLinear = nullptr, *FBtnNextCircular = nullptr, *FBtnLiveStart = nullptr,
              *FBtnMapStart = nullptr;
  QLineEdit *FEditToleranceLin = nullptr, *FEditToleranceCirc = nullptr, *FEditStartX = nullptr,
            *FEditStartY = nullptr, *FEditLiveWL = nullptr;
  std::vector<QLineEdit*> FMapEdits;
  QLabel *FLabelError = nullptr, *FLabelStokes = nullptr, *FLabelInterlock = nullptr, *FShapeInterlock = nullptr,
         *FLblLiveStokes = nullptr, *FLblLiveTotPower = nullptr, *FLblLiveNumLaserWarn = nullptr,
         *FLblInfo = nullptr;
  QTableWidget* FStringGrid1 = nullptr;
  QMenu* FPopupMenu1 = nullptr;
};

}  // namespace vsk
