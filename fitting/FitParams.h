#pragma once
// The vocabulary every fit shares: named fit parameters with value, limits, flags, unit and
// bootstrap deviation; one candidate model with its parameters, curve, residuals, reduced
// chi-square and score; and the error state in which fit classes record what went wrong
// instead of raising.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/UnitPrefix.h"

namespace vsk {

// The template a parameter object is initialised from.
struct TGPUFitParam {
  std::string Name;
  std::string Ident;
  int32_t Index = 0;
  int32_t GroupIdx = 0;
  std::string ParameterUnit;
  TPrefix Prefix = pfNone;
  float OOM = 1;
  float FittedValue = 0;
  float InitValue = 0;
  bool IsFitted = false;
  bool IsFixed = false;
  bool IsPlotted = false;
  bool HasLowerLimit = false;
  float LowerLimit = 0;
  bool HasUpperLimit = false;
  float UpperLimit = 0;
  bool HasStd = false;
  double StdDev = 0;
  int32_t Digits = 0;
  std::string Groupname;

  void SetPrefix(TPrefix p) {
    Prefix = p;
    OOM = static_cast<float>(PrefixFactor(p));
  }
  std::string GetUnit() const { return PrefixLetter(Prefix) + ParameterUnit; }
};

class TGPUFitParamObj {
 public:
  void Initialize(const TGPUFitParam& data);
  void Assign(const TGPUFitParamObj* source);
  // Carries the user's choices over from an older parameter object.
  void TransferUserChosenParams(const TGPUFitParamObj* source);
  double OOM() const { return PrefixFactor(Prefix); }
  std::string GetUnit() const { return PrefixLetter(Prefix) + ParameterUnit; }

  int32_t Color = 0;
  int32_t Digits = 0;
  float FittedValue = 0;
  int32_t GroupIdx = 0;
  std::string Groupname;
  bool HasLowerLimit = false;
  bool HasStd = false;
  bool HasUpperLimit = false;
  std::string Ident;
  int32_t Index = 0;
  float InitValue = 0;
  bool IsFitted = false;
  bool IsFixed = false;
  bool IsGlobal = false;
  bool IsPlotted = false;
  float LowerLimit = 0;
  std::string Name;
  std::string ParameterUnit;
  TPrefix Prefix = pfPico;  // a new object has every field zero
  double StdDev = 0;
  float UpperLimit = 0;
};

class TErrorState {
 public:
  // "Class.Method: error", or "Method: error" without a class.
  void AddMessage(const char* className, const std::string& method, const std::string& error);
  std::string GetAllMessages() const;
  int32_t ErrorNumber() const { return static_cast<int32_t>(FMessages.size()); }
  const std::vector<std::string>& Messages() const { return FMessages; }

 private:
  std::vector<std::string> FMessages;
};

class TFitModelData {
 public:
  explicit TFitModelData(std::string modelName);
  virtual ~TFitModelData() = default;
  TFitModelData(const TFitModelData&) = delete;
  TFitModelData& operator=(const TFitModelData&) = delete;

  virtual void Assign(const TFitModelData* src);
  // The class name in error messages.
  virtual const char* ClassName() const { return "TFitModelData"; }

  TGPUFitParamObj* GetFitParam(int32_t i) const;
  TGPUFitParamObj* FitParam(int32_t i) const { return GetFitParam(i); }
  int32_t GetFitParamPerIdent(const std::string& ident) const;
  int32_t FitParamIdx(const std::string& ident) const { return GetFitParamPerIdent(ident); }
  int32_t NumPar() const { return static_cast<int32_t>(FFitParams.size()); }
  // Appends zero parameters up to `value`; never removes any.
  void SetNumPar(int32_t value);
  // Replaces parameter i (taking ownership); an index at or beyond NumPar is refused with a
  // warning and a message.
  void SetFitParam(int32_t i, std::unique_ptr<TGPUFitParamObj> value);
  // The bootstrap deviations of model `modelIdx` from the shots' parameter vectors and chi-squares.
  void CalcVariance(const std::vector<float>& outputlt, const std::vector<float>& outputChi, int32_t modelIdx,
                    int32_t numBootstrapShots);

  TErrorState& ErrorState() { return FErrorState; }
  const TErrorState& ErrorState() const { return FErrorState; }
  bool IsPlotted() const { return FIsPlotted; }
  void SetIsPlotted(bool on) { FIsPlotted = on; }
  const std::string& ModelIdent() const { return FModelIdent; }
  void SetModelIdent(std::string ident) { FModelIdent = std::move(ident); }
  const std::string& ModelName() const { return FModelName; }
  float Score() const { return FScore; }
  void SetScore(float score) { FScore = score; }

 protected:
  TErrorState FErrorState;
  std::vector<std::unique_ptr<TGPUFitParamObj>> FFitParams;
  bool FIsPlotted = true;
  std::string FModelIdent;
  std::string FModelName;
  float FScore = 0;
};

class TModelDataBase : public TFitModelData {
 public:
  explicit TModelDataBase(std::string modelName) : TFitModelData(std::move(modelName)) {}
  const char* ClassName() const override { return "TModelDataBase"; }

  void Assign(const TFitModelData* src) override;
  virtual void SetNumPoints(int32_t value);
  // Each model kind computes its curve, residuals and chi-square, then its score.
  virtual void CalcCurvesFromParameters(const std::vector<float>& timeAxis, const std::vector<float>& decay,
                                        const std::vector<float>& weight, const std::vector<int32_t>& mask) {
    (void)timeAxis, (void)decay, (void)weight, (void)mask;
  }
  virtual void CalcScore();
  virtual void InitFitParams() {}

  int32_t NumParActive() const;
  float Chi2() const { return FChi2; }
  void SetChi2(float chi2) { FChi2 = chi2; }
  const std::vector<float>& DecayFit() const { return FDecayFit; }
  void SetDecayFit(const std::vector<float>& value);
  const std::vector<float>& Resids() const { return FResids; }
  void SetResids(const std::vector<float>& value);
  int32_t NumPoints() const { return FNumPoints; }
  int32_t Modelidx() const { return FModelidx; }
  void SetModelidx(int32_t idx) { FModelidx = idx; }
  // A single blank outside the names.
  std::string ParamGroupName(int32_t idx) const;
  std::vector<std::string>& ParamGroupNames() { return FParamGroupNames; }

 protected:
  float FChi2 = 0;
  std::vector<float> FDecayFit;
  int32_t FModelidx = 0;
  int32_t FNumPoints = 0;
  std::vector<std::string> FParamGroupNames;
  std::vector<float> FResids;
};

// The merit of a model among the candidates: max(0, (2.5 / max(Chi2, 1)) · 45 / (NumParActive +
// 11) − 0.5).
float ModelScore(float chi2, int32_t numParActive);

}  // namespace vsk
