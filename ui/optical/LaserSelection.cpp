/*
 * Keeps the list of laser lines and the instrument's device fields in step, in both directions.
 * Init collects the usable lasers, sizes the list to match and copies the device state into it;
 * until it has succeeded the other handlers do nothing. LaserChangeEvent then carries edits of the
 * lines to the fields, while SetLaserEdit carries field messages back with events disabled so that
 * the two do not trigger each other. Internal lines come first and external ones after them, and
 * this order ties a line index to its laser throughout. CalcPower derives the power of the
 * internal lines from the current state.
 */
#include "ui/optical/LaserSelection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/Logging.h"
#include "foundation/SettingsManager.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/System.h"
#include "platform/Cp1252.h"

namespace vsk {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The first field of exactly class T of a device (not cached: the device caches nothing here).
template <class T>
T* ExactField(TDevice* Device) {
  // Only the exact class matches, so a field of a derived class is passed over; the first match in
  // child order wins.
  if (Device == nullptr) return nullptr;
  for (const auto& child : Device->ChildList())
    if (IsExactly<T>(child.get())) return static_cast<T*>(child.get());
  return nullptr;
}

// A missing field reads as 0, and fractions are cut off, not rounded.
int32_t Int(TField* F) {
  return F != nullptr ? static_cast<int32_t>(FieldNumber(F)) : 0;
}
bool Bool(TField* F) {
  return F != nullptr && FieldNumber(F) != 0;
}
// A missing field is skipped silently. The second argument is 0 where RunSyncTransaction passes
// its transaction handle.
void WriteInt(TField* F, int64_t V) {
  if (F != nullptr) F->SetValue(TVariant(V), 0);
}
void WriteBool(TField* F, bool V) {
  if (F != nullptr) F->SetValue(TVariant(V), 0);
}
void WriteFloat(TField* F, double V) {
  if (F != nullptr) F->SetValue(TVariant(V), 0);
}

// Whether the message names this field of its device.
bool IsFor(const TDVDCMessage& M, TAutomationField* F) {
  if (F == nullptr) return false;
  // Field and device name both have to agree, since different devices can have fields of the same
  // name. The message text is Windows-1252 and is converted before it is compared.
  const std::string field = Cp1252ToUtf8(M.Field);
  if (field != F->FieldName()) return false;
  return Cp1252ToUtf8(M.Device) == F->GetDBDeviceName();
}
template <class TDev>
TAutomationField* PositionField(TDev* D) {
  return D != nullptr ? D->GetPosition() : nullptr;
}
// The payload is raw bytes, so the caller must pick MsgInt or MsgFloat by the kind of field. Fewer
// than 4 bytes, or none, read as 0; copying avoids any demand on alignment.
int32_t MsgInt(const TDVDCMessage& M) {
  int32_t v = 0;
  if (M.Value != nullptr && M.VSize >= 4) std::memcpy(&v, M.Value, 4);
  return v;
}
float MsgFloat(const TDVDCMessage& M) {
  float v = 0;
  if (M.Value != nullptr && M.VSize >= 4) std::memcpy(&v, M.Value, 4);
  return v;
}

TVUXD* OscillatorOf(TSystem& Sys) {
  TLaserDriver* driver = Sys.GetLaserDriver();
  return driver != nullptr ? driver->GetVUXD() : nullptr;
}

TPinhole* PinholeOf(TSystem* Sys) {
  if (Sys == nullptr) return nullptr;
  TMOU* mou = Sys->GetMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  return confocal != nullptr ? confocal->GetPinhole() : nullptr;
}

}  // namespace

