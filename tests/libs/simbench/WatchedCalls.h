#pragma once
// The bench's record of the watched thread's calls into the simulated libraries (the TCSPC unit's
// among them), for tests that check which thread reaches a device.

#include <cstdint>
#include <string>

#include "libs/simbench/SimBench.h"

namespace vsk::test {

inline constexpr char kUnreadableRecord[] = "(unreadable record)";

// Every entry point recorded since SimBench_WatchThread, a line each; "" when none.
inline std::string WatchedCalls() {
  int32_t length = 0;
  if (SimBench_GetWatchedCalls(nullptr, &length) != 0 || length <= 0) return {};
  std::string calls(static_cast<size_t>(length), '\0');
  if (SimBench_GetWatchedCalls(calls.data(), &length) != 0) return kUnreadableRecord;
  if (const size_t end = calls.find('\0'); end != std::string::npos) calls.resize(end);
  return calls;
}

// The "unit." lines recorded since SimBench_WatchThread, each followed by a space; "" when none.
inline std::string WatchedUnitCalls() {
  const std::string calls = WatchedCalls();
  if (calls == kUnreadableRecord) return calls;
  std::string unit;
  for (size_t at = calls.find("unit."); at != std::string::npos; at = calls.find("unit.", at + 1))
    unit += calls.substr(at, calls.find('\n', at) - at) + " ";
  return unit;
}

}  // namespace vsk::test
