// The Photon-HDF5 export of a large time-tagged file: the decoding of its records from the page
// cache against a plain read of the same file, the whole export against a plain write of the
// bytes it stores, and the peak memory per record. VSK_BENCH_RECORDS sets the record count
// (default 10^8).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bench/BenchMain.h"
#include "bench/ProcessMemory.h"
#include "data/FileIO.h"
#include "data/Guid.h"
#include "data/HeaderEntries.h"
#include "data/HeaderSeal.h"
#include "data/VMRCatalog.h"
#include "data/VMRRawDataFile.h"
#include "export/HDF5Exporter.h"
#include "export/HDF5Writer.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using bench::ReportLoad;

int64_t RecordCount() {
  const char* text = std::getenv("VSK_BENCH_RECORDS");
  return text ? std::max<int64_t>(1000, std::atoll(text)) : 100000000;
}

// Built on first use and never destroyed: the fixtures remove their files from their own copy of
// it, whenever they go.
const fs::path& BenchFolder() {
  static const fs::path* folder =
      new fs::path(fs::temp_directory_path() / ("vsk-export-bench-" + std::to_string(::getpid())));
  return *folder;
}

// One raw file per record type: seeded photons on four channels with an overflow now and then.
struct TRawFixture {
  TVMRCatalog* Catalog = nullptr;
  TVMRWJFFile* WJF = nullptr;
  std::string Path;
  fs::path Folder;
  int64_t Records = 0;

  explicit TRawFixture(bool t3) {
    Records = RecordCount();
    SetCatalogWriting(false);
    Folder = BenchFolder() / (t3 ? "T3" : "T2");
    const fs::path& folder = Folder;
    fs::remove_all(folder);
    fs::create_directories(folder.parent_path());
    Catalog = NewVMRCatalog(folder.string());
    fs::create_directories(folder);
    Path = Catalog->BaseFolder() + "RawData.wjf";
    THeaderEntries header;
    header.AddEntry("Fast_Load_End", -1, htEmpty8);
    header.AddEntry("Header_End", -1, htEmpty8);
    header.SetHeaderValue("File_GUID", -1, htAnsiString, GUIDToString(NewGUID()));
    header.SetHeaderValue("TTResultFormat_TTTRRecType", -1, htInt8,
                          t3 ? THDF5Exporter::kRecTypeT3 : THDF5Exporter::kRecTypeT2);
    header.SetHeaderValue("TTResult_NumberOfRecords", -1, htInt8, Records);
    TFile out;
    out.CreateNew(Path);
    const int64_t size = header.WriteHeaderToFile(out.Fd(), "DVTTTR", false);
    std::mt19937 random(42);
    std::vector<uint32_t> block(1 << 20);
    for (int64_t done = 0; done < Records;) {
      const size_t n =
          static_cast<size_t>(std::min<int64_t>(Records - done, static_cast<int64_t>(block.size())));
      for (size_t i = 0; i < n; ++i) {
        const uint32_t r = random();
        block[i] = (r & 0xFFF) == 0 ? 0xFE000000u | (r >> 22) : (r & 0x07FFFFFFu);
      }
      out.WriteAt(size + done * 4, block.data(), n * 4);
      done += static_cast<int64_t>(n);
    }
    SealHeader(out.Fd(), size);
    ::fdatasync(out.Fd());  // the reads below must not meet the write-back of this file
    WJF = Catalog->NewObject<TVMRWJFFile>();
    WJF->AttachFile(Path);
  }
  ~TRawFixture() {
    while (IsValidCatalog(Catalog)) ForgetVMRCatalog(Catalog);
    std::error_code ec;
    fs::remove_all(Folder, ec);
  }
};

// Released by main before the program's statics go, so the catalog is forgotten in order.
std::unique_ptr<TRawFixture> gFixtures[2];

TRawFixture& Fixture(bool t3) {
  auto& fixtures = gFixtures;
  auto& f = fixtures[t3 ? 1 : 0];
  if (!f) {
    fixtures[t3 ? 0 : 1].reset();  // one large file at a time
    f = std::make_unique<TRawFixture>(t3);
  }
  return *f;
}

void ReportPeak(benchmark::State& state, int64_t before, int64_t records) {
  const int64_t peak = bench::PeakResidentBytes() - before;
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1048576.0;
  state.counters["peak_bytes_per_record_beyond_100MiB"] =
      static_cast<double>(std::max<int64_t>(0, peak - 104857600)) / static_cast<double>(records);
}

