#pragma once
// The canvas the script plots draw on: a QPainter with a pen, a brush, a font with its colour
// and a pen position, and the pixel rules the plot-box geometry is written for. A line covers
// its start point but not its end point, so that a chain of lines sets each corner once;
// rectangles and ellipses cover [Left, Right) × [Top, Bottom) of their normalised corners; text
// is placed by the top-left corner of its cell and, with a solid brush, written on the brush
// colour. One-pixel lines on an image are set straight into its pixels, so that curves of a
// million points draw in milliseconds; on other devices they go through the painter.

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QString>

#include <cstdint>
#include <span>

#include "foundation/ColorHelper.h"

class QPainter;

namespace vsk::scriptplot {

// A rectangle by its edges, as the plot lays itself out: Right and Bottom lie just outside.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

// A font as the plot-box styles hold it: Qt's font and the colour text is written in.
struct TFont {
  QFont Font;
  TColor Color = clBlack;
  bool operator==(const TFont&) const = default;
};

enum TPenStyle : uint8_t { psSolid, psDot };

class TCanvas {
 public:
  explicit TCanvas(QPainter& Painter);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  // The painter, with every pending line drawn. What is done with it directly (a clip, a
  // transformation) is taken into account from the next line on.
  QPainter& Painter() {
    Flush();
    FTargetStale = true;
    return FPainter;
  }

  // A width below 1 draws 1 pixel wide.
  void SetPen(TColor Color, int32_t Width = 1, TPenStyle Style = psSolid);
  void SetPenColor(TColor Color) { SetPen(Color, FPenWidth, FPenStyle); }
  void SetPenWidth(int32_t Width) { SetPen(FPenColor, Width, FPenStyle); }
  void SetPenStyle(TPenStyle Style) { SetPen(FPenColor, FPenWidth, Style); }
  TColor PenColor() const { return FPenColor; }
  int32_t PenWidth() const { return FPenWidth; }
  TPenStyle PenStyle() const { return FPenStyle; }

  void SetBrush(TColor Color);  // solid
  void SetBrushClear();
  bool BrushSolid() const { return FBrushSolid; }
  TColor BrushColor() const { return FBrushColor; }

  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& Font);
  void SetFontColor(TColor Color) { FFont.Color = Color; }
  // The size in the font's own unit (points, or pixels for a font given in pixels); below 1
  // writes at 1.
  int32_t FontSize() const;
  void SetFontSize(int32_t Size);
  QString FontName() const { return FFont.Font.family(); }
  void SetFontName(const QString& Name);

  void MoveTo(int32_t x, int32_t y);
  // From the pen position to (x, y), without (x, y); the pen moves there.
  void LineTo(int32_t x, int32_t y);
  QPoint PenPos() const { return FPenPos; }

  // Outlined with the pen and filled with the brush.
  void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void Polygon(std::span<const QPoint> Points);
  // Filled with the brush colour, without outline; nothing with a clear brush or an empty
  // rectangle.
  void FillRect(const TRect& R);

  // Sizes of the text in the canvas font; measured without a device where the device cannot.
  int32_t TextWidth(const QString& Text) const;
  int32_t TextHeight(const QString& Text) const;
  void TextOut(int32_t x, int32_t y, const QString& Text);
  // The text at (x, y), clipped to the rectangle.
  void TextRect(const TRect& Clip, int32_t x, int32_t y, const QString& Text);
  // Turned counter-clockwise by Angle degrees around (x, y), optionally clipped to a rectangle
  // in canvas coordinates.
  void RotOut(int32_t x, int32_t y, int32_t Angle, const QString& Text, const TRect* Clip = nullptr);

  // What drawing can reach: the painter's clip bounds, or the whole device.
  QRect ClipBox() const;

  // The part Source of the image with its top-left corner at (x, y).
  void DrawImage(int32_t x, int32_t y, const QImage& Image, const QRect& Source);

  // Draws the lines still pending: chains of lines are set when something else is drawn, the
  // pen changes, or here. The drawing operations of the plot end with it.
  void Flush();

 private:
  void ApplyPen();
  void ApplyBrush();
  void ApplyTextPen();
  void FindRasterTarget();
  // A one-pixel line from a up to b, b left out, set straight into the image.
  void RasterLine(QPoint a, QPoint b);
  // Sets the pending column run.
  void FlushRun();

  QPainter& FPainter;
  TColor FPenColor = clBlack;
  int32_t FPenWidth = 1;
  TPenStyle FPenStyle = psSolid;
  TColor FBrushColor = clWhite;
  bool FBrushSolid = true;
  TFont FFont;
  QPoint FPenPos;
  // Dotted lines continue their pattern from one line of a chain to the next.
  int64_t FDotPhase = 0;
  // The corners of a chain of wide lines, drawn as one polyline with round joins.
  QPolygon FPending;
  // A chain of one-pixel vertical lines on one column covers one unbroken span of it (each line
  // starts where the one before left off), set once instead of line by line: dense curves go up
  // and down the same column many times.
  bool FRun = false;
  int32_t FRunX = 0, FRunLo = 0, FRunHi = 0;

  // The pixels of the image the painter draws on, when lines can be set there directly.
  uchar* FBits = nullptr;
  qsizetype FBytesPerLine = 0;
  QRect FRasterBounds;   // device pixels that may be set
  QPoint FRasterOffset;  // canvas to device
  bool FTargetStale = false;
};

}  // namespace vsk::scriptplot
