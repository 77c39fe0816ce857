#pragma once
// The built-in colour schemes and the tables of the active one: the rainbow of lifetime and
// false-colour images, its 256 samples, and the lifetime table. The tables are made once at
// start-up and only read afterwards (also from image-rendering threads).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ColorHelper.h"

namespace vsk {

struct TColorScheme {
  std::string Name;
  std::vector<TColor> FalseColor;  // key colours of the rainbow scale
  std::vector<TColor> LTColors;    // key colours of the lifetime scale
};

// "Red-Green-Blue", "Blue-Green-Yellow", "Cyan-Green-Magenta", "Cyan-Magenta-Yellow".
const std::vector<TColorScheme>& ColorSchemes();

// Makes the tables from scheme `index`, clamped to the table.
void MakeColors(int32_t index);
// Empties the rainbow and lifetime tables (at shutdown).
void ClearColors();

const std::vector<TColor>& Rainbow();
const std::vector<TColor>& LTLUT();
// The rainbow sampled at i / 255.
const std::array<TColor, 256>& Colors();

}  // namespace vsk
