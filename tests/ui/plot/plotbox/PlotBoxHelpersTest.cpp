// The free helpers of the script plots: guarded rounding, number texts, label decimals, clipped
// lines and bars, colour mixing and schemes, and the widths of brace mark-up.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/ui/plot/plotbox/PlotBoxTest.h"
#include "ui/plot/plotbox/PlotBoxHelpers.h"

namespace vsk::scriptplot {
namespace {

using namespace vsk::scriptplot::test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr TColor kInk = 0x2040C0;

TEST(GuardedRound, GivesZeroForNaNAndBeyondTheIntegerRange) {
  struct TCase {
    double Value;
    int32_t Expected;
  };
  // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The range is tested before
  // rounding, so 2147483647.4 gives 0 although it would round to a valid value. It is also
  // symmetric: -2147483648 fits an int32_t but gives 0 as well.
  const TCase cases[] = {{2.5, 2},
                         {3.5, 4},
                         {-2.5, -2},
                         {-0.4, 0},
                         {kNaN, 0},
                         {kInf, 0},
                         {-kInf, 0},
                         {2147483647.0, 2147483647},
                         {2147483647.4, 0},
                         {2147483648.0, 0},
                         {-2147483647.0, -2147483647},
                         {-2147483648.0, 0},
                         {1e300, 0}};
  for (const TCase& c : cases) EXPECT_EQ(GuardedRound(c.Value), c.Expected) << c.Value;
}

struct TNumberCase {
  const char* Name;
  double x;
  int32_t Count;
  const char* Text;
};

class RoundToStrCase : public ::testing::TestWithParam<TNumberCase> {};

TEST_P(RoundToStrCase, WritesTheDigits) {
  EXPECT_EQ(RoundToStr(GetParam().x, GetParam().Count), GetParam().Text);
}

// Unlike GuardedRound, ties go away from zero: 2.5 becomes "3" and -1.5 becomes "-2". The value as
// stored decides: 12.375 is an exact tie and goes up, while 1.005 is stored slightly below its tie
// and stays "1.00". Infinite and very large values give an empty text, NaN its name, and a
// negative count acts as 0.
INSTANTIATE_TEST_SUITE_P(
    Numbers, RoundToStrCase,
    ::testing::Values(TNumberCase{"HalfRoundsUp", 2.5, 0, "3"},
                      TNumberCase{"CarryIntoANewDigit", 9.96, 1, "10.0"},
                      TNumberCase{"CarryAcrossTheSeparator", 99.96, 1, "100.0"},
                      TNumberCase{"NegativeZeroKeepsItsSign", -0.004, 2, "-0.00"},
                      TNumberCase{"NaN", kNaN, 3, "NaN"}, TNumberCase{"TooLarge", 1e120, 2, ""},
                      TNumberCase{"Infinite", -kInf, 2, ""}, TNumberCase{"Decimals", 1234.5678, 2, "1234.57"},
                      TNumberCase{"Integer", 3, 0, "3"}, TNumberCase{"PaddedWithZeros", 0.25, 5, "0.25000"},
                      TNumberCase{"NegativeCountIsZero", -1.5, -2, "-2"}, TNumberCase{"Zero", 0, 2, "0.00"},
                      TNumberCase{"BelowOne", 0.3, 1, "0.3"},
                      TNumberCase{"ExactTieRoundsUp", 12.375, 2, "12.38"},
                      TNumberCase{"StoredBelowTheTie", 1.005, 2, "1.00"},
                      TNumberCase{"NoExponent", 1.5e-7, 9, "0.000000150"},
                      TNumberCase{"LargeWithoutExponent", 1.5e20, 0, "150000000000000000000"}),
    [](const ::testing::TestParamInfo<TNumberCase>& info) { return info.param.Name; });

TEST(LabelDecimals, CountUpToTheLastDigitOtherThanZero) {
  EXPECT_EQ(LabelDecimals(0.25), 2);
  EXPECT_EQ(LabelDecimals(3), 0);
  EXPECT_EQ(LabelDecimals(0.1), 1);
  EXPECT_EQ(LabelDecimals(0.001), 3);
  EXPECT_EQ(LabelDecimals(2.5e-5), 5);  // rounded to five decimals first: 0.00003
  // At five decimals this is 0.00000, which has no digit other than zero, so no decimals are
  // counted.
  EXPECT_EQ(LabelDecimals(1e-6), 0);
}

// ClipLine and ClipBar against the rectangle (5, 5, 15, 15) of a 20 × 20 image.
const TRect kClip{5, 5, 15, 15};

// Pen and brush share one colour, so the frame and the inside of a bar count alike.
QImage Clipped(const std::function<void(TCanvas&)>& draw) {
  return Render(20, 20, [&](TCanvas& c) {
    c.SetPen(kInk);
    c.SetBrush(kInk);
    draw(c);
  });
}

// penUp carries state from call to call. The first call finds it true, moves to (6, 6) and clears
// it; the second goes on from (10, 6). Four pixels across and six down make 10, with the corner
// set once by the second line.
TEST(ClipLine, InsideContinuesTheChainAndClearsPenUp) {
  bool penUp = true;
  const QImage img = Clipped([&](TCanvas& c) {
    ClipLine(c, 6, 6, 10, 6, kClip, penUp);
    EXPECT_FALSE(penUp);
    ClipLine(c, 10, 6, 10, 12, kClip, penUp);
  });
  EXPECT_EQ(CountPixels(img, kInk), 4 + 6);
  EXPECT_EQ(PixelAt(img, 10, 6), kInk);
  EXPECT_NE(PixelAt(img, 10, 12), kInk);
}

TEST(ClipLine, BeyondOneEdgeDrawsNothingAndLeavesPenUpAlone) {
  // Both starting values are tried, because a function that always wrote one of them would pass
  // with that value alone.
  for (const bool start : {true, false}) {
    bool penUp = start;
    const QImage img = Clipped([&](TCanvas& c) {
      // One end lies exactly on the edge and the other beyond it. Touching the edge does not count
      // as inside, so not even a single pixel is set.
      ClipLine(c, 0, 5, 19, 2, kClip, penUp);    // on and above the top edge
      ClipLine(c, 0, 15, 19, 18, kClip, penUp);  // on and below the bottom edge
      ClipLine(c, 5, 0, 2, 19, kClip, penUp);    // left
      ClipLine(c, 15, 0, 19, 19, kClip, penUp);  // right
    });
    EXPECT_EQ(CountPixels(img, kInk), 0);
    EXPECT_EQ(penUp, start);
  }
}

TEST(ClipLine, CrossingSegmentsAreDrawnBetweenTheirCrossingsAndSetPenUp) {
  bool penUp = false;
  const QImage img = Clipped([&](TCanvas& c) {
    ClipLine(c, 0, 10, 19, 10, kClip, penUp);
    EXPECT_TRUE(penUp);
    // Reset so that the second call has to set the flag itself. It must be set because a cut line
    // ends at its crossing, here (15, 10) and not (19, 10), so the next segment cannot simply go
    // on from the pen.
    penUp = false;
    ClipLine(c, 10, 0, 10, 19, kClip, penUp);
    EXPECT_TRUE(penUp);
  });
  // The level line sets columns 5 to 14 and the upright one rows 5 to 14: the crossing at 15 is an
  // end point and left out.
  EXPECT_EQ(BoundsOf(img, kInk), QRect(5, 5, 10, 10));
  EXPECT_EQ(CountPixels(img, QRect(0, 10, 20, 1), kInk), 10);
}

TEST(ClipLine, FarAwayEndsAreCutInFloatingPoint) {
  bool penUp = true;
  const QImage img = Clipped([&](TCanvas& c) { ClipLine(c, 10, 10, 10, -2000000000, kClip, penUp); });
  // Rows 5 to 9 are set but not the start at row 10: the cut line runs from its crossing at the
  // top edge down to the inner end, which is the one left out.
  EXPECT_EQ(BoundsOf(img, kInk), QRect(10, 5, 1, 5));
}

TEST(ClipBar, DrawsInsideAndCutsToTheRectangle) {
  // Right and bottom are exclusive for a bar that lies inside: 6 to 9 covers 6, 7 and 8.
  const QImage inside = Clipped([](TCanvas& c) { ClipBar(c, 6, 6, 9, 9, kClip); });
  EXPECT_EQ(BoundsOf(inside, kInk), QRect(6, 6, 3, 3));
  // The cut bar may cover the right and bottom edges themselves.
  const QImage cut = Clipped([](TCanvas& c) { ClipBar(c, 0, 8, 19, 30, kClip); });
  // Left is cut from 0 to 5, right from 19 to 15 and bottom from 30 to 15. Columns 5 to 15 and
  // rows 8 to 15 make 11 by 8.
  EXPECT_EQ(BoundsOf(cut, kInk), QRect(5, 8, 11, 8));
  // The bar's bottom only touches the top edge of the rectangle, so nothing is drawn.
  const QImage above = Clipped([](TCanvas& c) { ClipBar(c, 6, 0, 12, 5, kClip); });
  EXPECT_EQ(CountPixels(above, kInk), 0);
}

TEST(ColourHelpers, MixAndSampleSchemes) {
  // The last argument is the share of the first colour in percent: at 50 the red is (200 + 100) /
  // 2 = 150, at 100 the first colour comes back unchanged and at 0 the second.
  EXPECT_EQ(InterpolCol(RGBToColor(200, 100, 0), RGBToColor(100, 50, 10), 50), RGBToColor(150, 75, 5));
  EXPECT_EQ(InterpolCol(0x123456, 0xABCDEF, 100), 0x123456u);
  EXPECT_EQ(InterpolCol(0x123456, 0xABCDEF, 0), 0xABCDEFu);
  const std::vector<TColor> redGreen = {0x0000FF, 0x00FF00};
  // Halfway from red to green each channel is 255 / √2, about 180, where a plain average would
  // give 127. Positions outside 0 to 1 take the nearer end colour, and a scheme without colours
  // gives black.
  EXPECT_EQ(SchemeCol(0.5f, redGreen), RGBToColor(180, 180, 0));
  EXPECT_EQ(SchemeCol(-1.0f, redGreen), 0x0000FFu);
  EXPECT_EQ(SchemeCol(2.0f, redGreen), 0x00FF00u);
  const std::vector<TColor> one = {0x336699};
  for (const float x : {0.0f, 0.3f, 1.0f}) EXPECT_EQ(SchemeCol(x, one), 0x336699u);
  EXPECT_EQ(SchemeCol(0.5f, std::vector<TColor>{}), clBlack);
}

TEST(ColourHelpers, PreparedSchemesSampleAsSchemeCol) {
  const std::vector<TColor> scheme = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0x808080};
  const TSchemeTable table(scheme);
  // Thousandths from -0.010 to 1.010, so both ends are passed and the limiting is compared along
  // with the blending.
  for (int i = -10; i <= 1010; ++i) {
    const float x = i / 1000.0f;
    ASSERT_EQ(table(x), SchemeCol(x, scheme)) << x;
  }
  // NaN is neither below 0 nor above 1, so limiting by comparisons alone would let it through;
  // black is the expected answer.
  EXPECT_EQ(table(std::numeric_limits<float>::quiet_NaN()), clBlack);
  EXPECT_EQ(TSchemeTable({})(0.5f), clBlack);
  // Between two colours of equal brightness the blend keeps that brightness.
  const TColor mid = SchemeCol(0.375f, scheme);
  // Five colours make four spans of 0.25, so 0.375 is the middle of the second, between 0x00FF00
  // and 0xFF0000. Both have length 255 as vectors; the tolerance allows for channels rounded to
  // whole numbers.
  const double length = std::hypot(GetRValue(mid), GetGValue(mid), GetBValue(mid));
  EXPECT_NEAR(length, 255, 1.5);
}

TEST(ParamNameWidth, CountsGroupsWithoutTheirMarks) {
  // The image only gives the painter a device to measure text on; its pixels are not looked at.
  QImage img = WhiteImage(10, 10);
  QPainter p(&img);
  TCanvas c(p);
  c.SetFont(DejaVu(10));
  const int32_t plain = TW(c, "ab");
  EXPECT_EQ(ParamNameWidth("ab", c), plain);
  // Raised and lowered groups are expected at size 6 when the font is at 10, so their reference
  // widths are measured at that size, and the size is put back before the calls under test.
  c.SetFontSize(6);
  const int32_t small = TW(c, "2"), small22 = TW(c, "22");
  c.SetFontSize(10);
  // Only the "2" adds width; the braces and the mark after the opening one count for nothing.
  EXPECT_EQ(ParamNameWidth("ab{^2}", c), plain + small);
  EXPECT_EQ(ParamNameWidth("ab{_2}cd", c), plain + small + TW(c, "cd"));
  // The symbol font's stand-in is DejaVu Sans, the font in use here; an open group runs to the end.
  EXPECT_EQ(ParamNameWidth("x{Gab}", c), TW(c, "x") + TW(c, "ab"));
  EXPECT_EQ(ParamNameWidth("x{^22", c), TW(c, "x") + small22);
  EXPECT_EQ(c.FontSize(), 10);  // restored
}

}  // namespace
}  // namespace vsk::scriptplot
