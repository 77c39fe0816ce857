#pragma once
// The kymograph of a line scan: position along the line across, time downwards (one row per
// binned line), brightness the photon count and, with colour on, hue the fast lifetime. Its
// pixels come from one selection of the line preview analysis; its colour-scale limits follow the
// data (500 ms time constant) unless fixed by the user. It stores nothing when the run ends.

#include "liveview/ImageLive.h"

namespace vsk {

class TLinePreviewAnalysis;

class TLiveKymograph : public TImageLive {
 public:
  TLiveKymograph();
  ~TLiveKymograph() override;
  std::string ClassName() const override { return "TLiveKymograph"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void StatusOut(QPainter& Canvas, const QRect& Rect) override;
  void Restart() override;
  void DrawYAxis(QPainter& Canvas) override;
  void DrawHeightText(QPainter& Canvas, const QRect& Rect) override;
  double RainbowScaleDisplayFactor() override { return DecayRes * 1e9; }
  // Clicks on the picture show no value.
  void ClickToValue(QPoint, TValueEntry) override {}
  void ClickToScaleValue(const QRect& Rect, TValueScaleEntry Entry) override;
  void EditScaleValueApplied(TValueScaleEntry Entry, double Value, bool IsAuto) override;

  int32_t FastAnalysisIdx() const { return FFastAnalysisIdx; }
  void SetFastAnalysisIdx(int32_t Value) { FFastAnalysisIdx = Value; }
  TLinePreviewAnalysis* LinePreview() const { return FLinePreview; }
  void SetLinePreview(TLinePreviewAnalysis* Value) { FLinePreview = Value; }
  double DecayResolution() const { return DecayRes; }
  // The time the image height stands for, in seconds; 0 without a line preview.
  double ShownTime() const;
  // "Time = " and that time with one decimal and " s".
  QString HeightText() const;

 private:
  double DecayRes = 0;
  int32_t FMainChannel = -1;
  TIntImage MainImage;
  TFLTImage MainFLTImage;
  TIntImage IconImage;
  TFLTImage IconFLTImage;
  int32_t FFastAnalysisIdx = -1;
  TLinePreviewAnalysis* FLinePreview = nullptr;
};

}  // namespace vsk
