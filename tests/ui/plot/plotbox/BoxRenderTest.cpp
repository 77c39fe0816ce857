// A 600 × 400 plot area drawn offscreen and probed as pixels: curves with a gap at an invalid
// point, dotted error lines, bars, symbols at the plot edge, colour fields over their own extent,
// a strip and markers with range arrows, turned axis titles, and mask fields hatching the plot
// outside their extent.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "tests/ui/plot/plotbox/PlotBoxTest.h"
#include "ui/plot/plotbox/Box.h"
#include "ui/plot/plotbox/PlotBoxHelpers.h"

namespace vsk::scriptplot {
namespace {

using namespace vsk::scriptplot::test;

// One plot is drawn once for the whole BoxRender suite, and its tests then read pixels from that
// shared image. The suite setup first runs a layout-only Draw, because one data point is placed
// relative to the laid-out axis, then adds all data and draws for real. The tests turn axis values
// into pixel positions through the box itself, so they rely on the layout which the last Draw left
// in the axes and must not change box or image. The mask and edge tests build a box and an image
// of their own for each case.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each element has a colour of its own, so that a probed pixel tells which element was drawn
// there.
constexpr TColor kTitle = RGBToColor(0, 0, 200);
constexpr TColor kCurve = RGBToColor(220, 0, 0);
constexpr TColor kErrors = RGBToColor(0, 160, 0);
constexpr TColor kBars = RGBToColor(200, 120, 0);
constexpr TColor kSymbols = RGBToColor(0, 110, 0);
constexpr TColor kMarker = RGBToColor(200, 0, 200);
constexpr TColor kStrip = RGBToColor(255, 0, 0);
constexpr TColor kFieldB = RGBToColor(0, 200, 0);
const std::vector<TColor> kScheme = {RGBToColor(255, 0, 0), RGBToColor(255, 255, 0)};

// Accepts blends with the white background too, since smoothed glyph edges are seldom pure kTitle.
// Half a blend, about (128, 128, 228), passes because 228 > 168, whereas kMarker with equal red
// and blue, black and white all fail.
bool IsTitle(TColor p) {
  return GetBValue(p) > GetRValue(p) + 40 && GetBValue(p) > GetGValue(p) + 40;
}

// Appends a curve on the bottom and left axes; the final -1 is the index that means append.
// Callers pass temporary vectors that end with the call, which works because the curve keeps its
// own copy of the values.
void AddDoubles(TBox& box, const std::vector<double>& x, const std::vector<double>& y, TColor color,
                TScatterStyle style, int32_t size, bool lines, const std::vector<bool>& mask = {}) {
  box.AddCurve(std::span<const double>(x), std::span<const double>(y), mask, apBottom, apLeft, color, "", 1,
               style, size, lines, -1);
}

// Both axes 0 … 10 in a 600 × 400 area.
void SetUpAxes(TBox& box) {
  box.ClientRect = TRect{0, 0, 600, 400};
  for (TAxis* a : {&box.AxisBottom(), &box.AxisLeft(), &box.AxisTop(), &box.AxisRight()}) {
    a->SetMin(0);
    a->SetMax(10);
  }
}

// The members are static because gtest creates a new fixture object for each test, while the drawn
// plot has to outlive all of them.
class BoxRender : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Takes ownership out of the smart pointer; TearDownTestSuite deletes the styles, the box and
    // the image.
    Styles = TestStyles().release();
    Styles->SetTitleFont(DejaVu(9, kTitle));
    Box = new TBox();
    TBox& box = *Box;
    SetUpAxes(box);
    box.AxisBottom().SetOptions(AxisOptionBit(aoShowTics) | AxisOptionBit(aoShowLabels) |
                                AxisOptionBit(aoShowTitle));
    box.AxisBottom().SetTitle("Time");
    box.AxisBottom().SetAxUnit("s");
    box.AxisLeft().SetOptions(AxisOptionBit(aoShowTics) | AxisOptionBit(aoShowLabels) |
                              AxisOptionBit(aoShowTitle));
    box.AxisLeft().SetTitle("Signal_1");
    box.AxisLeft().SetAxUnit("V");
    box.AxisTop().SetOptions(AxisOptionBit(aoShowTitle));
    box.AxisTop().SetTitle("Top");

