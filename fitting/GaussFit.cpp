/*
 * Fits one peak on a constant background, o + a · exp(−((x − c) / w)²), as a single-model kind of
 * the GPU fit. The Fill methods turn the curve, mask and parameters into the arrays of a kernel
 * run: point records, limits, and a grid of start centers and widths. Each returns false with a
 * recorded message, or silently when there is no curve, if it lacks its input.
 * CalcCurvesFromParameters evaluates the same parameters on the host over the full axis and
 * derives residuals, reduced chi-square and score.
 */
#include "fitting/GaussFit.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vsk {
namespace {

TGPUFitParam Template(const char* name, const char* ident, const char* unit, bool fitted, float lower,
                      float upper) {
  TGPUFitParam t;
  t.Name = name;
  t.Ident = ident;
  t.ParameterUnit = unit;
  t.SetPrefix(pfNone);
  t.IsFitted = fitted;
  t.IsPlotted = true;
  t.Digits = 3;
  t.Groupname = "Gaussian";
  // The limits are used as values; the flags say whether the user set them.
  t.LowerLimit = lower;
  t.UpperLimit = upper;
  return t;
}

// Delphi's Round: halves go to the even neighbour.
int64_t RoundHalfEven(double v) {
  // nearbyint follows the current rounding mode, which by default is to nearest even: 2.5 gives 2
  // and 3.5 gives 4.
  return static_cast<int64_t>(std::nearbyint(v));
}

}  // namespace

void TGaussData::InitFitParams() {
  // SetNumPar only appends, so the list is emptied first; a repeated call then starts from fresh
  // parameters.
  FFitParams.clear();
  SetNumPar(kNumPar);
  const char* um = "\xC2\xB5m";
  const TGPUFitParam templates[kNumPar] = {
      Template("Center", "Center", um, true, 0.1f, 1e20f), Template("%sigma", "sigma", um, true, 1e-12f, 120),
      Template("Height", "Height", "Cnts", true, 0.1f, 1e20f),
      Template("Bkgr", "Bkgr", "Cnts", true, 0, 1e20f), Template("FWHM", "FWHM", um, false, 0, 1e20f)};
  for (int32_t i = 0; i < kNumPar; ++i) {
    FitParam(i)->Initialize(templates[i]);
    // Initialize has just copied the template's zeros into Index and GroupIdx, so both are set
    // after it.
    FitParam(i)->Index = i;
    FitParam(i)->GroupIdx = 1;
  }
}

void TGaussData::CalcCurvesFromParameters(const std::vector<float>& timeAxis, const std::vector<float>& decay,
                                          const std::vector<float>& weight,
                                          const std::vector<int32_t>& mask) {
  if (static_cast<int64_t>(timeAxis.size()) != FNumPoints)
    GPULog(gsWarning, "FittingBase: TimeAxis length  does not match NumPoints.");
  if (decay.size() != timeAxis.size())
    GPULog(gsWarning, "FittingBase: Decay length (" + std::to_string(decay.size()) +
                          ") does not match TimeAxis length (" + std::to_string(timeAxis.size()) + ").");
  // Length mismatches are only warned about; the shortest input bounds the loop, and the curve and
  // residuals get that length. Of the weights only the length matters here, as residuals are
  // scaled by the fitted value.
  const size_t n = std::min({timeAxis.size(), decay.size(), weight.size(), mask.size()});
  if (NumPar() < kNumPar) return;
  const auto value = [this](int32_t i) { return static_cast<double>(FitParam(i)->FittedValue); };
  if (value(kCenter) + value(kSigma) + value(kHeight) + value(kBkgr) == 0) {
    GPULog(gsInfo, "FittingBase: No Fit has run before the calculation of the DecayFit and Residuals");
    FErrorState.AddMessage(ClassName(), "CalcCurvesFromParameters",
                           "No Fit has run before the calculation of the DecayFit and Residuals");
  }
  // The width is floored to keep the division below defined when sigma is 0. The exponent has no
  // factor 1/2, so w is the distance at which the peak falls to 1/e of its height, √2 times the
  // standard deviation.
  const double c = value(kCenter), w = std::max(value(kSigma), 1e-10), a = value(kHeight), o = value(kBkgr);
  FDecayFit.assign(n, 0.0f);
  FResids.assign(n, 0.0f);
  double chi = 0;
  int32_t points = 0;
  for (size_t i = 0; i < n; ++i) {
    const double x = (timeAxis[i] - c) / w;
    const double fit = o + a * std::exp(-x * x);
    FDecayFit[i] = static_cast<float>(fit);
    // Counts scatter by about the root of their expected value: 110 measured against 100 fitted
    // gives a residual of 1. The floor of 0.1 avoids dividing by 0 or taking the root of a
    // negative fit.
    FResids[i] = static_cast<float>((decay[i] - fit) / std::sqrt(std::max(fit, 0.1)));
    // Points outside the mask still get a curve value and a residual, but do not enter chi-square.
    if (mask[i] > 0) {
      chi += static_cast<double>(FResids[i]) * FResids[i];
      ++points;
    }
  }
  // Degrees of freedom are the masked points less the active parameters, at least 1: 50 points and
  // 4 parameters divide by 46.
  FChi2 = static_cast<float>(chi / std::max(points - NumParActive(), 1));
  CalcScore();
}

