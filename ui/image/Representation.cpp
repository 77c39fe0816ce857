/*
 * Draws one view of an image: its layers coloured into a pixel map, and a legend with histogram
 * for each layer. AddIndex decides which layers may be combined, and GetDrawType derives the kind
 * of picture from them. Draw sizes the maps, colours them through one of the Make methods, then
 * draws the legends and prepares the section. Colouring works on bottom-up copies of the layers in
 * FDataTCL, on the GPU first and on the processor when that fails. The remaining methods convert
 * between screen and image positions and find the legend under the pointer.
 */
#include "ui/image/Representation.h"

#include <algorithm>
#include <cmath>

#include "ui/image/deconv/Deconvolve.h"
#include "fitting/opencl/OpenCLDevice.h"
#include "foundation/ColorSchemes.h"
#include "foundation/WorkerPool.h"
#include "platform/Rounding.h"
#include "platform/TypeName.h"
#include "ui/image/ImgAnaITF.h"
#include "ui/image/StackText.h"

namespace vsk {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

// Packs opaque alpha, red, green and blue from the top byte down, the layout of a Format_RGB32
// pixel, so that the result can be written straight into a scan line.
inline uint32_t ToPixel(TColor c) {
  return kOpaque | static_cast<uint32_t>(GetRValue(c)) << 16 | static_cast<uint32_t>(GetGValue(c)) << 8 |
         GetBValue(c);
}

// The histogram bin of a legend position: rounded, saturated at ±2147483647.
int32_t BinOf(double v) {
  if (v <= -2147483647.0) return -2147483647;
  if (v >= 2147483647.0) return 2147483647;
  return RoundToInt32(v);
}

const char* StageText(TColoringStage stage) {
  switch (stage) {
    case cgsNoDevice:
    case cgsCommandQueue:
      return "MakeColoringGPU failed: Commandqueue";
    case cgsSizes:
      return "MakeColoringGPU failed: PixelMap.";
    case cgsWrite:
      return "MakeColoringGPU failed: WriteBuffer/WriteImage2D.";
    case cgsProgram:
      return "MakeColoringGPU failed: GPUProg";
    case cgsKernel:
      return "MakeColoringGPU failed: Kernel";
    case cgsSetArg:
      return "MakeColoringGPU failed: Kernel issue: SetArg";
    // An execution failure shares the text after the switch. cgsDone is listed for completeness of
    // the cases; MakeColoringGPU asks for a text only when the stage is another one.
    case cgsExecute:
    case cgsDone:
      break;
  }
  return "MakeColoringGPU failed: Execute.";
}

}  // namespace

TRepresentation::TRepresentation(TRepresentationHost& AImageViewer, const std::string& Title, bool IsFixed)
    : FIsFixed(IsFixed),
      FImageViewer(AImageViewer),
      FTitle(Title),
      FTitleDisplay(Title),
      FReprHintText("Representation|Representation_Main") {
  // No layer is present yet, so this makes the plain black pixel map and no rainbow map.
  SizeMaps(10, 10);
  FColorPalette = PaletteToCL(Rainbow());
}

// --- layers --------------------------------------------------------------------------------

TImageFrame& TRepresentation::FrameOf(int32_t ImageIndex, int32_t FrameNumber) const {
  TImageFrames& image = FImageViewer.Image(ImageIndex);
  TImageFrame* frame = FrameNumber < 0 ? image.IntegratedFrame() : image.Items(FrameNumber);
  if (!frame)
    throw std::out_of_range("TRepresentation: image " + std::to_string(ImageIndex) + " has no frame");
  return *frame;
}

TImageLayer& TRepresentation::LayerAt(int32_t Idx) const {
  // The frame number comes from the first record's image and is applied to the images of all
  // records, so the layers of a view are taken at the same frame. Without records, at() throws.
  const TDataIndexRecord& first = FDataIndices.at(0);
  const TDataIndexRecord& rec = FDataIndices.at(static_cast<size_t>(Idx));
  return *FrameOf(rec.Image, FImageViewer.Image(first.Image).ActiveFrame()).Items(rec.Layer);
}

TImageLayer* TRepresentation::GetLayer(const TDataIndexRecord& DataIndex) const {
  // A record outlives its layer while a load puts a new frame in place before the views follow it.
  if (DataIndex.Image < 0 || DataIndex.Image >= FImageViewer.ImageCount()) return nullptr;
  const TImageFrames& image = FImageViewer.Image(DataIndex.Image);
  // Unlike LayerAt, this takes the active frame of the record's own image, and it checks each
  // index before use.
  const int32_t number = image.ActiveFrame();
  const TImageFrame* frame =
      number < 0 ? image.IntegratedFrame() : number < image.Count() ? image.Items(number) : nullptr;
  return frame && DataIndex.Layer >= 0 && DataIndex.Layer < frame->Count() ? frame->Items(DataIndex.Layer)
                                                                             : nullptr;
}

