#pragma once
// Counts the allocations of every thread of the test program between Start and Count.

#include <atomic>
#include <cstdint>

namespace vsk::test {

extern std::atomic<bool> GCountAllocations;
extern std::atomic<int64_t> GAllocations;

class TAllocationCount {
 public:
  TAllocationCount() {
    GAllocations = 0;
    GCountAllocations = true;
  }
  ~TAllocationCount() { GCountAllocations = false; }
  int64_t Count() const { return GAllocations.load(); }
};

}  // namespace vsk::test
