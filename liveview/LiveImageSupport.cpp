/*
 * Gathers the steps the live image views share, from reading a fast analysis to storing and
 * exporting the result. Bitmaps are wrapped as QImage without copying, so the icon helpers paint
 * straight into the memory of the stored object's icon. The scale functions form a cycle:
 * ScaleEditRequest fills an editor from the limits, ApplyScaleEdit writes the answer back, and
 * FollowCountsFixRainbow moves just the limits that are not fixed. NewCountImage and NewValueImage
 * create catalog objects with a grey icon drawn between the same limits that are stored with them.
 */
#include "liveview/LiveImageSupport.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "data/VMRCatalog.h"
#include "export/OMETiffExporter.h"
#include "foundation/Logging.h"
#include "liveview/LiveContext.h"
#include "ui/image/ImageUnit.h"

namespace vsk::liveimg {

// The result only borrows the pixels, so a caller that outlives the bitmap has to take a copy().
QImage AsImage(const TBitmap32& b) {
  if (b.IsEmpty()) return {};
  return QImage(reinterpret_cast<const uchar*>(b.Bits()), b.Width(), b.Height(), b.Width() * 4,
                QImage::Format_ARGB32);
}

namespace {
QImage Writable(TBitmap32& b) {
  // The non-const pointer matters: QImage treats a const buffer as read-only and would detach to a
  // copy when painted on, leaving the icon unchanged.
  return QImage(reinterpret_cast<uchar*>(b.Bits()), b.Width(), b.Height(), b.Width() * 4,
                QImage::Format_ARGB32);
}
}  // namespace

void StretchOntoIcon(TBitmap32& icon, const TBitmap32& picture) {
  if (icon.IsEmpty() || picture.IsEmpty()) return;
  QImage on = Writable(icon);
  // The painter is declared after the image it paints on and is therefore destroyed first, as
  // QPainter requires.
  QPainter p(&on);
  DrawStretched(p, on.rect(), AsImage(picture));
}

void FitOntoIcon(TBitmap32& icon, const TBitmap32& picture, int32_t pixX, int32_t pixY) {
  if (icon.IsEmpty() || picture.IsEmpty()) return;
  QImage on = Writable(icon);
  QPainter p(&on);
  // The strips of the icon outside the fitted rectangle keep the pixels they had.
  DrawStretched(p, FitIntoIcon(on.rect(), pixX, pixY), AsImage(picture));
}

const TFastAnalysis* FastOf(TSDVRWriterAnalysis* w, int32_t idx) {
  // GetFastAnalysis is the number of analyses, so the index -1 that views start with, or one past
  // the end, gives null.
  if (!w || idx < 0 || idx >= w->GetFastAnalysis()) return nullptr;
  return &w->FastAnalysis()[static_cast<size_t>(idx)];
}

std::vector<int32_t> ChannelsOf(TSDVRWriterAnalysis* w, int32_t idx) {
  std::vector<int32_t> channels;
  if (const TFastAnalysis* fa = FastOf(w, idx))
    for (size_t c = 0; c < fa->Channels.size(); ++c)
      if (fa->Channels.test(c)) channels.push_back(static_cast<int32_t>(c) + 1);
  return channels;
}

int64_t JumpOrBlend(int64_t old, int64_t now, float f) {
  // From 200 down to 100 with f = 0.25 gives 175, while from 100 up to 200 gives 200 at once. f is
  // expected to be between 0 and 1; a larger one would overshoot the new value.
  return now > old ? now : static_cast<int64_t>(std::llround(old * (1.0 - f) + now * double(f)));
}

std::string WithoutSlashes(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '/'), s.end());
  return s;
}

// The full width is tried first. A 200 x 200 image in a 100 x 50 rectangle would need a height of
// 100, so it takes the full height instead and becomes 50 wide, 25 from the left. A size of 0 or
// less gives a null rectangle.
QRect FitIntoIcon(const QRect& r, int32_t pixX, int32_t pixY) {
  if (pixX <= 0 || pixY <= 0) return {};
  const int h = static_cast<int>(std::lround(double(pixY) / pixX * r.width()));
  if (h > r.height()) {
    const int w = static_cast<int>(std::lround(double(pixX) / pixY * r.height()));
    return QRect(r.left() + (r.width() - w) / 2, r.top(), w, r.height());
  }
  return QRect(r.left(), r.top() + (r.height() - h) / 2, r.width(), h);
}

