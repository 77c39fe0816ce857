#pragma once
// The section record of a view: one profile curve per layer along the viewer's section, with
// what the section panel needs to title and colour it.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ColorHelper.h"
#include "ui/image/ImageLayer.h"

namespace vsk {

// One layer's curve of the section record.
struct TCurveData {
  std::string CurveName;
  int32_t CurveIndex = 0;
  TColor CurveColor = 0;
  std::string XAxisTitle, YAxisTitle, XAxisUnit, YAxisUnit;
  TImageLayerKind ImageLayerKind = ilkRainbow;
  double Xa = 0, Ya = 0, Xb = 0, Yb = 0;
  std::vector<double> X, Y;
  std::vector<TColor> clr;
};

struct TCurvesData {
  bool SectionActive = false;
  bool IsRainbow = false;
  bool IsModulated = false;
  int32_t RainbowIndex = 0;
  double RainbowMin = 0, RainbowMax = 0, ModulatedMin = 0, ModulatedMax = 0;
  std::vector<TCurveData> Curves;
};

}  // namespace vsk
