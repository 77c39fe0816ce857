#pragma once
// TCheckPowerCalib: checks, laser by laser, the power that the calibrated power diode predicts
// against what the microscope body's power meter reads at four attenuator settings, laser by
// laser and dichroic position by dichroic position, into a pass or fail per laser and a
// tab-separated report. Needs a power meter and the safety mode "Maintenance with laser".
// GUI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "calibration/CalibrationRuns.h"

namespace vsk {

class TCheckPowerCalib : public TCalibration {
 public:
  explicit TCheckPowerCalib(TSystem* Sys);

  // The whole run with its report; the list is consumed (checked lasers leave it).
  void CheckPowerCalibAllLasers(std::list<TLaserAndFreq>& List, int32_t Cycles);
  // One laser's four steps; true when all were measured and the devices were put back.
  bool CheckPowerCalibration(const TLaserAndFreq& Laser, int32_t Cycles);

  void AddReportHeader();
  void WriteReport(TLaserAssembly* LA, const std::vector<float>& PM, const std::vector<float>& PD);
  // A step counts where the meter reads at least PowerLimit; a laser passes when some step
  // counted and none is off by more than MaxError per cent.
  void CheckSuccess(TLaserAssembly* LA, const std::vector<float>& PM, const std::vector<float>& PD);

  const std::vector<std::string>& Report() const { return FReport; }
  double PowerLimit() const { return FPowerLimit; }
  void SetPowerLimit(double Value) { FPowerLimit = Value; }
  double MaxError() const { return FMaxError; }
  void SetMaxError(double Value) { FMaxError = Value; }

  // The list of lasers still to be checked, after each laser and at the start.
  std::function<void(const std::list<TLaserAndFreq>& Remaining)> OnNextLaser;
  TSuccessCheckEvent OnSuccessChecked;
  // Asks where to save the report, offering the name; empty declines.
  std::function<std::string(const std::string& FileName)> OnSaveReport;

  // The attenuator positions of the four steps: laser attenuator, main attenuator.
  static constexpr std::array<std::array<int32_t, 2>, 4> kSteps{{{50, 0}, {100, 0}, {100, 50}, {100, 100}}};

 private:
  std::string LaserTitle(TLaserAssembly* LA) const;
  bool SaveReport(const std::string& Path) const;

  std::vector<std::string> FReport;
  double FPowerLimit = 1e-7;
  double FMaxError = 15;
};

}  // namespace vsk
