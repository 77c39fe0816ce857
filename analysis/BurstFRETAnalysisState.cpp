/*
 * Moves the settings, regions and fits of a burst FRET analysis between plain structures and a
 * stored result. Writers and readers come in pairs that must agree on every index, because the
 * numbers of backgrounds, factors, regions and plot cells are part of the stored data. The readers
 * accept the base result and find out by dynamic_cast whether it is an offline one; other results
 * supply only the basic values. A fit is stored as a decay curve plus one curve per model in the
 * result's catalog, and LoadBurstFits rebuilds it from the model curves.
 */
#include "analysis/BurstFRETAnalysisState.h"

#include <algorithm>

#include "data/ROIElement.h"
#include "data/VMRBurstFRETResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRFittedCurve.h"
#include "fitting/InitFLIMBase.h"
#include "foundation/NameHelpers.h"
#include "ui/plot/fitvis/FittedCurveStore.h"

namespace vsk {

// SaveBurstROIs and LoadBurstROIs both go through this mapping. Spelling out the numbers keeps
// stored regions readable even if the enumerators are reordered.
int32_t GetBurstPlotIdx(int32_t Value) {
  switch (Value) {
    case bpiNone:
      return 0;
    case bpiCorrel:
      return 1;
    case bpiMargDistX:
      return 2;
    case bpiMargDistY:
      return 3;
    default:
      return -1;
  }
}

void ReadBurstFRETValues(TVMRBurstFRETResult& Result, TBurstFRETSettings& Settings) {
  TBurstFRETValues& v = Settings.Current;
  // Backgrounds are numbered 0 AemAex, 1 AemDex, 2 DemDex, the reverse of the fit channels, where
  // 0 is DemDex and 2 is AemAex.
  v.IAemAexBkgr = Result.GetBkgr(0);
  v.IAemDexBkgr = Result.GetBkgr(1);
  v.IDemDexBkgr = Result.GetBkgr(2);
  v.Alpha = Result.GetCorrFactor(0);
  v.Beta = Result.GetCorrFactor(1);
  v.Gamma = Result.GetCorrFactor(2);
  v.Delta = Result.GetCorrFactor(3);
  v.Threshold = Result.Threshold();
  v.MinNumPhotons = Result.MinNumPhotons();
  Settings.GlobalResolution = Result.GlobalResolution();
  // Only offline results carry backups. They go to Loaded and leave Current as it was just read.
  if (auto* offline = dynamic_cast<TVMROfflineBurstFRETResult*>(&Result)) {
    TBurstFRETValues& b = Settings.Loaded;
    b.Alpha = offline->BackupAlpha();
    b.Beta = offline->BackupBeta();
    b.Gamma = offline->BackupGamma();
    b.Delta = offline->BackupDelta();
    b.MinNumPhotons = offline->BackupMinNumPh();
    b.Threshold = offline->BackupThreshold();
    b.IAemAexBkgr = offline->BackupIAemAexBkgr();
    b.IAemDexBkgr = offline->BackupIAemDexBkgr();
    b.IDemDexBkgr = offline->BackupIDemDexBkgr();
  } else {
    // Without backups the values just read become the baseline that a later save stores.
    Settings.Loaded = v;
  }
  // The first index must match the order in WriteBurstFRETValues: swapping two rows on one side
  // would exchange the polygons' coordinates.
  for (int32_t k = 0; k < 5; ++k) {
    Settings.Regions[0][k] = Result.GetAlphaRegionXArr(k);
    Settings.Regions[1][k] = Result.GetAlphaRegionYArr(k);
    Settings.Regions[2][k] = Result.GetDeltaRegionXArr(k);
    Settings.Regions[3][k] = Result.GetDeltaRegionYArr(k);
  }
}

// The type check comes before the first assignment, so a refused result leaves no half-filled
// view. WriteBurstFRETView is the counterpart: a field added to one belongs in the other.
bool ReadBurstFRETView(TVMRBurstFRETResult& Result, TBurstFRETSettings& Settings) {
  auto* r = dynamic_cast<TVMROfflineBurstFRETResult*>(&Result);
  if (!r) return false;
  Settings.CBWeightChecked = r->CBWeightChecked();
  Settings.MinE = r->MinE();
  Settings.MaxE = r->MaxE();
  Settings.NumBinsE = r->NumBinsE();
  Settings.MinS = r->MinS();
  Settings.MaxS = r->MaxS();
  Settings.NumBinsS = r->NumBinsS();
  for (int32_t i = 0; i < static_cast<int32_t>(Settings.LegendSelected.size()); ++i)
    Settings.LegendSelected[i] = r->GetLegendSelected(i);
  Settings.CheckedRadioButton = r->CheckedRadioButton();
  Settings.TabIndex = r->PageControlTabIndex();
  Settings.ClickedModel = r->ClickedModel();
  Settings.SelectedChannel = r->SelecetdChannel();
  Settings.ClickedModelROI = r->ClickedModelROI();
  Settings.SelectedChannelROI = r->SelecetdChannelROI();
  return true;
}

// Current values are narrowed to float, so an Alpha of 0.1 is handed over as about 0.1000000015.
void WriteBurstFRETValues(TVMROfflineBurstFRETResult& Result, const TBurstFRETSettings& Settings) {
  const TBurstFRETValues& v = Settings.Current;
  Result.SetBkgr(0, static_cast<float>(v.IAemAexBkgr));
  Result.SetBkgr(1, static_cast<float>(v.IAemDexBkgr));
  Result.SetBkgr(2, static_cast<float>(v.IDemDexBkgr));
  Result.SetCorrFactor(0, static_cast<float>(v.Alpha));
  Result.SetCorrFactor(1, static_cast<float>(v.Beta));
  Result.SetCorrFactor(2, static_cast<float>(v.Gamma));
  Result.SetCorrFactor(3, static_cast<float>(v.Delta));
  Result.SetThreshold(static_cast<float>(v.Threshold));
  Result.SetGlobalResolution(static_cast<float>(Settings.GlobalResolution));
  Result.SetMinNumPhotons(static_cast<float>(v.MinNumPhotons));
  // The two means go one way: neither read function brings them back into the settings.
  Result.SetMeanFRET(static_cast<float>(Settings.MeanFRET));
  Result.SetMeanStoichiometry(static_cast<float>(Settings.MeanStoich));
  // The backups come from Loaded, not from Current; otherwise each save would shift the baseline
  // to the latest edits.
  const TBurstFRETValues& b = Settings.Loaded;
  Result.SetBackupAlpha(b.Alpha);
  Result.SetBackupBeta(b.Beta);
  Result.SetBackupGamma(b.Gamma);
  Result.SetBackupDelta(b.Delta);
  Result.SetBackupMinNumPh(b.MinNumPhotons);
  Result.SetBackupThreshold(b.Threshold);
  Result.SetBackupIAemAexBkgr(b.IAemAexBkgr);
  Result.SetBackupIAemDexBkgr(b.IAemDexBkgr);
  Result.SetBackupIDemDexBkgr(b.IDemDexBkgr);
  for (int32_t k = 0; k < 5; ++k) {
    Result.SetAlphaRegionXArr(k, static_cast<float>(Settings.Regions[0][k]));
    Result.SetAlphaRegionYArr(k, static_cast<float>(Settings.Regions[1][k]));
    Result.SetDeltaRegionXArr(k, static_cast<float>(Settings.Regions[2][k]));
    Result.SetDeltaRegionYArr(k, static_cast<float>(Settings.Regions[3][k]));
  }
}

void WriteBurstFRETView(TVMROfflineBurstFRETResult& Result, const TBurstFRETSettings& Settings) {
  Result.SetClickedModel(Settings.ClickedModel);
  Result.SetSelecetdChannel(Settings.SelectedChannel);
  Result.SetClickedModelROI(Settings.ClickedModelROI);
  Result.SetSelecetdChannelROI(Settings.SelectedChannelROI);
  Result.SetCBWeightChecked(Settings.CBWeightChecked);
  Result.SetMinE(Settings.MinE);
  Result.SetMaxE(Settings.MaxE);
  Result.SetNumBinsE(Settings.NumBinsE);
  Result.SetMinS(Settings.MinS);
  Result.SetMaxS(Settings.MaxS);
  Result.SetNumBinsS(Settings.NumBinsS);
  for (int32_t i = 0; i < static_cast<int32_t>(Settings.LegendSelected.size()); ++i)
    Result.SetLegendSelected(i, Settings.LegendSelected[i]);
  Result.SetCheckedRadioButton(Settings.CheckedRadioButton);
  Result.SetPageControlTabIndex(Settings.TabIndex);
}

// A null list skips its cell. A null entry is skipped without renumbering, so regions 0 and 2 keep
// those indices in the result.
void SaveBurstROIs(TVMROfflineBurstFRETResult& Result, const TROIElementList* Corr, const TROIElementList* MargE,
                   const TROIElementList* MargS) {
  const std::array<std::pair<const TROIElementList*, TBurstFRETPlotIdx>, 3> cells{
      {{Corr, bpiCorrel}, {MargE, bpiMargDistX}, {MargS, bpiMargDistY}}};
  for (const auto& [list, idx] : cells) {
    if (!list) continue;
    for (int32_t r = 0; r < list->Count(); ++r)
      if (const TROIElement* e = list->Items(r)) Result.SetROIElements(GetBurstPlotIdx(idx), r, e);
  }
}

// Goes index by index across the cells, which lets their region counts differ. With two
// correlation regions, none for E and one for S, index 0 fills two lists, index 1 adds one region,
// and index 2 finds nothing and ends with true. An index that is empty in all three cells
// therefore ends the restore, even if higher ones are stored.
bool LoadBurstROIs(TVMRBurstFRETResult& Result, TROIElementList* Corr, TROIElementList* MargE, TROIElementList* MargS,
                   std::string& LastError) {
  auto* r = dynamic_cast<TVMROfflineBurstFRETResult*>(&Result);
  if (!r) return false;
  const std::array<std::pair<TROIElementList*, TBurstFRETPlotIdx>, 3> cells{
      {{Corr, bpiCorrel}, {MargE, bpiMargDistX}, {MargS, bpiMargDistY}}};
  bool loaded = false;
  for (int32_t idx = 0;; ++idx) {
    bool any = false;
    for (const auto& [list, plot] : cells) {
      auto elem = r->GetROIElements(GetBurstPlotIdx(plot), idx);
      if (!elem) continue;
      // Set before the list is checked, so regions of a cell the caller didn't ask for still keep
      // the search going for the others.
      any = true;
      if (!list) continue;
      // A list is emptied only when its cell has a stored region 0; without one it keeps its
      // contents.
      if (idx == 0) list->Clear();
      // Reached by a list that was not emptied: if it still holds two regions and the cell's first
      // stored one has index 1, the restore stops here. Regions added before that stay in their
      // lists, and the return value tells whether there were any.
      if (list->Count() > idx) {
        LastError = "Loading offline analysis: Expected no ROI to exist for FActiveROIIdx=" + std::to_string(idx);
        return loaded;
      }
      list->Add(std::move(elem));
      loaded = true;
    }
    if (!any) return loaded;
  }
}

void SaveTimeAndDecay(TVMRTCSPCCurve& Curve, const std::vector<float>& TimeAxis, const std::vector<float>& Decay,
                      const std::vector<int32_t>& Binning, const TChannelSet& Channels, bool IsSmartBinned,
                      int32_t ChIdx) {
  Curve.SetName("TimeAndDecay_Ch_" + std::to_string(ChIdx));
  // Cutting both to the shorter length keeps the pairs complete: 4096 times and 4000 counts give
  // 4000 points.
  const size_t n = std::min(TimeAxis.size(), Decay.size());
  const std::vector<double> x(TimeAxis.begin(), TimeAxis.begin() + static_cast<std::ptrdiff_t>(n));
  const std::vector<double> y(Decay.begin(), Decay.begin() + static_cast<std::ptrdiff_t>(n));
  Curve.SetCurve(x, y);
  // A Binning shorter than the curve sets widths for the leading points only.
  for (size_t k = 0; k < n && k < Binning.size(); ++k) Curve.SetBinningPoint(static_cast<int32_t>(k), Binning[k]);
  Curve.SetChannels(Channels);
  Curve.SetIsSmartBinned(IsSmartBinned);
}

// Fits beyond the third are ignored, because Channels has three entries. Without a catalog nothing
// is stored, and the caller gets no sign of it.
void SaveBurstFits(TVMROfflineBurstFRETResult& Result, const std::vector<const TInitFLIMBase*>& Fits,
                   const std::array<TChannelSet, 3>& Channels, const std::vector<TVMRObject*>& Sources, bool ROI) {
  TVMRCatalog* catalog = Result.Catalog();
  if (!catalog) return;
  // Decay and model curves all get the same sources, so a later walk through the source graph can
  // reach the data behind them.
  const auto addSources = [&Sources](TVMRObject* obj) {
    for (TVMRObject* s : Sources) obj->AddNewSource(s);
  };
  for (size_t i = 0; i < Fits.size() && i < Channels.size(); ++i) {
    const TInitFLIMBase* fit = Fits[i];
    // A fit without models has nothing to rebuild from: no curves that nothing would refer to.
    if (!fit || fit->NumModels() == 0) continue;
    const int32_t ch = static_cast<int32_t>(i);
    // The catalog creates the curves, and this function never deletes them.
    auto* curve = catalog->NewObject<TVMRTCSPCCurve>();
    // Only the first decay of the fit is stored; a fit without decays gives a curve with no
    // points.
    const std::vector<float> decay = fit->Decays().empty() ? std::vector<float>{} : fit->Decays()[0];
    SaveTimeAndDecay(*curve, fit->TimeAxis(), decay, fit->Binning(), Channels[i], fit->IsSmartBinned(), ch);
    addSources(curve);
    // Filled in model order, so position j here is also the index under which the result links the
    // model.
    std::vector<TVMRFittedCurveIRF*> models;
    for (int32_t j = 0; j < fit->NumModels(); ++j) {
      auto* model = catalog->NewObject<TVMRFittedCurveIRF>();
      model->SetName(GetIndexedIdent(ROI ? "ROIModel" : "ModelData", {ch, j}));
      addSources(model);
      models.push_back(model);
    }
    // The store reads the fit's curves but leaves the fit as it is.
    SaveInitFLIM(models, curve, const_cast<TInitFLIMBase*>(fit));
    // The curves are linked only after SaveInitFLIM has processed them. LoadBurstFits finds models
    // through these links, not by their names.
    for (int32_t j = 0; j < static_cast<int32_t>(models.size()); ++j) {
      if (ROI)
        Result.SetROIModel(ch, j, models[j]);
      else
        Result.SetModelData(ch, j, models[j]);
    }
    // Only ROI decays get a link of their own in the result; in both cases the decay curve was
    // passed to SaveInitFLIM along with the models.
    if (ROI) Result.SetTimeAndDecayROI(ch, curve);
  }
}

// A negative Count gives an empty vector; converted directly to a size it would become enormous.
// For a result that is not offline, the caller still gets Count entries, all null.
std::vector<std::unique_ptr<TInitFLIMBase>> LoadBurstFits(TVMRBurstFRETResult& Result, int32_t Count, bool ROI) {
  std::vector<std::unique_ptr<TInitFLIMBase>> fits(std::max(Count, 0));
  auto* r = dynamic_cast<TVMROfflineBurstFRETResult*>(&Result);
  if (!r) return fits;
  for (int32_t c = 0; c < Count; ++c) {
    std::vector<TVMRFittedCurveIRF*> curves;
    // The number of models isn't stored separately: reading ends at the first missing index.
    // Models must therefore be numbered from 0 without gaps, as SaveBurstFits does; with 0, 1 and
    // 3 present, only two would be read.
    for (int32_t j = 0;; ++j) {
      TVMRFittedCurveIRF* m = ROI ? r->GetROIModel(c, j) : r->GetModelData(c, j);
      if (!m) break;
      curves.push_back(m);
    }
    // A channel without models keeps its null entry, so position c in the vector remains the
    // channel number.
    if (!curves.empty()) fits[c] = LoadInitFLIMfromFittedCurve(curves);
  }
  return fits;
}

}  // namespace vsk
