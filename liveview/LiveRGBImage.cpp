/*
 * Merges up to six count images into one colour picture, each channel scaled by its own pair of
 * count limits. ReadChannels supplies the images and new maxima for the main picture, the icon and
 * the stored result. The limits are shared by drawing, mouse handling and storing under
 * MainMinMaxLock. DrawColorScale leaves the rectangles of the scale bars under FGeomLock, and
 * CheckGUIElements later tests clicks against them.
 */
#include "liveview/LiveRGBImage.h"

#include <QPainter>

#include "data/VMRCatalog.h"
#include "data/VMRHistogrammerResult.h"
#include "engine/Measurement.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveImageSupport.h"
#include "ui/image/ImageUnit.h"

namespace vsk {

using namespace liveimg;

namespace {

void Draw(const std::array<TIntImage, 6>& i, const TImageProps& props, TBitmap32& bmp,
          const TRGBCMYLimits& l) {
  DrawRGBCMY(i[0], i[1], i[2], i[3], i[4], i[5], props, bmp, l);
}

// The fixed flags are dropped here, as they matter only while the limits are being updated.
TRGBCMYLimits AsDrawLimits(const std::array<TOneMinMax, 6>& l) {
  TRGBCMYLimits d;
  for (size_t c = 0; c < 6; ++c) {
    d.Min[c] = static_cast<float>(l[c].MinC);
    d.Max[c] = static_cast<float>(l[c].MaxC);
  }
  return d;
}

}  // namespace

// Limits is both input and output: the caller keeps it from one frame to the next. No lock is
// taken here, so shared limits need the caller's own.
void DrawRGBCMYFrame(const std::array<TIntImage, 6>& Images, const std::array<int64_t, 6>& NewMax,
                     const TImageProps& Props, std::array<TOneMinMax, 6>& Limits, float F,
                     TBitmap32& Bitmap) {
  for (size_t c = 0; c < 6; ++c) Limits[c].SetAutoWithDist(0, NewMax[c], F);
  Draw(Images, Props, Bitmap, AsDrawLimits(Limits));
}

TLiveRGBImage::TLiveRGBImage() {
  FWithColorScaler = true;
  for (TOneMinMax& l : FLimits) l.Clear();
}

// The drawing threads use this class's overrides and members, so they must have ended before the
// members go.
TLiveRGBImage::~TLiveRGBImage() {
  StopThreads();
}

// Returns a copy, so the caller can read it without holding the lock. C is used as an index
// unchecked and must be one of the six channels.
TOneMinMax TLiveRGBImage::Limits(TRGBColor C) {
  std::lock_guard<std::mutex> g(MainMinMaxLock);
  return FLimits[C];
}

// The copy lets CheckGUIElements test a click without keeping the painting side waiting for the
// geometry lock.
std::array<TScaleBarRects, 6> TLiveRGBImage::BarRects() const {
  std::lock_guard<std::mutex> g(FGeomLock);
  return FBars;
}

bool TLiveRGBImage::ReadChannels(std::array<TIntImage, 6>& Images, std::array<int64_t, 6>& NewMax,
                                 TImageProps& Props) {
  TSDVRWriterAnalysis* w = LiveMeasurement() ? LiveSDVRWriter() : nullptr;
  if (!w) return false;
  bool any = false;
  for (size_t c = 0; c < 6; ++c) {
    NewMax[c] = 0;
    // A negative index marks a colour without an image; its new maximum stays 0.
    if (FIdx[c] < 0) continue;
    w->GetIntImage(FIdx[c], Images[c], Props);
    NewMax[c] = NinetyPercentOfPeak(Images[c], Props);
    any = true;
  }
  // With no colour assigned, nothing has filled Props yet. This extra read is done only for the
  // image size, and its pixels are discarded.
  if (!any) {
    TIntImage all;
    w->GetIntImage(-1, all, Props);
  }
  // This needs a second pass because the size of the empty images is known only after the reads
  // above. Afterwards all six images can be drawn or exported alike.
  for (size_t c = 0; c < 6; ++c)
    if (FIdx[c] < 0) Images[c] = ZeroImage(Props);
  return true;
}

// Takes MainMinMaxLock itself. The mutex is not recursive, so a caller already holding it would
// deadlock.
TRGBCMYLimits TLiveRGBImage::DrawLimits() {
  std::lock_guard<std::mutex> g(MainMinMaxLock);
  return AsDrawLimits(FLimits);
}

void TLiveRGBImage::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  QRect r = Rect;
  DrawImgBorders(Canvas, r);
  TBitmap32 bitmap;
  QImage picture;
  std::array<TIntImage, 6> images;
  std::array<int64_t, 6> newMax{};
  TImageProps props;
  if (!ReadChannels(images, newMax, props)) {
    SetDefaultEmptyPicture(picture);
  } else {
    const float f = ElapsedFraction(MainLastCall, 500);
    {
      std::lock_guard<std::mutex> g(MainMinMaxLock);
      for (size_t c = 0; c < 6; ++c) FLimits[c].SetAutoWithDist(0, newMax[c], f);
    }
    Draw(images, props, bitmap, DrawLimits());
    picture = AsImage(bitmap);
  }
  FinishScanPicture(Canvas, picture, props);
}

