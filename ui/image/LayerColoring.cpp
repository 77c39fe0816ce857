#include "ui/image/LayerColoring.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "fitting/opencl/OpenCLDevice.h"
#include "fitting/opencl/ProgramStore.h"
#include "foundation/WorkerPool.h"
#include "platform/Rounding.h"
#include "ui/image/HotLoop.h"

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

constexpr double kRoundShift = 6755399441055744.0;  // 1.5 x 2^52: (x + it) - it rounds halves to even

// Where a layer's row starts and how it is normalised, as NrmData does.
struct TLayerScale {
  double Lo = 0, Range = 0;
  bool Scaled = false;
  TLayerScale(const TColoringInput& in, int32_t layer) {
    const auto l = static_cast<size_t>(layer);
    Lo = in.ScaleMin[l];
    Range = static_cast<double>(in.ScaleMax[l]) - Lo;
    Scaled = Range > 0;
  }
};

const float* LayerRow(const TColoringInput& in, int32_t layer, int32_t y) {
  return in.Values().data() +
         (static_cast<size_t>(layer) * static_cast<size_t>(in.DataDimY) + static_cast<size_t>(y)) *
             static_cast<size_t>(in.DataDimX);
}

// One layer's row normalised into out[0 .. w - 1]: (v - lo) / range limited to 0 .. 1, 0.5 for an
// empty or reversed range, NaN kept. The limits are selects, so the loop runs several values at
// a time.
VSK_HOT_LOOP void NormaliseRow(const float* __restrict row, int32_t w, TLayerScale scale,
                               double* __restrict out) {
  if (!scale.Scaled) {
    std::fill(out, out + w, 0.5);
    return;
  }
  const double lo = scale.Lo, range = scale.Range;
  for (int32_t x = 0; x < w; ++x) {
    double r = (static_cast<double>(row[x]) - lo) / range;
    r = r > 1 ? 1 : r;
    r = r < 0 ? 0 : r;
    out[x] = r;
  }
}

// d / 100 for d >= 0, correctly rounded, without a division: the quotient through the
// reciprocal, then corrected by the remainder d - 100 q, which the split of q into two halves of
// 26 bits computes exactly. Equal to d / 100.0 for every float value d (checked over all of
// them); infinity stays infinity.
VSK_LOOP_PART double Div100(double d) {
  constexpr double kInv = 0.01;
  const double hi = d * kInv;
  const double hh = std::bit_cast<double>(std::bit_cast<uint64_t>(hi) & ~((uint64_t{1} << 27) - 1));
  const double hl = hi - hh;
  const double rest = (d - hh * 100.0) - hl * 100.0;
  const double q = hi + rest * kInv;
  return d < std::numeric_limits<double>::infinity() ? q : hi;
}

// The colours mode's contribution of one layer: each channel of its colour weighted by the
// normalised value times the amplitude (InterpolCol towards black, percent as a float), the
// brightest of each channel kept (AddOverlay).
template <bool R, bool G, bool B>
VSK_LOOP_PART void AddLayerColorsOf(const double* __restrict nrm, int32_t w, double relA,
                                    const int32_t rgb[3], uint32_t* __restrict pixels) {
  const double cr = rgb[0], cg = rgb[1], cb = rgb[2];
  for (int32_t x = 0; x < w; ++x) {
    const double v = nrm[x] * relA * 100;
    const double weight = Div100(static_cast<float>(v > 0.0 ? v : 0.0));  // NaN counts 0
    // Every product lies in 0 .. 255: the shift rounds it as RoundToInt32 does.
    auto level = [weight](double c) {
      return static_cast<int32_t>(std::min((c * weight + kRoundShift) - kRoundShift, 255.0));
    };
    const auto d = static_cast<int32_t>(pixels[x]);
    int32_t r = d >> 16 & 0xFF, g = d >> 8 & 0xFF, b = d & 0xFF;
    if constexpr (R) r = std::max(level(cr), r);
    if constexpr (G) g = std::max(level(cg), g);
    if constexpr (B) b = std::max(level(cb), b);
    pixels[x] = static_cast<uint32_t>(r << 16 | g << 8 | b);
  }
}
// A channel of the layer's colour that is 0 adds nothing to the brightest of that channel, and
// is left out.
VSK_HOT_LOOP void AddLayerColors(const double* __restrict nrm, int32_t w, double relA, const int32_t rgb[3],
                                 uint32_t* __restrict pixels) {
  switch ((rgb[0] != 0) << 2 | (rgb[1] != 0) << 1 | (rgb[2] != 0)) {
    case 0:
      break;
    case 1:
      AddLayerColorsOf<false, false, true>(nrm, w, relA, rgb, pixels);
      break;
    case 2:
      AddLayerColorsOf<false, true, false>(nrm, w, relA, rgb, pixels);
      break;
    case 3:
      AddLayerColorsOf<false, true, true>(nrm, w, relA, rgb, pixels);
      break;
    case 4:
      AddLayerColorsOf<true, false, false>(nrm, w, relA, rgb, pixels);
      break;
    case 5:
      AddLayerColorsOf<true, false, true>(nrm, w, relA, rgb, pixels);
      break;
    case 6:
      AddLayerColorsOf<true, true, false>(nrm, w, relA, rgb, pixels);
      break;
    default:
      AddLayerColorsOf<true, true, true>(nrm, w, relA, rgb, pixels);
  }
}

