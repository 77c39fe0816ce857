/*
 * Moves parameter values between templates, models and fits, and turns the results of bootstrap
 * shots into deviations and scores. A model owns its parameter objects, so assigning one model to
 * another builds new copies of them. Refused input is logged or recorded in the model's error
 * state, and the caller gets no exception for it. SetNumPoints has to come before SetDecayFit and
 * SetResids, which accept only vectors of that length, and chi-square has to be set before
 * CalcScore reads it.
 */
#include "fitting/FitParams.h"

#include <algorithm>
#include <cmath>

#include "fitting/opencl/OpenCLDevice.h"

namespace vsk {

// Takes over the template's fields except OOM, which this object derives from Prefix. IsGlobal has
// no counterpart in the template and is cleared; Color keeps its value.
void TGPUFitParamObj::Initialize(const TGPUFitParam& d) {
  IsGlobal = false;
  Name = d.Name;
  Ident = d.Ident;
  Index = d.Index;
  GroupIdx = d.GroupIdx;
  ParameterUnit = d.ParameterUnit;
  Prefix = d.Prefix;
  FittedValue = d.FittedValue;
  InitValue = d.InitValue;
  IsFitted = d.IsFitted;
  IsFixed = d.IsFixed;
  IsPlotted = d.IsPlotted;
  HasLowerLimit = d.HasLowerLimit;
  LowerLimit = d.LowerLimit;
  HasUpperLimit = d.HasUpperLimit;
  UpperLimit = d.UpperLimit;
  HasStd = d.HasStd;
  StdDev = d.StdDev;
  Digits = d.Digits;
  Groupname = d.Groupname;
}

void TGPUFitParamObj::Assign(const TGPUFitParamObj* source) {
  if (source) *this = *source;
}

// A limit's number moves only when the source's flag is set. Otherwise this object's own number
// stays, which matters to fits that use the limits even with the flags off.
void TGPUFitParamObj::TransferUserChosenParams(const TGPUFitParamObj* source) {
  if (!source) return;
  FittedValue = source->FittedValue;
  IsFixed = source->IsFixed;
  HasLowerLimit = source->HasLowerLimit;
  if (source->HasLowerLimit) LowerLimit = source->LowerLimit;
  HasUpperLimit = source->HasUpperLimit;
  if (source->HasUpperLimit) UpperLimit = source->UpperLimit;
  IsGlobal = source->IsGlobal;
}

void TErrorState::AddMessage(const char* className, const std::string& method, const std::string& error) {
  FMessages.push_back(className && *className ? std::string(className) + "." + method + ": " + error
                                              : method + ": " + error);
}

std::string TErrorState::GetAllMessages() const {
  std::string all;
  for (const std::string& m : FMessages) all += m + "\r\n";
  return all;
}

TFitModelData::TFitModelData(std::string modelName) : FModelName(std::move(modelName)) {}

TGPUFitParamObj* TFitModelData::GetFitParam(int32_t i) const {
  return i >= 0 && i < NumPar() ? FFitParams[static_cast<size_t>(i)].get() : nullptr;
}

// With duplicate idents the lowest index wins. The -1 for no match can be passed to GetFitParam,
// which answers it with null.
int32_t TFitModelData::GetFitParamPerIdent(const std::string& ident) const {
  for (int32_t i = 0; i < NumPar(); ++i)
    if (FFitParams[static_cast<size_t>(i)]->Ident == ident) return i;
  return -1;
}

void TFitModelData::SetNumPar(int32_t value) {
  while (NumPar() < value) FFitParams.push_back(std::make_unique<TGPUFitParamObj>());
}

void TFitModelData::SetFitParam(int32_t i, std::unique_ptr<TGPUFitParamObj> value) {
  if (i >= 0 && i < NumPar()) {
    FFitParams[static_cast<size_t>(i)] = std::move(value);
    return;
  }
  const std::string text = "No FitParams are set as the chosen index " + std::to_string(i) +
                           " is higher than the length of the FitParam-Objectlist.";
  GPULog(gsWarning, "SetFitParam: " + text);
  FErrorState.AddMessage(ClassName(), "SetFitParam", text);
}

void TFitModelData::Assign(const TFitModelData* src) {
  if (!src) {
    FErrorState.AddMessage(ClassName(), "Assign", "src is not assigned, no assignment done");
    return;
  }
  FModelName = src->FModelName;
  FModelIdent = src->FModelIdent;
  FScore = src->FScore;
  FIsPlotted = src->FIsPlotted;
  // The old parameter objects are destroyed here, so pointers obtained from GetFitParam before the
  // call must not be used after it. Errors recorded in the source are not copied.
  FFitParams.clear();
  for (const auto& p : src->FFitParams) {
    auto copy = std::make_unique<TGPUFitParamObj>();
    copy->Assign(p.get());
    FFitParams.push_back(std::move(copy));
  }
}

// Shot j of model m has its chi-square at m · shots + j, and its parameters start at that index
// times NumPar. With 50 shots and 5 parameters, shot 2 of model 1 reads chi-square 52 and the
// values 260 to 264.
void TFitModelData::CalcVariance(const std::vector<float>& outputlt, const std::vector<float>& outputChi,
                                 int32_t modelIdx, int32_t numBootstrapShots) {
  const int32_t np = NumPar();
  if (np == 0 || numBootstrapShots <= 0 || modelIdx < 0) return;
  std::vector<double> sum(static_cast<size_t>(np), 0), sumSq(static_cast<size_t>(np), 0);
  int64_t n = 0;
  for (int32_t j = 0; j < numBootstrapShots; ++j) {
    const size_t chiAt = static_cast<size_t>(modelIdx) * static_cast<size_t>(numBootstrapShots) + static_cast<size_t>(j);
    // Failed shots carry the largest float; a shot the arrays do not hold counts as failed.
    if (chiAt >= outputChi.size() || !(outputChi[chiAt] <= 1e20f)) continue;
    const size_t base = (static_cast<size_t>(modelIdx) * static_cast<size_t>(numBootstrapShots) + static_cast<size_t>(j)) *
                        static_cast<size_t>(np);
    if (base + static_cast<size_t>(np) > outputlt.size()) continue;
    for (int32_t k = 0; k < np; ++k) {
      const double x = outputlt[base + static_cast<size_t>(k)];
      sum[static_cast<size_t>(k)] += x;
      sumSq[static_cast<size_t>(k)] += x * x;
    }
    ++n;
  }
  // Without a usable shot, the deviations from an earlier call stay in place.
  if (n == 0) return;
  for (int32_t k = 0; k < np; ++k) {
    TGPUFitParamObj& p = *FFitParams[static_cast<size_t>(k)];
    p.HasStd = false;
    p.StdDev = 0;
    if (p.IsFixed) continue;
    const double mean = sum[static_cast<size_t>(k)] / static_cast<double>(n);
    // Mean square minus squared mean, over n and not n − 1: the values 1 and 3 give 5 − 4 = 1.
    // Rounding can push the result for nearly equal values just below 0, hence the floor before
    // the root. A single usable shot yields a deviation of 0.
    const double variance = sumSq[static_cast<size_t>(k)] / static_cast<double>(n) - mean * mean;
    p.StdDev = std::sqrt(std::max(variance, 0.0));
    p.HasStd = true;
  }
}

// --- model data -----------------------------------------------------------------------------

void TModelDataBase::Assign(const TFitModelData* src) {
  if (!src) {
    const std::string text = "Object could not be assigned as source object ist not assigned.";
    GPULog(gsWarning, text);
    FErrorState.AddMessage(ClassName(), "Assign", text);
    return;
  }
  TFitModelData::Assign(src);
  // By now the common part is already copied; when this cast fails, the curve, residuals and
  // chi-square keep their old values.
  const auto* m = dynamic_cast<const TModelDataBase*>(src);
  if (!m) {
    const std::string text = "Object could not be assined as source object is no object from class TMOdelDataBase";
    GPULog(gsWarning, text);
    FErrorState.AddMessage(ClassName(), "Assign", text);
    return;
  }
  FScore = m->FScore;
  FChi2 = m->FChi2;
  FNumPoints = m->FNumPoints;
  FDecayFit = m->FDecayFit;
  FResids = m->FResids;
  FParamGroupNames = m->FParamGroupNames;
}

void TModelDataBase::SetNumPoints(int32_t value) {
  FNumPoints = std::max(0, value);
  FDecayFit.resize(static_cast<size_t>(FNumPoints), 0.0f);
  FResids.resize(static_cast<size_t>(FNumPoints), 0.0f);
}

void TModelDataBase::SetDecayFit(const std::vector<float>& value) {
  if (static_cast<int64_t>(value.size()) == FNumPoints) {
    FDecayFit = value;
    return;
  }
  const std::string text = "No Decays were set as the length of the input data do not match NumPoints";
  GPULog(gsWarning, "SetDecayFit: " + text);
  FErrorState.AddMessage(ClassName(), "SetDecayFit", text);
}

void TModelDataBase::SetResids(const std::vector<float>& value) {
  if (static_cast<int64_t>(value.size()) == FNumPoints) {
    FResids = value;
    return;
  }
  const std::string text = "No Residuals were set, because the length of the input data do not match NumPoints";
  GPULog(gsWarning, "SetResids: " + text);
  FErrorState.AddMessage(ClassName(), "SetResids", text);
}

int32_t TModelDataBase::NumParActive() const {
  int32_t n = 0;
  for (const auto& p : FFitParams) n += p->IsFitted && !p->IsFixed;
  return n;
}

std::string TModelDataBase::ParamGroupName(int32_t idx) const {
  return idx >= 0 && static_cast<size_t>(idx) < FParamGroupNames.size() ? FParamGroupNames[static_cast<size_t>(idx)] : " ";
}

float ModelScore(float chi2, int32_t numParActive) {
  // Chi-squares below 1 count as 1, so overfitting earns nothing, and each active parameter lowers
  // the score. With 4 active parameters, chi-square 1 gives 2.5 · 45 / 15 − 0.5 = 7, chi-square 2
  // gives 3.25, and from 15 on the score is 0.
  const double s = (2.5 / std::max(static_cast<double>(chi2), 1.0)) * 45.0 / (numParActive + 11) - 0.5;
  return static_cast<float>(std::max(0.0, s));
}

void TModelDataBase::CalcScore() {
  FScore = ModelScore(FChi2, NumParActive());
}

}  // namespace vsk
