#pragma once
// The measurement type "smFRET": single-molecule FRET of freely diffusing molecules as a point
// measurement. The photon stream is searched for bursts; the live burst FRET view and the burst
// trace follow the burst finder, stops come by burst count or by the fall of the burst rate, and
// the correction factors move between the online window and the running analysis. GUI thread
// only.

#include <QCheckBox>
#include <QLabel>

#include <cstdint>
#include <string>

#include "ui/measurement/gui/MeasFrames.h"

namespace vsk {

class TBurstFinder;
class TConfigFRETBurstWin;
class TIntParamEdit;
class TLiveBurstAnalysis;
class TLiveBurstTrace;
class TOnlineConfigBurstFRETWin;

// The index a role's channel passes to the live burst analysis when the role is missing; the
// analysis takes a negative index as absent.
inline constexpr int32_t kNoBurstChannel = -1;

class TMeasFRETBurstFrame : public TMeasBaseFrame {
 public:
  static constexpr uint32_t kSettingsPeriodMs = 500;

  explicit TMeasFRETBurstFrame(QWidget* Owner = nullptr);
  ~TMeasFRETBurstFrame() override;
  std::string ClassName() const override { return "TMeasFRETBurstFrame"; }

  void MeasTimerTimer() override;
  void GetChromophoreLimits(int32_t& MaxCount, int32_t& Mode) const override;
  void GetSettingsForPointMeasurement() override;
  void ClearMeasurement(bool ClearSeriesAsWell) override;
  void AddTagsToRawData(TMeasurement& Measurement) override;
  void UpdateMeasTime(bool Point) override;
  bool IsPointMeasurementAllowed() override;
  std::string GetPointMeasurementName() override;
  void StopMeasurement() override;
  void ExternalButtonClick(TExtButtonID Button) override;

  void UseBurstredlimitPClick();
  void BurstVisibilityChanged(QObject* Sender);
  void BurstLengthChanged(QObject* Sender);
  void BurstIntChanged(QObject* Sender);
  // Auto factors come from the analysis into the window, manual ones go from the window into the
  // analysis and are held there.
  void ProcessSettingsChanges(QObject* Sender);
  void ProcessSmoothingChange(QObject* Sender);
  void ProcessBurstThresholdChange(QObject* Sender);
  void ISMFineAlignClick(QObject* Sender);
  void UpdateBurstReduction();
  // True (and the time kept) when more than the period has passed since the last turn.
  bool TakeSettingsTurn(uint32_t NowMs);

  QLabel* BurstNum = nullptr;
  QCheckBox* UseBurstredlimitP = nullptr;
  QWidget* BurstRedLimitPanelP = nullptr;
  QLabel* BurstRedLabelP = nullptr;
  QLabel* Label3 = nullptr;
  TIntParamEdit* BurstRedLimitEditP = nullptr;
  TOnlineConfigBurstFRETWin* OnlineConfigBurstFRETWin = nullptr;
  uint64_t SettUseBurstRedLimit = kNoSetting, SettBurstRedLimit = kNoSetting;
  TLiveBurstAnalysis* LiveBurstAnalysis = nullptr;
  TLiveBurstTrace* LiveBurst = nullptr;
  TBurstFinder* BurstFinder = nullptr;
  uint32_t LastLiveBurstAnalysisCall = 0;
  // The list indices of the last set-up: burst trace, FRET view, time trace, TCSPC.
  int32_t Indices[4] = {-1, -1, -1, -1};

 protected:
  void CreateConfigWindows() override;
  void PrepareSystemScanner(uint64_t Transaction) override;
  void SetPointAnalyses() override;
  void InitConfig(TUserSettingsCategories Category) override;
  void ReloadSettings(TUserSettingsCategories Category, pugi::xml_node Node) override;
  void StoreConfig(TUserSettingsCategories Category) override;
  void ResetSettings(TUserSettingsCategories Category) override;

 private:
  bool FTransferring = false;
};

}  // namespace vsk
