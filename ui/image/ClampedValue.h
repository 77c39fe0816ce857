#pragma once
// How an image layer keeps a value: within ±1e20, so that the colouring never meets an infinity,
// and a missing value (NaN) below every scale. Shared by the layers' own filling and the analyses
// that write into their columns directly.

#include <algorithm>
#include <cmath>

namespace vsk {

inline float ClampedValue(float value) {
  return std::isnan(value) ? -1e20f : std::clamp(value, -1e20f, 1e20f);
}

}  // namespace vsk
