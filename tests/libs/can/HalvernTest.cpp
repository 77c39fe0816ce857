// The CAN management library through its exports, on a simulated bus: registration, parameter
// reads and writes with their failures, node messages, error texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "libs/can/halvern/NodeProtocol.h"
#include "tests/libs/can/HalvernTestSupport.h"
#include "tests/platform/WaitUntil.h"

namespace can_test {
namespace {

using namespace std::chrono_literals;

TEST(HalvernLibrary, VersionsAndAClosedInterface) {
  const HalvernLibrary& h = HalvernLibrary::Get();
  uint32_t version = 0;
  EXPECT_EQ(h.GetLibraryVersion(&version), 0);
  EXPECT_EQ(version, 0x10AB2u);
  EXPECT_EQ(h.GetBRINLOKLibraryVersion(&version), 0);
  EXPECT_EQ(version, 0x104F4u);
  EXPECT_EQ(h.GetLibraryVersion(nullptr), 30);
  EXPECT_EQ(h.GetBRINLOKLibraryVersion(nullptr), 30);

  // Nothing open: the bridge library's "not open" counts as closed.
  EXPECT_EQ(h.CloseInterface(), 0);
  int32_t status = -1;
  uint8_t count = 0;
  EXPECT_EQ(h.GetInitStatus(&status, &count), 3);
  CanNodeInfo records[1];
  EXPECT_EQ(h.GetDeviceList(records, &count), 3);
  uint32_t value = 0;
  EXPECT_EQ(h.GetParameter(2, 100, &value, 4), 3);
  EXPECT_EQ(h.SetParameter(2, 100, &value, 4, 1, 1), 3);
  EXPECT_EQ(h.GetParameter(1, 20, &value, 4), 3);
  EXPECT_EQ(h.GetInitStatus(nullptr, &count), 30);
}

TEST(HalvernLibrary, ErrorTexts) {
  const HalvernLibrary& h = HalvernLibrary::Get();
  struct Case {
    int32_t Code;
    const char* Text;
  } cases[] = {
      {0, "No error"},
      {7, "Unknown CAN ID"},
      {29, "Brinlok.dll version mismatch"},
      {39, "Request was overriden"},
      {44, "Timeout DONE-Message"},
      {53, "See Parameter ERRORSTRING for further information"},
      {75, "Find center position failed"},
      // Codes 76 to 95 stand for the bridge library's results and take its texts.
      {76, "Invalid USB index"},
      {78, "USB device not open"},
      {82, "Invalid interface index"},
      {87, "Incompatible firmware version of USB to CAN bridge"},
      {89, "Data size exceeds limit"},
      {90, "Vendor command error"},
      {91, "Failed to open USB device"},
      {92, "Failed to close USB device"},
      {93, "Mismatch of received parameter ID"},
      {94, "Out of range error"},
      {95, "Invalid arg"},
  };
  for (const Case& c : cases) {
    char text[kHalvernErrorTextSize];
    uint16_t length = sizeof text;
    EXPECT_EQ(h.GetErrorText(c.Code, text, &length), 0) << c.Code;
    EXPECT_STREQ(text, c.Text);
    EXPECT_EQ(length, 80);
  }

  // A code outside the table leaves text and length alone.
  for (int32_t code : {96, -1, 1000}) {
    char text[kHalvernErrorTextSize] = "untouched";
    uint16_t length = 5;
    EXPECT_EQ(h.GetErrorText(code, text, &length), 14) << code;
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(length, 5);
  }
  // Without a buffer the caller learns the size it needs.
  uint16_t length = 0;
  EXPECT_EQ(h.GetErrorText(7, nullptr, &length), 30);
  EXPECT_EQ(length, 80);
  // A small buffer gets what fits, never more.
  char small[8];
  std::memset(small, 'x', sizeof small);
  length = 6;
  EXPECT_EQ(h.GetErrorText(44, small, &length), 0);
  EXPECT_STREQ(small, "Timeo");
  EXPECT_EQ(small[6], 'x');
}

// On the 3 s of a real bus: the test looks at the library while it registers.
TEST_F(HalvernTest, RegistersTheNodesAndListsThem) {
  UseSimulation(FFolder.Write("bus.cansim", R"(
[bridge]
serial = 10000042
firmware = 0.1.2.3
[node]
serial = 1001
interface = 1
class = 3
subclass = 2
abas = 5001
[node]
serial = 1002
status = 1
[node]
serial = 1003
confirm = no
[node]
# a twin of the first node with its serial
serial = 1001
interface = 1
class = 3
subclass = 2
abas = 5001
)"),
                true);
  int32_t count = 0;
  ASSERT_EQ(H.GetInterfaceCount(&count), 0);
  ASSERT_EQ(count, 1);
  BridgeInfo info{};
  ASSERT_EQ(H.GetInterfaceInfo(0, &info), 0);
  EXPECT_EQ(info.SerialNumber, 10000042u);
  EXPECT_EQ(info.FirmwareVersion, 0x10302u);
  EXPECT_EQ(H.GetInterfaceInfo(1, &info), 82);

  ASSERT_EQ(H.OpenInterface(0), 0);
  EXPECT_EQ(H.OpenInterface(0), 77);  // opened once, closed before it is opened again
  int32_t status = -1;
  uint8_t nodes = 0;
  ASSERT_EQ(H.GetInitStatus(&status, &nodes), 0);
  EXPECT_EQ(status, kHalvernInitBusy);
  CanNodeInfo records[4];
  uint8_t room = 4;
  EXPECT_EQ(H.GetDeviceList(records, &room), 28);
  uint32_t value = 0;
  EXPECT_EQ(H.GetParameter(2, 100, &value, 4), 28);

  ASSERT_TRUE(vsk::test::WaitUntil(
      [&] { return H.GetInitStatus(&status, &nodes) != 0 || status != kHalvernInitBusy; }, 10min, 20ms));
  ASSERT_EQ(H.GetInitStatus(&status, &nodes), 0);
  EXPECT_EQ(status, kHalvernInitReady);
  ASSERT_EQ(nodes, 3);
  room = 2;
  EXPECT_EQ(H.GetDeviceList(records, &room), 13);
  EXPECT_EQ(room, 2);

  std::vector<CanNodeInfo> list = DeviceList();
  ASSERT_EQ(list.size(), 3u);
  struct Expected {
    uint32_t Serial;
    uint8_t CanID;
    uint32_t Status;
    uint8_t Interface;
    uint8_t Class;
    uint8_t SubClass;
    uint32_t ABASNr;
  } expected[] = {
      {1001, 2, 0, 1, 3, 2, 5001},
      {1002, 3, 1, 0, 0, 0, 0},
      {1003, 4, 0x40, 0, 0, 0, 0},  // never confirmed its id
  };
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i].SerialNumber, expected[i].Serial) << i;
    EXPECT_EQ(list[i].CanID, expected[i].CanID) << i;
    EXPECT_EQ(list[i].NodeStatus, expected[i].Status) << i;
    EXPECT_EQ(list[i].InterfaceID, expected[i].Interface) << i;
    EXPECT_EQ(list[i].DeviceClass, expected[i].Class) << i;
    EXPECT_EQ(list[i].SubClass, expected[i].SubClass) << i;
    EXPECT_EQ(list[i].ABASNr, expected[i].ABASNr) << i;
    EXPECT_STREQ(list[i].ErrorText, "");
  }
  EXPECT_TRUE(Events().HasLogLine("Start node registration"));
  EXPECT_TRUE(Events().HasLogLine("Found duplicate serial number 1001\n"));
  EXPECT_TRUE(Events().Read([] {
    return std::any_of(Events().Log.begin(), Events().Log.end(), [](const std::string& line) {
      return line.find("Simulated USB-to-CAN bridge in use") != std::string::npos;
    });
  }));
}

TEST_F(HalvernTest, AnEmptyBusIsReadyAndOpensAgainAfterClosing) {
  for (int round = 0; round < 2; ++round) {
    OpenBus("[bridge]\n");
    int32_t status = -1;
    uint8_t nodes = 99;
    ASSERT_EQ(H.GetInitStatus(&status, &nodes), 0);
    EXPECT_EQ(status, kHalvernInitReady);
    EXPECT_EQ(nodes, 0);
    EXPECT_TRUE(DeviceList().empty());
    EXPECT_EQ(H.CloseInterface(), 0);
    EXPECT_EQ(H.GetInitStatus(&status, &nodes), 3);
  }
}

// In the 3 s window and in the simulated bus's short one alike: the short window runs from the
// last answer, so the 249 answers, which the bridge hands on one a millisecond at most, all come
// in though together they take longer than the window.
TEST_F(HalvernTest, TheNodeBeyondTheLastIdIsRefused) {
  std::ostringstream config;
  config << "[bridge]\n";
  for (int i = 0; i < 249; ++i) config << "[node]\nserial = " << 5000 + i << "\n";
  for (const bool fullWindow : {true, false}) {
    SCOPED_TRACE(fullWindow ? "the 3 s window" : "the simulated bus's short window");
    Events().Record([] { Events().Log.clear(); });
    ASSERT_NO_FATAL_FAILURE(OpenBus(config.str(), fullWindow));
    std::vector<CanNodeInfo> list = DeviceList();
    ASSERT_EQ(list.size(), 248u);
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].CanID, 2 + i);
      EXPECT_EQ(list[i].NodeStatus, 0u);
    }
    EXPECT_TRUE(Events().HasLogLine("Total node count >= 250\n"));
    EXPECT_EQ(H.CloseInterface(), 0);
  }
}

