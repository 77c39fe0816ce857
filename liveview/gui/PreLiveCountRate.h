#pragma once
// The count-rate template "Time Trace" of the customized mode: an entry with analysis channels
// and the option "Sum Channels" (one summed trace per analysis channel instead of one trace per
// detector).

#include "liveview/gui/PreLiveBase.h"

namespace vsk {

class TPreLiveCountRate : public TPreLiveDetChan {
  Q_OBJECT
 public:
  explicit TPreLiveCountRate(QWidget* Owner = nullptr) : TPreLiveDetChan(Owner) {}
  std::string ClassName() const override { return "TPreLiveCountRate"; }
  void CreateConfigFrames() override;
  void DestroyConfigFrames() override;
  void ResetSettings() override;
  void RestoreSettings() override;
  void StoreSettings() override;
  bool GetSumChannels() const;
  bool SumChannels() const { return GetSumChannels(); }
  TDragCheckFrame* SumChannelsFrame() const { return FSumChannels; }

 private:
  uint64_t SettSumChannels = kNoSetting;
  TDragCheckFrame* FSumChannels = nullptr;
};

}  // namespace vsk
