// The decay fit on the OpenCL device: the kernel's one-component shots, each a full fit, on
// mono-exponential decays of 256 bins with Poisson noise beside scipy's least_squares on the same
// decays (only shots that reach scipy's lifetime within 1 % count, the rate in real time on the
// device's threads), one launch of a 512 × 512 image's worth of fits, and a cycle of the live fit
// over four channels of 128 points against its 2 s wait. The kernel fits one decay per launch:
// the launches go round sixteen decays.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/fitting/BenchGPU.h"
#include "bench/fitting/IRFDecays.h"
#include "fitting/InitFLIM.h"
#include "fitting/OnlineFitThread.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

// The processor time of the whole process so far, PoCL's worker threads included, in seconds:
// what a fit costs whatever else the machine runs.
double ProcessSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

constexpr int kBins = 256;
constexpr size_t kDecays = 16;

// Decays of 256 bins: from bin 2 on an amplitude of 500 to 1500 counts falling with 20 to 60
// bins, a background of 2, Poisson noise; the same every run.
const std::vector<std::vector<float>>& Decays() {
  static const std::vector<std::vector<float>> decays = [] {
    std::mt19937 random(53);
    std::uniform_real_distribution<double> amp(500, 1500), tau(20, 60);
    std::vector<std::vector<float>> d(kDecays, std::vector<float>(kBins));
    for (auto& y : d) {
      const double a = amp(random), t = tau(random);
      for (int i = 0; i < kBins; ++i)
        y[static_cast<size_t>(i)] = static_cast<float>(
            std::poisson_distribution<int>((i >= 2 ? a * std::exp(-(i - 2) / t) : 0) + 2)(random));
    }
    return d;
  }();
  return decays;
}

// scipy's lifetimes of the decays (bins) and its seconds per fit, measured once in the run.
struct TReference {
  std::vector<double> Tau;
  double SecondsPerFit = 0;
  std::string Error;
};
const TReference& Scipy() {
  static const TReference reference = [] {
    TReference r;
    const fs::path file =
        fs::temp_directory_path() / ("vsk-decay-bench-" + std::to_string(::getpid()) + ".txt");
    {
      std::ofstream out(file);
      // Every decay 32 times, so that the fits take long enough to be timed.
      for (int rep = 0; rep < 32; ++rep)
        for (const auto& y : Decays()) {
          for (float c : y) out << c << ' ';
          out << '\n';
        }
    }
    std::string output;
    if (!bench::RunScipy("scipy_mono_decays.py", file, output)) {
      r.Error = output;
    } else {
      std::istringstream lines(output);
      double seconds = 0;
      lines >> seconds;
      r.SecondsPerFit = seconds / (32.0 * kDecays);
      r.Tau.resize(kDecays);
      for (double& t : r.Tau) lines >> t;
    }
    fs::remove(file);
    return r;
  }();
  return reference;
}

void BM_ScipyLeastSquaresMonoDecays(benchmark::State& state) {
  const TReference& r = Scipy();
  if (!r.Error.empty()) return state.SkipWithError(r.Error.c_str());
  for (auto _ : state) state.SetIterationTime(r.SecondsPerFit);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScipyLeastSquaresMonoDecays)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A fitter whose control record the benchmark sets, to launch the kernel on its own records.
class TKernelFit : public TInitFLIM {
 public:
  using TInitFLIM::TInitFLIM;
  TFLIMFitControl& Control() { return FFitControl; }
};

// One launch of `shots` fits of one decay with its IRF given, each from its own start lifetimes:
// one component from 15 to 75 bins, two from 2 to 8 and 40 to 100.
struct TLaunch {
  TKernelFit Fit;
  TRawDataArrayTCSPC Raw;
  TFlimDecayHandlingArray Handling;
  TFLIMParamHandlingArray Params;
  std::vector<float> IRF, Start, Chi2, FitPar, AmRel, AvLT, Intens;
  std::vector<int32_t> Model;
  std::unique_ptr<TCLContext> Context = OpenCLDevice()->CreateContext();

