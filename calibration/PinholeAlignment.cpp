// The laser centred on the confocal pinhole: the barycentre of the pinhole LED's picture is the
// reference, then the tilt mirror of the laser's input channel steps the laser spot onto it.

#include <algorithm>
#include <cstdio>

#include "calibration/AutoAlignment.h"
#include "calibration/AutoAlignmentSupport.h"
#include "foundation/Logging.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/InstrumentUnits.h"

namespace vsk {

using align::MaxOf;
using align::MinOf;
using align::Round;

namespace {

// Upper limit in ms on the wait for the pinhole and the tube lens to settle. When it runs out the
// alignment carries on with whatever positions they have; it does not fail.
constexpr uint32_t kSettleTimeoutMs = 10000;
constexpr uint32_t kSettlePollMs = 48;
// Pause in ms after the laser shutter opens and after every mirror move, so that the next frame is
// not taken while the spot is still changing.
constexpr uint32_t kStepPauseMs = 100;

}  // namespace

// Fills the shared horizontal and vertical profiles from `Frames` new camera pictures and
// normalises them. One failed picture ends the measurement with the reason in `Msg`; `Msg` is left
// untouched on success. Each call overwrites the previous profiles, so callers must take their
// barycentres before measuring again.
bool TAutoAlignment::MeasureProfiles(std::string& Msg, int32_t Frames, float Threshold,
                                     TAlignThresholtMethod Method) {
  // Both profiles start from zero so that nothing of the previous measurement, such as the LED's
  // picture, stays in the new one.
  std::fill(FProfiles.FHProfY.begin(), FProfiles.FHProfY.end(), 0.0);
  std::fill(FProfiles.FVProfY.begin(), FProfiles.FVProfY.end(), 0.0);
  for (int32_t f = 0; f < Frames; ++f) {
    if (!SnapImage(false)) {
      Msg = "Error in snapshot";
      return false;
    }
    if (!FProfiles.CalcHVProfiles(&FSnapshot, FProfiles.FHProfY, FProfiles.FVProfY, nullptr, Threshold,
                                  Method, false)) {
      Msg = "Error while calculating profiles";
      return false;
    }
  }
  if (!TBeamProfiles::NormalizeProfiles(FProfiles.FHProfY, FProfiles.FVProfY, FAlignParams.NumFrames)) {
    Msg = "Error while normalizing profiles";
    return false;
  }
  return true;
}

// The next position of one mirror axis, from the present position `P` with error `Err` and the
// previous pair `PPrev`, `ErrPrev`. Callers pass only errors beyond `Fine` and clamp the result to
// the axis range themselves. `Reversed` is set for the Y axis, whose direction is opposite to X.
int32_t PinholeTiltStep(int32_t P, int32_t PPrev, double Err, double ErrPrev, bool First, double Calib,
                        double StepIncFine, bool Invert, bool Reversed, double Fine, double Coarse) {
  // A fine step that rounds to nothing would never move the mirror.
  const int32_t fineStep = std::max(1, Round(StepIncFine));
  // The sign of a move that reduces a positive error: down for the X axis without inversion.
  const int32_t sign = (Invert != Reversed) ? 1 : -1;
  // Proportional step while the error keeps its side. With Calib 2, Err 10, Coarse 3 and an X axis
  // that is not inverted, a mirror at 500 goes to 500 - 20 = 480. `First` lets the step through
  // because no earlier error exists yet.
  if (Err > Coarse && (First || ErrPrev >= 0)) return P + sign * Round(Calib * Err);
  // Between the two limits the step has a fixed size, whatever the previous error was, so the spot
  // creeps in without overshooting by a scaled step.
  if (Err > Fine && Err <= Coarse) return P + sign * fineStep;
  if (Err < -Coarse && (First || ErrPrev <= 0)) return P - sign * Round(Calib * -Err);
  if (Err < -Fine && Err >= -Coarse) return P - sign * fineStep;
  // The error changed sign between two coarse steps: where the line through both errors crosses 0.
  return Round(PPrev - ErrPrev * (PPrev - P) / (ErrPrev - Err));
}

// Shuts the selected laser's shutter and sets the LED brightness to 0, leaving out whichever
// device is absent. The result is true only when `Wait` was asked for and the run succeeded;
// without waiting it is false even though the commands were issued.
bool TAutoAlignment::CloseLaserShutterAndLED(bool Wait) {
  align::TStepTransaction t;
  if (FLaserAssemblySelected != nullptr)
    if (TShutter* shutter = FLaserAssemblySelected->GetShutter())
      t.Set(shutter->GetEnabled(), TVariant(false));
  if (TPinholeLED* led = GetPinholeLED()) t.Set(led->GetBrightness(), TVariant(int64_t{0}));
  const bool done = t.Run(GUIWait(), Wait);
  return Wait && done;
}

// Runs in a fixed order: devices set with the laser shuttered and the LED lit, LED picture
// measured as reference, LED darkened, laser opened, mirror stepped until the spot's barycentre
// meets the reference on both axes. LED intensity and camera exposures that worked are kept in
// members as starting values for the next run. Some failures return false with an empty `ErrMsg`,
// for instance when the device setup does not complete.
bool TAutoAlignment::AlignPinhole(std::string& ErrMsg) {
  ErrMsg.clear();
  if (!FIsReady) {
    ErrMsg = "Error while initializing autoalignment class";
    return false;
  }
  if (!SetCameraSelected(Cameras().PinholeCamera)) {
    ErrMsg = "No camera selected";
    return false;
  }
  WriteMsg("", acStepPinholeLED);
  const float pixel = FCameraSelected->GetValue(cpHardwarePixelResolution);
  const TErrorParams& limits = FAlignParams.Pinhole.ErrorParams;
  // Barycentre errors are counted in camera pixels, so the limits are divided by the pixel size: a
  // limit of 6 with a pixel size of 1.5 becomes 4.
  const double fine = limits.ErrorLimFine / pixel;
  const double coarse = limits.ErrorLimCoarse / pixel;

  // From here every exit closes the laser shutter and darkens the LED, once.
  bool result = false;
  // Set before the closing starts, so an exception thrown by the closing itself and caught below
  // does not start it a second time.
  bool closed = false;
  auto close = [&] {
    if (closed) return;
    closed = true;
    // `result` doubles as the wait flag: a success waits for the shutter and LED and becomes a
    // failure if they do not comply, while an error path issues the commands without waiting.
    const bool done = CloseLaserShutterAndLED(result);
    result = result && done;
  };
  try {
    TPinholeLED* led = GetPinholeLED();
    TBrightness* brightness = led != nullptr ? led->GetBrightness() : nullptr;
    TTiltMirror* mirror = FInputChannelSelected != nullptr ? FInputChannelSelected->GetTiltMirror() : nullptr;
    TLaserWithAux* la = FLaserAssemblySelected;
    if (brightness == nullptr || mirror == nullptr || mirror->GetPositionX() == nullptr ||
        mirror->GetPositionY() == nullptr || la == nullptr) {
      ErrMsg = "No laser, tilt mirror or pinhole LED for the alignment";
      close();
      return false;
    }
    {
      align::TStepTransaction t;
      if (la->IsAuxLaser()) {
        if (TShutter* shutter = la->GetShutter()) t.Set(shutter->GetEnabled(), TVariant(false));
        if (TAttenuator* attenuator = la->GetAttenuator();
            attenuator != nullptr && attenuator->GetPosition()) {
          TPosition* p = attenuator->GetPosition();
          const int32_t to =
              FAlignFocusSettings.LaserAttenuatorPos >= 0 ? FAlignFocusSettings.LaserAttenuatorPos : MinOf(p);
          // Written and waited for at once, ahead of the collected steps that `t` runs further
          // down.
          align::WriteAndWait(p, TVariant(int64_t{to}));
        }
        const int32_t wl = la->Wavelength(wtReal);
        float tubeLens = -1;
        // The first iris that yields a positive tube lens position wins. Positions are rounded to
        // one decimal first, so 12.34 becomes 12.3, while 0.04 becomes 0 and the next iris is
        // tried. An iris that is not in a current state ends the alignment.
        for (int32_t i = 0; i < GetIrisCount(); ++i) {
          TIris* iris = GetIris(i);
          if (iris->GetPosition() == nullptr || iris->GetPosition()->FieldState() != fsCurrent) {
            close();
            return false;
          }
          float pos = 0;
          if (iris->CalcTubeLensPos(wl, pos)) {
            pos = static_cast<float>(std::nearbyint(pos * 10) / 10);
            if (pos > 0) {
              tubeLens = pos;
              break;
            }
          }
        }
        TTubeLens* tube = GetTubeLens();
        // Without a position from an iris the lens's own optimal position is taken; if that is not
        // positive either, the lens stays where it is.
        if (tubeLens < 0 && tube != nullptr && tube->GetOptimalPosition() != nullptr)
          tubeLens = static_cast<float>(align::Read(tube->GetOptimalPosition()));
        std::string text = "not set";
        if (tubeLens > 0 && tube != nullptr) {
          t.Set(tube->GetPosition(), TVariant(double(tubeLens)));
          char buffer[32];
          std::snprintf(buffer, sizeof buffer, "%.2f", tubeLens);
          text = buffer;
        }
        if (IsInfoLevel())
          LogInfoText("AutoAlignment with external laser. Setting tubeLens to TLPos=" + text);
      } else {
        auto* assembly = dynamic_cast<TLaserAssembly*>(la->GetLink());
        // The laser is prepared at full intensity behind a closed shutter, so its light does not
        // mix into the LED picture.
        if (TShutter* shutter = la->GetShutter()) t.Set(shutter->GetEnabled(), TVariant(false));
        if (TLaserHead* head = assembly != nullptr ? assembly->GetLaserHead() : nullptr) {
          if (TField* intensity = head->GetLaserIntensity())
            t.Set(intensity, TVariant(double(intensity->MaxValue())));
          t.Set(head->GetLaserEnabled(), TVariant(true));
        }
        // A remembered position of 0 counts as valid; only a negative one falls back to the
        // attenuator's minimum.
        auto attenuate = [&](TAttenuator* Attenuator, int32_t Remembered) {
          if (Attenuator == nullptr || Attenuator->GetPosition() == nullptr) return;
          TPosition* p = Attenuator->GetPosition();
          t.Set(p, TVariant(int64_t{Remembered >= 0 ? Remembered : MinOf(p)}));
        };
        if (assembly != nullptr) {
          attenuate(assembly->GetAttenuator(), FAlignPinholeSettings.LaserAttenuatorPos);
          attenuate(assembly->GetMainAttenuator(), FAlignPinholeSettings.MainAttenuatorPos);
        }
      }
      t.Set(led->GetInPath(), TVariant(true));
      // The intensity found by an earlier run is preferred; otherwise the configured fraction is
      // turned into percent, 0.3 into 30.
      const int32_t ledStart = FAlignPinholeLEDIntensity > 0 ? FAlignPinholeLEDIntensity
                                                             : Round(FAlignParams.Pinhole.LEDIntensity * 100);
      t.Set(brightness, TVariant(int64_t{ledStart}));
      if (TSlipMirrorCalib* calib = GetSlipMirrorCalib()) t.Set(calib->GetPosition(), TVariant(int64_t{0}));
      if (!t.Run(GUIWait())) {
        close();
        return false;
      }
    }

    const TGUIWait& clock = GUIWait();
    const uint64_t settleStart = clock.TickCount();
    for (;;) {
      TPinhole* pinhole = GetPinhole();
      TTubeLens* tube = GetTubeLens();
      const bool pinholeMoving = pinhole != nullptr && pinhole->GetPosition() != nullptr &&
                                 pinhole->GetPosition()->FieldState() != fsCurrent;
      const bool tubeMoving =
          tube != nullptr && tube->GetPosition() != nullptr && tube->GetPosition()->FieldState() != fsCurrent;
      // The tick difference is unsigned and starts from this loop's own start time; a device that
      // does not exist counts as settled.
      if ((!pinholeMoving && !tubeMoving) || clock.TickCount() - settleStart > kSettleTimeoutMs) break;
      Wait(kSettlePollMs);
    }
    // Changes `ErrMsg` only when there is an abort, so an earlier message survives a negative
    // check.
    auto aborted = [&] {
      std::string msg;
      if (!CheckUserAbort(msg)) return false;
      ErrMsg = msg;
      return true;
    };
    if (aborted()) {
      close();
      return false;
    }
    if (!PrepareCameraForOptimization()) {
      ErrMsg = "Could not prepare camera";
      close();
      return false;
    }

    // The LED's picture of the pinhole: the reference.
    ErrMsg = "     Optimizing camera for LED:";
    WriteMsg(ErrMsg);
    SetFpsAndExposure(-1, FCameraExposureLED);
    // Brightness is doubled or halved until the camera optimisation is content or has used up its
    // iterations, which is accepted too. With a maximum of 100, a start at 30 goes to 60 and then
    // 100; still too dark at 100 means failure, as does too bright at the minimum.
    for (;;) {
      const TAlignLaserLevel r = OptimizeCamera(ErrMsg, kAutoAlignCamOptimize);
      if (r == alOK || r == alMaxIter) break;
      const int32_t now = Round(align::Read(brightness));
      if (r == alLow && now < MaxOf(brightness)) {
        // Doubling nothing stays nothing: a dark LED starts at 1.
        align::WriteAndWait(brightness, TVariant(int64_t{std::min(std::max(2 * now, 1), MaxOf(brightness))}));
        continue;
      }
      if ((r == alHigh || r == alOsci) && now > MinOf(brightness)) {
        align::WriteAndWait(brightness, TVariant(int64_t{std::max(now / 2, MinOf(brightness))}));
        continue;
      }
      close();
      return false;
    }
    FAlignPinholeLEDIntensity = Round(align::Read(brightness));
    FCameraExposureLED = FCameraSelected->IntegrationTime();
    if (aborted()) {
      close();
      return false;
    }

    // An abort is checked only after a good measurement, so the text of a failed one is not
    // overwritten. False therefore means either a failure or an abort.
    auto measure = [&](float Threshold, TAlignThresholtMethod Method) {
      return MeasureProfiles(ErrMsg, FAlignParams.NumFrames, Threshold, Method) && !aborted();
    };
    if (!measure(FAlignParams.Pinhole.ProfThresLED, tmAboveToOne)) {
      close();
      return false;
    }
    // The LED must be dark before the laser opens, or its light would shift the barycentre of the
    // spot.
    align::WriteAndWait(brightness, TVariant(int64_t{0}));
    // The reference is taken now because the laser measurements below reuse the same profile
    // arrays.
    const double refH = TBeamProfiles::CalcBarycenter(FProfiles.FHProfY);
    const double refV = TBeamProfiles::CalcBarycenter(FProfiles.FVProfY);

    // The laser.
    if (TShutter* shutter = la->GetShutter()) align::WriteAndWait(shutter->GetEnabled(), TVariant(true));
    Wait(kStepPauseMs);
    ErrMsg = "     Optimizing camera for laser:";
    WriteMsg(ErrMsg, acDisplayPinholeLED, refH, refV, 100, 0, 0, 0, 0);
    SetFpsAndExposure(-1, FAlignPinholeSettings.CameraExposure);
    if (!GetOptimizedSnapshot(ErrMsg, true, adPinhole)) {
      close();
      return false;
    }
    FAlignPinholeSettings.CameraExposure = FCameraSelected->IntegrationTime();
    if (aborted()) {
      close();
      return false;
    }

    FProfiles.InitCurves(static_cast<int32_t>(FProfiles.FHProfY.size()),
                         static_cast<int32_t>(FProfiles.FVProfY.size()));
    // Remains true only as long as no correction is needed; the first mirror step clears it.
    FPinholeIsOptimal = true;
    ErrMsg = "     Optimizing tilt mirror:";
    WriteMsg(ErrMsg, acStepPinholeLaser);
    const std::string stepText = ErrMsg;
    double errH = 0, errV = 0;
    int32_t prevX = 0, prevY = 0;
    bool first = true;
    TPositionX* px = mirror->GetPositionX();
    TPositionY* py = mirror->GetPositionY();
    // Each pass measures first and corrects afterwards. The iteration limit is tested after the
    // convergence test, so the last permitted correction is still measured: N corrections go with
    // up to N + 1 measurements.
    for (int32_t iteration = 0;; ++iteration) {
      if (!measure(FAlignParams.Pinhole.ProfThresLaser, tmNormal)) {
        close();
        return false;
      }
      const double bh = TBeamProfiles::CalcBarycenter(FProfiles.FHProfY);
      const double bv = TBeamProfiles::CalcBarycenter(FProfiles.FVProfY);
      WriteMsg("", acDisplayLaser, bh, bv, 100, 0, 0, 0, 0);
      // Saved before the new errors replace them; a sign change between the two selects the
      // interpolated step.
      const double prevErrH = errH, prevErrV = errV;
      errH = refH - bh;
      errV = refV - bv;
      WriteDisplacement(errH, errV);
      FProfiles.AddErrorToChart(errH, errV);
      DisplayError(fine);
      if (-fine < errH && errH < fine && -fine < errV && errV < fine) {
        result = true;
        close();
        if (!result) ErrMsg = stepText;
        return result;
      }
      // NaN fails every comparison of the convergence test and would otherwise reach the step
      // calculation, where it cannot be turned into a mirror position.
      if (!std::isfinite(errH) || !std::isfinite(errV)) {
        ErrMsg = "No laser spot on the pinhole camera";
        close();
        return false;
      }
      // An alignment that has not converged in this many corrections will not: the mirror or the
      // calibration is off.
      if (iteration >= kMaxPinholeIterations) {
        ErrMsg = "Pinhole alignment did not converge within " + std::to_string(kMaxPinholeIterations) +
                 " iterations";
        close();
        return false;
      }
      FPinholeIsOptimal = false;
      align::TStepTransaction t;
      // An axis already within its limit is left alone, so only the one that is off moves.
      if (errH > fine || errH < -fine) {
        const int32_t p = PinholeTiltStep(Round(align::Number(px->Value())), prevX, errH, prevErrH, first,
                                          FAlignParams.CalibTM.X, limits.StepIncFine, mirror->InvertX(),
                                          false, fine, coarse);
        t.Set(px, TVariant(double(std::clamp(p, MinOf(px), MaxOf(px)))));
      }
      if (errV > fine || errV < -fine) {
        const int32_t p = PinholeTiltStep(Round(align::Number(py->Value())), prevY, errV, prevErrV, first,
                                          FAlignParams.CalibTM.Y, limits.StepIncFine, mirror->InvertY(), true,
                                          fine, coarse);
        t.Set(py, TVariant(double(std::clamp(p, MinOf(py), MaxOf(py)))));
      }
      // Read after both steps are calculated and before the mirror moves: the next pass then has
      // the old position here and the new one in the field, matching the old and new errors.
      prevX = align::ReadInt(px);
      prevY = align::ReadInt(py);
      if (!t.Run(GUIWait())) {
        ErrMsg = stepText;
        close();
        return false;
      }
      t.Destroy();
      Wait(kStepPauseMs);
      first = false;
    }
  } catch (const std::exception& e) {
    ExceptionToLog("AlignPinhole", e, FAlignLogHandle);
    ErrMsg = std::string("AlignPinhole: ") + e.what();
    // Cleared first, so that the closing does not wait for devices that may just have failed.
    result = false;
    close();
    return false;
  }
}

}  // namespace vsk
