/*
 * Implements two wheel devices whose motor steps stand for an opening, with calibration curves
 * translating between steps and physical values. For the pinhole, a requested diameter becomes a
 * step that is written to the position field, and each later field change recomputes the diameter
 * and pushes it to the µm and Airy-unit frames. The optics setters take the same refresh path,
 * since they change the Airy unit but not the step. For the iris, a position change is passed to
 * the beam path system, and the Calc methods give the matching tube-lens and pinhole values.
 * Frames are reached through one file-wide factory pointer, which may be null.
 */
#include "instrument/devices/PinholeIris.h"

#include <QPainter>

#include <cmath>
#include <cstdio>

#include "foundation/HelpFeed.h"
#include "foundation/XMLHelper.h"
#include "instrument/automation/DeviceIcons.h"
#include "instrument/devices/BeamPathSystem.h"
#include "instrument/model/BDPainting.h"
#include "platform/Rounding.h"

namespace vsk {
namespace {

constexpr float kCalibMessageSeconds = 10.0f;

// Not owned. Every use in this file checks for null first, so the pinhole also works without
// frames.
IPinholeFrameFactory* GPinholeFrameFactory = nullptr;

void MissingCalibration(const char* Text) {
  HelpPassTransientMessage(hmtError, kMissingCalibrationMessage, Text, kCalibMessageSeconds, "MAIN");
}

// A white disc of `Diameter` pixels centred in the picture.
void DrawDisc(QImage& Picture, int32_t Diameter, const QPen& Pen) {
  // The painter is local, so it has finished with the picture when the caller goes on to draw it.
  QPainter painter(&Picture);
  painter.setPen(Pen);
  painter.setBrush(Qt::white);
  const int32_t left = (Picture.width() - Diameter) / 2;
  const int32_t top = (Picture.height() - Diameter) / 2;
  painter.drawEllipse(left, top, Diameter, Diameter);
}

}  // namespace

void SetPinholeFrameFactory(IPinholeFrameFactory* Factory) {
  GPinholeFrameFactory = Factory;
}

IPinholeFrameFactory* PinholeFrameFactory() {
  return GPinholeFrameFactory;
}

// ---------------------------------------------------------------------------------------------

TPinhole::TPinhole(const TBDCreateArgs& Args)
    : TWheelDevice(Args), FPHCalibPos(std::make_unique<TCalibCurveList>("PinholePos")) {
  // The curve is loaded once here. The error checks and the conversions in both directions all ask
  // for it with the same pair -2, -1, so a change to one of them has to be made to all.
  FPHCalibPos->LoadCalib(-1, -1, false);
  if (FPHCalibPos->HasError(-2, -1)) MissingCalibration("Pinhole position calibration missing");
}

// Each frame keeps a reference to this pinhole for its apply handler, so it has to be released
// before the pinhole is gone. A frame that a window has already destroyed comes back as null from
// its accessor and is skipped.
TPinhole::~TPinhole() {
  if (GPinholeFrameFactory == nullptr) return;
  if (TDragFrame* frame = PositionInMuFrame()) GPinholeFrameFactory->ReleaseFrame(frame);
  if (TDragFrame* frame = PositionInAUFrame()) GPinholeFrameFactory->ReleaseFrame(frame);
}

// The wavelength is in nm, and the factor 1000 beside the NA brings the result to µm.
// Magnification 63, factor 3, NA 1.4 and 488 nm give 189 * 1.22 * 488 / 1400, about 80.4 µm.
double TPinhole::AiryUnitInMu() const {
  if (FObjectiveMag <= 0 || FMagFactor <= 0 || FObjectiveNA <= 0 || FActiveWL <= 0) return -1;
  const int32_t m = FObjectiveMag * FMagFactor;
  return m * 1.22 * (FActiveWL / (static_cast<double>(FObjectiveNA) * 1000.0));
}

// With a unit of 80.4 µm, 2 AU become 161 µm. The rounding to whole µm means that converting back
// gives a value close to 2, not exactly 2.
int32_t TPinhole::PhAiryUnitToSizeInMu(double AU) const {
  const double unit = AiryUnitInMu();
  return unit < 0 ? -1 : RoundToInt32(AU * unit);
}

double TPinhole::PhSizeInMuToAiryUnit(int32_t Size) const {
  const double unit = AiryUnitInMu();
  return unit < 0 ? -1 : Size / unit;
}

// The result can also be NaN: the test for a negative diameter is false for NaN and lets it
// through. AfterFieldChange relies on this to tell an unknown diameter from 0.
double TPinhole::PositionGetValueInMu(int32_t AStep) {
  if (FPHCalibPos->HasError(-2, -1)) return -1;
  float step = static_cast<float>(AStep);
  if (AStep < 0) {
    TPosition* position = GetPosition();
    step = position != nullptr ? static_cast<float>(FieldNumber(*position)) : 0.0f;
  }
  const float y = FPHCalibPos->GetYValue(step, -2, -1);
  return y < 0 ? 0.0 : y;
}

void TPinhole::PositionSetValueInMu(double ASize, uint64_t TransactionHandle) {
  TPosition* position = GetPosition();
  if (position == nullptr || FPHCalibPos->HasError(-2, -1)) return;
  const float x = FPHCalibPos->GetXValue(static_cast<float>(ASize), -2, -1);
  // NaN has to be caught before the rounding, as it has no integer value.
  if (std::isnan(x)) return;
  const int32_t step = RoundToInt32(x);
  // Returning here also keeps the frames from being marked as moving. That mark is taken back in
  // AfterFieldChange, which may not come when nothing is sent.
  if (static_cast<double>(step) == FieldNumber(*position)) return;
  position->SetValue(TVariant(int64_t{step}), TransactionHandle);
  if (GPinholeFrameFactory == nullptr) return;
  if (TDragFrame* frame = PositionInMuFrame()) GPinholeFrameFactory->WriteMoving(frame, true);
  if (TDragFrame* frame = PositionInAUFrame()) GPinholeFrameFactory->WriteMoving(frame, true);
}

// The guard is a QPointer, which becomes null by itself when the frame is destroyed. A later call
// then makes a new frame instead of returning a dangling pointer. Returning through the accessor
// also gives null when the factory supplied no guard object.
TDragFrame* TPinhole::CreateDragFramePosMu() {
  if (FHasError || GPinholeFrameFactory == nullptr) return nullptr;
  if (TDragFrame* frame = PositionInMuFrame()) return frame;
  QObject* guard = nullptr;
  FPositionInMu = GPinholeFrameFactory->CreateMuFrame(*this, RoundToInt32(PositionGetValueInMu(-1)), guard);
  FPositionInMuGuard = guard;
  return PositionInMuFrame();
}

TDragFrame* TPinhole::CreateDragFramePosAU() {
  if (FHasError || GPinholeFrameFactory == nullptr) return nullptr;
  if (TDragFrame* frame = PositionInAUFrame()) return frame;
  QObject* guard = nullptr;
  FPositionInAU = GPinholeFrameFactory->CreateAUFrame(
      *this, PhSizeInMuToAiryUnit(RoundToInt32(PositionGetValueInMu(-1))), guard);
  FPositionInAUGuard = guard;
  return PositionInAUFrame();
}

void TPinhole::OnChangePositionInMu(int32_t Value) {
  PositionSetValueInMu(Value, 0);
}

// The Airy value is first rounded to whole µm, so both frames end up in the same move and the same
// step lookup.
void TPinhole::OnChangePositionInAU(double Value) {
  PositionSetValueInMu(PhAiryUnitToSizeInMu(Value), 0);
}

// The pinhole does not move when one of these four optics values changes, but the same diameter
// becomes a different number of Airy units. With the values above, 80 µm is about 1.0 AU at 488 nm
// and 0.77 AU at 633 nm, so the frames are refreshed at once.
void TPinhole::SetFActiveWL(int32_t Value) {
  FActiveWL = Value;
  AfterFieldChange(GetPosition());
}
void TPinhole::SetMagFactor(int32_t Value) {
  FMagFactor = Value;
  AfterFieldChange(GetPosition());
}
void TPinhole::SetObjectiveMag(int32_t Value) {
  FObjectiveMag = Value;
  AfterFieldChange(GetPosition());
}
void TPinhole::SetObjectiveNA(float Value) {
  FObjectiveNA = Value;
  AfterFieldChange(GetPosition());
}

// A failed search is not cached, so a lock field added to the child list later is still found.
TLockPinhole* TPinhole::GetLockPinhole() {
  if (FLockPinhole != nullptr) return FLockPinhole;
  for (const auto& child : FChildList)
    if (auto* lock = dynamic_cast<TLockPinhole*>(child.get())) return FLockPinhole = lock;
  return nullptr;
}

// A pinhole without a lock field counts as unlocked.
bool TPinhole::GetIsLocked() {
  TLockPinhole* lock = GetLockPinhole();
  return lock != nullptr && std::get<bool>(ConvertFieldValue(lock->Value(), vtBool, false));
}

// The argument is ignored: a change of any field recomputes the shown diameter from the current
// position. The shown values are stored even without a factory, so they can be read when there are
// no frames.
void TPinhole::AfterFieldChange(TField*) {
  if (FHasError) return;
  // A motor step the calibration gives no diameter for shows as not known.
  const double size = PositionGetValueInMu(-1);
  FShownSizeInMu = std::isnan(size) ? -1 : RoundToInt32(size);
  // An unknown diameter must not be converted, since -1 divided by the Airy unit would be a small
  // negative number instead of the marker -1.
  FShownSizeInAU = FShownSizeInMu < 0 ? -1 : PhSizeInMuToAiryUnit(FShownSizeInMu);
  if (GPinholeFrameFactory == nullptr) return;
  if (TDragFrame* frame = PositionInMuFrame()) {
    GPinholeFrameFactory->WriteMu(frame, FShownSizeInMu);
    GPinholeFrameFactory->WriteMoving(frame, false);
  }
  if (TDragFrame* frame = PositionInAUFrame()) {
    GPinholeFrameFactory->WriteAU(frame, FShownSizeInAU, FShownSizeInAU >= 0);
    GPinholeFrameFactory->WriteMoving(frame, false);
  }
}

// The base class writes the field nodes, so it has to run first. The text is then added to the
// first node named "Position". A calibration in error gives -1, which is written as 0.00.
void TPinhole::PutValuesToXML(pugi::xml_node xDev) {
  TWheelDevice::PutValuesToXML(xDev);
  for (pugi::xml_node field : xDev.children("Field")) {
    if (std::string_view(field.attribute("DBFieldName").value()) != "Position") continue;
    const double size = std::max(PositionGetValueInMu(-1), 0.0);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f \xC2\xB5m", size);
    SetAttribute(field, "ValueString", text);
    break;
  }
}

void TPinhole::SetAngles() {
  SetAnglesFor(GetPosition(), 270.0f);
}

// The disc shrinks as the step grows: with a range of 0 to 100, step 0 draws 32 pixels, step 50
// draws 20 and step 100 draws 8.
int32_t TPinhole::IconDiscDiameter() {
  TPosition* position = GetPosition();
  if (position == nullptr) return 32;
  // A position without range draws the disc of the smallest step rather than dividing by zero.
  const double range = static_cast<double>(position->MaxValue()) - position->MinValue();
  if (range == 0) return 32;
  return 32 - RoundToInt32(FieldNumber(*position) * 24.0 / range);
}

void TPinhole::DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  TWheelDevice::DrawIcon(ACanvas, xOff, yOff);
  const int32_t w = GetWidth();
  const int32_t h = GetHeight();
  if (FHasError || FIconList.empty() || w <= 0 || h <= 0) return;
  QImage picture = DevicePicture(w, h);
  {
    // This painter ends with the block, because an image can have only one active painter and
    // DrawDisc opens its own.
    QPainter painter(&picture);
    painter.drawImage(QRect(0, 0, w, h), FIconList.front());
  }
  DrawDisc(picture, IconDiscDiameter(), QPen(Qt::black, 1));
  FAngle = FieldValueToAngle();
  DrawTransparent(ACanvas, ToQRect(BoundsAt(xOff, yOff)), std::move(picture));
}

