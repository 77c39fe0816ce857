// The acquisition devices of the hardware start-up: the simulator's choice, the first scanner
// that connects, the TCSPC channel settings applied at connect and the simulator hook.

#include "instrument/startup/HardwareDevices.h"

#include <gtest/gtest.h>

#include <fstream>

#include "data/HeaderEntries.h"
#include "devices/FakeScanner.h"
#include "devices/SimulationTCSPC.h"
#include "devices/SimulatorInterface.h"
#include "devices/SimulatorScanner.h"
#include "foundation/Logging.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/foundation/FakeLibrary.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::ScopedEnv;
using test::TempFolder;

TTCSPCEntry SimulatedEntry() {
  std::string error;
  return TCSPCClassOf<TSimulationTCSPC>()->GetAvailableDevices(T3, error).at(0);
}

TEST(HardwareDevices, SimulatorChoice) {
  const TTCSPCList units = {{Zentavosk, "1000001", nullptr, 0}, {Zentavosk, "the SIMULATOR", nullptr, 1}};
  ASSERT_NE(FindSimulatorEntry(units), nullptr);
  EXPECT_EQ(FindSimulatorEntry(units)->DevIdx, 1);
  EXPECT_EQ(FindSimulatorEntry({units[0]}), nullptr);

  const TScannerList scanners = {{"4200", ScannerClassOf<TFakeScanner>("TFakeScanner")},
                                 {"Simulator", ScannerClassOf<TSimulatorScanner>("TSimulatorScanner")}};
  ASSERT_NE(FindSimulatorScanner(scanners), nullptr);
  EXPECT_EQ(FindSimulatorScanner(scanners)->ConnectIdent, "Simulator");
  EXPECT_EQ(FindSimulatorScanner({scanners[0]}), nullptr);
}

TEST(HardwareDevices, ConnectFirstScannerSaysWhenTheReplayStandsIn) {
  TempFolder folder;
  {
    THeaderEntries header;
    header.SetHeaderValue("ImgHdr_PixX", -1, htInt8, 32);
    header.AddEntry("Header_End", -1, htEmpty8);
    std::vector<uint8_t> bytes(static_cast<size_t>(header.GetHeaderAsBinary(nullptr, "DVTTTR")));
    ASSERT_GT(header.GetHeaderAsBinary(bytes.data(), "DVTTTR"), 0);
    std::ofstream(folder / "FAKETCSPC_1.wjf", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  CheckForFakeScanner(folder.Path());
  std::vector<std::string> lines;
  RegisterScanLogOutput([&](TScanSev sev, const std::string& text) {
    if (sev == ssWarn) lines.push_back(text);
  });
  const TScannerClass fake = ScannerClassOf<TFakeScanner>("TFakeScanner");
  // The first entry does not connect; the replay scanner does and says so.
  const std::unique_ptr<TScanner> scanner = ConnectFirstScanner({{"4209", fake}, {"4201", fake}});
  ASSERT_NE(scanner, nullptr);
  EXPECT_EQ(scanner->ConnectStr(), "4201");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "No scanner hardware connected: the replay scanner 4201 stands in and moves nothing");
  EXPECT_EQ(ConnectFirstScanner({{"4209", fake}}), nullptr);
  RegisterScanLogOutput(nullptr);
  ClearFakeScanner();
}

class TCSPCSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDataFolderCache();
    CreateSettingsManager();
  }
  void TearDown() override {
    CloseTCSPCAndScanners();
    FreeSettingsManager();
    ClearDataFolderCache();
  }
  TempFolder FTemp;
  ScopedEnv FData{"VESKARON_DATA", FTemp.Path().c_str()};
};

