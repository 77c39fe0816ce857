/*
 * Converts between numbers and the text of numeric edit fields, and decides what a typed character
 * does to that text. NaN stands for "no value" throughout: it is shown as "-", parsed back from
 * "-" and passed unchanged through the rounding functions. The remaining functions fit limits to
 * the decimals shown, choose the decimals of an error value and group digits for display.
 */
#include "foundation/EditNumbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "foundation/CommonFunctions.h"

namespace vsk {

namespace {

// Line breaks are not blanks here, so a text that ends in one is rejected by ParseEditText.
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Rounds a limit to a number of decimals in the given direction. For 1.234 and 2 digits, scaled is
// 123.4, giving 1.24 upwards and 1.23 downwards. NaN and values from MaxIntEditValue up are
// returned untouched.
double RoundLimit(double value, uint32_t digits, bool up) {
  if (std::isnan(value) || value >= MaxIntEditValue) return value;
  // The cap of 300 keeps the power finite, as a double ends near 1e308.
  const double factor = std::pow(10.0, static_cast<double>(std::min<uint32_t>(digits, 300)));
  const double scaled = value * factor;
  const double nearest = std::nearbyint(scaled);
  // Absorbs binary noise before the directed rounding: 1.1 * 100 is slightly above 110, and ceil
  // alone would turn a limit of 1.1 into 1.11.
  if (std::fabs(scaled - nearest) <= 1e-9 * std::max(1.0, std::fabs(scaled))) return nearest / factor;
  return (up ? std::ceil(scaled) : std::floor(scaled)) / factor;
}

// The error in fixed notation with `decimals` decimals and at least two significant digits,
// more while the integer part would otherwise need an exponent.
std::string ErrorText(double error, int decimals) {
  std::string s;
  // If even 9 digits leave an exponent, that last text is returned as it is.
  for (int precision = 2; precision <= 9; ++precision) {
    s = FormatFloatFixed(error, precision, decimals);
    if (s.find_first_of("Ee") == std::string::npos) break;
  }
  return s;
}

}  // namespace

// Gives no value for an empty or malformed text, and NaN for a lone "-", the text FormatEditValue
// writes for NaN.
std::optional<double> ParseEditText(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text == "-") return std::numeric_limits<double>::quiet_NaN();
  // from_chars does not accept a leading plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Only plain decimal numbers: from_chars alone would also take "nan" and "inf".
  if (text.empty() || text.find_first_not_of("0123456789.-eE+") != std::string_view::npos)
    return std::nullopt;
  std::string s(text);
  if (const size_t sep = s.find(EditDecimalSeparator); sep != std::string::npos) s[sep] = '.';
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end check rejects leftovers: "1.2.3" parses as 1.2 and stops at the second point. A number
  // too large for a double, such as 1e999, fails through ec.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string FormatEditValue(double value, uint32_t digits) {
  if (std::isnan(value)) return "-";
  // Capped before the cast, so a huge digits value cannot turn into a negative int.
  std::string s = FormatFloatFixed(value, 20, static_cast<int>(std::min<uint32_t>(digits, 100)));
  if (EditDecimalSeparator != '.')
    if (const size_t p = s.find('.'); p != std::string::npos) s[p] = EditDecimalSeparator;
  return s;
}

double IntEditValue(double value) {
  if (std::isnan(value)) return value;
  // Clamping first turns an infinity into the nearest end of the range.
  return RoundHalfEven(std::clamp(value, -MaxIntEditValue, MaxIntEditValue));
}

// A lower limit goes up and an upper limit down, so the rounded range does not reach beyond the
// exact one, apart from the small tolerance in RoundLimit.
double RoundMinLimit(double value, uint32_t digits) {
  return RoundLimit(value, digits, true);
}

double RoundMaxLimit(double value, uint32_t digits) {
  return RoundLimit(value, digits, false);
}

// Returns tcDefault to let the character take its normal course, or tcReplace with the finished
// text and caret. Characters that match no rule leave the result as constructed.
TTypedChar FilterTypedChar(const QString& text, int selStart, int selLength, QChar c, bool isInteger) {
  TTypedChar r;
  const QChar separator = QLatin1Char(EditDecimalSeparator);
  if (c == QChar(8) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
    r.Action = TTypedChar::tcDefault;
  } else if (c == QLatin1Char('+') || c == QLatin1Char('-')) {
    if (selStart == 0) r.Action = TTypedChar::tcDefault;
  } else if (c == separator) {
    if (isInteger || selStart == 0) return r;
    // The typed separator replaces the selection and becomes the only one of the text.
    QString t = text;
    // The selection goes first, so a separator inside it does not count as an existing one.
    t.remove(selStart, selLength);
    int caret = selStart;
    const int old = t.indexOf(separator);
    if (old < 0) {
      r.Action = TTypedChar::tcDefault;
      return r;
    }
    t.remove(old, 1);
    // Removing a separator left of the caret shifts the caret by one. Typing the separator at
    // position 4 of "1.234" gives "1234" with caret 3, then "123.4" with caret 4.
    if (old < caret) --caret;
    t.insert(caret, separator);
    r.Action = TTypedChar::tcReplace;
    r.Text = t;
    r.Caret = caret + 1;
  } else if (c == QLatin1Char('.')) {
    r.Action = TTypedChar::tcDefault;  // a plain character where the separator is another one
  }
  return r;
}

TErrorText FormatErrorValue(double error) {
  TErrorText r;
  if (std::isnan(error)) {
    r.Text = "------";
    return r;
  }
  std::string s = ErrorText(error, 5);
  int removed = 0;
  if (s.find('.') != std::string::npos)
    while (!s.empty() && s.back() == '0') {
      // Stops at the point at the latest, so zeros of the integer part stay. "0.25000" loses three
      // zeros, which leaves 2 decimals.
      s.pop_back();
      ++removed;
    }
  int digits = 5 - removed;
  // An error that is zero at five decimals is shown with three, as "0.000".
  if (s == "0.") digits = 3;
  r.Digits = static_cast<uint32_t>(std::max(digits, 0));
  r.HasDigits = true;
  r.Text = ErrorText(error, static_cast<int>(r.Digits));
  return r;
}

// Inserts a separator between groups of three integer digits, working from the point leftwards;
// "1234567.891" is split as 1, 234, 567 and keeps ".891" as it is.
std::string GroupDigits(std::string_view text) {
  size_t point = text.find_first_of(".,");
  if (point == std::string_view::npos) point = text.size();
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::string integer;
  int count = 0;
  for (size_t i = point; i-- > 0;) {
    // A group boundary lies between two digits only.
    if (count > 0 && count % 3 == 0 && isDigit(text[i]) && isDigit(text[i + 1]))
      integer.insert(0, "\xE2\x80\x89");
    integer.insert(integer.begin(), text[i]);
    // A sign resets the count, and the digit test above keeps a separator from following it:
    // "-123456" is split only between 3 and 4.
    count = isDigit(text[i]) ? count + 1 : 0;
  }
  return integer + std::string(text.substr(point));
}

}  // namespace vsk
