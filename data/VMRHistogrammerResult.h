#pragma once
// The parameter histograms of an image analysis: for x and y parameters (per-pixel quantities)
// the marginal histogram of each and the correlated histogram of each x/y pair, with their
// ranges, bins, colours and weighting; and the multi-colour intensity image of up to six linked
// intensity images, one per display colour.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data/VMRAnalysisResult.h"
#include "data/VMRPixelatedValue.h"

namespace vsk {

enum TAnalysisType : uint8_t { atNone, atFCS, atFLIM, atFRET };

// Parameter number `idx` of each axis is kept at header index `idx`; the pair (x, y) at header
// index x + y * NumXParams, so the writer sets the parameter counts before the pair values.
class TVMRHistogrammerResult : public TVMRAnalysisResult {
  VSK_VMR_CLASS(TVMRHistogrammerResult, TVMRAnalysisResult)

 public:
  // A correlated histogram M[x][y]: one row per x bin, one value per y bin.
  using TBinMatrix = std::vector<std::vector<double>>;

  int32_t NumValues() { return ParamInt32("NumValues"); }
  void SetNumValues(int32_t value) { SetParameter("NumValues", -1, htInt8, value); }
  int32_t NumXParams() { return ParamInt32("NumXParams"); }
  int32_t NumYParams() { return ParamInt32("NumYParams"); }
  // A negative count is stored as 0; the table of correlated bin counts follows.
  void SetNumXParams(int32_t value);
  void SetNumYParams(int32_t value);
  bool IsWeightSet() { return ReadBool("WeightSet", -1, true); }
  void SetIsWeightSet(bool value) { SetParameter("WeightSet", -1, htBool8, value); }
  // The writer stores -1 when the histograms are not weighted.
  int32_t WeightParIdx() { return ParamInt32("WeightParIdx"); }
  void SetWeightParIdx(int32_t value) { SetParameter("WeightParIdx", -1, htInt8, value); }
  TAnalysisType AnalysisType();
  void SetAnalysisType(TAnalysisType value) { SetParameter("AnalysisType", -1, htInt8, int64_t{value}); }

  std::string GetXParName(int32_t idx) { return ReadString("XParName", idx, true); }
  void SetXParName(int32_t idx, const std::string& value) {
    SetParameter("XParName", idx, htAnsiString, value);
  }
  int32_t GetXParIdx(int32_t idx) { return ParamInt32("XParIdx", idx); }
  void SetXParIdx(int32_t idx, int32_t value) { SetParameter("XParIdx", idx, htInt8, value); }
  // An RGB colour, 0xFFFFFF when not stored; read back within 0 … 2147483647.
  int32_t GetXParClrs(int32_t idx);
  void SetXParClrs(int32_t idx, int32_t value) { SetParameter("XParClrs", idx, htInt8, value); }
  float GetXParFrom(int32_t idx) { return ParamFloat32("XParFrom", idx); }
  void SetXParFrom(int32_t idx, float value) { SetParamFloat32("XParFrom", idx, value); }
  float GetXParTo(int32_t idx) { return ParamFloat32("XParTo", idx); }
  void SetXParTo(int32_t idx, float value) { SetParamFloat32("XParTo", idx, value); }
  int32_t GetXNumBins(int32_t idx) { return ParamInt32("XNumBins", idx); }
  void SetXNumBins(int32_t idx, int32_t value) { SetParameter("XNumBins", idx, htInt8, value); }
  bool GetXDefaultBinning(int32_t idx) { return ReadBool("XDefaultBinning", idx, true); }
  void SetXDefaultBinning(int32_t idx, bool value) { SetParameter("XDefaultBinning", idx, htBool8, value); }
  bool GetXGlobalBinning(int32_t idx) { return ReadBool("XGlobalBinning", idx, true); }
  void SetXGlobalBinning(int32_t idx, bool value) { SetParameter("XGlobalBinning", idx, htBool8, value); }
  // One value per bin; an empty array leaves earlier values in place.
  std::vector<double> GetXMarginalDistribution(int32_t idx) {
    return FloatValues("XMarginalDistribution", idx);
  }
  void SetXMarginalDistribution(int32_t idx, const std::vector<double>& values) {
    SetFloatValues("XMarginalDistribution", idx, values);
  }

