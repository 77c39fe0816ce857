// The calibration runs' frame: calibration mode, the attenuator limits, the shared measurement
// steps, the debug files and the attenuator sweep.

#include "calibration/CalibrationRuns.h"

#include <QCoreApplication>

#include <cstdio>
#include <ctime>
#include <exception>
#include <typeinfo>

#include "calibration/AutoAlignment.h"
#include "calibration/AutoAlignmentSupport.h"
#include "calibration/CalibrationSupport.h"
#include "foundation/Logging.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/CalibCurve.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/LaserWithAux.h"
#include "instrument/devices/PowerDevices.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/FieldValues.h"
#include "platform/AtomicFile.h"

namespace vsk {

namespace {

using TRun = TRunTransaction;

TVariant Int(int64_t Value) {
  return CalibInt(Value);
}

}  // namespace

// The fields gathered here join FFieldValueList, which PreProcess walks to pick its settings; a
// field that is not on the list is left alone there. Absent devices and fields are skipped one by
// one, so an instrument without a power meter or turret still gets a usable list.
TCalibration::TCalibration(TSystem* Sys) : TAutomationProc(Sys) {
  if (!FIsReady) return;
  if (TPowermeter* meter = GetPowermeter()) {
    for (TField* field :
         {static_cast<TField*>(meter->GetWavelength()), static_cast<TField*>(meter->GetRange()),
          static_cast<TField*>(meter->GetUpdateTime())})
      if (field != nullptr) FFieldValueList.Add(field);
  }
  if (TSlipMirrorFB* slip = GetSlipMirrorTovasel(); slip != nullptr && slip->GetPosition() != nullptr)
    FFieldValueList.Add(slip->GetPosition());
  if (TFilterTurret* turret = GetFilterTurret(); turret != nullptr && turret->GetPosition() != nullptr)
    FFieldValueList.Add(turret->GetPosition());
  if (TField* epi = FirstFieldOf<TEnabled>(GetShutterEpi())) FFieldValueList.Add(epi);
  for (int32_t i = 0; i < GetIrisCount(); ++i)
    if (TPosition* position = GetIris(i)->GetPosition()) FFieldValueList.Add(position);
}

// Clearing the running flag does not interrupt anything by itself: the warm-up in PrepareLaser,
// SearchLimit and the sweep test FIsRunning on their next turn and return false, and their callers
// then do the clean-up. FIsInterlock is tested after the base call so that a change made there
// counts in the same tick.
void TCalibration::OnInterlockTimer() {
  TAutomationProc::OnInterlockTimer();
  if (FIsInterlock) SetIsRunning(false);
}

// Matches each listed field against the known devices by pointer or by class and collects the
// targets in one transaction. Nothing is asked to move before the Execute at the end, whose result
// is the method's result.
bool TCalibration::PreProcess() {
  if (!TAutomationProc::PreProcess()) return false;
  TPowermeter* meter = GetPowermeter();
  TSlipMirrorFB* slip = GetSlipMirrorTovasel();
  TSidePort* sidePort = GetSidePort();
  TFilterTurret* turret = GetFilterTurret();
  TField* epi = FirstFieldOf<TEnabled>(GetShutterEpi());
  TVUXD* oscillator = GetVUXD();
  TRun run;
  for (int32_t i = 0; i < FFieldValueList.Count(); ++i) {
    TField* field = FFieldValueList.Items(i).Field();
    if (field == nullptr) continue;
    TDevice* device = field->ParentDevice();
    // The frequency goes to the field's maximum but at most to 40000000: a maximum of 80000000
    // gives 40000000, one of 20000000 stays 20000000.
    if (oscillator != nullptr && field == oscillator->GetLaserFrequency())
      run.Set(field, TVariant(double(std::min<int64_t>(align::MaxOf(field), 40000000))));
    // typeid compares the exact class, so a device of a class derived from TLaserHead does not
    // enter this block, unlike the dynamic_cast tests on the field, which accept derived field
    // classes.
    if (device != nullptr && typeid(*device) == typeid(TLaserHead)) {
      if (dynamic_cast<TLaserCW*>(field) != nullptr) run.Set(field, TVariant(false));
      if (dynamic_cast<TLaserIntensity*>(field) != nullptr)
        run.Set(field, TVariant(double(field->MaxValue())));
      if (dynamic_cast<TLaserEnabled*>(field) != nullptr) run.Set(field, TVariant(false));
    }
    // The turret and the epi shutter are set here only when a power meter exists; without one this
    // block leaves both untouched.
    if (meter != nullptr) {
      if (field == meter->GetUpdateTime() || field == meter->GetRange()) run.Set(field, Int(0));
      if (turret != nullptr && field == turret->GetPosition()) run.Set(field, Int(1));
      if (epi != nullptr && field == epi) run.Set(field, TVariant(false));
    }
    if (FTovaselPreProcess) {
      if (slip != nullptr && field == slip->GetPosition()) run.Set(field, Int(1));
      if (sidePort != nullptr && field == sidePort->GetPosition()) run.Set(field, Int(1));
    }
    // Only a field whose exact class is TPosition gets past this test to the iris and attenuator
    // rules below. Shutters are closed here because their field is a TEnabled, and a null device
    // fails the dynamic_cast and falls through to the continue.
    if (device == nullptr || typeid(*field) != typeid(TPosition)) {
      if (dynamic_cast<TShutter*>(device) != nullptr && dynamic_cast<TEnabled*>(field) != nullptr)
        run.Set(field, TVariant(false));
      continue;
    }
    // Irises go to their maximum and attenuators to their minimum. The main attenuator derives
    // from TAttenuator, so the second test covers it as well.
    if (dynamic_cast<TIris*>(device) != nullptr) run.Set(field, TVariant(double(field->MaxValue())));
    if (dynamic_cast<TAttenuator*>(device) != nullptr) run.Set(field, TVariant(double(field->MinValue())));
  }
  return run.Execute();
}

// Works as the gate for the other methods: SafeState, ReadDark and the sweep dereference the head,
// shutter, attenuators and positions without testing them again. The coupling unit is not part of
// the check, which is why UnitIndex tests for it separately.
bool TCalibration::CheckLaserAssembly(TLaserAssembly* LA) {
  return LA != nullptr && LA->GetLaserHead() != nullptr && LA->GetLaserHead()->GetLaserEnabled() != nullptr &&
         LA->GetShutter() != nullptr && LA->GetMainAttenuator() != nullptr &&
         LA->GetAttenuator() != nullptr && LA->GetAttenuator()->GetPosition() != nullptr &&
         LA->GetMainAttenuator()->GetPosition() != nullptr;
}

bool TCalibration::CheckInterlock() const {
  TMicControl* control = FSystem != nullptr ? FSystem->GetMicControl() : nullptr;
  TSecureBusMaster* master = control != nullptr ? control->GetSecureBusMaster() : nullptr;
  if (master != nullptr) {
    // The field is read as a floating-point number and rounded before the bit test; plain
    // truncation would turn 255.9999 into 255 and lose bit 0x100. The safety mode is read only
    // when that bit is set: a mask of 0x0FF passes at once, 0x100 passes only with mode 2. A
    // missing bus master counts as a failed check.
    const int64_t mask = std::llround(align::Read(master->GetCombiEventMask()));
    if ((mask & 0x100) == 0 || align::ReadInt(master->GetSafetyMode()) == 2) return true;
  }
  Log("PowerDiode calib: Illumination column tilted, wrong interlock SafetyMode");
  return false;
}

// The fake dichroic is accepted before the null test on Laser, so the order of the first two
// checks matters. The alignment depends on the dichroic's current position, hence the dichroic has
// to be in place before this is called, as PrepareLaser does.
bool TCalibration::DoAutoAlignment(TLaserWithAux* Laser) {
  TMajorDichroic* dichroic = GetMajorDichroic();
  if (dichroic != nullptr && dichroic->IsFake()) return true;
  if (Laser == nullptr || dichroic == nullptr || FSystem == nullptr) return false;
  const std::string position = dichroic->GetCurrentPositionString();
  const int32_t port = Laser->GetInputChanIndex();
  const int32_t wl = Laser->Wavelength(wtNominal);
  // The record knows the ports 0 to 2 only; any other port is aligned rather than guessed.
  if (port >= 0 && port <= 2 && FSystem->AlignedDichroicPosition(port) == position) return true;
  auto* alignment = dynamic_cast<TAutoAlignment*>(FSystem->AutoAlignment());
  if (alignment == nullptr) {
    Log("Faild to start AutoAlignment.");
    return false;
  }
  std::string error;
  if (!alignment->SetpointAlignmentNoGui(error, Laser)) {
    Log("Faild to perform AutoAlignment. " + error);
    return false;
  }
  char text[160];
  std::snprintf(text, sizeof text, "AutoAlignment finished. MajorDic: %s, WL: %dnm, port %d",
                position.c_str(), wl, port);
  Log(text);
  return true;
}

// The order is binding: the interlock is checked before the laser is switched on, the dichroic is
// moved before the alignment that reads its position, and the limits are measured last, with the
// beam path complete. The limits end up in FMaxAttPos and FMaxMAttPos, which SweepAttenuator uses
// later.
bool TCalibration::PrepareLaser(TLaserAssembly* LA) {
  if (!CheckLaserAssembly(LA)) return false;
  if (!CheckInterlock()) {
    ShowAutomationMessage("Interlock check failed: Wrong interlock SafetyMode?");
    return false;
  }
  TLaserHead* head = LA->GetLaserHead();
  // The switch-on is not judged by its wait: the warm-up follows anyway.
  align::WriteAndWait(head->GetLaserEnabled(), TVariant(true));
  const bool cw = head->GetLaserCW() != nullptr && align::ReadSwitch(head->GetLaserCW());
  // In milliseconds: a CW laser with 20 s of extra warm-up waits 20000 + 60000 = 80000 ms. A
  // negative extra time counts as 0 and so cannot wrap around in the unsigned arithmetic.
  const uint64_t warmup = 1000ull * uint64_t(std::max(head->GetExtraWarmup(), 0)) + (cw ? 60000 : 30000);
  const std::string name = "Preparing laser (" + std::to_string(LA->Wavelength(wtNominal)) + " nm)";
  const TGUIWait& wait = AutomationWait();
  const uint64_t start = wait.TickCount();
  uint64_t reported = start;
  for (;;) {
    wait.ProcessAndSleep(25);
    // Tested right after the wait, where the flag may have been cleared, so an abort takes effect
    // within about one 25 ms turn instead of after the whole warm-up.
    if (!FIsRunning) return false;
    const uint64_t now = wait.TickCount();
    if (OnProgress && now - reported > 2000) {
      reported = now;
      char share[32];
      std::snprintf(share, sizeof share, "%.0f%%", double(now - start) / double(warmup) * 100.0);
      OnProgress(name + ". Warming up: " + share);
    }
    if (now - start > warmup) break;
  }
  if (OnProgress) OnProgress(name + "...");

  const int32_t position = GetMajorDichroicPosition(LA->Wavelength(wtReal));
  if (position < 0) {
    Log("Faild to find suitable major dichroic.");
    return false;
  }
  TMajorDichroic* dichroic = GetMajorDichroic();
  if (dichroic == nullptr || !align::WriteAndWait(dichroic->GetPosition(), Int(position))) {
    Log("Faild to set major dichroic.");
    return false;
  }
  // A local wrapper that lives until this method returns; the alignment gets its address and must
  // be finished with it by then.
  TLaserWithAux laser(LA);
  if (!DoAutoAlignment(&laser)) return false;
  return GetMaxAttenuatorPosLCU(LA);
}

void TCalibration::Wait(uint32_t Milliseconds) {
  GUISleep(Milliseconds, AutomationWait());
}

void TCalibration::Log(const std::string& Text) const {
  LogInfo(DeviceClassLogSource(), Text);
}

// Null attenuators, and those without a position, are left out, so callers can pass whatever the
// instrument has.
bool TCalibration::SafeState(TShutter* Shutter, std::initializer_list<TAttenuator*> Attenuators) {
  TRun run;
  if (Shutter != nullptr) run.Set(Shutter->GetEnabled(), TVariant(false));
  for (TAttenuator* att : Attenuators)
    if (att != nullptr && att->GetPosition() != nullptr)
      run.Set(att->GetPosition(), Int(align::MinOf(att->GetPosition())));
  return run.Execute();
}

// Needs an assembly that has passed CheckLaserAssembly; LA is dereferenced at once.
bool TCalibration::SafeState(TLaserAssembly* LA) {
  return SafeState(LA->GetShutter(), {LA->GetAttenuator(), LA->GetMainAttenuator()});
}

// Only adds to the caller's transaction; the mirror and the wavelength change when the caller
// executes it.
void TCalibration::BeamToMeter(TRunTransaction& Run, int32_t RealWL) {
  TPowermeter* meter = GetPowermeter();
  if (meter != nullptr) Run.Set(meter->GetWavelength(), Int(RealWL));
  if (TSlipMirrorCalib* calib = GetSlipMirrorCalib())
    Run.Set(calib->GetPosition(), Int(meter != nullptr ? 1 : 0));
}

// Expects the attenuator to stand at MaxPos already and lowers both together. Starting at 1000 and
// saturated at 1000 and 990 but not at 980, it returns true with MaxPos 980. With a minimum of 0
// and MaxPos 5 still saturated, the next target would be -5, so the search fails.
bool TCalibration::SearchLimit(TAttenuator* Att, int32_t& MaxPos) {
  TPosition* position = Att->GetPosition();
  const int32_t lowest = align::MinOf(position);
  while (FIsRunning) {
    Wait(1000);
    if (!MeterSaturated()) return true;
    if (align::ReadInt(position) <= lowest) break;
    // A target below the minimum, or a move that does not finish, stops the search: the meter
    // would otherwise be judged at a position the attenuator never reached.
    if (MaxPos - 10 < lowest) break;
    MaxPos -= 10;
    if (!align::WriteAndWait(position, Int(MaxPos))) break;
  }
  Log("Calibration: power meter still saturated at the lowest position of " + Att->GetName());
  return false;
}

bool TCalibration::GetMaxAttenuatorPosLCU(TLaserAssembly* LA) {
  if (!CheckLaserAssembly(LA)) return false;
  TAttenuator* att = LA->GetAttenuator();
  TMainAttenuator* main = LA->GetMainAttenuator();
  // The limits start at the maxima, so an instrument without a power meter returns with usable
  // values and moves nothing.
  FMaxAttPos = align::MaxOf(att->GetPosition());
  FMaxMAttPos = align::MaxOf(main->GetPosition());
  TPowermeter* meter = GetPowermeter();
  if (meter == nullptr) return true;
  try {
    TRun run;
    if (TSlipMirrorCalib* calib = GetSlipMirrorCalib()) run.Set(calib->GetPosition(), Int(1));
    run.Set(LA->GetShutter()->GetEnabled(), TVariant(true));
    run.Set(att->GetPosition(), Int(FMaxAttPos));
    run.Set(main->GetPosition(), Int(FMaxMAttPos));
    run.Set(meter->GetWavelength(), Int(LA->Wavelength(wtReal)));
    // Each limit is searched with the other attenuator at its maximum, which is why the first one
    // is moved back up before the second search. SweepAttenuator relies on this: it holds one
    // attenuator at its limit while the other runs through its full range.
    if (run.Execute() && SearchLimit(att, FMaxAttPos) &&
        align::WriteAndWait(att->GetPosition(), Int(align::MaxOf(att->GetPosition()))) &&
        SearchLimit(main, FMaxMAttPos)) {
      char text[96];
      std::snprintf(text, sizeof text, "MaxAttPos={%d}, MaxMAttPos={%d}", FMaxAttPos, FMaxMAttPos);
      Log(text);
      // Limits that were found still count as a failure when the safe state cannot be reached.
      return SafeState(LA);
    }
  } catch (const std::exception& e) {
    Log(std::string("GetMaxAttenuatorPosLCU: ") + e.what());
  }
  SafeState(LA);
  return false;
}

bool TCalibration::MeterSaturated() {
  TPowermeter* meter = GetPowermeter();
  return meter != nullptr && align::ReadSwitch(meter->GetSaturated());
}

// A reading of 250 with a factor of 1e-6 becomes 0.00025 W. A missing meter also yields 0, so
// callers that must tell the two apart test GetPowermeter first.
double TCalibration::ReadMeterPower() {
  TPowermeter* meter = GetPowermeter();
  TPower* power = meter != nullptr ? meter->GetPower() : nullptr;
  // The field holds the power in the unit its prefix names (µW on the sample instrument); the
  // runs and their files work in W.
  return power != nullptr ? float(align::Read(power) * double(power->OoM())) : 0.0;
}

int32_t TCalibration::ReadDiodeADC() {
  TPowerDiode* diode = GetPowerDiode();
  return diode != nullptr ? align::Round(align::Read(diode->GetADC())) : 0;
}

// Blocks for about one second per reading. The background is taken off in converter counts, before
// the conversion to power: readings 100, 102 and 104 with a background of 12 give 90, and a mean
// below the background is converted as 0.
double TCalibration::DiodePower(int32_t WL, bool ExtWL, double ADCBkgrd, int32_t Iterations) {
  TPowerDiode* diode = GetPowerDiode();
  if (diode == nullptr || diode->GetADC() == nullptr) return 0;
  const int32_t n = std::max(Iterations, 1);
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    Wait(1000);
    sum += ReadDiodeADC();
  }
  return diode->PowerOfADC(WL, ExtWL, std::max(double(sum) / n - ADCBkgrd, 0.0));
}

