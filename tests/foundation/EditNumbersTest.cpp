/*
 * Checks the rules of a numeric edit field: reading typed text, writing values, limiting and
 * rounding them, filtering single key presses and grouping digits. NaN stands for "no value"
 * throughout and is written and read as a lone minus. Optional results keep that apart from text
 * that is no number at all.
 */
#include "foundation/EditNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace vsk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
#define THIN "\xE2\x80\x89"

TEST(ParseEditText, Texts) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {{"12", 12},
               {" 1.5 ", 1.5},
               {"+3", 3},
               {"-7.25", -7.25},
               {"1e3", 1000},
               {".5", 0.5},
               {"-.5", -0.5},
               {"5.", 5},
               {"", std::nullopt},
               {"abc", std::nullopt},
               {"1.2.3", std::nullopt},
               {"1-2", std::nullopt},
               {"nan", std::nullopt},
               {"inf", std::nullopt},
               {"0x10", std::nullopt},
               {".", std::nullopt},
               {"--5", std::nullopt}};
  // Spellings that C's strtod would accept, such as nan, inf and 0x10, are refused here, and so is
  // text with anything left over after the number.
  for (const Case& c : cases) EXPECT_EQ(ParseEditText(c.text), c.value) << c.text;
  // A lone minus is the way to type "no value".
  const std::optional<double> minus = ParseEditText("-");
  // The optional must hold a value, and that value is NaN; an empty optional would mean invalid
  // text. NaN equals nothing, so it cannot stand in the table above.
  ASSERT_TRUE(minus);
  EXPECT_TRUE(std::isnan(*minus));
}

TEST(FormatEditValue, FixedDecimals) {
  struct Case {
    double value;
    uint32_t digits;
    const char* text;
  } cases[] = {{kNaN, 3, "-"},    {0, 3, "0.000"},       {1.23456, 3, "1.235"},
               {10, 3, "10.000"}, {-0.0001, 3, "0.000"}, {1e12, 0, "1000000000000"},
               {-42, 0, "-42"},   {0.5, 1, "0.5"},       {123456.789, 2, "123456.79"}};
  // NaN becomes the minus that ParseEditText reads back as NaN. A value rounded to zero loses its
  // sign, and large values are written without an exponent.
  for (const Case& c : cases) EXPECT_EQ(FormatEditValue(c.value, c.digits), c.text) << c.value;
}

TEST(IntEditValue, ClampsAndRoundsHalvesToEven) {
  EXPECT_EQ(IntEditValue(1e12), 2147483647.0);
  EXPECT_EQ(IntEditValue(-1e12), -2147483647.0);  // not -2147483648
  EXPECT_EQ(IntEditValue(2.5), 2.0);
  EXPECT_EQ(IntEditValue(3.5), 4.0);
  EXPECT_EQ(IntEditValue(-2.5), -2.0);
  EXPECT_TRUE(std::isnan(IntEditValue(kNaN)));
}

// A minimum rounds up and a maximum rounds down, so the limit shown is itself a permitted value: a
// maximum of 1.23456 shown as 1.235 would lie outside the range. For negative numbers this means
// -1.2345 becomes -1.23 as a minimum and -1.24 as a maximum.
TEST(LimitRounding, TowardsTheInsideOfTheRange) {
  EXPECT_DOUBLE_EQ(RoundMaxLimit(1.23456, 3), 1.234);
  EXPECT_DOUBLE_EQ(RoundMinLimit(1.23401, 3), 1.235);
  EXPECT_DOUBLE_EQ(RoundMinLimit(2.0071, 3), 2.008);
  EXPECT_DOUBLE_EQ(RoundMaxLimit(2.0071, 3), 2.007);
  EXPECT_DOUBLE_EQ(RoundMinLimit(-1.2345, 2), -1.23);
  EXPECT_DOUBLE_EQ(RoundMaxLimit(-1.2345, 2), -1.24);
  EXPECT_DOUBLE_EQ(RoundMinLimit(7.5, 0), 8);
  EXPECT_DOUBLE_EQ(RoundMaxLimit(7.5, 0), 7);
  // Beyond the integer range and "no limit" pass unchanged.
  EXPECT_EQ(RoundMaxLimit(3e9, 3), 3e9);
  // Rounding up would give 2147483648, which no longer fits a 32-bit integer.
  EXPECT_EQ(RoundMinLimit(2147483647.4, 0), 2147483647.4);
  EXPECT_TRUE(std::isnan(RoundMinLimit(kNaN, 3)));
}

// A limit that already has the decimals shown stays as it is, although its binary fraction
// times 10^Digits lies a hair beside the integer (2.007 × 1000 = 2006.9999999999998).
TEST(LimitRounding, LimitsWithTheShownDecimalsStay) {
  EXPECT_EQ(RoundMaxLimit(2.007, 3), 2.007);
  EXPECT_EQ(RoundMinLimit(2.007, 3), 2.007);
  int moved = 0;
  for (uint32_t digits : {1u, 2u, 3u, 4u}) {
    const double factor = std::pow(10.0, digits);
    // Tries each multiple of the last shown decimal from -20000 to 20000 steps, with exact
    // comparison. The misses are counted, so a failure gives one message instead of thousands.
    for (int k = -20000; k <= 20000; ++k) {
      const double limit = k / factor;
      if (RoundMinLimit(limit, digits) != limit || RoundMaxLimit(limit, digits) != limit) ++moved;
    }
  }
  EXPECT_EQ(moved, 0);
}