// ---------------------------------------------------------------------------------------------

TIris::TIris(const TBDCreateArgs& Args)
    : TWheelDevice(Args),
      FCalibTubeLens(std::make_unique<TCalibCurveList>("TubelensIris")),
      FCalibPinhole(std::make_unique<TCalibCurveList>("PinholeIris")) {
  FCalibPinhole->LoadCalib(-1, -1, false);
  // The tube-lens curves depend on the wavelength and are loaded for each laser of the beam path.
  // Without a beam path system none are loaded and no message is shown.
  TBeamPathSystem* system = BeamPathSystemOf(*this);
  if (system == nullptr) return;
  const std::vector<int32_t> wavelengths = system->BeamPathAllLaserWavelengths();
  size_t found = 0;
  for (const int32_t wl : wavelengths) {
    FCalibTubeLens->LoadCalib(wl, -1, false);
    if (!FCalibTubeLens->HasError(wl, -1)) ++found;
  }
  // At least two wavelengths need a usable curve. With lasers at 488, 561 and 633 nm and a curve
  // for 488 alone, the message appears.
  if (wavelengths.size() < 2 || found < 2) MissingCalibration("Not enough calibration data for Tubelens");
}

TIris::~TIris() = default;

// Callers must check the result before using TLPos: it stays untouched for a negative wavelength,
// but holds NaN when the curve has no value.
bool TIris::CalcTubeLensPos(float IrisPosition, int32_t WL, float& TLPos) const {
  if (WL < 0) return false;
  TLPos = FCalibTubeLens->GetYValue(IrisPosition, WL, -1);
  return !std::isnan(TLPos);
}

