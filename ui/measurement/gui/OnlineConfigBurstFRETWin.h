#pragma once
// The online-analysis window of the smFRET type, "Configure Burst FRET Online Analyses": the
// burst histograms with their length and intensity ranges, the FRET histograms with smoothing
// and the burst threshold, the TCSPC decay, the time trace, and the four correction factors,
// each automatic or given; and the smFRET settings window with the detector array's fine
// alignment and no series. GUI thread only.

#include <cstdint>
#include <string>

#include "ui/measurement/gui/OnlineConfigBase.h"

namespace vsk {

class TDragButtonFrame;

class TOnlineConfigBurstFRETWin : public TOnlineConfigBaseWin {
 public:
  // The transient warning of a burst threshold outside its range.
  static constexpr const char* kThresholdWarning =
      "The threshold for the minimum number of photons is too high or too low: The valid range is 20 - 1000 "
      "photons/burst.";

  explicit TOnlineConfigBurstFRETWin(QWidget* Parent = nullptr);

  void InitConfig(const std::string& Group, THandleList& List) override;
  void ResetAll() override;
  void ReloadSettings() override;
  void StoreConfig() override;

  void BurstIntChanged(QObject* Sender);
  void BurstLengthChanged(QObject* Sender);
  void BurstVisibilityChanged(QObject* Sender);
  void FRETFactorChanged(QObject* Sender);
  void WarnLimits(QObject* Sender);

  TWindowEvent OnBurstVisibilityChanged;
  TWindowEvent OnBurstLengthChanged;
  TWindowEvent OnBurstIntChanged;
  TWindowEvent OnFRETFactorsChanged;

  TDragCheckFrame* IsHistogramVisible = nullptr;
  TDragFloatEditFrame* BurstLengthMinEdit = nullptr;
  TDragFloatEditFrame* BurstLengthMaxEdit = nullptr;
  TDragIntEditFrame* BurstIntMinEdit = nullptr;
  TDragIntEditFrame* BurstIntMaxEdit = nullptr;
  TDragCheckFrame* IsFRETHistogramVisible = nullptr;
  TDragCheckFrame* IsCorrFRETHistogramVisible = nullptr;
  TDragFloatEditFrame* SmoothingFactorEdit = nullptr;
  TDragIntEditFrame* FRETMinCpBEdit = nullptr;
  TDragCheckFrame* DoFRETAutoExportASCII = nullptr;
  TDragCheckFrame* IsTCSPCVisible = nullptr;
  TDragCheckFrame* DoTCSPCFitting = nullptr;
  TDragCheckFrame* DoTCSPCAutoExportASCII = nullptr;
  TDragCheckFrame* IsCRMVisible = nullptr;
  TDragIntEditFrame* IntCrmTime = nullptr;
  TDragScalingFrame* Alpha = nullptr;
  TDragScalingFrame* Beta = nullptr;
  TDragScalingFrame* Gamma = nullptr;
  TDragScalingFrame* Delta = nullptr;
  TDragIntEditFrame* OsciIntCrmTime = nullptr;

  uint64_t SettHistVis = kNoSetting, SettBurstLenMin = kNoSetting, SettBurstLenMax = kNoSetting,
           SettBurstIntMin = kNoSetting, SettBurstIntMax = kNoSetting, SettFRETVis = kNoSetting,
           SettCorrFRETVis = kNoSetting, SettSmoothingFactor = kNoSetting, SettFretMinCpB = kNoSetting,
           SettTCSPCVis = kNoSetting, SettTCSPCFit = kNoSetting, SettCRMVis = kNoSetting, SettCRMTime = kNoSetting,
           SettAlphaAuto = kNoSetting, SettAlpha = kNoSetting, SettBetaAuto = kNoSetting, SettBeta = kNoSetting,
           SettGammaAuto = kNoSetting, SettGamma = kNoSetting, SettDeltaAuto = kNoSetting, SettDelta = kNoSetting,
           SettOsciCRMTime = kNoSetting, SettFRETExportASCII = kNoSetting, SettTCSPCExportASCII = kNoSetting;
};

class TConfigFRETBurstWin : public TConfigGUIBaseWin {
 public:
  explicit TConfigFRETBurstWin(QWidget* Parent = nullptr);
  void FineAlignClick(QObject* Sender);

  TWindowEvent FOnISMFineAlignClick;
  TDragButtonFrame* FISMFineAlignDrag = nullptr;
};

// The program's one smFRET settings window, made on first use.
TConfigFRETBurstWin& ConfigFRETBurstWin();

}  // namespace vsk