// One intensity layer gives grey, one layer of another kind rainbow; two layers of different kinds
// give modulated, and two of the same kind or more than two give colours.
TDrawType TRepresentation::GetDrawType() const {
  if (FNumDataIndices == 0) return dtGray;
  if (FNumDataIndices == 1) return LayerAt(0).ImageLayerKind() == ilkIntensity ? dtGray : dtRainbow;
  if (FNumDataIndices == 2)
    return LayerAt(0).ImageLayerKind() != LayerAt(1).ImageLayerKind() ? dtModulated : dtColors;
  return dtColors;
}

int32_t TRepresentation::AddIndex(int32_t ImageIndex, int32_t LayerIndex, bool ScaleProvided,
                                  double AScaleLower, double AScaleUpper) {
  const int32_t frameNumber = FImageViewer.Image(ImageIndex).ActiveFrame();
  TImageLayer& added = *FrameOf(ImageIndex, frameNumber).Items(LayerIndex);
  // An empty or grey view takes a layer of any kind. A rainbow view accepts an intensity, which
  // makes it modulated, and a colour view accepts further intensities; a modulated view is full. A
  // refusal returns -1 before anything has been changed.
  switch (GetDrawType()) {
    case dtGray:
      break;
    case dtRainbow:
    case dtColors:
      if (added.ImageLayerKind() != ilkIntensity) return -1;
      break;
    case dtModulated:
      return -1;
  }
  FImageViewer.UpdateScaleBar();
  for (int32_t i = 0; i < FNumDataIndices; ++i) FLegendMaps[static_cast<size_t>(i)].reset();

  // The per-layer vectors grow together, as the drawing code uses one index for all of them.
  ++FNumDataIndices;
  const auto n = static_cast<size_t>(FNumDataIndices);
  FLegendRects.resize(n);
  FDataIndices.resize(n);
  FPat.resize(n);
  FActive.resize(n);
  FLegendMaps.resize(n);
  FSectionCurves.Curves.resize(n);
  TDataIndexRecord& rec = FDataIndices.back();
  rec.Image = ImageIndex;
  rec.Layer = LayerIndex;
  rec.BaryPrc = 0;

  // Goes over the earlier layers too: their curves are filled again, and each returns to full
  // amplitude, active state and an empty legend map.
  for (size_t i = 0; i < n; ++i) {
    const TImageLayer& layer = *FrameOf(FDataIndices[i].Image, frameNumber).Items(FDataIndices[i].Layer);
    TCurveData& curve = FSectionCurves.Curves[i];
    curve.CurveName = layer.Name();
    curve.CurveIndex = static_cast<int32_t>(i);
    curve.CurveColor = static_cast<TColor>(layer.Color());
    curve.XAxisTitle = "Position";
    curve.XAxisUnit = "m";
    curve.YAxisTitle = layer.Name();
    curve.YAxisUnit = layer.DataPrefix() + layer.DataUnit();
    curve.ImageLayerKind = layer.ImageLayerKind();
    FPat[i] = 1;
    FActive[i] = true;
    FLegendMaps[i] = std::make_unique<QImage>();
  }
  if (ScaleProvided) {
    rec.SetScaleMin(AScaleLower);
    rec.SetScaleMax(AScaleUpper);
  } else {
    rec.SetScaleMin(added.Stats().ScaleLower());
    rec.SetScaleMax(added.Stats().ScaleUpper());
  }
  // Linked after the limits are set: SetScaleMin and SetScaleMax would otherwise write the layer's
  // own range into a locked parameter and change the scale of the other views that share it. From
  // here on, a locked parameter's limits are the ones read.
  rec.SetOutputParam(added.AnalysisParam());
  // Makes UpdateDataTCL refill the planes even if their total size happens to match the old one.
  FDataChanged = true;
  FImageViewer.SectionChanged();
  return 0;
}

int32_t TRepresentation::AddIndexLastAdded(int32_t LayerIndex, bool ScaleProvided, double AScaleLower,
                                           double AScaleUpper) {
  return AddIndex(FImageViewer.ImageCount() - 1, LayerIndex, ScaleProvided, AScaleLower, AScaleUpper);
}

// Leaves the legend rectangles, curves and colouring planes behind; the next AddIndex resizes the
// first two and has the planes refilled.
void TRepresentation::Clear() {
  for (int32_t i = 0; i < FNumDataIndices; ++i) FLegendMaps[static_cast<size_t>(i)].reset();
  FDataIndices.clear();
  FNumDataIndices = 0;
}

// Follows the viewer's list after an image has left it: with image 1 removed, a record on image 3
// moves to 2. A record on the removed image keeps its number, so ReferencesImage has to be asked
// beforehand.
void TRepresentation::ImageRemoved(int32_t ImageIndex) {
  for (TDataIndexRecord& rec : FDataIndices)
    if (rec.Image > ImageIndex) --rec.Image;
}

