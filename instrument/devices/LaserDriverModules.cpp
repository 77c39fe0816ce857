/*
 * Draws the laser driver's two modules in the block diagram and answers their typed fields. For
 * both icons an off-screen picture is filled from the icon list, marked with the current state and
 * then handed to DrawTransparent, and nothing is drawn when a needed field or picture is absent. A
 * report that the external-sync field changed also updates GlobalExtSync, which code outside the
 * module can read.
 */
#include "instrument/devices/LaserDriverModules.h"

#include <QPainter>

#include <cmath>
#include <numbers>

#include "instrument/automation/DeviceIcons.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/model/BDPainting.h"
#include "instrument/startup/HardwareUnit.h"

namespace vsk {

namespace {

// The icon `Index` stretched over the whole picture; nothing when there is no such icon.
void DrawIconNumber(QPainter& Painter, const TDevice& Device, double Index, int32_t w, int32_t h) {
  const auto& icons = Device.IconList();
  // Rounds to the nearest picture, so 1.6 selects picture 2; the range check then drops negative
  // numbers and numbers past the end.
  const long idx = std::lround(Index);
  if (idx >= 0 && idx < static_cast<long>(icons.size()))
    Painter.drawImage(QRect(0, 0, w, h), icons[static_cast<size_t>(idx)]);
}

}  // namespace

TLaserFrequency* TVUXD::GetLaserFrequency() {
  return FirstExactField(*this, FLaserFrequency);
}
TLaserMode* TVUXD::GetLaserMode() {
  return FirstExactField(*this, FLaserMode);
}
TExternSync* TVUXD::GetExternSync() {
  return FirstExactField(*this, FExternSync);
}
TTriggerSynchronized* TVUXD::GetSynchronized() {
  return FirstExactField(*this, FSynchronized);
}

void TVUXD::Check() {
  CheckExactFields(*this, FHasError, FErrorString, FLaserFrequency, FLaserMode);
}

void TVUXD::AfterFieldChange(TField* Fld) {
  TWheelDevice::AfterFieldChange(Fld);
  // Reports for other fields fail the cast and leave GlobalExtSync alone; a nonzero number counts
  // as on.
  if (auto* sync = dynamic_cast<TExternSync*>(Fld)) GlobalExtSync = FieldNumber(sync) != 0;
}

void TVUXD::SetAngles() {
  SetAnglesFor(GetLaserFrequency(), 270.0f);
}

void TVUXD::DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  TWheelDevice::DrawIcon(ACanvas, xOff, yOff);
  const int32_t w = GetWidth();
  const int32_t h = GetHeight();
  // At least three pictures are needed, even though a module without a laser mode shows just
  // picture 0.
  if (GetLaserFrequency() == nullptr || FIconList.size() <= 2 || w <= 0 || h <= 0) return;
  QImage picture = DevicePicture(w, h);
  {
    // The inner block ends the painter before the picture is moved away below; an image must not
    // be given up while a painter is still active on it.
    QPainter painter(&picture);
    DrawIconNumber(painter, *this, GetLaserMode() != nullptr ? FieldNumber(GetLaserMode()) : 0, w, h);
    // Scale angle 0 lies at 225 degrees, lower left, 135 at the top and 270 at -45 degrees, lower
    // right. For angle 0 both offsets round to -10, giving x = w / 2 - 10 and y = h / 2 + 10, as y
    // grows downwards.
    const double a = (225.0 - FieldValueToAngle()) * std::numbers::pi / 180.0;
    const int32_t x = w / 2 + static_cast<int32_t>(std::lround(14 * std::cos(a)));
    const int32_t y = h / 2 - static_cast<int32_t>(std::lround(14 * std::sin(a)));
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRect(x - 3, y - 3, 5, 5));
  }
  DrawTransparent(ACanvas, ToQRect(BoundsAt(xOff, yOff)), std::move(picture));
}

TLaserLocked* TVCY::GetLaserLocked() const {
  return FirstFieldOfClass<TLaserLocked>();
}

void TVCY::DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  if (FHasError) {
    TEnabledDevice::DrawIcon(ACanvas, xOff, yOff);
    return;
  }
  TLaserLocked* locked = GetLaserLocked();
  const int32_t w = GetWidth();
  const int32_t h = GetHeight();
  if (GetEnabled() == nullptr || locked == nullptr || FIconList.size() <= 1 || w <= 0 || h <= 0) return;
  QImage picture = DevicePicture(w, h);
  {
    QPainter painter(&picture);
    // The picture shows the enable switch and the bar the lock state, so the two are visible
    // independently. With w = 100 and h = 80 the bar starts at x = 30, y = 60.
    DrawIconNumber(painter, *this, FieldNumber(GetEnabled()) != 0 ? 0 : 1, w, h);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(FieldNumber(locked) != 0 ? QColor(255, 0, 0) : QColor(0, 128, 0));
    // The outline lies on the rectangle's 40 × 18 pixels.
    painter.drawRect(QRect((w - 40) / 2, static_cast<int32_t>(std::lround(0.75 * h)), 39, 17));
  }
  DrawTransparent(ACanvas, ToQRect(BoundsAt(xOff, yOff)), std::move(picture));
}

}  // namespace vsk
