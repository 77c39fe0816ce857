// The fitters: the processor fitter on mono-exponential decays with Poisson noise (least squares,
// then maximum likelihood) beside scipy's least_squares on the same decays, and the Gauss profile
// fit with its bootstrap on the OpenCL device beside the same amount of fitting on the processor.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/fitting/BenchGPU.h"
#include "fitting/GaussFit.h"
#include "fitting/MLFitter.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

constexpr int kBins = 256;

// Decays of 256 bins: amplitude 500 to 1500 counts, lifetime 20 to 60 bins, background 2, with
// Poisson noise; the same every run.
const std::vector<std::vector<double>>& Decays() {
  static const std::vector<std::vector<double>> decays = [] {
    std::mt19937 random(52);
    std::uniform_real_distribution<double> amp(500, 1500), tau(20, 60);
    std::vector<std::vector<double>> d(4096, std::vector<double>(kBins));
    for (auto& y : d) {
      const double a = amp(random), t = tau(random);
      for (int i = 0; i < kBins; ++i)
        y[static_cast<size_t>(i)] = std::poisson_distribution<int>(a * std::exp(-i / t) + 2)(random);
    }
    return d;
  }();
  return decays;
}

// One thread's fitter of a mono-exponential decay with background: amplitude and background
// linear, the lifetime not. The model is built by one exponential and a recursion per evaluation.
class TDecayFit {
 public:
  TDecayFit() {
    FFitter.SetDim(kBins, 3, 3, 1);
    FFitter.SetParam("A", 0, &FA, 100, true, {0}, 0);
    FFitter.SetParam("tau", 1, &FTau, 10, false, {0}, 1);
    FFitter.SetParam("B", 2, &FB, 1, true, {0}, 2);
    FFitter.SetDoMLE(true);
    FFitter.SetGetResids([this](double* v, int64_t high, TGetResidsMode mode, int32_t) {
      const double* y = FY->data();
      const double* w = FW.data();
      if (mode == grmCalcRaw) {
        std::copy_n(y, high + 1, v);
        return 0.0;
      }
      // exp(-i/tau) as four interleaved products, so that no multiplication waits for the last.
      const double q = std::exp(-1 / FTau), q2 = q * q, q4 = q2 * q2;
      const double a = FA, b = FB;
      double e0 = 1, e1 = q, e2 = q2, e3 = q2 * q;
      double* f = FCurve.data();
      for (int64_t i = 0; i <= high; i += 4) {
        f[i] = a * e0 + b;
        f[i + 1] = a * e1 + b;
        f[i + 2] = a * e2 + b;
        f[i + 3] = a * e3 + b;
        e0 *= q4, e1 *= q4, e2 *= q4, e3 *= q4;
      }
      double chi = 0;
      switch (mode) {
        case grmCalcTheor:
        case grmCalcAllMLE:
          std::copy_n(f, high + 1, v);
          break;
        case grmCalcLinRight:
          for (int64_t i = 0; i <= high; ++i) v[i] = (y[i] - f[i]) * w[i];
          break;
        default:
          for (int64_t i = 0; i <= high; ++i) {
            v[i] = (f[i] - y[i]) * w[i];
            chi += v[i] * v[i];
          }
      }
      return chi;
    });
    FFitter.SetLimits([this] { FTau = std::max(FTau, 1e-3); });
  }
  // The lifetime in bins; the start as the reference's.
  double Fit(const std::vector<double>& y) {
    FY = &y;
    for (int i = 0; i < kBins; ++i)
      FW[static_cast<size_t>(i)] = 1 / std::sqrt(std::max(y[static_cast<size_t>(i)], 1.0));
    double tail = 0;
    for (int i = kBins - 16; i < kBins; ++i) tail += y[static_cast<size_t>(i)];
    FB = std::max(tail / 16, 0.1);
    FA = std::max(y[0] - FB, 1.0);
    FTau = 35;
    FFitter.FitIt(false, false);
    return FTau;
  }

 private:
  TMLFitter FFitter;
  const std::vector<double>* FY = nullptr;
  std::vector<double> FW = std::vector<double>(kBins);
  std::vector<double> FCurve = std::vector<double>(kBins);  // a multiple of 4 points
  double FA = 0, FTau = 0, FB = 0;
};

