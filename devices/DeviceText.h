#pragma once
// Small text helpers of the device layer's log lines and messages.

#include <exception>
#include <string>

namespace vsk {

// "True" or "False".
inline const char* BoolToStr(bool b) {
  return b ? "True" : "False";
}

// The general number format of log lines: up to 15 significant digits, a full stop, no trailing
// zeros ("40", "0.25", "1.5E-5").
std::string FloatToStrG(double value);

// The readable class name of a caught exception ("std::runtime_error").
std::string ExceptionClassName(const std::exception& e);

}  // namespace vsk
