// Regions of interest as plots use them: every pixel of a 1024 x 1024 grid tested against one
// region of each kind, on 1 and 16 threads, beside the loop's plain test over every edge; and
// the simplification of free-hand loops beside the scan for the smallest triangle.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/ROILoop.h"
#include "tests/data/ROIReference.h"

namespace vsk {
namespace {

constexpr int32_t kSide = 1024;

std::unique_ptr<TROILoop> MakeLoop(const std::vector<TLoopPoint>& points) {
  auto loop = std::make_unique<TROILoop>();
  loop->SetNumLoopPoints(static_cast<int32_t>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) loop->SetPoints(static_cast<int32_t>(i), points[i]);
  return loop;
}

// A free-hand loop of 1000 points over most of the grid, a lobed blob as a user draws around a
// cell; the worst case for the banded edges, a star of 1000 long spikes, beside it.
std::vector<TLoopPoint> GridLoop() {
  std::vector<TLoopPoint> points;
  for (int i = 0; i < 999; ++i) {
    const double a = 2 * M_PI * i / 999;
    const double r = 300 + 100 * std::sin(3 * a) + 50 * std::cos(7 * a);
    points.push_back({kSide / 2 + r * std::cos(a), kSide / 2 + r * std::sin(a)});
  }
  points.push_back(points.front());
  return points;
}
std::vector<TLoopPoint> StarLoop() {
  return test::JaggedLoop(1000, 5, kSide / 2, 8);
}

std::unique_ptr<TROIElement> MakeRegion(int64_t kind) {
  switch (kind) {
    case 0: {
      auto range = std::make_unique<TROIRange>();
      range->SetXMin(100);
      range->SetXMax(900);
      return range;
    }
    case 1:
    case 2: {
      std::unique_ptr<TROIRubber> box;
      if (kind == 1)
        box = std::make_unique<TROIRectangle>();
      else
        box = std::make_unique<TROIEllipse>();
      box->SetXMin(100);
      box->SetYMin(200);
      box->SetXMax(900);
      box->SetYMax(800);
      return box;
    }
    case 3:
      return MakeLoop(GridLoop());
    case 6:
      return MakeLoop(StarLoop());
    case 4: {
      auto map = std::make_unique<TROIMap>(kSide, kSide);
      for (int32_t x = 0; x < kSide; ++x)
        for (int32_t y = 0; y < kSide; ++y) map->SetCell(x, y, (x / 16 + y / 16) % 2 == 0);
      return map;
    }
    case 5: {
      auto composite = std::make_unique<TComplexROI>();
      composite->ROIs().Add(MakeRegion(1));
      composite->ROIs().Add(MakeRegion(2))->SetIsInverted(true);
      composite->ROIs().Add(MakeRegion(3));
      return composite;
    }
  }
  return nullptr;
}

const char* KindName(int64_t kind) {
  static const char* names[] = {"range",     "rectangle",          "ellipse", "loop of 1000 points", "mask",
                                "composite", "star of 1000 spikes"};
  return names[kind];
}

// Tests every pixel with `threads` threads, each taking whole rows; the count of pixels inside.
template <class Test>
int64_t TestGrid(int threads, Test test) {
  std::atomic<int64_t> inside{0};
  std::atomic<int32_t> nextRow{0};
  auto work = [&] {
    int64_t count = 0;
    for (int32_t y; (y = nextRow.fetch_add(1, std::memory_order_relaxed)) < kSide;)
      for (int32_t x = 0; x < kSide; ++x) count += test(x, y) ? 1 : 0;
    inside += count;
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  return inside;
}

void BM_IsInROI(benchmark::State& state) {
  const int64_t kind = state.range(0);
  const int threads = static_cast<int>(state.range(1));
  const std::unique_ptr<TROIElement> region = MakeRegion(kind);
  region->IsInROI(kSide / 2, kSide / 2);  // a loop sorts its edges on its first test
  int64_t inside = 0;
  for (auto _ : state)
    inside = TestGrid(threads, [&](int32_t x, int32_t y) { return region->IsInROI(x + 0.25, y + 0.25); });
  state.SetLabel(KindName(kind));
  state.counters["inside"] = static_cast<double>(inside);
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_IsInROI)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 16}})
    ->ArgNames({"kind", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reference: the same loops tested over every edge.
void BM_IsInROIPlainLoop(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(1));
  const std::vector<TLoopPoint> points = state.range(0) == 3 ? GridLoop() : StarLoop();
  int64_t inside = 0;
  for (auto _ : state)
    inside = TestGrid(threads,
                      [&](int32_t x, int32_t y) { return test::PlainLoopTest(points, x + 0.25, y + 0.25); });
  state.SetLabel(std::string("reference: every edge of the ") + KindName(state.range(0)));
  state.counters["inside"] = static_cast<double>(inside);
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_IsInROIPlainLoop)
    ->ArgsProduct({{3, 6}, {1, 16}})
    ->ArgNames({"kind", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A dense free-hand circle with a little jitter, as a mouse draws it.
std::vector<TLoopPoint> FreeHandLoop(int64_t n) {
  std::vector<TLoopPoint> points;
  for (int64_t i = 0; i + 1 < n; ++i) {
    const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1);
    const double r = 400 + (i % 7) * 0.01;
    points.push_back({512 + r * std::cos(a), 512 + r * std::sin(a)});
  }
  points.push_back(points.front());
  return points;
}

void BM_SimplifyROILoop(benchmark::State& state) {
  const std::vector<TLoopPoint> points = FreeHandLoop(state.range(0));
  size_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::unique_ptr<TROILoop> loop = MakeLoop(points);
    state.ResumeTiming();
    loop->SimplifyROILoop();
    kept = loop->Points().size();
  }
  state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_SimplifyROILoop)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The reference: the scan for the smallest triangle after every removal (quadratic, so only
// the smaller loop).
void BM_SimplifyPlainScan(benchmark::State& state) {
  const std::vector<TLoopPoint> points = FreeHandLoop(state.range(0));
  const std::unique_ptr<TROILoop> loop = MakeLoop(points);
  const double area = (loop->XMax() - loop->XMin()) * (loop->YMax() - loop->YMin());
  size_t kept = 0;
  for (auto _ : state) kept = test::PlainSimplify(points, area).size();
  state.SetLabel("reference: scan for the smallest triangle");
  state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_SimplifyPlainScan)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vsk
