// The simulated TCSPC unit, the simulated scanner and the simulator interface between them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "devices/SimulationIRF.h"
#include "devices/SimulationTCSPC.h"
#include "devices/SimulatorInterface.h"
#include "devices/SimulatorScanner.h"
#include "devices/WaitWindow.h"
#include "foundation/Logging.h"
#include "tests/devices/FakeDrivers.h"
#include "tests/devices/UnitHold.h"
#include "tests/foundation/FakeLibrary.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::LogCapture;
using test::TagList;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// The laser driver's fields, as the simulator reads them.
class FakeFields : public TDeviceFieldReader {
 public:
  // With these defaults the simulator reports a sync rate of 40 MHz, a period of 25 ns; the
  // histogram and header tests build on that without setting anything.
  std::map<std::string, int32_t> Ints{{"Frequency", 40000000}, {"Mode", 0}};
  std::map<std::string, bool> Bools;
  std::map<std::string, int32_t> Errors;
  std::vector<std::string> Reads;

  int32_t GetValueAsInt(const std::string& Device, const std::string& Field, int32_t,
                        int32_t& Value) override {
    Reads.push_back(Device + "." + Field);
    if (Errors.count(Field)) return Errors[Field];
    if (!Ints.count(Field)) return -3;
    Value = Ints[Field];
    return 0;
  }
  int32_t GetValueAsBool(const std::string& Device, const std::string& Field, int32_t, bool& Value) override {
    Reads.push_back(Device + "." + Field);
    if (!Bools.count(Field)) return -3;
    Value = Bools[Field];
    return 0;
  }
  std::string GetErrorText(int32_t Code) override { return "Unknown field. (" + std::to_string(Code) + ")"; }
};

class FakeWaitWindow : public TWaitWindow {
 public:
  void SetStep(int32_t step, int32_t max, const std::string& text) override {
    Steps.push_back(std::to_string(step) + "/" + std::to_string(max) + " " + text);
  }
  void Close() override { ++Closed; }
  void ProcessMessages() override { ++Processed; }
  std::vector<std::string> Steps;
  int Closed = 0;
  int Processed = 0;
};

// Runs a simulator for the length of one test. The fakes are handed over as plain pointers and are
// declared before the devices; members go in reverse order, so the devices are destroyed while the
// fakes and the log capture still exist.
class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSimulatorFieldReader(&fields);
    SetWaitWindow(&wait);
    SimulatorStartup(true);
  }
  // gtest calls this before the fixture's members are destroyed. The simulator ends first, while
  // its field reader and wait window are still set, and only then are the global pointers cleared
  // that would otherwise outlive the fakes.
  void TearDown() override {
    SimulatorShutdown();
    SetWaitWindow(nullptr);
    SetSimulatorFieldReader(nullptr);
  }
  // Connects both simulated devices and makes them the active ones.
  void ConnectBoth() {
    // Some tests connect the unit themselves first, and a second Connect on an open unit returns
    // false, so it is skipped here. The scanner takes a repeated Connect. A failed ASSERT leaves
    // only this helper, not the test that called it.
    if (!tcspc.IsConnected()) {
      ASSERT_TRUE(tcspc.Connect(1, T3));
    }
    ASSERT_TRUE(scanner.Connect("Simulator"));
    ASSERT_TRUE(SimulatorInterface()->InitDevices(&tcspc, &scanner));
  }
  // Two different axes make the scan an image; without this call PrepareScan takes the point
  // branch. The numbers describe 64 x 64 pixels over 20 µm x 20 µm, 0.3125 µm a pixel, at 10 µs
  // each.
  void ImageScan() {
    TScanParameter& p = scanner.ScanParameter();
    p.FastAxis = aiX;
    p.SlowAxis = aiY;
    p.FastPixels = p.SlowPixels = 64;
    p.FastLength = p.SlowLength = 20e-6f;
    p.TimePerPixel = 1e-5f;
  }

  FakeFields fields;
  FakeWaitWindow wait;
  LogCapture log;
  TSimulationTCSPC tcspc;
  TSimulatorScanner scanner;
};

TEST(SimulatorRegistration, NothingSimulatedWithoutTheSwitch) {
  EXPECT_FALSE(SimulatorSwitch());
  EXPECT_EQ(SimulatorInterface(), nullptr);
  for (TTCSPCDeviceClass c : RegisteredTCSPCClasses()) EXPECT_NE(c, TCSPCClassOf<TSimulationTCSPC>());
  for (TScannerClass c : RegisteredScannerClasses()) EXPECT_NE(c->GetScannerTypeIdent(), "Simulator Scanner");
  // The simulated unit then reports that no simulator runs.
  TSimulationTCSPC dev;
  ASSERT_TRUE(dev.Connect(1, T3));
  EXPECT_FALSE(dev.StartMeasurement());
  EXPECT_EQ(dev.LastError(), "Simulator not running");
  uint32_t record = 0;
  int32_t count = 1;
  EXPECT_FALSE(dev.GetTTTRData(&record, count));
  EXPECT_EQ(dev.LastError(), "Simulator not running");
}

TEST_F(SimulatorTest, TheSimulatedUnit) {
  std::string initError = "stale";
  const TTCSPCList list = TCSPCClassOf<TSimulationTCSPC>()->GetAvailableDevices(T3, initError);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Serial, "Simulator");
  EXPECT_EQ(list[0].DevIdx, 1);
  EXPECT_EQ(list[0].TCSPCType, Zentavosk);
  EXPECT_EQ(initError, "");

  ASSERT_TRUE(tcspc.Connect(1, T3));
  ASSERT_EQ(tcspc.NumChannels(), 7);
  for (const auto& ch : tcspc.Channels()) {
    EXPECT_EQ(ch->ChannelProperties(), (TChannelProperties{cpHasLevelTrigger, cpHasDeadTime, cpHasOffset}));
    EXPECT_EQ(ch->TriggerLevel(), -100);
    EXPECT_EQ(ch->TriggerEdgeRising(), 0);
    EXPECT_TRUE(ch->GetEnabled());
  }
  EXPECT_EQ(tcspc.GetValue(dpSyncDiv), 16);
  EXPECT_DOUBLE_EQ(tcspc.GetResolution(), 1e-11);
  EXPECT_EQ(tcspc.GetFeatures().ToBits(), 39);
  EXPECT_TRUE(tcspc.GetFlags().Empty());
  EXPECT_TRUE(tcspc.GetWarnings().Empty());
  EXPECT_EQ(tcspc.GetSerialNumber(), "Simulator");
  EXPECT_EQ(tcspc.GetSupportText(), "Veskaron TCSPC Simulator");
  EXPECT_EQ(TSimulationTCSPC::GetLibVersion(), "internal");
  EXPECT_EQ(tcspc.TCSPCTypeIdent(), "Simulator");
  EXPECT_EQ(tcspc.TTTRRange().MaxValue, 1048576);
  uint32_t histogram[1024];
  int32_t length = 1024;
  EXPECT_FALSE(tcspc.GetHistogram(1, histogram, length));  // not in histogram mode
  // The mode change moves the binning by itself: the resolution of 1e-11 above belongs to binning
  // 0, and nothing here sets 1.
  ASSERT_TRUE(tcspc.SetMeasMode(T2));
  EXPECT_EQ(tcspc.GetValue(dpBinning), 1);
  EXPECT_EQ(tcspc.GetTTTRRecType(), kTTTRRecTypeT2);
}

TEST_F(SimulatorTest, ValuesAreClampedAsTheUnitWould) {
  ASSERT_TRUE(tcspc.Connect(1, T3));
  // SetValue succeeds for a value outside the range and stores the nearest limit, so a caller has
  // to read the value back. Binning 30 becomes 22, and the resolution is 10 ps times 2 to the
  // power of 22 (4194304), about 41.9 µs.
  EXPECT_TRUE(tcspc.SetValue(dpBinning, 30));
  EXPECT_EQ(tcspc.GetValue(dpBinning), 22);
  EXPECT_DOUBLE_EQ(tcspc.GetResolution(), 1e-11 * 4194304.0);
  EXPECT_TRUE(tcspc.SetValue(dpOflCompression, 300));  // no range: taken as it is
  EXPECT_EQ(tcspc.GetValue(dpOflCompression), 300);
  // A range of 0 to 0 stands for no limits, not for a range that holds only 0; clamping to it
  // would turn the 300 into 0.
  EXPECT_EQ(tcspc.GetValueRange(dpOflCompression), (TValueRange{0, 0}));
  EXPECT_TRUE(tcspc.SetValue(dpAcqTime, 0));
  EXPECT_EQ(tcspc.GetValue(dpAcqTime), 1);

  TTCSPCChannel& ch = *tcspc.Channel(3);
  // Pairs of a value set and the value read back. A dead time of 0 is kept although the smallest
  // other one is 800, so 100 goes up to 800 and not down to 0; the trigger edge is not clamped,
  // hence the 5.
  struct Case {
    TChanParameter param;
    int64_t value, stored;
  } cases[] = {{paDeadTime, 0, 0},
               {paDeadTime, 100, 800},
               {paDeadTime, 200000, 160000},
               {paTriggerLevel, -2000, -1200},
               {paChanOffset, 100000, 99999},
               {paTriggerEdge, 5, 5}};
  for (const Case& c : cases) {
    EXPECT_TRUE(ch.SetValue(c.param, c.value));
    EXPECT_EQ(ch.GetValue(c.param), c.stored) << ChanParameterName(c.param) << " " << c.value;
  }
  // Unlike an out-of-range number, a request the unit cannot do at all is refused, and the channel
  // stays enabled. The CFD level fails too: the channels' properties list only trigger level, dead
  // time and offset.
  EXPECT_FALSE(ch.SetEnabled(false));
  EXPECT_EQ(tcspc.LastError(), "Value not supported");
  EXPECT_TRUE(ch.GetEnabled());
  EXPECT_FALSE(ch.SetValue(paCFDLevel, 1));
}

