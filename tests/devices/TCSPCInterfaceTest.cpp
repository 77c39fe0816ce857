/*
 * Checks the device layer that the TCSPC drivers share, by driving it through a fake driver whose
 * answers and failures the tests set. A call is judged by its result and LastError, by the driver
 * calls recorded in Calls and by the captured log lines; an empty Calls shows that a request never
 * reached the driver. The fixture connects first and then clears Calls, so later expectations
 * cover only the step under test. The registry tests empty the process-wide list of driver classes
 * and refill it afterwards. The header tests collect the measurement tags through a callback.
 */
#include "devices/TCSPCInterface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "tests/devices/FakeDrivers.h"

namespace vsk {
namespace {

using test::FakeTCSPC;
using test::LogCapture;
using test::TagList;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class TCSPCDeviceTest : public ::testing::Test {
 protected:
  void ConnectIn(TTCSPCMeasMode mode) {
    ASSERT_TRUE(dev.Connect(0, mode));
    dev.Calls.clear();
  }
  LogCapture log;
  FakeTCSPC dev;
};

TEST_F(TCSPCDeviceTest, ConnectTwiceKeepsTheUnitOpen) {
  ConnectIn(T3);
  EXPECT_FALSE(dev.Connect(3, T3));
  EXPECT_EQ(dev.LastError(), "Already connected");
  EXPECT_TRUE(dev.IsConnected());
  EXPECT_EQ(dev.ConnectionIdx(), 3);
  EXPECT_TRUE(dev.Calls.empty());
  EXPECT_TRUE(log.Has("Fake try to connected, but already connected to SN1"));
  EXPECT_TRUE(log.Has("Fake Connect 0"));
  EXPECT_TRUE(log.Has("Fake Connected with SN1"));
}

TEST_F(TCSPCDeviceTest, UnconnectedOperationsRefuseWithoutCallingTheDriver) {
  uint32_t buffer[4];
  int32_t n = 4;
  int32_t rate = 0;
  std::vector<int32_t> rates{1, 2};
  // Each entry returns true only if the device did or reported something. The set-valued reads are
  // turned into that form with Empty(), so one loop can expect false and "Not connected" from the
  // whole table.
  const std::vector<std::pair<const char*, std::function<bool()>>> ops = {
      {"StartMeasurement", [&] { return dev.StartMeasurement(); }},
      {"GetIsRunning", [&] { return dev.GetIsRunning(); }},
      {"GetCountRate", [&] { return dev.GetCountRate(0, rate); }},
      {"GetAllCountRates", [&] { return dev.GetAllCountRates(rates); }},
      {"GetHistogram", [&] { return dev.GetHistogram(1, buffer, n); }},
      {"ClearHistogramMemory", [&] { return dev.ClearHistogramMemory(); }},
      {"GetTTTRData", [&] { return dev.GetTTTRData(buffer, n); }},
      {"SetValue", [&] { return dev.SetValue(dpOffset, 3); }},
      {"SetMarkerEnabled", [&] { return dev.SetMarkerEnabled(0, true); }},
      {"SetResolution", [&] { return dev.SetResolution(1e-9); }},
      {"GetFeatures", [&] { return !dev.GetFeatures().Empty(); }},
      {"GetFlags", [&] { return !dev.GetFlags().Empty(); }},
      {"GetWarnings", [&] { return !dev.GetWarnings().Empty(); }},
  };
  for (const auto& [name, op] : ops) {
    EXPECT_FALSE(op()) << name;
    EXPECT_EQ(dev.LastError(), "Not connected") << name;
  }
  EXPECT_TRUE(rates.empty());
  EXPECT_TRUE(dev.Calls.empty());
  EXPECT_TRUE(log.Lines.empty());

  EXPECT_EQ(dev.GetValue(dpOffset), 0);
  EXPECT_EQ(dev.GetResolution(), 0);
  EXPECT_EQ(dev.GetElapsedTime(), 0);
  EXPECT_EQ(dev.GetSerialNumber(), "not connected");
  EXPECT_EQ(dev.GetSupportText(), "Not connected.");
  EXPECT_EQ(dev.GetDebugText(), "Not connected.");
  EXPECT_FALSE(dev.SetMeasMode(T2));
  EXPECT_EQ(dev.LastError(), "No TCSPC connected");
  EXPECT_FALSE(dev.AutoSetSyncDiv());
  EXPECT_EQ(dev.LastError(), "not connected");
  EXPECT_EQ(dev.Channel(0), nullptr);

  EXPECT_FALSE(dev.EndMeasurement());
  EXPECT_EQ(dev.LastError(), "Not connected");
  EXPECT_TRUE(log.Has("Fake Measurement stop failed, No TCSPC connected"));
}

TEST_F(TCSPCDeviceTest, MarkerFlagsAreCheckedStoredAndPassedAsAll4) {
  ConnectIn(T3);
  EXPECT_FALSE(dev.SetMarkerEnabled(4, true));
  EXPECT_EQ(dev.LastError(), "MarkerIdx out of range (0..3): 4");
  EXPECT_FALSE(dev.SetMarkerEdgeRising(-1, true));
  EXPECT_EQ(dev.LastError(), "MarkerIdx out of range (0..3): -1");
  EXPECT_TRUE(dev.Calls.empty());
  EXPECT_FALSE(dev.GetMarkerEnabled(-1));
  EXPECT_FALSE(dev.GetMarkerEnabled(4));

  // The driver takes the four flags together. The second call has to send the stored flag 0 along
  // with the new flag 2, which gives true, false, true, false; sending only its own would switch
  // marker 0 back. Edges and enabled flags are kept apart.
  ASSERT_TRUE(dev.SetMarkerEdgeRising(0, true));
  ASSERT_TRUE(dev.SetMarkerEdgeRising(2, true));
  EXPECT_THAT(dev.MarkerArgs, ElementsAre(true, false, true, false));
  EXPECT_TRUE(dev.GetMarkerEdgeRising(2));
  EXPECT_FALSE(dev.GetMarkerEnabled(2));
  EXPECT_TRUE(log.Has("Fake Set Marker Edge Rising 2 to True"));
}

TEST_F(TCSPCDeviceTest, HistogramOnlyInHistogramMode) {
  ConnectIn(T3);
  uint32_t buffer[8];
  int32_t n = 8;
  EXPECT_FALSE(dev.GetHistogram(1, buffer, n));
  EXPECT_EQ(dev.LastError(), "TCSPC is not in Histogram measurement mode.");
  EXPECT_TRUE(log.Has("Fake cannot get histogram, not in Histo mode"));
  EXPECT_FALSE(dev.ClearHistogramMemory());
  EXPECT_TRUE(dev.Calls.empty());

  ASSERT_TRUE(dev.SetMeasMode(HIST));
  EXPECT_EQ(dev.MeasMode(), HIST);
  EXPECT_TRUE(dev.GetHistogram(1, buffer, n));
  EXPECT_TRUE(dev.ClearHistogramMemory());
}

TEST_F(TCSPCDeviceTest, ValuesAreKeptOnlyWhenTheDriverAccepts) {
  ConnectIn(T3);
  // The fake adds 1 to what it accepts, as a unit that rounds a setting would change it: 10 is
  // stored as 11 and 7 as 8, while the log shows the value asked for.
  dev.ValueCorrection = 1;
  EXPECT_TRUE(dev.SetValue(dpOffset, 10));
  EXPECT_EQ(dev.GetValue(dpOffset), 11);
  EXPECT_TRUE(dev.Channel(2)->SetValue(paChanOffset, 7));
  EXPECT_EQ(dev.Channel(2)->Offset(), 8);
  EXPECT_TRUE(log.Has("Fake Set device Parameter dpOffset  to 10"));
  EXPECT_TRUE(log.Has("Fake Set Channel 2 Value paChanOffset to 7"));

  dev.AcceptValues = false;
  EXPECT_FALSE(dev.SetValue(dpOffset, 50));
  EXPECT_EQ(dev.GetValue(dpOffset), 11);
  EXPECT_FALSE(dev.Channel(2)->SetEnabled(false));
  EXPECT_TRUE(dev.Channel(2)->GetEnabled());
}

TEST_F(TCSPCDeviceTest, SetResolutionPicksTheLargestBinningNotAboveTheValue) {
  ConnectIn(T3);
  // The base resolution is 5 ps and each binning step doubles it. 40 ps is step 3; 60 ps also
  // gives 3, because step 4 would be 80 ps and above the value. Values below 5 ps fall to 0, large
  // ones stop at 7, which is 640 ps.
  struct Case {
    double value;
    int64_t binning;
  } cases[] = {{1e-13, 0}, {5e-12, 0}, {8 * 5e-12, 3}, {8 * 5e-12 * 1.5, 3}, {1.0, 7}};
  for (const Case& c : cases) {
    ASSERT_TRUE(dev.SetResolution(c.value)) << c.value;
    EXPECT_EQ(dev.GetValue(dpBinning), c.binning) << c.value;
  }
  // An unchanged binning is not set again.
  dev.Calls.clear();
  dev.SetResolution(1.0);
  EXPECT_TRUE(dev.Calls.empty());
}

TEST_F(TCSPCDeviceTest, AutoSetSyncDivFollowsTheSyncRate) {
  ConnectIn(T3);
  // The limit of 11 MHz still belongs to divider 1; one count more goes straight to 16.
  struct Case {
    int32_t rate;
    int64_t divider;
  } cases[] = {{11000000, 1}, {11000001, 16}, {40000000, 16}, {5, 1}};
  for (const Case& c : cases) {
    dev.Rates[0] = c.rate;
    ASSERT_TRUE(dev.AutoSetSyncDiv());
    EXPECT_EQ(dev.GetValue(dpSyncDiv), c.divider) << c.rate;
  }
  // A rate of 0 says nothing about the divider, so the 4 stays and the call succeeds. A rate that
  // cannot be read makes it fail.
  dev.Rates[0] = 0;
  dev.SetValue(dpSyncDiv, 4);
  EXPECT_TRUE(dev.AutoSetSyncDiv());
  EXPECT_EQ(dev.GetValue(dpSyncDiv), 4);
  dev.FailRateAt = 0;
  EXPECT_FALSE(dev.AutoSetSyncDiv());
  EXPECT_TRUE(log.Has("Fake Error Get Countrate of 0: rate failed"));
}

TEST_F(TCSPCDeviceTest, AutoSetSyncDivInT2TakesTheMinimumWithoutARate) {
  ConnectIn(T2);
  // The rate read would fail, so success shows that T2 sets the divider to its minimum without
  // asking for the rate.
  dev.FailRateAt = 0;
  dev.SetValue(dpSyncDiv, 8);
  EXPECT_TRUE(dev.AutoSetSyncDiv());
  EXPECT_EQ(dev.GetValue(dpSyncDiv), 1);
}

TEST_F(TCSPCDeviceTest, RunningStateAndStart) {
  ConnectIn(T3);
  // Not started: the driver is not asked.
  EXPECT_FALSE(dev.GetIsRunning());
  EXPECT_TRUE(dev.Calls.empty());
  ASSERT_TRUE(dev.StartMeasurement());
  EXPECT_TRUE(dev.GetIsRunning());
  EXPECT_FALSE(dev.StartMeasurement());
  EXPECT_EQ(dev.LastError(), "Measurement already running");
  EXPECT_TRUE(log.Has("Fake Start Measurement, but measurement already running."));
  // A unit that stopped by itself reads as not running.
  dev.Running = false;
  EXPECT_FALSE(dev.GetIsRunning());
  ASSERT_TRUE(dev.EndMeasurement());
  dev.Calls.clear();
  EXPECT_FALSE(dev.GetIsRunning());
  EXPECT_TRUE(dev.Calls.empty());
}

TEST_F(TCSPCDeviceTest, DisconnectFreesTheChannels) {
  ConnectIn(T3);
  EXPECT_EQ(dev.NumChannels(), 5);
  dev.Disconnect();
  EXPECT_FALSE(dev.IsConnected());
  EXPECT_EQ(dev.NumChannels(), 0);
  EXPECT_TRUE(log.Has("Fake Disconnect SN1"));
}

TEST_F(TCSPCDeviceTest, ChannelCountRateIsZeroWhenUnreadable) {
  FakeTCSPC other;
  // A channel of a unit that is not connected. The rate is returned as a plain number, so 0 stands
  // both for no counts and for a read that failed.
  TTCSPCChannel lonely(&other);
  EXPECT_EQ(lonely.GetCountRate(), 0);
  ConnectIn(T3);
  EXPECT_EQ(dev.Channel(2)->GetCountRate(), 2000);
  dev.FailRateAt = 2;
  EXPECT_EQ(dev.Channel(2)->GetCountRate(), 0);
}

TEST_F(TCSPCDeviceTest, AllCountRatesStopAtTheFirstFailure) {
  ConnectIn(T3);
  std::vector<int32_t> rates;
  ASSERT_TRUE(dev.GetAllCountRates(rates));
  EXPECT_THAT(rates, ElementsAre(40000000, 1000, 2000, 3000, 4000));
  dev.FailRateAt = 2;
  dev.Calls.clear();
  EXPECT_FALSE(dev.GetAllCountRates(rates));
  // What was read before the failure stays in the list, so its length tells where it stopped;
  // channels 3 and 4 are not asked at all.
  EXPECT_THAT(rates, ElementsAre(40000000, 1000));
  EXPECT_THAT(dev.Calls, ElementsAre("Rate 0", "Rate 1", "Rate 2"));
  EXPECT_TRUE(log.Has("Fake Error Get all Countrates rate failed"));
}

TEST_F(TCSPCDeviceTest, FlagsWarningsAndFeaturesAreLogged) {
  ConnectIn(T3);
  EXPECT_TRUE(dev.GetFlags().Contains(flEventsLost));
  EXPECT_TRUE(log.Has("Fake get flags shows SysError"));
  EXPECT_TRUE(log.Has("Fake get flags shows EventsLost"));
  EXPECT_EQ(dev.GetFeatures(), (TTCSPCFeatures{feDLL, feMarker}));
  EXPECT_TRUE(log.Has("Fake Has Features DLL Marker "));
  EXPECT_EQ(dev.GetSupportText(), "support");
  EXPECT_TRUE(log.Has("Fake support text: support"));
  EXPECT_FALSE(dev.SaveDebugDump("/tmp"));
  EXPECT_EQ(dev.LastError(), "SaveDebugDump not implemented");
}

TEST(TCSPCTexts, FeaturesToString) {
  EXPECT_EQ(FeaturesToString({}), "");
  // The text follows the order of the set's bits, not that of the list it was built from, and each
  // name brings its own trailing blank.
  EXPECT_EQ(FeaturesToString({feMarker, feDLL}), "DLL Marker ");
  EXPECT_EQ(FeaturesToString(TTCSPCFeatures::FromBits(0x3F)), "DLL TTTR Marker LR TrgOut ProgDT ");
}

TEST(TCSPCTexts, DecodeWarnings) {
  FakeTCSPC dev;
  EXPECT_EQ(dev.DecodeWarnings({}), "");
  EXPECT_EQ(
      dev.DecodeWarnings({waOffsetNotNeeded}),
      "WARNING_OFFSET_UNNECESSARY:\nAn offset >0 is unnecessary at the current sync\nrate and resolution. "
      "Events will be dropped.\n\n");
  EXPECT_EQ(dev.DecodeWarnings({waDividerTooSmall}),
            "WARNING_DIVIDER_TOO_SMALL:\nThe sync divider is too small for the\ncurrent sync rate.\n\n");
  // Built with USB first, yet the sync warning leads, so the order is fixed by the set. Each
  // warning ends with an empty line, which separates it from the next.
  const std::string both = dev.DecodeWarnings({waUSB20Only, waSyncZero});
  EXPECT_EQ(both.find("WARNING_SYNC_RATE_ZERO:"), 0u);
  EXPECT_NE(both.find("\n\nWARNING_USB20_SPEED_ONLY:"), std::string::npos);
}

// ---- registry ----

struct Listing {
  // The search calls a static function of the class, before any instance exists, so the test
  // passes the answer through static members. They are shared by the instantiations of ListedTCSPC
  // and keep their values until a test sets them again.
  static inline std::function<TTCSPCList()> Answer;
  static inline std::string Error;
};
// N selects the behaviour: 1 throws a standard exception, 2 throws an int, which a handler for
// std::exception does not catch, and other values return the listing. Each N is a type of its own
// and so a registry entry of its own.
template <int N>
class ListedTCSPC : public FakeTCSPC {
 public:
  static std::string GetTCSPCTypeIdent() { return "Listed" + std::to_string(N); }
  static TTCSPCList DoGetAvailableDevices(TTCSPCMeasMode, std::string& initError) {
    if constexpr (N == 1) throw std::runtime_error("no bus");
    if constexpr (N == 2) throw 42;
    initError = Listing::Error;
    return Listing::Answer();
  }
  TTCSPCDeviceClass ClassType() const override { return TCSPCClassOf<ListedTCSPC<N>>(); }
};

// Works on an empty registry and gives the drivers registered at load back afterwards.
class TCSPCRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = RegisteredTCSPCClasses();
    ClearTCSPCClasses();
  }
  void TearDown() override {
    ClearTCSPCClasses();
    for (TTCSPCDeviceClass c : saved) RegisterTCSPCClass(c);
  }
  std::vector<TTCSPCDeviceClass> saved;
  LogCapture log;
};

TEST_F(TCSPCRegistryTest, RegistersOnce) {
  RegisterTCSPCClass(TCSPCClassOf<ListedTCSPC<0>>());
  RegisterTCSPCClass(TCSPCClassOf<ListedTCSPC<0>>());
  EXPECT_EQ(RegisteredTCSPCClasses().size(), 1u);
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_EQ(log.Lines[0].Text, "Listed0 registered.");
  EXPECT_EQ(log.Lines[0].Sev, tsDebug);
}

TEST_F(TCSPCRegistryTest, AFailingClassDoesNotHideTheOthers) {
  Listing::Error = "one bad unit\r\n";
  // Entries come back with the registered class whatever the driver put there; no-device entries drop out.
  Listing::Answer = [] {
    return TTCSPCList{
        {Zentavosk, "A1", nullptr, 0}, {NoVosk, "none", nullptr, 1}, {Zentavosk, "A2", nullptr, 5}};
  };
  // The two classes that throw come first, so the units of Listed0 are found only if the search
  // goes on after each exception.
  RegisterTCSPCClass(TCSPCClassOf<ListedTCSPC<1>>());
  RegisterTCSPCClass(TCSPCClassOf<ListedTCSPC<2>>());
  RegisterTCSPCClass(TCSPCClassOf<ListedTCSPC<0>>());
  std::string initError = "stale";
  const TTCSPCList found = SearchAvailableVosks(T3, initError);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Serial, "A1");
  EXPECT_EQ(found[1].DevIdx, 5);
  // The listing left the class reference null; the search fills it in, and the Create call below
  // depends on it.
  EXPECT_EQ(found[1].FClass, TCSPCClassOf<ListedTCSPC<0>>());
  EXPECT_EQ(initError, "one bad unit\r\n");
  EXPECT_TRUE(log.Has("Exception when searching for Vosks: std::runtime_error no bus"));
  EXPECT_TRUE(log.Has("Exception when searching for Vosks: unknown exception"));
  EXPECT_TRUE(log.Has("InitError of Listed0: one bad unit\r\n"));
  EXPECT_TRUE(log.Has("  found TCSPC A2"));
  EXPECT_EQ(log.Lines.back().Text, "End searching for available TCSPCs");

  // The class reference creates the right driver.
  auto created = found[0].FClass->Create();
  EXPECT_EQ(created->TCSPCTypeIdent(), "Listed0");
}

