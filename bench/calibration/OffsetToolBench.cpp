// The time-offset tool's pulse analysis on a fine histogram of 32768 bins (10 ps bins, smoothed
// over five), beside a plain copy of the same bins: the goal is 2000 analyses per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "bench/BenchMain.h"
#include "calibration/OffsetTool.h"

namespace {

using namespace vsk;

constexpr int32_t kBins = 32768;

// An IRF of about 140 ps FWHM at 52 ns over a Poisson-like background of 20 counts.
const THistBuffer& Histogram() {
  static const std::unique_ptr<THistBuffer> hist = [] {
    auto h = std::make_unique<THistBuffer>();
    h->fill(0);
    std::mt19937 random(7);
    std::poisson_distribution<uint32_t> background(20);
    for (int32_t i = 0; i < kBins; ++i) {
      const double t = (i + 0.5) * 10;
      (*h)[i] =
          background(random) + static_cast<uint32_t>(5000 * std::exp(-0.5 * std::pow((t - 52000) / 60, 2)));
    }
    return h;
  }();
  return *hist;
}

void BM_FindPulse32768(benchmark::State& state) {
  const THistBuffer& h = Histogram();
  for (auto _ : state) {
    TPulseInfo p = FindPulse(h, kBins, 10, 50, 50);
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["analyses_per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_FindPulse32768);

// The reference: the same bins copied once, as the acquisition hands them over.
void BM_CopyHistogram32768(benchmark::State& state) {
  const THistBuffer& h = Histogram();
  static THistBuffer copy;
  for (auto _ : state) {
    std::memcpy(copy.data(), h.data(), sizeof(uint32_t) * kBins);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["copies_per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_CopyHistogram32768);

}  // namespace