TEST_F(SimulatorTest, SyncRateFromTheLaserDriver) {
  ASSERT_TRUE(tcspc.Connect(1, T3));
  // In mode 1 the laser frequency is divided by the number of enabled outputs: outputs 1 and 3
  // give 40 MHz / 2 = 20 MHz, output 2 alone keeps 40 MHz, all eight give 5 MHz. In mode 0 the
  // outputs do not matter.
  struct Case {
    int32_t mode;
    std::vector<int> enabledOutputs;
    int32_t rate;
  } cases[] = {{1, {1, 3}, 20000000},
               {0, {1, 3}, 40000000},
               {1, {2}, 40000000},
               {1, {1, 2, 3, 4, 5, 6, 7, 8}, 5000000}};
  for (const Case& c : cases) {
    fields.Ints["Mode"] = c.mode;
    fields.Bools.clear();
    // All eight fields are written, off ones too, because the fake answers a missing field with an
    // error instead of false.
    for (int i = 1; i <= 8; ++i) fields.Bools["OutputEnabled" + std::to_string(i)] = false;
    for (int i : c.enabledOutputs) fields.Bools["OutputEnabled" + std::to_string(i)] = true;
    int32_t rate = 0;
    ASSERT_TRUE(tcspc.GetCountRate(0, rate));
    EXPECT_EQ(rate, c.rate) << c.mode;
  }
  std::vector<int32_t> rates;
  ASSERT_TRUE(tcspc.GetAllCountRates(rates));
  EXPECT_EQ(rates, (std::vector<int32_t>{5000000, 1000, 1000, 1000, 1000, 1000, 1000}));
  EXPECT_DOUBLE_EQ(tcspc.GetSyncPeriod(), 2e-7);

  fields.Errors["Frequency"] = -3;
  int32_t rate = 0;
  EXPECT_FALSE(tcspc.GetCountRate(0, rate));
  EXPECT_EQ(tcspc.LastError(), "Error ask Morvi2 for Sync rate: Unknown field. (-3)");
  EXPECT_FALSE(tcspc.GetAllCountRates(rates));
  EXPECT_TRUE(rates.empty());
  EXPECT_EQ(tcspc.Channel(2)->GetCountRate(), 1000);
}

TEST_F(SimulatorTest, RunsForItsAcquisitionTimeWithoutRecords) {
  ASSERT_TRUE(tcspc.Connect(1, T3));
  // Not ready while the active devices are not both simulated.
  ASSERT_FALSE(SimulatorInterface()->InitDevices(&tcspc, nullptr));
  EXPECT_FALSE(tcspc.StartMeasurement());
  EXPECT_EQ(tcspc.LastError(), "Simulator Devices not properly assigned.");

  ConnectBoth();
  ASSERT_TRUE(tcspc.SetValue(dpAcqTime, 80));
  // The reader's buffer exists before the start: clearing it takes a good part of the 80 ms
  // under a sanitizer.
  std::vector<uint32_t> block(tcspc.TTTRRange().MaxValue);
  const auto start = Clock::now();
  ASSERT_TRUE(tcspc.StartMeasurement());
  EXPECT_TRUE(tcspc.GetIsRunning());
  // The reader's loop: every read succeeds with no records until the unit stops by itself.
  int reads = 0;
  // The 10 s only keep a unit that never stops from hanging the test; the check after the loop
  // then fails.
  while (tcspc.GetIsRunning() && Clock::now() - start < std::chrono::seconds(10)) {
    // count is the buffer's size on the way in and the number of records on the way out. It has to
    // be set again before each read, since the last one left 0 in it.
    int32_t count = static_cast<int32_t>(block.size());
    ASSERT_TRUE(tcspc.GetTTTRData(block.data(), count)) << tcspc.LastError();
    EXPECT_EQ(count, 0);
    ++reads;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(tcspc.GetIsRunning());
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(80));
  EXPECT_GT(reads, 1);
  // The end is noticed inside the record reader, which is why the loop has to keep reading:
  // polling GetIsRunning alone would not end a T3 run.
  EXPECT_TRUE(log.Has("TCSPC End Measurement in GetPhotons Simulator"));
  // A read after the end still answers without records.
  int32_t count = static_cast<int32_t>(block.size());
  EXPECT_TRUE(tcspc.GetTTTRData(block.data(), count));
  EXPECT_EQ(count, 0);
}

