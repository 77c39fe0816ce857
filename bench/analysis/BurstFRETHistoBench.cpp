// The raw and corrected E–S histograms of 10^6 bursts recalculated after a factor change, on one
// core (the goal: at least 20 per second), beside a plain loop that bins the same corrected and
// raw E and S straight from arrays in the same run. VSK_BENCH_BURSTS sets the burst count.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "analysis/FRETData.h"
#include "analysis/FRETValueCache.h"
#include "bench/BenchMain.h"
#include "bench/data/BenchCatalog.h"
#include "data/VMRPixelatedValue.h"

namespace vsk {
namespace {

int64_t BurstCount() {
  const char* text = std::getenv("VSK_BENCH_BURSTS");
  return text ? std::max<long long>(1000, std::atoll(text)) : 1000000;
}

// Two populations at E 0.3 and 0.7, S 0.5, with 30 to 200 photons per burst.
struct TBursts {
  TBursts() : Store("fret-histo") {
    const int64_t n = BurstCount();
    for (auto** v : {&A, &F, &D, &L}) {
      *v = Store.Catalog->NewObject<TVMRBurstFRETIntensityValue>();
      (*v)->SetSize(n, -1);
    }
    PA.resize(n);
    PF.resize(n);
    PD.resize(n);
    PL.resize(n);
    std::mt19937_64 random(3);
    std::uniform_int_distribution<int> size(30, 200);
    std::bernoulli_distribution high(0.5);
    for (int64_t i = 0; i < n; ++i) {
      const double s = size(random), e = high(random) ? 0.7 : 0.3;
      PA[i] = std::round(s * 0.5);
      PF[i] = std::round(s * 0.5 * e);
      PD[i] = std::round(s * 0.5 * (1 - e));
      PL[i] = 40000;
      A->SetPPixelValue(i, PA[i]);
      F->SetPPixelValue(i, PF[i]);
      D->SetPPixelValue(i, PD[i]);
      L->SetPPixelValue(i, PL[i]);
    }
    Data.FIAemAex = A;
    Data.FIAemDex = F;
    Data.FIDemDex = D;
    Data.FBurstLengths = L;
    Data.FGlobalResolution = 12.5e-9;
    Data.FMinNumPhotons = 20;
  }
  bench::TBenchCatalog Store;
  TVMRBurstFRETIntensityValue *A = nullptr, *F = nullptr, *D = nullptr, *L = nullptr;
  std::vector<double> PA, PF, PD, PL;
  TFRETData Data;
};

TBursts& Bursts() {
  static TBursts b;
  return b;
}

void BM_BurstFRETRecalcAfterFactorChange(benchmark::State& state) {
  TBursts& b = Bursts();
  THistogrammer corrected("Corrected"), raw("Raw");
  const TGetValue weight = [](THistogrammer*, int32_t, int32_t, double& v) { v = 1; };
  SetUpESHistogrammer(corrected, b.Data, esCorrected, -0.2, 1.2, 40, -0.2, 1.2, 40, weight);
  SetUpESHistogrammer(raw, b.Data, esRaw, -0.2, 1.2, 40, -0.2, 1.2, 40, weight);
  // The window's path: the burst set read once, the values recomputed on every change.
  TFRETValueCache cache;
  cache.TakeBursts(b.Data);
  cache.BindTo(corrected, false);
  cache.BindTo(raw, true);
  double alpha = 0;
  for (auto _ : state) {
    alpha = alpha > 0.1 ? 0 : alpha + 0.01;
    b.Data.FAlpha = alpha;
    cache.Recalculate(b.Data);
    corrected.RecalcHistogram();
    raw.RecalcHistogram();
  }
  state.counters["recalcs_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bursts"] = static_cast<double>(b.PA.size());
  bench::ReportLoad(state);
}
BENCHMARK(BM_BurstFRETRecalcAfterFactorChange)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The reference: the same corrected and raw values from plain arrays into two 40 × 40 grids.
void BM_BurstFRETPlainBinning(benchmark::State& state) {
  TBursts& b = Bursts();
  std::vector<double> hc(1600), hr(1600);
  const auto bin = [](std::vector<double>& h, double e, double s) {
    const int x = static_cast<int>(std::floor((e + 0.2) / 1.4 * 40)), y = static_cast<int>(std::floor((s + 0.2) / 1.4 * 40));
    if (x >= 0 && x < 40 && y >= 0 && y < 40) h[x * 40 + y] += 1;
  };
  double alpha = 0;
  for (auto _ : state) {
    alpha = alpha > 0.1 ? 0 : alpha + 0.01;
    std::fill(hc.begin(), hc.end(), 0);
    std::fill(hr.begin(), hr.end(), 0);
    for (size_t i = 0; i < b.PA.size(); ++i) {
      const double A = b.PA[i], F = b.PF[i], D = b.PD[i];
      if (A + F + D < 20) continue;
      bin(hr, F / (F + D), (F + D) / (F + D + A));
      const double Fc = F - alpha * D;
      bin(hc, Fc / (Fc + D), (Fc + D) / (Fc + D + A));
    }
    benchmark::DoNotOptimize(hc.data());
    benchmark::DoNotOptimize(hr.data());
  }
  state.counters["recalcs_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  bench::ReportLoad(state);
}
BENCHMARK(BM_BurstFRETPlainBinning)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace vsk
