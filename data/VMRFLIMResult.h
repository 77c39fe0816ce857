#pragma once
// Fluorescence-lifetime image results: the intensity and fast-lifetime images, a decay, up to
// six fitted decays and a parameter histogram linked by name, with the fit settings and the
// reassignment vector of the 23-element detector array in the header. The live FLIM image
// stores the online form when a measurement ends.

#include <array>
#include <cstdint>

#include "data/ISMTypes.h"
#include "data/VMRImageResult.h"

namespace vsk {

// The shift of each detector element, used to reassign photons (image scanning microscopy).
using TVMRReassigment = std::array<TPointF, 23>;

class TVMRFLIMResult : public TVMRImageResult {
  VSK_VMR_CLASS(TVMRFLIMResult, TVMRImageResult)

 public:
  static constexpr int32_t kNumFittedCurves = 6;

  TVMRIntensityImage* GetIntensity() { return FIntensity.Get(*this, "Intensity"); }
  void SetIntensity(TVMRIntensityImage* value) { FIntensity.Set(*this, "Intensity", value); }
  TVMRFastLTImage* GetFastLT() { return FFastLT.Get(*this, "FastLT"); }
  void SetFastLT(TVMRFastLTImage* value) { FFastLT.Set(*this, "FastLT", value); }
  TVMRTCSPCCurve* GetDecayCurve() { return FDecayCurve.Get(*this, "DecayCurve"); }
  void SetDecayCurve(TVMRTCSPCCurve* value) { FDecayCurve.Set(*this, "DecayCurve", value); }
  TVMRHistogrammerResult* GetHistogrammer() { return FHistogrammer.Get(*this, "Histogrammer"); }
  void SetHistogrammer(TVMRHistogrammerResult* value) { FHistogrammer.Set(*this, "Histogrammer", value); }
  // Slots 0 to 5; other slots read as none and store nothing.
  TVMRFittedCurveIRF* GetFittedCurve(int32_t idx);
  void SetFittedCurve(int32_t idx, TVMRFittedCurveIRF* value);

  int32_t GetNumExp() { return ParamInt32("NumExp"); }
  void SetNumExp(int32_t value) { SetParameter("NumExp", -1, htInt8, value); }
  int32_t GetFitterMethod() { return ParamInt32("FitterMethod"); }
  void SetFitterMethod(int32_t value) { SetParameter("FitterMethod", -1, htInt8, value); }
  int32_t GetFISMaxNumExp() { return ParamInt32("FISMaxNumExp"); }
  void SetFISMaxNumExp(int32_t value) { SetParameter("FISMaxNumExp", -1, htInt8, value); }
  int32_t GetFISNumExpMinChi2() { return ParamInt32("FISNumExpMinChi2"); }
  void SetFISNumExpMinChi2(int32_t value) { SetParameter("FISNumExpMinChi2", -1, htInt8, value); }
  bool GetIsReassignedImage() { return ReadBool("IsReassignedImage", -1, true); }
  void SetIsReassignedImage(bool value) { SetParameter("IsReassignedImage", -1, htBool8, value); }

  // Read once from the result's own header; a coordinate whose array is missing or does not hold
  // exactly 23 values keeps what the vector held (zero in a new result).
  TVMRReassigment GetReassignVector();
  // Each coordinate is kept as float32 and stored as float64; an entry of another type is left
  // untouched.
  void SetReassignVector(const TVMRReassigment& value);

 private:
  bool FReassignmentLoaded = false;
  TVMRReassigment FReassignmentVector{};
  TVMRLinkCache<TVMRIntensityImage> FIntensity;
  TVMRLinkCache<TVMRFastLTImage> FFastLT;
  TVMRLinkCache<TVMRTCSPCCurve> FDecayCurve;
  std::array<TVMRLinkCache<TVMRFittedCurveIRF>, kNumFittedCurves> FFittedCurves;
  TVMRLinkCache<TVMRHistogrammerResult> FHistogrammer;
};

// The live FLIM image's result.
class TVMROnlineFastFLIM : public TVMRFLIMResult {
  VSK_VMR_CLASS(TVMROnlineFastFLIM, TVMRFLIMResult)
};

}  // namespace vsk
