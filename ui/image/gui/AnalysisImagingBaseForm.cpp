/*
 * Connects an image viewer, histogram and phasor plots and decay plots with the frames of an
 * imaging analysis. Selections in a histogram become ROIs of the image, and the pixels of an image
 * ROI are summed into a decay from a cache of pixel decays that is loaded on first need. Overall
 * and ROI decays then get an initial fit, which is stored in the frame's decay data and shown in
 * the matching plot. The active frame, channel and ROI index are shared state that most of these
 * steps read when they are called.
 */
#include "ui/image/gui/AnalysisImagingBaseForm.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/image/deconv/DecParSett.h"
#include "data/FitRange.h"
#include "data/VMRRawDataFile.h"
#include "fitting/InitFLIM.h"
#include "foundation/Logging.h"
#include "foundation/gui/ParamEdit.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/OutputParams.h"
#include "ui/image/decays/PixelDecays.h"
#include "ui/image/Representation.h"
#include "ui/image/StoredAnalysis.h"
#include "ui/image/gui/HistoPlotAccess.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/plot/Curve.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"

namespace vsk {

namespace {

// Offset by one against the enum: value 0 is found at index 1, and index 0 belongs to fmNone. Both
// conversions below depend on this order.
constexpr const char* kFitterMethodNames[] = {"fmNone",       "fmFixedLT", "fmFixedLTMLE", "fmVarLT",
                                              "fmVarLTMLE",   "fmPattern", "fmPhasor",     "fmFastFLIM",
                                              "fmSectioning", "fmDeconv"};

bool ShowsLayerIn(const std::vector<TDataIndexRecord>& indices, int32_t first, int32_t count) {
  return std::any_of(indices.begin(), indices.end(),
                     [&](const TDataIndexRecord& r) { return r.Layer >= first && r.Layer < first + count; });
}

std::vector<TDataIndexRecord> DataIndicesOf(const TRepresentation& rep) {
  std::vector<TDataIndexRecord> indices;
  for (int32_t i = 0; i < rep.NumDataIndices(); ++i) indices.push_back(rep.GetDataIndex(i));
  return indices;
}

}  // namespace

TAnalysisImagingBaseForm::TAnalysisImagingBaseForm(QWidget* Owner) : TAnalysisBaseForm(Owner) {}

TAnalysisImagingBaseForm::~TAnalysisImagingBaseForm() {
  // The viewer shows the form's image set: it goes first.
  delete FImageViewer;
  FImageViewer = nullptr;
}

void TAnalysisImagingBaseForm::FormCreate() {
  FAllowMultiROIs = false;
  FActiveROIIdx = 0;
  // Repeated calls keep the existing viewer and only install the callbacks again. These capture
  // this, which is sound because the destructor deletes the viewer.
  if (!FImageViewer) FImageViewer = new TImageViewer(this);
  FImageViewer->setGeometry(rect());
  FImageViewer->SetOnIsChanged([this] { SetChanged(true); });
  FImageViewer->SetOnOverPixel([this](int32_t x, int32_t y) { ViewOverPixel(x, y); });
  FImageViewer->SetOnSectionPrep([this](TRepresentation&) { SectionPrep(FImageViewer); });
  FImageViewer->SetOnSection([this](const TCurvesData& curves) { ViewSection(curves); });
  FImageViewer->SetOnROIChange([this] { ROIChange(); });
  FImageViewer->SetOnAdvanced([this](TImageViewer& viewer) { StartAdvanced(&viewer); });
  FImageViewer->SetOnReassign([this](TImageViewer& viewer) { InitISMButtonClick(&viewer); });
  FImageViewer->SetOnExportOMETiff([this](QObject* sender) { ExportOMETIFF(sender); });
  // A parameter view of its own is weighted by the intensity of the channel shown.
  FImageViewer->SetOnIntensityLayer([this](int32_t) {
    // Looked up on each call, so the weighting follows the active frame and channel. An index of
    // -1 reports that there is no intensity layer.
    TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
    auto* fast = frame ? GetAnaInterface<TFastFLIM>(frame, FActiveChannel) : nullptr;
    TImageLayer* layer = fast ? fast->GetIntensity() : nullptr;
    return layer ? frame->IndexOf(layer) : -1;
  });
  FThresholdLayer = nullptr;
  FSuppressDrawing = false;
  FFirstISMTCSPCChannel = -1;
}

void TAnalysisImagingBaseForm::FormDestroy() {
  FPixelDecayCaches.clear();
  FFrames.reset();
}

void TAnalysisImagingBaseForm::HistoSelectorChanged(QObject*) {
  if (FHistoPlot) HistoPlotDeleteAllROIs(*FHistoPlot, false);
  UpdateHistogrammer(true);
  UpdateHistogrammer(false);
}

// Any negative index means the integrated frame, while an index past the end gives null, so
// callers have to test the result.
TImageFrame* TAnalysisImagingBaseForm::GetIndexedFrame(int32_t Index) const {
  if (!FFrames) return nullptr;
  if (Index < 0) return FFrames->IntegratedFrame();
  return Index < FFrames->Count() ? FFrames->Items(Index) : nullptr;
}

// NaN marks a pixel without a value, either outside the layer or excluded by the thresholds. Both
// limits are inclusive, and a pixel outside the threshold layer is not excluded.
double TAnalysisImagingBaseForm::GetValXY(const TImageLayer* Layer, int32_t X, int32_t Y) const {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  auto inside = [X, Y](const TImageLayer& l) { return X >= 0 && Y >= 0 && X < l.Width() && Y < l.Height(); };
  if (!Layer || !inside(*Layer)) return kNaN;
  if (FThresholdLayer && inside(*FThresholdLayer)) {
    const double t = FThresholdLayer->Data()[static_cast<size_t>(X)][static_cast<size_t>(Y)];
    if (t < FThresholdMin || t > FThresholdMax) return kNaN;
  }
  // The stored data are divided by the layer's factor only here; the threshold test above compares
  // undivided values.
  return Layer->Data()[static_cast<size_t>(X)][static_cast<size_t>(Y)] / Layer->GetOoM();
}

void TAnalysisImagingBaseForm::UpdateThresholds(QObject* Sender) {
  if (!FThresholdMinEdit || !FThresholdMaxEdit) return;
  const double low = FThresholdMinEdit->Value(), high = FThresholdMaxEdit->Value();
  // The edit that was changed wins when the limits cross: setting the minimum to 5 with a maximum
  // of 3 makes both 5. With any other sender the maximum wins.
  if (low > high) {
    if (Sender == FThresholdMinEdit) {
      FThresholdMin = FThresholdMax = low;
      FThresholdMaxEdit->SetValue(low);
    } else {
      FThresholdMin = FThresholdMax = high;
      FThresholdMinEdit->SetValue(high);
    }
  } else {
    FThresholdMin = low;
    FThresholdMax = high;
  }
  // The selections are deleted before the histograms are recalculated with the new limits.
  if (FHistoPlot) HistoPlotDeleteAllROIs(*FHistoPlot, false);
  if (FPhasorHistPlot) HistoPlotDeleteAllROIs(*FPhasorHistPlot, false);
  UpdateHistogrammer(FROIIsActive);
}

// Leaves a selection in at most one of the four plots, the one that shows Element; plots that do
// not exist are skipped.
void TAnalysisImagingBaseForm::DoRemoveOtherROIs(TDisplayElement Element) {
  const std::pair<THistogramPlot*, TDisplayElement> plots[] = {{FHistoPlot, deMargDist},
                                                               {FHistoPlotROI, deMargDistROI},
                                                               {FPhasorHistPlot, dePhasor},
                                                               {FPhasorHistPlotROI, dePhasorROI}};
  for (const auto& [plot, element] : plots)
    if (plot && element != Element) HistoPlotDeleteAllROIs(*plot, true);
}

// Turns the active selection of a plot into the image's ROI, or clears the image's ROIs when the
// selection is gone. Changed becomes true only in the second case, after ROIMap was emptied, so it
// tells the caller about the map and not about the image.
void TAnalysisImagingBaseForm::HistoPlotROIChange(THistogramPlot* Plot, TDisplayElement Element,
                                                  TBoolMatrix& ROIMap, bool& Changed) {
  Changed = false;
  if (!Plot || ROIMap.empty() || !FImageViewer) return;
  const bool marginal = Element == deMargDist || Element == deMargDistROI;
  const bool phasor = Element == dePhasor || Element == dePhasorROI;
  if (!marginal && !phasor) return;
  if (phasor && !HistoPlotIsPhasor(*Plot)) return;
  // The list can be missing and the active index can be out of range after a deletion; both count
  // as no selection.
  TROIElementList* list = HistoPlotROIGrid(*Plot, 0, marginal ? -1 : 0);
  const int32_t active = HistoPlotActiveROIIdx(*Plot);
  TROIElement* selected = list && active >= 0 && active < list->Count() ? list->Items(active) : nullptr;
  const int32_t w = FImageViewer->GetPixX(), h = FImageViewer->GetPixY();
  if (selected) {
    FImageViewer->ClearAllROIs(false, false, false);
    TROIElementList& rois = FImageViewer->VectorROI();
    while (rois.Count() <= FActiveROIIdx) rois.Add(nullptr);
    // The slot must exist before it can be set, hence the filling with empty entries. The new map
    // starts at the viewer's current size, and the change handlers run afterwards.
    rois.SetItems(FActiveROIIdx, std::make_unique<TROIMap>(w, h));
    if (marginal)
      LTHistoROIChange(Element, ROIMap, selected);
    else
      PhasorROIChange(Element, ROIMap, selected);
    // Deleting comes after the handlers because selected points into the list of one of these
    // plots.
    DoRemoveOtherROIs(Element);
    // A selection made in a ROI plot is removed there as well, so afterwards none of the four
    // plots holds one and the ROI exists only in the image.
    if (Element == deMargDistROI || Element == dePhasorROI) {
      if (FHistoPlotROI) HistoPlotDeleteAllROIs(*FHistoPlotROI, true);
      if (FPhasorHistPlotROI) HistoPlotDeleteAllROIs(*FPhasorHistPlotROI, true);
    }
    FImageViewer->CalcFullBoolMap();
    FImageViewer->UpdateROIsMap();
    return;
  }
  // An emptied ROI plot must not clear the image, since the step above empties these plots itself
  // after a selection has been taken over.
  if (Element != deMargDist && Element != dePhasor) return;
  for (int32_t x = 0; x < w && static_cast<size_t>(x) < ROIMap.size(); ++x)
    for (int32_t y = 0; y < h && static_cast<size_t>(y) < ROIMap[static_cast<size_t>(x)].size(); ++y)
      ROIMap[static_cast<size_t>(x)][static_cast<size_t>(y)] = false;
  FImageViewer->ClearAllROIs(false, false, false);
  Changed = true;
}

// Without multiple ROIs, as FormCreate leaves it, every index becomes 0 and each new ROI replaces
// the last.
void TAnalysisImagingBaseForm::SetActiveROIIdx(int32_t Index) {
  FActiveROIIdx = FAllowMultiROIs ? Index : 0;
}

int32_t TAnalysisImagingBaseForm::DisplayElementAsIdx(TDisplayElement Element) const {
  return Element <= deImageViewer ? static_cast<int32_t>(Element) : -1;
}

std::string TAnalysisImagingBaseForm::FitterMethodAsString(TFittingMethod Method) {
  if (Method == fmNone) return "fmNone";
  const int32_t i = static_cast<int32_t>(Method);
  return i >= 0 && i < 9 ? kFitterMethodNames[i + 1] : "fmUnknown";
}

// Unknown text gives fmNone. "fmFixedLT" is found at i = 1 and returns value 0, the reverse of
// FitterMethodAsString.
TFittingMethod TAnalysisImagingBaseForm::StringAsFitterMethod(const std::string& Text) {
  for (int32_t i = 1; i < 10; ++i)
    if (Text == kFitterMethodNames[i]) return static_cast<TFittingMethod>(i - 1);
  return fmNone;
}

// Returns what AddIndex gives, or -1 when the frame, the view, the channel's analysis or its layer
// is missing; nothing is added then.
int32_t TAnalysisImagingBaseForm::AddFastLTToRep(TImageFrame* Frame, TRepresentation* Rep,
                                                 int32_t Channel) const {
  if (!Frame || !Rep) return -1;
  auto* fast = GetAnaInterface<TFastFLIM>(Frame, Channel);
  TImageLayer* layer = fast ? fast->GetFastLT() : nullptr;
  return layer ? Rep->AddIndex(0, Frame->IndexOf(layer)) : -1;
}

int32_t TAnalysisImagingBaseForm::AddIntesToRep(TImageFrame* Frame, TRepresentation* Rep,
                                                int32_t Channel) const {
  if (!Frame || !Rep) return -1;
  auto* fast = GetAnaInterface<TFastFLIM>(Frame, Channel);
  TImageLayer* layer = fast ? fast->GetIntensity() : nullptr;
  return layer ? Rep->AddIndex(0, Frame->IndexOf(layer)) : -1;
}

void TAnalysisImagingBaseForm::ToggleFullStats(bool Show, bool ROI) {
  TFittingVisualizerGPU* plot = ROI ? FFitVisuROI : FFitVisu;
  if (!plot || !plot->OrgCurve()) return;
  TCurve& curve = *plot->OrgCurve();
  if (Show) {
    TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
    TDecayData* data = frame ? frame->GetDecayData(FActiveChannel) : nullptr;
    if (!data) return;
    const std::vector<int32_t>& counts =
        ROI ? data->GetListEntry(FActiveROIIdx)->OrgDecay() : data->OrgOverallDecay();
    // The three arrays can differ in length, and the shortest one bounds the curve.
    const size_t n = std::min({counts.size(), FxAxis.size(), FOverallDecayBinWidth.size()});
    std::vector<double> x(n), y(n);
    for (size_t i = 0; i < n; ++i) {
      x[i] = FxAxis[i];
      // Counts per unit of bin width make bins of unequal width comparable: 120 counts in a bin of
      // width 4 plot as 30. The floor of 1 guards against a width of 0.
      y[i] = static_cast<double>(counts[i]) / std::max(FOverallDecayBinWidth[i], 1);
    }
    curve.Update(x, y);
    curve.RecalcStatistics();
  } else {
    curve.Clear();
  }
  plot->Redraw();
  SetChanged(true);
}

// Records the viewer's user-defined views in the frame as they will be once layers First to First
// + Count - 1 are gone. Views showing one of these layers are dropped, and later layers move down.
// FUserDefReprs and FDeconvSettLists stay parallel: entry i of both describes the same view.
void TAnalysisImagingBaseForm::UpdateUserDefRepr(int32_t First, int32_t Count, TImageFrame* Frame,
                                                 TImageViewer* Viewer, int32_t Channel) {
  if (!Frame || !Viewer) return;
  std::vector<TRepresentation*> users;
  for (int32_t i = 0; i < Viewer->NumRepresentations(); ++i) {
    TRepresentation* rep = Viewer->GetRespresentation(i);
    if (rep && rep->TitleDisplay().find("User") != std::string::npos) users.push_back(rep);
  }
  Frame->FUserDefReprs.clear();
  for (TRepresentation* rep : users) {
    auto entry = std::make_unique<TUserDefRepr>();
    entry->FAnalysisChannel = Channel;
    entry->FMinimized = rep->Minimized();
    entry->FDataIndices = DataIndicesOf(*rep);
    Frame->FUserDefReprs.push_back(std::move(entry));
  }
  auto& reprs = Frame->FUserDefReprs;
  // Runs backwards so that an erase does not shift the entries still to be tested.
  for (size_t i = reprs.size(); i-- > 0;)
    if (ShowsLayerIn(reprs[i]->FDataIndices, First, Count))
      reprs.erase(reprs.begin() + static_cast<ptrdiff_t>(i));

  auto& lists = Frame->FDeconvSettLists;
  lists.clear();
  // Starts from all user views again and filters with the same test as above, which is what keeps
  // the two lists in step. The settings are deep copies, so later edits in the viewer do not reach
  // the frame.
  for (TRepresentation* rep : users) {
    auto list = std::make_unique<TDecParSettList>();
    AssignDecParSettList(*list, rep->DeconvPars());
    lists.push_back(std::move(list));
  }
  auto position = static_cast<int64_t>(lists.size());
  for (size_t i = users.size(); i-- > 0;) {
    --position;
    if (ShowsLayerIn(DataIndicesOf(*users[i]), First, Count) && position >= 0 &&
        position < static_cast<int64_t>(lists.size()))
      lists.erase(lists.begin() + position);
  }
  // With First = 4 and Count = 3, layer 7 becomes 4 and layer 2 stays. This must follow the
  // removal: no remaining view refers to layers 4 to 6, and the tests above need the old numbers.
  for (auto& entry : reprs)
    for (TDataIndexRecord& r : entry->FDataIndices)
      if (r.Layer >= First + Count) r.Layer -= Count;
}

// Null means not loaded, either because the list is too short or because the channel's slot is
// still empty.
TOneFrameBuffer* TAnalysisImagingBaseForm::ActivePixelDecayCache() const {
  if (FActiveChannel < 0 || static_cast<size_t>(FActiveChannel) >= FPixelDecayCaches.size()) return nullptr;
  return FPixelDecayCaches[static_cast<size_t>(FActiveChannel)].get();
}

// Reads the pixel decays of the active channel into its cache slot. A request without channels or
// a failed load empties the caches of all channels, not just this one.
bool TAnalysisImagingBaseForm::LoadPixelDecays() {
  TPixelDecayRequest request;
  request.SDVRFile = FVMRSDVR;
  // The channels of the loaded result's intensity image, by the result's class; a window without
  // a loaded result names them itself.
  request.Channels =
      FLoadedAnalyses.empty() ? FLoadChannels : TStoredAnalysis(FLoadedAnalyses.front()).IntensityChannels();
  if (request.Channels.none()) {
    if (IsDebugLevel())
      AnaLogDebug(AnalysisClassName() + ": Unknown analysis type when trying to load PixelDecayCaches");
    FPixelDecayCaches.clear();
    return false;
  }
  request.ChannelNumber = FActiveChannel;
  request.FirstISMTCSPCChannel = FFirstISMTCSPCChannel;
  request.ISMRAVec = FISMRAVec;
  // Only as many bin widths as there are points on the time axis; the width list may be longer.
  request.BinWidths.assign(FOverallDecayBinWidth.begin(),
                           FOverallDecayBinWidth.begin() +
                               static_cast<ptrdiff_t>(std::min(FxAxis.size(), FOverallDecayBinWidth.size())));
  // The layers of the integrated frame are handed to the loader when that frame exists; otherwise
  // the request goes out without them.
  if (TImageFrame* integrated = GetIndexedFrame(-1)) {
    request.IntensityLayer = integrated->GetIntensity(0);
    request.FastLTLayer = integrated->GetFastLT(0);
  }
  std::string error;
  TInt643DMatrix cube;
  std::unique_ptr<TOneFrameBuffer> cache = LoadPixelDecayCache(request, error, &cube);
  if (!cache) {
    // No cache of zeros: a ROI decay then waits for a load that succeeds.
    FPixelDecayCaches.clear();
    SetLastError(error);
    if (IsDebugLevel()) AnaLogDebug(AnalysisClassName() + ": " + error);
    return false;
  }
  if (FActiveChannel < 0) return false;
  // Slots skipped by the resize hold null, which ActivePixelDecayCache reports as not loaded.
  // Caches of other channels are kept.
  if (FPixelDecayCaches.size() <= static_cast<size_t>(FActiveChannel))
    FPixelDecayCaches.resize(static_cast<size_t>(FActiveChannel) + 1);
  FPixelDecayCaches[static_cast<size_t>(FActiveChannel)] = std::move(cache);
  if (FFirstISMTCSPCChannel >= 0) FISMIntensityCube = std::move(cube);
  return true;
}

// Loads only when the active channel has no cache. The load can fail, so callers must check the
// size and the entry before use.
TPixelDecayCaches& TAnalysisImagingBaseForm::GetPixelDecayCaches() {
  if (!ActivePixelDecayCache()) LoadPixelDecays();
  return FPixelDecayCaches;
}

// A failed load leaves the ROI decay as it was; the next call tries again.
void TAnalysisImagingBaseForm::LoadROIDecay(int32_t ROIIndex) {
  if (ActivePixelDecayCache() || LoadPixelDecays())
    CalcROIDecay(ROIIndex, ActivePixelDecayCache(), GetIndexedFrame(-1));
}

void TAnalysisImagingBaseForm::CalcROIDecay(int32_t ROIIndex, const TOneFrameBuffer* Cache,
                                            TImageFrame* Frame) {
  if (!Cache || !Frame || !FFrames || ROIIndex < 0) return;
  TDecayData* data = Frame->GetDecayData(FActiveChannel);
  // The frame takes ownership of the new object, so the pointer is fetched again from it.
  if (!data) {
    Frame->SetDecayData(FActiveChannel, std::make_unique<TDecayData>());
    data = Frame->GetDecayData(FActiveChannel);
  }
  const int32_t w = FImageViewer ? FImageViewer->GetPixX() : Cache->PixX();
  const int32_t h = FImageViewer ? FImageViewer->GetPixY() : Cache->PixY();
  // The qualifier is needed: inside the class the plain name finds this method and hides the free
  // function that does the summing.
  vsk::CalcROIDecay(*Cache, FFrames->ROIs().GetBitField(ROIIndex), w, h, *data->GetListEntry(ROIIndex));
}

// A negative ROIIndex fits the overall decay, any other the decay of that ROI. Nothing happens
// while the decay in question has not been calculated, and an earlier fit then stays in place.
void TAnalysisImagingBaseForm::InitFitOneFrame(TImageFrame* Frame, int32_t Channel, int32_t ROIIndex,
                                               const std::vector<int32_t>& Mask, bool DoFRET, int32_t Donor,
                                               int32_t QuDonor, bool Tail) {
  TDecayData* data = Frame ? Frame->GetDecayData(Channel) : nullptr;
  if (!data) return;
  const TInitFitSettings settings{Mask, DoFRET, Donor, QuDonor, Tail};
  if (ROIIndex < 0) {
    if (!data->OverallDecayIsCalculated()) return;
    // The old fit is dropped before the new one is computed, so a plot that still points to it
    // must be given the new fit afterwards, as FindInit and FindInitROI do.
    data->SetOverallFit(nullptr);
    data->SetOverallFit(
        InitFitDecay(data->OverallDecay(), FOverallDecayBinWidth, FxAxis, FDecayResolution, settings));
    return;
  }
  if (ROIIndex > data->ROIDecayFitListCount()) return;
  TROIDecayFit* entry = data->GetListEntry(ROIIndex);
  if (!entry->IsCalculatedDecay()) return;
  entry->SetROIInitFit(nullptr);
  entry->SetROIInitFit(
      InitFitDecay(entry->Decay(), FOverallDecayBinWidth, FxAxis, FDecayResolution, settings));
}

void TAnalysisImagingBaseForm::FitToPlot(TFittingVisualizerGPU* Plot, TInitFLIMBase* Fit) {
  if (!Plot || !Fit) return;
  Plot->SetLTFit(0, Fit);
  SetRangeMarkersFromMask(Plot);
}

// Sets the plot's range markers to the range covered by the mask of its first fit. Without a fit
// or a time axis the markers stay where they are.
void TAnalysisImagingBaseForm::SetRangeMarkersFromMask(TFittingVisualizerGPU* Plot) {
  TFitBase* fit = Plot ? Plot->GetLTFit(0) : nullptr;
  if (!fit || fit->TimeAxis().empty()) return;
  TFitRange range;
  fit->CalcRangefromMask(range);
  // A set range keeps each end on its side of the other: a new range that lies wholly beyond
  // the old one would be clamped against the old end, so both ends move while it is unset.
  TFittingRange& markers = Plot->FittingRanges();
  markers.SetIsSet(false);
  markers.SetLower(range.LowerLimit);
  markers.SetUpper(range.UpperLimit);
  markers.SetIsSet(true);
}

namespace {

// The mask between the plot's range markers, when the user's range is set and the plot's fit is
// of the kind about to be fitted.
std::vector<int32_t> PlotMask(TFittingVisualizerGPU* plot, bool tail) {
  TFitBase* fit = plot ? plot->GetLTFit(0) : nullptr;
  const bool kind =
      tail ? dynamic_cast<TInitFLIMTail*>(fit) != nullptr : dynamic_cast<TInitFLIM*>(fit) != nullptr;
  // An empty mask tells the fit that the user set no range. A missing fit also ends here, because
  // dynamic_cast of null gives null.
  if (!kind || !plot->FittingRanges().Active() || !plot->FittingRanges().IsSet()) return {};
  // Writes the marker range into the plot's current fit, so it has to precede reading the mask.
  // The mask is returned as a copy and outlives that fit.
  plot->SetFitMaskfromPlotRange(0);
  return fit->DecayMask();
}

}  // namespace

// Fits the active frame's overall decay and takes over the best number of exponentials, unless
// FDoRecalcFLIM asks to keep the present one. That flag holds for a single call.
void TAnalysisImagingBaseForm::FindInit(bool DoFRET, int32_t Donor, int32_t QuDonor, bool Tail) {
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame) return;
  // PlotMask is evaluated before the call and must be, since the call drops the fit from which the
  // mask is read.
  InitFitOneFrame(frame, FActiveChannel, -1, PlotMask(FFitVisu, Tail), DoFRET, Donor, QuDonor, Tail);
  TDecayData* data = frame->GetDecayData(FActiveChannel);
  TInitFLIMBase* fit = data ? data->OverallFit() : nullptr;
  // At most three exponentials are taken over, even if a larger model had the smallest chi-square.
  if (!FDoRecalcFLIM && fit) frame->SetNumExp(DoFRET ? 2 : std::min(fit->ModelSmallestChi2(), 3));
  FDoRecalcFLIM = false;
  FFitterNumExpon = frame->NumExp();
  SetChanged(true);
  if (FFitVisu && fit) {
    FFitVisu->SetLTFit(0, fit);
    // Models count from 0 in the plot, so three exponentials select model 2.
    FFitVisu->SetClickedModel(FFitterNumExpon - 1);
    SetRangeMarkersFromMask(FFitVisu);
    if (!FSuppressDrawing) FFitVisu->Redraw();
  }
}

// The same for one ROI of the active frame, but the frame's number of exponentials is left alone;
// the best model is only selected in the ROI plot.
void TAnalysisImagingBaseForm::FindInitROI(int32_t ROIIndex, bool DoFRET, int32_t Donor, int32_t QuDonor,
                                           bool Tail) {
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame || ROIIndex < 0) return;
  InitFitOneFrame(frame, FActiveChannel, ROIIndex, PlotMask(FFitVisuROI, Tail), DoFRET, Donor, QuDonor, Tail);
  TDecayData* data = frame->GetDecayData(FActiveChannel);
  // The bound is tested after the fit because an index without an entry would have no fit to show.
  // A null result leaves the plot as it is.
  TInitFLIMBase* fit =
      data && ROIIndex < data->ROIDecayFitListCount() ? data->GetListEntry(ROIIndex)->ROIInitFit() : nullptr;
  FitToPlot(FFitVisuROI, fit);
  if (FFitVisuROI && fit && !FDoRecalcFLIM)
    FFitVisuROI->SetClickedModel(DoFRET ? 2 : std::clamp(fit->ModelSmallestChi2() - 1, 0, 3));
  // Cleared even when no fit was made, so a request to keep the model does not carry over to a
  // later call.
  FDoRecalcFLIM = false;
  SetChanged(true);
  if (FFitVisuROI && fit && !FSuppressDrawing) FFitVisuROI->Redraw();
}

}  // namespace vsk
