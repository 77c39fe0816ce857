// The live decay view on a running measurement.
//
// BM_DecayViewDuringRun: a point run of the synthetic unit at 10 M photons/s over four detectors
// whose decay times fill all 32,768 bins, with the count-rate analysis as the run's extra
// analysis, while the decay view (four channels, the whole histogram of 32,767 bins shown, the
// online fit running on the OpenCL device) draws its main picture again and again on a thread
// of its own: main frames per second (goal >= 10) and the fullest FIFO seen (goal: never full),
// beside the same run without the view (range 0); range 2 draws the four decay plots without the
// fit instead.
//
// BM_DecayCopyReference: the plain copy of the four histograms out of the count-rate analysis
// into doubles, what every main frame does at least, as the reference of the same run.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/engine/BenchRun.h"
#include "bench/liveview/LiveBenchGPU.h"
#include "engine/CountRateAnalysis.h"
#include "engine/Measurement.h"
#include "fitting/opencl/ProgramStore.h"
#include "foundation/ColorSchemes.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveHistograms.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/SyntheticTCSPC.h"

namespace {

using namespace vsk;

// One period of photons: four detectors in turn, decay times stepping through all bins.
std::vector<uint32_t> Records() {
  std::vector<uint32_t> r;
  test::TT3Encoder e(r);
  uint64_t t = 0;
  for (uint32_t i = 0; i < 1u << 20; ++i) {
    e.Photon(t, i & 3, (i * 7919u) & 0x7FFF);
    t += 1 + (i & 1);
  }
  e.EndPeriod(t);
  return r;
}

void BM_DecayViewDuringRun(benchmark::State& state) {
  MakeColors(0);
  const bool view = state.range(0) != 0;
  const bool fit = state.range(0) == 1;
  if (fit && !bench::LiveGPUReady()) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  static const std::vector<uint32_t> records = Records();
  constexpr double kPhotonsPerSecond = 10e6;
  constexpr double kSeconds = 4;
  const auto dir = bench::BenchFolder("livedecay");
  int32_t maxFill = 0;
  std::atomic<int64_t> drawn{0};
  double drawSeconds = 0;
  for (auto _ : state) {
    test::TSyntheticTCSPC dev(1 << 16);
    dev.Connect(0, T3);
    dev.Script = &records;
    dev.ScriptRepeats = static_cast<uint64_t>(kPhotonsPerSecond * kSeconds / (1 << 20));
    dev.RecordsPerSecond = kPhotonsPerSecond * static_cast<double>(records.size()) / (1 << 20);
    TMeasurement m;
    m.SetTCSPC(&dev);
    m.SetWriteWJF(true);
    m.SetWJFFilename((dir / "RawImage.wjf").string());
    auto* crm = m.AddAnalysis(std::make_unique<TCountRateAnalysis>());
    if (!m.PrepareMeasurement()) {
      state.SkipWithError(m.LastError().c_str());
      break;
    }
    SetLiveMeasurement(&m);
    TLiveHistograms v;
    v.SetCountRateMeter(crm);
    v.SetNumPIEWindows(0);
    v.SetDoFitting(fit);
    for (int32_t c = 1; c <= 4; ++c) v.AddChannel(c, 0, 0x00FF00u << (c % 2), "Ch " + std::to_string(c));
    v.Restart();
    std::atomic<bool> stop{false};
    std::thread drawer;
    const auto start = std::chrono::steady_clock::now();
    if (view)
      drawer = std::thread([&] {
        QImage img(1200, 800, QImage::Format_RGB32);
        while (!stop) {
          QPainter p(&img);
          v.RedrawMain(p, img.rect());
          ++drawn;
        }
      });
    const bool ok = bench::RunToTheEnd(m, maxFill);
    stop = true;
    if (drawer.joinable()) drawer.join();
    drawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    SetLiveMeasurement(nullptr);
    if (!ok) state.SkipWithError(m.LastError().c_str());
  }
  std::filesystem::remove_all(dir);
  state.counters["max FIFO fill %"] = maxFill;
  state.counters["main frames/s"] = drawSeconds > 0 ? static_cast<double>(drawn.load()) / drawSeconds : 0;
  state.counters["load"] = bench::LoadAverage();
}
BENCHMARK(BM_DecayViewDuringRun)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecayCopyReference(benchmark::State& state) {
  TCountRateAnalysis a;
  a.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-7);
  a.PrepareRecording();
  std::vector<uint32_t> r = Records();
  TMemBlock block{static_cast<int32_t>(r.size()), 0, r.data()};
  a.GotBlock(&block);
  std::vector<int64_t> counts(TCountRateAnalysis::kDecayBins);
  std::vector<double> y(TCountRateAnalysis::kDecayBins);
  for (auto _ : state) {
    for (int32_t c = 1; c <= 4; ++c) {
      a.GetHisto(c, counts.data(), 32767);
      for (size_t j = 0; j < 32767; ++j) y[j] = static_cast<double>(counts[j]);
      benchmark::DoNotOptimize(y.data());
    }
  }
  a.FinishRecording(0);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["load"] = bench::LoadAverage();
}
BENCHMARK(BM_DecayCopyReference)->Unit(benchmark::kMicrosecond);

}  // namespace
