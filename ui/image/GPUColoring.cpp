/*
 * Turns the layers of a frame into one input block for the colouring kernel, runs the kernel and
 * logs why a run failed. The two convenience entry points derive the kernel mode from the number
 * and kinds of the layers and then share MakeColoringGPU, which has FrameColoringInput gather
 * amplitudes, colours, limits and values, adds the palette and starts the run. A sample replaces
 * the frame's size by its own and picks the pixels while the values are copied.
 */
#include "ui/image/GPUColoring.h"

#include <algorithm>

#include "fitting/opencl/OpenCLDevice.h"
#include "foundation/ColorSchemes.h"
#include "ui/image/LayerColoring.h"

namespace vsk {

TDrawType DetermineDrawTypeGPU(const TImageFrame& Frame, const std::vector<TColoringParams>& ColoringParams) {
  // Two layers of different kinds, say ilkIntensity and ilkRainbow, give dtModulated; two of the
  // same kind are mixed as dtColors, as are three or more.
  switch (ColoringParams.size()) {
    case 0:
      return dtGray;
    case 1:
      return Frame.Items(ColoringParams[0].Index)->ImageLayerKind() == ilkIntensity ? dtGray : dtRainbow;
    case 2:
      return Frame.Items(ColoringParams[0].Index)->ImageLayerKind() !=
                     Frame.Items(ColoringParams[1].Index)->ImageLayerKind()
                 ? dtModulated
                 : dtColors;
    default:
      return dtColors;
  }
}

TColoringInput FrameColoringInput(const TImageFrame& Frame,
                                  const std::vector<TColoringParams>& ColoringParams, int32_t MainIndex,
                                  const std::vector<int32_t>& LayerIdx, int32_t SmoothPxls, int32_t IntIdx,
                                  int32_t LTIdx, const TColoringSample* Sample) {
  // The shortest of the three lists decides, so the loop index i stays inside each of them.
  const size_t n =
      std::min(LayerIdx.size(), std::min<size_t>(ColoringParams.size(), static_cast<size_t>(Frame.Count())));
  if (n == 0) return {};
  TColoringInput in;
  in.MainIndex = MainIndex;
  in.SmoothPxls = SmoothPxls;
  in.IntIdx = IntIdx;
  in.LTIdx = LTIdx;
  const TImageLayer& first = *Frame.Items(0);
  // The first layer sets the picture size for all layers unless a sample does.
  in.DataDimX = Sample ? static_cast<int32_t>(Sample->Columns.size()) : first.Width();
  in.DataDimY = Sample ? static_cast<int32_t>(Sample->Rows.size()) : first.Height();
  const auto w = static_cast<size_t>(in.DataDimX), h = static_cast<size_t>(in.DataDimY);
  const auto frameW = static_cast<size_t>(std::max(0, first.Width())),
             frameH = static_cast<size_t>(std::max(0, first.Height()));
  in.Data.assign(n * w * h, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    const TColoringParams& p = ColoringParams[i];
    // Maps an amplitude of 0 to 1 onto 0.5 to 1: full stays 1, and 0 still gives 0.5.
    in.RelA.push_back(static_cast<float>(p.Amp / 2 + 0.5));
    in.MixClrs.push_back(ColorToCL(
        p.Active ? static_cast<TColor>(Frame.Items(static_cast<int32_t>(i))->Color()) : kInactiveLayerColor));
    // The scale from the layer's statistics. Only a layer without negative values has its lower
    // limit raised to 0: a parameter that can be negative keeps its lower values apart.
    const TImageLayer& layer = *Frame.Items(LayerIdx[i]);
    const TStats& s = layer.Stats();
    const bool nonNegative = s.Min() >= 0;
    // One deviation around the mean, so a few extreme pixels do not stretch the scale to their
    // values: mean 2 and deviation 3 give -1 to 5, or 0 to 5 when the minimum is not negative.
    if (layer.ImageLayerKind() == ilkRainbow) {
      const float lo = s.Mean() - s.StdDev();
      in.ScaleMin.push_back(nonNegative ? std::max(0.0f, lo) : lo);
      in.ScaleMax.push_back(s.Mean() + s.StdDev());
    } else {
      in.ScaleMin.push_back(s.Min());
      in.ScaleMax.push_back(s.Max());
    }
    // Bottom-up rows; a layer smaller than the first counts as 0 outside.
    float* dst = in.Data.data() + i * w * h;
    const auto& data = layer.Data();
    if (!Sample) {
      // The layer is indexed by column first, the kernel input by row and upside down: with h = 4,
      // the value at y = 0 lands in row 3.
      for (size_t x = 0; x < std::min(w, data.size()); ++x)
        for (size_t y = 0; y < std::min(h, data[x].size()); ++y) dst[(h - 1 - y) * w + x] = data[x][y];
      continue;
    }
    for (size_t c = 0; c < w; ++c) {
      const auto x = static_cast<size_t>(Sample->Columns[c]);
      // A picked column outside the first layer or outside this one keeps the zeros assigned
      // above; the rows below are tested alike.
      if (Sample->Columns[c] < 0 || x >= std::min(frameW, data.size())) continue;
      for (size_t r = 0; r < h; ++r) {
        const auto y = static_cast<size_t>(Sample->Rows[r]);
        if (Sample->Rows[r] >= 0 && y < std::min(frameH, data[x].size()))
          dst[(h - 1 - r) * w + c] = data[x][y];
      }
    }
  }
  return in;
}

namespace {

// Gray needs a first layer of integer values; a dtGray frame whose first layer is not, or that has
// no layers, runs as cmColors.
int32_t KernelMode(const TImageFrame& Frame, const std::vector<TColoringParams>& ColoringParams) {
  switch (DetermineDrawTypeGPU(Frame, ColoringParams)) {
    case dtGray:
      return Frame.Count() > 0 && Frame.Items(0)->IsInteger() ? cmGray : cmColors;
    case dtRainbow:
      return cmRainbow;
    case dtModulated:
      return cmModulated;
    case dtColors:
      return cmColors;
  }
  // Reached only by a value outside the cases above, which the enum's type does not rule out.
  return cmColors;
}

}  // namespace

void MakeColorsGPU(const TImageFrame& Frame, uint32_t* Bmp1, uint32_t* Bmp2,
                   const std::vector<TColoringParams>& ColoringParams, const std::vector<int32_t>& LayerIdx,
                   int32_t SmoothPxls, int32_t IntIdx, int32_t LTIdx) {
  MakeColoringGPU(Frame, Bmp1, Bmp2, ColoringParams, KernelMode(Frame, ColoringParams), LayerIdx, SmoothPxls,
                  IntIdx, LTIdx);
}

void MakeSampledColorsGPU(const TImageFrame& Frame, const TColoringSample& Sample, uint32_t* Bmp1,
                          uint32_t* Bmp2, const std::vector<TColoringParams>& ColoringParams,
                          const std::vector<int32_t>& LayerIdx, int32_t IntIdx, int32_t LTIdx) {
  // Smoothing is 0 because neighbours in the sample need not be neighbours in the frame.
  MakeColoringGPU(Frame, Bmp1, Bmp2, ColoringParams, KernelMode(Frame, ColoringParams), LayerIdx, 0, IntIdx,
                  LTIdx, &Sample);
}

void MakeColoringGPU(const TImageFrame& Frame, uint32_t* Bmp1, uint32_t* Bmp2,
                     const std::vector<TColoringParams>& ColoringParams, int32_t MainIndex,
                     const std::vector<int32_t>& LayerIdx, int32_t SmoothPxls, int32_t IntIdx, int32_t LTIdx,
                     const TColoringSample* Sample) {
  // With 3 parameters and 3 indices but a frame of 2 layers, n is 2 and the call returns without
  // colouring.
  const auto n = std::min<size_t>(ColoringParams.size(), static_cast<size_t>(Frame.Count()));
  if (n == 0 || n != LayerIdx.size()) return;

  TColoringInput in =
      FrameColoringInput(Frame, ColoringParams, MainIndex, LayerIdx, SmoothPxls, IntIdx, LTIdx, Sample);
  const auto w = static_cast<size_t>(in.DataDimX), h = static_cast<size_t>(in.DataDimY);
  // FrameColoringInput leaves the palette empty, so it has to be filled here before the run.
  in.PaletteClrs = PaletteToCL(Rainbow());
  if (in.PaletteClrs.empty()) {
    GPULog(gsWarning, "Coloring: Empty color palette");
    return;
  }
  if (w == 0 || h == 0) return;
  // Only cgsDone and cgsSizes end without a log line; the other stages share three messages.
  switch (RunColoringKernel(in, Bmp1, Bmp2, Bmp1, Bmp2).Stage) {
    case cgsDone:
    case cgsSizes:
      break;
    case cgsProgram:
      GPULog(gsWarning, "Coloring: GPUProg issue");
      break;
    case cgsKernel:
    case cgsSetArg:
      GPULog(gsWarning, "Coloring: Kernel issue");
      break;
    case cgsNoDevice:
    case cgsCommandQueue:
    case cgsWrite:
    case cgsExecute:
      GPULog(gsWarning, "Coloring: CommandQueue issue");
      break;
  }
}

}  // namespace vsk
