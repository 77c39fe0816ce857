/*
 * Runs the thread that watches the secure bus heartbeat and pings the bus master while a
 * maintenance mode is on. Heartbeat times arrive through a shared atomic; each round compares the
 * latest one with the clock, runs the bus-lost action on the thread itself and queues a report to
 * the GUI thread. SetSafetyMode changes the mode under SafetyLock and wakes the thread through
 * Event, which also serves as start and stop signal. The thread therefore needs Start and then a
 * first event before it begins its rounds. The decoders at the end turn status bits and modes into
 * text.
 */
#include "instrument/startup/SecureBusMasterThread.h"

#include <pthread.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <chrono>

#include "foundation/DVDCImport.h"
#include "foundation/HandOver.h"
#include "instrument/startup/AccessCodes.h"

namespace vsk {
namespace {

// Atomic, because the time is stored and read on different threads; kNoHeartbeat stands for none
// received yet.
std::atomic<int64_t> GHeartbeatTime{kNoHeartbeat};

std::mutex GLogOutputLock;
TSafetyLogOutput GLogOutput;

std::unique_ptr<TSecureBusMasterThread> GSecureBusMasterThread;

class TRealKeepAliveClock final : public TKeepAliveClock {
 public:
  int64_t NowMs() override { return MonotonicMs(); }
  bool WaitFor(ManualResetEvent& Event, int64_t Ms) override {
    return Event.WaitFor(std::chrono::milliseconds(Ms));
  }
};

// Copies the output under the lock and calls it outside, so a slow output, or one that calls
// SetSecureBusLogOutput, does not block on this lock.
void LogModeChange(const std::string& text) {
  TSafetyLogOutput output;
  {
    std::lock_guard lock(GLogOutputLock);
    output = GLogOutput;
  }
  if (output) output(glsInfo, text);
}

std::string ModeText(int32_t mode) {
  const char* name = mode == 0   ? "Standard ("
                     : mode == 1 ? "Maintenance (w/o laser) ("
                     : mode == 2 ? "Maintenance (w laser) ("
                                 : "Unknown Mode (";
  return name + std::to_string(mode) + ")";
}

// Bit 0 belongs to the first text, and each set bit adds one line, so 3 gives the first two texts.
// Bits at or above `count` are ignored and 0 gives an empty string. The cast to unsigned keeps the
// sign bit out of the shift.
std::string DecodeBits(int32_t bits, const char* const* texts, int32_t count) {
  std::string out;
  for (int32_t bit = 0; bit < count; ++bit)
    if ((static_cast<uint32_t>(bits) >> bit) & 1u) out += std::string(texts[bit]) + "\r\n";
  return out;
}

}  // namespace

// Taken from the steady clock, so setting the system time cannot fake or hide a lost heartbeat.
// Stored heartbeat times must come from the same clock to be comparable.
int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TKeepAliveClock& RealKeepAliveClock() {
  static TRealKeepAliveClock clock;
  return clock;
}

void StoreHeartbeatTime(int64_t Ms) {
  GHeartbeatTime.exchange(Ms);
}
int64_t HeartbeatTime() {
  return GHeartbeatTime.load();
}
void ResetHeartbeatTime() {
  GHeartbeatTime.store(kNoHeartbeat);
}

// Having had no heartbeat at all counts as missing. An age of exactly kHeartbeatTimeoutMs does not
// yet.
bool HeartbeatMissing(int64_t NowMs, int64_t LastHeartbeatMs) {
  // A heartbeat stamped after `NowMs` (the two clocks read on different threads) is not missing.
  return LastHeartbeatMs == kNoHeartbeat ||
         (NowMs > LastHeartbeatMs && NowMs - LastHeartbeatMs > kHeartbeatTimeoutMs);
}

void SetSecureBusLogOutput(TSafetyLogOutput Output) {
  std::lock_guard lock(GLogOutputLock);
  GLogOutput = std::move(Output);
}

// The QObject belongs to the thread that constructs this object, and the queued reports run in
// that thread's event loop.
TSecureBusMasterThread::TSecureBusMasterThread(std::string ADevName, std::string AFldName,
                                               TKeepAliveClock& Clock)
    : FDevName(std::move(ADevName)), FFldName(std::move(AFldName)), FClock(Clock), FGuiContext(new QObject) {}

TSecureBusMasterThread::~TSecureBusMasterThread() {
  // The thread must have ended before the members it uses are destroyed, and destroying a joinable
  // std::thread would terminate the program.
  if (FThread.joinable()) {
    TerminatedSet();
    FThread.join();
  }
}

void TSecureBusMasterThread::Start() {
  // The thread stays joinable until it is joined, so a second Start does nothing.
  if (FThread.joinable()) return;
  FThread = std::thread([this] { Execute(); });
}

void TSecureBusMasterThread::TerminatedSet() {
  // The flag is set before the event: whoever is woken by the event, or resets it, then already
  // sees the flag. The other order could leave the thread waiting out another round.
  FTerminated = true;
  Event.Set();
}

void TSecureBusMasterThread::SetStartEvent() {
  std::lock_guard lock(SafetyLock);
  Event.Set();
}

int32_t TSecureBusMasterThread::SafetyMode() const {
  std::lock_guard lock(SafetyLock);
  return FSafetyMode;
}

int32_t TSecureBusMasterThread::SetSafetyMode(int32_t Mode, std::string_view Password) {
  {
    std::lock_guard lock(SafetyLock);
    // A request for the mode already in force returns before the access code is looked at.
    if (Mode == FSafetyMode) return FSafetyMode;
  }
  // The slow check runs outside the lock, so that the pings go on meanwhile.
  const TMaintenanceUnlock unlock = Password.empty() ? muNone : CheckMaintenanceAccessCode(Password);
  std::string logLine;
  int32_t result;
  {
    std::lock_guard lock(SafetyLock);
    // Checked again, since another caller may have changed the mode while the code was being
    // checked.
    if (Mode == FSafetyMode) return FSafetyMode;
    // Without a valid code the mode is limited to the range from kSafetyModeNormal to
    // kSafetyModeMaintenance; a valid code takes the requested mode as it is. The return value
    // tells the caller which mode really applies.
    FSafetyMode = std::clamp(Mode, kSafetyModeNormal, kSafetyModeMaintenance);
    const char* suffix = "";
    if (unlock != muNone) {
      suffix = unlock == muSupport ? " by support" : " by user";
      FSafetyMode = Mode;
    }
    logLine = "Change of maintenance mode: " + ModeText(FSafetyMode) + suffix;
    result = FSafetyMode;
    // Ends the current wait, so the new mode reaches the bus without waiting for the rest of the
    // round.
    Event.Set();
  }
  LogModeChange(logLine);
  return result;
}

void TSecureBusMasterThread::DeviceDidnotSentHeartbeat() {
  // Cleared first: a round that finds the heartbeat still missing queues the next report.
  FReportQueued = false;
  if (OnHeartbeatMsg) OnHeartbeatMsg(nullptr);
}

void TSecureBusMasterThread::SetOnBusLost(std::function<void()> Action) {
  std::lock_guard lock(BusLostLock);
  FOnBusLost = std::move(Action);
}

void TSecureBusMasterThread::Execute() {
  pthread_setname_np(pthread_self(), "TSecureBusMast");  // 15 characters at most
  int32_t previousMode = kSafetyModeNormal;
  bool lost = false;
  // No heartbeat is judged before this event, so the owner decides when watching begins.
  Event.Wait();  // the start event
  Event.Reset();
  while (!FTerminated) {
    FClock.WaitFor(Event, kKeepAliveRoundMs);
    // Reset before the flag is tested: a stop that comes earlier is seen in the flag, and one that
    // comes later sets the event again and ends the next wait.
    Event.Reset();
    if (FTerminated) break;
    const bool missing = HeartbeatMissing(FClock.NowMs(), HeartbeatTime());
    // Acts on the change from present to missing, so the action runs once per loss. A returning
    // heartbeat clears `lost` and arms it again.
    if (missing && !lost) {
      // Safe at once: the GUI thread may be busy for seconds, the lasers must not wait for it.
      std::function<void()> action;
      {
        // The action is copied so that the lock is not held while it runs; SetOnBusLost can then
        // be called meanwhile, even by the action.
        std::lock_guard lock(BusLostLock);
        action = FOnBusLost;
      }
      try {
        // An exception leaving the thread function would terminate the program, so it is caught
        // here and the rounds go on.
        if (action) action();
      } catch (...) {
        // The report below still reaches the GUI thread, whose handler switches them off too.
      }
    }
    lost = missing;
    // At most one report waits in the GUI queue; without the flag a blocked GUI would collect one
    // for each round.
    if (missing && !FReportQueued.exchange(true)) {
      // Queued without waiting: the GUI may be busy, the bus must not wait for it.
      QMetaObject::invokeMethod(FGuiContext.get(), HandedOver([this] { DeviceDidnotSentHeartbeat(); }),
                                Qt::QueuedConnection);
    }
    std::lock_guard lock(SafetyLock);
    // Maintenance modes are pinged every round, the normal mode once after a change. Going from 2
    // to 0 writes one last time because previousMode is still 2; the next round finds 0 and 0 and
    // stays silent.
    if (FSafetyMode != kSafetyModeNormal || FSafetyMode != previousMode) {
      int32_t requestID = -1;
      DVDC_SetValueAsBool(FDevName, FFldName, -1, 0, 0, requestID);  // the answer is not awaited
      previousMode = FSafetyMode;
    }
  }
}

// Creates the object without starting its thread. An earlier instance is stopped and joined as it
// is replaced, which makes pointers from SecureBusMasterThread() to it invalid.
void CreateSecureBusMasterThread(TKeepAliveClock& Clock) {
  GSecureBusMasterThread =
      std::make_unique<TSecureBusMasterThread>(kSecureBusMasterDevice, kSecureBusPingField, Clock);
}

void FreeSecureBusMasterThread() {
  GSecureBusMasterThread.reset();
}

TSecureBusMasterThread* SecureBusMasterThread() {
  return GSecureBusMasterThread.get();
}

// The position in the table is the bit number, so the "reserved" entries must stay: they keep
// external input A at bit 16 and input B at bit 17.
std::string DecodeSecureBits(int32_t Bits) {
  static const char* const kTexts[] = {
      "Attention! Laser shutters were closed because MOU 1 lid was opened.",
      "Attention! Laser shutters were closed because MOU 2 lid was opened.",
      "Attention! Laser shutters were closed because MOU 3 lid was opened.",
      "Attention! Lasers were deactivated because LCU 1 lid was opened.",
      "Attention! Lasers were deactivated because LCU 2 lid was opened.",
      "Attention! Laser shutter (LCU 1) malfunction.",
      "Attention! Laser shutter (LCU 2) malfunction.",
      "Attention! Laser shutter (MOU, port 2) malfunction.",
      "Attention! Laser shutters were closed because microscope illumination column was tilted.",
      "Attention! Laser shutters were closed because the side port unit loosened or stopped moving.",
      "Attention! Laser shutter (MOU, port 3) malfunction.",
      "Attention! Exit port shutter malfunction.",
      "reserved",
      "reserved",
      "reserved",
      "reserved",
      "External laser safety input A triggered: lasers were deactivated and shutters were closed.",
      "External laser safety input B triggered: lasers were deactivated and shutters were closed.",
      "Lasers were deactivated.",
  };
  return DecodeBits(Bits, kTexts, static_cast<int32_t>(std::size(kTexts)));
}

std::string DecodeWaterMonitorBits(int32_t Bits) {
  static const char* const kTexts[] = {"Water temperature too high", "Water flow too low"};
  return DecodeBits(Bits, kTexts, static_cast<int32_t>(std::size(kTexts)));
}

std::string DecodeSecureMode(int32_t Mode) {
  switch (Mode) {
    case 0:
      return "Normal";
    case 1:
      return "Maintenance without laser";
    case 2:
      return "Maintenance with laser";
    default:
      return "Unknown Secure Mode " + std::to_string(Mode);
  }
}

}  // namespace vsk
