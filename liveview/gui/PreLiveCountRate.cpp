/*
 * Adds one check, "Sum Channels", to the detector-channel entry and carries its state between the
 * frame and the settings. CreateConfigFrames registers the setting and makes the frame; before
 * that, and again after DestroyConfigFrames, the getter answers false and the other methods leave
 * the option alone.
 */
#include "liveview/gui/PreLiveCountRate.h"

#include "foundation/widgets/gui/ChoiceFrames.h"

namespace vsk {

void TPreLiveCountRate::CreateConfigFrames() {
  TPreLiveDetChan::CreateConfigFrames();
  TSettingsManager* settings = PreLiveSettings();
  SettSumChannels = RegisterBool("SumChannels", false);
  FSumChannels = NewCheckFrame("Sum Channels", "");
  // The setting has to be registered before this line, which reads the stored state through its
  // handle; without a settings manager the check starts off.
  FSumChannels->SetIsChecked(settings && SettSumChannels != kNoSetting && settings->GetBool(SettSumChannels, false));
  AddConfigFrame(FSumChannels);
}

void TPreLiveCountRate::DestroyConfigFrames() {
  TPreLiveDetChan::DestroyConfigFrames();
  SettSumChannels = kNoSetting;
  FSumChannels = nullptr;
}

bool TPreLiveCountRate::GetSumChannels() const { return FSumChannels && FSumChannels->IsChecked(); }

void TPreLiveCountRate::ResetSettings() {
  TPreLiveDetChan::ResetSettings();
  if (FSumChannels) FSumChannels->SetIsChecked(false);
}

void TPreLiveCountRate::RestoreSettings() {
  TPreLiveDetChan::RestoreSettings();
  TSettingsManager* settings = PreLiveSettings();
  if (FSumChannels && settings && SettSumChannels != kNoSetting)
    FSumChannels->SetIsChecked(settings->GetBool(SettSumChannels, false));
}

void TPreLiveCountRate::StoreSettings() {
  TPreLiveDetChan::StoreSettings();
  TSettingsManager* settings = PreLiveSettings();
  if (FSumChannels && settings && SettSumChannels != kNoSetting)
    settings->SetBool(SettSumChannels, FSumChannels->IsChecked());
}

}  // namespace vsk
