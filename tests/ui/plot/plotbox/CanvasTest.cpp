// The canvas of the script plots: lines without their end point (set straight into images, or
// through the painter elsewhere, alike), dotted lines, rectangles inside their corners, clipping
// and text on the brush.
#include <gtest/gtest.h>

#include <QPainter>

#include <string>
#include <vector>

#include "tests/ui/plot/plotbox/PlotBoxTest.h"
#include "ui/plot/plotbox/Canvas.h"

namespace vsk::scriptplot {
namespace {

using namespace vsk::scriptplot::test;

// The low byte is red, so this is red 0xC0, green 0x40, blue 0x20. Pixels are compared with it
// exactly, so a blended edge pixel does not count as ink.
constexpr TColor kInk = 0x2040C0;

// Draws on an image of the format: RGB32 is set directly, RGB888 goes through the painter.
template <class F>
QImage DrawOn(QImage::Format format, int w, int h, F draw) {
  QImage img(w, h, format);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    TCanvas canvas(p);
    draw(canvas);
  }
  return img.convertToFormat(QImage::Format_RGB32);
}

struct TLineCase {
  // Becomes part of the test's name, so it must hold only letters, digits or underscores and be
  // unique within kLines.
  const char* Name;
  QPoint A, B;
};

struct TLineParam {
  TLineCase Line;
  QImage::Format Format;
};

class CanvasLine : public ::testing::TestWithParam<TLineParam> {};

// On images the end point is left out exactly; through the painter (for other devices) the
// line covers the same run, give or take its end pixels.
TEST_P(CanvasLine, CoversItsStartButNotItsEnd) {
  const TLineParam& c = GetParam();
  const QPoint a = c.Line.A, b = c.Line.B;
  const QImage img = DrawOn(c.Format, 40, 40, [&](TCanvas& canvas) {
    canvas.SetPen(kInk);
    canvas.MoveTo(a.x(), a.y());
    canvas.LineTo(b.x(), b.y());
    // The pen stands on the end point although that pixel is left unset; this is what lets the
    // next line of a chain begin there and set it.
    EXPECT_EQ(canvas.PenPos(), b);
  });
  // The longer of the two distances gives the pixel count: "Shallow" goes 32 across and 10 up, so
  // 32 pixels are expected, the end not counted.
  const int steps = std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y()));
  // A QRect made from two points includes both of them, so for a level or upright line the box is
  // one pixel thick and any sideways drift fails.
  const QRect box(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
  EXPECT_TRUE(box.contains(BoundsOf(img, kInk)));
  if (c.Format == QImage::Format_RGB32) {
    EXPECT_EQ(PixelAt(img, a.x(), a.y()), kInk);
    EXPECT_NE(PixelAt(img, b.x(), b.y()), kInk);
    EXPECT_EQ(CountPixels(img, kInk), steps);
  } else {
    EXPECT_NEAR(CountPixels(img, kInk), steps, 1);
  }
}

const TLineCase kLines[] = {{"Right", {2, 5}, {30, 5}},     {"Left", {30, 7}, {2, 7}},
                            {"Down", {4, 1}, {4, 33}},      {"Up", {6, 33}, {6, 1}},
                            {"Diagonal", {1, 1}, {21, 21}}, {"Shallow", {3, 30}, {35, 20}},
                            {"Steep", {20, 2}, {12, 37}}};

// Each line appears once per format, so the suite runs 14 cases.
std::vector<TLineParam> LineParams() {
  std::vector<TLineParam> params;
  for (const TLineCase& l : kLines)
    for (QImage::Format f : {QImage::Format_RGB32, QImage::Format_RGB888}) params.push_back({l, f});
  return params;
}

INSTANTIATE_TEST_SUITE_P(Lines, CanvasLine, ::testing::ValuesIn(LineParams()),
                         [](const ::testing::TestParamInfo<TLineParam>& info) {
                           // The suffix keeps the names of the two formats apart, as in
                           // "RightDirect" and "RightPainter"; googletest refuses duplicate names.
                           return std::string(info.param.Line.Name) +
                                  (info.param.Format == QImage::Format_RGB32 ? "Direct" : "Painter");
                         });

// Three sides of 20 pixels make 60. A corner belongs to the line that starts there, so (25, 5) is
// set by the second side, while the chain's last point (5, 25) stays white.
TEST(Canvas, ChainSetsEachCornerOnce) {
  const QImage img = DrawOn(QImage::Format_RGB32, 40, 40, [](TCanvas& c) {
    c.SetPen(kInk);
    c.MoveTo(5, 5);
    c.LineTo(25, 5);
    c.LineTo(25, 25);
    c.LineTo(5, 25);
  });
  EXPECT_EQ(CountPixels(img, kInk), 60);
  EXPECT_EQ(PixelAt(img, 25, 5), kInk);
  EXPECT_NE(PixelAt(img, 5, 25), kInk);
}