void TLiveRGBImage::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  TImageLive::RedrawIcon(Canvas, Rect);
  std::array<TIntImage, 6> images;
  std::array<int64_t, 6> newMax{};
  TImageProps props;
  TBitmap32 bitmap;
  QImage picture;
  if (!ReadChannels(images, newMax, props)) {
    SetDefaultEmptyPicture(picture);
    DrawStretched(Canvas, Rect, picture);
    return;
  }
  // The icon is scaled afresh from the current maxima on every call; neither the smoothed limits
  // nor those fixed by the user affect it.
  TRGBCMYLimits l;
  for (size_t c = 0; c < 6; ++c) l.Max[c] = static_cast<float>(newMax[c]);
  Draw(images, props, bitmap, l);
  // An image without pixels has no aspect ratio to fit into the icon.
  if (props.PixX == 0 || props.PixY == 0) return;
  DrawStretched(Canvas, FitIntoIcon(Rect, props.PixX, props.PixY), AsImage(bitmap));
}

void TLiveRGBImage::DrawColorScale(QPainter& Canvas, const QRect& Rect) {
  // The row height is the font height plus a fifth: 15 pixels become 18.
  TH = static_cast<int32_t>(std::lround(Canvas.fontMetrics().height() * 1.2));
  std::array<QString, 6> captions;
  std::array<bool, 6> shown{};
  std::array<TOneMinMax, 6> limits;
  for (size_t c = 0; c < 6; ++c) {
    captions[c] = QString::fromStdString(FNames[c]);
    shown[c] = FIdx[c] >= 0;
  }
  {
    // The limits are copied so that the lock is not held while the bars are painted.
    std::lock_guard<std::mutex> g(MainMinMaxLock);
    limits = FLimits;
  }
  std::array<TScaleBarRects, 6> rects;
  DrawRGBCMYScaleBars(Canvas, Rect, captions, shown, limits, rects, true);
  // The rectangles are published only once complete, so a click is tested against either the
  // previous set or the new one, not a mixture.
  std::lock_guard<std::mutex> g(FGeomLock);
  FBars = rects;
  // The bars' handles are this view's own: the inherited ones would edit the unused image limits.
  FHit = {};
}

void TLiveRGBImage::CheckGUIElements(QPoint P) {
  const std::array<TScaleBarRects, 6> bars = BarRects();
  for (size_t c = 0; c < 6; ++c) {
    const TScaleBarRects& b = bars[c];
    // Each channel has two consecutive entries, minimum then maximum: the maximum of channel 2 is
    // entry 5. ClickToScaleValue and EditScaleValueApplied undo this with Entry / 2 and Entry % 2.
    const auto entry = [&](bool max) { return static_cast<TValueScaleEntry>(2 * c + (max ? 1 : 0)); };
    if (b.MinTextRect.contains(P)) return ClickToScaleValue(b.MinTextRect, entry(false));
    if (b.MaxTextRect.contains(P)) return ClickToScaleValue(b.MaxTextRect, entry(true));
    const bool minPin = b.MinPinRect.contains(P);
    // A click on a pin switches its limit between fixed and automatic. The number itself is
    // untouched, so fixing holds the limit at its present value.
    if (minPin || b.MaxPinRect.contains(P)) {
      {
        std::lock_guard<std::mutex> g(MainMinMaxLock);
        bool& fixed = minPin ? FLimits[c].MinCFixed : FLimits[c].MaxCFixed;
        fixed = !fixed;
      }
      ForceRedrawMain();
      DoSettingsChange();
      return;
    }
  }
  // Points outside the bars' texts and pins are left to the inherited handling.
  TImageLive::CheckGUIElements(P);
}

void TLiveRGBImage::ClickToScaleValue(const QRect& Rect, TValueScaleEntry Entry) {
  TValueEditRequest q = ScaleEditAt(Rect, Entry);
  // Counts are whole numbers, so the editor shows no decimals.
  q.Digits = 0;
  if (Entry <= vsMaxYellow) {
    const TOneMinMax l = Limits(static_cast<TRGBColor>(Entry / 2));
    const bool max = Entry % 2 == 1;
    q.Title = max ? "Max Intensity" : "Min Intensity";
    q.Value = double(max ? l.MaxC : l.MinC);
    q.IsAuto = !(max ? l.MaxCFixed : l.MinCFixed);
  }
  OpenValueEditor(q);
}

