#include "foundation/ColorHelper.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "foundation/ColorSchemes.h"
#include "platform/Rounding.h"
#include "platform/registry/Registry.h"

namespace vsk {

namespace {

uint8_t ClampChannel(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<uint8_t>(std::clamp(RoundToInt32(v), 0, 255));
}

TStyleColors& ActiveStyle() {
  static TStyleColors style = DefaultStyleColors();
  return style;
}

std::atomic<TColor> gLinkColor{DefaultLinkColor};
std::atomic<int32_t> gColorSchemeIndex{0};

}  // namespace

TColor InterpolCol(TColor a, TColor b, float percent) {
  const double w = std::isnan(percent) ? 0.5 : percent / 100.0;
  auto mix = [w](uint8_t x, uint8_t y) { return ClampChannel(x * w + y * (1 - w)); };
  return RGBToColor(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)),
                    mix(GetBValue(a), GetBValue(b)));
}

void AddOverlay(TColor a, TColor& d) {
  d = RGBToColor(std::max(GetRValue(a), GetRValue(d)), std::max(GetGValue(a), GetGValue(d)),
                 std::max(GetBValue(a), GetBValue(d)));
}

TColor SchemeCol(float position, std::span<const TColor> scheme) {
  if (scheme.empty() || !std::isfinite(position)) return clBlack;
  const int32_t high = static_cast<int32_t>(scheme.size()) - 1;
  if (position <= 0) return scheme[0];
  if (position >= 1) return scheme[static_cast<size_t>(high)];
  const float p = position * static_cast<float>(high);
  const int32_t i = static_cast<int32_t>(p);
  return SchemeMix(p - static_cast<float>(i), TSchemeKey(scheme[static_cast<size_t>(std::clamp(i, 0, high))]),
                   TSchemeKey(scheme[static_cast<size_t>(std::clamp(i + 1, 0, high))]));
}

TSchemeTable::TSchemeTable(std::span<const TColor> scheme) : Keys(scheme.begin(), scheme.end()) {
  for (const TSchemeKey& k : Keys) {
    R.push_back(k.R);
    G.push_back(k.G);
    B.push_back(k.B);
    Length.push_back(k.Length);
  }
}

#if defined(__x86_64__)
namespace {

// Four positions at a time with the same operations, in the same order and precision, as
// SchemeMix: IEEE sums, products, quotients and square roots are exact in every lane, and no
// multiply-add is formed, so the colours are those of the one-at-a-time path.
#define VSK_AVX2 __attribute__((target("avx2"), always_inline)) inline

VSK_AVX2 __m256d RoundSmall4(__m256d v) {
  const __m256d shift = _mm256_set1_pd(6755399441055744.0);
  return _mm256_sub_pd(_mm256_add_pd(v, shift), shift);
}
// key[up] * f + key[lo] * g, lane by lane.
VSK_AVX2 __m256d Gather4(const double* key, __m128i index) {
  // The masked form with an explicit source: the plain one leaves its source undefined.
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), key, index, all, 8);
}
VSK_AVX2 __m256d Mix4(const double* key, __m128i lo, __m128i up, __m256d f, __m256d g) {
  return _mm256_add_pd(_mm256_mul_pd(Gather4(key, up), f), _mm256_mul_pd(Gather4(key, lo), g));
}
// round(c / l * t) where l is not 0, c where it is; then clamped to 0..255.
VSK_AVX2 __m256d Scale4(__m256d c, __m256d l, __m256d t, __m256d lit) {
  const __m256d s = RoundSmall4(_mm256_mul_pd(_mm256_div_pd(c, l), t));
  return _mm256_min_pd(_mm256_max_pd(_mm256_blendv_pd(c, s, lit), _mm256_setzero_pd()),
                       _mm256_set1_pd(255.0));
}

