// The lifetime-FRET window's read-out of one pixel under the pointer, with the quenched donor's
// lifetime fitted per pixel among five components (the model convolved per pixel) and the decay
// plot redrawn; beside a plain copy of the pixel's 128 counts into the plot's two arrays.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "analysis/gui/FRETAnalysisWin.h"
#include "fitting/ModelDataExp.h"
#include "fitting/OneFrameBuffer.h"
#include "foundation/ColorSchemes.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/plot/Curve.h"

namespace vsk {
namespace {

constexpr int32_t kSide = 64;
constexpr int32_t kComponents = 5;

void BM_DecayCopy(benchmark::State& state) {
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
BENCHMARK(BM_DecayCopy)->Unit(benchmark::kMicrosecond);

void BM_FRETReadOutFiveComponents(benchmark::State& state) {
  MakeColors(0);
  TFRETAnalysisWin w;
  w.resize(1200, 800);
  w.FFrames->SetIntegratedFrame(std::make_unique<TImageFrame>());
  w.FFrames->SetActiveFrame(-1);
  TImageFrame* frame = w.GetIndexedFrame(-1);
  frame->SetNumExp(kComponents);
  frame->SetFitterMethod(fmVarLTMLE);
  auto cache = std::make_unique<TOneFrameBuffer>();
  cache->SetImageSize(kSide, kSide);
  cache->Populated = true;
  cache->FrameNumber = -1;
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x)
      for (int32_t k = 0; k < kOFBHistogramBins; ++k)
        cache->Histogram(y, x).Data[static_cast<size_t>(k)] = static_cast<uint16_t>(k < 10 ? 0 : 500 / (k - 9));
  w.FPixelDecayCaches.push_back(std::move(cache));
  w.FDecayResolution = 25e-12;
  w.FxAxis.resize(kOFBHistogramBins);
  w.FOverallDecayBinWidth.assign(kOFBHistogramBins, 1);
  for (int32_t k = 0; k < kOFBHistogramBins; ++k) w.FxAxis[static_cast<size_t>(k)] = (k + 0.5f) * 25e-12f;

  // Efficiency, binding, background, the amplitudes with the quenched donor's lifetime after
  // its own, chi-square and the averages.
  auto itf = TImgAnaITF::Create(TLTFRET::StaticClass(), 0);
  auto* fret = static_cast<TLTFRET*>(itf.get());
  fret->SetLTOn(true);
  fret->SetNumExp(kComponents);
  fret->QuDonorIdx = kComponents - 1;
  auto index = std::make_unique<TAnalysisIndex>();
  index->SetAnaITFType(TLTFRET::StaticClass());
  for (int32_t i = 0; i < fret->GetNumOutputParam(); ++i) {
    auto layer = std::make_unique<TImageLayer>();
    layer->SetDataLength(kSide, kSide);
    const bool lifetime = i == fret->GetAmpIdx(fret->QuDonorIdx) + 1;
    for (auto& column : layer->Data()) std::fill(column.begin(), column.end(), lifetime ? 1e-9f : 50.0f);
    index->FParameterLayers.push_back(layer.get());
    frame->Add(std::move(layer));
  }
  fret->SetLayerIndex(index.get());
  frame->FIndex.push_back(std::move(index));
  TModelDataExp model("Exp5", kComponents);
  model.SetNumPoints(kOFBHistogramBins);
  std::vector<float> irf(kOFBHistogramBins, 0.0f);
  irf[10] = 1;
  model.SetIRF(irf);
  for (int32_t k = 0; k < kComponents; ++k) {
    model.SetLifetime(k, static_cast<float>((k + 1) * 0.4e-9));
    model.SetLifetimeIsFixed(k, k != kComponents - 1);
  }
  fret->SetModelData(&model);
  fret->SetDecayMask(std::vector<int32_t>(kOFBHistogramBins, 1));
  frame->FImgAnaITFList.push_back(std::move(itf));

  int32_t p = 0;
  for (auto _ : state) {
    w.ReadOutPixelFit(p % kSide, (p / kSide) % kSide);
    ++p;
  }
  // A read-out that returned early would measure nothing.
  if (!w.OverallInitPlot.Fit || w.OverallInitPlot.Fit->NumPoints() != kOFBHistogramBins)
    state.SkipWithError("the read-out drew no model");
}
BENCHMARK(BM_FRETReadOutFiveComponents)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vsk
