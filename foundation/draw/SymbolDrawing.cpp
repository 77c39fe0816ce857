/*
 * Draws the instrument symbols straight onto the caller's canvas, scaled to the rectangle given.
 * The functions are independent of one another and keep no state between calls. Colours follow
 * from wavelength and status through WLtoColor and IntermediateColor. DrawDetector also hands back
 * the square of its array icon for the caller's use, and along with DrawRecommender it puts the
 * canvas settings back, which the other functions do not do.
 */
#include "foundation/draw/SymbolDrawing.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/draw/CanvasHelpers.h"
#include "platform/Rounding.h"

namespace vsk {

namespace {

int Round(double v) {
  return RoundToInt32(v);
}

}  // namespace

void DrawSlider(QPainter& canvas, const QRect& r, bool unavailable, bool selected) {
  const TEdges e(r);
  const int cx = (e.L + e.R) / 2;
  // The bar keeps 5 pixels off the top and bottom edges; when nothing is left between them,
  // nothing is drawn.
  if (e.B - 5 <= e.T + 5) return;
  // Black, 7 pixels wide; the fill below is inset by one pixel on each side, which leaves a thin
  // black frame. An unavailable slider looks the same whether selected or not.
  FillRect(canvas, RectFromEdges(cx - 3, e.T + 5, cx + 4, e.B - 5), clBlack);
  const TColor inner = unavailable ? clUnavailable
                       : selected  ? IntermediateColor(clWhite, StyleColors().Panel, 0.5)
                                   : clWhite;
  FillRect(canvas, RectFromEdges(cx - 2, e.T + 6, cx + 3, e.B - 6), inner);
}

void DrawGauge(QPainter& canvas, const QRect& r, float wavelength, bool coloured, TColor backColor) {
  const TEdges e(r);
  const int rows = r.height() - 4;
  if (rows <= 0) return;
  // Number of passes that shade the sloping edge. A gauge of 100 × 24 has 20 rows and 5 passes.
  // When it is taller than wide, n can be 0: the loop is skipped, with its division by n, and only
  // the outline appears.
  const int n = r.width() / rows;
  const TColor top = coloured ? WLtoColor(wavelength) : clBlack;
  for (int i = 1; i <= n; ++i) {
    const double w = static_cast<double>(i) / n;
    const QColor upper = ToQColor(IntermediateColor(clBlack, backColor, w));
    const QColor lower = ToQColor(IntermediateColor(top, clBlack, w));
    for (int k = 0; k <= rows; ++k) {
      // Each pass starts one pixel further right and paints over the previous one from there, so
      // the colour changes step by step across the edge. In the 100 × 24 example the start moves
      // right by 93 / 20 = 4.65 pixels per row.
      const int x = e.L + i + Round(static_cast<double>(r.width() - n - 2) / rows * k);
      // Past this point the line would run backwards or touch the right outline.
      if (x >= e.R - 2) continue;
      canvas.setPen(upper);
      // The next row's lower line lands on this same pixel row but starts further right, so within
      // a pass the upper colour survives only along the slope.
      canvas.drawLine(x, e.B - k - 2, e.R - 3, e.B - k - 2);
      canvas.setPen(lower);
      canvas.drawLine(x, e.B - k - 1, e.R - 3, e.B - k - 1);
    }
  }
  SetPen(canvas, clBlack, 1);
  canvas.drawLine(e.L, e.B - 1, e.R - 1, e.B - 1);
  canvas.drawLine(e.R - 2, e.T, e.R - 2, e.B - 1);
}

void DrawPIE(QPainter& canvas, const QRect& r, bool active, float wavelength, bool enabled) {
  const TEdges e(r);
  const int h = r.height();
  // The pulse rises upright at x and falls at 45 degrees back to the base. For 100 × 60 at the
  // origin, base is 40, top 15 and x 13, so the slope ends at 13 + 25 = 38.
  const int base = e.B - h / 3, top = e.T + h / 4, x = e.L + 3 + r.width() / 10;
  auto outline = [&](int left) {
    const QPoint pts[] = {{left, base}, {x, base}, {x, top}, {x + (base - top), base}, {e.R - 3, base}};
    canvas.drawPolyline(pts, 5);
  };
  QPen pen(Qt::black, 5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
  canvas.setPen(pen);
  outline(e.L);
  // The second, narrower stroke over the same path leaves one pixel of black on either side. It
  // starts 3 pixels further right, so that the left end keeps a black cap.
  pen.setWidth(3);
  pen.setColor(ToQColor(active ? WLtoColor(wavelength) : enabled ? clBlack : clUnavailable));
  canvas.setPen(pen);
  outline(e.L + 3);
}

void DrawDetector(QPainter& canvas, const QRect& r, bool inUse, float wavelength, TPolarization polarization,
                  int32_t index, bool active, bool isArray, bool marked, bool markAllowed, QRect& arrayRect,
                  int32_t firstElement, const TElementEnabled& elementEnabled) {
  canvas.save();
  SetPen(canvas, clBlack, 1);
  TEdges box(r);
  // A negative index means no number, and the box then takes the full width. Otherwise digits 10
  // pixels wide cost 16 pixels at the left and 8 at the right.
  if (index >= 0) {
    const int w8 = TextWidth(canvas, QStringLiteral("8"));
    box.L += Round(1.6 * w8);
    box.R -= Round(0.8 * w8);
    const QString text = QString::number(index);
    SetPen(canvas, clButtonFont(), 1);
    TextOut(canvas, r.left(), r.top() + (r.height() - TextHeight(canvas)) / 2, text);
    SetPen(canvas, clBlack, 1);
  }
  // Being in use outranks active: the wavelength colours the box only then.
  const TColor boxColor = inUse ? WLtoColor(wavelength) : active ? clBlack : clUnavailable;
  const QRect boxRect = RectFromEdges(box.L, box.T, box.R, box.B);
  SetBrush(canvas, boxColor);
  Rectangle(canvas, boxRect);

  const int bw = box.R - box.L, bh = box.B - box.T;
  // In a short array box the icon leaves too little room beside it, so the polarisation mark is
  // dropped. With a height of 20 that holds up to a width of 50.
  if (!(isArray && bw <= 2.5 * bh) && polarization != pNone) {
    // Rounding before doubling keeps s even, so that the square lies evenly around the centre: a
    // height of 20 gives 12.
    const int s = 2 * Round(0.3 * bh);
    int cx = (box.L + box.R) / 2;
    const int cy = (box.T + box.B) / 2;
    if (isArray && bw < 4 * bh) cx += bh / 12;
    const QRect sq(cx - s / 2, cy - s / 2, s, s);
    switch (polarization) {
      case pSplit: {
        QFont f(NarrowFontFamily);
        // QFont needs a pixel size above zero, hence the lower bound. The restore at the end
        // brings back the caller's font.
        f.setPixelSize(std::max(1, QFontMetrics(canvas.font()).height() * 3 / 4));
        f.setBold(true);
        canvas.setFont(f);
        SetPen(canvas, clBlack, 1);
        canvas.drawText(sq, Qt::AlignCenter | Qt::TextDontClip, QStringLiteral("50%"));
        break;
      }
      case pVert:
        FillRect(canvas, QRect(cx - 1, sq.top(), 2, s), clBlack);
        FillRect(canvas, QRect(sq.left(), sq.bottom() - 1, s, 2), clBlack);
        break;
      case pParal:
        FillRect(canvas, QRect(cx - 3, sq.top(), 2, s), clBlack);
        FillRect(canvas, QRect(cx + 1, sq.top(), 2, s), clBlack);
        break;
      case pNone:
        break;
    }
  }

  // Reset first, so a detector without an array returns an empty rectangle.
  arrayRect = QRect();
  if (isArray && bh > 0) {
    // The icon is painted at four times its final size and then reduced, which keeps the small
    // discs smooth.
    const int side = 4 * bh;
    const bool markShown = marked && markAllowed;
    const TColor back = markShown ? 0x1656FF : clBlack;
    const TColor element = markShown ? clBlack : boxColor;
    QImage icon(side, side, QImage::Format_RGB32);
    icon.fill(ToQColor(back));
    {
      QPainter p(&icon);
      p.setRenderHint(QPainter::Antialiasing);
      const int d = side / 6;
      for (int i = 0; i < 23; ++i) {
        // Yields rows of 5, 4, 5, 4 and 5 elements, 23 in all, with the short rows shifted by half
        // a column. Element 7 falls in row 1, which starts at Round(4.95) = 5, so its column is 2
        // and col is 2.5.
        const int row = static_cast<int>(i / 4.5);
        const int column = i - Round(4.5 * row + 0.45);
        const double col = column + (row % 2 == 1 ? 0.5 : 0.0);
        // Without a callback all elements count as enabled; otherwise it is asked for the number
        // counted from firstElement.
        const bool enabled = !elementEnabled || elementEnabled(firstElement + i);
        // Fades the discs towards the rim: the weight is 1 for the middle element 11 and about
        // 0.41 at the corner element 0.
        const double weight =
            std::exp(-std::pow((row - 2) / 3.0, 2)) * std::exp(-std::pow((col - 2) / 3.0, 2));
        const TColor fill = IntermediateColor(enabled ? element : 0x404040, back, weight);
        SetBrush(p, fill);
        SetPen(p, IntermediateColor(fill, back, 0.5), 1);
        // Elements run from right to left and from bottom to top, so element 0 sits at the lower
        // right.
        const int x = Round(5.0 / 6.0 * side) - Round(col / 5.0 * side);
        const int y = Round((4.0 - row) / 5.0 * side);
        Ellipse(p, QRect(x, y, d, d));
      }
      // The triangle depends on marked alone, while the changed colours also need markAllowed.
      if (marked) {
        const int q = side / 4;
        SetBrush(p, clWhite);
        SetPen(p, clBlack, 1);
        const QPoint tri[] = {{side - q, side}, {side - q, side - 2 * q}, {side, side - q}};
        p.drawPolygon(tri, 3);
      }
    }
    arrayRect = QRect(box.L, box.T, bh, bh);
    SmoothDraw(canvas, icon, arrayRect);
    SetPen(canvas, clBlack, 1);
    // Without this the frame would be filled and cover the icon.
    canvas.setBrush(Qt::NoBrush);
    Rectangle(canvas, arrayRect);
  }
  canvas.restore();
}

void DrawRecommender(QPainter& canvas, int x1, int y1, int x2, int y2, float level) {
  const QPen savedPen = canvas.pen();
  const QBrush savedBrush = canvas.brush();
  const double big = std::min(std::abs(x2 - x1), std::abs(y2 - y1)) / 2.1;
  const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0;
  // NaN is caught first because clamp would pass it through.
  const float lv = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
  const bool aa = canvas.testRenderHint(QPainter::Antialiasing);
  canvas.setRenderHint(QPainter::Antialiasing);
  canvas.setPen(Qt::NoPen);
  canvas.setBrush(Qt::black);
  canvas.drawEllipse(QPointF(cx, cy), big, big);
  // Keeps the star 2 pixels inside the disc. A box of 42 × 42 gives big = 20, so level 0.5 yields
  // an outer radius of 8, and at level 0.1 or below there is no star.
  const double outer = std::max(0.0, big * lv - 2);
  if (outer > 0) {
    const double inner = outer / 2;
    QPolygonF star;
    for (int i = 0; i < 5; ++i) {
      // Tips lie 72 degrees apart, starting at the top; the notches sit halfway between them at
      // half the radius.
      const double a = i * 72.0 * std::numbers::pi / 180, b = (i + 0.5) * 72.0 * std::numbers::pi / 180;
      star << QPointF(cx + outer * std::sin(a), cy - outer * std::cos(a))
           << QPointF(cx + inner * std::sin(b), cy - inner * std::cos(b));
    }
    const QColor c = ToQColor(IntermediateColor(clYellow, clBlack, lv));
    canvas.setPen(QPen(c, 1));
    canvas.setBrush(c);
    canvas.drawPolygon(star);
  }
  canvas.setRenderHint(QPainter::Antialiasing, aa);
  canvas.setPen(savedPen);
  canvas.setBrush(savedBrush);
}

}  // namespace vsk
