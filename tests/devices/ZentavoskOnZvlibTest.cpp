// The Zentavosk driver on the real TCSPC library, with the library's simulated unit below its
// device-access layer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "devices/ZentavoskDevice.h"
#include "devices/Zvlib.h"
#include "platform/DynamicLibrary.h"
#include "tests/devices/FakeDrivers.h"

namespace vsk {
namespace {

using test::TagList;
using ::testing::HasSubstr;

class ZentavoskOnZvlib : public ::testing::Test {
 protected:
  // The simulated units of a test.
  virtual std::string Units() { return "[unit 0]\n"; }

  void SetUp() override {
    static std::atomic<int> counter{0};
    dir = std::filesystem::temp_directory_path() /
          ("devices_zvlib_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    const std::string config = "lock_dir = " + dir.string() + "\nidle_wait_ms = 5\n" + Units();
    std::ofstream(dir / "sim.conf") << config;
    const std::string stub = std::string(VSK_BIN_DIR) + "/ZvSimUnit.so";
    ::setenv("VESKARON_ZVLIB_STUB", stub.c_str(), 1);
    ::setenv("VESKARON_ZVSIM_CONFIG", (dir / "sim.conf").c_str(), 1);
    LoadZVLibFrom(std::filesystem::path(VSK_BIN_DIR) / "ZVLib64.so");
    ASSERT_TRUE(ZVLibImportOK()) << ZVLibLoadProblem();

    std::string error;
    sim = DynamicLibrary::Open(stub, &error);
    ASSERT_TRUE(sim) << error;
    const EntryPoint table[] = {Entry("ZvSim_Reset", simReset), Entry("ZvSim_Set", simSet)};
    ASSERT_TRUE(BindEntryPoints(*sim, table, &error)) << error;
    // The first open of the process loads the simulated unit; then each test starts afresh.
    std::string serial;
    ZV_OpenDevice(7, serial);
    ZV_CloseAllDevices();
    ASSERT_EQ(simReset(config.c_str()), 0);
  }

  void TearDown() override {
    dev.Disconnect();
    ZV_CloseAllDevices();
    FreeZVLib();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::filesystem::path dir;
  std::unique_ptr<DynamicLibrary> sim;
  int (*simReset)(const char*) = nullptr;
  int (*simSet)(int, const char*, const char*) = nullptr;
  TZentavoskDevice dev;
};

class ZentavoskOnZvlibUnits : public ZentavoskOnZvlib {
  std::string Units() override {
    return "[unit 0]\nserial = 1000001\n[unit 2]\nserial = 1000003\n[unit 4]\nheld_elsewhere = 1\n";
  }
};

TEST_F(ZentavoskOnZvlibUnits, SearchFindsTheUnitsAndReportsTheBusyOne) {
  std::string initError;
  const TTCSPCList list = TCSPCClassOf<TZentavoskDevice>()->GetAvailableDevices(T3, initError);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Serial, "1000001");
  EXPECT_EQ(list[1].Serial, "1000003");
  EXPECT_EQ(list[1].DevIdx, 2);
  EXPECT_EQ(initError, "Zentavosk150(4) SN:  Error: ZV_ERROR_DEVICE_BUSY(-2)\r\n");
  EXPECT_EQ(TZentavoskDevice::GetLibVersion(), "4.0");
}

TEST_F(ZentavoskOnZvlib, ConnectInT3) {
  ASSERT_TRUE(dev.Connect(0, T3)) << dev.LastError();
  EXPECT_EQ(dev.GetSerialNumber(), "1000001");
  ASSERT_EQ(dev.NumChannels(), 5);
  EXPECT_EQ(dev.Channel(0)->TriggerLevel(), -100);
  EXPECT_EQ(dev.Channel(4)->TriggerEdgeRising(), 1);
  EXPECT_TRUE(dev.Channel(1)->ChannelProperties().Contains(cpHasDeadTime));
  EXPECT_DOUBLE_EQ(dev.BaseResolution(), 5e-12);
  EXPECT_EQ(dev.GetValue(dpSyncDiv), 16);
  EXPECT_EQ(dev.GetValue(dpOflCompression), 2);
  EXPECT_EQ(dev.GetFeatures(), TTCSPCFeatures::FromBits(0x3F));
  EXPECT_EQ(dev.GetTTTRRecType(), kTTTRRecTypeT3);
  EXPECT_THAT(dev.GetSupportText(), HasSubstr("ZVLib64.so Version: 4.0\r\nZentavosk 330 517263"));
}

TEST_F(ZentavoskOnZvlib, SettingsAreRoundedAndRefusedAsTheUnitDemands) {
  ASSERT_TRUE(dev.Connect(0, T3)) << dev.LastError();
  EXPECT_TRUE(dev.SetValue(dpSyncDiv, 20));
  EXPECT_EQ(dev.GetValue(dpSyncDiv), 16);
  EXPECT_FALSE(dev.SetValue(dpSyncDiv, 3));
  EXPECT_EQ(dev.LastError(), "ZV_ERROR_INVALID_ARGUMENT_2");
  EXPECT_EQ(dev.GetValue(dpSyncDiv), 16);
  EXPECT_TRUE(dev.SetValue(dpMarkerHoldOffTime, 30000));
  EXPECT_EQ(dev.GetValue(dpMarkerHoldOffTime), 25500);

  EXPECT_TRUE(dev.Channel(2)->SetValue(paDeadTime, 50));
  EXPECT_EQ(dev.Channel(2)->DeadTime(), 800);
  EXPECT_TRUE(dev.Channel(2)->SetValue(paDeadTime, 0));
  EXPECT_EQ(dev.Channel(2)->DeadTime(), 0);
  EXPECT_TRUE(dev.Channel(1)->SetValue(paTriggerLevel, -5000));
  EXPECT_EQ(dev.Channel(1)->TriggerLevel(), -1200);
  EXPECT_TRUE(dev.Channel(1)->SetValue(paChanOffset, 123456));
  EXPECT_EQ(dev.Channel(1)->Offset(), 99999);
  // The sync input stays on outside T2: the unit refuses to switch it.
  EXPECT_FALSE(dev.Channel(0)->SetEnabled(false));
  EXPECT_TRUE(dev.Channel(0)->GetEnabled());
  EXPECT_TRUE(dev.SetMarkerEnabled(2, true));
  EXPECT_TRUE(dev.SetMarkerEdgeRising(2, false));
}

TEST_F(ZentavoskOnZvlib, ModesAndTheSyncInput) {
  ASSERT_TRUE(dev.Connect(0, T2)) << dev.LastError();
  EXPECT_EQ(dev.GetValue(dpSyncDiv), 1);
  EXPECT_TRUE(dev.Channel(0)->SetEnabled(false));
  EXPECT_FALSE(dev.Channel(0)->GetEnabled());
  ASSERT_TRUE(dev.SetMeasMode(T3));
  EXPECT_EQ(dev.MeasMode(), T3);
  EXPECT_EQ(dev.GetTTTRRecType(), kTTTRRecTypeT3);
  ASSERT_TRUE(dev.SetMeasMode(HIST));
  EXPECT_EQ(dev.GetValue(dpStopOnOverflow), 4294967295);
}

TEST_F(ZentavoskOnZvlib, RatesAndMeasurementHeader) {
  simSet(0, "ch2_rate", "5000");
  ASSERT_TRUE(dev.Connect(0, T3)) << dev.LastError();
  std::vector<int32_t> rates;
  ASSERT_TRUE(dev.GetAllCountRates(rates)) << dev.LastError();
  EXPECT_EQ(rates, (std::vector<int32_t>{40000000, 100000, 100000, 5000, 100000}));
  int32_t rate = 0;
  ASSERT_TRUE(dev.GetCountRate(3, rate));
  EXPECT_EQ(rate, 5000);
  ASSERT_TRUE(dev.SetValue(dpSyncDiv, 1));
  EXPECT_NEAR(dev.GetSyncPeriod(), 2.5e-8, 1e-12);
  EXPECT_TRUE(dev.GetFlags().Empty());

  TagList tags;
  ASSERT_TRUE(dev.PrepareMeasurement(tags.Callback()));
  EXPECT_EQ(std::get<std::string>(tags.Find("HW_SerialNo")->Value), "1000001");
  EXPECT_EQ(std::get<int64_t>(tags.Find("TTResult_SyncRate")->Value), 40000000);
  EXPECT_EQ(std::get<int64_t>(tags.Find("TTResult_InputRate", 2)->Value), 5000);
  EXPECT_EQ(std::get<int64_t>(tags.Find("HWInpChan_TrgLevel", 0)->Value), 100);
  EXPECT_DOUBLE_EQ(std::get<double>(tags.Find("MeasDesc_GlobalResolution")->Value), 2.5e-8);
  EXPECT_DOUBLE_EQ(std::get<double>(tags.Find("HW_BaseResolution")->Value), 5e-12);
}

}  // namespace
}  // namespace vsk