float ElapsedFraction(uint32_t& last, float span) {
  const uint32_t now = LiveTickCount();
  // The unsigned difference stays right when the tick counter wraps: from 4294967290 to 10 is 16
  // ms, or 0.032 of a span of 500. The result is not capped, so a long pause gives more than 1.
  const float f = static_cast<float>(static_cast<uint32_t>(now - last)) / span;
  last = now;
  return f;
}

int64_t NinetyPercentOfPeak(const TIntImage& img, const TImageProps& props) {
  int64_t mn = 0, mx = 0;
  GetMinMax(img, props, mn, mx);
  return mx;
}

TIntImage ZeroImage(const TImageProps& props) {
  // A negative size is raised to 0 first, since converted to size_t it would become a huge
  // allocation.
  return TIntImage(static_cast<size_t>(std::max(props.PixX, 0)),
                   std::vector<int64_t>(static_cast<size_t>(std::max(props.PixY, 0)), 0));
}

TValueEditRequest ScaleEditAt(const QRect& r, TValueScaleEntry entry) {
  TValueEditRequest q;
  q.IsScale = true;
  q.Entry = entry;
  q.At = r.topLeft();
  q.Height = r.height() + 2;
  q.MinValue = -2147483648.0;
  q.MaxValue = 2147483648.0;
  return q;
}

TValueEditRequest ScaleEditRequest(const QRect& r, TValueScaleEntry entry, const TImageMinMax& l,
                                   const char* const (&titles)[4], double rainbowFactor) {
  TValueEditRequest q = ScaleEditAt(r, entry);
  switch (entry) {
    case vsMinGray:
      q.Value = double(l.MinC), q.Digits = 0, q.IsAuto = !l.MinCFixed;
      break;
    case vsMaxGray:
      q.Value = double(l.MaxC), q.Digits = 0, q.IsAuto = !l.MaxCFixed;
      break;
    case vsMinRainbow:
      q.Value = l.MinFLT * rainbowFactor, q.Digits = 3, q.IsAuto = !l.MinFLTFixed;
      break;
    case vsMaxRainbow:
      q.Value = l.MaxFLT * rainbowFactor, q.Digits = 3, q.IsAuto = !l.MaxFLTFixed;
      break;
    default:
      // Returns before the title lookup, because titles holds just the four entries handled above.
      return q;
  }
  // The entry is used directly as the index, so the callers' titles have to follow the numbering
  // of the enumeration.
  q.Title = titles[entry];
  return q;
}

// The number is stored even when isAuto is set; the cleared Fixed flag then lets the next
// automatic update replace it.
void ApplyScaleEdit(TImageMinMax& l, TValueScaleEntry entry, double value, bool isAuto,
                    double rainbowToStored) {
  const float v = static_cast<float>(value);
  switch (entry) {
    case vsMinGray:
      l.MinCFixed = !isAuto, l.MinC = std::llround(v);
      break;
    case vsMaxGray:
      l.MaxCFixed = !isAuto, l.MaxC = std::llround(v);
      break;
    case vsMinRainbow:
      l.MinFLTFixed = !isAuto, l.MinFLT = v * rainbowToStored;
      break;
    case vsMaxRainbow:
      l.MaxFLTFixed = !isAuto, l.MaxFLT = v * rainbowToStored;
      break;
    default:
      break;
  }
}

void FollowCountsFixRainbow(TImageMinMax& l, int64_t newMaxC, float f, double lo, double hi) {
  if (!l.MinCFixed) l.MinC = 0;
  // At f >= 1 the blend is bypassed: from 200 to 100 with f = 2 it would give 0 instead of 100.
  if (!l.MaxCFixed) l.MaxC = f >= 1 ? newMaxC : JumpOrBlend(l.MaxC, newMaxC, f);
  if (!l.MinFLTFixed) l.MinFLT = lo;
  if (!l.MaxFLTFixed) l.MaxFLT = hi;
}

void TagImage(TVMRObject* o, const TOnGetTags& tags, TVMRObject* wjf, TVMRObject* sdvr) {
  if (tags) tags(nullptr, o);
  if (wjf) o->AddNewSource(wjf);
  if (sdvr) o->AddNewSource(sdvr);
}

