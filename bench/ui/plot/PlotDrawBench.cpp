// Drawing the plot: a whole redraw of a one-dimensional plot with a curve of 10^6 and 10^7
// points (goal: 10^6 in 10 ms) beside a plain copy of the points; the processor colouring of
// one and three fields on a grid of 1000 × 700 pixels (goal: 25 per second) beside a copy of
// the image; the smoothing of a field on the processor (its own separable way, and the device's
// sums as a drawing without a device takes them) and on the OpenCL device at radius 1, 5 and 10;
// and the device colouring with its upload and read-back (goal: 10 per second), with the
// longest wait another thread had for the GPU lock meanwhile.

#include <benchmark/benchmark.h>


#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "bench/BenchMain.h"
#include "fitting/opencl/ProgramStore.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/Field.h"

namespace vsk {
namespace {

// --- curves --------------------------------------------------------------------------------

struct TPoints {
  std::vector<double> X, Y;
};

// A noisy decay with ascending x.
const TPoints& Points(int64_t n) {
  static std::map<int64_t, TPoints> made;
  TPoints& p = made[n];
  if (p.X.empty()) {
    p.X.resize(static_cast<size_t>(n));
    p.Y.resize(static_cast<size_t>(n));
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(0.8, 1.2);
    for (int64_t i = 0; i < n; ++i) {
      p.X[static_cast<size_t>(i)] = static_cast<double>(i) / n * 200;
      p.Y[static_cast<size_t>(i)] = 10 + 1e4 * std::exp(-static_cast<double>(i) / n * 5) * noise(random);
    }
  }
  return p;
}

// Reference: the x and y arrays copied once.
void BM_CopyPoints(benchmark::State& state) {
  const TPoints& p = Points(state.range(0));
  std::vector<double> x(p.X.size()), y(p.Y.size());
  for (auto _ : state) {
    std::memcpy(x.data(), p.X.data(), x.size() * sizeof(double));
    std::memcpy(y.data(), p.Y.data(), y.size() * sizeof(double));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyPoints)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

// A whole buffered redraw (background, grid lines, the curve reduced to the columns, axes with
// their labels) of a plot of the given width and 300 pixels.
void BM_DoRedraw(benchmark::State& state) {
  const TPoints& p = Points(state.range(0));
  const auto width = static_cast<int32_t>(state.range(1));
  TSimple plot({0, 0, width, 300}, nullptr);
  plot.SetXTitle("Time");
  plot.SetXUnit("s");
  plot.SetXPrefix(pfNano);
  plot.SetYTitle("Int.");
  plot.NewCurve(clRed, "Decay", nullptr)->Update(p.X, p.Y);
  plot.Rescale();
  for (auto _ : state) {
    plot.Redraw();
    benchmark::DoNotOptimize(plot.DBBmp().constBits());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["line points"] = static_cast<double>(plot.Grid()->LastPolyline().size());
}
BENCHMARK(BM_DoRedraw)
    ->Args({1000000, 400})
    ->Args({1000000, 2000})
    ->Args({10000000, 400})
    ->Args({10000000, 2000})
    ->Unit(benchmark::kMillisecond);

// --- fields --------------------------------------------------------------------------------

constexpr int32_t kWidth = 1000, kHeight = 700;

// A two-dimensional histogram: a few Gaussian clusters with counting noise.
TPlotField Histogram(int32_t cells, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> place(0.2, 0.8);
  double cx[3], cy[3];
  for (int k = 0; k < 3; ++k) cx[k] = place(random), cy[k] = place(random);
  TPlotField f(static_cast<size_t>(cells), std::vector<float>(static_cast<size_t>(cells)));
  for (int32_t i = 0; i < cells; ++i)
    for (int32_t j = 0; j < cells; ++j) {
      double v = 0;
      for (int k = 0; k < 3; ++k) {
        const double dx = static_cast<double>(i) / cells - cx[k], dy = static_cast<double>(j) / cells - cy[k];
        v += 1000 * std::exp(-(dx * dx + dy * dy) / 0.005);
      }
      f[static_cast<size_t>(i)][static_cast<size_t>(j)] =
          static_cast<float>(std::poisson_distribution<int>(v + 0.5)(random));
    }
  return f;
}

void ShowAll(TCoordinateGrid& grid) {
  grid.SetXMin(0);
  grid.SetXMax(1);
  grid.SetYMin(0);
  grid.SetYMax(1);
}

// Reference: the field image copied once.
void BM_CopyImage(benchmark::State& state) {
  const QImage from(kWidth, kHeight, QImage::Format_RGB32);
  QImage to(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    std::memcpy(to.bits(), from.constBits(), static_cast<size_t>(from.sizeInBytes()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyImage)->Unit(benchmark::kMillisecond);

// Fields of 256 × 256 or 2048 × 2048 cells (more cells than pixels: every pixel its own cell)
// coloured one over the other on the processor.
void BM_ProcessorColoring(benchmark::State& state) {
  TCoordinateGrid grid({0, 0, kWidth, kHeight});
  ShowAll(grid);
  const auto cells = static_cast<int32_t>(state.range(1));
  const TColor colors[] = {0x0000FF, 0x00FF00, 0xFF0000};
  std::vector<std::unique_ptr<TField>> fields;
  for (int64_t k = 0; k < state.range(0); ++k) {
    fields.push_back(std::make_unique<TField>(colors[k], "F", nullptr, &grid, nullptr, k == 0 ? clWhite : 0));
    fields.back()->Update(Histogram(cells, static_cast<uint32_t>(k + 1)), 0, 1, 0, 1, 0);
  }
  for (auto _ : state) {
    grid.ResetFieldMap();
    for (const auto& f : fields) grid.DrawField(*f);
    benchmark::DoNotOptimize(grid.FieldMap().constBits());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessorColoring)
    ->Args({1, 256})
    ->Args({3, 256})
    ->Args({1, 2048})
    ->Args({3, 2048})
    ->Unit(benchmark::kMillisecond);

// The longest time another thread waited for a lock while the benchmark ran.
class TLockWatch {
 public:
  explicit TLockWatch(std::mutex& lock)
      : FThread([this, &lock] {
          while (!FStop) {
            const auto t0 = std::chrono::steady_clock::now();
            { std::lock_guard hold(lock); }
            const double waited =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (waited > FLongest) FLongest = waited;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }) {}
  ~TLockWatch() { Stop(); }
  double Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
    return FLongest;
  }

 private:
  std::atomic<bool> FStop{false};
  std::atomic<double> FLongest{0};
  std::thread FThread;
};

constexpr int32_t kSmoothWidth = 400, kSmoothHeight = 300;

void PrepareSmoothed(TField& f, double radius) {
  f.Update(Histogram(128, 5), 0, 1, 0, 1, radius);
  f.PrepareSmoothing();
}

// One of the processor's smoothings, over and over.
void SmoothOnProcessor(benchmark::State& state, void (TField::*Smooth)(const TCoordinateGrid&)) {
  TCoordinateGrid grid({0, 0, kSmoothWidth, kSmoothHeight});
  ShowAll(grid);
  TField f(clRed, "F", nullptr, &grid, nullptr, 0);
  PrepareSmoothed(f, static_cast<double>(state.range(0)));
  for (auto _ : state) {
    (f.*Smooth)(grid);
    benchmark::DoNotOptimize(f.ZSmoothArray().data());
  }
}

void BM_RCSmoothing(benchmark::State& state) {
  SmoothOnProcessor(state, &TField::DoRCSmoothing);
}
BENCHMARK(BM_RCSmoothing)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeviceSmoothingOnProcessor(benchmark::State& state) {
  SmoothOnProcessor(state, &TField::DoDeviceSmoothingOnProcessor);
}
BENCHMARK(BM_DeviceSmoothingOnProcessor)
    ->Arg(1)
    ->Arg(5)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_GPUSmoothing(benchmark::State& state) {
  if (!OpenCLDevice()) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  TCoordinateGrid grid({0, 0, kSmoothWidth, kSmoothHeight});
  ShowAll(grid);
  TField f(clRed, "F", nullptr, &grid, nullptr, 0);
  PrepareSmoothed(f, static_cast<double>(state.range(0)));
  TLockWatch gpu(GPULock());
  for (auto _ : state) {
    f.DoGPUSmoothing(grid);
    benchmark::DoNotOptimize(f.ZSmoothArray().data());
  }
  state.counters["GPU lock wait ms"] = gpu.Stop();
}
BENCHMARK(BM_GPUSmoothing)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Upload, kernel and read-back of one smoothed field over 1000 × 700 pixels, under the
// colouring lock as the drawing takes it: the time is how long the colouring lock is held.
void BM_GPUColoring(benchmark::State& state) {
  if (!OpenCLDevice()) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  TCoordinateGrid grid({0, 0, kWidth, kHeight});
  ShowAll(grid);
  TField f(clRed, "F", nullptr, &grid, nullptr, clWhite);
  f.Update(Histogram(256, 9), 0, 1, 0, 1, 1);
  f.PrepareSmoothing();
  f.DoRCSmoothing(grid);
  TLockWatch gpu(GPULock());  // taken while the program is fetched from the store
  for (auto _ : state) {
    grid.ResetFieldMap();
    std::lock_guard lock(plotbox::GPUClrCritSec());
    grid.GPUColoring(f);
    benchmark::DoNotOptimize(grid.FieldMap().constBits());
  }
  state.counters["GPU lock wait ms"] = gpu.Stop();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GPUColoring)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vsk

namespace {
const std::filesystem::path kProgramCache =
    std::filesystem::temp_directory_path() / ("vsk_plot_draw_bench_" + std::to_string(::getpid()));

// The OpenCL device and the two programs, built once into a cache folder of this run, as the
// program has them after its start-up.
void BuildPrograms() {
  vsk::InitializeOpenCL();
  if (!vsk::OpenCLDevice()) return;
  vsk::TProgs& progs = vsk::GPUProgs();
  progs.SetUseProgCache(true);
  progs.SetProgCacheFolder(kProgramCache.string());
  progs.Refresh(true, "Plot benchmark");
  progs.GetGPUProgram(vsk::PROG_COLORING);
  progs.GetGPUProgram(vsk::PROG_GPU_SMOOTHING);
  progs.Refresh(false, "Plot benchmark");
}

void RemoveProgramCache() {
  std::error_code ec;
  std::filesystem::remove_all(kProgramCache, ec);
}

const vsk::bench::TBenchProgramHooks kHooks{BuildPrograms, RemoveProgramCache};
}  // namespace
