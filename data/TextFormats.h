#pragma once
// Text forms of header values: the general float format, the fixed date-time format of the
// files and XML views, integer texts, and the UTF-16 border of wide-string tags.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FloatText.h"
#include "platform/Text.h"

namespace vsk {

// Decimal separator of the user's locale (for the plain text forms of floats).
char LocaleDecimalSeparator();

// General float format with up to 15 significant digits: fixed notation while the value has at
// most 15 digits before the separator and is not below 1e-5, otherwise "1.5E-7" style.
inline std::string FormatFloatGeneral(double value, char decimalSeparator) {
  return FormatFloatGeneral(value, 15, decimalSeparator);
}
inline std::string FormatFloatFixed(double value) {
  return FormatFloatGeneral(value, '.');
}
inline std::string FormatFloatLocale(double value) {
  return FormatFloatGeneral(value, LocaleDecimalSeparator());
}

// Parses a float written with `decimalSeparator` (blanks around it allowed, nothing else).
bool TryParseFloat(std::string_view text, char decimalSeparator, double& value);
inline bool TryParseFloatLocale(std::string_view text, double& value) {
  return TryParseFloat(text, LocaleDecimalSeparator(), value);
}

// Integer texts: optional sign, decimal digits, or hexadecimal after "$" or "0x".
bool TryStrToInt64(std::string_view text, int64_t& value);
bool TryStrToInt32(std::string_view text, int32_t& value);
// Hexadecimal digits only, with an optional leading "#", at most 16 of them.
bool TryParseHex64(std::string_view text, int64_t& value);

// Date-time values are days since 1899-12-30, the fraction being the time of day.
// "yyyy-MM-dd hh:nn:ss", the time left out at exactly midnight.
std::string DateTimeToText(double dateTime);
// Reads "yyyy-MM-dd", optionally followed by " hh:nn", " hh:nn:ss" or " hh:nn:ss.zzz".
bool TryTextToDateTime(std::string_view text, double& dateTime);
// The calendar date and time of day of a date-time value (|value| up to 1E7 days).
struct TDateTimeParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
};
TDateTimeParts DecodeDateTime(double dateTime);
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
double NowAsDateTime();  // the current local date and time

// UTF-16 code units, little-endian on disk; malformed input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace vsk
