// The canvas keeps the pixel rules the plot's geometry is written for.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPoint>

#include <vector>

#include "tests/foundation/draw/RenderTest.h"
#include "tests/ui/plot/PlotTest.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {
namespace {

using test::BoundsOf;
using test::CountPixels;
using test::PixelAt;

// Renders small white images through the canvas and judges the result by pixels: colours at chosen
// points, counts of one colour and bounding boxes. Draw builds the image, the painter and a canvas
// with a black pen one pixel wide, then hands the canvas to the test's lambda, so each caller
// states only its own calls and changes of pen, brush or font. The finished image comes back by
// value and is examined after the lambda has run. The metrics test builds its own canvas, because
// it must pass metrics in and looks at no pixels.
template <class F>
QImage Draw(int w, int h, F draw) {
  QImage img = test::Canvas(w, h, clWhite);
  QPainter p(&img);
  TPlotCanvas canvas(p);
  canvas.SetPen(clBlack, 1);
  draw(canvas);
  return img;
}

struct TLineCase {
  const char* Name;
  QPoint From, To;
  int Pixels;  // the start is set, the end is not
};

class PlotCanvasLine : public ::testing::TestWithParam<TLineCase> {};

TEST_P(PlotCanvasLine, CoversTheStartButNotTheEnd) {
  const TLineCase& c = GetParam();
  const QImage img = Draw(24, 24, [&](TPlotCanvas& canvas) {
    canvas.MoveTo(c.From.x(), c.From.y());
    canvas.LineTo(c.To.x(), c.To.y());
  });
  EXPECT_EQ(PixelAt(img, c.From.x(), c.From.y()), clBlack);
  EXPECT_EQ(PixelAt(img, c.To.x(), c.To.y()), clWhite);
  // One pixel per step along the longer axis: (5,20) to (8,6) moves 3 across and 14 up, so 14
  // pixels. The total also catches gaps and strays that the two end checks miss.
  EXPECT_EQ(CountPixels(img, clBlack), c.Pixels);
}

// Right and Left, like DownRight and UpLeft, share their end points, so the unset pixel has to
// change sides with the direction.
INSTANTIATE_TEST_SUITE_P(
    Directions, PlotCanvasLine,
    ::testing::Values(TLineCase{"Right", {4, 10}, {14, 10}, 10}, TLineCase{"Left", {14, 10}, {4, 10}, 10},
                      TLineCase{"Down", {10, 4}, {10, 14}, 10}, TLineCase{"Up", {10, 14}, {10, 4}, 10},
                      TLineCase{"DownRight", {3, 3}, {13, 8}, 10}, TLineCase{"UpLeft", {13, 8}, {3, 3}, 10},
                      TLineCase{"SteepUpRight", {5, 20}, {8, 6}, 14},
                      TLineCase{"Diagonal", {20, 2}, {2, 20}, 18}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PlotCanvas, PolylineSetsEveryCornerButTheLast) {
  const std::vector<QPoint> points = {{2, 2}, {10, 2}, {10, 10}, {2, 10}};
  const QImage img = Draw(16, 16, [&](TPlotCanvas& canvas) { canvas.Polyline(points); });
  EXPECT_EQ(PixelAt(img, 2, 2), clBlack);
  EXPECT_EQ(PixelAt(img, 10, 2), clBlack);
  EXPECT_EQ(PixelAt(img, 10, 10), clBlack);
  EXPECT_EQ(PixelAt(img, 2, 10), clWhite);
  // Three sides of 8 pixels each. A corner is left out by the side that ends there and set by the
  // one that starts there, so it counts once.
  EXPECT_EQ(CountPixels(img, clBlack), 24);
}

TEST(PlotCanvas, HugeCoordinatesDrawOnlyWhatTheImageShows) {
  // Far points reach the canvas only through lines; none may take longer than the image is wide.
  const QImage img = Draw(50, 40, [](TPlotCanvas& canvas) {
    // The x distance is 4,000,000,000, more than a signed 32-bit integer holds.
    canvas.MoveTo(-2000000000, 20);
    canvas.LineTo(2000000000, 20);
    canvas.MoveTo(-2000000000, -1000000000);
    canvas.LineTo(2000000000, 1000000000);
  });
  EXPECT_EQ(CountPixels(img, QRect(0, 20, 50, 1), clBlack), 50);
  // The slanted one runs through the origin at half the slope, rounded per column.
  EXPECT_EQ(PixelAt(img, 20, 10), clBlack);
  // At x = 21 the line is at y = 10.5, which rounds to 11.
  EXPECT_EQ(PixelAt(img, 21, 11), clBlack);
  // Only x = 0 lands in row 0, since x = 1 gives 0.5 and already rounds to row 1.
  EXPECT_EQ(CountPixels(img, QRect(0, 0, 50, 1), clBlack), 1);
}

TEST(PlotCanvas, WideLinesAreBandsAroundTheLine) {
  const QImage img = Draw(20, 20, [](TPlotCanvas& canvas) {
    canvas.SetPen(clRed, 3);
    canvas.MoveTo(10, 16);
    canvas.LineTo(10, 4);
  });
  // Columns 9 to 11 and rows 5 to 16: the width spreads one pixel to each side, but the end at y =
  // 4 stays open and neither end grows by half the pen.
  EXPECT_EQ(BoundsOf(img, clRed), QRect(9, 5, 3, 12));
}

TEST(PlotCanvas, RectanglesLeaveOutTheirRightAndBottomEdge) {
  const QImage img = Draw(20, 20, [](TPlotCanvas& canvas) {
    canvas.SetPen(clBlack, 1);
    canvas.SetBrush(clRed);
    canvas.Rectangle({2, 3, 12, 9});
  });
  EXPECT_EQ(BoundsOf(img, [](TColor c) { return c != clWhite; }), QRect(2, 3, 10, 6));
  // The border takes one pixel on each side of the 10 × 6 box, leaving 8 × 4 for the brush.
  EXPECT_EQ(BoundsOf(img, clRed), QRect(3, 4, 8, 4));
}

TEST(PlotCanvas, TextStandsOnTheBrushWhenItIsSolid) {
  const QString text = "Time";
  QRect cell;
  const QImage opaque = Draw(80, 30, [&](TPlotCanvas& canvas) {
    canvas.SetFont(PlotFontFamily, 10);
    canvas.SetFontColor(clBlack);
    canvas.SetBrush(clRed);
    canvas.TextOut(5, 4, text);
    // Measured inside the lambda because the size depends on the font just set; the second drawing
    // reuses this cell.
    cell = QRect(5, 4, canvas.TextWidth(text), canvas.TextHeight(text));
  });
  EXPECT_EQ(BoundsOf(opaque, [](TColor c) { return c != clWhite; }), cell);
  // Glyphs are smoothed: their darker pixels show on the red.
  EXPECT_GT(test::CountPixelsIf(opaque, cell, [](TColor c) { return GetRValue(c) < 128; }), 10);

  const QImage clear = Draw(80, 30, [&](TPlotCanvas& canvas) {
    canvas.SetFont(PlotFontFamily, 10);
    canvas.SetFontColor(clBlack);
    canvas.SetBrushClear();
    canvas.TextOut(5, 4, text);
  });
  EXPECT_EQ(CountPixels(clear, clRed), 0);
  EXPECT_TRUE(cell.contains(BoundsOf(clear, [](TColor c) { return c != clWhite; })));
}

TEST(PlotCanvas, TextTurnedUpwardsReadsFromItsStartUpwards) {
  const QString text = "Counts";
  int w = 0, h = 0;
  const QImage img = Draw(40, 80, [&](TPlotCanvas& canvas) {
    canvas.SetFont(PlotFontFamily, 10);
    canvas.SetBrush(clRed);
    w = canvas.TextWidth(text);
    h = canvas.TextHeight(text);
    canvas.RotOut(10, 70, 90, text);
  });
  // The solid brush fills the whole text cell, so the bounds give the cell and not merely the ink
  // of the glyphs.
  const QRect cell = BoundsOf(img, [](TColor c) { return c != clWhite; });
  EXPECT_LE(std::abs(cell.left() - 10), 1);
  // QRect's bottom is the last row inside, so a cell that ends at y = 70 reports 69.
  EXPECT_LE(std::abs(cell.bottom() - 69), 1);
  EXPECT_LE(std::abs(cell.width() - h), 1);
  EXPECT_LE(std::abs(cell.height() - w), 1);
}

TEST(PlotCanvas, InjectedMetricsMeasureTheText) {
  test::TFixedMetrics metrics;
  QImage img = test::Canvas(10, 10);
  QPainter p(&img);
  TPlotCanvas canvas(p, &metrics);
  canvas.SetFont(PlotFontFamily, 10);
  // Six characters × 10 points × 6 / 10 = 36.
  EXPECT_EQ(canvas.TextWidth("888.88"), 36);
  EXPECT_EQ(canvas.TextHeight("|"), 15);
}

TEST(PlotCanvas, ClippingKeepsDrawingInsideTheRectangle) {
  const QImage img = Draw(20, 20, [](TPlotCanvas& canvas) {
    canvas.ClipRect({5, 5, 10, 10});
    canvas.FillRect({0, 0, 20, 20}, clRed);
    canvas.ClipOff();
    canvas.FillRect({0, 0, 2, 2}, clRed);
  });
  EXPECT_EQ(CountPixels(img, QRect(5, 5, 5, 5), clRed), 25);
  // The four extra pixels lie outside the old clip and prove that ClipOff lifted it.
  EXPECT_EQ(CountPixels(img, clRed), 25 + 4);
}

}  // namespace
}  // namespace vsk