// Narrows the field's range to the part that the calibration curves cover. A field from 0 to 1000
// with a curve from 100 to 900 gives Lo 100 and Hi 900. A missing field or an empty range returns
// the default scale.
TAttenuatorScale TAttenuatorScale::Of(TField* Position, const TCalibCurveList* Calib, int32_t WL) {
  TAttenuatorScale scale;
  if (Position == nullptr || !(Position->MaxValue() > Position->MinValue())) return scale;
  double lo = Position->MinValue(), hi = Position->MaxValue();
  // The curves' positions: beyond them the power cannot be computed.
  const TCalibCurve* first = nullptr;
  for (int32_t i = 0; Calib != nullptr && i < Calib->Count(); ++i) {
    const TCalibCurve* curve = Calib->Items(i);
    // A negative WL lets the curves of every wavelength limit the range, as MainScale asks for.
    // Fewer than two positions cannot span a range.
    if (curve == nullptr || curve->PosCount() < 2 || (WL >= 0 && curve->Wavelength() != WL)) continue;
    double xmin = 0, xmax = 0;
    if (curve->IsPointForm()) {
      // The positions of a point curve need not be sorted, so both ends are searched for.
      const auto [a, b] = std::minmax_element(curve->XData().begin(), curve->XData().end());
      xmin = *a;
      xmax = *b;
    } else if (curve->StepFormUsable()) {
      xmin = curve->XMin();
      // The last position lies PosCount - 1 steps after the first. A negative step gives the ends
      // in reverse: XMin 900, step -100 and 9 positions end at 100, and the swap restores 100 to
      // 900.
      xmax = curve->XMin() + static_cast<double>(curve->XDelta()) * (curve->PosCount() - 1);
      if (xmax < xmin) std::swap(xmin, xmax);
    } else {
      continue;
    }
    // Skipping such a curve keeps lo below hi, which the division in ToPercent depends on.
    if (std::max(lo, xmin) >= std::min(hi, xmax)) continue;  // covers none of the range
    lo = std::max(lo, xmin);
    hi = std::min(hi, xmax);
    if (first == nullptr) first = curve;
  }
  scale.Lo = lo;
  scale.Hi = hi;
  if (first != nullptr) {
    // The direction comes from the first curve used: if the value at the low end is higher, 0
    // percent has to sit at the high position. An end that reads as NaN leaves the scale
    // unreversed.
    const float tLo = first->GetYValueFromX(static_cast<float>(lo));
    const float tHi = first->GetYValueFromX(static_cast<float>(hi));
    scale.Reversed = !std::isnan(tLo) && !std::isnan(tHi) && tLo > tHi;
  }
  return scale;
}

// With Lo 100 and Hi 900, 25 percent gives position 300, or 700 when reversed. Input outside 0 to
// 100 is clamped first.
int32_t TAttenuatorScale::ToPosition(double Percent) const {
  const double f = std::clamp(Percent, 0.0, 100.0) / 100.0;
  return RoundEven(Reversed ? Hi - f * (Hi - Lo) : Lo + f * (Hi - Lo));
}

// The inverse of ToPosition, apart from its rounding to whole positions. Positions beyond the
// calibrated range read as 0 or 100 percent, and a scale without a range hands the position back
// unchanged.
double TAttenuatorScale::ToPercent(double Position) const {
  if (!(Hi > Lo)) return Position;
  const double f = std::clamp((Position - Lo) / (Hi - Lo), 0.0, 1.0);
  return 100.0 * (Reversed ? 1.0 - f : f);
}

// The value is looked up per wavelength; without settings, group or integer entry it is 50.
int32_t ShortestPulseIntensity(int32_t WL) {
  TSettingsManager* settings = HardwareSettings();
  if (settings == nullptr) return 50;
  const uint64_t handle = settings->GetSettingsHandle("Laser", std::to_string(WL));
  int64_t value = 50;
  if (handle == 0 || !settings->TryGetInteger(handle, value)) return 50;
  return static_cast<int32_t>(value);
}

TIntensityLevel IntensityLevelOf(float Value, float FieldMax, int32_t Shortest) {
  // Rounds to tenths and then drops the tenth: 49.97 becomes 500 and then 50, while 49.9 becomes
  // 499 and then 49. The maximum is tested first, so it wins if the shortest-pulse value equals
  // it.
  const int32_t k = RoundEven(static_cast<double>(Value) * 10) / 10;
  if (k == RoundEven(FieldMax)) return ilMaxPower;
  if (k == Shortest) return ilShortest;
  return ilVariable;
}

// FSelf is a shared cell that holds this pointer. Callbacks keep only a weak reference to it, so
// they can tell when the selection no longer exists.
TLaserSelection::TLaserSelection() : FSelf(std::make_shared<TLaserSelection*>(this)) {}
// The lasers may be gone already: their disable events find the selection gone instead.
TLaserSelection::~TLaserSelection() {
  *FSelf = nullptr;
}

int32_t TLaserSelection::LineCount() const {
  return InternalCount() + (FExtLasers ? static_cast<int32_t>(FExtLasers->ExtLas.size()) : 0);
}

