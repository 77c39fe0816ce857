#pragma once
// TAutoAlignment: the instrument's one auto-alignment object. It aligns one excitation laser at a
// time, its tilt mirror onto the confocal pinhole (and, later, its beam displacer onto a stored
// beam position or the focus of a sample), from the pictures of the pinhole, laser-beam and focus
// cameras. A run is Start, PrepareAfterLaserSelect, the procedures, Finish: the object chooses
// the laser and its input channel, takes the instrument into its alignment state in one
// transaction and gives everything but the aligned mirrors back at the end, whatever happened.
// A window (or a calibration tool without one) drives it and hears its progress through
// OnAutoAlignMsg / OnNoDlgAutoAlignMsg. GUI thread only.

#include <QPointF>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calibration/AutoAlignmentBase.h"
#include "calibration/BeamProfiles.h"
#include "calibration/FindAiryCenter.h"
#include "calibration/MDLaserList.h"
#include "instrument/model/FilterList.h"
#include "instrument/system/AlignmentFile.h"

class QObject;

namespace vsk {

namespace align {
class TStepTransaction;
}
class TBeamDisplacer;
class TDVAI;
class TDetector;
class TInputChannel;
class TScanner;

enum TAlignMethod : uint8_t { amSample, amSetpoint, amTestSample, amTestSetpoint };
// Which remembered device settings an optimised snapshot updates.
enum TAlignDomain : uint8_t { adPinhole, adFocus };

// Attenuator positions, gain and exposure found for one kind of measurement; negative: not yet.
struct TAlignDeviceSettings {
  int32_t LaserAttenuatorPos = -1;
  int32_t MainAttenuatorPos = -1;
  float CameraGain = -1;
  float CameraExposure = -1;
};

struct TGlobalStateDetectorEntry {
  TDetector* Detector = nullptr;
  bool GlobalState = false;
};

struct T3DPointF {
  float x = 0, y = 0, z = 0;
};

using TAutoAlignMsgEvent = std::function<void(const std::string& Msg, TAlignCmd Cmd, double X, double Y,
                                              int32_t Off, double X0, double X1, double Y0, double Y1)>;
using TAutoAlignNoDlgMsgEvent = std::function<void(const std::string& Msg)>;

// The parameter defaults of the auto-alignment, before the alignment file overrides them.
TAlignParams AutoAlignmentDefaultParams();

// The next position of one tilt-mirror axis of the pinhole alignment, for the error Err
// (reference minus spot, pixels) at position P: a step of Calib per pixel beyond the coarse
// limit, a fine step (at least one) between the limits, and where the error changed sign
// between two coarse steps the position at which the line through the last two errors crosses
// zero. PPrev and ErrPrev are the position and error of the previous iteration. Reversed: the
// vertical axis, whose moves go the other way.
int32_t PinholeTiltStep(int32_t P, int32_t PPrev, double Err, double ErrPrev, bool First, double Calib,
                        double StepIncFine, bool Invert, bool Reversed, double Fine, double Coarse);
// The same rule for one beam-displacer axis towards the set-point, on real positions: both axes
// move alike, the secant position is rounded to 0.1; Coarse tells whether the step was one of
// the coarse cases (after which the procedure pauses longer).
float BeamDisplacerStep(float P, float PPrev, double Err, double ErrPrev, bool First, double Calib,
                        double StepIncFine, bool Invert, double Fine, double Coarse, bool& CoarseStep);

// The z distances (metres) that depend on the objective: the step of the focus search, the
// defocus that spreads the cover slip's reflection into Airy rings, and the step of the Airy
// search. False for an objective none of them is known for.
struct TObjectiveZSteps {
  double FocusStep = 0;
  double DefocusOffset = 0;
  double AiryStep = 0;
};
bool ObjectiveZSteps(TObjectiveMedium Medium, int32_t Magnification, TObjectiveZSteps& Steps);

class TAutoAlignment : public TAutoAlignmentBase {
 public:
  // The most tilt-mirror corrections one pinhole alignment makes before it gives up.
  static constexpr int32_t kMaxPinholeIterations = 100;

  // Ready only with the focus, pinhole and laser-beam cameras of `Cameras` (the cameras the
  // hardware start-up opened when not given); "Camera is missing" is logged otherwise.
  explicit TAutoAlignment(TSystem* Sys, std::function<TCameraRoles()> Cameras = {});
  ~TAutoAlignment() override;

