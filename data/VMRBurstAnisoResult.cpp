/*
 * Maps small integer indices to the parameter names of the backgrounds and correction factors.
 * Each accessor hands its name list and index to the base class, which checks the range, so no
 * method here tests the index itself.
 */
#include "data/VMRBurstAnisoResult.h"

#include <array>

namespace vsk {

VSK_DEFINE_VMR_CLASS(TVMRBurstAnisoResult, TVMRAnalysisResult, "AnisoBurst", ".dvdat", "DVDATA", "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROnlineBurstAnisoResult, TVMRBurstAnisoResult, "OnlineAnisoBurst", ".dvdat", "DVDATA",
                     "Analysis")
VSK_DEFINE_VMR_CLASS(TVMROfflineBurstAnisoResult, TVMRBurstAnisoResult, "OfflineAnisoBurst", ".dvdat",
                     "DVDATA", "Analysis")

namespace {

// The positions are the public indices: IParaBkgr() asks for 0 and IPerpBkgr() for 1, so swapping
// the names would exchange the two backgrounds.
constexpr std::array<const char*, 2> kBackgrounds = {"IParaBkgr", "IPerpBkgr"};
// GFactor must stay first, because GFactor() and SetGFactor() use index 0.
constexpr std::array<const char*, 3> kCorrFactors = {"GFactor", "L1", "L2"};

}  // namespace

float TVMRBurstAnisoResult::GetBkgr(int32_t i) {
  return ListedFloat32(kBackgrounds, i);
}

void TVMRBurstAnisoResult::SetBkgr(int32_t i, float value) {
  SetListedFloat32(kBackgrounds, i, value);
}

double TVMRBurstAnisoResult::GetBkgrDouble(int32_t i) {
  return ListedFloat64(kBackgrounds, i);
}

void TVMRBurstAnisoResult::SetBkgrDouble(int32_t i, double value) {
  SetListedFloat64(kBackgrounds, i, value);
}

double TVMRBurstAnisoResult::GetCorrFactorDouble(int32_t i) {
  return ListedFloat64(kCorrFactors, i);
}

void TVMRBurstAnisoResult::SetCorrFactorDouble(int32_t i, double value) {
  SetListedFloat64(kCorrFactors, i, value);
}

float TVMRBurstAnisoResult::GetCorrFactor(int32_t i) {
  return ListedFloat32(kCorrFactors, i);
}

void TVMRBurstAnisoResult::SetCorrFactor(int32_t i, float value) {
  SetListedFloat32(kCorrFactors, i, value);
}

}  // namespace vsk