__attribute__((target("avx2"))) size_t SampleAVX2(const float* positions, size_t n, int32_t high,
                                                  const double* keyR, const double* keyG, const double* keyB,
                                                  const double* keyL, TColor first, TColor last,
                                                  TColor* out) {
  const __m128 highF = _mm_set1_ps(static_cast<float>(high)), one = _mm_set1_ps(1.0f),
               zero = _mm_setzero_ps();
  const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128i firstI = _mm_set1_epi32(static_cast<int32_t>(first)),
                lastI = _mm_set1_epi32(static_cast<int32_t>(last));
  const __m128i highI = _mm_set1_epi32(high), zeroI = _mm_setzero_si128(), oneI = _mm_set1_epi32(1);
  size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128 pos = _mm_loadu_ps(positions + k);
    const __m128 p = _mm_mul_ps(pos, highF);
    const __m128i i = _mm_cvttps_epi32(p);
    const __m128 f = _mm_sub_ps(p, _mm_cvtepi32_ps(i));
    const __m128i lo = _mm_min_epi32(_mm_max_epi32(i, zeroI), highI);
    const __m128i up = _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(i, oneI), zeroI), highI);
    const __m256d fd = _mm256_cvtps_pd(f), gd = _mm256_cvtps_pd(_mm_sub_ps(one, f));
    __m256d r = RoundSmall4(Mix4(keyR, lo, up, fd, gd));
    __m256d g = RoundSmall4(Mix4(keyG, lo, up, fd, gd));
    __m256d b = RoundSmall4(Mix4(keyB, lo, up, fd, gd));
    const __m256d l = _mm256_sqrt_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(r, r), _mm256_mul_pd(g, g)), _mm256_mul_pd(b, b)));
    const __m256d t = Mix4(keyL, lo, up, fd, gd);
    const __m256d lit = _mm256_cmp_pd(l, _mm256_setzero_pd(), _CMP_NEQ_OQ);
    r = Scale4(r, l, t, lit), g = Scale4(g, l, t, lit), b = Scale4(b, l, t, lit);
    __m128i c = _mm_or_si128(
        _mm256_cvttpd_epi32(r),
        _mm_or_si128(_mm_slli_epi32(_mm256_cvttpd_epi32(g), 8), _mm_slli_epi32(_mm256_cvttpd_epi32(b), 16)));
    // The ends as the one-at-a-time path has them: the first key at or below 0, the last at or
    // above 1, black for NaN and the infinities.
    c = _mm_blendv_epi8(c, firstI, _mm_castps_si128(_mm_cmple_ps(pos, zero)));
    c = _mm_blendv_epi8(c, lastI, _mm_castps_si128(_mm_cmpge_ps(pos, one)));
    const __m128 finite = _mm_cmplt_ps(_mm_andnot_ps(sign, pos), infinity);  // false for NaN
    c = _mm_and_si128(c, _mm_castps_si128(finite));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), c);
  }
  return k;
}
#undef VSK_AVX2

}  // namespace
#endif

void TSchemeTable::Sample(const float* positions, size_t n, TColor* out) const {
  size_t k = 0;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && Keys.size() >= 2) {
    k = SampleAVX2(positions, n, static_cast<int32_t>(Keys.size()) - 1, R.data(), G.data(), B.data(),
                   Length.data(), Keys.front().Color, Keys.back().Color, out);
  }
#endif
  for (; k < n; ++k) out[k] = (*this)(positions[k]);
}

TColor SchemeCol(float position, float brightness, std::span<const TColor> scheme) {
  float percent = brightness * 100;
  percent = std::isnan(percent) ? 0 : std::clamp(percent, 0.0f, 100.0f);
  return InterpolCol(SchemeCol(position, scheme), clBlack, percent);
}

TColor WLtoColor(float wl) {
  static constexpr float kBounds[] = {380, 420, 440, 490, 510, 580, 645, 700, 780};
  int band = 9;  // also for NaN, which exceeds no bound and falls through every test
  for (int i = 0; i < 9; ++i) {
    if (wl <= kBounds[i]) {
      band = i;
      break;
    }
  }
  float r = 0, g = 0, b = 0, intensity = 1;
  switch (band) {
    case 0:
      r = 0.8f, b = 0.8f;
      break;
    case 1:
      r = (440 - wl) / 60, g = (1 - (440 - wl) / 60) * 0.6f, b = 1;
      intensity = (wl - 380) * 0.2f / 40 + 0.8f;
      break;
    case 2:
      r = (440 - wl) / 60, g = (1 - (440 - wl) / 60) * 0.6f, b = 1;
      break;
    case 3:
      g = (wl - 440) * 0.4f / 50 + 0.6f, b = 1;
      break;
    case 4:
      g = 1, b = (510 - wl) / 20;
      break;
    case 5:
      r = (wl - 510) / 70, g = 1;
      break;
    case 6:
      r = 1, g = (645 - wl) / 65;
      break;
    case 7:
      r = 1;
      break;
    case 8:
      r = 1, intensity = (780 - wl) * 0.2f / 80 + 0.8f;
      break;
    default:
      r = 0.8f;
      break;
  }
  auto channel = [intensity](float c) { return ClampChannel(c * intensity * 255.0f); };
  return RGBToColor(channel(r), channel(g), channel(b));
}

