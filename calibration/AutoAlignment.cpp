/*
 * Sets up the auto-alignment with its default parameters and frames a run. Start checks the light
 * path and selects the laser, PrepareAfterLaserSelect then takes over the instrument, and Finish
 * gives it back. FIsAlignmentRunning keeps a second run out, and FIsPrepared tells Finish whether
 * there is anything to restore. During the run GetOptimizedSnapshot balances exposure, attenuators
 * and gain until the camera picture can be measured. Progress goes through WriteMsg to the
 * receivers that are attached.
 */
#include "calibration/AutoAlignment.h"

#include <QObject>

#include <cstdio>
#include <limits>

#include "calibration/AutoAlignmentSupport.h"
#include "devices/ScannerInterface.h"
#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/system/FieldValues.h"

namespace vsk {

using align::MaxOf;
using align::MinOf;
using align::ReadInt;
using align::Round;

// The constructor copies these into FAlignParams, so a change to one object's parameters leaves
// the defaults alone. Both sample thresholds start at 0.05, so the split at 450 nm in PreAlign has
// an effect only once one of them is changed.
TAlignParams AutoAlignmentDefaultParams() {
  TAlignParams p;
  p.NumFrames = 1;
  p.FocSample.ProfThres = 0.05f;
  p.FocSample.ProfThres450 = 0.05f;
  p.FocSample.AiryBinning = 4;
  p.FocSample.AiryIterations = 500;
  p.FocSample.AiryRadiusTovasel = 300;
  p.FocSample.AiryRadiusPiezo = 200;
  p.FocSample.TovaselOffset = {1e-5f, 1e-5f};
  p.FocSample.ErrorParams = {0.1, 0.005, 2.0, 0.2};
  p.FocSetPnt.ProfThres = 0.3f;
  p.FocSetPnt.ErrorParams = {6.7e-5, 6.7e-6, 2.0, 0.2};
  p.Pinhole.ProfThresLaser = 0.2f;
  p.Pinhole.ProfThresLED = 0.5f;
  p.Pinhole.LEDIntensity = 0.1f;
  p.Pinhole.ErrorParams = {5.2e-5, 5.2e-6, 10.0, 1.0};
  p.CalibTM = {0.4f, 0.5f};
  p.CalibBD = {0.15f, 0.2f};
  return p;
}

// Leaves FIsReady false when one of the three cameras is missing; the object can still be used,
// but Start then refuses to run.
TAutoAlignment::TAutoAlignment(TSystem* Sys, std::function<TCameraRoles()> Cameras)
    : TAutoAlignmentBase(Sys),
      FMDLaserList(std::make_unique<TMDLaserList>()),
      FAlignParams(AutoAlignmentDefaultParams()),
      FFindAiryCenter(std::make_unique<TFindAiryCenter>()),
      FMainScanner([] { return CurrentScanner(); }),
      FGalvoScanner([] { return GalvoScanner(); }) {
  // Must come before the roles are read below, or they would come from the previous camera source.
  if (Cameras) SetCameraSource(std::move(Cameras));
  DVDC_RegisterLogSource("AutoAlignment", "Align", FAlignLogHandle);
  if (!FIsReady) return;
  const TCameraRoles roles = this->Cameras();
  if (roles.FocusCamera == nullptr || roles.PinholeCamera == nullptr || roles.LaserbeamCamera == nullptr) {
    FIsReady = false;
    LogErrorText("Camera is missing");
    return;
  }
  // A device that is not fitted, or has no such field, adds nothing to the list.
  auto add = [this](TField* Field) {
    if (Field != nullptr) FFieldValueList.Add(Field);
  };
  // PreAlign moves several of these devices, and the list is what their values are remembered in.
  // A device newly moved there needs its field in the list too, or it has no remembered value to
  // return to.
  if (TSlipMirrorFB* slip = GetSlipMirrorTovasel()) add(slip->GetPosition());
  if (TFilterWheelEmission* wheel = GetFilterWheelEmission()) add(wheel->GetPosition());
  if (TFilterWheel* wheel = GetFilterFocusCamera()) add(wheel->GetPosition());
  if (TFilterTurret* turret = GetFilterTurret()) add(turret->GetPosition());
  if (TEpiIllumination* epi = GetShutterEpi()) add(FirstFieldOf<TEnabled>(epi));
  for (int32_t i = 0; i < GetIrisCount(); ++i) add(GetIris(i)->GetPosition());
  FProfiles.InitCurves(100, 100);
}

// Deleting what the unique_ptr members hold needs the complete types, which the includes here
// provide.
TAutoAlignment::~TAutoAlignment() = default;

// Takes ownership; a dialog set before is destroyed.
void TAutoAlignment::SetAutoAlignDlg(std::unique_ptr<QObject> Dlg) {
  FAutoAlignDlg = std::move(Dlg);
}

void TAutoAlignment::LogInfoText(const std::string& Text) const {
  LogInfo(FAlignLogHandle, Text);
}

void TAutoAlignment::LogErrorText(const std::string& Text) const {
  LogError(FAlignLogHandle, Text);
}

// ---------------------------------------------------------------------------------------------
// A run

bool TAutoAlignment::Start(std::string& ErrMsg, TLaserWithAux* ForceSelectedLA) {
  ErrMsg.clear();
  if (!FIsReady) {
    ErrMsg = "Error while initializing autoalignment class";
    return false;
  }
  // The flag is cleared by Finish or by an interlock, so after a run one of them must have come
  // before the next Start.
  if (FIsAlignmentRunning) {
    ErrMsg = "Allignment already running";
    return false;
  }
  LogInfoText("Autoalignment started");
  LogInfoText("Autoalignment: Check for sideport and slip mirror");
  // Until PrepareAfterLaserSelect sets it, Finish restores nothing, as nothing has been taken.
  FIsPrepared = false;
  // An empty text keeps the ErrMsg that the failing call has already filled, as with
  // SetAlignmentDevices below.
  auto fail = [&](const std::string& Text) {
    if (!Text.empty()) ErrMsg = Text;
    LogErrorText("Autoalignment aborted: " + ErrMsg);
    return false;
  };
  if (FAlignMethod == amSample) {
    FAiryRadius = FAlignParams.FocSample.AiryRadiusPiezo;
    TSidePort* port = GetSidePort();
    const int32_t portPos = port != nullptr ? ReadInt(port->GetPosition()) : -1;
    if (TSlipMirrorFB* slip = GetSlipMirrorTovasel()) {
      const int32_t slipPos = ReadInt(slip->GetPosition());
      // Position 0 of the slip mirror goes with side port 2, position 1 with side port 1: mirror 0
      // with port 1 is refused. A missing side port reads as -1 and fits neither.
      if ((slipPos == 0 && portPos != 2) || (slipPos == 1 && portPos != 1)) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "Position of sideport (\"%s\") does not match position of SlipMirror Tovasel (\"%s\")",
                      port != nullptr ? port->GetCurrentPositionString().c_str() : "",
                      slip->GetCurrentPositionString().c_str());
        return fail(std::string(text) +
                    "\nHint: lead the side port and the slip mirror to the same scanner (a measurement page "
                    "sets both when it opens, or set them in the block diagram); then start the alignment "
                    "again.");
      }
      if (TScanner* galvo = GalvoScannerOf(); galvo != nullptr && slipPos == 0) {
        // Read while the galvo still stands where the user left it: PreAlign keeps the z of this
        // position and PostAlign drives back to all three values.
        if (!galvo->GetPos(FTovaselPos.x, FTovaselPos.y, FTovaselPos.z))
          return fail("Tovasel position can not be read");
        FAiryRadius = FAlignParams.FocSample.AiryRadiusTovasel;
      }
    } else if (portPos != 1) {
      return fail("Sideport needs to be in position \"PiezoScan\".");
    }
    FFocusZPos = GetFocusZPos();
    // NaN is GetFocusZPos's sign of failure. PostAlign later moves back to this value, so the run
    // must not start without it.
    if (std::isnan(FFocusZPos)) return fail("Can not get z-pos from scanner");
  }
  LogInfoText("Autoalignment: Set alignment devices");
  if (!SetAlignmentDevices(ErrMsg, ForceSelectedLA)) return fail({});
  FProfiles.InitCurves(100, 100);
  FFocusMaxIntensityZPos = 0;
  WriteMsg("======== Starting alignment procedure ========");
  // Set only after every check has passed, so a failed Start leaves the way open for another try.
  FIsAlignmentRunning = true;
  return true;
}

// Ends a run, also one that failed or was never prepared: the restore depends on FIsPrepared, the
// rest is done either way.
void TAutoAlignment::Finish() {
  if (FIsPrepared) {
    WriteMsg("Restoring system state...");
    // A failure only adds a line to the message; cameras and detectors are given back all the
    // same.
    const std::string text = PostAlign() ? "" : "  PostAlign failed\r\n";
    ReleaseAllCameras();
    RestoreAllDetectors();
    FInterlockTimer->stop();
    WriteMsg(text + "  Restoring system state done");
    FIsPrepared = false;
  }
  // Goes by the lasers that are on at this moment, so it has to follow the restore.
  EnsureOnlyInternalOrExternalLasers();
  LogInfoText("Autoalignment done");
  FIsAlignmentRunning = false;
  WriteMsg("========== Alignment procedure done ==========");
}

// An interlock ends the run but leaves FIsPrepared as it is, so Finish can still restore the
// instrument.
void TAutoAlignment::OnInterlockTimer() {
  TAutoAlignmentBase::OnInterlockTimer();
  if (FIsInterlock) FIsAlignmentRunning = false;
}

// ---------------------------------------------------------------------------------------------
// Messages

void TAutoAlignment::WriteMsg(const std::string& Msg, TAlignCmd Cmd, double X, double Y, int32_t Off,
                              double X0, double X1, double Y0, double Y1) {
  // ProcessMessages lets waiting events run inside this call, so with a receiver attached the
  // caller's state may have changed when it returns, for instance through the interlock timer.
  if (OnAutoAlignMsg) {
    OnAutoAlignMsg(Msg, Cmd, X, Y, Off, X0, X1, Y0, Y1);
    ProcessMessages();
  }
  if (!Msg.empty() && OnNoDlgAutoAlignMsg) OnNoDlgAutoAlignMsg(Msg);
}

void TAutoAlignment::WriteDisplacement(double H, double V) {
  // 1.234 and -0.5 give "Pitch [pix]: 1.23 (h); -0.50 (v)" after five spaces.
  char text[160];
  std::snprintf(text, sizeof text, "     Pitch [pix]: %.2f (h); %.2f (v)", H, V);
  WriteMsg(text);
}

void TAutoAlignment::DisplayError(double) {
  WriteMsg("", acDisplayError, 0, 0, 0, 0, 0, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Cameras, scanner, displacer

bool TAutoAlignment::SetCameraSelected(TCamera* Camera) {
  const bool result = TAutoAlignmentBase::SetCameraSelected(Camera);
  if (FCameraSelected != nullptr) {
    const QPoint size = FCamSelImgSize;
    // CalcHVProfiles refuses profiles that do not have the picture's width and height, so they are
    // sized anew for each camera: 640 x 480 gives 640 horizontal and 480 vertical entries. The max
    // keeps a negative size from turning into a huge unsigned one.
    FProfiles.FHProfX.assign(static_cast<size_t>(std::max(0, size.x())), 0);
    FProfiles.FHProfY.assign(static_cast<size_t>(std::max(0, size.x())), 0);
    FProfiles.FVProfX.assign(static_cast<size_t>(std::max(0, size.y())), 0);
    FProfiles.FVProfY.assign(static_cast<size_t>(std::max(0, size.y())), 0);
    TBeamProfiles::InitProf(FProfiles.FHProfX, 1, 0);
    TBeamProfiles::InitProf(FProfiles.FVProfX, 1, 0);
  }
  return result;
}

bool TAutoAlignment::SetCameraGain(float Gain) {
  if (FCameraSelected == nullptr) return false;
  const TCameraProperties caps = FCameraSelected->CameraProperties();
  // Automatic gain goes off first, or it could change the value set next. True means that a camera
  // is selected, not that it has a gain to set.
  if (caps.Contains(caHasAutoGain)) FCameraSelected->SetAutoGain(false);
  if (caps.Contains(caHasGain)) FCameraSelected->SetGain(Gain);
  return true;
}

float TAutoAlignment::GetFocusZPos() {
  TScanner* scanner = MainScanner();
  float z = 0;
  if (scanner == nullptr || !scanner->GetPos(aiZ, z)) return std::numeric_limits<float>::quiet_NaN();
  return z;
}

// Returns the position read back after the move, which may differ from Z, or NaN when the move or
// the reading fails.
float TAutoAlignment::SetFocusZPos(float Z) {
  TScanner* scanner = MainScanner();
  if (scanner == nullptr || !scanner->GoToPos(aiZ, Z)) return std::numeric_limits<float>::quiet_NaN();
  return GetFocusZPos();
}

TBeamDisplacer* TAutoAlignment::GetBeamDisplacer() const {
  return FInputChannelSelected != nullptr ? FInputChannelSelected->GetBeamDisplacer() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The optimised snapshot

bool TAutoAlignment::GetOptimizedSnapshot(std::string& Msg, bool StopWhenLow, TAlignDomain Domain) {
  // Repeats exposure search and light correction until the picture is usable or nothing is left to
  // adjust. The corrections made are noted in the settings of the given domain.
  TAlignDeviceSettings& settings = Domain == adPinhole ? FAlignPinholeSettings : FAlignFocusSettings;
  if (FLaserAssemblySelected == nullptr) {
    Msg = "No laser assembly selected";
    return false;
  }
  const bool external = FLaserAssemblySelected->IsAuxLaser();
  TField* mainPos = nullptr;
  TField* laserPos = nullptr;
  if (external) {
    // An external laser has this one attenuator, and laserPos stays null; the tests below then
    // treat the second attenuator as already at its limit.
    mainPos = FLaserAssemblySelected->GetAttenuator() != nullptr
                  ? FLaserAssemblySelected->GetAttenuator()->GetPosition()
                  : nullptr;
    if (mainPos == nullptr) {
      Msg = "No Attenuator in selected external laser";
      return false;
    }
  } else {
    auto* assembly = dynamic_cast<TLaserAssembly*>(FLaserAssemblySelected->GetLink());
    TMainAttenuator* main = assembly != nullptr ? assembly->GetMainAttenuator() : nullptr;
    mainPos = main != nullptr ? main->GetPosition() : nullptr;
    if (mainPos == nullptr) {
      Msg = "No MainAttenuator in selected laser assembly";
      return false;
    }
    TAttenuator* laser = assembly->GetAttenuator();
    laserPos = laser != nullptr ? laser->GetPosition() : nullptr;
  }
  for (;;) {
    const TAlignLaserLevel r = OptimizeCamera(Msg, kAutoAlignCamOptimize);
    // The exposure search that ran out of rounds found no exposure in the band: that is no
    // picture to measure on.
    if (r == alOK) return true;
    if (r == alMaxIter || r == alError) return false;
    // Read anew in each round, because the round before may have moved them.
    const int32_t mainAt = ReadInt(mainPos), mainMin = MinOf(mainPos), mainMax = MaxOf(mainPos);
    const int32_t laserAt = laserPos != nullptr ? ReadInt(laserPos) : 0;
    const int32_t laserMin = laserPos != nullptr ? MinOf(laserPos) : 0;
    const int32_t laserMax = laserPos != nullptr ? MaxOf(laserPos) : 0;
    if (r == alLow) {
      if (mainAt >= mainMax && (laserPos == nullptr || laserAt >= laserMax)) {
        // The last resort, once both attenuators are at their maximum: the gain is raised a single
        // time. If the picture is still dark, StopWhenLow decides between failure and accepting
        // it, with a note in Msg.
        if (settings.CameraGain > 0) {
          Msg = StopWhenLow ? "Laser intensity too low" : "Laser intensity low";
          return !StopWhenLow;
        }
        settings.CameraGain = 100;
        if (!SetCameraGain(100)) {
          Msg = "Could not set camera gain";
          return false;
        }
      } else if (laserPos != nullptr && laserAt < laserMax) {
        // Steps of half the maximum: with a maximum of 100, position 30 goes to 80 and then to
        // 100. This attenuator is opened before the main one.
        const int32_t to = std::min(laserAt + Round(laserMax / 2.0), laserMax);
        settings.LaserAttenuatorPos = to;
        align::WriteAndWait(laserPos, TVariant(int64_t{to}));
      } else {
        // The external attenuator doubles its distance from the minimum, but goes to at least 5,
        // since doubling alone would never leave the minimum: with minimum 0 it runs 0, 5, 10, 20.
        // The internal one moves by half its maximum.
        const int32_t to = external
                               ? std::min(std::max(Round((mainAt - mainMin) * 2.0 + mainMin), 5), mainMax)
                               : std::min(mainAt + Round(mainMax / 2.0), mainMax);
        settings.MainAttenuatorPos = to;
        align::WriteAndWait(mainPos, TVariant(int64_t{to}));
      }
      Wait(100);
      continue;
    }
    // Too bright at the shortest exposure, or unstable.
    if (mainAt <= mainMin && (laserPos == nullptr || laserAt <= laserMin)) {
      // Both attenuators are at their minimum, so the light cannot be reduced further.
      Msg = "Laser intensity too high";
      return false;
    }
    // Dimming goes the other way round: the main attenuator closes first, the laser's own only
    // when the main one is at its minimum. With a range of 0 to 100, position 70 goes to 20 and
    // then to 0.
    if (mainAt > mainMin) {
      const int32_t to = std::max(mainAt - Round(mainMax / 2.0), mainMin);
      settings.MainAttenuatorPos = to;
      align::WriteAndWait(mainPos, TVariant(int64_t{to}));
    } else {
      const int32_t to = std::max(laserAt - Round(laserMax / 2.0), laserMin);
      settings.LaserAttenuatorPos = to;
      align::WriteAndWait(laserPos, TVariant(int64_t{to}));
    }
    SetFpsAndExposure(-1, -1);
    Wait(100);
  }
}

// ---------------------------------------------------------------------------------------------

void InstallAutoAlignment() {
  // TSystem gets its auto-alignment through this hook, so the function has to run before a system
  // asks for one.
  TSystem::MakeAutoAlignment = [](TSystem& System) {
    auto object = std::make_unique<TAutoAlignment>(&System);
    // Taken before the object is moved into the result. Moving the unique_ptr does not move the
    // object, so the pointer stays valid as long as the object lives.
    TAlignParams* params = &object->AlignParameter();
    return TAutoAlignmentMade{std::move(object), params};
  };
  TSystem::AlignedDichroicRecord = [](int32_t Channel) { return AlignedDichroic(Channel); };
}

}  // namespace vsk
