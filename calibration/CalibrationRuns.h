#pragma once
// TCalibration: the procedure behind the automatic calibration runs. It puts the instrument into
// calibration mode (lasers off, attenuators at minimum, shutters closed, irises open, the power
// meter prepared), finds the attenuator limits at which the power meter is not saturated, sweeps
// an attenuator over its positions and stores the normalised transmission as a curve in
// "DVCalibration.xml". Every routine ends in a safe state (attenuators at minimum, shutter
// closed) however it ends. GUI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "instrument/system/AutomationProc.h"

namespace vsk {

class TAttenuator;
class TCalibCurve;
class TCalibCurveList;
class TLaserAssembly;
class TLaserWithAux;

// The parameters of the power-diode model.
using TPDParams = std::array<double, 3>;

class TCalibration : public TAutomationProc {
 public:
  explicit TCalibration(TSystem* Sys);

  void OnInterlockTimer() override;
  bool PreProcess() override;

  // The dialog drives a run: it marks the run before PreProcess and ends it after PostProcess;
  // clearing it aborts every loop at its next check.
  void SetRunning(bool Value) { SetIsRunning(Value); }

  bool TovaselPreProcess() const { return FTovaselPreProcess; }
  void SetTovaselPreProcess(bool Value) { FTovaselPreProcess = Value; }
  int32_t MaxAttPos() const { return FMaxAttPos; }
  int32_t MaxMAttPos() const { return FMaxMAttPos; }

  // Head with its laser-enabled field, shutter, main attenuator and attenuator present.
  static bool CheckLaserAssembly(TLaserAssembly* LA);

  // The highest positions of the assembly's attenuator and of its unit's main attenuator at
  // which the power meter is not saturated; without a power meter their maxima.
  bool GetMaxAttenuatorPosLCU(TLaserAssembly* LA);

  // The safety bus allows the lasers for a calibration: the illumination column is not tilted
  // (bit 0x100 of the combined event mask clear) or the safety mode is 2.
  bool CheckInterlock() const;
  // An alignment of the laser's port for the current major-dichroic position, unless the port
  // was last aligned for it or the dichroic is a fake device.
  bool DoAutoAlignment(TLaserWithAux* Laser);

  // The first step for every laser of a run: interlock, switch-on and warm-up, major dichroic,
  // auto-alignment and the attenuator limits. False when any fails or the run stops.
  bool PrepareLaser(TLaserAssembly* LA);
  // Receives the run's progress lines (the open calibration dialog shows them).
  std::function<void(const std::string&)> OnProgress;

  // Sweeps the assembly's attenuator over every position, up and down, Cycles times, and
  // replaces its transmission curve with the normalised sums.
  bool CalibrateLaserAttenuator(TLaserAssembly* LA, int32_t Cycles);
  // The same for the main attenuator of the assembly's coupling unit, whose curves all lasers
  // of the unit share: only the curve of this wavelength (and unit) is replaced.
  bool CalibrateMainLaserAttenuator(TLaserAssembly* LA, int32_t Cycles);

  // Divides by the largest value when that is above 0; otherwise leaves the values alone.
  static void NormalizePower(std::vector<float>& Values);
  // The raw readings of one pass, "<Name>_<WL>nm_[<Dir>_]<time>.txt" in the data folder; with
  // steps (as many as values) each line is the step, a tab and the value. The file's path, or
  // empty when nothing was written.
  static std::string SaveForDebug(const std::string& Name, const std::string& Dir, int32_t WL,
                                  const std::vector<float>& Values, const std::vector<float>& Steps);

 protected:
  // The dark level with the shutter closed: the meter's power (W), else the diode's raw ADC.
  virtual double ReadDark(TLaserAssembly* LA);
  // The power at the current point above the dark level, never below 0.
  virtual double ReadPower(TLaserAssembly* LA, double Dark);
  // Whether the power meter reports its range exceeded.
  virtual bool MeterSaturated();

  void Wait(uint32_t Milliseconds);
  void Log(const std::string& Text) const;

  bool FTovaselPreProcess = true;
  int32_t FMaxAttPos = 0;
  int32_t FMaxMAttPos = 0;

 private:
  // Moves the touched attenuators to their minima and closes the shutter; the transaction's
  // result.
  bool SafeState(TLaserAssembly* LA);
  // Lowers the attenuator from its maximum in steps of 10 until the meter is not saturated.
  bool SearchLimit(TAttenuator* Att, int32_t& MaxPos);
  // The beam set up to the meter and Cycles up-and-down passes over the attenuator's (or the
  // main attenuator's) positions: the normalised sums from position `First`. False (nothing
  // summed up) when a check, move or transaction fails or the run stops.
  bool SweepAttenuator(TLaserAssembly* LA, bool Main, int32_t Cycles, int32_t& First,
                       std::vector<float>& Sum);
  // The sweep, its sums put into the curve that CurveIn picks (or adds) in the attenuator's
  // list, the list and the file saved, and the safe state.
  bool SweepAndStore(TLaserAssembly* LA, bool Main, int32_t Cycles, const char* What,
                     const std::function<TCalibCurve&(TCalibCurveList&)>& CurveIn);
};

}  // namespace vsk
