#include "foundation/ColorHelper.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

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

namespace {

// The colour every position of bucket k gets, or kMixed when that cannot be shown.
//
// For the positions of the bucket, p = position x high lies in [pa, pb] (the product rounds
// monotonically); where both ends have the same integer part i, f = p - i (exact) lies in
// [fa, fb]. Each interpolated channel up x f + lo x (1 - f) is then within a margin of the
// straight line between its values at fa and fb: 1 - f is rounded to single precision (off by at
// most 2^-25), the double products are exact and the sum is off by far less than 2^-40. The margin
// taken, 2^-22 of the keys' sum, covers both. When the rounded channels at both ends of that band
// agree, every position rounds to them (the rounding is monotonic); so for the brightness target
// T and each channel's round(c / L x T), which only grows with T. A bucket that passes every test
// has one colour, the one SchemeMix gives for any of its positions.
uint32_t BucketColor(const std::vector<TSchemeKey>& keys, int32_t k, int32_t buckets) {
  using scheme_detail::Channel;
  using scheme_detail::RoundSmall;
  constexpr double kMargin = 1.0 / (1 << 22);
  const int32_t high = static_cast<int32_t>(keys.size()) - 1;
  const float a = static_cast<float>(k) / static_cast<float>(buckets);
  const float b = std::nextafter(static_cast<float>(k + 1) / static_cast<float>(buckets), 0.0f);
  const float pa = a * static_cast<float>(high), pb = b * static_cast<float>(high);
  const auto i = static_cast<int32_t>(pa);
  if (static_cast<int32_t>(pb) != i || i < 0 || i > high) return TSchemeTable::kMixed;
  const double fa = pa - static_cast<float>(i), fb = pb - static_cast<float>(i);
  const TSchemeKey& lo = keys[static_cast<size_t>(std::clamp(i, 0, high))];
  const TSchemeKey& up = keys[static_cast<size_t>(std::clamp(i + 1, 0, high))];
  // The rounded value of lo + (up - lo) f over the bucket, or -1 when it is not one value.
  auto band = [fa, fb](double l, double u, double& least, double& most) {
    const double va = l + (u - l) * fa, vb = l + (u - l) * fb, m = (l + u + 1) * kMargin;
    least = std::min(va, vb) - m;
    most = std::max(va, vb) + m;
  };
  double c[3];
  const double los[3] = {lo.R, lo.G, lo.B}, ups[3] = {up.R, up.G, up.B};
  for (int ch = 0; ch < 3; ++ch) {
    double least, most;
    band(los[ch], ups[ch], least, most);
    c[ch] = RoundSmall(least);
    if (RoundSmall(most) != c[ch]) return TSchemeTable::kMixed;
  }
  const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  if (l != 0) {
    double least, most;
    band(lo.Length, up.Length, least, most);
    for (double& channel : c) {
      const double q = channel / l;
      const double first = RoundSmall(q * least);
      if (RoundSmall(q * most) != first) return TSchemeTable::kMixed;
      channel = first;
    }
  }
  return RGBToColor(Channel(c[0]), Channel(c[1]), Channel(c[2]));
}

std::shared_ptr<const std::vector<uint32_t>> MakeBuckets(const std::vector<TSchemeKey>& keys) {
  using T = TSchemeTable;
  auto buckets = std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(T::kBuckets));
  uint32_t mixed = 0;
  for (int32_t k = 0; k < T::kBuckets; ++k) {
    uint32_t& b = (*buckets)[static_cast<size_t>(k)];
    b = BucketColor(keys, k, T::kBuckets);
    if (b != T::kMixed) continue;
    b = T::kMixed | mixed++;
    for (int32_t f = 0; f < T::kSubBuckets; ++f)
      buckets->push_back(BucketColor(keys, k * T::kSubBuckets + f, T::kBuckets * T::kSubBuckets));
  }
  return buckets;
}

// The buckets of the last few schemes: views make a table per colouring, and the scheme rarely
// changes between them.
std::shared_ptr<const std::vector<uint32_t>> SharedBuckets(const std::vector<TSchemeKey>& keys) {
  struct TEntry {
    std::vector<TColor> Colors;
    std::shared_ptr<const std::vector<uint32_t>> Buckets;
  };
  constexpr size_t kKept = 8;
  static std::mutex lock;
  static std::vector<TEntry> kept;
  std::vector<TColor> colors(keys.size());
  std::transform(keys.begin(), keys.end(), colors.begin(), [](const TSchemeKey& key) { return key.Color; });
  const std::lock_guard<std::mutex> hold(lock);
  for (size_t e = 0; e < kept.size(); ++e)
    if (kept[e].Colors == colors) {
      std::rotate(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(e),
                  kept.begin() + static_cast<std::ptrdiff_t>(e) + 1);
      return kept.front().Buckets;
    }
  if (kept.size() == kKept) kept.pop_back();
  kept.insert(kept.begin(), TEntry{std::move(colors), MakeBuckets(keys)});
  return kept.front().Buckets;
}

// The colour of a position outside 0 < p < 1 or NaN: the first key at or below 0, the last at or
// above 1, black for NaN and the infinities.
inline uint32_t EndColor(float p, TColor first, TColor last) {
  if (!std::isfinite(p)) return clBlack;
  return p <= 0 ? first : last;
}

}  // namespace

TSchemeTable::TSchemeTable(std::span<const TColor> scheme) : Keys(scheme.begin(), scheme.end()) {
  if (!Keys.empty()) Buckets = SharedBuckets(Keys);
}

double TSchemeTable::MixedShare() const {
  if (!Buckets) return 0;
  return static_cast<double>(std::count(Buckets->begin() + kBuckets, Buckets->end(), kMixed)) /
         (static_cast<double>(kBuckets) * kSubBuckets);
}

#if defined(__x86_64__)
namespace {

// Eight positions at a time: the bucket colours gathered, the ends blended in as EndColor gives
// them; returns how many were done and leaves the lanes of mixed buckets kMixed.
__attribute__((target("avx2"))) size_t SampleAVX2(const float* positions, size_t n, const uint32_t* buckets,
                                                  TColor first, TColor last, TColor* out, bool& mixed) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f),
               scale = _mm256_set1_ps(static_cast<float>(TSchemeTable::kBuckets));
  const __m256 infinity = _mm256_set1_ps(std::numeric_limits<float>::infinity());
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256i firstI = _mm256_set1_epi32(static_cast<int32_t>(first)),
                lastI = _mm256_set1_epi32(static_cast<int32_t>(last));
  const __m256i mixedI = _mm256_set1_epi32(static_cast<int32_t>(TSchemeTable::kMixed));
  const __m256 fineScale = _mm256_set1_ps(static_cast<float>(TSchemeTable::kBuckets * TSchemeTable::kSubBuckets));
  const __m256i subMask = _mm256_set1_epi32(TSchemeTable::kSubBuckets - 1),
                firstSub = _mm256_set1_epi32(TSchemeTable::kBuckets);
  __m256i anyMixed = _mm256_setzero_si256();
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256 pos = _mm256_loadu_ps(positions + k);
    const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(pos, zero, _CMP_GT_OQ), _mm256_cmp_ps(pos, one, _CMP_LT_OQ));
    const __m256i index = _mm256_and_si256(_mm256_cvttps_epi32(_mm256_mul_ps(pos, scale)), _mm256_castps_si256(inside));
    __m256i looked = _mm256_i32gather_epi32(reinterpret_cast<const int*>(buckets), index, 4);
    // Lanes of mixed buckets look again in their finer buckets.
    const __m256i coarse = _mm256_cmpeq_epi32(_mm256_and_si256(looked, mixedI), mixedI);
    if (!_mm256_testz_si256(coarse, coarse)) {
      const __m256i fine = _mm256_and_si256(_mm256_cvttps_epi32(_mm256_mul_ps(pos, fineScale)), subMask);
      const __m256i at = _mm256_add_epi32(
          _mm256_add_epi32(_mm256_slli_epi32(_mm256_andnot_si256(mixedI, looked), TSchemeTable::kSubBits), fine),
          firstSub);
      looked = _mm256_mask_i32gather_epi32(looked, reinterpret_cast<const int*>(buckets), at, coarse, 4);
    }
    __m256i ends = _mm256_blendv_epi8(lastI, firstI, _mm256_castps_si256(_mm256_cmp_ps(pos, zero, _CMP_LE_OQ)));
    const __m256 finite = _mm256_cmp_ps(_mm256_andnot_ps(sign, pos), infinity, _CMP_LT_OQ);  // false for NaN
    ends = _mm256_and_si256(ends, _mm256_castps_si256(finite));
    const __m256i c = _mm256_blendv_epi8(ends, looked, _mm256_castps_si256(inside));
    anyMixed = _mm256_or_si256(anyMixed, _mm256_cmpeq_epi32(c, mixedI));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), c);
  }
  mixed = !_mm256_testz_si256(anyMixed, anyMixed);
  return k;
}

}  // namespace
#endif

void TSchemeTable::Sample(const float* positions, size_t n, TColor* out) const {
  if (!Buckets) {
    for (size_t k = 0; k < n; ++k) out[k] = (*this)(positions[k]);
    return;
  }
  const uint32_t* buckets = Buckets->data();
  const TColor first = Keys.front().Color, last = Keys.back().Color;
  size_t k = 0;
  bool mixed = false;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) k = SampleAVX2(positions, n, buckets, first, last, out, mixed);
#endif
  for (size_t j = k; j < n; ++j) {
    const float p = positions[j];
    if (!(p > 0 && p < 1)) {
      out[j] = EndColor(p, first, last);
      continue;
    }
    uint32_t c = buckets[static_cast<size_t>(p * static_cast<float>(kBuckets))];
    if ((c & kMixed) == kMixed)
      c = buckets[kBuckets + (static_cast<size_t>(c & ~kMixed) << kSubBits) +
                  (static_cast<size_t>(p * static_cast<float>(kBuckets * kSubBuckets)) & (kSubBuckets - 1))];
    out[j] = c;
  }
  // A colour never has its fourth byte set, so kMixed marks the positions still to compute.
  if (mixed || k < n)
    for (size_t j = 0; j < n; ++j)
      if (out[j] == kMixed) out[j] = (*this)(positions[j]);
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
