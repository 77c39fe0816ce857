/*
 * Holds a measurement in memory: a series of frames, each with layers, decays per analysis channel
 * and fits per ROI, plus an optional integrated frame and shared pattern sets. ROI fits are found
 * by position, so an ROI index means the same ROI in every channel of every frame, and clearing or
 * deleting one has to visit them all. Layer statistics are first collected as independent updates
 * and then run, in sequence for one frame or in parallel for the series. Saving a pattern takes a
 * ROI decay or a weighted sum of fit components and puts it into a pattern set.
 */
#include "ui/image/ImageFrames.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>

#include "foundation/WorkerPool.h"

namespace vsk {

namespace {

// SavePatternCluster stores patterns of this length whatever the fit holds: shorter components
// leave zeros at the end, longer ones are cut off.
constexpr int32_t kClusterPatternLength = 125;

template <class T>
T& CheckedEntry(std::vector<T>& list, int32_t idx, const char* what) {
  // The sign is tested before the cast, because a negative index would turn into a huge size_t.
  if (idx < 0 || idx >= static_cast<int32_t>(list.size()))
    throw std::out_of_range(std::string(what) + " index " + std::to_string(idx) + " out of range");
  return list[static_cast<size_t>(idx)];
}

}  // namespace

// --- ROI decay fit ------------------------------------------------------------------------

void TROIDecayFit::SetDecay(const std::vector<float>& value) {
  FDecay = value;
  // The 0.0 start value makes the sum run in double. A decay of zeros still counts as calculated,
  // although DecayIsEmpty, which looks only at the counts, reports it as empty.
  FDecayCounts = std::accumulate(value.begin(), value.end(), 0.0);
  FIsCalculatedDecay = !FDecay.empty();
}

// Unlike SetDecay, this sets its flag for an empty vector too, and it leaves the counts alone.
void TROIDecayFit::SetOrgDecay(const std::vector<int32_t>& value) {
  FOrgDecay = value;
  FIsCalculatedOrgDecay = true;
}

// FBatchAnalysis keeps its old numbers; only the flag tells that they no longer apply, so readers
// must test the flag first.
void TROIDecayFit::ClearROI() {
  FIsCalculatedDecay = false;
  FIsCalculatedOrgDecay = false;
  FIsCalculatedBatchAnalysis = false;
  FROIInitFit.reset();
  FDecay.clear();
  FOrgDecay.clear();
  FDecayCounts = 0;
}

// --- decay data ---------------------------------------------------------------------------

void TDecayData::SetOverallDecay(const std::vector<float>& value) {
  FOverallDecay = value;
  FOverallDecayfilled = true;
}

void TDecayData::SetOrgOverallDecay(const std::vector<int32_t>& value) {
  FOrgOverallDecay = value;
  FOrgOverallDecayfilled = true;
}

// The entries are held by pointer, so a returned fit stays valid while the list grows. It ends
// when its entry is replaced or deleted.
TROIDecayFit* TDecayData::GetListEntry(int32_t idx) {
  if (idx < 0) throw std::out_of_range("ROI fit index " + std::to_string(idx) + " out of range");
  while (ROIDecayFitListCount() <= idx) FFROIDecayFitList.push_back(std::make_unique<TROIDecayFit>());
  return FFROIDecayFitList[static_cast<size_t>(idx)].get();
}

void TDecayData::SetListEntry(int32_t idx, std::unique_ptr<TROIDecayFit> value) {
  // Called for its side effects: it rejects a negative index and makes sure that the slot exists
  // before the assignment.
  GetListEntry(idx);
  FFROIDecayFitList[static_cast<size_t>(idx)] = std::move(value);
}

// Empties the entry but keeps its place in the list, so that the fits of higher ROIs stay at their
// index.
void TDecayData::ClearROIDecayFit(int32_t roiIdx) {
  if (roiIdx >= 0 && roiIdx < ROIDecayFitListCount() && FFROIDecayFitList[static_cast<size_t>(roiIdx)])
    FFROIDecayFitList[static_cast<size_t>(roiIdx)]->ClearROI();
}

void TDecayData::DeleteROIDecayFit(int32_t roiIdx) {
  if (roiIdx >= 0 && roiIdx < ROIDecayFitListCount())
    FFROIDecayFitList.erase(FFROIDecayFitList.begin() + roiIdx);
}

// --- frame --------------------------------------------------------------------------------

TImageFrame::TImageFrame(bool ownsObjects)
    : FOwnsObjects(ownsObjects), FHistogrammer(std::make_unique<THistogrammer>("LT Histogram")) {
  // Channel 0 exists from the start, so its decays can be set without a call to SetDecayData.
  FDecayDataAllCh.push_back(std::make_unique<TDecayData>());
}

TImageFrame::~TImageFrame() {
  // The interfaces and indices point at layers; they go before the layers.
  FUserDefReprs.clear();
  FFixedReprStates.clear();
  FDeconvSettLists.clear();
  FClusterResult.reset();
  FDecayDataAllCh.clear();
  FHistogrammer.reset();
  FIndex.clear();
  FImgAnaITFList.clear();
  ClearLayers();
}

void TImageFrame::ClearLayers() {
  if (FOwnsObjects) {
    // The layers go together: none of them needs the deferred statistics of another.
    for (TImageLayer* layer : FLayers)
      if (layer) layer->DiscardDeferredStats();
    // Deleting starts only when no layer has deferred statistics left, as these may refer to an
    // intensity or weight layer that stands earlier in the list and would be gone by then.
    for (TImageLayer* layer : FLayers) delete layer;
  }
  FLayers.clear();
}

int32_t TImageFrame::Add(TImageLayer* layer) {
  FLayers.push_back(layer);
  return Count() - 1;
}

int32_t TImageFrame::IndexOf(const TImageLayer* layer) const {
  const auto it = std::find(FLayers.begin(), FLayers.end(), layer);
  return it == FLayers.end() ? -1 : static_cast<int32_t>(it - FLayers.begin());
}

// Layers behind the removed one move down by one index. In a frame that does not own its layers
// the object lives on and stays with the caller.
void TImageFrame::Remove(TImageLayer* layer) {
  const int32_t idx = IndexOf(layer);
  if (idx < 0) return;
  FLayers.erase(FLayers.begin() + idx);
  // The weight layer is usually a layer of this same list; without the reset the next UpdateLayer
  // would hand a freed layer to every update.
  if (FImageLayerWeight == layer) FImageLayerWeight = nullptr;
  if (FOwnsObjects) delete layer;
}

void TImageFrame::AppendLayerUpdates(std::vector<TLayerUpdate>& updates) const {
  const TImageLayer* firstIntensity = nullptr;
  for (TImageLayer* layer : FLayers) {
    if (!layer) continue;
    updates.push_back(
        {layer, layer->ImageLayerKind() == ilkRainbow ? firstIntensity : nullptr, FImageLayerWeight});
    // Noted only after the layer's own update was appended, so a rainbow layer sees just the
    // layers before it. For rainbow A, intensity B, rainbow C, intensity D, layer A gets null, C
    // gets B, and D changes nothing.
    if (!firstIntensity && layer->ImageLayerKind() == ilkIntensity) firstIntensity = layer;
  }
}

void TImageFrame::UpdateLayer() {
  std::vector<TLayerUpdate> updates;
  AppendLayerUpdates(updates);
  for (const TLayerUpdate& update : updates) update.Run();
}

void TImageFrame::ClearAnalysis() {
  // Reset before the layers go, since it may point at one of them. The decays, their fits and
  // FNumExp survive this call.
  FImageLayerWeight = nullptr;
  ClearLayers();
  FAmpIndex.clear();
  FLTIndex.clear();
  FBkgrIndex = -1;
  FPhasorIndex[0] = FPhasorIndex[1] = -1;
  FFitterMethod = fmNone;
}

void TImageFrame::ClearSingleAnalysisIndex(const TAnalysisIndex* analysisIndex) {
  if (!analysisIndex) return;
  // Remove passes over a layer that is not in the frame, so layers that were taken out one by one
  // before do no harm here.
  for (TImageLayer* layer : analysisIndex->FParameterLayers) Remove(layer);
}

// Searched from the back, so that after a repeated analysis the newest layer of the parameter is
// found.
TImageLayer* TImageFrame::GetLayerByAnalysisParam(const TOutputParam* analysisParam) const {
  for (auto it = FLayers.rbegin(); it != FLayers.rend(); ++it)
    if (*it && (*it)->AnalysisParam() == analysisParam) return *it;
  return nullptr;
}

TDecayData* TImageFrame::GetDecayData(int32_t idx) const {
  return idx >= 0 && idx < DecayDataAllChcount() ? FDecayDataAllCh[static_cast<size_t>(idx)].get() : nullptr;
}

// In a new frame, which has one entry, index 3 first appends nulls at 1 and 2 and then the value
// at 3. Code that walks the channels therefore has to test each entry for null.
void TImageFrame::SetDecayData(int32_t idx, std::unique_ptr<TDecayData> value) {
  if (idx < 0) return;
  while (DecayDataAllChcount() < idx) FDecayDataAllCh.push_back(nullptr);
  if (idx == DecayDataAllChcount())
    FDecayDataAllCh.push_back(std::move(value));
  else
    FDecayDataAllCh[static_cast<size_t>(idx)] = std::move(value);
}

int32_t TImageFrame::GetPhasorBinning(int32_t idx) const {
  return idx >= 0 && idx < static_cast<int32_t>(FPhasorBinning.size())
             ? FPhasorBinning[static_cast<size_t>(idx)]
             : 1;
}

void TImageFrame::SetPhasorBinning(int32_t idx, int32_t value) {
  if (idx < 0) return;
  if (idx >= static_cast<int32_t>(FPhasorBinning.size()))
    FPhasorBinning.push_back(value);
  else
    FPhasorBinning[static_cast<size_t>(idx)] = value;
}

TImageLayer* TImageFrame::GetIntensity(int32_t idx) const {
  const auto* itf = GetAna<TFastFLIM>(&FImgAnaITFList, idx);
  return itf ? itf->GetIntensity() : nullptr;
}

TImageLayer* TImageFrame::GetFastLT(int32_t idx) const {
  const auto* itf = GetAna<TFastFLIM>(&FImgAnaITFList, idx);
  return itf ? itf->GetFastLT() : nullptr;
}

// --- series -------------------------------------------------------------------------------

TImageFrames::TImageFrames()
    : FROIs(std::make_unique<TROIs>()), FAnalysisParams(std::make_unique<TOutputParams>()) {}

TImageFrames::~TImageFrames() {
  FIntegratedFrame.reset();
  FROIs.reset();
  FGlobalPattern.clear();
  FAnalysisParams.reset();
  FFrames.clear();
}

int32_t TImageFrames::Add(std::unique_ptr<TImageFrame> frame) {
  FFrames.push_back(std::move(frame));
  return Count() - 1;
}

void TImageFrames::UpdateAllFrames() {
  // Every layer of every frame is one task: a layer's statistics read only its pixels and those
  // of its intensity and weight layers, write only its own statistics and draw their samples
  // from a generator of their own, so the result does not depend on the order or the thread.
  // Tasks per layer rather than per frame keep every core busy for a few frames too.
  std::vector<TImageFrame::TLayerUpdate> updates;
  if (FIntegratedFrame) FIntegratedFrame->AppendLayerUpdates(updates);
  for (const auto& frame : FFrames)
    if (frame) frame->AppendLayerUpdates(updates);
  // The tasks only read the list, which is complete before they start. It holds plain layer
  // pointers, so no layer may be added or removed until the call returns.
  ParallelFor(static_cast<int64_t>(updates.size()),
              [&updates](int64_t i, int32_t) { updates[static_cast<size_t>(i)].Run(); });
}

void TImageFrames::ClearROIDataFromFrame(int32_t roiIdx) {
  auto clear = [roiIdx](TImageFrame* frame) {
    for (int32_t c = 0; c < frame->DecayDataAllChcount(); ++c)
      if (TDecayData* d = frame->GetDecayData(c)) d->ClearROIDecayFit(roiIdx);
  };
  for (const auto& frame : FFrames)
    if (frame) clear(frame.get());
  if (FIntegratedFrame) clear(FIntegratedFrame.get());
}

// Goes through every channel of every frame, because a list left out would keep its fits one place
// too high. Deleting ROI 1 from four fits moves 2 and 3 to 1 and 2; a list with a single fit stays
// as it is. The masks in FROIs are not touched here.
void TImageFrames::DeleteROIDataFromAllFrames(int32_t roiIdx) {
  auto remove = [roiIdx](TImageFrame* frame) {
    for (int32_t c = 0; c < frame->DecayDataAllChcount(); ++c)
      if (TDecayData* d = frame->GetDecayData(c)) d->DeleteROIDecayFit(roiIdx);
  };
  if (FIntegratedFrame) remove(FIntegratedFrame.get());
  for (const auto& frame : FFrames)
    if (frame) remove(frame.get());
}

// The reference holds only until another set is appended, which may move all sets in memory.
TPatternSet& TImageFrames::GetPatterset(int32_t set) {
  if (set < 0) throw std::out_of_range("pattern set index " + std::to_string(set) + " out of range");
  while (GetGlobalPatternSets() <= set) FGlobalPattern.emplace_back();
  return FGlobalPattern[static_cast<size_t>(set)];
}

const std::vector<float>& TImageFrames::GetPattern(int32_t set, int32_t pattern) const {
  // CheckedEntry takes a list it could modify; the cast only satisfies its signature, and nothing
  // is written.
  auto& sets = const_cast<std::vector<TPatternSet>&>(FGlobalPattern);
  return CheckedEntry(CheckedEntry(sets, set, "pattern set"), pattern, "pattern");
}

// With two patterns in the set, 0 and 1 replace, 2 appends and 3 throws. The set itself is created
// before that check and remains even when the call throws.
void TImageFrames::SetPattern(int32_t set, int32_t pattern, const std::vector<float>& value) {
  TPatternSet& patterns = GetPatterset(set);
  if (pattern == static_cast<int32_t>(patterns.size()))
    patterns.push_back(value);
  else
    CheckedEntry(patterns, pattern, "pattern") = value;
}

int32_t TImageFrames::GetNumPattern(int32_t set) const {
  return set >= 0 && set < GetGlobalPatternSets()
             ? static_cast<int32_t>(FGlobalPattern[static_cast<size_t>(set)].size())
             : 0;
}

void TImageFrames::SetPatternSet(int32_t set, const TPatternSet&) {
  GetPatterset(set);
}

void TImageFrames::SavePattern(int32_t roiIdx, int32_t chIdx, int32_t patternSetIdx) {
  TImageFrame* frame = FActiveFrame < 0 ? FIntegratedFrame.get() : Items(FActiveFrame);
  if (!frame) throw std::out_of_range("no integrated frame");
  TDecayData* data = frame->GetDecayData(chIdx);
  // The count is tested first because GetListEntry would otherwise append empty fits instead of
  // reporting a missing ROI.
  if (!data || roiIdx < 0 || roiIdx >= data->ROIDecayFitListCount())
    throw std::out_of_range("no ROI fit " + std::to_string(roiIdx) + " of channel " + std::to_string(chIdx));
  TROIDecayFit* fit = data->GetListEntry(roiIdx);
  const std::vector<float>& decay = fit->Decay();
  const std::vector<int32_t>& widths = FROIs->FitterBasics().Binning;
  // Bins beyond the width table count as one unit wide.
  auto width = [&widths](size_t i) { return i < widths.size() ? static_cast<double>(widths[i]) : 1.0; };

  // The background is a value per unit of bin width. It comes from the calculated fit if there is
  // one, else from the first two bins: counts 10 and 14 in bins of width 2 give 24 / 4 = 6. A
  // decay with fewer than two values keeps 0.
  double background = 0;
  TModelDataExp* model = nullptr;
  // ModelSmallestChi2 is turned into an index by subtracting 1; the lower bound makes a 0 select
  // the first model instead of index -1.
  if (fit->IsCalculatedInit())
    model = fit->ROIInitFit()->GetModelData(std::max(fit->ROIInitFit()->ModelSmallestChi2() - 1, 0));
  if (model)
    background = model->GetBkgr();
  else if (decay.size() >= 2)
    background = (decay[0] + decay[1]) / std::max(width(0) + width(1), 1.0);

  std::vector<float> pattern;
  // Two bins are dropped in front and one at the end, so 256 bins give 253 values, from bins 2 to
  // 254. A background of 6 takes 24 from a bin of width 4, and results below 0 are kept. Three
  // bins or fewer append an empty pattern.
  if (decay.size() > 3) {
    pattern.resize(decay.size() - 3);
    for (size_t i = 0; i < pattern.size(); ++i)
      pattern[i] = static_cast<float>(decay[i + 2] - background * width(i + 2));
  }
  GetPatterset(patternSetIdx).push_back(std::move(pattern));
}

void TImageFrames::SavePatternCluster(int32_t patternNr, int32_t numExp, int32_t patternSetIdx, int32_t chIdx,
                                      const std::vector<float>& amplParaset) {
  // A missing integrated frame, channel, overall fit or model all end in the one exception below.
  TDecayData* data = FIntegratedFrame ? FIntegratedFrame->GetDecayData(chIdx) : nullptr;
  TModelDataExp* model = data && data->OverallFit() ? data->OverallFit()->GetModelData(numExp - 1) : nullptr;
  if (!model)
    throw std::out_of_range("no overall fit with " + std::to_string(numExp) + " components of channel " +
                            std::to_string(chIdx));
  const std::vector<std::vector<float>>& components = model->ExpDecays();
  std::vector<float> pattern(kClusterPatternLength, 0.0f);
  for (int32_t j = 0; j < numExp && j < static_cast<int32_t>(amplParaset.size()); ++j) {
    // Amplitude j belongs to entry j + 1 of the decays; entry 0 is left out of the sum. The loop
    // stops at the shortest of numExp, the amplitudes and the entries.
    if (static_cast<size_t>(j) + 1 >= components.size()) break;
    const std::vector<float>& component = components[static_cast<size_t>(j) + 1];
    for (size_t i = 0; i < pattern.size() && i < component.size(); ++i)
      pattern[i] += amplParaset[static_cast<size_t>(j)] * component[i];
  }
  SetPattern(patternSetIdx, patternNr, pattern);
}

}  // namespace vsk
