// Whether an FCS curve holds a correlation above its noise: curves made by hand, and the offline
// correlation of photons that do not correlate against that of blinking emitters (PoCL's
// processor device).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "analysis/FCSCorrelationNoise.h"
#include "analysis/OfflineCorrelation.h"
#include "tests/analysis/CorrelationPrograms.h"
#include "tests/analysis/CorrelationStreams.h"

namespace vsk {
namespace {

// 100 lags from 1 µs to 100 ms, a diffusion curve of amplitude `amp` and diffusion time 0.1 ms
// under Gaussian noise of a standard deviation that grows from `sd` at the short lags to 3 sd.
struct TCurve {
  std::vector<float> Lag, G, Sd;
};
TCurve Diffusion(double amp, double sd, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, 1);
  TCurve c;
  for (int32_t k = 0; k < 100; ++k) {
    const double lag = 1e-3 * std::pow(1e5, k / 99.0);  // ms
    const double s = sd * (1 + 2 * k / 99.0);
    c.Lag.push_back(static_cast<float>(lag));
    c.G.push_back(static_cast<float>(amp / (1 + lag / 0.1) + s * noise(random)));
    c.Sd.push_back(static_cast<float>(s));
  }
  return c;
}

TEST(CorrelationNoise, OnlyACurveBeyondItsErrorsIsAboveTheNoise) {
  const std::vector<int32_t> firstHalf(50, 1);
  std::vector<int32_t> lastHalf(100, 0);
  for (size_t k = 50; k < 100; ++k) lastHalf[k] = 1;
  const struct {
    const char* Name;
    TCurve Curve;
    std::vector<int32_t> Mask;
    bool Above;
    int32_t Points;
  } cases[] = {
      {"noise alone", Diffusion(0, 0.04, 1), {}, false, 100},
      {"five molecules", Diffusion(0.2, 0.04, 2), {}, true, 100},
      {"354 molecules in that noise", Diffusion(1.0 / 354, 0.04, 3), {}, false, 100},
      {"five molecules, the lags to fit before the correlation's end", Diffusion(0.2, 0.04, 4), firstHalf, true,
       50},
      {"five molecules, the lags to fit beyond its end", Diffusion(0.2, 0.04, 5), lastHalf, false, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TCorrelationNoise check = CheckCorrelationNoise(c.Curve.Lag, c.Curve.G, c.Curve.Sd, c.Mask);
    EXPECT_EQ(check.AboveNoise, c.Above) << check.Significance;
    EXPECT_EQ(check.Points, c.Points);
  }

  // Points without a value or an error take no part; fewer than three are not judged.
  TCurve flat = Diffusion(0, 0.04, 6);
  flat.G[3] = std::numeric_limits<float>::quiet_NaN();
  flat.Sd[4] = 0;
  flat.Sd[5] = std::numeric_limits<float>::infinity();
  flat.Lag[6] = 0;
  TCorrelationNoise check = CheckCorrelationNoise(flat.Lag, flat.G, flat.Sd);
  EXPECT_EQ(check.Points, 96);
  EXPECT_FALSE(check.AboveNoise);
  check = CheckCorrelationNoise({0.1f, 0.2f}, {0.5f, 0.5f}, {0.01f, 0.01f});
  EXPECT_EQ(check.Points, 2);
  EXPECT_TRUE(check.AboveNoise);

  // A smooth correlation whose errors say far more than it scatters (noise of 0.0004 with errors
  // given as 4) is above the noise by its level over its steps.
  TCurve overrated = Diffusion(0.2, 0.0004, 8);
  for (float& sd : overrated.Sd) sd *= 1e4f;
  check = CheckCorrelationNoise(overrated.Lag, overrated.G, overrated.Sd);
  EXPECT_LT(check.Significance, kNoiseSigmas);
  EXPECT_GT(check.Smoothness, kNoiseSmoothness);
  EXPECT_TRUE(check.AboveNoise);

  // Errors that say less than the points scatter do not make noise a correlation: the noise of
  // errors of 0.04 with errors given as 0.03.
  TCurve underrated = Diffusion(0, 0.04, 7);
  for (float& sd : underrated.Sd) sd *= 0.75f;
  EXPECT_FALSE(CheckCorrelationNoise(underrated.Lag, underrated.G, underrated.Sd).AboveNoise);

  const TCurve noise = Diffusion(0, 0.04, 1);
  EXPECT_EQ(NothingToFitLines(CheckCorrelationNoise(noise.Lag, noise.G, noise.Sd))[0],
            "No correlation above the noise");
}

constexpr double kUnit = 25e-9;  // s

// AA, BB and AB with their standard deviations.
struct TCorrelations {
  std::vector<float> Lag, G[3], Sd[3];
};

// The offline correlation of `photons` (channels 1 and 2) in cascades of 16 points up to 50 ms.
TCorrelations Correlate(const std::vector<TBufferPhoton>& photons) {
  const test::TPhotonList list(photons);
  TOfflineFCSResult r;
  r.NSub = 16;
  for (double span = 0; span < 0.05 / kUnit; ++r.NumCurvePoints) span += std::ldexp(1.0, r.NumCurvePoints / r.NSub);
  r.GlobRes = static_cast<float>(kUnit);
  r.ChanA.set(1);
  r.ChanB.set(2);
  r.DoFCS = true;
  r.TOfflineResult::PrepareSettings();
  r.PhotonBuffer = list.First;
  r.NumPhotons = list.Count;
  r.GlobalLastTimeTag = photons.back().TimeTag;
  EXPECT_TRUE(TOfflineFCSResult::DoFLCSCorrelation(r, r.FLCSFilter(), r.FLCSFilterB(),
                                                   [](int32_t, int32_t, bool&) {}));
  TCorrelations c;
  c.Lag.assign(r.XAxis().begin(), r.XAxis().end());
  const std::vector<double>* curves[3][2] = {{&r.yAA, &r.yAAErr}, {&r.yBB, &r.yBBErr}, {&r.yAB, &r.yABErr}};
  for (int i = 0; i < 3; ++i) {
    c.G[i].assign(curves[i][0]->begin(), curves[i][0]->end());
    c.Sd[i].assign(curves[i][1]->begin(), curves[i][1]->end());
  }
  return c;
}

class CorrelationNoiseOfPhotons : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::StartCorrelationPrograms(); }
};

