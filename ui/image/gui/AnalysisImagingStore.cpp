// Storing an imaging analysis in its result object and rebuilding it from there: frames, layers
// and analysis interfaces, decays and start-value fits, image settings, representations, ROIs
// and the section. The layout is the one every imaging window writes and reads.

#include <algorithm>
#include <cmath>
#include <functional>

#include <QImage>

#include <array>
#include <cstring>

#include "analysis/AnalysisSupport.h"
#include "data/VMRBitmap.h"
#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRFittedCurve.h"
#include "data/VMRHistogrammerResult.h"
#include "data/VMRNamedLink.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRTCSPCResult.h"
#include "fitting/GaussFit.h"
#include "fitting/InitFLIM.h"
#include "foundation/WorkerPool.h"
#include "foundation/gui/ParamEdit.h"
#include "ui/image/Cluster.h"
#include "ui/image/GPUColoring.h"
#include "ui/image/ImageUnit.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/OutputParams.h"
#include "ui/image/Representation.h"
#include "ui/image/StoredAnalysis.h"
#include "ui/image/gui/AnalysisImagingBaseForm.h"
#include "ui/image/gui/HistoPlotAccess.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/image/gui/ImagingHelperGUI.h"
#include "ui/image/gui/SectionPanel.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/Curve.h"
#include "ui/plot/fitvis/FittedCurveStore.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"

