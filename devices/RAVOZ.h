#pragma once
// The low-level driver of the galvo scan box on its data-acquisition device: connection and the
// box's control and error lines, identity and clock chip, the calibration from positions to output
// voltages, the scan programs (point, line, image, fast z-stack) built from the driver's settings,
// the moves of the outputs, and starting, stopping and ending a scan. The scanner interface reaches
// the box only through TTovaselScanner, which wraps this class.
//
// Units: positions and lengths in micrometres, voltages in volts, frequencies in hertz, the dwell
// time TimePerPixel in microseconds, times inside the scan program in seconds.
//
// Threads and locks: Crit, re-entrant, guards the device's tasks and the running state; every call
// may come from the GUI, start-up or measurement threads, one at a time. The library reports the end
// of a scan on a thread of its own, under DoneEventLock; the handler given to the task storage takes
// no driver lock and clears no task: it hands the end to the driver's end thread, which lowers the
// measurement-running line and removes the tasks under Crit. So DoneEventLock is never taken while
// Crit is held, and a task is never cleared from inside its own done call-back.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "devices/NIControl.h"

namespace vsk::ni {

// The galvo calibration: limits, offsets and scale per axis, and the ranges derived from them.
class TScanCalibration {
 public:
  // The class defaults; the derived values are computed from them.
  TScanCalibration();
  // Copies every field; nothing happens for a null source.
  void Assign(const TScanCalibration* Src);
  // Recomputes ScanRange, HighSpeedRange and MinimalScanWidth; MinimalDeltaVoltage is raised to
  // 0.03 V when below.
  void Recalc();

  T3DPoint MaxScanFreq{2100.0, 210.0, 66.667};  // highest line frequency per axis, Hz
  T3DPoint MaxVoltage{7.0, 7.0, 7.0};           // amplitude of the scan range, V
  T3DPoint AbsMaxVoltage{10.0, 10.0, 10.0};     // output limit tested before every output, V
  T3DPoint Offset{0.0, 0.0, 0.0};               // output at position 0, V
  T3DPoint Calib{41740.0, 41740.0, 200000.0};   // volts per metre
  std::string ObjectiveName;
  double LimitedSizeFreq = 800.0;  // line frequency limit of scans wider than LimitedSize, Hz
  double LimitedSize = 2.8;        // fast-axis span up to which MaxScanFreq applies, V
  T3DPoint InOutFactor{4.0, 4.0, 4.0};
  int32_t XFactor = -1;  // axis directions, 1 or -1
  int32_t YFactor = 1;
  int32_t ZFactor = -1;
  double DigitalDelay = 7.0;  // between output and feedback input, us
  double MinScanSize = 0.0;   // smallest fast-axis scan length, um
  double MinScanCorrFreq = 0.0;
  double MinimalDeltaVoltage = 0.03;  // smallest scan width, V
  bool ExternalSync = true;           // base clock from the box (PFI0) instead of the 20 MHz time base
  T3DPoint ScanRange{};               // derived: reachable range per axis, um
  double HighSpeedRange = 0.0;        // derived: range of full speed, um
  double MinimalScanWidth = 0.0;      // derived: um
  double StackWaitingTime = 0.03;     // pause between the planes of a fast z-stack, s
};

// A text callback (log lines of the driver).
using TStringEvent = std::function<void(const std::string& AMsg)>;

// "1.000 V": three decimals.
std::string FormatVoltageOut(double X);
// True when a file can be created in `Path` (a unique "$" file is made and deleted again).
bool IsDirectoryWriteable(const std::string& Path);

// The debug settings file of the driver, looked for beside the program and in the data folder.
inline constexpr const char* kGalvoDebugIniName = "Scanner_Galvant_Debug.ini";
// The first of the two places that holds the file; empty when neither does.
std::string FindGalvoDebugIni();

class TDVLSMScanner {
 public:
  TDVLSMScanner();
  ~TDVLSMScanner();
  TDVLSMScanner(const TDVLSMScanner&) = delete;
  TDVLSMScanner& operator=(const TDVLSMScanner&) = delete;

