#include "ui/image/ImageUnit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "foundation/ColorSchemes.h"
#include "foundation/WorkerPool.h"

namespace vsk {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

// clamp(Round(v)) to 0..255, halves to even; NaN gives 0. The value is limited before it is
// rounded (1.5 x 2^52 added and taken away rounds as nearbyint does), so the pixel loops need
// neither a branch nor a library call.
inline int32_t Clamp255(double v) {
  constexpr double kShift = 6755399441055744.0;
  v = v > -1.0 ? v : -1.0;  // NaN too
  v = v < 256.0 ? v : 256.0;
  return std::clamp(static_cast<int32_t>((v + kShift) - kShift), 0, 255);
}

inline uint32_t Rgb(int32_t r, int32_t g, int32_t b) {
  return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}
inline uint32_t Grey(int32_t v) {
  return Rgb(v, v, v);
}
inline uint32_t Pixel(TColor c) {
  return Rgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The level Clamp255((v - Lo) / Range * 255) of a value between two limits. Integer values take
// it from a table built with the same expression over the limits and one value beyond each: the
// expression is monotonic, so once the table's ends are the saturated levels every value beyond
// them has the level of the nearer end. Without a table (limits far apart or not finite) integer
// values are computed like the others.
class TLevels {
 public:
  TLevels() = default;
  TLevels(double lo, double range) : Lo(lo), Range(range) {}

  int32_t operator()(double v) const { return Clamp255((v - Lo) / Range * 255); }
  int32_t operator()(int64_t v) const {
    if (Table.empty()) return (*this)(static_cast<double>(v));
    const int64_t last = static_cast<int64_t>(Table.size()) - 1;
    return Table[static_cast<size_t>(std::clamp(v - First, int64_t{0}, last))];
  }

  // Builds the table for integer values.
  void Tabulate() {
    constexpr double kMaxTable = 1 << 16;
    const bool rising = Range > 0;
    if (!rising && !(Range < 0)) return;
    const double a = std::min(Lo, Lo + Range), b = std::max(Lo, Lo + Range);
    if (!std::isfinite(a) || !std::isfinite(b) || b - a > kMaxTable) return;
    First = static_cast<int64_t>(std::floor(a)) - 1;
    const int64_t last = static_cast<int64_t>(std::ceil(b)) + 1;
    Table.resize(static_cast<size_t>(last - First + 1));
    for (size_t i = 0; i < Table.size(); ++i)
      Table[i] = static_cast<uint8_t>((*this)(static_cast<double>(First + static_cast<int64_t>(i))));
    if (Table.front() != (rising ? 0 : 255) || Table.back() != (rising ? 255 : 0)) Table.clear();
  }

 private:
  double Lo = 0, Range = 1;
  int64_t First = 0;
  std::vector<uint8_t> Table;
};

// Whether every image holds PixX columns of at least PixY values.
template <class... TImages>
bool Fits(const TImageProps& props, const TImages&... images) {
  const auto w = static_cast<size_t>(std::max(0, props.PixX)),
             h = static_cast<size_t>(std::max(0, props.PixY));
  auto fits = [&](const auto& image) {
    if (image.size() < w) return false;
    for (size_t x = 0; x < w; ++x)
      if (image[x].size() < h) return false;
    return true;
  };
  return (fits(images) && ...);
}

// Visits every pixel once, in tiles: the images are stored column by column and the targets row
// by row. `column(x)` gives the pixel function of column x (pixel at y, 0x00RRGGBB); a tile's
// pieces of the columns are computed one column after the other into a buffer, which
// `store(x, y, pixel)` then writes out row by row, so that every cache line read or written is
// taken in one run (rows and columns lie a power of two apart and would otherwise evict each
// other from the caches).
template <class TColumn, class TStore>
void ForTiles(int32_t w, int32_t h, TColumn&& column, TStore&& store) {
  // Whole columns of a 2048-row scan are read in one run each, which the processor's prefetch
  // follows; the buffer (128 KiB) is scratch memory of the worker that paints, not a
  // thread_local array, which every thread of the program would get (and zero) at its start.
  constexpr int32_t kTileX = 16, kTileY = 2048;
  TScratch<uint32_t> scratch(size_t{kTileX} * kTileY);
  uint32_t* const tile = scratch.data();
  for (int32_t y0 = 0; y0 < h; y0 += kTileY)
    for (int32_t x0 = 0; x0 < w; x0 += kTileX) {
      const int32_t x1 = std::min(w, x0 + kTileX), y1 = std::min(h, y0 + kTileY);
      for (int32_t x = x0; x < x1; ++x) {
        const auto pixel = column(x);
        uint32_t* piece = tile + (x - x0) * kTileY - y0;
        for (int32_t y = y0; y < y1; ++y) piece[y] = pixel(y);
      }
      for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) store(x, y, tile[(x - x0) * kTileY + (y - y0)]);
    }
}

// Sizes the target, then writes every pixel; the fourth byte of a QImage pixel stays as it is,
// a TBitmap32 pixel is opaque.
template <class TColumn>
void Paint(QImage& bmp, const TImageProps& props, bool fits, TColumn&& column) {
  const int32_t w = std::max(0, props.PixX), h = std::max(0, props.PixY);
  if (bmp.width() != w || bmp.height() != h || bmp.format() != QImage::Format_RGB32) {
    bmp = QImage(w, h, QImage::Format_RGB32);
    bmp.fill(kOpaque);
  }
  if (w == 0 || h == 0) return;
  if (!fits) {
    bmp.fill(kOpaque);
    return;
  }
  uchar* bits = bmp.bits();
  const qsizetype stride = bmp.bytesPerLine();
  ForTiles(w, h, column, [&](int32_t x, int32_t y, uint32_t pixel) {
    auto* p = reinterpret_cast<uint32_t*>(bits + y * stride) + x;
    *p = (*p & kOpaque) | pixel;
  });
}

template <class TColumn>
void Paint(TBitmap32& bmp, const TImageProps& props, bool fits, TColumn&& column) {
  const int32_t w = std::max(0, props.PixX), h = std::max(0, props.PixY);
  if (bmp.Width() != w || bmp.Height() != h) bmp.SetSize(w, h, kOpaque);
  if (!fits) {
    bmp.Fill(kOpaque);
    return;
  }
  uint32_t* bits = bmp.Bits();
  ForTiles(w, h, column, [&](int32_t x, int32_t y, uint32_t pixel) {
    bits[static_cast<size_t>(y) * static_cast<size_t>(w) + x] = kOpaque | pixel;
  });
}

// The count from which a pixel shows its full colour: Round(0.9 x peak), the peak at least 1.
double SaturatingCount(const TIntImage& img, const TImageProps& props) {
  int64_t peak = 1;
  for (int32_t x = 0; x < props.PixX; ++x) {
    const int64_t* column = img[static_cast<size_t>(x)].data();
    for (int32_t y = 0; y < props.PixY; ++y) peak = std::max(peak, column[y]);
  }
  return std::nearbyint(0.9 * static_cast<double>(peak));
}

// The value range of the bright pixels (count above C / 2); false when there is none.
bool BrightRange(const TIntImage& img, const TFLTImage& values, const TImageProps& props, double c,
                 double& lo, double& hi) {
  bool found = false;
  const double half = c / 2;
  for (int32_t x = 0; x < props.PixX; ++x) {
    const int64_t* counts = img[static_cast<size_t>(x)].data();
    const double* column = values[static_cast<size_t>(x)].data();
    for (int32_t y = 0; y < props.PixY; ++y) {
      if (static_cast<double>(counts[y]) <= half) continue;
      const double v = column[y];
      if (std::isnan(v)) continue;
      if (!found) {
        lo = hi = v;
        found = true;
      } else {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
  }
  return found;
}

// A lifetime range found from the data is narrowed to its central half, so that both ends
// saturate alike.
void Narrow(double& lo, double& hi) {
  const double quarter = (hi - lo) / 4;
  lo += quarter;
  hi -= quarter;
}

// The colour of a value from the colour table, darkened by the count.
struct TFLIMScale {
  double Lo = 0, Hi = 0;      // colour range; empty gives `Empty`
  TColor Empty = clWhite;     // base colour of an empty range
  double CMin = 0, CMax = 0;  // count range; empty darkens nothing
};

// A TFLIMScale prepared for a picture: the colour table as pixels and the two level scales.
class TFLIMPixels {
 public:
  explicit TFLIMPixels(const TFLIMScale& scale)
      : Colored(scale.Hi > scale.Lo),
        Darkened(scale.CMax > scale.CMin),
        EmptyPixel(Pixel(scale.Empty)),
        Value(scale.Lo, scale.Hi - scale.Lo),
        Count(scale.CMin, scale.CMax - scale.CMin) {
    const auto& colors = Colors();
    for (size_t i = 0; i < Table.size(); ++i) Table[i] = Pixel(colors[i]);
    Count.Tabulate();
  }

  template <class TCount>
  uint32_t operator()(TCount count, double value) const {
    const uint32_t base = Colored ? Table[static_cast<size_t>(Value(value))] : EmptyPixel;
    const int32_t d = Darkened ? 255 - Count(count) : 0;
    auto channel = [d](uint32_t c, int32_t shift) {
      return static_cast<uint32_t>(std::max(0, static_cast<int32_t>(c >> shift & 0xFF) - d)) << shift;
    };
    return channel(base, 16) | channel(base, 8) | channel(base, 0);
  }

 private:
  bool Colored, Darkened;
  uint32_t EmptyPixel;
  TLevels Value, Count;
  std::array<uint32_t, 256> Table{};
};

template <class TCounts, class TBitmap>
void DrawFLIM(const TCounts& img, const TFLTImage& flt, const TImageProps& props, const TFLIMScale& scale,
              TBitmap& bmp) {
  const TFLIMPixels pixels(scale);
  Paint(bmp, props, Fits(props, img, flt), [&](int32_t x) {
    const auto* counts = img[static_cast<size_t>(x)].data();
    const double* values = flt[static_cast<size_t>(x)].data();
    return [&pixels, counts, values](int32_t y) { return pixels(counts[y], values[y]); };
  });
}

// Level of a stored value: integers through the table, the rest as doubles.
inline int32_t LevelOf(const TLevels& levels, int64_t v) {
  return levels(v);
}
template <class T>
inline int32_t LevelOf(const TLevels& levels, T v) {
  return levels(static_cast<double>(v));
}

template <class TImage, class TBitmap>
void DrawGray(const TImage& img, const TImageProps& props, TBitmap& bmp, double min, double max) {
  TLevels levels(min, max - min);
  levels.Tabulate();
  Paint(bmp, props, Fits(props, img), [&](int32_t x) {
    const auto* column = img[static_cast<size_t>(x)].data();
    return [&levels, column](int32_t y) { return Grey(LevelOf(levels, column[y])); };
  });
}

// One channel between its limits, 0 when the range is empty.
struct TChannel {
  bool On = false;
  TLevels Levels;
  TChannel() = default;
  TChannel(double min, double max) : On(max > min), Levels(min, max - min) { Levels.Tabulate(); }
  template <class T>
  int32_t operator()(T v) const {
    return On ? LevelOf(Levels, v) : 0;
  }
};

template <class TImage>
void DrawMix(const TImage* const images[6], const TImageProps& props, TBitmap32& bmp,
             const TRGBCMYLimits& limits, int32_t channels) {
  TChannel ch[6];
  for (int32_t i = 0; i < 6; ++i) ch[i] = TChannel(limits.Min[i], limits.Max[i]);
  bool fits = true;
  for (int32_t i = 0; i < channels; ++i) fits = fits && (i < 3 || ch[i].On ? Fits(props, *images[i]) : true);
  const bool cyan = channels > 3 && ch[3].On, magenta = channels > 3 && ch[4].On,
             yellow = channels > 3 && ch[5].On;
  using TValue = typename TImage::value_type::value_type;
  Paint(bmp, props, fits, [&](int32_t x) {
    const TValue* col[6] = {};
    for (int32_t i = 0; i < 6; ++i)
      if (i < 3 || (i == 3 && cyan) || (i == 4 && magenta) || (i == 5 && yellow))
        col[i] = (*images[i])[static_cast<size_t>(x)].data();
    return [&ch, col, cyan, magenta, yellow](int32_t y) {
      int32_t r = ch[0](col[0][y]);
      int32_t g = ch[1](col[1][y]);
      int32_t b = ch[2](col[2][y]);
      if (cyan) {
        const int32_t v = ch[3](col[3][y]);
        g += v, b += v;
      }
      if (magenta) {
        const int32_t v = ch[4](col[4][y]);
        b += v, r += v;
      }
      if (yellow) {
        const int32_t v = ch[5](col[5][y]);
        g += v, r += v;
      }
      return Rgb(std::min(r, 255), std::min(g, 255), std::min(b, 255));
    };
  });
}

}  // namespace

// --- limits --------------------------------------------------------------------------------

void GetMinMax(const TIntImage& img, const TImageProps& props, int64_t& min, int64_t& max) {
  min = 0;
  max = 1;
  if (!Fits(props, img)) return;
  if (props.PixX > 0 && props.PixY > 0) min = img[0][0];
  for (int32_t y = 0; y < props.PixY; ++y)
    for (int32_t x = 0; x < props.PixX; ++x)
      if (min > 0 && img[x][y] < min) min = img[x][y];
  max = static_cast<int64_t>(SaturatingCount(img, props));
}

void GetMinMax(const TIntImage& img, const TFLTImage& flt, const TImageProps& props, int64_t& maxC,
               double& minFLT, double& maxFLT) {
  maxC = 1;
  minFLT = -1;
  maxFLT = 0;
  if (!Fits(props, img, flt)) return;
  const double c = SaturatingCount(img, props);
  maxC = static_cast<int64_t>(c);
  if (BrightRange(img, flt, props, c, minFLT, maxFLT) && maxFLT == minFLT) {
    if (minFLT > 0) minFLT = 0;
    if (maxFLT == 0) maxFLT = 1;
  }
  // The count-weighted spread of the bright pixels' lifetimes cuts off outliers.
  double sumW = 0, sumWX = 0, sumWXX = 0;
  const double half = c / 2;
  for (int32_t x = 0; x < props.PixX; ++x)
    for (int32_t y = 0; y < props.PixY; ++y) {
      const double count = static_cast<double>(img[x][y]), v = flt[x][y];
      if (count <= half || std::isnan(v)) continue;
      const double w = std::abs(count);
      sumW += w;
      sumWX += w * v;
      sumWXX += w * v * v;
    }
  if (sumW > 0) {
    const double m = sumWX / sumW;
    const double s = std::sqrt(std::max(0.0, sumWXX / sumW - m * m));
    maxFLT = std::min(maxFLT, m + 3 * s);
    minFLT = std::max(minFLT, m - 3 * s);
  } else {
    maxFLT = std::min(maxFLT, 0.0);
    minFLT = std::max(minFLT, 0.0);
  }
}

void GetMinMax(const TIntImage& img, const TFLTImage& flt, const TImageProps& props, TImageMinMax& limits) {
  limits.MinC = 0;
  GetMinMax(img, flt, props, limits.MaxC, limits.MinFLT, limits.MaxFLT);
}

void SetImageSize(TIntImage& img, int32_t columns, int32_t rows, bool zero) {
  const size_t w = static_cast<size_t>(std::max(0, columns)), h = static_cast<size_t>(std::max(0, rows));
  img.resize(w);
  for (auto& column : img) {
    if (zero)
      column.assign(h, 0);
    else
      column.resize(h, 0);
  }
}

// --- lifetime and anisotropy pictures ------------------------------------------------------

void DrawFLIMBitmap(const TIntImage& img, const TFLTImage& flt, const TImageProps& props, QImage& bmp) {
  TFLIMScale scale;
  if (Fits(props, img, flt)) {
    scale.CMax = SaturatingCount(img, props);
    if (!BrightRange(img, flt, props, scale.CMax, scale.Lo, scale.Hi)) {
      scale.Lo = -1;
      scale.Hi = 0;
    }
    if (scale.Hi == scale.Lo) {
      if (scale.Lo > 0) scale.Lo = 0;
      if (scale.Hi == 0) scale.Hi = 1;
    }
    Narrow(scale.Lo, scale.Hi);
  }
  DrawFLIM(img, flt, props, scale, bmp);
}

void DrawFLIMBitmapFixed(const TFLTImage& img, const TFLTImage& flt, const TImageProps& props,
                         const TImageMinMax& limits, QImage& bmp) {
  const TFLIMScale scale{limits.MinFLT, limits.MaxFLT, clWhite, static_cast<double>(limits.MinC),
                         static_cast<double>(limits.MaxC)};
  DrawFLIM(img, flt, props, scale, bmp);
}

void DrawFLIMBitmapFixed(const TIntImage& img, const TFLTImage& flt, const TImageProps& props,
                         const TImageMinMax& limits, TBitmap32& bmp) {
  const TFLIMScale scale{limits.MinFLT, limits.MaxFLT, clWhite, static_cast<double>(limits.MinC),
                         static_cast<double>(limits.MaxC)};
  DrawFLIM(img, flt, props, scale, bmp);
}

void DrawAnisoBitmap(const TIntImage& img, const TFLTImage& aniso, const TImageProps& props, TBitmap32& bmp) {
  TFLIMScale scale;
  scale.Empty = clBlack;
  if (Fits(props, img, aniso)) {
    scale.CMax = SaturatingCount(img, props);
    double lo = 0, hi = 0;
    if (BrightRange(img, aniso, props, scale.CMax, lo, hi)) {
      scale.Lo = std::min(lo, 0.0);
      scale.Hi = std::max(hi, 0.0);
    }
    Narrow(scale.Lo, scale.Hi);
  }
  DrawFLIM(img, aniso, props, scale, bmp);
}

// --- grey pictures -------------------------------------------------------------------------

void DrawGrayBitmapFixed(const TIntImage& img, const TImageProps& props, QImage& bmp, float min, float max) {
  if (min == max) min = 0, max = 1;
  DrawGray(img, props, bmp, min, max);
}
void DrawGrayBitmapFixed(const TSingleMatrix& img, const TImageProps& props, QImage& bmp, float min,
                         float max) {
  if (min == max) min = 0, max = 1;
  DrawGray(img, props, bmp, min, max);
}
void DrawGrayBitmapFixed(const TFLTImage& img, const TImageProps& props, QImage& bmp, float min, float max) {
  if (min == max) min = 0, max = 1;
  DrawGray(img, props, bmp, min, max);
}
void DrawGrayBitmapFixed(const TIntImage& img, const TImageProps& props, TBitmap32& bmp, float min,
                         float max) {
  if (min == max) max = min + 1;
  DrawGray(img, props, bmp, min, max);
}
void DrawGrayBitmapFixed(const TSingleMatrix& img, const TImageProps& props, TBitmap32& bmp, float min,
                         float max) {
  if (min == max) max = min + 1;
  DrawGray(img, props, bmp, min, max);
}

void DrawGrayBitmap(const TIntImage& img, const TImageProps& props, QImage& bmp) {
  const double c = Fits(props, img) ? SaturatingCount(img, props) : 1;
  DrawGray(img, props, bmp, 0, c);
}

void DrawGrayBitmapFixedSaturation(const TIntImage& img, const TImageProps& props, TBitmap32& bmp, float min,
                                   float max, float saturation) {
  if (saturation <= 0) {
    DrawGrayBitmapFixed(img, props, bmp, min, max);
    return;
  }
  if (max > saturation) max = saturation;
  if (max == min) max = min + 1;
  const double lo = min, range = static_cast<double>(max) - min, sat = saturation;
  TLevels levels(lo, range);
  levels.Tabulate();
  Paint(bmp, props, Fits(props, img), [&](int32_t x) {
    const int64_t* column = img[static_cast<size_t>(x)].data();
    return [&levels, column, sat](int32_t y) {
      const int64_t v = column[y];
      return static_cast<double>(v) >= sat ? Rgb(255, 0, 0) : Grey(levels(v));
    };
  });
}

// --- colour mixes --------------------------------------------------------------------------

void DrawRGBCMY(const TIntImage& r, const TIntImage& g, const TIntImage& b, const TIntImage& c,
                const TIntImage& m, const TIntImage& y, const TImageProps& props, TBitmap32& bmp,
                const TRGBCMYLimits& limits) {
  const TIntImage* images[6] = {&r, &g, &b, &c, &m, &y};
  DrawMix(images, props, bmp, limits, 6);
}

void DrawRGBCMY(const TFLTImage& r, const TFLTImage& g, const TFLTImage& b, const TFLTImage& c,
                const TFLTImage& m, const TFLTImage& y, const TImageProps& props, TBitmap32& bmp,
                const TRGBCMYLimits& limits) {
  const TFLTImage* images[6] = {&r, &g, &b, &c, &m, &y};
  DrawMix(images, props, bmp, limits, 6);
}

void DrawRGB(const TFLTImage& r, const TFLTImage& g, const TFLTImage& b, const TImageProps& props,
             TBitmap32& bmp, const TRGBCMYLimits& limits) {
  const TFLTImage* images[6] = {&r, &g, &b, nullptr, nullptr, nullptr};
  DrawMix(images, props, bmp, limits, 3);
}

}  // namespace vsk
