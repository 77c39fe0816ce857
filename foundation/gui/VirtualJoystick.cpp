/*
 * Draws a square field with a dot and turns dragging that dot into a deflection from -1 to 1 on
 * each axis. paintEvent stores the field and dot rectangles, and the mouse handlers work from
 * those of the last paint. A drag emits OnMoveStart, then OnRelPosChange for each move, and
 * OnMoveStopped on release, when the dot returns to the centre.
 */
#include "foundation/gui/VirtualJoystick.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "foundation/draw/CanvasHelpers.h"
#include "platform/Rounding.h"

namespace vsk {

namespace {

// std::clamp would pass a NaN through, so it is turned into 0 first.
double Clamp1(double v) {
  return std::isnan(v) ? 0 : std::clamp(v, -1.0, 1.0);
}

QPoint CenterPoint(const QRect& r) {
  const TEdges e(r);
  return QPoint((e.L + e.R) / 2, (e.T + e.B) / 2);
}

}  // namespace

TVirtualJoystick::TVirtualJoystick(QWidget* parent)
    : QWidget(parent), FBorderColor(StyleColors().ButtonFont), FBackgroundColor(StyleColors().Panel) {}

// Scaling by the length makes small deflections finer: (0.5, 0) gives 0.25, while (1, 0) stays 1.
// A length below FDeadArea counts as rest.
QPointF TVirtualJoystick::GetRealPos() const {
  const double x = FCurPos.x(), y = FCurPos.y();
  const double l = std::sqrt(x * x + y * y);
  if (l < FDeadArea) return {0, 0};
  return {Clamp1(x * l), Clamp1(y * l)};
}

void TVirtualJoystick::SetCurPos(const QPointF& v) {
  const double l = std::sqrt(v.x() * v.x() + v.y() * v.y());
  FCurPos = QPointF(Clamp1(v.x() * l), Clamp1(v.y() * l));
}

void TVirtualJoystick::paintEvent(QPaintEvent*) {
  QPainter p(this);
  FillRect(p, rect(), FBackgroundColor);
  const QRect inset = rect().adjusted(5, 5, -5, -5);
  const int side = std::min(inset.width(), inset.height());
  // The smaller side makes the square: a 120 by 80 widget gives 70 by 70 at the top left inset. A
  // widget under 10 pixels would give a negative side, hence the 0.
  const QRect r(inset.topLeft(), QSize(std::max(0, side), std::max(0, side)));
  SetPen(p, FBorderColor, 2);
  SetBrush(p, FBackgroundColor);
  Rectangle(p, r);
  const TEdges e(r);
  const QPoint c = CenterPoint(r);
  SetPen(p, FBorderColor, 1, Qt::DashLine);
  p.drawLine(c.x(), e.T, c.x(), e.B);
  p.drawLine(e.L, c.y(), e.R, c.y());
  DrawRect = r;
  // Full deflection is half the field: 0.4 in a 70-pixel field moves the dot 14 pixels. Positive y
  // points down.
  const QPoint dot(c.x() + RoundToInt32(FCurPos.x() * r.width() / 2.0),
                   c.y() + RoundToInt32(FCurPos.y() * r.height() / 2.0));
  DotRect = RectFromEdges(dot.x() - 5, dot.y() - 5, dot.x() + 5, dot.y() + 5);
  SetPen(p, FDotColor, 1);
  SetBrush(p, FDotColor);
  Ellipse(p, DotRect);
}

void TVirtualJoystick::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) return;
  if (!DotRect.contains(event->position().toPoint())) return;
  FMouseDown = true;
  emit OnMoveStart(this);
  update();
}

void TVirtualJoystick::mouseMoveEvent(QMouseEvent* event) {
  if (!FMouseDown) return;
  const double half = DrawRect.width() / 2.0;
  if (half <= 0) return;  // a field too small to hold a deflection
  const QPoint c = CenterPoint(DrawRect);
  const QPoint pos = event->position().toPoint();
  // Reverses the painting formula: 14 pixels right of the centre in a 70-pixel field is 0.4. Each
  // axis is clamped separately, so a pointer outside the field still gives valid values and the
  // corners can be reached.
  FCurPos = QPointF(Clamp1((pos.x() - c.x()) / half), Clamp1((pos.y() - c.y()) / half));
  emit OnRelPosChange(this);
  update();
}

void TVirtualJoystick::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  FMouseDown = false;
  // Reset before the signal, so a handler that reads the position already gets the centre.
  FCurPos = QPointF(0, 0);
  emit OnMoveStopped(this);
  update();
}

}  // namespace vsk
