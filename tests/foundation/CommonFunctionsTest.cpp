/*
 * Compares the number, time and count formatters with exact expected texts, mostly through tables
 * of input and output. The cases sit where the formatters change their behaviour: ties in
 * rounding, values too large for 32 bits, the switch to an exponent, the ends of the unit
 * prefixes, and NaN or infinity. Texts are UTF-8, so the micro sign and the thin space are spelled
 * as bytes.
 */
#include "foundation/CommonFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vsk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
#define MU "\xC2\xB5"
// A macro keeps the escape in a literal of its own. Written directly before digits, as in
// "\x89000", the hexadecimal escape would swallow them.
#define THIN "\xE2\x80\x89"

TEST(FormatFixedFloat, Cases) {
  struct Case {
    float value;
    uint32_t decimals;
    const char* text;
  } cases[] = {
      {-0.25f, 2, "-0.25"},
      {-1.25f, 2, "-1.25"},
      {2.5f, 0, "2"},
      {3.5f, 0, "4"},
      {-2.5f, 0, "-2"},
      {0, 3, "0.000"},
      {0.5f, 1, "0.5"},
      {-0.5f, 1, "-0.5"},
      {1.05f, 2, "1.05"},
      {12.345f, 1, "12.3"},
      {-0.001f, 2, "-0.00"},
      {1e-3f, 3, "0.001"},
      {7, 9, "7.000000000"},
      {5e9f, 0, "5000000000"},
      // The scaled value does not fit 32 bits: fixed format with 12 significant digits.
      {50000000, 2, "50000000.00"},
      {3000000.5f, 3, "3000000.500"},
      {1, 10, "1.0000000000"},
      {std::numeric_limits<float>::quiet_NaN(), 2, "NAN"},
      {-std::numeric_limits<float>::infinity(), 0, "-INF"},
  };
  // Ties go to the even digit (2.5 gives 2, 3.5 gives 4), and a negative value that rounds to zero
  // keeps its minus sign.
  for (const Case& c : cases) EXPECT_EQ(FormatFixedFloat(c.value, c.decimals), c.text) << c.value;
}

TEST(FormatFixedFloatWithUnit, Cases) {
  struct Case {
    float value;
    uint32_t decimals;
    const char* unit;
    const char* text;
  } cases[] = {
      {0.0000123f, 1, "s", "12.3 " MU "s"},
      {1e30f, 0, "Hz", "1000000 YHz"},
      {1e-30f, 0, "m", "0 ym"},
      {0, 2, "W", "0.00 W"},
      {999.999f, 1, "Hz", "1.0 kHz"},  // just below a power of 1000 takes the higher prefix
      {5, 0, "V", "5 V"},
      {-0.002f, 1, "A", "-2.0 mA"},
      {80e6f, 0, "Hz", "80 MHz"},
  };
  // The prefixes end at Y and y, so 1e30 is written as 1000000 YHz and 1e-30 as 0 ym.
  for (const Case& c : cases)
    EXPECT_EQ(FormatFixedFloatWithUnit(c.value, c.decimals, c.unit), c.text) << c.value;
}

TEST(FormatTime, WithUnitAndWithDots) {
  struct Case {
    double seconds;
    const char* unit;
    const char* dots;
  } cases[] = {
      {0.005, "5 ms", "00:00:00"}, {0.5, "500 ms", "00:00:00"},
      {2.5, "2.5 s", "00:00:02"},  {42, "42 s", "00:00:42"},
      {90, "1.5 min", "00:01:30"}, {3725, "1.0 h", "01:02:05"},
      {7200, "2.0 h", "02:00:00"}, {302400, "3.5 d", "84:00:00"},
      {3.5, "3.5 s", "00:00:04"},  {1e12, "11574074.0 d", "596523:14:07"},
  };
  for (const Case& c : cases) {
    // Above 2^23 a float has no fractional digits left, which is why 1e12 s (11574074.07 days)
    // reads 11574074.0 d.
    EXPECT_EQ(FormatTimeWithUnit(c.seconds), c.unit) << c.seconds;
    // Hours run past 24 (302400 s is 84:00:00), ties round to even seconds, and the time stops at
    // 2147483647 s, which is 596523:14:07.
    EXPECT_EQ(FormatTimeWithDots(c.seconds), c.dots) << c.seconds;
  }
  EXPECT_EQ(FormatTimeWithDots(kNaN), "00:00:00");
}

