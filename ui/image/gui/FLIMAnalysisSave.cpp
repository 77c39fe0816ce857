// Saving the lifetime analysis window: the base's storing steps in the order the window's
// reopening reads them, and what only this window stores besides (fit method, phasor settings,
// the phasor plot's ROIs, model curves, cluster results, reassignment vectors, the preview).

#include <QImage>

#include <algorithm>
#include <cstring>

#include "analysis/AnalysisSupport.h"
#include "analysis/ClusterThread.h"
#include "data/VMRBitmap.h"
#include "data/VMRCatalog.h"
#include "data/VMRFittedCurve.h"
#include "fitting/pixel/FitterStarter.h"
#include "fitting/InitFLIMBase.h"
#include "fitting/ModelDataExp.h"
#include "foundation/gui/ImageHistoPanel.h"
#include "foundation/gui/ParamEdit.h"
#include "ui/image/Cluster.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/Representation.h"
#include "ui/image/StoredAnalysis.h"
#include "ui/image/gui/FLIMAnalysisWin.h"
#include "ui/image/gui/FLIMResultAccess.h"
#include "ui/image/gui/HistoPlotAccess.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/image/gui/ImagingHelperGUI.h"
#include "ui/plot/fitvis/FittedCurveStore.h"

#include <QCheckBox>
#include <QTabWidget>

