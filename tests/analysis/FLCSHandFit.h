#pragma once
// Lifetime fits made by hand for the FLCS filter tests: candidate models with the given
// lifetimes, amplitudes and background and their curves computed on the host over a one-bin
// IRF, as a finished fit holds them, so that filters are tested without a GPU run.

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "fitting/InitFLIM.h"

namespace vsk::test {

constexpr double kHandFitResolution = 50e-12;  // s per bin
constexpr size_t kHandFitBins = 200;

// models[m] lists (lifetime s, amplitude) of the model with m + 1 components.
inline std::unique_ptr<TInitFLIM> HandFit(const std::vector<std::vector<std::pair<double, double>>>& models,
                                          double bg) {
  const size_t n = kHandFitBins;
  std::vector<float> decay(n, 0.0f), time(n);
  for (size_t i = 0; i < n; ++i) {
    time[i] = static_cast<float>(static_cast<double>(i) * kHandFitResolution);
    decay[i] = static_cast<float>(
        bg + (i >= 10 ? 1000 * std::exp(-(static_cast<double>(i) - 10) * kHandFitResolution / 2e-9) : 0));
  }
  auto fit =
      std::make_unique<TInitFLIM>(3, decay, std::vector<int32_t>(n, 1), time, kHandFitResolution, false);
  std::vector<float> irf(n, 0.0f);
  irf[10] = 1;
  for (size_t m = 0; m < models.size(); ++m) {
    TModelDataExp& model = *fit->GetModelData(static_cast<int32_t>(m));
    model.SetBgr(static_cast<float>(bg));
    model.SetIRF(irf);
    for (size_t e = 0; e < models[m].size(); ++e) {
      model.SetLifetime(static_cast<int32_t>(e), static_cast<float>(models[m][e].first));
      model.SetFAmplitude(static_cast<int32_t>(e), static_cast<float>(models[m][e].second));
    }
    model.CalcCurvesFromParameters(std::vector<int32_t>(n, 1), kHandFitResolution, false);
  }
  fit->SetIsCalculated(true);
  return fit;
}

// The standard hand fit: 2 ns; 2.5 and 3.14159 ns; 0.4, 1.6 and 6 ns; background 3.
inline std::unique_ptr<TInitFLIM> StandardHandFit() {
  return HandFit(
      {{{2e-9, 400}}, {{2.5e-9, 300}, {3.14159e-9, 100}}, {{0.4e-9, 100}, {1.6e-9, 200}, {6e-9, 50}}}, 3);
}

}  // namespace vsk::test
