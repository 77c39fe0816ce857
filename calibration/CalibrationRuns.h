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
#include <initializer_list>
#include <string>
#include <vector>

#include "instrument/system/AutomationProc.h"

namespace vsk {

class TAttenuator;
class TCalibCurve;
class TCalibCurveList;
class TCustomLaser;
class TLaserAssembly;
class TLaserWithAux;
class TRunTransaction;
class TShutter;

// The calibration dialog as the procedure sees it (the windows layer makes it).
class ICalibrationDialog {
 public:
  virtual ~ICalibrationDialog() = default;
  virtual void ShowDialog() = 0;
  virtual void BringToFront() = 0;
  // Frees the dialog once its close event has returned.
  virtual void Release() = 0;
};

// The parameters of the power-diode model.
using TPDParams = std::array<double, 3>;

// A laser to check and the repetition rate (Hz) to check it at.
struct TLaserAndFreq {
  TLaserAssembly* LA = nullptr;
  float Freq = 0;
};
// The outcome of one laser's check.
using TSuccessCheckEvent = std::function<void(TLaserAssembly* LA, bool Passed)>;

class TCalibration : public TAutomationProc {
 public:
  explicit TCalibration(TSystem* Sys);
  ~TCalibration() override;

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
  // The external laser sits on an auxiliary channel with a polarisation attenuator.
  static bool CheckExternalLaser(TCustomLaser* Laser);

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

  // Steps every position of the major dichroic once per cycle and keeps its reflection curve for
  // the laser's wavelength (the other wavelengths' curves stay).
  bool CalibrateMajorDichroic(TLaserAssembly* LA, int32_t Cycles);
  // The power through the galvo-scanner path (point 0) against the path without it: the
  // transmission curve of the galvo-scanner slip mirror for the laser's wavelength.
  bool CalibrateScanner(TLaserAssembly* LA, int32_t Cycles);
  // The polarisation attenuator of an external laser on its step scale: a coarse search for the
  // darkest step, then fine steps near it and coarse ones elsewhere, up and down.
  bool CalibrateExtLaserAttenuator(TCustomLaser* ExtLaser, int32_t Cycles);

  // Pairs of meter power and diode reading over the attenuators' range, fitted per cycle; a fit
  // that describes every point within 15 % becomes the diode's calibration for the wavelength.
  // False when the run does not get through or no cycle's fit was accepted.
  bool CalibratePowerDiode(TLaserWithAux* LWA, int32_t Cycles);
  // Fits one cycle's points, writes the report, the plot and, when accepted, the calibration;
  // whether the fit was accepted and stored.
  bool FitPowerCalib(int32_t WL, const std::vector<float>& Power, const std::vector<int32_t>& ADC);
  // The fitted parameters become the diode's curve for the wavelength and are saved.
  bool UpdatePowerDiodeCalib(int32_t WL, const TPDParams& Params);

  // The open calibration dialog, or a new one; "Error while initializing calibration class"
  // on an instrument with errors.
  void ShowCalibrationDlg();
  // Whether the dialog may close now: never during a run; afterwards it is released.
  bool OnCloseCalibrationDlg();
  ICalibrationDialog* CalibrationDlg() const { return FCalibrationDlg; }
  // Makes the dialog, owned by the procedure (the windows layer installs it; without it nothing
  // opens).
  static std::function<ICalibrationDialog*(TCalibration& Calib)> MakeCalibrationDlg;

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
  // The power meter's reading (W) and the diode's raw converter value.
  virtual double ReadMeterPower();
  virtual int32_t ReadDiodeADC();
  // The mean of `Iterations` diode readings, a second apart, above the background, as a power
  // through the diode's calibration.
  double DiodePower(int32_t WL, bool ExtWL, double ADCBkgrd, int32_t Iterations);
  // Beam to the meter (its wavelength, calibration mirror 1) or, without one, to the diode.
  void BeamToMeter(TRunTransaction& Run, int32_t RealWL);
  // Shutter closed and the attenuators at their rounded minima, in one transaction.
  bool SafeState(TShutter* Shutter, std::initializer_list<TAttenuator*> Attenuators);

  void Wait(uint32_t Milliseconds);
  void Log(const std::string& Text) const;

  bool FTovaselPreProcess = true;
  int32_t FMaxAttPos = 0;
  int32_t FMaxMAttPos = 0;

 private:
  // Moves the touched attenuators to their minima and closes the shutter; the transaction's
  // result.
  bool SafeState(TLaserAssembly* LA);
  // The sums of one element's sweep put into the first curve of the wavelength in its list (or
  // a new one), the list and the file saved.
  bool StoreCurve(TCalibCurveList& List, int32_t WL, float XMin, std::vector<float> Sum);
  ICalibrationDialog* FCalibrationDlg = nullptr;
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

// Makes the instrument root create a calibration procedure with itself and open its dialog, and
// lets the procedures' interlock watchdog ask the installed instrument's safety state.
void InstallCalibration();

}  // namespace vsk
