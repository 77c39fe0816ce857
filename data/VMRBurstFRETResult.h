/*
 * Stores a burst FRET analysis as named links to per-burst value objects and curves, plus scalar
 * parameters that have no member fields. The base class carries what the variants share; the
 * online classes add at most a distribution curve, and the offline ones add plot settings and
 * Backup values under separate names. The parameter getters here also look in the result's
 * sources, so a result can report a value it never stored itself. Links with a fixed name have one
 * cache each, decays have one per channel, and model curves are looked up anew on every call.
 */
#pragma once
// Burst FRET results: the per-burst intensities of the three excitation and emission
// combinations with the burst times and lengths (linked value objects), the backgrounds,
// correction factors and settings of the analysis and its outcome; the offline classes add the
// state of their analysis window and its regions of interest.

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "data/ROIElement.h"
#include "data/VMRAnalysisResult.h"
#include "data/VMRCurve.h"
#include "data/VMRFittedCurve.h"
#include "data/VMRPixelatedValue.h"

namespace vsk {

// The online and offline results, one- and two-dimensional, all inherit this class directly, so a
// parameter name changed here changes for all of them.
class TVMRBurstFRETResult : public TVMRAnalysisResult {
  VSK_VMR_CLASS(TVMRBurstFRETResult, TVMRAnalysisResult)

 public:
  // The three intensities and the three burst series share one value class, so an object linked
  // under the wrong name still passes a class check and is taken for another quantity.
  TVMRBurstFRETIntensityValue* BurstFRETIAemAex() { return FBurstFRETIAemAex.Get(*this, "BurstFRETIAemAex"); }
  void SetBurstFRETIAemAex(TVMRBurstFRETIntensityValue* v) {
    FBurstFRETIAemAex.Set(*this, "BurstFRETIAemAex", v);
  }
  TVMRBurstFRETIntensityValue* BurstFRETIAemDex() { return FBurstFRETIAemDex.Get(*this, "BurstFRETIAemDex"); }
  void SetBurstFRETIAemDex(TVMRBurstFRETIntensityValue* v) {
    FBurstFRETIAemDex.Set(*this, "BurstFRETIAemDex", v);
  }
  TVMRBurstFRETIntensityValue* BurstFRETIDemDex() { return FBurstFRETIDemDex.Get(*this, "BurstFRETIDemDex"); }
  void SetBurstFRETIDemDex(TVMRBurstFRETIntensityValue* v) {
    FBurstFRETIDemDex.Set(*this, "BurstFRETIDemDex", v);
  }
  // The plural method stands for the singular link BurstFRETBurstLength, which the setter below
  // has to use as well.
  TVMRBurstFRETIntensityValue* BurstFRETBurstLengths() {
    return FBurstFRETBurstLength.Get(*this, "BurstFRETBurstLength");
  }
  void SetBurstFRETBurstLengths(TVMRBurstFRETIntensityValue* v) {
    FBurstFRETBurstLength.Set(*this, "BurstFRETBurstLength", v);
  }
  // Start times, end times and lengths are independent links. Setting one does not touch the
  // others, so they have to be replaced together to describe the same bursts.
  TVMRBurstFRETIntensityValue* BurstFRETBurstStartTimes() {
    return FBurstFRETBurstStartTimes.Get(*this, "BurstFRETBurstStartTimes");
  }
  void SetBurstFRETBurstStartTimes(TVMRBurstFRETIntensityValue* v) {
    FBurstFRETBurstStartTimes.Set(*this, "BurstFRETBurstStartTimes", v);
  }
  TVMRBurstFRETIntensityValue* BurstFRETBurstEndTimes() {
    return FBurstFRETBurstEndTimes.Get(*this, "BurstFRETBurstEndTimes");
  }
  void SetBurstFRETBurstEndTimes(TVMRBurstFRETIntensityValue* v) {
    FBurstFRETBurstEndTimes.Set(*this, "BurstFRETBurstEndTimes", v);
  }

