/*
 * Stores a burst anisotropy analysis in two ways: the per-burst series and the distribution curve
 * as named links held in caches, and the scalar settings as header parameters without member
 * fields. Several scalars have a float and a double accessor over one shared parameter, so writing
 * through either form changes what the other reads. The offline class keeps its Backup values
 * under names of their own, so changing a current value leaves its backup as it was.
 */
#pragma once
// Burst anisotropy results: the per-burst parallel and perpendicular intensities with the burst
// times and lengths (linked value objects), the distribution of the anisotropy, the backgrounds,
// correction factors and settings; the offline class adds the state of its analysis window.

#include <cstdint>

#include "data/VMRAnalysisResult.h"
#include "data/VMRCurve.h"
#include "data/VMRPixelatedValue.h"

namespace vsk {

class TVMRBurstAnisoResult : public TVMRAnalysisResult {
  VSK_VMR_CLASS(TVMRBurstAnisoResult, TVMRAnalysisResult)

 public:
  // All five per-burst links expect the same value class, so a class check cannot tell them apart;
  // the link name alone decides whether an object counts as an intensity, a length or a time.
  TVMRBurstAnisoIntensityValue* BurstAnisoIPara() { return FBurstAnisoIPara.Get(*this, "BurstAnisoIPara"); }
  void SetBurstAnisoIPara(TVMRBurstAnisoIntensityValue* v) {
    FBurstAnisoIPara.Set(*this, "BurstAnisoIPara", v);
  }
  TVMRBurstAnisoIntensityValue* BurstAnisoIPerp() { return FBurstAnisoIPerp.Get(*this, "BurstAnisoIPerp"); }
  void SetBurstAnisoIPerp(TVMRBurstAnisoIntensityValue* v) {
    FBurstAnisoIPerp.Set(*this, "BurstAnisoIPerp", v);
  }
  // The method is plural but the stored link is BurstAnisoBurstLength; getter and setter must both
  // keep that spelling to find links already saved.
  TVMRBurstAnisoIntensityValue* BurstAnisoBurstLengths() {
    return FBurstAnisoBurstLength.Get(*this, "BurstAnisoBurstLength");
  }
  void SetBurstAnisoBurstLengths(TVMRBurstAnisoIntensityValue* v) {
    FBurstAnisoBurstLength.Set(*this, "BurstAnisoBurstLength", v);
  }
  TVMRBurstAnisoIntensityValue* BurstAnisoBurstStartTimes() {
    return FBurstAnisoBurstStartTimes.Get(*this, "BurstAnisoBurstStartTimes");
  }
  void SetBurstAnisoBurstStartTimes(TVMRBurstAnisoIntensityValue* v) {
    FBurstAnisoBurstStartTimes.Set(*this, "BurstAnisoBurstStartTimes", v);
  }
  TVMRBurstAnisoIntensityValue* BurstAnisoBurstEndTimes() {
    return FBurstAnisoBurstEndTimes.Get(*this, "BurstAnisoBurstEndTimes");
  }
  void SetBurstAnisoBurstEndTimes(TVMRBurstAnisoIntensityValue* v) {
    FBurstAnisoBurstEndTimes.Set(*this, "BurstAnisoBurstEndTimes", v);
  }
  // The distribution of the anisotropy.
  TVMRCurve* MargDistr() { return FMargDistr.Get(*this, "MargDistr"); }
  void SetMargDistr(TVMRCurve* curve) { FMargDistr.Set(*this, "MargDistr", curve); }

  // Backgrounds 0 and 1: IPara, IPerp. Another index reads 0 and writes nothing.
  float GetBkgr(int32_t i);
  // The float is widened to float64 before it is stored, so 0.1f is kept as about 0.100000001490,
  // and GetBkgrDouble returns that and not 0.1.
  void SetBkgr(int32_t i, float value);
  float IParaBkgr() { return GetBkgr(0); }
  void SetIParaBkgr(float value) { SetBkgr(0, value); }
  float IPerpBkgr() { return GetBkgr(1); }
  void SetIPerpBkgr(float value) { SetBkgr(1, value); }
  // Correction factors 0 to 2: G factor, L1, L2.
  float GetCorrFactor(int32_t i);
  // An index outside 0 to 2 is dropped without a report, and reading it gives 0, which looks the
  // same as a stored factor of 0.
  void SetCorrFactor(int32_t i, float value);
  // The backgrounds and factors as the stored float64 values, which the float forms round.
  double GetBkgrDouble(int32_t i);
  void SetBkgrDouble(int32_t i, double value);
  double GetCorrFactorDouble(int32_t i);
  void SetCorrFactorDouble(int32_t i, double value);
  // The G factor alone has a named shortcut; L1 and L2 are reached as indices 1 and 2. No default
  // of 1 is passed on this path, unlike BackupGFactor().
  float GFactor() { return GetCorrFactor(0); }
  void SetGFactor(float value) { SetCorrFactor(0, value); }