  // Start of a run: the side port and slip mirror checks (sample method), the laser and its
  // channel. False with the reason in ErrMsg.
  bool Start(std::string& ErrMsg, TLaserWithAux* ForceSelectedLA = nullptr);
  // End of every run: the system state given back when it was taken, the external lasers off
  // when internal ones are on.
  void Finish();
  // The running procedure stops at its next abort check.
  void Abort() { FIsAlignmentRunning = false; }
  void OnInterlockTimer() override;

  // Both sinks may be served by one message; the text-only one only hears texts.
  void WriteMsg(const std::string& Msg, TAlignCmd Cmd, double X, double Y, int32_t Off, double X0, double X1,
                double Y0, double Y1) override;
  void WriteMsg(const std::string& Msg, TAlignCmd Cmd = acNone) { WriteMsg(Msg, Cmd, 0, 0, 0, 0, 0, 0, 0); }
  void WriteDisplacement(double H, double V);
  void DisplayError(double Value);
  bool SetCameraSelected(TCamera* Camera) override;
  bool SetCameraGain(float Gain);
  // The main scanner's z (NaN without scanner or when it cannot be read), and a move of it that
  // answers the position read back (NaN on failure).
  float GetFocusZPos();
  float SetFocusZPos(float Z);
  TBeamDisplacer* GetBeamDisplacer() const;
  // Brings the brightest pixels of the selected camera into the band of the optimisation,
  // with the laser's attenuators and, once, the camera gain.
  bool GetOptimizedSnapshot(std::string& Msg, bool StopWhenLow, TAlignDomain Domain);
  void InitLaserAssemblyListByMajorDic() { FMDLaserList->InitLaserAssemblyListByMajorDic(*this); }

  // Laser and device selection.
  bool SetAlignmentDevices(std::string& Msg, TLaserWithAux* ForceSelectedLA);
  bool SetAlignmentInputChannel(std::string& Msg);
  bool PrepareLaser(std::string& ErrMsg, bool& NewLaser, TLaserWithAux* ForceSelectedLA);
  bool CheckMorvi2Sync(std::string& Msg);
  void EnsureOnlyInternalOrExternalLasers();

  // System preparation and restore.
  bool PrepareAfterLaserSelect(std::string& ErrMsg, TLaserWithAux* ForceSelectedLA = nullptr);
  bool PreAlign();
  bool PostAlign();
  void DisableAllDetectors();
  void RestoreAllDetectors();
  bool ResetPinholeWithWait();

  // The laser centred on the pinhole by its tilt mirror.
  bool AlignPinhole(std::string& ErrMsg);
  // The beam on its stored set-point of the laser-beam camera by the channel's beam displacer.
  bool AlignFocusFromSetpoint(std::string& ErrMsg);
  // The Airy pattern of the cover-slip reflection balanced around the window's centre on the
  // focus camera by the channel's beam displacer.
  bool AlignFocusFromSample(std::string& ErrMsg);
  // The Airy window of the sample variant: its centre and half width in pixels.
  void SetAiryWindow(QPoint Center, int32_t Radius) {
    FAiryCenter = Center;
    FAiryRadius = Radius;
  }
  // Pinhole and beam-displacer alignment repeated until the beam needs no correction (five
  // cycles at most), then the positions and the device state saved.
  bool DoSetpointAlignment(std::string& ErrMsg);
  // The whole run for one laser, without a window.
  bool SetpointAlignmentNoGui(std::string& ErrMsg, TLaserWithAux* ForceSelectedLA);
  // The beam's position on the laser-beam camera saved as the laser's set-point.
  bool MeasSetpoints(std::string& ErrMsg);
  static constexpr int32_t kMaxSetpointCycles = 5;

  // The focus camera on the cover slip's reflection: the laser on, the analysis window in the
  // image's middle, the scanner's z at 0. The laser stays on for the steps that follow; every
  // failure of these steps closes its shutter. CalcFocusPos 0 centres the window on the
  // profiles' maxima, any other value on their barycentres.
  bool DoSampleAlignment2_PrepareFocus(std::string& ErrMsg);
  // One frame: the window onto the spot and the attenuator-corrected brightness.
  bool DoSampleAlignment2_GetFocusProfiles(std::string& ErrMsg, int32_t CalcFocusPos);
  // The brightest of 25 z positions around the last best one.
  bool DoSampleAlignment2_OptimizeFocus(std::string& ErrMsg, int32_t CalcFocusPos);
  // Defocus until the left edge of the rings meets the window's left edge.
  bool DoSampleAlignment3_PrepareAiry(std::string& ErrMsg, int32_t CalcFocusPos);
  // One frame of the rings inside the window, for the live display.
  bool DoSampleAlignment3_GetAiryProfiles(std::string& ErrMsg);
  static constexpr int32_t kFocusSearchHalfSteps = 12;

