#pragma once
// The modal window that brings the sample under the objective: it owns the side port, lamps,
// filter turret, detection path and stage joystick while it is open, switches between the four
// observation modes and puts every device back when it closes.

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/ScannerHelper.h"
#include "engine/ImageProps.h"
#include "libs/devicecontrol/include/DVDCApi.h"
#include "overview/FindSampleDevices.h"
#include "overview/gui/CameraImages.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QComboBox;
class QPushButton;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QToolButton;

namespace vsk {

class TCamera;
class TScanner;
class TScanParameter;
class TTCSPCDevice;
class TMeasurement;
class TFloatParamEdit;
class TIntParamEdit;
class TGlowButton;
class TOverviewPanel;
class TVirtualJoystick;
class TSettingsManager;
class THandleList;

// What the window borrows from the program around it: the game pad and its context stack, and
// the control-pad boxes of the active measurement frame. Unset members mean "not there".
struct TFindSamplePadLink {
  std::function<bool()> HasGamePad;
  std::function<void(int32_t)> SetJoyContext;
  std::function<void()> RemoveLastJoyContext;
  // The active frame's "Enabled" and "Turbo" boxes; false without a frame.
  std::function<bool()> FrameHasActive;
  std::function<bool()> FramePadEnabled;
  std::function<bool()> FramePadTurbo;
  // Hands the states back (the frame re-runs its "Enabled" handler where it must).
  std::function<void(bool Enabled, bool Turbo)> HandBackToFrame;
};

class TFindSampleWin : public QDialog {
  Q_OBJECT
 public:
  explicit TFindSampleWin(QWidget* Parent = nullptr);
  ~TFindSampleWin() override;

  void SetDevices(const TFindSampleDevices& Devices, const TFindSampleBeamPath& BeamPath);
  void SetPadLink(TFindSamplePadLink Link) { FPad = std::move(Link); }
  // The main block diagram's stage-range selector and its home panel (neither owned): the
  // window borrows the selector into `SampleRangePanel` while it shows and gives it back, filling
  // its home, when it closes. Null when the block diagram is not the main one.
  void SetStageRangeSelector(QWidget* Selector, QWidget* Home);
  QWidget* StageRangeSelector() const { return FRangeSelector; }
  // The active measurement frame's action panel in screen coordinates; nothing without an
  // active frame. The first show with a frame puts the window over that panel.
  std::function<std::optional<QRect>()> FrameActionPanel;

  // Runs the window modally in the given mode; nothing when that mode is not available.
  void Execute(TOverviewPanel* AOverView, TSidePortMode ADefaultMode);
  // The run's two halves around the modal loop (tests drive them without one).
  bool Open(TOverviewPanel* AOverView, TSidePortMode ADefaultMode);
  void Finish();

  // Sets devices and controls for a mode; writes join the transaction, or go at once when 0.
  void SwitchToMode(TSidePortMode Mode, uint64_t TransactionHandle);
  TSidePortMode GetSidePortMode() const { return FSideMode; }

  void DisableSampleStageJoyMode(uint64_t TransactionHandle) {
    findsample::DisableSampleStageJoyMode(TransactionHandle);
  }
  // A stage position message ("Position_X" or "Position_Y", µm).
  void DVDCEvents(const std::string& Field, int32_t Value);
  // Control-pad axes and released buttons of the main window's game pad.
  void JoyPositions(double X, double Y, double Z, double R, double U, int32_t Context);
  void JoyButtonClick(uint32_t Buttons, int32_t Context);
  int32_t GetXMoveDir() const;
  int32_t GetYMoveDir() const;

  // Availability of a mode: whether the microscope body has its devices.
  std::function<bool(TSidePortMode)> IsModeAvailable = IsSidePortModeAvailable;
  // The snapshot of the camera page and the DIC image to the overview (control-pad button 1).
  std::function<void()> OnSnapshot;
  std::function<void()> OnScanImageToOverview;

  // The device-control messages the window follows: the stage's positions (always), the epi
  // shutter's state (during a run) and detector 1's overload (once shown).
  void StageMessage(void* AObj, PDVDCMessage AMsg);
  void EpiShutterEvent(void* AObj, PDVDCMessage AMsg);
  void OverloadMessage(void* AObj, PDVDCMessage AMsg);
  // Detector 1's overload-error field; empty without a detector.
  TDBIdent OverloadField;
  void OpenEpiShutterButtonClick();

  // A detector 1 overload message (true) or its clearing (false), from the device's
  // overload-error field; `Source` is "device.field" for the log.
  void OverloadEvents(bool Overload, const std::string& Source);
  void ResetOverloadButtonClick();
  // Switches detector 1 on again.
  std::function<void()> OnResetDetector;
  // Warnings the window shows (a message box in the program).
  std::function<void(const std::string&)> OnWarning;

