// The device thread: commands run in the order they were handed in, a caller of another thread
// waits for everything before it and gets its own result, and a command after the end is dropped.

#include "devices/DeviceStrand.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FakeDrivers.h"
#include "tests/devices/UnitHold.h"
#include "tests/platform/WaitUntil.h"

namespace vsk::test {
namespace {

// The steps that ran, with the thread each ran on, and the strand's log lines.
class DeviceStrandFixture : public ::testing::Test {
 protected:
  void Record(const std::string& step) {
    std::lock_guard lock(FMutex);
    FSteps.push_back(step);
    FThreads.push_back(std::this_thread::get_id());
  }
  std::vector<std::string> Steps() {
    std::lock_guard lock(FMutex);
    return FSteps;
  }
  std::thread::id ThreadOf(const std::string& step) {
    std::lock_guard lock(FMutex);
    for (size_t i = 0; i < FSteps.size(); ++i)
      if (FSteps[i] == step) return FThreads[i];
    return {};
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(FMutex);
    return FLines;
  }

  std::mutex FMutex;
  std::vector<std::string> FSteps;
  std::vector<std::thread::id> FThreads;
  std::vector<std::string> FLines;
  TDeviceStrand Strand{"Test unit", [this](const std::string& line) {
                         std::lock_guard lock(FMutex);
                         FLines.push_back(line);
                       }};
};

TEST_F(DeviceStrandFixture, ACallerOfAnotherThreadWaitsForEverythingQueuedBeforeIt) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  Strand.Post("first", [&] { Record("first"); });
  // The second command holds the device's thread until the worker has started to wait.
  Strand.Post("held", [&, gate] {
    test::WaitReady(gate);
    Record("held");
  });
  Strand.Post("third", [&] { Record("third"); });
  std::latch started(1);
  std::vector<std::string> seen;
  std::thread worker([&] {
    started.count_down();
    seen = Strand.InOrder([&] {
      Record("worker");
      return Steps();
    });
  });
  const std::thread::id workerId = worker.get_id();
  started.wait();
  release.set_value();
  worker.join();
  Strand.Post("after", [&] { Record("after"); });
  Strand.Drain();

