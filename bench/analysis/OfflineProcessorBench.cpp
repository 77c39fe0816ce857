// The offline processing of a large time-tagged file from the page cache: four time tracers fed
// by the processor (each on its own block worker) against a plain read of the same file in the
// same chunks, touching every word. VSK_BENCH_RECORDS sets the record count (default 10^8).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "analysis/OfflineBurstFinder.h"
#include "analysis/OfflineWJFProcessor.h"
#include "analysis/TimeTracer.h"
#include "bench/BenchMain.h"
#include "bench/analysis/PlainRead.h"
#include "data/FileIO.h"
#include "data/Guid.h"
#include "data/HeaderEntries.h"
#include "data/HeaderSeal.h"
#include "data/VMRCatalog.h"
#include "data/VMRRawDataFile.h"
#include "data/WJFRecordFile.h"
#include "data/VMRPixelatedValue.h"
#include "engine/CRMAnalysis.h"
#include "engine/CountRateAnalysis.h"
#include "engine/RecordAnalysis.h"
#include "analysis/BurstFinder.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using bench::ReportLoad;

int64_t RecordCount() {
  const char* text = std::getenv("VSK_BENCH_RECORDS");
  return text ? std::max<int64_t>(1000, std::atoll(text)) : 100000000;
}

// A T3 file at 80 MHz: photons on four detectors with exponential decays, a sync count that
// runs on by 0 to 3 per record with overflows as it passes 1024, a marker now and then.
struct TRawFixture {
  TVMRCatalog* Catalog = nullptr;
  TVMRWJFFile* WJF = nullptr;
  std::string Path;
  fs::path Folder;
  int64_t Records = 0;

  TRawFixture() {
    Records = RecordCount();
    SetCatalogWriting(false);
    Folder = fs::temp_directory_path() / ("vsk-offline-bench-" + std::to_string(::getpid()));
    fs::remove_all(Folder);
    Catalog = NewVMRCatalog(Folder.string());
    fs::create_directories(Folder);
    Path = Catalog->BaseFolder() + "RawData.wjf";
    THeaderEntries header;
    header.AddEntry("Fast_Load_End", -1, htEmpty8);
    header.AddEntry("Header_End", -1, htEmpty8);
    header.SetHeaderValue("File_GUID", -1, htAnsiString, GUIDToString(NewGUID()));
    header.SetHeaderValue("TTResultFormat_TTTRRecType", -1, htInt8, int64_t{kRecordFormatGVT3});
    header.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 12.5e-9);
    header.SetHeaderValue("MeasDesc_Resolution", -1, htFloat8, 25e-12);
    header.SetHeaderValue("TTResult_NumberOfRecords", -1, htInt8, Records);
    TFile out;
    out.CreateNew(Path);
    const int64_t size = header.WriteHeaderToFile(out.Fd(), "DVTTTR", false);
    std::mt19937 random(42);
    std::vector<uint32_t> block(1 << 20);
    uint32_t nsync = 0;
    for (int64_t done = 0; done < Records;) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(Records - done, static_cast<int64_t>(block.size())));
      for (size_t i = 0; i < n; ++i) {
        const uint32_t r = random();
        nsync += r & 3;
        if (nsync >= 1024) {
          nsync -= 1024;
          block[i] = 0x80000000u | 63u << 25 | 1u;
        } else if ((r >> 2 & 0x3FF) == 0) {
          block[i] = 0x80000000u | 1u << 25 | nsync;
        } else {
          block[i] = (r >> 12 & 3u) << 25 | (r >> 14 & 0x7FFu) << 10 | nsync;
        }
      }
      out.WriteAt(size + done * 4, block.data(), n * 4);
      done += static_cast<int64_t>(n);
    }
    SealHeader(out.Fd(), size);
    ::fdatasync(out.Fd());
    WJF = Catalog->NewObject<TVMRWJFFile>();
    WJF->AttachFile(Path);
  }
  ~TRawFixture() {
    while (IsValidCatalog(Catalog)) ForgetVMRCatalog(Catalog);
    std::error_code ec;
    fs::remove_all(Folder, ec);
  }
};

std::unique_ptr<TRawFixture> gFixture;
const bench::TBenchProgramHooks gHooks({}, [] { gFixture.reset(); });

TRawFixture& Fixture() {
  if (!gFixture) gFixture = std::make_unique<TRawFixture>();
  return *gFixture;
}

