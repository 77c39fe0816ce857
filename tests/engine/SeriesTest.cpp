// Measurement series: the points, file names, waits, interruptions and header tags of time, z,
// multi-point and production series, their value arrays, the tile scans that move the sample
// stage of the real device-control library on the sample database (or the scan field), and a
// time series and a tile series run end to end with one measurement per point.

#include "engine/SeriesMeasurement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "data/VMRObject.h"
#include "devices/FakeScanner.h"
#include "engine/Measurement.h"
#include "engine/SDVRLoader.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/TileScanSeries.h"
#include "foundation/DVDCImport.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/ReplayScan.h"
#include "tests/engine/SyntheticTCSPC.h"
#include "tests/engine/TestAnalyses.h"
#include "tests/engine/TestScanner.h"
#include "tests/engine/WJFFile.h"
#include "tests/instrument/RealDeviceControl.h"

namespace vsk {
namespace {

using ::testing::ElementsAre;

// Series limits, widths and scan parameters are in metres, while the stage's position fields and
// the position tags come out in micrometres: a limit of 10 * kUm goes in as 1e-5 and is read back
// from a tag as 10.
constexpr double kUm = 1e-6;

// A scanner that keeps its moves, with a range a test can set.
class TSeriesScanner : public test::TTestScanner {
 public:
  // Connected from construction on, so a test can hand the scanner to a series at once.
  TSeriesScanner() { Connect("test"); }
  // The range is symmetric about zero, so the reach is twice the argument: SetRange(40 µm, 40 µm)
  // lets a field be at most 80 µm wide.
  void SetRange(double X, double Y) { FScanRange = {{-X, X}, {-Y, Y}, {-1, 1}}; }
  // Targets in the order they were commanded. An empty list is how a test proves that a refused
  // series moved nothing.
  std::vector<T3DPoint> Moves;

 protected:
  // Only records the target and reports success, so a series on this scanner cannot fail on a
  // move. The targets are single precision, which is why comparisons with computed positions need
  // a tolerance.
  bool DoGotoPos(float x, float y, float z) override {
    Moves.push_back({x, y, z});
    return true;
  }
};

// A prepared point measurement whose extra analysis keeps the header entries it is given.
struct TTagProbe {
  // The copying analysis is added before the measurement is prepared, and a test calls AddTags on
  // M only afterwards. The checks are EXPECT because the ASSERT macros return from the function,
  // which a constructor does not allow.
  TTagProbe() {
    EXPECT_TRUE(Dev.Connect(0, T3));
    M.SetTCSPC(&Dev);
    Copy = M.AddAnalysis(std::make_unique<test::TCopyAnalysis>());
    EXPECT_TRUE(M.PrepareMeasurement()) << M.LastError();
  }
  // A missing entry is reported with its identifier and index, then a static zero entry is
  // returned, so the reference stays valid and the test can go on to its other checks. Index -1 is
  // used for tags that exist once per series, such as SeriesDimension, and 0 or 1 for those
  // belonging to an axis.
  const test::TCopyAnalysis::THeader& Tag(const std::string& ident, int32_t idx) {
    const auto* h = Copy->Header(ident, idx);
    static const test::TCopyAnalysis::THeader none{"", 0, htEmpty8, int64_t{0}};
    EXPECT_NE(h, nullptr) << ident << "[" << idx << "]";
    return h ? *h : none;
  }
  double Float(const std::string& ident, int32_t idx = 0) { return Tag(ident, idx).Value.AsDouble(); }
  int64_t Int(const std::string& ident, int32_t idx = 0) { return Tag(ident, idx).Value.AsInt64(); }
  std::string Text(const std::string& ident, int32_t idx = 0) { return Tag(ident, idx).Value.AsString(); }

