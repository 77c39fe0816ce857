// Point curves: the five ways to fill them, their statistics and display extents, the clamped
// point reads and their text form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/ui/plot/PlotTest.h"
#include "ui/plot/Axis.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/Curve.h"

namespace vsk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using TDoubles = std::vector<double>;

// The fourth constructor argument is the grid, null here: filling, statistics and extents are
// tested without one, and the text tests further down pass their own.
TCurve NewCurve() {
  return TCurve(clRed, "Decay", nullptr, nullptr, nullptr, 0);
}

TEST(Curve, StartsEmptyWithALine) {
  const TCurve c = NewCurve();
  EXPECT_EQ(c.NumPoints(), 0);
  EXPECT_FALSE(c.HasData());
  EXPECT_EQ(c.CurvePointStyle(), CurvePointStyleBit(cpsLine));
  EXPECT_FALSE(c.HasDY() || c.HasRainbow() || c.HasIndex() || c.TightScalingX());
  EXPECT_EQ(c.WhiteColor(), 0u);
  EXPECT_EQ(c.Color(), clRed);
  // NaN compares unequal to itself, so EXPECT_EQ could not check this read.
  EXPECT_TRUE(std::isnan(c.GetX(0)));  // nothing to read
}

// The flags and array lengths each Update variant leaves, starting from a curve filled with
// point numbers, an error band and rainbow colours of 5 points.
struct TUpdateCase {
  const char* Name;
  // A plain function pointer is enough because the lambdas in the case tables capture nothing; the
  // constants they use live at namespace scope.
  bool (*Fill)(TCurve&);
  bool HasDY, HasRainbow, HasIndex;
  size_t RainbowLength;  // the arrays that are not resized keep their 5 entries
};

// Both forms hold the same three points, so one set of value checks fits every variant.
const std::vector<TPointF> kPoints = {{1, 10}, {2, 20}, {3, 30}};
const TDoubles kX = {1, 2, 3}, kY = {10, 20, 30}, kD = {0.5, 0.5, 0.5};

class CurveUpdate : public ::testing::TestWithParam<TUpdateCase> {};

TEST_P(CurveUpdate, SetsItsFlagsAndArrays) {
  const TUpdateCase& c = GetParam();
  TCurve curve = NewCurve();
  // Five points and all three flags set up front: a flag that is false afterwards was switched off
  // by Update, and a length of 5 shows an array that Update did not resize.
  curve.SetNumPoints(5);
  curve.SetHasDY(true);
  curve.SetHasRainbow(true);
  curve.SetHasIndex(true);
  ASSERT_TRUE(c.Fill(curve));
  EXPECT_EQ(curve.NumPoints(), 3);
  EXPECT_EQ(curve.HasDY(), c.HasDY);
  EXPECT_EQ(curve.HasRainbow(), c.HasRainbow);
  EXPECT_EQ(curve.HasIndex(), c.HasIndex);
  EXPECT_EQ(curve.XArray().size(), 3u);
  // The error array follows the point count in every variant, also in those that leave HasDY
  // false.
  EXPECT_EQ(curve.DYArray().size(), 3u);
  EXPECT_EQ(curve.RainbowArray().size(), c.RainbowLength);
  // The index array is held to the rainbow length because in each case of the table both are
  // resized or neither is.
  EXPECT_EQ(curve.IndexArray().size(), c.RainbowLength);
  EXPECT_EQ(curve.GetX(2), 3);
  EXPECT_EQ(curve.GetY(1), 20);
  EXPECT_EQ(curve.MaxY(), 30);  // the statistics follow every Update
}