TEST_F(SimulatorTest, HeaderMarksTheSimulation) {
  ConnectBoth();
  TagList tags;
  ASSERT_TRUE(tcspc.PrepareMeasurement(tags.Callback()));
  const size_t n = tags.Tags.size();
  ASSERT_GE(n, 2u);
  EXPECT_EQ(tags.Tags[n - 2].Name, "FakeTCSPC");
  EXPECT_EQ(tags.Tags[n - 1].Name, "TCSPCSimulation");
  EXPECT_EQ(std::get<std::string>(tags.Find("HW_SerialNo")->Value), "Simulator");
  EXPECT_DOUBLE_EQ(std::get<double>(tags.Find("MeasDesc_GlobalResolution")->Value), 1.0 / 40000000);
}

TEST_F(SimulatorTest, TheSimulatedScanner) {
  ASSERT_TRUE(scanner.Connect("anything"));
  const TScanRange range = scanner.GetScanRange();
  EXPECT_DOUBLE_EQ(range.Z.MinV, -1e-4);
  EXPECT_DOUBLE_EQ(range.X.MaxV, 1e-4);
  EXPECT_FLOAT_EQ(scanner.GetScanSpeed(), 0.1f);
  EXPECT_EQ(scanner.ScannerProperties(), (TScannerProperties{apFramesSupport, apHasX, apHasY, apHasZ}));
  TConfigParameter& config = scanner.ConfigParameter();
  ASSERT_EQ(config.ParamCount(), 4);
  EXPECT_EQ(config.Param(0)->Name, "InvertY");
  EXPECT_EQ(config.Param(2)->PLabel, "Learning Time in s");
  // The second argument, the fallback, differs from the expected value in each of these calls, so
  // a missing or misspelled parameter cannot pass.
  EXPECT_TRUE(config.GetBoolValue("InvertZ", false));
  EXPECT_FLOAT_EQ(config.GetFloatValue("LearningTime", 0), 10.0f);
  EXPECT_FALSE(config.GetBoolValue("FakeLearning", true));

  TMarkerConfig markers;
  ASSERT_TRUE(scanner.GetMarkerConfig(markers));
  EXPECT_EQ(std::vector<int32_t>({markers.LineStart, markers.LineStartEdge, markers.LineStop,
                                  markers.LineStopEdge, markers.FrameChange, markers.FrameChangeEdge}),
            (std::vector<int32_t>{1, 1, 2, 0, 3, 0}));
  T3DPoint p;
  ASSERT_TRUE(scanner.GetPos(p));
  EXPECT_EQ(p.x, 0.0f);
  // Only y lies outside the range of ±100 µm: -200 µm is moved to the limit of -100 µm, and the
  // call still succeeds.
  ASSERT_TRUE(scanner.GotoPos(5e-5f, -2e-4f, 1e-6f));
  ASSERT_TRUE(scanner.GetPos(p));
  EXPECT_FLOAT_EQ(p.y, -1e-4f);
  EXPECT_FALSE(scanner.GoToPos(aiNone, 1));
  EXPECT_EQ(scanner.LastError(), "No axis given");
  ASSERT_TRUE(scanner.ScanStart());
  EXPECT_TRUE(scanner.IsScanning());
  EXPECT_FALSE(scanner.ScanStart());
  ASSERT_TRUE(scanner.ScanStop());
  EXPECT_FALSE(scanner.IsScanning());
  scanner.Disconnect();
  EXPECT_FALSE(scanner.IsConnected());
}

TEST_F(SimulatorTest, ImagePreparationWritesTheHeaderAndRefuses) {
  ConnectBoth();
  ImageScan();
  TagList tags;
  // The refusal comes after the header has been written, so the tags can be checked although
  // PrepareScan returns false. The scanner's marking tags stand at the front, where the unit's
  // stand at the end.
  EXPECT_FALSE(scanner.PrepareScan(tags.Callback()));
  EXPECT_EQ(scanner.LastError(), "image simulation not implemented in simulator");
  ASSERT_GE(tags.Tags.size(), 3u);
  EXPECT_EQ(tags.Tags[0].Name, "FakeScanner");
  EXPECT_EQ(tags.Tags[1].Name, "ScannerSimulation");
  EXPECT_EQ(std::get<int64_t>(tags.Find("ImgHdr_Dimensions")->Value), 3);
  EXPECT_EQ(std::get<int64_t>(tags.Find("ImgHdr_PixX")->Value), 64);
  EXPECT_THAT(wait.Steps, ElementsAre("1/4 Prepare measurement"));
  EXPECT_EQ(wait.Closed, 1);
  EXPECT_TRUE(
      log.Has("Simulator Scanner Error Do Prepare scan image simulation not implemented in simulator"));
}

