// The OME-TIFF export: a 2048 x 2048 image of 20 float layers against a plain write of the same
// bytes and against tifffile writing the same array as OME-TIFF (with and without a flush to the
// disk, as the export flushes), and sets of 100 and 1000 small frames (time and OME-XML bytes per
// file). Every figure carries the load of the machine while it was measured.

#include <benchmark/benchmark.h>

#include "bench/BenchMain.h"
#include <unistd.h>

#include <QProcess>
#include <cstdlib>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "export/MultiTiffWriter.h"
#include "export/OMETiffExporter.h"
#include "ui/image/ImageLayer.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using bench::ReportLoad;

fs::path BenchFolder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("vsk-ometiff-bench-" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

struct TFrames {
  std::vector<std::unique_ptr<TImageLayer>> Layers;
  TExportFrames View;
  TExportFrame Make(int32_t size, int32_t count) {
    TExportFrame frame;
    for (int32_t i = 0; i < count; ++i) {
      auto layer = std::make_unique<TImageLayer>();
      layer->SetDataLength(size, size);
      layer->SetPixelResolution(0.1f);
      for (int32_t x = 0; x < size; ++x)
        for (int32_t y = 0; y < size; ++y) layer->Data()[x][y] = float(x ^ y) + float(i);
      frame.push_back(layer.get());
      Layers.push_back(std::move(layer));
    }
    return frame;
  }
};

void BM_PlainWrite_2048x20(benchmark::State& state) {
  std::vector<float> bytes(size_t(2048) * 2048);
  const std::string path = (BenchFolder() / "plain.bin").string();
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "wb");
    for (int i = 0; i < 20; ++i) std::fwrite(bytes.data(), 4, bytes.size(), f);
    std::fclose(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 20 * 2048 * 2048 * 4);
  ReportLoad(state);
  fs::remove(path);
}
BENCHMARK(BM_PlainWrite_2048x20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_OMETiff_2048x20(benchmark::State& state) {
  TFrames frames;
  frames.View.Integrated = frames.Make(2048, 20);
  TOME_Tiff_Exporter exporter(nullptr);
  for (auto _ : state) {
    std::string name = (BenchFolder() / "big.tif").string();
    if (!exporter.SaveTIFF(name, frames.View, -1)) state.SkipWithError(exporter.LastError().c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 20 * 2048 * 2048 * 4);
  ReportLoad(state);
  fs::remove(BenchFolder() / "big.ome.tif");
}
BENCHMARK(BM_OMETiff_2048x20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The reference: tifffile writes a C-ordered float32 array of 20 x 2048 x 2048 as OME-TIFF; the
// time is taken around the write alone, inside the Python process (fsync: then flushed to the
// disk before the file is closed, as the export does before its rename). Seconds, or -1.
double TifffileSeconds(const std::string& path, bool fsync, std::string& error) {
  const char* script =
      "import os, sys, time, numpy, tifffile\n"
      "a = (numpy.arange(2048, dtype=numpy.float32)[:, None] * numpy.ones((20, 1, 2048), numpy.float32))\n"
      "a = numpy.ascontiguousarray(a)\n"
      "start = time.perf_counter()\n"
      "with open(sys.argv[1], 'wb') as f:\n"
      "    tifffile.imwrite(f, a, photometric='minisblack', metadata={'axes': 'CYX'}, ome=True)\n"
      "    if sys.argv[2] == '1':\n"
      "        f.flush(); os.fsync(f.fileno())\n"
      "print(time.perf_counter() - start)\n";
  QProcess p;
  p.start("/usr/bin/python3", {"-c", script, QString::fromStdString(path), fsync ? "1" : "0"});
  if (!p.waitForFinished(300000) || p.exitCode() != 0) {
    error = "tifffile failed: " + p.readAllStandardError().toStdString();
    return -1;
  }
  return p.readAllStandardOutput().trimmed().toDouble();
}

void BM_TifffileReference_2048x20(benchmark::State& state) {
  const std::string path = (BenchFolder() / "tifffile.ome.tif").string();
  for (auto _ : state) {
    std::string error;
    const double seconds = TifffileSeconds(path, state.range(0) != 0, error);
    if (seconds < 0) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 20 * 2048 * 2048 * 4);
  ReportLoad(state);
  fs::remove(path);
}
BENCHMARK(BM_TifffileReference_2048x20)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("fsync")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// The export and tifffile (flushing, as the export does) in turn within each iteration, so that
// both meet the same state of the disk and the machine: the time is the export's, the counters
// give both rates and the export's share of tifffile's.
void BM_OMETiffBesideTifffile_2048x20(benchmark::State& state) {
  TFrames frames;
  frames.View.Integrated = frames.Make(2048, 20);
  TOME_Tiff_Exporter exporter(nullptr);
  const std::string reference = (BenchFolder() / "tifffile.ome.tif").string();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    std::string name = (BenchFolder() / "big.tif").string();
    const auto start = std::chrono::steady_clock::now();
    if (!exporter.SaveTIFF(name, frames.View, -1)) state.SkipWithError(exporter.LastError().c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    ours += seconds;
    std::string error;
    const double ref = TifffileSeconds(reference, true, error);
    if (ref < 0) {
      state.SkipWithError(error.c_str());
      break;
    }
    theirs += ref;
  }
  const double bytes = 20.0 * 2048 * 2048 * 4 * double(state.iterations());
  state.counters["export_MBps"] = bytes / ours / 1e6;
  state.counters["tifffile_MBps"] = bytes / theirs / 1e6;
  state.counters["share_of_tifffile"] = theirs / ours;
  ReportLoad(state);
  fs::remove(BenchFolder() / "big.ome.tif");
  fs::remove(reference);
}
BENCHMARK(BM_OMETiffBesideTifffile_2048x20)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

// A set of N frames of two 64 x 64 layers: per file time, and the XML each file carries.
void BM_OMETiffSet(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  TFrames frames;
  frames.View.Integrated = frames.Make(64, 2);
  for (int32_t i = 0; i < n; ++i) frames.View.Frames.push_back(frames.Make(64, 2));
  const fs::path folder = BenchFolder() / ("set" + std::to_string(n));
  fs::create_directories(folder);
  TOME_Tiff_Exporter exporter(nullptr);
  double seconds = 0;
  for (auto _ : state) {
    std::string name = (folder / "s.tif").string();
    const auto start = std::chrono::steady_clock::now();
    if (!exporter.SaveTIFF(name, frames.View, -2)) state.SkipWithError(exporter.LastError().c_str());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["per_file_us"] = seconds * 1e6 / (double(n + 1) * double(state.iterations()));
  state.counters["xml_bytes_per_file"] = double(fs::file_size(folder / "s_1.ome.tif")) - 2.0 * 64 * 64 * 4;
  ReportLoad(state);
  fs::remove_all(folder);
}
BENCHMARK(BM_OMETiffSet)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace vsk

namespace {
// The benchmarks share one folder; it goes once the last of them has run.
const vsk::bench::TBenchProgramHooks gRemoveBenchFolder(nullptr, [] {
  std::error_code ec;
  std::filesystem::remove_all(vsk::BenchFolder(), ec);
});
}  // namespace
