// Decay fits with an IRF on the processor: the processor fitter on one and two-component decays
// of 256 bins, each thread fitting its own share of 4096 different decays once, beside scipy's
// least_squares on the first 256 of them in the same run. Only fits that converged are counted,
// the rate is measured in real time on the threads that ran, and the figure per thread is set
// against scipy's single process.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bench/fitting/IRFDecays.h"
#include "fitting/IRFDecayCurve.h"
#include "fitting/MLFitter.h"

namespace vsk {
namespace {

using bench::Decays;
using bench::kBins;
using bench::kDecays;
using bench::kScipyDecays;
using bench::Scipy;
using bench::TIRFDecay;
using bench::TReference;

// One thread's fitter: background and amplitudes linear, lifetimes bounded below by 0.001 bins,
// from 30 bins (one component) or 3 and 60 (two), as scipy's reference starts. The client
// computes the components with TIRFDecayCurve and gives the fitter its derivatives.
class TIRFDecayFit {
 public:
  explicit TIRFDecayFit(int numExp) : FNumExp(numExp) {
    FFitter.SetDim(static_cast<int32_t>(kBins), 1 + 2 * numExp, 1 + 2 * numExp, 1);
    FFitter.SetParam("B", 0, &FPar[0], 1, true, {0}, 0);
    for (int e = 0; e < numExp; ++e) {
      FFitter.SetParam("A", 2 * e + 1, &FPar[2 * e + 1], 100, true, {0}, 2 * e + 1);
      FFitter.SetParam("tau", 2 * e + 2, &FPar[2 * e + 2], 10, false, {0}, 2 * e + 2);
      FFitter.SetParamBounds(2 * e + 2, 1e-3, HUGE_VAL);
    }
    FFitter.SetMaxTime(60);  // ended by convergence, not by the machine's load
    FFitter.SetGetResids([this](double* v, int64_t high, TGetResidsMode mode, int32_t) {
      const size_t n = static_cast<size_t>(high) + 1;
      const double* y = FDecay->Counts.data();
      if (mode == grmCalcRaw) {
        std::copy_n(y, n, v);
        return 0.0;
      }
      const double* f = Curve(false);
      const double* w = FW.data();
      switch (mode) {
        case grmCalcTheor:
        case grmCalcAllMLE:
          std::copy_n(f, n, v);
          return 0.0;
        case grmCalcLinRight:
          for (size_t i = 0; i < n; ++i) v[i] = (y[i] - f[i]) * w[i];
          return 0.0;
        default: {
          // Four partial sums, so that the additions do not wait for each other (n is 256).
          double chi[4] = {0, 0, 0, 0};
          for (size_t i = 0; i < n; i += 4)
            for (size_t m = 0; m < 4; ++m) {
              v[i + m] = (f[i + m] - y[i + m]) * w[i + m];
              chi[m] += v[i + m] * v[i + m];
            }
          return (chi[0] + chi[1]) + (chi[2] + chi[3]);
        }
      }
    });
    // The residuals' derivatives: the weights by the background, each component's curve by its
    // amplitude and the amplitude times its derivative by its lifetime.
    FFitter.SetGetDerivatives([this](double* const* rows, int64_t high, TGetResidsMode mode) {
      const size_t n = static_cast<size_t>(high) + 1;
      Curve(true);
      const double* w = mode == grmCalcTheor ? FOnes.data() : FW.data();
      std::copy_n(w, n, rows[0]);
      for (int e = 0; e < FNumExp; ++e) {
        const double* u = FUnit[static_cast<size_t>(e)].data();
        const double* du = FDtau[static_cast<size_t>(e)].data();
        const double a = FPar[2 * e + 1];
        double* ra = rows[2 * e + 1];
        double* rt = rows[2 * e + 2];
        for (size_t i = 0; i < n; ++i) {
          ra[i] = u[i] * w[i];
          rt[i] = a * du[i] * w[i];
        }
      }
      return true;
    });
  }
  // True when the fit converged; the lifetimes, shortest first, into taus.
  bool Fit(const TIRFDecay& d, std::vector<double>& taus) {
    FDecay = &d;
    FModel.SetIRF(d.IRF.data(), kBins);
    for (size_t i = 0; i < kBins; ++i) FW[i] = 1 / std::sqrt(std::max(d.Counts[i], 1.0));
    std::fill(std::begin(FPar), std::end(FPar), 0.0);
    if (FNumExp == 1) {
      FPar[2] = 30;
    } else {
      FPar[2] = 3;
      FPar[4] = 60;
    }
    const bool converged = FFitter.FitIt(false, false);
    taus.clear();
    for (int e = 0; e < FNumExp; ++e) taus.push_back(FPar[2 * e + 2]);
    std::sort(taus.begin(), taus.end());
    return converged;
  }

