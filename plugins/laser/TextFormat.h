#pragma once
// Number and Boolean texts of the plug-in's log lines, the same in every locale.

#include <charconv>
#include <string>

namespace morvi {

inline std::string FixedOneDecimal(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  return std::string(buffer, result.ptr);
}

inline std::string GeneralFloat(float value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

inline const char* BoolText(bool value) {
  return value ? "True" : "False";
}

}  // namespace morvi
