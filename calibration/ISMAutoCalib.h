#pragma once
// TISMAutoCalib: the procedure of the polarisation-controller calibration. With the polarimeter
// mounted in place of the objective it reads the light each laser gives without the controller
// (the linear targets) and searches, with a Nelder-Mead simplex over the controller's two
// integer step positions, the position at which the light has the wanted polarisation. The
// calibration window owns it, drives its steps and stores the results. GUI thread only: every
// wait processes window messages, and an abort clears the running flag that each loop tests.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instrument/devices/CalibPolController.h"
#include "instrument/devices/PAX1000.h"
#include "instrument/system/AutomationProc.h"

namespace vsk {

class TLaserAssembly;
class TPolController;

// One evaluated controller position: X the quarter-wave plate's steps (L4), Y the half-wave
// plate's (L2).
struct TSimplexPoint {
  TPoint Pos;
  double Err = 0;
  TNormalizedStokes Stokes;
  double TotPower = 0;
};

// Sorting by it puts the smallest error first.
struct TSimplexPointComparer {
  static int Compare(const TSimplexPoint& Left, const TSimplexPoint& Right) {
    return Right.Err < Left.Err ? 1 : Left.Err < Right.Err ? -1 : 0;
  }
  bool operator()(const TSimplexPoint& Left, const TSimplexPoint& Right) const { return Compare(Left, Right) < 0; }
};

// printf into a string, for the calibration's report lines.
std::string PolText(const char* Fmt, ...) __attribute__((format(printf, 1, 2)));

// The error of a measured polarisation against the target: |s3 difference| for circular light,
// else the mean of the three differences.
double PolarizationError(const TNormalizedStokes& Measured, const TNormalizedStokes& Target, TPolType Type);

// The simplex search itself, on whatever measures a point. `Measure` fills a point's error,
// Stokes and power for its position (false ends the search); `KeepGoing` is asked before every
// iteration. The three points in sorted order are left in `Final`; Iterations counts them.
struct TPolSimplex {
  std::function<bool(TSimplexPoint& Point)> Measure;
  std::function<bool()> KeepGoing = [] { return true; };
  std::function<void(const std::string&)> Debugout = [](const std::string&) {};
  std::function<void(const TSimplexPoint& Best)> OnBest = [](const TSimplexPoint&) {};
  // Start offsets and the last iteration.
  static constexpr int32_t kStartStep = 100;
  static constexpr int32_t kMaxIterations = 50;

  std::array<TSimplexPoint, 3> Final{};
  int32_t Iterations = 0;
  bool Converged = false;
  // Searches from P0; true when the best point came within Tolerance.
  bool Run(TPoint P0, float Tolerance);
};

// One calibration entry: one laser at one major-dichroic position.
class TPolSetting {
 public:
  TLaserAssembly* LaserAssembly = nullptr;  // not owned
  // -1 not measured yet, -2 no dichroic position suits the wavelength, else the position used.
  int32_t MajorDicIdx = -1;
  std::string Scanner;
  bool Use = false;
  TNormalizedStokes Target;
  TNormalizedStokes Result;
  float TotalPower = 0;
  int32_t StepsL4 = -1;
  int32_t StepsL2 = -1;
  std::string LastDate;
};
using TPolSettingList = std::vector<std::unique_ptr<TPolSetting>>;

using TDebugEvent = std::function<void(const std::string& DebugMsg)>;
using TPowerMeasEvent = std::function<void(double TotalPower)>;
using TIterationEvent = std::function<void(const TNormalizedStokes& NormStokes, float Error, float TotPower)>;

class TISMAutoCalib : public TAutomationProc {
 public:
  // `Wait` is the clock of its pauses; `Polarimeter` stands in for the PAX1000 when given.
  explicit TISMAutoCalib(TSystem* Sys, std::unique_ptr<TPAXBase> Polarimeter = nullptr,
                         const TGUIWait* Wait = nullptr);
  ~TISMAutoCalib() override;

  // Remembers the device state, switches the plain detectors and the lasers off and sets the
  // lasers' alignment intensities through the prepare-system window.
  bool PreProcess() override;

  bool ConnectPAX1000();
  void DeconnectPAX1000();
  bool SetMeasMode(int32_t Mode);
  bool GetMeasMode(int32_t& Mode);
  // One scan of the polarimeter.
  bool NormalizedStokes(double& s1, double& s2, double& s3, double& TotPower);
  // Moves the controller to the point, reads three times and sets the point's mean error.
  bool MeasureError(TSimplexPoint& Point, const TNormalizedStokes& Target, TPolType Type);
  bool OptimizePolCntrPosition(const TNormalizedStokes& Target, TPolType Type, float Tolerance);
  bool OptimizePolarization(TPolSettingList& List, TPolType Type, float Tolerance);
  void ReadPolarization(TPolSettingList& List);
  bool ResetPolControllerStartPos();
  bool DoAutoAlignFromSetpoint(TLaserAssembly* LA);
  TPolController* GetPolController() const;
  std::string MajorDicName(int32_t Idx) const;
  void Debugout(const std::string& Msg) const;
  void AutoAlignMsgHandler(const std::string& Msg) { FAutoAlignMsg = Msg; }

  // The window marks a run and aborts it.
  void SetRunning(bool Value) { SetIsRunning(Value); }
  TPAXBase& PAX1000() { return *FPAX1000; }
  bool UseFakeSystem() const { return FUseFakeSystem; }
  void SetUseFakeSystem(bool Value) { FUseFakeSystem = Value; }
  TPoint StartPosition() const { return FStartPosition; }
  void SetStartPosition(TPoint Value) { FStartPosition = Value; }
  const std::string& AutoAlignMsg() const { return FAutoAlignMsg; }
  const TGUIWait& Wait() const { return FWait; }

  TDebugEvent OnDebugMsg;
  TPowerMeasEvent OnPowerMeas;
  TIterationEvent OnIteration;
  // The auto-alignment of the laser's port (the instrument's own unless a test puts another);
  // false with the reason.
  std::function<bool(TLaserAssembly* LA, std::string& Error)> SetpointAlignment;

 private:
  // Sets both axes in one transaction and waits for it; false on a time-out.
  bool MoveController(TPoint Pos, const char* FailText);
  // Laser on or off, shutter open or closed; false (reported) when the device did not follow.
  bool SwitchLaser(TLaserAssembly* LA, bool On);
  bool SwitchShutter(TLaserAssembly* LA, bool Open);
  // Laser off and shutter closed; false when either failed.
  bool Darken(TLaserAssembly* LA);
  bool NeedsAlignment() const;
  bool RunAlignment(TLaserAssembly* LA, std::string& Error);
  std::string LaserText(const char* Format, TLaserAssembly* LA, int32_t MajorDicIdx) const;

  std::unique_ptr<TPAXBase> FPAX1000;
  TGUIWait FWait;
  std::string FAutoAlignMsg;
  bool FUseFakeSystem = false;
  TPoint FStartPosition{1600, 1600};
};

}  // namespace vsk
