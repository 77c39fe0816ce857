/*
 * Runs the SPI transfers to the scan box's clock chip against a simulated DAQmx library and checks
 * them from both ends: the waveform that was put out, and the registers the simulated box then
 * holds. LastWave splits the recorded write into its three lines, and Frames turns these back into
 * command bytes. A command takes 160 samples, that is ten bytes of 16 samples each, and a waveform
 * of one or more commands closes with two extra samples. Failures are injected into single library
 * calls to check the return value, the error text and that no task stays behind.
 */
#include "devices/NISPIWrite.h"

#include <gtest/gtest.h>

#include <map>

#include "devices/NIControl.h"
#include "tests/devices/SimulatedDAQmx.h"

namespace vsk::ni {
namespace {

class NISPIWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSPIDeviceName("Dev1");
    // An empty function rather than nullptr: debug text is swallowed while a test runs, and
    // TearDown takes the function out again.
    SetDebugOutput([](const std::string&) {});
  }
  void TearDown() override { SetDebugOutput(nullptr); }

  // The last waveform put out on the link: select, clock and data-in, one vector each.
  struct TWave {
    std::vector<int> SS, SCK, MOSI;
  };
  TWave LastWave() {
    const test::TRecordedWrite w = FSim.LastWriteTo("SPI_MOSI");
    // The order of the channels decides which row of the write is which line: row 0 is select, row
    // 1 clock, row 2 data-in. If this order changes, the three At() calls below must change with
    // it.
    EXPECT_EQ(w.Channels, "Dev1/port0/line18, Dev1/port0/line17, Dev1/port0/line19");
    TWave wave;
    for (int64_t i = 0; i < w.SampsPerChan; ++i) {
      wave.SS.push_back(static_cast<int>(w.At(0, i)));
      wave.SCK.push_back(static_cast<int>(w.At(1, i)));
      wave.MOSI.push_back(static_cast<int>(w.At(2, i)));
    }
    return wave;
  }
  // The byte sent from sample `at` on: its bits are set up on the even samples.
  static int SentByte(const TWave& w, size_t at) {
    int b = 0;
    // The most significant bit comes first, two samples per bit. For 0x40 only k = 1 finds a one,
    // at sample at + 2. The clock is low on even samples and high on odd ones, so each bit is
    // there before its rising edge.
    for (int k = 0; k < 8; ++k) b = (b << 1) | w.MOSI.at(at + 2 * k);
    return b;
  }
  // The bytes of the command frames, skipping the deselected bytes in between.
  static std::vector<int> Frames(const TWave& w) {
    std::vector<int> bytes;
    // The bound drops the two closing samples: with 162 samples the last byte starts at 144, since
    // 160 + 16 is past the end. Select is low while the chip is addressed, so only bytes starting
    // with 0 are kept.
    for (size_t at = 0; at + 16 <= w.SS.size(); at += 16)
      if (w.SS[at] == 0) bytes.push_back(SentByte(w, at));
    return bytes;
  }
  test::SimulatedDAQmx FSim;
};