  // Backgrounds 0 to 2: IAemAex, IAemDex, IDemDex. Another index reads 0 and writes nothing.
  float GetBkgr(int32_t i);
  // Widens the float before storing, so SetBkgr(0, 0.1f) leaves about 0.100000001490 in
  // IAemAexBkgr, which GetBkgrDouble(0) then returns in full.
  void SetBkgr(int32_t i, float value);
  float IAemAexBkgr() { return GetBkgr(0); }
  void SetIAemAexBkgr(float value) { SetBkgr(0, value); }
  float IAemDexBkgr() { return GetBkgr(1); }
  void SetIAemDexBkgr(float value) { SetBkgr(1, value); }
  float IDemDexBkgr() { return GetBkgr(2); }
  void SetIDemDexBkgr(float value) { SetBkgr(2, value); }
  // Correction factors 0 to 3: alpha, beta, gamma, delta.
  float GetCorrFactor(int32_t i);
  // An index of 4, or a negative one, is ignored without a report. Reading with it gives 0, which
  // cannot be told from a stored factor of 0.
  void SetCorrFactor(int32_t i, float value);
  // The backgrounds and factors as the stored float64 values, which the float forms round.
  double GetBkgrDouble(int32_t i);
  void SetBkgrDouble(int32_t i, double value);
  double GetCorrFactorDouble(int32_t i);
  void SetCorrFactorDouble(int32_t i, double value);
  // No default of 1 is passed for beta or gamma on this path, while BackupBeta() and BackupGamma()
  // do pass one.
  float Alpha() { return GetCorrFactor(0); }
  void SetAlpha(float value) { SetCorrFactor(0, value); }
  float Beta() { return GetCorrFactor(1); }
  void SetBeta(float value) { SetCorrFactor(1, value); }
  float Gamma() { return GetCorrFactor(2); }
  void SetGamma(float value) { SetCorrFactor(2, value); }
  float Delta() { return GetCorrFactor(3); }
  void SetDelta(float value) { SetCorrFactor(3, value); }

  // Shares one parameter with ThresholdDouble(). After SetThresholdDouble(0.3) this returns the
  // nearest float, about 0.300000012, so comparing the two forms for equality fails.
  float Threshold() { return ParamFloat32("Threshold"); }
  void SetThreshold(float value) { SetParamFloat32("Threshold", -1, value); }
  double GlobalResolutionDouble() { return ReadFloat("GlobalResolution", -1, true); }
  void SetGlobalResolutionDouble(double value) { SetParameter("GlobalResolution", -1, htFloat8, value); }
  double ThresholdDouble() { return ReadFloat("Threshold", -1, true); }
  void SetThresholdDouble(double value) { SetParameter("Threshold", -1, htFloat8, value); }
  double MinNumPhotonsDouble() { return ReadFloat("MinNumPhotons", -1, true); }
  void SetMinNumPhotonsDouble(double value) { SetParameter("MinNumPhotons", -1, htFloat8, value); }
  float GlobalResolution() { return ParamFloat32("GlobalResolution"); }
  void SetGlobalResolution(float value) { SetParamFloat32("GlobalResolution", -1, value); }
  float MinNumPhotons() { return ParamFloat32("MinNumPhotons"); }
  void SetMinNumPhotons(float value) { SetParamFloat32("MinNumPhotons", -1, value); }
  // The means are plain stored outcomes: nothing here computes them, and changing a threshold,
  // background or factor does not renew them.
  float MeanFRET() { return ParamFloat32("MeanFRET"); }
  void SetMeanFRET(float value) { SetParamFloat32("MeanFRET", -1, value); }
  float MeanStoichiometry() { return ParamFloat32("MeanStoichiometry"); }
  void SetMeanStoichiometry(float value) { SetParamFloat32("MeanStoichiometry", -1, value); }

  // The vertices of the polygons in which alpha and delta are determined, vertex `index` at that
  // header index.
  float GetAlphaRegionXArr(int32_t index) { return ParamFloat32("AlphaRegionXArr", index); }
  // X and Y of a vertex are separate entries tied only by the index, so both must be written with
  // the same one: vertex 2 is AlphaRegionXArr at 2 and AlphaRegionYArr at 2. These methods store
  // no vertex count. An index of -1 is what the unindexed parameters use, so it does not name a
  // vertex.
  void SetAlphaRegionXArr(int32_t index, float value) { SetParamFloat32("AlphaRegionXArr", index, value); }
  float GetAlphaRegionYArr(int32_t index) { return ParamFloat32("AlphaRegionYArr", index); }
  void SetAlphaRegionYArr(int32_t index, float value) { SetParamFloat32("AlphaRegionYArr", index, value); }
  // The delta polygon follows the same scheme under its own names, so its number of vertices may
  // differ from that of the alpha polygon.
  float GetDeltaRegionXArr(int32_t index) { return ParamFloat32("DeltaRegionXArr", index); }
  void SetDeltaRegionXArr(int32_t index, float value) { SetParamFloat32("DeltaRegionXArr", index, value); }
  float GetDeltaRegionYArr(int32_t index) { return ParamFloat32("DeltaRegionYArr", index); }
  void SetDeltaRegionYArr(int32_t index, float value) { SetParamFloat32("DeltaRegionYArr", index, value); }