// clamp(RoundToInt32(v), 0, 255) with NaN giving 0, as selects.
VSK_LOOP_PART int32_t Level255(double v) {
  v = v > -1.0 ? v : -1.0;  // NaN too
  v = v < 256.0 ? v : 256.0;
  const auto l = static_cast<int32_t>((v + kRoundShift) - kRoundShift);
  return std::clamp(l, 0, 255);
}

VSK_HOT_LOOP void GrayRow(const double* __restrict nrm, int32_t w, uint32_t* __restrict pixels) {
  for (int32_t x = 0; x < w; ++x) {
    const auto v = static_cast<uint32_t>(Level255(nrm[x] * 255));
    pixels[x] = v << 16 | v << 8 | v;
  }
}

VSK_HOT_LOOP void ToPositions(const double* __restrict nrm, int32_t w, float* __restrict positions) {
  for (int32_t x = 0; x < w; ++x) positions[x] = static_cast<float>(nrm[x]);
}

// The scheme's colours (0x00BBGGRR) as pixels, into the rainbow picture when there is one.
VSK_HOT_LOOP void SchemePixels(uint32_t* __restrict pixels, int32_t w, uint32_t* __restrict rainbow) {
  for (int32_t x = 0; x < w; ++x) {
    const uint32_t c = pixels[x];
    pixels[x] = (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu);
  }
  if (rainbow) std::copy(pixels, pixels + w, rainbow);
}

// The modulated mode's last step: the scheme colour darkened by the pixel's own intensity
// (InterpolCol towards black at percent = intensity x 100 as a float, NaN at half).
VSK_HOT_LOOP void DimByIntensity(uint32_t* __restrict pixels, const double* __restrict own, int32_t w,
                                 uint32_t* __restrict rainbow) {
  SchemePixels(pixels, w, rainbow);
  for (int32_t x = 0; x < w; ++x) {
    const uint32_t pixel = pixels[x];
    const auto percent = static_cast<float>(own[x] * 100);
    const double weight = percent == percent ? Div100(percent) : 0.5;
    // x * w + 0 * (1 - w) with w in 0 .. 1 is x * w, in 0 .. 255.
    auto mix = [weight](uint32_t channel) {
      return static_cast<uint32_t>(
          static_cast<int32_t>((static_cast<double>(channel) * weight + kRoundShift) - kRoundShift));
    };
    pixels[x] = mix(pixel >> 16 & 0xFF) << 16 | mix(pixel >> 8 & 0xFF) << 8 | mix(pixel & 0xFF);
  }
}

// Sums of the window's normalised intensities and of their products with the values, pixel by
// pixel in the order of the rules (window rows, then columns left to right), over the columns
// whose window lies inside the row; the sums of each column's window run side by side.
#if defined(__x86_64__)
// sumP / sumI where sumI > 0, else sumP, as single precision.
__attribute__((target("avx2"), always_inline)) inline __m128 WindowPosition4(__m256d i, __m256d p) {
  const __m256d lit = _mm256_cmp_pd(i, _mm256_setzero_pd(), _CMP_GT_OQ);
  return _mm256_cvtpd_ps(_mm256_blendv_pd(p, _mm256_div_pd(p, i), lit));
}
// Eight columns at a time, their sums in registers through the whole window, each added in the
// same order as below; returns where it stopped.
__attribute__((target("avx2"))) int32_t WindowSumsAVX2(const double* const* intensity,
                                                       const double* const* product, int32_t rows, int32_t s,
                                                       int32_t x0, int32_t x1, float* positions) {
  int32_t x = x0;
  for (; x + 8 <= x1; x += 8) {
    __m256d i0 = _mm256_setzero_pd(), i1 = i0, p0 = i0, p1 = i0;
    for (int32_t j = 0; j < rows; ++j)
      for (int32_t d = -s; d <= s; ++d) {
        const double* ri = intensity[j] + x + d;
        const double* rp = product[j] + x + d;
        i0 = _mm256_add_pd(i0, _mm256_loadu_pd(ri)), i1 = _mm256_add_pd(i1, _mm256_loadu_pd(ri + 4));
        p0 = _mm256_add_pd(p0, _mm256_loadu_pd(rp)), p1 = _mm256_add_pd(p1, _mm256_loadu_pd(rp + 4));
      }
    _mm_storeu_ps(positions + x, WindowPosition4(i0, p0));
    _mm_storeu_ps(positions + x + 4, WindowPosition4(i1, p1));
  }
  return x;
}
#endif

