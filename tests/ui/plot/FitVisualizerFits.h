#pragma once
// Fits made by hand for the visualiser's tests: known scores, parameters, curves and IRFs,
// without a run on the graphics card.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fitting/FCSFit.h"
#include "fitting/GaussFit.h"
#include "fitting/InitFLIM.h"

namespace vsk::test {

// A correlation of n lags (1 µs · 2^(k/4)) with its five candidate models, scored as given;
// every model's curve is the data less 0.01, its residuals 0.5.
inline std::unique_ptr<TFCSFit> MakeFCSFit(const std::vector<float>& scores, bool calculated = true, size_t n = 40) {
  std::vector<float> t(n), d(n), sd(n, 0.01f);
  for (size_t k = 0; k < n; ++k) {
    t[k] = static_cast<float>(1e-6 * std::pow(2.0, k / 4.0));
    d[k] = static_cast<float>(0.5 / (1 + t[k] / 1e-4));
  }
  auto fit = std::make_unique<TFCSFit>(d, t, sd);
  for (int32_t i = 0; i < fit->Count() && i < static_cast<int32_t>(scores.size()); ++i) {
    TModelDataBase* m = fit->Items(i);
    m->SetScore(scores[static_cast<size_t>(i)]);
    m->SetChi2(1.5f + static_cast<float>(i));
    std::vector<float> curve(d), res(n, 0.5f);
    for (float& v : curve) v -= 0.01f;
    m->SetDecayFit(curve);
    m->SetResids(res);
    for (int32_t j = 0; j < m->NumPar(); ++j) {
      TGPUFitParamObj* p = m->GetFitParam(j);
      p->HasStd = true;
      p->StdDev = 0.1 * p->OOM();
    }
  }
  fit->SetIsCalculated(calculated);
  return fit;
}

// A profile of n points over 0 … n − 1 µm; its one model centred at 5 with curve y − 1.
inline std::unique_ptr<TGaussFit> MakeGaussFit(size_t n = 11, bool calculated = true) {
  std::vector<float> x(n), y(n);
  for (size_t k = 0; k < n; ++k) {
    x[k] = static_cast<float>(k);
    y[k] = static_cast<float>(10 + 100 * std::exp(-std::pow((k - 5.0) / 2.0, 2)));
  }
  auto fit = std::make_unique<TGaussFit>(y, x);
  if (fit->Count() > 0) {
    TModelDataBase* m = fit->Items(0);
    std::vector<float> curve(y), res(n, 0.25f);
    for (float& v : curve) v -= 1;
    m->SetDecayFit(curve);
    m->SetResids(res);
    m->SetChi2(1.25f);
    m->SetScore(0.7f);
  }
  fit->SetIsCalculated(calculated);
  return fit;
}

}  // namespace vsk::test