// Reference: the file read from the page cache in the processor's chunks, touching every word.
void BM_PlainRead(benchmark::State& state) {
  TRawFixture& f = Fixture();
  for (auto _ : state) bench::ReadInProcessorChunks(f.Path);
  state.SetItemsProcessed(state.iterations() * f.Records);
  ReportLoad(state);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The processor with one tracer per detector channel, 1 ms bins.
void BM_ProcessFourTracers(benchmark::State& state) {
  TRawFixture& f = Fixture();
  int64_t bins = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TOfflineWJFProcessor p;
    p.SetWJF(f.WJF);
    std::vector<TTimeTracer*> tracers;
    for (int32_t c = 1; c <= 4; ++c) {
      auto t = std::make_unique<TTimeTracer>();
      TChannelBits bits;
      bits.Set(c);
      t->SetChannels(bits);
      t->SetTimeTraceBinWidth(1e-3);
      tracers.push_back(static_cast<TTimeTracer*>(p.AddAna(std::move(t))));
    }
    if (!p.PrepareProcessing()) state.SkipWithError(p.LastError().c_str());
    state.ResumeTiming();
    if (!p.StartProcessing()) state.SkipWithError(p.LastError().c_str());
    p.StopProcessing(false);  // waits for the whole file
    state.PauseTiming();
    if (!p.LastError().empty()) state.SkipWithError(p.LastError().c_str());
    bins = tracers[0]->NumTracePoints();
    state.ResumeTiming();
  }
  state.counters["bins_per_trace"] = static_cast<double>(bins);
  state.SetItemsProcessed(state.iterations() * f.Records);
  ReportLoad(state);
}
BENCHMARK(BM_ProcessFourTracers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// One tracer on the first chunk in memory, on the calling thread: what one block worker costs.
void BM_OneTracerInMemory(benchmark::State& state) {
  TRawFixture& f = Fixture();
  TWJFRecordFile source;
  std::string error;
  if (!source.Open(*f.WJF, error)) state.SkipWithError(error.c_str());
  const size_t n = static_cast<size_t>(std::min<int64_t>(source.Records, TWJFRecordFile::kChunkRecords));
  std::unique_ptr<uint32_t[]> buffer(new uint32_t[n]);
  source.ReadRecords(0, buffer.get(), n);
  for (auto _ : state) {
    TTimeTracer t;
    TChannelBits bits;
    bits.Set(1);
    t.SetChannels(bits);
    t.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 12.5e-9);
    t.PrepareRecording();
    TMemBlock block{static_cast<int32_t>(n), 0, buffer.get()};
    t.GotBlock(&block);
    benchmark::DoNotOptimize(t.NumPhotons());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
  ReportLoad(state);
}
BENCHMARK(BM_OneTracerInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// The offline burst finder over the file: the count-rate analysis and the burst finder (its
// threshold automatic, the four detectors as three analysis channels) each on its block worker,
// the six per-burst copies filled at the end. The plain read above is the reference.
void BM_OfflineBurstFinder(benchmark::State& state) {
  TRawFixture& f = Fixture();
  f.WJF->SetParameter("AnaChCount", -1, htInt8, int64_t{3});
  f.WJF->SetParameter("AnaChLgChannel", 0, htAnsiString, std::string("V"));
  f.WJF->SetParameter("AnaChLgChannel", 1, htAnsiString, std::string(".V"));
  f.WJF->SetParameter("AnaChLgChannel", 2, htAnsiString, std::string("..VV"));
  TIntensValArr values{};
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = f.Catalog->NewObject<TVMRBurstFRETIntensityValue>();
    if (i < 3) values[i]->SetAnalysisChannel(static_cast<int64_t>(i));
  }
  int64_t bursts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::atomic<bool> finished{false};
    TOfflineBurstFinder p(values, [&](void*) { finished = true; }, nullptr, nullptr, nullptr);
    p.SetWJF(f.WJF);
    p.SetDoBurstFinder(true);
    p.SetThreshold(-1);
    state.ResumeTiming();
    if (!p.RunOfflineProcessing()) state.SkipWithError(p.LastError().c_str());
    p.TOfflineWJFProcessor::StopProcessing(false);  // waits for the whole file
    state.PauseTiming();
    if (!finished) state.SkipWithError("the run did not finish");
    bursts = p.GetBurstFinder() ? p.GetBurstFinder()->GetNumBursts() : 0;
    state.ResumeTiming();
  }
  state.counters["bursts"] = static_cast<double>(bursts);
  state.SetItemsProcessed(state.iterations() * f.Records);
  ReportLoad(state);
}
BENCHMARK(BM_OfflineBurstFinder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// One burst finder (and, for the comparison, one count-rate analysis) on the first chunk in
// memory, on the calling thread: what each of the offline burst finder's block workers costs.
template <class TAnalysis>
void BM_InMemory(benchmark::State& state) {
  TRawFixture& f = Fixture();
  TWJFRecordFile source;
  std::string error;
  if (!source.Open(*f.WJF, error)) state.SkipWithError(error.c_str());
  const size_t n = static_cast<size_t>(std::min<int64_t>(source.Records, TWJFRecordFile::kChunkRecords));
  std::unique_ptr<uint32_t[]> buffer(new uint32_t[n]);
  source.ReadRecords(0, buffer.get(), n);
  for (auto _ : state) {
    state.PauseTiming();
    auto a = std::make_unique<TAnalysis>();
    a->SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 12.5e-9);
    a->SetHeaderValue("MeasDesc_Resolution", -1, htFloat8, 25e-12);
    if constexpr (std::is_same_v<TAnalysis, TBurstFinder>) {
      for (int32_t c = 1; c <= 3; ++c) {
        TChannelSet set;
        set.set(static_cast<size_t>(c));
        a->AddFastAnalysis(set, c - 1);
      }
      a->SetThreshold(-1);
    } else {
      a->AddCRMAnalysis(std::make_unique<TChannelCountRateTrace>());
    }
    a->PrepareRecording();
    state.ResumeTiming();
    TMemBlock block{static_cast<int32_t>(n), 0, buffer.get()};
    a->GotBlock(&block);
    benchmark::DoNotOptimize(a->NumPhotons());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
  ReportLoad(state);
}
BENCHMARK(BM_InMemory<TBurstFinder>)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_InMemory<TCountRateAnalysis>)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace vsk