  EXPECT_EQ(seen, (std::vector<std::string>{"first", "held", "third", "worker"}));
  EXPECT_EQ(Steps(), (std::vector<std::string>{"first", "held", "third", "worker", "after"}));
  EXPECT_EQ(ThreadOf("worker"), workerId) << "a waiting caller runs its operation itself";
  EXPECT_NE(ThreadOf("first"), std::this_thread::get_id()) << "a command runs on the device's thread";
  EXPECT_EQ(ThreadOf("first"), ThreadOf("after"));
}

TEST_F(DeviceStrandFixture, AWaitingCallerGetsItsResultOrItsException) {
  Strand.Post("first", [&] { Record("first"); });
  EXPECT_EQ(Strand.InOrder([] { return 42; }), 42);
  EXPECT_THROW(Strand.InOrder([]() -> int { throw std::runtime_error("unit refused"); }), std::runtime_error);
  // The device's thread goes on after a caller's failure and after a command's.
  Strand.Post("throws", [] { throw std::runtime_error("no unit"); });
  Strand.Post("next", [&] { Record("next"); });
  Strand.Drain();
  EXPECT_EQ(Steps(), (std::vector<std::string>{"first", "next"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Test unit: throws: no unit"}));
}

TEST_F(DeviceStrandFixture, NestedCallsRunAtOnce) {
  // From a command on the device's thread, and from inside a caller's own turn.
  Strand.Post("outer", [&] { Strand.InOrder([&] { Record("nested in a command"); }); });
  Strand.InOrder([&] {
    EXPECT_FALSE(Strand.Queues());
    Strand.InOrder([&] { Record("nested in a turn"); });
  });
  EXPECT_EQ(Steps(), (std::vector<std::string>{"nested in a command", "nested in a turn"}));
}

TEST_F(DeviceStrandFixture, TheEndRunsWhatIsQueuedAndDropsWhatComesAfter) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  Strand.Post("held", [&, gate] {
    test::WaitReady(gate);
    Record("held");
  });
  Strand.Post("queued", [&] { Record("queued"); });
  std::thread ending([&] { Strand.Stop(); });
  release.set_value();
  ending.join();
  EXPECT_EQ(Steps(), (std::vector<std::string>{"held", "queued"}));

  Strand.Post("Set master", [&] { Record("late"); });
  EXPECT_TRUE(Strand.Stopped());
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Test unit: Set master dropped, the device has ended"}));
  // A waiting caller still gets its turn, on its own thread.
  EXPECT_EQ(Strand.InOrder([] { return 7; }), 7);
  EXPECT_EQ(Steps(), (std::vector<std::string>{"held", "queued"}));
}

TEST_F(DeviceStrandFixture, TheGuiThreadQueuesItsCommandsAndOtherThreadsRunThemInOrder) {
  EXPECT_FALSE(TDeviceStrand::OnGuiThread()) << "no application object, no GUI thread";
  int argc = 1;
  char name[] = "devices_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  ASSERT_TRUE(TDeviceStrand::OnGuiThread());
  EXPECT_TRUE(Strand.Queues());

  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  // A queued command answers true at once, whatever the unit answers later.
  EXPECT_TRUE(Strand.Command("held", [&, gate] {
    test::WaitReady(gate);
    Record("gui command");
    return false;
  }));
  EXPECT_TRUE(Steps().empty());
  bool workerResult = true;
  std::thread worker([&] {
    EXPECT_FALSE(Strand.Queues());
    workerResult = Strand.Command("worker command", [&] {
      Record("worker command");
      return false;
    });
  });
  release.set_value();
  worker.join();
  EXPECT_FALSE(workerResult) << "a command of another thread returns the unit's answer";
  EXPECT_EQ(Steps(), (std::vector<std::string>{"gui command", "worker command"}));
  EXPECT_NE(ThreadOf("gui command"), std::this_thread::get_id());
  // Inside its own turn the GUI thread runs its commands at once, so its order holds there too.
  Strand.InOrder([&] {
    EXPECT_FALSE(Strand.Command("inside", [&] {
      Record("inside");
      return false;
    }));
  });
  EXPECT_EQ(ThreadOf("inside"), std::this_thread::get_id());
}

// A GUI-thread caller that needs the unit itself hands its operation over and goes on answering
// its events until the operation, queued behind the one before, has run; a failure or a drop after
// the end answers false.
TEST_F(DeviceStrandFixture, TheGuiThreadAnswersItsEventsWhileTheUnitRunsItsOperation) {
  int argc = 1;
  char name[] = "devices_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  TUnitHold hold;
  EXPECT_TRUE(Strand.Command("held", [&] {
    hold.Enter();
    Record("held");
    return true;
  }));
  hold.WaitEntered();
  {
    TWindowEvents window(hold);
    EXPECT_TRUE(Strand.RunAnswering("answering", [&] {
      Record("answering");
      return true;
    }));
    EXPECT_TRUE(window.HeldAtAnEvent) << "the event was answered while the unit was held";
  }
  EXPECT_EQ(Steps(), (std::vector<std::string>{"held", "answering"}));
  EXPECT_NE(ThreadOf("answering"), std::this_thread::get_id());

  EXPECT_FALSE(Strand.RunAnswering("refused", [] { return false; }));
  EXPECT_FALSE(Strand.RunAnswering("throwing", []() -> bool { throw std::runtime_error("broken"); }));
  bool workerResult = false;
  std::thread worker([&] {
    workerResult = Strand.RunAnswering("of a worker", [&] {
      Record("of a worker");
      return true;
    });
  });
  worker.join();
  EXPECT_TRUE(workerResult);
  EXPECT_NE(ThreadOf("of a worker"), std::thread::id());
  EXPECT_NE(ThreadOf("of a worker"), std::this_thread::get_id()) << "run on the worker, in its turn";

  Strand.Stop();
  EXPECT_FALSE(Strand.RunAnswering("after the end", [&] {
    Record("after the end");
    return true;
  }));
  EXPECT_EQ(ThreadOf("after the end"), std::thread::id()) << "dropped";
  const std::vector<std::string> lines = Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Test unit: throwing: broken"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Test unit: after the end dropped, the device has ended"),
            lines.end());
}

// ---- freeing a device with a unit thread ----

// What happened while a device was freed, in order: its driver's queued operations and its
// driver's destructor.
class TFreeingSteps {
 public:
  void Add(const std::string& step) {
    std::lock_guard lock(FMutex);
    FSteps.push_back(step);
  }
  bool Has(const std::string& step) {
    std::lock_guard lock(FMutex);
    return std::find(FSteps.begin(), FSteps.end(), step) != FSteps.end();
  }
  std::vector<std::string> All() {
    std::lock_guard lock(FMutex);
    return FSteps;
  }

