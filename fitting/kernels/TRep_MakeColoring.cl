#include "TRep_Helper_Functions.cl"

// Colours the layers of a view, one work item per pixel. Mode 0 mixes the layers in their own
// colours, 1 draws the first layer in grey, 2 colours the parameter layer by the scheme and
// darkens it by the intensity layer, 3 colours the first layer by the scheme; modes 2 and 3 also
// write the pure scheme colour to the second output. Every other mode paints (80, 80, 80).
// The images are 8-bit RGBA over blue, green, red, 0 bytes, so s0..s2 are blue, green, red.

__constant sampler_t kSampler = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

__kernel void TRep_MakeColoring(__read_only image2d_t FPixelMap, __read_only image2d_t FRainbowMap,
                                __global const int* MainIndex, __global const float* RelA,
                                __global const uint4* MixClrs, __global const int* NumMixClrs,
                                __global const int* SmoothPxls, __global const int* IntIdx,
                                __global const int* LTIdx, __global const float* ScaleMin,
                                __global const float* ScaleMax, __global const float* Data,
                                __global const int* DataDimX, __global const int* DataDimY,
                                __global const uint4* PaletteClrs, __global const int* NumPaletteClrs,
                                __write_only image2d_t FPixelOut, __write_only image2d_t FRainbowOut) {
  const int x = get_global_id(0), y = get_global_id(1);
  const int mode = MainIndex[0], dimX = DataDimX[0], dimY = DataDimY[0], n = NumPaletteClrs[0];
  const int2 pos = (int2)(x, y);
  uint4 pixel = read_imageui(FPixelMap, kSampler, pos);  // the input colour is not used
  uint4 rainbow = (uint4)(0u);
  if (mode > 1) rainbow = read_imageui(FRainbowMap, kSampler, pos);
  if (mode == 0) {
    pixel = (uint4)(0u);
    for (int i = 0; i < NumMixClrs[0]; ++i) {
      const float v = NrmData(Data, i, x, y, dimX, dimY, ScaleMin, ScaleMax) * RelA[i] * 100.0f;
      pixel = AddOverlay(InterpolCol(MixClrs[i], (uint4)(0u), fmax(0.0f, v)), pixel);
    }
  } else if (mode == 1) {
    const float g = rint(NrmData(Data, 0, x, y, dimX, dimY, ScaleMin, ScaleMax) * 255.0f);
    const uint v = isnan(g) ? 0u : (uint)g;
    pixel = (uint4)(v, v, v, 0u);
  } else if (mode == 2) {
    const int intIdx = IntIdx[0], ltIdx = LTIdx[0];
    const float res = Smooth(Data, x, y, SmoothPxls[0], intIdx, ltIdx, dimX, dimY, ScaleMin, ScaleMax);
    rainbow = SchemeCol(res, PaletteClrs, n);
    pixel = InterpolCol(rainbow, (uint4)(0u), NrmData(Data, intIdx, x, y, dimX, dimY, ScaleMin, ScaleMax) * 100.0f);
  } else if (mode == 3) {
    rainbow = SchemeCol(NrmData(Data, 0, x, y, dimX, dimY, ScaleMin, ScaleMax), PaletteClrs, n);
    pixel = rainbow;
  } else {
    pixel = (uint4)(80u, 80u, 80u, 0u);
  }
  write_imageui(FPixelOut, pos, pixel);
  if (mode > 1) write_imageui(FRainbowOut, pos, rainbow);
}