TEST(FormatCountRate, ThinSpacesBetweenGroups) {
  struct Case {
    int32_t rate;
    const char* text;
  } cases[] = {{0, "0"},
               {999, "999"},
               {1000, "1" THIN "000"},
               {1234567, "1" THIN "234" THIN "567"},
               {123456, "123" THIN "456"},
               {-123456, "-123" THIN "456"},
               {-2147483647 - 1, "-2" THIN "147" THIN "483" THIN "648"}};
  // Groups count from the right and the sign is no digit, so -123456 gets no space after the
  // minus. The lowest 32-bit value is included because its magnitude does not fit the type.
  for (const Case& c : cases) EXPECT_EQ(FormatCountRate(c.rate), c.text) << c.rate;
}

TEST(FormatValueToError, Cases) {
  struct Case {
    double value, error;
    const char* text;
  } cases[] = {
      {1.23456, 0.0123, "1.235"}, {1234.5, 0, "1234.5"}, {1.23456, 0, "1.2346"},
      {0.0123456, 0, "0.01235"},  // at most 5 decimals
      {1.23456, 5, "1.2"},        {98765, 432, "98760"}, {-3.14159, 0.02, "-3.142"},
      {0, 0, "0.00000"},          {2.5, -1, "2.5000"},   {kNaN, 1, "NAN"},
  };
  // The error's second significant digit sets the last place: 0.0123 gives three decimals, 432
  // rounds to tens, and 98765 as a tie becomes 98760. An error of zero or below gives five
  // significant digits instead.
  for (const Case& c : cases)
    EXPECT_EQ(FormatValueToError(c.value, c.error), c.text) << c.value << " " << c.error;
}

TEST(SafeFloatToStr, GeneralFormatWithTenDigits) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{kNaN, ""},
               {kInf, ""},
               {-kInf, ""},
               {0, "0"},
               {1.5, "1.5"},
               {-0.1, "-0.1"},
               {1.0 / 3, "0.3333333333"},
               {1e10, "1E10"},
               {123456789, "123456789"},
               {1e-5, "0.00001"},
               {1.5e-6, "1.5E-6"},
               {2.5e-7, "2.5E-7"},
               {1234567890.6, "1234567891"}};
  // Values that are not finite give an empty text. An exponent appears when the integer part needs
  // more than ten digits, as for 1e10, or below 0.00001.
  for (const Case& c : cases) EXPECT_EQ(SafeFloatToStr(c.value), c.text) << c.value;
}

TEST(FormatFloat, GeneralAndFixed) {
  EXPECT_EQ(FormatFloatGeneral(0.1f, 15), "0.100000001490116");
  EXPECT_EQ(FormatFloatGeneral(100, 15), "100");
  EXPECT_EQ(FormatFloatGeneral(1e15, 15), "1E15");
  EXPECT_EQ(FormatFloatGeneral(123456789012345, 15), "123456789012345");
  // The second argument limits the significant digits and the third sets the decimals: twelve
  // digits are kept, then zeros fill up to 18 decimals.
  EXPECT_EQ(FormatFloatFixed(0.000123456789012345, 12, 18), "0.000123456789012000");
  EXPECT_EQ(FormatFloatFixed(2.5, 8, 0), "2");
  // Unlike FormatFixedFloat, this one drops the minus sign of a value rounded to zero.
  EXPECT_EQ(FormatFloatFixed(-0.0001, 12, 2), "0.00");
  // Thirteen integer digits exceed the precision of 12, so the fixed format gives way to an
  // exponent.
  EXPECT_EQ(FormatFloatFixed(1234567890123.0, 12, 2), "1.23456789012E12");
}

TEST(RoundHalfEven, Ties) {
  // The last two values lie just beside a tie and must go to their nearest integer.
  const double in[] = {0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 2.4999, 2.5001};
  const double out[] = {0, 2, 2, -0, -2, -2, 2, 3};
  for (size_t i = 0; i < std::size(in); ++i) EXPECT_EQ(RoundHalfEven(in[i]), out[i]) << in[i];
}

}  // namespace
}  // namespace vsk
