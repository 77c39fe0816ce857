#include "ui/image/ImageUnit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "foundation/ColorSchemes.h"
#include "foundation/WorkerPool.h"
#include "ui/image/HotLoop.h"

namespace vsk {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

// clamp(Round(v)) to 0..255, halves to even; NaN gives 0. The value is limited before it is
// rounded (1.5 x 2^52 added and taken away rounds as nearbyint does), so the pixel loops need
// neither a branch nor a library call.
VSK_LOOP_PART int32_t Clamp255(double v) {
  constexpr double kShift = 6755399441055744.0;
  v = v > -1.0 ? v : -1.0;  // NaN too
  v = v < 256.0 ? v : 256.0;
  return std::clamp(static_cast<int32_t>((v + kShift) - kShift), 0, 255);
}

VSK_LOOP_PART uint32_t Rgb(int32_t r, int32_t g, int32_t b) {
  return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}
VSK_LOOP_PART uint32_t Grey(int32_t v) {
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
      Table[i] = (*this)(static_cast<double>(First + static_cast<int64_t>(i)));
    if (Table.front() != (rising ? 0 : 255) || Table.back() != (rising ? 255 : 0)) Table.clear();
  }

  // What the column loops need, as plain values (the table's levels are 32-bit, which the
  // processor's gathers take).
  struct TView {
    double Lo, Range;
    const int32_t* Table;  // null without a table
    int64_t First, Last;
  };
  TView View() const {
    return {Lo, Range, Table.empty() ? nullptr : Table.data(), First, static_cast<int64_t>(Table.size()) - 1};
  }

 private:
  double Lo = 0, Range = 1;
  int64_t First = 0;
  std::vector<int32_t> Table;
};

// The level of a value through a view: integers through the table when Tabled, else computed.
template <bool Tabled>
VSK_LOOP_PART int32_t LevelIn(const TLevels::TView& v, int64_t x) {
  if constexpr (Tabled) return v.Table[std::clamp(x - v.First, int64_t{0}, v.Last)];
  return Clamp255((static_cast<double>(x) - v.Lo) / v.Range * 255);
}
template <bool Tabled, class T>
VSK_LOOP_PART int32_t LevelIn(const TLevels::TView& v, T x) {
  return Clamp255((static_cast<double>(x) - v.Lo) / v.Range * 255);
}

// max(0, channel - d) for the three colour bytes of a pixel.
VSK_LOOP_PART uint32_t Darken(uint32_t c, int32_t d) {
  const int32_t r = std::max(0, static_cast<int32_t>(c >> 16 & 0xFF) - d);
  const int32_t g = std::max(0, static_cast<int32_t>(c >> 8 & 0xFF) - d);
  const int32_t b = std::max(0, static_cast<int32_t>(c & 0xFF) - d);
  return static_cast<uint32_t>(r << 16 | g << 8 | b);
}

// The levels of a column of values, written without branches so that they are computed several
// at a time.
template <bool Tabled, class T>
VSK_LOOP_PART void LevelLoop(const T* __restrict column, int32_t n, TLevels::TView levels,
                             int32_t* __restrict out) {
  for (int32_t k = 0; k < n; ++k) out[k] = LevelIn<Tabled>(levels, column[k]);
}

// The levels of a column's values, 0 throughout for a channel that is off; integers through the
// table where there is one, its index computed several at a time before the look-ups.
template <class T>
VSK_LOOP_PART void ColumnLevels(const T* __restrict column, int32_t n, const TLevels::TView& levels, bool on,
                                int32_t* __restrict out) {
  if (!on) {
    std::fill(out, out + n, 0);
    return;
  }
  if constexpr (std::is_same_v<T, int64_t>) {
    if (levels.Table) {
      const int64_t first = levels.First, last = levels.Last;
      for (int32_t k = 0; k < n; ++k)
        out[k] = static_cast<int32_t>(std::clamp(column[k] - first, int64_t{0}, last));
      for (int32_t k = 0; k < n; ++k) out[k] = levels.Table[out[k]];
      return;
    }
  }
  LevelLoop<false>(column, n, levels, out);
}

// A lifetime column: the colour of each value (a table of 256 pixels, one colour throughout for
// an empty range) darkened by its count, unless dark is off. The levels come first, several at a
// time; the table look-ups after them, one by one.
template <class TCount>
VSK_LOOP_PART void FLIMColumnOf(const TCount* counts, const double* values, int32_t n, const uint32_t* colors,
                                bool dark, TLevels::TView value, TLevels::TView count, uint32_t* out) {
  constexpr int32_t kRun = 512;
  alignas(64) int32_t valueLevels[kRun], countLevels[kRun];
  for (int32_t k0 = 0; k0 < n; k0 += kRun) {
    const int32_t m = std::min(kRun, n - k0);
    // The next run's values and counts are asked for now: the loops below would otherwise wait
    // for each of their first lines from memory.
    for (int32_t k = k0 + kRun; k < std::min(n, k0 + 2 * kRun); k += 8) {
      __builtin_prefetch(values + k);
      __builtin_prefetch(counts + k);
    }
    LevelLoop<false>(values + k0, m, value, valueLevels);
    if (!dark)
      std::fill(countLevels, countLevels + m, 255);
    else if (count.Table && std::is_same_v<TCount, int64_t>)
      for (int32_t k = 0; k < m; ++k)
        countLevels[k] =
            std::clamp(static_cast<int64_t>(counts[k0 + k]) - count.First, int64_t{0}, count.Last);
    else
      LevelLoop<false>(counts + k0, m, count, countLevels);
    if (dark && count.Table && std::is_same_v<TCount, int64_t>)
      for (int32_t k = 0; k < m; ++k) countLevels[k] = count.Table[countLevels[k]];
    uint32_t* const base = out + k0;
    for (int32_t k = 0; k < m; ++k) base[k] = colors[valueLevels[k]];
    for (int32_t k = 0; k < m; ++k) base[k] = Darken(base[k], 255 - countLevels[k]);
  }
}
#if defined(__x86_64__)
// Four levels Clamp255((v - Lo) / Range * 255) at a time. Where 255 / Range is a normal number the
// quotient is taken as a product with it: the two differ by at most four roundings, under 2^-42 at
// levels up to 256, so they round to the same level unless the product lies within 2^-36 of a
// half, and only such vectors are divided (a division costs several products' time).
struct TLevelsAVX2 {
  __m256d Lo, Range, Scale;
  bool Product;
};
__attribute__((target("avx2"))) inline TLevelsAVX2 LevelsAVX2(const TLevels::TView& v) {
  const double scale = 255 / v.Range;
  return {_mm256_set1_pd(v.Lo), _mm256_set1_pd(v.Range), _mm256_set1_pd(scale),
          std::isnormal(scale) && std::isfinite(v.Range)};
}
// max(q, -1) is q > -1 ? q : -1 (NaN gives -1) and min(q, 256) is q < 256 ? q : 256, as in Clamp255.
__attribute__((target("avx2"))) inline __m256d LimitLevels(__m256d q) {
  return _mm256_min_pd(_mm256_max_pd(q, _mm256_set1_pd(-1.0)), _mm256_set1_pd(256.0));
}
__attribute__((target("avx2"))) inline __m128i Levels4(__m256d v, const TLevelsAVX2& s) {
  const __m256d shift = _mm256_set1_pd(6755399441055744.0), k255 = _mm256_set1_pd(255.0);
  const __m256d t = _mm256_sub_pd(v, s.Lo);
  __m256d q =
      LimitLevels(s.Product ? _mm256_mul_pd(t, s.Scale) : _mm256_mul_pd(_mm256_div_pd(t, s.Range), k255));
  __m256d r = _mm256_sub_pd(_mm256_add_pd(q, shift), shift);
  if (s.Product) {
    const __m256d off = _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(q, r));
    if (_mm256_movemask_pd(_mm256_cmp_pd(off, _mm256_set1_pd(0.5 - 0x1p-36), _CMP_GE_OQ)) != 0) {
      q = LimitLevels(_mm256_mul_pd(_mm256_div_pd(t, s.Range), k255));
      r = _mm256_sub_pd(_mm256_add_pd(q, shift), shift);
    }
  }
  return _mm256_cvttpd_epi32(r);
}
__attribute__((target("avx2"))) inline __m256i Levels8(const double* v, const TLevelsAVX2& s) {
  const __m256i l = _mm256_inserti128_si256(_mm256_castsi128_si256(Levels4(_mm256_loadu_pd(v), s)),
                                            Levels4(_mm256_loadu_pd(v + 4), s), 1);
  return _mm256_min_epi32(_mm256_max_epi32(l, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// How a lifetime column darkens by the count: integer counts through a table of the darkening
// of each count (255 - level in each colour byte), other counts by their computed level.
struct TDarkAVX2 {
  bool On = false;
  const uint32_t* Masks = nullptr;  // null: computed
  int64_t First = 0, Last = 0;
  TLevelsAVX2 Levels;
};

// The table indices clamp(c - First, 0, Last) of four counts, as 32-bit values.
__attribute__((target("avx2"))) inline __m128i DarkIndex4(const int64_t* c, const TDarkAVX2& d) {
  const __m256i last = _mm256_set1_epi64x(d.Last);
  __m256i i =
      _mm256_sub_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c)), _mm256_set1_epi64x(d.First));
  i = _mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_setzero_si256(), i), i);
  i = _mm256_blendv_epi8(i, last, _mm256_cmpgt_epi64(i, last));
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(i, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
}
// The darkening bytes of eight counts.
__attribute__((target("avx2"))) inline __m256i DarkMasks8(const int64_t* c, const TDarkAVX2& d) {
  const __m256i i =
      _mm256_inserti128_si256(_mm256_castsi128_si256(DarkIndex4(c, d)), DarkIndex4(c + 4, d), 1);
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(d.Masks), i, 4);
}
__attribute__((target("avx2"))) inline __m256i DarkMasks8(const double* c, const TDarkAVX2& d) {
  const __m256i dark = _mm256_sub_epi32(_mm256_set1_epi32(255), Levels8(c, d.Levels));
  return _mm256_mullo_epi32(dark, _mm256_set1_epi32(0x010101));
}

// FLIMColumnOf eight pixels at a time: the darkening is a saturating subtraction of the bytes.
template <class TCount>
__attribute__((target("avx2"))) void FLIMColumnAVX2(const TCount* counts, const double* values, int32_t n,
                                                    const uint32_t* colors, const TLevelsAVX2& value,
                                                    const TDarkAVX2& dark, uint32_t* out) {
  const int* table = reinterpret_cast<const int*>(colors);
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    __m256i pixels = _mm256_i32gather_epi32(table, Levels8(values + k, value), 4);
    if (dark.On) pixels = _mm256_subs_epu8(pixels, DarkMasks8(counts + k, dark));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), pixels);
  }
}
// The vector constants are made here, inside code built for AVX2: a caller built without it
// must not hold or pass 32-byte vectors (their stack slots are not aligned for AVX2's stores).
template <class TCount>
__attribute__((target("avx2"))) void FLIMColumnAVX2Of(const TCount* counts, const double* values, int32_t n,
                                                      const uint32_t* colors, bool dark, TLevels::TView value,
                                                      TLevels::TView count, const uint32_t* darkMasks,
                                                      uint32_t* out) {
  TDarkAVX2 d;
  d.On = dark;
  if constexpr (std::is_same_v<TCount, int64_t>) {
    d.Masks = darkMasks, d.First = count.First, d.Last = count.Last;
  } else {
    d.Levels = LevelsAVX2(count);
  }
  FLIMColumnAVX2(counts, values, n, colors, LevelsAVX2(value), d, out);
}
#endif

// The colour table and the darkening of a lifetime picture as bytes, for its pixels 64 at a time:
// every byte table is looked up with two byte permutations. Off where the counts darken through
// a table of more than 256 levels or through none.
struct TFLIMBytes {
  bool On = false, Dark = false;
  alignas(64) uint8_t Blue[256] = {}, Green[256] = {}, Red[256] = {}, Darkening[256] = {};
  int64_t First = 0, Last = 0;

  TFLIMBytes(const uint32_t* colors, bool dark, const TLevels::TView& count) {
    for (int32_t i = 0; i < 256; ++i) {
      Blue[i] = static_cast<uint8_t>(colors[i]);
      Green[i] = static_cast<uint8_t>(colors[i] >> 8);
      Red[i] = static_cast<uint8_t>(colors[i] >> 16);
    }
    Dark = dark;
    On = !dark || (count.Table && count.Last <= 255);
    if (!On || !dark) return;
    First = count.First, Last = count.Last;
    for (int64_t k = 0; k <= Last; ++k) Darkening[k] = static_cast<uint8_t>(255 - count.Table[k]);
  }
};

#if defined(__x86_64__)
#define VSK_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))
// GCC 12's AVX-512 intrinsics start their results from an undefined vector, which it then warns
// about where they are inlined; the AVX-512 code stands between these two.
#if defined(__GNUC__) && !defined(__clang__)
#define VSK_AVX512_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define VSK_AVX512_END _Pragma("GCC diagnostic pop")
#else
#define VSK_AVX512_BEGIN
#define VSK_AVX512_END
#endif
VSK_AVX512_BEGIN

// The byte levels of 64 values through a table of 256 levels.
VSK_AVX512 inline __m512i ByteTable64(__m512i index, const uint8_t* table) {
  const __m512i lo = _mm512_permutex2var_epi8(_mm512_load_si512(table), index, _mm512_load_si512(table + 64));
  const __m512i hi =
      _mm512_permutex2var_epi8(_mm512_load_si512(table + 128), index, _mm512_load_si512(table + 192));
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), lo, hi);
}

// One vector of the eight bytes in the low half of each of the eight groups.
VSK_AVX512 inline __m512i Join8(const __m128i group[8]) {
  const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(group[0], group[1])),
                                              _mm_unpacklo_epi64(group[2], group[3]), 1);
  const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(group[4], group[5])),
                                               _mm_unpacklo_epi64(group[6], group[7]), 1);
  return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

// The byte levels of 64 integers through a table of at most 256 levels (`wide` from 129 on).
VSK_AVX512 inline __m512i ByteLevels64(const int64_t* c, const uint8_t* table, int64_t first, int64_t last,
                                       bool wide) {
  const __m512i from = _mm512_set1_epi64(first), end = _mm512_set1_epi64(last), zero = _mm512_setzero_si512();
  __m128i group[8];
  for (int32_t j = 0; j < 8; ++j) {
    const __m512i i = _mm512_sub_epi64(_mm512_loadu_si512(c + 8 * j), from);
    group[j] = _mm512_cvtepi64_epi8(_mm512_min_epi64(_mm512_max_epi64(i, zero), end));
  }
  const __m512i index = Join8(group);
  return wide ? ByteTable64(index, table)
              : _mm512_permutex2var_epi8(_mm512_load_si512(table), index, _mm512_load_si512(table + 64));
}

// The byte permutations that interleave 16 pixels' blue, green and red bytes into 0x00RRGGBB: the
// first takes blue and green (the second source's bytes are numbered from 64 on), the second
// keeps those and adds red, its fourth bytes zeroed.
struct TInterleave {
  alignas(64) uint8_t BlueGreen[4][64], Red[4][64];
  constexpr TInterleave() : BlueGreen{}, Red{} {
    for (int32_t q = 0; q < 4; ++q)
      for (int32_t p = 0; p < 16; ++p) {
        BlueGreen[q][4 * p] = static_cast<uint8_t>(16 * q + p);
        BlueGreen[q][4 * p + 1] = static_cast<uint8_t>(64 + 16 * q + p);
        Red[q][4 * p] = static_cast<uint8_t>(4 * p);
        Red[q][4 * p + 1] = static_cast<uint8_t>(4 * p + 1);
        Red[q][4 * p + 2] = static_cast<uint8_t>(64 + 16 * q + p);
      }
  }
};
constexpr TInterleave kInterleave;

// 64 pixels 0x00RRGGBB from their blue, green and red bytes.
VSK_AVX512 inline void InterleaveStore(__m512i b, __m512i g, __m512i r, uint32_t* out) {
  for (int32_t q = 0; q < 4; ++q) {
    const __m512i bg = _mm512_permutex2var_epi8(b, _mm512_load_si512(kInterleave.BlueGreen[q]), g);
    const __m512i pixels =
        _mm512_maskz_permutex2var_epi8(0x7777777777777777ull, bg, _mm512_load_si512(kInterleave.Red[q]), r);
    _mm512_storeu_si512(out + 16 * q, pixels);
  }
}

// FLIMColumnOf for the whole runs of 64 pixels of a column; returns how many pixels it made. The
// value levels are computed eight at a time as in FLIMColumnAVX2, the colour is three byte
// look-ups, the darkening a saturating subtraction of the count's byte.
VSK_AVX512 int32_t FLIMColumnAVX512(const int64_t* counts, const double* values, int32_t n,
                                    const TFLIMBytes& bytes, TLevels::TView levels, uint32_t* out) {
  const TLevelsAVX2 value = LevelsAVX2(levels);
  int32_t k = 0;
  for (; k + 64 <= n; k += 64) {
    __m128i group[8];
    for (int32_t j = 0; j < 8; ++j) group[j] = _mm256_cvtepi32_epi8(Levels8(values + k + 8 * j, value));
    const __m512i level = Join8(group);
    __m512i b = ByteTable64(level, bytes.Blue), g = ByteTable64(level, bytes.Green),
            r = ByteTable64(level, bytes.Red);
    if (bytes.Dark) {
      const __m512i d = ByteLevels64(counts + k, bytes.Darkening, bytes.First, bytes.Last, bytes.Last >= 128);
      b = _mm512_subs_epu8(b, d), g = _mm512_subs_epu8(g, d), r = _mm512_subs_epu8(r, d);
    }
    InterleaveStore(b, g, r, out + k);
  }
  return k;
}
VSK_AVX512_END
#endif

// Whether the processor has the AVX-512 byte permutations (the check includes that the system
// keeps the wide registers).
bool HasAVX512() {
#if defined(__x86_64__)
  static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  return avx512;
#else
  return false;
#endif
}

