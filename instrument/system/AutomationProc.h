#pragma once
// TAutomationProc: the base of the program-driven procedures that take the instrument over for a
// while (auto-alignment, calibrations, power measurements). It offers the devices procedures
// use, remembers the values of the fields a procedure may change (captured by PreProcess and
// written back by PostProcess), and runs an interlock watchdog: a timer of 1 s that checks the
// laser-safety interlock while the procedure runs, marks the procedure for stopping and tells
// the user when the interlock opens. A derived procedure enables the timer when it starts,
// calls OnInterlockTimer once at once, runs while IsRunning and not IsInterlock, and disables
// the timer at its end. GUI thread only; the timer fires there.

#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "instrument/automation/Transactions.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/system/System.h"

namespace vsk {

// The live interlock check of the optical unit: true when the safety state allows the lasers,
// otherwise false with the reason in `Reason`. The optical unit's class installs it; until then
// (and without a system) the interlock counts as closed.
using TLiveInterlockCheck = std::function<bool(TSystem& System, std::string& Reason)>;
void SetLiveInterlockCheck(TLiveInterlockCheck Check);
bool CheckLiveInterlock(TSystem& System, std::string& Reason);

class TAutomationProc {
 public:
  // Ready (IsReady) when `Sys` is given and not in error: then the list holds the fields of the
  // oscillator, dichroic, pinhole and its LED, slip mirror, side port, beam blanking, lasers,
  // attenuators and shutters.
  explicit TAutomationProc(TSystem* Sys);
  virtual ~TAutomationProc();
  TAutomationProc(const TAutomationProc&) = delete;
  TAutomationProc& operator=(const TAutomationProc&) = delete;

  // The watchdog's round: stops the timer, checks the interlock, tells the user when it is open
  // ("Measurement stopped on Interlock. " and the reason) and starts the timer again.
  virtual void OnInterlockTimer();
  // Captures the listed fields' values; false when not ready.
  virtual bool PreProcess();
  // Writes the captured values back in one transaction; false when not ready or it failed.
  virtual bool PostProcess();

  TSystem* System() const { return FSystem; }
  bool IsReady() const { return FIsReady; }
  bool IsRunning() const { return FIsRunning; }
  bool IsInterlock() const { return FIsInterlock; }
  TFieldValueList& FieldValueList() { return FFieldValueList; }
  QTimer& InterlockTimer() { return *FInterlockTimer; }

  // Devices; null where the way to them is missing (some also while the system is in error).
  TMajorDichroic* GetMajorDichroic() const;
  TPinhole* GetPinhole() const;
  TPinholeLED* GetPinholeLED() const;
  TPowerDiode* GetPowerDiode() const;
  TObjective* GetObjective() const;
  TPowermeter* GetPowermeter() const;
  TEpiIllumination* GetShutterEpi() const;
  TSidePort* GetSidePort() const;
  TFilterTurret* GetFilterTurret() const;
  TSlipMirrorCalib* GetSlipMirrorCalib() const;
  TSlipMirrorFB* GetSlipMirrorTovasel() const;
  TTubeLens* GetTubeLens() const;
  TFilterWheel* GetFilterFocusCamera() const;
  TVUXD* GetVUXD() const;
  TBeamBlanking* GetBeamBlanking() const;
  TFilterWheelEmission* GetFilterWheelEmission() const;
  // The irises of the input channels that have one, in channel order.
  int32_t GetIrisCount() const;
  TIris* GetIris(int32_t Idx) const;

  // The dichroic position for a laser of WL nm: among the positions whose catalogue filter
  // reflects it, the current one, else the first; -1 when none does.
  int32_t GetMajorDichroicPosition(int32_t WL) const;
  // Whether the dichroic in its current position reflects WL nm.
  bool IsMajorDichroicReflecting(int32_t WL) const;

 protected:
  void SetIsRunning(bool Value) { FIsRunning = Value; }

  TSystem* FSystem = nullptr;
  bool FIsReady = false;
  bool FIsRunning = false;
  TFieldValueList FFieldValueList;
  std::unique_ptr<QTimer> FInterlockTimer;
  bool FIsInterlock = false;

 private:
  bool Usable() const { return FSystem != nullptr && !FSystem->HasError(); }
  TConfocalUnit* ConfocalUnit() const;
  void AddFields();
};

}  // namespace vsk
