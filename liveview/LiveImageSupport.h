#pragma once
// What the live images computed from the per-pixel writer's fast analyses share: the fast
// analysis an index names, the smoothing of a maximum, the fit of an image into an icon, and the
// stored intensity and value images with their tags and sources.

#include <QImage>
#include <QRect>

#include <mutex>
#include <string>
#include <vector>

#include "data/Bitmap32.h"
#include "data/VMRPixelatedValue.h"
#include "engine/ImageProps.h"
#include "engine/SDVRWriterAnalysis.h"
#include "liveview/ImageLive.h"

namespace vsk {

class TVMRCatalog;

namespace liveimg {

// The bitmap's pixels as a picture (same byte layout, no copy while the bitmap lives).
QImage AsImage(const TBitmap32& b);
// The picture stretched over the whole icon of a stored object (its icon keeps its size), or fitted
// into it with its aspect.
void StretchOntoIcon(TBitmap32& icon, const TBitmap32& picture);
void FitOntoIcon(TBitmap32& icon, const TBitmap32& picture, int32_t pixX, int32_t pixY);
// The fast analysis of the writer the index names; null otherwise.
const TFastAnalysis* FastOf(TSDVRWriterAnalysis* w, int32_t idx);
// 1 + each channel of that fast analysis (the count-rate analysis' channel numbers); none without
// one, which the decay of channels reads as the decay of all.
std::vector<int32_t> ChannelsOf(TSDVRWriterAnalysis* w, int32_t idx);
// A larger new maximum at once, a smaller one by the fraction f.
int64_t JumpOrBlend(int64_t old, int64_t now, float f);
std::string WithoutSlashes(std::string s);
// The image of PixX x PixY fitted into the rectangle with its aspect, centred.
QRect FitIntoIcon(const QRect& r, int32_t pixX, int32_t pixY);
// The fraction of `span` ms since `last`, and `last` moved to now (the view's tick source).
float ElapsedFraction(uint32_t& last, float span);
// 90 % of the brightest pixel, rounded, at least 1.
int64_t NinetyPercentOfPeak(const TIntImage& img, const TImageProps& props);
// A zero image of the writer's size.
TIntImage ZeroImage(const TImageProps& props);

// A limit editor at the rectangle of a value handle: height + 2, limits ±2147483648, for the entry.
TValueEditRequest ScaleEditAt(const QRect& r, TValueScaleEntry entry);
// The limit editor of an entry of the two bars: the four titles in the order of the entries
// vsMinGray … vsMaxRainbow, the intensity with 0 digits, the rainbow value times `rainbowFactor`
// with 3; any other entry untitled.
TValueEditRequest ScaleEditRequest(const QRect& r, TValueScaleEntry entry, const TImageMinMax& l,
                                   const char* const (&titles)[4], double rainbowFactor);
// An applied limit: fixed exactly when the automatic box is unticked; intensities rounded to whole
// counts, rainbow values times `rainbowToStored`.
void ApplyScaleEdit(TImageMinMax& l, TValueScaleEntry entry, double value, bool isAuto,
                    double rainbowToStored);
// For the limits not fixed: the counts from 0 to the new maximum (at once for f >= 1, else jumping
// up or blending down), the rainbow pair set to lo … hi.
void FollowCountsFixRainbow(TImageMinMax& l, int64_t newMaxC, float f, double lo, double hi);

// A field read or written under its lock.
template <class T>
T LockedRead(std::mutex& m, const T& field) {
  std::lock_guard<std::mutex> g(m);
  return field;
}
template <class T>
void LockedWrite(std::mutex& m, T& field, const T& value) {
  std::lock_guard<std::mutex> g(m);
  field = value;
}

// The tag call-back (Sender nil) and the two sources of a stored image.
void TagImage(TVMRObject* o, const TOnGetTags& tags, TVMRObject* wjf, TVMRObject* sdvr);
// A new intensity image of the counts in the catalog, unit "Counts", factor 1, one frame; its
// analysis channel and channel set from the fast analysis when there is one (else -1 and
// `channels`), its scale limits and a grey icon between them.
TVMRIntensityImage* NewCountImage(TVMRCatalog* c, const TIntImage& counts, const TImageProps& props,
                                  const std::string& name, const TFastAnalysis* fa,
                                  const TChannelSet& channels, double scaleMin, double scaleMax);
// A new value image of class T (empty unit and prefix, factor 1) with a grey icon between its limits.
// One layer of an OME-TIFF export: counts or values, named after its object.
struct TExportLayer {
  std::string Name;
  const TIntImage* Counts = nullptr;
  const TFLTImage* Values = nullptr;
};
// Writes the layers into "<catalog folder>_<result name>.ome.tif" (GetExportFileName) of the view;
// logs "AutoExport: Export path not valid." without a name, and an exception of the export under
// "AutoExport ome-tiff failed:": what is stored stays.
void ExportTiffLayers(TLiveViewBase& view, TVMRObject* result, TVMRCatalog* c, const TImageProps& props,
                      const std::vector<TExportLayer>& layers);
// The writer's frame count and " Frames" at the rectangle's top-left corner, with a clear brush.
void DrawFrameCount(QPainter& canvas, const QRect& r);

template <class T>
T* NewValueImage(TVMRCatalog* c, const TFLTImage& values, const TImageProps& props, const std::string& name,
                 int64_t analysisChannel, const TChannelSet& channels, double scaleMin, double scaleMax);

}  // namespace liveimg
}  // namespace vsk
