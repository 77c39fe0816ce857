#pragma once
// The main every benchmark program shares (bench/BenchMain.cpp): the Qt application the program
// asks for, on the offscreen platform unless QT_QPA_PLATFORM names another, then the benchmarks
// named on the command line. A program that must prepare or free process-wide state around its
// benchmarks declares one TBenchProgramHooks at namespace scope.

#include <functional>

namespace benchmark {
class State;
}

namespace vsk::bench {

// SetUp runs once the application exists and before the first benchmark, TearDown after the
// last one while the application still exists; either may be empty. Programs with several
// hooks run the set-ups in the order of construction and the tear-downs in reverse.
struct TBenchProgramHooks {
  TBenchProgramHooks(std::function<void()> SetUp, std::function<void()> TearDown);
};

// Adds the machine's one-minute load to the benchmark's counters: the machines are shared, and a
// figure means little without it.
void ReportLoad(benchmark::State& state);

}  // namespace vsk::bench