INSTANTIATE_TEST_SUITE_P(
    Variants, CurveUpdate,
    ::testing::Values(
        TUpdateCase{"PointsWithNumbers",
                    [](TCurve& c) {
                      return c.Update(kPoints, std::vector<int32_t>{7, 8, 9});
                    },
                    false, false, true, 3},
        TUpdateCase{"Rainbow",
                    [](TCurve& c) {
                      return c.Update(kX, kY, TDoubles{0, 0.5, 1}, TDoubles{1, 1, 1});
                    },
                    false, true, true, 3},
        TUpdateCase{"Points", [](TCurve& c) { return c.Update(kPoints); }, false, false, false, 3},
        TUpdateCase{"ErrorBand", [](TCurve& c) { return c.Update(kX, kY, kD); }, true, false, true, 5},
        TUpdateCase{"Plain", [](TCurve& c) { return c.Update(kX, kY); }, false, false, true, 5}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Curve, UpdateWritesTheValuesOfItsVariant) {
  TCurve c = NewCurve();
  c.Update(kPoints, std::vector<int32_t>{7, 8, 9});
  EXPECT_EQ(c.IndexArray()[2], 9);
  // Rainbow and brightness differ at position 1 (0.5 and 0.25), so exchanging the two arrays would
  // show.
  c.Update(kX, kY, TDoubles{0, 0.5, 1}, TDoubles{1, 0.25, 1});
  EXPECT_EQ(c.GetRainbow(1), 0.5);
  EXPECT_EQ(c.GetBrightness(1), 0.25);
  // The errors have to be 0.5 first, or the zero read after the plain update would prove nothing.
  c.Update(kX, kY, kD);
  EXPECT_EQ(c.GetDY(0), 0.5);
  // The plain variant switches the band off and zeroes the errors.
  c.Update(kX, kY);
  EXPECT_FALSE(c.HasDY());
  EXPECT_EQ(c.GetDY(0), 0);
}

struct TShortCase {
  const char* Name;
  bool (*Fill)(TCurve&);
};

class CurveShortArrays : public ::testing::TestWithParam<TShortCase> {};

TEST_P(CurveShortArrays, AreRefusedAndLeaveTheCurveAsItWas) {
  // The capture starts before the valid fill, so the single line expected below also means that
  // the fill itself logs nothing.
  test::TPlotLogCapture log;
  TCurve c = NewCurve();
  // These values differ from those of the refused arrays. Had a refused Update written its x
  // values, GetX(1) would be 2 instead of 6, and recomputed statistics would no longer give 60 for
  // MaxY.
  c.Update(TDoubles{5, 6}, TDoubles{50, 60});
  EXPECT_FALSE(GetParam().Fill(c));
  EXPECT_EQ(c.NumPoints(), 2);
  EXPECT_EQ(c.GetX(1), 6);
  EXPECT_EQ(c.MaxY(), 60);
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_EQ(log.Lines[0].Level, 1);
  EXPECT_NE(log.Lines[0].Text.find("TCurve: Update of \"Decay\" refused"), std::string::npos)
      << log.Lines[0].Text;
}

// In each case exactly one array is shorter than the three points it has to serve, so each length
// check is tested by itself. An empty array counts as short too.
INSTANTIATE_TEST_SUITE_P(
    Variants, CurveShortArrays,
    ::testing::Values(TShortCase{"PointNumbers",
                                 [](TCurve& c) {
                                   return c.Update(kPoints, std::vector<int32_t>{7, 8});
                                 }},
                      TShortCase{"RainbowY", [](TCurve& c) { return c.Update(kX, TDoubles{1}, kX, kX); }},
                      TShortCase{"Rainbow",
                                 [](TCurve& c) {
                                   return c.Update(kX, kY, TDoubles{0, 1}, kX);
                                 }},
                      TShortCase{"Brightness", [](TCurve& c) { return c.Update(kX, kY, kX, TDoubles{}); }},
                      TShortCase{"Errors",
                                 [](TCurve& c) {
                                   return c.Update(kX, kY, TDoubles{1, 1});
                                 }},
                      TShortCase{"Y",
                                 [](TCurve& c) {
                                   return c.Update(kX, TDoubles{1, 2});
                                 }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Curve, LongerArraysLendTheirFirstValues) {
  TCurve c = NewCurve();
  // The number of x values sets the number of points: two x with four y give two points, and y 30
  // and 40 are dropped.
  EXPECT_TRUE(c.Update(TDoubles{1, 2}, TDoubles{10, 20, 30, 40}));
  EXPECT_EQ(c.NumPoints(), 2);
  EXPECT_EQ(c.YArray().size(), 2u);
}

TEST(Curve, ReadsClampAndWritesOutsideAreRefused) {
  test::TPlotLogCapture log;
  TCurve c = NewCurve();
  c.Update(kX, kY);
  EXPECT_EQ(c.GetX(-5), 1);
  // Position 6 is read as the last one, 2, just as -5 above is read as 0.
  EXPECT_EQ(c.GetX(c.NumPoints() + 3), 3);
  // Both positions lie just outside the ends. If writes were clamped as reads are, 99 would land
  // in the last y or the first x, which the next two checks rule out.
  c.SetY(3, 99);
  c.SetX(-1, 99);
  EXPECT_EQ(c.GetY(2), 30);
  EXPECT_EQ(c.GetX(0), 1);
  ASSERT_EQ(log.Lines.size(), 2u);
  EXPECT_EQ(log.Lines[0].Text, "TCurve: SetY of \"Decay\" refused: position 3 outside 0 \u2026 2");

  // The plain variant leaves the rainbow array as long as it was: reads and writes keep to it.
  c.SetNumPoints(2);
  // The rainbow array has 2 entries here and keeps them through the update to five points. Reading
  // position 4 is therefore clamped to entry 1, and writing position 4 is refused although the
  // curve has such a point, which adds the third log line.
  c.SetRainbow(1, 0.75);
  c.Update(TDoubles{1, 2, 3, 4, 5}, TDoubles{1, 2, 3, 4, 5});
  EXPECT_EQ(c.GetRainbow(4), 0.75);
  c.SetRainbow(4, 0.5);
  EXPECT_EQ(log.Lines.size(), 3u);
}

TEST(Curve, SetNumPointsKeepsValuesAndRefusesNegativeCounts) {
  test::TPlotLogCapture log;
  TCurve c = NewCurve();
  c.Update(kX, kY);
  c.SetNumPoints(4);
  EXPECT_EQ(c.GetX(2), 3);
  // Growing from 3 to 4 points fills the new entry with zero.
  EXPECT_EQ(c.GetX(3), 0);
  EXPECT_EQ(c.RainbowArray().size(), 4u);
  c.SetNumPoints(-1);
  EXPECT_EQ(c.NumPoints(), 4);
  EXPECT_EQ(log.Lines.size(), 1u);
}

TEST(Curve, ClearEmptiesThePointsButKeepsTheFlags) {
  TCurve c = NewCurve();
  // The error band variant sets HasDY, so there is a flag for Clear to keep.
  c.Update(kX, kY, kD);
  c.Clear();
  EXPECT_EQ(c.NumPoints(), 0);
  EXPECT_FALSE(c.HasData());
  EXPECT_TRUE(c.XArray().empty());
  EXPECT_TRUE(c.HasDY());
  EXPECT_EQ(c.MaxY(), 30);  // statistics stay until recomputed
}

// --- statistics ----------------------------------------------------------------------------

struct TExtentCase {
  const char* Name;
  TDoubles X, Y;
  bool Tight;
  // Disp values are expected for GetXMin(false) and GetXMax(false), Log values for the same calls
  // with true.
  double DispMinX, DispMaxX, LogMinX, LogMaxX;
  double LogMinY, LogMaxY;
};

class CurveExtents : public ::testing::TestWithParam<TExtentCase> {};

TEST_P(CurveExtents, HaveTheirMargins) {
  const TExtentCase& c = GetParam();
  TCurve curve = NewCurve();
  curve.SetTightScalingX(c.Tight);
  curve.SetTightScalingY(c.Tight);
  curve.Update(c.X, c.Y);
  EXPECT_NEAR(curve.GetXMin(false), c.DispMinX, 1e-9);
  EXPECT_NEAR(curve.GetXMax(false), c.DispMaxX, 1e-9);
  EXPECT_NEAR(curve.GetXMin(true), c.LogMinX, 1e-5);
  // The tolerances follow the digits given in the table: 109.648 is rounded to three decimals,
  // 0.91201 to five.
  EXPECT_NEAR(curve.GetXMax(true), c.LogMaxX, 1e-3);
  // When no value lies above zero the logarithmic extent is 0.01 to 1, as AllBelowZero shows for x
  // from -3 to -1 and for y from -5 to 0.
  EXPECT_NEAR(curve.GetYMin(true), c.LogMinY, 1e-4);
  EXPECT_NEAR(curve.GetYMax(true), c.LogMaxY, 1e-4);
}

// Margins are 2 % of the range on each side. Linear x from 1 to 100: 0.02 · 99 = 1.98, giving
// -0.98 and 101.98. Logarithmic: two decades give 0.04, so 10^-0.04 = 0.91201 and 10^2.04 =
// 109.648. Data that start at zero begin at 0.7 without a margin below, and the upper margin is
// taken from there: log10(5 / 0.7) = 0.854, 2 % of it is 0.0171, and 5 · 10^0.0171 = 5.2005.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurveExtents,
    ::testing::Values(
        TExtentCase{
            "Margins", {1, 100}, {10, 1000}, false, -0.98, 101.98, 0.91201, 109.648, 9.120108, 1096.47820},
        TExtentCase{"Tight", {1, 100}, {10, 1000}, true, 1, 100, 1, 100, 10, 1000},
        TExtentCase{"ZeroToFive", {0, 1}, {0, 5}, false, -0.02, 1.02, 0.7, 1.0071582, 0.7, 5.2005},
        TExtentCase{"AllBelowZero", {-3, -1}, {-5, 0}, true, -3, -1, 0.01, 1, 0.01, 1},
        // 0.7 whatever the tight scaling says once the data reach zero
        TExtentCase{"TightFromZero", {0, 1}, {0, 5}, true, 0, 1, 0.7, 1.0071582, 0.7, 5.2005}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CurveStatistics, CountFiniteYAndEveryXButNaN) {
  TCurve c = NewCurve();
  // Each coordinate is judged alone: x 3 and 5 count although their y does not, and y 4 counts
  // although its x is NaN. That leaves x 1, 3, 5 and y 2, 4.
  c.Update(TDoubles{1, kNaN, 3, 5}, TDoubles{2, 4, kInf, kNaN});
  EXPECT_EQ(c.MinX(), 1);
  EXPECT_EQ(c.MaxX(), 5);
  EXPECT_DOUBLE_EQ(c.MeanX(), 3);
  // The squared deviations 4 + 0 + 4 are divided by the count, 3, not by the count less one.
  EXPECT_DOUBLE_EQ(c.STDevX(), std::sqrt(8.0 / 3));
  EXPECT_EQ(c.MinY(), 2);
  EXPECT_EQ(c.MaxY(), 4);
  EXPECT_DOUBLE_EQ(c.MeanY(), 3);
  EXPECT_DOUBLE_EQ(c.STDevY(), 1);

  // An infinite x counts.
  c.Update(TDoubles{1, kInf}, TDoubles{1, 1});
  EXPECT_EQ(c.MaxX(), kInf);
}

TEST(CurveStatistics, NothingThatCountsGivesZeros) {
  TCurve c = NewCurve();
  c.Update(TDoubles{kNaN, kNaN}, TDoubles{kInf, kNaN});
  // HasData goes by the number of points, not by whether their values can be used.
  EXPECT_TRUE(c.HasData());
  EXPECT_EQ(c.MinX(), 0);
  EXPECT_EQ(c.MaxX(), 0);
  EXPECT_EQ(c.MeanY(), 0);
  EXPECT_EQ(c.STDevY(), 0);
  EXPECT_EQ(c.GetYMin(false), 0);
  EXPECT_EQ(c.GetYMin(true), 0.01);

  c.Update(TDoubles{}, TDoubles{});
  EXPECT_FALSE(c.HasData());
  EXPECT_EQ(c.MaxX(), 0);
}

TEST(CurveStatistics, PointByPointFillingNeedsARecalculation) {
  TCurve c = NewCurve();
  c.SetNumPoints(2);
  c.SetX(0, 1);
  c.SetX(1, 3);
  // The setters leave the statistics alone, so the maximum is still that of the empty curve until
  // RecalcStatistics runs.
  EXPECT_EQ(c.MaxX(), 0);
  c.RecalcStatistics();
  EXPECT_EQ(c.MaxX(), 3);
}

// --- text form -----------------------------------------------------------------------------

class CurveText : public ::testing::Test {
 protected:
  CurveText() : Grid({0, 0, 100, 100}), X(false), Y(true) {
    X.AddGrid(&Grid);
    Y.AddGrid(&Grid);
    X.SetTitle("Time");
    X.SetAxUnit("ns");
    Y.SetTitle("Int.");
    Y.SetAxUnit("Cnts");
  }
  // Grid is declared before the axes and so destroyed after them, which keeps the pointer handed
  // to AddGrid valid for as long as they exist.
  TCoordinateGrid Grid;
  TAxis X, Y;
};

TEST_F(CurveText, WritesCaptionHeadersAndPoints) {
  TCurve c(clRed, "Decay", nullptr, &Grid, nullptr, 0);
  // The three points cover the number format: a third is cut to ten significant digits, exponents
  // have a capital E without padding, and a NaN leaves its column empty but keeps the tab.
  c.Update(TDoubles{0.128, 1.0 / 3, 1e-7}, TDoubles{17, kNaN, -2.5e12});
  EXPECT_EQ(c.GetAsText(true, true),
            "#Decay\r\n#Time\tInt.\r\n#[ns]\t[Cnts]\r\n0.128\t17\r\n0.3333333333\t\r\n1E-7\t-2.5E12");
}

TEST_F(CurveText, ErrorsGetAColumnOfTheirOwn) {
  TCurve c(clRed, "Fit", nullptr, &Grid, nullptr, 0);
  c.Update(TDoubles{1}, TDoubles{2}, TDoubles{0.25});
  // The first argument drops only the caption; its line break stays, so the text begins with an
  // empty line. The error column takes its title and unit from the y axis.
  EXPECT_EQ(c.GetAsText(false, true), "\r\n#Time\tInt.\tDelta (Int.)\r\n#[ns]\t[Cnts]\t[Cnts]\r\n1\t2\t0.25");
}

// Each column states the unit of its numbers: on a logarithmic axis the values are labelled as
// they are, so lag times in milliseconds are "ms" there; on a linear axis the prefix only scales
// the labels and the numbers stay in the unit itself.
TEST_F(CurveText, EachColumnStatesTheUnitOfItsNumbers) {
  struct TCase {
    bool Log;
    TPrefix Prefix;
    const char* Header;
  } cases[] = {
      {true, pfMilli, "#[ms]\t[Cnts]"}, {false, pfMilli, "#[s]\t[Cnts]"}, {true, pfNone, "#[s]\t[Cnts]"}};
  for (const TCase& c : cases) {
    // The axes are shared by all rounds of the loop, so unit, scale and prefix are set anew in
    // each.
    X.SetAxUnit("s");
    X.SetIsLog(c.Log);
    X.SetPrefix(c.Prefix);
    TCurve curve(clRed, "G", nullptr, &Grid, nullptr, 0);
    curve.Update(TDoubles{0.01}, TDoubles{2});
    // The line breaks on both sides make the whole unit line match, not just a part of it.
    EXPECT_NE(curve.GetAsText(false, true).find(std::string("\r\n") + c.Header + "\r\n"), std::string::npos)
        << curve.GetAsText(false, true);
  }
}

TEST_F(CurveText, WithoutCaptionsEveryPointStartsALine) {
  TCurve c(clRed, "Decay", nullptr, &Grid, nullptr, 0);
  c.Update(TDoubles{1, 2}, TDoubles{3, kInf});
  // An infinite y is left out like a NaN one, while its x and the tab remain.
  EXPECT_EQ(c.GetAsText(false, false), "\r\n1\t3\r\n2\t");
  // Without a grid there are no titles or units to write, but the marks, tab and brackets stay, so
  // the header keeps its three lines.
  EXPECT_EQ(TCurve(clRed, "", nullptr, nullptr, nullptr, 0).GetAsText(true, true), "#\r\n#\t\r\n#[]\t[]");
}

}  // namespace
}  // namespace vsk
