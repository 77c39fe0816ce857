#pragma once
// The hardware start-up. The main window starts the boot-up thread once its message loop runs.
// The thread reads the instrument configuration "DVDevice.conf", runs its start-up tasks at the
// same time (TCSPC unit, scanners, cameras, device-control library, GPU programs), waits for all
// of them and sums their results into BootupResults(). It then runs the completion step on the
// GUI thread: unless a task failed, the instrument tree is built from the configuration, the
// remembered settings are restored and the hardware services start. A failed task puts the
// program into analysis-only mode for the run.
//
// Threads: the boot-up thread, one thread per task and the camera thread of the camera task.
// Camera objects are created and destroyed on the GUI thread, and the completion step runs
// there, so the GUI thread must keep processing events while the boot runs (EndBootUpThread
// does so while it waits). The tasks' progress texts are guarded by a lock of the thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <pugixml.hpp>
#include <string>
#include <thread>
#include <vector>

#include "devices/CameraInterface.h"
#include "devices/CameraSettings.h"
#include "devices/ScannerInterface.h"
#include "devices/TCSPCInterface.h"
#include "instrument/startup/BootupResults.h"

namespace vsk {

enum TBootStatus : uint8_t { bsInit = 0, bsConnected = 1, bsError = 2 };

class TBootUpThread;
class TSystem;

// A start-up task: reports into `Msg` and answers its result.
using TConnectFunction = std::function<TBootResultStatus(int32_t ThreadIdx, std::string& Msg)>;

struct TDoEntry {
  TConnectFunction Func;
  TBootResultStatus Result = brError;
  std::string Msg;
  std::string SubMsg;  // the progress text while the task runs; guarded by the thread's lock
  std::string Name;
};
using TDoList = std::vector<TDoEntry>;

// Hooks of the main window; each is called only when set.
extern std::function<void(TBootStatus)> OnBootupStatusChange;
extern std::function<void()> OnAfterBootup;
// After the camera task: the camera settings module restores each open camera's settings.
extern std::function<void()> OnInitCameras;
// At the start of CloseAllHardware: the camera settings module stores each camera's settings.
extern std::function<void()> OnSaveCameras;
// Shows the system's block diagram once the configuration is loaded.
extern std::function<void()> OnShowBlockDiagram;
// A message box of the start-up (error of the configuration); without it the text is logged.
extern std::function<void(const std::string& Text)> OnBootMessageBox;
// The GPU compilation task. Until the GPU program store is hooked in here, the task reports
// "GPU compilation not available" as a warning, so the rest of the boot goes on.
extern TConnectFunction OnCompileGPU;

// Names the safety bus master's combined-event field to the device messages' polling thread,
// whose changes are the bus's heartbeat (the live interlock check refuses the lasers until one
// came); nothing without a bus master or before the polling thread exists. The start-up calls it
// once the tree is built; a tree built by other means calls it itself.
void HandOverSafetyBusHeartbeat(TSystem& System);

// The analysis-only flag of the run: the command-line switch "a" sets it at start; the start-up
// sets it when a task fails or the configuration cannot be loaded.
bool AnalysisOnly();
void SetAnalysisOnly(bool Value);
// Whether the start-up picks the simulated devices; the switch "simulator" by default.
bool BootSimulator();
void SetBootSimulator(bool Value);
// The folder of "DVDevice.conf" and "DVDevice.db"; the program's folder unless set.
std::filesystem::path BootFolder();
void SetBootFolder(const std::filesystem::path& Folder);

// The acquisition devices beside those of HardwareDevices.h: the piezo scanner is the
// confocal scanner there; the current scanner is the piezo scanner when open, else the galvo
// scanner. Null when absent.
TScanner* PiezoScanner();
TScanner* CurrentScanner();
// The scanner the beam path was switched to (the slip mirror's position); null, or a scanner no
// longer open, leaves the choice above.
void SetCurrentScanner(TScanner* Scanner);
// Whether the galvo scanner is in the beam.
bool GalvoInBeam();
void SetGalvoInBeam(bool Value);
// The cameras the camera task opened, by role.
TCameraRoles BootCameras();
// Lets the camera devices of the block diagram bind to the opened cameras of their roles
// (before the instrument tree is built).
void InstallCameraLinks();

class TBootUpThread {
 public:
  TBootUpThread();
  // Tells the thread to terminate and waits for it.
  ~TBootUpThread();
  TBootUpThread(const TBootUpThread&) = delete;
  TBootUpThread& operator=(const TBootUpThread&) = delete;

  void Start();
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }
  // True once Execute has returned (the completion step, when it ran, is done).
  bool Finished() const { return FFinished; }
  // Waits for the end of the thread; on the GUI thread it keeps processing events meanwhile.
  void WaitFor();

  TBootResultStatus BootEndResult() const { return FBootEndResult; }
  const std::string& BootupErrors() const { return FBootupErrors; }
  pugi::xml_node SystemNode() const { return FSystemNode; }
  // The tasks with their results and reports; read after the thread finished.
  const TDoList& DoList() const { return FDoList; }
  // Wall time of each task and of the whole run in ms, in task order; read after the end.
  const std::vector<double>& TaskMs() const { return FTaskMs; }
  double TotalMs() const { return FTotalMs; }

  // The start-up tasks.
  TBootResultStatus ConnectTCSPC(int32_t ThreadIdx, std::string& Msg);
  TBootResultStatus ConnectScanner(int32_t ThreadIdx, std::string& Msg);
  TBootResultStatus ConnectCameras(int32_t ThreadIdx, std::string& Msg);
  TBootResultStatus ConnectDVDC(int32_t ThreadIdx, std::string& Msg);

  // Progress of task `ThreadIdx` (indices outside the list are ignored); passed on as one
  // transient line of every running task's text.
  void SubBootMsg(int32_t ThreadIdx, const std::string& Text);
  // The joined progress texts: each non-empty one preceded by two spaces, in task order.
  std::string SubBootText() const;

 private:
  void Execute();
  void LoadTalveDB();
  void RunTasks();
  void AfterDeviceConnect();
  void SetSubBootMsg();

  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  TDoList FDoList;
  mutable std::mutex FSubMsgLock;
  std::atomic<TBootResultStatus> FBootEndResult{brError};
  std::string FBootupErrors;
  pugi::xml_document FXML;
  pugi::xml_node FSystemNode;
  std::vector<double> FTaskMs;
  double FTotalMs = 0;
};

// The registered serial of a configuration element below "TSystem" ("TMicControl/TTCSPC"
// and so on); empty when the element or its attribute is missing.
std::string RegisteredSerial(pugi::xml_node SystemNode, const std::string& Path);

// Runs `Call` on the GUI thread and waits for it; at once when there is no application object
// or the caller is the GUI thread.
void RunOnGuiThread(const std::function<void()>& Call);

// Creates and starts the boot-up thread (once); ends and frees it.
void StartBootUpThread();
void EndBootUpThread();
TBootUpThread* BootUpThread();

// Saves what is remembered and frees every acquisition device (at program end, GUI thread,
// after EndBootUpThread).
void CloseAllHardware();

}  // namespace vsk
