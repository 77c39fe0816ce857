// A 1024 x 1024 image of pixelated values written to its file and read back, and single
// values read at random: at a speed near the disk's, with no allocation per value.

#include <benchmark/benchmark.h>
#include <random>

#include "bench/data/BenchCatalog.h"
#include "data/VMRCatalog.h"
#include "data/VMRPixelatedValue.h"

namespace vsk {
namespace {

constexpr int32_t kSide = 1024;
constexpr int64_t kPixels = int64_t{kSide} * kSide;

using bench::TBenchCatalog;

TVMRIntensityImage* FilledImage(TBenchCatalog& bench) {
  auto* image = bench.Catalog->NewObject<TVMRIntensityImage>();
  image->SetSize(kSide, kSide, 1);
  for (int64_t i = 0; i < kPixels; ++i) image->SetPPixelValue(i, static_cast<double>(i));
  return image;
}

void BM_WriteImage(benchmark::State& state) {
  TBenchCatalog bench("pixval-bench");
  TVMRIntensityImage* image = FilledImage(bench);
  for (auto _ : state)
    if (!image->SaveToFile()) state.SkipWithError(image->LastError().c_str());
  state.SetBytesProcessed(state.iterations() * kPixels * 8);
}
BENCHMARK(BM_WriteImage)->Unit(benchmark::kMillisecond);

// Reopening the stored image and reading every value through its block.
void BM_ReadImageBack(benchmark::State& state) {
  TBenchCatalog bench("pixval-bench");
  TVMRIntensityImage* image = FilledImage(bench);
  image->SaveToFile();
  const TGUID guid = image->GUID();
  double sum = 0;
  for (auto _ : state) {
    bench.Catalog->UnloadAllVMRObjects();
    auto* reread = bench.Catalog->GetVMRObjectAs<TVMRIntensityImage>(guid);
    reread->LoadFromFile();
    int32_t length = 0;
    const double* values = reread->GetPixelBlock(0, length);
    for (int32_t i = 0; i < length; ++i) sum += values[i];
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(state.iterations() * kPixels * 8);
}
BENCHMARK(BM_ReadImageBack)->Unit(benchmark::kMillisecond);

// Single values at random positions of a stored image, through the pixel accessor.
void BM_RandomSingleValues(benchmark::State& state) {
  TBenchCatalog bench("pixval-bench");
  TVMRIntensityImage* image = FilledImage(bench);
  image->SaveToFile();
  const TGUID guid = image->GUID();
  bench.Catalog->UnloadAllVMRObjects();
  auto* reread = bench.Catalog->GetVMRObjectAs<TVMRIntensityImage>(guid);
  std::mt19937_64 random(1);
  std::vector<int64_t> positions(1 << 16);
  for (int64_t& p : positions) p = static_cast<int64_t>(random() % kPixels);
  double sum = 0;
  for (auto _ : state)
    for (int64_t p : positions) sum += reread->GetPPixelValue(p);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(positions.size()));
}
BENCHMARK(BM_RandomSingleValues);

// Filling the image value by value.
void BM_SetEveryValue(benchmark::State& state) {
  TBenchCatalog bench("pixval-bench");
  TVMRIntensityImage* image = FilledImage(bench);
  for (auto _ : state)
    for (int64_t i = 0; i < kPixels; ++i) image->SetPPixelValue(i, 1.0);
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_SetEveryValue)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsk
