// Fits of decays as a TCSPC unit records them at a laser's repetition: each excitation's decay
// runs on into the next periods, and the histogram spans one period in smart bins (a fine run
// over the response, then bins that double along the tail). The decays come from the independent
// generator (a Gaussian IRF of 120 ps FWHM convolved with the planted components, integrated over
// every bin, the pulses before added) with Poisson noise; the analysis windows' fitter (modelled
// IRF) must return the planted lifetimes and amplitudes, the chi-square of the noise and the
// response's centroid.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fitting/InitFLIM.h"
#include "tests/fitting/DecayGenerator.h"
#include "tests/fitting/GPUFitTest.h"

namespace vsk {
namespace {

constexpr double kFWHM = 2 * 1.1774100225154747;  // FWHM / sigma of a Gaussian
constexpr double kIRFAt = 1.5e-9, kIRFWidth = 120e-12;
constexpr double kPhotons = 2e6;  // per period's histogram

// One period of `period` seconds in TCSPC bins of dt, as smart binning lays it: two points up to
// 0.4 ns before the response, fine points of `fine` bins over the response (64, or enough for
// 1 ns), then runs of 16 points that double, the last point cut at the period's end.
std::vector<int32_t> PeriodBins(double period, double dt, int32_t fine) {
  const auto total = static_cast<int32_t>(std::lround(period / dt));
  const auto lead = static_cast<int32_t>(std::lround((kIRFAt - 0.4e-9) / dt));
  const auto fines = std::max<int32_t>(64, static_cast<int32_t>(std::ceil(1e-9 / (fine * dt))));
  std::vector<int32_t> w = {lead / 2, lead - lead / 2};
  int32_t sum = lead, width = fine;
  for (int32_t k = 0; sum < total; ++k) {
    if (k >= fines && (k - fines) % 16 == 0) width *= 2;
    const int32_t v = std::min(width, total - sum);
    w.push_back(v);
    sum += v;
  }
  return w;
}

struct TPeriodicCase {
  const char* Name;
  double Period;  // seconds
  double Dt;      // seconds of a TCSPC bin
  int32_t Fine;   // TCSPC bins of a fine point
  std::vector<double> Taus;
  std::vector<double> Shares;  // of the photons
};

void PrintTo(const TPeriodicCase& c, std::ostream* os) {
  *os << c.Name;
}

class PeriodicDecayFit : public test::GPUFitTest, public ::testing::WithParamInterface<TPeriodicCase> {};

struct TFitted {
  std::vector<std::pair<double, double>> Components;  // lifetime and share of the amplitudes, shortest first
  double Photons = 0;                                 // Σ amplitude · lifetime / bin: photons per period
  double Chi2 = 0;
  double Centroid = 0;  // of the fitted response, over the points' centres
  size_t Points = 0;
};

TFitted Fit(const TPeriodicCase& c, uint32_t seed) {
  const std::vector<int32_t> widths = PeriodBins(c.Period, c.Dt, c.Fine);
  EXPECT_LE(widths.size(), 700u);
  std::vector<test::TComponent> planted;
  for (size_t e = 0; e < c.Taus.size(); ++e) planted.push_back({kPhotons * c.Shares[e], c.Taus[e]});
  // One background count per 100 bins of 5 ps.
  const test::TDecay d = test::Generate(widths, c.Dt, kIRFAt, kIRFWidth / kFWHM, planted, c.Dt / 5e-10, seed);
  const auto models = static_cast<int32_t>(c.Taus.size());
  TInitFLIM fit(models, d.Counts, d.Widths, d.Time, d.Resolution, false);
  fit.EstimateInit();
  EXPECT_TRUE(fit.IsCalculated()) << fit.ErrorState().GetAllMessages();
  TFitted r;
  TModelDataExp* m = fit.GetModelData(models - 1);
  if (!m) return r;
  double amplitudes = 0;
  for (int32_t e = 0; e < models; ++e) amplitudes += m->GetFAmplitude(e);
  for (int32_t e = 0; e < models; ++e) {
    r.Components.emplace_back(m->GetFLifetime(e), m->GetFAmplitude(e) / amplitudes);
    r.Photons += m->GetFAmplitude(e) * m->GetFLifetime(e) / c.Dt;
  }
  std::sort(r.Components.begin(), r.Components.end());
  r.Chi2 = m->Chi2();
  std::vector<float> centres;
  double t = 0;
  for (int32_t w : widths) {
    centres.push_back(static_cast<float>(t + 0.5 * w * c.Dt));
    t += w * c.Dt;
  }
  r.Centroid = m->CalcIRFCP(centres);
  r.Points = widths.size();
  return r;
}

TEST_P(PeriodicDecayFit, ThePlantedLifetimesAmplitudesAndResponseComeBack) {
  const TPeriodicCase& c = GetParam();
  double plantedAmplitudes = 0;
  for (size_t e = 0; e < c.Taus.size(); ++e) plantedAmplitudes += c.Shares[e] / c.Taus[e];
  // Without noise the model meets the counts of every point: what is left is far below the noise
  // of these photons; with noise, the chi-square of the noise alone.
  for (uint32_t seed : {0u, 23u}) {
    SCOPED_TRACE(seed ? "with noise" : "without noise");
    const TFitted f = Fit(c, seed);
    ASSERT_EQ(f.Components.size(), c.Taus.size());
    const double tolerance = seed ? 0.015 : 0.003;
    for (size_t e = 0; e < c.Taus.size(); ++e) {
      SCOPED_TRACE(e);
      EXPECT_NEAR(f.Components[e].first, c.Taus[e], tolerance * c.Taus[e]);
      if (c.Taus.size() > 1) {
        EXPECT_NEAR(f.Components[e].second, c.Shares[e] / c.Taus[e] / plantedAmplitudes, seed ? 0.02 : 0.005);
      }
    }
    // An amplitude is the counts per bin at the decay's start: amplitude times lifetime is the
    // component's photons in a period.
    EXPECT_NEAR(f.Photons, kPhotons, (seed ? 0.01 : 0.002) * kPhotons);
    if (seed) {
      const double spread = std::sqrt(2.0 / static_cast<double>(f.Points));
      EXPECT_NEAR(f.Chi2, 1, 3 * spread);
    } else {
      EXPECT_LT(f.Chi2, 0.05);
    }
    EXPECT_NEAR(f.Centroid, kIRFAt, 5e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(
    LifetimesPeriodsAndWidths, PeriodicDecayFit,
    ::testing::Values(
        TPeriodicCase{"0p2nsAt40MHzBy25ps", 25e-9, 25e-12, 1, {0.2e-9}, {1}},
        TPeriodicCase{"1nsAt40MHzBy2x12p5ps", 25e-9, 12.5e-12, 2, {1e-9}, {1}},
        TPeriodicCase{"4nsAt40MHzBy10x5ps", 25e-9, 5e-12, 10, {4e-9}, {1}},
        TPeriodicCase{"10nsAt40MHzBy16x2p5ps", 25e-9, 2.5e-12, 16, {10e-9}, {1}},
        TPeriodicCase{"0p5nsAt80MHzBy8x5ps", 12.5e-9, 5e-12, 8, {0.5e-9}, {1}},
        TPeriodicCase{"2p5nsAt80MHzBy4x12ps", 12.5e-9, 12e-12, 4, {2.5e-9}, {1}},
        TPeriodicCase{"4nsAt80MHzBy4x10ps", 12.5e-9, 10e-12, 4, {4e-9}, {1}},
        TPeriodicCase{"10nsAt80MHzBy16x2p5ps", 12.5e-9, 2.5e-12, 16, {10e-9}, {1}},
        TPeriodicCase{
            "0p6And3p2nsAt40MHzBy10x5ps", 25e-9, 5e-12, 10, {0.6e-9, 3.2e-9}, {0.6 / 3.8, 3.2 / 3.8}},
        TPeriodicCase{
            "0p6And3p2nsAt80MHzBy4x12ps", 12.5e-9, 12e-12, 4, {0.6e-9, 3.2e-9}, {0.6 / 3.8, 3.2 / 3.8}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vsk
