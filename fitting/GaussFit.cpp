#include "fitting/GaussFit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "fitting/FitRandom.h"

namespace vsk {
namespace {

enum : int32_t { kCenter, kSigma, kHeight, kBkgr, kFWHM, kNumPar };

const float kFWHMPerWidth = static_cast<float>(2.0 * std::sqrt(std::numbers::ln2));

TGPUFitParam Template(const char* name, const char* ident, const char* unit, bool fitted, int32_t digits) {
  TGPUFitParam t;
  t.Name = name;
  t.Ident = ident;
  t.ParameterUnit = unit;
  t.SetPrefix(pfNone);
  t.IsFitted = fitted;
  t.IsPlotted = true;
  t.Digits = digits;
  t.Groupname = "Gauss";
  return t;
}

// What the start values and the default bounds are made from: the masked points' axis and range.
struct TProfileEstimate {
  float TMin = 0, TMax = 0, Step = 1;
  float Center = 0, Width = 1, Height = 0, Bkgr = 0;
};

TProfileEstimate Estimate(const std::vector<float>& t, const std::vector<float>& y,
                          const std::vector<int32_t>& mask) {
  TProfileEstimate e;
  std::vector<size_t> idx;
  const size_t n = std::min({t.size(), y.size(), mask.size()});
  for (size_t i = 0; i < n; ++i)
    if (mask[i] > 0) idx.push_back(i);
  if (idx.empty()) return e;
  size_t top = 0, bottom = 0;
  for (size_t k = 0; k < idx.size(); ++k) {
    if (y[idx[k]] > y[idx[top]]) top = k;
    if (y[idx[k]] < y[idx[bottom]]) bottom = k;
  }
  e.TMin = t[idx.front()];
  e.TMax = t[idx.back()];
  const float span = std::fabs(e.TMax - e.TMin);
  e.Step = idx.size() > 1 ? span / static_cast<float>(idx.size() - 1) : 1.0f;
  if (!(e.Step > 0)) e.Step = 1;
  e.Center = t[idx[top]];
  e.Bkgr = y[idx[bottom]];
  e.Height = y[idx[top]] - e.Bkgr;
  // The full width at half height around the highest point.
  const float half = e.Bkgr + e.Height / 2;
  size_t l = top, r = top;
  while (l > 0 && y[idx[l - 1]] > half) --l;
  while (r + 1 < idx.size() && y[idx[r + 1]] > half) ++r;
  const float fwhm = std::max(std::fabs(t[idx[r]] - t[idx[l]]), 2 * e.Step);
  e.Width = fwhm / kFWHMPerWidth;
  return e;
}

}  // namespace

void TModelDataGauss::InitFitParams() {
  FFitParams.clear();
  SetNumPar(kNumPar);
  const TGPUFitParam templates[kNumPar] = {
      Template("Center", "Center", "\xC2\xB5m", true, 3), Template("1/e half-width", "sigma", "\xC2\xB5m", true, 3),
      Template("Height", "Height", "Cnts", true, 1), Template("Bkgr", "Bkgr", "Cnts", true, 1),
      Template("FWHM", "FWHM", "\xC2\xB5m", false, 3)};
  for (int32_t i = 0; i < kNumPar; ++i) {
    FitParam(i)->Initialize(templates[i]);
    FitParam(i)->Index = i;
  }
}

void TModelDataGauss::CalcCurvesFromParameters(const std::vector<float>& timeAxis,
                                               const std::vector<float>& decay,
                                               const std::vector<float>& weight,
                                               const std::vector<int32_t>& mask) {
  const size_t n = std::min(timeAxis.size(), decay.size());
  SetNumPoints(static_cast<int32_t>(n));
  const auto value = [this](int32_t i) { return static_cast<double>(FitParam(i)->FittedValue); };
  const double c = value(kCenter), w = value(kSigma), a = value(kHeight), o = value(kBkgr);
  FitParam(kFWHM)->FittedValue = static_cast<float>(kFWHMPerWidth * w);
  double chi = 0;
  int32_t points = 0;
  for (size_t i = 0; i < n; ++i) {
    const double x = (timeAxis[i] - c) / w;
    FDecayFit[i] = static_cast<float>(o + a * std::exp(-x * x));
    const double wi = i < weight.size() ? std::max(static_cast<double>(weight[i]), 0.0) : 1.0;
    FResids[i] = static_cast<float>((decay[i] - FDecayFit[i]) * std::sqrt(wi));
    if (i < mask.size() && mask[i] > 0) {
      chi += static_cast<double>(FResids[i]) * FResids[i];
      ++points;
    }
  }
  FChi2 = static_cast<float>(chi / std::max(points - NumParActive(), 1));
  CalcScore();
}

TGaussFit::TGaussFit() {
  InitializeFitandModels();
}

TGaussFit::TGaussFit(const std::vector<float>& decay, const std::vector<float>& timeAxis) {
  SetDecay(decay, timeAxis);
  InitializeFitandModels();
}

void TGaussFit::InitializeFitandModels() {
  TFitBase::InitializeFitandModels();
  CreateModelData(0);
  SetMaxIter(20);
  SetNumShots(100);
  SetMaxCurveLength(kMaxPoints);
}

void TGaussFit::SetMaxCurveLength(int32_t value) {
  FMaxCurveLength = std::clamp(value, 0, kMaxPoints);
  FFitControl.NumBin = FMaxCurveLength;
}

void TGaussFit::CreateModelData(int32_t) {
  Clear();
  auto model = std::make_unique<TModelDataGauss>("Gaussian");
  model->InitFitParams();
  model->SetModelIdent("GaussianFit");
  model->SetNumPoints(NumPoints());
  Add(std::move(model));
}

void TGaussFit::Assign(const TFitBase* src) {
  TFitBase::Assign(src);
  if (!dynamic_cast<const TGaussFit*>(src)) return;
  Clear();
  for (int32_t i = 0; i < src->Count(); ++i) {
    auto model = std::make_unique<TModelDataGauss>(src->Items(i)->ModelName());
    model->Assign(src->Items(i));
    Add(std::move(model));
  }
}

bool TGaussFit::FillStartValues(std::vector<float>& initValues, std::vector<int32_t>& numModelidx) {
  const TModelDataBase* model = Items(0);
  if (FDecay.empty() || !model || model->NumPar() < kNumPar) return false;
  const TProfileEstimate e = Estimate(FTimeAxis, FDecay[0], FDecMask.Mask);
  const size_t shots = static_cast<size_t>(std::max(FNumShots, 0));
  initValues.assign(shots * kNumPar, 0.0f);
  numModelidx.assign(shots, 0);
  const auto uniform = [] { return static_cast<float>(FitRandom(1u << 24)) / static_cast<float>(1u << 24); };
  const float fwhm = e.Width * kFWHMPerWidth;
  for (size_t s = 0; s < shots; ++s) {
    float* v = &initValues[s * kNumPar];
    v[kCenter] = e.Center;
    v[kSigma] = e.Width;
    v[kHeight] = e.Height;
    v[kBkgr] = e.Bkgr;
    if (s > 0) {
      v[kCenter] += (uniform() - 0.5f) * fwhm;
      v[kSigma] *= std::exp2(2 * uniform() - 1);
      v[kHeight] *= 0.7f + 0.6f * uniform();
      v[kBkgr] += (uniform() - 0.5f) * 0.2f * e.Height;
    }
    v[kFWHM] = v[kSigma] * kFWHMPerWidth;
    for (int32_t i = 0; i < kNumPar; ++i) {
      const TGPUFitParamObj* p = model->FitParam(i);
      if (p->IsFitted && p->IsFixed) v[i] = p->FittedValue;
    }
  }
  return true;
}

bool TGaussFit::FillParamHandling(std::vector<TParamHandling>& paramHandl) {
  const TModelDataBase* model = Items(0);
  if (FDecay.empty() || !model || model->NumPar() < kNumPar) return false;
  const TProfileEstimate e = Estimate(FTimeAxis, FDecay[0], FDecMask.Mask);
  const float span = std::max(std::fabs(e.TMax - e.TMin), e.Step);
  const float lower[kNumPar] = {e.TMin - span / 2, e.Step / 10, 0.0f, -1e20f, 0.0f};
  const float upper[kNumPar] = {e.TMax + span / 2, 2 * span, 1e20f, 1e20f, 1e20f};
  paramHandl.assign(kNumPar, TParamHandling{});
  for (int32_t i = 0; i < kNumPar; ++i) {
    const TGPUFitParamObj* p = model->FitParam(i);
    TParamHandling& h = paramHandl[static_cast<size_t>(i)];
    h.IsFitted = p->IsFitted && !p->IsFixed ? 1 : 0;
    h.LowerLimit = p->HasLowerLimit ? p->LowerLimit : lower[i];
    h.UpperLimit = p->HasUpperLimit ? p->UpperLimit : upper[i];
    // The kernel clamps into [lower, upper]: bounds given the wrong way round are taken as meant.
    if (h.LowerLimit > h.UpperLimit) std::swap(h.LowerLimit, h.UpperLimit);
  }
  return true;
}

bool TGaussFit::FillDecayInput(std::vector<TRawDataHandl>& rawDataHandl, std::vector<TRawData>& rawData,
                               std::vector<std::vector<float>>& weights) {
  if (FDecay.empty()) return false;
  const std::vector<float>& y = FDecay[0];
  const size_t n = std::min({y.size(), FTimeAxis.size(), FDecMask.Mask.size()});
  rawDataHandl.clear();
  rawData.clear();
  weights.assign(1, std::vector<float>(y.size(), 0.0f));
  for (size_t i = 0; i < y.size(); ++i) weights[0][i] = 1.0f / std::max(std::fabs(y[i]), 1.0f);
  for (size_t i = 0; i < n; ++i) {
    if (FDecMask.Mask[i] <= 0) continue;
    rawDataHandl.push_back({FTimeAxis[i], 1});
    rawData.push_back({y[i], weights[0][i]});
  }
  // The kernel holds at most the fit kind's longest curve.
  return static_cast<int32_t>(rawDataHandl.size()) <= FMaxCurveLength;
}

}  // namespace vsk