TEST_F(NISPIWrite, AStatusReadIsOneCommandOf162Samples) {
  EXPECT_EQ(PLLGetStatus(), 0x0F);
  const TWave w = LastWave();
  ASSERT_EQ(w.SS.size(), 162u);
  for (size_t i = 0; i < 160; ++i) {
    // Bytes 0 to 3 and 5 to 8 are selected; bytes 4 (samples 64 to 79) and 9 (144 to 159) are the
    // deselected gaps that end each half of the command.
    const bool selected = i < 64 || (i >= 80 && i < 144);
    ASSERT_EQ(w.SS[i], selected ? 0 : 1) << i;
    ASSERT_EQ(w.SCK[i], static_cast<int>(i % 2)) << i;
    if (!selected) {
      ASSERT_EQ(w.MOSI[i], 0) << i;
    }
  }
  // The link ends with all lines low, then deselected.
  EXPECT_EQ((std::vector<int>{w.SS[160], w.SCK[160], w.MOSI[160]}), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ((std::vector<int>{w.SS[161], w.SCK[161], w.MOSI[161]}), (std::vector<int>{1, 0, 0}));
  // The first four bytes select the bank by writing 0x00 to register 0x01; the other four address
  // register 0xFE and read it. 0x40 introduces a byte to write and 0x80 a byte to read, whose own
  // output byte is just 0x00.
  EXPECT_EQ(Frames(w), (std::vector<int>{0x00, 0x01, 0x40, 0x00, 0x00, 0xFE, 0x80, 0x00}));
  // Output and input start together and run on the same clock.
  EXPECT_EQ(
      FSim.Calls("DAQmxCfgDigEdgeStartTrig"),
      std::vector<std::string>{"DAQmxCfgDigEdgeStartTrig \"SPI_MOSI\" \"/Dev1/di/StartTrigger\" 10280"});
  // One call for each of the two tasks, output and input; both must agree on rate and sample count
  // for the answer to line up with the clock that was sent.
  EXPECT_EQ(FSim.Calls("DAQmxCfgSampClkTiming").size(), 2u);
  EXPECT_EQ(FSim.Calls("DAQmxCfgSampClkTiming").front(),
            "DAQmxCfgSampClkTiming \"SPI_MOSI\" \"\" 500000 10280 10178 162");
  EXPECT_EQ(FSim.TaskCount(), 0);
}

TEST_F(NISPIWrite, TheAnswerIsTakenFromEveryOtherInputSampleOfTheLastDataByte) {
  // Bits 7 .. 0 of the answer at input samples 130, 132, ..., 144 of a single read.
  std::vector<uint8_t> input(162, 0);
  const uint8_t answer = 0xA6;
  // 0xA6 is 1010 0110, so the ones land on samples 130, 134, 140 and 142. The last data byte goes
  // out from sample 128 on; its answer is read two samples later.
  for (int k = 0; k < 8; ++k) {
    input[130 + 2 * k] = (answer >> (7 - k)) & 1;
    input[131 + 2 * k] = 1;  // the odd samples are not looked at
  }
  EXPECT_EQ(GetByte(input.data() + 130), answer);
  input[131] = 0;
  input[129] = 1;
  EXPECT_EQ(GetByte(input.data() + 130), answer);
  // A value above 1 is not a set bit.
  input[130] = 2;
  // The 2 counts as 0, so bit 7 is lost and 0xA6 reads as 0x26.
  EXPECT_EQ(GetByte(input.data() + 130), answer & 0x7F);
}

TEST_F(NISPIWrite, ReadsWhatTheChipHoldsInEveryBank) {
  struct Case {
    uint8_t bank, reg, value;
  } cases[] = {
      {0x00, 0x2A, 0xA5}, {0x02, 0x6C, 0x01}, {0x03, 0x10, 0x80}, {0x0B, 0x24, 0xFF}, {0x09, 0x00, 0x00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.reg));
    FSim.SetBoxRegister(c.bank, c.reg, c.value);
    // 0x5A is none of the values in the table, so a read that reports success without storing
    // anything is caught.
    uint8_t data = 0x5A;
    ASSERT_TRUE(PLLRead(c.bank, c.reg, data));
    EXPECT_EQ(data, c.value);
  }
}

TEST_F(NISPIWrite, AWriteReadsTheRegisterBack) {
  ASSERT_TRUE(PLLWrite(0x03, 0x21, 0x5C));
  const TWave w = LastWave();
  // Two commands, 2 * 160 + 2: the closing samples come once per waveform, not once per command.
  // The write and its read-back therefore share one transfer.
  EXPECT_EQ(w.SS.size(), 322u);
  EXPECT_EQ(Frames(w), (std::vector<int>{0x00, 0x01, 0x40, 0x03, 0x00, 0x21, 0x40, 0x5C,  // write
                                         0x00, 0x01, 0x40, 0x03, 0x00, 0x21, 0x80, 0x00}));
  EXPECT_EQ(FSim.BoxRegister(0x03, 0x21), 0x5C);
}