bool TRepresentation::ReferencesImage(int32_t ImageIndex) const {
  for (int32_t i = 0; i < FNumDataIndices; ++i)
    if (FDataIndices[static_cast<size_t>(i)].Image == ImageIndex) return true;
  return false;
}

// Writes through the record, so with a locked parameter the new limits apply to all records that
// share it.
void TRepresentation::SetScale(int32_t AIdx, double AScaleLower, double AScaleUpper) {
  if (AIdx < 0 || AIdx >= static_cast<int32_t>(FDataIndices.size())) return;
  FDataIndices[static_cast<size_t>(AIdx)].SetScaleMin(AScaleLower);
  FDataIndices[static_cast<size_t>(AIdx)].SetScaleMax(AScaleUpper);
}

TDataIndexRecord TRepresentation::GetDataIndex(int32_t Idx) const {
  // Returned by value: changes to it do not reach the view. An unknown index gives a record with
  // -1 in its numbers and limits, and no parameter.
  if (Idx >= 0 && Idx < FNumDataIndices) return FDataIndices[static_cast<size_t>(Idx)];
  TDataIndexRecord none;
  none.Image = none.Layer = none.BaryPrc = -1;
  none.FScaleMin = none.FScaleMax = -1;
  return none;
}

bool TRepresentation::GetActive(int32_t Idx) const {
  return Idx >= 0 && Idx < FNumDataIndices && FActive[static_cast<size_t>(Idx)];
}

const QImage* TRepresentation::GetLegendmap(int32_t Idx) const {
  if (Idx < 0 || Idx >= static_cast<int32_t>(FLegendMaps.size())) return nullptr;
  return FLegendMaps[static_cast<size_t>(Idx)].get();
}

// --- drawing -------------------------------------------------------------------------------

void TRepresentation::SizeMaps(int32_t w, int32_t h) {
  w = std::max(0, w), h = std::max(0, h);
  // Only the views of a parameter in the colour table (alone or modulated by an intensity) keep
  // its colours apart: the others hold no second picture (four bytes a pixel).
  const TDrawType type = FNumDataIndices > 0 ? GetDrawType() : dtGray;
  const bool rainbow = type == dtModulated || type == dtRainbow;
  if (!rainbow) FRainbowMap = QImage();
  for (QImage* map : {&FPixelMap, &FRainbowMap}) {
    if (map == &FRainbowMap && !rainbow) continue;
    // A map that already has the right size and format keeps its pixels, on which Draw relies when
    // the image update is blocked.
    if (map->width() != w || map->height() != h || map->format() != QImage::Format_RGB32) {
      *map = QImage(w, h, QImage::Format_RGB32);
      map->fill(kOpaque);
    }
  }
}

void TRepresentation::Draw(const std::vector<double>& Amps, const std::vector<bool>& Active,
                           bool BlockImgUpdate) {
  if (FNumDataIndices == 0) {
    SizeMaps(10, 10);
    FPixelMap.fill(kOpaque);
    FRainbowMap.fill(kOpaque);
    return;
  }
  SizeMaps(FImageViewer.PixX(), FImageViewer.PixY());
  const TDrawType drawType = GetDrawType();
  // When blocked, the last picture stays and the steps below still run, so legends and section
  // follow a change without a new colouring.
  if (!BlockImgUpdate) {
    switch (drawType) {
      case dtGray:
        // A single intensity layer is coloured in grey mode if its data are integers, otherwise by
        // the colour mix with just one layer.
        if (LayerAt(0).IsInteger())
          MakeGray(Amps, Active);
        else
          MakeColors(Amps, Active);
        break;
      case dtRainbow:
        MakeRainbow(Amps, Active);
        break;
      case dtModulated:
        MakeModulated(Amps, Active);
        break;
      case dtColors:
        MakeColors(Amps, Active);
        break;
    }
  }
  // Starts from the plain title each time, so the suffix is not appended again with every drawing.
  FTitleDisplay = FTitle;
  if (std::any_of(FDeconvPars.begin(), FDeconvPars.end(),
                  [](const auto& s) { return s && s->FDecPar && s->FDecPar->DoDeconv; }))
    FTitleDisplay += " (deconvolved)";
  for (int32_t i = 0; i < FNumDataIndices; ++i) DrawLegend(i, drawType);
  FImageViewer.SectionPrep(*this);
  // An inactive layer's curve turns grey. While a section fit is present, the curve colours are
  // left as they are.
  if (!FImageViewer.HasSectionFit())
    for (int32_t i = 0; i < FNumDataIndices; ++i)
      FSectionCurves.Curves[static_cast<size_t>(i)].CurveColor =
          FActive[static_cast<size_t>(i)] ? static_cast<TColor>(LayerAt(i).Color()) : 0x888888;
}

void TRepresentation::DrawToBitmap(QImage& BitMap) {
  // Empty lists mean full amplitude and all layers active, so the picture does not depend on
  // dimming or on layers switched off. The legends still follow FActive.
  Draw({}, {}, false);
  if (FNumDataIndices == 0) return;
  BitMap = FPixelMap.copy();
}