// Leaves the shutter commanded open, which the sweep depends on, since its set-up transaction
// closes it. The unit of the result follows the detector, W with a meter and raw counts with the
// diode, so it fits ReadPower, which chooses the detector the same way.
double TCalibration::ReadDark(TLaserAssembly* LA) {
  align::WriteAndWait(LA->GetShutter()->GetEnabled(), TVariant(false));
  Wait(1000);
  double dark = 0;
  if (GetPowermeter() != nullptr)
    dark = ReadMeterPower();
  else if (GetPowerDiode() != nullptr)
    dark = double(ReadDiodeADC());
  align::WriteAndWait(LA->GetShutter()->GetEnabled(), TVariant(true));
  return dark;
}

double TCalibration::ReadPower(TLaserAssembly* LA, double Dark) {
  if (GetPowermeter() != nullptr) {
    Wait(1000);
    return std::max(ReadMeterPower() - Dark, 0.0);
  }
  return DiodePower(LA->Wavelength(wtNominal), false, Dark, 1);
}

// {2, 8, 4} becomes {0.25, 1, 0.5}. An empty, all-zero or all-negative list is left as it is,
// which also avoids a division by zero.
void TCalibration::NormalizePower(std::vector<float>& Values) {
  float largest = 0;
  for (float v : Values) largest = std::max(largest, v);
  if (largest <= 0) return;
  for (float& v : Values) v /= largest;
}

