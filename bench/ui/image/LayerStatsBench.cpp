// The statistics update of image layers of 512 x 512 and 2048 x 2048 pixels, of each kind, with
// and without an intensity layer for the means and a weight layer for the histogram, beside a
// plain pass that sums the same floats column by column.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

#include "ui/image/ImageLayer.h"

namespace vsk {
namespace {

enum TBenchKind { bkLifetime, bkIntensity, bkRGB, bkCounts };

const char* KindName(int64_t kind) {
  switch (kind) {
    case bkLifetime:
      return "lifetime";
    case bkIntensity:
      return "intensity";
    case bkRGB:
      return "rgb";
    default:
      return "counts";
  }
}

// Photon counts around 100 with dark pixels, and lifetimes around 2.5 ns where there are photons.
void FillCounts(TImageLayer& layer, int32_t side, uint32_t seed) {
  std::mt19937 random(seed);
  std::poisson_distribution<int> counts(100);
  layer.SetDataLength(side, side);
  for (auto& column : layer.Data())
    for (float& v : column) v = random() % 50 == 0 ? 0.0f : static_cast<float>(counts(random));
}
void FillLifetimes(TImageLayer& layer, const TImageLayer& intensity, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> lifetime(2.5e-9f, 0.4e-9f);
  layer.SetDataLength(intensity.Width(), intensity.Height());
  for (int32_t x = 0; x < layer.Width(); ++x)
    for (int32_t y = 0; y < layer.Height(); ++y)
      layer.Data()[x][y] = intensity.Data()[x][y] > 0 ? lifetime(random) : -1e20f;
}

struct TBenchLayers {
  TImageLayer Layer, Intensity, Weight;
};

void Prepare(TBenchLayers& b, int32_t side, int64_t kind) {
  FillCounts(b.Intensity, side, 1);
  FillCounts(b.Weight, side, 2);
  switch (kind) {
    case bkLifetime:
      FillLifetimes(b.Layer, b.Intensity, 3);
      b.Layer.SetDataUnit("s");
      b.Layer.SetImageLayerKind(ilkRainbow);
      break;
    case bkIntensity:
    case bkRGB:
      FillCounts(b.Layer, side, 4);
      b.Layer.SetImageLayerKind(kind == bkIntensity ? ilkIntensity : ilkRGB);
      break;
    default:
      FillCounts(b.Layer, side, 5);
      b.Layer.SetIsInteger(true);
      b.Layer.SetImageLayerKind(ilkRainbow);
  }
}

void SetPixelCounters(benchmark::State& state, int32_t side) {
  state.SetItemsProcessed(state.iterations() * int64_t{side} * side);
}

// Args: side, kind, weighted.
void BM_UpdateStats(benchmark::State& state) {
  const auto side = static_cast<int32_t>(state.range(0));
  const int64_t kind = state.range(1);
  const bool weighted = state.range(2) != 0;
  TBenchLayers b;
  Prepare(b, side, kind);
  state.SetLabel(std::string(KindName(kind)) + (weighted ? ", weighted" : ""));
  for (auto _ : state) {
    b.Layer.UpdateStats(weighted ? &b.Intensity : nullptr, weighted ? &b.Weight : nullptr);
    benchmark::DoNotOptimize(b.Layer.Stats());
  }
  SetPixelCounters(state, side);
}

// The reference: one plain pass summing the same floats.
void BM_ReferencePass(benchmark::State& state) {
  const auto side = static_cast<int32_t>(state.range(0));
  TBenchLayers b;
  Prepare(b, side, bkLifetime);
  for (auto _ : state) {
    double sum = 0;
    for (const auto& column : b.Layer.Data())
      for (float v : column) sum += v;
    benchmark::DoNotOptimize(sum);
  }
  SetPixelCounters(state, side);
}

void StatsArgs(benchmark::internal::Benchmark* b) {
  for (int64_t side : {512, 2048})
    for (int64_t kind : {bkLifetime, bkIntensity, bkRGB, bkCounts})
      for (int64_t weighted : {0, 1}) b->Args({side, kind, weighted});
}

BENCHMARK(BM_UpdateStats)->Apply(StatsArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferencePass)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsk
