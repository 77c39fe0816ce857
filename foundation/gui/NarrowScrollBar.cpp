/*
 * Draws a thin scroll bar with an arrow zone at each end and moves its position by arrow clicks,
 * paging clicks on the track or dragging the slider. All three go through SetPosition, which
 * clamps the value and emits OnChange. A press outside the slider steps once and starts a delay
 * timer, which hands over to a repeat timer until the button is released. PosToScreen and
 * ScreenToPos convert between positions and pixels along the bar for painting, hit tests and
 * dragging.
 */
#include "foundation/gui/NarrowScrollBar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/ControlDrawing.h"
#include "platform/Rounding.h"

namespace vsk {

namespace {

constexpr int kThickness = 7;
constexpr int kArrowZone = 10;

// The panel colour at 60 % of each channel, so 200 becomes 120.
TColor TrackColor() {
  const TColor c = StyleColors().Panel;
  return RGBToColor(static_cast<uint8_t>(RoundToInt32(0.6 * GetRValue(c))),
                    static_cast<uint8_t>(RoundToInt32(0.6 * GetGValue(c))),
                    static_cast<uint8_t>(RoundToInt32(0.6 * GetBValue(c))));
}

}  // namespace

TNarrowScrollBar::TNarrowScrollBar(QWidget* parent) : QWidget(parent) {
  FStartTimer.setInterval(500);
  FRepeatTimer.setInterval(50);
  connect(&FStartTimer, &QTimer::timeout, this, &TNarrowScrollBar::StartTimerTick);
  connect(&FRepeatTimer, &QTimer::timeout, this, &TNarrowScrollBar::RepeatTimerTick);
  SetKind(sbHorizontal);
}

// The highest position is FMax less the page: with 100 and 20, a value of 95 becomes 80. If the
// page exceeds the range, the outer max still gives 0. An unchanged position emits nothing, so a
// handler that sets the same value again does not loop.
void TNarrowScrollBar::SetPosition(int32_t value) {
  value = std::max(std::min(value, FMax - FPageSize), 0);
  if (value == FPosition) return;
  FPosition = value;
  if (parentWidget()) update();
  emit OnChange(this);
}

// Only the thickness is fixed here; the length is left to whoever places the bar.
void TNarrowScrollBar::SetKind(TScrollBarKind kind) {
  FKind = kind;
  if (kind == sbVertical)
    resize(kThickness, height());
  else
    resize(width(), kThickness);
}

int TNarrowScrollBar::Length() const {
  return FKind == sbHorizontal ? width() : height();
}

int TNarrowScrollBar::PosToScreen(int32_t position) const {
  // Without a range every position sits at the start of the track.
  if (FMax <= 0) return kArrowZone;
  // The product is formed in 64 bits so that large positions don't overflow. For a bar of 220
  // pixels and FMax 100, position 50 gives 50 * 200 / 100 + 10 = 110.
  const int64_t product = static_cast<int64_t>(position) * (Length() - 2 * kArrowZone);
  return RoundToInt32(static_cast<double>(product) / FMax + kArrowZone);
}

int32_t TNarrowScrollBar::ScreenToPos(int screen) const {
  // A bar without track (20 pixels or less) maps every point to the start.
  const int track = Length() - 2 * kArrowZone;
  if (track <= 0) return 0;
  // The result is not clamped, so a point in an arrow zone can give a value below 0 or above FMax;
  // SetPosition limits it.
  return RoundToInt32(static_cast<double>(screen - kArrowZone) * FMax / track);
}

QRect TNarrowScrollBar::SliderRect() const {
  // An empty rectangle contains no point, so without a range a press can't begin a drag.
  if (FMax <= 0) return {};
  const int a = PosToScreen(FPosition), b = PosToScreen(FPosition + FPageSize);
  return FKind == sbHorizontal ? RectFromEdges(a, 0, b, kThickness) : RectFromEdges(0, a, kThickness, b);
}

// Both tests are strict, so a point exactly on an edge of the slider is in neither part and causes
// no paging.
bool TNarrowScrollBar::IsInLower(int x, int y) const {
  return Along(QPoint(x, y)) < PosToScreen(FPosition);
}

bool TNarrowScrollBar::IsInUpper(int x, int y) const {
  return PosToScreen(FPosition + FPageSize) < Along(QPoint(x, y));
}

void TNarrowScrollBar::paintEvent(QPaintEvent*) {
  if (width() <= 0 || height() <= 0) return;
  QPainter p(this);
  const TColor panel = StyleColors().Panel;
  FillRect(p, rect(), IntermediateColor(clWhite, panel, 0.1));
  // The track line goes first so that the arrow images and the slider cover it.
  SetPen(p, TrackColor(), 3);
  if (FKind == sbHorizontal) {
    p.drawLine(0, 3, width(), 3);
    p.drawImage(0, 0, LeftScrollButton());
    p.drawImage(width() - kArrowZone, 0, RightScrollButton());
  } else {
    p.drawLine(3, 0, 3, height());
    p.drawImage(0, 0, UpScrollButton());
    p.drawImage(0, height() - kArrowZone, DownScrollButton());
  }
  SetPen(p, TrackColor(), 1);
  SetBrush(p, panel);
  if (FMax > 0) Rectangle(p, SliderRect());
}

// When paging, the mouse is compared with the slider on each step, so the movement stops once the
// slider reaches the pointer and goes on if the pointer moves further the same way. Arrow steps
// keep the FDelta set at the press.
void TNarrowScrollBar::StepOnce() {
  const QPoint at = FLastMouse;
  if (FDoLargeDec) FDelta = IsInLower(at.x(), at.y()) ? -FLargeChange : 0;
  if (FDoLargeInc) FDelta = IsInUpper(at.x(), at.y()) ? FLargeChange : 0;
  SetPosition(FPosition + FDelta);
}

// The repeat timer starts after 500 ms and ticks every 50, so the second step comes about 550 ms
// after the press.
void TNarrowScrollBar::StartTimerTick() {
  FRepeatTimer.start();
  FStartTimer.stop();
}

void TNarrowScrollBar::RepeatTimerTick() {
  StepOnce();
}

void TNarrowScrollBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  FLastMouse = at;
  const int along = Along(at);
  FDragSlider = SliderRect().contains(at);
  FSliderMouseDown = along;
  FSliderPosDown = FPosition;
  if (FDragSlider) return;
  // The far arrow is tested first, so where the two zones overlap on a bar shorter than 20 pixels,
  // a press counts as an increase.
  if (along >= Length() - kArrowZone) {
    FDelta = FSmallChange;
    FDoLargeDec = FDoLargeInc = false;
  } else if (along < kArrowZone) {
    FDelta = -FSmallChange;
    FDoLargeDec = FDoLargeInc = false;
  } else {
    FDoLargeDec = IsInLower(at.x(), at.y());
    FDoLargeInc = IsInUpper(at.x(), at.y());
    FDelta = FDoLargeDec ? -FLargeChange : FDoLargeInc ? FLargeChange : 0;
  }
  StepOnce();
  FStartTimer.start();
}

void TNarrowScrollBar::mouseMoveEvent(QMouseEvent* event) {
  FLastMouse = event->position().toPoint();
  // The position moves by the distance from the press point, so the slider does not jump to the
  // pointer. With 220 pixels and FMax 100, a press at 80 from position 30 and a move to 100 gives
  // 45 + 30 - 35 = 40.
  if (FDragSlider)
    SetPosition(ScreenToPos(Along(FLastMouse)) + FSliderPosDown - ScreenToPos(FSliderMouseDown));
}

void TNarrowScrollBar::mouseReleaseEvent(QMouseEvent* event) {
  FLastMouse = event->position().toPoint();
  // buttons() holds the buttons still down after this release, so letting go of another button
  // during a drag doesn't end it while the pointer is on the slider.
  FDragSlider = (event->buttons() & Qt::LeftButton) && SliderRect().contains(FLastMouse);
  if (!FDragSlider) {
    FStartTimer.stop();
    FRepeatTimer.stop();
  }
}

}  // namespace vsk
