#pragma once
// The detector array's fine alignment without its window: a measurement on the sample with the
// centre-of-mass analysis, and the tilt mirror of the array's detector group moved against the
// measured offset iteration after iteration until the light sits on the centre pixel. The window
// (calibration/gui/ISMFineAlignDlg.h) owns one, drives it from its timers and shows what it
// reports. The instrument is reached through the protected hooks, which tests replace.
// GUI thread only; the analysis' worker writes the results, read here through GetCoM.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calibration/CoMAnalysis.h"

namespace vsk {

class TSystem;
class TGRX23ArrayAssembly;
class TGRX23Array;
class TTiltMirror;
class TMeasurement;
class TScanner;
class TScanParameter;
class TTCSPCDevice;

// One tilt-mirror move in steps.
struct TMirrorMove {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TMirrorMove&) const = default;
};

class TISMFineAlign {
 public:
  // Iteration limits and count-rate bounds of a run.
  static constexpr int32_t kMaxIterations = 75;
  static constexpr uint32_t kGalvoTimeLimitMs = 45000;
  static constexpr uint32_t kPiezoTimeLimitMs = 3000000;
  static constexpr double kMaxCountRate = 20000000;
  static constexpr double kMinCountRate = 80000;
  static constexpr uint32_t kMoveTimeoutMs = 60000;

  TISMFineAlign();
  virtual ~TISMFineAlign();
  TISMFineAlign(const TISMFineAlign&) = delete;
  TISMFineAlign& operator=(const TISMFineAlign&) = delete;

  // ---- what the window does when it is shown ----
  // The system, its detector array and the array's tilt mirror.
  void SetSystem(TSystem* System);
  TTiltMirror* GetTiltMirror();
  // The mirror's position and the main scanner's scan parameters, put back after a run.
  void StoreSystemState();
  // The tilt-mirror steps per pixel pitch from the ISM lens's focal length (60 / f × 20); an
  // unknown focal length keeps the run from starting (LensError names the lens).
  void LoadStepSizes();
  // PointScanCounts from "DVGRX23Settings.xml" ("FineAlignment"/"PointScanCounts", "Value").
  void LoadSettingsFromXML();

  // ---- a run ----
  // Starts the measurement and resets the iteration; false (with the reasons logged and shown)
  // when it cannot start, with the shutters closed and the laser enabled at the scanner again.
  bool Start();
  // Ends the scan and the TCSPC measurement; EndAlignMeasurement frees it once it stopped.
  void StopAlignMeasurement();
  // The measurement stopped and freed; the mirror put back unless converged, the scan
  // parameters restored, the shutters closed and the laser enabled at the scanner.
  void EndAlignMeasurement();
  // The main scanner's scan parameters as they were when the window was shown.
  void RestoreScanParameters();
  // Whether the measurement is still running (false without one).
  bool MeasurementRunning();
  // One iteration on the newest result: false when the run is to stop, with the reason in Msg.
  bool UpdateCoM(std::string& Msg);
  // The sum of the array channels' count rates (cps); -1 before a run.
  int64_t UpdateCountRate();
  // After convergence: true when the centre pixel is not 1.2 times as bright as the mean pixel of
  // either ring (the warning "PSF is broad or not centered." is then shown).
  bool CheckFinalAlignment();
  // The iteration's stop rules over FLastDelta: true when converged by the mean move.
  static bool MovesConverged(std::vector<TMirrorMove>& LastDelta);

  // The memo header of a run.
  std::string StartHeaderText();

  // ---- what the window shows ----
  std::function<void(const std::string&)> OnDebugLine;      // a line of the debug memo
  std::function<void(const std::string& Text)> OnErrorBox;  // an error box with OK
  std::function<void()> OnRepaint;                          // the target changed
  // The point of a point measurement from the overview panel (left at 0, 0 without one).
  std::function<void(float& X, float& Y)> PointFromOverview;
  std::string WarnText;  // the warning line
  bool WarnVisible = false;

  // ---- state ----
  bool FHomogeneous = false;  // "Sample is homogenous": a point measurement
  float FStepSizeX = 20;
  float FStepSizeY = 20;
  std::string LensError;  // why the step sizes are unknown; empty when known
  int32_t FFirstTCSPChan = -1;
  std::vector<int32_t> FSkipDetectorPixels;
  TMirrorMove FSaveSettTiltM;
  bool FHasSavedMirror = false;
  int32_t FIterationCount = 0;
  int32_t FNoChangeCount = 0;
  std::vector<TMirrorMove> FLastDelta;
  bool FIsConverged = false;
  bool FAlignRunning = false;
  int32_t FWaitUntilIdx = 0;
  // After a move: the blocks the reader had handed on when it ended, from whose analysis on the
  // frames to skip are counted (-1: the analysis had taken them already).
  int64_t FWaitForBlocks = -1;
  uint64_t FStartTime = 0;
  TCoM FCoM;
  bool FHasCoM = false;
  TCoMAnalysis* FCoMAnalysis = nullptr;  // owned by the run's measurement

 protected:
  // ---- the instrument, replaced by tests ----
  virtual uint64_t TickMs();
  virtual TScanner* MainScanner();
  virtual bool MainScannerIsGalvo();
  virtual TTCSPCDevice* TCSPC();
  virtual bool HasArray();
  virtual int32_t ArrayFirstChannel();
  virtual std::vector<int32_t> ArrayHotPixelsForCoM();
  virtual void SwitchArrayOn();
  // False when the lens is unknown; LensName then names it (empty without a lens).
  virtual bool LensFocalLength(int32_t& FocalLength, std::string& LensName);
  virtual void EnableLaserAtScanner(bool Enable);
  virtual void OpenLCUShutters(bool Open);
  virtual bool HasTiltMirror();
  virtual bool ReadTiltMirror(TMirrorMove& Position, bool& InvertX, bool& InvertY);
  // Both axes in one transaction, waited for up to a minute; false when it did not finish.
  virtual bool MoveTiltMirror(const TMirrorMove& To, bool MoveX, bool MoveY);
  // Both axes set at once, without a transaction or a wait.
  virtual void SetTiltMirror(const TMirrorMove& To);
  // The measurement of a run with the analysis added; false with the error texts given.
  virtual bool StartRun(std::unique_ptr<TCoMAnalysis> Analysis, bool Point, std::string& LogText,
                        std::string& BoxText);
  virtual bool RunRunning();
  // Blocks of records the run's reader has handed on, and blocks its analyses are done with
  // (both 0 without a run).
  virtual int64_t RunBlocksRead();
  virtual int64_t RunBlocksAnalysed();
  // The results to skip after one: two after a move of a galvo image scan, else one.
  int32_t FramesToSkip(bool Moved);
  virtual void StopRun();
  virtual void FreeRun();
  virtual int32_t ChannelCountRate(int32_t Channel, bool& Valid);

 private:
  bool StartAlignMeasurement();
  bool PrepareScanParameters();

  TSystem* FSystem = nullptr;
  TGRX23ArrayAssembly* FGRX23ArrayAssembly = nullptr;
  TGRX23Array* FGRX23Array = nullptr;
  std::unique_ptr<TScanParameter> FSaveSettScanner;
  bool FHasSavedScanner = false;
  std::unique_ptr<TMeasurement> FAlignMeasurement;
  bool FRunExists = false;
};

}  // namespace vsk
