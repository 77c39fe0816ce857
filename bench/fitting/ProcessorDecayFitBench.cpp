// Decay fits with an IRF on the processor: the processor fitter on one and two-component decays
// of 256 bins, each thread fitting its own share of 4096 different decays once, beside scipy's
// least_squares on the first 256 of them in the same run. Only fits that converged are counted,
// the rate is measured in real time on the threads that ran, and the figure per thread is set
// against scipy's single process.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/fitting/BenchGPU.h"
#include "fitting/ExpConvolution.h"
#include "fitting/MLFitter.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBins = 256;
constexpr size_t kDecays = 4096;
constexpr size_t kScipyDecays = 256;

struct TIRFDecay {
  std::vector<double> IRF, Counts;
};

// Decays of one or two components: a Gaussian IRF at 25 to 35 bins of sigma 1.5 to 3, lifetimes
// of 10 to 80 bins (two: 10 to 20 and 45 to 80, sharing the counts 30:70 to 70:30), 1e5 to 3e5
// counts, a background of 1 to 10, Poisson noise; the same every run.
const std::vector<TIRFDecay>& Decays(int numExp) {
  static const std::map<int, std::vector<TIRFDecay>> decays = [] {
    std::map<int, std::vector<TIRFDecay>> all;
    for (int n : {1, 2}) {
      std::mt19937 random(static_cast<uint32_t>(70 + n));
      const auto uniform = [&random](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
      };
      for (size_t k = 0; k < kDecays; ++k) {
        TIRFDecay d;
        d.IRF.assign(kBins, 0.0);
        const double centre = uniform(25, 35), sigma = uniform(1.5, 3);
        double sum = 0;
        for (size_t i = 0; i < kBins; ++i)
          sum += d.IRF[i] = std::exp(-0.5 * std::pow((static_cast<double>(i) - centre) / sigma, 2));
        for (double& v : d.IRF) v /= sum;
        const double total = uniform(1e5, 3e5), bkgr = uniform(1, 10);
        std::vector<double> mean(kBins, bkgr);
        if (n == 1) {
          const double tau = uniform(10, 80);
          AddExpConvolution(d.IRF.data(), kBins, std::exp(-1 / tau), total / tau, mean.data());
        } else {
          const double t1 = uniform(10, 20), t2 = uniform(45, 80), f = uniform(0.3, 0.7);
          AddExpConvolution(d.IRF.data(), kBins, std::exp(-1 / t1), total * f / t1, mean.data());
          AddExpConvolution(d.IRF.data(), kBins, std::exp(-1 / t2), total * (1 - f) / t2, mean.data());
        }
        for (double m : mean) d.Counts.push_back(std::poisson_distribution<int64_t>(m)(random));
        all[n].push_back(std::move(d));
      }
    }
    return all;
  }();
  return decays.at(numExp);
}

// One thread's fitter: background and amplitudes linear, lifetimes bounded below by 0.001 bins,
// from 30 bins (one component) or 3 and 60 (two), as scipy's reference starts.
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
      double* f = FCurve.data();
      std::fill_n(f, n, FPar[0]);
      for (int e = 0; e < FNumExp; ++e)
        AddExpConvolution(FDecay->IRF.data(), n, std::exp(-1 / FPar[2 * e + 2]), FPar[2 * e + 1], f);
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
  }
  // True when the fit converged; the lifetimes, shortest first, into taus.
  bool Fit(const TIRFDecay& d, std::vector<double>& taus) {
    FDecay = &d;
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
  int FNumExp;
  TMLFitter FFitter;
  const TIRFDecay* FDecay = nullptr;
  double FPar[5] = {};
  std::vector<double> FW = std::vector<double>(kBins), FCurve = std::vector<double>(kBins);
};

// scipy's lifetimes of the first decays and its seconds per fit, measured once in the run.
struct TReference {
  std::vector<std::vector<double>> Taus;
  double SecondsPerFit = 0;
  std::string Error;
};
const TReference& Scipy(int numExp) {
  static std::map<int, TReference> references;
  TReference& r = references[numExp];
  if (r.SecondsPerFit > 0 || !r.Error.empty()) return r;
  const fs::path file = fs::temp_directory_path() / ("vsk-irf-fit-bench-" + std::to_string(::getpid()) + "-" +
                                                     std::to_string(numExp) + ".txt");
  {
    std::ofstream out(file);
    out.precision(17);
    for (size_t k = 0; k < kScipyDecays; ++k) {
      const TIRFDecay& d = Decays(numExp)[k];
      out << numExp;
      for (double v : d.IRF) out << ' ' << v;
      for (double v : d.Counts) out << ' ' << v;
      out << '\n';
    }
  }
  std::string output;
  if (!bench::RunScipy("scipy_irf_decays.py", file, output)) {
    r.Error = output;
  } else {
    std::istringstream lines(output);
    double seconds = 0;
    lines >> seconds;
    r.SecondsPerFit = seconds / static_cast<double>(kScipyDecays);
    r.Taus.assign(kScipyDecays, std::vector<double>(static_cast<size_t>(numExp)));
    for (auto& t : r.Taus)
      for (double& v : t) lines >> v;
  }
  fs::remove(file);
  return r;
}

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
