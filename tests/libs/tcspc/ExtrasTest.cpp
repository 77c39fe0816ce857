// Event filters, the debug report and dump, White Rabbit and the external FPGA link, and the
// last-error record under concurrent callers.

#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "libs/tcspc/DebugDump.h"
#include "tests/libs/tcspc/SimFixture.h"
#include "tests/platform/WaitUntil.h"

namespace zvtest {
namespace {

// Drives the event filters, debug report, dump, White Rabbit and external FPGA exports against a
// simulated unit, and checks both their return codes and the command words that reach the unit. A
// test sets the unit's facts through S.Set, brings it up with Init, makes the call and reads the
// logged words back with LastCommand or S.Command. S.Fault makes a chosen command fail a given
// number of times, and S.ClearLog restarts the log so that later counts cover one call. Settings
// that initialisation reads have to be in place before Init.
class ZvExtras : public SimTest {};

TEST_F(ZvExtras, EventFilterCommandsAndRefusals) {
  S.Set(0, "part", "517265");  // two rows
  Init(3);
  // The range travels in units of the base resolution: 160000 ps / 5 ps = 32000, in the upper half
  // of the first word. The use mask 0x1FF is cut to the row's eight channels, 0xFF. In the second
  // word the fifth argument sets bit 3, and the row is one bit from bit 28 up, so row 1 gives 2 <<
  // 28.
  ASSERT_EQ(ZV_SetRowEventFilter(0, 1, 160000, 6, 1, 0x1FF, 0x0F), 0);
  EXPECT_EQ(LastCommand(0x298, 0), 0xFFu | (0x0Fu << 8) | (32000u << 16));
  EXPECT_EQ(LastCommand(0x298, 1), 6u | 8u | (2u << 28));
  ASSERT_EQ(ZV_EnableRowEventFilter(0, 0, 1), 0);  // never set: zero parameters, enable and row
  EXPECT_EQ(LastCommand(0x298, 0), 0x80000000u);
  EXPECT_EQ(LastCommand(0x298, 1), 1u << 28);
  // One call sends several 0x294 commands, told apart by their top four bits, so they are read
  // from the end of the log with negative positions. The range of 7 ps becomes 1 step of 5 ps,
  // hence 0x20000001.
  ASSERT_EQ(ZV_SetMainEventFilterParams(0, 7, 1, 0), 0);
  unsigned w[3];
  ASSERT_EQ(S.Command(0, 0x294, -3, w), 0);
  EXPECT_EQ(w[0], 0x20000001u);
  ASSERT_EQ(S.Command(0, 0x294, -2, w), 0);
  EXPECT_EQ(w[0], 0x30000000u);
  EXPECT_EQ(LastCommand(0x294), 0xF0000000u);
  S.ClearLog(0);
  ASSERT_EQ(ZV_SetMainEventFilterChannels(0, 0, 0x1FF, 0x100), 0);
  ASSERT_EQ(S.CommandCount(0, 0x294), 3);
  ASSERT_EQ(S.Command(0, 0x294, 0, w), 0);
  EXPECT_EQ(w[0], 0x40000000u);  // T3: the sync bits are cut
  ASSERT_EQ(S.Command(0, 0x294, 1, w), 0);
  EXPECT_EQ(w[0], 0x500000FFu);

  // Each refused value lies one past its limit: row 2 of rows 0 and 1, 160001 ps, a count of 7,
  // and 512, which needs a tenth bit. The number in the error is the argument's position, with the
  // device index counted as 1.
  EXPECT_EQ(ZV_SetRowEventFilter(0, 2, 0, 1, 0, 0, 0), ZV_ERROR_INVALID_ARGUMENT_2);
  EXPECT_EQ(ZV_SetRowEventFilter(0, 0, 160001, 1, 0, 0, 0), ZV_ERROR_INVALID_ARGUMENT_3);
  EXPECT_EQ(ZV_SetRowEventFilter(0, 0, 0, 7, 0, 0, 0), ZV_ERROR_INVALID_ARGUMENT_4);
  EXPECT_EQ(ZV_SetRowEventFilter(0, 0, 0, 1, 0, 512, 0), ZV_ERROR_INVALID_ARGUMENT_6);
  EXPECT_EQ(ZV_SetFilterTestMode(0, 2), ZV_ERROR_INVALID_ARGUMENT_2);
  S.Fault(0, "noack", 0x294, 0, 1);
  EXPECT_EQ(ZV_EnableMainEventFilter(0, 1), ZV_ERROR_MB_ACK_TIMEOUT);
  // The test mode cannot change while a measurement runs. The same call passes once the run is
  // stopped.
  ASSERT_EQ(ZV_StartMeas(0, 0), 0);
  EXPECT_EQ(ZV_SetFilterTestMode(0, 1), ZV_ERROR_STATUS_FAIL);
  ASSERT_EQ(ZV_StopMeas(0), 0);
  EXPECT_EQ(ZV_SetFilterTestMode(0, 1), 0);
  // Mode 0 is histogramming, where the main event filter is refused as a wrong mode and not as a
  // wrong argument.
  ASSERT_EQ(ZV_Initialize(0, 0, 0), 0);
  EXPECT_EQ(ZV_EnableMainEventFilter(0, 1), ZV_ERROR_INVALID_MODE);
}

// At a base resolution of 1 ps a range of 160000 ps needs more than the 15 bits of the field:
// it is refused instead of wrapping into a short range.
TEST_F(ZvExtras, FilterRangesThatDoNotFitAreRefused) {
  S.Set(0, "resolution_ps", "1");
  Init(2);
  // 40000 ps lies under the general limit of 160000, but at 1 ps a step it is 40000 steps, and 15
  // bits end at 32767. The two calls below stand on either side of that edge.
  EXPECT_EQ(ZV_SetRowEventFilter(0, 0, 40000, 1, 0, 1, 1), ZV_ERROR_INVALID_ARGUMENT_3);
  EXPECT_EQ(ZV_SetMainEventFilterParams(0, 32768, 1, 0), ZV_ERROR_INVALID_ARGUMENT_2);
  EXPECT_EQ(ZV_SetMainEventFilterParams(0, 32767, 1, 0), 0);
  EXPECT_EQ(S.CommandCount(0, 0x298), 0);
}

TEST_F(ZvExtras, DebugReportShowsStateAndLastError) {
  std::string closed = DebugInfo(3);  // the fixture closed every index
  // Searching backwards from position 0 can match only at the start, so this compares the
  // beginning of the report.
  EXPECT_EQ(closed.rfind("last error: none \ndevice state: 10 = STATE_CLOSED\n", 0), 0u) << closed;
  Init(3);
  // The unit answers the command once with failure code 0x11. The report shows that code again as
  // 80000011, with the top bit set.
  S.Fault(0, "ack", 0x214, 0x11, 1);
  EXPECT_EQ(ZV_SetSyncDiv(0, 2), ZV_ERROR_MB_ACK_FAIL);
  std::string report = DebugInfo();
  EXPECT_NE(report.find("last error: ZV_ERROR_MB_ACK_FAIL \noccurred in: ZV_SetSyncDiv \n"),
            std::string::npos);
  EXPECT_NE(report.find("in mode: 3 = MODE_T3\n"), std::string::npos);
  EXPECT_NE(report.find("last MB_Ack return code: 80000011\n"), std::string::npos);
  EXPECT_NE(report.find("FPGA mode: 3 \n"), std::string::npos);
  EXPECT_NE(report.find("Device serial number: 1000001"), std::string::npos);
  EXPECT_NE(report.find("Lib path: "), std::string::npos);
  ASSERT_EQ(ZV_SetSyncDiv(0, 2), 0);
  EXPECT_NE(DebugInfo().find("last error: ZV_ERROR_MB_ACK_FAIL"), std::string::npos);  // kept
  EXPECT_EQ(ZV_GetDebugInfo(0, nullptr), ZV_ERROR_INVALID_ARGUMENT_2);

  char serial[16];
  // A null serial is refused even though the index is already open, and this newer failure
  // replaces the one kept from ZV_SetSyncDiv.
  EXPECT_EQ(ZV_OpenDevice(0, nullptr), ZV_ERROR_INVALID_ARGUMENT_2);
  report = DebugInfo();
  EXPECT_NE(report.find("last error: ZV_ERROR_INVALID_ARGUMENT_2 \noccurred in: ZV_OpenDevice"),
            std::string::npos);
  (void)serial;
}

TEST_F(ZvExtras, SystemErrorIsCapturedOnce) {
  Init(2);
  S.Set(0, "error_reg", "0x11");  // a system error, and module status words to capture
  int flags = 0;
  // The call itself succeeds and returns the flag. The system error shows only in the report, as a
  // last error that names ZV_GetFlags, together with the raw register value 0x11.
  ASSERT_EQ(ZV_GetFlags(0, &flags), 0);
  EXPECT_EQ(flags, 0x10);
  std::string report = DebugInfo();
  EXPECT_NE(report.find("last error: ZV_ERROR_STATUS_FAIL \noccurred in: ZV_GetFlags"), std::string::npos);
  EXPECT_NE(report.find("SYS-ERROR captured in ZV_GetFlags\n"), std::string::npos);
  EXPECT_NE(report.find("ErrorReg was 0x00000011\n"), std::string::npos);
  EXPECT_NE(report.find("M1error_dw0 = 00100001\n"), std::string::npos);
}

// Callers that lose the race for the busy word write the last error under its guard: the
// record always holds one whole name and place.
TEST_F(ZvExtras, ConcurrentCallersKeepTheLastErrorWhole) {
  Init(3);
  std::atomic<bool> stop{false};
  std::atomic<int> locked{0};
  std::vector<std::thread> threads;
  // The threads use this test's locals by reference, so nothing between here and the join may
  // leave the test early.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      int count = 0;
      while (!stop) {
        int rc = ZV_GetNumOfInputChannels(0, &count);
        if (rc == ZV_ERROR_DEVICE_LOCKED) ++locked;
        ZV_SetBinning(0, 99);  // fails with its own name
      }
    });
  // Reads the report at least 300 times, and on until a caller has lost the race for the busy
  // word (or the deadline has passed): how soon that happens is up to the scheduler.
  std::vector<char> text(kZvDebugInfoBytes);
  int reads = 0;
  const bool raced = vsk::test::WaitUntil(
      [&] {
        // A failed read is recorded and ends the wait by returning true. A fatal assertion would
        // not compile in a lambda that returns a bool.
        if (ZV_GetDebugInfo(0, text.data()) != 0) {
          ADD_FAILURE() << "ZV_GetDebugInfo failed";
          return true;
        }
        const std::string report = text.data();
        // The place after this name is left open, because either of the two calls in the threads
        // can lose the race. A ZV_SetBinning that wins reports its own argument error, and "none"
        // covers reads made before the first failure.
        const bool lost =
            report.find("last error: ZV_ERROR_DEVICE_LOCKED \noccurred in: ") != std::string::npos;
        const bool binning =
            report.find("last error: ZV_ERROR_INVALID_ARGUMENT_2 \noccurred in: ZV_SetBinning \n") !=
            std::string::npos;
        const bool none = report.find("last error: none") != std::string::npos;
        EXPECT_TRUE(lost || binning || none) << report.substr(0, 200);
        // The count is raised first, so every read counts even while no caller has lost yet.
        return ++reads >= 300 && locked.load() > 0;
      },
      std::chrono::minutes(10), {});
  // Set on each outcome, the deadline included; otherwise the joins would wait for threads that
  // loop for ever.
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_TRUE(raced) << "no caller lost the race for the busy word";
  // The wait also ends with true when a read fails, so the result above does not prove by itself
  // that a caller lost.
  EXPECT_GT(locked.load(), 0);
}

TEST(ZvHuffman, CodesOfTheReferenceTexts) {
  const uint8_t empty[1] = {0};
  std::vector<uint8_t> one = zv::HuffmanEncode(empty, 1);
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0], 0x80);
  // Only the top two bits of the second byte are compared, so the check covers ten bits of the
  // code.
  EXPECT_EQ(one[1] & 0xC0, 0x00);
  const uint8_t abc[4] = {'a', 'b', 'c', 0};
  std::vector<uint8_t> packed = zv::HuffmanEncode(abc, 4);
  ASSERT_EQ(packed.size(), 6u);  // 47 bits
  const uint8_t head[5] = {0x2C, 0x30, 0x05, 0x8E, 0xC4};
  EXPECT_EQ(std::memcmp(packed.data(), head, 5), 0);
  // Five bytes hold 40 of the 47 bits. The shift drops the one spare bit of the sixth byte and
  // leaves the last seven.
  EXPECT_EQ(packed[5] >> 1, 0x39);
  uint8_t bytes[4] = {1, 2, 3, 4};
  // Scrambling twice from equal start values restores the bytes, so the dump test below can read a
  // header with the same routine. Each pass has a register of its own, to start from the same
  // value.
  uint32_t reg = 0x1234, back = 0x1234;
  zv::Scramble(reg, bytes, 4);
  zv::Scramble(back, bytes, 4);
  EXPECT_EQ(bytes[3], 4);
}

TEST_F(ZvExtras, DebugDumpWritesOneSectionPerModuleAndTwoMore) {
  std::string prefix = (Dir / "dumps_").string();
  EXPECT_EQ(ZV_SaveDebugDump(0, prefix.c_str()), ZV_ERROR_DEVICE_NOT_OPEN);
  // The index is still closed here, yet the answer is the argument error: the prefix length is
  // checked before the open state.
  EXPECT_EQ(ZV_SaveDebugDump(0, std::string(219, 'a').c_str()), ZV_ERROR_INVALID_ARGUMENT_2);
  Init(0);
  ASSERT_EQ(ZV_SaveDebugDump(0, prefix.c_str()), 0);
  std::filesystem::path file;
  for (auto& e : std::filesystem::directory_iterator(Dir))
    if (e.path().filename().string().rfind("dumps_ZentavoskDbgDump_", 0) == 0) file = e.path();
  ASSERT_FALSE(file.empty());
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  size_t at = 0;
  int sections = 0;
  // Each section starts with a 28-byte header: a plain 4-byte seed, then 24 bytes scrambled from
  // that seed. The length field counts only what follows the header, so the next section begins at
  // 28 + length.
  while (at + 28 <= data.size()) {
    uint32_t seed;
    std::memcpy(&seed, &data[at], 4);
    uint8_t header[28];
    std::memcpy(header, &data[at], 28);
    uint32_t reg = seed;
    zv::Scramble(reg, header + 4, 24);
    uint32_t marker, length;
    uint16_t section, last;
    std::memcpy(&marker, header + 4, 4);
    std::memcpy(&section, header + 12, 2);
    std::memcpy(&last, header + 14, 2);
    std::memcpy(&length, header + 20, 4);
    EXPECT_EQ(marker, zv::kDumpMarker1);
    EXPECT_EQ(section, sections);
    EXPECT_EQ(last, 3);  // two modules: sections 0 to 3
    at += 28 + length;
    ++sections;
  }
  // A wrong length in a section would leave the walk short of the end or carry it past, so this
  // checks the lengths as well.
  EXPECT_EQ(at, data.size());
  EXPECT_EQ(sections, 4);
  S.Fault(0, "read", 0xF004, 0, 1);
  EXPECT_EQ(ZV_SaveDebugDump(0, prefix.c_str()), ZV_ERROR_USB_VCMD_FAIL);
  EXPECT_EQ(ZV_SaveDebugDump(0, (Dir / "missing" / "x").c_str()), ZV_ERROR_FILEOPEN_FAIL);
}

TEST_F(ZvExtras, WhiteRabbitFlashItems) {
  Init(2);
  const unsigned char mac[6] = {1, 2, 3, 4, 5, 6};
  unsigned char back[6] = {};
  ASSERT_EQ(ZV_WRabbitSetMAC(0, mac), 0);
  ASSERT_EQ(ZV_WRabbitGetMAC(0, back), 0);
  EXPECT_EQ(std::memcmp(mac, back, 6), 0);
  S.ClearLog(0);
  ASSERT_EQ(ZV_WRabbitSetMAC(0, mac), 0);
  EXPECT_EQ(S.CommandCount(0, 0x700), 1);  // read only: no erase, no write

  // 254 characters is the longest script accepted, and 255 is refused below.
  std::string script(254, 's');
  char text[256] = {};
  ASSERT_EQ(ZV_WRabbitSetInitScript(0, script.c_str()), 0);
  ASSERT_EQ(ZV_WRabbitGetInitScript(0, text), 0);
  EXPECT_EQ(std::string(text), script);
  EXPECT_EQ(ZV_WRabbitSetInitScript(0, std::string(255, 's').c_str()), ZV_ERROR_INVALID_ARGUMENT_2);
  // The literal is split because "c" and "d" are hex digits and would otherwise join the \xff
  // escape. What comes back ends before the 0xFF byte.
  ASSERT_EQ(ZV_WRabbitSetInitScript(0,
                                    "ab\xff"
                                    "cd"),
            0);
  ASSERT_EQ(ZV_WRabbitGetInitScript(0, text), 0);
  EXPECT_STREQ(text, "ab");

  // The names lie in four slots of 20 bytes, each holding at most 16 characters. A shorter name
  // comes back padded with spaces to 16, while "empty" marks a slot without a module: it comes
  // back unpadded and its values read as 0, so the 200 passed for it is gone.
  char names[80] = {};
  std::strcpy(names, "ABC");
  std::strcpy(names + 20, "empty");
  std::strcpy(names + 40, "0123456789abcdef");
  std::strcpy(names + 60, "A");
  int tx[4] = {1, 2, 3, 0}, rx[4] = {-1, -2, -3, 0}, alpha[4] = {100, 200, 300, 0};
  ASSERT_EQ(ZV_WRabbitSetSFPData(0, names, tx, rx, alpha), 0);
  char outNames[80];
  int otx[4], orx[4], oalpha[4];
  ASSERT_EQ(ZV_WRabbitGetSFPData(0, outNames, otx, orx, oalpha), 0);
  EXPECT_STREQ(outNames, "ABC             ");
  EXPECT_STREQ(outNames + 20, "empty");
  EXPECT_EQ(std::string(outNames + 40, 16), "0123456789abcdef");
  EXPECT_EQ(otx[0], 1);
  EXPECT_EQ(orx[2], -3);
  EXPECT_EQ(oalpha[1], 0);
  EXPECT_EQ(oalpha[2], 300);
  // The checksum of "A" padded with spaces and zero values.
  unsigned char page[256];
  ASSERT_EQ(S.FlashPage(0, 0, (0x100000 - 0x40000) / 256, page), 0);
  // "A" is 0x41 and 15 spaces of 0x20 add 0x1E0, together 0x221, whose low byte is 0x21.
  EXPECT_EQ(page[88 + 28], 0x21);
  std::strcpy(names, "0123456789abcdefg");
  EXPECT_EQ(ZV_WRabbitSetSFPData(0, names, tx, rx, alpha), ZV_ERROR_INVALID_ARGUMENT_2);
}

