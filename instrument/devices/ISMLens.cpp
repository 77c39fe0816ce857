/*
 * Turns the position field of a lens device into lens names and focal lengths, and drives the
 * motorized lens to positions looked up in its calibrations. A move asks the calibration list for
 * a position by scanner, objective and device name, rejects a negative or undefined answer, and
 * passes the rest to the motor-position field through MoveTo. When that field is saved, it goes
 * back to its parent lens for the default position and scale factors and writes them beside its
 * own value. The calibration list may be null, so the methods that use it test it first.
 */
#include "instrument/devices/ISMLens.h"

#include <charconv>
#include <cmath>

#include "foundation/XMLHelper.h"
#include "instrument/automation/WheelDevices.h"
#include "instrument/devices/DeviceClassSupport.h"

namespace vsk {

std::function<std::unique_ptr<TISMLensCalibrations>()> GISMLensCalibrationsFactory;

namespace {

std::string Quoted(const std::string& Text) {
  return "\"" + Text + "\"";
}

}  // namespace

// Tries the blank-separated parts from left to right and takes the first that is a whole number of
// at most 1000. "Lens 150mm" fails on "Lens", then gives 150 once "mm" is removed; in "Lens 2000
// 150mm" the 2000 is passed over.
int32_t FocalLengthFromName(const std::string& Name) {
  size_t start = 0;
  while (start <= Name.size()) {
    size_t end = Name.find(' ', start);
    if (end == std::string::npos) end = Name.size();
    std::string part = Name.substr(start, end - start);
    for (size_t mm = part.find("mm"); mm != std::string::npos; mm = part.find("mm")) part.erase(mm, 2);
    int32_t value = 0;
    if (TryParseInt32(part, value) && value <= 1000) return value;
    start = end + 1;
  }
  return -1;
}

int32_t TISMLensBase::GetLensCount() {
  TPosition* position = GetPosition();
  if (position == nullptr) return -1;
  // Both ends of the range count: a field from 1 to 4 has 4 lenses.
  return RoundEven(double{position->MaxValue()} - position->MinValue()) + 1;
}

std::string TISMLensBase::GetLensName(int32_t Idx) {
  TPosition* position = GetPosition();
  if (position == nullptr) return {};
  // Idx starts at 0 whatever the field's minimum: with a range of 1 to 4, index 0 is position 1
  // and index 4 falls outside, giving an empty name.
  const int32_t p = RoundEven(double{position->MinValue()} + Idx);
  TField* names = GetArrayField(position);
  if (p < position->MinValue() || p > position->MaxValue() || names == nullptr) return {};
  return PositionNameAt(names, p);
}

int32_t TISMLensBase::GetFocalLength(int32_t Idx) {
  return FocalLengthFromName(GetLensName(Idx));
}

TISMLens::TISMLens(const TBDCreateArgs& Args) : TISMLensBase(Args) {
  FIsFake = false;
}

// --- Motorized lens --------------------------------------------------------------------------

TISMMotorizedLens::TISMMotorizedLens(const TBDCreateArgs& Args) : TISMLensBase(Args) {
  // The factory is asked just once, here, so it must be installed before the lens is created;
  // otherwise the lens stays without calibrations for its lifetime.
  if (GISMLensCalibrationsFactory) FMotorizedLensCalibList = GISMLensCalibrationsFactory();
}

TISMMotorizedLens::~TISMMotorizedLens() = default;

TMotorPosition* TISMMotorizedLens::GetMotorPosition() {
  return FirstExactField(*this, FMotorPosition);
}
TLockPosition* TISMMotorizedLens::GetLockPosition() {
  return FirstExactField(*this, FLockPosition);
}

bool TISMMotorizedLens::GetMotorPositionLocked() {
  return GetLockPosition() != nullptr && FieldNumber(GetLockPosition()) != 0;
}
void TISMMotorizedLens::SetMotorPositionLocked(bool Value) {
  if (TLockPosition* lock = GetLockPosition()) lock->SetFValue(Value);
}

void TISMMotorizedLens::Check() {
  TISMLensBase::Check();
  if (FHasError) return;
  if (FMotorizedLensCalibList == nullptr || FMotorizedLensCalibList->HasError())
    LogDVAIWarn("ISM motorized lens: Calib missing or has error");
  // Clears the remembered field so that the test below does not rest on a pointer found earlier. A
  // missing field is a configuration error, whereas missing calibrations only bring a warning, as
  // the lens can still be moved by hand.
  FMotorPosition = nullptr;
  if (GetMotorPosition() == nullptr) SetConfigError(kErrFieldMissing);
}

bool TISMMotorizedLens::GetCheckSelectedLens() {
  TInstrumentContext* context = SystemContextOf(*this);
  if (FMotorizedLensCalibList == nullptr || context == nullptr) return false;
  // A failed lookup and a lens that is not recommended both end as false; the flag counts only if
  // the lookup succeeded.
  bool recommended = false;
  return FMotorizedLensCalibList->LookupRecommended(context->CurrentScanner(), context->ObjectiveName(),
                                                    GetDBDeviceName(), recommended) &&
         recommended;
}

float TISMMotorizedLens::DefaultPosition(const std::string& Scanner, const std::string& ObjectiveName) {
  if (FMotorizedLensCalibList == nullptr) return -1;
  return FMotorizedLensCalibList->DefaultPosition(Scanner, ObjectiveName, GetDBDeviceName());
}

bool TISMMotorizedLens::ScaleFactor(const std::string& Scanner, const std::string& ObjectiveName,
                                    const std::string& Polarisation, float& ScaleX, float& ScaleY) {
  if (FMotorizedLensCalibList == nullptr) return false;
  return FMotorizedLensCalibList->ScaleFactor(Scanner, ObjectiveName, GetDBDeviceName(), Polarisation, ScaleX,
                                              ScaleY);
}

void TISMMotorizedLens::LogNoCalib(const std::string& Scanner, const std::string& ObjectiveName) {
  LogDVAIWarn("ISM lens: no calib found for scanner " + Quoted(Scanner) + ", objective " +
              Quoted(ObjectiveName));
}

bool TISMMotorizedLens::MoveTo(float Pos) {
  TMotorPosition* field = GetMotorPosition();
  if (field == nullptr) return false;
  // An out-of-range target is logged but still sent. The result tells that the field exists and
  // was given the value, not that the motor has arrived.
  if (Pos < field->MinValue() || Pos > field->MaxValue())
    LogDVAIWarn("ISM lens: new motor position outside of min/max.");
  field->SetValue(double{Pos}, 0);
  return true;
}

bool TISMMotorizedLens::MoveToDefaultPos(const std::string& Scanner, const std::string& ObjectiveName) {
  const float pos = DefaultPosition(Scanner, ObjectiveName);
  // Negative stands for "no calibration"; 0 is a valid target.
  if (pos < 0) {
    LogNoCalib(Scanner, ObjectiveName);
    return false;
  }
  return MoveTo(pos);
}

bool TISMMotorizedLens::MoveToCalibPos(const std::string& Scanner, const std::string& ObjectiveName,
                                       float WL) {
  if (FMotorizedLensCalibList == nullptr) return false;
  const float pos = FMotorizedLensCalibList->LensPosition(Scanner, ObjectiveName, GetDBDeviceName(), WL);
  // NaN needs its own test because it compares false with 0 and would otherwise reach the motor
  // field.
  if (std::isnan(pos) || pos < 0) {
    LogNoCalib(Scanner, ObjectiveName);
    return false;
  }
  return MoveTo(pos);
}

void TISMMotorizedLens::LeftMouseDown(TPoint ClickPnt) {
  TBDObj::LeftMouseDown(ClickPnt);
  // FPosVal carries the drag state from the press to the moves that follow.
  SlideMouseDown(GetMotorPosition(), FPosVal);
}

void TISMMotorizedLens::MouseMove(int32_t X, int32_t, int32_t, int32_t) {
  SlideMouseMove(*this, GetMotorPosition(), FPosVal, X);
}

void TISMMotorizedLens::LeftMouseUp() {
  SlideMouseUp(GetMotorPosition());
}

void TISMMotorizedLens::DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  if (FHasError) {
    DrawErrorBox(ACanvas, xOff, yOff);
    return;
  }
  DrawSlideIcon(*this, GetMotorPosition(), ACanvas, xOff, yOff);
}

void TMotorPosition::PutValueToXML(pugi::xml_node xFld) {
  TPosition::PutValueToXML(xFld);
  auto* lens = dynamic_cast<TISMMotorizedLens*>(GetParent());
  TInstrumentContext* context = lens != nullptr ? SystemContextOf(*lens) : nullptr;
  if (context == nullptr) return;
  const std::string objective = context->ObjectiveName();
  const std::string scanner = context->CurrentScanner();
  const float defaultPos = lens->DefaultPosition(scanner, objective);
  // Leaves out the -1 of a missing calibration, and a default of 0 as well.
  if (defaultPos > 0) SetAttribute(xFld, "DefaultPosition", FixedText(defaultPos, 3));
  std::string polarisation = context->PolControllerPolarisation();
  // The calibration knows just "Linear" and "Circular", so an unreported polarisation is looked up
  // as linear.
  if (polarisation.empty()) polarisation = "Linear";
  float scaleX = 0;
  float scaleY = 0;
  if (lens->ScaleFactor(scanner, objective, polarisation, scaleX, scaleY)) {
    SetAttribute(xFld, "ScaleX", FixedText(scaleX, 4));
    SetAttribute(xFld, "ScaleY", FixedText(scaleY, 4));
  }
}

}  // namespace vsk