TEST_F(NISPIWrite, TheWholeConfigurationGoesOutAsOneWaveform) {
  const int32_t before = FSim.BoxWriteCount();
  ASSERT_TRUE(PLLWriteall());
  EXPECT_EQ(FSim.Calls("DAQmxCreateTask \"SPI_MOSI\"").size(), 1u);
  const TWave w = LastWave();
  // Each row takes 480 samples, three times the length of a command, which makes 98402 samples for
  // the 205 rows.
  EXPECT_EQ(w.SS.size(), 205u * 480u + 2u);
  // Per row a bank select and the data of the write, and the bank select of the read-back.
  EXPECT_EQ(FSim.BoxWriteCount() - before, 3 * 205);
  std::map<std::pair<int, int>, int> last;
  // Rows go out in table order, so if a register occurs more than once the later row decides what
  // the chip holds; assigning into the map keeps just that one.
  for (const TPLLEntry& row : PLLRegisterTable()) last[{row.Bank, row.Reg}] = row.Data;
  for (const auto& [where, value] : last)
    EXPECT_EQ(FSim.BoxRegister(where.first, where.second), value) << where.first << "/" << where.second;
  // The telling rows of the table.
  const auto& t = PLLRegisterTable();
  // Row numbers count from 1, so row(205) is the last entry of the table.
  const auto row = [&](size_t n) { return std::vector<int>{t[n - 1].Bank, t[n - 1].Reg, t[n - 1].Data}; };
  EXPECT_EQ(row(1), (std::vector<int>{0x0B, 0x24, 0xD8}));
  EXPECT_EQ(row(3), (std::vector<int>{0x00, 0x0B, 0x74}));
  EXPECT_EQ(row(33), (std::vector<int>{0x01, 0x12, 0x02}));
  EXPECT_EQ(row(37), (std::vector<int>{0x01, 0x17, 0x02}));
  EXPECT_EQ(row(110), (std::vector<int>{0x02, 0x53, 0x07}));
  EXPECT_EQ(row(203), (std::vector<int>{0x00, 0x1C, 0x01}));
  EXPECT_EQ(row(205), (std::vector<int>{0x0B, 0x25, 0x02}));
  std::map<int, int> perBank;
  for (const TPLLEntry& r : t) ++perBank[r.Bank];
  // The counts add up to 205, the number of rows, so a row moved to another bank shows up even
  // though the total stays the same.
  EXPECT_EQ(perBank, (std::map<int, int>{
                         {0x00, 30}, {0x01, 20}, {0x02, 67}, {0x03, 73}, {0x09, 5}, {0x0A, 4}, {0x0B, 6}}));
}

