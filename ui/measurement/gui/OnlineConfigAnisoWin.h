#pragma once
// The online-analysis window of the anisotropy type: the imaging window with the visibility of
// the live anisotropy histogram, the G factor and the correction factors L1 and L2, the intensity
// threshold and the histogram's weighting; a change of the last five is told to the frame.

#include "ui/measurement/gui/OnlineConfigBase.h"

namespace vsk {

class TOnlineConfigAnisoWin : public TOnlineConfigSMIWin {
 public:
  explicit TOnlineConfigAnisoWin(QWidget* Parent = nullptr);

  void InitConfig(const std::string& Group, THandleList& List) override;
  void ResetAll() override;
  void ReloadSettings() override;
  void StoreConfig() override;

  void ContentChangeEvent(QObject* Sender);

  // A preview always shows the histogram.
  bool GetAnisoHistVis(bool ForPreview) const;
  void SetAnisoHistVis(bool ForPreview, bool Value);
  double GetGFactor() const;
  double GetL1() const;
  double GetL2() const;
  int32_t GetIntThreshold() const;
  bool GetUseIntWeighting() const;

  TWindowEvent OnAnisoSettingsChanged;

  TDragCheckFrame* IsAnisotropyHistogramVisible = nullptr;
  TDragFloatEditFrame* GFactor = nullptr;
  TDragFloatEditFrame* L1 = nullptr;
  TDragFloatEditFrame* L2 = nullptr;
  TDragIntEditFrame* IntThresholdEdit = nullptr;
  TDragCheckFrame* UseIntWeighting = nullptr;

  uint64_t SettGFactor = kNoSetting, SettL1 = kNoSetting, SettL2 = kNoSetting, SettIntThreshold = kNoSetting,
           SettUseIntWeighting = kNoSetting, SettAnisoHistVis = kNoSetting;
};

}  // namespace vsk
