// The clock list of a VUX-D: built once per open (196,605 entries), searched on every frequency
// request.

#include <benchmark/benchmark.h>

#include "plugins/laser/LaserDriverClock.h"

namespace {

// Both benchmarks share this list, filled from three base clocks: one times the filling itself,
// the other fills it before its loop and times only the lookups.
morvi::TLaserDriverClockList VuxdClocks() {
  morvi::TLaserDriverClockList list;
  // Reserved for three runs of 65535, so growth does not reallocate inside the timed build.
  list.reserve(3 * 65535);
  morvi::AddBaseClock(list, 2, 80e6, 65535);
  morvi::AddBaseClock(list, 3, 40e6, 65535);
  morvi::AddBaseClock(list, 4, 20e6, 65535);
  return list;
}

void BM_BuildVuxdClockList(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(VuxdClocks());
}
BENCHMARK(BM_BuildVuxdClockList)->Unit(benchmark::kMillisecond);

void BM_FindClock(benchmark::State& state) {
  const morvi::TLaserDriverClockList list = VuxdClocks();
  double request = 1.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(morvi::FindClock(list, request));
    // Requests go 1, 12.37, 27.95 and so on, restarting at 1 past 1e8, so lookups vary in
    // magnitude.
    request = request * 1.37 + 11.0;
    if (request > 1e8) request = 1.0;
  }
}
BENCHMARK(BM_FindClock);

}  // namespace