 private:
  // Setters must go through the same field as the getters: a link changed past its cache could
  // leave the getter returning the object it remembered.
  TVMRLinkCache<TVMRBurstFRETIntensityValue> FBurstFRETIAemAex;
  TVMRLinkCache<TVMRBurstFRETIntensityValue> FBurstFRETIAemDex;
  TVMRLinkCache<TVMRBurstFRETIntensityValue> FBurstFRETIDemDex;
  TVMRLinkCache<TVMRBurstFRETIntensityValue> FBurstFRETBurstLength;
  TVMRLinkCache<TVMRBurstFRETIntensityValue> FBurstFRETBurstStartTimes;
  TVMRLinkCache<TVMRBurstFRETIntensityValue> FBurstFRETBurstEndTimes;
};

class TVMROnlineBurstFRETResult : public TVMRBurstFRETResult {
  VSK_VMR_CLASS(TVMROnlineBurstFRETResult, TVMRBurstFRETResult)
};

// The one-dimensional live view's result, with the distribution of the FRET efficiency.
class TVMROnline1DBurstFRETResult : public TVMRBurstFRETResult {
  VSK_VMR_CLASS(TVMROnline1DBurstFRETResult, TVMRBurstFRETResult)

 public:
  // The link is declared here and not in the base, so the other FRET results have no accessor for
  // it.
  TVMRCurve* MargDistr() { return FMargDistr.Get(*this, "MargDistr"); }
  void SetMargDistr(TVMRCurve* curve) { FMargDistr.Set(*this, "MargDistr", curve); }

 private:
  TVMRLinkCache<TVMRCurve> FMargDistr;
};

// The two-dimensional analysis window's result (FRET efficiency E against stoichiometry S): its
// plot ranges and choices, the values it first loaded (the Backup parameters), the fitted model
// curves and decays per channel, and the regions of interest drawn on its plots.
class TVMROfflineBurstFRETResult : public TVMRBurstFRETResult {
  VSK_VMR_CLASS(TVMROfflineBurstFRETResult, TVMRBurstFRETResult)

 public:
  bool CBWeightChecked() { return ReadBool("CBWeightChecked", -1, true); }
  void SetCBWeightChecked(bool value) { SetParameter("CBWeightChecked", -1, htBool8, value); }
  // The four limits are kept as given; no setter checks that MinE lies below MaxE or MinS below
  // MaxS.
  double MinE() { return ReadFloat("MinE", -1, true); }
  void SetMinE(double value) { SetParameter("MinE", -1, htFloat8, value); }
  double MaxE() { return ReadFloat("MaxE", -1, true); }
  void SetMaxE(double value) { SetParameter("MaxE", -1, htFloat8, value); }
  double MinS() { return ReadFloat("MinS", -1, true); }
  void SetMinS(double value) { SetParameter("MinS", -1, htFloat8, value); }
  double MaxS() { return ReadFloat("MaxS", -1, true); }
  void SetMaxS(double value) { SetParameter("MaxS", -1, htFloat8, value); }
  // Passes no default for the bin count, unlike NumBinsE() of the one-dimensional class, which
  // gives 40 when nothing is stored.
  int32_t NumBinsE() { return ParamInt32("NumBinsE"); }
  void SetNumBinsE(int32_t value) { SetParameter("NumBinsE", -1, htInt8, value); }
  int32_t NumBinsS() { return ParamInt32("NumBinsS"); }
  void SetNumBinsS(int32_t value) { SetParameter("NumBinsS", -1, htInt8, value); }
  int32_t CheckedRadioButton() { return ParamInt32("CheckedRadioButton"); }
  void SetCheckedRadioButton(int32_t value) { SetParameter("CheckedRadioButton", -1, htInt8, value); }
  // The stored name is TabIndex, shorter than the method's; searching a header for
  // PageControlTabIndex finds nothing.
  int32_t PageControlTabIndex() { return ParamInt32("TabIndex"); }
  void SetPageControlTabIndex(int32_t value) { SetParameter("TabIndex", -1, htInt8, value); }