void TRepresentation::DrawThumbnail(QImage& Thumbnail, bool Release) {
  Draw({}, {}, false);
  if (FNumDataIndices == 0) return;
  // Shrinks with the aspect ratio kept; a picture that already fits is copied at its own size and
  // not enlarged.
  if (FPixelMap.width() > kThumbnailSide || FPixelMap.height() > kThumbnailSide)
    Thumbnail = FPixelMap.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  else
    Thumbnail = FPixelMap.copy();
  // Gives the memory back until the next Draw, where SizeMaps makes black maps again. That drawing
  // must not block the image update, or the picture stays black.
  if (Release) FPixelMap = FRainbowMap = QImage();
}

void TRepresentation::LegendMapforSVG() {
  // Two rows are fewer than the three from which DrawLegend adds the histogram, so plain colour
  // bars result. The rectangles keep this height afterwards.
  for (TRepRect& r : FLegendRects) r.Bottom = r.Top + 2;
  Draw(FPat, FActive, false);
}

// Ends a running countdown early: the amplitudes go back to 1, which ColoringInput turns into full
// brightness, and the view is redrawn. Without a countdown nothing is drawn.
void TRepresentation::ClearTimer() {
  if (FTimerCountDown <= 0) return;
  FTimerCountDown = 0;
  std::fill(FPat.begin(), FPat.end(), 1.0);
  Draw(FPat, FActive, false);
}

void TRepresentation::DrawLegend(int32_t Idx, TDrawType drawType) {
  const auto i = static_cast<size_t>(Idx);
  const TImageLayer& layer = LayerAt(Idx);
  const TDataIndexRecord& rec = FDataIndices[i];
  const int32_t W = kLegendWidth, height = std::max(0, FLegendRects[i].Height());
  QImage& map = *(FLegendMaps[i] ? FLegendMaps[i] : (FLegendMaps[i] = std::make_unique<QImage>()));
  map = QImage(W, height, QImage::Format_RGB32);
  map.fill(kOpaque);
  const std::vector<double>& histo = layer.Histogram();
  const auto G = static_cast<int32_t>(histo.size());
  double S = layer.HistoMax() - layer.HistoMin();
  // A histogram over a single value has no width; 1 avoids the division by zero in the bin
  // positions below.
  if (S == 0) S = 1;
  const double smin = rec.GetScaleMin(), smax = rec.GetScaleMax();
  const bool active = FActive[i];
  double total = 0, sum = 0;
  // Runs over W + 1 positions, so both ends of the scale count towards the barycentre.
  for (int32_t h = 0; h <= W; ++h) {
    TColor c;
    const auto grey = static_cast<uint8_t>(RoundToInt32(255.0 / W * h));
    if (drawType == dtGray || drawType == dtColors)
      c = active ? InterpolCol(static_cast<TColor>(layer.Color()), clBlack, static_cast<float>(100.0 * h / W))
                 : RGBToColor(grey, grey, grey);
    else
      c = layer.ImageLayerKind() == ilkIntensity
              ? RGBToColor(grey, grey, grey)
              : SchemeCol(static_cast<float>(static_cast<double>(h) / W), Rainbow());
    // Each column covers half a column to either side of its value. With a width of 100, a scale
    // of 2 to 4 and 100 bins over 0 to 10, column 50 spans 2.99 to 3.01, and both ends round to
    // bin 30.
    int32_t lo = BinOf((smin + (h - 0.5) / W * (smax - smin) - layer.HistoMin()) / S * G);
    int32_t hi = BinOf((smin + (h + 0.5) / W * (smax - smin) - layer.HistoMin()) / S * G);
    double f = 0;
    // Columns wholly outside the histogram stay at 0. Clamping alone would repeat the first or
    // last bin across that part of the legend.
    if (!((lo < 0 && hi < 0) || (lo >= G && hi >= G))) {
      const int32_t top = std::max(0, G - 1);
      lo = std::clamp(lo, 0, top);
      hi = std::clamp(hi, 0, top);
      // A scale whose lower limit exceeds its upper one yields the bins in reverse.
      if (lo > hi) std::swap(lo, hi);
      // Takes the highest bin rather than the sum, so a narrow peak stays visible when many bins
      // share a column.
      for (int32_t b = lo; b <= hi && b < G; ++b) f = std::max(f, histo[static_cast<size_t>(b)]);
    }
    total += f;
    sum += f * h;
    // Leaves the top tenth free: at a height of 21, a value of 1 puts the curve on row 2, 0.5 on
    // row 11 and 0 on row 20.
    int32_t y = RoundToInt32((height - 1) * (1 - 0.9 * f));
    // A value too high for the legend is drawn like 1.
    if (y < 0 || y > height) {
      f = 1;
      y = RoundToInt32((height - 1) * (1 - 0.9 * f));
    }
    if (h >= W) continue;  // the last column lies on the bitmap's edge
    const uint32_t pc = ToPixel(c), tint = ToPixel(InterpolCol(clWhite, c, 50));
    for (int32_t row = 0; row < height; ++row) {
      uint32_t p = pc;
      // The colour fills the space above the curve, a black pixel marks the curve, and a lighter
      // tint fills the area below it.
      if (height >= 3) p = row < y ? pc : row == y ? kOpaque : tint;
      reinterpret_cast<uint32_t*>(map.scanLine(row))[h] = p;
    }
  }
  // The weighted mean column in percent of the width: a mean of 30 on a width of 120 gives 25.
  // With no visible counts it is 50, the middle. GetOverLegendInfo compares the pointer with it.
  FDataIndices[i].BaryPrc = total > 0 ? RoundToInt32(sum * 100 / total / W) : 50;
}

