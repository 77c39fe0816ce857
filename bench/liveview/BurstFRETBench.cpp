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
//
// BM_PointRunWithBurstViews: a point run of 2 s at 10 M photons/s on the synthetic unit (T3 at
// 40 MHz, bursts of 100 photons 20 µs apart over a background) with the burst finder, the burst
// FRET, 1-D FRET, anisotropy and trace views drawing their main pictures every 100 ms and their
// icons every second, each on a thread of its own; the fullest FIFO seen (goal: never full),
// beside the same run without views (range 0).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "ui/plot/Histogrammer.h"
#include "bench/BenchMain.h"
#include "bench/engine/BenchRun.h"
#include "engine/CRMAnalysis.h"
#include "engine/CountRateAnalysis.h"
#include "engine/Measurement.h"
#include "liveview/BurstFRETValues.h"
#include "liveview/Live1DBurstFRETAnalysis.h"
#include "liveview/LiveBurstAnalysis.h"
#include "liveview/LiveBurstAnisoAnalysis.h"
#include "liveview/LiveBurstTrace.h"
#include "liveview/LiveContext.h"
#include "analysis/BurstFinder.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/SyntheticTCSPC.h"

#include <atomic>
#include <chrono>
#include <thread>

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

// Half a second of T3 records at 40 MHz: a background on detectors 0 to 2 in one sync in five
// and a burst of 100 photons in consecutive syncs every 800 syncs (20 µs), about 10 M photons/s.
const std::vector<uint32_t>& BurstStream(double& Photons) {
  static double photons = 0;
  static const std::vector<uint32_t> r = [] {
    std::vector<uint32_t> out;
    test::TT3Encoder e(out);
    const uint64_t syncs = 20'000'000;
    uint32_t s = 99;
    for (uint64_t t = 0; t < syncs; ++t) {
      s = s * 1664525u + 1013904223u;
      const bool inBurst = t % 800 < 100;
      if (inBurst || (s >> 24) < 51) {
        e.Photon(t, (s >> 8) % 3, 100 + (s >> 16 & 0xFF));
        photons += 1;
      }
    }
    e.EndPeriod(syncs);
    return out;
  }();
  Photons = photons;
  return r;
}

void BM_PointRunWithBurstViews(benchmark::State& State) {
  const bool views = State.range(0) != 0;
  double photonsPerScript = 0;
  const std::vector<uint32_t>& script = BurstStream(photonsPerScript);
  int32_t maxFill = 0;
  std::atomic<int64_t> drawn{0};
  double seconds = 0;
  constexpr int kRepeats = 4;
  for (auto _ : State) {
    test::TSyntheticTCSPC dev(1 << 16);
    dev.Connect(0, T3);
    dev.Script = &script;
    dev.ScriptRepeats = kRepeats;
    dev.RecordsPerSecond = 10e6 * static_cast<double>(script.size()) / photonsPerScript;
    TMeasurement m;
    m.SetTCSPC(&dev);
    m.SetMeasMode(mmPoint);
    auto* rates = m.AddAnalysis(std::make_unique<TCountRateAnalysis>());
    auto* trace = rates->AddCRMAnalysis(std::make_unique<TChannelCountRateTrace>());
    trace->SetIntegrationTime(0.001f);
    trace->SetChannels(TChannelSet().set());
    auto* finder = m.AddAnalysis(std::make_unique<TBurstFinder>());
    int32_t idx[3];
    for (int c = 0; c < 3; ++c) {
      TChannelSet ch;
      ch.set(static_cast<size_t>(c + 1));
      idx[c] = finder->AddFastAnalysis(ch, c);
    }
    finder->SetThreshold(25'000'000);
    TLiveBurstAnalysis fret;
    fret.SetBurstFinder(finder);
    fret.SetCountRateMeter(rates);
    fret.SetAemAexIdx(idx[2]);
    fret.SetAemDexIdx(idx[1]);
    fret.SetDemDexIdx(idx[0]);
    fret.SetMinNumPhotons(20);
    TLive1DBurstFRETAnalysis oneD;
    oneD.SetBurstFinder(finder);
    oneD.SetAemDexIdx(idx[1]);
    oneD.SetDemDexIdx(idx[0]);
    oneD.SetMinNumPhotons(20);
    TLiveBurstAnisoAnalysis aniso;
    aniso.SetBurstFinder(finder);
    aniso.SetParaIdx(idx[0]);
    aniso.SetPerpIdx(idx[1]);
    aniso.SetMinNumPhot(20);
    aniso.SetCountRateMeter(rates);
    TLiveBurstTrace burstTrace;
    burstTrace.SetBurstFinder(finder);
    burstTrace.SetCRMAnalysis(trace);
    burstTrace.SetBurstThreshold(20);
    TLiveViewBase* all[] = {&fret, &oneD, &aniso, &burstTrace};
    if (!m.PrepareMeasurement()) {
      State.SkipWithError(m.LastError().c_str());
      break;
    }
    SetLiveMeasurement(&m);
    for (TLiveViewBase* v : all) v->Restart();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    if (views)
      for (TLiveViewBase* v : all)
        threads.emplace_back([&, view = v] {
          QImage img(800, 600, QImage::Format_RGB32), icon(128, 128, QImage::Format_RGB32);
          for (int k = 0; !stop; ++k) {
            {
              QPainter p(&img);
              view->RedrawMain(p, img.rect());
            }
            if (k % 10 == 0) {
              QPainter p(&icon);
              QRect r = icon.rect();
              view->RedrawIcon(p, r);
            }
            ++drawn;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        });
    const auto start = std::chrono::steady_clock::now();
    const bool ok = bench::RunToTheEnd(m, maxFill);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop = true;
    for (auto& t : threads) t.join();
    SetLiveMeasurement(nullptr);
    State.counters["bursts"] = static_cast<double>(finder->NumBursts());
    if (!ok) State.SkipWithError(m.LastError().c_str());
  }
  State.counters["max FIFO fill %"] = maxFill;
  State.counters["main frames"] = static_cast<double>(drawn.load());
  State.counters["Mphotons/s"] =
      seconds > 0 ? photonsPerScript * kRepeats * static_cast<double>(State.iterations()) / seconds / 1e6 : 0;
  bench::ReportLoad(State);
}
BENCHMARK(BM_PointRunWithBurstViews)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
