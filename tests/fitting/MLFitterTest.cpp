// The processor fitter: its solver, least squares with linear and shared parameters, the stop
// flag, the time and iteration limits, the bootstrap's spread, the Poisson likelihood stage and
// the derivatives a client gives itself.

#include "fitting/FitRandom.h"
#include "fitting/MLFitter.h"
#include "tests/fitting/WeightedResiduals.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vsk {
namespace {

// A client of the fitter: measured values y with weights w and a model f(i) of the client's
// parameter variables, counting its calls.
struct TClient {
  std::vector<double> y, w;
  std::function<double(size_t)> f;
  int64_t Calls = 0;
  std::function<void()> OnCall;

  TMLFitter::TGetResids Callback() {
    TMLFitter::TGetResids residuals = test::WeightedResiduals(y, w, [this](size_t i) { return f(i); });
    return [this, residuals](double* v, int64_t high, TGetResidsMode mode, int32_t thread) {
      ++Calls;
      if (OnCall) OnCall();
      return residuals(v, high, mode, thread);
    };
  }
};

struct TSolverCase {
  const char* Name;
  std::vector<double> A, b;
  bool Solvable;
  std::vector<double> x;
};

TEST(MLFitterSolver, GaussJordanWithFullPivoting) {
  const TSolverCase cases[] = {
      {"two by two", {4, 1, 1, 3}, {1, 2}, true, {1.0 / 11, 7.0 / 11}},
      {"zero on the diagonal needs a pivot", {0, 1, 1, 0}, {2, 3}, true, {3, 2}},
      {"three by three", {2, 1, -1, -3, -1, 2, -2, 1, 2}, {8, -11, -3}, true, {2, 3, -1}},
      {"singular", {1, 2, 2, 4}, {1, 1}, false, {0, 0}},
      {"all zero", {0, 0, 0, 0}, {5, 6}, false, {0, 0}},
  };
  for (const TSolverCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMLFitter fitter;
    std::vector<double> A = c.A, b = c.b;
    const size_t n = b.size();
    EXPECT_EQ(fitter.SolveLinEq(A, n, b, static_cast<int32_t>(n) - 1), c.Solvable);
    for (size_t i = 0; i < n; ++i) EXPECT_NEAR(b[i], c.x[i], 1e-12);
  }
}

TEST(MLFitter, DeclarationsTakeTheirDefaults) {
  TMLFitter fitter;
  EXPECT_DOUBLE_EQ(fitter.ChiLim(), 0.0005);
  EXPECT_DOUBLE_EQ(fitter.MaxTime(), 1.0);
  EXPECT_EQ(fitter.MaxIterMLE(), 4);
  EXPECT_EQ(fitter.Iterations(), -1);
  EXPECT_EQ(fitter.GetRunning(), 0);
  fitter.SetDim(10, 2, 2, 1);
  double a = 0, b = 0;
  fitter.SetParam("a", 0, &a, 0, false, {}, 0);
  fitter.SetParam("b", 1, &b, 250, true, {0}, 1);
  std::string name;
  double* value = nullptr;
  double* old = nullptr;
  double oom = 0;
  fitter.GetParam(0, name, value, old, oom);
  EXPECT_EQ(name, "a");
  EXPECT_EQ(value, &a);
  EXPECT_NE(old, nullptr);
  EXPECT_DOUBLE_EQ(oom, 1.0);  // an order of magnitude of 0 means 1
  fitter.GetParam(1, name, value, old, oom);
  EXPECT_DOUBLE_EQ(oom, 250);
  EXPECT_EQ(fitter.GetNumParams(), 2);
}

// A straight line y = 1 + 2x through `points` points, fitted from (0, 0).
struct TLineFit {
  TClient Client;
  TMLFitter Fitter;
  double A = 0, B = 0;
  explicit TLineFit(int points = 20, bool linear = false) {
    for (int i = 0; i < points; ++i) {
      Client.y.push_back(1 + 2.0 * i);
      Client.w.push_back(1);
    }
    Client.f = [this](size_t i) { return A + B * static_cast<double>(i); };
    Fitter.SetDim(points, 2, 2, 1);
    Fitter.SetParam("A", 0, &A, 1, linear, {0}, 0);
    Fitter.SetParam("B", 1, &B, 1, linear, {0}, 1);
    Fitter.SetGetResids(Client.Callback());
  }
};

TEST(MLFitter, FitsALineAndAnExactModelEndsAtOnce) {
  TLineFit line;
  line.Fitter.FitIt(false, false);
  EXPECT_NEAR(line.A, 1, 1e-9);
  EXPECT_NEAR(line.B, 2, 1e-9);
  EXPECT_EQ(line.Fitter.GetRunning(), 0);

  // Two points: the linear start solves the line exactly (in binary fractions), the chi-square is
  // 0 and the fit has converged without a step.
  TLineFit exact(2, true);
  EXPECT_TRUE(exact.Fitter.FitIt(false, false));
  EXPECT_EQ(exact.Fitter.Iterations(), 1);
  EXPECT_EQ(exact.A, 1);
  EXPECT_EQ(exact.B, 2);
}

TEST(MLFitter, ASingularProblemRaisesTheDampingUntilItGivesUp) {
  TLineFit line;
  double unused = 3;
  line.Fitter.SetDim(20, 2, 2, 1);
  line.Fitter.SetParam("A", 0, &line.A, 1, false, {0}, 0);
  line.Fitter.SetParam("no effect", 1, &unused, 1, false, {0}, 1);
  line.Fitter.SetGetResids(line.Client.Callback());
  line.B = 2;
  // Every solve fails: 0.01 · 3^15 is the first damping above 100000.
  EXPECT_FALSE(line.Fitter.FitIt(false, false));
  EXPECT_EQ(line.Fitter.Iterations(), 15);
  EXPECT_DOUBLE_EQ(unused, 3);
}

TEST(MLFitter, SecondFitWhileRunningStopFlagAndLimits) {
  {
    SCOPED_TRACE("a second FitIt while one runs");
    TLineFit line;
    bool nested = true;
    line.Client.OnCall = [&] {
      if (line.Client.Calls == 5) nested = line.Fitter.FitIt(false, false);
    };
    line.Fitter.FitIt(false, false);
    EXPECT_FALSE(nested);
    EXPECT_EQ(line.Fitter.GetRunning(), 0);
  }
  // A decay with a non-linear lifetime needs several steps.
  const auto decay = [](TClient& c, double& amp, double& tau) {
    for (int i = 0; i < 50; ++i) {
      c.y.push_back(100 * std::exp(-i / 7.0));
      c.w.push_back(1);
    }
    c.f = [&amp, &tau](size_t i) { return amp * std::exp(-static_cast<double>(i) / tau); };
  };
  // The budget runs on the test's clock, which advances by ClockStep ms each time it is read.
  struct TLimitCase {
    const char* Name;
    int32_t MaxIter;
    double MaxTime;
    int32_t ClockStep;
    bool Stop;
    int32_t Iterations;
  } cases[] = {{"iteration limit", 2, 10, 0, false, 2},
               {"time budget spent", 0, 0, 1, false, 1},
               {"time budget of 1 ms, read once an iteration", 0, 0.001, 1, false, 2},
               {"stop flag", 0, 10, 0, true, 1}};
  for (const TLimitCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TClient client;
    double amp = 50, tau = 2;
    decay(client, amp, tau);
    TMLFitter fitter;
    fitter.SetDim(50, 2, 2, 1);
    fitter.SetParam("amp", 0, &amp, 100, false, {0}, 0);
    fitter.SetParam("tau", 1, &tau, 1, false, {0}, 1);
    fitter.SetGetResids(client.Callback());
    fitter.SetMaxIter(c.MaxIter);
    fitter.SetMaxTime(c.MaxTime);
    std::chrono::steady_clock::time_point now{};
    fitter.SetClock([&] { return now += std::chrono::milliseconds(c.ClockStep); });
    if (c.Stop) client.OnCall = [&] { fitter.SetRunning(0); };
    fitter.FitIt(false, false);
    EXPECT_EQ(fitter.Iterations(), c.Iterations);
    EXPECT_EQ(fitter.GetRunning(), 0);
    EXPECT_GT(std::fabs(tau - 7), 1e-3);  // stopped before the minimum
  }
}

TEST(MLFitter, LimitsAndProgressAreCalled) {
  TClient client;
  double amp = 50, tau = 2;
  for (int i = 0; i < 50; ++i) {
    client.y.push_back(100 * std::exp(-i / 7.0));
    client.w.push_back(1);
  }
  client.f = [&](size_t i) { return amp * std::exp(-static_cast<double>(i) / tau); };
  TMLFitter fitter;
  fitter.SetDim(50, 2, 2, 1);
  fitter.SetParam("amp", 0, &amp, 100, false, {0}, 0);
  fitter.SetParam("tau", 1, &tau, 1, false, {0}, 1);
  fitter.SetGetResids(client.Callback());
  fitter.SetMaxIter(40);
  // A clock that stands still: the progress is the iterations' share alone, whatever the load.
  fitter.SetClock([] { return std::chrono::steady_clock::time_point{}; });
  int limits = 0;
  fitter.SetLimits([&] {
    ++limits;
    tau = std::min(tau, 5.0);  // the true 7 lies beyond the bound
  });
  std::vector<double> progress;
  fitter.FitIt(
      false, false, [&](double p) { progress.push_back(p); }, 0.5, 0.25);
  EXPECT_GT(limits, 2);
  EXPECT_DOUBLE_EQ(tau, 5.0);
  ASSERT_FALSE(progress.empty());
  for (double p : progress) {
    EXPECT_GE(p, 0.5);
    EXPECT_LE(p, 0.75 + 1e-9);
  }
}

TEST(MLFitter, GlobalFitSharesParametersAcrossDataSets) {
  // Two decays of 40 points with one common lifetime, an amplitude each (one derivative row
  // shared by both) and one background common to both sets.
  const double tauTrue = 6, a0 = 80, a1 = 30, bTrue = 4;
  TClient client;
  for (int s = 0; s < 2; ++s)
    for (int i = 0; i < 40; ++i) {
      client.y.push_back((s == 0 ? a0 : a1) * std::exp(-i / tauTrue) + bTrue);
      client.w.push_back(1);
    }
  double tau = 3, amp[2] = {1, 1}, bkgr = 0;
  client.f = [&](size_t i) {
    const size_t s = i / 40;
    return amp[s] * std::exp(-static_cast<double>(i % 40) / tau) + bkgr;
  };
  TMLFitter fitter;
  fitter.SetDim(80, 4, 3, 2);
  fitter.SetDataSet(1, 40);
  fitter.SetParam("tau", 0, &tau, 1, false, {0, 1}, 0);
  fitter.SetParam("A0", 1, &amp[0], 10, true, {0}, 1);
  fitter.SetParam("A1", 2, &amp[1], 10, true, {1}, 1);
  fitter.SetParam("B", 3, &bkgr, 1, true, {0, 1}, 2);
  fitter.SetGetResids(client.Callback());
  fitter.SetMaxIter(100);
  EXPECT_TRUE(fitter.FitIt(false, false));
  EXPECT_NEAR(tau, tauTrue, 1e-4);
  EXPECT_NEAR(amp[0], a0, 1e-3);
  EXPECT_NEAR(amp[1], a1, 1e-3);
  EXPECT_NEAR(bkgr, bTrue, 1e-3);

  // The linear start alone: with the lifetime right, the amplitudes and the background shared by
  // both sets come out of the linear sub-problem exactly.
  tau = tauTrue;
  amp[0] = amp[1] = bkgr = 0;
  fitter.SetMaxIter(1);
  fitter.SetParam("tau", 0, &tau, 1, false, {0, 1}, 0);
  fitter.FitIt(false, false);
  EXPECT_NEAR(amp[0], a0, 1e-6);
  EXPECT_NEAR(amp[1], a1, 1e-6);
  EXPECT_NEAR(bkgr, bTrue, 1e-6);
}

TEST(MLFitterBootstrap, SpreadOfALineSlopeMatchesTheory) {
  // y = 3 + 0.5x + noise of σ = 2 at 200 points: the resampled fits' slopes spread by the slope's
  // standard error σ / sqrt(Σ (x − x̄)²), when every drawn point counts as often as it was drawn.
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 2);
  TClient client;
  const int n = 200;
  for (int i = 0; i < n; ++i) {
    client.y.push_back(3 + 0.5 * i + noise(random));
    client.w.push_back(1);
  }
  double a = 0, b = 0;
  client.f = [&](size_t i) { return a + b * static_cast<double>(i); };
  TMLFitter fitter;
  fitter.SetDim(n, 2, 2, 1);
  fitter.SetParam("a", 0, &a, 1, false, {0}, 0);
  fitter.SetParam("b", 1, &b, 0.01, false, {0}, 1);
  fitter.SetGetResids(client.Callback());
  fitter.FitIt(false, false);
  const double a0 = a, b0 = b;
  double sxx = 0, rss = 0;
  for (int i = 0; i < n; ++i) {
    sxx += (i - (n - 1) / 2.0) * (i - (n - 1) / 2.0);
    rss += std::pow(client.y[static_cast<size_t>(i)] - a0 - b0 * i, 2);
  }
  const double theory = std::sqrt(rss / (n - 2) / sxx);
  const int shots = 600;
  double sum = 0, sumSq = 0;
  for (int s = 0; s < shots; ++s) {
    a = a0;
    b = b0;
    fitter.FitIt(true, false);
    sum += b;
    sumSq += b * b;
  }
  const double mean = sum / shots;
  const double spread = std::sqrt(sumSq / shots - mean * mean);
  // The generator is seeded from the system: five standard errors keep this from failing by chance.
  EXPECT_NEAR(mean, b0, 5 * theory / std::sqrt(shots) + 1e-9);
  EXPECT_GT(spread / theory, 0.85);
  EXPECT_LT(spread / theory, 1.18);
  // Each resampling draws as many points as there are.
  int drawn = 0;
  for (int c : fitter.Bootstrap()) drawn += c;
  EXPECT_EQ(drawn, n);
}

TEST(MLFitterLikelihood, NegativeLogLikelihoodPerPoint) {
  struct TPointCase {
    const char* Name;
    double m, f, Expected;
  } cases[] = {{"no counts", 0, 2, 2},
               {"counts", 10, 1, 1},
               {"counts against f", 10, 5, 5 - 10 * std::log(5.0)},
               {"model at zero", 10, 0, 1e-6 + 1000 * 1e-12}};
  for (const TPointCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // One point and a parameter without effect: the stage evaluates once and gives up.
    TClient client;
    client.y = {c.m};
    client.w = {1};
    const double f = c.f;
    client.f = [f](size_t) { return f; };
    double unused = 1;
    TMLFitter fitter;
    fitter.SetDim(1, 1, 1, 1);
    fitter.SetParam("p", 0, &unused, 1, false, {0}, 0);
    fitter.SetGetResids(client.Callback());
    fitter.SetMaxIterMLE(1);
    EXPECT_TRUE(fitter.FitItMLE(false));
    EXPECT_NEAR(fitter.BestMLE(), c.Expected, 1e-9);
  }
}

TEST(MLFitterLikelihood, RefinesALeastSquaresFitToThePoissonOptimum) {
  // A decay of 128 bins with Poisson counts: after the likelihood stage the gradient of the
  // negative log-likelihood vanishes and BestMLE belongs to the returned values.
  std::mt19937 random(3);
  TClient client;
  const int n = 128;
  const auto model = [](double amp, double tau, double bkgr, int i) {
    return amp * std::exp(-i / tau) + bkgr;
  };
  for (int i = 0; i < n; ++i) {
    const double counts = std::poisson_distribution<int>(model(300, 25, 3, i))(random);
    client.y.push_back(counts);
    client.w.push_back(1 / std::sqrt(std::max(counts, 1.0)));
  }
  double amp = 200, tau = 15, bkgr = 1;
  client.f = [&](size_t i) { return model(amp, tau, bkgr, static_cast<int>(i)); };
  TMLFitter fitter;
  fitter.SetDim(n, 3, 3, 1);
  fitter.SetParam("amp", 0, &amp, 100, true, {0}, 0);
  fitter.SetParam("tau", 1, &tau, 10, false, {0}, 1);
  fitter.SetParam("bkgr", 2, &bkgr, 1, true, {0}, 2);
  fitter.SetGetResids(client.Callback());
  fitter.SetDoMLE(true);
  fitter.SetMaxIterMLE(10);
  EXPECT_TRUE(fitter.FitIt(false, false));
  const auto nll = [&](double A, double T, double B) {
    double s = 0;
    for (int i = 0; i < n; ++i) {
      const double f = model(A, T, B, i);
      const double m = client.y[static_cast<size_t>(i)];
      s += m < 0.001 ? f : f - m * std::log(f);
    }
    return s;
  };
  EXPECT_NEAR(fitter.BestMLE(), nll(amp, tau, bkgr), 1e-6 * std::fabs(nll(amp, tau, bkgr)));
  // Central differences of the likelihood: at its minimum the changes are of second order.
  const double h = 1e-4;
  const double gTau = (nll(amp, tau * (1 + h), bkgr) - nll(amp, tau * (1 - h), bkgr)) / (2 * h * tau);
  const double gAmp = (nll(amp * (1 + h), tau, bkgr) - nll(amp * (1 - h), tau, bkgr)) / (2 * h * amp);
  EXPECT_LT(std::fabs(gTau), 0.05);
  EXPECT_LT(std::fabs(gAmp), 0.01);
  EXPECT_NEAR(tau, 25, 3);
}

// --- the client's derivatives -------------------------------------------------------------------

// A decay of 128 bins with Poisson counts, A·e^{−r·i} + B, fitted from a distant rate by least
// squares weighted by 1/sqrt(counts): the amplitude and background linear, the rate bounded as
// each case says. With `derivatives` the client gives the exact derivatives of its residuals
// (or model values) itself; `Refuse` makes it decline.
struct TDecayClient {
  static constexpr int kBins = 128;
  std::vector<double> y, w;
  double A = 0, r = 1.0 / 15, B = 0;
  int64_t Calls = 0, DerivativeCalls = 0;
  bool Refuse = false;
  TMLFitter Fitter;

  TDecayClient(double lower, double upper, bool derivatives) {
    std::mt19937 random(5);
    for (int i = 0; i < kBins; ++i) {
      y.push_back(std::poisson_distribution<int>(300 * std::exp(-i / 25.0) + 3)(random));
      w.push_back(1 / std::sqrt(std::max(y.back(), 1.0)));
    }
    Fitter.SetDim(kBins, 3, 3, 1);
    Fitter.SetParam("A", 0, &A, 100, true, {0}, 0);
    Fitter.SetParam("r", 1, &r, 0.01, false, {0}, 1);
    Fitter.SetParam("B", 2, &B, 1, true, {0}, 2);
    Fitter.SetParamBounds(1, lower, upper);
    Fitter.SetChiLim(1e-9);
    Fitter.SetMaxIter(200);
    Fitter.SetMaxTime(1e6);  // ended by convergence, whatever the machine's load
    Fitter.SetGetResids(test::WeightedResiduals(y, w, [this](size_t i) {
      ++Calls;
      return Model(i);
    }));
    if (derivatives)
      Fitter.SetGetDerivatives([this](double* const* rows, int64_t high, TGetResidsMode mode) {
        ++DerivativeCalls;
        if (Refuse) return false;
        for (int64_t k = 0; k <= high; ++k) {
          const auto i = static_cast<size_t>(k);
          const double weight = mode == grmCalcTheor ? 1 : w[i], e = std::exp(-r * static_cast<double>(i));
          rows[0][i] = e * weight;
          rows[1][i] = -static_cast<double>(i) * A * e * weight;
          rows[2][i] = weight;
        }
        return true;
      });
  }
  double Model(size_t i) const { return A * std::exp(-r * static_cast<double>(i)) + B; }
  double Chi2(double a, double rate, double b) const {
    double chi = 0;
    for (size_t i = 0; i < y.size(); ++i)
      chi += std::pow((a * std::exp(-rate * static_cast<double>(i)) + b - y[i]) * w[i], 2);
    return chi;
  }
};

struct TBoundsCase {
  const char* Name;
  double Lower, Upper;
};
const TBoundsCase kRateBounds[] = {{"free", -HUGE_VAL, HUGE_VAL},
                                   {"bounded below", 0, HUGE_VAL},
                                   {"bounded on both sides", 0, 1},
                                   {"bounded above", -HUGE_VAL, 1}};

TEST(MLFitterDerivatives, TheClientsDerivativesEndAtTheMinimumWithFewerEvaluations) {
  for (const TBoundsCase& c : kRateBounds) {
    SCOPED_TRACE(c.Name);
    TDecayClient exact(c.Lower, c.Upper, true), differences(c.Lower, c.Upper, false);
    EXPECT_TRUE(exact.Fitter.FitIt(false, false));
    // Forward differences by a step of the bounded variable err by a part of the step: below an
    // upper bound far away they cannot settle as closely, and the fit is not said to converge.
    differences.Fitter.FitIt(false, false);
    EXPECT_GT(exact.DerivativeCalls, 0);
    EXPECT_NEAR(exact.r, 1 / 25.0, 0.1 / 25);
    EXPECT_NEAR(exact.r, differences.r, 1e-3 * differences.r);
    EXPECT_NEAR(exact.A, differences.A, 1e-3 * differences.A);
    // At the minimum χ² changes in second order only: its gradient by each parameter vanishes.
    const double h = 1e-5, chi = exact.Chi2(exact.A, exact.r, exact.B);
    const double byRate =
        (exact.Chi2(exact.A, exact.r * (1 + h), exact.B) - exact.Chi2(exact.A, exact.r * (1 - h), exact.B)) /
        (2 * h);
    const double byAmp =
        (exact.Chi2(exact.A * (1 + h), exact.r, exact.B) - exact.Chi2(exact.A * (1 - h), exact.r, exact.B)) /
        (2 * h);
    EXPECT_LT(std::fabs(byRate), 1e-4 * chi);
    EXPECT_LT(std::fabs(byAmp), 1e-4 * chi);
    // One evaluation of the derivatives instead of one of the curve per parameter.
    EXPECT_LT(exact.Calls, differences.Calls / 2);
  }
}

