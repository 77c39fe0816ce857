/*
 * Draws lines, shapes and text through a QPainter, and sets one-pixel lines straight into the
 * pixels of a 32-bit image where FindRasterTarget allows it. LineTo picks the path: solid vertical
 * steps gather in a column run, wide lines gather in a polyline, and the rest go to RasterLine or
 * to the painter at once. Because runs and polylines wait, the other drawing calls start with
 * Flush, which keeps the order of painting, and so do changes of pen or brush. The text calls
 * borrow the painter's pen for the font colour and end with ApplyPen.
 */
#include "ui/plot/plotbox/Canvas.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/draw/CanvasHelpers.h"

namespace vsk::scriptplot {

namespace {

// The dotted pen: three pixels set, three left, along the line.
constexpr int64_t kDotOn = 3, kDotPeriod = 6;

// Accepts corners in either order and returns a half-open box: (10, 5) and (4, 9) give left 4, top
// 5, width 6, height 4, so columns 4 to 9. The differences are taken in 64 bits because two int32
// corners can lie further apart than INT32_MAX, at which the size is capped.
QRect FromCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int64_t l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
  return QRect(static_cast<int>(l), static_cast<int>(t),
               static_cast<int>(std::min<int64_t>(r - l, INT32_MAX)),
               static_cast<int>(std::min<int64_t>(b - t, INT32_MAX)));
}

// A reversed TRect comes out normalised, not empty, so a caller that wants it to draw nothing must
// test the edges first, as FillRect does.
QRect ToQRect(const TRect& r) {
  return FromCorners(r.Left, r.Top, r.Right, r.Bottom);
}

}  // namespace

// Only a reference to the painter is kept, and the destructor may still draw pending lines through
// it, so the painter must stay active for longer than the canvas lives. Its font is taken over;
// its pen and brush are replaced.
TCanvas::TCanvas(QPainter& Painter) : FPainter(Painter) {
  FFont.Font = Painter.font();
  FPainter.setRenderHint(QPainter::Antialiasing, false);
  ApplyPen();
  ApplyBrush();
  FindRasterTarget();
}

TCanvas::~TCanvas() {
  Flush();
}

// FBits stays null unless every test passes, and a null FBits is what sends one-pixel lines
// through the painter. The tests admit only cases where setting a pixel by hand equals painting
// it: opaque source-over on 32-bit pixels, shifted by whole pixels.
void TCanvas::FindRasterTarget() {
  FBits = nullptr;
  QPaintDevice* device = FPainter.device();
  if (!device || device->devType() != QInternal::Image) return;
  auto* image = static_cast<QImage*>(device);
  const QImage::Format format = image->format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied)
    return;
  const QTransform t = FPainter.deviceTransform();
  if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
    return;
  if (FPainter.compositionMode() != QPainter::CompositionMode_SourceOver || FPainter.opacity() != 1.0) return;
  FRasterOffset = QPoint(static_cast<int>(t.dx()), static_cast<int>(t.dy()));
  FRasterBounds = image->rect();
  // The clip region comes in canvas coordinates and is shifted to device pixels before it is
  // intersected with the image. Several rectangles cannot be held in one bounds rectangle, so they
  // rule out direct access; an empty clip passes and leaves empty bounds, which set no pixel.
  if (FPainter.hasClipping()) {
    const QRegion clip = FPainter.clipRegion();
    if (clip.rectCount() > 1) return;
    FRasterBounds &= clip.boundingRect().translated(FRasterOffset);
  }
  // The painter writes into the image's buffer as it stands; asking for writable bits could
  // detach the image from it.
  FBits = const_cast<uchar*>(image->constBits());
  FBytesPerLine = image->bytesPerLine();
}

void TCanvas::ApplyPen() {
  QPen pen(ToQColor(FPenColor));
  pen.setWidth(FPenWidth);
  if (FPenWidth > 1) {
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
  } else {
    // A flat cap leaves out the last pixel, as the plot's lines need.
    pen.setCapStyle(Qt::FlatCap);
  }
  // Qt counts dash lengths in pen widths, so the pattern is three pixels on and three off at width
  // 1, and twice that at width 2.
  if (FPenStyle == psDot)
    pen.setDashPattern({static_cast<qreal>(kDotOn), static_cast<qreal>(kDotPeriod - kDotOn)});
  FPainter.setPen(pen);
}

void TCanvas::ApplyBrush() {
  if (FBrushSolid)
    FPainter.setBrush(ToQColor(FBrushColor));
  else
    FPainter.setBrush(Qt::NoBrush);
}

