// The safety-bus keep-alive thread on a simulated clock: the pings during a maintenance mode,
// the missing heartbeat (also across 2^32 ms), the safety mode with and without access codes,
// and the texts of modes and bits.

#include "instrument/startup/SecureBusMasterThread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/instrument/AccessCodesFixture.h"
#include "tests/instrument/MessageFixture.h"

namespace vsk {
namespace {

using test::FakeMessageState;
using test::kTestDeadline;
using test::kTestSupportCode;
using test::kTestUserCode;

// A clock that moves only when the test moves it. The thread's one-second pause ends when the
// test has moved the clock past it (or the event is signalled); the test waits until the
// thread is back in its pause before it looks.
class SimulatedKeepAliveClock : public TKeepAliveClock {
 public:
  explicit SimulatedKeepAliveClock(int64_t start) : FNow(start) {}

  int64_t NowMs() override { return FNow; }
  bool WaitFor(ManualResetEvent& Event, int64_t Ms) override {
    const int64_t until = FNow + Ms;
    {
      std::lock_guard lock(FLock);
      ++FWaits;
    }
    FChanged.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + kTestDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Event.WaitFor(std::chrono::milliseconds(1))) return true;
      if (FNow >= until) return false;
    }
    ADD_FAILURE() << "the simulated pause did not end";
    return false;
  }

  void Advance(int64_t ms) { FNow += ms; }
  int64_t Now() const { return FNow; }
  // Waits until the thread has begun its n-th pause, i.e. finished the round before it.
  bool WaitForPause(int n) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, kTestDeadline, [&] { return FWaits >= n; });
  }
  int Pauses() {
    std::lock_guard lock(FLock);
    return FWaits;
  }

 private:
  std::atomic<int64_t> FNow;
  std::mutex FLock;
  std::condition_variable FChanged;
  int FWaits = 0;
};

class KeepAlive : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHeartbeatTime();
    SetSecureBusLogOutput([this](TGUILogSeverity level, const std::string& text) {
      EXPECT_EQ(level, glsInfo);
      FLog.push_back(text);
    });
  }
  void TearDown() override {
    SetSecureBusLogOutput({});
    ResetHeartbeatTime();
  }

  // Starts the thread and releases it; it then waits in its first pause.
  void Run(TSecureBusMasterThread& thread) {
    thread.OnHeartbeatMsg = [this](void* sender) {
      EXPECT_EQ(sender, nullptr);
      ++FMissing;
    };
    thread.Start();
    thread.SetStartEvent();
    ASSERT_TRUE(FClock.WaitForPause(1));
  }
  // One more round: the clock moves a second on and the thread finishes the round; the reports
  // it queued are delivered, unless the GUI thread is busy elsewhere (`Gui` false).
  void Round(bool Gui = true) {
    const int pauses = FClock.Pauses();
    FClock.Advance(kKeepAliveRoundMs);
    ASSERT_TRUE(FClock.WaitForPause(pauses + 1));
    if (Gui) QCoreApplication::processEvents();
  }
  std::vector<test::FakeWrite> Pings() {
    return FLib.Read<std::vector<test::FakeWrite>>([](FakeMessageState& s) { return s.BoolWrites; });
  }

  test::FakeMessageLibrary FLib;
  SimulatedKeepAliveClock FClock{(int64_t{1} << 32) - 5000};  // 5 s before 32 bits of ms run out
  std::vector<std::string> FLog;
  int FMissing = 0;
};

TEST_F(KeepAlive, PingsOncePerSecondInMaintenanceAndOnceMoreAfterIt) {
  StoreHeartbeatTime(FClock.Now());
  TSecureBusMasterThread thread(kSecureBusMasterDevice, kSecureBusPingField, FClock);
  Run(thread);
  Round();
  EXPECT_EQ(FLib.BoolWrites(), 0u);  // normal operation: no ping

  const int pauses = FClock.Pauses();
  EXPECT_EQ(thread.SetSafetyMode(kSafetyModeMaintenance, ""), kSafetyModeMaintenance);
  ASSERT_TRUE(FClock.WaitForPause(pauses + 1));  // the change starts a round at once
  EXPECT_EQ(FLib.BoolWrites(), 1u);
  Round();
  Round();
  EXPECT_EQ(FLib.BoolWrites(), 3u);

  const int before = FClock.Pauses();
  thread.SetSafetyMode(kSafetyModeNormal, "");
  ASSERT_TRUE(FClock.WaitForPause(before + 1));
  EXPECT_EQ(FLib.BoolWrites(), 4u);  // the return to normal operation
  Round();
  Round();
  EXPECT_EQ(FLib.BoolWrites(), 4u);

  for (const test::FakeWrite& ping : Pings()) {
    EXPECT_EQ(ping.Device, "SecureBusMaster");
    EXPECT_EQ(ping.Field, "VeskPing");
    EXPECT_EQ(ping.ArrayIndex, -1);
    EXPECT_EQ(ping.Value, 0);
    EXPECT_EQ(ping.Transaction, 0u);
  }
  EXPECT_EQ(FMissing, 0);
}

