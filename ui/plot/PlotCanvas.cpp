/*
 * Draws lines, shapes and text through a QPainter while keeping its own pen, brush, font and pen
 * position. Pen and brush setters pass their change to the painter at once, whereas the font
 * reaches it when text is drawn. Thin sloping lines are worked out here pixel by pixel, gathered
 * in FPoints and painted by FlushPoints; straight runs become filled rectangles, and wide sloping
 * lines go to Qt. Lines are cut to the visible part of the device beforehand, so far-off
 * coordinates cost little and fit the integer types.
 */
#include "ui/plot/PlotCanvas.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/draw/CanvasHelpers.h"

namespace vsk {

namespace {

// Whatever can be seen of the device in the painter's coordinates, with a margin for wide pens.
QRect DeviceBounds(const QPainter& painter, int margin) {
  const QPaintDevice* device = painter.device();
  const int w = device ? device->width() : 0, h = device ? device->height() : 0;
  QRect r(0, 0, w, h);
  // Under a transform the device's edges lie elsewhere in painter coordinates: moved right by 100,
  // a device 800 wide spans -100 to 699. For a rotation mapRect returns the enclosing box, which
  // may be too large but misses nothing.
  if (painter.worldMatrixEnabled() && !painter.worldTransform().isIdentity())
    r = painter.worldTransform().inverted().mapRect(r);
  return r.adjusted(-margin, -margin, margin, margin);
}

// Takes 64 bits so that a far coordinate is narrowed after clamping, not before; lo must not
// exceed hi.
int ClampTo(int64_t v, int lo, int hi) {
  return static_cast<int>(std::clamp<int64_t>(v, lo, hi));
}

// Cuts the segment a → b to the rectangle (Liang–Barsky); false when nothing of it is inside.
bool ClipSegment(const QRect& bounds, QPointF& a, QPointF& b) {
  // The part kept runs from t0 to t1 as fractions of a → b. With bounds 0 to 100, (-50, 10) → (50,
  // 60) crosses the left edge at t = -50 / -100 = 0.5, so a moves to (0, 35).
  double t0 = 0, t1 = 1;
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x() - bounds.left(), bounds.right() - a.x(), a.y() - bounds.top(),
                       bounds.bottom() - a.y()};
  for (int i = 0; i < 4; ++i) {
    // The segment is parallel to this edge: there is no crossing to compute, and a negative q puts
    // it wholly outside.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  // Both new ends are measured from the old a, which the next line overwrites.
  const QPointF start = a;
  a = start + (b - start) * t0;
  b = start + (b - start) * t1;
  return true;
}

}  // namespace

// Starts with the painter's font and puts the canvas's own pen and brush into the painter, so both
// agree before the first drawing call. The metrics may be null; text is then measured with Qt's.
TPlotCanvas::TPlotCanvas(QPainter& painter, const TTextMetrics* metrics)
    : FPainter(painter), FMetrics(metrics), FFont(painter.font()) {
  ApplyPen();
  ApplyBrush();
}

void TPlotCanvas::ApplyPen() {
  QPen pen(ToQColor(FPenColor));
  pen.setWidth(FPenWidth);
  // WideLine draws sloping segments one at a time, so round caps cover the joints between them;
  // the mitre join matters for outlines such as Polygon's.
  pen.setCapStyle(FPenWidth > 1 ? Qt::RoundCap : Qt::SquareCap);
  pen.setJoinStyle(Qt::MiterJoin);
  FPainter.setPen(pen);
}

void TPlotCanvas::ApplyBrush() {
  if (FBrushSolid)
    FPainter.setBrush(ToQColor(FBrushColor));
  else
    FPainter.setBrush(Qt::NoBrush);
}

void TPlotCanvas::SetPen(TColor color, int32_t width) {
  FPenColor = color;
  // At least 1, because Qt treats width 0 as a cosmetic pen that ignores the painter's scaling.
  FPenWidth = std::max(1, width);
  ApplyPen();
}

void TPlotCanvas::SetPenColor(TColor color) {
  SetPen(color, FPenWidth);
}

void TPlotCanvas::SetPenWidth(int32_t width) {
  SetPen(FPenColor, width);
}

void TPlotCanvas::SetBrush(TColor color) {
  FBrushColor = color;
  FBrushSolid = true;
  ApplyBrush();
}

void TPlotCanvas::SetBrushClear() {
  FBrushSolid = false;
  ApplyBrush();
}

void TPlotCanvas::SetFont(const QString& family, int32_t pointSize) {
  // A new QFont drops attributes such as bold that the previous font carried.
  FFont = QFont(family);
  SetFontSize(pointSize);
}

void TPlotCanvas::SetFontSize(int32_t pointSize) {
  FFont.setPointSize(std::max(1, pointSize));
}

int32_t TPlotCanvas::FontSize() const {
  // Qt returns -1 for a font sized in pixels, which the font taken over from the painter may be.
  return FFont.pointSize();
}

void TPlotCanvas::MoveTo(int32_t x, int32_t y) {
  FPenPos = QPoint(x, y);
}

void TPlotCanvas::LineTo(int32_t x, int32_t y) {
  const QPoint to(x, y);
  if (FPenWidth <= 1) {
    // The thin line leaves out its end pixel, so chained calls don't paint a shared corner twice.
    AddThinLine(FPenPos, to);
    FlushPoints();
  } else {
    WideLine(FPenPos, to);
  }
  FPenPos = to;
}

void TPlotCanvas::Polyline(std::span<const QPoint> points) {
  if (points.empty()) return;
  FPenPos = points[0];
  if (FPenWidth > 1) {
    for (size_t i = 1; i < points.size(); ++i) WideLine(points[i - 1], points[i]);
  } else {
    for (size_t i = 1; i < points.size(); ++i) AddThinLine(points[i - 1], points[i]);
    // One flush for the whole polyline hands its sloping pixels to Qt in a single call.
    FlushPoints();
  }
  FPenPos = points.back();
}

void TPlotCanvas::AddThinLine(QPoint a, QPoint b) {
  // The margin of 1 also gives clamped runs a place just outside the device to collapse to.
  const QRect bounds = DeviceBounds(FPainter, 1);
  const int64_t dx = int64_t{b.x()} - a.x(), dy = int64_t{b.y()} - a.y();
  if (dx == 0 && dy == 0) return;
  const QColor color = ToQColor(FPenColor);
  if (dy == 0 || dx == 0) {
    // A straight run: the pixels from a up to b, b left out.
    int64_t lo = dy == 0 ? a.x() : a.y(), hi = dy == 0 ? b.x() : b.y();
    // From 2 to 5 this gives pixels 2 to 4; from 5 to 2 the swap gives 3 to 5. In both directions
    // the end b is the pixel dropped.
    if (lo < hi)
      hi -= 1;
    else
      std::swap(lo, hi), lo += 1;
    if (dy == 0) {
      // A run wholly beyond one side shrinks to a single pixel in the margin, where it can't be
      // seen.
      const int l = ClampTo(lo, bounds.left(), bounds.right()),
                r = ClampTo(hi, bounds.left(), bounds.right());
      if (a.y() >= bounds.top() && a.y() <= bounds.bottom() && l <= r)
        FPainter.fillRect(QRect(l, a.y(), r - l + 1, 1), color);
    } else {
      const int t = ClampTo(lo, bounds.top(), bounds.bottom()),
                u = ClampTo(hi, bounds.top(), bounds.bottom());
      if (a.x() >= bounds.left() && a.x() <= bounds.right() && t <= u)
        FPainter.fillRect(QRect(a.x(), t, 1, u - t + 1), color);
    }
    return;
  }
  // Steps along the longer direction; the shorter one follows rounded (halves up), evaluated
  // per step so that only the steps inside the device are visited.
  const bool alongX = std::llabs(dx) >= std::llabs(dy);
  const int64_t major = alongX ? std::llabs(dx) : std::llabs(dy),
                minor = alongX ? std::llabs(dy) : std::llabs(dx);
  // Neither difference is 0 here, since straight runs have returned, so each sign is truly 1 or
  // -1.
  const int sMajor = (alongX ? dx : dy) > 0 ? 1 : -1, sMinor = (alongX ? dy : dx) > 0 ? 1 : -1;
  const int64_t start = alongX ? a.x() : a.y(), startMinor = alongX ? a.y() : a.x();
  const int64_t lo = alongX ? bounds.left() : bounds.top(), hi = alongX ? bounds.right() : bounds.bottom();
  // The steps i in [0, major) whose major coordinate start + sMajor·i lies in [lo, hi].
  int64_t i0, i1;
  // Going backwards swaps the roles of the bounds: from start 10 with bounds -1 to 5, steps 5 to
  // 11 are visible. The limit major - 1 leaves out b.
  if (sMajor > 0)
    i0 = std::max<int64_t>(0, lo - start), i1 = std::min<int64_t>(major - 1, hi - start);
  else
    i0 = std::max<int64_t>(0, start - hi), i1 = std::min<int64_t>(major - 1, start - lo);
  // From (0, 0) to (5, 2) the steps yield (0, 0), (1, 0), (2, 1), (3, 1) and (4, 2).
  for (int64_t i = i0; i <= i1; ++i) {
    const int64_t m = start + sMajor * i;
    // 128 bits: the products of far coordinates pass 2^63.
    const auto step = static_cast<int64_t>((__int128{2} * i * minor + major) / (__int128{2} * major));
    // Rounding acts on the distance before the sign is applied, so lines that climb and fall are
    // mirror images.
    const int64_t n = startMinor + sMinor * step;
    const int64_t x = alongX ? m : n, y = alongX ? n : m;
    // The major coordinate is already in range; this drops steps whose minor one is outside, and
    // keeps the casts below within int.
    if (x < bounds.left() || x > bounds.right() || y < bounds.top() || y > bounds.bottom()) continue;
    FPoints.append(QPoint(static_cast<int>(x), static_cast<int>(y)));
  }
}

void TPlotCanvas::FlushPoints() {
  if (FPoints.isEmpty()) return;
  QPen pen(ToQColor(FPenColor));
  // Width 1 with a square cap makes each point one pixel; the caller's pen is put back afterwards.
  pen.setWidth(1);
  pen.setCapStyle(Qt::SquareCap);
  const QPen old = FPainter.pen();
  FPainter.setPen(pen);
  FPainter.drawPoints(FPoints);
  FPainter.setPen(old);
  FPoints.clear();
}

void TPlotCanvas::WideLine(QPoint a, QPoint b) {
  // The margin exceeds the pen's reach, so a line whose centre is just outside still shows its
  // edge, and the caps at cut ends stay out of sight.
  const QRect bounds = DeviceBounds(FPainter, FPenWidth + 1);
  // Width 3 covers one pixel either side of the line; width 4 covers two before it and one after.
  const int w = FPenWidth, before = w / 2;
  const QColor color = ToQColor(FPenColor);
  if (a.x() == b.x() || a.y() == b.y()) {
    // A band of the pen's width around the run from a up to b, b left out.
    if (a == b) return;
    const bool horizontal = a.y() == b.y();
    int64_t lo = horizontal ? a.x() : a.y(), hi = horizontal ? b.x() : b.y();
    if (lo < hi)
      hi -= 1;
    else
      std::swap(lo, hi), lo += 1;
    const int across = (horizontal ? a.y() : a.x()) - before;
    if (horizontal) {
      const int l = ClampTo(lo, bounds.left(), bounds.right()),
                r = ClampTo(hi, bounds.left(), bounds.right());
      FPainter.fillRect(QRect(l, across, r - l + 1, w), color);
    } else {
      const int t = ClampTo(lo, bounds.top(), bounds.bottom()),
                u = ClampTo(hi, bounds.top(), bounds.bottom());
      FPainter.fillRect(QRect(across, t, w, u - t + 1), color);
    }
    return;
  }
  QPointF p(a), q(b);
  // Cutting in floating point keeps the slope, which clamping the ends separately would change.
  if (!ClipSegment(bounds, p, q)) return;
  FPainter.drawLine(p, q);
}

void TPlotCanvas::Polygon(std::span<const QPoint> points) {
  if (points.size() < 2) return;
  // Qt joins the last point to the first and fills the shape with the current brush.
  FPainter.drawPolygon(points.data(), static_cast<int>(points.size()));
}

void TPlotCanvas::Rectangle(const TPlotRect& r) {
  // The qualifier is needed, as the plain name would find this member instead of the free
  // function.
  vsk::Rectangle(FPainter, r.ToQRect());
}

void TPlotCanvas::FillRect(const TPlotRect& r, TColor color) {
  if (r.Width() <= 0 || r.Height() <= 0) return;
  FPainter.fillRect(r.ToQRect(), ToQColor(color));
}

void TPlotCanvas::FillRect(const TPlotRect& r) {
  if (FBrushSolid) FillRect(r, FBrushColor);
}

void TPlotCanvas::Ellipse(const TPlotRect& r) {
  vsk::Ellipse(FPainter, r.ToQRect());
}

int32_t TPlotCanvas::TextWidth(const QString& text) const {
  if (FMetrics) return FMetrics->TextWidth(FFont, text);
  return QFontMetrics(FFont, FPainter.device()).horizontalAdvance(text);
}

int32_t TPlotCanvas::TextHeight(const QString& text) const {
  if (FMetrics) return FMetrics->TextHeight(FFont, text);
  // Without metrics the height is the font's, whatever the text.
  return QFontMetrics(FFont, FPainter.device()).height();
}

void TPlotCanvas::TextOut(int32_t x, int32_t y, const QString& text) {
  if (text.isEmpty()) return;
  if (FBrushSolid) FPainter.fillRect(QRect(x, y, TextWidth(text), TextHeight(text)), ToQColor(FBrushColor));
  FPainter.setFont(FFont);
  const QPen old = FPainter.pen();
  FPainter.setPen(ToQColor(FFontColor));
  // Callers give the top of the text, while drawText wants the baseline, hence the added ascent.
  FPainter.drawText(QPoint(x, y + QFontMetrics(FFont, FPainter.device()).ascent()), text);
  FPainter.setPen(old);
}

void TPlotCanvas::RotOut(int32_t x, int32_t y, int32_t angle, const QString& text) {
  if (angle == 0) {
    TextOut(x, y, text);
    return;
  }
  if (text.isEmpty()) return;
  FPainter.save();
  FPainter.translate(x, y);
  // Qt turns clockwise for positive degrees, so the minus makes angle counter-clockwise: 90 lets
  // the text read upwards from (x, y). The background is filled after the turn so that it lies
  // under the text.
  FPainter.rotate(-angle);
  if (FBrushSolid) FPainter.fillRect(QRect(0, 0, TextWidth(text), TextHeight(text)), ToQColor(FBrushColor));
  FPainter.setFont(FFont);
  FPainter.setPen(ToQColor(FFontColor));
  FPainter.drawText(QPoint(0, QFontMetrics(FFont, FPainter.device()).ascent()), text);
  FPainter.restore();
}

void TPlotCanvas::Draw(int32_t x, int32_t y, const QImage& image) {
  if (!image.isNull()) FPainter.drawImage(QPoint(x, y), image);
}

void TPlotCanvas::ClipRect(const TPlotRect& r) {
  // Replaces an earlier clip rectangle; the two are not intersected.
  FPainter.setClipRect(r.ToQRect());
}

void TPlotCanvas::ClipOff() {
  FPainter.setClipping(false);
}

}  // namespace vsk
