#pragma once
// The measurement GUI manager: owns the overview of the current workspace, fixes the workspace
// folder every measurement is stored in, binds the overview to the started hardware (the
// scanner in the beam, the sample stage), follows the slip mirror that switches the scanner
// path, writes the instrument's state into every measurement's raw data, and shows an error
// notice on the "MAIN" feed when a USB device of the instrument disappears. GUI thread only.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "libs/devicecontrol/include/DVDCApi.h"
#include "ui/measurement/Workspaces.h"
#include "ui/measurement/gui/DockedOverview.h"

namespace vsk {

class TMeasurement;
class TScanner;
class TDVDCSampleStage;
class TSettingsManager;

// What the manager takes from its surroundings; empty members take the program's own (the GUI
// settings store, the documents folder, the production-mode flag, the clock).
struct TMeasGUIEnvironment {
  TSettingsManager* Store = nullptr;
  std::string DocumentsFolder;
  int32_t ProdMode = -1;  // -1: IsProdMode()
  TWorkspaceClock Clock;
};

class TTCSPCSettingsWin;
namespace overview {
class TObjectEntry;
}

class TMeasGUI : public QWidget {
 public:
  explicit TMeasGUI(QWidget* Parent = nullptr, TMeasGUIEnvironment Environment = {});
  ~TMeasGUI() override;

  // Binds the manager to the started hardware; once, after the start-up.
  void InitMeasGUI();
  // A new workspace folder (an existing base folder and a non-empty base name replace the old).
  void NewWorkspace(const std::string& BaseFolder, const std::string& BaseName);
  // The last component of the overview's folder; empty without an overview.
  std::string GetCurrentWSName() const;
  std::string WorkspaceFolder() const;
  const TWorkspaces& Workspaces() const { return *FWorkspaces; }

  // Opens the analyses of an overview entry's data object (a double click on the map of the
  // measurement page or of a data browser); an entry that starts none says so in a message box.
  void StartAnalysis(overview::TObjectEntry* Sender);
  // The engine's hook after a measurement prepared: the automation values as "VMRDevice" and
  // the stage position as "ImgSamplePosX/Y".
  void AddDeviceVMR(TMeasurement& Measurement);
  // The device-control messages the manager follows.
  void ScannerSwitchEvent(void* Obj, PDVDCMessage Msg);
  void MorviSyncSwitchEvent(void* Obj, PDVDCMessage Msg);
  void SampleScannerEvent(void* Obj, PDVDCMessage Msg);
  // The removal notices of the instrument's USB devices.
  void BrinlokRemoveEvent(const std::string& Serial);
  void ZentavoskRemoveEvent(const std::string& Serial);
  void PIScannerRemoveEvent(const std::string& Serial);
  void Morvi2RemoveEvent(const std::string& Serial);

  // The offset of the TCSPC sync channel (ps): the external-sync or the channel offset, plus the
  // galvo scanner's when it is in the beam.
  static int64_t GetTCSPCSettingsOffset();

  // The overview the frames dock; the main window may take it to a page of its own, so it can
  // outlive the manager.
  TDockedOverview* OverViewImage = nullptr;
  std::function<void(TScanner*)> OnScannerChange;
  std::function<void()> OnWSNameChange;
  // The stage position from the stage's messages (metres), as the overview's map shows it too.
  double SampleStageX = 0, SampleStageY = 0;
  bool HasSampleStageLink() const { return FStageLinked; }
  // The window "TCSPC Settings" of the active unit, made on first use (the TCSPC block's click).
  void OpenTCSPCSettings();
  TTCSPCSettingsWin* TCSPCSettingsWindow() const { return FTCSPCSettingsWin; }

 private:
  // The scanner path after a slip-mirror position: piezo for non-zero, galvo for 0; then the
  // sync channel's offset.
  void ApplyScannerPath(int32_t Position, bool MoveOther);
  static void ApplySyncOffset();
  void RegisterRemovalNotices();

  TSettingsManager* FStore = nullptr;  // the workspace settings and the browser's folders
  std::unique_ptr<TWorkspaces> FWorkspaces;
  // The overview's link to the sample stage; made at the hardware binding, after the start-up,
  // since the link probes the stage once.
  std::unique_ptr<TDVDCSampleStage> FSampleStage;
  QPointer<TDockedOverview> FOverview;
  TTCSPCSettingsWin* FTCSPCSettingsWin = nullptr;  // a child, freed with the manager
  bool FInitialized = false;
  bool FStageLinked = false;
  bool FSlipRegistered = false;
  bool FSyncRegistered = false;
};

class TVMRAnalysisResult;
// A stored analysis result onto every open overview entry of its catalog that does not list it
// yet (selected there, the overview file saved); false when no open overview shows its catalog.
bool UpdateOverview(TVMRAnalysisResult* Result);

// The program's manager (the main window's); null when there is none.
TMeasGUI* MeasGUI();

}  // namespace vsk
