// The power diode's model fit.

#include "calibration/PowerCalibFit.h"

#include <cmath>
#include <limits>

#include "fitting/MLFitter.h"

namespace vsk {

// Fits three parameters of a logarithmic curve to pairs of power and diode reading. SetData fills
// the curve, FitIt resets FFitParams to the start values and hands the fitter their addresses plus
// GetResids as callback. GetResids, ModelEquation and PowerResid all evaluate whatever FFitParams
// holds at that moment, so results are read after FitIt.
TPowerCalibFit::TPowerCalibFit() : FMLFitter(std::make_unique<TMLFitter>()) {}
TPowerCalibFit::~TPowerCalibFit() = default;

void TPowerCalibFit::SetData(const std::vector<double>& PowerArray, const std::vector<double>& ADCArray) {
  // Cleared before the check, so rejected arrays leave an empty set and FitIt returns false.
  FNumDataPoints = 0;
  FDataCurve.clear();
  if (PowerArray.size() != ADCArray.size() || PowerArray.empty()) return;
  for (size_t i = 0; i < PowerArray.size(); ++i) FDataCurve.emplace_back(PowerArray[i], ADCArray[i]);
  FNumDataPoints = int32_t(FDataCurve.size());
}

double TPowerCalibFit::Model(const TPDParams& P, double Power) {
  // With the start values, a power of 1e-3 W gives 64000 + 3100 * ln(1e-3), about 42586.
  return P[0] - P[1] * std::log(Power + P[2]);
}

double TPowerCalibFit::ModelEquation(int32_t Idx) const {
  return Model(FFitParams, FDataCurve[size_t(Idx)].first);
}

double TPowerCalibFit::PowerResid(int32_t Idx) const {
  const auto& [x, y] = FDataCurve[size_t(Idx)];
  if (x < FPowerCutoff) return std::numeric_limits<double>::quiet_NaN();
  return x - (std::exp(-(y - FFitParams[0]) / FFitParams[1]) - FFitParams[2]);
}

double TPowerCalibFit::GetResids(double* Values, int64_t High, int32_t Mode, int32_t) {
  double goodness = 0;
  for (int64_t k = 0; k <= High && k < FNumDataPoints; ++k) {
    const auto& [x, y] = FDataCurve[size_t(k)];
    const bool used = x >= FPowerCutoff;
    // A power at or below -Param[2] has no model value: it weighs as a far miss.
    double model = Model(FFitParams, x);
    if (!std::isfinite(model)) model = 0;
    switch (Mode) {
      case grmCalcRaw:
        Values[k] = y;
        break;
      case grmCalcTheor:
      case grmCalcAllMLE:
        Values[k] = model;
        break;
      case grmCalcLinRight:
        Values[k] = used ? y - model : 0;
        break;
      default:
        Values[k] = used ? 1.0 * (y - model) : 0;
        // The floor of 1 keeps a model value near zero from blowing up the sum: a miss of 100 at a
        // model of 7000 adds 10000 / 7000, about 1.43.
        if (used) goodness += Values[k] * Values[k] / std::max(std::abs(model), 1.0);
    }
  }
  return goodness;
}

void TPowerCalibFit::PrepareFitter(TMLFitter& Fitter) {
  Fitter.SetDoMLE(false);
  // Each fit starts here again, so values from SetFitParam or an earlier fit don't carry over.
  FFitParams = {64000.0, -3100.0, 5e-10};
  Fitter.SetDim(FNumDataPoints, 3, 3, 1);
  static constexpr double kMagnitudes[3] = {10000.0, 0.001, 1e-10};
  static const char* const kNames[3] = {"Param[0]", "Param[1]", "Param[2]"};
  for (int32_t i = 0; i < 3; ++i)
    Fitter.SetParam(kNames[i], i, &FFitParams[size_t(i)], kMagnitudes[i], false, {}, i);
  Fitter.SetGetResids([this](double* v, int64_t high, TGetResidsMode mode, int32_t set) {
    return GetResids(v, high, mode, set);
  });
}

bool TPowerCalibFit::FitIt() {
  if (FNumDataPoints == 0) return false;
  PrepareFitter(*FMLFitter);
  return FMLFitter->FitIt(false, false, {}, 1.0, 1.0);
}

}  // namespace vsk
