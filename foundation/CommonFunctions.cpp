/*
 * Turns measured numbers into display texts. FormatFixedFloat scales a value to an integer and
 * prints the whole part and the fraction separately; what does not fit goes to FormatFloatFixed,
 * which limits the significant digits instead. The unit and duration texts first choose a scale
 * and then call one of these two. The functions share no changing state, so they can be called in
 * any order.
 */
#include "foundation/CommonFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vsk {
namespace {

// The SI prefixes for the factors 1000^-8 .. 1000^8.
constexpr const char* kPrefixes[17] = {"y", "z", "a", "f", "p", "n", "\xC2\xB5", "m", "",
                                       "k", "M", "G", "T", "P", "E", "Z",        "Y"};
constexpr char kThinSpace[] = "\xE2\x80\x89";

// False for NaN too, since both comparisons fail, so NaN never reaches the integer cast.
bool FitsInt32(double x) {
  return x >= -2147483648.0 && x <= 2147483647.0;
}

std::string FixedFallback(float value, uint32_t decimals) {
  return FormatFloatFixed(value, 12, static_cast<int>(std::min<uint32_t>(decimals, 18)));
}

}  // namespace

// The tie is decided on the floor: 2.5 has the even floor 2 and gives 2, while -2.5 has the odd
// floor -3 and gives -2.
double RoundHalfEven(double x) {
  const double r = std::floor(x);
  const double diff = x - r;
  if (diff > 0.5) return r + 1;
  if (diff < 0.5) return r;
  return std::fmod(r, 2.0) == 0 ? r : r + 1;
}

std::string FormatFloatFixed(double value, int precision, int decimals) {
  if (!std::isfinite(value)) return NonFiniteFloatText(value);
  int kept = 0;
  if (value != 0) {
    const int exponent = SignificantDigits(value, precision).Exponent;
    // An integer part with more digits than the precision keeps the general scientific form.
    if (exponent >= precision) return FormatFloatGeneral(value, precision);
    // Decimals beyond the precision are not computed but filled with zeros below: 1234.5 with
    // precision 6 and 4 decimals keeps 2, giving "1234.50" and then "1234.5000".
    kept = std::min(decimals, precision - 1 - exponent);
  }
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", std::max(kept, 0), value);
  std::string s = buffer;
  if (decimals > kept) {
    if (kept <= 0) s += ".";
    s.append(decimals - std::max(kept, 0), '0');
  }
  // A value that rounds to zero shows no sign.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

std::string SafeFloatToStr(double x) {
  return std::isfinite(x) ? FormatFloatGeneral(x, 10) : std::string();
}

std::string FormatFixedFloat(float value, uint32_t decimals) {
  char buffer[64];
  if (decimals == 0) {
    const double n = RoundHalfEven(value);
    // Written as a negated comparison so that NaN and infinities also leave here, before the cast
    // to long long.
    if (!(std::fabs(n) < 9.2e18)) return FixedFallback(value, decimals);
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(n));
    return buffer;
  }
  if (decimals > 9) return FixedFallback(value, decimals);  // the factor needs more than 32 bits
  int32_t factor = 1;
  for (uint32_t i = 0; i < decimals; ++i) factor *= 10;
  const double n = RoundHalfEven(static_cast<double>(value) * factor);
  if (!FitsInt32(n)) return FixedFallback(value, decimals);
  const auto scaled = static_cast<int32_t>(n);
  const int32_t whole = scaled / factor;
  const int32_t fraction = std::abs(scaled % factor);
  // An integer 0 carries no sign, so it is added by hand: -0.25 with 2 decimals gives scaled -25,
  // whole 0, fraction 25 and the text "-0.25".
  std::snprintf(buffer, sizeof buffer, "%s%d.%0*d", whole == 0 && value < 0 ? "-" : "", whole,
                static_cast<int>(decimals), fraction);
  return buffer;
}

std::string FormatFixedFloatWithUnit(float value, uint32_t decimals, std::string_view unit) {
  if (value == 0 || !std::isfinite(value)) return FormatFixedFloat(value, decimals) + " " + std::string(unit);
  // The small factor lifts values that lie just under a power of 1000 because of float rounding:
  // 1e-6f is slightly less than 1e-6 and would otherwise become 1000 n instead of 1 µ. Zero has
  // returned already, as its logarithm is infinite.
  int e = static_cast<int>(std::floor(std::log10(std::fabs(value * 1.00001)) / 3));
  e = std::clamp(e, -8, 8);
  const auto scaled = static_cast<float>(value / std::pow(10.0, 3 * e));
  return FormatFixedFloat(scaled, decimals) + " " + kPrefixes[e + 8] + std::string(unit);
}

std::string FormatTimeWithUnit(double seconds) {
  if (seconds < 0.99) return FormatFixedFloatWithUnit(static_cast<float>(seconds), 0, "s");
  if (seconds < 10) return FormatFixedFloat(static_cast<float>(seconds), 1) + " s";
  if (seconds < 60) return FormatFixedFloat(static_cast<float>(seconds), 0) + " s";
  if (seconds < 3600) return FormatFixedFloat(static_cast<float>(seconds / 60), 1) + " min";
  if (seconds < 86400) return FormatFixedFloat(static_cast<float>(seconds / 3600), 1) + " h";
  // NaN fails every comparison above and ends here, where FormatFloatFixed returns the non-finite
  // text.
  return FormatFloatFixed(seconds / 86400, 8, 1) + " d";
}

std::string FormatTimeWithDots(double seconds) {
  int32_t s = 0;
  // The limits are tested before the cast, because converting a double outside the int32_t range
  // is undefined.
  if (std::isnan(seconds))
    s = 0;
  else if (seconds >= 2147483647.0)
    s = 2147483647;
  else if (seconds <= -2147483648.0)
    s = -2147483647 - 1;
  else
    s = static_cast<int32_t>(RoundHalfEven(seconds));
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.2d:%.2d:%.2d", s / 3600, (s / 60) % 60, s % 60);
  return buffer;
}

std::string FormatCountRate(int32_t rate) {
  const std::string digits = std::to_string(rate);
  const size_t first = rate < 0 ? 1 : 0;  // the sign stays with the first group
  std::string out = digits.substr(0, first);
  for (size_t i = first; i < digits.size(); ++i) {
    if (i > first && (digits.size() - i) % 3 == 0) out += kThinSpace;
    out += digits[i];
  }
  return out;
}

std::string FormatValueToError(double value, double error) {
  if (!std::isfinite(value)) return NonFiniteFloatText(value);
  const double magnitude = error > 0 ? std::fabs(error) : std::fabs(value) / 1000;
  // No magnitude (a zero value without error) takes the finest step.
  int k = -5;
  // One power below the leading digit of the error: 0.23 gives k = -2, so 12.3456 becomes "12.35";
  // 230 gives k = 1, so 12347 becomes "12350". The upper limit 38 keeps the step finite as a
  // float.
  if (magnitude > 0 && std::isfinite(magnitude))
    k = std::clamp(static_cast<int>(std::floor(std::log10(magnitude))) - 1, -5, 38);
  const auto step = static_cast<float>(std::pow(10.0, k));
  const double rounded = RoundHalfEven(value / step) * step;
  return FormatFloatFixed(rounded, 10, std::max(0, -k));
}

}  // namespace vsk
