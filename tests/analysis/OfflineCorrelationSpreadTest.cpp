// The offline correlation's standard deviations of a run too short for segments, against the
// scatter of its curve over independent runs: seeded streams of blinking emitters correlated on
// PoCL's processor device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "analysis/OfflineCorrelation.h"
#include "tests/analysis/CorrelationPrograms.h"
#include "tests/analysis/CorrelationStreams.h"

namespace vsk {
namespace {

constexpr double kUnit = 25e-9;       // s
constexpr double kLongestLag = 0.15;  // s

struct TRun {
  std::vector<double> Lag;  // ms
  std::vector<double> Curve[3], Err[3];
  int32_t Segments = 0;
};

// One run of `seconds` of blinking emitters correlated in cascades of 16 points up to 150 ms;
// filtered, the photons weigh 1.5 at micro time 0 and 0.5 at 1, each at one of them at random.
TRun CorrelateOnce(double seconds, bool filtered, uint64_t seed) {
  std::vector<TBufferPhoton> photons = test::BlinkingEmitterPhotons(seconds, kUnit, seed);
  std::mt19937_64 gen(seed);
  for (TBufferPhoton& p : photons) p.DTime = static_cast<uint16_t>(gen() & 1);
  const test::TPhotonList list(photons);
  TOfflineFCSResult r;
  r.NSub = 16;
  for (double span = 0; span < kLongestLag / kUnit; ++r.NumCurvePoints)
    span += std::ldexp(1.0, r.NumCurvePoints / r.NSub);
  r.GlobRes = static_cast<float>(kUnit);
  r.ChanA.set(1);
  r.ChanB.set(2);
  r.DoFCS = !filtered;
  if (filtered) r.SetFilterA({1.5, 0.5}), r.SetFilterB({1.5, 0.5});
  r.TOfflineResult::PrepareSettings();
  r.PhotonBuffer = list.First;
  r.NumPhotons = list.Count;
  r.GlobalLastTimeTag = photons.back().TimeTag;
  TRun run;
  const bool ok = TOfflineFCSResult::DoFLCSCorrelation(
      r, r.FLCSFilter(), r.FLCSFilterB(), [&](int32_t, int32_t all, bool&) { run.Segments = all; });
  if (!ok) return run;
  run.Lag = r.XAxis();
  run.Curve[0] = r.yAA, run.Curve[1] = r.yBB, run.Curve[2] = r.yAB;
  run.Err[0] = r.yAAErr, run.Err[1] = r.yBBErr, run.Err[2] = r.yABErr;
  return run;
}

class OfflineCorrelationSpread : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::StartCorrelationPrograms(); }
};

// The mean standard deviation the runs store against the scatter of their curves, over the lags
// of a band, for AA, BB and AB, in 30 runs of each case: runs of 40 and of 10 times the longest
// lag, plain and filtered. The scatter of 30 runs is known to some 13 % at one lag; averaged over
// a band, to a few percent. At single lags the bounds are wide enough for that 13 %.
TEST_F(OfflineCorrelationSpread, StandardDeviationOfOneSegmentMatchesTheScatterOverRuns) {
#if defined(VSK_SANITIZED_BUILD)
  // Ninety correlations of seconds of photons, minutes of work under a sanitizer; the arithmetic
  // is the same in every build, and the correlation's memory and threads are checked by the other
  // tests of this program.
  GTEST_SKIP() << "a statistical check of thirty runs per case";
#endif
  const int32_t runs = 30;
  struct {
    const char* Name;
    double Seconds;
    bool Filtered;
  } cases[] = {{"6 s", 6, false}, {"6 s filtered", 6, true}, {"1.5 s", 1.5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TRun> all;
    for (int32_t r = 0; r < runs; ++r) {
      all.push_back(CorrelateOnce(c.Seconds, c.Filtered, 2000 + static_cast<uint64_t>(r)));
      ASSERT_FALSE(all.back().Lag.empty());
      ASSERT_EQ(all.back().Segments, 1);
    }
    struct {
      const char* Name;
      double From, To;  // ms
    } bands[] = {
        {"short lags", 0, 0.2}, {"middle lags", 0.2, 2}, {"late lags", 2, 20}, {"long lags", 20, 150}};
    for (const auto& b : bands) {
      SCOPED_TRACE(b.Name);
      double ratio[3] = {0, 0, 0}, lo[3] = {9, 9, 9}, hi[3] = {0, 0, 0};
      int32_t points = 0;
      for (size_t i = 0; i < all[0].Lag.size(); ++i) {
        if (all[0].Lag[i] < b.From || all[0].Lag[i] >= b.To) continue;
        ++points;
        for (int32_t curve = 0; curve < 3; ++curve) {
          double mean = 0, squares = 0, sd = 0;
          for (const TRun& r : all) {
            mean += r.Curve[curve][i];
            squares += r.Curve[curve][i] * r.Curve[curve][i];
            sd += r.Err[curve][i];
          }
          mean /= runs;
          const double ratioHere = sd / runs / std::sqrt((squares - runs * mean * mean) / (runs - 1));
          ratio[curve] += ratioHere;
          lo[curve] = std::min(lo[curve], ratioHere);
          hi[curve] = std::max(hi[curve], ratioHere);
        }
      }
      ASSERT_GT(points, 10);
      for (int32_t curve = 0; curve < 3; ++curve) {
        const double r = ratio[curve] / points;
        EXPECT_GT(r, 0.75) << "curve " << curve << ": stored over scattered";
        EXPECT_LT(r, 1.3) << "curve " << curve << ": stored over scattered";
        EXPECT_GT(lo[curve], 0.5) << "curve " << curve << ": stored over scattered at one lag";
        EXPECT_LT(hi[curve], 1.8) << "curve " << curve << ": stored over scattered at one lag";
      }
    }
  }
}

}  // namespace
}  // namespace vsk
