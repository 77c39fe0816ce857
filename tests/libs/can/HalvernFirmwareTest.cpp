// Firmware updates of simulated nodes through the exports, and two programs driving their own
// buses at once.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <vector>

#include "tests/libs/can/HalvernTestSupport.h"
#include "tests/platform/ChildTest.h"

namespace can_test {
namespace {

using namespace std::chrono_literals;

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    // Two digits and the terminating null.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", b);
    text += digits;
  }
  return text;
}

// One line of the hex-record format, checksum included.
std::string Record(uint16_t address, uint8_t type, const std::vector<uint8_t>& data) {
  // Byte count, address with its high byte first, then the record type: 0 for data, 1 for end of
  // file.
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  // The checksum is the two's complement of the sum, so all bytes of a line add up to 0 modulo
  // 256. The end record 00 00 00 01 sums to 1 and gets FF, which makes ":00000001FF".
  bytes.push_back(static_cast<uint8_t>(-std::accumulate(bytes.begin(), bytes.end(), 0)));
  return ":" + Hex(bytes);
}

// An application image of `lines` lines in all, whose first four bytes are its version word.
std::string Image(size_t lines, uint32_t version, const char* lineEnd = "\n") {
  std::string text;
  // Writes lines - 1 data records, the last line being the end record. Comparing i + 1 avoids the
  // wrap-around of lines - 1 at zero: 0 and 1 both give the end record alone.
  for (size_t i = 0; i + 1 < lines; ++i) {
    std::vector<uint8_t> data(16);
    // Starting at the record's index makes neighbouring records differ: record 1 holds 1 to 16,
    // record 2 holds 2 to 17.
    std::iota(data.begin(), data.end(), static_cast<uint8_t>(i));
    if (i == 0)
      for (int k = 0; k < 4; ++k) data[k] = static_cast<uint8_t>(version >> (8 * k));
    // Each record carries 16 bytes, so the addresses run 0, 16, 32. They have 16 bits and would
    // start again at 0 from record 4096 on.
    text += Record(static_cast<uint16_t>(16 * i), 0, data) + lineEnd;
  }
  return text + Record(0, 1, {}) + lineEnd;
}

// The only node on the bus gets id 2, as id 1 is the bridge. firmware_param makes parameter 11
// report the version word, which FirmwareOfNode reads; parameter 100 shows that the application
// answers.
constexpr const char* kUpdatableNode = R"(
[bridge]
[node]
serial = 1
firmware = 0x00010000
firmware_param = 11
param.100 = 5
)";

std::vector<ProgressReport> ProgressReports() {
  // Returns a copy taken under the recorder's lock, so a test can go through it while callbacks
  // may still add reports.
  return Events().Read([] { return Events().Progress; });
}

class HalvernFirmwareTest : public HalvernTest {
 protected:
  // The version word the node's running application reports.
  uint32_t FirmwareOfNode() {
    uint32_t version = 0;
    EXPECT_EQ(H.GetParameter(2, 11, &version, 4), 0);
    return version;
  }
};

TEST_F(HalvernFirmwareTest, ReplacesTheApplicationOfANode) {
  OpenBus(kUpdatableNode);
  ASSERT_EQ(FirmwareOfNode(), 0x00010000u);
  // Files written on Windows end their lines with CR LF.
  std::filesystem::path file = FFolder.Write("node.hex", Image(20, 0x01020304, "\r\n"));
  // The reports are read right after this call without waiting, so the test relies on the update
  // being complete when it returns.
  ASSERT_EQ(H.StartFirmwareUpdate(2, file.c_str()), 0);

  std::vector<ProgressReport> expected = {
      {"Bootloader is started", 0}, {"Firmware erase successfully", 0}, {"Start firmware update", 0}};
  // Fewer than 100 lines: a percent for every line.
  for (uint8_t percent = 1; percent <= 20; ++percent) expected.push_back({"", percent});
  expected.push_back({"Firmware update was successful", 100});
  expected.push_back({"New firmware started successfully", 100});
  std::vector<ProgressReport> reports = ProgressReports();
  // 3 opening reports, 20 percents and 2 closing ones make 25. Stops here on a mismatch, since the
  // loop indexes both lists.
  ASSERT_EQ(reports.size(), expected.size());
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].Text, expected[i].Text) << i;
    EXPECT_EQ(reports[i].Percent, expected[i].Percent) << i;
  }
  // The node runs the new application under its old id.
  EXPECT_EQ(FirmwareOfNode(), 0x01020304u);
  uint32_t value = 0;
  EXPECT_EQ(Read(2, 100, value), 0);
  EXPECT_EQ(value, 5u);
}

TEST_F(HalvernFirmwareTest, ALargeFileReportsAPercentForEveryHundredthOfItsLines) {
  OpenBus(kUpdatableNode);
  std::filesystem::path file = FFolder.Write("node.hex", Image(1000, 0x00020001));
  ASSERT_EQ(H.StartFirmwareUpdate(2, file.c_str()), 0);
  std::vector<ProgressReport> reports = ProgressReports();
  std::vector<uint8_t> percents;
  for (const ProgressReport& p : reports)
    if (p.Text.empty()) percents.push_back(p.Percent);
  // 1000 lines give one report for every 10 lines, 1 to 100. Reports with a text are filtered out
  // above, because they carry percents of their own.
  std::vector<uint8_t> expected(100);
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(percents, expected);
  EXPECT_EQ(FirmwareOfNode(), 0x00020001u);
}

TEST_F(HalvernFirmwareTest, ABrokenFileIsRefusedBeforeAnythingIsErased) {
  OpenBus(kUpdatableNode);
  std::string good = Image(5, 0x01020304);
  std::string data = Record(0, 0, {1, 2, 3, 4});
  std::string end = Record(0, 1, {}) + "\n";
  std::string badChecksum = data;
  // Picks a digit that differs from the present one whatever that is: the record ends in F2, so
  // the line now ends in F0.
  badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
  std::string badCount = data;
  badCount[2] = '5';  // five data bytes announced, four present
  // Each content has one of these defects among otherwise well-formed lines. The oversized record
  // has 17 data bytes, which with count, address, type and checksum makes 22. The line without a
  // colon gets an extra digit to keep its length.
  struct Case {
    const char* Name;
    std::string Content;
  } cases[] = {
      {"last line without line end", good.substr(0, good.size() - 1)},
      {"odd number of digits", data.substr(0, data.size() - 1) + "\n" + end},
      {"not a hexadecimal digit", data.substr(0, 5) + "G" + data.substr(6) + "\n" + end},
      {"wrong checksum", badChecksum + "\n" + end},
      {"count does not match", badCount + "\n" + end},
      {"longer than 21 bytes", Record(0, 0, std::vector<uint8_t>(17, 1)) + "\n" + end},
      {"no colon", data.substr(1) + "0\n" + end},
      {"blank line", data + "\n\n" + end},
      {"no end-of-file record", data + "\n"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    std::filesystem::path file = FFolder.Write("broken.hex", c.Content);
    EXPECT_EQ(H.StartFirmwareUpdate(2, file.c_str()), 32) << c.Name;
  }
  // A missing file and a folder give 31, unlike readable content that is malformed, which gives
  // 32.
  EXPECT_EQ(H.StartFirmwareUpdate(2, (FFolder.Path() / "missing.hex").c_str()), 31);
  EXPECT_EQ(H.StartFirmwareUpdate(2, FFolder.Path().c_str()), 31);
  EXPECT_EQ(H.StartFirmwareUpdate(2, nullptr), 30);
  // With a valid file only the node id can be the reason for refusal: 0 is no node id, and 7 is
  // not registered on this bus.
  std::filesystem::path file = FFolder.Write("node.hex", good);
  EXPECT_EQ(H.StartFirmwareUpdate(0, file.c_str()), 6);
  EXPECT_EQ(H.StartFirmwareUpdate(7, file.c_str()), 7);

  // Nothing reached the node: it still runs its application.
  EXPECT_TRUE(ProgressReports().empty());
  EXPECT_EQ(FirmwareOfNode(), 0x00010000u);
  uint32_t value = 0;
  EXPECT_EQ(Read(2, 100, value), 0);
}

TEST_F(HalvernFirmwareTest, ANodeWithoutBootloaderIsAskedTwiceThenGivenUp) {
  OpenBus("[bridge]\n[node]\nserial = 1\nbootloader = no\nparam.100 = 5\n");
  std::filesystem::path file = FFolder.Write("node.hex", Image(3, 1));
  EXPECT_EQ(H.StartFirmwareUpdate(2, file.c_str()), 25);
  std::vector<ProgressReport> reports = ProgressReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Text, "Error: Cannot start bootloader");
  EXPECT_EQ(reports[0].Percent, 0);
  // The library is back in operation.
  uint32_t value = 0;
  EXPECT_EQ(Read(2, 100, value), 0);
}

