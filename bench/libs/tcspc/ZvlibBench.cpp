// Throughput of Zvlib against the simulated unit: records per second through ZV_ReadFiFo with
// an unending record stream, and histogram readout in bytes per second, beside a plain copy of
// 4 MiB measured in the same run (every readout copies once into the caller's buffer).

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "libs/tcspc/ZvApi.h"

namespace {

// The folder of the simulated unit's configuration and lock files, removed when the program
// ends.
class BenchFolder {
 public:
  BenchFolder()
      : FPath(std::filesystem::temp_directory_path() / ("zvlib_bench_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(FPath);
  }
  ~BenchFolder() {
    ZV_CloseDevice(0);
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

// Opens unit 0 of the simulated unit in `mode`; false when that fails.
bool OpenSimulated(int mode, const std::string& extra) {
  static const BenchFolder folder;
  const std::filesystem::path& dir = folder.Path();
  std::ofstream(dir / "sim.conf") << "lock_dir = " << dir.string() << "\n[unit 0]\n" << extra;
  ::setenv("VESKARON_ZVLIB_STUB", VSK_BIN_DIR "/ZvSimUnit.so", 1);
  ::setenv("VESKARON_ZVSIM_CONFIG", (dir / "sim.conf").c_str(), 1);
  char serial[16];
  ZV_CloseDevice(0);
  ZV_OpenDevice(0, serial);  // loads the simulated unit, which reads its file once
  ZV_CloseDevice(0);
  // Later benchmarks of the same run configure the already loaded unit directly.
  void* sim = dlopen(VSK_BIN_DIR "/ZvSimUnit.so", RTLD_NOW | RTLD_NOLOAD);
  auto reset = sim ? reinterpret_cast<int (*)(const char*)>(dlsym(sim, "ZvSim_Reset")) : nullptr;
  std::string text = "lock_dir = " + dir.string() + "\n[unit 0]\n" + extra;
  if (!reset || reset(text.c_str()) != 0) return false;
  return ZV_OpenDevice(0, serial) == 0 && ZV_Initialize(0, mode, 0) == 0;
}

void BM_ReadFiFo(benchmark::State& state) {
  if (!OpenSimulated(3, "channels = 8\n") || ZV_StartMeas(0, 0) != 0) {
    state.SkipWithError("simulated unit not available");
    return;
  }
  std::vector<unsigned> buffer(kZvFiFoBufferBytes / 4);
  int64_t records = 0;
  for (auto _ : state) {
    int n = 0;
    if (ZV_ReadFiFo(0, buffer.data(), &n) != 0) {
      state.SkipWithError("ZV_ReadFiFo failed");
      break;
    }
    records += n;
    benchmark::DoNotOptimize(buffer.data());
  }
  ZV_StopMeas(0);
  ZV_CloseDevice(0);
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(records * 4);
}
BENCHMARK(BM_ReadFiFo)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The reference: a plain copy of 4 MiB between two buffers of the process.
void BM_ReferenceCopy4MiB(benchmark::State& state) {
  std::vector<unsigned> from(kZvFiFoBufferBytes / 4, 0x5A5A5A5Au), to(kZvFiFoBufferBytes / 4);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kZvFiFoBufferBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * (kZvFiFoBufferBytes / 4), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kZvFiFoBufferBytes);
}
BENCHMARK(BM_ReferenceCopy4MiB)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GetAllHistograms(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  if (!OpenSimulated(0, "hist_counts = 1000\nchannels = " + std::to_string(channels) + "\n") ||
      ZV_StartMeas(0, 0) != 0 || ZV_StopMeas(0) != 0) {
    state.SkipWithError("simulated unit not available");
    return;
  }
  int unitChannels = 0;
  if (ZV_GetNumOfInputChannels(0, &unitChannels) != 0 || unitChannels != channels) {
    state.SkipWithError("unexpected number of channels");
    return;
  }
  std::vector<unsigned> buffer(static_cast<size_t>(channels) * 65536);
  for (auto _ : state) {
    if (ZV_GetAllHistograms(0, buffer.data()) != 0) {
      state.SkipWithError("ZV_GetAllHistograms failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  ZV_CloseDevice(0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * channels * 65536 * 4);
}
BENCHMARK(BM_GetAllHistograms)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