void TLiveRGBImage::EditScaleValueApplied(TValueScaleEntry Entry, double Value, bool IsAuto) {
  // Entries beyond the six channels have no limits here, and the index below would run past the
  // array.
  if (Entry > vsMaxYellow) return;
  {
    std::lock_guard<std::mutex> g(MainMinMaxLock);
    TOneMinMax& l = FLimits[Entry / 2];
    // The entered value is rounded to a whole count, so 12.6 is stored as 13.
    const int64_t v = std::llround(static_cast<float>(Value));
    if (Entry % 2 == 1)
      l.MaxCFixed = !IsAuto, l.MaxC = v;
    else
      l.MinCFixed = !IsAuto, l.MinC = v;
  }
  if (FRainbowLocked) DoSettingsChange();
  ForceRedrawMain();
}

TVMRObject* TLiveRGBImage::AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                                            TVMRObject* ParentWJF, TVMRObject* ParentSDVR,
                                            const std::string& SeriesAdd) {
  std::array<TIntImage, 6> images;
  std::array<int64_t, 6> newMax{};
  TImageProps props;
  // ReadChannels comes last, so no images are fetched when saving is off or there is no catalog.
  if (!FSaveResult || !Catalog || !ReadChannels(images, newMax, props)) return nullptr;
  std::array<TOneMinMax, 6> limits;
  {
    std::lock_guard<std::mutex> g(MainMinMaxLock);
    for (size_t c = 0; c < 6; ++c) {
      // Automatic limits jump to the final data without smoothing. They are written back to the
      // view, so the bitmap export below, which calls DrawLimits, uses the same limits as the
      // stored images.
      if (!FLimits[c].MinCFixed) FLimits[c].MinC = 0;
      if (!FLimits[c].MaxCFixed) FLimits[c].MaxC = newMax[c];
    }
    limits = FLimits;
  }
  TSDVRWriterAnalysis* w = LiveSDVRWriter();
  std::array<TVMRIntensityImage*, 6> stored{};
  for (size_t c = 0; c < 6; ++c) {
    // The pointer of an unassigned colour stays null and is passed to the result as such.
    if (FIdx[c] < 0) continue;
    stored[c] = NewCountImage(Catalog, images[c], props, FNames[c], FastOf(w, FIdx[c]), {},
                              double(limits[c].MinC), double(limits[c].MaxC));
    TagImage(stored[c], AOnGetTags, ParentWJF, ParentSDVR);
  }
  auto* result = Catalog->NewObject<TVMROnlineRGBResult>();
  result->SetGroupIndex(LVIdx);
  result->SetName(SeriesAdd + Name() + " RGB Image");
  result->SetRedImage(stored[rcRed]);
  result->SetGreenImage(stored[rcGreen]);
  result->SetBlueImage(stored[rcBlue]);
  result->SetCyanImage(stored[rcCyan]);
  result->SetMagentaImage(stored[rcMagenta]);
  result->SetYellowImage(stored[rcYellow]);
  {
    TBitmap32& icon = result->IconBitmap();
    // The icon gets an opaque black ground first; the QImage then wraps the same pixels, so the
    // view paints straight into the stored icon.
    icon.Fill(0xFF000000u);
    QImage onIcon(reinterpret_cast<uchar*>(icon.Bits()), icon.Width(), icon.Height(), icon.Width() * 4,
                  QImage::Format_ARGB32);
    DrawIconForVMR(onIcon);
  }
  // The images, the name and the icon must be in place before this call to be part of the file.
  result->SaveToFile();
  if (AOnGetTags) AOnGetTags(this, result);

  if (DoAutoExpBmp()) {
    TBitmap32 bitmap;
    Draw(images, props, bitmap, DrawLimits());
    // The copy owns its pixels and so does not depend on the local bitmap.
    SaveBmp(Catalog, result, AsImage(bitmap).copy());
  }
  if (DoAutoExpTiff()) {
    std::vector<TExportLayer> layers;
    // The layers point to the local images, which stay alive until the export returns. Red, green
    // and blue are exported even when unassigned, as zero images.
    for (size_t c = 0; c < 3; ++c) layers.push_back({FNames[c], &images[c], nullptr});
    // One assigned colour among cyan, magenta and yellow brings in all three, so the file has
    // either 3 or 6 layers. With only cyan assigned, the other two are zero images.
    if (FIdx[rcCyan] >= 0 || FIdx[rcMagenta] >= 0 || FIdx[rcYellow] >= 0)
      for (size_t c = 3; c < 6; ++c) layers.push_back({FNames[c], &images[c], nullptr});
    ExportTiffLayers(*this, result, Catalog, props, layers);
  }
  return result;
}

}  // namespace vsk