// The flash size that places the White Rabbit items is checked: when it cannot be read nothing
// is erased, since an erase at a wrong address would destroy the unit's stored records.
TEST_F(ZvExtras, WhiteRabbitRefusesWithoutAFlashSize) {
  // The items are placed 0x40000 below the end of the flash, so with a size of 0x8000 the
  // subtraction would go below zero.
  S.Set(0, "flash_size", "0x8000");  // too small to hold the items below it
  Init(2);
  const unsigned char mac[6] = {1, 2, 3, 4, 5, 6};
  S.ClearLog(0);
  EXPECT_EQ(ZV_WRabbitSetMAC(0, mac), ZV_ERROR_EEPROM_F13);
  EXPECT_EQ(ZV_WRabbitSetInitScript(0, "x"), ZV_ERROR_EEPROM_F14);
  // Not even the read that comes before a write is sent.
  EXPECT_EQ(S.CommandCount(0, 0x700), 0);
  unsigned char page[256];
  ASSERT_EQ(S.FlashPage(0, 0, (0x8000 + 4096) / 256, page), 0);
  // Erased flash reads as 0xFF, so another value here shows that the record's page was not erased.
  EXPECT_NE(page[4], 0xFF);  // the device record is untouched
}

TEST_F(ZvExtras, WhiteRabbitLinkModeTimeAndTerminal) {
  S.Set(0, "term_output", "abcdfe");
  Init(2);
  EXPECT_EQ(ZV_WRabbitInitLink(0, 2), ZV_ERROR_INVALID_ARGUMENT_2);
  ASSERT_EQ(ZV_WRabbitSetMode(0, 1, 0, 2), 0);
  EXPECT_EQ(LastCommand(0x24C), 6u);
  ASSERT_EQ(ZV_WRabbitSetTime(0, 1, 2), 0);
  unsigned hi = 0, lo = 0, w2 = 0;
  ASSERT_EQ(ZV_WRabbitGetTime(0, &hi, &lo, &w2), 0);
  EXPECT_EQ(hi, 1u);
  EXPECT_EQ(lo, 2u);
  char text[513];
  int count = -1;
  ASSERT_EQ(ZV_WRabbitGetTermOutput(0, text, &count), 0);
  EXPECT_STREQ(text, "abcdef");  // words arrive byte-reversed: "dcba", "\0\0ef"
  EXPECT_EQ(count, 6);
  // A read that receives nothing leaves the buffer as it was, without writing a terminator, so a
  // caller has to go by the count and not by the text.
  std::strcpy(text, "keep");
  S.Fault(0, "short", 0xF024, 512, 1);  // nothing received
  ASSERT_EQ(ZV_WRabbitGetTermOutput(0, text, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_STREQ(text, "keep");
}

TEST_F(ZvExtras, ExternalFpgaLinks) {
  Init(2);
  EXPECT_EQ(ZV_ExtFPGAInitLink(0, 0, 0), ZV_ERROR_INVALID_OPTION);  // class 2, gateware 1.22
  // On the same unit a bad link number gets the argument error, so the arguments are checked
  // before the unit's abilities.
  EXPECT_EQ(ZV_ExtFPGAInitLink(0, 9, 0), ZV_ERROR_INVALID_ARGUMENT_2);
  ZV_CloseDevice(0);
  ASSERT_EQ(S.Reset((Globals() + "[unit 0]\npart = 517266\nmodule_map = 7\ngateware = 12.1\n").c_str()), 0);
  Init(2);
  ASSERT_EQ(ZV_ExtFPGAInitLink(0, 3, 1), 0);
  // The link number 3 goes into bits 4 to 7 and the last argument into the lowest bits, which
  // gives 0x31. In the mode command below, 3 << 3 | 2 gives 0x1A.
  EXPECT_EQ(LastCommand(0x288), 0x02000031u);
  ASSERT_EQ(ZV_ExtFPGASetMode(0, 2, 3), 0);
  EXPECT_EQ(LastCommand(0x288), 0x0400001Au);
  EXPECT_EQ(ZV_ExtFPGAInitLink(0, 0, 2), ZV_ERROR_SFP_BUSY);  // White Rabbit status bit 0
  S.SetRegister(0, 0x04C, 0);
  // With link 0 set to 2, link 1 and White Rabbit are both refused. Setting link 0 back to 0 frees
  // them, as the calls below show.
  ASSERT_EQ(ZV_ExtFPGAInitLink(0, 0, 2), 0);
  EXPECT_EQ(ZV_ExtFPGAInitLink(0, 1, 0), ZV_ERROR_INVALID_ARGUMENT_2);
  EXPECT_EQ(ZV_WRabbitInitLink(0, 1), ZV_ERROR_SFP_BUSY);
  ASSERT_EQ(ZV_ExtFPGAInitLink(0, 0, 0), 0);
  EXPECT_EQ(ZV_ExtFPGAInitLink(0, 1, 0), 0);
  EXPECT_EQ(ZV_WRabbitInitLink(0, 1), 0);
  unsigned data = 0;
  ASSERT_EQ(ZV_ExtFPGAUserCommand(0, 0, 0x1234, &data), 0);
  EXPECT_EQ(data, 0xC0DE1234u);
  S.Fault(0, "read", 0x704, 0, 1);
  EXPECT_EQ(ZV_ExtFPGAUserCommand(0, 0, 1, &data), ZV_ERROR_USB_VCMD_FAIL);
  EXPECT_EQ(ZV_ExtFPGAResetStreamFifos(0), 0);  // the index is free again
  EXPECT_EQ(ZV_ExtFPGAUserCommand(0, 0, 1, nullptr), ZV_ERROR_INVALID_ARGUMENT_4);
}

}  // namespace
}  // namespace zvtest
