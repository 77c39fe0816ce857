// Bi-exponential decays with an IRF fitted from a distant start: the processor fitter with bounded
// lifetimes and the decay kernel reach scipy's fit of each of a thousand seeded decays, where a
// lifetime clamped onto its bound would stay there; and the bounds themselves.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fitting/InitFLIM.h"
#include "fitting/MLFitter.h"
#include "tests/fitting/BiExpDecays.h"
#include "tests/fitting/GPUFitTest.h"

namespace vsk {
namespace {

using test::BiExpDecay;
using test::BiExpModel;
using test::kBiExpBins;
using test::kBiExpDecays;
using test::kBiExpStarts;
using test::TBiExpDecay;
using test::TScipyFit;

struct TTwoLifetimes {
  double Tau1 = 0, Tau2 = 0;  // shorter first
  double Chi2 = 0;            // at the fitted values
  bool Converged = false;     // as the fitter says
};

// The processor fitter on one decay from the lifetimes `Start`: background and amplitudes linear,
// the lifetimes bounded below by 0.001 bins, residuals weighted by 1/sqrt(max(y, 1)) over all
// bins, converged as closely as scipy's unless a limit of the relative change of χ² is given.
TTwoLifetimes ProcessorFit(const TBiExpDecay& d, const double (&Start)[2], double ChiLim = 1e-9) {
  double B = 0, A1 = 0, T1 = Start[0], A2 = 0, T2 = Start[1];
  std::vector<double> w(kBiExpBins);
  for (size_t i = 0; i < w.size(); ++i) w[i] = 1 / std::sqrt(std::max(d.Counts[i], 1.0));
  TMLFitter fitter;
  fitter.SetDim(kBiExpBins, 5, 5, 1);
  fitter.SetParam("B", 0, &B, 1, true, {0}, 0);
  fitter.SetParam("A1", 1, &A1, 100, true, {0}, 1);
  fitter.SetParam("T1", 2, &T1, 10, false, {0}, 2);
  fitter.SetParam("A2", 3, &A2, 100, true, {0}, 3);
  fitter.SetParam("T2", 4, &T2, 10, false, {0}, 4);
  fitter.SetParamBounds(2, 1e-3, HUGE_VAL);
  fitter.SetParamBounds(4, 1e-3, HUGE_VAL);
  fitter.SetChiLim(ChiLim);
  fitter.SetMaxTime(1e6);  // ended by convergence, whatever the machine's load
  fitter.SetGetResids([&](double* v, int64_t high, TGetResidsMode mode, int32_t) {
    const std::vector<double> f = BiExpModel(d.IRF, B, A1, T1, A2, T2);
    double chi = 0;
    for (int64_t k = 0; k <= high; ++k) {
      const auto i = static_cast<size_t>(k);
      const double y = d.Counts[i];
      v[k] = mode == grmCalcRaw        ? y
             : mode == grmCalcTheor    ? f[i]
             : mode == grmCalcLinRight ? (y - f[i]) * w[i]
                                       : (f[i] - y) * w[i];
      chi += v[k] * v[k];
    }
    return chi;
  });
  const bool converged = fitter.FitIt(false, false);
  const std::vector<double> f = BiExpModel(d.IRF, B, A1, T1, A2, T2);
  double chi = 0;
  for (size_t i = 0; i < f.size(); ++i) chi += (f[i] - d.Counts[i]) * (f[i] - d.Counts[i]) / std::max(d.Counts[i], 1.0);
  return {std::min(T1, T2), std::max(T1, T2), chi, converged};
}

// The fits from both starts of every decay whose lifetimes differ from scipy's (its least squares,
// or with `likelihood` its Poisson likelihood's maximum) by more than `tolerance` of scipy's, as
// text; their number in count[start].
template <typename Fit>
std::string Misses(const std::vector<TScipyFit>& table, double tolerance, Fit fit, int (&count)[2],
                   bool likelihood = false) {
  std::string text;
  count[0] = count[1] = 0;
  for (uint32_t seed = 1; seed <= kBiExpDecays; ++seed) {
    const TBiExpDecay d = BiExpDecay(seed);
    TScipyFit s = table[seed - 1];
    if (likelihood) {
      s.Tau1 = s.MleTau1;
      s.Tau2 = s.MleTau2;
    }
    const std::array<TTwoLifetimes, 2> fits = fit(d);
    for (int k = 0; k < 2; ++k) {
      const TTwoLifetimes& t = fits[static_cast<size_t>(k)];
      if (std::fabs(t.Tau1 - s.Tau1) <= tolerance * s.Tau1 &&
          std::fabs(t.Tau2 - s.Tau2) <= tolerance * s.Tau2)
        continue;
      if (++count[k] <= 5)
        text += "decay " + std::to_string(seed) + " from " + std::to_string(kBiExpStarts[k][0]) + ": true " +
                std::to_string(d.Tau1) + " " + std::to_string(d.Tau2) + ", scipy " + std::to_string(s.Tau1) +
                " " + std::to_string(s.Tau2) + ", fitted " + std::to_string(t.Tau1) + " " +
                std::to_string(t.Tau2) + "\n";
    }
  }
  return text;
}

TEST(BiExpDecays, TheTableIsScipysFitOfTheseDecays) {
  test::WriteBiExpDecaysIfAsked();
  const std::vector<TScipyFit> scipy = test::ScipyBiExpFits();
  ASSERT_EQ(scipy.size(), kBiExpDecays);
  // scipy's fits lie near the truth: the table belongs to the decays generated here.
  int far = 0;
  for (uint32_t seed = 1; seed <= kBiExpDecays; ++seed) {
    const TBiExpDecay d = BiExpDecay(seed);
    const TScipyFit& s = scipy[seed - 1];
    far += std::fabs(s.Tau1 - d.Tau1) > 0.25 * d.Tau1 || std::fabs(s.Tau2 - d.Tau2) > 0.25 * d.Tau2;
  }
  EXPECT_EQ(far, 0);
}

TEST(BiExpDecays, TheProcessorFitterReachesScipysFitOfEveryDecay) {
  const std::vector<TScipyFit> scipy = test::ScipyBiExpFits();
  ASSERT_EQ(scipy.size(), kBiExpDecays);
  int count[2];
  const std::string misses = Misses(
      scipy, 2e-3,
      [](const TBiExpDecay& d) {
        return std::array{ProcessorFit(d, kBiExpStarts[0]), ProcessorFit(d, kBiExpStarts[1])};
      },
      count);
  EXPECT_EQ(count[0], 0) << misses;
  EXPECT_EQ(count[1], 0) << misses;
}

// At the fitter's own limit of the relative change of χ², from the table's starts and from
// starts near the lifetimes' lower bound, a fit that says it converged lies at scipy's minimum.
// A small gain used to end fits far up the slope: near the bound the fitter shortens the steps of a
// lifetime that would move too far, and such a step gains little wherever it is (a fifth of the
// fits from the nearest start ended so); after a bend a full step may gain little while the
// gradient at its start still promises much (a few fits from every start). A fit that gets stuck
// on the bound now says it did not converge.
TEST(BiExpDecays, AFitThatSaysItConvergedLiesAtScipysMinimum) {
  const std::vector<TScipyFit> scipy = test::ScipyBiExpFits();
  ASSERT_EQ(scipy.size(), kBiExpDecays);
  const double limit = TMLFitter().ChiLim();
  constexpr double kStarts[][2] = {{kBiExpStarts[0][0], kBiExpStarts[0][1]},
                                   {kBiExpStarts[1][0], kBiExpStarts[1][1]},
                                   {3, 60},
                                   {1, 60},
                                   {0.1, 30}};
  for (const auto& start : kStarts) {
    int far = 0;
    std::string text;
    for (uint32_t seed = 1; seed <= kBiExpDecays; ++seed) {
      const TTwoLifetimes t = ProcessorFit(BiExpDecay(seed), start, limit);
      if (!t.Converged || t.Chi2 <= scipy[seed - 1].Chi2 * 1.01) continue;
      if (++far <= 5)
        text += "decay " + std::to_string(seed) + ": chi2 " + std::to_string(t.Chi2) + ", scipy's " +
                std::to_string(scipy[seed - 1].Chi2) + "\n";
    }
    EXPECT_EQ(far, 0) << "from " << start[0] << " and " << start[1] << "\n" << text;
  }
}

// The kernel on PoCL: a two-component shot from each start per decay, the given IRF.
class BiExpKernel : public test::GPUFitTest {};

class TKernelRun : public TInitFLIM {
 public:
  using TInitFLIM::TInitFLIM;
  TFLIMFitControl& Control() { return FFitControl; }
};

TEST_F(BiExpKernel, TheDecayKernelReachesScipysFitOfEveryDecay) {
#if defined(VSK_SANITIZED_BUILD)
  // Every decay's fit runs in the kernel on the OpenCL device, which no sanitizer instruments:
  // the arithmetic is the same in every build, and the fit's host side is checked by the shorter
  // tests of this program. Minutes under a sanitizer.
  GTEST_SKIP() << "the kernel's fits of every decay are checked in the default build";
#endif
  const std::vector<TScipyFit> scipy = test::ScipyBiExpFits();
  ASSERT_EQ(scipy.size(), kBiExpDecays);
  const auto context = OpenCLDevice()->CreateContext();
  std::vector<float> time(kBiExpBins);
  for (int i = 0; i < kBiExpBins; ++i) time[static_cast<size_t>(i)] = static_cast<float>(i);
  const std::vector<int32_t> widths(kBiExpBins, 1);
  bool ran = true;
  const auto fit = [&](const TBiExpDecay& d) {
    const std::vector<float> counts(d.Counts.begin(), d.Counts.end());
    TKernelRun run(2, counts, widths, time, 1.0, false);
    TRawDataArrayTCSPC raw;
    TFlimDecayHandlingArray handling;
    TFLIMParamHandlingArray params;
    std::vector<float> chi2, par, amRel, avLT, intens;
    const std::vector<float> irf(d.IRF.begin(), d.IRF.end());
    std::vector<float> start(18, 0.0f);
    for (int k = 0; k < 2; ++k)
      for (int e = 0; e < 2; ++e)
        start[static_cast<size_t>(9 * k + e)] = static_cast<float>(kBiExpStarts[k][e]);
    run.SetGPUContext(context.get());
    run.Control().IRFModel = 3;
    run.Control().Maxiter = 500;
    ran = ran && run.PrepareDecay() && run.FillDecayInput(raw, handling) && run.FillParamHandling(params) &&
          run.RunGPUFit(raw, handling, irf, start, {2, 2}, params, kBiExpBins, 13, chi2, par, amRel, avLT,
                        intens);
    std::array<TTwoLifetimes, 2> fits{};
    for (size_t k = 0; ran && k < 2; ++k) {
      const float* p = &par[13 * k];
      fits[k] = {std::min(p[2], p[4]), std::max(p[2], p[4])};
    }
    return fits;
  };
  int count[2];
  // The kernel weighs the points by the curve's own counts, which ends at the likelihood's
  // maximum; single precision, and the last point is not fitted.
  const std::string misses = Misses(scipy, 1e-2, fit, count, true);
  ASSERT_TRUE(ran);
  EXPECT_EQ(count[0], 0) << misses;
  EXPECT_EQ(count[1], 0) << misses;
}

// A lifetime started on or below a lower limit the user set moves off it to the decay's lifetime.
TEST_F(BiExpKernel, ALifetimeStartedOnItsLowerLimitLeavesIt) {
  const TBiExpDecay d = BiExpDecay(7);
  const std::vector<double> mean = BiExpModel(d.IRF, 4, 4000, 25, 0, 25);
  const std::vector<float> counts(mean.begin(), mean.end());
  std::vector<float> time(kBiExpBins);
  for (int i = 0; i < kBiExpBins; ++i) time[static_cast<size_t>(i)] = static_cast<float>(i);
  const auto context = OpenCLDevice()->CreateContext();
  for (float start : {10.0f, 5.0f}) {
    SCOPED_TRACE(start);
    TKernelRun run(2, counts, std::vector<int32_t>(kBiExpBins, 1), time, 1.0, false);
    TRawDataArrayTCSPC raw;
    TFlimDecayHandlingArray handling;
    TFLIMParamHandlingArray params;
    ASSERT_TRUE(run.PrepareDecay() && run.FillDecayInput(raw, handling) && run.FillParamHandling(params));
    params[2].LowerLimit = 10;  // the one-component model's lifetime, in seconds of unit bins
    run.SetGPUContext(context.get());
    run.Control().IRFModel = 3;
    run.Control().Maxiter = 200;
    std::vector<float> chi2, par, amRel, avLT, intens;
    const std::vector<float> irf(d.IRF.begin(), d.IRF.end());
    ASSERT_TRUE(run.RunGPUFit(raw, handling, irf, {start, 0, 0, 0, 0, 0, 0, 0, 0}, {1}, params, kBiExpBins,
                              13, chi2, par, amRel, avLT, intens));
    EXPECT_NEAR(par[2], 25, 0.25);
  }
}

// --- the bounds ---------------------------------------------------------------------------------

struct TBoundCase {
  const char* Name;
  double Lower, Upper;
  double Start;
  double Optimum;  // of the free problem
  double Expected;
};

// y = exp(−i/τ) over 40 points, the optimum moved by a scale of the lifetime axis; a bound that
// cuts the optimum off ends the fit just inside it, never on or beyond it.
TEST(MLFitterBounds, ParametersStayStrictlyInsideTheirBounds) {
  const TBoundCase cases[] = {
      {"free optimum inside a lower bound", 0.5, HUGE_VAL, 2, 7, 7},
      {"free optimum inside both bounds", 0.5, 20, 2, 7, 7},
      {"free optimum inside an upper bound", -HUGE_VAL, 20, 2, 7, 7},
      {"optimum below the lower bound", 9, HUGE_VAL, 12, 7, 9},
      {"optimum above the upper bound", -HUGE_VAL, 5, 2, 7, 5},
      {"start on the lower bound", 0.5, 20, 0.5, 7, 7},
      {"start beyond the upper bound", 0.5, 20, 50, 7, 7},
  };
  for (const TBoundCase& c : cases) {
    SCOPED_TRACE(c.Name);
    double tau = c.Start;
    std::vector<double> y(40);
    for (size_t i = 0; i < y.size(); ++i) y[i] = std::exp(-static_cast<double>(i) / c.Optimum);
    TMLFitter fitter;
    fitter.SetDim(40, 1, 1, 1);
    fitter.SetParam("tau", 0, &tau, 1, false, {0}, 0);
    fitter.SetParamBounds(0, c.Lower, c.Upper);
    fitter.SetMaxIter(500);
    fitter.SetChiLim(1e-12);
    bool outside = false;
    fitter.SetGetResids([&](double* v, int64_t high, TGetResidsMode, int32_t) {
      outside = outside || !(tau > c.Lower && tau < c.Upper);
      double chi = 0;
      for (int64_t i = 0; i <= high; ++i) {
        v[i] = std::exp(-static_cast<double>(i) / tau) - y[static_cast<size_t>(i)];
        chi += v[i] * v[i];
      }
      return chi;
    });
    fitter.FitIt(false, false);
    EXPECT_FALSE(outside);
    EXPECT_GT(tau, c.Lower);
    EXPECT_LT(tau, c.Upper);
    EXPECT_NEAR(tau, c.Expected, 2e-3 * c.Expected);
  }
}

TEST(MLFitterBounds, RefusedBoundsLeaveTheParameterFree) {
  const double refused[][2] = {{3, 3}, {5, 1}, {NAN, 4}, {0, NAN}};
  for (const auto& b : refused) {
    double tau = 2;
    TMLFitter fitter;
    fitter.SetDim(40, 1, 1, 1);
    fitter.SetParam("tau", 0, &tau, 1, false, {0}, 0);
    fitter.SetParamBounds(0, b[0], b[1]);
    fitter.SetParamBounds(7, 0, 1);  // no such parameter
    fitter.SetMaxIter(500);
    fitter.SetChiLim(1e-12);
    fitter.SetGetResids([&](double* v, int64_t high, TGetResidsMode, int32_t) {
      double chi = 0;
      for (int64_t i = 0; i <= high; ++i) {
        v[i] = std::exp(-static_cast<double>(i) / tau) - std::exp(-static_cast<double>(i) / 7);
        chi += v[i] * v[i];
      }
      return chi;
    });
    fitter.FitIt(false, false);
    EXPECT_NEAR(tau, 7, 1e-3) << b[0] << " " << b[1];
  }
}

}  // namespace
}  // namespace vsk
