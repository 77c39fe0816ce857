// What a click that moves a filter wheel costs the GUI thread: the position write through the
// real device-control library to the sample instrument's wheel on the simulated CAN bus, sent
// from the caller's thread as the library does it (the reference, what the GUI thread paid
// before), and queued to the device writer, which sends it on its own thread (what the GUI
// thread pays now). The queue is emptied outside the timed part every 32 writes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bench/BenchMain.h"
#include "foundation/DVDCImport.h"
#include "instrument/automation/DeviceWriter.h"

namespace vsk {
namespace {

constexpr int kFlushEvery = 32;

bool StartSampleInstrument() {
  static const bool started = [] {
    ::setenv("VESKARON_CAN_SIMULATION", (std::filesystem::path(VSK_BIN_DIR) / "DVDevice.cansim").c_str(), 0);
    ::setenv("VESKARON_CAN_SIM_REGISTRATION_MS", "150", 0);
    if (!LoadLib(VSK_BIN_DIR) ||
        DVDC_InitDevices(0, (std::filesystem::path(VSK_BIN_DIR) / "DVDevice.db").string()) != 0)
      return false;
    TInitStatus status = isRunning;
    int32_t count = 0;
    for (int i = 0; i < 60000 && status != isDone; ++i) {
      DVDC_GetInitalizationStatus(status, count);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status == isDone;
  }();
  return started;
}

int32_t WriteWheel(int32_t Position) {
  int32_t request = -1;
  return DVDC_SetValueAsInt("FilterWheelEmission", "Position", -1, Position, 0, request);
}

void BM_WheelWriteOnTheCallersThread(benchmark::State& state) {
  if (!StartSampleInstrument()) {
    state.SkipWithError("the sample instrument did not start");
    return;
  }
  int32_t position = 1;
  for (auto _ : state) {
    if (WriteWheel(position) != 0) {
      state.SkipWithError("the write was refused");
      break;
    }
    position = 3 - position;
  }
  bench::ReportLoad(state);
}
BENCHMARK(BM_WheelWriteOnTheCallersThread)->Unit(benchmark::kMicrosecond);

void BM_WheelWriteQueuedToTheWriter(benchmark::State& state) {
  if (!StartSampleInstrument()) {
    state.SkipWithError("the sample instrument did not start");
    return;
  }
  DeviceWriter().Start();
  int32_t position = 1;
  int n = 0;
  for (auto _ : state) {
    DeviceWriter().Post([position] { WriteWheel(position); });
    position = 3 - position;
    if (++n % kFlushEvery == 0) {
      state.PauseTiming();
      DeviceWriter().Flush();
      state.ResumeTiming();
    }
  }
  DeviceWriter().Stop();
  bench::ReportLoad(state);
}
BENCHMARK(BM_WheelWriteQueuedToTheWriter)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vsk
