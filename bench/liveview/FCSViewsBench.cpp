// The FCS views on a running point measurement.
//
// BM_FCSViewsDuringRun: a point run of the synthetic unit at 10 M photons/s over two detectors
// for 4 s, photons of molecules diffusing through the focus (bench/liveview/DiffusingMolecules.h),
// with the FCS tracer (1 s slices, lags up to 1 s, the online fit of AA, BB and AB on the
// OpenCL device) as the run's analysis, while the FCS view, the FCS fit view and the
// molecular-brightness view draw their main pictures on a thread and their icons on another, as
// the live display does. It reports the fullest FIFO seen (goal: never full, and no fuller than
// without views), main frames per second and the jobs the correlator folded in, beside the same
// run without views (range 0), the reference of the same run.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "bench/engine/BenchRun.h"
#include "bench/liveview/DiffusingMolecules.h"
#include "bench/liveview/LiveBenchGPU.h"
#include "engine/Measurement.h"
#include "fitting/opencl/ProgramStore.h"
#include "foundation/ColorSchemes.h"
#include "liveview/FCSFitLiveView.h"
#include "liveview/FCSLiveView.h"
#include "liveview/LiveCPMTrace.h"
#include "liveview/LiveContext.h"
#include "liveview/online/FCSTracer.h"
#include "liveview/online/OnlineCorrelator.h"
#include "liveview/online/OnlineFCSFit.h"
#include "liveview/online/OnlineFCSPool.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/SyntheticTCSPC.h"

namespace {

using namespace vsk;

constexpr double kPhotonsPerSecond = 10e6;
constexpr double kSeconds = 4;

// The run's photons at a 40 MHz sync (25 ns steps) on detectors 0 and 1, each to either at random.
std::vector<uint32_t> Records() {
  std::vector<uint32_t> r;
  r.reserve(static_cast<size_t>(kPhotonsPerSecond * kSeconds * 1.05));
  test::TT3Encoder e(r);
  std::mt19937_64 gen(3);
  uint64_t last = 0;
  bench::DiffusingPhotons(bench::DiffusionLight(kSeconds, 11), kPhotonsPerSecond, 25e-9, 12, [&](int64_t t) {
    const uint64_t bits = gen();
    e.Photon(static_cast<uint64_t>(t), bits & 1, (bits >> 1) & 0xFFF);
    last = static_cast<uint64_t>(t);
  });
  e.EndPeriod(last);
  return r;
}

void BM_FCSViewsDuringRun(benchmark::State& state) {
  MakeColors(0);
  if (!bench::LiveGPUReady()) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  const bool views = state.range(0) != 0;
  static const std::vector<uint32_t> records = Records();
  int32_t maxFill = 0;
  std::atomic<int64_t> drawn{0};
  double drawSeconds = 0;
  int32_t jobs = 0;
  bool overloaded = false;
  for (auto _ : state) {
    test::TSyntheticTCSPC dev(1 << 16);
    dev.Connect(0, T3);
    dev.Script = &records;
    dev.ScriptRepeats = 1;
    dev.RecordsPerSecond = static_cast<double>(records.size()) / kSeconds;
    TMeasurement m;
    m.SetTCSPC(&dev);
    m.SetMeasMode(mmPoint);
    auto* tracer = m.AddAnalysis(std::make_unique<TFCSTracer>());
    tracer->ChannelA.set(1);
    tracer->ChannelB.set(2);
    tracer->SetIntegrationTime(1);
    tracer->SetMaxLagTime(1);
    if (!tracer->InitFCS(T3, 40e6, 5e-12)) {
      state.SkipWithError(tracer->LastError().c_str());
      break;
    }
    tracer->GPUFit()->UseA = tracer->GPUFit()->UseB = tracer->GPUFit()->UseAB = true;
    if (!m.PrepareMeasurement()) {
      state.SkipWithError(m.LastError().c_str());
      break;
    }
    SetLiveMeasurement(&m);
    TFCSLiveView fcs;
    fcs.SetFCSTracer(tracer);
    fcs.Restart();
    TFCSFitLiveView fit;
    fit.SetFCSTracer(tracer);
    fit.Restart();
    TLiveCPMTrace cpm;
    cpm.SetFCSTracer(tracer);
    cpm.Restart();
    TLiveViewBase* all[] = {&fcs, &fit, &cpm};
    std::atomic<bool> stop{false};
    std::thread mains, icons;
    const auto start = std::chrono::steady_clock::now();
    if (views) {
      mains = std::thread([&] {
        QImage img(1200, 800, QImage::Format_RGB32);
        while (!stop)
          for (TLiveViewBase* v : all) {
            QPainter p(&img);
            v->RedrawMain(p, img.rect());
            ++drawn;
          }
      });
      icons = std::thread([&] {
        QImage img(128, 128, QImage::Format_RGB32);
        while (!stop)
          for (TLiveViewBase* v : all) {
            QPainter p(&img);
            QRect r = img.rect();
            v->RedrawIcon(p, r);
          }
      });
    }
    const bool ok = bench::RunToTheEnd(m, maxFill);
    stop = true;
    if (mains.joinable()) mains.join();
    if (icons.joinable()) icons.join();
    drawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    TerminateThreads();
    {
      std::lock_guard<std::mutex> g(tracer->OFR()->CurveLock);
      jobs = tracer->OFR()->NumCurves;
      overloaded = tracer->GPUFit()->IsOverloadedShutDown;
    }
    SetLiveMeasurement(nullptr);
    if (!ok) state.SkipWithError(m.LastError().c_str());
  }
  state.counters["max FIFO fill %"] = maxFill;
  state.counters["main frames/s"] = drawSeconds > 0 ? static_cast<double>(drawn.load()) / drawSeconds : 0;
  state.counters["jobs"] = jobs;
  state.counters["pool overloaded"] = overloaded;
  state.counters["load"] = bench::LoadAverage();
}
BENCHMARK(BM_FCSViewsDuringRun)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
