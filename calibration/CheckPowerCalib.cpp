// The power-diode calibration check.

#include "calibration/CheckPowerCalib.h"

#include <QCoreApplication>
#include <QLocale>

#include <cmath>
#include <cstdio>

#include "calibration/AutoAlignment.h"
#include "calibration/AutoAlignmentSupport.h"
#include "calibration/CalibrationSupport.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/CalibCurve.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/LaserWithAux.h"
#include "instrument/devices/PowerDevices.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/HardwareUnit.h"
#include "platform/AtomicFile.h"
#include "platform/Cp1252.h"

namespace vsk {

namespace {

// Text beyond 511 characters is cut off, not overrun. The arguments go straight to snprintf, so
// strings must be passed as c_str() and each type must match its pattern.
std::string Format(const char* Pattern, auto... Args) {
  char text[512];
  std::snprintf(text, sizeof text, Pattern, Args...);
  return text;
}

// The factor of a wavelength's curves at a position: the last curve that gives a number, as the
// devices answer for their current position.
bool FactorAt(const TCalibCurveList* List, int32_t Position, int32_t WL, float& Factor) {
  // Factor is 1 even when the function returns false, so a caller has to test the result and not
  // the factor.
  Factor = 1;
  bool found = false;
  // There is no break on a match: a later curve of the same wavelength replaces the factor of an
  // earlier one. A null list gives false.
  for (int32_t i = 0; List != nullptr && i < List->Count(); ++i) {
    const TCalibCurve* curve = List->Items(i);
    if (curve->Wavelength() != WL) continue;
    const float v = curve->GetYValueFromX(float(Position));
    if (std::isnan(v)) continue;
    Factor = v;
    found = true;
  }
  return found;
}

}  // namespace

// If the base class leaves FIsReady false, no field is listed here and CheckPowerCalibration later
// refuses to measure. Devices that are absent are passed over, and the marker switch is listed
// only for a body with a piezo scanner.
TCheckPowerCalib::TCheckPowerCalib(TSystem* Sys) : TCalibration(Sys) {
  FTovaselPreProcess = false;
  if (!FIsReady) return;
  if (TSidePort* port = GetSidePort(); port != nullptr && port->GetPosition() != nullptr)
    FFieldValueList.Add(port->GetPosition());
  TMicControl* control = FSystem->GetMicControl();
  TMicBody* body = FSystem->GetMicBody();
  if (control != nullptr && body != nullptr && body->GetPiezoScanner() != nullptr)
    if (TMarkerSwitch* marker = control->GetMarkerSwitch();
        marker != nullptr && marker->GetPosition() != nullptr)
      FFieldValueList.Add(marker->GetPosition());
}

// A missing unit or head leaves its name empty, but LA itself must not be null.
std::string TCheckPowerCalib::LaserTitle(TLaserAssembly* LA) const {
  const std::string unit = LA->GetLCU() != nullptr ? LA->GetLCU()->GetName() : std::string();
  const std::string head = LA->GetLaserHead() != nullptr ? LA->GetLaserHead()->GetName() : std::string();
  return Format("%s, %s (%d nm)", unit.c_str(), head.c_str(), LA->Wavelength(wtNominal));
}

// "in" depends on the same mirror lookup by which CheckPowerCalibration decides whether to
// multiply in the mirror's transmission. Both entries end in their own line break and SaveReport
// adds another, so a blank line follows each in the file.
void TCheckPowerCalib::AddReportHeader() {
  const bool tovasel = GetSlipMirrorTovasel() != nullptr;
  FReport.push_back(Format("Power calibration check, %s, Tovasel %s path\r\n", CalibDateNow().c_str(),
                           tovasel ? "in" : "out of"));
  FReport.push_back("Description\tPower Photodiode [uW]\tPower Powermeter [uW]\t1 - PD / PM [%]\r\n");
}

// PM and PD are paired by index, one entry per step, in watts; the shorter one sets the number of
// rows. PM 2.0e-6 with PD 1.8e-6 is written as 1.800, 2.000 and a deviation of 10.0, the last with
// the system locale's decimal mark.
void TCheckPowerCalib::WriteReport(TLaserAssembly* LA, const std::vector<float>& PM,
                                   const std::vector<float>& PD) {
  if (LA == nullptr) return;
  TMajorDichroic* dichroic = GetMajorDichroic();
  const std::string position = dichroic != nullptr ? dichroic->GetCurrentPositionString() : std::string();
  TVUXD* oscillator = GetVUXD();
  const double freq = oscillator != nullptr ? align::Read(oscillator->GetLaserFrequency()) : 0;
  FReport.push_back(LaserTitle(LA) + Format(", max power, freq %d MHz, major dichroic %s",
                                            int(std::nearbyint(freq / 1e6)), position.c_str()));
  for (size_t i = 0; i < PM.size() && i < PD.size(); ++i) {
    // The index is capped, so rows beyond the last step would repeat its attenuator settings
    // instead of reading past kSteps.
    const auto& step = kSteps[std::min(i, kSteps.size() - 1)];
    // A meter that reads nothing leaves the ratio undefined: the step says so instead of a number.
    const std::string ratio =
        PM[i] != 0 ? QLocale::system().toString((1 - double(PD[i]) / PM[i]) * 100, 'f', 1).toStdString()
                   : "---";
    FReport.push_back(Format("Laserabschwaecher: %d%% Gesamtabschwaecher: %d%%\t%.3f\t%.3f\t", step[0],
                             step[1], double(PD[i]) * 1e6, double(PM[i]) * 1e6) +
                      ratio);
  }
  FReport.push_back("");
}

void TCheckPowerCalib::CheckSuccess(TLaserAssembly* LA, const std::vector<float>& PM,
                                    const std::vector<float>& PD) {
  // Vectors that are empty or of unequal length raise no event at all, which differs from
  // reporting a failed laser.
  if (LA == nullptr || PM.empty() || PM.size() != PD.size()) return;
  bool failed = false, counted = false;
  for (size_t i = 0; i < PM.size() && !failed; ++i) {
    // A step the meter reads nothing at never counts: 1 - PD / PM has no value there.
    if (!(PM[i] >= FPowerLimit) || PM[i] == 0) continue;
    counted = true;
    // MaxError is in per cent, the deviation a fraction. With 15 the limit is 0.15: PD 1.8e-6
    // against PM 2.0e-6 gives 0.10 and passes, PD 1.6e-6 gives 0.20 and fails.
    if (std::abs(1 - double(PD[i]) / PM[i]) > FMaxError / 100) failed = true;
  }
  // With no step above the power limit nothing was compared, and the laser is reported as not
  // passed.
  if (OnSuccessChecked) OnSuccessChecked(LA, counted && !failed);
}

// The diode is read in one attenuator setting only. For the four steps its power is scaled by the
// calibrated factors of the beam path and compared with fresh meter readings, each less the dark
// value.
bool TCheckPowerCalib::CheckPowerCalibration(const TLaserAndFreq& Laser, int32_t Cycles) {
  TLaserAssembly* LA = Laser.LA;
  TPowermeter* meter = GetPowermeter();
  TPowerDiode* diode = GetPowerDiode();
  // These refusals come before the first transaction, so there is nothing to put back. Cycles
  // below 1 would divide the means by zero.
  if (!FIsReady || meter == nullptr || meter->GetWavelength() == nullptr || !CheckLaserAssembly(LA) ||
      Cycles < 1 || diode == nullptr)
    return false;
  TAttenuator* att = LA->GetAttenuator();
  TMainAttenuator* main = LA->GetMainAttenuator();
  TField* shutter = LA->GetShutter()->GetEnabled();
  TSlipMirrorCalib* calib = GetSlipMirrorCalib();
  TMajorDichroic* dichroic = GetMajorDichroic();
  const int32_t wl = LA->Wavelength(wtNominal);
  bool result = false;
  // A return inside this lambda leaves just the measurement; control still reaches the transaction
  // below that puts the devices back.
  [&] {
    TRunTransaction run;
    if (TVUXD* oscillator = GetVUXD()) run.Set(oscillator->GetLaserFrequency(), TVariant(double(Laser.Freq)));
    run.Set(att->GetPosition(), CalibInt(align::MaxOf(att->GetPosition())));
    run.Set(main->GetPosition(), CalibInt(align::MaxOf(main->GetPosition())));
    run.Set(LA->GetLaserHead()->GetLaserEnabled(), TVariant(true));
    run.Set(shutter, TVariant(false));
    run.Set(meter->GetWavelength(), CalibInt(LA->Wavelength(wtReal)));
    if (calib != nullptr) run.Set(calib->GetPosition(), CalibInt(0));
    if (!run.Execute()) return;
    // Both dark values are taken with the shutter field false, so this write has to be finished
    // before the first reading.
    align::WriteAndWait(shutter, TVariant(false));
    int64_t adcSum = 0;
    double powerSum = 0;
    for (int32_t c = 0; c < Cycles; ++c) {
      if (!FIsRunning) return;
      Wait(1000);
      adcSum += ReadDiodeADC();
      powerSum += float(ReadMeterPower());
      // Lets pending GUI events run, so that FIsRunning can change before the next pass tests it.
      QCoreApplication::processEvents();
    }
    // The diode's dark value is rounded to a whole count: a sum of 301 over 3 cycles gives 100.
    // The meter's stays a fraction.
    const double adcDark = std::nearbyint(double(adcSum) / Cycles);
    const double meterDark = powerSum / Cycles;
    align::WriteAndWait(shutter, TVariant(true));
    double diodePower = 0;
    for (int32_t c = 0; c < Cycles; ++c) {
      if (!FIsRunning) return;
      diodePower += DiodePower(wl, false, adcDark, 1);
      QCoreApplication::processEvents();
    }
    diodePower /= Cycles;
    float refl = 0;
    // The reflection is a divisor in the next step, so a missing or practically zero value ends
    // the measurement.
    if (dichroic == nullptr || !dichroic->GetReflection(wl, refl) || std::abs(refl) < 1e-12) return;
    diodePower /= refl;
    // The slip mirror stays at 0 for the diode readings and moves to 1 before the meter steps; the
    // two phases must keep this order.
    if (calib != nullptr) align::WriteAndWait(calib->GetPosition(), CalibInt(1));
    TSlipMirrorFB* slip = GetSlipMirrorTovasel();
    std::vector<float> pm, pd;
    for (const auto& step : kSteps) {
      {
        align::TStepTransaction move;
        move.Set(att->GetPosition(), CalibInt(step[0]));
        move.Set(main->GetPosition(), CalibInt(step[1]));
        if (!move.Run(AutomationWait())) return;
      }
      double pmSum = 0, pdSum = 0;
      for (int32_t c = 0; c < Cycles; ++c) {
        if (!FIsRunning) return;
        Wait(1000);
        // A reading below the dark value counts as 0, so noise cannot make the sum negative.
        pmSum += std::max(float(ReadMeterPower()) - meterDark, 0.0);
        float attT = 1, mainT = 1, r = 0, slipT = 1;
        // At the step's positions: the fields may still report the last ones when the move has
        // just been confirmed.
        if (!FactorAt(att->TransCalib(), step[0], wl, attT) ||
            !FactorAt(main->TransCalib(), step[1], wl, mainT) || !dichroic->GetReflection(wl, r))
          return;
        if (slip != nullptr && !slip->GetTransmission(wl, slipT)) return;
        // With 2.5e-6 W from the diode, attenuator factors 0.5 and 0.1, reflection 0.8 and no slip
        // mirror, the prediction is 1e-7 W.
        pdSum += diodePower * attT * mainT * r * slipT;
        QCoreApplication::processEvents();
      }
      pm.push_back(float(pmSum / Cycles));
      pd.push_back(float(pdSum / Cycles));
    }
    // Reached only when all steps are complete: a stop or a missing factor part way through leaves
    // no rows and raises no success event.
    WriteReport(LA, pm, pd);
    CheckSuccess(LA, pm, pd);
    result = true;
  }();
  TRunTransaction back;
  back.Set(att->GetPosition(), CalibInt(align::MinOf(att->GetPosition())));
  back.Set(main->GetPosition(), CalibInt(align::MinOf(main->GetPosition())));
  back.Set(shutter, TVariant(false));
  back.Set(LA->GetLaserHead()->GetLaserEnabled(), TVariant(false));
  // Execute stands first so that the devices are put back even when the measurement failed.
  return back.Execute() && result;
}

// Lasers are grouped by dichroic position: each round checks those the present position reflects
// and leaves the others in the list. The early returns before SetIsRunning need no clean-up; later
// ones go through abort.
void TCheckPowerCalib::CheckPowerCalibAllLasers(std::list<TLaserAndFreq>& List, int32_t Cycles) {
  if (GetPowermeter() == nullptr) {
    ShowAutomationMessage("Missing powermeter");
    return;
  }
  TMicControl* control = FSystem != nullptr ? FSystem->GetMicControl() : nullptr;
  TSecureBusMaster* master = control != nullptr ? control->GetSecureBusMaster() : nullptr;
  if (master == nullptr || align::ReadInt(master->GetSafetyMode()) != 2) {
    ShowAutomationMessage("Safety mode not \"Maintenance with laser\"");
    return;
  }
  FReport.clear();
  AddReportHeader();
  SetIsRunning(true);
  InterlockTimer().start();
  OnInterlockTimer();
  // Takes the same closing steps as a normal end, but the callers then return, so an aborted run
  // is never offered for saving.
  const auto abort = [this] {
    InterlockTimer().stop();
    PostProcess();
    SetIsRunning(false);
  };
  if (!FIsRunning || FIsInterlock || !PreProcess()) return abort();
  {
    TRunTransaction run;
    if (!FIsRunning) return abort();
    // The handle belongs to the transaction that run has just created, so run must be constructed
    // before this call.
    SwitchToTovasel(PrepareSystemWin().TransactionHandle);
    if (TSlipMirrorCalib* calib = GetSlipMirrorCalib()) run.Set(calib->GetPosition(), CalibInt(0));
    if (TBeamBlanking* blanking = GetBeamBlanking()) run.Set(blanking->GetEnabled(), TVariant(false));
    if (!run.Execute() || FIsInterlock) return abort();
  }
  if (OnNextLaser) OnNextLaser(List);
  TMajorDichroic* dichroic = GetMajorDichroic();
  const auto dichroicText = [dichroic] {
    return dichroic != nullptr ? dichroic->GetCurrentPositionString() : std::string();
  };
  // Round 1 uses the dichroic as it stands and is skipped if it reflects no listed laser. Rounds 2
  // to 6 move it to suit the laser at the front.
  for (int32_t round = 1; round <= 6 && !List.empty(); ++round) {
    if (round == 1) {
      bool any = false;
      for (const TLaserAndFreq& l : List) any = any || IsMajorDichroicReflecting(l.LA->Wavelength(wtNominal));
      if (!any) continue;
    } else {
      // A copy, because pop_front destroys the element before it is appended again. A laser
      // without a dichroic position goes to the back, which uses up the round but lets another
      // lead the next.
      const TLaserAndFreq first = List.front();
      const int32_t position = GetMajorDichroicPosition(first.LA->Wavelength(wtReal));
      if (position < 0 || dichroic == nullptr) {
        List.pop_front();
        List.push_back(first);
        continue;
      }
      align::WriteAndWait(dichroic->GetPosition(), CalibInt(position));
    }
    // From the last laser to the first, as the list was given.
    std::vector<TLaserAndFreq> walk(List.rbegin(), List.rend());
    for (const TLaserAndFreq& laser : walk) {
      TLaserAssembly* LA = laser.LA;
      if (IsMajorDichroicReflecting(LA->Wavelength(wtNominal))) {
        const auto here =
            std::find_if(List.begin(), List.end(), [LA](const TLaserAndFreq& l) { return l.LA == LA; });
        align::WriteAndWait(LA->GetLaserHead()->GetLaserEnabled(), TVariant(true));
        bool aligned = true;
        // Without a TAutoAlignment the laser is checked as it stands. A failed alignment is also
        // ignored when the dichroic is missing or fake.
        if (auto* alignment = dynamic_cast<TAutoAlignment*>(FSystem->AutoAlignment())) {
          TLaserWithAux wrapped(LA);
          std::string error;
          if (!alignment->SetpointAlignmentNoGui(error, &wrapped) && dichroic != nullptr &&
              !dichroic->IsFake()) {
            aligned = false;
            // The laser returns to the back of the list for a later round. It is taken from walk,
            // a separate copy, so it outlives the erase.
            List.erase(here);
            List.push_back(laser);
            FReport.push_back(LaserTitle(LA) + ", major dichroic " + dichroicText());
            FReport.back().insert(0, "AutoAlignment failed: ");
          }
        }
        if (aligned) {
          if (!CheckPowerCalibration(laser, Cycles))
            FReport.push_back("Power Calibration Check failed: " + LaserTitle(LA) + ", major dichroic " +
                              dichroicText() + "\r\n");
          // A laser leaves the list even when its check failed, so it is not measured twice.
          List.erase(here);
          if (OnNextLaser) OnNextLaser(List);
        }
      }
      // Tested after each laser, so a stop or interlock also ends the remaining rounds.
      if (!FIsRunning || FIsInterlock) return abort();
    }
  }
  for (const TLaserAndFreq& l : List)
    FReport.push_back(LaserTitle(l.LA) + ": failed to find major dichroic\r\n");
  InterlockTimer().stop();
  PostProcess();
  SetIsRunning(false);
  // Without a handler the report is not written, but Report() still returns it until the next run
  // clears it.
  if (!OnSaveReport) return;
  const std::string path = OnSaveReport("PowerDiodeCalib_Report_" + CalibFileTime() + ".txt");
  if (!path.empty() && !SaveReport(path)) ShowAutomationMessage("Cannot save " + path);
}

// Entries are joined with CR LF and converted to code page 1252, so an empty entry becomes a blank
// line.
bool TCheckPowerCalib::SaveReport(const std::string& Path) const {
  std::string text;
  for (const std::string& line : FReport) {
    text += line;
    text += "\r\n";
  }
  return WriteFileAtomically(Path, Utf8ToCp1252(text), nullptr);
}

}  // namespace vsk
