#pragma once
// The service wizard "SampleStageAlignWin" that levels the insert of the motorised sample stage:
// focus heights at a reference corner and two test points give the screw turns, repeated until
// the tilt is small, then the heights at the four corners make a report for the clipboard. The
// stage moves through device-control transactions, the z-piezo through the active scanner, and
// the focus camera's live image is docked in the window. GUI thread only; stage moves wait
// inside it with window messages running.

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "calibration/AutoAlignmentBase.h"
#include "devices/CameraSettings.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/startup/SampleStageLevelling.h"

namespace vsk {

class TCamera;
class TIntParamEdit;
class TFloatParamEdit;
class TSampleStage;
class TSecureBox;
class TScanner;
class TSystem;

enum TStageAlignProgress : uint8_t { apNone, apInitDone, apAtPosA, apAtPosBtest, apAtPosCtest, apCalcDone };

class TSampleStageAlignWin : public QWidget {
  Q_OBJECT
 public:
  // The focus camera comes from `Cameras` (the boot's role cameras by default).
  explicit TSampleStageAlignWin(QWidget* Parent = nullptr, std::function<TCameraRoles()> Cameras = {});
  ~TSampleStageAlignWin() override;

  void SetSystem(TSystem* System);
  bool MoveStageTo(int32_t X, int32_t Y);
  bool MoveStageTo(TStagePoint P) { return MoveStageTo(P.X, P.Y); }
  bool SetPiezoPosInMicrons(float Z);
  bool CheckSampleStageRange();
  void UpdateCornerCoords();
  bool SetCameraSelected(TCamera* Camera);

  void BtnNextClick();
  void BtnGoToClick(int32_t CornerIdx);
  void BtnToClipboardClick();
  void TimerZTimer();

  // The clock of the stage moves' waits; tests pass their own.
  void SetWait(TGUIWait Wait) { FWait = std::move(Wait); }
  // The modal boxes: an information, a warning with OK and Cancel (true for OK) and a notice;
  // tests answer them themselves.
  std::function<void(const std::string&)> OnInformation;
  std::function<bool(const std::string&)> OnWarning;
  std::function<void(const std::string&)> OnNotice;

  TStageAlignProgress AlignStep() const { return FAlignStep; }
  int32_t ReportStep() const { return FReportStep; }
  const std::vector<std::string>& Report() const { return FReport; }
  const std::array<TStagePoint, 4>& Corners() const { return FCorners; }
  const TStageLevelling& Levelling() const { return FLevelling; }
  TCamera* CameraSelected() const { return FCameraSelected; }

  QPushButton* BtnNext = nullptr;
  std::array<QPushButton*, 4> BtnGoTo{};
  QPushButton* BtnToClipboard = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QLabel* LabelPiezoRealValue = nullptr;
  QLabel* LabelX = nullptr;
  QLabel* Image1 = nullptr;
  QWidget* PanelCam = nullptr;
  TFloatParamEdit* FSpinEditPiezo = nullptr;
  TIntParamEdit* FSpinEditRangeX = nullptr;
  TIntParamEdit* FSpinEditRangeY = nullptr;
  TIntParamEdit* FSpinEditTestRange = nullptr;
  TIntParamEdit* FSpinEditAllowedDev = nullptr;
  QTimer* TimerZ = nullptr;

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void FormShow();
  void FormClose();
  void Step0_Init();
  bool Step1_GoToPosA();
  bool Step2_GoToPosBtest();
  bool Step3_GoToPosCtest();
  void Step4_CalcAdjustment();
  void Step5_MakeReport();
  bool MeasurePoint(TStagePoint3D& Point);
  bool ReadPiezoZ(float& ZMeters);
  bool AddLineToReport();
  void PrepareReportStep();
  void GoToButtonsEnable(bool Flag);
  void NextCorner(int32_t& Index, TStagePoint& Point) const;
  void ShowMarker(QPoint P);
  bool ObjectiveSafe() const;
  bool Warn(const std::string& Text);
  void Inform(const std::string& Text);
  void AddMemo(const std::string& Text);
  void Error();
  void DetachCamera();
  TScanner* Scanner() const;

  TSystem* FSystem = nullptr;
  TSampleStage* FSampleStage = nullptr;
  TSecureBox* FSecureBox = nullptr;
  TCamera* FCameraSelected = nullptr;
  TCameraRestoreSettings FFocusCamRestoreSettings;
  std::function<TCameraRoles()> FCameras;
  TGUIWait FWait;
  TStageAlignProgress FAlignStep = apNone;
  int32_t FReportStep = 0;
  std::string FLastError;
  std::array<TStagePoint, 4> FCorners{};
  TStagePoint3D F3DPosA, F3DPosBtest, F3DPosCtest;
  TStageLevelling FLevelling;
  int32_t FCurrentCornerIdx = -1;
  std::vector<std::string> FReport;
  float FReportMinZ = 0;
  float FReportMaxZ = 0;
};

}  // namespace vsk
