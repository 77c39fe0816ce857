// A pointer move over a curve of a million points (GetNearest, goal 5 ms) and a curve filled
// with a million points and its statistics (Update, goal 200 million points per second), each
// beside a plain copy of the same arrays.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/Curve.h"

namespace vsk {
namespace {

constexpr int32_t kPoints = 1000000;

struct TPointArrays {
  std::vector<double> X, Y;
};

// A decay-like curve: ascending times, noisy counts between 1 and 10^4.
const TPointArrays& Points() {
  static const TPointArrays points = [] {
    TPointArrays p;
    p.X.resize(kPoints);
    p.Y.resize(kPoints);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(0.9, 1.1);
    for (int32_t i = 0; i < kPoints; ++i) {
      p.X[i] = i * 1e-3;
      p.Y[i] = 1 + 1e4 * std::exp(-i / 2e5) * noise(random);
    }
    return p;
  }();
  return points;
}

// Reference: the x and y arrays copied once, as the curve's own copy of them costs at least.
void BM_CopyPointArrays(benchmark::State& state) {
  const TPointArrays& p = Points();
  std::vector<double> x(kPoints), y(kPoints);
  for (auto _ : state) {
    std::memcpy(x.data(), p.X.data(), kPoints * sizeof(double));
    std::memcpy(y.data(), p.Y.data(), kPoints * sizeof(double));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_CopyPointArrays)->Unit(benchmark::kMillisecond);

void BM_UpdateWithStatistics(benchmark::State& state) {
  const TPointArrays& p = Points();
  TCurve curve(clRed, "Decay", nullptr, nullptr, nullptr, 0);
  for (auto _ : state) {
    curve.Update(p.X, p.Y);
    benchmark::DoNotOptimize(curve.STDevY());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_UpdateWithStatistics)->Unit(benchmark::kMillisecond);

// The pointer moving over a grid of 1000 × 600 pixels that shows the whole curve, over it and
// away from it: Arg 0 linear axes, 1 a logarithmic y axis, 2 the points in random order (no
// block of points can be passed over: every point is mapped).
void BM_GetNearest(benchmark::State& state) {
  TPointArrays p = Points();
  if (state.range(0) == 2) {
    std::mt19937 random(3);
    for (int32_t i = kPoints - 1; i > 0; --i) {
      const auto j = std::uniform_int_distribution<int32_t>(0, i)(random);
      std::swap(p.X[i], p.X[j]);
      std::swap(p.Y[i], p.Y[j]);
    }
  }
  TCoordinateGrid grid({50, 10, 1050, 610});
  grid.SetXMin(0);
  grid.SetXMax(kPoints * 1e-3);
  grid.SetYIsLog(state.range(0) == 1);
  grid.SetYMin(0.7);
  grid.SetYMax(2e4);
  TPlotDataList data;
  data.push_back(std::make_unique<TCurve>(clRed, "Decay", nullptr, &grid, nullptr, 0));
  static_cast<TCurve&>(*data.back()).Update(p.X, p.Y);
  const int32_t positions[][2] = {{60, 20}, {300, 200}, {301, 560}, {700, 600}, {1040, 300}, {550, 590}};
  size_t move = 0;
  double x = 0, y = 0;
  for (auto _ : state) {
    const auto& at = positions[move++ % std::size(positions)];
    benchmark::DoNotOptimize(grid.GetNearest(at[0], at[1], data, x, y));
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_GetNearest)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsk
