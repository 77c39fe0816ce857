#pragma once
// The canvas operations the program's drawing routines are written with, on a QPainter: text
// placed by its top-left corner, rectangles and ellipses whose right and bottom edges lie just
// outside (as the Windows canvas has them), saved drawing tools, stretched and rotated text,
// smooth bitmap output, a point-in-polygon test and DPI scaling.

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <span>

#include "foundation/ColorHelper.h"

class QPainter;

namespace vsk {

inline QColor ToQColor(TColor c) {
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
inline TColor ToTColor(const QColor& c) {
  return RGBToColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                    static_cast<uint8_t>(c.blue()));
}

// The edges of a rectangle as the Windows canvas counts them: Right = Left + width.
struct TEdges {
  int L, T, R, B;
  explicit TEdges(const QRect& r)
      : L(r.left()), T(r.top()), R(r.left() + r.width()), B(r.top() + r.height()) {}
};
inline QRect RectFromEdges(int l, int t, int r, int b) {
  return QRect(l, t, r - l, b - t);
}

// Owned copies of a canvas's drawing tools.
struct TCanvasSetts {
  QPen Pen;
  QBrush Brush;
  QFont Font;
};
void PushCanvasSetts(const QPainter& canvas, TCanvasSetts& setts);
void PopCanvasSetts(QPainter& canvas, const TCanvasSetts& setts);

// Text in the pen colour, its cell's top-left corner at (x, y), with a transparent background.
void TextOut(QPainter& canvas, int x, int y, const QString& text);
int TextWidth(const QPainter& canvas, const QString& text);
// The height of a text cell of the canvas font.
int TextHeight(const QPainter& canvas);
// Sets the font's size in its own unit (points or pixels, whichever it was given in).
void SetFontSize(QFont& font, int size);
int FontSize(const QFont& font);

// Filled with the brush and outlined with the pen, covering [left, right) × [top, bottom).
void Rectangle(QPainter& canvas, const QRect& r);
void Ellipse(QPainter& canvas, const QRect& r);
void FillRect(QPainter& canvas, const QRect& r, TColor color);
void SetPen(QPainter& canvas, TColor color, int width = 1, Qt::PenStyle style = Qt::SolidLine);
void SetBrush(QPainter& canvas, TColor color);

// A font of that family whose character cell is `height` pixels high (Qt sizes fonts by their em).
QFont FontOfCellHeight(const QString& family, int height, bool bold = false);
// The text at (x, y) in a font of cell height `height` whose characters are as wide as "h" of
// the canvas font; the canvas font returns afterwards.
void StretchOut(QPainter& canvas, int x, int y, int height, const QString& text);
// The text at (x, y) turned counter-clockwise by `angle` degrees; plain text for angle 0.
void RotOut(QPainter& canvas, int x, int y, int angle, const QString& text);

// Assigns the font when given; the height of a control's caption line, round(1.2 × text height).
int GetClientAreaYOffset(QPainter& canvas, const QFont* font = nullptr);

// Scales the image smoothly into the rectangle; nothing for a negative width or height.
void SmoothDraw(QPainter& canvas, const QImage& image, const QRect& r);

// N at the screen's pixels per inch instead of 96.
int ScaleDimension(int n);
// The height of the primary screen in pixels (0 without one).
int ScreenHeight();
// max(1, screen height / 1000): the inset of badges and scale strips.
int ScreenInset();

// Crossing-number test: true when (x, y) lies inside the closed polygon.
bool PathContains(int x, int y, std::span<const QPoint> points);

}  // namespace vsk