// ---- header tags ----

class TCSPCHeaderTest : public TCSPCDeviceTest {};

TEST_F(TCSPCHeaderTest, FourInputsWithCFDAndOffset) {
  ConnectIn(T3);
  dev.SetMarkerEnabled(1, true);
  TagList tags;
  ASSERT_TRUE(dev.PrepareMeasurement(tags.Callback()));
  // Built in the order in which the tags are written: four general tags, a pair for each marker,
  // the resolutions and the sync, four tags for each input, then the global resolution and the
  // record type.
  std::vector<std::string> expected = {"Measurement_Mode", "HW_Type", "HW_SerialNo", "HW_Markers"};
  for (int m = 0; m < 4; ++m) {
    expected.push_back("HWMarkers_Enabled");
    expected.push_back("HWMarkers_RisingEdge");
  }
  for (const char* n :
       {"HW_BaseResolution", "MeasDesc_BinningFactor", "MeasDesc_Resolution", "TTResult_SyncRate",
        "HWSync_CFDLevel", "HWSync_CFDZeroCross", "HWSync_Offset", "HW_InpChannels"})
    expected.push_back(n);
  for (int i = 0; i < 4; ++i)
    for (const char* n :
         {"TTResult_InputRate", "HWInpChan_CFDLevel", "HWInpChan_CFDZeroCross", "HWInpChan_Offset"})
      expected.push_back(n);
  for (const char* n :
       {"MeasDesc_GlobalResolution", "TTResultFormat_TTTRRecType"})
    expected.push_back(n);
  EXPECT_THAT(tags.Names(), ElementsAreArray(expected));

  EXPECT_EQ(std::get<int64_t>(tags.Find("Measurement_Mode")->Value), 3);
  EXPECT_EQ(std::get<std::string>(tags.Find("HW_Type")->Value), "Zentavosk");
  EXPECT_EQ(std::get<std::string>(tags.Find("HW_SerialNo")->Value), "SN1");
  EXPECT_EQ(std::get<int64_t>(tags.Find("HW_InpChannels")->Value), 4);
  EXPECT_EQ(std::get<bool>(tags.Find("HWMarkers_Enabled", 1)->Value), true);
  EXPECT_EQ(tags.Find("HWMarkers_Enabled", 1)->Type, vtBoolean);
  // Inputs are numbered from 0 in the tags while channel 0 of the device is the sync, so tag index
  // 3 is channel 4 with its rate of 4000, and index 4 does not exist.
  EXPECT_EQ(std::get<int64_t>(tags.Find("TTResult_InputRate", 3)->Value), 4000);
  EXPECT_NE(tags.Find("HWInpChan_Offset", 3), nullptr);
  EXPECT_EQ(tags.Find("HWInpChan_Offset", 4), nullptr);
  EXPECT_DOUBLE_EQ(std::get<double>(tags.Find("MeasDesc_GlobalResolution")->Value), 2.5e-8);
  EXPECT_EQ(std::get<int64_t>(tags.Find("TTResultFormat_TTTRRecType")->Value), 0x00010307);
  // Marker tags alternate, indexes 0, 0, 1, 1, ...
  for (int k = 0; k < 8; ++k) EXPECT_EQ(tags.Tags[4 + k].Index, k / 2);
  EXPECT_TRUE(log.Has("Fake Prepare Measurement"));
}

