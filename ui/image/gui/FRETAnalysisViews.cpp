// What the lifetime-FRET window shows: the histograms of efficiency, bound fraction and
// lifetimes with the remembered ranges of the selector's items, the viewer's representations,
// the ROIs drawn in the image or in a plot and what they start, the tab switch and the section.

#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "ui/image/gui/FRETAnalysisWin.h"
#include "data/ROIElement.h"
#include "fitting/InitFLIMBase.h"
#include "foundation/gui/ImageHistoPanel.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/OutputParams.h"
#include "ui/image/Representation.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/image/gui/ImagingHelperGUI.h"
#include "ui/image/gui/SectionPanel.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"

namespace vsk {

// ---- histograms ---------------------------------------------------------------------------------

void TFRETAnalysisWin::HistogrammerChanging() {
  // HistogrammerChanged() loads the range of the newly chosen item into the same fields, so this
  // must run while ItemIndex() still names the item whose range is on screen. Otherwise one
  // quantity's limits would be stored under another. Items 2 to 4 are all lifetimes and share one
  // pair.
  const int32_t item = FHistoSelector->ItemIndex();
  const double lo = FHistoSelector->HistoMin(), hi = FHistoSelector->HistoMax();
  if (item == 0) FEffMin = lo, FEffMax = hi;
  if (item == 1) FBindMin = lo, FBindMax = hi;
  if (item >= 2 && item <= 4) FTMin = lo, FTMax = hi;
}

void TFRETAnalysisWin::HistogrammerChanged() {
  const int32_t item = FHistoSelector->ItemIndex();
  if (item == 0 || item == 1) {
    // Efficiency and binding exclude each other and the lifetimes, because they are shown unitless
    // on a 0 to 1 axis while the lifetimes use nanoseconds up to 100. Choosing item 1, for
    // example, clears 0 and 2 to 4 and brings back FBindMin and FBindMax.
    FHistoSelector->SetSelected(0, item == 0);
    FHistoSelector->SetSelected(1, item == 1);
    for (int32_t i = 2; i <= 4; ++i) FHistoSelector->SetSelected(i, false);
    FHistoSelector->SetHistoUnit(" ");
    FHistoSelector->SetHistoRangeMin(0);
    FHistoSelector->SetHistoRangeMax(1);
    FHistoSelector->SetHistoMin(item == 0 ? FEffMin : FBindMin);
    FHistoSelector->SetHistoMax(item == 0 ? FEffMax : FBindMax);
    FHistoSelector->SetIncrement(0.1);
  } else if (item >= 2 && item <= 4) {
    // The lifetime items may be combined; efficiency and binding go.
    FHistoSelector->SetSelected(0, false);
    FHistoSelector->SetSelected(1, false);
    FHistoSelector->SetHistoUnit("ns");
    FHistoSelector->SetHistoRangeMin(0);
    FHistoSelector->SetHistoRangeMax(100);
    FHistoSelector->SetHistoMin(FTMin);
    FHistoSelector->SetHistoMax(FTMax);
    FHistoSelector->SetIncrement(1);
  }
}

// The returned function holds this window and asks for the value when it is called, so it follows
// the active frame of that moment and must not outlive the window.
TGetValue TFRETAnalysisWin::ValueSource() const {
  return [this](THistogrammer*, int32_t layer, int32_t pixel, double& value) { value = ActiveFrameValue(layer, pixel); };
}

void TFRETAnalysisWin::UpdateHistogrammer(bool ROI) {
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  THistogrammer* h = Histogrammer(ROI);
  THistogramPlot* plot = ROI ? FHistoPlotROI : FHistoPlot;
  if (!frame || !h || !plot || !FHistoSelector) return;
  h->Clear();
  HistoPlotHideMarkers(*plot);
  // The lower limit is lifted to 0.001, which keeps pixels with exactly zero out of the histogram.
  // If the upper limit does not exceed it, the range is widened and written back to the selector:
  // limits of 0 and 0 give 0.001 to 0.0011.
  const double from = std::max(FHistoSelector->HistoMin(), 0.001);
  double to = FHistoSelector->HistoMax();
  if (from >= to) {
    to = from < 0 ? from * 0.9 : from * 1.1;
    FHistoSelector->SetHistoMax(to);
  }
  const int32_t bins = FHistoSelector->HistoBin();
  const TGetValue value = ValueSource();
  if (FHistoSelector->ImageWeightingScheme() == iwsIntensity)
    if (TImageLayer* intensity = frame->GetIntensity(FActiveChannel)) h->AddWeighting(frame->IndexOf(intensity), value);
  // Adds a quantity only if its item is selected and its layer belongs to this frame. The
  // histogrammer addresses layers by their index in the frame, so a layer that the frame doesn't
  // hold can't be drawn.
  auto add = [&](int32_t item, const TImageLayer* layer, const char* name, const char* unit) {
    if (FHistoSelector->GetSelected(item) && layer && frame->IndexOf(layer) >= 0)
      h->AddParameter(name, frame->IndexOf(layer), from, to, bins, value, axX, false, false, unit,
                      static_cast<int32_t>(FHistoSelector->GetIndicatorColors(item)), false);
  };
  auto* fast = GetAnaInterface<TFastFLIM>(frame, FActiveChannel);
  TAnalysisIndex* fastIndex = GetAnaIdx(frame, TFastFLIM::StaticClass(), FActiveChannel);
  auto* fret = GetAnaInterface<TLTFRET>(frame, FActiveChannel);
  const bool fitted = fret && fret->LayerIndex();
  if (fast && fastIndex) add(2, GetParLayer(fastIndex, 1), "t", "ns");
  if (fitted) {
    add(1, fret->GetFRETBind(), "Binding", "");
    add(0, fret->GetFRETEff(), "FRET Efficiency", "");
    add(3, fret->GetALT(), "t", "ns");
    add(4, fret->GetALTIntens(), "t", "ns");
  }
  // With nothing selected or nothing fitted there is no axis to count on, so the plot is emptied
  // instead of keeping the previous curves. The copy into the frame's own histogrammer below
  // happens in both cases.
  if (h->GetNumX() + h->GetNumY() == 0) {
    HistoPlotClear(*plot);
  } else {
    TImageLayer* first = frame->Count() > 0 ? frame->Items(0) : nullptr;
    h->SetNumValues(first ? first->Width() * first->Height() : 0);
    // The flag is set for the histogram being built, not for the visible page, and put back
    // afterwards, because the ROI histogram may be refreshed while the image page is open.
    const bool roiWas = FROIIsActive;
    FROIIsActive = ROI;
    h->RecalcHistogram();
    CreateHistoCurves(h, plot);
    FROIIsActive = roiWas;
    SetChanged(true);
  }
  CopyHistogrammer(h, frame->Histogrammer());
}

// ---- representations ----------------------------------------------------------------------------

void TFRETAnalysisWin::UpdateRepresentations(bool NoPaint) {
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame || !FImageViewer || !FImageData) return;
  FImageViewer->RemoveImage(FImageData.get());
  FImageViewer->AddImage(FImageData.get());
  if (TRepresentation* rep = FImageViewer->NewRepresentation("FastFLIM", true)) {
    // A negative result means that the helper added no layer. The representation then falls back
    // to layer 0 for the intensity and layer 1 for the fast lifetime, so it doesn't stay empty.
    if (AddIntesToRep(frame, rep, FActiveChannel) < 0) rep->AddIndex(0, 0);
    if (AddFastLTToRep(frame, rep, FActiveChannel) < 0) rep->AddIndex(0, 1);
    rep->SetMinimized(true);
  }
  auto* fret = GetAnaInterface<TLTFRET>(frame, FActiveChannel);
  TImageLayer* intensity = frame->GetIntensity(FActiveChannel);
  // Gives -1 for a null layer as well as passing on the frame's own answer, so the single test for
  // >= 0 covers results the fit did not produce.
  auto layerOf = [frame](const TImageLayer* l) { return l ? frame->IndexOf(l) : -1; };
  if (fret && fret->LayerIndex() && fret->GetNumAmps() > 0) {
    if (TRepresentation* amps = FImageViewer->NewRepresentation("Amplitudes", true)) {
      for (int32_t i = 0; i < fret->GetNumAmps(); ++i)
        if (layerOf(fret->GetAmp(i)) >= 0) amps->AddIndex(0, layerOf(fret->GetAmp(i)));
      amps->SetMinimized(true);
    }
    if (TRepresentation* quality = FImageViewer->NewRepresentation("Fit Quality", true)) {
      if (layerOf(intensity) >= 0) quality->AddIndex(0, layerOf(intensity));
      if (layerOf(fret->GetChi2()) >= 0) quality->AddIndex(0, layerOf(fret->GetChi2()));
      quality->SetMinimized(true);
    }
  }
  if (fret && fret->LayerIndex()) {
    for (auto [title, layer] : {std::pair{"FRET Efficency", fret->GetFRETEff()}, std::pair{"FRET Binding", fret->GetFRETBind()}})
      if (TRepresentation* rep = FImageViewer->NewRepresentation(title, true)) {
        if (layerOf(intensity) >= 0) rep->AddIndex(0, layerOf(intensity));
        // Efficiency and binding are fractions, so their colour scale is fixed at 0 to 1 and stays
        // comparable between images. The intensity goes in first, as in the fit quality
        // representation.
        if (layerOf(layer) >= 0) rep->AddIndex(0, layerOf(layer), true, 0, 1);
        rep->SetMinimized(false);
      }
  }
  UpdateFixedReprStates(FActiveChannel, frame, FImageViewer);
  for (const auto& stored : frame->FUserDefReprs) {
    // Stored user representations belong to one analysis channel. Those of other channels are
    // skipped here but stay in the frame, ready for when their channel is active.
    if (!stored || stored->FAnalysisChannel != FActiveChannel) continue;
    if (TRepresentation* rep = FImageViewer->NewRepresentation("User-Defined", false)) {
      for (const TDataIndexRecord& d : stored->FDataIndices)
        rep->AddIndex(d.Image, d.Layer, true, d.GetScaleMin(), d.GetScaleMax());
      rep->SetMinimized(stored->FMinimized);
    }
  }
  if (FFrames->ROIs().NumROIs() > 0) {
    const TBoolMatrix bits = FFrames->ROIs().GetBitField(0);
    TBoolMatrix& mask = FImageViewer->ROIMask();
    // The stored ROI is merged into the viewer's mask: bits are only set, never cleared. Both
    // loops stop at the smaller of the two sizes, so a stored field of another size can't run past
    // the mask.
    for (size_t x = 0; x < bits.size() && x < mask.size(); ++x)
      for (size_t y = 0; y < bits[x].size() && y < mask[x].size(); ++y)
        if (bits[x][y]) mask[x][y] = true;
  }
  if (!NoPaint) FImageViewer->update();
}

// ---- ROIs ---------------------------------------------------------------------------------------

void TFRETAnalysisWin::LTHistoROIChange(TDisplayElement Element, TBoolMatrix& Map, TROIElement* ROIElement) {
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame || !ROIElement || !FImageViewer || Map.empty()) return;
  std::vector<const TImageLayer*> layers;
  TAnalysisIndex* fastIndex = GetAnaIdx(frame, TFastFLIM::StaticClass(), FActiveChannel);
  auto* fret = GetAnaInterface<TLTFRET>(frame, FActiveChannel);
  if (FHistoSelector->GetSelected(2) && fastIndex) layers.push_back(GetParLayer(fastIndex, 1));
  if (fret) {
    if (FHistoSelector->GetSelected(1)) layers.push_back(fret->GetFRETBind());
    if (FHistoSelector->GetSelected(0)) layers.push_back(fret->GetFRETEff());
    if (FHistoSelector->GetSelected(3)) layers.push_back(fret->GetALT());
    if (FHistoSelector->GetSelected(4)) layers.push_back(fret->GetALTIntens());
  }
  // A selected quantity may have no layer yet. The nulls must go before the empty test, so that a
  // selection without results leaves the map unchanged instead of being dereferenced below.
  std::erase(layers, nullptr);
  if (layers.empty()) return;
  TROIElementList& rois = FImageViewer->VectorROI();
  // If the active ROI is not a pixel map the cast gives null, and then only Map receives the
  // result.
  auto* target = ActiveROIIdx() < rois.Count() ? dynamic_cast<TROIMap*>(rois.Items(ActiveROIIdx())) : nullptr;
  // A range drawn in the ROI page's histogram can only shrink the present selection, while one
  // drawn in the image page's histogram starts a new selection with the first layer.
  const bool narrow = Element == deMargDistROI;
  bool first = true;
  for (const TImageLayer* layer : layers) {
    // A layer of another size is passed over without clearing "first", so the next layer that fits
    // still sets the map instead of intersecting with what was there.
    if (layer->Width() != static_cast<int32_t>(Map.size()) || layer->Height() != static_cast<int32_t>(Map[0].size()))
      continue;
    for (int32_t x = 0; x < layer->Width(); ++x)
      for (int32_t y = 0; y < layer->Height(); ++y) {
        // Map holds std::vector<bool>, so "cell" is a proxy and assigning to it changes the map
        // itself. With two lifetime layers holding 2.0 and 3.5 and a range of 1 to 2.5, the first
        // sets the cell to true and the second clears it, as a pixel must lie inside in every
        // layer.
        auto cell = Map[static_cast<size_t>(x)][static_cast<size_t>(y)];
        const float v = layer->Data()[static_cast<size_t>(x)][static_cast<size_t>(y)];
        // A histogram range has only one coordinate, and the missing second one is passed as NaN.
        const bool inside = ROIElement->IsInROI(v, std::numeric_limits<double>::quiet_NaN());
        // The first layer sets what lies inside; every layer clears what lies outside.
        const bool keep = narrow || !first ? inside && cell : inside;
        cell = keep;
        if (target) target->SetCell(x, y, keep);
      }
    first = false;
  }
}