std::string TCalibration::SaveForDebug(const std::string& Name, const std::string& Dir, int32_t WL,
                                       const std::vector<float>& Values, const std::vector<float>& Steps) {
  if (!Steps.empty() && Steps.size() != Values.size()) return {};
  const std::string stamp = CalibFileTime();
  const std::string path = GetDataFolder() + Name + "_" + std::to_string(WL) + "nm_" +
                           (Dir.empty() ? std::string() : Dir + "_") + stamp + ".txt";
  std::string text;
  char line[64];
  for (size_t i = 0; i < Values.size(); ++i) {
    if (!Steps.empty()) {
      std::snprintf(line, sizeof line, "%.0f\t", double(Steps[i]));
      text += line;
    }
    std::snprintf(line, sizeof line, "%.15g\n", double(Values[i]));
    text += line;
  }
  std::string error;
  if (!WriteFileAtomically(path, text, &error)) {
    LogInfo(DeviceClassLogSource(), "Calibration: could not write " + path + ": " + error);
    return {};
  }
  return path;
}

bool TCalibration::SweepAttenuator(TLaserAssembly* LA, bool Main, int32_t Cycles, int32_t& First,
                                   std::vector<float>& Sum) {
  if (!FIsReady || !CheckLaserAssembly(LA)) return false;
  const int32_t wl = LA->Wavelength(wtNominal);
  TPowermeter* meter = GetPowermeter();
  TPowerDiode* diode = GetPowerDiode();
  // Without a meter the diode stands in, but its counts can be turned into power only if it is
  // calibrated for this wavelength.
  if (meter == nullptr && (diode == nullptr || !diode->IsCalibrated(wl, false))) return false;
  TAttenuator* swept = Main ? static_cast<TAttenuator*>(LA->GetMainAttenuator()) : LA->GetAttenuator();
  TPosition* position = swept->GetPosition();
  const int32_t dichroic = GetMajorDichroicPosition(LA->Wavelength(wtReal));
  if (dichroic < 0) return false;
  TRun run;
  if (TMajorDichroic* md = GetMajorDichroic()) run.Set(md->GetPosition(), Int(dichroic));
  run.Set(LA->GetLaserHead()->GetLaserEnabled(), TVariant(true));
  BeamToMeter(run, LA->Wavelength(wtReal));
  // The other attenuator stays at the highest position the meter takes.
  if (Main)
    run.Set(LA->GetAttenuator()->GetPosition(), Int(FMaxAttPos));
  else
    run.Set(LA->GetMainAttenuator()->GetPosition(), Int(FMaxMAttPos));
  // The shutter stays closed while the beam path is set up; ReadDark opens it at the start of each
  // pass.
  run.Set(LA->GetShutter()->GetEnabled(), TVariant(false));
  if (!run.Execute()) return false;

  const int32_t lo = align::MinOf(position), hi = align::MaxOf(position);
  if (hi < lo) return false;
  const size_t n = size_t(hi - lo + 1);
  std::vector<float> pass(n);
  Sum.assign(n, 0.0f);
  First = lo;
  const char* name = Main ? "MAttCalib" : "AttCalib";
  // One pass over the positions in the given order; false when stopped or a move failed.
  const auto sweep = [&](bool up) {
    const double dark = ReadDark(LA);
    for (size_t i = 0; i < n; ++i) {
      // The index is the offset from the lowest position in both directions: with five positions
      // the downward pass visits 4, 3, 2, 1, 0. Both readings of a position therefore add up in
      // the same element of Sum.
      const size_t k = up ? i : n - 1 - i;
      if (!FIsRunning || !align::WriteAndWait(position, Int(lo + int32_t(k)))) return false;
      pass[k] = float(ReadPower(LA, dark));
      Sum[k] += pass[k];
      // Lets pending events run between points, so a stop from the dialog can clear the flag
      // tested before the next move.
      QCoreApplication::processEvents();
    }
    SaveForDebug(name, up ? "up" : "down", wl, pass, {});
    return true;
  };
  // Cycles below 1 still give one upward and one downward pass; three cycles add six readings per
  // position. An early return leaves Sum partly filled, so callers may use it only after true.
  for (int32_t c = 0; c < std::max(Cycles, 1); ++c)
    if (!sweep(true) || !sweep(false)) return false;
  NormalizePower(Sum);
  return true;
}

