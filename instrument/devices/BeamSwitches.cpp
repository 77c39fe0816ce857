/*
 * Turns clicks on beam-path devices into new field values, and field changes into visible laser
 * paths, icons and calls to the system root. A click on a mirror, port or lamp reads the field and
 * writes the other or the next value. When a field changes, the mirror and the port recompute
 * their laser paths and pass the update on to the devices behind them, so visibility runs down the
 * beam. Filter wheels leave the paths alone and ask the root to bring the pinhole LED in before a
 * move and to restore it afterwards.
 */
#include "instrument/devices/BeamSwitches.h"

#include <QPainter>

#include <algorithm>

#include "instrument/automation/DeviceIcons.h"
#include "instrument/devices/BeamPathSystem.h"
#include "instrument/model/BDPainting.h"
#include "instrument/model/OpPath.h"
#include "platform/Rounding.h"

namespace vsk {
namespace {

// The value read from the library as a number.
double ReadNumber(TField& Fld) {
  return std::get<double>(ConvertFieldValue(Fld.GetValue(-1), vtFloat, 0.0));
}

bool IsZero(const TField& Fld) {
  return FieldNumber(Fld) == 0;
}

}  // namespace

// Without a match the path keeps the visibility it had. Callers that hide paths must copy first
// and hide afterwards.
void CopyLaserPathShow(TOpPath& Path) {
  if (Path.FromDev() == nullptr) return;
  for (const TOpPath* from : Path.FromDev()->OpPathList())
    if (from->PathType() == ptLaser && from->PathIdx() == Path.PathIdx()) {
      Path.SetPathShow(from->PathShow());
      return;
    }
}

void DrawStateIcon(TDevice& Device, QPainter& ACanvas, int32_t xOff, int32_t yOff, int32_t Index) {
  const int32_t w = Device.GetWidth();
  const int32_t h = Device.GetHeight();
  // An index without an icon, or a device without area, draws nothing.
  if (Index < 0 || Index >= static_cast<int32_t>(Device.IconList().size()) || w <= 0 || h <= 0) return;
  QImage picture = DevicePicture(w, h);
  {
    // A QPainter may not outlive the image it paints on, so the inner block ends it before the
    // picture is moved into the call below.
    QPainter painter(&picture);
    painter.drawImage(QRect(0, 0, w, h), Device.IconList()[static_cast<size_t>(Index)]);
  }
  DrawTransparent(ACanvas, ToQRect(Device.BoundsAt(xOff, yOff)), std::move(picture));
}

// ---------------------------------------------------------------------------------------------

void TSlipMirror::LeftMouseDown(TPoint ClickPnt) {
  TBDObj::LeftMouseDown(ClickPnt);
  TPosition* position = GetPosition();
  if (position == nullptr) return;
  const double current = ReadNumber(*position);
  // Every position other than MaxValue leads to MaxValue: in a range of 0 to 1, a mirror standing
  // at 0.5 goes to 1, and only the next click brings it to 0.
  const float target = current != position->MaxValue() ? position->MaxValue() : position->MinValue();
  position->SetValue(TVariant(static_cast<double>(target)), 0);
}

void TSlipMirror::DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  if (FHasError) {
    DrawErrorBox(ACanvas, xOff, yOff);
    return;
  }
  TPosition* position = GetPosition();
  if (position == nullptr || FIconList.size() < 2) return;
  DrawStateIcon(*this, ACanvas, xOff, yOff, IsZero(*position) ? 0 : 1);
}

void TSlipMirror::AfterFieldChange(TField*) {
  if (GetPosition() != nullptr) UpdateOpPaths();
}

// System paths with the targets none, A, B, C give First = A and Second = C, because each later
// path overwrites Second. Either may be null, so callers have to test both.
void TSlipMirror::GetExits(TDevice*& First, TDevice*& Second) const {
  First = Second = nullptr;
  bool firstTaken = false;
  for (const TOpPath* path : FOpPathList) {
    if (path->PathType() != ptSystem) continue;
    if (!firstTaken) {
      // A path without target leaves First empty; the next one is taken as the first.
      if (path->ToDev() == nullptr) continue;
      First = path->ToDev();
      firstTaken = true;
    } else {
      Second = path->ToDev();
    }
  }
}

void TSlipMirror::UpdateOpPaths() {
  TDevice* first = nullptr;
  TDevice* second = nullptr;
  GetExits(first, second);
  TPosition* position = GetPosition();
  for (TOpPath* path : FOpPathList) {
    if (path->PathType() != ptLaser || path->FromDev() == nullptr) continue;
    // The copy can show a path again that the previous position had hidden, so it has to come
    // before the hiding below.
    CopyLaserPathShow(*path);
    // With no position field both exits simply show what arrives from the source device.
    if (position == nullptr) continue;
    TDevice* hidden = IsZero(*position) ? first : second;
    if (hidden != nullptr && path->ToDev() == hidden) path->SetPathShow(false);
  }
  // The exits copy from the paths of this device, so they are updated only after the loop has
  // settled all of them.
  if (first != nullptr) first->UpdateOpPaths();
  if (second != nullptr) second->UpdateOpPaths();
}

// ---------------------------------------------------------------------------------------------

void TSidePort::LeftMouseDown(TPoint ClickPnt) {
  TBDObj::LeftMouseDown(ClickPnt);
  TPosition* position = GetPosition();
  if (position == nullptr) return;
  double next = ReadNumber(*position) + 1;
  // With a range of 0 to 2, successive clicks from 0 give 1, 2 and then 0 again.
  if (next > position->MaxValue()) next = RoundToInt32(position->MinValue());
  // Has to come before SetValue, so that the port does not step while a shutter is open. Without a
  // system root the port steps directly.
  if (TBeamPathSystem* system = BeamPathSystemOf(*this)) system->CloseShutter(position);
  position->SetValue(TVariant(next), 0);
}

