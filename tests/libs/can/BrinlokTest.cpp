// The bridge library through its exports, on simulated bridges.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "libs/can/halvern/NodeProtocol.h"
#include "tests/libs/can/CanTestSupport.h"

namespace can_test {
namespace {

using namespace std::chrono_literals;
using namespace halvern;

// What the receive thread delivered.
struct Received {
  Recorder Sync;
  std::vector<CanMessage> Frames;
  std::vector<int32_t> Errors;
  // When set, the first frame's callback waits this long before it returns.
  std::chrono::milliseconds BlockFirstFrame{0};
  std::atomic<bool> InCallback{false};
};
Received* gReceived = nullptr;

void OnFrame(const CanMessage* frame) {
  Received& r = *gReceived;
  r.InCallback = true;
  bool first = r.Sync.Read([&] { return r.Frames.empty(); });
  r.Sync.Record([&] { r.Frames.push_back(*frame); });
  if (first && r.BlockFirstFrame.count() > 0) std::this_thread::sleep_for(r.BlockFirstFrame);
  r.InCallback = false;
}

void OnError(int32_t code) {
  Received& r = *gReceived;
  r.Sync.Record([&] { r.Errors.push_back(code); });
}

class BrinlokTest : public ::testing::Test {
 protected:
  BrinlokTest() : B(BrinlokLibrary::Get()) {
    gReceived = &FReceived;
    B.CallbackCanMessage(&OnFrame);
    B.CallbackError(&OnError);
  }
  ~BrinlokTest() override {
    B.CloseInterface();
    gReceived = nullptr;
  }

  // Writes the configuration, enumerates and returns the number of bridges listed.
  int32_t Enumerate(const std::string& config, int32_t* result = nullptr) {
    UseSimulation(FFolder.Write("bridges.cansim", config));
    int32_t count = -1;
    int32_t r = B.InitializeInterfaceList(&count);
    if (result != nullptr) *result = r;
    return count;
  }

  size_t FrameCount() {
    return FReceived.Sync.Read([&] { return FReceived.Frames.size(); });
  }

