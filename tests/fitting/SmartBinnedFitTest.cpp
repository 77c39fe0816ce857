// Fits of decays longer than the GPU curve, which the decay fitter smart-bins first: the ordinary
// lengths and bin widths of TCSPC units (windows of 12 to 50 ns in 625 to 6250 bins of 2 to 80 ps),
// each simulated from a Gaussian IRF with Poisson noise and a small background, then fitted by
// the analysis windows' fitter (modelled IRF, 700 GPU points) with and without the smart-binning
// flag, and by the live fit (128 GPU points) in its reconvolution and its tail mode. The planted
// lifetimes must come back, with the chi-square of noise alone.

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

using test::Generate;
using test::TDecay;

struct TAxis {
  const char* Name;
  int Points;
  double Bin;  // seconds
};

void PrintTo(const TAxis& axis, std::ostream* os) {
  *os << axis.Name;
}

class SmartBinnedFit : public test::GPUFitTest, public ::testing::WithParamInterface<TAxis> {};

constexpr double kFWHM = 2 * 1.1774100225154747;  // FWHM / sigma of a Gaussian

// A million photons (or `photons`) in components of `taus` sharing them equally, convolved with a
// Gaussian IRF of `fwhm` at 1.5 ns, one background count per bin; the same noise in every run.
TDecay Decay(const TAxis& axis, const std::vector<double>& taus, double fwhm, double photons = 1e6) {
  std::vector<test::TComponent> components;
  for (double tau : taus) components.push_back({photons / static_cast<double>(taus.size()), tau});
  return Generate(axis.Points, axis.Bin, 1.5e-9, fwhm / kFWHM, components, 1, 17);
}

enum TVariant { vWindows, vWindowsSmartFlag, vLive, vLiveTail };

struct TFitCase {
  const char* Name;
  TVariant Variant;
  double Photons;
  double MaxChi2;
};

// Fits with as many models as components and returns the lifetimes of the last model, shortest
// first; its chi-square into chi2.
std::vector<double> Fit(const TDecay& d, size_t components, TVariant variant, double& chi2) {
  const auto models = static_cast<int32_t>(components);
  const bool flag = variant == vWindowsSmartFlag;
  std::unique_ptr<TInitFLIMBase> fit;
  if (variant == vLiveTail)
    fit = std::make_unique<TInitFLIMTail>(models, d.Counts, d.Widths, d.Time, d.Resolution, flag);
  else
    fit = std::make_unique<TInitFLIM>(models, d.Counts, d.Widths, d.Time, d.Resolution, flag);
  if (variant == vLive || variant == vLiveTail) {
    fit->SetMaxCurveLength(TInitFLIMBase::kShortGPUPoints);
    fit->SetMaxIter(20);
  }
  fit->EstimateInit();
  EXPECT_TRUE(fit->IsCalculated()) << fit->ErrorState().GetAllMessages();
  TModelDataExp* m = fit->GetModelData(models - 1);
  if (!m) return {};
  std::vector<double> tau;
  for (int32_t e = 0; e < m->NumExp(); ++e) tau.push_back(m->GetFLifetime(e));
  std::sort(tau.begin(), tau.end());
  chi2 = m->Chi2();
  return tau;
}

void ExpectLifetimes(const std::vector<double>& got, const std::vector<double>& planted, double tolerance) {
  ASSERT_EQ(got.size(), planted.size());
  for (size_t e = 0; e < planted.size(); ++e)
    EXPECT_NEAR(got[e], planted[e], tolerance * planted[e]) << "component " << e + 1;
}

TEST_P(SmartBinnedFit, ABiExponentialDecayGivesItsLifetimes) {
  // The tail fit leaves out the rise and the peak, where most of the short component's photons
  // lie: ten times the photons give it the precision of the others. With that many photons the
  // curve shown on the unbinned axis must be the one fitted on the GPU points, spread over their
  // bins, or the chi-square rises (to about 1.6 when each unit kept the level of its first point).
  const TFitCase cases[] = {
      {"the windows' fit", vWindows, 1e6, 1.2},
      {"the windows' fit of a decay flagged smart-binned", vWindowsSmartFlag, 1e6, 1.2},
      {"the live reconvolution fit", vLive, 1e6, 1.2},
      {"the live tail fit", vLiveTail, 1e7, 1.2},
  };
  const std::vector<double> planted = {0.5e-9, 2e-9};
  for (const TFitCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TDecay d = Decay(GetParam(), planted, 120e-12, c.Photons);
    double chi2 = 0;
    ExpectLifetimes(Fit(d, planted.size(), c.Variant, chi2), planted, 0.02);
    EXPECT_GT(chi2, 0.8);
    EXPECT_LT(chi2, c.MaxChi2);
  }
}

struct TMonoCase {
  const char* Name;
  double Tau, FWHM, MaxChi2;
};

TEST_P(SmartBinnedFit, AMonoExponentialDecayGivesItsLifetime) {
  // With one background count per bin, weights of the data (1 / max(count, 1)) would hold the
  // background below its mean and lift the chi-square of the points of background alone to about
  // 1.4; the fit weighs them by the curve's own counts: a short decay, which leaves most points to
  // the background, shows it.
  const TMonoCase cases[] = {
      {"4 ns, 120 ps IRF", 4e-9, 120e-12, 1.2},
      {"0.3 ns, 400 ps IRF of a slow detector", 0.3e-9, 400e-12, 1.1},
  };
  for (const TMonoCase& c : cases) {
    SCOPED_TRACE(c.Name);
    double chi2 = 0;
    ExpectLifetimes(Fit(Decay(GetParam(), {c.Tau}, c.FWHM), 1, vWindows, chi2), {c.Tau}, 0.02);
    EXPECT_GT(chi2, 0.8);
    EXPECT_LT(chi2, c.MaxChi2);
  }
}

INSTANTIATE_TEST_SUITE_P(LengthsAndWidths, SmartBinnedFit,
                         ::testing::Values(TAxis{"996x12p5ps", 996, 12.5e-12},
                                           TAxis{"1024x12p5ps", 1024, 12.5e-12},
                                           TAxis{"1250x10ps", 1250, 10e-12}, TAxis{"781x16ps", 781, 16e-12},
                                           TAxis{"800x25ps", 800, 25e-12}, TAxis{"1500x8ps", 1500, 8e-12},
                                           TAxis{"4096x3ps", 4096, 3e-12}, TAxis{"700x17p5ps", 700, 17.5e-12},
                                           TAxis{"701x17p5ps", 701, 17.5e-12},
                                           TAxis{"1000x10ps", 1000, 10e-12}, TAxis{"2048x6ps", 2048, 6e-12},
                                           TAxis{"3125x8ps", 3125, 8e-12}, TAxis{"5000x5ps", 5000, 5e-12},
                                           TAxis{"6250x2ps", 6250, 2e-12},
                                           // Bins as wide as the response's rise: the shipped
                                           // unit's 40 ps at 20 MHz, and twice that.
                                           TAxis{"1250x40ps", 1250, 40e-12}, TAxis{"625x80ps", 625, 80e-12}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vsk
