// The E and S values of a burst from its three counts, with and without background and factors,
// and the sample hints of the live burst FRET view from the burst rate and the two populations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "liveview/BurstFRETValues.h"

namespace vsk {
namespace {

TEST(BurstFRETValues, EAndSOfABurst) {
  const TBurstFRETFactors neutral{0, 1, 1, 0};
  const TBurstFRETFactors alpha{0.1, 1, 1, 0};
  const TBurstFRETFactors beta0{0, 0, 1, 0};
  const TBurstFRETFactors gamma2{0, 1, 2, 0};
  const TBurstFRETFactors delta{0, 1, 1, 0.1};
  struct Case {
    const char* Name;
    TBurstCounts Counts;
    TBurstBackground Backgr;
    const TBurstFRETFactors* Factors;
    double E, S;  // NaN: no entry
  } cases[] = {
      {"raw", {50, 60, 40, 1000}, {}, nullptr, 0.6, 100.0 / 150},
      {"neutral factors equal raw", {50, 60, 40, 1000}, {}, &neutral, 0.6, 100.0 / 150},
      // F'' = 60 − 0.1·40 = 56 over 96.
      {"alpha", {50, 60, 40, 1000}, {}, &alpha, 56.0 / 96, 96.0 / 146},
      {"beta 0 keeps A", {50, 60, 40, 1000}, {}, &beta0, 0.6, 100.0 / 150},
      {"gamma", {50, 60, 40, 1000}, {}, &gamma2, 60.0 / 140, 140.0 / 190},
      {"delta", {50, 60, 40, 1000}, {}, &delta, 55.0 / 95, 95.0 / 145},
      // 1000 tags of 1 µs = 1 ms: 10 000 cps take 10 counts.
      {"background", {50, 60, 40, 1000}, {10000, 10000, 10000}, nullptr, 50.0 / 80, 80.0 / 120},
      {"99 photons under 100", {33, 33, 33, 1000}, {}, nullptr, NAN, NAN},
      {"F + D of 0", {100, 0, 0, 1000}, {}, nullptr, NAN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    double e = 0, s = 0;
    BurstES(c.Counts, c.Backgr, 1e-6, 100, c.Factors, e, s);
    if (std::isnan(c.E))
      EXPECT_TRUE(std::isnan(e));
    else
      EXPECT_NEAR(e, c.E, 1e-12);
    if (std::isnan(c.S))
      EXPECT_TRUE(std::isnan(s));
    else
      EXPECT_NEAR(s, c.S, 1e-12);
  }
  double e = 0, s = 0;
  BurstES({0, 0, 0, 10}, {}, 1e-6, 0, nullptr, e, s);  // nothing at all: both denominators 0
  EXPECT_TRUE(std::isnan(e) && std::isnan(s));
}

TEST(BurstFRETValues, AnisotropyAndOneDimensionalFRETOfABurst) {
  struct Aniso {
    const char* Name;
    double P, Q, ParaBackgr, PerpBackgr, G, L1, L2;
    double R;  // NaN: no entry
  } aniso[] = {
      {"plain", 300, 100, 0, 0, 1, 0, 0, 0.4},
      {"equal weights", 300, 100, 0, 0, 1, 1.0 / 3, 1.0 / 3, 2.0},
      {"G scales the perpendicular counts", 300, 100, 0, 0, 2, 0, 0, 100.0 / 700},
      // 1000 tags of 1 µs: 50 000 cps take 50 photons of the parallel channel.
      {"background", 300, 100, 50000, 0, 1, 0, 0, 150.0 / 450},
      {"zero denominator", 300, 0, 0, 0, 1, 0, 1.0 / 3, -1},
      {"99 under 100", 60, 39, 0, 0, 1, 0, 0, NAN},
  };
  for (const Aniso& c : aniso) {
    SCOPED_TRACE(c.Name);
    const double r = BurstAnisotropy(c.P, c.Q, 1000, 1e-6, c.ParaBackgr, c.PerpBackgr, c.G, c.L1, c.L2, 100);
    if (std::isnan(c.R))
      EXPECT_TRUE(std::isnan(r));
    else
      EXPECT_NEAR(r, c.R, 1e-12);
  }
  struct OneD {
    double F, D, Alpha, Gamma, E;
  } oned[] = {
      {60, 40, 0, 1, 0.6},          {60, 40, 0.1, 1, 56.0 / 96},  // 0.583
      {60, 40, 0.1, 2, 56.0 / 136},                               // 0.412
      {40, 59, 0, 1, NAN},                                        // 99 under 100
      {100, 0, 1, 0, 1.0},
  };
  for (const OneD& c : oned) {
    SCOPED_TRACE(testing::Message() << c.F << " " << c.Alpha << " " << c.Gamma);
    const double e = Burst1DFRET(c.F, c.D, c.Alpha, c.Gamma, 100);
    if (std::isnan(c.E))
      EXPECT_TRUE(std::isnan(e));
    else
      EXPECT_NEAR(e, c.E, 1e-12);
  }
  EXPECT_TRUE(std::isnan(Burst1DFRET(0, 100, 0, 0, 1)));  // F'' + D'' of 0
  EXPECT_EQ(BurstMinPhotons(0), 1);
  EXPECT_EQ(BurstMinPhotons(-5), 1);
  EXPECT_EQ(BurstMinPhotons(150), 150);
}

TEST(BurstFRETValues, CacheComputesEachBurstOnceUntilInvalidated) {
  TBurstESCache cache;
  int32_t computed = 0;
  double factor = 1;
  auto compute = [&](int32_t i, double& E, double& S) {
    ++computed;
    E = i * factor;
    S = -i * factor;
  };
  EXPECT_EQ(cache.Get(0, 3, compute), 3);
  EXPECT_EQ(cache.Get(1, 3, compute), -3);
  EXPECT_EQ(computed, 1);
  EXPECT_EQ(cache.Get(0, 4, compute), 4);
  EXPECT_EQ(computed, 2);
  factor = 2;  // new factors: the kept pair is stale
  cache.Invalidate();
  EXPECT_EQ(cache.Get(1, 4, compute), -8);
  EXPECT_EQ(computed, 3);
}

TEST(BurstFRETValues, HintsFromRateAndPopulations) {
  TBurstHints h;
  // 150 bursts at 12 bursts/s without donor-only bursts: too concentrated, no donor-only.
  EXPECT_EQ(h.Due(150, 12, 1), (std::vector<int32_t>{kHintTooConcentrated, kHintNoDonorOnly}));
  EXPECT_EQ(h.Due(150, 2, 3), (std::vector<int32_t>{kHintNoDonorOnly, kHintNoAcceptorOnly}));
  EXPECT_TRUE(h.Due(100, 12, 3).empty());  // not above 100 bursts: too early to say
  EXPECT_TRUE(h.Due(150, 9.99, 0).empty());

  // Six samples above 10 bursts/s in the ring; a second call within 10 s takes none.
  uint32_t t = 0;
  for (int i = 0; i < 6; ++i) {
    t += 10001;
    h.Sample(t, 20);
    h.Sample(t + 5000, 0.01);
  }
  EXPECT_EQ(h.Due(150, 2, 0), (std::vector<int32_t>{kHintEvaporation}));
  for (int i = 0; i < 30; ++i) h.Sample(t += 10001, 0.05);
  EXPECT_EQ(h.Due(150, 0.05, 0), (std::vector<int32_t>{kHintAdsorption}));
  // The tick count wraps after 49 days; sampling goes on.
  TBurstHints w;
  for (int i = 0; i < 6; ++i) w.Sample(0xFFFFF000u + 10001u * i, 30);
  EXPECT_EQ(w.Due(150, 2, 0), (std::vector<int32_t>{kHintEvaporation}));
  for (int32_t id : {10, 11, 12, 14, 15}) EXPECT_FALSE(BurstHintText(id).empty());
  EXPECT_TRUE(BurstHintText(13).empty());
}

}  // namespace
}  // namespace vsk