TEST(MLFitterDerivatives, TheLikelihoodStageTakesTheModelsDerivatives) {
  TDecayClient exact(0, HUGE_VAL, true), differences(0, HUGE_VAL, false);
  for (TDecayClient* c : {&exact, &differences}) {
    c->Fitter.SetDoMLE(true);
    c->Fitter.SetMaxIterMLE(20);
    EXPECT_TRUE(c->Fitter.FitIt(false, false));
  }
  EXPECT_NEAR(exact.r, differences.r, 1e-3 * differences.r);
  EXPECT_LE(exact.Fitter.BestMLE(),
            differences.Fitter.BestMLE() + 1e-9 * std::fabs(differences.Fitter.BestMLE()));
  const auto nll = [&](double rate) {
    double s = 0;
    for (size_t i = 0; i < exact.y.size(); ++i) {
      const double f = exact.A * std::exp(-rate * static_cast<double>(i)) + exact.B;
      s += exact.y[i] < 0.001 ? f : f - exact.y[i] * std::log(f);
    }
    return s;
  };
  const double h = 1e-5;
  EXPECT_LT(std::fabs((nll(exact.r * (1 + h)) - nll(exact.r * (1 - h))) / (2 * h)), 1e-3);
}

TEST(MLFitterDerivatives, ADecliningClientIsFittedByDifferencesAlone) {
  TDecayClient declining(0, HUGE_VAL, true), differences(0, HUGE_VAL, false);
  declining.Refuse = true;
  EXPECT_EQ(declining.Fitter.FitIt(false, false), differences.Fitter.FitIt(false, false));
  EXPECT_GT(declining.DerivativeCalls, 0);
  EXPECT_EQ(declining.r, differences.r);
  EXPECT_EQ(declining.A, differences.A);
  EXPECT_EQ(declining.B, differences.B);
  EXPECT_EQ(declining.Calls, differences.Calls);
  EXPECT_EQ(declining.Fitter.Iterations(), differences.Fitter.Iterations());
}

