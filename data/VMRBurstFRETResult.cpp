/*
 * Turns indices into the names under which FRET results are stored, then leaves the storing to the
 * base class, the link caches and the ROI helpers. Backgrounds and factors pick a name from a
 * fixed list, curves and decays build a link name from the channel, and regions build entry names
 * from plot and region. A getter and its setter form the name in the same way, which is what makes
 * them reach the same entry.
 */
#include "data/VMRBurstFRETResult.h"

#include "data/ROIHeaderEntries.h"

namespace vsk {

VSK_DEFINE_VMR_CLASS(TVMRBurstFRETResult, TVMRAnalysisResult, "FRETBurst", ".dvdat", "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROnlineBurstFRETResult, TVMRBurstFRETResult, "OnlineFRETBurst", ".dvdat", "DVDATA",
                     "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROfflineBurstFRETResult, TVMRBurstFRETResult, "OfflineFRETBurst", ".dvdat", "DVDATA",
                     "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROnline1DBurstFRETResult, TVMRBurstFRETResult, "1DOnlineFRETBurst", ".dvdat",
                     "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROffline1DBurstFRETResult, TVMRBurstFRETResult, "1DOfflineFRETBurst", ".dvdat",
                     "DVDATA", "Analysis")

namespace {

// The order fixes the public indices, so IDemDexBkgr() finds its value at 2. The strings are also
// the stored parameter names; a renamed one would miss values saved under the old name.
constexpr std::array<const char*, 3> kBackgrounds = {"IAemAexBkgr", "IAemDexBkgr", "IDemDexBkgr"};
// Alpha() to Delta() use positions 0 to 3 of this list. The Backup parameters are separate entries
// and not part of it.
constexpr std::array<const char*, 4> kCorrFactors = {"alpha", "beta", "gamma", "delta"};

// Channel 1 with index 12 gives ModelData_1_12 and channel 11 with index 2 gives ModelData_11_2;
// without the middle underscore both would end in 112.
std::string ChannelLink(const char* kind, int32_t chIdx, int32_t idx) {
  return kind + std::to_string(chIdx) + "_" + std::to_string(idx);
}

// The storing and the reading methods both take their names from here, so they agree. The middle
// key depends on the plot alone, while the last one also holds the region.
TROIEntryNames BurstROINames(int32_t plotIdx, int32_t roiIdx) {
  return {"ROIElem", ROIEntryKey({plotIdx}), ROIEntryKey({plotIdx, roiIdx})};
}

}  // namespace

float TVMRBurstFRETResult::GetBkgr(int32_t i) {
  return ListedFloat32(kBackgrounds, i);
}

void TVMRBurstFRETResult::SetBkgr(int32_t i, float value) {
  SetListedFloat32(kBackgrounds, i, value);
}

double TVMRBurstFRETResult::GetBkgrDouble(int32_t i) {
  return ListedFloat64(kBackgrounds, i);
}

void TVMRBurstFRETResult::SetBkgrDouble(int32_t i, double value) {
  SetListedFloat64(kBackgrounds, i, value);
}

double TVMRBurstFRETResult::GetCorrFactorDouble(int32_t i) {
  return ListedFloat64(kCorrFactors, i);
}

void TVMRBurstFRETResult::SetCorrFactorDouble(int32_t i, double value) {
  SetListedFloat64(kCorrFactors, i, value);
}

float TVMRBurstFRETResult::GetCorrFactor(int32_t i) {
  return ListedFloat32(kCorrFactors, i);
}

void TVMRBurstFRETResult::SetCorrFactor(int32_t i, float value) {
  SetListedFloat32(kCorrFactors, i, value);
}

// Nothing is remembered between calls, unlike the decays below, so a changed link needs no cache
// brought up to date.
TVMRFittedCurveIRF* TVMROfflineBurstFRETResult::GetModelData(int32_t chIdx, int32_t idx) {
  return LinkAs<TVMRFittedCurveIRF>(ChannelLink("ModelData_", chIdx, idx));
}

void TVMROfflineBurstFRETResult::SetModelData(int32_t chIdx, int32_t idx, TVMRFittedCurveIRF* curve) {
  SetNamedVMR(ChannelLink("ModelData_", chIdx, idx), curve);
}

TVMRFittedCurveIRF* TVMROfflineBurstFRETResult::GetROIModel(int32_t chIdx, int32_t idx) {
  return LinkAs<TVMRFittedCurveIRF>(ChannelLink("ROIModel_", chIdx, idx));
}

void TVMROfflineBurstFRETResult::SetROIModel(int32_t chIdx, int32_t idx, TVMRFittedCurveIRF* curve) {
  SetNamedVMR(ChannelLink("ROIModel_", chIdx, idx), curve);
}

TVMRTCSPCCurve* TVMROfflineBurstFRETResult::GetTimeAndDecay(int32_t chIdx) {
  // Indexing the map creates an empty cache for a channel asked for the first time, so even a
  // lookup that finds nothing adds a map entry.
  return FTimeAndDecay[chIdx].Get(*this, "TimeAndDecay_Ch_" + std::to_string(chIdx));
}

void TVMROfflineBurstFRETResult::SetTimeAndDecay(int32_t chIdx, TVMRTCSPCCurve* curve) {
  FTimeAndDecay[chIdx].Set(*this, "TimeAndDecay_Ch_" + std::to_string(chIdx), curve);
}

TVMRTCSPCCurve* TVMROfflineBurstFRETResult::GetTimeAndDecayROI(int32_t chIdx) {
  return FTimeAndDecayROI[chIdx].Get(*this, "TimeAndDecayROI_Ch_" + std::to_string(chIdx));
}

void TVMROfflineBurstFRETResult::SetTimeAndDecayROI(int32_t chIdx, TVMRTCSPCCurve* curve) {
  FTimeAndDecayROI[chIdx].Set(*this, "TimeAndDecayROI_Ch_" + std::to_string(chIdx), curve);
}

void TVMROfflineBurstFRETResult::SetROIElements(int32_t plotIdx, int32_t roiIdx, const TROIElement* value) {
  StoreROIElements(*this, BurstROINames(plotIdx, roiIdx), roiIdx, value);
}

std::unique_ptr<TROIElement> TVMROfflineBurstFRETResult::GetROIElements(int32_t plotIdx, int32_t roiIdx) {
  return ReadROIElements(*this, BurstROINames(plotIdx, roiIdx), roiIdx, TUnreadableROIPart::Skip);
}

void TVMROfflineBurstFRETResult::StoreROIElementAsHeaderEntry(const TROIElement* elem, int32_t plotIdx,
                                                              int32_t roiIdx, int32_t idx) {
  // The vsk:: prefix is needed: inside the class the plain name finds this method, whose
  // parameters differ, and the call would not compile.
  vsk::StoreROIElementAsHeaderEntry(*this, elem, BurstROINames(plotIdx, roiIdx), idx);
}

std::unique_ptr<TROIElement> TVMROfflineBurstFRETResult::GetROIElementFromHeaderEntry(int32_t plotIdx,
                                                                                      int32_t roiIdx,
                                                                                      int32_t idx) {
  return vsk::GetROIElementFromHeaderEntry(*this, BurstROINames(plotIdx, roiIdx), idx);
}

}  // namespace vsk
