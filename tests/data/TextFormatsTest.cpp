/*
 * Holds the text conversions for numbers, dates and UTF-16 to literal inputs and results. Floats
 * go both ways with the decimal separator passed in, dates go through a double and back, and the
 * parsers answer with a bool and put the value into their last argument.
 */
#include "data/TextFormats.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vsk {
namespace {

TEST(TextFormats, GeneralFloatFormat) {
  struct Case {
    double Value;
    const char* Text;
  } cases[] = {{0, "0"},
               {1, "1"},
               {-2.5, "-2.5"},
               {0.1, "0.1"},
               {1e-5, "0.00001"},
               {1.5e-7, "1.5E-7"},
               {123456789012345.0, "123456789012345"},
               {1e15, "1E15"},
               {1e300, "1E300"},
               {1.0 / 3.0, "0.333333333333333"},
               {NAN, "NAN"},
               {-INFINITY, "-INF"}};
  // Text is compared, so the switch of notation counts: 1e-5 stays in plain digits, 1.5e-7 gets an
  // exponent.
  for (const Case& c : cases) EXPECT_EQ(FormatFloatGeneral(c.Value, '.'), c.Text) << c.Value;
  EXPECT_EQ(FormatFloatGeneral(-2.5, ','), "-2,5");
}

TEST(TextFormats, FloatTextsParseWithTheirSeparator) {
  double v = 0;
  EXPECT_TRUE(TryParseFloat(" 1.5E-7 ", '.', v));
  EXPECT_EQ(v, 1.5e-7);
  EXPECT_TRUE(TryParseFloat("-2,5", ',', v));
  EXPECT_EQ(v, -2.5);
  EXPECT_FALSE(TryParseFloat("2.5", ',', v));
  EXPECT_FALSE(TryParseFloat("2.5x", '.', v));
  EXPECT_FALSE(TryParseFloat("", '.', v));
}

TEST(TextFormats, IntegerTexts) {
  int64_t v = 0;
  EXPECT_TRUE(TryStrToInt64("$FF", v));
  EXPECT_EQ(v, 255);
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", v));
  EXPECT_EQ(v, INT64_MIN);
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", v));
  EXPECT_FALSE(TryStrToInt64("12a", v));
  int32_t w = 0;
  // Hexadecimal text is a bit pattern, so 32 set bits give -1, while decimal 2147483648, one above
  // the maximum, is refused.
  EXPECT_TRUE(TryStrToInt32("0xFFFFFFFF", w));
  EXPECT_EQ(w, -1);
  EXPECT_FALSE(TryStrToInt32("2147483648", w));
  EXPECT_TRUE(TryParseHex64("#ff0000", v));
  EXPECT_EQ(v, 0xFF0000);
}

TEST(TextFormats, DateTimesRoundTripInTheFixedFormat) {
  const double noon = EncodeDateTime(2026, 12, 18, 12, 0, 0, 0);
  EXPECT_DOUBLE_EQ(noon - std::floor(noon), 0.5);
  EXPECT_EQ(DateTimeToText(noon), "2026-12-18 12:00:00");
  EXPECT_EQ(DateTimeToText(EncodeDateTime(1899, 12, 30, 0, 0, 0, 0)), "1899-12-30");
  // Day 0 is 1899-12-30; the fraction is the time of day, and midnight is written without one.
  EXPECT_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0, 0), 0.0);
  double parsed = 0;
  ASSERT_TRUE(TryTextToDateTime("2026-12-18 12:00:00", parsed));
  EXPECT_DOUBLE_EQ(parsed, noon);
  EXPECT_FALSE(TryTextToDateTime("2026-13-01", parsed));
  EXPECT_FALSE(TryTextToDateTime("18.12.2026", parsed));
}

TEST(TextFormats, Utf16BorderKeepsEveryCharacter) {
  const std::string text = "a\xC2\xB5\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, micro, euro, emoji
  const std::u16string wide = Utf8ToUtf16(text);
  // Three single units plus a surrogate pair for the emoji.
  EXPECT_EQ(wide.size(), 5u);
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // lone surrogate
}

}  // namespace
}  // namespace vsk
