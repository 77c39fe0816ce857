/*
 * Gives a decay fit its IRF in one of three ways: modelled, with five start values estimated from
 * the decay; replaced by a single unit point where a fit of the decay's tail begins; or modelled
 * with a time shift. The base class calls PrepareIRF before the search and again before the
 * resampled refit, and the answer has the size that RunGPUFit checks for. NewModel decides which
 * kind of model a fitter holds, and Copy rebuilds the same class through Assign. The GPU's bins in
 * FSmartBinVec must be ready before PrepareIRF runs.
 */
#include "fitting/InitFLIM.h"

#include <algorithm>
#include <cmath>

namespace vsk {
namespace {

// Model i's IRF into block i of `irf`, blocks of `length` values.
void CopyBlock(const std::vector<float>& from, std::vector<float>& irf, size_t block, size_t length) {
  // A curve shorter than the block leaves the rest at the zeros the caller filled in, and a longer
  // one is cut, so no block runs into the next model's. With 256 values per block, block 2 begins
  // at 512.
  std::copy_n(from.begin(), std::min(from.size(), length),
              irf.begin() + static_cast<std::ptrdiff_t>(block * length));
}

}  // namespace

// --- reconvolution ----------------------------------------------------------------------------

TInitFLIM::TInitFLIM() {
  Construct();
}

TInitFLIM::TInitFLIM(int32_t maxExponentials, const std::vector<float>& decay,
                     const std::vector<int32_t>& binning, const std::vector<float>& timeAxis,
                     double resolution, bool isSmartBinned) {
  // Virtual calls made while this constructor runs stop at TInitFLIM, so the models built here
  // come from its own NewModel. A derived class therefore goes through the TDeferred constructor,
  // which builds nothing, and calls Construct from its own body.
  Construct(maxExponentials, decay, binning, timeAxis, resolution, isSmartBinned);
}

std::unique_ptr<TInitFLIMBase> TInitFLIM::Copy() const {
  // Assign creates the models through the new object's NewModel, so the copy has to be of this
  // same class before it takes over the contents.
  auto copy = std::make_unique<TInitFLIM>();
  copy->Assign(this);
  return copy;
}

std::unique_ptr<TModelDataExp> TInitFLIM::NewModel(int32_t numExp) const {
  return std::make_unique<TModelData>(std::to_string(numExp) + " Exp", numExp);
}

void TInitFLIM::CreateModelData(int32_t numModels) {
  AddModels(numModels, true);
}

TModelData* TInitFLIM::GetModelData(int32_t i) const {
  // The cast gives null for an empty slot and for a model of another kind, so callers test the
  // result.
  return dynamic_cast<TModelData*>(Items(i));
}

void TInitFLIM::InitializeFitandModels() {
  TInitFLIMBase::InitializeFitandModels();
  // A longer search than the tail's, with the modelled IRF.
  FOwnMaxiter = 80;
  // The base call has just set 70 iterations and IRFModel 3, so these assignments must follow it.
  // FOwnMaxiter changes along with Maxiter because EstimateInit works the limit out afresh from
  // it.
  FFitControl.Maxiter = FOwnMaxiter;
  FFitControl.IRFModel = 1;
}

// Works on counts per unit of bin width, since a wide bin holds more counts without the decay
// being higher there. Positions and widths are in GPU points: with a peak at 20, the first point
// above half of it at 17 and the rise starting at 8, both widths become (20 − 8) / 4 = 3 and the
// result is {17, 3, 3, 19, 0.5}.
void TInitFLIM::FindInitParIRF(std::array<float, 5>& irfPar) const {
  const size_t n = std::min(FDecBinned.size(), FSmartBinVec.size());
  std::vector<double> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = FDecBinned[i] / static_cast<double>(std::max(FSmartBinVec[i], 1));
  size_t peak = 0;
  for (size_t i = 1; i < n; ++i)
    if (d[i] > d[peak]) peak = i;
  const double top = n > 0 ? d[peak] : 0;
  // Also the answer when no point exceeds half the peak, as in an empty or all-zero decay.
  size_t centre = 2;
  for (size_t i = 0; i < n; ++i)
    if (d[i] > top / 2) {
      centre = std::max<size_t>(i, 2);
      break;
    }
  // The rise starts at the first point before the peak that stands out of the background and
  // reaches a hundredth of the peak: the widths are a quarter of the rise, wherever on the axis
  // it lies. A decay that leaps to its peak within one point shows no rise; it is measured from
  // the axis's start then.
  size_t rise = 0;
  if (n >= 2) {
    // The lower of start and end is taken, so that neither a tail that has not died away nor a
    // curve already rising at index 1 sets the background too high.
    const double background = std::min(d[1], (d[n - 1] + d[n - 2]) / 2);
    for (size_t i = 0; i < peak; ++i)
      if (d[i] > 1.5 * background && d[i] >= top / 100) {
        rise = i;
        break;
      }
  }
  // rise is below peak or both are 0, so the unsigned difference cannot wrap. A rise of up to four
  // points gives the least width, 1.
  const float width = std::max(static_cast<float>(peak - rise) / 4, 1.0f);
  irfPar = {static_cast<float>(centre), width, width, static_cast<float>(centre) + 2, 0.5f};
}

bool TInitFLIM::PrepareIRF(std::vector<float>& irf, bool bootstrap) {
  const size_t a = FSmartBinVec.size();
  if (!bootstrap) {
    // For this IRF model the GPU input is five parameters and not a curve. The models receive the
    // number of GPU points for their IRF limits here, before FillParamHandling reads the limits.
    if (FFitControl.IRFModel == 1) {
      std::array<float, 5> par{};
      FindInitParIRF(par);
      irf.assign(par.begin(), par.end());
      for (int32_t i = 0; i < Count(); ++i)
        if (TModelData* m = GetModelData(i)) m->SetIRFLimits(static_cast<int32_t>(a));
    }
    return true;
  }
  // An empty model slot keeps its block of zeros, so the later blocks stay in place.
  irf.assign(static_cast<size_t>(Count()) * a, 0.0f);
  for (int32_t i = 0; i < Count(); ++i) {
    TModelDataExp* m = TInitFLIMBase::GetModelData(i);
    if (!m) continue;
    if (FisSmartBinned) {
      CopyBlock(m->IRF(), irf, static_cast<size_t>(i), a);
    } else if (a >= 3) {
      // The GPU's points for the refits, the unbinned axis again for the display.
      m->CalcIRFfromParametersBinned(FDecBinned, FSmartBinVec);
      // The copy has to sit between the two calculations, because the second puts the unbinned
      // curve back into the same model.
      CopyBlock(m->IRF(), irf, static_cast<size_t>(i), a);
      // The third GPU width is the unit bin, and the first two added together count the unbinned
      // points before it: widths 1, 1, 2 pass 2 and 2.
      m->CalcIRFfromParametersunbinned(FDecay[0], FSmartBinVec[2], FSmartBinVec[0] + FSmartBinVec[1]);
    }
  }
  return true;
}

// --- tail fit ---------------------------------------------------------------------------------

TInitFLIMTail::TInitFLIMTail() {
  Construct();
}

TInitFLIMTail::TInitFLIMTail(int32_t maxExponentials, const std::vector<float>& decay,
                             const std::vector<int32_t>& binning, const std::vector<float>& timeAxis,
                             double resolution, bool isSmartBinned) {
  Construct(maxExponentials, decay, binning, timeAxis, resolution, isSmartBinned);
}

std::unique_ptr<TInitFLIMBase> TInitFLIMTail::Copy() const {
  auto copy = std::make_unique<TInitFLIMTail>();
  copy->Assign(this);
  return copy;
}

std::unique_ptr<TModelDataExp> TInitFLIMTail::NewModel(int32_t numExp) const {
  return std::make_unique<TModelDataTail>(std::to_string(numExp) + " Exp", numExp);
}

void TInitFLIMTail::CreateModelData(int32_t numModels) {
  AddModels(numModels, true);
}

TModelDataTail* TInitFLIMTail::GetModelData(int32_t i) const {
  return dynamic_cast<TModelDataTail*>(Items(i));
}

void TInitFLIMTail::InitializeFitandModels() {
  TInitFLIMBase::InitializeFitandModels();
  FFitControl.IRFModel = 3;
  // Comes after the base call and needs the stored decay, which Construct has set by then; a
  // fitter built without data returns from it at once.
  InitializeIRF();
}

// Smooths the counts per bin width with weights 1, 2, 1 and masks off everything up to one point
// beyond the last one above 80 % of the maximum. If that last point is 60, f becomes 61 and the
// fit starts at 62. The first three points and the last one stay out in any case.
void TInitFLIMTail::InitializeIRF() {
  if (FDecay.empty()) return;
  const std::vector<float>& d = FDecay[0];
  const auto n = static_cast<int64_t>(d.size());
  const auto w = [this](int64_t i) {
    return static_cast<double>(
        std::max(i < static_cast<int64_t>(FOrgBinning.size()) ? FOrgBinning[static_cast<size_t>(i)] : 1, 1));
  };
  std::vector<int32_t> mask(static_cast<size_t>(n), 0);
  std::vector<double> s(static_cast<size_t>(n), 0.0);
  for (int64_t i = 1; i + 1 < n; ++i) {
    mask[static_cast<size_t>(i)] = 1;
    s[static_cast<size_t>(i)] =
        0.25 * (d[static_cast<size_t>(i - 1)] / w(i - 1) + 2 * d[static_cast<size_t>(i)] / w(i) +
                d[static_cast<size_t>(i + 1)] / w(i + 1));
  }
  int64_t peak = 0;
  for (int64_t i = 1; i < n; ++i)
    if (s[static_cast<size_t>(i)] > s[static_cast<size_t>(peak)]) peak = i;
  const double top = n > 0 ? s[static_cast<size_t>(peak)] : 0;
  // top keeps the height of the true maximum; this limits just the position at which the backward
  // search ends, to a fifth of the curve and five points before its end. For 256 points the limit
  // is 51.
  peak = std::max<int64_t>(
      std::min({peak, static_cast<int64_t>(std::nearbyint(0.2 * static_cast<double>(n))), n - 5}), 0);
  for (int64_t i = 0; i < std::min(peak, n); ++i) mask[static_cast<size_t>(i)] = 0;
  int64_t f = peak;
  for (int64_t i = n - 1; i >= peak; --i)
    if (s[static_cast<size_t>(i)] > 0.8 * top) {
      f = i;
      break;
    }
  f = std::min(f + 1, n - 1);
  for (int64_t i = 0; i <= std::max<int64_t>(f, 2) && i < n; ++i) mask[static_cast<size_t>(i)] = 0;
  if (n > 0) mask.back() = 0;
  SetDecayMask(mask);
}

bool TInitFLIMTail::PrepareIRF(std::vector<float>& irf, bool bootstrap) {
  const size_t a = FSmartBinVec.size();
  irf.assign(a, 0.0f);
  TModelDataTail* first = GetModelData(0);
  if (bootstrap) {
    irf.assign(static_cast<size_t>(Count()) * a, 0.0f);
    if (!first) return true;
    if (!FisSmartBinned) first->CalcIRFfromParametersBinned(FDecBinned, FSmartBinVec);
    for (int32_t i = 0; i < Count(); ++i) CopyBlock(first->IRF(), irf, static_cast<size_t>(i), a);
    // Model number 1 is the one at index 0. Its unbinned IRF is put back after the GPU's points
    // have been copied out.
    if (!FisSmartBinned) CalcIRFfromParameters(1);
    return true;
  }
  size_t j = 0;
  for (size_t i = 2; i + 1 < a; ++i)
    if (FMaskBinned[i] > 0) {
      j = i;
      break;
    }
  // The first unbinned point of GPU point j: the decay starts there on both axes. The model
  // spreads its start over point j, so the fit begins after it, where the curve is the decay alone.
  int64_t u = 0;
  // With widths 1, 1, 1, 1, 2, 2 and j = 5 the sum is 6: unbinned points 6 and 7 make up GPU point
  // 5, and the cut further down falls at 6 + 2 = 8.
  for (size_t k = 0; k < j; ++k) u += FSmartBinVec[k];
  for (size_t k = 0; k <= j && k < FMaskBinned.size(); ++k) FMaskBinned[k] = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    TModelDataTail* m = GetModelData(i);
    if (!m) continue;
    const auto last = static_cast<int64_t>(m->IRF().size()) - 1;
    // last is −1 for a model without an IRF. The outer maximum then gives 0, and the range test on
    // the unit point leaves the empty curve alone.
    const int64_t binned = std::max<int64_t>(std::min<int64_t>(static_cast<int64_t>(j), last), 0);
    const int64_t unbinned = FisSmartBinned ? u : std::max<int64_t>(std::min(u, last), 0);
    m->SetIRFIdxBinned(static_cast<float>(binned));
    m->SetIRFIdxUnBinned(static_cast<float>(unbinned));
    std::vector<float> unit(m->IRF().size(), 0.0f);
    const int64_t at = FisSmartBinned ? binned : unbinned;
    if (at >= 0 && at < static_cast<int64_t>(unit.size())) unit[static_cast<size_t>(at)] = 1.0f;
    m->SetIRF(unit);
  }
  if (j < irf.size()) irf[j] = 1.0f;
  std::vector<int32_t> mask = FDecMask.Mask;
  const int64_t cut = FisSmartBinned ? static_cast<int64_t>(j) + 1 : u + (j < a ? FSmartBinVec[j] : 1);
  for (int64_t k = 0; k < std::min<int64_t>(cut, static_cast<int64_t>(mask.size())); ++k)
    mask[static_cast<size_t>(k)] = 0;
  FFitControl.IRFLength = static_cast<int32_t>(a);
  SetDecayMask(mask);
  return true;
}

