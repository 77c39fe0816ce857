// The tests' own maximum-likelihood reference fit: its decay shapes against a brute-force
// convolution, and its fits of decays drawn with Poisson noise by the tests' decay generator.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "tests/fitting/DecayGenerator.h"
#include "tests/fitting/PoissonMLFit.h"

namespace vsk::test {
namespace {

// Bins over a period as a file stores them: the first half of the period in fine bins, then
// wider ones, doubling.
TMLBins FileLikeBins(double PeriodNs, double FineNs) {
  TMLBins b;
  b.PeriodNs = PeriodNs;
  double t = 0, w = FineNs;
  while (t < PeriodNs - 1e-9) {
    if (t >= PeriodNs / 2 && b.Size() % 16 == 0 && t + 4 * w <= PeriodNs) w *= 2;
    const double width = std::min(w, PeriodNs - t);
    b.Start.push_back(t);
    b.Width.push_back(width);
    t += width;
  }
  return b;
}

// The share of each bin by brute force: the periodic decay on a grid of dt (that divides the
// period and the response's centre) convolved round the period with the Gaussian, summed into
// the bins.
std::vector<double> BruteForceShape(const TMLBins& Bins, const TMLResponse& R, double Tau, double dt) {
  const auto n = static_cast<size_t>(std::llround(Bins.PeriodNs / dt));
  std::vector<double> decay(n), kernel(n, 0.0), conv(n, 0.0);
  const double wrap = 1 / -std::expm1(-Bins.PeriodNs / Tau);
  for (size_t i = 0; i < n; ++i) decay[i] = std::exp(-(static_cast<double>(i) + 0.5) * dt / Tau) * wrap * dt / Tau;
  const auto half = static_cast<int64_t>(std::ceil(7 * R.SigmaNs / dt));
  double ksum = 0;
  for (int64_t j = -half; j <= half; ++j) ksum += std::exp(-0.5 * std::pow(static_cast<double>(j) * dt / R.SigmaNs, 2));
  for (int64_t j = -half; j <= half; ++j) {
    const double k = std::exp(-0.5 * std::pow(static_cast<double>(j) * dt / R.SigmaNs, 2)) / ksum;
    const auto shift = static_cast<int64_t>(std::llround(R.CentreNs / dt)) + j;
    for (size_t i = 0; i < n; ++i)
      conv[static_cast<size_t>(((static_cast<int64_t>(i) + shift) % static_cast<int64_t>(n) +
                                static_cast<int64_t>(n)) %
                               static_cast<int64_t>(n))] += k * decay[i];
  }
  // The bins tile the period in order.
  std::vector<double> s(Bins.Size(), 0.0);
  size_t b = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = (static_cast<double>(i) + 0.5) * dt;
    while (b + 1 < Bins.Size() && t >= Bins.Start[b] + Bins.Width[b]) ++b;
    s[b] += conv[i];
  }
  return s;
}

TEST(PoissonMLFit, ShapesAreTheConvolutionOfThePeriodicDecayWithTheResponse) {
  struct TCase {
    const char* Name;
    double Period, Centre, Sigma, Tau, Grid;
  } cases[] = {
      {"short, early", 25.0, 1.5, 0.051, 0.25, 0.001},
      {"long at 80 MHz", 12.5, 1.5, 0.051, 5.0, 0.001},
      {"wrapped twice", 12.5, 2.0, 0.051, 30.0, 0.001},
      {"response round the period's end", 12.5, 12.45, 0.051, 2.5, 0.001},
      {"wide response", 50.0, 10.0, 0.3, 1.2, 0.005},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Bins whose edges lie on the brute force's grid.
    const TMLBins bins = FileLikeBins(c.Period, 50 * c.Grid);
    const TMLResponse r{c.Centre, c.Sigma};
    const std::vector<double> s = MLShape(bins, r, c.Tau), brute = BruteForceShape(bins, r, c.Tau, c.Grid);
    double sum = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      sum += s[i];
      // The brute force's grid is good to about (dt / sigma)^2 / 24 of the response's part.
      EXPECT_NEAR(s[i], brute[i], 2e-5) << "bin " << i;
    }
    EXPECT_NEAR(sum, 1.0, 1e-9);
  }
}

// Decays of a single lifetime, drawn from the tests' generator with a flat background, fitted
// with that background held.
struct TDrawn {
  TMLBins Bins;
  std::vector<std::vector<double>> Counts, Background;
};

