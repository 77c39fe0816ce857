#pragma once
// One parameter image of one frame of an image measurement (an intensity, a lifetime, a FRET
// efficiency, a phasor coordinate ...): single-precision pixels indexed [x][y] with the frame's
// geometry, the layer's identity and unit, and the statistics, colour-scale limits and display
// histogram that UpdateStats recomputes after the layer has been filled (or DeferStats leaves
// for the first reader).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "data/DoublePoint.h"
#include "data/VMRPixelatedValue.h"
#include "data/Vadavavev.h"

namespace vsk {

class TOutputParam;
class TImgAnaITF;

enum TImageLayerKind : uint8_t {
  ilkRainbow = 0,    // a parameter drawn with a colour table
  ilkIntensity = 1,  // an intensity image drawn in grey
  ilkRGB = 2,        // one colour channel of an RGB overlay
};

// How a view of layers looks: one intensity layer in grey, one parameter layer in the colour
// scheme, a parameter modulated by an intensity, or several layers mixed in their own colours.
enum TDrawType : uint8_t { dtGray = 0, dtRainbow = 1, dtModulated = 2, dtColors = 3 };

// One value that places a frame in a series (a z position, a time and the like).
struct TSeriesParameterItem {
  std::string Name;
  float Value = 0;
  std::string VUnit;
};
using TSeriesParameter = std::vector<TSeriesParameterItem>;

// The average of a layer over one ROI.
class TROIValue {
 public:
  double Value = 0;
  bool Iscalculated = false;
};

// The statistics of a layer. Mean, Max, Min and StdDev cover all valid pixels; ScaleLower and
// ScaleUpper are the colour-scale limits; ScaleMean and ScaleStdDev cover the pixels strictly
// inside those limits.
class TStats {
 public:
  float Mean() const { return FMean; }
  float Max() const { return FMax; }
  float Min() const { return FMin; }
  float StdDev() const { return FStdDev; }
  float ScaleLower() const { return FScaleLower; }
  float ScaleUpper() const { return FScaleUpper; }
  float ScaleMean() const { return FScaleMean; }
  float ScaleStdDev() const { return FScaleStdDev; }
  void SetMean(float value) { FMean = value; }
  void SetMax(float value) { FMax = value; }
  void SetMin(float value) { FMin = value; }
  void SetStdDev(float value) { FStdDev = value; }
  void SetScaleLower(float value) { FScaleLower = value; }
  void SetScaleUpper(float value) { FScaleUpper = value; }
  void SetScaleMean(float value) { FScaleMean = value; }
  void SetScaleStdDev(float value) { FScaleStdDev = value; }

 private:
  float FMean = 0;
  float FMax = 0;
  float FMin = 0;
  float FStdDev = 0;
  float FScaleLower = 0;
  float FScaleUpper = 0;
  float FScaleMean = 0;
  float FScaleStdDev = 0;
};

class TImageLayer {
 public:
  TImageLayer();
  // A layer whose pixels weigh deferred statistics of others settles theirs first.
  ~TImageLayer();
  TImageLayer(const TImageLayer&) = delete;
  TImageLayer& operator=(const TImageLayer&) = delete;

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  // Width columns of Height values; existing values are kept where the new size allows, new ones
  // are 0. A negative count means 0.
  void SetDataLength(int32_t lenX, int32_t lenY);
  // Width columns of Height values, indexed [x][y]. Keep its size: SetDataLength resizes it.
  TSingleMatrix& Data() {
    SettleBeforeChange();
    return FData;
  }
  const TSingleMatrix& Data() const { return FData; }

  // Copies the rows FirstLine up to FirstLine + LineNumbers - 1 (cut at the bottom) from
  // `source`, reading one value per pixel and then stepping `modulus` values on, so that buffers
  // interleaving several parameters per pixel fill one layer each. Values are clamped to ±1e20,
  // NaN becomes -1e20. False, and the matrix untouched, for a modulus or line count below 1, a
  // first line outside the layer, an empty source or one too short for the values to be read.
  bool FillData(std::span<const float> source, int32_t firstLine, int32_t lineNumbers, int32_t modulus);
  // The same for data binned by `binning`: every value read fills a binning x binning block,
  // cut at the right and bottom edges, blocks left to right, binned rows top to bottom.
  bool FillData(std::span<const float> source, int32_t firstLine, int32_t lineNumbers, int32_t modulus,
                int32_t binning);

  // Recomputes the statistics, the histogram range and the log-scaled histogram from the pixels.
  // `intensityLayer` weighs the pixels in the means and deviations, `weightLayer` in the
  // histogram; either may be null and both must have the layer's size. Never raises: a failure
  // is logged through OnVMRLog and leaves the statistics as far as they were computed. Reads
  // this layer and the other two only, so layers of different frames may be updated at once.
  void UpdateStats(const TImageLayer* intensityLayer, const TImageLayer* weightLayer);
  // The same update, left until the statistics, histogram or histogram range are first read, or
  // until anything they are computed from is about to change (this layer's pixels, size, name,
  // unit, kind or integer flag, or the pixels of the other two layers, which must outlive the
  // wait or be freed first). The result is what UpdateStats would have given here and now; a
  // restore that never shows a layer never pays for its statistics. Any thread may read first.
  void DeferStats(const TImageLayer* intensityLayer, const TImageLayer* weightLayer);
  // Replaces the colour-scale limits and the scale's mean and deviation, at once or, while the
  // statistics are deferred, as soon as they are computed.
  void SetScaleStats(float lower, float upper, float mean, float stdDev);
  // Gives deferred statistics up (for layers about to be freed together); UpdateStats or
  // DeferStats start them again.
  void DiscardDeferredStats();
  bool StatsDeferred() const { return (FDeferral.load(std::memory_order_acquire) & kOwnDeferred) != 0; }
  const TStats& Stats() const {
    SettleOwn();
    return FStats;
  }
  TStats& Stats() {
    SettleOwn();
    return FStats;
  }

  const std::vector<double>& Histogram() const {
    SettleOwn();
    return FHistogram;
  }
  // Existing bins are kept where the length allows, new ones are 0; a negative length means 0.
  void SetHistogramLength(int32_t len);
  double HistoMin() const {
    SettleOwn();
    return FHistoMin;
  }
  double HistoMax() const {
    SettleOwn();
    return FHistoMax;
  }
  void SetHistoMin(double value) {
    SettleOwn();
    FHistoMin = value;
  }
  void SetHistoMax(double value) {
    SettleOwn();
    FHistoMax = value;
  }

  // The average of ROI `index`; std::out_of_range when none is stored for it.
  double GetROIAvgValue(int32_t index) const;
  // Grows the list up to `index` as needed; std::out_of_range for a negative index.
  void SetROIAvgValue(int32_t index, double value);
  const std::vector<TROIValue>& ROIIntegrated() const { return FROIIntegrated; }

  // Geometry, identity and display, copied by CopyPropertiesFrom; PSF and DoDeconvolution
  // are not.
  void CopyPropertiesFrom(const TImageLayer* source);

  // iltModulated for rainbow layers, iltIntensity for intensity and RGB layers.
  TImageLayerType GetImageLayerType() const;
  TImageLayerType ImageLayerType() const { return GetImageLayerType(); }

  // 1 when the stored value is 0 or negative.
  float GetOoM() const;
  // Stores 1 for a value of 0 or less.
  void SetOoM(float value);
  float DataOrderOfMagnitude() const { return GetOoM(); }

  int32_t Binning() const { return FBinning; }
  void SetBinning(int32_t value) { FBinning = value; }
  float X0() const { return FX0; }
  float Y0() const { return FY0; }
  float Z0() const { return FZ0; }
  void SetX0(float value) { FX0 = value; }
  void SetY0(float value) { FY0 = value; }
  void SetZ0(float value) { FZ0 = value; }
  float PixelResolution() const { return FPixelResolution; }
  void SetPixelResolution(float value) { FPixelResolution = value; }
  // (-1, -1) while unset.
  const TDoublePoint& PSF() const { return FPSF; }
  void SetPSF(const TDoublePoint& value) { FPSF = value; }
  bool DoDeconvolution() const { return FDoDeconvolution; }
  void SetDoDeconvolution(bool value) { FDoDeconvolution = value; }
  const TSeriesParameter& SeriesParameter() const { return FSeriesParameter; }
  void SetSeriesParameter(TSeriesParameter value) { FSeriesParameter = std::move(value); }
  const std::string& RawDataGUID() const { return FRawDataGUID; }
  void SetRawDataGUID(std::string value) { FRawDataGUID = std::move(value); }
  const std::string& ResultFileGUID() const { return FResultFileGUID; }
  void SetResultFileGUID(std::string value) { FResultFileGUID = std::move(value); }
  const std::string& Name() const { return FName; }
  void SetName(std::string value) {
    SettleOwn();
    FName = std::move(value);
  }
  int32_t FrameNumber() const { return FFrameNumber; }
  void SetFrameNumber(int32_t value) { FFrameNumber = value; }
  // The unit "s" makes UpdateStats ignore values of 0 and below for the colour scale.
  const std::string& DataUnit() const { return FDataUnit; }
  void SetDataUnit(std::string value) {
    SettleOwn();
    FDataUnit = std::move(value);
  }
  const std::string& DataPrefix() const { return FDataPrefix; }
  void SetDataPrefix(std::string value) { FDataPrefix = std::move(value); }
  int32_t DataDecimals() const { return FDataDecimals; }
  void SetDataDecimals(int32_t value) { FDataDecimals = value; }
  TImageLayerKind ImageLayerKind() const { return FImageLayerKind; }
  void SetImageLayerKind(TImageLayerKind value) {
    SettleOwn();
    FImageLayerKind = value;
  }
  // A colour value: red in the lowest byte, green in the second, blue in the third.
  int32_t Color() const { return FColor; }
  void SetColor(int32_t value) { FColor = value; }
  // The values are counts.
  bool IsInteger() const { return FIsInteger; }
  void SetIsInteger(bool value) {
    SettleOwn();
    FIsInteger = value;
  }
  bool DoDraw() const { return FDoDraw; }
  void SetDoDraw(bool value) { FDoDraw = value; }
  // The display name of the analysis that made the layer.
  const std::string& AnaDispName() const { return FAnaDispName; }
  void SetAnaDispName(std::string value) { FAnaDispName = std::move(value); }
  // The identifier of the analysis that made the layer.
  const std::string& AnaIdent() const { return FAnaIdent; }
  void SetAnaIdent(std::string value) { FAnaIdent = std::move(value); }

