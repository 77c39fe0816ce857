// The pixelated phasor and the FFT resolution estimate. The phasor of a 512 × 512 and a
// 1024 × 1024 frame (point binning 1, 3, 5; one IRF or one per pixel), on the OpenCL device
// (automatic 0) or on the route the phasor chooses (automatic 1: the worker pool when the device
// is the processor; on_host says which ran), each run beside, in the same round, a run of a
// one-thread eight-lane (AVX2) loop doing the same work (every pixel's sums once, and its IRF's,
// then the neighbourhoods' sums of those, and the calibration) and a plain read of the frame's
// bytes on the cores the phasor takes: "x_host" is how many times faster the phasor is than the
// loop (goal: at least 1 on one core, taskset -c 0), "x_read" the read's time over the phasor's
// (goal: at least 0.8 on all cores, taskset -c 0-7), medians of the runs. The resolution of a
// 512 × 512 and a 2048 × 2048 image of spots along X beside a plain copy of the image (goal:
// 2048 × 2048 under 1 s).

#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "bench/fitting/BenchGPU.h"
#include "fitting/pixel/PixelatedPhasor.h"
#include "foundation/WorkerPool.h"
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

// The same work on the host, one thread, eight bins an instruction (AVX2), as an engineer would
// write it for this processor: every pixel's intensity and cosine and sine sums over the bins
// from the third on (and its IRF's, with one IRF per pixel) and the phasor of its two first bins
// from the tail's table, then, when pooled, the neighbourhood's sums of those, and each pixel's
// phasor calibrated by the run's IRF phasor or by its pooled IRF's.
struct TLoopSums {
  float I = 0, G = 0, S = 0, N0 = 0, N1 = 0;
};

// Eight counts of 8 or 16 bits from `d` as floats.
__attribute__((target("avx2"))) __m256 EightCounts(const uint8_t* d) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)d)));
}
__attribute__((target("avx2"))) __m256 EightCounts(const uint16_t* d) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i*)d)));
}

template <class TCount>
__attribute__((target("avx2,fma"))) TLoopSums LoopSums(const TCount* d, const float* cs, const float* sn) {
  __m256 g0 = _mm256_setzero_ps(), g1 = g0, s0 = g0, s1 = g0, n0 = g0, n1 = g0;
  for (size_t k = 0; k < 128; k += 16) {
    const __m256 a = EightCounts(d + k);
    const __m256 b = EightCounts(d + k + 8);
    g0 = _mm256_fmadd_ps(a, _mm256_loadu_ps(cs + k), g0);
    s0 = _mm256_fmadd_ps(a, _mm256_loadu_ps(sn + k), s0);
    g1 = _mm256_fmadd_ps(b, _mm256_loadu_ps(cs + k + 8), g1);
    s1 = _mm256_fmadd_ps(b, _mm256_loadu_ps(sn + k + 8), s1);
    n0 = _mm256_add_ps(n0, a);
    n1 = _mm256_add_ps(n1, b);
  }
  alignas(32) float g[8], s[8], n[8];
  _mm256_store_ps(g, _mm256_add_ps(g0, g1));
  _mm256_store_ps(s, _mm256_add_ps(s0, s1));
  _mm256_store_ps(n, _mm256_add_ps(n0, n1));
  TLoopSums r;
  for (int i = 0; i < 8; ++i) r.I += n[i], r.G += g[i], r.S += s[i];
  r.N0 = d[0];
  r.N1 = d[1];
  return r;
}