TEST_F(KeepAlive, NoHeartbeatSinceTheStartIsReportedInTheFirstRound) {
  TSecureBusMasterThread thread(kSecureBusMasterDevice, kSecureBusPingField, FClock);
  Run(thread);
  Round();
  EXPECT_EQ(FMissing, 1);
  Round();
  EXPECT_EQ(FMissing, 2);  // every second while it stays away
  StoreHeartbeatTime(FClock.Now());
  Round();
  EXPECT_EQ(FMissing, 2);
}

TEST_F(KeepAlive, AMissingHeartbeatIsSeenAcrossTheEndOf32BitMilliseconds) {
  StoreHeartbeatTime(FClock.Now());  // 5 s before 2^32 ms
  TSecureBusMasterThread thread(kSecureBusMasterDevice, kSecureBusPingField, FClock);
  Run(thread);
  for (int second = 1; second <= 10; ++second) Round();  // 10 s: not yet missing
  EXPECT_GT(FClock.Now(), int64_t{1} << 32);
  EXPECT_EQ(FMissing, 0);
  Round();  // 11 s
  EXPECT_EQ(FMissing, 1);
  StoreHeartbeatTime(FClock.Now());  // a heartbeat after the wrap
  Round();
  EXPECT_EQ(FMissing, 1);
}

// The GUI thread is blocked (it delivers nothing) while the heartbeat stays away: the keep-alive
// thread makes the lasers safe itself at once, and the GUI thread finds one report when it is
// free again, not one per second it was away.
TEST_F(KeepAlive, ALostBusIsMadeSafeOnTheKeepAliveThreadWhileTheGuiThreadIsBlocked) {
  std::mutex lock;
  std::vector<std::thread::id> safeStates;  // the thread of each call
  StoreHeartbeatTime(FClock.Now());
  TSecureBusMasterThread thread(kSecureBusMasterDevice, kSecureBusPingField, FClock);
  thread.SetOnBusLost([&] {
    std::lock_guard guard(lock);
    safeStates.push_back(std::this_thread::get_id());
  });
  auto calls = [&] {
    std::lock_guard guard(lock);
    return safeStates.size();
  };
  Run(thread);
  for (int second = 1; second <= 10; ++second) Round(false);
  EXPECT_EQ(calls(), 0u) << "10 s without heartbeat are still allowed";
  for (int second = 11; second <= 15; ++second) Round(false);
  ASSERT_EQ(calls(), 1u) << "once per loss";
  EXPECT_NE(safeStates.front(), std::this_thread::get_id());
  EXPECT_EQ(FMissing, 0) << "the GUI thread has delivered nothing yet";

  QCoreApplication::processEvents();
  EXPECT_EQ(FMissing, 1);
  Round();
  EXPECT_EQ(FMissing, 2) << "a responsive GUI thread hears of it every second";

  // The heartbeat comes back, then stays away again: a new loss, made safe again.
  StoreHeartbeatTime(FClock.Now());
  Round();
  EXPECT_EQ(FMissing, 2);
  for (int second = 1; second <= 11; ++second) Round(false);
  EXPECT_EQ(calls(), 2u);
  QCoreApplication::processEvents();
  EXPECT_EQ(FMissing, 3);
}

TEST(HeartbeatMissing, ComparesSixtyFourBitTimes) {
  const int64_t wrap = int64_t{1} << 32;
  const struct {
    int64_t Now, Last;
    bool Missing;
  } cases[] = {
      {1000, kNoHeartbeat, true},
      {20000, 10000, false},  // exactly 10 s
      {20001, 10000, true},
      {10000, 10005, false},              // stamped by the other thread just after `now`
      {wrap + 2000, wrap - 2000, false},  // 4 s across 2^32
      {wrap + 8001, wrap - 2000, true},   // 10.001 s across 2^32
      {3 * wrap + 5, 3 * wrap - 9000, false},
  };
  for (const auto& c : cases) EXPECT_EQ(HeartbeatMissing(c.Now, c.Last), c.Missing) << c.Now << " " << c.Last;
}

