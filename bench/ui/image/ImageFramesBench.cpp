// The statistics update of a whole series (UpdateAllFrames) of 8, 31, 32 and 200 frames of
// 512 x 512 layers, an intensity and a lifetime weighted by it in every frame, beside the same
// frames updated one after the other on one thread.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "ui/image/ImageFrames.h"

namespace vsk {
namespace {

constexpr int32_t kSide = 512;

// Appends two layers, intensity before lifetime, with pixels fixed by the seed, so a repeated run
// measures the same data.
void FillFrame(TImageFrame& frame, uint32_t seed) {
  std::mt19937 random(seed);
  std::poisson_distribution<int> counts(100);
  std::normal_distribution<float> lifetime(2.5e-9f, 0.4e-9f);
  auto intensity = std::make_unique<TImageLayer>();
  auto tau = std::make_unique<TImageLayer>();
  intensity->SetImageLayerKind(ilkIntensity);
  tau->SetImageLayerKind(ilkRainbow);
  tau->SetDataUnit("s");
  intensity->SetDataLength(kSide, kSide);
  tau->SetDataLength(kSide, kSide);
  for (int32_t x = 0; x < kSide; ++x)
    for (int32_t y = 0; y < kSide; ++y) {
      // About one pixel in 50 is dark in both layers at once: zero counts there go with a lifetime
      // of -1e20, far below the drawn values around 2.5e-9.
      const bool dark = random() % 50 == 0;
      intensity->Data()[x][y] = dark ? 0.0f : static_cast<float>(counts(random));
      tau->Data()[x][y] = dark ? -1e20f : lifetime(random);
    }
  frame.Add(std::move(intensity));
  frame.Add(std::move(tau));
}

// Keeps only the series asked for last. A call with another count destroys it, so a reference from
// an earlier call must not be used after that.
TImageFrames& Series(int32_t frames) {
  static std::unique_ptr<TImageFrames> series;
  static int32_t made = -1;
  if (made != frames) {
    // Frees the old series before the new one is built, so the two never take memory together.
    series.reset();
    series = std::make_unique<TImageFrames>();
    for (int32_t f = 0; f < frames; ++f) {
      auto frame = std::make_unique<TImageFrame>();
      // Seeds run from 1, so frames differ within a series, while frame 0 is the same in a series
      // of 8 and of 200.
      FillFrame(*frame, static_cast<uint32_t>(f + 1));
      series->Add(std::move(frame));
    }
    made = frames;
  }
  return *series;
}

void SetCounters(benchmark::State& state, int32_t frames) {
  // An item is one frame, which makes the rates of different series lengths comparable.
  state.SetItemsProcessed(state.iterations() * frames);
  state.counters["layers"] = 2.0 * frames;
}

void BM_UpdateAllFrames(benchmark::State& state) {
  const auto frames = static_cast<int32_t>(state.range(0));
  // Built before the timed loop, so filling the pixels is not measured.
  TImageFrames& series = Series(frames);
  for (auto _ : state) series.UpdateAllFrames();
  SetCounters(state, frames);
}

void BM_UpdateFramesSerial(benchmark::State& state) {
  const auto frames = static_cast<int32_t>(state.range(0));
  TImageFrames& series = Series(frames);
  for (auto _ : state)
    for (int32_t f = 0; f < series.Count(); ++f) series.Items(f)->UpdateLayer();
  SetCounters(state, frames);
}

// Serial first for each count, so both run on the same frames.
BENCHMARK(BM_UpdateFramesSerial)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time is what counts here, as processor time of the calling thread would miss work done on
// other threads.
BENCHMARK(BM_UpdateAllFrames)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateFramesSerial)->Arg(31)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateAllFrames)->Arg(31)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateFramesSerial)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateAllFrames)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
// The largest series holds 400 layers of 1 MiB of floats each, about 400 MiB.
BENCHMARK(BM_UpdateFramesSerial)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateAllFrames)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vsk