TEST(FilterTypedChar, Characters) {
  using A = TTypedChar;
  struct Case {
    const char* text;
    int selStart, selLength;
    char c;
    bool isInteger;
    A::TAction action;
    const char* newText;  // for tcReplace
    int caret;
  } cases[] = {
      {"12", 2, 0, '3', false, A::tcDefault, "", 0},
      {"12", 1, 0, '\b', false, A::tcDefault, "", 0},
      {"12", 1, 0, '-', false, A::tcRefuse, "", 0},  // a sign only at the start
      {"12", 0, 0, '-', false, A::tcDefault, "", 0},
      {"12", 0, 2, '+', false, A::tcDefault, "", 0},  // replacing everything starts anew
      {"12", 2, 0, 'a', false, A::tcRefuse, "", 0},
      {"12", 2, 0, 'e', false, A::tcRefuse, "", 0},
      {"12", 2, 0, ',', false, A::tcRefuse, "", 0},
      {"12", 2, 0, ' ', false, A::tcRefuse, "", 0},
      {"12", 2, 0, '.', false, A::tcDefault, "", 0},
      {"12", 0, 0, '.', false, A::tcRefuse, "", 0},  // not at the start
      {"12", 2, 0, '.', true, A::tcRefuse, "", 0},   // nor in integers
      // A second separator moves to the caret.
      {"1.5", 3, 0, '.', false, A::tcReplace, "15.", 3},
      {"12.5", 1, 0, '.', false, A::tcReplace, "1.25", 2},
      {"1.234", 4, 0, '.', false, A::tcReplace, "123.4", 4},
      // The selection goes first; a selected separator leaves the text without one.
      {"1.234", 1, 2, '.', false, A::tcDefault, "", 0},
      {"1.234", 3, 2, '.', false, A::tcReplace, "12.", 3},
  };
  for (const Case& c : cases) {
    // For a second separator the old one is removed first and the caret follows: in "1.234" with
    // the caret at 4 the text becomes "1234" with the caret at 3, then "123.4" with the caret at
    // 4.
    const TTypedChar r =
        FilterTypedChar(QString::fromLatin1(c.text), c.selStart, c.selLength, QLatin1Char(c.c), c.isInteger);
    EXPECT_EQ(r.Action, c.action) << c.text << " '" << c.c << "' at " << c.selStart;
    // Text and caret have a meaning only for tcReplace; in the other rows they are fillers.
    if (c.action == A::tcReplace && r.Action == A::tcReplace) {
      EXPECT_EQ(r.Text.toStdString(), c.newText) << c.text;
      EXPECT_EQ(r.Caret, c.caret) << c.text;
    }
  }
}

TEST(FormatErrorValue, TwoSignificantDigits) {
  struct Case {
    double error;
    uint32_t digits;
    const char* text;
  } cases[] = {{0.01234, 3, "0.012"},  {0, 3, "0.000"},     {1.5, 1, "1.5"},
               {25, 0, "25"},          {12345, 0, "12345"}, {0.00012345, 5, "0.00012"},
               {0.000001, 3, "0.000"}, {3.14159, 1, "3.1"}};
  // Decimals are chosen to show two significant digits, 0.01234 giving three. Large errors are not
  // rounded to tens, and zero or an error as small as 0.000001 gets three decimals.
  for (const Case& c : cases) {
    const TErrorText e = FormatErrorValue(c.error);
    EXPECT_TRUE(e.HasDigits);
    EXPECT_EQ(e.Digits, c.digits) << c.error;
    EXPECT_EQ(e.Text, c.text) << c.error;
  }
  // Without an error there is no number of decimals to pass on, so HasDigits is false and dashes
  // are shown.
  const TErrorText none = FormatErrorValue(kNaN);
  EXPECT_FALSE(none.HasDigits);
  EXPECT_EQ(none.Text, "------");
}

TEST(GroupDigits, ThinSpacesBetweenDigitGroups) {
  struct Case {
    const char* text;
    const char* grouped;
  } cases[] = {{"1234567.891", "1" THIN "234" THIN "567.891"},
               {"-1234", "-1" THIN "234"},
               {"123", "123"},
               {"1234,5", "1" THIN "234,5"},
               {"-", "-"},
               {"12345678", "12" THIN "345" THIN "678"},
               {"0.00012345", "0.00012345"}};
  // Grouping stops at the first point or comma, so decimals stay together, and a lone minus passes
  // unchanged.
  for (const Case& c : cases) EXPECT_EQ(GroupDigits(c.text), c.grouped) << c.text;
}

}  // namespace
}  // namespace vsk