TEST_F(NISPIWrite, DecodesTheChipsNameAndTheBoxIdentity) {
  struct Case {
    uint8_t regs[7];  // bank 0, registers 0x02 to 0x08
    const char* name;
  } names[] = {
      {{0x12, 0x34, 0x01, 0x02, 0x0A, 0x0B, 0x0C}, "Si3412B Rev.2 T.0A.0B.0C"},
      {{0x12, 0x34, 0x07, 0x00, 0x00, 0x01, 0xFF}, "Si3412 Rev.0 T.00.01.FF"},
      {{0x77, 0x66, 0x03, 0x0C, 0xA0, 0x00, 0x0D}, "Si6677D Rev.12 T.A0.00.0D"},
  };
  // The second register comes before the first, in hex: 0x12, 0x34 gives "3412". The third becomes
  // a letter, 0x01 a B and 0x03 a D, while 0x07 adds none. The revision is decimal (0x0C gives 12)
  // and the last three are two-digit hex.
  for (const Case& c : names) {
    for (int i = 0; i < 7; ++i) FSim.SetBoxRegister(0x00, 0x02 + i, c.regs[i]);
    EXPECT_EQ(GetPLLName(), c.name);
  }
  // The version is split by half bytes: 0x3A is major 3 and minor 10. The serial number starts
  // with its most significant byte at register 0x6D; the value used here has the top bit set, so
  // it fits only an unsigned 32-bit number.
  FSim.SetBoxRegister(0x02, 0x6B, 0x3A);
  FSim.SetBoxRegister(0x02, 0x6C, 0x03);
  const uint8_t serial[4] = {0x89, 0xAB, 0xCD, 0xEF};
  for (int i = 0; i < 4; ++i) FSim.SetBoxRegister(0x02, 0x6D + i, serial[i]);
  EXPECT_EQ(GetSerialNumber(), 0x89ABCDEFu);
  EXPECT_EQ(GetGalvantType(), 0x03);
  const THWVersion v = GetHWVersion();
  EXPECT_EQ(v.Major, 3);
  EXPECT_EQ(v.Minor, 10);
  // The box of another device, once the link is pointed there.
  FSim.Configure("TimeScale = 0\n[Dev1]\n[Dev2]\nScanBox = yes\nBoxSerial = 77\nBoxType = 0\n");
  // Serial number and type both differ from those set for Dev1, so an answer remembered from the
  // first device would fail.
  SetSPIDeviceName("Dev2");
  EXPECT_EQ(GetSerialNumber(), 77u);
  EXPECT_EQ(GetGalvantType(), 0);
}

TEST_F(NISPIWrite, DividersSetTheEvenDivisionAtOrBelowTheWish) {
  struct Case {
    int32_t wish;
    int32_t set;
    bool force;
    int32_t value;
  } cases[] = {
      {2, 2, true, 0},  {3, 2, false, 0},  {16, 16, false, 7},  {17, 16, false, 7},
      {0, 2, false, 0}, {-5, 2, false, 0}, {22, 22, false, 10}, {100000000, 100000000, false, 49999999}};
  // The register value is half the division less one: a wish of 17 is lowered to 16 and stored as
  // 7, and 22 is stored as 10. Wishes below 2 are raised to 2. Bit 0x04 is expected set for the
  // exact wish of 2; 3, 0 and -5 also end at 2, but with the bit clear.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wish);
    for (const bool output1 : {false, true}) {
      const int configReg = output1 ? 0x17 : 0x12, valueReg = output1 ? 0x53 : 0x50;
      // Other bits of the configuration stay as they are.
      FSim.SetBoxRegister(0x01, configReg, c.force ? 0x81 : 0x85);
      int32_t divider = c.wish;
      ASSERT_TRUE(output1 ? PLLSetDivider01(divider) : PLLSetDivider00(divider));
      // The argument is also a result: the caller gets back the division that was really set.
      EXPECT_EQ(divider, c.set);
      EXPECT_EQ(FSim.BoxRegister(0x01, configReg), c.force ? 0x85 : 0x81);
      EXPECT_EQ(FSim.BoxRegister(0x02, valueReg), c.value & 0xFF);
      EXPECT_EQ(FSim.BoxRegister(0x02, valueReg + 1), (c.value >> 8) & 0xFF);
      EXPECT_EQ(FSim.BoxRegister(0x02, valueReg + 2), (c.value >> 16) & 0xFF);
    }
  }
}

