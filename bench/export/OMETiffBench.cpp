// The OME-TIFF export: a 2048 x 2048 image of 20 float layers against a plain write of the same
// bytes, and sets of 100 and 1000 small frames (time and OME-XML bytes per file).

#include <benchmark/benchmark.h>
#include <unistd.h>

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
  fs::remove(path);
}
BENCHMARK(BM_PlainWrite_2048x20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OMETiff_2048x20(benchmark::State& state) {
  TFrames frames;
  frames.View.Integrated = frames.Make(2048, 20);
  TOME_Tiff_Exporter exporter(nullptr);
  for (auto _ : state) {
    std::string name = (BenchFolder() / "big.tif").string();
    if (!exporter.SaveTIFF(name, frames.View, -1)) state.SkipWithError(exporter.LastError().c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 20 * 2048 * 2048 * 4);
  fs::remove(BenchFolder() / "big.ome.tif");
}
BENCHMARK(BM_OMETiff_2048x20)->Unit(benchmark::kMillisecond)->UseRealTime();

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
  fs::remove_all(folder);
}
BENCHMARK(BM_OMETiffSet)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace vsk
