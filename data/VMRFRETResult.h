#pragma once
// Image results of intensity-based (steady-state) and lifetime-based FRET imaging: a base with
// its image links, the online form the live views create and the offline form the analysis
// windows write with their correction factors and fit settings.

#include "data/VMRImageResult.h"

namespace vsk {

class TVMRFRETResult : public TVMRImageResult {
  VSK_VMR_CLASS(TVMRFRETResult, TVMRImageResult)

 public:
  // Acceptor emission under acceptor excitation, under donor excitation, donor emission under
  // donor excitation, and the sums AD + DD and AA + AD + DD.
  TVMRIntensityImage* GetIntensityAA() { return FIntensityAA.Get(*this, "IntensityAA"); }
  void SetIntensityAA(TVMRIntensityImage* value) { FIntensityAA.Set(*this, "IntensityAA", value); }
  TVMRIntensityImage* GetIntensityAD() { return FIntensityAD.Get(*this, "IntensityAD"); }
  void SetIntensityAD(TVMRIntensityImage* value) { FIntensityAD.Set(*this, "IntensityAD", value); }
  TVMRIntensityImage* GetIntensityDD() { return FIntensityDD.Get(*this, "IntensityDD"); }
  void SetIntensityDD(TVMRIntensityImage* value) { FIntensityDD.Set(*this, "IntensityDD", value); }
  TVMRIntensityImage* GetIntensitySumFRET() { return FIntensitySumFRET.Get(*this, "IntensitySumFRET"); }
  void SetIntensitySumFRET(TVMRIntensityImage* value) {
    FIntensitySumFRET.Set(*this, "IntensitySumFRET", value);
  }
  TVMRIntensityImage* GetIntensitySumStoi() { return FIntensitySumStoi.Get(*this, "IntensitySumStoi"); }
  void SetIntensitySumStoi(TVMRIntensityImage* value) {
    FIntensitySumStoi.Set(*this, "IntensitySumStoi", value);
  }
  // FRET efficiency and stoichiometry.
  TVMRFastLTImage* GetFRET() { return FFRET.Get(*this, "FRET"); }
  void SetFRET(TVMRFastLTImage* value) { FFRET.Set(*this, "FRET", value); }
  TVMRFastLTImage* GetStoi() { return FStoi.Get(*this, "Stoichiometry"); }
  void SetStoi(TVMRFastLTImage* value) { FStoi.Set(*this, "Stoichiometry", value); }

 private:
  TVMRLinkCache<TVMRIntensityImage> FIntensityAA, FIntensityAD, FIntensityDD, FIntensitySumFRET,
      FIntensitySumStoi;
  TVMRLinkCache<TVMRFastLTImage> FFRET, FStoi;
};

class TVMROnlineFRET : public TVMRFRETResult {
  VSK_VMR_CLASS(TVMROnlineFRET, TVMRFRETResult)
};

// The live stoichiometry view's result, linked to the FRET result it belongs to.
class TVMROnlineStoi : public TVMRFRETResult {
  VSK_VMR_CLASS(TVMROnlineStoi, TVMRFRETResult)

 public:
  TVMROnlineFRET* GetFRETRes() { return FFRETRes.Get(*this, "FRETResult"); }
  void SetFRETRes(TVMROnlineFRET* value) { FFRETRes.Set(*this, "FRETResult", value); }

 private:
  TVMRLinkCache<TVMROnlineFRET> FFRETRes;
};

class TVMROfflineFRETResult : public TVMRFRETResult {
  VSK_VMR_CLASS(TVMROfflineFRETResult, TVMRFRETResult)

 public:
  int32_t GetBkgrIntensAcc() { return ParamInt32("BkgrIntensAcc"); }
  void SetBkgrIntensAcc(int32_t value) { SetParameter("BkgrIntensAcc", -1, htInt8, value); }
  int32_t GetBkgrIntensDon() { return ParamInt32("BkgrIntensDon"); }
  void SetBkgrIntensDon(int32_t value) { SetParameter("BkgrIntensDon", -1, htInt8, value); }
  double GetCrossTalk() { return ReadFloat("CrossTalk", -1, true); }
  void SetCrossTalk(double value) { SetParameter("CrossTalk", -1, htFloat8, value); }
  double GetDirectExc() { return ReadFloat("DirectExc", -1, true); }
  void SetDirectExc(double value) { SetParameter("DirectExc", -1, htFloat8, value); }
  double GetGammaStSt() { return ReadFloat("GammaStSt", -1, true, 1.0); }
  void SetGammaStSt(double value) { SetParameter("GammaStSt", -1, htFloat8, value); }
};

class TVMRLTFRETResult : public TVMRImageResult {
  VSK_VMR_CLASS(TVMRLTFRETResult, TVMRImageResult)

 public:
  TVMRIntensityImage* GetIntensity() { return FIntensity.Get(*this, "Intensity"); }
  void SetIntensity(TVMRIntensityImage* value) { FIntensity.Set(*this, "Intensity", value); }
  // The lifetime-based FRET efficiency.
  TVMRLTFRETEffImage* GetLTFRET() { return FLTFRET.Get(*this, "FRETEff"); }
  void SetLTFRET(TVMRLTFRETEffImage* value) { FLTFRET.Set(*this, "FRETEff", value); }

 private:
  TVMRLinkCache<TVMRIntensityImage> FIntensity;
  TVMRLinkCache<TVMRLTFRETEffImage> FLTFRET;
};

class TVMROnlineFRETImg : public TVMRLTFRETResult {
  VSK_VMR_CLASS(TVMROnlineFRETImg, TVMRLTFRETResult)
};

class TVMROfflineLTFRETResult : public TVMRLTFRETResult {
  VSK_VMR_CLASS(TVMROfflineLTFRETResult, TVMRLTFRETResult)

 public:
  // The donor and quenched-donor components of the fit.
  int32_t GetDonorIdx() { return ParamInt32("LTFRETDonorIdx"); }
  void SetDonorIdx(int32_t value) { SetParameter("LTFRETDonorIdx", -1, htInt8, value); }
  int32_t GetQuDonorIdx() { return ParamInt32("LTFRETQuDonorIdx"); }
  void SetQuDonorIdx(int32_t value) { SetParameter("LTFRETQuDonorIdx", -1, htInt8, value); }
  bool GetLTOn() { return ReadBool("LTFRETLTOn", -1, true); }
  void SetLTOn(bool value) { SetParameter("LTFRETLTOn", -1, htBool8, value); }
  bool GetHasPositiveAmps() { return ReadBool("LTFRETPositiveAmps", -1, true); }
  void SetHasPositiveAmps(bool value) { SetParameter("LTFRETPositiveAmps", -1, htBool8, value); }
  std::string GetFitterMethod() { return ReadString("FitterMethod", -1, true); }
  void SetFitterMethod(const std::string& value) { SetParameter("FitterMethod", -1, htAnsiString, value); }
  // A histogram range of the analysis window ("FRETEff", "Binding", "Lifetime"); false when it
  // was never stored.
  bool GetHistoRange(std::string_view name, double& lower, double& upper) {
    std::vector<double> v;
    if (!OwnTag(name) || !ReadFloatArray(name, -1, 2, v)) return false;
    lower = v[0];
    upper = v[1];
    return true;
  }
  void SetHistoRange(std::string_view name, double lower, double upper) {
    StoreFloatArray(name, -1, {lower, upper});
  }
};

}  // namespace vsk