  // Declared before M so that it is destroyed after it: M is given a plain pointer to this unit.
  test::TSyntheticTCSPC Dev;
  TMeasurement M;
  // Points into an analysis handed over to M as a unique_ptr, so it must not be deleted here or
  // used once M is gone.
  test::TCopyAnalysis* Copy = nullptr;
};

// ---- time series ----

TEST(TimeSeries, PointsAreNumberedFromOneInTheFileNames) {
  TTimeSeries s;
  s.SetSteps(3);
  s.DirName = "/data/run";
  s.SetSeriesPrefix("Cells_");
  ASSERT_EQ(s.FirstMeasurementPoint(), srOK);
  std::vector<std::string> names{s.GetRawFileName()};
  while (s.MoreMeasurements()) {
    ASSERT_EQ(s.NextMeasurementPoint(), srOK);
    names.push_back(s.GetRawFileName());
  }
  EXPECT_THAT(
      names, ElementsAre("/data/run/Cells_Series_1", "/data/run/Cells_Series_2", "/data/run/Cells_Series_3"));
  // The point index counts from zero while the file names count from one, so the third point is
  // index 2 and file Series_3.
  EXPECT_EQ(s.CurrentMeasurement(), 2);
  EXPECT_EQ(s.NextMeasurementPoint(), srEnd);
  // A series starts once.
  EXPECT_EQ(s.FirstMeasurementPoint(), srError);
}

// The clock starts when the first point has returned, so the measured time covers just the step to
// the second point. Only lower bounds are checked, because a busy machine may stretch a wait but
// must never shorten it.
TEST(TimeSeries, TheWaitRunsFromTheEndOfAPointAndCallsOnWait) {
  struct Case {
    const char* name;
    uint64_t waitMs;
  } cases[] = {{"no wait", 0}, {"60 ms", 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTimeSeries s;
    s.SetSteps(2);
    s.WaitTime = c.waitMs;
    int32_t rounds = 0;
    s.OnWait = [&](TSeriesMeasurement&) { ++rounds; };
    ASSERT_EQ(s.FirstMeasurementPoint(), srOK);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(s.NextMeasurementPoint(), srOK);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // Every round of a wait calls OnWait: no call, no wait (rounds are counted in the next test).
    if (c.waitMs == 0) {
      EXPECT_EQ(rounds, 0);
    } else {
      EXPECT_GE(waited, static_cast<int64_t>(c.waitMs));
      EXPECT_GE(rounds, 1);
    }
  }
}

// A wait of hours: only the interruption in its second round ends it.
TEST(TimeSeries, AnInterruptionEndsTheWaitAtTheNextRound) {
  // The interruption comes from inside OnWait and only in round 2, which shows that the wait goes
  // on after an undisturbed round and that the request is noticed without a third one.
  TTimeSeries s;
  s.SetSteps(3);
  s.WaitTime = 4 * 3600 * 1000;
  int32_t rounds = 0;
  s.OnWait = [&](TSeriesMeasurement& sender) {
    if (++rounds == 2) sender.InterruptSeries();
  };
  ASSERT_EQ(s.FirstMeasurementPoint(), srOK);
  EXPECT_EQ(s.NextMeasurementPoint(), srBreak);
  EXPECT_EQ(rounds, 2);
  // An interrupted series counts as finished: a loop on MoreMeasurements stops, and a further
  // request answers srEnd instead of repeating srBreak, although two of the three points were
  // never reached.
  EXPECT_FALSE(s.MoreMeasurements());
  EXPECT_EQ(s.NextMeasurementPoint(), srEnd);
}

TEST(TimeSeries, TagsNameTheTimeAxisAndTheWait) {
  TTimeSeries s;
  s.SetSteps(4);
  s.WaitTime = 2500;
  ASSERT_EQ(s.FirstMeasurementPoint(), srOK);
  TTagProbe probe;
  s.AddTags(probe.M);
  // The time point is in seconds since the series started. Just after the first point it is near
  // zero, and the limit of 5 leaves room for a slow machine.
  EXPECT_GE(probe.Float("SeriesTimePoint", -1), 0);
  EXPECT_LT(probe.Float("SeriesTimePoint", -1), 5);
  EXPECT_EQ(probe.Int("SeriesDimension", -1), 1);
  EXPECT_EQ(probe.Text("SeriesIdent"), "SeriesTimePoint");
  EXPECT_EQ(probe.Text("SeriesLabel"), "Time");
  EXPECT_EQ(probe.Text("SeriesIdentUnit"), "s");
  EXPECT_TRUE(probe.Tag("SeriesAsRange", 0).Value.AsBool());
  // On the time axis, start and end are point numbers counted from one, here 1 to 4, whereas
  // SeriesCurrent is the index counted from zero.
  EXPECT_EQ(probe.Float("SeriesStart"), 1);
  EXPECT_EQ(probe.Float("SeriesEnd"), 4);
  EXPECT_EQ(probe.Int("SeriesSteps"), 4);
  EXPECT_EQ(probe.Int("SeriesCurrent"), 0);
  // The wait is set in milliseconds and tagged in seconds: 2500 becomes 2.5. The type check after
  // it makes sure the tag is a floating-point entry, since an integer one would lose the half
  // second.
  EXPECT_EQ(probe.Float("SeriesWaitTime"), 2.5);
  EXPECT_EQ(probe.Tag("SeriesWaitTime", 0).Typ, htFloat8);
}

// ---- z series ----

TEST(ZSeries, StepsFromStartToStopAndTagsMicrometres) {
  TSeriesScanner scanner;
  TZScanMeasurement s;
  s.SetCurrentScanner(&scanner);
  // Both ends are visited, so 11 steps make 10 intervals: (10 µm - 0) / (11 - 1) = 1 µm, and point
  // i lies at i µm.
  s.SetSteps(11);
  s.zStart = 0;
  s.zStop = 10 * kUm;
  ASSERT_EQ(s.FirstMeasurementPoint(), srOK);
  while (s.MoreMeasurements()) ASSERT_EQ(s.NextMeasurementPoint(), srOK);
  ASSERT_EQ(scanner.Moves.size(), 11u);
  for (size_t i = 0; i < 11; ++i) EXPECT_NEAR(scanner.Moves[i].z, i * kUm, 1e-12) << i;
  EXPECT_NEAR(s.zDelta, kUm, 1e-15);
  TTagProbe probe;
  s.AddTags(probe.M);
  EXPECT_EQ(probe.Text("SeriesIdent"), "ImgHdr_Z0");
  EXPECT_EQ(probe.Text("SeriesLabel"), "Z-Position");
  EXPECT_EQ(probe.Text("SeriesIdentUnit"), "µm");
  EXPECT_DOUBLE_EQ(probe.Float("SeriesStart"), 0);
  EXPECT_DOUBLE_EQ(probe.Float("SeriesEnd"), 10);
  EXPECT_EQ(probe.Int("SeriesCurrent"), 10);
}

// Stepping divides the range by steps - 1, so one step leaves no interval, and equal limits give a
// step of zero. Both are refused with srError before the scanner is moved.
TEST(ZSeries, ASeriesThatCannotStepIsRefused) {
  struct Case {
    const char* name;
    int32_t steps;
    double start, stop;
  } cases[] = {{"one step", 1, 0, 1e-5}, {"no range", 5, 1e-5, 1e-5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSeriesScanner scanner;
    TZScanMeasurement s;
    s.SetCurrentScanner(&scanner);
    s.SetSteps(c.steps);
    s.zStart = c.start;
    s.zStop = c.stop;
    auto* values = s.AddSeriesValue(std::make_unique<TSeriesOneValue>());
    EXPECT_EQ(s.FirstMeasurementPoint(), srError);
    EXPECT_TRUE(scanner.Moves.empty());
    // The base first point had run: started, and the values sized.
    EXPECT_GT(s.StartTime(), 0u);
    // The refusal comes after the common start work, so the arrays already have one entry per step
    // (1 and 5 here) and the start time is set. A refused tile series behaves differently: its
    // start time stays 0.
    EXPECT_EQ(values->Values.size(), static_cast<size_t>(c.steps));
  }
}

// The first point keeps a copy of the scan parameters, and a later point puts that copy back
// before setting its own z. Without this, a change made by one point's measurement would carry
// over into the next. With three steps up to 2 µm, the second point is at 1 µm.
TEST(ZSeries, EveryPointStartsFromTheScanParametersOfTheFirst) {
  TSeriesScanner scanner;
  scanner.ScanParameter().FastLength = 5e-5f;
  scanner.ScanParameter().FastPixels = 256;
  TZScanMeasurement s;
  s.SetCurrentScanner(&scanner);
  s.SetSteps(3);
  s.zStop = 2e-6;
  ASSERT_EQ(s.FirstMeasurementPoint(), srOK);
  scanner.ScanParameter().FastLength = 1e-6f;  // changed by the point's measurement
  scanner.ScanParameter().FastPixels = 16;
  ASSERT_EQ(s.NextMeasurementPoint(), srOK);
  EXPECT_FLOAT_EQ(scanner.ScanParameter().FastLength, 5e-5f);
  EXPECT_EQ(scanner.ScanParameter().FastPixels, 256);
  EXPECT_FLOAT_EQ(scanner.ScanParameter().StartPoint.z, 1e-6f);
}

// ---- multi-point and production series ----

TEST(MultiPointSeries, AnExpandableSeriesTagsAnOpenEndUntilItIsFixed) {
  // The constructor argument makes the series expandable: points may still be added after it has
  // started.
  TMultiPointSeries s(true);
  s.SetSteps(2);
  std::vector<int32_t> visited;
  // The handler is also called for the first point, and CurrentMeasurement already gives the new
  // index when it runs.
  s.OnNextOverViewPoint = [&](TSeriesMeasurement& sender) { visited.push_back(sender.CurrentMeasurement()); };
  auto* values = s.AddSeriesValue(std::make_unique<TSeriesOneValue>());
  ASSERT_EQ(s.FirstMeasurementPoint(), srOK);
  {
    TTagProbe probe;
    s.AddTags(probe.M);
    EXPECT_EQ(probe.Text("SeriesIdent"), "SeriesCurrent");
    EXPECT_EQ(probe.Text("SeriesLabel"), "Point number");
    EXPECT_EQ(probe.Text("SeriesIdentUnit"), "");
    // While the series can still grow, its end and step count are tagged as -1, even though two
    // points are known at this moment.
    EXPECT_EQ(probe.Float("SeriesEnd"), -1);
    EXPECT_EQ(probe.Int("SeriesSteps"), -1);
  }
  // A marker value, to show that adding points extends the array behind the existing entries: {0,
  // 7} becomes {0, 7, 0, 0}.
  values->Values[1] = 7;
  EXPECT_FALSE(s.IncreaseNumPoints(0, false));
  EXPECT_EQ(s.NumberOfMeasurements(), 2);
  EXPECT_TRUE(s.IncreaseNumPoints(2, false));
  EXPECT_EQ(s.NumberOfMeasurements(), 4);
  EXPECT_THAT(values->Values, ElementsAre(0, 7, 0, 0));
  // The second argument fixes the number of points. The call returns false because no points were
  // added, and the -1 leaves the count at 4, yet it still ends the expandability, so the request
  // for 3 more is refused.
  EXPECT_FALSE(s.IncreaseNumPoints(-1, true));
  EXPECT_FALSE(s.IsExpandable());
  EXPECT_FALSE(s.IncreaseNumPoints(3, false));
  while (s.MoreMeasurements()) ASSERT_EQ(s.NextMeasurementPoint(), srOK);
  EXPECT_THAT(visited, ElementsAre(0, 1, 2, 3));
  // A new probe, so that the tags read here cannot be the open-end ones collected by the first.
  TTagProbe probe;
  s.AddTags(probe.M);
  EXPECT_EQ(probe.Float("SeriesEnd"), 4);
  EXPECT_EQ(probe.Int("SeriesSteps"), 4);
  EXPECT_EQ(probe.Int("SeriesCurrent"), 3);
}

// Each series lacks just one of the two requirements, so each error can have only one cause: the
// first has a handler but no points, the second has points but no handler.
TEST(MultiPointSeries, WithoutPointsOrHandlerItCannotStart) {
  TMultiPointSeries noPoints;
  noPoints.OnNextOverViewPoint = [](TSeriesMeasurement&) {};
  EXPECT_EQ(noPoints.FirstMeasurementPoint(), srError);
  TMultiPointSeries noHandler;
  noHandler.SetSteps(3);
  EXPECT_EQ(noHandler.FirstMeasurementPoint(), srError);
}

TEST(ProdSeries, TheHandlerMovesTheDeviceAndReportsHowItWent) {
  struct Case {
    const char* name;
    std::vector<TPrepNextResult> answers;  // per point, the handler's answer
    std::vector<TSeriesResult> results;    // of the first and next points
  } cases[] = {
      {"every point reached", {pnrOK, pnrOK, pnrOK}, {srOK, srOK, srOK}},
      {"aborted at the first", {pnrAbort}, {srBreak}},
      {"left waiting", {pnrWait}, {srError}},
      {"an error at the second", {pnrOK, pnrError}, {srOK, srError}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TProdSeries s;
    s.SetSteps(3);
    s.SetStart(100);
    s.SetStop(140);
    s.SetSeriesLabel("Collar");
    s.SetSeriesUnit("%");
    std::vector<double> positions;
    s.OnPrepNext = [&](TSeriesMeasurement& sender) {
      auto& p = static_cast<TProdSeries&>(sender);
      // The target position is already set when the handler is called. The handler is expected to
      // drive the device there and to leave its answer in the series, which turns it into the
      // result of the point: an abort becomes srBreak, and an error or an answer still at pnrWait
      // becomes srError.
      positions.push_back(p.Position());
      // The position was stored just before, so size - 1 is the index of the current point.
      p.SetPrepNextResult(c.answers[positions.size() - 1]);
    };
    // The loop stops after the first result other than srOK but keeps that result, so a case lists
    // answers only up to its failing point.
    std::vector<TSeriesResult> results{s.FirstMeasurementPoint()};
    while (results.back() == srOK && s.MoreMeasurements()) results.push_back(s.NextMeasurementPoint());
    EXPECT_EQ(results, c.results);
    // Three points from 100 to 140 make two intervals of 20: 100, 120 and 140.
    for (size_t i = 0; i < positions.size(); ++i) EXPECT_DOUBLE_EQ(positions[i], 100 + 20.0 * i);
  }
  TProdSeries none;
  none.SetSteps(2);
  EXPECT_EQ(none.FirstMeasurementPoint(), srError);  // no handler
}

TEST(ProdSeries, TagsGiveTheDevicesPosition) {
  TProdSeries s;
  s.SetSteps(5);
  s.SetStart(0.1);
  s.SetStop(0.5);
  s.SetSeriesLabel("Tube lens");
  s.SetSeriesUnit("mm");
  s.OnPrepNext = [](TSeriesMeasurement& sender) {
    static_cast<TProdSeries&>(sender).SetPrepNextResult(pnrOK);
  };
  ASSERT_EQ(s.FirstMeasurementPoint(), srOK);
  ASSERT_EQ(s.NextMeasurementPoint(), srOK);
  TTagProbe probe;
  s.AddTags(probe.M);
  EXPECT_EQ(probe.Text("SeriesIdent"), "SeriesPosition");
  EXPECT_EQ(probe.Text("SeriesLabel"), "Tube lens");
  EXPECT_EQ(probe.Text("SeriesIdentUnit"), "mm");
  EXPECT_DOUBLE_EQ(probe.Float("SeriesStart"), 0.1);
  EXPECT_DOUBLE_EQ(probe.Float("SeriesEnd"), 0.5);
  // Five points from 0.1 to 0.5 are 0.1 apart, so the second one, index 1, stands at 0.2.
  EXPECT_DOUBLE_EQ(probe.Float("SeriesPosition"), 0.2);
  EXPECT_EQ(probe.Int("SeriesCurrent"), 1);
}

TEST(ProdSeries, ASinglePointHasNoStep) {
  TProdSeries s;
  s.SetSteps(1);
  s.SetStart(3);
  s.SetStop(9);
  s.OnPrepNext = [](TSeriesMeasurement& sender) {
    static_cast<TProdSeries&>(sender).SetPrepNextResult(pnrOK);
  };
  EXPECT_EQ(s.FirstMeasurementPoint(), srOK);
  // With one point there is no interval to divide by. The step is 0 instead of (9 - 3) / 0, and
  // the point stands at the start value, never at the stop value.
  EXPECT_EQ(s.Delta(), 0);
  EXPECT_DOUBLE_EQ(s.Position(), 3);
  TProdSeries empty;
  // Takes over the working handler, so that the missing points are the only reason for the error.
  empty.OnPrepNext = s.OnPrepNext;
  EXPECT_EQ(empty.FirstMeasurementPoint(), srError);
}

// ---- values and links ----

TEST(SeriesValues, ResizingKeepsEntriesAndChannelsNeedARow) {
  // The series owns the value arrays and sizes their first dimension when it starts, here to 3
  // points. The pointers returned by AddSeriesValue are therefore only valid while the series
  // lives.
  TTimeSeries s;
  s.SetSteps(3);
  auto* fcs = s.AddSeriesValue(std::make_unique<TSeriesFCSValue>());
  auto* perChannel = s.AddSeriesValue(std::make_unique<TSeriesTwoValueChan>());
  EXPECT_EQ(fcs->FSeries, &s);
  ASSERT_EQ(s.FirstMeasurementPoint(), srOK);
  ASSERT_EQ(fcs->Values.size(), 3u);
  fcs->Values[2].MolBright[1] = 4;
  fcs->SetSeriesSize(5);
  EXPECT_EQ(fcs->Values[2].MolBright[1], 4);
  EXPECT_EQ(fcs->Values[4].Intensity, 0);
  // Sets the second dimension in every existing row: 3 points of 2 channels each.
  perChannel->SetChannelSize(2);
  EXPECT_EQ(perChannel->Values.size(), 3u);
  EXPECT_EQ(perChannel->Values[2].size(), 2u);

  std::vector<std::string> messages;
  // The handler is shared by the whole program and captures a local vector, so it has to be taken
  // out again before this test returns.
  SetSeriesMessageHandler([&](const std::string& text) { messages.push_back(text); });
  // This array belongs to no series and has no rows yet. Setting its channels reports that and
  // creates one row, so that the 4 channels have a place.
  TSeriesOneValueChan empty;
  empty.SetChannelSize(4);
  SetSeriesMessageHandler(nullptr);
  EXPECT_THAT(messages, ElementsAre("First dim TSeriesMultiValue still zero"));
  ASSERT_EQ(empty.Values.size(), 1u);
  EXPECT_EQ(empty.Values[0].size(), 4u);
}

// The two GUIDs are newly made and differ, so the comparison also fails if the links are stored in
// the wrong order.
TEST(SeriesValues, ResultLinksKeepTheGUIDsInOrder) {
  TTimeSeries s;
  TVMRObject a(nullptr), b(nullptr);
  a.SetGUID(NewGUID());
  b.SetGUID(NewGUID());
  s.AddResultLink(a);
  s.AddResultLink(b);
  EXPECT_THAT(s.VMRFileList, ElementsAre(a.GUID(), b.GUID()));
}

// ---- tile scans ----

int32_t Stage(const char* field) {
  // The start value lies far from every position the tests expect, so it cannot be mistaken for
  // one. The library answers 0 for success.
  int32_t v = -99999;
  EXPECT_EQ(DVDC_GetValueAsInt("SampleStage", field, -1, v), 0);
  return v;
}

// The real device-control library with the sample database, whose "SampleStage" the stage tile
// scans move.
class StageTiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(test::StartRealDeviceControl()); }
  // The library is closed after each test, so every stage test starts it anew and the test without
  // a library can rely on none being loaded.
  void TearDown() override { CloseLib(); }
  // As a member it is constructed before SetUp runs and destroyed after TearDown, so the setting
  // holds for the library's whole run.
  test::ScopedEnv NoLaserRack{"VESKARON_MORVI2_SIM", nullptr};
  TSeriesScanner Scanner;
};

TEST_F(StageTiles, TilesGoRowByRowAndTheStageGoesToEach) {
  TTileScanSeries s;
  s.SetCurrentScanner(&Scanner);
  s.DirName = "/data/mosaic/";
  s.SetXSteps(3);
  s.SetYSteps(2);
  s.XEnd = 300 * kUm;
  s.YEnd = 200 * kUm;
  struct TVisit {
    int32_t column, row, number, x, y;
    std::string file;
    bool operator==(const TVisit&) const = default;
  };
  std::vector<TVisit> visits;
  // The stage position is read back from the device and not from the series, so the list shows
  // where the stage was really sent.
  auto visit = [&] {
    visits.push_back({s.CurrentColumn(), s.CurrentRow(), s.CurrentMeasurement(), Stage("Position_X"),
                      Stage("Position_Y"), s.GetRawFileName()});
  };
  ASSERT_EQ(s.FirstMeasurementPoint(), srOK);
  visit();
  while (s.MoreMeasurements()) {
    ASSERT_EQ(s.NextMeasurementPoint(), srOK);
    visit();
  }
  // A field centred on the stage: the stage stands half a tile past the tile's corner.
  const std::vector<TVisit> expected{
      {0, 0, 0, 50, 50, "/data/mosaic/Tile_1_1"},   {1, 0, 1, 150, 50, "/data/mosaic/Tile_2_1"},
      {2, 0, 2, 250, 50, "/data/mosaic/Tile_3_1"},  {0, 1, 3, 50, 150, "/data/mosaic/Tile_1_2"},
      {1, 1, 4, 150, 150, "/data/mosaic/Tile_2_2"}, {2, 1, 5, 250, 150, "/data/mosaic/Tile_3_2"}};
  EXPECT_EQ(visits, expected);
  EXPECT_EQ(s.NextMeasurementPoint(), srEnd);
  // The tile is 300 µm / 3 = 100 µm wide and the field fills it. The field starts at -50 µm, so
  // the stage stands 50 µm past each tile's corner: 50, 150 and 250.
  EXPECT_FLOAT_EQ(Scanner.ScanParameter().FastLength, 100e-6f);
  EXPECT_FLOAT_EQ(Scanner.ScanParameter().StartPoint.x, -50e-6f);

  TTagProbe probe;
  s.AddTags(probe.M);
  EXPECT_EQ(probe.Int("SeriesDimension", -1), 2);
  EXPECT_EQ(probe.Text("SeriesIdent", 0), "ImgSamplePosX");
  EXPECT_EQ(probe.Text("SeriesIdent", 1), "ImgSamplePosY");
  EXPECT_EQ(probe.Text("SeriesLabel", 1), "Y-Position");
  EXPECT_EQ(probe.Text("SeriesIdentUnit", 0), "µm");
  // The rectangle in stage positions, in the micrometres the unit tag names (the field's
  // offset is a single-precision value).
  EXPECT_NEAR(probe.Float("SeriesStart", 0), 50, 1e-5);
  // The tagged limits are shifted by the same half tile as the stage: 300 + 50 = 350 in x and 200
  // + 50 = 250 in y.
  EXPECT_NEAR(probe.Float("SeriesEnd", 0), 350, 1e-5);
  EXPECT_NEAR(probe.Float("SeriesStart", 1), 50, 1e-5);
  EXPECT_NEAR(probe.Float("SeriesEnd", 1), 250, 1e-5);
  EXPECT_EQ(probe.Int("SeriesSteps", 0), 3);
  EXPECT_EQ(probe.Int("SeriesCurrent", 0), 2);
  EXPECT_EQ(probe.Int("SeriesCurrent", 1), 1);
}

TEST_F(StageTiles, TilesOfWholeMicrometresAndFieldsWithinTheScannersRange) {
  // A reach of 80 µm is less than the width of a tile here, so the field no longer fills its tile.
  Scanner.SetRange(40 * kUm, 40 * kUm);
  TTileScanSeries s;
  s.SetCurrentScanner(&Scanner);
  s.SetXSteps(2);
  s.SetYSteps(2);
  s.XEnd = 250.4 * kUm;
  s.YEnd = 200 * kUm;
  ASSERT_EQ(s.FirstMeasurementPoint(), srOK);
  EXPECT_NEAR(s.XWidth, 125 * kUm, 1e-12);  // 125.2 to whole micrometres
  EXPECT_NEAR(s.YWidth, 100 * kUm, 1e-12);
  // The scanner reaches 80 µm: the field starts at its edge, and the stage 40 µm further.
  EXPECT_FLOAT_EQ(Scanner.ScanParameter().FastLength, 80e-6f);
  EXPECT_FLOAT_EQ(Scanner.ScanParameter().StartPoint.x, -40e-6f);
  EXPECT_EQ(Stage("Position_X"), 40);
  EXPECT_EQ(Stage("Position_Y"), 40);
  ASSERT_EQ(s.NextMeasurementPoint(), srOK);
  // The stage advances by the tile width and not by the smaller field: 40 + 125 = 165.
  EXPECT_EQ(Stage("Position_X"), 165);
}

TEST_F(StageTiles, ARefusedStageCommandEndsTheSeries) {
  TTileScanSeries s;
  s.SetCurrentScanner(&Scanner);
  s.SetXSteps(3);
  s.SetYSteps(2);
  s.XEnd = 300 * kUm;
  s.YEnd = 200 * kUm;
  ASSERT_EQ(s.FirstMeasurementPoint(), srOK);
  ASSERT_EQ(s.NextMeasurementPoint(), srOK);
  // Another writer holds the stage's X position in a started transaction that locks its fields.
  uint64_t transaction = 0;
  int32_t request = 0;
  ASSERT_EQ(DVDC_CreateTransaction(transaction, true), 0);
  // 150 is where the stage already stands for the second tile, so the transaction moves nothing. A
  // position of 150 at the end then proves that the third tile's 250 was never taken over.
  ASSERT_EQ(DVDC_SetValueAsInt("SampleStage", "Position_X", -1, 150, transaction, request), 0);
  ASSERT_EQ(DVDC_StartTransaction(transaction, request), 0);
  int32_t direct = 0;
  // A direct write, outside the transaction, has to fail first. Otherwise the series' error below
  // would not show that the lock caused it.
  ASSERT_NE(DVDC_SetValueAsInt("SampleStage", "Position_X", -1, 1, 0, direct), 0)
      << "the field is not locked";
  EXPECT_EQ(s.NextMeasurementPoint(), srError);
  EXPECT_EQ(Stage("Position_X"), 150);
  DVDC_DestroyTransaction(transaction);
}

TEST_F(StageTiles, AnInterruptionDuringTheStageWaitBreaks) {
  TTileScanSeries s;
  s.SetCurrentScanner(&Scanner);
  s.SetXSteps(2);
  s.SetYSteps(2);
  s.XEnd = s.YEnd = 100 * kUm;
  // OnWait is also called while the series waits for the stage, so the first tile can already be
  // interrupted.
  s.OnWait = [](TSeriesMeasurement& sender) { sender.InterruptSeries(); };
  EXPECT_EQ(s.FirstMeasurementPoint(), srBreak);
  // The move was commanded before the wait began: tiles of 100 / 2 = 50 µm put the stage at 25. An
  // interruption does not take the command back.
  EXPECT_EQ(Stage("Position_X"), 25);
}

TEST(StageTilesWithoutLibrary, TheFirstTileFailsWhenTheStageCannotBeReached) {
  // The grid below is valid, so with no library loaded the unreachable stage is the only reason
  // for the error.
  ASSERT_FALSE(DVDCLoaded());
  TSeriesScanner scanner;
  TTileScanSeries s;
  s.SetCurrentScanner(&scanner);
  s.SetXSteps(2);
  s.SetYSteps(2);
  s.XEnd = s.YEnd = 100 * kUm;
  EXPECT_EQ(s.FirstMeasurementPoint(), srError);
}

TEST(TileScans, AGridNeedsTwoTilesOnEachAxisAndARealSize) {
  struct Case {
    const char* name;
    int32_t columns, rows;
    double width;
  } cases[] = {
      {"one column", 1, 3, 1e-4}, {"one row", 3, 1, 1e-4}, {"no width", 2, 2, 0}, {"reversed", 2, 2, -1e-4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSeriesScanner scanner;
    TTileScanSeries stage;
    TSmallTileScanSeries field;
    // Both kinds of tile series get the same grid through their common base and must refuse it
    // alike. The limits are set on the concrete objects further down.
    for (TTwoDimensionalSeries* s : std::initializer_list<TTwoDimensionalSeries*>{&stage, &field}) {
      s->SetCurrentScanner(&scanner);
      s->SetXSteps(c.columns);
      s->SetYSteps(c.rows);
    }
    stage.XEnd = field.XEnd = c.width;
    stage.YEnd = field.YEnd = 1e-4;
    EXPECT_EQ(stage.FirstMeasurementPoint(), srError);
    EXPECT_EQ(field.FirstMeasurementPoint(), srError);
    EXPECT_EQ(stage.StartTime(), 0u);  // refused before anything started or moved
  }
}

TEST(TileScans, SmallTilesMoveTheScanField) {
  TSeriesScanner scanner;
  TSmallTileScanSeries s;
  s.SetCurrentScanner(&scanner);
  s.SetXSteps(2);
  s.SetYSteps(2);
  // Here the tile's corner itself becomes the field's start, without centring: (60 - 10) / 2 = 25
  // µm wide, so x starts at 10 and 35 µm, and y at 0 and 25 µm.
  s.XStart = 10 * kUm;
  s.XEnd = 60 * kUm;
  s.YEnd = 50 * kUm;
  std::vector<std::pair<float, float>> fields;
  auto field = [&] {
    fields.emplace_back(scanner.ScanParameter().StartPoint.x, scanner.ScanParameter().StartPoint.y);
  };
  ASSERT_EQ(s.FirstMeasurementPoint(), srOK);
  field();
  while (s.MoreMeasurements()) {
    ASSERT_EQ(s.NextMeasurementPoint(), srOK);
    field();
    EXPECT_FLOAT_EQ(scanner.ScanParameter().FastLength, 25e-6f);
    EXPECT_FLOAT_EQ(scanner.ScanParameter().SlowLength, 25e-6f);
  }
  const std::vector<std::pair<float, float>> expected{
      {10e-6f, 0}, {35e-6f, 0}, {10e-6f, 25e-6f}, {35e-6f, 25e-6f}};
  ASSERT_EQ(fields.size(), expected.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_NEAR(fields[i].first, expected[i].first, 1e-12) << i;
    EXPECT_NEAR(fields[i].second, expected[i].second, 1e-12) << i;
  }
  EXPECT_EQ(s.GetRawFileName(), "Tile_2_2");
  TTagProbe probe;
  s.AddTags(probe.M);
  EXPECT_EQ(probe.Text("SeriesIdent", 0), "ImgHdr_X0");
  EXPECT_EQ(probe.Text("SeriesIdent", 1), "ImgHdr_Y0");
  EXPECT_NEAR(probe.Float("SeriesStart", 0), 10, 1e-9);
  // No half tile is added to these limits, unlike for the stage: the tags give the rectangle as it
  // was set, 10 to 60 µm.
  EXPECT_NEAR(probe.Float("SeriesEnd", 0), 60, 1e-9);
  EXPECT_NEAR(probe.Float("SeriesEnd", 1), 50, 1e-9);
}

// ---- end to end ----

TEST(SeriesRuns, ATimeSeriesMeasuresEveryPointIntoItsOwnFile) {
  test::TTempFolder folder;
  TTimeSeries s;
  s.SetSteps(3);
  s.WaitTime = 50;
  ASSERT_EQ(s.FirstMeasurementPoint(), srOK);
  // Setting the folder after the first point is early enough, because the file names are not asked
  // for until the loop below.
  s.DirName = folder.Path().string();
  test::TSyntheticTCSPC dev;
  ASSERT_TRUE(dev.Connect(0, T3));
  dev.TotalRecords = 20000;
  std::vector<std::string> files;
  // The first pass uses the point already started above. An interruption or error also leaves the
  // loop, and then shows up as a missing file in the count after it.
  for (TSeriesResult r = srOK; r == srOK; r = s.MoreMeasurements() ? s.NextMeasurementPoint() : srEnd) {
    TMeasurement m;
    m.SetTCSPC(&dev);
    m.SetWriteWJF(true);
    files.push_back(s.GetRawFileName() + ".wjf");
    m.SetWJFFilename(files.back());
    ASSERT_TRUE(m.PrepareMeasurement()) << m.LastError();
    // The tags go in between preparing and starting the measurement. The checks below read them
    // back from the header of each point's file.
    s.AddTags(m);
    // The unit is shared by all the points, so its count of delivered records is reset before each
    // run. Each file is then expected to hold the full 20000.
    dev.Delivered = 0;
    ASSERT_TRUE(m.StartMeasurement()) << m.LastError();
    ASSERT_NO_FATAL_FAILURE(test::RunUntilItEnds(m));
  }
  ASSERT_EQ(files.size(), 3u);
  // Stands for "no earlier point": real time points are never negative, so the first file skips
  // the comparison.
  double previous = -1;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(std::filesystem::path(files[i]).filename(), "Series_" + std::to_string(i + 1) + ".wjf");
    const auto f = test::ReadWJF(files[i]);
    ASSERT_EQ(f.LoadResult, lhOK);
    EXPECT_EQ(f.Header.GetEntryValueAsInt("SeriesCurrent", 0, -1), static_cast<int64_t>(i));
    EXPECT_EQ(f.Header.GetEntryValueAsInt("SeriesSteps", 0, -1), 3);
    EXPECT_EQ(f.Header.GetEntryValueAsString("SeriesIdent", 0, ""), "SeriesTimePoint");
    const double t = f.Header.GetEntryValueAsFloat("SeriesTimePoint", -1, -1);
    // Each point comes at least the wait after the previous one.
    if (previous >= 0) {
      EXPECT_GE(t - previous, 0.05);
    }
    previous = t;
    EXPECT_EQ(f.Records.size(), 20000u);
  }
}

// A tile series of image runs: the replay scanner prepares the scan of a recording while the
// synthetic unit plays a scanned image; the stage is checked on the device at every tile and
// every tile's per-pixel file carries its place.
TEST_F(StageTiles, ATileSeriesOfImageRunsMovesTheStageBetweenTheRuns) {
  test::TKeptScannerClasses kept;
  test::TImageScan scan;
  scan.PixX = 8;
  scan.PixY = 4;
  const test::TImageStream stream = test::MakeImageStream(scan);
  test::TTempFolder folder;
  InstallSDVRWriter();
  {
    // The inner block ends the scanner, the unit and the series before the stream and the folder
    // declared outside it.
    TFakeScanner scanner;
    ASSERT_NO_FATAL_FAILURE(test::ReplayScanOf(scan, folder.Path(), scanner));
    test::TSyntheticTCSPC dev{1 << 12};
    ASSERT_TRUE(dev.Connect(0, T3));
    // The unit plays from a pointer to the stream's records, so the stream has to outlive it.
    dev.Script = &stream.Records;

    TTileScanSeries s;
    s.SetCurrentScanner(&scanner);
    s.SetXSteps(2);
    s.SetYSteps(2);
    s.XStart = 100 * kUm;
    s.XEnd = 300 * kUm;
    s.YStart = -100 * kUm;
    s.YEnd = 100 * kUm;
    ASSERT_EQ(s.FirstMeasurementPoint(), srOK);
    s.DirName = folder.Path().string();
    std::vector<std::pair<int32_t, int32_t>> stage;
    std::vector<std::string> files;
    for (TSeriesResult r = srOK; r == srOK; r = s.MoreMeasurements() ? s.NextMeasurementPoint() : srEnd) {
      // Read before the run starts, so this is the position at which the tile is measured.
      stage.emplace_back(Stage("Position_X"), Stage("Position_Y"));
      TMeasurement m;
      m.SetTCSPC(&dev);
      m.SetScanner(&scanner);
      m.SetMeasMode(mmImage);
      m.SetWriteSDVR(true);
      files.push_back(s.GetRawFileName() + ".sdvr");
      m.SetSDVRFilename(files.back());
      ASSERT_TRUE(m.PrepareMeasurement()) << m.LastError();
      s.AddTags(m);
      ASSERT_TRUE(m.StartMeasurement()) << m.LastError();
      ASSERT_NO_FATAL_FAILURE(test::RunUntilItEnds(m));
      // Rewinds the unit, so that the next tile plays the same image from its beginning.
      dev.Delivered = 0;
    }
    // Tiles of 100 µm with the field centred on the stage.
    EXPECT_THAT(
        stage, ElementsAre(std::pair{150, -50}, std::pair{250, -50}, std::pair{150, 50}, std::pair{250, 50}));
    ASSERT_EQ(files.size(), 4u);
    const char* names[] = {"Tile_1_1.sdvr", "Tile_2_1.sdvr", "Tile_1_2.sdvr", "Tile_2_2.sdvr"};
    for (size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i]);
      EXPECT_EQ(std::filesystem::path(files[i]).filename(), names[i]);
      TSDVRLoader l(files[i]);
      ASSERT_TRUE(l.IsValidFile()) << l.LastErrorMessage();
      EXPECT_EQ(l.GetCRCStatus(), csValid);
      const THeaderEntries& h = l.HeaderEntries();
      EXPECT_EQ(h.GetEntryValueAsInt("SeriesDimension", -1, -1), 2);
      // Files follow the tiles row by row with two columns, so the remainder is the column and the
      // quotient the row: file 2 is column 0, row 1, named Tile_1_2.
      EXPECT_EQ(h.GetEntryValueAsInt("SeriesCurrent", 0, -1), static_cast<int64_t>(i % 2));
      EXPECT_EQ(h.GetEntryValueAsInt("SeriesCurrent", 1, -1), static_cast<int64_t>(i / 2));
      EXPECT_EQ(h.GetEntryValueAsString("SeriesIdentUnit", 0, ""), "µm");
      // Limits in stage positions again, half a tile past the corners: x starts at 100 + 50 = 150,
      // and y ends at 100 + 50 = 150.
      EXPECT_NEAR(h.GetEntryValueAsFloat("SeriesStart", 0, 0), 150, 1e-5);
      EXPECT_NEAR(h.GetEntryValueAsFloat("SeriesEnd", 1, 0), 150, 1e-5);
      THistogram64 decay{};
      ASSERT_TRUE(l.GetOverallDecay(-1, -1, decay));
      int64_t photons = 0;
      for (int64_t n : decay) photons += n;
      // Every tile played the same stream, so every file must hold the photons that fall within
      // the lines of one image, no more and no fewer.
      EXPECT_EQ(photons, stream.PhotonsInLines);
    }
    scanner.Disconnect();
  }
}

}  // namespace
}  // namespace vsk
