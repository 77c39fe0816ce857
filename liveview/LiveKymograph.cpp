/*
 * Shows a line scan as an image whose vertical axis is time, coloured by lifetime or in grey. The
 * pictures come from the line preview: the main view takes the time zero off the lifetimes,
 * smooths its limits over successive redraws and keeps them for the scale editor, while the icon
 * uses fresh limits each time. Lifetimes and their limits are held in decay bins and turned into
 * nanoseconds through DecayRes, which Restart reads from the device. Geometry and limits have
 * separate locks, and RedrawMain holds one at a time.
 */
#include "liveview/LiveKymograph.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/Bitmap32.h"
#include "devices/TCSPCInterface.h"
#include "foundation/CommonFunctions.h"
#include "liveview/LinePreviewAnalysis.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveFastFLIMImage.h"
#include "liveview/LiveImageSupport.h"
#include "ui/image/ImageUnit.h"

namespace vsk {
using liveimg::AsImage;

namespace {
// ScaleEditRequest picks a title by the entry's number, so the order here must not change.
const char* const kScaleTitles[4] = {"Min Intensity", "Max Intensity", "Min Lifetime", "Max Lifetime"};

// The picture of the images: lifetime-coloured by intensity, or grey.
QImage KymographPicture(const TIntImage& Counts, const TFLTImage& Lifetimes, const TImageProps& Props,
                        const TImageMinMax& Limits, bool Color) {
  TBitmap32 bitmap;
  if (Color)
    DrawFLIMBitmapFixed(Counts, Lifetimes, Props, Limits, bitmap);
  else
    DrawGrayBitmapFixed(Counts, Props, bitmap, static_cast<float>(Limits.MinC),
                        static_cast<float>(Limits.MaxC));
  // AsImage only refers to the local bitmap's pixels, which vanish on return; copy() gives the
  // picture its own.
  return AsImage(bitmap).copy();
}
}  // namespace

TLiveKymograph::TLiveKymograph() {
  ShowYAxis = true;
  FZoomingAllowed = false;
  FColorEnabled = true;
  FRainbowLocked = false;
  FGrayName = "Intensity [counts]";
  FRainbowName = "Lifetime [ns]";
  FWithColorScaler = true;
  MainMinMax = TImageMinMax{};
}

TLiveKymograph::~TLiveKymograph() {
  StopThreads();
}

void TLiveKymograph::Restart() {
  TImageLive::Restart();
  if (TTCSPCDevice* d = LiveTCSPC()) DecayRes = d->GetResolution();
  // With the last call at 0, the next main redraw measures its elapsed time from tick 0 and not
  // from the previous run.
  MainLastCall = 0;
  FMainChannel = -1;
}

double TLiveKymograph::ShownTime() const {
  if (!FLinePreview) return 0;
  // For 0.001 s per line, 512 preview lines and a binning of 2, the image spans 1.024 s.
  return FLinePreview->TimePerLine() * FLinePreview->PreviewPix() *
         FLinePreview->LineBinning(FFastAnalysisIdx);
}

QString TLiveKymograph::HeightText() const {
  return "Time = " + QString::fromStdString(FormatFloatFixed(ShownTime(), 8, 1)) + " s";
}

void TLiveKymograph::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  QRect r = Rect;
  // This comes before the geometry lock is taken below, because DrawImgBorders calls the height
  // text and axis hooks under that same lock, and a std::mutex cannot be locked twice by one
  // thread.
  DrawImgBorders(Canvas, r);
  {
    // A kymograph has no width or height to edit.
    std::lock_guard<std::mutex> g(FGeomLock);
    WidthRect = HeightRect = QRect();
  }
  QImage picture;
  TImageProps props;
  if (FLinePreview) {
    const double zero = GetTimeZero(LiveCountRate(), FMainChannel);
    FLinePreview->GetImages(FFastAnalysisIdx, MainImage, MainFLTImage, props);
    // The zero comes off before GetMinMax, so that the limits refer to the same shifted lifetimes
    // as the picture.
    for (auto& column : MainFLTImage)
      for (double& v : column) v -= zero;
    TImageMinMax fresh;
    GetMinMax(MainImage, MainFLTImage, props, fresh);
    const float f = liveimg::ElapsedFraction(MainLastCall, 500.0f);
    std::lock_guard<std::mutex> g(MainMinMaxLock);
    // The fraction is the time since the last redraw over 500 ms, so the smoothing depends on
    // elapsed time and not on how often the view is redrawn.
    SmoothLimits(MainMinMax, fresh, f);
    picture = KymographPicture(MainImage, MainFLTImage, props, MainMinMax, FColorEnabled);
  } else {
    SetDefaultEmptyPicture(picture);
  }
  QRect scale;
  {
    std::lock_guard<std::mutex> g(FGeomLock);
    ImgProps = props;
    // The whole picture fills the image area: the line has no place in the scan area to keep.
    DrawStretched(Canvas, ImageRect, picture);
    // Copied under the lock so that the colour scale can be drawn after it is released.
    scale = FColorScaleRect;
  }
  DrawColorScale(Canvas, scale);
}