bool TCalibration::SweepAndStore(TLaserAssembly* LA, bool Main, int32_t Cycles, const char* What,
                                 const std::function<TCalibCurve&(TCalibCurveList&)>& CurveIn) {
  if (!FIsReady || !CheckLaserAssembly(LA)) return false;
  bool ok = false;
  try {
    TAttenuator* att = Main ? static_cast<TAttenuator*>(LA->GetMainAttenuator()) : LA->GetAttenuator();
    if (att->TransCalib() == nullptr) att->LoadCalib();
    TCalibCurveList* list = att->TransCalib();
    int32_t first = 0;
    std::vector<float> sum;
    // Nothing is stored before the last pass: a stopped run leaves the file as it was.
    if (list != nullptr && SweepAttenuator(LA, Main, Cycles, first, sum)) {
      // CurveIn runs only after a complete sweep because it may clear the list or pick an existing
      // curve to overwrite. With XMin at the first position and a step of 1, element i of the data
      // belongs to position first + i.
      TCalibCurve& curve = CurveIn(*list);
      curve.SetXMin(float(first));
      curve.SetXDelta(1.0f);
      curve.SetYData(std::move(sum));
      ok = list->SaveCalib();
      SaveCalibrationFile();
    }
  } catch (const std::exception& e) {
    Log(std::string(What) + ": " + e.what());
    ok = false;
  }
  // SafeState stands first so that it runs even when the sweep failed or threw; with the operands
  // swapped, a false ok would skip it.
  return SafeState(LA) && ok;
}

