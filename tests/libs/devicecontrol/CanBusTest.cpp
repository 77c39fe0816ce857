// CAN devices end to end: the device-control library with the real CAN management library on
// the simulated bus of the CAN example database. Each test starts the library on that bus
// (the node registration takes a few seconds) and runs a table of cases on it.

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

#include "tests/libs/devicecontrol/DvdcHost.h"

namespace dvdctest {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path Example = std::filesystem::path(VSK_SOURCE_DIR) / "tests/libs/devicecontrol";

enum TDeviceIndex : int32_t { Focus, Shutter, Filter, Broken, Leading, Claim1, Claim2, Absent };

class CanBusTest : public DvdcTest {
 protected:
  void SetUp() override {
    DvdcTest::SetUp();
    UseCanSimulation(Example / "CanExample.cansim");
    ASSERT_EQ(Host.ConfigureLog(lsDebug, 0, ""), 0);
    StartUpCode = InitAndWait(Example / "CanExample.db");
    PopAll();
  }

  TDeviceStatus StatusOf(int32_t device) {
    PDeviceDescriptor d = nullptr;
    EXPECT_EQ(Host.GetDeviceDescription(device, &d), 0);
    return d != nullptr ? static_cast<TDeviceStatus>(d->DeviceStatus) : dsInitRunning;
  }
  int32_t ErrorCodeOf(int32_t device) {
    PDeviceDescriptor d = nullptr;
    EXPECT_EQ(Host.GetDeviceDescription(device, &d), 0);
    return d != nullptr ? int32_t{d->LastErrorCode} : 0;
  }
  std::string DeviceMessage(int32_t device) {
    char buffer[4096];
    int32_t length = sizeof buffer;
    EXPECT_EQ(Host.GetDeviceMessage(device, buffer, &length), 0);
    return buffer;
  }
  std::string Text(const char* device, const char* field) {
    char buffer[256];
    int32_t length = sizeof buffer;
    EXPECT_EQ(Host.GetValueAsString(device, field, -1, buffer, &length), 0) << device << "." << field;
    return buffer;
  }
  int32_t Int(const char* device, const char* field) {
    int32_t v = -12345;
    EXPECT_EQ(Host.GetValueAsInt(device, field, -1, &v), 0) << device << "." << field;
    return v;
  }
  int32_t Set(const char* device, const char* field, const std::string& value, int32_t& id) {
    return Host.SetValueAsString(device, field, -1, value.c_str(), static_cast<int32_t>(value.size() + 1), 0,
                                 &id);
  }
  // Polls until the request has ended.
  bool WaitForRequest(int32_t id) {
    const auto deadline = std::chrono::steady_clock::now() + 10min;
    for (;;) {
      TRequestStatus s = rsRunning;
      if (Host.GetRequestStatus(id, &s) != 0) return false;
      if (s == rsDone) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
  }
  // The messages queued by now and those that follow until there are `count`.
  std::vector<Message> Messages(size_t count) {
    std::vector<Message> all = PopAll();
    const auto deadline = std::chrono::steady_clock::now() + 10min;
    while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      for (Message& m : PopAll()) all.push_back(std::move(m));
    }
    return all;
  }

  int32_t StartUpCode = 1;
};

TEST_F(CanBusTest, StartUpMatchesTheNodesBySerialNumber) {
  EXPECT_EQ(StartUpCode, 0);
  struct State {
    int32_t Device;
    TDeviceStatus Status;
    int32_t ErrorCode;
  } states[] = {
      {Focus, dsOk, 0},           {Shutter, dsOk, 0},
      {Filter, dsInitOmitted, 0},  // its node came up with the init omitted
      {Broken, dsError, -5},       // init omitted and failed
      {Leading, dsMissing, 0},     // "0123" is not the decimal text of serial 123
      {Claim1, dsOk, 0},           // a node serves the first device that claims it
      {Claim2, dsMissing, 0},     {Absent, dsMissing, 0},
  };
  for (const State& s : states) {
    EXPECT_EQ(StatusOf(s.Device), s.Status) << s.Device;
    EXPECT_EQ(ErrorCodeOf(s.Device), s.ErrorCode) << s.Device;
  }
  for (const char* line : {
           "0;CAN;CAN Interfaces: 1",
           "1;CAN;Searching for CAN devices. 6 CAN Device on Bus.",
           "1;CAN;  1. CAN device: 5.2 canid: 3 type nr:720002 serial: 41001 status: ok",
           "0;CAN;Filter found, but init was omitted.",
           "-1;CAN;Broken found but has an Error: (init omitted)(init failed) 00000009",
           "1;CAN;Got CRC of Device Focus: 4660",
           "1;CAN;CRC of Device Focus is valid.",
           "1;CAN;Got CRC of Device Shutter: 12648430",
           "-1;CAN;CRC of Device Shutter is invalid. Reading all Fields of device.",
           "-1;CAN;Device Filter does not support CRC reading!, Errormessage: Protocol error, unknown "
           "parameter (16)",
           "0;DVDC;Device: Shutter Serial: 41001 Status: Ok.",
           "0;DVDC;Device: Filter Serial: 41004 Status: Need Reinit.",
           "-2;DVDC;Device: Broken Serial: 41005 Status: Error. Device ran into an error on init. (-5)",
           "-2;DVDC;Device: Leading Serial: 0123 Status: Missing. No error. (0)",
       })
    EXPECT_TRUE(HasHeldLine(line)) << line;
  EXPECT_TRUE(HasHeldLine(";Halvern;Start node registration")) << "the CAN management library's own log";

  // A valid checksum reads the dynamic fields only; without one every node field is read.
  EXPECT_EQ(Int("Focus", "PositionSteps"), 0) << "the database's value stays";
  EXPECT_EQ(Text("Focus", "Moving"), "True");
  EXPECT_EQ(Text("Shutter", "Power"), "12.34000000") << "the node's 1234 is a hundredfold float";
  EXPECT_EQ(Int("Shutter", "Temperature"), 7);
  EXPECT_EQ(Text("Shutter", "Enabled"), "True");
  EXPECT_EQ(Int("Claim1", "Value"), 5);
  EXPECT_EQ(Int("Filter", "Position"), 1);

  EXPECT_EQ(DeviceMessage(Shutter),
            "Device: Shutter Class: TCANDeviceEntry Serial: 41001\r\n  - Status: OK\r\n  - LastError: 0"
            "\r\n  - CANID: 3 Nr. 720002\r\n  - DevClass: 5.2\r\n  - Node Status: ok");
  EXPECT_EQ(DeviceMessage(Absent),
            "Device: Absent Class: TCANDeviceEntry Serial: 49999\r\n  - Status: Missing\r\n  - LastError: 0");
  const std::string info = DeviceMessage(-1);
  EXPECT_NE(info.find("\r\nCAN: Halvern.so Version: 0.1.2738\r\n  Interface Info: 10000001 FW: 0.1.516\r\n"
                      "  Brinlok Version: "),
            std::string::npos)
      << info;
}

struct Change {
  const char* Field;
  const char* Value;
  bool WithRequest;    // the host's request id, else -1
  bool Later = false;  // sent by the node on its own once the write is done
};

TEST_F(CanBusTest, WritesReachTheNodeAndComeBack) {
  struct Case {
    const char* Device;
    const char* Field;
    const char* Value;
    std::vector<Change> Changes;
    const char* NodeField;  // a direct field that reads the node's parameter
    int32_t NodeValue;
  } cases[] = {
      {"Shutter", "Open", "1", {{"Open", "1", true}}, nullptr, 0},
      // The node then sends its power on its own: announced without request id.
      {"Shutter",
       "Enabled",
       "False",
       {{"Enabled", "False", true}, {"Power", "12.34", false, true}},
       nullptr,
       0},
      // Floats travel as the value x 100 rounded halves to even.
      {"Shutter", "Power", "0.125", {{"Power", "0.12", true}}, "PowerOnNode", 12},
      {"Shutter", "Power", "-7.5", {{"Power", "-7.5", true}}, "PowerOnNode", -750},
      {"Shutter", "Label", "spare", {{"Label", "spare", true}}, nullptr, 0},
      // A calculated position: the node gets the steps, the host both changes.
      {"Focus",
       "Position",
       "50",
       {{"PositionSteps", "3200", false}, {"Position", "50", true}},
       "StepsOnNode",
       3200},
      {"Focus",
       "PositionSteps",
       "1600",
       {{"PositionSteps", "1600", true}, {"Position", "25", false}},
       "StepsOnNode",
       1600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Device) + "." + c.Field + " := " + c.Value);
    int32_t id = 0;
    ASSERT_EQ(Set(c.Device, c.Field, c.Value, id), 0);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitForRequest(id));
    // The values are stored and announced before the request ends; what the node sends on its
    // own afterwards may follow.
    auto messages = PopAll();
    for (size_t i = 0; i < c.Changes.size(); ++i)
      EXPECT_TRUE(c.Changes[i].Later || i < messages.size()) << c.Changes[i].Field << " not yet announced";
    for (Message& m : Messages(c.Changes.size() - std::min(messages.size(), c.Changes.size())))
      messages.push_back(std::move(m));
    ASSERT_EQ(messages.size(), c.Changes.size());
    for (size_t i = 0; i < messages.size(); ++i) {
      EXPECT_EQ(messages[i].Type, mtFieldChange);
      EXPECT_EQ(messages[i].Device, c.Device);
      EXPECT_EQ(messages[i].Field, c.Changes[i].Field);
      EXPECT_EQ(messages[i].Value, c.Changes[i].Value);
      EXPECT_EQ(messages[i].RequestID, c.Changes[i].WithRequest ? id : -1);
    }
    if (c.NodeField != nullptr) {
      EXPECT_EQ(Int(c.Device, c.NodeField), c.NodeValue);
    }
  }
  EXPECT_EQ(Text("Focus", "Position"), "25.00000000");
}

TEST_F(CanBusTest, NodeErrorsBecomeHostErrors) {
  struct Expected {
    TMsgType Type;
    const char* Field;
    int32_t Code;  // 0 for a change
    bool WithRequest;
  };
  struct Case {
    const char* Field;
    const char* Value;
    std::vector<Expected> Messages;
    const char* CodeText;  // of the error's code
  } cases[] = {
      {"Shutter.Unknown",
       "5",
       {{mtError, "Unknown", -10016, true}},
       "CANManagement: Protocol error, unknown parameter (16)"},
      {"Shutter.Temperature",
       "3",
       {{mtError, "Temperature", -10017, true}},
       "CANManagement: Protocol error, no access right (17)"},
      {"Shutter.Open",
       "5",
       {{mtError, "Open", -10018, true}},
       "CANManagement: Protocol error, value out of range (18)"},
      // Steps beyond the node's range: the error is the host's write of the position.
      {"Focus.Position", "99", {{mtError, "Position", -10018, true}}, nullptr},
      // No completion within the field's time-out of 1 s.
      {"Shutter.Slow", "1", {{mtError, "Slow", -10044, true}}, "CANManagement: Timeout DONE-Message (44)"},
      // Errors a node sends on its own are alarms: for the field of its parameter, or for the
      // device with its text.
      {"Shutter.Fault",
       "1",
       {{mtFieldChange, "Fault", 0, true}, {mtAlarm, "Fault", -10061, false}},
       "CANManagement: Shutter position error (61)"},
      {"Shutter.Report",
       "1",
       {{mtFieldChange, "Report", 0, true}, {mtAlarm, "", -30001, false}},
       "CANIntern: Lamp house too hot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Field);
    const std::string name = c.Field;
    const std::string device = name.substr(0, name.find('.')), field = name.substr(name.find('.') + 1);
    int32_t id = 0;
    ASSERT_EQ(Set(device.c_str(), field.c_str(), c.Value, id), 0);
    ASSERT_TRUE(WaitForRequest(id));
    const auto messages = Messages(c.Messages.size());
    ASSERT_EQ(messages.size(), c.Messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
      const Expected& e = c.Messages[i];
      EXPECT_EQ(messages[i].Type, e.Type) << i;
      EXPECT_EQ(messages[i].Device, device);
      EXPECT_EQ(messages[i].Field, e.Field);
      EXPECT_EQ(messages[i].Code, e.Code);
      EXPECT_EQ(messages[i].RequestID, e.WithRequest ? id : -1);
      if (e.Type != mtFieldChange && c.CodeText != nullptr) {
        EXPECT_EQ(ErrorText(Host, e.Code), c.CodeText);
      }
    }
  }
  EXPECT_EQ(Text("Focus", "Position"), "0.00000000") << "a refused position changes nothing";
  EXPECT_EQ(ErrorText(Host, -10007), "CANManagement: Unknown CAN ID (7)");
  EXPECT_EQ(ErrorText(Host, -11000), "CANManagement: Unknown Halvern Error: 1000");
}

TEST_F(CanBusTest, ReinitialisationAndAbortOfNodes) {
  EXPECT_EQ(Host.InitDevice(Filter), 0);
  EXPECT_EQ(StatusOf(Filter), dsOk);
  EXPECT_TRUE(HasHeldLine("1;CAN;  get field Position"));
  EXPECT_TRUE(HasHeldLine("1;CAN;  Reinit done."));
  const auto read = PopAll();  // the dynamic fields read again, and nothing else
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].Field, "Position");
  EXPECT_EQ(read[0].Value, "1");
  EXPECT_EQ(read[0].RequestID, -1);

  EXPECT_EQ(Host.InitDevice(Broken), -5);
  EXPECT_EQ(StatusOf(Broken), dsError);
  EXPECT_TRUE(HasHeldLine("-1;CAN;Reinit run into an error (init omitted)(init failed) 00000009"));

  EXPECT_EQ(Host.InitDevice(Leading), -10006) << "a device without node has no valid node id";
  EXPECT_TRUE(HasHeldLine("-2;CAN;Error DO_INIT on Can, Error: -10006"));

  EXPECT_EQ(Host.AbortDevice("Focus"), 0);
  EXPECT_TRUE(HasHeldLine("0;CAN;Abort to Device Focus CANID: 2"));
  EXPECT_TRUE(HasHeldLine("1;CAN;Abort successfully sent to device."));
  EXPECT_EQ(Host.AbortDevice("Filter"), -10016) << "its node has no abort parameter";
  EXPECT_TRUE(HasHeldLine("-2;CAN;Cannot sent abort to CAN Device: Protocol error, unknown parameter (16)"))
      << "refused by the node, after it was sent";

  EXPECT_TRUE(PopAll().empty()) << "a refused node command posts nothing";

  // Finishing closes the bus; nothing of the CAN side calls in afterwards.
  Host.FinishLibrary();
  EXPECT_EQ(DeviceMessage(-1).find("Interface Info"), std::string::npos);
}