  // The microscope's side-port camera (not owned); null without one.
  void SetSidePortCamera(TCamera* Camera) { FCamera = Camera; }
  TCamera* SidePortCamera() const { return FCamera; }
  // Keeps the camera page in step with the camera (every 100 ms while the window shows).
  void CameraTimerTimer();
  // The camera's field of view to the overview, relative to the stage.
  void CameraPosToOverview();
  // A camera picture as a data object of the images entry, put on the overview; false when no
  // picture was taken (none is skipped with a message, or counted during a spiral scan).
  bool SnapButtonClick();
  TImagesEntry& Images() { return FImages; }
  // The program's TCSPC unit and galvo scanner (the hardware start-up's by default): the run
  // uses input 1 alone and the galvo's scan, and puts both back.
  std::function<TTCSPCDevice*()> TCSPC;
  std::function<TScanner*()> Galvo;
  // The instrument's field values as XML for "VMRDevice" (the program's instrument by default).
  std::function<std::string()> DeviceValuesXML;

  // The DIC point-detector scan: the galvo sweeps its field, detector 1 counts and the image
  // grows on the scan page. Start, or Stop while it runs.
  void ScanStartButtonClick();
  // Every 50 ms while scanning: the image drawn, and the scan's end noticed.
  void MeasTimerTimer();
  void EndScanMeasurement();
  void GetScanImage();
  // The scan image as a data object of the images entry, on the overview.
  void ScanImageToOverviewClick();
  bool ScanRunning() const { return FScanRunning; }
  bool HasImage() const { return FHasImage; }
  const QImage& ScanBitmap() const { return FScanBitmap; }
  TMeasurement* DICMeasurement() const { return FDICMeasurement.get(); }
  QTimer MeasTimer;
  QWidget* ScanPB = nullptr;
  QWidget* SnapPanel = nullptr;
  QWidget* ScanPanel = nullptr;
  // 512, 256, 128, 64, 1024 pixels, as the form orders them.
  std::array<QToolButton*, 5> SizeButtons{};
  QLabel* CountratePanel = nullptr;
  QPushButton* ScanStartButton = nullptr;
  QPushButton* ScanImageToOverview = nullptr;

  // Starts the spiral scan, or asks a running one to stop after its current tile.
  void TornadoScanButtonClick();
  bool TornadoRunning() const { return FTornadoRunning; }
  // The camera's field of view in µm; nothing without a side-port camera (a zero size when it
  // is not calibrated).
  std::function<std::optional<QSizeF>()> CameraFieldUm;
  // Errors the window reports (a message box in the program).
  std::function<void(const std::string&)> OnError;
  // How long one tile's stage move may take before the scan gives up.
  uint32_t StageMoveTimeoutMs = 60000;

  // The scanner whose z is the focal plane (the program's current scanner by default); its z
  // shows in `EditZPos` at opening, and a typed z moves it.
  std::function<TScanner*()> ActiveScanner;
  // The piezo scanner (the program's by default): a run keeps its x and y at 0, so the camera
  // and the DIC scan look through the middle of its field, and puts it back at the end.
  std::function<TScanner*()> Piezo;
  void ZPosChanged();
  // Writes the typed retardation to the DIC prism at once.
  void DICRetEditAck();
  TFloatParamEdit* EditZPos = nullptr;
  QWidget* FocalPlanePanel = nullptr;
  // Keeps `EditZPos` as wide as its panel.
  void FocalPlanePanelResize();
  TIntParamEdit* DICRetEdit = nullptr;
  QWidget* DICRetPanel = nullptr;
  // The "  DIC  " group: shown in the two DIC modes when the microscope has a DIC prism.
  QWidget* DICBrightBox = nullptr;

  // Controls, named as the form names them.
  QPushButton* ResetOverloadButton = nullptr;
  TGlowButton* ResetGlowButton = nullptr;
  QStackedWidget* MainPG = nullptr;
  QWidget* MainPanel = nullptr;
  QWidget* CameraSettingsPanel = nullptr;
  TFloatParamEdit* FpsEdit = nullptr;
  QCheckBox* AutoFPS = nullptr;
  QCheckBox* AutoExp = nullptr;
  QCheckBox* AutoGain = nullptr;
  QCheckBox* GainBoost = nullptr;
  QSlider* ExpBar = nullptr;
  QSlider* GainBar = nullptr;
  QTimer CameraTimer;
  QPushButton* SnapButton = nullptr;
  QPushButton* TornadoScanButton = nullptr;
  std::array<QRadioButton*, 4> ModeButtons{};
  std::array<QToolButton*, 8> FilterButtons{};
  QSlider* LampIntensity = nullptr;
  QComboBox* ChooseEpiSource = nullptr;
  QPushButton* OpenEpiShutterButton = nullptr;
  TFloatParamEdit* SampleXPos = nullptr;
  TFloatParamEdit* SampleYPos = nullptr;
  QWidget* SampleRangePanel = nullptr;
  TVirtualJoystick* Joy = nullptr;
  QCheckBox* UseGamePad = nullptr;
  QCheckBox* TurboMode = nullptr;
  QCheckBox* InvertX = nullptr;
  QCheckBox* InvertY = nullptr;
  QTimer JoyTimer;
  QTimer GamePadTimer;

  // The window's settings, registered into the list the measurement frame hands over with its
  // measurement settings: the two "Invert" boxes and the DIC scan's image size.
  void InitConfig(THandleList& SettList);
  void ReloadSettings();
  void StoreConfig();
  void ResetSettings();
  // The settings store: the program's GUI settings unless given (tests).
  void SetSettingsStore(TSettingsManager* Store) { FStore = Store; }
  TSettingsManager* SettingsStore() const;

  const TFindSampleBeamPath& BeamPath() const { return FBeamPath; }
  int32_t StartSidePort() const { return FStartSidePort; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void done(int Result) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void FilterClick(int32_t Position);
  void ActivateAllFilter();
  void DeactivateAllFilterExcept(int32_t Position);
  void ReadFilterInfos();
  void LampIntensityChange(int Value);
  void ChooseEpiSourceClick();
  void PosChanged();
  void JoyMoveStart();
  void JoyMoveStop();
  void JoyTimerTimer();
  void UseGamePadClick();
  void OpenGamePad();
  void CloseGamePad();
  void RefreshStageSpeed();
  void RunInTransaction(const std::function<void(uint64_t)>& Writes);
  QWidget* BuildCameraPage();
  QWidget* BuildScanPage();
  int32_t ScanPixels() const;
  void EnableModeButtons(bool Enabled);
  void FpsEditAck();
  // A camera parameter and its track bar (0 to 100 of the parameter's range) kept in step.
  void SyncBar(QSlider* Bar, bool Auto, int32_t Parameter);
  void SetCameraLive(bool Live);
  void ActivateSidePortCamera();
  void ReturnSidePortCamera();
  // "Open Shutter" only in epi mode with a closed epi shutter.
  void UpdateOpenShutterButton();
  // The prism's limits and value into `DICRetEdit`; what cannot be read is left as it is.
  void ReadDICRetardation();
  // The window over the active frame's action panel, its width the panel's.
  void PlaceOverActionPanel();
  void BorrowStageRange();
  void ReturnStageRange();
  // What every end of the shown window does, by its close box or Escape.
  void FormClose();

  TFindSampleDevices FDevices;
  TFindSampleBeamPath FBeamPath;
  TFindSamplePadLink FPad;
  QPointer<QWidget> FRangeSelector;
  QPointer<QWidget> FRangeHome;
  bool FRangeBorrowed = false;
  // The form's Tag: the window has been placed over a frame's action panel once.
  bool FPlacedOverFrame = false;
  TOverviewPanel* FOverView = nullptr;
  TSidePortMode FSideMode = smTransmission;
  int32_t FEpiFilterPos = 3;
  std::string ActiveEpiLight = "Intensity1";
  int32_t FStartSidePort = -1;
  bool HasSampleStage = false;
  bool HasGamePad = false;
  bool GamePadWasActive = false;
  bool GamePadWasTurbo = false;
  bool GotFilterInfos = false;
  struct TFilterInfo {
    bool IsAvail = true;
    std::string CubeName;
  };
  std::array<TFilterInfo, 8> FilterInfos;
  bool FBlockJoyPositions = false;
  bool FBlockModeClick = false;
  bool FBlockLampWrite = false;
  bool FContextPushed = false;
  bool FTornadoRunning = false;
  TCamera* FCamera = nullptr;
  QWidget* FCameraPanelParent = nullptr;
  TImagesEntry FImages;
  int32_t DoFPSUpdate = -1;
  // Tiles of the running spiral scan that got no picture.
  int32_t FMissedPictures = 0;
  bool FShutterRegistered = false;
  // The enabled flags of TCSPC inputs 1 to N-1 and the galvo's scan before the run.
  std::vector<bool> FChannelsEnabled;
  std::unique_ptr<TScanParameter> FGalvoParameter;
  std::unique_ptr<TMeasurement> FDICMeasurement;
  QImage FScanBitmap;
  TIntImage FIntImage;
  TImageProps FProps;
  bool FScanRunning = false;
  bool FHasImage = false;
  bool FOverloadRegistered = false;
  TSettingsManager* FStore = nullptr;
  // The piezo's position before the run; nothing when it was not moved.
  std::optional<T3DPoint> FPiezoPos;
  uint64_t SettInvertX = ~uint64_t{0}, SettInvertY = ~uint64_t{0}, SettDICPixels = ~uint64_t{0};
};

// The program's one find-sample window (not owned); null until the main window has made it.
TFindSampleWin* FindSampleWin();
void SetFindSampleWin(TFindSampleWin* Win);

}  // namespace vsk
