/*
 * Keeps the settings, representation lists and linked curves of an image analysis as named header
 * entries and rebuilds them from those entries on request. NumberedIdent turns a stem and some
 * numbers into an entry name; a getter finds what its setter stored only when both build the same
 * name and pass the same index. Lists are spread over parallel entries: the item number is the
 * index, the layer number is part of the name, and a length entry tells the reader where to stop.
 * The channel and frame numbers and the section are also held in members, so an entry changed by
 * another route can go unnoticed by their getters.
 */
#include "data/VMRImageResult.h"

#include <algorithm>

#include "data/SourceHeaders.h"

namespace vsk {

VSK_DEFINE_VMR_CLASS(TVMRImageResult, TVMRAnalysisResult, "Analyse", ".dvdat", "DVDATA", "Analysis")

std::string NumberedIdent(std::string_view text, std::initializer_list<int64_t> numbers) {
  // The stem brings its own trailing underscore: "NumLayer_" with {2, 0} becomes "NumLayer_2_0".
  // An empty number list returns the text unchanged. The results are the names of stored entries,
  // so a change of the format makes existing entries unreachable.
  std::string ident(text);
  bool first = true;
  for (int64_t n : numbers) {
    // The separator keeps names distinct: without it {1, 12} and {11, 2} would both end in "112".
    if (!first) ident += '_';
    ident += std::to_string(n);
    first = false;
  }
  return ident;
}

// Limits a stored count to the number of entries in the headers that ForEachReadHeader visits. The
// list setters write at least one entry for each item and each layer, so a genuine count passes
// unchanged, while a damaged one cannot cause a huge allocation or loop. With 40 entries present,
// 1000000 becomes 40 and -3 becomes 0.
int64_t TVMRImageResult::BoundedSearchedCount(int64_t count) {
  int64_t tags = 0;
  ForEachReadHeader(*this, [&](const THeaderEntries& header) { tags += header.GetCount(); });
  return std::clamp<int64_t>(count, 0, tags);
}

// --- plain parameters --------------------------------------------------------------------

int32_t TVMRImageResult::GetNumChannels() {
  int64_t value = 0;
  // Only a positive member counts as known. Zero or less triggers a lookup on each call, and when
  // the entry is missing the member is returned as it stands.
  if (FNumChannels <= 0 && GetParameterAsInt("NumChannels", value, -1, true))
    FNumChannels = static_cast<int32_t>(value);
  return FNumChannels;
}

// The member is renewed together with the entry, since GetNumChannels would otherwise go on
// returning the earlier positive value.
void TVMRImageResult::SetNumChannels(int32_t value) {
  SetParameter("NumChannels", -1, htInt8, value);
  FNumChannels = value;
}

int32_t TVMRImageResult::GetNumFrames() {
  int64_t value = 0;
  // Same rule as for the channels: a frame count of zero or less is looked up again at the next
  // call.
  if (FNumFrames <= 0 && GetParameterAsInt("NumFrames", value, -1, true))
    FNumFrames = static_cast<int32_t>(value);
  return FNumFrames;
}

void TVMRImageResult::SetNumFrames(int32_t value) {
  SetParameter("NumFrames", -1, htInt8, value);
  FNumFrames = value;
}

int32_t TVMRImageResult::GetActiveChannel() {
  // Zero is a valid channel, so a negative member marks "not read yet". A missing entry yields
  // channel 0 without storing it in the member, so an entry that appears later is still found.
  if (FActiveChannel >= 0) return FActiveChannel;
  int64_t value = 0;
  if (!GetParameterAsInt("ActiveChannel", value, -1, true)) return 0;
  FActiveChannel = static_cast<int32_t>(value);
  return FActiveChannel;
}

void TVMRImageResult::SetActiveChannel(int32_t value) {
  SetParameter("ActiveChannel", -1, htInt8, value);
  FActiveChannel = value;
}

int32_t TVMRImageResult::GetActiveFrame() {
  // Here -1 is itself a valid value, so "not read yet" has to be something below -1. Testing for
  // >= 0, as the active channel does, would repeat the lookup whenever the stored frame is -1.
  if (FActiveFrame >= -1) return FActiveFrame;
  int64_t value = 0;
  // The -1 returned for a missing entry is not kept in the member, so the next call looks again.
  if (!GetParameterAsInt("ActiveFrame", value, -1, true)) return -1;
  FActiveFrame = static_cast<int32_t>(value);
  return FActiveFrame;
}

void TVMRImageResult::SetActiveFrame(int32_t value) {
  SetParameter("ActiveFrame", -1, htInt8, value);
  FActiveFrame = value;
}

bool TVMRImageResult::GetIsSeries() {
  // Read from the entry on each call; the member merely receives the latest result.
  FIsSeries = ReadBool("IsSeries", -1, true);
  return FIsSeries;
}

void TVMRImageResult::SetIsSeries(bool value) {
  // FIsSeries is left alone here; it takes the new value when GetIsSeries next runs.
  SetParameter("IsSeries", -1, htBool8, value);
}

TImageResolution TVMRImageResult::GetImageResolution() {
  return {ReadFloat("ImageResolutionX", -1, true), ReadFloat("ImageResolutionY", -1, true)};
}

void TVMRImageResult::SetImageResolution(const TImageResolution& value) {
  SetParameter("ImageResolutionX", -1, htFloat8, value.ResolX);
  SetParameter("ImageResolutionY", -1, htFloat8, value.ResolY);
}

int32_t TVMRImageResult::GetNumAnalyses(int32_t frIdx, int32_t chIdx) {
  // Frame and channel go into both the name and the index, the latter through FrameChannelIdx.
  // SetNumAnalyses has to use the same pair, as do the layer count and the phasor binning with
  // their own stems.
  return ParamInt32(NumberedIdent("NumAnalyses_", {frIdx, chIdx}), FrameChannelIdx(frIdx, chIdx));
}

void TVMRImageResult::SetNumAnalyses(int32_t frIdx, int32_t chIdx, int32_t value) {
  SetParameter(NumberedIdent("NumAnalyses_", {frIdx, chIdx}), FrameChannelIdx(frIdx, chIdx), htInt8, value);
}

int32_t TVMRImageResult::GetNumLayer(int32_t frIdx, int32_t chIdx) {
  return ParamInt32(NumberedIdent("NumLayer_", {frIdx, chIdx}), FrameChannelIdx(frIdx, chIdx));
}

void TVMRImageResult::SetNumLayer(int32_t frIdx, int32_t chIdx, int32_t value) {
  SetParameter(NumberedIdent("NumLayer_", {frIdx, chIdx}), FrameChannelIdx(frIdx, chIdx), htInt8, value);
}

int32_t TVMRImageResult::GetPhasorBinning(int32_t frIdx, int32_t chIdx) {
  return static_cast<int32_t>(
      ReadInt(NumberedIdent("PhasorBinning_", {frIdx, chIdx}), FrameChannelIdx(frIdx, chIdx), true, 1));
}

void TVMRImageResult::SetPhasorBinning(int32_t frIdx, int32_t chIdx, int32_t value) {
  SetParameter(NumberedIdent("PhasorBinning_", {frIdx, chIdx}), FrameChannelIdx(frIdx, chIdx), htInt8, value);
}

int32_t TVMRImageResult::GetAnalysisLayers(int32_t frIdx, int32_t chIdx, int32_t anaIdx) {
  // The index is the analysis number alone, although the name already holds all three numbers:
  // frame 0, channel 1, analysis 3 is "AnalysisLayers_0_1_3" at index 3. The analysis types follow
  // the same scheme.
  return ParamInt32(NumberedIdent("AnalysisLayers_", {frIdx, chIdx, anaIdx}), anaIdx);
}

void TVMRImageResult::SetAnalysisLayers(int32_t frIdx, int32_t chIdx, int32_t anaIdx, int32_t value) {
  SetParameter(NumberedIdent("AnalysisLayers_", {frIdx, chIdx, anaIdx}), anaIdx, htInt8, value);
}

std::string TVMRImageResult::GetAnalysisTypes(int32_t frIdx, int32_t chIdx, int32_t anaIdx) {
  return ReadString(NumberedIdent("AnalysisTypes_", {frIdx, chIdx, anaIdx}), anaIdx, true);
}

void TVMRImageResult::SetAnalysisTypes(int32_t frIdx, int32_t chIdx, int32_t anaIdx,
                                       const std::string& value) {
  SetParameter(NumberedIdent("AnalysisTypes_", {frIdx, chIdx, anaIdx}), anaIdx, htAnsiString, value);
}

int32_t TVMRImageResult::GetSelectedModelIdx(bool isROI) {
  // The whole image and the region of interest have separate entries, so selecting a model for one
  // does not disturb the other.
  return ParamInt32(isROI ? "FitSelectedModelIndexROI" : "FitSelectedModelIndex");
}

void TVMRImageResult::SetSelectedModelIdx(bool isROI, int32_t value) {
  SetParameter(isROI ? "FitSelectedModelIndexROI" : "FitSelectedModelIndex", -1, htInt8, value);
}

bool TVMRImageResult::GetShowFullStats(bool isROI) {
  return ReadBool(isROI ? "ShowFullStatsROI" : "ShowFullStats", -1, true);
}

void TVMRImageResult::SetShowFullStats(bool isROI, bool value) {
  SetParameter(isROI ? "ShowFullStatsROI" : "ShowFullStats", -1, htBool8, value);
}

void TVMRImageResult::GetImageViewerZoom(int64_t& zoomCenterX, int64_t& zoomCenterY, int64_t& zoomCenterVPX,
                                         int64_t& zoomCenterVPY, double& zoomFactor) {
  zoomCenterX = ReadInt("IV_ZoomCenterX", -1, true);
  zoomCenterY = ReadInt("IV_ZoomCenterY", -1, true);
  zoomCenterVPX = ReadInt("IV_ZoomCenterVPX", -1, true);
  zoomCenterVPY = ReadInt("IV_ZoomCenterVPY", -1, true);
  // The factor is limited to 1 to 10 on reading, while SetImageViewerZoom stores it as given: a
  // stored 25 reads as 10 and a stored 0.4 as 1. The test is written as ">= 1" because a
  // comparison with NaN is false and so takes the branch that yields 1.
  const double factor = ReadFloat("IV_ZoomFactor", -1, true, 1.0);
  zoomFactor = factor >= 1 ? std::min(factor, 10.0) : 1.0;  // NaN too reads as 1
}

void TVMRImageResult::SetImageViewerZoom(int32_t zoomCenterX, int32_t zoomCenterY, int32_t zoomCenterVPX,
                                         int32_t zoomCenterVPY, double zoomFactor) {
  SetParameter("IV_ZoomCenterX", -1, htInt8, zoomCenterX);
  SetParameter("IV_ZoomCenterY", -1, htInt8, zoomCenterY);
  SetParameter("IV_ZoomCenterVPX", -1, htInt8, zoomCenterVPX);
  SetParameter("IV_ZoomCenterVPY", -1, htInt8, zoomCenterVPY);
  SetParameter("IV_ZoomFactor", -1, htFloat8, zoomFactor);
}

// --- links -------------------------------------------------------------------------------

TVMRImagePixValue* TVMRImageResult::GetImageLayer(int32_t frIdx, int32_t chIdx, int32_t laIdx) {
  // Links carry all their numbers in the name and pass no index, unlike the plain parameters.
  return LinkAs<TVMRImagePixValue>(NumberedIdent("ImageLayer_", {frIdx, chIdx, laIdx}));
}

void TVMRImageResult::SetImageLayer(int32_t frIdx, int32_t chIdx, int32_t laIdx, TVMRImagePixValue* value) {
  SetNamedVMR(NumberedIdent("ImageLayer_", {frIdx, chIdx, laIdx}), value);
}

TVMRHistogrammerResult* TVMRImageResult::GetVMRHistos(int32_t frIdx, int32_t histIdx) {
  return LinkAs<TVMRHistogrammerResult>(NumberedIdent("Histogrammer_", {frIdx, histIdx}));
}

void TVMRImageResult::SetVMRHistos(int32_t frIdx, int32_t histIdx, TVMRHistogrammerResult* value) {
  SetNamedVMR(NumberedIdent("Histogrammer_", {frIdx, histIdx}), value);
}

TVMRFittedCurveIRF* TVMRImageResult::GetModelData(int32_t frIdx, int32_t chIdx, int32_t anaTypeIdx,
                                                  int32_t anaIdx) {
  return LinkAs<TVMRFittedCurveIRF>(NumberedIdent("ModelData_", {frIdx, chIdx, anaTypeIdx, anaIdx}));
}

void TVMRImageResult::SetModelData(int32_t frIdx, int32_t chIdx, int32_t anaTypeIdx, int32_t anaIdx,
                                   TVMRFittedCurveIRF* value) {
  SetNamedVMR(NumberedIdent("ModelData_", {frIdx, chIdx, anaTypeIdx, anaIdx}), value);
}

TVMRFittedCurveIRF* TVMRImageResult::GetROIModel(int32_t frIdx, int32_t chIdx, int32_t anaTypeIdx,
                                                 int32_t anaIdx) {
  // Differs from GetModelData in the stem alone; the stem keeps the model of a region apart from
  // that of the image with the same four numbers.
  return LinkAs<TVMRFittedCurveIRF>(NumberedIdent("ROIModel_", {frIdx, chIdx, anaTypeIdx, anaIdx}));
}

void TVMRImageResult::SetROIModel(int32_t frIdx, int32_t chIdx, int32_t anaTypeIdx, int32_t anaIdx,
                                  TVMRFittedCurveIRF* value) {
  SetNamedVMR(NumberedIdent("ROIModel_", {frIdx, chIdx, anaTypeIdx, anaIdx}), value);
}

TVMRTCSPCCurve* TVMRImageResult::CachedDecay(TDecayCaches& caches, std::string_view stem, int32_t chIdx) {
  // The channel picks both the cache slot and the entry name: channel 2 with the stem
  // "TimeAndDecay_Ch_" pairs caches[2] with "TimeAndDecay_Ch_2". Each caller must hand over the
  // cache and the stem that belong together, in its getter and its setter alike, or a slot would
  // be tied to the entry of another kind of curve.
  return caches[chIdx].Get(*this, NumberedIdent(stem, {chIdx}));
}

void TVMRImageResult::SetCachedDecay(TDecayCaches& caches, std::string_view stem, int32_t chIdx,
                                     TVMRTCSPCCurve* value) {
  // Goes through the same slot that CachedDecay reads, so the slot takes part in the change
  // instead of being bypassed.
  caches[chIdx].Set(*this, NumberedIdent(stem, {chIdx}), value);
}

TVMRTCSPCCurve* TVMRImageResult::GetTimeAndDecay(int32_t chIdx) {
  return CachedDecay(FTimeAndDecay, "TimeAndDecay_Ch_", chIdx);
}

void TVMRImageResult::SetTimeAndDecay(int32_t chIdx, TVMRTCSPCCurve* value) {
  SetCachedDecay(FTimeAndDecay, "TimeAndDecay_Ch_", chIdx, value);
}

TVMRTCSPCCurve* TVMRImageResult::GetTimeAndDecayROI(int32_t chIdx) {
  return CachedDecay(FTimeAndDecayROI, "TimeAndDecayROI_Ch_", chIdx);
}

void TVMRImageResult::SetTimeAndDecayROI(int32_t chIdx, TVMRTCSPCCurve* value) {
  SetCachedDecay(FTimeAndDecayROI, "TimeAndDecayROI_Ch_", chIdx, value);
}

TVMRTCSPCCurve* TVMRImageResult::GetOrgTimeAndDecay(int32_t chIdx) {
  return CachedDecay(FOrgTimeAndDecay, "OrgTimeAndDecay_Ch_", chIdx);
}

void TVMRImageResult::SetOrgTimeAndDecay(int32_t chIdx, TVMRTCSPCCurve* value) {
  SetCachedDecay(FOrgTimeAndDecay, "OrgTimeAndDecay_Ch_", chIdx, value);
}

TVMRTCSPCCurve* TVMRImageResult::GetOrgTimeAndDecayROI(int32_t chIdx) {
  return CachedDecay(FOrgTimeAndDecayROI, "OrgTimeAndDecayROI_Ch_", chIdx);
}

void TVMRImageResult::SetOrgTimeAndDecayROI(int32_t chIdx, TVMRTCSPCCurve* value) {
  SetCachedDecay(FOrgTimeAndDecayROI, "OrgTimeAndDecayROI_Ch_", chIdx, value);
}

TVMRCurve* TVMRImageResult::GetOverallDecay(int32_t chIdx) {
  // Pairs slot and name as CachedDecay does, but is written out because that helper returns a
  // TVMRTCSPCCurve and this one a TVMRCurve.
  return FOverallDecay[chIdx].Get(*this, NumberedIdent("OverallDecay_Ch_", {chIdx}));
}

void TVMRImageResult::SetOverallDecay(int32_t chIdx, TVMRCurve* value) {
  FOverallDecay[chIdx].Set(*this, NumberedIdent("OverallDecay_Ch_", {chIdx}), value);
}

// --- representations ---------------------------------------------------------------------

void TVMRImageResult::SetFixedReprState(int32_t frIdx, int32_t chIdx,
                                        const std::vector<std::unique_ptr<TFixedReprState>>* list) {
  // A null list leaves the stored state untouched, whereas an empty list stores a length of 0 and
  // so empties it.
  if (!list) return;
  auto name = [&](std::string_view stem) { return NumberedIdent(stem, {frIdx, chIdx}); };
  // The length is set to 0 first and to its real value last. If a write in between throws, the
  // reader sees an empty list and not a mixture of old and new items.
  SetParameter(name("FRSListLen_"), -1, htInt8, 0);
  int32_t taken = 0;
  for (const auto& item : *list) {
    // Null items and those of other channels are skipped, and `taken` numbers the stored ones
    // without gaps. For items of channels 0, 1, 0 and chIdx 0, the indices used are 0 and 1 and
    // the final length is 2.
    if (!item || item->FAnalysisChannel != chIdx) continue;
    SetParameter(name("FRSAnaCh_"), taken, htInt8, chIdx);
    SetParameter(name("FRSMinimized_"), taken, htBool8, item->FMinimized);
    SetParameter(name("FRSTitle_"), taken, htAnsiString, item->FTitle);
    // Bounds are stored in pairs, so surplus values of the longer array are dropped: 3 lower and 2
    // upper bounds store 2 layers.
    const size_t layers = std::min(item->FScaleLowerArr.size(), item->FScaleUpperArr.size());
    SetParameter(name("FRSNumLayers_"), taken, htInt8, static_cast<int64_t>(layers));
    for (size_t j = 0; j < layers; ++j) {
      const auto jj = static_cast<int64_t>(j);
      // The layer is part of the name and the item is the index: "FRSScaleMin_0_1_2" at index 4 is
      // the lower bound of layer 2 of item 4, for frame 0 and channel 1.
      SetParameter(NumberedIdent("FRSScaleMin_", {frIdx, chIdx, jj}), taken, htFloat8,
                   item->FScaleLowerArr[j]);
      SetParameter(NumberedIdent("FRSScaleMax_", {frIdx, chIdx, jj}), taken, htFloat8,
                   item->FScaleUpperArr[j]);
    }
    ++taken;
  }
  // Entries left from an earlier, longer list lie beyond this length, and GetFixedReprState does
  // not reach them.
  SetParameter(name("FRSListLen_"), -1, htInt8, taken);
}

void TVMRImageResult::GetFixedReprState(int32_t frIdx, int32_t chIdx,
                                        std::vector<std::unique_ptr<TFixedReprState>>& list) {
  EnsureLoaded();
  // Cleared before the length is looked up, so a missing length gives the caller an empty list and
  // not the former contents.
  list.clear();
  auto name = [&](std::string_view stem) { return NumberedIdent(stem, {frIdx, chIdx}); };
  int64_t length = 0;
  if (!GetParameterAsInt(name("FRSListLen_"), length, -1, true)) return;
  // Bounded before the loop, because each pass allocates an item even when none of its entries
  // exist.
  length = BoundedSearchedCount(length);
  for (int32_t i = 0; i < length; ++i) {
    auto item = std::make_unique<TFixedReprState>();
    int64_t number = 0;
    // A missing entry leaves the field as the item's constructor set it. The item is still
    // appended, so positions in the list agree with the stored indices.
    if (GetParameterAsInt(name("FRSAnaCh_"), number, i, true))
      item->FAnalysisChannel = static_cast<int32_t>(number);
    bool flag = false;
    if (GetParameterAsBool(name("FRSMinimized_"), flag, i, true)) item->FMinimized = flag;
    std::string title;
    if (GetParameterAsString(name("FRSTitle_"), title, i, true)) item->FTitle = title;
    if (GetParameterAsInt(name("FRSNumLayers_"), number, i, true)) {
      const auto layers = static_cast<size_t>(BoundedSearchedCount(number));
      // Both arrays get the same length before any bound is read; a bound without an entry stays
      // 0.
      item->FScaleLowerArr.assign(layers, 0.0);
      item->FScaleUpperArr.assign(layers, 0.0);
      for (size_t j = 0; j < layers; ++j) {
        const auto jj = static_cast<int64_t>(j);
        double value = 0;
        if (GetParameterAsFloat(NumberedIdent("FRSScaleMin_", {frIdx, chIdx, jj}), value, i, true))
          item->FScaleLowerArr[j] = value;
        if (GetParameterAsFloat(NumberedIdent("FRSScaleMax_", {frIdx, chIdx, jj}), value, i, true))
          item->FScaleUpperArr[j] = value;
      }
    }
    list.push_back(std::move(item));
  }
}

void TVMRImageResult::SetUserDefRepr(int32_t frIdx, int32_t chIdx,
                                     const std::vector<std::unique_ptr<TUserDefRepr>>* list) {
  // Follows the protocol of SetFixedReprState: null changes nothing, the length is 0 during the
  // writing, and `taken` numbers the items of this channel.
  if (!list) return;
  auto name = [&](std::string_view stem) { return NumberedIdent(stem, {frIdx, chIdx}); };
  SetParameter(name("UDRListLen_"), -1, htInt8, 0);
  int32_t taken = 0;
  for (const auto& item : *list) {
    if (!item || item->FAnalysisChannel != chIdx) continue;
    SetParameter(name("UDRAnaCh_"), taken, htInt8, chIdx);
    SetParameter(name("UDRMinimized_"), taken, htBool8, item->FMinimized);
    // The number of index records; GetUserDefRepr sizes FDataIndices from it, so it must match the
    // loop below.
    SetParameter(name("UDRNumLayers_"), taken, htInt8, static_cast<int64_t>(item->FDataIndices.size()));
    for (size_t j = 0; j < item->FDataIndices.size(); ++j) {
      const TDataIndexRecord& record = item->FDataIndices[j];
      const auto jj = static_cast<int64_t>(j);
      SetParameter(NumberedIdent("UDRImage_", {frIdx, chIdx, jj}), taken, htInt8, record.Image);
      SetParameter(NumberedIdent("UDRLayer_", {frIdx, chIdx, jj}), taken, htInt8, record.Layer);
      // The entry says "BaryProc" where the field says BaryPrc. Reader and writer have to keep the
      // same spelling, or stored values are no longer found.
      SetParameter(NumberedIdent("UDRBaryProc_", {frIdx, chIdx, jj}), taken, htInt8, record.BaryPrc);
      SetParameter(NumberedIdent("UDRScaleMin_", {frIdx, chIdx, jj}), taken, htFloat8, record.GetScaleMin());
      SetParameter(NumberedIdent("UDRScaleMax_", {frIdx, chIdx, jj}), taken, htFloat8, record.GetScaleMax());
    }
    ++taken;
  }
  SetParameter(name("UDRListLen_"), -1, htInt8, taken);
}

void TVMRImageResult::GetUserDefRepr(int32_t frIdx, int32_t chIdx,
                                     std::vector<std::unique_ptr<TUserDefRepr>>& list) {
  EnsureLoaded();
  // Filled afresh: a list read twice must not hold every item twice.
  list.clear();
  auto name = [&](std::string_view stem) { return NumberedIdent(stem, {frIdx, chIdx}); };
  int64_t length = 0;
  // Without a length entry the list stays empty, as it was just cleared.
  if (!GetParameterAsInt(name("UDRListLen_"), length, -1, true)) return;
  length = BoundedSearchedCount(length);
  for (int32_t i = 0; i < length; ++i) {
    auto item = std::make_unique<TUserDefRepr>();
    int64_t number = 0;
    if (GetParameterAsInt(name("UDRAnaCh_"), number, i, true))
      item->FAnalysisChannel = static_cast<int32_t>(number);
    bool flag = false;
    if (GetParameterAsBool(name("UDRMinimized_"), flag, i, true)) item->FMinimized = flag;
    if (GetParameterAsInt(name("UDRNumLayers_"), number, i, true)) {
      // Sizing the vector first creates default records, and each entry found then overwrites one
      // field. A record with missing entries keeps its defaults for those fields.
      item->FDataIndices.resize(static_cast<size_t>(BoundedSearchedCount(number)));
      for (size_t j = 0; j < item->FDataIndices.size(); ++j) {
        TDataIndexRecord& record = item->FDataIndices[j];
        const auto jj = static_cast<int64_t>(j);
        // `number` is shared by all the integer lookups and is used only after a lookup has
        // succeeded, so a value left from an earlier one does not slip into a record.
        if (GetParameterAsInt(NumberedIdent("UDRImage_", {frIdx, chIdx, jj}), number, i, true))
          record.Image = static_cast<int32_t>(number);
        if (GetParameterAsInt(NumberedIdent("UDRLayer_", {frIdx, chIdx, jj}), number, i, true))
          record.Layer = static_cast<int32_t>(number);
        if (GetParameterAsInt(NumberedIdent("UDRBaryProc_", {frIdx, chIdx, jj}), number, i, true))
          record.BaryPrc = static_cast<int32_t>(number);
        double value = 0;
        if (GetParameterAsFloat(NumberedIdent("UDRScaleMin_", {frIdx, chIdx, jj}), value, i, true))
          record.SetScaleMin(value);
        if (GetParameterAsFloat(NumberedIdent("UDRScaleMax_", {frIdx, chIdx, jj}), value, i, true))
          record.SetScaleMax(value);
      }
    }
    list.push_back(std::move(item));
  }
}

// --- histogram selections ----------------------------------------------------------------

void TVMRImageResult::GetHistoSelData(int32_t frIdx, int32_t chIdx, THistoSelectorData& data,
                                      const IImageHistoPanel* panel) {
  auto name = [&](std::string_view stem) { return NumberedIdent(stem, {frIdx, chIdx}); };
  double value = 0;
  int64_t number = 0;
  bool flag = false;
  // Each value is sought first in its entry, then in the panel if there is one, and last in a
  // fixed default.
  if (GetParameterAsFloat(name("HistSelDatMin_"), value, -1, false))
    data.HistoMin = value;
  else
    data.HistoMin = panel ? panel->LowerBound() : 0;
  // The lower bound must be settled before this, since without entry and panel the upper one is
  // derived from it: a stored minimum of 5 gives a maximum of 6, which keeps the range from being
  // empty.
  if (GetParameterAsFloat(name("HistSelDatMax_"), value, -1, false))
    data.HistoMax = value;
  else
    data.HistoMax = panel ? panel->UpperBound() : data.HistoMin + 1;
  if (GetParameterAsInt(name("HistSelDatBin_"), number, -1, false))
    data.HistoBin = static_cast<int32_t>(number);
  else
    data.HistoBin = panel ? panel->BinCount() : 10;
  // With neither entry nor panel, IntWeighting keeps the value the caller passed in. From a panel,
  // scheme 1 alone counts as weighted.
  if (GetParameterAsBool(name("HistSelDatIntWeigh_"), flag, -1, false))
    data.IntWeighting = flag;
  else if (panel)
    data.IntWeighting = panel->ImageWeightingScheme() == 1;
  // Without a stored count the caller's Selected is left exactly as it came, and the panel's flags
  // are not consulted.
  if (!GetParameterAsInt(name("HistSelDatNumSel_"), number, -1, false)) return;
  data.Selected.resize(static_cast<size_t>(BoundedCount(number)));
  for (size_t j = 0; j < data.Selected.size(); ++j) {
    const auto idx = static_cast<int32_t>(j);
    // A flag found neither in its entry nor in a panel stays as resize left it: the caller's old
    // value where the slot existed before, false where it is new.
    if (GetParameterAsBool(name("HistSelDatSel_"), flag, idx, false))
      data.Selected[j] = flag;
    else if (panel)
      data.Selected[j] = panel->SelectionFlag(idx);
  }
}

void TVMRImageResult::SetHistoSelData(int32_t frIdx, int32_t chIdx, const THistoSelectorData& data) {
  auto name = [&](std::string_view stem) { return NumberedIdent(stem, {frIdx, chIdx}); };
  SetParameter(name("HistSelDatMin_"), -1, htFloat8, data.HistoMin);
  SetParameter(name("HistSelDatMax_"), -1, htFloat8, data.HistoMax);
  SetParameter(name("HistSelDatBin_"), -1, htInt8, data.HistoBin);
  SetParameter(name("HistSelDatIntWeigh_"), -1, htBool8, data.IntWeighting);
  // The count goes with the flags: after a shorter selection is stored, flags of a longer one may
  // remain, but GetHistoSelData stops at this count.
  SetParameter(name("HistSelDatNumSel_"), -1, htInt8, static_cast<int64_t>(data.Selected.size()));
  for (size_t j = 0; j < data.Selected.size(); ++j)
    SetParameter(name("HistSelDatSel_"), static_cast<int32_t>(j), htBool8,
                 static_cast<bool>(data.Selected[j]));
}

void TVMRImageResult::GetHistoSelMinMax(const std::vector<std::string>& names,
                                        const std::vector<double*>& targets) {
  // Expects two targets for each name, lower bound before upper; with any other number nothing is
  // read. For two names, targets[2] and targets[3] receive indices 0 and 1 of the second name's
  // entry.
  if (targets.size() != 2 * names.size()) return;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string ident = "HistSel_" + names[i];
    for (int32_t bound = 0; bound < 2; ++bound) {
      double value = 0;
      double* target = targets[2 * i + static_cast<size_t>(bound)];
      // A null target skips that bound, and a missing entry leaves the target's value alone, so
      // callers can preset defaults.
      if (target && GetParameterAsFloat(ident, value, bound, true)) *target = value;
    }
  }
}

