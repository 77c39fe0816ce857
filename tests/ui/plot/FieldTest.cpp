// The image field: filling and resizing, the cell under a position, the statistics and the
// colour scale, the smoothing kernel and its processor evaluation, and the text form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "tests/ui/plot/PlotTest.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/Field.h"

namespace vsk {
namespace {

using test::SetRange;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Columns of values, indexed [x][y].
TPlotField Raster(std::initializer_list<std::initializer_list<float>> columns) {
  // The outer list holds the columns, so {{0, 1}, {10, 11}} puts 10 at x index 1, y index 0. The
  // lengths aren't compared here, which lets a test build a ragged raster on purpose.
  TPlotField f;
  for (const auto& c : columns) f.emplace_back(c);
  return f;
}

// A field of 4 × 2 cells over x 0 … 8 and y 0 … 1 whose cell (i, j) holds 10·i + j.
std::unique_ptr<TField> Field4x2() {
  auto f = std::make_unique<TField>(clRed, "Events", nullptr, nullptr, nullptr, 0);
  // Four columns over 0 … 8 and two rows over 0 … 1 make cells of 2 × 0.5, the sizes behind the
  // positions used in the tests below. The last argument is the smoothing radius, 0 for none.
  f->Update(Raster({{0, 1}, {10, 11}, {20, 21}, {30, 31}}), 0, 8, 0, 1, 0);
  return f;
}

// --- filling -------------------------------------------------------------------------------

TEST(FieldFilling, UpdateSetsExtentResolutionAndStatistics) {
  const auto held = Field4x2();
  const TField& f = *held;
  EXPECT_TRUE(f.HasData());
  EXPECT_EQ(f.NumX(), 4);
  EXPECT_EQ(f.NumY(), 2);
  EXPECT_DOUBLE_EQ(f.ResolX(), 2);
  EXPECT_DOUBLE_EQ(f.ResolY(), 0.5);
  EXPECT_EQ(f.GetXMin(true), 0);  // the raster's extent, on any axis
  EXPECT_EQ(f.GetXMax(false), 8);
  EXPECT_EQ(f.GetYMax(true), 1);
  EXPECT_EQ(f.MinZ(), 0);
  EXPECT_EQ(f.MaxZ(), 31);
  // The eight cells add up to 124, and 124 / 8 = 15.5.
  EXPECT_DOUBLE_EQ(f.MeanZ(), 15.5);
  // The variance is the spread over the columns, 100 · 1.25, plus that over the rows, 0.25. It
  // divides by all 8 cells, not by 7.
  EXPECT_NEAR(f.STDevZ(), std::sqrt(125.25), 1e-12);
}

TEST(FieldFilling, AnEmptyArrayEmptiesTheField) {
  const auto held = Field4x2();
  TField& f = *held;
  // An empty raster is a valid input and reports success, unlike the ragged one in the next test.
  EXPECT_TRUE(f.Update({}, 0, 1, 0, 1, 0));
  EXPECT_FALSE(f.HasData());
  EXPECT_EQ(f.NumX(), 0);
  EXPECT_EQ(f.NumY(), 0);
  // Reads clamp to the nearest cell, but with no cell left there is nothing to clamp to and the
  // answer is NaN.
  EXPECT_TRUE(std::isnan(f.GetZ(0, 0)));
}

TEST(FieldFilling, AShortColumnIsRefusedAndChangesNothing) {
  test::TPlotLogCapture log;
  const auto held = Field4x2();
  TField& f = *held;
  // The first column sets the expected 3 rows and column 1 has only 2. Extent and smoothing differ
  // from the held ones too, so a refusal that came after part of the work would show in MinX or
  // Smoothing below.
  EXPECT_FALSE(f.Update(Raster({{1, 2, 3}, {4, 5}}), -5, 5, -5, 5, 2));
  EXPECT_EQ(f.NumX(), 4);
  EXPECT_EQ(f.GetZ(3, 1), 31);
  EXPECT_EQ(f.MinX(), 0);
  EXPECT_EQ(f.Smoothing(), 0);
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_NE(log.Lines[0].Text.find("column 1 holds 2 values for 3 rows"), std::string::npos);
}

TEST(FieldFilling, SizesAndResolutionsFollowEachOther) {
  const auto held = Field4x2();
  TField& f = *held;
  // The lower end and the cell count stay, so the upper end moves: 0 + 4 · 2.5 = 10. Setting the
  // upper end, as for y below, changes the cell size instead: 2 / 2 rows = 1.
  f.SetResolX(-2.5);  // the size counts, not its sign
  EXPECT_DOUBLE_EQ(f.ResolX(), 2.5);
  EXPECT_DOUBLE_EQ(f.MaxX(), 10);
  f.SetMaxY(2);
  EXPECT_DOUBLE_EQ(f.ResolY(), 1);

  // A new count keeps the extent of 0 … 10 and divides it anew.
  f.SetNumX(6);  // keeps the cells there, new ones 0
  EXPECT_DOUBLE_EQ(f.ResolX(), 10.0 / 6);
  EXPECT_EQ(f.GetZ(3, 1), 31);
  EXPECT_EQ(f.GetZ(5, 0), 0);
  f.SetNumY(3);
  EXPECT_EQ(f.GetZ(2, 1), 21);
  EXPECT_EQ(f.GetZ(2, 2), 0);
  // A raster without rows holds no cells, so the columns go as well and both counts read 0.
  f.SetNumY(0);
  EXPECT_FALSE(f.HasData());
  EXPECT_EQ(f.NumX(), 0);
}

TEST(FieldFilling, CellsOutsideTheRasterAreNotWrittenButLogged) {
  test::TPlotLogCapture log;
  const auto held = Field4x2();
  TField& f = *held;
  // One step past each edge, then the largest index in both directions, where an offset computed
  // in 32 bits would overflow before it could be compared with the size.
  const struct { int32_t I, J; } outside[] = {{4, 0}, {-1, 0}, {0, 2}, {0, -1}, {INT32_MAX, INT32_MAX}};
  for (const auto& c : outside) f.SetZ(c.I, c.J, 99);
  EXPECT_EQ(log.Lines.size(), std::size(outside));
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 2; ++j) EXPECT_EQ(f.GetZ(i, j), 10 * i + j);
  f.SetZ(3, 1, 99);
  EXPECT_EQ(f.GetZ(3, 1), 99);
  // Column 7 becomes 3 and row -3 becomes 0, so this reads cell (3, 0). Reading outside is
  // allowed, writing there is not.
  EXPECT_EQ(f.GetZ(7, -3), 30);  // reads clamp into the raster
}

// --- the cell under a position -------------------------------------------------------------

struct TInterpolCase {
  // A position in axis units and the value of the Field4x2 cell expected there.
  const char* Name;
  double X, Y;
  float Z;
};

class FieldInterpolZ : public ::testing::TestWithParam<TInterpolCase> {};

TEST_P(FieldInterpolZ, TruncatesThenLimits) {
  const TInterpolCase& c = GetParam();
  // For "Inside", 3.9 / 2 = 1.95 gives column 1 and 0.6 / 0.5 = 1.2 gives row 1, hence 11. At the
  // upper edge the quotients 4 and 2 are one too many and are limited to 3 and 1.
  EXPECT_EQ(Field4x2()->InterpolZ(c.X, c.Y), c.Z);
}

// NaN falls to cell (0, 0). The huge values need limiting before they become integers, because
// converting a double outside the integer's range is undefined in C++. The case names end up in
// the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, FieldInterpolZ,
                         ::testing::Values(TInterpolCase{"Inside", 3.9, 0.6, 11},
                                           TInterpolCase{"Origin", 0, 0, 0},
                                           // -0.5 truncates toward zero to 0, -1 below it
                                           TInterpolCase{"JustLeft", -1, 0, 0},
                                           TInterpolCase{"FarAway", 100, 100, 31},
                                           TInterpolCase{"UpperEdge", 8, 1, 31},
                                           TInterpolCase{"NaN", std::nan(""), std::nan(""), 0},
                                           TInterpolCase{"Huge", 1e300, -1e300, 30}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FieldValues, TheLightInterpolationRoundsToTheNearestCell) {
  const auto held = Field4x2();
  const TField& f = *held;
  EXPECT_EQ(f.InterpolZLight(2.9, 0), 10);    // 1.45 cells
  // InterpolZ truncates the same 1.5 to column 1 and would give 10, so the two lookups can differ
  // by a cell at one position.
  EXPECT_EQ(f.InterpolZLight(3.0, 0), 20);    // 1.5 goes to the even 2
  EXPECT_EQ(f.InterpolZLight(5.0, 0.8), 21);  // 2.5 goes to 2 as well; 1.6 to 2, limited to 1
}

TEST(FieldValues, PixelsShowTheirCellOrTheirSmoothedValue) {
  const auto held = Field4x2();
  TField& f = *held;
  // The call takes the axis position and the pixel. Without smoothing the position decides; with
  // smoothing the value comes from the smoothed pixels, which exist only after DoRCSmoothing.
  EXPECT_EQ(f.InterpolZRC(3.9, 0.6, 5, 5), 11);
  f.SetSmoothing(1);
  EXPECT_TRUE(std::isnan(f.InterpolZRC(3.9, 0.6, 5, 5)));  // nothing smoothed yet
}

// --- statistics and colour scale -----------------------------------------------------------

TEST(FieldStatistics, NearDuplicatesCollapseOntoTheSmallestOfTheirRun) {
  // The values come unsorted and the expected ones ascend. "Run" has steps of 0.00003 on a range
  // of 1, and all three values near 0.5 leave just the 0.5. A constant field has range 0, so even
  // its equal values are all kept.
  const struct {
    const char* Name;
    std::vector<float> Values;
    std::vector<double> Sorted;
  } cases[] = {
      {"SmallSteps", {0, 0.00001f, 0.00002f, 1}, {0, 1}},
      {"Run", {1, 0.5f, 0.50003f, 0, 0.50006f}, {0, 0.5, 1}},
      {"Equal", {2, 5, 2, 2}, {2, 5}},
      {"Distinct", {3, 1, 2}, {1, 2, 3}},
      {"Constant", {7, 7, 7}, {7, 7, 7}},  // no range: nothing is near
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TField f(clRed, "F", nullptr, nullptr, nullptr, 0);
    TPlotField columns;
    // Each value becomes a column of one row.
    for (float v : c.Values) columns.push_back({v});
    f.Update(columns, 0, 1, 0, 1, 0);
    std::vector<double> expected;
    // The cells are floats, so the expected numbers take the same rounding before the exact
    // comparison.
    for (double v : c.Sorted) expected.push_back(static_cast<float>(v));
    EXPECT_EQ(std::vector<double>(f.Sorted().begin(), f.Sorted().end()), expected);
  }
}

TEST(FieldStatistics, NaNCellsStayOutOfExtremesMeanAndTheSortedValues) {
  TField f(clRed, "F", nullptr, nullptr, nullptr, 0);
  f.Update(Raster({{kNaN, 1}, {3, kNaN}}), 0, 1, 0, 1, 0);
  EXPECT_EQ(f.MinZ(), 1);
  EXPECT_EQ(f.MaxZ(), 3);
  EXPECT_EQ(f.MeanZ(), 2);
  // The deviation divides by the 2 cells that hold a number: both lie 1 from the mean, so it is 1.
  // Dividing by one less would give 1.41.
  EXPECT_EQ(f.STDevZ(), 1);
  EXPECT_EQ(std::vector<double>(f.Sorted().begin(), f.Sorted().end()), (std::vector<double>{1, 3}));
  // A NaN value has no place on the colour scale and stays NaN instead of turning into the lowest
  // colour.
  EXPECT_TRUE(std::isnan(f.GetColorPrc(kNaN)));

  // With no number at all the extremes fall back to 0, so callers must look at the sorted values
  // to tell this from a field of zeros.
  f.Update(Raster({{kNaN}}), 0, 1, 0, 1, 0);
  EXPECT_EQ(f.MinZ(), 0);
  EXPECT_EQ(f.MaxZ(), 0);
  EXPECT_TRUE(f.Sorted().empty());
}

// Looking a cell up at its corner position can land in the cell before it (0.3 + 1·0.1 lies
// just below the corner of cell 1 once divided); the sorted values hold every cell's own.
TEST(FieldStatistics, EveryCellCountsWithItsOwnValue) {
  TField f(clRed, "F", nullptr, nullptr, nullptr, 0);
  // Were cell 1 read as cell 0, the 1 would occur twice and collapse, and the 2 would be missing
  // from the list.
  f.Update(Raster({{1}, {2}, {3}, {4}, {5}, {6}, {7}}), 0.3, 1.0, 0, 1, 0);
  EXPECT_EQ(std::vector<double>(f.Sorted().begin(), f.Sorted().end()),
            (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
}

struct TColorCase {
  const char* Name;
  double Z, Percentage;
};

class FieldColorPrc : public ::testing::TestWithParam<TColorCase> {};

// Sorted values 0, 1, 2, 3, 4 on the range 0 … 4: a quarter by rank, three quarters linear.
TEST_P(FieldColorPrc, MixesRankAndValue) {
  TField f(clRed, "F", nullptr, nullptr, nullptr, 0);
  f.Update(Raster({{0}, {1}, {2}, {3}, {4}}), 0, 5, 0, 1, 0);
  EXPECT_DOUBLE_EQ(f.GetColorPrc(GetParam().Z), GetParam().Percentage);
}

// The rank is that of the last sorted value strictly below Z: for 2 it is the value 1 at index 1,
// giving 0.25 · 1/4 + 0.75 · 0.5 = 0.4375. The top is a case of its own, since the same sum would
// give only 0.9375 there.
INSTANTIATE_TEST_SUITE_P(Cases, FieldColorPrc,
                         ::testing::Values(TColorCase{"OnAValue", 2, 0.25 * 1 / 4 + 0.75 * 0.5},
                                           TColorCase{"Top", 4, 1}, TColorCase{"AboveTop", 9, 1},
                                           TColorCase{"Bottom", 0, 0}, TColorCase{"BelowBottom", -1, 0},
                                           TColorCase{"BetweenFirstTwo", 0.5, 0.75 * 0.125},
                                           TColorCase{"BetweenLastTwo", 3.5, 0.25 * 3 / 4 + 0.75 * 0.875}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FieldStatistics, ASmoothingChangeRecalculatesTheStatistics) {
  const auto held = Field4x2();
  TField& f = *held;
  // Writing a cell leaves the statistics as they were, so a caller that changes cells has to
  // trigger the recalculation itself.
  f.SetZ(0, 0, -5);
  EXPECT_EQ(f.MinZ(), 0);  // until the statistics are made again
  // The radius was 0 already, so the recalculation must not be skipped for an unchanged value.
  f.SetSmoothing(0);
  EXPECT_EQ(f.MinZ(), -5);
  EXPECT_EQ(f.Sorted().front(), -5);
}

// --- smoothing kernel ----------------------------------------------------------------------

struct TKernelCase {
  const char* Name;
  double Smoothing;
  double Radius;      // what the field keeps
  int32_t Intervals;  // 0: no smoothing
};

class FieldKernel : public ::testing::TestWithParam<TKernelCase> {};

TEST_P(FieldKernel, SixSamplesPerCellOfRadiusInAnEvenCount) {
  const TKernelCase& c = GetParam();
  const auto held = Field4x2();
  TField& f = *held;
  f.SetSmoothing(c.Smoothing);
  f.PrepareSmoothing();
  // This counts the intervals between the samples, not the samples. An even count gives an odd
  // number of weights, so one of them sits exactly on the centre.
  EXPECT_EQ(f.NumSmoothingPixels(), c.Intervals);
  EXPECT_DOUBLE_EQ(f.Smoothing(), c.Radius);
  EXPECT_EQ(f.SmoothingPrepared(), c.Intervals > 0);
  EXPECT_EQ(f.Weights().size(), c.Intervals > 0 ? static_cast<size_t>(c.Intervals) + 1 : 0u);
}

// The count is 6 · radius, rounded half to even, and an odd result goes up by one: 0.1 gives 0.6,
// then 1, then 2. For 1/12 the product 0.5 rounds to 0, and the kept radius becomes 0 too.
INSTANTIATE_TEST_SUITE_P(Cases, FieldKernel,
                         ::testing::Values(TKernelCase{"One", 1, 1, 6},
                                           TKernelCase{"ThreeQuarters", 0.75, 0.75, 4},  // 4.5 rounds to 4
                                           TKernelCase{"Half", 0.5, 0.5, 4},             // 3 is odd
                                           TKernelCase{"AboveTheLimit", 12, 10, 60},
                                           TKernelCase{"Tenth", 0.1, 0.1, 2},
                                           // at most 1/12 cell leaves no interval: no smoothing
                                           TKernelCase{"TwelfthOfACell", 1.0 / 12, 0, 0},
                                           TKernelCase{"Negative", -3, 0, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FieldKernelShape, RadiusOneOnCellsOfTwoByHalf) {
  const auto held = Field4x2();
  TField& f = *held;
  f.SetSmoothing(1);
  f.PrepareSmoothing();
  // exp(−(4·(i − 3)/3)²): from 1 at the centre down to e^−16 at both ends
  const double e1 = std::exp(-16.0 / 9), e2 = std::exp(-64.0 / 9), e3 = std::exp(-16.0);
  const double weights[] = {e3, e2, e1, 1, e1, e2, e3};
  ASSERT_EQ(f.Weights().size(), std::size(weights));
  for (size_t i = 0; i < std::size(weights); ++i) EXPECT_DOUBLE_EQ(f.Weights()[i], weights[i]);
  // These two lines check the expected weights above against plain numbers, not the field.
  EXPECT_NEAR(weights[1], 0.000816, 1e-6);
  EXPECT_NEAR(weights[2], 0.169013, 1e-6);
  // The norm covers the kernel in both directions, so it is the square of the weights' sum: (1 + 2
  // · 0.169829)² ≈ 1.7947.
  EXPECT_NEAR(f.Norm(), 1.7947, 1e-4);
  // Samples a third of a cell apart, one cell to each side.
  for (int32_t i = 0; i <= 6; ++i) {
    // The offsets are in axis units, not cells: from -2 to 2 in x and from -0.5 to 0.5 in y, with
    // 0 at sample 3.
    EXPECT_FLOAT_EQ(f.GetXr(i), static_cast<float>(2.0 / 3 * (i - 3)));
    EXPECT_FLOAT_EQ(f.GetYr(i), static_cast<float>(0.5 / 3 * (i - 3)));
  }
  // Preparing again changes nothing; a new radius needs a new kernel.
  f.PrepareSmoothing();
  EXPECT_EQ(f.NumSmoothingPixels(), 6);
  f.SetSmoothing(2);
  EXPECT_FALSE(f.SmoothingPrepared());
}

TEST(FieldKernelShape, TheLightInterpolationOfAConstantFieldKeepsItsValue) {
  TField f(clRed, "F", nullptr, nullptr, nullptr, 0);
  // The position (3, 3) lies further than the radius of 1.5 from every edge, so this checks the
  // division by the norm alone, without any treatment of the edges.
  f.Update(TPlotField(6, std::vector<float>(6, 3.0f)), 0, 6, 0, 6, 1.5);
  f.PrepareSmoothing();
  EXPECT_NEAR(f.InterpolZLight(3, 3), 3, 1e-5);
}

// --- smoothing on the processor ------------------------------------------------------------

// A grid of 60 × 40 pixels showing x 0 … 6 and y 0 … 4.
class FieldProcessorSmoothing : public ::testing::Test {
 protected:
  // One cell of 1 × 1 covers 10 × 10 pixels here, so a radius of 1 reaches 10 pixels.
  TCoordinateGrid Grid{{10, 10, 70, 50}};
  void SetUp() override { SetRange(Grid, {0, 6}, {0, 4}); }
};

TEST_F(FieldProcessorSmoothing, NeedsAPreparedKernel) {
  TField f(clRed, "F", nullptr, nullptr, nullptr, 0);
  f.Update(TPlotField(6, std::vector<float>(4, 1.0f)), 0, 6, 0, 4, 1);
  // Without PrepareSmoothing there are no weights, and the call leaves the pixel array empty.
  f.DoRCSmoothing(Grid);
  EXPECT_TRUE(f.ZSmoothArray().empty());
}

TEST_F(FieldProcessorSmoothing, AConstantFieldStaysConstantUpToItsEdges) {
  TField f(clRed, "F", nullptr, nullptr, nullptr, 0);
  // A radius of 2 makes the kernel reach outside the raster near the edges. Counting the part
  // outside as 0 would darken the border pixels below 4.
  f.Update(TPlotField(6, std::vector<float>(4, 4.0f)), 0, 6, 0, 4, 2);
  f.PrepareSmoothing();
  f.DoRCSmoothing(Grid);
  ASSERT_EQ(f.ZSmoothArray().size(), 60u * 40u);
  EXPECT_EQ(f.ZSmoothHeight(), 40);
  // ASSERT stops at the first wrong pixel instead of reporting up to 2400 of them.
  for (const float v : f.ZSmoothArray()) ASSERT_NEAR(v, 4, 1e-5);
}

TEST_F(FieldProcessorSmoothing, AStepBecomesARampSymmetricAroundIt) {
  // Cells 0 … 2 hold 0, cells 3 … 5 hold 1: the step lies at x = 3, pixel column 30.
  TPlotField step;
  for (int i = 0; i < 6; ++i) step.push_back(std::vector<float>(4, i < 3 ? 0.0f : 1.0f));
  TField f(clRed, "F", nullptr, nullptr, nullptr, 0);
  f.Update(step, 0, 6, 0, 4, 1);
  f.PrepareSmoothing();
  f.DoRCSmoothing(Grid);
  const int32_t row = 20;
  // The outermost pixel columns lie about three cells from the step, beyond the radius of 1, so
  // they keep the plain cell values.
  EXPECT_NEAR(f.GetZSmooth(0, row), 0, 1e-6);
  EXPECT_NEAR(f.GetZSmooth(59, row), 1, 1e-6);
  for (int32_t c = 1; c < 60; ++c) EXPECT_GE(f.GetZSmooth(c, row), f.GetZSmooth(c - 1, row));
  // Pixels equally far from the step on both sides share its height: what one lacks to 1 the other
  // holds.
  for (int32_t d = 1; d < 10; ++d)
    EXPECT_NEAR(f.GetZSmooth(30 + d, row) + f.GetZSmooth(30 - d, row), 1, 0.02) << d;
  // Columns 27 and 32 lie 3 and 2 pixels from the step, well inside the radius, so both must
  // already be blended.
  EXPECT_GT(f.GetZSmooth(27, row), 0.01);
  EXPECT_LT(f.GetZSmooth(32, row), 0.99);
  // The same in every row: the step does not change along y.
  for (int32_t r = 0; r < 40; ++r) EXPECT_FLOAT_EQ(f.GetZSmooth(31, r), f.GetZSmooth(31, row));
}

TEST_F(FieldProcessorSmoothing, SmoothedPixelsAreReadClampedAndWrittenOnlyWhereHeld) {
  test::TPlotLogCapture log;
  TField f(clRed, "F", nullptr, nullptr, nullptr, 0);
  f.Update(TPlotField(6, std::vector<float>(4, 4.0f)), 0, 6, 0, 4, 1);
  f.PrepareSmoothing();
  f.DoRCSmoothing(Grid);
  f.SetZSmooth(3, 4, 9);
  EXPECT_EQ(f.GetZSmooth(3, 4), 9);
  EXPECT_EQ(f.GetZSmooth(-7, 4), f.GetZSmooth(0, 4));
  // The last pixel is (59, 39). Column 60 and row 40 are each one too far, and every refused write
  // logs one line.
  f.SetZSmooth(60, 0, 9);
  f.SetZSmooth(0, 40, 9);
  EXPECT_EQ(log.Lines.size(), 2u);
  EXPECT_EQ(f.GetZSmooth(1000, 1000), f.GetZSmooth(59, 39));
}

// --- text form -----------------------------------------------------------------------------

TEST(FieldText, WritesHeadersAndOneLinePerRow) {
  TSimple plot({0, 0, 400, 300}, nullptr);
  plot.SetXTitle("Delay");
  plot.SetXUnit("ns");
  plot.SetYTitle("Ratio");
  TField* f = plot.NewField(clRed, "Events", nullptr);
  f->Update(Raster({{0, 1}, {10, 11}, {20, 21}, {30.5f, kNaN}}), 0, 8, 0, 1, 0);
  // The titles and units come from the plot's axes, and an empty unit still writes its brackets.
  // Each row starts with its line break instead of ending with one, and the NaN in the last column
  // leaves no trailing tab.
  EXPECT_EQ(f->GetAsText(true, true),
            "#Events"
            "\r\n#X = Delay [ns]; [0 - 8] Resolution = 2"
            "\r\n#Y = Ratio [] [0 - 1] Resolution = 0.5"
            "\r\n0\t10\t20\t30.5"
            "\r\n1\t11\t21");
  // With both flags off only the rows remain, so the text begins with a line break.
  EXPECT_EQ(f->GetAsText(false, false), "\r\n0\t10\t20\t30.5\r\n1\t11\t21");
}

TEST(FieldText, ARowStartingWithNaNLosesItsLeadingTabs) {
  TField f(clRed, "F", nullptr, nullptr, nullptr, 0);
  // The NaN between 5 and 6 keeps its place as an empty entry, while the two before the 5 leave
  // nothing.
  f.Update(Raster({{kNaN}, {kNaN}, {5}, {kNaN}, {6}}), 0, 5, 0, 1, 0);
  EXPECT_EQ(f.GetAsText(false, false), "\r\n5\t\t6");
}

}  // namespace
}  // namespace vsk
