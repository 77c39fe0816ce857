/*
 * Parks the PI piezo scanner after a long idle time and unparks it once the user confirms. One
 * program-wide timer object is created, enabled and freed through the free functions, which do
 * nothing while it is absent. A measurement's start stops the countdown and its end begins a full
 * one. On timeout, TimerEvent goes through the blocking conditions and vetoes before it parks;
 * parking by hand skips them all.
 */
#include "instrument/startup/ParkTimer.h"

#include "devices/ScannerPI.h"
#include "foundation/Logging.h"
#include "instrument/automation/AutomationDevice.h"
#include "instrument/automation/AutomationField.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/system/DVAI.h"

namespace vsk {

std::function<void(const std::string&)> OnParkMessageBox;
std::function<void()> OnParkTimerCreated;
std::function<void()> OnShowParkWindow;

namespace {

std::unique_ptr<TParkTimer> GParkTimer;

// The reason is appended directly after "prevented", so each caller supplies its own leading space
// or comma.
void Prevented(const std::string& Why) {
  LogWarn(GUILogSource(), "PI Scanner parking prevented" + Why);
}

// A value that is neither a number nor a bool counts as 0, so such a lamp brightness does not
// prevent parking, while a bool true counts as 1 and does.
double Number(const TVariant& Value) {
  if (const auto* i = std::get_if<int64_t>(&Value)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&Value)) return *d;
  if (const auto* b = std::get_if<bool>(&Value)) return *b ? 1 : 0;
  return 0;
}

// Parks the scanner, waits for the user's OK and unparks it.
void ParkUntilConfirmed(TPIScanner& Scanner) {
  Scanner.ParkScanner();
  if (OnParkMessageBox) OnParkMessageBox("PI Scanner parked.\r\nPress OK to unpark scanner.");
  Scanner.UnParkScanner();
}

}  // namespace

TParkTimer::TParkTimer() {
  FTimer.setInterval(kParkTimeMs);
  FTimer.setSingleShot(false);
  // Capturing this is sound because FTimer is a member: the connection ends with the timer, when
  // the object is destroyed.
  QObject::connect(&FTimer, &QTimer::timeout, [this] { TimerEvent(); });
}

TParkTimer::~TParkTimer() = default;

void TParkTimer::EnableTimer() {
  FIsEnabled = true;
  FTimer.start();
}

void TParkTimer::DisableTimer() {
  FIsEnabled = false;
  FTimer.stop();
}

// FIsEnabled records whether parking is wanted, and FTimer whether a countdown is running; the two
// can differ. Starting after a stop gives the full interval again.
void TParkTimer::ResetTimer() {
  FTimer.stop();
  FTimer.start();
  FIsEnabled = true;
}

void TParkTimer::RegisterParkEvent(TParkScannerEvent Event) {
  for (const TParkScannerEvent& e : FParkEvents)
    if (e.Id == Event.Id) return;
  FParkEvents.push_back(std::move(Event));
}

void TParkTimer::TimerEvent() {
  // Stopped first, so no second timeout can arrive while a handler or the message box is open. A
  // return before the last line leaves it stopped with FIsEnabled unchanged, until EnableTimer or
  // ResetTimer starts it.
  FTimer.stop();
  if (TTCSPCDevice* tcspc = ActiveTCSPC(); tcspc != nullptr && tcspc->GetIsRunning())
    return Prevented(" by TCSPC Running");
  if (TScanner* scanner = CurrentScanner(); scanner != nullptr && scanner->IsScanning())
    return Prevented(" by Scanner is running");
  TMicBody* body = DVAI() != nullptr ? DVAI()->System().GetMicBody() : nullptr;
  if (TSidePort* side = body != nullptr ? body->GetSidePort() : nullptr;
      side != nullptr && side->GetPosition() != nullptr && Number(side->GetPosition()->GetValue(-1)) == kSidePortEyepiece)
    return Prevented(", side port is on eye piece");
  if (TIllumination* lamp = body != nullptr ? body->GetTransIllumination() : nullptr) {
    for (int32_t i = 0; i < lamp->FieldCount(); ++i) {
      TField* field = lamp->GetFieldByIdx(i);
      if (field != nullptr && field->ClassName() == "TBrightness" && Number(field->GetValue(-1)) > 0)
        return Prevented(", transmission lamp is on");
    }
  }
  auto* pi = dynamic_cast<TPIScanner*>(PiezoScanner());
  if (pi == nullptr) return;
  // Vetoes are asked in the order of registration and the first false ends the round without a log
  // line; an entry without a Call is passed over.
  for (const TParkScannerEvent& e : FParkEvents)
    if (e.Call && !e.Call(*this)) return;
  if (OnParkTimer) OnParkTimer();
  // The OnParkTimer handler or a veto may have called DisableTimer, which cancels this park.
  if (!FIsEnabled) return;
  ParkUntilConfirmed(*pi);
  // Asked again because the timer may have been disabled while the message box was open, for
  // example by a measurement that started meanwhile.
  if (FIsEnabled) FTimer.start();
}

TParkTimer* ParkTimer() {
  return GParkTimer.get();
}

void CreateParkTimer() {
  GParkTimer = std::make_unique<TParkTimer>();
  // GParkTimer is already set here, so the hook can register vetoes; before that,
  // RegisterParkEvent would drop them.
  if (OnParkTimerCreated) OnParkTimerCreated();
  EnableParkTimer();
}

void FreeParkTimer() {
  GParkTimer.reset();
}

void EnableParkTimer() {
  if (GParkTimer) GParkTimer->EnableTimer();
}

void DisableParkTimer() {
  if (GParkTimer) GParkTimer->DisableTimer();
}

void RegisterParkEvent(TParkScannerEvent Event) {
  if (GParkTimer) GParkTimer->RegisterParkEvent(std::move(Event));
}

void ParkTimerMeasurementStarted() {
  DisableParkTimer();
}

void ParkTimerMeasurementStopped() {
  if (GParkTimer) GParkTimer->ResetTimer();
}

void ParkScannerByHand() {
  // Keeps the timeout from parking a second time while the user has yet to confirm.
  DisableParkTimer();
  if (auto* pi = dynamic_cast<TPIScanner*>(PiezoScanner())) ParkUntilConfirmed(*pi);
  EnableParkTimer();
}

}  // namespace vsk
