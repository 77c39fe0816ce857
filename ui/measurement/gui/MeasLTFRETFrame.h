#pragma once
// The measurement type "FLIM-FRET": lifetime-based FRET imaging on the imaging frame. One FRET
// pair is chosen; the live lifetime-FRET image and the FRET-efficiency histogram follow the fast
// analysis of the FRET channel and the donor-only lifetime of the online window. GUI thread only.

#include <memory>
#include <string>

#include "ui/measurement/gui/MeasImaging.h"

namespace vsk {

class TLiveLTFRETImage;
class TOnlineConfigLTFRETWin;

class TMeasLTFRETFrame : public TMeasImagingFrame {
 public:
  explicit TMeasLTFRETFrame(QWidget* Owner = nullptr);
  ~TMeasLTFRETFrame() override;
  std::string ClassName() const override { return "TMeasLTFRETFrame"; }

  void GetChromophoreLimits(int32_t& MaxCount, int32_t& Mode) const override;
  void PrepareDevicefromChromophores() override;
  void PrepareVirtualChannels(TVirtualChannelSelector& Selector) override;
  void AddTagsToVMR(TLiveViewBase* Sender, TVMRObject* VMRO) override;
  std::string GetImageMeasurementName() override;

  // The donor-only lifetime of the FRET pair behind each donor channel into the online window.
  void DonorOnlyFromVirtualChannels();
  void DonorOnlyLTEvent(QObject* Sender);
  void FRETHistChangeEvent(QObject* Sender);
  void LTFRETSettingsChange(TLiveViewBase* Sender);
  void LTFRETSettingstoLiveView(TLiveLTFRETImage* Image);

  TRainbowLockSettings& LTFRETLockSettings() { return *FLTFRETLock.Lock; }
  // The live lifetime-FRET image of the current run (the overview owns it); null without one.
  TLiveLTFRETImage* LTFRET = nullptr;
  TOnlineConfigLTFRETWin* OnlineConfigLTFRETWin = nullptr;

 protected:
  TOnlineConfigSMIWin* CreateOnlineWindow() override;
  void CreateConfigWindows() override;
  void SetImageAnalyses() override;
  void InitConfig(TUserSettingsCategories Category) override;
  void ResetSettings(TUserSettingsCategories Category) override;

 private:
  TImageLockSlot FLTFRETLock;
};

}  // namespace vsk