// Reference: the file read from the page cache in the extraction's blocks, touching every word.
void BM_PlainRead(benchmark::State& state) {
  TRawFixture& f = Fixture(state.range(0) != 0);
  TFile file;
  file.OpenRead(f.Path);
  std::unique_ptr<uint32_t[]> buffer(new uint32_t[THDF5Exporter::kReadBufferBytes / 4]);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (int64_t pos = 0;;) {
      const int64_t got = file.ReadAt(pos, buffer.get(), THDF5Exporter::kReadBufferBytes);
      if (got <= 0) break;
      for (int64_t i = 0; i < got / 4; ++i) sum += buffer[static_cast<size_t>(i)];
      pos += got;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * f.Records);
  ReportLoad(state);
}
BENCHMARK(BM_PlainRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ExtractPhotons(benchmark::State& state) {
  TRawFixture& f = Fixture(state.range(0) != 0);
  int64_t before = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto exporter = std::make_unique<THDF5Exporter>();
    exporter->SetVMRWJFFile(f.WJF);
    bench::ResetPeakResident();
    before = bench::ResidentBytes();
    state.ResumeTiming();
    int64_t recType = 0;
    if (!exporter->ExtractPhotonData(recType)) state.SkipWithError(exporter->LastError().c_str());
    benchmark::DoNotOptimize(exporter->PhotonCount());
    state.PauseTiming();
    ReportPeak(state, before, f.Records);
    exporter.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * f.Records);
  ReportLoad(state);
}
BENCHMARK(BM_ExtractPhotons)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Reference: the bytes of the photon arrays (11 per record) written to a plain file; with the
// second argument 1 also flushed to the disk, as the export does before its rename.
void BM_PlainWrite(benchmark::State& state) {
  TRawFixture& f = Fixture(state.range(0) != 0);
  const bool flush = state.range(1) != 0;
  const size_t bytes = static_cast<size_t>(f.Records) * 11;
  std::unique_ptr<char[]> data(new char[bytes]);
  std::fill(data.get(), data.get() + bytes, 1);
  const std::string path = (BenchFolder() / "plain.bin").string();
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    WriteAtFd(fd, 0, data.get(), bytes);
    if (flush) ::fsync(fd);
    ::close(fd);
  }
  fs::remove(path);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  ReportLoad(state);
}
BENCHMARK(BM_PlainWrite)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->ArgNames({"t3", "fsync"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The photon arrays alone written through the HDF5 library, against BM_PlainWrite.
void BM_HDF5WriteArrays(benchmark::State& state) {
  TRawFixture& f = Fixture(state.range(0) != 0);
  if (!hdf5::HDF5Available()) {
    state.SkipWithError("the HDF5 library is not installed");
    return;
  }
  THDF5Exporter exporter;
  exporter.SetVMRWJFFile(f.WJF);
  int64_t recType = 0;
  exporter.ExtractPhotonData(recType);
  const hdf5::THDF5Api& h = hdf5::HDF5();
  const std::string out = (BenchFolder() / "arrays.h5").string();
  const hdf5::hsize_t n[] = {static_cast<hdf5::hsize_t>(exporter.PhotonCount())};
  for (auto _ : state) {
    const hdf5::hid_t file =
        h.H5Fcreate(out.c_str(), hdf5::H5F_ACC_TRUNC, hdf5::H5P_DEFAULT, hdf5::H5P_DEFAULT);
    THDF5Writer w(out);
    w.AddDataSet(file, h.H5T_STD_I64LE, h.H5T_NATIVE_LLONG, n, "timestamps", exporter.TimeStamps().data());
    w.AddDataSet(file, h.H5T_STD_U8LE, h.H5T_STD_U8LE, n, "detectors", exporter.Detectors().data());
    w.AddDataSet(file, h.H5T_STD_U16LE, h.H5T_STD_U16LE, n, "nanotimes", exporter.NanoTimes().data());
    h.H5Fclose(file);
  }
  fs::remove(out);
  state.SetBytesProcessed(state.iterations() * exporter.PhotonCount() * 11);
  ReportLoad(state);
}
BENCHMARK(BM_HDF5WriteArrays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The reference of the whole export, in the same iteration: the bytes of the file it wrote, in
// one write, flushed, replacing the previous such file as the export replaces its own.
double PlainFlushedWriteSeconds(const std::string& path, const char* data, size_t bytes) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  WriteAtFd(fd, 0, data, bytes);
  ::fsync(fd);
  ::close(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SaveHDF5(benchmark::State& state) {
  TRawFixture& f = Fixture(state.range(0) != 0);
  if (!hdf5::HDF5Available()) {
    state.SkipWithError("the HDF5 library is not installed");
    return;
  }
  const std::string out = (BenchFolder() / "export.h5").string();
  const std::string plain = (BenchFolder() / "plain.h5").string();
  // At most 11 bytes per record and the metadata; touched now so the write copies resident pages.
  const size_t capacity = static_cast<size_t>(f.Records) * 11 + (size_t{1} << 20);
  std::unique_ptr<char[]> data(new char[capacity]);
  std::fill(data.get(), data.get() + capacity, 1);
  int64_t before = 0;
  int64_t photons = 0;
  double exportSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    THDF5Exporter exporter;
    exporter.SetVMRWJFFile(f.WJF);
    bench::ResetPeakResident();
    before = bench::ResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    if (!exporter.SaveHDF5(out)) state.SkipWithError(exporter.LastError().c_str());
    exportSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    photons = exporter.PhotonCount();
    state.PauseTiming();
    ReportPeak(state, before, f.Records);
    std::error_code ec;
    const size_t bytes = std::min<size_t>(capacity, static_cast<size_t>(fs::file_size(out, ec)));
    plainSeconds += PlainFlushedWriteSeconds(plain, data.get(), bytes);
    state.ResumeTiming();
  }
  fs::remove(out);
  fs::remove(plain);
  state.SetItemsProcessed(state.iterations() * f.Records);
  state.SetBytesProcessed(state.iterations() * photons * (state.range(0) ? 11 : 9));
  const double records = static_cast<double>(state.iterations() * f.Records);
  state.counters["plain_flushed_write_M_records_per_s"] = records / plainSeconds / 1e6;
  state.counters["export_per_plain_write"] = plainSeconds / exportSeconds;
  ReportLoad(state);
}
BENCHMARK(BM_SaveHDF5)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace vsk

namespace {
// The fixtures remove their files when freed; the folder goes after them.
const vsk::bench::TBenchProgramHooks gRemoveBenchFolder(nullptr, [] {
  for (auto& f : vsk::gFixtures) f.reset();
  std::error_code ec;
  std::filesystem::remove_all(vsk::BenchFolder(), ec);
});
}  // namespace
