#pragma once
// The settings window of the FCS types, "FCS measurement extension": the series of the next
// point start (none, time, multi point, z) with its parameters, the detector array's fine
// alignment and the raw time-tagged file. One window for both FCS frames (ConfigFCSWin); its
// settings are kept per frame group and bound to the frame that is shown. GUI thread only.

#include <map>
#include <string>

#include "ui/measurement/gui/ConfigGUIBase.h"

namespace vsk {

class TDragButtonFrame;
class TDragIntEditFrame;
class TDragRadioGroupFrame;

class TConfigFCSWin : public TConfigGUIBaseWin {
 public:
  explicit TConfigFCSWin(QWidget* Parent = nullptr);

  void InitConfig(const std::string& Group, THandleList& List) override;
  void ResetAll() override;
  void ReloadSettings() override;
  void StoreConfig() override;
  // Points the window's settings at a group registered before (the frame that is shown or
  // asks), so that each frame stores and reloads under its own group. False for an unknown one.
  bool BindGroup(const std::string& Group);
  const std::string& BoundGroup() const { return FBoundGroup; }

  // 0 none, 1 time series, 2 multi point, 3 z series; 0 without a valid choice.
  int32_t GetCSMIdx() const;
  bool GetWriteWJF() const;
  void SetWriteWJF(bool Value);
  void FineAlignClick(QObject* Sender);

  TWindowEvent FOnISMFineAlignClick;
  TDragButtonFrame* FISMFineAlignDrag = nullptr;
  TDragCheckFrame* ChooseWriteWJF = nullptr;
  uint64_t SettTSeriesNumPoints = kNoSetting, SettTSeriesWaitTime = kNoSetting, SettZSeriesNumPoints = kNoSetting,
           SettZSeriesStartPos = kNoSetting, SettZSeriesStopPos = kNoSetting, SettWriteWJF = kNoSetting;
  TDragRadioGroupFrame* ChooseSeriesMeasurement = nullptr;
  TDragIntEditFrame* NumTimeSeries = nullptr;
  TDragFloatEditFrame* TimeSeriesWait = nullptr;
  TDragFloatEditFrame* ZSeriesStartPos = nullptr;
  TDragFloatEditFrame* ZSeriesStopPos = nullptr;
  TDragIntEditFrame* ZSeriesNumSteps = nullptr;

 private:
  // The handles of every group registered, the base window's three first.
  struct THandles {
    uint64_t Base[3] = {kNoSetting, kNoSetting, kNoSetting};
    uint64_t Own[6] = {kNoSetting, kNoSetting, kNoSetting, kNoSetting, kNoSetting, kNoSetting};
  };
  THandles Current() const;
  void Apply(const THandles& Handles);
  std::map<std::string, THandles> FGroups;
  std::string FBoundGroup;
};

// The program's one FCS settings window, made on first use.
TConfigFCSWin& ConfigFCSWin();

}  // namespace vsk
