#pragma once
// The live lifetime-FRET image: the fast-FLIM image whose colours show, per pixel, the FRET
// efficiency E = 1 - tau / tauD from the pixel's fast lifetime and the donor-only lifetime.
// When the run ends it stores the intensity image, the efficiency image and the lifetime-FRET
// result.

#include "liveview/LiveFastFLIMImage.h"

namespace vsk {

// E = 1 - (mean bin - time zero) / dlt for every pixel, in place.
void LTFRETEfficiencies(TFLTImage& Bins, double TimeZero, double DLT);

class TLiveLTFRETImage : public TLiveFastFLIMImage {
 public:
  TLiveLTFRETImage();
  ~TLiveLTFRETImage() override;
  std::string ClassName() const override { return "TLiveLTFRETImage"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void Restart() override;
  TVMRObject* AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                               TVMRObject* ParentWJF, TVMRObject* ParentSDVR,
                               const std::string& SeriesAdd) override;
  std::string GetImageName4Py(int32_t Idx) override;
  bool GetImageData4Py(int32_t Idx, TImageData4Py& Data) override;
  int32_t GetNumParams4Py() override { return 1; }
  std::string GetParamName4Py(int32_t Idx) override { return Idx == 0 ? "DonorOnlyLT" : ""; }
  bool GetParamData4Py(int32_t Idx, TParamSets4Py& Data) override;
  double RainbowScaleDisplayFactor() override { return 1; }
  void ClickToScaleValue(const QRect& Rect, TValueScaleEntry Entry) override;
  void EditScaleValueApplied(TValueScaleEntry Entry, double Value, bool IsAuto) override;

  double DonorOnlyLT() const { return FDonorOnlyLT; }
  void SetDonorOnlyLT(double Value);
  double DLT() const { return FDLT; }
  TImageMinMax EfficiencyIconLimits() const { return EffIconMinMax; }

 private:
  // The counts and efficiencies of the fast analysis now, with the time zero used.
  bool ReadEfficiencies(TIntImage& Counts, TFLTImage& Eff, TImageProps& Props, double& Zero);

  // Set on the GUI thread, read by the drawing threads.
  std::atomic<double> FDonorOnlyLT{0};
  std::atomic<double> FDLT{0};
  std::atomic<double> MainTimeZero{0};
  double IconTimeZero = 0;
  // The icon's efficiency limits and their clock, apart from the fast-FLIM icon's lifetime ones:
  // efficiencies scaled with arrival-time limits would show one colour.
  TImageMinMax EffIconMinMax;
  uint32_t EffIconLastCall = 0;
};

}  // namespace vsk
