// Script-plot axes: the value-to-pixel mappings and their saturation, the pointer read-out, the
// step choice with its integer steps, the order-of-magnitude prefixes, read-out texts, repaired
// limits, the room an axis needs, and its ticks, labels and grid as pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/ui/plot/plotbox/PlotBoxTest.h"
#include "ui/plot/plotbox/Axis.h"
#include "ui/plot/plotbox/PlotBoxHelpers.h"

namespace vsk::scriptplot {
namespace {

using namespace vsk::scriptplot::test;

// Sets up axes from limits, a scale and two pixel points and checks each calculation on its own,
// then the drawing on a 400 x 300 image. Place and Shift turn values into pixels and PosToValue
// turns pixels back into values. SetIncrement chooses the step that the read-out text needs, and
// GetWidth does so too and repairs the limits, so an axis is measured before it is drawn. Where a
// drawing test skips this, it sets Increment by hand or expects decades.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The pixel coordinate at which far values saturate in either direction, 2^30 - 1; the sum of two
// such values still fits into 32 bits.
constexpr int32_t kFar = 1073741823;

// The limits go in as given, without ValidateMinMax, so NaN, equal and reversed limits reach the
// method under test. Increment stays 0 until a step is chosen.
TAxis MakeAxis(TAxisPosition side, double min, double max, QPoint start, QPoint stop,
               TAxisScale scale = atLin) {
  TAxis a;
  a.SetTextPosition(side);
  a.SetMin(min);
  a.SetMax(max);
  a.SetScale(scale);
  a.Start = start;
  a.Stop = stop;
  return a;
}

TEST(Axis, StartsEmpty) {
  const TAxis a;
  EXPECT_EQ(a.Options(), 0);
  EXPECT_EQ(a.Scale(), atLin);
  EXPECT_EQ(a.Min(), 0);
  EXPECT_EQ(a.Max(), 0);
  EXPECT_EQ(a.Increment, 0);
  EXPECT_EQ(a.OOM(), 0);
  EXPECT_TRUE(a.Prefix.empty());
  EXPECT_EQ(a.Start, QPoint());
  EXPECT_EQ(a.Stop, QPoint());
}

struct TPlaceCase {
  const char* Name;
  TAxisScale Scale;
  double Min, Max;
  QPoint Start, Stop;
  double Value;
  QPoint Expected;
};

class AxisPlace : public ::testing::TestWithParam<TPlaceCase> {};

TEST_P(AxisPlace, MapsTheValue) {
  const TPlaceCase& c = GetParam();
  const TAxis a = MakeAxis(apBottom, c.Min, c.Max, c.Start, c.Stop, c.Scale);
  EXPECT_EQ(a.Place(c.Value), c.Expected);
}

// Linear: half of 500 pixels from 10 is 260. On the logarithmic axis 10 lies halfway from 1 to
// 100, so at 200. A logarithm that cannot be taken, of the value or of a limit, puts the point one
// full axis length before the start: 400 + 400 = 800. A NaN value gives the start itself.
INSTANTIATE_TEST_SUITE_P(
    Values, AxisPlace,
    ::testing::Values(TPlaceCase{"EqualLimits", atLin, 1, 1, {0, 0}, {500, 0}, 0.5, {0, 0}},
                      TPlaceCase{"Linear", atLin, 0, 1, {10, 300}, {510, 300}, 0.5, {260, 300}},
                      TPlaceCase{"Upwards", atLin, 0, 10, {50, 400}, {50, 0}, 2.5, {50, 300}},
                      TPlaceCase{"FarBeyondSaturates", atLin, 0, 1, {0, 0}, {500, 0}, 1e7, {kFar, 0}},
                      TPlaceCase{"FarBeforeSaturates", atLin, 0, 1, {0, 0}, {500, 0}, -1e7, {-kFar, 0}},
                      TPlaceCase{"NaNAtTheStart", atLin, 0, 1, {10, 300}, {510, 300}, kNaN, {10, 300}},
                      TPlaceCase{"Logarithmic", atLog, 1, 100, {0, 400}, {0, 0}, 10, {0, 200}},
                      TPlaceCase{"LogOfZeroMirrorsTheStart", atLog, 1, 100, {0, 400}, {0, 0}, 0, {0, 800}},
                      TPlaceCase{"LogOfANegativeValue", atLog, 1, 100, {20, 400}, {20, 0}, -5, {20, 800}},
                      TPlaceCase{"LogWithANegativeLimit", atLog, -1, 100, {0, 400}, {0, 0}, 10, {0, 800}}),
    [](const ::testing::TestParamInfo<TPlaceCase>& info) { return info.param.Name; });

TEST(Axis, ShiftMovesAPointByTheValuesOffset) {
  const TAxis y = MakeAxis(apLeft, 0, 10, {50, 400}, {50, 0});
  // 5 is half of 0 to 10, so the point moves up by 200 of the 400 pixels, from 400 to 200; its x
  // stays 100 and is not replaced by the axis' 50.
  EXPECT_EQ(y.Shift({100, 400}, 5), QPoint(100, 200));
  EXPECT_EQ(y.Shift({100, 400}, kNaN), QPoint(100, 400));
  // Far beyond the limits the point saturates beyond them instead of landing on the axis.
  EXPECT_EQ(y.Shift({100, 400}, 1e12), QPoint(100, -kFar));
  EXPECT_EQ(y.Shift({100, 400}, -1e12), QPoint(100, kFar));
  const TAxis equal = MakeAxis(apLeft, 3, 3, {50, 400}, {50, 0});
  EXPECT_EQ(equal.Shift({7, 8}, 100), QPoint(7, 8));
  const TAxis log = MakeAxis(apLeft, 1, 100, {0, 400}, {0, 0}, atLog);
  EXPECT_EQ(log.Shift({7, 400}, 10), QPoint(7, 200));
  EXPECT_EQ(log.Shift({7, 400}, 0), QPoint(7, 800));
  const TAxis narrow = MakeAxis(apLeft, 1, 1.0001, {0, 400}, {0, 0}, atLog);
  // The limits are only about 0.00004 decades apart, so 300 decades come to some 2.8e9 pixels,
  // beyond 32 bits; the result has to saturate before it becomes an integer.
  EXPECT_EQ(narrow.Shift({7, 400}, 1e300), QPoint(7, -kFar));
}

TEST(Axis, PosToValueRoundsOneDecadeFinerThanHalfAPixel) {
  EXPECT_NEAR(MakeAxis(apBottom, 0, 1, {0, 0}, {500, 0}).PosToValue(123), 0.246, 1e-12);
  // 499 pixels from 0 to 1: half a pixel is about 0.001, so values come in steps of 0.0001.
  const TAxis x = MakeAxis(apBottom, 0, 1, {0, 0}, {499, 0});
  EXPECT_NEAR(x.PosToValue(123), 0.2465, 1e-12);
  EXPECT_NEAR(x.PosToValue(0), 0, 1e-12);
  const TAxis y = MakeAxis(apLeft, 0, 1, {0, 499}, {0, 0});
  EXPECT_NEAR(y.PosToValue(499 - 123), 0.2465, 1e-12);
  const TAxis log = MakeAxis(apBottom, 1, 1000, {0, 0}, {300, 0}, atLog);
  // Pixel 150 is 1.5 decades above 1, which is 31.62, rounded to 31.6.
  EXPECT_NEAR(log.PosToValue(150), 31.6, 1e-9);
}

TEST(Axis, PosToValueOfADegenerateAxisIsItsStart) {
  // The result is the start's pixel coordinate, not a value within the limits: 40 from x = 40, and
  // 300 from y = 300 on the vertical axis.
  EXPECT_EQ(MakeAxis(apBottom, 0, 1, {40, 0}, {40, 0}).PosToValue(100), 40);
  EXPECT_EQ(MakeAxis(apBottom, 2, 2, {40, 0}, {90, 0}).PosToValue(100), 40);
  EXPECT_EQ(MakeAxis(apLeft, 5, 1, {0, 300}, {0, 0}).PosToValue(100), 300);  // reversed
}

struct TStepCase {
  const char* Name;
  double Min, Max;
  TAxisScale Scale;
  bool Integer;
  int32_t Length, MinDist;
  double Increment;
  int32_t MinorNo;
};

class AxisStep : public ::testing::TestWithParam<TStepCase> {};

TEST_P(AxisStep, ChoosesTheIncrement) {
  const TStepCase& c = GetParam();
  TAxis a = MakeAxis(apBottom, c.Min, c.Max, {0, 0}, {c.Length, 0}, c.Scale);
  if (c.Integer) a.Include(aoForceInteger);
  // A case that expects 3 or 7 shows that SetIncrement left the field alone: NaN and equal limits
  // leave both, a logarithmic axis and an infinite span only MinorNo.
  a.Increment = 3;
  a.MinorNo = 7;
  a.SetIncrement(c.MinDist);
  EXPECT_DOUBLE_EQ(a.Increment, c.Increment);
  EXPECT_EQ(a.MinorNo, c.MinorNo);
}

// The first guess fits a tenth of the span. 7 / 10 = 0.7 is nearest to 0.75, or to 0.5 among the
// integer rows; 1.25 / 10 = 0.125 lies midway between 0.1 and 0.15 and takes the earlier. With a
// least distance of 100, 500 / 7 = 71.4 pixels per unit make 1 too narrow and 1.5 (107 pixels)
// wide enough, while the integer rows go on to 2. The search stops at the last row even if the
// distance is still too small, as with 10 on five pixels.
INSTANTIATE_TEST_SUITE_P(
    Steps, AxisStep,
    ::testing::Values(TStepCase{"NearestRow", 0, 7, atLin, false, 500, 1, 0.75, 2},
                      TStepCase{"NearestIntegerRow", 0, 7, atLin, true, 500, 1, 0.5, 4},
                      TStepCase{"WiderStepsUntilTheyFit", 0, 7, atLin, false, 500, 100, 1.5, 2},
                      TStepCase{"WiderIntegerSteps", 0, 7, atLin, true, 500, 100, 2.0, 4},
                      TStepCase{"TieKeepsTheEarlierRow", 0, 1.25, atLin, false, 500, 1, 0.1, 4},
                      TStepCase{"IntegerStepsEndAtTheLastIntegerRow", 0, 7, atLin, true, 5, 1000, 10, 4},
                      TStepCase{"SaturatedDistancesRunToTheLastRow", 1e12, 1e12 + 1, atLin, false, 500, 1, 15,
                                2},
                      // 50000 pixels per step: the squares add up beyond 2^31.
                      TStepCase{"DistanceInUnsignedArithmetic", 0, 7, atLin, false, 466667, 100, 0.75, 2},
                      TStepCase{"LogarithmicKeepsTheMantissa", 1, 1000, atLog, false, 500, 1, 99.9, 7},
                      TStepCase{"InfiniteSpanStepsByOne", -1e308, 1e308, atLin, false, 500, 1, 1, 7},
                      TStepCase{"NaNLimitChangesNothing", kNaN, 1, atLin, false, 500, 1, 3, 7},
                      TStepCase{"EqualLimitsChangeNothing", 2, 2, atLin, false, 500, 1, 3, 7}),
    [](const ::testing::TestParamInfo<TStepCase>& info) { return info.param.Name; });

struct TPrefixCase {
  const char* Name;
  const char* Unit;
  double Min, Max;
  TAxisScale Scale;
  bool NoExp;
  const char* Prefix;
  double DivideFac;
};

class AxisPrefix : public ::testing::TestWithParam<TPrefixCase> {};

TEST_P(AxisPrefix, ChoosesTheOrderOfMagnitude) {
  const TPrefixCase& c = GetParam();
  TAxis a = MakeAxis(apBottom, c.Min, c.Max, {0, 0}, {500, 0}, c.Scale);
  a.SetAxUnit(c.Unit);
  if (c.NoExp) a.Include(aoForceNoExp);
  a.SetIncrement(50);
  double fac = 0;
  std::string prefix;
  a.GetOrderOfMagnitude(fac, prefix);
  EXPECT_EQ(prefix, c.Prefix);
  EXPECT_DOUBLE_EQ(fac, c.DivideFac);
  EXPECT_DOUBLE_EQ(a.OOM(), c.DivideFac);
}

// Units that take a prefix letter get it, others a power of ten with a closing bar. The squared
// unit goes to 10^6 at 1e5, where m²/s goes to 10^3, since a thousandfold length is a millionfold
// area. With a factor of 1 the prefix is a blank if there is a unit and empty if not. 1e30 has no
// letter left and falls back to 10^27, even for V.
INSTANTIATE_TEST_SUITE_P(
    Prefixes, AxisPrefix,
    ::testing::Values(TPrefixCase{"MilliSeconds", "s", 0, 0.002, atLin, false, "m", 0.001},
                      TPrefixCase{"NoExponentForced", "s", 0, 0.002, atLin, true, " ", 1},
                      TPrefixCase{"SquaredUnitInMillions", "m\xC2\xB2", 0, 1e5, atLin, false, "10^6|", 1e6},
                      TPrefixCase{"SquaredPerUnitIsNotSquared", "m\xC2\xB2/s", 0, 1e5, atLin, false, "10^3|",
                                  1e3},
                      TPrefixCase{"NoUnitInThousands", "", 0, 5000, atLin, false, "10^3|", 1e3},
                      TPrefixCase{"MegaCounts", "Cnts", 0, 2e6, atLin, false, "M", 1e6},
                      TPrefixCase{"MicroAmps", "A", 0, 3e-6, atLin, false, "\xC2\xB5", 1e-6},
                      TPrefixCase{"BlankWithinThousand", "V", 0, 5, atLin, false, " ", 1},
                      TPrefixCase{"NoPrefixWithinThousand", "", 0, 5, atLin, false, "", 1},
                      TPrefixCase{"BeyondThePrefixLetters", "V", 0, 1e30, atLin, false, "10^27|", 1e27},
                      TPrefixCase{"LogarithmicAxis", "s", 0.001, 0.002, atLog, false, " ", 1}),
    [](const ::testing::TestParamInfo<TPrefixCase>& info) { return info.param.Name; });

TEST(Axis, OutTextHoldsValuePrefixAndUnit) {
  TAxis a = MakeAxis(apBottom, 0, 0.002, {0, 0}, {500, 0});
  a.SetAxUnit("s");
  EXPECT_EQ(a.GetOutTxt(0.0015), "");  // the step was never chosen
  a.SetIncrement(1);
  ASSERT_DOUBLE_EQ(a.Increment, 0.0002);
  EXPECT_EQ(a.GetOutTxt(0.0015), "1.500 ms");

  TAxis v = MakeAxis(apBottom, 0, 5, {0, 0}, {500, 0});
  v.SetAxUnit("V");
  v.SetIncrement(1);
  EXPECT_EQ(v.GetOutTxt(2.25), "2.250  V");  // the blank prefix
  v.Include(aoForceInteger);
  EXPECT_EQ(v.GetOutTxt(2.25), "2  V");

  TAxis log = MakeAxis(apBottom, 1, 100, {0, 0}, {500, 0}, atLog);
  log.SetAxUnit("Hz");
  log.SetIncrement(1);
  EXPECT_EQ(log.GetOutTxt(12.375), "12.38 Hz");
}

TEST(Axis, ValidateMinMaxRepairsTheLimits) {
  struct TCase {
    double Min, Max, NewMin, NewMax;
  };
  // A min that is not finite becomes 0 and such a max becomes min + 100, so 1 to infinity gives 1
  // to 101. Equal limits are spread: 5 and 5 give 0 and 10, zeros give -0.5 and 0.5. For -5 and -5
  // the result, 0 and -10, runs downwards.
  const TCase cases[] = {{5, 5, 0, 10},     {-5, -5, 0, -10},     {0, 0, -0.5, 0.5},    {kNaN, 3, 0, 3},
                         {1, kInf, 1, 101}, {kInf, kInf, 0, 100}, {kNaN, kNaN, 0, 100}, {2, 8, 2, 8}};
  for (const TCase& c : cases) {
    TAxis a;
    a.SetMin(c.Min);
    a.SetMax(c.Max);
    a.ValidateMinMax();
    EXPECT_EQ(a.Min(), c.NewMin) << c.Min << " " << c.Max;
    EXPECT_EQ(a.Max(), c.NewMax) << c.Min << " " << c.Max;
  }
}

TEST(Axis, PrefixableUnitsMatchExactly) {
  TAxis a;
  for (const char* unit : {"m", "s", "mol", "Hz", "Cnts", "cps", "g"}) {
    a.SetAxUnit(unit);
    EXPECT_TRUE(a.HasPrefixableUnit()) << unit;
  }
  for (const char* unit : {"", "M", "ms", "cnts", "m ", "m\xC2\xB2"}) {
    a.SetAxUnit(unit);
    EXPECT_FALSE(a.HasPrefixableUnit()) << unit;
  }
}

TEST(Axis, AssignCopiesAllButTheIncrement) {
  TAxis a = MakeAxis(apRight, -1, 4, {3, 4}, {5, 6}, atLog);
  a.SetOptions(AxisOptionBit(aoShowTitle) | AxisOptionBit(aoMinFixed));
  a.SetTitle("Time");
  a.SetAxUnit("s");
  a.SetForcedWidth(33);
  a.MinSet = true;
  a.Prefix = "m";
  a.DivideFac = 0.001;
  a.VertTextShift = 12;
  a.MinorNo = 3;
  a.Increment = 0.5;
  TAxis b;
  // b's own step shows that Assign leaves the field alone: 7 remains and 0.5 does not come along,
  // although MinorNo does. Whoever needs a step on the copy must choose it there.
  b.Increment = 7;
  b.Assign(a);
  EXPECT_EQ(b.Options(), a.Options());
  EXPECT_EQ(b.Scale(), atLog);
  EXPECT_EQ(b.Min(), -1);
  EXPECT_EQ(b.Max(), 4);
  EXPECT_EQ(b.Title(), "Time");
  EXPECT_EQ(b.AxUnit(), "s");
  EXPECT_EQ(b.TextPosition(), apRight);
  EXPECT_EQ(b.ForcedWidth(), 33);
  EXPECT_TRUE(b.MinSet);
  EXPECT_EQ(b.Prefix, "m");
  EXPECT_EQ(b.DivideFac, 0.001);
  EXPECT_EQ(b.VertTextShift, 12);
  EXPECT_EQ(b.MinorNo, 3);
  EXPECT_EQ(b.Start, QPoint(3, 4));
  EXPECT_EQ(b.Stop, QPoint(5, 6));
  EXPECT_EQ(b.Increment, 7);
}

class AxisOnCanvas : public ::testing::Test {
 protected:
  AxisOnCanvas() : Styles(TestStyles()), Image(WhiteImage(400, 300)), Painter(&Image), Canvas(Painter) {}
  // Members are built in the order of declaration: the painter needs the image and the canvas
  // needs the painter. They go in reverse order, so the painter ends before its image is gone.
  std::unique_ptr<TPlotBoxStyles> Styles;
  QImage Image;
  QPainter Painter;
  TCanvas Canvas;
};

TEST_F(AxisOnCanvas, WidthCountsLabelsAndTitle) {
  TAxis x = MakeAxis(apBottom, 0, 10, {50, 250}, {350, 250});
  const TStyleRec& s = Styles->StyleRec();
  EXPECT_EQ(x.GetWidth(Canvas, s, true), 0);
  x.SetOptions(AxisOptionBit(aoShowLabels) | AxisOptionBit(aoShowTitle));
  Canvas.SetFont(*s.TicFont);
  const int32_t tic = TH(Canvas, "|");
  Canvas.SetFont(*s.TitleFont);
  const int32_t title = TH(Canvas, "|");
  EXPECT_EQ(x.GetWidth(Canvas, s, true), GuardedRound(1.2 * tic) + GuardedRound(1.2 * title));
  EXPECT_GT(x.Increment, 0);  // the step was chosen on the way

  TAxis y = MakeAxis(apLeft, 0, 1000, {50, 250}, {50, 10});
  y.Include(aoShowLabels);
  const int32_t w = y.GetWidth(Canvas, s, true);
  Canvas.SetFont(*s.TicFont);
  EXPECT_GE(w, TW(Canvas, "1000"));
  EXPECT_EQ(y.VertTextShift, w);

  y.Include(aoForceWidth);
  y.SetForcedWidth(60);
  Canvas.SetFont(*s.TitleFont);
  EXPECT_EQ(y.GetWidth(Canvas, s, true), 60);
  EXPECT_EQ(y.VertTextShift, 60 - title);
  EXPECT_EQ(y.GetWidth(Canvas, s, false), w);  // not forced

  TAxis infinite = MakeAxis(apBottom, -kInf, kInf, {50, 250}, {350, 250});
  infinite.GetWidth(Canvas, s, true);
  // GetWidth repairs the axis in place: after the call the limits are no longer the infinite ones
  // it was given.
  EXPECT_EQ(infinite.Min(), 0);
  EXPECT_EQ(infinite.Max(), 100);
}

TEST_F(AxisOnCanvas, DrawsLineTicksAndLabels) {
  Styles->SetFrameColor(0x0000A0);
  Styles->SetTicFont(DejaVu(8, 0x00A000));
  const TStyleRec& s = Styles->StyleRec();
  TAxis x = MakeAxis(apBottom, 0, 10, {50, 200}, {350, 200});
  x.SetOptions(AxisOptionBit(aoShowTics) | AxisOptionBit(aoShowLabels));
  // Chooses the step, without which Draw would fall back to decades. At 30 pixels per unit a step
  // of 1 spans 30, 1.5 spans 45 and 2 spans 60, the first to reach 50.
  x.GetWidth(Canvas, s, true);
  ASSERT_DOUBLE_EQ(x.Increment, 2);  // 1 and 1.5 lie closer than 50 pixels
  x.Draw(Canvas, s);
  Painter.end();
  SaveRender(Image, "plotbox_axis_bottom");
  EXPECT_EQ(PixelAt(Image, 50, 200), 0x0000A0u);
  EXPECT_EQ(PixelAt(Image, 349, 200), 0x0000A0u);
  for (int i = 0; i <= 10; i += 2) {
    const int tx = x.Place(i).x();
    EXPECT_EQ(PixelAt(Image, tx, 196), 0x0000A0u) << i;  // 5 pixels into the plot
    EXPECT_NE(PixelAt(Image, tx, 195), 0x0000A0u) << i;
    // A label below each tick.
    EXPECT_GT(CountPixelsIf(Image, QRect(tx - 8, 201, 17, 16), [](TColor p) { return p != clWhite; }), 0)
        << i;
  }
  // Labels are tick-font coloured, nothing of them above the line.
  EXPECT_EQ(CountPixelsIf(Image, QRect(0, 0, 400, 195), [](TColor p) { return p != clWhite; }), 0);
}

TEST_F(AxisOnCanvas, LinearAxisWithoutStepDrawsDecades) {
  const TStyleRec& s = Styles->StyleRec();
  TAxis x = MakeAxis(apBottom, 1, 1000, {0, 100}, {333, 100});
  x.Include(aoShowTics);
  x.Draw(Canvas, s);  // Increment is still 0
  Painter.end();
  for (const double v : {1.0, 10.0, 100.0}) EXPECT_EQ(PixelAt(Image, x.Place(v).x(), 97), clBlack) << v;
  EXPECT_EQ(PixelAt(Image, x.Place(1000).x() - 1, 97), clWhite);
  // 333 pixels for 999 units put 1, 10 and 100 at x = 0, 3 and 33. Four ticks of four rows each,
  // 96 to 99, give 16 black pixels; the axis line in row 100 is outside the rectangle, and a minor
  // tick would raise the count.
  EXPECT_EQ(CountPixels(Image, QRect(0, 96, 400, 4), clBlack), 4 * 4);
}

TEST_F(AxisOnCanvas, GridLinesStayStrictlyInsideTheLimits) {
  Styles->SetGridMajorColor(0x0000C0);
  Styles->SetGridMinorColor(0x00C000);
  const TStyleRec& s = Styles->StyleRec();
  const TRect clip{50, 20, 351, 201};
  TAxis x = MakeAxis(apBottom, 0, 10, {50, 200}, {350, 200});
  x.Increment = 2;
  // One minor line per step would fall midway, at 3 for instance; with aoMinorGrid off it must not
  // appear, which the white pixel at 3 confirms below.
  x.MinorNo = 1;
  x.DrawGrid(Canvas, clip, s);  // no grid without aoMajorGrid
  x.Include(aoMajorGrid);
  x.DrawGrid(Canvas, clip, s);
  TAxis y = MakeAxis(apLeft, 1, 100, {50, 200}, {50, 20}, atLog);
  y.SetOptions(AxisOptionBit(aoMajorGrid) | AxisOptionBit(aoMinorGrid));
  y.DrawGrid(Canvas, clip, s);
  Painter.end();
  SaveRender(Image, "plotbox_axis_grid");
  // Major lines at 2, 4, 6, 8 (not at the limits), without minor lines between them.
  for (const int v : {2, 4, 6, 8}) EXPECT_EQ(PixelAt(Image, x.Place(v).x(), 150), 0x0000C0u) << v;
  // Both grids share the image, so the probes avoid each other's lines: row 150 lies between the
  // horizontal lines for 4 and 3, at 146 and 157, and column 100 lies left of the first vertical
  // line at 110.
  EXPECT_EQ(PixelAt(Image, x.Place(0).x(), 150), clWhite);
  EXPECT_EQ(PixelAt(Image, x.Place(10).x(), 150), clWhite);
  EXPECT_EQ(PixelAt(Image, x.Place(3).x(), 150), clWhite);
  // The logarithmic grid: a major line at 10, minor lines at 2 … 9 and 20 … 90.
  EXPECT_EQ(PixelAt(Image, 100, y.Place(10).y()), 0x0000C0u);
  EXPECT_EQ(PixelAt(Image, 100, y.Place(3).y()), 0x00C000u);
  EXPECT_EQ(PixelAt(Image, 100, y.Place(50).y()), 0x00C000u);
  EXPECT_NE(PixelAt(Image, 100, y.Place(100).y()), 0x0000C0u);
  EXPECT_EQ(Canvas.PenColor(), clBlack);  // the grid ends with a black pen
}

}  // namespace
}  // namespace vsk::scriptplot
