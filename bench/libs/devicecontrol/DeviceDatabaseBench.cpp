// Loading a device database of many devices, beside the reference of reading and parsing the same
// file with pugixml alone (what any load has to do). Distinct names and names that all collide
// (every device renamed) both grow linearly with the number of devices.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "libs/devicecontrol/DeviceDatabase/DeviceList.h"

namespace {

// A database file of `devices` devices with one field each, removed with the object.
class DatabaseFile {
 public:
  DatabaseFile(int64_t devices, bool sameName)
      : FPath(std::filesystem::temp_directory_path() /
              ("dvdc_bench_" + std::to_string(::getpid()) + "_" + std::to_string(devices) +
               (sameName ? "_same" : "") + ".db")) {
    std::ofstream out(FPath, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DVDCDatabase Version=\"1.0\">\n";
    for (int64_t i = 0; i < devices; ++i)
      out << "<Device Name=\"Device" << (sameName ? 0 : i) << "\" DeviceType=\"TDeviceEntry\" Serial=\"" << i
          << "\"><Fields><Field Name=\"Position\" type=\"Int\" ftype=\"Main\" "
             "Value=\"1\"/></Fields></Device>\n";
    out << "</DVDCDatabase>\n";
  }
  ~DatabaseFile() {
    std::error_code ec;
    std::filesystem::remove(FPath, ec);
  }
  DatabaseFile(const DatabaseFile&) = delete;
  DatabaseFile& operator=(const DatabaseFile&) = delete;
  std::string Path() const { return FPath.string(); }

 private:
  std::filesystem::path FPath;
};

void Load(benchmark::State& state, bool sameName) {
  const int64_t devices = state.range(0);
  const DatabaseFile file(devices, sameName);
  for (auto _ : state) {
    dvdc::TDeviceList list;
    std::string messages;
    if (!list.LoadFromXML(file.Path(), messages, dvdc::lmCreate) || list.Count() != devices) {
      state.SkipWithError("the database did not load whole");
      break;
    }
  }
  state.counters["devices/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * devices), benchmark::Counter::kIsRate);
}

void BM_LoadDatabase(benchmark::State& state) {
  Load(state, false);
}
BENCHMARK(BM_LoadDatabase)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadDatabaseOfOneName(benchmark::State& state) {
  Load(state, true);
}
BENCHMARK(BM_LoadDatabaseOfOneName)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the same file read and parsed into a document.
void BM_ReferenceReadAndParse(benchmark::State& state) {
  const int64_t devices = state.range(0);
  const DatabaseFile file(devices, false);
  for (auto _ : state) {
    std::ifstream in(file.Path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    const std::string bytes = content.str();
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_buffer(bytes.data(), bytes.size()));
  }
  state.counters["devices/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * devices), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReferenceReadAndParse)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
