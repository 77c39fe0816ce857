#pragma once
// The online fit of the correlator's averaged curves: after each job a worker fits the chosen
// curves (AA, BB, AB) together with the FCS fitter and copies the results into one display fit
// per curve for the FCS fit view. When the fit cannot run (the pool is overloaded, the FLCS
// filter is not ready yet, the fitter fails) the display fits still get the newest curves.
//
// Threads: several workers may run DoFit at once; data, set-up and transfer hold the
// correlator's CurveLock, the estimate runs outside it.

#include <atomic>
#include <memory>
#include <vector>

#include "analysis/FCSCorrelationNoise.h"
#include "fitting/FCSFit.h"

namespace vsk {

class TOnlineFCSResult;

// A display fit that the view may be told is still being worked on (made while the run's first
// fit runs: it holds the curve and no fitted models, and the view shows its fit as pending), and
// whose curve may lie below its noise: then it is shown without a fit, saying so.
class TOnlineDisplayFit : public TFCSFit {
 public:
  using TFCSFit::TFCSFit;
  void MarkWorking() { FIsWorking = true; }
  // Made while the first fit ran, and no fitted model since.
  bool IsPending() const { return IsWorking() && !IsCalculated(); }
  const TCorrelationNoise& Noise() const { return FNoise; }
  void SetNoise(const TCorrelationNoise& Noise) { FNoise = Noise; }

 private:
  TCorrelationNoise FNoise;
};

// The noise check of a display fit (a curve that is none of the online fit's is above it).
const TCorrelationNoise& DisplayNoise(const TFCSFit* Fit);
// A display fit that waits for the run's first fit.
bool IsPendingDisplayFit(const TFCSFit* Fit);

class TFCSGPUFitResult {
 public:
  TFCSGPUFitResult();
  // Drops every fit and the overload mark; the volumes return to 0.5.
  void Clear();

  std::unique_ptr<TFCSFit> GPUFitworking;
  std::vector<std::unique_ptr<TFCSFit>> GPUFitsave;
  float VEffAA = 0.5f, VEffBB = 0.5f, VEffAB = 0.5f;
  bool UseA = false, UseB = false, UseAB = false;
  std::atomic<TFCSFitterStatus> fitterstatus{fsWaiting};
  std::vector<bool> PlottedFitModel = std::vector<bool>(TFCSFit::kModelsPerCurve, true);
  // Set from the pool's thread whenever a job had to wait for a worker; read by every fit pass.
  std::atomic<bool> IsOverloadedShutDown{false};
};

// One fit pass over OFR's averaged curves.
void DoFit(TOnlineFCSResult& OFR);

// What a curve's fit takes as given: the effective volume of the fitter settings for curve
// `Which` (0 AA, 1 BB, 2 AB), and its count rate over the run so far (1 before any photon).
struct TCurveTerms {
  double VolumeFl = 0.5;
  double Cps = 1;
};
TCurveTerms CurveTerms(const TOnlineFCSResult& OFR, int32_t Which);
// Every model of `Fit` (a single curve's) starts from those terms.
void GiveCurveTerms(TFCSFit& Fit, const TCurveTerms& Terms);
// Makes display fit Idx from curve Idx of the global fit.
void TransferFitResulttoDispStructs(TOnlineFCSResult& OFR, int32_t Idx, const std::vector<float>& Std);

}  // namespace vsk
