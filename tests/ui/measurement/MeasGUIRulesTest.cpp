// The custom size's aspect ratios, the TCSPC resolution choices and the file-name rule of the
// next measurement's name.
#include <gtest/gtest.h>

#include "ui/measurement/MeasGUIRules.h"

namespace vsk {
namespace {

TEST(MeasGUIRules, NearestAspectKeepsTheEarlierIndexOnATie) {
  struct TCase {
    double Aspect;
    int32_t Index;
  };
  // 0.75 is 0.25 away from both 1 (index 0) and 0.5 (index 3) and goes to index 0. Values beyond
  // the ends take the outermost ratio, as 100 and 0 do.
  for (const TCase c : {TCase{1, 0}, TCase{3, 1}, TCase{2, 1}, TCase{100, 2}, TCase{0.5, 3}, TCase{0.3, 4},
                        TCase{0.75, 0}, TCase{0.375, 3}, TCase{0, 4}})
    EXPECT_EQ(NearestAspectIndex(c.Aspect), c.Index) << c.Aspect;
  // The indices end at 4; one outside the range on either side counts as ratio 1.
  EXPECT_EQ(AspectRatioOf(5), 1);
  EXPECT_EQ(AspectRatioOf(-1), 1);
  EXPECT_EQ(RoundEvenInt(2.5), 2);
  EXPECT_EQ(RoundEvenInt(3.5), 4);
  EXPECT_EQ(RoundEvenInt(-2.5), -2);
}

// Binning m itself is offered: m + 1 choices from the base resolution up.
TEST(MeasGUIRules, ResolutionChoicesRunFromBinningZeroToTheUpperEnd) {
  EXPECT_EQ(ResolutionChoices(250e-12, 0), (std::vector<std::string>{"250.00 ps"}));
  EXPECT_EQ(ResolutionChoices(250e-12, 1), (std::vector<std::string>{"250.00 ps", "500.00 ps"}));
  // Each step doubles the one before: 250 ps × 2^5 = 8 ns. From 1000 ps on the text changes to ns.
  const std::vector<std::string> five = ResolutionChoices(250e-12, 5);
  // Stops the test here on a wrong count, since the element accesses below need the entries.
  ASSERT_EQ(five.size(), 6u);
  EXPECT_EQ(five.front(), "250.00 ps");
  EXPECT_EQ(five[2], "1.00 ns");
  EXPECT_EQ(five.back(), "8.00 ns");
  EXPECT_TRUE(ResolutionChoices(250e-12, -1).empty());
}

// Spaces and the non-ASCII µ stay; control characters such as tab and newline go.
TEST(MeasGUIRules, ValidFileNameDropsWhatAFileNameCannotHold) {
  EXPECT_EQ(ValidFileName("Meas?1*"), "Meas1");
  EXPECT_EQ(ValidFileName("a<b>c:d\"e/f\\g|h"), "abcdefgh");
  EXPECT_EQ(ValidFileName("Zelle µ 3"), "Zelle µ 3");
  EXPECT_EQ(ValidFileName(std::string("x\ty\n")), "xy");
  EXPECT_EQ(ValidFileName(""), "");
}

}  // namespace
TEST(MeasGUIRules, SeriesPrefixesArePaddedToTheDigitsOfTheSeries) {
  // Current counts from 0, so 4 of 100 is the fifth, padded to three digits. An empty series gets
  // no prefix.
  const struct {
    int32_t Current, Count;
    const char* Prefix;
  } cases[] = {{2, 12, "03. "},    {2, 9, "3. "},     {0, 1, "1. "},
               {99, 100, "100. "}, {4, 100, "005. "}, {0, 0, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(SeriesNamePrefix(c.Current, c.Count), c.Prefix) << c.Current << "/" << c.Count;
}

}  // namespace vsk
