#pragma once
// Rounding a floating-point value to a 32-bit integer the way the device values need it.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vsk {

// The nearest integer, halves to the even neighbour, saturated at the 32-bit limits; 0 for NaN.
inline int32_t RoundToInt32(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::clamp(std::nearbyint(value), -2147483648.0, 2147483647.0));
}

}  // namespace vsk
