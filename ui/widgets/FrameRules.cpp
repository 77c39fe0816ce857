#include "ui/widgets/FrameRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vsk {

TStatusLightColors StatusLightColors(TDragFrameStatus status, TColor panelColor) {
  TStatusLightColors c;
  if (status != dfsChanged && status != dfsMoving) return c;
  c.Shown = true;
  c.Fill = status == dfsChanged ? RGBToColor(255, 255, 0) : RGBToColor(255, 0, 0);
  const TColor tone = IntermediateColor(clWhite, panelColor, 0.1);
  c.Outline = IntermediateColor(c.Fill, tone, 0.5);
  return c;
}

namespace {

// The decimal digits of a positive finite number, most significant first, and the number of
// integer digits they stand for: value = 0.D × 10^Exponent.
struct TDecimal {
  std::string Digits;
  int32_t Exponent = 0;
};

TDecimal ToDecimal(double magnitude) {
  // 40 decimals after the first digit decide every rounding a precision of 18 needs.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.40e", magnitude);
  const std::string s = buf;
  const size_t e = s.find('e');
  TDecimal d;
  d.Digits.reserve(e);
  for (size_t i = 0; i < e; ++i)
    if (s[i] != '.') d.Digits.push_back(s[i]);
  d.Exponent = std::stoi(s.substr(e + 1)) + 1;
  return d;
}

// Rounded to `n` significant digits, halves away from zero; an empty digit string is zero.
TDecimal RoundTo(TDecimal d, int32_t n) {
  if (n < 0) return {};
  if (static_cast<size_t>(n) >= d.Digits.size()) return d;
  const bool up = d.Digits[n] >= '5';
  d.Digits.resize(n);
  if (up) {
    int32_t i = n - 1;
    while (i >= 0 && d.Digits[i] == '9') d.Digits[i--] = '0';
    if (i >= 0) {
      ++d.Digits[i];
    } else {
      d.Digits.insert(d.Digits.begin(), '1');
      d.Digits.resize(std::max(n, 1));
      ++d.Exponent;
    }
  }
  while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
  if (d.Digits.empty()) return {};
  return d;
}

}  // namespace

std::string FormatFloatFixed(double value, int32_t precision, int32_t digits) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  precision = std::clamp(precision, 1, 18);
  digits = std::clamp(digits, 0, 18);
  TDecimal d;
  if (value != 0) {
    d = ToDecimal(std::fabs(value));
    d = RoundTo(d, std::min(precision, d.Exponent + digits));
  }
  const bool negative = value < 0 && !d.Digits.empty();
  std::string out = negative ? "-" : "";
  auto digitAt = [&d](int32_t i) {
    return i >= 0 && i < static_cast<int32_t>(d.Digits.size()) ? d.Digits[i] : '0';
  };
  if (d.Exponent > precision) {
    out += d.Digits[0];
    if (d.Digits.size() > 1) out += '.' + d.Digits.substr(1);
    out += 'E' + std::to_string(d.Exponent - 1);
    return out;
  }
  if (d.Exponent <= 0 || d.Digits.empty())
    out += '0';
  else
    for (int32_t i = 0; i < d.Exponent; ++i) out += digitAt(i);
  if (digits > 0) {
    out += '.';
    const int32_t first = d.Digits.empty() ? 0 : d.Exponent;
    for (int32_t i = 0; i < digits; ++i) out += d.Digits.empty() ? '0' : digitAt(first + i);
  }
  return out;
}

std::string ScalingValueText(double value, int32_t digits, const std::string& unit) {
  return FormatFloatFixed(value, 8, digits) + ' ' + unit;
}

std::string ProgressCounterText(int32_t position, int32_t minimum, int32_t maximum) {
  const int64_t shown = int64_t{position} - minimum + 1;
  return std::to_string(shown) + " / " + std::to_string(int64_t{maximum} + 1);
}

TRadioGrid RadioGrid(int32_t count, int32_t entriesPerLine, int32_t clientWidth, int32_t rowHeight) {
  TRadioGrid g;
  g.RowHeight = rowHeight;
  if (count < 1) return g;
  g.Columns = std::clamp(entriesPerLine, 1, count);
  g.Rows = (count + g.Columns - 1) / g.Columns;
  g.ColumnWidth = clientWidth / g.Columns;
  return g;
}

}  // namespace vsk
