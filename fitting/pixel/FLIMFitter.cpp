#include "fitting/pixel/FLIMFitter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

#include "fitting/InitFLIM.h"
#include "fitting/ModelData.h"
#include "ui/image/ImgAnaITF.h"

namespace vsk {

namespace {

// The share of the whole-image decay that a block of binning² pixels holds. That decay sums the
// image's pixels or (for an image of many photons) a sample of them: the photons of the
// image over those of the decay tell how many pixels it stands for.
double PixelShare(const TOneFrameBuffer& cache, const TInitFLIMBase& overall, int32_t binning) {
  double image = 0, decay = 0;
  for (int32_t y = 0; y < cache.PixY(); ++y)
    for (int32_t x = 0; x < cache.PixX(); ++x) image += static_cast<double>(cache.Counts(y, x).Sum());
  if (!overall.Decays().empty())
    for (float c : overall.Decays()[0]) decay += c;
  const double pixels = static_cast<double>(cache.PixX()) * cache.PixY();
  if (!(decay > 0) || !(image > 0) || !(pixels > 0)) return 0;
  return static_cast<double>(binning) * binning * image / (decay * pixels);
}

// The background of one pixel that the image's dimmest pixels show, counts per unbinned bin:
// their summed decay fitted as the whole image is. The background is the same in every pixel
// and the largest share of the photons there (all of them in a sample-free area), so it is told
// from the decays best there; the whole image's decay, whose long lifetimes wrapping round the
// period look much like a background, can trade one for the other. The dimmest tenth of the
// pixels, and more until they hold 20,000 photons; -1 when their fit has no result.
double DimPixelsBackground(const TOneFrameBuffer& cache, const TInitFLIMBase& overall) {
  const size_t pixels = static_cast<size_t>(std::max(cache.PixX(), 0)) * static_cast<size_t>(std::max(cache.PixY(), 0));
  const size_t bins = overall.Binning().size();
  if (pixels == 0 || bins < 3 || bins > kOFBHistogramBins) return -1;
  std::vector<double> counts(pixels, 0.0);
  for (int32_t y = 0; y < cache.PixY(); ++y)
    for (int32_t x = 0; x < cache.PixX(); ++x)
      counts[static_cast<size_t>(y) * static_cast<size_t>(cache.PixX()) + static_cast<size_t>(x)] =
          static_cast<double>(cache.Counts(y, x).Sum(bins));
  std::vector<size_t> order(pixels);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return counts[a] < counts[b]; });
  std::vector<float> decay(bins, 0.0f);
  double photons = 0;
  size_t taken = 0;
  for (; taken < pixels && (10 * taken < pixels || photons < 2e4); ++taken) {
    const size_t i = order[taken];
    const TOFBCounts h = cache.Decays().Counts(i);
    for (size_t k = 0; k < bins; ++k) decay[k] += static_cast<float>(h[k]);
    photons += counts[i];
  }
  if (!(photons > 0)) return -1;
  TInitFLIM fit(3, decay, overall.Binning(), overall.TimeAxis(), overall.Resolution(), overall.IsSmartBinned());
  if (overall.DecayMask().size() == decay.size()) fit.SetDecayMask(overall.DecayMask());
  fit.SetWithDeviations(false);
  fit.EstimateInit();
  const double background = fit.IsCalculated() ? fit.LeastFittingBackground() : -1;
  return background >= 0 ? background / static_cast<double>(taken) : -1;
}

// Whether the whole image's decay fits as well without a flat background as with one: fitted
// again with every model's background held at 0 and no more components than the fewest that fit
// with it free, its least sum of weighted squares at most 9 (the background's three deviations)
// above the least of the fit with it free. Long lifetimes that wrap round the period look much
// like a background, and the fit with it free lands anywhere between none and a few percent of
// the photons (runs of the same sample at 80 MHz: 0.1 and 3 %, held in every pixel 0 and -4 % on
// the lifetimes); the least background that fits is then none. One component more than the
// fewest would stand in for a real background as well, but only with a lifetime many windows
// long, nearly flat over one: one more of at most kFlatLikeWindows windows is a decay of the
// sample (whether the fit with the background free needed it for a wrapped lifetime turns on the
// noise of the run: with it the same sample's runs came out either way).
constexpr double kFlatLikeWindows = 3;