void TInitFLIMTail::SetPrescribedIRF(const std::vector<float>& irf) {
  if (NumPoints() >= static_cast<int32_t>(irf.size()))
    for (int32_t i = 0; i < Count(); ++i)
      if (TModelDataTail* m = GetModelData(i)) m->SetIRF(irf);
  std::vector<float> input;
  PrepareIRF(input, false);
  FFitControl.IRFLength = static_cast<int32_t>(irf.size());
}

// --- shifted IRF ------------------------------------------------------------------------------

TInitFLIMshiftTRES::TInitFLIMshiftTRES() : TInitFLIM(TDeferred{}) {
  Construct();
}

TInitFLIMshiftTRES::TInitFLIMshiftTRES(int32_t maxExponentials, const std::vector<float>& decay,
                                       const std::vector<int32_t>& binning,
                                       const std::vector<float>& timeAxis, double resolution,
                                       bool isSmartBinned)
    : TInitFLIM(TDeferred{}) {
  Construct(maxExponentials, decay, binning, timeAxis, resolution, isSmartBinned);
}

std::unique_ptr<TInitFLIMBase> TInitFLIMshiftTRES::Copy() const {
  auto copy = std::make_unique<TInitFLIMshiftTRES>();
  copy->Assign(this);
  return copy;
}

std::unique_ptr<TModelDataExp> TInitFLIMshiftTRES::NewModel(int32_t numExp) const {
  return std::make_unique<TModelDatashift>(std::to_string(numExp) + " Exp", numExp);
}

void TInitFLIMshiftTRES::TakeShot(TModelDataExp& model, const float* values, int32_t count) {
  TInitFLIMBase::TakeShot(model, values, count);
  TGPUFitParamObj* shift = model.FitParam(TModelData::kIRFShift);
  if (!FisSmartBinned || !shift || shift->Ident != "IRFShift" || model.LTFac() == 0) return;
  // The shift is a time and LTFac the time of one unit bin, so the quotient counts bins: 50 ps at
  // 25 ps per bin takes 2 off both positions, and a centre of 12 becomes 10. The base call must
  // come first, as it writes the fitted positions.
  const float bins = shift->FittedValue / model.LTFac();
  for (int32_t p : {TModelData::kIRFCenter, TModelData::kCenterSatellite})
    if (TGPUFitParamObj* position = model.FitParam(p)) position->FittedValue -= bins;
}

}  // namespace vsk
