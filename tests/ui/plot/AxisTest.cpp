// Plot axes: increments, titles and prefixes, ranges and zoom, the room they need and what
// they draw.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>

#include <cmath>
#include <thread>

#include "tests/foundation/draw/RenderTest.h"
#include "tests/ui/plot/PlotTest.h"
#include "ui/plot/Axis.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {
namespace {

using test::BoundsOf;
using test::CountPixels;
using test::PixelAt;

// Exercises TAxis in three ways: its arithmetic alone, the hand-over of its zoom to attached
// TCoordinateGrids, and the pixels it leaves in a rendered image. The parameterised tests feed one
// table row to a fresh axis and compare its increment, title or zoom with the row's last columns.
// Rectangle, font size and logarithmic flag are as a rule set before the zoom, because a zoom
// change is what carries the axis' state into its grids. The drawing tests share a fixture of one
// grid and two axes and search for ink in windows beside the grid.
struct TIncrementCase {
  const char* Name;
  bool Vertical;
  int32_t Size;  // of the axis' rectangle along it
  int32_t TicFontSize;
  double Min, Max;
  double Increment;
  int32_t NumMinor;
};

class AxisIncrement : public ::testing::TestWithParam<TIncrementCase> {};

// The step has to suit both the range and the pixels available. In "Tenths" the range 0 … 1 gets
// 0.2, which gives six labels on 400 pixels; a reversed range of 1 … 0 gets the same step.
// Dividing the step by the expected minor count gives a round minor distance: 5 / 5 = 1, 3 / 3 =
// 1, 10 / 2 = 5.
TEST_P(AxisIncrement, PicksTheSmallestStepThatLeavesRoomForTheLabels) {
  const TIncrementCase& c = GetParam();
  TAxis axis(c.Vertical);
  // Size runs downwards on a vertical axis and to the right on a horizontal one; 50 and 40 are
  // merely the extent across it.
  axis.SetDrawRect(c.Vertical ? TPlotRect{0, 0, 50, c.Size} : TPlotRect{0, 0, c.Size, 40});
  axis.SetTicFontSize(c.TicFontSize);
  axis.SetZoomMin(c.Min);
  axis.SetZoomMax(c.Max);
  // The step is a computed decimal such as 0.2 or 5e-10, so it is compared within a few units in
  // the last place, while the minor count must match exactly.
  EXPECT_DOUBLE_EQ(axis.Increment(), c.Increment);
  EXPECT_EQ(axis.NumMinor(), c.NumMinor);
}

// The lambda makes Name the suffix of the test's name, so a new row needs a unique name of letters
// and digits. An empty range (3 … 3) and a NaN limit both have to end in step 1 with minor count
// 1.
INSTANTIATE_TEST_SUITE_P(Cases, AxisIncrement,
                         ::testing::Values(TIncrementCase{"Wide", false, 500, 10, 0, 7.3, 2, 2},
                                           TIncrementCase{"Tenths", false, 400, 10, 0, 1, 0.2, 2},
                                           TIncrementCase{"Upright", true, 300, 10, 0.7, 1100, 200, 2},
                                           TIncrementCase{"Fives", false, 400, 10, 0, 22, 5, 5},
                                           TIncrementCase{"NextDecade", false, 400, 10, 0, 50, 10, 2},
                                           TIncrementCase{"Reversed", false, 400, 10, 1, 0, 0.2, 2},
                                           TIncrementCase{"Nanoseconds", false, 400, 10, 0, 2.5e-9, 5e-10, 5},
                                           TIncrementCase{"Degenerate", false, 400, 10, 3, 3, 1, 1},
                                           // No font size, or no room yet, counts ten labels.
                                           TIncrementCase{"NoFontSize", false, 500, 0, 0, 10, 3, 3},
                                           TIncrementCase{"NegativeFontSize", true, 500, -4, 0, 10, 3, 3},
                                           TIncrementCase{"NotLaidOut", false, 0, 10, 0, 10, 3, 3},
                                           TIncrementCase{"NaNRange", false, 400, 10, 0, NAN, 1, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The increment here counts exponents: six decades from 1 to 1e6 still give step 1. The flag is
// set ahead of the zoom so that the zoom is taken logarithmically.
TEST(Axis, ALogarithmicAxisStepsByDecades) {
  TAxis axis(true);
  axis.SetDrawRect({0, 0, 50, 300});
  axis.SetTicFontSize(10);
  axis.SetIsLog(true);
  axis.SetZoomMin(1);
  axis.SetZoomMax(1e6);
  EXPECT_EQ(axis.Increment(), 1);
  EXPECT_EQ(axis.NumMinor(), 1);
}

// AddGrid links both sides: the axis counts the grid, and the grid takes the axis as its x or y
// axis according to the axis' orientation. One x axis can serve several grids; here it drives `a`
// and `b`, while `y` drives `a` alone.
TEST(Axis, PushesItsZoomIntoEveryGrid) {
  TCoordinateGrid a({0, 0, 400, 300}), b({0, 0, 400, 300});
  TAxis x(false), y(true);
  x.SetDrawRect({0, 300, 400, 340});
  x.SetTicFontSize(10);
  x.AddGrid(&a);
  y.AddGrid(&a);
  x.AddGrid(&b);
  EXPECT_EQ(a.XAxis(), &x);
  EXPECT_EQ(a.YAxis(), &y);
  EXPECT_EQ(b.XAxis(), &x);
  EXPECT_EQ(x.NumGrids(), 2);

  x.SetZoomMin(0);
  x.SetZoomMax(1);
  for (TCoordinateGrid* g : {&a, &b}) {
    EXPECT_EQ(g->XMin(), 0);
    EXPECT_EQ(g->XMax(), 1);
    EXPECT_DOUBLE_EQ(g->XIncrement(), 0.2);
    EXPECT_EQ(g->NumMinorX(), 2);
  }
  // Flags reach the grids at the next zoom change, not before.
  x.SetIsLog(true);
  // The flag is already set on the axis, yet the grid still works linearly until SetZoomMin below
  // hands it over.
  EXPECT_FALSE(a.XIsLog());
  // A positive minimum is needed now that the axis is logarithmic; the grid keeps its exponent,
  // log10(0.1) = -1.
  x.SetZoomMin(0.1);
  EXPECT_TRUE(a.XIsLog());
  EXPECT_DOUBLE_EQ(a.XLogMin(), -1);
  EXPECT_EQ(a.YMin(), 0);  // the y axis was not touched
}

// Title, Prefix, Unit and Numeric go into the axis; PrefixString and TitleUnit are the texts
// expected back. Numeric asks for a power of ten in place of the prefix letter.
struct TTitleCase {
  const char* Name;
  const char* Title;
  TPrefix Prefix;
  const char* Unit;
  bool Numeric;
  const char* PrefixString;
  const char* TitleUnit;
};

class AxisTitle : public ::testing::TestWithParam<TTitleCase> {};

// The bracket appears when there is a prefix or a unit. It follows a title of one or two letters
// directly ("xy[V]") and a longer one after a space ("Int [V]"). A prefix without a unit is
// written as a power of ten even when Numeric is off: pfKilo with no unit gives "Counts [10^3]".
TEST_P(AxisTitle, JoinsTitlePrefixAndUnit) {
  const TTitleCase& c = GetParam();
  TAxis axis(false);
  axis.SetTitle(c.Title);
  axis.SetPrefix(c.Prefix);
  axis.SetAxUnit(c.Unit);
  axis.SetUseNumericPrefix(c.Numeric);
  EXPECT_EQ(axis.PrefixString(), c.PrefixString);
  EXPECT_EQ(axis.PrefixUnit(), std::string(c.PrefixString) + c.Unit);
  EXPECT_EQ(axis.TitleUnit(), c.TitleUnit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AxisTitle,
    ::testing::Values(TTitleCase{"Time", "Time", pfNano, "s", false, "n", "Time [ns]"},
                      TTitleCase{"OneLetter", "x", pfMikro, "m", false, "\u00B5", "x[\u00B5m]"},
                      TTitleCase{"NoUnit", "Counts", pfKilo, "", false, "10^3", "Counts [10^3]"},
                      TTitleCase{"Plain", "Counts", pfNone, "", false, "", "Counts"},
                      TTitleCase{"TwoLetters", "xy", pfNone, "V", false, "", "xy[V]"},
                      TTitleCase{"ThreeLetters", "Int", pfNone, "V", false, "", "Int [V]"},
                      TTitleCase{"GreekLetter", "\u03C4", pfNano, "s", false, "n", "\u03C4[ns]"},
                      TTitleCase{"Numeric", "Rate", pfMega, "Hz", true, "10^6", "Rate [10^6Hz]"},
                      TTitleCase{"Pico", "t", pfPico, "s", true, "10^-12", "t[10^-12s]"},
                      TTitleCase{"Exa", "N", pfExa, "", false, "10^18", "N[10^18]"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The factors are compared exactly, so they must equal the doubles 1e-9 and 1e12; a factor built
// up by repeated multiplication could miss them by a rounding error.
TEST(Axis, PrefixesSetTheirFactor) {
  TAxis axis(false);
  EXPECT_EQ(axis.OOM(), 1);
  axis.SetPrefix(pfNano);
  EXPECT_EQ(axis.OOM(), 1e-9);
  axis.SetPrefix(pfTera);
  EXPECT_EQ(axis.OOM(), 1e12);
}

// On a logarithmic axis a limit of zero or below is replaced by a hundredth of the prefix's
// factor, for the maximum as well as the minimum. Without a prefix that is 0.01 × 1.
TEST(Axis, LogarithmicLimitsStayPositive) {
  TAxis axis(true);
  axis.SetAxMin(0);
  EXPECT_EQ(axis.AxMin(), 0);  // linear: as given
  axis.SetIsLog(true);
  axis.SetAxMin(0);
  EXPECT_DOUBLE_EQ(axis.AxMin(), 0.01);
  axis.SetAxMax(-5);
  EXPECT_DOUBLE_EQ(axis.AxMax(), 0.01);
  axis.SetPrefix(pfNano);
  axis.SetAxMin(0);
  // The floor follows the prefix: 0.01 × 1e-9 = 1e-11.
  EXPECT_DOUBLE_EQ(axis.AxMin(), 1e-11);
  // Setting the full range shows nothing until the zoom is reset.
  EXPECT_EQ(axis.ZoomMin(), 0);
}

// An axis holds the stored limit and the fixed one side by side. AxMin returns the fixed 5 while
// the flag is on, but ResetZoom starts from the stored 0.
TEST(Axis, FixedLimitsWinTheReadsButNotTheReset) {
  TAxis axis(false);
  axis.SetAxMin(0);
  axis.SetAxMax(10);
  axis.SetMinFixed(5);
  axis.SetHasMinFixed(true);
  EXPECT_EQ(axis.AxMin(), 5);
  EXPECT_EQ(axis.StoredAxMin(), 0);
  axis.ResetZoom();
  EXPECT_EQ(axis.ZoomMin(), 0);
  EXPECT_EQ(axis.ZoomMax(), 10);
}

struct TZoomCase {
  const char* Name;
  bool IsLog;
  double ZoomMin, ZoomMax;  // of the full range 0 … 100 (1 … 1000 logarithmic)
  double Center, Factor;
  double NewMin, NewMax;
};

class AxisZoom : public ::testing::TestWithParam<TZoomCase> {};

// A limit moves to Center + (limit - Center) / Factor and is then clipped to the full range, so
// the value under the centre keeps its relative place. "OutKeptInside": 90 + (25 - 90) / 0.5 = -40
// is clipped to 0, and 90 + (75 - 90) / 0.5 = 60. Logarithmic axes do the same with exponents:
// "LogIn" turns 0 … 3 around 1 into 0.5 … 2, that is √10 … 100.
TEST_P(AxisZoom, ZoomsAroundTheValueWithinTheFullRange) {
  const TZoomCase& c = GetParam();
  TAxis axis(false);
  axis.SetDrawRect({0, 0, 400, 40});
  axis.SetTicFontSize(10);
  axis.SetIsLog(c.IsLog);
  // Set after the flag, and from 1 on a logarithmic axis, because 0 would be replaced by the floor
  // of 0.01.
  axis.SetAxMin(c.IsLog ? 1 : 0);
  axis.SetAxMax(c.IsLog ? 1000 : 100);
  axis.SetZoomMin(c.ZoomMin);
  axis.SetZoomMax(c.ZoomMax);
  axis.ZoomIn(c.Center, c.Factor);
  EXPECT_NEAR(axis.ZoomMin(), c.NewMin, 1e-9);
  EXPECT_NEAR(axis.ZoomMax(), c.NewMax, 1e-9);
}

// Some rows must leave the zoom as it is. Zooming in on 50 … 50.05 would leave a span of 0.025,
// under a thousandth of the full range (0.1), so it is refused, whereas zooming out from there is
// allowed. A logarithmic centre of -1 has no exponent, so nothing moves.
INSTANTIATE_TEST_SUITE_P(Cases, AxisZoom,
                         ::testing::Values(TZoomCase{"In", false, 0, 100, 50, 2, 25, 75},
                                           TZoomCase{"OutToTheFullRange", false, 25, 75, 50, 0.5, 0, 100},
                                           TZoomCase{"OutKeptInside", false, 25, 75, 90, 0.5, 0, 60},
                                           TZoomCase{"FloorOfAThousandth", false, 50, 50.05, 50, 2, 50,
                                                     50.05},
                                           TZoomCase{"OutBelowTheFloor", false, 50, 50.05, 50, 0.5, 50, 50.1},
                                           TZoomCase{"FactorOne", false, 25, 75, 30, 1, 25, 75},
                                           TZoomCase{"LogIn", true, 1, 1000, 10, 2, std::sqrt(10.0), 100},
                                           TZoomCase{"LogOut", true, 10, 100, 10, 0.5, 10, 1000},
                                           TZoomCase{"LogCentreNotPositive", true, 10, 100, -1, 2, 10, 100}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The decimals come from the step divided by the prefix: 5e-10 / 1e-9 = 0.5 needs one, and zero is
// padded to "0.0" to match its neighbours.
TEST(Axis, LabelsDivideByThePrefixWithTheNecessaryDecimals) {
  TAxis axis(false);
  axis.SetDrawRect({0, 0, 400, 40});
  axis.SetTicFontSize(10);
  axis.SetPrefix(pfNano);
  axis.SetZoomMin(0);
  axis.SetZoomMax(2.5e-9);
  // The labels below depend on this step, so a different one stops the test here.
  ASSERT_DOUBLE_EQ(axis.Increment(), 5e-10);
  EXPECT_EQ(axis.GetNecessaryDigits(), 1);
  EXPECT_EQ(axis.TicLabel(0), "0.0");
  EXPECT_EQ(axis.TicLabel(5e-10), "0.5");
  EXPECT_EQ(axis.TicLabel(1e-9), "1.0");
  EXPECT_EQ(axis.TicLabel(1.5e-9), "1.5");

  // With the prefix gone and a range up to 2e9 no decimals are needed. -12345678 has just eight
  // digits and is written out; 4e8 has nine and changes to the exponent form.
  axis.SetPrefix(pfNone);
  axis.SetZoomMax(2e9);
  EXPECT_EQ(axis.GetNecessaryDigits(), 0);
  EXPECT_EQ(axis.TicLabel(-12345678.0), "-12345678");
  EXPECT_EQ(axis.TicLabel(4e8), "4E8");  // more than 8 digits before the point
}

TEST(Axis, NeedsRoomForItsLabelsMeasuredInItsFonts) {
  // 0.6 × size per character, 1.5 × size per line: "888.88" 36 pixels, "|" 15 pixels at 10 pt.
  test::TFixedMetrics metrics;
  // The image merely gives the painter a device to work on; its size does not enter the results,
  // since the text is measured by `metrics`.
  QImage img = test::Canvas(10, 10);
  QPainter p(&img);
  TPlotCanvas canvas(p, &metrics);
  TAxis x(false), y(true);
  for (TAxis* a : {&x, &y}) {
    a->SetTitleFontSize(12);
    a->SetTicFontSize(10);
  }
  // One title line of 12 × 1.5 = 18 plus the widest label, 6 × 0.6 × 10 = 36. The x axis below
  // adds one and a half label lines instead, 1.5 × 15 = 22.5.
  EXPECT_EQ(y.GetMinNecessaryWidth(canvas), 18 + 36);
  EXPECT_EQ(x.GetMinNecessaryWidth(canvas), 18 + 22);  // 22.5 rounds to the even 22
  // Half a label sticks out past the axis' end: half a line for the upright axis (15 / 2, cut to
  // 7), half the label's width for the horizontal one (36 / 2).
  EXPECT_EQ(y.GetMinNecessaryOffset(canvas), 7);
  EXPECT_EQ(x.GetMinNecessaryOffset(canvas), 18);
  EXPECT_EQ(canvas.Font().pointSize(), QFont().pointSize());  // the canvas font comes back
}

// The left and top edges belong to the rectangle, the right edge does not: (0, 10) hits and x = 50
// misses. An axis that takes the pointer reports no grid.
TEST(Axis, TakesThePointerOverItsRectangle) {
  TAxis axis(true);
  axis.SetDrawRect({0, 10, 50, 210});
  TMouseOver over;
  EXPECT_TRUE(axis.ProcessMouseOver(0, 10, 0, over, false));
  EXPECT_FALSE(axis.ProcessMouseOver(50, 100, 0, over, false));
  EXPECT_EQ(over.Grid, nullptr);
}

// --- drawing -------------------------------------------------------------------------------

// A grid of 400 × 200 pixels at (60, 10) with its two axes laid out beside it.
class AxisDrawing : public ::testing::Test {
 protected:
  // The axes get the grid's address through AddGrid, so the three objects live together as members
  // of the fixture.
  AxisDrawing() : Grid({60, 10, 460, 210}), X(false), Y(true) {
    // The x axis runs 20 pixels past the grid's right edge at 460, so its middle is 270 and not
    // the grid's 260; the title test relies on that difference.
    X.SetDrawRect({60, 210, 480, 250});
    Y.SetDrawRect({0, 10, 60, 210});
    for (TAxis* a : {&X, &Y}) {
      a->SetTitleFontSize(10);
      a->SetTicFontSize(10);
      a->AddGrid(&Grid);
    }
    X.SetTitle("Time");
    X.SetPrefix(pfNano);
    X.SetAxUnit("s");
    Y.SetTitle("Counts");
  }
  // Both setters hand the zoom on, so between them the grid has the new minimum with the old
  // maximum; what counts is the state after the second.
  void Zoom(TAxis& a, double lo, double hi) {
    a.SetZoomMin(lo);
    a.SetZoomMax(hi);
  }
  QImage Draw() {
    QImage img = test::Render(
        500, 260,
        [&](QPainter& p) {
          // Grid and axes share one canvas. The tests read the grid's tick lists after this
          // drawing.
          TPlotCanvas canvas(p);
          Grid.DrawGrid(canvas);
          X.DoRedraw(canvas, true);
          Y.DoRedraw(canvas, true);
        },
        StyleColors().Panel);
    return img;
  }
  // Anything that is neither panel nor plot background counts, grid lines included, so the search
  // windows have to stay outside the grid.
  static bool Ink(TColor c) { return c != StyleColors().Panel && c != PlotBackgroundColor(); }
  // The ink of a label in a window of the image.
  static QRect InkIn(const QImage& img, const QRect& window) {
    // A null rectangle united with a pixel gives that pixel, so a window without ink returns a
    // null rectangle, which the callers check first.
    QRect b;
    // QRect's bottom and right are the last pixels inside, hence the inclusive loops.
    for (int y = window.top(); y <= window.bottom(); ++y)
      for (int x = window.left(); x <= window.right(); ++x)
        if (Ink(PixelAt(img, x, y))) b |= QRect(x, y, 1, 1);
    return b;
  }

  TCoordinateGrid Grid;
  TAxis X, Y;
};

TEST_F(AxisDrawing, HorizontalLabelsAreCentredOnTheirTicks) {
  Zoom(X, 0, 10e-9);
  Zoom(Y, 0, 1);
  // Hidden so that its labels and title add no ink to the windows searched.
  Y.SetVisible(false);
  const QImage img = Draw();
  test::SaveRender(img, "axis-horizontal");
  ASSERT_EQ(X.Increment(), 2e-9);
  ASSERT_EQ(Grid.Xtics().size(), 6u);
  const int th = QFontMetrics(QFont(PlotFontFamily, 10), &img).height();
  for (const TTicEntry& t : Grid.Xtics()) {
    // The window reaches 12 pixels to either side of the tick and starts below the grid's edge at
    // 210. Ticks are 400 / 5 = 80 pixels apart, so neighbouring labels stay out.
    const QRect ink = InkIn(img, QRect(t.Pixel - 12, 211, 25, th));
    ASSERT_FALSE(ink.isNull()) << t.Value;
    EXPECT_LE(std::abs(ink.center().x() - t.Pixel), 2) << t.Value;
    EXPECT_GE(ink.top(), 210 + th / 4);
  }
  // The title stands on the bottom edge, centred on the axis.
  const QRect title = InkIn(img, QRect(60, 250 - th, 420, th));
  ASSERT_FALSE(title.isNull());
  // (60 + 480) / 2 = 270; a few pixels are allowed for the blank margins of the glyphs.
  EXPECT_LE(std::abs(title.center().x() - 270), 3);
  EXPECT_LE(title.bottom(), 249);
}

TEST_F(AxisDrawing, VerticalLabelsEndBeforeTheGrid) {
  Zoom(X, 0, 10e-9);
  Zoom(Y, 0, 1);
  X.SetVisible(false);
  const QImage img = Draw();
  test::SaveRender(img, "axis-vertical");
  ASSERT_EQ(Y.Increment(), 0.3);  // ten labels fit into 200 pixels: at most four intervals
  const int th = QFontMetrics(QFont(PlotFontFamily, 10), &img).height();
  // Steps of 0.3 on 0 … 1 put ticks at 0, 0.3, 0.6 and 0.9; the maximum itself gets none.
  ASSERT_EQ(Grid.YTics().size(), 4u);
  for (const TTicEntry& t : Grid.YTics()) {
    // The window starts at 20 to leave out the title on the left edge and ends at 59, just before
    // the grid.
    const QRect ink = InkIn(img, QRect(20, t.Pixel - th / 2, 40, th));
    ASSERT_FALSE(ink.isNull()) << t.Value;
    // Labels are aligned on the right: the ink ends a quarter line before the grid, give or take
    // the last glyph's margin.
    EXPECT_LE(ink.right(), 60 - th / 4);
    EXPECT_GE(ink.right(), 60 - th / 4 - 3);
    EXPECT_LE(std::abs(ink.center().y() - t.Pixel), 3) << t.Value;
  }
  // The title reads upwards along the left edge, centred on the axis.
  const QRect title = InkIn(img, QRect(0, 10, th, 200));
  ASSERT_FALSE(title.isNull());
  EXPECT_GT(title.height(), title.width());
  EXPECT_LE(std::abs(title.center().y() - 110), 3);
}

TEST_F(AxisDrawing, LogarithmicAxesLabelDecadesWithExponents) {
  // Set ahead of Zoom, which carries the flag to the grid.
  Y.SetIsLog(true);
  Zoom(Y, 1, 1000);
  Zoom(X, 0, 1);
  X.SetVisible(false);
  const QImage img = Draw();
  test::SaveRender(img, "axis-log");
  const int th = QFontMetrics(QFont(PlotFontFamily, 10), &img).height();
  // The decades 1, 10, 100 and 1000, both ends included.
  ASSERT_EQ(Grid.YTics().size(), 4u);
  for (const TTicEntry& t : Grid.YTics()) {
    const QRect ink = InkIn(img, QRect(20, t.Pixel - th / 2, 40, th));
    ASSERT_FALSE(ink.isNull()) << t.Value;
    // The exponent's smaller digits stand right of "10", at the same top.
    EXPECT_LE(ink.right(), 60 - th / 4 + 1);
  }
}

// Rendering must not depend on the thread it runs in. The thread is joined before the images are
// compared, so the two drawings never overlap, and QImage's comparison looks at the pixels.
TEST_F(AxisDrawing, ALiveViewsThreadDrawsTheSamePixels) {
  Zoom(X, 0, 10e-9);
  Zoom(Y, 0, 1);
  const QImage here = Draw();
  QImage there;
  std::thread live([&] { there = Draw(); });
  live.join();
  EXPECT_EQ(here, there);
}

TEST_F(AxisDrawing, AnAxisWithoutGridOrHiddenDrawsNothing) {
  TAxis lonely(false);
  lonely.SetDrawRect({0, 0, 100, 40});
  lonely.SetTitle("Nothing");
  lonely.SetTicFontSize(10);
  lonely.SetTitleFontSize(10);
  const QImage alone = test::Render(
      100, 40,
      [&](QPainter& p) {
        TPlotCanvas canvas(p);
        lonely.DoRedraw(canvas, true);
      },
      StyleColors().Panel);
  // 100 × 40 pixels, the whole image still in the panel colour.
  EXPECT_EQ(CountPixels(alone, StyleColors().Panel), 4000);

  Zoom(X, 0, 1);
  Zoom(Y, 0, 1);
  X.SetVisible(false);
  Y.SetVisible(false);
  const QImage hidden = Draw();
  // Both windows lie outside the grid's rectangle, because the grid is drawn even though its axes
  // are hidden.
  EXPECT_TRUE(InkIn(hidden, QRect(0, 211, 500, 49)).isNull());
  EXPECT_TRUE(InkIn(hidden, QRect(0, 0, 59, 260)).isNull());
}

}  // namespace
}  // namespace vsk