TEST(Canvas, ChainsUpAndDownAColumnSetWhatTheirLinesSet) {
  // The column turns back over itself, runs beyond its earlier ends and holds one step of no
  // length (2 to 2), so overlapping, reversed and empty strokes all occur within one chain.
  const std::vector<int> ys = {10, 20, 15, 30, 2, 2, 8};
  const QImage chained = DrawOn(QImage::Format_RGB32, 20, 40, [&](TCanvas& c) {
    c.SetPen(kInk);
    c.MoveTo(5, ys[0]);
    for (size_t i = 1; i < ys.size(); ++i) c.LineTo(5, ys[i]);
    c.LineTo(9, 8);  // the chain goes on elsewhere
    c.MoveTo(12, 7);
    c.LineTo(12, 7);  // no length, no pixel
  });
  // The reference image: the same strokes, each with its own MoveTo, so nothing carries over from
  // one line to the next.
  const QImage single = DrawOn(QImage::Format_RGB32, 20, 40, [&](TCanvas& c) {
    c.SetPen(kInk);
    for (size_t i = 1; i < ys.size(); ++i) {
      c.MoveTo(5, ys[i - 1]);
      c.LineTo(5, ys[i]);
    }
    c.MoveTo(5, 8);
    c.LineTo(9, 8);
  });
  EXPECT_EQ(chained, single);
  // The copy isolates column 5, which becomes x = 0. Row 30 is the start of the stroke from 30 to
  // 2; that stroke stops at row 3, and row 2 comes from the last stroke, from 2 to 8. Rows 2 to 30
  // make 29.
  EXPECT_EQ(BoundsOf(chained.copy(5, 0, 1, 40), kInk), QRect(0, 2, 1, 29));
  EXPECT_EQ(PixelAt(chained, 12, 7), clWhite);
}

// The pattern is three pixels set and three left out. The first line covers x = 0 to 3 and ends
// one pixel into a gap; the second has to finish the gap at 4 and 5 and set ink again at 6. If the
// pattern started afresh with each line, 4 to 6 would be ink.
TEST(Canvas, DottedLinesContinueTheirPatternAlongAChain) {
  const QImage img = DrawOn(QImage::Format_RGB32, 40, 10, [](TCanvas& c) {
    c.SetPen(kInk, 1, psDot);
    c.MoveTo(0, 2);
    c.LineTo(4, 2);
    c.LineTo(20, 2);
  });
  std::string row;
  for (int x = 0; x < 20; ++x) row += PixelAt(img, x, 2) == kInk ? '#' : '.';
  EXPECT_EQ(row, "###...###...###...##");
}

TEST(Canvas, DottedLinesThroughThePainterLeaveGaps) {
  const QImage img = DrawOn(QImage::Format_RGB888, 40, 10, [](TCanvas& c) {
    c.SetPen(kInk, 1, psDot);
    c.MoveTo(0, 2);
    c.LineTo(36, 2);
  });
  // The exact pattern is left to the painter here, so the limits are wide: a solid line would set
  // about 36 pixels, and a count between 11 and 29 shows both dots and gaps.
  const int set = CountPixels(img, kInk);
  EXPECT_GT(set, 10);
  EXPECT_LT(set, 30);
}

TEST(Canvas, FarAwayLinesAreCutToTheImage) {
  const QImage img = DrawOn(QImage::Format_RGB32, 50, 50, [](TCanvas& c) {
    c.SetPen(kInk);
    c.MoveTo(-1000000000, 5);
    c.LineTo(1000000000, 5);
    // The distance between these ends is 4000000000 on each axis, more than a 32-bit int holds, so
    // the clipping has to work in a wider type. The cut must also keep the slope: the line still
    // has to pass through (0, 0) and (30, 30).
    c.MoveTo(-2000000000, -2000000000);
    c.LineTo(2000000000, 2000000000);
  });
  // Row 5 is full from 0 to 49. The diagonal crosses it at (5, 5), a pixel already set, so the
  // count stays at 50.
  EXPECT_EQ(CountPixels(img, QRect(0, 5, 50, 1), kInk), 50);
  EXPECT_EQ(PixelAt(img, 30, 30), kInk);
  EXPECT_EQ(PixelAt(img, 0, 0), kInk);
}

TEST(Canvas, DirectLinesFollowThePaintersTranslationAndClip) {
  QImage img = WhiteImage(40, 40);
  {
    QPainter p(&img);
    p.translate(10, 10);
    // Set after the translation, so the clip is in shifted coordinates: x from 0 to 9 means image
    // columns 10 to 19. Of the 25 pixels asked for, 10 remain, starting at (10, 10).
    p.setClipRect(QRect(0, 0, 10, 30));
    TCanvas c(p);
    c.SetPen(kInk);
    c.MoveTo(0, 0);
    c.LineTo(25, 0);
  }
  EXPECT_EQ(BoundsOf(img, kInk), QRect(10, 10, 10, 1));
}

