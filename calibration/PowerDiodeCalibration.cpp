// The power diode's calibration: pairs of meter power and diode reading over the attenuators'
// range, the fit of each cycle with its report and plot, and the stored parameters.

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <limits>

#include "calibration/AutoAlignmentSupport.h"
#include "calibration/CalibrationRuns.h"
#include "calibration/CalibrationSupport.h"
#include "calibration/PowerCalibFit.h"
#include "calibration/PowerCalibPlot.h"
#include "fitting/MLFitter.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/LaserWithAux.h"
#include "instrument/devices/Polarisation.h"
#include "instrument/devices/PowerDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "platform/AtomicFile.h"

namespace vsk {

namespace {

// Calibrates the power diode against the power meter. CalibratePowerDiode steps the attenuators,
// takes a background-corrected power and diode reading at each position, and writes the raw pairs
// of each completed cycle to a file. FitPowerCalib then fits these pairs, judges the residuals and
// writes plot and report; only a fit that passes reaches UpdatePowerDiodeCalib, which replaces or
// adds the curve for that wavelength. Cycles are judged one by one, so a later accepted fit
// overwrites an earlier one.
constexpr double kPowerCutoff = 1e-8;
constexpr double kMaxResidPercent = 15;

// CalibFileTime is asked on each call, so names that must match have to come from one call.
std::string BaseName(int32_t WL) {
  return GetDataFolder() + "PDCalib_" + std::to_string(WL) + "nm_" + CalibFileTime();
}

std::string NotWritten(const std::string& Path, const std::string& Why) {
  return "PowerDiode calib: could not write " + Path + ": " + Why;
}

}  // namespace

// The checks up to the shutter test return false before any device is moved. After them the code
// runs through to SafeState at the end, whatever fails in between. True needs a completed run, at
// least one accepted fit and a successful SafeState.
bool TCalibration::CalibratePowerDiode(TLaserWithAux* LWA, int32_t Cycles) {
  TPowermeter* meter = GetPowermeter();
  TPowerDiode* diode = GetPowerDiode();
  if (!FIsReady || LWA == nullptr || meter == nullptr || meter->GetWavelength() == nullptr ||
      diode == nullptr)
    return false;
  // Both casts are tried, and IsAuxLaser decides which of them must have succeeded: the container
  // for an external laser, the assembly otherwise. That is why the main attenuator is looked up
  // only for a laser that is not external.
  auto* assembly = dynamic_cast<TLaserAssembly*>(LWA->GetLink());
  auto* container = dynamic_cast<TCustomLaserContainer*>(LWA->GetLink());
  const bool external = LWA->IsAuxLaser();
  if (external ? container == nullptr || !CheckExternalLaser(container->GetCustomLaser())
               : !CheckLaserAssembly(assembly))
    return false;
  TAttenuator* att = LWA->GetAttenuator();
  TMainAttenuator* main = external ? nullptr : assembly->GetMainAttenuator();
  TShutter* shutterDevice = LWA->GetShutter();
  TField* shutter = shutterDevice != nullptr ? shutterDevice->GetEnabled() : nullptr;
  if (att == nullptr || att->GetPosition() == nullptr || shutter == nullptr) return false;
  const int32_t wl = LWA->Wavelength(wtNominal), realWL = LWA->Wavelength(wtReal);
  const int32_t step = external ? 500 : 10;
  if (external) Log("PowerDiode calib: using PosDelta for external laser.");
  Log("Started PowerDiode calib for WL=" + std::to_string(wl) + "nm.");

  bool ok = false;
  int32_t accepted = 0;
  try {
    const int32_t dichroicPos = GetMajorDichroicPosition(realWL);
    TMajorDichroic* dichroic = GetMajorDichroic();
    if (dichroicPos < 0 || dichroic == nullptr) {
      Log("Faild to find suitable major dichroic.");
    } else if (!align::WriteAndWait(dichroic->GetPosition(), CalibInt(dichroicPos))) {
      Log("Faild to set major dichroic.");
    } else if (DoAutoAlignment(LWA)) {
      TRunTransaction run;
      if (!external) run.Set(assembly->GetLaserHead()->GetLaserEnabled(), TVariant(true));
      run.Set(shutter, TVariant(false));
      run.Set(meter->GetWavelength(), CalibInt(realWL));
      ok = run.Execute();
      TSlipMirrorCalib* calib = GetSlipMirrorCalib();
      TField* mirror = calib != nullptr ? calib->GetPosition() : nullptr;
      // Without the slip mirror the beam can't be switched between diode and meter, so no cycle
      // starts.
      if (mirror == nullptr) ok = false;
      // A count of zero or less still runs one cycle.
      for (int32_t c = 0; ok && c < std::max(Cycles, 1); ++c) {
        std::vector<float> power;
        std::vector<int32_t> adc;
        // The dark readings are taken with the attenuators at their minimum, the shutter disabled
        // and a second to settle. The meter's dark value serves the whole cycle, whereas the
        // diode's is renewed during the sweeps.
        align::WriteAndWait(att->GetPosition(), CalibInt(align::MinOf(att->GetPosition())));
        if (main != nullptr)
          align::WriteAndWait(main->GetPosition(), CalibInt(align::MinOf(main->GetPosition())));
        align::WriteAndWait(shutter, TVariant(false));
        Wait(1000);
        int32_t darkADC = ReadDiodeADC();
        const float darkPower = float(ReadMeterPower());
        align::WriteAndWait(shutter, TVariant(true));
        // The first sweep moves the laser's attenuator with the main one at its minimum. The
        // second moves the main one while the first stays where its sweep ended, which carries the
        // range on to higher positions. Without a main attenuator the cycle ends after the first
        // sweep and its points are still fitted.
        for (int32_t sweep = 0; ok && sweep < 2; ++sweep) {
          TAttenuator* swept = sweep == 0 ? att : main;
          if (sweep == 0) {
            Log("Selection laser attenuator");
          } else {
            Log("Selection main attenuator");
            if (swept == nullptr) {
              char text[128];
              std::snprintf(text, sizeof text, "Skpping {%s} attenuator for WL={%d}, port={%d}", "main", wl,
                            LWA->GetInputChanIndex());
              Log(text);
              break;
            }
          }
          TField* position = swept->GetPosition();
          TField* topField = position;
          if (sweep == 0 && external)
            if (auto* pol = dynamic_cast<TPolAttenuator*>(swept);
                pol != nullptr && pol->GetPositionSteps() != nullptr)
              topField = position = pol->GetPositionSteps();
          const int32_t top = sweep == 0 ? align::MaxOf(topField) : FMaxMAttPos;
          // The second sweep starts one step above the minimum, because the first already measured
          // with the main attenuator at its minimum.
          const int32_t start = align::Round(position->MinValue() + sweep * step);
          // Both ends count: from 0 to 100 in steps of 10 gives 100 / 10 + 1 = 11 positions. A top
          // far enough below the start gives 0, and the sweep takes no points.
          const int32_t len = std::max(align::Round(double(top - start) / step) + 1, 0);
          char text[128];
          std::snprintf(text, sizeof text, "PosMin={%d}, PosMax={%d}, len={%d}, off={%d}", start, top, len,
                        int32_t(power.size()));
          Log(text);
          // Position 0 feeds the diode and 1 the meter. Each point is read first on the side where
          // the last one ended, so the mirror moves once per point and not twice. mirrorAt must
          // follow each mirror write, or the two readings would be taken on the wrong side.
          int32_t mirrorAt = align::ReadInt(mirror);
          for (int32_t j = 0; j < len; ++j) {
            // A stopped run or a failed move clears ok, and the test after the sweeps then drops
            // this cycle's points before they are written or fitted.
            if (!FIsRunning || !align::WriteAndWait(position, CalibInt(start + j * step))) {
              ok = false;
              break;
            }
            float p = 0;
            int32_t a = 0;
            if (mirrorAt == 0) {
              Wait(1000);
              a = ReadDiodeADC() - darkADC;
              align::WriteAndWait(mirror, CalibInt(1));
              Wait(1000);
              // Noise can bring the reading below the dark value. Such a point becomes 0, which
              // lies under the power cutoff and is therefore left out of the fit.
              p = std::max(float(ReadMeterPower()) - darkPower, 0.0f);
              mirrorAt = 1;
            } else {
              Wait(1000);
              p = std::max(float(ReadMeterPower()) - darkPower, 0.0f);
              // The diode is dark while the mirror feeds the meter: a fresh background.
              darkADC = ReadDiodeADC();
              align::WriteAndWait(mirror, CalibInt(0));
              Wait(1000);
              a = ReadDiodeADC() - darkADC;
              mirrorAt = 0;
            }
            power.push_back(p);
            adc.push_back(a);
            // Lets pending Qt events run between points; if a handler clears FIsRunning, the next
            // step sees it.
            QCoreApplication::processEvents();
          }
        }
        if (!ok) break;
        std::string points = "Power ADC\n";
        char line[64];
        for (size_t i = 0; i < power.size(); ++i) {
          std::snprintf(line, sizeof line, "%.15g %d\n", double(power[i]), adc[i]);
          points += line;
        }
        // Written before the fit, so the measured pairs are kept even when the fit is rejected. A
        // failed write is only logged.
        const std::string raw = BaseName(wl) + ".txt";
        if (std::string why; !WriteFileAtomically(raw, points, &why)) Log(NotWritten(raw, why));
        if (FitPowerCalib(wl, power, adc)) ++accepted;
      }
    }
  } catch (const std::exception& e) {
    Log(std::string("CalibratePowerDiode: ") + e.what());
    // The exception ends here, so SafeState below still runs.
    ok = false;
  }
  // A run whose every fit was rejected has calibrated nothing: it does not report success.
  const bool safe = external ? SafeState(shutterDevice, {att}) : SafeState(shutterDevice, {att, main});
  return safe && ok && accepted > 0;
}

// Plot and report are written for a rejected fit too; only the stored parameters depend on the
// residual check. Returns true when the fit passed and the curve was saved.
bool TCalibration::FitPowerCalib(int32_t WL, const std::vector<float>& Power,
                                 const std::vector<int32_t>& ADC) {
  std::string base = BaseName(WL);
  if (Power.size() != ADC.size()) return false;
  std::vector<double> x, y, outX, outY;
  for (size_t i = 0; i < Power.size(); ++i) {
    // A power of exactly the cutoff is left out. The points left out go to the plot but not into
    // the fit or the report.
    if (Power[i] > kPowerCutoff) {
      x.push_back(Power[i]);
      y.push_back(ADC[i]);
    } else {
      outX.push_back(Power[i]);
      outY.push_back(ADC[i]);
    }
  }
  // Three parameters need at least three points.
  if (x.size() <= 2) {
    Log("PowerDiode calib: Not enough data. Powermeter saturated or shutter closed?");
    return false;
  }
  TPowerCalibFit fit;
  fit.SetPowerCutoff(kPowerCutoff);
  fit.SetData(x, y);
  // Only logged: the residual check below decides whether the parameters are stored.
  if (!fit.FitIt()) Log("PowerDiode calib: Fit did not converged");
  const int32_t n = fit.NumDataPoints();
  std::vector<double> model(static_cast<size_t>(n)), resid(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) model[size_t(i)] = fit.ModelEquation(i);
  // Called for its return value. The ADC differences it puts into resid are replaced by
  // percentages in the next loop.
  const double chi = fit.GetResids(resid.data(), n - 1, grmCalcResids, -1);
  bool passed = true;
  for (int32_t i = 0; i < n; ++i) {
    // For a measured 2e-6 W and 1.8e-6 W from the inverse model this is 2e-7 / 2e-6 * 100 = 10 %,
    // which passes; 1.6e-6 W would give 20 % and reject the fit. The divisor can't be zero, since
    // x holds only powers above the cutoff.
    resid[size_t(i)] = fit.PowerResid(i) / x[size_t(i)] * 100;
    // A point the model misses by more than 15 % either way, or not at all, rejects the fit.
    if (!(std::abs(resid[size_t(i)]) <= kMaxResidPercent)) passed = false;
  }
  const TPDParams params = fit.GetFitParams();
  bool stored = false;
  if (passed) {
    stored = UpdatePowerDiodeCalib(WL, params);
    if (!stored) Log("Update of power diode calib failed.");
  } else {
    char text[128];
    std::snprintf(text, sizeof text, "Parameter for WL=%d were not updated. Fit residuals exceed %d%%.", WL,
                  int(kMaxResidPercent));
    Log(text);
  }
  // Taken once more after the fit, and then shared by plot and report so that the two belong
  // together by name.
  base = BaseName(WL);
  // Each file whole or not at all: on a full disk an earlier file of the same name stays intact.
  std::string why;
  if (!SavePowerCalibPlot(base + ".png", x, y, model, resid, outX, outY, chi, &why))
    Log(NotWritten(base + ".png", why));
  std::string report;
  char line[160];
  for (int i = 0; i < 3; ++i) {
    std::snprintf(line, sizeof line, "# Param[%d]=%e\n", i, params[size_t(i)]);
    report += line;
  }
  report += "Power ADC ADCFit PowerResid\n";
  for (int32_t i = 0; i < n; ++i) {
    std::snprintf(line, sizeof line, "%e %d %e %e\n", x[size_t(i)], align::Round(y[size_t(i)]),
                  model[size_t(i)], resid[size_t(i)]);
    report += line;
  }
  if (!WriteFileAtomically(base + "_Fit.txt", report, &why)) Log(NotWritten(base + "_Fit.txt", why));
  return passed && stored;
}

// The curve's Y data are the three model parameters in the order of TPDParams, not samples of a
// curve.
bool TCalibration::UpdatePowerDiodeCalib(int32_t WL, const TPDParams& Params) {
  TPowerDiode* diode = GetPowerDiode();
  if (diode == nullptr) return false;
  TCalibCurveList& list = diode->PDCalib();
  std::vector<float> data{float(Params[0]), float(Params[1]), float(Params[2])};
  TCalibCurve* curve = nullptr;
  // Stops at the first curve with exactly this wavelength and replaces its data; a new curve is
  // added only if there is none.
  for (int32_t i = 0; i < list.Count() && curve == nullptr; ++i)
    if (list.Items(i)->Wavelength() == WL) curve = list.Items(i);
  if (curve == nullptr) curve = &AddCalibCurve(list, WL, -1);
  curve->SetYData(std::move(data));
  // Applied to each curve in the list, not just the changed one, before the list is saved.
  for (int32_t i = 0; i < list.Count(); ++i) list.Items(i)->SetXDelta(std::numeric_limits<float>::infinity());
  const bool ok = list.SaveCalib();
  // Runs even if SaveCalib failed; the return value reports SaveCalib alone.
  SaveCalibrationFile();
  return ok;
}

}  // namespace vsk