  std::string GetYParName(int32_t idx) { return ReadString("YParName", idx, true); }
  void SetYParName(int32_t idx, const std::string& value) {
    SetParameter("YParName", idx, htAnsiString, value);
  }
  int32_t GetYParIdx(int32_t idx) { return ParamInt32("YParIdx", idx); }
  void SetYParIdx(int32_t idx, int32_t value) { SetParameter("YParIdx", idx, htInt8, value); }
  float GetYParFrom(int32_t idx) { return ParamFloat32("YParFrom", idx); }
  void SetYParFrom(int32_t idx, float value) { SetParamFloat32("YParFrom", idx, value); }
  float GetYParTo(int32_t idx) { return ParamFloat32("YParTo", idx); }
  void SetYParTo(int32_t idx, float value) { SetParamFloat32("YParTo", idx, value); }
  int32_t GetYNumBins(int32_t idx) { return ParamInt32("YNumBins", idx); }
  void SetYNumBins(int32_t idx, int32_t value) { SetParameter("YNumBins", idx, htInt8, value); }
  bool GetYDefaultBinning(int32_t idx) { return ReadBool("YDefaultBinning", idx, true); }
  void SetYDefaultBinning(int32_t idx, bool value) { SetParameter("YDefaultBinning", idx, htBool8, value); }
  bool GetYGlobalBinning(int32_t idx) { return ReadBool("YGlobalBinning", idx, true); }
  void SetYGlobalBinning(int32_t idx, bool value) { SetParameter("YGlobalBinning", idx, htBool8, value); }
  std::vector<double> GetYMarginalDistribution(int32_t idx) {
    return FloatValues("YMarginalDistribution", idx);
  }
  void SetYMarginalDistribution(int32_t idx, const std::vector<double>& values) {
    SetFloatValues("YMarginalDistribution", idx, values);
  }

  // The pair's bin counts along x and y and its switch. A pair whose header index would not
  // fit 32 bits reads 0 and writes nothing.
  int32_t GetXNumBinsCorrel(int32_t xIdx, int32_t yIdx);
  void SetXNumBinsCorrel(int32_t xIdx, int32_t yIdx, int32_t value);
  int32_t GetYNumBinsCorrel(int32_t xIdx, int32_t yIdx);
  void SetYNumBinsCorrel(int32_t xIdx, int32_t yIdx, int32_t value);
  bool GetDisabled(int32_t xIdx, int32_t yIdx);
  void SetDisabled(int32_t xIdx, int32_t yIdx, bool value);
  // Fills the caller's matrix, sized to the pair's bin counts, from the stored histogram (x
  // running fastest); leaves it unchanged when its shape does not fit, empties it when nothing
  // is stored.
  void GetBins(int32_t xIdx, int32_t yIdx, TBinMatrix& m);
  // Stores the matrix; nothing for one without rows or with rows of unequal length.
  void SetBins(int32_t xIdx, int32_t yIdx, const TBinMatrix& m);

 protected:
  // Takes the parameter counts and the pairs' x bin counts from the header.
  bool LoadFromStream(TFile& file) override;

 private:
  // The pair's header index (loading the result first); false when it does not fit an index.
  bool PairIndex(int32_t xIdx, int32_t yIdx, int32_t& index);
  void ResizeTable();
  std::vector<double> FloatValues(const char* ident, int32_t idx);
  void SetFloatValues(const char* ident, int32_t idx, const std::vector<double>& values);

  int32_t FNumXParams = 0;
  int32_t FNumYParams = 0;
  // The x bin count of each pair (x, y) within NumXParams x NumYParams, as stored; pairs
  // without one count 0. Kept sparse: the counts come from a file.
  std::map<std::pair<int32_t, int32_t>, int32_t> FNumXBinsCorrel;
};

// Up to six intensity images, one per display colour; an unused colour has no link.
class TVMRRGBResult : public TVMRAnalysisResult {
  VSK_VMR_CLASS(TVMRRGBResult, TVMRAnalysisResult)

 public:
  TVMRIntensityImage* RedImage() { return FRed.Get(*this, "RedImage"); }
  void SetRedImage(TVMRIntensityImage* image) { FRed.Set(*this, "RedImage", image); }
  TVMRIntensityImage* GreenImage() { return FGreen.Get(*this, "GreenImage"); }
  void SetGreenImage(TVMRIntensityImage* image) { FGreen.Set(*this, "GreenImage", image); }
  TVMRIntensityImage* BlueImage() { return FBlue.Get(*this, "BlueImage"); }
  void SetBlueImage(TVMRIntensityImage* image) { FBlue.Set(*this, "BlueImage", image); }
  TVMRIntensityImage* CyanImage() { return FCyan.Get(*this, "CyanImage"); }
  void SetCyanImage(TVMRIntensityImage* image) { FCyan.Set(*this, "CyanImage", image); }
  TVMRIntensityImage* MagentaImage() { return FMagenta.Get(*this, "MagentaImage"); }
  void SetMagentaImage(TVMRIntensityImage* image) { FMagenta.Set(*this, "MagentaImage", image); }
  TVMRIntensityImage* YellowImage() { return FYellow.Get(*this, "YellowImage"); }
  void SetYellowImage(TVMRIntensityImage* image) { FYellow.Set(*this, "YellowImage", image); }

 private:
  TVMRLinkCache<TVMRIntensityImage> FRed;
  TVMRLinkCache<TVMRIntensityImage> FGreen;
  TVMRLinkCache<TVMRIntensityImage> FBlue;
  TVMRLinkCache<TVMRIntensityImage> FCyan;
  TVMRLinkCache<TVMRIntensityImage> FMagenta;
  TVMRLinkCache<TVMRIntensityImage> FYellow;
};

class TVMROnlineRGBResult : public TVMRRGBResult {
  VSK_VMR_CLASS(TVMROnlineRGBResult, TVMRRGBResult)
};

}  // namespace vsk