    // Lay out first, to place a symbol one pixel beyond the right edge.
    Image = new QImage(WhiteImage(600, 400));
    {
      // The block ends the painter before the second one opens on the same image, since Qt allows
      // one active painter per device.
      QPainter p(Image);
      TCanvas canvas(p);
      box.Draw(canvas, Styles->StyleRec(), true);
    }
    // Axis units per pixel: were the axis 500 pixels long, this would be 10 / 500 = 0.02, and
    // 10.02 would fall one pixel to the right of the edge.
    const double pixel = 10.0 / (box.AxisBottom().Stop.x() - box.AxisBottom().Start.x());

    // Centre 1.5 and half width 0.5 make a band from 1 to 2. The strip counts as marker 0, so the
    // markers added below have the indices 1 to 4, which the tests use.
    box.AddStrip(apBottom, 1.5, 0.5, kStrip, 1, false, 1, rtNone);
    // The outer index runs along x and the inner one along y from the bottom. Each cell is one
    // unit wide, so z[0][2] = 2 covers x from 6 to 7 and y from 8 to 9.
    box.AddField({{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}, 6, 9, 6, 9, 0, 8, kScheme, false, false, "A");
    box.AddField({{1}}, 3, 4, 6, 7, 0, 1, std::vector<TColor>{kFieldB}, false, false, "B");
    // The invalid third point removes both segments that touch it, from 3 to 3.5 and from 3.5 to
    // 4. The segments on either side remain.
    AddDoubles(box, {2.5, 3, 3.5, 4, 4.5}, {4.5, 4.5, 4.5, 4.5, 4.5}, kCurve, scsNone, 0, true,
               {true, true, false, true, true});
    const std::vector<float> ex = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f}, ey = {3, 3, 3, 3, 3};
    const std::vector<float> errors(5, 0.5f);
    box.AddCurve(std::span<const float>(ex), std::span<const float>(ey), {}, std::span<const float>(errors),
                 apBottom, apLeft, kErrors, "", 1, scsNone, 0, true, -1);
    // Bars do not consult the mask.
    AddDoubles(box, {6, 7, 8}, {1, 2, 3}, kBars, scsBar, 0, false, {true, false, true});
    // Three cases in one curve: on the right edge, one pixel past it, and on the bottom edge.
    AddDoubles(box, {10, 10 + pixel, 5.5}, {5, 4, 0}, kSymbols, scsSquareSolid, 4, false);
    AddDoubles(box, {5.5}, {5.5}, kSymbols, scsCircle, 8, false);
    box.AddMarker(apBottom, 5, kMarker, 3, true, 1, rtUpper);
    // This marker and the next get no line: NaN has no position, and 11 lies outside the axis
    // range of 0 to 10.
    box.AddMarker(apBottom, kNaN, kMarker, 1, true, 2, rtNone);
    box.AddMarker(apBottom, 11, kMarker, 1, true, 3, rtNone);
    box.AddMarker(apLeft, 9.5, kMarker, 1, true, 4, rtLower);
    {
      QPainter p(Image);
      TCanvas canvas(p);
      box.Draw(canvas, Styles->StyleRec(), false);
    }
    SaveRender(*Image, "plotbox_area");
  }
  static void TearDownTestSuite() {
    delete Image;
    delete Box;
    delete Styles;
  }

  // Uses the limits and end points held by the bottom and left axes, so it gives meaningful
  // positions only after a Draw has laid them out.
  static QPoint P(double x, double y) {
    return Box->GetScreen(static_cast<float>(x), static_cast<float>(y), apBottom, apLeft);
  }
  static TColor At(QPoint p) { return PixelAt(*Image, p.x(), p.y()); }
  // The four plot edges come from the axis end points, so the tests don't depend on the size of
  // the test font.
  static int32_t L() { return Box->AxisLeft().Start.x(); }
  static int32_t R() { return Box->AxisRight().Start.x(); }
  static int32_t T() { return Box->AxisTop().Start.y(); }
  static int32_t B() { return Box->AxisBottom().Start.y(); }

