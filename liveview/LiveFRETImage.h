#pragma once
// The live steady-state (intensity) FRET image: per pixel the FRET efficiency from the acceptor
// and donor emission under donor excitation, corrected for cross talk, direct excitation and the
// detection ratio gamma, and with an acceptor-excitation channel the stoichiometry. When the run
// ends it stores the three channel images, the two sums, efficiency and stoichiometry, and the
// FRET and stoichiometry results.
//
// The direct excitation is a constant count subtracted from every acceptor pixel, as in the
// offline FRET window and its stored results, although its template edits it as a factor.

#include "liveview/ImageLive.h"
#include "liveview/LiveImageSupport.h"

namespace vsk {

struct TFRETFactors {
  double CrossTalk = 0;
  double Gamma = 1;
  double DirExc = 0;
};
// FRET sum and efficiency of every pixel (-0.1 where F + L = 0; -1 where the FRET sum is below
// `Threshold`, when one is given); with AA and the two outputs also the stoichiometry and its sum.
void FRETImages(const TIntImage& AD, const TIntImage& DD, const TFRETFactors& K, const int32_t* Threshold,
                TIntImage& FRETSum, TFLTImage& E, const TIntImage* AA = nullptr, TIntImage* StoiSum = nullptr,
                TFLTImage* S = nullptr);

class TLiveFRETImage : public TImageLive {
 public:
  TLiveFRETImage();
  ~TLiveFRETImage() override;
  std::string ClassName() const override { return "TLiveFRETImage"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void StatusOut(QPainter& Canvas, const QRect& Rect) override;
  TVMRObject* AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                               TVMRObject* ParentWJF, TVMRObject* ParentSDVR,
                               const std::string& SeriesAdd) override;
  void ClickToScaleValue(const QRect& Rect, TValueScaleEntry Entry) override;
  void EditScaleValueApplied(TValueScaleEntry Entry, double Value, bool IsAuto) override;

  double GetCrossTalk() { return liveimg::LockedRead(FFRETCorrFacCritSec, FCrossTalk); }
  void SetCrossTalk(double Value) { liveimg::LockedWrite(FFRETCorrFacCritSec, FCrossTalk, Value); }
  double GetGamma_StSt() { return liveimg::LockedRead(FFRETCorrFacCritSec, FGamma_StSt); }
  void SetGamma_StSt(double Value) { liveimg::LockedWrite(FFRETCorrFacCritSec, FGamma_StSt, Value); }
  double GetDirExc() { return liveimg::LockedRead(FFRETCorrFacCritSec, FDirExc); }
  void SetDirExc(double Value) { liveimg::LockedWrite(FFRETCorrFacCritSec, FDirExc, Value); }
  int32_t GetThreshold() { return liveimg::LockedRead(FFRETCorrFacCritSec, FThreshold); }
  void SetThreshold(int32_t Value) { liveimg::LockedWrite(FFRETCorrFacCritSec, FThreshold, Value); }

  int32_t IdxAD = -1;
  int32_t IdxDD = -1;
  int32_t IdxAA = -1;

 private:
  // The live FRET sum and efficiency (threshold applied); false without a writer.
  bool ComputeLive(TIntImage& FRETSum, TFLTImage& E, TImageProps& Props);
  TFRETFactors Factors();

  double FCrossTalk = 0;
  double FGamma_StSt = 1.0;
  double FDirExc = 0;
  int32_t FThreshold = 1;
  std::mutex FFRETCorrFacCritSec;
};

}  // namespace vsk