void FLIMColumn(const int64_t* counts, const double* values, int32_t n, const uint32_t* colors, bool dark,
                TLevels::TView value, TLevels::TView count, const uint32_t* darkMasks,
                const TFLIMBytes& bytes, uint32_t* out) {
  int32_t done = 0;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (HasAVX512() && bytes.On) done = FLIMColumnAVX512(counts, values, n, bytes, value, out);
  if (avx2 && (!dark || darkMasks)) {
    FLIMColumnAVX2Of(counts + done, values + done, n - done, colors, dark, value, count, darkMasks,
                     out + done);
    done += (n - done) / 8 * 8;
  }
#endif
  FLIMColumnOf(counts + done, values + done, n - done, colors, dark, value, count, out + done);
}
void FLIMColumn(const double* counts, const double* values, int32_t n, const uint32_t* colors, bool dark,
                TLevels::TView value, TLevels::TView count, const uint32_t*, const TFLIMBytes&,
                uint32_t* out) {
  int32_t done = 0;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    FLIMColumnAVX2Of(counts, values, n, colors, dark, value, count, nullptr, out);
    done = n / 8 * 8;
  }
#endif
  FLIMColumnOf(counts + done, values + done, n - done, colors, dark, value, count, out + done);
}

// A grey column: the level of each value as grey.
template <class T>
VSK_LOOP_PART void GrayLoop(const T* __restrict column, int32_t n, TLevels::TView levels,
                            uint32_t* __restrict out) {
  constexpr int32_t kRun = 512;
  alignas(64) int32_t l[kRun];
  for (int32_t k0 = 0; k0 < n; k0 += kRun) {
    const int32_t m = std::min(kRun, n - k0);
    ColumnLevels(column + k0, m, levels, true, l);
    for (int32_t k = 0; k < m; ++k) out[k0 + k] = Grey(l[k]);
  }
}
VSK_HOT_LOOP void GrayColumn(const int64_t* column, int32_t n, TLevels::TView levels, uint32_t* out) {
  GrayLoop(column, n, levels, out);
}
VSK_HOT_LOOP void GrayColumn(const float* column, int32_t n, TLevels::TView levels, uint32_t* out) {
  GrayLoop(column, n, levels, out);
}
VSK_HOT_LOOP void GrayColumn(const double* column, int32_t n, TLevels::TView levels, uint32_t* out) {
  GrayLoop(column, n, levels, out);
}

// A column of the additive mix: red, green and blue each with the cyan, magenta and yellow that
// hold it, a channel that is off adding 0, each limited to 255.
template <class T>
VSK_LOOP_PART void MixLoop(const T* const columns[6], int32_t n, const TLevels::TView levels[6],
                           const bool on[6], uint32_t* __restrict out) {
  constexpr int32_t kRun = 512;
  alignas(64) int32_t l[6][kRun];
  for (int32_t k0 = 0; k0 < n; k0 += kRun) {
    const int32_t m = std::min(kRun, n - k0);
    for (int32_t i = 0; i < 6; ++i)
      ColumnLevels(on[i] ? columns[i] + k0 : nullptr, m, levels[i], on[i], l[i]);
    for (int32_t k = 0; k < m; ++k) {
      const int32_t r = l[0][k] + l[4][k] + l[5][k], g = l[1][k] + l[3][k] + l[5][k],
                    b = l[2][k] + l[3][k] + l[4][k];
      out[k0 + k] = Rgb(std::min(r, 255), std::min(g, 255), std::min(b, 255));
    }
  }
}
VSK_HOT_LOOP void MixColumnOf(const int64_t* const columns[6], int32_t n, const TLevels::TView levels[6],
                              const bool on[6], uint32_t* out) {
  MixLoop(columns, n, levels, on, out);
}

// The levels of integer channels whose tables hold at most 256 levels, as bytes, for the mix 64
// pixels at a time: each channel then takes one or two byte permutations where the table look-ups
// take one load each. Off where a channel that is on has a larger table or none.
struct TMixBytes {
  bool On = false;
  bool Channel[6] = {};
  alignas(64) uint8_t Table[6][256] = {};
  int64_t First[6] = {}, Last[6] = {};

  TMixBytes(const TLevels::TView levels[6], const bool on[6]) {
    On = true;
    for (int32_t i = 0; i < 6; ++i) {
      Channel[i] = on[i];
      if (!on[i]) continue;
      if (!levels[i].Table || levels[i].Last > 255) {
        On = false;
        return;
      }
      First[i] = levels[i].First, Last[i] = levels[i].Last;
      for (int64_t k = 0; k <= Last[i]; ++k) Table[i][k] = static_cast<uint8_t>(levels[i].Table[k]);
    }
  }
};

#if defined(__x86_64__)
VSK_AVX512_BEGIN

// MixLoop for the whole runs of 64 pixels of a column; returns how many pixels it made. A sum
// of levels limited to 255 is the sum of bytes with saturation, as no level is negative.
VSK_AVX512 int32_t MixColumnAVX512(const int64_t* const columns[6], int32_t n, const TMixBytes& bytes,
                                   uint32_t* out) {
  bool wide[6];
  for (int32_t i = 0; i < 6; ++i) wide[i] = bytes.Last[i] >= 128;
  int32_t k = 0;
  for (; k + 64 <= n; k += 64) {
    __m512i l[6];
    for (int32_t i = 0; i < 6; ++i)
      l[i] = bytes.Channel[i]
                 ? ByteLevels64(columns[i] + k, bytes.Table[i], bytes.First[i], bytes.Last[i], wide[i])
                 : _mm512_setzero_si512();
    const __m512i r = _mm512_adds_epu8(_mm512_adds_epu8(l[0], l[4]), l[5]);
    const __m512i g = _mm512_adds_epu8(_mm512_adds_epu8(l[1], l[3]), l[5]);
    const __m512i b = _mm512_adds_epu8(_mm512_adds_epu8(l[2], l[3]), l[4]);
    InterleaveStore(b, g, r, out + k);
  }
  return k;
}
VSK_AVX512_END
#endif

void MixColumn(const int64_t* const columns[6], int32_t n, const TLevels::TView levels[6], const bool on[6],
               const TMixBytes& bytes, uint32_t* out) {
  int32_t done = 0;
#if defined(__x86_64__)
  if (HasAVX512() && bytes.On) done = MixColumnAVX512(columns, n, bytes, out);
#endif
  if (done == n) return;
  const int64_t* rest[6];
  for (int32_t i = 0; i < 6; ++i) rest[i] = columns[i] ? columns[i] + done : nullptr;
  MixColumnOf(rest, n - done, levels, on, out + done);
}
VSK_HOT_LOOP void MixColumn(const double* const columns[6], int32_t n, const TLevels::TView levels[6],
                            const bool on[6], const TMixBytes&, uint32_t* out) {
  MixLoop(columns, n, levels, on, out);
}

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

#if defined(__x86_64__)
// Rows 0 .. 7 of columns 0 .. 7 of a column-major block (columns `stride` apart) into eight
// rows of `rowStride` pixels.
__attribute__((target("avx2"))) void Transpose8AVX2(const uint32_t* from, int32_t stride, uint32_t* to,
                                                    int32_t rowStride) {
  __m256 c[8];
  for (int32_t i = 0; i < 8; ++i) c[i] = _mm256_loadu_ps(reinterpret_cast<const float*>(from + i * stride));
  const __m256 t0 = _mm256_unpacklo_ps(c[0], c[1]), t1 = _mm256_unpackhi_ps(c[0], c[1]);
  const __m256 t2 = _mm256_unpacklo_ps(c[2], c[3]), t3 = _mm256_unpackhi_ps(c[2], c[3]);
  const __m256 t4 = _mm256_unpacklo_ps(c[4], c[5]), t5 = _mm256_unpackhi_ps(c[4], c[5]);
  const __m256 t6 = _mm256_unpacklo_ps(c[6], c[7]), t7 = _mm256_unpackhi_ps(c[6], c[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  const __m256 r[8] = {_mm256_permute2f128_ps(u0, u4, 0x20), _mm256_permute2f128_ps(u1, u5, 0x20),
                       _mm256_permute2f128_ps(u2, u6, 0x20), _mm256_permute2f128_ps(u3, u7, 0x20),
                       _mm256_permute2f128_ps(u0, u4, 0x31), _mm256_permute2f128_ps(u1, u5, 0x31),
                       _mm256_permute2f128_ps(u2, u6, 0x31), _mm256_permute2f128_ps(u3, u7, 0x31)};
  for (int32_t i = 0; i < 8; ++i) _mm256_storeu_ps(reinterpret_cast<float*>(to + i * rowStride), r[i]);
}
#endif

// Rows y0 .. y0 + n - 1 (n at most 8) of the tile's `columns` columns (kStride apart) into `rows`,
// eight rows of kTileX pixels.
template <int32_t kTileX, int32_t kStride>
void TileRows(const uint32_t* tile, int32_t columns, int32_t y0, int32_t n, uint32_t* rows) {
  int32_t x = 0;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && n == 8)
    for (; x + 8 <= columns; x += 8) Transpose8AVX2(tile + x * kStride + y0, kStride, rows + x, kTileX);
#endif
  for (; x < columns; ++x)
    for (int32_t r = 0; r < n; ++r) rows[r * kTileX + x] = tile[x * kStride + y0 + r];
}

// Visits every pixel once, in tiles: the images are stored column by column and the targets row
// by row. `column(x)` gives the filler of column x: fill(y0, y1, piece) writes the pixels
// (0x00RRGGBB) of rows y0 .. y1 - 1 into piece[0 ..]; a tile's pieces of the columns are computed
// one column after the other into a buffer, which is turned into rows eight at a time and handed
// to `store(x0, y, pixels, n)`, the n pixels of row y from column x0 on, so that every cache line
// read or written is taken in one run (rows and columns lie a power of two apart and would
// otherwise evict each other from the caches).
// The first tile may be `lead` columns wide (1 .. 15), so that the others start where the
// target's rows have a cache line boundary. `store` gets the first column of the tile after this
// one too (-1 for none), whose line of the row it may ask for ahead.
template <class TColumn, class TStore>
void ForTiles(int32_t w, int32_t h, TColumn&& column, TStore&& store, int32_t lead = 0) {
  // Whole columns of a 2048-row scan are read in one run each, which the processor's prefetch
  // follows; the buffer (128 KiB) is scratch memory of the worker that paints, not a
  // thread_local array, which every thread of the program would get (and zero) at its start.
  // The tile's columns lie a line more than a power of two apart, so that the eight read for
  // each block of rows do not all fall into one set of the first-level cache.
  constexpr int32_t kTileX = 16, kTileY = 2048, kStride = kTileY + 16;
  TScratch<uint32_t> scratch(size_t{kTileX} * kStride + 8 * kTileX);
  uint32_t* const tile = scratch.data();
  uint32_t* const rows = tile + size_t{kTileX} * kStride;
  lead = lead > 0 && lead < w ? lead : 0;
  // Tile t starts at column Start(t): 0, then lead (when there is one) and every kTileX after.
  const int32_t tiles = lead > 0 ? 1 + (w - lead + kTileX - 1) / kTileX : (w + kTileX - 1) / kTileX;
  auto start = [lead](int32_t t) { return t == 0 ? 0 : lead > 0 ? lead + (t - 1) * kTileX : t * kTileX; };
  for (int32_t y0 = 0; y0 < h; y0 += kTileY)
    for (int32_t t = 0; t < tiles; ++t) {
      const int32_t x0 = start(t), x1 = t + 1 < tiles ? start(t + 1) : w, y1 = std::min(h, y0 + kTileY);
      const int32_t next = t + 1 < tiles ? x1 : -1;
      for (int32_t x = x0; x < x1; ++x) column(x)(y0, y1, tile + (x - x0) * kStride);
      for (int32_t y = y0; y < y1; y += 8) {
        const int32_t n = std::min(8, y1 - y);
        TileRows<kTileX, kStride>(tile, x1 - x0, y - y0, n, rows);
        for (int32_t r = 0; r < n; ++r) store(x0, y + r, rows + r * kTileX, x1 - x0, next);
      }
    }
}

// The first tile's width that lays the others on the cache lines of rows `stride` bytes apart
// from `bits`; 0 where the rows do not all start at the same place of a line.
inline int32_t LineLead(const void* bits, size_t stride) {
  const auto address = reinterpret_cast<uintptr_t>(bits);
  return address % 4 == 0 && stride % 64 == 0 ? static_cast<int32_t>((64 - address % 64) % 64 / 4) : 0;
}

// The filler of a column whose pixels come one at a time from pixel(y).
template <class TPixel>
auto PixelByPixel(TPixel pixel) {
  return [pixel](int32_t y0, int32_t y1, uint32_t* piece) {
    for (int32_t y = y0; y < y1; ++y) piece[y - y0] = pixel(y);
  };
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
  auto* const first = reinterpret_cast<uint32_t*>(bits);
  ForTiles(
      w, h, column,
      [&](int32_t x0, int32_t y, const uint32_t* pixels, int32_t n, int32_t next) {
        auto* p = reinterpret_cast<uint32_t*>(bits + y * stride) + x0;
        // The fourth bytes are read, so each row's line of the next tile is asked for now: every row
        // lies on a page of its own, where the processor's prefetch does not reach.
        if (next >= 0) __builtin_prefetch(p - x0 + next, 1);
        for (int32_t i = 0; i < n; ++i) p[i] = (p[i] & kOpaque) | pixels[i];
      },
      LineLead(first, static_cast<size_t>(stride)));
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
  ForTiles(
      w, h, column,
      [&](int32_t x0, int32_t y, const uint32_t* pixels, int32_t n, int32_t) {
        uint32_t* p = bits + static_cast<size_t>(y) * static_cast<size_t>(w) + x0;
#if defined(__x86_64__)
        // A whole line of the picture goes straight to memory: the picture is larger than the
        // core's caches, and a line that is not fetched before it is overwritten halves the traffic.
        if (n == 16 && reinterpret_cast<uintptr_t>(p) % 64 == 0) {
          const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(kOpaque));
          for (int32_t i = 0; i < 16; i += 4)
            _mm_stream_si128(
                reinterpret_cast<__m128i*>(p + i),
                _mm_or_si128(opaque, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i))));
          return;
        }
#endif
        for (int32_t i = 0; i < n; ++i) p[i] = kOpaque | pixels[i];
      },
      LineLead(bits, static_cast<size_t>(w) * 4));