double HostLoopSeconds(const TOneFrameBuffer& b, int32_t pb, const TOneFrameBuffer* Irf,
                       const TPhasorIRFData& c) {
  const auto start = std::chrono::steady_clock::now();
  const int32_t fx = b.PixX(), fy = b.PixY();
  const size_t items = size_t(fx) * size_t(fy);
  alignas(32) float cs[128], sn[128];
  const float omega = 6.28318530717958647692f * float(c.Harmonics) / float(c.SyncInChannels);
  double binStart = 0;
  for (size_t k = 0; k < 128; ++k) {
    const double w = b.Binning()[k], a = omega * (binStart + w / 2), x = 0.5 * omega * w;
    binStart += w;
    const double spread = x > 0 ? std::sin(x) / x : 1;
    cs[k] = k < 2 ? 0.0f : float(std::cos(a) * spread);
    sn[k] = k < 2 ? 0.0f : float(std::sin(a) * spread);
  }
  const TTailPhasor tail(omega, b.Binning()[0], b.Binning()[1]);
  std::vector<float> out(items * 2);
  auto sums = [&](const TOneFrameBuffer& f, size_t p) {
    return f.Decays().Counts(p).Visit([&](const auto* d) { return LoopSums(d, cs, sn); });
  };
  // The phasor (g, s) of sums over their photons.
  auto phasor = [&](const TLoopSums& d, float& g, float& s) {
    float tg, ts;
    tail.Sums(d.N0, d.N1, tg, ts);
    const float n = std::max(d.I, 1.0f);
    g = (d.G + tg) / n;
    s = (d.S + ts) / n;
  };
  // Unpooled, the pixel's own sums; pooled, every pixel's sums first, then the neighbourhoods'.
  std::vector<TLoopSums> decays(pb > 1 ? items : 0), irfs(pb > 1 && Irf ? items : 0);
  if (pb > 1)
    for (size_t p = 0; p < items; ++p) {
      decays[p] = sums(b, p);
      if (Irf) irfs[p] = sums(*Irf, p);
    }
  const int32_t l = (pb - 1) / 2, r = pb - 1 - l;
  const float runCos = std::cos(c.IRFangle) / c.IRFlength, runSin = std::sin(c.IRFangle) / c.IRFlength;
  auto add = [](TLoopSums& to, const TLoopSums& o) {
    to.I += o.I, to.G += o.G, to.S += o.S, to.N0 += o.N0, to.N1 += o.N1;
  };
  for (int32_t y = 0; y < fy; ++y)
    for (int32_t x = 0; x < fx; ++x) {
      const size_t p = size_t(y) * size_t(fx) + size_t(x);
      TLoopSums d, i;
      if (pb > 1) {
        for (int32_t v = std::max(y - l, 0); v <= std::min(y + r, fy - 1); ++v)
          for (int32_t u = std::max(x - l, 0); u <= std::min(x + r, fx - 1); ++u) {
            const size_t q = size_t(v) * size_t(fx) + size_t(u);
            add(d, decays[q]);
            if (Irf) add(i, irfs[q]);
          }
      } else {
        d = sums(b, p);
        if (Irf) i = sums(*Irf, p);
      }
      // The IRF's phasor over its squared length: (cos, sin) of its angle over its length.
      float ic = runCos, is = runSin;
      if (Irf) {
        float pg, ps;
        phasor(i, pg, ps);
        const float squared = pg * pg + ps * ps;
        ic = squared > 0 ? pg / squared : 1.0f;
        is = squared > 0 ? ps / squared : 0.0f;
      }
      float pg, ps;
      phasor(d, pg, ps);
      out[2 * p] = pg * ic + ps * is;
      out[2 * p + 1] = ps * ic - pg * is;
    }
  benchmark::DoNotOptimize(out.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A plain read of the frame's records (and of the per-pixel IRFs' when there are) on the worker
// pool, every core the phasor takes: 32 bytes an instruction added up, so that nothing but the
// reading takes time.
__attribute__((target("avx2"))) uint64_t ReadWords(const std::byte* data, int64_t begin, int64_t end) {
  __m256i a = _mm256_setzero_si256(), c = a;
  int64_t i = begin;
  for (; i + 1 < end; i += 2) {
    a = _mm256_add_epi64(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * i)));
    c = _mm256_add_epi64(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * i + 32)));
  }
  if (i < end) a = _mm256_add_epi64(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * i)));
  alignas(32) uint64_t v[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(v), _mm256_add_epi64(a, c));
  return v[0] + v[1] + v[2] + v[3];
}

double PlainReadSeconds(const TOneFrameBuffer& b, const TOneFrameBuffer* Irf) {
  const auto start = std::chrono::steady_clock::now();
  std::atomic<uint64_t> total{0};
  for (const TOneFrameBuffer* f : {&b, Irf}) {
    if (f == nullptr) continue;
    // Line by line, as the frame holds them (a line of 512 pixels is 64 kB or more).
    TWorkerPool::Instance().ForRange(
        int64_t(f->PixY()),
        [&](int64_t begin, int64_t end, int32_t) {
          for (int64_t y = begin; y < end; ++y) {
            const std::span<const std::byte> line = f->Decays().LineBytes(size_t(y));
            total += ReadWords(line.data(), 0, int64_t(line.size() / 32));
          }
        },
        1);
  }
  benchmark::DoNotOptimize(total.load());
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
  std::vector<double> device, host, read;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    p.Run();
    device.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!p.Succeeded()) return state.SkipWithError("the phasor run failed");
    host.push_back(HostLoopSeconds(frame, pb, irfArray ? &frame : nullptr, p.IRFData()));
    read.push_back(PlainReadSeconds(frame, irfArray ? &frame : nullptr));
  }
  const double perRun = Median(device), loop = Median(host), plain = Median(read);
  state.counters["device_ms"] = perRun * 1e3;
  state.counters["host_ms"] = loop * 1e3;
  state.counters["x_host"] = loop / perRun;
  state.counters["read_ms"] = plain * 1e3;
  state.counters["x_read"] = plain / perRun;
  state.counters["cores"] = UsableCores();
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