// --- colouring -----------------------------------------------------------------------------

double TRepresentation::NrmData(int32_t Idx, int32_t X, int32_t Y) const {
  const TDataIndexRecord& rec = FDataIndices.at(static_cast<size_t>(Idx));
  const double lo = rec.GetScaleMin(), hi = rec.GetScaleMax();
  // A scale without positive width gives 0.5, and the data are not read. Otherwise 150 on a scale
  // from 100 to 300 gives 0.25, and values outside the scale end at 0 or 1.
  double r = 0.5;
  if (hi - lo > 0)
    r = (LayerAt(Idx).Data().at(static_cast<size_t>(X)).at(static_cast<size_t>(Y)) - lo) / (hi - lo);
  return std::clamp(r, 0.0, 1.0);
}

void TRepresentation::UpdateDataTCL() {
  const int32_t w = FImageViewer.PixX(), h = FImageViewer.PixY();
  const size_t plane = static_cast<size_t>(std::max(0, w)) * static_cast<size_t>(std::max(0, h));
  const size_t n = static_cast<size_t>(FNumDataIndices);
  // The size shows a change of view dimensions or layer count, but not new values in the same
  // layers: whoever changes those must set FDataChanged, or the old planes are coloured again.
  if (!FDataChanged && !FDataTCL.empty() && FDataTCL.size() == n * plane) return;
  FDataChanged = false;
  FDataTCL.assign(n * plane, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    const TImageLayer& layer = LayerAt(static_cast<int32_t>(i));
    // Declared outside the settings loop, since data may point to it until the plane is filled.
    TSingleMatrix deconvolved;
    const TSingleMatrix* data = &layer.Data();
    if (layer.DoDeconvolution() && layer.ImageLayerKind() == ilkIntensity) {
      // The first enabled setting for this layer is applied and the search ends; with none, the
      // layer's own data are used.
      for (const auto& sett : FDeconvPars) {
        if (!sett || sett->FIdx != static_cast<int32_t>(i) || !sett->FDecPar || !sett->FDecPar->DoDeconv)
          continue;
        // The lower limit keeps the division below from running into a resolution of 0.
        const double resol = std::max(GetPixResol(), 1e-10);
        const int32_t binning = layer.CreatorITFLink() ? layer.CreatorITFLink()->PixBinning() : 1;
        deconvolved = Deconvolve(layer.Data(), *sett->FDecPar, 0.001 / resol, binning);
        data = &deconvolved;
        break;
      }
    }
    // Rows bottom-up; a layer smaller than the view counts as 0 outside.
    float* dst = FDataTCL.data() + i * plane;
    // With a view 4 wide and 3 high, the pixel x = 1, y = 0 goes to (3 - 1 - 0) × 4 + 1 = 9, in
    // the last row of the plane.
    for (size_t x = 0; x < std::min<size_t>(static_cast<size_t>(std::max(0, w)), data->size()); ++x) {
      const auto& column = (*data)[x];
      for (size_t y = 0; y < std::min<size_t>(static_cast<size_t>(std::max(0, h)), column.size()); ++y)
        dst[(static_cast<size_t>(h) - 1 - y) * static_cast<size_t>(w) + x] = column[y];
    }
  }
}