// Once it has succeeded, further calls return true and change nothing. After a failure the unit
// lists are empty again, so the call can be repeated when the hardware is there.
bool TLaserSelection::Init(TSystem* Sys, TLasers& Lines) {
  if (FIsReady || Sys == nullptr) return FIsReady;
  FSystem = Sys;
  FVUXD = OscillatorOf(*Sys);
  if (Sys->GetLaserDriver() == nullptr || FVUXD == nullptr) return false;
  std::vector<TLaserAssembly*> internal;
  bool complete = true;
  for (int32_t u = 0; u < Sys->GetLCUCount(); ++u) {
    TLCU* lcu = Sys->GetLCUByIdx(u);
    // Both lists get one element per unit, so the same index means the same unit. One missing
    // attenuator or shutter fails the whole Init, which is why LaserChangeEvent uses the shutters
    // without a null check.
    FMainAttenuatorList.push_back(lcu->GetMainAttenuator());
    FShutterList.push_back(lcu->GetShutter());
    complete = complete && FMainAttenuatorList.back() != nullptr && FShutterList.back() != nullptr;
    for (int32_t a = 0; a < lcu->GetLaserAssemblyCount(); ++a) {
      TLaserAssembly* la = lcu->GetLaserAssemblyByIdx(a);
      // Assemblies without head or attenuator get no line; later code relies on this and uses both
      // pointers directly.
      if (la != nullptr && la->GetLaserHead() != nullptr && la->GetAttenuator() != nullptr)
        internal.push_back(la);
    }
  }
  if (FMainAttenuatorList.empty() || internal.empty() || !complete) {
    FMainAttenuatorList.clear();
    FShutterList.clear();
    return false;
  }
  FLines = &Lines;
  FInternal = std::move(internal);

  // The units share one main slider and one shutter state: the highest percentage counts, and a
  // single open shutter makes the state open.
  double mainAtt = 0;
  bool mainShutter = false;
  for (TMainAttenuator* att : FMainAttenuatorList)
    mainAtt = std::max(mainAtt, MainScale(att).ToPercent(Int(att->GetPosition())));
  for (TShutter* shutter : FShutterList) mainShutter = mainShutter || ShutterOpen(shutter);

  FExtLasers = std::make_unique<TExtLasWrapper>();
  // A null wrapper means no external lasers, and LineCount then counts only the internal ones.
  if (!GetValidExtLasers(Sys, FExtLasers.get())) FExtLasers.reset();

  const int32_t n = InternalCount();
  const int32_t total = LineCount();
  // Stays set until the lines are filled and their power is calculated, because the device values
  // copied here are not edits to be sent back.
  Lines.FDisableEvents = true;
  while (Lines.NumLasers() > total) Lines.DeleteLast();
  while (Lines.NumLasers() < total) Lines.Add();
  Lines.FFirstExternalIndex = n;
  Lines.SafeSetMainAttenuatorPos(mainAtt);
  Lines.SetMainShutterField(mainShutter);
  const int32_t repRate = Int(ExactField<TLaserFrequency>(FVUXD));
  Lines.FRepRateInHz = repRate;
  for (int32_t i = 0; i < n; ++i) {
    TLaserAssembly* la = FInternal[static_cast<size_t>(i)];
    TLaserHead* head = la->GetLaserHead();
    TLaserSettings& line = Lines[i];
    const int32_t wl = la->Wavelength(wtNominal);
    line.SetWavelength(wl);
    line.SetName(std::to_string(wl) + " nm");
    line.SetObjectLink(la);
    line.SetAttenuatorPos(LineScale(i).ToPercent(Int(la->GetAttenuator()->GetPosition())));
    line.SetCW(Bool(head->GetLaserCW()));
    line.SetHasCW(head->GetHasCW());
    Lines.FBlockSetAttenuator = false;
    line.SetIsOn(Bool(head->GetLaserEnabled()));
    line.SetIntensity(0);
    TLaserIntensity* intensity = head->GetLaserIntensity();
    const float value = static_cast<float>(FieldNumber(intensity));
    const TIntensityLevel level =
        IntensityLevelOf(value, intensity != nullptr ? intensity->MaxValue() : 0, ShortestPulseIntensity(wl));
    line.SetIntensityLevel(level);
    // A number is stored only for the variable level; at the two fixed levels LaserChangeEvent
    // works out the target itself.
    if (level == ilVariable) line.SetIntensity(RoundEven(static_cast<double>(value) * 10) / 10);
    AddLaserToPowerList(la);
  }
  for (int32_t j = 0; FExtLasers && j < static_cast<int32_t>(FExtLasers->ExtLas.size()); ++j) {
    TCustomLaser* laser = FExtLasers->ExtLas[static_cast<size_t>(j)];
    // AuxChan runs parallel to ExtLas; its entry may be null, and the line then gets an attenuator
    // value of 0.
    TAuxChannel* aux = FExtLasers->AuxChan[static_cast<size_t>(j)];
    TLaserSettings& line = Lines[n + j];
    TAUXWavelength* wlField = laser->GetWavelength();
    line.SetWavelength(FieldNumber(wlField));
    line.SetName(wlField != nullptr ? wlField->GetValueString() : std::string());
    line.SetObjectLink(laser);
    line.SetIsOn(laser->Enabled());
    TPolAttenuator* att = aux != nullptr ? aux->GetAttenuator() : nullptr;
    line.SetAttenuatorPos(att != nullptr ? FieldNumber(att->GetPositionIntensity()) : 0);
    line.SetCW(false);
    line.SetHasCW(false);
    line.SetIntensity(0);
    line.SetIntensityLevel(ilVariable);
    // The laser can outlive the selection, so the callback captures the weak cell and not this.
    // Either an expired cell or a null inside it ends the call quietly.
    laser->OnDisableFromDVAI = [self = std::weak_ptr<TLaserSelection*>(FSelf)](TCustomLaser& L) {
      if (const auto selection = self.lock(); selection && *selection != nullptr)
        (*selection)->DisableExtLaser(L);
    };
  }
  // Must be set before CalcPower, which returns at once while the selection is not ready.
  FIsReady = true;
  // The lines show their power from the start: a line switched on reads as unknown until its power
  // is measured, not as no light at all.
  CalcPower();
  Lines.FDisableEvents = false;
  return true;
}

bool TLaserSelection::ShutterOpen(TShutter* Shutter) const {
  return Shutter != nullptr && Bool(Shutter->GetState());
}

// Index must be that of an internal line. Only curves for the line's nominal wavelength count, and
// the scale is built anew on each call.
TAttenuatorScale TLaserSelection::LineScale(int32_t Index) const {
  TLaserAssembly* la = FInternal[static_cast<size_t>(Index)];
  TAttenuator* att = la->GetAttenuator();
  return TAttenuatorScale::Of(PositionField(att), att != nullptr ? att->TransCalib() : nullptr,
                              la->Wavelength(wtNominal));
}

TAttenuatorScale TLaserSelection::MainScale(TMainAttenuator* Att) const {
  return TAttenuatorScale::Of(PositionField(Att), Att != nullptr ? Att->TransCalib() : nullptr, -1);
}

// CalcPower later looks the list up by its assembly; while no entry in it matches the current
// setting, the power stays unknown.
void TLaserSelection::AddLaserToPowerList(TLaserAssembly* LA) {
  auto list = std::make_unique<TPowerMaxList>();
  list->LaserAssembly = LA;
  FLaserPowerList.Items.push_back(std::move(list));
}

void TLaserSelection::DisableExtLaser(TCustomLaser& Laser) {
  if (!FIsReady || !FExtLasers) return;
  const auto& lasers = FExtLasers->ExtLas;
  // The laser is found by address, and its place in the external list is then offset by the number
  // of internal lines.
  const auto it = std::find(lasers.begin(), lasers.end(), &Laser);
  if (it == lasers.end()) return;
  (*FLines)[InternalCount() + static_cast<int32_t>(it - lasers.begin())].SetIsOn(false);
}

// The transaction has to be created first, since its handle is needed to put the value into it;
// only Execute then sends the change.
void TLaserSelection::RunSyncTransaction(TAutomationField* Sync, bool On) {
  TPrepareSystem& window = PrepareSystemWin();
  window.CreateTransaction();
  window.AutoDestroyTransaction = true;
  Sync->SetValue(TVariant(On), window.TransactionHandle);
  window.Execute();
}

// Picks the shortest wavelength among the lines that are on, or among all lines when none is on.
// With 485, 560 and 640 and the last two on it is 560; with all off it is 485.
void TLaserSelection::SetPinholeActiveWL() {
  TPinhole* pinhole = PinholeOf(FSystem);
  if (pinhole == nullptr || FLines->NumLasers() == 0) return;
  int32_t best = std::numeric_limits<int32_t>::max();
  int32_t bestAll = best;
  for (int32_t i = 0; i < FLines->NumLasers(); ++i) {
    const int32_t wl = RoundEven((*FLines)[i].Wavelength());
    bestAll = std::min(bestAll, wl);
    if ((*FLines)[i].IsOn()) best = std::min(best, wl);
  }
  pinhole->SetFActiveWL(best != std::numeric_limits<int32_t>::max() ? best : bestAll);
}