TEST(Canvas, LinesFollowAClipSetOnThePainterLater) {
  QImage img = WhiteImage(40, 40);
  {
    QPainter p(&img);
    TCanvas c(p);
    c.SetPen(kInk);
    // The clip arrives after the canvas was built and its pen set, so a clip read only in the
    // constructor would miss it and the line would run on to x = 29.
    c.Painter().setClipRect(QRect(0, 0, 10, 40));
    c.MoveTo(0, 5);
    c.LineTo(30, 5);
  }
  EXPECT_EQ(BoundsOf(img, kInk), QRect(0, 5, 10, 1));
}

TEST(Canvas, WideLinesCoverTheirWidth) {
  const QImage img = DrawOn(QImage::Format_RGB32, 40, 20, [](TCanvas& c) {
    c.SetPen(kInk, 5);
    c.MoveTo(5, 10);
    c.LineTo(30, 10);
  });
  // A width of 5 centred on row 10 covers rows 8 to 12, so the two outermost rows are probed and
  // then a row well outside.
  EXPECT_EQ(PixelAt(img, 15, 8), kInk);
  EXPECT_EQ(PixelAt(img, 15, 12), kInk);
  EXPECT_NE(PixelAt(img, 15, 15), kInk);
}

TEST(Canvas, RectanglesAndEllipsesStayInsideTheirNormalisedCorners) {
  constexpr TColor fill = 0x00C000;
  const QImage img = DrawOn(QImage::Format_RGB32, 40, 40, [](TCanvas& c) {
    c.SetPen(kInk);
    c.SetBrush(fill);
    // Sorted, the corners are (5, 5) and (20, 15), with the right and bottom ones exclusive:
    // columns 5 to 19 and rows 5 to 14.
    c.Rectangle(20, 15, 5, 5);  // corners in any order
    c.Ellipse(25, 25, 35, 35);
  });
  EXPECT_EQ(BoundsOf(img, kInk), QRect(5, 5, 30, 30));
  // The copy cuts the ellipse away, as it has the same fill. Inside the one-pixel frame 13 by 8
  // pixels are left.
  EXPECT_EQ(BoundsOf(img.copy(0, 0, 22, 22), fill), QRect(6, 6, 13, 8));
  // Top and bottom rows take 15 pixels each with the corners; the sides add only the 8 rows
  // between, 46 in all.
  EXPECT_EQ(CountPixels(img, QRect(5, 5, 15, 10), kInk), 2 * 15 + 2 * 8);
  // The bounds of everything drawn run from the rectangle's (5, 5) to the ellipse's last pixel
  // (34, 34); the intersection keeps the part from (25, 25) on, 10 by 10.
  const QRect ellipse = BoundsOf(img, [](TColor p) { return p != clWhite; }) & QRect(25, 25, 15, 15);
  EXPECT_EQ(ellipse, QRect(25, 25, 10, 10));
  EXPECT_EQ(PixelAt(img, 30, 30), fill);
}

// Pen and brush share one colour, so a stray frame or fill would both show. The shapes cover zero
// width, a right edge left of the left one (9 against 10), and no extent at all.
TEST(Canvas, EmptyRectanglesDrawNothing) {
  const QImage img = DrawOn(QImage::Format_RGB32, 20, 20, [](TCanvas& c) {
    c.SetPen(kInk);
    c.SetBrush(kInk);
    c.Rectangle(5, 5, 5, 15);
    c.FillRect(TRect{10, 10, 9, 15});
    c.Ellipse(3, 3, 3, 3);
  });
  EXPECT_EQ(CountPixels(img, kInk), 0);
}

TEST(Canvas, TextStandsOnASolidBrushAndIsClippedToItsRectangle) {
  constexpr TColor brush = 0xE0E0E0;
  const QImage img = DrawOn(QImage::Format_RGB32, 120, 40, [](TCanvas& c) {
    c.SetFont(DejaVu(12, kInk));
    c.SetBrush(brush);
    c.TextOut(2, 2, QStringLiteral("MMMM"));
    c.SetBrushClear();
    c.TextRect(TRect{80, 0, 95, 40}, 80, 2, QStringLiteral("MMMM"));
  });
  const QRect cell = BoundsOf(img, brush);
  EXPECT_EQ(cell.topLeft(), QPoint(2, 2));
  // Glyph edges may be blended with the brush, so pixels that are neither brush nor white are
  // counted instead of pure ink.
  EXPECT_GT(CountPixelsIf(img, QRect(2, 2, 40, 20), [](TColor p) { return p != brush && p != clWhite; }), 20);
  // The copy starts at x = 70, so the text rectangle from 80 to 95 becomes 10 to 25, with the
  // right edge exclusive.
  const QRect clipped = BoundsOf(img.copy(70, 0, 50, 40), [](TColor p) { return p != clWhite; });
  EXPECT_GE(clipped.left(), 10);
  EXPECT_LT(clipped.right(), 25);
}

}  // namespace
}  // namespace vsk::scriptplot
