/*
 * Checks the driver by the exact calls it makes to a fake library, and by the values, ranges and
 * error texts it reports back. FakeZVLibControl sets what the fake answers, makes single functions
 * fail and returns the calls recorded so far. Reading that record also empties it, so a comparison
 * covers the calls since the last reading, and a bare lib.Calls() discards what came before. The
 * first tests handle loading and searching themselves; the later ones share a fixture that
 * connects the unit at index 0.
 */
#include "devices/ZentavoskDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/devices/FakeDrivers.h"
#include "tests/devices/FakeZVLibControl.h"

namespace vsk {
namespace {

using test::FakeZVLibControl;
using test::LogCapture;
using test::TagList;
using ::testing::HasSubstr;
using ::testing::Not;

// Nothing here registers the driver: the class has to be in the list before the test starts.
TEST(ZentavoskDriver, RegistersItselfAtLoad) {
  bool found = false;
  for (TTCSPCDeviceClass c : RegisteredTCSPCClasses()) found |= c == TCSPCClassOf<TZentavoskDevice>();
  EXPECT_TRUE(found);
}

TEST(ZentavoskDriver, WithoutTheLibraryItListsNothing) {
  LoadZVLibFrom(test::FakeZVLib("no_measctrl"));
  std::string initError;
  EXPECT_TRUE(TCSPCClassOf<TZentavoskDevice>()->GetAvailableDevices(T3, initError).empty());
  // The text ends with a line break because the search collects its failures as lines of one
  // string.
  EXPECT_EQ(initError, "Unable to load ZVLib64.so\r\n");
  EXPECT_EQ(TZentavoskDevice::GetLibVersion(), "DLL not loaded");
  EXPECT_EQ(TZentavoskDevice::GetErrorText(-1), "DLL not loaded");
  TZentavoskDevice dev;
  EXPECT_FALSE(dev.Connect(0, T3));
  // Connect puts its own prefix before the text that GetErrorText gives without a library.
  EXPECT_EQ(dev.LastError(), "open error DLL not loaded");
  // The loaded library is shared by the process, so this variant is released before another test
  // loads its own.
  FreeZVLib();
}

TEST(ZentavoskDriver, SearchListsOpenableUnitsAndCollectsFailures) {
  FakeZVLibControl lib;
  // Old text in the argument must be cleared even when the search finds nothing to report.
  std::string initError = "stale";
  lib.Set("units", 0);
  EXPECT_TRUE(TZentavoskDevice::DoGetAvailableDevices(T3, initError).empty());
  EXPECT_EQ(initError, "");

  lib.Set("units", 2);
  // Indexes 0 and 1 can be opened and are listed. Index 5 is busy and is reported, with an empty
  // serial number, while indexes without a unit are passed over silently.
  lib.Set("busyindex", 5);
  const TTCSPCList list = TZentavoskDevice::DoGetAvailableDevices(T3, initError);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].Serial, "10000001");
  EXPECT_EQ(list[1].DevIdx, 1);
  EXPECT_EQ(list[1].TCSPCType, Zentavosk);
  EXPECT_EQ(list[1].FClass, TCSPCClassOf<TZentavoskDevice>());
  EXPECT_EQ(initError, "Zentavosk150(5) SN:  Error: ZV_ERROR_DEVICE_BUSY(-2)\r\n");
  // Every unit found is closed again.
  EXPECT_THAT(lib.Calls(), HasSubstr("ZV_OpenDevice(1)\nZV_CloseDevice(1)\nZV_OpenDevice(2)\n"));
  EXPECT_EQ(TZentavoskDevice::GetLibVersion(), "4.0");
}

// Connects one device to the fake library; the test picks the mode, and may change the fake's
// settings before it connects.
class ZentavoskTest : public ::testing::Test {
 protected:
  void ConnectIn(TTCSPCMeasMode mode) {
    ASSERT_TRUE(dev.Connect(0, mode)) << dev.LastError();
    // Discards the calls made while connecting, so that a test compares only its own.
    lib.Calls();
  }
  // Declared before dev and so destroyed after it: the library is still there when the device is
  // destroyed.
  FakeZVLibControl lib;
  TZentavoskDevice dev;
};

