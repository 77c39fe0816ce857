#pragma once
// The live steady-state anisotropy image: per pixel the anisotropy of the counts of a parallel
// and a perpendicular channel, r = (G I∥ - I⊥) / ((1 - 3 L2) G I∥ + (2 - 3 L1) I⊥), coloured
// over -0.5 … 1 and modulated by their sum. When the run ends it stores the two polarised images,
// their sum, the anisotropy image and the anisotropy result with its factors.
//
// G scales I∥ here and in the offline anisotropy window and its stored results, while the burst
// anisotropy views scale I⊥: each keeps the form its stored results were made with.

#include "liveview/ImageLive.h"
#include "liveview/LiveImageSupport.h"

namespace vsk {

// The sum and the anisotropy of every pixel (-1 where the denominator is 0).
void AnisotropyImages(const TIntImage& Para, const TIntImage& Perp, double G, double L1, double L2,
                      TIntImage& Sum, TFLTImage& R);

class TLiveAnisotropyImage : public TImageLive {
 public:
  TLiveAnisotropyImage();
  ~TLiveAnisotropyImage() override;
  std::string ClassName() const override { return "TLiveAnisotropyImage"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void StatusOut(QPainter& Canvas, const QRect& Rect) override;
  TVMRObject* AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                               TVMRObject* ParentWJF, TVMRObject* ParentSDVR,
                               const std::string& SeriesAdd) override;
  void ClickToScaleValue(const QRect& Rect, TValueScaleEntry Entry) override;
  void EditScaleValueApplied(TValueScaleEntry Entry, double Value, bool IsAuto) override;

  double GetGFac() { return liveimg::LockedRead(FAnisoCorrFacCritSec, FGFactor); }
  void SetGFac(double Value) { liveimg::LockedWrite(FAnisoCorrFacCritSec, FGFactor, Value); }
  double GetL1() { return liveimg::LockedRead(FAnisoCorrFacCritSec, FL1); }
  void SetL1(double Value) { liveimg::LockedWrite(FAnisoCorrFacCritSec, FL1, Value); }
  double GetL2() { return liveimg::LockedRead(FAnisoCorrFacCritSec, FL2); }
  void SetL2(double Value) { liveimg::LockedWrite(FAnisoCorrFacCritSec, FL2, Value); }
  int32_t GetThreshold() { return liveimg::LockedRead(FAnisoCorrFacCritSec, FThreshold); }
  void SetThreshold(int32_t Value) { liveimg::LockedWrite(FAnisoCorrFacCritSec, FThreshold, Value); }

  int32_t IdxPara = -1;
  int32_t IdxPerp = -1;

 private:
  // Both polarised images, their sum and anisotropy with the factors now; false without a writer.
  bool Compute(TIntImage& Para, TIntImage& Perp, TIntImage& Sum, TFLTImage& R, TImageProps& Props);

  double FGFactor = 1;
  double FL1 = 0;
  double FL2 = 0;
  int32_t FThreshold = 0;
  std::mutex FAnisoCorrFacCritSec;
};

}  // namespace vsk
