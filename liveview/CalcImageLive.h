#pragma once
// The live calculated image: a grey image computed pixel by pixel from the counts of two fast
// analyses of the per-pixel writer (sum, difference, product or ratio), its limits following the
// data unless fixed. It stores nothing when the run ends.

#include "data/VMRPixelatedValue.h"
#include "liveview/ImageLive.h"

namespace vsk {

// The value of every pixel from the counts A and B: 0 A + B, 1 A - B, 2 A × B, 3 A / B (0 where
// B = 0), 0 for another operation; and the range of the values, its minimum never above 0.
void CalcImage(const TIntImage& A, const TIntImage& B, int32_t Operation, TSingleMatrix& Values, float& Min,
               float& Max);

class TCalcImageLive : public TImageLive {
 public:
  TCalcImageLive();
  ~TCalcImageLive() override;
  std::string ClassName() const override { return "TCalcImageLive"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void Restart() override;
  void CheckGUIElements(QPoint P) override;
  void DrawColorScale(QPainter& Canvas, const QRect& Rect) override;
  void ClickToScaleValue(const QRect& Rect, TValueScaleEntry Entry) override;
  void EditScaleValueApplied(TValueScaleEntry Entry, double Value, bool IsAuto) override;

  int32_t FastAnalysisIdx1() const { return FFastAnalysisIdx1; }
  void SetFastAnalysisIdx1(int32_t Value) { FFastAnalysisIdx1 = Value; }
  int32_t FastAnalysisIdx2() const { return FFastAnalysisIdx2; }
  void SetFastAnalysisIdx2(int32_t Value) { FFastAnalysisIdx2 = Value; }
  int32_t Operation() const { return FOperation; }
  void SetOperation(int32_t Value) { FOperation = Value; }
  QString GrayName() const { return FGrayName; }

 private:
  // The values and their range now; false without a writer.
  bool Compute(TSingleMatrix& Values, float& Min, float& Max, TImageProps& Props);

  int32_t FFastAnalysisIdx2 = -1;
  int32_t FFastAnalysisIdx1 = -1;
  int32_t FOperation = 0;
};

}  // namespace vsk
