// The online correlator's standard deviations against the scatter of its averaged curve over
// repeated independent runs: seeded streams of blinking emitters, sliced as the tracer slices
// them and correlated job by job on PoCL's processor device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "liveview/online/OnlineCorrelator.h"
#include "tests/analysis/CorrelationPrograms.h"
#include "tests/analysis/CorrelationStreams.h"

namespace vsk {
namespace {

using namespace onlinefcs;

constexpr double kUnit = 25e-9;
constexpr double kSlice = 0.2;        // s
constexpr double kLongestLag = 0.15;  // s

// `seconds` of blinking emitters' photons (tests/analysis/CorrelationStreams.h), in this test's
// time unit.
std::vector<TBufferPhoton> Photons(double seconds, uint64_t seed) {
  return test::BlinkingEmitterPhotons(seconds, kUnit, seed);
}

struct TRunResult {
  std::vector<float> Lag;  // ms
  std::vector<TFCSValue> Mean, Sd;
  int32_t Curves = 0;
};

// One run on 0.2 s slices, cut and handed over one after the other as the tracer does, each job
// reading its slice and the next; lags up to 150 ms in cascades of 16 points. The averaged curve
// and its deviations after each of `after` jobs (in rising order).
std::vector<TRunResult> RunOnce(const std::vector<int32_t>& after, uint64_t seed) {
  const int32_t jobs = after.back();
  const int32_t nsub = 16;
  int32_t points = 0;
  for (double span = 0; span < kLongestLag / kUnit; ++points) span += std::ldexp(1.0, points / nsub);
  TOnlineFCSResult ofr;
  {
    std::lock_guard lock(ofr.CurveLock);
    ofr.ConfigureFCS({nsub, points, kUnit});
    ofr.CreateXAxis(kUnit);
  }
  ofr.MeasT = kSlice / kUnit;
  const int32_t slices = jobs + 1;
  const std::vector<TBufferPhoton> photons = Photons(kSlice * slices, seed);
  std::vector<PPseudoPixel> pixels;
  size_t next = 0;
  for (int32_t k = 0; k < slices; ++k) {
    PPseudoPixel p = NewPseudoPixel();
    p->StartTime = std::llround(k * kSlice / kUnit);
    TPhotonBuffer* b = p->Data;
    const int64_t end = std::llround((k + 1) * kSlice / kUnit);
    for (; next < photons.size() && photons[next].TimeTag < end; ++next) {
      if (b->Index >= kPhotonsPerBuffer) b = b->Next = new TPhotonBuffer;
      b->Photons[static_cast<size_t>(b->Index++)] = photons[next];
      ++p->NumPhotons;
    }
    if (!pixels.empty()) pixels.back()->NextPseudopixel = p;
    pixels.push_back(p);
  }
  TCorrelationScratch scratch;
  std::vector<TRunResult> results;
  for (int32_t j = 0; j < jobs; ++j) {
    DoFLCSCorrelate(scratch, pixels[static_cast<size_t>(j)], 2, j, ofr);
    if (std::find(after.begin(), after.end(), j + 1) == after.end()) continue;
    std::lock_guard lock(ofr.CurveLock);
    TRunResult& r = results.emplace_back();
    r.Curves = ofr.NumCurves;
    r.Lag = ofr.RealXAxis;
    r.Sd = ofr.FinalSTD;
    for (const TFCSValue& v : ofr.FinalCurve)
      r.Mean.push_back({v.AA / ofr.NumCurves, v.BB / ofr.NumCurves, v.AB / ofr.NumCurves});
  }
  for (PPseudoPixel p : pixels) ReleasePseudoPixel(p);
  return results;
}

class OnlineCorrelatorSpread : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::StartCorrelationPrograms(); }
};

// The mean standard deviation the runs store against the scatter of their averaged curves, over
// the lags of a band, for AA, BB and AB, in 30 runs after 30 curves (the spread of single curves)
// and after 90 (of the chunk means, with a chunk under way). The scatter of 30 runs is known to
// some 13 % at one lag; averaged over a band, to a few percent.
TEST_F(OnlineCorrelatorSpread, StandardDeviationMatchesTheScatterOverRuns) {
#if defined(VSK_SANITIZED_BUILD)
  // Thirty runs of the correlator on the processor's OpenCL device, minutes of work under a
  // sanitizer; the arithmetic is the same in every build, and the correlator's memory and threads
  // are checked by the other tests of this program.
  GTEST_SKIP() << "a statistical check of thirty runs";
#endif
  const int32_t runs = 30;
  struct {
    const char* Name;
    int32_t Jobs;
  } cases[] = {{"single curves", 30}, {"chunks of 20", 90}};
  std::vector<std::vector<TRunResult>> results(std::size(cases));
  for (int32_t r = 0; r < runs; ++r) {
    const std::vector<TRunResult> run =
        RunOnce({cases[0].Jobs, cases[1].Jobs}, 1000 + static_cast<uint64_t>(r));
    ASSERT_EQ(run.size(), std::size(cases));
    for (size_t c = 0; c < run.size(); ++c) results[c].push_back(run[c]);
  }
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    SCOPED_TRACE(c.Name);
    const std::vector<TRunResult>& all = results[k];
    ASSERT_EQ(all[0].Curves, c.Jobs);
    struct {
      const char* Name;
      double From, To;  // ms
    } bands[] = {{"short lags", 0, 0.2}, {"middle lags", 0.2, 2}, {"long lags", 20, 150}};
    for (const auto& b : bands) {
      SCOPED_TRACE(b.Name);
      double ratio[3] = {0, 0, 0};
      int32_t points = 0;
      for (size_t i = 0; i < all[0].Lag.size(); ++i) {
        if (all[0].Lag[i] < b.From || all[0].Lag[i] >= b.To) continue;
        ++points;
        for (int32_t curve = 0; curve < 3; ++curve) {
          auto of = [curve](const TFCSValue& v) { return curve == 0 ? v.AA : curve == 1 ? v.BB : v.AB; };
          double mean = 0, squares = 0, sd = 0;
          for (const TRunResult& r : all) {
            mean += of(r.Mean[i]);
            squares += of(r.Mean[i]) * of(r.Mean[i]);
            sd += of(r.Sd[i]);
          }
          mean /= runs;
          const double scatter = std::sqrt((squares - runs * mean * mean) / (runs - 1));
          ratio[curve] += sd / runs / scatter;
        }
      }
      ASSERT_GT(points, 20);
      for (int32_t curve = 0; curve < 3; ++curve) {
        const double r = ratio[curve] / points;
        EXPECT_GT(r, 0.75) << "curve " << curve << ": stored over scattered";
        EXPECT_LT(r, 1.3) << "curve " << curve << ": stored over scattered";
      }
    }
  }
}

}  // namespace
}  // namespace vsk