TEST(MLFitterDerivatives, AResampledFitWeighsTheDerivativesByTheCounts) {
  // The same resampling for both (each fit on a thread of its own from the same seed): the
  // derivative rows must carry the square root of each point's count as the residuals do.
  const auto resampled = [](bool derivatives) {
    std::array<double, 2> rate{};
    std::thread([&] {
      SetFitRandomSeed(17);
      TDecayClient c(0, HUGE_VAL, derivatives);
      c.Fitter.FitIt(false, false);
      for (double& v : rate) {
        c.Fitter.FitIt(true, false);
        v = c.r;
      }
    }).join();
    SetFitRandomSeed(0);
    return rate;
  };
  const std::array<double, 2> exact = resampled(true), differences = resampled(false);
  for (size_t k = 0; k < exact.size(); ++k) EXPECT_NEAR(exact[k], differences[k], 1e-3 * differences[k]) << k;
  EXPECT_NE(exact[0], exact[1]);
}

TEST(MLFitterDerivatives, AGlobalFitTakesThemUnlessParametersShareARow) {
  // Two decays of 40 points with a common lifetime and an amplitude each. With a row per
  // parameter the client fills each amplitude's row over both sets, the other set's points with
  // values that would move the fit: the fitter keeps only its own set's. Amplitudes sharing a
  // row leave the derivatives to differences.
  struct TRowsCase {
    const char* Name;
    int32_t SecondAmplitudeRow;
    bool ClientAsked;
  } cases[] = {{"a row per parameter", 2, true}, {"the amplitudes share a row", 1, false}};
  for (const TRowsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::array<double, 3> fitted[2];
    int64_t asked = 0;
    for (bool derivatives : {true, false}) {
      TClient client;
      for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 40; ++i) {
          client.y.push_back((s == 0 ? 80 : 30) * std::exp(-i / 6.0) + 0.5 * std::sin(i + 7.0 * s));
          client.w.push_back(1);
        }
      double tau = 3, amp[2] = {1, 1};
      client.f = [&](size_t i) { return amp[i / 40] * std::exp(-static_cast<double>(i % 40) / tau); };
      TMLFitter fitter;
      fitter.SetDim(80, 3, 3, 2);
      fitter.SetDataSet(1, 40);
      fitter.SetParam("tau", 0, &tau, 1, false, {0, 1}, 0);
      fitter.SetParam("A0", 1, &amp[0], 10, true, {0}, 1);
      fitter.SetParam("A1", 2, &amp[1], 10, true, {1}, c.SecondAmplitudeRow);
      fitter.SetGetResids(client.Callback());
      fitter.SetChiLim(1e-12);
      fitter.SetMaxIter(100);
      if (derivatives)
        fitter.SetGetDerivatives([&](double* const* rows, int64_t high, TGetResidsMode) {
          ++asked;
          for (int64_t k = 0; k <= high; ++k) {
            const auto i = static_cast<size_t>(k);
            const double t = static_cast<double>(i % 40), e = std::exp(-t / tau);
            rows[0][i] = amp[i / 40] * e * t / (tau * tau);
            rows[1][i] = i < 40 ? e : 7.0;
            rows[2][i] = i < 40 ? -5.0 : e;
          }
          return true;
        });
      EXPECT_TRUE(fitter.FitIt(false, false));
      fitted[derivatives ? 0 : 1] = {tau, amp[0], amp[1]};
    }
    EXPECT_EQ(asked > 0, c.ClientAsked);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(fitted[0][k], fitted[1][k], 1e-4 * fitted[1][k]) << k;
    EXPECT_NEAR(fitted[0][0], 6, 0.1);
  }
}

}  // namespace
}  // namespace vsk
