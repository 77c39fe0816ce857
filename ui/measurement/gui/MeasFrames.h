#pragma once
// The measurement frames: the base of every measurement type's frame with its left-hand groups,
// its start area under the "Imaging" and "Point" headers and the place of the sample overview;
// the registry that keeps one frame per type for the whole run, opens the chosen type on the next
// idle and forwards device messages and control-pad events to the frame that is shown; the
// frame classes by name (a type without its class gets a placeholder that says so) and the state
// of the current measurement. GUI thread only.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/SettingsManager.h"
#include "libs/devicecontrol/include/DVDCApi.h"
#include "overview/gui/CameraImages.h"
#include "ui/measurement/MeasStartRules.h"
#include "ui/measurement/UserSettingOrder.h"
#include "ui/measurement/UserSettingsCategories.h"
#include "ui/measurement/gui/MeasHeaderPanels.h"
#include "ui/measurement/gui/OverviewHost.h"

class QScrollArea;

namespace vsk {

class TCamera;
class TCollectorPanel;
class TConfigGUIBaseWin;
class TConfigPanel;
class TDetectorAssembly;
class TDragFloatEditFrame;
class TExDetArranger;
class TFitterConfigBaseWin;
class TFloatParamEdit;
class TCustomLaser;
class TFocusControl;
class TFocusSnapWorker;
class TGlowButton;
class TGroupBoxArranger;
class TIntParamEdit;
class TLaserAssembly;
class TMeasurement;
class TPIEMaker;
class TCountRateAnalysis;
class TVirtualChannelSelector;
class TChromophoreEntry;
class TChromoForm;
class TUserSetting;
class TVirtualJoystick;
class IOverviewPanel;
class TLiveViewBase;
class TMeasBaseFrame;
class TProgressPanel;
class TVMRObject;
struct TSimulatedMeasurementGUI;

// What the frame asks the online-analysis window of its type about the export of the photon
// file after a run; a window without the export does not implement it.
class IWJFExportChoice {
 public:
  virtual ~IWJFExportChoice() = default;
  virtual bool ExportWJFChecked() const = 0;
  virtual std::string GetExportPath() const = 0;
};

enum TExtButtonID : uint8_t { ebFIT = 0, ebLiveConfig = 1, ebMeasSettings = 2 };
// How the preparation sets the power of the lasers it switches on.
enum TSetLaserPower : uint8_t { lpNoChange, lpFullPower, lpSmallestPulse };

// The item role of the fluorophore list that holds the item's dye-library entry.
inline constexpr int kChromophoreEntryRole = Qt::UserRole + 1;
// Draws an item of the fluorophore list: its dye's colour as a disc before the name, a FRET pair
// as the donor's left and the acceptor's right half; items without a dye as usual.
class TChromophoreItemDelegate : public QStyledItemDelegate {
 public:
  explicit TChromophoreItemDelegate(QObject* Parent = nullptr);
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
};

// The dye chooser shared by every measurement frame; null until the program (or a test) sets it.
TChromoForm* MeasChromoForm();
void SetMeasChromoForm(TChromoForm* Form);

// What the save dialog of user settings gives back: the name, comment and icon entered and the
// categories ticked; it gets the names of the frame's settings to offer.
struct TUserSettingsSaveRequest {
  std::vector<TUserSetting*> OldNames;
  std::string Name;
  std::string Comment;
  QImage Icon;
  std::array<bool, kUserSettingsCategoryCount> Checked{};
};
// The user-settings dialogs of the program, which the main window fills: the save dialog (true
// on OK), the password prompt of a protected setting, the set-password dialog (true with the
// new password) and the settings list for a frame. Empty ones make the command unavailable (a
// protected setting then stays closed).
struct TUserSettingsDialogHooks {
  std::function<bool(TUserSettingsSaveRequest& Request)> Save;
  std::function<bool(TUserSetting* Setting)> AskForPass;
  std::function<bool(std::string& NewPassword)> SetPass;
  std::function<void(TMeasBaseFrame& Frame)> ShowList;
};
extern TUserSettingsDialogHooks UserSettingsDialogHooks;

// The long name of a measurement type's frame class, as the main window's table of types names
// it ("Measurement GUI" for a class outside the table).
void RegisterMeasTypeName(const std::string& FrameClass, const std::string& LongName);
std::string MeasGUIName(const std::string& FrameClass);

// Whether a frame prepares the instrument for its chosen dyes right now (GUI thread).
bool DyePreparationRunning();

class TMeasBaseFrame : public QWidget {
  // The single-molecule type parks and resumes series between the steps of the base's run.
  friend class TMeasSingleMolFrame;
  // The FRAP type runs its bleaching and post-bleach stages with the pieces of the base's run.
  friend class TMeasFRAPFrame;

 public:
  // Builds the frame's controls; the registry (CreateMeasFrame) then calls Construct, which runs
  // the steps that the measurement types take part in.
  explicit TMeasBaseFrame(QWidget* Owner = nullptr);
  ~TMeasBaseFrame() override;

  // The rest of the construction, with the virtual steps of the types: the header panels, the
  // settings windows, the arrangers and edits, and the settings of each category. Runs once.
  void Construct();
  bool Constructed() const { return FConstructed; }

  // The frame's class name ("TMeasFLIMFrame"), which user settings name as their type.
  virtual std::string ClassName() const = 0;
  virtual void OpenMeasurementGUI();
  virtual void CloseMeasurementGUI();
  // The session ends while a run records (the instrument is already safe): the run stops, and its
  // photon files and the views' results so far go into its folder's catalog and the overview, as
  // a stop would store them. The devices are left as they are.
  void StoreRunAtSessionEnd();
  // Docks the overview in the frame's right-hand space and hooks its events.
  virtual void SetOverViewPanel(QWidget* Panel);
  // Stores the camera and brings its live view into the frame half a second later.
  virtual void SetFocusCamera(TCamera* Camera);
  virtual bool HasX2Menu() const { return true; }
  virtual void ExternalButtonClick(TExtButtonID Button);
  // Lets "Auto Align" glow while the major dichroic is not the one the system was aligned for.
  virtual void CheckNeedAlignment();
  // The "Auto Align" button; the auto-alignment window is not part of this program yet.
  virtual void StartAutoAlignClick(QObject* Sender);
  // Re-applies the scan speed and hands the active scanner to the overview.
  virtual void ScannerChanged();
  // Loads a user setting's elements into the frame; refused (with a message) while a run goes
  // on; false without a settings element.
  virtual bool LoadUserSettings(TUserSetting* Setting);
  // "Save": the save dialog, then a new user setting of the ticked categories (asking before it
  // overwrites one of the same name).
  void SaveUserSettingsClick(QObject* Sender);
  // "Delete" (and the Delete key): the focused setting after a confirmation and, when it is
  // protected, its password.
  void DeleteUserSettingMenuClick(QObject* Sender);
  // "Protect": a new password for the focused setting (its old one first when it has one).
  void Protect1Click(QObject* Sender);
  // "Settings List ...": the list window of the program for this frame.
  void SettingsListMenuClick(QObject* Sender);
  // The handles of a category's settings, appended.
  virtual void GetSettingsList(TUserSettingsCategories Category, THandleList& List) const;
  // A user setting's "DeviceStatus" element: only writable automation fields with a value of
  // their type inside their limits reach the instrument, each logged; the rest is skipped and
  // logged. False when the instrument refused.
  bool LoadDeviceStatus(pugi::xml_node Element);
  // "Reset": no fluorophores and no analysis channels, the detectors without their dyes, and
  // every category of the frame at its defaults.
  void ResetUserSettingsClick(QObject* Sender);
  // The user settings of the frame's type in the list, in the chosen order.
  virtual void RedoSettingsList();
  // "Sort By ...": the list in that order from now on.
  void SortByClick(TUserSettingSort Sort);
  TUserSettingSort SettingsSort() const { return FSettingsSort; }
  // A double click on an item of the list loads its setting.
  void SettingsViewDblClick(QTreeWidgetItem* Item);
  // The setting an item of the list stands for, or null.
  TUserSetting* SettingOfItem(const QTreeWidgetItem* Item) const;
  virtual bool IsMeasurementRunning() const { return FIsMeasurementRunning; }
  // A start is under way (its device work on the run worker), also after a stop was asked.
  bool RunStartUnderWay() const { return FRunStarting; }
  // A device-control message, while the frame is shown: the detectors, the alignment reminder,
  // the OD buttons, the iris and the laser rate follow the instrument. A rate change during a
  // run waits for its end.
  virtual void AutoEvent(PDVDCMessage Msg);
  // The TCSPC sync divider and resolution from the laser driver's mode and rate.
  void ApplyLaserRate();
  bool LaserRatePending() const { return FLaserRatePending; }
  // A run is live or starting: the unit's divider and resolution stay as its photons need them.
  bool RunHoldsTheUnitSettings() const;
  // A change of the scan or run settings that the user makes while the GUI thread waits for a
  // device job (a start's preparation, a stop) would write them under the job that reads them:
  // Change is then made once the wait is over (one per Key, the last asked) and the call returns
  // true; otherwise it returns false and the caller makes the change now.
  bool PutOffWhileDevicesWork(const char* Key, std::function<void()> Change);
  // The control pad's axes and buttons in the frame's context.
  virtual void JoyPosition(double X, double Y, double Z, double R, double U);
  virtual void JoyButtons(uint32_t Buttons);
  // "Enabled" of the control pad: joystick mode of the stage on (only with a stage and a game
  // pad) or off; then AfterJoyEnabled.
  void JoyEnabledClick();
  virtual void AfterJoyEnabled(bool Enabled) { (void)Enabled; }

  // ---- the camera and focus side ----
  void CameraStartupTimerTimer();
  void CamPanelDblClick();
  // The OD buttons: their positions of the focus camera's filter wheel, which is down, a click,
  // and which glows.
  void GetCamFilter();
  void GetCamFilterPos();
  void CamODClick(QToolButton* Button);
  void SetODGlow(QToolButton* Button);
  // Lets the OD button glow that brings the focus picture into range: the picture and its
  // advice are worked out off the GUI thread, the glow follows when they are done.
  void CamIntTestTimerTimer();
  // Waits for the focus picture in flight, if any, and drops its result.
  void StopFocusPictures();
  // A focus picture on the overview, in the focus images entry: taken off the GUI thread, after
  // the picture in flight, and stored once it is there.
  void SnapshotClick();
  void StoreFocusSnapshot(const std::optional<QImage>& Picture);
  void OnFocusPosChanged();
  void EnableAutoFocusClick();
  // The z (µm) of the piezo scanner, or else the active one, when it reports one.
  void ShowFocalPlane();
  // "Transmission", "Epi" and "DIC": the find-sample window in that mode.
  void TransmissionButtonClick(QObject* Sender);
  // The panels' resizes: the focal-plane edit as wide as its panel, the excitation-beam settings
  // at most kFocusConfigWidth wide and centred under the focus control.
  void FocalPlanePanelResize();
  void FocusGUIPanelResize();
  static constexpr int kFocusConfigWidth = 450;
  // Disables the controls that could start another run, and enables them again.
  virtual void BlockGUIForMeas(bool Block);
  // Unticks the joystick box and enables it as given.
  virtual void JoystickAvail(bool Available);
  // Docks the shared on-screen joystick in the control pad's panel, or takes it out (null).
  virtual void SetVirtualJoy(TVirtualJoystick* Joy);
  // The speed bar's new pixel dwell time, into the active scanner's scan parameters.
  virtual void SpeedBarChange(QObject* Sender);

