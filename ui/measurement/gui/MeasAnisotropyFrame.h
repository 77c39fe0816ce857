#pragma once
// The measurement type "Anisotropy": steady-state anisotropy imaging on the imaging frame. One
// fluorophore is detected in a parallel and a perpendicular channel; the live anisotropy image and
// its histogram follow their intensities with the G factor, L1, L2 and the threshold of the online
// window, which reach running views at once and again from the frame's timer. GUI thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "ui/measurement/gui/MeasImaging.h"

namespace vsk {

class TLiveAnisotropyImage;
class TOnlineConfigAnisoWin;

// The channel's name without the word "parallel" (any case, wherever it stands).
std::string StripParallel(const std::string& Name);

class TMeasAnisotropyFrame : public TMeasImagingFrame {
 public:
  explicit TMeasAnisotropyFrame(QWidget* Owner = nullptr);
  ~TMeasAnisotropyFrame() override;
  std::string ClassName() const override { return "TMeasAnisotropyFrame"; }

  void MeasTimerTimer() override;
  void GetChromophoreLimits(int32_t& MaxCount, int32_t& Mode) const override;
  void PrepareVirtualChannels(TVirtualChannelSelector& Selector) override;
  void AddTagsToVMR(TLiveViewBase* Sender, TVMRObject* VMRO) override;
  bool IsImageMeasurementAllowed() override;
  std::string GetImageMeasurementName() override;
  bool HasX2Menu() const override { return false; }

  void AnisoSettingsChange(TLiveViewBase* Sender);
  // The online window's factors, threshold and weighting into every listed anisotropy view.
  void ProcessAnisoSettingsChanges(QObject* Sender);
  void AnisoSettingstoLiveView(TLiveAnisotropyImage* Image);

  TRainbowLockSettings& AnisoLockSettings() { return *FAnisoLock.Lock; }
  TOnlineConfigAnisoWin* OnlineConfigAnisoWin = nullptr;
  // Steady-clock milliseconds of the last transfer from the timer.
  int64_t FLastLiveAnisoImgCall = 0;

 protected:
  TOnlineConfigSMIWin* CreateOnlineWindow() override;
  void CreateConfigWindows() override;
  void SetImageAnalyses() override;
  void InitConfig(TUserSettingsCategories Category) override;
  void ResetSettings(TUserSettingsCategories Category) override;

 private:
  TImageLockSlot FAnisoLock;
};

}  // namespace vsk
