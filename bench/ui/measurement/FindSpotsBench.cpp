// The spot finder on a 512 × 512 image of 1000 noisy Gaussian spots (goal: at most 0.5 s on one
// core). The references of the same run: a plain copy of the image into doubles (the finder's
// first step) and 1000 plain scans of that copy for its largest value, the cost of looking for
// every peak in the whole image.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bench/BenchMain.h"
#include "ui/measurement/FindSpots.h"

namespace vsk {
namespace {

// One synthetic photon image, built on first use and then only read, feeds all three benchmarks,
// so their times refer to the same pixels. Each benchmark fetches it before its timed loop, which
// keeps the building out of the measurement. The image is indexed [x][y]; the flat copies keep
// that order, with pixel (x, y) at x * 512 + y. After its loop each benchmark reports the load.
constexpr int32_t kSize = 512;
constexpr int32_t kSpots = 1000;

const TInt64Image& SpotImage() {
  static const TInt64Image image = [] {
    // The fixed seed repeats the same spots and noise on every run with the same standard library.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> jitter(-0.25, 0.25), amplitude(150, 300);
    std::vector<double> mean(static_cast<size_t>(kSize) * kSize, 5.0);
    for (int32_t i = 0; i < kSpots; ++i) {
      // Spots sit on a grid of pitch 16, 32 to a row: spot 33 is centred near (24, 24), and the
      // last row holds only 8. The jitter keeps centres off exact pixel positions.
      const double cx = 8 + (i % 32) * 16 + jitter(rng), cy = 8 + (i / 32) * 16 + jitter(rng);
      const double a = amplitude(rng);
      // The 13-pixel window is narrower than the pitch, so neighbouring spots never add into the
      // same pixel.
      for (int32_t x = std::max(0, static_cast<int32_t>(cx) - 6); x <= std::min(kSize - 1, static_cast<int32_t>(cx) + 6); ++x)
        for (int32_t y = std::max(0, static_cast<int32_t>(cy) - 6); y <= std::min(kSize - 1, static_cast<int32_t>(cy) + 6); ++y)
          mean[static_cast<size_t>(x) * kSize + static_cast<size_t>(y)] +=
              a * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * 1.2 * 1.2));
    }
    TInt64Image img(kSize, std::vector<int64_t>(kSize));
    for (int32_t x = 0; x < kSize; ++x)
      for (int32_t y = 0; y < kSize; ++y)
        img[static_cast<size_t>(x)][static_cast<size_t>(y)] =
            std::poisson_distribution<int64_t>(mean[static_cast<size_t>(x) * kSize + static_cast<size_t>(y)])(rng);
    return img;
  }();
  return image;
}

void BM_FindSpots512With1000Spots(benchmark::State& state) {
  const TInt64Image& image = SpotImage();
  int32_t found = 0;
  for (auto _ : state) {
    // A new finder for each iteration keeps results of the previous search out of the timing.
    TFindSpots finder;
    finder.SetIntensityFilterPercent(1.0, 0.3);
    finder.SetIntensityFilterCounts(2147483647, 1);
    finder.SetMinDiameter(false, 5);
    finder.SetMinDistance(true, 0);
    finder.FindSpots(image);
    found = finder.NumSpots();
    benchmark::DoNotOptimize(found);
  }
  // The last iteration's count stands beside the time, so a run that is fast because it misses
  // many of the 1000 planted spots can be recognised.
  state.counters["spots"] = found;
  bench::ReportLoad(state);
}
BENCHMARK(BM_FindSpots512With1000Spots)->Unit(benchmark::kMillisecond);

void BM_ReferenceCopy512(benchmark::State& state) {
  const TInt64Image& image = SpotImage();
  std::vector<double> copy(static_cast<size_t>(kSize) * kSize);
  for (auto _ : state) {
    for (int32_t x = 0; x < kSize; ++x)
      std::transform(image[static_cast<size_t>(x)].begin(), image[static_cast<size_t>(x)].end(),
                     copy.begin() + static_cast<std::ptrdiff_t>(x) * kSize, [](int64_t v) { return static_cast<double>(v); });
    benchmark::DoNotOptimize(copy.data());
  }
  bench::ReportLoad(state);
}
BENCHMARK(BM_ReferenceCopy512)->Unit(benchmark::kMillisecond);

void BM_ReferenceScan512Times1000(benchmark::State& state) {
  const TInt64Image& image = SpotImage();
  std::vector<double> copy(static_cast<size_t>(kSize) * kSize);
  // The copy is filled once outside the timing; its decrements carry over from one iteration to
  // the next.
  for (int32_t x = 0; x < kSize; ++x)
    for (int32_t y = 0; y < kSize; ++y)
      copy[static_cast<size_t>(x) * kSize + static_cast<size_t>(y)] = static_cast<double>(image[static_cast<size_t>(x)][static_cast<size_t>(y)]);
  for (auto _ : state) {
    size_t where = 0;
    for (int32_t i = 0; i < kSpots; ++i) {
      double best = copy[0];
      // Among equal values the last one wins: of two pixels at 310 the later drops to 309 first,
      // and the next scan picks the earlier.
      for (size_t p = 0; p < copy.size(); ++p)
        if (copy[p] >= best) {
          best = copy[p];
          where = p;
        }
      copy[where] -= 1;  // the next scan must read the image again
    }
    benchmark::DoNotOptimize(where);
  }
  bench::ReportLoad(state);
}
BENCHMARK(BM_ReferenceScan512Times1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsk
