#pragma once
// Decay (TCSPC) and correlation (FCS, FLCS) results: the measured curves and their fits, linked
// by name.

#include <array>
#include <cstdint>

#include "data/VMRAnalysisResult.h"
#include "data/VMRCurve.h"
#include "data/VMRFittedCurve.h"

namespace vsk {

class TVMRTCSPCResult : public TVMRAnalysisResult {
  VSK_VMR_CLASS(TVMRTCSPCResult, TVMRAnalysisResult)

 public:
  static constexpr int32_t kNumFitCurves = 5;

  TVMRTCSPCCurve* TCSPCCurve() { return FTCSPCCurve.Get(*this, "TCSPCCurve"); }
  void SetTCSPCCurve(TVMRTCSPCCurve* curve) { FTCSPCCurve.Set(*this, "TCSPCCurve", curve); }
  // Slots 0 to 4; other slots read as none and store nothing.
  TVMRFittedCurveIRF* FitCurves(int32_t idx);
  void SetFitCurves(int32_t idx, TVMRFittedCurveIRF* curve);
  int32_t NumFitCurves() const { return kNumFitCurves; }
  bool HasFit() { return ReadBool("VMRHasFit", -1, true); }
  void SetHasFit(bool value) { SetParameter("VMRHasFit", -1, htBool8, value); }
  int32_t SelectedFitCurve() { return ParamInt32("SelectedFitCurveIdx"); }
  void SetSelectedFitCurve(int32_t value) { SetParameter("SelectedFitCurveIdx", -1, htInt8, value); }

 private:
  TVMRLinkCache<TVMRTCSPCCurve> FTCSPCCurve;
  std::array<TVMRLinkCache<TVMRFittedCurveIRF>, kNumFitCurves> FFitCurves;
};

class TVMROnlineTCSPC : public TVMRTCSPCResult {
  VSK_VMR_CLASS(TVMROnlineTCSPC, TVMRTCSPCResult)
};

class TVMRFCSResult : public TVMRAnalysisResult {
  VSK_VMR_CLASS(TVMRFCSResult, TVMRAnalysisResult)

 public:
  TVMRFCSCurve* FCSCurve() { return FFCSCurve.Get(*this, "FCSCurve"); }
  void SetFCSCurve(TVMRFCSCurve* curve) { FFCSCurve.Set(*this, "FCSCurve", curve); }
  // Read once it is known (the correlation curve writes it; it is found through the sources).
  TFCSCurveType GetFCSCurveType();
  TFCSCurveType FCSCurveType() { return GetFCSCurveType(); }

 private:
  TVMRLinkCache<TVMRFCSCurve> FFCSCurve;
  TFCSCurveType FFCSType = fcsUnknown;
};

class TVMROnlineFCS : public TVMRFCSResult {
  VSK_VMR_CLASS(TVMROnlineFCS, TVMRFCSResult)
};

class TVMRFCSFitResult : public TVMRFCSResult {
  VSK_VMR_CLASS(TVMRFCSFitResult, TVMRFCSResult)

 public:
  // Any number of fitted curves, linked as "FitCurve_<idx>"; not cached.
  TVMRFittedCurve* GetFittedCurve(int32_t idx);
  void SetFittedCurve(int32_t idx, TVMRFittedCurve* curve);
  // The correlation curve that fitted curve `idx` was fitted to.
  TVMRFCSCurve* GetRawCurve(int32_t idx);
  TVMRFCSCurve* RawCurve(int32_t idx) { return GetRawCurve(idx); }
  int32_t FitCurveCount() { return ParamInt32("FitCurveCount"); }
  void SetFitCurveCount(int32_t value) { SetParameter("FitCurveCount", -1, htInt8, value); }
  int32_t GetEstIdx() { return ParamInt32("FitSelectedModelIndex"); }
  void SetEstIdx(int32_t value) { SetParameter("FitSelectedModelIndex", -1, htInt8, value); }
  int32_t SelectedModelIdx() { return GetEstIdx(); }
  void SetSelectedModelIdx(int32_t value) { SetEstIdx(value); }
};

class TVMROnlineFCSFitResult : public TVMRFCSFitResult {
  VSK_VMR_CLASS(TVMROnlineFCSFitResult, TVMRFCSFitResult)
};

// The correlation analysis window's result: per correlation channel (0 = A, 1 = B) a decay,
// three fitted curves, the FLCS filter and the spectrum chosen.
class TVMRFCSOfflineResult : public TVMRFCSFitResult {
  VSK_VMR_CLASS(TVMRFCSOfflineResult, TVMRFCSFitResult)

 public:
  static constexpr int32_t kChannels = 2;
  static constexpr int32_t kFitsPerChannel = 3;

  TVMRFittedCurveIRF* GetFitCurve(int32_t ch, int32_t idx);
  void SetFitCurve(int32_t ch, int32_t idx, TVMRFittedCurveIRF* curve);
  TVMRTCSPCCurve* GetTCSPCDecay(int32_t ch);
  void SetTCSPCDecay(int32_t ch, TVMRTCSPCCurve* curve);
  int64_t GetFilteridx(int32_t ch);
  void SetFFilteridx(int32_t ch, int64_t value);
  int64_t GetSpec(int32_t ch);
  void SetSpecIdx(int32_t ch, int64_t value);

 private:
  std::array<std::array<TVMRLinkCache<TVMRFittedCurveIRF>, kFitsPerChannel>, kChannels> FFitCurves;
  std::array<TVMRLinkCache<TVMRTCSPCCurve>, kChannels> FTCSPCDecay;
};

}  // namespace vsk