TEST_F(SimulatorTest, PointPreparationWaitsThreeSecondsAndRefuses) {
  ConnectBoth();
  const auto start = Clock::now();
  // The scan parameters are left at their defaults, which selects the point branch. That branch
  // waits before it refuses; 2950 ms leaves 50 ms for timer tolerance.
  EXPECT_FALSE(scanner.PrepareScan(nullptr));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2950));
  EXPECT_EQ(scanner.LastError(), "point simulation not implemented in simulator");
  EXPECT_THAT(wait.Steps, ElementsAre("1/4 Prepare measurement", "2/4 waiting 3 sec"));
  EXPECT_GT(wait.Processed, 50);
  EXPECT_EQ(wait.Closed, 1);
}

TEST_F(SimulatorTest, PreparationRefusals) {
  // No interface linked to these devices.
  ASSERT_TRUE(scanner.Connect("Simulator"));
  ImageScan();
  EXPECT_FALSE(scanner.PrepareScan(nullptr));
  EXPECT_EQ(scanner.LastError(), "Simulator Devices not properly assigned.");
  // A scan the base check refuses.
  ConnectBoth();
  scanner.ScanParameter().SlowAxis = aiZ;
  EXPECT_FALSE(scanner.PrepareScan(nullptr));
  EXPECT_EQ(scanner.LastError(), "Failed to init measurement");
  // Without a simulator at all.
  SimulatorShutdown();
  ImageScan();
  EXPECT_FALSE(scanner.PrepareScan(nullptr));
  EXPECT_EQ(scanner.LastError(), "Simulator not running");
}

// The simulator's own log lines, written through the device-control library's log.
TEST(SimulatorLog, LinesGoToTheSimSource) {
  // The order matters: the library is loaded and the log started before SimulatorStartup, because
  // the simulator's source and its first line, "Simulator enabled!", go to that library's log.
  test::FakeLibrary library("accepted");
  ASSERT_TRUE(library.Load());
  test::TempFolder data;
  const std::vector<std::string> args{"-log=debug"};
  LogStartup(data.Path().string() + "/", args);
  SimulatorStartup(true);
  ASSERT_NE(SimLogSource(), 0u);
  EXPECT_EQ(library.State().Sources[SimLogSource() - 1], "Sim");

  TSimulationTCSPC tcspc;
  TSimulatorScanner scanner;
  ASSERT_TRUE(tcspc.Connect(1, T3));
  ASSERT_TRUE(scanner.Connect("Simulator"));
  TSimulatorInterface& sim = *SimulatorInterface();
  ASSERT_TRUE(sim.InitDevices(&tcspc, &scanner));
  sim.OnGetActiveMeasurement = [] {
    TSimulatedMeasurementGUI gui{"TFLIMFrame", {}};
    // Wavelengths and lifetimes are given in metres and seconds and logged in nanometres and
    // nanoseconds: 5.2e-7 becomes 520.0 nm, 4.1e-9 becomes 4.1 ns. The bool marks a pair; for a
    // single chromophore the second entry of each array is not logged.
    gui.Fluorophores.push_back({"Atto488", false, {5.2e-7f, 0}, {4.1e-9f, 0}});
    gui.Fluorophores.push_back({"Cy3-Cy5", true, {5.7e-7f, 6.7e-7f}, {2e-9f, 1e-9f}});
    return std::optional<TSimulatedMeasurementGUI>(gui);
  };
  sim.OnGetEnabledLaserWavelengths = [] { return std::vector<double>{485, 640}; };
  TScanParameter& p = scanner.ScanParameter();
  p.FastAxis = aiX;
  p.SlowAxis = aiY;
  EXPECT_FALSE(scanner.PrepareScan(nullptr));
  tcspc.SetValue(dpAcqTime, 1000);
  ASSERT_TRUE(tcspc.StartMeasurement());

  std::vector<std::string> lines;
  for (const auto& line : library.State().Lines)
    if (line.Source == SimLogSource()) lines.push_back(line.Text);
  EXPECT_THAT(
      lines,
      ElementsAre("Simulator enabled!", "PrepareMeasurement started", "Active Measurement GUI: TFLIMFrame",
                  "- selected chromophore: Atto488 emission 520.0 nm LifeTime: 4.1 ns",
                  "- selected chromophore pair: Cy3-Cy5 emission 570.0 nm;670.0 nm LifeTime: 2.0 ns;1.0 ns",
                  "Laser with WL: 485 nm enabled", "Laser with WL: 640 nm enabled", "Image measurement",
                  "Start measurement for 1000 ms"));
  tcspc.Disconnect();
  SimulatorShutdown();
  LogShutdown();
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// The bin of the largest count and the width (bins) of the part at or above half of it.
std::pair<int, int> PeakAndWidth(const std::vector<uint32_t>& h) {
  // With several equal maxima the first bin counts. The width is a count of bins at or above half
  // the maximum, wherever they lie, so it is a pulse width only while the background stays below
  // half: {1, 4, 2, 1} gives peak 1 and width 2.
  const int peak = int(std::max_element(h.begin(), h.end()) - h.begin());
  int width = 0;
  for (uint32_t v : h) width += 2 * v >= h[size_t(peak)];
  return {peak, width};
}

TEST(SimulatedIRF, TheOnsetFollowsDelayAndOffsetsAroundThePeriodAndTheWidthTheIntensity) {
  // 25 ns period, 10 ps bins: 2500 bins.
  const TIRFShape shape{60, 50, 0.05, 0};
  struct Case {
    const char* name;
    double delay, channel, sync, intensity;
    int peakBin;
  };
  // The onset is delay + channel offset - sync offset in ps, folded into 0 to 25000, and divided
  // by the 10 ps bins: 5000 + 1000 - 2000 = 4000 gives bin 400, 24000 + 3000 = 27000 folds to 2000
  // and bin 200, -1000 folds to 24000 and bin 2400.
  const Case cases[] = {
      {"delay alone", 5000, 0, 0, 50, 500},
      {"a channel offset makes the pulse later", 5000, 1000, 0, 50, 600},
      {"a sync offset makes it earlier", 5000, 1000, 2000, 50, 400},
      {"a negative sync offset later", 5000, 0, -2000, 50, 700},
      {"past the period it folds back", 24000, 3000, 0, 50, 200},
      {"below zero too", 0, -1000, 0, 50, 2400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> h(2500);
    GenerateIRF({TIRFLaser{true, c.delay, c.intensity, 1000}}, shape, 25000, 10, c.channel, c.sync, false, 1,
                h.data(), int32_t(h.size()));
    const auto [peak, width] = PeakAndWidth(h);
    EXPECT_NEAR(peak, c.peakBin, 1);
    EXPECT_NEAR(width * 10, 60, 10) << "the shortest pulse at 50 %";
  }
  // Away from 50 % the pulse widens by 0.05 ps per per cent squared, its peak scales with it.
  for (double intensity : {10.0, 90.0, 99.0}) {
    std::vector<uint32_t> h(2500);
    GenerateIRF({TIRFLaser{true, 5000, intensity, 1000}}, shape, 25000, 10, 0, 0, false, 1, h.data(), 2500);
    EXPECT_NEAR(PeakAndWidth(h).second * 10, IRFFwhmPs(shape, intensity), 12) << intensity;
  }
  EXPECT_DOUBLE_EQ(IRFFwhmPs(shape, 90), 60 + 0.05 * 1600);
  // A laser that is off or dark shows nothing.
  std::vector<uint32_t> h(100, 7);
  GenerateIRF({TIRFLaser{false, 0, 100, 1000}, TIRFLaser{true, 0, 0, 1000}}, shape, 25000, 10, 0, 0, true, 1,
              h.data(), 100);
  EXPECT_EQ(std::count(h.begin(), h.end(), 0u), 100);

  // A histogram longer than the period holds one pulse: no photon is timed beyond the next sync,
  // not even the background.
  std::vector<uint32_t> longer(7500);
  GenerateIRF({TIRFLaser{true, 5000, 50, 1000}}, TIRFShape{60, 50, 0.05, 3}, 25000, 10, 0, 0, false, 1,
              longer.data(), int32_t(longer.size()));
  EXPECT_NEAR(PeakAndWidth(longer).first, 500, 1);
  EXPECT_EQ(longer[2499], 3u);
  EXPECT_EQ(std::count(longer.begin() + 2500, longer.end(), 0u), 5000);
}

TEST(SimulatedIRF, CountsArePoissonAroundTheExpectedShape) {
  // The background of 50 keeps the expected counts away from 0, where dividing by them would blow
  // up the squares; the factor of 0 makes the width independent of the laser's 100 %.
  const TIRFShape shape{200, 50, 0, 50};
  std::vector<uint32_t> expected(500), drawn(500);
  GenerateIRF({TIRFLaser{true, 2500, 100, 400}}, shape, 5000, 10, 0, 0, false, 1, expected.data(), 500);
  double sum = 0, chi = 0;
  // Twenty seeds of 500 bins give 10000 draws. A Poisson count has a variance equal to its mean,
  // so the squared deviation over the expected count averages 1, with a scatter near sqrt(2 /
  // 10000) = 0.014; the limit of 0.1 lies well outside it.
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    GenerateIRF({TIRFLaser{true, 2500, 100, 400}}, shape, 5000, 10, 0, 0, true, seed, drawn.data(), 500);
    for (size_t i = 0; i < 500; ++i) {
      // Converted to double before subtracting, because a draw below the expected count would wrap
      // around as uint32_t.
      sum += double(drawn[i]) - expected[i];
      chi += (double(drawn[i]) - expected[i]) * (double(drawn[i]) - expected[i]) /
             std::max<double>(expected[i], 1);
    }
  }
  // Unbiased, with a variance of the mean: the normalised squares average about 1.
  EXPECT_LT(std::abs(sum) / (20 * 500), 0.5);
  EXPECT_NEAR(chi / (20 * 500), 1.0, 0.1);
}

TEST_F(SimulatorTest, TheHistogramModeShowsTheLasersResponse) {
  ASSERT_TRUE(tcspc.Connect(1, T3));
  std::vector<uint32_t> h(2500, 99);
  int32_t length = int32_t(h.size());
  EXPECT_FALSE(tcspc.GetHistogram(1, h.data(), length)) << "not in T3 mode";
  ASSERT_TRUE(tcspc.SetMeasMode(HIST));
  // Without lasers the histogram is empty, not refused.
  ASSERT_TRUE(tcspc.GetHistogram(1, h.data(), length));
  EXPECT_EQ(std::count(h.begin(), h.end(), 0u), 2500);
  SimulatorInterface()->OnGetIRFLasers = [] { return std::vector<TIRFLaser>{{true, 5000, 50, 2000}}; };
  ASSERT_TRUE(tcspc.GetHistogram(1, h.data(), length));
  EXPECT_NEAR(PeakAndWidth(h).first, 500, 2) << "40 MHz, 10 ps bins";
  std::vector<uint32_t> again(2500);
  ASSERT_TRUE(tcspc.GetHistogram(1, again.data(), length));
  EXPECT_NE(again, h) << "each histogram is drawn anew";
  EXPECT_FALSE(tcspc.GetHistogram(99, h.data(), length));

  // The channel's offset moves its pulse later, the SYNC channel's and the unit's histogram
  // offset (ns) move every pulse earlier, as on a real unit.
  struct Case {
    const char* Name;
    int64_t Channel, Sync, DeviceNs;
    int PeakBin;
  };
  const Case cases[] = {{"channel", 1000, 0, 0, 600},
                        {"sync", 0, 1000, 0, 400},
                        {"both cancel", 1500, 1500, 0, 500},
                        {"histogram offset", 0, 0, 2, 300},
                        {"sync and histogram offset", 0, -1000, 2, 400}};
  // Each case sets all three offsets, so nothing is left from the one before. The peak is (5000 +
  // channel - sync - 1000 x ns) / 10: for the last case 5000 + 1000 - 2000 = 4000, bin 400.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    tcspc.Channel(1)->SetValue(paChanOffset, c.Channel);
    tcspc.Channel(0)->SetValue(paChanOffset, c.Sync);
    tcspc.SetValue(dpOffset, c.DeviceNs);
    ASSERT_TRUE(tcspc.GetHistogram(1, h.data(), length));
    EXPECT_NEAR(PeakAndWidth(h).first, c.PeakBin, 2);
  }
}

