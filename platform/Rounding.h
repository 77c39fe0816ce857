#pragma once
// Rounding a floating-point value to a 32-bit integer the way the device values need it.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vsk {

// The nearest integer, halves to the even neighbour, saturated at the 32-bit limits; 0 for NaN.
// Adding and taking away 1.5 x 2^52 rounds in the default rounding mode, as nearbyint does, but
// without a library call: pixel loops round several times per pixel.
inline int32_t RoundToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  constexpr double kShift = 6755399441055744.0;
  return static_cast<int32_t>((value + kShift) - kShift);
}

}  // namespace vsk
