#pragma once
// The settings windows of the types that find spots: the spot finder's limits ("VeskFinder") on
// top of the imaging settings, in the single-molecule window with the attenuator change of a
// tiling's automatic point measurements ("smImaging measurement extension"). The finder's sizes
// are shown in µm and handed to the spot selection in metres. GUI thread only.

#include <array>
#include <string>

#include "ui/measurement/gui/ConfigFLIMWin.h"
#include "ui/measurement/gui/SpotSelection.h"

namespace vsk {

class TDragScalingFrame;

// An integer frame with a lower limit and, when `useMax`, an upper one.
TDragIntEditFrame* LimitedIntFrame(QWidget* parent, int32_t value, const QString& unit, int32_t min, int32_t max,
                                   bool useMax);

// The ten spot-finder frames and their twelve settings, shared by the two windows.
class TSpotFinderConfigWin : public TConfigFLIMWin, public ISpotFinderSettings {
 public:
  // The keys of the percent limits differ between the windows; the rest are the same.
  struct TKeys {
    const char* PercentMax;
    const char* PercentMin;
  };
  TSpotFinderConfigWin(QWidget* Parent, TKeys Keys, int32_t CountMaxStart);

  // ISpotFinderSettings (sizes in metres)
  int32_t GetFSIntensMax() const override;
  int32_t GetFSIntensMin() const override;
  double GetFSIntensCountMax() const override;
  double GetFSIntensCountMin() const override;
  double GetFSFRETEffMax() const override;
  double GetFSFRETEffMin() const override;
  double GetFSFRETStoiMax() const override;
  double GetFSFRETStoiMin() const override;
  double GetFSSize() const override;
  bool GetFSSizeAuto() const override;
  double GetFSDistance() const override;
  bool GetFSDistanceAuto() const override;
  void SetFSSize(double Value) override;
  void SetFSDistance(double Value) override;

  void SetFSIntensCountMax(int32_t Value);
  void SetFSIntensCountMin(int32_t Value);
  void SetHasFSFRETEffMax(bool Value);
  void SetHasFSFRETEffMin(bool Value);
  void SetHasFSFRETStoiMax(bool Value);
  void SetHasFSFRETStoiMin(bool Value);

  TDragIntEditFrame* FindSpotIntensPercentMax = nullptr;
  TDragIntEditFrame* FindSpotIntensPercentMin = nullptr;
  TDragIntEditFrame* FindSpotIntensCountMax = nullptr;
  TDragIntEditFrame* FindSpotIntensCountMin = nullptr;
  TDragFloatEditFrame* FindSpotFRETEffMax = nullptr;
  TDragFloatEditFrame* FindSpotFRETEffMin = nullptr;
  TDragFloatEditFrame* FindSpotFRETStoiMax = nullptr;
  TDragFloatEditFrame* FindSpotFRETStoiMin = nullptr;
  TDragScalingFrame* FindSpotSize = nullptr;
  TDragScalingFrame* FindSpotDistance = nullptr;
  uint64_t SettFindSpotIntensPercentMax = kNoSetting, SettFindSpotIntensPercentMin = kNoSetting,
           SettFindSpotIntensCountMax = kNoSetting, SettFindSpotIntensCountMin = kNoSetting,
           SettFindSpotSize = kNoSetting, SettFindSpotSizeAuto = kNoSetting, SettFindSpotDistance = kNoSetting,
           SettFindSpotDistanceAuto = kNoSetting, SettFindSpotFRETMax = kNoSetting,
           SettFindSpotFRETMin = kNoSetting, SettFindSpotStoiMax = kNoSetting, SettFindSpotStoiMin = kNoSetting;

 protected:
  // Each window adds the frames at its own place among its other frames.
  void CreateSpotFinderFrames();
  void InitSpotFinderConfig(const std::string& Group, THandleList& List);
  void ReloadSpotFinderSettings();
  void StoreSpotFinderConfig();
  void ResetSpotFinder();

 private:
  TKeys FKeys;
  int32_t FCountMaxStart;
};

class TConfigSMImageWin : public TSpotFinderConfigWin {
 public:
  explicit TConfigSMImageWin(QWidget* Parent = nullptr);

  void InitConfig(const std::string& Group, THandleList& List) override;
  void ResetAll() override;
  void ReloadSettings() override;
  void StoreConfig() override;

  // "Change Attenuator by" when "Attenuator adjustment" is ticked, else 0.
  int32_t GetAttenuatorDelta() const;
  int32_t AttenuatorDelta() const { return GetAttenuatorDelta(); }
  int32_t GetFSIntensPercentMax() const { return GetFSIntensMax(); }
  int32_t GetFSIntensPercentMin() const { return GetFSIntensMin(); }

  TDragCheckFrame* UseAttforPoint = nullptr;
  TDragIntEditFrame* ChangeAttenuationforPoint = nullptr;
  uint64_t SettUseAttChange = kNoSetting, SettAttChange = kNoSetting;
};

// The program's one single-molecule settings window, made on first use.
TConfigSMImageWin& ConfigSMImageWin();

}  // namespace vsk