  TLaunch(const std::vector<float>& decay, std::vector<float> irf, int32_t numExp, size_t shots,
          int32_t maxiter)
      : Fit(numExp, decay, std::vector<int32_t>(kBins, 1), Axis(), 1.0, false), IRF(std::move(irf)) {
    Fit.PrepareDecay();
    Fit.FillDecayInput(Raw, Handling);
    Fit.FillParamHandling(Params);
    Fit.SetGPUContext(Context.get());
    Fit.Control().IRFModel = 3;
    Fit.Control().Maxiter = maxiter;
    Model.assign(shots, numExp);
    Start.assign(9 * shots, 0.0f);
    for (size_t k = 0; k < shots; ++k) {
      if (numExp == 1) {
        Start[9 * k] = 15 + 60 * static_cast<float>(k % 256) / 256;
      } else {
        Start[9 * k] = 2 + 6 * static_cast<float>(k % 16) / 16;
        Start[9 * k + 1] = 40 + 60 * static_cast<float>((k / 16) % 16) / 16;
      }
    }
  }
  static std::vector<float> Axis() {
    std::vector<float> t(kBins);
    for (int i = 0; i < kBins; ++i) t[static_cast<size_t>(i)] = static_cast<float>(i);
    return t;
  }
  bool Run() {
    return Fit.RunGPUFit(Raw, Handling, IRF, Start, Model, Params, kBins, 13, Chi2, FitPar, AmRel, AvLT,
                         Intens);
  }
  // The shots whose every lifetime lies within 1 % of the reference's; the largest difference of
  // those into worst.
  int64_t Converged(const std::vector<double>& reference, double& worst) const {
    int64_t n = 0;
    for (size_t k = 0; k < Model.size(); ++k) {
      std::vector<double> taus;
      for (size_t e = 0; e < reference.size(); ++e) taus.push_back(FitPar[13 * k + 2 * e + 2]);
      std::sort(taus.begin(), taus.end());
      double d = 0;
      for (size_t e = 0; e < reference.size(); ++e)
        d = std::max(d, std::fabs(taus[e] - reference[e]) / reference[e]);
      if (Chi2[k] < FLT_MAX && d <= 0.01) {
        ++n;
        worst = std::max(worst, d);
      }
    }
    return n;
  }
};

// Runs the launches round, the decays' references at hand, and reports the processor time of a
// fit and the rate measured in real time on the device's threads, counting only the shots that
// reached scipy's fit.
void MeasureLaunches(benchmark::State& state, std::vector<std::unique_ptr<TLaunch>>& launches,
                     const std::vector<std::vector<double>>& references, double scipySecondsPerFit,
                     size_t shots) {
  if (!launches[0]->Run()) return state.SkipWithError("the kernel did not run");  // builds into the cache
  double worst = 0;
  size_t next = 0;
  int64_t converged = 0;
  const double cpu = ProcessSeconds();
  for (auto _ : state) {
    TLaunch& l = *launches[next % launches.size()];
    if (!l.Run()) return state.SkipWithError("the kernel did not run");
    state.PauseTiming();
    converged += l.Converged(references[next % launches.size()], worst);
    state.ResumeTiming();
    ++next;
  }
  const double fits = static_cast<double>(state.iterations()) * static_cast<double>(shots);
  state.counters["cpu_us_per_fit"] = (ProcessSeconds() - cpu) / fits * 1e6;
  state.SetItemsProcessed(converged);
  state.counters["converged_fits_per_s"] =
      benchmark::Counter(static_cast<double>(converged), benchmark::Counter::kIsRate);
  state.counters["unconverged"] = fits - static_cast<double>(converged);
  const double threads = static_cast<double>(OpenCLDevice()->Handle().getInfo<CL_DEVICE_MAX_COMPUTE_UNITS>());
  state.counters["device_threads"] = threads;
  state.counters["max_rel_tau_diff_to_scipy"] = worst;
  state.counters["scipy_fits_per_s"] = 1 / scipySecondsPerFit;
  // Per device thread against scipy's one process.
  state.counters["times_scipy_per_thread"] = benchmark::Counter(
      static_cast<double>(converged) * scipySecondsPerFit / threads, benchmark::Counter::kIsRate);
  bench::CountLoad(state);
}

