// The block diagram of a container: how it is painted, what lies under the mouse, and what the
// mouse does to the tree (highlights, field tags, clicks handed to devices, drags on the grid in
// edit mode). The widgets that show it forward their events here.

#include <QImage>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <typeinfo>

#include "instrument/model/BDPainting.h"
#include "instrument/model/Container.h"
#include "instrument/model/Device.h"
#include "instrument/model/OpPath.h"

namespace vsk {
namespace {

constexpr int kPathWidth = 12;
constexpr int kLaserPathWidth = 2;

bool Inside(int32_t x, int32_t y, const TRect& r) {
  return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
}

// The centre of a device where it is drawn: position + half the size, halves truncated.
QPoint CentreOf(const TDevice& device, int32_t xOff, int32_t yOff) {
  const TRect r = device.BoundsAt(xOff, yOff);
  return {ClampToInt32(int64_t{r.Left} + r.Width() / 2), ClampToInt32(int64_t{r.Top} + r.Height() / 2)};
}

bool ShowsFieldTags(TDeviceStatus status) {
  return status == dsOk || status == dsInitRunning || status == dsInitOmitted;
}

// The snap of one coordinate to the grid: down to a multiple, up when more than half way.
int32_t Snapped(int32_t c) {
  const int32_t grid = TContainer::kDiagramGrid;
  return ClampToInt32(int64_t{c / grid} * grid + (c % grid > grid / 2 ? grid : 0));
}

double Luminance(TColor c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(GetRValue(c)) + 0.7152 * channel(GetGValue(c)) + 0.0722 * channel(GetBValue(c));
}
double Contrast(TColor a, TColor b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

TColor ReadablePathColor(TColor Path, TColor Ground) {
  // Paths are lines, not text: 3:1 against the ground keeps them in sight. Towards black on a
  // light ground, towards white on a dark one, in small steps so the hue stays recognisable.
  constexpr double kMinContrast = 3.0;
  const TColor towards = Luminance(Ground) > 0.18 ? 0x000000 : 0xFFFFFF;
  TColor c = Path;
  for (int step = 1; step <= 10 && Contrast(c, Ground) < kMinContrast; ++step)
    c = IntermediateColor(towards, Path, step / 10.0);
  return c;
}

std::array<QPoint, 4> PathRoute(QPoint From, QPoint To) {
  // Across and along the diagram only: the middle leg lies half way between the two devices, in
  // the direction in which they lie farther apart.
  if (std::abs(To.x() - From.x()) >= std::abs(To.y() - From.y())) {
    const int xm = From.x() + (To.x() - From.x()) / 2;
    return {From, QPoint(xm, From.y()), QPoint(xm, To.y()), To};
  }
  const int ym = From.y() + (To.y() - From.y()) / 2;
  return {From, QPoint(From.x(), ym), QPoint(To.x(), ym), To};
}

void TContainer::OnCloseBD() {
  FBDDisplay.reset();
}

void TContainer::PaintDiagram(QPainter& Canvas) {
  const TPoint abs = GetLocAbs();
  const int32_t xOff = -abs.X;
  const int32_t yOff = -abs.Y;
  // A container below the root shows only the paths that stay inside it.
  const bool isRoot = GetTopParent() == nullptr;
  const auto shown = [&](const TOpPath& path) {
    return path.ToDev() != nullptr && path.PathShow() &&
           (isRoot ||
            std::find(FAllDeviceList.begin(), FAllDeviceList.end(), path.ToDev()) != FAllDeviceList.end());
  };
  Canvas.save();
  for (TDevice* device : FAllDeviceList)
    for (TOpPath* path : device->OpPathList()) {
      if (path->PathType() == ptLaser || !shown(*path)) continue;
      Canvas.setPen(QPen(ToQColor(ReadablePathColor(path->PathColor(), BdBgColor)), kPathWidth, Qt::SolidLine,
                         Qt::RoundCap, Qt::RoundJoin));
      const auto route = PathRoute(CentreOf(*device, xOff, yOff), CentreOf(*path->ToDev(), xOff, yOff));
      Canvas.drawPolyline(route.data(), static_cast<int>(route.size()));
    }
  for (TDevice* device : FAllDeviceList)
    for (TOpPath* path : device->OpPathList()) {
      if (path->PathType() != ptLaser || !shown(*path)) continue;
      // Parallel laser lines lie side by side, across the direction of each leg: every leg of the
      // route moves by d across itself.
      const int d = ClampToInt32(2 * int64_t{path->PathIdx()} - 7);
      auto route = PathRoute(CentreOf(*device, xOff, yOff), CentreOf(*path->ToDev(), xOff, yOff));
      for (QPoint& p : route) p += QPoint(d, d);
      Canvas.setPen(QPen(ToQColor(ReadablePathColor(path->PathColor(), BdBgColor)), kLaserPathWidth,
                         Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      Canvas.drawPolyline(route.data(), static_cast<int>(route.size()));
    }
  Canvas.restore();
  for (TContainer* container : FAllContainerList) container->Draw(Canvas, false, xOff, yOff);
  for (TDevice* device : FAllDeviceList) device->Draw(Canvas, false, xOff, yOff);
}

QImage TContainer::ComposeDiagram(int32_t Width, int32_t Height) {
  QImage picture(std::max(Width, 1), std::max(Height, 1), QImage::Format_RGB32);
  picture.fill(ToQColor(BdBgColor));
  QPainter canvas(&picture);
  PaintDiagram(canvas);
  return picture;
}

TBDObj* TContainer::GetChildByLocAbs(int32_t X, int32_t Y, bool& IsTagSelected, int32_t xOff, int32_t yOff) {
  IsTagSelected = false;
  // The container's own title lies where the container itself would be drawn.
  if (Inside(X, Y, GetTitleRect().PlacedAt(int64_t{GetLocAbs().X} + xOff, int64_t{GetLocAbs().Y} + yOff)))
    return this;
  for (TDevice* device : FAllDeviceList) {
    device->SetIsFldTagSelected(false);
    const TRect bounds = device->BoundsAt(xOff, yOff);
    if (Inside(X, Y, bounds)) return device;
    if (!device->ShowFieldTag()) continue;
    const TRect& tag = device->FieldTagBounds();
    if (Inside(X, Y, tag.PlacedAt(int64_t{bounds.Left} + tag.Left, int64_t{bounds.Top} + tag.Top))) {
      device->SetIsFldTagSelected(true);
      IsTagSelected = true;
      return device;
    }
  }
  for (TContainer* container : FAllContainerList) {
    const TPoint at = container->GetLocAbs();
    const TRect title = container->GetTitleRect();
    if (Inside(X, Y, title.PlacedAt(int64_t{at.X} + xOff, int64_t{at.Y} + yOff))) return container;
  }
  return nullptr;
}

void TContainer::OnMouseMove(int32_t X, int32_t Y) {
  if (FIgnoreMouseMove) return;
  const TPoint abs = GetLocAbs();
  if (FBDObjSelected != nullptr && FIsSelectedDrag) {
    FBDObjSelected->SetLocRel(
        {ClampToInt32(int64_t{X} - FMouseDownPoint.X), ClampToInt32(int64_t{Y} - FMouseDownPoint.Y)});
    OnPaint();
    return;
  }
  if (FBDObjSelected != nullptr && FIsSelectedDeviceAction) {
    FBDObjSelected->MouseMove(X, Y, -abs.X, -abs.Y);
    return;
  }
  TBDObj* hit = GetChildByLocAbs(X, Y, FIsTagSelected, -abs.X, -abs.Y);
  if (hit == nullptr || hit == this) {
    if (FBDObjSelected == nullptr) return;
    FBDObjSelected->SetHighlight(false);
    FBDObjSelected = nullptr;
    if (FBDDisplay != nullptr) FBDDisplay->SetCursor(crDefault);
    if (FFieldTagDevice != nullptr) StartFieldTagTimer();
    OnPaint();
    return;
  }
  if (FBDObjSelected != nullptr && FBDObjSelected != hit) FBDObjSelected->SetHighlight(false);
  FBDObjSelected = hit;
  hit->SetHighlight(true);
  if (auto* device = dynamic_cast<TDevice*>(hit)) {
    if (FBDDisplay != nullptr)
      FBDDisplay->SetCursor(typeid(*device) == typeid(TDevice) ? crDefault : crHandPoint);
    if (device->MainFieldCount() > 0 && ShowsFieldTags(device->Status())) {
      StopFieldTagTimer();
      if (FFieldTagDevice != nullptr && FFieldTagDevice != device) FFieldTagDevice->SetShowFieldTag(false);
      FFieldTagDevice = device;
      device->SetShowFieldTag(true);
    }
  } else {
    if (FBDDisplay != nullptr) FBDDisplay->SetCursor(crHandPoint);
    if (FFieldTagDevice != nullptr) StartFieldTagTimer();
  }
  OnPaint();
}

void TContainer::OnFldTagTimer() {
  StopFieldTagTimer();
  if (FFieldTagDevice == nullptr) return;
  FFieldTagDevice->SetShowFieldTag(false);
  FFieldTagDevice = nullptr;
  OnPaint();
}

void TContainer::OnMouseDown(TMouseButton Button, int32_t X, int32_t Y, TPoint ScreenPnt) {
  FIsSelectedDeviceAction = false;
  FIgnoreMouseMove = false;
  FIsSelectedDrag = FIsEditMode && FBDObjSelected != nullptr;
  if (FIsSelectedDrag) {
    const TPoint loc = FBDObjSelected->GetLocRel();
    FMouseDownPoint = {ClampToInt32(int64_t{X} - loc.X), ClampToInt32(int64_t{Y} - loc.Y)};
    if (Button == mbRight && OnEditModeDeviceRightClick) {
      FIgnoreMouseMove = true;
      FBDObjSelected->SetRightClickPnt(ScreenPnt);
      TBDObj* clicked = FBDObjSelected;
      FBDObjSelected = nullptr;
      OnEditModeDeviceRightClick(clicked);
    }
    return;
  }
  FMouseDownPoint = {-1, -1};
  if (FBDObjSelected == nullptr) return;
  if (FIsTagSelected) {
    if (auto* device = dynamic_cast<TDevice*>(FBDObjSelected)) device->ShowFieldDialog();
    return;
  }
  if (Button == mbLeft) {
    FBDObjSelected->LeftMouseDown({X, Y});
    FIsSelectedDeviceAction = true;
  } else if (Button == mbRight) {
    OnMouseMove(X, Y);
    if (FBDObjSelected != nullptr) FBDObjSelected->RightMouseDown(ScreenPnt);
  }
}

void TContainer::OnMouseUp(TMouseButton Button, int32_t, int32_t) {
  FIsSelectedDeviceAction = false;
  if (FIsSelectedDrag && FBDObjSelected != nullptr) {
    const TPoint loc = FBDObjSelected->GetLocRel();
    FBDObjSelected->SetLocRel({Snapped(loc.X), Snapped(loc.Y)});
  } else if (Button == mbLeft && FBDObjSelected != nullptr && !FIsTagSelected) {
    TBDObj* released = FBDObjSelected;
    FBDObjSelected = nullptr;
    released->LeftMouseUp();
  }
  FIsSelectedDrag = false;
  FMouseDownPoint = {-1, -1};
  OnPaint();
}

bool TContainer::FieldTagTimerActive() const {
  return FFldTagTimer != nullptr && FFldTagTimer->isActive();
}

void TContainer::StartFieldTagTimer() {
  if (FFldTagTimer == nullptr) {
    FFldTagTimer = std::make_unique<QTimer>();
    FFldTagTimer->setInterval(kFieldTagDelayMs);
    QObject::connect(FFldTagTimer.get(), &QTimer::timeout, [this] { OnFldTagTimer(); });
  }
  FFldTagTimer->start();
}

void TContainer::StopFieldTagTimer() {
  if (FFldTagTimer != nullptr) FFldTagTimer->stop();
}

void TContainer::ForgetMouseState() {
  FBDObjSelected = nullptr;
  FFieldTagDevice = nullptr;
  FIsTagSelected = false;
  FIsSelectedDrag = false;
  FIsSelectedDeviceAction = false;
  FMouseDownPoint = {-1, -1};
  StopFieldTagTimer();
}

}  // namespace vsk