TDrawn Draw(double PeriodNs, double FineNs, double Tau, double Photons, double BackgroundPerPeriod, size_t Decays,
            uint32_t Seed) {
  TDrawn d;
  d.Bins = FileLikeBins(PeriodNs, FineNs);
  // The generator takes widths in whole bins of its resolution: the bins' widths in fine bins.
  std::vector<int32_t> widths;
  for (double w : d.Bins.Width) widths.push_back(static_cast<int32_t>(std::llround(w / FineNs)));
  const double bkgrPerBin = BackgroundPerPeriod * FineNs / PeriodNs;
  const TDecay mean = Generate(widths, FineNs * 1e-9, 1.5e-9, 0.051e-9, {{Photons, Tau * 1e-9}}, bkgrPerBin, 0,
                               PeriodNs * 1e-9);
  std::mt19937 random(Seed);
  const std::vector<double> background = MLFlatBackground(d.Bins, BackgroundPerPeriod / PeriodNs);
  for (size_t k = 0; k < Decays; ++k) {
    std::vector<double> c;
    for (float m : mean.Counts) c.push_back(static_cast<double>(std::poisson_distribution<int64_t>(m)(random)));
    d.Counts.push_back(std::move(c));
    d.Background.push_back(background);
  }
  return d;
}

TEST(PoissonMLFit, FewPhotonDecaysGiveTheLifetimeWithinTheirSpread) {
  struct TCase {
    const char* Name;
    double Period, Fine, Tau, Photons;
  } cases[] = {
      {"40 photons, 4 ns at 40 MHz", 25.0, 0.025, 4.0, 40},
      {"40 photons, 1 ns at 80 MHz", 12.5, 0.0125, 1.0, 40},
      {"730 photons, 12 ns at 80 MHz (wrapped)", 12.5, 0.05, 12.0, 730},
      {"1000 photons, 0.25 ns at 20 MHz", 50.0, 0.04, 0.25, 1000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TDrawn d = Draw(c.Period, c.Fine, c.Tau, c.Photons, 0.5, 3000, 7);
    const TMLLifetimeFitter fitter(d.Bins, {1.5, 0.051});
    std::vector<double> tau, photons;
    for (const TMLFit& f : fitter.FitAll(d.Counts, d.Background)) {
      ASSERT_TRUE(f.Valid);
      tau.push_back(f.TauNs);
      photons.push_back(f.Photons);
    }
    const auto [median, iqr] = MLMedianAndIQR(tau);
    // The median of n values lies within about 1.25 sd / √n of the distribution's: four of those,
    // and the estimator's own bias at these counts (of order 1 / photons).
    const double sd = iqr / 1.349;
    EXPECT_NEAR(median, c.Tau, 4 * 1.2533 * sd / std::sqrt(tau.size()) + 1.0 / c.Photons * c.Tau) << iqr;
    // Every decay's photons: the counts less the background.
    EXPECT_NEAR(MLMedianAndIQR(photons).first, c.Photons, 4 * std::sqrt(c.Photons) / std::sqrt(tau.size()) + 1);
  }
}

TEST(PoissonMLFit, TheResponseComesFromADecayOfManyPhotons) {
  for (double tau : {0.4, 3.0, 9.0}) {
    SCOPED_TRACE(tau);
    const TDrawn d = Draw(12.5, 0.0125, tau, 2e6, 20, 1, 3);
    const TMLResponseFit f = MLFitResponse(d.Bins, d.Counts[0], d.Background[0], {1.3, 0.1}, 1.0);
    ASSERT_TRUE(f.Decay.Valid);
    EXPECT_NEAR(f.Response.CentreNs, 1.5, 0.002);
    EXPECT_NEAR(f.Response.SigmaNs, 0.051, 0.003);
    EXPECT_NEAR(f.Decay.TauNs, tau, 0.003 * tau);
    EXPECT_NEAR(f.Decay.Photons, 2e6, 5 * std::sqrt(2e6));
  }
}

TEST(PoissonMLFit, OnlyFittedBinsCountAndADecayWithoutCountsHasNoFit) {
  TDrawn d = Draw(25.0, 0.025, 2.5, 200, 0.5, 1, 5);
  const TMLLifetimeFitter all(d.Bins, {1.5, 0.051});
  const TMLFit before = all.Fit(d.Counts[0], d.Background[0]);
  // A bin left out holds a count that would otherwise pull the fit far.
  TMLBins masked = d.Bins;
  masked.Fitted.assign(masked.Size(), 1);
  masked.Fitted.back() = 0;
  std::vector<double> counts = d.Counts[0];
  counts.back() += 1000;
  const TMLFit after = TMLLifetimeFitter(masked, {1.5, 0.051}).Fit(counts, d.Background[0]);
  ASSERT_TRUE(before.Valid && after.Valid);
  EXPECT_NEAR(after.TauNs, before.TauNs, 0.02 * before.TauNs);
  EXPECT_GT(std::fabs(all.Fit(counts, d.Background[0]).TauNs - before.TauNs), 0.5 * before.TauNs);
  EXPECT_FALSE(all.Fit(std::vector<double>(d.Bins.Size(), 0.0), d.Background[0]).Valid);
}

}  // namespace
}  // namespace vsk::test