void BM_MLFitterDecays(benchmark::State& state) {
  const auto& decays = Decays();
  TDecayFit fit;
  size_t next = static_cast<size_t>(state.thread_index());
  for (auto _ : state) {
    benchmark::DoNotOptimize(fit.Fit(decays[next % decays.size()]));
    next += static_cast<size_t>(state.threads());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MLFitterDecays)->Threads(1)->Threads(16)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The reference: scipy's least_squares on the first 512 decays, in Debian's Python (the one with
// the system's scipy). Its own clock times the fits; the lifetimes are compared with ours.
void BM_ScipyLeastSquaresDecays(benchmark::State& state) {
  const size_t n = 512;
  const auto& decays = Decays();
  const fs::path file = fs::temp_directory_path() / ("vsk-fit-bench-" + std::to_string(::getpid()) + ".txt");
  {
    std::ofstream out(file);
    for (size_t k = 0; k < n; ++k) {
      for (double c : decays[k]) out << c << ' ';
      out << '\n';
    }
  }
  std::vector<double> ours(n);
  TDecayFit fit;
  for (size_t k = 0; k < n; ++k) ours[k] = fit.Fit(decays[k]);
  for (auto _ : state) {
    std::string output;
    if (!bench::RunScipy("scipy_decays.py", file, output)) {
      state.SkipWithError(output.c_str());
      break;
    }
    std::istringstream lines(output);
    double seconds = 0;
    lines >> seconds;
    double worst = 0;
    for (size_t k = 0; k < n; ++k) {
      double lsTau = 0, mleTau = 0;
      lines >> lsTau >> mleTau;
      worst = std::max(worst, std::fabs(ours[k] - mleTau) / mleTau);
    }
    state.SetIterationTime(seconds / static_cast<double>(n));
    state.counters["max_rel_tau_diff"] = worst;
  }
  fs::remove(file);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScipyLeastSquaresDecays)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// --- Gauss profile fit ------------------------------------------------------------------------

struct TProfile {
  std::vector<float> t, y;
};
TProfile Profile(uint32_t seed) {
  std::mt19937 random(seed);
  TProfile p;
  for (int i = 0; i < 300; ++i) {
    p.t.push_back(static_cast<float>(i));
    p.y.push_back(static_cast<float>(
        std::poisson_distribution<int>(20 + 1000 * std::exp(-std::pow(i - 150.3, 2) / 288))(random)));
  }
  return p;
}

void BM_GaussFitWithBootstrap(benchmark::State& state) {
  if (!bench::GPUReady()) return state.SkipWithError("no OpenCL device");
  const TProfile p = Profile(1);
  const auto context = OpenCLDevice()->CreateContext();
  TGaussFit fit(p.y, p.t);
  // The start values a client sets from the profile, as the section fit does.
  const float init[4] = {150, 17, 1000, 20};
  for (int32_t i = 0; i < 4; ++i) fit.Items(0)->FitParam(i)->InitValue = init[i];
  fit.SetGPUContext(context.get());
  fit.EstimateInit();  // builds the programs into the cache
  for (auto _ : state) {
    fit.EstimateInit();
    if (!fit.EstimateInitSuccess()) return state.SkipWithError("fit failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GaussFitWithBootstrap)->UseRealTime()->Unit(benchmark::kMillisecond);

// Reference: the same fitting on the processor, in one thread: 100 starts of 20 iterations, then
// 200 resampled refits of 10 iterations from the best values.
void BM_GaussFitOnTheProcessor(benchmark::State& state) {
  const TProfile p = Profile(1);
  double c = 0, w = 0, h = 0, b = 0;
  TMLFitter fitter;
  fitter.SetDim(300, 4, 4, 1);
  fitter.SetParam("c", 0, &c, 1, false, {0}, 0);
  fitter.SetParam("w", 1, &w, 1, false, {0}, 1);
  fitter.SetParam("h", 2, &h, 100, true, {0}, 2);
  fitter.SetParam("b", 3, &b, 1, true, {0}, 3);
  std::vector<double> weight(300);
  for (size_t i = 0; i < 300; ++i) weight[i] = 1 / std::sqrt(std::max(p.y[i], 1.0f));
  fitter.SetGetResids([&](double* v, int64_t high, TGetResidsMode mode, int32_t) {
    double chi = 0;
    for (int64_t i = 0; i <= high; ++i) {
      const double x = (p.t[static_cast<size_t>(i)] - c) / w;
      const double f = b + h * std::exp(-x * x), y = p.y[static_cast<size_t>(i)];
      v[i] = (mode == grmCalcLinRight ? y - f : f - y) * weight[static_cast<size_t>(i)];
      chi += v[i] * v[i];
    }
    return chi;
  });
  std::mt19937 random(3);
  std::uniform_real_distribution<double> u(0, 1);
  for (auto _ : state) {
    double best[4] = {}, bestChi = 1e300;
    fitter.SetMaxIter(20);
    for (int s = 0; s < 100; ++s) {
      c = 150 + (u(random) - 0.5) * 28;
      w = 17 * std::exp2(2 * u(random) - 1);
      fitter.FitIt(false, false);
      double chi = 0;
      for (size_t i = 0; i < 300; ++i) {
        const double x = (p.t[i] - c) / w;
        chi += std::pow((b + h * std::exp(-x * x) - p.y[i]) * weight[i], 2);
      }
      if (chi < bestChi) {
        bestChi = chi;
        best[0] = c, best[1] = w, best[2] = h, best[3] = b;
      }
    }
    fitter.SetMaxIter(10);
    for (int s = 0; s < 200; ++s) {
      c = best[0], w = best[1], h = best[2], b = best[3];
      fitter.FitIt(true, false);
    }
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GaussFitOnTheProcessor)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsk
