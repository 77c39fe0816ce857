#pragma once
// The settings window of the imaging measurement types: the series of the next image (none,
// time, z, fast z-scan) with its parameters, bidirectional scanning and its line shift, the raw
// file, summed frames, the piezo scanner's learning time and the image direction. One window for
// all imaging frames (ConfigFLIMWin). GUI thread only.

#include "ui/measurement/gui/ConfigGUIBase.h"

namespace vsk {

class TDragIntEditFrame;
class TDragRadioGroupFrame;

class TConfigFLIMWin : public TConfigGUIBaseWin {
 public:
  explicit TConfigFLIMWin(QWidget* Parent = nullptr);

  // Shows the learning time and the line shift only for a scanner that has them.
  void MakeHardwareSettings() override;
  void InitConfig(const std::string& Group, THandleList& List) override;
  void ResetAll() override;
  void ReloadSettings() override;
  void StoreConfig() override;

  // The series code of the chosen type (0 none, 1 time, 3 z, 4 fast z-scan).
  int32_t GetCSMIdx() const;
  int32_t CSMSelectedIdx() const { return GetCSMIdx(); }
  int32_t GetScannerDir() const;
  bool GetAllowScanDirChange() const;
  bool GetIsBidir() const;
  void SetIsBidir(bool Value);
  bool GetWriteWJF() const;
  void SetWriteWJF(bool Value);
  bool GetSumFrames() const;
  void SetSumFrames(bool Value);
  int32_t GetLearnTime() const;
  void SetLearnTime(int32_t Value);
  int32_t GetBiDirOffset() const;
  void SetBiDirOffset(int32_t Value);
  void SetOnBidirChange(TWindowEvent Event) { FOnBidirChange = std::move(Event); }
  void SetOnScanDirChange(TWindowEvent Event) { FOnScanDirChange = std::move(Event); }

  void BidirEvent(QObject* Sender);
  void ScanDirChange(QObject* Sender);
  void LearningTimeChanged(QObject* Sender);
  void BidirOffsetChanged(QObject* Sender);

  uint64_t SettIsBiDir = kNoSetting, SettWriteWJF = kNoSetting, SettLearningTime = kNoSetting,
           SettSumFrames = kNoSetting, SettTSeriesNumPoints = kNoSetting, SettTSeriesWaitTime = kNoSetting,
           SettZSeriesNumPoints = kNoSetting, SettZSeriesStartPos = kNoSetting,
           SettZSeriesStopPos = kNoSetting;
  TDragIntEditFrame* LearningTime = nullptr;
  TDragIntEditFrame* BiDirOffset = nullptr;
  TDragCheckFrame* ChooseBidir = nullptr;
  TDragCheckFrame* ChooseWriteWJF = nullptr;
  TDragCheckFrame* ChooseSumFrames = nullptr;
  TDragRadioGroupFrame* ChooseScannerDir = nullptr;
  TDragRadioGroupFrame* ChooseSeriesMeasurement = nullptr;
  TDragIntEditFrame* NumTimeSeries = nullptr;
  TDragFloatEditFrame* TimeSeriesWait = nullptr;
  TDragFloatEditFrame* ZSeriesStartPos = nullptr;
  TDragFloatEditFrame* ZSeriesStopPos = nullptr;
  TDragIntEditFrame* ZSeriesNumSteps = nullptr;

 protected:
  // The series code of each entry of the series choice, in list order.
  std::vector<int32_t> FSeriesTags{0, 1, 3, 4};

 private:
  TWindowEvent FOnBidirChange;
  TWindowEvent FOnScanDirChange;
};

// The program's one imaging settings window, made on first use.
TConfigFLIMWin& ConfigFLIMWin();

}  // namespace vsk