TEST_F(NISPIWrite, AConfigurationThatCannotBeReadIsNeverWrittenBack) {
  FSim.SetBoxRegister(0x01, 0x12, 0x82);
  FSim.SetBoxRegister(0x02, 0x50, 0x33);
  // Empties the call record so that the count of created tasks below covers this one attempt only.
  FSim.ClearJournal();
  FSim.InjectError("DAQmxReadDigitalLines", -200284);
  int32_t divider = 16;
  // The configuration is changed by reading it, altering one bit and writing it back. With the
  // read failed there is no basis for the other bits, so neither this register nor the divider
  // value may be touched.
  EXPECT_FALSE(PLLSetDivider00(divider));
  EXPECT_EQ(FSim.Calls("DAQmxCreateTask \"SPI_MOSI\"").size(), 1u) << "only the failed read went out";
  EXPECT_EQ(FSim.BoxRegister(0x01, 0x12), 0x82);
  EXPECT_EQ(FSim.BoxRegister(0x02, 0x50), 0x33);
  EXPECT_EQ(SPIErrorText().rfind("Error reading SPI : ", 0), 0u) << SPIErrorText();
  // A write that fails after a good read is reported too.
  FSim.InjectError("DAQmxWriteDigitalLines", -200077, 1);
  // A read puts out a waveform too, so the 1 lets that first write call pass and makes the next
  // one fail, the one carrying the new configuration.
  EXPECT_FALSE(PLLSetDivider00(divider));
}

TEST_F(NISPIWrite, EachFailingStepLeavesItsTextAndNoTask) {
  struct Case {
    const char* function;
    int32_t skip;
    const char* message;
  } cases[] = {
      {"DAQmxCreateTask", 0, "Error Creating SPI MOSI Task: "},
      {"DAQmxCreateTask", 1, "Error Creating SPI MISO Task: "},
      {"DAQmxCreateDOChan", 0, "Error Creating SPI Channel: "},
      {"DAQmxCreateDIChan", 0, "Error Creating SPI Channel: "},
      {"DAQmxWriteDigitalLines", 0, "Error writing SPI : "},
      {"DAQmxCfgDigEdgeStartTrig", 0, "Error set start trigger: "},
      {"DAQmxStartTask", 0, "Error Starting SPI MOSI Task: "},
      {"DAQmxStartTask", 1, "Error Starting SPI MISO Task: "},
      {"DAQmxReadDigitalLines", 0, "Error reading SPI : "},
  };
  // The skip count picks between calls of the same function: 0 hits the output task and 1 the
  // input task. Output is started first and waits for the input's start trigger, so swapping the
  // starts in the code would swap these two texts.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.skip));
    FSim.ClearFaults();
    FSim.InjectError(c.function, -200220, c.skip);
    EXPECT_EQ(PLLGetStatus(), 0) << "a failed status read gives 0";
    EXPECT_EQ(SPIErrorText().rfind(c.message, 0), 0u) << SPIErrorText();
    EXPECT_NE(SPIErrorText().find("Status Code: -200220"), std::string::npos) << "with the library's text";
    EXPECT_EQ(FSim.TaskCount(), 0);
    uint8_t data = 0x5A;
    // Injected anew because the status read above has used up the first fault.
    FSim.InjectError(c.function, -200220, c.skip);
    EXPECT_FALSE(PLLRead(0, 0xFE, data));
    EXPECT_EQ(data, 0x5A) << "only written by a transfer that ran";
  }
  FSim.ClearFaults();
  EXPECT_EQ(PLLGetStatus(), 0x0F);
  EXPECT_EQ(SPIErrorText(), "") << "a status read clears the last failure";
  // A failed identity read gives no name rather than a made-up one.
  FSim.InjectError("DAQmxReadDigitalLines", -200284, 3);
  // Three reads succeed before the fourth fails, so part of the name is already known at that
  // point; it must be dropped, not returned.
  EXPECT_EQ(GetPLLName(), "");
}

// A plain TEST without the fixture, so no simulated library object exists here. It needs a suite
// name of its own because googletest does not allow TEST and TEST_F in one suite.
TEST(NISPIWriteWithoutLibrary, SaysTheDriverIsMissing) {
  // A binding left over from an earlier test in the same process would hide the missing driver.
  UnloadNILib();
  SetDebugOutput([](const std::string&) {});
  EXPECT_EQ(PLLGetStatus(), 0);
  EXPECT_EQ(SPIErrorText(),
            "Error Creating SPI MOSI Task:  National Instruments driver not found (libnidaqmx.so)");
  SetDebugOutput(nullptr);
}

}  // namespace
}  // namespace vsk::ni
