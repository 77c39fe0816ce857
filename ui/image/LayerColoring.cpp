#include "ui/image/LayerColoring.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "fitting/opencl/OpenCLDevice.h"
#include "fitting/opencl/ProgramStore.h"
#include "platform/Rounding.h"

namespace vsk {

namespace {

inline uint32_t ToPixel(TColor c) {
  return static_cast<uint32_t>(GetRValue(c)) << 16 | static_cast<uint32_t>(GetGValue(c)) << 8 | GetBValue(c);
}

std::string StatusText(cl_int status) {
  return CLErrorText(status) + " (" + std::to_string(status) + ")";
}

}  // namespace

TCL_uint4 ColorToCL(TColor c) {
  return {{GetBValue(c), GetGValue(c), GetRValue(c), (c >> 24) & 0xFF}};
}

TColor CLToColor(const TCL_uint4& c) {
  return RGBToColor(static_cast<uint8_t>(c.s[2]), static_cast<uint8_t>(c.s[1]),
                    static_cast<uint8_t>(c.s[0])) |
         (c.s[3] & 0xFF) << 24;
}

std::vector<TCL_uint4> PaletteToCL(std::span<const TColor> scheme) {
  std::vector<TCL_uint4> palette(scheme.size());
  std::transform(scheme.begin(), scheme.end(), palette.begin(), ColorToCL);
  return palette;
}

bool TColoringInput::Consistent() const {
  const auto n = static_cast<size_t>(NumLayers());
  if (DataDimX < 0 || DataDimY < 0 || ScaleMax.size() != n || RelA.size() != n || MixClrs.size() != n)
    return false;
  if (Values().size() != n * static_cast<size_t>(DataDimX) * static_cast<size_t>(DataDimY)) return false;
  if (MainIndex != cmColors && n == 0) return false;
  if (MainIndex == cmModulated && (IntIdx < 0 || LTIdx < 0 || std::max(IntIdx, LTIdx) >= NumLayers()))
    return false;
  return true;
}

double NrmData(const TColoringInput& in, int32_t layer, int32_t x, int32_t y) {
  const auto l = static_cast<size_t>(layer);
  const double lo = in.ScaleMin[l], hi = in.ScaleMax[l];
  double r = 0.5;
  if (hi - lo > 0) {
    const size_t at =
        (l * static_cast<size_t>(in.DataDimY) + static_cast<size_t>(y)) * static_cast<size_t>(in.DataDimX) +
        static_cast<size_t>(x);
    r = (in.Values()[at] - lo) / (hi - lo);
  }
  if (r > 1) r = 1;
  if (r < 0) r = 0;
  return r;
}

namespace {

// One layer's values along a data row, normalised as NrmData does.
struct TNrmRow {
  const float* Row = nullptr;
  double Lo = 0, Range = 0;
  bool Scaled = false;

  TNrmRow(const TColoringInput& in, int32_t layer, int32_t y) {
    const auto l = static_cast<size_t>(layer);
    Lo = in.ScaleMin[l];
    Range = static_cast<double>(in.ScaleMax[l]) - Lo;
    Scaled = Range > 0;
    Row = in.Values().data() +
          (l * static_cast<size_t>(in.DataDimY) + static_cast<size_t>(y)) * static_cast<size_t>(in.DataDimX);
  }
  double operator()(int32_t x) const {
    double r = 0.5;
    if (Scaled) r = (Row[x] - Lo) / Range;
    if (r > 1) r = 1;
    if (r < 0) r = 0;
    return r;
  }
};

inline uint8_t Channel(double v) {
  return static_cast<uint8_t>(std::clamp(RoundToInt32(v), 0, 255));  // NaN gives 0
}

// InterpolCol(c, clBlack, percent) as pixel: every channel of c weighted by percent / 100.
inline uint32_t Dimmed(const uint8_t rgb[3], float percent) {
  const double w = std::isnan(percent) ? 0.5 : percent / 100.0;
  auto mix = [w](uint8_t x) { return static_cast<uint32_t>(Channel(x * w + 0 * (1 - w))); };
  return mix(rgb[0]) << 16 | mix(rgb[1]) << 8 | mix(rgb[2]);
}

// A per-thread row of scheme positions, at least w long.
std::vector<float>& PositionBuffer(int32_t w) {
  thread_local std::vector<float> positions;
  if (positions.size() < static_cast<size_t>(w)) positions.resize(static_cast<size_t>(w));
  return positions;
}

// Per-thread rows of normalised values for the modulated mode's window.
std::vector<double>& WindowBuffer(int32_t which) {
  thread_local std::vector<double> buffers[2];
  return buffers[which];
}

}  // namespace

void ColorRowCPU(const TColoringInput& in, std::span<const TColor> scheme, int32_t row, uint32_t* pixels,
                 uint32_t* rainbow) {
  ColorRowCPU(in, TSchemeTable(scheme), row, pixels, rainbow);
}

void ColorRowCPU(const TColoringInput& in, const TSchemeTable& scheme, int32_t row, uint32_t* pixels,
                 uint32_t* rainbow) {
  const int32_t w = in.DataDimX, h = in.DataDimY, y = h - 1 - row;
  switch (in.MainIndex) {
    case cmColors: {
      // Each layer's colour weighted by its value and amplitude; the brightest of each channel.
      const int32_t n = in.NumLayers();
      std::fill(pixels, pixels + w, 0u);
      for (int32_t i = 0; i < n; ++i) {
        const auto l = static_cast<size_t>(i);
        const TNrmRow nrm(in, i, y);
        const double relA = in.RelA[l];
        const TColor c = CLToColor(in.MixClrs[l]);
        const uint8_t rgb[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
        for (int32_t x = 0; x < w; ++x) {
          const double v = nrm(x) * relA * 100;
          const uint32_t p = Dimmed(rgb, static_cast<float>(std::max(0.0, v)));
          const uint32_t d = pixels[x];
          pixels[x] = std::max(p & 0xFF0000u, d & 0xFF0000u) | std::max(p & 0xFF00u, d & 0xFF00u) |
                      std::max(p & 0xFFu, d & 0xFFu);
        }
      }
      break;
    }
    case cmGray: {
      const TNrmRow nrm(in, 0, y);
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t v = Channel(nrm(x) * 255);
        pixels[x] = v << 16 | v << 8 | v;
      }
      break;
    }
    case cmModulated: {
      // The window's rows are normalised once for the whole row; the sums run in the same order
      // as pixel by pixel.
      const int32_t s = std::max(0, in.SmoothPxls);
      const int32_t j0 = std::max(0, y - s), j1 = std::min(h - 1, y + s), rows = j1 - j0 + 1;
      std::vector<double>& intensity = WindowBuffer(0);
      std::vector<double>& values = WindowBuffer(1);
      intensity.resize(static_cast<size_t>(rows) * static_cast<size_t>(w));
      values.resize(intensity.size());
      for (int32_t j = j0; j <= j1; ++j) {
        const TNrmRow nI(in, in.IntIdx, j), nL(in, in.LTIdx, j);
        double* ri = intensity.data() + static_cast<size_t>(j - j0) * static_cast<size_t>(w);
        double* rl = values.data() + static_cast<size_t>(j - j0) * static_cast<size_t>(w);
        for (int32_t x = 0; x < w; ++x) ri[x] = nI(x), rl[x] = nL(x);
      }
      const double* own = intensity.data() + static_cast<size_t>(y - j0) * static_cast<size_t>(w);
      std::vector<float>& positions = PositionBuffer(w);
      for (int32_t x = 0; x < w; ++x) {
        double nrm = 0, res = 0;
        const int32_t i0 = std::max(0, x - s), i1 = std::min(w - 1, x + s);
        for (int32_t j = 0; j < rows; ++j) {
          const double* ri = intensity.data() + static_cast<size_t>(j) * static_cast<size_t>(w);
          const double* rl = values.data() + static_cast<size_t>(j) * static_cast<size_t>(w);
          for (int32_t i = i0; i <= i1; ++i) {
            const double weight = ri[i];
            nrm += weight;
            res += weight * rl[i];
          }
        }
        if (nrm > 0) res /= nrm;
        positions[static_cast<size_t>(x)] = static_cast<float>(res);
      }
      scheme.Sample(positions.data(), static_cast<size_t>(w), pixels);
      for (int32_t x = 0; x < w; ++x) {
        const TColor c = pixels[x];
        if (rainbow) rainbow[x] = ToPixel(c);
        const uint8_t rgb[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
        pixels[x] = Dimmed(rgb, static_cast<float>(own[x] * 100));
      }
      break;
    }
    case cmRainbow: {
      const TNrmRow nrm(in, 0, y);
      std::vector<float>& positions = PositionBuffer(w);
      for (int32_t x = 0; x < w; ++x) positions[static_cast<size_t>(x)] = static_cast<float>(nrm(x));
      scheme.Sample(positions.data(), static_cast<size_t>(w), pixels);
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t c = ToPixel(pixels[x]);
        pixels[x] = c;
        if (rainbow) rainbow[x] = c;
      }
      break;
    }
    default:
      std::fill(pixels, pixels + w, 0x505050u);
  }
}

TColoringRun RunColoringKernel(const TColoringInput& in, const uint32_t* in1, const uint32_t* in2,
                               uint32_t* out1, uint32_t* out2, const TCLProgram* program) {
  TColoringRun run;
  auto fail = [&run](TColoringStage stage, cl_int status = CL_SUCCESS) {
    run.Stage = stage;
    if (status != CL_SUCCESS) run.Detail = StatusText(status);
    return run;
  };
  TCLDevice* device = OpenCLDevice();
  if (!device) return fail(csNoDevice);
  const TCLContext& context = device->DefaultContext();
  const std::unique_ptr<TCLCommandQueue> queue = device->CreateCommandQueue(context);
  if (!queue || !queue->Valid() || queue->Status != CL_SUCCESS)
    return fail(csCommandQueue, queue ? queue->Status : 0);
  const auto w = static_cast<size_t>(in.DataDimX), h = static_cast<size_t>(in.DataDimY);
  if (w == 0 || h == 0 || !in.Consistent()) return fail(csSizes);

  // Two input and two output images, then the fourteen argument buffers in argument order.
  const cl::ImageFormat format(CL_RGBA, CL_UNSIGNED_INT8);
  cl_int status = CL_SUCCESS;
  std::array<cl::Image2D, 4> images;
  const uint32_t* inputs[2] = {in1, in2};
  for (size_t i = 0; i < 4 && status == CL_SUCCESS; ++i)
    images[i] = cl::Image2D(context.Handle, i < 2 ? CL_MEM_READ_ONLY : CL_MEM_WRITE_ONLY, format, w, h, 0,
                            nullptr, &status);
  if (status != CL_SUCCESS) return fail(csWrite, status);

  const cl_int mainIndex = in.MainIndex, numMix = in.NumLayers(), smooth = in.SmoothPxls, intIdx = in.IntIdx,
               ltIdx = in.LTIdx, dimX = in.DataDimX, dimY = in.DataDimY,
               numPalette = static_cast<cl_int>(in.PaletteClrs.size());
  struct TArg {
    const void* Data;
    size_t Size;
  };
  const TArg args[14] = {
      {&mainIndex, sizeof mainIndex},
      {in.RelA.data(), in.RelA.size() * sizeof(float)},
      {in.MixClrs.data(), in.MixClrs.size() * sizeof(TCL_uint4)},
      {&numMix, sizeof numMix},
      {&smooth, sizeof smooth},
      {&intIdx, sizeof intIdx},
      {&ltIdx, sizeof ltIdx},
      {in.ScaleMin.data(), in.ScaleMin.size() * sizeof(float)},
      {in.ScaleMax.data(), in.ScaleMax.size() * sizeof(float)},
      {in.Values().data(), in.Values().size() * sizeof(float)},
      {&dimX, sizeof dimX},
      {&dimY, sizeof dimY},
      {in.PaletteClrs.data(), in.PaletteClrs.size() * sizeof(TCL_uint4)},
      {&numPalette, sizeof numPalette},
  };
  std::vector<std::unique_ptr<TCLBuffer>> buffers;
  for (const TArg& arg : args) {
    // An empty array still gets a buffer (of one colour), which the kernel does not read.
    buffers.push_back(device->CreateBuffer(context, CL_MEM_READ_ONLY, std::max<size_t>(arg.Size, 16)));
    TCLBuffer& b = *buffers.back();
    if (!b.Valid() || b.Status != CL_SUCCESS) return fail(csWrite, b.Status);
    if (arg.Size > 0 && !queue->Write(b, arg.Data, arg.Size)) return fail(csWrite, queue->Status);
  }
  const std::array<cl::size_type, 3> origin{0, 0, 0}, region{w, h, 1};
  for (size_t i = 0; i < 2; ++i) {
    std::vector<uint32_t> zeros;
    const uint32_t* src = inputs[i];
    if (!src) {
      zeros.assign(w * h, 0);
      src = zeros.data();
    }
    status = queue->Handle.enqueueWriteImage(images[i], CL_TRUE, origin, region, 0, 0, src);
    if (status != CL_SUCCESS) return fail(csWrite, status);
  }

  std::unique_ptr<TCLProgram> own;
  if (!program) {
    own = GPUProgs().GetGPUProgram(PROG_TREP_MAKECOLORING);
    program = own.get();
  }
  if (!program || !program->Valid() || program->Status != CL_SUCCESS) {
    fail(csProgram, program ? program->Status : CL_INVALID_PROGRAM);
    if (program) run.Detail += "\n" + program->BuildLog;
    return run;
  }
  const std::unique_ptr<TCLKernel> kernel = program->CreateKernel("TRep_MakeColoring");
  if (!kernel || !kernel->Valid() || kernel->Status != CL_SUCCESS)
    return fail(csKernel, kernel ? kernel->Status : CL_INVALID_KERNEL);
  auto setImage = [&kernel](cl_uint index, const cl::Image2D& image) {
    const cl_mem handle = image();
    return kernel->SetArg(index, sizeof handle, &handle);
  };
  bool set = setImage(0, images[0]) && setImage(1, images[1]);
  for (cl_uint a = 0; set && a < 14; ++a) set = kernel->SetArg(a + 2, *buffers[a]);
  set = set && setImage(16, images[2]) && setImage(17, images[3]);
  if (!set) return fail(csSetArg, kernel->Status);

  if (!queue->Execute(*kernel, {w, h})) return fail(csExecute, queue->Status);
  // Read both before handing any over: the caller's buffers change only on success.
  std::vector<uint32_t> result1(w * h), result2;
  status = queue->Handle.enqueueReadImage(images[2], CL_TRUE, origin, region, 0, 0, result1.data());
  if (status == CL_SUCCESS && in.MainIndex >= cmModulated) {
    result2.resize(w * h);
    status = queue->Handle.enqueueReadImage(images[3], CL_TRUE, origin, region, 0, 0, result2.data());
  }
  if (status != CL_SUCCESS) return fail(csExecute, status);
  std::copy(result1.begin(), result1.end(), out1);
  if (!result2.empty() && out2) std::copy(result2.begin(), result2.end(), out2);
  return run;
}

}  // namespace vsk
