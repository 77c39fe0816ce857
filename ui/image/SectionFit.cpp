/*
 * Prepares and runs the Gaussian fit of one section profile. FitSectionProfile converts the
 * points, lets SetUpGaussFit choose peak, background and range, masks the fit to that range and
 * sets the start values before the fit runs its estimate. The range finally read back from the
 * mask goes into `Range`, which stays set and so steers the next fit.
 */
#include "ui/image/SectionFit.h"

#include <algorithm>

#include "data/FitRange.h"

namespace vsk {

void TGFDataCurve::SetNumPoints(int32_t n) {
  FNumPoints = std::max(0, n);
  FX.resize(static_cast<size_t>(FNumPoints));
  FY.resize(static_cast<size_t>(FNumPoints));
  FDY.resize(static_cast<size_t>(FNumPoints));
}

TGaussFitSetup SetUpGaussFit(const std::vector<float>& x, const std::vector<float>& y,
                             TSectionFitRange& Range) {
  TGaussFitSetup s;
  const size_t n = std::min(x.size(), y.size());
  if (n < 2) return s;
  const float first = x.front(), last = x[n - 1];
  float lower = Range.IsSet ? static_cast<float>(Range.Lower) : first;
  float upper = Range.IsSet ? static_cast<float>(Range.Upper) : last;
  float b = y[0], g = y[0], c = 0;
  size_t f = 0, e = 0;
  for (size_t i = 0; i < n; ++i) {
    b = std::min(b, y[i]);
    if (y[i] > g) g = y[i], f = i;
    // The peak is sought strictly inside the range, so an end point of the profile cannot win
    // here.
    if (x[i] > lower && x[i] < upper && y[i] > 0 && y[i] > c) c = y[i], e = i;
  }
  b = std::min(b, 0.15f * c);
  // Without a usable peak inside the range, the markers are dropped and the highest point overall
  // is used.
  if (c == 0 || e == 0 || c == b) {
    Range.IsSet = false;
    e = f;
    c = g;
  }
  if (Range.IsSet) {
    upper = std::min(upper, last);
    lower = std::max(lower, first);
  } else {
    upper = last;
    lower = first;
    // Walks away from the peak until the curve is near the background and no longer falls by more
    // than b. With b = 1 and values 10, 5, 2, 1.8 the range ends at the 2.
    for (size_t j = e + 1; j < n; ++j)
      if (y[j] + b >= y[j - 1] && y[j - 1] <= 3 * b) {
        upper = x[j - 1];
        break;
      }
    for (size_t k = e; k-- > 0;)
      if (y[k] + b >= y[k + 1] && y[k + 1] <= 3 * b) {
        lower = x[k + 1];
        break;
      }
    upper = std::min(upper, last);
    lower = std::max(lower, first);
    // An empty range would leave nothing to fit, so it becomes the whole profile.
    if (lower == upper) lower = first, upper = last;
    Range.IsSet = true;
  }
  s.Lower = lower;
  s.Upper = upper;
  s.Peak = static_cast<int32_t>(e);
  s.PeakValue = c;
  s.Background = b;
  return s;
}

std::unique_ptr<TGaussFit> FitSectionProfile(const std::vector<double>& X, const std::vector<double>& Y,
                                             double Resolution, TSectionFitRange& Range) {
  const size_t n = std::min(X.size(), Y.size());
  if (n < 2) return nullptr;
  std::vector<float> x(n), y(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = static_cast<float>(X[i] * 1e6);
    y[i] = static_cast<float>(Y[i]);
  }
  const TGaussFitSetup s = SetUpGaussFit(x, y, Range);
  auto fit = std::make_unique<TGaussFit>(y, x);
  TFitRange range;
  range.LowerLimit = s.Lower;
  range.UpperLimit = s.Upper;
  fit->CalcMaskfromRange(range);
  if (TModelDataBase* model = fit->Items(0)) {
    model->FitParam(0)->InitValue = x[static_cast<size_t>(s.Peak)];
    model->FitParam(1)->InitValue = static_cast<float>(Resolution);
    model->FitParam(2)->InitValue = 0.9f * s.PeakValue;
    model->FitParam(3)->InitValue = s.Background;
  }
  fit->EstimateInit();
  fit->CalcRangefromMask(range);
  Range.Lower = range.LowerLimit;
  Range.Upper = range.UpperLimit;
  return fit;
}

}  // namespace vsk
