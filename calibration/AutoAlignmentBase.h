#pragma once
// The camera side of every camera-driven alignment procedure: the three alignment cameras taken
// from their windows and given back as they were, the selected camera shown in the procedure's
// own panel and prepared for manual exposure, snapshots, the brightness of the brightest pixels
// and the closed-loop exposure optimisation. It also holds the running flag that procedures poll
// for a user abort and the progress hook through which they report. GUI thread only; waits keep
// the windows alive through an exchangeable clock (tests wait on a simulated one).

#include <QImage>
#include <QPoint>

#include <cstdint>
#include <functional>
#include <string>

#include "devices/CameraInterface.h"
#include "devices/CameraSettings.h"
#include "instrument/model/AutomationTypes.h"
#include "instrument/system/AutomationProc.h"

class QWidget;

namespace vsk {

// What a progress message tells the alignment window.
enum TAlignCmd : uint8_t {
  acNone,
  acInitCurves,
  acInitLaser,
  acFinish,
  acStepPinholeLED,
  acStepPinholeLaser,
  acStepLaserBeamSepoint,
  acStepLaserBeamSample,
  acStepLaserBeam,
  acDisplayPinholeLED,
  acDisplayLaser,
  acDisplayLaserBeamSetpoint,
  acDisplayFocus,
  acDisplayLaserBeamSample,
  acLaserSelectionStart,
  acLaserSelectionDone,
  acPrepareFocus_Coverslip,
  acPrepareFocus_Focus,
  acPrepareFocus_Airy,
  acPrepareFocusDone,
  acDisplayError,
};

// The result of OptimizeCamera.
enum TAlignLaserLevel : uint8_t { alOK, alLow, alHigh, alOsci, alMaxIter, alError };

// What the user can do about a failed camera step, for the message `Msg` that OptimizeCamera or a
// step gave: a line starting with "Hint: ", shown under the failure.
std::string AlignmentFailureHint(const std::string& Msg);

// One camera's state, stored before a procedure takes the camera and applied when it gives it
// back. A setting the camera lacks the capability for is neither read nor written. The frame
// rate is kept too: the procedures run at the highest one, which caps the exposure, so without
// it a long exposure could not come back.
struct TCameraRestoreSettings {
  QWidget* Parent = nullptr;
  bool IsLive = false;
  bool AutoFPS = false;
  bool AutoIntegrationTime = false;
  bool AutoGain = false;
  bool GainBoost = false;
  float Gain = 0;
  float IntegrationTime = 0;
  float FramesPerSecond = 0;
  TFloatPoint CalibResolution{1, 1};

  void Store(TCamera& Camera);
  // Live again only when it has a parent to show in.
  void Apply(TCamera& Camera) const;
};

struct TCameraRestore {
  TCameraRestoreSettings FocusCam, PinholeCam, LaserCam;
};

// The exposure grid and settle time of the selected camera.
struct TCameraSelectedParams {
  uint32_t WaitTime = 0;  // ms after an exposure change
  float IntTimeMin = 0, IntTimeMax = 0, IntTimeDelta = 0;
  int32_t IntTimeIndexMax = 0;
};

struct TAlignCamOptimizeParams {
  int32_t MaxIter = 20;
  int32_t UpperInt = 250;  // wanted brightness band, 0..255
  int32_t LowerInt = 180;
  int32_t MaxIntPix = 3;  // brightest pixels averaged
};
inline constexpr TAlignCamOptimizeParams kAutoAlignCamOptimize{20, 250, 180, 3};
inline constexpr TAlignCamOptimizeParams kArrayAlignCamOptimize{20, 250, 180, 10};

class TAutoAlignmentBase : public TAutomationProc {
 public:
  explicit TAutoAlignmentBase(TSystem* Sys);
  ~TAutoAlignmentBase() override;

  // The panel of the owning window that shows the selected camera's live view; null: none.
  void SetCameraPanelWidget(QWidget* Panel) { FCameraPanel = Panel; }
  // Detaches the previous camera; false for none. Otherwise the new one shows in the panel.
  virtual bool SetCameraSelected(TCamera* Camera);
  virtual void SetCameraPanel();
  // Manual exposure at gain 0, then the highest frame rate and the longest exposure.
  bool PrepareCameraForOptimization();
  // Frame rate and exposure, each negative for the camera's maximum, else clamped to its range;
  // then the settle time and the exposure grid of the selected camera.
  bool SetFpsAndExposure(float Fps, float Exposure);
  // A picture of the selected camera into FSnapshot (or FSnapshot_Bkgrd); false without
  // camera, when the camera gives none (logged) or a picture of another size.
  bool SnapImage(bool Background);
  // The mean of the Count brightest red bytes of a 32-bit picture; 0 for a missing picture or
  // a count outside 1..pixels.
  static float GetMaxInt(const QImage& Bitmap, int32_t Count);
  // The integration time that puts the brightest pixels into the wanted band.
  TAlignLaserLevel OptimizeCamera(std::string& Msg, const TAlignCamOptimizeParams& Params);

  // Takes the laser-beam, pinhole and focus cameras from their windows, remembering them.
  void BindAllCameras();
  // Gives them back as they were (the focus camera without its overlay selections).
  void ReleaseAllCameras();

  // Clears Msg, lets the windows run, and true with "Alignment aborted by user" once the running
  // flag is off.
  virtual bool CheckUserAbort(std::string& Msg);
  // The progress hook; the base reports nothing.
  virtual void WriteMsg(const std::string& Msg, TAlignCmd Cmd, double X, double Y, int32_t Off, double X0,
                        double X1, double Y0, double Y1);

  float LastOptimizedMaxIntNorm() const { return FLastOptimizedMaxIntNorm; }
  bool IsAlignmentRunning() const { return FIsAlignmentRunning; }
  TCamera* CameraSelected() const { return FCameraSelected; }
  QPoint CamSelImgSize() const { return FCamSelImgSize; }
  const TCameraSelectedParams& CamSelParams() const { return FCamSelParams; }
  const TCameraRestore& CameraRestore() const { return FCameraRestore; }
  const QImage& Snapshot() const { return FSnapshot; }
  const QImage& SnapshotBkgrd() const { return FSnapshot_Bkgrd; }

  // The cameras by role: those the hardware start-up opened, unless replaced.
  void SetCameraSource(std::function<TCameraRoles()> Source) { FCameraSource = std::move(Source); }
  // The clock and pause of every wait.
  void SetGUIWait(TGUIWait Wait) { FWait = std::move(Wait); }

 protected:
  const TGUIWait& GUIWait() const { return FWait; }
  TCameraRoles Cameras() const { return FCameraSource ? FCameraSource() : TCameraRoles(); }
  void Wait(uint32_t Milliseconds) { GUISleep(Milliseconds, FWait); }
  void ProcessMessages() {
    if (FWait.ProcessAndSleep) FWait.ProcessAndSleep(0);
  }
  // The middle of grid step n.
  void SetGridStep(int32_t n);
  int32_t GridIndex();

  QWidget* FCameraPanel = nullptr;
  TCamera* FCameraSelected = nullptr;
  QPoint FCamSelImgSize;
  TCameraRestore FCameraRestore;
  TCameraSelectedParams FCamSelParams;
  QImage FSnapshot;
  QImage FSnapshot_Bkgrd;
  float FLastOptimizedMaxIntNorm = 0;
  bool FIsAlignmentRunning = false;

 private:
  std::function<TCameraRoles()> FCameraSource;
  TGUIWait FWait;
};

}  // namespace vsk
