/*
 * Builds the instrument response (IRF) curve that a decay model uses, either from fitted shape
 * parameters or, for a tail fit, as a unit point at a fitted index. InitIRFParams first creates
 * the parameter slots; the accessors, IRFShape and the curve calculations then read them by fixed
 * index. Each calculation rewrites FIRF, for binned or unbinned axes, and the shape-based ones
 * also set FIRFScaleforPlot, the factor that lifts the normalised curve to the height of the
 * decay. NewModelOfClass creates a fresh model of the same kind as a given one.
 */
#include "fitting/ModelData.h"

#include <algorithm>
#include <cmath>

#include "fitting/ExpConvolution.h"

namespace vsk {
namespace {

TGPUFitParam IRFTemplate(const char* name, float lower, float upper) {
  TGPUFitParam t;
  t.Name = name;
  t.Ident = name;
  t.SetPrefix(pfNone);
  t.Digits = 3;
  t.Groupname = "IRF";
  t.GroupIdx = -1;
  t.IsFitted = true;
  t.IsPlotted = false;
  t.HasLowerLimit = true;
  t.LowerLimit = lower;
  t.HasUpperLimit = true;
  t.UpperLimit = upper;
  return t;
}

}  // namespace

// --- modelled IRF ---------------------------------------------------------------------------

void TModelData::InitIRFParams() {
  // FNumIRFPara counts the shape parameters only, while SetNumPar sizes the whole list; it has to
  // run before FitParam can reach the slots below.
  FNumIRFPara = 5;
  SetNumPar(18);
  // The order must match the index constants, because the loop fills consecutive slots from
  // kIRFCenter while the accessors read each slot by its own constant. The upper limits of the
  // centres and widths are only starting values, which SetIRFLimits replaces once the decay length
  // is known.
  const TGPUFitParam templates[5] = {IRFTemplate("IRFCenter", 4, 40), IRFTemplate("Widthleft", 0.001f, 12),
                                     IRFTemplate("Widthright", 0.001f, 12),
                                     IRFTemplate("CenterSatellite", 4, 43),
                                     IRFTemplate("RelAmplSatellite", 1e-6f, 1)};
  for (int32_t i = 0; i < 5; ++i) FitParam(kIRFCenter + i)->Initialize(templates[i]);
}

// The common path of all getters: a missing slot is reported under the caller's method name and
// reads as 0, so a 0 can also mean that the parameter does not exist.
float TModelData::Get(int32_t index, const char* method) {
  if (const TGPUFitParamObj* p = GetFitParam(index)) return p->FittedValue;
  Fail(method, "Missing parameter");
  return 0;
}

void TModelData::Set(int32_t index, float value, const char* method) {
  if (TGPUFitParamObj* p = GetFitParam(index))
    p->FittedValue = value;
  else
    Fail(method, "Parameter missing");
}

float TModelData::GetIRFCenter() {
  return Get(kIRFCenter, "GetIRFCenter");
}
float TModelData::GetWidthLeft() {
  return Get(kWidthleft, "GetWidthLeft");
}
float TModelData::GetWidthRight() {
  return Get(kWidthright, "GetWidthRight");
}
float TModelData::GetCenterSatellite() {
  return Get(kCenterSatellite, "GetCenterSatellite");
}
float TModelData::GetRelAmplSatellite() {
  return Get(kRelAmplSatellite, "GetRelAmplSatellite");
}
void TModelData::SetIRFCenter(float value) {
  Set(kIRFCenter, value, "SetIRFCenter");
}
void TModelData::SetWidthLeft(float value) {
  Set(kWidthleft, value, "SetWidthLeft");
}
void TModelData::SetWidthRight(float value) {
  Set(kWidthright, value, "SetWidthRight");
}
void TModelData::SetCenterSatellite(float value) {
  Set(kCenterSatellite, value, "SetCenterSatellite");
}
void TModelData::SetRelAmplSatellite(float value) {
  Set(kRelAmplSatellite, value, "SetRelAmplSatellite");
}

// Scales the upper limits with the number of decay points, with floors for short curves. For 300
// points the centre may reach 100, the widths 30 and the satellite 100 + 15 = 115; for 12 points
// the floors give 5, 3 and 6. The satellite's limit is built on the centre's, so the centre must
// be set first.
void TModelData::SetIRFLimits(int32_t decayLength) {
  if (NumPar() <= 16) return Fail("SetIRFLimits", "Parameters missing");
  const float l = static_cast<float>(decayLength);
  FitParam(kIRFCenter)->UpperLimit = std::max(l / 3, 5.0f);
  FitParam(kWidthleft)->UpperLimit = std::max(0.1f * l, 3.0f);
  FitParam(kWidthright)->UpperLimit = std::max(0.1f * l, 3.0f);
  FitParam(kCenterSatellite)->UpperLimit = FitParam(kIRFCenter)->UpperLimit + std::max(0.05f * l, 1.0f);
}

// Integrates the shape over bins of varying width and normalises the result to a sum of 1. On
// invalid input FIRF stays at FNumPoints zeros and the plot scale at 0, so no curve from an
// earlier call survives.
void TModelData::CalcIRFfromParametersBinned(const std::vector<float>& decay,
                                             const std::vector<int32_t>& binning) {
  size_t n = decay.size();
  // Unequal lengths are logged but not fatal: the calculation goes on with the common leading
  // part.
  if (decay.size() != binning.size()) {
    GPULog(gsInfo, "CalcIRFBinned: Curve length mismatch");
    n = std::min(decay.size(), binning.size());
  }
  FIRFScaleforPlot = 0;
  FIRF.assign(static_cast<size_t>(FNumPoints), 0.0f);
  if (n < 3 || NumPar() <= 18) return Fail("CalcIRFBinned", "Invalid input or parameters");
  if (binning[2] <= 0 || FLTFac == 0) return Fail("CalcIRFBinned", "Invalid binning or FLTFac");
  std::vector<float> widths(binning.begin(), binning.begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<float> irf(n, 0.0f);
  ModelledIRF(widths, irf);
  double sum = 0;
  for (float v : irf) sum += v;
  FIRF.assign(n, 0.0f);
  // A shape with practically no area inside the curve leaves n zeros instead of being divided by a
  // sum near 0.
  if (sum <= 1e-10) return;
  double peak = 0, top = 0;
  for (size_t i = 0; i < n; ++i) {
    FIRF[i] = static_cast<float>(irf[i] / sum);
    peak = std::max(peak, static_cast<double>(FIRF[i]));
    // Counts are divided by the bin width so that wide bins do not dominate the maximum: 600
    // counts in a bin of width 4 count as 150. The inner max keeps a width of 0 from dividing.
    top = std::max(top, static_cast<double>(decay[i]) / std::max(binning[i], 1));
  }
  FIRFScaleforPlot = static_cast<float>(top / std::max(peak, 1e-10));
}

// Collects centre, left width, right width, satellite centre and relative satellite amplitude in
// the order calc_IRF_from_para expects. Returns false, with the array untouched, only when
// unbinned values are asked for before CalcIRFfromParametersunbinned has stored a positive bin
// factor.
bool TModelData::IRFShape(float (&shape)[5], bool unbinned) {
  if (unbinned && FUnbinnedMinBin <= 0) return false;
  shape[0] = GetIRFCenter();
  shape[1] = GetWidthLeft();
  shape[2] = GetWidthRight();
  shape[3] = GetCenterSatellite();
  shape[4] = GetRelAmplSatellite();
  // The slot's Ident is checked as well as its presence, so a different parameter at this index is
  // not taken for a shift. Dividing by FLTFac brings the shift to the units of the centres; both
  // centres move equally, which keeps their distance.
  if (const TGPUFitParamObj* t = GetFitParam(kIRFShift); t && t->Ident == "IRFShift" && FLTFac != 0) {
    const float shift = t->FittedValue / FLTFac;
    shape[0] += shift;
    shape[3] += shift;
  }
  if (unbinned) {
    // Unit bins of minBin bins with point 2 at 2, to bins with bin j at j.
    const auto minBin = static_cast<float>(FUnbinnedMinBin), offset = static_cast<float>(FUnbinnedOffset);
    // Positions are moved and stretched, widths only stretched. With minBin 4 and offset 10, a
    // centre of 12 becomes 10 + (12 - 2) * 4 = 50 and a width of 3 becomes 12. The relative
    // amplitude has no axis unit and stays as it is.
    shape[0] = offset + (shape[0] - 2) * minBin;
    shape[1] *= minBin;
    shape[2] *= minBin;
    shape[3] = offset + (shape[3] - 2) * minBin;
  }
  return true;
}

void TModelData::ModelledIRF(const std::vector<float>& widths, std::vector<float>& irf) {
  float p[5];
  IRFShape(p);
  tcspc_float::calc_IRF_from_para(p, widths.data(), static_cast<int>(widths.size()), irf.data());
}

void TModelData::CalcIRFfromParametersunbinned(const std::vector<float>& decay, int32_t minBin,
                                               int32_t offset) {
  const auto n = static_cast<int64_t>(decay.size());
  FIRF.assign(static_cast<size_t>(FNumPoints), 0.0f);
  FIRFScaleforPlot = 0;
  // A length mismatch is only a warning; the range used below is cut to the shorter of decay and
  // FIRF.
  if (n != FNumPoints) Fail("CalcIRFUnbinned", "Decay length mismatch", gsWarning);
  if (n == 0 || minBin <= 0 || offset < 0 || offset >= n) return Fail("CalcIRFUnbinned", "Invalid input");
  // The fitted model's IRF on the unbinned bins from `offset` on (the fine points of the kernels'
  // axis, where the IRF lies): its shape integrated over every bin, so that the bins of a point
  // add up to the point's share.
  FUnbinnedMinBin = minBin;
  // Both fields must be stored before IRFShape is called with unbinned set, since it reads them
  // for the axis conversion. They keep their values afterwards, so later calls of IRFShape use the
  // same axis.
  FUnbinnedOffset = offset;
  const int64_t end = std::min(n, static_cast<int64_t>(FIRF.size()));
  if (end - offset < 1) return;
  float p[5];
  IRFShape(p, true);
  // The widths start at bin 0, not at offset, because the converted centres count from bin 0.
  // Shares before offset are computed but enter neither the sum nor FIRF, so the bins from offset
  // on add up to 1 by themselves.
  const std::vector<float> widths(static_cast<size_t>(end), 1.0f);
  std::vector<float> shares(static_cast<size_t>(end), 0.0f);
  tcspc_float::calc_IRF_from_para(p, widths.data(), static_cast<int>(end), shares.data());
  double sum = 0;
  for (int64_t j = offset; j < end; ++j) sum += shares[static_cast<size_t>(j)];
  if (sum <= 1e-8) return;
  double peak = 0, top = 0;
  for (int64_t j = offset; j < end; ++j) {
    FIRF[static_cast<size_t>(j)] = static_cast<float>(shares[static_cast<size_t>(j)] / sum);
    peak = std::max(peak, static_cast<double>(FIRF[static_cast<size_t>(j)]));
  }
  for (float v : decay) top = std::max(top, static_cast<double>(v));
  FIRFScaleforPlot = static_cast<float>(top / std::max(peak, 1e-8));
}

// --- shifted IRF ----------------------------------------------------------------------------

void TModelDatashift::InitIRFParams() {
  // The base call comes first because it sets the list to 18 and FNumIRFPara to 5; the lines after
  // it raise both for the additional shift parameter.
  TModelData::InitIRFParams();
  SetNumPar(19);
  TGPUFitParam t;
  t.Name = "IRFshift";
  // IRFShape compares this exact spelling, which differs from Name in one capital letter; if the
  // two places disagree, the shift is silently ignored.
  t.Ident = "IRFShift";
  t.ParameterUnit = "s";
  t.Digits = 2;
  t.IsFitted = true;
  t.SetPrefix(pfPico);
  t.HasLowerLimit = true;
  t.LowerLimit = -10;
  t.HasUpperLimit = true;
  t.UpperLimit = 10;
  t.IsPlotted = true;
  t.Groupname = "General";
  FitParam(kIRFShift)->Initialize(t);
  FIRFModel = 10;
  FNumIRFPara = 6;
}

// --- tail fit -------------------------------------------------------------------------------

void TModelDataTail::InitIRFParams() {
  TModelDataExp::InitIRFParams();
  // Only grows the list, so a model that already has more than 15 parameters keeps them. Slots 13
  // and 14 are the ones the index accessors below use.
  if (NumPar() < 15) SetNumPar(15);
  const struct {
    const char* Name;
    const char* Ident;
    float Upper;
  } rows[2] = {{"IRFidx_binned", "IRFifx_binned", 128}, {"IRFidx_unbinned", "IRFifx_unbinned", 64000}};
  for (int32_t i = 0; i < 2; ++i) {
    TGPUFitParam t;
    t.Name = rows[i].Name;
    t.Ident = rows[i].Ident;
    t.UpperLimit = rows[i].Upper;
    t.Digits = 3;
    t.GroupIdx = -1;
    FitParam(13 + i)->Initialize(t);
  }
}

int32_t TModelDataTail::GetIRFidxBinned() const {
  const TGPUFitParamObj* p = GetFitParam(13);
  // The index is held as a float and rounded to the nearest integer; in the default rounding mode
  // ties go to the even one, so 2.5 gives 2 and 3.5 gives 4.
  return p ? static_cast<int32_t>(std::nearbyint(p->FittedValue)) : 0;
}

int32_t TModelDataTail::GetIRFidxUnBinned() const {
  const TGPUFitParamObj* p = GetFitParam(14);
  return p ? static_cast<int32_t>(std::nearbyint(p->FittedValue)) : 0;
}

void TModelDataTail::SetIRFIdxBinned(float value) {
  if (TGPUFitParamObj* p = GetFitParam(13)) p->FittedValue = value;
}

void TModelDataTail::SetIRFIdxUnBinned(float value) {
  if (TGPUFitParamObj* p = GetFitParam(14)) p->FittedValue = value;
}

namespace {
// A unit point at `index`, clamped into the curve.
std::vector<float> UnitPoint(size_t length, int32_t index) {
  std::vector<float> irf(length, 0.0f);
  // An empty curve must skip the clamp, whose upper bound would be -1, below its lower bound. For
  // 128 points an index of 200 lands on 127.
  if (length > 0)
    irf[static_cast<size_t>(std::clamp<int64_t>(index, 0, static_cast<int64_t>(length) - 1))] = 1.0f;
  return irf;
}
}  // namespace

void TModelDataTail::CalcIRFfromParametersBinned(const std::vector<float>&,
                                                 const std::vector<int32_t>& binning) {
  // The length comes from the binning alone; the decay is not used.
  FIRF = UnitPoint(binning.size(), GetIRFidxBinned());
}

void TModelDataTail::CalcIRFfromParametersunbinned(const std::vector<float>& decay, int32_t minBin, int32_t) {
  // The unit point of the GPU axis spread over its minBin bins, as the model spreads it there.
  FIRF.assign(decay.size(), 0.0f);
  if (decay.empty()) return;
  const auto n = static_cast<int64_t>(decay.size());
  // The index is clamped into the curve, so at least one bin is filled.
  const int64_t first = std::clamp<int64_t>(GetIRFidxUnBinned(), 0, n - 1);
  const int64_t last = std::min<int64_t>(first + std::max(minBin, 1), n);
  // Dividing by the number of bins actually filled keeps the sum at 1 even at the end of the
  // curve: index 100 with minBin 4 gives four bins of 0.25, but with only 102 points two bins of
  // 0.5.
  for (int64_t j = first; j < last; ++j)
    FIRF[static_cast<size_t>(j)] = 1.0f / static_cast<float>(last - first);
}

// Derived classes must be tested before their bases, since dynamic_cast also succeeds for a base:
// a TModelDatashift tested later would come back as a plain TModelData. Only the model name and
// numExp are handed on, not the parameter values of the given model. A class without a test of its
// own yields its nearest tested base, or TModelDataExp.
std::unique_ptr<TModelDataExp> NewModelOfClass(const TModelDataExp& value, int32_t numExp) {
  const std::string& name = value.ModelName();
  if (dynamic_cast<const TModelDatashift*>(&value)) return std::make_unique<TModelDatashift>(name, numExp);
  if (dynamic_cast<const TModelData*>(&value)) return std::make_unique<TModelData>(name, numExp);
  if (dynamic_cast<const TModelDataTail*>(&value)) return std::make_unique<TModelDataTail>(name, numExp);
  return std::make_unique<TModelDataExp>(name, numExp);
}

}  // namespace vsk
