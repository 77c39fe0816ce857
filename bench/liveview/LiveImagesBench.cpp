// The live images computed from several channels, their work per main frame, and a 512 x 512 scan
// with all five drawing beside it.
//
// BM_<View>Frame512: one main frame of a 512 x 512 image as the redraw thread does it after the
// copy out of the writer: the per-pixel formula, the new limits and the colouring into the bitmap,
// frames per second on one core (goal >= 100 each). The reference in the same run is
// BM_LiveFrame2048Reference of the fast-FLIM benchmark (16 times the pixels) and
// BM_RGBCMY2048Reference below, the landed six-channel routine on 2048 x 2048.
//
// BM_ScanWithFiveViews: an image scan of 512 x 512 pixels at 10 M photons/s on the synthetic unit
// with the per-pixel writer while the lifetime-FRET, anisotropy, FRET, RGB/CMY and calculated
// images each draw on a thread of their own every 100 ms; the fullest FIFO seen (goal: never
// full), beside the same scan without views (range 0).

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <atomic>
#include <memory>
#include <thread>

#include "bench/engine/BenchRun.h"
#include "foundation/ColorSchemes.h"
#include "foundation/draw/SharedImages.h"
#include "liveview/CalcImageLive.h"
#include "liveview/LiveAnisotropyImage.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveFRETImage.h"
#include "liveview/LiveImageSupport.h"
#include "liveview/LiveLTFRETImage.h"
#include "liveview/LiveRGBImage.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/SyntheticTCSPC.h"
#include "ui/image/ImageUnit.h"

namespace {

using namespace vsk;

constexpr size_t kPix = 512;

// Channel images of kPix x kPix with counts up to 40 and a pattern of their own.
TIntImage Channel(int32_t seed) {
  TIntImage img(kPix, std::vector<int64_t>(kPix));
  for (size_t x = 0; x < kPix; ++x)
    for (size_t y = 0; y < kPix; ++y)
      img[x][y] = static_cast<int64_t>((x * (3 + seed) + y * (5 + 2 * seed)) % 41);
  return img;
}

TImageProps Props() {
  TImageProps p;
  p.PixX = p.PixY = static_cast<int32_t>(kPix);
  return p;
}

void Rate(benchmark::State& state) {
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["load"] = bench::LoadAverage();
}

void BM_LTFRETFrame512(benchmark::State& state) {
  MakeColors(0);
  const TIntImage counts = Channel(0);
  TFLTImage bins(kPix, std::vector<double>(kPix));
  for (size_t x = 0; x < kPix; ++x)
    for (size_t y = 0; y < kPix; ++y) bins[x][y] = double((x + 2 * y) % 120);
  const TImageProps props = Props();
  TFLTImage eff;
  TImageMinMax limits;
  TBitmap32 bitmap;
  for (auto _ : state) {
    eff = bins;
    LTFRETEfficiencies(eff, 12, 100);
    TImageMinMax fresh;
    GetMinMax(counts, eff, props, fresh);
    liveimg::FollowCountsFixRainbow(limits, fresh.MaxC, 0.2f, 0, 1);
    DrawFLIMBitmapFixed(counts, eff, props, limits, bitmap);
    benchmark::DoNotOptimize(bitmap.Bits());
  }
  Rate(state);
}
BENCHMARK(BM_LTFRETFrame512)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_AnisotropyFrame512(benchmark::State& state) {
  MakeColors(0);
  const TIntImage para = Channel(0), perp = Channel(1);
  const TImageProps props = Props();
  TIntImage sum;
  TFLTImage r;
  TImageMinMax limits;
  TBitmap32 bitmap;
  for (auto _ : state) {
    AnisotropyImages(para, perp, 1.1, 0.01, 0.02, sum, r);
    TImageMinMax fresh;
    GetMinMax(sum, r, props, fresh);
    liveimg::FollowCountsFixRainbow(limits, fresh.MaxC, 0.2f, -0.5, 1);
    DrawFLIMBitmapFixed(sum, r, props, limits, bitmap);
    benchmark::DoNotOptimize(bitmap.Bits());
  }
  Rate(state);
}
BENCHMARK(BM_AnisotropyFrame512)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_FRETFrame512(benchmark::State& state) {
  MakeColors(0);
  const TIntImage ad = Channel(0), dd = Channel(1);
  const TImageProps props = Props();
  const int32_t threshold = 1;
  TIntImage sum;
  TFLTImage e;
  TImageMinMax limits;
  TBitmap32 bitmap;
  for (auto _ : state) {
    FRETImages(ad, dd, {0.05, 1.2, 0.5}, &threshold, sum, e);
    TImageMinMax fresh;
    GetMinMax(sum, e, props, fresh);
    liveimg::FollowCountsFixRainbow(limits, fresh.MaxC, 0.2f, 0, 1);
    DrawFLIMBitmapFixed(sum, e, props, limits, bitmap);
    benchmark::DoNotOptimize(bitmap.Bits());
  }
  Rate(state);
}
BENCHMARK(BM_FRETFrame512)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_RGBCMYFrame512(benchmark::State& state) {
  std::array<TIntImage, 6> images;
  for (int32_t c = 0; c < 6; ++c) images[static_cast<size_t>(c)] = Channel(c);
  const TImageProps props = Props();
  std::array<TOneMinMax, 6> limits;
  for (TOneMinMax& l : limits) l.Clear();
  TBitmap32 bitmap;
  for (auto _ : state) {
    std::array<int64_t, 6> newMax{};
    for (size_t c = 0; c < 6; ++c) newMax[c] = liveimg::NinetyPercentOfPeak(images[c], props);
    DrawRGBCMYFrame(images, newMax, props, limits, 0.2f, bitmap);
    benchmark::DoNotOptimize(bitmap.Bits());
  }
  Rate(state);
}
BENCHMARK(BM_RGBCMYFrame512)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_CalcFrame512(benchmark::State& state) {
  const TIntImage a = Channel(0), b = Channel(1);
  const TImageProps props = Props();
  TSingleMatrix values;
  TBitmap32 bitmap;
  for (auto _ : state) {
    float mn = 0, mx = 0;
    CalcImage(a, b, 3, values, mn, mx);
    DrawGrayBitmapFixed(values, props, bitmap, mn, mx);
    benchmark::DoNotOptimize(bitmap.Bits());
  }
  Rate(state);
}
BENCHMARK(BM_CalcFrame512)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Reference: the landed six-channel colouring of a 2048 x 2048 frame.
void BM_RGBCMY2048Reference(benchmark::State& state) {
  std::array<TIntImage, 6> images;
  for (auto& img : images) img.assign(2048, std::vector<int64_t>(2048, 7));
  TImageProps props;
  props.PixX = props.PixY = 2048;
  TRGBCMYLimits l;
  for (float& m : l.Max) m = 30;
  TBitmap32 bitmap;
  for (auto _ : state) {
    DrawRGBCMY(images[0], images[1], images[2], images[3], images[4], images[5], props, bitmap, l);
    benchmark::DoNotOptimize(bitmap.Bits());
  }
  Rate(state);
}
BENCHMARK(BM_RGBCMY2048Reference)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// A scan at 10 M photons/s; range(0) 1: with the five views drawing.
void BM_ScanWithFiveViews(benchmark::State& state) {
  MakeColors(0);
  InitBitmaps();
  const bool views = state.range(0) != 0;
  test::TImageScan scan;
  scan.PixX = scan.PixY = static_cast<int32_t>(kPix);
  scan.MaxPhotonsPerPixel = 6;
  scan.PixelSyncs = 16;
  scan.Repeatable = true;
  const test::TImageStream stream = test::MakeImageStream(scan);
  const double photonsPerFrame = static_cast<double>(stream.PhotonsInLines + stream.PhotonsOutside);
  const int32_t frames = std::max(1, static_cast<int32_t>(20e6 / photonsPerFrame));
  const auto dir = bench::BenchFolder("liveimages");
  int32_t maxFill = 0;
  std::atomic<int64_t> drawn{0};
  double seconds = 0;
  for (auto _ : state) {
    test::TSyntheticTCSPC dev(1 << 16);
    dev.Connect(0, T3);
    dev.Script = &stream.Records;
    dev.ScriptRepeats = static_cast<uint64_t>(frames);
    dev.RecordsPerSecond = 10e6 * static_cast<double>(stream.Records.size()) / photonsPerFrame;
    test::TTestScanner scanner;
    TMeasurement m;
    bench::SetUpSDVRImageRun(m, dev, scanner, static_cast<int32_t>(kPix), dir / "RawImage.sdvr");
    if (!m.PrepareMeasurement()) {
      state.SkipWithError(m.LastError().c_str());
      break;
    }
    SetLiveMeasurement(&m);
    // Every view on the writer's image of all channels.
    std::vector<std::unique_ptr<TImageLive>> all;
    auto lt = std::make_unique<TLiveLTFRETImage>();
    lt->SetFastAnalysisIdx(-1);
    all.push_back(std::move(lt));
    all.push_back(std::make_unique<TLiveAnisotropyImage>());
    all.push_back(std::make_unique<TLiveFRETImage>());
    auto rgb = std::make_unique<TLiveRGBImage>();
    for (int c = 0; c < 6; ++c) rgb->SetChannel(static_cast<TRGBColor>(c), -1, "c");
    rgb->SetRedIdx(0);
    all.push_back(std::move(rgb));
    auto calc = std::make_unique<TCalcImageLive>();
    calc->SetFastAnalysisIdx1(0);
    calc->SetFastAnalysisIdx2(0);
    all.push_back(std::move(calc));
    for (auto& v : all) {
      v->SetScanner(&scanner);
      v->Restart();
    }
    static_cast<TLiveLTFRETImage*>(all[0].get())->SetDonorOnlyLT(2.5e-9);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    if (views)
      for (auto& v : all)
        threads.emplace_back([&, view = v.get()] {
          QImage img(800, 800, QImage::Format_RGB32);
          while (!stop) {
            {
              QPainter p(&img);
              view->RedrawMain(p, img.rect());
            }
            ++drawn;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        });
    const auto start = std::chrono::steady_clock::now();
    const bool ok = bench::RunToTheEnd(m, maxFill);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop = true;
    for (auto& t : threads) t.join();
    SetLiveMeasurement(nullptr);
    if (!ok) state.SkipWithError(m.LastError().c_str());
  }
  std::filesystem::remove_all(dir);
  state.counters["max FIFO fill %"] = maxFill;
  state.counters["main frames"] = static_cast<double>(drawn.load());
  state.counters["Mphotons/s"] =
      seconds > 0 ? photonsPerFrame * frames * static_cast<double>(state.iterations()) / seconds / 1e6 : 0;
  state.counters["load"] = bench::LoadAverage();
}
BENCHMARK(BM_ScanWithFiveViews)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