  static TPlotBoxStyles* Styles;
  static TBox* Box;
  static QImage* Image;
};

TPlotBoxStyles* BoxRender::Styles = nullptr;
TBox* BoxRender::Box = nullptr;
QImage* BoxRender::Image = nullptr;

TEST_F(BoxRender, LaysTheAxesOutInsideTheArea) {
  EXPECT_GT(L(), 30);  // labels and title on the left
  EXPECT_GT(T(), 10);  // the top title
  EXPECT_LT(R(), 599);
  EXPECT_LT(B(), 370);
  EXPECT_EQ(At({L(), (T() + B()) / 2}), clBlack);  // the left axis line
  EXPECT_EQ(At(P(9.5, 4)), clWhite);
}

TEST_F(BoxRender, LeavesAGapAtAnInvalidPoint) {
  const int32_t y = P(0, 4.5).y();
  // The row must be filled without a hole. The rectangle leaves out the pixel of x = 3 itself, so
  // its width equals the expected count.
  EXPECT_EQ(CountPixels(*Image, QRect(P(2.5, 0).x(), y, P(3, 0).x() - P(2.5, 0).x(), 1), kCurve),
            P(3, 0).x() - P(2.5, 0).x());
  // Leaves out the end pixels of the neighbouring segments. With x = 3 at pixel 200 and x = 4 at
  // 250, columns 201 to 248 are searched, one row above and below the line included.
  EXPECT_EQ(CountPixels(*Image, QRect(P(3, 0).x() + 1, y - 1, P(4, 0).x() - P(3, 0).x() - 2, 3), kCurve), 0);
  EXPECT_EQ(At(P(4.25, 4.5)), kCurve);
}

// The curve is flat at 3 with an error of 0.5, so its error lines lie flat at 2.5 and 3.5 and can
// be counted along one row. Between a third and two thirds of the pixels must be set, which rules
// out both a solid line and an absent one.
TEST_F(BoxRender, DrawsErrorValuesAsDottedLines) {
  const int32_t x0 = P(2.2, 0).x(), x1 = P(4.5, 0).x();  // beyond the strip
  const int32_t solid = CountPixels(*Image, QRect(x0, P(0, 3).y(), x1 - x0, 1), kErrors);
  EXPECT_EQ(solid, x1 - x0);
  for (const double y : {2.5, 3.5}) {
    const int32_t dotted = CountPixels(*Image, QRect(x0, P(0, y).y(), x1 - x0, 1), kErrors);
    EXPECT_GT(dotted, (x1 - x0) / 3) << y;
    EXPECT_LT(dotted, 2 * (x1 - x0) / 3) << y;
  }
}

// The points are one unit apart, so each bar reaches half a unit to either side, the one at 7 from
// 6.5 to 7.5. That middle point is masked out, so finding its bar also shows that the mask is
// ignored.
TEST_F(BoxRender, DrawsBarsFromTheAxisAsWideAsThePointSpacing) {
  const int32_t hx = (P(7, 0).x() - P(6, 0).x()) / 2;
  const int32_t x7 = P(7, 0).x();
  EXPECT_EQ(At({x7, P(0, 1.5).y()}), kBars);
  EXPECT_EQ(At({x7 + 3, B() - 1}), kBars);  // beside the tick
  EXPECT_EQ(At({x7, P(0, 2).y()}), kBars);  // up to the value
  EXPECT_NE(At({x7, P(0, 2).y() - 1}), kBars);
  EXPECT_EQ(At({P(8, 0).x(), P(0, 2.5).y()}), kBars);
  // The bar at 6 is only 1 high, so a bar pixel at height 1.5 on this border can only belong to
  // the bar at 7.
  EXPECT_EQ(At({x7 - hx, P(0, 1.5).y()}), kBars);
  EXPECT_NE(At({P(6, 0).x() - hx - 1, P(0, 0.5).y()}), kBars);  // the first bar starts at its half width
}

TEST_F(BoxRender, DrawsSymbolsOnTheEdgeButNotBeyondIt) {
  const int32_t s = GuardedRound(13 * 4 / 10.0);
  const QPoint edge = P(10, 5);
  // The probes below count from R(), so the limit 10 has to fall exactly on the right axis.
  ASSERT_EQ(edge.x(), R());
  EXPECT_EQ(At({R() - 1, edge.y()}), kSymbols);
  EXPECT_EQ(At({R() + 1, edge.y()}), kSymbols);  // symbols are not cut to the plot
  const int32_t y4 = P(10, 4).y();
  // A symbol centred one pixel past the edge would cover this pixel if it were drawn. The whole
  // symbol is dropped, not just the part outside.
  EXPECT_NE(At({R() - 1, y4}), kSymbols);
  EXPECT_NE(At({R() + 2, y4}), kSymbols);
  const QPoint bottom = P(5.5, 0);
  EXPECT_EQ(At({bottom.x(), bottom.y() - 1}), kSymbols);
  const QPoint hollow = P(5.5, 5.5);
  EXPECT_EQ(At(hollow), clWhite);
  EXPECT_GE(s, 1);
}

// The size acts as a radius in tenths of what TH gives for the tick font: with 15, size 8 gives 15
// * 8 / 10 = 12 pixels from centre to outline. The painter serves for measuring alone and leaves
// the shared image as it is.
TEST_F(BoxRender, HollowCirclesHaveTheirOutlineAtTheirSize) {
  Image->pixel(0, 0);
  QPainter p(Image);
  TCanvas canvas(p);
  canvas.SetFont(Styles->TicFont());
  const int32_t s = GuardedRound(TH(canvas, "|") * 8 / 10.0);
  const QPoint c = P(5.5, 5.5);
  p.end();
  EXPECT_EQ(At({c.x() - s, c.y()}), kSymbols);
  EXPECT_EQ(At({c.x(), c.y() - s}), kSymbols);
  EXPECT_NE(At({c.x() - s - 1, c.y()}), kSymbols);
}

TEST_F(BoxRender, ColoursFieldsOverTheirOwnExtentOnly) {
  EXPECT_EQ(At(P(6.5, 6.5)), SchemeCol(0.0f, kScheme));  // the first value at the bottom left
  EXPECT_EQ(At(P(7.5, 7.5)), SchemeCol(0.5f, kScheme));
  EXPECT_EQ(At(P(8.5, 8.5)), SchemeCol(1.0f, kScheme));
  // Tells the two indices apart: z[0][2] = 2 gives 2 / 8 = 0.25 of the scheme, while swapped
  // indices would read z[2][0] = 6 and give 0.75.
  EXPECT_EQ(At(P(6.5, 8.5)), SchemeCol(2 / 8.0f, kScheme));
  EXPECT_EQ(At(P(3.5, 6.5)), kFieldB);
  EXPECT_EQ(At(P(9.5, 7.5)), clWhite);
  // The strip drawn before the fields is still there.
  EXPECT_EQ(At(P(1.2, 7.5)), InterpolCol(kStrip, clWhite, 3));
}

TEST_F(BoxRender, DrawsAStripWithItsMarkerLines) {
  EXPECT_EQ(At(P(1.25, 9)), InterpolCol(kStrip, clWhite, 3));
  EXPECT_EQ(At(P(1.75, 9)), InterpolCol(kStrip, clWhite, 3));
  // As a marker, the strip draws its centre line and, half-tinted, its edges over its band.
  EXPECT_EQ(At(P(1.5, 9)), kStrip);
  EXPECT_EQ(At(P(1, 9)), InterpolCol(kStrip, clWhite, 50));
  EXPECT_EQ(At(P(2, 9)), InterpolCol(kStrip, clWhite, 50));
  // The grab area is measured from the centre line at 1.5, five pixels out, and not from the edge
  // of the band at 1.
  EXPECT_EQ(Box->GetMarker(0).MouseRect.Left, P(1.5, 0).x() - 5);
  EXPECT_EQ(At(P(2.2, 9)), clWhite);
  EXPECT_EQ(At(P(0.8, 9)), clWhite);
}

TEST_F(BoxRender, DrawsMarkersWithRangeArrows) {
  const int32_t x = P(5, 0).x();
  EXPECT_EQ(At({x, P(0, 7).y()}), kMarker);
  EXPECT_EQ(At({x + 1, P(0, 7).y()}), kMarker);  // three pixels wide
  EXPECT_EQ(At({x + 3, P(0, 7).y()}), clWhite);
  const TMarker m = Box->GetMarker(1);
  // The grab area reaches five pixels to either side whatever the line width: this line is three
  // pixels wide, the horizontal one below just one.
  EXPECT_EQ(m.MouseRect, (TRect{x - 5, T(), x + 5, B()}));
  // The middle arrow of an upper range points left.
  const int32_t ay = T() + GuardedRound((B() - T()) / 3.0 * 1.5);
  // Four pixels from the centre is clear of the three-pixel line, so colour here can come only
  // from the arrow.
  EXPECT_EQ(At({x - 4, ay}), kMarker);
  EXPECT_EQ(At({x + 4, ay}), clWhite);
  // A lower range on a horizontal line points up.
  const int32_t y = P(0, 9.5).y();
  const int32_t ax = L() + GuardedRound((R() - L()) / 3.0 * 1.5);
  EXPECT_EQ(At({ax, y}), kMarker);
  EXPECT_EQ(At({ax, y - 1}), kMarker);
  EXPECT_EQ(Box->GetMarker(4).MouseRect, (TRect{L(), y - 5, R(), y + 5}));
  // Hidden and out-of-range markers keep their grab area.
  EXPECT_EQ(Box->GetMarker(2).MouseRect, TRect{});
  EXPECT_EQ(Box->GetMarker(3).MouseRect, TRect{});
}

TEST_F(BoxRender, TurnsTheSideTitles) {
  // Text that runs upwards is much taller than wide, which is what the factor of 3 checks. The
  // copy starts at the image origin, so its coordinates hold for the whole image.
  const QRect left = BoundsOf(Image->copy(0, 0, L(), 400), IsTitle);
  ASSERT_FALSE(left.isNull());
  EXPECT_GT(left.height(), 3 * left.width());
  EXPECT_NEAR(left.center().y(), (T() + B()) / 2, 8);
  // This copy starts at row B() + 1, so its y values are shifted; only its size and its x centre
  // are compared.
  const QRect bottom = BoundsOf(Image->copy(0, B() + 1, 600, 400 - B() - 1), IsTitle);
  ASSERT_FALSE(bottom.isNull());
  EXPECT_GT(bottom.width(), 3 * bottom.height());
  EXPECT_NEAR(bottom.center().x(), (L() + R()) / 2, 8);
  // The top title shows above the top axis line.
  const QRect top = BoundsOf(Image->copy(0, 0, 600, T()), IsTitle);
  ASSERT_FALSE(top.isNull());
  EXPECT_NEAR(top.center().x(), (L() + R()) / 2, 8);
  // Nothing of the titles inside the plot.
  EXPECT_EQ(CountPixelsIf(*Image, QRect(L() + 1, T() + 1, R() - L() - 1, B() - T() - 1), IsTitle), 0);
}

TEST_F(BoxRender, DrawsTicksAndLabelsOutside) {
  const TAxis& x = Box->AxisBottom();
  // The increment is set by Draw. The loop below would never end with an increment of 0, hence the
  // ASSERT.
  ASSERT_GT(x.Increment, 0);
  // B() - 4 lies inside the plot, so the ticks point inwards from the axis line; the labels are
  // then looked for below it.
  for (double v = 0; v <= 10; v += x.Increment) EXPECT_EQ(At({x.Place(v).x(), B() - 4}), clBlack) << v;
  EXPECT_GT(CountPixelsIf(*Image, QRect(L(), B() + 2, R() - L(), 14), [](TColor p) { return p != clWhite; }),
            100);
}

