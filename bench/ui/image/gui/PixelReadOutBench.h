#pragma once
// What the pixel read-out benchmarks of the lifetime windows share: the reference copy of one
// pixel's counts into a plot's arrays, and a window holding an integrated frame over a 64 x 64
// pixel decay cache of one decay shape at 25 ps a bin.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "fitting/pixel/OneFrameBuffer.h"
#include "ui/image/gui/AnalysisImagingBaseForm.h"

namespace vsk::bench {

inline constexpr int32_t kReadOutSide = 64;

inline void BM_DecayCopy(benchmark::State& state) {
  std::vector<uint16_t> counts(kOFBHistogramBins, 7);
  std::vector<double> x(kOFBHistogramBins), y(kOFBHistogramBins);
  for (auto _ : state) {
    for (int32_t k = 0; k < kOFBHistogramBins; ++k) {
      x[static_cast<size_t>(k)] = k * 25e-12;
      y[static_cast<size_t>(k)] = counts[static_cast<size_t>(k)];
    }
    benchmark::DoNotOptimize(y.data());
  }
}

// The window's integrated frame (returned), active, with the cache and the decay time axis.
inline TImageFrame* PrepareReadOutWindow(TAnalysisImagingBaseForm& w) {
  w.resize(1200, 800);
  w.FFrames->SetIntegratedFrame(std::make_unique<TImageFrame>());
  w.FFrames->SetActiveFrame(-1);
  auto cache = std::make_unique<TOneFrameBuffer>();
  cache->SetImageSize(kReadOutSide, kReadOutSide);
  cache->Populated = true;
  cache->FrameNumber = -1;
  for (int32_t y = 0; y < kReadOutSide; ++y)
    for (int32_t x = 0; x < kReadOutSide; ++x)
      for (int32_t k = 0; k < kOFBHistogramBins; ++k)
        cache->Histogram(y, x).Data[static_cast<size_t>(k)] =
            static_cast<uint16_t>(k < 10 ? 0 : 500 / (k - 9));
  w.FPixelDecayCaches.push_back(std::move(cache));
  w.FDecayResolution = 25e-12;
  w.FxAxis.resize(kOFBHistogramBins);
  w.FOverallDecayBinWidth.assign(kOFBHistogramBins, 1);
  for (int32_t k = 0; k < kOFBHistogramBins; ++k) w.FxAxis[static_cast<size_t>(k)] = (k + 0.5f) * 25e-12f;
  return w.GetIndexedFrame(-1);
}

}  // namespace vsk::bench
