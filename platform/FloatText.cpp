/*
 * Formats floats in two steps: SignificantDigits lets snprintf round and splits its text into
 * digits and exponent, then FormatFloatGeneral places the separator and zeros around those digits.
 * `precision` must be at least 1.
 */
#include "platform/FloatText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vsk {

TSignificantDigits SignificantDigits(double value, int precision) {
  char buffer[64];
  // The exponent is read from the rounded text, so a carry is included: 9.996 to 3 digits prints
  // as "1.00e+01" and gives "1" and 1.
  std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, std::fabs(value));
  TSignificantDigits d{std::string(1, buffer[0]), 0};
  const char* p = buffer + 1;
  if (*p == '.')
    for (++p; *p >= '0' && *p <= '9'; ++p) d.Digits.push_back(*p);
  if (*p == 'e') d.Exponent = std::atoi(p + 1);
  while (d.Digits.size() > 1 && d.Digits.back() == '0') d.Digits.pop_back();
  return d;
}

const char* NonFiniteFloatText(double value) {
  if (std::isnan(value)) return "NAN";
  return value > 0 ? "INF" : "-INF";
}

std::string FormatFloatGeneral(double value, int precision, char decimalSeparator, int lowestFixedExponent) {
  if (!std::isfinite(value)) return NonFiniteFloatText(value);
  if (value == 0) return "0";
  const auto [digits, exponent] = SignificantDigits(value, precision);
  std::string s = value < 0 ? "-" : "";
  if (exponent >= precision || exponent < lowestFixedExponent) {
    s += digits[0];
    if (digits.size() > 1) {
      s += decimalSeparator;
      s.append(digits, 1);
    }
    return s + "E" + std::to_string(exponent);
  }
  if (exponent < 0) {
    s += '0';
    s += decimalSeparator;
    // 0.00125 has digits "125" and exponent -3, so two zeros follow the separator.
    s.append(static_cast<size_t>(-exponent - 1), '0');
    return s + digits;
  }
  // Digits before the separator: 1500 ("15", exponent 3) needs 4 and is padded with two zeros,
  // while 12.5 ("125", exponent 1) splits after 2.
  const auto whole = static_cast<size_t>(exponent) + 1;
  s.append(digits, 0, whole);
  if (digits.size() < whole) {
    s.append(whole - digits.size(), '0');
  } else if (digits.size() > whole) {
    s += decimalSeparator;
    s.append(digits, whole);
  }
  return s;
}

}  // namespace vsk