// A mask field of one value 1 over x and y from 2 to 4.
QImage RenderMask(bool opaque, TBox& box) {
  auto styles = TestStyles();
  SetUpAxes(box);
  box.AddField({{1}}, 2, 4, 2, 4, 0, 1, {}, true, opaque, "Mask");
  QImage img = WhiteImage(600, 400);
  QPainter p(&img);
  TCanvas canvas(p);
  box.Draw(canvas, styles->StyleRec(), false);
  return img;
}

TEST(BoxMaskRender, HatchesThePlotOutsideTheMasksExtent) {
  TBox box;
  const QImage img = RenderMask(false, box);
  SaveRender(img, "plotbox_mask");
  const int32_t L = box.AxisLeft().Start.x(), T = box.AxisTop().Start.y();
  const QPoint inside = box.GetScreen(3, 3, apBottom, apLeft),
               outside = box.GetScreen(7, 7, apBottom, apLeft);
  // 0x010101 differs from clBlack, so hatching can't be mistaken for an axis line or a tick.
  EXPECT_EQ(CountPixels(img, QRect(inside - QPoint(10, 10), QSize(20, 20)), 0x010101), 0);
  EXPECT_EQ(CountPixels(img, QRect(inside - QPoint(10, 10), QSize(20, 20)), clWhite), 400);
  // The hatch covers two of every seven pixels along a row and shifts left by one from row to row,
  // counted from the top left plot corner. At offsets 97 and 50 the sum 147 % 7 = 0 is hatched; at
  // 100 and 50, 150 % 7 = 3 stays white.
  int mismatches = 0;
  for (int y = outside.y() - 10; y < outside.y() + 10; ++y)
    for (int x = outside.x() - 10; x < outside.x() + 10; ++x)
      if (PixelAt(img, x, y) != ((x - L + y - T) % 7 < 2 ? 0x010101u : clWhite)) ++mismatches;
  EXPECT_EQ(mismatches, 0);
}

TEST(BoxMaskRender, OpaqueMasksDarkenInsteadOfHatching) {
  TBox box;
  const QImage img = RenderMask(true, box);
  const QPoint inside = box.GetScreen(3, 3, apBottom, apLeft),
               outside = box.GetScreen(7, 7, apBottom, apLeft);
  EXPECT_EQ(CountPixels(img, QRect(outside - QPoint(10, 10), QSize(20, 20)), 0x010101), 400);
  EXPECT_EQ(CountPixels(img, QRect(inside - QPoint(10, 10), QSize(20, 20)), clWhite), 400);
}

TEST(BoxMaskRender, LetsStripsShowThroughWhereTheMaskIsSet) {
  TBox box;
  // The band runs from 2.5 to 3.5. Probing at 2.75 avoids its centre and edge lines, and y = 3 and
  // y = 6 lie inside and outside the mask's extent of 2 to 4.
  box.AddStrip(apBottom, 3, 0.5, kStrip, 1, false, 0, rtNone);
  const QImage img = RenderMask(true, box);
  EXPECT_EQ(PixelAt(img, box.GetScreen(2.75f, 3, apBottom, apLeft).x(),
                    box.GetScreen(2.75f, 3, apBottom, apLeft).y()),
            InterpolCol(kStrip, clWhite, 3));
  EXPECT_EQ(PixelAt(img, box.GetScreen(2.75f, 6, apBottom, apLeft).x(),
                    box.GetScreen(2.75f, 6, apBottom, apLeft).y()),
            0x010101u);
}