void BM_DecayKernelMonoExpShots(benchmark::State& state) {
  if (!bench::GPUReady()) return state.SkipWithError("no OpenCL device");
  const TReference& r = Scipy();
  const size_t shots = static_cast<size_t>(state.range(0));
  const auto maxiter = static_cast<int32_t>(state.range(1));
  if (!r.Error.empty()) return state.SkipWithError(r.Error.c_str());
  // A unit IRF point at bin 2: the model scipy fits.
  std::vector<float> irf(kBins, 0.0f);
  irf[2] = 1;
  std::vector<std::unique_ptr<TLaunch>> launches;
  std::vector<std::vector<double>> references;
  for (size_t k = 0; k < kDecays; ++k) {
    launches.push_back(std::make_unique<TLaunch>(Decays()[k], irf, 1, shots, maxiter));
    references.push_back({r.Tau[k]});
  }
  MeasureLaunches(state, launches, references, r.SecondsPerFit, shots);
}
BENCHMARK(BM_DecayKernelMonoExpShots)
    ->ArgsProduct({{65536}, {0, 1, 5, 10, 20}})
    ->Args({262144, 20})  // a 512 × 512 image's worth in one launch, against its 1.5 s
    ->ArgNames({"shots", "maxiter"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The kernel's fits of the IRF set's decays, sixteen launches round, beside scipy's fits of them.
void BM_DecayKernelIRFShots(benchmark::State& state) {
  if (!bench::GPUReady()) return state.SkipWithError("no OpenCL device");
  const auto numExp = static_cast<int32_t>(state.range(0));
  const bench::TReference& r = bench::Scipy(numExp);
  if (!r.Error.empty()) return state.SkipWithError(r.Error.c_str());
  const size_t shots = static_cast<size_t>(state.range(1));
  const auto maxiter = static_cast<int32_t>(state.range(2));
  std::vector<std::unique_ptr<TLaunch>> launches;
  for (size_t k = 0; k < kDecays; ++k) {
    const bench::TIRFDecay& d = bench::Decays(numExp)[k];
    launches.push_back(std::make_unique<TLaunch>(std::vector<float>(d.Counts.begin(), d.Counts.end()),
                                                 std::vector<float>(d.IRF.begin(), d.IRF.end()), numExp,
                                                 shots, maxiter));
  }
  MeasureLaunches(state, launches, r.Taus, r.SecondsPerFit, shots);
}
BENCHMARK(BM_DecayKernelIRFShots)
    ->ArgsProduct({{1, 2}, {65536}, {20, 50}})
    ->ArgNames({"exps", "shots", "maxiter"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One live cycle: four channels of 128 points with up to three components, against the live
// views' wait of 2 s between cycles.
void BM_LiveFitCycleFourChannels(benchmark::State& state) {
  if (!bench::GPUReady()) return state.SkipWithError("no OpenCL device");
  TOnlineFitThread thread;
  thread.SetWaitingTime(2);
  thread.SetFMaxNumExp(static_cast<int32_t>(state.range(0)));
  thread.SetDecayResolution(50e-12);
  thread.SetNumChannel(4);
  thread.Start();
  if (!thread.WaitForFitFinish(400)) return state.SkipWithError("the thread did not start");
  std::mt19937 random(5);
  for (int32_t c = 0; c < 4; ++c) {
    std::vector<float> h(128);
    for (size_t i = 0; i < h.size(); ++i) {
      const double t = static_cast<double>(i) - 20, tau = 10 + 8 * c;
      const double mean = 3 + 2e5 / tau * std::exp(-t / tau) * 0.5 * std::erfc(-t / std::sqrt(8.0));
      h[i] = static_cast<float>(std::poisson_distribution<int64_t>(mean)(random));
    }
    thread.SetHistogram(c, h);
  }
  thread.StartNextFit();  // the programs into the cache
  thread.WaitForFitFinish(400);
  for (auto _ : state) {
    thread.StartNextFit();
    if (!thread.WaitForFitFinish(400)) return state.SkipWithError("a cycle took longer than 10 s");
  }
  // The cycle's time over the 2 s wait.
  state.counters["share_of_the_2s_wait"] = benchmark::Counter(
      2 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  bench::CountLoad(state);
}
BENCHMARK(BM_LiveFitCycleFourChannels)
    ->Arg(3)
    ->Arg(6)
    ->ArgName("exps")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsk
