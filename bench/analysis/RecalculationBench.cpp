// The FCS window's recalculation end to end on the OpenCL device: a T3 file of 10^7 photons
// (100 kcps on two detectors at 12.5 ns syncs, a 2 ns decay on 25 ps bins) decoded into the
// photon list with its histograms, staged with FLCS filters and cross-correlated with the
// window's default settings (404 points up to 1 s), against a plain read of the same file in
// the same chunks, touching every word. VSK_BENCH_PHOTONS sets the photon count.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "analysis/OfflineCorrelation.h"
#include "analysis/RecalcCorrelationThread.h"
#include "bench/BenchMain.h"
#include "bench/analysis/PlainRead.h"
#include "data/FileIO.h"
#include "data/Guid.h"
#include "data/HeaderEntries.h"
#include "data/HeaderSeal.h"
#include "data/VMRCatalog.h"
#include "data/VMRRawDataFile.h"
#include "data/WJFRecordFile.h"
#include "engine/RecordAnalysis.h"
#include "fitting/opencl/OpenCLDevice.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using bench::ReportLoad;

int64_t Photons() {
  const char* text = std::getenv("VSK_BENCH_PHOTONS");
  return text ? std::max<int64_t>(1000, std::atoll(text)) : 10000000;
}

struct TRecalcFile {
  TVMRCatalog* Catalog = nullptr;
  TVMRWJFFile* WJF = nullptr;
  std::string Path;
  fs::path Folder;
  int64_t Photons = 0, Records = 0;
  TRecalcFile() {
    Photons = vsk::Photons();
    SetCatalogWriting(false);
    Folder = fs::temp_directory_path() / ("vsk-recalc-bench-" + std::to_string(::getpid()));
    fs::remove_all(Folder);
    Catalog = NewVMRCatalog(Folder.string());
    fs::create_directories(Folder);
    Path = Catalog->BaseFolder() + "RawData.wjf";
    std::mt19937_64 random(7);
    std::exponential_distribution<double> gap(1.0 / 800), decay(1.0 / 80);
    std::vector<uint32_t> records;
    records.reserve(static_cast<size_t>(2 * Photons + 16));
    int64_t ofl = 0;
    double t = 0;
    for (int64_t i = 0; i < Photons; ++i) {
      t += gap(random);
      const auto tag = static_cast<int64_t>(t);
      while (tag - ofl >= 1024) {
        const int64_t n = std::min<int64_t>((tag - ofl) >> 10, 1023);
        records.push_back(0x80000000u | 63u << 25 | static_cast<uint32_t>(n));
        ofl += n << 10;
      }
      const uint32_t dtime = std::min<uint32_t>(40 + static_cast<uint32_t>(decay(random)), 999);
      records.push_back(static_cast<uint32_t>(random() & 1) << 25 | dtime << 10 |
                        static_cast<uint32_t>(tag - ofl));
    }
    Records = static_cast<int64_t>(records.size());
    THeaderEntries header;
    header.AddEntry("Fast_Load_End", -1, htEmpty8);
    header.AddEntry("Header_End", -1, htEmpty8);
    header.SetHeaderValue("File_GUID", -1, htAnsiString, GUIDToString(NewGUID()));
    header.SetHeaderValue("TTResultFormat_TTTRRecType", -1, htInt8, int64_t{kRecordFormatGVT3});
    header.SetHeaderValue("Measurement_Mode", -1, htInt8, int64_t{3});
    header.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 12.5e-9);
    header.SetHeaderValue("MeasDesc_Resolution", -1, htFloat8, 25e-12);
    header.SetHeaderValue("TTResult_NumberOfRecords", -1, htInt8, Records);
    TFile out;
    out.CreateNew(Path);
    const int64_t size = header.WriteHeaderToFile(out.Fd(), "DVTTTR", false);
    out.WriteAt(size, records.data(), records.size() * 4);
    SealHeader(out.Fd(), size);
    ::fdatasync(out.Fd());
    WJF = Catalog->NewObject<TVMRWJFFile>();
    WJF->AttachFile(Path);
  }
  ~TRecalcFile() {
    while (IsValidCatalog(Catalog)) ForgetVMRCatalog(Catalog);
    std::error_code ec;
    fs::remove_all(Folder, ec);
  }
};

std::unique_ptr<TRecalcFile> gFile;
const bench::TBenchProgramHooks gHooks({}, [] { gFile.reset(); });
TRecalcFile& File() {
  if (!gFile) gFile = std::make_unique<TRecalcFile>();
  return *gFile;
}

// Reference: the file from the page cache in the thread's chunks, every word touched.
void BM_RecalcPlainRead(benchmark::State& state) {
  TRecalcFile& f = File();
  for (auto _ : state) bench::ReadInProcessorChunks(f.Path);
  state.counters["photons_per_s"] =
      benchmark::Counter(static_cast<double>(f.Photons), benchmark::Counter::kIsIterationInvariantRate);
  ReportLoad(state);
}
BENCHMARK(BM_RecalcPlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One recalculation as the window starts it: FLCS filters on both sets, the thread's own run;
// with argument 0 only its decoding into the histograms, as the filter preparation runs it.
void BM_FLCSRecalculation(benchmark::State& state) {
  if (!OpenCLDevice()) InitializeOpenCL();
  if (!OpenCLDevice()) {
    state.SkipWithError("no OpenCL device");
    return;
  }
  TRecalcFile& f = File();
  std::vector<double> filter(1000);
  for (size_t i = 0; i < filter.size(); ++i)
    filter[i] = i < 40 ? -0.2 : 1.2 * std::exp(-(static_cast<double>(i) - 40) / 80);
  const bool correlate = state.range(0) != 0;
  const auto run = [&](TOfflineFCSResult& ofr) {
    ofr.NumCurvePoints = 404;
    ofr.MaxLagTime = 1000;
    ofr.GlobRes = 12.5e-9f;
    ofr.Resolution = 25e-12f;
    ofr.DoFCS = false;
    ofr.ChanA.reset();
    ofr.ChanB.reset();
    ofr.ChanA.set(1);
    ofr.ChanB.set(2);
    ofr.SetFilterA(filter);
    ofr.SetFilterB(filter);
    ofr.PrepareSettings();
    TRecalcCorrelationThread thread;
    thread.FWJF = f.WJF;
    thread.FOFR = &ofr;
    thread.FDoCorrelation = correlate;
    thread.Start();
    thread.WaitFor();
    return thread.Success;
  };
  {
    // The device builds a kernel for its launch shape at the first launch; that is not the
    // recalculation's time.
    TOfflineFCSResult warm;
    if (!run(warm)) {
      state.SkipWithError("the recalculation failed");
      return;
    }
  }
  for (auto _ : state) {
    TOfflineFCSResult ofr;
    if (!run(ofr)) {
      state.SkipWithError("the recalculation failed");
      return;
    }
  }
  state.counters["photons_per_s"] =
      benchmark::Counter(static_cast<double>(f.Photons), benchmark::Counter::kIsIterationInvariantRate);
  ReportLoad(state);
}
BENCHMARK(BM_FLCSRecalculation)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace vsk
