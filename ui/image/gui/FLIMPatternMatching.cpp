// Pattern matching in the lifetime analysis window: every pixel of the integrated frame as a
// mix of the decay patterns a clustering of the last fixed-lifetime fit found, fitted per pixel;
// the patterns shown scaled on the whole-image decay, one view per cluster.

#include <QTabWidget>
#include <QTreeWidget>

#include <cmath>

#include "analysis/ClusterThread.h"
#include "fitting/FitBase.h"
#include "fitting/pixel/FitterStarter.h"
#include "fitting/InitFLIMBase.h"
#include "foundation/ColorHelper.h"
#include "foundation/gui/ImageHistoPanel.h"
#include "foundation/gui/ParamEdit.h"
#include "ui/image/Cluster.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/Representation.h"
#include "ui/image/gui/FLIMAnalysisWin.h"
#include "ui/image/gui/FLIMResultAccess.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/Curve.h"

namespace vsk {

namespace {

// Takes the clustering result to a per-pixel pattern fit and its outcome back to the frame and the
// plot. RunPrototypeMatching attaches the result to the active frame and starts the fitter;
// SetPatternFitterParams hooks OnPrototypeMatchingEnd to the end of the fit, which replaces the
// old layers and has SetDecayCurves draw. RestorePrototypeMatching reaches the same state from a
// stored analysis without fitting. FClusteringState ties them together: the allowed states precede
// a fit, the done states let the curves be drawn, and the variants ending in Loaded mark restored
// data.
constexpr const char* kStartFailed = "Starting pattern matching failed.";

}  // namespace

// Returns true only when the fitter was started; the window is then left disabled. On every later
// failure the marks are corrected and the user is told.
bool TFLIMAnalysisWin::RunPrototypeMatching() {
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (!frame) return false;
  for (int32_t i = 2; i <= 5; ++i)
    CheckMethod(PatternNodePath(i), i == FNumPatterns ? csRunning : csNone, FitModelConfig);
  // The exact reason goes to the debug log, while the user sees the general message. The marks are
  // reset so that no row stays at running.
  auto fail = [this](const std::string& why) {
    AnaLogDebug("\"" + why + "\"");
    for (int32_t i = 2; i <= 5; ++i) CheckMethod(PatternNodePath(i), csNone, FitModelConfig);
    if (ShowMessage()) ShowMessage()(kStartFailed);
    return false;
  };
  if (!FClusterThread) return fail("Starting pattern matching failed: ClusterThread not assigned.");
  if (FClusteringState != csPattMatAllowedLoaded && FClusteringState != csPattMatDoneLoaded) {
    // A restored analysis carries a thread that never runs; only a live one is waited for.
    if (!FClusterThread->ClusteringReady()) FClusterThread->WaitFor();
    if (!FClusterThread->ClusteringReady())
      return fail("Starting pattern matching failed: FClusterThread.ClusteringReady false.");
  }
  FClusteringState = csPattMatAllowed;
  // A result already attached to the frame is used again. Otherwise the thread's result is moved
  // in, and a null one is caught by the check that follows.
  if (!frame->ClusterResult()) {
    std::unique_ptr<TClusterResult> result = FClusterThread->GetClusterResult();
    if (result) {
      result->SetFrame(frame);
      result->SetChannel(FActiveChannel);
    }
    frame->SetClusterResult(std::move(result));
  }
  if (!frame->ClusterResult())
    return fail("Starting pattern matching failed: FClusterThread.ClusterResult not assigned.");
  FFitterMethod = fmPattern;
  if (FFitterStarter && FFitterStarter->StartFitter()) {
    ++FFitStarts;
    setEnabled(false);
    return true;
  }
  // Here everything needed was present but the fitter refused, so the chosen row is marked not
  // available instead of being cleared.
  CheckMethod(PatternNodePath(FNumPatterns), csNotAvailable, FitModelConfig);
  ShowPanel(FPlotFitVisu, true);
  AnaLogInfo("Starting pattern matching failed: FFitterStarter.StartFitter returned False.");
  if (ShowMessage()) ShowMessage()("Starting pattern matching not possible. Please check the fit.");
  return false;
}

// Requires FFitterStarter, which is dereferenced unchecked, and a frame that already carries its
// cluster result.
void TFLIMAnalysisWin::SetPatternFitterParams(TImageFrame* Frame) {
  TFitterStarter& s = *FFitterStarter;
  s.SetFittingMethod(fmPattern);
  // The number of components equals the number of patterns: the fit looks for one amplitude per
  // pattern in each pixel.
  s.SetNumExp(FNumPatterns);
  s.SetNumPattern(FNumPatterns);
  s.SetClusterRes(Frame->ClusterResult());
  TFitRange range;
  // The pattern fit uses the range of the whole-image fit, derived from its decay mask. Without
  // such a fit the default range is passed on.
  if (TDecayData* data = GetIndexedFrame(-1) ? GetIndexedFrame(-1)->GetDecayData(FActiveChannel) : nullptr)
    if (TInitFLIMBase* fit = data->OverallFit()) calcRangeFromMask(FxAxis, fit->DecayMask(), range);
  s.SetFitRange(range);
  s.SetXAxis(FxAxis);
  // At least 1, also when the control is absent.
  s.SetPixBinning(FPatternBins ? std::max(1, static_cast<int32_t>(FPatternBins->Value())) : 1);
  s.SetPosAmp(true);
  s.OnFittingEnd = [this](TFitterStarter*) { OnPrototypeMatchingEnd(); };
  // An interface the frame already has is used again. A new one is held by FOwnedITF, and
  // FITFNeedsFree records that it does not belong to the frame yet.
  TImgAnaITF* itf = GetAnaInterface(Frame, TCluster::StaticClass(), FActiveChannel);
  if (!itf) {
    FOwnedITF = TImgAnaITF::Create(TCluster::StaticClass(), FActiveChannel);
    FITFNeedsFree = true;
    itf = FOwnedITF.get();
  }
  // The cast relies on both branches above asking for the class TCluster.
  static_cast<TCluster*>(itf)->SetNumSpecies(FNumPatterns);
  itf->SetDispName("Cluster");
  s.SetAnaIntrfc(itf);
}

// Removes the layers of an earlier pattern fit, takes over the new output, then refreshes marks,
// views and curves. The removal has to come first, while the old index can still be found through
// the interface.
void TFLIMAnalysisWin::OnPrototypeMatchingEnd() {
  if (!FFitterStarter) return;
  TFitterStarter& s = *FFitterStarter;
  // The frame is the one the fitter was started for, which need not be the one shown now.
  TImageFrame* frame = GetIndexedFrame(s.FrameNr());
  if (!frame) return;
  frame->SetFitterMethod(s.FittingMethod());
  for (int32_t i = 2; i <= 5; ++i)
    CheckMethod(PatternNodePath(i), i == s.NumPattern() ? csDone : csNone, FitModelConfig);
  for (int32_t i = 1; i <= 5; ++i) CheckMethod(VariableNodePath(i), csNone, FitModelConfig);

  UpdateUserDefRepr(0, 0, frame, FImageViewer, FActiveChannel);
  auto* cluster = GetAnaInterface<TCluster>(frame, FActiveChannel);
  if (cluster && cluster->LayerIndex()) {
    TAnalysisIndex* old = cluster->LayerIndex();
    // Looked up before the layers are cleared, because the views are adjusted by the position and
    // number of the layers that go; -1 stands for none.
    const int32_t first = old->FParameterLayers.empty() ? -1 : frame->IndexOf(old->FParameterLayers.front());
    UpdateUserDefRepr(first, cluster->GetNumOutputParam(), frame, FImageViewer, FActiveChannel);
    // The interface must let go of the index first, since erasing its unique_ptr below destroys it
    // and would leave a dangling pointer.
    cluster->SetLayerIndex(nullptr);
    frame->ClearSingleAnalysisIndex(old);
    std::erase_if(frame->FIndex, [old](const std::unique_ptr<TAnalysisIndex>& i) { return i.get() == old; });
  }
  // The pointer from before the removal is replaced by the adopted output, which may be null;
  // numExp is then 0 and no row is marked available.
  cluster = static_cast<TCluster*>(AdoptFitterOutput(frame, TCluster::StaticClass()));
  const int32_t numExp = cluster ? frame->NumExp() : 0;
  for (int32_t i = 1; i <= 5; ++i)
    CheckMethod(FixedNodePath(i), i == numExp ? csAvailable : csNone, FitModelConfig);

  frame->UpdateLayer();
  if (FHistoSelector)
    for (int32_t i = 0; i < 4; ++i) FHistoSelector->SetSelected(i, i == 0);
  UpdateHistogrammer(PageControl1->currentIndex() == 1);
  UpdateRepresentations(false);
  if (FImageViewer) FImageViewer->ExpandAnalysis("Cluster");
  // SetDecayCurves draws nothing while page 1 is open, so the page is changed before it is called.
  if (PageControl1->currentIndex() == 1) {
    PageControl1->setCurrentIndex(0);
    PageControl1Change();
  }
  SetChanged(true);
  // Has to be set before the curves are drawn, as SetDecayCurves returns at once in any state but
  // the two done ones.
  FClusteringState = csPattMatDone;
  SetDecayCurves(OverallInitPlot, false);
}

// Draws the whole-image decay and, over it, each pattern weighted by its summed amplitude. Does
// nothing unless a pattern fit is done or restored and all its data are present.
void TFLIMAnalysisWin::SetDecayCurves(TFitPlotData& Plot, bool) {
  if (FClusteringState != csPattMatDone && FClusteringState != csPattMatDoneLoaded) return;
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  TImageFrame* integrated = GetIndexedFrame(-1);
  if (!frame || !integrated || !GetAnaIdx(frame, TCluster::StaticClass(), FActiveChannel)) return;
  if (PageControl1 && PageControl1->currentIndex() == 1) return;
  auto* cluster = GetAnaInterface<TCluster>(frame, FActiveChannel);
  TDecayData* data = integrated->GetDecayData(0);
  const TClusterResult* result = frame->ClusterResult();
  if (!cluster || !data || !result || !Plot.Decay) return;
  const std::vector<float>& decay = data->OverallDecay();
  const std::vector<int32_t>& counts = data->OrgOverallDecay();
  // The shortest of the three arrays limits every access below.
  const size_t n = std::min({FxAxis.size(), decay.size(), FOverallDecayBinWidth.size()});
  std::vector<double> x(n), y(n);
  for (size_t k = 0; k < n; ++k) {
    x[k] = FxAxis[k];
    // Bins can differ in width, so the content is shown per unit of width: 300 in a bin of width 3
    // is drawn as 100. The minimum of 1 prevents a division by zero.
    y[k] = decay[k] / std::max(1, FOverallDecayBinWidth[k]);
  }
  Plot.Decay->Update(x, y);
  // Fit and residuals belong to a lifetime fit and would not match the patterns.
  for (TCurve* c : {Plot.Fit, Plot.Resids})
    if (c) c->Clear();
  for (TCurve* c : Plot.ScaledPatterns)
    if (c) c->Clear();
  // The scale from the shown (corrected) decay back to counts.
  double scale = 0;
  int32_t used = 0;
  for (size_t k = 0; k < n && k < counts.size(); ++k)
    if (counts[k] > 0) {
      // Averages the ratio bin by bin, leaving out bins without counts. Bins with 50 for 100
      // counts and 30 for 50 counts give 0.5 and 0.6, so the scale becomes 0.55.
      scale += decay[k] / counts[k];
      ++used;
    }
  scale = used > 0 ? scale / used : 0;
  const TSingleMatrix patterns = result->GetPatterns(FNumPatterns);
  const std::vector<int32_t>& mask = result->DecayMask();
  for (int32_t i = 0; i < FNumPatterns && i < static_cast<int32_t>(Plot.ScaledPatterns.size()); ++i) {
    TCurve* curve = Plot.ScaledPatterns[static_cast<size_t>(i)];
    // Each species' amplitudes are the layer the fit named for it, whatever number of clusters
    // the clustering kept.
    const TImageLayer* amp = cluster->GetPat(i);
    // A pattern lacking its curve, layer or data is skipped; its curve was cleared above and stays
    // empty.
    if (!curve || !amp || i >= static_cast<int32_t>(patterns.size())) continue;
    double sum = 0;
    for (const auto& column : amp->Data())
      for (float v : column)
        if (std::isfinite(v)) sum += v;
    sum *= scale;
    const std::vector<float>& p = patterns[static_cast<size_t>(i)];
    std::vector<double> px, py;
    // Only bins inside the mask of the clustering are drawn. With amplitudes adding up to 10000
    // and a scale of 0.55 the sum is 5500; a pattern value of 0.02 in a bin of width 2 is then
    // drawn at 55.
    for (size_t k = 0; k < mask.size() && k < n && k < p.size(); ++k)
      if (mask[k] > 0) {
        px.push_back(FxAxis[k]);
        py.push_back(p[k] * sum / std::max(1, FOverallDecayBinWidth[k]));
      }
    curve->Update(px, py);
    curve->SetColor(IndexToColor(i, FNumPatterns));
  }
  for (TCurve* c : Plot.ScaledPatterns)
    if (c) c->RecalcStatistics();
  Plot.Decay->RecalcStatistics();
  CheckBoxFullStatsClick();
  if (Plot.Plot) {
    Plot.Plot->Rescale();
    Plot.Plot->Redraw();
  }
  ShowPanel(FPlotFitVisu, false);
}

// Adds one minimized view per cluster that has a layer, combining the intensity of the active
// channel with that layer. Without an intensity layer index 0 takes its place.
void TFLIMAnalysisWin::MakeClusterRepresentations(bool) {
  TImageFrame* frame = FFrames ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  auto* cluster = frame ? GetAnaInterface<TCluster>(frame, FActiveChannel) : nullptr;
  if (!cluster || !cluster->LayerIndex() || !FImageViewer) return;
  const int32_t intensity =
      frame->GetIntensity(FActiveChannel) ? frame->IndexOf(frame->GetIntensity(FActiveChannel)) : 0;
  for (int32_t i = 0; i < cluster->NumCluster(); ++i) {
    TImageLayer* layer = cluster->GetCluster(i);
    if (!layer) continue;
    TRepresentation* rep = FImageViewer->NewRepresentation("ClusterLT[" + std::to_string(i) + "]", false);
    if (!rep) continue;
    rep->AddIndex(0, std::max(0, intensity));
    rep->AddIndex(0, frame->IndexOf(layer));
    rep->SetMinimized(true);
  }
}

// Attaches the stored cluster results to their frames and sets state, marks and pattern count as
// if the fit had just ended.
void TFLIMAnalysisWin::RestorePrototypeMatching(TVMRObject* Stored) {
  if (!FFrames) return;
  const auto analyses = static_cast<int32_t>(std::max<size_t>(1, FLoadedAnalyses.size()));
  // The stored numbering is one ahead of the frame index: 0 is the integrated frame at -1. With
  // three frames f runs from 0 to 3 and reaches the indices -1 to 2, hence the <=.
  for (int32_t f = 0; f <= FFrames->Count(); ++f) {
    TImageFrame* frame = GetIndexedFrame(f - 1);
    if (!frame) continue;
    for (int32_t c = 0; c < analyses; ++c) {
      std::unique_ptr<TClusterResult> result = ExtSWFLIMClusterResult(Stored, f, c);
      if (result) {
        result->SetFrame(frame);
        result->SetChannel(c);
      }
      const bool found = result != nullptr;
      // Read before the move below, after which result is null.
      const bool drop = found && result->DropLowestIntensCluster();
      frame->SetClusterResult(std::move(result));
      // One thread object serves the window, so only the first result of the integrated frame
      // creates it.
      if (f == 0 && c == 0 && found) {
        FClusteringState = csPattMatAllowedLoaded;
        FreeClusterThread();
        // Never started: it only tells a new pattern fit that the result is there.
        FClusterThread = std::make_unique<TClusterThread>();
        FClusterThread->DropLowestIntensCluster = drop;
      }
      if (TClusterResult* r = frame->ClusterResult()) {
        std::vector<float> bg(FOverallDecayBinWidth.begin(), FOverallDecayBinWidth.end());
        double total = 0;
        // The background pattern follows the bin widths, normalised to a sum of 1: widths 1, 1 and
        // 2 give 0.25, 0.25 and 0.5. If the widths add up to 0 they are left undivided.
        for (float w : bg) total += w;
        if (total > 0)
          for (float& w : bg) w = static_cast<float>(w / total);
        r->SetBGPattern(bg);
      }
      if (auto* cluster = GetAnaInterface<TCluster>(frame, c); cluster && frame->ClusterResult()) {
        const int32_t species = cluster->NumSpecies();
        const TClusterResult& r = *frame->ClusterResult();
        // Empty amplitudes do not overwrite those the interface already has.
        if (!r.GetClusterAmps(species).empty()) cluster->SetClusterAmp(r.GetClusterAmps(species));
        cluster->SetClusterLTs(r.GetClusterLTs(species));
        cluster->SetPatterns(r.GetPatterns(species));
        FFitterNumExpon = cluster->NumExp();
        frame->SetNumExp(cluster->NumExp());
        // Goes beyond the allowed state set above: stored fit output exists too, so the curves can
        // be drawn at the end.
        FClusteringState = csPattMatDoneLoaded;
        FNumPatterns = species;
        CheckMethod(FixedNodePath(cluster->NumExp()), csDone, FitModelConfig);
        CheckMethod(PatternNodePath(species), csDone, FitModelConfig);
      }
    }
  }
  SetDecayCurves(OverallInitPlot, false);
}

}  // namespace vsk
