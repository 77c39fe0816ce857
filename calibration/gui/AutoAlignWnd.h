#pragma once
// TAutoAlignWnd: the wizard through which the user runs the camera-guided auto-alignment. The
// procedure (TAutoAlignment) does the optical work; the window drives it step by step, asks for
// the manual actions between the steps (the lasers, a cover slip, focusing, defocusing to Airy
// rings), shows the camera, the profiles with their markers, the error chart and a log, and
// ends every run with a status lamp. One window for the whole program, made on first use; GUI
// thread only. The procedure's steps run inside the button and timer handlers; its messages let
// the window repaint and the user press Abort while a step runs.

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calibration/AutoAlignment.h"
#include "foundation/ColorHelper.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QTimer;

namespace vsk {

class TAutoAlignPlots;
class TSystem;

// The round lamp that tells how a run ended.
class TStatusLamp : public QWidget {
 public:
  explicit TStatusLamp(QWidget* Parent);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  TColor FColor = RGBToColor(0, 128, 0);
};

class TAutoAlignWnd : public QDialog {
 public:
  enum TGuiState : uint8_t {
    gsIdle,
    gsSetWaitForLaserSelect,
    gsSetRunning,
    gsSmpWaitForLaserSelect,
    gsSmpPinholeRunning,
    gsSmpWaitForSample,
    gsSmpSampleRunning,
    gsSmpWaitForFocus,
    gsSmpStopCameraTimerFocusRunning,
    gsSmpContinueFocus,
    gsSmpFocusRunning,
    gsSmpWaitForAiry,
    gsSmpStopCameraTimerAiryRunning,
    gsSmpContinueAiry,
    gsSmpRunning
  };

  explicit TAutoAlignWnd(QWidget* Parent = nullptr);
  ~TAutoAlignWnd() override;

  // Binds the window to a procedure, unless the bound one is running; null leaves it unbound.
  void Init(TAutoAlignment* AutoAlignment);
  // The procedure's message callback: the text into the log, then the command.
  void ProcessMsg(const std::string& Msg, TAlignCmd Cmd, double X, double Y, int32_t Range, double P1, double P2,
                  double P3, double P4);

  // Start, Abort or Restart; the callers begin a run through it.
  void btnStartClick();
  void btnNextClick();
  void cbx_SelectMajorDicChange();
  void OnCheckClick();
  void rg_LasersClick();
  void TrackZPosChange();
  void TrackBeamChange(QObject* Sender);
  void TimerCameraTimer();
  void TimerStopCameraTimer();

  TGuiState GuiState() const { return FGuiState; }
  TAutoAlignment* AutoAlignment() const { return FAutoAlignment; }
  // The index of the instruction picture drawn beside the text.
  int32_t InstructionIdx() const { return FInstuctionIdx; }
  // The close question while a run is on; Yes is true. A message box unless set.
  std::function<bool(const std::string& Question)> Confirm;

  QPushButton* btnStart = nullptr;
  QPushButton* btnNext = nullptr;
  TStatusLamp* ShapeStatusLED = nullptr;
  QProgressBar* ActivityIndicator1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QStackedWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QComboBox* cbx_SelectMajorDic = nullptr;
  QGroupBox* rg_Lasers = nullptr;
  QButtonGroup* FLaserButtons = nullptr;
  std::vector<QListWidget*> FAllLasers;
  QLabel* LblInstruction = nullptr;
  QWidget* PaintBox1 = nullptr;
  QGroupBox* RGrCalcFocusPos = nullptr;
  QButtonGroup* FFocusModes = nullptr;
  QLabel* LblCameraIdent = nullptr;
  QWidget* Main1Pnl = nullptr;
  QWidget* CameraPanel = nullptr;
  QSlider* TrackBeamV = nullptr;
  QSlider* TrackBeamH = nullptr;
  QWidget* PnlTrackZPos = nullptr;
  QSlider* TrackZPos = nullptr;
  QLabel* LblZPos = nullptr;
  std::unique_ptr<TAutoAlignPlots> Plots;
  QTimer* TimerCamera = nullptr;
  QTimer* TimerStopCamera = nullptr;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  // Draws the instruction picture into its box.
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void ClearDisplays();
  void InitCurves();
  void InitLaser();
  // The window's side of a run's end; EndRun does the procedure's first.
  void Finish();
  void EndRun();
  // A failed step: its text into the log, the lamp red, the run ended.
  void FailStep(const std::string& ErrMsg);
  void StepPinholeLED();
  void StepLaserBeamSepoint();
  void StepLaserBeamSample();
  void DisplayPinholeLED(double X, double Y, int32_t R);
  void DisplayLaserBeamSetpoint(double X, double Y, int32_t R);
  void DisplayLaserBeamSample(double X, double Y, int32_t R, double P1, double P2, double P3, double P4);
  void DisplayFocus(double X, double Y, int32_t R);
  void DisplayLaser(double X, double Y, int32_t R);
  void DisplayError();
  void SetCamPnlAspect();
  void AddLog(const std::string& Line);
  void SetLamp(TColor Color);
  void ShowPage(QWidget* Page, int32_t Height);
  void CollapsePages();
  void ShowInstruction(const std::string& Text, int32_t Picture);
  void ReloadProfiles();
  void ShowMarkers(bool Center1, bool Center2, bool StartEnd);
  void ZoomProfiles(double HMin, double HMax, double VMin, double VMax);
  bool IsWaitingForUser() const;
  bool IsOil() const;
  void PaintInstruction(QWidget* Box);

  TAutoAlignment* FAutoAlignment = nullptr;
  TGuiState FGuiState = gsIdle;
  bool FStopCamTimer = true;
  bool FIsCamTimerRunning = false;
  int32_t FInstuctionIdx = 0;
  bool FBlockTBEvent = false;
  double FHScaleMin = 0, FHScaleMax = 0, FVScaleMin = 0, FVScaleMax = 0;
  std::array<QImage*, 5> FPictures{};
};

// The program's one wizard, made with the application as owner on first use.
TAutoAlignWnd& AutoAlignWnd();
// Frees it at the program's end (after which AutoAlignWnd makes a new one).
void FreeAutoAlignWnd();
// What the optical-path menu and the measurement frames' "Auto Align" do: the system's
// procedure, the window brought to the front when it shows, else the method set, bound, the run
// started and the window shown modally. False (logged) when the system has no auto-alignment.
bool ShowAutoAlignWnd(TSystem* System, TAlignMethod Method);

}  // namespace vsk