TGaussFit::TGaussFit() {
  SetNumShots(1);
}

TGaussFit::TGaussFit(const std::vector<float>& decay, const std::vector<float>& timeAxis) {
  // The data must be set first, because CreateModelData sizes the model from the time axis.
  // Virtual calls made in a constructor reach this class's versions, not those of a derived class.
  SetDecay(decay, timeAxis);
  InitializeFitandModels();
  SetMaxIter(20);
  FIsCalculated = false;
  FGroupIdx.assign(TGaussData::kNumPar, 0);
  SetNumShots(100);
  FMaxCurveLength = kMaxPoints;
}

void TGaussFit::InitializeFitandModels() {
  CreateModelData(0);
}

void TGaussFit::SetMaxCurveLength(int32_t value) {
  FMaxCurveLength = std::clamp(value, 0, kMaxPoints);
  FFitControl.NumBin = FMaxCurveLength;
}

void TGaussFit::CreateModelData(int32_t) {
  Clear();
  auto model = std::make_unique<TGaussData>("Gaussian");
  model->SetModelIdent("GaussianFit");
  model->SetIsPlotted(true);
  model->SetNumPoints(static_cast<int32_t>(FTimeAxis.size()));
  model->InitFitParams();
  Add(std::move(model));
}

void TGaussFit::Assign(const TFitBase* src) {
  TFitBase::Assign(src);
  Clear();
  // A source of another kind leaves this fit without models, since they were cleared above.
  if (!dynamic_cast<const TGaussFit*>(src)) return;
  for (int32_t i = 0; i < src->Count(); ++i) {
    auto model = std::make_unique<TGaussData>(src->Items(i)->ModelName());
    model->Assign(src->Items(i));
    Add(std::move(model));
  }
  FIsCalculated = src->IsCalculated();
}

bool TGaussFit::FillStartValues(std::vector<float>& initValues, std::vector<int32_t>& numModelidx) {
  const TModelDataBase* model = Items(0);
  if (!model || model->NumPar() < TGaussData::kNumPar) {
    Fail(gsError, "Model data is empty", "FillStartValues", "Model data is empty, no InitValues created");
    return false;
  }
  if (FTimeAxis.empty() || NumPoints() == 0) {
    GPULog(gsInfo, "TimeAxis is empty or NumPoints is zero.");
    Record("FillStartValues", "TimesAxis is empty or NumPoints is zero. No InitValues created");
    return false;
  }
  if (FNumShots <= 0) {
    Fail(gsWarning, "NumKernel is zero.", "FillStartValues", "NumShots is 0, no InitValues created");
    return false;
  }
  constexpr int32_t np = TGaussData::kNumPar;
  const size_t shots = static_cast<size_t>(FNumShots);
  initValues.assign(shots * np, 0.0f);
  numModelidx.assign(shots, 0);
  const size_t last = FTimeAxis.size() - 1;
  // Step of the start widths, a twentieth of the axis span; an axis from 0 to 10 gives 0.5, so
  // widths run from 0 to 4.5.
  const double b = std::fabs(static_cast<double>(FTimeAxis[last]) - FTimeAxis[0]) / 20;
  const double c = static_cast<double>(NumPoints()) / 9;
  float init[np];
  for (int32_t i = 0; i < np; ++i) init[i] = model->FitParam(i)->InitValue;
  // Shot 0 keeps the model's own start values; the others replace center and width and share its
  // height and background. The tens of f choose the center, the last digit the width: with 90
  // points on an axis from 0 to 10, shot 37 starts at point 30 with width 3.5. For the tens digit
  // 9 the product is 90, past the end, and is clamped to point 89.
  for (size_t f = 0; f < shots; ++f) {
    float* v = &initValues[f * np];
    std::copy(init, init + np, v);
    if (f == 0) continue;
    const int64_t point =
        std::clamp<int64_t>(RoundHalfEven(c * static_cast<double>(f / 10)), 0, static_cast<int64_t>(last));
    v[TGaussData::kCenter] = FTimeAxis[static_cast<size_t>(point)];
    v[TGaussData::kSigma] = static_cast<float>(b * static_cast<double>(f % 10));
  }
  return true;
}

