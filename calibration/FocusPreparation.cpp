// Steps 2 and 3 of the sample alignment: the focus camera on the cover slip's reflection, the
// focus found on the main scanner's z axis, then a defocus that spreads the reflection into Airy
// rings filling the analysis window. The laser stays on between the steps, so each failure
// closes its shutter itself: the procedure after a failed step may never run.

#include <cmath>
#include <exception>

#include "calibration/AutoAlignment.h"
#include "calibration/AutoAlignmentSupport.h"
#include "devices/CameraInterface.h"
#include "devices/ScannerInterface.h"
#include "foundation/ColorHelper.h"
#include "foundation/Logging.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/ObjectiveCameras.h"
#include "instrument/startup/HardwareUnit.h"
#include "platform/FloatText.h"

namespace vsk {

// Oil and water match at any magnification, air only at 20 and 100. For other combinations, such
// as air at 40, Steps stays untouched and the caller must not use it.
bool ObjectiveZSteps(TObjectiveMedium Medium, int32_t Magnification, TObjectiveZSteps& Steps) {
  if (Medium == omAir && Magnification == 20) {
    Steps = {1.5e-6, -2.5e-5, 3e-6};
  } else if ((Medium == omAir && Magnification == 100) || Medium == omOil) {
    Steps = {5e-8, -1.5e-6, 1e-7};
  } else if (Medium == omWater) {
    Steps = {5e-7, -8.5e-6, 1e-6};
  } else {
    return false;
  }
  return true;
}

namespace {

bool Fail(std::string& ErrMsg, const std::string& Text) {
  ErrMsg = Text;
  return false;
}

}  // namespace

// Runs one alignment step so that a false return and a standard exception end the same way, with
// the shutter closed. Success leaves the shutter as Body left it, which lets the next step go on
// with the laser. Steps may nest: DoSampleAlignment2_OptimizeFocus calls
// DoSampleAlignment2_GetFocusProfiles, and a failure in there closes the shutter at both levels.
bool TAutoAlignment::RunLaserStep(std::string& ErrMsg, const char* Context,
                                  const std::function<bool()>& Body) {
  bool result = false;
  try {
    result = Body();
  } catch (const std::exception& e) {
    ExceptionToLog(Context, e, FAlignLogHandle);
    ErrMsg = std::string(Context) + ": " + e.what();
    result = false;
  }
  if (!result) CloseLaserShutter();
  return result;
}

// A missing laser assembly or shutter counts as success, because there is nothing to close.
bool TAutoAlignment::CloseLaserShutter() {
  TShutter* shutter = FLaserAssemblySelected != nullptr ? FLaserAssemblySelected->GetShutter() : nullptr;
  if (shutter == nullptr) return true;
  align::TStepTransaction t;
  t.Set(shutter->GetEnabled(), TVariant(false));
  return t.Run(GUIWait());
}

bool TAutoAlignment::MoveFocusZ(float Z) {
  TScanner* scanner = MainScanner();
  return scanner != nullptr && scanner->GoToPos(aiZ, Z);
}

// Looks up the z steps for the objective now in position. UnknownText lets the two callers word
// the unsupported case differently, while a missing body, objective or position field shares one
// text.
bool TAutoAlignment::ObjectiveSteps(std::string& ErrMsg, const char* UnknownText, TObjectiveZSteps& Steps) {
  TMicBody* body = FSystem != nullptr ? FSystem->GetMicBody() : nullptr;
  TObjective* objective = body != nullptr ? body->GetObjective() : nullptr;
  if (objective == nullptr || objective->GetPosition() == nullptr) {
    ErrMsg = "  No objective assigned";
    return false;
  }
  const int32_t position = align::ReadInt(objective->GetPosition());
  if (!ObjectiveZSteps(objective->GetMedium(position), objective->GetMagnification(position), Steps)) {
    ErrMsg = UnknownText;
    return false;
  }
  return true;
}

// Takes one frame through to normalised profiles: snapshot, row and column sums, scaling. The
// order is fixed, since each stage works on the result of the one before, and the first failure
// ends it with Indent in front of the text. FSnapshot and FProfiles are shared state, so a new
// frame replaces the profiles of the last one.
bool TAutoAlignment::TakeFocusFrame(std::string& ErrMsg, bool Window, const std::string& Indent) {
  std::string msg;
  if (!GetOptimizedSnapshot(msg, false, adFocus)) {
    ErrMsg = Indent + "Could not get optimized snapshot: " + msg;
    return false;
  }
  std::fill(FProfiles.FHProfY.begin(), FProfiles.FHProfY.end(), 0.0);
  std::fill(FProfiles.FVProfY.begin(), FProfiles.FVProfY.end(), 0.0);
  if (!FProfiles.CalcHVProfiles(&FSnapshot, FProfiles.FHProfY, FProfiles.FVProfY, nullptr, FProfThreshold,
                                tmNormal, Window)) {
    ErrMsg = Indent + "Error while calculating profiles";
    return false;
  }
  // The edge search in DoSampleAlignment3_PrepareAiry compares these profiles with fixed levels of
  // 0.1 and 0.2, which only makes sense after normalising.
  if (!TBeamProfiles::NormalizeProfiles(FProfiles.FHProfY, FProfiles.FVProfY, 1)) {
    ErrMsg = Indent + "Error while normalizing profiles";
    return false;
  }
  return true;
}

void TAutoAlignment::ShowAiryWindow() {
  if (FCameraSelected == nullptr) return;
  TSelections& selections = FCameraSelected->Selections();
  // Clearing drops every selection on the camera, not just the previous circle.
  selections.Clear();
  selections.AddPoint({static_cast<float>(FAiryCenter.x()), static_cast<float>(FAiryCenter.y())}, FAiryRadius,
                      clRed, "", 2);
  FCameraSelected->RedrawSelection();
}

// Derives the window centre from the profiles TakeFocusFrame left behind, x from the horizontal
// and y from the vertical one. A nonzero CalcFocusPos takes the barycentre, zero the position of
// the maximum.
void TAutoAlignment::CenterAiryWindow(int32_t CalcFocusPos) {
  const QPoint center = CalcFocusPos != 0
                            ? QPoint(align::Round(TBeamProfiles::CalcBarycenter(FProfiles.FHProfY)),
                                     align::Round(TBeamProfiles::CalcBarycenter(FProfiles.FVProfY)))
                            : QPoint(TBeamProfiles::GetMaxPosition(FProfiles.FHProfY),
                                     TBeamProfiles::GetMaxPosition(FProfiles.FVProfY));
  if (center == FAiryCenter) return;
  FAiryCenter = center;
  // FProfiles keeps its own copy of the centre; both have to change together, or a windowed
  // profile would be taken around another point than the circle shown.
  FProfiles.FAiryCenter = center;
  ShowAiryWindow();
}

void TAutoAlignment::SendAiryWindow() {
  WriteMsg("", acDisplayFocus, FAiryCenter.x(), FAiryCenter.y(), FAiryRadius, 0, 0, 0, 0);
}

// Brings camera, laser and scanner into the starting state for the focus search. The camera is
// made ready before the laser opens, and the window starts in the middle of the image, at 320, 240
// for 640 by 480 pixels, until a frame provides a measured centre.
bool TAutoAlignment::DoSampleAlignment2_PrepareFocus(std::string& ErrMsg) {
  ErrMsg.clear();
  return RunLaserStep(ErrMsg, "PrepareFocus", [&] {
    SetCameraSelected(Cameras().FocusCamera);
    if (FCameraSelected == nullptr) return Fail(ErrMsg, "No camera selected");
    if (FLaserAssemblySelected == nullptr) return Fail(ErrMsg, "No laser assembly selected");
    if (!PrepareCameraForOptimization()) return Fail(ErrMsg, "Could not prepare camera");
    if (!SetFpsAndExposure(-1, -1)) return Fail(ErrMsg, "Could not set fps for camera");
    {
      align::TStepTransaction t;
      OpenLaserForBeamCamera(t, TAlignDeviceSettings());
      // The slip mirror moves in the same transaction that opens the laser, so one wait covers
      // both.
      if (TSlipMirrorCalib* calib = GetSlipMirrorCalib()) t.Set(calib->GetPosition(), TVariant(int64_t{1}));
      if (!t.Run(GUIWait())) return Fail(ErrMsg, "Transaction timeout");
    }
    if (!MoveFocusZ(0)) {
      LogErrorText("Autoalignment aborted: Can not set scanner z-pos to 0");
      return Fail(ErrMsg, "Can not set scanner z-pos to 0");
    }
    FCameraSelected->Calibration().FResolution = {1, 1};
    const QPoint size = FCameraSelected->ImageSize();
    FAiryCenter = {size.x() / 2, size.y() / 2};
    FProfiles.FAiryCenter = FAiryCenter;
    FProfiles.FAiryRadius = FAiryRadius;
    ShowAiryWindow();
    FCameraSelected->SetOverlayPlots({ofSelection});
    return true;
  });
}

// Takes a frame, recentres the window and stores in FFocusIntensity a brightness that no longer
// depends on the attenuators, so that DoSampleAlignment2_OptimizeFocus can compare one z position
// with another.
bool TAutoAlignment::DoSampleAlignment2_GetFocusProfiles(std::string& ErrMsg, int32_t CalcFocusPos) {
  ErrMsg.clear();
  return RunLaserStep(ErrMsg, "GetCamera", [&] {
    if (FLaserAssemblySelected == nullptr) return Fail(ErrMsg, "No laser assembly selected");
    if (!TakeFocusFrame(ErrMsg, false, "  ")) return false;
    CenterAiryWindow(CalcFocusPos);
    SendAiryWindow();
    // A factor of 1 means no correction. It stays for auxiliary lasers, for absent attenuators and
    // wherever GetTransmission fails, since t is copied only after a success.
    float tm = 1, ta = 1;
    if (auto* assembly = dynamic_cast<TLaserAssembly*>(FLaserAssemblySelected->GetLink());
        assembly != nullptr && !FLaserAssemblySelected->IsAuxLaser()) {
      const int32_t wl = FLaserAssemblySelected->Wavelength(wtNominal);
      float t = 1;
      if (TMainAttenuator* main = assembly->GetMainAttenuator();
          main != nullptr && main->GetTransmission(wl, t))
        tm = t;
      if (TAttenuator* att = assembly->GetAttenuator(); att != nullptr && att->GetTransmission(wl, t)) ta = t;
    }
    // A closed attenuator would make the corrected brightness infinite.
    const double transmission = double(ta) * double(tm);
    // A normalised maximum of 0.5 behind transmissions of 0.1 and 0.5 gives 0.5 / 0.05 = 10.
    FFocusIntensity = transmission > 0 ? FLastOptimizedMaxIntNorm / transmission : 0;
    WriteMsg("      Intensity (norm.): " + FormatFloatGeneral(FFocusIntensity, 15));
    return true;
  });
}

// Sweeps z in equal steps on both sides of the last known focus and settles on the brightest
// position.
bool TAutoAlignment::DoSampleAlignment2_OptimizeFocus(std::string& ErrMsg, int32_t CalcFocusPos) {
  ErrMsg.clear();
  return RunLaserStep(ErrMsg, "OptimizeFocus", [&] {
    TObjectiveZSteps steps;
    if (!ObjectiveSteps(ErrMsg, "  Objective unknown", steps)) return false;
    // The sweep is symmetric, so the sign of FInvertZ changes the direction of travel but not the
    // set of positions.
    const double step = steps.FocusStep * FInvertZ;
    double best = 0;
    // If no position shows an intensity above zero, the scanner goes back to where the sweep was
    // centred.
    float bestZ = FFocusMaxIntensityZPos;
    for (int32_t i = -kFocusSearchHalfSteps; i <= kFocusSearchHalfSteps; ++i) {
      const float z = static_cast<float>(FFocusMaxIntensityZPos + step * i);
      if (!MoveFocusZ(z)) return Fail(ErrMsg, "  Can not set z-Position");
      Wait(i == -kFocusSearchHalfSteps ? 1000 : 100);
      if (!DoSampleAlignment2_GetFocusProfiles(ErrMsg, CalcFocusPos)) return false;
      if (FFocusIntensity > best) {
        best = FFocusIntensity;
        bestZ = z;
      }
    }
    // The sweep ends at its far side, so the scanner returns to the best position and takes a new
    // frame; without it the profiles and the window centre would belong to the last position. The
    // stored focus changes only after that frame succeeds, so a failed sweep leaves the old one.
    if (!MoveFocusZ(bestZ)) return Fail(ErrMsg, "  Can not set z-Position");
    Wait(1000);
    if (!DoSampleAlignment2_GetFocusProfiles(ErrMsg, CalcFocusPos)) return false;
    FFocusMaxIntensityZPos = bestZ;
    return true;
  });
}

bool TAutoAlignment::DoSampleAlignment3_PrepareAiry(std::string& ErrMsg, int32_t CalcFocusPos) {
  ErrMsg.clear();
  return RunLaserStep(ErrMsg, "PrepareAiry", [&] {
    if (FLaserAssemblySelected == nullptr) return Fail(ErrMsg, "No laser assembly selected");
    if (!TakeFocusFrame(ErrMsg, false, "  ")) return false;
    // The window is centred here for the last time, on the frame taken before the defocus; the
    // loop below leaves it alone, so targetEdge stays valid.
    CenterAiryWindow(CalcFocusPos);
    TScanner* scanner = MainScanner();
    float z = 0;
    if (scanner == nullptr || !scanner->GetPos(aiZ, z)) return Fail(ErrMsg, "  Can not get z-Position");
    TObjectiveZSteps steps;
    {
      TMicBody* body = FSystem->GetMicBody();
      if (body == nullptr || body->GetObjective() == nullptr) return Fail(ErrMsg, "  No objective assigned");
    }
    if (!scanner->ConfigParameter().HasParameter("InvertZ"))
      return Fail(ErrMsg, "  Scanner has no InvertZ parameter");
    FInvertZ = scanner->ConfigParameter().GetBoolValue("InvertZ", true) ? 1 : -1;
    if (!ObjectiveSteps(ErrMsg, "  Unknown objective", steps)) return false;
    double target = z + FInvertZ * steps.DefocusOffset;
    const double airyStep = FInvertZ * steps.AiryStep;
    if (!MoveFocusZ(static_cast<float>(target))) return Fail(ErrMsg, "  Can not set z-Position");
    Wait(1000);
    // Lasers with a nominal wavelength below 400 need the higher level, so 375 uses 0.2 and 405
    // uses 0.1; auxiliary lasers always use 0.1.
    const double threshold =
        !FLaserAssemblySelected->IsAuxLaser() && FLaserAssemblySelected->Wavelength(wtNominal) < 400 ? 0.2
                                                                                                     : 0.1;
    const int32_t targetEdge = FAiryCenter.x() - FAiryRadius;
    enum { dirNone, dirUp, dirDown } direction = dirNone;
    // Moves z until the left edge of the pattern meets the left edge of the window. With a target
    // of 220, edges of 240 and 228 step down twice; at 216 the target has been crossed, and the
    // loop ends instead of swinging back and forth. Reaching kAiryZLimit also ends it, and the
    // position reached is accepted.
    for (;;) {
      if (!TakeFocusFrame(ErrMsg, false, "  ")) return false;
      int32_t edge = -1;
      for (size_t i = 0; i < FProfiles.FHProfY.size(); ++i)
        if (FProfiles.FHProfY[i] > threshold) {
          edge = static_cast<int32_t>(i);
          break;
        }
      if (edge < 0) return Fail(ErrMsg, "  Error while trying to find optimal zPos");
      if (edge == targetEdge) break;
      if (edge < targetEdge) {
        if (direction == dirDown || std::fabs(target) >= kAiryZLimit) break;
        target += airyStep;
        direction = dirUp;
      } else {
        if (direction == dirUp || std::fabs(target) >= kAiryZLimit) break;
        target -= airyStep;
        direction = dirDown;
      }
      if (!MoveFocusZ(static_cast<float>(target))) return Fail(ErrMsg, "  Can not set z-Position");
      Wait(100);
      SendAiryWindow();
      std::string abortText;
      if (CheckUserAbort(abortText)) {
        WriteMsg("  " + abortText);
        // An empty ErrMsg with a false result marks a user abort, whose text has already been
        // written; the false still closes the shutter.
        ErrMsg.clear();
        return false;
      }
    }
    SendAiryWindow();
    return true;
  });
}

// Unlike the other steps, this one asks TakeFocusFrame for windowed profiles, so the window set by
// DoSampleAlignment3_PrepareAiry must be in place.
bool TAutoAlignment::DoSampleAlignment3_GetAiryProfiles(std::string& ErrMsg) {
  ErrMsg.clear();
  return RunLaserStep(ErrMsg, "GetCamera", [&] {
    if (FLaserAssemblySelected == nullptr) return Fail(ErrMsg, "No laser assembly selected");
    if (!TakeFocusFrame(ErrMsg, true, "")) return false;
    SendAiryWindow();
    return true;
  });
}

}  // namespace vsk
