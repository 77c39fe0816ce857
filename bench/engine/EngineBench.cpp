// Throughput of the measurement engine: record decoding on one core, the whole path from a
// synthetic TCSPC unit through the FIFO, the analysis thread and the time-tagged writer, and the
// writer against a plain sequential write of the same bytes.
//
// The files go to the folder named by VESKARON_BENCH_DIR, else to the temporary folder.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>
#include <vector>

#include "bench/engine/BenchRun.h"
#include "engine/AnalysisThread.h"
#include "engine/CountRateAnalysis.h"
#include "engine/FiFoList.h"
#include "engine/Measurement.h"
#include "engine/RecordAnalysis.h"
#include "engine/WJFWriterAnalysis.h"
#include "tests/engine/SyntheticTCSPC.h"

// Counts the allocations of the process, so that the decoding benchmark can show it makes none.
static std::atomic<int64_t> gAllocations{0};
void* operator new(size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace {

using vsk::test::TSyntheticStream;
using vsk::test::TSyntheticTCSPC;

std::filesystem::path BenchFolder() {
  return vsk::bench::BenchFolder("vsk-engine-bench");
}

// A block of 1M records of the synthetic stream: photons on four channels, one marker record in
// 64 and the overflows of the sync count.
std::vector<uint32_t> StreamBlock(bool t2) {
  std::vector<uint32_t> records(1 << 20);
  TSyntheticStream(t2).Copy(0, records.data(), records.size());
  return records;
}

void Decode(benchmark::State& state, uint32_t format) {
  std::vector<uint32_t> records = StreamBlock(format == vsk::kRecordFormatGVT2);
  vsk::TRecordAnalysis analysis;
  analysis.SetRecordFormat(format);
  analysis.PrepareRecording();
  vsk::TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
  const int64_t allocations = gAllocations.load();
  for (auto _ : state) analysis.GotBlock(&block);
  const double blocks = static_cast<double>(state.iterations());
  state.counters["records/s"] =
      benchmark::Counter(blocks * static_cast<double>(records.size()), benchmark::Counter::kIsRate);
  state.counters["allocs/block"] = static_cast<double>(gAllocations.load() - allocations) / blocks;
  state.counters["markers"] = static_cast<double>(analysis.NumMarker());
  state.counters["overflows"] = static_cast<double>(analysis.NumOverflows());
}

void BM_DecodeT3(benchmark::State& state) {
  Decode(state, vsk::kRecordFormatGVT3);
}
BENCHMARK(BM_DecodeT3)->Unit(benchmark::kMicrosecond);

void BM_DecodeT2(benchmark::State& state) {
  Decode(state, vsk::kRecordFormatGVT2);
}
BENCHMARK(BM_DecodeT2)->Unit(benchmark::kMicrosecond);

class TNoOpAnalysis : public vsk::TBlockAnalysis {
 public:
  bool GotBlock(vsk::PMemBlock) override { return true; }
  void FinishRecording(int32_t) override {}
};

// The count-rate analyses of a run with the four meter plug-ins: all four on one analysis
// (Spread false), or one on each of four analyses.
void AddCountRates(vsk::TMeasurement& M, bool Spread) {
  std::vector<vsk::TCountRateAnalysis*> analyses;
  for (int i = 0; i < (Spread ? 4 : 1); ++i) {
    auto a = std::make_unique<vsk::TCountRateAnalysis>();
    a->SetIntegrationTime(0.1);
    analyses.push_back(M.AddAnalysis(std::move(a)));
  }
  auto on = [&](size_t k) { return analyses[Spread ? k : 0]; };
  vsk::TChannelSet all;
  for (int c = 1; c <= 4; ++c) all.set(static_cast<size_t>(c));
  on(0)->AddCRMAnalysis(std::make_unique<vsk::TSlidingDecay>())->SetChannels(all);
  on(1)->AddCRMAnalysis(std::make_unique<vsk::TCustomDecay>())->SetChannels(vsk::TChannelSet().set(1).set(2));
  on(2)->AddCRMAnalysis(std::make_unique<vsk::TChannelCountRateTrace>())->SetChannels(vsk::TChannelSet().set(3));
  auto* check = on(3)->AddCRMAnalysis(std::make_unique<vsk::TBleachingCheck>());
  check->SetAllChannels(true);
  check->SetUsePercentAsLimit(true);
  check->SetReducedIntensityLimitProcent(1);
}

// What a run carries beside the time-tagged writer: `range(0)` no-op analyses, or (range(1))
// the count-rate analyses of AddCountRates, 1: one with all four plug-ins, 2: four with one each.
void AddAnalyses(benchmark::State& state, vsk::TMeasurement& M) {
  if (state.range(1) > 0) {
    AddCountRates(M, state.range(1) == 2);
    return;
  }
  for (int64_t i = 0; i < state.range(0); ++i) M.AddAnalysis(std::make_unique<TNoOpAnalysis>());
}

// A whole run of 256M records from its start to its stop: the synthetic unit, the reader, the
// FIFO of 200 blocks of 1M records, the analysis thread with the writer and the analyses of
// AddAnalyses.
void Pipeline(benchmark::State& state, double recordsPerSecond) {
  constexpr uint64_t kRecords = uint64_t{1} << 28;
  const std::filesystem::path dir = BenchFolder();
  int32_t maxFill = 0;
  double cpu = 0, deliverySeconds = 0, seconds = 0;
  for (auto _ : state) {
    TSyntheticTCSPC dev(1 << 20);
    dev.Connect(0, vsk::T3);
    dev.TotalRecords = kRecords;
    dev.RecordsPerSecond = recordsPerSecond;
    vsk::TMeasurement m;
    m.SetTCSPC(&dev);
    m.SetWriteWJF(true);
    m.SetWJFFilename((dir / "RawImage.wjf").string());
    AddAnalyses(state, m);
    // The preparation (FIFO, writer) is not part of the sustained rate.
    if (!m.PrepareMeasurement()) {
      state.SkipWithError(m.LastError().c_str());
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = vsk::bench::ProcessCpuSeconds();
    double delivery = 0;
    if (!vsk::bench::RunToTheEnd(
            m, maxFill, [&] { return dev.Delivered.load() >= kRecords; }, &delivery)) {
      state.SkipWithError(m.LastError().c_str());
      break;
    }
    cpu += vsk::bench::ProcessCpuSeconds() - cpu0;
    deliverySeconds += delivery;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seconds += s;
    state.SetIterationTime(s);
    if (m.StopReason() != vsk::srEnded) {
      const std::string why = std::string(vsk::StopReasonText(m.StopReason())) + " " + m.LastError();
      state.SkipWithError(why.c_str());
    }
  }
  std::filesystem::remove_all(dir);
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
  // While the unit delivers (the rate it was given, when the run keeps up); the figure above
  // adds the run's start and its finish after the last record, where the writer flushes its file
  // to the disk before it takes the file's name.
  state.counters["delivered records/s"] =
      static_cast<double>(state.iterations()) * kRecords / std::max(deliverySeconds, 1e-9);
  state.counters["finish ms"] =
      (seconds - deliverySeconds) * 1e3 / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["max FIFO fill %"] = maxFill;
  // What the run costs the machine: on a loaded one, it decides whether the run keeps up.
  state.counters["cpu ns/record"] = cpu / (static_cast<double>(state.iterations()) * kRecords) * 1e9;
  state.counters["load"] = vsk::bench::LoadAverage();
}

// Argument pairs: {no-op analyses, 0} and {0, count-rate kind} of AddAnalyses.
void Analyses(benchmark::internal::Benchmark* b) {
  b->ArgNames({"noops", "countrates"});
  for (int64_t n : {1, 4, 8}) b->Args({n, 0});
  b->Args({0, 1})->Args({0, 2});
}

// As fast as the records can be taken.
void BM_Pipeline(benchmark::State& state) {
  Pipeline(state, 0);
}
BENCHMARK(BM_Pipeline)->Apply(Analyses)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A unit that delivers 100 M records/s, as a real one would for a run of 2.7 s.
void BM_PipelineAt100M(benchmark::State& state) {
  Pipeline(state, 100e6);
}
BENCHMARK(BM_PipelineAt100M)
    ->Apply(Analyses)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// Blocks of 64 records handed from a producer through the FIFO to the analysis thread and its
// `range(0)` no-op analyses: the cost of one hand-over, without any 1 ms step in it.
void BM_BlockHandOver(benchmark::State& state) {
  constexpr int kBlocks = 20000;
  int64_t blocks = 0;
  for (auto _ : state) {
    vsk::TFiFoList fifo(8, 64);
    std::vector<std::unique_ptr<TNoOpAnalysis>> analyses;
    vsk::TAnalysisThread thread(&fifo);
    for (int64_t i = 0; i < state.range(0); ++i) {
      analyses.push_back(std::make_unique<TNoOpAnalysis>());
      thread.AddAnalysis(analyses.back().get());
    }
    thread.Start();
    vsk::PMemBlock block = nullptr;
    fifo.GetNewWriteBlock(block);
    for (int b = 0; b < kBlocks; ++b) {
      block->Size = 64;
      fifo.GetNewWriteBlock(block);
    }
    fifo.SetStopIt(true);
    thread.WaitFor();
    blocks += thread.BlocksProcessed();
  }
  state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlockHandOver)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int64_t kWriteBytes = int64_t{1} << 30;
constexpr int32_t kBlockRecords = 1 << 20;

// The writer appending 1 GiB in blocks of 1M records.
void BM_WriterMBps(benchmark::State& state) {
  const std::filesystem::path dir = BenchFolder();
  std::vector<uint32_t> records = StreamBlock(false);
  vsk::TMemBlock block{kBlockRecords, 0, records.data()};
  for (auto _ : state) {
    vsk::TWJFWriterAnalysis writer((dir / "RawImage.wjf").string());
    writer.PrepareRecording();
    for (int64_t written = 0; written < kWriteBytes; written += int64_t{kBlockRecords} * 4)
      writer.GotBlock(&block);
    writer.FinishRecording(vsk::srEnded);
  }
  std::filesystem::remove_all(dir);
  state.SetBytesProcessed(state.iterations() * kWriteBytes);
}
BENCHMARK(BM_WriterMBps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same bytes with plain sequential writes.
void BM_PlainWriteMBps(benchmark::State& state) {
  const std::filesystem::path dir = BenchFolder();
  std::vector<uint32_t> records = StreamBlock(false);
  for (auto _ : state) {
    const int fd = ::open((dir / "plain.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (int64_t written = 0; written < kWriteBytes; written += int64_t{kBlockRecords} * 4)
      if (::write(fd, records.data(), size_t{kBlockRecords} * 4) < 0) state.SkipWithError("write failed");
    ::close(fd);
  }
  std::filesystem::remove_all(dir);
  state.SetBytesProcessed(state.iterations() * kWriteBytes);
}
BENCHMARK(BM_PlainWriteMBps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