  const BrinlokLibrary& B;
  TempFolder FFolder;
  Received FReceived;
};

constexpr const char* kOneNode = R"(
[bridge]
serial = 4711
[node]
serial = 77
param.100 = 5
)";

// A master's frame as the CAN management library builds it.
CanMessage Request(uint8_t destination, uint16_t parameter, uint8_t command, uint32_t value = 0) {
  CanMessage frame = MakeFrame(MakeIdentifier(kMasterNode, destination, parameter), command);
  SetDataWord(frame, value);
  return frame;
}

// Gives the node of kOneNode the id 2, as the registration would.
void AssignId(const BrinlokLibrary& b, Received& received) {
  CanMessage assign = Request(kAllNodes, ASSIGN_ID, CMD_WRITE | CMD_ACK, 77);
  assign.Data[7] = 2;
  ASSERT_EQ(b.SendCanMessage(&assign), 0);
  ASSERT_TRUE(received.Sync.WaitFor([&] { return !received.Frames.empty(); }));
}

TEST(BrinlokLibrary, VersionAndErrorTexts) {
  const BrinlokLibrary& b = BrinlokLibrary::Get();
  uint32_t version = 0;
  EXPECT_EQ(b.GetLibraryVersion(&version), 0);
  EXPECT_EQ(version, 0x104F4u);
  EXPECT_EQ(b.GetLibraryVersion(nullptr), 9);

  const char* texts[] = {"No error",
                         "Invalid USB index",
                         "USB device already open",
                         "USB device not open",
                         "USB device index exceeds limit",
                         "DLL initializsation failed (events)",
                         "DLL initializsation failed (threads)",
                         "Invalid interface index",
                         "CAN message count exceeds limit",
                         "Unassigned pointer",
                         "CAN message queue overflow",
                         "Invalid USB command",
                         "Incompatible firmware version of USB to CAN bridge",
                         "No error text available",
                         "Data size exceeds limit",
                         "Mismatch of received parameter ID",
                         "Vendor command error",
                         "Failed to open USB device",
                         "Failed to close USB device",
                         "Out of range error",
                         "Invalid arg",
                         "Firmware returned error"};
  for (int32_t code = 0; code < 22; ++code) {
    char text[kBrinlokErrorTextSize];
    uint16_t length = 0;
    EXPECT_EQ(b.GetErrorText(code, text, &length), 0) << code;
    EXPECT_STREQ(text, texts[code]);
    EXPECT_EQ(length, 80);
  }
  for (int32_t code : {22, 99, -1}) {
    char text[kBrinlokErrorTextSize];
    uint16_t length = 0;
    EXPECT_EQ(b.GetErrorText(code, text, &length), 13) << code;
    EXPECT_STREQ(text, "No error text available");
    EXPECT_EQ(length, 80);
  }
  uint16_t length = 0;
  EXPECT_EQ(b.GetErrorText(0, nullptr, &length), 9);
}

TEST_F(BrinlokTest, ListsTheSimulatedBridges) {
  int32_t result = -1;
  ASSERT_EQ(Enumerate(R"(
# two bridges, the second with a serial text longer than the 8 characters read
[bridge]
serial = 10000001
firmware = 0.1.2.3
[bridge]
serial =   1234567890
firmware = 0.1.0.7
)",
                      &result),
            2);
  EXPECT_EQ(result, 0);
  struct Expected {
    uint32_t Serial;
    uint32_t Firmware;
  } expected[] = {{10000001, 0x10302}, {12345678, 0x10700}};
  for (int32_t i = 0; i < 2; ++i) {
    BridgeInfo info{};
    ASSERT_EQ(B.GetInterfaceInfo(i, &info), 0);
    EXPECT_EQ(info.SerialNumber, expected[i].Serial);
    EXPECT_EQ(info.FirmwareVersion, expected[i].Firmware);
  }
  BridgeInfo info{};
  EXPECT_EQ(B.GetInterfaceInfo(-1, &info), 7);
  EXPECT_EQ(B.GetInterfaceInfo(2, &info), 7);
  EXPECT_EQ(B.GetInterfaceInfo(0, nullptr), 9);
  EXPECT_EQ(B.InitializeInterfaceList(nullptr), 9);
}

TEST_F(BrinlokTest, IncompatibleFirmwareEndsTheListAfterTheBridgesBeforeIt) {
  int32_t result = -1;
  EXPECT_EQ(
      Enumerate("[bridge]\nserial = 1\n[bridge]\nserial = 2\nfirmware = 1.0.0.0\n[bridge]\nserial = 3\n",
                &result),
      1);
  EXPECT_EQ(result, 12);
  // The enumeration left no device open: the bridge listed opens.
  EXPECT_EQ(B.OpenInterface(0), 0);
  EXPECT_EQ(B.CloseInterface(), 0);
}

TEST_F(BrinlokTest, OpensOneBridgeAtATime) {
  ASSERT_EQ(Enumerate(kOneNode), 1);
  CanMessage frame = Request(2, 100, CMD_ACK);
  EXPECT_EQ(B.SendCanMessage(&frame), 3);
  EXPECT_EQ(B.CloseInterface(), 3);
  EXPECT_EQ(B.OpenInterface(1), 7);
  EXPECT_EQ(B.OpenInterface(-1), 7);

  ASSERT_EQ(B.OpenInterface(0), 0);
  EXPECT_EQ(B.OpenInterface(0), 2);
  int32_t count = -1;
  EXPECT_EQ(B.InitializeInterfaceList(&count), 2);
  EXPECT_EQ(count, 0);
  CanMessage frames[5] = {frame, frame, frame, frame, frame};
  EXPECT_EQ(B.SendCanMessages(0, frames), 8);
  EXPECT_EQ(B.SendCanMessages(5, frames), 8);
  EXPECT_EQ(B.SendCanMessages(4, nullptr), 9);
  EXPECT_EQ(B.SendCanMessage(nullptr), 9);
  EXPECT_EQ(B.CloseInterface(), 0);
  EXPECT_EQ(B.CloseInterface(), 3);
}

