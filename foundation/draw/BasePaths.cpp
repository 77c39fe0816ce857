/*
 * Turns named polygons in path units into pixels, paints them and answers which one lies under a
 * point. AddPath measures the set, and DrawToCanvas derives one scale from that size and the
 * target rectangle. It leaves plotted polygons, centres and the scale behind in the paths.
 * OverIndex, DrawCenteredText and TPath::SetCenter work on these, so they depend on the last
 * DrawToCanvas. DrawDetailToCanvas plots into temporary points and leaves that state alone.
 */
#include "foundation/draw/BasePaths.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "foundation/draw/CanvasHelpers.h"
#include "platform/AtomicFile.h"
#include "platform/Rounding.h"

namespace vsk {

namespace {

int Round(double v) {
  return RoundToInt32(v);
}

int64_t TickCount() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Extents as the drawings were traced: the running minimum starts at 10, the maximum at −10.
struct TExtent {
  double MinX = 10, MaxX = -10, MinY = 10, MaxY = -10;
  void Add(const TPathPoint& p) {
    MinX = std::min(MinX, p.x), MaxX = std::max(MaxX, p.x);
    MinY = std::min(MinY, p.y), MaxY = std::max(MaxY, p.y);
  }
};

void DrawPolygon(QPainter& canvas, const std::vector<QPoint>& points) {
  if (!points.empty()) canvas.drawPolygon(points.data(), static_cast<int>(points.size()));
}

// Round joins keep wide pens from growing spikes at sharp corners. A width that rounds to 0 still
// draws, as Qt's one-pixel cosmetic pen.
QPen PathPen(TColor color, int width) {
  QPen pen(ToQColor(color));
  pen.setWidth(width);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

}  // namespace

// With x = 1 the result is `a`, with x = 0 it is `b`; bytes 200 and 100 at x = 0.25 give 50 + 75 =
// 125.
TColor IntermedCol(TColor a, TColor b, float x) {
  TColor out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double v = ((a >> shift) & 0xFF) * static_cast<double>(x) + ((b >> shift) & 0xFF) * (1.0 - x);
    out |= static_cast<TColor>(std::clamp(RoundToInt32(v), 0, 255)) << shift;
  }
  return out;
}

void TPath::Scale(double s) {
  for (TPathPoint& p : FPoints) {
    p.x = FCX + (p.x - FCX) * s;
    p.y = FCY + (p.y - FCY) * s;
  }
  FDX *= s;
  FDY *= s;
}

// Only x changes here, while ScaleToDX keeps the proportions: an extent of 4 × 2 taken to DX 6
// becomes 6 × 2 here and 6 × 3 there.
void TPath::ScaleDX(double newDX) {
  if (FDX == 0) return;  // a path without width cannot be stretched to one
  for (TPathPoint& p : FPoints) p.x = FCX + newDX / FDX * (p.x - FCX);
  FDX = newDX;
}

void TPath::ScaleDY(double newDY) {
  if (FDY == 0) return;
  for (TPathPoint& p : FPoints) p.y = FCY + newDY / FDY * (p.y - FCY);
  FDY = newDY;
}

void TPath::ScaleToDX(double newDX) {
  if (FDX != 0) Scale(newDX / FDX);
}

void TPath::ScaleToDY(double newDY) {
  if (FDY != 0) Scale(newDY / FDY);
}

// FCX changes after the loop because each point is placed by its offset from the old mean.
void TPath::SetCX(double x) {
  for (TPathPoint& p : FPoints) p.x = x + (p.x - FCX);
  FCX = x;
}

void TPath::SetCY(double y) {
  for (TPathPoint& p : FPoints) p.y = y + (p.y - FCY);
  FCY = y;
}

// Turns a pixel move into path units: from centre (100, 50) to (110, 50) at scale 20 the points
// move by 0.5 in x. Storing p as the new centre lets several calls add up between two drawings;
// the plotted polygon itself follows at the next DrawToCanvas.
void TPath::SetCenter(const QPoint& p) {
  if (FLastSCL == 0) return;  // not drawn yet: pixels have no size in path units
  const double mx = (p.x() - FCenter.x()) / FLastSCL, my = (p.y() - FCenter.y()) / FLastSCL;
  for (TPathPoint& q : FPoints) q.x += mx, q.y += my;
  FCX += mx;
  FCY += my;
  FCenter = p;
}

TBasePaths::TBasePaths() : FClock(TickCount) {}
TBasePaths::~TBasePaths() = default;

void TBasePaths::AddPath(std::string_view name, float relPenWidth, TColor penColor, Qt::BrushStyle brushStyle,
                         TColor brushColor, bool active, const std::vector<TPathPoint>& points) {
  auto path = std::make_unique<TPath>();
  path->FName = name;
  path->FRelPenWidth = relPenWidth;
  path->FPenColor = penColor;
  path->FBrushStyle = brushStyle;
  path->FBrushColor = brushColor;
  path->FActive = active;
  path->FPoints = points;
  TExtent e;
  double sx = 0, sy = 0;
  for (const TPathPoint& p : points) sx += p.x, sy += p.y, e.Add(p);
  // Without points the untouched extent would give −10 − 10 = −20, so centre and size keep their
  // zeros.
  if (!points.empty()) {
    path->FCX = sx / points.size();
    path->FCY = sy / points.size();
    path->FDX = e.MaxX - e.MinX;
    path->FDY = e.MaxY - e.MinY;
  }
  FPathData.push_back(std::move(path));
  // The size of the set is measured afresh over all paths, and only here: scaling or moving a path
  // afterwards does not change FDX, FDY or the drawing scale.
  TExtent all;
  bool any = false;
  for (const auto& p : FPathData)
    for (const TPathPoint& q : p->FPoints) all.Add(q), any = true;
  FDX = any ? static_cast<float>(all.MaxX - all.MinX) : 0;
  FDY = any ? static_cast<float>(all.MaxY - all.MinY) : 0;
}

TPath* TBasePaths::Items(int32_t i) const {
  return i >= 0 && i < Count() ? FPathData[static_cast<size_t>(i)].get() : nullptr;
}

TPath* TBasePaths::ItemsByIdent(std::string_view ident) const {
  return Items(IdentToIndex(ident));
}

int32_t TBasePaths::IdentToIndex(std::string_view ident) const {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (FPathData[static_cast<size_t>(i)]->FName == ident) return i;
  return -1;
}

std::string TBasePaths::IndexToIdent(int32_t i) const {
  const TPath* p = Items(i);
  return p ? p->FName : std::string();
}

void TBasePaths::SetGlow(std::string_view ident, float value) {
  if (TPath* p = ItemsByIdent(ident)) p->FGlow = value;
}

float TBasePaths::GetGlow(std::string_view ident) const {
  const TPath* p = ItemsByIdent(ident);
  return p ? p->FGlow : -1.0f;
}

void TBasePaths::SetHighlight(std::string_view ident, bool value) {
  if (TPath* p = ItemsByIdent(ident)) p->FHighlight = value;
}

bool TBasePaths::GetHighlight(std::string_view ident) const {
  const TPath* p = ItemsByIdent(ident);
  return p ? p->FHighlight : false;
}

// Goes backwards because later paths are painted over earlier ones. The point is in the pixels of
// the last DrawToCanvas; before the first one the polygons are empty and the result is −1.
int32_t TBasePaths::OverIndex(int x, int y, bool activeOnly) const {
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const TPath& p = *FPathData[static_cast<size_t>(i)];
    if (activeOnly && !p.FActive) continue;
    if (PathContains(x, y, p.FPlotted)) return i;
  }
  return -1;
}

bool TBasePaths::HasBlinker() const {
  return std::any_of(FPathData.begin(), FPathData.end(), [](const auto& p) { return p->FCurrGlow > 0.01f; });
}

void TBasePaths::DrawToCanvas(QPainter& canvas, const QRect& drawRect, int antiAlias) {
  const double free = 20.0 * antiAlias;
  double scale = -1;
  // The tighter axis decides: a 20 × 10 set in 420 × 320 pixels with antiAlias 1 gives 400 / 20 =
  // 20 and 300 / 10 = 30, so the scale is 20.
  if (FDX > 0) scale = (drawRect.width() - free) / FDX;
  if (FDY > 0)
    scale = scale < 0 ? (drawRect.height() - free) / FDY : std::min(scale, (drawRect.height() - free) / FDY);
  // An empty set, or a rectangle smaller than the margins, leaves nothing to draw.
  FScl = std::max(0, Round(scale));
  FDrawRect = drawRect;
  const int cx = drawRect.left() + drawRect.width() / 2, cy = drawRect.top() + drawRect.height() / 2;
  // All paths are plotted, hidden ones too, and before the return at scale 0, so that hit tests
  // and centres match this rectangle.
  for (const auto& p : FPathData) {
    p->FLastSCL = FScl;
    p->FPlotted.resize(p->FPoints.size());
    int64_t sx = 0, sy = 0;
    for (size_t j = 0; j < p->FPoints.size(); ++j) {
      const QPoint q(cx + Round(p->FPoints[j].x * FScl), cy + Round(p->FPoints[j].y * FScl));
      p->FPlotted[j] = q;
      sx += q.x(), sy += q.y();
    }
    const auto n = static_cast<int64_t>(p->FPlotted.size());
    p->FCenter = n > 0 ? QPoint(static_cast<int>(sx / n), static_cast<int>(sy / n)) : QPoint(cx, cy);
  }
  if (FScl == 0) return;

  // All outlines come before the first fill; in a single pass the wide outline of one path could
  // cover the fill of its neighbour.
  for (const auto& p : FPathData) {
    if (!p->FVisible) continue;
    canvas.setPen(PathPen(FOutlineColor, Round(p->FRelPenWidth * FScl * 4)));
    SetBrush(canvas, FOutlineColor);
    DrawPolygon(canvas, p->FPlotted);
  }
  // A pulse of period 1 s while glowing paths may blink.
  const double pulse = FBlockBlink ? 1.0 : std::pow(std::sin(2 * std::numbers::pi * FClock() / 2000.0), 2);
  for (const auto& p : FPathData) {
    if (!p->FVisible) continue;
    // Eases per drawing, not per time: with FGlow 1 the value goes 0, 0.2, 0.36, 0.488.
    p->FCurrGlow = p->FCurrGlow * 0.8f + p->FGlow * 0.2f;
    canvas.setPen(PathPen(p->FPenColor, Round(p->FRelPenWidth * FScl)));
    // f is the bright and g the dark end of the pulse; without glow both equal the brush colour,
    // so the path stays still. The squared sine is 0 at 0 ms, 1 at 500 ms and 0 again at 1000 ms.
    TColor f = IntermedCol(PathHighlightColor, p->FBrushColor, p->FCurrGlow);
    TColor g = IntermedCol(clBlack, p->FBrushColor, p->FCurrGlow / 2);
    if (FTimerBlocked) f = g = p->FBrushColor;
    const TColor fill = p->FHighlight ? clWhite : IntermedCol(f, g, static_cast<float>(pulse));
    canvas.setBrush(QBrush(ToQColor(fill), p->FBrushStyle));
    DrawPolygon(canvas, p->FPlotted);
  }
}