namespace vsk {

namespace {

// The number under which the phasor plot's ROIs are stored. RestoreROIs reads that plot back as
// display element 3, so the two numbers have to change together.
constexpr int32_t kPlotPhasor = 3;  // dePhasor

void AddSourcesTo(TVMRObject& obj, const std::vector<TVMRObject*>& sources) {
  for (TVMRObject* s : sources)
    if (s) obj.AddNewSource(s);
}

// A model curve of the analysis, named as it is linked: the reopening finds it by that name.
TVMRFittedCurveIRF* NewModelCurve(TVMRCatalog& catalog, const std::string& link, const std::string& method,
                                  const std::vector<TVMRObject*>& sources) {
  auto* curve = catalog.NewObject<TVMRFittedCurveIRF>();
  curve->SetName(link);
  curve->SetModelIdent(method);
  AddSourcesTo(*curve, sources);
  return curve;
}

// Writes the time axis and, if there is one, the mask. Points beyond the end of a shorter mask
// count as masked out: three axis points with the mask {1, 0} give true, false, false. An empty
// axis leaves the curve as it was, and an empty mask writes no mask points.
void FillAxisAndMask(TVMRFittedCurveIRF& curve, const std::vector<int32_t>& mask,
                     const std::vector<float>& xAxis) {
  const auto n = static_cast<int32_t>(xAxis.size());
  if (n <= 0) return;
  curve.SetNumPoints(n);
  for (int32_t k = 0; k < n; ++k) curve.SetXPoint(k, xAxis[static_cast<size_t>(k)]);
  if (!mask.empty())
    for (int32_t k = 0; k < n; ++k)
      curve.SetMaskPoint(k, k < static_cast<int32_t>(mask.size()) && mask[static_cast<size_t>(k)] != 0);
}

}  // namespace

// Asks the clustering to abort, waits for its thread and only then destroys the object. Without a
// thread it does nothing, so callers need not know whether a clustering was ever started.
void TFLIMAnalysisWin::FreeClusterThread() {
  if (!FClusterThread) return;
  FClusterThread->DoAborted();
  FClusterThread->WaitFor();
  FClusterThread.reset();
}

// Fills a new result object in the catalog step by step and stores it at the end. Without a
// catalog or frames it returns silently.
void TFLIMAnalysisWin::SaveData(const std::string& SaveName) {
  if (!FCatalog || !FFrames) return;
  TVMRObject* loaded = GetLoadedAnalyses(FLoadedAnalysisIdx);
  TVMRObject* res = NewExtSWFLIMResult(*FCatalog);
  res->SetName(SaveName);
  const std::vector<TVMRObject*> sources = GetRawDataSources(loaded);
  AddSourcesTo(*res, sources);
  TStoredAnalysis S(res);

  SaveDataImageLayer(res, loaded, sources);

  const int32_t numFrames = FFrames->Count();
  const int32_t numChannels = std::max<int32_t>(1, static_cast<int32_t>(FLoadedAnalyses.size()));
  // Stored frame numbers are shifted by one: f = 0 is the integrated frame, which GetIndexedFrame
  // knows as -1, and f = 1 is frame 0. The loop therefore includes numFrames, as the restoring
  // loops do.
  for (int32_t f = 0; f <= numFrames; ++f) {
    TImageFrame* frame = GetIndexedFrame(f - 1);
    if (!frame) continue;
    for (const auto& itf : frame->FImgAnaITFList) {
      if (itf->ClassType() == TFLIM::StaticClass()) {
        const auto* flim = static_cast<const TFLIM*>(itf.get());
        SetExtSWFLIMFit(res, FitterMethodAsString(flim->FitterMethod()), flim->HasPositiveAmps(),
                        flim->FreeBackground());
      } else if (itf->ClassType() == TPhasor::StaticClass()) {
        const auto* phasor = static_cast<const TPhasor*>(itf.get());
        SetFLIMResultPhasor(res, phasor->IntensWeighted(), phasor->Harmonics());
      }
    }
  }

  SaveDataROI(res, FHistoPlot, PageControl1 ? PageControl1->currentIndex() : 0);
  // The plot has one list of ROIs for all frames, so the same elements are stored under every
  // frame number.
  if (TROIElementList* phasor = FPhasorHistPlot ? HistoPlotROIGrid(*FPhasorHistPlot, 0, 0) : nullptr) {
    const int32_t numROIs = FFrames->ROIs().NumROIs();
    for (int32_t f = 0; f <= numFrames; ++f)
      for (int32_t r = 0; r < numROIs && r < phasor->Count(); ++r)
        if (const TROIElement* element = phasor->Items(r)) S.SetROIElement(f, kPlotPhasor, r, element);
  }

  SaveDataHistogrammer(res, sources);

  std::vector<TChannelSet> channelSets;
  for (TVMRObject* analysis : FLoadedAnalyses)
    channelSets.push_back(TStoredAnalysis(analysis).IntensityChannels());
  SaveDataFittingModels(res, channelSets, sources, CheckBoxFullStats && CheckBoxFullStats->isChecked(),
                        CheckBoxFullStatsROI && CheckBoxFullStatsROI->isChecked());

  // The overall fit's mask and time axis are those of the integrated frame's channel.
  std::vector<int32_t> overallMask;
  // Mask and axis stay empty without an overall fit; FillAxisAndMask then leaves the lifetime
  // curves alone.
  std::vector<float> overallAxis;
  if (TImageFrame* integrated = GetIndexedFrame(-1))
    if (TDecayData* data = integrated->GetDecayData(FActiveChannel))
      if (TInitFLIMBase* fit = data->OverallFit()) {
        overallMask = fit->DecayMask();
        overallAxis = fit->TimeAxis();
      }
  // Builds the name from stored frame, channel and kind, where 1 is the lifetime fit and 2 the
  // pattern fit. The lifetime curve of frame 0, channel 0 is ModelData_0_0_1_0. SetModelData below
  // gets the same numbers, so name and place agree.
  auto link = [](int32_t f, int32_t c, int32_t type) {
    return "ModelData_" + std::to_string(f) + "_" + std::to_string(c) + "_" + std::to_string(type) + "_0";
  };
  for (int32_t f = 0; f <= numFrames; ++f) {
    TImageFrame* frame = GetIndexedFrame(f - 1);
    if (!frame) continue;
    for (int32_t c = 0; c < numChannels; ++c) {
      auto* flim = GetAnaInterface<TFLIM>(frame, c);
      if (!flim) continue;
      TVMRFittedCurveIRF* curve =
          NewModelCurve(*FCatalog, link(f, c, 1), FitterMethodAsString(frame->FitterMethod()), sources);
      // A fit without model data still gets its curve, with the number of lifetimes and the axis.
      if (flim->ModelData()) SaveModelData(curve, flim->ModelData(), flim->DecayMask());
      curve->SetNumExponent(flim->NumExp());
      FillAxisAndMask(*curve, overallMask, overallAxis);
      S.SetModelData(f, c, 1, 0, false, curve);
    }
  }

  // Frames without a cluster result take the clustering's, each its own copy.
  std::unique_ptr<TClusterResult> clustered;
  // Marks that the thread was asked once, so that later frames neither wait nor fetch again, even
  // if it gave no result.
  bool asked = false;
  for (int32_t f = 0; f <= numFrames; ++f) {
    TImageFrame* frame = GetIndexedFrame(f - 1);
    if (!frame) continue;
    if (!frame->ClusterResult() && FClusterThread) {
      if (!asked) {
        asked = true;
        // Saving blocks here until a running clustering ends, so that its patterns are stored even
        // when the user saves right after a fit.
        if (!FClusterThread->ClusteringReady()) FClusterThread->WaitFor();
        clustered = FClusterThread->GetClusterResult();
      }
      if (clustered) {
        // A copy is needed for each frame because the frame takes ownership and the copy carries
        // that frame and the channel.
        std::unique_ptr<TClusterResult> copy = clustered->CopySelf();
        copy->SetFrame(frame);
        copy->SetChannel(FActiveChannel);
        frame->SetClusterResult(std::move(copy));
      }
    }
    if (const TClusterResult* result = frame->ClusterResult())
      for (int32_t c = 0; c < numChannels; ++c) SetExtSWFLIMClusterResult(res, f, c, *result);
  }
  // The thread's own result went to the frames as copies; a later pattern fit finds them there.
  clustered.reset();

  for (int32_t f = 0; f <= numFrames; ++f) {
    TImageFrame* frame = GetIndexedFrame(f - 1);
    if (!frame) continue;
    for (int32_t c = 0; c < numChannels; ++c) {
      auto* cluster = GetAnaInterface<TCluster>(frame, c);
      if (!cluster) continue;
      TVMRFittedCurveIRF* curve =
          NewModelCurve(*FCatalog, link(f, c, 2), FitterMethodAsString(frame->FitterMethod()), sources);
      // Unlike the lifetime curves, these take the mask of the pattern fit itself and the window's
      // own time axis.
      FillAxisAndMask(*curve, cluster->DecayMask(), FxAxis);
      curve->SetParameter("NumClusters", -1, htInt8, cluster->NumCluster());
      curve->SetParameter("NumSpecies", -1, htInt8, cluster->NumSpecies());
      S.SetModelData(f, c, 2, 0, false, curve);
    }
  }

  SaveDataRepresentations(res);
  // The selection the user sees is the active frame's record of the active channel.
  TImageFrame* active = FHistoSelector ? GetIndexedFrame(FFrames->ActiveFrame()) : nullptr;
  if (active && FActiveChannel >= 0 && FActiveChannel < static_cast<int32_t>(FAvailableAnas.size())) {
    // The record of the active channel must exist before the selector's state is written into it.
    // The argument true copies from the selector to the record; loading passes false for the other
    // direction.
    active->FHistoSelData.resize(FAvailableAnas.size());
    UpdateHistoSelData(true, FHistoSelector, active->FHistoSelData[static_cast<size_t>(FActiveChannel)]);
  }
  SaveDataHistoSelData(res);
  SaveDataSection(res, sources);

  // Without a detector array the vectors are only the zeros FormCreate put there, so they are not
  // stored.
  if (FFirstISMTCSPCChannel >= 0) {
    std::vector<std::pair<double, double>> vectors;
    for (const TDoublePoint& p : FISMRAVec) vectors.emplace_back(p.X, p.Y);
    SetFLIMResultReassignment(res, vectors);
  }

  // The preview: the last shown user view, else the last shown amplitude view.
  SaveDataBMP(res, NewPreview(res, {"User", "Amplitudes"}), sources);

  SaveDataMISC(res);
  // The changed mark is cleared only after this succeeded: a failed save leaves it as it was, and
  // the error goes to the log.
  if (!SaveAnalysisResult(res)) {
    AnaLogError("SaveData: " + res->LastError());
    return;
  }
  SetChanged(false);
  AnaLogInfo("Saved new FLIM analysis.");
}

}  // namespace vsk
