// The fast lifetime of a planted decay: the mean arrival time of its photons in a window of one
// period, with the photons of earlier pulses and those the period cuts off, back to the lifetime;
// and the response's centre found on its rise.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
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

TEST(FastLifetime, TheResponseCentreLiesAtTheSteepestRise) {
  struct TCase {
    double Tau, BinNs;
    bool Noise;
  };
  // Full resolution (5 ps, with Poisson noise) and the fine bins of a stored image (50 ps).
  const TCase cases[] = {{1.0, 0.005, true}, {4.0, 0.005, true}, {0.5, 0.005, true},
                         {1.0, 0.05, false}, {4.0, 0.05, true},  {2.5, 0.0125, true}};
  std::mt19937_64 random(5);
  for (const TCase& c : cases) {
    const int bins = static_cast<int>(std::lround(25 / c.BinNs));
    std::vector<double> h = PeriodicDecay(c.Tau, 1.5, 0.12, 25, bins, 2e6);
    std::vector<double> t(static_cast<size_t>(bins));
    for (int i = 0; i < bins; ++i) {
      t[static_cast<size_t>(i)] = (i + 0.5) * c.BinNs;
      if (c.Noise)
        h[static_cast<size_t>(i)] =
            std::poisson_distribution<int64_t>(h[static_cast<size_t>(i)] + 1e-9)(random);
    }
    EXPECT_NEAR(ResponseCentre(h.data(), t.data(), h.size()), 1.5, 0.012)
        << c.Tau << " ns in bins of " << c.BinNs;
  }
  const double flat[3] = {5, 5, 5}, times[3] = {0, 1, 2};
  EXPECT_EQ(ResponseCentre(flat, times, 3), 0);
  EXPECT_EQ(ResponseCentre(flat, times, 0), 0);
}

}  // namespace
}  // namespace vsk