 private:
  // The model at the current values into FCurve, each component's curve of unit amplitude into
  // FUnit and with `derivatives` its derivative by the lifetime into FDtau.
  const double* Curve(bool derivatives) {
    for (int e = 0; e < FNumExp; ++e)
      FModel.Component(FPar[2 * e + 2], FUnit[static_cast<size_t>(e)].data(),
                       derivatives ? FDtau[static_cast<size_t>(e)].data() : nullptr);
    double* f = FCurve.data();
    const double b = FPar[0], a0 = FPar[1], a1 = FPar[3];
    const double *u0 = FUnit[0].data(), *u1 = FUnit[1].data();
    if (FNumExp == 1)
      for (size_t i = 0; i < kBins; ++i) f[i] = b + a0 * u0[i];
    else
      for (size_t i = 0; i < kBins; ++i) f[i] = b + a0 * u0[i] + a1 * u1[i];
    return f;
  }

  int FNumExp;
  TMLFitter FFitter;
  TIRFDecayCurve FModel;
  const TIRFDecay* FDecay = nullptr;
  double FPar[5] = {};
  std::vector<double> FW = std::vector<double>(kBins), FCurve = std::vector<double>(kBins);
  const std::vector<double> FOnes = std::vector<double>(kBins, 1.0);
  std::vector<std::vector<double>> FUnit = std::vector<std::vector<double>>(2, std::vector<double>(kBins)),
                                   FDtau = FUnit;
};

void BM_ScipyLeastSquaresIRFDecays(benchmark::State& state) {
  const TReference& r = Scipy(static_cast<int>(state.range(0)));
  if (!r.Error.empty()) return state.SkipWithError(r.Error.c_str());
  for (auto _ : state) state.SetIterationTime(r.SecondsPerFit);
  state.SetItemsProcessed(state.iterations());
  bench::CountLoad(state);
}
BENCHMARK(BM_ScipyLeastSquaresIRFDecays)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("exps")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Every thread fits the decays thread, thread + threads, ...; each decay once per pass.
void BM_ProcessorIRFDecayFits(benchmark::State& state) {
  const int numExp = static_cast<int>(state.range(0));
  const TReference& r = Scipy(numExp);  // before the clock starts: measured once, outside it
  const auto& decays = Decays(numExp);
  TIRFDecayFit fit(numExp);
  std::vector<double> taus;
  size_t next = static_cast<size_t>(state.thread_index());
  int64_t converged = 0;
  double worst = 0;
  for (auto _ : state) {
    const size_t k = next % kDecays;
    if (fit.Fit(decays[k], taus)) {
      ++converged;
      if (k < kScipyDecays && r.Error.empty())
        for (size_t e = 0; e < taus.size(); ++e)
          worst = std::max(worst, std::fabs(taus[e] - r.Taus[k][e]) / r.Taus[k][e]);
    }
    next += static_cast<size_t>(state.threads());
  }
  state.SetItemsProcessed(converged);
  state.counters["converged_fits_per_s"] =
      benchmark::Counter(static_cast<double>(converged), benchmark::Counter::kIsRate);
  state.counters["unconverged"] = static_cast<double>(state.iterations() - converged);
  // Per thread, against scipy's one process; each thread's share is summed over the threads.
  if (r.Error.empty()) {
    state.counters["times_scipy_per_thread"] = benchmark::Counter(
        static_cast<double>(converged) * r.SecondsPerFit / state.threads(), benchmark::Counter::kIsRate);
    state.counters["scipy_fits_per_s"] = benchmark::Counter(1 / r.SecondsPerFit / state.threads());
    // The largest difference of each thread, averaged over the threads.
    state.counters["thread_max_rel_tau_diff_to_scipy"] =
        benchmark::Counter(worst, benchmark::Counter::kAvgThreads);
  }
  if (state.thread_index() == 0) bench::CountLoad(state);
}
BENCHMARK(BM_ProcessorIRFDecayFits)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("exps")
    ->Threads(1)
    ->Threads(16)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vsk