TEST_F(TCSPCSettingsTest, DefaultsAndStoredValuesReachTheChannels) {
  std::string error;
  ASSERT_TRUE(ConnectTCSPC(SimulatedEntry(), error)) << error;
  TTCSPCDevice* dev = ActiveTCSPC();
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->MeasMode(), T3);
  EXPECT_EQ(dev->Channel(0)->TriggerLevel(), -100);
  EXPECT_EQ(dev->Channel(1)->TriggerLevel(), 100);
  EXPECT_EQ(dev->Channel(6)->TriggerLevel(), 100);
  TSettingsManager& store = *HardwareSettings();
  EXPECT_EQ(store.GetInteger(TCSPCSettings().TovaselOffset, 0), 4000);
  EXPECT_EQ(store.GetInteger(TCSPCSettings().ExtSyncOffset, -1), 0);

  // What the settings hold is applied (and clamped by the driver) at the next connect.
  auto* offsets = dynamic_cast<TIntArraySetting*>(store.GetSettingsObject(TCSPCSettings().Offset));
  ASSERT_NE(offsets, nullptr);
  EXPECT_EQ(offsets->GetNumValues(), 7);
  offsets->SetValues(3, 250);
  auto* deadTimes = dynamic_cast<TIntArraySetting*>(store.GetSettingsObject(TCSPCSettings().DeadTime));
  deadTimes->SetValues(2, 100);
  CloseTCSPCAndScanners();
  FreeSettingsManager();
  CreateSettingsManager();
  ASSERT_TRUE(ConnectTCSPC(SimulatedEntry(), error)) << error;
  EXPECT_EQ(ActiveTCSPC()->Channel(3)->Offset(), 250);
  EXPECT_EQ(ActiveTCSPC()->Channel(2)->DeadTime(), 800);
  EXPECT_EQ(ActiveTCSPC()->Channel(0)->TriggerLevel(), -100);
}

// A unit whose inputs have a constant-fraction discriminator instead of a level trigger.
class TCFDUnit : public TSimulationTCSPC {
 protected:
  bool DoConnect(int32_t ADevIdx, TTCSPCMeasMode AMeasMode) override {
    FDevIdx = ADevIdx;
    FTCSPCType = Zentavosk;
    FMeasMode = AMeasMode;
    FBaseResolution = 1e-11;
    for (int32_t i = 0; i < 3; ++i) AddChannel(i, {cpHasCFD, cpHasOffset})->SetValue(paTriggerLevel, 7);
    return true;
  }

 public:
  // The unit's thread calls the overrides above: it ends before they go.
  ~TCFDUnit() override { FUnit.Stop(); }
};