VSK_HOT_LOOP void WindowSums(const double* const* intensity, const double* const* product, int32_t rows,
                             int32_t s, int32_t x0, int32_t x1, float* __restrict positions) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) x0 = WindowSumsAVX2(intensity, product, rows, s, x0, x1, positions);
#endif
  constexpr int32_t kBlock = 256;
  alignas(64) double sumI[kBlock], sumP[kBlock];
  for (int32_t b = x0; b < x1; b += kBlock) {
    const int32_t n = std::min(kBlock, x1 - b);
    for (int32_t k = 0; k < n; ++k) sumI[k] = 0, sumP[k] = 0;
    for (int32_t j = 0; j < rows; ++j)
      for (int32_t d = -s; d <= s; ++d) {
        const double* __restrict ri = intensity[j] + b + d;
        const double* __restrict rp = product[j] + b + d;
        for (int32_t k = 0; k < n; ++k) sumI[k] += ri[k], sumP[k] += rp[k];
      }
    for (int32_t k = 0; k < n; ++k) {
      const double res = sumI[k] > 0 ? sumP[k] / sumI[k] : sumP[k];
      positions[b + k] = static_cast<float>(res);
    }
  }
}

VSK_HOT_LOOP void Products(const double* __restrict a, const double* __restrict b, int32_t w,
                           double* __restrict out) {
  for (int32_t x = 0; x < w; ++x) out[x] = a[x] * b[x];
}

// The normalised rows of the modulated mode's two layers that the windows of a run of picture
// rows need, each normalised once for the run: a ring of 2 s + 1 data rows.
class TWindowRows {
 public:
  TWindowRows(const TColoringInput& in, int32_t s)
      : In(in),
        W(in.DataDimX),
        Slots(2 * s + 1),
        IntScale(in, in.IntIdx),
        LTScale(in, in.LTIdx),
        Store(static_cast<size_t>(Slots) * 3 * static_cast<size_t>(std::max(1, W))),
        Held(static_cast<size_t>(Slots)) {
    std::fill(Held.begin(), Held.end(), -1);
  }
  // The normalised intensity and the product intensity x value of data row j.
  void Get(int32_t j, const double*& intensity, const double*& product) {
    const auto slot = static_cast<size_t>(j % Slots);
    double* base = Store.data() + slot * 3 * static_cast<size_t>(W);
    if (Held[slot] != j) {
      NormaliseRow(LayerRow(In, In.IntIdx, j), W, IntScale, base);
      NormaliseRow(LayerRow(In, In.LTIdx, j), W, LTScale, base + W);
      Products(base, base + W, W, base + 2 * W);
      Held[slot] = j;
    }
    intensity = base;
    product = base + 2 * W;
  }
  // The normalised value of data row j, which Get(j) made.
  const double* Values(int32_t j) const {
    return Store.data() + static_cast<size_t>(j % Slots) * 3 * static_cast<size_t>(W) + W;
  }

 private:
  const TColoringInput& In;
  int32_t W, Slots;
  TLayerScale IntScale, LTScale;
  TScratch<double> Store;
  TScratch<int32_t> Held;
};

