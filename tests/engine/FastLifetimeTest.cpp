// The fast lifetime of a planted decay: the mean arrival time of its photons in a window of one
// period, with the photons of earlier pulses and those the period cuts off, back to the lifetime;
// and the response and the evenly spread photons found in the decay itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "engine/FastLifetime.h"

namespace vsk {
namespace {

// The decay of a Gaussian response (FWHM `Fwhm`, centre `Centre`) and one lifetime, excited once
// per `Period`, in `Bins` bins of one width over the period: the expected counts of each bin for
// `Photons` photons, with those of all pulses before.
std::vector<double> PeriodicDecay(double Tau, double Centre, double Fwhm, double Period, int Bins,
                                  double Photons) {
  std::vector<double> h(static_cast<size_t>(Bins), 0);
  const double sigma = Fwhm / 2.3548, w = Period / Bins;
  const int fine = 4;
  const double wrap = 1 / -std::expm1(-Period / Tau);  // the pulses before, summed
  double total = 0;
  for (int i = 0; i < Bins; ++i)
    for (int f = 0; f < fine; ++f) {
      const double t = (i + (f + 0.5) / fine) * w;
      double v = 0;
      for (int g = -30; g <= 30; ++g) {
        const double s = Centre + g * sigma / 10;
        v += std::exp(-0.5 * (g / 10.0) * (g / 10.0)) *
             std::exp(-std::fmod(t - s + 8 * Period, Period) / Tau) * wrap;
      }
      h[static_cast<size_t>(i)] += v;
      total += v;
    }
  for (double& v : h) v *= Photons / total;
  return h;
}

TEST(FastLifetime, TheMeanOfAPeriodicDecayGivesItsLifetime) {
  struct TCase {
    double Tau, Period, Zero;
  };
  // 40 and 80 MHz, a response early and late in the window, lifetimes short and long against the
  // period.
  const TCase cases[] = {{1.0, 25, 1.5},   {2.5, 25, 1.5},   {4.0, 25, 1.5},   {4.0, 12.5, 1.5},
                         {2.5, 12.5, 1.5}, {1.0, 12.5, 1.5}, {6.0, 12.5, 3.0}, {10, 25, 0.5},
                         {0.2, 12.5, 1.5}, {2.0, 12.5, 5.0}};
  for (const TCase& c : cases) {
    const int bins = 1000;
    const std::vector<double> h = PeriodicDecay(c.Tau, c.Zero, 0.12, c.Period, bins, 1e6);
    double n = 0, s = 0;
    for (int i = 0; i < bins; ++i) {
      n += h[static_cast<size_t>(i)];
      s += h[static_cast<size_t>(i)] * (i + 0.5) * c.Period / bins;
    }
    const TFastLifetime fast(c.Zero, c.Period);
    EXPECT_NEAR(fast(s / n), c.Tau, 0.01 * c.Tau + 0.002) << c.Tau << " ns in " << c.Period << " ns";
    // The analytic mean it inverts.
    EXPECT_NEAR(TFastLifetime::MeanOf(c.Tau, c.Zero, c.Period), s / n, 0.005 * c.Tau + 0.002) << c.Tau;
  }
}

TEST(FastLifetime, MeansOutsideWhatLifetimesGiveAndWindowsWithoutAPeriod) {
  const TFastLifetime fast(1.5, 25);
  EXPECT_EQ(fast(1.5), 0);
  EXPECT_EQ(fast(0.3), 0) << "a mean before the response";
  EXPECT_EQ(fast(12.5), 25) << "the flat window of dark counts";
  EXPECT_TRUE(std::isnan(fast(NAN)));
  // Without a period the mean after the zero stands.
  EXPECT_DOUBLE_EQ(TFastLifetime(1.5, 0)(3.0), 1.5);
  EXPECT_DOUBLE_EQ(TFastLifetime(30, 25)(31.0), 1.0) << "a zero beyond the window";
  EXPECT_EQ(TFastLifetime(1.5, 0)(1.0), 0);
}

// Expected counts of a decay of several lifetimes (ns and shares of the decay's photons) behind a
// Gaussian response of width `Sigma` at `Centre`, excited once per `Period`, with `Flat` of all
// photons spread evenly over the period, in bins of the given edges (ns): each bin integrated at
// fine steps, the response as a sum of narrow slices, the pulses before summed.
std::vector<double> MixedDecay(const std::vector<std::pair<double, double>>& Decay, double Centre, double Sigma,
                               double Period, double Flat, const std::vector<double>& Edges, double Photons) {
  const size_t bins = Edges.size() - 1;
  std::vector<double> h(bins, 0);
  double total = 0;
  for (size_t i = 0; i < bins; ++i) {
    const int steps = std::max(4, static_cast<int>(std::ceil((Edges[i + 1] - Edges[i]) / 0.002)));
    for (int f = 0; f < steps; ++f) {
      const double t = Edges[i] + (f + 0.5) / steps * (Edges[i + 1] - Edges[i]);
      double v = 0;
      for (int g = -60; g <= 60; ++g) {
        const double x = g / 10.0, weight = std::exp(-0.5 * x * x);
        const double since = std::fmod(t - (Centre + x * Sigma) + 8 * Period, Period);
        for (const auto& [tau, share] : Decay)
          v += weight * share / tau * std::exp(-since / tau) / -std::expm1(-Period / tau);
      }
      h[i] += v * (Edges[i + 1] - Edges[i]) / steps;
    }
    total += h[i];
  }
  for (size_t i = 0; i < bins; ++i)
    h[i] = Photons * ((1 - Flat) * h[i] / total + Flat * (Edges[i + 1] - Edges[i]) / Edges.back());
  return h;
}

std::vector<double> EvenEdges(double Period, double Bin) {
  std::vector<double> e;
  const int n = static_cast<int>(std::lround(Period / Bin));
  for (int i = 0; i <= n; ++i) e.push_back(i * Period / n);
  return e;
}

// The fine bins of a stored image: two bins before the rise, fine ones over it and bins that
// double along the tail, as a run's measured decay gives them.
std::vector<double> StoredEdges(double Period, double RiseStart, double Fine) {
  std::vector<double> e{0, RiseStart / 2, RiseStart};
  for (int i = 0; i < 64; ++i) e.push_back(e.back() + Fine);
  double w = 2 * Fine;
  for (int i = 0; e.back() + w < Period && e.size() < 128; ++i) {
    e.push_back(e.back() + w);
    if (i % 8 == 7) w *= 2;
  }
  e.push_back(Period);
  return e;
}

// The fast lifetimes of an image whose decay of all pixels is `Counts` on those edges.
TBinnedFastLifetime OnEdges(const std::vector<double>& Counts, const std::vector<double>& Edges, double Period) {
  const std::vector<double> from(Edges.begin(), Edges.end() - 1), to(Edges.begin() + 1, Edges.end());
  return TBinnedFastLifetime(Counts.data(), from.data(), to.data(), Counts.size(), Period);
}

TEST(FastLifetime, TheResponseLiesWhereItWasPlantedAndTheFlatPhotonsAreTold) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<double, double>> Decay;
    double Centre, Period;
    std::vector<double> Edges;
    double FlatShare;  // planted; a negative one may come out as anything the fit cannot tell
  };
  const double flat = 0.001;
  const TCase cases[] = {
      // The steepest point of the rise lies 7 to 10 ps before the centre at lifetimes near the
      // response's width.
      {"0.25 ns", {{0.25, 1}}, 1.5, 25, EvenEdges(25, 0.005), flat},
      {"0.25 to 0.40 ns beside 1.8 ns", {{0.25, 0.25}, {0.32, 0.25}, {0.40, 0.25}, {1.8, 0.25}}, 1.5, 25,
       EvenEdges(25, 0.005), flat},
      {"the same in stored bins", {{0.25, 0.25}, {0.32, 0.25}, {0.40, 0.25}, {1.8, 0.25}}, 1.5, 25,
       StoredEdges(25, 1.2, 0.0125), flat},
      {"1 to 4 ns at 80 MHz", {{1.0, 0.3}, {2.5, 0.3}, {4.0, 0.4}}, 1.5, 12.5, EvenEdges(12.5, 0.012), -1},
      {"8 and 12 ns wrapping at 80 MHz", {{8, 0.5}, {12, 0.5}}, 1.5, 12.5, EvenEdges(12.5, 0.012), -1},
      {"a late response at 20 MHz", {{1.2, 1}}, 10, 50, EvenEdges(50, 0.04), flat},
      // The flat part not told: lifetimes shorter than the response's width in the mixture made
      // its rise lopsided, the centre 1.5 ps late.
      {"0.4 to 4 ns, a late response at 20 MHz", {{0.4, 0.05}, {1.2, 0.15}, {2.5, 0.3}, {4.0, 0.5}}, 10, 50,
       EvenEdges(50, 0.04), -1},
      {"a response at the period's start", {{0.6, 1}}, 0.1, 25, EvenEdges(25, 0.005), flat},
      {"a response at the period's end", {{0.6, 1}}, 24.9, 25, EvenEdges(25, 0.005), flat},
      // A part of a few thousandths of the photons whose decay is nearly even over the period, as
      // a fit that cannot tell the flat part puts in its stead: the decay reaches as far as the
      // lifetimes of its photons, not over the period.
      {"0.4 ns and a 0.3 % part of 100 ns", {{0.4, 0.997}, {100, 0.003}}, 1.5, 25, EvenEdges(25, 0.005), -1},
  };
  std::mt19937_64 random(7);
  for (const TCase& c : cases) {
    std::vector<double> h = MixedDecay(c.Decay, c.Centre, 0.051, c.Period, flat, c.Edges, 4e6);
    for (double& v : h) v = static_cast<double>(std::poisson_distribution<int64_t>(v + 1e-9)(random));
    const TDecayResponse r = FindResponse(h.data(), c.Edges.data(), h.size(), c.Period);
    ASSERT_TRUE(r.Fitted) << c.Name;
    EXPECT_NEAR(r.Centre, c.Centre, 0.001) << c.Name;
    EXPECT_NEAR(r.Width, 0.051, 0.003) << c.Name;
    if (c.FlatShare >= 0)
      EXPECT_NEAR(r.FlatShare, c.FlatShare, 0.25 * c.FlatShare) << c.Name;
    else
      EXPECT_LE(r.FlatShare, 0.01) << c.Name;
    // The decay reaches five of its longest lifetimes after the centre (the fit's lifetimes lie a
    // quarter apart: within two of them), where that lies within the period.
    double longest = 0;
    for (const auto& [tau, share] : c.Decay)
      if (share >= 0.01) longest = std::max(longest, tau);
    if (5 * longest < 0.8 * c.Period) {
      EXPECT_GE(r.Reach, 0.8 * 5 * longest) << c.Name;
      EXPECT_LE(r.Reach, 1.6 * 5 * longest) << c.Name;
    } else {
      EXPECT_EQ(r.Reach, HUGE_VAL) << c.Name;
    }
  }
}

// The whole way from a uniform field's decay to its fast lifetime: the mean of its photons, from
// the centre and flat share found in the same decay, gives the lifetime within 1 %, the flat
// photons' share of 0.1 % alone would add 4 % at 0.25 ns.
TEST(FastLifetime, AShortLifetimesMeanGivesItsLifetimeFromTheDecaysOwnResponse) {
  for (const double tau : {0.25, 0.32, 0.40, 1.8}) {
    const std::vector<double> edges = StoredEdges(25, 1.2, 0.0125);
    const std::vector<double> h = MixedDecay({{tau, 1}}, 1.5, 0.051, 25, 0.001, edges, 4e6);
    double n = 0, s = 0;
    for (size_t k = 0; k < h.size(); ++k) {
      n += h[k];
      s += h[k] * 0.5 * (edges[k] + edges[k + 1]);
    }
    const TFastLifetime fast = OnEdges(h, edges, 25).Whole();
    EXPECT_NEAR(fast(s / n), tau, 0.01 * tau) << tau << " ns";
  }
}

// A response late in the period: the stored bins' two wide ones before the rise hold the photons
// of the pulses before, counted at their centres one period later, in a window from the rise's
// start. At 80 MHz they are 4.4 ns wide; taken as if each photon lay at its bin's centre, a 2.5 ns
// lifetime read 7 % long, 1 ns 3 %.
TEST(FastLifetime, TheWideBinsBeforeALateRiseKeepTheLifetimesOfTheirPhotons) {
  struct TCase {
    double Tau, Period, Centre, Fine;
  };
  const TCase cases[] = {{0.32, 12.5, 9, 0.012}, {1.0, 12.5, 9, 0.012}, {2.5, 12.5, 9, 0.012},
                         {4.0, 12.5, 9, 0.012},  {0.4, 50, 10, 0.04},   {4.0, 50, 10, 0.04}};
  for (const TCase& c : cases) {
    // In the window from the rise's start: the fine bins and the tail's, then the two wide ones.
    const double riseStart = c.Centre - 0.15;
    const std::vector<double> stored = StoredEdges(c.Period, riseStart, c.Fine);
    std::vector<double> edges;
    for (size_t k = 2; k < stored.size(); ++k) edges.push_back(stored[k] - riseStart);
    for (size_t k = 1; k <= 2; ++k) edges.push_back(stored[k] + c.Period - riseStart);
    const std::vector<double> h = MixedDecay({{c.Tau, 1}}, 0.15, 0.051, c.Period, 0.001, edges, 4e6);
    double n = 0, s = 0;
    for (size_t k = 0; k < h.size(); ++k) {
      n += h[k];
      s += h[k] * 0.5 * (edges[k] + edges[k + 1]);
    }
    const TFastLifetime fast = OnEdges(h, edges, c.Period).Whole();
    EXPECT_NEAR(fast(s / n), c.Tau, 0.01 * c.Tau) << c.Tau << " ns at " << 1e3 / c.Period << " MHz";
    // A response too faint to fit: a decay that starts at its centre.
    const std::vector<double> from(edges.begin(), edges.end() - 1), to(edges.begin() + 1, edges.end());
    const TFastLifetime unfitted(fast.Zero(), c.Period, fast.FlatShare(), 0, from.data(), to.data(),
                                 h.size());
    EXPECT_NEAR(unfitted(s / n), c.Tau, 0.02 * c.Tau) << c.Tau << " ns without the response's width";
  }
}

TEST(FastLifetime, AHistogramWithoutARiseKeepsTheSteepestPoint) {
  const double flat[3] = {5, 5, 5}, edges[4] = {0, 1, 2, 3};
  EXPECT_EQ(FindResponse(flat, edges, 3, 3).Centre, 0.5);
  EXPECT_FALSE(FindResponse(flat, edges, 3, 3).Fitted);
  EXPECT_FALSE(FindResponse(flat, edges, 0, 3).Fitted);
  // Too few photons for a shape: the steepest point of their rise.
  const double few[6] = {0, 1, 20, 30, 10, 2}, fewEdges[7] = {0, 1, 2, 3, 4, 5, 6};
  const TDecayResponse r = FindResponse(few, fewEdges, 6, 6);
  EXPECT_FALSE(r.Fitted);
  EXPECT_GT(r.Centre, 1);
  EXPECT_LT(r.Centre, 3);
  EXPECT_EQ(r.FlatShare, 0);
}

}  // namespace
}  // namespace vsk