#if defined(__x86_64__)
  _mm_sfence();  // the streamed lines are seen by every thread that reads the picture after this
#endif
}

VSK_HOT_LOOP int64_t ColumnPeak(const int64_t* column, int32_t n, int64_t peak) {
  for (int32_t y = 0; y < n; ++y) peak = std::max(peak, column[y]);
  return peak;
}

// The count from which a pixel shows its full colour: Round(0.9 x peak), the peak at least 1.
double SaturatingCount(const TIntImage& img, const TImageProps& props) {
  int64_t peak = 1;
  for (int32_t x = 0; x < props.PixX; ++x)
    peak = ColumnPeak(img[static_cast<size_t>(x)].data(), props.PixY, peak);
  return std::nearbyint(0.9 * static_cast<double>(peak));
}

// The counts above C / 2 as an integer bound: count > half exactly when count > BrightBound(C)
// (for counts below 2^53, which a double holds exactly).
int64_t BrightBound(double c) {
  const double half = std::floor(c / 2);
  if (!(half > -9.0e18)) return std::numeric_limits<int64_t>::min();  // NaN too: nothing is at or below it
  return half < 9.0e18 ? static_cast<int64_t>(half) : std::numeric_limits<int64_t>::max();
}

// The smallest and largest value of the bright pixels of a column that are not NaN, in eight
// running limits side by side; returns how many there were.
VSK_HOT_LOOP int64_t BrightColumn(const int64_t* counts, const double* values, int32_t n, int64_t bound,
                                  double* __restrict lo, double* __restrict hi) {
  double l[8], h[8];
  int64_t t[8];
  for (int32_t k = 0; k < 8; ++k) l[k] = lo[k], h[k] = hi[k], t[k] = 0;
  auto visit = [bound](int64_t count, double v, double& low, double& high, int64_t& taken) {
    const bool take = (count > bound) & (v == v);
    low = take & (v < low) ? v : low;
    high = take & (v > high) ? v : high;
    taken += take;
  };
  int32_t y = 0;
  for (; y + 8 <= n; y += 8)
    for (int32_t k = 0; k < 8; ++k) visit(counts[y + k], values[y + k], l[k], h[k], t[k]);
  for (; y < n; ++y) visit(counts[y], values[y], l[0], h[0], t[0]);
  int64_t taken = 0;
  for (int32_t k = 0; k < 8; ++k) lo[k] = l[k], hi[k] = h[k], taken += t[k];
  return taken;
}

// The sums of the bright pixels' counts, count x value and count x value², in the pixels' order.
struct TWeightedSums {
  double W = 0, WX = 0, WXX = 0;
};
// The terms of a pixel: a pixel left out adds 0 x 0, which leaves every sum as it is (none of
// them is ever -0).
inline void WeightedTerms(int64_t count, double v, int64_t bound, double& w, double& wx, double& wxx) {
  const bool take = count > bound && v == v;
  w = take ? std::abs(static_cast<double>(count)) : 0.0;
  const double x = take ? v : 0.0;
  wx = w * x;
  wxx = w * x * x;
}

void WeightedInOrder(const int64_t* counts, const double* values, int32_t n, int64_t bound, double& w0,
                     double& w1, double& w2) {
  for (int32_t y = 0; y < n; ++y) {
    double w, wx, wxx;
    WeightedTerms(counts[y], values[y], bound, w, wx, wxx);
    w0 += w;
    w1 += wx;
    w2 += wxx;
  }
}

#if defined(__x86_64__)
// The sums of a block of pixels, rounded after every addition as WeightedInOrder adds them, without
// waiting for each sum before the next. While a sum s lies in one binade [E, 2E), every rounded
// sum is s plus the term rounded to the binade's grid u = E / 2^52: (a + 1.5 E) - 1.5 E rounds a
// to that grid when 0 <= a < E / 2, and such multiples of u add up exactly while they stay below
// 2E. So the block's terms are rounded and added four at a time, and the result is the plain
// one whenever no term is negative or too large, none lies half-way between two grid points
// (where the plain sum's rounding to even depends on s) and the sum stays below 2E. Otherwise,
// and while s is not yet a positive normal number, that sum of the block is added in order.
struct TGridSum {
  __m256d Shift, Half, Sum, Least, Most, Off;
  double E, Limit;
  bool On;
};

