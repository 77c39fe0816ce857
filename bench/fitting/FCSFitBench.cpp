// The FCS fit's search as the FCS window runs it on its GUI thread: EstimateInit of a 400-point
// correlation curve (300 shots over the five candidates, then the bootstrap) on the OpenCL device,
// beside scipy's least_squares fitting the same 300 start-value sets of the same curve.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/fitting/BenchGPU.h"
#include "fitting/FCSFit.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

// One species with a triplet term (τD 50 µs, κ 5, N 2, T 0.2, τT 2 µs) on 400 lags from 0.1 µs
// to 100 ms, noise 1 % of the amplitude; the same every run.
struct TCurve {
  std::vector<float> t, g, sd;
};
const TCurve& Curve() {
  static const TCurve curve = [] {
    TCurve c;
    std::mt19937 random(7);
    std::normal_distribution<double> gauss(0, 1);
    const double rho = 1 / (2 * 0.8), sd = 0.01 * rho;
    for (int i = 0; i < 400; ++i) {
      const double t = 1e-4 * std::pow(1e6, i / 399.0), u = 1000 * t / 50;
      const double g = rho / ((1 + u) * std::sqrt(1 + u / 25)) * (1 + 0.2 * (std::exp(-1000 * t / 2) - 1));
      c.t.push_back(static_cast<float>(t));
      c.g.push_back(static_cast<float>(g + sd * gauss(random)));
      c.sd.push_back(static_cast<float>(sd));
    }
    return c;
  }();
  return curve;
}

std::unique_ptr<TFCSFit> NewFit() {
  const TCurve& c = Curve();
  auto fit = std::make_unique<TFCSFit>(c.g, c.t, c.sd);
  fit->Items(0)->FitParam(TFCSData::kVEff)->InitValue = 0.5f;
  fit->Items(0)->FitParam(TFCSData::kCps)->InitValue = 20000;
  fit->SetMaxIter(20);  // as the FCS window sets it before every search
  return fit;
}

// scipy's seconds for the 300 starts of one search, measured once in the run (0 when it failed).
double ScipySeconds(std::string& error) {
  static std::string failure;
  static const double seconds = [] {
    const TCurve& c = Curve();
    auto fit = NewFit();
    std::vector<float> starts;
    std::vector<int32_t> models;
    fit->FillStartValues(starts, models);
    const fs::path file =
        fs::temp_directory_path() / ("vsk-fcs-bench-" + std::to_string(::getpid()) + ".txt");
    // One width for the whole file (numpy's loadtxt): the three curve rows, then one row per
    // start, its model and its 16 values, padded with zeros.
    std::ofstream out(file);
    out.precision(9);
    for (const std::vector<float>* row : {&c.t, &c.g, &c.sd}) {
      for (float v : *row) out << v << ' ';
      out << '\n';
    }
    const size_t width = c.t.size();
    for (size_t s = 0; s < models.size(); ++s) {
      out << models[s];
      for (size_t i = 0; i < 16; ++i) out << ' ' << starts[s * 16 + i];
      for (size_t i = 17; i < width; ++i) out << " 0";
      out << '\n';
    }
    out.close();
    std::string output;
    const bool ok = bench::RunScipy("scipy_fcs_starts.py", file, output);
    std::error_code ec;
    fs::remove(file, ec);
    if (!ok) {
      failure = output;
      return 0.0;
    }
    return std::stod(output);
  }();
  error = failure;
  return seconds;
}

void BM_FCSFitEstimateInit(benchmark::State& state) {
  if (!bench::GPUReady()) return state.SkipWithError("no OpenCL device");
  auto fit = NewFit();
  fit->EstimateInit();  // builds the programs into the cache
  int64_t fits = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    fit->EstimateInit();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!fit->EstimateInitSuccess()) return state.SkipWithError("fit failed");
    ++fits;
  }
  state.SetItemsProcessed(fits);
  std::string error;
  const double scipy = ScipySeconds(error);
  if (scipy > 0) {
    state.counters["scipy_s_per_300_starts"] = scipy;
    state.counters["times_scipy"] = scipy / (seconds / static_cast<double>(std::max<int64_t>(fits, 1)));
  } else {
    state.SetLabel(error);
  }
  bench::CountLoad(state);
}
BENCHMARK(BM_FCSFitEstimateInit)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsk
