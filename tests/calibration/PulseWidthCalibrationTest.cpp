// The pulse-width calibration's run on the simulated TCSPC unit: its histograms are the response
// of fake laser heads whose intensity the run sets, on a clock that the waits move on.

#include <cmath>

#include "tests/calibration/NotingUnit.h"
#include "tests/calibration/PulseWidthFixture.h"

namespace vsk::test {
namespace {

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
    // At 99 % the pulse is wider than the window: that step has no width and the curve starts
    // with the first step that has one.
    EXPECT_EQ(entry.FWHMdataArray[99], 0);
    EXPECT_GT(entry.FWHMdataArray[62], 0);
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
  calib.OnSet = [&](int32_t h, double i, bool) {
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
  calib.OnSet = [&](int32_t, double i, bool) { switchedOn |= i > 0; };
  EXPECT_EQ(calib.Run(), TPulseWidthCalibration::rrNoSignal);
  EXPECT_FALSE(switchedOn);
  EXPECT_LT(calib.MeanOfHisto(), 1);
}

// The preparation's change of mode and an acquisition's steps of the unit (start, the wait's
// reads, the end and the histogram) run on the unit's thread, and the window's events are answered
// while the unit reads the histogram.
TEST_F(PulseWidthRun, TheUnitsStepsRunOnItsThreadWhileTheWindowIsAnswered) {
  using TNoting = TNotingUnit<TSimulationTCSPC>;
  TNoting unit;
  ASSERT_TRUE(unit.Connect(1, T3));
  ASSERT_TRUE(SimulatorInterface()->InitDevices(&unit, &scanner));
  FakeHeadsCalibration noted(&unit);
  Current = &noted;
  TUnitHold hold;
  TNoting::Hold = &hold;
  TNoting::GuiThreadSteps = 0;
  ASSERT_TRUE(noted.Prepare());
  EXPECT_EQ(unit.MeasMode(), HIST);
  bool acquired = false;
  {
    TWindowEvents window(hold);
    acquired = noted.GetIntensity();
    EXPECT_TRUE(window.HeldAtAnEvent) << "the window's event was answered while the unit read the histogram";
  }
  TNoting::Hold = nullptr;
  ASSERT_TRUE(acquired);
  EXPECT_EQ(TNoting::GuiThreadSteps, 0) << "steps of the unit made on the GUI thread";
  EXPECT_FALSE(unit.GetIsRunning());
  unit.WaitForUnit();
  SimulatorInterface()->InitDevices(&tcspc, &scanner);
  Current = &calib;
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
