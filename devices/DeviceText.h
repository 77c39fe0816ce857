#pragma once
// Small text helpers of the device layer's log lines and messages.

#include <exception>
#include <string>

#include "platform/TypeName.h"

namespace vsk {

// "True" or "False".
inline const char* BoolToStr(bool b) {
  return b ? "True" : "False";
}

// The general number format of log lines: up to 15 significant digits, a full stop, no trailing
// zeros, the exponent form below 1e-5, as every number text of the program ("40", "0.25",
// "0.000015", "1.5E-6").
std::string FloatToStrG(double value);

}  // namespace vsk
