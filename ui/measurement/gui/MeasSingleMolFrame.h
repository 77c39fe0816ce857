#pragma once
// The measurement type "smImaging" (single-molecule imaging): an image, the spots of it marked
// by the spot finder as point selections, and a time trace at every spot until it bleaches or a
// stop condition ends it. Multi-point series over the selections, and tilings that pause after
// every tile for the points of its spots, with the main attenuator switched between the two.
// GUI thread only.

#include <memory>
#include <string>

#include "data/Guid.h"
#include "engine/Measurement.h"
#include "liveview/SeriesTraceChan.h"
#include "ui/measurement/gui/MeasImaging.h"

class QCheckBox;
class QPushButton;

namespace vsk {

class TFloatParamEdit;
class TLiveFRETImage;
class TSeriesMeasurement;
class TSeriesOneValueChan;
class TSeriesTwoValueChan;

// The series values of the running multi-point series; they belong to the series.
struct TSeriesValueSave {
  TSeriesOneValueChan* SerTrInt = nullptr;
  TSeriesTwoValueChan* SerHisto = nullptr;
  TSeriesOneValueChan* SerTrLT = nullptr;
};

// A parked series with the global run state that goes with it.
class TPausedSeriesMeas {
 public:
  std::unique_ptr<TSeriesMeasurement> CurrentSeriesSave;
  TMeasMode CurrentMeasModeSave = mmPoint;
  TBinWidths GlobalBinWidthSave{};
  bool FirstMeasurementSave = false;
  TGUID SDVRGUID{};
  int32_t LiveViewSave = -1;
  TSeriesValueSave SeriesValueSave;

  // Takes the current series and the globals; the current series becomes null.
  void Park(int32_t LiveView);
  // Gives the series and the globals back; answers the saved live view.
  int32_t Restore();
  // Interrupts and frees a parked series.
  void Free();
};
// The tiling while the points of its tile are measured, and the multi-point series while the
// next tile is measured.
TPausedSeriesMeas& PausedTiling();
TPausedSeriesMeas& PausedMultiPoint();

class TMeasSingleMolFrame : public TMeasImagingFrame {
 public:
  explicit TMeasSingleMolFrame(QWidget* Owner = nullptr);
  ~TMeasSingleMolFrame() override;
  std::string ClassName() const override { return "TMeasSingleMolFrame"; }

  void SetOverViewPanel(QWidget* Panel) override;
  void PrepareDevicefromChromophores() override;
  TSetLaserPower GetSetLaserPower() const override { return lpFullPower; }
  void GetSettingsForPointMeasurement() override;
  void AddTagsToVMR(TLiveViewBase* Sender, TVMRObject* VMRO) override;
  void AddTagsToRawData(TMeasurement& Measurement) override;
  void MultiPointEvent() override;
  bool ContinueWithoutStopCondition(const std::vector<bool>& Flags) override;
  std::vector<bool> StopConditionsTiling() const override;
  std::string GetPointMeasurementName() override;
  void StopMeasurement() override;
  void StopAndNextMeasurement() override;
  void CloseMeasurementGUI() override;
  void ExternalButtonClick(TExtButtonID Button) override;
  void ScannerChanged() override;

  void AutoSpotButtonClick();
  void UseBleachingLimitPClick();
  void UseMinLimitPClick();
  void BleachLimitChange();
  void MinLimitChange();
  void BleachLimitButtonPClick();
  void MinLimitButtonPClick();
  void BleachWinChange();
  void BleachCountsWinChange();
  void FRETSettingstoLiveView(TLiveFRETImage* Image);
  void FRETSettingsChange(TLiveViewBase* Sender);
  void HelperNextMeasurement();
  // The series views of the multi-point series' values (four channels a view).
  void CreateSeriesTrace(TSeriesTrMultiMode Mode, bool Visible);
  void CreateSeriesHisto(bool Visible);
  // The main attenuator of every laser coupling unit to that percent of the laser editor's
  // slider (each at its own position for it), in one transaction that the prepare-system window
  // waits for.
  static void SwitchAttenuatorTo(int32_t Position);

  QPushButton* AutoSpotButton = nullptr;
  QCheckBox* UseBleachingLimitP = nullptr;
  QWidget* BleachLimitPanelP = nullptr;
  QPushButton* BleachLimitButtonP = nullptr;
  QCheckBox* UseMinLimitP = nullptr;
  QWidget* MinLimitPanelP = nullptr;
  QPushButton* MinLimitButtonP = nullptr;
  uint64_t SettUseBleachLimitP = kNoSetting, SettBleachLimitP = kNoSetting, SettBleachAllChanP = kNoSetting,
           SettBleachChanP = kNoSetting, SettBleachIntTimeP = kNoSetting, SettBleachDelayTimeP = kNoSetting,
           SettUseMinIntP = kNoSetting, SettMinIntP = kNoSetting, SettMinAllChanP = kNoSetting,
           SettMinChanP = kNoSetting, SettMinIntTimeP = kNoSetting, SettMinDelayTimeP = kNoSetting;
  TFloatParamEdit* BleachLimitEditP = nullptr;
  TFloatParamEdit* MinLimitEditP = nullptr;
  bool UseDeltaAtt = false;
  int32_t AttTilePos = 0;
  int32_t AttPointPos = 0;
  TRainbowLockSettings& FRETLockSettings() { return *FFRETLock; }
  // The main attenuator switch; tests replace it (SwitchAttenuatorTo by default).
  std::function<void(int32_t Position)> OnSwitchAttenuator;

 protected:
  void SetImageAnalyses() override;
  void SetPointAnalyses() override;
  void InitConfig(TUserSettingsCategories Category) override;
  void ReloadSettings(TUserSettingsCategories Category, pugi::xml_node Node) override;
  void StoreConfig(TUserSettingsCategories Category) override;
  void ResetSettings(TUserSettingsCategories Category) override;
  void CreateConfigWindows() override;
  void SelectionChanged() override;
  void OverViewActiveEntryChanged() override;

 private:
  int32_t NumPointSelections() const;
  void SwitchAttenuator(int32_t Position);
  // The stop of a tile, with its raw files stored into the series' entry.
  void StoreTile(bool RememberSDVR);
  // The spots of the tile just stored as the map's point selections.
  void FindSpotsOfTile();
  // Starts the first multi-point series of a tiling; false when it did not start.
  bool StartTilePoints();
  void SwitchToPointMode();
  void SwitchToImageMode();
  // Takes the tiling back and goes on with its next tile, or ends it.
  void ResumeTiling();
  void UpdateWindowsFromEdits();
  // Both parked series interrupted and freed, the attenuator back at the tiles' position.
  void FreeParkedSeries();
  // One view channel of a series view: its channel set, colour and label.
  struct TSeriesViewChannel {
    TSeriesChanSel Sel;
    TColor Color = 2147483647;
    std::string Label;
  };
  // ArrayChannelWord stands between the detector and its channel number on an array detector.
  std::vector<TSeriesViewChannel> LifetimeChannels(const char* ArrayChannelWord);

  std::unique_ptr<TRainbowLockSettings> FOwnFRETLock;
  TRainbowLockSettings* FFRETLock = nullptr;
  uint64_t FFRETLockHandle = kNoSetting;
};

// Registers "TMeasSingleMolFrame" with the frame registry.
void RegisterSingleMolFrame();

}  // namespace vsk