TEST_F(ZentavoskTest, ConnectRefusesBadIndexAndFailingUnits) {
  // 8 and -1 are refused before the library is called; 3 passes the index check and fails when the
  // library opens it.
  EXPECT_FALSE(dev.Connect(8, T3));
  EXPECT_EQ(dev.LastError(), "Illegal device index");
  EXPECT_FALSE(dev.Connect(-1, T3));
  EXPECT_EQ(lib.Calls(), "");

  EXPECT_FALSE(dev.Connect(3, T3));
  EXPECT_EQ(dev.LastError(), "open error ZV_ERROR_DEVICE_OPEN_FAIL");

  // A unit that opens but does not initialise is closed again.
  lib.Fail("ZV_Initialize", -36);
  // Drops the failed opening of unit 3 from the record.
  lib.Calls();
  EXPECT_FALSE(dev.Connect(0, T3));
  EXPECT_EQ(dev.LastError(), "ZV_ERROR_USB_VCMD_FAIL");
  EXPECT_EQ(lib.Calls(), "ZV_OpenDevice(0)\nZV_Initialize(0,3,0)\nZV_CloseDevice(0)\n");
  EXPECT_FALSE(dev.IsConnected());
}

TEST_F(ZentavoskTest, ConnectInT3BuildsTheChannelsWithTheirDefaults) {
  ConnectIn(T3);
  // Channel 0 is the sync input and channels 1 to 4 are the unit's four inputs.
  ASSERT_EQ(dev.NumChannels(), 5);
  EXPECT_EQ(dev.Channel(0)->TriggerLevel(), -100);
  EXPECT_EQ(dev.Channel(0)->TriggerEdgeRising(), 0);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(dev.Channel(i)->TriggerLevel(), 100) << i;
    EXPECT_EQ(dev.Channel(i)->TriggerEdgeRising(), 1) << i;
    EXPECT_TRUE(dev.Channel(i)->ChannelProperties().Contains(cpHasDeadTime));
  }
  // The default sync divider depends on the mode: 16 in T3, but 1 in T2.
  EXPECT_EQ(dev.GetValue(dpSyncDiv), 16);
  EXPECT_EQ(dev.GetValue(dpBinning), 0);
  EXPECT_EQ(dev.GetValue(dpOflCompression), 2);
  EXPECT_DOUBLE_EQ(dev.BaseResolution(), 5e-12);
  EXPECT_EQ(dev.TTTRRange(), (TValueRange{1048576, 1048576}));
  EXPECT_EQ(dev.HistoLengthRange(), (TValueRange{1, 65536}));
  EXPECT_EQ(dev.GetTTTRRecType(), 0x00010307u);
  EXPECT_EQ(dev.GetSerialNumber(), "10000000");
}

TEST_F(ZentavoskTest, ConnectSendsTheDefaultsInOrder) {
  // One input keeps the expected sequence short.
  lib.Set("inputs", 1);
  // Clears the bit 0x20 of the fake's usual features 0x3F, which stands for programmable dead
  // time, so no dead time call appears below.
  lib.Set("features", 0x1F);
  ASSERT_TRUE(dev.Connect(0, T2));
  // Level and edge share one library call but are set one after the other, so the call appears
  // twice. For the input the first carries the edge still at 0 and the second the default 1.
  // Channel 1 of the device is input 0 of the library.
  EXPECT_EQ(lib.Calls(),
            "ZV_OpenDevice(0)\nZV_Initialize(0,2,0)\nZV_SetSyncDiv(0,1)\n"
            "ZV_SetSyncEdgeTrg(0,-100,0)\nZV_SetSyncEdgeTrg(0,-100,0)\nZV_SetSyncChannelOffset(0,0)\n"
            "ZV_SetSyncChannelEnable(0,1)\n"
            "ZV_SetInputEdgeTrg(0,0,100,0)\nZV_SetInputEdgeTrg(0,0,100,1)\nZV_SetInputChannelOffset(0,0,0)\n"
            "ZV_SetInputChannelEnable(0,0,1)\n"
            "ZV_SetBinning(0,0)\nZV_SetOffset(0,0)\nZV_SetOflCompression(0,2)\nZV_SetSyncDiv(0,1)\n");
  // Without programmable dead time the inputs do not offer it.
  EXPECT_FALSE(dev.Channel(1)->ChannelProperties().Contains(cpHasDeadTime));
  EXPECT_EQ(dev.GetValue(dpSyncDiv), 1);
}

