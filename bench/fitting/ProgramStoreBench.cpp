// The program store on the machine's OpenCL device: the start-up refresh, and a program handed
// out built from its source, loaded from the cache file, or kept by its caller in memory.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "fitting/opencl/ProgramStore.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

bool Ready() {
  static const bool ready = [] {
    InitializeOpenCL();
    SetOnGPULog([](TGPUSeverity, const std::string&) {});
    return OpenCLDevice() && GPUProgs().Refresh(true, "Veskaron");
  }();
  return ready;
}

void BM_Refresh(benchmark::State& state) {
  if (!Ready()) return state.SkipWithError("no OpenCL device");
  TProgs progs;
  for (auto _ : state) benchmark::DoNotOptimize(progs.Refresh(true, "Veskaron"));
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond)->Iterations(2);

// The Gauss fit program (the largest source of this build) for a context of the caller.
void Get(benchmark::State& state, bool cache) {
  if (!Ready()) return state.SkipWithError("no OpenCL device");
  const fs::path folder = fs::temp_directory_path() / ("vsk-progcache-bench-" + std::to_string(::getpid()));
  TProgs& progs = GPUProgs();
  progs.SetUseProgCache(cache);
  progs.SetProgCacheFolder(folder.string());
  progs.Refresh(false, "Veskaron");
  const auto context = OpenCLDevice()->CreateContext();
  progs.GetGPUProgContext(*context, PROG_GAUSS_FIT);  // writes the cache file
  for (auto _ : state) benchmark::DoNotOptimize(progs.GetGPUProgContext(*context, PROG_GAUSS_FIT));
  progs.SetUseProgCache(false);
  fs::remove_all(folder);
}
void BM_GetFromSource(benchmark::State& state) {
  Get(state, false);
}
void BM_GetFromCacheFile(benchmark::State& state) {
  Get(state, true);
}
BENCHMARK(BM_GetFromSource)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetFromCacheFile)->Unit(benchmark::kMillisecond);

// Reference: a program the caller keeps, asked only for a new kernel.
void BM_KeptProgram(benchmark::State& state) {
  if (!Ready()) return state.SkipWithError("no OpenCL device");
  const auto program = GPUProgs().GetGPUProgram(PROG_GPUTEST);
  for (auto _ : state) benchmark::DoNotOptimize(program->CreateKernel("gputest"));
}
BENCHMARK(BM_KeptProgram)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsk
