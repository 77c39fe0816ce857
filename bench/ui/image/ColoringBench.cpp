// The four colourings of a 2048 x 2048 view of two to four layers, on the processor (all cores)
// and through the OpenCL kernel (PoCL here) with and without handing out the program, and the
// bitmap routines of scan images on a 2048 x 2048 scan (one core), beside a plain copy of the
// 16 MiB picture.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "fitting/opencl/OpenCLDevice.h"
#include "fitting/opencl/ProgramStore.h"
#include "foundation/ColorSchemes.h"
#include "foundation/WorkerPool.h"
#include "ui/image/ImageUnit.h"
#include "ui/image/LayerColoring.h"

namespace vsk {
namespace {

constexpr int32_t kSide = 2048;
constexpr size_t kPixels = static_cast<size_t>(kSide) * kSide;

TColoringInput ViewInput(int32_t mode, int32_t layers) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(0, 100);
  TColoringInput in;
  in.MainIndex = mode;
  in.DataDimX = in.DataDimY = kSide;
  in.Data.resize(static_cast<size_t>(layers) * kPixels);
  for (float& v : in.Data) v = value(random);
  for (int32_t l = 0; l < layers; ++l) {
    in.RelA.push_back(1);
    in.MixClrs.push_back(ColorToCL(0x0000FFu << (8 * (l % 3))));
    in.ScaleMin.push_back(10);
    in.ScaleMax.push_back(90);
  }
  in.SmoothPxls = mode == cmModulated ? 1 : 0;
  in.IntIdx = 0;
  in.LTIdx = 1;
  MakeColors(0);
  in.PaletteClrs = PaletteToCL(Rainbow());
  return in;
}

const char* ModeName(int64_t mode) {
  static const char* names[] = {"colors", "gray", "modulated", "rainbow"};
  return names[mode];
}

void BM_PictureCopy(benchmark::State& state) {
  std::vector<uint32_t> from(kPixels, 0x123456), to(kPixels);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kPixels * 4);
    benchmark::DoNotOptimize(to.data());
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PictureCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Args: mode, layers.
void BM_ColoringCPU(benchmark::State& state) {
  const TColoringInput in =
      ViewInput(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  std::vector<uint32_t> pixels(kPixels), rainbow(kPixels);
  const std::vector<TColor> scheme = Rainbow();
  for (auto _ : state) {
    ColorCPU(
        in, scheme, [&](int32_t r) { return pixels.data() + static_cast<size_t>(r) * kSide; },
        [&](int32_t r) { return rainbow.data() + static_cast<size_t>(r) * kSide; });
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetLabel(std::string(ModeName(state.range(0))) + ", " + std::to_string(state.range(1)) + " layers");
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ColoringCPU)
    ->ArgsProduct({{cmColors, cmGray, cmModulated, cmRainbow}, {2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same colouring on the calling thread alone: the cost per core, which the load of the
// machine changes less than the rate of the parallel loop.
void BM_ColoringOneCore(benchmark::State& state) {
  const TColoringInput in =
      ViewInput(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  std::vector<uint32_t> pixels(kPixels), rainbow(kPixels);
  const TSchemeTable scheme(Rainbow());
  const auto pixelRow = [&](int32_t r) { return pixels.data() + static_cast<size_t>(r) * kSide; };
  const auto rainbowRow = [&](int32_t r) { return rainbow.data() + static_cast<size_t>(r) * kSide; };
  for (auto _ : state) {
    ColorRowsCPU(in, scheme, 0, kSide, pixelRow, rainbowRow);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetLabel(std::string(ModeName(state.range(0))) + ", " + std::to_string(state.range(1)) + " layers");
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ColoringOneCore)
    ->ArgsProduct({{cmColors, cmGray, cmModulated, cmRainbow}, {4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// An empty loop over the rows of a view on the worker pool, beside the same loop on threads
// started for the call (as the loops did before the pool): the hand-over cost of every frame.
void BM_EmptyRowLoop(benchmark::State& state) {
  for (auto _ : state) ParallelFor(kSide, [](int64_t r, int32_t) { benchmark::DoNotOptimize(r); });
  state.SetLabel("worker pool, " + std::to_string(ParallelWorkers(kSide)) + " threads");
}
BENCHMARK(BM_EmptyRowLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_EmptyRowLoopThreadsPerCall(benchmark::State& state) {
  const auto workers = static_cast<size_t>(ParallelWorkers(kSide));
  for (auto _ : state) {
    std::atomic<int64_t> next{0};
    auto work = [&] {
      for (int64_t r = next.fetch_add(1); r < kSide; r = next.fetch_add(1)) benchmark::DoNotOptimize(r);
    };
    std::vector<std::thread> threads;
    for (size_t t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
    for (auto& t : threads) t.join();
  }
  state.SetLabel("reference: threads started per call");
}
BENCHMARK(BM_EmptyRowLoopThreadsPerCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Args: mode, layers, program handed out per run (1) or held (0).
void BM_ColoringGPU(benchmark::State& state) {
  InitializeOpenCL();
  if (!OpenCLDevice()) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  GPUProgs().Refresh(true, "Coloring bench");
  const TColoringInput in =
      ViewInput(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  std::vector<uint32_t> pixels(kPixels), rainbow(kPixels);
  const std::unique_ptr<TCLProgram> held = GPUProgs().GetGPUProgram(PROG_TREP_MAKECOLORING);
  const bool load = state.range(2) != 0;
  for (auto _ : state) {
    const TColoringRun run =
        RunColoringKernel(in, nullptr, nullptr, pixels.data(), rainbow.data(), load ? nullptr : held.get());
    if (run.Stage != cgsDone) {
      state.SkipWithError(run.Detail.c_str());
      break;
    }
  }
  state.SetLabel(std::string(ModeName(state.range(0))) + ", " + std::to_string(state.range(1)) + " layers" +
                 (load ? ", program per run" : ", program held"));
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ColoringGPU)
    ->ArgsProduct({{cmColors, cmGray, cmModulated, cmRainbow}, {2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The scan: Poisson counts around 100 and lifetimes around 2.5 ns.
struct TScan {
  TIntImage Counts;
  TFLTImage Lifetimes;
  TImageProps Props;
  TScan() {
    std::mt19937 random(5);
    std::poisson_distribution<int> counts(100);
    std::normal_distribution<double> lifetime(2.5, 0.3);
    Counts.assign(kSide, std::vector<int64_t>(kSide));
    Lifetimes.assign(kSide, std::vector<double>(kSide));
    for (int32_t x = 0; x < kSide; ++x)
      for (int32_t y = 0; y < kSide; ++y) {
        Counts[x][y] = counts(random);
        Lifetimes[x][y] = lifetime(random);
      }
    Props.PixX = Props.PixY = kSide;
    MakeColors(0);
  }
};
const TScan& Scan() {
  static const TScan scan;
  return scan;
}

// One plain pass over the scan's counts and lifetimes (64 MiB) on one core: what a bitmap
// routine that reads both once cannot go below.
void BM_ScanRead(benchmark::State& state) {
  const TScan& s = Scan();
  for (auto _ : state) {
    int64_t counts = 0;
    double lifetimes = 0;
    for (int32_t x = 0; x < kSide; ++x) {
      const int64_t* c = s.Counts[static_cast<size_t>(x)].data();
      const double* l = s.Lifetimes[static_cast<size_t>(x)].data();
      int64_t c4[4] = {};
      double l4[4] = {};
      for (int32_t y = 0; y < kSide; y += 4)
        for (int32_t k = 0; k < 4; ++k) c4[k] += c[y + k], l4[k] += l[y + k];
      counts += c4[0] + c4[1] + c4[2] + c4[3];
      lifetimes += l4[0] + l4[1] + l4[2] + l4[3];
    }
    benchmark::DoNotOptimize(counts);
    benchmark::DoNotOptimize(lifetimes);
  }
  state.SetLabel("reference: one read of counts and lifetimes");
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawFLIMBitmap(benchmark::State& state) {
  const TScan& s = Scan();
  QImage bmp;
  for (auto _ : state) DrawFLIMBitmap(s.Counts, s.Lifetimes, s.Props, bmp);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawFLIMBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a live view does per frame: the limits, then the fixed lifetime picture.
void BM_LiveViewFrame(benchmark::State& state) {
  const TScan& s = Scan();
  TBitmap32 bmp;
  for (auto _ : state) {
    TImageMinMax limits;
    GetMinMax(s.Counts, s.Lifetimes, s.Props, limits);
    DrawFLIMBitmapFixed(s.Counts, s.Lifetimes, s.Props, limits, bmp);
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveViewFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Its two halves: the limits (the peak, then the bright range and spread), and the picture.
void BM_LiveViewLimits(benchmark::State& state) {
  const TScan& s = Scan();
  for (auto _ : state) {
    TImageMinMax limits;
    GetMinMax(s.Counts, s.Lifetimes, s.Props, limits);
    benchmark::DoNotOptimize(limits);
  }
}
BENCHMARK(BM_LiveViewLimits)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LiveViewPicture(benchmark::State& state) {
  const TScan& s = Scan();
  TImageMinMax limits;
  GetMinMax(s.Counts, s.Lifetimes, s.Props, limits);
  TBitmap32 bmp;
  for (auto _ : state) DrawFLIMBitmapFixed(s.Counts, s.Lifetimes, s.Props, limits, bmp);
}
BENCHMARK(BM_LiveViewPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawGrayBitmapFixed(benchmark::State& state) {
  const TScan& s = Scan();
  TBitmap32 bmp;
  for (auto _ : state) DrawGrayBitmapFixed(s.Counts, s.Props, bmp, 0, 150);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawGrayBitmapFixed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawRGBCMY(benchmark::State& state) {
  const TScan& s = Scan();
  TBitmap32 bmp;
  TRGBCMYLimits limits;
  for (int i = 0; i < 6; ++i) limits.Min[i] = 50, limits.Max[i] = 150;
  for (auto _ : state)
    DrawRGBCMY(s.Counts, s.Counts, s.Counts, s.Counts, s.Counts, s.Counts, s.Props, bmp, limits);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawRGBCMY)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vsk
