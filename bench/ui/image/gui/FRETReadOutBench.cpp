// The lifetime-FRET window's read-out of one pixel under the pointer, with the quenched donor's
// lifetime fitted per pixel among five components (the model convolved per pixel) and the decay
// plot redrawn; beside a plain copy of the pixel's 128 counts into the plot's two arrays.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ui/image/gui/FRETAnalysisWin.h"
#include "fitting/ModelDataExp.h"
#include "fitting/pixel/OneFrameBuffer.h"
#include "foundation/ColorSchemes.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/plot/Curve.h"
#include "bench/ui/image/gui/PixelReadOutBench.h"

namespace vsk {
namespace {

constexpr int32_t kSide = bench::kReadOutSide;
constexpr int32_t kComponents = 5;

using bench::BM_DecayCopy;
BENCHMARK(BM_DecayCopy)->Unit(benchmark::kMicrosecond);

void BM_FRETReadOutFiveComponents(benchmark::State& state) {
  MakeColors(0);
  TFRETAnalysisWin w;
  TImageFrame* frame = bench::PrepareReadOutWindow(w);
  frame->SetNumExp(kComponents);
  frame->SetFitterMethod(fmVarLTMLE);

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