TEST_F(CanBusTest, EventsArriveSafelyOnEveryThread) {
  // A write that displaces a queued one: its failure is reported on the writing thread itself,
  // inside the write call.
  int32_t ids[3];
  for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(Set("Shutter", "Queue", std::to_string(i + 1), ids[i]), 0);
  for (int32_t id : ids) ASSERT_TRUE(WaitForRequest(id));
  auto messages = Messages(3);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].Type, mtError);
  EXPECT_EQ(messages[0].RequestID, ids[1]);
  EXPECT_EQ(messages[0].Code, -10039);
  EXPECT_EQ(messages[1].RequestID, ids[0]);
  EXPECT_EQ(messages[1].Value, "1");
  EXPECT_EQ(messages[2].RequestID, ids[2]);
  EXPECT_EQ(messages[2].Value, "3");

  // Host threads write while the bridge library's receive thread delivers the confirmations and
  // the host fetches messages.
  constexpr int Threads = 4, Writes = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < Threads; ++t)
    writers.emplace_back([&, t] {
      const std::string field = "Channel" + std::to_string(t);
      for (int n = 1; n <= Writes; ++n) {
        int32_t id = 0;
        if (Set("Shutter", field.c_str(), std::to_string(n), id) != 0 || !WaitForRequest(id)) ++failures;
      }
    });
  size_t changes = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10min;
  while (changes < Threads * Writes && std::chrono::steady_clock::now() < deadline) {
    for (const Message& m : PopAll()) changes += m.Type == mtFieldChange;
    std::this_thread::sleep_for(1ms);
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(changes, size_t{Threads * Writes});
  for (int t = 0; t < Threads; ++t)
    EXPECT_EQ(Int("Shutter", ("Channel" + std::to_string(t)).c_str()), Writes);
}

}  // namespace
}  // namespace dvdctest
