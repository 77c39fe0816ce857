/*
 * Checks the text form of floating-point numbers and the rounding to significant digits beneath
 * such a form. Texts are compared exactly, so the table also fixes that trailing zeros are
 * dropped, that negative zero has no sign and that the exponent has no plus sign or padding.
 */
#include "platform/FloatText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vsk {
namespace {

TEST(FloatText, GeneralFormat) {
  struct Case {
    double Value;
    // Also the upper limit of fixed notation: with 15 digits, 123456789012345 (exponent 14) stays
    // fixed, while 1e15 becomes "1E15".
    int Precision;
    char Separator;
    int LowestFixedExponent;
    const char* Text;
  } cases[] = {
      {0, 15, '.', -5, "0"},
      {-0.0, 15, '.', -5, "0"},
      {100, 15, '.', -5, "100"},
      {-2.5, 15, ',', -5, "-2,5"},
      {123.456, 15, '.', -5, "123.456"},
      {1.0 / 3, 10, '.', -5, "0.3333333333"},
      // Rounding may carry into a new leading digit and so into the exponent form.
      {9.9999999999, 10, '.', -5, "10"},
      {9999999999.6, 10, '.', -5, "1E10"},
      {123456789012345.0, 15, '.', -5, "123456789012345"},
      {1e15, 15, '.', -5, "1E15"},
      {-2.5e20, 15, ',', -5, "-2,5E20"},
      // The lowest exponent in fixed notation is the caller's.
      {1.5e-5, 15, '.', -5, "0.000015"},
      {1.5e-5, 15, '.', -4, "1.5E-5"},
      {1.5e-4, 15, '.', -4, "0.00015"},
      {-1.5e-6, 15, ',', -5, "-1,5E-6"},
      {NAN, 15, '.', -5, "NAN"},
      {INFINITY, 15, '.', -5, "INF"},
      {-INFINITY, 15, '.', -5, "-INF"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatFloatGeneral(c.Value, c.Precision, c.Separator, c.LowestFixedExponent), c.Text)
        << c.Value << " precision " << c.Precision;
}

TEST(FloatText, SignificantDigitsAfterRounding) {
  // The value is -1.25E-3: Digits holds no sign, point or outer zeros, and Exponent belongs to the
  // first digit.
  const TSignificantDigits a = SignificantDigits(-0.00125, 15);
  EXPECT_EQ(a.Digits, "125");
  EXPECT_EQ(a.Exponent, -3);
  // Four digits of 999.96 round up to 1000, so the exponent rises from 2 to 3 and the zeros are
  // dropped.
  const TSignificantDigits b = SignificantDigits(999.96, 4);
  EXPECT_EQ(b.Digits, "1");
  EXPECT_EQ(b.Exponent, 3);
}

}  // namespace
}  // namespace vsk