  // The checks before a start or preview; every refusal is shown and answers false.
  // The interlock (also logged), and whether a busy device may be ignored (the user says).
  static bool CheckInterlockStatus();
  static bool CheckDeviceBusy();
  // The sync in T3 mode, the analysis channels and the light path.
  virtual bool IsImageMeasurementAllowed();
  virtual bool IsPointMeasurementAllowed();
  // The calibration slip mirror, the pinhole LED and the side port do not block the light, or
  // the user starts anyway (asked only when the run was not started from outside).
  virtual bool SystemSetUpForMeasurement();
  // Switches the TCSPC inputs no analysis channel uses off for the run, and all on after it.
  void BlockNotUsedTCSPCChannels();
  void UnBlockAllTCSPCChannels();
  // Which TCSPC inputs each analysis channel of the arranger uses.
  TTCSPCChannelUse AnalysisChannelUse() const;

  // The size buttons: a square image of the button's count.
  void SizeButtonClick(QObject* Sender);
  // The chosen size: X in the low 32 bits, Y in the high ones.
  uint64_t GetImageSizeSettings() const;
  // The glow button over a size or OD button, or null.
  TGlowButton* GetPlastered(QToolButton* Button) const;
  // Lets the size button glow that samples the scan width at 125 nm per pixel.
  virtual void CheckNyquist();
  // The pixel dwell time (s) of the speed bar's position for the active scanner.
  double ImageScanSpeed() const;
  // The axes, pixel counts and dwell time of the active scanner for a scan of that style.
  virtual void GetScannerOptions(TSelectionStyle Style);
  // "...": the custom size dialog, whose pixels the scanner and the overview's aspect take.
  void SizeCustomButtonClick(QObject* Sender);
  // "Clear Points": the overview's point selections go.
  virtual void ClearPointsClick(QObject* Sender);
  // "Add Point": warns on a scanner without XY element, then arms the point selection.
  virtual void SetPointsButtonClick(QObject* Sender);
  // "New Sample": the new-sample dialog on the manager's workspaces, modal.
  void NewSampleButtonClick(QObject* Sender);

  // The description of the run into every analysis of the measurement: fluorophores, analysis
  // channels, lasers on and detectors.
  virtual void AddTagsToRawData(TMeasurement& Measurement);
  // The tags' input from the arranger, the frame's lasers and detectors and the PIE windows.
  TRawDataTagInput RawDataTagInput() const;
  // New smart bin widths from the count-rate analysis of the run just stopped (null: estimate).
  void CalculateNewBinWidth(TCountRateAnalysis* CRM);
  // A new set of bin widths when none was computed yet, the stored one no longer spans a PIE
  // window or came from an estimate: from a short look of the unit at the sample, which finds
  // the response wherever it lies in the period. When the look shows no decay, the estimate's
  // even bins are used, and for a run that stores them (`Storing`) the user is told before it and
  // may give up the start: false then.
  bool RenewStaleBinWidth(bool Storing);
  // The look: the beam on the middle of the image's area, the laser and the shutters as a run has
  // them; true when the new widths come from its decay.
  bool LookForTheResponse(TTCSPCDevice& Device, int32_t PIEWindows);
  // The instrument set-up from the chosen fluorophores (SelectedEntries): the virtual channels,
  // the laser rate and sync divider, and the one transaction the prepare-system window runs.
  virtual void PrepareDevicefromChromophores();
  // The index of a laser assembly in LaserList (its PIE index); 0 when absent.
  int32_t FindLaserPIEIdx(const TLaserAssembly* Laser) const;
  // The PIE window of the arranger's laser: its rank among the lasers on; -1 when off.
  int32_t PIEIdxToRealPIE(int32_t Index) const;
  // The TCSPC resolution from the laser rate and the PIE windows of the lasers that are on.
  virtual bool ConfigPIEMaker();
  // The laser mode, every laser off (one wait for all), then the selector's lasers on with their
  // power in the transaction; false only when the laser mode cannot be set. `Text` names a
  // laser that stayed on.
  virtual bool EnableLasers(uint64_t Transaction, bool Enable, std::string& Text);
  virtual TSetLaserPower GetSetLaserPower() const { return lpFullPower; }
  // The laser assembly of the arranger's laser `Index`, or null (an external laser).
  TLaserAssembly* ArrangerLaserAssembly(int32_t Index) const;
  // The external laser of the arranger's laser `Index`, or null (an internal one).
  TCustomLaser* ArrangerExternalLaser(int32_t Index) const;
  // The major dichroic position whose filter reflects every selected laser (calibrated for
  // circular light when there is a polarisation controller; the current one preferred), in the
  // transaction; false with `Text` when none does.
  virtual bool SelectMajorDichroic(uint64_t Transaction, std::string& Text);
  // The hint appended to the preparation's errors.
  virtual std::string PrepareChromophoreAddErrorMsg() const;
  // The selector of the virtual channels, made on first use.
  TVirtualChannelSelector& VCS();
  // The dye-library entries of SelectedChromophores, in list order.
  std::vector<std::shared_ptr<TChromophoreEntry>> SelectedEntries;
  // The most dyes the chooser offers, and its selection mode (a TChromophoreSelectionMode).
  virtual void GetChromophoreLimits(int32_t& MaxCount, int32_t& Mode) const;
  // "Show List": the chooser with the frame's list; what the user confirms becomes the list and
  // the instrument's set-up.
  virtual void ChromophoreListClick(QObject* Sender);
  // The fluorophore list, the arranger's analysis channels and the external lasers' states into
  // a user setting's element, and back (unknown dyes and bad indices are skipped and logged).
  void ChromophoreToXML(pugi::xml_node Node) const;
  void ChromophoreFromXML(pugi::xml_node Node);
  // Replaces the list with these entries (and SelectedEntries with them).
  void SetSelectedChromophores(const std::vector<std::shared_ptr<TChromophoreEntry>>& Entries);
  // The PIE windows of the next run (the frame's own).
  TPIEMaker& PIEMaker() const { return *FPIEMaker; }

