/*
 * Combines two live intensity images pixel by pixel and shows the result in gray. Compute fetches
 * both images from the writer of the running measurement and passes them to CalcImage; RedrawMain
 * and RedrawIcon each run it anew on their own local buffers. The main picture is scaled by the
 * limits in MainMinMax, which redraws, clicks on the color scale and the value editor all change
 * under MainMinMaxLock. DrawColorScale records the rectangles that CheckGUIElements later tests
 * clicks against.
 */
#include "liveview/CalcImageLive.h"

#include <QPainter>

#include "engine/Measurement.h"
#include "foundation/draw/ScaleBars.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveImageSupport.h"
#include "ui/image/ImageUnit.h"

namespace vsk {

using namespace liveimg;

// Images of different size are cropped to their common part, column by column. Empty input leaves
// Values empty and both limits at 0.
void CalcImage(const TIntImage& A, const TIntImage& B, int32_t Operation, TSingleMatrix& Values, float& Min,
               float& Max) {
  const size_t nx = std::min(A.size(), B.size());
  Values.resize(nx);
  // The minimum starts at 0 and the first pixel counts too.
  Min = 0;
  Max = 0;
  bool first = true;
  for (size_t x = 0; x < nx; ++x) {
    const size_t ny = std::min(A[x].size(), B[x].size());
    Values[x].resize(ny);
    for (size_t y = 0; y < ny; ++y) {
      const float a = static_cast<float>(A[x][y]), b = static_cast<float>(B[x][y]);
      float v = 0;
      switch (Operation) {
        case 0:
          v = a + b;
          break;
        case 1:
          v = a - b;
          break;
        case 2:
          v = a * b;
          break;
        case 3:
          // A pixel with an empty divisor becomes 0, which keeps infinity and NaN out of the
          // limits.
          v = b == 0 ? 0 : a / b;
          break;
        default:
          break;
      }
      Values[x][y] = v;
      // The first pixel sets Max whatever its sign: differences of -3 and -5 give Max = -3 and Min
      // = -5. Min can only fall from 0, so values of 4 and 6 give 0 and 6.
      if (first || v > Max) Max = v;
      first = false;
      if (v < Min) Min = v;
    }
  }
}

TCalcImageLive::TCalcImageLive() {
  FRainbowLocked = false;
  FGrayName = "Intensity [counts]";
  FRainbowName = "Lifetime [ns]";
  FWithColorScaler = true;
}

TCalcImageLive::~TCalcImageLive() {
  // The threads must end while this class is still whole, since they may call the redraw methods
  // it overrides.
  StopThreads();
}

void TCalcImageLive::Restart() {
  TImageLive::Restart();
  static const char* const kNames[4] = {"Intensity Sum", "Intensity Difference", "Intensity Multiplication",
                                        "Intensity Ratio"};
  // An operation outside 0 to 3 keeps the name set before.
  if (FOperation >= 0 && FOperation < 4) FGrayName = kNames[FOperation];
}

// False means there is no measurement or no writer. True does not promise pixels: with one of the
// two analyses unset, Values is empty and the limits are 0, while Props is still requested.
bool TCalcImageLive::Compute(TSingleMatrix& Values, float& Min, float& Max, TImageProps& Props) {
  TSDVRWriterAnalysis* w = LiveMeasurement() ? LiveSDVRWriter() : nullptr;
  if (!w) return false;
  Values.clear();
  Min = Max = 0;
  if (FFastAnalysisIdx1 < 0 || FFastAnalysisIdx2 < 0) {
    // The image itself is dropped; the call is made for Props.
    TIntImage all;
    w->GetIntImage(-1, all, Props);
    return true;
  }
  TIntImage a, b;
  w->GetIntImage(FFastAnalysisIdx1, a, Props);
  w->GetIntImage(FFastAnalysisIdx2, b, Props);
  CalcImage(a, b, FOperation, Values, Min, Max);
  return true;
}

void TCalcImageLive::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  QRect r = Rect;
  DrawImgBorders(Canvas, r);
  TBitmap32 bitmap;
  QImage picture;
  TSingleMatrix values;
  float mn = 0, mx = 0;
  TImageProps props;
  if (!Compute(values, mn, mx, props)) {
    SetDefaultEmptyPicture(picture);
  } else {
    const float f = ElapsedFraction(MainLastCall, 500);
    float lo = 0, hi = 0;
    {
      std::lock_guard<std::mutex> g(MainMinMaxLock);
      TImageMinMax& l = MainMinMax;
      if (!l.MinFLTFixed) l.MinFLT = mn;
      // A higher maximum is taken at once, a lower one is approached step by step so that the
      // brightness does not jump: from 100 towards 60 with f = 0.25 the limit becomes 75 + 15 =
      // 90. At f of 1 or more the new value is taken directly.
      if (!l.MaxFLTFixed) l.MaxFLT = f >= 1 || mx > l.MaxFLT ? mx : l.MaxFLT * (1 - f) + mx * f;
      // The limits are copied so that the drawing below runs without the lock.
      lo = static_cast<float>(l.MinFLT);
      hi = static_cast<float>(l.MaxFLT);
    }
    DrawGrayBitmapFixed(values, props, bitmap, lo, hi);
    picture = AsImage(bitmap);
  }
  FColorEnabled = false;
  FinishScanPicture(Canvas, picture, props);
}

