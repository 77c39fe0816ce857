/*
 * Steers a two-axis polarisation controller until the light reaching a polarimeter has a wanted
 * Stokes vector, laser by laser. ReadPolarization measures the present state of the pending list
 * entries and stores it as their targets; OptimizePolarization takes the entries marked for use
 * and searches the motor positions that reproduce Target. That search is a downhill simplex on
 * integer motor steps, and evaluating a point means moving the motors and averaging polarimeter
 * readings. FIsRunning and FIsInterlock are the shared stop conditions; ReadPolarization leaves
 * FIsRunning false, so it has to be set again before an optimisation can get anywhere.
 */
#include "calibration/ISMAutoCalib.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <typeinfo>

#include "calibration/AutoAlignment.h"
#include "calibration/AutoAlignmentSupport.h"
#include "calibration/CalibrationSupport.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/LaserWithAux.h"
#include "instrument/devices/Polarisation.h"
#include "instrument/startup/HardwareUnit.h"

namespace vsk {

namespace {

// Halves to even, as the search's contraction and shrink points are rounded.
int32_t RoundHalfEven(double Value) {
  return align::Round(Value);
}

std::string PosText(const char* Prefix, const TSimplexPoint& P) {
  return PolText("%sPos=(%d, %d), Err=%.5f", Prefix, P.Pos.X, P.Pos.Y, P.Err);
}

}  // namespace

// Text beyond 1023 characters is cut off. The arguments are not type-checked against Fmt, so
// strings must be passed as c_str() and the number types must match the format exactly.
std::string PolText(const char* Fmt, ...) {
  char text[1024];
  va_list args;
  va_start(args, Fmt);
  std::vsnprintf(text, sizeof text, Fmt, args);
  va_end(args);
  return text;
}

// For ptCircularR only s3 counts: in a normalised, fully polarised vector s3 = ±1 already forces
// s1 and s2 to 0. The sign matters, so the opposite handedness gives an error of 2. Otherwise it
// is the mean of three deviations: target (1, 0, 0) and measured (0.97, 0.02, -0.01) give (0.03 +
// 0.02 + 0.01) / 3 = 0.02.
double PolarizationError(const TNormalizedStokes& Measured, const TNormalizedStokes& Target, TPolType Type) {
  if (Type == ptCircularR) return std::abs(Measured.s3 - Target.s3);
  return (std::abs(Measured.s1 - Target.s1) + std::abs(Measured.s2 - Target.s2) +
          std::abs(Measured.s3 - Target.s3)) /
         3;
}

// Nelder-Mead search in two dimensions: the worst corner of a triangle is replaced step by step
// until the best error is within Tolerance. False means a failed measurement, a stop through
// KeepGoing or the iteration limit. Final is written on convergence and at the limit; after the
// other two it keeps its former content.
bool TPolSimplex::Run(TPoint P0, float Tolerance) {
  Converged = false;
  Iterations = 0;
  std::array<TSimplexPoint, 3> s{};
  s[0].Pos = P0;
  // One corner is offset along each axis, so the start triangle is not degenerate; three points on
  // one line could never leave that line.
  s[1].Pos = {P0.X + kStartStep, P0.Y};
  s[2].Pos = {P0.X, P0.Y + kStartStep};
  for (TSimplexPoint& p : s) {
    if (!Measure(p)) return false;
    Debugout(PosText("", p));
  }
  // The point is reset before measuring, so no values of an earlier candidate survive in it.
  auto measured = [this](TPoint pos, TSimplexPoint& out) {
    out = TSimplexPoint{};
    out.Pos = pos;
    return Measure(out);
  };
  for (int32_t k = 1;; ++k) {
    Iterations = k;
    // Asked once per iteration, so a stop takes effect after the measurements under way, at most
    // four: reflection, contraction and the two of a shrink.
    if (!KeepGoing()) return false;
    std::stable_sort(s.begin(), s.end(), TSimplexPointComparer());
    // These are references to the array slots, not copies. They have to be bound after the sort,
    // and assigning to W or G below replaces that corner for the next iteration.
    TSimplexPoint &B = s[0], &G = s[1], &W = s[2];
    Debugout(PosText("Best ", B));
    OnBest(B);
    // Tested before the iteration limit, so a triangle that gets good enough in the last permitted
    // iteration still counts as converged.
    if (B.Err <= Tolerance) {
      Final = s;
      Converged = true;
      return true;
    }
    if (k >= kMaxIterations) {
      Final = s;
      Debugout("Failed to converge");
      return false;
    }
    // Integer arithmetic truncates toward zero.
    const TPoint C{(B.Pos.X + G.Pos.X) / 2, (B.Pos.Y + G.Pos.Y) / 2};
    // Reflection of the worst corner through C, the middle of the other two. With B = (0, 0), G =
    // (10, 0) and W = (0, 10), C is (5, 0) and R is (10, -10).
    TSimplexPoint R;
    if (!measured({C.X + (C.X - W.Pos.X), C.Y + (C.Y - W.Pos.Y)}, R)) return false;
    // Better than the best so far: try going as far again in the same direction, (15, -20) in the
    // example, and keep the better of the two points.
    if (B.Err > R.Err) {
      TSimplexPoint E;
      if (!measured({R.Pos.X + (R.Pos.X - C.X), R.Pos.Y + (R.Pos.Y - C.Y)}, E)) return false;
      W = R.Err > E.Err ? E : R;
      continue;
    }
    // Not a new best, but better than the second corner, so R will not be the worst one of the
    // next triangle and is worth keeping without further measurements.
    if (R.Err < G.Err) {
      W = R;
      continue;
    }
    // Contraction: go halfway from the better of W and R towards C. In the example this is (2, 5)
    // from W, as 2.5 rounds to 2, or (8, -5) from R, as 7.5 rounds to 8.
    const TSimplexPoint& Q = R.Err > W.Err ? W : R;
    TSimplexPoint K;
    if (!measured({RoundHalfEven(Q.Pos.X + (C.X - Q.Pos.X) * 0.5), RoundHalfEven(Q.Pos.Y + (C.Y - Q.Pos.Y) * 0.5)},
                  K))
      return false;
    if (W.Err > K.Err) {
      W = K;
      continue;
    }
    // Nothing beat the worst corner, so the triangle shrinks: G and W move halfway to B and are
    // measured again, while B keeps its earlier measurement.
    TSimplexPoint g2, w2;
    if (!measured({RoundHalfEven(G.Pos.X + (B.Pos.X - G.Pos.X) * 0.5),
                   RoundHalfEven(G.Pos.Y + (B.Pos.Y - G.Pos.Y) * 0.5)},
                  g2))
      return false;
    G = g2;
    if (!measured({RoundHalfEven(W.Pos.X + (B.Pos.X - W.Pos.X) * 0.5),
                   RoundHalfEven(W.Pos.Y + (B.Pos.Y - W.Pos.Y) * 0.5)},
                  w2))
      return false;
    W = w2;
  }
}

TISMAutoCalib::TISMAutoCalib(TSystem* Sys, std::unique_ptr<TPAXBase> Polarimeter, const TGUIWait* Wait)
    : TAutomationProc(Sys), FWait(Wait != nullptr ? *Wait : AutomationWait()) {
  FPAX1000 = Polarimeter ? std::move(Polarimeter) : std::make_unique<TPAX1000>(FWait);
  // Without a ready system just the polarimeter is set up. The fields added below are the ones
  // PreProcess walks through; no laser field is among them, so those it looks for must enter the
  // list elsewhere.
  if (!FIsReady || FSystem == nullptr) return;
  TMOU* mou = FSystem->GetMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  if (confocal != nullptr && confocal->GetSlipMirrorTovasel() != nullptr)
    FFieldValueList.Add(confocal->GetSlipMirrorTovasel()->GetPosition());
  if (TMicBody* body = FSystem->GetMicBody(); body != nullptr && body->GetSidePort() != nullptr)
    FFieldValueList.Add(body->GetSidePort()->GetPosition());
  if (TMicControl* control = FSystem->GetMicControl();
      control != nullptr && control->GetMarkerSwitch() != nullptr)
    FFieldValueList.Add(control->GetMarkerSwitch()->GetPosition());
  TDetectionUnit* detection = mou != nullptr ? mou->GetDetectionUnit() : nullptr;
  // The null check sits in the loop condition, so a missing detection unit simply gives no rounds.
  // PreProcess finds the detectors to switch off through the Enabled fields added here.
  for (int32_t g = 0; detection != nullptr && g < detection->GetDetectorGroupCount(); ++g) {
    TDetectorGroup* group = detection->GetDetectorGroupByIdx(g);
    for (int32_t a = 0; group != nullptr && a < group->GetDetectorAssemblyCount(); ++a) {
      TDetectorAssembly* assembly = group->GetDetectorAssemblyByIdx(a);
      TDetector* detector = assembly != nullptr ? assembly->GetDetector() : nullptr;
      if (detector != nullptr && detector->GetEnabled() != nullptr) FFieldValueList.Add(detector->GetEnabled());
    }
  }
}

TISMAutoCalib::~TISMAutoCalib() = default;

void TISMAutoCalib::Debugout(const std::string& Msg) const {
  if (OnDebugMsg) OnDebugMsg(Msg);
}

// Detectors are switched off one by one, with a wait for each, before the lasers are touched. Then
// the listed laser heads are set to disabled and to their configured intensity in one transaction,
// whose outcome is the result.
bool TISMAutoCalib::PreProcess() {
  if (!TAutomationProc::PreProcess()) return false;
  for (int32_t i = 0; i < FFieldValueList.Count(); ++i) {
    TField* field = FFieldValueList.Items(i).Field();
    TDevice* device = field != nullptr ? field->ParentDevice() : nullptr;
    // typeid compares the exact class, so classes derived from TDetector or TEnabled are not
    // matched here, unlike with the dynamic_casts further down. The null test must come first, as
    // typeid of a dereferenced null pointer throws.
    if (device != nullptr && typeid(*device) == typeid(TDetector) && typeid(*field) == typeid(TEnabled))
      align::WriteAndWait(field, TVariant(false));
  }
  TRunTransaction run;
  TSettingsManager* store = HardwareSettings();
  for (int32_t i = 0; i < FFieldValueList.Count(); ++i) {
    TField* field = FFieldValueList.Items(i).Field();
    TDevice* device = field != nullptr ? field->ParentDevice() : nullptr;
    if (device == nullptr || dynamic_cast<TLaserHead*>(device) == nullptr) continue;
    if (dynamic_cast<TLaserEnabled*>(field) != nullptr) run.Set(field, TVariant(false));
    if (dynamic_cast<TLaserIntensity*>(field) != nullptr) {
      // 100 applies when the head has no laser assembly as parent, there is no settings store or
      // no entry exists. The entry is looked up by nominal wavelength, for instance "488" under
      // "Laser".
      int64_t intensity = 100;
      if (auto* assembly = dynamic_cast<TLaserAssembly*>(device->GetParent()); assembly != nullptr && store != nullptr) {
        const uint64_t handle = store->GetSettingsHandle("Laser", std::to_string(assembly->Wavelength(wtNominal)));
        if (handle != kNoSetting) intensity = store->GetInteger(handle, 100);
      }
      run.Set(field, TVariant(double(intensity)));
    }
  }
  return run.Execute();
}

// This and the next three methods forward to the polarimeter and turn a failure into a debug
// message with its last error, so callers need only look at the result.
bool TISMAutoCalib::ConnectPAX1000() {
  if (FPAX1000->Connect()) return true;
  Debugout(FPAX1000->LastError());
  return false;
}

void TISMAutoCalib::DeconnectPAX1000() {
  if (!FPAX1000->Deconnect()) Debugout(FPAX1000->LastError());
}

bool TISMAutoCalib::SetMeasMode(int32_t Mode) {
  if (FPAX1000->SetMeasMode(Mode)) return true;
  Debugout(FPAX1000->LastError());
  return false;
}

bool TISMAutoCalib::GetMeasMode(int32_t& Mode) {
  if (FPAX1000->GetMeasMode(Mode)) return true;
  Debugout(FPAX1000->LastError());
  return false;
}

// Takes the polarimeter's latest scan. On failure the four outputs stay untouched and OnPowerMeas
// is not called.
bool TISMAutoCalib::NormalizedStokes(double& s1, double& s2, double& s3, double& TotPower) {
  TNormalizedStokes stokes;
  TPolPower power;
  if (!FPAX1000->GetLatestScan(stokes, power)) {
    Debugout(FPAX1000->LastError());
    return false;
  }
  s1 = stokes.s1, s2 = stokes.s2, s3 = stokes.s3, TotPower = power.TotalPower;
  if (OnPowerMeas) OnPowerMeas(TotPower);
  return true;
}

TPolController* TISMAutoCalib::GetPolController() const {
  TMOU* mou = FSystem != nullptr ? FSystem->GetMOU() : nullptr;
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  return confocal != nullptr ? confocal->GetPolController() : nullptr;
}

std::string TISMAutoCalib::MajorDicName(int32_t Idx) const {
  TMajorDichroic* dichroic = GetMajorDichroic();
  if (dichroic == nullptr || dichroic->GetPosition() == nullptr) return {};
  // The names are indexed by the position field: its range is theirs.
  TField* names = dichroic->GetArrayField(dichroic->GetPosition());
  // Indices outside the position range give an empty name. This also covers the markers -1 (not
  // read yet) and -2 (no position found) of a list entry as long as the range starts at 0 or
  // above.
  if (names == nullptr || Idx < align::MinOf(dichroic->GetPosition()) || Idx > align::MaxOf(dichroic->GetPosition()))
    return {};
  return PositionNameAt(names, Idx);
}

// Both axes go into one transaction, and the result is true only if that succeeds. FailText is
// also reported when the controller or one of its axes is missing.
bool TISMAutoCalib::MoveController(TPoint Pos, const char* FailText) {
  TPolController* controller = GetPolController();
  bool ok = false;
  if (controller != nullptr && controller->GetPositionStepsX() != nullptr && controller->GetPositionStepsY() != nullptr) {
    align::TStepTransaction t;
    t.Set(controller->GetPositionStepsX(), TVariant(int64_t{Pos.X}));
    t.Set(controller->GetPositionStepsY(), TVariant(int64_t{Pos.Y}));
    ok = t.Run(FWait);
  }
  if (!ok) Debugout(FailText);
  return ok;
}

bool TISMAutoCalib::ResetPolControllerStartPos() {
  return MoveController(FStartPosition, "Setting PolController start position failed.");
}

// Evaluates one simplex point: move, then average three readings taken 100 ms apart. The error
// comes from the averaged vector, not from averaged errors, so noise of opposite sign cancels out.
// One failed reading discards the point.
bool TISMAutoCalib::MeasureError(TSimplexPoint& Point, const TNormalizedStokes& Target, TPolType Type) {
  if (!MoveController(Point.Pos, "Setting PolController position failed.")) return false;
  double sum[4] = {0, 0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    GUISleep(100, FWait);
    double s1 = 0, s2 = 0, s3 = 0, power = 0;
    if (!NormalizedStokes(s1, s2, s3, power)) {
      Debugout("Failed to measure Stokes vector.");
      return false;
    }
    sum[0] += s1, sum[1] += s2, sum[2] += s3, sum[3] += power;
  }
  Point.Stokes.Put(sum[0] / 3, sum[1] / 3, sum[2] / 3);
  Point.TotPower = sum[3] / 3;
  Point.Err = PolarizationError(Point.Stokes, Target, Type);
  // The factor 1e6 turns watts into the microwatts of the text.
  Debugout(PolText("Measured Stokes s1=%.5f, s2=%.5f, s3=%.5f, TotPower=%.3f uW", Point.Stokes.s1, Point.Stokes.s2,
                  Point.Stokes.s3, Point.TotPower * 1e6));
  return true;
}

// The search starts from wherever the controller stands, so the caller decides on the start by
// resetting it or not. If the search fails, the controller is not moved back.
bool TISMAutoCalib::OptimizePolCntrPosition(const TNormalizedStokes& Target, TPolType Type, float Tolerance) {
  Debugout(PolText("Target s1=%.5f, s2=%.5f, s3=%.5f", Target.s1, Target.s2, Target.s3));
  TPolController* controller = GetPolController();
  if (controller == nullptr || controller->GetPositionStepsX() == nullptr || controller->GetPositionStepsY() == nullptr)
    return false;
  const TPoint p0{align::ReadInt(controller->GetPositionStepsX()), align::ReadInt(controller->GetPositionStepsY())};
  TPolSimplex simplex;
  simplex.Measure = [&](TSimplexPoint& p) { return MeasureError(p, Target, Type); };
  simplex.KeepGoing = [this] { return FIsRunning && !FIsInterlock; };
  simplex.Debugout = [this](const std::string& m) { Debugout(m); };
  simplex.OnBest = [this](const TSimplexPoint& b) {
    if (OnIteration) OnIteration(b.Stokes, float(b.Err), float(b.TotPower));
  };
  if (!simplex.Run(p0, Tolerance)) return false;
  Debugout(PolText("Converged in %d iterations", simplex.Iterations));
  // Final was copied after sorting, so its first element is the best corner. The motors must be
  // sent there explicitly, because the last point measured may have been another one.
  const TSimplexPoint& best = simplex.Final[0];
  align::WriteAndWait(controller->GetPositionStepsX(), TVariant(int64_t{best.Pos.X}));
  align::WriteAndWait(controller->GetPositionStepsY(), TVariant(int64_t{best.Pos.Y}));
  Debugout("Final simplex:");
  for (const TSimplexPoint& p : simplex.Final) Debugout(PosText("    ", p));
  return true;
}

// Fmt must take two integers and a string, in this order: nominal wavelength, LCU, dichroic name.
// The LCU is shown counting from 1; 0 stands for none.
std::string TISMAutoCalib::LaserText(const char* Fmt, TLaserAssembly* LA, int32_t MajorDicIdx) const {
  const int32_t lcu = LA->GetLCU() != nullptr ? LA->GetLCU()->GetLCUIndex() + 1 : 0;
  return PolText(Fmt, LA->Wavelength(wtNominal), lcu, MajorDicName(MajorDicIdx).c_str());
}

bool TISMAutoCalib::SwitchLaser(TLaserAssembly* LA, bool On) {
  TLaserHead* head = LA->GetLaserHead();
  if (head != nullptr && align::WriteAndWait(head->GetLaserEnabled(), TVariant(On))) return true;
  Debugout(On ? "Switching the laser on failed." : "Switching the laser off failed.");
  return false;
}

bool TISMAutoCalib::SwitchShutter(TLaserAssembly* LA, bool Open) {
  TShutter* shutter = LA->GetShutter();
  if (shutter != nullptr && align::WriteAndWait(shutter->GetEnabled(), TVariant(Open))) return true;
  Debugout(Open ? "Opening the shutter failed." : "Closing the shutter failed.");
  return false;
}

// Both calls are made before the results are combined. Written as one && expression, a laser that
// fails to switch off would leave its shutter open.
bool TISMAutoCalib::Darken(TLaserAssembly* LA) {
  const bool off = SwitchLaser(LA, false);
  const bool closed = SwitchShutter(LA, false);
  return off && closed;
}

bool TISMAutoCalib::NeedsAlignment() const {
  TMajorDichroic* dichroic = GetMajorDichroic();
  return dichroic != nullptr && dichroic->CheckNeedAlignment();
}

// A SetpointAlignment hook takes precedence over the system's own alignment. Without either the
// result is false and Error stays as it was.
bool TISMAutoCalib::RunAlignment(TLaserAssembly* LA, std::string& Error) {
  if (SetpointAlignment) return SetpointAlignment(LA, Error);
  auto* alignment = FSystem != nullptr ? dynamic_cast<TAutoAlignment*>(FSystem->AutoAlignment()) : nullptr;
  if (alignment == nullptr) return false;
  TLaserWithAux wrapped(LA);
  return alignment->SetpointAlignmentNoGui(Error, &wrapped);
}

bool TISMAutoCalib::DoAutoAlignFromSetpoint(TLaserAssembly* LA) {
  if (!SetpointAlignment && (FSystem == nullptr || dynamic_cast<TAutoAlignment*>(FSystem->AutoAlignment()) == nullptr))
    return false;
  // True as well when nothing had to be done. Past this point the major dichroic exists, since
  // NeedsAlignment is false without one.
  if (!NeedsAlignment()) {
    Debugout("No AutoAlignment needed.");
    return true;
  }
  TMajorDichroic* dichroic = GetMajorDichroic();
  const int32_t position = align::ReadInt(dichroic->GetPosition());
  Debugout(LaserText("Start AutoAlignment for WL=%d, LCU=%d, MajorDic=%s", LA, position));
  if (!FUseFakeSystem) {
    std::string error;
    if (!RunAlignment(LA, error)) {
      Debugout(error);
      return false;
    }
  }
  Debugout(LaserText("Finished AutoAlignment for WL=%d, LCU=%d, MajorDic=%s", LA, position));
  return true;
}

// For each used entry: set the dichroic, light the laser, align if needed, search, store the
// steps, darken. True means that the walk reached its end, not that every entry converged.
bool TISMAutoCalib::OptimizePolarization(TPolSettingList& List, TPolType Type, float Tolerance) {
  if (!ResetPolControllerStartPos()) return false;
  TMajorDichroic* dichroic = GetMajorDichroic();
  TPolController* controller = GetPolController();
  if (controller == nullptr) return false;
  // Entries whose auto-alignment failed are tried once more after the others, never twice in a
  // walk nor passed over.
  std::vector<TPolSetting*> walk;
  for (auto& entry : List)
    if (entry->Use) walk.push_back(entry.get());
  // The second pass holds just the entries whose alignment failed in the first; a second failure
  // drops them.
  for (int pass = 0; pass < 2 && !walk.empty(); ++pass) {
    std::vector<TPolSetting*> retry;
    for (TPolSetting* entry : walk) {
      TLaserAssembly* LA = entry->LaserAssembly;
      if (LA == nullptr) continue;
      Debugout(PolText("Start optimization for WL=%d, LCU=%d, MajorDic=%s, Scanner=%s", LA->Wavelength(wtNominal),
                      LA->GetLCU() != nullptr ? LA->GetLCU()->GetLCUIndex() + 1 : 0,
                      MajorDicName(entry->MajorDicIdx).c_str(), entry->Scanner.c_str()));
      if (dichroic != nullptr) align::WriteAndWait(dichroic->GetPosition(), TVariant(int64_t{entry->MajorDicIdx}));
      if (!SwitchLaser(LA, true) || !SwitchShutter(LA, true)) {
        if (!Darken(LA)) return false;
        continue;
      }
      // With neither hook nor system alignment the entry is optimised unaligned, whereas
      // DoAutoAlignFromSetpoint returns false in that case.
      if (NeedsAlignment() && (SetpointAlignment || dynamic_cast<TAutoAlignment*>(FSystem->AutoAlignment()))) {
        Debugout(LaserText("Start AutoAlignment for WL=%d, LCU=%d, MajorDic=%s", LA, entry->MajorDicIdx));
        std::string error;
        if (!FUseFakeSystem && !RunAlignment(LA, error)) {
          Debugout(LaserText("AutoAlignment failed for WL=%d, LCU=%d, MajorDic=%s", LA, entry->MajorDicIdx));
          Debugout("    Last message from AutoAlign: " + FAutoAlignMsg);
          if (!Darken(LA)) return false;
          retry.push_back(entry);
          continue;
        }
        Debugout(LaserText("Finished AutoAlignment for WL=%d, LCU=%d, MajorDic=%s", LA, entry->MajorDicIdx));
      }
      // Circular searches each begin at the start position. Linear ones go on from where the
      // previous entry left the controller.
      if (Type == ptCircularR && !ResetPolControllerStartPos()) {
        Debugout("Skipping this combination. Resetting PolController start position failed.");
        if (!Darken(LA)) return false;
        continue;
      }
      SwitchShutter(LA, true);
      FPAX1000->SetWavelength(LA->Wavelength(wtReal));
      // -1 marks "no position found" and stays if the search fails. Entries that drop out before
      // this line keep their earlier values.
      entry->StepsL4 = -1;
      entry->StepsL2 = -1;
      // A negative Tolerance asks for the default of the type. It is replaced once and then holds
      // for the remaining entries, which share the same Type.
      if (Tolerance < 0) Tolerance = Type == ptLinear ? 0.01f : 0.001f;
      if (OptimizePolCntrPosition(entry->Target, Type, Tolerance)) {
        entry->StepsL4 = align::ReadInt(controller->GetPositionStepsX());
        entry->StepsL2 = align::ReadInt(controller->GetPositionStepsY());
        double s1 = 0, s2 = 0, s3 = 0, power = 0;
        if (NormalizedStokes(s1, s2, s3, power)) {
          entry->Result.Put(s1, s2, s3);
          entry->TotalPower = float(power);
        }
      }
      // A laser left on or a shutter left open ends the run: nothing more runs in that state.
      if (!Darken(LA)) return false;
      // Checked after darkening, so a stop leaves this laser off and its shutter closed.
      if (!FIsRunning || FIsInterlock) return false;
    }
    walk = std::move(retry);
  }
  return true;
}

// Fills Target, TotalPower and MajorDicIdx of entries whose MajorDicIdx is -1. There is no return
// value; entries still at -1 afterwards were not read.
void TISMAutoCalib::ReadPolarization(TPolSettingList& List) {
  FInterlockTimer->start();
  // Called directly so that the check below need not wait for the timer's first tick.
  OnInterlockTimer();
  auto stop = [this] {
    FInterlockTimer->stop();
    FIsRunning = false;
  };
  if (!FIsRunning || FIsInterlock) return stop();
  TMajorDichroic* dichroic = GetMajorDichroic();
  if (dichroic == nullptr || dichroic->GetPosition() == nullptr) return stop();
  // Pass 1 reads what the dichroic already reflects in its present position, without moving it.
  // Passes 2 to 6 move it to suit the first pending entry and read the other pending entries that
  // reflect there too.
  for (int pass = 1; pass <= 6; ++pass) {
    TPolSetting* first = nullptr;
    for (auto& entry : List)
      if (entry->MajorDicIdx == -1 && first == nullptr) first = entry.get();
    if (first == nullptr) break;
    if (pass == 1) {
      bool any = false;
      for (auto& entry : List)
        if (entry->LaserAssembly != nullptr && IsMajorDichroicReflecting(entry->LaserAssembly->Wavelength(wtReal)))
          any = true;
      if (!any) continue;
    } else {
      const int32_t position = GetMajorDichroicPosition(first->LaserAssembly->Wavelength(wtReal));
      if (position < 0) {
        // -2 takes the entry out of the pending ones; otherwise it would be picked first again in
        // each remaining pass.
        first->MajorDicIdx = -2;
        continue;
      }
      align::WriteAndWait(dichroic->GetPosition(), TVariant(int64_t{position}));
    }
    // Entries not read stay pending for a later pass; the list's order is never changed.
    for (size_t i = List.size(); i-- > 0;) {
      if (!FIsRunning || FIsInterlock) return stop();
      TPolSetting& entry = *List[i];
      TLaserAssembly* LA = entry.LaserAssembly;
      if (entry.MajorDicIdx != -1 || LA == nullptr || !IsMajorDichroicReflecting(LA->Wavelength(wtReal))) continue;
      const int32_t position = align::ReadInt(dichroic->GetPosition());
      if (!SwitchLaser(LA, true) || !SwitchShutter(LA, true)) {
        if (!Darken(LA)) return stop();
        continue;
      }
      if (DoAutoAlignFromSetpoint(LA)) {
        SwitchShutter(LA, true);
        FPAX1000->SetWavelength(LA->Wavelength(wtReal));
        // Gives the polarimeter a second with the new wavelength before its latest scan is taken.
        GUISleep(1000, FWait);
        Debugout(PolText("Reading polarization for WL=%d, MajorDic=%s", LA->Wavelength(wtNominal),
                        MajorDicName(position).c_str()));
        double s1 = 0, s2 = 0, s3 = 0, power = 0;
        // MajorDicIdx is set only together with a successful reading. After a failure the entry
        // stays at -1, and a later pass, if one is left, tries it again.
        if (NormalizedStokes(s1, s2, s3, power)) {
          entry.MajorDicIdx = position;
          entry.Target.Put(s1, s2, s3);
          entry.TotalPower = float(power);
        }
      } else {
        Debugout(LaserText("AutoAlignment failed for WL=%d, LCU=%d, MajorDic=%s", LA, position));
      }
      // The shutter closes after every reading as well, so no light is left on the polarimeter.
      if (!Darken(LA)) return stop();
    }
  }
  stop();
}

}  // namespace vsk