// Works in three steps: the on and off state of every line, the remaining values of the line
// Index, then the main attenuators and shutters. Fields are written only where they differ, so a
// repeated call sends nothing new. An Index outside the list skips the middle step.
void TLaserSelection::LaserChangeEvent(TLasers& Lasers, int32_t Index) {
  if (!FIsReady) return;
  const int32_t n = InternalCount();
  auto* extSync = ExactField<TExternSync>(FVUXD);
  auto* synchronized = ExactField<TTriggerSynchronized>(FVUXD);
  for (int32_t i = 0; i < Lasers.NumLasers() && i < LineCount(); ++i) {
    TLaserSettings& line = Lasers[i];
    if (i < n) {
      TLaserHead* head = FInternal[static_cast<size_t>(i)]->GetLaserHead();
      TLaserEnabled* enabled = head->GetLaserEnabled();
      if (enabled == nullptr || line.IsOn() == Bool(enabled)) continue;
      // External synchronisation is ended before an internal laser is switched on, hence the
      // transaction ahead of the write to the enable field.
      if (extSync != nullptr && line.IsOn() && Bool(extSync)) RunSyncTransaction(extSync, false);
      WriteBool(enabled, line.IsOn());
    } else {
      TAuxChannel* aux = FExtLasers->AuxChan[static_cast<size_t>(i - n)];
      TShutter* shutter = aux != nullptr ? aux->GetShutter() : nullptr;
      // An external shutter is open only while its line is on and the main shutter is open too, so
      // closing the main shutter closes it as well.
      const bool wanted = line.IsOn() && Lasers.MainShutterOpen();
      if (shutter != nullptr && shutter->GetState() != nullptr && Bool(shutter->GetState()) != wanted)
        WriteBool(shutter->GetState(), wanted);
    }
  }
  if (Index >= 0 && Index < LineCount() && Index < Lasers.NumLasers()) {
    TLaserSettings& line = Lasers[Index];
    if (Index < n) {
      TLaserAssembly* la = FInternal[static_cast<size_t>(Index)];
      TLaserHead* head = la->GetLaserHead();
      if (TLaserCW* cw = head->GetLaserCW(); cw != nullptr && Bool(cw) != line.CW()) WriteBool(cw, line.CW());
      if (TLaserIntensity* intensity = head->GetLaserIntensity()) {
        float target = 0;
        switch (line.IntensityLevel()) {
          case ilShortest:
            target = static_cast<float>(ShortestPulseIntensity(RoundEven(line.Wavelength())));
            break;
          case ilMaxPower:
            target = intensity->MaxValue();
            break;
          case ilVariable:
            // Keeps one decimal: 37.64 is sent as 37.6.
            target = static_cast<float>(RoundEven(line.Intensity() * 10) / 10.0);
            break;
        }
        const float current = static_cast<float>(FieldNumber(intensity));
        if (std::isnan(current) || current != target) WriteFloat(intensity, target);
      }
      // The list holds the rate rounded up to whole hertz, so the field is rounded the same way
      // before comparing; otherwise a fractional rate would be rewritten on every call.
      if (auto* freq = ExactField<TLaserFrequency>(FVUXD);
          freq != nullptr && static_cast<int64_t>(std::ceil(FieldNumber(freq))) != Lasers.FRepRateInHz)
        WriteInt(freq, Lasers.FRepRateInHz);
      if (TAutomationField* pos = PositionField(la->GetAttenuator()); pos != nullptr) {
        const TAttenuatorScale scale = LineScale(Index);
        // With an uncalibrated field from 0 to 7, 50 percent falls between two positions and goes
        // to 4, and the slider is then set to about 57.1 percent.
        const int32_t target = scale.ToPosition(line.AttenuatorPos());
        if (target != Int(pos)) WriteInt(pos, target);
        // The slider rests on the position the device goes to, not between two of them, also
        // while the mouse still holds it (which blocks the device's answers).
        const bool wereDisabled = Lasers.FDisableEvents;
        // The former value is put back afterwards instead of false, since the caller may already
        // have disabled events.
        Lasers.FDisableEvents = true;
        line.SafeSetAttenuator(scale.ToPercent(target));
        Lasers.FDisableEvents = wereDisabled;
      }
    } else {
      TCustomLaser* laser = FExtLasers->ExtLas[static_cast<size_t>(Index - n)];
      TAuxChannel* aux = FExtLasers->AuxChan[static_cast<size_t>(Index - n)];
      if (line.IsOn() != laser->Enabled()) {
        // Synchronisation is requested only when switching on, only if the oscillator has both
        // fields and only if it is not yet synchronised. It comes before SetEnabled so that the
        // laser starts after the request.
        if (extSync != nullptr && synchronized != nullptr) {
          const bool synced = Bool(extSync) && Bool(synchronized);
          if (line.IsOn() && !synced) RunSyncTransaction(extSync, true);
        }
        laser->SetEnabled(line.IsOn());
      }
      TPolAttenuator* att = aux != nullptr ? aux->GetAttenuator() : nullptr;
      // External intensities pass through as they are, without the calibrated scale used for
      // internal attenuators.
      if (TField* intensity = att != nullptr ? att->GetPositionIntensity() : nullptr;
          intensity != nullptr && FieldNumber(intensity) != line.AttenuatorPos())
        WriteFloat(intensity, line.AttenuatorPos());
      // Internal lines update the pinhole in SetLaserEdit, when the message of their enable field
      // arrives.
      SetPinholeActiveWL();
    }
  }
  // Each unit converts the common percentage with its own scale, so the same slider value can mean
  // different positions.
  for (size_t u = 0; u < FMainAttenuatorList.size(); ++u) {
    if (TAutomationField* pos = PositionField(FMainAttenuatorList[u]); pos != nullptr) {
      const int32_t target = MainScale(FMainAttenuatorList[u]).ToPosition(Lasers.MainAttenuatorPos());
      if (Int(pos) != target) WriteInt(pos, target);
    }
    if (TEnabled* state = FShutterList[u]->GetState();
        state != nullptr && Bool(state) != Lasers.MainShutterOpen())
      WriteBool(state, Lasers.MainShutterOpen());
  }
  if (!FMainAttenuatorList.empty()) {
    // The common slider can rest on the grid of one device only, and the first unit provides it.
    const TAttenuatorScale scale = MainScale(FMainAttenuatorList.front());
    Lasers.SafeSetMainAttenuatorPos(scale.ToPercent(scale.ToPosition(Lasers.MainAttenuatorPos())));
  }
}

