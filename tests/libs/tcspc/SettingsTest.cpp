// The setters: range, mode and capability checks with their codes, the commands they send, and
// that a value is kept only once the unit acknowledged it.

#include <algorithm>
#include <functional>
#include <vector>

#include "tests/libs/tcspc/SimFixture.h"

namespace zvtest {
namespace {

// Drives the setters of the library through its exported calls and checks both what they answer
// and what reaches the simulated unit. The first test runs a table of calls against one open
// device, and the rest look at command words, step conversion and injected faults. Init opens and
// initialises the unit and then empties its command log, so the counts and last words read later
// belong to the setters under test. Changes made with S.Set come before Init, and SetUp resets the
// simulation so that they don't carry over into the next test.
class ZvSettings : public SimTest {};

// One call with its expected answer. A case holds the whole call as a lambda because it may run
// twice, first on the open device and again after it is closed.
struct SetterCase {
  const char* Name;
  // The same argument can give different answers by mode: a binning of 24 is refused in T3 but
  // accepted in histogramming.
  int Mode;  // measurement mode initialised before the call
  std::function<int()> Call;
  // Expected code on the open device; 0 also selects the case for the second pass on the closed
  // one.
  int Result;
};

// Cases are sorted by mode through pointers into the table, run on the open device, and then the
// accepted ones are repeated after closing.
TEST_F(ZvSettings, CodesPerExport) {
  // The rows pin the order of checks as well as the limits. In T2 a binning of -1 answers the
  // argument code while 1 answers the mode code, so the range is checked before the mode. The
  // digit of an argument code counts the device index as the first argument.
  const SetterCase cases[] = {
      {"SyncDiv 16", 0, [] { return ZV_SetSyncDiv(0, 16); }, 0},
      {"SyncDiv 3", 0, [] { return ZV_SetSyncDiv(0, 3); }, ZV_ERROR_INVALID_ARGUMENT_2},
      {"SyncDiv 17", 0, [] { return ZV_SetSyncDiv(0, 17); }, ZV_ERROR_INVALID_ARGUMENT_2},
      {"SyncEdgeTrg", 0, [] { return ZV_SetSyncEdgeTrg(0, -1200, 1); }, 0},
      {"SyncEdgeTrg level", 0, [] { return ZV_SetSyncEdgeTrg(0, 1201, 1); }, ZV_ERROR_INVALID_ARGUMENT_2},
      {"SyncEdgeTrg edge", 0, [] { return ZV_SetSyncEdgeTrg(0, 0, 2); }, ZV_ERROR_INVALID_ARGUMENT_3},
      {"InputEdgeTrg -2", 0, [] { return ZV_SetInputEdgeTrg(0, -2, 0, 0); }, ZV_ERROR_INVALID_ARGUMENT_2},
      {"InputEdgeTrg 4", 0, [] { return ZV_SetInputEdgeTrg(0, 4, 0, 0); }, ZV_ERROR_INVALID_ARGUMENT_2},
      {"InputEdgeTrg edge", 0, [] { return ZV_SetInputEdgeTrg(0, 0, 0, 5); }, ZV_ERROR_INVALID_ARGUMENT_4},
      {"Hysteresis", 0, [] { return ZV_SetInputHysteresis(0, 1); }, 0},
      {"Hysteresis 2", 0, [] { return ZV_SetInputHysteresis(0, 2); }, ZV_ERROR_INVALID_ARGUMENT_2},
      {"SyncDeadTime off, 500", 0, [] { return ZV_SetSyncDeadTime(0, 0, 500); }, ZV_ERROR_INVALID_ARGUMENT_3},
      {"SyncDeadTime", 0, [] { return ZV_SetSyncDeadTime(0, 1, 160000); }, 0},
      {"InputDeadTime on 2", 0, [] { return ZV_SetInputDeadTime(0, 0, 2, 800); },
       ZV_ERROR_INVALID_ARGUMENT_3},
      {"SyncOffset", 0, [] { return ZV_SetSyncChannelOffset(0, -99999); }, 0},
      {"SyncOffset range", 0, [] { return ZV_SetSyncChannelOffset(0, 100000); }, ZV_ERROR_INVALID_ARGUMENT_2},
      {"InputOffset range", 0, [] { return ZV_SetInputChannelOffset(0, 0, -100000); },
       ZV_ERROR_INVALID_ARGUMENT_3},
      {"InputEnable", 0, [] { return ZV_SetInputChannelEnable(0, -1, 0); }, 0},
      {"SyncEnable in histogramming", 0, [] { return ZV_SetSyncChannelEnable(0, 0); }, ZV_ERROR_INVALID_MODE},
      {"SyncEnable in T3", 3, [] { return ZV_SetSyncChannelEnable(0, 0); }, ZV_ERROR_INVALID_MODE},
      {"SyncEnable in T2", 2, [] { return ZV_SetSyncChannelEnable(0, 0); }, 0},
      {"OflCompression", 2, [] { return ZV_SetOflCompression(0, 255); }, 0},
      {"OflCompression 256", 2, [] { return ZV_SetOflCompression(0, 256); }, ZV_ERROR_INVALID_ARGUMENT_2},
      {"Binning -1 in T2", 2, [] { return ZV_SetBinning(0, -1); }, ZV_ERROR_INVALID_ARGUMENT_2},
      {"Binning in T2", 2, [] { return ZV_SetBinning(0, 1); }, ZV_ERROR_INVALID_MODE},
      {"Binning 24 in T3", 3, [] { return ZV_SetBinning(0, 24); }, ZV_ERROR_INVALID_ARGUMENT_2},
      {"Binning 23 in T3", 3, [] { return ZV_SetBinning(0, 23); }, 0},
      {"Binning 24 in histogramming", 0, [] { return ZV_SetBinning(0, 24); }, 0},
      {"Binning 26", 8, [] { return ZV_SetBinning(0, 26); }, ZV_ERROR_INVALID_ARGUMENT_2},
      {"Offset in T2", 2, [] { return ZV_SetOffset(0, 10); }, ZV_ERROR_INVALID_MODE},
      {"Offset range", 0, [] { return ZV_SetOffset(0, 100000001); }, ZV_ERROR_INVALID_ARGUMENT_2},
      {"ClearHistMem in T3", 3, [] { return ZV_ClearHistMem(0); }, ZV_ERROR_INVALID_MODE},
      {"ClearHistMem in mode 8", 8, [] { return ZV_ClearHistMem(0); }, 0},
      {"StopOverflow count 0", 0, [] { return ZV_SetStopOverflow(0, 1, 0); }, ZV_ERROR_INVALID_ARGUMENT_3},
      {"StopOverflow max", 0, [] { return ZV_SetStopOverflow(0, 1, 4294967295u); }, 0},
      {"StopOverflow in T3", 3, [] { return ZV_SetStopOverflow(0, 1, 10); }, ZV_ERROR_INVALID_MODE},
      {"TriggerOutput range", 0, [] { return ZV_SetTriggerOutput(0, 16777216); },
       ZV_ERROR_INVALID_ARGUMENT_2},
      {"TriggerOutput", 0, [] { return ZV_SetTriggerOutput(0, 16777215); }, 0},
      {"MarkerEdges in histogramming", 0, [] { return ZV_SetMarkerEdges(0, 1, 0, 1, 0); },
       ZV_ERROR_INVALID_MODE},
      {"MarkerEdges edge3", 3, [] { return ZV_SetMarkerEdges(0, 1, 0, 2, 0); }, ZV_ERROR_INVALID_ARGUMENT_4},
      {"MarkerEnable en4", 3, [] { return ZV_SetMarkerEnable(0, 1, 0, 1, -1); }, ZV_ERROR_INVALID_ARGUMENT_5},
      {"MarkerHoldoff 25501", 3, [] { return ZV_SetMarkerHoldoffTime(0, 25501); },
       ZV_ERROR_INVALID_ARGUMENT_2},
      {"MarkerHoldoff -1", 3, [] { return ZV_SetMarkerHoldoffTime(0, -1); }, ZV_ERROR_INVALID_ARGUMENT_2},
      {"MeasControl 4 internal clock", 0, [] { return ZV_SetMeasControl(0, 4, 1, 1); },
       ZV_ERROR_INVALID_ARGUMENT_2},
      {"MeasControl 6", 0, [] { return ZV_SetMeasControl(0, 6, 1, 1); }, 0},
      {"MeasControl 7", 0, [] { return ZV_SetMeasControl(0, 7, 1, 1); }, ZV_ERROR_INVALID_ARGUMENT_2},
      {"MeasControl start edge 2", 0, [] { return ZV_SetMeasControl(0, 0, 2, 1); },
       ZV_ERROR_INVALID_ARGUMENT_3},
  };
  // Grouped by mode, in the table's order within each, so that every mode is initialised once.
  std::vector<const SetterCase*> byMode;
  // The pointers refer to the local array, which outlives both loops; no case or its lambda is
  // copied.
  for (const SetterCase& c : cases) byMode.push_back(&c);
  std::stable_sort(byMode.begin(), byMode.end(), [](auto* a, auto* b) { return a->Mode < b->Mode; });
  ASSERT_EQ(Open(), 0);
  // No case uses mode -1, so the first one triggers an initialisation.
  int mode = -1;
  for (const SetterCase* c : byMode) {
    if (c->Mode != mode) {
      ASSERT_EQ(ZV_Initialize(0, c->Mode, 0), 0);
      mode = c->Mode;
    }
    EXPECT_EQ(c->Call(), c->Result) << c->Name;
  }
  // The index is free after each refusal, and closed indices answer as closed.
  int count = 0;
  EXPECT_EQ(ZV_GetNumOfInputChannels(0, &count), 0);
  ZV_CloseDevice(0);
  // Refused cases are left out because their arguments or mode could be what answers. An accepted
  // call has nothing else wrong with it, so the closed device alone explains the new code.
  for (const SetterCase& c : cases) {
    if (c.Result == 0) {
      EXPECT_EQ(c.Call(), ZV_ERROR_DEVICE_NOT_OPEN) << c.Name;
    }
  }
}

// The gateware and features are set before Init, while the unit is still closed. Mode 6 of the
// measurement control is accepted in the table above but refused here as an argument, whereas the
// other two calls answer with the option code.
TEST_F(ZvSettings, MissingCapabilitiesAreRefused) {
  S.Set(0, "m0_gateware", "1.2");  // class 2, early gateware: no hysteresis, filters or mode 6
  S.Set(0, "m1_gateware", "1.2");
  S.Set(0, "features", "0x01");
  Init(0);
  EXPECT_EQ(ZV_SetInputHysteresis(0, 1), ZV_ERROR_INVALID_OPTION);
  EXPECT_EQ(ZV_SetTriggerOutput(0, 100), ZV_ERROR_INVALID_OPTION);
  EXPECT_EQ(ZV_SetMeasControl(0, 6, 1, 1), ZV_ERROR_INVALID_ARGUMENT_2);
  // A sum of 0 means that neither register was written: a refusal has to come before the command
  // is sent.
  EXPECT_EQ(S.CommandCount(0, 0x290) + S.CommandCount(0, 0x268), 0);
}

// Channel -1 stands for all inputs. Depending on the gateware it becomes one command for each of
// the four channels or a single broadcast.
TEST_F(ZvSettings, ChannelCommandsPerChannelOrBroadcast) {
  Init(0);
  ASSERT_EQ(ZV_SetInputEdgeTrg(0, -1, -100, 1), 0);
  EXPECT_EQ(S.CommandCount(0, 0x228), 4);
  EXPECT_EQ(S.CommandCount(0, 0x22C), 4);
  // The low byte holds the channel counted from 1, so the last of four inputs is 4. The level sits
  // in the upper half as 16-bit two's complement: -100 is 65536 - 100 = 65436, or 0xFF9C.
  EXPECT_EQ(LastCommand(0x228), 4u | (0xFF9Cu << 16));
  EXPECT_EQ(LastCommand(0x22C), 4u | (1u << 16));

  ZV_CloseDevice(0);
  S.Set(0, "gateware", "2.0");  // class 2 with major 2: broadcast commands
  Init(0);
  ASSERT_EQ(ZV_SetInputEdgeTrg(0, -1, 0, 0), 0);
  EXPECT_EQ(S.CommandCount(0, 0x228), 1);
  // 0xFF in the channel byte addresses all channels at once. A single channel is still sent by its
  // number, so input 2 gives 3 below.
  EXPECT_EQ(LastCommand(0x228) & 0xFF, 0xFFu);
  ASSERT_EQ(ZV_SetInputEdgeTrg(0, 2, 0, 0), 0);
  EXPECT_EQ(LastCommand(0x228) & 0xFF, 3u);
}

// The unit counts in steps of 5 ps here. The expected words show the rounding, the field positions
// and the limits of the conversion.
TEST_F(ZvSettings, TimesBecomeStepsOfTheBaseResolution) {
  Init(0);
  ASSERT_EQ(ZV_SetSyncChannelOffset(0, -99999), 0);
  // -99999 / 5 is -19999.8 and is cut towards zero to -19999. The mask keeps its low 16 bits
  // before the shift, so the sign bits don't spill out of the field.
  EXPECT_EQ(LastCommand(0x230), static_cast<unsigned>(-19999 & 0xFFFF) << 16);
  ASSERT_EQ(ZV_SetSyncChannelOffset(0, -3), 0);
  // -3 ps is less than one step and becomes 0; rounding down would give -1. The previous word was
  // not zero, so this also shows that a new command was sent.
  EXPECT_EQ(LastCommand(0x230), 0u);
  ASSERT_EQ(ZV_SetInputDeadTime(0, 1, 1, 160000), 0);
  // 160000 / 5 = 32000 steps fill the lower half, and input 1 appears as 2 in the upper half.
  EXPECT_EQ(LastCommand(0x280), 32000u | (2u << 16));
  ASSERT_EQ(ZV_SetOffset(0, 100), 0);
  // This offset is given in ns: 100 ns are 100000 ps, or 20000 steps.
  EXPECT_EQ(LastCommand(0x234), 20000u);
  // The step count must fit a 32-bit word, whose largest value is 4294967295. A tenth of this
  // offset gives 2e9 steps and passes below.
  EXPECT_EQ(ZV_SetOffset(0, 100000000), ZV_ERROR_INVALID_ARGUMENT_2);  // 2e10 steps of 5 ps
  ASSERT_EQ(ZV_SetOffset(0, 10000000), 0);
  EXPECT_EQ(LastCommand(0x234), 2000000000u);
  ASSERT_EQ(ZV_SetSyncDiv(0, 16), 0);
  // The divider is sent as an exponent plus one, not as its value: 16 is 2 to the power 4, hence
  // 5.
  EXPECT_EQ(LastCommand(0x214), 5u);
  // 199 lies within the limits tested in T3, so it is the histogramming mode that refuses it.
  ASSERT_EQ(ZV_SetMarkerHoldoffTime(0, 199), ZV_ERROR_INVALID_MODE);
}

// At a base resolution of 1 ps the longest dead time and offset no longer fit their 16-bit
// fields: they are refused instead of sent wrapped.
TEST_F(ZvSettings, StepsThatDoNotFitAreRefused) {
  S.Set(0, "resolution_ps", "1");
  Init(0);
  // With 1 ps steps the value is the step count, and 160000 exceeds 65535. The sync call has no
  // channel argument, so its time is argument 3 where the input call reports argument 4.
  EXPECT_EQ(ZV_SetSyncDeadTime(0, 1, 160000), ZV_ERROR_INVALID_ARGUMENT_3);
  EXPECT_EQ(ZV_SetInputDeadTime(0, 0, 1, 65536), ZV_ERROR_INVALID_ARGUMENT_4);
  EXPECT_EQ(ZV_SetInputDeadTime(0, 0, 1, 65535), 0);
  // Offsets are signed, so their 16-bit field ends at -32768 and 32767, unlike the unsigned dead
  // time.
  EXPECT_EQ(ZV_SetSyncChannelOffset(0, 99999), ZV_ERROR_INVALID_ARGUMENT_2);
  EXPECT_EQ(ZV_SetInputChannelOffset(0, -1, -32768), 0);
  EXPECT_EQ(ZV_SetInputChannelOffset(0, -1, -32769), ZV_ERROR_INVALID_ARGUMENT_3);
  // The sync offset goes to the same register, so this count also shows that the refused sync call
  // sent nothing.
  EXPECT_EQ(S.CommandCount(0, 0x230), 4);  // only the one that fits, once per channel
}

// Edges, enables and holdoff share one command word, so each setter must resend the kept values of
// the others. That makes a wrongly kept value visible in the next word.
TEST_F(ZvSettings, MarkerWordAndFailedMarkerCommandKeepsTheOldSetting) {
  Init(3);
  ASSERT_EQ(ZV_SetMarkerEdges(0, 1, 0, 1, 0), 0);
  // The top digit holds the edges with the first marker in the lowest bit, so 1, 0, 1, 0 reads 5.
  // The next digit is the enables, all on after initialising, and the low byte is the holdoff.
  EXPECT_EQ(LastCommand(0x244), 0x5F00u);
  ASSERT_EQ(ZV_SetMarkerHoldoffTime(0, 25500), 0);
  // 25500 is sent as 255 steps of 100, which fills the byte; this explains the upper limit of the
  // setter.
  EXPECT_EQ(LastCommand(0x244), 0x5FFFu);

  S.Fault(0, "ack", 0x244, 1, 1);
  EXPECT_EQ(ZV_SetMarkerEdges(0, 0, 0, 0, 0), ZV_ERROR_MB_ACK_FAIL);
  ASSERT_EQ(ZV_SetMarkerEnable(0, 1, 0, 0, 0), 0);
  // Had the refused edges been kept, the word would be 0x01FF.
  EXPECT_EQ(LastCommand(0x244), 0x51FFu);  // edges as acknowledged before, not as refused
}

// Each fault hits a single command, so a later call to the same setter can show what was kept.
TEST_F(ZvSettings, FailedCommandsAnswerTheirCodesAndKeepNothing) {
  Init(0);
  ASSERT_EQ(ZV_SetSyncDiv(0, 2), 0);
  S.Fault(0, "noack", 0x214, 0, 1);
  EXPECT_EQ(ZV_SetSyncDiv(0, 8), ZV_ERROR_MB_ACK_TIMEOUT);
  S.Fault(0, "write", 0x214, 0, 1);
  EXPECT_EQ(ZV_SetSyncDiv(0, 8), ZV_ERROR_USB_VCMD_FAIL);
  // The kept divider is still 2: with a 40 MHz sync it raises the divider warning.
  int sync = 0, rates[4] = {}, warnings = 0;
  ASSERT_EQ(ZV_GetAllCountRates(0, &sync, rates), 0);
  ASSERT_EQ(ZV_GetWarnings(0, &warnings), 0);
  // A divider of 2 leaves 20 MHz of the 40 MHz sync, while a wrongly kept 8 would leave 5 MHz.
  EXPECT_TRUE(warnings & 0x0200);
  S.Fault(0, "write", 0x44, 0, 1);
  EXPECT_EQ(ZV_SetOflCompression(0, 3), ZV_ERROR_USB_VCMD_FAIL);

  // A disabled channel reads 0 only when the enable command was acknowledged.
  S.Fault(0, "ack", 0x25C, 2, 1);
  EXPECT_EQ(ZV_SetInputChannelEnable(0, 1, 0), ZV_ERROR_MB_ACK_FAIL);
  int rate = 0;
  ASSERT_EQ(ZV_GetCountRate(0, 1, &rate), 0);
  EXPECT_EQ(rate, 100000);
  // The same call now succeeds, so the earlier failure came from the fault and not from its
  // arguments.
  ASSERT_EQ(ZV_SetInputChannelEnable(0, 1, 0), 0);
  ASSERT_EQ(ZV_GetCountRate(0, 1, &rate), 0);
  EXPECT_EQ(rate, 0);
}

}  // namespace
}  // namespace zvtest
