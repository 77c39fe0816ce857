#pragma once
// A stand-in for the burst finder's locked burst accessors, holding a plain list of bursts.

#include <cstdint>
#include <vector>

#include "analysis/BurstFinder.h"

namespace vsk::test {

struct TFakeBurstFinder {
  std::vector<TBurstRecord> List;
  int64_t NumBursts() const { return static_cast<int64_t>(List.size()); }
  bool GetOneBurst(int64_t i, TBurstRecord& B) const {
    if (i < 0 || i >= NumBursts()) return false;
    B = List[static_cast<size_t>(i)];
    return true;
  }
};

}  // namespace vsk::test