// Reads the shutters anew instead of trusting one message: the main state is open as long as any
// internal or external shutter still is.
void TLaserSelection::UpdateMainShutter() {
  bool open = false;
  for (TShutter* shutter : FShutterList) open = open || ShutterOpen(shutter);
  if (FExtLasers)
    for (TAuxChannel* aux : FExtLasers->AuxChan)
      open = open || (aux != nullptr && ShutterOpen(aux->GetShutter()));
  FLines->SetMainShutterField(open);
  LaserEdits().InvalidateAll();
}

// Compares the message with the known fields one after another and stops at the first match; the
// result tells whether there was one. A message that does not match still leads to a new power
// calculation.
bool TLaserSelection::SetLaserEdit(const TDVDCMessage& M) {
  if (!FIsReady || M.MsgType != mtFieldChange || FLines == nullptr || M.Device == nullptr ||
      M.Field == nullptr)
    return false;
  TLasers& lines = *FLines;
  const bool wereDisabled = lines.FDisableEvents;
  // Without this, storing a device value in a line would count as an edit and could be written
  // back to the device.
  lines.FDisableEvents = true;
  const bool matched = [&] {
    for (TMainAttenuator* att : FMainAttenuatorList)
      if (TAutomationField* pos = PositionField(att); IsFor(M, pos)) {
        // In any state but fsCurrent the value is ignored, yet the message still counts as
        // handled.
        if (pos->FieldState() == fsCurrent)
          lines.SafeSetMainAttenuatorPos(MainScale(att).ToPercent(MsgInt(M)));
        return true;
      }
    for (TShutter* shutter : FShutterList)
      if (IsFor(M, shutter->GetState())) {
        UpdateMainShutter();
        return true;
      }
    const int32_t nExt = FExtLasers ? static_cast<int32_t>(FExtLasers->ExtLas.size()) : 0;
    for (int32_t i = 0; i < nExt; ++i) {
      TAuxChannel* aux = FExtLasers->AuxChan[static_cast<size_t>(i)];
      TShutter* shutter = aux != nullptr ? aux->GetShutter() : nullptr;
      if (shutter == nullptr || !IsFor(M, shutter->GetState())) continue;
      // Only opening is taken over. A closed shutter does not prove that the line is off, because
      // LaserChangeEvent also closes it when the main shutter closes.
      if (MsgInt(M) != 0) lines[InternalCount() + i].SetIsOn(true);
      UpdateMainShutter();
      return true;
    }
    if (IsFor(M, ExactField<TLaserFrequency>(FVUXD))) {
      lines.FRepRateInHz = static_cast<int32_t>(std::ceil(MsgFloat(M)));
      LaserEdits().InvalidateAll();
      return true;
    }
    const int32_t n = InternalCount();
    for (int32_t i = 0; i < LineCount(); ++i) {
      TLaserSettings& line = lines[i];
      if (i < n) {
        TLaserAssembly* la = FInternal[static_cast<size_t>(i)];
        TLaserHead* head = la->GetLaserHead();
        if (TAutomationField* pos = PositionField(la->GetAttenuator()); IsFor(M, pos)) {
          if (pos->FieldState() == fsCurrent) line.SetAttenuatorPos(LineScale(i).ToPercent(MsgInt(M)));
          return true;
        }
        if (IsFor(M, head->GetLaserEnabled())) {
          line.SetIsOn(MsgInt(M) != 0);
          SetPinholeActiveWL();
          return true;
        }
        if (IsFor(M, head->GetLaserCW())) {
          line.SetCW(MsgInt(M) != 0);
          LaserEdits().InvalidateAll();
          return true;
        }
        if (TLaserIntensity* intensity = head->GetLaserIntensity(); IsFor(M, intensity)) {
          const float v = MsgFloat(M);
          const TIntensityLevel level =
              IntensityLevelOf(v, intensity->MaxValue(), ShortestPulseIntensity(la->Wavelength(wtNominal)));
          line.SetIntensityLevel(level);
          if (level == ilVariable) line.SetIntensity(v);
          LaserEdits().InvalidateAll();
          return true;
        }
      } else {
        TAuxChannel* aux = FExtLasers->AuxChan[static_cast<size_t>(i - n)];
        TPolAttenuator* att = aux != nullptr ? aux->GetAttenuator() : nullptr;
        TAutomationField* intensity = att != nullptr ? att->GetPositionIntensity() : nullptr;
        if (!IsFor(M, intensity)) continue;
        if (intensity->FieldState() == fsCurrent) {
          const float v = MsgFloat(M);
          // CalcPower covers internal lines only, so a power shown for an external line is reset
          // here once its intensity changes. The comparison must come before the new value is
          // stored.
          if (v != static_cast<float>(line.AttenuatorPos())) line.SetPower(0);
          line.SetAttenuatorPos(v);
        }
        return true;
      }
    }
    return false;
  }();
  CalcPower();
  lines.FDisableEvents = wereDisabled;
  return matched;
}