 private:
  std::mutex FMutex;
  std::vector<std::string> FSteps;
};

// The free has begun: the unit thread is told to end, or (freed the wrong way) the driver's
// destructor has run.
void HoldUntilFreed(const TUnitThread& Unit, TFreeingSteps& Steps) {
  EXPECT_TRUE(test::WaitUntil([&] { return Unit.Stopping() || Steps.Has("driver destroyed"); },
                              std::chrono::minutes(10), std::chrono::microseconds(0)))
      << "the driver was not freed";
}

// Drivers with a unit thread whose first queued operation holds the unit until the device is
// being freed: the second one is still queued when its owner deletes it.
class THeldTCSPC : public FakeTCSPC {
 public:
  using TBase = TTCSPCDevice;
  explicit THeldTCSPC(TFreeingSteps& ASteps) : FSteps(ASteps) { UseUnitThread(); }
  ~THeldTCSPC() override { FSteps.Add("driver destroyed"); }
  void Prepare() { ASSERT_TRUE(Connect(0, T3)); }
  void Queue(int Value) { Channel(1)->SetValue(paChanOffset, Value); }

 protected:
  bool DoSetChannelValue(int32_t, TChanParameter, int64_t& v) override {
    HoldUntilFreed(FUnit, FSteps);
    FSteps.Add("unit op " + std::to_string(v));
    return true;
  }

 private:
  TFreeingSteps& FSteps;
};

class THeldScanner : public FakeScanner {
 public:
  using TBase = TScanner;
  explicit THeldScanner(TFreeingSteps& ASteps) : FSteps(ASteps) { UseUnitThread(); }
  ~THeldScanner() override { FSteps.Add("driver destroyed"); }
  void Prepare() { ASSERT_TRUE(Connect("A")); }
  void Queue(int Value) { GotoPos(Value * 1e-6f, 0, 0); }

 protected:
  bool DoGotoPos(float x, float, float) override {
    HoldUntilFreed(FUnit, FSteps);
    FSteps.Add("unit op " + std::to_string(static_cast<int>(std::lround(x * 1e6f))));
    return true;
  }

 private:
  TFreeingSteps& FSteps;
};

template <class TDevice>
class DeviceFreeing : public ::testing::Test {};
using HeldDevices = ::testing::Types<THeldTCSPC, THeldScanner>;
TYPED_TEST_SUITE(DeviceFreeing, HeldDevices);

TYPED_TEST(DeviceFreeing, QueuedOperationsEndBeforeAnyPartOfTheDeviceIsDestroyed) {
  TFreeingSteps steps;
  // Deleted through the base, as the instrument's device holders do.
  std::unique_ptr<typename TypeParam::TBase> owner;
  auto device = std::make_unique<TypeParam>(steps);
  device->Prepare();
  TypeParam& held = *device;
  owner = std::move(device);
  int argc = 1;
  char name[] = "devices_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  held.Queue(1);
  held.Queue(2);
  owner.reset();
  EXPECT_EQ(steps.All(), (std::vector<std::string>{"unit op 1", "unit op 2", "driver destroyed"}));
}

// ---- the GUI thread beside a long unit operation ----

// A driver whose setting of the acquisition time is a long unit operation: it holds the device
// lock, as the base's setting does around the driver's, until the test lets it go.
class TSlowTCSPC : public FakeTCSPC {
 public:
  explicit TSlowTCSPC(TUnitHold& AHold) : FHold(AHold) { UseUnitThread(); }
  ~TSlowTCSPC() override { FUnit.Stop(); }

 protected:
  bool DoSetDeviceValue(TDevParameter p, int64_t& v) override {
    if (p == dpAcqTime) FHold.Enter();
    if (p == dpSyncDiv) DividerReadAtItsSettings.push_back(GetValue(dpSyncDiv));
    return FakeTCSPC::DoSetDeviceValue(p, v);
  }
  bool DoSetChannelValue(int32_t c, TChanParameter p, int64_t& v) override {
    if (p == paChanOffset) OffsetReadAtItsSettings.push_back(Channel(c)->GetValue(paChanOffset));
    return FakeTCSPC::DoSetChannelValue(c, p, v);
  }
  std::string DoGetSupportText() override { return "support " + SupportVariant + MeasModeName(FMeasMode); }
  // Three counts from the unit's histogram offset on, read on the unit's thread.
  bool DoGetHistogram(int32_t ChanIdx, uint32_t* Buffer, int32_t& HistoLength) override {
    HistogramThread = std::this_thread::get_id();
    if (ChanIdx < 1 || ChanIdx >= GetNumChannels()) {
      FLastError = "Channel out of range";
      return false;
    }
    HistoLength = std::min(HistoLength, 3);
    for (int32_t i = 0; i < HistoLength; ++i) Buffer[i] = static_cast<uint32_t>(GetValue(dpOffset) + i);
    return true;
  }

