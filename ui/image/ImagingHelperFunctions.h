#pragma once
// The free functions every imaging analysis window computes with: the steady-state anisotropy
// and intensity-FRET images, fit masks and fit ranges, the resolution of an intensity image, the
// start of a decay clustering, histogrammer copies and curves, the analysis-interface look-up,
// the colours of the lifetime scale, ROI averages of every layer, layer set-up from per-pixel
// photon files and the default properties of the fast-FLIM layers. A missing required object makes a function
// do nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "data/FitRange.h"
#include "data/Guid.h"
#include "foundation/ColorHelper.h"
#include "ui/image/ImgAnaITF.h"

namespace vsk {

class TImageFrame;
class TImageFrames;
class THistogrammer;
class THistogramPlot;
class TVMRObject;
class TVMRImagePixValue;

void CalcAnisoLayer(TStStAnisotropy* anaITF);
void CalcFRETLayer(TStStFRET* anaITF);

// Clears the bins of the time axis outside the range. True when at least two bins lie inside, so
// that the mask is worth applying; a range that holds no bin (its lower limit above its upper
// one, or beside the axis) is false.
bool calcMaskFromRange(const std::vector<float>& timeAxis, std::vector<int32_t>& mask,
                       const TFitRange& range);
// The times of the first and the last bin the mask uses; an all-zero mask gives the lower limit
// of the last bin and an upper limit of 0.
void calcRangeFromMask(const std::vector<float>& timeAxis, const std::vector<int32_t>& mask,
                       TFitRange& range);

// The layer's value at pixel (x, y); 0 outside the layer's columns and rows.
double LayerValueAt(const TImageLayer& layer, int32_t x, int32_t y);

// The resolution of the channel's intensity image along X and Y, in the layer's length unit.
bool CalcResol(const TImageFrame* frame, int32_t ch, double& resX, double& resY);

void CopyHistogrammer(const THistogrammer* source, THistogrammer* destination);
// The values of `value` for a phasor histogram of the layers G and S, without the pixels whose
// phasor is (0, 0) exactly: those (with their binning neighbours) had no photons, and counted, an
// image's empty background piled into the bin at the origin, beside which the colour scale left
// the cells' cloud dark.
std::function<void(THistogrammer*, int32_t, int32_t, double&)> WithoutEmptyPhasors(
    std::function<void(THistogrammer*, int32_t, int32_t, double&)> value, const TImageLayer& G,
    const TImageLayer& S);
// One marginal curve per X parameter, then per Y parameter, each binned alone; the plot is
// cleared before the first only.
void CreateHistoCurves(const THistogrammer* histogrammer, THistogramPlot* plot);

TImgAnaITF* GetAnaInterface(const TImageFrame* frame, TImgAnaITFClass cls, int32_t anaIdx);
template <class T>
T* GetAnaInterface(const TImageFrame* frame, int32_t anaIdx) {
  return static_cast<T*>(GetAnaInterface(frame, T::StaticClass(), anaIdx));
}
TAnalysisIndex* GetAnaIdx(const TImageFrame* frame, TImgAnaITFClass cls, int32_t anaIdx);

// Entry i of n on the lifetime colour scale.
TColor IndexToColor(int32_t i, int32_t n);

// The average of every layer of every loaded frame over the ROI, stored in the layers.
void LoadROILayersAvgVal(TImageFrames* frames, int32_t roi);

void LoadSDVRData(int32_t frameNr, TImageLayer* layer, TVMRObject* sdvrFile, TVMRImagePixValue* image,
                  const TGUID& resultFileGUID);
void LoadSDVRDataBasic(int32_t frameNr, TImageLayer* layer, TVMRObject* sdvrFile);
void LoadSDVRSeriesParameter(TImageLayer* layer, TVMRObject* sdvrFile);
// Series of two dimensions whose labels were stored as ("Y-Position", empty).
bool LoadSDVRSeriesParFix2D(TImageLayer* layer, TVMRObject* sdvrFile);

void SetDefaultLayerProps(TImageLayer* layer, TImageLayerKind kind);

}  // namespace vsk
