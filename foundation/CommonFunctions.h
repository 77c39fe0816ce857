#pragma once
// Display texts of measured numbers: fixed decimals computed with integers (so that -0.5 keeps
// its sign and no locale changes the decimal point), SI prefixes with units, durations, count
// rates and values rounded to their error. Decimal separators are always a full stop.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FloatText.h"  // FormatFloatGeneral, the general format

namespace vsk {

// Rounds to the nearest integer, halves to the even neighbour.
double RoundHalfEven(double x);

// The fixed format: at most `precision` significant digits, exactly `decimals` decimals
// ("50000000.00"); the general scientific form when the integer part has more digits.
std::string FormatFloatFixed(double value, int precision, int decimals);

// Empty for NaN and infinities, otherwise the general format with 10 significant digits.
std::string SafeFloatToStr(double x);

// Exactly `decimals` decimals, rounded halves to even: (-0.25, 2) "-0.25", (2.5, 0) "2".
std::string FormatFixedFloat(float value, uint32_t decimals);
// The value scaled by a power of 1000 with its SI prefix: (0.0000123, 1, "s") "12.3 µs".
std::string FormatFixedFloatWithUnit(float value, uint32_t decimals, std::string_view unit);
// A duration with a fitting unit: "5 ms", "2.5 s", "42 s", "1.5 min", "2.0 h", "3.5 d".
std::string FormatTimeWithUnit(double seconds);
// "hh:mm:ss" (hours may have more digits): 3725 gives "01:02:05".
std::string FormatTimeWithDots(double seconds);
// The integer with thin spaces (U+2009) between groups of three digits: "1 234 567".
std::string FormatCountRate(int32_t rate);
// The value shown to the second significant digit of its error, or to a ten-thousandth of its
// magnitude when the error is not positive, never with more than 5 decimals.
std::string FormatValueToError(double value, double error);

}  // namespace vsk