// Photons that arrive at random (6e4 per second, as the blinking emitters give) correlate to
// zero within the errors the correlation gives them: none of AA, BB and AB of twelve runs is
// above the noise, while each of the blinking emitters' is. (Over 120 such runs, 360 curves, the
// strongest decay was at most 4.0 times its error and the shortest lags' level at most 0.6 times
// their steps; the blinking emitters' decays are 25 to 32 times their errors.)
TEST_F(CorrelationNoiseOfPhotons, RandomPhotonsAreBelowTheNoiseAndBlinkingEmittersAbove) {
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 random(seed);
    std::exponential_distribution<double> gap(6e4);
    std::uniform_int_distribution<int> channel(1, 2);
    std::vector<TBufferPhoton> photons;
    for (double t = gap(random); t < 3; t += gap(random))
      photons.push_back({static_cast<int64_t>(t / kUnit), static_cast<uint8_t>(channel(random)), 100});
    const TCorrelations r = Correlate(photons);
    for (int i = 0; i < 3; ++i) {
      const TCorrelationNoise check = CheckCorrelationNoise(r.Lag, r.G[i], r.Sd[i]);
      EXPECT_GT(check.Points, 50);
      EXPECT_FALSE(check.AboveNoise) << check.Significance << " over " << check.Points << " points";
    }
  }
  const TCorrelations r = Correlate(test::BlinkingEmitterPhotons(3, kUnit, 1));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(CheckCorrelationNoise(r.Lag, r.G[i], r.Sd[i]).AboveNoise) << i;
}

}  // namespace
}  // namespace vsk
