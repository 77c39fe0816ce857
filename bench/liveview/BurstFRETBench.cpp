// The E–S histograms of the live burst FRET view.
//
// BM_BurstESHistograms: the raw and the corrected 40 x 40 E–S histograms of 1e6 bursts rebuilt
// from scratch, the way every redraw does, with the per-burst values computed from the three
// counts on the fly, once per burst and histogram: rebuilds of both per second (goal >= 20 on one core). The
// reference in the same run is BM_BurstCountsReference: one plain pass over the same counts that sums them.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "analysis/Histogrammer.h"
#include "liveview/BurstFRETValues.h"

namespace {

using namespace vsk;

constexpr int32_t kBursts = 1'000'000;

const std::vector<TBurstCounts>& Bursts() {
  static const std::vector<TBurstCounts> b = [] {
    std::vector<TBurstCounts> v(kBursts);
    uint32_t s = 12345;
    for (auto& c : v) {
      s = s * 1664525u + 1013904223u;
      c.A = 20 + (s >> 24);
      c.F = 30 + ((s >> 16) & 0xFF);
      c.D = 40 + ((s >> 8) & 0xFF);
      c.Length = 40'000 + (s & 0xFFF);
    }
    return v;
  }();
  return b;
}

void SetUp(THistogrammer& H, const TBurstFRETFactors* Factors, TBurstESCache& Cache) {
  const TBurstBackground bg{200, 300, 400};
  const std::vector<TBurstCounts>* bursts = &Bursts();
  auto value = [Factors, bg, bursts, &Cache](THistogrammer*, int32_t Par, int32_t Idx, double& V) {
    V = Cache.Get(Par, Idx, [&](int32_t i, double& E, double& S) {
      BurstES((*bursts)[static_cast<size_t>(i)], bg, 25e-9, 100, Factors, E, S);
    });
  };
  H.AddParameter("FRET Efficiency", 0, -0.2, 1.2, 40, value, axX, false, false, "", 0xFFFFFF, false);
  H.AddParameter("Stoichiometry", 1, -0.2, 1.2, 40, value, axY, false, false, "", 0xFFFFFF, false);
  H.SetNumValues(kBursts);
}

void BM_BurstESHistograms(benchmark::State& State) {
  static const TBurstFRETFactors factors{0.05, 0.9, 1.1, 0.08};
  THistogrammer raw("Raw Data"), corr("Corrected Data");
  TBurstESCache rawCache, corrCache;
  SetUp(raw, nullptr, rawCache);
  SetUp(corr, &factors, corrCache);
  for (auto _ : State) {
    // The factors may have changed since the last rebuild.
    rawCache.Invalidate();
    corrCache.Invalidate();
    raw.RecalcHistogram();
    corr.RecalcHistogram();
    benchmark::DoNotOptimize(corr.GetCorr(0, 0)->GetBins(20, 20));
  }
  State.counters["rebuilds/s"] =
      benchmark::Counter(static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BurstESHistograms)->Unit(benchmark::kMillisecond);

void BM_BurstCountsReference(benchmark::State& State) {
  for (auto _ : State) {
    double sum = 0;
    for (const TBurstCounts& c : Bursts()) sum += c.A + c.F + c.D;
    benchmark::DoNotOptimize(sum);
  }
  State.counters["passes/s"] =
      benchmark::Counter(static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BurstCountsReference)->Unit(benchmark::kMillisecond);

}  // namespace
