#pragma once
// The devices that measure laser power:
// - TPowerDiode, the photodiode of the confocal unit, read through its converter field; a reading
//   becomes a power through the diode's calibration ("PowerDiode" in "DVCalibration.xml"): one
//   curve of three parameters a0, a1, a2 per laser wavelength (the values at x = 0, 1, 2), and
//   P = exp(-(A - a0) / a1) - a2 for the mean reading A above the background, in the unit of the
//   power-meter readings the calibration was made with;
// - TPowermeter, the external meter of the microscope body, whose fields report power, range,
//   saturation, wavelength and update time.
// GUI thread only.

#include <cstdint>

#include "instrument/automation/AutomationDevice.h"
#include "instrument/devices/CalibCurve.h"
#include "instrument/devices/KeepAttributes.h"

namespace vsk {

#define VSK_POWER_FIELD(Name)                                 \
  class Name : public TKeepAttributes<TAutomationField> {     \
   public:                                                    \
    using TKeepAttributes<TAutomationField>::TKeepAttributes; \
  };
VSK_POWER_FIELD(TUpdateRate)
VSK_POWER_FIELD(TADC)
VSK_POWER_FIELD(TPower)
VSK_POWER_FIELD(TWavelength)
VSK_POWER_FIELD(TRange)
VSK_POWER_FIELD(TSaturated)
#undef VSK_POWER_FIELD

inline constexpr char kPowerDiodeCalibType[] = "PowerDiode";

class TPowerDiode : public TKeepAttributes<TAutomationDevice> {
 public:
  // Loads every curve of the diode's calibration; HasCalibError when there is none.
  explicit TPowerDiode(const TBDCreateArgs& Args);

  // "XML\r\nField\r\nmissing" unless the diode has its converter and update-rate fields.
  void Check() override;
  // The first field of exactly that class, cached once found; null without one.
  TADC* GetADC();
  TUpdateRate* GetUpdateRate();
  TCalibCurveList& PDCalib() { return FPDCalib; }
  bool HasCalibError() const { return FHasCalibError; }

  // An external laser (ExtWL) needs any curve; otherwise a curve of wavelength WL.
  bool IsCalibrated(int32_t WL, bool ExtWL) const;
  // The mean of `Iterations` readings (at least one, one second apart while the windows go on
  // working) less the background, as a power: 0 without calibration, converter field or curve.
  // An external laser takes the curve of the nearest wavelength (the first on ties); a laser of
  // the instrument the first curve of its wavelength with more than two values.
  double GetPower(int32_t WL, bool ExtWL, double ADCBkgrd, int32_t Iterations);
  // The power of a reading above the background, by the curve that GetPower takes.
  double PowerOfADC(int32_t WL, bool ExtWL, double ADC) const;

 private:
  TCalibCurveList FPDCalib{kPowerDiodeCalibType};
  bool FHasCalibError = false;
  TADC* FADC = nullptr;
  TUpdateRate* FUpdateRate = nullptr;
};

class TPowermeter : public TKeepAttributes<TAutomationDevice> {
 public:
  using TKeepAttributes<TAutomationDevice>::TKeepAttributes;
  // "XML\r\nField\r\nmissing" unless the meter has all five of its fields.
  void Check() override;
  TPower* GetPower();
  TUpdateRate* GetUpdateTime();
  TWavelength* GetWavelength();
  TRange* GetRange();
  TSaturated* GetSaturated();

 private:
  TPower* FPower = nullptr;
  TUpdateRate* FUpdateTime = nullptr;
  TWavelength* FWavelength = nullptr;
  TRange* FRange = nullptr;
  TSaturated* FIsSaturated = nullptr;
};

}  // namespace vsk
