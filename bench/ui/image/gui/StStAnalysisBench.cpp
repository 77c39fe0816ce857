// The FRET efficiency and the anisotropy of a 2048 x 2048 image, for binnings 1 to 10, beside a
// plain copy of one layer of the same size in the same run (the reference of the goal: at most
// 5 ns per pixel at binning 1 on one core); and an apply of the FRET settings in the window, from
// the edits to the recomputed layer, its statistics, views and histograms (goal: under 100 ms),
// on images of 512, 1024 and 2048 pixels square.

#include <benchmark/benchmark.h>

#include <QPushButton>

#include <cstring>
#include <memory>
#include <vector>

#include "ui/image/gui/StStFRETAnalysisWin.h"
#include "bench/BenchMain.h"
#include "foundation/gui/ImageHistoPanel.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/gui/ImageViewer.h"

namespace {

using namespace vsk;

constexpr int32_t kPix = 2048;  // the layers' computations

// A frame whose layers the interface's index lists: the main layer and its two intensities.
template <class T>
struct TLayers {
  TLayers() {
    auto itf = std::make_unique<T>(0);
    auto index = std::make_unique<TAnalysisIndex>();
    for (int32_t i = 0; i < 3; ++i) {
      auto layer = std::make_unique<TImageLayer>();
      layer->SetDataLength(kPix, kPix);
      for (int32_t x = 0; x < kPix; ++x)
        for (int32_t y = 0; y < kPix; ++y)
          layer->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)] =
              static_cast<float>(20 + (x * 7 + y * 3 + i * 11) % 97);
      index->FParameterLayers.push_back(layer.get());
      Frame.Add(std::move(layer));
    }
    itf->SetLayerIndex(index.get());
    Itf = itf.get();
    Frame.FIndex.push_back(std::move(index));
    Frame.FImgAnaITFList.push_back(std::move(itf));
  }
  TImageFrame Frame;
  T* Itf = nullptr;
};

void PerPixel(benchmark::State& state) {
  // Seconds per pixel, printed with its prefix.
  state.counters["per_pixel"] =
      benchmark::Counter(static_cast<double>(kPix) * kPix,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  vsk::bench::ReportLoad(state);
}

void BM_PlainLayerCopy(benchmark::State& state) {
  TLayers<TStStFRET> l;
  const TImageLayer& from = *l.Itf->GetAemDex();
  TImageLayer& to = *l.Itf->GetFRET();
  for (auto _ : state) {
    for (int32_t x = 0; x < kPix; ++x)
      std::memcpy(to.Data()[static_cast<size_t>(x)].data(), from.Data()[static_cast<size_t>(x)].data(),
                  sizeof(float) * kPix);
    benchmark::ClobberMemory();
  }
  PerPixel(state);
}
BENCHMARK(BM_PlainLayerCopy)->Unit(benchmark::kMillisecond);

void BM_CalcFRETLayer(benchmark::State& state) {
  TLayers<TStStFRET> l;
  l.Itf->SetPixBinning(static_cast<int32_t>(state.range(0)));
  l.Itf->BkgrAcc = 2;
  l.Itf->BkgrDon = 3;
  l.Itf->CrossTalk = 0.1;
  l.Itf->DirExc = 0.5;
  l.Itf->GammaStSt = 1.2;
  for (auto _ : state) {
    CalcFRETLayer(l.Itf);
    benchmark::ClobberMemory();
  }
  PerPixel(state);
}
BENCHMARK(BM_CalcFRETLayer)->DenseRange(1, 10)->Unit(benchmark::kMillisecond);

void BM_CalcAnisoLayer(benchmark::State& state) {
  TLayers<TStStAnisotropy> l;
  l.Itf->SetPixBinning(static_cast<int32_t>(state.range(0)));
  l.Itf->BkgrIntensPara = 2;
  l.Itf->BkgrIntensPerp = 3;
  l.Itf->GFactor = 1.2;
  l.Itf->CorrL1 = 0.1;
  l.Itf->CorrL2 = 0.2;
  for (auto _ : state) {
    CalcAnisoLayer(l.Itf);
    benchmark::ClobberMemory();
  }
  PerPixel(state);
}
BENCHMARK(BM_CalcAnisoLayer)->DenseRange(1, 10)->Unit(benchmark::kMillisecond);

// The window with a loaded frame: fast FLIM and the steady-state FRET analysis, as a live load
// leaves it, the efficiency histogram selected.
struct TWindow {
  explicit TWindow(int32_t Pix) {
    auto frames = std::make_unique<TImageFrames>();
    frames->SetIntegratedFrame(std::make_unique<TImageFrame>());
    frames->SetActiveFrame(-1);
    TImageFrame& frame = *frames->IntegratedFrame();
    auto add = [&frame, Pix](TImgAnaITFClass cls, int32_t layers) {
      auto index = std::make_unique<TAnalysisIndex>();
      index->SetAnaITFType(cls);
      for (int32_t i = 0; i < layers; ++i) {
        auto layer = std::make_unique<TImageLayer>();
        SetDefaultLayerProps(layer.get(),
                             cls == TFastFLIM::StaticClass() && i == 1 ? ilkRainbow : ilkIntensity);
        layer->SetDataLength(Pix, Pix);
        layer->SetPixelResolution(0.1f);
        for (int32_t x = 0; x < Pix; ++x)
          for (int32_t y = 0; y < Pix; ++y)
            layer->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)] =
                i == 1 && cls == TFastFLIM::StaticClass()
                    ? 2.5e-9f
                    : static_cast<float>(20 + (x * 7 + y * 3 + i * 11) % 97);
        index->FParameterLayers.push_back(layer.get());
        frame.Add(std::move(layer));
      }
      auto itf = TImgAnaITF::Create(cls, 0);
      itf->SetLayerIndex(index.get());
      frame.FIndex.push_back(std::move(index));
      frame.FImgAnaITFList.push_back(std::move(itf));
    };
    add(TFastFLIM::StaticClass(), 2);
    add(TStStFRET::StaticClass(), 3);
    W.FFrames = std::move(frames);
    W.FChLayer1 = frame.Items(3);
    W.FChLayer2 = frame.Items(4);
    W.FThresholdLayer = frame.Items(0);
    W.FImageData = std::make_unique<TImageData>(Pix, Pix, 0.1f);
    W.FImageData->SetFrames(W.FFrames.get());
    W.FImageData->SetActiveFrame(-1);
    W.FImageViewer->AddImage(W.FImageData.get());
    W.resize(1200, 800);
  }
  TStStFRETAnalysisWin W;
};

void BM_ApplyFRETSettings(benchmark::State& state) {
  TWindow t(static_cast<int32_t>(state.range(0)));
  double gamma = 1;
  for (auto _ : state) {
    gamma = gamma == 1 ? 1.1 : 1;
    t.W.FGamma_StStEdit->SetValue(gamma);
    t.W.ApplyFRETSettings(t.W.Button3);
  }
  vsk::bench::ReportLoad(state);
}
BENCHMARK(BM_ApplyFRETSettings)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
