#pragma once
// The time-offset tool's tests on a clock of their own: the simulated TCSPC unit times its
// histogram acquisitions by it (or, stopped, never ends one, for the time-out).

#include <cstdint>

#include "devices/SimulationTCSPC.h"

namespace vsk::test {

inline uint64_t gOffsetToolClockMs = 0;

class TClockedUnit : public TSimulationTCSPC {
 public:
  static inline bool NeverStops = false;

 protected:
  uint64_t NowMs() override { return NeverStops ? 0 : gOffsetToolClockMs; }

 public:
  // The unit's thread calls the overrides above: it ends before they go.
  ~TClockedUnit() override { FUnit.Stop(); }
};

}  // namespace vsk::test
