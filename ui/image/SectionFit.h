#pragma once
// The Gaussian fit of a section profile: the fitting range around the peak (or inside the
// user's markers), the start values and the fit itself, on the graphics card through the Gauss
// profile fit. Positions are micrometres; profiles arrive in metres from the section sampling.

#include <cstdint>
#include <memory>
#include <vector>

#include "fitting/GaussFit.h"

namespace vsk {

// One profile kept for fitting.
class TGFDataCurve {
 public:
  // Sets the count and resizes all three arrays (DY is not filled).
  void SetNumPoints(int32_t n);
  int32_t NumPoints() const { return FNumPoints; }
  std::vector<double>& X() { return FX; }
  std::vector<double>& Y() { return FY; }
  std::vector<double>& DY() { return FDY; }
  const std::vector<double>& X() const { return FX; }
  const std::vector<double>& Y() const { return FY; }

 private:
  std::vector<double> FX, FY, FDY;
  int32_t FNumPoints = 0;
};

// The fitting range of a fit plot: a set range stays in force for the next fit.
struct TSectionFitRange {
  bool IsSet = false;
  double Lower = 0, Upper = 0;
};

// What a fit starts from, worked out from the points x (micrometres) and y.
struct TGaussFitSetup {
  float Lower = 0, Upper = 0;
  int32_t Peak = 0;     // index of the peak point
  float PeakValue = 0;  // its value
  float Background = 0;
};

// The range and start values of a fit (at least 2 points); `Range.IsSet` says on entry whether
// the markers hold, and is set on return.
TGaussFitSetup SetUpGaussFit(const std::vector<float>& x, const std::vector<float>& y,
                             TSectionFitRange& Range);

// Fits a profile (X in metres) with the start width `Resolution` (micrometres); null for fewer
// than 2 points. The range is read back from the fit's mask. Failures are in the fit's error
// state and the GPU log.
std::unique_ptr<TGaussFit> FitSectionProfile(const std::vector<double>& X, const std::vector<double>& Y,
                                             double Resolution, TSectionFitRange& Range);

}  // namespace vsk