void TLiveKymograph::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  TImageLive::RedrawIcon(Canvas, Rect);
  QImage picture;
  if (FLinePreview) {
    TImageProps props;
    FLinePreview->GetImages(FFastAnalysisIdx, IconImage, IconFLTImage, props);
    TImageMinMax fresh;
    GetMinMax(IconImage, IconFLTImage, props, fresh);
    picture = KymographPicture(IconImage, IconFLTImage, props, fresh, FColorEnabled);
  } else {
    SetDefaultEmptyPicture(picture);
  }
  DrawStretched(Canvas, Rect, picture);
}

void TLiveKymograph::StatusOut(QPainter& Canvas, const QRect& Rect) {
  TImageLive::StatusOut(Canvas, Rect);
  if (!FLinePreview) return;
  // The line count is 64-bit but is formatted as int32_t; capping it at 2147483647 keeps the cast
  // from wrapping to a negative number.
  const int64_t lines = std::min<int64_t>(FLinePreview->NumLines(), std::numeric_limits<int32_t>::max());
  Canvas.setBrush(Qt::NoBrush);
  Canvas.drawText(Rect.left(), Rect.top() + Canvas.fontMetrics().ascent(),
                  QString::fromStdString(FormatCountRate(static_cast<int32_t>(lines))) + " Lines");
}

// Called by DrawImgBorders under the geometry lock.
void TLiveKymograph::DrawHeightText(QPainter& Canvas, const QRect& R) {
  if (!FLinePreview) return;
  const QString text = HeightText();
  const QFontMetrics fm = Canvas.fontMetrics();
  // After the 90 degree turn the text runs downwards, so half its width is taken off the middle:
  // in a rectangle 200 high, a text 60 wide starts 100 - 30 + 2 = 72 below the top.
  const int x = R.right() + TH + 2, y = R.top() + R.height() / 2 - fm.horizontalAdvance(text) / 2 + 2;
  Canvas.save();
  Canvas.translate(x, y);
  Canvas.rotate(90);
  Canvas.drawText(0, fm.ascent(), text);
  Canvas.restore();
}

// Called by DrawImgBorders under the geometry lock: ticks along the time axis, without labels.
void TLiveKymograph::DrawYAxis(QPainter& Canvas) {
  if (!FLinePreview) return;
  RealHeight = ShownTime();
  // The spacing is kept while it gives 10 to 100 steps: 20 s at an increment of 5 are only 4
  // steps, so a new one is chosen.
  if (YIncrement == 0 || RealHeight / YIncrement < 10 || RealHeight / YIncrement > 100)
    YIncrement = SetIncrement(static_cast<float>(RealHeight), 0);
  // Without a positive increment the loop below would not advance, and a height of 0 would be a
  // divisor.
  if (YIncrement <= 0 || RealHeight <= 0) return;
  Canvas.setPen(ToQColor(kLiveBorderColor));
  // Rounding to a multiple of the increment can start just before the offset; such a tick falls
  // above the image and is skipped below.
  for (double c = std::round(RealOffsetSlowAxis / YIncrement) * YIncrement;
       c <= RealOffsetSlowAxis + RealHeight; c += YIncrement) {
    const int y = ImageRect.top() +
                  static_cast<int>(std::lround(ImageRect.height() / RealHeight * (c - RealOffsetSlowAxis)));
    if (y < ImageRect.top() || y > ImageRect.bottom()) continue;
    Canvas.drawLine(ImageRect.left() - 1, y, ImageRect.left() - TH / 2, y);
    Canvas.drawLine(ImageRect.right() + 1, y, ImageRect.right() + TH / 2, y);
  }
}

void TLiveKymograph::ClickToScaleValue(const QRect& Rect, TValueScaleEntry Entry) {
  OpenValueEditor(liveimg::ScaleEditRequest(Rect, Entry, MainLimits(), kScaleTitles, DecayRes * 1e9));
}

void TLiveKymograph::EditScaleValueApplied(TValueScaleEntry Entry, double Value, bool IsAuto) {
  // The inverse of the factor in ClickToScaleValue: at 5e-11 s per bin, 2 ns entered are stored as
  // 40 bins and shown again as 40 * 0.05. With no resolution known the factor is 0, which avoids a
  // division by 0.
  StoreScaleEdit(Entry, Value, IsAuto, DecayRes > 0 ? 1e-9 / DecayRes : 0);
}

}  // namespace vsk