void TBasePaths::DrawDetailToCanvas(QPainter& canvas, const QRect& drawRect, std::string_view ident,
                                    double scale) {
  const TPath* focus = ItemsByIdent(ident);
  if (!focus) return;
  const QPoint c(drawRect.left() + drawRect.width() / 2, drawRect.top() + drawRect.height() / 2);
  auto plot = [&](const TPath& p) {
    std::vector<QPoint> pts;
    pts.reserve(p.FPoints.size());
    for (const TPathPoint& q : p.FPoints)
      pts.emplace_back(c.x() + Round((q.x - focus->FCX) * scale), c.y() + Round((q.y - focus->FCY) * scale));
    return pts;
  };
  for (const auto& p : FPathData) {
    canvas.setPen(PathPen(FOutlineColor, Round(p->FRelPenWidth * scale * 4)));
    SetBrush(canvas, FOutlineColor);
    DrawPolygon(canvas, plot(*p));
  }
  for (const auto& p : FPathData) {
    canvas.setPen(PathPen(p->FPenColor, Round(p->FRelPenWidth * scale)));
    SetBrush(canvas, p.get() == focus ? PathHighlightColor : 0x404040);
    DrawPolygon(canvas, plot(*p));
  }
}

// Needs a DrawToCanvas first, which sets FCenter. It leaves a solid black brush on the canvas, not
// the one it found.
void TBasePaths::DrawCenteredText(QPainter& canvas, std::string_view ident, const QString& text) const {
  const TPath* p = ItemsByIdent(ident);
  if (!p) return;
  canvas.setBrush(Qt::NoBrush);
  const QFontMetrics fm(canvas.font());
  TextOut(canvas, p->FCenter.x() - fm.horizontalAdvance(text) / 2, p->FCenter.y() - fm.height() / 2, text);
  canvas.setBrush(Qt::SolidPattern);
}

void TBasePaths::DrawDetailCenteredText(QPainter& canvas, std::string_view ident, const QString& text,
                                        const QRect& drawRect) const {
  if (!ItemsByIdent(ident)) return;
  canvas.setBrush(Qt::NoBrush);
  canvas.drawText(drawRect, Qt::AlignCenter | Qt::TextDontClip, text);
  canvas.setBrush(Qt::SolidPattern);
}

bool TBasePaths::SaveSVGToFile(const std::string& fileName) const {
  std::string text = FSourceText;
  if (!text.empty() && text.back() != '\n') text += '\n';
  return WriteFileAtomically(fileName, text, nullptr);
}

}  // namespace vsk
