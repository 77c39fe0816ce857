/*
 * Converts numbers, date-times and Unicode strings to and from text. The integer parsers share one
 * step that splits off sign and radix prefix, then check the range for their width. Date-times
 * pass through a day count from 1970 that is shifted to the 1899-12-30 epoch, with the time of day
 * as a fraction. The public parsers report bad text by returning false and leave the caller's
 * value untouched then.
 */
#include "data/TextFormats.h"

#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/Utf8.h"

namespace vsk {

namespace {

constexpr double kMSecsPerDay = 86400000.0;

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so that the leap day comes last and month lengths follow one
  // formula. 1970-01-01 becomes year 1969, day 306 of it; with era 4 that is 584388 + 135080 -
  // 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil. Month index mp runs from March = 0, so 10 and 11 are January and
// February and belong to the next calendar year.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

const int64_t kDateTimeEpoch = DaysFromCivil(1899, 12, 30);

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseUnsignedHex(std::string_view text, uint64_t& value) {
  // Sixteen digits fill 64 bits exactly; a longer text would shift out its leading digits.
  if (text.empty() || text.size() > 16) return false;
  value = 0;
  for (char c : text) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    value = (value << 4) | static_cast<uint64_t>(d);
  }
  return true;
}

// Splits an optional sign and the radix prefix; returns false for an empty number.
bool SplitInteger(std::string_view text, bool& negative, bool& hex, std::string_view& digits) {
  std::string_view t = text;
  while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
  negative = false;
  // The sign comes before the radix prefix, as in "-$1F". A prefix without digits, such as "0x",
  // leaves nothing and fails at the end.
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  hex = false;
  if (!t.empty() && t.front() == '$') {
    hex = true;
    t.remove_prefix(1);
  } else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    hex = true;
    t.remove_prefix(2);
  }
  digits = t;
  return !t.empty();
}

}  // namespace

char LocaleDecimalSeparator() {
  const lconv* conv = std::localeconv();
  return (conv && conv->decimal_point && conv->decimal_point[0]) ? conv->decimal_point[0] : '.';
}

// std::from_chars ignores the locale, so another separator is first turned into a full stop. A
// full stop already in the text is refused then, so "1.5" does not pass where a comma is expected.
// The whole text must be consumed, and a number beyond the range of double fails.
bool TryParseFloat(std::string_view text, char decimalSeparator, double& value) {
  std::string t(Trimmed(text));
  if (decimalSeparator != '.') {
    if (t.find('.') != std::string::npos) return false;
    for (char& c : t)
      if (c == decimalSeparator) c = '.';
  }
  const char* first = t.data();
  const char* last = t.data() + t.size();
  // std::from_chars does not accept a leading plus sign.
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  double parsed = 0;
  const auto [ptr, ec] = std::from_chars(first, last, parsed);
  if (ec != std::errc() || ptr != last) return false;
  value = parsed;
  return true;
}

bool TryStrToInt64(std::string_view text, int64_t& value) {
  bool negative, hex;
  std::string_view digits;
  if (!SplitInteger(text, negative, hex, digits)) return false;
  uint64_t magnitude = 0;
  // Hexadecimal digits give the bit pattern, so "$FFFFFFFFFFFFFFFF" reads as -1.
  if (hex) {
    if (!ParseUnsignedHex(digits, magnitude)) return false;
    const auto v = static_cast<int64_t>(magnitude);
    value = negative ? static_cast<int64_t>(0ULL - magnitude) : v;
    return true;
  }
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return false;
  if (negative) {
    // The negative range reaches one further than the positive one. Subtracting in unsigned
    // arithmetic yields the smallest int64_t without signed overflow.
    if (magnitude > 9223372036854775808ULL) return false;
    value = static_cast<int64_t>(0ULL - magnitude);
  } else {
    if (magnitude > 9223372036854775807ULL) return false;
    value = static_cast<int64_t>(magnitude);
  }
  return true;
}

bool TryStrToInt32(std::string_view text, int32_t& value) {
  bool negative, hex;
  std::string_view digits;
  if (!SplitInteger(text, negative, hex, digits)) return false;
  // Handled apart from the 64-bit parser, which would read "$FFFFFFFF" as 4294967295 and so out of
  // range; here it is -1.
  if (hex) {
    uint64_t magnitude = 0;
    if (!ParseUnsignedHex(digits, magnitude) || magnitude > 0xFFFFFFFFULL) return false;
    const auto v = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
    value = negative ? static_cast<int32_t>(0U - static_cast<uint32_t>(v)) : v;
    return true;
  }
  int64_t wide = 0;
  if (!TryStrToInt64(text, wide) || wide < INT32_MIN || wide > INT32_MAX) return false;
  value = static_cast<int32_t>(wide);
  return true;
}

