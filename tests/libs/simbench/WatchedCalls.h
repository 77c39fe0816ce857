#pragma once
// The simulated TCSPC unit's entry points in the bench's record of the watched thread, for tests
// that check which thread reaches the unit.

#include <cstdint>
#include <string>

#include "libs/simbench/SimBench.h"

namespace vsk::test {

// The "unit." lines recorded since SimBench_WatchThread, each followed by a space; "" when none.
inline std::string WatchedUnitCalls() {
  int32_t length = 0;
  if (SimBench_GetWatchedCalls(nullptr, &length) != 0 || length <= 0) return {};
  std::string calls(static_cast<size_t>(length), '\0');
  if (SimBench_GetWatchedCalls(calls.data(), &length) != 0) return "(unreadable record)";
  if (const size_t end = calls.find('\0'); end != std::string::npos) calls.resize(end);
  std::string unit;
  for (size_t at = calls.find("unit."); at != std::string::npos; at = calls.find("unit.", at + 1))
    unit += calls.substr(at, calls.find('\n', at) - at) + " ";
  return unit;
}

}  // namespace vsk::test
