// Saving the lifetime-FRET window as a new analysis of the measurement's catalog, and opening
// such an analysis again: the base's storing steps in the order the reopening reads them, and
// what this window adds (fit settings and donors, phasor settings, the phasor plot's ROIs, the
// FRET model curves, the histogram ranges, the preview).

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/AnalysisSupport.h"
#include "ui/image/gui/FRETAnalysisWin.h"
#include "ui/image/gui/LTFRETResultAccess.h"
#include "data/ROIElement.h"
#include "data/VMRBitmap.h"
#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRFittedCurve.h"
#include "fitting/InitFLIMBase.h"
#include "fitting/ModelDataExp.h"
#include "foundation/gui/ImageHistoPanel.h"
#include "foundation/gui/ParamEdit.h"
#include "ui/image/ImagingHelperFunctions.h"
#include "ui/image/Representation.h"
#include "ui/image/StoredAnalysis.h"
#include "ui/image/gui/HistoPlotAccess.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/image/gui/ImagingHelperGUI.h"
#include "ui/plot/fitvis/FittedCurveStore.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"

namespace vsk {

namespace {

// RestoreROIs asks the stored analysis for ROIs by these plot indices, so they have to match the
// ones used when storing. SaveData gets the phasor's index from DisplayElementAsIdx(dePhasor)
// instead of the constant.
constexpr int32_t kPlotMargDist = 1;   // deMargDist
constexpr int32_t kPlotPhasor = 3;     // dePhasor
constexpr int32_t kPlotViewer = 5;     // deImageViewer
// The names of the three histogram ranges, in the order they are written.
constexpr const char* kRangeNames[] = {"FRETEff", "Binding", "Lifetime"};

}  // namespace

// Writes the window's state into a new result object of the catalog; the loaded analysis only
// supplies data and sources. Without a catalog or frames it returns silently. LoadOfflineAnalysis
// is its counterpart, so indices and names written here have to stay in step with what is read
// there.
void TFRETAnalysisWin::SaveData(const std::string& SaveName) {
  if (!FCatalog || !FFrames) return;
  TVMRObject* loaded = GetLoadedAnalyses(FLoadedAnalysisIdx);
  TVMRObject* res = NewOfflineLTFRETResult(*FCatalog);
  res->SetName(SaveName);
  const std::vector<TVMRObject*> sources = GetRawDataSources(loaded);
  for (TVMRObject* s : sources)
    if (s) res->AddNewSource(s);
  TStoredAnalysis S(res);

  SaveDataImageLayer(res, loaded, sources);
  const int32_t numFrames = FFrames->Count();
  // Stored frame index 0 is the integrated frame and f is the single frame f - 1, hence the
  // inclusive limit. With three frames f runs from 0 to 3 and asks for frames -1, 0, 1 and 2.
  for (int32_t f = 0; f <= numFrames; ++f) {
    TImageFrame* frame = GetIndexedFrame(f - 1);
    if (!frame) continue;
    for (const auto& itf : frame->FImgAnaITFList) {
      // ClassType is compared for equality, so a class derived from TLTFRET or TPhasor would not
      // match. The settings go to the result as a whole, not per frame, so the last frame that has
      // such an interface is the last to set them.
      if (itf->ClassType() == TLTFRET::StaticClass()) {
        const auto* fret = static_cast<const TLTFRET*>(itf.get());
        SetOfflineLTFRETFit(res, FitterMethodAsString(fret->FitterMethod()), fret->DonorIdx, fret->LTOn(),
                            fret->QuDonorIdx, fret->HasPositiveAmps());
      } else if (itf->ClassType() == TPhasor::StaticClass()) {
        const auto* phasor = static_cast<const TPhasor*>(itf.get());
        SetLTFRETResultPhasor(res, phasor->IntensWeighted(), phasor->Harmonics());
      }
    }
  }
  SaveDataROI(res, FHistoPlot, PageControl1->currentIndex());
  // The phasor's ROIs sit in its correlation cell (0, 0). The plot has one list for all frames, so
  // the same elements are stored under every frame index.
  if (TROIElementList* phasor = HistoPlotROIGrid(*FPhasorHistPlot, 0, 0)) {
    const int32_t numROIs = FFrames->ROIs().NumROIs();
    for (int32_t f = 0; f <= numFrames; ++f)
      for (int32_t r = 0; r < numROIs && r < phasor->Count(); ++r)
        if (const TROIElement* element = phasor->Items(r))
          S.SetROIElement(f, DisplayElementAsIdx(dePhasor), r, element);
  }
  SaveDataHistogrammer(res, sources);
  // One channel set per loaded analysis, in the order of FLoadedAnalyses.
  std::vector<TChannelSet> channelSets;
  for (TVMRObject* analysis : FLoadedAnalyses) channelSets.push_back(TStoredAnalysis(analysis).IntensityChannels());
  SaveDataFittingModels(res, channelSets, sources, CheckBoxFullStats->isChecked(), CheckBoxFullStatsROI->isChecked());

  // Time axis and mask are copied from the integrated frame's overall fit and reused for each
  // model curve below. Without such a fit both stay empty and the curves get no axis points from
  // here.
  std::vector<int32_t> overallMask;
  std::vector<float> overallAxis;
  if (TImageFrame* integrated = GetIndexedFrame(-1))
    if (TDecayData* data = integrated->GetDecayData(FActiveChannel))
      if (TInitFLIMBase* fit = data->OverallFit()) {
        overallMask = fit->DecayMask();
        overallAxis = fit->TimeAxis();
      }
  // At least 1, so that the model curves are also written when no analysis is in the list.
  const int32_t numAnalyses = std::max<int32_t>(1, static_cast<int32_t>(FLoadedAnalyses.size()));
  for (int32_t f = 0; f <= numFrames; ++f) {
    TImageFrame* frame = GetIndexedFrame(f - 1);
    auto* fret = frame ? GetAnaInterface<TLTFRET>(frame, FActiveChannel) : nullptr;
    if (!fret) continue;
    for (int32_t j = 0; j < numAnalyses; ++j) {
      auto* curve = FCatalog->NewObject<TVMRFittedCurveIRF>();
      // The name carries the stored frame index and the analysis index: the integrated frame of
      // the first analysis gives "ModelData_0_0_1_0".
      curve->SetName("ModelData_" + std::to_string(f) + "_" + std::to_string(j) + "_1_0");
      curve->SetModelIdent(FitterMethodAsString(frame->FitterMethod()));
      if (fret->ModelData()) SaveModelData(curve, fret->ModelData(), fret->DecayMask());
      // Without model data the exponent count comes from the interface itself, so the curve still
      // gets one.
      curve->SetNumExponent(fret->ModelData() ? fret->ModelData()->NumExp() : fret->NumExp());
      const auto n = static_cast<int32_t>(overallAxis.size());
      if (n > 0) {
        curve->SetNumPoints(n);
        for (int32_t k = 0; k < n; ++k) {
          curve->SetXPoint(k, overallAxis[static_cast<size_t>(k)]);
          // An empty overall mask leaves the curve's mask points alone. A mask shorter than the
          // axis marks the points beyond its end as excluded: with 200 mask entries and 256
          // points, points 200 to 255 get false.
          if (!overallMask.empty())
            curve->SetMaskPoint(k, k < static_cast<int32_t>(overallMask.size()) && overallMask[static_cast<size_t>(k)] != 0);
        }
      }
      for (TVMRObject* s : sources)
        if (s) curve->AddNewSource(s);
      S.SetModelData(f, j, 1, 0, false, curve);
    }
  }
  SaveDataRepresentations(res);
  // Pairs of minimum and maximum in the order of kRangeNames: i = 1 takes ranges[2] and ranges[3],
  // the binding limits.
  const double ranges[] = {FEffMin, FEffMax, FBindMin, FBindMax, FTMin, FTMax};
  for (int32_t i = 0; i < 3; ++i) SetOfflineLTFRETRange(res, kRangeNames[i], ranges[2 * i], ranges[2 * i + 1]);
  // The selector's present settings go into the active frame's record first, since
  // SaveDataHistoSelData below stores the records. The resize makes FActiveChannel a valid index.
  TImageFrame* active = GetIndexedFrame(FFrames->ActiveFrame());
  if (active && FActiveChannel >= 0 && FActiveChannel < static_cast<int32_t>(FAvailableAnas.size())) {
    active->FHistoSelData.resize(FAvailableAnas.size());
    UpdateHistoSelData(true, FHistoSelector, active->FHistoSelData[static_cast<size_t>(FActiveChannel)]);
  }
  SaveDataHistoSelData(res);
  SaveDataSection(res, sources);

  // The preview: the last shown user view, else efficiency, else binding.
  SaveDataBMP(res, NewPreview(res, {"User", "FRET Efficency", "FRET Binding"}), sources);
  SaveDataMISC(res);
  // On failure the error is logged and the function returns before SetChanged(false), so the
  // window still counts as changed.
  if (!SaveLTFRETResult(res)) {
    AnaLogError(AnalysisClassName() + ": SaveData: " + res->LastError());
    return;
  }
  SetChanged(false);
  AnaLogInfo(AnalysisClassName() + ": Saved new FLIM-FRET analysis.");
}

// Rebuilds the window from a stored analysis. The order matters: image layers first, then
// settings, overall fits, model curves, ROI fit, representations, donors, histogram settings and
// phasor, with the plots' ROIs near the end. A step that fails the load returns false, and the
// failures found here leave their reason in the last error.
bool TFRETAnalysisWin::LoadOfflineAnalysis(TVMRObject* Obj, TProgressPanel*) {
  // The stored layers come without pixel decays, so caches of an earlier load would not belong to
  // the new image.
  FPixelDecayCaches.clear();
  if (!LoadDataImageLayer(Obj)) {
    SetLastError("Loading offline analysis: restoring ImageLayer failed.");
    return false;
  }
  TStoredAnalysis S(Obj);
  FFrames->SetActiveFrame(-1);
  TImageFrame* frame = GetIndexedFrame(-1);
  bool hadPhasor = false;
  int32_t harmonic = 1;
  // The same frame numbering as in SaveData, with index 0 as the integrated frame. The controls
  // exist once per window, so if several frames carry settings, the last one decides.
  for (int32_t f = 0; f <= FFrames->Count(); ++f) {
    TImageFrame* stored = GetIndexedFrame(f - 1);
    if (!stored) continue;
    if (auto* phasor = GetAnaInterface<TPhasor>(stored, FActiveChannel)) {
      hadPhasor = true;
      harmonic = phasor->Harmonics();
      // A stored binning below 1 is raised to 1.
      FPhasorBins->SetValue(std::max(1, stored->PhasorBinning(FActiveChannel)));
      CheckBoxPhasorWeightIntens->setChecked(phasor->IntensWeighted());
    }
    if (auto* fret = GetAnaInterface<TLTFRET>(stored, FActiveChannel)) {
      FFRETBins->SetValue(std::max(1, fret->PixBinning()));
      // The donor indices are only remembered here; SelectDonors applies them after
      // UpdateDonorComboBoxes has filled the lists.
      FDonoridx = fret->DonorIdx;
      SetQuDonoridx(fret->QuDonorIdx);
      // Set without its handler: the donors are applied once the lists are filled.
      FFixedBoxAppliesDonors = false;
      // The box says "fixed" while the interface says whether the lifetime is free, hence the
      // negation.
      CheckBoxQuDonorIsFixed->setChecked(!fret->LTOn());
      FFixedBoxAppliesDonors = true;
      CheckBoxFRETPositive->setChecked(fret->HasPositiveAmps());
    }
  }
  const int32_t numAnalyses = std::max<int32_t>(1, static_cast<int32_t>(FLoadedAnalyses.size()));
  for (int32_t j = 0; j < numAnalyses && frame; ++j) {
    std::unique_ptr<TInitFLIMBase> fit = LoadInitFLIM(Obj, j, false);
    // An analysis without a stored fit is skipped and the others are still restored.
    if (!fit) continue;
    if (!frame->GetDecayData(j)) frame->SetDecayData(j, std::make_unique<TDecayData>());
    TDecayData* data = frame->GetDecayData(j);
    std::vector<int32_t> org;
    // Curve points are stored as floating-point values, while the original decay holds whole
    // counts; rounding instead of truncating turns 41.9999 into 42.
    if (TVMRTCSPCCurve* curve = S.OrgTimeAndDecay(j, false))
      for (int32_t k = 0; k < curve->NumPoints(); ++k)
        org.push_back(static_cast<int32_t>(std::nearbyint(curve->GetCurvePoint(k))));
    std::vector<float> decay = fit->GetDecay();
    // A decay longer than the time axis is cut to it: 300 values on an axis of 256 points become
    // 256. With an empty axis nothing is cut, as that would drop the whole decay.
    if (decay.size() > FxAxis.size() && !FxAxis.empty()) decay.resize(FxAxis.size());
    // The fit moves into the decay data here, so the decay was copied out before, and later code
    // reaches the fit through data->OverallFit().
    data->SetOverallFit(std::move(fit));
    data->SetOverallDecay(decay);
    if (!org.empty()) data->SetOrgOverallDecay(org);
    if (j == FActiveChannel) {
      TInitFLIMBase* shown = data->OverallFit();
      FFitVisu->SetLTFit(0, shown);
      // A negative stored index falls back to model 0.
      FFitVisu->SetClickedModel(std::max(0, S.SelectedModelIdx(false)));
      TFitRange range;
      // The range is derived from the mask only when axis and mask both have at least 128 entries;
      // otherwise the view's fitting range stays untouched. The limits are written before the
      // range is flagged as set.
      if (FxAxis.size() >= 128 && shown->DecayMask().size() >= 128) {
        calcRangeFromMask(FxAxis, shown->DecayMask(), range);
        FFitVisu->FittingRanges().SetLower(range.LowerLimit);
        FFitVisu->FittingRanges().SetUpper(range.UpperLimit);
        FFitVisu->FittingRanges().SetIsSet(true);
      }
      shown->SetIsCalculated(true);
      if (TModelDataExp* m = shown->GetModelData(FFitVisu->ClickedModel())) PlotFRETParams(m, true);
      FFitVisu->Redraw();
    }
  }
  if (TImageLayer* first = frame ? frame->GetIntensity(FActiveChannel) : nullptr)
    FFrames->ROIs().SetImageSize(first->Width(), first->Height());
  // Follows the image size set above and covers the ROI fits restored further down.
  FFrames->ROIs().InitializeROIFitter(FxAxis, FOverallDecayBinWidth, FDecayResolution);
  CheckBoxFullStats->setChecked(S.ShowFullStats(false));

  // A second pass over the frames, because the curves are recalculated with the binning of the
  // overall fit, which the loop above has just restored. A frame without the interface, or an
  // index without a readable curve, is skipped.
  for (int32_t f = 0; f <= FFrames->Count(); ++f) {
    TImageFrame* stored = GetIndexedFrame(f - 1);
    auto* fret = stored ? GetAnaInterface<TLTFRET>(stored, FActiveChannel) : nullptr;
    if (!fret) continue;
    for (int32_t j = 0; j < numAnalyses; ++j) {
      TVMRFittedCurveIRF* curve = S.ModelData(f, j, 1, 0, false);
      if (!curve) continue;
      TModelDataExp model("Exp" + std::to_string(FFitterNumExpon), FFitterNumExpon);
      model.SetNumPoints(static_cast<int32_t>(FxAxis.size()));
      if (!LoadModelData(curve, &model)) continue;
      fret->SetModelData(&model);
      fret->SetNumExp(FFitterNumExpon);
      TDecayData* data = GetIndexedFrame(-1)->GetDecayData(FActiveChannel);
      if (data && data->OverallFit())
        fret->ModelData()->CalcCurvesFromParameters(data->OverallFit()->Binning(), FDecayResolution, true);
      // The mask gets one entry per point of the time axis, normalised to 0 or 1.
      std::vector<int32_t> mask(FxAxis.size(), 0);
      for (int32_t k = 0; k < static_cast<int32_t>(mask.size()); ++k) mask[static_cast<size_t>(k)] = curve->GetMaskPoint(k) ? 1 : 0;
      fret->SetDecayMask(mask);
      stored->SetFitterMethod(StringAsFitterMethod(curve->ModelIdent()));
    }
  }

  // A stored ROI fit is optional, but once there is one, both its decay and its original decay
  // must exist, or loading fails.
  if (std::unique_ptr<TInitFLIMBase> roiFit = LoadInitFLIM(Obj, 0, true)) {
    TVMRTCSPCCurve* roiDecay = S.TimeAndDecay(0, true);
    if (!roiDecay) {
      SetLastError("Loading offline analysis: ROIDecay not found");
      return false;
    }
    TVMRTCSPCCurve* orgROIDecay = S.OrgTimeAndDecay(0, true);
    if (!orgROIDecay) {
      SetLastError("Loading offline analysis: OrgROIDecay not found");
      return false;
    }
    if (TDecayData* data = frame ? frame->GetDecayData(FActiveChannel) : nullptr) {
      // The active ROI may have no entry yet. With two entries and active index 2, the count of 2
      // is not above the index, so an entry is made at 2 before it is fetched.
      if (data->ROIDecayFitListCount() <= ActiveROIIdx())
        data->SetListEntry(ActiveROIIdx(), std::make_unique<TROIDecayFit>());
      TROIDecayFit* entry = data->GetListEntry(ActiveROIIdx());
      std::vector<float> decay;
      std::vector<int32_t> org;
      for (int32_t k = 0; k < roiDecay->NumPoints(); ++k) decay.push_back(static_cast<float>(std::nearbyint(roiDecay->GetCurvePoint(k))));
      for (int32_t k = 0; k < orgROIDecay->NumPoints(); ++k) org.push_back(static_cast<int32_t>(std::nearbyint(orgROIDecay->GetCurvePoint(k))));
      entry->SetDecay(decay);
      entry->SetOrgDecay(org);
      roiFit->SetIsCalculated(true);
      // After this move roiFit is empty, so the view and the model lookup below take the fit from
      // the entry.
      entry->SetROIInitFit(std::move(roiFit));
      FFitVisuROI->SetLTFit(0, entry->ROIInitFit());
      FFitVisuROI->SetClickedModel(std::max(0, S.SelectedModelIdx(true)));
      if (TModelDataExp* m = entry->ROIInitFit()->GetModelData(FFitVisuROI->ClickedModel())) PlotFRETParams(m, true);
      FFitVisuROI->Redraw();
    }
  }
  CheckBoxFullStatsROI->setChecked(S.ShowFullStats(true));
  UpdateRepresentations(false);
  // The + 1 turns the active frame into the stored numbering: -1, the integrated frame, becomes
  // index 0.
  RestoreFixedReprStates(FFrames->ActiveFrame() + 1, FActiveChannel);
  LoadDataMisc(Obj);

  // The lists are filled first, since an index can only be selected once its entry exists.
  UpdateDonorComboBoxes(false);
  SelectDonors(FDonoridx, FQuDonoridx);

  // The array starts with the window's current limits, so a limit that the lookup does not write
  // keeps its value when the array is copied back.
  double ranges[] = {FEffMin, FEffMax, FBindMin, FBindMax, FTMin, FTMax};
  for (int32_t i = 0; i < 3; ++i) OfflineLTFRETRange(Obj, kRangeNames[i], ranges[2 * i], ranges[2 * i + 1]);
  FEffMin = ranges[0], FEffMax = ranges[1], FBindMin = ranges[2], FBindMax = ranges[3], FTMin = ranges[4],
  FTMax = ranges[5];
  // The selector's current settings serve as defaults for each frame and channel looked up below,
  // including the state of its five selections.
  TStoredHistoSel defaults{FHistoSelector->HistoMin(), FHistoSelector->HistoMax(), FHistoSelector->HistoBin(), {},
                           FHistoSelector->ImageWeightingScheme() == iwsIntensity};
  for (int32_t i = 0; i < 5; ++i) defaults.Selected.push_back(FHistoSelector->GetSelected(i));
  for (int32_t f = 0; f <= FFrames->Count(); ++f) {
    TImageFrame* stored = GetIndexedFrame(f - 1);
    if (!stored) continue;
    stored->FHistoSelData.resize(static_cast<size_t>(numAnalyses));
    for (int32_t c = 0; c < numAnalyses; ++c) {
      const TStoredHistoSel d = S.HistoSel(f, c, defaults);
      stored->FHistoSelData[static_cast<size_t>(c)] = {d.Min, d.Max, d.Bin, d.Selected, d.IntWeighting};
    }
  }
  if (TImageFrame* active = GetIndexedFrame(FFrames->ActiveFrame());
      active && FActiveChannel < static_cast<int32_t>(active->FHistoSelData.size())) {
    auto& record = active->FHistoSelData[static_cast<size_t>(FActiveChannel)];
    UpdateHistoSelData(false, FHistoSelector, record);
    HistogrammerChanged();
    // Applied a second time so that the selector ends on the record's values after
    // HistogrammerChanged has run.
    UpdateHistoSelData(false, FHistoSelector, record);
  }
  UpdateHistogrammer(false);

  FPhasorRecalculated = false;
  // A stored harmonic below 1 cannot be used, so the phasor is computed afresh. Without a stored
  // phasor `harmonic` keeps its initial 1 and the histogram is calculated from the layers at hand.
  if (hadPhasor && harmonic < 1) {
    AnaLogInfo(AnalysisClassName() + ": Loading Phasorharmonics failed: Phasor Recalculated");
    FPhasorRecalculated = true;
    // The stored layers hold no pixel decays: the phasor reads them from the photon file.
    RunPhasor();
  } else {
    CalcPhasorHist(dePhasor);
  }
  CheckMethod("PHASOR", csDone, FitModelConfig);
  // Fewer than two exponentials have no FRET node to mark as done.
  if (frame && frame->NumExp() >= 2) CheckMethod(FRETNodePath(frame->NumExp()), csDone, FitModelConfig);
  PnlPhasorSett->setVisible(FFitterMethod == fmPhasor);
  RestoreSection(Obj);
  if (!RestoreROIs(S)) return false;
  FImageViewer->SetROISelectionModeStr(S.ROIButtonSelection());
  FImageViewer->SetROIBtnDown(S.ROIButtonDown());
  // The stored index is limited to the two tabs: 5 becomes 1 and -1 becomes 0. The change handler
  // is called directly because Qt emits no signal when the index stays the same.
  PageControl1->setCurrentIndex(std::clamp(S.TabIndex(), 0, 1));
  PageControl1Change();
  // Comes last, so that a change flagged by the steps above does not leave a freshly opened
  // analysis marked as changed.
  SetChanged(false);
  return true;
}

// Puts the stored ROIs back into the histogram's marginal, the phasor cell and the image viewer.
// Without a viewer or frames there is nothing to fill, which counts as success.
bool TFRETAnalysisWin::RestoreROIs(const TStoredAnalysis& S) {
  if (!FImageViewer || !FFrames) return true;
  TROIElementList* histo = HistoPlotROIGrid(*FHistoPlot, 0, -1);
  TROIElementList* phasor = HistoPlotROIGrid(*FPhasorHistPlot, 0, 0);
  TROIElementList& viewer = FImageViewer->VectorROI();
  const std::pair<int32_t, TROIElementList*> targets[] = {{kPlotMargDist, histo}, {kPlotPhasor, phasor}, {kPlotViewer, &viewer}};
  bool image = false;
  const int32_t numROIs = S.NumROIs();
  for (int32_t f = 0; f <= FFrames->Count(); ++f)
    for (int32_t r = 0; r < numROIs; ++r)
      for (auto [plot, list] : targets) {
        std::unique_ptr<TROIElement> element = S.ROIElement(f, plot, r);
        if (!element || !list) continue;
        // A stored first ROI empties a plot's list, so a later frame's ROIs replace those of an
        // earlier frame instead of running into the check below. The viewer's list is not cleared
        // here.
        if (r == 0 && list != &viewer) list->Clear();
        if (list->Count() > r && list->Items(r)) {
          SetLastError("Loading offline analysis: Expected no ROI to exist for ActiveROIIdx=" + std::to_string(r));
          return false;
        }
        while (list->Count() <= r) list->Add(nullptr);
        // The list has been padded with null entries up to this index, which keeps gaps in the
        // numbering: ROI 2 on an empty list first makes three null entries and then fills the
        // last.
        list->SetItems(r, std::move(element));
        image = image || list == &viewer;
      }
  for (THistogramPlot* plot : {FHistoPlot, FPhasorHistPlot}) HistoPlotRedrawROIs(*plot);
  FImageViewer->CalcFullBoolMap();
  FImageViewer->UpdateROIsMap();
  // The dependent data is updated only if the viewer got a ROI, and after its maps have been
  // rebuilt.
  if (image) ROIChangeFrom(deNone);
  return true;
}

}  // namespace vsk
