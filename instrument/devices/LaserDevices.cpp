/*
 * Loads, checks, draws and switches a laser head and reads its attenuator's transmission from
 * calibration curves. The head's name is the key to the catalogue: wavelength, frequency, warm-up
 * and continuous-wave capability are looked up through it on demand. A field change runs through
 * AfterFieldChange to UpdateOpPaths, which sets the laser path's visibility and passes the update
 * to the next device. The dial needs SetAngles to have run, because its angle is the intensity
 * times the increment computed there. The attenuator picks its curves by the nominal wavelength of
 * the assembly it sits in.
 */
#include "instrument/devices/LaserDevices.h"

#include <QImage>
#include <QPainter>

#include <cmath>

#include "foundation/ColorHelper.h"
#include "foundation/XMLHelper.h"
#include "foundation/draw/RotatePNG.h"
#include "instrument/automation/DeviceIcons.h"
#include "instrument/devices/CalibCurve.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserHeadList.h"
#include "instrument/model/BDPainting.h"
#include "platform/Rounding.h"

namespace vsk {

// Empty until a handler is assigned; AfterFieldChange tests it first, since calling an empty
// std::function throws.
std::function<void(TLaserHead& Head, TField& Output)> GOnLaserOutputChange;

void TLaserIntensity::PutValueToXML(pugi::xml_node xFld) {
  TAutomationField::PutValueToXML(xFld);
  char text[64];
  std::snprintf(text, sizeof text, "%.2f µW", FPower);
  SetAttribute(xFld, "ValueString", text);
}

// ---------------------------------------------------------------------------------------------

void TLaserHead::LoadAttributes(pugi::xml_node xn) {
  TWheelDevice::LoadAttributes(xn);
  FHeadName = GetStringAttribute(xn, "HeadName", "");
}

pugi::xml_node TLaserHead::PutToXML(pugi::xml_node xn) {
  pugi::xml_node node = TWheelDevice::PutToXML(xn);
  SetAttribute(node, "HeadName", FHeadName);
  return node;
}

void TLaserHead::PutValuesToXML(pugi::xml_node xDev) {
  TWheelDevice::PutValuesToXML(xDev);
  SetAttribute(xDev, "Model", FHeadName);
  SetAttribute(xDev, "Wavelength", std::to_string(Wavelength(wtNominal)));
}

// An error that already exists is left untouched, with its own text. Otherwise the missing-field
// error is set up front and withdrawn once intensity, output and continuous-wave fields have all
// been found. The coarse offset is optional and plays no part here.
void TLaserHead::Check() {
  FIntensity = nullptr;
  FOutputEnabled = nullptr;
  FCWMode = nullptr;
  if (FHasError) return;
  SetConfigError(kErrFieldMissing);
  for (const auto& child : FChildList) {
    TBDObj* object = child.get();
    if (IsExactly<TLaserIntensity>(object)) FIntensity = static_cast<TLaserIntensity*>(object);
    if (IsExactly<TLaserEnabled>(object)) FOutputEnabled = static_cast<TLaserEnabled*>(object);
    if (IsExactly<TLaserCW>(object)) FCWMode = static_cast<TLaserCW*>(object);
  }
  if (FIntensity != nullptr && FOutputEnabled != nullptr && FCWMode != nullptr) {
    FHasError = false;
    FErrorString.clear();
  }
}

// Finds the field on first use and keeps the pointer. Check resets it to null, so the next call
// after a failed check searches again.
TLaserIntensity* TLaserHead::GetLaserIntensity() {
  if (FIntensity == nullptr) FIntensity = FirstFieldOfClass<TLaserIntensity>();
  return FIntensity;
}
void TLaserEnabled::SetDVDCValue(uint64_t TransactionHandle) {
  std::string reason;
  // The interlock is consulted only for a switch-on, so switching off can't be refused. On refusal
  // the value becomes false before the base call below, which then still runs and sends "off"
  // rather than nothing.
  if (FieldNumber(this) != 0 && !LaserSwitchOnAllowed(reason)) {
    FValue = false;
    ShowMainMessage(hmtWarning, kMsgLaserSafety, reason, 10);
    LogDVAIWarn("Laser switch-on refused: " + reason);
  }
  TEnabled::SetDVDCValue(TransactionHandle);
}

TLaserEnabled* TLaserHead::GetLaserEnabled() {
  if (FOutputEnabled == nullptr) FOutputEnabled = FirstFieldOfClass<TLaserEnabled>();
  return FOutputEnabled;
}
TLaserCW* TLaserHead::GetLaserCW() {
  if (FCWMode == nullptr) FCWMode = FirstFieldOfClass<TLaserCW>();
  return FCWMode;
}
TLaserOffsetCoarse* TLaserHead::GetOffsetCoarse() {
  if (FOffsetCoarse == nullptr) FOffsetCoarse = FirstFieldOfClass<TLaserOffsetCoarse>();
  return FOffsetCoarse;
}

// Null when there is no catalogue or the name is not in it; callers turn that into 0 or false.
const TLaserHeadEntry* TLaserHead::CatalogueEntry() const {
  const TLaserHeadList* list = LaserHeadList();
  return list != nullptr ? list->GetLaserHeadByName(FHeadName) : nullptr;
}

int32_t TLaserHead::Wavelength(TWavelengthType WLtype) const {
  if (WLtype == wtNominal) {
    const TLaserHeadEntry* entry = CatalogueEntry();
    return entry != nullptr ? entry->NominalWL : 0;
  }
  // The real wavelength is configured on the assembly, while the assembly takes its nominal one
  // from the head, so the two classes ask each other for different types and don't loop.
  const auto* assembly = dynamic_cast<const TLaserAssembly*>(GetParent());
  return assembly != nullptr ? assembly->Wavelength(wtReal) : 0;
}

int32_t TLaserHead::GetMaxFrequency() const {
  const TLaserHeadEntry* entry = CatalogueEntry();
  return entry != nullptr ? entry->MaxFreq : 0;
}
int32_t TLaserHead::GetExtraWarmup() const {
  const TLaserHeadEntry* entry = CatalogueEntry();
  return entry != nullptr ? entry->ExtraWarmup : 0;
}
bool TLaserHead::GetHasCW() const {
  const TLaserHeadEntry* entry = CatalogueEntry();
  return entry != nullptr && entry->HasCW;
}

void TLaserHead::SetAngles() {
  const TField* intensity = GetLaserIntensity();
  if (intensity == nullptr) return;
  // The + 1 counts both end values and keeps the divisor above zero when minimum and maximum are
  // equal. For a range of 0 to 100 the increment is 270 / 101, about 2.67° per step, so the
  // maximum lies at about 267.3°.
  FAngleInc = 270.0f / (intensity->MaxValue() - intensity->MinValue() + 1);
  FAngleMin = intensity->MinValue() * FAngleInc;
  FAngleMax = intensity->MaxValue() * FAngleInc;
  FAngle = FieldValueToAngle();
}

float TLaserHead::FieldValueToAngle() {
  const TField* intensity = GetLaserIntensity();
  return intensity != nullptr ? static_cast<float>(FieldNumber(*intensity)) * FAngleInc : 0.0f;
}

// Intensity 0 gives 16, 50 gives 32 and 100 gives 48. The 16 equals the diameter of the hub that
// DrawIcon paints on top, so at 0 the disc does not reach beyond the hub.
int32_t TLaserHead::DialDiameter(double Intensity) {
  return RoundToInt32(32.0 * Intensity / 100.0) + 16;
}

void TLaserHead::AfterFieldChange(TField* Fld) {
  if (Fld == nullptr) return;
  const bool isOutput = dynamic_cast<TLaserEnabled*>(Fld) != nullptr;
  if (isOutput || dynamic_cast<TLaserIntensity*>(Fld) != nullptr) UpdateOpPaths();
  // Called after the path update, so the handler meets the new path visibility.
  if (isOutput && GOnLaserOutputChange) GOnLaserOutputChange(*this, *Fld);
}

void TLaserHead::UpdateOpPaths() {
  TOpPath* laserPath = nullptr;
  for (TOpPath* path : FOpPathList)
    if (path->PathType() == ptLaser) {
      laserPath = path;
      break;
    }
  if (laserPath == nullptr) return;
  bool show = true;
  bool decide = true;
  for (const auto& child : FChildList) {
    auto* field = dynamic_cast<TField*>(child.get());
    if (field == nullptr) continue;
    bool hides = false;
    if (dynamic_cast<TLaserIntensity*>(field) != nullptr)
      hides = FieldNumber(*field) == 0.0;
    else if (dynamic_cast<TLaserEnabled*>(field) != nullptr)
      hides = !std::get<bool>(ConvertFieldValue(field->Value(), vtBool, false));
    // Only a field that would hide the path matters here. A pending value that would not hide it
    // leaves the decision open to the other field.
    if (!hides) continue;
    if (field->FieldState() == fsCurrent)
      show = false;
    else
      decide = false;
  }
  // Output on with a confirmed intensity of 0 hides the path. If the 0 is still pending, decide is
  // false and the path stays as it was. The next device is updated in both cases.
  if (decide) laserPath->SetPathShow(show);
  if (TDevice* next = laserPath->ToDev()) next->UpdateOpPaths();
}

void TLaserHead::DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  TWheelDevice::DrawIcon(ACanvas, xOff, yOff);
  TLaserIntensity* intensity = GetLaserIntensity();
  const int32_t w = GetWidth();
  const int32_t h = GetHeight();
  // The base class has already drawn the wheel, so this return and the one after a failed rotation
  // leave that drawing in place.
  if (FHasError || intensity == nullptr || FIconList.empty() || !IsPngName(FIconName) || w <= 0 || h <= 0)
    return;
  const QColor laser = ToQColor(WLtoColor(static_cast<float>(Wavelength(wtNominal))));
  const QColor background = ToQColor(BdBgColor);
  FAngle = FieldValueToAngle();
  TPngImage png(FIconList.front().width(), FIconList.front().height(), TPngImage::COLOR_RGBALPHA);
  // Each drawing starts from the stored icon, so rotation losses don't add up over repeated
  // repaints.
  png.Image() = FIconList.front().convertToFormat(QImage::Format_ARGB32);
  try {
    SmoothRotate(png, FAngle);
  } catch (const TPngRotateError&) {
    return;
  }
  QImage picture = DevicePicture(w, h);
  {
    // The inner block ends the painter before the picture is moved away below; a QPainter must not
    // outlive its paint device.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(0, 0, w, h);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    painter.drawEllipse(whole);
    const double d = DialDiameter(FieldNumber(*intensity));
    const QPointF centre(w / 2.0, h / 2.0);
    painter.setPen(QPen(laser, 1));
    painter.setBrush(laser);
    painter.drawEllipse(centre, d / 2, d / 2);
    painter.drawImage(QPoint((w - png.Width()) / 2, (h - png.Height()) / 2), png.Image());
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(laser);
    painter.drawEllipse(centre, 8.0, 8.0);
    painter.setPen(QPen(background, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(whole);
  }
  DrawTransparent(ACanvas, ToQRect(BoundsAt(xOff, yOff)), std::move(picture));
}

// ---------------------------------------------------------------------------------------------

TAttenuator::~TAttenuator() = default;

void TAttenuator::LoadAttributes(pugi::xml_node xn) {
  TWheelDevice::LoadAttributes(xn);
  LoadCalib();
}

void TAttenuator::LoadCalib() {
  if (FTransCalib == nullptr) FTransCalib = std::make_unique<TCalibCurveList>(kLaserAttenuatorTrans);
  // The 500 applies only without a laser assembly. An assembly that has no head, or a head without
  // catalogue entry, yields 0, and curves for 0 nm are then requested.
  int32_t wl = 500;
  if (const auto* assembly = dynamic_cast<const TLaserAssembly*>(GetParent()))
    wl = assembly->Wavelength(wtNominal);
  if (!FTransCalib->LoadCalib(wl, -1, false))
    ShowAutomationMessage("No calibration found for " + FLabel +
                          "\r\n  Missing wavelength: " + std::to_string(wl) + " nm");
}

bool TAttenuator::GetTransmission(int32_t WL, float& Trans) {
  // Set first so that every failing return leaves the neutral factor 1.
  Trans = 1;
  if (FTransCalib == nullptr || FTransCalib->CalibType() != kLaserAttenuatorTrans) return false;
  TPosition* position = GetPosition();
  if (position == nullptr) return false;
  const auto x = static_cast<float>(FieldNumber(*position));
  for (int32_t i = 0; i < FTransCalib->Count(); ++i) {
    const TCalibCurve* curve = FTransCalib->Items(i);
    if (curve->Wavelength() != WL) continue;
    const float y = curve->GetYValueFromX(x);
    // NaN means this curve gives no value at the position; the search goes on, as another curve of
    // the same wavelength may cover it.
    if (!std::isnan(y)) {
      Trans = y;
      return true;
    }
  }
  return false;
}

void TAttenuator::SetAngles() {
  SetAnglesFor(GetPosition(), 270.0f);
}

}  // namespace vsk
