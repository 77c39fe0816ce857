#pragma once
// A point of two doubles: image pixels, shifts and widths of the imaging code, one type for
// every module that passes them on.

namespace vsk {

struct TDoublePoint {
  double X = 0;
  double Y = 0;
};

}  // namespace vsk
