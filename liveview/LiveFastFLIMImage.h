#pragma once
// The live image of a FLIM image run: per pixel the photon count and the mean arrival time (the
// fast lifetime) of one fast analysis of the per-pixel writer, drawn as a lifetime-coloured
// image modulated by intensity or as a grey intensity image with saturated pixels in red; its
// colour-scale limits follow the data (500 ms time constant, 1.5 s for the icon) unless fixed by
// the user. When the run ends it stores the intensity image, the fast-lifetime image (seconds)
// and the FLIM result in the catalog and, on request, exports a bitmap and an OME-TIFF file.

#include <QImage>

#include <atomic>
#include <mutex>
#include <vector>

#include "data/VMRFLIMResult.h"
#include "engine/ImageProps.h"
#include "liveview/ImageLive.h"

namespace vsk {

class TOwnedExportFrames;
class TSDVRWriterAnalysis;

using TReassignmentVector = TVMRReassigment;

class TLiveFastFLIMImage : public TImageLive {
 public:
  TLiveFastFLIMImage();
  ~TLiveFastFLIMImage() override;
  std::string ClassName() const override { return "TLiveFastFLIMImage"; }

  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void StatusOut(QPainter& Canvas, const QRect& Rect) override;
  void Restart() override;
  TVMRObject* AddDataToCatalog(TVMRCatalog* Catalog, int32_t LVIdx, const TOnGetTags& AOnGetTags,
                               TVMRObject* ParentWJF, TVMRObject* ParentSDVR, const std::string& SeriesAdd) override;
  int32_t GetNumImages4Py() override { return 2; }
  std::string GetImageName4Py(int32_t Idx) override;
  bool GetImageData4Py(int32_t Idx, TImageData4Py& Data) override;
  double RainbowScaleDisplayFactor() override { return DecayRes * 1e9; }
  void ClickToScaleValue(const QRect& Rect, TValueScaleEntry Entry) override;
  void EditScaleValueApplied(TValueScaleEntry Entry, double Value, bool IsAuto) override;
  // The two bars with the saturation mark at the relative height Limit (1: none).
  void DrawColorScaleWithLimit(QPainter& Canvas, const QRect& Rect, double Limit);

  int32_t FastAnalysisIdx() const { return FFastAnalysisIdx; }
  void SetFastAnalysisIdx(int32_t Value) { FFastAnalysisIdx = Value; }
  bool WithReassignment() const { return FWithReassignment; }
  void SetWithReassignment(bool Value) { FWithReassignment = Value; }
  const TReassignmentVector& ReassignmentVector() const { return FReassignmentVector; }
  void SetReassignmentVector(const TReassignmentVector& Value) { FReassignmentVector = Value; }
  double SaturationLimit() const { return FSaturationLimit; }
  void SetSaturationLimit(double Value) { FSaturationLimit = Value; }
  int32_t MainChannel() const { return FMainChannel.load(); }
  // The count-rate analysis' channels of the fast analysis, whose decay the lifetimes come from;
  // none for all channels.
  std::vector<int32_t> Channels() const;
  double DecayResolution() const { return DecayRes; }
  double TimeZero() const { return MainTimeZero.load(); }
  TImageMinMax IconLimits() const { return IconMinMax; }

 protected:
  // Writes the OME-TIFF file of the stored result; raises what the exporter raises.
  virtual void ExportTiff(TVMRObject* Result, const TIntImage& Counts, const TFLTImage& Lifetimes,
                          const TImageProps& Props, const std::string& IntensityName,
                          const std::string& LifetimeName, TVMRCatalog* Catalog);
  // The saturation limit in counts of the image now; 0 when switched off.
  double SaturationCounts(const TImageProps& Props) const;
  // Each pixel's mean bin end in `Means` replaced by its fast lifetime (in decay bins), from the
  // decay of the image's channels; over the writer's live window where it has one (the writer
  // fixes it early in the run) and it holds that decay's response. Returns the lifetimes used.
  TBinnedFastLifetime ToPixelLifetimes(TSDVRWriterAnalysis& Writer, const TIntImage& Counts, TFLTImage& Means);

 private:
  TImageMinMax IconMinMax;
  uint32_t IconLastCall = 0;
  double DecayRes = 0;
  // The laser period in decay bins, from the unit's sync at the restart; 0 when unknown.
  double FSyncPeriodBins = 0;
  std::atomic<double> MainTimeZero{0};
  // Guards FFitted and FChannels: the redraw thread reads them while the GUI thread restarts the
  // view or stores its results.
  mutable std::mutex FResponseLock;
  // The response of the fast analysis' decay, for the main picture, the icon and the results.
  TGrowingDecayLifetime FFitted;
  std::atomic<int32_t> FMainChannel{-1};
  std::vector<int32_t> FChannels;
  int32_t FFastAnalysisIdx = -1;
  bool FWithReassignment = false;
  TReassignmentVector FReassignmentVector{};
  double FSaturationLimit = 0;
};

// The pixel work of one main frame, on its own for the benchmark: the limits of the images
// smoothed towards the new ones by the fraction f, and the picture drawn with them into the
// bitmap (grey with the saturation limit when colour is off).
// `LifetimeWindow` (in the lifetimes' unit) bounds the automatic lifetime range; 0: no bound.
void SmoothLimits(TImageMinMax& Limits, const TImageMinMax& New, float F);
void DrawFastFLIMFrame(const TIntImage& Counts, const TFLTImage& Lifetimes, const TImageProps& Props,
                       TImageMinMax& Limits, float F, bool Color, double SaturationCounts, TBitmap32& Bitmap,
                       double LifetimeWindow = 0);

// The photons a pixel needs before its mean arrival time counts towards the automatic lifetime
// range: with fewer the mean strays by more than about a third of the lifetime.
inline constexpr int64_t kLifetimeRangePhotons = 10;
// The automatic limits of a frame: those of GetMinMax, the lifetime range taken from the pixels of
// at least kLifetimeRangePhotons photons only, or in a dim image from the blocks of 2 × 2, 4 × 4 …
// pixels (photons summed) that first have them, and kept within 0 … `LifetimeWindow` (no bound
// when 0). When not even the whole image has them, the range of `Current` stays, or the whole
// window while it has none.
TImageMinMax AutoLimits(const TIntImage& Counts, const TFLTImage& Lifetimes, const TImageProps& Props,
                        const TImageMinMax& Current, double LifetimeWindow);

}  // namespace vsk
