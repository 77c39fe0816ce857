// The galvo scan curves of a 1024 x 1024 bidirectional image: computing the curve and its line
// trigger, and the whole preparation of the output (curve, axis factors, scan task with its write
// of 1.5 million samples per channel into our simulated DAQmx library), beside a plain copy of the
// curve's bytes measured in the same run.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "devices/NIControl.h"
#include "devices/NIDAQmxImport.h"
#include "devices/RAVOZCurve.h"
#include "platform/DynamicLibrary.h"

namespace {

using namespace vsk::ni;

void Fill(TScanPrg& p) {
  p.MeasMode = mmImage;
  p.Pix = {1024, 1024};
  p.IsBi = true;
  p.ScanVoltage = {-1.5f, -1.5f, 1.5f, 1.5f};
  p.Frames = 1;
  p.ScanChannels = "Dev1/ao0, Dev1/ao1";
  p.ScanFastFactor = -1;
  p.ScanSlowFactor = 1;
  p.BaseClock = 20e6;
  p.BaseSource = "20MHzTimeBase";
  p.SampFactor = 10;
  p.SampRate = 2e6;
}

bool LoadSimulation(benchmark::State& state) {
  if (!vsk::NILibLoaded() || vsk::NILibFileName() != VSK_BIN_DIR "/DAQmxSim.so")
    vsk::LoadNILibFrom(vsk::TNILibChoice{VSK_BIN_DIR "/DAQmxSim.so", {}});
  if (!vsk::NILibLoaded()) state.SkipWithError("the simulated DAQmx library is not built");
  return vsk::NILibLoaded();
}

void BM_BiImageCurve(benchmark::State& state) {
  TScanPrg p;
  Fill(p);
  for (auto _ : state) {
    MakeScanArray(p, 0.0, true);
    benchmark::DoNotOptimize(p.GenArray.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(p.GenArray.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.GenArray.size() * sizeof(T2DPoint)));
  state.counters["samples"] = static_cast<double>(p.GenArray.size());
}

// Argument 1: the simulated library keeps its record of every write (as it does after loading);
// 0: it does not, which leaves the library's own handling of the samples.
void BM_BiImageCurveToScanOutput(benchmark::State& state) {
  if (!LoadSimulation(state)) return;
  auto setRecording =
      reinterpret_cast<void (*)(int32_t)>(vsk::NILibHandle()->Symbol("DAQmxSim_SetRecording"));
  if (setRecording != nullptr) setRecording(static_cast<int32_t>(state.range(0)));
  TScanPrg p;
  Fill(p);
  std::string error;
  for (auto _ : state) {
    MakeScanArray(p, 0.0, true);
    // The driver's step: the output curve with the axis factors applied.
    p.RealGenArray = p.GenArray;
    for (T2DPoint& q : p.RealGenArray) q = T2DPoint{p.ScanFastFactor * q.X, p.ScanSlowFactor * q.Y};
    p.RealTrigger = p.Trigger;
    if (!CreateScanOutput("Dev1", p, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.PauseTiming();
    p.Tasks.DestroyAllTasks();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(p.GenArray.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.GenArray.size() * sizeof(T2DPoint)));
  if (setRecording != nullptr) setRecording(1);
}

// The reference: one plain copy of the curve's bytes.
void BM_CopyOfTheCurveBytes(benchmark::State& state) {
  TScanPrg p;
  Fill(p);
  MakeScanArray(p, 0.0, true);
  const size_t bytes = p.GenArray.size() * sizeof(T2DPoint);
  std::vector<char> source(bytes, 1), target(bytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

BENCHMARK(BM_BiImageCurve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BiImageCurveToScanOutput)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyOfTheCurveBytes)->Unit(benchmark::kMillisecond);

}  // namespace