namespace {

TCalibCurve& AddCurve(TCalibCurveList& List, int32_t WL, int32_t Unit) {
  return AddCalibCurve(List, WL, Unit);
}

// -1 means no coupling unit, the same value that marks a curve valid for every unit.
int32_t UnitIndex(TLaserAssembly* LA) {
  return LA->GetLCU() != nullptr ? LA->GetLCU()->GetLCUIndex() : -1;
}

}  // namespace

bool TCalibration::CalibrateLaserAttenuator(TLaserAssembly* LA, int32_t Cycles) {
  return SweepAndStore(LA, false, Cycles, "CalibrateLaserAttenuator",
                       [LA](TCalibCurveList& List) -> TCalibCurve& {
                         // The attenuator belongs to this one laser: its list holds this curve alone.
                         List.Clear();
                         return AddCurve(List, LA->Wavelength(wtNominal), UnitIndex(LA));
                       });
}

bool TCalibration::CalibrateMainLaserAttenuator(TLaserAssembly* LA, int32_t Cycles) {
  return SweepAndStore(
      LA, true, Cycles, "CalibrateMainLaserAttenuator", [LA](TCalibCurveList& List) -> TCalibCurve& {
        // The unit's lasers share the list: only this wavelength's curve is replaced, and a curve
        // stored for every unit stays one.
        const int32_t wl = LA->Wavelength(wtNominal), unit = UnitIndex(LA);
        // The first match wins. For 488 nm on unit 1, a curve stored for 488 nm with index -1 or 1
        // is reused, one with index 0 is passed over, and if none fits a new curve for unit 1 is
        // added.
        for (int32_t i = 0; i < List.Count(); ++i) {
          TCalibCurve* c = List.Items(i);
          if (c->Wavelength() == wl && (c->InputChanIdx() == -1 || c->InputChanIdx() == unit)) return *c;
        }
        return AddCurve(List, wl, unit);
      });
}

}  // namespace vsk
