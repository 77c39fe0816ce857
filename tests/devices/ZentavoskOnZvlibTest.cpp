// The Zentavosk driver on the real TCSPC library, with the library's simulated unit below its
// device-access layer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "devices/ZentavoskDevice.h"
#include "devices/Zvlib.h"
#include "tests/devices/FakeDrivers.h"
#include "tests/devices/UnitHold.h"
#include "tests/devices/ZvlibSimUnit.h"

namespace vsk {
namespace {

using test::TagList;
using ::testing::HasSubstr;

class ZentavoskOnZvlib : public ::testing::Test {
 protected:
  // The simulated units of a test.
  virtual std::string Units() { return "[unit 0]\n"; }

  void SetUp() override {
    unit = std::make_unique<test::ZvlibSimUnit>(Units());
    ASSERT_TRUE(unit->Ready()) << unit->Problem();
  }

  void TearDown() override {
    dev.Disconnect();
    unit.reset();
  }

  std::unique_ptr<test::ZvlibSimUnit> unit;
  TZentavoskDevice dev;

  // Waits until the unit's acquisition time has run out.
  void WaitForTheRunToEnd() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (dev.GetIsRunning() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(dev.GetIsRunning());
  }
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
  unit->Set(0, "ch2_rate", "5000");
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

// What the GUI thread reads without the unit is what the unit reads: the resolution of a binning
// queued from it (in T2 the base resolution, whatever the binning), of the mode it changes to, and
// the rates and sync period of the unit's thread's last reads.
TEST_F(ZentavoskOnZvlib, TheGuiThreadReadsWhatTheUnitReads) {
  const test::TGuiThread gui;
  const auto unitRead = [](auto Read) { return std::async(std::launch::async, Read).get(); };
  struct TCase {
    TTCSPCMeasMode Mode;
    double Resolution;
    TTCSPCMeasMode NextMode;
  };
  for (const TCase& c : {TCase{T3, 40e-12, T2}, TCase{T2, 5e-12, HIST}}) {
    SCOPED_TRACE(MeasModeName(c.Mode));
    ASSERT_TRUE(dev.Connect(0, c.Mode)) << dev.LastError();
    EXPECT_TRUE(dev.SetValue(dpBinning, 3));
    EXPECT_DOUBLE_EQ(dev.GetResolution(), c.Resolution);
    dev.WaitForUnit();
    EXPECT_DOUBLE_EQ(dev.GetResolution(), c.Resolution);
    EXPECT_DOUBLE_EQ(unitRead([this] { return dev.GetResolution(); }), c.Resolution);
    ASSERT_TRUE(dev.SetMeasMode(c.NextMode));
    EXPECT_DOUBLE_EQ(dev.GetResolution(), unitRead([this] { return dev.GetResolution(); }));

    std::vector<int32_t> rates;
    dev.GetAllCountRates(rates);
    dev.GetSyncPeriod();
    dev.WaitForUnit();
    EXPECT_TRUE(dev.GetAllCountRates(rates));
    EXPECT_EQ(rates, unitRead([this] {
                std::vector<int32_t> read;
                dev.GetAllCountRates(read);
                return read;
              }));
    EXPECT_NEAR(dev.GetSyncPeriod(), unitRead([this] { return dev.GetSyncPeriod(); }), 1e-12);
    dev.Disconnect();
  }
}

TEST_F(ZentavoskOnZvlib, HistogramRunNeverOverrunsTheCallersBuffer) {
  unit->Set(0, "hist_counts", "250000");
  ASSERT_TRUE(dev.Connect(0, HIST)) << dev.LastError();
  ASSERT_TRUE(dev.SetValue(dpAcqTime, 20));
  ASSERT_TRUE(dev.ClearHistogramMemory()) << dev.LastError();
  ASSERT_TRUE(dev.StartMeasurement()) << dev.LastError();
  WaitForTheRunToEnd();
  ASSERT_TRUE(dev.EndMeasurement()) << dev.LastError();

  constexpr uint32_t kGuard = 0xA5A5A5A5;
  struct Case {
    int32_t length;
    bool ok;
    int32_t used;
  } cases[] = {
      {70000, true, 65536}, {65536, true, 65536}, {5000, true, 4096}, {3000, false, 0}, {800, false, 0}};
  for (const Case& c : cases) {
    std::vector<uint32_t> h(static_cast<size_t>(c.length) + 16, kGuard);
    int32_t length = c.length;
    EXPECT_EQ(dev.GetHistogram(2, h.data(), length), c.ok) << c.length << " " << dev.LastError();
    const size_t written = c.ok ? static_cast<size_t>(length) : 0;
    if (c.ok) {
      EXPECT_EQ(length, c.used) << c.length;
    }
    for (size_t i = written; i < h.size(); ++i) ASSERT_EQ(h[i], kGuard) << c.length << " at " << i;
    if (c.length == 65536) {
      uint64_t sum = 0;
      for (int32_t i = 0; i < length; ++i) sum += h[i];
      EXPECT_EQ(sum, unit->HistogramTotal(0, 1));
      EXPECT_EQ(sum, 250000u);
    }
  }
  int32_t length = 3000;
  std::vector<uint32_t> h(3000);
  dev.GetHistogram(2, h.data(), length);
  EXPECT_EQ(dev.LastError(), "ZV_ERROR_INVALID_LENGTH");
}

// The reader of a run: reads while the unit runs, ends the measurement, then empties the FiFo.
std::vector<uint32_t> ReadRun(TTCSPCDevice& dev) {
  std::vector<uint32_t> records;
  std::vector<uint32_t> block(static_cast<size_t>(dev.TTTRRange().MaxValue));
  bool running = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (running) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the run does not end";
      break;
    }
    running = dev.GetIsRunning();
    int32_t count = static_cast<int32_t>(block.size());
    if (!dev.GetTTTRData(block.data(), count)) ADD_FAILURE() << dev.LastError();
    records.insert(records.end(), block.begin(), block.begin() + count);
    if (count > 0) running = true;
  }
  dev.EndMeasurement();
  for (int reads = 0; reads < 101; ++reads) {
    int32_t count = static_cast<int32_t>(block.size());
    if (!dev.GetTTTRData(block.data(), count) || count == 0) break;
    records.insert(records.end(), block.begin(), block.begin() + count);
  }
  return records;
}

TEST_F(ZentavoskOnZvlib, TimeTaggedRunDeliversEveryRecordInOrder) {
  for (TTCSPCMeasMode mode : {T3, T2}) {
    dev.Disconnect();
    unit->Set(0, "stream_records", "2500000");
    ASSERT_TRUE(dev.Connect(0, mode)) << dev.LastError();
    EXPECT_EQ(dev.GetTTTRRecType(), mode == T3 ? kTTTRRecTypeT3 : kTTTRRecTypeT2);
    ASSERT_TRUE(dev.SetValue(dpAcqTime, 50));
    ASSERT_TRUE(dev.StartMeasurement()) << dev.LastError();
    const std::vector<uint32_t> records = ReadRun(dev);
    ASSERT_EQ(records.size(), 2500000u) << mode;
    size_t wrong = 0;
    for (size_t i = 0; i < records.size(); ++i) wrong += records[i] != unit->StreamRecord(0, i) ? 1 : 0;
    EXPECT_EQ(wrong, 0u) << mode;
    EXPECT_FALSE(dev.GetIsRunning());
    EXPECT_GT(dev.GetElapsedTime(), 0.0);
  }
}

}  // namespace
}  // namespace vsk