  // The output parameter the layer shows and the analysis interfaces it comes from; they belong
  // to the frame series and the frame.
  TOutputParam* AnalysisParam() const { return FAnalysisParam; }
  void SetAnalysisParam(TOutputParam* value) { FAnalysisParam = value; }
  TImgAnaITF* CreatorITFLink() const { return FCreatorITFLink; }
  void SetCreatorITFLink(TImgAnaITF* value) { FCreatorITFLink = value; }
  TImgAnaITF* ImgAnaITFLink() const { return FImgAnaITFLink; }
  void SetImgAnaITFLink(TImgAnaITF* value) { FImgAnaITFLink = value; }

 private:
  struct TDeferredStats;
  static constexpr uint8_t kOwnDeferred = 1;     // this layer's statistics wait
  static constexpr uint8_t kWeighsDeferred = 2;  // statistics of other layers wait on its pixels

  // One load on the way in while nothing waits, so that pixel loops may call Data() freely.
  void SettleOwn() const {
    if (FDeferral.load(std::memory_order_acquire) & kOwnDeferred) ComputeDeferredStats();
  }
  void SettleBeforeChange() {
    if (FDeferral.load(std::memory_order_acquire)) SettleAll();
  }
  void SettleAll();
  void ComputeDeferredStats() const;
  // Drops this layer's deferred update (the caller holds FDeferLock) and returns it.
  std::unique_ptr<TDeferredStats> TakeDeferral();
  void UpdateStatsNow(const TImageLayer* intensityLayer, const TImageLayer* weightLayer);
  void DoUpdateStats(const TImageLayer* intensityLayer, const TImageLayer* weightLayer);
  // Fills the first `bins` bins of the cleared histogram over [HistoMin, HistoMax] and scales
  // them logarithmically.
  void FillHistogram(const TImageLayer* weightLayer, int32_t bins);

  int32_t FWidth = 0;
  int32_t FHeight = 0;
  int32_t FBinning = 0;
  float FX0 = 0;
  float FY0 = 0;
  float FZ0 = 0;
  float FPixelResolution = 0;
  TDoublePoint FPSF{-1, -1};
  bool FDoDeconvolution = false;
  TSeriesParameter FSeriesParameter;
  std::string FRawDataGUID;
  std::string FResultFileGUID;
  std::string FName;
  int32_t FFrameNumber = 0;
  std::string FDataUnit;
  std::string FDataPrefix;
  float FDataOrderOfMagnitude = 0;
  int32_t FDataDecimals = 0;
  TSingleMatrix FData;
  TImageLayerKind FImageLayerKind = ilkRainbow;
  TStats FStats;
  std::vector<TROIValue> FROIIntegrated;
  int32_t FColor = 0;
  std::vector<double> FHistogram;
  bool FIsInteger = false;
  bool FDoDraw = true;
  std::string FAnaDispName;
  TOutputParam* FAnalysisParam = nullptr;  // not owned
  double FHistoMin = 0;
  double FHistoMax = 0;
  std::string FAnaIdent;
  TImgAnaITF* FCreatorITFLink = nullptr;  // not owned
  TImgAnaITF* FImgAnaITFLink = nullptr;   // not owned
  mutable std::atomic<uint8_t> FDeferral{0};
  mutable std::mutex FDeferLock;              // guards FDeferred and the deferred computation
  std::unique_ptr<TDeferredStats> FDeferred;  // while kOwnDeferred
  std::vector<TImageLayer*> FWaitingLayers;   // while kWeighsDeferred; guarded by a shared lock
};

}  // namespace vsk
