#pragma once
// The drawing of the focus slider: a knob between a small and a large end button above a scale
// with quarter marks and a down arrow at the target.

#include "foundation/draw/BasePaths.h"

namespace vsk {

// Fourteen paths, bottom first: "noScale", "Arrow_Down", "Bar", "Large", "Center_Large",
// "Maximize", "Small", "Center_Small", "Minimize", "Slider", "Center_Slider", "Arrow_Left",
// "Arrow_Right", "Scale". "Large", "Small" and "Slider" are the active hit areas.
class TFocusPaths : public TBasePaths {
 public:
  TFocusPaths();
};

}  // namespace vsk