  float MinNumPhot() { return ParamFloat32("MinNumPhotons"); }
  void SetMinNumPhot(float value) { SetParamFloat32("MinNumPhotons", -1, value); }
  // Returns the stored float64 as it is. GlobalResolution() reads the same entry but casts it to
  // float, so 1.23456789 comes back as about 1.2345679.
  double GlobalResolutionDouble() { return ReadFloat("GlobalResolution", -1, true); }
  void SetGlobalResolutionDouble(double value) { SetParameter("GlobalResolution", -1, htFloat8, value); }
  double ThresholdDouble() { return ReadFloat("Threshold", -1, true); }
  void SetThresholdDouble(double value) { SetParameter("Threshold", -1, htFloat8, value); }
  double MinNumPhotonsDouble() { return ReadFloat("MinNumPhotons", -1, true); }
  void SetMinNumPhotonsDouble(double value) { SetParameter("MinNumPhotons", -1, htFloat8, value); }
  float GlobalResolution() { return ParamFloat32("GlobalResolution"); }
  void SetGlobalResolution(float value) { SetParamFloat32("GlobalResolution", -1, value); }
  float Threshold() { return ParamFloat32("Threshold"); }
  void SetThreshold(float value) { SetParamFloat32("Threshold", -1, value); }

 private:
  // Each cache belongs to one link name; passing a second name to the same field would let the
  // object remembered for one link answer for the other.
  TVMRLinkCache<TVMRBurstAnisoIntensityValue> FBurstAnisoIPara;
  TVMRLinkCache<TVMRBurstAnisoIntensityValue> FBurstAnisoIPerp;
  TVMRLinkCache<TVMRBurstAnisoIntensityValue> FBurstAnisoBurstLength;
  TVMRLinkCache<TVMRBurstAnisoIntensityValue> FBurstAnisoBurstStartTimes;
  TVMRLinkCache<TVMRBurstAnisoIntensityValue> FBurstAnisoBurstEndTimes;
  TVMRLinkCache<TVMRCurve> FMargDistr;
};

class TVMROnlineBurstAnisoResult : public TVMRBurstAnisoResult {
  VSK_VMR_CLASS(TVMROnlineBurstAnisoResult, TVMRBurstAnisoResult)
};

// The anisotropy analysis window's result: the values it first loaded, its plot range of the
// anisotropy r and its choices.
class TVMROfflineBurstAnisoResult : public TVMRBurstAnisoResult {
  VSK_VMR_CLASS(TVMROfflineBurstAnisoResult, TVMRBurstAnisoResult)

 public:
  // Falls back to 1.0 when no backup exists here or in the sources, so a missing G factor does not
  // read as zero. The other Backup getters of this class pass no default.
  double BackupGFactor() { return ReadFloat("BackupGFactor", -1, true, 1.0); }
  void SetBackupGFactor(double value) { SetParameter("BackupGFactor", -1, htFloat8, value); }
  double BackupL1() { return ReadFloat("BackupL1", -1, true); }
  void SetBackupL1(double value) { SetParameter("BackupL1", -1, htFloat8, value); }
  double BackupL2() { return ReadFloat("BackupL2", -1, true); }
  void SetBackupL2(double value) { SetParameter("BackupL2", -1, htFloat8, value); }
  double BackupThreshold() { return ReadFloat("BackupThreshold", -1, true); }
  void SetBackupThreshold(double value) { SetParameter("BackupThreshold", -1, htFloat8, value); }
  double BackupMinNumPh() { return ReadFloat("BackupMinNumPh", -1, true); }
  void SetBackupMinNumPh(double value) { SetParameter("BackupMinNumPh", -1, htFloat8, value); }
  double BackupIParaBkgr() { return ReadFloat("BackupIParaBkgr", -1, true); }
  void SetBackupIParaBkgr(double value) { SetParameter("BackupIParaBkgr", -1, htFloat8, value); }
  double BackupIPerpBkgr() { return ReadFloat("BackupIPerpBkgr", -1, true); }
  void SetBackupIPerpBkgr(double value) { SetParameter("BackupIPerpBkgr", -1, htFloat8, value); }
  // MinR and MaxR are separate entries and neither setter compares them, so the caller has to keep
  // the range in order.
  double MinR() { return ReadFloat("MinR", -1, true); }
  void SetMinR(double value) { SetParameter("MinR", -1, htFloat8, value); }
  double MaxR() { return ReadFloat("MaxR", -1, true); }
  void SetMaxR(double value) { SetParameter("MaxR", -1, htFloat8, value); }
  int32_t NumBinsR() { return ParamInt32("NumBinsR"); }
  void SetNumBinsR(int32_t value) { SetParameter("NumBinsR", -1, htInt8, value); }
  // A result without this entry reads true; the raw data is off only after a false was stored.
  bool ShowRawData() { return ReadBool("ShowRawData", -1, true, true); }
  void SetShowRawData(bool value) { SetParameter("ShowRawData", -1, htBool8, value); }
  bool ShowCorrData() { return ReadBool("ShowCorrData", -1, true, true); }
  void SetShowCorrData(bool value) { SetParameter("ShowCorrData", -1, htBool8, value); }
  int32_t WeightingIdx() { return ParamInt32("WeightingIdx"); }
  void SetWeightingIdx(int32_t value) { SetParameter("WeightingIdx", -1, htInt8, value); }
};

}  // namespace vsk
