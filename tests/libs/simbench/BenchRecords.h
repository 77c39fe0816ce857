#pragma once
// What the tests of the simulated bench read out of a record stream: markers in order with their
// times, and photons with their channel and decay bin, decoded as the unit's formats say; and
// the streams themselves, of a sample given as text.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libs/simbench/SimBench.h"

namespace vsk::test {

struct TBenchEvent {
  int64_t Time;     // syncs (T3) or time-tag units (T2), from the stream's start
  int32_t Markers;  // 0: a photon
  int32_t Channel;
  int32_t DTime;
};

// Each event of the records in order to `Visit`, without keeping them.
template <class TVisit>
void VisitBenchRecords(const std::vector<uint32_t>& records, int mode, TVisit&& Visit) {
  int64_t ofl = 0;
  const int64_t wrap = mode == 3 ? 1024 : int64_t{1} << 25;
  for (uint32_t r : records) {
    const int32_t channel = static_cast<int32_t>((r >> 25) & 0x3F);
    const int64_t t = mode == 3 ? (r & 0x3FF) : (r & 0x1FFFFFF);
    if (r & 0x80000000u) {
      if (channel == 63) {
        ofl += (t == 0 ? 1 : t) * wrap;
        continue;
      }
      Visit(TBenchEvent{ofl + t, channel, 0, 0});
      continue;
    }
    Visit(TBenchEvent{ofl + t, 0, channel, mode == 3 ? static_cast<int32_t>((r >> 10) & 0x7FFF) : 0});
  }
}

inline std::vector<TBenchEvent> DecodeBenchRecords(const std::vector<uint32_t>& records, int mode) {
  std::vector<TBenchEvent> out;
  VisitBenchRecords(records, mode, [&out](const TBenchEvent& e) { out.push_back(e); });
  return out;
}

inline void LoadBenchSample(const std::string& text) {
  char error[256];
  ASSERT_EQ(SimBench_LoadSampleText(text.c_str(), error, sizeof error), 0) << error;
}

// Every record of a stream from `start` to `until` (bench seconds).
inline std::vector<uint32_t> BenchStreamRecords(int mode, uint64_t seed, double start, double until,
                                                int channels = 4) {
  SimBenchStream* s = SimBench_StreamOpen(mode, 5, channels, seed, start);
  std::vector<uint32_t> all, chunk(1 << 15);
  for (int64_t n; (n = SimBench_StreamFill(s, chunk.data(), static_cast<int64_t>(chunk.size()), until)) > 0;)
    all.insert(all.end(), chunk.begin(), chunk.begin() + n);
  SimBench_StreamClose(s);
  return all;
}

}  // namespace vsk::test
