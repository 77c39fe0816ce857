#include "liveview/online/OnlineFCSFit.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>

#include "fitting/opencl/OpenCLDevice.h"
#include "liveview/online/OnlineCorrelator.h"
#include "liveview/online/OnlineFCSPool.h"

namespace vsk {

namespace {
int32_t RandomSeed() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return std::uniform_int_distribution<int32_t>(0, 9999)(gen);
}
}  // namespace

TFCSGPUFitResult::TFCSGPUFitResult() = default;

void TFCSGPUFitResult::Clear() {
  GPUFitworking.reset();
  for (auto& f : GPUFitsave) f.reset();
  IsOverloadedShutDown = false;
  VEffAA = VEffBB = VEffAB = 0.5f;
}

void TransferFitResulttoDispStructs(TOnlineFCSResult& OFR, int32_t Idx, const std::vector<float>& Std) {
  TFCSGPUFitResult& R = *OFR.FCSFitGPU;
  try {
    TFCSFit& global = *R.GPUFitworking;
    auto fit = std::make_unique<TOnlineDisplayFit>(global.GetDecVec(Idx), global.TimeAxis(), Std);
    fit->SetSeed(global.Seed());
    for (int32_t k = 0; k < TFCSFit::kModelsPerCurve; ++k) {
      TModelDataBase* src = global.Items(Idx * TFCSFit::kModelsPerCurve + k);
      TModelDataBase* dst = fit->Items(k);
      if (!src || !dst) throw std::runtime_error("missing model");
      dst->Assign(src);
      dst->SetIsPlotted(static_cast<size_t>(k) < R.PlottedFitModel.size() &&
                        R.PlottedFitModel[static_cast<size_t>(k)]);
    }
    fit->SetIsCalculated(true);
    R.GPUFitsave[static_cast<size_t>(Idx)] = std::move(fit);
  } catch (const std::exception&) {
    GPULog(gsError, "FCSFit Transfer");
  }
}

const TCorrelationNoise& DisplayNoise(const TFCSFit* Fit) {
  static const TCorrelationNoise kAbove;
  const auto* shown = dynamic_cast<const TOnlineDisplayFit*>(Fit);
  return shown != nullptr ? shown->Noise() : kAbove;
}

bool IsPendingDisplayFit(const TFCSFit* Fit) {
  const auto* shown = dynamic_cast<const TOnlineDisplayFit*>(Fit);
  return shown != nullptr && shown->IsPending();
}

TCurveTerms CurveTerms(const TOnlineFCSResult& OFR, int32_t Which) {
  const TFCSGPUFitResult& R = *OFR.FCSFitGPU;
  const float veff = Which == 0 ? R.VEffAA : Which == 1 ? R.VEffBB : R.VEffAB;
  const double secs = static_cast<double>(OFR.LastTimeTag) * OFR.LocalGlobRes;
  const double photons = Which == 0   ? OFR.NumPhotonsA
                         : Which == 1 ? OFR.NumPhotonsB
                                      : (OFR.NumPhotonsA + OFR.NumPhotonsB) / 2.0;
  return {std::max<double>(veff, 1e-6), OFR.LastTimeTag > 0 && photons > 0 ? photons / secs : 1.0};
}

void GiveCurveTerms(TFCSFit& Fit, const TCurveTerms& Terms) {
  for (int32_t k = 0; k < Fit.Count(); ++k)
    if (TModelDataBase* m = Fit.Items(k)) {
      m->FitParam(TFCSData::kVEff)->InitValue = static_cast<float>(Terms.VolumeFl);
      m->FitParam(TFCSData::kCps)->InitValue = static_cast<float>(Terms.Cps);
    }
}

