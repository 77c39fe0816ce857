/*
 * Keeps two polarisation devices consistent with their calibrations. The controller has a named
 * default position and two step axes: a change of the default position drives the axes to the
 * calibrated pair, and axes that settle elsewhere reset the default position to 0. The attenuator
 * couples an intensity in percent with a motor step in both directions, through a transmission
 * curve or, without one, a straight line. In both devices AfterFieldChange does the coupling and
 * may itself write fields, so comparisons and skip flags stop the two sides from triggering each
 * other without end.
 */
#include "instrument/devices/Polarisation.h"

#include <QPainter>
#include <QPen>

#include <cmath>

#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/model/BDPainting.h"

namespace vsk {

namespace {

// Both limits belong to the range, and NaN is outside it.
bool InRange(double Value, const TField& Field) {
  return Value >= Field.MinValue() && Value <= Field.MaxValue();
}

}  // namespace

// Gives the wavelengths to look up in the calibration; callers go on only when there is exactly
// one. For 488 and 561 nm active, ptLinear gives -1, ptCircularR gives 488, and other types give
// both, which the callers then reject. Without an active laser only ptLinear still gives an entry.
std::vector<int32_t> PolWavelengths(std::vector<int32_t> Active, TPolType Type) {
  switch (Type) {
    case ptLinear:
      return {-1};
    case ptCircularR:
      if (Active.size() > 1) Active.resize(1);
      return Active;
    default:
      return Active;
  }
}

// --- Polarisation controller -----------------------------------------------------------------

TPolController::TPolController(const TBDCreateArgs& Args)
    : TKeepAttributes<TPositionXYDevice>(Args), FCalib(std::make_unique<TCalibPolController>()) {}

TPolController::~TPolController() = default;

TPositionDef* TPolController::GetDefPolPos() {
  return FirstExactField(*this, FDefPolPos);
}
TPositionStepsX* TPolController::GetPositionStepsX() {
  return FirstExactField(*this, FPositionStepsX);
}
TPositionStepsY* TPolController::GetPositionStepsY() {
  return FirstExactField(*this, FPositionStepsY);
}

std::string TPolController::PositionName(int32_t Index) {
  return PositionNameAt(GetArrayField(GetDefPolPos()), Index);
}

// The type comes from the name of the default position, not from where the axes stand.
// AfterFieldChange keeps the two in agreement.
TPolType TPolController::GetCurrentPolarization() {
  TPositionDef* def = GetDefPolPos();
  if (def == nullptr || FCalib == nullptr || GetArrayField(def) == nullptr) return ptUndefined;
  return PolTypeFromStr(PositionName(RoundEven(FieldNumber(def))));
}

// The first position whose name stands for the type wins, and both ends of the range are tried.
int32_t TPolController::PosFromPolType(TPolType Type) {
  TPositionDef* def = GetDefPolPos();
  if (def == nullptr || FCalib == nullptr || GetArrayField(def) == nullptr) return -1;
  for (int32_t c = RoundEven(def->MinValue()); c <= RoundEven(def->MaxValue()); ++c)
    if (PolTypeFromStr(PositionName(c)) == Type) return c;
  return -1;
}

// Only asks whether the calibration has an entry for the first active laser; the axis values it
// returns are not used and nothing moves.
bool TPolController::IsCircularPossible() {
  TInstrumentContext* context = SystemContextOf(*this);
  if (context == nullptr) return false;
  const std::vector<int32_t> active = context->ActiveLaserWavelengths();
  if (active.empty()) return false;
  int32_t l4 = 0;
  int32_t l2 = 0;
  return FCalib->GetPos(context->MajorDichroicPosition(), context->CurrentScanner(), active.front(),
                        ptCircularR, l4, l2);
}

bool TPolController::HasCalib(const std::string& MajorDichroic, TPolType Type,
                              const std::vector<int32_t>& WLs) {
  TInstrumentContext* context = SystemContextOf(*this);
  if (context == nullptr || WLs.empty()) return false;
  // A single wavelength is looked up as given, whatever the type. With several, ptLinear uses -1
  // and ptCircularR the shortest, so 561 and 488 give 488; other types have no common entry.
  int32_t wl = 0;
  if (WLs.size() == 1)
    wl = WLs.front();
  else if (Type == ptLinear)
    wl = -1;
  else if (Type == ptCircularR)
    wl = *std::min_element(WLs.begin(), WLs.end());
  else
    return false;
  int32_t l4 = 0;
  int32_t l2 = 0;
  return FCalib->GetPos(MajorDichroic, context->CurrentScanner(), wl, Type, l4, l2);
}

// Returns true only when an axis was sent a new value. False therefore covers a missing
// calibration or a type already set, but also the case where the axes already stand at the
// calibrated pair and just the default position was written.
bool TPolController::MoveToDefPol(TPolType Type, uint64_t Transaction) {
  TInstrumentContext* context = SystemContextOf(*this);
  if (context == nullptr || GetCurrentPolarization() == Type) return false;
  const std::vector<int32_t> wls = PolWavelengths(context->ActiveLaserWavelengths(), Type);
  if (wls.size() != 1) return false;
  int32_t l4 = 0;
  int32_t l2 = 0;
  // The calibration is checked before anything is sent, so a missing entry leaves the device as it
  // was.
  if (!FCalib->GetPos(context->MajorDichroicPosition(), context->CurrentScanner(), wls.front(), Type, l4, l2))
    return false;
  // A type that no position name carries has no default position to send: only the axes move.
  if (const int32_t pos = PosFromPolType(Type); pos >= 0 && GetDefPolPos() != nullptr)
    GetDefPolPos()->SetValueAndWait(int64_t{pos}, kFieldWaitMs);
  else
    LogDVAIWarn("Polarisation controller: no default position is named " + PolTypeAsString(Type, false) +
                ".");
  // Each axis is handled on its own: one that is out of range or already in place is left out. For
  // a target of 1200 and 800 with X at 1200, only Y is sent and the result is true.
  bool moved = false;
  if (TPositionStepsX* x = GetPositionStepsX(); x != nullptr && InRange(l4, *x) && DeviceNumber(x) != l4) {
    x->SetValue(int64_t{l4}, Transaction);
    moved = true;
  }
  if (TPositionStepsY* y = GetPositionStepsY(); y != nullptr && InRange(l2, *y) && DeviceNumber(y) != l2) {
    y->SetValue(int64_t{l2}, Transaction);
    moved = true;
  }
  return moved;
}

// Works backwards from the axes to a name: it looks for the default position whose calibrated pair
// equals both current steps exactly, and the first match is selected. Without a match the default
// position goes to 0. The default position field must exist, which AfterFieldChange checks before
// calling.
void TPolController::SearchDefPos(const std::string& D, const std::string& S, int32_t V) {
  TPositionDef* def = GetDefPolPos();
  const double x = FieldNumber(GetPositionStepsX());
  const double y = FieldNumber(GetPositionStepsY());
  for (int32_t c = RoundEven(def->MinValue()); c <= RoundEven(def->MaxValue()); ++c) {
    int32_t l4 = 0;
    int32_t l2 = 0;
    if (FCalib->GetPos(D, S, V, PolTypeFromStr(PositionName(c)), l4, l2) && l4 == x && l2 == y) {
      def->SetValue(int64_t{c}, 0);
      return;
    }
  }
  // Written only when it differs, so that a position already at 0 causes no further change.
  if (FieldNumber(def) != 0) def->SetValue(int64_t{0}, 0);
}

void TPolController::AfterFieldChange(TField* Fld) {
  TPositionXYDevice::AfterFieldChange(Fld);
  TInstrumentContext* context = SystemContextOf(*this);
  if (GetDefPolPos() == nullptr || context == nullptr) return;
  const std::string d = context->MajorDichroicPosition();
  const std::string s = context->CurrentScanner();
  const TPolType p = GetCurrentPolarization();
  const std::vector<int32_t> w = PolWavelengths(context->ActiveLaserWavelengths(), p);
  // There is no single wavelength to look up, for example when no laser is active, so the search
  // runs with -1.
  if (w.size() != 1) {
    SearchDefPos(d, s, -1);
    return;
  }
  int32_t l4 = 0;
  int32_t l2 = 0;
  if (!FCalib->GetPos(d, s, w.front(), p, l4, l2)) {
    SearchDefPos(d, s, w.front());
    return;
  }
  TPositionStepsX* x = GetPositionStepsX();
  TPositionStepsY* y = GetPositionStepsY();
  if (IsExactly<TPositionX>(Fld) || IsExactly<TPositionY>(Fld)) {
    // Both axes must have settled before they are judged. While one is still on its way to the
    // calibrated pair, the difference is expected and must not reset the default position.
    if (x == nullptr || y == nullptr || x->FieldState() != fsCurrent || y->FieldState() != fsCurrent) return;
    if (FieldNumber(x) != l4 || FieldNumber(y) != l2) GetDefPolPos()->SetValue(int64_t{0}, 0);
  } else if (IsExactly<TPositionDef>(Fld)) {
    // The default position leads here and the axes follow. An axis already at its target is not
    // written again, so the change this causes does not repeat the command.
    if (x != nullptr && InRange(l4, *x) && FieldNumber(x) != l4) x->SetValue(int64_t{l4}, 0);
    if (y != nullptr && InRange(l2, *y) && FieldNumber(y) != l2) y->SetValue(int64_t{l2}, 0);
  }
}

// With active lasers the position is judged again as if the X axis had changed. Without any, a
// named polarisation cannot be confirmed, so the default position goes back to 0.
void TPolController::ToggleDefPolPos() {
  TInstrumentContext* context = SystemContextOf(*this);
  if (context == nullptr || GetDefPolPos() == nullptr) return;
  if (!context->ActiveLaserWavelengths().empty())
    AfterFieldChange(GetPositionX());
  else if (GetCurrentPolarization() != ptUndefined)
    GetDefPolPos()->SetValue(int64_t{0}, 0);
}

// --- Polarisation attenuator -----------------------------------------------------------------

TPolAttenuator::TPolAttenuator(const TBDCreateArgs& Args) : TKeepAttributes<TAttenuator>(Args) {}
TPolAttenuator::~TPolAttenuator() = default;

TPositionSteps* TPolAttenuator::GetPositionSteps() {
  return FirstExactField(*this, FPositionSteps);
}
TPositionIntensity* TPolAttenuator::GetPositionIntensity() {
  return FirstExactField(*this, FPositionIntensity);
}

void TPolAttenuator::Check() {
  TWheelDevice::Check();
  // The cached fields are cleared before the error test, so a device in error does not keep
  // pointers from an earlier check.
  FPositionSteps = nullptr;
  FPositionIntensity = nullptr;
  if (FHasError) return;
  for (const auto& child : FChildList) {
    if (IsExactly<TPositionSteps>(child.get())) FPositionSteps = static_cast<TPositionSteps*>(child.get());
    if (IsExactly<TPositionIntensity>(child.get()))
      FPositionIntensity = static_cast<TPositionIntensity*>(child.get());
  }
  // Both fields are required, since the coupling in AfterFieldChange needs a step to drive and an
  // intensity to show.
  if (FPositionSteps == nullptr || FPositionIntensity == nullptr) SetConfigError(kErrFieldMissing);
}

// ChanIdx is filled as soon as the parent is an auxiliary channel, even when the result is false
// for want of a laser or its wavelength. WL is set only on success.
bool TPolAttenuator::LaserOfChannel(int32_t& WL, int32_t& ChanIdx) {
  auto* channel = dynamic_cast<TAuxChannel*>(GetParent());
  if (channel == nullptr) return false;
  ChanIdx = channel->GetInputChannelIndex();
  TCustomLaser* laser = channel->CustomLaser();
  if (laser == nullptr || laser->GetWavelength() == nullptr) return false;
  WL = RoundEven(FieldNumber(laser->GetWavelength()));
  return true;
}

// An intensity change sets the step, and a step change sets the intensity. With a calibration but
// no laser neither happens, as there is no wavelength to choose the curve by.
void TPolAttenuator::AfterFieldChange(TField* Fld) {
  TWheelDevice::AfterFieldChange(Fld);
  if (FHasError || dynamic_cast<TAuxChannel*>(GetParent()) == nullptr) return;
  TPositionSteps* steps = GetPositionSteps();
  TPositionIntensity* intensity = GetPositionIntensity();
  if (steps == nullptr || intensity == nullptr || Fld == nullptr) return;
  int32_t wl = -1;
  int32_t chan = -1;
  const bool hasLaser = LaserOfChannel(wl, chan);
  if (!hasLaser) chan = static_cast<TAuxChannel*>(GetParent())->GetInputChannelIndex();
  // When the curve for this wavelength is in error, the lookups use the channel's curve stored
  // under -1, the same fallback that LoadCalib loads.
  const int32_t b = HasTransCalib() && FTransCalib->HasError(wl, chan) ? -1 : wl;
  if (Fld == intensity) {
    // This intensity was written by the step branch below. Turning it back into a step could move
    // the motor through rounding, so it is passed over once.
    if (FSkipPositionSteps) {
      FSkipPositionSteps = false;
      return;
    }
    if (HasTransCalib() && hasLaser) {
      const float tMin = FTransCalib->GetYValue(0, b, chan);
      if (std::isnan(tMin)) {
        LogDVAIDebug("PolAttenuator: Minimum of transmission calibration not found.");
        return;
      }
      const double y = FieldNumber(intensity) / 100;
      // The curve holds transmission as a fraction, so 40 percent is looked up as 0.4. When step 0
      // already transmits 0.02, a request for 1 percent cannot be met and step 0 is used without
      // an inverse lookup.
      const int32_t value = tMin >= y || FieldNumber(intensity) <= intensity->MinValue()
                                ? 0
                                : RoundEven(FTransCalib->GetXValue(static_cast<float>(y), b, chan));
      if (RoundEven(FieldNumber(steps)) != value) {
        // Remembered before the write, so that the step change it causes is recognised below and
        // does not overwrite the intensity the user asked for.
        FLastPosSteps = value;
        steps->SetValue(int64_t{value}, 0);
      }
    } else if (!HasTransCalib()) {
      // Without a calibration the intensity range is mapped linearly onto the step range: with 0
      // to 100 percent and 0 to 1000 steps, 25 percent gives step 250. An empty intensity range
      // would divide by zero.
      const double span = double{intensity->MaxValue()} - intensity->MinValue();
      if (span == 0) return;
      const int32_t value =
          RoundEven(steps->MinValue() + (double{steps->MaxValue()} - steps->MinValue()) *
                                            (FieldNumber(intensity) - intensity->MinValue()) / span);
      steps->SetValue(int64_t{value}, 0);
    }
  } else if (Fld == steps && HasTransCalib() && RoundEven(FieldNumber(steps)) != FLastPosSteps && hasLaser) {
    const float tMin = FTransCalib->GetYValue(0, b, chan);
    if (std::isnan(tMin)) {
      LogDVAIDebug("PolAttenuator: Minimum of transmission calibration not found.");
      return;
    }
    const double i = double{FTransCalib->GetYValue(static_cast<float>(FieldNumber(steps)), b, chan)} * 100;
    if (FieldNumber(intensity) != i) {
      // Has to be set before the write, because the intensity change it causes is what consumes
      // the flag.
      FSkipPositionSteps = true;
      intensity->SetValue(i, 0);
    }
  }
}

// Prefers the curve for the laser's wavelength and tries the channel's curve under -1 only when
// that fails. The warning appears when both are missing; without a laser or a valid channel the
// method ends silently.
void TPolAttenuator::LoadCalib() {
  if (FTransCalib == nullptr) FTransCalib = std::make_unique<TCalibCurveList>("ExtLaserAttenuatorTrans");
  if (SystemContextOf(*this) == nullptr) return;
  int32_t wl = -1;
  int32_t chan = -1;
  if (!LaserOfChannel(wl, chan)) return;
  // The cast needs no check, because LaserOfChannel succeeds only for an auxiliary channel that
  // has a laser with a wavelength field.
  auto* laser = static_cast<TAuxChannel*>(GetParent())->CustomLaser();
  wl = RoundEven(DeviceNumber(laser->GetWavelength()));
  if (wl >= 0 && chan >= 0 && !FTransCalib->LoadCalib(wl, chan, false) &&
      !FTransCalib->LoadCalib(-1, chan, false))
    ShowDeviceWarning("No calibration found for " + DispName());
}

// The arguments are not used: LoadCalib reads the wavelength again from the laser itself.
void TPolAttenuator::ExtWLChanged(TDevice*, double) {
  LoadCalib();
}

void TPolAttenuator::SetAngles() {
  TPositionIntensity* intensity = GetPositionIntensity();
  if (intensity == nullptr) return;
  // Adding 1 counts both ends of the range and keeps the divisor above zero when they are equal.
  // For 0 to 100 one percent turns the wheel by about 2.67 degrees, and the maximum lies at about
  // 267.
  const float step = 270.0F / (intensity->MaxValue() - intensity->MinValue() + 1);
  FAngleInc = step;
  FAngleMin = intensity->MinValue() * step;
  FAngleMax = intensity->MaxValue() * step;
  FAngle = FieldValueToAngle();
}

void TPolAttenuator::Draw(QPainter& ACanvas, bool IncludeChilds, int32_t xOff, int32_t yOff) {
  TWheelDevice::Draw(ACanvas, IncludeChilds, xOff, yOff);
  TPositionSteps* steps = GetPositionSteps();
  // A frame is drawn over the finished device only while the step value is not current: yellow in
  // the state fsChanged, red in any other.
  if (steps == nullptr || steps->FieldState() == fsCurrent) return;
  ACanvas.save();
  ACanvas.setPen(QPen(steps->FieldState() == fsChanged ? Qt::yellow : Qt::red, 2));
  ACanvas.setBrush(Qt::NoBrush);
  ACanvas.drawRect(ToQRect(BoundsAt(xOff, yOff)));
  ACanvas.restore();
}

}  // namespace vsk
