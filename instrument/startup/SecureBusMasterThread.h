#pragma once
// The program's side of the instrument's laser-safety bus: a background thread that writes the
// bus master's ping field once a second while a maintenance mode is on (and once more after the
// return to normal operation), and that reports on the GUI thread when the bus has sent no
// heartbeat for more than 10 s; the safety mode itself, changed under the safety lock, where
// the maintenance mode with laser needs one of the installation's access codes; and the texts of
// the safety modes, interlock event bits and water-monitor bits.
//
// The heartbeat is the change message of the master's combined-event field; the device-message
// polling thread stores the time of the last one (StoreHeartbeatTime). All times are
// milliseconds of a 64-bit monotonic clock, which neither wraps nor goes back.
//
// Nothing of the bus waits for the GUI thread: the check runs on the keep-alive thread, which
// also puts the lasers in their safe state itself when the heartbeat goes missing (the action the
// instrument hands it, writes through the device-control library); the GUI thread hears of the
// loss afterwards, through one queued report at a time, so a busy GUI thread finds one report,
// not a backlog of them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "foundation/Logging.h"
#include "platform/ManualResetEvent.h"

class QObject;

namespace vsk {

// Safety modes of the bus master.
inline constexpr int32_t kSafetyModeNormal = 0;
inline constexpr int32_t kSafetyModeMaintenance = 1;       // lasers off
inline constexpr int32_t kSafetyModeMaintenanceLaser = 2;  // lasers on; needs an access code
// The bus is taken for broken when no heartbeat came for longer than this.
inline constexpr int64_t kHeartbeatTimeoutMs = 10000;
inline constexpr int64_t kKeepAliveRoundMs = 1000;

// Milliseconds of the system's monotonic clock.
int64_t MonotonicMs();

// The clock of the keep-alive thread: its time and its one-second pause. The program uses the
// real one; tests pass a simulated clock, so that rounds of seconds take no time.
class TKeepAliveClock {
 public:
  virtual ~TKeepAliveClock() = default;
  virtual int64_t NowMs() = 0;
  // Waits until `Event` is signalled or `Ms` of this clock have passed; true when signalled.
  virtual bool WaitFor(ManualResetEvent& Event, int64_t Ms) = 0;
};
TKeepAliveClock& RealKeepAliveClock();

// The time of the last heartbeat; kNoHeartbeat until the first one. Written by the
// device-message polling thread, read by the keep-alive thread, both atomically.
inline constexpr int64_t kNoHeartbeat = INT64_MIN;
void StoreHeartbeatTime(int64_t Ms);
int64_t HeartbeatTime();
void ResetHeartbeatTime();

// True when the last heartbeat lies more than kHeartbeatTimeoutMs before `NowMs`, or never came.
bool HeartbeatMissing(int64_t NowMs, int64_t LastHeartbeatMs);

// Where changes of the maintenance mode are logged (glsInfo); the program's log set-up connects
// it to the main log. Empty: not logged.
using TSafetyLogOutput = std::function<void(TGUILogSeverity Level, const std::string& Text)>;
void SetSecureBusLogOutput(TSafetyLogOutput Output);

class TSecureBusMasterThread {
 public:
  // Created suspended: nothing runs before Start. Must be created on the GUI thread, where the
  // missing-heartbeat reports are delivered.
  TSecureBusMasterThread(std::string ADevName, std::string AFldName,
                         TKeepAliveClock& Clock = RealKeepAliveClock());
  // Ends a started thread (terminate, wake, join); reports still queued are dropped.
  ~TSecureBusMasterThread();
  TSecureBusMasterThread(const TSecureBusMasterThread&) = delete;
  TSecureBusMasterThread& operator=(const TSecureBusMasterThread&) = delete;

  // The thread's own start; the rounds begin only after SetStartEvent. A second call does nothing.
  void Start();
  bool Started() const { return FThread.joinable(); }
  // Releases the rounds (the instrument object calls it once it has applied its start-up values).
  void SetStartEvent();
  // Asks for a safety mode and answers the mode now in force, which is the mode to write to the
  // device: a mode other than 0 and 1 only with one of the two maintenance access codes (an
  // empty `Password` means none was given, as for a mode the device reported), else at most 1.
  // Requesting the mode in force changes and logs nothing. The code is checked before the
  // safety lock is taken; a wrong code costs the access codes' pause.
  int32_t SetSafetyMode(int32_t Mode, std::string_view Password);
  int32_t SafetyMode() const;
  // GUI thread: calls OnHeartbeatMsg(null) when set.
  void DeviceDidnotSentHeartbeat();
  // The safe state of a lost bus, run on the keep-alive thread once when the heartbeat goes
  // missing (and again after it came back and went missing anew), before the GUI thread is told.
  // It may only use the device-control library, never the instrument tree or widgets. Empty:
  // nothing is done there. Any thread.
  void SetOnBusLost(std::function<void()> Action);

  // Called on the GUI thread while the heartbeat is missing, once per round; set by the safety-bus
  // master device of the instrument tree.
  std::function<void(void* Sender)> OnHeartbeatMsg;

  const std::string& DevName() const { return FDevName; }
  const std::string& FldName() const { return FFldName; }

 private:
  void Execute();
  void TerminatedSet();

  std::string FDevName;
  std::string FFldName;
  TKeepAliveClock& FClock;
  // Guards FSafetyMode and the ping write.
  mutable std::mutex SafetyLock;
  int32_t FSafetyMode = kSafetyModeNormal;
  ManualResetEvent Event;
  std::atomic<bool> FTerminated{false};
  // A report queued for the GUI thread and not yet delivered: no second one is queued meanwhile.
  std::atomic<bool> FReportQueued{false};
  std::mutex BusLostLock;
  std::function<void()> FOnBusLost;
  // Lives on the GUI thread; the queued reports go through it, so that none arrives after the
  // object is gone.
  std::unique_ptr<QObject> FGuiContext;
  std::thread FThread;
};

// The program-wide thread object, for the device "SecureBusMaster" and its field "VeskPing".
inline constexpr char kSecureBusMasterDevice[] = "SecureBusMaster";
inline constexpr char kSecureBusPingField[] = "VeskPing";
// Module start-up: creates it (suspended). Shutdown: ends it when it was started and frees it.
void CreateSecureBusMasterThread(TKeepAliveClock& Clock = RealKeepAliveClock());
void FreeSecureBusMasterThread();
// Null before CreateSecureBusMasterThread and after FreeSecureBusMasterThread.
TSecureBusMasterThread* SecureBusMasterThread();

// The texts of the set bits, each followed by CR LF, in bit order; empty for 0.
std::string DecodeSecureBits(int32_t Bits);
std::string DecodeWaterMonitorBits(int32_t Bits);
// "Normal", "Maintenance without laser", "Maintenance with laser", else "Unknown Secure Mode <n>".
std::string DecodeSecureMode(int32_t Mode);

}  // namespace vsk
