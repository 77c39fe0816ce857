/*
 * Keeps the images of an anisotropy measurement as named links and its numbers as header
 * parameters. Link accessors go through a TVMRLinkCache field and pass the link's name at each
 * call, while the numbers have no field of their own. The online class adds nothing but its type;
 * the offline one adds backgrounds and viewer settings.
 */
#pragma once
// Image results of steady-state anisotropy imaging: the parallel, perpendicular and total
// intensities and the anisotropy image with the correction factors, in an online form the live
// view creates and an offline form the analysis window writes.

#include "data/VMRImageResult.h"

namespace vsk {

class TVMRAnisotropyResult : public TVMRImageResult {
  VSK_VMR_CLASS(TVMRAnisotropyResult, TVMRImageResult)

 public:
  // Getter and setter each spell out the link name, and the two must match: a setter writing under
  // another name would leave the getter looking for a link that was never stored.
  TVMRIntensityImage* GetIntensityPara() { return FIntensityPara.Get(*this, "IntensityPara"); }
  void SetIntensityPara(TVMRIntensityImage* value) { FIntensityPara.Set(*this, "IntensityPara", value); }
  TVMRIntensityImage* GetIntensityPerp() { return FIntensityPerp.Get(*this, "IntensityPerp"); }
  void SetIntensityPerp(TVMRIntensityImage* value) { FIntensityPerp.Set(*this, "IntensityPerp", value); }
  TVMRIntensityImage* GetIntensitySum() { return FIntensitySum.Get(*this, "IntensitySum"); }
  void SetIntensitySum(TVMRIntensityImage* value) { FIntensitySum.Set(*this, "IntensitySum", value); }
  // Unlike the three intensities, this link expects a TVMRFastLTImage.
  TVMRFastLTImage* GetAnisotropy() { return FAnisotropy.Get(*this, "Anisotropy"); }
  void SetAnisotropy(TVMRFastLTImage* value) { FAnisotropy.Set(*this, "Anisotropy", value); }

  double GetCorrL1() { return ReadFloat("CorrL1", -1, true); }
  void SetCorrL1(double value) { SetParameter("CorrL1", -1, htFloat8, value); }
  double GetCorrL2() { return ReadFloat("CorrL2", -1, true); }
  void SetCorrL2(double value) { SetParameter("CorrL2", -1, htFloat8, value); }
  // Gives 1.0 when neither this result nor its sources hold a G factor, whereas CorrL1 and CorrL2
  // pass no default of their own.
  double GetGFactor() { return ReadFloat("GFactor", -1, true, 1.0); }
  void SetGFactor(double value) { SetParameter("GFactor", -1, htFloat8, value); }

 private:
  TVMRLinkCache<TVMRIntensityImage> FIntensityPara, FIntensityPerp, FIntensitySum;
  TVMRLinkCache<TVMRFastLTImage> FAnisotropy;
};

class TVMROnlineAnisotropy : public TVMRAnisotropyResult {
  VSK_VMR_CLASS(TVMROnlineAnisotropy, TVMRAnisotropyResult)
};

class TVMROfflineAnisotropyResult : public TVMRAnisotropyResult {
  VSK_VMR_CLASS(TVMROfflineAnisotropyResult, TVMRAnisotropyResult)

 public:
  // The offline backgrounds are whole numbers, so a fraction cannot be kept here.
  int32_t GetBkgrIntensPara() { return ParamInt32("BkgrIntensPara"); }
  void SetBkgrIntensPara(int32_t value) { SetParameter("BkgrIntensPara", -1, htInt8, value); }
  int32_t GetBkgrIntensPerp() { return ParamInt32("BkgrIntensPerp"); }
  void SetBkgrIntensPerp(int32_t value) { SetParameter("BkgrIntensPerp", -1, htInt8, value); }
  // The image viewer's settings as text.
  std::string GetImgViewerSettings() { return ReadString("ImgViewerSettings", -1, true); }
  void SetImgViewerSettings(const std::string& value) {
    SetParameter("ImgViewerSettings", -1, htWideString, value);
  }
};

}  // namespace vsk