TColoringInput TRepresentation::ColoringInput(const std::vector<double>& Amps,
                                              const std::vector<bool>& Active, int32_t MainIndex,
                                              int32_t SmoothPxls, int32_t IntIdx, int32_t LTIdx) {
  // Has to come first: the result points to FDataTCL instead of copying it, so it describes the
  // planes as they are until the next refill.
  UpdateDataTCL();
  TColoringInput in;
  const auto n = static_cast<size_t>(FNumDataIndices);
  in.MainIndex = MainIndex;
  in.SmoothPxls = SmoothPxls;
  in.IntIdx = IntIdx;
  in.LTIdx = LTIdx;
  for (size_t i = 0; i < n; ++i) {
    // Dimmed layers keep at least half their brightness.
    in.RelA.push_back(Amps.size() == n ? static_cast<float>(Amps[i] / 2 + 0.5) : 1.0f);
    // An empty list means that all layers are active, while a layer past the end of a shorter list
    // counts as inactive and gets the inactive colour.
    const bool active = Active.empty() || (i < Active.size() && Active[i]);
    in.MixClrs.push_back(ColorToCL(active ? static_cast<TColor>(LayerAt(static_cast<int32_t>(i)).Color())
                                          : kInactiveLayerColor));
    // The limits are read anew for each colouring and through the lock, so a change of scale needs
    // no refill of the planes.
    in.ScaleMin.push_back(static_cast<float>(FDataIndices[i].GetScaleMin()));
    in.ScaleMax.push_back(static_cast<float>(FDataIndices[i].GetScaleMax()));
  }
  in.SharedData = &FDataTCL;
  in.DataDimX = FImageViewer.PixX();
  in.DataDimY = FImageViewer.PixY();
  return in;
}

void TRepresentation::MakeColoringGPU(const std::vector<double>& Amps, const std::vector<bool>& Active,
                                      int32_t MainIndex, int32_t SmoothPxls, int32_t IntIdx, int32_t LTIdx) {
  try {
    TColoringInput in = ColoringInput(Amps, Active, MainIndex, SmoothPxls, IntIdx, LTIdx);
    in.PaletteClrs = FColorPalette;
    const auto w = static_cast<size_t>(std::max(0, FPixelMap.width())),
               h = static_cast<size_t>(std::max(0, FPixelMap.height()));
    // The kernel writes into these buffers and not into the pictures, so a failed run leaves the
    // last picture unchanged.
    std::vector<uint32_t> maps[2];
    TColoringRun run;
    // The kernel works on the viewer's dimensions and writes whole pictures of them: maps of
    // another size (not yet sized for this data) would be written past their end.
    if ((MainIndex >= cmModulated && FPixelMap.size() != FRainbowMap.size()) || FPixelMap.width() != in.DataDimX ||
        FPixelMap.height() != in.DataDimY) {
      run.Stage = cgsSizes;
    } else if (!OpenCLDevice()) {
      run.Stage = cgsNoDevice;  // before the maps are made: the processor colours at once
    } else {
      for (int m = 0; m < 2; ++m) maps[m].assign(w * h, 0);
      run = RunColoringKernel(in, maps[0].data(), maps[1].data(), maps[0].data(), maps[1].data());
    }
    switch (run.Stage) {
      case cgsDone:
        break;
      case cgsNoDevice:
      case cgsCommandQueue:
        FImageViewer.LogError("CommandQueue issue");
        break;
      case cgsProgram:
        FImageViewer.LogError("GPUProg issue");
        break;
      case cgsKernel:
        FImageViewer.LogError("Kernel issue");
        break;
      default:
        break;
    }
    // A failed stage becomes an exception, which the handler below logs and passes on; Colorize
    // answers it with the processor path.
    if (run.Stage != cgsDone) throw EColoringGPU(StageText(run.Stage));
    for (size_t r = 0; r < h; ++r) {
      // Buffer row 0 is the bottom of the picture, like the planes from UpdateDataTCL, so the rows
      // are turned over here. Alpha is set because the map must hold opaque pixels.
      auto* line = reinterpret_cast<uint32_t*>(FPixelMap.scanLine(static_cast<int>(h - 1 - r)));
      for (size_t x = 0; x < w; ++x) line[x] = kOpaque | maps[0][r * w + x];
      if (MainIndex >= cmModulated) {
        auto* rline = reinterpret_cast<uint32_t*>(FRainbowMap.scanLine(static_cast<int>(h - 1 - r)));
        for (size_t x = 0; x < w; ++x) rline[x] = kOpaque | maps[1][r * w + x];
      }
    }
  } catch (const std::exception& e) {
    GPULog(gsWarning, "MakeColoringGPU failed: " + ExceptionClassName(e) + ": " + e.what());
    GPULog(gsWarning, StackText());
    throw;
  }
}