TEST_F(BrinlokTest, CarriesFramesBothWays) {
  ASSERT_EQ(Enumerate(kOneNode), 1);
  ASSERT_EQ(B.OpenInterface(0), 0);
  AssignId(B, FReceived);

  // Four read requests in one transfer, four answers in order.
  CanMessage reads[4];
  for (uint16_t i = 0; i < 4; ++i) reads[i] = Request(2, i == 2 ? 100 : 200 + i, CMD_ACK);
  ASSERT_EQ(B.SendCanMessages(4, reads), 0);
  ASSERT_TRUE(FReceived.Sync.WaitFor([&] { return FReceived.Frames.size() == 5; }));
  std::vector<CanMessage> frames = FReceived.Sync.Read([&] { return FReceived.Frames; });

  const CanMessage& confirmation = frames[0];
  EXPECT_EQ(SourceOf(confirmation.Identifier), 2);
  EXPECT_EQ(ParameterOf(confirmation.Identifier), ASSIGN_ID);
  for (uint16_t i = 0; i < 4; ++i) {
    const CanMessage& answer = frames[1 + i];
    EXPECT_EQ(answer.Flag1, 1);
    EXPECT_EQ(answer.Flag2, 1);
    EXPECT_EQ(answer.Length, 8);
    EXPECT_EQ(SourceOf(answer.Identifier), 2);
    EXPECT_EQ(DestinationOf(answer.Identifier), kMasterNode);
    EXPECT_EQ(ParameterOf(answer.Identifier), ParameterOf(reads[i].Identifier));
    bool known = i == 2;
    EXPECT_EQ(answer.Data[0] & CMD_ERROR, known ? 0 : CMD_ERROR);
    EXPECT_EQ(DataWord(answer), known ? 5u : 12u);  // the value, or "unknown parameter"
  }
  EXPECT_TRUE(FReceived.Sync.Read([&] { return FReceived.Errors.empty(); }));
}

TEST_F(BrinlokTest, AFullRingLosesFramesAndSaysSo) {
  ASSERT_EQ(Enumerate(kOneNode), 1);
  ASSERT_EQ(B.OpenInterface(0), 0);
  AssignId(B, FReceived);

  // 800 writes draw 1600 answers, far more than the ring holds while one frame a cycle leaves it.
  constexpr uint32_t kWrites = 800;
  for (uint32_t i = 0; i < kWrites; i += 4) {
    CanMessage writes[4];
    for (uint32_t k = 0; k < 4; ++k) writes[k] = Request(2, 100, CMD_WRITE | CMD_ACK | CMD_DONE, i + k);
    ASSERT_EQ(B.SendCanMessages(4, writes), 0);
  }
  ASSERT_TRUE(FReceived.Sync.WaitFor([&] { return !FReceived.Errors.empty(); }));
  // Wait until delivery has stopped.
  size_t seen = 0;
  for (int quiet = 0; quiet < 3;) {
    std::this_thread::sleep_for(100ms);
    size_t now = FrameCount();
    quiet = now == seen ? quiet + 1 : 0;
    seen = now;
  }
  std::vector<CanMessage> frames = FReceived.Sync.Read([&] { return FReceived.Frames; });
  std::vector<int32_t> errors = FReceived.Sync.Read([&] { return FReceived.Errors; });
  for (int32_t code : errors) EXPECT_EQ(code, 10);
  size_t answers = frames.size() - 1;
  EXPECT_GE(answers, 1000u);
  EXPECT_LT(answers, 2 * kWrites);
  // What arrived came in order: acknowledgements and completions of rising values.
  uint64_t last = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    uint64_t order = 2 * uint64_t{DataWord(frames[i])} + ((frames[i].Data[0] & CMD_DONE) != 0 ? 1 : 0);
    EXPECT_TRUE(i == 1 || order > last) << i;
    last = order;
  }
}

