/*
 * Paints five stars into an off-screen image and turns mouse positions into a rating. Each drawing
 * stores the star cells in FStarRect and the hover test reads the same cells, so a drawing has to
 * come before a mouse position can hit a star. A move sets FHoverStar; a click turns it into
 * FRating and clears it. The Qt event handlers only forward to the public mouse methods, which
 * code drawing into another painter can call itself.
 */
#include "overview/gui/RatingView.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/ColorHelper.h"
#include "foundation/draw/CanvasHelpers.h"

namespace vsk {

namespace {

const QColor kYellow(255, 255, 0);
const QColor kWhite(255, 255, 255);

// Round with ties to even, as the map's geometry rounds.
int RoundEven(double v) {
  // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  return static_cast<int>(std::nearbyint(v));
}

// Ten points go clockwise from the top, alternating between radius r and r / 2, the inner ones
// half a step further. A 20 x 20 cell at the origin has its centre at (10, 10) and its first point
// at (10, 0).
QPolygon StarShape(const QRect& cell) {
  const int cx = cell.left() + cell.width() / 2;
  const int cy = cell.top() + cell.height() / 2;
  const double r = cell.width() / 2.0;
  const double step = 72.0 * std::numbers::pi / 180.0;
  QPolygon p;
  for (int k = 0; k < 5; ++k) {
    p << QPoint(RoundEven(cx + r * std::sin(k * step)), RoundEven(cy - r * std::cos(k * step)));
    p << QPoint(RoundEven(cx + r / 2 * std::sin((k + 0.5) * step)),
                RoundEven(cy - r / 2 * std::cos((k + 0.5) * step)));
  }
  return p;
}

}  // namespace

TRatingView::TRatingView(QWidget* AOwner) : QWidget(AOwner) {
  resize(100, 20);
  setMouseTracking(true);
}

void TRatingView::SetRating(int32_t Value) {
  FRating = std::clamp(Value, 0, 5);
}

void TRatingView::DrawRatingToCanvas(QPainter& ACanvas, const QRect& ARect, const QColor& Ground) {
  if (ARect.width() <= 0 || ARect.height() <= 0) return;
  QImage bmp(ARect.size(), QImage::Format_RGB32);
  bmp.fill(Ground);
  // Square cells that fit both ways: 100 x 20 gives 20. A width below 5 gives 0, so no star is
  // drawn and no cell can be hit.
  const int a = std::min(ARect.width() / 5, ARect.height());
  for (int i = 0; i < 5; ++i) FStarRect[static_cast<size_t>(i)] = QRect(i * a, 0, a, a);
  {
    QPainter p(&bmp);
    // With a rating of 3, hovering index 2 keeps the plain look, while index 3 paints four stars
    // in the light colour.
    const bool plain = FHoverStar < 0 || FHoverStar + 1 == FRating;
    const QColor light(RoundEven(0.7 * kYellow.red() + 0.3 * Ground.red()),
                       RoundEven(0.7 * kYellow.green() + 0.3 * Ground.green()),
                       RoundEven(0.7 * kYellow.blue() + 0.3 * Ground.blue()));
    for (int i = 0; i < 5 && a > 0; ++i) {
      QColor fill = Ground, outline = kWhite;
      if (plain) {
        if (i < FRating) fill = outline = kYellow;
      } else if (i <= FHoverStar) {
        fill = outline = light;
      }
      p.setPen(QPen(outline, 1));
      p.setBrush(fill);
      p.drawPolygon(StarShape(FStarRect[static_cast<size_t>(i)]));
    }
  }
  ACanvas.drawImage(ARect.topLeft(), bmp);
}

bool TRatingView::MouseMoveEvent(int X, int Y) {
  if (FReadOnly) return false;
  const int32_t before = FHoverStar;
  FHoverStar = -1;
  for (int i = 0; i < 5; ++i)
    if (FStarRect[static_cast<size_t>(i)].contains(X, Y)) {
      FHoverStar = i;
      break;
    }
  update();
  return before != FHoverStar;
}

bool TRatingView::MouseLeaveEvent() {
  const bool was = FHoverStar >= 0;
  FHoverStar = -1;
  update();
  return was;
}

bool TRatingView::MouseClickEvent() {
  if (FHoverStar < 0) return false;
  FRating = FHoverStar + 1;
  // Cleared before the callback, which therefore sees the new rating and no hovered star. Another
  // click needs a new move first.
  FHoverStar = -1;
  if (OnRatingChanged) OnRatingChanged(this);
  update();
  return true;
}

void TRatingView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  DrawRatingToCanvas(p, rect(), ToQColor(StyleColors().Panel));
}

void TRatingView::mouseMoveEvent(QMouseEvent* event) {
  MouseMoveEvent(event->position().toPoint().x(), event->position().toPoint().y());
}

void TRatingView::leaveEvent(QEvent*) {
  MouseLeaveEvent();
}

void TRatingView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) MouseClickEvent();
}

}  // namespace vsk
