// The program's start: from the start of the process to the visible navigation (the log line
// "Show Navigation panel") in analysis-only mode, with an empty data folder and with 200 user
// settings, each run ended by a terminate signal. On the offscreen platform unless a display is
// set (run it under `xvfb-run -a` for the X server). Reference measured in the same run: a plain
// write of a file of the size of the 200 user-setting files.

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

#include "bench/app/ProgramRun.h"
#include "ui/measurement/UserSettings.h"

extern char** environ;

namespace vsk {
namespace {

namespace fs = std::filesystem;

fs::path Scratch(const std::string& name) {
  return bench::Scratch("vsk_start_bench", name);
}

using bench::LogHas;

// One start to the visible navigation; false when it did not get there within 20 s.
bool StartOnce(const fs::path& data, const fs::path& runtime, double& ms) {
  fs::remove_all(data / "Logs");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("VESKARON_DATA=" + data.string());
  env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  if (std::getenv("DISPLAY") == nullptr) env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = std::string(VSK_BIN_DIR) + "/Veskaron", a = "-a";
  char* argv[] = {program.data(), a.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return false;
  bool shown = false;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    if (LogHas(data, "Show Navigation panel")) {
      shown = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return shown;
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
