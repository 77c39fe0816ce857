/*
 * Computes derived image layers and fills layers, masks and histogrammers for the imaging windows,
 * keeping its results in the objects passed in. The anisotropy and FRET images share one scheme:
 * BinnedRatio works on the columns directly when every layer is large enough, and otherwise
 * FillBinnedBlocks does the same sums with a bounds check on each pixel. Layers from files are set
 * up in a chain, LoadSDVRData calling LoadSDVRDataBasic and that calling LoadSDVRSeriesParameter,
 * which needs the frame number set before it. The remaining functions stand alone and mostly turn
 * missing objects into an early return.
 */
#include "ui/image/ImagingHelperFunctions.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>

#include "ui/plot/Histogrammer.h"
#include "data/VMRObject.h"
#include "data/VMRPixelatedValue.h"
#include "foundation/WorkerPool.h"
#include "ui/image/CalcPicResolutionFFT.h"
#include "ui/image/ImageFrames.h"

namespace vsk {

namespace {

// The bit pattern is a quiet NaN, so an undefined pixel compares unequal even to itself and has to
// be found with std::isnan.
const float kUndefinedPixel = std::bit_cast<float>(uint32_t{0xFFC00000});

// Every pixel of each whole b x b block of the layer gets the value of the block's means.
template <class TBlockValue>
void FillBinnedBlocks(TImageLayer& target, int32_t width, int32_t height, int32_t binning,
                      TBlockValue value) {
  // A binning of 0 or less counts as 1, which also keeps the divisions below valid. Only whole
  // blocks are visited: a width of 10 with binning 4 gives two blocks, and columns 8 and 9 keep
  // their old values.
  const int32_t b = std::max(binning, 1);
  auto& data = target.Data();
  for (int32_t bx = 0; bx < width / b; ++bx)
    for (int32_t by = 0; by < height / b; ++by) {
      int32_t n = 0;
      std::array<double, 2> sums{0, 0};
      for (int32_t dx = 0; dx < b; ++dx)
        for (int32_t dy = 0; dy < b; ++dy) {
          const int32_t x = bx * b + dx, y = by * b + dy;
          if (x >= width || y >= height) continue;
          value.Add(x, y, sums);
          ++n;
        }
      if (n == 0) continue;
      // The ratio is taken once from the two block means, not averaged over the ratios of single
      // pixels, so dim pixels do not dominate the result.
      const float result = value.Result(sums[0] / n, sums[1] / n);
      for (int32_t dx = 0; dx < b; ++dx)
        for (int32_t dy = 0; dy < b; ++dy) {
          const auto x = static_cast<size_t>(bx * b + dx), y = static_cast<size_t>(by * b + dy);
          // The target may be smaller than the source size the blocks were laid out for; its
          // missing pixels are skipped.
          if (x < data.size() && y < data[x].size()) data[x][y] = result;
        }
    }
}

float Ratio(double numerator, double denominator) {
  // A zero denominator would otherwise give an infinity, or a NaN for 0 / 0; both cases end up as
  // the one undefined value.
  return denominator == 0 ? kUndefinedPixel : static_cast<float>(numerator / denominator);
}

// Every column [0, width) of the layer holds the rows [0, height).
bool HoldsColumns(const TImageLayer& layer, int32_t width, int32_t height) {
  const auto& d = layer.Data();
  // Negative sizes are raised to 0 before the cast, since -1 as size_t would be a huge number that
  // no layer could satisfy.
  if (d.size() < static_cast<size_t>(std::max(width, 0))) return false;
  for (int32_t x = 0; x < width; ++x)
    if (d[static_cast<size_t>(x)].size() < static_cast<size_t>(std::max(height, 0))) return false;
  return true;
}

// The blocks of whole b x b pixels from the columns straight, when every layer holds them: the
// ratio of the means of (a - bkgrA) and (b - bkgrB) goes into every pixel of its block. False
// (and nothing done) when a layer lacks pixels, for the checked path to take over.
template <class TRatio>
bool BinnedRatio(TImageLayer& target, const TImageLayer& a, const TImageLayer& b, int32_t width,
                 int32_t height, int32_t binning, double bkgrA, double bkgrB, const TRatio& ratio) {
  // All three layers are checked before the first write, because the loops below use raw column
  // pointers without any test and the fallback must start from an untouched target.
  if (!HoldsColumns(target, width, height) || !HoldsColumns(a, width, height) ||
      !HoldsColumns(b, width, height))
    return false;
  auto& out = target.Data();
  const auto& ca = a.Data();
  const auto& cb = b.Data();
  const int32_t n = std::max(binning, 1);
  // Without binning a pixel is its own mean, so the sums and the block fill are left out.
  if (n == 1) {
    for (int32_t x = 0; x < width; ++x) {
      const float* pa = ca[static_cast<size_t>(x)].data();
      const float* pb = cb[static_cast<size_t>(x)].data();
      float* po = out[static_cast<size_t>(x)].data();
      for (int32_t y = 0; y < height; ++y) po[y] = ratio(double{pa[y]} - bkgrA, double{pb[y]} - bkgrB);
    }
    return true;
  }
  // The background comes off the mean here and off each pixel in the checked path, with the same
  // result up to rounding. For n = 2, pixels 1, 2, 3 and 6 and a background of 1, the mean 3 gives
  // 2, and so does (0 + 1 + 2 + 5) / 4.
  const double count = static_cast<double>(n) * n;
  for (int32_t bx = 0; bx < width / n; ++bx)
    for (int32_t by = 0; by < height / n; ++by) {
      double sa = 0, sb = 0;
      for (int32_t dx = 0; dx < n; ++dx) {
        // The pointer starts at the block's first row within one column, so the inner loop runs
        // over adjacent floats.
        const float* pa = ca[static_cast<size_t>(bx * n + dx)].data() + by * n;
        const float* pb = cb[static_cast<size_t>(bx * n + dx)].data() + by * n;
        for (int32_t dy = 0; dy < n; ++dy) {
          sa += pa[dy];
          sb += pb[dy];
        }
      }
      const float r = ratio(sa / count - bkgrA, sb / count - bkgrB);
      for (int32_t dx = 0; dx < n; ++dx) {
        float* po = out[static_cast<size_t>(bx * n + dx)].data() + by * n;
        std::fill(po, po + n, r);
      }
    }
  return true;
}

}  // namespace

double LayerValueAt(const TImageLayer& layer, int32_t x, int32_t y) {
  const auto& d = layer.Data();
  // A negative coordinate becomes a huge unsigned number and fails the size test, so one
  // comparison covers both ends.
  const auto ux = static_cast<size_t>(x), uy = static_cast<size_t>(y);
  return ux < d.size() && uy < d[ux].size() ? d[ux][uy] : 0.0;
}

// Computes the anisotropy image from the parallel and perpendicular layers. The parallel layer
// decides the size, and the aniso layer is written in place without being resized.
void CalcAnisoLayer(TStStAnisotropy* anaITF) {
  if (!anaITF) return;
  TImageLayer *aniso = anaITF->GetAniso(), *para = anaITF->GetPara(), *perp = anaITF->GetPerp();
  if (!aniso || !para || !perp) return;
  const double G = anaITF->GFactor, L1 = anaITF->CorrL1, L2 = anaITF->CorrL2;
  const double bkgrPara = anaITF->BkgrIntensPara, bkgrPerp = anaITF->BkgrIntensPerp;
  const int32_t width = para->Width(), height = para->Height();
  auto ratio = [G, L1, L2](double p, double s) {
    // With G = 1 and both corrections 0 this is (p - s) / (p + 2s): background-corrected means of
    // 300 and 100 give 200 / 500 = 0.4.
    return Ratio(G * p - s, (1 - 3 * L2) * G * p + (2 - 3 * L1) * s);
  };
  if (BinnedRatio(*aniso, *para, *perp, width, height, anaITF->PixBinning(), bkgrPara, bkgrPerp, ratio))
    return;
  // Adapter for FillBinnedBlocks. It carries the same ratio lambda as the fast path, so a change
  // to the formula reaches both.
  struct {
    const TImageLayer *Para, *Perp;
    double BkgrPara, BkgrPerp;
    decltype(ratio) R;
    void Add(int32_t x, int32_t y, std::array<double, 2>& s) const {
      // A pixel missing from a layer reads as 0 but still counts in the mean, so it contributes
      // minus the background.
      s[0] += LayerValueAt(*Para, x, y) - BkgrPara;
      s[1] += LayerValueAt(*Perp, x, y) - BkgrPerp;
    }
    float Result(double p, double s) const { return R(p, s); }
  } value{para, perp, bkgrPara, bkgrPerp, ratio};
  FillBinnedBlocks(*aniso, width, height, anaITF->PixBinning(), value);
}

// Computes the FRET efficiency image from the acceptor and donor emission layers. Here the result
// layer itself decides the size, unlike in CalcAnisoLayer.
void CalcFRETLayer(TStStFRET* anaITF) {
  if (!anaITF) return;
  TImageLayer *fret = anaITF->GetFRET(), *aemDex = anaITF->GetAemDex(), *demDex = anaITF->GetDemDex();
  if (!fret || !aemDex || !demDex) return;
  const double crossTalk = anaITF->CrossTalk, dirExc = anaITF->DirExc, gamma = anaITF->GammaStSt;
  const double bkgrAcc = anaITF->BkgrAcc, bkgrDon = anaITF->BkgrDon;
  const int32_t width = fret->Width(), height = fret->Height();
  // The cross talk goes on the background-corrected donor.
  auto ratio = [crossTalk, dirExc, gamma](double a, double dn) {
    // What is left in c is the acceptor signal due to transfer. With a = 115, dn = 100, dirExc =
    // 5, crossTalk = 0.1 and gamma = 1, c is 115 - 5 - 10 = 100 and the result is 100 / 200 = 0.5.
    const double c = a - dirExc - crossTalk * dn;
    return Ratio(c, c + gamma * dn);
  };
  if (BinnedRatio(*fret, *aemDex, *demDex, width, height, anaITF->PixBinning(), bkgrAcc, bkgrDon, ratio))
    return;
  struct {
    const TImageLayer *Acc, *Don;
    double BkgrAcc, BkgrDon;
    decltype(ratio) R;
    void Add(int32_t x, int32_t y, std::array<double, 2>& s) const {
      s[0] += LayerValueAt(*Acc, x, y) - BkgrAcc;
      s[1] += LayerValueAt(*Don, x, y) - BkgrDon;
    }
    float Result(double a, double dn) const { return R(a, dn); }
  } value{aemDex, demDex, bkgrAcc, bkgrDon, ratio};
  FillBinnedBlocks(*fret, width, height, anaITF->PixBinning(), value);
}

bool calcMaskFromRange(const std::vector<float>& timeAxis, std::vector<int32_t>& mask,
                       const TFitRange& range) {
  // The mask is rebuilt from ones, so what it held before is lost, and it is filled in even when
  // the result is false.
  mask.assign(timeAxis.size(), 1);
  int64_t first = -1, last = -1;
  for (size_t i = 0; i < timeAxis.size(); ++i) {
    // Both limits belong to the range. On an axis 0, 1, 2, 3 the range 1 to 2 gives the mask 0, 1,
    // 1, 0 and true; the range 1 to 1 keeps a single bin and gives false.
    if (range.LowerLimit > timeAxis[i] || timeAxis[i] > range.UpperLimit) {
      mask[i] = 0;
      continue;
    }
    if (first < 0) first = static_cast<int64_t>(i);
    last = static_cast<int64_t>(i);
  }
  return first >= 0 && first < last;
}

void calcRangeFromMask(const std::vector<float>& timeAxis, const std::vector<int32_t>& mask,
                       TFitRange& range) {
  // These values remain when no bin is set. They put the lower limit above the upper one on an
  // axis of positive times, so calcMaskFromRange finds no bin in such a range.
  range.UpperLimit = 0;
  range.LowerLimit = timeAxis.empty() ? 0 : timeAxis.back();
  // Axis and mask may differ in length; only the bins both of them have are looked at.
  const size_t n = std::min(timeAxis.size(), mask.size());
  for (size_t i = 0; i < n; ++i)
    if (mask[i] > 0) {
      range.LowerLimit = timeAxis[i];
      break;
    }
  // The test comes before the decrement, so the body sees n - 1 down to 0 and the unsigned index
  // cannot wrap inside it.
  for (size_t i = n; i-- > 0;)
    if (mask[i] > 0) {
      range.UpperLimit = timeAxis[i];
      break;
    }
}

bool CalcResol(const TImageFrame* frame, int32_t ch, double& resX, double& resY) {
  // On every false return resX and resY keep the caller's values.
  if (!frame || ch < 0 || ch >= static_cast<int32_t>(frame->FIndex.size())) return false;
  const TImageLayer* layer = frame->GetIntensity(ch);
  if (!layer || layer->Data().empty() || layer->Data()[0].empty()) return false;
  TInt64Matrix image(layer->Data().size());
  for (size_t x = 0; x < image.size(); ++x) {
    const auto& column = layer->Data()[x];
    image[x].resize(column.size());
    for (size_t y = 0; y < column.size(); ++y) {
      const float v = column[y];
      // Negative pixels and NaN fail the comparison and become 0. The cap at 9.0e18 lies below the
      // int64_t maximum of about 9.22e18, since converting a larger value would be undefined.
      image[x][y] = v > 0 ? static_cast<int64_t>(std::nearbyint(std::min<double>(v, 9.0e18))) : 0;
    }
  }
  TCalcPicResolutionFFT calc;
  double x = 0, y = 0;
  calc.CalcResolution(fdX, image, x);
  calc.CalcResolution(fdY, image, y);
  // The pixel size of the layer turns the calculated figures into lengths; it is the same for both
  // axes.
  resX = x * layer->PixelResolution();
  resY = y * layer->PixelResolution();
  return true;
}

// Wraps a value function so that empty phasors yield NaN and never reach it. G and S are captured
// by reference, so both layers must outlive the returned function.
TGetValue WithoutEmptyPhasors(TGetValue value, const TImageLayer& G, const TImageLayer& S) {
  return [value = std::move(value), &G, &S](THistogrammer* sender, int32_t parameter, int32_t pixel,
                                            double& result) {
    // Pixels are numbered down the columns: with a height of 100, pixel 250 is x = 2, y = 50. The
    // minimum of 1 avoids dividing by zero for an empty layer.
    const int32_t height = std::max(G.Height(), 1);
    const int32_t x = pixel / height, y = pixel % height;
    if (LayerValueAt(G, x, y) == 0 && LayerValueAt(S, x, y) == 0) {
      result = std::numeric_limits<double>::quiet_NaN();
      return;
    }
    value(sender, parameter, pixel, result);
  };
}

void CopyHistogrammer(const THistogrammer* source, THistogrammer* destination) {
  if (!source || !destination) return;
  // Only the set-up is transferred: value count, smoothing, weighting, parameters and enabled
  // cells. No histogram is calculated here.
  destination->Clear();
  destination->SetNumValues(source->GetNumValues());
  destination->SetSmoothingInChannels(source->SmoothingInChannels());
  const TWeightRecord weight = source->GetWeightRecord();
  if (weight.IsSet) destination->AddWeighting(weight.ParIndex, weight.GetValue);
  auto add = [destination](const THistogramParameter& p, THistogramAxis axis) {
    destination->AddParameter(p.FName, p.FParIdx, p.FParFrom, p.FParTo, p.NumBins(), p.FGetValue, axis,
                              p.FDefaultBinning, p.FGlobalBinning, p.FParUnit, p.FColor, false);
  };
  for (int32_t i = 0; i < source->GetNumX(); ++i) add(*source->GetXPar(i), axX);
  for (int32_t i = 0; i < source->GetNumY(); ++i) add(*source->GetYPar(i), axY);
  // The enabled flags are addressed by parameter index on both axes, so they can follow only after
  // all parameters have been added.
  for (int32_t x = 0; x < source->GetNumX(); ++x)
    for (int32_t y = 0; y < source->GetNumY(); ++y) destination->SetEnabled(x, y, source->GetEnabled(x, y));
}

TImgAnaITF* GetAnaInterface(const TImageFrame* frame, TImgAnaITFClass cls, int32_t anaIdx) {
  return frame ? GetAna(&frame->FImgAnaITFList, cls, anaIdx) : nullptr;
}

TAnalysisIndex* GetAnaIdx(const TImageFrame* frame, TImgAnaITFClass cls, int32_t anaIdx) {
  const TImgAnaITF* itf = GetAnaInterface(frame, cls, anaIdx);
  return itf ? itf->LayerIndex() : nullptr;
}

TColor IndexToColor(int32_t i, int32_t n) {
  // Dividing by n - 1 puts the first entry at the start of the scale and the last at its end: of 5
  // entries, number 4 lies at 4 of 4. A single entry divides by 1.
  return LTToColor(static_cast<float>(i), static_cast<float>(std::max(n - 1, 1)));
}

void LoadROILayersAvgVal(TImageFrames* frames, int32_t roi) {
  if (!frames) return;
  // The bit field is fetched once and applied to every frame and layer, indexed [x][y] like the
  // layer data.
  const TBoolMatrix mask = frames->ROIs().GetBitField(roi);
  if (mask.empty()) return;
  for (int32_t f = 0; f < frames->Count(); ++f) {
    const TImageFrame* frame = frames->Items(f);
    if (!frame || !frame->HasBeenLoaded()) continue;
    for (int32_t l = 0; l < frame->Count(); ++l) {
      TImageLayer* layer = frame->Items(l);
      const auto& data = layer->Data();
      // Each column adds up its own part and takes the lock once, not once per pixel. The columns
      // may finish in any order, so the last digits of the sum can vary between runs.
      std::mutex sumLock;
      double sum = 0;
      std::atomic<int64_t> count{0};
      ParallelFor(static_cast<int64_t>(mask.size()), [&](int64_t xi, int32_t) {
        const auto x = static_cast<size_t>(xi);
        double part = 0;
        int64_t n = 0;
        for (size_t y = 0; y < mask[x].size(); ++y)
          // A mask larger than the layer covers no pixel beyond it.
          if (mask[x][y] && x < data.size() && y < data[x].size()) {
            part += data[x][y];
            ++n;
          }
        // Relaxed order is enough because the count is read only after ParallelFor has returned;
        // the code relies on all columns being done by then.
        count.fetch_add(n, std::memory_order_relaxed);
        std::lock_guard lock(sumLock);
        sum += part;
      });
      // An ROI that covers no pixel of the layer stores 0, because the divisor is at least 1.
      layer->SetROIAvgValue(roi, sum / static_cast<double>(std::max<int64_t>(count.load(), 1)));
    }
  }
}

namespace {

double FloatTag(TVMRObject& file, const char* name, double fallback) {
  double v = fallback;
  // The fallback is returned explicitly, so whatever a failed read may have left in v does not
  // matter.
  return file.GetParameterAsFloat(name, v, -1, true) ? v : fallback;
}
int64_t IntTag(TVMRObject& file, const char* name, int64_t fallback) {
  int64_t v = fallback;
  return file.GetParameterAsInt(name, v, -1, true) ? v : fallback;
}
std::string StringTag(TVMRObject& file, const char* name, int32_t idx) {
  std::string v;
  return file.GetParameterAsString(name, v, idx, true) ? v : std::string();
}

// Entry i's value and unit: the float tag named by "SeriesIdent" i, and "SeriesIdentUnit" i.
TSeriesParameterItem SeriesEntry(TVMRObject& file, int32_t i, std::string name) {
  TSeriesParameterItem item;
  item.Name = std::move(name);
  const std::string ident = StringTag(file, "SeriesIdent", i);
  double value = 0;
  // The value is found in two steps: the first tag holds the name of the second. If either is
  // missing, the item keeps its default value.
  if (!ident.empty() && file.GetParameterAsFloat(ident, value, -1, true))
    item.Value = static_cast<float>(value);
  item.VUnit = StringTag(file, "SeriesIdentUnit", i);
  return item;
}

}  // namespace

void LoadSDVRDataBasic(int32_t frameNr, TImageLayer* layer, TVMRObject* sdvrFile) {
  if (!layer || !sdvrFile) return;
  try {
    TVMRObject& f = *sdvrFile;
    // The origin is the header's offset plus the sample position; Z has no such second part.
    layer->SetX0(static_cast<float>(FloatTag(f, "ImgHdr_X0", 0) + FloatTag(f, "ImgSamplePosX", 0)));
    layer->SetY0(static_cast<float>(FloatTag(f, "ImgHdr_Y0", 0) + FloatTag(f, "ImgSamplePosY", 0)));
    layer->SetZ0(static_cast<float>(FloatTag(f, "ImgHdr_Z0", 0)));
    const int64_t pixX = IntTag(f, "ImgHdr_PixX", 1), pixY = IntTag(f, "ImgHdr_PixY", 1);
    // A header's size is the file's word; one beyond what an image can hold would only allocate.
    constexpr int64_t kMaxSide = 1 << 16;
    // A side of 65536 still passes. A rejected size leaves the layer with its new origin but
    // without resolution, GUID, frame number or series.
    if (pixX < 0 || pixY < 0 || pixX > kMaxSide || pixY > kMaxSide) return;
    layer->SetDataLength(static_cast<int32_t>(pixX), static_cast<int32_t>(pixY));
    layer->SetPixelResolution(static_cast<float>(FloatTag(f, "ImgHdr_PixResol", 1.0)));
    layer->SetRawDataGUID(StringTag(f, "File_GUID", -1));
    // This has to come before the series parameters, whose Z position is calculated from the
    // layer's frame number.
    layer->SetFrameNumber(frameNr);
    LoadSDVRSeriesParameter(layer, sdvrFile);
  } catch (...) {
    // The layer keeps what was set before the fault.
  }
}

void LoadSDVRSeriesParameter(TImageLayer* layer, TVMRObject* sdvrFile) {
  if (!layer || !sdvrFile) return;
  TVMRObject& f = *sdvrFile;
  int64_t d = 0;
  if (f.GetParameterAsInt("SeriesDimension", d, -1, true) && d > 0) {
    // The two-dimensional special case goes first, since the general loop would take over its
    // labels as stored.
    if (d == 2 && LoadSDVRSeriesParFix2D(layer, sdvrFile)) return;
    TSeriesParameter series;
    // The dimension comes from the file, so the number of entries is limited to 64.
    for (int32_t i = 0; i < std::min<int64_t>(d, 64); ++i)
      series.push_back(SeriesEntry(f, i, StringTag(f, "SeriesLabel", i)));
    layer->SetSeriesParameter(std::move(series));
    return;
  }
  int64_t stack = -1;
  if (f.GetParameterAsInt("ImgHdr_StackDesc", stack, -1, true) && stack == 0) {
    TSeriesParameterItem z;
    z.Name = "Z-Position";
    // The plane's height is the start plus frame number times step: with a start of 10, a step of
    // 0.5 and frame 4 it is 12. A negative frame number counts as 0.
    z.Value = static_cast<float>(FloatTag(f, "ImgHdr_Z0", 0) +
                                 std::max(layer->FrameNumber(), 0) * FloatTag(f, "ImgHdr_PixResolZ", 0));
    z.VUnit = "µm";
    layer->SetSeriesParameter({z});
  }
}

bool LoadSDVRSeriesParFix2D(TImageLayer* layer, TVMRObject* sdvrFile) {
  if (!layer || !sdvrFile) return false;
  TVMRObject& f = *sdvrFile;
  int64_t d = 0;
  if (!f.GetParameterAsInt("SeriesDimension", d, -1, true) || d != 2) return false;
  // StringTag gives an empty string for a missing tag as well, so a file without the second label
  // matches too.
  if (StringTag(f, "SeriesLabel", 0) != "Y-Position" || !StringTag(f, "SeriesLabel", 1).empty()) return false;
  // Only the names are replaced; values and units still come from entries 0 and 1.
  layer->SetSeriesParameter({SeriesEntry(f, 0, "X-Position"), SeriesEntry(f, 1, "Y-Position")});
  return true;
}

void LoadSDVRData(int32_t frameNr, TImageLayer* layer, TVMRObject* sdvrFile, TVMRImagePixValue* image,
                  const TGUID& resultFileGUID) {
  if (!layer || !sdvrFile || !image) return;
  try {
    // This call catches its own exceptions, so the image's properties below are set even when
    // reading the header failed halfway.
    LoadSDVRDataBasic(frameNr, layer, sdvrFile);
    layer->SetResultFileGUID(GUIDToString(resultFileGUID));
    layer->SetBinning(image->PixelBinning());
    layer->SetName(image->Name());
    layer->SetDataUnit(image->VUnit());
    layer->SetDataPrefix(image->Prefix());
    layer->SetOoM(image->Factor());
    layer->SetDataDecimals(static_cast<int32_t>(image->Decimals()));
    layer->SetColor(0xFFFFFF);
    // The image's run-time class selects the layer kind, and any class other than these two is
    // treated as RGB.
    if (dynamic_cast<TVMRIntensityImage*>(image)) {
      layer->SetImageLayerKind(ilkIntensity);
      layer->SetAnaDispName("0@Fast LT");
    } else if (dynamic_cast<TVMRFastLTImage*>(image)) {
      layer->SetImageLayerKind(ilkRainbow);
      layer->SetAnaDispName("0@Fast LT");
    } else {
      layer->SetImageLayerKind(ilkRGB);
      layer->SetAnaDispName("0@Intensity");
    }
  } catch (...) {
  }
}

void SetDefaultLayerProps(TImageLayer* layer, TImageLayerKind kind) {
  if (!layer) return;
  struct TDefaults {
    const char *Name, *Unit, *Prefix;
    float OoM;
    int32_t Decimals;
    const char* AnaDispName;
  };
  static constexpr TDefaults kDefaults[] = {
      {"Fast Lifetime", "s", "n", 1e-9f, 2, "0@Fast LT"},  // ilkRainbow
      {"Intensity", "Cnts", "", 1, 0, "0@Fast LT"},        // ilkIntensity
      {"Intensity", "Cnts", "", 1, 1, "0@Intensity"},      // ilkRGB
  };
  // The table order must follow the values of TImageLayerKind. Kinds above 2 take the last row,
  // yet the layer is still given the kind that was passed in.
  const TDefaults& d = kDefaults[std::min<size_t>(kind, 2)];
  layer->SetName(d.Name);
  layer->SetDataUnit(d.Unit);
  layer->SetDataPrefix(d.Prefix);
  layer->SetOoM(d.OoM);
  layer->SetDataDecimals(d.Decimals);
  layer->SetAnaDispName(d.AnaDispName);
  layer->SetBinning(1);
  layer->SetColor(0xFFFFFF);
  layer->SetImageLayerKind(kind);
}

}  // namespace vsk
