// The pixelated phasor and the FFT resolution estimate. The phasor of a 512 × 512 and a
// 1024 × 1024 frame (point binning 1, 3, 5; one IRF or one per pixel), on the OpenCL device
// (automatic 0) or on the route the phasor chooses (automatic 1: the worker pool when the device
// is the processor; on_host says which ran), each run beside a run of a one-thread host loop
// doing the same work (every pixel's sums once, and its IRF's, then the neighbourhoods' sums of
// those, and the calibration): "x_host" is how many times faster the phasor is, medians of the
// runs (goal 6 on 8 cores: taskset -c 0-7). The resolution of a 512 × 512 and a 2048 × 2048 image of spots
// along X beside a plain copy of the image (goal: 2048 × 2048 under 1 s).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "bench/fitting/BenchGPU.h"
#include "fitting/pixel/PixelatedPhasor.h"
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

// The same work on the host, one thread, as the device does it: every pixel's intensity and
// cosine and sine sums over the bins that count (and its IRF's, with one IRF per pixel), then,
// when pooled, the neighbourhood's sums of those, and each pixel's phasor calibrated by the run's
// IRF phasor or by its pooled IRF's.
double HostLoopSeconds(const TOneFrameBuffer& b, int32_t pb, const TOneFrameBuffer* Irf,
                       const TPhasorIRFData& c) {
  const auto start = std::chrono::steady_clock::now();
  const int32_t fx = b.PixX(), fy = b.PixY();
  const size_t items = size_t(fx) * size_t(fy);
  std::vector<float> cs(128), sn(128), out(items * 2);
  double binStart = 0;
  for (size_t k = 0; k < 128; ++k) {
    const double a =
        2 * std::numbers::pi * c.Harmonics * (binStart + b.Binning()[k] / 2.0) / c.SyncInChannels;
    binStart += b.Binning()[k];
    cs[k] = k < 2 ? 0.0f : float(std::cos(a));
    sn[k] = k < 2 ? 0.0f : float(std::sin(a));
  }
  struct TSums {
    float I = 0, G = 0, S = 0;
  };
  auto sums = [&](const TOneFrameBuffer& f, int32_t y, int32_t x) {
    TSums r;
    const auto& d = f.Histogram(y, x).Data;
    for (size_t k = 2; k < 128; ++k) {
      const float v = d[k];
      r.I += v;
      r.G += v * cs[k];
      r.S += v * sn[k];
    }
    return r;
  };
  // Unpooled, the pixel's own sums; pooled, every pixel's sums first, then the neighbourhoods'.
  std::vector<TSums> decays(pb > 1 ? items : 0), irfs(pb > 1 && Irf ? items : 0);
  if (pb > 1)
    for (int32_t y = 0; y < fy; ++y)
      for (int32_t x = 0; x < fx; ++x) {
        const size_t p = size_t(y) * size_t(fx) + size_t(x);
        decays[p] = sums(b, y, x);
        if (Irf) irfs[p] = sums(*Irf, y, x);
      }
  const int32_t l = (pb - 1) / 2, r = pb - 1 - l;
  const float runCos = std::cos(c.IRFangle) / c.IRFlength, runSin = std::sin(c.IRFangle) / c.IRFlength;
  for (int32_t y = 0; y < fy; ++y)
    for (int32_t x = 0; x < fx; ++x) {
      TSums d, i;
      if (pb > 1) {
        for (int32_t v = std::max(y - l, 0); v <= std::min(y + r, fy - 1); ++v)
          for (int32_t u = std::max(x - l, 0); u <= std::min(x + r, fx - 1); ++u) {
            const size_t q = size_t(v) * size_t(fx) + size_t(u);
            d.I += decays[q].I, d.G += decays[q].G, d.S += decays[q].S;
            if (Irf) i.I += irfs[q].I, i.G += irfs[q].G, i.S += irfs[q].S;
          }
      } else {
        d = sums(b, y, x);
        if (Irf) i = sums(*Irf, y, x);
      }
      // The IRF's phasor over its squared length: (cos, sin) of its angle over its length.
      float ic = runCos, is = runSin;
      if (Irf) {
        const float ni = std::max(i.I, 1.0f), pg = i.G / ni, ps = i.S / ni, squared = pg * pg + ps * ps;
        ic = squared > 0 ? pg / squared : 1.0f;
        is = squared > 0 ? ps / squared : 0.0f;
      }
      const float n = std::max(d.I, 1.0f), pg = d.G / n, ps = d.S / n;
      const size_t p = (size_t(y) * size_t(fx) + size_t(x)) * 2;
      out[p] = pg * ic + ps * is;
      out[p + 1] = ps * ic - pg * is;
    }
  benchmark::DoNotOptimize(out.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_Phasor(benchmark::State& state) {
  if (!bench::GPUReady()) return state.SkipWithError("no OpenCL device");
  const auto size = int32_t(state.range(0)), pb = int32_t(state.range(1));
  const bool irfArray = state.range(2) != 0;
  const bool automatic = state.range(3) != 0;
  const TOneFrameBuffer& frame = Frame(size);
  std::vector<float> irf(128, 0);
  irf[10] = 1000;
  TPixelatedPhasor p(&frame, irf, kSync, "", false, 1);
  p.SetPointsbinning(pb);
  p.SetRoute(automatic ? TPixelatedPhasor::prAutomatic : TPixelatedPhasor::prDevice);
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
  // Each run beside a run of the reference, the medians of both: the load changes from second to
  // second on this machine.
  std::vector<double> device, host;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    p.Run();
    device.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!p.Succeeded()) return state.SkipWithError("the phasor run failed");
    host.push_back(HostLoopSeconds(frame, pb, irfArray ? &frame : nullptr, p.IRFData()));
  }
  const double perRun = Median(device), loop = Median(host);
  state.counters["device_ms"] = perRun * 1e3;
  state.counters["host_ms"] = loop * 1e3;
  state.counters["x_host"] = loop / perRun;
  state.counters["on_host"] = p.RanOnHost() ? 1 : 0;
  bench::CountLoad(state);
}
BENCHMARK(BM_Phasor)
    ->ArgsProduct({{512, 1024}, {1, 3, 5}, {0, 1}, {0, 1}})
    ->ArgNames({"size", "pb", "irfArray", "automatic"})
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
