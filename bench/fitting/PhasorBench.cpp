// The pixelated phasor and the FFT resolution estimate on the OpenCL device. The phasor of a
// 512 × 512 and a 1024 × 1024 frame (point binning 1, 3, 5; one IRF or one per pixel) beside a
// one-thread host loop of the same sums (cosine and sine tables of the bins, the neighbourhood
// summed into them; with one IRF per pixel the IRF's sums of the neighbourhood as well, and every
// pixel calibrated by its IRF's phasor) timed in the same run: "x_host" is how many times faster
// the device is (goal 8). The resolution of a 512 × 512 and a 2048 × 2048 image of spots along X beside a
// plain copy of the image (goal: 2048 × 2048 under 1 s).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "bench/fitting/BenchGPU.h"
#include "fitting/PixelatedPhasor.h"
#include "ui/image/CalcPicResolutionFFT.h"

namespace vsk {
namespace {

constexpr int32_t kSync = 1280, kWidth = 10;

const TOneFrameBuffer& Frame(int32_t size) {
  static std::vector<std::pair<int32_t, std::unique_ptr<TOneFrameBuffer>>> frames;
  for (const auto& [s, f] : frames)
    if (s == size) return *f;
  auto f = std::make_unique<TOneFrameBuffer>();
  f->SetImageSize(size, size);
  f->SetBinning(std::vector<int32_t>(128, kWidth));
  std::mt19937 rng(static_cast<uint32_t>(size));
  std::vector<double> shape(128);
  for (size_t k = 0; k < 128; ++k) shape[k] = k < 10 ? 0 : 20 * std::exp(-(double(k) - 10) / 20);
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x)
      for (int32_t k = 0; k < 128; ++k)
        f->SetCount(y, x, k, uint64_t(std::poisson_distribution<int>(shape[size_t(k)])(rng)));
  frames.emplace_back(size, std::move(f));
  return *frames.back().second;
}

// The same sums on the host, one thread: g and s of every pixel, the neighbourhood summed into
// them directly, calibrated by the IRF's phasor: the one of the run (angle 0, length 1 here), or
// with Irf the pooled phasor of each pixel's IRF in the same neighbourhood.
double HostLoopSeconds(const TOneFrameBuffer& b, int32_t pb, const TOneFrameBuffer* Irf) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<float> c(128), s(128), out(size_t(b.PixX()) * size_t(b.PixY()) * 2);
  for (size_t k = 0; k < 128; ++k) {
    const double a = 2 * std::numbers::pi * (kWidth * (double(k) + 0.5)) / kSync;
    c[k] = k < 2 ? 0.0f : float(std::cos(a));
    s[k] = k < 2 ? 0.0f : float(std::sin(a));
  }
  const int32_t l = (pb - 1) / 2, r = pb - 1 - l;
  auto sums = [&](const auto& d, float& n, float& g, float& sn) {
    for (size_t k = 2; k < 128; ++k) {
      const float v = d[k];
      n += v;
      g += v * c[k];
      sn += v * s[k];
    }
  };
  for (int32_t y = 0; y < b.PixY(); ++y)
    for (int32_t x = 0; x < b.PixX(); ++x) {
      float n = 0, g = 0, sn = 0, ni = 0, gi = 0, si = 0;
      for (int32_t j = std::max(y - l, 0); j <= std::min(y + r, b.PixY() - 1); ++j)
        for (int32_t i = std::max(x - l, 0); i <= std::min(x + r, b.PixX() - 1); ++i) {
          sums(b.Histogram(j, i).Data, n, g, sn);
          if (Irf) sums(Irf->Histogram(j, i).Data, ni, gi, si);
        }
      // The IRF's phasor over its squared length: (cos, sin) of its angle over its length.
      float ic = 1, is = 0;
      if (Irf) {
        ni = std::max(ni, 1.0f);
        const float pg = gi / ni, ps = si / ni, squared = pg * pg + ps * ps;
        if (squared > 0) ic = pg / squared, is = ps / squared;
      }
      n = std::max(n, 1.0f);
      const float pg = g / n, ps = sn / n;
      const size_t p = (size_t(y) * size_t(b.PixX()) + size_t(x)) * 2;
      out[p] = pg * ic + ps * is;
      out[p + 1] = ps * ic - pg * is;
    }
  benchmark::DoNotOptimize(out.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Phasor(benchmark::State& state) {
  if (!bench::GPUReady()) return state.SkipWithError("no OpenCL device");
  const auto size = int32_t(state.range(0)), pb = int32_t(state.range(1));
  const bool irfArray = state.range(2) != 0;
  const TOneFrameBuffer& frame = Frame(size);
  std::vector<float> irf(128, 0);
  irf[10] = 1000;
  TPixelatedPhasor p(&frame, irf, kSync, "", false, 1);
  p.SetPointsbinning(pb);
  if (irfArray) {
    p.SetIRFCache(&frame);
    p.SetIRFisArray(1);
  }
  p.SetOutputLayer(0, new TImageLayer);
  p.SetOutputLayer(1, new TImageLayer);
  p.GetOutputLayer(0)->SetDataLength(size, size);
  p.GetOutputLayer(1)->SetDataLength(size, size);
  // The first run loads the program into the device's context, as the start-up does once for
  // the program's whole life: it is not part of a phasor's time.
  p.Run();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    p.Run();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!p.Succeeded()) return state.SkipWithError("the phasor run failed");
  }
  const double host = HostLoopSeconds(frame, pb, irfArray ? &frame : nullptr);
  const double perRun = seconds / double(state.iterations());
  state.counters["device_ms"] = perRun * 1e3;
  state.counters["host_ms"] = host * 1e3;
  state.counters["x_host"] = host / perRun;
  bench::CountLoad(state);
}
BENCHMARK(BM_Phasor)
    ->ArgsProduct({{512, 1024}, {1, 3, 5}, {0, 1}})
    ->ArgNames({"size", "pb", "irfArray"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

TInt64Matrix Spots(int32_t size) {
  std::mt19937 rng(static_cast<uint32_t>(size));
  TInt64Matrix img(size_t(size), std::vector<int64_t>(size_t(size), 0));
  std::uniform_int_distribution<int32_t> pos(0, size - 1);
  for (int32_t n = 0; n < size * size / 200; ++n) {
    const int32_t cx = pos(rng), cy = pos(rng);
    for (int32_t dx = -6; dx <= 6; ++dx)
      for (int32_t dy = -6; dy <= 6; ++dy) {
        const int32_t x = cx + dx, y = cy + dy;
        if (x >= 0 && y >= 0 && x < size && y < size)
          img[size_t(x)][size_t(y)] += int64_t(100 * std::exp(-(dx * dx + dy * dy) / 8.0));
      }
  }
  return img;
}

void BM_Resolution(benchmark::State& state) {
  if (!bench::GPUReady()) return state.SkipWithError("no OpenCL device");
  const auto size = int32_t(state.range(0));
  const TInt64Matrix img = Spots(size);
  TCalcPicResolutionFFT calc;
  double r = 0;
  for (auto _ : state) {
    calc.CalcResolution(fdX, img, r);
    benchmark::DoNotOptimize(r);
  }
  const auto start = std::chrono::steady_clock::now();
  TInt64Matrix copy = img;
  benchmark::DoNotOptimize(copy.data());
  state.counters["copy_ms"] =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e3;
  state.counters["resolution_px"] = r;
  bench::CountLoad(state);
}
BENCHMARK(BM_Resolution)->Arg(512)->Arg(2048)->ArgName("size")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vsk
