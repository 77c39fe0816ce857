// Smart time binning: the widths of a typical decay, the fallback to single bins, and that every
// histogram, however odd, gets M widths that end at its last non-empty point.

#include "fitting/SmartBinning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace vsk {
namespace {

// A Gaussian rise to 10000 counts at bin 100, an exponential fall of 200 bins, 5 counts of
// background from bin 21 on.
std::vector<int64_t> TypicalDecay() {
  std::vector<int64_t> h(1024);
  for (int i = 0; i < 1024; ++i) {
    const double x = (i - 100) / 4.0;
    const double v = i < 100 ? 10000 * std::exp(-x * x / 2) : 10000 * std::exp(-(i - 100) / 200.0);
    h[static_cast<size_t>(i)] = static_cast<int64_t>(v) + (i >= 21 ? 5 : 0);
  }
  return h;
}

int64_t Sum(const std::vector<int32_t>& w) {
  return std::accumulate(w.begin(), w.end(), int64_t{0});
}

TEST(SmartBinning, ATypicalDecayIsFineAtItsPeakAndDoublesAlongItsTail) {
  std::vector<int32_t> w(64);
  ASSERT_TRUE(MakeBinWidths(TypicalDecay(), w, false));
  std::vector<int32_t> expected = {50, 30};
  for (int32_t width = 2, count = 20; width <= 32; width *= 2, count = 9)
    expected.insert(expected.end(), count, width);
  expected.insert(expected.end(), 5, 64);
  expected.push_back(43);
  EXPECT_EQ(w, expected);
  EXPECT_EQ(Sum(w), 1023);  // the last non-empty index
}

TEST(SmartBinning, TheSmoothedPeakGivesUnitFineBins) {
  std::vector<int32_t> w(64);
  MakeBinWidths(TypicalDecay(), w, true);
  EXPECT_EQ(Sum(w), 1023);
  EXPECT_EQ(w[2], 1);
  for (size_t j = 4; j + 1 < w.size(); ++j) EXPECT_TRUE(w[j] == w[j - 1] || w[j] == 2 * w[j - 1]) << j;
}

struct TFallbackCase {
  const char* Name;
  std::vector<int64_t> Hist;
  size_t M;
  bool Result;
  int32_t FirstWidth;  // the rest are 1
};

class SmartBinningFallback : public ::testing::TestWithParam<TFallbackCase> {};

TEST_P(SmartBinningFallback, GivesSingleBinsAfterTheFirstCount) {
  const TFallbackCase& c = GetParam();
  std::vector<int32_t> w(c.M, -7);
  EXPECT_EQ(MakeBinWidths(c.Hist, w, false), c.Result);
  ASSERT_EQ(w.size(), c.M);
  if (c.M == 0) return;
  EXPECT_EQ(w[0], c.FirstWidth);
  for (size_t j = 1; j < c.M; ++j) EXPECT_EQ(w[j], 1) << j;
}

std::vector<int64_t> Sparse() {
  std::vector<int64_t> h(1000, 0);
  h[400] = 7;
  h[420] = 3;  // 21 points from the first to the last count, fewer than M
  return h;
}

INSTANTIATE_TEST_SUITE_P(Cases, SmartBinningFallback,
                         ::testing::Values(TFallbackCase{"AllZero", std::vector<int64_t>(500, 0), 16, true,
                                                         1},
                                           TFallbackCase{"TwoBins", TypicalDecay(), 2, false, 22},
                                           TFallbackCase{"NoBins", TypicalDecay(), 0, false, 0},
                                           TFallbackCase{"FewerCountsThanBins", Sparse(), 64, true, 401},
                                           TFallbackCase{"Empty", {}, 8, true, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SmartBinning, APeakAtTheStartKeepsTheFineRegionThere) {
  for (int peak : {0, 1}) {
    SCOPED_TRACE(peak);
    std::vector<int64_t> h(800);
    for (int i = 0; i < 800; ++i)
      h[static_cast<size_t>(i)] = i < peak ? 0 : 5000 * std::exp(-(i - peak) / 150.0) + 3;
    std::vector<int32_t> w(100);
    MakeBinWidths(h, w, false);
    // The fine region starts at the peak: the start is never raised to first + 2.
    EXPECT_LE(w[0] + w[1], peak + 1);
    EXPECT_GE(Sum(w), 799);
  }
}

// A broad instrument response and a fast decay: the counts rise over about 60 bins and fall to a
// third in 11. The first two bins, which the fitter takes for background alone, stop before the
// rise, and the fine bins reach beyond the peak, for the fitter's long and short GPU curves.
TEST(SmartBinning, AFastFallAfterASlowRiseKeepsTheRiseInTheFineBins) {
  std::vector<int64_t> h(2000);
  for (int i = 0; i < 2000; ++i) {
    const double x = (i - 300) / 20.0;
    h[static_cast<size_t>(i)] = 5 + static_cast<int64_t>(i < 300 ? 10000 * std::exp(-x * x / 2)
                                                                 : 10000 * std::exp(-(i - 300) / 10.0));
  }
  for (size_t m : {700u, 128u}) {
    SCOPED_TRACE(m);
    std::vector<int32_t> w(m);
    ASSERT_TRUE(MakeBinWidths(h, w, false));
    const int32_t start = w[0] + w[1];
    for (int32_t i = 0; i < start; ++i)
      ASSERT_LE(h[static_cast<size_t>(i)], 5 + 100) << i;  // 1 % of the peak
    // Fine bins of a few bins at most up to past the peak.
    int32_t at = start;
    for (size_t j = 2; at <= 300; at += w[j++]) ASSERT_LE(w[j], 4) << j;
  }
}

// Bins that overshoot the last count leave the last width at 0: they cover empty points only.
TEST(SmartBinning, EveryHistogramGetsWidthsThatCoverAllItsCounts) {
  std::mt19937 random(53);
  for (int run = 0; run < 300; ++run) {
    const size_t n = 3 + random() % 5000;
    const size_t m = 3 + random() % 800;
    std::vector<int64_t> h(n, 0);
    const size_t a = random() % n, b = a + random() % (n - a);
    const int kind = run % 3;
    for (size_t i = a; i <= b; ++i)
      h[i] = kind == 0 ? static_cast<int64_t>(random() % 1000)
             : kind == 1
                 ? int64_t{1} << 40  // huge counts
                 : static_cast<int64_t>(1e6 * std::exp(-static_cast<double>(i - a) / (1 + random() % 300)));
    std::vector<int32_t> w(m);
    MakeBinWidths(h, w, run % 7 == 0);
    int64_t first = 0, last = -1;
    for (size_t i = 0; i < n; ++i)
      if (h[i] > 0) {
        if (last < 0) first = static_cast<int64_t>(i);
        last = static_cast<int64_t>(i);
      }
    const bool fallback = last - first < static_cast<int64_t>(m);
    SCOPED_TRACE("n " + std::to_string(n) + " m " + std::to_string(m) + " run " + std::to_string(run));
    for (int32_t v : w) ASSERT_GE(v, 0);
    if (!fallback) {
      EXPECT_GE(Sum(w), last);
    }
  }
}

}  // namespace
}  // namespace vsk
