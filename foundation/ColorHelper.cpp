#include "foundation/ColorHelper.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "foundation/ColorSchemes.h"
#include "platform/Rounding.h"
#include "platform/registry/Registry.h"

namespace vsk {

namespace {

uint8_t ClampChannel(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<uint8_t>(std::clamp(RoundToInt32(v), 0, 255));
}

double ChannelLength(TColor c) {
  const double r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  return std::sqrt(r * r + g * g + b * b);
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
  if (position >= 1) return scheme[high];
  const float p = position * static_cast<float>(high);
  const int32_t i = static_cast<int32_t>(p);
  const TColor lower = scheme[std::clamp(i, 0, high)];
  const TColor upper = scheme[std::clamp(i + 1, 0, high)];
  const float f = p - static_cast<float>(i);
  auto mix = [f](uint8_t up, uint8_t lo) {
    return static_cast<double>(RoundToInt32(static_cast<double>(up) * f + static_cast<double>(lo) * (1 - f)));
  };
  double r = mix(GetRValue(upper), GetRValue(lower));
  double g = mix(GetGValue(upper), GetGValue(lower));
  double b = mix(GetBValue(upper), GetBValue(lower));
  // Keep the brightness between key colours of equal brightness: a straight mix of two
  // saturated colours would dip in between.
  const double l = std::sqrt(r * r + g * g + b * b);
  const double t = ChannelLength(upper) * f + ChannelLength(lower) * (1 - f);
  if (l != 0) {
    r = RoundToInt32(r / l * t);
    g = RoundToInt32(g / l * t);
    b = RoundToInt32(b / l * t);
  }
  return RGBToColor(ClampChannel(r), ClampChannel(g), ClampChannel(b));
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
