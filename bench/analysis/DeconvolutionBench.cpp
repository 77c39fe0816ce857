// One Richardson-Lucy iteration of the image deconvolution on the OpenCL device (two
// convolutions of a 1024 × 1024 image with the cut Gaussian of a 5-pixel PSF, and the per-pixel
// update), beside the same iteration with the same kernel by scipy.ndimage in the same run.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/fitting/BenchGPU.h"
#include "fitting/opencl/ProgramStore.h"
#include "ui/image/deconv/ImageGPUConv.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
constexpr int32_t kN = 1024;

std::vector<float> Image() {
  std::vector<float> v(static_cast<size_t>(kN) * kN);
  for (int32_t y = 0; y < kN; ++y)
    for (int32_t x = 0; x < kN; ++x)
      v[static_cast<size_t>(y * kN + x)] =
          static_cast<float>(5 + 100 * (1 + std::sin(x * 0.05) * std::cos(y * 0.07)) + (x * 7 + y * 13) % 11);
  return v;
}

// scipy's seconds per iteration, or a negative number with the error in `error`.
double ScipyIteration(const TImageGPUConv& conv, const std::vector<float>& img, std::string& error) {
  const fs::path file =
      fs::temp_directory_path() / ("vsk-deconv-bench-" + std::to_string(::getpid()) + ".txt");
  {
    std::ofstream out(file);
    out << kN << ' ' << kN << ' ' << conv.Kernelwidthx() << ' ' << conv.Kernelwidthy() << '\n';
    out.precision(9);
    for (float k : conv.Kernelvec()) out << k << ' ';
    out << '\n';
    for (int32_t y = 0; y < kN; ++y) {
      for (int32_t x = 0; x < kN; ++x) out << img[static_cast<size_t>(y * kN + x)] << ' ';
      out << '\n';
    }
  }
  std::string output;
  const bool ok = bench::RunPython("bench/analysis/scipy_rl_iteration.py",
                                   {QString::fromStdString(file.string())}, output);
  fs::remove(file);
  if (!ok) {
    error = output;
    return -1;
  }
  return std::stod(output);
}

void BM_RichardsonLucyIteration1024(benchmark::State& state) {
  if (!bench::GPUReady()) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  // A PSF of 5 pixels FWHM: the Gaussian cut where it falls below 0.001.
  TImageGPUConv conv(kN, kN, TDoublePoint{5, 5});
  if (!conv.IsInitialized()) {
    state.SkipWithError("the convolution could not be set up");
    return;
  }
  const std::vector<float> img = Image();
  const size_t n = img.size();
  std::vector<float> d(n), u(n, 1.0f), c(n), r(n), norm(n, 1.0f);
  for (size_t p = 0; p < n; ++p) d[p] = img[p] + 1;
  conv.RunConvolution(norm, norm);
  for (auto _ : state) {
    conv.RunConvolution(u, c);
    for (size_t p = 0; p < n; ++p) r[p] = d[p] / std::max(c[p], 1e-6f);
    conv.RunConvolution(r, r);
    for (size_t p = 0; p < n; ++p) u[p] = u[p] * r[p] / std::max(norm[p], 1e-8f);
    benchmark::DoNotOptimize(u.data());
  }
  std::string error;
  const double scipy = ScipyIteration(conv, img, error);
  if (scipy < 0) {
    state.SkipWithError(error.c_str());
    return;
  }
  state.counters["scipy ms"] = scipy * 1e3;
  state.counters["kernel"] = conv.Kernelwidthx();
  bench::CountLoad(state);
}
BENCHMARK(BM_RichardsonLucyIteration1024)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
}  // namespace vsk