  // Step 0 of every further laser: the next laser of the list (IsSelected false when none is
  // left) and the instrument dark; the previous laser's remembered settings forgotten.
  bool DoSampleAlignment0_PrepareNextLaser(std::string& ErrMsg, bool& IsSelected);
  // Step 1: the first pinhole alignment of the laser. Failures reach the messages and the log
  // only; ErrMsg stays empty.
  bool DoSampleAlignment1_InitialPinhole(std::string& ErrMsg);
  // The final step: focus and pinhole alignment alternated (five cycles at most), the set-point
  // measured, the channel and the device state saved. ErrMsg stays empty.
  bool DoSampleAlignment(std::string& ErrMsg);
  static constexpr double kAiryZLimit = 4.5e-5;

  // The window's yes/no question; without one the answer is no.
  std::function<bool(const std::string& Question)> OnConfirm;
  TAutoAlignMsgEvent OnAutoAlignMsg;
  TAutoAlignNoDlgMsgEvent OnNoDlgAutoAlignMsg;
  // Where the scanners come from: the hardware start-up's current and galvo scanners unless set.
  void SetScannerSource(std::function<TScanner*()> Main, std::function<TScanner*()> Galvo) {
    FMainScanner = std::move(Main);
    FGalvoScanner = std::move(Galvo);
  }

  // The instrument object whose field values the set-point alignment saves; the program's one
  // unless set.
  void SetInstrument(TDVAI* Instrument) { FInstrument = Instrument; }

  TAlignParams& AlignParameter() { return FAlignParams; }
  TAlignMethod AlignMethod() const { return FAlignMethod; }
  void SetAlignMethod(TAlignMethod Value) { FAlignMethod = Value; }
  TLaserWithAux* LaserAssemblySelected() const { return FLaserAssemblySelected; }
  TInputChannel* InputChannelSelected() const { return FInputChannelSelected; }
  TMDLaserList& MDLaserList() { return *FMDLaserList; }
  TBeamProfiles& Profiles() { return FProfiles; }
  float ProfThreshold() const { return FProfThreshold; }
  QPointF SetPointLaserBeam() const { return FSetPointLaserBeam; }
  const TAlignDeviceSettings& AlignPinholeSettings() const { return FAlignPinholeSettings; }
  const TAlignDeviceSettings& AlignFocusSettings() const { return FAlignFocusSettings; }
  int32_t AlignPinholeLEDIntensity() const { return FAlignPinholeLEDIntensity; }
  float CameraExposureLED() const { return FCameraExposureLED; }
  bool PinholeIsOptimal() const { return FPinholeIsOptimal; }
  bool IsPrepared() const { return FIsPrepared; }
  int32_t AiryRadius() const { return FAiryRadius; }
  QPoint AiryCenter() const { return FAiryCenter; }
  double FocusIntensity() const { return FFocusIntensity; }
  float FocusMaxIntensityZPos() const { return FFocusMaxIntensityZPos; }
  int32_t InvertZ() const { return FInvertZ; }
  const T3DPointF& TovaselPos() const { return FTovaselPos; }
  float FocusZPos() const { return FFocusZPos; }
  const std::vector<TGlobalStateDetectorEntry>& GlobalStateDetectors() const { return FGlobalStateDetectors; }
  uint64_t AlignLogHandle() const { return FAlignLogHandle; }
  // The window the object holds (freed with it).
  void SetAutoAlignDlg(std::unique_ptr<QObject> Dlg);