// The simulated unit on a clock of the test's own.
class TClockedSimulationTCSPC : public TSimulationTCSPC {
 public:
  uint64_t Clock = 5000;

 protected:
  uint64_t NowMs() override { return Clock; }

 public:
  // The unit's thread calls the overrides above: it ends before they go.
  ~TClockedSimulationTCSPC() override { FUnit.Stop(); }
};

TEST_F(SimulatorTest, AHistogramAcquisitionEndsByItselfAfterItsAcquisitionTime) {
  TClockedSimulationTCSPC unit;
  ASSERT_TRUE(unit.Connect(1, T3));
  ASSERT_TRUE(unit.SetMeasMode(HIST));
  ASSERT_TRUE(unit.SetValue(dpAcqTime, 1000));
  // No scanner is linked: a histogram needs none.
  ASSERT_TRUE(unit.PrepareMeasurement(nullptr));
  ASSERT_TRUE(unit.StartMeasurement());
  // 999 of 1000 ms still count as running and the full 1000 as ended, so the limit itself belongs
  // to the end.
  unit.Clock += 999;
  EXPECT_TRUE(unit.GetIsRunning());
  unit.Clock += 1;
  EXPECT_FALSE(unit.GetIsRunning());
  // Setting the clock back would make the run look unfinished again if the end were worked out
  // anew on each call; it has to be remembered.
  unit.Clock = 0;  // it stays stopped
  EXPECT_FALSE(unit.GetIsRunning());
  // Each start times anew; an end before the time stops it at once.
  ASSERT_TRUE(unit.StartMeasurement());
  EXPECT_TRUE(unit.GetIsRunning());
  ASSERT_TRUE(unit.EndMeasurement());
  EXPECT_FALSE(unit.GetIsRunning());

  // A T3 run is not timed by the unit: the simulator's record reader ends it.
  ASSERT_TRUE(unit.SetMeasMode(T3));
  TSimulatorScanner scanner;
  ASSERT_TRUE(scanner.Connect("Simulator"));
  ASSERT_TRUE(SimulatorInterface()->InitDevices(&unit, &scanner));
  ASSERT_TRUE(unit.SetValue(dpAcqTime, 1));
  ASSERT_TRUE(unit.StartMeasurement());
  // 100 s pass on the unit's clock against an acquisition time of 1 ms. Nothing calls GetTTTRData
  // here, so nothing ends the run until EndMeasurement.
  unit.Clock += 100000;
  EXPECT_TRUE(unit.GetIsRunning());
  unit.EndMeasurement();
}

