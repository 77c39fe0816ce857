#pragma once
// The residuals callback of the project's fitter for tests: measured points, their weights and a
// model of the point's index. Residuals are (f − y)·w; the right side of the linear sub-problem,
// asked with every linear parameter at 0, is (y − f)·w.

#include <cstdint>
#include <functional>
#include <vector>

#include "fitting/MLFitter.h"

namespace vsk::test {

inline TMLFitter::TGetResids WeightedResiduals(const std::vector<double>& y, const std::vector<double>& w,
                                               std::function<double(size_t)> model) {
  return [&y, &w, model](double* v, int64_t high, TGetResidsMode mode, int32_t) {
    double chi = 0;
    for (int64_t k = 0; k <= high; ++k) {
      const auto i = static_cast<size_t>(k);
      const double f = model(i);
      switch (mode) {
        case grmCalcRaw:
          v[k] = y[i];
          break;
        case grmCalcTheor:
        case grmCalcAllMLE:
          v[k] = f;
          break;
        case grmCalcLinRight:
          v[k] = (y[i] - f) * w[i];
          break;
        default:
          v[k] = (f - y[i]) * w[i];
          chi += v[k] * v[k];
      }
    }
    return chi;
  };
}

}  // namespace vsk::test
