#pragma once
// The measurement type "FRAP" (fluorescence recovery after photobleaching): one start runs three
// stages in one folder and one overview entry: a pre-bleach image measurement of the view, the
// bleach scan of the bleach area (drawn on the overview) with the bleach laser at full power, and
// a post-bleach image measurement of the view. Per analysis channel a FRAP trace counts the
// photons in the bleach area per frame; after the post-bleach stage it is stored as one curve of
// pre-bleach points, two bleach points and post-bleach points. GUI thread only; the bleach scan
// is polled every 25 ms.

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/ScannerHelper.h"
#include "ui/measurement/MeasFRAPRules.h"
#include "ui/measurement/gui/MeasImaging.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace vsk {

class TFloatParamEdit;
class TFRAPTrace;
class TIntParamEdit;
class TLaserAssembly;
class TOnlineConfigFRAPWin;
class TSelectionEntry;
class TSystem;
class TVMRSDVRFile;
class TVMRWJFFile;
namespace overview {
class TMeasEntry;
}

class TMeasFRAPFrame : public TMeasImagingFrame {
 public:
  explicit TMeasFRAPFrame(QWidget* Owner = nullptr);
  ~TMeasFRAPFrame() override;
  std::string ClassName() const override { return "TMeasFRAPFrame"; }

  void SetOverViewPanel(QWidget* Panel) override;
  void OpenMeasurementGUI() override;
  void PrepareDevicefromChromophores() override;
  bool IsImageMeasurementAllowed() override;
  std::string GetImageMeasurementName() override;
  void GetSettingsForImageMeasurement() override;
  void AddTagsToRawData(TMeasurement& Measurement) override;
  void AddTagsToVMR(TLiveViewBase* Sender, TVMRObject* VMRO) override;
  // A stage change while the run goes on, else the final stop.
  void StopMeasurement() override;
  void FinishMeasurement() override;
  void UpdateMeasTime(bool Point) override;
  // FRAP cannot combine with a tiling: the tiling's start is refused here, where the base asks
  // for its stop conditions.
  bool ContinueWithoutStopCondition(const std::vector<bool>& Flags) override;

  // ---- the stages ----
  bool NextFRAPStage();
  // Stops the running measurement object of the stage; nothing is stored.
  void StopCurrMeasurement();
  bool StartBleaching();
  bool StartPostBleachMeasurement();
  void TmrBleachingTimerTimer();
  // Stores the data of the current stage in the run's entry.
  void UpdateMeasEntry();
  // The stage's files and results and the run's entry into the run's catalog, which is let go.
  void StoreRunInCatalog() override;
  void BackupRefFRAPTraces();
  void PrependRefFRAPTraces();
  // The date-time the curve's times count from: the pre-bleach file's creation.
  double FRAPTimeZero() const;
  // Puts the post-bleach frames of every trace at their time after that zero, their own times
  // counting from `StartedAt` (a date-time; nothing when 0).
  void SetPostBleachTimeOffset(double StartedAt);
  void ClearRefFRAPTraces();
  // The timing log at information level: the label, the time since the start and since the last
  // line; StartTiming makes now the start.
  static void LogTime(const std::string& Text);
  static void StartTiming();

  // ---- the bleaching set-up ----
  virtual bool SetUpLasersForBleaching();
  // False also sets the state to fmsNone.
  virtual bool RestoreLaserSetup();
  // The bleach laser and the imaging lasers (empty when the bleach laser images too).
  void GetCurLasList(std::vector<TLaserAssembly*>& List) const;
  // The major-dichroic position for all lasers; -1 when none suits, -10 without a list, 0 (and
  // CurrentPos 0) for an empty one.
  int32_t FindMajDichroic(const std::vector<TLaserAssembly*>* Lasers, std::string& Name, int32_t& CurrentPos);
  void ChangeMajDichroic(int32_t Position);
  void CbxBleachLaserChange();
  void ChBxSquareBlAreaClick();
  void BtnAddBleachAreaClick();
  // The bleach area in pixels of the current scan.
  TPixelRect ROIRectMetersToImagePxl();
  void BackupRefScanPar();
  void RestoreRefScanPar();
  void BackupRefScanPrg();
  void RestoreRefScanPrg();
  // New raw-file objects of the current measurement's files (null where it writes none).
  void GetWJFSDVRLinks(TVMRWJFFile*& WJF, TVMRSDVRFile*& SDVR);

  // The bleach laser chosen (null: none or one without assembly) and the imaging lasers.
  TLaserAssembly* BleachLaser() const;
  bool HasBleachLaser() const;
  std::vector<TLaserAssembly*> ImagingLasers();
  // The overview's current image selection (the bleach area), or null.
  TSelectionEntry* CurrentBleachSelection() const;
  TBleachArea CurrentBleachArea() const;

  TFRAPMeasState FRAPState() const { return FFRAPState; }
  const std::vector<TFRAPTrace*>& FRAPTraces() const { return FFRAPTraces; }
  TBleachArea BlAreaLoaded() const { return FBlAreaLoaded; }
  int32_t BleachLasWL() const { return FBleachLasWL; }
  bool BleachLasCW() const { return FBleachLasCW; }
  const TLasPreBleachState& LasPreBleachState() const { return FLasPreBleachState; }

  QComboBox* CbxBleachLaser = nullptr;
  QCheckBox* ChBxBleachUseCW = nullptr;
  QCheckBox* ChBxSquareBlArea = nullptr;
  TFloatParamEdit* BleachingTimeEdt = nullptr;
  QCheckBox* ChbxPostBlFramLim = nullptr;
  QCheckBox* ChbxPostBlTimeLim = nullptr;
  QCheckBox* ChbxPostBlPhotLim = nullptr;
  TIntParamEdit* PostBleachFrameLimitEdit = nullptr;
  TIntParamEdit* PostBleachPhotLimitEdit = nullptr;
  TFloatParamEdit* PostBleachTimeLimitEdit = nullptr;
  QLabel* LblPostBlFramLim = nullptr;
  QLabel* LblPostBlTimeLim = nullptr;
  QLabel* LblPostBlPhotLim = nullptr;
  QTimer* TmrBleachingTimer = nullptr;
  TOnlineConfigFRAPWin* OnlineConfigFRAPWin = nullptr;

 protected:
  TOnlineConfigSMIWin* CreateOnlineWindow() override;
  void CreateConfigWindows() override;
  void SetImageAnalyses() override;
  void InitConfig(TUserSettingsCategories Category) override;
  void ReloadSettings(TUserSettingsCategories Category, pugi::xml_node Node) override;
  void StoreConfig(TUserSettingsCategories Category) override;
  void ResetSettings(TUserSettingsCategories Category) override;
  // The state of the bleach laser's fields before bleaching.
  void SaveBleachLaserState(TLaserAssembly& Laser);

 private:
  void BuildControls();
  void ShowPostBleachEdits();
  // The final stop: the current stage stored, the entry to the overview, the catalog written and
  // released, everything unblocked; the frame is idle in fmsNone afterwards.
  void FinalStop();
  // The lasers, scan parameters and scan program back as before bleaching, after a bleaching
  // stage that did not start.
  void UndoBleachingSetUp();
  // The writes of the laser rules into the fields of the bleach and imaging lasers.
  void ApplyLaserWrites(const std::vector<TBleachLaserWrite>& Writes, TLaserAssembly* Bleach,
                        const std::vector<TLaserAssembly*>& Imaging, uint64_t Transaction);
  // The laser driver's controller module enabled or not, waiting; true without one (logged).
  bool SetControllerModule(bool Enabled);

  TFRAPMeasState FFRAPState = fmsNone;
  std::unique_ptr<overview::TMeasEntry> FMeasEntry;
  std::vector<TFRAPTrace*> FFRAPTraces;
  // The pre-bleach traces, which the overview never lists.
  std::vector<std::unique_ptr<TFRAPTrace>> FPreBleachTraces;
  std::vector<std::vector<double>> FRefFRAPTracesX;
  std::vector<std::vector<int64_t>> FRefFRAPTracesY;
  TVMRWJFFile* FRefWJFLink = nullptr;
  TVMRSDVRFile* FRefSDVRLink = nullptr;
  double FBleachStartTime = 0, FBleachStopTime = 0;  // date-times
  int32_t FBleachLasWL = 0;
  bool FBleachLasCW = false;
  TLasPreBleachState FLasPreBleachState;
  bool FLaserStateSaved = false;
  // The bleaching stage began to set the lasers up (and has not given them back yet).
  bool FLasersTouched = false;
  std::vector<TLaserAssembly*> FRestoreLasList;
  std::unique_ptr<TScanParameter> FScanParCopy;
  bool FScanPrgBackedUp = false;
  // The stored area's default until the settings are read (a frame without store keeps it).
  TBleachArea FBlAreaLoaded = kDefaultBleachArea;
  uint64_t SettCbxBlLasIdx = kNoSetting, SettChbxBlLasCW = kNoSetting, SettBleachTimeEdt = kNoSetting,
           SettChbxBlAreaSquare = kNoSetting, SettBleachAreaL = kNoSetting, SettBleachAreaT = kNoSetting,
           SettBleachAreaR = kNoSetting, SettBleachAreaB = kNoSetting, SettChbxPostBlFramLim = kNoSetting,
           SettPostBlFramLimEdt = kNoSetting, SettChbxPostBlTimeLim = kNoSetting,
           SettPostBlTimeLimEdt = kNoSetting;
  std::chrono::steady_clock::time_point FStopwatch;
  // Counts the final stops, so that a caller sees whether a stage change made one.
  int64_t FFinalStops = 0;
};

// What the instrument's beam blanking tells a FRAP start: whether the microscope control has
// the device with its enabled field, and whether it is on.
void ReadBeamBlanking(TSystem* System, TFRAPStartFacts& Facts);

// Registers "TMeasFRAPFrame" with the measurement types.
void RegisterFRAPFrame();

}  // namespace vsk