  double BackupAlpha() { return ReadFloat("BackupAlpha", -1, true); }
  void SetBackupAlpha(double value) { SetParameter("BackupAlpha", -1, htFloat8, value); }
  // Beta and gamma read 1.0 when no backup exists; alpha and delta pass no such default.
  double BackupBeta() { return ReadFloat("BackupBeta", -1, true, 1.0); }
  void SetBackupBeta(double value) { SetParameter("BackupBeta", -1, htFloat8, value); }
  double BackupGamma() { return ReadFloat("BackupGamma", -1, true, 1.0); }
  void SetBackupGamma(double value) { SetParameter("BackupGamma", -1, htFloat8, value); }
  double BackupDelta() { return ReadFloat("BackupDelta", -1, true); }
  void SetBackupDelta(double value) { SetParameter("BackupDelta", -1, htFloat8, value); }
  // Independent of Threshold: SetThreshold does not alter this entry, so the value kept here
  // outlives changes to the current one.
  double BackupThreshold() { return ReadFloat("BackupThreshold", -1, true); }
  void SetBackupThreshold(double value) { SetParameter("BackupThreshold", -1, htFloat8, value); }
  double BackupMinNumPh() { return ReadFloat("BackupMinNumPh", -1, true); }
  void SetBackupMinNumPh(double value) { SetParameter("BackupMinNumPh", -1, htFloat8, value); }
  double BackupIAemAexBkgr() { return ReadFloat("BackupIAemAexBkgr", -1, true); }
  void SetBackupIAemAexBkgr(double value) { SetParameter("BackupIAemAexBkgr", -1, htFloat8, value); }
  double BackupIAemDexBkgr() { return ReadFloat("BackupIAemDexBkgr", -1, true); }
  void SetBackupIAemDexBkgr(double value) { SetParameter("BackupIAemDexBkgr", -1, htFloat8, value); }
  double BackupIDemDexBkgr() { return ReadFloat("BackupIDemDexBkgr", -1, true); }
  void SetBackupIDemDexBkgr(double value) { SetParameter("BackupIDemDexBkgr", -1, htFloat8, value); }

  // The fit of the whole data and the fit of the region keep their clicked model and channel in
  // separate parameters, so choosing in one leaves the other alone.
  int32_t ClickedModel() { return ParamInt32("FitVisuClickedModel"); }
  void SetClickedModel(int32_t value) { SetParameter("FitVisuClickedModel", -1, htInt8, value); }
  int32_t ClickedModelROI() { return ParamInt32("FitVisuROIClickedModel"); }
  void SetClickedModelROI(int32_t value) { SetParameter("FitVisuROIClickedModel", -1, htInt8, value); }
  int32_t SelecetdChannel() { return ParamInt32("FitVisuSelectedCh"); }
  void SetSelecetdChannel(int32_t value) { SetParameter("FitVisuSelectedCh", -1, htInt8, value); }
  int32_t SelecetdChannelROI() { return ParamInt32("FitVisuROISelectedCh"); }
  void SetSelecetdChannelROI(int32_t value) { SetParameter("FitVisuROISelectedCh", -1, htInt8, value); }
  // Legend entry `idx` shown; true until written.
  bool GetLegendSelected(int32_t idx) { return ReadBool("LegendSelected", idx, true, true); }
  // Each legend index has its own entry: switching off entry 3 writes LegendSelected at 3, and the
  // indices never written still read true.
  void SetLegendSelected(int32_t idx, bool value) { SetParameter("LegendSelected", idx, htBool8, value); }

  // Fitted model curves of channel `chIdx`, for the whole data and for the region of interest.
  TVMRFittedCurveIRF* GetModelData(int32_t chIdx, int32_t idx);
  // The channel comes first in the link name: channel 0 with index 2 is ModelData_0_2. The
  // region's curves use the prefix ROIModel_, so both sets can exist side by side.
  void SetModelData(int32_t chIdx, int32_t idx, TVMRFittedCurveIRF* curve);
  TVMRFittedCurveIRF* GetROIModel(int32_t chIdx, int32_t idx);
  void SetROIModel(int32_t chIdx, int32_t idx, TVMRFittedCurveIRF* curve);
  // The decays of channel `chIdx`, each remembered per channel once found.
  TVMRTCSPCCurve* GetTimeAndDecay(int32_t chIdx);
  // A decay has one link per channel, such as TimeAndDecay_Ch_1 for channel 1. Replace it through
  // this setter, since the getter may answer from the channel's cache.
  void SetTimeAndDecay(int32_t chIdx, TVMRTCSPCCurve* curve);
  TVMRTCSPCCurve* GetTimeAndDecayROI(int32_t chIdx);
  void SetTimeAndDecayROI(int32_t chIdx, TVMRTCSPCCurve* curve);

