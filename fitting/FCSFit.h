#pragma once
// The fit of fluorescence correlation curves on the GPU: one curve, or up to three of one
// measurement (two auto-correlations and their cross-correlation) fitted side by side, each with
// its standard deviations and its own five candidate models, from one diffusing species without
// triplet to two species with two triplet terms. Lags are in milliseconds, diffusion and triplet
// times in microseconds, the effective volume in femtolitres.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fitting/FitBase.h"

namespace vsk {

// The models a user may choose in the FCS window; the candidates of the fit are diffusion and
// triplet models.
enum TFCSFitModel : uint8_t { ffmDiffusionTriplet, ffmConformational, ffmProtonation };
// The state of the online fit that the live views read and set.
enum TFCSFitterStatus : uint8_t { fsWorking, fsWaiting, fsLocked };

// One model the user chose, with the entry that shows it and its parameters (number of species
// and of triplet terms).
class TFCSFitConfig {
 public:
  TFCSFitModel Model = ffmDiffusionTriplet;
  const void* Node = nullptr;
  std::vector<int32_t> Params;
};

// One candidate model: 16 parameters in the groups general (0..5), species 1 (6..8), species 2
// (9..11), triplet 1 (12, 13) and triplet 2 (14, 15).
class TFCSData : public TModelDataBase {
 public:
  enum : int32_t {
    kVEff,
    kKappa,
    kN,
    kC,
    kCps,
    kBrightness,
    kRho1,
    kTau1,
    kD1,
    kRho2,
    kTau2,
    kD2,
    kT1,
    kTauT1,
    kT2,
    kTauT2,
    kNumPar
  };

  explicit TFCSData(std::string modelName = {}) : TModelDataBase(std::move(modelName)) {}
  const char* ClassName() const override { return "TFCSData"; }
  void SetModelName(std::string name) { FModelName = std::move(name); }
  void Assign(const TFitModelData* src) override;
  void InitFitParams() override;
  // The curve with every species and triplet term, the residuals (data − fit)·sqrt(weight), the
  // reduced chi-square over the masked points and the score.
  void CalcCurvesFromParameters(const std::vector<float>& timeAxis, const std::vector<float>& decay,
                                const std::vector<float>& weight, const std::vector<int32_t>& mask) override;
  // Residuals (data − fit) / std and the chi-square of the model's curve against new data; the
  // score stays.
  void CalcResidsChi2(const std::vector<float>& timeAxis, const std::vector<float>& decay,
                      const std::vector<float>& std, const std::vector<int32_t>& mask);
  // The model at lag t (ms) from the fitted values.
  double ModelValue(double t) const;

  int32_t Generalidx() const { return FGeneralidx; }
  const std::array<int32_t, 2>& DiffIdx() const { return FDiffIdx; }
  const std::array<int32_t, 2>& Tripidx() const { return FTripidx; }

 private:
  // The curve's length n of the four inputs, after the warnings on lengths that differ.
  size_t CheckedLength(const std::vector<float>& timeAxis, const std::vector<float>& decay,
                       const std::vector<float>& other, const std::vector<int32_t>& mask,
                       const char* axisWarning, const char* method) const;
  void SetChi2FromResiduals(const std::vector<int32_t>& mask);

  std::array<int32_t, 2> FDiffIdx{6, 9};
  int32_t FGeneralidx = 0;
  std::array<int32_t, 2> FTripidx{12, 14};
};

class TFCSFit : public TFitBase {
 public:
  static constexpr int32_t kModelsPerCurve = 5;
  static constexpr int32_t kMaxPoints = 2010;
  static constexpr int32_t kShots = 300;

  // Without data or models: a fit to be filled by Assign.
  TFCSFit();
  // One curve with its standard deviations (zeros where they are missing).
  TFCSFit(const std::vector<float>& decay, const std::vector<float>& timeAxis,
          const std::vector<float>& decStd);
  // Up to three curves on one axis, each with its standard deviations.
  TFCSFit(const std::vector<std::vector<float>>& decay, const std::vector<std::vector<float>>& decStd,
          const std::vector<float>& timeAxis);

  const char* FitClassName() const override { return "FCSFit"; }
  bool DataIsPositive() const override { return false; }
  const char* ErrorClassName() const override { return "TFCSFit"; }
  void CreateModelData(int32_t idx = kModelsPerCurve) override;
  bool FillDecayInput(std::vector<TRawDataHandl>& rawDataHandl, std::vector<TRawData>& rawData,
                      std::vector<std::vector<float>>& weights) override;
  bool FillParamHandling(std::vector<TParamHandling>& paramHandl) override;
  // 300 shots over the five candidates (21, 50, 50, 80 and 99), scanning diffusion times from
  // 0.01 µs to 9e6 µs; terms a candidate does not fit start at 0.
  bool FillStartValues(std::vector<float>& initValues, std::vector<int32_t>& numModelidx) override;
  void InitializeFitandModels() override;
  void SetMaxCurveLength(int32_t value) override;
  void Assign(const TFitBase* src) override;

  void SetDecayMatrix(const std::vector<std::vector<float>>& decay, const std::vector<float>& timeAxis);
  // New values and deviations for the first curve, the models' residuals and chi-squares
  // recomputed against them with their curves kept.
  void FillNewDecay(const std::vector<float>& decay, const std::vector<float>& timeAxis,
                    const std::vector<float>& decStd);
  double GetAddParam(int32_t idx);
  void SetAddParam(int32_t idx, double value);
  const std::vector<double>& AddParamVec() const { return FAddParamVec; }
  std::vector<float> GetDecVec(int32_t idx);
  std::vector<float> DecayVec(int32_t idx) { return GetDecVec(idx); }
  std::vector<float> GetStd();
  const std::vector<std::vector<float>>& DecStd() const { return FDecStd; }
  bool DecayIsNotOriginal() const { return FDecayIsNotOriginal; }
  bool InvalidStd() const { return FInvalidStd; }
  // The model k of curve c.
  TFCSData* Model(int32_t curve, int32_t k) const;

  void FillGroupIdxVec();
  // Switches off, in every curve's block, the terms each candidate does not have.
  void ConfigureModels();

 private:
  std::vector<double> FAddParamVec;
  bool FDecayIsNotOriginal = false;
  bool FInvalidStd = false;
  std::vector<std::vector<float>> FDecStd;
};

// The species and triplet counts of FCS candidate k (0..4), as stored with a fitted curve.
struct TFCSModelParams {
  int32_t Species = 0;
  int32_t Triplets = 0;
};
TFCSModelParams FCSCandidateParams(int32_t k);
// The candidate of a species and triplet count; 0 for a combination that is none.
int32_t FCSCandidateOf(int32_t species, int32_t triplets);

}  // namespace vsk
