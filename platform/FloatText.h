#pragma once
// The general number format in which every layer writes floats: the shortest text with up to a
// given number of significant digits, fixed or "1.5E-7" style, never touched by the locale.

#include <string>

namespace vsk {

// |value| rounded to `precision` significant digits: the digits with trailing zeros removed
// (at least one) and the decimal exponent of the first ("1.25E-3" gives "125" and -3).
struct TSignificantDigits {
  std::string Digits;
  int Exponent = 0;
};
TSignificantDigits SignificantDigits(double value, int precision);

// "NAN", "INF" or "-INF" for a value that is not finite.
const char* NonFiniteFloatText(double value);

// `precision` significant digits, trailing zeros removed, in fixed notation unless the exponent
// is below `lowestFixedExponent` or not below `precision` ("1.5", "0.00001", "1.5E-7", "1E15");
// zero is "0" whatever its sign, and the special values as NonFiniteFloatText gives them.
std::string FormatFloatGeneral(double value, int precision, char decimalSeparator = '.',
                               int lowestFixedExponent = -5);

}  // namespace vsk
