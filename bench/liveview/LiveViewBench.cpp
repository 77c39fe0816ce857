// The live fast-FLIM image's work per main frame, and a FLIM scan with the views drawing beside it.
//
// BM_FastFLIMFrame512: one main frame of a 512 x 512 image as the redraw thread does it: the copy
// of the count and fast-lifetime images out of the per-pixel writer, the time-zero shift, the new
// limits smoothed into the old ones and the colouring into the bitmap, frames per second on one
// core (goal >= 100). Beside it, in the same run: a plain copy of the two 512 x 512 matrices, and
// the landed colouring routine on a 2048 x 2048 frame (16 times the pixels).
//
// BM_ScanWithViews: an image scan of 256 x 256 pixels at 10 M photons/s on the synthetic unit with
// the per-pixel writer, while a redraw thread draws the main picture every 100 ms and an icon
// thread the icon every second; the fullest FIFO seen (goal: never full), beside the same scan
// without views.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <atomic>
#include <thread>

#include "bench/engine/BenchRun.h"
#include "foundation/ColorSchemes.h"
#include "foundation/draw/SharedImages.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveFastFLIMImage.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/SyntheticTCSPC.h"
#include "ui/image/ImageUnit.h"

namespace {

using namespace vsk;

// A writer without file holding one frame of Pix x Pix pixels with up to 6 photons each.
std::unique_ptr<TSDVRWriterAnalysis> FilledWriter(int32_t pix) {
  auto w = std::make_unique<TSDVRWriterAnalysis>(std::string(), 0);
  w->SetHeaderValue("ImgHdr_PixX", -1, htInt8, int64_t{pix});
  w->SetHeaderValue("ImgHdr_PixY", -1, htInt8, int64_t{pix});
  w->SetHeaderValue("ImgHdr_LineStart", -1, htInt8, int64_t{1});
  w->SetHeaderValue("ImgHdr_LineStop", -1, htInt8, int64_t{2});
  w->SetHeaderValue("ImgHdr_Frame", -1, htInt8, int64_t{3});
  w->SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-7);
  const int32_t fast = w->AddFastAnalysis();
  w->FastAnalysis()[static_cast<size_t>(fast)].Channels.set(0);
  w->FastAnalysis()[static_cast<size_t>(fast)].Channels.set(1);
  w->PrepareRecording();
  test::TImageScan scan;
  scan.PixX = scan.PixY = pix;
  scan.MaxPhotonsPerPixel = 6;
  scan.DTimes = 2000;
  test::TImageStream s = test::MakeImageStream(scan);
  TMemBlock block{static_cast<int32_t>(s.Records.size()), 0, s.Records.data()};
  w->GotBlock(&block);
  w->FinishRecording(srEnded);
  return w;
}

void BM_FastFLIMFrame512(benchmark::State& state) {
  MakeColors(0);
  auto w = FilledWriter(512);
  TImageMinMax limits;
  TBitmap32 bitmap;
  TIntImage counts;
  TFLTImage lifetimes;
  TImageProps props;
  for (auto _ : state) {
    w->GetImages(0, counts, lifetimes, props);
    for (auto& column : lifetimes)
      for (double& v : column) v -= 12.0;
    DrawFastFLIMFrame(counts, lifetimes, props, limits, 0.2f, true, 0, bitmap);
    benchmark::DoNotOptimize(bitmap.Bits());
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["load"] = bench::LoadAverage();
}
BENCHMARK(BM_FastFLIMFrame512)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Reference: the two matrices copied as they are.
void BM_PlainCopy512Reference(benchmark::State& state) {
  const TIntImage counts(512, std::vector<int64_t>(512, 3));
  const TFLTImage lifetimes(512, std::vector<double>(512, 7.5));
  TIntImage c;
  TFLTImage l;
  for (auto _ : state) {
    c = counts;
    l = lifetimes;
    benchmark::DoNotOptimize(c.data());
    benchmark::DoNotOptimize(l.data());
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainCopy512Reference)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Reference: the landed colouring of a 2048 x 2048 frame.
void BM_LiveFrame2048Reference(benchmark::State& state) {
  MakeColors(0);
  TIntImage counts(2048, std::vector<int64_t>(2048));
  TFLTImage lifetimes(2048, std::vector<double>(2048));
  for (size_t x = 0; x < 2048; ++x)
    for (size_t y = 0; y < 2048; ++y) counts[x][y] = static_cast<int64_t>((x * 7 + y * 3) % 40), lifetimes[x][y] = double((x + y) % 300);
  TImageProps props;
  props.PixX = props.PixY = 2048;
  TImageMinMax limits;
  limits.MaxC = 36;
  limits.MinFLT = 20;
  limits.MaxFLT = 280;
  TBitmap32 bitmap;
  for (auto _ : state) {
    DrawFLIMBitmapFixed(counts, lifetimes, props, limits, bitmap);
    benchmark::DoNotOptimize(bitmap.Bits());
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveFrame2048Reference)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// A scan at 10 M photons/s; range(0) 1: with the views drawing.
void BM_ScanWithViews(benchmark::State& state) {
  MakeColors(0);
  InitBitmaps();
  const bool views = state.range(0) != 0;
  test::TImageScan scan;
  scan.PixX = scan.PixY = 256;
  scan.MaxPhotonsPerPixel = 6;
  scan.PixelSyncs = 16;
  scan.Repeatable = true;
  const test::TImageStream stream = test::MakeImageStream(scan);
  const double photonsPerFrame = static_cast<double>(stream.PhotonsInLines + stream.PhotonsOutside);
  const int32_t frames = static_cast<int32_t>(20e6 / photonsPerFrame);
  const auto dir = bench::BenchFolder("liveview");
  int32_t maxFill = 0;
  int64_t drawn = 0;
  double seconds = 0;
  for (auto _ : state) {
    test::TSyntheticTCSPC dev(1 << 16);
    dev.Connect(0, T3);
    dev.Script = &stream.Records;
    dev.ScriptRepeats = static_cast<uint64_t>(frames);
    dev.RecordsPerSecond = 10e6 * static_cast<double>(stream.Records.size()) / photonsPerFrame;
    test::TTestScanner scanner;
    TMeasurement m;
    bench::SetUpSDVRImageRun(m, dev, scanner, 256, dir / "RawImage.sdvr");
    if (!m.PrepareMeasurement()) {
      state.SkipWithError(m.LastError().c_str());
      break;
    }
    SetLiveMeasurement(&m);
    TLiveFastFLIMImage view;
    view.SetScanner(&scanner);
    view.SetFastAnalysisIdx(-1);
    view.Restart();
    std::atomic<bool> stop{false};
    std::thread redraw, icon;
    if (views) {
      redraw = std::thread([&] {
        QImage img(800, 800, QImage::Format_RGB32);
        while (!stop) {
          {
            QPainter p(&img);
            view.RedrawMain(p, img.rect());
          }
          ++drawn;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      });
      icon = std::thread([&] {
        QImage img(300, 300, QImage::Format_RGB32);
        while (!stop) {
          {
            QPainter p(&img);
            QRect r = img.rect();
            view.RedrawIcon(p, r);
          }
          for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      });
    }
    const auto start = std::chrono::steady_clock::now();
    const bool ok = bench::RunToTheEnd(m, maxFill);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop = true;
    if (redraw.joinable()) redraw.join();
    if (icon.joinable()) icon.join();
    SetLiveMeasurement(nullptr);
    if (!ok) state.SkipWithError(m.LastError().c_str());
  }
  std::filesystem::remove_all(dir);
  state.counters["max FIFO fill %"] = maxFill;
  state.counters["main frames"] = static_cast<double>(drawn);
  state.counters["Mphotons/s"] = seconds > 0 ? photonsPerFrame * frames * static_cast<double>(state.iterations()) / seconds / 1e6 : 0;
  state.counters["load"] = bench::LoadAverage();
}
BENCHMARK(BM_ScanWithViews)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