  // ---- the run: starts, the 500 ms timer, stops and series ----
  // Watches the run: interlock, TCSPC errors, the end of the run or a stop request.
  virtual void MeasTimerTimer();
  // Stops the run and stores it: raw files and the live views' results into the catalog, the
  // entry to the overview, the catalog written and released, the instrument given back.
  virtual void StopMeasurement();
  // Ends a preview; nothing is stored.
  virtual void StopOscilloscopeMeasurement();
  virtual void FinishMeasurement();
  // Frees the measurement object and, when asked, the series and the catalog reference.
  virtual void ClearMeasurement(bool ClearSeriesAsWell);
  // Stores every live view's data into the current catalog and lists its results in the entry.
  virtual void FillMeasEntry(overview::TMeasEntry* Entry, TVMRObject* RawWJF, TVMRObject* RawSDVR);
  // The tag handler of every stored data object.
  virtual void AddTagsToVMR(TLiveViewBase* Sender, TVMRObject* VMRO);
  // Copies the photon file into the online-analysis window's export folder when chosen.
  virtual void ExportWJF();
  // The stop's progress, from the FIFO's fill level the run worker saw.
  void WaitForStopEvent(int32_t BufferFill);
  // A new measurement object of the active devices with its count-rate analysis.
  virtual void InitMeasurement();
  // The folders of the next image or point measurement; empty cancels the start. Types may make
  // CurrentSeries here.
  virtual std::string GetImageMeasurementName();
  virtual std::string GetPointMeasurementName();
  // The stop conditions of the frame into the scanner, the TCSPC unit and the count rates.
  virtual void GetSettingsForImageMeasurement();
  virtual void GetSettingsForPointMeasurement();
  virtual std::vector<bool> StopConditionsTiling() const;
  // True when a flag is set, else the user's answer to the question.
  virtual bool ContinueWithoutStopCondition(const std::vector<bool>& Flags);
  virtual bool CheckScanDirForTiling() { return true; }
  virtual void StartSinglePointMeasurement();
  virtual void StartNextImageSeriesMeasurement();
  virtual void StartNextPointSeriesMeasurement();
  // Stores the finished series step and starts the next, or ends the series.
  virtual void StopAndNextMeasurement();
  virtual void WaitSeries();
  virtual void MultiPointEvent();
  // The decay view of the run (sliding decays for a preview), one curve per detector channel
  // and PIE window, handed to the overview: its index there, or -1 outside T3 mode.
  virtual int32_t CreateLiveTCSPC(bool Visible, bool DoFitting, const std::string& ExportPath);
  // The count-rate traces of the run, at most four a view, each channel once: the index of the
  // first view handed to the overview.
  virtual int32_t CreateTimeTrace(bool Visible, double TraceBinWidth);
  // The run time read-outs; the timer calls it every tick.
  virtual void UpdateMeasTime(bool Point);
  // The header buttons' handlers.
  virtual void ImageStartButtonClick(QObject* Sender);
  virtual void ImagePreviewButtonClick(QObject* Sender);
  virtual void PointStartButtonClick(QObject* Sender);
  virtual void PointPreviewButtonClick(QObject* Sender);
  bool IsOsciRun() const { return IsOsciMeasurement; }
  bool IsImageRun() const { return IsImageMeasurement; }
  // The progress panel of a stop that waits; null otherwise.
  TProgressPanel* StopProgressPanel() const { return StopPG.get(); }

  void SetIconTag(int32_t Tag) { FIconTag = Tag; }
  int32_t IconTag() const { return FIconTag; }
  QWidget* OverViewPanel() const { return FOverViewPanel; }
  IOverviewPanel* OverView() const;
  TCamera* FocusCamera() const { return FFocusCamera; }
  std::string MeasGUIName() const { return vsk::MeasGUIName(ClassName()); }
  bool StartedExternally() const { return FStartedExternally; }
  void SetStartedExternally(bool Value) { FStartedExternally = Value; }
  QString ImgSeriesStatus() const { return ImgGUIHdr != nullptr ? ImgGUIHdr->SeriesStatus() : QString(); }
  void SetImgSeriesStatus(const QString& Text);
  bool ImgSeriesStatusVisible() const { return ImgGUIHdr != nullptr && ImgGUIHdr->SeriesStatusVisible(); }
  void SetImgSeriesStatusVisible(bool Value);
  QString PointSeriesStatus() const {
    return PointGUIHdr != nullptr ? PointGUIHdr->SeriesStatus() : QString();
  }
  void SetPointSeriesStatus(const QString& Text);
  bool PointSeriesStatusVisible() const {
    return PointGUIHdr != nullptr && PointGUIHdr->SeriesStatusVisible();
  }
  void SetPointSeriesStatusVisible(bool Value);
  // The pixel counts of the next image (the size buttons' choice).
  void SetImageSize(int32_t X, int32_t Y) {
    FImagePixX = X;
    FImagePixY = Y;
  }
  int32_t ImagePixX() const { return FImagePixX; }
  int32_t ImagePixY() const { return FImagePixY; }
  // The settings handles of a category.
  const THandleList& SettingsList(TUserSettingsCategories Category) const { return FSettingsList[Category]; }