bool FitsWithoutBackground(const TInitFLIMBase& Overall) {
  if (Overall.Decays().empty() || Overall.Count() <= 0 || Overall.FittingModels().empty()) return false;
  // The sum of weighted squares of a model, from its chi-square per degree of freedom.
  const auto squares = [](const TInitFLIMBase& Fit, const TModelDataExp& M) {
    return static_cast<double>(M.Chi2()) * std::max(Fit.DecayMaskPoints() - (2 * M.NumExp() + 1), 1);
  };
  const auto hasResult = [](const TModelDataExp* M) {
    return M != nullptr && M->Chi2() > 0 && std::isfinite(M->Chi2()) && M->Chi2() < FLT_MAX;
  };
  double free = DBL_MAX;
  for (int32_t i = 0; i < Overall.Count(); ++i)
    if (hasResult(Overall.GetModelData(i))) free = std::min(free, squares(Overall, *Overall.GetModelData(i)));
  // The fewest components with which the background free fits as well as the best.
  int32_t fewest = 0;
  for (int32_t i = Overall.Count() - 1; i >= 0; --i)
    if (hasResult(Overall.GetModelData(i)) && squares(Overall, *Overall.GetModelData(i)) <= free + 9)
      fewest = Overall.GetModelData(i)->NumExp();
  TInitFLIM held(Overall.Count(), Overall.Decays()[0], Overall.Binning(), Overall.TimeAxis(), Overall.Resolution(),
                 Overall.IsSmartBinned());
  if (Overall.DecayMask().size() == Overall.Decays()[0].size()) held.SetDecayMask(Overall.DecayMask());
  held.SetWithDeviations(false);
  for (int32_t i = 0; i < held.Count(); ++i)
    if (TModelDataExp* m = held.GetModelData(i)) {
      TGPUFitParamObj* background = m->FitParam(0);
      background->IsFixed = true;
      background->HasLowerLimit = background->HasUpperLimit = true;
      background->LowerLimit = background->UpperLimit = background->FittedValue = background->InitValue = 0;
    }
  held.EstimateInit();
  if (!held.IsCalculated()) return false;
  // The decays' window in seconds (the period, or the window of an interleaved excitation).
  double window = 0;
  for (int32_t width : Overall.Binning()) window += width;
  window *= Overall.Resolution();
  for (int32_t i = 0; i < held.Count(); ++i) {
    TModelDataExp* m = held.GetModelData(i);
    if (!hasResult(m) || m->NumExp() > fewest + 1) continue;
    if (m->NumExp() > fewest) {
      bool flat = !(window > 0);
      for (int32_t k = 0; k < m->NumExp() && !flat; ++k) flat = !(m->GetFLifetime(k) < kFlatLikeWindows * window);
      if (flat) continue;
    }
    if (squares(held, *m) <= free + 9) return true;
  }
  return false;
}

}  // namespace

void TPixelatedFitter::SetDefaults() {
  TPixelatedBaseFitter::SetDefaults();
  FInitData.reset();
  FImageBkgr = 0;
}

void TPixelatedFitter::SetFreeBackground(bool value) {
  if (value == FFreeBkgr) return;
  FFreeBkgr = value;
  if (FInitData && IsVariableMethod() && !LoadFromModelData(false)) FInitFailed = true;
}

bool TPixelatedFitter::LoaddataFromInitFlim(const TInitFLIMBase* aInitFit) {
  if (!aInitFit || aInitFit->NumModels() <= 0) {
    FErrorMessage += " Initial Fit not defined! ";
    return false;
  }
  const int32_t numExp = FFitterLimits.NumExp;
  const TModelDataExp* chosen = nullptr;
  for (int32_t i = 0; i < aInitFit->NumModels() && !chosen; ++i) {
    const TModelDataExp* m = aInitFit->GetModelData(i);
    if (m && m->NumExp() == numExp) chosen = m;
  }
  if (!chosen) {
    FErrorMessage += " Model Data not defined";
    return false;
  }
  FFitterLimits.FResolution = static_cast<float>(aInitFit->Resolution());
  if (aInitFit->Resolution() == 0) {
    FErrorMessage += " Resolution is zero!";
    return false;
  }
  FInitData = NewModelOfClass(*chosen, numExp);
  FInitData->Assign(chosen);
  // The response of a model that fits the decay (on an image of several lifetimes the model of
  // fewer components bends its response to make up for the rest): its IRF parameters in the
  // copy, so that the pixels and every curve drawn from the copy share it.
  const TModelDataExp* reference = aInitFit->ResponseModel();
  if (!reference) reference = chosen;
  if (reference != chosen && reference->NumIrfParams() == FInitData->NumIrfParams()) {
    for (int32_t p = TModelDataExp::kNumLTParams; p < TModelDataExp::kNumLTParams + FInitData->NumIrfParams(); ++p)
      FInitData->FitParam(p)->FittedValue = reference->FitParam(p)->FittedValue;
    if (aInitFit->IsSmartBinned()) FInitData->SetIRF(reference->IRF());
  }
  FImageBkgr = std::max(0.0, aInitFit->LeastFittingBackground());
  if (!aInitFit->IsSmartBinned())
    FInitData->CalcIRFfromParametersBinned(aInitFit->DecayBinned(), aInitFit->SmartBinning());
  // The length first: a fit of another length would otherwise fail on its patterns, with a
  // text that does not say why.
  const std::vector<int32_t>& mask = aInitFit->MaskBinned();
  const std::vector<int32_t>& widths = aInitFit->SmartBinning();
  const size_t n = static_cast<size_t>(FFitterLimits.NumBin);
  if (FDecayHandling.size() != n || mask.size() != n || widths.size() != n) {
    FErrorMessage += "Curve Length do not match";
    return false;
  }
  if (!LoadFromModelData(aInitFit->IsSmartBinned())) return false;
  for (size_t i = 0; i < n; ++i) FDecayHandling[i] = {widths[i], mask[i]};
  return true;
}

