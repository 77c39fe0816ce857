// Devices served by a plug-in, driven through the exports on the mock plug-in: opening and the
// initial values, writes in order with their request ids, read-back and failures, the plug-in's
// call-backs, the idle poll, abort, re-initialisation and an open that does not return.

#include <future>
#include <thread>

#include "tests/libs/devicecontrol/PluginFixture.h"

namespace dvdctest {
namespace {

const std::string MockFields =
    "<Fields>"
    "<Field Name=\"Reading\" ParamID=\"1\" type=\"Int\" ftype=\"Main\" Dynamic=\"True\"/>"
    "<Field Name=\"Setting\" ParamID=\"2\" type=\"Int\" ftype=\"Main\" Value=\"7\"/>"
    "<Field Name=\"Fixed\" ParamID=\"3\" type=\"Int\" ftype=\"Main\" ReadOnly=\"True\" Value=\"9\"/>"
    "<Field Name=\"Text\" ParamID=\"4\" type=\"String\" ftype=\"Main\" Dynamic=\"True\"/>"
    "<Field Name=\"Limited\" ParamID=\"6\" type=\"Int\" ftype=\"Main\" Value=\"0\"/>"
    "<Field Name=\"Live\" ParamID=\"8\" type=\"Int\" ftype=\"Main\" Dynamic=\"True\" Direct=\"True\"/>"
    "<Field Name=\"Host\" type=\"Int\" ftype=\"Main\" Value=\"0\"/>"
    "</Fields>";

std::string MockDevice(const std::string& name, const std::string& serial,
                       const std::string& type = "MockLaser") {
  return "<Device Name=\"" + name + "\" DeviceType=\"" + type + "\" Serial=\"" + serial + "\">" + MockFields +
         "</Device>";
}

// The library code of the plug-in device at `index` of the list.
int32_t DeviceCode(int32_t index) {
  return -21000 - index;
}

class PluginDeviceTest : public PluginTest {
 protected:
  // Loads the plug-in of `variant` and starts the library with `devices`.
  void Start(const std::string& devices, const std::string& variant = "Full") {
    AddMock(variant);
    LoadPlugins();
    InitAndWait(Write("plugin.db", Database(devices)));
  }
  int32_t SetInt(const char* device, const char* field, int32_t value, int32_t expected = 0) {
    int32_t id = 0;
    EXPECT_EQ(Host.SetValueAsInt(device, field, -1, value, 0, &id), expected) << device << "." << field;
    return id;
  }
  int32_t GetInt(const char* device, const char* field) {
    int32_t v = -12345;
    EXPECT_EQ(Host.GetValueAsInt(device, field, -1, &v), 0) << device << "." << field;
    return v;
  }
  // Starts the library with a quick device and one whose open hangs until the mock lets it go,
  // the start-up giving a device up after `timeoutMs`; InitDevices has returned.
  MockPlugin StartWithAHangingOpen(const char* timeoutMs) {
    SetEnv("DVDC_PLUGIN_STARTUP_TIMEOUT_MS", timeoutMs);
    SetEnv("MOCK_PLUGIN_FLAGS", "1");  // opens of other devices need not wait for it
    AddMock("Full");
    LoadPlugins();
    MockPlugin mock = Mock();
    EXPECT_EQ(
        Host.InitDevices(
            0, Write("slow.db", Database(MockDevice("Quick", "Q") + MockDevice("Slow", "BLOCK"))).c_str()),
        0);
    return mock;
  }
  std::vector<std::string> JournalOf(MockPlugin& mock, const std::string& serial) {
    std::vector<std::string> lines;
    for (const std::string& l : mock.Journal())
      if (l.ends_with(" " + serial) || l.find(" " + serial + " ") != std::string::npos) lines.push_back(l);
    return lines;
  }
};

TEST_F(PluginDeviceTest, DevicesOpenBySerialAndExchangeTheirInitialValues) {
  Start(MockDevice("Laser", "S-1") + MockDevice("Any", "") + MockDevice("Stranger", "X", "Unknown"));
  MockPlugin mock = Mock();

  EXPECT_EQ(Status(0), dsOk);
  EXPECT_EQ(Status(1), dsOk);
  EXPECT_EQ(Status(2), dsMissing);
  EXPECT_EQ(DeviceErrorCode(2), 0);
  EXPECT_TRUE(HasHeldLine("-2;Plugins;Plugin with name \"Unknown\" not found."));

  // Values that live in the device are read, the others written unless read-only; host-side
  // fields never reach the plug-in.
  EXPECT_EQ(JournalOf(mock, "S-1"), (std::vector<std::string>{"Open S-1", "Set S-1 2 7", "Set S-1 6 0"}));
  EXPECT_EQ(GetInt("Laser", "Reading"), 42);
  char text[64];
  int32_t length = sizeof text;
  ASSERT_EQ(Host.GetValueAsString("Laser", "Text", -1, text, &length), 0);
  EXPECT_STREQ(text, "a dynamic text") << "a value longer than four bytes is read again with room for it";

  // Each device has a handle of its own; an empty serial takes the serial the plug-in opened.
  const uint64_t laser = mock.HandleOf("S-1"), any = mock.HandleOf("M-1");
  EXPECT_NE(laser, 0u);
  EXPECT_NE(any, 0u);
  EXPECT_NE(laser, any);
  EXPECT_EQ(DeviceText(0),
            "Device: Laser Class: TPluginDevice Serial: S-1\r\n  - Status: OK\r\n  - LastError: 0\r\n"
            "  - DLL: Plugin_Mock.so\r\n  Mock device S-1");
  EXPECT_NE(DeviceText(1).find("Serial: M-1"), std::string::npos) << DeviceText(1);

  // A field marked direct is read from the device on the caller's thread.
  mock.Store(laser, 8, 123);
  EXPECT_EQ(GetInt("Laser", "Live"), 123);

  // The device that no plug-in serves refuses writes and re-initialisation.
  SetInt("Stranger", "Setting", 1, -4);
  EXPECT_EQ(Host.InitDevice(2), -2);
  EXPECT_TRUE(HasHeldLine("-2;Plugins;PluginLink not assigned. Link: False Thread: False"));
}

TEST_F(PluginDeviceTest, WritesReachThePluginInOrderAndEndTheirRequests) {
  Start(MockDevice("Laser", "S-1"));
  MockPlugin mock = Mock();
  mock.ClearJournal();
  PopAll();

  const int32_t ids[] = {SetInt("Laser", "Setting", 1), SetInt("Laser", "Setting", 2),
                         SetInt("Laser", "Setting", 3)};
  EXPECT_LT(ids[0], ids[1]);
  EXPECT_LT(ids[1], ids[2]);
  ASSERT_TRUE(WaitDone(ids[2]));
  EXPECT_EQ(mock.Journal(), (std::vector<std::string>{"Set S-1 2 1", "Set S-1 2 2", "Set S-1 2 3"}));
  std::vector<Message> changes;
  for (const Message& m : PopAll())
    if (m.Field == "Setting") changes.push_back(m);
  ASSERT_EQ(changes.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(changes[i].Type, mtFieldChange);
    EXPECT_EQ(changes[i].RequestID, ids[i]);
    EXPECT_EQ(changes[i].Value, std::to_string(i + 1));
  }

  // The field takes the value the device reports back.
  const int32_t limited = SetInt("Laser", "Limited", 80);
  ASSERT_TRUE(WaitDone(limited));
  const auto messages = PopAll();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].RequestID, limited);
  EXPECT_EQ(messages[0].Value, "50");
  EXPECT_EQ(GetInt("Laser", "Limited"), 50);

  // A host-side field takes its value at once and never reaches the plug-in.
  EXPECT_TRUE(Done(SetInt("Laser", "Host", 5)));
  EXPECT_EQ(mock.Journal().size(), 4u);
}

TEST_F(PluginDeviceTest, AFailedWriteIsAnErrorOfItsRequest) {
  Start(MockDevice("Other", "S-0") + MockDevice("Laser", "S-1"));
  MockPlugin mock = Mock();
  PopAll();
  mock.FailSet(2, 5);
  const int32_t id = SetInt("Laser", "Setting", 11);
  ASSERT_TRUE(WaitDone(id));
  const auto messages = PopAll();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Type, mtError);
  EXPECT_EQ(messages[0].RequestID, id);
  EXPECT_EQ(messages[0].Device, "Laser");
  EXPECT_EQ(messages[0].Field, "Setting");
  EXPECT_EQ(messages[0].Code, DeviceCode(1));
  EXPECT_EQ(ErrorText(Host, messages[0].Code), "Plugin: Mock error 5 (5)");
  EXPECT_EQ(GetInt("Laser", "Setting"), 7) << "the field keeps its value";
  EXPECT_TRUE(HasHeldLine("-2;MockLaser;Error set Value in DLL MockLaser Error: 5"));
}

TEST_F(PluginDeviceTest, CallBacksReachFieldsAlarmsAndTheLog) {
  Start(MockDevice("Laser", "S-1"));
  MockPlugin mock = Mock();
  const uint64_t laser = mock.HandleOf("S-1");
  PopAll();

  mock.Emit(laser, 1, 77, 0);
  auto messages = PopAll();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Type, mtFieldChange);
  EXPECT_EQ(messages[0].Field, "Reading");
  EXPECT_EQ(messages[0].RequestID, -1);
  EXPECT_EQ(messages[0].Value, "77");
  EXPECT_EQ(GetInt("Laser", "Reading"), 77);

  mock.Emit(laser, -1, 0, 9);
  messages = PopAll();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Type, mtAlarm);
  EXPECT_EQ(messages[0].Device, "Laser");
  EXPECT_EQ(messages[0].Field, "");
  EXPECT_EQ(messages[0].Code, DeviceCode(0));
  EXPECT_EQ(ErrorText(Host, DeviceCode(0)), "Plugin: Mock error 9 (9)");

  // Malformed reports are only logged.
  mock.Emit(0x1234, 1, 5, 0);
  mock.Emit(laser, 55, 1, 0);
  mock.Emit(laser, -3, 0, 0);
  EXPECT_TRUE(PopAll().empty());
  EXPECT_EQ(GetInt("Laser", "Reading"), 77);
  EXPECT_TRUE(HasHeldLine("-1;Plugins;A Plugin sent a wrong Handle: $0000000000001234 ParamID: 1"));
  EXPECT_TRUE(HasHeldLine("-1;MockLaser;Plugin sent a unknown ParamID (55)"));
  EXPECT_TRUE(HasHeldLine("-1;MockLaser;Plugin sent a illegal ParamID (-3) but no error code."));

  mock.EmitLog(laser, lsWarning, "from the plug-in \xE4");
  mock.EmitLog(0x1234, lsWarning, "from nowhere");
  EXPECT_TRUE(HasHeldLine("-1;MockLaser;from the plug-in \xE4"));
  EXPECT_FALSE(HasHeldLine("from nowhere"));
}

TEST_F(PluginDeviceTest, AFailingIdleCallIsOneAlarmAndEndsThePolling) {
  Start(MockDevice("Laser", "S-1"));
  MockPlugin mock = Mock();
  const uint64_t laser = mock.HandleOf("S-1");
  ASSERT_TRUE(WaitFor([&] { return mock.IdleCount(laser) >= 2; })) << "the worker polls while it is idle";
  PopAll();
  mock.SetIdleResult(6);
  const auto alarm = WaitForMessage([](const Message& m) { return m.Type == mtAlarm; });
  ASSERT_TRUE(alarm);
  EXPECT_EQ(alarm->Code, DeviceCode(0));
  EXPECT_EQ(Status(0), dsError);
  EXPECT_EQ(DeviceErrorCode(0), DeviceCode(0));
  EXPECT_TRUE(HasHeldLine("-2;MockLaser;Idle in DLL MockLaser call gave error message 6"));

  // No more idle calls, but writes still go through.
  const int32_t polls = mock.IdleCount(laser);
  const int32_t id = SetInt("Laser", "Setting", 4);
  ASSERT_TRUE(WaitDone(id));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(mock.IdleCount(laser), polls);
  for (const Message& m : PopAll()) EXPECT_NE(m.Type, mtAlarm) << "the failure is reported once";
}

TEST_F(PluginDeviceTest, APluginWithoutOptionalEntriesServesItsDevices) {
  Start(MockDevice("Laser", "S-1"), "Minimal");
  MockPlugin mock = Mock();
  EXPECT_EQ(Status(0), dsOk);
  // Without an idle function: one error line, no alarm, the device stays well.
  ASSERT_TRUE(WaitFor(
      [&] { return HasHeldLine("-2;MockLaser;Idle in DLL MockLaser call gave error message -2147483647"); }));
  EXPECT_TRUE(PopAll().empty());
  EXPECT_EQ(Status(0), dsOk);

  EXPECT_EQ(Host.AbortDevice("Laser"), 0);
  EXPECT_TRUE(HasHeldLine("-1;MockLaser;  Plugin does not support AbortDevice. Command ignored."));
  EXPECT_TRUE(DeviceText(0).ends_with("\r\n  - DLL: Plugin_Mock.so")) << DeviceText(0);

  mock.FailSet(2, 5);
  ASSERT_TRUE(WaitDone(SetInt("Laser", "Setting", 1)));
  EXPECT_EQ(ErrorText(Host, DeviceCode(0)), "Plugin: Unknown MockLaser error 5 (5)");
}

TEST_F(PluginDeviceTest, ADeviceThatDoesNotOpenIsMissingAndRefusesWrites) {
  Start(MockDevice("Laser", "S-1") + MockDevice("Broken", "BAD"));
  EXPECT_EQ(Status(1), dsMissing);
  EXPECT_EQ(DeviceErrorCode(1), DeviceCode(1));
  EXPECT_EQ(ErrorText(Host, DeviceCode(1)), "Plugin: Mock error 5 (5)");
  // Its worker has ended: the write is refused instead of being queued for ever.
  SetInt("Broken", "Setting", 1, -4);
  EXPECT_EQ(Host.InitDevice(1), DeviceCode(1));
  EXPECT_TRUE(HasHeldLine("-1;Plugins;  Startup failed with errorcode: -21001"));
}

TEST_F(PluginDeviceTest, AbortReachesABusyPluginAndReInitialisationAnswersQueuedWrites) {
  Start(MockDevice("Laser", "S-1"));
  MockPlugin mock = Mock();
  PopAll();
  mock.BlockWrites(1);
  const int32_t busy = SetInt("Laser", "Setting", 1);
  ASSERT_TRUE(WaitFor([&] { return mock.Waiting() == 1; }));
  const int32_t queued = SetInt("Laser", "Setting", 2);

  // The write holds the plug-in's call lock; the abort does not wait for it.
  EXPECT_EQ(Host.AbortDevice("Laser"), 0);
  EXPECT_EQ(mock.Journal().back(), "Abort S-1");

  mock.ClearJournal();
  auto reinit = std::async(std::launch::async, [&] { return Host.InitDevice(0); });
  ASSERT_TRUE(WaitFor([&] { return Status(0) == dsInitRunning; }));
  mock.Release();
  EXPECT_EQ(reinit.get(), 0);
  EXPECT_EQ(Status(0), dsOk);
  EXPECT_TRUE(Done(busy));
  EXPECT_TRUE(Done(queued));
  EXPECT_EQ(mock.Journal(), (std::vector<std::string>{"Close S-1", "Open S-1", "Set S-1 2 1", "Set S-1 6 0"}))
      << "the old worker closed the device, the new one opened it again";
  bool answered = false;
  for (const Message& m : PopAll()) {
    if (m.RequestID != queued) continue;
    answered = true;
    EXPECT_EQ(m.Type, mtError);
    EXPECT_EQ(m.Code, -4) << "the write that never reached the device";
  }
  EXPECT_TRUE(answered);
}

// InitDevices hands the start-up to a thread of its own: it returns while an open still hangs,
// and the start-up ends once that open has returned.
TEST_F(PluginDeviceTest, TheStartUpRunsApartFromInitDevices) {
  MockPlugin mock = StartWithAHangingOpen("600000");  // no give-up while the test looks
  ASSERT_FALSE(HasFailure());
  TInitStatus status = isDone;
  int32_t count = 0;
  Host.GetInitalizationStatus(&status, &count);
  EXPECT_EQ(status, isRunning) << "InitDevices waited for the start-up";
  ASSERT_TRUE(WaitFor([&] { return mock.Waiting() == 1; })) << "the open of BLOCK never began";
  Host.GetInitalizationStatus(&status, &count);
  EXPECT_EQ(status, isRunning) << "the start-up ended while an open hangs";

  mock.Release();
  ASSERT_TRUE(WaitFor([&] {
    Host.GetInitalizationStatus(&status, &count);
    return status == isDone;
  }));
  EXPECT_EQ(Status(0), dsOk);
  EXPECT_EQ(Status(1), dsOk);
}

TEST_F(PluginDeviceTest, AnOpenThatDoesNotReturnIsGivenUpWithoutHoldingUpTheStartUp) {
  MockPlugin mock = StartWithAHangingOpen("300");
  ASSERT_FALSE(HasFailure());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  TInitStatus status = isRunning;
  int32_t count = 0;
  while (status != isDone && std::chrono::steady_clock::now() < deadline) {
    Host.GetInitalizationStatus(&status, &count);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(status, isDone);
  EXPECT_EQ(mock.Waiting(), 1) << "the open still hangs";
  EXPECT_EQ(Status(0), dsOk);
  EXPECT_EQ(Status(1), dsError);
  EXPECT_EQ(DeviceErrorCode(1), -16);
  EXPECT_TRUE(HasHeldLine("-1;Plugins;Killing Slow: Timeout"));

  // When the open returns at last, the given-up device is closed again and stays failed.
  mock.Release();
  ASSERT_TRUE(WaitFor([&] {
    const auto journal = mock.Journal();
    return std::find(journal.begin(), journal.end(), "Close BLOCK") != journal.end();
  }));
  EXPECT_EQ(Status(1), dsError);
  SetInt("Slow", "Setting", 3, -4);
  EXPECT_EQ(Host.InitDevice(1), 0);
  EXPECT_EQ(Status(1), dsOk);
}

}  // namespace
}  // namespace dvdctest