  // ---- connection and calibration ----
  // Opens the box on the named device. A second connect with the same name succeeds; with another
  // name it is refused and the open connection stays.
  bool Connect(const std::string& ADevName, bool AWithZAxis);
  void Disconnect();
  bool GetConnected() const;
  bool Connected() const { return GetConnected(); }
  std::string GetSupportText();
  // 0 when the box is healthy; otherwise the codes of all failing lines or-ed together, -1 when the
  // device has gone (the driver disconnects), 64 when the lines cannot be read.
  int32_t CheckHWErrorStatus();
  void SetMeasRunSignal(bool Value);
  void SetIsMaster(bool Value);
  void SetExtIsTTL(bool Value);
  void SetExtDividebyFour(bool Value);
  void PLLReset();
  bool SetPLLFrequency(int32_t& Frequency);
  void IniFileRead(const std::string& IniPath);
  void LogOut(const std::string& Msg);
  // Sets LastError to Msg followed by the library's extended error text, and logs it.
  void OutErrorMsg(const std::string& Msg);
  T3DPoint PosToVoltage(const T3DPoint& P) const;
  bool CheckVoltage(const T3DPoint& Point, std::string& Msg) const;
  void RecalcScanRange();

  // ---- scan programs ----
  bool InitMeasurement(void* FileInst = nullptr);
  bool ProgramPointScan();
  bool ProgramLineScan();
  bool ProgramImageScan();
  bool GetDataToScanPrg(bool NewClock, TScanPrg& Prg, bool WithArrays);
  bool GetDataToStackPrg(bool NewClock, TScanPrg& Prg, bool WithArrays);
  bool GetDataToLinePrg(bool NewClock, TScanPrg& Prg);
  void GetSyncToScanPrg(bool NewClock, TScanPrg& Prg);
  double FindMinimalDwellTime(TScanPrg& Prg, double DwellTime);
  // TimePerPixelUs in microseconds, ALineTime in seconds.
  bool CheckDwellTime(double& TimePerPixelUs, double& ALineTime);
  void BackupScanPrg();
  void RestoreScanPrg();
  void DeleteBackupScanPrg();

  // ---- positioning and run control ----
  bool GotoPos(const T3DPoint& NPos);
  bool GotoPosOne(const std::string& Axis, float AValue);
  bool GetIsProgrammed() const;
  bool GetIsRunning();
  void ClearAllTasks();
  bool StartScan();
  bool StopScan();
  bool LaserEnabled(bool Value);
  int32_t MakeSecurityScan();
  // Waits until every scan end reported so far has been handled (line lowered, tasks removed);
  // false when that took longer than `TimeoutSeconds`.
  bool WaitForEndHandling(double TimeoutSeconds);

  // ---- properties ----
  const std::string& DevName() const { return FDeviceName; }
  std::string LastError() const;
  bool IsProgrammed() const { return GetIsProgrammed(); }
  bool IsRunning() { return GetIsRunning(); }
  bool MeasRunSignal() const;
  bool IsMaster() const { return FIsMaster; }
  bool ExtIsTTL() const { return FExtIsTTL; }
  bool ExtDividebyFour() const { return FExtDividebyFour; }
  bool PLLAvail() const { return FPLLAvail; }
  bool Tovasel() const { return FTovasel; }
  bool UseIniFile() const { return FUseIniFile; }
  bool WriteLogFile() const { return FWriteLogFile; }
  bool WriteLearnFile() const { return FWriteLearnFile; }
  bool WriteStackFile() const { return FWriteStackFile; }
  const std::string& LogFilePath() const { return FLogFilePath; }
  const std::string& LearnFilePath() const { return FLearnFilePath; }
  const std::string& StackFilePath() const { return FStackFilePath; }
  // The driver's own log file while it is open.
  const std::string& LogFileName() const { return FLogFileName; }
  // The driver's lock, held by every box operation for its duration.
  std::unique_lock<std::recursive_mutex> Hold() const { return std::unique_lock(Crit); }

  // ---- calibration ----
  // The calibration set last, for any thread.
  std::shared_ptr<const TScanCalibration> Calibration() const;
  // Puts a new calibration (its derived ranges recomputed) in place of the old one, under a short
  // lock of its own: it never waits for a box operation, and one that runs keeps the calibration it
  // began with, whole.
  void SetScanCalibration(const TScanCalibration& ANew);
  // The calibration set last, for the thread that sets it. Changed in place only while no box
  // operation runs (by tests); other threads read Calibration().
  TScanCalibration& ScanCalibration() { return *FScanCalibration; }
  const TScanCalibration& ScanCalibration() const { return *FScanCalibration; }
  // Keeps one calibration for the box operations of the calling thread while it lives: the one set
  // last when the outermost pin of that thread was taken. Every box operation takes one; a caller
  // whose operation spans several driver calls may take one around them.
  class TCalibrationPin {
   public:
    explicit TCalibrationPin(const TDVLSMScanner& ADriver);
    ~TCalibrationPin();
    TCalibrationPin(const TCalibrationPin&) = delete;
    TCalibrationPin& operator=(const TCalibrationPin&) = delete;

   private:
    std::shared_ptr<const TScanCalibration> FKept;
    const TDVLSMScanner* FOuterDriver = nullptr;
    const TScanCalibration* FOuterCalibration = nullptr;
  };
  TScanPrg& ScanPrg() { return *FScanPrg; }
  const TScanPrg* ScanPrgBackup() const { return FScanPrgBackup.get(); }

  TTovMeasMode MeasMode = static_cast<TTovMeasMode>(0);
  TTovScanMode ScanMode = smXY;
  int32_t PixX = 0;
  int32_t PixY = 0;
  int32_t PixZ = 0;
  bool IsBidirectional = false;
  int32_t BidirectionalOffset = 0;
  float PixelResolution = 0.0f;       // um
  float PixelStackResolution = 0.0f;  // um
  T3DPoint StartPoint;                // um
  int32_t NumFrames = 0;              // 0: endless
  float TimePerPixel = 0.0f;          // us
  bool UseScanCorrection = true;
  bool WithZAxis = false;
  TStringEvent OnErrorMessage;

 private:
  enum TFillKind : uint8_t { fkImage, fkStack, fkLine };

  void SetError(const std::string& Text);
  // The calibration of the calling thread's box operation: the pinned one, else the one set last.
  const TScanCalibration& Cal() const;
  bool FillProgram(TFillKind Kind, bool NewClock, TScanPrg& Prg, bool WithArrays);
  // The end handler given to the task storage for run `Run`: called on the library's thread, it
  // only hands the end to the end thread.
  void ScanTaskDone(uint64_t Run, TaskHandle Task, int32_t Status);
  void EnsureEndThread();
  bool WriteControlLines();
  bool ConnectSteps(const std::string& ADevName);
  struct TLineTaskTexts {
    const char* Create;
    const char* Channel;
    const char* Start;
  };
  // Creates and starts the task of the control (output) or error (input) lines.
  bool MakeLineTask(const char* Name, TaskHandle& Task, bool Output, const std::string& Lines,
                    const TLineTaskTexts& Errors);
  // The voltages of a target position as they go out (axis factors applied), after the check of
  // the limits; false with `Prefix` and the check's message in LastError.
  bool TargetVoltages(const T3DPoint& Position, const char* Prefix, T3DPoint& V);
  void CloseLogFile();
  void ResetIniSettings();
  // Gate tasks of the laser release and the point program, in the program's storage.
  bool MakeGateTasks(const std::string& ClockName, const std::string& FrameName, const std::string& GateName);
  bool ProgramScan(bool Line);
  bool LearnLineLength(bool Line, TScanPrg& Prg);
  bool GotoStartPosition(TScanPrg& Prg);
  void WriteCurveDump(const TScanPrg& Prg);
  // Device-relative full and short channel names.
  std::string Full(const std::string& Line) const { return FullName(FDeviceName, Line); }
  std::string Short(const std::string& Line) const { return FDeviceName + "/" + Line; }
  // The end thread: lowers the line and removes the tasks of run `Run` unless the tasks were
  // cleared or restarted since.
  void EndOfScan(uint64_t Run);
  void EndThreadMain();
  void StopEndThread();

  // Debug settings (ini file).
  bool FUseIniFile = false;
  bool FWriteLogFile = false;
  std::string FLogFilePath;
  std::ofstream FLogFile;
  std::string FLogFileName;
  std::mutex FLogLock;  // the log file, written from any thread
  bool FWriteLearnFile = false;
  std::string FLearnFilePath;
  bool FWriteStackFile = false;
  std::string FStackFilePath;

  std::string FDeviceName;
  TaskHandle FKeeperTask = nullptr;
  TaskHandle FMeasSignalTask = nullptr;
  TaskHandle FErrorSignalTask = nullptr;
  std::string FLastError;
  // Replaced whole under FCalibrationLock; the box operations read it through their pin (Cal()).
  mutable std::mutex FCalibrationLock;
  std::shared_ptr<TScanCalibration> FScanCalibration;
  bool FMeasRun = false;
  bool FPLLAvail = false;
  std::unique_ptr<TScanPrg> FScanPrg;
  std::unique_ptr<TScanPrg> FScanPrgBackup;
  bool FIsMaster = true;
  bool FExtIsTTL = false;
  mutable std::recursive_mutex Crit;
  bool FExtDividebyFour = true;
  bool FPLLReset = false;
  bool FTovasel = false;

  // Scan runs: bumped under Crit by every removal of the tasks and every start, so that an end
  // reported for an earlier run changes nothing.
  uint64_t FRun = 0;
  std::mutex FEndLock;
  std::condition_variable FEndChanged;
  std::deque<uint64_t> FEnds;
  bool FEndBusy = false;
  bool FEndQuit = false;
  std::thread FEndThread;
};

}  // namespace vsk::ni
