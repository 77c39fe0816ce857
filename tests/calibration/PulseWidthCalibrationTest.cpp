// The pulse-width calibration's run on the simulated TCSPC unit: its histograms are the response
// of fake laser heads whose intensity the run sets, on a clock that the waits move on.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "calibration/PulseWidthCalibration.h"
#include "devices/SimulationIRF.h"
#include "devices/SimulationTCSPC.h"
#include "devices/SimulatorInterface.h"
#include "devices/SimulatorScanner.h"

namespace vsk::test {
namespace {

class DriverFields : public TDeviceFieldReader {
 public:
  int32_t GetValueAsInt(const std::string&, const std::string& Field, int32_t, int32_t& Value) override {
    if (Field != "Frequency") return -3;
    Value = 10000000;
    return 0;
  }
  int32_t GetValueAsBool(const std::string&, const std::string&, int32_t, bool&) override { return -3; }
  std::string GetErrorText(int32_t) override { return "Unknown field."; }
};

// Heads that are only numbers: the simulated unit sees them through OnGetIRFLasers.
class FakeHeadsCalibration : public TPulseWidthCalibration {
 public:
  explicit FakeHeadsCalibration(TTCSPCDevice* Dev) : TPulseWidthCalibration(nullptr, Dev) {
    Now = [this] { return Clock; };
    Sleep = [this](int32_t Ms) { Clock += Ms; };
  }
  std::vector<TPulseHead> Heads{{"LCU", "LA 640", "LDH 640", 640, true, nullptr},
                                {"LCU", "LA 532", "Fiber 532", 532, false, nullptr},
                                {"LCU", "LA 485", "LDH 485", 485, true, nullptr}};
  std::vector<double> Intensity = std::vector<double>(3, 77.0);
  std::vector<bool> On = std::vector<bool>(3, true);
  std::vector<int32_t> DichroicMoves;
  int32_t FailingDichroic = 0;
  std::map<int32_t, int32_t> Stored{{640, 50}, {485, 50}};
  std::function<void(int32_t, double)> OnSet;
  double Clock = 0;

 protected:
  std::vector<TPulseHead> EnumerateHeads() override { return Heads; }
  void SetLaser(int32_t Head, double I, bool O) override {
    Clock += 50;
    Intensity[size_t(Head)] = I;
    On[size_t(Head)] = O;
    if (OnSet) OnSet(Head, I);
  }
  bool SetMainDichroid(int32_t WL, std::string& Why) override {
    DichroicMoves.push_back(WL);
    if (WL == FailingDichroic) {
      Why = "the major dichroic did not move";
      return false;
    }
    return true;
  }
  bool StoreShortest(int32_t WL, int32_t Power) override {
    if (!Stored.count(WL)) return false;
    Stored[WL] = Power;
    return true;
  }
};

class PulseWidthRun : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSimulatorFieldReader(&fields);
    SimulatorStartup(true);
    ASSERT_TRUE(tcspc.Connect(1, T3));
    ASSERT_TRUE(scanner.Connect("Simulator"));
    ASSERT_TRUE(SimulatorInterface()->InitDevices(&tcspc, &scanner));
    // 10 ps bins; the pulses are shortest (60 ps) at 62 %, and steeply wider away from it so that
    // the counting noise of the flat bottom makes no candidate of its own.
    SimulatorInterface()->IRFShape = {60, 62, 0.5, 2};
    SimulatorInterface()->OnGetIRFLasers = [this] {
      std::vector<TIRFLaser> lasers;
      for (size_t h = 0; h < calib.Heads.size(); ++h)
        lasers.push_back({bool(calib.On[h]), 20000.0 + 9000.0 * h, calib.Intensity[h], 5000});
      return lasers;
    };
  }
  void TearDown() override {
    SimulatorShutdown();
    SetSimulatorFieldReader(nullptr);
  }

  DriverFields fields;
  TSimulationTCSPC tcspc;
  TSimulatorScanner scanner;
  FakeHeadsCalibration calib{&tcspc};
};

TEST_F(PulseWidthRun, SweepsEveryPulsedHeadFromNinetyNineToFortyAndProposesTheAnalyticPower) {
  ASSERT_TRUE(calib.Prepare());
  EXPECT_EQ(tcspc.MeasMode(), HIST);
  EXPECT_DOUBLE_EQ(calib.ResolutionPerBin(), 10);
  std::vector<int32_t> progress;
  std::vector<std::string> status;
  std::map<int32_t, std::vector<int32_t>> swept;
  calib.OnProgress = [&](int32_t p) { progress.push_back(p); };
  calib.OnStatus = [&](const std::string& s) { status.push_back(s); };
  calib.OnStep = [&](int32_t h, int32_t p) { swept[h].push_back(p); };
  ASSERT_EQ(calib.Run(), TPulseWidthCalibration::rrDone);
  EXPECT_NEAR(calib.MeanOfHisto(), 2, 0.3) << "the background of the lasers-off histograms";

  ASSERT_EQ(swept.size(), 2u) << "the continuous-wave head is not swept";
  for (auto& [h, powers] : swept) {
    ASSERT_EQ(powers.size(), 60u) << h;
    EXPECT_EQ(powers.front(), 99);
    EXPECT_EQ(powers.back(), 40);
  }
  EXPECT_EQ(progress.back(), 100) << "only swept heads count";
  EXPECT_EQ(calib.DichroicMoves, (std::vector<int32_t>{640, 485}));
  for (size_t h = 0; h < 3; ++h) {
    EXPECT_EQ(calib.Intensity[h], 0) << h;
    EXPECT_FALSE(calib.On[h]) << h;
  }

  // The analytic response gives the same candidates as the measured one.
  for (size_t h : {0u, 2u}) {
    SCOPED_TRACE(h);
    const TLaserHeadCalibData& entry = calib.List()[h];
    EXPECT_TRUE(entry.IsGRT1Found);
    EXPECT_EQ(entry.LaserschwelleValue, 40);
    EXPECT_EQ(entry.FWHMShowArray[40], 0);
    EXPECT_GT(entry.FWHMShowArray[41], 0);
    std::array<double, 101> analytic{};
    TIRFShape shape = SimulatorInterface()->IRFShape;
    for (int p = 40; p <= 99; ++p) analytic[size_t(p)] = IRFFwhmPs(shape, p) / 10;
    const TPowerCandidates want = PowerCandidates(SmoothedSweep(analytic, 40));
    ASSERT_FALSE(want.Powers.empty());
    EXPECT_EQ(want.Proposed, 62);
    EXPECT_NEAR(entry.FWHMFinalChoiseOfPower, want.Proposed, 1);
    EXPECT_NEAR(entry.FWHMFinalValue, 60, 8) << "ps, near the shortest pulse";
    EXPECT_GT(*std::max_element(entry.ShortestPulseArray.begin(), entry.ShortestPulseArray.end()), 0.99);
  }
  EXPECT_FALSE(calib.List()[1].IsGRT1Found);
  EXPECT_EQ(calib.List()[1].FWHMFinalChoiseOfPower, 0);
  EXPECT_NE(status.back().find("might take me about "), std::string::npos) << status.back();

  // The user's choice stores every chosen head's power; a head without one keeps its level.
  const TPowerCandidates c = calib.ChoosePower(0);
  ASSERT_FALSE(c.Powers.empty());
  EXPECT_FALSE(calib.UserChoice(0, int32_t(c.Powers.size())));
  ASSERT_TRUE(calib.UserChoice(0, int32_t(c.Powers.size()) - 1));
  EXPECT_EQ(calib.Stored[640], c.Powers.back());
  EXPECT_EQ(calib.Stored[485], calib.List()[2].FWHMFinalChoiseOfPower);
  EXPECT_EQ(calib.List()[0].FWHMFinalValue, std::nearbyint(c.Widths.back() * 1000) / 100);

  // A second run keeps the earlier final choices.
  const int32_t kept = calib.List()[0].FWHMFinalChoiseOfPower;
  tcspc.SetMeasMode(T3);
  ASSERT_EQ(calib.Run(), TPulseWidthCalibration::rrDone) << "Start sets histogram mode itself";
  EXPECT_EQ(calib.List()[0].FWHMFinalChoiseOfPower, kept);
}

TEST_F(PulseWidthRun, EndsSafelyOnAbortNoSignalAndAFailedDichroic) {
  ASSERT_TRUE(calib.Prepare());
  // An abort in the middle of a head's sweep (the window's Abort arrives during a device wait).
  calib.OnSet = [&](int32_t h, double i) {
    if (h == 2 && i == 70) calib.Abort();
  };
  std::string last;
  calib.OnStatus = [&](const std::string& s) { last = s; };
  EXPECT_EQ(calib.Run(), TPulseWidthCalibration::rrAborted);
  EXPECT_EQ(last, "Aborted..");
  EXPECT_EQ(calib.Intensity[2], 0);
  EXPECT_FALSE(calib.On[2]);
  EXPECT_FALSE(calib.List()[2].IsGRT1Found);
  EXPECT_TRUE(calib.List()[0].IsGRT1Found) << "the head swept before keeps its curve";
  EXPECT_FALSE(calib.IsAborted());
  EXPECT_FALSE(calib.Running());

  // A dichroic that does not move skips its head and says why.
  calib.OnSet = nullptr;
  calib.ResetList();
  calib.FailingDichroic = 640;
  std::vector<std::string> all;
  calib.OnStatus = [&](const std::string& s) { all.push_back(s); };
  ASSERT_EQ(calib.Run(), TPulseWidthCalibration::rrDone);
  EXPECT_EQ(all.front(), "LDH 640_640 skipped: the major dichroic did not move");
  EXPECT_FALSE(calib.List()[0].IsGRT1Found);
  EXPECT_TRUE(calib.List()[2].IsGRT1Found);

  // No light at all: the run stops before any laser is switched on.
  SimulatorInterface()->IRFShape.BackgroundCounts = 0;
  SimulatorInterface()->OnGetIRFLasers = [] { return std::vector<TIRFLaser>{}; };
  calib.ResetList();
  bool switchedOn = false;
  calib.OnSet = [&](int32_t, double i) { switchedOn |= i > 0; };
  EXPECT_EQ(calib.Run(), TPulseWidthCalibration::rrNoSignal);
  EXPECT_FALSE(switchedOn);
  EXPECT_LT(calib.MeanOfHisto(), 1);
}

TEST(PulseWidthRunWithoutUnit, HasNothingToMeasure) {
  FakeHeadsCalibration calib(nullptr);
  EXPECT_FALSE(calib.Prepare());
  EXPECT_EQ(calib.Run(), TPulseWidthCalibration::rrNoDevice);
}

TEST(PulseWidthNumbers, DichroicNamesAndTheRemainingTime) {
  struct NameCase {
    const char* name;
    std::array<int32_t, 4> numbers;
  };
  for (const NameCase& c :
       {NameCase{"405/488/561/640", {405, 488, 561, 640}}, NameCase{"LP 500", {500, 0, 0, 0}},
        NameCase{"1/2/3/4/5", {1, 2, 3, 4}}, NameCase{"", {0, 0, 0, 0}}, NameCase{"/488", {0, 488, 0, 0}}})
    EXPECT_EQ(DichroicNameNumbers(c.name), c.numbers) << c.name;
  const std::vector<std::array<int32_t, 4>> rows{{405, 0, 0, 0}, {405, 488, 561, 640}, {488, 0, 0, 0}};
  EXPECT_EQ(NearestDichroicRow(rows, 488), 1) << "the first row wins a tie";
  EXPECT_EQ(NearestDichroicRow(rows, 30), 0) << "empty columns count as 0";
  EXPECT_EQ(NearestDichroicRow(rows, 0), 0);
  EXPECT_EQ(NearestDichroicRow({}, 488), -1);

  struct TimeCase {
    int32_t steps;
    double ms;
    const char* text;
  };
  for (const TimeCase& c :
       {TimeCase{120, 8000, "16 min"}, TimeCase{4, 7400, "30 sec"}, TimeCase{3, 9000, "27 sec"},
        TimeCase{1, 29000, "29 sec"}, TimeCase{4, 7600, "1 min"}})
    EXPECT_EQ(RemainingTimeText(c.steps, c.ms), c.text) << c.steps << " x " << c.ms;
}

}  // namespace
}  // namespace vsk::test