void DoFit(TOnlineFCSResult& OFR) {
  if (!OFR.FCSFitGPU) return;
  TFCSGPUFitResult& R = *OFR.FCSFitGPU;
  auto curves = [&OFR] {
    std::lock_guard lock(OFR.CurveLock);
    return std::to_string(OFR.NumCurves);
  };
  GPULog(gsInfo, "FCS-Fit Start " + curves());
  std::vector<int32_t> which;  // 0 AA, 1 BB, 2 AB, in the order of the curve indices
  if (R.UseA) which.push_back(0);
  if (R.UseB) which.push_back(1);
  if (R.UseAB) which.push_back(2);
  const size_t c = which.size();
  if (c == 0 || OFR.NumCurvePoints < 6) return;

  std::vector<std::vector<float>> values(c), stds(c);
  std::vector<TCorrelationNoise> noise(c);
  std::vector<float> axis;
  // The averaged curves as they are now, with their standard errors; the caller holds CurveLock.
  const auto takeCurves = [&] {
    const size_t n = static_cast<size_t>(OFR.NumCurvePoints - 4);
    axis.assign(OFR.RealXAxis.begin() + 4, OFR.RealXAxis.begin() + 4 + static_cast<std::ptrdiff_t>(n));
    auto pick = [](const onlinefcs::TFCSValue& v, int32_t w) { return w == 0 ? v.AA : w == 1 ? v.BB : v.AB; };
    for (size_t j = 0; j < c; ++j) {
      values[j].resize(n);
      stds[j].resize(n);
      for (size_t k = 0; k < n; ++k) {
        const float sum = pick(OFR.FinalCurve[k + 4], which[j]);
        values[j][k] = std::isnan(sum) || OFR.NumCurves <= 0 ? 0.0f : sum / static_cast<float>(OFR.NumCurves);
        const float sd = pick(OFR.FinalSTD[k + 4], which[j]);
        stds[j][k] = std::isnan(sd) ? 1.0f : sd;
      }
      noise[j] = CheckCorrelationNoise(axis, values[j], stds[j]);
    }
  };
  bool setUp = false;
  TFCSFit* working = nullptr;
  {
    std::unique_lock lock(OFR.CurveLock);
    try {
      takeCurves();
      // Curves that are all zero within their errors have nothing to fit.
      const bool anyAbove =
          std::any_of(noise.begin(), noise.end(), [](const TCorrelationNoise& n) { return n.AboveNoise; });
      R.GPUFitsave.resize(c);
      if (OFR.UseFLCS && !OFR.FLCSFitready) {
        // Only unfiltered curves so far: the view shows them without a fit (their models hold
        // no fitted values, so they are not marked calculated).
        for (size_t j = 0; j < c; ++j) {
          auto fit = std::make_unique<TOnlineDisplayFit>(values[j], axis, stds[j]);
          fit->SetSeed(RandomSeed());
          R.GPUFitsave[j] = std::move(fit);
        }
        return;
      }
      if (!R.GPUFitworking && !R.IsOverloadedShutDown && anyAbove) {
        R.GPUFitworking = std::make_unique<TFCSFit>(values, stds, axis);
        TFCSFit& g = *R.GPUFitworking;
        g.SetMaxCurveLength(700);
        if (g.NumModels() == static_cast<int32_t>(5 * c)) {
          for (size_t j = 0; j < c; ++j) {
            const int32_t i = static_cast<int32_t>(j);
            const TCurveTerms terms = CurveTerms(OFR, which[j]);
            g.SetAddParam(2 * i, terms.VolumeFl);
            g.SetAddParam(2 * i + 1, terms.Cps);
            if (which[j] != 0) {
              TModelDataBase* m = g.Items(5 * i);
              m->FitParam(0)->InitValue = static_cast<float>(g.GetAddParam(2 * i));
              m->FitParam(4)->InitValue = static_cast<float>(g.GetAddParam(2 * i + 1));
            }
          }
          TModelDataBase* m0 = g.Items(0);
          m0->FitParam(0)->InitValue = m0->FitParam(0)->FittedValue = static_cast<float>(g.GetAddParam(0));
          m0->FitParam(4)->InitValue = m0->FitParam(4)->FittedValue = static_cast<float>(g.GetAddParam(1));
          R.fitterstatus = fsWorking;
          setUp = true;
          working = R.GPUFitworking.get();
        } else {
          R.GPUFitworking.reset();
        }
      }
    } catch (const std::exception& e) {
      FCSLog(gsError, std::string("Exception in DoFit: exception ") + e.what());
      R.GPUFitworking.reset();
      R.fitterstatus = fsWaiting;
      return;
    }
  }

  bool fitted = false;
  if (setUp) {
    bool failed = false;
    try {
      // The fit itself runs without the curve lock; only this pass frees its fit.
      working->EstimateInit();
      fitted = working->IsCalculated();
      failed = !fitted;
    } catch (const std::exception& e) {
      FCSLog(gsError, std::string("Exception in EstimateInit: exception ") + e.what());
      failed = true;
    }
    if (failed) {
      std::lock_guard lock(OFR.CurveLock);
      if (R.GPUFitworking.get() == working) R.GPUFitworking.reset();
      R.fitterstatus = fsWaiting;
    }
  }

  {
    std::lock_guard lock(OFR.CurveLock);
    try {
      const bool transfer = fitted && !R.IsOverloadedShutDown && R.GPUFitworking &&
                            R.GPUFitworking.get() == working && !R.GPUFitworking->IsWorking();
      // Jobs that ended while this pass fitted have added to the curves, and a pass of a later
      // job may have shown them already: the display fits get the curves as they are now, never
      // the older ones this pass began with (the run's stored fit keeps the last display fit's
      // curve, which would then lack the photons of the last jobs).
      takeCurves();
      R.GPUFitsave.resize(c);
      for (size_t j = 0; j < c; ++j) {
        auto& slot = R.GPUFitsave[j];
        if (transfer) {
          // The fitted models, then the newest data beside them.
          TransferFitResulttoDispStructs(OFR, static_cast<int32_t>(j), stds[j]);
          if (slot) slot->FillNewDecay(values[j], axis, stds[j]);
          continue;
        }
        if (slot) {
          // Also after an overload the fitted models stay; only the data follow the curves.
          slot->FillNewDecay(values[j], axis, stds[j]);
        } else {
          auto fit = std::make_unique<TOnlineDisplayFit>(values[j], axis, stds[j]);
          fit->MarkWorking();
          slot = std::move(fit);
        }
        slot->SetSeed(RandomSeed());
        // A slot that holds fitted models shows them; one made while the run's first fit is
        // still being worked on holds none and waits for it, shown as pending.
        slot->SetIsCalculated(!slot->IsWorking());
      }
      // A curve below its noise shows no fit, whatever the others' fit found.
      for (size_t j = 0; j < c; ++j)
        if (auto* shown = dynamic_cast<TOnlineDisplayFit*>(R.GPUFitsave[j].get())) {
          shown->SetNoise(noise[j]);
          if (!noise[j].AboveNoise) shown->SetIsCalculated(false);
        }
      if (transfer) R.GPUFitworking.reset();
    } catch (const std::exception& e) {
      FCSLog(gsError, std::string("Exception in DoFit: exception ") + e.what());
    }
  }
  GPULog(gsInfo, "FCS-Fit Done " + curves());
}

}  // namespace vsk
