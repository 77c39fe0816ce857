// Throughput of the count-rate analysis on one core: 1M records of the synthetic unit's stream
// (four channels, T3), in one block or in blocks of the pipeline's size, through the analysis
// without plug-ins and with the four meter plug-ins (sliding decay, custom decay, channel trace,
// bleaching check); beside it, in the same process, the plain record decoding of the same block
// and a plain copy of it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/engine/BenchRun.h"
#include "engine/CountRateAnalysis.h"
#include "tests/engine/SyntheticTCSPC.h"

namespace {

std::vector<uint32_t> StreamBlock() {
  std::vector<uint32_t> records(1 << 20);
  vsk::test::TSyntheticStream().Copy(0, records.data(), records.size());
  return records;
}

void Rate(benchmark::State& state, int64_t records) {
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(records), benchmark::Counter::kIsRate);
  state.counters["load"] = vsk::bench::LoadAverage();
}

// The analysis with Plugins plug-ins, 0, 1 (the sliding decay alone) or 4, fed the block of 1M
// records in blocks of BlockRecords each iteration.
void CountRate(benchmark::State& state, int64_t Plugins, int32_t BlockRecords) {
  std::vector<uint32_t> records = StreamBlock();
  vsk::TCountRateAnalysis a;
  a.SetIntegrationTime(0.1);
  if (Plugins > 0) {
    vsk::TChannelSet all;
    for (int c = 1; c <= 4; ++c) all.set(static_cast<size_t>(c));
    a.AddCRMAnalysis(std::make_unique<vsk::TSlidingDecay>())->SetChannels(all);
  }
  if (Plugins > 1) {
    a.AddCRMAnalysis(std::make_unique<vsk::TCustomDecay>())->SetChannels(vsk::TChannelSet().set(1).set(2));
    a.AddCRMAnalysis(std::make_unique<vsk::TChannelCountRateTrace>())->SetChannels(vsk::TChannelSet().set(3));
    auto* check = a.AddCRMAnalysis(std::make_unique<vsk::TBleachingCheck>());
    check->SetAllChannels(true);
    check->SetUsePercentAsLimit(true);
    check->SetReducedIntensityLimitProcent(1);
  }
  // The synthetic unit's sync of 40 MHz.
  a.SetHeaderValue("MeasDesc_GlobalResolution", -1, vsk::htFloat8, 2.5e-8);
  a.PrepareRecording();
  const auto size = static_cast<int32_t>(records.size());
  for (auto _ : state)
    for (int32_t at = 0; at < size; at += BlockRecords) {
      vsk::TMemBlock block{std::min(BlockRecords, size - at), 0, records.data() + at};
      a.GotBlock(&block);
    }
  Rate(state, size);
  float cps = 0;
  a.GetCps(-1, cps);
  state.counters["cps"] = cps;
}

// range(0): the number of plug-ins, 0, 1 (the sliding decay alone) or 4; one block of 1M records.
void BM_CountRateAnalysis(benchmark::State& state) {
  CountRate(state, state.range(0), 1 << 20);
}
BENCHMARK(BM_CountRateAnalysis)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same in blocks of range(1) records, as the pipeline's (105K to 150K on average).
void BM_CountRateAnalysisBlocks(benchmark::State& state) {
  CountRate(state, state.range(0), static_cast<int32_t>(state.range(1)));
}
BENCHMARK(BM_CountRateAnalysisBlocks)
    ->ArgNames({"plugins", "block"})
    ->Args({0, 131072})
    ->Args({1, 131072})
    ->Args({4, 131072})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The reference: the record decoding every analysis starts from.
void BM_CountRateReferenceDecode(benchmark::State& state) {
  std::vector<uint32_t> records = StreamBlock();
  vsk::TRecordAnalysis a;
  a.PrepareRecording();
  vsk::TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
  for (auto _ : state) a.GotBlock(&block);
  Rate(state, block.Size);
}
BENCHMARK(BM_CountRateReferenceDecode)->Unit(benchmark::kMicrosecond);

// The reference: a plain copy of the block.
void BM_CountRateReferenceCopy(benchmark::State& state) {
  std::vector<uint32_t> records = StreamBlock();
  std::vector<uint32_t> copy(records.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), records.data(), records.size() * sizeof(uint32_t));
    benchmark::ClobberMemory();
  }
  Rate(state, static_cast<int64_t>(records.size()));
}
BENCHMARK(BM_CountRateReferenceCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {
// One plug-in alone on batches of 64K photons of the stream (four channels); range(0) picks it.
void BM_CRMPlugIn(benchmark::State& state) {
  std::vector<uint32_t> records = StreamBlock();
  std::vector<vsk::TCRMPhoton> photons;
  int64_t ofl = 0;
  for (uint32_t r : records) {
    if (r & 0x80000000u) {
      if (((r >> 25) & 0x3F) == 63) ofl += 1024 * std::max<uint32_t>(1, r & 0x3FF);
      continue;
    }
    photons.push_back({ofl + (r & 0x3FF), static_cast<uint16_t>((r >> 10) & 0x7FFF),
                       static_cast<uint8_t>(((r >> 25) & 0x3F) + 1)});
  }
  photons.resize(1 << 16);
  std::unique_ptr<vsk::TCRMAnalysis> p;
  switch (state.range(0)) {
    case 0:
      p = std::make_unique<vsk::TSlidingDecay>();
      break;
    case 1:
      p = std::make_unique<vsk::TCustomDecay>();
      break;
    case 2:
      p = std::make_unique<vsk::TChannelCountRateTrace>();
      break;
    default:
      p = std::make_unique<vsk::TBleachingCheck>();
      break;
  }
  p->SetChannels(vsk::TChannelSet().set(1).set(2));
  p->SetGlobalResolution(2.5e-8f);
  p->Reset();
  for (auto _ : state) p->AddPhotons(photons.data(), photons.size());
  Rate(state, static_cast<int64_t>(photons.size()));
}
BENCHMARK(BM_CRMPlugIn)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
}  // namespace