TEST_F(HalvernTest, BridgeErrorsAreLogged) {
  UseSimulation(FFolder.Write("bus.cansim", "[bridge]\npoll_count = 5\n"));
  int32_t count = 0;
  ASSERT_EQ(H.GetInterfaceCount(&count), 0);
  ASSERT_EQ(H.OpenInterface(0), 0);
  ASSERT_TRUE(Events().WaitFor([] {
    return std::count(Events().Log.begin(), Events().Log.end(), "Brinlok sent error code 8\n") > 0;
  }));
  // Closed in the middle of the registration.
  EXPECT_EQ(H.CloseInterface(), 0);
}

constexpr const char* kParameterBus = R"(
[bridge]
field.30 = 01 02 03 04 05
field.31 = 00000000
[node]
serial = 1
param.100 = 1234
param.101 = 0 error=12
param.102 = 0 error=99
param.103 = -5
param.104 = 0 ro
param.105 = 5 min=0 max=10
param.106 = 0 error=1
)";

TEST_F(HalvernTest, ReadsParametersAndReportsEachFailure) {
  OpenBus(kParameterBus);
  struct Case {
    uint8_t Node;
    uint16_t Parameter;
    uint8_t Size;
    int32_t Code;
    std::vector<uint8_t> Value;
  } cases[] = {
      {2, 100, 4, 0, {0xD2, 0x04, 0, 0}},
      {2, 103, 8, 0, {0xFB, 0xFF, 0xFF, 0xFF}},
      {2, 500, 4, 16, {}},  // the node does not know it
      {2, 101, 4, 16, {}},  // node code 12
      {2, 102, 4, 23, {}},  // a node code without a meaning here
      {2, 100, 3, 42, {}},
      {2, 9, 4, 4, {}},
      {2, 4000, 4, 4, {}},
      {0, 100, 4, 6, {}},
      {251, 100, 4, 6, {}},
      {200, 100, 4, 7, {}},
      {1, 30, 8, 0, {1, 2, 3, 4, 5}},  // node 1 is the bridge
      {1, 30, 4, 42, {}},
      {1, 99, 4, 35, {}},  // the bridge's status 1, as a node code
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> value(c.Size, 0xEE);
    EXPECT_EQ(H.GetParameter(c.Node, c.Parameter, value.data(), c.Size), c.Code)
        << int(c.Node) << "/" << c.Parameter;
    if (c.Code == 0) {
      value.resize(c.Value.size());
      EXPECT_EQ(value, c.Value) << int(c.Node) << "/" << c.Parameter;
    }
  }
  EXPECT_EQ(H.GetParameter(2, 100, nullptr, 4), 30);
}

TEST_F(HalvernTest, AReadTimesOutAndItsLateAnswerIsNotTakenForTheNext) {
  OpenBus("[bridge]\n[node]\nserial = 1\nparam.100 = 1 read_ms=2300\nparam.101 = 7\n");
  uint32_t value = 0;
  EXPECT_EQ(Read(2, 100, value), 25);
  std::this_thread::sleep_for(500ms);  // the late answer arrives
  EXPECT_EQ(Read(2, 101, value), 27);
  ASSERT_EQ(Read(2, 101, value), 0);
  EXPECT_EQ(value, 7u);
}

TEST_F(HalvernTest, ConcurrentReadsEachGetTheirOwnAnswer) {
  OpenBus(R"(
[bridge]
[node]
serial = 1
param.100 = 100
param.101 = 101
[node]
serial = 2
param.100 = 200
param.101 = 201
)");
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (uint8_t node : {2, 3}) {
    for (uint16_t parameter : {100, 101}) {
      readers.emplace_back([&, node, parameter] {
        for (int i = 0; i < 25; ++i) {
          uint32_t value = 0;
          int32_t code = Read(node, parameter, value);
          if (code != 0 || value != 100u * (node - 1) + (parameter - 100)) ++wrong;
        }
      });
    }
  }
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(HalvernTest, WritesReportTheirOutcome) {
  OpenBus(kParameterBus);
  struct Case {
    uint16_t Parameter;
    uint32_t Value;
    int32_t Code;  // of the outcome
  } cases[] = {
      {100, 77, 0},  {104, 1, 17},  // read-only
      {105, 11, 18},                // above its maximum
      {105, 6, 0},   {106, 1, 35},  // node code 1
      {500, 1, 16},                 // unknown to the node
  };
  int32_t id = 1;
  for (const Case& c : cases) {
    ASSERT_EQ(Write(2, c.Parameter, c.Value, id), 0) << c.Parameter;
    ASSERT_TRUE(Events().WaitForOutcome(id)) << c.Parameter;
    Outcome o = Events().OutcomeOf(id);
    EXPECT_EQ(o.Code, c.Code) << c.Parameter;
    if (c.Code == 0) {
      EXPECT_EQ(o.Node, 2);
      EXPECT_EQ(Word(o.Value), c.Value);
      uint32_t read = 0;
      EXPECT_EQ(Read(2, c.Parameter, read), 0);
      EXPECT_EQ(read, c.Value);
    }
    ++id;
  }

  // Refused before anything is sent.
  uint32_t value = 1;
  EXPECT_EQ(H.SetParameter(2, 100, &value, 3, 50, 2), 42);
  EXPECT_EQ(Write(2, 9, 1, 51), 4);
  EXPECT_EQ(Write(0, 100, 1, 52), 6);
  EXPECT_EQ(Write(200, 100, 1, 53), 7);
  EXPECT_EQ(H.SetParameter(2, 100, nullptr, 4, 54, 2), 30);

  // Node 1 is the bridge: done before the call returns.
  EXPECT_EQ(Write(1, 31, 0x01020304, 60), 0);
  Outcome bridge = Events().OutcomeOf(60);
  EXPECT_EQ(bridge.Code, 0);
  EXPECT_EQ(bridge.Node, 1);
  EXPECT_EQ(Word(bridge.Value), 0x01020304u);
  uint8_t field[4] = {};
  EXPECT_EQ(H.GetParameter(1, 31, field, 4), 0);
  EXPECT_EQ(field[0], 4);
  EXPECT_EQ(Write(1, 20, 1, 61), 37);  // the version field is read-only: the bridge's status 3
}

TEST_F(HalvernTest, AWriteWaitsForTheOneBeforeAndANewerOneReplacesIt) {
  OpenBus("[bridge]\n[node]\nserial = 1\nparam.100 = 0 done_ms=300\n");
  ASSERT_EQ(Write(2, 100, 1, 11), 0);
  ASSERT_EQ(Write(2, 100, 2, 12), 0);  // waits behind 11
  ASSERT_EQ(Write(2, 100, 3, 13), 0);  // replaces 12
  ASSERT_TRUE(Events().WaitForOutcome(13));
  std::vector<Outcome> outcomes = Events().Read([] { return Events().Outcomes; });
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[0].RequestId, 12);
  EXPECT_EQ(outcomes[0].Code, 39);
  EXPECT_EQ(outcomes[1].RequestId, 11);
  EXPECT_EQ(Word(outcomes[1].Value), 1u);
  EXPECT_EQ(outcomes[2].RequestId, 13);
  EXPECT_EQ(Word(outcomes[2].Value), 3u);
  uint32_t value = 0;
  ASSERT_EQ(Read(2, 100, value), 0);
  EXPECT_EQ(value, 3u);
}

TEST_F(HalvernTest, FiftyPendingWritesFillTheTable) {
  std::ostringstream config;
  config << "[bridge]\n[node]\nserial = 1\n";
  for (int p = 100; p <= 150; ++p) config << "param." << p << " = 0 done_ms=5000\n";
  OpenBus(config.str());
  for (uint16_t p = 100; p < 150; ++p) ASSERT_EQ(Write(2, p, 1, p, 10), 0) << p;
  EXPECT_EQ(Write(2, 150, 1, 150, 10), 41);
}

TEST_F(HalvernTest, UnansweredWritesTimeOut) {
  OpenBus(R"(
[bridge]
[node]
serial = 1
param.100 = 0 ack=no
param.101 = 0 done=no
param.102 = 0 done=no
param.103 = 0 done=no
)");
  // Ticks of 200 ms: time-out 0 runs out on the first tick, time-out 1 on the sixth, a missing
  // acknowledgement on the eleventh. The write queued behind 24 goes out when 24 runs out.
  ASSERT_EQ(Write(2, 100, 1, 21, 5), 0);
  ASSERT_EQ(Write(2, 101, 1, 22, 0), 0);
  ASSERT_EQ(Write(2, 102, 1, 23, 1), 0);
  ASSERT_EQ(Write(2, 103, 1, 24, 1), 0);
  ASSERT_EQ(Write(2, 103, 2, 25, 1), 0);
  ASSERT_TRUE(Events().WaitForOutcome(25));
  std::vector<Outcome> outcomes = Events().Read([] { return Events().Outcomes; });
  std::vector<std::pair<int32_t, int32_t>> seen;
  for (const Outcome& o : outcomes) seen.emplace_back(o.RequestId, o.Code);
  std::vector<std::pair<int32_t, int32_t>> expected = {{22, 44}, {23, 44}, {24, 44}, {21, 43}, {25, 44}};
  EXPECT_EQ(seen, expected);
}

// Callbacks that check, for the events a test names, that another thread gets through every
// lock of the library while the callback runs. A caller's callback may wait for a lock of its
// own that another of its threads holds while calling in.
struct LockProbe : Recorder {
  std::set<std::string> Awaited;  // log lines and "error <request id>"
  std::vector<std::string> Free, Blocked;
  // Joined once the callbacks have returned: a blocked one gets through only then.
  std::vector<std::thread> Threads;
};

LockProbe& Probe() {
  static LockProbe probe;
  return probe;
}

void ProbeLocksFor(const std::string& event) {
  if (!Probe().Read([&] { return Probe().Awaited.erase(event) > 0; })) return;
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> through = done->get_future();
  std::thread probe([done] {
    const HalvernLibrary& h = HalvernLibrary::Get();
    int32_t status = 0;
    uint8_t count = 0;
    h.GetInitStatus(&status, &count);  // state and node table
    BridgeInfo info{};
    h.GetInterfaceInfo(0, &info);  // bridge
    int32_t interfaces = 0;
    h.GetInterfaceCount(&interfaces);  // opening and closing
    uint32_t value = 1;
    h.SetParameter(2, 150, &value, 4, 900, 2);  // request tables
    done->set_value();
  });
  bool free = through.wait_for(10min) == std::future_status::ready;
  Probe().Record([&] {
    (free ? Probe().Free : Probe().Blocked).push_back(event);
    Probe().Threads.push_back(std::move(probe));
  });
}

void OnProbedSetError(int32_t requestId, int32_t code) {
  Events().Record([&] { Events().Outcomes.push_back({requestId, code}); });
  ProbeLocksFor("error " + std::to_string(requestId));
}

void OnProbedLog(int32_t, const char* text) {
  std::string line = text;
  if (line.find("Simulated USB-to-CAN bridge in use") != std::string::npos) line = "simulation in use";
  Events().Record([&] { Events().Log.push_back(text); });
  ProbeLocksFor(line);
}

TEST_F(HalvernTest, CallbacksRunOutsideTheLibrarysLocks) {
  H.CallbackSetError(&OnProbedSetError);
  H.CallbackLogOutput(&OnProbedLog);
  std::set<std::string> awaited = {
      "simulation in use",                     // while opening
      "Found duplicate serial number 1001\n",  // while registering
      "error 22",                              // a write that ran out, on the message thread
      "error 12",                              // a queued write replaced, inside the newer write
  };
  Probe().Record([&] {
    Probe().Awaited = awaited;
    Probe().Free.clear();
    Probe().Blocked.clear();
  });
  OpenBus(R"(
[bridge]
[node]
serial = 1001
param.100 = 0 done_ms=300
param.101 = 0 done=no
param.150 = 0
[node]
serial = 1001
)");
  ASSERT_EQ(Write(2, 101, 1, 22, 0), 0);
  ASSERT_EQ(Write(2, 100, 1, 11), 0);
  ASSERT_EQ(Write(2, 100, 2, 12), 0);
  ASSERT_EQ(Write(2, 100, 3, 13), 0);
  ASSERT_TRUE(Events().WaitForOutcome(13));
  ASSERT_TRUE(Events().WaitForOutcome(22));
  ASSERT_TRUE(
      Probe().WaitFor([&] { return Probe().Free.size() + Probe().Blocked.size() == awaited.size(); }));
  InstallCallbacks(H);
  for (std::thread& t : Probe().Read([] { return std::move(Probe().Threads); })) t.join();
  EXPECT_EQ(Probe().Read([] { return Probe().Blocked; }), std::vector<std::string>{});
}

// Hexadecimal text of a frame a node sends on its own: identifier, then data bytes.
std::string Raw(uint8_t source, uint8_t destination, uint16_t parameter, std::vector<uint8_t> data) {
  char identifier[16];
  std::snprintf(identifier, sizeof identifier, "%X", uint32_t{parameter} << 16 | destination << 8 | source);
  std::string text = std::string("raw:") + identifier + ":";
  for (uint8_t byte : data) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

TEST_F(HalvernTest, WhatNodesSendOnTheirOwnReachesTheCallbacks) {
  const uint8_t text = 0xB0;  // unsolicited error text
  std::ostringstream config;
  config << "[bridge]\n[node]\nserial = 1\n"
         << "param.100 = 42\n"
         << "param.200 = 0\non_write.200 = status:8\n"
         << "param.201 = 0\non_write.201 = value:100\n"
         << "param.202 = 0\non_write.202 = error:150:1\n"
         << "param.203 = 0\non_write.203 = text:Motor stalled at limit\n"
         // A text whose second data frame is lost, a header without length, a frame of 7
         // bytes, a text from a node that is not registered: all ignored.
         << "param.204 = 0\non_write.204 = " << Raw(2, 1, 25, {text, 0xFF, 1, 0x23, 0x45, 0x67, 0x89, 14})
         << ";" << Raw(2, 1, 25, {text, 0, 'A', 'B', 'C', 'D', 'E', 'F'}) << ";"
         << Raw(2, 1, 25, {text, 2, 'G', 'H', 'I', 'J', 'K', 'L'}) << ";"
         << Raw(2, 1, 25, {text, 0xFF, 1, 0x23, 0x45, 0x67, 0x89, 0}) << ";"
         << Raw(2, 1, 25, {text, 0, 'M', 'N', 'O', 'P', 'Q', 'R'}) << ";"
         << Raw(2, 0, 300, {0x80, 1, 2, 3, 4, 5, 6}) << ";"
         << Raw(99, 1, 25, {text, 0xFF, 1, 0x23, 0x45, 0x67, 0x89, 1}) << ";"
         << Raw(99, 1, 25, {text, 0, 'Z', 0, 0, 0, 0, 0})
         << ";"
         // An error from a node that is not registered still counts.
         << Raw(99, 1, 301, {0x90, 2, 0, 0, 0, 0, 0, 0}) << "\n";
  OpenBus(config.str());

  struct Case {
    uint16_t Trigger;
    std::vector<NodeMessage> Expected;
  } cases[] = {
      {200, {{2, 16, 0, {8, 0, 0, 0}}}}, {201, {{2, 100, 0, {42, 0, 0, 0}}}}, {202, {{2, 150, 35, {}}}},
      {203, {{2, 25, 53, {}}}},          {204, {{99, 301, 36, {}}}},
  };
  int32_t id = 1;
  for (const Case& c : cases) {
    Events().Record([] { Events().NodeMessages.clear(); });
    ASSERT_EQ(Write(2, c.Trigger, 1, id), 0);
    ASSERT_TRUE(Events().WaitFor([&] { return Events().NodeMessages.size() >= c.Expected.size(); }))
        << c.Trigger;
    std::this_thread::sleep_for(50ms);  // nothing else follows
    std::vector<NodeMessage> messages = Events().Read([] { return Events().NodeMessages; });
    ASSERT_EQ(messages.size(), c.Expected.size()) << c.Trigger;
    for (size_t i = 0; i < messages.size(); ++i) {
      EXPECT_EQ(messages[i].Node, c.Expected[i].Node) << c.Trigger;
      EXPECT_EQ(messages[i].Parameter, c.Expected[i].Parameter) << c.Trigger;
      EXPECT_EQ(messages[i].Code, c.Expected[i].Code) << c.Trigger;
      EXPECT_EQ(messages[i].Value, c.Expected[i].Value) << c.Trigger;
    }
    ++id;
  }
  std::vector<CanNodeInfo> list = DeviceList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].NodeStatus, 8u);
  EXPECT_STREQ(list[0].ErrorText, "Motor stalled at limit");
}

}  // namespace
}  // namespace can_test
