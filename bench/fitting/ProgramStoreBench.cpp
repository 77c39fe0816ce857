// The program store on the machine's OpenCL device: the start-up refresh, and a program handed
// out built from its source, loaded from the cache file, or kept by its caller in memory; and
// the start's GPU task in a process of its own, on cold caches (the driver's and the program
// store's, both emptied) and on warm ones, as it is now (each program built at its first
// fetch) beside the former start that built every program of the product.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "fitting/opencl/ProgramStore.h"

extern char** environ;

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

// The child process of BM_GPUStart: with VSK_BENCH_GPU_START set it runs the start's GPU task
// ("first": as the program starts now; "all": building every program up front, as it did) on the
// caches below XDG_CACHE_HOME and ends, its exit status telling whether the task succeeded.
constexpr int32_t kStartBuild = 9999;
const bench::TBenchProgramHooks gGPUStartChild(
    [] {
      const char* mode = std::getenv("VSK_BENCH_GPU_START");
      if (mode == nullptr) return;
      InitializeOpenCL();
      SetOnGPULog([](TGPUSeverity, const std::string&) {});
      bool ok = false;
      if (std::string(mode) == "all") {
        TProgs& progs = GPUProgs();
        progs.SetUseProgCache(true);
        progs.SetProgCacheFolder(DefaultProgCacheFolder(kStartBuild));
        ok = progs.Refresh(true, SWProducts[0]) && GPU_Test() == 0;
      } else {
        ok = GPUCompileTask(false, kStartBuild) == "GPU Compilation ok";
      }
      std::_Exit(ok ? 0 : 1);
    },
    {});

// Seconds from the start of a process running the start's GPU task to its end; negative when
// the task failed.
double StartOnce(const fs::path& cacheHome, const char* mode) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string("VSK_BENCH_GPU_START=") + mode);
  env.push_back("XDG_CACHE_HOME=" + cacheHome.string());
  env.push_back("POCL_CACHE_DIR=" + (cacheHome / "pocl").string());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--benchmark_filter=^$";
  char* argv[] = {self.data(), filter.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

// range(0): 1 cold caches, 0 warm ones; range(1): 1 every program built at the start (the former
// start), 0 each at its first fetch.
void BM_GPUStart(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  const char* mode = state.range(1) != 0 ? "all" : "first";
  const fs::path home = fs::temp_directory_path() / ("vsk-gpustart-bench-" + std::to_string(::getpid()));
  fs::remove_all(home);
  if (!cold && StartOnce(home, mode) < 0) return state.SkipWithError("the warming start failed");
  for (auto _ : state) {
    if (cold) fs::remove_all(home);
    const double s = StartOnce(home, mode);
    if (s < 0) {
      state.SkipWithError("the start's GPU task failed");
      break;
    }
    state.SetIterationTime(s);
  }
  fs::remove_all(home);
  bench::ReportLoad(state);
}
BENCHMARK(BM_GPUStart)
    ->ArgNames({"cold", "all_at_start"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// Reference: a program the caller keeps, asked only for a new kernel.
void BM_KeptProgram(benchmark::State& state) {
  if (!Ready()) return state.SkipWithError("no OpenCL device");
  const auto program = GPUProgs().GetGPUProgram(PROG_GPUTEST);
  for (auto _ : state) benchmark::DoNotOptimize(program->CreateKernel("gputest"));
}
BENCHMARK(BM_KeptProgram)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsk
