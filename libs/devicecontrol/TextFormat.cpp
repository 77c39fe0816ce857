#include "libs/devicecontrol/TextFormat.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/Cp1252.h"

namespace dvdc {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// "1.5e-07" -> "1.5E-7", "1e+38" -> "1E38".
std::string TidyExponent(std::string s) {
  size_t e = s.find('e');
  if (e == std::string::npos) return s;
  std::string mantissa = s.substr(0, e);
  size_t pos = e + 1;
  bool negative = false;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
  while (pos + 1 < s.size() && s[pos] == '0') ++pos;
  return mantissa + "E" + (negative ? "-" : "") + s.substr(pos);
}

std::string NonFiniteText(double v) {
  if (std::isnan(v)) return "NAN";
  return v > 0 ? "INF" : "-INF";
}

}  // namespace

std::string FormatGeneral(double value, int precision) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  if (value == 0) value = 0;  // no "-0"
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
  return TidyExponent(std::string(buf, r.ptr));
}

std::string FloatText(float value, int decimals) {
  double v = value;
  if (!std::isfinite(v)) return NonFiniteText(v);
  if (v == 0) v = 0;
  char buf[64];
  // Eight significant digits: one before the point and seven after it in scientific form.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 7);
  std::string sci(buf, r.ptr);
  int exponent = 0;
  size_t e = sci.find('e');
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  if (exponent >= 8) return TidyExponent(sci);
  double rounded = 0;
  std::from_chars(sci.data(), sci.data() + sci.size(), rounded);
  r = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, decimals);
  std::string text(buf, r.ptr);
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

std::string BoolText(bool value) {
  return value ? "True" : "False";
}

std::string Hex16(uint64_t value) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "$%016llX", static_cast<unsigned long long>(value));
  return buf;
}

std::string Hex8(uint32_t value) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "$%08X", value);
  return buf;
}

std::string PointerText(const void* p) {
  return Hex16(reinterpret_cast<uintptr_t>(p));
}

bool ParseInt64(std::string_view text, int64_t& value) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  int64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  value = v;
  return true;
}

bool ParseInt32(std::string_view text, int32_t& value) {
  int64_t v = 0;
  if (!ParseInt64(text, v) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool ParseFloat(std::string_view text, double& value) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  // Only digits, one point, an exponent and signs: from_chars would also take "inf" and "nan".
  if (text.find_first_not_of("0123456789.eE+-") != std::string_view::npos) return false;
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

int32_t TextToInt(std::string_view text) {
  int32_t v = 0;
  return ParseInt32(text, v) ? v : 0;
}

float TextToFloat(std::string_view text) {
  double v = 0;
  // A number beyond the single range reads as a text that holds none: it would come back as
  // "INF", which reads as none, so a saved database would not load back as it was.
  if (!ParseFloat(text, v) || std::abs(v) > std::numeric_limits<float>::max()) return 0.0f;
  return ToSingle(v);
}

bool TextIsTrue(std::string_view text) {
  if (LowerAscii(text) == "true") return true;
  int32_t v = 0;
  return ParseInt32(text, v) && v != 0;
}

bool TextToBoolAttribute(std::string_view text) {
  double v = 0;
  if (ParseFloat(text, v)) return v != 0;
  return EqualsIgnoreCase(Trim(text), "true");
}

double RoundHalfEven(double value) {
  return std::nearbyint(value);
}

float ToSingle(double value) {
  constexpr double Max = std::numeric_limits<float>::max();
  if (value > Max) return std::numeric_limits<float>::infinity();
  if (value < -Max) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

int32_t SaturateCode(int64_t code) {
  if (code < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (code > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(code);
}

std::string OneLineText(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n')
      s += "\\n";
    else
      s += c;
  }
  return s;
}

std::string LowerAscii(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool IsIdent(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

int32_t CopyOutText(std::string_view ansi, char* buffer, int32_t* length) {
  if (length == nullptr) return -6;
  if (ansi.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) return -6;
  const auto needed = static_cast<int32_t>(ansi.size() + 1);
  if (*length < needed) {
    *length = needed;
    return -6;
  }
  *length = needed;
  if (buffer != nullptr) {
    std::memcpy(buffer, ansi.data(), ansi.size());
    buffer[ansi.size()] = '\0';
  }
  return 0;
}

std::string FromAnsi(const char* text) {
  return text == nullptr ? std::string() : vsk::Cp1252ToUtf8(text);
}

std::string FromAnsi(const char* text, size_t maxBytes) {
  if (text == nullptr) return {};
  const void* zero = std::memchr(text, 0, maxBytes);
  size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text) : maxBytes;
  return vsk::Cp1252ToUtf8(std::string_view(text, n));
}

std::string ToAnsi(std::string_view utf8) {
  return vsk::Utf8ToCp1252(utf8);
}

}  // namespace dvdc
