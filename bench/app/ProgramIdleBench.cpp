// The GUI thread's CPU time while the program idles on the simulated instrument (the stand-ins
// that `make run` chooses), over 30 s once its clicks are done: on the start page, and with the
// FLIM page open (its frame's focus camera live, its intensity test taking a picture every 10 s).
// Goal: at most 5 % of a core. On the offscreen platform unless a display is set (run it under
// `xvfb-run -a -s "-screen 0 1280x800x24"` for the X server). Reference measured in the same run:
// the GUI thread of an empty event loop in this process over the same 30 s.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/app/ProgramRun.h"

extern char** environ;

namespace vsk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kIdle = 30s;

fs::path Scratch(const std::string& name) {
  return bench::Scratch("vsk_idle_bench", name);
}

using bench::LogHas;

// The nanoseconds a thread of this machine has run (the first field of its schedstat); -1 when
// it has ended.
int64_t ThreadRunNs(pid_t pid, pid_t tid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
  int64_t ns = -1;
  in >> ns;
  return in ? ns : -1;
}

int64_t ProcessRunNs(pid_t pid) {
  int64_t sum = 0;
  std::error_code ec;
  for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    if (const int64_t ns = ThreadRunNs(pid, std::stoi(t.path().filename().string())); ns > 0) sum += ns;
  return sum;
}

// Starts the program on the simulated instrument with the clicks, seeding the data folder as
// `make run` does.
pid_t StartProgram(const fs::path& data, const fs::path& runtime, const std::string& clicks) {
  const std::string bin = VSK_BIN_DIR;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (std::string& e : bench::SimulatedInstrument(data, runtime)) env.push_back(std::move(e));
  env.push_back("VESKARON_TEST_CLICKS=" + clicks);
  if (std::getenv("DISPLAY") == nullptr) env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = bin + "/Veskaron";
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) == 0 ? pid : -1;
}

void EndProgram(pid_t pid) {
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 600; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(100ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The program idles for kIdle after its last click has been logged and a few seconds more for
// what the click started; the GUI thread is the process's first.
void BM_IdleGuiThread(benchmark::State& state, const std::string& clicks, const std::string& lastClick) {
  const fs::path data = Scratch("data"), runtime = Scratch("run");
  fs::permissions(runtime, fs::perms::owner_all);
  for (auto _ : state) {
    const pid_t pid = StartProgram(data, runtime, clicks);
    if (pid < 0) {
      state.SkipWithError("the program did not start");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    while (!LogHas(data, "Clicked: " + lastClick) && std::chrono::steady_clock::now() - start < 120s)
      std::this_thread::sleep_for(100ms);
    if (!LogHas(data, "Clicked: " + lastClick)) {
      EndProgram(pid);
      state.SkipWithError("the program did not take its clicks");
      break;
    }
    std::this_thread::sleep_for(5s);
    const int64_t gui0 = ThreadRunNs(pid, pid), all0 = ProcessRunNs(pid);
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kIdle);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    const int64_t gui1 = ThreadRunNs(pid, pid), all1 = ProcessRunNs(pid);
    EndProgram(pid);
    if (gui0 < 0 || gui1 < 0) {
      state.SkipWithError("the program ended while it idled");
      break;
    }
    state.SetIterationTime(seconds);
    state.counters["gui_core_percent"] = 100.0 * double(gui1 - gui0) / 1e9 / seconds;
    state.counters["process_core_percent"] = 100.0 * double(all1 - all0) / 1e9 / seconds;
  }
  fs::remove_all(data.parent_path());
}
BENCHMARK_CAPTURE(BM_IdleGuiThread, StartPage, std::string("tab:0"), std::string("tab:0"))
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_IdleGuiThread, FLIMPage, std::string("launcher:FLIM"), std::string("launcher:FLIM"))
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// An event loop with nothing to do, on this process's GUI thread, for the same time.
void BM_Reference_EmptyEventLoop(benchmark::State& state) {
  for (auto _ : state) {
    const double cpu0 = ThreadCpuSeconds();
    const auto from = std::chrono::steady_clock::now();
    QEventLoop loop;
    QTimer::singleShot(kIdle, &loop, &QEventLoop::quit);
    loop.exec();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    state.SetIterationTime(seconds);
    state.counters["gui_core_percent"] = 100.0 * (ThreadCpuSeconds() - cpu0) / seconds;
  }
}
BENCHMARK(BM_Reference_EmptyEventLoop)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace vsk