 protected:
  // The closing transaction of the pinhole alignment: laser shutter closed, LED dark.
  bool CloseLaserShutterAndLED(bool Wait);
  // Clears the profiles and adds those of `Frames` snapshots of the selected camera, normalised
  // by NumFrames; false with the reason in Msg.
  bool MeasureProfiles(std::string& Msg, int32_t Frames, float Threshold, TAlignThresholtMethod Method);
  // Adds to `Step` what puts the selected laser onto the laser-beam camera: its shutter open, an
  // internal laser's head at full intensity and on, its attenuator at `Settings`' position or
  // fully open and the main attenuator at its position or closed; an external laser's attenuator
  // goes at once to its position or its minimum.
  // The start of a beam-displacer run: the laser onto the camera, the calibration mirror to
  // `SlipMirror`, the camera prepared and optimised; false with the reason in ErrMsg (empty when a
  // transaction did not finish).
  // The selected channel's beam displacer with both axes; null with the reason without it or a laser.
  TBeamDisplacer* DisplacerOfRun(std::string& ErrMsg);
  bool PrepareBeamCamera(std::string& ErrMsg, int32_t SlipMirror, bool MainOpenWhenUnknown, bool StopWhenLow);
  void OpenLaserForBeamCamera(align::TStepTransaction& Step, const TAlignDeviceSettings& Settings,
                              bool MainOpenWhenUnknown = false);
  void LogInfoText(const std::string& Text) const;
  // The channel's tilt-mirror and beam-displacer positions saved; then the dichroic recorded and
  // the device state as the last known good one. Nothing of that when the first fails (with
  // FailText as the message).
  bool SaveAlignedChannel(const std::string& FailText);
  // The focus or pinhole procedure of one alignment cycle with its start, done, failure (sent
  // and logged, ending in FailEnd) and abort (ending in AbortEnd) messages.
  bool RunCycleStep(const std::string& Name, bool (TAutoAlignment::*Procedure)(std::string&),
                    const std::string& DoneText, const std::string& FailEnd, const std::string& AbortEnd);
  // The steps of the focus and Airy preparation. RunLaserStep runs one: a false result or an
  // exception (logged under Context) closes the laser's shutter.
  bool RunLaserStep(std::string& ErrMsg, const char* Context, const std::function<bool()>& Body);
  bool TakeFocusFrame(std::string& ErrMsg, bool Window, const std::string& Indent);
  void CenterAiryWindow(int32_t CalcFocusPos);
  void ShowAiryWindow();
  void SendAiryWindow();
  bool CloseLaserShutter();
  bool ObjectiveSteps(std::string& ErrMsg, const char* UnknownText, TObjectiveZSteps& Steps);
  bool MoveFocusZ(float Z);
  void LogErrorText(const std::string& Text) const;
  TScanner* MainScanner() const { return FMainScanner ? FMainScanner() : nullptr; }
  TScanner* GalvoScannerOf() const { return FGalvoScanner ? FGalvoScanner() : nullptr; }

  std::unique_ptr<QObject> FAutoAlignDlg;
  TLaserWithAux* FLaserAssemblySelected = nullptr;
  TInputChannel* FInputChannelSelected = nullptr;
  std::unique_ptr<TMDLaserList> FMDLaserList;
  std::vector<TGlobalStateDetectorEntry> FGlobalStateDetectors;
  TAlignDeviceSettings FAlignFocusSettings;
  TAlignDeviceSettings FAlignPinholeSettings;
  int32_t FAlignPinholeLEDIntensity = -1;
  float FCameraExposureLED = -1;
  TAlignParams FAlignParams;
  QPointF FSetPointLaserBeam{-1, -1};
  float FProfThreshold = 0;
  int32_t FAiryRadius = 0;
  QPoint FAiryCenter;
  TBeamProfiles FProfiles;
  T3DPointF FTovaselPos;
  float FFocusZPos = 0;
  float FFocusMaxIntensityZPos = 0;
  double FFocusIntensity = 0;
  TAlignMethod FAlignMethod = amSample;
  bool FPinholeIsOptimal = false;
  bool FLaserBeamIsOptimal = false;
  std::unique_ptr<TFindAiryCenter> FFindAiryCenter;
  uint64_t FAlignLogHandle = 0;
  int32_t FInvertZ = 1;
  bool FIsPrepared = false;

 private:
  std::function<TScanner*()> FMainScanner;
  std::function<TScanner*()> FGalvoScanner;
  TDVAI* FInstrument = nullptr;
};

// Lets TSystem::CreateAutoAlignment make the auto-alignment object and the system answer which
// dichroic position each input channel was aligned for (the program calls it once at start-up,
// before the instrument is loaded).
void InstallAutoAlignment();

}  // namespace vsk
