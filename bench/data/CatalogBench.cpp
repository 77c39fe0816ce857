// Folder listings must cost the fast-load part of each header only, whatever the payloads;
// saving streams the payload to the file without a second copy.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "bench/BenchMain.h"
#include "data/VMRCatalog.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

fs::path BenchFolder(const std::string& name) {
  return fs::temp_directory_path() / ("vsk-data-bench-" + std::to_string(::getpid())) / name;
}

// A measurement folder of 1000 saved data objects, each with a float array of `kib` KiB.
const std::string& FolderOfObjects(int64_t kib) {
  static std::map<int64_t, std::string> folders;
  auto& folder = folders[kib];
  if (!folder.empty()) return folder;
  SetCatalogWriting(true);
  const fs::path path = BenchFolder("objects-" + std::to_string(kib));
  fs::remove_all(path);
  fs::create_directories(path.parent_path());
  TVMRCatalog* catalog = NewVMRCatalog(path.string());
  catalog->SetBlockUpdate(true);
  for (int i = 0; i < 1000; ++i) {
    TVMRObject* object = catalog->NewObject<TVMRObject>();
    static_cast<TFloatArray*>(object->AddParameter("Values", -1, htFloatArray))
        ->SetValues(std::vector<double>(static_cast<size_t>(kib) * 1024 / 8, 1.0 * i));
    object->SaveToFile();
    catalog->UnloadAllVMRObjects();
  }
  catalog->SetBlockUpdate(false);
  ForgetVMRCatalog(catalog);
  folder = path.string();
  return folder;
}

// The data browser's folder scan: the GUID of every file from its fast-load tags.
void BM_ScanFolderForGUIDs(benchmark::State& state) {
  const std::string& folder = FolderOfObjects(state.range(0));
  TVMRCatalog* catalog = LoadVMRCatalog(folder);
  std::vector<TGUIDFileName> list;
  for (auto _ : state) {
    catalog->PopulateGUIDFilenameList(list, false);
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["files"] = static_cast<double>(list.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
  ForgetVMRCatalog(catalog);
}
BENCHMARK(BM_ScanFolderForGUIDs)->Arg(1)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

// Opening the catalog of the folder: its listing alone, no data file is opened.
void BM_OpenCatalog(benchmark::State& state) {
  const std::string& folder = FolderOfObjects(state.range(0));
  for (auto _ : state) {
    TVMRCatalog* catalog = LoadVMRCatalog(folder);
    benchmark::DoNotOptimize(catalog->Count());
    ForgetVMRCatalog(catalog);
  }
}
BENCHMARK(BM_OpenCatalog)->Arg(1)->Arg(1024)->Unit(benchmark::kMillisecond);

// Adopting the files of a folder that its catalog does not list: each file's header is read a
// fixed number of times, not once per file of the folder.
void BM_AdoptUnlistedFiles(benchmark::State& state) {
  const fs::path source = FolderOfObjects(1);
  const fs::path path = BenchFolder("unlisted-" + std::to_string(state.range(0)));
  fs::remove_all(path);
  fs::create_directories(path);
  int64_t copied = 0;
  for (const auto& file : fs::directory_iterator(source)) {
    if (copied == state.range(0)) break;
    if (file.path().extension() != ".dvdat") continue;
    fs::copy_file(file.path(), path / file.path().filename());
    ++copied;
  }
  std::ofstream(path / "index.dvcat")
      << "<VMRCatalog Version=\"1.0\" GUID=\"" << GUIDToString(NewGUID()) << "\"><VMRObjects/></VMRCatalog>";
  SetCatalogWriting(false);  // the listing stays empty for the next round
  for (auto _ : state) {
    TVMRCatalog catalog;
    if (!catalog.LoadFolder(path.string())) state.SkipWithError(catalog.LastError().c_str());
    benchmark::DoNotOptimize(catalog.CheckForFileChanges());
  }
  SetCatalogWriting(true);
  state.SetItemsProcessed(state.iterations() * copied);
}
BENCHMARK(BM_AdoptUnlistedFiles)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Saving one data object with a 32 MiB float array.
void BM_SaveLargeArray(benchmark::State& state) {
  SetCatalogWriting(true);
  const fs::path path = BenchFolder("large");
  fs::remove_all(path);
  fs::create_directories(path.parent_path());
  TVMRCatalog* catalog = NewVMRCatalog(path.string());
  TVMRObject* object = catalog->NewObject<TVMRObject>();
  auto* array = static_cast<TFloatArray*>(object->AddParameter("Values", -1, htFloatArray));
  const std::vector<double> values((32u << 20) / 8, 0.5);
  for (auto _ : state) {
    state.PauseTiming();
    array->SetValues(std::vector<double>(values));
    state.ResumeTiming();
    if (!object->SaveToFile()) state.SkipWithError(object->LastError().c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(values.size() * 8));
  ForgetVMRCatalog(catalog);
}
BENCHMARK(BM_SaveLargeArray)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsk

namespace {
void RemoveBenchFolders() {
  std::error_code ec;
  std::filesystem::remove_all(vsk::BenchFolder("").parent_path(), ec);
}
const vsk::bench::TBenchProgramHooks kHooks{nullptr, RemoveBenchFolders};
}  // namespace