void TFRETAnalysisWin::ROIChangeFrom(TDisplayElement Element) {
  TAnalysisImagingBaseForm::ROIChange();
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame || !FImageViewer) return;
  const int32_t w = FImageViewer->GetPixX(), h = FImageViewer->GetPixY();
  const int32_t roiIdx = ActiveROIIdx();
  TBoolMatrix matrix;
  // ROIs drawn in the plots of the ROI page refine the stored mask, so they start from its bits.
  // Every other plot starts from an all-false matrix of the viewer's size, made below.
  if ((Element == deMargDistROI || Element == dePhasorROI) && FFrames->ROIs().NumROIs() >= 1)
    matrix = FFrames->ROIs().GetBitField(0);
  if (matrix.empty())
    matrix.assign(static_cast<size_t>(std::max(0, w)), std::vector<bool>(static_cast<size_t>(std::max(0, h)), false));
  bool empty = false;
  THistogramPlot* plot = Element == deMargDist      ? FHistoPlot
                         : Element == deMargDistROI ? FHistoPlotROI
                         : Element == dePhasor      ? FPhasorHistPlot
                         : Element == dePhasorROI   ? FPhasorHistPlotROI
                                                    : nullptr;
  if (plot) {
    bool cleared = false;
    HistoPlotROIChange(plot, Element, matrix, cleared);
    // The selection counts as empty when the plot's ROI was removed and also when its range
    // catches no pixel. Both lead to the branch that drops the ROI fit.
    empty = cleared || !AnyTrue(matrix);
  } else if (Element == deImageViewer) {
    DoRemoveOtherROIs(deNone);
    matrix = FImageViewer->ROIMask();
    const TROIElementList& rois = FImageViewer->VectorROI();
    empty = roiIdx >= rois.Count() || !rois.Items(roiIdx) || !AnyTrue(matrix);
  } else {
    // For the remaining elements the viewer's mask is stored and the averages and plots are
    // refreshed, but neither the page nor the ROI's decay fit changes.
    matrix = FImageViewer->ROIMask();
    FFrames->ROIs().SetBitField(0, matrix);
    LoadROILayersAvgVal(FFrames.get(), roiIdx);
    UpdateHistogrammer(true);
    CalcPhasorHist(dePhasorROI);
    TabROI->setEnabled(true);
    return;
  }
  if (empty) {
    PageControl1->setCurrentIndex(0);
    // QTabWidget signals a change only when the index really changes, so the handler is also
    // called directly. That way the shared panels and FROIIsActive are right even if the page was
    // already open.
    PageControl1Change();
    DropROIFit(frame, roiIdx, matrix);
    UpdateHistogrammer(true);
    CalcPhasorHist(dePhasorROI);
    TabROI->setEnabled(false);
  } else {
    TabROI->setEnabled(true);
    PageControl1->setCurrentIndex(1);
    PageControl1Change();
    FFrames->ROIs().SetBitField(0, matrix);
    LoadROIDecay(roiIdx);
    LoadROILayersAvgVal(FFrames.get(), roiIdx);
    // FindInitLTFRETROI() chooses a model of its own unless this flag is set on entry. Setting it
    // keeps the model clicked in the next line: three lifetimes select index 2, and a count below
    // one selects 0.
    FDoRecalcFLIM = true;
    FFitVisuROI->SetClickedModel(std::max(0, FFitterNumExpon - 1));
    FindInitLTFRETROI(roiIdx, true, FDonoridx, FQuDonoridx);
    UpdateHistogrammer(PageControl1->currentIndex() == 1);
    CalcPhasorHist(dePhasorROI);
    FImageViewer->ActivateROI(true);
  }
  FImageViewer->update();
  SetChanged(true);
}

