// The spiral tile order over whole walks: 100 x 100 tiles from the middle and 30 x 30 from a
// corner (goal: 5 ms each), both past the radius where the spiral skips cells. Beside them, in
// the same process, the reference: the same angle steps as plain sine and cosine calls with a
// plain write of each rounded point into a grid of the same size.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/BenchMain.h"
#include "overview/TornadoScan.h"

namespace {

struct Walk {
  int Size;
  bool FromCorner;
};
constexpr Walk kWalks[] = {{100, false}, {30, true}};

// The angle steps of a walk: one degree each up to the radius of the farthest cell plus one.
double StepsOf(const Walk& w) {
  const double c = w.FromCorner ? 0 : w.Size / 2;
  return (std::hypot(w.Size - 1 - c, w.Size - 1 - c) + 1) * 360;
}

// range(0): the walk, 0 = 100 x 100 from the middle, 1 = 30 x 30 from a corner.
void BM_TornadoScanWalk(benchmark::State& state) {
  const Walk w = kWalks[state.range(0)];
  int cells = 0;
  for (auto _ : state) {
    vsk::TTornadoScan scan(w.Size, w.Size);
    if (w.FromCorner) scan.FOffsetX = scan.FOffsetY = 0;
    scan.StartTornado();
    cells = 1;
    while (scan.GetNextPoint() != QPoint(0, 0)) ++cells;
    benchmark::DoNotOptimize(cells);
  }
  state.counters["cells"] = cells;
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_TornadoScanWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TornadoScanReferenceTrig(benchmark::State& state) {
  const Walk w = kWalks[state.range(0)];
  const long steps = long(StepsOf(w));
  std::vector<uint8_t> grid(size_t(w.Size) * w.Size);
  for (auto _ : state) {
    double angle = 0;
    for (long i = 0; i < steps; ++i) {
      angle += 0.017453292519943295;
      const double r = angle / 6.283185307179586;
      const long x = std::lrint(r * std::sin(angle)), y = std::lrint(r * std::cos(angle));
      grid[size_t((x % w.Size + w.Size) % w.Size) * w.Size + size_t((y % w.Size + w.Size) % w.Size)] = 1;
    }
    benchmark::DoNotOptimize(grid.data());
  }
  state.counters["steps"] = double(steps);
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_TornadoScanReferenceTrig)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
