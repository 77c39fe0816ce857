// The time-offset tool's searches on the simulated TCSPC unit's instrument response, with a
// clock of the test's own: a point detector's channel offset brought to the target (coarse,
// wrapped, fine rounds, the unit's offset limit, abort, a unit that never stops) and a laser's
// delay settled or set back.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>

#include "calibration/OffsetTool.h"
#include "devices/SimulationIRF.h"
#include "devices/SimulationTCSPC.h"
#include "devices/SimulatorInterface.h"
#include "foundation/SettingsManager.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/calibration/NotingUnit.h"
#include "tests/calibration/OffsetToolClock.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::ScopedEnv;
using test::TempFolder;

uint64_t& gClockMs = test::gOffsetToolClockMs;

// The laser driver's repetition rate, the only field the simulated unit reads here.
class TRateReader : public TDeviceFieldReader {
 public:
  int32_t FrequencyHz = 1000000;
  int32_t GetValueAsInt(const std::string&, const std::string& Field, int32_t, int32_t& Value) override {
    if (Field != "Frequency") return -3;
    Value = FrequencyHz;
    return 0;
  }
  int32_t GetValueAsBool(const std::string&, const std::string&, int32_t, bool&) override { return -3; }
  std::string GetErrorText(int32_t) override { return "Unknown field."; }
};

using test::TClockedUnit;

// The tool on the test's clock, with one laser whose delay the simulated response follows.
class TRunTool : public TOffsetTool {
 public:
  TRunTool() : TOffsetTool(nullptr) {}
  double DelayNs = 0;
  double MinDelayNs = -20000, MaxDelayNs = 20000;
  double JitterPs = 0;  // a laser that does not hold its delay
  double ActualDelayPs = 0;
  int32_t AbortAfterMessages = -1;
  int32_t Messages = 0;
  double FrequencyHz = 1e6;
  std::mt19937 Random{3};

  double LaserOffset(int32_t) override { return DelayNs; }
  bool SetLaserOffset(int32_t, double Ns) override {
    if (Ns < MinDelayNs || Ns > MaxDelayNs) return false;
    DelayNs = Ns;
    ActualDelayPs = Ns * 1000 + std::uniform_real_distribution<double>(-JitterPs, JitterPs)(Random);
    return true;
  }

 protected:
  uint64_t TickCountMs() override { return gClockMs; }
  void SleepMs(uint32_t Ms) override { gClockMs += Ms; }
  void ProcessMessages() override {
    if (AbortAfterMessages >= 0 && ++Messages > AbortAfterMessages) FAbortRequested = true;
  }
  double LaserFrequencyHz() override { return FrequencyHz; }
};

class OffsetSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDataFolderCache();
    CreateSettingsManager();
    SetSimulatorFieldReader(&FRate);
    SimulatorStartup(true);
    std::string error;
    // The settings are registered by the start-up's connect; the clocked unit takes its place.
    ASSERT_TRUE(ConnectTCSPC(TTCSPCEntry{Zentavosk, "sim", TCSPCClassOf<TClockedUnit>(), 0}, error)) << error;
    SimulatorInterface()->IRFShape = TIRFShape{60, 50, 0.05, 0};
    SimulatorInterface()->OnGetIRFLasers = [this] {
      return std::vector<TIRFLaser>{{FLaserOn, FTool.ActualDelayPs, 50, 2000}};
    };
    FTool.FDets = {{0, 0, 1, 1, false}};
    FTool.FLasers = {{0, 0, 640}};
    FTool.StartSession();
    FTool.OnDrawHistogram = [this](int32_t, int32_t, const TPulseInfo&) { FDrawnOffsets.push_back(Live(1)); };
    gClockMs = 1000;
  }
  void TearDown() override {
    CloseTCSPCAndScanners();
    SimulatorShutdown();
    SetSimulatorFieldReader(nullptr);
    FreeSettingsManager();
    ClearDataFolderCache();
    TClockedUnit::NeverStops = false;
  }
  // A laser whose pulse centre lies at `CentrePs` from the sync: its 50 % onset is 30 ps earlier.
  void PlacePulse(double CentrePs) { FTool.SetLaserOffset(0, CentrePs / 1000); }
  int64_t Live(int32_t Channel) { return ActiveTCSPC()->Channel(Channel)->Offset(); }
  int64_t Stored(int32_t Channel) {
    return dynamic_cast<TIntArraySetting*>(HardwareSettings()->GetSettingsObject(TCSPCSettings().Offset))
        ->GetValues(Channel);
  }

  TempFolder FTemp;
  ScopedEnv FData{"VESKARON_DATA", FTemp.Path().c_str()};
  TRateReader FRate;
  TRunTool FTool;
  bool FLaserOn = true;
  std::vector<int64_t> FDrawnOffsets;
};

TEST_F(OffsetSearch, APointDetectorThirtyPicosecondsLateIsBroughtToTheTarget) {
  PlacePulse(2060);  // onset 2030 ps, target 2000 ps
  TCalibResult r;
  ASSERT_TRUE(FTool.SearchChannelOffset(1, 1, +1, r)) << r.Note << FTool.WarningsText();
  EXPECT_TRUE(r.Done);
  EXPECT_TRUE(r.Success);
  EXPECT_LE(std::abs(r.ResidualPs), 20);
  EXPECT_NEAR(r.NewOffset, -30, 20);
  EXPECT_EQ(Live(1), r.NewOffset);
  EXPECT_EQ(Stored(1), r.NewOffset);  // applied and stored
  EXPECT_EQ(r.OldOffset, 0);
  EXPECT_FALSE(r.WrapCorrected);
  EXPECT_NEAR(r.FWHMPs, 60, 15);
  EXPECT_TRUE(FTool.FOrigChanCaptured[1]);
  EXPECT_EQ(FTool.FOrigStored[1], 0);
  // The unit went into histogram mode for the run and goes back to its T3 mode.
  EXPECT_EQ(ActiveTCSPC()->MeasMode(), HIST);
  FTool.LeaveHistMode();
  EXPECT_EQ(ActiveTCSPC()->MeasMode(), T3);
  EXPECT_TRUE(FTool.Warnings().empty()) << FTool.WarningsText();
}

TEST_F(OffsetSearch, AWrappedPulseIsUnwrappedByTwentyNanoseconds) {
  PlacePulse(330);  // onset at 300 ps: before the earliest acceptable 500 ps
  TCalibResult r;
  ASSERT_TRUE(FTool.SearchChannelOffset(1, 1, +1, r)) << r.Note;
  EXPECT_TRUE(r.WrapCorrected);
  ASSERT_GE(FDrawnOffsets.size(), 3u);
  EXPECT_EQ(FDrawnOffsets[0], 0);
  EXPECT_EQ(FDrawnOffsets[1], 20000);  // the second coarse measurement after the shift
  EXPECT_NEAR(r.NewOffset, 1700, 20);  // then moved the short way to the target
  EXPECT_EQ(Stored(1), r.NewOffset);
}

TEST_F(OffsetSearch, TheSyncOffsetMovesEveryPulseTheOtherWay) {
  // A later SYNC offset makes the detector's pulse earlier: the search on the SYNC channel
  // shifts it against the onset's error, also to unwrap.
  struct TCase {
    const char* Name;
    double CentrePs;
    int64_t Sync;
    bool Wrapped;
  };
  const TCase cases[] = {{"30 ps late", 2060, 30, false}, {"wrapped at 300 ps", 330, -1700, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ActiveTCSPC()->Channel(0)->SetValue(paChanOffset, 0);
    PlacePulse(c.CentrePs);
    TCalibResult r;
    ASSERT_TRUE(FTool.SearchChannelOffset(0, 1, -1, r)) << r.Note << FTool.WarningsText();
    EXPECT_EQ(r.WrapCorrected, c.Wrapped);
    EXPECT_LE(std::abs(r.ResidualPs), 20);
    EXPECT_NEAR(r.NewOffset, c.Sync, 20);
    EXPECT_EQ(Live(0), r.NewOffset);
    EXPECT_EQ(Live(1), 0) << "the detector's own offset is not touched";
    EXPECT_EQ(Stored(0), r.NewOffset) << "no galvo difference without the slip mirror";
  }
}

TEST_F(OffsetSearch, TheCoarseCorrectionTakesTheShortWayRoundThePeriod) {
  // 80 MHz: a period of 12500 ps; an onset at 11000 ps moves by +3500 ps, not by -9000 ps.
  FRate.FrequencyHz = 80000000;
  FTool.FrequencyHz = 80e6;
  PlacePulse(11030);
  TCalibResult r;
  FTool.SearchChannelOffset(1, 1, +1, r);
  ASSERT_GE(FDrawnOffsets.size(), 2u);
  EXPECT_EQ(FDrawnOffsets[0], 0);
  EXPECT_NEAR(FDrawnOffsets[1], 3500, 40);  // the first fine measurement
}

TEST_F(OffsetSearch, FailuresSetTheOffsetBackAndSayWhy) {
  struct TCase {
    const char* Name;
    double CentrePs;
    bool LaserOn;
    int32_t AbortAfter;
    bool NeverStops;
    std::string NotePrefix;
  };
  const TCase cases[] = {
      {"no pulse", 2060, false, -1, false,
       "no pulse found (peak 0 counts above background, at least 50 needed)"},
      // 1 µs period: an onset at 600 ns needs +402 ns, beyond the unit's 99999 ps.
      {"outside the offset range", 600030, true, -1, false, "channel offset 40"},
      {"aborted", 2060, true, 3, false, "aborted by user"},
      {"unit never stops", 2060, true, -1, true, "histogram acquisition failed"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FTool.ClearWarnings();
    FTool.FAbortRequested = false;
    FTool.Messages = 0;
    FTool.AbortAfterMessages = c.AbortAfter;
    TClockedUnit::NeverStops = c.NeverStops;
    FLaserOn = c.LaserOn;
    ActiveTCSPC()->Channel(1)->SetValue(paChanOffset, 120);
    PlacePulse(c.CentrePs);
    const uint64_t start = gClockMs;
    TCalibResult r;
    EXPECT_FALSE(FTool.SearchChannelOffset(1, 1, +1, r));
    EXPECT_TRUE(r.Done);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.Note.rfind(c.NotePrefix, 0), 0u) << r.Note;
    EXPECT_EQ(r.OldOffset, 120);
    EXPECT_EQ(r.NewOffset, 120);
    EXPECT_EQ(Live(1), 120);  // set back in the unit ...
    EXPECT_EQ(Stored(1), 0);  // ... and nothing stored
    if (c.NeverStops) {
      ASSERT_EQ(FTool.Warnings().size(), 1u);
      EXPECT_EQ(FTool.Warnings()[0], "Histogram acquisition timed out");
      EXPECT_GE(gClockMs - start, 1000u + 5000u);
      EXPECT_LT(gClockMs - start, 1000u + 5000u + 100u);
    }
  }
  TCalibResult r;
  FTool.AbortAfterMessages = -1;
  FTool.FAbortRequested = false;
  TClockedUnit::NeverStops = false;
  FLaserOn = true;
  PlacePulse(600030);
  FTool.SearchChannelOffset(1, 1, +1, r);
  EXPECT_NE(r.Note.find("ps needed, the TCSPC sets only 99999 ps (outside its offset range)"),
            std::string::npos)
      << r.Note;
}

TEST_F(OffsetSearch, ALaserDelaySettlesOrIsSetBack) {
  // A laser that holds its delay settles at the third iteration.
  PlacePulse(5000);
  TCalibResult r;
  ASSERT_TRUE(FTool.SearchLaserOffset(0, 1, r)) << r.Note;
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.Note, "onset settled after 3 iterations");
  EXPECT_NEAR(FTool.DelayNs, 2.030, 0.025);
  EXPECT_DOUBLE_EQ(r.NewOffset, FTool.DelayNs);
  EXPECT_DOUBLE_EQ(r.OldOffset, 5.0);
  EXPECT_EQ(r.DelayLine.rfind("last delay ", 0), 0u) << r.DelayLine;
  EXPECT_LE(std::abs(r.ResidualPs), 25);

  // One whose delay wanders by up to 200 ps never settles: a failure, the old delay set back.
  FTool.JitterPs = 200;
  PlacePulse(5000);
  r = TCalibResult{};
  EXPECT_FALSE(FTool.SearchLaserOffset(0, 1, r));
  EXPECT_TRUE(r.Done);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Note.rfind("onset did not settle within 5 iterations", 0), 0u) << r.Note;
  EXPECT_DOUBLE_EQ(FTool.DelayNs, 5.0);
  EXPECT_DOUBLE_EQ(r.NewOffset, 5.0);

  // A wrapped pulse whose 20 ns shift the laser refuses.
  FTool.JitterPs = 0;
  FTool.MaxDelayNs = 10;
  PlacePulse(330);
  r = TCalibResult{};
  EXPECT_FALSE(FTool.SearchLaserOffset(0, 1, r));
  EXPECT_EQ(r.Note, "pulse is wrapped, the delay could not be shifted (outside the allowed range)");
  EXPECT_TRUE(r.WrapCorrected);
  EXPECT_DOUBLE_EQ(FTool.DelayNs, 0.33);
}

using TNotingUnit = test::TNotingUnit<test::TClockedUnit>;

// The acquisition's steps of the unit (mode, start, the wait's reads, the histogram, the end) run
// on the unit's thread, and the window's events are answered while the unit reads the histogram.
TEST_F(OffsetSearch, TheUnitsStepsRunOnItsThreadWhileTheWindowIsAnswered) {
  std::string error;
  ASSERT_TRUE(ConnectTCSPC(TTCSPCEntry{Zentavosk, "sim", TCSPCClassOf<TNotingUnit>(), 0}, error)) << error;
  test::TUnitHold hold;
  TNotingUnit::Hold = &hold;
  TNotingUnit::GuiThreadSteps = 0;
  PlacePulse(2060);
  bool acquired = false;
  {
    test::TWindowEvents window(hold);
    acquired = FTool.AcquireHistogram(1, 80e-12, 1000);
    EXPECT_TRUE(window.HeldAtAnEvent) << "the window's event was answered while the unit read the histogram";
  }
  TNotingUnit::Hold = nullptr;
  ASSERT_TRUE(acquired) << FTool.WarningsText();
  EXPECT_EQ(TNotingUnit::GuiThreadSteps, 0) << "steps of the unit made on the GUI thread";
  EXPECT_EQ(FTool.FHistBins, 32768);
  EXPECT_DOUBLE_EQ(FTool.FHistBinPs, 80);
  uint64_t counts = 0;
  for (int32_t i = 0; i < FTool.FHistBins; ++i) counts += FTool.FHist[size_t(i)];
  EXPECT_GT(counts, 0u);
  EXPECT_FALSE(ActiveTCSPC()->GetIsRunning());
}

}  // namespace
}  // namespace vsk