TEST_F(BrinlokTest, ABridgeAnnouncingTooManyFramesIsReported) {
  ASSERT_EQ(Enumerate("[bridge]\npoll_count = 5\n[node]\nserial = 77\n"), 1);
  ASSERT_EQ(B.OpenInterface(0), 0);
  CanMessage assign = Request(kAllNodes, ASSIGN_ID, CMD_WRITE | CMD_ACK, 77);
  assign.Data[7] = 2;
  ASSERT_EQ(B.SendCanMessage(&assign), 0);
  ASSERT_TRUE(FReceived.Sync.WaitFor([&] { return FReceived.Errors.size() >= 20; }));
  std::vector<int32_t> errors = FReceived.Sync.Read([&] { return FReceived.Errors; });
  for (int32_t code : errors) EXPECT_EQ(code, 8);
  EXPECT_EQ(FrameCount(), 0u);
}

TEST_F(BrinlokTest, CloseWaitsForACallbackThatIsStillRunning) {
  ASSERT_EQ(Enumerate(kOneNode), 1);
  ASSERT_EQ(B.OpenInterface(0), 0);
  FReceived.BlockFirstFrame = 1500ms;
  CanMessage assign = Request(kAllNodes, ASSIGN_ID, CMD_WRITE | CMD_ACK, 77);
  assign.Data[7] = 2;
  ASSERT_EQ(B.SendCanMessage(&assign), 0);
  ASSERT_TRUE(FReceived.Sync.WaitFor([&] { return !FReceived.Frames.empty(); }));
  EXPECT_EQ(B.CloseInterface(), 0);
  // The bridge is freed only once the receive thread has really ended.
  EXPECT_FALSE(FReceived.InCallback);
}