void TVMRImageResult::SetHistoSelMinMax(const std::vector<std::string>& names,
                                        const std::vector<double>& values) {
  // A list of the wrong length stores nothing at all, so no name ends up with just one of its
  // bounds.
  if (values.size() != 2 * names.size()) return;
  for (size_t i = 0; i < names.size(); ++i) {
    // Index 0 holds the lower and index 1 the upper bound, the order in which GetHistoSelMinMax
    // reads them.
    SetParameter("HistSel_" + names[i], 0, htFloat8, values[2 * i]);
    SetParameter("HistSel_" + names[i], 1, htFloat8, values[2 * i + 1]);
  }
}

// --- section data ------------------------------------------------------------------------

TSectionDataSave* TVMRImageResult::GetSectionData() {
  EnsureLoaded();
  // Built once and then handed out again. The object keeps ownership, so the caller must not
  // delete the result.
  if (FSectionDataSave) return FSectionDataSave.get();
  // The width entry stands for the presence of the whole section. Null is not remembered, so a
  // section stored later is found by the next call.
  if (!GetParameter("SDSWidth", -1, true, true)) return nullptr;
  // Filled in a local first and moved to the member when complete; if a read throws, no
  // half-filled section is kept for later calls.
  auto section = std::make_unique<TSectionDataSave>();
  section->Width = ReadFloat("SDSWidth", -1, true);
  section->X1 = ReadFloat("SDSX1", -1, true);
  section->Y1 = ReadFloat("SDSY1", -1, true);
  section->X2 = ReadFloat("SDSX2", -1, true);
  section->Y2 = ReadFloat("SDSY2", -1, true);
  section->EX = ReadFloat("SDSEX", -1, true);
  section->EY = ReadFloat("SDSEY", -1, true);
  section->ActiveSecRepr = ReadInt("SDSActiveSecRepr", -1, true);
  section->HasFit = ReadBool("SDSHasFit", -1, true);
  // This name has one S less than its neighbours; SetSectionData spells it the same way, and the
  // two must stay alike.
  section->ImageLayer = ReadString("SDImageLayer", -1, true);
  FSectionDataSave = std::move(section);
  return FSectionDataSave.get();
}