// Multiplies the measured maximum for the current setting by the transmission or reflection of
// each element in the path. Whatever is missing on the way ends the work on that line and leaves
// its power unknown, while the other lines go on.
void TLaserSelection::CalcPower() {
  if (!FIsReady || FVUXD == nullptr) return;
  TLasers& lines = *FLines;
  const int32_t n = std::min(InternalCount(), lines.NumLasers());
  float f = static_cast<float>(FieldNumber(ExactField<TLaserFrequency>(FVUXD)));
  // In this mode the lines that are on share the pulse rate: 40 MHz with two lines on gives 20 MHz
  // each. External lines count too, and the lower limit of 1 avoids a division by zero.
  if (Int(ExactField<TLaserMode>(FVUXD)) == 1) {
    int32_t on = 0;
    for (int32_t i = 0; i < lines.NumLasers(); ++i) on += lines[i].IsOn() ? 1 : 0;
    f /= static_cast<float>(std::clamp(on, 1, std::max(lines.NumLasers(), 1)));
  }
  TMOU* mou = FSystem->GetMOU();
  TMajorDichroic* dichroic = mou != nullptr ? mou->GetMajorDichroic() : nullptr;
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  TSlipMirrorFB* slipMirror = confocal != nullptr ? confocal->GetSlipMirrorTovasel() : nullptr;
  TExcitationUnit* excitation = mou != nullptr ? mou->GetExcitationUnit() : nullptr;
  const int32_t reprate = static_cast<int32_t>(std::ceil(f));
  for (int32_t i = 0; i < n; ++i) {
    TLaserSettings& line = lines[i];
    TLaserAssembly* la = FInternal[static_cast<size_t>(i)];
    TLaserHead* head = la->GetLaserHead();
    TLaserIntensity* intensity = head->GetLaserIntensity();
    // A line that is off, or whose variable intensity rounds to 0 such as 0.4, is known to give no
    // light, so it gets a true 0 and not the unknown mark.
    if (!line.IsOn() || (line.IntensityLevel() == ilVariable && RoundEven(line.Intensity()) == 0)) {
      line.SetPower(0);
      if (intensity != nullptr) intensity->SetPower(0);
      continue;
    }
    // Marks the power as unknown first, NaN for the line and -1 for the head, so that every
    // continue below leaves a consistent state.
    line.SetPower(kNaN);
    if (intensity != nullptr) intensity->SetPower(-1);
    const TPowerMaxList* powers = FLaserPowerList.GetByLaserAssembly(la);
    if (dichroic == nullptr || powers == nullptr) continue;
    // Stays -1 unless an input channel with an iris carries the index of this laser's unit.
    int32_t iris = -1;
    const int32_t lcuIndex = la->GetLCU() != nullptr ? la->GetLCU()->GetLCUIndex() : -1;
    for (int32_t c = 0; excitation != nullptr && c < excitation->GetInputChannelCount(); ++c) {
      TInputChannel* channel = excitation->GetInputChannelByIdx(c);
      TIris* channelIris = channel != nullptr ? channel->GetIris() : nullptr;
      if (channelIris == nullptr || channel->GetInputChannelIndex() != lcuIndex) continue;
      // Brings the position to steps of a tenth before scaling, so 1.23 becomes 12 and then 1200,
      // the form handed to IsMatching.
      iris = RoundEven(static_cast<float>(FieldNumber(channelIris->GetPosition())) * 10.0f) * 100;
    }
    double powerMax = kNaN;
    const int32_t headIntensity = RoundEven(FieldNumber(intensity));
    // The first matching entry decides, so the order of the list matters where several would fit.
    for (const auto& entry : powers->Items)
      if (entry->IsMatching(line.CW(), headIntensity, reprate, iris)) {
        powerMax = entry->PowerMax;
        break;
      }
    // No measured limit for this setting: unknown, as without calibration (the head keeps -1).
    if (std::isnan(powerMax)) continue;
    const std::string& name = line.Name();
    if (powerMax < 0) {
      LogInfo(DVAILog(), name + kCalcPowerMaxBelowZero);
      continue;
    }
    const int32_t wl = la->Wavelength(wtNominal);
    // Factors start at 1, so an attenuator or slip mirror that is not fitted does not change the
    // product. One that is fitted but cannot give a value ends the calculation.
    float ta = 1, tm = 1, r = 1, ts = 1;
    if (TAttenuator* att = la->GetAttenuator(); att != nullptr && !att->GetTransmission(wl, ta)) {
      LogInfo(DVAILog(), name + kCalcPowerNoAttenuator);
      continue;
    }
    if (TMainAttenuator* main = la->GetMainAttenuator(); main != nullptr && !main->GetTransmission(wl, tm)) {
      LogInfo(DVAILog(), name + kCalcPowerNoMainAttenuator);
      continue;
    }
    if (!dichroic->GetReflection(wl, r)) {
      LogInfo(DVAILog(), name + kCalcPowerNoDichroic);
      continue;
    }
    if (slipMirror != nullptr && !slipMirror->GetTransmission(wl, ts)) {
      LogInfo(DVAILog(), name + kCalcPowerNoSlipMirror);
      continue;
    }
    // A maximum of 0.002 with factors 0.5, 0.1, 0.8 and 1 gives 0.00008, which the last factor
    // scales to 80.
    const double p = powerMax * ta * tm * r * ts * 1000000.0;
    // The head receives the computed power whatever the shutter does; only the line shows 0 while
    // the main shutter is closed.
    if (intensity != nullptr) intensity->SetPower(p);
    line.SetPower(lines.MainShutterOpen() ? p : 0);
  }
}

}  // namespace vsk
