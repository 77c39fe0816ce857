// Throughput of the detector array's centre-of-mass analysis on one core: a block of 1M T3
// records of the 23 array channels (a spot off the centre pixel, a frame marker every 64k
// photons, one pixel skipped) through the analysis; beside it, in the same process, the base
// record analysis decoding and counting the same block and a plain copy of the block.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/BenchMain.h"
#include "calibration/CoMAnalysis.h"
#include "tests/calibration/CoMRecords.h"

namespace {

using namespace vsk;

std::vector<uint32_t> ArrayBlock() {
  test::TCoMRecords r;
  std::mt19937 random(7);
  // Mostly on pixels 12, 13 and their neighbours, a little everywhere.
  std::discrete_distribution<int> pixel(
      {1, 1, 2, 1, 1, 2, 6, 4, 2, 1, 8, 20, 30, 6, 1, 4, 6, 2, 1, 1, 2, 1, 1});
  int64_t t = 0;
  while (r.Records.size() < (1u << 20) - 2) {
    t += 1 + static_cast<int64_t>(random() % 3);
    r.Photon(pixel(random) + 1, t, static_cast<uint32_t>(random() % 4096));
    if ((r.Records.size() & 0xFFFF) == 0) r.Marker(test::kFrameInput, ++t);
  }
  return r.Records;
}

void Rate(benchmark::State& state, int64_t records) {
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(records), benchmark::Counter::kIsRate);
  vsk::bench::ReportLoad(state);
}

// range(0): 1 for a point measurement (a result every 50,000 good photons), 0 for frames.
void BM_CoMAnalysis(benchmark::State& state) {
  std::vector<uint32_t> records = ArrayBlock();
  TCoMAnalysis a;
  a.SetFirstTCSPChan(1);
  a.SkipDetectorPixel(4);
  a.SetHeaderValue("ImgHdr_Dimensions", -1, htInt8, int64_t{state.range(0) ? 1 : 2});
  a.SetHeaderValue("ImgHdr_Frame", -1, htInt8, int64_t{test::kFrameInput});
  a.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 2.5e-8);
  a.PrepareRecording();
  TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
  for (auto _ : state) a.GotBlock(&block);
  Rate(state, block.Size);
  TCoM c;
  if (a.GetCoM(a.LastIdx(), c)) state.counters["X"] = c.X;
  state.counters["results"] = a.LastIdx() + 1;
}
BENCHMARK(BM_CoMAnalysis)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The reference: the record decoding and counting every record analysis does.
void BM_CoMReferenceDecode(benchmark::State& state) {
  std::vector<uint32_t> records = ArrayBlock();
  TRecordAnalysis a;
  a.PrepareRecording();
  TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
  for (auto _ : state) a.GotBlock(&block);
  Rate(state, block.Size);
}
BENCHMARK(BM_CoMReferenceDecode)->Unit(benchmark::kMicrosecond);

// The reference: a plain copy of the block.
void BM_CoMReferenceCopy(benchmark::State& state) {
  std::vector<uint32_t> records = ArrayBlock();
  std::vector<uint32_t> copy(records.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), records.data(), records.size() * sizeof(uint32_t));
    benchmark::ClobberMemory();
  }
  Rate(state, static_cast<int64_t>(records.size()));
}
BENCHMARK(BM_CoMReferenceCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
