#pragma once
// The colouring of image layers into pixels: grey levels of one intensity layer, the colour
// scheme applied to one parameter layer, a parameter coloured by the scheme and darkened by an
// intensity layer, and an additive mix of several layers in their own colours. The same
// per-pixel rules run as the OpenCL kernel "TRep_MakeColoring" of the program store and, row by
// row on the engine's parallel loop, on the processor.
//
// Pixels are 32-bit values 0x00RRGGBB (bytes blue, green, red, 0). The layer data and the
// kernel's images hold rows bottom-up: the value of picture pixel (c, r) is at data row
// DataDimY - 1 - r.

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/ColorHelper.h"

namespace vsk {

class TCLProgram;

// A colour as the kernel takes it: blue, green, red and the colour's fourth byte.
struct TCL_uint4 {
  uint32_t s[4] = {0, 0, 0, 0};
  bool operator==(const TCL_uint4&) const = default;
};
static_assert(sizeof(TCL_uint4) == 16);
TCL_uint4 ColorToCL(TColor c);
TColor CLToColor(const TCL_uint4& c);
// The scheme table as kernel colours.
std::vector<TCL_uint4> PaletteToCL(std::span<const TColor> scheme);

// The colour of an inactive layer.
constexpr TColor kInactiveLayerColor = 0x808080;

// The kernel modes.
enum TColoringMode : int32_t { cmColors = 0, cmGray = 1, cmModulated = 2, cmRainbow = 3 };

// Everything one colouring needs besides the scheme: the kernel's arguments 2 to 15.
struct TColoringInput {
  int32_t MainIndex = cmGray;
  std::vector<float> RelA;                // amplitude factor per layer
  std::vector<TCL_uint4> MixClrs;         // colour per layer, kInactiveLayerColor when inactive
  int32_t SmoothPxls = 0;                 // half-width of the modulation window
  int32_t IntIdx = 0;                     // intensity layer of the modulated mode
  int32_t LTIdx = 1;                      // parameter layer of the modulated mode
  std::vector<float> ScaleMin, ScaleMax;  // per layer
  std::vector<float> Data;                // layer after layer, DataDimY rows of DataDimX values, bottom-up
  // When set, the values are the owner's (laid out as Data) and Data stays empty: a colouring
  // then copies nothing.
  const std::vector<float>* SharedData = nullptr;
  int32_t DataDimX = 0, DataDimY = 0;
  std::vector<TCL_uint4> PaletteClrs;

  const std::vector<float>& Values() const { return SharedData ? *SharedData : Data; }
  int32_t NumLayers() const { return static_cast<int32_t>(ScaleMin.size()); }
  // The layer counts and the data length agree, and the modulated mode's layers exist.
  bool Consistent() const;
};

// Layer `layer` at picture column x and data row y (bottom-up), normalised to 0..1 between its
// limits; 0.5 for an empty or reversed range; NaN stays NaN.
double NrmData(const TColoringInput& in, int32_t layer, int32_t x, int32_t y);

// One picture row (top-down) on the processor: `pixels` gets the main colours, `rainbow` (when
// not null; modes 2 and 3) the pure scheme colours of `scheme`.
void ColorRowCPU(const TColoringInput& in, const TSchemeTable& scheme, int32_t row, uint32_t* pixels,
                 uint32_t* rainbow);
void ColorRowCPU(const TColoringInput& in, std::span<const TColor> scheme, int32_t row, uint32_t* pixels,
                 uint32_t* rainbow);
// The scan line of a picture row, as a call that a loop over rows makes without a copy of it.
class TRowLines {
 public:
  template <class F>
  requires(!std::is_same_v<std::decay_t<F>, TRowLines>)
      TRowLines(const F& lines)  // NOLINT: stands for the call it refers to
      : FLines(&lines),
        FCall([](const void* f, int32_t r) -> uint32_t* { return (*static_cast<const F*>(f))(r); }) {}
  uint32_t* operator()(int32_t row) const { return FCall(FLines, row); }

 private:
  const void* FLines;
  uint32_t* (*FCall)(const void*, int32_t);
};
// Picture rows first .. last - 1 as ColorRowCPU colours them, the window rows of the modulated
// mode normalised once for the run; `setBits` is set in every pixel written (the opaque byte).
void ColorRowsCPU(const TColoringInput& in, const TSchemeTable& scheme, int32_t first, int32_t last,
                  const TRowLines& pixelRow, const TRowLines& rainbowRow, uint32_t setBits = 0);
// Every row, spread over the parallel loop. `pixelRow(r)` and `rainbowRow(r)` give the scan
// lines of picture row r; `rainbowRow` may return null.
template <class TPixelRow, class TRainbowRow>
void ColorCPU(const TColoringInput& in, std::span<const TColor> scheme, TPixelRow&& pixelRow,
              TRainbowRow&& rainbowRow);

// The fewest rows of a piece of the parallel colouring.
constexpr int64_t kColoringRowRun = 16;

// Where a kernel run stopped (prefixed apart from the method-tree states of the analysis windows).
enum TColoringStage : uint8_t {
  cgsDone,
  cgsNoDevice,
  cgsCommandQueue,  // no queue
  cgsSizes,         // the two maps differ in size
  cgsWrite,         // writing the buffers or images
  cgsProgram,       // no built program
  cgsKernel,        // no kernel
  cgsSetArg,        // setting the arguments
  cgsExecute,       // running or reading back
};
struct TColoringRun {
  TColoringStage Stage = cgsDone;
  std::string Detail;  // the OpenCL status where one was reported
};

// One run of "TRep_MakeColoring" on the chosen device. `in1`, `in2` are the two input images and
// `out1`, `out2` receive the outputs, each DataDimX x DataDimY pixels with rows bottom-up; `out2`
// is read only for modes 2 and above. All device objects live for the call only; the outputs
// are written only by a successful run.
// `program` is one the caller already holds; without it the store hands one out for the run.
TColoringRun RunColoringKernel(const TColoringInput& in, const uint32_t* in1, const uint32_t* in2,
                               uint32_t* out1, uint32_t* out2, const TCLProgram* program = nullptr);

}  // namespace vsk

#include "foundation/WorkerPool.h"

template <class TPixelRow, class TRainbowRow>
void vsk::ColorCPU(const TColoringInput& in, std::span<const TColor> scheme, TPixelRow&& pixelRow,
                   TRainbowRow&& rainbowRow) {
  const TSchemeTable table(scheme);
  const TRowLines pixels(pixelRow), rainbow(rainbowRow);
  // Runs of rows long enough that the modulated mode's window rows are mostly normalised once.
  ParallelForRange(
      in.DataDimY,
      [&](int64_t first, int64_t last, int32_t) {
        ColorRowsCPU(in, table, static_cast<int32_t>(first), static_cast<int32_t>(last), pixels, rainbow);
      },
      kColoringRowRun);
}
