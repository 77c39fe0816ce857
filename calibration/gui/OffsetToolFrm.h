#pragma once
// The window "Offset Tool" of the time-offset tool: the choice of what to align (a point
// detector, the SYNC channel, the detector array or a laser) against which reference, target
// time, onset level and target count rate, single runs and batches over all point detectors or
// all lasers, the results in its guide box, the Options menu (displays, export, restores) and
// the manual; the detector array's semi-automatic session with its pixel window
// (GRX23OffsetToolFrm.h). The runs are the engine's (calibration/OffsetTool.h). GUI thread only.

#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calibration/OffsetTool.h"

namespace vsk {

class TGRX23OffsetToolFrm;
class TISMFineAlignDlg;

// The batch window "Batch processing devices".
class TBatchSettingsOffsetFrm : public QWidget {
  Q_OBJECT
 public:
  explicit TBatchSettingsOffsetFrm(QWidget* Parent = nullptr);
  QComboBox* CBX_BatchDev = nullptr;
  QLabel* LBLOnDev = nullptr;
  QComboBox* CBX_RefDevIndex = nullptr;
  QPushButton* BTN_StartBatchOffset = nullptr;
  QPlainTextEdit* MBX_Instructions = nullptr;
  static QString InstructionsText();

 protected:
  void showEvent(QShowEvent* Event) override;
};

// The histogram of the last acquisition with its pulse's onset.
class TOffsetHistogramPlot : public QWidget {
 public:
  explicit TOffsetHistogramPlot(QWidget* Parent = nullptr) : QWidget(Parent) { setMinimumSize(300, 200); }
  void SetHistogram(std::vector<uint32_t> Bins, double OnsetBin);

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  std::vector<uint32_t> FBins;
  double FOnsetBin = -1;
};

class TOffsetToolFrm : public QWidget {
  Q_OBJECT
 public:
  explicit TOffsetToolFrm(QWidget* Parent = nullptr);
  ~TOffsetToolFrm() override;

  // Tests run the window on an engine of their own; the program's system otherwise.
  void SetTool(std::unique_ptr<TOffsetTool> Tool);
  TOffsetTool& Tool() { return *FTool; }

  // ---- a run ----
  void SetBusy(bool Busy);
  bool Busy() const { return FBusy; }
  bool BeginRun();
  void EndRun();
  void BTN_ControlClick();
  void RunSingle();
  void BTN_AbortClick();

  // ---- choices ----
  // -2 when no item is chosen.
  static int32_t ComboObj(QComboBox* Combo);
  void FillAlignCombo(bool Lasers);
  void FillRefCombo(bool Lasers);
  bool SelectedPair(int32_t& Laser, int32_t& Detector);
  void DevTypeToAlignChange();
  void RefDevTypeChange();
  void DevNrToAlignChange();

  // ---- results ----
  std::string FormatResult(const std::string& Name, const TCalibResult& Result, bool IsLaser) const;
  void ShowChannelResult(int32_t Channel);
  void ShowLaserResult(int32_t Laser);
  void ShowAllDetectorOffsets();
  void ShowAllLaserOffsets();
  void ShowAllGRX23Offsets();
  void ShowSyncOffset();
  bool HasLaserResults() const;
  void ShowGuide(const std::string& Text, bool Blink);
  std::string GuideText() const;
  void StartBlink();
  void TMR_MemBoxBlinkTimerTimer();

  // ---- batch ----
  void MNU_BatchClick();
  void BatchDevChanged();
  void BatchStartClick();
  void RunBatch(bool Lasers, int32_t Reference);

  // ---- menus ----
  void SaveLaserOffsetsClick();
  void RestorePointDetectorsClick();
  void RestoreGRX23Click();
  void RestoreSyncClick();
  void RestoreSystemStateClick();
  void ShowManual();
  static QString WelcomeText();
  static QString ManualText();

  // ---- the detector array's session ----
  void StartGRX23Workflow();
  void GRX23SetPowerClick();
  void GRX23StartClick();
  void GRX23ResetClick();
  void GRX23FineAlignClick();
  void GRX23ExitClick();
  void GRX23FormClose();
  void RefreshAndColorGRX23Detectors();
  void TMR_refreshGRX23CountratesTimer();
  void EndGRX23Session();
  static QString GRX23SessionText();
  // The fine-alignment window the session shows modally; the program's one by default.
  std::function<void()> OnShowFineAlignment;
  // The folder the laser offsets are saved into; empty: cancelled. A folder dialog by default.
  std::function<std::string()> OnChooseFolder;
  // The device database whose laser driver element the export copies.
  std::string DatabasePath;

  // ---- controls ----
  QComboBox* CBX_DevTypeToAlign = nullptr;
  QComboBox* CBX_DevNrToAlign = nullptr;
  QLabel* Lbl_SYNCaddDet1 = nullptr;
  QComboBox* CBX_RefDevType = nullptr;
  QComboBox* CBX_RefDevNr = nullptr;
  QSpinBox* SPE_TimeOfStart = nullptr;
  QSpinBox* SPE_OnsetPercent = nullptr;
  QSpinBox* SPE_TargetCountrate = nullptr;
  QPushButton* BTN_Control = nullptr;
  QPushButton* BTN_Abort = nullptr;
  QProgressBar* PGB_Progressbar = nullptr;
  QLabel* LBL_Status = nullptr;
  TOffsetHistogramPlot* Plot = nullptr;
  QPlainTextEdit* MEM_HelperText = nullptr;
  QTimer* TMR_MemBoxBlinkTimer = nullptr;
  QTimer* TMR_refreshGRX23Countrates = nullptr;
  QMenuBar* MainMenu = nullptr;
  QMenu* MNU_Options = nullptr;
  TBatchSettingsOffsetFrm* BatchForm = nullptr;
  TGRX23OffsetToolFrm* GRX23Form = nullptr;
  QWidget* FManualForm = nullptr;
  QPlainTextEdit* FManualMemo = nullptr;

  // ---- the session of the detector array ----
  bool FGRX23Active = false;
  bool FGRX23Running = false;
  int32_t FGRX23LaserIdx = -1;
  bool FGRX23Ending = false;
  int32_t FBlinkTimerCounter = 0;

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void FormShow();
  bool FormCloseQuery();
  void FormClose();
  void ConnectTool();
  void SetProgress(int32_t Percent);
  std::vector<int32_t> GRX23Channels() const;
  bool HasTCSPC();

  std::unique_ptr<TOffsetTool> FTool;
  bool FToolGiven = false;
  bool FBusy = false;
  bool FShown = false;
};

}  // namespace vsk