bool TGaussFit::FillParamHandling(std::vector<TParamHandling>& paramHandl) {
  TModelDataBase* model = Items(0);
  if (!model) {
    Fail(gsError, "Model data is empty", "FillParamHandling",
         "Model data is empty, ParamInput has not been filled");
    return false;
  }
  if (model->NumPar() == 0) {
    Fail(gsError, "Fitparam list is empty", "FillParamHandling",
         "Fitparam list is empty, ParamInput has not been filled");
    return false;
  }
  paramHandl.assign(static_cast<size_t>(model->NumPar()), TParamHandling{});
  for (int32_t i = 0; i < model->NumPar(); ++i) {
    TGPUFitParamObj* p = model->FitParam(i);
    p->IsPlotted = true;
    TParamHandling& h = paramHandl[static_cast<size_t>(i)];
    h.IsFitted = p->IsFitted ? 1 : 0;
    // Limits are passed on whether or not their flags are set, so they need meaningful values at
    // all times.
    h.LowerLimit = p->LowerLimit;
    h.UpperLimit = p->UpperLimit;
    // The kernel clamps into [lower, upper]: limits given the wrong way round are taken as meant.
    if (h.LowerLimit > h.UpperLimit) std::swap(h.LowerLimit, h.UpperLimit);
    h.GroupidxVec = static_cast<size_t>(i) < FGroupIdx.size() ? FGroupIdx[static_cast<size_t>(i)] : 0;
    h.AddVec = 0;
  }
  return true;
}

bool TGaussFit::FillDecayInput(std::vector<TRawDataHandl>& rawDataHandl, std::vector<TRawData>& rawData,
                               std::vector<std::vector<float>>& weights) {
  if (FDecay.empty()) return false;
  const std::vector<float>& y = FDecay[0];
  weights.assign(1, std::vector<float>(y.size(), 0.0f));
  // The variance of a count is about the count itself, so its inverse is the weight; counts below
  // 1 get weight 1.
  for (size_t i = 0; i < y.size(); ++i) weights[0][i] = 1.0f / std::max(y[i], 1.0f);
  const size_t n = std::min({y.size(), FTimeAxis.size(), FDecMask.Mask.size()});
  int64_t first = -1, lastMasked = -1;
  for (size_t i = 0; i < n; ++i)
    if (FDecMask.Mask[i] > 0) {
      if (first < 0) first = static_cast<int64_t>(i);
      lastMasked = static_cast<int64_t>(i);
    }
  if (lastMasked < first || first < 0) {
    Fail(gsWarning, "Invalid DecayMask bounds ", "FillDecayInput",
         "Invalid DecayMask bounds, no initvalues are generated.");
    return false;
  }
  const int64_t span = lastMasked - first + 1;
  if (span < 3) {
    Fail(gsInfo, "Curve too short: minimum required is 3", "FillDecayInput",
         "Curve too short: minimum required is 3, no initvalues are generated.");
    return false;
  }
  rawDataHandl.clear();
  rawData.clear();
  if (span > kMaxPoints) {
    // Bins of g points from the first masked point on; the last one ends at the last masked point.
    const int64_t g = (span + kMaxPoints - 1) / kMaxPoints;
    for (int64_t b = first; b <= lastMasked; b += g) {
      const int64_t e = std::min(b + g - 1, lastMasked);
      double sum = 0;
      for (int64_t i = b; i <= e; ++i) sum += y[static_cast<size_t>(i)];
      const float mean = static_cast<float>(sum / static_cast<double>(e - b + 1));
      const float x = (FTimeAxis[static_cast<size_t>(b)] + FTimeAxis[static_cast<size_t>(e)]) / 2;
      rawDataHandl.push_back({x, 1});
      rawData.push_back({mean, 1.0f / std::max(mean, 1.0f)});
    }
    return true;
  }
  // Unmasked points are dropped, so a record's index is not its index on the axis; both arrays
  // grow together to stay aligned.
  for (size_t i = 0; i < n; ++i) {
    if (FDecMask.Mask[i] <= 0) continue;
    rawDataHandl.push_back({FTimeAxis[i], FDecMask.Mask[i]});
    rawData.push_back({y[i], weights[0][i]});
  }
  return true;
}

}  // namespace vsk