void TVMRImageResult::SetSectionData(const TSectionDataSave& value) {
  // Must be written even for a width of 0, because GetSectionData takes its absence to mean that
  // there is no section.
  SetParameter("SDSWidth", -1, htFloat8, value.Width);
  SetParameter("SDSX1", -1, htFloat8, value.X1);
  SetParameter("SDSY1", -1, htFloat8, value.Y1);
  SetParameter("SDSX2", -1, htFloat8, value.X2);
  SetParameter("SDSY2", -1, htFloat8, value.Y2);
  SetParameter("SDSEX", -1, htFloat8, value.EX);
  SetParameter("SDSEY", -1, htFloat8, value.EY);
  SetParameter("SDSActiveSecRepr", -1, htInt8, value.ActiveSecRepr);
  SetParameter("SDSHasFit", -1, htBool8, value.HasFit);
  // When no section has been read yet, the entries alone are written and GetSectionData builds one
  // from them. An existing section is assigned in place, so pointers handed out earlier stay
  // valid, and the address test allows a caller to change that very section and pass it back.
  SetParameter("SDImageLayer", -1, htAnsiString, value.ImageLayer);
  // The section handed out before shows what was stored.
  if (FSectionDataSave && FSectionDataSave.get() != &value) *FSectionDataSave = value;
}

