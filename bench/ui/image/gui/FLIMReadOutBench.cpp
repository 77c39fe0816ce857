// The FLIM window's read-out of one pixel under the pointer, with a variable fit of five
// components (the model convolved per pixel) and the decay plot redrawn; beside a plain copy of
// the pixel's 128 counts into the plot's two arrays.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "fitting/ModelDataExp.h"
#include "fitting/pixel/OneFrameBuffer.h"
#include "foundation/ColorSchemes.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/gui/FLIMAnalysisWin.h"
#include "ui/plot/Curve.h"
#include "bench/ui/image/gui/PixelReadOutBench.h"

namespace vsk {
namespace {

constexpr int32_t kSide = bench::kReadOutSide;
constexpr int32_t kComponents = 5;

using bench::BM_DecayCopy;
BENCHMARK(BM_DecayCopy)->Unit(benchmark::kMicrosecond);

void BM_ReadOutFiveVariableComponents(benchmark::State& state) {
  MakeColors(0);
  TFLIMAnalysisWin w;
  TImageFrame* frame = bench::PrepareReadOutWindow(w);

  // Background, then amplitude and lifetime of each component, chi-square and the averages.
  auto flim = TImgAnaITF::Create(TFLIM::StaticClass(), 0);
  auto* itf = static_cast<TFLIM*>(flim.get());
  itf->SetLTOn(true);
  itf->SetNumExp(kComponents);
  auto index = std::make_unique<TAnalysisIndex>();
  index->SetAnaITFType(TFLIM::StaticClass());
  for (int32_t i = 0; i < itf->GetNumOutputParam(); ++i) {
    auto layer = std::make_unique<TImageLayer>();
    layer->SetDataLength(kSide, kSide);
    const bool lifetime = i >= 2 && i <= 2 * kComponents && i % 2 == 0;
    for (auto& column : layer->Data()) std::fill(column.begin(), column.end(), lifetime ? 1e-9f * i : 50.0f);
    index->FParameterLayers.push_back(layer.get());
    frame->Add(std::move(layer));
  }
  itf->SetLayerIndex(index.get());
  frame->FIndex.push_back(std::move(index));
  TModelDataExp model("Exp5", kComponents);
  model.SetNumPoints(kOFBHistogramBins);
  std::vector<float> irf(kOFBHistogramBins, 0.0f);
  irf[10] = 1;
  model.SetIRF(irf);
  itf->SetModelData(&model);
  itf->SetFitterMethod(fmVarLTMLE);
  itf->SetDecayMask(std::vector<int32_t>(kOFBHistogramBins, 1));
  frame->FImgAnaITFList.push_back(std::move(flim));

  int32_t p = 0;
  for (auto _ : state) {
    w.ReadOutPixelFit(p % kSide, (p / kSide) % kSide);
    ++p;
  }
  // A read-out that returned early would measure nothing.
  if (!w.OverallInitPlot.Fit || w.OverallInitPlot.Fit->NumPoints() != kOFBHistogramBins)
    state.SkipWithError("the read-out drew no model");
}
BENCHMARK(BM_ReadOutFiveVariableComponents)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vsk