__attribute__((target("avx2"))) inline void GridStart(TGridSum& g, double s) {
  g.On = s >= std::numeric_limits<double>::min() && s < std::numeric_limits<double>::infinity();
  g.E = std::bit_cast<double>(std::bit_cast<uint64_t>(s) & 0x7FF0000000000000u);
  g.Limit = 0.5 * g.E;
  g.Shift = _mm256_set1_pd(1.5 * g.E);
  g.Half = _mm256_set1_pd(g.E * 0x1p-53);
  g.Sum = g.Least = g.Most = g.Off = _mm256_setzero_pd();
}
// A NaN term cannot be: a taken weight is at least 1 and a value that is left out is 0. An
// infinite one shows in the sum.
__attribute__((target("avx2"))) inline void GridAdd(TGridSum& g, __m256d a) {
  const __m256d r = _mm256_sub_pd(_mm256_add_pd(a, g.Shift), g.Shift);
  g.Off =
      _mm256_max_pd(g.Off, _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(r, a)));  // exact, then |.|
  g.Least = _mm256_min_pd(g.Least, a);
  g.Most = _mm256_max_pd(g.Most, a);
  g.Sum = _mm256_add_pd(g.Sum, r);
}
__attribute__((target("avx2"))) inline double Lanes(__m256d v, int op) {
  alignas(32) double l[4];
  _mm256_store_pd(l, v);
  if (op < 0) return std::min(std::min(l[0], l[1]), std::min(l[2], l[3]));
  if (op > 0) return std::max(std::max(l[0], l[1]), std::max(l[2], l[3]));
  return (l[0] + l[1]) + (l[2] + l[3]);
}
// The sum after the block, or NaN when the block must be added in order.
__attribute__((target("avx2"))) inline double GridEnd(const TGridSum& g, double s) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  if (!g.On || Lanes(g.Least, -1) < 0 || !(Lanes(g.Most, 1) < g.Limit) || !(Lanes(g.Off, 1) < g.E * 0x1p-53))
    return kNaN;
  const double total = s + Lanes(g.Sum, 0);
  return total < 2 * g.E ? total : kNaN;
}

// min(a, b) is a < b ? a : b and max(a, b) a > b ? a : b, as BrightColumn takes a value beyond
// its limit.
__attribute__((target("avx2"))) inline void BrightAdd(__m256d v, __m256d take, __m256d& lo, __m256d& hi,
                                                      __m256i& taken) {
  const __m256d inf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  lo = _mm256_min_pd(_mm256_blendv_pd(inf, v, take), lo);
  hi = _mm256_max_pd(_mm256_blendv_pd(_mm256_sub_pd(_mm256_setzero_pd(), inf), v, take), hi);
  taken = _mm256_sub_epi64(taken, _mm256_castpd_si256(take));
}

// With Bright, the bright range of BrightColumn too, in the same read of the column: its eight
// running limits as two vectors of four, each pixel in the lane BrightColumn gives it.
template <bool Bright>
__attribute__((target("avx2"))) int64_t WeightedAVX2(const int64_t* counts, const double* values, int32_t n,
                                                     int64_t bound, double& w0, double& w1, double& w2,
                                                     double* lo = nullptr, double* hi = nullptr) {
  constexpr int32_t kBlock = 64;
  const __m256i boundI = _mm256_set1_epi64x(bound), magic = _mm256_set1_epi64x(0x4330000000000000),
                exactI = _mm256_set1_epi64x((int64_t{1} << 52) - 1);
  const __m256d magicD = _mm256_set1_pd(0x1p52);
  __m256d lows[2] = {}, highs[2] = {};
  __m256i taken = _mm256_setzero_si256();
  if constexpr (Bright)
    for (int32_t i = 0; i < 2; ++i)
      lows[i] = _mm256_loadu_pd(lo + 4 * i), highs[i] = _mm256_loadu_pd(hi + 4 * i);
  int32_t y0 = 0;
  for (; y0 + kBlock <= n; y0 += kBlock) {
    // The weights are whole counts: their sums are exact, in any order, below 2^53.
    __m256d g0 = _mm256_setzero_pd();
    TGridSum g1, g2;
    GridStart(g1, w1), GridStart(g2, w2);
    __m256i beyond = _mm256_setzero_si256();
    for (int32_t y = y0; y < y0 + kBlock; y += 4) {
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counts + y));
      const __m256d v = _mm256_loadu_pd(values + y);
      const __m256d take =
          _mm256_and_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(c, boundI)), _mm256_cmp_pd(v, v, _CMP_ORD_Q));
      if constexpr (Bright) {
        if ((y & 4) == 0)
          BrightAdd(v, take, lows[0], highs[0], taken);
        else
          BrightAdd(v, take, lows[1], highs[1], taken);
      }
      // Counts 0 .. 2^52 - 1 convert exactly through the exponent of 2^52; a taken count outside
      // that range sends the block the plain way.
      beyond = _mm256_or_si256(
          beyond, _mm256_and_si256(_mm256_castpd_si256(take),
                                   _mm256_or_si256(_mm256_cmpgt_epi64(c, exactI),
                                                   _mm256_cmpgt_epi64(_mm256_setzero_si256(), c))));
      const __m256d cd = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(c, magic)), magicD);
      const __m256d w = _mm256_and_pd(cd, take), x = _mm256_and_pd(v, take);
      const __m256d wx = _mm256_mul_pd(w, x);
      g0 = _mm256_add_pd(g0, w);
      GridAdd(g1, wx), GridAdd(g2, _mm256_mul_pd(wx, x));
    }
    const bool plain = !_mm256_testz_si256(beyond, beyond);
    const double total0 = w0 + Lanes(g0, 0);
    const double s0 = plain || !(total0 < 0x1p53) ? NAN : total0, s1 = plain ? NAN : GridEnd(g1, w1),
                 s2 = plain ? NAN : GridEnd(g2, w2);
    if (s0 == s0 && s1 == s1 && s2 == s2) {
      w0 = s0, w1 = s1, w2 = s2;
      continue;
    }
    // Only the sums that could not be taken side by side are added in order.
    double p0 = w0, p1 = w1, p2 = w2;
    WeightedInOrder(counts + y0, values + y0, kBlock, bound, p0, p1, p2);
    w0 = s0 == s0 ? s0 : p0, w1 = s1 == s1 ? s1 : p1, w2 = s2 == s2 ? s2 : p2;
  }
  WeightedInOrder(counts + y0, values + y0, n - y0, bound, w0, w1, w2);
  if constexpr (!Bright) return 0;
  for (int32_t i = 0; i < 2; ++i)
    _mm256_storeu_pd(lo + 4 * i, lows[i]), _mm256_storeu_pd(hi + 4 * i, highs[i]);
  alignas(32) int64_t t[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(t), taken);
  // The rest lies in the same lanes from y0 on, as y0 is a multiple of eight.
  return t[0] + t[1] + t[2] + t[3] + BrightColumn(counts + y0, values + y0, n - y0, bound, lo, hi);
}
#endif

