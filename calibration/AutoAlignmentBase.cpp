/*
 * Puts the alignment cameras under the control of an alignment run, regulates the selected
 * camera's exposure until its brightest pixels fall into a wanted band, and gives the cameras back
 * afterwards. A run binds the cameras, selects one, prepares it and then optimises it; preparation
 * fills the exposure grid (minimum, step, highest index, waiting time) that the optimisation steps
 * on. Snapshots land in a member image that the brightness measurement reads. Waits and abort
 * checks keep the user's abort flag effective between pictures, and failure texts travel back
 * through a message string that is finally matched to a hint.
 */
#include "calibration/AutoAlignmentBase.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <exception>

#include "foundation/Logging.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/startup/BootUp.h"
#include "instrument/system/DVAI.h"

namespace vsk {
namespace {

// Grid indices from camera values: a wild value (a step near 0, an exposure out of range) gives
// the nearest index that exists instead of an undefined conversion.
int32_t GridRound(double Value) {
  // NaN would pass through the clamp unchanged, and converting it to an integer is undefined, so
  // it needs its own answer. Infinities and huge values are handled by the clamp: 1e12 gives
  // INT32_MAX.
  if (std::isnan(Value)) return 0;
  return static_cast<int32_t>(std::clamp(std::nearbyint(Value), double(INT32_MIN), double(INT32_MAX)));
}

}  // namespace

// Has to run while the camera is still in its normal state, before it is stopped or taken off its
// panel. Values the camera has no capability for are not read, and Apply skips them by the same
// capability tests.
void TCameraRestoreSettings::Store(TCamera& Camera) {
  Parent = Camera.View().MainPanelParent();
  IsLive = Camera.IsLive();
  CalibResolution = Camera.Calibration().FResolution;
  const TCameraProperties caps = Camera.CameraProperties();
  if (caps.Contains(caHasAutoFPS)) AutoFPS = Camera.AutoFramesPerSecond();
  if (caps.Contains(caHasAutoIntegrationTime)) AutoIntegrationTime = Camera.AutoIntegrationTime();
  if (caps.Contains(caHasAutoGain)) AutoGain = Camera.AutoGain();
  if (caps.Contains(caHasGainBoost)) GainBoost = Camera.GainBoost();
  if (caps.Contains(caHasGain)) Gain = Camera.Gain();
  if (caps.Contains(caHasIntegrationTime)) IntegrationTime = Camera.IntegrationTime();
  if (caps.Contains(caHasFPSSetting)) FramesPerSecond = Camera.FramesPerSecond();
}

// Writes the recorded state back with the picture stopped, so that the live view restarts only
// once everything is set. The automatic modes go back before gain and exposure.
void TCameraRestoreSettings::Apply(TCamera& Camera) const {
  Camera.SetIsLive(false);
  Camera.View().SetMainPanelParent(Parent);
  Camera.Calibration().FResolution = CalibResolution;
  const TCameraProperties caps = Camera.CameraProperties();
  // The frame rate first: it sets the longest exposure the camera takes.
  if (caps.Contains(caHasFPSSetting) && FramesPerSecond > 0) Camera.SetFramesPerSecond(FramesPerSecond);
  if (caps.Contains(caHasAutoFPS)) Camera.SetAutoFramesPerSecond(AutoFPS);
  if (caps.Contains(caHasAutoIntegrationTime)) Camera.SetAutoIntegrationTime(AutoIntegrationTime);
  if (caps.Contains(caHasAutoGain)) Camera.SetAutoGain(AutoGain);
  if (caps.Contains(caHasGainBoost)) Camera.SetGainBoost(GainBoost);
  if (caps.Contains(caHasGain)) Camera.SetGain(Gain);
  if (caps.Contains(caHasIntegrationTime)) Camera.SetIntegrationTime(IntegrationTime);
  // A camera that had no panel when it was recorded stays stopped, even if it was live then.
  if (Parent != nullptr) Camera.SetIsLive(IsLive);
}

// The camera source is a function asked again at every bind and release, not a set of cameras
// fetched once here.
TAutoAlignmentBase::TAutoAlignmentBase(TSystem* Sys)
    : TAutomationProc(Sys), FCameraSource([] { return BootCameras(); }), FWait(RealGUIWait()) {}

TAutoAlignmentBase::~TAutoAlignmentBase() = default;

// The old camera is stopped and taken off the panel before the new one goes on, so the panel never
// shows two. Null just deselects and answers false. The image size noted here is what SnapImage
// later compares each picture with, so a camera whose image size changes must be selected again.
bool TAutoAlignmentBase::SetCameraSelected(TCamera* Camera) {
  if (FCameraSelected != nullptr) {
    FCameraSelected->SetIsLive(false);
    FCameraSelected->View().SetMainPanelParent(nullptr);
  }
  FCameraSelected = Camera;
  if (Camera == nullptr) return false;
  FCamSelImgSize = Camera->ImageSize();
  Camera->SetIsLive(false);
  SetCameraPanel();
  return true;
}

// Without a panel the selected camera simply stays stopped, which is how a run without a window
// works; snapshots do not depend on the panel.
void TAutoAlignmentBase::SetCameraPanel() {
  if (FCameraSelected == nullptr || FCameraPanel == nullptr) return;
  FCameraSelected->SetIsLive(false);
  FCameraSelected->View().SetMainPanelParent(FCameraPanel);
  FCameraSelected->SetIsLive(true);
  ProcessMessages();
}

// Switches off the automatic modes, which would otherwise change the brightness behind the back of
// OptimizeCamera, and starts from gain 0. The two -1 ask for the highest frame rate and the
// longest exposure; the call also fills the exposure grid, so this or SetFpsAndExposure must
// precede OptimizeCamera.
bool TAutoAlignmentBase::PrepareCameraForOptimization() {
  TCamera* cam = FCameraSelected;
  if (cam == nullptr) return false;
  const TCameraProperties caps = cam->CameraProperties();
  if (caps.Contains(caHasAutoFPS)) cam->SetAutoFramesPerSecond(false);
  if (caps.Contains(caHasAutoIntegrationTime)) cam->SetAutoIntegrationTime(false);
  if (caps.Contains(caHasAutoGain)) cam->SetAutoGain(false);
  if (caps.Contains(caHasGain)) cam->SetGain(0);
  if (caps.Contains(caHasGainBoost)) cam->SetGainBoost(false);
  return SetFpsAndExposure(-1, -1);
}

// A negative argument means the maximum of the camera's range, other values are clamped into it.
// The frame rate is set before the exposure range is read, because that range depends on it.
bool TAutoAlignmentBase::SetFpsAndExposure(float Fps, float Exposure) {
  TCamera* cam = FCameraSelected;
  if (cam == nullptr) return false;
  const TCameraProperties caps = cam->CameraProperties();
  const double f0 = cam->FramesPerSecond();
  // Two frame periods at the old rate, taken before the rate changes: 25 frames per second give 2
  // * 40 = 80 ms. A rate of 0 or less means no wait.
  const uint32_t settle = f0 <= 0 ? 0 : uint32_t(2 * GridRound(1000 / f0));
  if (caps.Contains(caHasFPSSetting)) {
    const cam::TValueRange r = cam->GetValueRange(cpFramesPerSecond);
    // The inner max keeps the upper bound from falling below the lower one, for which std::clamp
    // is undefined.
    cam->SetFramesPerSecond(Fps < 0 ? r.MaxValue
                                    : std::clamp(Fps, r.MinValue, std::max(r.MinValue, r.MaxValue)));
  }
  if (caps.Contains(caHasIntegrationTime)) {
    const cam::TValueRange r = cam->GetValueRange(cpIntegrationTime);
    cam->SetIntegrationTime(
        Exposure < 0 ? r.MaxValue : std::clamp(Exposure, r.MinValue, std::max(r.MinValue, r.MaxValue)));
  }
  Wait(settle);
  const double f = cam->FramesPerSecond();
  // Four frame periods at the new rate; OptimizeCamera waits this long after each exposure change
  // before it takes the next picture.
  FCamSelParams.WaitTime = f <= 0 ? 0 : uint32_t(4 * GridRound(1000 / f));
  // The exposure limit follows the frame rate: read the range only now.
  const cam::TValueRange r = cam->GetValueRange(cpIntegrationTime);
  FCamSelParams.IntTimeMin = r.MinValue;
  FCamSelParams.IntTimeMax = r.MaxValue;
  FCamSelParams.IntTimeDelta = r.Increment;
  // A range of 1 to 21 with an increment of 0.5 gives index 40. Without a positive increment there
  // is no grid, and OptimizeCamera refuses to run.
  FCamSelParams.IntTimeIndexMax =
      r.Increment > 0 ? GridRound((double(r.MaxValue) - double(r.MinValue)) / double(r.Increment)) : 0;
  return true;
}

// The old picture is dropped first, so a failed snapshot leaves a null image and never a stale
// one.
bool TAutoAlignmentBase::SnapImage(bool Background) {
  if (FCameraSelected == nullptr) return false;
  QImage& target = Background ? FSnapshot_Bkgrd : FSnapshot;
  target = QImage();
  std::optional<QImage> picture;
  try {
    picture = FCameraSelected->SnapImage();
  } catch (const std::exception& e) {
    LogError(DVAILog(), std::string("TAutoAlignmentBase: ") + e.what());
    return false;
  }
  // A camera that gives no picture is a failed snapshot, not an empty success: the caller
  // reports "Error in snapshot" instead of aligning on a black frame.
  if (!picture || picture->isNull()) {
    LogError(DVAILog(),
             "TAutoAlignmentBase: no picture from " + FCameraSelected->CameraTypeIdent() +
                 (FCameraSelected->LastError().empty() ? "" : ": " + FCameraSelected->LastError()));
    return false;
  }
  target = std::move(*picture);
  // A picture of another size than noted at selection counts as failed, although it stays in the
  // member image.
  return target.width() == FCamSelImgSize.x() && target.height() == FCamSelImgSize.y();
}

// Mean of the Count brightest pixels. The answer is 0 for a null image and for a Count below 1 or
// above the number of pixels, so a caller cannot tell these from a black picture.
float TAutoAlignmentBase::GetMaxInt(const QImage& Bitmap, int32_t Count) {
  if (Bitmap.isNull()) return 0;
  const QImage image = Bitmap.depth() == 32 ? Bitmap : Bitmap.convertToFormat(QImage::Format_RGB32);
  const int64_t pixels = int64_t(image.width()) * image.height();
  if (Count < 1 || Count > pixels) return 0;
  // A count per byte value instead of sorting every pixel: the brightest values are read off
  // the top of the histogram.
  std::array<uint32_t, 256> counts{};
  const int w = image.width();
  for (int y = 0; y < image.height(); ++y) {
    // Byte 2 of a 32-bit pixel is red in little-endian order, so brightness is judged by the red
    // channel alone; in a grey picture all three are equal.
    const uint8_t* p = image.constScanLine(y) + 2;
    for (int x = 0; x < w; ++x, p += 4) ++counts[*p];
  }
  float sum = 0;
  int64_t left = Count;
  // With Count 4 and one pixel at 255, two at 250 and many at 240, the sum is 255 + 500 + 240 =
  // 995 and the result 248.75.
  for (int v = 255; v >= 0 && left > 0; --v) {
    const int64_t take = std::min<int64_t>(left, counts[size_t(v)]);
    for (int64_t k = 0; k < take; ++k) sum += float(v);
    left -= take;
  }
  return sum / float(Count);
}

// Aims at the middle of step n instead of its edge: minimum 1, increment 0.5 and n = 38 give
// 20.25. Needs a selected camera; the caller checks that.
void TAutoAlignmentBase::SetGridStep(int32_t n) {
  TCamera* cam = FCameraSelected;
  const TCameraSelectedParams& p = FCamSelParams;
  cam->SetIntegrationTime(
      float(double(p.IntTimeMin) + n * double(p.IntTimeDelta) + 0.5 * double(p.IntTimeDelta)));
}

int32_t TAutoAlignmentBase::GridIndex() {
  const TCameraSelectedParams& p = FCamSelParams;
  if (!(p.IntTimeDelta > 0)) return 0;
  return GridRound((double(FCameraSelected->IntegrationTime()) - double(p.IntTimeMin)) /
                   double(p.IntTimeDelta));
}

// Takes a picture, compares its brightest pixels with the band and rescales the exposure, until
// the band is met or a limit, an oscillation, an abort or an error ends the loop. Msg holds the
// reason on every failure and the last intensity on success. The camera keeps the last exposure
// set.
TAlignLaserLevel TAutoAlignmentBase::OptimizeCamera(std::string& Msg, const TAlignCamOptimizeParams& Params) {
  Msg = "No camera selected";
  if (FCameraSelected == nullptr) return alError;
  TCamera* cam = FCameraSelected;
  const TCameraSelectedParams& p = FCamSelParams;
  // Without the grid of SetFpsAndExposure there is no exposure step to take.
  if (!(p.IntTimeDelta > 0)) {
    Msg = "Camera not prepared for optimization";
    return alError;
  }
  const int32_t target = (Params.UpperInt + Params.LowerInt) / 2;
  enum { dirNone, dirUp, dirDown } dir = dirNone;
  int32_t idx = GridIndex();
  bool atMin = idx <= 0, atMax = idx >= p.IntTimeIndexMax;
  int32_t iter = 0, reversals = 0;
  // Assumes brightness proportional to exposure. Exposure 10, target 200 and measured 100 ask for
  // 20; with minimum 1 and increment 0.5 that is index (20 - 1) / 0.5 = 38.
  auto newIndex = [&](int32_t I) {
    return GridRound((double(cam->IntegrationTime()) * target / I - double(p.IntTimeMin)) /
                     double(p.IntTimeDelta));
  };
  // The index is read back from the camera, since it may not take exactly the exposure asked for.
  auto settle = [&] {
    Wait(p.WaitTime);
    idx = GridIndex();
  };
  // A shorter exposure: the middle of step n, or the minimum when n is not above 0.
  auto down = [&](int32_t n) {
    if (n > 0) {
      SetGridStep(n);
    } else {
      cam->SetIntegrationTime(p.IntTimeMin);
      atMin = true;
    }
    settle();
    atMax = false;
  };
  while (true) {
    if (CheckUserAbort(Msg)) return alError;
    // The count is raised before the test, so MaxIter 10 allows nine pictures.
    if (++iter >= Params.MaxIter) {
      Msg = "Maximum iterations!";
      return alMaxIter;
    }
    if (!SnapImage(false)) {
      Msg = "Error in snapshot";
      return alError;
    }
    const float m = GetMaxInt(FSnapshot, Params.MaxIntPix);
    const double t = cam->IntegrationTime();
    // Brightness per unit of exposure, which makes pictures of different exposures comparable. It
    // is updated for every picture, also for those outside the band.
    if (t > 0) FLastOptimizedMaxIntNorm = float(m / t);
    int32_t I = std::clamp(RoundEven(m), 0, 255);
    Msg = "     Intensity: " + std::to_string(I);
    WriteMsg(Msg, acNone, 0, 0, 0, 0, 0, 0, 0);
    if (I >= Params.LowerInt && I <= Params.UpperInt) return alOK;
    // A saturated picture does not tell how far it is above the band, so proportional scaling is
    // useless; the index is quartered instead, 40 to 10, and 3 to the minimum. Such a step is not
    // counted as a reversal.
    if (I >= 255) {
      if (dir != dirNone) dir = dirDown;
      if (idx <= 0) {
        Msg = "Light intensity to high!";
        return alHigh;
      }
      down(idx / 4);
      continue;
    }
    if (I > Params.UpperInt) {
      if (atMin) {
        Msg = "Light intensity to high!";
        return alHigh;
      }
      // Only a change of direction counts, and the second one ends the loop: up, down, up is
      // reported as oscillating.
      if (dir == dirUp && ++reversals >= 2) {
        Msg = "Algorithem oscillating!";
        return alOsci;
      }
      dir = dirDown;
      down(newIndex(I));
      continue;
    }
    if (atMax) {
      Msg = "Light intensity to low!";
      return alLow;
    }
    if (dir == dirDown && ++reversals >= 2) {
      Msg = "Algorithem oscillating!";
      return alOsci;
    }
    dir = dirUp;
    // Avoids dividing by zero in newIndex; a black picture thus lengthens the exposure by the
    // factor of the target.
    if (I == 0) I = 1;
    const int32_t n = newIndex(I);
    if (n >= p.IntTimeIndexMax) {
      cam->SetIntegrationTime(p.IntTimeMax);
      atMax = true;
    } else {
      SetGridStep(n);
    }
    settle();
    atMin = false;
  }
}

// Each camera is recorded before it is stopped and taken off its panel; the other way round the
// stopped state would be restored. Roles without a camera are skipped.
void TAutoAlignmentBase::BindAllCameras() {
  FCameraRestore = TCameraRestore();
  const TCameraRoles roles = FCameraSource ? FCameraSource() : TCameraRoles();
  try {
    for (auto [camera, record] : {std::pair{roles.LaserbeamCamera, &FCameraRestore.LaserCam},
                                  std::pair{roles.PinholeCamera, &FCameraRestore.PinholeCam},
                                  std::pair{roles.FocusCamera, &FCameraRestore.FocusCam}}) {
      if (camera == nullptr) continue;
      record->Store(*camera);
      camera->SetIsLive(false);
      camera->View().SetMainPanelParent(nullptr);
    }
  } catch (const std::exception& e) {
    ShowAutomationMessage(std::string("Error while trying to stop cameras: ") + e.what());
  }
}

// Counterpart of BindAllCameras, whose records it applies. The selection is cleared directly and
// not through SetCameraSelected, which would stop the camera and take it off the panel it has just
// been given back.
void TAutoAlignmentBase::ReleaseAllCameras() {
  const TCameraRoles roles = FCameraSource ? FCameraSource() : TCameraRoles();
  try {
    if (roles.LaserbeamCamera != nullptr) FCameraRestore.LaserCam.Apply(*roles.LaserbeamCamera);
    if (roles.PinholeCamera != nullptr) FCameraRestore.PinholeCam.Apply(*roles.PinholeCamera);
    if (roles.FocusCamera != nullptr) {
      roles.FocusCamera->Selections().Clear();
      FCameraRestore.FocusCam.Apply(*roles.FocusCamera);
    }
  } catch (const std::exception& e) {
    ShowAutomationMessage(std::string("Error while trying to start cameras: ") + e.what());
  }
  // The procedure's panel no longer holds a camera of its own.
  FCameraSelected = nullptr;
}

// True means stop. Pending window messages are handled first, because the user's abort arrives as
// one and clears the running flag. Msg is emptied even when the run goes on.
bool TAutoAlignmentBase::CheckUserAbort(std::string& Msg) {
  Msg.clear();
  ProcessMessages();
  if (FIsAlignmentRunning) return false;
  Msg = "Alignment aborted by user";
  return true;
}

// Does nothing here; a derived class overrides it to pass progress on.
void TAutoAlignmentBase::WriteMsg(const std::string&, TAlignCmd, double, double, int32_t, double, double,
                                  double, double) {}

// Finds the hint by case-sensitive pieces of the message, so the spelling, "to low" and "to high"
// included, must stay the same as in OptimizeCamera. The first match wins, and a message that
// matches nothing gets the general hint.
std::string AlignmentFailureHint(const std::string& Msg) {
  const auto is = [&](const char* Text) { return Msg.find(Text) != std::string::npos; };
  if (is("intensity to low"))
    return "Hint: too little light reached the camera. Check that the laser is switched on and its "
           "shutters and attenuators let its light through, that a sample lies on the stage in focus (a "
           "cover slip with a thin dye layer), and that the side port leads to the scanner; then press "
           "Restart.";
  if (is("intensity to high"))
    return "Hint: the camera saturates even at its shortest exposure. Lower the laser's power or put a "
           "neutral-density filter into the beam; then press Restart.";
  if (is("oscillating") || is("Maximum iterations"))
    return "Hint: the light on the camera changed from picture to picture. Let the laser warm up and the "
           "sample settle for a few minutes; then press Restart.";
  if (is("snapshot") || is("camera"))
    return "Hint: the camera gives no pictures. Check it in the hardware status (restart the program if it "
           "does not answer); then press Restart.";
  return "Hint: set right what the message above names; then press Restart.";
}

}  // namespace vsk