// Leaves the painter's pen in the font colour. The caller must run ApplyPen afterwards, or later
// lines that go through the painter would take the colour of the text.
void TCanvas::ApplyTextPen() {
  FPainter.setFont(FFont.Font);
  FPainter.setPen(ToQColor(FFont.Color));
}

// A run and a polyline are never pending together: runs need width 1, polylines more, and the
// width changes only in SetPen, which flushes.
void TCanvas::Flush() {
  FlushRun();
  if (FPending.size() >= 2) FPainter.drawPolyline(FPending);
  FPending.clear();
}

// The run holds both its ends, FRunLo and FRunHi, in canvas coordinates. It is shifted and cut to
// the raster bounds here; a column outside them is dropped.
void TCanvas::FlushRun() {
  if (!FRun) return;
  FRun = false;
  const int64_t x = int64_t{FRunX} + FRasterOffset.x();
  if (x < FRasterBounds.left() || x > FRasterBounds.right()) return;
  const int64_t lo = std::max<int64_t>(int64_t{FRunLo} + FRasterOffset.y(), FRasterBounds.top()),
                hi = std::min<int64_t>(int64_t{FRunHi} + FRasterOffset.y(), FRasterBounds.bottom());
  // With full alpha the same value is right for RGB32, ARGB32 and the premultiplied format alike.
  const uint32_t argb = 0xFF000000u | (uint32_t{GetRValue(FPenColor)} << 16) |
                        (uint32_t{GetGValue(FPenColor)} << 8) | GetBValue(FPenColor);
  for (int64_t y = lo; y <= hi; ++y) reinterpret_cast<uint32_t*>(FBits + y * FBytesPerLine)[x] = argb;
}

// Pending lines are drawn with the pen in force when they are flushed, so Flush must come before
// the new values are stored. The dot phase is kept; MoveTo is what resets it.
void TCanvas::SetPen(TColor Color, int32_t Width, TPenStyle Style) {
  Flush();
  FPenColor = Color;
  FPenWidth = std::max(1, Width);
  FPenStyle = Style;
  ApplyPen();
}

void TCanvas::SetBrush(TColor Color) {
  Flush();
  FBrushColor = Color;
  FBrushSolid = true;
  ApplyBrush();
}

void TCanvas::SetBrushClear() {
  Flush();
  FBrushSolid = false;
  ApplyBrush();
}

// No flush is needed: pending lines do not depend on the font, and the painter receives it only in
// ApplyTextPen.
void TCanvas::SetFont(const TFont& Font) {
  FFont = Font;
}

int32_t TCanvas::FontSize() const {
  return vsk::FontSize(FFont.Font);
}

void TCanvas::SetFontSize(int32_t Size) {
  vsk::SetFontSize(FFont.Font, Size);
}

void TCanvas::SetFontName(const QString& Name) {
  FFont.Font.setFamily(Name);
}

// Flushing ends the chain, so a wide line after the move starts a new polyline instead of being
// joined to the old one.
void TCanvas::MoveTo(int32_t x, int32_t y) {
  Flush();
  FPenPos = QPoint(x, y);
  FDotPhase = 0;
}

void TCanvas::LineTo(int32_t x, int32_t y) {
  // Painter() hands the painter out before the caller changes it, so its clip and transformation
  // can only be read again here, at the next line.
  if (FTargetStale) {
    FTargetStale = false;
    FindRasterTarget();
  }
  const QPoint to(x, y);
  if (to != FPenPos) {
    // The range leaves out the end pixel in both directions: from y = 10 to 14 it is 10 to 13,
    // from 14 to 10 it is 11 to 14.
    if (FBits && FPenWidth <= 1 && FPenStyle == psSolid && x == FPenPos.x()) {
      // Down to y − 1 or up to y + 1.
      const int32_t lo = std::min(FPenPos.y(), y < FPenPos.y() ? y + 1 : y),
                    hi = std::max(FPenPos.y(), y > FPenPos.y() ? y - 1 : y);
      // Continuing the example, 10 to 14 and then 14 to 8 merge 10–13 with 9–14 into 9–14. No gap
      // can be filled by mistake, since the new line starts where the last one ended.
      if (FRun && FRunX == x) {
        FRunLo = std::min(FRunLo, lo);
        FRunHi = std::max(FRunHi, hi);
      } else {
        FlushRun();
        FRun = true;
        FRunX = x, FRunLo = lo, FRunHi = hi;
      }
      FPenPos = to;
      return;
    }
    // A run left pending here could later be merged with another on the same column, filling the
    // gap between them.
    FlushRun();
    if (FPenWidth > 1) {
      if (FPending.isEmpty()) FPending.append(FPenPos);
      FPending.append(to);
    } else if (FBits) {
      RasterLine(FPenPos, to);
    } else {
      FPainter.drawLine(FPenPos, to);
    }
  }
  FPenPos = to;
}

// Steps along the longer axis and carries the rounded offset on the shorter one in integers. From
// (0, 0) to (5, 2), den is 10 and r starts at 5, which gives the offsets 0, 0, 1, 1, 2 for steps 0
// to 4; step 5 would be b. The points must differ, or den would be 0; LineTo sees to that.
void TCanvas::RasterLine(QPoint a, QPoint b) {
  const int64_t ax = int64_t{a.x()} + FRasterOffset.x(), ay = int64_t{a.y()} + FRasterOffset.y();
  const int64_t dx = int64_t{b.x()} - a.x(), dy = int64_t{b.y()} - a.y();
  const bool alongX = std::llabs(dx) >= std::llabs(dy);
  const int64_t major = alongX ? std::llabs(dx) : std::llabs(dy),
                minor = alongX ? std::llabs(dy) : std::llabs(dx);
  const int64_t stepMajor = (alongX ? dx : dy) > 0 ? 1 : -1, stepMinor = (alongX ? dy : dx) >= 0 ? 1 : -1;
  const int64_t startMajor = alongX ? ax : ay, startMinor = alongX ? ay : ax;
  const QRect& bounds = FRasterBounds;
  const int64_t loMajor = alongX ? bounds.left() : bounds.top(),
                hiMajor = alongX ? bounds.right() : bounds.bottom();
  const int64_t loMinor = alongX ? bounds.top() : bounds.left(),
                hiMinor = alongX ? bounds.bottom() : bounds.right();
  const int64_t phase = FDotPhase;
  // The phase advances by the full length before any clipping, so the dots do not shift when part
  // of a line is off the image. After a line of 4 steps the next begins with two blank pixels.
  FDotPhase += major;
  // Only the steps whose major coordinate lies on the image are visited.
  int64_t i0, i1;
  if (stepMajor > 0)
    i0 = std::max<int64_t>(0, loMajor - startMajor), i1 = std::min(major - 1, hiMajor - startMajor);
  else
    i0 = std::max<int64_t>(0, startMajor - hiMajor), i1 = std::min(major - 1, startMajor - loMajor);
  if (i0 > i1) return;
  const uint32_t argb = 0xFF000000u | (uint32_t{GetRValue(FPenColor)} << 16) |
                        (uint32_t{GetGValue(FPenColor)} << 8) | GetBValue(FPenColor);
  const bool dotted = FPenStyle == psDot;
  // The minor offset of step i is the rounded i · minor / major (halves away from the start),
  // carried from step to step as a quotient and remainder of 2·i·minor + major by 2·major.
  const int64_t den = 2 * major;
  int64_t q = 0, r = major;
  // Jumps to the state the loop would have reached after i0 steps: in the example above, i0 = 3
  // gives num = 17, so q = 1 and r = 7. The product can need about 65 bits when coordinates span
  // the int32 range.
  if (i0 > 0) {
    const __int128 num = __int128{2} * i0 * minor + major;
    q = static_cast<int64_t>(num / den), r = static_cast<int64_t>(num % den);
  }
  const int64_t endMinor = startMinor + stepMinor * minor;
  if (!dotted && i0 == 0 && i1 == major - 1 && std::min(startMinor, endMinor) >= loMinor &&
      std::max(startMinor, endMinor) <= hiMinor) {
    // The whole line lies on the image: walk a pointer.
    const qsizetype stride = FBytesPerLine / 4;
    const qsizetype stepAlong = alongX ? stepMajor : stepMajor * stride;
    const qsizetype stepAcross = alongX ? stepMinor * stride : stepMinor;
    uint32_t* p = reinterpret_cast<uint32_t*>(FBits) + (alongX ? ay * stride + ax : ax + ay * stride);
    for (int64_t i = 0; i < major; ++i) {
      *p = argb;
      p += stepAlong;
      r += 2 * minor;
      if (r >= den) r -= den, p += stepAcross;
    }
    return;
  }
  for (int64_t i = i0; i <= i1; ++i) {
    const int64_t m = startMajor + stepMajor * i, n = startMinor + stepMinor * q;
    if (n >= loMinor && n <= hiMinor && (!dotted || (phase + i) % kDotPeriod < kDotOn)) {
      const int64_t x = alongX ? m : n, y = alongX ? n : m;
      reinterpret_cast<uint32_t*>(FBits + y * FBytesPerLine)[x] = argb;
    }
    r += 2 * minor;
    // One subtraction is enough, because 2·minor is at most den.
    if (r >= den) r -= den, ++q;
  }
}

