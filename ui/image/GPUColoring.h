#pragma once
// The colouring of a whole frame into pixel buffers of the caller, with the kernel of the image
// views: the lifetime-image loader's bitmaps and the icons of imaging results. There is no
// processor fallback here: a failure is logged through the GPU log and leaves the buffers as
// they were.

#include <cstdint>
#include <vector>

#include "ui/image/ImageFrames.h"
#include "ui/image/ImageLayer.h"
#include "ui/image/LayerColoring.h"

namespace vsk {

// One layer of the colouring.
struct TColoringParams {
  int32_t Index = 0;  // layer of the frame; only the draw type reads it
  double Amp = 1;     // amplitude, 1 = full
  bool Active = true;
};

// Pixels of a frame picked for a smaller picture: picture pixel (c, r) shows the frame's pixel
// (Columns[c], Rows[r]), rows top-down as the frame's. The kernel colours each pixel from its
// own values alone when nothing is smoothed, so a picked picture is the whole one sampled.
struct TColoringSample {
  std::vector<int32_t> Columns, Rows;
};

// The draw type a view of these layers would have.
TDrawType DetermineDrawTypeGPU(const TImageFrame& Frame, const std::vector<TColoringParams>& ColoringParams);

// The kernel's input for these layers: amplitudes, colours (grey for inactive layers), scale
// limits from the layers' statistics and their values bottom-up; with `Sample`, only the picked
// pixels (DataDimX and DataDimY are then the sample's). Exposed for the tests.
TColoringInput FrameColoringInput(const TImageFrame& Frame,
                                  const std::vector<TColoringParams>& ColoringParams, int32_t MainIndex,
                                  const std::vector<int32_t>& LayerIdx, int32_t SmoothPxls, int32_t IntIdx,
                                  int32_t LTIdx, const TColoringSample* Sample = nullptr);

// `Bmp1` and `Bmp2` are frame-sized buffers of 32-bit pixels (bytes blue, green, red, 0), rows
// bottom-up; `LayerIdx` names the frame's layer of each parameter. Picks the kernel mode from the
// draw type and colours.
void MakeColorsGPU(const TImageFrame& Frame, uint32_t* Bmp1, uint32_t* Bmp2,
                   const std::vector<TColoringParams>& ColoringParams, const std::vector<int32_t>& LayerIdx,
                   int32_t SmoothPxls, int32_t IntIdx, int32_t LTIdx);
// The same colours of the picked pixels only, into buffers of the sample's size (rows bottom-up),
// without smoothing: the icon of a result needs a few thousand of a frame's million pixels.
void MakeSampledColorsGPU(const TImageFrame& Frame, const TColoringSample& Sample, uint32_t* Bmp1,
                          uint32_t* Bmp2, const std::vector<TColoringParams>& ColoringParams,
                          const std::vector<int32_t>& LayerIdx, int32_t IntIdx, int32_t LTIdx);
// One kernel run in mode `MainIndex`: the main colours into `Bmp1` and, for modes 2 and 3, the
// scheme colours into `Bmp2`. Nothing happens without parameters or when the layer indices do
// not match them; a layer index outside the frame raises std::out_of_range.
void MakeColoringGPU(const TImageFrame& Frame, uint32_t* Bmp1, uint32_t* Bmp2,
                     const std::vector<TColoringParams>& ColoringParams, int32_t MainIndex,
                     const std::vector<int32_t>& LayerIdx, int32_t SmoothPxls, int32_t IntIdx, int32_t LTIdx,
                     const TColoringSample* Sample = nullptr);

}  // namespace vsk
