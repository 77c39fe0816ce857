// A 512 x 512 lifetime image result with 8 parameter layers saved and reopened, and the
// multi-layer image container of 4 layers of 2048 x 2048 written and read, beside a plain write
// and read of the same number of bytes in the same run. Each figure also counts the allocations
// of one pass: they must not grow with the pixels.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "bench/data/BenchCatalog.h"
#include "data/FileIO.h"
#include "data/VMRFLIMResult.h"
#include "data/Vadavavev.h"
#include "tests/data/CountingNew.h"

namespace vsk {
namespace {

using bench::TBenchCatalog;

constexpr int32_t kLayerSide = 512;
constexpr int32_t kLayers = 8;
constexpr int64_t kLayerPixels = int64_t{kLayerSide} * kLayerSide;
constexpr int64_t kResultBytes = kLayers * kLayerPixels * 8;
constexpr int32_t kContainerSide = 2048;
constexpr int32_t kContainerLayers = 4;
constexpr int64_t kContainerBytes = int64_t{kContainerLayers} * kContainerSide * kContainerSide * 8;

// Counts the allocations of the benchmark's loop.
struct TAllocationCount {
  TAllocationCount() {
    test::gCount = 0;
    test::gWatch = true;
  }
  int64_t Stop() {
    test::gWatch = false;
    return static_cast<int64_t>(test::gCount.load());
  }
};

void CountAllocations(benchmark::State& state, int64_t allocations, int64_t pixels) {
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["allocs"] = static_cast<double>(allocations) / iterations;
  state.counters["allocs/pixel"] =
      static_cast<double>(allocations) / iterations / static_cast<double>(pixels);
}

TVMRFLIMResult* LifetimeResult(TBenchCatalog& bench) {
  auto* result = bench.Catalog->NewObject<TVMRFLIMResult>();
  result->SetNumChannels(1);
  result->SetNumLayer(0, 0, kLayers);
  for (int32_t layer = 0; layer < kLayers; ++layer) {
    auto* image = bench.Catalog->NewObject<TVMRImagePixValue>();
    image->SetSize(kLayerSide, kLayerSide, 1);
    for (int64_t i = 0; i < kLayerPixels; ++i) image->SetPPixelValue(i, static_cast<double>(i + layer));
    result->SetImageLayer(0, 0, layer, image);
  }
  return result;
}

// Every layer and the result written again, each to a new file renamed into place.
void BM_SaveLifetimeResult(benchmark::State& state) {
  TBenchCatalog bench("image-result-bench");
  TVMRFLIMResult* result = LifetimeResult(bench);
  std::vector<TVMRImagePixValue*> layers;
  for (int32_t layer = 0; layer < kLayers; ++layer) layers.push_back(result->GetImageLayer(0, 0, layer));
  TAllocationCount count;
  for (auto _ : state) {
    for (TVMRImagePixValue* layer : layers)
      if (!layer->SaveToFile()) state.SkipWithError(layer->LastError().c_str());
    if (!result->SaveToFile()) state.SkipWithError(result->LastError().c_str());
  }
  CountAllocations(state, count.Stop(), kLayers * kLayerPixels);
  state.SetBytesProcessed(state.iterations() * kResultBytes);
}
BENCHMARK(BM_SaveLifetimeResult)->Unit(benchmark::kMillisecond);

// The stored result reopened from its catalog and every value of every layer read.
void BM_ReopenLifetimeResult(benchmark::State& state) {
  TBenchCatalog bench("image-result-bench");
  TVMRFLIMResult* stored = LifetimeResult(bench);
  stored->SaveToFile();
  const TGUID guid = stored->GUID();
  double sum = 0;
  TAllocationCount count;
  for (auto _ : state) {
    bench.Catalog->UnloadAllVMRObjects();
    auto* result = bench.Catalog->GetVMRObjectAs<TVMRFLIMResult>(guid);
    for (int32_t layer = 0; layer < result->GetNumLayer(0, 0); ++layer) {
      TVMRImagePixValue* image = result->GetImageLayer(0, 0, layer);
      image->LoadFromFile();
      int32_t length = 0;
      const double* values = image->GetPixelBlock(0, length);
      for (int32_t i = 0; i < length; ++i) sum += values[i];
    }
  }
  benchmark::DoNotOptimize(sum);
  CountAllocations(state, count.Stop(), kLayers * kLayerPixels);
  state.SetBytesProcessed(state.iterations() * kResultBytes);
}
BENCHMARK(BM_ReopenLifetimeResult)->Unit(benchmark::kMillisecond);

std::unique_ptr<TVadavavev> Container() {
  auto container = std::make_unique<TVadavavev>(kContainerSide, kContainerSide, 0.05);
  for (int32_t l = 0; l < kContainerLayers; ++l) {
    TVadavavevLayer* layer = container->NewLayer("Layer " + std::to_string(l), "ns", iltModulated, 255);
    for (int32_t y = 0; y < kContainerSide; ++y) {
      double* row = layer->GetScanLine(y);
      for (int32_t x = 0; x < kContainerSide; ++x) row[x] = x + y + l;
    }
  }
  return container;
}

void BM_SaveContainer(benchmark::State& state) {
  TBenchCatalog bench("container-bench");
  const std::unique_ptr<TVadavavev> container = Container();
  const std::string path = (bench.Folder / "layers.vdv").string();
  std::string error;
  TAllocationCount count;
  for (auto _ : state)
    if (!container->SaveToFile(path, &error)) state.SkipWithError(error.c_str());
  CountAllocations(state, count.Stop(), kContainerBytes / 8);
  state.SetBytesProcessed(state.iterations() * kContainerBytes);
}
BENCHMARK(BM_SaveContainer)->Unit(benchmark::kMillisecond);

void BM_ReadContainer(benchmark::State& state) {
  TBenchCatalog bench("container-bench");
  const std::string path = (bench.Folder / "layers.vdv").string();
  Container()->SaveToFile(path);
  std::string error;
  TAllocationCount count;
  for (auto _ : state) {
    std::unique_ptr<TVadavavev> container = TVadavavev::GetFromFile(path, &error);
    if (!container) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(container->Layer(3)->GetData(7, 9));
  }
  CountAllocations(state, count.Stop(), kContainerBytes / 8);
  state.SetBytesProcessed(state.iterations() * kContainerBytes);
}
BENCHMARK(BM_ReadContainer)->Unit(benchmark::kMillisecond);

// The references: the same bytes written to new files (one per data object for the result:
// its layers and itself), each flushed to the disk and renamed into place as the program does
// it, and read back into memory.
void BM_PlainFileWrite(benchmark::State& state) {
  TBenchCatalog bench("plain-bench");
  const int64_t files = state.range(1);
  const std::vector<char> bytes(static_cast<size_t>(state.range(0) / files), 'x');
  for (auto _ : state)
    for (int64_t f = 0; f < files; ++f) {
      TAtomicFile file((bench.Folder / ("plain" + std::to_string(f) + ".bin")).string());
      if (!file.Create() || !file.File().WriteAt(0, bytes.data(), bytes.size()) || !file.Commit())
        state.SkipWithError(file.Error().c_str());
    }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainFileWrite)
    ->Args({kResultBytes, kLayers + 1})
    ->Args({kContainerBytes, 1})
    ->Unit(benchmark::kMillisecond);

void BM_PlainFileRead(benchmark::State& state) {
  TBenchCatalog bench("plain-bench");
  std::vector<char> bytes(static_cast<size_t>(state.range(0)), 'x');
  const std::string path = (bench.Folder / "plain.bin").string();
  {
    TAtomicFile file(path);
    file.Create();
    file.File().WriteAt(0, bytes.data(), bytes.size());
    file.Commit();
  }
  for (auto _ : state) {
    TFile file;
    std::vector<char> buffer(bytes.size());
    if (!file.OpenRead(path) || !file.ReadExactAt(0, buffer.data(), buffer.size()))
      state.SkipWithError(file.Error().c_str());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainFileRead)->Arg(kResultBytes)->Arg(kContainerBytes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsk
