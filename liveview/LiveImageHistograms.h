#pragma once
// Two live views that turn the fast-lifetime image of a running image scan into a histogram over
// its pixels: of the lifetimes (in ns), and of the lifetime-FRET efficiencies against a
// donor-only lifetime; optionally weighted by the pixels' photon counts. Each keeps a
// histogrammer and a plot for the icon and another pair for the main view, works on a private
// copy of the writer's images and stores nothing when the run ends.
//
// A limit set to -1 is automatic, any other value fixes it.

#include <atomic>
#include <memory>

#include "ui/plot/Histogrammer.h"
#include "engine/ImageProps.h"
#include "liveview/LiveViewBase.h"

namespace vsk {

class TCountRateAnalysis;
class TCurve;
class TSDVRWriterAnalysis;
class TTimeTrace;

// The bins of a histogram range.
struct THistoRange {
  double Lower = 0;
  double Upper = 0;
};

// The images of one drawing (icon or main) and what the histogrammer's callbacks read of them.
struct THistoImages {
  TIntImage Counts;
  TFLTImage Values;  // lifetimes in decay bins, or efficiencies
  TImageProps Props;
  double TimeZero = 0;
  bool SubtractZero = false;  // lifetimes: the time zero is taken off each pixel with a lifetime
  // The value (ParIdx 0) or weight (1) of pixel i; 0 outside the image.
  double Value(int32_t ParIdx, int32_t I, bool Weighted) const;
};

// One histogrammer, plot and curve.
struct THistoSet {
  THistoSet(const std::string& HistName, const std::string& ParName, double To, bool Icon);
  ~THistoSet();
  std::unique_ptr<TTimeTrace> Plot;
  TCurve* Curve = nullptr;
  std::unique_ptr<THistogrammer> Hist;
  THistoImages Images;
};

class TImgHistoLiveView : public TLiveViewBase {
 public:
  TImgHistoLiveView();
  ~TImgHistoLiveView() override;
  std::string ClassName() const override { return "TImgHistoLiveView"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void Restart() override;

  TSDVRWriterAnalysis* SDVRWriter() const { return FSDVRWriter; }
  void SetSDVRWriter(TSDVRWriterAnalysis* Value) { FSDVRWriter = Value; }
  TCountRateAnalysis* CountRateMeter() const { return FCRM; }
  void SetCountRateMeter(TCountRateAnalysis* Value) { FCRM = Value; }
  int32_t FastAnalysisIdx() const { return FFastIdx; }
  void SetFastAnalysisIdx(int32_t Value) { FFastIdx = Value; }
  float MinLT() const { return FMinLT; }
  void SetMinLT(float Value);
  bool MinLTAuto() const { return FMinLTAuto; }
  void SetMinLTAuto(bool Value) { FMinLTAuto = Value; }
  float MaxLT() const { return FMaxLT; }
  void SetMaxLT(float Value);
  bool MaxLTAuto() const { return FMaxLTAuto; }
  void SetMaxLTAuto(bool Value) { FMaxLTAuto = Value; }
  bool IntensityWeighted() const { return FIntensityWeighted; }
  void SetIntensityWeighted(bool Value) { FIntensityWeighted = Value; }
  int32_t MainChannel() const { return FMainChannel; }
  // The range in decay bins for r ns per bin and the highest decay bin seen; the automatic
  // limits take the values they stand for.
  THistoRange Range(double R, int32_t MaxDTime);

  const THistoSet& Main() const { return *FMain; }
  const THistoSet& Icon() const { return *FIcon; }

 private:
  void Draw(THistoSet& Set, QPainter& Canvas, const QRect& Rect, bool IsMain);

  std::unique_ptr<THistoSet> FIcon;
  std::unique_ptr<THistoSet> FMain;
  TSDVRWriterAnalysis* FSDVRWriter = nullptr;
  int32_t FFastIdx = -1;
  TCountRateAnalysis* FCRM = nullptr;
  std::atomic<float> FMaxLT{100};
  std::atomic<int32_t> FMainChannel{-1};
  std::atomic<bool> FMaxLTAuto{true};
  std::atomic<float> FMinLT{0};
  std::atomic<bool> FMinLTAuto{true};
  std::atomic<bool> FIntensityWeighted{true};
};

class TLTFRETHistoLiveView : public TLiveViewBase {
 public:
  TLTFRETHistoLiveView();
  ~TLTFRETHistoLiveView() override;
  std::string ClassName() const override { return "TLTFRETHistoLiveView"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void Restart() override;

  // Seconds; a main redraw follows.
  double DonorOnlyLT() const { return FDonorOnlyLT; }
  void SetDonorOnlyLT(double Value);
  float MinFRETEff() const { return FMinFRETEff; }
  void SetMinFRETEff(float Value);
  bool MinFRETEffAuto() const { return FMinFRETEffAuto; }
  void SetMinFRETEffAuto(bool Value) { FMinFRETEffAuto = Value; }
  float MaxFRETEff() const { return FMaxFRETEff; }
  void SetMaxFRETEff(float Value);
  bool MaxFRETEffAuto() const { return FMaxFRETEffAuto; }
  void SetMaxFRETEffAuto(bool Value) { FMaxFRETEffAuto = Value; }
  bool IntensityWeighted() const { return FIntensityWeighted; }
  void SetIntensityWeighted(bool Value) { FIntensityWeighted = Value; }
  double DecayResolution() const { return DecayRes; }
  int32_t MainChannel() const { return FMainChannel; }
  THistoRange Range();

  const THistoSet& Main() const { return *FMain; }
  const THistoSet& Icon() const { return *FIcon; }

  int32_t FastAnalysisIdx = -1;

 private:
  void Draw(THistoSet& Set, QPainter& Canvas, const QRect& Rect, bool IsMain);

  std::atomic<double> FDonorOnlyLT{0};
  double DecayRes = 0;
  std::atomic<int32_t> FMainChannel{-1};
  std::unique_ptr<THistoSet> FIcon;
  std::unique_ptr<THistoSet> FMain;
  std::atomic<float> FMaxFRETEff{1};
  std::atomic<bool> FMaxFRETEffAuto{true};
  std::atomic<bool> FIntensityWeighted{true};
  std::atomic<float> FMinFRETEff{0};
  std::atomic<bool> FMinFRETEffAuto{true};
};

}  // namespace vsk