bool TPixelatedFitter::LoadFromModelData(bool isSmartBinned) {
  (void)isSmartBinned;
  const int32_t numExp = FFitterLimits.NumExp;
  TModelDataExp* m = FInitData.get();
  if (!m || m->NumExp() != numExp || m->NumPar() < 2 * numExp + 1) {
    FErrorMessage = "Execute: No Startvalues defined";
    return false;
  }
  const auto n = static_cast<size_t>(FFitterLimits.NumBin);
  if (IsFixedMethod()) {
    FStartValues.assign(static_cast<size_t>(numExp) + 1, TStartvalues{});
    const TGPUFitParamObj* b = m->FitParam(0);
    FStartValues[0] = {0, 0.0f, b->UpperLimit, b->LowerLimit};
    for (int32_t i = 1; i <= numExp; ++i) {
      const TGPUFitParamObj* a = m->FitParam(2 * i - 1);
      FStartValues[static_cast<size_t>(i)] = {i, m->GetFLifetime(i - 1), a->UpperLimit, a->LowerLimit};
    }
    const auto& rows = m->ExpDecays();
    if (static_cast<int32_t>(rows.size()) != FNumMaxFitPar) {
      FErrorMessage += " Not enough patterns. ";
      return false;
    }
    for (const auto& row : rows)
      if (row.size() != n) {
        FErrorMessage += " Decay pattern length mismatch. ";
        return false;
      }
    FIRForPattern.clear();
    for (const auto& row : rows) FIRForPattern.insert(FIRForPattern.end(), row.begin(), row.end());
    return true;
  }
  if (IsVariableMethod()) {
    const auto count = static_cast<size_t>(2 * numExp + 1);
    FStartValues.assign(count, TStartvalues{99, 0, 0, 0});
    for (size_t p = 0; p < count; ++p) {
      const TGPUFitParamObj* par = m->FitParam(static_cast<int32_t>(p));
      FStartValues[p].StartValues = par->FittedValue;
      FStartValues[p].SVUpperLimit = par->UpperLimit;
      FStartValues[p].SVLowerLimit = par->LowerLimit;
    }
    size_t k = 0;
    if (FFreeBkgr)
      FStartValues[k++].ParamIsFittedMap = 0;
    else
      FStartValues[0].StartValues = HeldBackground();
    for (int32_t i = 0; i < numExp; ++i) {
      FStartValues[k++].ParamIsFittedMap = 2 * i + 1;
      if (!m->GetLTIsFixed(i)) FStartValues[k++].ParamIsFittedMap = 2 * i + 2;
    }
    const std::vector<float>& irf = m->IRF();
    if (irf.empty()) {
      FErrorMessage += " Pixelated fitter: IRF is empty. ";
      return false;
    }
    double sum = 0;
    for (float v : irf) sum += v;
    if (!std::isfinite(sum) || sum < 0.001) {
      FErrorMessage = "pixelated fitter: irf not valid.";
      return false;
    }
    FIRForPattern.resize(irf.size());
    for (size_t i = 0; i < irf.size(); ++i) FIRForPattern[i] = static_cast<float>(irf[i] / sum);
    return true;
  }
  return true;
}

int32_t TFLIMFitter::NumOutputs(TFittingMethod method, int32_t numExp) {
  return method == fmVarLT || method == fmVarLTMLE ? 2 * numExp + 4 : numExp + 4;
}

TFLIMFitter::TFLIMFitter(std::string progBarTitle, const TOneFrameBuffer* adecayCache,
                         const TInitFLIMBase* aInitFit, int32_t numExp, bool hasfixedLT, int32_t pixBinning,
                         bool withStopBtn, int32_t progPnlOpenAfter)
    : TPixelatedFitter(std::move(progBarTitle), hasfixedLT, withStopBtn, progPnlOpenAfter) {
  Construct(adecayCache, aInitFit, numExp, pixBinning, true);
}