void TSidePort::DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  if (FHasError) {
    DrawErrorBox(ACanvas, xOff, yOff);
    return;
  }
  TPosition* position = GetPosition();
  if (position == nullptr || FIconList.size() < 3) return;
  // Three icons serve all positions: those above 2 share the last one.
  const int32_t index = std::clamp(RoundToInt32(FieldNumber(*position)), 0, 2);
  DrawStateIcon(*this, ACanvas, xOff, yOff, index);
}

void TSidePort::AfterFieldChange(TField* Fld) {
  TPosition* position = GetPosition();
  if (position == nullptr) return;
  UpdateOpPaths();
  // The paths are refreshed for a change of any field, but the root readjusts its optics only for
  // a position.
  if (dynamic_cast<TPosition*>(Fld) == nullptr) return;
  if (TBeamPathSystem* system = BeamPathSystemOf(*this)) system->SetTubeLensAndPinhole(position);
}

void TSidePort::UpdateOpPaths() {
  TDevice* target = nullptr;
  for (const TOpPath* path : FOpPathList)
    if (path->PathType() == ptSystem && path->ToDev() != nullptr) target = path->ToDev();
  TPosition* position = GetPosition();
  for (TOpPath* path : FOpPathList) {
    if (path->PathType() != ptLaser || path->FromDev() == nullptr) continue;
    CopyLaserPathShow(*path);
    // In other positions, or without a target, the copied visibility stands.
    if (position != nullptr && IsZero(*position) && target != nullptr && path->ToDev() == target)
      path->SetPathShow(false);
  }
  if (target != nullptr) target->UpdateOpPaths();
}

// ---------------------------------------------------------------------------------------------

void TFilterWheel::MarkerPlace(int32_t& Left, int32_t& Top, int32_t& Size) const {
  // Centres the circle vertically at the left edge: a wheel 40 pixels high gets Top = 13.
  Size = 14;
  Left = 1;
  Top = (GetHeight() - 14) / 2;
}

void TFilterTurret::MarkerPlace(int32_t& Left, int32_t& Top, int32_t& Size) const {
  Size = 12;
  Left = (GetHeight() - 12) / 2;
  Top = 1;
}

void TFilterWheel::DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  TWheelDevice::DrawIcon(ACanvas, xOff, yOff);
  TPosition* position = GetPosition();
  // The mark is left out while the position field is in the state fsChanged.
  if (FHasError || position == nullptr || position->FieldState() == fsChanged) return;
  int32_t left = 0, top = 0, size = 0;
  MarkerPlace(left, top, size);
  const TRect place = BoundsAt(xOff, yOff);
  ACanvas.save();
  ACanvas.setPen(QPen(Qt::white, 1));
  ACanvas.setBrush(Qt::NoBrush);
  // A Windows ellipse of size × size pixels covers its bounding rectangle less the right and
  // bottom edges, which Qt's outline of size - 1 matches.
  ACanvas.drawEllipse(place.Left + left, place.Top + top, size - 1, size - 1);
  ACanvas.restore();
}

// Both halves of the LED rule ask this first, which is why they can use the system pointer without
// a null test of their own.
bool TFilterWheel::IsShieldedMove(TField* Fld) const {
  return !FHasError && dynamic_cast<TPosition*>(Fld) != nullptr && BeamPathSystemOf(*this) != nullptr;
}

void TFilterWheel::BeforeFieldChange(TField* Fld, const TVariant&, uint64_t TransactionHandle) {
  if (!IsShieldedMove(Fld)) return;
  BeamPathSystemOf(*this)->SetLEDShutter(GetPosition(), TransactionHandle);
}

void TFilterWheel::AfterFieldChange(TField* Fld) {
  if (!IsShieldedMove(Fld)) return;
  BeamPathSystemOf(*this)->ResetLEDShutter(Fld);
}

// ---------------------------------------------------------------------------------------------

TBrightness* TIllumination::GetBrightness() {
  // Only a found field is cached; after a miss the next call searches again.
  if (FBrightness == nullptr) FBrightness = FirstFieldOfClass<TBrightness>();
  return FBrightness;
}

void TIllumination::Check() {
  // Forgets the cached field so that the search below looks at the present fields.
  FBrightness = nullptr;
  if (FHasError) return;
  // The error is entered before the search and withdrawn on success. An error that was there
  // already is kept by the return above.
  SetConfigError(kErrFieldMissing);
  if (GetBrightness() != nullptr) {
    FHasError = false;
    FErrorString.clear();
  }
}

void TIllumination::Toggle() {
  TBrightness* brightness = GetBrightness();
  if (brightness == nullptr) return;
  // Rounded before the test, so a reading of 0.3 counts as off.
  const int32_t current = RoundToInt32(ReadNumber(*brightness));
  if (current <= 0) {
    brightness->SetValue(TVariant(int64_t{FPrevVal}), 0);
  } else {
    // Only a positive brightness is remembered: 30 is switched to 0, and the next click restores
    // 30.
    FPrevVal = current;
    brightness->SetValue(TVariant(int64_t{0}), 0);
  }
}

void TIllumination::LeftMouseDown(TPoint ClickPnt) {
  TBDObj::LeftMouseDown(ClickPnt);
  Toggle();
}

void TIllumination::DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  if (FHasError) {
    DrawErrorBox(ACanvas, xOff, yOff);
    return;
  }
  TBrightness* brightness = GetBrightness();
  if (brightness == nullptr || FIconList.size() < 2) return;
  DrawStateIcon(*this, ACanvas, xOff, yOff, IsZero(*brightness) ? 0 : 1);
}

}  // namespace vsk
