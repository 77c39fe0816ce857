// The plot box's layout of linked areas, zoom steps, the area under the pointer, the nearest
// data point and the legend, drawn into images.

#include <gtest/gtest.h>

#include <QPainter>

#include "tests/ui/plot/plotbox/PlotBoxTest.h"
#include "ui/plot/plotbox/PlotBoxCore.h"

namespace vsk::scriptplot {
namespace {

using test::TestStyles;

// The main area holds x from 0 to 10 and y from 0 to 5; the linked one has the same x but y from
// 100 to 200, so a range taken from the wrong area is noticed at once. FLinked comes from FCore's
// own list and is not deleted here.
class PlotBoxCoreDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    FCore.Styles().Assign(*TestStyles());
    const std::vector<double> x = {0, 10}, y = {0, 5}, y2 = {100, 200};
    FCore.MainBox().AddCurve(std::span<const double>(x), std::span<const double>(y), apBottom, apLeft, clRed,
                             "main", 1, scsNone, 0, true, -1);
    FLinked = FCore.Boxes().Add();
    // Linking by the bottom axis ties the horizontal range to the main area, while the left axis
    // stays independent.
    FLinked->SetLinkTo(apBottom);
    FLinked->SetDisplayFraction(30);
    FLinked->AxisLeft().SetOptions(AxisOptionBit(aoShowTics) | AxisOptionBit(aoShowLabels));
    FLinked->AddCurve(std::span<const double>(x), std::span<const double>(y2), apBottom, apLeft, 0xFF0000,
                      "linked", 1, scsNone, 0, true, -1);
  }
  // Drawing also does the layout: axis ranges, client rectangles and legend size are read by the
  // tests only after a call of this.
  QImage Render() {
    QImage img = test::WhiteImage(400, 300);
    QPainter p(&img);
    TCanvas c(p);
    FCore.Draw(c, TRect{0, 0, 400, 300}, FCore.Styles().StyleRec(), true, QSize(400, 300));
    return img;
  }
  TPlotBoxCore FCore;
  TBox* FLinked = nullptr;
};

TEST_F(PlotBoxCoreDraw, ALinkedAreaSharesTheMainRangeAndSitsBelowIt) {
  Render();
  const TBox& main = FCore.MainBox();
  EXPECT_EQ(FLinked->AxisBottom().Min(), main.AxisBottom().Min());
  EXPECT_EQ(FLinked->AxisBottom().Max(), main.AxisBottom().Max());
  EXPECT_EQ(FLinked->AxisTop().Max(), main.AxisBottom().Max());
  EXPECT_LE(FLinked->AxisLeft().Min(), 100);  // its own direction scales to its own data
  EXPECT_GE(FLinked->AxisLeft().Max(), 200);
  // The areas share this coordinate: the main area's bottom is exclusive, so the linked one starts
  // there without gap or overlap.
  EXPECT_EQ(FLinked->ClientRect.Top, main.ClientRect.Bottom);
  EXPECT_EQ(FLinked->ClientRect.Left, main.ClientRect.Left);
  EXPECT_EQ(FLinked->ClientRect.Right, main.ClientRect.Right);
  EXPECT_GE(FLinked->ClientRect.Height(), 90);  // 30 % of 300 plus its axes
  // Compared by address: the area itself has to come back, and a point outside both gives null.
  EXPECT_EQ(FCore.AreaAt(200, main.ClientRect.Top + 5), &main);
  EXPECT_EQ(FCore.AreaAt(200, FLinked->ClientRect.Top + 5), FLinked);
  EXPECT_EQ(FCore.AreaAt(-1, -1), nullptr);
}

TEST_F(PlotBoxCoreDraw, AZoomStepSetsTheMainRangesAndTheLinkedAreaFollows) {
  Render();
  // With no current step, AddZoom records the ranges as drawn in entry 0.
  FCore.ZoomIndex = -1;
  FCore.AddZoom();
  // A copy, so the axes not changed below keep the ranges AddZoom recorded.
  TZoom z = FCore.ZoomHistory[0];
  z.Min[1] = 2, z.Max[1] = 4;  // bottom
  FCore.ZoomHistory.push_back(z);
  // Selects the entry just pushed; the axes are checked only after the next drawing has applied
  // it.
  FCore.ZoomIndex = 1;
  Render();
  EXPECT_EQ(FCore.MainBox().AxisBottom().Min(), 2);
  EXPECT_EQ(FCore.MainBox().AxisBottom().Max(), 4);
  EXPECT_EQ(FLinked->AxisBottom().Min(), 2);
  EXPECT_EQ(FLinked->AxisBottom().Max(), 4);
  // A new step after the current one drops those beyond it.
  FCore.ZoomIndex = 0;
  FCore.AddZoom();
  // Entry 0 and the new step remain. Had the old entry 1 been kept, there would be three.
  EXPECT_EQ(FCore.ZoomHistory.size(), 2u);
}

TEST_F(PlotBoxCoreDraw, TheNearestPointLiesWithinTheAxisRanges) {
  Render();
  const TBox& main = FCore.MainBox();
  // The pixel position of the data point (10, 5): Place turns the x value into a position along
  // the bottom axis, and Shift moves from there by the y value on the left axis.
  const QPoint end = main.AxisLeft().Shift(main.AxisBottom().Place(10), 5);
  TNearestPoint n = TPlotBoxCore::NearestPoint(main, end.x() - 3, end.y() + 2);
  // Stops the test here on a miss, since index and position mean something only with a curve. The
  // box without curves below shows that miss.
  ASSERT_TRUE(n.Curve);
  EXPECT_EQ(n.Index, 1u);
  EXPECT_EQ(n.Screen, end);
  TBox empty;
  EXPECT_FALSE(TPlotBoxCore::NearestPoint(empty, 0, 0).Curve);
}

TEST_F(PlotBoxCoreDraw, TheLegendIsDrawnAtItsOriginWithARowPerCurve) {
  // Flag and origin must be set before Render, which draws the legend and works out its size.
  FCore.ShowLegend = true;
  FCore.LegendOrigin = QPoint(60, 40);
  const QImage img = Render();
  EXPECT_GT(FCore.LegendWidth, 70);
  // Two curves of the main area and further area, and the further area's own row.
  const int h = QFontMetrics(FCore.Styles().LegendFont().Font).height();
  // Three rows and a fifth of 1.5 font heights each, plus 10 pixels. With a font height of 20 that
  // is 96 + 10 = 106; the tolerance takes up rounding.
  EXPECT_NEAR(FCore.LegendHeight, (3.2 * 1.5 * h) + 10, 3);
  EXPECT_EQ(test::PixelAt(img, 60, 40 + FCore.LegendHeight / 2), clBlack);  // the frame
  // The first curve's line sample in its colour.
  const int rowY = 40 + static_cast<int>(std::lround(0.6 * 1.5 * h));
  EXPECT_EQ(test::PixelAt(img, 60 + 5 + 20, rowY), clRed);
}

TEST_F(PlotBoxCoreDraw, TheReadersDrawTheirCrossesInRed) {
  QImage img = Render();
  const TBox& main = FCore.MainBox();
  const QPoint end = main.AxisLeft().Shift(main.AxisBottom().Place(10), 5);
  // Each reader draws on its own copy of the plot, so the pixels of one cross cannot satisfy the
  // checks of the other.
  QImage data = img.copy();
  // The pointer is two pixels off in both directions, yet the cross is expected on the data
  // point's own row: this reader snaps to the nearest point and reports whether it found one.
  ASSERT_TRUE(FCore.DrawDataReader(data, FCore.MainBox(), end.x() - 2, end.y() + 2, TRect{0, 0, 400, 300}));
  EXPECT_EQ(test::PixelAt(data, end.x() - 4, end.y()), clRed);
  QImage screen = img.copy();
  // This one does not snap: the cross is centred on the given position, and its arms are probed 4
  // pixels to the right and below.
  FCore.DrawScreenReader(screen, FCore.MainBox(), 200, 100);
  EXPECT_EQ(test::PixelAt(screen, 204, 100), clRed);
  EXPECT_EQ(test::PixelAt(screen, 200, 104), clRed);
}

}  // namespace
}  // namespace vsk::scriptplot
