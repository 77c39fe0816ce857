#pragma once
// The canvas the plot draws on: a thin layer over a QPainter (on the plot's buffer or on a live
// view's back buffer) with the pixel rules the plot's geometry is written for. A line covers its
// start point but not its end point, so a polyline sets each corner once; rectangles and
// ellipses cover [Left, Right) × [Top, Bottom); text is placed by the top-left corner of its
// cell and, with a solid brush, written on the brush colour. Text sizes come from replaceable
// metrics, so that layouts can be checked with known sizes.

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QPolygon>
#include <QString>

#include <cstdint>
#include <span>

#include "foundation/ColorHelper.h"
#include "ui/plot/PlotBox.h"

class QPainter;

namespace vsk {

// Measures text as the canvas writes it.
class TTextMetrics {
 public:
  virtual ~TTextMetrics() = default;
  virtual int32_t TextWidth(const QFont& font, const QString& text) const = 0;
  // The height of the text's cell (the font's ascent and descent).
  virtual int32_t TextHeight(const QFont& font, const QString& text) const = 0;
};

class TPlotCanvas {
 public:
  // Metrics are not owned; without them the painter's font metrics measure.
  explicit TPlotCanvas(QPainter& painter, const TTextMetrics* metrics = nullptr);

  QPainter& Painter() { return FPainter; }
  const TTextMetrics* Metrics() const { return FMetrics; }

  // A solid pen; a width below 1 draws 1 pixel wide.
  void SetPen(TColor color, int32_t width = 1);
  void SetPenColor(TColor color);
  void SetPenWidth(int32_t width);
  TColor PenColor() const { return FPenColor; }
  int32_t PenWidth() const { return FPenWidth; }

  void SetBrush(TColor color);  // solid
  void SetBrushClear();
  bool BrushSolid() const { return FBrushSolid; }
  TColor BrushColor() const { return FBrushColor; }

  void SetFont(const QString& family, int32_t pointSize);
  // Point sizes below 1 write at 1 point.
  void SetFontSize(int32_t pointSize);
  int32_t FontSize() const;
  const QFont& Font() const { return FFont; }
  void SetFontColor(TColor color) { FFontColor = color; }
  TColor FontColor() const { return FFontColor; }

  void MoveTo(int32_t x, int32_t y);
  // From the pen position to (x, y), without (x, y); the pen moves there.
  void LineTo(int32_t x, int32_t y);
  QPoint PenPos() const { return FPenPos; }
  // Lines through the points, the last one left out.
  void Polyline(std::span<const QPoint> points);
  // Filled with the brush, outlined with the pen.
  void Polygon(std::span<const QPoint> points);

  // Filled with the brush and outlined with the pen, inside [Left, Right) × [Top, Bottom).
  void Rectangle(const TPlotRect& r);
  void FillRect(const TPlotRect& r, TColor color);
  // Fills with the brush colour (nothing with a clear brush).
  void FillRect(const TPlotRect& r);
  void Ellipse(const TPlotRect& r);

  int32_t TextWidth(const QString& text) const;
  int32_t TextHeight(const QString& text) const;
  // The text's cell with its top-left corner at (x, y), in the font colour.
  void TextOut(int32_t x, int32_t y, const QString& text);
  // Turned counter-clockwise by `angle` degrees around (x, y); 90 reads upwards.
  void RotOut(int32_t x, int32_t y, int32_t angle, const QString& text);

  void Draw(int32_t x, int32_t y, const QImage& image);

  // Limits every drawing to the rectangle until ClipOff.
  void ClipRect(const TPlotRect& r);
  void ClipOff();

 private:
  void ApplyPen();
  void ApplyBrush();
  // Sets the pixels of a 1-pixel line from a to b, b left out.
  void AddThinLine(QPoint a, QPoint b);
  void FlushPoints();
  void WideLine(QPoint a, QPoint b);

  QPainter& FPainter;
  const TTextMetrics* FMetrics;
  TColor FPenColor = clBlack;
  int32_t FPenWidth = 1;
  TColor FBrushColor = clWhite;
  bool FBrushSolid = true;
  QFont FFont;
  TColor FFontColor = clBlack;
  QPoint FPenPos;
  QPolygon FPoints;  // pixels of thin lines waiting to be set
};

}  // namespace vsk
