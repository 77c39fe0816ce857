#pragma once
// An image measurement as the analyses see it: a series of frames (TImageFrames) with an
// integrated frame, the ROI masks all frames share, decay pattern sets and the output
// parameters; and each frame (TImageFrame) with its layers, its decays per analysis channel and
// their fits per ROI, a lifetime histogrammer, a clustering result and the analysis interfaces
// that filled the layers.

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/image/deconv/DecParSett.h"
#include "ui/plot/Histogrammer.h"
#include "data/ClusterResult.h"
#include "fitting/InitFLIMBase.h"
#include "ui/image/ImageLayer.h"
#include "ui/image/ImgAnaITF.h"
#include "ui/image/OutputParams.h"
#include "ui/image/ROIs.h"

namespace vsk {

// The fit of one ROI in a batch run.
struct TBatchResult {
  int32_t FNumExp = 0;
  float FBkgr = 0;
  std::vector<float> FAmpl;
  std::vector<float> FLTs;
  float FChi2 = 0;
  float FAveragedLT = 0;
  float FweightAveragedLT = 0;
};

// The decay of one ROI and its fit.
class TROIDecayFit {
 public:
  const std::vector<float>& Decay() const { return FDecay; }
  // Copies; the counts become the sum of the values.
  void SetDecay(const std::vector<float>& value);
  const std::vector<int32_t>& OrgDecay() const { return FOrgDecay; }
  void SetOrgDecay(const std::vector<int32_t>& value);
  double DecayCounts() const { return FDecayCounts; }
  bool DecayIsEmpty() const { return !(std::abs(FDecayCounts) > 0.001); }
  bool IsCalculatedDecay() const { return FIsCalculatedDecay; }
  bool IsCalculatedOrgDecay() const { return FIsCalculatedOrgDecay; }
  TInitFLIMBase* ROIInitFit() const { return FROIInitFit.get(); }
  void SetROIInitFit(std::unique_ptr<TInitFLIMBase> value) { FROIInitFit = std::move(value); }
  bool IsCalculatedInit() const { return FROIInitFit && FROIInitFit->IsCalculated(); }
  // Flags off, no fit, both decays empty.
  void ClearROI();

  TBatchResult FBatchAnalysis;
  bool FIsCalculatedBatchAnalysis = false;

 private:
  std::vector<float> FDecay;
  double FDecayCounts = 0;
  bool FIsCalculatedDecay = false;
  bool FIsCalculatedOrgDecay = false;
  std::unique_ptr<TInitFLIMBase> FROIInitFit;
  std::vector<int32_t> FOrgDecay;
};

// The decays of one analysis channel: the overall decay with its fit, and one fit per ROI.
class TDecayData {
 public:
  const std::vector<float>& OverallDecay() const { return FOverallDecay; }
  void SetOverallDecay(const std::vector<float>& value);
  bool OverallDecayIsCalculated() const { return FOverallDecayfilled; }
  const std::vector<int32_t>& OrgOverallDecay() const { return FOrgOverallDecay; }
  void SetOrgOverallDecay(const std::vector<int32_t>& value);
  bool OrgOverallDecayfilled() const { return FOrgOverallDecayfilled; }
  TInitFLIMBase* OverallFit() const { return FOverallFit.get(); }
  void SetOverallFit(std::unique_ptr<TInitFLIMBase> value) { FOverallFit = std::move(value); }
  bool OverallFitIsCalculated() const { return FOverallFit && FOverallFit->IsCalculated(); }

  // The fit of ROI `idx`, empty entries appended up to it; std::out_of_range for a negative one.
  TROIDecayFit* GetListEntry(int32_t idx);
  TROIDecayFit* ROIDecayFitList(int32_t idx) { return GetListEntry(idx); }
  void SetListEntry(int32_t idx, std::unique_ptr<TROIDecayFit> value);
  int32_t ROIDecayFitListCount() const { return static_cast<int32_t>(FFROIDecayFitList.size()); }
  // Nothing for an ROI without a fit.
  void ClearROIDecayFit(int32_t roiIdx);
  // The fits of higher ROIs move down by one.
  void DeleteROIDecayFit(int32_t roiIdx);

 private:
  std::vector<float> FOverallDecay;
  std::vector<int32_t> FOrgOverallDecay;
  bool FOverallDecayfilled = false;
  bool FOrgOverallDecayfilled = false;
  std::unique_ptr<TInitFLIMBase> FOverallFit;
  std::vector<std::unique_ptr<TROIDecayFit>> FFROIDecayFitList;
};

class TImageFrame {
 public:
  // Owning frames free their layers; the analysis windows create owning frames as a rule.
  explicit TImageFrame(bool ownsObjects = true);
  ~TImageFrame();
  TImageFrame(const TImageFrame&) = delete;
  TImageFrame& operator=(const TImageFrame&) = delete;