TEST_F(TCSPCSettingsTest, TriggerLevelsGoOnlyToInputsWithALevelTrigger) {
  std::string error;
  ASSERT_TRUE(ConnectTCSPC(TTCSPCEntry{Zentavosk, "cfd", TCSPCClassOf<TCFDUnit>(), 0}, error)) << error;
  ASSERT_EQ(ActiveTCSPC()->GetNumChannels(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ActiveTCSPC()->Channel(i)->TriggerLevel(), 7) << i;
  // The offsets still reach every input.
  auto* offsets =
      dynamic_cast<TIntArraySetting*>(HardwareSettings()->GetSettingsObject(TCSPCSettings().Offset));
  ASSERT_NE(offsets, nullptr);
  EXPECT_EQ(offsets->GetNumValues(), 3);
}

TEST_F(TCSPCSettingsTest, UnderExternalSyncTheSyncInputTakesTheExternalSyncOffset) {
  std::string error;
  for (const bool external : {true, false}) {
    CreateSettingsManager();
    TSettingsManager& store = *HardwareSettings();
    store.SetInteger(store.RegisterInteger("TCSPC", "ExtSyncOffset", 0), 300);
    auto offsets = std::make_unique<TIntArraySetting>(0);
    offsets->SetNumValues(7);
    offsets->SetValues(0, 40);
    offsets->SetValues(1, 60);
    std::unique_ptr<TSettingsClass> setting = std::move(offsets);
    store.RegisterSettingsObject("TCSPC", "Offset", setting);
    GlobalExtSync = external;
    ASSERT_TRUE(ConnectTCSPC(SimulatedEntry(), error)) << error;
    GlobalExtSync = false;
    EXPECT_EQ(ActiveTCSPC()->Channel(0)->Offset(), external ? 300 : 40) << external;
    EXPECT_EQ(ActiveTCSPC()->Channel(1)->Offset(), 60) << external;
    CloseTCSPCAndScanners();
    FreeSettingsManager();
  }
  CreateSettingsManager();
}

TEST_F(TCSPCSettingsTest, ASecondConnectKeepsTheOffsetSettings) {
  std::string error;
  ASSERT_TRUE(ConnectTCSPC(SimulatedEntry(), error)) << error;
  const TTCSPCSettings first = TCSPCSettings();
  CloseTCSPCAndScanners();
  ASSERT_TRUE(ConnectTCSPC(SimulatedEntry(), error)) << error;
  EXPECT_NE(TCSPCSettings().ExtSyncOffset, kNoSetting);
  EXPECT_EQ(TCSPCSettings().ExtSyncOffset, first.ExtSyncOffset);
  EXPECT_EQ(TCSPCSettings().TovaselOffset, first.TovaselOffset);
}

TEST_F(TCSPCSettingsTest, AUnitThatDoesNotConnectLeavesTheActiveDevice) {
  std::string error;
  ASSERT_TRUE(ConnectTCSPC(SimulatedEntry(), error));
  TTCSPCDevice* before = ActiveTCSPC();
  EXPECT_FALSE(ConnectTCSPC(TTCSPCEntry{Zentavosk, "x", nullptr, 0}, error));
  EXPECT_EQ(error, "No TCSPC driver class");
  EXPECT_EQ(ActiveTCSPC(), before);
}

TEST(SimulatorHook, ReadyOnlyWithBothSimulatedDevices) {
  OnSimulatorInit = nullptr;
  EXPECT_FALSE(RunSimulatorInit());
  InstallSimulatorInit();  // no simulator: nothing installed
  EXPECT_FALSE(OnSimulatorInit);

  AcquisitionDevicesStartup();  // without the switch: no simulator
  EXPECT_EQ(SimulatorInterface(), nullptr);
  EXPECT_FALSE(OnSimulatorInit);
  SimulatorStartup(true);
  InstallSimulatorInit();
  auto tcspc = std::make_unique<TSimulationTCSPC>();
  ASSERT_TRUE(tcspc->Connect(1, T3));
  SetActiveTCSPC(std::move(tcspc));
  EXPECT_FALSE(RunSimulatorInit());
  auto scanner = std::make_unique<TSimulatorScanner>();
  ASSERT_TRUE(scanner->Connect("Simulator"));
  SetGalvoScanner(std::move(scanner));
  EXPECT_TRUE(RunSimulatorInit());
  EXPECT_TRUE(SimulatorInterface()->ReadyToWork());
  // Closing the devices unlinks them from the simulator.
  CloseTCSPCAndScanners();
  EXPECT_FALSE(SimulatorInterface()->ReadyToWork());
  AcquisitionDevicesShutdown();
  EXPECT_EQ(SimulatorInterface(), nullptr);
  EXPECT_FALSE(OnSimulatorInit);
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// The device interfaces' log lines reach the program log under their own sources, filtered by
// the program's level.
TEST(DeviceLogs, LinesGoToTheirSourcesAtTheLevelsTheyPass) {
  test::FakeLibrary library("accepted");
  ASSERT_TRUE(library.Load());
  test::TempFolder data;
  struct Case {
    const char* level;
    bool debug, info, warn, error;
  } cases[] = {{"-log=debug", true, true, true, true},
               {"-log=info", false, true, true, true},
               {"-log=warn", false, false, true, true},
               {"-log=error", false, false, false, true}};
  for (const Case& c : cases) {
    library.State().Lines.clear();
    library.State().Sources.clear();
    const std::vector<std::string> args = {c.level};
    LogStartup(data.Path().string() + "/", args);
    library.State().Lines.clear();
    ConnectDeviceLogs();
    const auto& sources = library.State().Sources;
    const auto handleOf = [&](const std::string& name) {
      return static_cast<uint64_t>(std::find(sources.begin(), sources.end(), name) - sources.begin() + 1);
    };
    TCSPCLogOut(tsDebug, "t debug");
    TCSPCLogOut(tsInfo, "t info");
    ScanLogOut(ssWarn, "s warn");
    ScanLogOut(ssError, "s error");
    std::vector<std::string> seen;
    for (const test::FakeLogLine& l : library.State().Lines) {
      const std::string source = l.Source == handleOf("TCSPC")     ? "TCSPC"
                                 : l.Source == handleOf("Scanner") ? "Scanner"
                                                                   : "?";
      seen.push_back(source + " " + std::to_string(l.Severity) + " " + l.Text);
    }
    std::vector<std::string> expected;
    if (c.debug) expected.push_back("TCSPC 1 t debug");
    if (c.info) expected.push_back("TCSPC 0 t info");
    if (c.warn) expected.push_back("Scanner -1 s warn");
    if (c.error) expected.push_back("Scanner -2 s error");
    EXPECT_EQ(seen, expected) << c.level;
  }
  LogShutdown();
}

}  // namespace
}  // namespace vsk