  // The region `roiIdx` of plot `plotIdx`: an element or a composite of elements, kept as header
  // entries "ROIElem_…". The getter's element belongs to the caller; a composite's part that
  // cannot be rebuilt is left out.
  void SetROIElements(int32_t plotIdx, int32_t roiIdx, const TROIElement* value);
  std::unique_ptr<TROIElement> GetROIElements(int32_t plotIdx, int32_t roiIdx);
  // One element, part `idx` of a composite or -1 for a single element.
  void StoreROIElementAsHeaderEntry(const TROIElement* elem, int32_t plotIdx, int32_t roiIdx, int32_t idx);
  // Reads a single entry, so a composite takes one call for each part; GetROIElements gives the
  // whole region at once.
  std::unique_ptr<TROIElement> GetROIElementFromHeaderEntry(int32_t plotIdx, int32_t roiIdx, int32_t idx);

 private:
  // A channel's cache is made on first use, with no channel count set beforehand. std::map leaves
  // existing caches in place when others are added.
  std::map<int32_t, TVMRLinkCache<TVMRTCSPCCurve>> FTimeAndDecay;
  // Needs its own map because the channel is the key in both: channel 1 can have a decay of the
  // whole data and one of the region.
  std::map<int32_t, TVMRLinkCache<TVMRTCSPCCurve>> FTimeAndDecayROI;
};

// The one-dimensional analysis window's result.
class TVMROffline1DBurstFRETResult : public TVMRBurstFRETResult {
  VSK_VMR_CLASS(TVMROffline1DBurstFRETResult, TVMRBurstFRETResult)

 public:
  // Of the four correction factors only alpha and gamma have a backup in this class; the current
  // beta and delta remain reachable through the base.
  double BackupAlpha() { return ReadFloat("BackupAlpha", -1, true); }
  void SetBackupAlpha(double value) { SetParameter("BackupAlpha", -1, htFloat8, value); }
  double BackupGamma() { return ReadFloat("BackupGamma", -1, true, 1.0); }
  void SetBackupGamma(double value) { SetParameter("BackupGamma", -1, htFloat8, value); }
  double BackupThreshold() { return ReadFloat("BackupThreshold", -1, true); }
  void SetBackupThreshold(double value) { SetParameter("BackupThreshold", -1, htFloat8, value); }
  double BackupMinNumPh() { return ReadFloat("BackupMinNumPh", -1, true); }
  void SetBackupMinNumPh(double value) { SetParameter("BackupMinNumPh", -1, htFloat8, value); }
  double BackupIAemDexBkgr() { return ReadFloat("BackupIAemDexBkgr", -1, true); }
  void SetBackupIAemDexBkgr(double value) { SetParameter("BackupIAemDexBkgr", -1, htFloat8, value); }
  double BackupIDemDexBkgr() { return ReadFloat("BackupIDemDexBkgr", -1, true); }
  void SetBackupIDemDexBkgr(double value) { SetParameter("BackupIDemDexBkgr", -1, htFloat8, value); }
  double MinE() { return ReadFloat("MinE", -1, true); }
  void SetMinE(double value) { SetParameter("MinE", -1, htFloat8, value); }
  double MaxE() { return ReadFloat("MaxE", -1, true); }
  void SetMaxE(double value) { SetParameter("MaxE", -1, htFloat8, value); }
  // Calls ReadInt directly because ParamInt32 has no way to pass a default: a result without the
  // entry gives 40 bins, one with 25 stored gives 25.
  int32_t NumBinsE() { return static_cast<int32_t>(ReadInt("NumBinsE", -1, true, 40)); }
  void SetNumBinsE(int32_t value) { SetParameter("NumBinsE", -1, htInt8, value); }
  // Raw and corrected data both read as shown until a false is stored, and each has its own entry,
  // so both can be on together.
  bool ShowRawData() { return ReadBool("ShowRawData", -1, true, true); }
  void SetShowRawData(bool value) { SetParameter("ShowRawData", -1, htBool8, value); }
  bool ShowCorrData() { return ReadBool("ShowCorrData", -1, true, true); }
  void SetShowCorrData(bool value) { SetParameter("ShowCorrData", -1, htBool8, value); }
  // Holds the number of the chosen weighting as given, with no range check and no default of its
  // own.
  int32_t WeightingIdx() { return ParamInt32("WeightingIdx"); }
  void SetWeightingIdx(int32_t value) { SetParameter("WeightingIdx", -1, htInt8, value); }
};

}  // namespace vsk