TEST_F(BrinlokTest, ReadsAndWritesBridgeFields) {
  ASSERT_EQ(Enumerate(R"(
[bridge]
firmware = 0.1.2.3
field.30 = 01 02 03 04 05
field.31 = AABB ro
field.32 = 11223344 reply_as=33
field.34 = 01 length=200
)"),
            1);
  std::array<uint8_t, 64> data{};
  uint8_t length = 0;
  int32_t status = 99;
  // Without an open bridge the transfers fail.
  EXPECT_EQ(B.GetBridgeFieldValue(30, data.data(), &length, &status), 16);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(B.SetBridgeFieldValue(30, data.data(), 4, &status), 16);
  ASSERT_EQ(B.OpenInterface(0), 0);

  struct Read {
    uint16_t Field;
    int32_t Result;
    int32_t Status;
    std::vector<uint8_t> Data;
  } reads[] = {
      {20, 0, 0, {0, 1, 2, 3}},
      {30, 0, 0, {1, 2, 3, 4, 5}},
      {32, 15, 0, {}},  // the answer carries another field id
      {99, 21, 1, {}},  // unknown to the bridge
  };
  for (const Read& r : reads) {
    data.fill(0xEE);
    length = 0;
    EXPECT_EQ(B.GetBridgeFieldValue(r.Field, data.data(), &length, &status), r.Result) << r.Field;
    EXPECT_EQ(status, r.Status) << r.Field;
    if (r.Result != 0) continue;
    EXPECT_EQ(length, r.Data.size()) << r.Field;
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + length), r.Data) << r.Field;
  }

  // A length byte beyond the block is cut to the 61 bytes the caller's buffer holds.
  data.fill(0xEE);
  EXPECT_EQ(B.GetBridgeFieldValue(34, data.data(), &length, &status), 0);
  EXPECT_EQ(length, 61);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[60], 0);
  EXPECT_EQ(data[61], 0xEE);

  std::array<uint8_t, 62> value;
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>(i + 1);
  status = 1234;
  EXPECT_EQ(B.SetBridgeFieldValue(30, value.data(), 0, &status), 14);
  EXPECT_EQ(B.SetBridgeFieldValue(30, value.data(), 62, &status), 14);
  EXPECT_EQ(status, 1234);
  EXPECT_EQ(B.SetBridgeFieldValue(30, value.data(), 61, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(B.GetBridgeFieldValue(30, data.data(), &length, &status), 0);
  EXPECT_EQ(length, 61);
  EXPECT_TRUE(std::equal(value.begin(), value.begin() + 61, data.begin()));
  EXPECT_EQ(B.SetBridgeFieldValue(31, value.data(), 2, &status), 21);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(B.GetBridgeFieldValue(30, nullptr, &length, &status), 9);
}

TEST_F(BrinlokTest, ShortTransfersCountAsFailures) {
  // A bridge that moves only 2 bytes per request: the version field cannot be read, the status
  // can, so the bridge is listed without a version; the open request does not get through.
  ASSERT_EQ(Enumerate("[bridge]\nserial = 5\ntransfer_limit = 2\n"), 1);
  BridgeInfo info{};
  ASSERT_EQ(B.GetInterfaceInfo(0, &info), 0);
  EXPECT_EQ(info.SerialNumber, 5u);
  EXPECT_EQ(info.FirmwareVersion, 0u);
  EXPECT_EQ(B.OpenInterface(0), 16);
  EXPECT_EQ(B.OpenInterface(0), 16);  // the failed open left nothing open
  EXPECT_EQ(B.CloseInterface(), 3);
}

TEST_F(BrinlokTest, ABrokenConfigurationListsNoBridge) {
  struct Case {
    const char* Config;
    const char* Message;
  } cases[] = {
      {"[bridge]\nserial = 1\n[node]\nserial = x\n", "line 4: not a number"},
      {"[node]\nserial = 1\n", "line 1: a [node] belongs to a [bridge]"},
      {"[bridge]\ncolour = red\n", "unknown bridge key \"colour\""},
      {"[bridge]\n[node]\nserial = 1\nparam.100 = 1 fast\n", "unknown option \"fast\""},
      {"[bridge]\n[node]\nclass = 256\nserial = 1\n", "number out of range"},
      {"[bridge]\n[node]\ninterface = 1\n", "node 1 has no serial"},
      {"[bridge]\n[node]\nserial = 1\non_write.100 = blink:1\n", "unknown action \"blink\""},
      {"[bridge]\nfield.30 = 123\n", "odd number of hexadecimal digits"},
      {"[bus]\n", "unknown section [bus]"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    int32_t result = -1;
    EXPECT_EQ(Enumerate(c.Config, &result), 0) << c.Config;
    EXPECT_EQ(result, 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.Message), std::string::npos) << log;
  }
  testing::internal::CaptureStderr();
  UseSimulation(FFolder.Path() / "missing.cansim");
  int32_t count = -1;
  EXPECT_EQ(B.InitializeInterfaceList(&count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read"), std::string::npos);
}

TEST_F(BrinlokTest, TheExampleConfigurationIsValid) {
  UseSimulation(std::filesystem::path(VSK_SOURCE_DIR) / "libs/can/sim/Example.cansim");
  int32_t count = -1;
  ASSERT_EQ(B.InitializeInterfaceList(&count), 0);
  ASSERT_EQ(count, 1);
  BridgeInfo info{};
  ASSERT_EQ(B.GetInterfaceInfo(0, &info), 0);
  EXPECT_EQ(info.SerialNumber, 10000001u);
}

TEST_F(BrinlokTest, SaysWhenTheSimulationIsInUse) {
  testing::internal::CaptureStderr();
  ASSERT_EQ(Enumerate(kOneNode), 1);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("simulated USB-to-CAN bridge in use"), std::string::npos) << log;
  EXPECT_NE(log.find("bridges.cansim"), std::string::npos) << log;
}

TEST_F(BrinlokTest, WithoutTheSimulationTheUsbIsSearched) {
  unsetenv(kCanSimulationVariable);
  int32_t count = -1;
  // No bridge is attached to a test machine, or none that this user may open.
  EXPECT_EQ(B.InitializeInterfaceList(&count), 0);
  EXPECT_GE(count, 0);
}

}  // namespace
}  // namespace can_test