  // The designer's controls.
  QWidget* ActionPanel = nullptr;
  // The settings column (fluorophores, sample, user settings, lasers and detectors) scrolls when
  // its boxes are taller than the frame.
  QScrollArea* ActionScroll = nullptr;
  QWidget* BaseSettingsPanel = nullptr;
  QGroupBox* ChromophoreBox = nullptr;
  QPushButton* StartAutoAlign = nullptr;
  QPushButton* ChromophoreList = nullptr;
  QTreeWidget* SelectedChromophores = nullptr;
  QGroupBox* SampleBox = nullptr;
  QLabel* ZEditLabel = nullptr;
  QWidget* FocalPlanePanel = nullptr;
  QWidget* CamPanel = nullptr;
  QWidget* CamTopPanel = nullptr;
  QPushButton* Snapshot = nullptr;
  QWidget* CameraODPanel = nullptr;
  std::array<QToolButton*, 4> CamOD{};
  QCheckBox* EnableAutoFocus = nullptr;
  QPushButton* TransmissionButton = nullptr;
  QPushButton* EpiButton = nullptr;
  QPushButton* DICButton = nullptr;
  QWidget* FocusGUIPanel = nullptr;
  QPushButton* NewSampleButton = nullptr;
  QGroupBox* SettingsBox = nullptr;
  QPushButton* SaveUserSettings = nullptr;
  QPushButton* ResetUserSettings = nullptr;
  QTreeWidget* SettingsView = nullptr;
  QGroupBox* ApplicationBox = nullptr;
  QComboBox* AppCbx = nullptr;
  QGroupBox* ControlPadUnit = nullptr;
  QWidget* VirtualJoystickPanel = nullptr;
  QCheckBox* JoyEnabled = nullptr;
  QCheckBox* UseTurbo = nullptr;
  // The start column scrolls when its boxes are taller than the frame (a small screen).
  QScrollArea* MeasStartScroll = nullptr;
  QWidget* MeasStartPanel = nullptr;
  QGroupBox* StartBox = nullptr;
  QWidget* ImagingPanel = nullptr;
  QLabel* FrameNum = nullptr;
  QLabel* MaxCountsPerPix = nullptr;
  QLabel* MeasTimeLabel = nullptr;
  QWidget* FrameLimitPanel = nullptr;
  QWidget* PhotonLimitPanel = nullptr;
  QWidget* TimeLimitPanel = nullptr;
  QWidget* SizePanel = nullptr;
  QToolButton* Size512 = nullptr;
  QToolButton* Size256 = nullptr;
  QToolButton* Size128 = nullptr;
  QToolButton* Size64 = nullptr;
  QToolButton* Size1024 = nullptr;
  QToolButton* SizeCustomButton = nullptr;
  QCheckBox* UseFrameLimit = nullptr;
  QCheckBox* UsePhotonLimit = nullptr;
  QCheckBox* UseTimeLimit = nullptr;
  QWidget* PointPanel = nullptr;
  QLabel* MeasTimeLabelP = nullptr;
  QPushButton* ClearPoints = nullptr;
  QPushButton* SetPointsButton = nullptr;
  QWidget* PhotonLimitPanelP = nullptr;
  QWidget* TimeLimitPanelP = nullptr;
  QCheckBox* UsePhotonLimitP = nullptr;
  QCheckBox* UseTimeLimitP = nullptr;
  QWidget* UserPanel = nullptr;
  QGroupBox* AdditionalBox = nullptr;
  QWidget* OVSpace = nullptr;
  QTimer* MeasTimer = nullptr;
  QTimer* CameraStartupTimer = nullptr;
  QTimer* CamIntTestTimer = nullptr;
  QTimer* IrisTimer = nullptr;
  TImageList MeasIcons;

  // Made by Construct.
  TVirtualJoystick* Joy = nullptr;
  std::vector<TGlowButton*> FSizeGlowButtons;
  std::vector<TGlowButton*> FODGlowButtons;
  TGlowButton* AutoAlignGlow = nullptr;
  TFloatParamEdit* EditZPos = nullptr;
  TFocusControl* EditFocus = nullptr;
  TConfigGUIBaseWin* ConfigGUIWin = nullptr;
  QWidget* OnlineConfigGUIWin = nullptr;  // the online-analysis window of the type, when it has one
  TFitterConfigBaseWin* FitConfigWin = nullptr;
  TCollectorPanel* CollectorPanel = nullptr;
  std::vector<TLaserAssembly*> LaserList;
  std::vector<TDetectorAssembly*> DetectorList;
  TConfigPanel* ConfigPanel = nullptr;
  TDragFloatEditFrame* VarPSF = nullptr;
  TScanningGUIHeaderPnl* ImgGUIHdr = nullptr;
  TMeasGUIHeaderPnl* PointGUIHdr = nullptr;
  TGroupBoxArranger* MeasArranger = nullptr;
  TExDetArranger* SetupArranger = nullptr;
  TIntParamEdit* FrameLimitEdit = nullptr;
  TIntParamEdit* PhotonsLimitEdit = nullptr;
  TFloatParamEdit* TimeLimitEdit = nullptr;
  TFloatParamEdit* PhotonsLimitEditP = nullptr;
  TFloatParamEdit* TimeLimitEditP = nullptr;

 protected:
  THandleList& MutableSettingsList(TUserSettingsCategories Category) { return FSettingsList[Category]; }
  // A frame without the base's controls (the placeholder of a missing type).
  struct TBareFrame {};
  TMeasBaseFrame(QWidget* Owner, TBareFrame);

  // The virtual steps of the construction.
  virtual void CreateDynamicGUIElements();
  // Every measurement type makes or assigns its windows here; none in the base.
  virtual void CreateConfigWindows();
  // The settings of a category: registered, reloaded (from a user setting's element, or the
  // store when null), stored and reset; the base does this for its settings window's settings
  // under the frame's class name.
  virtual void InitConfig(TUserSettingsCategories Category);
  virtual void ReloadSettings(TUserSettingsCategories Category, pugi::xml_node Node);
  virtual void StoreConfig(TUserSettingsCategories Category);
  virtual void ResetSettings(TUserSettingsCategories Category);
  // The types' analyses and live views of an image or point run, and the series' traces;
  // nothing in the base.
  virtual void SetImageAnalyses() {}
  virtual void SetPointAnalyses() {}
  virtual void SetImageSeriesAnalyses();
  virtual void AnalysisChannelsChanged() {}
  // The focal plane to the edit's z, waited for.
  virtual void ZPosChanged(QObject* Sender);
  // Every input channel's iris to the excitation-beam diameter; the focus control follows.
  virtual void VarPSFApply(QObject* Sender);
  // The focus control stops showing movement once the last iris, tube lens and pinhole are still.
  virtual void IrisTimerTimer();
  virtual void PrepareSystemScanner(uint64_t Transaction) { (void)Transaction; }
  // The polarisation controller to its calibrated linear default; false without one.
  virtual bool PreparePolarisation(uint64_t Transaction);
  // Sets the selector's mode before the fluorophores are added; nothing in the base.
  virtual void PrepareVirtualChannels(TVirtualChannelSelector& Selector) { (void)Selector; }
  virtual void GetDefaultSettings();
  // The dwell, line and frame times and the pixel size of the active scanner.
  virtual void RecalcTime();
  // The detectors' wavelength ranges and polarisation from the detection path's filters.
  virtual void UpdateDetectorLimits();
  // The arranger's detectors switched on or off: the instrument's detectors follow.
  virtual void DetectorChangeEvent();
  // The focus control and "Var. PSF" follow the first iris.
  virtual void UpdateFocusPos();
  // The overview's view or scan range changed: the settings window's scanner position follows.
  virtual void ScanRangeEvent();
  virtual void SelectionChanged() {}
  // The overview deletes the entry of the last run: a measurement object that no longer runs
  // goes.
  virtual void OverViewDeleteMeasurement();
  virtual void OverViewActiveEntryChanged() {}
  // The comment and rating of the running measurement (or series), from the settings window's
  // button; an error box without one.
  virtual void CommentEdit(QObject* Sender);
  // The autofocus was switched on or off: the focal plane is the user's only while it is off.
  virtual void AutoFocusChange(bool Enabled);
  // The frame's own choice of the measurement type in its combo box.
  void AppCbxClick();
  // Lets the size button of that count glow.
  void SetSizeGlow(QToolButton* Button);

  bool FIsMeasurementRunning = false;
  // A start of an image or point run or of a preview is under way (its checks and device work
  // run on the run worker while the window answers); a click on a start or preview button
  // meanwhile asks for a stop, which the timer's first tick of the started run carries out.
  bool FRunStarting = false;
  bool FStopAskedDuringStart = false;
  bool StopAskedDuringStart() const;
  void AskStopDuringStart();
  // For the time of a start's handler: the start is under way.
  class TStartUnderWay {
   public:
    explicit TStartUnderWay(TMeasBaseFrame& AFrame);
    ~TStartUnderWay();

   private:
    TMeasBaseFrame& Frame;
  };
  // For the time of a start's device work: the run's start button is its Stop, enabled.
  class TStartingButton {
   public:
    explicit TStartingButton(TMeasBaseFrame& AFrame);
    ~TStartingButton();

   private:
    TMeasBaseFrame& Frame;
    TMeasGUIHeaderPnl* Header;
    QString Caption;
    bool WasEnabled = false;
  };
  bool FLaserRatePending = false;
  std::vector<std::pair<std::string, std::function<void()>>> FPutOff;
  QPointer<QTimer> FPutOffTimer;
  bool IsImageMeasurement = false;
  bool IsOsciMeasurement = false;
  bool FDisableFocusPosEvent = false;
  bool HasFRETChannels = false;
  // The entry being filled while a run is stored; null otherwise.
  overview::TMeasEntry* CurrMeasEntry = nullptr;
  std::unique_ptr<TProgressPanel> StopPG;

 private:
  // The pieces of the starts and stops.
  bool StartImageRun(TCoordsResult Result, const TTilingPlan& Plan);
  void StartPointRun();
  void StartImagePreview();
  void StartPointPreview();
  void StartCleanUp();
  void PreviewCleanUp(TMeasGUIHeaderPnl* Header);
  void RequestStop(TMeasGUIHeaderPnl* Header);
  bool PrepareRun(const char* LogPrefix);
  bool StartRun(const char* LogPrefix);
  // True, with its log line, once the session's end holds the device writes: the start in
  // progress gives up instead of preparing and starting the devices.
  bool StartCancelledBySessionEnd() const;
  // "Preview" or "Measurement", for the start's log lines.
  std::string RunKind() const;
  // The overview shows the live views and the timer watches the run.
  void GoLive();
  bool MakeImageAnalyses();
  // The start's checks of the scan: no z scan under the autofocus, valid scan parameters, and a
  // preview's selection handed to the scanner with the interlock closed.
  bool ZScanAllowed();
  bool ScanParameterValid(bool Log);
  bool PreviewSelectionTaken(TSelectionStyle Style, const char* Refusal);
  void StartPreviewRun(TMeasGUIHeaderPnl* Header);
  bool MeasTimerRunning() const;
  void ApplyPhotonLimit();
  void ApplyTimeLimit(bool Use, double Seconds);
  void ApplyFrameAccumulation(int32_t Accumulation);
  bool SumFramesChosen() const;
  void TakeZFromScanner();
  std::string MeasName(const std::string& DefaultName) const;
  std::string OverviewBaseFolder() const;
  TCoordsResult TransferSelection(TSelectionStyle Style, TCoordsOptions Options, TTilingPlan& Plan);
  void SetLiveDisplay(bool Active);
  void SetDisplayMode(TOverviewMode Mode);
  void SetSeriesStatusOfRun(const QString& Text);
  void SetStartCaptions(const QString& Caption);
  void SetStartButtonsEnabled(bool Enabled);
  // The catalog of a new folder; a folder this start made goes again when the start fails.
  bool CreateRunCatalog(const std::string& Folder);
  void RemoveUnusedFolder();
  void StopRunAndWait(bool ForceStop);
  void ParkScanner();
  void StoreRawObjects(TVMRObject*& RawWJF, TVMRObject*& RawSDVR);
  // The stopped run's photon files, its measurement entry with the views' results and the
  // overview's entry, into the run's catalog, which is then let go.
  virtual void StoreRunInCatalog();
  bool FillMeasEntryChecked(overview::TMeasEntry* Entry, TVMRObject* RawWJF, TVMRObject* RawSDVR);
  void SaveFolderIcon(TVMRObject& Result);
  // The pieces of a series step: its status and measurement object (answers the live view
  // shown), its preparation and its start; a failure is kept in FStepFailed.
  int32_t BeginSeriesStep();
  // The stop conditions and the raw files of an image step of the series.
  void SetUpSeriesImageStep();
  bool PrepareSeriesStep();
  void StartSeriesStep(const char* StartedText);
  void StoreSeriesStep();
  // A live curve's name ("<prefix><word><detector>", " Channel: <n>" on an array) and colour.
  std::string LiveCurveName(const std::string& Prefix, const char* DetectorWord, int32_t Detector,
                            int32_t TCSPCChannel) const;
  TColor LiveCurveColor(int32_t PIEWindow, int32_t Detector) const;
  std::unique_ptr<overview::TMeasEntry> TakeSeriesEntry();

  std::string FCreatedFolder;
  // Why the last series step failed; empty when it did not.
  std::string FStepFailed;
  // The series' entry until the final stop hands it to the overview.
  std::unique_ptr<overview::TMeasEntry> FSeriesEntry;

  void BuildDesignerControls();
  // The oscillator's laser mode, the calibration slip mirror and the pinhole LED as a
  // measurement needs them.
  void PrepareInstrumentForMeasuring();
  void FillAssemblyLists();
  // The start column's scroll area scrolls once its shown boxes are taller than the frame.
  void FollowStartColumnHeight();
  // The same for the settings column.
  void FollowSettingsColumnHeight();
  // The wheel over a column's combo and spin boxes scrolls the column unless the box has the focus.
  void ScrollColumnsOverTheirChoices();
  // Takes the overview and the joystick out before Qt frees the children.
  void ReleaseSharedChildren();
  // The analysis channels, detectors and detector filters of the selector's virtual channels.
  void AssignAnalysisChannels(uint64_t Transaction);
  // The pinhole LED dark and out of the path and the calibration slip mirror at its measuring
  // position, in the transaction.
  void PrepareLightPath(uint64_t Transaction);
  // The selector's beam splitters and emission filter of the detection path, in the transaction.
  void SetBeamSplitters(uint64_t Transaction);
  // Every laser of the arranger off in one transaction of its own (an external laser by its
  // input channel's shutter); false with `Text` when one is still on afterwards.
  bool SwitchUnusedLasersOff(std::string& Text);
  // One info line per virtual channel: dye, laser and the chosen detector filters.
  void LogVirtualChannels();
  // The intensity of the smallest pulse of a laser line (percent).
  double SmallestPulsePower(int32_t Wavelength) const;

  std::array<THandleList, kUserSettingsCategoryCount> FSettingsList;
  // The frame's own settings in the GUI settings store (0 until registered).
  uint64_t SettDropArea = 0, SettSpeedBar = 0, SettCustomSize = 0, SettDefSize = 0, SettSizeRatio = 0,
           SettUseFrameLimit = 0, SettFrameLimit = 0, SettUseTimeLimit = 0, SettTimeLimit = 0,
           SettUsePhotonLimit = 0, SettPhotonLimit = 0, SettUsePhotonLimitP = 0, SettPhotonLimitP = 0,
           SettUseTimeLimitP = 0, SettTimeLimitP = 0;
  // The frame's own part of each category step (layout, speed, size and stop conditions).
  void InitFrameSettings(TUserSettingsCategories Category);
  void StoreFrameSettings(TUserSettingsCategories Category);
  void ReloadFrameSettings(TUserSettingsCategories Category);
  void ResetFrameSettings(TUserSettingsCategories Category);
  TUserSettingSort FSettingsSort = ussLastUsed;
  int32_t FIconTag = -1;
  QWidget* FOverViewPanel = nullptr;
  TCamera* FFocusCamera = nullptr;
  // Takes the intensity test's and the snapshots' pictures; made at the first one.
  std::unique_ptr<TFocusSnapWorker> FSnapWorker;
  std::unique_ptr<TImagesEntry> FFocusImages;
  bool FJoyContextPushed = false;
  // Connects the camera, focus and control-pad controls (end of Construct).
  void WireCameraSide();
  bool FStartedExternally = false;
  bool FConstructed = false;
  bool FBare = false;
  int32_t FImagePixX = 256;
  int32_t FImagePixY = 256;
  std::unique_ptr<TPIEMaker> FPIEMaker;
  std::unique_ptr<TVirtualChannelSelector> FVCS;
};

// The frame of a type whose class is not built into this program: it shows and logs that the
// type is not available.
class TUnavailableMeasFrame : public TMeasBaseFrame {
 public:
  TUnavailableMeasFrame(std::string FrameClass, const std::string& LongName, QWidget* Owner);
  std::string ClassName() const override { return FClassName; }
  void OpenMeasurementGUI() override;
  void CloseMeasurementGUI() override { ++FClosed; }
  void SetOverViewPanel(QWidget* Panel) override { (void)Panel; }
  void ScannerChanged() override {}
  bool HasX2Menu() const override { return false; }
  void ExternalButtonClick(TExtButtonID) override {}
  int32_t Opened() const { return FOpened; }
  int32_t Closed() const { return FClosed; }

 private:
  std::string FClassName;
  std::string FLongName;
  int32_t FOpened = 0;
  int32_t FClosed = 0;
};

using TMeasFrameFactory = std::function<TMeasBaseFrame*(QWidget* Owner)>;
// A measurement type's frame class; a later registration of the same name replaces it.
void RegisterMeasFrameClass(const std::string& ClassName, TMeasFrameFactory Factory);
void UnregisterMeasFrameClass(const std::string& ClassName);
// A new, constructed frame of that class, or the placeholder that names `LongName`. A frame whose
// construction fails is freed and the exception passed on.
TMeasBaseFrame* CreateMeasFrame(const std::string& ClassName, const std::string& LongName, QWidget* Owner);

// The measurement-type registry: one frame slot per type for the whole run, the chosen type, the
// list of the types' long names with their row, and the on-screen joystick the frames share.
class TMeasCentral {
 public:
  static constexpr int32_t kSlots = 101;
  // The control-pad context of a measurement frame that holds the shared joystick.
  static constexpr int32_t kJoyContext = 3;

  TMeasCentral();
  // Frees every frame left in a slot (the slot cleared first) and the joystick.
  ~TMeasCentral();
  TMeasCentral(const TMeasCentral&) = delete;
  TMeasCentral& operator=(const TMeasCentral&) = delete;

  int32_t ChooseType() const { return FChooseType; }
  // Remembers the type and opens it on the next idle of the event loop through FOnTitleClick;
  // calls before that idle only change the type.
  void SetChooseType(int32_t Type);
  bool SwitchPending() const { return FIdlePending; }
  void ChooseTypeClick();

  // Forwarded to the shown frame; dropped when none is shown (or outside the pad's context).
  void AutoEvent(void* Obj, PDVDCMessage Msg);
  void JoyPositions(double X, double Y, double Z, double R, double U, int32_t Context);
  void JoyButtonClick(uint32_t Buttons, int32_t Context);

  std::array<TMeasBaseFrame*, kSlots> FMeasGUIs;  // owned
  int32_t FChooseType = -1;
  std::vector<std::pair<std::string, int32_t>> CbxNames;
  std::function<void()> FOnTitleClick;
  TVirtualJoystick* CentralJoy = nullptr;  // owned

 private:
  void AppIdle();

  bool FIdlePending = false;
  QObject FContext;  // ends a pending open with the registry
};

// The one registry of the program (the main window's); null when there is none.
TMeasCentral* MeasCentral();

// The active measurement frame (not owned); null when none.
TMeasBaseFrame* ActiveMeasFrame();
// The hardware setting that lets a start from a script pass the question whether to start
// although the system is not properly set up (off unless the installation turns it on).
inline constexpr const char* kUnattendedStartGroup = "Scripting";
inline constexpr const char* kUnattendedStartName = "AllowUnattendedStart";
bool UnattendedStartsAllowed();
void SetActiveMeasFrame(TMeasBaseFrame* Frame);

// What the program's simulator is told of the measurement GUI in use: the active frame's class
// and its chosen fluorophores in list order; none without an active frame.
std::optional<TSimulatedMeasurementGUI> SimulatedMeasurementGUI();
// Lets the simulator interface, when the program runs one, ask SimulatedMeasurementGUI as it
// prepares a measurement; a hook set already stays.
void InstallSimulatedMeasurementGUI();

// Whether the current measurement object runs: the installed query, or without one the
// measurement object of the current run.
extern std::function<bool()> OnCurrentMeasurementRunning;
bool CurrentMeasurementRunning();

// The main window's game pad as the frames and the find-sample window share it: whether one
// answered at start-up and its stack of contexts. Unset members: no game pad.
struct TControlPadLink {
  std::function<bool()> HasGamePad;
  std::function<void(int32_t)> SetJoyContext;
  std::function<void()> RemoveLastJoyContext;
};
TControlPadLink& ControlPadLink();

// Asks the measurement framework to show the configuration page (the main window binds it).
extern std::function<void()> OnSwitchToConfiguration;

// A frame's fit menu came or went (HasX2Menu changed): the main window shows its fit icon
// exactly while the active frame has one (the main window binds it).
extern std::function<void()> OnX2MenuChange;

// Runs the set-point auto-alignment of the frames' "Auto Align" (the main window binds it);
// false when there is none to run.
extern std::function<bool()> OnStartAutoAlign;

}  // namespace vsk
