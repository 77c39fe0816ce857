// Lifetime tries by hand in the decay-fit visualiser: each step of a component-marker drag on a
// 700-point decay fit is a refit of background and amplitudes on the OpenCL device and a redraw.
// Reference in the same run: the redraw alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/fitting/BenchGPU.h"
#include "fitting/InitFLIM.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"
#include "ui/plot/Marker.h"

namespace vsk {
namespace {

constexpr int32_t kBins = 700;
constexpr double kRes = 2e-11;  // 20 ps per bin: 14 ns

// Two components (0.6 and 3.5 ns) behind a Gaussian IRF at bin 60, on a background.
std::vector<float> Decay() {
  std::vector<float> irf(kBins), d(kBins);
  for (int32_t k = 0; k < kBins; ++k) irf[static_cast<size_t>(k)] = static_cast<float>(std::exp(-0.5 * std::pow((k - 60) / 5.0, 2)));
  for (int32_t k = 0; k < kBins; ++k) {
    double s = 0;
    for (int32_t j = 0; j <= k; ++j) {
      const double dt = (k - j) * kRes;
      s += irf[static_cast<size_t>(j)] * (800 * std::exp(-dt / 6e-10) + 400 * std::exp(-dt / 3.5e-9));
    }
    d[static_cast<size_t>(k)] = static_cast<float>(std::round(s / 10 + 3));
  }
  return d;
}

struct TSetup {
  std::unique_ptr<TInitFLIM> Fit;
  std::unique_ptr<TFittingVisualizerGPU> Viz;
  bool Ready = false;
};

TSetup& Setup() {
  static TSetup s = [] {
    TSetup r;
    if (!bench::GPUReady()) return r;
    std::vector<float> t(kBins);
    for (int32_t k = 0; k < kBins; ++k) t[static_cast<size_t>(k)] = static_cast<float>(k * kRes);
    r.Fit = std::make_unique<TInitFLIM>(3, Decay(), std::vector<int32_t>(kBins, 1), t, kRes, false);
    r.Fit->EstimateInit();
    if (!r.Fit->IsCalculated()) return r;
    r.Viz = std::make_unique<TFittingVisualizerGPU>(3, TPlotRect{0, 0, 1000, 600}, nullptr);
    r.Viz->AddChannel(0x00C000, "Decay");
    r.Viz->SetLTFit(0, r.Fit.get());
    r.Viz->SetClickedModel(1);
    r.Viz->Redraw();
    r.Ready = r.Viz->Marker(1)->Visible();
    return r;
  }();
  return s;
}

void BM_ComponentMarkerDrag(benchmark::State& state) {
  TSetup& s = Setup();
  if (!s.Ready) {
    state.SkipWithError("no OpenCL device or no decay fit");
    return;
  }
  TMarker* marker = s.Viz->Marker(1);
  const double x0 = marker->X();
  int64_t step = 0;
  for (auto _ : state) {
    // Back and forth over ±1 ns around where the fit put it.
    marker->SetX(x0 + 1e-9 * std::sin(0.3 * static_cast<double>(step++)));
    s.Viz->RunOnMarkerMove(marker);
  }
  state.SetItemsProcessed(state.iterations());
  bench::CountLoad(state);
}
BENCHMARK(BM_ComponentMarkerDrag)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RedrawOnly(benchmark::State& state) {
  TSetup& s = Setup();
  if (!s.Ready) {
    state.SkipWithError("no OpenCL device or no decay fit");
    return;
  }
  for (auto _ : state) s.Viz->Redraw();
  state.SetItemsProcessed(state.iterations());
  bench::CountLoad(state);
}
BENCHMARK(BM_RedrawOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vsk
