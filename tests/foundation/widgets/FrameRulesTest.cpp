/*
 * Checks widget rules that need no window: number and counter texts, the colours of the status
 * light, and the grid for radio buttons. The first two tests compare fixed inputs with worked
 * results. The grid test runs once per table row, with a width of 600 and a row height of 22.
 */
#include "foundation/widgets/FrameRules.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vsk {
namespace {

TEST(FrameTexts, ScalingValueAndProgressCounter) {
  EXPECT_EQ(ScalingValueText(2.5, 2, "ns"), "2.50 ns");
  EXPECT_EQ(ScalingValueText(1234.56789, 6, "µs"), "1234.567900 µs");  // 8 significant digits
  EXPECT_EQ(ScalingValueText(-0.001, 2, ""), "0.00 ");                 // no sign; the blank stays
  EXPECT_EQ(ScalingValueText(123456789, 2, "Hz").substr(0, 10), "1.2345679E");
  // The first number is the first argument less the second, plus one; the other is the third plus
  // one, whatever the second is. So 5, 5, 5 gives 5 - 5 + 1 = 1 and 5 + 1 = 6.
  EXPECT_EQ(ProgressCounterText(2, 0, 9), "3 / 10");
  EXPECT_EQ(ProgressCounterText(5, 5, 5), "1 / 6");
  // The widest range stays exact.
  EXPECT_EQ(ProgressCounterText(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::max()),
            "4294967296 / 2147483648");
}

TEST(StatusLight, YellowOrRedOutlinedTowardsThePanelTone) {
  // Panel 45, 45, 48: the tone is 10 % white over it (66, 66, 69), the outline half way from
  // the fill to that tone, halves to even.
  const TColor panel = RGBToColor(45, 45, 48);
  const TStatusLightColors none = StatusLightColors(dfsNone, panel);
  EXPECT_FALSE(none.Shown);
  const TStatusLightColors changed = StatusLightColors(dfsChanged, panel);
  EXPECT_TRUE(changed.Shown);
  EXPECT_EQ(changed.Fill, RGBToColor(255, 255, 0));
  // Red and green are (255 + 66) / 2 = 160.5, to even 160; blue is (0 + 69) / 2 = 34.5, to even
  // 34.
  EXPECT_EQ(changed.Outline, RGBToColor(160, 160, 34));
  const TStatusLightColors moving = StatusLightColors(dfsMoving, panel);
  EXPECT_EQ(moving.Fill, RGBToColor(255, 0, 0));
  EXPECT_EQ(moving.Outline, RGBToColor(160, 33, 34));
}

struct GridCase {
  const char* Name;
  int32_t Count, PerLine;
  int32_t Columns, Rows;
};

class RadioGridTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(RadioGridTest, ColumnsAndRows) {
  const GridCase& c = GetParam();
  const TRadioGrid g = RadioGrid(c.Count, c.PerLine, 600, 22);
  EXPECT_EQ(g.Columns, c.Columns);
  EXPECT_EQ(g.Rows, c.Rows);
  // With no buttons there are no columns, and the checks below would divide by zero.
  if (c.Columns > 0) {
    EXPECT_EQ(g.ColumnWidth, 600 / c.Columns);
    EXPECT_EQ(g.Height(), 22 * c.Rows + 2);
    // The last button sits in the last row.
    EXPECT_EQ(g.Top(c.Count - 1), 22 * (c.Rows - 1));
    // For five buttons in threes, the last index 4 gives 4 % 3 = 1, so it starts at 200.
    EXPECT_EQ(g.Left(c.Count - 1), g.ColumnWidth * ((c.Count - 1) % c.Columns));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RadioGridTest,
                         ::testing::Values(GridCase{"FiveInRowsOfThree", 5, 3, 3, 2},
                                           GridCase{"NoneAPerLineIsOne", 5, 0, 1, 5},
                                           GridCase{"MoreThanItemsIsOneRow", 5, 10, 5, 1},
                                           GridCase{"NoButtons", 0, 3, 0, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vsk
