/*
 * Keeps one process-wide set of colour tables and refills it from a built-in scheme. MakeColors
 * copies the chosen key colours in, and the accessors return references to those same objects, so
 * a caller that holds one sees the next MakeColors or ClearColors. Before the first MakeColors
 * both lists are empty and the 256 samples are 0, black.
 */
#include "foundation/ColorSchemes.h"

#include <algorithm>

namespace vsk {

namespace {

struct TActiveTables {
  std::vector<TColor> Rainbow;
  std::vector<TColor> LTLUT;
  std::array<TColor, 256> Colors{};
};

TActiveTables& Active() {
  static TActiveTables tables;
  return tables;
}

}  // namespace

const std::vector<TColorScheme>& ColorSchemes() {
  // Blue comes first in these numbers: 0xFF8080 is a light blue, 0x3040FF a red.
  static const std::vector<TColorScheme> schemes = {
      {"Red-Green-Blue",
       {0xFF8080, 0xFFFF00, 0x00FF00, 0x00FFC0, 0x00FFFF, 0x10A0FF, 0x3040FF},
       {0xFF8080, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF}},
      {"Blue-Green-Yellow", {0xFF8080, 0x00FF00, 0x00FFFF}, {0xFF0000, 0x00E000, 0x00E0E0}},
      {"Cyan-Green-Magenta",
       {0xFFA000, 0x00FF00, 0x80C080, 0xB080B0, 0xFF00FF},
       {0xFFA000, 0x00FF00, 0xE000E0}},
      {"Cyan-Magenta-Yellow",
       {0xFFFF00, 0xFF8080, 0xFF00FF, 0x8080FF, 0x00FFFF},
       {0xD0C000, 0xD000D0, 0x00E0E0}},
  };
  return schemes;
}

void MakeColors(int32_t index) {
  const auto& schemes = ColorSchemes();
  const TColorScheme& s = schemes[std::clamp<int32_t>(index, 0, static_cast<int32_t>(schemes.size()) - 1)];
  TActiveTables& t = Active();
  t.Rainbow = s.FalseColor;
  for (int i = 0; i < 256; ++i) t.Colors[i] = SchemeCol(static_cast<float>(i) / 255.0f, t.Rainbow);
  t.LTLUT = s.LTColors;
}

// The 256 samples stay as they were.
void ClearColors() {
  Active().Rainbow.clear();
  Active().LTLUT.clear();
}

const std::vector<TColor>& Rainbow() {
  return Active().Rainbow;
}
const std::vector<TColor>& LTLUT() {
  return Active().LTLUT;
}
const std::array<TColor, 256>& Colors() {
  return Active().Colors;
}

}  // namespace vsk
