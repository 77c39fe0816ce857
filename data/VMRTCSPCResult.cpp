/*
 * Gives decay and correlation results typed access to their linked curves and a few stored
 * numbers. A curve's link name is built from a stem and an index by a helper that getter and
 * setter share. The fixed sets of curves keep one link cache per slot, so index and channel are
 * checked before the cache array is touched. Fits of the plain FCS fit result have no such array
 * and are looked up by name at each call.
 */
#include "data/VMRTCSPCResult.h"

namespace vsk {

VSK_DEFINE_VMR_CLASS(TVMRTCSPCResult, TVMRAnalysisResult, "TCSPCResult", ".dvdat", "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROnlineTCSPC, TVMRTCSPCResult, "OnlineTCSPC", ".dvdat", "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMRFCSResult, TVMRAnalysisResult, "FCSAnalysis", ".dvdat", "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROnlineFCS, TVMRFCSResult, "FCSOnline", ".dvdat", "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMRFCSFitResult, TVMRFCSResult, "FCSFit", ".dvdat", "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROnlineFCSFitResult, TVMRFCSFitResult, "OnlineFCSFit", ".dvdat", "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMRFCSOfflineResult, TVMRFCSFitResult, "OfflineF(L)CSResult", ".dvdat", "DVDATA",
                     "Analysis")

namespace {

std::string FitCurveName(int32_t idx) {
  return "FitCurve_" + std::to_string(idx);
}
bool ValidChannel(int32_t ch) {
  return ch >= 0 && ch < TVMRFCSOfflineResult::kChannels;
}
// Every channel but 0 becomes B, so callers must run ValidChannel first; otherwise channel 5 would
// reach the entries of channel 1.
const char* ChannelLetter(int32_t ch) {
  return ch == 0 ? "A" : "B";
}
// Channel 1 with index 0 gives FLCSFitCurveB_0. The separate stem keeps these links apart from the
// FitCurve_ links that the offline result inherits.
std::string FLCSFitCurveName(int32_t ch, int32_t idx) {
  return std::string("FLCSFitCurve") + ChannelLetter(ch) + "_" + std::to_string(idx);
}
std::string FLCSDecayCurveName(int32_t ch) {
  return std::string("FLCSDecayCurve") + ChannelLetter(ch);
}

}  // namespace

TVMRFittedCurveIRF* TVMRTCSPCResult::FitCurves(int32_t idx) {
  // A negative index would turn into a huge array position in the cast below.
  if (idx < 0 || idx >= kNumFitCurves) return nullptr;
  return FFitCurves[static_cast<size_t>(idx)].Get(*this, FitCurveName(idx));
}

void TVMRTCSPCResult::SetFitCurves(int32_t idx, TVMRFittedCurveIRF* curve) {
  if (idx < 0 || idx >= kNumFitCurves) return;
  FFitCurves[static_cast<size_t>(idx)].Set(*this, FitCurveName(idx), curve);
}

TFCSCurveType TVMRFCSResult::GetFCSCurveType() {
  // Unknown also means not read yet: a valid type is read once and kept, while a missing or
  // rejected one is looked up again at the next call.
  if (FFCSType == fcsUnknown) {
    int64_t type = 0;
    // The range is tested on the wide integer, before the cast, so no number outside the
    // enumeration gets into the field.
    if (GetParameterAsInt("FCSType", type, -1, true) && type >= fcsUnknown && type <= fcsAB)
      FFCSType = static_cast<TFCSCurveType>(type);
  }
  return FFCSType;
}

TVMRFittedCurve* TVMRFCSFitResult::GetFittedCurve(int32_t idx) {
  TVMRObject* linked = GetNamedVMR(FitCurveName(idx));
  // A link to an object of another kind counts as no fit.
  return linked && linked->InheritsFrom(TVMRFittedCurve::StaticClass())
             ? static_cast<TVMRFittedCurve*>(linked)
             : nullptr;
}

void TVMRFCSFitResult::SetFittedCurve(int32_t idx, TVMRFittedCurve* curve) {
  SetNamedVMR(FitCurveName(idx), curve);
}

TVMRFCSCurve* TVMRFCSFitResult::GetRawCurve(int32_t idx) {
  TVMRFittedCurve* fitted = GetFittedCurve(idx);
  // The raw curve is reached through the fit, so it is null when the fit is missing, even if other
  // fits have one.
  TVMRCurve* raw = fitted ? fitted->GetRawCurve() : nullptr;
  return raw && raw->InheritsFrom(TVMRFCSCurve::StaticClass()) ? static_cast<TVMRFCSCurve*>(raw) : nullptr;
}

TVMRFittedCurveIRF* TVMRFCSOfflineResult::GetFitCurve(int32_t ch, int32_t idx) {
  if (!ValidChannel(ch) || idx < 0 || idx >= kFitsPerChannel) return nullptr;
  return FFitCurves[static_cast<size_t>(ch)][static_cast<size_t>(idx)].Get(*this, FLCSFitCurveName(ch, idx));
}

void TVMRFCSOfflineResult::SetFitCurve(int32_t ch, int32_t idx, TVMRFittedCurveIRF* curve) {
  if (!ValidChannel(ch) || idx < 0 || idx >= kFitsPerChannel) return;
  FFitCurves[static_cast<size_t>(ch)][static_cast<size_t>(idx)].Set(*this, FLCSFitCurveName(ch, idx), curve);
}

TVMRTCSPCCurve* TVMRFCSOfflineResult::GetTCSPCDecay(int32_t ch) {
  if (!ValidChannel(ch)) return nullptr;
  return FTCSPCDecay[static_cast<size_t>(ch)].Get(*this, FLCSDecayCurveName(ch));
}

void TVMRFCSOfflineResult::SetTCSPCDecay(int32_t ch, TVMRTCSPCCurve* curve) {
  if (!ValidChannel(ch)) return;
  FTCSPCDecay[static_cast<size_t>(ch)].Set(*this, FLCSDecayCurveName(ch), curve);
}

int64_t TVMRFCSOfflineResult::GetFilteridx(int32_t ch) {
  // Zero for an invalid channel looks the same as a stored zero.
  return ValidChannel(ch) ? ReadInt(std::string("FLCSFilteridx") + ChannelLetter(ch), -1, true) : 0;
}

void TVMRFCSOfflineResult::SetFFilteridx(int32_t ch, int64_t value) {
  if (ValidChannel(ch)) SetParameter(std::string("FLCSFilteridx") + ChannelLetter(ch), -1, htInt8, value);
}

int64_t TVMRFCSOfflineResult::GetSpec(int32_t ch) {
  return ValidChannel(ch) ? ReadInt(std::string("FLCSSpecidx") + ChannelLetter(ch), -1, true) : 0;
}

void TVMRFCSOfflineResult::SetSpecIdx(int32_t ch, int64_t value) {
  if (ValidChannel(ch)) SetParameter(std::string("FLCSSpecidx") + ChannelLetter(ch), -1, htInt8, value);
}

}  // namespace vsk
