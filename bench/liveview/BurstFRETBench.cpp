// The E–S histograms of the live burst FRET view.
//
// BM_BurstESHistograms: the raw and the corrected 40 x 40 E–S histograms of 1e6 bursts rebuilt
// from scratch, the way every redraw does, with the per-burst values computed from the three
// counts on the fly, once per burst and histogram: rebuilds of both per second (goal >= 20 on one core). The
// reference in the same run is BM_BurstCountsReference: one plain pass over the same counts that sums them.
//
// BM_BurstFRETViewRedraw: one main redraw of the live burst FRET view on a finder holding 1e6
// bursts (the two histograms rebuilt, the hints, the plotting into 800 x 600), the factors fixed so
// that every redraw does the same work; redraws per second beside the same reference.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "analysis/Histogrammer.h"
#include "liveview/BurstFRETValues.h"
#include "liveview/LiveBurstAnalysis.h"
#include "liveview/LiveContext.h"
#include "liveview/online/BurstFinder.h"
#include "engine/Measurement.h"
#include "bench/BenchMain.h"

#include <QImage>
#include <QPainter>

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

// A finder with kBursts bursts of 20 photons on three channels, 1 µs apart inside a burst and
// 100 µs apart between bursts, time tags of 10 ns.
TBurstFinder& MillionBurstFinder() {
  static TBurstFinder* f = [] {
    auto* finder = new TBurstFinder;
    finder->SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-8);
    for (int c = 1; c <= 3; ++c) {
      TChannelSet s;
      s.set(static_cast<size_t>(c));
      finder->AddFastAnalysis(s, c - 1);
    }
    finder->SetThreshold(100000);
    finder->PrepareRecording();
    std::vector<TOneTTTRRecord> photons;
    int64_t t = 1000;
    uint32_t s = 777;
    for (int32_t b = 0; b < kBursts; ++b) {
      s = s * 1664525u + 1013904223u;
      const int32_t acceptor = 4 + static_cast<int32_t>((s >> 24) % 9);  // of 14 after donor excitation
      for (int32_t k = 0; k < 20; ++k) {
        const uint8_t chan = k < 6 ? 3 : k - 6 < acceptor ? 2 : 1;
        photons.push_back({t, 0, chan, 0});
        t += 100;
      }
      t += 10000;
      if (photons.size() >= 1'000'000) {
        finder->CheckPhotons(photons.data(), photons.size());
        photons.clear();
      }
    }
    photons.push_back({t + 100000, 0, 1, 0});
    finder->CheckPhotons(photons.data(), photons.size());
    return finder;
  }();
  return *f;
}

void BM_BurstFRETViewRedraw(benchmark::State& State) {
  TBurstFinder& f = MillionBurstFinder();
  TMeasurement m;
  SetLiveMeasurement(&m);
  TLiveBurstAnalysis v;
  v.SetBurstFinder(&f);
  v.SetAemAexIdx(2);
  v.SetAemDexIdx(1);
  v.SetDemDexIdx(0);
  v.SetMinNumPhotons(10);
  TBurstFRETCorrections& c = v.Corrections();
  c.FAlphaFixed = c.FBetaFixed = c.FGammaFixed = c.FDeltaFixed = true;
  QImage img(800, 600, QImage::Format_RGB32);
  for (auto _ : State) {
    QPainter p(&img);
    v.RedrawMain(p, img.rect());
  }
  SetLiveMeasurement(nullptr);
  State.counters["bursts"] = static_cast<double>(f.NumBursts());
  State.counters["redraws/s"] =
      benchmark::Counter(static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
  bench::ReportLoad(State);
}
BENCHMARK(BM_BurstFRETViewRedraw)->Unit(benchmark::kMillisecond);

}  // namespace
