// The set-point method: the tilt mirror onto the pinhole, the beam displacer onto the beam's
// stored set-point on the laser-beam camera, repeated until the beam needs no correction; then
// the positions and the device state are saved. Also the measurement of a new set-point.

#include <algorithm>
#include <cmath>
#include <exception>

#include "calibration/AutoAlignment.h"
#include "calibration/AutoAlignmentSupport.h"
#include "foundation/Logging.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/ObjectiveCameras.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/FieldValues.h"

namespace vsk {

using align::MaxOf;
using align::MinOf;

// Picks the next position of one displacer axis from the error in pixels. Beyond Coarse it moves
// by Calib times the error, between Fine and Coarse by the fixed StepIncFine. When a coarse error
// has changed sign since the last round, the move overshot, and the secant through the last two
// measurements is used instead. AlignFocusFromSetpoint asks only for errors outside Fine; an error
// inside it would also fall through to the secant.
float BeamDisplacerStep(float P, float PPrev, double Err, double ErrPrev, bool First, double Calib,
                        double StepIncFine, bool Invert, double Fine, double Coarse, bool& CoarseStep) {
  const double sign = Invert ? 1 : -1;
  // Depends on the error alone, so it is set for the secant case too; the caller then waits longer
  // after the move.
  CoarseStep = Err > Coarse || Err < -Coarse;
  // With Coarse 5, Calib 0.1 and Invert false, an error of 20 at P = 50 gives 50 - 0.1 * 20 = 48.
  // First admits the round that has no earlier error to compare with.
  if (Err > Coarse && (First || ErrPrev >= 0)) return static_cast<float>(P + sign * Calib * Err);
  if (Err > Fine && Err <= Coarse) return static_cast<float>(P + sign * StepIncFine);
  if (Err < -Coarse && (First || ErrPrev <= 0)) return static_cast<float>(P - sign * Calib * -Err);
  if (Err < -Fine && Err >= -Coarse) return static_cast<float>(P - sign * StepIncFine);
  // The position where the line through (PPrev, ErrPrev) and (P, Err) crosses zero: from 10 with
  // error -6 to 12 with error 2 it gives 10 + 6 * 2 / 8 = 11.5. After a sign change the two errors
  // differ, so the divisor is not zero.
  const double secant = PPrev - ErrPrev * (PPrev - P) / (ErrPrev - Err);
  return static_cast<float>(std::nearbyint(10 * secant) / 10);
}

// Adds to Step what lets the selected laser reach the camera; the caller runs the step. A negative
// position in Settings counts as not stored and is replaced by a limit of the field: the minimum
// for an auxiliary laser's attenuator, the maximum for the assembly's attenuator, and for the main
// attenuator one or the other by MainOpenWhenUnknown. FLaserAssemblySelected must be set before
// the call; DisplacerOfRun and MeasSetpoints test it.
void TAutoAlignment::OpenLaserForBeamCamera(align::TStepTransaction& Step,
                                            const TAlignDeviceSettings& Settings, bool MainOpenWhenUnknown) {
  TLaserWithAux* la = FLaserAssemblySelected;
  if (TShutter* shutter = la->GetShutter()) Step.Set(shutter->GetEnabled(), TVariant(true));
  if (la->IsAuxLaser()) {
    // Unlike the other entries, this position is written and waited for at once and is not part of
    // Step, so the caller's Run does not cover it.
    if (TAttenuator* attenuator = la->GetAttenuator(); attenuator != nullptr && attenuator->GetPosition()) {
      TPosition* p = attenuator->GetPosition();
      align::WriteAndWait(
          p, TVariant(int64_t{Settings.LaserAttenuatorPos >= 0 ? Settings.LaserAttenuatorPos : MinOf(p)}));
    }
    return;
  }
  // The entries below need a TLaserAssembly behind the link; with another link only the shutter
  // entry is left in Step.
  auto* assembly = dynamic_cast<TLaserAssembly*>(la->GetLink());
  if (assembly == nullptr) return;
  if (TLaserHead* head = assembly->GetLaserHead()) {
    if (TField* intensity = head->GetLaserIntensity())
      Step.Set(intensity, TVariant(double(intensity->MaxValue())));
    Step.Set(head->GetLaserEnabled(), TVariant(true));
  }
  if (TAttenuator* att = assembly->GetAttenuator(); att != nullptr && att->GetPosition() != nullptr)
    Step.Set(att->GetPosition(),
             TVariant(int64_t{Settings.LaserAttenuatorPos >= 0 ? Settings.LaserAttenuatorPos
                                                               : MaxOf(att->GetPosition())}));
  if (TMainAttenuator* main = assembly->GetMainAttenuator();
      main != nullptr && main->GetPosition() != nullptr)
    Step.Set(main->GetPosition(),
             TVariant(int64_t{Settings.MainAttenuatorPos >= 0 ? Settings.MainAttenuatorPos
                              : MainOpenWhenUnknown           ? MaxOf(main->GetPosition())
                                                              : MinOf(main->GetPosition())}));
}

namespace {

// The frame of a beam-displacer run: from its creation every exit closes the laser's shutter
// once (waiting only while the run is still a success), and an external laser that was off
// before the run is disabled again.
class TLaserRunGuard {
 public:
  // Notes whether the external laser is on at creation, so the guard has to exist before
  // PrepareBeamCamera works on the laser. Msg is the caller's ErrMsg, held by reference, and must
  // outlive the guard.
  TLaserRunGuard(TLaserWithAux& LA, const TGUIWait& Clock, std::string& Msg)
      : FLA(LA), FClock(Clock), FMsg(Msg) {
    FExternal = LA.IsAuxLaser() ? dynamic_cast<TCustomLaserContainer*>(LA.GetLink()) : nullptr;
    FWasEnabled = FExternal != nullptr && FExternal->GetCustomLaser() != nullptr &&
                  FExternal->GetCustomLaser()->Enabled();
  }
  // Covers an exit through neither Fail nor Succeed; FResult is then still false, so the run
  // closes as a failure.
  ~TLaserRunGuard() { Close(); }
  TLaserRunGuard(const TLaserRunGuard&) = delete;
  TLaserRunGuard& operator=(const TLaserRunGuard&) = delete;

  // False, with Text as the reason unless it is empty.
  bool Fail(const std::string& Text) {
    // With an empty Text, the message written by the step that failed stays in place.
    if (!Text.empty()) FMsg = Text;
    FResult = false;
    Close();
    return false;
  }
  // True when the shutter confirmed closing; else false with `Text`.
  bool Succeed(const std::string& Text) {
    // Set before Close, because Close hands it to Run and can only keep or lower it; left false,
    // the run could not end as a success.
    FResult = true;
    if (!Close()) FMsg = Text;
    return FResult;
  }

 private:
  bool Close() {
    // The first call decides; later ones, such as the destructor's, return its result without
    // touching the shutter again.
    if (FClosed) return FResult;
    FClosed = true;
    align::TStepTransaction t;
    if (TShutter* shutter = FLA.GetShutter()) t.Set(shutter->GetEnabled(), TVariant(false));
    const bool done = t.Run(FClock, FResult);
    // A run that has already failed stays failed, whatever the shutter answers.
    FResult = FResult && done;
    if (FExternal != nullptr && !FWasEnabled && FExternal->GetCustomLaser() != nullptr)
      FExternal->GetCustomLaser()->DisableInBD();
    return FResult;
  }

  TLaserWithAux& FLA;
  const TGUIWait& FClock;
  std::string& FMsg;
  TCustomLaserContainer* FExternal = nullptr;
  bool FWasEnabled = false;
  bool FResult = false;
  bool FClosed = false;
};

}  // namespace

// Returns the displacer only if a laser is selected and both axes exist, so the alignment methods
// can use the laser and both position fields without further tests. Otherwise it returns null with
// the reason in ErrMsg.
TBeamDisplacer* TAutoAlignment::DisplacerOfRun(std::string& ErrMsg) {
  TBeamDisplacer* displacer = GetBeamDisplacer();
  if (FLaserAssemblySelected != nullptr && displacer != nullptr && displacer->GetPositionX() != nullptr &&
      displacer->GetPositionY() != nullptr)
    return displacer;
  ErrMsg = "No laser or beam displacer for the alignment";
  return nullptr;
}

// Sets the light path first and the camera second, since the exposure can be optimised only with
// the beam on the camera. The set-point run passes SlipMirror 0 for the laser-beam camera, the
// sample run 1 for the focus camera. A failure here does not close the laser again; that is left
// to the caller's TLaserRunGuard.
bool TAutoAlignment::PrepareBeamCamera(std::string& ErrMsg, int32_t SlipMirror, bool MainOpenWhenUnknown,
                                       bool StopWhenLow) {
  {
    // The block ends the transaction before the pause and the camera work, as t.Destroy() does in
    // the loops.
    align::TStepTransaction t;
    OpenLaserForBeamCamera(t, FAlignFocusSettings, MainOpenWhenUnknown);
    if (TSlipMirrorCalib* calib = GetSlipMirrorCalib())
      t.Set(calib->GetPosition(), TVariant(int64_t{SlipMirror}));
    if (!t.Run(GUIWait())) return false;
  }
  Wait(100);
  if (CheckUserAbort(ErrMsg)) return false;
  if (!PrepareCameraForOptimization()) {
    ErrMsg = "Could not prepare camera";
    return false;
  }
  // A negative gain counts as not stored, and no gain is set here.
  if (FAlignFocusSettings.CameraGain >= 0 && !SetCameraGain(FAlignFocusSettings.CameraGain)) {
    ErrMsg = "Could not set camera gain";
    return false;
  }
  ErrMsg = "     Optimizing camera for laser:";
  WriteMsg(ErrMsg);
  SetFpsAndExposure(-1, FAlignFocusSettings.CameraExposure);
  if (!GetOptimizedSnapshot(ErrMsg, StopWhenLow, adFocus)) return false;
  // Kept as the starting exposure of the next run, so a repeated cycle of DoSetpointAlignment
  // begins from the value found here.
  FAlignFocusSettings.CameraExposure = FCameraSelected->IntegrationTime();
  return !CheckUserAbort(ErrMsg);
}

// Compares the beam's barycentre with the set-point, moves the displacer and measures again until
// both axes are within the fine limit. True means that the limit was met and the closing step was
// done. FLaserBeamIsOptimal then tells whether the beam had to be moved, from which
// DoSetpointAlignment decides on another cycle.
bool TAutoAlignment::AlignFocusFromSetpoint(std::string& ErrMsg) {
  ErrMsg.clear();
  if (!FIsReady) {
    ErrMsg = "Error while initializing autoalignment class";
    return false;
  }
  WriteMsg("", acStepLaserBeamSepoint);
  if (!SetCameraSelected(Cameras().LaserbeamCamera)) {
    ErrMsg = "No camera selected";
    return false;
  }
  const float pixel = FCameraSelected->GetValue(cpHardwarePixelResolution);
  const TErrorParams& limits = FAlignParams.FocSetPnt.ErrorParams;
  // The limits are divided by the pixel size, because the barycentre and the set-point are in
  // pixels: a fine limit of 10 at 5 per pixel becomes 2 pixels.
  const double fine = limits.ErrorLimFine / pixel;
  const double coarse = limits.ErrorLimCoarse / pixel;
  TBeamDisplacer* displacer = DisplacerOfRun(ErrMsg);
  if (displacer == nullptr) return false;
  // Created after the displacer check, which guarantees the laser dereferenced here, and outside
  // the try block, so that the catch clause can still end the run through it.
  TLaserRunGuard run(*FLaserAssemblySelected, GUIWait(), ErrMsg);
  auto fail = [&](const std::string& Text) { return run.Fail(Text); };
  auto aborted = [&] { return CheckUserAbort(ErrMsg); };
  try {
    if (!PrepareBeamCamera(ErrMsg, 0, false, true)) return fail({});
    WriteMsg("", acDisplayLaserBeamSetpoint, FSetPointLaserBeam.x(), FSetPointLaserBeam.y(), 300, 0, 0, 0, 0);

    FProfiles.InitCurves(static_cast<int32_t>(FProfiles.FHProfY.size()),
                         static_cast<int32_t>(FProfiles.FVProfY.size()));
    // Stays true only if the first measurement is already within the limit; the first correction
    // clears it.
    FLaserBeamIsOptimal = true;
    ErrMsg = "     Optimizing beam displacer:";
    WriteMsg(ErrMsg, acStepLaserBeam);
    // A copy, because ErrMsg is handed on to the measuring and abort calls, while this text is the
    // one to report when a displacer or shutter step fails.
    const std::string stepText = ErrMsg;
    double errH = 0, errV = 0;
    float prevX = 0, prevY = 0;
    bool first = true;
    TPositionX* px = displacer->GetPositionX();
    TPositionY* py = displacer->GetPositionY();
    // With a limit of 3, rounds 0 to 2 may correct and round 3 only measures, so the last move is
    // still checked before the run gives up.
    for (int32_t iteration = 0;; ++iteration) {
      if (!MeasureProfiles(ErrMsg, FAlignParams.NumFrames, FProfThreshold, tmNormal)) return fail({});
      if (aborted()) return fail({});
      const double bh = TBeamProfiles::CalcBarycenter(FProfiles.FHProfY);
      const double bv = TBeamProfiles::CalcBarycenter(FProfiles.FVProfY);
      WriteMsg("", acDisplayLaser, bh, bv, 300, 0, 0, 0, 0);
      // The last errors are saved before they are overwritten; BeamDisplacerStep needs both to see
      // a sign change and to form the secant.
      const double prevErrH = errH, prevErrV = errV;
      errH = FSetPointLaserBeam.x() - bh;
      errV = FSetPointLaserBeam.y() - bv;
      WriteDisplacement(errH, errV);
      FProfiles.AddErrorToChart(errH, errV);
      DisplayError(fine);
      // Both axes must be inside in the same round. A NaN error fails this test and the correction
      // tests below, so it cannot count as aligned.
      if (-fine < errH && errH < fine && -fine < errV && errV < fine) {
        return run.Succeed(stepText);
      }
      // As the pinhole alignment: a beam that has not come within the limit after this many
      // corrections will not.
      if (iteration >= kMaxPinholeIterations)
        return fail("Focus alignment did not converge within " + std::to_string(kMaxPinholeIterations) +
                    " iterations");
      FLaserBeamIsOptimal = false;
      // One pause serves both axes: a coarse step on either raises it to 500, and a fine step on
      // the other does not lower it.
      uint32_t pause = 100;
      align::TStepTransaction t;
      bool coarseStep = false;
      if (errH > fine || errH < -fine) {
        const float p = BeamDisplacerStep(static_cast<float>(align::Number(px->Value())), prevX, errH,
                                          prevErrH, first, FAlignParams.CalibBD.X, limits.StepIncFine,
                                          displacer->InvertX(), fine, coarse, coarseStep);
        if (coarseStep) pause = 500;
        // A calibrated or secant step can land outside the range of the axis, hence the clamp. At
        // the end of the range the position stops changing, and an error that remains runs into
        // the iteration limit.
        t.Set(px, TVariant(double(std::clamp(p, px->MinValue(), px->MaxValue()))));
      }
      if (errV > fine || errV < -fine) {
        const float p = BeamDisplacerStep(static_cast<float>(align::Number(py->Value())), prevY, errV,
                                          prevErrV, first, FAlignParams.CalibBD.Y, limits.StepIncFine,
                                          displacer->InvertY(), fine, coarse, coarseStep);
        if (coarseStep) pause = 500;
        t.Set(py, TVariant(double(std::clamp(p, py->MinValue(), py->MaxValue()))));
      }
      // Read before the step runs, so that the next round pairs this position with the error
      // measured at it. Read afterwards, PPrev would equal P and the secant would return the
      // current position.
      prevX = static_cast<float>(align::Read(px));
      prevY = static_cast<float>(align::Read(py));
      if (!t.Run(GUIWait())) return fail(stepText);
      t.Destroy();
      Wait(pause);
      first = false;
    }
  } catch (const std::exception& e) {
    ExceptionToLog("AlignFocusFromSetpoint", e, FAlignLogHandle);
    // Ends the run through the guard, so the shutter is closed on this way out too.
    return fail(std::string("AlignFocusFromSetpoint: ") + e.what());
  }
}

// Compares the light on the two sides of FAiryCenter, within FAiryRadius on each axis, and steps
// the displacer until the sides balance. The error is an intensity difference and not a distance,
// so the steps have fixed sizes and there is no calibrated or secant move.
bool TAutoAlignment::AlignFocusFromSample(std::string& ErrMsg) {
  ErrMsg.clear();
  if (!FIsReady) {
    ErrMsg = "Error while initializing autoalignment class";
    return false;
  }
  WriteMsg("", acStepLaserBeamSample);
  if (!SetCameraSelected(Cameras().FocusCamera)) {
    ErrMsg = "No camera selected";
    return false;
  }
  TMOU* mou = FSystem->GetMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  TFocusCamera* device = confocal != nullptr ? confocal->GetFocusCamera() : nullptr;
  if (device == nullptr) return false;
  FCameraSelected->SetBoolValue(cpMirrorX, device->InvertX());
  const TErrorParams& limits = FAlignParams.FocSample.ErrorParams;
  // Used as they are, without the division by the pixel size in AlignFocusFromSetpoint, because
  // the errors here are not in pixels.
  const double fine = limits.ErrorLimFine, coarse = limits.ErrorLimCoarse;
  TBeamDisplacer* displacer = DisplacerOfRun(ErrMsg);
  if (displacer == nullptr) return false;
  TLaserRunGuard run(*FLaserAssemblySelected, GUIWait(), ErrMsg);
  auto fail = [&](const std::string& Text) { return run.Fail(Text); };
  auto aborted = [&] { return CheckUserAbort(ErrMsg); };
  try {
    if (!PrepareBeamCamera(ErrMsg, 1, true, false)) return fail({});
    FProfiles.InitCurves(static_cast<int32_t>(FProfiles.FHProfY.size()),
                         static_cast<int32_t>(FProfiles.FVProfY.size()));
    FProfiles.FAiryCenter = FAiryCenter;
    FProfiles.FAiryRadius = FAiryRadius;
    FLaserBeamIsOptimal = true;
    ErrMsg = "     Optimizing beam displacer:";
    WriteMsg(ErrMsg);
    const std::string stepText = ErrMsg;
    TPositionX* px = displacer->GetPositionX();
    TPositionY* py = displacer->GetPositionY();
    const int32_t cx = FAiryCenter.x(), cy = FAiryCenter.y(), r = FAiryRadius;
    // Right minus left of the window's centre (both sums hold the centre), per window column.
    auto balance = [r](const std::vector<double>& Prof, int32_t C, int32_t& Lo, int32_t& Hi) {
      // The window is clipped to the profile, while the divisor stays r + 1. With r = 2 and the
      // window values 1, 2, 5, 4, 3 the sums are 8 and 12, which gives (12 - 8) / 3 = 1.33.
      Lo = std::max(0, C - r);
      Hi = std::min(C + r, static_cast<int32_t>(Prof.size()) - 1);
      double left = 0, right = 0;
      for (int32_t i = Lo; i <= C && i < static_cast<int32_t>(Prof.size()); ++i)
        left += Prof[static_cast<size_t>(i)];
      for (int32_t i = std::max(C, 0); i <= Hi; ++i) right += Prof[static_cast<size_t>(i)];
      return (right - left) / (r + 1);
    };
    // The coarse and fine steps of the sample variant, towards a balanced pattern.
    auto next = [&](float P, double Err, bool Invert) {
      // The opposite of the sign in BeamDisplacerStep, because the error is reversed as well: here
      // a positive value means more light at the higher indices, there a beam at a lower index
      // than the set-point.
      const double sign = Invert ? -1 : 1;
      if (Err > coarse) return static_cast<float>(P + sign * limits.StepIncCoarse);
      if (Err > fine) return static_cast<float>(P + sign * limits.StepIncFine);
      if (Err < -coarse) return static_cast<float>(P - sign * limits.StepIncCoarse);
      // Takes what the tests above leave over; the calls below are made only outside the fine
      // limit, so this is an error from -coarse up to -fine.
      return static_cast<float>(P - sign * limits.StepIncFine);
    };
    for (int32_t iteration = 0;; ++iteration) {
      // Cleared in each round, since all frames of a round go into these same vectors before
      // NormalizeProfiles gets the frame count.
      std::fill(FProfiles.FHProfY.begin(), FProfiles.FHProfY.end(), 0.0);
      std::fill(FProfiles.FVProfY.begin(), FProfiles.FVProfY.end(), 0.0);
      for (int32_t f = 0; f < FAlignParams.NumFrames; ++f) {
        // Each frame goes through the optimisation again, so the exposure may move away from the
        // one PrepareBeamCamera stored; a successful run therefore stores it once more.
        if (!GetOptimizedSnapshot(ErrMsg, false, adFocus)) return fail({});
        if (!FProfiles.CalcHVProfiles(&FSnapshot, FProfiles.FHProfY, FProfiles.FVProfY, nullptr,
                                      FProfThreshold, tmNormal, true))
          return fail("Error while calculating profiles");
      }
      if (!TBeamProfiles::NormalizeProfiles(FProfiles.FHProfY, FProfiles.FVProfY, FAlignParams.NumFrames))
        return fail("Error while normalizing profiles");
      if (aborted()) return fail({});
      int32_t loH = 0, hiH = 0, loV = 0, hiV = 0;
      const double errH = balance(FProfiles.FHProfY, cx, loH, hiH);
      const double errV = balance(FProfiles.FVProfY, cy, loV, hiV);
      // The displayed size is 100 more than the widest half of the window: with a radius of 50 and
      // no clipping it is 150.
      WriteMsg("", acDisplayLaserBeamSample, cx, cy, 100 + std::max({hiH - cx, cx - loH, cy - loV, hiV - cy}),
               loH, hiH, loV, hiV);
      WriteDisplacement(errH, errV);
      FProfiles.AddErrorToChart(errH, errV);
      DisplayError(fine);
      if (-fine < errH && errH < fine && -fine < errV && errV < fine) {
        FAlignFocusSettings.CameraExposure = FCameraSelected->IntegrationTime();
        return run.Succeed(stepText);
      }
      if (iteration >= kMaxPinholeIterations)
        return fail("Focus alignment did not converge within " + std::to_string(kMaxPinholeIterations) +
                    " iterations");
      FLaserBeamIsOptimal = false;
      align::TStepTransaction t;
      if (errH > fine || errH < -fine) {
        const float p = next(static_cast<float>(align::Number(px->Value())), errH, displacer->InvertX());
        t.Set(px, TVariant(double(std::clamp(p, px->MinValue(), px->MaxValue()))));
      }
      if (errV > fine || errV < -fine) {
        const float p = next(static_cast<float>(align::Number(py->Value())), errV, displacer->InvertY());
        t.Set(py, TVariant(double(std::clamp(p, py->MinValue(), py->MaxValue()))));
      }
      if (!t.Run(GUIWait())) return fail(stepText);
      t.Destroy();
      Wait(100);
    }
  } catch (const std::exception& e) {
    ExceptionToLog("AlignFocusFromSample", e, FAlignLogHandle);
    return fail(std::string("AlignFocusFromSample: ") + e.what());
  }
}

// With kMaxSetpointCycles at 3, cycles 0 and 1 may be repeated and cycle 2 is the last.
// SaveAlignedChannel is reached only through the two breaks; a failed step or a used-up cycle
// count returns false without calling it.
bool TAutoAlignment::DoSetpointAlignment(std::string& ErrMsg) {
  ErrMsg.clear();
  const std::string line(54, '-');
  try {
    for (int32_t cycle = 0;; ++cycle) {
      // The texts of this procedure end their failures with a line break and their aborts without.
      if (!RunCycleStep("pinhole", &TAutoAlignment::AlignPinhole, "  Pinhole alignment done", "\r\n", ""))
        return false;
      // A repeat whose pinhole step needed no correction leaves the beam where it was.
      if (FPinholeIsOptimal && cycle > 0) break;
      // Runs in cycle 0 even if the pinhole needed no correction, since the beam has not yet been
      // measured against its set-point.
      if (!RunCycleStep("focus", &TAutoAlignment::AlignFocusFromSetpoint, "   Focus alignment done", "\r\n",
                        ""))
        return false;
      // The displacer did not move in this cycle, so the pinhole alignment just made still holds.
      if (FLaserBeamIsOptimal) break;
      if (cycle + 1 < kMaxSetpointCycles) {
        WriteMsg(line + "\r\nRepeating alignment\r\n");
        continue;
      }
      // Tilt mirror and displacer still pull each other: positions that are not aligned must
      // not become the stored alignment.
      WriteMsg(line + "\r\nMaximum alignment cycles reached\r\n");
      LogErrorText("Autoalignment aborted: " + line + "\r\nMaximum alignment cycles reached\r\n");
      return false;
    }
    return SaveAlignedChannel("     Saving values failed\r\n\r\n     Aborting alignment procedure\r\n");
  } catch (const std::exception& e) {
    ExceptionToLog("DoSetpointAlignment", e, FAlignLogHandle);
    return false;
  }
}

// The first three checks return before anything but ErrMsg is changed, so an alignment in progress
// keeps its FAlignMethod. Once Start has succeeded, both returns are preceded by Finish;
// DoSetpointAlignment turns standard exceptions into false, so Finish follows those as well.
bool TAutoAlignment::SetpointAlignmentNoGui(std::string& ErrMsg, TLaserWithAux* ForceSelectedLA) {
  ErrMsg.clear();
  if (ForceSelectedLA == nullptr) {
    ErrMsg = "  LaserAssembly is not assigned";
    return false;
  }
  if (!FIsReady) {
    ErrMsg = "  An error occured during creation of TAutoalign class";
    return false;
  }
  if (FIsAlignmentRunning) {
    ErrMsg = "  Autoalignment already running";
    return false;
  }
  FAlignMethod = amSetpoint;
  if (!Start(ErrMsg, ForceSelectedLA)) return false;
  ErrMsg.clear();
  if (!PrepareAfterLaserSelect(ErrMsg, ForceSelectedLA)) {
    Finish();
    return false;
  }
  ErrMsg.clear();
  const bool result = DoSetpointAlignment(ErrMsg);
  Finish();
  return result;
}

// Stores the measured barycentre, in pixels, for the laser's nominal wavelength and input channel.
// It goes to the alignment file; FSetPointLaserBeam is not assigned here.
bool TAutoAlignment::MeasSetpoints(std::string& ErrMsg) {
  ErrMsg.clear();
  if (!FIsReady) {
    ErrMsg = "Error while initializing autoalignment class";
    return false;
  }
  if (!SetCameraSelected(Cameras().LaserbeamCamera)) {
    ErrMsg = "No camera selected";
    return false;
  }
  TLaserWithAux* la = FLaserAssemblySelected;
  if (la == nullptr) {
    ErrMsg = "No laser assembly selected";
    return false;
  }
  bool result = false;
  // A lambda, so that its early returns and a standard exception all lead to the shutter step
  // below.
  auto measure = [&] {
    align::TStepTransaction t;
    // Default settings take the place of FAlignFocusSettings, so attenuator positions kept from an
    // alignment are not used for the measurement.
    OpenLaserForBeamCamera(t, TAlignDeviceSettings());
    if (TSlipMirrorCalib* calib = GetSlipMirrorCalib()) t.Set(calib->GetPosition(), TVariant(int64_t{0}));
    if (!t.Run(GUIWait())) return false;
    t.Destroy();
    Wait(100);
    if (CheckUserAbort(ErrMsg)) return false;
    if (!PrepareCameraForOptimization()) {
      ErrMsg = "Could not prepare camera";
      return false;
    }
    ErrMsg = "     Optimizing camera for laser:";
    WriteMsg(ErrMsg);
    if (!GetOptimizedSnapshot(ErrMsg, true, adFocus)) return false;
    if (CheckUserAbort(ErrMsg)) return false;
    if (!MeasureProfiles(ErrMsg, 1, FProfThreshold, tmNormal)) return false;
    const double x = TBeamProfiles::CalcBarycenter(FProfiles.FHProfY);
    const double y = TBeamProfiles::CalcBarycenter(FProfiles.FVProfY);
    std::string error;
    TAlignmentFile* file = FSystem->AlignmentFile();
    if (file == nullptr ||
        !file->SaveAlignSetPoint(static_cast<float>(x), static_cast<float>(y), la->Wavelength(wtNominal),
                                 la->GetInputChanIndex(), error)) {
      ErrMsg = "Error while saving setpoints";
      return false;
    }
    ErrMsg.clear();
    return true;
  };
  try {
    result = measure();
  } catch (const std::exception& e) {
    ExceptionToLog("MeasSetpoints", e, FAlignLogHandle);
    ErrMsg = std::string("MeasSetpoints: ") + e.what();
    result = false;
  }
  align::TStepTransaction t;
  if (TShutter* shutter = la->GetShutter()) t.Set(shutter->GetEnabled(), TVariant(false));
  // A failed measurement keeps its own message, since the closing is judged only after a success.
  // By then the set-point is already in the file, and a false because of the shutter does not take
  // it back.
  const bool closed = t.Run(GUIWait(), result);
  // A shutter that does not confirm may leave the laser on the camera: that is no success.
  if (result && !closed) {
    ErrMsg = "The laser shutter did not confirm closing";
    result = false;
  }
  return result;
}

}  // namespace vsk
