#pragma once
// Opens a steady-state analysis window on a stored result for the run tests, whose result
// headers cannot meet the image viewer's: what they check of the opened window, as plain values.

#include <cstdint>
#include <string>
#include <vector>

namespace vsk {

class TVMRObject;

struct TStStProbe {
  bool Loaded = false;
  std::string LastError;
  std::string Caption;
  // The analysis channel of each role slot, and whether the stored numbers gave them.
  std::vector<int32_t> Roles;
  bool RolesRestored = false;
  // The main layer (efficiency or anisotropy), pixel (x, y) at x * Height + y.
  int32_t Width = 0, Height = 0;
  std::vector<float> Main;
};

// The intensity-FRET window (FRET) or the anisotropy window opened on the result and closed.
TStStProbe ProbeStStWindow(TVMRObject* Result, bool FRET);

}  // namespace vsk