bool TIris::CalcTubeLensPos(int32_t WL, float& TLPos) {
  TPosition* position = GetPosition();
  return position != nullptr && CalcTubeLensPos(static_cast<float>(FieldNumber(*position)), WL, TLPos);
}

bool TIris::CalcPinholePos(float IrisPosition, int32_t WL, float& PHPos, float PHFactor) const {
  if (WL < 0) return false;
  PHPos = FCalibPinhole->GetYValue(IrisPosition, WL, -1);
  if (std::isnan(PHPos)) return false;
  // The factor is applied after the NaN test, and a factor of 0 or below leaves the calibrated
  // diameter as it is.
  if (PHFactor > 0) PHPos *= PHFactor;
  return true;
}

bool TIris::CalcPinholePos(int32_t WL, float& PHPos, float PHFactor) {
  TPosition* position = GetPosition();
  return position != nullptr &&
         CalcPinholePos(static_cast<float>(FieldNumber(*position)), WL, PHPos, PHFactor);
}

// The cast also turns away a null field. Changes of other fields must not make the system move the
// tube lens and the pinhole.
void TIris::AfterFieldChange(TField* Fld) {
  if (dynamic_cast<TPosition*>(Fld) == nullptr) return;
  if (TBeamPathSystem* system = BeamPathSystemOf(*this)) system->SetTubeLensAndPinhole(GetPosition());
}

void TIris::SetAngles() {
  SetAnglesFor(GetPosition(), 270.0f);
}

// The disc grows with the position, from 12 pixels at 0 to 22 at the maximum; position 50 of 100
// gives 17.
int32_t TIris::IconDiscDiameter() {
  TPosition* position = GetPosition();
  // A range that ends at 0 draws the smallest disc rather than dividing by zero.
  if (position == nullptr || position->MaxValue() == 0) return 12;
  return RoundToInt32(10.0 * FieldNumber(*position) / position->MaxValue()) + 12;
}

void TIris::DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  TWheelDevice::DrawIcon(ACanvas, xOff, yOff);
  const int32_t w = GetWidth();
  const int32_t h = GetHeight();
  if (FHasError || GetPosition() == nullptr || w <= 0 || h <= 0) return;
  QImage picture = DevicePicture(w, h);
  DrawDisc(picture, IconDiscDiameter(), QPen(Qt::white, 1));
  ACanvas.drawImage(ToQRect(BoundsAt(xOff, yOff)), picture);
  // The base icon is drawn a second time so that it lies over the disc picture, which would
  // otherwise cover it.
  TWheelDevice::DrawIcon(ACanvas, xOff, yOff);
}

}  // namespace vsk
