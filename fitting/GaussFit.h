#pragma once
// The single-Gaussian fit of a profile (a section through an image): one model, "GaussianFit",
// with centre, width, height, background and the full width at half maximum derived from the
// width, fitted on the GPU by the curve-fit driver.

#include <cstdint>
#include <vector>

#include "fitting/FitBase.h"

namespace vsk {

// The Gauss model P3 + P2·exp(−((t − P0)/P1)²); P4 = 2·sqrt(ln 2)·P1 is not fitted. P1 is the
// 1/e half-width, √2 times the standard deviation; it keeps the identifier "sigma" that stored
// fits carry.
class TModelDataGauss : public TModelDataBase {
 public:
  explicit TModelDataGauss(std::string modelName) : TModelDataBase(std::move(modelName)) {}
  const char* ClassName() const override { return "TModelDataGauss"; }
  void InitFitParams() override;
  // The curve, the residuals weighted by the square root of the weights, the reduced chi-square
  // over the masked points and the score.
  void CalcCurvesFromParameters(const std::vector<float>& timeAxis, const std::vector<float>& decay,
                                const std::vector<float>& weight, const std::vector<int32_t>& mask) override;
};

class TGaussFit : public TFitBase {
 public:
  TGaussFit();
  TGaussFit(const std::vector<float>& decay, const std::vector<float>& timeAxis);

  bool IsGauss() const override { return true; }
  const char* FitClassName() const override { return "TGaussFit"; }
  void InitializeFitandModels() override;
  void SetMaxCurveLength(int32_t value) override;
  void CreateModelData(int32_t idx) override;
  void Assign(const TFitBase* src) override;
  // Shot 0 starts from estimates of the data, the others from values scattered around them.
  bool FillStartValues(std::vector<float>& initValues, std::vector<int32_t>& numModelidx) override;
  // The user's enabled limits, else bounds from the data's axis and range.
  bool FillParamHandling(std::vector<TParamHandling>& paramHandl) override;
  // The masked points, weighted 1 / max(|value|, 1) as counts are.
  bool FillDecayInput(std::vector<TRawDataHandl>& rawDataHandl, std::vector<TRawData>& rawData,
                      std::vector<std::vector<float>>& weights) override;

  static constexpr int32_t kMaxPoints = 1500;
};

}  // namespace vsk
