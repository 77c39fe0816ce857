#pragma once
// The scanner driver of a piezo stage on a PI E-72x controller, over the GCS wrapper: it lists and
// opens the controllers on USB, finds which of the axes X, Y and Z are present, moves and reads
// positions in metres relative to the middle of the travel, parks the stage, runs point
// measurements, and runs image scans with the controller's wave generator. An image scan is
// programmed once per preparation (the wave, a learning scan, the trigger points, PIImageScan.cpp)
// and played frame by frame by the scan thread, which marks frame changes on trigger output 3.
// Enrolled in the scanner registry at start-up.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devices/GCSWrapper.h"
#include "devices/ScannerInterface.h"
#include "platform/ManualResetEvent.h"

namespace vsk {

class TPIScanner;

// Plays the programmed image scan: starts the generators once per frame, waits for them to end,
// returns to the start and sends the frame marker between two frames.
class TPIScanThread {
 public:
  explicit TPIScanThread(TPIScanner& AScanner);
  // Tells the thread to end and waits for it.
  ~TPIScanThread();
  TPIScanThread(const TPIScanThread&) = delete;
  TPIScanThread& operator=(const TPIScanThread&) = delete;

  void Start();
  void Terminate() { FTerminateRequested = true; }
  // Told to end, or ended by itself after its frames.
  bool Terminated() const { return FTerminateRequested || FFinished; }
  void WaitFor();
  // The generators of the scan are running.
  bool IsScanning();

  int32_t AInt[3] = {0, 0, 0};
  std::atomic<int32_t> FCurFrame{0};
  int32_t StartAxes = 3;
  TPIScanner* ScanLink;
  int32_t NumFrames = 1;
  std::atomic<bool> Started{false};
  ManualResetEvent Event;

 private:
  void Execute();

  std::thread FThread;
  std::atomic<bool> FTerminateRequested{false};
  std::atomic<bool> FFinished{false};
};

class TPIScanner : public TScanner {
 public:
  TPIScanner();
  ~TPIScanner() override;

  static std::string GetScannerTypeIdent() { return "PI-Piezo"; }
  static std::vector<std::string> DoGetAvailableDevices(std::string& InitError);
  TScannerClass ClassType() const override;

  std::string GetDebugText() override;
  bool GetIsScanning() override;
  bool GetIsMoving() override;

  // Called by the instrument's hardware module from its idle park timer and park window.
  void ParkScanner();
  void UnParkScanner();
  bool IsParked() const { return FScannerIsParked; }

  const TScannerRec& ScannerRec() const { return FPIScanner; }
  // The controller position of the scanner origin per axis, micrometres.
  float PosOffset(int Axis) const { return FPosOffset[Axis]; }
  bool IsInternalZ() const { return FIsInternalZ; }
  // The duration of one wave sample of the last programming, seconds.
  double SensTime() const { return FSensTime; }
  int32_t OffsetNum() const { return FOffsetNum; }
  // The debug settings file in use, "" when there is none.
  const std::string& DebugIniPath() const { return FIniPath; }

 protected:
  bool DoConnect(const std::string& AConnectStr) override;
  void DoDisconnect() override;
  bool DoGotoPos(float x, float y, float z) override;
  bool DoGoToPos1(TAxisIdent Axis, float Value) override;
  bool DoGetPos(float& x, float& y, float& z) override;
  bool DoCheckScanParameter() override;
  bool DoPrepareScan(const TOnAddHeaderEntry& OnAddHeaderEntry) override;
  bool DoGetMarkerConfig(TMarkerConfig& Config) override;
  bool DoScanStart() override;
  bool DoScanStop() override;
  void DoConfigChange(TGenericParam* Param) override;
  void DoLaserEnabled(bool Value) override;

 private:
  friend class TPIScanThread;

  int32_t Handle() const { return static_cast<int32_t>(FScannerHandle); }
  // The controller's micrometres of a scanner value in metres on axis a, and back.
  double ToController(int a, double metres) const;
  double ToScanner(int a, double microns) const;
  // Moves to the start of the wave and makes it the generators' offset. From the scan thread a
  // failure is only logged: the last error belongs to the thread that drives the scanner.
  bool GoToStart(bool FromScanThread = false);
  void CheckForStages();
  void GetConfigParams();
  bool GetScanParameter();
  void IniFileRead();
  void ReadLearnSettings();
  void SetError(const std::string& Text, bool WithControllerError);
  // The controller's servo cycle, seconds: the kept one on the GUI thread, else read (and kept).
  double ServoCycleTime();
  void StopScanThread();

  // The image scan programming (PIImageScan.cpp).
  bool CalculateImgScan();
  int32_t LearningCycles() const;
  bool DoLearnScan(int32_t Count);
  // Waits, showing the learning step, until the generators end (or the Stop button is pressed, when
  // it counts); false with the error set when the query fails.
  bool PlayLearningCycles(int32_t Generators, bool Stoppable, const char* Error);
  void MoveTrigger(int32_t Point, double Target, const std::vector<double>& Recorded);
  bool SetTrigger();
  // True when the last programming fits the scan of this preparation (the third axis only moves).
  bool ReuseProgramming();
  void FastSlow(int32_t& Fast, int32_t& Slow) const;
  void WriteLearnFile(const std::string& Prefix, const std::vector<double>& Values) const;

  std::string FIniPath;
  bool FUseIniFile = false;
  std::string FLogFilePath;
  bool FWriteLearnFile = false;
  std::string FLearnFilePath;
  std::atomic<bool> FIsInternalZ{true};
  TScannerRec FPIScanner;
  float FPosOffset[3] = {0, 0, 0};
  int32_t MeasMode = 0;
  int32_t ScanMode = 0;
  float TimePerPixel = 0;
  float x0 = 0, y0 = 0, z0 = 0;
  float x1 = 0, y1 = 0, z1 = 0;
  float PixelResolution = 0;
  double FSensTime = 0;
  int32_t FOffsetNum = 5;
  std::unique_ptr<TPIScanThread> FScanThread;
  std::atomic<bool> FScannerIsParked{false};
  std::atomic<double> FServoCycleTime{0};
  T3DPoint FSaveXYZ;
  TBoolParam* FAnalogInParam = nullptr;
  TIntParam* FAnalogInputParam = nullptr;
};

// The scanner's debug lines: the scanner log, and the GCS call log when it is on.
void DebugOut(TScanSev Severity, const std::string& Text);

inline constexpr const char* kPIDebugIniName = "Scanner_PI_Debug.ini";

}  // namespace vsk