TEST_F(KeepAlive, TheMaintenanceModeWithLaserNeedsAnAccessCode) {
  test::AccessCodesInstalled installed;
  const struct {
    const char* Name;
    int32_t Mode;
    std::string Password;
    int32_t Granted;
    const char* Log;
    int Pauses;
  } cases[] = {
      {"no code", 2, "", 1, "Change of maintenance mode: Maintenance (w/o laser) (1)", 0},
      {"wrong code", 2, "wrong", 1, "Change of maintenance mode: Maintenance (w/o laser) (1)", 1},
      {"user code", 2, kTestUserCode, 2, "Change of maintenance mode: Maintenance (w laser) (2) by user", 0},
      {"support code", 2, kTestSupportCode, 2,
       "Change of maintenance mode: Maintenance (w laser) (2) by support", 0},
      {"unknown mode", 7, kTestSupportCode, 7, "Change of maintenance mode: Unknown Mode (7) by support", 0},
      {"maintenance", 1, "", 1, "Change of maintenance mode: Maintenance (w/o laser) (1)", 0},
      {"below normal", -3, "", 0, "Change of maintenance mode: Standard (0)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSecureBusMasterThread thread(kSecureBusMasterDevice, kSecureBusPingField, FClock);
    FLog.clear();
    installed.Pauses = 0;
    EXPECT_EQ(thread.SetSafetyMode(c.Mode, c.Password), c.Granted);
    EXPECT_EQ(thread.SafetyMode(), c.Granted);
    EXPECT_EQ(FLog, (std::vector<std::string>{c.Log}));
    EXPECT_EQ(installed.Pauses, c.Pauses);
  }
  // Nothing anywhere names a code that was typed.
  for (const std::string& line : FLib.LogLines())
    for (const std::string& code : {kTestUserCode, kTestSupportCode, std::string("wrong")})
      EXPECT_EQ(line.find(code), std::string::npos) << line;
}

TEST_F(KeepAlive, RequestingTheModeInForceChangesAndLogsNothing) {
  test::AccessCodesInstalled installed;
  TSecureBusMasterThread thread(kSecureBusMasterDevice, kSecureBusPingField, FClock);
  EXPECT_EQ(thread.SetSafetyMode(0, "wrong"), 0);  // already normal: not even the code is looked at
  EXPECT_TRUE(FLog.empty());
  EXPECT_EQ(installed.Pauses, 0);
  EXPECT_EQ(thread.SetSafetyMode(2, kTestUserCode), 2);
  EXPECT_EQ(thread.SetSafetyMode(2, ""), 2);  // the device reports the mode it was given
  EXPECT_EQ(FLog.size(), 1u);
  // A device-reported mode of 2 after the return to normal operation comes without a code.
  EXPECT_EQ(thread.SetSafetyMode(0, ""), 0);
  EXPECT_EQ(thread.SetSafetyMode(2, ""), 1);
}

TEST_F(KeepAlive, TheProgramWideThreadEndsWithTheModule) {
  CreateSecureBusMasterThread(FClock);
  ASSERT_NE(SecureBusMasterThread(), nullptr);
  EXPECT_EQ(SecureBusMasterThread()->DevName(), "SecureBusMaster");
  EXPECT_EQ(SecureBusMasterThread()->FldName(), "VeskPing");
  EXPECT_FALSE(SecureBusMasterThread()->Started());
  FreeSecureBusMasterThread();  // never started
  EXPECT_EQ(SecureBusMasterThread(), nullptr);

  CreateSecureBusMasterThread(FClock);
  SecureBusMasterThread()->Start();  // waiting for its start event
  FreeSecureBusMasterThread();
  CreateSecureBusMasterThread(FClock);
  Run(*SecureBusMasterThread());
  SecureBusMasterThread()->SetSafetyMode(1, "");
  FreeSecureBusMasterThread();  // in its rounds, with a report perhaps queued
  QCoreApplication::processEvents();
  EXPECT_EQ(SecureBusMasterThread(), nullptr);
}

TEST(SafetyTexts, ModesAndBits) {
  EXPECT_EQ(DecodeSecureMode(0), "Normal");
  EXPECT_EQ(DecodeSecureMode(1), "Maintenance without laser");
  EXPECT_EQ(DecodeSecureMode(2), "Maintenance with laser");
  EXPECT_EQ(DecodeSecureMode(-4), "Unknown Secure Mode -4");
  EXPECT_EQ(DecodeSecureBits(0), "");
  EXPECT_EQ(
      DecodeSecureBits((1 << 0) | (1 << 18)),
      "Attention! Laser shutters were closed because MOU 1 lid was opened.\r\nLasers were deactivated.\r\n");
  EXPECT_EQ(DecodeSecureBits(1 << 13), "reserved\r\n");
  EXPECT_EQ(DecodeSecureBits(1 << 19), "");  // no node of that number
  EXPECT_EQ(DecodeWaterMonitorBits(3), "Water temperature too high\r\nWater flow too low\r\n");
  EXPECT_EQ(DecodeWaterMonitorBits(0), "");
}

}  // namespace
}  // namespace vsk