void TFRETAnalysisWin::LoadROIDecay(int32_t ROIIndex) {
  // The full statistics setting is applied again after each load, because the box keeps its state
  // while the decay beneath it is replaced.
  TAnalysisImagingBaseForm::LoadROIDecay(ROIIndex);
  CheckBoxFullStatsROIClick();
}

void TFRETAnalysisWin::CheckBoxFullStatsClick() {
  ToggleFullStats(CheckBoxFullStats->isChecked(), false);
}

void TFRETAnalysisWin::CheckBoxFullStatsROIClick() {
  ToggleFullStats(CheckBoxFullStatsROI->isChecked(), true);
}

void TFRETAnalysisWin::PageControl1Change() {
  const bool roi = PageControl1->currentIndex() == 1;
  QWidget* page = roi ? TabROI : TabImage;
  // There is one method panel and one histogram selector for both pages, and they move to the page
  // being shown. Position 1 puts the method panel below the row of histograms. Qt hides a widget
  // when its parent changes, hence the show() calls.
  if (Panel6 && Panel6->parentWidget() != page) {
    Panel6->setParent(page);
    if (auto* l = qobject_cast<QVBoxLayout*>(page->layout())) l->insertWidget(1, Panel6, 1);
    Panel6->show();
  }
  QWidget* container = roi ? PnlContainerROI : PnlContainerHisto;
  if (FHistoSelector->parentWidget() != container) {
    FHistoSelector->setParent(container);
    container->layout()->addWidget(FHistoSelector);
    FHistoSelector->show();
  }
  FROIIsActive = roi;
  Button3->setVisible(!roi);
  // The image and the ROI have separate fits with their own lifetimes, so the donor lists are
  // filled again from the fit of the page now shown.
  UpdateDonorComboBoxes(true);
}