// Neither a sign nor "0x" is accepted. Sixteen digits with the top bit set give a negative value.
bool TryParseHex64(std::string_view text, int64_t& value) {
  std::string t(Trimmed(text));
  std::string_view digits = t;
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  uint64_t magnitude = 0;
  if (!ParseUnsignedHex(digits, magnitude)) return false;
  value = static_cast<int64_t>(magnitude);
  return true;
}

double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  const auto days = static_cast<double>(
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kDateTimeEpoch);
  const double time = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMSecsPerDay;
  // Before the epoch the time is subtracted, so the whole part still names the day: 1899-12-29
  // 06:00 is -1.25.
  return days >= 0 ? days + time : days - time;
}

TDateTimeParts DecodeDateTime(double dateTime) {
  double dayPart = std::trunc(dateTime);
  // The fraction is the time of day for negative values too, matching EncodeDateTime. It is
  // rounded to milliseconds because most times have no exact binary fraction.
  const double fraction = std::fabs(dateTime - dayPart);
  auto msecs = static_cast<int64_t>(std::llround(fraction * kMSecsPerDay));
  if (msecs >= static_cast<int64_t>(kMSecsPerDay)) {
    msecs -= static_cast<int64_t>(kMSecsPerDay);
    dayPart += dateTime >= 0 ? 1 : -1;
  }
  TDateTimeParts p;
  CivilFromDays(static_cast<int64_t>(dayPart) + kDateTimeEpoch, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(msecs / 3600000);
  p.Minute = static_cast<int>(msecs / 60000 % 60);
  p.Second = static_cast<int>(msecs / 1000 % 60);
  p.MSec = static_cast<int>(msecs % 1000);
  return p;
}

std::string DateTimeToText(double dateTime) {
  // Values that are not finite or too large for the calendar conversion are written as plain
  // numbers. Otherwise 2.5 gives "1900-01-01 12:00:00", with milliseconds dropped.
  if (!std::isfinite(dateTime) || std::fabs(dateTime) > 1e7) return FormatFloatFixed(dateTime);
  const TDateTimeParts p = DecodeDateTime(dateTime);
  char buf[48];
  if (dateTime == std::trunc(dateTime)) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.Year, p.Month, p.Day);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                  p.Second);
  }
  return buf;
}

bool TryTextToDateTime(std::string_view text, double& dateTime) {
  const std::string t(Trimmed(text));
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  int consumed = 0;
  // %n stores how many characters were read and does not count in the result, hence 3 for three
  // numbers. What follows that position is parsed as the optional time.
  if (std::sscanf(t.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &consumed) != 3) return false;
  std::string_view rest = std::string_view(t).substr(static_cast<size_t>(consumed));
  if (!rest.empty()) {
    const std::string r(Trimmed(rest));
    int n = 0;
    if (std::sscanf(r.c_str(), "%2d:%2d%n", &hour, &minute, &n) != 2) return false;
    std::string_view tail = std::string_view(r).substr(static_cast<size_t>(n));
    if (!tail.empty()) {
      int m = 0;
      // The tail is a suffix of r, so its data ends with r's terminating zero, as sscanf needs.
      if (std::sscanf(tail.data(), ":%2d%n", &second, &m) != 1) return false;
      tail.remove_prefix(static_cast<size_t>(m));
      if (!tail.empty()) {
        int k = 0;
        if (std::sscanf(tail.data(), ".%3d%n", &msec, &k) != 1 || static_cast<size_t>(k) != tail.size())
          return false;
      }
    }
  }
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59 || hour < 0 ||
      minute < 0 || second < 0 || msec < 0)
    return false;
  // February is listed with 29 days and the leap rule is checked separately: 2000-02-29 passes,
  // 1900-02-29 does not.
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) return false;
  dateTime = EncodeDateTime(year, month, day, hour, minute, second, msec);
  return true;
}

double NowAsDateTime() {
  // Seconds and milliseconds come from one clock reading, so they belong to the same moment.
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto msec = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec, msec);
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const uint32_t cp = DecodeUtf8(utf8, i);
    if (cp >= 0x10000) {
      // Code points above U+FFFF become a surrogate pair. For U+1F600 the remainder 0xF600 splits
      // into 0x3D and 0x200, giving D83D DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    uint32_t cp = utf16[i];
    // A high surrogate is joined with a following low one, and the extra step skips that second
    // unit. A surrogate without its partner, also at the end of the text, becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00u);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace vsk
