#pragma once
// The measurement type "Intensity FRET": steady-state FRET imaging on the imaging frame. One FRET
// pair gives a donor, a FRET and an acceptor channel; the live FRET-efficiency image and its
// histogram follow their intensities with the correction factors and the threshold of the online
// window, which reach running views at once and again from the frame's timer. GUI thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "ui/measurement/gui/MeasImaging.h"

namespace vsk {

class TLiveFRETImage;
class TOnlineConfigFRETImgWin;

class TMeasFRETImgFrame : public TMeasImagingFrame {
 public:
  explicit TMeasFRETImgFrame(QWidget* Owner = nullptr);
  ~TMeasFRETImgFrame() override;
  std::string ClassName() const override { return "TMeasFRETImgFrame"; }

  void MeasTimerTimer() override;
  void GetChromophoreLimits(int32_t& MaxCount, int32_t& Mode) const override;
  void AddTagsToVMR(TLiveViewBase* Sender, TVMRObject* VMRO) override;
  bool IsImageMeasurementAllowed() override;
  std::string GetImageMeasurementName() override;
  bool HasX2Menu() const override { return false; }

  void FRETSettingsChange(TLiveViewBase* Sender);
  // The online window's factors, threshold and weighting into every listed FRET view.
  void ProcessFRETSettingsChanges(QObject* Sender);
  void FRETSettingstoLiveView(TLiveFRETImage* Image);

  TRainbowLockSettings& FRETLockSettings() { return *FFRETLock.Lock; }
  TOnlineConfigFRETImgWin* OnlineConfigFRETWin = nullptr;
  // Steady-clock milliseconds of the last transfer from the timer.
  int64_t FLastLiveFRETImgCall = 0;

 protected:
  TOnlineConfigSMIWin* CreateOnlineWindow() override;
  void CreateConfigWindows() override;
  void SetImageAnalyses() override;
  void InitConfig(TUserSettingsCategories Category) override;
  void ResetSettings(TUserSettingsCategories Category) override;

 private:
  TImageLockSlot FFRETLock;
};

}  // namespace vsk