TEST_F(HalvernFirmwareTest, ABootloaderThatAnswersTheApplicationStartHasNoApplication) {
  OpenBus(kUpdatableNode);
  // An image without a single data record.
  std::filesystem::path file = FFolder.Write("node.hex", Record(0, 1, {}) + "\n");
  EXPECT_EQ(H.StartFirmwareUpdate(2, file.c_str()), 34);
  std::vector<ProgressReport> reports = ProgressReports();
  // Guards the index size() - 2 below, which would wrap around on a shorter list.
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports[reports.size() - 2].Text, "Firmware update was successful");
  EXPECT_EQ(reports.back().Text, "Error: while starting new firmware");
  EXPECT_EQ(reports.back().Percent, 0);

  // A new update starts from the beginning and succeeds.
  file = FFolder.Write("node.hex", Image(4, 0x00030000));
  // The node has no application at this point, so this also shows that an update can start from
  // the bootloader alone.
  EXPECT_EQ(H.StartFirmwareUpdate(2, file.c_str()), 0);
  EXPECT_EQ(FirmwareOfNode(), 0x00030000u);
}

// Two programs on one computer, each with a bus of its own, must not see each other's
// synchronisation: the test program starts itself twice as such programs.
constexpr const char* kChildVariable = "VSK_HALVERN_TEST_CHILD";

TEST_F(HalvernFirmwareTest, ChildDrivesItsOwnBus) {
  const char* folder = std::getenv(kChildVariable);
  // In a normal run of the whole program the variable is unset and this test is skipped; only the
  // parent test sets it.
  if (folder == nullptr) GTEST_SKIP() << "runs only as a child of TwoProgramsDriveTheirOwnBusesAtOnce";
  std::filesystem::path root(folder);
  OpenBus(kUpdatableNode);
  for (uint32_t i = 0; i < 20; ++i) {
    // Request ids 100 to 119 keep the outcomes apart. The read comes after the outcome, when the
    // write is done and the new value must be visible.
    ASSERT_EQ(Write(2, 100, i, 100 + i), 0);
    ASSERT_TRUE(Events().WaitForOutcome(100 + i));
    ASSERT_EQ(Events().OutcomeOf(100 + i).Code, 0);
    uint32_t value = 0;
    ASSERT_EQ(Read(2, 100, value), 0);
    ASSERT_EQ(value, i);
  }
  // The folder's name is the version in decimal, so each child installs and checks a different
  // one: 16909060 is 0x01020304.
  uint32_t version = std::stoul(root.filename().string());
  std::filesystem::path file = FFolder.Write("node.hex", Image(30, version));
  ASSERT_EQ(H.StartFirmwareUpdate(2, file.c_str()), 0);
  EXPECT_EQ(FirmwareOfNode(), version);
}

TEST_F(HalvernFirmwareTest, TwoProgramsDriveTheirOwnBusesAtOnce) {
  std::vector<std::unique_ptr<vsk::test::ChildTest>> children;
  for (const char* version : {"16909060", "84281096"}) {
    std::filesystem::path folder = FFolder.Path() / version;
    std::filesystem::create_directories(folder);
    vsk::test::ChildOptions options;
    options.Environment = {{kChildVariable, folder.string()}};
    children.push_back(
        std::make_unique<vsk::test::ChildTest>("HalvernFirmwareTest.ChildDrivesItsOwnBus", options));
  }
  // Waiting starts only after both children exist; a wait inside the loop above would run them one
  // after the other. EXPECT, unlike ASSERT, still waits for the second child when the first has
  // failed.
  for (auto& child : children) EXPECT_TRUE(child->Wait());
}

}  // namespace
}  // namespace can_test