namespace vsk {

namespace {

// Plot numbers under which SaveDataROI files the elements of the histogram plot and of the image
// viewer. They are part of the stored layout, so a new value would not find elements already
// stored.
constexpr int32_t kPlotMargDist = 1;     // deMargDist
constexpr int32_t kPlotImageViewer = 5;  // deImageViewer

// `picture` stretched nearest-neighbour over the icon's rectangle (0, 0, width, height); done
// here, on the caller's thread, rather than by a painter that may hand rows to threads of its own.
void StretchOntoIcon(const TBitmap32& picture, TBitmap32& icon, int32_t width, int32_t height) {
  if (picture.IsEmpty() || icon.IsEmpty()) return;
  // The requested size is cut to the icon's, so no row or column beyond it is written.
  width = std::min(width, icon.Width());
  height = std::min(height, icon.Height());
  for (int32_t y = 0; y < height; ++y) {
    // The product is formed in 64 bits before the division. A picture 512 high on 64 rows takes
    // row 504 for y = 63, so the source row stays below the picture's height.
    const int32_t sy = static_cast<int32_t>(int64_t{y} * picture.Height() / height);
    uint32_t* row = icon.Row(y);
    const uint32_t* from = picture.Row(sy);
    for (int32_t x = 0; x < width; ++x)
      row[x] = 0xFF000000u | from[static_cast<int64_t>(x) * picture.Width() / width];
  }
}

// The picture's pixels that a nearest-neighbour stretch of `size` pixels onto `count` takes.
std::vector<int32_t> StretchPicks(int32_t size, int32_t count) {
  // Example: 10 pixels onto 4 give 0, 2, 5 and 7; 2 pixels onto 4 give 0, 0, 1 and 1. A negative
  // count gives an empty list.
  std::vector<int32_t> picks(static_cast<size_t>(std::max(0, count)));
  for (int32_t i = 0; i < count; ++i)
    picks[static_cast<size_t>(i)] = static_cast<int32_t>(int64_t{i} * size / count);
  return picks;
}

// The grey picture of a layer between its colour-scale limits, stretched into the icon's
// rectangle (0, 0, width - 1, height - 1). Only the pixels the stretch takes are drawn: each
// grey depends on its own value alone, and a layer with short columns draws black throughout.
void DrawLayerIcon(const TImageLayer& layer, TBitmap32& icon) {
  const int32_t w = layer.Width(), h = layer.Height();
  if (w <= 0 || h <= 0 || icon.IsEmpty()) return;
  const int32_t iw = std::min(icon.Width() - 1, icon.Width()),
                ih = std::min(icon.Height() - 1, icon.Height());
  if (iw <= 0 || ih <= 0) return;
  const TSingleMatrix& data = layer.Data();
  // The column count is tested first, as only then is data.begin() + w a valid end for the search
  // through the columns.
  const bool fits = data.size() >= static_cast<size_t>(w) &&
                    std::all_of(data.begin(), data.begin() + w, [h](const std::vector<float>& column) {
                      return column.size() >= static_cast<size_t>(h);
                    });
  if (!fits) {
    for (int32_t y = 0; y < ih; ++y) std::fill(icon.Row(y), icon.Row(y) + iw, 0xFF000000u);
    return;
  }
  const std::vector<int32_t> columns = StretchPicks(w, iw), rows = StretchPicks(h, ih);
  TSingleMatrix picked(static_cast<size_t>(iw), std::vector<float>(static_cast<size_t>(ih)));
  for (size_t c = 0; c < columns.size(); ++c)
    for (size_t r = 0; r < rows.size(); ++r)
      picked[c][r] = data[static_cast<size_t>(columns[c])][static_cast<size_t>(rows[r])];
  TBitmap32 grey;
  TImageProps props;
  props.PixX = iw;
  props.PixY = ih;
  // The limits come from the layer and not from the picked pixels, so the icon has the same greys
  // that the full picture would have at these places.
  DrawGrayBitmapFixed(picked, props, grey, layer.Stats().ScaleLower(), layer.Stats().ScaleUpper());
  for (int32_t y = 0; y < ih; ++y) {
    uint32_t* row = icon.Row(y);
    const uint32_t* from = grey.Row(y);
    for (int32_t x = 0; x < iw; ++x) row[x] = 0xFF000000u | from[x];
  }
}

// The first interface of the frame of the analysis index's class (or a subclass) whose layers
// hold the layer.
TImgAnaITF* InterfaceOfLayer(const TImageFrame& frame, TImgAnaITFClass cls, const TImageLayer* layer) {
  for (const auto& itf : frame.FImgAnaITFList) {
    if (!itf || !itf->ClassType()->InheritsFrom(cls) || !itf->LayerIndex()) continue;
    const auto& layers = itf->LayerIndex()->FParameterLayers;
    if (std::find(layers.begin(), layers.end(), layer) != layers.end()) return itf.get();
  }
  return nullptr;
}

// The result's icon: the first two layers coloured as a view of them is, stretched into the
// icon; only the pixels the stretch takes are coloured (the colouring's rows are bottom-up).
// Without a graphics device the colouring logs and leaves the icon black.
// One curve per parameter's marginal, in its colour.
void DrawHistogrammerIcon(const THistogrammer& h, TBitmap32& icon) {
  if (icon.IsEmpty()) return;
  TSimple plot({0, 0, icon.Width(), icon.Height()}, nullptr);
  auto add = [&plot](const THistogramParameter* p) {
    // A parameter without bins adds no curve, and the others are still drawn.
    if (!p || p->GetNumBins() <= 0) return;
    std::vector<double> x(static_cast<size_t>(p->GetNumBins())), y(x.size());
    for (int32_t b = 0; b < p->GetNumBins(); ++b) {
      x[static_cast<size_t>(b)] = p->BinToValue(b);
      y[static_cast<size_t>(b)] = p->GetMargDistr(b);
    }
    plot.NewCurve(static_cast<TColor>(p->FColor), p->FName, nullptr)->Update(x, y);
  };
  for (int32_t j = 0; j < h.GetNumX(); ++j) add(h.GetXPar(j));
  for (int32_t k = 0; k < h.GetNumY(); ++k) add(h.GetYPar(k));
  DrawPlotOnIcon(plot, icon);
}

// The caller makes sure that the frame has at least two layers: the first is used here without a
// check, and layers 0 and 1 are what gets coloured.
void DrawResultIcon(const TImageFrame& frame, TBitmap32& icon) {
  const TImageLayer* first = frame.Items(0);
  const int32_t w = first->Width(), h = first->Height();
  if (w <= 0 || h <= 0 || icon.IsEmpty()) return;
  const int32_t iw = icon.Width(), ih = icon.Height();
  const TColoringSample sample{StretchPicks(w, iw), StretchPicks(h, ih)};
  std::vector<uint32_t> colors(static_cast<size_t>(iw) * static_cast<size_t>(ih), 0);
  std::vector<uint32_t> scheme(colors.size(), 0);
  MakeSampledColorsGPU(frame, sample, colors.data(), scheme.data(), {{0, 1.0, true}, {1, 1.0, true}}, {0, 1},
                       0, 1);
  for (int32_t y = 0; y < ih; ++y) {
    uint32_t* row = icon.Row(y);
    // Turns the picture the right way up: with 64 rows, icon row 0 takes colour row 63. The alpha
    // byte is set so that the icon is opaque.
    const uint32_t* from = colors.data() + static_cast<size_t>(ih - 1 - y) * static_cast<size_t>(iw);
    for (int32_t x = 0; x < iw; ++x) row[x] = 0xFF000000u | from[x];
  }
}

std::vector<double> ToDoubles(const std::vector<float>& v) {
  return {v.begin(), v.end()};
}
std::vector<double> ToDoubles(const std::vector<int32_t>& v) {
  return {v.begin(), v.end()};
}

void CopyToBitmap(const QImage& from, TBitmap32& to) {
  // After the conversion a pixel is one 32-bit word, as in the bitmap. Rows are copied one at a
  // time, so the two may differ in how far apart their rows lie.
  const QImage argb = from.convertToFormat(QImage::Format_ARGB32);
  to.SetSize(argb.width(), argb.height());
  for (int32_t y = 0; y < argb.height(); ++y)
    std::memcpy(to.Row(y), argb.constScanLine(y), static_cast<size_t>(argb.width()) * sizeof(uint32_t));
}

void AddSources(TVMRObject& obj, const std::vector<TVMRObject*>& sources) {
  for (TVMRObject* s : sources)
    if (s) obj.AddNewSource(s);
}

// Stores one start-value fit: its decays and one model curve per model.
void SaveFit(TStoredAnalysis& res, TInitFLIMBase& fit, const std::vector<int32_t>& orgDecay,
             const std::vector<float>& decay, const std::vector<float>& xAxis, const TChannelSet& channels,
             int32_t c, bool roi, const std::vector<TVMRObject*>& sources) {
  TVMRCatalog* catalog = res.Catalog();
  if (!catalog) return;
  // An empty axis stands for the fit's own; the overall fit is stored that way, and the ROI fit
  // hands in the form's axis.
  const std::vector<double> x = ToDoubles(xAxis.empty() ? fit.TimeAxis() : xAxis);
  auto* org = catalog->NewObject<TVMRTCSPCCurve>();
  SaveTimeAndDecay(org, x, ToDoubles(orgDecay), fit.Binning(), channels, fit.IsSmartBinned(), c, true);
  AddSources(*org, sources);
  auto* cur = catalog->NewObject<TVMRTCSPCCurve>();
  SaveTimeAndDecay(cur, x, ToDoubles(decay), fit.Binning(), channels, fit.IsSmartBinned(), c, false);
  AddSources(*cur, sources);
  std::vector<TVMRFittedCurveIRF*> models;
  for (int32_t m = 0; m < fit.NumModels(); ++m) {
    auto* model = catalog->NewObject<TVMRFittedCurveIRF>();
    // The name carries the channel and the model number: model 2 of a ROI fit in channel 1 is
    // "ROIModel_0_1_0_2".
    model->SetName(std::string(roi ? "ROIModel" : "ModelData") + "_0_" + std::to_string(c) + "_0_" +
                   std::to_string(m));
    AddSources(*model, sources);
    models.push_back(model);
  }
  // The model objects are filled together with the current decay, so both have to exist by now.
  // The links in the result follow last, when the objects have their content.
  SaveInitFLIM(models, cur, &fit);
  res.SetOrgTimeAndDecay(c, roi, org);
  res.SetTimeAndDecay(c, roi, cur);
  for (int32_t m = 0; m < static_cast<int32_t>(models.size()); ++m)
    res.SetModelData(0, c, 0, m, roi, models[static_cast<size_t>(m)]);
}

}  // namespace

// ---- storing -------------------------------------------------------------------------------

bool TAnalysisImagingBaseForm::SaveDataImageLayer(TVMRObject* Res, TVMRObject* Source,
                                                  const std::vector<TVMRObject*>& Sources) {
  TStoredAnalysis S(Res);
  if (!S.Valid() || !FFrames || !S.Catalog()) return false;
  const int32_t numFrames = FFrames->Count();
  // At least one channel is written, even with no loaded analysis, so the loop below stores the
  // layers in that case too.
  const int32_t numChannels = std::max<int32_t>(1, static_cast<int32_t>(FLoadedAnalyses.size()));
  S.SetNumFrames(numFrames);
  S.SetNumChannels(numChannels);
  S.SetNumROIs(FFrames->ROIs().NumROIs());
  std::vector<std::pair<TVMRImagePixValue*, const TImageLayer*>> pixels;
  for (int32_t f = 0; f <= numFrames; ++f) {
    TImageFrame* frame = GetIndexedFrame(f - 1);
    if (!frame) continue;
    for (int32_t c = 0; c < numChannels; ++c) {
      S.SetNumLayer(f, c, frame->Count());
      S.SetNumAnalyses(f, c, static_cast<int32_t>(frame->FIndex.size()));
      S.SetPhasorBinning(f, c, frame->GetPhasorBinning(c));
      // Each channel numbers its stored layers from 0, as the restore reads them.
      int32_t stored = 0;
      for (int32_t a = 0; a < static_cast<int32_t>(frame->FIndex.size()); ++a) {
        TAnalysisIndex* index = frame->FIndex[static_cast<size_t>(a)].get();
        const auto& layers = index->FParameterLayers;
        // Records where the analysis begins among the layers; RestoreCommon gets the number of its
        // layers from the start of the next one. An analysis without layers takes the next free
        // number.
        S.SetAnalysisLayers(f, c, a, layers.empty() ? stored : frame->IndexOf(layers.front()));
        S.SetAnalysisTypes(f, c, a,
                           AnaITFTypeAsString(index->AnaITFType()) + "_" + std::to_string(index->AnaCh()));
        for (int32_t p = 0; p < static_cast<int32_t>(layers.size()); ++p) {
          TImageLayer* layer = layers[static_cast<size_t>(p)];
          if (!layer) continue;
          TVMRImagePixValue* image =
              S.NewStoredLayer(f, c, stored, AnaITFTypeAsString(index->AnaITFType()), p, f == 0 && c == 0);
          if (!image) continue;
          image->SetName(layer->Name());
          image->SetVUnit(layer->DataUnit());
          image->SetPrefix(layer->DataPrefix());
          image->SetFactor(layer->GetOoM());
          image->SetParameter("DoDraw", -1, htBool8, layer->DoDraw());
          // The pixels are only noted here. The objects and their links are made on this thread,
          // and the copying follows in the pool.
          pixels.emplace_back(image, layer);
          // Channel, log channels and binning belong to the interface, not to the layer, so a
          // layer without an interface is stored without them.
          if (TImgAnaITF* itf = InterfaceOfLayer(*frame, index->AnaITFType(), layer)) {
            if (itf->NumAnaCh() > 0 && itf->GetAnaCh(0)) {
              const TImgAnaCh* ch = itf->GetAnaCh(0);
              image->SetParameter("AnalysisChannelName", -1, htWideString, ch->FName);
              image->SetAnalysisChannel(ch->FAnaChIdx);
              image->SetLogChannels(ch->FLogChSet);
            }
            image->SetPixelBinning(itf->PixBinning());
          }
          image->SetScaleMin(layer->Stats().ScaleLower());
          image->SetScaleMax(layer->Stats().ScaleUpper());
          image->SetScaleMean(layer->Stats().ScaleMean());
          image->SetScaleStdDev(layer->Stats().ScaleStdDev());
          AddSources(*image, Sources);
          // Counts only layers for which an object was created, so the stored numbers have no gaps
          // where a slot is null or creation failed.
          ++stored;
        }
      }
      // The result's icon is drawn once, from the integrated frame while its first channel is
      // stored; with fewer than two layers it is left alone.
      if (f == 0 && c == 0 && frame->Count() >= 2) DrawResultIcon(*frame, S.Object()->IconBitmap());
    }
  }
  // Each image takes its layer's pixels and icon on its own: one task per image on the pool.
  ParallelFor(static_cast<int64_t>(pixels.size()), [&pixels](int64_t i, int32_t) {
    // The same layer can appear in several entries, because each channel stores the layers of the
    // frame. The tasks therefore only read the layer and write to the image of their own entry.
    auto [image, layer] = pixels[static_cast<size_t>(i)];
    image->SetSize(layer->Width(), layer->Height(), 1);
    image->SetFrame(layer->Data(), 0);
    DrawLayerIcon(*layer, image->IconBitmap());
  });
  S.TakeFRETSourceLinks(Source);
  return true;
}

// Stores the start-value fits of the integrated frame, per channel the overall one and the one of
// the active ROI, followed by the display settings. Without an integrated frame no fit is written,
// but the settings still are.
bool TAnalysisImagingBaseForm::SaveDataFittingModels(TVMRObject* Res, std::vector<TChannelSet> ChannelSets,
                                                     const std::vector<TVMRObject*>& Sources, bool FullStats,
                                                     bool FullStatsROI) {
  TStoredAnalysis S(Res);
  if (!S.Valid()) return false;
  const int32_t numChannels = std::max<int32_t>(1, static_cast<int32_t>(FLoadedAnalyses.size()));
  // ChannelSets is a copy, so missing entries can be filled up with empty sets without touching
  // the caller's list.
  if (static_cast<int32_t>(ChannelSets.size()) < numChannels)
    ChannelSets.resize(static_cast<size_t>(numChannels));
  TImageFrame* frame = GetIndexedFrame(-1);
  for (int32_t c = 0; frame && c < numChannels; ++c) {
    TDecayData* decays = frame->GetDecayData(c);
    if (!decays) continue;
    const TChannelSet& channels = ChannelSets[static_cast<size_t>(c)];
    if (TInitFLIMBase* fit = decays->OverallFit())
      SaveFit(S, *fit, decays->OrgOverallDecay(),
              fit->Decays().empty() ? std::vector<float>{} : fit->Decays()[0], {}, channels, c, false,
              Sources);
    // Every channel keeps its own fit of the active ROI.
    if (FActiveROIIdx < 0 || FActiveROIIdx >= decays->ROIDecayFitListCount()) continue;
    TROIDecayFit* roi = decays->GetListEntry(FActiveROIIdx);
    if (TInitFLIMBase* fit = roi ? roi->ROIInitFit() : nullptr) {
      std::vector<float> decay = roi->Decay();
      // A ROI decay can be longer than the time axis; the surplus bins have no time and are cut
      // off.
      if (!FxAxis.empty() && decay.size() > FxAxis.size()) decay.resize(FxAxis.size());
      SaveFit(S, *fit, roi->OrgDecay(), decay, FxAxis.empty() ? fit->TimeAxis() : FxAxis, channels, c, true,
              Sources);
    }
  }
  S.SetShowFullStats(false, FullStats);
  // -1 records that there was no visualiser to take a selected model from.
  S.SetSelectedModelIdx(false, FFitVisu ? FFitVisu->ClickedModel() : -1);
  S.SetShowFullStats(true, FullStatsROI);
  S.SetSelectedModelIdx(true, FFitVisuROI ? FFitVisuROI->ClickedModel() : -1);
  return true;
}

bool TAnalysisImagingBaseForm::SaveDataHistoSelData(TVMRObject* Res) {
  TStoredAnalysis S(Res);
  if (!S.Valid()) return false;
  const int32_t entries = static_cast<int32_t>(FAvailableAnas.size());
  if (FFrames) {
    if (TImageFrame* active = GetIndexedFrame(FFrames->ActiveFrame())) {
      // The active frame's list is brought to the current number of analyses, which makes it pass
      // the length check below. Other frames with a list of another length are skipped instead of
      // being stored under the wrong entries.
      active->FHistoSelData.resize(static_cast<size_t>(entries));
    }
  }
  // Without frames the bound is -1, so the loop does not run and the call succeeds with nothing
  // stored.
  const int32_t numFrames = FFrames ? FFrames->Count() : -1;
  for (int32_t f = 0; f <= numFrames; ++f) {
    TImageFrame* frame = GetIndexedFrame(f - 1);
    if (!frame || static_cast<int32_t>(frame->FHistoSelData.size()) != entries) continue;
    for (int32_t c = 0; c < entries; ++c) {
      const THistoSelectorData& d = frame->FHistoSelData[static_cast<size_t>(c)];
      S.SetHistoSel(f, c, {d.HistoMin, d.HistoMax, d.HistoBin, d.Selected, d.IntWeighting});
    }
  }
  return true;
}

bool TAnalysisImagingBaseForm::SaveDataMISC(TVMRObject* Res) {
  TStoredAnalysis S(Res);
  if (!S.Valid()) return false;
  S.SetImageResolution(FResolX, FResolY);
  S.SetThresholds(FThresholdMin, FThresholdMax);
  if (FImageViewer) {
    int32_t cx = 0, cy = 0, vpx = 0, vpy = 0;
    double factor = 1;
    // The defaults are overwritten by the viewer's current centre, viewport and factor. Without a
    // viewer no zoom is stored at all.
    FImageViewer->GetZoom(cx, cy, vpx, vpy, factor);
    S.SetZoom(cx, cy, vpx, vpy, factor);
  }
  return true;
}

bool TAnalysisImagingBaseForm::SaveDataRepresentations(TVMRObject* Res) {
  TStoredAnalysis S(Res);
  if (!S.Valid() || !FFrames) return false;
  // The number comes from the result and not from the form, so the layers have to be stored first.
  const int32_t numChannels = S.NumChannels();
  const int32_t numFrames = FFrames->Count();
  // Stored frames are shifted by one against the frame list: an active frame of -1, the integrated
  // one, is stored frame 0.
  const int32_t active = FFrames->ActiveFrame() + 1;
  for (int32_t f = 0; f <= numFrames; ++f) {
    TImageFrame* frame = GetIndexedFrame(f - 1);
    if (!frame) continue;
    // The viewer may have changed since the frame's lists were last updated, so the shown frame
    // takes over its state before the lists are copied. The fixed representations below are
    // treated the same way.
    if (f == active && FImageViewer)
      UpdateUserDefRepr(frame->Count(), 0, frame, FImageViewer, FActiveChannel);
    std::vector<TStoredUserRepr> user;
    for (const auto& r : frame->FUserDefReprs) {
      if (!r) continue;
      TStoredUserRepr stored{r->FAnalysisChannel, r->FMinimized, {}};
      for (const TDataIndexRecord& d : r->FDataIndices)
        stored.Layers.push_back({d.Image, d.Layer, d.BaryPrc, d.GetScaleMin(), d.GetScaleMax()});
      user.push_back(std::move(stored));
    }
    // The list belongs to the frame and is written for each channel alike; the analysis channel
    // inside an entry tells them apart.
    for (int32_t c = 0; c < numChannels; ++c) S.SetUserDefReprs(f, c, user);
    if (f == active && FImageViewer) UpdateFixedReprStates(FActiveChannel, frame, FImageViewer);
    std::vector<TStoredFixedState> fixed;
    for (const auto& st : frame->FFixedReprStates)
      if (st)
        fixed.push_back(
            {st->FAnalysisChannel, st->FTitle, st->FMinimized, st->FScaleLowerArr, st->FScaleUpperArr});
    for (int32_t c = 0; c < numChannels; ++c) S.SetFixedReprStates(f, c, fixed);
    for (size_t l = 0; l < frame->FDeconvSettLists.size(); ++l) {
      if (!frame->FDeconvSettLists[l]) continue;
      const TDecParSettList& list = *frame->FDeconvSettLists[l];
      for (size_t e = 0; e < list.size(); ++e)
        if (list[e]) list[e]->Save(Res, f, static_cast<int32_t>(l), static_cast<int32_t>(e));
    }
  }
  return true;
}

bool TAnalysisImagingBaseForm::SaveDataROI(TVMRObject* Res, THistogramPlot* Plot, int32_t TabIndex) {
  TStoredAnalysis S(Res);
  if (!S.Valid() || !FFrames) return false;
  TROIElementList* plotROIs = Plot ? HistoPlotROIGrid(*Plot, 0, -1) : nullptr;
  for (int32_t r = 0; r < FFrames->ROIs().NumROIs(); ++r) {
    // The plot and the viewer can hold fewer elements than there are ROIs, so each list is checked
    // by itself and a missing element is simply not stored.
    if (plotROIs && r < plotROIs->Count()) S.SetROIElement(0, kPlotMargDist, r, plotROIs->Items(r));
    if (FImageViewer && r < FImageViewer->VectorROI().Count())
      S.SetROIElement(0, kPlotImageViewer, r, FImageViewer->VectorROI().Items(r));
  }
  if (FImageViewer) {
    S.SetROIButton(FImageViewer->GetROISelectionModeStr(), FImageViewer->ROIBtnDown());
  }
  S.SetTabIndex(TabIndex);
  return true;
}

bool TAnalysisImagingBaseForm::SaveDataHistogrammer(TVMRObject* Res,
                                                    const std::vector<TVMRObject*>& Sources) {
  TStoredAnalysis S(Res);
  if (!S.Valid() || !S.Catalog() || !FFrames) return false;
  for (int32_t f = 0; f <= FFrames->Count(); ++f) {
    TImageFrame* frame = GetIndexedFrame(f - 1);
    THistogrammer* h = frame ? frame->Histogrammer() : nullptr;
    // A frame without a histogrammer, or with one that holds no values, gets no object; the others
    // are still stored.
    if (!h || h->GetNumValues() <= 0) continue;
    // Brings the bins up to date before marginals and correlograms are read from them below.
    h->UpdateHistogram();
    auto* histos = S.Catalog()->NewObject<TVMRHistogrammerResult>();
    const std::string name = "Histogrammer_" + std::to_string(f) + "_0";
    histos->SetName(name);
    const int32_t nx = h->GetNumX(), ny = h->GetNumY();
    histos->SetNumValues(h->GetNumValues());
    histos->SetNumXParams(nx);
    histos->SetNumYParams(ny);
    histos->SetAnalysisType(atFLIM);
    const TWeightRecord weight = h->GetWeightRecord();
    histos->SetIsWeightSet(weight.IsSet);
    // -1 marks that no weighting parameter is set, whatever index the record still holds.
    histos->SetWeightParIdx(weight.IsSet ? weight.ParIndex : -1);
    auto marginal = [](const THistogramParameter& p) {
      std::vector<double> m(static_cast<size_t>(std::max(0, p.GetNumBins())));
      for (int32_t b = 0; b < p.GetNumBins(); ++b) m[static_cast<size_t>(b)] = p.GetMargDistr(b);
      return m;
    };
    for (int32_t j = 0; j < nx; ++j) {
      const THistogramParameter& p = *h->GetXPar(j);
      histos->SetXParName(j, p.FName);
      histos->SetXParFrom(j, static_cast<float>(p.FParFrom));
      histos->SetXParTo(j, static_cast<float>(p.FParTo));
      histos->SetXNumBins(j, p.GetNumBins());
      histos->SetXDefaultBinning(j, p.FDefaultBinning);
      histos->SetXGlobalBinning(j, p.FGlobalBinning);
      histos->SetXMarginalDistribution(j, marginal(p));
    }
    for (int32_t k = 0; k < ny; ++k) {
      const THistogramParameter& p = *h->GetYPar(k);
      histos->SetYParName(k, p.FName);
      histos->SetYParFrom(k, static_cast<float>(p.FParFrom));
      histos->SetYParTo(k, static_cast<float>(p.FParTo));
      histos->SetYNumBins(k, p.GetNumBins());
      histos->SetYDefaultBinning(k, p.FDefaultBinning);
      histos->SetYGlobalBinning(k, p.FGlobalBinning);
      histos->SetYMarginalDistribution(k, marginal(p));
    }
    for (int32_t j = 0; j < nx; ++j)
      for (int32_t k = 0; k < ny; ++k) {
        const TCorrelogram* c = h->GetCorr(j, k);
        // A missing correlogram leaves its pair unwritten. One with an empty axis still has its
        // sizes and its disabled flag stored, but no bins.
        if (!c) continue;
        histos->SetXNumBinsCorrel(j, k, c->GetNumX());
        histos->SetYNumBinsCorrel(j, k, c->GetNumY());
        histos->SetDisabled(j, k, c->Disabled());
        if (c->GetNumX() <= 0 || c->GetNumY() <= 0) continue;
        TVMRHistogrammerResult::TBinMatrix bins(static_cast<size_t>(c->GetNumX()),
                                                std::vector<double>(static_cast<size_t>(c->GetNumY())));
        for (int32_t u = 0; u < c->GetNumX(); ++u)
          for (int32_t v = 0; v < c->GetNumY(); ++v)
            bins[static_cast<size_t>(u)][static_cast<size_t>(v)] = c->GetBins(u, v);
        histos->SetBins(j, k, bins);
      }
    DrawHistogrammerIcon(*h, histos->IconBitmap());
    AddSources(*histos, Sources);
    S.SetHistos(f, 0, histos);
  }
  return true;
}

bool TAnalysisImagingBaseForm::SaveDataSection(TVMRObject* Res, const std::vector<TVMRObject*>& Sources) {
  TStoredAnalysis S(Res);
  if (!S.Valid()) return false;
  // A section that is switched off is a normal state and not a failure: the call returns true and
  // stores none, and RestoreSection then finds nothing to restore.
  if (!FImageViewer || !FImageViewer->GetSecBtnDown()) return true;
  TStoredSection save;
  save.Width = FSecDat.Width;
  save.X1 = FSecDat.X1;
  save.Y1 = FSecDat.Y1;
  save.X2 = FSecDat.X2;
  save.Y2 = FSecDat.Y2;
  save.EX = FSecDat.EX;
  save.EY = FSecDat.EY;
  save.ActiveSecRepr = FActiveSecRepr;
  save.HasFit = FSectionPanel && FSectionPanel->GetFitBtnState();
  save.ImageLayer = FSectionPanel ? FSectionPanel->GetSelImageLayer() : std::string();
  S.SetSection(save);
  // HasFit can be set while the panel has no fit object yet; then the section is stored without a
  // data set, which RestoreSection also accepts.
  if (save.HasFit && FSectionPanel->GaussFit()) {
    TVMRFCSFitResult* fitResult = nullptr;
    SaveSectionFit(FSectionPanel->GaussFit(), fitResult, S.Object());
    if (fitResult) {
      AddSources(*fitResult, Sources);
      S.SetSectionDataSet(fitResult);
    }
  }
  return true;
}

// Stores Bitmap as the result's overview picture, or a drawing of the viewer's first
// representation when Bitmap is null. Having no picture to draw is a success without an overview.
// Res's name and link are set in both cases, and the icon is made from the finished pixels.
bool TAnalysisImagingBaseForm::SaveDataBMP(TVMRObject* Res, TVMRBitmap* Bitmap,
                                           const std::vector<TVMRObject*>& Sources) {
  TStoredAnalysis S(Res);
  if (!S.Valid() || !S.Catalog()) return false;
  if (!Bitmap) {
    TRepresentation* first = FImageViewer ? FImageViewer->GetRespresentation(0) : nullptr;
    if (!first) return true;
    QImage picture;
    first->DrawToBitmap(picture);
    if (picture.isNull()) return true;
    Bitmap = S.Catalog()->NewObject<TVMRBitmap>();
    CopyToBitmap(picture, Bitmap->Bitmap());
  }
  Bitmap->SetName(Res->Name() + " OverviewBmp");
  // The rectangle in sample coordinates comes from the photon file; without that file the bitmap
  // keeps the rectangle it has.
  if (FVMRSDVR) {
    const std::array<float, 4> r = RectFromVMR(FVMRSDVR, false);
    Bitmap->SetBitmapRect({r[0], r[1], r[2], r[3]});
  }
  StretchOntoIcon(Bitmap->Bitmap(), Bitmap->IconBitmap(), Bitmap->IconBitmap().Width(),
                  Bitmap->IconBitmap().Height());
  AddSources(*Bitmap, Sources);
  SetNamedVMR(*Res, "OverviewBmp", Bitmap);
  return true;
}

// Kinds lists parts of titles in order of preference: the first kind with a match wins, and a
// later one is tried only if none of the representations fitted. The new bitmap is not linked to
// Res here, which is left to the caller. Null means that there was nothing to show.
TVMRBitmap* TAnalysisImagingBaseForm::NewPreview(TVMRObject* Res, std::initializer_list<const char*> Kinds) {
  TVMRCatalog* catalog = Res ? Res->Catalog() : nullptr;
  if (!FImageViewer || !catalog) return nullptr;
  const TRepresentation* chosen = nullptr;
  for (const char* kind : Kinds) {
    for (int32_t i = 0; i < FImageViewer->NumRepresentations(); ++i) {
      const TRepresentation* rep = FImageViewer->GetRespresentation(i);
      // Minimized representations are passed over. The search does not stop at a hit, so among
      // several matches for one kind the last is taken.
      if (rep && !rep->Minimized() && rep->Title().find(kind) != std::string::npos) chosen = rep;
    }
    if (chosen) break;
  }
  if (!chosen || chosen->PixelMap().isNull()) return nullptr;
  auto* preview = catalog->NewObject<TVMRBitmap>();
  CopyToBitmap(FImageViewer->IntensityWeightedPicture(*chosen), preview->Bitmap());
  return preview;
}

// Stores the fit with its raw data in FitResult, creating that object when the caller passes null
// and handing it back through the reference. FitResult stays null if there is no fit or no catalog
// to create it in.
void TAnalysisImagingBaseForm::SaveSectionFit(const TFitBase* Fit, TVMRFCSFitResult*& FitResult,
                                              TVMRObject* Owner) {
  if (!Fit) return;
  // An existing result's own catalog comes first, so the new curves lie next to it; the owner's is
  // used only when the result has yet to be created.
  TVMRCatalog* catalog = FitResult ? FitResult->Catalog() : Owner ? Owner->Catalog() : nullptr;
  if (!catalog) return;
  if (!FitResult) FitResult = catalog->NewObject<TVMRFCSFitResult>();
  FitResult->SetName("Gaussian Fit of Section");
  FitResult->SetFitCurveCount(1);
  auto* raw = catalog->NewObject<TVMRFCSCurve>();
  raw->SetName("Gaussian Raw Data");
  const std::vector<float>& axis = Fit->TimeAxis();
  const std::vector<float> data = Fit->Decays().empty() ? std::vector<float>{} : Fit->Decays()[0];
  // Axis and data are cut to the shorter of the two, and a fit without decays gives a curve with
  // no points.
  const int32_t n = static_cast<int32_t>(std::min(axis.size(), data.size()));
  raw->SetNumPoints(n);
  for (int32_t i = 0; i < n; ++i) {
    raw->SetXPoint(i, axis[static_cast<size_t>(i)]);
    raw->SetCurvePoint(i, data[static_cast<size_t>(i)]);
  }
  FitResult->SetFCSCurve(raw);
  std::vector<TVMRFittedCurve*> curves;
  SaveInitFCSGauss(ftGauss, curves, raw, const_cast<TFitBase*>(Fit), catalog);
  // The count follows what was actually produced, and RestoreSection uses it to collect the curves
  // again.
  FitResult->SetFitCurveCount(static_cast<int32_t>(curves.size()));
  for (int32_t i = 0; i < static_cast<int32_t>(curves.size()); ++i)
    FitResult->SetFittedCurve(i, curves[static_cast<size_t>(i)]);
  // Without it a restored section fit would come back with a resolution of 0.
  FitResult->SetParameter("SectionResolution", -1, htFloat8,
                          FSectionPanel ? FSectionPanel->Resolution() : 0.0);
}

// ---- restoring -----------------------------------------------------------------------------

bool TAnalysisImagingBaseForm::LoadDataImageLayer(TVMRObject* Res) {
  TStoredAnalysis S(Res);
  if (!S.Valid()) return false;
  // A mark from an earlier restore must not stay on a good analysis.
  FDamageMark.clear();
  // What would be restored is not what was stored: the user is told why, nothing is restored.
  auto refuse = [this](const std::string& why) {
    AnaLogWarning(AnalysisClassName() + ": " + why);
    SetLastError(why);
    ShowMessage()(why);
    return false;
  };
  // A result file that cannot be read in full (cut short, say) would restore only in part.
  if (!Res->LoadFromFile())
    return refuse("The stored analysis \"" + Res->Name() + "\" (" + Res->FileName() +
                  ") cannot be read: " + Res->LastError());
  if (const std::string disagreement = S.CountDisagreement(); !disagreement.empty())
    return refuse(disagreement);
  if (!FFrames) FFrames = std::make_unique<TImageFrames>();
  FFrames->SetIntegratedFrame(std::make_unique<TImageFrame>(true));
  // Puts the intensity and the fast lifetime into the integrated frame first. The ranges below
  // start behind these two layers, and the intensity serves as the pattern for the layers that
  // follow.
  RestoreFastFLIM(Res);
  TImageFrame* integrated = FFrames->IntegratedFrame();
  const int32_t numChannels = std::max<int32_t>(1, S.NumChannels());
  // A stored series gets its frames back, up to the last one that holds something: without them
  // its layers would have nowhere to go.
  int32_t numFrames = 0;
  // Keeps the last frame with content, so empty frames in between survive: if 5 are stored and the
  // last one with content is 3, three frames are made even when frame 2 is empty. That keeps the
  // frame numbers as stored.
  for (int32_t f = 1; f <= S.NumFrames(); ++f)
    for (int32_t c = 0; c < numChannels; ++c)
      if (S.NumLayer(f, c) > 0 || S.NumAnalyses(f, c) > 0) numFrames = f;
  FFrames->Clear();
  while (FFrames->Count() < numFrames) FFrames->Add(std::make_unique<TImageFrame>(true));
  struct TKind {
    const char* Prefix;
    void (TAnalysisImagingBaseForm::*Restore)(TVMRObject*, int32_t, int32_t, int32_t);
  };
  // A stored type begins with one of these texts, followed by an underscore and the channel. The
  // comparison is tied to the start of the text, so "FastFLIM_0" does not match "FLIM".
  static constexpr TKind kKinds[] = {
      {"FastFLIM", &TAnalysisImagingBaseForm::RestoreAnaFastFLIM},
      {"Phasor", &TAnalysisImagingBaseForm::RestoreAnaPhasor},
      {"FLIM", &TAnalysisImagingBaseForm::RestoreAnaFLIM},
      {"Cluster", &TAnalysisImagingBaseForm::RestoreAnaCluster},
      {"LTFRET", &TAnalysisImagingBaseForm::RestoreAnaFLIMFRET},
      {"SteadyStateFRET", &TAnalysisImagingBaseForm::RestoreStStFRET},
      {"SteadyStateAnisotropy", &TAnalysisImagingBaseForm::RestoreStStAniso},
  };
  // Channels after the first add their own layers behind those already there; a broken count
  // adds no layers beyond the last one stored.
  auto storedLayers = [&S](int32_t f, int32_t c, int32_t& first, int32_t& numLayer) {
    // Channel 0 of the integrated frame starts at 2, since RestoreFastFLIM has made its first two
    // layers already and adding them again would shift the later positions.
    first = f == 0 && c == 0 ? 2 : 0;
    numLayer = S.NumLayer(f, c);
    while (numLayer > first && !S.StoredLayer(f, c, numLayer - 1)) --numLayer;
  };
  // Each stored layer is a file of its own, and reading its pixels and turning them into columns
  // is most of a restore: the pixels are read side by side first, every image once.
  struct TReadPixels {
    // One entry per image: a pool task fills Data and Read, and Taken is set when a layer has
    // moved the data out, after which Data must not be used again.
    TVMRImagePixValue* Image;
    TSingleMatrix Data;
    bool Read = false;
    bool Taken = false;
  };
  std::vector<TReadPixels> pixels;
  for (int32_t f = 0; f <= numFrames; ++f) {
    if (!GetIndexedFrame(f - 1)) continue;
    for (int32_t c = 0; c < numChannels; ++c) {
      int32_t first = 0, numLayer = 0;
      storedLayers(f, c, first, numLayer);
      // The fast-FLIM restore takes the first channel's first two.
      if (f == 0 && c == 0)
        for (int32_t a = 0; a < S.NumAnalyses(0, 0); ++a)
          if (S.AnalysisTypes(0, 0, a).rfind("FastFLIM", 0) == 0) first = 0;
      // The pixel list uses the same range as the loop that builds the layers later. An image
      // linked in several places gets one entry, so two tasks do not read the same object at once.
      for (int32_t l = first; l < numLayer; ++l)
        if (TVMRImagePixValue* image = S.StoredLayer(f, c, l);
            image && std::none_of(pixels.begin(), pixels.end(),
                                  [image](const TReadPixels& p) { return p.Image == image; })) {
          // Loads the object on this thread: the workers only read its blocks.
          image->Frames();
          if (image->DataStatus() == dsError)
            return refuse("The layer \"" + image->Name() + "\" (" + image->FileName() +
                          ") of the stored analysis \"" + Res->Name() +
                          "\" cannot be read: " + image->LastError());
          pixels.push_back({image, {}});
        }
    }
  }
  // A file changed since it was saved (by hand, say) still shows, marked; so does one whose
  // counts its data contradict, as far as it holds the data.
  std::vector<std::string> changed, damaged;
  // Two separate checks: the seal tells that the contents differ from what was saved, the damage
  // text that counts and data do not fit together. A file can appear in both lists.
  if (Res->HeaderSealStatus() == csInvalid) changed.push_back(Res->FileName());
  if (const std::string damage = Res->GetDamage(); !damage.empty())
    damaged.push_back(Res->FileName() + ": " + damage);
  for (const TReadPixels& p : pixels) {
    if (p.Image->HeaderSealStatus() == csInvalid) changed.push_back(p.Image->FileName());
    if (const std::string damage = p.Image->GetDamage(); !damage.empty())
      damaged.push_back(p.Image->FileName() + ": " + damage);
  }
  // (The start of an analysis from the browser has told the user already.)
  if (!damaged.empty()) {
    std::string files;
    for (const std::string& text : damaged) files += (files.empty() ? "" : "; ") + text;
    FDamageMark = " [damaged]";
    AnaLogWarning(AnalysisClassName() + ": The stored analysis \"" + Res->Name() + "\" is damaged: " + files +
                  ". It is shown as far as its files hold it, marked damaged.");
  }
  if (!changed.empty()) {
    std::string files;
    for (const std::string& name : changed) files += (files.empty() ? "" : ", ") + name;
    FDamageMark = " [damaged]";
    const std::string text = "The stored analysis \"" + Res->Name() +
                             "\" was changed after it was saved: the seal of " + files +
                             " does not match the contents. It is shown as it is stored, marked damaged.";
    AnaLogWarning(AnalysisClassName() + ": " + text);
    // This case also opens a message, while damage alone is only logged here.
    ShowMessage()(text);
  }
  // The list does not grow any more while the pool runs, so the references into it stay valid, and
  // a task touches its own entry only.
  ParallelFor(static_cast<int64_t>(pixels.size()), [&pixels](int64_t i, int32_t) {
    TReadPixels& p = pixels[static_cast<size_t>(i)];
    p.Read = p.Image->ReadFrame(p.Data, 0) && !p.Data.empty();
  });
  // The pixels of `image`, read again when another layer already took them.
  auto takePixels = [&pixels](TVMRImagePixValue* image, TSingleMatrix& data) {
    for (TReadPixels& p : pixels)
      if (p.Image == image && !p.Taken) {
        // The data can be moved out once. A second request for the same image finds no free entry
        // and goes on to read the file again.
        p.Taken = true;
        data = std::move(p.Data);
        return p.Read;
      }
    return image->ReadFrame(data, 0) && !data.empty();
  };
  // Lets the restore methods called below use the pixels that are already read; RestoreAnaFastFLIM
  // takes them through this member.
  FRestoredPixels = takePixels;
  // The function refers to the local list, so it must not outlive this call. The destructor clears
  // the member on a return as well as on an exception.
  struct TForget {
    std::function<bool(TVMRImagePixValue*, TSingleMatrix&)>& Pixels;
    ~TForget() { Pixels = nullptr; }
  } forget{FRestoredPixels};
  for (int32_t f = 0; f <= numFrames; ++f) {
    TImageFrame* frame = GetIndexedFrame(f - 1);
    if (!frame) continue;
    for (int32_t c = 0; c < numChannels; ++c) {
      // Layers of a channel are added before its analyses are restored, because RestoreCommon
      // finds an analysis's layers by their position in the frame, counting the channels before
      // it.
      frame->SetPhasorBinning(c, S.PhasorBinning(f, c));
      int32_t first = 0, numLayer = 0;
      storedLayers(f, c, first, numLayer);
      for (int32_t l = first; l < numLayer; ++l) {
        TVMRImagePixValue* image = S.StoredLayer(f, c, l);
        // A layer is added even when its image is missing or unreadable. Leaving it out would move
        // the later layers forward, and the stored numbers would point at the wrong ones.
        auto layer = std::make_unique<TImageLayer>();
        TSingleMatrix data;
        const bool read = image && takePixels(image, data);
        const auto w = read ? static_cast<int32_t>(data.size()) : 0;
        const auto h = read ? static_cast<int32_t>(data[0].size()) : 0;
        TImageLayer* intensity = integrated->GetIntensity(0);
        // The matrix is taken as it is; sizing it first would only fill one to throw away. The
        // intensity's properties size the layer too: pixels of its size go in before them.
        const bool early = read && intensity && intensity->Width() == w && intensity->Height() == h;
        if (early) layer->Data() = std::move(data);
        // The copied properties include name and unit, so what the image stores is written over
        // them afterwards and not before.
        if (intensity) layer->CopyPropertiesFrom(intensity);
        if (image) {
          if (read && !early) {
            layer->Data() = std::move(data);
            layer->SetDataLength(w, h);
          }
          layer->SetName(image->Name());
          layer->SetDataUnit(image->VUnit());
          layer->SetDataPrefix(image->Prefix());
          layer->SetOoM(image->Factor());
        }
        frame->Add(std::move(layer));
      }
      for (int32_t a = 0; a < S.NumAnalyses(f, c); ++a) {
        const std::string type = S.AnalysisTypes(f, c, a);
        for (const TKind& kind : kKinds)
          if (type.rfind(kind.Prefix, 0) == 0) (this->*kind.Restore)(Res, f, c, a);
      }
    }
  }
  {
    // A restored analysis shows a few of its layers at a time: each layer computes its
    // statistics when they are first needed, not all of them here.
    std::vector<TImageFrame::TLayerUpdate> updates;
    // Deferring comes before the stored scales are set below, which then give the layers their
    // limits without a pass over the pixels.
    integrated->AppendLayerUpdates(updates);
    for (const TImageFrame::TLayerUpdate& update : updates) update.Defer();
  }
  for (int32_t f = 0; f <= FFrames->Count(); ++f) {
    TImageFrame* frame = GetIndexedFrame(f - 1);
    if (!frame) continue;
    // Layer i of the frame is channel c's stored layer i - (layers of the channels before it).
    int32_t offset = 0;
    for (int32_t c = 0; c < numChannels; ++c) {
      const int32_t count = S.NumLayer(f, c);
      // With 5 layers stored for channel 0, stored layer 2 of channel 1 is layer 7 of the frame.
      // The second condition stops at the frame's end in case fewer layers were added than the
      // count says.
      for (int32_t l = 0; l < count && offset + l < frame->Count(); ++l) {
        TVMRImagePixValue* image = S.StoredLayer(f, c, l);
        if (!image) continue;
        // Done after the restore methods, which copy whole sets of properties from other layers,
        // so the stored limits have the last word.
        frame->Items(offset + l)
            ->SetScaleStats(
                static_cast<float>(image->GetScaleMin()), static_cast<float>(image->GetScaleMax()),
                static_cast<float>(image->GetScaleMean()), static_cast<float>(image->GetScaleStdDev()));
      }
      offset += count;
    }
  }
  // The image takes its size and resolution from the intensity; without that layer no image data
  // is made and the viewer gets nothing.
  if (TImageLayer* intensity = integrated->GetIntensity(0)) {
    FImageData =
        std::make_unique<TImageData>(intensity->Width(), intensity->Height(), intensity->PixelResolution());
    FImageData->SetFrames(FFrames.get());
    FImageData->SetActiveFrame(-1);
    if (FImageViewer) FImageViewer->AddImage(FImageData.get());
  }
  FThresholdLayer = integrated->GetFastLT(FActiveChannel);
  return true;
}

// Builds the fast-FLIM layers from the stored images and, where there is one, the photon file. It
// follows the steps of LoadFastFLIMLayers, but an existing index is kept and set to the active
// channel. Returns the fast lifetime layer, which may be null.
TImageLayer* TAnalysisImagingBaseForm::RestoreFastFLIM(TVMRObject* Res) {
  TStoredAnalysis S(Res);
  TImageFrame* frame = GetIndexedFrame(-1);
  if (!frame || !FFrames) return nullptr;
  bool created = false;
  TAnalysisIndex* index = GetAnaIdx(frame, TFastFLIM::StaticClass(), FActiveChannel);
  if (!index) {
    auto fresh = std::make_unique<TAnalysisIndex>();
    fresh->SetAnaITFType(TFastFLIM::StaticClass());
    index = fresh.get();
    frame->FIndex.push_back(std::move(fresh));
    for (TImageLayerKind kind : {ilkIntensity, ilkRainbow}) {
      auto layer = std::make_unique<TImageLayer>();
      SetDefaultLayerProps(layer.get(), kind);
      index->FParameterLayers.push_back(layer.get());
      frame->Add(std::move(layer));
    }
    created = true;
  }
  // Set for a found index as well as for a new one, so the index belongs to the active channel in
  // both cases.
  index->SetAnaCh(FActiveChannel);
  TImgAnaITF* itf = GetAnaInterface(frame, TFastFLIM::StaticClass(), FActiveChannel);
  if (!itf) {
    frame->FImgAnaITFList.push_back(TImgAnaITF::Create(TFastFLIM::StaticClass(), FActiveChannel));
    itf = frame->FImgAnaITFList.back().get();
    itf->SetLayerIndex(index);
  }
  const TImgAnaITF* available =
      FActiveChannel >= 0 && FActiveChannel < static_cast<int32_t>(FAvailableAnas.size())
          ? FAvailableAnas[static_cast<size_t>(FActiveChannel)].get()
          : nullptr;
  if (available)
    for (int32_t i = 0; i < available->NumAnaCh(); ++i) itf->SetAnaCh(i, available->GetAnaCh(i));
  // The available analysis's name goes into the brackets; without one they stay empty.
  itf->SetDispName("FastLT [" + (available ? available->DispName() : std::string()) + "]");
  TImageLayer* intensity = frame->GetIntensity(0);
  TImageLayer* fastLT = frame->GetFastLT(0);
  const TGUID guid = Res ? Res->GUID() : TGUID{};
  // Stored layer 0 is the intensity and 1 the fast lifetime. A missing image leaves its layer with
  // the default properties.
  for (auto [layer, idx] : {std::pair{intensity, 0}, std::pair{fastLT, 1}}) {
    TVMRImagePixValue* image = S.StoredLayer(0, 0, idx);
    if (!layer || !image) continue;
    LoadSDVRData(-1, layer, FVMRSDVR, image, guid);
    if (!FVMRSDVR) {
      // Without the photon file the stored image alone describes the layer.
      layer->SetName(image->Name());
      layer->SetDataUnit(image->VUnit());
      layer->SetDataPrefix(image->Prefix());
      layer->SetOoM(image->Factor());
    }
  }
  // Tied to the new index, so finding an existing one does not add a second pair of parameters.
  if (created && intensity && fastLT) {
    TOutputParams& params = FFrames->AnalysisParams();
    TOutputParam* out0 = params.New(itf, intensity->Name(), "Cnts.", intensity->ImageLayerKind(), true);
    TOutputParam* out1 = params.New(itf, fastLT->Name(), "ns", fastLT->ImageLayerKind(), false);
    itf->SetOutputParam(0, out0);
    itf->SetOutputParam(1, out1);
    intensity->SetAnalysisParam(out0);
    fastLT->SetAnalysisParam(out1);
  }
  if (intensity) {
    intensity->SetIsInteger(true);
    intensity->SetDoDraw(true);
  }
  if (fastLT) {
    fastLT->SetIsInteger(false);
    fastLT->SetDoDraw(true);
  }
  return fastLT;
}

void TAnalysisImagingBaseForm::RestoreAnaFastFLIM(TVMRObject* Res, int32_t F, int32_t C, int32_t) {
  TStoredAnalysis S(Res);
  TImageFrame* frame = GetIndexedFrame(-1);
  // Fast-FLIM layers are restored for the integrated frame alone; the call does nothing for the
  // frames of a series.
  if (F != 0 || !frame || !S.Valid()) return;
  auto take = [&](TImageLayer* layer, int32_t stored) {
    TVMRImagePixValue* image = S.StoredLayer(0, C, stored);
    TSingleMatrix data;
    if (!layer || !image) return;
    // During LoadDataImageLayer the pixels come from the list read ahead. At other times the
    // function is empty and the image is read here. Without data the layer keeps what it has.
    if (!(FRestoredPixels ? FRestoredPixels(image, data) : image->ReadFrame(data, 0)) || data.empty()) return;
    const auto w = static_cast<int32_t>(data.size()), h = static_cast<int32_t>(data[0].size());
    // Width is the number of columns and height the length of the first one; the layer is told its
    // new size right after taking the matrix.
    layer->Data() = std::move(data);
    layer->SetDataLength(w, h);
  };
  take(frame->GetIntensity(C), 0);
  take(frame->GetFastLT(C), 1);
  // A stored LT-FRET result has a third fast-FLIM image, which goes into the frame's third layer.
  if (S.Kind() == srkLTFRET && frame->Count() > 2) take(frame->Items(2), 2);
}

namespace {

// The steps the restore of every kind but the fast-FLIM one shares: the analysis index over the
// stored layers and a new interface of the kind.
struct TRestored {
  // Frame and Itf are null when the frame does not exist, so the callers test Itf before anything
  // else. First is a position in the frame, with the layers of earlier channels already counted
  // in.
  TImageFrame* Frame = nullptr;
  TImgAnaITF* Itf = nullptr;
  int32_t First = 0;
  int32_t Count = 0;
  TImageLayer* Layer(int32_t i) const {
    // Gives null for a number past the analysis's own layers or past the frame, so an incomplete
    // result is restored as far as its layers reach instead of touching those of the next
    // analysis.
    const int32_t p = First + i;
    return p >= 0 && p < Frame->Count() && i < Count ? Frame->Items(p) : nullptr;
  }
};

}  // namespace

static TRestored RestoreCommon(TAnalysisImagingBaseForm& w, TStoredAnalysis& res, int32_t f, int32_t c,
                               int32_t a, TImgAnaITFClass cls, const std::string& dispName, bool phasor,
                               bool channelFromLayer = true) {
  TRestored r;
  r.Frame = w.GetIndexedFrame(f - 1);
  if (!r.Frame) return r;
  const std::string type = res.AnalysisTypes(f, c, a);
  const size_t sep = type.find('_');
  // Reads the channel behind the underscore: "Phasor_2" gives 2. A text without a number leaves 0
  // instead of ending the restore.
  int32_t k = 0;
  try {
    if (sep != std::string::npos) k = std::stoi(type.substr(sep + 1));
  } catch (...) {
  }
  // Layers of channels after the first come behind those of the channels before them.
  int32_t offset = 0;
  // If the channels before c stored 6 layers, an analysis starting at stored layer 2 begins at
  // position 8 of the frame.
  for (int32_t before = 0; before < c; ++before) offset += res.NumLayer(f, before);
  r.First = res.AnalysisLayers(f, c, a);
  // The layers reach up to the start of the next analysis, or to the channel's last layer for the
  // final one: with 9 layers and starts at 0, 2 and 6, the second analysis has 4 and the third 3.
  // The clamp below turns a negative difference from contradictory numbers into 0.
  r.Count = a + 1 < res.NumAnalyses(f, c) ? res.AnalysisLayers(f, c, a + 1) - r.First
                                          : res.NumLayer(f, c) - r.First;
  if (phasor) r.Count = 2;
  r.Count = std::clamp(r.Count, 0, r.Frame->Count());
  // The stored number is kept from before the offset is added: StoredLayer counts within a
  // channel, the frame counts across channels.
  const int32_t stored = r.First;
  r.First += offset;
  auto index = std::make_unique<TAnalysisIndex>();
  index->SetAnaITFType(cls);
  index->SetAnaCh(k);
  // The bounds are checked per layer, because the stored start can be wrong too; the index then
  // gets the layers that do exist.
  for (int32_t i = 0; i < r.Count; ++i)
    if (r.First + i >= 0 && r.First + i < r.Frame->Count())
      index->FParameterLayers.push_back(r.Frame->Items(r.First + i));
  TAnalysisIndex* idx = index.get();
  r.Frame->FIndex.push_back(std::move(index));
  r.Frame->FImgAnaITFList.push_back(TImgAnaITF::Create(cls, c));
  r.Itf = r.Frame->FImgAnaITFList.back().get();
  const TImgAnaITF* available =
      w.FActiveChannel >= 0 && w.FActiveChannel < static_cast<int32_t>(w.FAvailableAnas.size())
          ? w.FAvailableAnas[static_cast<size_t>(w.FActiveChannel)].get()
          : nullptr;
  const std::string name = available ? available->DispName() : std::string();
  r.Itf->SetDispName(name.empty() ? dispName : dispName + " [" + name + "]");
  r.Itf->SetLayerIndex(idx);
  TVMRImagePixValue* image = res.StoredLayer(f, c, stored);
  const int64_t channel = image ? image->AnalysisChannel() : -1;
  const int32_t numChs = static_cast<int32_t>(w.FAvailableAnaChs.size());
  // The caller sets the channels itself when channelFromLayer is false, so neither the lookup nor
  // its warning applies.
  if (!channelFromLayer) {
    // The steady-state kinds take their channels from their images.
  } else if (image && channel >= 0 && channel < numChs) {
    r.Itf->SetAnaCh(0, w.FAvailableAnaChs[static_cast<size_t>(channel)].get());
  } else {
    w.AnaLogWarning("Not possible to restore AnalysisChannel. Using first available channel.");
    if (numChs > 0) r.Itf->SetAnaCh(0, w.FAvailableAnaChs[0].get());
  }
  // The binning is kept on the images, so the analysis's first layer supplies it for the
  // interface.
  if (image) r.Itf->SetPixBinning(image->PixelBinning());
  return r;
}

void TAnalysisImagingBaseForm::RestoreAnaPhasor(TVMRObject* Res, int32_t F, int32_t C, int32_t A) {
  TStoredAnalysis S(Res);
  if (!S.Valid()) return;
  TRestored r = RestoreCommon(*this, S, F, C, A, TPhasor::StaticClass(), "Phasor", true);
  auto* phasor = dynamic_cast<TPhasor*>(r.Itf);
  // Without a frame there is no interface and the cast gives null, so this one test also covers a
  // failed RestoreCommon.
  if (!phasor) return;
  phasor->SetIntensWeighted(S.PhasorIntensWeighted());
  phasor->SetHarmonics(S.PhasorHarmonics());
  TOutputParams& params = FFrames->AnalysisParams();
  phasor->SetOutputParam(0, params.New(phasor, "PhasorX", "", ilkRainbow, false));
  phasor->SetOutputParam(1, params.New(phasor, "PhasorY", "", ilkRainbow, false));
  const TImageLayer* fastLT = GetIndexedFrame(-1) ? GetIndexedFrame(-1)->GetFastLT(FActiveChannel) : nullptr;
  if (TImageLayer* l = r.Layer(0); l && fastLT) l->CopyPropertiesFrom(fastLT);
  for (int32_t i = 0; i < 2; ++i) {
    TImageLayer* layer = r.Layer(i);
    if (!layer) continue;
    layer->SetAnaDispName("Phasor");
    // The stored number is computed from the result again, since r.First is already a position in
    // the frame.
    TVMRImagePixValue* image = S.StoredLayer(F, C, S.AnalysisLayers(F, C, A) + i);
    bool draw = false;  // an older writer stored no flag: such phasor layers stay hidden
    if (image) {
      layer->SetName(image->Name());
      layer->SetDataUnit(image->VUnit());
      layer->SetDataPrefix(image->Prefix());
      layer->SetOoM(image->Factor());
      image->GetParameterAsBool("DoDraw", draw, -1, false);
    }
    layer->SetDoDraw(draw);
  }
}

void TAnalysisImagingBaseForm::RestoreAnaFLIM(TVMRObject* Res, int32_t F, int32_t C, int32_t A) {
  TStoredAnalysis S(Res);
  if (!S.Valid()) return;
  TRestored r = RestoreCommon(*this, S, F, C, A, TFLIM::StaticClass(), "FLIM", false);
  auto* flim = dynamic_cast<TFLIM*>(r.Itf);
  if (!flim) return;
  flim->SetHasPositiveAmps(S.HasPositiveAmps());
  flim->SetFreeBackground(S.FreeBackground());
  // The number of exponentials is not stored by itself but taken from the stored model. Without a
  // model it is 0, and only the background and the three closing outputs remain.
  TVMRFittedCurveIRF* model = S.ModelData(F, C, 1, 0, false);
  const int32_t e = model ? model->GetNumExponent() : 0;
  FFitterNumExpon = e;
  flim->SetNumExp(e);
  r.Frame->SetNumExp(e);
  const TFittingMethod method = StringAsFitterMethod(S.FitterMethodText());
  flim->SetFitterMethod(method);
  // With variable lifetimes each exponential has a lifetime output besides its amplitude, which
  // changes the numbering of both parameters and layers below.
  const bool ltOn = method == fmVarLT || method == fmVarLTMLE;
  flim->SetLTOn(ltOn);
  const std::string a = std::to_string(FActiveChannel);
  TOutputParams& params = FFrames->AnalysisParams();
  flim->SetOutputParam(0, params.New(flim, "Bkgr[" + a + "]", "Cnts.", ilkIntensity, false));
  // Slot 0 is the background. For two exponentials, fixed lifetimes use slots 1 and 2 for the
  // amplitudes; variable ones use 1 and 3 for amplitudes and 2 and 4 for lifetimes.
  for (int32_t j = 1; j <= e; ++j) {
    const std::string amp = "A[" + a + "][" + std::to_string(j) + "]";
    if (method == fmFixedLT || method == fmFixedLTMLE) {
      flim->SetOutputParam(j, params.New(flim, amp, "Cnts.", ilkIntensity, false));
    } else if (ltOn) {
      flim->SetOutputParam(2 * j - 1, params.New(flim, amp, "Cnts.", ilkIntensity, false));
      flim->SetOutputParam(
          2 * j, params.New(flim, "LT[" + a + "][" + std::to_string(j) + "]", "ns", ilkRainbow, false));
    }
  }
  // The three closing outputs are placed from the end. The number is asked for only after the
  // exponentials and the lifetime mode are set on the interface.
  const int32_t n = flim->GetNumOutputParam();
  flim->SetOutputParam(n - 3, params.New(flim, "Chi2[" + a + "]", "StDev.", ilkRainbow, false));
  flim->SetOutputParam(n - 2, params.New(flim, "ALT[" + a + "]", "ns", ilkRainbow, false));
  flim->SetOutputParam(n - 1, params.New(flim, "ALTIntens[" + a + "]", "ns", ilkRainbow, false));
  const TImageLayer* fastLT = GetIndexedFrame(-1) ? GetIndexedFrame(-1)->GetFastLT(FActiveChannel) : nullptr;
  const int32_t storedFirst = S.AnalysisLayers(F, C, A);
  auto stored = [&](int32_t i) { return S.StoredLayer(F, C, storedFirst + i); };
  auto likeFastLT = [&](int32_t i, bool unitToo) {
    TImageLayer* layer = r.Layer(i);
    if (!layer) return;
    // The copy brings the fast lifetime's name and unit along, so the stored name has to follow
    // it. A lifetime layer can keep the copied unit, which is why only the chi-square asks for its
    // own.
    if (fastLT) layer->CopyPropertiesFrom(fastLT);
    layer->SetAnaDispName("FLIM");
    if (TVMRImagePixValue* image = stored(i)) {
      layer->SetName(image->Name());
      if (unitToo) {
        // The prefix goes with the unit: the lifetime's "n" would otherwise stay on a chi-square.
        layer->SetDataUnit(image->VUnit());
        layer->SetDataPrefix(image->Prefix());
        layer->SetOoM(image->Factor());
      }
    }
  };
  if (TImageLayer* bkgr = r.Layer(0)) {
    bkgr->SetIsInteger(false);
    bkgr->SetColor(0xFFFFFF);
    bkgr->SetAnaDispName("FLIM");
  }
  // p walks through the layers in the order of the output slots. After two exponentials it stands
  // at 5 with variable lifetimes and at 3 with fixed ones, which is where the chi-square lies.
  int32_t p = 1;
  for (int32_t i = 0; i < e; ++i) {
    if (TImageLayer* amp = r.Layer(p)) {
      amp->SetIsInteger(false);
      // The colour depends on the position and the number of exponentials, so an amplitude gets
      // the same one again with each restore.
      amp->SetColor(static_cast<int32_t>(IndexToColor(i, e)));
      amp->SetAnaDispName("FLIM");
    }
    if (ltOn) {
      likeFastLT(p + 1, false);
      p += 2;
    } else {
      p += 1;
    }
  }
  likeFastLT(p, true);
  likeFastLT(p + 1, false);
  likeFastLT(p + 2, false);
}

void TAnalysisImagingBaseForm::RestoreAnaCluster(TVMRObject* Res, int32_t F, int32_t C, int32_t A) {
  TStoredAnalysis S(Res);
  if (!S.Valid()) return;
  TRestored r = RestoreCommon(*this, S, F, C, A, TCluster::StaticClass(), "Cluster", false);
  auto* cluster = dynamic_cast<TCluster*>(r.Itf);
  if (!cluster) return;
  int64_t numClusters = 0, numSpecies = 0;
  if (TVMRFittedCurveIRF* model = S.ModelData(F, C, 2, 0, false)) {
    model->GetParameterAsInt("NumClusters", numClusters, -1, true);
    model->GetParameterAsInt("NumSpecies", numSpecies, -1, true);
  }
  const auto k = static_cast<int32_t>(numClusters);
  const auto s = static_cast<int32_t>(numSpecies);
  // The two counts differ when a cluster has no species of its own, and that is how the setting is
  // recovered; it is not read as a flag.
  cluster->SetDropLowestIntensCluster(k != s);
  cluster->SetNumSpecies(s);
  TOutputParams& params = FFrames->AnalysisParams();
  // The outputs are k clusters, the background pattern, s species patterns and the chi-square.
  // With k = 3 and s = 2 these are slots 0 to 2, 3, 4 to 5, and 6.
  for (int32_t i = 0; i < k; ++i)
    cluster->SetOutputParam(
        i, params.New(cluster, "Cluster[" + std::to_string(i) + "]", "Cnts.", ilkIntensity, false));
  cluster->SetOutputParam(k, params.New(cluster, "Pattern Bkgd", "Cnts.", ilkIntensity, false));
  for (int32_t j = 0; j < s; ++j)
    cluster->SetOutputParam(k + 1 + j, params.New(cluster, "Pattern[" + std::to_string(j + 1) + "]", "Cnts.",
                                                  ilkIntensity, false));
  cluster->SetOutputParam(k + s + 1, params.New(cluster, "Pattern Chi2", "StDev.", ilkRainbow, false));
  int32_t p = 0;
  // Moves p on even when the layer is missing, so one gap does not shift the colours of the layers
  // behind it.
  auto style = [&](int32_t color) {
    if (TImageLayer* layer = r.Layer(p)) {
      layer->SetIsInteger(false);
      layer->SetColor(color);
      layer->SetAnaDispName("Cluster");
    }
    ++p;
  };
  // Cluster 0 is white and cluster j takes colour j - 1 of s, the one its species pattern gets
  // below: cluster 1 and the first pattern share a colour.
  for (int32_t j = 0; j < k; ++j) style(j == 0 ? 0xFFFFFF : static_cast<int32_t>(IndexToColor(j - 1, s)));
  style(0xFFFFFF);
  for (int32_t j = 0; j < s; ++j) style(static_cast<int32_t>(IndexToColor(j, s)));
  // After the calls of style p has reached k + s + 1, the chi-square, which takes its display
  // properties from the fast lifetime and its name and unit from the stored image.
  if (TImageLayer* chi2 = r.Layer(p)) {
    const TImageLayer* fastLT = GetIndexedFrame(-1) ? GetIndexedFrame(-1)->GetFastLT(0) : nullptr;
    if (fastLT) chi2->CopyPropertiesFrom(fastLT);
    chi2->SetAnaDispName("Cluster");
    if (TVMRImagePixValue* image = S.StoredLayer(F, C, S.AnalysisLayers(F, C, A) + p)) {
      chi2->SetName(image->Name());
      chi2->SetDataUnit(image->VUnit());
      chi2->SetDataPrefix(image->Prefix());
      chi2->SetOoM(image->Factor());
    }
  }
}

void TAnalysisImagingBaseForm::RestoreAnaFLIMFRET(TVMRObject* Res, int32_t F, int32_t C, int32_t A) {
  TStoredAnalysis S(Res);
  if (!S.Valid()) return;
  TRestored r = RestoreCommon(*this, S, F, C, A, TLTFRET::StaticClass(), "LTFRET", false);
  auto* fret = dynamic_cast<TLTFRET*>(r.Itf);
  if (!fret) return;
  const TStoredLTFRET settings = S.LTFRETSettings();
  const TFittingMethod method = StringAsFitterMethod(settings.FitterMethod);
  fret->SetFitterMethod(method);
  fret->DonorIdx = settings.DonorIdx;
  fret->QuDonorIdx = settings.QuDonorIdx;
  fret->SetLTOn(settings.LTOn);
  fret->SetHasPositiveAmps(settings.HasPositiveAmps);
  TVMRFittedCurveIRF* model = S.ModelData(F, C, 1, 0, false);
  const int32_t e = model ? model->GetNumExponent() : 0;
  FFitterNumExpon = e;
  fret->SetNumExp(e);
  r.Frame->SetNumExp(e);
  const bool fixed = method == fmFixedLT || method == fmFixedLTMLE;
  const bool variable = method == fmVarLT || method == fmVarLTMLE;
  const std::string a = std::to_string(FActiveChannel);
  TOutputParams& params = FFrames->AnalysisParams();
  fret->SetOutputParam(0, params.New(fret, "Bkgr[" + a + "]", "Cnts.", ilkIntensity, false));
  int32_t slot = 1;
  // Other fitting methods get no amplitude slots, and the closing outputs then start at slot 1.
  for (int32_t i = 0; i < e && (fixed || variable); ++i) {
    const std::string j = std::to_string(i + 1);
    fret->SetOutputParam(slot++, params.New(fret, "A[" + a + "][" + j + "]", "Cnts.", ilkIntensity, false));
    // Only the quenched donor has a lifetime output, and only when lifetimes are variable. With
    // two exponentials and QuDonorIdx 1 the slots are 1 and 2 for amplitudes, 3 for the lifetime
    // and 4 to 8 for the closing outputs.
    if (variable && i == settings.QuDonorIdx)
      fret->SetOutputParam(slot++, params.New(fret, "LT[" + a + "][" + j + "]", "ns", ilkRainbow, false));
  }
  fret->SetOutputParam(slot, params.New(fret, "Chi2[" + a + "]", "StDev.", ilkRainbow, false));
  fret->SetOutputParam(slot + 1, params.New(fret, "ALT[" + a + "]", "ns", ilkRainbow, false));
  fret->SetOutputParam(slot + 2, params.New(fret, "ALTIntens[" + a + "]", "ns", ilkRainbow, false));
  fret->SetOutputParam(slot + 3, params.New(fret, "FRETEff[" + a + "]", "", ilkRainbow, false));
  fret->SetOutputParam(slot + 4, params.New(fret, "FRETBind[" + a + "]", "", ilkRainbow, false));
  TImageFrame* integrated = GetIndexedFrame(-1);
  const TImageLayer* fastLT = integrated ? integrated->GetFastLT(FActiveChannel) : nullptr;
  const TImageLayer* intensity = integrated ? integrated->GetIntensity(FActiveChannel) : nullptr;
  const int32_t storedFirst = S.AnalysisLayers(F, C, A);
  // A layer with the properties of `like`, the display name and what the stored layer names.
  auto restore = [&](int32_t i, const TImageLayer* like, bool unitToo) -> TImageLayer* {
    TImageLayer* layer = r.Layer(i);
    if (!layer) return nullptr;
    if (like) layer->CopyPropertiesFrom(like);
    layer->SetAnaDispName("LT-FRET");
    if (TVMRImagePixValue* image = S.StoredLayer(F, C, storedFirst + i)) {
      layer->SetName(image->Name());
      if (unitToo) {
        layer->SetDataUnit(image->VUnit());
        layer->SetDataPrefix(image->Prefix());
        layer->SetOoM(image->Factor());
      }
    }
    return layer;
  };
  // The layers are not in the order of the output slots: two layers styled like the fast lifetime
  // come first, the background is layer 2 and the amplitudes start at 3.
  restore(0, fastLT, true);
  restore(1, fastLT, true);
  if (TImageLayer* bkgr = restore(2, intensity, true)) {
    bkgr->SetIsInteger(false);
    bkgr->SetColor(0xFFFFFF);
  }
  int32_t p = 3;
  const int32_t n = r.Frame->NumExp();
  for (int32_t i = 0; i < n; ++i) {
    if (TImageLayer* amp = restore(p, intensity, true)) {
      amp->SetIsInteger(false);
      amp->SetColor(static_cast<int32_t>(IndexToColor(i, n)));
    }
    // Follows the rule used for the slots above. With two exponentials and QuDonorIdx 1 the
    // amplitudes are layers 3 and 4, the lifetime is 5, and the closing layers are 6 to 8.
    if (variable && i == settings.QuDonorIdx) {
      restore(p + 1, fastLT, false);
      p += 2;
    } else {
      p += 1;
    }
  }
  restore(p, fastLT, true);
  restore(p + 1, fastLT, false);
  restore(p + 2, fastLT, false);
}

// Both steady-state kinds are stored alike, so one method restores them and FRET picks class,
// names and the meaning of the numbers. The channels are set here from the stored list, which is
// why RestoreCommon is told not to take one from the layer.
void TAnalysisImagingBaseForm::RestoreSteadyState(TVMRObject* Res, int32_t F, int32_t C, int32_t A,
                                                  bool FRET) {
  TStoredAnalysis S(Res);
  if (!S.Valid()) return;
  TRestored r =
      RestoreCommon(*this, S, F, C, A, FRET ? TStStFRET::StaticClass() : TStStAnisotropy::StaticClass(),
                    FRET ? "ststFRET" : "Anisotropy", false, false);
  if (!r.Itf) return;
  const TStoredSteadyState stored = S.SteadyState();
  const int32_t numChs = static_cast<int32_t>(FAvailableAnaChs.size());
  for (int32_t i = 0; i < static_cast<int32_t>(stored.Channels.size()); ++i) {
    const int64_t channel = stored.Channels[static_cast<size_t>(i)];
    int32_t use = i;
    if (channel >= 0 && channel < numChs) {
      use = static_cast<int32_t>(channel);
    } else {
      AnaLogWarning("Not possible to restore AnalysisChannel. Using first available channel.");
    }
    if (use < numChs) r.Itf->SetAnaCh(i, FAvailableAnaChs[static_cast<size_t>(use)].get());
  }
  // The same stored numbers mean different things for the two classes: Value1, for instance, is
  // the cross talk for FRET and the G factor for the anisotropy.
  if (auto* fret = dynamic_cast<TStStFRET*>(r.Itf)) {
    fret->BkgrAcc = stored.Bkgr1;
    fret->BkgrDon = stored.Bkgr2;
    fret->CrossTalk = stored.Value1;
    fret->DirExc = stored.Value2;
    fret->GammaStSt = stored.Value3;
  } else if (auto* aniso = dynamic_cast<TStStAnisotropy*>(r.Itf)) {
    aniso->BkgrIntensPara = stored.Bkgr1;
    aniso->BkgrIntensPerp = stored.Bkgr2;
    aniso->GFactor = stored.Value1;
    aniso->CorrL1 = stored.Value2;
    aniso->CorrL2 = stored.Value3;
  }
  // The outputs are named after the images of the result shown.
  TVMRObject* shown =
      FLoadedAnalysisIdx >= 0 && FLoadedAnalysisIdx < static_cast<int32_t>(FLoadedAnalyses.size())
          ? FLoadedAnalyses[static_cast<size_t>(FLoadedAnalysisIdx)]
          : Res;
  const std::vector<std::string> names = TStoredAnalysis(shown).SteadyState().Names;
  // A result with fewer names than outputs gives empty names instead of an access past the list.
  auto nameOf = [&](size_t i) { return i < names.size() ? names[i] : std::string(); };
  TOutputParams& params = FFrames->AnalysisParams();
  r.Itf->SetOutputParam(0, params.New(r.Itf, nameOf(0), "", ilkIntensity, false));
  r.Itf->SetOutputParam(1, params.New(r.Itf, nameOf(1), "Cnts.", ilkIntensity, true));
  r.Itf->SetOutputParam(2, params.New(r.Itf, nameOf(2), "Cnts.", ilkIntensity, true));
  const char* disp = FRET ? "StStFRET" : "StStAnisotropy";
  struct TStyle {
    bool Integer;
    TImageLayerKind Kind;
    int32_t Color;
  };
  // One row per layer in the order of the outputs; a colour of -1 leaves the layer's colour as it
  // is, which suits the rainbow layer.
  const TStyle styles[] = {
      {false, ilkRainbow, -1}, {true, ilkIntensity, 0x0000FF}, {true, ilkIntensity, 0xFF0000}};
  for (int32_t i = 0; i < 3; ++i) {
    TImageLayer* layer = r.Layer(i);
    if (!layer) continue;
    layer->SetAnaDispName(disp);
    layer->SetDoDraw(true);
    layer->SetIsInteger(styles[i].Integer);
    layer->SetImageLayerKind(styles[i].Kind);
    if (styles[i].Color >= 0) layer->SetColor(styles[i].Color);
  }
}

void TAnalysisImagingBaseForm::RestoreStStFRET(TVMRObject* Res, int32_t F, int32_t C, int32_t A) {
  RestoreSteadyState(Res, F, C, A, true);
}

void TAnalysisImagingBaseForm::RestoreStStAniso(TVMRObject* Res, int32_t F, int32_t C, int32_t A) {
  RestoreSteadyState(Res, F, C, A, false);
}

bool TAnalysisImagingBaseForm::LoadDataMisc(TVMRObject* Res) {
  TStoredAnalysis S(Res);
  if (!S.Valid()) return false;
  S.ImageResolution(FResolX, FResolY);
  FThresholdMin = S.ThresholdMin();
  FThresholdMax = S.ThresholdMax();
  // The edits show whole numbers while the members keep the stored value: a threshold of 12.6
  // appears as 13.
  if (FThresholdMinEdit) FThresholdMinEdit->SetValue(static_cast<int64_t>(std::llround(FThresholdMin)));
  if (FThresholdMaxEdit) FThresholdMaxEdit->SetValue(static_cast<int64_t>(std::llround(FThresholdMax)));
  if (FImageViewer) {
    // The result delivers 64-bit integers, which are narrowed for the viewer. The values set here
    // are passed on if Zoom does not fill them.
    int64_t cx = 0, cy = 0, vpx = 0, vpy = 0;
    double factor = 1;
    S.Zoom(cx, cy, vpx, vpy, factor);
    FImageViewer->SetZoom(static_cast<int32_t>(cx), static_cast<int32_t>(cy), static_cast<int32_t>(vpx),
                          static_cast<int32_t>(vpy), factor);
  }
  return true;
}

// Restores the start-value fit of one channel, overall or ROI. The whole fit is taken from the
// stored curves if possible; otherwise it is rebuilt from the decay and the parameters of each
// model. Either way FxAxis and FOverallDecayBinWidth are replaced by those of the restored fit.
// Null means that nothing was stored or a model could not be loaded.
std::unique_ptr<TInitFLIMBase> TAnalysisImagingBaseForm::LoadInitFLIM(TVMRObject* Res, int32_t Channel,
                                                                      bool ROI) {
  TStoredAnalysis S(Res);
  if (!S.Valid()) return nullptr;
  std::vector<TVMRFittedCurveIRF*> models;
  // The number of models is not asked for: the list ends at the first missing one, so models have
  // to be stored without gaps.
  for (int32_t i = 0;; ++i) {
    TVMRFittedCurveIRF* m = S.ModelData(0, Channel, 0, i, ROI);
    if (!m) break;
    models.push_back(m);
  }
  if (models.empty()) return nullptr;
  auto binWidths = [this](int32_t n) {
    // Widths start at 1, so without a photon file, or for a bin it does not describe, a bin counts
    // as one wide. A stored width below 1 is raised to 1.
    std::vector<int32_t> widths(static_cast<size_t>(n), 1);
    TVMRObject* sdvr = reinterpret_cast<TVMRObject*>(FVMRSDVR);
    for (int32_t i = 0; sdvr && i < n; ++i) {
      int64_t w = 1;
      if (sdvr->GetParameterAsInt("BinWidths", w, i, true))
        widths[static_cast<size_t>(i)] = static_cast<int32_t>(std::max<int64_t>(1, w));
    }
    return widths;
  };
  if (std::unique_ptr<TInitFLIMBase> fit = LoadInitFLIMfromFittedCurve(models)) {
    const int32_t n = fit->NumPoints();
    // The end is limited by the axis's own length, in case the fit reports more points than its
    // axis has.
    FxAxis.assign(fit->TimeAxis().begin(),
                  fit->TimeAxis().begin() + std::min<size_t>(n, fit->TimeAxis().size()));
    FOverallDecayBinWidth = binWidths(n);
    return fit;
  }
  TVMRTCSPCCurve* curve = S.TimeAndDecay(Channel, ROI);
  if (!curve) {
    AnaLogInfo(AnalysisClassName() + ": Did not find TimeAndDecay when restoring InitFLIM");
    return nullptr;
  }
  const int32_t n = curve->GetNumPoints();
  std::vector<float> decay(static_cast<size_t>(n));
  FxAxis.assign(static_cast<size_t>(n), 0.0f);
  for (int32_t i = 0; i < n; ++i) {
    // The curve stores doubles; the fraction is cut off, so 17.9 becomes 17.
    decay[static_cast<size_t>(i)] = static_cast<float>(std::trunc(curve->GetCurvePoint(i)));
    FxAxis[static_cast<size_t>(i)] = static_cast<float>(curve->GetXPoint(i));
  }
  FOverallDecayBinWidth = binWidths(n);
  auto fit = std::make_unique<TInitFLIM>(5, decay, FOverallDecayBinWidth, FxAxis, models[0]->GetResolution(),
                                         curve->IsSmartBinned());
  double best = 0;
  int32_t bestPos = -1;
  for (int32_t i = 0; i < static_cast<int32_t>(models.size()); ++i) {
    const double chi2 = models[static_cast<size_t>(i)]->GetChi2();
    // The test of bestPos accepts the first model whatever its chi-square is. With equal values
    // the earlier model, the one with fewer exponentials, stays the best.
    if (bestPos < 0 || chi2 < best) {
      best = chi2;
      bestPos = i;
    }
    TModelDataExp* model = fit->GetModelData(i);
    // One model that fails ends the whole restore, since a fit with a gap would pair the remaining
    // models with wrong positions.
    if (!model || !LoadModelData(models[static_cast<size_t>(i)], model)) {
      AnaLogInfo(AnalysisClassName() + ": LoadModelData failed");
      ShowMessage()("Loading of analysis failed.");
      return nullptr;
    }
    // Models are counted from 0 in the list but from 1 here, so list entry 0 is computed as 1. Its
    // parameters have to be loaded before.
    fit->CalcCurvesFromParameters(i + 1);
  }
  // The readers of the best model (the start-value look-ups) count exponentials from 1.
  fit->SetModelSmallestChi2(bestPos + 1);
  std::vector<int32_t> mask(static_cast<size_t>(n), 0);
  // The mask is stored with the models; the last one supplies it for the whole fit.
  for (int32_t i = 0; i < n; ++i) mask[static_cast<size_t>(i)] = models.back()->GetMaskPoint(i) ? 1 : 0;
  fit->SetDecayMask(mask);
  // RunOnMarkerMove ignores a fit that is not marked as calculated, so the restored one has to
  // carry the mark.
  fit->SetIsCalculated(true);
  return fit;
}

void TAnalysisImagingBaseForm::RestoreSection(TVMRObject* Res) {
  TStoredAnalysis S(Res);
  TStoredSection stored;
  // No stored section is the normal case of an analysis saved with the section switched off; form,
  // viewer and panel then stay as they are.
  if (!S.Section(stored)) return;
  const TStoredSection* save = &stored;
  FSecDat.Width = save->Width;
  FSecDat.X1 = save->X1;
  FSecDat.Y1 = save->Y1;
  FSecDat.X2 = save->X2;
  FSecDat.Y2 = save->Y2;
  FSecDat.EX = save->EX;
  FSecDat.EY = save->EY;
  FActiveSecRepr = static_cast<int32_t>(save->ActiveSecRepr);
  if (FImageViewer) {
    // The viewer gets the coordinates before its section button is pressed and the repaint is
    // requested, so it does not show the old section.
    FImageViewer->Section().Assign(FSecDat);
    FImageViewer->SetSecBtnDown(true);
    FImageViewer->update();
  }
  if (FSectionPanel) {
    FSectionPanel->SetSelImageLayer(save->ImageLayer);
    if (save->HasFit) {
      if (TVMRFCSFitResult* fitResult = S.SectionDataSet()) {
        std::vector<TVMRFittedCurve*> curves;
        for (int32_t i = 0; i < fitResult->FitCurveCount(); ++i)
          curves.push_back(fitResult->GetFittedCurve(i));
        // A curve without raw data of its own gets the result's, so that the data are at hand when
        // the fit is rebuilt from the curves.
        if (!curves.empty() && curves[0] && !fitResult->GetRawCurve(0) && fitResult->FCSCurve())
          curves[0]->SetRawCurve(fitResult->FCSCurve());
        if (std::unique_ptr<TFitBase> fit = LoadInitFCSGaussfromFittedCurve(ftGauss, curves)) {
          double resolution = 0;
          fitResult->GetParameterAsFloat("SectionResolution", resolution, -1, false);
          FSectionPanel->SetGaussFit(std::unique_ptr<TGaussFit>(dynamic_cast<TGaussFit*>(fit.release())));
          // Fit and resolution are both in place before ReInit rebuilds the panel from them. A
          // result without the parameter leaves the resolution at 0.
          FSectionPanel->SetResolution(resolution);
          FSectionPanel->ReInit();
        }
      }
    }
  }
}

// Replaces the frame's saved states for one channel with what the viewer shows now. Entries of
// other channels stay, and removing the old ones first keeps a repeated call from collecting
// duplicates.
void TAnalysisImagingBaseForm::UpdateFixedReprStates(int32_t Channel, TImageFrame* Frame,
                                                     TImageViewer* Viewer) {
  if (!Frame || !Viewer) return;
  auto& states = Frame->FFixedReprStates;
  states.erase(std::remove_if(states.begin(), states.end(),
                              [Channel](const auto& s) { return !s || s->FAnalysisChannel == Channel; }),
               states.end());
  for (int32_t i = 0; i < Viewer->NumRepresentations(); ++i) {
    const TRepresentation* rep = Viewer->GetRespresentation(i);
    if (!rep || !rep->IsFixed()) continue;
    auto state = std::make_unique<TFixedReprState>();
    state->FAnalysisChannel = Channel;
    // The displayed title is the key by which RestoreFixedReprStates finds the representation
    // again, so renaming one loses its saved state.
    state->FTitle = rep->TitleDisplay();
    state->FMinimized = rep->Minimized();
    for (int32_t k = 0; k < rep->NumDataIndices(); ++k) {
      const TDataIndexRecord record = rep->GetDataIndex(k);
      state->FScaleLowerArr.push_back(record.GetScaleMin());
      state->FScaleUpperArr.push_back(record.FScaleMax);
    }
    states.push_back(std::move(state));
  }
}

// The reverse of UpdateFixedReprStates, for the entries of one channel. A state whose title the
// viewer does not show is passed over, so the representations have to exist in the viewer before
// this is called.
void TAnalysisImagingBaseForm::RestoreFixedReprStates(int32_t FrameIndex, int32_t Channel) {
  TImageFrame* frame = GetIndexedFrame(FrameIndex);
  if (!frame || !FImageViewer) return;
  for (const auto& state : frame->FFixedReprStates) {
    if (!state || state->FAnalysisChannel != Channel) continue;
    for (int32_t i = 0; i < FImageViewer->NumRepresentations(); ++i) {
      TRepresentation* rep = FImageViewer->GetRespresentation(i);
      if (!rep || rep->TitleDisplay() != state->FTitle) continue;
      rep->SetMinimized(state->FMinimized);
      // A representation may have more or fewer layers now than when its state was saved. The
      // shortest of the three lists sets the limit, and further layers keep their current scale.
      const int32_t n =
          std::min<int32_t>(rep->NumDataIndices(), static_cast<int32_t>(state->FScaleLowerArr.size()));
      for (int32_t k = 0; k < n && k < static_cast<int32_t>(state->FScaleUpperArr.size()); ++k)
        rep->SetScale(k, state->FScaleLowerArr[static_cast<size_t>(k)],
                      state->FScaleUpperArr[static_cast<size_t>(k)]);
    }
  }
}

}  // namespace vsk