TFLIMFitter::TFLIMFitter(TOwnParList, std::string progBarTitle, const TOneFrameBuffer* adecayCache,
                         const TInitFLIMBase* aInitFit, int32_t numExp, bool hasfixedLT, int32_t pixBinning,
                         bool withStopBtn, int32_t progPnlOpenAfter)
    : TPixelatedFitter(std::move(progBarTitle), hasfixedLT, withStopBtn, progPnlOpenAfter) {
  Construct(adecayCache, aInitFit, numExp, pixBinning, false);
}

void TFLIMFitter::Construct(const TOneFrameBuffer* adecayCache, const TInitFLIMBase* aInitFit, int32_t numExp,
                            int32_t pixBinning, bool buildParList) {
  TPixelatedFitter::SetDefaults();
  FInitFailed = true;
  if (!adecayCache || !aInitFit || numExp <= 0 || pixBinning <= 0) {
    FErrorMessage = "TFLIMFitter.Create failed: invalid input parameters";
    return;
  }
  if (!(adecayCache->DecayResolution() > 0)) {
    FErrorMessage = "TFLIMFitter.Create failed: Resolution <= 0";
    return;
  }
  SetNumExp(numExp);
  auto in = std::make_unique<THandlerOFB>(adecayCache);
  if (!in->SetBasics(adecayCache->PixX(), adecayCache->PixY(), pixBinning)) {
    FErrorMessage = in->ErrorMessage();
    return;
  }
  // The variable-lifetime fits hold the background: its share of the whole image's, at most what
  // the dimmest pixels show, none where the whole image fits as well without one.
  if (IsVariableMethod()) {
    FPixelShare = PixelShare(*adecayCache, *aInitFit, pixBinning);
    const double dim = FitsWithoutBackground(*aInitFit) ? 0 : DimPixelsBackground(*adecayCache, *aInitFit);
    if (dim >= 0) FDimPixelBkgr = dim * pixBinning * pixBinning;
  }
  const TImgFitProps props = in->PixData();
  FInPutHandler = std::move(in);
  auto out = std::make_unique<THandlerImgLayer>();
  out->SetNumOutStructs(NumOutputs(FFitterMethod, numExp));
  out->SetPixData(props);
  FOutHandler = std::move(out);
  if (!LoaddataFromInitFlim(aInitFit)) {
    FErrorMessage += "Loading of Initial Data failed";
    return;
  }
  if (!buildParList) {
    FInitFailed = false;
    return;
  }
  if (FillFitParlist()) FInitFailed = false;
}

bool TFLIMFitter::FillFitParlist() {
  THandlerImgLayer* out = GetOutHandl();
  if (!out) return false;
  const int32_t n = FFitterLimits.NumExp;
  const bool variable = IsVariableMethod();
  out->AddPixFitParam(NewPixFitParam(kPixFitBkgr));
  for (int32_t i = 1; i <= n; ++i) {
    out->AddPixFitParam(NewPixFitParam(kPixFitAmplitude, i));
    if (variable) out->AddPixFitParam(NewPixFitParam(kPixFitLifetime, i));
  }
  out->AddPixFitParam(NewPixFitParam(kPixFitChi2));
  out->AddPixFitParam(NewPixFitParam(kPixFitAvAmpLT));
  out->AddPixFitParam(NewPixFitParam(kPixFitAvIntLT));
  const int32_t lt = variable ? 2 * n + 1 : n + 1;
  out->AddOutputLayout(fbLT, lt, 0);
  out->AddOutputLayout(fbChi2, 1, lt);
  out->AddOutputLayout(fbVarLT, 2, lt + 1);
  if (out->GetPFPcount() != out->NumOutStructs()) {
    FErrorMessage += "Number of FitParameter not correct";
    return false;
  }
  return true;
}

void TFLIMFitter::FillLifetimeITF(TLifetimeFitITF* anaITF) const {
  anaITF->SetModelData(FInitData.get());
  anaITF->SetDecayMask(GetDecayMask());
  anaITF->SetFitterMethod(FFitterMethod);
  anaITF->SetPixBinning(FFitterLimits.FPixBinning);
  anaITF->SetHasPositiveAmps(FPosAmps);
  anaITF->SetLTOn(IsVariableMethod());
  anaITF->SetFreeBackground(FFreeBkgr);
}

void TFLIMFitter::FillITF(TFLIM* anaITF) const {
  if (anaITF) FillLifetimeITF(anaITF);
}

}  // namespace vsk
