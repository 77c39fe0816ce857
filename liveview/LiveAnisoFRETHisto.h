#pragma once
// Two live views of an image scan that compute a steady-state ratio per pixel from two intensity
// images of the per-pixel writer and show its histogram over the pixels: the fluorescence
// anisotropy of a parallel and a perpendicular channel (with the G factor and the correction
// factors L1 and L2), and the intensity-based FRET efficiency of the donor and acceptor channels
// under donor excitation. Pixels below the threshold or with a zero denominator have no value.
// The views store nothing when the run ends.

#include <atomic>
#include <memory>

#include "engine/ImageProps.h"
#include "liveview/LiveViewBase.h"

namespace vsk {

class THistogrammer;
class THistogramPlot;
class TSDVRWriterAnalysis;

// A pixel's ratio and weight; both not a number when the pixel has none.
struct TRatioPixel {
  double Value;
  double Weight;
};
// (G·P − S) / ((1 − 3·L2)·G·P + (2 − 3·L1)·S), weight P + S.
TRatioPixel AnisotropyPixel(double P, double S, double G, double L1, double L2, int32_t Threshold);
// F / (F + gamma·D) with F = A − DirExc − CrossTalk·D, weight D + A.
TRatioPixel StStFRETPixel(double D, double A, double CrossTalk, double Gamma, double DirExc,
                          int32_t Threshold);

// The value and weight images of one drawing and its histogrammer and plot.
struct TRatioHistoSet {
  std::unique_ptr<THistogrammer> Hist;
  std::unique_ptr<THistogramPlot> Plot;
  TFLTImage FLT;  // value per pixel
  TFLTImage Sum;  // weight per pixel
  TImageProps Props;
  ~TRatioHistoSet();
};

class TLiveViewAnisoFRETBase : public TLiveViewBase {
 public:
  ~TLiveViewAnisoFRETBase() override;

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;

  TSDVRWriterAnalysis* SDVRWriter() const { return FSDVRWriter; }
  void SetSDVRWriter(TSDVRWriterAnalysis* Value) { FSDVRWriter = Value; }
  bool UseWeight() const { return FUseWeight; }
  void SetUseWeight(bool Value) { FUseWeight = Value; }

  const TRatioHistoSet& Main() const { return FMain; }
  const TRatioHistoSet& Icon() const { return FIcon; }

 protected:
  // The axis title and parameter name, and the parameter's range and bins.
  TLiveViewAnisoFRETBase(const std::string& Title, double From, double To, int32_t Bins);
  // Fill the value and weight images, the properties and the number of values.
  virtual void CalcMainImage() = 0;
  virtual void CalcIconImage() = 0;
  TRatioHistoSet& MainSet() { return FMain; }
  TRatioHistoSet& IconSet() { return FIcon; }
  // The set's images from the two intensity images of the writer, pixel by pixel.
  template <class TPixelFn>
  void CalcImages(TRatioHistoSet& Set, int32_t IdxA, int32_t IdxB, TPixelFn&& Pixel);

 private:
  void Draw(TRatioHistoSet& Set, QPainter& Canvas, const QRect& Rect, bool IsMain);

  TSDVRWriterAnalysis* FSDVRWriter = nullptr;
  std::atomic<bool> FUseWeight{false};
  TRatioHistoSet FMain;
  TRatioHistoSet FIcon;
};

class TLiveViewAniso : public TLiveViewAnisoFRETBase {
 public:
  TLiveViewAniso();
  ~TLiveViewAniso() override;
  std::string ClassName() const override { return "TLiveViewAniso"; }

  int32_t IndexPara() const { return FIndexPara; }
  void SetIndexPara(int32_t Value) { FIndexPara = Value; }
  int32_t IndexPerp() const { return FIndexPerp; }
  void SetIndexPerp(int32_t Value) { FIndexPerp = Value; }
  double GFactor() const { return FGFactor; }
  void SetGFactor(double Value) { FGFactor = Value; }
  double L1() const { return FL1; }
  // Every value is stored, 1/3 too: the anisotropy image takes them as well.
  void SetFL1(double Value) { FL1 = Value; }
  double L2() const { return FL2; }
  void SetFL2(double Value) { FL2 = Value; }
  int32_t Threshold() const { return FThreshold; }
  void SetThreshold(int32_t Value) { FThreshold = Value; }

 protected:
  void CalcMainImage() override;
  void CalcIconImage() override;

 private:
  void Calc(TRatioHistoSet& Set);

  std::atomic<int32_t> FIndexPara{0};
  std::atomic<int32_t> FIndexPerp{0};
  std::atomic<double> FGFactor{1.0};
  std::atomic<double> FL1{0};
  std::atomic<double> FL2{0};
  std::atomic<int32_t> FThreshold{0};
};

class TLiveViewFRET : public TLiveViewAnisoFRETBase {
 public:
  TLiveViewFRET();
  ~TLiveViewFRET() override;
  std::string ClassName() const override { return "TLiveViewFRET"; }

  // Acceptor excitation with acceptor detection: kept for the templates, not used here.
  int32_t IdxAA() const { return FIdxAA; }
  void SetIdxAA(int32_t Value) { FIdxAA = Value; }
  int32_t IdxDD() const { return FIdxDD; }
  void SetIdxDD(int32_t Value) { FIdxDD = Value; }
  int32_t IdxAD() const { return FIdxAD; }
  void SetIdxAD(int32_t Value) { FIdxAD = Value; }
  double CrossTalk() const { return FCrossTalk; }
  void SetCrossTalk(double Value) { FCrossTalk = Value; }
  double Gamma_StSt() const { return FGamma_StSt; }
  void SetGamma_StSt(double Value) { FGamma_StSt = Value; }
  // A constant count, as in the intensity-FRET image.
  double DirExc() const { return FDirExc; }
  void SetDirExc(double Value) { FDirExc = Value; }
  int32_t Threshold() const { return FThreshold; }
  void SetThreshold(int32_t Value) { FThreshold = Value; }

 protected:
  void CalcMainImage() override;
  void CalcIconImage() override;

 private:
  void Calc(TRatioHistoSet& Set);

  std::atomic<int32_t> FIdxAA{0};
  std::atomic<int32_t> FIdxDD{0};
  std::atomic<int32_t> FIdxAD{0};
  std::atomic<double> FCrossTalk{0};
  std::atomic<double> FGamma_StSt{1.0};
  std::atomic<double> FDirExc{0};
  std::atomic<int32_t> FThreshold{0};
};

}  // namespace vsk