// The simulated unit whose setting of the acquisition time is a long unit operation off the GUI
// thread; on the GUI thread itself it only tells that it ran there.
class THeldSimulationTCSPC : public TSimulationTCSPC {
 public:
  explicit THeldSimulationTCSPC(test::TUnitHold& AHold) : FHold(AHold) {}
  // The unit's thread may be inside DoSetDeviceValue below, which uses FHold; it has to stop while
  // this class's part of the object still exists.
  ~THeldSimulationTCSPC() override { FUnit.Stop(); }
  bool RanOnTheGuiThread = false;

 protected:
  bool DoSetDeviceValue(TDevParameter p, int64_t& v) override {
    if (p == dpAcqTime) {
      // Entering the hold on the GUI thread would block the very thread that has to release it, so
      // that case is only noted and the test fails instead of hanging.
      if (TDeviceStrand::OnGuiThread())
        RanOnTheGuiThread = true;
      else
        FHold.Enter();
    }
    return TSimulationTCSPC::DoSetDeviceValue(p, v);
  }

 private:
  test::TUnitHold& FHold;
};

// As the hardware drivers do, the simulated unit has a thread of its own: the GUI thread's
// settings are queued there and show at once what the unit will make of them, and its reads
// answer while a unit operation holds the unit.
TEST_F(SimulatorTest, TheGuiThreadsCallsAnswerWhileTheUnitIsHeld) {
  const test::TGuiThread gui;
  test::TUnitHold hold;
  THeldSimulationTCSPC unit(hold);
  ASSERT_TRUE(unit.Connect(1, HIST));
  ASSERT_TRUE(unit.SetValue(dpAcqTime, 500));
  ASSERT_FALSE(unit.RanOnTheGuiThread) << "the setting was made on the GUI thread";
  // Only from here on is the unit's thread known to be inside the held setting; without the wait
  // the calls below could run before the hold and prove nothing.
  hold.WaitEntered();
  EXPECT_EQ(unit.GetValue(dpAcqTime), 500);
  EXPECT_TRUE(unit.SetValue(dpSyncDiv, 99));
  EXPECT_EQ(unit.GetValue(dpSyncDiv), 16) << "the unit's limit, shown at once";
  EXPECT_TRUE(unit.Channel(2)->SetValue(paChanOffset, 200000));
  EXPECT_EQ(unit.Channel(2)->Offset(), 99999);
  EXPECT_TRUE(unit.Channel(2)->SetValue(paDeadTime, 5));
  EXPECT_EQ(unit.Channel(2)->DeadTime(), 800);
  EXPECT_TRUE(unit.ClearHistogramMemory());
  EXPECT_FALSE(unit.GetIsRunning());
  EXPECT_EQ(unit.GetSupportText(), "Veskaron TCSPC Simulator");
  int32_t rate = 0;
  unit.GetCountRate(0, rate);
  unit.GetFlags();
  EXPECT_TRUE(hold.Held()) << "a call of the GUI thread waited for the unit";
  // Released before the wait: WaitForUnit waits for the queued work, which cannot move on while
  // the hold lasts. The values read afterwards come from the unit and must equal those shown in
  // advance.
  hold.Release();
  unit.WaitForUnit();
  EXPECT_EQ(unit.GetValue(dpSyncDiv), 16);
  EXPECT_EQ(unit.Channel(2)->Offset(), 99999);
  EXPECT_EQ(unit.Channel(2)->DeadTime(), 800);
  EXPECT_TRUE(unit.GetCountRate(0, rate));
  EXPECT_EQ(rate, 40000000) << "read by the unit's thread from the laser driver";
}

}  // namespace
}  // namespace vsk