void ModulatedRow(const TColoringInput& in, const TSchemeTable& scheme, TWindowRows& cache, int32_t y,
                  uint32_t* pixels, uint32_t* rainbow) {
  const int32_t w = in.DataDimX, h = in.DataDimY, s = std::max(0, in.SmoothPxls);
  const int32_t j0 = std::max(0, y - s), j1 = std::min(h - 1, y + s), rows = j1 - j0 + 1;
  TScratch<const double*> intensity(static_cast<size_t>(rows)), product(static_cast<size_t>(rows)),
      values(static_cast<size_t>(rows));
  for (int32_t j = j0; j <= j1; ++j) {
    const auto k = static_cast<size_t>(j - j0);
    cache.Get(j, intensity[k], product[k]);
    values[k] = cache.Values(j);
  }
  const double* own = intensity[static_cast<size_t>(y - j0)];
  TScratch<float> positions(static_cast<size_t>(w));
  // The columns whose window reaches past an edge take fewer terms, one pixel at a time.
  auto edge = [&](int32_t x) {
    double nrm = 0, res = 0;
    const int32_t i0 = std::max(0, x - s), i1 = std::min(w - 1, x + s);
    for (int32_t j = 0; j < rows; ++j)
      for (int32_t i = i0; i <= i1; ++i) {
        const double weight = intensity[static_cast<size_t>(j)][i];
        nrm += weight;
        res += weight * values[static_cast<size_t>(j)][i];
      }
    if (nrm > 0) res /= nrm;
    positions[static_cast<size_t>(x)] = static_cast<float>(res);
  };
  const int32_t inner0 = std::min(s, w), inner1 = std::max(inner0, w - s);
  for (int32_t x = 0; x < inner0; ++x) edge(x);
  WindowSums(intensity.data(), product.data(), rows, s, inner0, inner1, positions.data());
  for (int32_t x = inner1; x < w; ++x) edge(x);
  scheme.Sample(positions.data(), static_cast<size_t>(w), pixels);
  DimByIntensity(pixels, own, w, rainbow);
}

}  // namespace

void ColorRowCPU(const TColoringInput& in, std::span<const TColor> scheme, int32_t row, uint32_t* pixels,
                 uint32_t* rainbow) {
  ColorRowCPU(in, TSchemeTable(scheme), row, pixels, rainbow);
}

void ColorRowCPU(const TColoringInput& in, const TSchemeTable& scheme, int32_t row, uint32_t* pixels,
                 uint32_t* rainbow) {
  ColorRowsCPU(in, scheme, row, row + 1, TRowLines([pixels](int32_t) { return pixels; }),
               TRowLines([rainbow](int32_t) { return rainbow; }));
}

