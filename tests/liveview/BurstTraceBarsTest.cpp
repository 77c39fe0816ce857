// The bars of the live burst trace: position, width and height of a burst, the curve it goes
// on by its size, the one-second window, and the plot's y range.
#include <gtest/gtest.h>

#include <vector>

#include "liveview/BurstTraceBars.h"
#include "tests/liveview/BurstTestSupport.h"

namespace vsk {
namespace {

constexpr double kRes = 25e-9;  // seconds per time tag
constexpr int64_t kSecond = 40'000'000;

TBurstRecord Burst(int64_t Start, int64_t Length, int64_t Photons) {
  return {Start, Start + Length, Photons, {}};
}

TEST(BurstTraceBars, ABurstIsAsWideAsItLastedAndAsHighAsItsRate) {
  struct Case {
    int32_t Threshold;
    bool Counted;
  } cases[] = {{100, true}, {150, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Threshold);
    // 120 photons over 2 ms (80 000 tags), ending 0.1 s before the newest time tag.
    const int64_t t = 10 * kSecond;
    const std::vector<TBurstRecord> bursts{Burst(t - kSecond / 10 - 80'000, 80'000, 120)};
    std::vector<TBarPoint> on, off;
    TBurstBarSums sums;
    BurstBars(bursts, 1, t, kRes, c.Threshold, on, off, sums);
    const std::vector<TBarPoint>& bar = c.Counted ? on : off;
    const std::vector<TBarPoint>& other = c.Counted ? off : on;
    ASSERT_EQ(bar.size(), 6u);
    ASSERT_EQ(other.size(), 2u);  // only (-1, 0) and (0, 0)
    EXPECT_EQ(bar.front().X, -1);
    EXPECT_EQ(bar.back().X, 0);
    EXPECT_NEAR(bar[2].X, -0.102, 1e-12);
    EXPECT_NEAR(bar[3].X - bar[2].X, 0.002, 1e-12);
    EXPECT_NEAR(bar[2].Y, 60000, 1);
    EXPECT_EQ(bar[1].Y, 0);
    EXPECT_EQ(bar[4].Y, 0);
    EXPECT_EQ(sums.Bursts, c.Counted ? 1 : 0);
    EXPECT_EQ(sums.Counts, c.Counted ? 120 : 0);
    EXPECT_EQ(sums.LengthTags, c.Counted ? 80'000 : 0);
  }
}

TEST(BurstTraceBars, TheLastSecondAndAlwaysTheNewestBurst) {
  const int64_t t = 20 * kSecond;
  test::TFakeBurstFinder f;
  f.List = {Burst(t - 3 * kSecond, 100, 200), Burst(t - kSecond - 1, 100, 200), Burst(t - kSecond, 100, 200),
            Burst(t - 1000, 100, 200)};
  std::vector<TBurstRecord> buffer(kMaxTraceBursts);
  ASSERT_EQ(CollectRecentBursts(f, t, kRes, buffer), 2);  // the one a tag older than a second stops it
  EXPECT_EQ(buffer[0].StartTimeTag, t - 1000);
  EXPECT_EQ(buffer[1].StartTimeTag, t - kSecond);

  // Bars go from the oldest to the newest.
  std::vector<TBarPoint> on, off;
  TBurstBarSums sums;
  BurstBars(buffer, 2, t, kRes, 0, on, off, sums);
  ASSERT_EQ(on.size(), 10u);
  EXPECT_LT(on[1].X, on[5].X);

  test::TFakeBurstFinder old;
  old.List = {Burst(t - 5 * kSecond, 100, 200)};
  EXPECT_EQ(CollectRecentBursts(old, t, kRes, buffer), 1);  // older than a second, still drawn

  std::vector<TBurstRecord> small(2);
  test::TFakeBurstFinder many;
  for (int i = 0; i < 5; ++i) many.List.push_back(Burst(t - 100 * i, 10, 200));
  EXPECT_EQ(CollectRecentBursts(many, t, kRes, small), 2);  // no more than the buffer holds
  test::TFakeBurstFinder none;
  EXPECT_EQ(CollectRecentBursts(none, t, kRes, buffer), 0);
}

TEST(BurstTraceBars, YRangeAndHistogramRanges) {
  double lo = 0, hi = 0;
  const std::vector<TBarPoint> on{{-1, 0}, {-0.5, 100}, {0, 0}};
  EXPECT_TRUE(BurstTraceYRange(on, {{-1, 0}, {-0.2, 1000}}, lo, hi));
  EXPECT_EQ(hi, 400);  // small bursts raise it to four times the counted ones at most
  EXPECT_EQ(lo, -20);
  EXPECT_TRUE(BurstTraceYRange(on, {{-0.2, 150}}, lo, hi));
  EXPECT_EQ(hi, 150);
  EXPECT_FALSE(BurstTraceYRange({{-1, 0}, {0, 0}}, {{-0.2, 150}}, lo, hi));

  float mn = 0, mx = 0;
  BurstHistRange(500, 400, mn, mx);
  EXPECT_EQ(mn, 500);
  EXPECT_FLOAT_EQ(mx, 500.1f);
  BurstHistRange(0, 10, mn, mx);
  EXPECT_EQ(mx, 10);
}

}  // namespace
}  // namespace vsk
