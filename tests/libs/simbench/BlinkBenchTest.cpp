// A planted species that blinks: its emission switches on and off as a two-state Markov process,
// so the counts' autocorrelation decays at the sum of the two rates with the amplitude off/on and
// the mean brightness is the on share of its brightness; a species that does not blink streams
// the records it always did.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "libs/simbench/SimBench.h"
#include "tests/libs/simbench/BenchRecords.h"

namespace vsk {
namespace {

using test::BenchStreamRecords;
using test::DecodeBenchRecords;
using test::LoadBenchSample;
using test::TBenchEvent;

// The photons of a T3 stream counted in bins of `binSyncs` syncs.
std::vector<double> Counts(const std::vector<uint32_t>& records, int64_t binSyncs, size_t bins) {
  std::vector<double> n(bins, 0.0);
  for (const TBenchEvent& e : DecodeBenchRecords(records, 3)) {
    if (e.Markers != 0) continue;
    const size_t b = static_cast<size_t>(e.Time / binSyncs);
    if (b < bins) n[b] += 1;
  }
  return n;
}

// Bins of 10 µs at the default 40 MHz sync.
constexpr int64_t kBinSyncs = 400;
constexpr double kBinS = 10e-6;

TEST(BlinkBench, IntensityCorrelatesAtTheSumOfTheRatesWithTheOnShareAsMeanBrightness) {
  struct Case {
    double On, Off;
  };
  const Case cases[] = {{1000, 1000}, {1000, 3000}, {3000, 1000}};
  const double brightness = 1e6, seconds = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "on " << c.On << " off " << c.Off);
    LoadBenchSample(
        "[bench]\ndark_cps = 0\ndead_time_ns = 0\nafterpulse = 0\n[species a]\nbrightness_cps = 1e6\n"
        "on_per_s = " +
        std::to_string(c.On) + "\noff_per_s = " + std::to_string(c.Off) + "\n[region r]\nspecies = a\n");
    const double start = 20;
    const size_t bins = static_cast<size_t>(seconds / kBinS);
    const std::vector<double> n = Counts(BenchStreamRecords(3, 11, start, start + seconds), kBinSyncs, bins);
    double mean = 0;
    for (double v : n) mean += v;
    mean /= static_cast<double>(bins);
    const double share = c.On / (c.On + c.Off), k = c.On + c.Off;
    EXPECT_NEAR(mean / kBinS, brightness * share, 0.05 * brightness * share);
    // G(τ) = <n(t) n(t+τ)> / <n>² - 1 = off/on · exp(-kτ) beyond the zero lag (shot noise).
    // ln G against τ over the lags where G is well above its noise gives the rate.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int points = 0;
    for (size_t lag = 1; lag * kBinS <= 1.5 / k; ++lag) {
      double sum = 0;
      for (size_t i = 0; i + lag < bins; ++i) sum += n[i] * n[i + lag];
      const double g = sum / static_cast<double>(bins - lag) / (mean * mean) - 1;
      const double tau = static_cast<double>(lag) * kBinS;
      const double expected = c.Off / c.On * std::exp(-k * tau);
      EXPECT_NEAR(g, expected, 0.06 * c.Off / c.On + 0.05 * expected) << "lag " << tau;
      ASSERT_GT(g, 0);
      sx += tau, sy += std::log(g), sxx += tau * tau, sxy += tau * std::log(g);
      ++points;
    }
    ASSERT_GE(points, 3);
    const double slope = (points * sxy - sx * sy) / (points * sxx - sx * sx);
    EXPECT_NEAR(-slope, k, 0.05 * k);
  }
}

// What the stream of a non-blinking sample held before species could blink, pinned by a digest of
// its records (seed 5, T3 and T2); the keys at zero are no keys.
uint64_t Digest(const std::vector<uint32_t>& records) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t r : records) h = (h ^ r) * 1099511628211ull;
  return h ^ records.size();
}

TEST(BlinkBench, ASpeciesThatDoesNotBlinkStreamsAsBefore) {
  const std::string head = "[bench]\nafterpulse = 0.01\n[species a]\nbrightness_cps = 3e6\ndecay = 1:1 3:1\n";
  const std::string region = "[region r]\nshape = rect -5 -5 5 5\nspecies = a\n";
  const struct {
    const char* Name;
    std::string Text;
  } cases[] = {
      {"no keys", head + region},
      {"keys at zero", head + "on_per_s = 0\noff_per_s = 0\n" + region},
  };
  // Digests of the streams before blinking was added (the same sample, seed and spans).
  const uint64_t kT3 = 7993197407590819910ull, kT2 = 8962695448519282299ull;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    LoadBenchSample(c.Text);
    const std::vector<uint32_t> t3 = BenchStreamRecords(3, 5, 30, 30.05),
                                t2 = BenchStreamRecords(2, 5, 40, 40.02);
    ASSERT_GT(t3.size(), 100000u);
    EXPECT_EQ(Digest(t3), kT3);
    EXPECT_EQ(Digest(t2), kT2);
  }
}

TEST(BlinkBench, RatesMustNotBeNegative) {
  for (const char* key : {"on_per_s = -1", "off_per_s = -0.5", "on_per_s = fast", "off_per_s = 1 2"}) {
    SCOPED_TRACE(key);
    const std::string text = std::string("[species a]\n") + key + "\n[region r]\nspecies = a\n";
    char error[256] = "";
    EXPECT_NE(SimBench_LoadSampleText(text.c_str(), error, sizeof error), 0);
    EXPECT_NE(std::string(error).find("line 2"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace vsk