void TRepresentation::Colorize(const std::vector<double>& Amps, const std::vector<bool>& Active,
                               int32_t MainIndex, int32_t SmoothPxls, int32_t IntIdx, int32_t LTIdx,
                               bool logFailure) {
  try {
    MakeColoringGPU(Amps, Active, MainIndex, SmoothPxls, IntIdx, LTIdx);
    // Any standard exception leads on to the processor, a missing device included, so the caller
    // gets a picture without knowing which path made it.
    return;
  } catch (const std::exception&) {
    if (logFailure) FImageViewer.LogError("GPUColoring failed");
  }
  // The processor colours the same data as the kernel would, deconvolved layers included.
  const TColoringInput in = ColoringInput(Amps, Active, MainIndex, SmoothPxls, IntIdx, LTIdx);
  // Maps or input of unequal size end the colouring here, before a row is written past a map's
  // end; the old picture stays.
  if (!in.Consistent() || FPixelMap.width() != in.DataDimX || FPixelMap.height() != in.DataDimY) return;
  const TSchemeTable scheme(Rainbow());
  const bool rainbow = MainIndex >= cmModulated && FRainbowMap.size() == FPixelMap.size();
  // Scan lines taken before the loop: scanLine() of a shared picture would detach it on a worker.
  uchar* const pixelBits = FPixelMap.bits();
  uchar* const rainbowBits = rainbow ? FRainbowMap.bits() : nullptr;
  const qsizetype pixelStride = FPixelMap.bytesPerLine(),
                  rainbowStride = rainbow ? FRainbowMap.bytesPerLine() : 0;
  const auto pixelLine = [&](int32_t row) {
    return reinterpret_cast<uint32_t*>(pixelBits + row * pixelStride);
  };
  const auto rainbowLine = [&](int32_t row) {
    return rainbowBits ? reinterpret_cast<uint32_t*>(rainbowBits + row * rainbowStride) : nullptr;
  };
  const TRowLines lines(pixelLine), rainbowLines(rainbowLine);
  // The rows are shared out as ranges, and each worker is given its own range to colour.
  ParallelForRange(
      in.DataDimY,
      [&](int64_t first, int64_t last, int32_t) {
        ColorRowsCPU(in, scheme, static_cast<int32_t>(first), static_cast<int32_t>(last), lines, rainbowLines,
                     kOpaque);
      },
      kColoringRowRun);
}

void TRepresentation::MakeGray(const std::vector<double>& Amps, const std::vector<bool>& Active) {
  // The section curves live on between drawings, so each Make method sets both flags, also to
  // clear those of the previous kind of picture.
  FSectionCurves.IsRainbow = false;
  FSectionCurves.IsModulated = false;
  Colorize(Amps, Active, cmGray, 0, 0, 1, false);
}

void TRepresentation::MakeColors(const std::vector<double>& Amps, const std::vector<bool>& Active) {
  FSectionCurves.IsRainbow = false;
  FSectionCurves.IsModulated = false;
  Colorize(Amps, Active, cmColors, 0, 0, 1, false);
}

void TRepresentation::MakeRainbow(const std::vector<double>& Amps, const std::vector<bool>& Active) {
  FSectionCurves.IsRainbow = true;
  FSectionCurves.IsModulated = false;
  FSectionCurves.RainbowIndex = 0;
  const double oom = LayerAt(0).GetOoM();
  // The section's limits are the scale divided by the layer's GetOoM, while the colouring itself
  // uses the undivided scale.
  FSectionCurves.RainbowMin = FDataIndices[0].GetScaleMin() / oom;
  FSectionCurves.RainbowMax = FDataIndices[0].GetScaleMax() / oom;
  // A rainbow range must keep a width for the section's colour scale.
  if (FSectionCurves.RainbowMin == FSectionCurves.RainbowMax) FSectionCurves.RainbowMax += 1;
  Colorize(Amps, Active, cmRainbow, 0, 0, 1, true);
}

void TRepresentation::MakeModulated(const std::vector<double>& Amps, const std::vector<bool>& Active) {
  FSectionCurves.IsRainbow = false;
  FSectionCurves.IsModulated = true;
  // Relies on the two layers being of different kinds: if the first is not the rainbow one, the
  // second is, and 1 - lt is the intensity.
  const int32_t lt = LayerAt(0).ImageLayerKind() == ilkRainbow ? 0 : 1, in = 1 - lt;
  FSectionCurves.RainbowIndex = lt;
  const double ltOoM = LayerAt(lt).GetOoM(), inOoM = LayerAt(in).GetOoM();
  FSectionCurves.RainbowMin = FDataIndices[static_cast<size_t>(lt)].GetScaleMin() / ltOoM;
  FSectionCurves.RainbowMax = FDataIndices[static_cast<size_t>(lt)].GetScaleMax() / ltOoM;
  if (FSectionCurves.RainbowMin == FSectionCurves.RainbowMax) FSectionCurves.RainbowMax += 1;
  FSectionCurves.ModulatedMin = FDataIndices[static_cast<size_t>(in)].GetScaleMin() / inOoM;
  FSectionCurves.ModulatedMax = FDataIndices[static_cast<size_t>(in)].GetScaleMax() / inOoM;
  // Widens downwards, unlike the rainbow range: 3 to 3 becomes 2 to 3, so the upper limit stays
  // where the user's scale has it.
  if (FSectionCurves.ModulatedMin == FSectionCurves.ModulatedMax) FSectionCurves.ModulatedMin -= 1;
  Colorize(Amps, Active, cmModulated, 1, in, lt, true);
}

// --- coordinates and hit tests -------------------------------------------------------------

