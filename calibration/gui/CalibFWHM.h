#pragma once
// TCalibFWHM: the service window of the laser pulse-width calibration. It runs the sweep over the
// pulsed laser heads, shows the latest pulse and the width curve as the run goes on, lets the
// user pick each head's operating power among the candidates and saves the curves. Not modal;
// GUI thread only. Abort, Reset and closing during a run only mark it for stopping: the window
// is rebuilt once the run has returned.

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "calibration/PulseWidthCalibration.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vsk {

class TCalibFWHMPlots;
class TSystem;

class TCalibFWHM : public QWidget {
  Q_OBJECT
 public:
  explicit TCalibFWHM(std::function<TSystem*()> GetSystem, QWidget* Parent = nullptr);
  ~TCalibFWHM() override;

  // Makes the measurement when the window is shown (the tests give one on fake heads).
  std::function<std::unique_ptr<TPulseWidthCalibration>(TSystem*)> MakeCalibration;
  // The messages and the reset's question (true for OK); the save dialog's file name, empty to
  // write nothing.
  std::function<void(const std::string&)> ShowMessage;
  std::function<bool(const std::string&)> AskReset;
  std::function<std::string()> SaveDialog;

  TPulseWidthCalibration* Calibration() const { return FCalib.get(); }
  QPushButton* StartButton() const { return FStartButton; }
  QPushButton* AbordButton() const { return FAbordButton; }
  QPushButton* SaveDatasetButton() const { return FSaveDatasetButton; }
  QPushButton* ButtonCalibrate() const { return FButtonCalibrate; }
  QComboBox* LaserDropdown() const { return FLaserDropdown; }
  QComboBox* LaserpowerDropdown() const { return FLaserpowerDropdown; }
  QLabel* LabelDisplayWhatAmIDoing() const { return FLabelDisplayWhatAmIDoing; }
  QLabel* LabelFinalChoisePercent() const { return FLabelFinalChoisePercent; }
  QLabel* LabelShowAllFWHMminima() const { return FLabelShowAllFWHMminima; }
  QLabel* NoiseLabel() const { return FNoiseLabel; }
  QLabel* FWHMLabel() const { return FFWHMLabel; }
  QProgressBar* ProgressBAAR() const { return FProgressBAAR; }
  // The plot panels of the pulse and of the width curve.
  QWidget* PulsePlot() const;
  QWidget* FWHMPlot() const;

  void StartButtonClick();
  void AbordButtonClick();
  void ButtonCalibrateClick();
  void SaveDatasetButtonClick();
  void LaserDropdownChange();
  void LaserpowerDropdownChange();

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void BuildPlots();
  // Draw false: more values follow at once, the plot is drawn after the last.
  void AddNewValueToDisplayHisto(double Value, bool Draw = true);
  void ResetHistoGraph();
  void ResetFWHMvsGAIN();
  void AddNewValueToFWHMvsGAIN();
  void FillLaserSelector();
  void ReadyState();
  void AbortNow();
  void DestroyCloseAndNilAll();
  void RevertAllToRestart();
  void BindCalibration();
  void SetStatus(const std::string& Text);
  void SetButtons(bool Start, bool Abort, bool Reset, bool Save, bool Lasers);

  std::function<TSystem*()> FGetSystem;
  std::unique_ptr<TPulseWidthCalibration> FCalib;
  bool FIsBordersExisting = false;
  bool FAbortPending = false, FClosePending = false;
  TPowerCandidates FCandidates;

  QPushButton* FStartButton = nullptr;
  QPushButton* FAbordButton = nullptr;
  QPushButton* FSaveDatasetButton = nullptr;
  QPushButton* FButtonCalibrate = nullptr;
  QLabel* FLabelDisplayWhatAmIDoing = nullptr;
  QLabel* FLabelCooseYourPower = nullptr;
  QComboBox* FLaserpowerDropdown = nullptr;
  QLabel* FLabelFinalChoisePercent = nullptr;
  QLabel* FLabelShowAllFWHMminima = nullptr;
  QLabel* FFWHMLabel = nullptr;
  QLabel* FNoiseLabel = nullptr;
  QProgressBar* FProgressBAAR = nullptr;
  QComboBox* FLaserDropdown = nullptr;
  QWidget* FFWHMvsGainPanel = nullptr;
  QWidget* FPanelMeasurementsAllFWHMes = nullptr;
  QTimer* FFirstStartUpTimer = nullptr;
  std::unique_ptr<TCalibFWHMPlots> FPlots;
};

}  // namespace vsk