TVMRIntensityImage* NewCountImage(TVMRCatalog* c, const TIntImage& counts, const TImageProps& props,
                                  const std::string& name, const TFastAnalysis* fa,
                                  const TChannelSet& channels, double scaleMin, double scaleMax) {
  auto* img = c->NewObject<TVMRIntensityImage>();
  img->SetVUnit("Counts");
  img->SetPrefix("");
  img->SetFactor(1);
  img->SetSize(props.PixX, props.PixY, 1);
  img->SetFrame(counts, 0);
  img->SetAnalysisChannel(fa ? fa->AnalysisChannelIdx : -1);
  img->SetLogChannels(fa ? fa->Channels : channels);
  img->SetName(name);
  img->SetScaleMin(scaleMin);
  img->SetScaleMax(scaleMax);
  TBitmap32 grey;
  DrawGrayBitmapFixed(counts, props, grey, static_cast<float>(scaleMin), static_cast<float>(scaleMax));
  // If the object's icon or the grey picture is empty, this does nothing and the icon stays as it
  // was.
  StretchOntoIcon(img->IconBitmap(), grey);
  return img;
}

void ExportTiffLayers(TLiveViewBase& view, TVMRObject* result, TVMRCatalog* c, const TImageProps& props,
                      const std::vector<TExportLayer>& layers) {
  try {
    TOME_Tiff_Exporter exporter(result);
    // Declared outside the loop because the frames gathered from all the layers must still exist
    // when SaveTIFF writes them.
    TOwnedExportFrames frames;
    for (const TExportLayer& l : layers) {
      // A layer with both pointers set adds two images under the same name, and one with neither
      // adds none.
      if (l.Counts) exporter.AddLayerToFrame(*l.Counts, props, WithoutSlashes(l.Name), -1, &frames);
      if (l.Values) exporter.AddLayerToFrame(*l.Values, props, WithoutSlashes(l.Name), -1, &frames);
    }
    std::string file = view.GetExportFileName(c->BaseFolder(), result->Name(), ".ome.tif");
    if (file.empty()) {
      view.LiveLogInfo("AutoExport: Export path not valid.");
      return;
    }
    exporter.SaveTIFF(file, frames.Frames(), -1);
  } catch (const std::exception& e) {
    ExceptionToLog("AutoExport ome-tiff failed:", e);
  }
}

void DrawFrameCount(QPainter& canvas, const QRect& r) {
  TSDVRWriterAnalysis* w = LiveSDVRWriter();
  if (!w) return;
  canvas.setBrush(Qt::NoBrush);
  // drawText places the baseline at y, so the ascent is added to bring the top of the letters to
  // the rectangle's edge.
  canvas.drawText(r.left(), r.top() + canvas.fontMetrics().ascent(),
                  QString::number(w->GetNumFrames()) + " Frames");
}

template <class T>
T* NewValueImage(TVMRCatalog* c, const TFLTImage& values, const TImageProps& props, const std::string& name,
                 int64_t analysisChannel, const TChannelSet& channels, double scaleMin, double scaleMax) {
  auto* img = c->NewObject<T>();
  img->SetVUnit("");
  img->SetPrefix("");
  img->SetFactor(1);
  img->SetSize(props.PixX, props.PixY, 1);
  img->SetFrame(values, 0);
  img->SetAnalysisChannel(analysisChannel);
  img->SetLogChannels(channels);
  img->SetName(name);
  img->SetScaleMin(scaleMin);
  img->SetScaleMax(scaleMax);
  // The grey drawing gets a single-precision copy, made column by column since the outer index is
  // x; the stored frame keeps the values as passed.
  TSingleMatrix single(values.size());
  for (size_t x = 0; x < values.size(); ++x) single[x].assign(values[x].begin(), values[x].end());
  TBitmap32 grey;
  DrawGrayBitmapFixed(single, props, grey, static_cast<float>(scaleMin), static_cast<float>(scaleMax));
  StretchOntoIcon(img->IconBitmap(), grey);
  return img;
}

// The template's body is visible only in this source file, so another image class needs its own
// instantiation here to link.
template TVMRFastLTImage* NewValueImage<TVMRFastLTImage>(TVMRCatalog*, const TFLTImage&, const TImageProps&,
                                                         const std::string&, int64_t, const TChannelSet&,
                                                         double, double);
template TVMRLTFRETEffImage* NewValueImage<TVMRLTFRETEffImage>(TVMRCatalog*, const TFLTImage&,
                                                               const TImageProps&, const std::string&,
                                                               int64_t, const TChannelSet&, double, double);

}  // namespace vsk::liveimg