// ---- section ------------------------------------------------------------------------------------

void TFRETAnalysisWin::UpdateSection() {
  if (!FImageViewer) return;
  int32_t start = 0;
  // The remembered representation is opened and the search starts at it, so it is the one found.
  // If it is gone or not a fixed one, the first representation that is not minimized is taken, and
  // failing that number 0.
  if (TRepresentation* remembered = FImageViewer->GetRespresentation(FActiveSecRepr); remembered && remembered->IsFixed()) {
    remembered->SetMinimized(false);
    start = FActiveSecRepr;
  }
  TRepresentation* rep = nullptr;
  for (int32_t i = start; i < FImageViewer->NumRepresentations() && !rep; ++i)
    if (TRepresentation* r = FImageViewer->GetRespresentation(i); r && !r->Minimized()) rep = r;
  if (!rep) rep = FImageViewer->GetRespresentation(0);
  if (!rep) return;
  // The representation is drawn before the section is updated and its curves are read, so the
  // curves belong to the layers currently shown and not to those of an earlier drawing.
  rep->Draw(rep->Pat(), rep->ActiveFlags(), false);
  FImageViewer->Section().Update();
  TCurvesData curves = rep->SectionCurves();
  curves.SectionActive = true;
  ViewSection(curves);
  FImageViewer->update();
}

void TFRETAnalysisWin::ViewSection(const TCurvesData& Curves) {
  ShowSection(Curves, PnlSec);
}

}  // namespace vsk
