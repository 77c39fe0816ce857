#include "ui/image/LayerColoring.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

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
  if (Data.size() != n * static_cast<size_t>(DataDimX) * static_cast<size_t>(DataDimY)) return false;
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
    r = (in.Data[at] - lo) / (hi - lo);
  }
  if (r > 1) r = 1;
  if (r < 0) r = 0;
  return r;
}

void ColorRowCPU(const TColoringInput& in, std::span<const TColor> scheme, int32_t row, uint32_t* pixels,
                 uint32_t* rainbow) {
  const int32_t w = in.DataDimX, h = in.DataDimY, y = h - 1 - row;
  switch (in.MainIndex) {
    case cmColors: {
      const int32_t n = in.NumLayers();
      for (int32_t x = 0; x < w; ++x) {
        TColor mix = clBlack;
        for (int32_t i = 0; i < n; ++i) {
          const double v = NrmData(in, i, x, y) * in.RelA[static_cast<size_t>(i)] * 100;
          AddOverlay(InterpolCol(CLToColor(in.MixClrs[static_cast<size_t>(i)]), clBlack,
                                 static_cast<float>(std::max(0.0, v))),
                     mix);
        }
        pixels[x] = ToPixel(mix);
      }
      break;
    }
    case cmGray:
      for (int32_t x = 0; x < w; ++x) {
        const auto v = static_cast<uint32_t>(std::clamp(RoundToInt32(NrmData(in, 0, x, y) * 255), 0, 255));
        pixels[x] = v << 16 | v << 8 | v;
      }
      break;
    case cmModulated: {
      const int32_t s = std::max(0, in.SmoothPxls);
      for (int32_t x = 0; x < w; ++x) {
        double nrm = 0, res = 0;
        for (int32_t j = std::max(0, y - s); j <= std::min(h - 1, y + s); ++j)
          for (int32_t i = std::max(0, x - s); i <= std::min(w - 1, x + s); ++i) {
            const double weight = NrmData(in, in.IntIdx, i, j);
            nrm += weight;
            res += weight * NrmData(in, in.LTIdx, i, j);
          }
        if (nrm > 0) res /= nrm;
        const TColor c = SchemeCol(static_cast<float>(res), scheme);
        if (rainbow) rainbow[x] = ToPixel(c);
        pixels[x] = ToPixel(InterpolCol(c, clBlack, static_cast<float>(NrmData(in, in.IntIdx, x, y) * 100)));
      }
      break;
    }
    case cmRainbow:
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t c = ToPixel(SchemeCol(static_cast<float>(NrmData(in, 0, x, y)), scheme));
        pixels[x] = c;
        if (rainbow) rainbow[x] = c;
      }
      break;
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
      {in.Data.data(), in.Data.size() * sizeof(float)},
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
