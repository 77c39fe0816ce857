// The calibrations of the major dichroic, the galvo-scanner path and an external laser's
// attenuator, and the opening of the calibration dialog.

#include <QCoreApplication>

#include <cstdio>
#include <exception>

#include "calibration/AutoAlignmentSupport.h"
#include "calibration/CalibrationRuns.h"
#include "calibration/CalibrationSupport.h"
#include "calibration/PowerMeasurement.h"
#include "foundation/HelpFeed.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/LaserWithAux.h"
#include "instrument/devices/Polarisation.h"
#include "instrument/devices/PowerDevices.h"
#include "instrument/system/System.h"

namespace vsk {

// Makes the dialog for ShowCalibrationDlg; while it is empty, that method returns without showing
// one.
std::function<ICalibrationDialog*(TCalibration& Calib)> TCalibration::MakeCalibrationDlg;

TCalibration::~TCalibration() {
  // Only a dialog that is still open is deleted here: OnCloseCalibrationDlg clears the pointer of
  // one it has released.
  delete FCalibrationDlg;
}

// One dialog per object: a second call raises the open one instead of making another.
void TCalibration::ShowCalibrationDlg() {
  if (!FIsReady) {
    ShowAutomationMessage("Error while initializing calibration class");
    return;
  }
  if (FCalibrationDlg != nullptr) {
    FCalibrationDlg->BringToFront();
    return;
  }
  if (!MakeCalibrationDlg) return;
  // The pointer is set before ShowDialog, so a close that happens inside that call already finds
  // it.
  FCalibrationDlg = MakeCalibrationDlg(*this);
  if (FCalibrationDlg != nullptr) FCalibrationDlg->ShowDialog();
}

// False refuses the close, so the dialog stays while a run is going.
bool TCalibration::OnCloseCalibrationDlg() {
  if (FIsRunning) return false;
  if (FCalibrationDlg != nullptr) {
    // The dialog is in its own close event: it goes once that has returned.
    FCalibrationDlg->Release();
    FCalibrationDlg = nullptr;
  }
  return true;
}

// Hooks the calibration into TSystem through static functions, so the system can make it and show
// its dialog while knowing only the TAutomationProc base.
void InstallCalibration() {
  InstallPowerMeasurement();
  // The procedures' watchdog asks the safety state of the installed instrument: without it an
  // interlock would never stop a run that has the lasers on.
  SetLiveInterlockCheck([](TSystem&, std::string& Reason) { return CheckLiveInterlock(Reason); });
  TSystem::MakeCalibration = [](TSystem& System) -> std::unique_ptr<TAutomationProc> {
    return std::make_unique<TCalibration>(&System);
  };
  TSystem::OnShowCalibrationDlg = [](TAutomationProc& Calibration) {
    // A procedure of another class is silently ignored.
    if (auto* calib = dynamic_cast<TCalibration*>(&Calibration)) calib->ShowCalibrationDlg();
  };
}

// The shutter is not part of this check; CalibrateExtLaserAttenuator tests for it separately.
bool TCalibration::CheckExternalLaser(TCustomLaser* Laser) {
  return Laser != nullptr && Laser->AuxCh() != nullptr && Laser->AuxCh()->GetAttenuator() != nullptr;
}

// Value i of Sum belongs to x = XMin + i: with XMin 1, the third value is that of position 3. The
// first curve with the same wavelength is overwritten, and a new one is added if there is none.
// The result is that of the list's own save; SaveCalibrationFile runs either way.
bool TCalibration::StoreCurve(TCalibCurveList& List, int32_t WL, float XMin, std::vector<float> Sum) {
  TCalibCurve* curve = nullptr;
  for (int32_t i = 0; i < List.Count() && curve == nullptr; ++i)
    if (List.Items(i)->Wavelength() == WL) curve = List.Items(i);
  if (curve == nullptr) curve = &AddCalibCurve(List, WL, -1);
  curve->SetXMin(XMin);
  curve->SetXDelta(1.0f);
  curve->SetYData(std::move(Sum));
  const bool ok = List.SaveCalib();
  SaveCalibrationFile();
  return ok;
}

// Steps the dichroic through its whole range with the laser on and adds up the power at each
// position over the passes; the normalised sums become the curve. The beam path is set for the
// real wavelength, while the curve is filed under the nominal one.
bool TCalibration::CalibrateMajorDichroic(TLaserAssembly* LA, int32_t Cycles) {
  if (!FIsReady || !CheckLaserAssembly(LA)) return false;
  const int32_t wl = LA->Wavelength(wtNominal);
  TPowermeter* meter = GetPowermeter();
  TPowerDiode* diode = GetPowerDiode();
  TMajorDichroic* dichroic = GetMajorDichroic();
  if (dichroic == nullptr || dichroic->GetPosition() == nullptr) return false;
  // The meter is preferred; the diode stands in only if it is calibrated for this wavelength.
  if (meter == nullptr && (diode == nullptr || !diode->IsCalibrated(wl, false))) return false;
  bool ok = false;
  try {
    TField* shutter = LA->GetShutter()->GetEnabled();
    // Closed before the transaction below switches the laser head on and moves the attenuators.
    align::WriteAndWait(shutter, TVariant(false));
    TRunTransaction run;
    run.Set(LA->GetLaserHead()->GetLaserEnabled(), TVariant(true));
    BeamToMeter(run, LA->Wavelength(wtReal));
    run.Set(LA->GetAttenuator()->GetPosition(), CalibInt(FMaxAttPos));
    run.Set(LA->GetMainAttenuator()->GetPosition(),
            CalibInt(align::MaxOf(LA->GetMainAttenuator()->GetPosition())));
    TPosition* position = dichroic->GetPosition();
    const int32_t lo = align::MinOf(position), hi = align::MaxOf(position);
    if (run.Execute() && hi >= lo) {
      // Both ends count: positions 1 to 8 give 8 points.
      const size_t n = size_t(hi - lo + 1);
      std::vector<float> pass(n), sum(n, 0.0f);
      bool stopped = false;
      // A cycle count of zero or less still gives one pass.
      for (int32_t c = 0; c < std::max(Cycles, 1) && !stopped; ++c) {
        align::WriteAndWait(shutter, TVariant(false));
        Wait(1000);
        double dark = 0;
        // Only the diode needs a dark reading, and it must be taken here, while the shutter is
        // still closed. With the meter, dark stays 0.
        if (meter != nullptr)
          Wait(1000);
        else
          dark = ReadDiodeADC();
        align::WriteAndWait(shutter, TVariant(true));
        for (size_t k = 0; k < n; ++k) {
          // An abort or a failed move ends both loops and discards all passes, so a partly
          // measured range never replaces the stored curve.
          if (!FIsRunning || !align::WriteAndWait(position, CalibInt(lo + int32_t(k)))) {
            stopped = true;
            break;
          }
          // The dichroic's curve keeps the meter's raw reading: no dark level is taken off.
          if (meter != nullptr) {
            Wait(1000);
            pass[k] = float(ReadMeterPower());
          } else {
            pass[k] = float(DiodePower(wl, false, dark, 1));
          }
          sum[k] += pass[k];
          // Lets the windows run between points; if FIsRunning is cleared meanwhile, the check at
          // the next point sees it.
          QCoreApplication::processEvents();
        }
        if (!stopped) SaveForDebug("MDicCalib", "", wl, pass, {});
      }
      if (!stopped) {
        NormalizePower(sum);
        ok = StoreCurve(dichroic->TransCalib(), wl, float(lo), std::move(sum));
      }
    }
  } catch (const std::exception& e) {
    Log(std::string("CalibrateMajorDichroic: ") + e.what());
    ok = false;
  }
  // SafeState stands first so that it also runs after a failure or an exception; with ok in front,
  // the short circuit would skip it.
  return SafeState(LA) && ok;
}

// Compares the power through the galvo scanner with the power past it and stores both as one curve
// of the slip mirror. Unlike the dichroic's calibration it has no diode fallback: without a meter
// it fails before anything is moved.
bool TCalibration::CalibrateScanner(TLaserAssembly* LA, int32_t Cycles) {
  if (!FIsReady || !CheckLaserAssembly(LA)) return false;
  TPowermeter* meter = GetPowermeter();
  TSlipMirrorFB* slip = GetSlipMirrorTovasel();
  TSidePort* sidePort = GetSidePort();
  if (meter == nullptr || slip == nullptr || slip->GetPosition() == nullptr || sidePort == nullptr ||
      sidePort->GetPosition() == nullptr)
    return false;
  const int32_t wl = LA->Wavelength(wtNominal);
  bool ok = false;
  try {
    const int32_t dichroic = GetMajorDichroicPosition(LA->Wavelength(wtReal));
    TPosition* position = slip->GetPosition();
    const int32_t lo = align::MinOf(position), hi = align::MaxOf(position);
    // A negative position means that no dichroic fits this wavelength; the run is then skipped and
    // the result is false.
    if (dichroic >= 0 && hi >= lo) {
      TRunTransaction run;
      if (TMajorDichroic* md = GetMajorDichroic()) run.Set(md->GetPosition(), CalibInt(dichroic));
      run.Set(meter->GetWavelength(), CalibInt(LA->Wavelength(wtReal)));
      if (TSlipMirrorCalib* calib = GetSlipMirrorCalib()) run.Set(calib->GetPosition(), CalibInt(1));
      run.Set(LA->GetShutter()->GetEnabled(), TVariant(false));
      run.Set(LA->GetLaserHead()->GetLaserEnabled(), TVariant(true));
      run.Set(LA->GetAttenuator()->GetPosition(), CalibInt(FMaxAttPos));
      run.Set(LA->GetMainAttenuator()->GetPosition(),
              CalibInt(align::MaxOf(LA->GetMainAttenuator()->GetPosition())));
      if (run.Execute()) {
        const size_t n = size_t(hi - lo + 1);
        std::vector<float> pass(n), sum(n, 0.0f);
        bool stopped = false;
        for (int32_t c = 0; c < std::max(Cycles, 1) && !stopped; ++c) {
          // The dark level is taken anew for each pass and subtracted from every point of it.
          const double dark = ReadDark(LA);
          for (size_t k = 0; k < n; ++k) {
            if (!FIsRunning) {
              stopped = true;
              break;
            }
            // Point 0 goes through the galvo scanner, every later one past it.
            TRunTransaction path;
            // Mirror and side port change in one transaction, because a reading counts only when
            // both belong to the same path.
            path.Set(position, CalibInt(k == 0 ? 0 : 1));
            path.Set(sidePort->GetPosition(), CalibInt(k == 0 ? 2 : 1));
            if (!path.Execute()) {
              stopped = true;
              break;
            }
            Wait(1000);
            // Noise can put a reading below the dark level; such a point counts as 0 rather than
            // as negative power.
            pass[k] = float(std::max(ReadMeterPower() - dark, 0.0));
            sum[k] += pass[k];
            QCoreApplication::processEvents();
          }
          if (!stopped) SaveForDebug("TovaselCalib", "", wl, pass, {});
        }
        if (!stopped) {
          NormalizePower(sum);
          ok = StoreCurve(slip->TransCalib(), wl, 0.0f, std::move(sum));
        }
      }
    }
  } catch (const std::exception& e) {
    Log(std::string("CalibrateScanner: ") + e.what());
    ok = false;
  }
  return SafeState(LA) && ok;
}

// Finds roughly where the attenuator passes least power, then measures the curve up and down the
// range, with fine steps around that minimum and coarse ones elsewhere. The sums of all passes
// become a single curve.
bool TCalibration::CalibrateExtLaserAttenuator(TCustomLaser* ExtLaser, int32_t Cycles) {
  if (!FIsReady || !CheckExternalLaser(ExtLaser) || ExtLaser->GetWavelength() == nullptr) return false;
  const int32_t wl = align::ReadInt(ExtLaser->GetWavelength());
  TPowermeter* meter = GetPowermeter();
  TPowerDiode* diode = GetPowerDiode();
  if (meter == nullptr && (diode == nullptr || diode->PDCalib().Count() == 0)) {
    ShowAutomationMessage("Missing: powermeter or calibration for power diode");
    return false;
  }
  TAuxChannel* aux = ExtLaser->AuxCh();
  TPolAttenuator* att = aux->GetAttenuator();
  TShutter* shutterDevice = aux->GetShutter();
  TField* steps = att->GetPositionSteps();
  TField* shutter = shutterDevice != nullptr ? shutterDevice->GetEnabled() : nullptr;
  if (steps == nullptr || shutter == nullptr) return false;
  // Every exit from here on goes through this. The form "safe() && false" makes the call and still
  // reports failure.
  const auto safe = [&] { return SafeState(shutterDevice, {att}); };
  bool ok = false;
  try {
    const int32_t dichroicPos = GetMajorDichroicPosition(wl);
    TMajorDichroic* dichroic = GetMajorDichroic();
    // The dichroic is only checked, not moved: it must already stand at the position for this
    // laser's wavelength.
    if (dichroicPos < 0 || dichroic == nullptr || align::ReadInt(dichroic->GetPosition()) != dichroicPos) {
      ShowAutomationMessage("Current major dichroic is not suited for external laser wavelength.");
      return safe() && false;
    }
    TRunTransaction run;
    BeamToMeter(run, wl);
    run.Set(shutter, TVariant(false));
    if (!run.Execute()) return safe() && false;

    const int32_t sMin = align::MinOf(steps), sMax = align::MaxOf(steps);
    if (sMax < sMin) return safe() && false;
    // Room for one point per step, the most there can be; the first upward pass cuts n down to the
    // points it really used.
    size_t n = size_t(sMax - sMin + 1);
    std::vector<float> positions(n), pass(n), sum(n, 0.0f);
    // The dark level: the meter's power, or the diode's raw reading.
    const auto dark = [&] {
      align::WriteAndWait(shutter, TVariant(false));
      Wait(1000);
      const double level = meter != nullptr ? ReadMeterPower() : double(ReadDiodeADC());
      // Leaves the shutter open, so the readings that follow a call have light.
      align::WriteAndWait(shutter, TVariant(true));
      return level;
    };
    const auto power = [&](double Dark, bool Wait1s) {
      if (meter == nullptr) return DiodePower(wl, true, Dark, 1);
      // Only the meter gets the pause; the diode branch has returned before it and ignores Wait1s.
      if (Wait1s) Wait(1000);
      return std::max(ReadMeterPower() - Dark, 0.0);
    };
    double darkLevel = dark();
    // The largest float, so that the first reading is taken as the lowest so far.
    float lowest = 3.4028234663852886e38f;
    int32_t lowestAt = -1;
    const int32_t coarseSteps = align::Round(double(sMax - sMin) / 600.0);
    for (int32_t k = 0;; ++k) {
      if (!FIsRunning) return safe() && false;
      Wait(1000);
      align::WriteAndWait(steps, CalibInt(sMin + 200 * k));
      const float reading = float(power(darkLevel, false));
      // The descent ends at the first reading that is not lower, an equal one included; lowestAt
      // then still holds the position before it.
      if (reading >= lowest) break;
      lowest = reading;
      lowestAt = align::ReadInt(steps);
      // The power still falls at the end of the range: no minimum to calibrate around.
      if (k + 1 > coarseSteps) return safe() && false;
    }
    char text[64];
    // Power is in watts and shown in microwatts: 2.5e-6 appears as 2.500.
    std::snprintf(text, sizeof text, "CoarseMinPower = %.3f \xC2\xB5W", double(lowest) * 1e6);
    HelpPassTransientMessage(hmtNone, 4010, text, 10, "MAIN");

    bool stopped = false;
    for (int32_t c = 0; c < std::max(Cycles, 1) && !stopped; ++c) {
      darkLevel = dark();
      if (!align::WriteAndWait(steps, CalibInt(sMin))) {
        stopped = true;
        break;
      }
      for (size_t k = 0;; ++k) {
        // Running out of points is a normal end; only a cleared running flag counts as stopped.
        if (!FIsRunning || k >= n) {
          stopped = !FIsRunning;
          break;
        }
        pass[k] = float(power(darkLevel, true));
        sum[k] += pass[k];
        int32_t next = 0;
        if (c == 0) {
          // The position is read back, so the curve holds where the attenuator really stands
          // rather than where it was sent.
          positions[k] = float(align::ReadInt(steps));
          const int32_t at = int32_t(positions[k]);
          // Steps of 10 from 100 below the minimum to 1000 above it, 200 elsewhere. For a range of
          // 0 to 6000 with the minimum at 2000, the points are 0, 200 ... 1800, then 2000, 2010
          // ... 3010, then 3210 ... 5810: 126 in all.
          next = at + (at >= lowestAt - 100 && at <= lowestAt + 1000 ? 10 : 200);
          if (next > sMax) {
            // The next step would leave the range, so this point is the last. All the vectors
            // shrink together, as later passes index them by the same n.
            n = k + 1;
            positions.resize(n);
            pass.resize(n);
            sum.resize(n);
            break;
          }
        } else {
          if (k + 1 >= n) break;
          // Later passes revisit the positions of the first one, so that each sum adds readings of
          // the same place.
          next = int32_t(positions[k + 1]);
        }
        if (!align::WriteAndWait(steps, CalibInt(next))) {
          stopped = true;
          break;
        }
        QCoreApplication::processEvents();
      }
      if (stopped) break;
      SaveForDebug("ExtLaserAttCalib", "up", wl, pass, positions);
      darkLevel = dark();
      // Back down over the same positions, so each sum holds readings approached from both sides.
      // The decrement inside the condition lets the unsigned index reach 0 without wrapping round.
      for (size_t i = n; i-- > 0;) {
        if (!FIsRunning || !align::WriteAndWait(steps, CalibInt(int32_t(positions[i])))) {
          stopped = true;
          break;
        }
        pass[i] = float(power(darkLevel, true));
        sum[i] += pass[i];
        QCoreApplication::processEvents();
      }
      if (!stopped) SaveForDebug("ExtLaserAttCalib", "down", wl, pass, positions);
    }
    if (!stopped) {
      // The list may not be loaded yet. If it is still null afterwards, nothing is stored and ok
      // stays false.
      if (att->TransCalib() == nullptr) att->LoadCalib();
      if (TCalibCurveList* list = att->TransCalib()) {
        NormalizePower(sum);
        // The new curve replaces all earlier ones, and this happens only after a complete
        // measurement; a stopped run leaves the old list alone.
        list->Clear();
        TCalibCurveXY& curve = AddCalibCurve<TCalibCurveXY>(*list, -1, aux->GetInputChannelIndex());
        // The points are unevenly spaced, so each x value is stored, where StoreCurve needs only a
        // start and a step of 1.
        curve.SetXData(positions);
        curve.SetYData(std::move(sum));
        ok = list->SaveCalib();
        SaveCalibrationFile();
      }
    }
  } catch (const std::exception& e) {
    Log(std::string("CalibrateExtLaserAttenuator: ") + e.what());
    ok = false;
  }
  // As in the other calibrations, the safe state comes first so that a failed run reaches it too.
  return safe() && ok;
}

}  // namespace vsk
