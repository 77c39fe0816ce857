#pragma once
// The single-Gaussian fit of a profile (a section through an image): one model, "GaussianFit",
// with centre, width, height, background and the full width at half maximum derived from the
// width, fitted on the GPU by the curve-fit driver from start values that scan centre and width
// across the profile. Long profiles are binned to what the GPU program holds.

#include <cstdint>
#include <vector>

#include "fitting/FitBase.h"

namespace vsk {

// The Gauss model P3 + P2·exp(−((x − P0)/P1)²); P4 = 2·sqrt(ln 2)·P1 is derived on the GPU. P1
// is the 1/e half-width, √2 times the standard deviation; it keeps the identifier "sigma" that
// stored fits carry.
class TGaussData : public TModelDataBase {
 public:
  enum : int32_t { kCenter, kSigma, kHeight, kBkgr, kFWHM, kNumPar };

  explicit TGaussData(std::string modelName) : TModelDataBase(std::move(modelName)) {}
  const char* ClassName() const override { return "TGaussData"; }
  void InitFitParams() override;
  // The curve and the residuals (value − fit) / sqrt(max(fit, 0.1)), whatever the weights say;
  // the reduced chi-square over the masked points and the score.
  void CalcCurvesFromParameters(const std::vector<float>& timeAxis, const std::vector<float>& decay,
                                const std::vector<float>& weight, const std::vector<int32_t>& mask) override;
};

class TGaussFit : public TFitBase {
 public:
  // Without data or models: a fit to be filled by Assign.
  TGaussFit();
  TGaussFit(const std::vector<float>& decay, const std::vector<float>& timeAxis);

  bool IsGauss() const override { return true; }
  const char* FitClassName() const override { return "GaussianFit"; }
  const char* ErrorClassName() const override { return "TGaussFit"; }
  // Only the model: the Gauss fit keeps no context of its own before a search.
  void InitializeFitandModels() override;
  void SetMaxCurveLength(int32_t value) override;
  void CreateModelData(int32_t idx = 0) override;
  // The base part; the models only from another Gauss fit (any other source leaves none).
  void Assign(const TFitBase* src) override;
  // Shot 0 from the model's initial values, the others scanning ten centres across the profile
  // with widths from 0 to 9/20 of the axis range.
  bool FillStartValues(std::vector<float>& initValues, std::vector<int32_t>& numModelidx) override;
  // The stored limits of every parameter, whatever their flags say; marks every parameter plotted.
  bool FillParamHandling(std::vector<TParamHandling>& paramHandl) override;
  // The masked points weighted 1 / max(value, 1) as counts are; a span beyond kMaxPoints goes as
  // bins of equal width.
  bool FillDecayInput(std::vector<TRawDataHandl>& rawDataHandl, std::vector<TRawData>& rawData,
                      std::vector<std::vector<float>>& weights) override;

  static constexpr int32_t kMaxPoints = 1500;
};

}  // namespace vsk
