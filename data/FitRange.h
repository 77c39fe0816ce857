#pragma once
// A fit range on a time (or lag, or position) axis.

namespace vsk {

struct TFitRange {
  float UpperLimit = 0;
  float LowerLimit = 0;
};

}  // namespace vsk