  // The layers.
  int32_t Count() const { return static_cast<int32_t>(FLayers.size()); }
  // std::out_of_range outside the list.
  TImageLayer* Items(int32_t index) const { return FLayers.at(static_cast<size_t>(index)); }
  // Appends; an owning frame takes the layer over.
  int32_t Add(TImageLayer* layer);
  int32_t Add(std::unique_ptr<TImageLayer> layer) { return Add(layer.release()); }
  int32_t IndexOf(const TImageLayer* layer) const;
  // Removes the layer (freeing it when owned); nothing for a layer not in the frame.
  void Remove(TImageLayer* layer);
  bool OwnsObjects() const { return FOwnsObjects; }

  // Statistics of every layer: a rainbow layer is weighted by the first intensity layer before it,
  // every layer's histogram by the weight layer.
  void UpdateLayer();
  // One statistics update of UpdateLayer: the layer with the layers that weigh it. The updates of
  // a frame are independent of each other.
  struct TLayerUpdate {
    TImageLayer* Layer;
    const TImageLayer* Intensity;
    const TImageLayer* Weight;
    void Run() const { Layer->UpdateStats(Intensity, Weight); }
    void Defer() const { Layer->DeferStats(Intensity, Weight); }
  };
  void AppendLayerUpdates(std::vector<TLayerUpdate>& updates) const;
  // Drops the layers and the layer indices of the last analysis; keeps interfaces and indices.
  void ClearAnalysis();
  // Removes the layers that analysis made.
  void ClearSingleAnalysisIndex(const TAnalysisIndex* analysisIndex);
  // The last layer that shows the output parameter; null when none.
  TImageLayer* GetLayerByAnalysisParam(const TOutputParam* analysisParam) const;

  // Decays per analysis channel; entries may be null. Get answers null outside the list. Set
  // does nothing for a negative index, appends nulls up to a new index, and otherwise replaces
  // (and frees) the entry.
  TDecayData* GetDecayData(int32_t idx) const;
  TDecayData* DecayData(int32_t idx) const { return GetDecayData(idx); }
  TDecayData* DecayDataAllCh(int32_t idx) const { return GetDecayData(idx); }
  void SetDecayData(int32_t idx, std::unique_ptr<TDecayData> value);
  int32_t DecayDataAllChcount() const { return static_cast<int32_t>(FDecayDataAllCh.size()); }

  // Pixel binning of the phasor per analysis: 1 for an unknown index; an index at or beyond
  // the end appends one entry.
  int32_t GetPhasorBinning(int32_t idx) const;
  int32_t PhasorBinning(int32_t idx) const { return GetPhasorBinning(idx); }
  void SetPhasorBinning(int32_t idx, int32_t value);

  // The fast-lifetime layers of analysis `idx`; null when there is none.
  TImageLayer* GetIntensity(int32_t idx) const;
  TImageLayer* GetFastLT(int32_t idx) const;
  TImageLayer* Intensity(int32_t idx) const { return GetIntensity(idx); }
  TImageLayer* FastLT(int32_t idx) const { return GetFastLT(idx); }

  THistogrammer* Histogrammer() const { return FHistogrammer.get(); }
  TClusterResult* ClusterResult() const { return FClusterResult.get(); }
  void SetClusterResult(std::unique_ptr<TClusterResult> value) { FClusterResult = std::move(value); }
  TImageLayer* ImageLayerWeight() const { return FImageLayerWeight; }
  void SetImageLayerWeight(TImageLayer* value) { FImageLayerWeight = value; }
  TFittingMethod FitterMethod() const { return FFitterMethod; }
  void SetFitterMethod(TFittingMethod value) { FFitterMethod = value; }
  int32_t NumExp() const { return FNumExp; }
  void SetNumExp(int32_t value) { FNumExp = value; }
  int32_t BkgrIdx() const { return FBkgrIndex; }
  const std::vector<int32_t>& AmpIdx() const { return FAmpIndex; }
  const std::vector<int32_t>& LTIdx() const { return FLTIndex; }
  int32_t FirstIndexInFile() const { return FFirstIndexInFile; }
  void SetFirstIndexInFile(int32_t value) { FFirstIndexInFile = value; }
  bool HasBeenLoaded() const { return FHasBeenLoaded; }
  void SetHasBeenLoaded(bool value) { FHasBeenLoaded = value; }

  std::vector<std::unique_ptr<TAnalysisIndex>> FIndex;
  std::vector<std::unique_ptr<TImgAnaITF>> FImgAnaITFList;
  std::vector<std::unique_ptr<TUserDefRepr>> FUserDefReprs;
  std::vector<std::unique_ptr<TFixedReprState>> FFixedReprStates;
  std::vector<std::unique_ptr<TDecParSettList>> FDeconvSettLists;
  std::vector<THistoSelectorData> FHistoSelData;

 private:
  void ClearLayers();

  bool FOwnsObjects;
  std::vector<TImageLayer*> FLayers;  // owned when FOwnsObjects
  TImageLayer* FImageLayerWeight = nullptr;
  TFittingMethod FFitterMethod = fmNone;
  int32_t FNumExp = 0;
  std::vector<std::unique_ptr<TDecayData>> FDecayDataAllCh;
  std::unique_ptr<THistogrammer> FHistogrammer;
  std::unique_ptr<TClusterResult> FClusterResult;
  int32_t FBkgrIndex = -1;
  std::vector<int32_t> FAmpIndex;
  std::vector<int32_t> FLTIndex;
  int32_t FPhasorIndex[2] = {-1, -1};
  std::vector<int32_t> FPhasorBinning;
  int32_t FFirstIndexInFile = 0;
  bool FHasBeenLoaded = false;
};

using TPatternSet = std::vector<std::vector<float>>;

class TImageFrames {
 public:
  TImageFrames();
  ~TImageFrames();
  TImageFrames(const TImageFrames&) = delete;
  TImageFrames& operator=(const TImageFrames&) = delete;

  // The frames, owned.
  int32_t Count() const { return static_cast<int32_t>(FFrames.size()); }
  // std::out_of_range outside the list.
  TImageFrame* Items(int32_t index) const { return FFrames.at(static_cast<size_t>(index)).get(); }
  int32_t Add(std::unique_ptr<TImageFrame> frame);
  void Clear() { FFrames.clear(); }

  TImageFrame* IntegratedFrame() const { return FIntegratedFrame.get(); }
  void SetIntegratedFrame(std::unique_ptr<TImageFrame> value) { FIntegratedFrame = std::move(value); }
  int32_t FrameBinning() const { return FFrameBinning; }
  void SetFrameBinning(int32_t value) { FFrameBinning = value; }
  int32_t LastFrameInFile() const { return FLastFrameInFile; }
  void SetLastFrameInFile(int32_t value) { FLastFrameInFile = value; }
  int32_t FrameSpacing() const { return FFrameSpacing; }
  void SetFrameSpacing(int32_t value) { FFrameSpacing = value; }
  int32_t FirstFrameInFile() const { return FFirstFrameInFile; }
  void SetFirstFrameInFile(int32_t value) { FFirstFrameInFile = value; }
  // Negative: the integrated frame.
  int32_t ActiveFrame() const { return FActiveFrame; }
  void SetActiveFrame(int32_t value) { FActiveFrame = value; }
  TROIs& ROIs() { return *FROIs; }
  const TROIs& ROIs() const { return *FROIs; }
  void SetROIMask(const TBoolMatrix& roiMask, int32_t roiIdx) { FROIs->SetBitField(roiIdx, roiMask); }
  TOutputParams& AnalysisParams() { return *FAnalysisParams; }

  // The layer statistics of the integrated frame, then of every frame, these in parallel.
  void UpdateAllFrames();
  // The ROI's fits of every frame's decays are cleared, or deleted (those of higher ROIs moving
  // down).
  void ClearROIDataFromFrame(int32_t roiIdx);
  void DeleteROIDataFromAllFrames(int32_t roiIdx);

  // Decay pattern sets for pattern matching; a pattern is an array of singles.
  // The set, empty sets appended up to it; std::out_of_range for a negative one.
  TPatternSet& GetPatterset(int32_t set);
  TPatternSet& GlobalPatternSet(int32_t set) { return GetPatterset(set); }
  // std::out_of_range outside the sets and patterns.
  const std::vector<float>& GetPattern(int32_t set, int32_t pattern) const;
  const std::vector<float>& GlobalPattern(int32_t set, int32_t pattern) const {
    return GetPattern(set, pattern);
  }
  // Appends a copy at the set's end or replaces a pattern; std::out_of_range beyond the end.
  void SetPattern(int32_t set, int32_t pattern, const std::vector<float>& value);
  // 0 for a set that does not exist.
  int32_t GetNumPattern(int32_t set) const;
  int32_t NumPattern(int32_t set) const { return GetNumPattern(set); }
  int32_t GetGlobalPatternSets() const { return static_cast<int32_t>(FGlobalPattern.size()); }
  int32_t NumGlobalPatternSets() const { return GetGlobalPatternSets(); }
  // Makes set `set` exist.
  void SetPatternSet(int32_t set, const TPatternSet& value);
  // The ROI's decay of channel `chIdx` of the active frame without its background, from its
  // third bin to the one before its last, appended to the set. std::out_of_range for a channel
  // or an ROI that is not there.
  void SavePattern(int32_t roiIdx, int32_t chIdx, int32_t patternSetIdx);
  // 125 values: the components of the integrated frame's overall fit of `chIdx` with `numExp`
  // components, weighted by `amplParaset`, stored as pattern `patternNr` of the set.
  void SavePatternCluster(int32_t patternNr, int32_t numExp, int32_t patternSetIdx, int32_t chIdx,
                          const std::vector<float>& amplParaset);

 private:
  std::vector<std::unique_ptr<TImageFrame>> FFrames;
  std::unique_ptr<TImageFrame> FIntegratedFrame;
  int32_t FFrameBinning = 0;
  int32_t FLastFrameInFile = 0;
  int32_t FFrameSpacing = 0;
  int32_t FFirstFrameInFile = 0;
  std::unique_ptr<TROIs> FROIs;
  std::vector<TPatternSet> FGlobalPattern;
  int32_t FActiveFrame = 0;
  std::unique_ptr<TOutputParams> FAnalysisParams;
};

}  // namespace vsk
