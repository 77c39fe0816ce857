#pragma once
// The photon counts of up to three channel roles and the length of every burst the finder
// reported, copied once per burst into contiguous, append-only chunks, so that the burst views
// rebuild their histograms from plain arrays: the finder's locked accessors are read once per
// new burst, never per histogram entry.
//
// Threads: any number of drawing threads call Follow (serialised inside); readers on any thread
// read the rows below Count() without a lock, as a row never moves once published.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vsk {

class TBurstFinder;

struct TBurstCountRow {
  float Counts[3];  // per role; NaN when the finder has no such role
  float Length;     // time tags
};

class TBurstCountStore {
 public:
  static constexpr int32_t kChunkBits = 16;
  static constexpr int32_t kChunk = 1 << kChunkBits;
  static constexpr int32_t kMaxChunks = 1 << 14;

  // Copies the bursts the finder reported since the last call; Roles are fast-analysis indices
  // (-1: unused). A finder that holds fewer bursts than copied (a new run) is copied afresh only
  // after Clear.
  void Follow(const TBurstFinder& Finder, const std::array<int32_t, 3>& Roles);
  int32_t Count() const { return FCount.load(std::memory_order_acquire); }
  const TBurstCountRow& Row(int32_t I) const {
    return FChunks[static_cast<size_t>(I >> kChunkBits)][static_cast<size_t>(I & (kChunk - 1))];
  }
  // Forgets every row; only while no reader runs (before a run).
  void Clear();

 private:
  std::mutex FLock;
  std::array<std::unique_ptr<TBurstCountRow[]>, kMaxChunks> FChunks;
  std::atomic<int32_t> FCount{0};
};

}  // namespace vsk
