// The coordinate grid: mapping between data and pixels, grid lines and ticks, the nearest curve
// point, and markers under the pointer.
#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "tests/foundation/draw/RenderTest.h"
#include "tests/ui/plot/PlotTest.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/Curve.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {
namespace {

using test::CountPixels;
using test::PixelAt;
using test::SetRange;
using test::TGridRange;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// --- mapping -------------------------------------------------------------------------------

struct TMapCase {
  const char* Name;
  TGridRange X, Y;
  // One value is tried on both axes, so a row of the table gives its expected column and its
  // expected row together.
  double Value;
  int32_t XClient, YClient;  // of the value in both directions
};

// A grid of 128 × 64 pixels at (10, 20).
class GridMapping : public ::testing::TestWithParam<TMapCase> {};

// Client positions count from the grid's own corner and screen positions add its left 10 and top
// 20. Rows count downwards while values grow upwards: in the Linear case 32 of 256 gives column
// 128 × 32 / 256 = 16, and 32 of 64 gives row 64 − 32 = 32.
TEST_P(GridMapping, MapsValuesToPixels) {
  const TMapCase& c = GetParam();
  TCoordinateGrid grid({10, 20, 138, 84});
  SetRange(grid, c.X, c.Y);
  EXPECT_EQ(grid.XToClient(c.Value), c.XClient);
  EXPECT_EQ(grid.YToClient(c.Value), c.YClient);
  // The sum is formed in 64 bits because a client position may already be 2147483647, where adding
  // 10 would overflow an int32_t. The clamp repeats the bounds the grid is expected to keep.
  EXPECT_EQ(grid.XToScreen(c.Value), std::clamp<int64_t>(10 + int64_t{c.XClient}, -2147483647, 2147483647));
  EXPECT_EQ(grid.YToScreen(c.Value), std::clamp<int64_t>(20 + int64_t{c.YClient}, -2147483647, 2147483647));
}

// The third field marks a logarithmic axis. kLog spans four decades, so 100 lies exactly half way:
// column 64 of 128 and row 32 of 64. kZero has no extent and leaves nothing to divide by.
const TGridRange kLin256{0, 256}, kLin64{0, 64}, kLog{1, 10000, true}, kZero{0, 0};

// On a logarithmic axis a value of zero or less, or NaN, has no logarithm: x falls back to the
// middle column 64, while y lands at 69, five pixels below the bottom row 64. A linear axis sends
// NaN to its middle. The last row expects minus infinity to be bounded in x but to give the middle
// row in y.
INSTANTIATE_TEST_SUITE_P(
    Cases, GridMapping,
    ::testing::Values(TMapCase{"Linear", kLin256, kLin64, 32, 16, 32},
                      // 2.5 and 3.5 pixels: halves go to the even neighbour
                      TMapCase{"HalfDown", kLin256, {0, 128}, 5, 2, 62},
                      TMapCase{"HalfUp", kLin256, {0, 128}, 7, 4, 60},
                      TMapCase{"Logarithmic", kLog, kLog, 100, 64, 32},
                      TMapCase{"DegenerateMiddle", kZero, kZero, 3, 64, 32},
                      TMapCase{"LogWithoutPositiveMinimum", {-1, 100, true}, {0, 100, true}, 10, 64, 32},
                      TMapCase{"LogZeroBelowTheBottom", kLog, kLog, 0, 64, 69},
                      TMapCase{"LogNegativeBelowTheBottom", kLog, kLog, -3, 64, 69},
                      TMapCase{"LogNaNBelowTheBottom", kLog, kLog, kNaN, 64, 69},
                      TMapCase{"LinearNaNInTheMiddle", kLin256, kLin64, kNaN, 64, 32},
                      TMapCase{"FarAboveBounded", kLin256, kLin64, 1e300, 2147483647, -2147483647},
                      TMapCase{"FarBelowBounded", kLin256, kLin64, -kInf, -2147483647, 32}),
    [](const auto& info) { return std::string(info.param.Name); });

// In x the bounded client position plus 10 would pass the int32_t limit and is held there. In y
// the bound is negative, so adding 20 stays in range and the sum is kept as it is.
TEST(GridMapping, ScreenPositionsStayBoundedAfterTheOffset) {
  TCoordinateGrid grid({10, 20, 138, 84});
  SetRange(grid, kLin256, kLin64);
  EXPECT_EQ(grid.XToScreen(1e300), 2147483647);
  EXPECT_EQ(grid.YToScreen(1e300), -2147483647 + 20);
}

// Clipping keeps far points within reach of the drawing: with a width of 128, x stays between 10 −
// 1280 = −1270 and 138 + 1280 = 1418. In y a large value clips above the top, at 20 − 640 = −620,
// and a small one below the bottom, at 84 + 640 = 724.
TEST(GridMapping, FarPointsClipToTenRectangleSizes) {
  TCoordinateGrid grid({10, 20, 138, 84});
  SetRange(grid, kLin256, kLin64);
  EXPECT_EQ(grid.ClippedX(1e6), 138 + 10 * 128);
  EXPECT_EQ(grid.ClippedX(-1e300), 10 - 10 * 128);
  EXPECT_EQ(grid.ClippedY(1e6), 20 - 10 * 64);
  EXPECT_EQ(grid.ClippedY(-1e6), 84 + 10 * 64);
  // A point inside the bounds is not changed by the clipping and equals its plain screen position.
  EXPECT_EQ(grid.ClippedX(32), grid.XToScreen(32));
}

// The inverse mapping takes fractions of a pixel: client 2.5 of 128 over a range of 256 gives 5.
// Screen 26 is client 16 after the left edge 10 is taken off. On the logarithmic y axis the bottom
// row 64 is 1, the middle row 100 and the top 10000.
TEST(GridMapping, PixelsMapBackToData) {
  TCoordinateGrid grid({10, 20, 138, 84});
  SetRange(grid, kLin256, kLog);
  EXPECT_DOUBLE_EQ(grid.ClientToX(16), 32);
  EXPECT_DOUBLE_EQ(grid.ClientToX(2.5f), 5);
  EXPECT_DOUBLE_EQ(grid.ScreenToX(26), 32);
  EXPECT_DOUBLE_EQ(grid.ClientToY(64), 1);
  EXPECT_DOUBLE_EQ(grid.ClientToY(32), 100);
  EXPECT_DOUBLE_EQ(grid.ScreenToY(20), 10000);

  // Undefined mappings give the middle of the range.
  SetRange(grid, kZero, {-1, 100, true});
  EXPECT_EQ(grid.ClientToX(77), 0);
  // The middle is the arithmetic one even on a logarithmic axis: (−1 + 100) / 2 = 49.5.
  EXPECT_EQ(grid.ClientToY(5), 49.5);
  // A rectangle without width or height cannot turn pixels into data either, so the limits 2 to 4
  // and 2 to 6 give their middles 3 and 4.
  grid.SetDrawRect({10, 20, 10, 20});
  SetRange(grid, {2, 4}, {2, 6});
  EXPECT_EQ(grid.ClientToX(1), 3);
  EXPECT_EQ(grid.ClientToY(1), 4);
}

// The caches hold decimal logarithms and are renewed by the setters. NaN marks a limit that has no
// logarithm, and the span needs both limits to be positive.
TEST(GridLimits, KeepTheLogarithmCaches) {
  TCoordinateGrid grid({0, 0, 10, 10});
  EXPECT_TRUE(std::isnan(grid.XLogMin()));
  EXPECT_TRUE(std::isnan(grid.YLogMaxMinusMin()));
  grid.SetXMin(10);
  EXPECT_DOUBLE_EQ(grid.XLogMin(), 1);
  EXPECT_TRUE(std::isnan(grid.XLogMaxMinusMin()));  // the maximum is still 0
  grid.SetXMax(1000);
  // log10(1000) − log10(10) = 3 − 1 = 2 decades.
  EXPECT_DOUBLE_EQ(grid.XLogMaxMinusMin(), 2);
  grid.SetXMin(-5);
  EXPECT_TRUE(std::isnan(grid.XLogMin()));
  // A new positive maximum must not bring the span back while the minimum is still −5.
  grid.SetXMax(100);
  EXPECT_TRUE(std::isnan(grid.XLogMaxMinusMin()));
  grid.SetYMin(0.1);
  grid.SetYMax(10);
  EXPECT_DOUBLE_EQ(grid.YLogMin(), -1);
  EXPECT_DOUBLE_EQ(grid.YLogMaxMinusMin(), 2);
}

// --- lines and ticks -----------------------------------------------------------------------

std::vector<double> Values(std::span<const TTicEntry> tics) {
  std::vector<double> v;
  for (const TTicEntry& t : tics) v.push_back(t.Value);
  return v;
}

// What the grid draws on the background, with its ticks.
QImage DrawnGrid(TCoordinateGrid& grid, int w, int h) {
  // Drawing also fills the grid's tick lists, so the tests below call this before they read
  // Xtics() or YTics(). The canvas lives only inside the callback, while the painter is valid.
  return test::Render(
      w, h,
      [&](QPainter& p) {
        TPlotCanvas canvas(p);
        grid.DrawGrid(canvas);
      },
      PlotBackgroundColor());
}

// Each weaker line colour is mixed from the next stronger one and the background. The line kinds
// therefore differ in colour and can be counted separately by exact pixel colour.
TColor MajorColor() {
  return IntermediateColor(StyleColors().Border, PlotBackgroundColor(), 0.4);
}
TColor MinorColor() {
  return IntermediateColor(MajorColor(), PlotBackgroundColor(), 0.4);
}
TColor SubMinorColor() {
  return IntermediateColor(MinorColor(), PlotBackgroundColor(), 0.4);
}

TEST(GridLines, LinearMajorAndMinorLinesLeaveTheFrameFree) {
  TCoordinateGrid grid({10, 5, 110, 55});
  SetRange(grid, {0, 10, false, 2, 2}, {0, 1, false, 1, 1});
  const QImage img = DrawnGrid(grid, 120, 60);
  test::SaveRender(img, "grid-linear");

  EXPECT_EQ(Values(grid.Xtics()), (std::vector<double>{0, 2, 4, 6, 8, 10}));
  std::vector<int32_t> pixels;
  for (const TTicEntry& t : grid.Xtics()) pixels.push_back(t.Pixel);
  EXPECT_EQ(pixels, (std::vector<int32_t>{10, 30, 50, 70, 90, 110}));
  EXPECT_EQ(Values(grid.YTics()), (std::vector<double>{0, 1}));

  // Each line runs from one pixel below the top to two above the bottom (its end left out).
  for (int x : {30, 50, 70, 90}) {
    // The rectangle covers rows 5 to 55, so a line from row 6 to row 53, both included, has 48
    // pixels.
    EXPECT_EQ(CountPixels(img, QRect(x, 0, 1, 60), MajorColor()), 48) << x;
    EXPECT_EQ(PixelAt(img, x, 6), MajorColor());
    EXPECT_EQ(PixelAt(img, x, 53), MajorColor());
    EXPECT_EQ(PixelAt(img, x, 54), PlotBackgroundColor());
  }
  for (int x : {20, 40, 60, 80, 100}) EXPECT_EQ(CountPixels(img, QRect(x, 0, 1, 60), MinorColor()), 48) << x;
  // No line on the edges, none in y (both y lines lie on the edges).
  for (int x : {10, 110}) EXPECT_EQ(CountPixels(img, QRect(x, 0, 1, 60), PlotBackgroundColor()), 60) << x;
  // Row 30 crosses the four inner major lines at 30, 50, 70 and 90; a horizontal major line there
  // would raise the count.
  EXPECT_EQ(CountPixels(img, QRect(0, 30, 120, 1), MajorColor()), 4);
}

struct TLogTicCase {
  const char* Name;
  double Max;
  std::vector<double> Tics;
  // Whether the finest lines are expected: 500 is about 2.7 decades above 1 and gets them, while
  // 1000 is exactly three decades and does not.
  bool SubMinor;
};

class GridLogLines : public ::testing::TestWithParam<TLogTicCase> {};

TEST_P(GridLogLines, TickDecadesAndDrawSubMinorLinesBelowThreeDecades) {
  const TLogTicCase& c = GetParam();
  TCoordinateGrid grid({0, 0, 60, 300});
  // The zero increment in x leaves out vertical lines, so all counted pixels come from the
  // logarithmic y axis.
  SetRange(grid, {0, 0, false, 0, 0}, {1, c.Max, true});
  const QImage img = DrawnGrid(grid, 60, 300);
  test::SaveRender(img, std::string("grid-log-") + c.Name);
  // Ticks stand on whole decades within the range: up to 500 the last one is 100, while up to 1000
  // the upper limit itself gets a tick.
  EXPECT_EQ(Values(grid.YTics()), c.Tics);
  EXPECT_EQ(CountPixels(img, SubMinorColor()) > 0, c.SubMinor);
  EXPECT_GT(CountPixels(img, MinorColor()), 0);
  // The decade 10 is a major line across the grid.
  EXPECT_EQ(CountPixels(img, QRect(0, grid.YToScreen(10), 60, 1), MajorColor()), 58);
}

INSTANTIATE_TEST_SUITE_P(Ranges, GridLogLines,
                         ::testing::Values(TLogTicCase{"To500", 500, {1, 10, 100}, true},
                                           TLogTicCase{"To1000", 1000, {1, 10, 100, 1000}, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TNoLineCase {
  const char* Name;
  TGridRange X;
};

class GridWithoutLines : public ::testing::TestWithParam<TNoLineCase> {};

// Besides leaving the image untouched, the call has to return: with these steps or limits a loop
// that adds the increment until it passes the maximum might never get there. All 50 × 50 = 2500
// pixels must keep the background colour.
TEST_P(GridWithoutLines, DrawsNothingAndEnds) {
  TCoordinateGrid grid({0, 0, 50, 50});
  SetRange(grid, GetParam().X, {0, 0, false, 0, 0});
  const QImage img = DrawnGrid(grid, 50, 50);
  EXPECT_TRUE(grid.Xtics().empty());
  EXPECT_EQ(CountPixels(img, PlotBackgroundColor()), 2500);
}

INSTANTIATE_TEST_SUITE_P(Cases, GridWithoutLines,
                         ::testing::Values(TNoLineCase{"ZeroIncrement", {0, 10, false, 0, 2}},
                                           TNoLineCase{"NegativeIncrement", {0, 10, false, -2, 2}},
                                           TNoLineCase{"NaNIncrement", {0, 10, false, kNaN, 2}},
                                           TNoLineCase{"InfiniteIncrement", {0, 10, false, kInf, 2}},
                                           TNoLineCase{"NaNLimit", {kNaN, 10, false, 2, 2}},
                                           TNoLineCase{"InfiniteLogLimit", {1, kInf, true, 1, 1}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(GridLines, AFarTooFineIncrementStopsAtTheCaps) {
  // 10^10 lines would never end; the drawing stops at its caps.
  TCoordinateGrid grid({0, 0, 100, 100});
  // The y range is harsher still: 1e300 / 1e-300 overflows a double to infinity, so even the
  // number of lines cannot be represented. In x the million parts per step put the minor lines to
  // the same test.
  SetRange(grid, {0, 10, false, 1e-9, 1000000}, {0, 1e300, false, 1e-300, 2});
  DrawnGrid(grid, 100, 100);
  EXPECT_EQ(grid.Xtics().size(), TCoordinateGrid::kMaxTics);
  EXPECT_EQ(grid.YTics().size(), TCoordinateGrid::kMaxTics);
  // The cap cuts the list short but does not widen the step: the second tick is still one
  // increment from the first.
  EXPECT_DOUBLE_EQ(grid.Xtics()[1].Value, 1e-9);
}

TEST(GridLines, AStepLostInTheRoundingEndsTheLoop) {
  // 1e20 + 1 == 1e20: the next line would never come.
  TCoordinateGrid grid({0, 0, 100, 100});
  // Near 1e20 neighbouring doubles are 16384 apart. The range of 1e6 therefore survives the
  // rounding and is not empty, but an increment of 1 vanishes when it is added.
  SetRange(grid, {1e20, 1e20 + 1e6, false, 1, 2}, {0, 0, false, 0, 0});
  DrawnGrid(grid, 100, 100);
  // How many ticks come out is left open; what counts is that the drawing returned and kept to the
  // cap.
  EXPECT_LE(grid.Xtics().size(), TCoordinateGrid::kMaxTics);
}

TEST(GridLines, DoRedrawDrawsTheGridOnlyWhenVisible) {
  TCoordinateGrid grid({0, 0, 40, 40});
  SetRange(grid, {0, 4, false, 1, 1}, {0, 4, false, 1, 1});
  auto draw = [&] {
    return test::Render(
        40, 40,
        [&](QPainter& p) {
          TPlotCanvas canvas(p);
          grid.DoRedraw(canvas, true);
        },
        PlotBackgroundColor());
  };
  EXPECT_GT(CountPixels(draw(), MajorColor()), 0);
  grid.SetVisible(false);
  EXPECT_EQ(CountPixels(draw(), MajorColor()), 0);
}

// --- the nearest curve point ---------------------------------------------------------------

// An image field as far as the grid's search is concerned: any data object that is no curve.
class TFakeField : public TPlotData {
 public:
  using TPlotData::TPlotData;
  bool GetHasData() const override { return true; }
  void RecalcStatistics() override {}
  void Clear() override {}
};

// Two grids share the same rectangle and limits, so equal data fall on equal pixels in both. Only
// the grid a curve was created with tells whether the search may return it.
class GridNearest : public ::testing::Test {
 protected:
  GridNearest() : Grid({0, 0, 100, 100}), Other({0, 0, 100, 100}) {
    SetRange(Grid, {0, 100}, {0, 100});  // screen x = x, screen y = 100 − y
    SetRange(Other, {0, 100}, {0, 100});
  }
  // The list owns the curve. The returned pointer stays valid while more data are added, since the
  // list moves its owning pointers and not the curves, and it ends with Data.clear().
  TCurve* AddCurve(TCoordinateGrid& grid, std::vector<double> x, std::vector<double> y, std::string name) {
    auto curve = std::make_unique<TCurve>(clRed, std::move(name), nullptr, &grid, nullptr, 0);
    curve->Update(x, y);
    Data.push_back(std::move(curve));
    return static_cast<TCurve*>(Data.back().get());
  }
  void AddField() {
    Data.push_back(std::make_unique<TFakeField>(clRed, "Field", nullptr, &Grid, nullptr, 0));
  }

  TCoordinateGrid Grid, Other;
  // Declared after the grids and so destroyed before them: the data hold pointers to their grids.
  TPlotDataList Data;
  // Start values that no curve of these tests contains, so a result that was not written shows up.
  double X = -1, Y = -1;
};

// The curve's points lie at the pixels (10, 10), (30, 30) and (50, 50). From (32, 33) the middle
// one is nearest, with a squared distance of 4 + 9 = 13. The results are its data values, hence y
// is 70 and not the pixel row 30.
TEST_F(GridNearest, FindsTheNearestPointOfTheGridsCurves) {
  AddCurve(Other, {40}, {60}, "elsewhere");
  TCurve* curve = AddCurve(Grid, {10, 30, 50}, {90, 70, 50}, "Decay");
  EXPECT_EQ(Grid.GetNearest(32, 33, Data, X, Y), curve);
  EXPECT_EQ(X, 30);
  EXPECT_EQ(Y, 70);
  // Without a field, however far.
  EXPECT_EQ(Grid.GetNearest(1000, 1000, Data, X, Y), curve);
  EXPECT_EQ(X, 50);
}

TEST_F(GridNearest, TiesGoToTheLaterCurveAndTheLowerPoint) {
  AddCurve(Grid, {50}, {50}, "first");
  // Both points of the later curve land on the same pixel as the first curve's.
  TCurve* later = AddCurve(Grid, {50.2, 49.8}, {50, 50}, "later");
  // 50.2 and 49.8 both round to column 50, so all three points are at distance 0. The later curve
  // wins over the first, and within it the point with the lower index.
  EXPECT_EQ(Grid.GetNearest(50, 50, Data, X, Y), later);
  EXPECT_EQ(X, 50.2);
}

struct TFieldCase {
  const char* Name;
  int32_t MouseX, MouseY;
  bool CurveWins;
};

class GridNearestOverField : public GridNearest, public ::testing::WithParamInterface<TFieldCase> {};

// A null result means that the field, and not a curve, is under the pointer. The curve's only
// point lies at pixel (50, 50).
TEST_P(GridNearestOverField, APointWithinFivePixelsBeatsTheField) {
  const TFieldCase& c = GetParam();
  AddField();
  TCurve* curve = AddCurve(Grid, {50}, {50}, "Decay");
  EXPECT_EQ(Grid.GetNearest(c.MouseX, c.MouseY, Data, X, Y), c.CurveWins ? curve : nullptr);
}

// The distance is measured along the straight line: 3 and 4 pixels give exactly 5 and still count,
// while 4 and 4 give about 5.7 and lose, although neither offset alone exceeds 5.
INSTANTIATE_TEST_SUITE_P(Distances, GridNearestOverField,
                         ::testing::Values(TFieldCase{"Five", 55, 50, true},
                                           TFieldCase{"ThreeFour", 53, 54, true},
                                           TFieldCase{"Six", 50, 56, false},
                                           TFieldCase{"FourFour", 46, 46, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The pointer is 40 pixels away from the point in both directions, far beyond the reach that a
// field of this grid would impose, so finding the curve shows that the other grid's field was
// ignored.
TEST_F(GridNearest, AFieldOfAnotherGridDoesNotCount) {
  Data.push_back(std::make_unique<TFakeField>(clRed, "Field", nullptr, &Other, nullptr, 0));
  TCurve* curve = AddCurve(Grid, {50}, {50}, "Decay");
  EXPECT_EQ(Grid.GetNearest(90, 90, Data, X, Y), curve);
  Data.clear();
  EXPECT_EQ(Grid.GetNearest(90, 90, Data, X, Y), nullptr);
}

// The search skips blocks of points that cannot come near enough; it must find exactly what a
// visit of every point finds, ties included.
TCurve* NearestOfEveryPoint(const TCoordinateGrid& grid, int32_t mx, int32_t my, const TPlotDataList& data,
                            double& objectX, double& objectY) {
  TCurve* best = nullptr;
  double bestDistance = 0;
  bool field = false;
  // Going from the last object to the first, together with the strict comparison below, gives ties
  // to the later curve and to its lower point.
  for (auto it = data.rbegin(); it != data.rend(); ++it) {
    if ((*it)->Client() != &grid) continue;
    auto* curve = dynamic_cast<TCurve*>(it->get());
    if (!curve) {
      field = true;
      continue;
    }
    for (int32_t i = 0; i < curve->NumPoints(); ++i) {
      // Screen positions can be as large as ±2147483647, so the difference is taken in 64 bits
      // before it becomes a double.
      const double dx = double(int64_t{mx} - grid.XToScreen(curve->GetX(i)));
      const double dy = double(int64_t{my} - grid.YToScreen(curve->GetY(i)));
      const double d = dx * dx + dy * dy;
      // The first point is taken at whatever distance; after that only a strictly nearer one
      // replaces it.
      if (!best || d < bestDistance) {
        best = curve;
        bestDistance = d;
        objectX = curve->GetX(i);
        objectY = curve->GetY(i);
      }
    }
  }
  // The distances are squared, so 25 stands for five pixels. A field also wins when there is no
  // curve point at all.
  return field && (!best || bestDistance > 25) ? nullptr : best;
}

struct TSearchCase {
  const char* Name;
  TGridRange X, Y;
  // Point i of curve c (3001 points each, so that blocks end in odd tails).
  double (*PointX)(int c, int i, std::mt19937& random);
  double (*PointY)(int c, int i, std::mt19937& random);
  bool WithField;
};

class GridNearestSearch : public ::testing::TestWithParam<TSearchCase> {};

// The fast search and the plain visit of all points get the same random pointer positions and must
// agree on the curve and on the point. The fixed seed lets a failing position be met again in the
// next run.
TEST_P(GridNearestSearch, FindsWhatEveryPointWouldFind) {
  const TSearchCase& c = GetParam();
  std::mt19937 random(11);
  TCoordinateGrid grid({40, 10, 440, 310});
  SetRange(grid, c.X, c.Y);
  TPlotDataList data;
  if (c.WithField) data.push_back(std::make_unique<TFakeField>(clRed, "Field", nullptr, &grid, nullptr, 0));
  for (int k = 0; k < 2; ++k) {
    std::vector<double> x(3001), y(3001);
    for (int i = 0; i < 3001; ++i) {
      x[i] = c.PointX(k, i, random);
      y[i] = c.PointY(k, i, random);
    }
    auto curve = std::make_unique<TCurve>(clRed, "c" + std::to_string(k), nullptr, &grid, nullptr, 0);
    curve->Update(x, y);
    data.push_back(std::move(curve));
  }
  // The range goes past the rectangle, which covers 40 to 440 and 10 to 310, so positions outside
  // the grid are searched too.
  std::uniform_int_distribution<int32_t> mx(0, 480), my(0, 320);
  for (int move = 0; move < 60; ++move) {
    const int32_t px = mx(random), py = my(random);
    double ex = -1, ey = -1, ax = -1, ay = -1;
    TCurve* expected = NearestOfEveryPoint(grid, px, py, data, ex, ey);
    TCurve* actual = grid.GetNearest(px, py, data, ax, ay);
    ASSERT_EQ(actual, expected) << px << ", " << py;
    // The coordinates are compared only when a curve is expected: if the field wins, the plain
    // search has already written those of the losing point.
    if (expected) {
      // NaN is unequal to itself, so two NaN results need their own test to count as a match.
      EXPECT_TRUE(ax == ex || (std::isnan(ax) && std::isnan(ex))) << px << ", " << py;
      EXPECT_TRUE(ay == ey || (std::isnan(ay) && std::isnan(ey))) << px << ", " << py;
    }
  }
}

// Sorted x values from 0 to 30; the second curve is shifted by half a step so that its points fall
// between those of the first.
double Ascending(int c, int i, std::mt19937&) {
  return i * 0.01 + c * 0.005;
}
// Falls from about 1000 to about 8 over the 3001 points. The noise factor reaches 1.2 for the
// first curve and 2.2 for the second, so the two overlap.
double Decay(int c, int i, std::mt19937& r) {
  return (1 + 1e3 * std::exp(-i / 600.0)) * std::uniform_real_distribution<double>(0.8, 1.2 + c)(r);
}
// The interval is wider than the axes' 0 to 30, so some points lie outside the grid.
double Anywhere(int, int, std::mt19937& r) {
  return std::uniform_real_distribution<double>(-5, 35)(r);
}
// Used for x and y alike, it puts the points of both curves on seven places of the diagonal, from
// (0, 0) to (30, 30).
double OnAFewPixels(int, int i, std::mt19937&) {
  return (i % 7) * 5.0;  // many exact ties
}
// The order matters at index 0, which all three divisors divide and which becomes NaN; no later
// index below 3001 is shared by two of them. The infinities have opposite signs in the two curves,
// and −1 has no place on a logarithmic axis.
double WithGaps(int c, int i, std::mt19937& r) {
  if (i % 97 == 0) return kNaN;
  if (i % 211 == 0) return c ? kInf : -kInf;
  if (i % 101 == 0) return -1;
  return Decay(c, i, r);
}

// In Degenerate all points collapse onto the middle pixel, so the tie rule alone decides. LogTimes
// begins with an x of 0, which has no logarithm, and ReversedAxis has its minimum above its
// maximum.
INSTANTIATE_TEST_SUITE_P(
    Curves, GridNearestSearch,
    ::testing::Values(TSearchCase{"Decay", {0, 30}, {0, 2500}, Ascending, Decay, false},
                      TSearchCase{"LogDecay", {0, 30}, {0.7, 2500, true}, Ascending, Decay, false},
                      TSearchCase{"LogTimes", {0.01, 30, true}, {0, 2500}, Ascending, Decay, false},
                      TSearchCase{"Scattered", {0, 30}, {0, 30}, Anywhere, Anywhere, false},
                      TSearchCase{"Ties", {0, 30}, {0, 30}, OnAFewPixels, OnAFewPixels, false},
                      TSearchCase{"GapsLinear", {0, 30}, {0, 2500}, Ascending, WithGaps, false},
                      TSearchCase{"GapsLog", {0.5, 30, true}, {0.7, 2500, true}, WithGaps, WithGaps, false},
                      TSearchCase{"ReversedAxis", {30, 0}, {2500, 0}, Ascending, Decay, false},
                      TSearchCase{"Degenerate", {3, 3}, {5, 5}, Ascending, Decay, false},
                      TSearchCase{"OverAField", {0, 30}, {0, 2500}, Ascending, Decay, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- markers -------------------------------------------------------------------------------

TEST(Markers, StartInvisibleWithAnEnabledPin) {
  const TMarker m;
  EXPECT_FALSE(m.Visible());
  EXPECT_FALSE(m.IsMovable());
  EXPECT_FALSE(m.IsVertical());
  EXPECT_EQ(m.Color(), clBlack);
  EXPECT_EQ(m.Style(), msNone);
  EXPECT_TRUE(m.FixerEnabled());
  EXPECT_FALSE(m.HideFixer());
  EXPECT_FALSE(m.IsParFixed());
  EXPECT_EQ(m.FixRect(), TPlotRect{});
}

// The tag identifies a marker within its grid: asking for a known tag returns the existing marker
// instead of adding a second one, and looking up an unknown tag gives null.
TEST(Markers, OneMarkerPerTag) {
  TCoordinateGrid grid({0, 0, 10, 10});
  TMarker* a = grid.NewMarker(7);
  EXPECT_EQ(grid.NewMarker(7), a);
  TMarker* b = grid.NewMarker(8);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->Tag(), 7);
  EXPECT_EQ(grid.GetNumMarkers(), 2);
  EXPECT_EQ(grid.GetMarkers(8), b);
  EXPECT_EQ(grid.GetMarkers(9), nullptr);
  grid.ClearMarkers();
  EXPECT_EQ(grid.GetNumMarkers(), 0);
  EXPECT_EQ(grid.GetMarkers(7), nullptr);
}

// The callbacks write down their arguments, so a test can check how often the grid reported a move
// or a pin click and for which object.
class GridPointer : public ::testing::Test {
 protected:
  GridPointer() : Grid({0, 0, 100, 100}) {
    SetRange(Grid, {0, 100}, {0, 100});  // screen x = x, screen y = 100 − y
    Grid.SetName("Plot");
    Grid.SetOnMarkerMove([this](TMarker* m) { Moved.push_back(m); });
    Grid.SetOnMarkerFixed([this](TCoordinateGrid* g) { Fixed.push_back(g); });
  }
  // A vertical marker stands at a data x and a horizontal one at a data y; the other coordinate
  // keeps its default until a drag sets it.
  TMarker* Marker(int32_t tag, bool vertical, double at, bool movable = true) {
    TMarker* m = Grid.NewMarker(tag);
    m->SetIsVertical(vertical);
    vertical ? m->SetX(at) : m->SetY(at);
    m->SetIsMovable(movable);
    m->SetVisible(true);
    return m;
  }
  // Over starts afresh with each move and so shows this call's findings alone. The grid itself
  // remembers the marker and the drag between calls, which is why the tests hover first and then
  // move with a button held.
  bool Move(int32_t x, int32_t y, TShiftState shift = 0, bool click = false) {
    Over = TMouseOver{};
    return Grid.ProcessMouseOver(x, y, shift, Over, click);
  }

  TCoordinateGrid Grid;
  TMouseOver Over;
  std::vector<TMarker*> Moved;
  std::vector<TCoordinateGrid*> Fixed;
};

TEST_F(GridPointer, ReportsTheGridAndThePointersDataPosition) {
  EXPECT_TRUE(Move(25, 40));
  EXPECT_EQ(Over.Grid, &Grid);
  EXPECT_EQ(Over.BoxIdent, "Plot");
  EXPECT_DOUBLE_EQ(Over.ScreenX, 25);
  // Despite their names, ScreenX and ScreenY carry data values: pixel row 40 is 100 − 40 = 60.
  EXPECT_DOUBLE_EQ(Over.ScreenY, 60);
  EXPECT_EQ(Over.MarkerOver, nullptr);
}

struct TReachCase {
  const char* Name;
  bool Vertical;
  int32_t MouseX, MouseY;
  bool Found;
};

class GridMarkerReach : public GridPointer, public ::testing::WithParamInterface<TReachCase> {};

// Only the distance across the marker's line counts, so the other pointer coordinate is free.
// Hovering also makes a movable marker the candidate for a drag, which MoveMarker() returns.
TEST_P(GridMarkerReach, FindsMarkersWithinFivePixels) {
  const TReachCase& c = GetParam();
  TMarker* m = Marker(1, c.Vertical, 50);  // column 50 or row 50
  Move(c.MouseX, c.MouseY);
  EXPECT_EQ(Over.MarkerOver, c.Found ? m : nullptr);
  EXPECT_EQ(Grid.MoveMarker(), c.Found ? m : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Distances, GridMarkerReach,
                         ::testing::Values(TReachCase{"VerticalFiveRight", true, 55, 10, true},
                                           TReachCase{"VerticalFiveLeft", true, 45, 90, true},
                                           TReachCase{"VerticalSix", true, 56, 10, false},
                                           TReachCase{"HorizontalFiveBelow", false, 3, 55, true},
                                           TReachCase{"HorizontalSixAbove", false, 3, 44, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(GridPointer, HiddenMarkersAreNotFound) {
  Marker(1, true, 50)->SetVisible(false);
  Move(50, 50);
  EXPECT_EQ(Over.MarkerOver, nullptr);
}

// Column 51 is one pixel from both markers, so nearness does not decide between them.
TEST_F(GridPointer, TheLastMarkerWithinReachIsFound) {
  Marker(1, true, 50);
  TMarker* later = Marker(2, true, 52);
  Move(51, 50);
  EXPECT_EQ(Over.MarkerOver, later);
}

TEST_F(GridPointer, DraggingFollowsThePointerWithinTheVisibleRange) {
  TMarker* m = Marker(1, true, 50);
  Move(52, 30);  // hover: a press would drag it
  ASSERT_EQ(Grid.MoveMarker(), m);
  EXPECT_FALSE(m->IsDragging());

  // Both coordinates follow the pointer, even for a vertical marker: row 40 gives y = 60.
  Move(70, 40, ShiftBit(ssLeft));
  EXPECT_TRUE(m->IsDragging());
  EXPECT_DOUBLE_EQ(m->X(), 70);
  EXPECT_DOUBLE_EQ(m->Y(), 60);
  // Column 150 and row −30 would be the data position (150, 130); each coordinate is held at the
  // maximum 100.
  Move(150, -30, ShiftBit(ssLeft));
  EXPECT_DOUBLE_EQ(m->X(), 100);
  EXPECT_DOUBLE_EQ(m->Y(), 100);
  Move(-20, 130, ShiftBit(ssLeft));
  EXPECT_DOUBLE_EQ(m->X(), 0);
  EXPECT_DOUBLE_EQ(m->Y(), 0);
  // One report for each of the three moves with the button held, and none for the hover.
  EXPECT_EQ(Moved, (std::vector<TMarker*>{m, m, m}));

  // Released: it stays the candidate while the pointer rests on it, and lets go elsewhere.
  Move(0, 100);
  EXPECT_TRUE(m->IsDragging());
  Move(60, 50);
  EXPECT_FALSE(m->IsDragging());
  EXPECT_EQ(Grid.MoveMarker(), nullptr);
}

// With the right button the marker stays at 50 and its width becomes the distance to the pointer,
// 80 − 50 = 30.
TEST_F(GridPointer, ARightDragWidensAVerticalMarker) {
  TMarker* m = Marker(1, true, 50);
  Move(51, 50);
  Move(80, 40, ShiftBit(ssRight));
  EXPECT_DOUBLE_EQ(m->X(), 50);
  EXPECT_DOUBLE_EQ(m->W(), 30);
  EXPECT_DOUBLE_EQ(m->Y(), 60);  // the height still follows the pointer
}

TEST_F(GridPointer, ARightDragWidensAHorizontalMarker) {
  TMarker* m = Marker(1, false, 50);
  Move(20, 50);
  // Row 80 is the data value 20, which lies 30 below the marker; the width still comes out
  // positive.
  Move(30, 80, ShiftBit(ssRight));
  EXPECT_DOUBLE_EQ(m->Y(), 50);
  EXPECT_DOUBLE_EQ(m->W(), 30);
  EXPECT_DOUBLE_EQ(m->X(), 30);
}

TEST_F(GridPointer, ImmovableMarkersAreReportedButNeverDragged) {
  TMarker* m = Marker(1, true, 50, false);
  Move(50, 50);
  EXPECT_EQ(Over.MarkerOver, m);
  EXPECT_EQ(Grid.MoveMarker(), nullptr);
  Move(80, 50, ShiftBit(ssLeft));
  EXPECT_DOUBLE_EQ(m->X(), 50);
  EXPECT_FALSE(m->IsDragging());
  EXPECT_TRUE(Moved.empty());
}

TEST_F(GridPointer, ADragThatBeganInAnotherGridMovesNothing) {
  TMarker* m = Marker(1, true, 50);
  Move(50, 50);
  // The hover has already made the marker a candidate, so it is this flag that keeps the grid from
  // taking the held button as a press of its own.
  Grid.SetOtherGridHasDown(true);
  Move(80, 50, ShiftBit(ssLeft));
  EXPECT_FALSE(Grid.HasDown());
  EXPECT_DOUBLE_EQ(m->X(), 50);
}

struct TPinCase {
  const char* Name;
  TMarkerStyle Style;
  bool Enabled, Hidden, Click;
  // The expected outcome: whether the click fixes the parameter and is reported to the callback.
  bool Toggles;
};

class GridMarkerPin : public GridPointer, public ::testing::WithParamInterface<TPinCase> {};

TEST_P(GridMarkerPin, AClickOnAnEnabledPinTogglesIt) {
  const TPinCase& c = GetParam();
  // The marker stands at column 20, far from the pin at columns 60 to 70, so the pointer on the
  // pin is not within reach of the marker's line and no drag candidate arises.
  TMarker* m = Marker(1, true, 20);
  m->SetStyle(c.Style);
  m->SetFixerEnabled(c.Enabled);
  m->SetHideFixer(c.Hidden);
  m->SetFixRect({60, 10, 70, 20});
  Move(65, 15, 0, c.Click);
  EXPECT_EQ(m->IsParFixed(), c.Toggles);
  EXPECT_EQ(Fixed, c.Toggles ? std::vector<TCoordinateGrid*>{&Grid} : std::vector<TCoordinateGrid*>{});
  EXPECT_EQ(Grid.MoveMarker(), nullptr);
  // The pin's right and bottom edges lie outside it.
  Move(70, 15, 0, c.Click);
  Move(65, 20, 0, c.Click);
  EXPECT_EQ(m->IsParFixed(), c.Toggles);
}

// Hiding the pin does not stop its clicks, whereas disabling it does. The style matters as well:
// with msDisplay the same rectangle does not react.
INSTANTIATE_TEST_SUITE_P(
    Pins, GridMarkerPin,
    ::testing::Values(TPinCase{"Click", msParameter, true, false, true, true},
                      TPinCase{"HiddenPinStillClicks", msParameter, true, true, true, true},
                      TPinCase{"Disabled", msParameter, false, false, true, false},
                      TPinCase{"NoClick", msParameter, true, false, false, false},
                      TPinCase{"DisplayStyleHasNoPin", msDisplay, true, false, true, false}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vsk