void ColorRowsCPU(const TColoringInput& in, const TSchemeTable& scheme, int32_t first, int32_t last,
                  const TRowLines& pixelRow, const TRowLines& rainbowRow, uint32_t setBits) {
  const int32_t w = in.DataDimX, h = in.DataDimY;
  if (w <= 0) return;
  auto finish = [w, setBits](uint32_t* line) {
    if (line && setBits)
      for (int32_t x = 0; x < w; ++x) line[x] |= setBits;
  };
  switch (in.MainIndex) {
    case cmColors: {
      const int32_t n = in.NumLayers();
      TScratch<double> nrm(static_cast<size_t>(w));
      for (int32_t row = first; row < last; ++row) {
        uint32_t* pixels = pixelRow(row);
        std::fill(pixels, pixels + w, 0u);
        for (int32_t i = 0; i < n; ++i) {
          const auto l = static_cast<size_t>(i);
          const TColor c = CLToColor(in.MixClrs[l]);
          const int32_t rgb[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
          NormaliseRow(LayerRow(in, i, h - 1 - row), w, TLayerScale(in, i), nrm.data());
          AddLayerColors(nrm.data(), w, in.RelA[l], rgb, pixels);
        }
        finish(pixels);
      }
      break;
    }
    case cmGray:
    case cmRainbow: {
      const TLayerScale scale(in, 0);
      TScratch<double> nrm(static_cast<size_t>(w));
      TScratch<float> positions(static_cast<size_t>(w));
      for (int32_t row = first; row < last; ++row) {
        uint32_t* pixels = pixelRow(row);
        NormaliseRow(LayerRow(in, 0, h - 1 - row), w, scale, nrm.data());
        if (in.MainIndex == cmGray) {
          GrayRow(nrm.data(), w, pixels);
          finish(pixels);
          continue;
        }
        ToPositions(nrm.data(), w, positions.data());
        scheme.Sample(positions.data(), static_cast<size_t>(w), pixels);
        uint32_t* rainbow = rainbowRow(row);
        SchemePixels(pixels, w, rainbow);
        finish(pixels);
        finish(rainbow);
      }
      break;
    }
    case cmModulated: {
      TWindowRows cache(in, std::max(0, in.SmoothPxls));
      for (int32_t row = first; row < last; ++row) {
        uint32_t* pixels = pixelRow(row);
        uint32_t* rainbow = rainbowRow(row);
        ModulatedRow(in, scheme, cache, h - 1 - row, pixels, rainbow);
        finish(pixels);
        finish(rainbow);
      }
      break;
    }
    default:
      for (int32_t row = first; row < last; ++row) {
        uint32_t* pixels = pixelRow(row);
        std::fill(pixels, pixels + w, 0x505050u);
        finish(pixels);
      }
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
  if (!device) return fail(cgsNoDevice);
  const TCLContext& context = device->DefaultContext();
  const std::unique_ptr<TCLCommandQueue> queue = device->CreateCommandQueue(context);
  if (!queue || !queue->Valid() || queue->Status != CL_SUCCESS)
    return fail(cgsCommandQueue, queue ? queue->Status : 0);
  const auto w = static_cast<size_t>(in.DataDimX), h = static_cast<size_t>(in.DataDimY);
  if (w == 0 || h == 0 || !in.Consistent()) return fail(cgsSizes);

  // Two input and two output images, then the fourteen argument buffers in argument order. The
  // inputs are copied in as each is made: a blocking write apiece cost a round trip through the
  // device's threads, sixteen per colouring and a colouring per layer on every redraw.
  const cl::ImageFormat format(CL_RGBA, CL_UNSIGNED_INT8);
  cl_int status = CL_SUCCESS;
  std::array<cl::Image2D, 4> images;
  const uint32_t* inputs[2] = {in1, in2};
  std::vector<uint32_t> zeros;
  for (size_t i = 0; i < 4 && status == CL_SUCCESS; ++i) {
    if (i >= 2) {
      images[i] = cl::Image2D(context.Handle, CL_MEM_WRITE_ONLY, format, w, h, 0, nullptr, &status);
      continue;
    }
    const uint32_t* src = inputs[i];
    if (!src) {
      zeros.assign(w * h, 0);
      src = zeros.data();
    }
    images[i] = cl::Image2D(context.Handle, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, format, w, h, 0,
                            const_cast<uint32_t*>(src), &status);
  }
  if (status != CL_SUCCESS) return fail(cgsWrite, status);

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
    // A buffer is at least 16 bytes; what is shorter (a single number, or an empty array, which
    // the kernel does not read) is copied from a zeroed block of that size.
    alignas(16) unsigned char padded[16] = {};
    const size_t size = std::max<size_t>(arg.Size, sizeof padded);
    const void* src = arg.Data;
    if (arg.Size < sizeof padded) {
      if (arg.Size > 0) std::memcpy(padded, arg.Data, arg.Size);
      src = padded;
    }
    buffers.push_back(
        device->CreateBuffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, size, const_cast<void*>(src)));
    TCLBuffer& b = *buffers.back();
    if (!b.Valid() || b.Status != CL_SUCCESS) return fail(cgsWrite, b.Status);
  }
  const std::array<cl::size_type, 3> origin{0, 0, 0}, region{w, h, 1};

  // The store keeps the program for the device's context (the one used here): only the first
  // colouring after the device was chosen builds it.
  std::unique_ptr<TCLProgram> kept;
  if (!program) {
    kept = GPUProgs().GetGPUProgram(PROG_TREP_MAKECOLORING);
    program = kept.get();
  }
  if (!program || !program->Valid() || program->Status != CL_SUCCESS) {
    fail(cgsProgram, program ? program->Status : CL_INVALID_PROGRAM);
    if (program) run.Detail += "\n" + program->BuildLog;
    return run;
  }
  const std::unique_ptr<TCLKernel> kernel = program->CreateKernel("TRep_MakeColoring");
  if (!kernel || !kernel->Valid() || kernel->Status != CL_SUCCESS)
    return fail(cgsKernel, kernel ? kernel->Status : CL_INVALID_KERNEL);
  auto setImage = [&kernel](cl_uint index, const cl::Image2D& image) {
    const cl_mem handle = image();
    return kernel->SetArg(index, sizeof handle, &handle);
  };
  bool set = setImage(0, images[0]) && setImage(1, images[1]);
  for (cl_uint a = 0; set && a < 14; ++a) set = kernel->SetArg(a + 2, *buffers[a]);
  set = set && setImage(16, images[2]) && setImage(17, images[3]);
  if (!set) return fail(cgsSetArg, kernel->Status);

  if (!queue->Execute(*kernel, {w, h})) return fail(cgsExecute, queue->Status);
  // Read both before handing any over: the caller's buffers change only on success.
  std::vector<uint32_t> result1(w * h), result2;
  status = queue->Handle.enqueueReadImage(images[2], CL_TRUE, origin, region, 0, 0, result1.data());
  if (status == CL_SUCCESS && in.MainIndex >= cmModulated) {
    result2.resize(w * h);
    status = queue->Handle.enqueueReadImage(images[3], CL_TRUE, origin, region, 0, 0, result2.data());
  }
  if (status != CL_SUCCESS) return fail(cgsExecute, status);
  std::copy(result1.begin(), result1.end(), out1);
  if (!result2.empty() && out2) std::copy(result2.begin(), result2.end(), out2);
  return run;
}

}  // namespace vsk