TEST_F(ZentavoskTest, ConnectInHistogramModeLeavesTheSyncEnableAlone) {
  ASSERT_TRUE(dev.Connect(0, HIST));
  const std::string calls = lib.Calls();
  EXPECT_THAT(calls, Not(HasSubstr("ZV_SetSyncChannelEnable")));
  // A stop count of 4294967295 fills all 32 bits, which the library's signed argument shows as -1;
  // the 0 before it means that stopping is off.
  EXPECT_THAT(calls, HasSubstr("ZV_SetStopOverflow(0,0,-1)\n"));
  EXPECT_TRUE(dev.Channel(0)->GetEnabled());
  EXPECT_EQ(dev.GetValue(dpStopOnOverflow), 4294967295);
}

TEST_F(ZentavoskTest, DeviceValuesAreClampedAndApplied) {
  ConnectIn(T3);
  // The rows run in order on one device, so a refused value leaves the one from the row before: 3
  // is refused after 4, and 4 stays. Out of range values are clamped, as 20 to 16. For the
  // overflow stop, 5 switches it on at 5, a too large value keeps it on at the limit, and a
  // negative one switches it off. The acquisition time makes no call, because it is not sent until
  // a measurement starts.
  struct Case {
    TDevParameter param;
    int64_t value;
    bool ok;
    int64_t stored;
    const char* call;  // "" when the library is not called
  } cases[] = {
      {dpSyncDiv, 20, true, 16, "ZV_SetSyncDiv(0,16)\n"},
      {dpSyncDiv, 4, true, 4, "ZV_SetSyncDiv(0,4)\n"},
      {dpSyncDiv, 3, false, 4, ""},
      {dpBinning, 40, true, 25, "ZV_SetBinning(0,25)\n"},
      {dpBinning, -2, true, 0, "ZV_SetBinning(0,0)\n"},
      {dpOffset, 200000000, true, 100000000, "ZV_SetOffset(0,100000000)\n"},
      {dpMarkerHoldOffTime, 30000, true, 25500, "ZV_SetMarkerHoldoffTime(0,25500)\n"},
      {dpTriggerOutPeriod, -5, true, 0, "ZV_SetTriggerOutput(0,0)\n"},
      {dpOflCompression, 300, true, 255, "ZV_SetOflCompression(0,255)\n"},
      {dpAcqTime, 0, true, 1, ""},
      {dpAcqTime, 500, true, 500, ""},
      {dpStopOnOverflow, 5, true, 5, "ZV_SetStopOverflow(0,1,5)\n"},
      {dpStopOnOverflow, 10000000000, true, 4294967295, "ZV_SetStopOverflow(0,1,-1)\n"},
      {dpStopOnOverflow, -3, true, 4294967295, "ZV_SetStopOverflow(0,0,-1)\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dev.SetValue(c.param, c.value), c.ok) << DevParameterName(c.param) << " " << c.value;
    EXPECT_EQ(dev.GetValue(c.param), c.stored) << DevParameterName(c.param) << " " << c.value;
    EXPECT_EQ(lib.Calls(), c.call) << DevParameterName(c.param) << " " << c.value;
  }
  // 3 lies within the divider's range, so it is not clamped but refused with a text of its own.
  dev.SetValue(dpSyncDiv, 3);
  EXPECT_EQ(dev.LastError(), "ZV_ERROR_INVALID_ARGUMENT_2");
  // A parameter number the driver does not handle gets the general argument error instead.
  EXPECT_FALSE(dev.SetValue(TDevParameter(9), 1));
  EXPECT_EQ(dev.LastError(), "ZV_ERROR_INVALID_ARGUMENT");
  EXPECT_EQ(dev.GetValueRange(dpBinning), (TValueRange{0, 25}));
  EXPECT_EQ(dev.GetValueRange(dpStopOnOverflow), (TValueRange{0, 4294967295}));
  // Setting the binning also reads the base resolution. When that fails the write fails, and the
  // stored binning stays at 0 from the table above.
  lib.Fail("ZV_GetBaseResolution", -36);
  EXPECT_FALSE(dev.SetValue(dpBinning, 2));
  EXPECT_EQ(dev.GetValue(dpBinning), 0);
}

TEST_F(ZentavoskTest, ChannelValues) {
  ConnectIn(T3);
  // Channel 2 of the device is input 1 in the library's calls.
  TTCSPCChannel& in2 = *dev.Channel(2);
  // Values carry over between rows here too: the level of 1200 from the first row is sent again
  // with each edge. A dead time of 50 is raised to 800, the smallest one used; 0 switches it off
  // and is stored as 0, although the call still carries 800.
  struct Case {
    TChanParameter param;
    int64_t value;
    bool ok;
    int64_t stored;
    const char* call;
  } cases[] = {
      {paTriggerLevel, 5000, true, 1200, "ZV_SetInputEdgeTrg(0,1,1200,1)\n"},
      {paTriggerEdge, 0, true, 0, "ZV_SetInputEdgeTrg(0,1,1200,0)\n"},
      {paTriggerEdge, 7, true, 7, "ZV_SetInputEdgeTrg(0,1,1200,0)\n"},
      {paChanOffset, -200000, true, -99999, "ZV_SetInputChannelOffset(0,1,-99999)\n"},
      {paDeadTime, 50, true, 800, "ZV_SetInputDeadTime(0,1,1,800)\n"},
      {paDeadTime, 200000, true, 160000, "ZV_SetInputDeadTime(0,1,1,160000)\n"},
      {paDeadTime, 0, true, 0, "ZV_SetInputDeadTime(0,1,0,800)\n"},
      {paEnabled, 0, true, 0, "ZV_SetInputChannelEnable(0,1,0)\n"},
      {paCFDLevel, 3, false, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in2.SetValue(c.param, c.value), c.ok) << ChanParameterName(c.param) << " " << c.value;
    EXPECT_EQ(in2.GetValue(c.param), c.stored) << ChanParameterName(c.param) << " " << c.value;
    EXPECT_EQ(lib.Calls(), c.call) << ChanParameterName(c.param) << " " << c.value;
  }
  // There is no constant fraction setting on this unit, and the channel reports its error through
  // the device.
  EXPECT_FALSE(in2.SetValue(paCFDZeroCross, 1));
  EXPECT_EQ(dev.LastError(), "Value not supported");
  // The range starts at 0 because 0 means off, even though the values from 1 to 799 end at 800.
  EXPECT_EQ(in2.GetValueRange(paDeadTime), (TValueRange{0, 160000}));

  // The sync input stays enabled outside T2 (the unit refuses the switch there).
  EXPECT_FALSE(dev.Channel(0)->SetEnabled(false));
  EXPECT_EQ(lib.Calls(), "");
  EXPECT_TRUE(dev.Channel(0)->GetEnabled());
  // The refusal concerns the enable switch alone; the offset of the sync input can still be set,
  // through a function of its own.
  EXPECT_TRUE(dev.Channel(0)->SetValue(paChanOffset, 12));
  EXPECT_EQ(lib.Calls(), "ZV_SetSyncChannelOffset(0,12)\n");

  // This channel names the device as its owner but is not one of the device's channels, so it has
  // no input to act on.
  TTCSPCChannel stray(&dev);
  EXPECT_FALSE(stray.SetValue(paChanOffset, 1));
  EXPECT_EQ(dev.LastError(), "Channel out of range");
}

TEST_F(ZentavoskTest, DeadTimeNeedsTheFeature) {
  lib.Set("features", 0x1F);
  ConnectIn(T3);
  // Refused before the library is called, and the stored dead time stays 0.
  EXPECT_FALSE(dev.Channel(1)->SetValue(paDeadTime, 1000));
  EXPECT_EQ(dev.LastError(), "ZV_ERROR_FUNCTION_MISSING");
  EXPECT_EQ(dev.Channel(1)->DeadTime(), 0);
  EXPECT_EQ(lib.Calls(), "");
}

TEST_F(ZentavoskTest, HistogramNeverWritesMoreThanTheCallerAskedFor) {
  ConnectIn(HIST);
  // The histogram length is the largest 1024 << code that fits the caller's buffer. 3000 and 3500
  // both give code 1 or 2048 bins, 4096 fits code 2 exactly, 65535 falls to code 5 or 32768, and
  // 100000 stops at code 6 or 65536. Below 1024 nothing fits and the read is refused.
  struct Case {
    int32_t length;
    bool ok;
    int32_t code;  // -1: no call
  } cases[] = {{3000, true, 1},   {3500, true, 1}, {4096, true, 2},  {65535, true, 5},
               {100000, true, 6}, {1024, true, 0}, {500, false, -1}, {0, false, -1}};
  for (const Case& c : cases) {
    constexpr uint32_t kGuard = 0xDEADBEEF;
    // 64 more words than the driver is told of, filled with a pattern, reveal any write past the
    // end. They also keep the buffer from being empty in the row with length 0.
    std::vector<uint32_t> buffer(static_cast<size_t>(std::max(c.length, 0)) + 64, kGuard);
    // The driver replaces the length by the number of bins it delivers, so it works on a copy of
    // the row's value.
    int32_t length = c.length;
    EXPECT_EQ(dev.GetHistogram(3, buffer.data(), length), c.ok) << c.length;
    if (c.code < 0) {
      EXPECT_EQ(dev.LastError(), "Illegal Buffer size");
      EXPECT_EQ(lib.Calls(), "") << c.length;
      // A refused length has no code, and shifting by -1 below would be undefined.
      continue;
    }
    EXPECT_EQ(length, 1024 << c.code) << c.length;
    EXPECT_LE(length, c.length);
    EXPECT_EQ(lib.Calls(), "ZV_SetHistoLen(0," + std::to_string(c.code) + ")\nZV_GetHistogram(0,2)\n");
    // The fake's last bin holds the length, which shows that the histogram was filled to its end.
    EXPECT_EQ(buffer[length - 1], static_cast<uint32_t>(length));
    // Starts at the delivered length, not at the requested one: with 3000 asked and 2048
    // delivered, the words from 2048 on must be untouched.
    for (size_t i = length; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kGuard) << c.length << " at " << i;
  }
}

TEST_F(ZentavoskTest, TimeTagReadsNeedAFullBlock) {
  ConnectIn(T3);
  std::vector<uint32_t> buffer(TZentavoskDevice::kTTTRBlockRecords);
  // One record short of a block is refused without a library call.
  int32_t count = TZentavoskDevice::kTTTRBlockRecords - 1;
  EXPECT_FALSE(dev.GetTTTRData(buffer.data(), count));
  EXPECT_EQ(dev.LastError(), "Illegal Buffer size");
  EXPECT_EQ(lib.Calls(), "");

  lib.Set("fiforecords", 10);
  // The count goes in as the room in the buffer and comes out as the records read, so it is set
  // anew before each read.
  count = TZentavoskDevice::kTTTRBlockRecords;
  ASSERT_TRUE(dev.GetTTTRData(buffer.data(), count));
  EXPECT_EQ(count, 10);
  EXPECT_EQ(buffer[9], 0x10000009u);
  lib.Fail("ZV_ReadFiFo", -37);
  count = TZentavoskDevice::kTTTRBlockRecords;
  EXPECT_FALSE(dev.GetTTTRData(buffer.data(), count));
  // The driver has no name for the code -37, unlike -36 in the tests above.
  EXPECT_EQ(dev.LastError(), "ZV_ERROR_UNKNOWN");
}

TEST_F(ZentavoskTest, RatesFlagsWarningsAndFeatures) {
  ConnectIn(T3);
  std::vector<int32_t> rates;
  ASSERT_TRUE(dev.GetAllCountRates(rates));
  // The first rate is the sync input's, so the list has the same order as the channels: entry 3 is
  // the rate of channel 3.
  EXPECT_EQ(rates, (std::vector<int32_t>{40000000, 1000, 2000, 3000, 4000}));
  int32_t rate = 0;
  ASSERT_TRUE(dev.GetCountRate(3, rate));
  EXPECT_EQ(rate, 3000);
  ASSERT_TRUE(dev.GetCountRate(0, rate));
  EXPECT_EQ(rate, 40000000);
  // One period at the sync rate of 40 MHz: 1 / 40000000 s is 25 ns.
  EXPECT_DOUBLE_EQ(dev.GetSyncPeriod(), 2.5e-8);
  EXPECT_DOUBLE_EQ(dev.GetResolution(), 40e-12);
  EXPECT_EQ(dev.GetFeatures(), TTCSPCFeatures::FromBits(0x3F));

  // Seven bits set give the seven flags.
  lib.Set("flags", 0x7F);
  EXPECT_EQ(dev.GetFlags(), (TTCSPCFlags{flOverflow, flFifoFull, flSyncLost, flRefLost, flSysError, flRunning,
                                         flEventsLost}));
  // Fifteen bits are set but ten warnings come out, so not every bit has a warning of its own.
  lib.Set("warnings", 0x7FFF);
  EXPECT_EQ(dev.GetWarnings(),
            (TTCSPCWarnings{waSyncZero, waSyncLow, waSyncHigh, waRateZero, waRateHigh, waRateRatio,
                            waDividerOverOne, waTimeSpanTooSmall, waOffsetNotNeeded, waUSB20Only}));

  lib.Fail("ZV_GetAllCountRates", -36);
  EXPECT_FALSE(dev.GetAllCountRates(rates));
  // After a failure the five rates of the earlier reading must be gone, so that they cannot be
  // taken for new ones.
  EXPECT_TRUE(rates.empty());
  lib.Fail("ZV_GetWarnings", -36);
  dev.GetFlags();
  // A failed reading of the warnings gives an empty set and leaves the last error as it was, so
  // the text is saved first to compare.
  const std::string before = dev.LastError();
  EXPECT_TRUE(dev.GetWarnings().Empty());
  EXPECT_EQ(dev.LastError(), before);
  lib.Fail("ZV_GetSyncPeriod", -36);
  // A failed reading gives 0, which a caller has to rule out before dividing by the period.
  EXPECT_EQ(dev.GetSyncPeriod(), 0);
}

TEST_F(ZentavoskTest, RunAndElapsedTime) {
  ConnectIn(T3);
  dev.SetValue(dpAcqTime, 1500);
  ASSERT_TRUE(dev.StartMeasurement());
  // The acquisition time set above reaches the library here, as an argument of the start.
  EXPECT_EQ(lib.Calls(), "ZV_StartMeas(0,1500)\n");
  EXPECT_TRUE(dev.GetIsRunning());
  EXPECT_DOUBLE_EQ(dev.GetElapsedTime(), 2.5);
  // The unit reports that its time is up. The device then no longer counts as running, yet
  // EndMeasurement still sends the stop.
  lib.Set("ctcstatus", 1);
  EXPECT_FALSE(dev.GetIsRunning());
  ASSERT_TRUE(dev.EndMeasurement());
  EXPECT_EQ(lib.Calls(), "ZV_StopMeas(0)\n");
  ASSERT_TRUE(dev.SetMarkerEnabled(1, true));
  // The call carries the states of all four markers after the device index, so changing marker 1
  // sends the stored states of the others along.
  EXPECT_EQ(lib.Calls(), "ZV_SetMarkerEnable(0,0,1,0,0)\n");
  ASSERT_TRUE(dev.SetMarkerEdgeRising(3, true));
  EXPECT_EQ(lib.Calls(), "ZV_SetMarkerEdges(0,0,0,0,1)\n");
}

TEST_F(ZentavoskTest, ModeChangeReappliesTheChannels) {
  lib.Set("inputs", 1);
  ConnectIn(T3);
  // A value that is not a default, to show below that the new mode receives the channel's stored
  // settings: the offset 33 is sent again.
  dev.Channel(1)->SetValue(paChanOffset, 33);
  dev.SetValue(dpBinning, 3);
  lib.Calls();
  ASSERT_TRUE(dev.SetMeasMode(T2));
  EXPECT_EQ(dev.MeasMode(), T2);
  // After the initialisation come the sync divider for T2, then the sync input, then the input.
  // Both edge calls of the input now carry 1, because the stored edge is used and not the start
  // value seen when connecting. The dead time is sent as off, since it is stored as 0.
  EXPECT_EQ(lib.Calls(),
            "ZV_Initialize(0,2,0)\nZV_SetSyncDiv(0,1)\n"
            "ZV_SetSyncEdgeTrg(0,-100,0)\nZV_SetSyncEdgeTrg(0,-100,0)\nZV_SetSyncDeadTime(0,0,800)\n"
            "ZV_SetSyncChannelOffset(0,0)\nZV_SetSyncChannelEnable(0,1)\n"
            "ZV_SetInputEdgeTrg(0,0,100,1)\nZV_SetInputEdgeTrg(0,0,100,1)\nZV_SetInputDeadTime(0,0,0,800)\n"
            "ZV_SetInputChannelOffset(0,0,33)\nZV_SetInputChannelEnable(0,0,1)\nZV_SetBinning(0,1)\n");
  // Differs from the T3 type 0x00010307 in one digit, the 2 for the mode.
  EXPECT_EQ(dev.GetTTTRRecType(), 0x00010207u);
  // A failing re-initialisation keeps the mode and says nothing.
  lib.Fail("ZV_Initialize", -36);
  // Leaves a known error text behind, by which the check below can tell that the failed mode
  // change did not write one.
  dev.Channel(1)->SetValue(paCFDLevel, 0);
  EXPECT_FALSE(dev.SetMeasMode(HIST));
  EXPECT_EQ(dev.MeasMode(), T2);
  EXPECT_EQ(dev.LastError(), "Value not supported");
}

TEST_F(ZentavoskTest, SupportAndDebugText) {
  ConnectIn(T3);
  EXPECT_EQ(dev.GetSupportText(),
            "ZVLib64.so Version: 4.0\r\nZentavosk 150 with a lon 930021 2.0 10000000\r\n0.  1000 7");
  EXPECT_EQ(dev.GetDebugText(), "last error: none \n");
  lib.Fail("ZV_GetHardwareInfo", -21);
  // The version line is kept when the hardware cannot be asked; the error text takes the place of
  // the rest.
  EXPECT_EQ(dev.GetSupportText(), "ZVLib64.so Version: 4.0\r\nZV_ERROR_UNKNOWN");
}

TEST_F(ZentavoskTest, HeaderTagsOfAUnit) {
  // Created before the device is used, so that the message of PrepareMeasurement is caught.
  LogCapture log;
  ConnectIn(T3);
  TagList tags;
  ASSERT_TRUE(dev.PrepareMeasurement(tags.Callback()));
  EXPECT_EQ(std::get<std::string>(tags.Find("HW_Type")->Value), "Zentavosk");
  EXPECT_EQ(std::get<std::string>(tags.Find("HW_SerialNo")->Value), "10000000");
  EXPECT_EQ(std::get<int64_t>(tags.Find("HW_InpChannels")->Value), 4);
  EXPECT_EQ(std::get<int64_t>(tags.Find("TTResult_SyncRate")->Value), 40000000);
  EXPECT_EQ(std::get<int64_t>(tags.Find("HWSync_TrgLevel")->Value), -100);
  // Tag indexes count the inputs from 0, so index 3 is channel 4 of the device.
  EXPECT_EQ(std::get<int64_t>(tags.Find("HWInpChan_TrgEdge", 3)->Value), 1);
  EXPECT_EQ(std::get<int64_t>(tags.Find("HWInpChan_TdCode", 0)->Value), 0);
  // A setting that the unit does not support gets no tag at all, rather than one with the value 0.
  EXPECT_EQ(tags.Find("HWInpChan_CFDLevel", 0), nullptr);
  // In T3 the global resolution is the sync period, here 25 ns, while the other resolution is that
  // of the time bins.
  EXPECT_DOUBLE_EQ(std::get<double>(tags.Find("MeasDesc_GlobalResolution")->Value), 2.5e-8);
  EXPECT_DOUBLE_EQ(std::get<double>(tags.Find("MeasDesc_Resolution")->Value), 40e-12);
  EXPECT_EQ(std::get<int64_t>(tags.Find("TTResultFormat_TTTRRecType")->Value), 0x00010307);
  EXPECT_TRUE(log.Has("Zentavosk Prepare Measurement"));
}

TEST_F(ZentavoskTest, DisconnectClosesTheUnit) {
  ConnectIn(T3);
  dev.Disconnect();
  // Disconnecting closes the unit with a single call and sends no settings first.
  EXPECT_EQ(lib.Calls(), "ZV_CloseDevice(0)\n");
  EXPECT_FALSE(dev.IsConnected());
}

}  // namespace
}  // namespace vsk
