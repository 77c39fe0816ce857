#pragma once
// The online-analysis window of the intensity-FRET type: the imaging window with the visibility
// of the live FRET-efficiency histogram, the three correction factors (cross talk, detection
// efficiency, direct excitation), the intensity threshold and the histogram's weighting.

#include "ui/measurement/gui/OnlineConfigBase.h"

namespace vsk {

class TOnlineConfigFRETImgWin : public TOnlineConfigSMIWin {
 public:
  explicit TOnlineConfigFRETImgWin(QWidget* Parent = nullptr);

  void InitConfig(const std::string& Group, THandleList& List) override;
  void ResetAll() override;
  void ReloadSettings() override;
  void StoreConfig() override;

  void IntThresholdChanged(QObject* Sender);
  void UseIntWeightingChanged(QObject* Sender);

  // A preview always shows the histogram.
  bool GetFRETHistVis(bool ForPreview) const;
  void SetFRETHistVis(bool ForPreview, bool Value);
  double GetCrossTalk() const;
  double GetGamma_StSt() const;
  double GetDirExc() const;
  int32_t GetIntThreshold() const;
  bool GetUseIntWeighting() const;

  TWindowEvent OnIntThresholdChanged;
  TWindowEvent OnUseIntWeightingChanged;

  TDragCheckFrame* IsFRETHistogramVisible = nullptr;
  TDragFloatEditFrame* CrossTalk = nullptr;
  TDragFloatEditFrame* Gamma_StSt = nullptr;
  TDragFloatEditFrame* DirExc = nullptr;
  TDragIntEditFrame* IntThresholdEdit = nullptr;
  TDragCheckFrame* UseIntWeighting = nullptr;

  uint64_t SettCrossTalk = kNoSetting, SettGamma_StSt = kNoSetting, SettDirExc = kNoSetting,
           SettIntThreshold = kNoSetting, SettUseIntWeighting = kNoSetting, SettFRETHistVis = kNoSetting;
};

}  // namespace vsk