TEST_F(TCSPCHeaderTest, GlobalResolutionByModeAndSyncRate) {
  // In T3 the global resolution is the sync period, 1 / 40 MHz = 2.5e-8 s. A rate of 0 or one that
  // cannot be read gives 1.0 and the extra MeasDesc_InvalidSync tag. T2 and HIST use the base
  // resolution of 5 ps, so a sync rate of 0 does not matter there.
  struct Case {
    TTCSPCMeasMode mode;
    int32_t syncRate;
    int failRateAt;
    double global;
    bool invalid;
  } cases[] = {
      {T3, 40000000, -1, 2.5e-8, false}, {T3, 0, -1, 1.0, true},      {T3, 40000000, 0, 1.0, true},
      {T2, 40000000, -1, 5e-12, false},  {HIST, 0, -1, 5e-12, false},
  };
  for (const Case& c : cases) {
    FakeTCSPC d;
    ASSERT_TRUE(d.Connect(0, c.mode));
    d.Rates[0] = c.syncRate;
    d.FailRateAt = c.failRateAt;
    TagList tags;
    d.PrepareMeasurement(tags.Callback());
    EXPECT_DOUBLE_EQ(std::get<double>(tags.Find("MeasDesc_GlobalResolution")->Value), c.global) << c.mode;
    EXPECT_EQ(tags.Find("MeasDesc_InvalidSync") != nullptr, c.invalid) << c.mode;
    // Rates that could not be read are left out.
    EXPECT_EQ(tags.Find("TTResult_SyncRate") != nullptr, c.failRateAt != 0);
  }
}

TEST_F(TCSPCHeaderTest, UnconnectedDeviceWritesNoChannelTags) {
  ConnectIn(T3);
  dev.Disconnect();
  dev.PrepareResult = false;
  TagList tags;
  EXPECT_FALSE(dev.PrepareMeasurement(tags.Callback()));
  EXPECT_EQ(tags.Find("TTResult_SyncRate"), nullptr);
  EXPECT_EQ(tags.Find("HWSync_Offset"), nullptr);
  EXPECT_EQ(tags.Find("TTResult_InputRate", 0), nullptr);
  // The inputs are the channels without the sync; with no channels left this gives 0 - 1 = -1.
  EXPECT_EQ(std::get<int64_t>(tags.Find("HW_InpChannels")->Value), -1);
  EXPECT_EQ(std::get<std::string>(tags.Find("HW_SerialNo")->Value), "not connected");
  EXPECT_DOUBLE_EQ(std::get<double>(tags.Find("MeasDesc_GlobalResolution")->Value), 1.0);
  EXPECT_EQ(std::get<bool>(tags.Find("MeasDesc_InvalidSync")->Value), true);
  EXPECT_EQ(std::get<double>(tags.Find("MeasDesc_Resolution")->Value), 0.0);
}

TEST_F(TCSPCHeaderTest, EmptyCallbackStillPreparesTheDriver) {
  ConnectIn(T3);
  // The driver's own result comes back unchanged both ways, which shows that it is asked even when
  // there are no tags to write.
  dev.PrepareResult = false;
  EXPECT_FALSE(dev.PrepareMeasurement(nullptr));
  dev.PrepareResult = true;
  EXPECT_TRUE(dev.PrepareMeasurement(nullptr));
}

}  // namespace
}  // namespace vsk
