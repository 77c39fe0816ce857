#pragma once
// The main window: the navigation page control (launcher, block diagram, overview with the
// active measurement frame) above the lower panel. It switches between the measurement types,
// keeps the boot status, shows the device-control library's errors and alarms, answers the
// companion programs and offers the service menu of production mode. Its life-cycle follows
// the program's start-up: created after the modules started, the boot-up thread starts on the
// first idle after it was shown, and DoAfterBootup enables the navigation.
//
// GUI thread only, except SetBootStatus, which the boot-up thread calls once.

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/GamePad.h"
#include "app/MessageEndpoint.h"
#include "instrument/startup/BootUp.h"
#include "libs/devicecontrol/include/DVDCApi.h"
#include "ui/measurement/gui/MeasFrames.h"

namespace vsk {

class TMeasGUI;

// Fills the measurement frames' user-settings hooks with the program's dialogs (save, password
// prompt, set password, settings list).
void InstallUserSettingsDialogHooks();

struct TClickRect;
struct TGUID;
class TBadMeasWindow;
class TVMRCatalog;
class TListToDo;
class TChromoForm;
class TControlPage;
class TLowerPanel;
class TNavigationPageControl;
class TSampleStageAlignWin;
class TTitlePage;
class TUserSetting;

// How the window was started.
struct TMainGUIOptions {
  bool AnalysisOnly = false;
  std::string OpenFolder;  // the folder after "open" (analysis-only mode only)
  bool ProdMode = false;
  std::string SupportMail;
  // Said in the help frame when the window starts (a log that cannot be written).
  std::string StartWarning;
  // The pad the dispatcher reads; SDL's first game controller unless given.
  std::unique_ptr<IGamePadSource> GamePadSource;
};

class TMainGUI : public QMainWindow {
 public:
  static constexpr int32_t kOverviewPageIdx = 2;
  // The pages' help-info button: its click tag and its images (up, then down) behind the 16 icons.
  static constexpr int32_t kHelpIconTag = -4;
  static constexpr int32_t kHelpIconImage = 16;

  explicit TMainGUI(TMainGUIOptions Options);
  ~TMainGUI() override;

  // Boot status: written under BootLock, also from the boot-up thread; the status light it
  // forwards reaches the help frames from any thread.
  void SetBootStatus(TBootStatus Value);
  TBootStatus BootStatus() const;
  void SetBlockShutdown(bool Value);
  bool BlockShutdown() const { return FBlockShutdown; }
  // The first idle after the window was shown: shows the navigation and starts the boot.
  void StartBootup();
  // The boot's end, on the GUI thread.
  void DoAfterBootup();

  // Opens a measurement type: a launcher item (its tag), the manager's chosen type (no item).
  void ItemClick(TClickRect* Sender);
  void ItemClickIndex(int32_t Index, bool FromLauncher);
  void ProcessFrontClick(bool FromLauncher, int32_t Value);
  void IconClick(TClickRect* Sender);
  bool PageChangeEvent(int32_t CurrentPageIdx, int32_t NewPageIdx);
  void SelectedUserSetting(TUserSetting* US);
  // The start page's "more" button: the list of all user settings.
  void UserSettingsMoreClick();
  void UpdateUserSettingsList();
  void ScannerChanged();
  void SetBusyIndicator(bool Value);
  void AlarmEvent(void* Sender, PDVDCMessage Msg);
  // A companion's message to the main window's endpoint.
  void BuddyMessage(const TReceivedMessage& Message);
  // Where a companion's or an add-on's saved analysis may lie: the data and workspace folders.
  std::vector<std::filesystem::path> SavedDataFolders() const;
  // An add-on saved the object of that GUID into the catalog: an analysis result goes onto the
  // sample overview; anything else is logged and left alone.
  void AddOnSaveAnalysis(TVMRCatalog* Catalog, const TGUID& GUID);
  void TryOpenBuddies();
  void ListBuddies();
  // The device-switch dialog of the service menu.
  void SwitchTCSPC1Click();

  // Opens a file or folder with the desktop's program; says where it is when that fails.
  void OpenWithDesktop(const std::string& Path, const std::string& What);

  // The query before closing: false keeps the window open.
  bool FormCloseQuery();
  // The end-session requests: the desktop session asks first (refused while shutdown is
  // blocked); a terminate signal ends the program without asking: every window goes and every
  // event loop ends, then the window's end closes the instrument as a close would.
  bool WMQueryEndSession();
  void WMEndSession();

  TNavigationPageControl* NavigationPageControl() const { return FNavigationPageControl; }
  TTitlePage* StartPage() const { return FStartPage; }
  TControlPage* BlockDiagramPage() const { return FBlockDiagramPage; }
  // Where the block diagram goes: inside the configuration page's scroll area.
  QWidget* BlockDiagramHost() const { return FBlockDiagramHost; }
  TControlPage* OverviewPage() const { return FOverviewPage; }
  TLowerPanel* LowerPanel() const { return FLowerPanel; }
  TMeasCentral& MeasCentral() { return *FMeasCentral; }
  TGamePadDispatcher& GamePad() { return *FGamePad; }
  QMenu* ServiceMenu() const { return FPopupMenu1; }
  QWidget* InterlockCheck() const { return FInterlockCheck; }
  QWidget* SampleStageCenterPoint() const { return FSampleStageCenterPoint; }
  TBadMeasWindow* BadWindow() const { return FBadWindow; }
  TSampleStageAlignWin* SampleStageAlign() const { return FSampleStageAlign; }
  // The export handlers' status list, made on first use of its service entry.
  TListToDo* ListToDoWindow() const { return FListToDo; }
  QWidget* CheckPowerDiode() const { return FCheckPowerDiode; }
  QWidget* ISMAutoPolCalib() const { return FISMAutoPolCalib; }
  QWidget* CalibFWHM() const { return FCalibFWHM; }
  TMessageEndpoint& Endpoint() { return FEndpoint; }
  bool AnalysisOnlyMode() const { return FOptions.AnalysisOnly; }
  bool HasGamePad() const { return FGamePad->HasGamePad(); }

  // Asks before closing in instrument mode; a confirmation box unless replaced (tests).
  std::function<bool()> FConfirmClose;
  // A message box; QMessageBox unless replaced (tests).
  std::function<void(const std::string& Text)> FShowMessage;
  // The device-switch dialog's final step; a modal dialog unless replaced (tests): gets the
  // filled dialog and answers whether "Connect" was pressed.
  std::function<bool(QDialog& Dialog)> FExecSwitchDialog;
  // The folder of "Fakes.txt" and "Parvane"; the program's folder unless replaced (tests).
  std::filesystem::path FProgramFolder;
  // Starts the hardware boot; StartBootUpThread unless replaced (tests).
  std::function<void()> FStartBootUpThread = StartBootUpThread;
  // The file whose folder "Open Overview..." opens; empty: cancelled. Tests answer it; null: a
  // file dialog asks.
  static std::function<std::string()> OnChooseOverviewFile;
  // The workspace base folder of the measurement GUI manager (where companions save too).
  std::filesystem::path FWorkspaceFolder;

  // The desktop's opener of files and folders (tests name another).
  std::string FDesktopOpener = "xdg-open";

  // The combo boxes of the device-switch dialog while it is open.
  QComboBox* FSB1 = nullptr;
  QComboBox* FSB2 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreatePages();
  void InitMeasGUI();
  // Unattended: a terminate signal, failures go to the log.
  void FormClose(bool Unattended = false);
  void FormDestroy();
  void OnBuddySaveAnalysis(const TReceivedMessage& Message);
  void BuildServiceMenu();
  // The one window of the detector array's fine alignment, shown modally.
  void ShowISMFineAlignDlg();
  // A warning in the help frame, where the user looks.
  void TellUser(const std::string& Text);
  void OpenLogFolder();
  void OpenLogFile();
  void OpenDataBrowser(const std::string& Folder);
  void OpenOverviewFile();
  void SwitchBoxChange(QComboBox* Sender);
  void StartParvane();

  TMainGUIOptions FOptions;
  mutable std::mutex BootLock;
  TBootStatus FBootStatus = bsInit;
  bool FBlockShutdown = false;
  bool FBootStarted = false;
  bool FShownOnce = false;
  bool FClosed = false;
  bool FSessionEnding = false;
  bool FDestroyed = false;
  TLowerPanel* FLowerPanel = nullptr;
  TNavigationPageControl* FNavigationPageControl = nullptr;
  TTitlePage* FStartPage = nullptr;
  TControlPage* FBlockDiagramPage = nullptr;
  TControlPage* FOverviewPage = nullptr;
  TControlPage* FMeasurementPage = nullptr;
  QWidget* FOverviewTopPanel = nullptr;
  // The measurement GUI manager, whose overview is FOverviewTopPanel; null without a GUI
  // settings store (the stand-in map then takes its place).
  TMeasGUI* FMeasGUI = nullptr;
  TMeasBaseFrame* FOldMeasGUI = nullptr;
  std::unique_ptr<TMeasCentral> FMeasCentral;
  std::unique_ptr<TGamePadDispatcher> FGamePad;
  QTimer FMeasGUISwitcher;
  QTimer FGamePadTimer;
  QMenu* FPopupMenu1 = nullptr;
  TMessageEndpoint FEndpoint;
  bool FAlarmRegistered = false;
  QWidget* FInterlockCheck = nullptr;          // the service window, made on first use
  QWidget* FSampleStageCenterPoint = nullptr;  // made on first use, kept for the run
  TBadMeasWindow* FBadWindow = nullptr;        // made on first use, kept for the run
  TSampleStageAlignWin* FSampleStageAlign = nullptr;
  TListToDo* FListToDo = nullptr;        // made on first use, kept for the run
  TChromoForm* FChromoForm = nullptr;    // the frames' dye chooser, made after the boot
  QWidget* FCheckPowerDiode = nullptr;   // likewise
  QWidget* FISMAutoPolCalib = nullptr;   // likewise
  QWidget* FCalibFWHM = nullptr;         // likewise
  QWidget* FBlockDiagramHost = nullptr;  // in the configuration page's scroll area
  QLabel* FNoInstrumentNote = nullptr;   // the configuration page's note in analysis-only mode
};

// The program's main window; null before it was created and after it was freed.
TMainGUI* MainGUI();

// Builds the launcher's, tabs' and title icons' images, drawn by the program.
QImage MainIcon(int32_t Index, int32_t Side, bool Tab);

// The application-wide handler of exceptions that reached the event loop: logs with "Not
// catched Exception." and shows one error dialog at a time (a second exception while it is open
// is only logged).
void ExceptionEvent(const std::exception* E);
// The dialog of ExceptionEvent; a message box unless replaced (tests).
extern std::function<void(const std::string& Text)> OnExceptionDialog;
// The text of that dialog.
std::string ExceptionDialogText(const std::exception* E);

}  // namespace vsk
