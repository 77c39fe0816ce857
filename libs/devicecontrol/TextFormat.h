#pragma once
// Number and text conventions of the device-control library: every number it reads or writes
// uses a point as decimal separator whatever the locale, floats round halves to even, and
// texts cross the C boundary as zero-terminated Windows-1252 with an in/out length.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Rounding.h"
#include "platform/Text.h"

namespace dvdc {

// General format with up to `precision` significant digits ("2.5", "0.100000001490116",
// "1E38"): the form of floats in log lines and of limits in the database.
std::string FormatGeneral(double value, int precision = 15);

// The value rounded to eight significant digits, then written fixed-point with `decimals`
// decimals ("2.50000000" for 8, "2.50" for 2); beyond eight integer digits in exponent form.
std::string FloatText(float value, int decimals);
inline std::string FloatText8(float value) {
  return FloatText(value, 8);
}
inline std::string FloatText2(float value) {
  return FloatText(value, 2);
}

std::string BoolText(bool value);   // "True" or "False"
std::string Hex16(uint64_t value);  // "$" + 16 upper-case hexadecimal digits
std::string Hex8(uint32_t value);   // "$" + 8 upper-case hexadecimal digits
std::string PointerText(const void* p);

// Decimal integer text (blanks around it allowed); false for anything else or out of range.
bool ParseInt32(std::string_view text, int32_t& value);
bool ParseInt64(std::string_view text, int64_t& value);
// Number with a point as decimal separator; false for anything else, infinities and NaN.
bool ParseFloat(std::string_view text, double& value);

int32_t TextToInt(std::string_view text);  // 0 when not an integer
float TextToFloat(std::string_view text);  // 0 when not a number
// True when the text is "true" in any case or reads as a non-zero integer.
bool TextIsTrue(std::string_view text);
// The Boolean attribute rule of the database: "True"/"False" in any case or a number.
bool TextToBoolAttribute(std::string_view text);

double RoundHalfEven(double value);
using vsk::RoundToInt32;
// Converts to single precision without undefined behaviour beyond its range.
float ToSingle(double value);

// Library codes as 32-bit values, saturated instead of overflowing.
int32_t SaturateCode(int64_t code);

// Every CR removed and every LF written as a backslash and the letter n: one line of text.
std::string OneLineText(std::string_view text);

using vsk::EqualsIgnoreCase;
std::string LowerAscii(std::string_view text);
// Non-empty, letters A-Z and a-z, digits and '_', not starting with a digit.
bool IsIdent(std::string_view name);

// The caller buffer rule of every text export: `length` holds the buffer size on entry and the
// size of the text with its zero byte on return; too small gives -6 and nothing is copied;
// a null buffer with a large enough size only reports the length.
int32_t CopyOutText(std::string_view ansi, char* buffer, int32_t* length);

// A zero-terminated Windows-1252 text from a host (null reads as empty) in the library's UTF-8.
std::string FromAnsi(const char* text);
// The same, but never reading more than `maxBytes` bytes.
std::string FromAnsi(const char* text, size_t maxBytes);
std::string ToAnsi(std::string_view utf8);

}  // namespace dvdc
