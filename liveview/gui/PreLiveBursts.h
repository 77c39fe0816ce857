#pragma once
// The entries of the burst live views that are no FRET view: the burst-anisotropy histogram, which
// takes the steady-state anisotropy entry's roles and factors with the intensity threshold as the
// least number of photons of a burst, and the burst trace with its burst threshold and the ranges
// of its burst-length and burst-intensity histograms.

#include <cstdint>
#include <string>

#include "liveview/gui/PreLiveImages.h"

namespace vsk {

class TDragFloatEditFrame;
class TDragIntEditFrame;

class TPreLiveBurstAniso : public TPreLiveStStAniso {
  Q_OBJECT
 public:
  explicit TPreLiveBurstAniso(QWidget* Owner = nullptr);
  std::string ClassName() const override { return "TPreLiveBurstAniso"; }
  void SetHints() override;
  void CreateConfigFrames() override;
  void SettingsToLiveView(TLiveViewBase* LV) override;
  void ContentChangeEvent(QObject* Sender) override;
};

class TPreLiveBurstHist : public TPreLiveOneDetChan {
  Q_OBJECT
 public:
  explicit TPreLiveBurstHist(QWidget* Owner = nullptr);
  std::string ClassName() const override { return "TPreLiveBurstHist"; }
  void SetHints() override;
  void CreateConfigFrames() override;
  void DestroyConfigFrames() override;
  void StoreSettings() override;
  void ResetSettings() override;
  void RestoreSettings() override;
  void SettingsToLiveView(TLiveViewBase* LV) override;

  // Without frames: 0 counts, 0 … 10 ms, 100 … 1000 counts.
  int32_t MinCountsPerBurst() const;
  float BurstLengthMin() const;
  float BurstLengthMax() const;
  int32_t BurstIntensityMin() const;
  int32_t BurstIntensityMax() const;

  TDragIntEditFrame* MinCpBEdit() const { return FMinCpBEdit; }
  TDragFloatEditFrame* BurstLengthMinEdit() const { return FBurstLengthMinEdit; }
  TDragFloatEditFrame* BurstLengthMaxEdit() const { return FBurstLengthMaxEdit; }
  TDragIntEditFrame* BurstIntMinEdit() const { return FBurstIntMinEdit; }
  TDragIntEditFrame* BurstIntMaxEdit() const { return FBurstIntMaxEdit; }

 private:
  void MinCpBChanged();
  void BurstLengthChanged();
  void BurstIntChanged();

  TDragIntEditFrame* FMinCpBEdit = nullptr;
  TDragFloatEditFrame* FBurstLengthMinEdit = nullptr;
  TDragFloatEditFrame* FBurstLengthMaxEdit = nullptr;
  TDragIntEditFrame* FBurstIntMinEdit = nullptr;
  TDragIntEditFrame* FBurstIntMaxEdit = nullptr;
  uint64_t SettMinCpB = kNoSetting, SettMinTime = kNoSetting, SettMaxTime = kNoSetting;
  uint64_t SettMinInt = kNoSetting, SettMaxInt = kNoSetting;
};

}  // namespace vsk
