/*
 * Fits two stretches, a rotation and two offsets so that a fixed 23-point grid lands near the
 * measured vectors. Callers store vectors and used flags first, then run FitVec and read the
 * results. During the fit the parameter records are shared state: the fitter changes them through
 * pointers, the residual callback evaluates the model from them, and the limits callback clamps
 * them.
 */
#include "calibration/RAVecFit.h"

#include <algorithm>
#include <cmath>

#include "fitting/MLFitter.h"

namespace vsk {

// Rows of 5, 4, 5, 4 and 5 pixels, gx being the row; the rows of four sit half a pitch off. The
// order must match RAMeritWeights and RACornerIndices; the centre is index 11.
const std::array<TRAGridPos, kRAPixelCount> RAGridPositions{{
    {-2, -2},   {-2, -1},   {-2, 0},   {-2, 1},   {-2, 2},  //
    {-1, -1.5}, {-1, -0.5}, {-1, 0.5}, {-1, 1.5},           //
    {0, -2},    {0, -1},    {0, 0},    {0, 1},    {0, 2},   //
    {1, -1.5},  {1, -0.5},  {1, 0.5},  {1, 1.5},            //
    {2, -2},    {2, -1},    {2, 0},    {2, 1},    {2, 2},   //
}};

const std::array<double, kRAPixelCount> RAMeritWeights{
    0.0602634, 0.201129, 0.300463, 0.201129, 0.0602634,  //
    0.300048,  0.669797, 0.669797, 0.300048,             //
    0.200569,  0.669397, 1.0,      0.669397, 0.200569,   //
    0.300048,  0.669797, 0.669797, 0.300048,             //
    0.0602634, 0.201129, 0.300463, 0.201129, 0.0602634,
};

bool IsRACorner(int32_t index) {
  return std::find(RACornerIndices.begin(), RACornerIndices.end(), index) != RACornerIndices.end();
}

namespace {

bool InRange(int32_t index) {
  return index >= 0 && index < kRAPixelCount;
}

// Name, start value, limits, linear flag and the order of magnitude given to the fitter.
struct TParamRow {
  const char* Name;
  double Start, Lower, Upper;
  bool IsLinear;
  double Magnitude;
};
// The row order is the parameter index that ModelEquation relies on. Rotangle is in radians, so
// its limits are about 20 degrees either way.
constexpr TParamRow kParamRows[kRAFitParamCount] = {
    {"stretchX", 5.0, 0.1, 100.0, true, 1.0}, {"stretchY", 5.0, 0.1, 100.0, true, 1.0},
    {"Rotangle", 0, -0.35, 0.35, false, 0.1}, {"OffsetX", 0, -0.5, 0.5, false, 1.0},
    {"OffsetY", 0, -0.5, 0.5, false, 1.0},
};

}  // namespace

// Without this the flags start as false and FitVec would return without fitting.
TRAVecFit::TRAVecFit() {
  FChannelisUsed.fill(true);
}

void TRAVecFit::SetRHS(int32_t index, TDoublePoint value) {
  if (InRange(index)) FRHS[static_cast<size_t>(index)] = value;
}
TDoublePoint TRAVecFit::GetRHS(int32_t index) const {
  return InRange(index) ? FRHS[static_cast<size_t>(index)] : TDoublePoint{};
}
void TRAVecFit::SetUseChan(int32_t index, bool used) {
  if (InRange(index)) FChannelisUsed[static_cast<size_t>(index)] = used;
}
bool TRAVecFit::GetUsedChan(int32_t index) const {
  return InRange(index) && FChannelisUsed[static_cast<size_t>(index)];
}
TDoublePoint TRAVecFit::GetFitCurve(int32_t index) const {
  return InRange(index) ? FFittedCurve[static_cast<size_t>(index)] : TDoublePoint{};
}
TISMFitParam TRAVecFit::GetFitParam(int32_t index) const {
  return index >= 0 && index < kRAFitParamCount ? FFitParams[static_cast<size_t>(index)] : TISMFitParam{};
}

// The index is not checked here. At the start values (stretch 5, no rotation or offset) index 5,
// grid position (-1, -1.5), gives X = 5 * -1.5 = -7.5 and Y = 5 * -1 = -5.
TDoublePoint TRAVecFit::ModelEquation(int32_t index) const {
  const double sX = FFitParams[0].FittedValue, sY = FFitParams[1].FittedValue;
  const double theta = FFitParams[2].FittedValue;
  const double oX = FFitParams[3].FittedValue, oY = FFitParams[4].FittedValue;
  const TRAGridPos g = RAGridPositions[static_cast<size_t>(index)];
  // The parameters named ...Y act on the first image index, those named ...X on the second.
  return {oY + sY * (g.gx * std::sin(theta) + g.gy * std::cos(theta)),
          oX + sX * (g.gx * std::cos(theta) - g.gy * std::sin(theta))};
}

void TRAVecFit::CalcFittedCurve() {
  for (int32_t k = 0; k < kRAPixelCount; ++k) FFittedCurve[static_cast<size_t>(k)] = ModelEquation(k);
}

// high is the last valid index of values: pixel k fills 2k and 2k+1, so 23 pixels need high = 45.
// The merit sums weighted distances, not squares: residuals 3 and 4 add 5 at the centre, but about
// 3.35 at index 10 with weight 0.669397.
double TRAVecFit::GetResids(double* values, int64_t high) {
  CalcFittedCurve();
  double merit = 0;
  for (int32_t k = 0; k < kRAPixelCount && 2 * k + 1 <= high; ++k) {
    const auto i = static_cast<size_t>(k);
    if (!FChannelisUsed[i]) {
      values[2 * k] = values[2 * k + 1] = 0;
      continue;
    }
    const double r1 = FRHS[i].X - FFittedCurve[i].X, r2 = FRHS[i].Y - FFittedCurve[i].Y;
    values[2 * k] = r1;
    values[2 * k + 1] = r2;
    if (!IsRACorner(k)) merit += RAMeritWeights[i] * std::sqrt(r1 * r1 + r2 * r2);
  }
  return merit;
}

void TRAVecFit::Limits() {
  for (TISMFitParam& p : FFitParams) {
    // A NaN limit leaves that side open.
    if (!std::isnan(p.LowerLimit)) p.FittedValue = std::max(p.FittedValue, p.LowerLimit);
    if (!std::isnan(p.UpperLimit)) p.FittedValue = std::min(p.FittedValue, p.UpperLimit);
  }
}

void TRAVecFit::FitVec() {
  bool any = false;
  for (int32_t k = 0; k < kRAPixelCount; ++k)
    any = any || (FChannelisUsed[static_cast<size_t>(k)] && !IsRACorner(k));
  // Corners add nothing to the merit, so they alone cannot carry a fit.
  if (!any) return;
  for (int32_t p = 0; p < kRAFitParamCount; ++p) {
    const TParamRow& row = kParamRows[p];
    TISMFitParam& f = FFitParams[static_cast<size_t>(p)];
    // Starting over from the table keeps a second fit independent of the first one's result.
    f = TISMFitParam{row.Name, "", row.Start, row.Start, row.Lower, row.Upper, row.IsLinear};
  }
  TMLFitter fitter;
  fitter.SetDoMLE(false);
  fitter.SetMaxTime(3.0);
  fitter.SetDim(2 * kRAPixelCount, kRAFitParamCount, kRAFitParamCount, 1);
  for (int32_t p = 0; p < kRAFitParamCount; ++p)
    fitter.SetParam(kParamRows[p].Name, p, &FFitParams[static_cast<size_t>(p)].FittedValue,
                    kParamRows[p].Magnitude, false, {0}, p);
  fitter.SetGetResids(
      [this](double* values, int64_t high, TGetResidsMode, int32_t) { return GetResids(values, high); });
  fitter.SetLimits([this] { Limits(); });
  fitter.FitIt(false, false);
  // The fitter's last evaluation need not have been at the final parameters, so the model vectors
  // are computed again.
  CalcFittedCurve();
}

}  // namespace vsk
