/*
 * Copies newly reported bursts into chunked rows under a lock and publishes them by a release
 * store of the count, which pairs with the acquire load in Count.
 */
#include "liveview/BurstCountStore.h"

#include <cmath>
#include <limits>

#include "analysis/BurstFinder.h"

namespace vsk {

void TBurstCountStore::Follow(const TBurstFinder& Finder, const std::array<int32_t, 3>& Roles) {
  std::lock_guard lock(FLock);
  int32_t n = FCount.load(std::memory_order_relaxed);
  // The cap of 65536 * 16384 = 2^30 rows keeps n within int32_t.
  const int64_t total = std::min<int64_t>(Finder.NumBursts(), int64_t{kChunk} * kMaxChunks);
  if (n >= total) return;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  TBurstRecord b;
  for (; n < total; ++n) {
    // A failed read leaves n at this burst, so the next call tries it again.
    if (!Finder.GetOneBurst(n, b)) break;
    // Burst 65537 lands in chunk 1, row 1.
    auto& chunk = FChunks[static_cast<size_t>(n >> kChunkBits)];
    if (!chunk) chunk = std::make_unique<TBurstCountRow[]>(kChunk);
    TBurstCountRow& row = chunk[static_cast<size_t>(n & (kChunk - 1))];
    for (size_t r = 0; r < 3; ++r) {
      const int32_t idx = Roles[r];
      row.Counts[r] = idx >= 0 && static_cast<size_t>(idx) < b.Values.size()
                          ? static_cast<float>(b.Values[static_cast<size_t>(idx)].Intensity)
                          : kNaN;
    }
    row.Length = static_cast<float>(b.EndTimeTag - b.StartTimeTag);
    // Published one by one, so that a reader never waits for a long first copy.
    if ((n & 1023) == 1023) FCount.store(n + 1, std::memory_order_release);
  }
  FCount.store(n, std::memory_order_release);
}

// Chunks stay allocated, and the next Follow overwrites their rows in place.
void TBurstCountStore::Clear() {
  std::lock_guard lock(FLock);
  FCount.store(0, std::memory_order_release);
}

}  // namespace vsk
