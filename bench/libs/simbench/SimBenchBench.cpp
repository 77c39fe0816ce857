// The simulated bench's photon stream on a running scan: records per second that one core makes
// for a raster of the planted sample, beside a plain fill of the same record buffer.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "libs/simbench/SimBench.h"

namespace {

constexpr int64_t kBuffer = 1 << 20;  // records per fill, as a FiFo read takes them

// A 512 × 512 raster at 5 µs per pixel over two regions of bright dyes.
void PrepareScan(double brightness) {
  const std::string sample = "[bench]\nmax_cps = 200e6\n[species a]\nbrightness_cps = " + std::to_string(brightness) +
                             "\ndecay = 1.0\n[species b]\nbrightness_cps = " + std::to_string(brightness) +
                             "\ndecay = 3.5\n[region l]\nshape = rect -100 -100 0 100\nspecies = a\n"
                             "[region r]\nshape = rect 0 -100 100 100\nspecies = b\n";
  char error[256];
  SimBench_LoadSampleText(sample.c_str(), error, sizeof error);
  constexpr int32_t kPix = 512, kGap = 32, kPeriod = kPix + kGap;
  std::vector<double> pos;
  for (int64_t i = 0; i < static_cast<int64_t>(kPeriod) * kPix; ++i) {
    pos.push_back(-10.0 + 20.0 * static_cast<double>(i % kPeriod) / kPix);
    pos.push_back(-10.0 + 20.0 * static_cast<double>(i / kPeriod) / kPix);
  }
  const int32_t axes[2] = {0, 1};
  std::vector<uint32_t> high(kPix, kPix), low(kPix, kGap);
  const uint32_t fh[1] = {kPeriod * kPix - kGap}, fl[1] = {kGap};
  const SimBenchPulseTrain trains[2] = {{0, high.data(), low.data(), kPix, 0, 1, 2}, {0, fh, fl, 1, 0, 0, 4}};
  SimBench_StartScan(0.0, 200000, pos.data(), 2, axes, static_cast<int64_t>(pos.size() / 2), 0, trains, 2);
}

void BM_BenchScanRecords(benchmark::State& state) {
  const double brightness = static_cast<double>(state.range(0)) * 1e6;
  PrepareScan(brightness);
  std::vector<uint32_t> buffer(kBuffer);
  SimBenchStream* s = SimBench_StreamOpen(3, 5, 4, 1, 0.0);
  int64_t records = 0, photons = 0;
  double until = 0;
  for (auto _ : state) {
    until += static_cast<double>(kBuffer) / brightness;  // about one buffer's worth of photons
    const int64_t n = SimBench_StreamFill(s, buffer.data(), kBuffer, until);
    records += n;
    for (int64_t i = 0; i < n; ++i) photons += (buffer[static_cast<size_t>(i)] >> 31) ^ 1;
    benchmark::DoNotOptimize(buffer.data());
  }
  SimBench_StreamClose(s);
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
  state.counters["photons/s"] = benchmark::Counter(static_cast<double>(photons), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BenchScanRecords)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond);

// The reference: the same buffer filled with records by a plain loop.
void BM_ReferenceFill(benchmark::State& state) {
  std::vector<uint32_t> buffer(kBuffer);
  uint32_t x = 1;
  int64_t records = 0;
  for (auto _ : state) {
    for (auto& r : buffer) r = x++ & 0x7FFFFFFF;
    records += kBuffer;
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReferenceFill)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
