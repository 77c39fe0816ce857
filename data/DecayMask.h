#pragma once
// The time bins of a decay that a fit or a clustering uses.

#include <cstdint>
#include <vector>

namespace vsk {

struct TDecayMask {
  std::vector<int32_t> Mask;  // one flag per time bin; > 0 takes part
  int32_t NumPoints = 0;      // the sum of the flags
};

}  // namespace vsk