// Passes if it gets to the end. 1e300 exceeds the range of float, and 2000000000 still fits an
// int32_t while its double does not, so both strain conversions and size arithmetic.
TEST(BoxRenderEdge, EmptyPlotRectangleAndFarAwayDataDrawWithoutHarm) {
  auto styles = TestStyles();
  TBox box;
  box.ClientRect = TRect{0, 0, 30, 20};  // no room for a plot rectangle
  box.AxisBottom().SetOptions(AxisOptionBit(aoShowLabels) | AxisOptionBit(aoShowTitle));
  box.AxisLeft().SetOptions(AxisOptionBit(aoShowLabels) | AxisOptionBit(aoShowTitle));
  box.AddField({{1, 2}, {3, 4}}, 0, 1, 0, 1, 0, 4, kScheme, false, false, "");
  const std::vector<double> x = {0, 1, 2}, y = {1e300, -1e300, kNaN};
  AddDoubles(box, x, y, kCurve, scsCross, 5, true);
  AddDoubles(box, x, {0.5, 0.5, 0.5}, kCurve, scsSquare, 2000000000, false);
  box.AddMarker(apBottom, 1, kMarker, 2000000000, false, 0, rtUpper);
  box.RescaleByCurves();
  QImage img = WhiteImage(30, 20);
  QPainter p(&img);
  TCanvas canvas(p);
  box.Draw(canvas, styles->StyleRec(), false);
  SUCCEED();
}

// At 30 pixels per unit, 1e12 lies 3e13 pixels away, far beyond int32_t. A position that wrapped
// round could send the line downwards, so it has to be limited with its direction kept.
TEST(BoxRenderEdge, APointFarBeyondTheLimitsLeavesThePlotTowardsIt) {
  auto styles = TestStyles();
  TBox box;
  SetUpAxes(box);
  AddDoubles(box, {2, 3}, {5, 1e12}, kCurve, scsNone, 0, true);
  QImage img = WhiteImage(600, 400);
  QPainter p(&img);
  TCanvas canvas(p);
  box.Draw(canvas, styles->StyleRec(), false);
  p.end();
  const QRect drawn = BoundsOf(img, kCurve);
  const QPoint start = box.GetScreen(2, 5, apBottom, apLeft);
  EXPECT_EQ(drawn.bottom(), start.y());                 // nothing below the start
  EXPECT_LE(drawn.top(), box.AxisTop().Start.y() + 1);  // up to the top edge
}

TEST(BoxRenderEdge, InsetStandsInAFrameInsideTheTopRightCorner) {
  auto styles = TestStyles();
  styles->SetFrameColor(RGBToColor(0, 90, 160));
  TBox box;
  SetUpAxes(box);
  box.Inset = "Note";
  QImage img = WhiteImage(600, 400);
  int32_t iw = 0, ih = 0;
  {
    QPainter p(&img);
    TCanvas canvas(p);
    // TW and TH measure with the font currently set, so the title font has to be chosen first.
    canvas.SetFont(styles->TitleFont());
    iw = TW(canvas, "Note"), ih = TH(canvas, "|");
    box.Draw(canvas, styles->StyleRec(), false);
  }
  SaveRender(img, "plotbox_inset");
  const int32_t R = box.AxisRight().Start.x(), T = box.AxisTop().Start.y();
  const TColor frame = RGBToColor(0, 90, 160);
  // The frame stands one text height from the top and right edges and leaves one text height
  // around the text. With ih = 15 and iw = 30 it spans R - 75 to R - 16, which is 30 + 2 * 15 = 60
  // pixels, and is 45 rows high.
  EXPECT_EQ(PixelAt(img, R - 3 * ih - iw, T + ih), frame);
  EXPECT_EQ(PixelAt(img, R - ih - 1, T + 4 * ih - 1), frame);
  // Just past the bottom right corner, which pins the frame's outer size.
  EXPECT_EQ(PixelAt(img, R - ih, T + 4 * ih), clWhite);
  EXPECT_GT(CountPixelsIf(img, QRect(R - 2 * ih - iw, T + 2 * ih, iw, ih - 1),
                          [](TColor p) { return p != clWhite; }),
            10);
}

}  // namespace
}  // namespace vsk::scriptplot
