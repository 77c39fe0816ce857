/*
 * Measures laser power by averaging photodiode readings and putting the mean through an
 * exponential calibration curve, and gives access to the fields of the diode and the external
 * meter. The constructor loads the curves once. GetPower samples the converter, takes off the
 * background and hands the rest to PowerOfADC, which picks the curve and evaluates it. Missing
 * calibration, field or curve ends in a power of 0, so a caller can't tell these cases from a dark
 * diode by the value alone.
 */
#include "instrument/devices/PowerDevices.h"

#include <cmath>
#include <cstdlib>

#include "instrument/automation/AutomationUI.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/model/AutomationTypes.h"

namespace vsk {

TPowerDiode::TPowerDiode(const TBDCreateArgs& Args) : TKeepAttributes<TAutomationDevice>(Args) {
  FHasCalibError = !FPDCalib.LoadCalib(-1, -1, false);
}

void TPowerDiode::Check() {
  CheckExactFields(*this, FHasError, FErrorString, FADC, FUpdateRate);
}

TADC* TPowerDiode::GetADC() {
  return FirstExactField(*this, FADC);
}
TUpdateRate* TPowerDiode::GetUpdateRate() {
  return FirstExactField(*this, FUpdateRate);
}

bool TPowerDiode::IsCalibrated(int32_t WL, bool ExtWL) const {
  if (ExtWL) return FPDCalib.Count() > 0;
  for (int32_t i = 0; i < FPDCalib.Count(); ++i)
    if (FPDCalib.Items(i)->Wavelength() == WL) return true;
  return false;
}

double TPowerDiode::GetPower(int32_t WL, bool ExtWL, double ADCBkgrd, int32_t Iterations) {
  TADC* adc = GetADC();
  if (FHasCalibError || adc == nullptr) return 0;
  // At least one reading is taken, which also keeps the division by n below from dividing by zero.
  const int32_t n = std::max(Iterations, 1);
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The wait precedes the first reading too, so five iterations take about five seconds.
    GUISleep(1000, AutomationWait());
    sum += std::llround(VariantNumber(adc->GetValue(-1)));
  }
  // A mean below the background counts as 0: mean 5 with background 8 gives 0, not -3.
  return PowerOfADC(WL, ExtWL, std::max(static_cast<double>(sum) / n - ADCBkgrd, 0.0));
}

double TPowerDiode::PowerOfADC(int32_t WL, bool ExtWL, double a) const {
  const TCalibCurve* curve = nullptr;
  for (int32_t i = 0; i < FPDCalib.Count(); ++i) {
    const TCalibCurve* c = FPDCalib.Items(i);
    if (ExtWL) {
      if (curve == nullptr || std::abs(c->Wavelength() - WL) < std::abs(curve->Wavelength() - WL)) curve = c;
    } else if (c->Wavelength() == WL && c->PosCount() > 2) {
      curve = c;
      break;
    }
  }
  if (curve == nullptr) return 0;
  // The parameters are the curve's first three values: read by index, since a curve the
  // calibration has just stored is a bare list (step infinity) that has no values by position.
  const std::vector<float>& y = curve->YData();
  if (y.size() < 3) return 0;
  const double a0 = y[0], a1 = y[1], a2 = y[2];
  // With a0 = 10, a1 = -5, a2 = 0.5 and a = 20 the exponent is 2, so p is about 7.39 - 0.5 = 6.89.
  const double p = std::exp(-(a - a0) / a1) - a2;
  // A curve without a usable slope gives no power rather than infinity or NaN.
  return std::isfinite(p) && p > 0 ? p : 0;
}

void TPowermeter::Check() {
  CheckExactFields(*this, FHasError, FErrorString, FPower, FUpdateTime, FWavelength, FRange, FIsSaturated);
}

TPower* TPowermeter::GetPower() {
  return FirstExactField(*this, FPower);
}
TUpdateRate* TPowermeter::GetUpdateTime() {
  return FirstExactField(*this, FUpdateTime);
}
TWavelength* TPowermeter::GetWavelength() {
  return FirstExactField(*this, FWavelength);
}
TRange* TPowermeter::GetRange() {
  return FirstExactField(*this, FRange);
}
TSaturated* TPowermeter::GetSaturated() {
  return FirstExactField(*this, FIsSaturated);
}

}  // namespace vsk
