#pragma once
// TPowerMeasurement: the power each selected laser of the coupling units delivers into the
// microscope, read with the calibrated power diode one laser at a time and corrected for the
// major dichroic's reflection, logged to "LaserPower.log" and kept as a maximum-power entry of
// the caller's table. TPowerMeasurementAUX does the same for external lasers, in µW, without log.
// GUI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "instrument/devices/ExternalLasers.h"
#include "instrument/system/AutomationProc.h"
#include "instrument/system/LaserPowerDialogs.h"

namespace vsk {

class TLaserAssembly;

// The power log's pieces that depend on rounding: the repetition rate (halves to even), the
// power in µW (7 significant digits, 3 decimals) and the iris in mm (4 significant, 1 decimal).
std::string PowerLogRepRate(float RepRate);
std::string PowerLogMicroWatts(double Watts);
std::string PowerLogIris(bool HasIris, double Millimetres);
// The local time as the log writes it: ISO 8601 with milliseconds and the offset, Z for none.
std::string PowerLogTime();
// The lines of the log file's bytes (Windows-1252, CR LF or LF) as UTF-8, and the file's bytes
// of lines: what one reads the other writes back.
std::vector<std::string> PowerLogLines(std::string_view Bytes);
std::string PowerLogBytes(const std::vector<std::string>& Lines);
// A new entry replaces the power of the first that matches it, else it is added.
void StorePowerMax(TPowerMaxList& List, std::unique_ptr<TPowerMaxEntry> Entry);

// The modal "Measure Laser Power" dialog as the procedures see it (the windows layer installs
// it): it runs Measure on its first tick, refuses to close while Running, and closes after.
using TShowLaserPowerDlg =
    std::function<void(const std::function<bool()>& Measure, const std::function<bool()>& Running)>;
void SetShowLaserPowerDlg(TShowLaserPowerDlg Show);
// The procedures TSystem makes for the laser power measurement.
void InstallPowerMeasurement();

class TPowerMeasurement : public TAutomationProc, public TLaserPowerDialog {
 public:
  // Loads "LaserPower.log" of the data folder when it exists.
  explicit TPowerMeasurement(TSystem* Sys);

  bool PreProcess() override;
  // Measures the list in the modal dialog; returns once it has closed. "Error while
  // initializing calibration class" without a usable system.
  void ShowLaserPowerDlg(TLaserPowerList& List) override;
  // The measurement of the list's enabled lasers; their entries in the list are updated.
  bool MeasurePower(TLaserPowerList& List);
  // One line for the laser (with a head, an attenuator and a main attenuator) added and the
  // whole log rewritten; "Power log can not be saved" on the main help feed when it fails.
  void SavePowerLog(TLaserAssembly* LA, int32_t RepRate, const std::string& Dichroic, double Power);
  const std::vector<std::string>& PowerLog() const { return FPowerLog; }

 protected:
  // The diode's power (W) for the wavelength's calibration above the background.
  virtual double DiodePower(int32_t WL, bool ExtWL, double Background);
  virtual int32_t DiodeADC();

 private:
  std::vector<std::string> FPowerLog;
  bool FDialogOpen = false;
};

class TPowerMeasurementAUX : public TAutomationProc, public TCustomLaserPowerDialog {
 public:
  using TAutomationProc::TAutomationProc;
  bool PreProcess() override;
  // Measures the list in the modal dialog, the results (µW, -1 for not measured) one per entry.
  void ShowLaserPowerDlg(const std::vector<TCustomLaser*>& List, std::vector<double>& Powers) override;
  // The powers (µW) of the enabled lasers of the list, -1 for those not measured.
  bool MeasurePower(const std::vector<TCustomLaser*>& List, std::vector<double>& Powers);

 protected:
  virtual double DiodePower(int32_t WL, bool ExtWL, double Background);
  virtual int32_t DiodeADC();

 private:
  bool FDialogOpen = false;
};

}  // namespace vsk
