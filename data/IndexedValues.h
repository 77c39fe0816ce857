#pragma once
// Index-checked access to the per-point arrays of the stored curves: a getter out of range gives
// NaN, a setter out of range does nothing.

#include <cstdint>
#include <limits>
#include <vector>

namespace vsk::detail {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <class T>
bool InRange(const std::vector<T>& values, int32_t idx) {
  return idx >= 0 && static_cast<size_t>(idx) < values.size();
}

inline double ValueAt(const std::vector<double>& values, int32_t idx) {
  return InRange(values, idx) ? values[static_cast<size_t>(idx)] : kNaN;
}

inline void PutAt(std::vector<double>& values, int32_t idx, double value) {
  if (InRange(values, idx)) values[static_cast<size_t>(idx)] = value;
}

}  // namespace vsk::detail
