// The histogram plot's ROI maps and contours: the full membership map of a 1000-point lasso
// over a 500 × 500 cell on the shared thread pool (goal 50 ms on 16 threads, beside the same
// loop on one thread and a plain copy of the map), the time from a zoom until the cell's
// thread has its finer map on the screen, and a contour traced on a 512 × 512 raster (goal
// 2 ms, beside a copy of the raster).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "data/ROILoop.h"
#include "foundation/WorkerPool.h"
#include "ui/plot/Contour.h"
#include "ui/plot/HistogramPlot.h"

namespace vsk {
namespace {

constexpr int32_t kCell = 500;

// A wavy closed lasso of 1000 points around the middle of the 0 … 100 range.
std::unique_ptr<TROILoop> Lasso() {
  auto loop = std::make_unique<TROILoop>();
  loop->SetNumLoopPoints(1001);
  for (int32_t k = 0; k <= 1000; ++k) {
    const double t = 2 * std::numbers::pi * (k % 1000) / 1000;
    const double r = 35 * (1 + 0.15 * std::sin(9 * t));
    loop->SetPoints(k, {50 + r * std::cos(t), 50 + r * std::sin(t)});
  }
  return loop;
}

// A plot whose one correlation cell is 500 × 500 pixels with the lasso on it.
std::unique_ptr<THistogramPlot> LassoPlot() {
  auto plot = std::make_unique<THistogramPlot>(TPlotRect{0, 0, 620, 620}, [] {});
  plot->SetNumYParam(1);
  for (TAxis* a : {plot->GetXParamAxis(0), plot->GetYParamAxis(0), plot->XAxis(), plot->YAxis()}) {
    a->SetAxMin(0);
    a->SetAxMax(100);
  }
  plot->ResetZoom();
  plot->Redraw();
  plot->Correl(0, 0)->SetDrawRect({100, 0, 100 + kCell, kCell});
  plot->GetROIGrid(0, 0)->SetItems(0, Lasso());
  return plot;
}

void BM_CopyMap(benchmark::State& state) {
  std::vector<uint8_t> a(kCell * kCell, 1), b(kCell * kCell);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyMap)->Unit(benchmark::kMillisecond);

// Reference: the same membership test for every pixel on one thread.
void BM_LassoMembershipOneThread(benchmark::State& state) {
  const std::unique_ptr<TROILoop> loop = Lasso();
  std::vector<uint8_t> map(kCell * kCell);
  for (auto _ : state) {
    for (int32_t r = 0; r < kCell; ++r)
      for (int32_t c = 0; c < kCell; ++c)
        map[r * kCell + c] = IsInCellSet(loop.get(), nullptr, nullptr, c * 100.0 / (kCell - 1),
                                         (kCell - r - 1) * 100.0 / (kCell - 1));
    benchmark::DoNotOptimize(map.data());
  }
}
BENCHMARK(BM_LassoMembershipOneThread)->Unit(benchmark::kMillisecond);

void BM_CalcFullBoolMap(benchmark::State& state) {
  const std::unique_ptr<THistogramPlot> plot = LassoPlot();
  for (auto _ : state) plot->CalcFullBoolMap();
  state.counters["threads"] = vsk::TWorkerPool::Instance().Threads() + 1;
}
BENCHMARK(BM_CalcFullBoolMap)->Unit(benchmark::kMillisecond)->UseRealTime();

// From a zoom (the panel's change handler and the redraw it causes) until the finer map of
// the cell's thread is on the plot; the plot laid out so that the cell is about 500 pixels.
void BM_ZoomUntilFinerMapShows(benchmark::State& state) {
  const std::unique_ptr<THistogramPlot> plot = LassoPlot();
  plot->SetDrawRect({0, 0, 760, 760});
  plot->Redraw();
  plot->CalcFullBoolMap();
  plot->Redraw();
  TAxis* x = plot->GetXParamAxis(0);
  int64_t k = 0;
  for (auto _ : state) {
    const double d = 10 + (k++ % 2);
    x->SetZoomMin(d);
    x->SetZoomMax(100 - d);
    plot->PanelChangeHandler();
    plot->Redraw();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(plot->ROIsSync().GetCount() == 0 && !plot->GetROIZoomReady(0, 0) &&
             plot->GetROIZoomBoolMaps(0, 0).XMin == d) &&
           std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  state.counters["cell_width"] = plot->Correl(0, 0)->DrawRect().Width();
  state.counters["cell_height"] = plot->Correl(0, 0)->DrawRect().Height();
}
BENCHMARK(BM_ZoomUntilFinerMapShows)->Unit(benchmark::kMillisecond)->UseRealTime();

// A Gaussian blob over a 512 × 512 raster, traced at half its height (a boundary of about
// 1300 corners).
struct TBlob {
  std::vector<float> Values;
  TBlob() : Values(512 * 512) {
    for (int32_t i = 0; i < 512; ++i)
      for (int32_t j = 0; j < 512; ++j) {
        const double dx = i - 256.0, dy = j - 256.0;
        Values[i * 512 + j] = static_cast<float>(1000 * std::exp(-(dx * dx + dy * dy) / (2 * 120.0 * 120.0)));
      }
  }
};

void BM_CopyRaster(benchmark::State& state) {
  const TBlob blob;
  std::vector<float> copy(blob.Values.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), blob.Values.data(), copy.size() * sizeof(float));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyRaster)->Unit(benchmark::kMillisecond);

void BM_FindContour512(benchmark::State& state) {
  const TBlob blob;
  TIndPairs corners;
  TCoordPairs points;
  // Start at x = 256 + 141 (where the blob has fallen to half), on the middle row.
  for (auto _ : state) {
    const bool closed = FindContour({blob.Values, 512, 512}, 397, 256, corners, points);
    if (!closed) state.SkipWithError("no contour");
    benchmark::DoNotOptimize(points.data());
  }
  state.counters["corners"] = static_cast<double>(corners.size());
}
BENCHMARK(BM_FindContour512)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsk

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
