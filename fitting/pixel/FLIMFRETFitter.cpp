/*
 * Sets up the per-pixel lifetime fit for FRET on top of the lifetime fitter's construction. The
 * base constructor loads the model without building an output list; this constructor then sets the
 * donor pair, reloads the start values and lays out its own outputs. The donor indices count from
 * 1 in the fitter limits and from 0 in the model and the analysis interface.
 */
#include "fitting/pixel/FLIMFRETFitter.h"

#include <algorithm>

#include "fitting/ModelDataExp.h"
#include "ui/image/ImgAnaITF.h"

namespace vsk {

int32_t TFLIMFRETFitter::NumOutputs(TFittingMethod method, int32_t numExp) {
  // Background, numExp amplitudes, chi-square, two average lifetimes and two FRET values make
  // numExp + 6; the one freed lifetime adds another. Two components give 8 or 9.
  return method == fmVarLT || method == fmVarLTMLE ? numExp + 7 : numExp + 6;
}

TFLIMFRETFitter::TFLIMFRETFitter(std::string progBarTitle, const TOneFrameBuffer* adecayCache,
                                 const TInitFLIMBase* aInitFit, int32_t numExp, bool fixedLT,
                                 TFRETPair aFRETPair, int32_t pixBinning, bool withStopBtn,
                                 int32_t progPnlOpenAfter)
    : TFLIMFitter(TOwnParList{}, std::move(progBarTitle), adecayCache, aInitFit, numExp, fixedLT, pixBinning,
                  withStopBtn, progPnlOpenAfter) {
  if (FInitFailed) return;
  // Failure is assumed again until the output list is complete, so the early return below leaves
  // the fitter marked as failed.
  FInitFailed = true;
  const int32_t n = FFitterLimits.NumExp;
  if (auto* out = GetOutHandl()) out->SetNumOutStructs(NumOutputs(FFitterMethod, n));
  FFitterLimits.FFRETidx = 1;
  // The FRET outputs list the fitted parameters from the background on.
  FFreeBkgr = true;
  FFitterLimits.FFRETDonor = std::clamp(aFRETPair.Donoridx, 1, n);
  FFitterLimits.FFRETQuDonor = std::clamp(aFRETPair.QUDonoridx, 1, n);
  // Must precede the reload, which reads the fixed flags and FFreeBkgr to map the fitted
  // parameters.
  if (IsVariableMethod()) FreeOnlyTheQuenchedDonor();
  if (!LoadFromModelData(aInitFit->IsSmartBinned())) {
    FErrorMessage += "Loading of Initial Data failed";
    return;
  }
  if (FillFitParlist()) FInitFailed = false;
}

void TFLIMFRETFitter::FreeOnlyTheQuenchedDonor() {
  if (!FInitData) return;
  for (int32_t i = 0; i < FInitData->NumExp(); ++i) FInitData->SetLifetimeIsFixed(i, true);
  FInitData->SetLifetimeIsFixed(std::max(FFitterLimits.FFRETQuDonor - 1, 0), false);
}

bool TFLIMFRETFitter::CheckDataforFit() {
  const bool inherited = TFLIMFitter::CheckDataforFit();
  if (FFitterMethod != fmVarLTMLE) return inherited;
  FreeOnlyTheQuenchedDonor();
  // The model's limits take the place of those the positive-amplitude option set.
  if (!LoadFromModelData(false)) return false;
  return inherited;
}

bool TFLIMFRETFitter::FillFitParlist() {
  THandlerImgLayer* out = GetOutHandl();
  if (!out) return false;
  const int32_t n = FFitterLimits.NumExp;
  const bool variable = IsVariableMethod();
  const int32_t freeLT = FFitterLimits.FFRETQuDonor;
  out->AddPixFitParam(NewPixFitParam(kPixFitBkgr));
  for (int32_t i = 1; i <= n; ++i) {
    out->AddPixFitParam(NewPixFitParam(kPixFitAmplitude, i));
    // The lifetime directly follows its own amplitude, the order in which LoadFromModelData maps
    // the fitted parameters.
    if (variable && i == freeLT) out->AddPixFitParam(NewPixFitParam(kPixFitLifetime, i));
  }
  out->AddPixFitParam(NewPixFitParam(kPixFitChi2));
  out->AddPixFitParam(NewPixFitParam(kPixFitAvAmpLT));
  out->AddPixFitParam(NewPixFitParam(kPixFitAvIntLT));
  out->AddPixFitParam(NewPixFitParam(kPixFitFRETEff));
  out->AddPixFitParam(NewPixFitParam(kPixFitFRETBind));
  // The variable program writes only the fitted values with the FRET option on.
  const int32_t lt = variable ? n + 2 : n + 1;
  // With two components and a variable lifetime, lt is 4: chi-square sits at 4, the averages at 5
  // and 6, the FRET values at 7 and 8, nine outputs in all.
  out->AddOutputLayout(fbLT, lt, 0);
  out->AddOutputLayout(fbChi2, 1, lt);
  out->AddOutputLayout(fbVarLT, 2, lt + 1);
  out->AddOutputLayout(fbFRET, 2, lt + 3);
  if (out->GetPFPcount() != out->NumOutStructs()) {
    FErrorMessage = "Number of FitParams not Correct";
    return false;
  }
  return true;
}

void TFLIMFRETFitter::FillITF(TLTFRET* anaITF) const {
  if (!anaITF) return;
  FillLifetimeITF(anaITF);
  anaITF->DonorIdx = FFitterLimits.FFRETDonor - 1;
  const bool variable = FFitterMethod == fmVarLTMLE;
  // Replaces the value FillLifetimeITF has set, so it has to come after that call.
  anaITF->SetLTOn(variable);
  anaITF->QuDonorIdx = variable ? FFitterLimits.FFRETQuDonor - 1 : 0;
}

}  // namespace vsk