int32_t TRepresentation::ScreenToX(int32_t ScreenX) const {
  const TRepRect z = FImageViewer.GetZoomedRect();
  const int32_t pix = FImageViewer.PixX();
  // With the picture at 100, the zoomed rectangle at -50 with a width of 400, and 200 image
  // pixels, screen position 250 gives 200 / 400 × 200 = 100. Positions beside the image end at its
  // first or last pixel.
  const double v = static_cast<double>(ScreenX - FPictureRect.Left - z.Left) / z.Width() * pix;
  return std::clamp(RoundToInt32(v), 0, std::max(0, pix - 1));
}

int32_t TRepresentation::ScreenToY(int32_t ScreenY) const {
  const TRepRect z = FImageViewer.GetZoomedRect();
  const int32_t pix = FImageViewer.PixY();
  const double v = static_cast<double>(ScreenY - FPictureRect.Top - z.Top) / z.Height() * pix;
  return std::clamp(RoundToInt32(v), 0, std::max(0, pix - 1));
}

// The reverse of ScreenToX, with fractions allowed and without limits: the result may lie outside
// the picture, and ClipScreenX can bring it back.
int32_t TRepresentation::XToScreen(double ImgX) const {
  const TRepRect z = FImageViewer.GetZoomedRect();
  return RoundToInt32(FPictureRect.Left + z.Left + ImgX / FImageViewer.PixX() * z.Width());
}

int32_t TRepresentation::YToScreen(double ImgY) const {
  const TRepRect z = FImageViewer.GetZoomedRect();
  return RoundToInt32(FPictureRect.Top + z.Top + ImgY / FImageViewer.PixY() * z.Height());
}

int32_t TRepresentation::ClipScreenX(int32_t X) const {
  // The upper bound is raised to Left when Right lies before it, since std::clamp requires ordered
  // bounds.
  return std::clamp(X, FPictureRect.Left, std::max(FPictureRect.Left, FPictureRect.Right));
}

int32_t TRepresentation::ClipScreenY(int32_t Y) const {
  return std::clamp(Y, FPictureRect.Top, std::max(FPictureRect.Top, FPictureRect.Bottom));
}

TOverLegendInfo TRepresentation::GetOverLegendInfo(int32_t ScreenX, int32_t ScreenY) {
  TOverLegendInfo info;
  for (int32_t i = 0; i < FNumDataIndices && i < static_cast<int32_t>(FLegendRects.size()); ++i) {
    const TRepRect& r = FLegendRects[static_cast<size_t>(i)];
    // The search goes on after a hit, so the last of several overlapping legends is reported.
    // Without a hit, the info keeps its defaults.
    if (!r.Contains(ScreenX, ScreenY)) continue;
    const TDataIndexRecord& rec = FDataIndices[static_cast<size_t>(i)];
    info.Representation = this;
    info.XDown = ScreenX;
    info.Left = r.Left;
    info.Right = r.Right;
    info.Index = i;
    // At 50 pixels into a legend 200 wide this is 25, and ValDown on a scale from 2 to 10 is then
    // 4.
    info.PrcOver = r.Width() > 0 ? RoundToInt32(static_cast<double>(ScreenX - r.Left) / r.Width() * 100) : 50;
    // To the right of the barycentre the pointer takes hold of the upper limit, otherwise of the
    // lower one. The barycentre is that of the last DrawLegend.
    info.IsMoveUpper = rec.BaryPrc < info.PrcOver;
    info.MaxDown = rec.GetScaleMax();
    info.MinDown = rec.GetScaleMin();
    info.ValDown = info.MinDown + info.PrcOver / 100.0 * (info.MaxDown - info.MinDown);
  }
  return info;
}

TOverLegendEditInfo TRepresentation::GetOverLegendEditInfo(int32_t ScreenX, int32_t ScreenY) {
  TOverLegendEditInfo info;
  const int32_t th = FImageViewer.TextHeight();
  for (int32_t i = 0; i < FNumDataIndices && i < static_cast<int32_t>(FLegendRects.size()); ++i) {
    const TRepRect& r = FLegendRects[static_cast<size_t>(i)];
    // The sensitive area is the strip one text height tall directly above the legend, edges
    // included.
    if (ScreenX < r.Left || ScreenX > r.Right || ScreenY < r.Top - th || ScreenY > r.Top) continue;
    const TDataIndexRecord& rec = FDataIndices[static_cast<size_t>(i)];
    const int32_t mid = (r.Left + r.Right) / 2;
    info.Index = i;
    info.Representation = this;
    // The right half of the strip edits the upper limit, the left half the lower one; the middle
    // pixel belongs to the right. EditPos covers the same half.
    info.IsUpper = ScreenX >= mid;
    if (info.IsUpper) {
      info.CurrentValue = rec.GetScaleMax();
      info.EditPos = {mid, r.Top - th, r.Right, r.Top};
    } else {
      info.CurrentValue = rec.GetScaleMin();
      info.EditPos = {r.Left, r.Top - th, mid, r.Top};
    }
  }
  return info;
}

}  // namespace vsk
