#pragma once
// The park timer of the piezo scanner: two hours after the last measurement (or after it was
// last restarted) it parks the PI piezo scanner until the user confirms, unless parking is
// unwanted: a running TCSPC measurement or scan, the side port on the eyepiece, the transmitted
// light on, or a registered veto. The start-up creates it when the instrument has a piezo
// scanner; CloseAllHardware frees it. GUI thread.

#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vsk {

class TParkTimer;

// A veto: false keeps the scanner unparked. `Id` tells registrations apart (the same id is kept
// once).
struct TParkScannerEvent {
  const void* Id = nullptr;
  std::function<bool(TParkTimer& Sender)> Call;
};

// Shows "PI Scanner parked.\r\nPress OK to unpark scanner." and returns after OK; unset, the
// scanner is unparked at once.
extern std::function<void(const std::string& Text)> OnParkMessageBox;

class TParkTimer {
 public:
  static constexpr int kParkTimeMs = 7200000;

  TParkTimer();
  ~TParkTimer();

  void EnableTimer();
  void DisableTimer();
  void ResetTimer();
  // The timer's end: the checks, the vetoes, then the park.
  void TimerEvent();

  int GetParkTime() const { return FTimer.interval(); }
  void SetParkTime(int Value) { FTimer.setInterval(Value); }
  bool IsEnabled() const { return FIsEnabled; }
  bool IsRunning() const { return FTimer.isActive(); }
  std::function<void()> OnParkTimer;
  void RegisterParkEvent(TParkScannerEvent Event);

 private:
  QTimer FTimer;
  bool FIsEnabled = false;
  std::vector<TParkScannerEvent> FParkEvents;
};

// The program's park timer; null when none was created.
TParkTimer* ParkTimer();
// Shows the park window; the start-up lets a click on the piezo scanner's device call it.
extern std::function<void()> OnShowParkWindow;
// Called when the park timer was created: the program hooks ParkTimerMeasurementStarted and
// ParkTimerMeasurementStopped to the measurement engine's start and stop there.
extern std::function<void()> OnParkTimerCreated;
// A measurement started: the timer stops; one ended: the two hours start anew.
void ParkTimerMeasurementStarted();
void ParkTimerMeasurementStopped();
// Creates the park timer, lets OnParkTimerCreated hook it to the measurements and enables it.
void CreateParkTimer();
void FreeParkTimer();
void EnableParkTimer();
void DisableParkTimer();
void RegisterParkEvent(TParkScannerEvent Event);
// The park window's button: parks a PI piezo scanner until the user confirms.
void ParkScannerByHand();

}  // namespace vsk
