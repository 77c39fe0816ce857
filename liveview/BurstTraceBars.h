#pragma once
// The bars of the live burst trace: every burst of the last second drawn over the count rate,
// as wide as it lasted and as high as its mean count rate, those below the minimum size apart
// from the counted ones.

#include <cstdint>
#include <vector>

#include "analysis/BurstFinder.h"

namespace vsk {

struct TBarPoint {
  double X = 0;  // seconds before the newest time tag, negative
  double Y = 0;  // counts per second
};

// What the counted bars of one frame add to the running averages.
struct TBurstBarSums {
  int32_t Bursts = 0;
  double Counts = 0;
  double LengthTags = 0;
};

constexpr int32_t kMaxTraceBursts = 1000;

// Copies the bursts to draw into Buffer, newest first: the newest always, every older one while
// it started at most one second before LastTimeTag, at most Buffer.size(). Answers how many.
// Finder needs NumBursts() and GetOneBurst(i, record) (the burst finder's locked accessors).
template <class TFinder>
int32_t CollectRecentBursts(const TFinder& Finder, int64_t LastTimeTag, double Resolution,
                            std::vector<TBurstRecord>& Buffer) {
  const double second = Resolution > 0 ? 1 / Resolution : 0;
  int32_t n = 0;
  for (int64_t i = Finder.NumBursts() - 1; i >= 0 && n < static_cast<int32_t>(Buffer.size()); --i) {
    if (!Finder.GetOneBurst(i, Buffer[static_cast<size_t>(n)])) continue;
    if (n > 0 && static_cast<double>(LastTimeTag - Buffer[static_cast<size_t>(n)].StartTimeTag) > second)
      break;
    ++n;
  }
  return n;
}

// The two bar curves from Bursts[0 … N-1] (newest first): each starts at (-1, 0), gets four
// points per bar from the oldest to the newest and ends at (0, 0). Only counted bars add to Sums.
// The curves keep their capacity, so a frame allocates nothing once they have grown.
void BurstBars(const std::vector<TBurstRecord>& Bursts, int32_t N, int64_t LastTimeTag, double Resolution,
               int32_t Threshold, std::vector<TBarPoint>& Counted, std::vector<TBarPoint>& TooLow,
               TBurstBarSums& Sums);

// The fixed y range of the upper plot: the counted bars decide, the small ones may raise it to
// four times that; false when there is no counted bar (the plot scales itself).
bool BurstTraceYRange(const std::vector<TBarPoint>& Counted, const std::vector<TBarPoint>& TooLow,
                      double& Min, double& Max);

// A histogram range from a setting: a minimum at or above the maximum gives minimum … minimum + 0.1.
inline void BurstHistRange(float AMin, float AMax, float& Min, float& Max) {
  Min = AMin;
  Max = AMin >= AMax ? AMin + 0.1f : AMax;
}

}  // namespace vsk
