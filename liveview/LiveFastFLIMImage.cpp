/*
 * Turns the per-pixel photon counts and mean arrival times of a running scan into the live
 * picture, the icon, the arrays of GetImageData4Py and the stored results. For the main picture
 * the writer's images pass through ToPixelLifetimes, AutoLimits and SmoothLimits before they are
 * painted. Lifetimes and their limits stay in decay bins inside the view and are multiplied by the
 * resolution only where they are shown, handed out or stored. Restart has to run first, since it
 * reads that resolution, the laser period and the channels of the decay. MainMinMaxLock guards the
 * limits that redraw and scale editor share, FResponseLock the channels and the fitted response.
 */
#include "liveview/LiveFastFLIMImage.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "data/VMRCatalog.h"
#include "data/VMRPixelatedValue.h"
#include "devices/TCSPCInterface.h"
#include "engine/Measurement.h"
#include "engine/SDVRWriterAnalysis.h"
#include "export/OMETiffExporter.h"
#include "foundation/CommonFunctions.h"
#include "foundation/HelpFeed.h"
#include "foundation/draw/ScaleBars.h"
#include "liveview/FLIMPreviewPainter.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveImageSupport.h"
#include "ui/image/ImageUnit.h"

namespace vsk {
using liveimg::AsImage;
using liveimg::FastOf;
using liveimg::WithoutSlashes;

// Moves the limits in L towards those in N by the fraction F of the time constant that has passed,
// leaving limits the user fixed untouched. With redraws 100 ms apart and a constant of 500 ms, F
// is 0.2, so a MinFLT of 10 heading for 20 becomes 12.
void SmoothLimits(TImageMinMax& L, const TImageMinMax& N, float F) {
  // A gap of a full time constant or more takes the new limits outright. Blending with F above 1
  // would overshoot them, because 1 - F turns negative.
  if (F >= 1) {
    if (!L.MinCFixed) L.MinC = 0;
    if (!L.MaxCFixed) L.MaxC = N.MaxC;
    if (!L.MinFLTFixed) L.MinFLT = N.MinFLT;
    if (!L.MaxFLTFixed) L.MaxFLT = N.MaxFLT;
    return;
  }
  // The automatic lower count limit is 0 whatever the data hold, so N.MinC is not used in either
  // branch.
  if (!L.MinCFixed) L.MinC = 0;
  if (!L.MaxCFixed) L.MaxC = liveimg::JumpOrBlend(L.MaxC, N.MaxC, F);
  if (!L.MinFLTFixed) L.MinFLT = L.MinFLT * (1 - F) + N.MinFLT * F;
  if (!L.MaxFLTFixed) L.MaxFLT = L.MaxFLT * (1 - F) + N.MaxFLT * F;
}

namespace {

// The image of blocks of `Size` × `Size` pixels: their photons summed, their lifetimes the
// count-weighted mean of those of their pixels.
void PoolBlocks(const TIntImage& Counts, const TFLTImage& Lifetimes, const TImageProps& Props, int32_t Size,
                TIntImage& BlockCounts, TFLTImage& BlockLifetimes, TImageProps& BlockProps) {
  // The other properties are carried over unchanged; only the pixel numbers are replaced.
  BlockProps = Props;
  // Rounded up so that an incomplete block at the edge is kept: 5 pixels in blocks of 2 give (5 +
  // 1) / 2 = 3 blocks, the last one a single pixel wide. Plain division would give 2, and x = 4
  // would then index past the end.
  BlockProps.PixX = (Props.PixX + Size - 1) / Size;
  BlockProps.PixY = (Props.PixY + Size - 1) / Size;
  BlockCounts.assign(static_cast<size_t>(BlockProps.PixX), std::vector<int64_t>(static_cast<size_t>(BlockProps.PixY)));
  BlockLifetimes.assign(static_cast<size_t>(BlockProps.PixX), std::vector<double>(static_cast<size_t>(BlockProps.PixY)));
  for (int32_t x = 0; x < Props.PixX; ++x)
    for (int32_t y = 0; y < Props.PixY; ++y) {
      const int64_t c = Counts[static_cast<size_t>(x)][static_cast<size_t>(y)];
      const double t = Lifetimes[static_cast<size_t>(x)][static_cast<size_t>(y)];
      // Pixels without photons have no lifetime to contribute, and a single NaN would turn the sum
      // of its whole block into NaN.
      if (c <= 0 || std::isnan(t)) continue;
      BlockCounts[static_cast<size_t>(x / Size)][static_cast<size_t>(y / Size)] += c;
      // Holds the sum of count times lifetime until the second pass divides it by the photons. Two
      // photons at 10 and six at 20 give 140 / 8 = 17.5, where an unweighted mean would give 15.
      BlockLifetimes[static_cast<size_t>(x / Size)][static_cast<size_t>(y / Size)] += static_cast<double>(c) * t;
    }
  // Blocks without photons are left out of the division and keep a lifetime of 0.
  for (int32_t x = 0; x < BlockProps.PixX; ++x)
    for (int32_t y = 0; y < BlockProps.PixY; ++y)
      if (const int64_t c = BlockCounts[static_cast<size_t>(x)][static_cast<size_t>(y)]; c > 0)
        BlockLifetimes[static_cast<size_t>(x)][static_cast<size_t>(y)] /= static_cast<double>(c);
}

// The largest count of any pixel, and 0 for an empty image, which is below kLifetimeRangePhotons
// and so reads as not well counted.
int64_t Brightest(const TIntImage& Counts) {
  int64_t peak = 0;
  for (const auto& column : Counts)
    for (int64_t c : column) peak = std::max(peak, c);
  return peak;
}

}  // namespace

// Works in two parts: GetMinMax on the full image gives the count limits, then the lifetime range
// is replaced by one from well-counted pixels or blocks. Without such blocks the range falls back
// first to that of Current, then to the whole window. Lifetimes, Current and LifetimeWindow must
// share one unit.
TImageMinMax AutoLimits(const TIntImage& Counts, const TFLTImage& Lifetimes, const TImageProps& Props,
                        const TImageMinMax& Current, double LifetimeWindow) {
  TImageMinMax fresh;
  GetMinMax(Counts, Lifetimes, Props, fresh);
  // PoolBlocks indexes both images up to PixX and PixY without checks, so images smaller than
  // their properties say, or empty ones, skip the pooling and take the fallback range.
  const bool fits = Props.PixX > 0 && Props.PixY > 0 && Counts.size() >= static_cast<size_t>(Props.PixX) &&
                    Lifetimes.size() >= static_cast<size_t>(Props.PixX) &&
                    std::all_of(Counts.begin(), Counts.begin() + Props.PixX,
                                [&](const auto& c) { return c.size() >= static_cast<size_t>(Props.PixY); }) &&
                    std::all_of(Lifetimes.begin(), Lifetimes.begin() + Props.PixX,
                                [&](const auto& c) { return c.size() >= static_cast<size_t>(Props.PixY); });
  // A pixel of a few photons has a mean anywhere in the window: a dim image (a fast preview)
  // takes its range from blocks of neighbouring pixels that together have enough photons.
  TIntImage counts;
  TFLTImage lifetimes;
  TImageProps props;
  bool counted = false;
  if (fits)
    for (int32_t size = 1;; size *= 2) {
      PoolBlocks(Counts, Lifetimes, Props, size, counts, lifetimes, props);
      counted = Brightest(counts) >= kLifetimeRangePhotons;
      if (counted || (props.PixX <= 1 && props.PixY <= 1)) break;
    }
  if (counted) {
    // The same rule as for the intensity over the well-counted pixels (or blocks) alone.
    for (auto& column : counts)
      for (int64_t& c : column)
        if (c < kLifetimeRangePhotons) c = 0;
    // The maximum of the pooled counts is dropped on purpose: a block sums several pixels, so its
    // count would set the intensity scale too high. fresh.MaxC keeps the value from single pixels.
    int64_t maxC = 0;
    GetMinMax(counts, lifetimes, props, maxC, fresh.MinFLT, fresh.MaxFLT);
  } else if (Current.MaxFLT > Current.MinFLT) {
    // Keeping the range already on screen avoids a jump in colours while the image has too few
    // photons to give a range of its own.
    fresh.MinFLT = Current.MinFLT;
    fresh.MaxFLT = Current.MaxFLT;
  } else if (LifetimeWindow > 0) {
    fresh.MinFLT = 0;
    fresh.MaxFLT = LifetimeWindow;
  }
  if (LifetimeWindow > 0) {
    // The upper limit is clamped first because it then serves as the upper bound for the lower
    // one, which keeps MinFLT at or below MaxFLT. With a window of 100, a range of 120 to 130
    // becomes 100 to 100, and 20 to 130 becomes 20 to 100.
    fresh.MaxFLT = std::clamp(fresh.MaxFLT, 0.0, LifetimeWindow);
    fresh.MinFLT = std::clamp(fresh.MinFLT, 0.0, fresh.MaxFLT);
  }
  return fresh;
}

// Limits is both input and output: AutoLimits reads it as the fallback range, then SmoothLimits
// changes it in place. A caller that shares the limits with another thread has to hold their lock
// for the whole call.
void DrawFastFLIMFrame(const TIntImage& Counts, const TFLTImage& Lifetimes, const TImageProps& Props,
                       TImageMinMax& Limits, float F, bool Color, double SaturationCounts, TBitmap32& Bitmap,
                       double LifetimeWindow) {
  SmoothLimits(Limits, AutoLimits(Counts, Lifetimes, Props, Limits, LifetimeWindow), F);
  if (Color)
    DrawFLIMBitmapFixed(Counts, Lifetimes, Props, Limits, Bitmap);
  else
    DrawGrayBitmapFixedSaturation(Counts, Props, Bitmap, static_cast<float>(Limits.MinC),
                                  static_cast<float>(Limits.MaxC), static_cast<float>(SaturationCounts));
}

// Paints a single image with no earlier frame to follow: new limits and a fraction of 1 take the
// range of this image at once. The lifetime range has no upper bound here, as no window is passed.
void DrawFLIMPreviewBitmap(const TIntImage& Counts, const TFLTImage& Lifetimes, const TImageProps& Props,
                           TBitmap32& Bitmap) {
  TImageMinMax limits;
  DrawFastFLIMFrame(Counts, Lifetimes, Props, limits, 1.0f, true, 0, Bitmap);
}

void InstallFLIMPreviewPainter() {
  SetFLIMBitmapPainter(DrawFLIMPreviewBitmap);
}

// The rainbow bar is labelled in ns although its limits are kept in decay bins;
// RainbowScaleDisplayFactor does the conversion.
TLiveFastFLIMImage::TLiveFastFLIMImage() {
  FRainbowLocked = false;
  FGrayName = "Intensity [counts]";
  FRainbowName = "Lifetime [ns]";
  FWithColorScaler = true;
}

TLiveFastFLIMImage::~TLiveFastFLIMImage() {
  // Has to happen in this destructor: a redraw thread still running afterwards would use members
  // of this class that are already destroyed.
  StopThreads();
}

// Takes over what is constant for a run. Without a TCSPC device DecayRes keeps its former value,
// while the laser period is reset to 0, meaning unknown.
void TLiveFastFLIMImage::Restart() {
  TImageLive::Restart();
  FSyncPeriodBins = 0;
  if (TTCSPCDevice* d = LiveTCSPC()) {
    DecayRes = d->GetResolution();
    // The period is expressed in decay bins to match the lifetimes: 25 ns at a resolution of 0.05
    // ns are 500 bins. A resolution of 0 is excluded because it is the divisor.
    if (const double period = d->GetSyncPeriod(); period > 0 && DecayRes > 0) FSyncPeriodBins = period / DecayRes;
  }
  // With the last call at 0 the time since then normally exceeds the time constants, so the first
  // frame of the new run takes its limits directly instead of drifting there from those of the
  // previous run.
  MainLastCall = 0;
  IconLastCall = 0;
  std::vector<int32_t> channels = liveimg::ChannelsOf(LiveSDVRWriter(), FFastAnalysisIdx);
  // The first channel stands for the image as a whole; -1 means that no channels are listed. It is
  // atomic and so needs no lock.
  FMainChannel = channels.empty() ? -1 : channels.front();
  // The channel list is built before the lock is taken, so the redraw thread waits only for the
  // move.
  std::lock_guard lock(FResponseLock);
  FChannels = std::move(channels);
}

// Returns a copy made under the lock, since Restart may replace the list at any moment.
std::vector<int32_t> TLiveFastFLIMImage::Channels() const {
  std::lock_guard lock(FResponseLock);
  return FChannels;
}

// Means comes in as each pixel's mean bin end and leaves as its lifetime in bins, so the same
// image must not be passed through twice. The response comes from the decay of the channels, the
// per-pixel photons either from the writer's live window or, failing that, from the whole image.
TBinnedFastLifetime TLiveFastFLIMImage::ToPixelLifetimes(TSDVRWriterAnalysis& Writer, const TIntImage& Counts,
                                                         TFLTImage& Means) {
  // Only the fit runs under FResponseLock, as it uses FFitted and FChannels, which other threads
  // also use. The pixel loop works on the returned object and needs no lock.
  TBinnedFastLifetime fast = [&] {
    std::lock_guard lock(FResponseLock);
    return FastLifetimeOf(LiveCountRate(), FChannels, Writer.BinWidths(), FFitted);
  }();
  MainTimeZero = fast.Whole().Zero();
  // A pixel holds a whole number of evenly spread photons, whose spread moves a short lifetime's
  // mean far more than its own photons do: its mean is taken over the bins where the decay lies,
  // as the stored image takes it, from the sums the writer keeps over its live window (fixed
  // early in the run from the decay of all channels), where that window holds this channel's
  // response.
  const auto [first, end] = Writer.LiveWindow();
  const size_t from = fast.CountedBins().first;
  TIntImage since, counted, countedEnds;
  // The conditions run from cheap to costly, so the three window images are fetched only if the
  // window contains the first bin to be counted. With a window of 100 to 400, a first bin of 120
  // qualifies, while 90 or 400 does not, because the end is exclusive.
  bool windowed = fast.Windowed() && static_cast<size_t>(first) <= from && from < static_cast<size_t>(end) &&
                  Writer.GetWindowImages(FFastAnalysisIdx, since, counted, countedEnds);
  if (windowed) {
    // The mean must be evaluated over exactly the bins the writer summed. Setting them can change
    // whether a windowed evaluation is possible, so this is asked again before the window sums are
    // used.
    fast.CountBins(static_cast<size_t>(first), static_cast<size_t>(end));
    windowed = fast.Windowed();
  }
  for (size_t x = 0; x < Means.size(); ++x)
    for (size_t y = 0; y < Means[x].size(); ++y) {
      const double photons = x < Counts.size() && y < Counts[x].size() ? static_cast<double>(Counts[x][y]) : 0;
      // Photons of the window's time: those of the pixel since it was fixed.
      const double n = windowed ? static_cast<double>(since[x][y]) : 0;
      const double inside = windowed ? static_cast<double>(counted[x][y]) : 0;
      // The division turns the summed bin ends into a mean: 30 counted photons with a sum of 3600
      // give bin 120. A pixel without photons in the window, perhaps because none arrived since
      // the window was fixed, uses the mean of all its photons instead, which also avoids dividing
      // by 0.
      Means[x][y] = n > 0 && inside > 0
                        ? fast(n, Means[x][y], inside, static_cast<double>(countedEnds[x][y]) / inside)
                        : fast(photons, Means[x][y], 0, 0);
    }
  return fast;
}

// Converts the limit from a count rate to counts: the average line time divided by the pixels of a
// line is the dwell time of a pixel, multiplied by the frames if they are summed. A limit of
// 1,000,000 per second, a line of 0.01 s and 100 pixels give 100 counts per frame, or 2000 after
// 20 summed frames.
double TLiveFastFLIMImage::SaturationCounts(const TImageProps& Props) const {
  TSDVRWriterAnalysis* w = LiveSDVRWriter();
  if (FSaturationLimit <= 0 || !w) return 0;
  double dwell = w->GetAvgLineLength() / std::max(Props.PixX, 1);
  if (const TFastAnalysis* fa = FastOf(w, FFastAnalysisIdx); fa && fa->SumFrames) dwell *= w->GetNumFrames();
  return FSaturationLimit * dwell;
}

void TLiveFastFLIMImage::RedrawMain(QPainter& Canvas, const QRect& Rect) {
  QRect r = Rect;
  DrawImgBorders(Canvas, r);
  TBitmap32 bitmap;
  QImage picture;
  double s = 0;
  TSDVRWriterAnalysis* w = LiveMeasurement() ? LiveSDVRWriter() : nullptr;
  TImageProps props;
  if (!w) {
    SetDefaultEmptyPicture(picture);
  } else {
    TIntImage counts;
    TFLTImage lifetimes;
    w->GetImages(FFastAnalysisIdx, counts, lifetimes, props);
    const TBinnedFastLifetime fast = ToPixelLifetimes(*w, counts, lifetimes);
    const double limit = SaturationCounts(props);
    const uint32_t now = LiveTickCount();
    // The unsigned subtraction stays right when the tick counter wraps round: from 4294967290 to
    // 10 it gives 16 ms.
    const float f = static_cast<float>(static_cast<uint32_t>(now - MainLastCall)) / 500.0f;
    MainLastCall = now;
    // Held until the picture is painted, because DrawFastFLIMFrame updates MainMinMax in place and
    // the scale editor writes the same limits. It ends with this block, before the colour scale
    // asks for the limits again.
    std::lock_guard<std::mutex> g(MainMinMaxLock);
    // No lifetime range beyond the decay's window or the laser's period.
    double window = std::max(fast.Whole().Period(), 0.0);
    // The smaller of the two known lengths counts: a decay period of 600 bins and a laser period
    // of 500 give 500. If just one is known it is used alone, and if neither is, the window stays
    // 0 and sets no bound.
    if (FSyncPeriodBins > 0) window = window > 0 ? std::min(window, FSyncPeriodBins) : FSyncPeriodBins;
    DrawFastFLIMFrame(counts, lifetimes, props, MainMinMax, f, FColorEnabled, limit, bitmap, window);
    // The position of the saturation limit between the grey limits: 750 counts on a scale from 0
    // to 1000 give 0.75, passed on as 1 - 0.75 = 0.25. In colour mode s stays 0, which becomes 1
    // and draws no mark. The difference is checked because it is the divisor.
    if (!FColorEnabled && MainMinMax.MaxC - MainMinMax.MinC > 0)
      s = (limit - MainMinMax.MinC) / double(MainMinMax.MaxC - MainMinMax.MinC);
    picture = AsImage(bitmap);
  }
  {
    std::lock_guard<std::mutex> g(FGeomLock);
    ImgProps = props;
  }
  DrawScanImage(Canvas, picture, props);
  QRect scale;
  {
    std::lock_guard<std::mutex> g(FGeomLock);
    scale = FColorScaleRect;
  }
  DrawColorScaleWithLimit(Canvas, scale, 1 - s);
}

// Draws both bars with the current limits and records where their texts, pins and buttons ended
// up, so that clicks can be matched to them.
void TLiveFastFLIMImage::DrawColorScaleWithLimit(QPainter& Canvas, const QRect& Rect, double Limit) {
  TH = static_cast<int32_t>(std::lround(Canvas.fontMetrics().height() * 1.2));
  TScaleBarRects gray;
  TLockableScaleBarRects rainbow;
  TImageMinMax limits = MainLimits();
  // The bar marks what lies above the limit; a limit at or above the top marks nothing.
  const double share = Limit > 0 && Limit < 1 ? Limit : -1;
  DrawRainbowScaleBarsWithLimit(Canvas, Rect, RainbowScaleDisplayFactor(), FGrayName, FRainbowName, limits,
                                FColorEnabled, FRainbowLocked, gray, rainbow, true, share);
  // Taken only after drawing, so that the hit areas are replaced in one step. The list is filled
  // by position and has to follow the declared order of FHit.
  std::lock_guard<std::mutex> g(FGeomLock);
  FHit = {gray.MinTextRect, gray.MaxTextRect,   rainbow.MinTextRect, rainbow.MaxTextRect, gray.MinPinRect,
          gray.MaxPinRect,  rainbow.MinPinRect, rainbow.MaxPinRect,  rainbow.EyeRect,     rainbow.LockRect};
}

void TLiveFastFLIMImage::StatusOut(QPainter& Canvas, const QRect& Rect) {
  TImageLive::StatusOut(Canvas, Rect);
  if (TSDVRWriterAnalysis* w = LiveSDVRWriter()) {
    Canvas.setBrush(Qt::NoBrush);
    // drawText takes the baseline as its y position, so the ascent is added to keep the text
    // inside the top edge.
    Canvas.drawText(Rect.left(), Rect.top() + Canvas.fontMetrics().ascent(),
                    QString::number(w->GetNumFrames()) + " Frames");
  }
}

// Besides drawing the icon, this runs the bleaching check and the saturation warning, so both
// depend on the icon being redrawn. The icon keeps its own limits with a slower time constant of
// 1.5 s.
void TLiveFastFLIMImage::RedrawIcon(QPainter& Canvas, QRect& Rect) {
  TSDVRWriterAnalysis* w = LiveSDVRWriter();
  if (!(FScanner || LiveScanner()) || !w) return;
  TImageLive::RedrawIcon(Canvas, Rect);
  w->CheckForBleaching();
  TIntImage counts;
  TFLTImage lifetimes;
  TImageProps props;
  w->GetImages(FFastAnalysisIdx, counts, lifetimes, props);
  TImageMinMax fresh;
  GetMinMax(counts, lifetimes, props, fresh);
  const double limit = SaturationCounts(props);
  if (FSaturationLimit > 0 && limit > 0) {
    int64_t n = 0;
    for (const auto& column : counts)
      for (int64_t c : column) n += c >= limit;
    if (n > 0) {
      // The product is formed in 64 bits and raised to at least 1, so neither a large nor an empty
      // image upsets the division. In an image of 256 × 256, 655 pixels give 1.0 %.
      const double p = double(n) / std::max(int64_t{props.PixX} * props.PixY, int64_t{1}) * 100;
      HelpPassTransientMessage(hmtWarning, 3001,
                               std::to_string(n) + " pixels (" + FormatFloatFixed(p, 8, 1) +
                                   "%) exceed the user defined saturation limit. Check intensity only image.",
                               10, "MAIN");
    }
  }
  const uint32_t now = LiveTickCount();
  const double f = static_cast<uint32_t>(now - IconLastCall) / 1500.0;
  IconLastCall = now;
  if (f >= 1) {
    IconMinMax = fresh;
    // The icon does not follow limits fixed by the user: its flags are cleared here, so the later
    // smoothing moves all of its limits.
    IconMinMax.MinCFixed = IconMinMax.MaxCFixed = IconMinMax.MinFLTFixed = IconMinMax.MaxFLTFixed = false;
  } else {
    SmoothLimits(IconMinMax, fresh, static_cast<float>(f));
  }
  TBitmap32 bitmap;
  DrawFLIMBitmapFixed(counts, lifetimes, props, IconMinMax, bitmap);
  // The aspect ratio below divides by both pixel numbers.
  if (props.PixX == 0 || props.PixY == 0) return;
  QRect dest = Rect;
  // The image is fitted to the full width first, and to the full height if it would then be too
  // tall. In a 50 × 50 field, 200 × 100 pixels become 50 × 25, centred vertically, and 100 × 200
  // pixels become 25 × 50, centred horizontally.
  int h = static_cast<int>(std::lround(double(props.PixY) / props.PixX * Rect.width()));
  if (h > Rect.height()) {
    const int wdt = static_cast<int>(std::lround(double(props.PixX) / props.PixY * Rect.height()));
    dest = QRect(Rect.left() + (Rect.width() - wdt) / 2, Rect.top(), wdt, Rect.height());
  } else {
    dest = QRect(Rect.left(), Rect.top() + (Rect.height() - h) / 2, Rect.width(), h);
  }
  DrawStretched(Canvas, dest, AsImage(bitmap));
}

void TLiveFastFLIMImage::ClickToScaleValue(const QRect& Rect, TValueScaleEntry Entry) {
  TValueEditRequest q;
  q.IsScale = true;
  q.Entry = Entry;
  q.At = Rect.topLeft();
  q.Height = Rect.height() + 2;
  q.Width = 150;
  q.MinValue = -2147483648.0;
  q.MaxValue = 2147483648.0;
  const TImageMinMax l = MainLimits();
  // Limits are edited in ns but kept in decay bins: at a resolution of 0.05 ns, 100 bins appear as
  // 5 ns. EditScaleValueApplied does the reverse.
  const double ns = DecayRes * 1e9;
  switch (Entry) {
    case vsMinGray:
      q.Title = "Min Intensity", q.Value = double(l.MinC), q.Digits = 0, q.IsAuto = !l.MinCFixed;
      break;
    case vsMaxGray:
      q.Title = "Max Intensity", q.Value = double(l.MaxC), q.Digits = 0, q.IsAuto = !l.MaxCFixed;
      break;
    case vsMinRainbow:
      q.Title = "Min Lifetime", q.Value = l.MinFLT * ns, q.Digits = 3, q.IsAuto = !l.MinFLTFixed;
      break;
    case vsMaxRainbow:
      q.Title = "Max Lifetime", q.Value = l.MaxFLT * ns, q.Digits = 3, q.IsAuto = !l.MaxFLTFixed;
      break;
    default:
      break;
  }
  OpenValueEditor(q);
}

void TLiveFastFLIMImage::EditScaleValueApplied(TValueScaleEntry Entry, double Value, bool IsAuto) {
  {
    std::lock_guard<std::mutex> g(MainMinMaxLock);
    const float v = static_cast<float>(Value);
    // From ns back to bins: 5 ns at a resolution of 0.05 ns are 100 bins. With an unknown
    // resolution the result is 0 instead of a division by zero.
    const double bins = DecayRes > 0 ? v / DecayRes * 1e-9 : 0;
    switch (Entry) {
      case vsMinGray:
        // Choosing automatic only releases the limit; the entered value is stored as well and is
        // the starting point from which the next frames move on.
        MainMinMax.MinCFixed = !IsAuto, MainMinMax.MinC = std::llround(v);
        break;
      case vsMaxGray:
        MainMinMax.MaxCFixed = !IsAuto, MainMinMax.MaxC = std::llround(v);
        break;
      case vsMinRainbow:
        MainMinMax.MinFLTFixed = !IsAuto, MainMinMax.MinFLT = bins;
        break;
      case vsMaxRainbow:
        MainMinMax.MaxFLTFixed = !IsAuto, MainMinMax.MaxFLT = bins;
        break;
      default:
        break;
    }
  }
  if (FRainbowLocked) DoSettingsChange();
  // Called after the lock's block has ended, because RedrawMain takes the same mutex, which is not
  // recursive.
  ForceRedrawMain();
}

std::string TLiveFastFLIMImage::GetImageName4Py(int32_t Idx) {
  return Idx == 0 ? "Intensity" : Idx == 1 ? "Fast Lifetime" : "";
}

// Fills Data with one image in base units: index 0 the counts, index 1 the lifetimes in seconds.
// It returns false without touching Data if there is no run or the index is outside 0 to 1.
bool TLiveFastFLIMImage::GetImageData4Py(int32_t Idx, TImageData4Py& Data) {
  TMeasurement* m = LiveMeasurement();
  TSDVRWriterAnalysis* w = LiveSDVRWriter();
  if (!m || !w || Idx < 0 || Idx > 1) return false;
  TIntImage counts;
  TFLTImage lifetimes;
  TImageProps p;
  w->GetImages(FFastAnalysisIdx, counts, lifetimes, p);
  Data.Img.assign(static_cast<size_t>(p.PixX), std::vector<double>(static_cast<size_t>(p.PixY), 0));
  // Only the lifetime image needs the conversion, so a request for the intensity is spared the
  // fit.
  if (Idx == 1) ToPixelLifetimes(*w, counts, lifetimes);
  const double res = m->TCSPC() ? m->TCSPC()->GetResolution() : DecayRes;
  for (size_t x = 0; x < Data.Img.size() && x < counts.size(); ++x)
    for (size_t y = 0; y < Data.Img[x].size() && y < counts[x].size(); ++y)
      Data.Img[x][y] = Idx == 0 ? double(counts[x][y]) : lifetimes[x][y] * res;
  Data.ImgName = Idx == 0 ? "Intensity" : "Fast Lifetime";
  Data.ImgUnit = Idx == 0 ? "Counts" : "s";
  Data.ImgDispPrefix = Idx == 0 ? pfNone : pfNano;
  // Positions and pixel size are scaled by 1e-6 to metres: 256 pixels of 0.1 µm extend over
  // 2.56e-5 m.
  const double min[3] = {p.X0 * 1e-6, p.Y0 * 1e-6, p.Z0 * 1e-6};
  const double ex = p.PixX * p.PixRes * 1e-6, ey = p.PixY * p.PixRes * 1e-6;
  static const char* kTitles[3] = {"Pixel X", "Pixel Y", "Pixel Z"};
  for (int a = 0; a < 3; ++a) {
    Data.PositionMin[a] = Data.PositionMax[a] = min[a];
    Data.PositionTitle[a] = kTitles[a];
    Data.PositionUnit[a] = "m";
    Data.PositionDispPrefix[a] = pfMikro;
  }
  // Picks the axes of the image plane: ScanDir 0 gives X and Y, 2 gives Y and Z, and other values
  // give X and Z. The remaining axis keeps equal minimum and maximum.
  const int fast = p.ScanDir == 2 ? 1 : 0, slow = p.ScanDir == 0 ? 1 : 2;
  Data.PositionMax[fast] += ex;
  Data.PositionMax[slow] += ey;
  return true;
}

// Writes counts and lifetimes as two layers of one file. An invalid path is only logged, whereas
// exceptions of the exporter pass through to AddDataToCatalog, which catches them.
void TLiveFastFLIMImage::ExportTiff(TVMRObject* Result, const TIntImage& Counts, const TFLTImage& Lifetimes,
                                    const TImageProps& Props, const std::string& IntensityName,
                                    const std::string& LifetimeName, TVMRCatalog* Catalog) {
  TOME_Tiff_Exporter exporter(Result);
  TOwnedExportFrames frames;
  exporter.AddLayerToFrame(Counts, Props, WithoutSlashes(IntensityName), -1, &frames);
  exporter.AddLayerToFrame(Lifetimes, Props, WithoutSlashes(LifetimeName), -1, &frames);
  std::string file = GetExportFileName(Catalog->BaseFolder(), Result->Name(), ".ome.tif");
  if (file.empty()) {
    LiveLogInfo("AutoExport: Export path not valid.");
    return;
  }
  exporter.SaveTIFF(file, frames.Frames(), -1);
}

// Stores the intensity and lifetime images first, as the combined result refers to both, and saves
// that result before any export starts. It returns null and creates nothing if the catalog, the
// measurement or the analysis is absent, or if the frames are not summed.
TVMRObject* TLiveFastFLIMImage::AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx,
                                                 const TOnGetTags& AOnGetTags, TVMRObject* ParentWJF,
                                                 TVMRObject* ParentSDVR, const std::string& SeriesAdd) {
  TMeasurement* m = LiveMeasurement();
  TSDVRWriterAnalysis* w = LiveSDVRWriter();
  const TFastAnalysis* fa = FastOf(w, FFastAnalysisIdx);
  if (!Catalog || !m || !fa) return nullptr;
  if (!fa->SumFrames) {
    LiveLogInfo("The fast analysis shows only the latest frame: nothing is stored.");
    return nullptr;
  }
  TIntImage counts;
  TFLTImage bins;
  TImageProps props;
  w->GetImages(FFastAnalysisIdx, counts, bins, props);
  ToPixelLifetimes(*w, counts, bins);
  TImageMinMax computed;
  GetMinMax(counts, bins, props, computed);
  const double r = m->TCSPC() ? m->TCSPC()->GetResolution() : DecayRes;
  // The copy in seconds is what gets stored and exported; the one in bins stays the basis of the
  // computed limits, which are multiplied by r further down.
  TFLTImage seconds = bins;
  for (auto& column : seconds)
    for (double& v : column) v *= r;
  const TImageMinMax live = MainLimits();

  // Gives each of the two images its tags and its links to the parent objects, skipping whichever
  // of these the caller did not supply.
  auto tag = [&](TVMRObject* o) {
    if (AOnGetTags) AOnGetTags(nullptr, o);
    if (ParentWJF) o->AddNewSource(ParentWJF);
    if (ParentSDVR) o->AddNewSource(ParentSDVR);
  };
  auto* intensity = Catalog->NewObject<TVMRIntensityImage>();
  intensity->SetVUnit("Counts");
  intensity->SetPrefix("");
  intensity->SetFactor(1);
  intensity->SetSize(props.PixX, props.PixY, 1);
  intensity->SetFrame(counts, 0);
  intensity->SetAnalysisChannel(fa->AnalysisChannelIdx);
  intensity->SetLogChannels(fa->Channels);
  intensity->SetName("Intensity");
  // A limit fixed by the user is stored as set. An automatic one is taken from the final data, not
  // from the smoothed value on screen, which may still lag behind.
  const double minC = live.MinCFixed ? double(live.MinC) : 0;
  const double maxC = live.MaxCFixed ? double(live.MaxC) : double(computed.MaxC);
  intensity->SetScaleMin(minC);
  intensity->SetScaleMax(maxC);
  DrawGrayBitmapFixed(counts, props, intensity->IconBitmap(), static_cast<float>(minC),
                      static_cast<float>(maxC));
  tag(intensity);

  auto* lifetime = Catalog->NewObject<TVMRFastLTImage>();
  lifetime->SetVUnit("s");
  lifetime->SetPrefix("n");
  lifetime->SetFactor(1e-9f);
  lifetime->SetSize(props.PixX, props.PixY, 1);
  lifetime->SetFrame(seconds, 0);
  lifetime->SetAnalysisChannel(fa->AnalysisChannelIdx);
  lifetime->SetLogChannels(fa->Channels);
  lifetime->SetName("Fast Lifetime");
  const double minF = (live.MinFLTFixed ? live.MinFLT : computed.MinFLT) * r;
  const double maxF = (live.MaxFLTFixed ? live.MaxFLT : computed.MaxFLT) * r;
  lifetime->SetScaleMin(minF);
  lifetime->SetScaleMax(maxF);
  TSingleMatrix single(seconds.size());
  for (size_t x = 0; x < seconds.size(); ++x) single[x].assign(seconds[x].begin(), seconds[x].end());
  DrawGrayBitmapFixed(single, props, lifetime->IconBitmap(), static_cast<float>(minF),
                      static_cast<float>(maxF));
  tag(lifetime);

  auto* result = Catalog->NewObject<TVMROnlineFastFLIM>();
  result->SetGroupIndex(LVIdx);
  result->SetName(SeriesAdd + Name() + " Online FastFLIM");
  result->SetIntensity(intensity);
  result->SetFastLT(lifetime);
  if (FWithReassignment) {
    result->SetIsReassignedImage(true);
    result->SetReassignVector(FReassignmentVector);
  }
  TBitmap32 preview;
  {
    std::lock_guard<std::mutex> g(MainMinMaxLock);
    // The preview uses the limits of the main picture, so it keeps its colours. They are scaled on
    // a copy, because the image drawn here is in seconds while MainMinMax has to stay in bins.
    TImageMinMax l = MainMinMax;
    l.MinFLT *= r;
    l.MaxFLT *= r;
    DrawFLIMBitmapFixed(counts, seconds, props, l, preview);
  }
  result->IconBitmap() = preview;
  const double line = w->GetAvgLineLength();
  result->SetParameter("AverageLineTime", -1, htFloat8, line);
  result->SetParameter("SaturationCps", -1, htFloat8, FSaturationLimit);
  // The same calculation as in SaturationCounts; the number of frames always applies here, because
  // an analysis that does not sum its frames has already returned.
  result->SetParameter("SaturationCounts", -1, htFloat8,
                       FSaturationLimit * line / std::max(props.PixX, 1) * w->GetNumFrames());
  result->SaveToFile();
  if (AOnGetTags) AOnGetTags(this, result);

  // copy() gives the picture pixels of its own, independent of the preview bitmap.
  const QImage picture = AsImage(preview).copy();
  if (DoAutoExpBmp()) SaveBmp(Catalog, result, picture);
  if (DoAutoExpTiff()) {
    // A failed export must not lose what is stored: the objects and the icon stay.
    try {
      ExportTiff(result, counts, seconds, props, intensity->Name(), lifetime->Name(), Catalog);
    } catch (const std::exception& e) {
      LiveLogError(std::string("AutoExport of .ome.tif failed: ") + e.what());
    } catch (...) {
      LiveLogError("AutoExport of .ome.tif failed");
    }
  }
  return result;
}

}  // namespace vsk
