/*
 * Gives QPainter the conventions of the drawing code: text placed by the top of its cell, shapes
 * that stay inside their rectangle and fonts chosen by cell height. StretchOut and RotOut draw
 * through TextOut, which uses the painter's current pen and font. SetPen, SetBrush and
 * GetClientAreaYOffset leave their tool on the painter, while StretchOut and RotOut put back what
 * they change.
 */
#include "foundation/draw/CanvasHelpers.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vsk {

void PushCanvasSetts(const QPainter& canvas, TCanvasSetts& setts) {
  setts.Pen = canvas.pen();
  setts.Brush = canvas.brush();
  setts.Font = canvas.font();
}

void PopCanvasSetts(QPainter& canvas, const TCanvasSetts& setts) {
  canvas.setPen(setts.Pen);
  canvas.setBrush(setts.Brush);
  canvas.setFont(setts.Font);
}

void TextOut(QPainter& canvas, int x, int y, const QString& text) {
  if (text.isEmpty()) return;
  const QFontMetrics fm(canvas.font());
  // drawText takes the baseline, so the ascent is added: y = 30 with an ascent of 12 draws at 42.
  canvas.drawText(QPoint(x, y + fm.ascent()), text);
}

int TextWidth(const QPainter& canvas, const QString& text) {
  return QFontMetrics(canvas.font()).horizontalAdvance(text);
}

int TextHeight(const QPainter& canvas) {
  return QFontMetrics(canvas.font()).height();
}

// Qt reports −1 as the point size of a font sized in pixels, which tells the unit. The lower limit
// is there because Qt rejects sizes of 0 or less.
void SetFontSize(QFont& font, int size) {
  size = std::max(1, size);
  if (font.pointSize() > 0)
    font.setPointSize(size);
  else
    font.setPixelSize(size);
}

int FontSize(const QFont& font) {
  return font.pointSize() > 0 ? font.pointSize() : font.pixelSize();
}

void Rectangle(QPainter& canvas, const QRect& r) {
  if (r.width() <= 0 || r.height() <= 0) return;
  // QPainter outlines one pixel beyond the rectangle's size; the Windows canvas stays inside.
  if (canvas.pen().style() == Qt::NoPen)
    canvas.fillRect(r, canvas.brush());
  else
    canvas.drawRect(r.adjusted(0, 0, -1, -1));
}

void Ellipse(QPainter& canvas, const QRect& r) {
  if (r.width() <= 0 || r.height() <= 0) return;
  canvas.drawEllipse(r.adjusted(0, 0, -1, -1));
}

void FillRect(QPainter& canvas, const QRect& r, TColor color) {
  canvas.fillRect(r, ToQColor(color));
}

void SetPen(QPainter& canvas, TColor color, int width, Qt::PenStyle style) {
  QPen pen(ToQColor(color));
  pen.setWidth(width);
  pen.setStyle(style);
  canvas.setPen(pen);
}

void SetBrush(QPainter& canvas, TColor color) {
  canvas.setBrush(ToQColor(color));
}

// Measures a first try and corrects it in proportion: if an em of 20 pixels gives a cell of 24,
// the size becomes 20 × 20 / 24, rounded to 17.
QFont FontOfCellHeight(const QString& family, int height, bool bold) {
  QFont f(family);
  f.setBold(bold);
  f.setPixelSize(std::max(1, height));
  const int cell = QFontMetrics(f).height();
  if (cell > 0 && cell != height)
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(double(height) * height / cell))));
  return f;
}

void StretchOut(QPainter& canvas, int x, int y, int height, const QString& text) {
  const QFont old = canvas.font();
  const int charWidth = QFontMetrics(old).horizontalAdvance(QStringLiteral("h"));
  QFont f(old.family());
  f.setBold(old.bold());
  f.setItalic(old.italic());
  f.setUnderline(old.underline());
  f.setPixelSize(std::max(1, height));
  // Qt sizes fonts by their em; bring the cell to the wanted height, then the "h" to its width.
  const int cell = QFontMetrics(f).height();
  if (cell > 0) f.setPixelSize(std::max(1, static_cast<int>(std::lround(double(height) * height / cell))));
  // Measured after the height is corrected, as that changes the width too. Stretch is a
  // percentage: an "h" 12 wide on the canvas and 10 in the new font gives 120.
  const int natural = QFontMetrics(f).horizontalAdvance(QStringLiteral("h"));
  if (natural > 0 && charWidth > 0) f.setStretch(std::clamp(100 * charWidth / natural, 1, 4000));
  canvas.setFont(f);
  TextOut(canvas, x, y, text);
  canvas.setFont(old);
}

void RotOut(QPainter& canvas, int x, int y, int angle, const QString& text) {
  // The turn below adds a tenth of a degree, which would tilt even angle 0.
  if (angle == 0) {
    TextOut(canvas, x, y, text);
    return;
  }
  canvas.save();
  canvas.translate(x, y);
  // Escapement in tenths of a degree, counter-clockwise on the screen.
  canvas.rotate(-(angle * 10 + 1) / 10.0);
  TextOut(canvas, 0, 0, text);
  canvas.restore();
}

int GetClientAreaYOffset(QPainter& canvas, const QFont* font) {
  if (font) canvas.setFont(*font);
  return static_cast<int>(std::nearbyint(1.2 * TextHeight(canvas)));
}

void SmoothDraw(QPainter& canvas, const QImage& image, const QRect& r) {
  if (r.width() < 0 || r.height() < 0) return;
  if (r.width() == 0 || r.height() == 0 || image.isNull()) return;
  canvas.drawImage(r.topLeft(), image.scaled(r.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// At 144 pixels per inch 10 becomes 15; without a screen n comes back unchanged.
int ScaleDimension(int n) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double ppi = screen ? screen->logicalDotsPerInch() : 96.0;
  return static_cast<int>(std::nearbyint(n * ppi / 96.0));
}

int ScreenHeight() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 0;
}

int ScreenInset() {
  return std::max(1, ScreenHeight() / 1000);
}

// Counts the edges that cross the point's row to its left; an odd count means inside. In the
// square (0, 0)..(10, 10) the point (5, 5) passes only the left edge and is inside, (15, 5) passes
// both and is outside.
bool PathContains(int x, int y, std::span<const QPoint> points) {
  const size_t n = points.size();
  bool inside = false;
  for (size_t i = 0; i < n; ++i) {
    const QPoint& a = points[i];
    const QPoint& b = points[(i + 1) % n];
    // The smaller y of an edge counts and the larger does not, so a corner where the outline
    // passes through the row is counted once. Skipping horizontal edges also keeps the division
    // below from a zero divisor.
    if (y < std::min(a.y(), b.y()) || y >= std::max(a.y(), b.y())) continue;  // also horizontal edges
    if (a.x() >= x && b.x() >= x) continue;
    const float ratio = static_cast<float>(b.x() - a.x()) / static_cast<float>(b.y() - a.y());
    if (static_cast<float>(x) > static_cast<float>(a.x()) + static_cast<float>(y - a.y()) * ratio)
      inside = !inside;
  }
  return inside;
}

}  // namespace vsk