void WeightedColumn(const int64_t* counts, const double* values, int32_t n, int64_t bound,
                    TWeightedSums& sums) {
  double w0 = sums.W, w1 = sums.WX, w2 = sums.WXX;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2)
    WeightedAVX2<false>(counts, values, n, bound, w0, w1, w2);
  else
#endif
    WeightedInOrder(counts, values, n, bound, w0, w1, w2);
  sums = {w0, w1, w2};
}

// The value range of the bright pixels (count above C / 2); false when there is none.
// With sums, their weighted sums too, each column taken while it is in the cache.
bool BrightRange(const TIntImage& img, const TFLTImage& values, const TImageProps& props, double c,
                 double& lo, double& hi, TWeightedSums* sums = nullptr) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double los[8], his[8];
  std::fill(los, los + 8, kInf);
  std::fill(his, his + 8, -kInf);
  const int64_t bound = BrightBound(c);
  int64_t taken = 0;
  for (int32_t x = 0; x < props.PixX; ++x) {
    const int64_t* counts = img[static_cast<size_t>(x)].data();
    const double* column = values[static_cast<size_t>(x)].data();
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (sums && avx2) {
      taken += WeightedAVX2<true>(counts, column, props.PixY, bound, sums->W, sums->WX, sums->WXX, los, his);
      continue;
    }
#endif
    taken += BrightColumn(counts, column, props.PixY, bound, los, his);
    if (sums) WeightedColumn(counts, column, props.PixY, bound, *sums);
  }
  if (taken == 0) return false;
  lo = *std::min_element(los, los + 8);
  hi = *std::max_element(his, his + 8);
  return true;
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
    for (size_t i = 0; i < Table.size(); ++i) Shown[i] = Colored ? Table[i] : EmptyPixel;
    const TLevels::TView count = Count.View();
    if (Darkened && count.Table)
      for (int64_t i = 0; i <= count.Last; ++i)
        DarkMasks.push_back(static_cast<uint32_t>(255 - count.Table[i]) * 0x010101u);
    Bytes = std::make_unique<TFLIMBytes>(Shown.data(), Darkened, count);
  }

  // The pixels of a column's rows y0 .. y1 - 1, as operator() gives them one by one.
  template <class TCount>
  void Column(const TCount* counts, const double* values, int32_t y0, int32_t y1, uint32_t* out) const {
    FLIMColumn(counts + y0, values + y0, y1 - y0, Shown.data(), Darkened, Value.View(), Count.View(),
               DarkMasks.empty() ? nullptr : DarkMasks.data(), *Bytes, out);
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
  std::array<uint32_t, 256> Shown{};  // the colour table, or the empty range's colour throughout
  std::vector<uint32_t> DarkMasks;    // the darkening bytes of the integer counts of the table
  std::unique_ptr<TFLIMBytes> Bytes;  // the same as byte tables
};

template <class TCounts, class TBitmap>
void DrawFLIM(const TCounts& img, const TFLTImage& flt, const TImageProps& props, const TFLIMScale& scale,
              TBitmap& bmp) {
  const TFLIMPixels pixels(scale);
  Paint(bmp, props, Fits(props, img, flt), [&](int32_t x) {
    const auto* counts = img[static_cast<size_t>(x)].data();
    const double* values = flt[static_cast<size_t>(x)].data();
    return [&pixels, counts, values](int32_t y0, int32_t y1, uint32_t* piece) {
      pixels.Column(counts, values, y0, y1, piece);
    };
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
    return [&levels, column](int32_t y0, int32_t y1, uint32_t* piece) {
      GrayColumn(column + y0, y1 - y0, levels.View(), piece);
    };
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
  const bool on[6] = {ch[0].On, ch[1].On, ch[2].On, cyan, magenta, yellow};
  TLevels::TView views[6];
  for (int32_t i = 0; i < 6; ++i) views[i] = ch[i].Levels.View();
  const TMixBytes bytes(views, on);
  Paint(bmp, props, fits, [&](int32_t x) {
    const TValue* col[6] = {};
    for (int32_t i = 0; i < 6; ++i)
      if (on[i]) col[i] = (*images[i])[static_cast<size_t>(x)].data();
    return [&on, &views, &bytes, col](int32_t y0, int32_t y1, uint32_t* piece) {
      const TValue* from[6];
      for (int32_t i = 0; i < 6; ++i) from[i] = col[i] ? col[i] + y0 : nullptr;
      MixColumn(from, y1 - y0, views, on, bytes, piece);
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
  // The count-weighted spread of the bright pixels' lifetimes cuts off outliers.
  TWeightedSums sums;
  if (BrightRange(img, flt, props, c, minFLT, maxFLT, &sums) && maxFLT == minFLT) {
    if (minFLT > 0) minFLT = 0;
    if (maxFLT == 0) maxFLT = 1;
  }
  const double sumW = sums.W, sumWX = sums.WX, sumWXX = sums.WXX;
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

void image_detail::SpreadSums(const TIntImage& img, const TFLTImage& flt, const TImageProps& props,
                              int64_t bound, double& w, double& wx, double& wxx) {
  TWeightedSums sums;
  if (Fits(props, img, flt))
    for (int32_t x = 0; x < props.PixX; ++x)
      WeightedColumn(img[static_cast<size_t>(x)].data(), flt[static_cast<size_t>(x)].data(), props.PixY,
                     bound, sums);
  w = sums.W, wx = sums.WX, wxx = sums.WXX;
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
    return PixelByPixel([&levels, column, sat](int32_t y) {
      const int64_t v = column[y];
      return static_cast<double>(v) >= sat ? Rgb(255, 0, 0) : Grey(levels(v));
    });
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
