// The main of the benchmark programs. VSK_BENCH_APP selects the application: 0 none, 1 a
// QGuiApplication (drawing into images), 2 a QApplication (widgets).
#include "bench/BenchMain.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <utility>
#include <vector>

#if VSK_BENCH_APP == 2
#include <QApplication>
using TBenchApplication = QApplication;
#elif VSK_BENCH_APP == 1
#include <QGuiApplication>
using TBenchApplication = QGuiApplication;
#endif

namespace vsk::bench {
namespace {

struct THooks {
  std::function<void()> SetUp, TearDown;
};

// Filled during static initialisation, before main.
std::vector<THooks>& ProgramHooks() {
  // A function-local static is built on the first call, so a hook constructed at namespace scope
  // in another source file finds the list ready whatever the order of static initialisation.
  static std::vector<THooks> hooks;
  return hooks;
}

}  // namespace

TBenchProgramHooks::TBenchProgramHooks(std::function<void()> SetUp, std::function<void()> TearDown) {
  ProgramHooks().push_back({std::move(SetUp), std::move(TearDown)});
}

void ReportLoad(benchmark::State& state) {
  double load[1] = {0};
  // getloadavg returns the number of samples it got, -1 on failure; the counter is then left out
  // rather than shown as 0.
  if (::getloadavg(load, 1) == 1) state.counters["load_1min"] = load[0];
}

}  // namespace vsk::bench

int main(int argc, char** argv) {
#if VSK_BENCH_APP
  // Must precede the application's constructor, which picks the platform plugin; a variable set to
  // an empty string counts as unset.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TBenchApplication app(argc, argv);
#endif
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv, so leftovers are errors; leaving here,
  // before any SetUp, owes no TearDown.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  auto& hooks = vsk::bench::ProgramHooks();
  // Calling an empty std::function would throw std::bad_function_call, hence the test.
  for (const auto& h : hooks)
    if (h.SetUp) h.SetUp();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
    if (it->TearDown) it->TearDown();
  return 0;
}