void TCalcImageLive::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  TImageLive::RedrawIcon(Canvas, Rect);
  TSingleMatrix values;
  float mn = 0, mx = 0;
  TImageProps props;
  TBitmap32 bitmap;
  if (!Compute(values, mn, mx, props)) {
    QImage empty;
    SetDefaultEmptyPicture(empty);
    DrawStretched(Canvas, Rect, empty);
    return;
  }
  // The picture drawn by the base class stays when an analysis is unset.
  if (FFastAnalysisIdx1 < 0 || FFastAnalysisIdx2 < 0) return;
  // The icon uses the limits of its own image, so fixed or smoothed limits of the main picture do
  // not affect it.
  DrawGrayBitmapFixed(values, props, bitmap, mn, mx);
  if (props.PixX == 0 || props.PixY == 0) return;
  DrawStretched(Canvas, FitIntoIcon(Rect, props.PixX, props.PixY), AsImage(bitmap));
}

void TCalcImageLive::DrawColorScale(QPainter& Canvas, const QRect& Rect) {
  TH = static_cast<int32_t>(std::lround(Canvas.fontMetrics().height() * 1.2));
  static const QImage kGray = [] {
    QImage g(1, 256, QImage::Format_RGB32);
    // Row 0 is the top of the image, so white ends up at the top and black at the bottom.
    for (int i = 0; i < 256; ++i) g.setPixel(0, 255 - i, qRgb(i, i, i));
    return g;
  }();
  TScaleBarRects rects;
  DrawImageScaleBar(Canvas, Rect, kGray, FGrayName, MainLimits().FLTMinMaxSet(1), rects, true);
  std::lock_guard<std::mutex> g(FGeomLock);
  // Clearing first drops the rectangles not set below, so no stale area can react to a click.
  FHit = {};
  FHit.MinI = rects.MinTextRect;
  FHit.MaxI = rects.MaxTextRect;
  FHit.LockMinI = rects.MinPinRect;
  FHit.LockMaxI = rects.MaxPinRect;
}

void TCalcImageLive::CheckGUIElements(QPoint P) {
  const THitRects h = HitRects();
  auto toggle = [&](bool TImageMinMax::*flag) {
    {
      std::lock_guard<std::mutex> g(MainMinMaxLock);
      MainMinMax.*flag = !(MainMinMax.*flag);
    }
    ForceRedrawMain();
    DoSettingsChange();
  };
  if (h.MinI.contains(P)) return ClickToScaleValue(h.MinI, vsMinGray);
  if (h.MaxI.contains(P)) return ClickToScaleValue(h.MaxI, vsMaxGray);
  if (h.LockMinI.contains(P)) return toggle(&TImageMinMax::MinFLTFixed);
  if (h.LockMaxI.contains(P)) return toggle(&TImageMinMax::MaxFLTFixed);
}

// Works on a copy of the limits, so the lock is not held while the editor opens.
void TCalcImageLive::ClickToScaleValue(const QRect& Rect, TValueScaleEntry Entry) {
  TValueEditRequest q = ScaleEditAt(Rect, Entry);
  q.Digits = 2;
  const TImageMinMax l = MainLimits();
  if (Entry == vsMinGray) q.Title = "Min Intensity", q.Value = l.MinFLT, q.IsAuto = !l.MinFLTFixed;
  if (Entry == vsMaxGray) q.Title = "Max Intensity", q.Value = l.MaxFLT, q.IsAuto = !l.MaxFLTFixed;
  OpenValueEditor(q);
}

// The value is stored even when IsAuto releases the limit. The next redraw then replaces the
// minimum, while the maximum may move gradually from the stored value.
void TCalcImageLive::EditScaleValueApplied(TValueScaleEntry Entry, double Value, bool IsAuto) {
  {
    // The limit keeps the value as typed: the editor shows two decimals.
    std::lock_guard<std::mutex> g(MainMinMaxLock);
    if (Entry == vsMinGray) MainMinMax.MinFLTFixed = !IsAuto, MainMinMax.MinFLT = static_cast<float>(Value);
    if (Entry == vsMaxGray) MainMinMax.MaxFLTFixed = !IsAuto, MainMinMax.MaxFLT = static_cast<float>(Value);
  }
  if (FRainbowLocked) DoSettingsChange();
  ForceRedrawMain();
}

}  // namespace vsk