 public:
  // What a read gave as each setting of the divider came to the unit (on the unit's thread).
  std::vector<int64_t> DividerReadAtItsSettings;
  std::vector<int64_t> OffsetReadAtItsSettings;
  std::string SupportVariant;
  std::thread::id HistogramThread;

 private:
  TUnitHold& FHold;
};

// A slow device connected in a mode; Hold starts a setting of the acquisition time, which holds the
// unit until Release or the end.
struct THeldSlowTCSPC {
  explicit THeldSlowTCSPC(TTCSPCMeasMode Mode) { EXPECT_TRUE(Device.Connect(0, Mode)); }
  ~THeldSlowTCSPC() { Unit.Release(); }
  void Hold() {
    EXPECT_TRUE(Device.SetValue(dpAcqTime, 1000));
    Unit.WaitEntered();
  }
  void Release() {
    Unit.Release();
    Device.WaitForUnit();
  }
  TUnitHold Unit;
  TSlowTCSPC Device{Unit};
};

TEST(TCSPCOnTheGuiThread, ReadsReturnKeptValuesAtOnceWhileAUnitOperationHoldsTheDevice) {
  const TGuiThread gui;
  // What the driver makes of the two settings of the GUI thread, once the unit has them.
  struct TCase {
    const char* Name;
    bool Accept;
    int64_t Correction;
    int64_t AcqTimeAfter;
    int64_t DividerAfter;
    double ResolutionAfter;
  };
  const TCase cases[] = {
      {"accepted", true, 0, 1000, 8, 20e-12},
      {"corrected by the driver", true, 1, 1001, 9, 40e-12},
      {"refused: the values kept before come back", false, 0, 0, 4, 5e-12},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TUnitHold hold;
    TSlowTCSPC device(hold);
    ASSERT_TRUE(device.Connect(0, T3));
    device.SetValue(dpSyncDiv, 4);
    device.WaitForUnit();
    device.AcceptValues = c.Accept;
    device.ValueCorrection = c.Correction;

    EXPECT_TRUE(device.SetValue(dpAcqTime, 1000));
    hold.WaitEntered();
    EXPECT_EQ(device.GetValue(dpAcqTime), 1000) << "set by the GUI thread: read back at once";
    EXPECT_EQ(device.SyncDivider(), 4);
    EXPECT_TRUE(device.SetValue(dpSyncDiv, 8));
    EXPECT_EQ(device.GetValue(dpSyncDiv), 8);
    EXPECT_DOUBLE_EQ(device.GetResolution(), 5e-12) << "read at the connection";
    EXPECT_TRUE(device.SetValue(dpBinning, 2));
    EXPECT_DOUBLE_EQ(device.GetResolution(), 20e-12) << "the resolution of the binning queued";
    EXPECT_TRUE(device.GetFlags().Empty()) << "the unit has not been read yet";
    EXPECT_TRUE(hold.Held()) << "a read of the GUI thread waited for the unit operation";

    hold.Release();
    device.WaitForUnit();
    EXPECT_EQ(device.GetValue(dpAcqTime), c.AcqTimeAfter);
    EXPECT_EQ(device.GetValue(dpSyncDiv), c.DividerAfter);
    EXPECT_DOUBLE_EQ(device.GetResolution(), c.ResolutionAfter) << "as the unit read it after the binning";
    EXPECT_EQ(device.GetFlags(), (TTCSPCFlags{flSysError, flEventsLost}))
        << "the flags the unit's thread read after the held operation";
  }
}

// Every call of the GUI thread answers at once while a unit operation holds the device lock: a
// read with what the unit's thread read last, a setting or a command queued for that thread.
TEST(TCSPCOnTheGuiThread, EveryCallAnswersAtOnceWhileAUnitOperationHoldsTheDevice) {
  const TGuiThread gui;
  int32_t rate = 0;
  std::vector<int32_t> rates;
  struct TCall {
    const char* Name;
    std::function<void(TTCSPCDevice&)> Call;
  };
  const TCall calls[] = {
      {"GetValue", [](TTCSPCDevice& d) { d.GetValue(dpSyncDiv); }},
      {"SetValue", [](TTCSPCDevice& d) { d.SetValue(dpSyncDiv, 8); }},
      {"a channel's SetValue", [](TTCSPCDevice& d) { d.Channel(1)->SetValue(paChanOffset, 3); }},
      {"GetValueRange", [](TTCSPCDevice& d) { d.GetValueRange(dpBinning); }},
      {"GetResolution", [](TTCSPCDevice& d) { d.GetResolution(); }},
      {"SetResolution", [](TTCSPCDevice& d) { d.SetResolution(20e-12); }},
      {"GetSerialNumber", [](TTCSPCDevice& d) { d.GetSerialNumber(); }},
      {"GetSupportText", [](TTCSPCDevice& d) { d.GetSupportText(); }},
      {"GetIsRunning", [](TTCSPCDevice& d) { d.GetIsRunning(); }},
      {"GetElapsedTime", [](TTCSPCDevice& d) { d.GetElapsedTime(); }},
      {"GetFlags", [](TTCSPCDevice& d) { d.GetFlags(); }},
      {"GetDebugText", [](TTCSPCDevice& d) { d.GetDebugText(); }},
      {"GetWarnings and their text", [](TTCSPCDevice& d) { d.DecodeWarnings(d.GetWarnings()); }},
      {"GetCountRate", [&](TTCSPCDevice& d) { d.GetCountRate(0, rate); }},
      {"a channel's GetCountRate", [](TTCSPCDevice& d) { d.Channel(1)->GetCountRate(); }},
      {"GetAllCountRates", [&](TTCSPCDevice& d) { d.GetAllCountRates(rates); }},
      {"GetSyncPeriod", [](TTCSPCDevice& d) { d.GetSyncPeriod(); }},
      {"ClearHistogramMemory", [](TTCSPCDevice& d) { d.ClearHistogramMemory(); }},
      {"AutoSetSyncDiv", [](TTCSPCDevice& d) { d.AutoSetSyncDiv(); }},
  };
  for (const TCall& c : calls) {
    SCOPED_TRACE(c.Name);
    THeldSlowTCSPC held(HIST);
    held.Hold();
    c.Call(held.Device);
    EXPECT_TRUE(held.Unit.Held()) << "waited";
  }
}

// With two settings of one parameter queued, the first one's outcome does not take the value back
// from the second, which the GUI thread has read since it asked for it.
TEST(TCSPCOnTheGuiThread, AQueuedSettingsOutcomeLeavesALaterSettingsValue) {
  const TGuiThread gui;
  TUnitHold hold;
  TSlowTCSPC device(hold);
  ASSERT_TRUE(device.Connect(0, T3));
  EXPECT_TRUE(device.SetValue(dpAcqTime, 1000));
  hold.WaitEntered();
  EXPECT_TRUE(device.SetValue(dpSyncDiv, 8));
  EXPECT_TRUE(device.SetValue(dpSyncDiv, 4));
  EXPECT_EQ(device.GetValue(dpSyncDiv), 4);
  hold.Release();
  device.WaitForUnit();
  EXPECT_EQ(device.DividerReadAtItsSettings, (std::vector<int64_t>{4, 4}))
      << "the second setting came to the unit after the first had put back its older value";
  EXPECT_EQ(device.GetValue(dpSyncDiv), 4);
  EXPECT_EQ(device.SyncDivider(), 4);
}

// The same for an input's setting: two offsets queued for one channel, and the first one's outcome
// does not put back its value over the second's.
TEST(TCSPCOnTheGuiThread, AQueuedChannelSettingsOutcomeLeavesALaterSettingsValue) {
  const TGuiThread gui;
  TUnitHold hold;
  TSlowTCSPC device(hold);
  ASSERT_TRUE(device.Connect(0, T3));
  TTCSPCChannel* input = device.Channel(1);
  ASSERT_NE(input, nullptr);
  EXPECT_TRUE(device.SetValue(dpAcqTime, 1000));
  hold.WaitEntered();
  EXPECT_TRUE(input->SetValue(paChanOffset, 100));
  EXPECT_TRUE(input->SetValue(paChanOffset, 200));
  EXPECT_EQ(input->Offset(), 200);
  hold.Release();
  device.WaitForUnit();
  EXPECT_EQ(device.OffsetReadAtItsSettings, (std::vector<int64_t>{200, 200}))
      << "the second setting came to the unit after the first had put back its older value";
  EXPECT_EQ(input->Offset(), 200);
}

// What the unit measures reaches the GUI thread as the unit's thread last read it; what does not
// change while connected, as the connection read it.
TEST(TCSPCOnTheGuiThread, MeasuredValuesAreThoseOfTheUnitThreadsLastRead) {
  const TGuiThread gui;
  TUnitHold hold;
  TSlowTCSPC device(hold);
  ASSERT_TRUE(device.Connect(0, T3));
  ASSERT_TRUE(device.StartMeasurement());
  EXPECT_TRUE(device.SetValue(dpAcqTime, 1000));
  hold.WaitEntered();
  EXPECT_TRUE(device.GetIsRunning()) << "kept by the start";
  EXPECT_EQ(device.GetElapsedTime(), 0) << "not read since the start";
  EXPECT_EQ(device.GetDebugText(), "");
  EXPECT_EQ(device.GetSerialNumber(), "SN1");
  EXPECT_EQ(device.GetValueRange(dpBinning), (TValueRange{0, 7}));
  EXPECT_TRUE(device.GetFlags().Empty());
  EXPECT_TRUE(device.GetWarnings().Empty());
  EXPECT_EQ(device.GetSyncPeriod(), 0);
  int32_t rate = -1;
  EXPECT_FALSE(device.GetCountRate(0, rate)) << "no rate read yet";
  std::vector<int32_t> rates{7};
  EXPECT_FALSE(device.GetAllCountRates(rates));
  EXPECT_TRUE(rates.empty());
  EXPECT_TRUE(hold.Held()) << "a read of the GUI thread waited for the unit operation";

  hold.Release();
  device.WaitForUnit();
  EXPECT_EQ(device.GetWarnings(), (TTCSPCWarnings{waSyncZero}));
  EXPECT_DOUBLE_EQ(device.GetSyncPeriod(), 1.0 / 40000000);
  EXPECT_TRUE(device.GetAllCountRates(rates));
  EXPECT_EQ(rates, (std::vector<int32_t>{40000000, 1000, 2000, 3000, 4000}));
  EXPECT_EQ(device.Channel(2)->GetCountRate(), 2000);
  for (const int32_t channel : {-1, 5, 99}) {
    rate = -1;
    EXPECT_FALSE(device.GetCountRate(channel, rate)) << "channel " << channel;
    EXPECT_EQ(rate, -1);
  }
  // A read that fails at one channel keeps the rates before it.
  device.WaitForUnit();
  device.FailRateAt = 2;
  device.GetAllCountRates(rates);
  device.WaitForUnit();
  EXPECT_FALSE(device.GetAllCountRates(rates));
  EXPECT_EQ(rates, (std::vector<int32_t>{40000000, 1000}));
  EXPECT_TRUE(device.GetCountRate(1, rate));
  EXPECT_EQ(rate, 1000);
  EXPECT_FALSE(device.GetCountRate(2, rate));
  EXPECT_EQ(device.GetElapsedTime(), 1.5);
  EXPECT_TRUE(device.GetFlags().Contains(flSysError));
  EXPECT_EQ(device.GetDebugText(), "debug") << "read with the flags that show the error";
  // The reads these calls asked for are done before the unit stops, so that none reads it early.
  device.WaitForUnit();
  device.Running = false;
  EXPECT_TRUE(device.GetIsRunning()) << "until the unit's thread has read the unit again";
  device.WaitForUnit();
  EXPECT_FALSE(device.GetIsRunning());
  ASSERT_TRUE(device.EndMeasurement());
  EXPECT_FALSE(device.GetIsRunning());
}

// The commands of the GUI thread run on the unit's thread in the order of the calls, settings among
// them; the automatic sync divider follows the rate read there, unless a setting of the divider was
// asked after it.
TEST(TCSPCOnTheGuiThread, CommandsRunInTheOrderOfTheCalls) {
  const TGuiThread gui;
  struct TCase {
    const char* Name;
    int32_t SyncRate;
    bool RateFails;
    bool SettingsRefused;
    int64_t LaterDivider;  // 0: none
    std::vector<std::string> CallsAfterTheClear;
    int64_t DividerAfter;
  };
  const TCase cases[] = {
      {"a high sync rate", 40000000, false, false, 0, {"Rate 0", "SetDevice dpSyncDiv 16"}, 16},
      {"a low sync rate", 1000, false, false, 0, {"Rate 0", "SetDevice dpSyncDiv 1"}, 1},
      {"no sync: the divider stays", 0, false, false, 0, {"Rate 0"}, 4},
      {"the rate cannot be read", 40000000, true, false, 0, {"Rate 0"}, 4},
      // The divider refused by the unit comes back to the one before, though the automatic one
      // was asked after it: that one sets nothing.
      {"no sync after a refused divider", 0, false, true, 0, {"Rate 0"}, 0},
      {"a later setting stands",
       40000000,
       false,
       false,
       2,
       {"Rate 0", "SetDevice dpSyncDiv 16", "SetDevice dpSyncDiv 2"},
       2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    THeldSlowTCSPC held(HIST);
    TSlowTCSPC& device = held.Device;
    device.Rates[0] = c.SyncRate;
    if (c.RateFails) device.FailRateAt = 0;
    device.AcceptValues = !c.SettingsRefused;
    device.Calls.clear();
    held.Hold();
    EXPECT_TRUE(device.SetValue(dpSyncDiv, 4));
    EXPECT_TRUE(device.ClearHistogramMemory());
    EXPECT_TRUE(device.AutoSetSyncDiv()) << "queued: the result follows on the unit's thread";
    if (c.LaterDivider != 0) {
      EXPECT_TRUE(device.SetValue(dpSyncDiv, c.LaterDivider));
    }
    EXPECT_EQ(device.GetValue(dpSyncDiv), c.LaterDivider != 0 ? c.LaterDivider : 4);
    EXPECT_TRUE(held.Unit.Held()) << "waited";

    held.Release();
    std::vector<std::string> expected{"SetDevice dpAcqTime 1000", "SetDevice dpSyncDiv 4", "Clear"};
    expected.insert(expected.end(), c.CallsAfterTheClear.begin(), c.CallsAfterTheClear.end());
    EXPECT_EQ(device.Calls, expected);
    EXPECT_EQ(device.GetValue(dpSyncDiv), c.DividerAfter);
  }
}

// A caller that needs the rates as the unit counts them now gets them on the GUI thread too, and
// the GUI thread's later reads show them; after a disconnection no reading is left.
TEST(TCSPCOnTheGuiThread, RatesReadNowAreTheUnitsAndStayForTheGuiThread) {
  const TGuiThread gui;
  THeldSlowTCSPC held(T3);
  TSlowTCSPC& device = held.Device;
  const std::vector<int32_t> unitRates{40000000, 1000, 2000, 3000, 4000};
  std::vector<int32_t> rates;
  EXPECT_TRUE(device.GetCountRatesNow(rates));
  EXPECT_EQ(rates, unitRates);
  rates.clear();
  EXPECT_TRUE(device.GetAllCountRates(rates));
  EXPECT_EQ(rates, unitRates);

  device.Disconnect();
  EXPECT_FALSE(device.GetCountRatesNow(rates));
  EXPECT_TRUE(rates.empty());
  ASSERT_TRUE(device.Connect(0, T3));
  // Held, so that the read the GUI thread asks for comes after its answer.
  held.Hold();
  int32_t rate = -1;
  EXPECT_FALSE(device.GetCountRate(0, rate)) << "a reading of the connection before";
  EXPECT_EQ(rate, -1);
  held.Release();
}

// Outside the histogram mode the GUI thread's clear fails at once, as the unit's would.
TEST(TCSPCOnTheGuiThread, AClearOutsideTheHistogramModeFailsAtOnce) {
  const TGuiThread gui;
  THeldSlowTCSPC held(T3);
  held.Hold();
  EXPECT_FALSE(held.Device.ClearHistogramMemory());
  EXPECT_EQ(held.Device.LastError(), "TCSPC is not in Histogram measurement mode.");
  EXPECT_TRUE(held.Unit.Held()) << "waited";
  held.Release();
  const std::vector<std::string>& calls = held.Device.Calls;
  EXPECT_TRUE(std::find(calls.begin(), calls.end(), "Clear") == calls.end());
}

// The support text reaches the GUI thread as the connection and the last change of mode read it;
// any other thread reads the unit.
TEST(TCSPCOnTheGuiThread, TheSupportTextIsTheOneReadAtTheConnectionAndTheLastChangeOfMode) {
  const TGuiThread gui;
  THeldSlowTCSPC held(T3);
  TSlowTCSPC& device = held.Device;
  EXPECT_EQ(device.GetSupportText(), "support T3");
  device.SupportVariant = "B ";
  EXPECT_EQ(device.GetSupportText(), "support T3") << "kept";
  std::string read;
  std::thread worker([&] { read = device.GetSupportText(); });
  worker.join();
  EXPECT_EQ(read, "support B T3") << "another thread reads the unit";
  ASSERT_TRUE(device.SetMeasMode(HIST));
  held.Hold();
  EXPECT_EQ(device.GetSupportText(), "support B HIST");
  EXPECT_TRUE(held.Unit.Held()) << "waited";
  held.Release();
  device.Disconnect();
  EXPECT_EQ(device.GetSupportText(), "Not connected.");
}

// The GUI thread's histogram is read on the unit's thread after what was queued before it, while
// the GUI thread goes on answering its events; the unit's failures come back as the read's.
TEST(TCSPCOnTheGuiThread, AHistogramIsReadOnTheUnitsThreadWhileTheGuiThreadAnswersItsEvents) {
  const TGuiThread gui;
  struct TCase {
    const char* Name;
    TTCSPCMeasMode Mode;
    int32_t Channel;
    bool Read;
    std::string Error;
  };
  const TCase cases[] = {
      {"read", HIST, 1, true, ""},
      {"outside the histogram mode", T3, 1, false, "TCSPC is not in Histogram measurement mode."},
      {"no such channel", HIST, 9, false, "Channel out of range"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    THeldSlowTCSPC held(c.Mode);
    TSlowTCSPC& device = held.Device;
    held.Hold();
    EXPECT_TRUE(device.SetValue(dpOffset, 7)) << "queued behind the held setting";
    TWindowEvents window(held.Unit);
    std::array<uint32_t, 5> buffer{};
    int32_t length = static_cast<int32_t>(buffer.size());
    EXPECT_EQ(device.GetHistogram(c.Channel, buffer.data(), length), c.Read);
    EXPECT_TRUE(window.HeldAtAnEvent) << "the GUI thread answered its event while the unit was held";
    if (c.Read) {
      EXPECT_EQ(length, 3);
      EXPECT_EQ(buffer, (std::array<uint32_t, 5>{7, 8, 9, 0, 0})) << "read after the offset queued before it";
      EXPECT_NE(device.HistogramThread, std::this_thread::get_id());
    } else {
      EXPECT_EQ(device.LastError(), c.Error);
    }
  }
}

// A caller's sequence of unit operations runs as one operation of the unit's thread, where every
// call reaches the unit at once, while the GUI thread answers its events.
TEST(TCSPCOnTheGuiThread, AStepOnTheUnitReachesTheUnitAtOnceWhileTheGuiThreadAnswersItsEvents) {
  const TGuiThread gui;
  THeldSlowTCSPC held(HIST);
  TSlowTCSPC& device = held.Device;
  ASSERT_TRUE(device.StartMeasurement());
  held.Hold();
  EXPECT_TRUE(device.GetFlags().Empty()) << "not read yet";
  TWindowEvents window(held.Unit);
  TTCSPCFlags flags;
  bool running = false;
  std::thread::id stepThread;
  EXPECT_TRUE(device.RunOnUnit("step", [&] {
    stepThread = std::this_thread::get_id();
    flags = device.GetFlags();
    device.Running = false;
    running = device.GetIsRunning();
    return device.EndMeasurement();
  }));
  EXPECT_TRUE(window.HeldAtAnEvent);
  EXPECT_NE(stepThread, std::this_thread::get_id());
  EXPECT_EQ(flags, (TTCSPCFlags{flSysError, flEventsLost})) << "read from the unit inside the step";
  EXPECT_FALSE(running);
  EXPECT_FALSE(device.GetIsRunning()) << "kept by the end";
  device.PrepareResult = false;
  EXPECT_FALSE(device.RunOnUnit("failing step", [&] { return device.PrepareMeasurement(nullptr); }));
}

}  // namespace
}  // namespace vsk::test
