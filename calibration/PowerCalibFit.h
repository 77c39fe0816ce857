#pragma once
// TPowerCalibFit: the least-squares fit of the power diode's logarithmic model
// ADC(P) = Param[0] - Param[1] ln(P + Param[2]) to pairs of meter power (W) and diode reading,
// ignoring points below a power cutoff; and the relative power residual by the inverse model.

#include <cstdint>
#include <memory>
#include <vector>

#include "calibration/CalibrationRuns.h"
#include "fitting/MLFitter.h"

namespace vsk {

class TMLFitter;

class TPowerCalibFit {
 public:
  TPowerCalibFit();
  ~TPowerCalibFit();

  double PowerCutoff() const { return FPowerCutoff; }
  void SetPowerCutoff(double Value) { FPowerCutoff = Value; }
  // The data set; nothing when the arrays differ in length or are empty.
  void SetData(const std::vector<double>& PowerArray, const std::vector<double>& ADCArray);
  int32_t NumDataPoints() const { return FNumDataPoints; }
  // Converged from the start values.
  bool FitIt();
  TPDParams GetFitParams() const { return FFitParams; }
  const TPDParams& FitParam() const { return FFitParams; }
  void SetFitParam(const TPDParams& Value) { FFitParams = Value; }

  // The model ADC at point Idx's power.
  double ModelEquation(int32_t Idx) const;
  // The measured power less the inverse model's power at the point's reading; NaN below the
  // cutoff.
  double PowerResid(int32_t Idx) const;
  // The fitter's residual callback: ADC - model per point (0 below the cutoff); the sum of the
  // squares over the model values.
  double GetResids(double* Values, int64_t High, int32_t Mode, int32_t DataSet);
  void PrepareFitter(TMLFitter& Fitter);

  static double Model(const TPDParams& P, double Power);

 private:
  double FPowerCutoff = 0;
  std::unique_ptr<TMLFitter> FMLFitter;
  std::vector<std::pair<double, double>> FDataCurve;
  int32_t FNumDataPoints = 0;
  TPDParams FFitParams{64000.0, -3100.0, 5e-10};
};

}  // namespace vsk
