// The parameter map through Plugin_SetValue, Plugin_GetValue and Plugin_IdleFunction on a
// simulated laser driver.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "tests/plugins/laser/PluginHost.h"

namespace morvi::test {
namespace {

constexpr TPluginHandle kVuxd = 0x1000;  // driver A-100: VUX-D, three lasers
constexpr TPluginHandle kVux = 0x2000;   // driver B-200: VUX, two lasers

// Opens both drivers of the standard rack for each test. Opening writes a start state to the
// modules, so the journal and the events are cleared afterwards and a test sees just what its own
// calls cause.
class ParameterMap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host.Open(kVuxd, "A-100"), 0);
    ASSERT_EQ(host.Open(kVux, "B-200"), 0);
    host.ClearJournal();
    host.ClearEvents();
  }
  // GoogleTest builds a new fixture for each test, so the plug-in is loaded anew and no parameter
  // carries over from one test to the next.
  PluginHost host;
};

// A 4-byte value of either kind.
struct Value {
  // Picks the typed call for the write and the read. A double holds any int32_t and any float
  // exactly, so one field serves both kinds.
  bool IsFloat;
  double Number;
};
Value F(double v) {
  return {true, v};
}
Value I(int32_t v) {
  return {false, static_cast<double>(v)};
}

// Each case on a laser driver of its own, fresh from its start state.
TEST(ParameterMapTable, EveryIdWritesAndReadsAsSpecified) {
  // Result 3 is a read-only parameter, 4 an unknown one, and -9008 means that the channel has no
  // laser. Booleans read back as 0 or -1. A frequency is reached by dividing a base clock, and the
  // divider is rounded so that the request is not exceeded: 13 MHz gives 80/7 = 11.43 MHz although
  // 80/6 = 13.33 MHz is nearer, and 15 MHz gives 80/6, not 80/5 = 16 MHz.
  struct Case {
    int32_t id;
    std::optional<Value> write;  // none: not written
    int32_t writeResult;
    int32_t readResult;
    std::optional<Value> read;  // none: not compared
  } cases[] = {
      {1, F(40e6), 0, 0, F(40e6)},
      {1, F(13e6), 0, 0, F(static_cast<float>(80e6 / 7))},
      {2, I(1), 0, 0, I(1)},
      {2, I(5), 0, 0, I(0)},  // not a mode: the mode stays
      {3, I(-1), 0, 0, I(-1)},
      {3, I(7), 0, 0, I(-1)},  // any non-zero value is true
      {4, I(-1), 3, 0, I(0)},  // read-only
      {5, I(9), 3, 0, I(3)},
      {6, I(2), 0, 4, std::nullopt},
      {7, I(3), 0, 4, std::nullopt},
      {8, I(100), 0, 0, I(100)},
      {9, F(15e6), 0, 0, F(static_cast<float>(80e6 / 6))},
      {10, F(12.5), 0, 0, F(12.5)},
      {12, F(150), 0, 0, F(100)},  // clamped to 1000 thousandths
      {13, F(1), -9008, 0, F(0)},  // no laser on channel 3
      {20, I(-1), 0, 0, I(-1)},
      {22, I(0), 0, 0, I(0)},
      {23, I(-1), -9008, 0, I(0)},
      {30, I(-1), 0, 0, I(-1)},
      {37, I(-1), 0, 0, I(-1)},  // an output without a laser
      {40, F(2.5), 0, 0, F(2.5)},
      {47, F(-1.25), 0, 0, F(-1.25)},
      {100, I(-200), 0, 0, I(-200)},
      {101, I(-1), 0, 0, I(0)},  // nothing to synchronise while external sync is off
      {102, I(0), 0, 0, I(0)},
      {0, I(1), 4, 4, std::nullopt},
      {18, I(1), 4, 4, std::nullopt},
      {48, F(1), 4, 4, std::nullopt},
      {99, I(1), 4, 4, std::nullopt},
      {103, I(1), 4, 4, std::nullopt},
      {-1, I(1), 4, 4, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("id " + std::to_string(c.id));
    // Destroyed at the end of the round, before the next host is built. A shared host would let
    // one row's write show up in a later row's read.
    PluginHost fresh;
    ASSERT_EQ(fresh.Open(kVuxd, "A-100"), 0);
    if (c.write) {
      const int32_t r = c.write->IsFloat ? fresh.SetFloat(kVuxd, c.id, static_cast<float>(c.write->Number))
                                         : fresh.SetInt(kVuxd, c.id, static_cast<int32_t>(c.write->Number));
      EXPECT_EQ(r, c.writeResult);
    }
    int32_t r = -1;
    if (c.read && c.read->IsFloat) {
      // Exact comparison works because the expected double is rounded to float here, just as the
      // value that came through the 4-byte buffer was.
      EXPECT_EQ(fresh.GetFloat(kVuxd, c.id, &r), static_cast<float>(c.read->Number));
    } else {
      // Also taken by rows without an expected value: the number is then ignored, but the result
      // code is still checked below.
      const int32_t v = fresh.GetInt(kVuxd, c.id, &r);
      if (c.read) {
        EXPECT_EQ(v, static_cast<int32_t>(c.read->Number));
      }
    }
    EXPECT_EQ(r, c.readResult);
  }
}

TEST_F(ParameterMap, WritesOfTheFrequencyPickTheClockAndKeepTheCallersValue) {
  // The rows share one host, so their order matters. An empty trigMode means that the clock left
  // by the row before still fits. The last VUX row has to switch back to mode 2 (80 MHz) because
  // the row above it left mode 4 (20 MHz). At 1 Hz the divider stops at its largest value, 65535
  // on the VUX-D and 255 on the VUX, so the frequency in effect is about 305 Hz or 78 kHz.
  struct Case {
    TPluginHandle handle;
    float request;
    const char* trigMode;  // the mode write, or "" when the mode stays
    const char* burst;
    float inEffect;
  } cases[] = {
      {kVuxd, 40e6f, "", "MORVI2_VUXD_SetBurstValues 0 2 2 0 1", 40e6f},  // 80/2, not 40/1
      {kVuxd, 1e9f, "", "MORVI2_VUXD_SetBurstValues 0 2 1 0 1", 80e6f},   // the highest base clock
      {kVuxd, 1.0f, "MORVI2_VUXD_SetFreqTrigMode 0 2 4 0", "MORVI2_VUXD_SetBurstValues 0 2 65535 0 1",
       static_cast<float>(20e6 / 65535)},
      {kVux, 1.0f, "MORVI2_VUX_SetFreqTrigMode 1 2 4", "MORVI2_VUX_SetBurstValues 1 2 255 0 1",
       static_cast<float>(20e6 / 255)},
      {kVux, 40e6f, "MORVI2_VUX_SetFreqTrigMode 1 2 2", "MORVI2_VUX_SetBurstValues 1 2 2 0 1", 40e6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    host.ClearJournal();
    float value = c.request;
    // Called directly, not through SetFloat, which would pass a copy: the buffer must still hold
    // the request, not the frequency that was reached.
    ASSERT_EQ(host.SetValue(c.handle, 1, &value, 4), 0);
    EXPECT_EQ(value, c.request);
    // The prefix is matched from the start of the line, and the underscore after VUX keeps VUXD
    // lines out. SetBurstV likewise leaves out the SetBurstLengthArray lines.
    const std::vector<std::string> modes =
        host.Journal(c.handle == kVux ? "MORVI2_VUX_SetFreq" : "MORVI2_VUXD_SetFreq");
    const std::vector<std::string> bursts =
        host.Journal(c.handle == kVux ? "MORVI2_VUX_SetBurstV" : "MORVI2_VUXD_SetBurstV");
    // With an empty trigMode the list must be empty too, which proves that the clock was not
    // written again without need.
    EXPECT_EQ(modes, *c.trigMode ? std::vector<std::string>{c.trigMode} : std::vector<std::string>{});
    EXPECT_EQ(bursts, *c.burst ? std::vector<std::string>{c.burst} : std::vector<std::string>{});
    EXPECT_EQ(host.GetFloat(c.handle, 1), c.inEffect);
  }
  // ClearJournal leaves the log alone, so the line from the first row is still there.
  EXPECT_TRUE(host.Logged(lsInfo, "Set Frequency to 40000000.0"));
}

TEST(ParameterMapClocks, OnlyTheBaseClocksThatCouldBeReadAreOffered) {
  PluginHost host(R"(
[Driver 0]
Module 1 = VCY
Module 2 = VUX 80 0 20
Module 100 = VLY
[Driver 1]
Module 1 = VCY
Module 2 = VUX 0 40 20
Module 100 = VLY
)");
  constexpr TPluginHandle kFirst = 0x1, kSecond = 0x2;
  // The empty serial takes the first free driver. This handle therefore gets driver 0, and kSecond
  // gets driver 1 because driver 0 is then in use.
  ASSERT_EQ(host.Open(kFirst, ""), 0);
  EXPECT_TRUE(host.Logged(lsWarning, "MORVI2_VUX_DecodeFreqTrigMode() error: Value out of range"));
  // The clocks after the one that failed are missing too; what was read still serves.
  ASSERT_EQ(host.SetFloat(kFirst, 1, 1.0f), 0);
  // With 80 MHz as the one known clock, the largest VUX divider gives about 314 kHz. Had the 20
  // MHz clock been kept, the result would be 20e6 / 255.
  EXPECT_EQ(host.GetFloat(kFirst, 1), static_cast<float>(80e6 / 255));
  ASSERT_EQ(host.SetFloat(kFirst, 1, 20e6f), 0);
  EXPECT_EQ(host.Journal("MORVI2_VUX_SetBurstValues").back(), "MORVI2_VUX_SetBurstValues 0 2 4 0 1");

  ASSERT_EQ(host.Open(kSecond, ""), 0);
  // Here the first clock already fails, so none is known. Both the frequency and the test
  // frequency must answer with an error, as there is nothing to divide.
  EXPECT_EQ(host.SetFloat(kSecond, 1, 20e6f), 10);
  EXPECT_EQ(host.SetFloat(kSecond, 9, 20e6f), 10);
  EXPECT_EQ(host.ErrorText(10), "No internal clock of the Morvi2 oscillator known");
}

TEST_F(ParameterMap, TheTestFrequencyIsWorkedOutWithoutTouchingTheDevice) {
  // The requests cover a rounded divider (15 and 25 MHz), a value that 80 MHz cannot reach (1000
  // Hz would need a divider of 80000, above 65535), and one above the highest clock.
  for (const float request : {15e6f, 25e6f, 1000.0f, 2e9f}) {
    SCOPED_TRACE(request);
    // The round before ended with its request as the frequency, so the known 40 MHz is set again
    // for the check below.
    ASSERT_EQ(host.SetFloat(kVuxd, 1, 40e6f), 0);
    host.ClearJournal();
    ASSERT_EQ(host.SetFloat(kVuxd, 9, request), 0);
    const float test = host.GetFloat(kVuxd, 9);
    // Checked after both the write and the read of parameter 9, so neither may reach the device.
    EXPECT_TRUE(host.Journal().empty());
    EXPECT_EQ(host.GetFloat(kVuxd, 1), 40e6f);
    // The same request written as the frequency sets what the test gave.
    ASSERT_EQ(host.SetFloat(kVuxd, 1, request), 0);
    EXPECT_EQ(host.GetFloat(kVuxd, 1), test);
  }
}

// The host gives percent and the module takes thousandths, so 2.5 % is written as 25. While the
// output is off, a new value replaces the stored one. Enabling then writes just the last of them:
// 25 appears, the earlier 15 does not.
TEST_F(ParameterMap, IntensityIsStoredWhileTheOutputIsOffAndWrittenWhenOn) {
  ASSERT_EQ(host.SetFloat(kVuxd, 10, 1.5f), 0);
  EXPECT_EQ(host.GetFloat(kVuxd, 10), 1.5f);
  ASSERT_EQ(host.SetFloat(kVuxd, 10, 2.5f), 0);
  EXPECT_EQ(host.GetFloat(kVuxd, 10), 2.5f);
  EXPECT_TRUE(host.Journal("MORVI2_VLY_SetIntensityFineStep").empty());
  EXPECT_TRUE(host.Logged(lsInfo, "Set Intensity of Channel 0 to 25"));

  ASSERT_EQ(host.SetBool(kVuxd, 30, true), 0);
  EXPECT_EQ(host.Journal("MORVI2_VLY_SetIntensityFineStep"),
            std::vector<std::string>{"MORVI2_VLY_SetIntensityFineStep 0 100 25"});
  // Writes reach the laser module in the order they were made.
  for (const float percent : {10.0f, 20.0f, 30.0f, 0.0f}) ASSERT_EQ(host.SetFloat(kVuxd, 10, percent), 0);
  EXPECT_EQ(host.Journal("MORVI2_VLY_SetIntensityFineStep"),
            (std::vector<std::string>{
                "MORVI2_VLY_SetIntensityFineStep 0 100 25", "MORVI2_VLY_SetIntensityFineStep 0 100 100",
                "MORVI2_VLY_SetIntensityFineStep 0 100 200", "MORVI2_VLY_SetIntensityFineStep 0 100 300",
                "MORVI2_VLY_SetIntensityFineStep 0 100 0"}));
  ASSERT_EQ(host.SetFloat(kVuxd, 10, 40.0f), 0);
  ASSERT_EQ(host.SetBool(kVuxd, 30, false), 0);
  // Switching off writes intensity 0 to the module but must not overwrite the stored 40 %.
  EXPECT_EQ(host.Journal("MORVI2_VLY_SetIntensityFineStep").back(),
            "MORVI2_VLY_SetIntensityFineStep 0 100 0");
  EXPECT_EQ(host.GetFloat(kVuxd, 10), 40.0f);  // remembered for the next enable
}

// Parameter 20 + n belongs to the laser at address 100 + n, so 21 writes to module 101. The last
// argument is 0 for CW and 1 for pulsed.
TEST_F(ParameterMap, CWModeSwitchesThePulseParameters) {
  ASSERT_EQ(host.SetBool(kVuxd, 21, true), 0);
  EXPECT_EQ(host.Journal("MORVI2_VLY_SetPulseParameters"),
            std::vector<std::string>{"MORVI2_VLY_SetPulseParameters 0 101 7 0"});
  ASSERT_EQ(host.SetBool(kVuxd, 21, true), 0);  // already CW: nothing written
  EXPECT_EQ(host.Journal("MORVI2_VLY_SetPulseParameters").size(), 1u);
  EXPECT_EQ(host.GetInt(kVuxd, 21), -1);
  // Driver B-200 has lasers on channels 0 and 1, so channel 2 is refused.
  EXPECT_EQ(host.SetBool(kVux, 22, true), -9008);
}

// The last eight numbers of the call are the burst lengths of outputs 0 to 7. Entry 0 is 1
// throughout, and an enabled output after the first one gets a 1 of its own. With 0 and 2 on that
// is 1 0 1, with 1 added 1 1 1. Once output 0 goes off, output 1 is the first and its entry drops
// to 0, while output 2 keeps its 1.
TEST_F(ParameterMap, InterleavedModeGivesEveryFurtherOutputABurst) {
  ASSERT_EQ(host.SetInt(kVuxd, 2, 1), 0);
  ASSERT_EQ(host.SetBool(kVuxd, 30, true), 0);
  ASSERT_EQ(host.SetBool(kVuxd, 32, true), 0);
  EXPECT_EQ(host.Journal("MORVI2_VUXD_SetBurstLengthArray").back(),
            "MORVI2_VUXD_SetBurstLengthArray 0 2 1 0 1 0 0 0 0 0");
  ASSERT_EQ(host.SetBool(kVuxd, 31, true), 0);
  EXPECT_EQ(host.Journal("MORVI2_VUXD_SetBurstLengthArray").back(),
            "MORVI2_VUXD_SetBurstLengthArray 0 2 1 1 1 0 0 0 0 0");
  ASSERT_EQ(host.SetBool(kVuxd, 30, false), 0);
  EXPECT_EQ(host.Journal("MORVI2_VUXD_SetBurstLengthArray").back(),
            "MORVI2_VUXD_SetBurstLengthArray 0 2 1 0 1 0 0 0 0 0");
  // Back in mode 0 the burst of output 2 goes, though the output itself is still enabled.
  ASSERT_EQ(host.SetInt(kVuxd, 2, 0), 0);
  EXPECT_EQ(host.Journal("MORVI2_VUXD_SetBurstLengthArray").back(),
            "MORVI2_VUXD_SetBurstLengthArray 0 2 1 0 0 0 0 0 0 0");
}

TEST_F(ParameterMap, AlexModeNeedsTwoDifferentLasers) {
  // Channel 0 counts from 1 on the host's side: 0 is no channel.
  ASSERT_EQ(host.SetInt(kVuxd, 6, 0), 0);
  ASSERT_EQ(host.SetInt(kVuxd, 7, 2), 0);
  int32_t mode = 2;
  // The set-up fails on laser number 0, and the caller's buffer must keep the mode that was asked
  // for. Writing parameters 6 and 7 succeeds with unusable numbers too; they are judged when the
  // mode is set up.
  EXPECT_EQ(host.SetValue(kVuxd, 2, &mode, 4), 7);
  EXPECT_EQ(mode, 2);
  ASSERT_EQ(host.SetInt(kVuxd, 6, 2), 0);
  EXPECT_EQ(host.SetInt(kVuxd, 8, 100), 7);  // in mode 2 the set-up runs again: the same laser twice
  // Leaves mode 2 first, so that the last check enters it afresh with laser 2 given twice.
  ASSERT_EQ(host.SetInt(kVuxd, 2, 0), 0);
  EXPECT_EQ(host.SetInt(kVuxd, 2, 2), 7);
}

// Starts from a working pair in mode 2, so the bad number alone can cause the 7. Subtracting 1
// from INT32_MIN to get a zero-based channel would overflow, so such a number has to be refused
// before any arithmetic.
TEST_F(ParameterMap, AlexLaserNumbersOutsideTheChannelsAreRefused) {
  ASSERT_EQ(host.SetInt(kVuxd, 6, 1), 0);
  ASSERT_EQ(host.SetInt(kVuxd, 7, 2), 0);
  ASSERT_EQ(host.SetInt(kVuxd, 2, 2), 0);
  // Driver A-100 has channels 1..3; any other number, the extremes included, is no laser. In
  // mode 2 a new period sets the mode up again with the numbers as they are.
  for (const int32_t number : {INT32_MIN, -1, 0, 4, INT32_MAX}) {
    SCOPED_TRACE(number);
    // The number itself is accepted; the period write below is what finds it unusable.
    ASSERT_EQ(host.SetInt(kVuxd, 6, number), 0);
    EXPECT_EQ(host.SetInt(kVuxd, 8, 100), 7);
  }
}

TEST_F(ParameterMap, AlexModeAlternatesTwoLasersInCW) {
  ASSERT_EQ(host.SetFloat(kVuxd, 1, 40e6f), 0);
  ASSERT_EQ(host.SetInt(kVuxd, 6, 1), 0);
  ASSERT_EQ(host.SetInt(kVuxd, 7, 2), 0);
  ASSERT_EQ(host.SetInt(kVuxd, 8, 100), 0);
  ASSERT_EQ(host.SetFloat(kVuxd, 10, 50.0f), 0);
  // The parameters above are in place before this point, so the journal compared below holds
  // nothing but the calls of the mode change, in their order.
  host.ClearJournal();
  int32_t mode = 2;
  ASSERT_EQ(host.SetValue(kVuxd, 2, &mode, 4), 0);
  EXPECT_EQ(mode, 2);
  // 40 MHz and 100 us: 2000 pulses per half period.
  EXPECT_EQ(host.Journal(), (std::vector<std::string>{
                                "MORVI2_VUXD_SetBurstLengthArray 0 2 2000 0 0 0 0 0 0 2000",
                                "MORVI2_VLY_SetPulseParameters 0 100 7 0",
                                "MORVI2_VLY_SetIntensityFineStep 0 100 500",
                                "MORVI2_VLY_SetPulseParameters 0 101 7 0",
                                "MORVI2_VLY_SetIntensityFineStep 0 101 0",
                                "MORVI2_VUXD_SetOutNSyncEnable 0 2 195 1 1",
                            }));
  // The idle poll reports the outputs that the set-up enabled.
  ASSERT_EQ(host.IdleFunction(kVuxd), 0);
  // These are the set bits of the 195 above: 1 + 2 + 64 + 128 stands for outputs 0, 1, 6 and 7.
  for (const int32_t n : {0, 1, 6, 7}) {
    ASSERT_EQ(host.EventsFor(30 + n).size(), 1u) << n;
    EXPECT_EQ(host.EventsFor(30 + n)[0].AsInt(), -1);
  }
  EXPECT_TRUE(host.EventsFor(32).empty());

  // Leaving the mode: both lasers pulsed again, the ALEX outputs off.
  host.ClearJournal();
  ASSERT_EQ(host.SetInt(kVuxd, 2, 0), 0);
  EXPECT_EQ(host.Journal("MORVI2_VLY_SetPulseParameters"),
            (std::vector<std::string>{"MORVI2_VLY_SetPulseParameters 0 100 7 1",
                                      "MORVI2_VLY_SetPulseParameters 0 101 7 1"}));
  // The mask falls from 195 to 3: outputs 6 and 7 go off, while the two laser outputs 0 and 1 stay
  // enabled.
  EXPECT_EQ(host.Journal("MORVI2_VUXD_SetOutNSyncEnable").back(), "MORVI2_VUXD_SetOutNSyncEnable 0 2 3 1 1");
  EXPECT_EQ(host.Journal("MORVI2_VUXD_SetBurstLengthArray").back(),
            "MORVI2_VUXD_SetBurstLengthArray 0 2 1 0 0 0 0 0 0 0");
}

TEST_F(ParameterMap, AlexPeriodIsLimitedToWhatABurstCanCount) {
  // A half period may have at most 16777215 pulses. At 80 MHz that lasts 0.2097 s, so the longest
  // period is 419430 us; one second would need 40000000 pulses per half.
  struct Case {
    float frequency;
    int32_t period, inEffect;
  } cases[] = {
      {40e6f, 100, 100},
      {40e6f, 0, 1},             // 0 counts as 1 us
      {80e6f, 1000000, 419430},  // half of 1 s at 80 MHz needs more than 2^24 - 1 pulses
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    // Set before the period, because the longest period depends on the pulse frequency.
    ASSERT_EQ(host.SetFloat(kVuxd, 1, c.frequency), 0);
    host.ClearEvents();
    ASSERT_EQ(host.SetInt(kVuxd, 8, c.period), 0);
    // Right after the write the request reads back unchanged, even when it cannot be met. The idle
    // poll below then reports the period in effect, and from there on reads give that one.
    EXPECT_EQ(host.GetInt(kVuxd, 8), c.period);
    ASSERT_EQ(host.IdleFunction(kVuxd), 0);
    const std::vector<RecordedEvent> events = host.EventsFor(8);
    if (c.inEffect == c.period) {
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].AsInt(), c.inEffect);
      EXPECT_EQ(events[0].Handle, kVuxd);
      EXPECT_EQ(host.GetInt(kVuxd, 8), c.inEffect);
    }
  }
}

// A poll compares with what was last reported: the first finds nothing, the second reports both
// changes in the order of their ids, the third is silent again. Laser 102 set to CW shows as
// parameter 22 with -1.
TEST_F(ParameterMap, IdleReportsWhatChangedOnTheDevice) {
  ASSERT_EQ(host.IdleFunction(kVuxd), 0);
  EXPECT_TRUE(host.Events().empty());
  host.SetLaserLocked(0, 1);
  host.SetPulsed(0, 102, 0);
  ASSERT_EQ(host.IdleFunction(kVuxd), 0);
  const std::vector<RecordedEvent> events = host.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].ParamID, 4);
  EXPECT_EQ(events[0].AsInt(), -1);
  EXPECT_EQ(events[1].ParamID, 22);
  EXPECT_EQ(events[1].AsInt(), -1);
  for (const RecordedEvent& e : events) {
    EXPECT_EQ(e.Handle, kVuxd);
    EXPECT_EQ(e.Value.size(), 4u);
    EXPECT_EQ(e.ErrorCode, 0);
  }
  host.ClearEvents();
  ASSERT_EQ(host.IdleFunction(kVuxd), 0);
  EXPECT_TRUE(host.Events().empty());
  EXPECT_EQ(host.GetInt(kVuxd, 4), -1);
}

// Parameter 40 + n is the delay of output n, so 43 writes 12.5 for output 3. On a VUX the write is
// refused with the library's own code, yet a read succeeds and gives 0.
TEST_F(ParameterMap, CoarseDelaysNeedAVuxd) {
  ASSERT_EQ(host.SetFloat(kVuxd, 43, 12.5f), 0);
  EXPECT_EQ(host.Journal("MORVI2_VUXD_SetSeqOutputInfos"),
            std::vector<std::string>{"MORVI2_VUXD_SetSeqOutputInfos 0 2 3 1 0 0 12.5 0"});
  EXPECT_EQ(host.GetFloat(kVuxd, 43), 12.5f);
  EXPECT_TRUE(host.Logged(lsInfo, "Set Coarse Delay of Channel 3 to 12.5"));
  EXPECT_EQ(host.SetFloat(kVux, 40, 1.0f), -9019);
  int32_t r = -1;
  EXPECT_EQ(host.GetFloat(kVux, 40, &r), 0.0f);
  EXPECT_EQ(r, 0);
}

TEST_F(ParameterMap, SoftLockAndTriggerLevelReachTheirModules) {
  ASSERT_EQ(host.SetBool(kVux, 3, true), 0);
  ASSERT_EQ(host.SetInt(kVux, 100, 150), 0);
  // The second number is the slot: the soft lock goes to the VCY in slot 1, the trigger level to
  // the VUX in slot 2.
  EXPECT_EQ(host.Journal(), (std::vector<std::string>{"MORVI2_VCY_SetLaserSoftLock 1 1 1",
                                                      "MORVI2_VUX_SetTriggerLevel 1 2 150"}));
  EXPECT_TRUE(host.Logged(lsInfo, "Set SoftLock True"));
  EXPECT_TRUE(host.Logged(lsInfo, "Set Extern Level to 150 mV"));
  EXPECT_EQ(host.SetInt(kVux, 100, 99999), -9103);  // the library's range error comes back as it is
  // A refused write must not replace the remembered level.
  EXPECT_EQ(host.GetInt(kVux, 100), 150);
}

}  // namespace
}  // namespace morvi::test
