/*
 * Turns the recent bursts into two outline curves, one for counted bursts and one for those below
 * the threshold, and derives the y range from their heights. BurstTraceYRange expects the curves
 * that BurstBars has filled.
 */
#include "liveview/BurstTraceBars.h"

#include <algorithm>

namespace vsk {

void BurstBars(const std::vector<TBurstRecord>& Bursts, int32_t N, int64_t LastTimeTag, double Resolution,
               int32_t Threshold, std::vector<TBarPoint>& Counted, std::vector<TBarPoint>& TooLow,
               TBurstBarSums& Sums) {
  Counted.clear();
  TooLow.clear();
  Counted.push_back({-1, 0});
  TooLow.push_back({-1, 0});
  Sums = {};
  N = std::clamp(N, 0, static_cast<int32_t>(Bursts.size()));
  // Bursts is ordered newest first, so walking it backwards makes X rise towards 0.
  for (int32_t k = N - 1; k >= 0; --k) {
    const TBurstRecord& b = Bursts[static_cast<size_t>(k)];
    const double xs = -static_cast<double>(LastTimeTag - b.StartTimeTag) * Resolution;
    const double xe = -static_cast<double>(LastTimeTag - b.EndTimeTag) * Resolution;
    // Both end tags belong to the burst: tags 1000 to 1999 at 1e-6 s span 1 ms, and 50 photons
    // give a height of 50000 counts per second.
    const double span = static_cast<double>(b.EndTimeTag - b.StartTimeTag + 1) * Resolution;
    const double h = span > 0 ? static_cast<double>(b.FullIntensity) / span : 0;
    const bool low = b.FullIntensity < Threshold;
    std::vector<TBarPoint>& curve = low ? TooLow : Counted;
    curve.push_back({xs, 0});
    curve.push_back({xs, h});
    curve.push_back({xe, h});
    curve.push_back({xe, 0});
    if (!low) {
      ++Sums.Bursts;
      Sums.Counts += static_cast<double>(b.FullIntensity);
      Sums.LengthTags += static_cast<double>(b.EndTimeTag - b.StartTimeTag);
    }
  }
  Counted.push_back({0, 0});
  TooLow.push_back({0, 0});
}

bool BurstTraceYRange(const std::vector<TBarPoint>& Counted, const std::vector<TBarPoint>& TooLow,
                      double& Min, double& Max) {
  double m1 = 0, m2 = 0;
  for (const TBarPoint& p : Counted) m1 = std::max(m1, p.Y);
  for (const TBarPoint& p : TooLow) m2 = std::max(m2, p.Y);
  if (!(m1 > 0)) return false;
  // Heights of 10 counted and 100 too low give Max = 40 and Min = -2, so tall small bars are cut
  // off instead of flattening the counted ones.
  Max = std::max(m1, std::min(m2, 4 * m1));
  Min = -0.05 * Max;
  return true;
}

}  // namespace vsk
