// The overlay of the camera-to-scanner calibration: the blend of a camera layer over a scan layer
// of 1920 x 1080 pixels (goal: under 10 ms), beside a plain copy of one layer's bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/BenchMain.h"
#include "calibration/CameraOverlayBlend.h"

namespace {

using namespace vsk;

constexpr size_t kPixels = 1920 * 1080;

// A camera layer whose left third is outside the camera picture, and a noisy scan layer.
struct TLayers {
  std::vector<uint32_t> Camera = std::vector<uint32_t>(kPixels), Scan = std::vector<uint32_t>(kPixels),
                        Out = std::vector<uint32_t>(kPixels);
  TLayers() {
    std::mt19937 random(3);
    for (size_t i = 0; i < kPixels; ++i) {
      Camera[i] = i % 1920 < 640 ? kOverlayMarker : 0xFF000000u | (random() & 0xFFFFFF);
      Scan[i] = 0xFF000000u | (random() & 0xFFFFFF);
    }
  }
};
TLayers& Layers() {
  static TLayers layers;
  return layers;
}

void BM_OverlayBlend1920x1080(benchmark::State& state) {
  TLayers& l = Layers();
  for (auto _ : state) {
    BlendOverlay(l.Camera.data(), l.Scan.data(), l.Out.data(), kPixels, 128);
    benchmark::DoNotOptimize(l.Out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kPixels * 4);
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_OverlayBlend1920x1080)->Unit(benchmark::kMillisecond);

// The reference: one layer copied.
void BM_CopyLayer1920x1080(benchmark::State& state) {
  TLayers& l = Layers();
  for (auto _ : state) {
    std::memcpy(l.Out.data(), l.Scan.data(), kPixels * 4);
    benchmark::DoNotOptimize(l.Out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kPixels * 4);
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_CopyLayer1920x1080)->Unit(benchmark::kMillisecond);

}  // namespace
