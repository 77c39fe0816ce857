#pragma once
// Colours of curves, images, lifetime maps, laser lines and the program's own controls: blends,
// colour-scheme sampling with constant brightness, wavelength and lifetime colours, the theme
// colours of the program's visual style, and the user's colour choices kept in the registry.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vsk {

// A colour as the stored files and the registry keep it: 0x00BBGGRR, red in the lowest byte.
using TColor = uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clYellow = 0x00FFFF;
// Marks unavailable elements throughout the program's drawing.
constexpr TColor clUnavailable = 0x606060;

constexpr uint8_t GetRValue(TColor c) {
  return static_cast<uint8_t>(c & 0xFF);
}
constexpr uint8_t GetGValue(TColor c) {
  return static_cast<uint8_t>((c >> 8) & 0xFF);
}
constexpr uint8_t GetBValue(TColor c) {
  return static_cast<uint8_t>((c >> 16) & 0xFF);
}
constexpr TColor RGBToColor(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}

// A × w + B × (1 − w) per channel, w = percent / 100 (NaN counts as 50 %).
TColor InterpolCol(TColor a, TColor b, float percent);
// D becomes the channel-wise maximum of A and D.
void AddOverlay(TColor a, TColor& d);
// The scheme sampled at 0..1 between its key colours, interpolated with constant brightness;
// black for an empty scheme or a position that is not finite.
TColor SchemeCol(float position, std::span<const TColor> scheme);
// The scheme colour blended towards black by the brightness (0 black .. 1 full colour).
TColor SchemeCol(float position, float brightness, std::span<const TColor> scheme);

// One key colour of a scheme, unpacked for interpolation.
struct TSchemeKey {
  double R = 0, G = 0, B = 0, Length = 0;  // channels and their Euclidean length
  TColor Color = clBlack;

  TSchemeKey() = default;
  explicit TSchemeKey(TColor c)
      : R(GetRValue(c)),
        G(GetGValue(c)),
        B(GetBValue(c)),
        Length(std::sqrt(R * R + G * G + B * B)),
        Color(c) {}
};

namespace scheme_detail {
// Round half to even of a value known to be finite and far inside the 32-bit range.
inline double RoundSmall(double v) {
  constexpr double kShift = 6755399441055744.0;
  return (v + kShift) - kShift;
}
inline uint8_t Channel(double roundedValue) {
  return static_cast<uint8_t>(std::clamp(roundedValue, 0.0, 255.0));
}
}  // namespace scheme_detail

// The colour a fraction f (0..1) of the way from key LO to key UP, at the brightness in between
// (a straight mix of two saturated colours would dip between keys of equal brightness).
inline TColor SchemeMix(float f, const TSchemeKey& lo, const TSchemeKey& up) {
  using scheme_detail::RoundSmall;
  const float g = 1 - f;
  double r = RoundSmall(up.R * f + lo.R * g);
  double gr = RoundSmall(up.G * f + lo.G * g);
  double b = RoundSmall(up.B * f + lo.B * g);
  const double l = std::sqrt(r * r + gr * gr + b * b);
  const double t = up.Length * f + lo.Length * g;
  if (l != 0) {
    r = RoundSmall(r / l * t);
    gr = RoundSmall(gr / l * t);
    b = RoundSmall(b / l * t);
  }
  using scheme_detail::Channel;
  return RGBToColor(Channel(r), Channel(gr), Channel(b));
}

// A scheme unpacked once for sampling many positions: gives the colours of SchemeCol.
class TSchemeTable {
 public:
  explicit TSchemeTable(std::span<const TColor> scheme);

  TColor operator()(float position) const {
    if (Keys.empty() || !std::isfinite(position)) return clBlack;
    const int32_t high = static_cast<int32_t>(Keys.size()) - 1;
    if (position <= 0) return Keys.front().Color;
    if (position >= 1) return Keys.back().Color;
    const float p = position * static_cast<float>(high);
    const int32_t i = static_cast<int32_t>(p);
    return SchemeMix(p - static_cast<float>(i), Keys[static_cast<size_t>(std::clamp(i, 0, high))],
                     Keys[static_cast<size_t>(std::clamp(i + 1, 0, high))]);
  }
  // out[k] = (*this)(positions[k]) for k < n: looked up where the colour is the same for every
  // position of a bucket, computed where it is not.
  void Sample(const float* positions, size_t n, TColor* out) const;

  // The buckets of positions 0 < p < 1: bucket floor(p x kBuckets) holds the colour that every
  // position in it gets, or, where the colours within it differ, kMixed with the number of its
  // kSubBuckets finer buckets, which hold a colour or kMixed alone.
  static constexpr int32_t kBucketBits = 16, kSubBits = 6;
  static constexpr int32_t kBuckets = 1 << kBucketBits, kSubBuckets = 1 << kSubBits;
  static constexpr uint32_t kMixed = 0xFF000000u;
  // The share of positions whose finer bucket is mixed, so that they are computed.
  double MixedShare() const;

 private:
  std::vector<TSchemeKey> Keys;
  // Made once per scheme and shared by every table of the same keys: the buckets, then the finer
  // buckets of the mixed ones.
  std::shared_ptr<const std::vector<uint32_t>> Buckets;
};
// The display colour of light of that wavelength in nanometres.
TColor WLtoColor(float wavelength);
// weight < 0 gives B, weight > 1 gives A, otherwise A × weight + B × (1 − weight) per channel.
TColor IntermediateColor(TColor a, TColor b, double weight);
// The lifetime table of the active colour scheme sampled at lifetime / fullScale.
TColor LTToColor(float lifetime, float fullScale);

TColor TitleButtonFontColor(bool active);
TColor TitleButtonFrameColor(bool active);

// The colours of the program's visual style that its owner-drawn controls mix their own from.
struct TStyleColors {
  TColor Panel;           // face of panels and forms
  TColor ButtonNormal;    // button faces
  TColor ButtonHot;       // under the mouse
  TColor ButtonPressed;   // held down
  TColor Border;          // button borders and their caption
  TColor ButtonFont;      // text of normal buttons
  TColor WindowText;      // text on panels
  TColor GrayText;        // disabled text
  TColor EditBackground;  // edit boxes
  TColor EditText;
};
// The dark style the program ships with.
TStyleColors DefaultStyleColors();
const TStyleColors& StyleColors();
void SetStyleColors(const TStyleColors& colors);

TColor clButtonFont();
TColor clDrag();
TColor clHelpTextColor();

// The colour of link texts; 0x6AE96E until the user's choice is loaded.
TColor clLinkColor();
void SetLinkColor(TColor color);
constexpr TColor DefaultLinkColor = 0x6AE96E;

// The user's colour scheme (0..3 in the built-in table), 0 by default.
int32_t ColorSchemeIndex();
void SetColorSchemeIndex(int32_t index);

// "\SOFTWARE\Dravelund\ColorSettings" of the current user.
inline constexpr const char* ColorSettingsKey = "\\SOFTWARE\\Dravelund\\ColorSettings";
// Scheme 0, then "ColorSchemeIndex" and "LinkColor" from the key where they exist.
void LoadUserRegistrySettings();
// Writes both values, creating the key when needed; false when it cannot be written.
bool SaveUserRegistrySettings();

}  // namespace vsk
