#pragma once
// The online-analysis window of the lifetime-FRET type: the imaging window with the donor-only
// lifetime of measurements and previews and the settings of the live FRET-efficiency histogram.

#include "ui/measurement/gui/OnlineConfigBase.h"

namespace vsk {

class TOnlineConfigLTFRETWin : public TOnlineConfigSMIWin {
 public:
  explicit TOnlineConfigLTFRETWin(QWidget* Parent = nullptr);

  void InitConfig(const std::string& Group, THandleList& List) override;
  void ResetAll() override;
  void ReloadSettings() override;
  void StoreConfig() override;

  void DonorOnlyChange(QObject* Sender);
  void FRETHistSettingsChange(QObject* Sender);

  // Seconds.
  float GetDonorOnlyLT(bool ForPreview) const;
  // Both edits take the value, whichever kind of run asks.
  void SetDonorOnlyLT(bool ForPreview, double Value);
  bool GetFRETHistAutoMaxLT(bool ForPreview) const;
  bool GetFRETHistIntensityWeighted(bool ForPreview) const;
  double GetFRETHistMaxLT(bool ForPreview) const;
  void SetFRETHistMaxLT(bool ForPreview, double Value);
  // A preview always shows the histogram.
  bool GetFRETHistVis(bool ForPreview) const;
  void SetFRETHistVis(bool ForPreview, bool Value);

  TWindowEvent OnDonorOnlyChange;
  TWindowEvent OnFRETHistSettingsChange;

  TDragFloatEditFrame* DonorOnlyLTEdit = nullptr;
  TDragFloatEditFrame* PreviewDonorOnlyLTEdit = nullptr;
  TDragCheckFrame* IsFRETHistogramVisible = nullptr;
  TDragCheckFrame* IsFRETHistIntensityWeighted = nullptr;
  TDragScalingFrame* FRETHistogramMaximum = nullptr;
  TDragCheckFrame* OsciIsFRETHistIntensityWeighted = nullptr;
  TDragScalingFrame* OsciFRETHistogramMaximum = nullptr;

  uint64_t SettFRETHistVis = kNoSetting, SettFRETHistIntWeight = kNoSetting, SettFRETHistAuto = kNoSetting,
           SettFRETHist = kNoSetting, SettOsciFRETHistIntWeight = kNoSetting,
           SettOsciFRETHistAuto = kNoSetting, SettOsciFRETHist = kNoSetting;
};

}  // namespace vsk