// The fill goes first so that the frame lies on top of it. QRect's right() and bottom() are the
// last pixels inside: corners (0, 0) and (10, 5) put the frame on columns 0 and 9 and rows 0 and
// 4.
void TCanvas::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Flush();
  const QRect r = FromCorners(x1, y1, x2, y2);
  if (r.width() <= 0 || r.height() <= 0) return;
  if (FBrushSolid) FPainter.fillRect(r, ToQColor(FBrushColor));
  if (FPenWidth <= 1) {
    // The one-pixel frame along the inside of the rectangle.
    const QColor c = ToQColor(FPenColor);
    FPainter.fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
    FPainter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
    FPainter.fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
    FPainter.fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
  } else {
    FPainter.save();
    // The inside is already filled; a brush left on would make drawRect fill it again.
    FPainter.setBrush(Qt::NoBrush);
    FPainter.drawRect(r.adjusted(0, 0, -1, -1));
    FPainter.restore();
  }
}

void TCanvas::Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Flush();
  vsk::Ellipse(FPainter, FromCorners(x1, y1, x2, y2));
}

void TCanvas::Polygon(std::span<const QPoint> Points) {
  Flush();
  if (Points.size() >= 2) FPainter.drawPolygon(Points.data(), static_cast<int>(Points.size()));
}

void TCanvas::FillRect(const TRect& R) {
  Flush();
  // Tested on the raw edges, before ToQRect could turn a reversed rectangle into one that is
  // filled.
  if (!FBrushSolid || R.Right <= R.Left || R.Bottom <= R.Top) return;
  FPainter.fillRect(ToQRect(R), ToQColor(FBrushColor));
}

int32_t TCanvas::TextWidth(const QString& Text) const {
  const int w = QFontMetrics(FFont.Font, FPainter.device()).horizontalAdvance(Text);
  if (w > 0 || Text.isEmpty()) return w;
  return QFontMetrics(FFont.Font).horizontalAdvance(Text);
}

int32_t TCanvas::TextHeight(const QString&) const {
  const int h = QFontMetrics(FFont.Font, FPainter.device()).height();
  return h > 0 ? h : QFontMetrics(FFont.Font).height();
}

void TCanvas::TextOut(int32_t x, int32_t y, const QString& Text) {
  Flush();
  if (Text.isEmpty()) return;
  if (FBrushSolid) FPainter.fillRect(QRect(x, y, TextWidth(Text), TextHeight(Text)), ToQColor(FBrushColor));
  ApplyTextPen();
  vsk::TextOut(FPainter, x, y, Text);
  ApplyPen();
}

// The brush fills the whole clip rectangle, even for an empty text. The clip is set between save
// and restore with no line drawn in between, so the raster bounds stay valid and need no refresh.
void TCanvas::TextRect(const TRect& Clip, int32_t x, int32_t y, const QString& Text) {
  Flush();
  const QRect clip = ToQRect(Clip);
  if (FBrushSolid) FPainter.fillRect(clip, ToQColor(FBrushColor));
  if (Text.isEmpty()) return;
  FPainter.save();
  FPainter.setClipRect(clip, FPainter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  ApplyTextPen();
  vsk::TextOut(FPainter, x, y, Text);
  FPainter.restore();
  ApplyPen();
}

// Only text that is neither turned nor clipped goes to TextOut and gets its cell filled with the
// brush; the path below fills nothing itself.
void TCanvas::RotOut(int32_t x, int32_t y, int32_t Angle, const QString& Text, const TRect* Clip) {
  if (Angle == 0 && !Clip) {
    TextOut(x, y, Text);
    return;
  }
  Flush();
  if (Text.isEmpty()) return;
  FPainter.save();
  if (Clip)
    FPainter.setClipRect(ToQRect(*Clip), FPainter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  ApplyTextPen();
  vsk::RotOut(FPainter, x, y, Angle, Text);
  FPainter.restore();
  ApplyPen();
}

// Both results are in canvas coordinates: the device rectangle is mapped back through the inverse
// transformation, so a painter shifted by (10, 20) on a 100 × 100 image gives (−10, −20) with size
// 100 × 100.
QRect TCanvas::ClipBox() const {
  if (FPainter.hasClipping()) return FPainter.clipBoundingRect().toAlignedRect();
  const QPaintDevice* device = FPainter.device();
  const QRect r(0, 0, device ? device->width() : 0, device ? device->height() : 0);
  return FPainter.deviceTransform().inverted().mapRect(r);
}

void TCanvas::DrawImage(int32_t x, int32_t y, const QImage& Image, const QRect& Source) {
  Flush();
  if (!Image.isNull() && !Source.isEmpty()) FPainter.drawImage(QPoint(x, y), Image, Source);
}

}  // namespace vsk::scriptplot
