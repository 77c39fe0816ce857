// The program's start: from the start of the process to the visible navigation (the log line
// "Show Navigation panel") in analysis-only mode, with an empty data folder and with 200 user
// settings, each run ended by a terminate signal. On the offscreen platform unless a display is
// set (run it under `xvfb-run -a` for the X server). Reference measured in the same run: a plain
// write of a file of the size of the 200 user-setting files.
//
// The same start on cold OpenCL caches (the program store's folder and the device compiler's
// own, both empty) and on warm ones: to the navigation, and on to the end of the programs' builds
// in the background (the log line "Background builds ended"). Reference in the same run: a
// process that builds the same programs one after another, each with its binary cached.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/app/ProgramRun.h"
#include "fitting/opencl/ProgramStore.h"
#include "ui/measurement/UserSettings.h"

extern char** environ;

namespace vsk {
namespace {

namespace fs = std::filesystem;

fs::path Scratch(const std::string& name) {
  return bench::Scratch("vsk_start_bench", name);
}

using bench::LogHas;

std::vector<std::string> Environment(const std::vector<std::string>& more) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// The caches of the OpenCL programs below `home`: the program store's and the device compiler's.
std::vector<std::string> CacheEnvironment(const fs::path& home) {
  return {"XDG_CACHE_HOME=" + home.string(), "POCL_CACHE_DIR=" + (home / "pocl").string()};
}

// One start to the visible navigation (or to the log's `line`); false when it did not get there
// within 20 s. With `builtMs`, the start goes on to the end of the programs' builds in the
// background (within 600 s). `analysisOnly` starts the program without the instrument ("-a").
bool StartOnce(const fs::path& data, const fs::path& runtime, double& ms,
               const std::vector<std::string>& more = {}, double* builtMs = nullptr, bool analysisOnly = true,
               const std::string& line = "Show Navigation panel") {
  fs::remove_all(data / "Logs");
  std::vector<std::string> env = Environment(more);
  env.push_back("VESKARON_DATA=" + data.string());
  env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  if (std::getenv("DISPLAY") == nullptr) env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = std::string(VSK_BIN_DIR) + "/Veskaron", a = "-a";
  char* argv[] = {program.data(), analysisOnly ? a.data() : nullptr, nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return false;
  bool shown = false;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    if (LogHas(data, line)) {
      shown = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  bool built = builtMs == nullptr;
  while (shown && !built && std::chrono::steady_clock::now() - start < std::chrono::seconds(600)) {
    if (LogHas(data, "Background builds ended")) {
      built = true;
      *builtMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return shown && built;
}

// Writes `count` user settings into `folder`; their bytes in all.
uintmax_t WriteSettings(const fs::path& folder, int count) {
  fs::create_directories(folder);
  uintmax_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    auto s = TUserSettingsStore::NewUserSetting("Setting " + std::to_string(i), "TMeasFLIMFrame");
    const fs::path file = folder / ("Setting_" + std::to_string(i) + ".xml");
    s->SaveSettings(file.string());
    bytes += fs::file_size(file);
  }
  return bytes;
}

void BM_StartToNavigation(benchmark::State& state) {
  const fs::path data = Scratch("data"), runtime = Scratch("run");
  fs::permissions(runtime, fs::perms::owner_all);
  const int settings = static_cast<int>(state.range(0));
  WriteSettings(data / "UserSettings", settings);
  for (auto _ : state) {
    double ms = 0;
    if (!StartOnce(data, runtime, ms)) {
      state.SkipWithError("the program did not show its navigation");
      break;
    }
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["user_settings"] = settings;
  fs::remove_all(data.parent_path());
}
BENCHMARK(BM_StartToNavigation)
    ->Arg(0)
    ->Arg(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// range(0): 1 on cold caches (emptied before each run), 0 on warm ones (filled by a first run).
void ColdAndWarm(benchmark::internal::Benchmark* b) {
  b->ArgName("cold")->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}

void BM_StartOnOpenCLCaches(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  const fs::path data = Scratch("data"), runtime = Scratch("run"), home = Scratch("cache");
  fs::permissions(runtime, fs::perms::owner_all);
  double ms = 0, builtMs = 0, builtSum = 0;
  if (!cold && !StartOnce(data, runtime, ms, CacheEnvironment(home), &builtMs))
    return state.SkipWithError("the warming start did not build its programs");
  for (auto _ : state) {
    if (cold) {
      fs::remove_all(home);
      fs::create_directories(home);
    }
    if (!StartOnce(data, runtime, ms, CacheEnvironment(home), &builtMs)) {
      state.SkipWithError("the program did not show its navigation or build its programs");
      break;
    }
    state.SetIterationTime(ms / 1000.0);
    builtSum += builtMs;
  }
  state.counters["programs_built_ms"] = benchmark::Counter(builtSum, benchmark::Counter::kAvgIterations);
  bench::ReportLoad(state);
  fs::remove_all(data.parent_path());
}
BENCHMARK(BM_StartOnOpenCLCaches)->Apply(ColdAndWarm);

// The start on the simulated instrument as `make run` starts it, to the measurement windows (the
// log line "Veskaron Serial:", written once the booted instrument's frames are set up), on cold
// OpenCL caches (range(0) 1) or warm ones. range(1) 0 gives the CAN bus's node registration the
// 3 s window of the node protocol, 1 the simulated bus's window that scripts/run.sh sets (its
// nodes answer at once). The reference in the same run is the start to the navigation above.
void BM_BootOnTheSimulatedInstrument(benchmark::State& state) {
  const bool cold = state.range(0) != 0, simulatedWindow = state.range(1) != 0;
  const fs::path data = Scratch("data"), runtime = Scratch("run"), home = Scratch("cache");
  fs::permissions(runtime, fs::perms::owner_all);
  std::vector<std::string> env = bench::SimulatedInstrument(data, runtime);
  for (std::string& e : CacheEnvironment(home)) env.push_back(std::move(e));
  if (simulatedWindow) env.push_back("VESKARON_CAN_SIM_REGISTRATION_MS=300");
  double ms = 0;
  if (!cold && !StartOnce(data, runtime, ms, env, nullptr, false, "Veskaron Serial:"))
    return state.SkipWithError("the warming start did not reach the measurement windows");
  for (auto _ : state) {
    if (cold) {
      fs::remove_all(home);
      fs::create_directories(home);
    }
    if (!StartOnce(data, runtime, ms, env, nullptr, false, "Veskaron Serial:")) {
      state.SkipWithError("the program did not reach the measurement windows");
      break;
    }
    state.SetIterationTime(ms / 1000.0);
  }
  bench::ReportLoad(state);
  fs::remove_all(data.parent_path());
}
BENCHMARK(BM_BootOnTheSimulatedInstrument)
    ->ArgNames({"cold", "simulated_window"})
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The reference's child: with VSK_BENCH_ONE_BY_ONE set, the process chooses the device, builds
// every program of the product one after another with its binary cached below XDG_CACHE_HOME,
// and ends, its exit status telling whether all built.
const bench::TBenchProgramHooks gOneByOneChild(
    [] {
      if (std::getenv("VSK_BENCH_ONE_BY_ONE") == nullptr) return;
      InitializeOpenCL();
      SetOnGPULog([](TGPUSeverity, const std::string&) {});
      TProgs progs;
      progs.SetUseProgCache(true);
      progs.SetProgCacheFolder(DefaultProgCacheFolder(9999));
      bool ok = progs.Refresh(true, SWProducts[0], false);
      progs.StartBackgroundBuilds(1);
      ok = progs.WaitBackgroundBuilds() && ok;
      std::_Exit(ok ? 0 : 1);
    },
    {});

// Reference: the same programs built one after another in a process of their own, on cold caches
// (range(0) 1) or on warm ones.
void BM_Reference_ProgramsOneByOne(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  const fs::path home = Scratch("ref_cache");
  std::vector<std::string> env = Environment(CacheEnvironment(home));
  env.push_back("VSK_BENCH_ONE_BY_ONE=1");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string(), filter = "--benchmark_filter=^$";
  char* argv[] = {self.data(), filter.data(), nullptr};
  const auto once = [&] {
    pid_t pid = -1;
    int status = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return false;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  if (!cold && !once()) return state.SkipWithError("the warming build failed");
  for (auto _ : state) {
    if (cold) {
      fs::remove_all(home);
      fs::create_directories(home);
    }
    const auto start = std::chrono::steady_clock::now();
    if (!once()) {
      state.SkipWithError("a program did not build");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  bench::ReportLoad(state);
  fs::remove_all(home.parent_path());
}
BENCHMARK(BM_Reference_ProgramsOneByOne)->Apply(ColdAndWarm);

void BM_Reference_FileWrite(benchmark::State& state) {
  const fs::path folder = Scratch("ref");
  const std::string bytes(WriteSettings(folder / "UserSettings", 200), 'x');
  for (auto _ : state) {
    std::ofstream out(folder / "file", std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  fs::remove_all(folder.parent_path());
}
BENCHMARK(BM_Reference_FileWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vsk