// --- regions of interest ----------------------------------------------------------------

std::unique_ptr<TROIElement> TVMRImageResult::GetROIElements(int32_t frIdx, int32_t plotIdx, int32_t roiIdx) {
  // The region number is used twice, in the entry names and as a separate argument; SetROIElements
  // passes the same combination. The result belongs to the caller.
  return ReadROIElements(*this, ROIEntryNames("ROIElem", frIdx, plotIdx, roiIdx), roiIdx,
                         TUnreadableROIPart::KeepEmpty);
}

void TVMRImageResult::SetROIElements(int32_t frIdx, int32_t plotIdx, int32_t roiIdx,
                                     const TROIElement* element) {
  StoreROIElements(*this, ROIEntryNames("ROIElem", frIdx, plotIdx, roiIdx), roiIdx, element);
}

void TVMRImageResult::StoreROIElementAsHeaderEntry(const std::string& prefix, const TROIElement* element,
                                                   int32_t a, int32_t b, int32_t c, int32_t part) {
  // The qualifier is needed: inside the class the plain name finds this member, which hides the
  // free function of the same name.
  vsk::StoreROIElementAsHeaderEntry(*this, element, ROIEntryNames(prefix, a, b, c), part);
}

std::unique_ptr<TROIElement> TVMRImageResult::GetROIElementFromHeaderEntry(const std::string& prefix,
                                                                           int32_t a, int32_t b, int32_t c,
                                                                           int32_t part) {
  // Reads back what StoreROIElementAsHeaderEntry stored, provided that prefix, the three numbers
  // and part are the same. The qualifier again selects the free function, and the caller owns the
  // result.
  return vsk::GetROIElementFromHeaderEntry(*this, ROIEntryNames(prefix, a, b, c), part);
}

}  // namespace vsk