TColor IntermediateColor(TColor a, TColor b, double weight) {
  if (weight < 0) return b;
  if (weight > 1) return a;
  auto mix = [weight](uint8_t x, uint8_t y) { return ClampChannel(x * weight + y * (1 - weight)); };
  return RGBToColor(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)),
                    mix(GetBValue(a), GetBValue(b)));
}

TColor LTToColor(float lifetime, float fullScale) {
  return SchemeCol(lifetime / fullScale, LTLUT());
}

TColor TitleButtonFontColor(bool active) {
  return active ? 0x29A837 : clWhite;
}
TColor TitleButtonFrameColor(bool active) {
  return active ? 0x29A837 : 0x66665C;
}

TStyleColors DefaultStyleColors() {
  TStyleColors s;
  s.Panel = RGBToColor(0x2D, 0x2D, 0x30);
  s.ButtonNormal = RGBToColor(0x3E, 0x3E, 0x42);
  s.ButtonHot = RGBToColor(0x50, 0x50, 0x56);
  s.ButtonPressed = RGBToColor(0x1C, 0x97, 0xEA);
  s.Border = RGBToColor(0x9A, 0x9A, 0x9A);
  s.ButtonFont = RGBToColor(0xE6, 0xE6, 0xE6);
  s.WindowText = RGBToColor(0xE6, 0xE6, 0xE6);
  s.GrayText = RGBToColor(0x80, 0x80, 0x80);
  s.EditBackground = RGBToColor(0x1E, 0x1E, 0x1E);
  s.EditText = RGBToColor(0xF0, 0xF0, 0xF0);
  return s;
}

const TStyleColors& StyleColors() {
  return ActiveStyle();
}
void SetStyleColors(const TStyleColors& colors) {
  ActiveStyle() = colors;
}

TColor clButtonFont() {
  return StyleColors().ButtonFont;
}
TColor clDrag() {
  return IntermediateColor(StyleColors().Panel, clWhite, 0.85);
}
TColor clHelpTextColor() {
  return IntermediateColor(clButtonFont(), clBlack, 0.75);
}

TColor clLinkColor() {
  return gLinkColor.load(std::memory_order_relaxed);
}
void SetLinkColor(TColor color) {
  gLinkColor.store(color, std::memory_order_relaxed);
}

int32_t ColorSchemeIndex() {
  return gColorSchemeIndex.load(std::memory_order_relaxed);
}
void SetColorSchemeIndex(int32_t index) {
  gColorSchemeIndex.store(index, std::memory_order_relaxed);
}

void LoadUserRegistrySettings() {
  SetColorSchemeIndex(0);
  auto key = RegistryKey::OpenRead(rrCurrentUser, ColorSettingsKey);
  if (!key) return;
  if (auto v = key->ReadInteger("ColorSchemeIndex")) SetColorSchemeIndex(*v);
  if (auto v = key->ReadInteger("LinkColor")) SetLinkColor(static_cast<TColor>(*v));
}

bool SaveUserRegistrySettings() {
  auto key = RegistryKey::OpenWrite(rrCurrentUser, ColorSettingsKey);
  if (!key) return false;
  const bool ok = key->WriteInteger("ColorSchemeIndex", ColorSchemeIndex()) &&
                  key->WriteInteger("LinkColor", static_cast<int32_t>(clLinkColor()));
  return key->Flush() && ok;
}

}  // namespace vsk
