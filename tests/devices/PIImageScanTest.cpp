// The image scan programming of the piezo scanner on the simulated controller: the planned wave
// and its timing, the learning scan that moves the trigger points to where the stage really passes,
// the backward shift, the Stop button, the reuse of the last programming and the learning files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>

#include "devices/WaitWindow.h"
#include "tests/devices/PiezoScanner.h"

namespace vsk {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The numbers of a journal line after its name and connection ("PI_WAV_LIN 0 1 400 ..." gives 1,
// 400, ...).
std::vector<double> Numbers(const std::string& line) {
  std::istringstream in(line);
  std::string name, id;
  in >> name >> id;
  std::vector<double> values;
  for (double v; in >> v;) values.push_back(v);
  return values;
}

std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> v(static_cast<size_t>(to - from));
  std::iota(v.begin(), v.end(), from);
  return v;
}

// A wait window whose Stop button is pressed as soon as it shows a step of that text.
class StoppingWait : public TWaitWindow {
 public:
  explicit StoppingWait(std::string stopAt) : FStopAt(std::move(stopAt)) { SetWaitWindow(this); }
  ~StoppingWait() override { SetWaitWindow(nullptr); }
  void SetStep(int32_t step, int32_t max, const std::string& text) override {
    Steps.push_back(std::to_string(step) + "/" + std::to_string(max) + " " + text);
    if (text == FStopAt) FStopped = true;
  }
  void Close() override { ++Closed; }
  void ProcessMessages() override {}
  bool Stopped() const override { return FStopped; }
  void ClearStopped() override { FStopped = false; }
  std::vector<std::string> Steps;
  int Closed = 0;

 private:
  std::string FStopAt;
  bool FStopped = false;
};

class PiezoImageScan : public test::PiezoFixture {
 protected:
  void SetUp() override {
    FSim.Set("LagCycles", "0");
    Connect();
  }
  const TScannerRec& Rec() const { return Scanner->ScannerRec(); }
};

struct TPlan {
  const char* name;
  int32_t pixels;
  double timePerPixel;  // s
  double pixelSize;     // um
  bool bidirectional;
  int32_t lines;
  int32_t mult;
  int32_t genLength;
  std::vector<int32_t> learned;  // the trigger samples after learning, without lag
  int32_t scanRepeat;
};

class PiezoPlans : public PiezoImageScan, public ::testing::WithParamInterface<TPlan> {};

TEST_P(PiezoPlans, TheWaveTimingAndTriggerPoints) {
  const TPlan& c = GetParam();
  TScanParameter& p = Image(c.pixels, c.lines);
  p.StartPoint = Set3DPoint(-25e-6f, -10e-6f, 0);
  p.FastLength = static_cast<float>(c.pixels * c.pixelSize * 1e-6);
  p.TimePerPixel = static_cast<float>(c.timePerPixel);
  p.IsBidirectional = c.bidirectional;
  Prepare();
  ASSERT_TRUE(Rec().IsProgrammed);
  EXPECT_EQ(Rec().GenLength, c.genLength);
  EXPECT_NEAR(Scanner->SensTime(), 20e-6 * c.mult, 1e-12);
  EXPECT_EQ(FSim.GeneratorRate(1), c.mult);
  EXPECT_EQ(FSim.Calls("PI_RTR").back(), "PI_RTR 0 " + std::to_string(c.mult));
  EXPECT_EQ(FSim.WaveTable(1).size(), static_cast<size_t>(c.genLength));
  EXPECT_EQ(FSim.WaveTable(2).size(), static_cast<size_t>(c.genLength));
  EXPECT_EQ(Rec().Numberarray, c.learned);
  EXPECT_EQ(Rec().ScanRepeat, c.scanRepeat);
  EXPECT_EQ(FSim.GeneratorCycles(1), c.scanRepeat);
  EXPECT_EQ(FSim.GeneratorCycles(2), c.scanRepeat);
  // Output lines 1 and 2 are high exactly over the line's samples.
  std::vector<int32_t> points = Range(c.learned[0], c.learned[1]);
  if (c.bidirectional) {
    const std::vector<int32_t> back = Range(c.learned[2], c.learned[3]);
    points.insert(points.end(), back.begin(), back.end());
  }
  EXPECT_EQ(FSim.TriggerPoints(1), points);
  EXPECT_EQ(FSim.TriggerPoints(2), points);
  EXPECT_EQ(FSim.TriggerParameter(3, 3), 4.0) << "trigger mode 4 on the lines";
  EXPECT_NEAR(Scanner->EstimatedScanTime(), c.genLength * 20e-6 * c.mult * c.scanRepeat, 1e-4);
  EXPECT_EQ(FSim.CommandLevel(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, PiezoPlans,
    ::testing::Values(
        // 0.1 ms per pixel: one servo cycle per sample, S = 400, N = 1280, A = 2080, B = 2480.
        TPlan{"Unidirectional256", 256, 1e-4, 0.1, false, 16, 1, 4480, {800, 2080}, 16},
        // B = 3680; the backward window moves to the samples where the stage passes x1 and x0,
        // then 1 + 25 samples earlier (OffsetNum 5 of 0.1 ms).
        TPlan{"Bidirectional256", 256, 1e-4, 0.1, true, 16, 1, 7360, {800, 2080, 4054, 5334}, 8},
        // 11 lines bidirectional: 6 cycles.
        TPlan{"Bidirectional11Lines", 256, 1e-4, 0.1, true, 11, 1, 7360, {800, 2080, 4054, 5334}, 6},
        // 1 ms per pixel: T = 170.67 us gives 9 servo cycles per sample (180 us), S = 100, N = 2844.
        TPlan{"SlowPixels512", 512, 1e-3, 0.1, false, 10, 9, 3644, {200, 3044}, 10}),
    [](const ::testing::TestParamInfo<TPlan>& info) { return std::string(info.param.name); });

TEST_F(PiezoImageScan, TheWaveRowsAndTheShapeOfTheRamp) {
  Image(256, 16);
  Prepare();
  const double amp = 25.6 * 1680 / 1280;  // 33.6
  const std::vector<std::vector<double>> rows = {
      {1, 400, 2080, 0, 400, amp, 0, 2480},
      {1, 0, 1600, 2, 400, -amp, amp, 2000},
      {2, 2480, 1200, 0, 400, -0.1, 0, 4480},  // y runs inverted
  };
  const std::vector<std::string> lines = FSim.Calls("PI_WAV_LIN");
  ASSERT_EQ(lines.size(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(lines[r]);
    const std::vector<double> got = Numbers(lines[r]);
    ASSERT_EQ(got.size(), rows[r].size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], rows[r][i], 1e-5);
  }
  // The stage starts d = 4 um before x0 and runs through x0 .. x1 at constant speed.
  const double start = 50 - 10 - 4;
  EXPECT_NEAR(Rec().StartPosition[0], start, 1e-4);
  const std::vector<double> fast = FSim.WaveTable(1);
  EXPECT_EQ(fast[0], 0.0);
  EXPECT_NEAR(fast[800], 4.0, 1e-4);
  EXPECT_NEAR(fast[2080], 29.6, 1e-4);
  EXPECT_NEAR(fast[1440] - fast[1439], 25.6 / 1280, 1e-9) << "constant speed";
  EXPECT_NEAR(fast[2479], amp, 1e-4);
  EXPECT_NEAR(fast.back(), 0.0, 1e-9) << "back at rest";
  const std::vector<double> slow = FSim.WaveTable(2);
  EXPECT_EQ(slow[2479], 0.0);
  EXPECT_NEAR(slow.back(), -0.1, 1e-6) << "one line further";
  // Between frames the stage stands at the start, and the start is the generators' offset.
  EXPECT_NEAR(FSim.Position(1), start, 1e-4);
  EXPECT_NEAR(FSim.Position(2), 50 - (-10), 1e-4) << "inverted y";
}

TEST_F(PiezoImageScan, ALaggingStageMovesTheTriggerPointsLater) {
  struct Case {
    const char* lag;
    std::vector<int32_t> learned;
  } cases[] = {{"0", {800, 2080}}, {"7", {807, 2087}}, {"30", {830, 2110}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lag);
    FSim.Set("LagCycles", c.lag);
    Image(256, 16);
    Prepare();
    EXPECT_EQ(Rec().Numberarray, c.learned);
    EXPECT_EQ(FSim.TriggerPoints(1).front(), c.learned[0]);
    EXPECT_EQ(FSim.TriggerPoints(1).back(), c.learned[1] - 1);
    Image().TimePerPixel = 2e-4f;  // a new programming next time
    Prepare();
  }
}

TEST_F(PiezoImageScan, AFastYAxisRunsInvertedAndIsRecordedOnTable2) {
  Image(256, 16, aiY, aiZ);
  Scanner->ScanParameter().StartPoint = Set3DPoint(3e-6f, -10e-6f, -5e-6f);
  Prepare();
  const std::vector<std::string> lines = FSim.Calls("PI_WAV_LIN");
  ASSERT_EQ(lines.size(), 3u);
  const double amp = 33.6;
  EXPECT_EQ(Numbers(lines[0])[0], 2);
  EXPECT_NEAR(Numbers(lines[0])[5], -amp, 1e-4) << "inverted y";
  EXPECT_NEAR(Numbers(lines[1])[5], amp, 1e-4);
  EXPECT_EQ(Numbers(lines[2])[0], 3);
  EXPECT_NEAR(Numbers(lines[2])[5], -0.1, 1e-6) << "inverted z";
  EXPECT_THAT(FSim.Calls("PI_DRC"), ElementsAre("PI_DRC 0 [2] \"2\" [2]"));
  EXPECT_THAT(FSim.Calls("PI_WGC 0 [2, 3]"), testing::Not(IsEmpty()));
  // Start: x where it is asked for, y d beyond y0 against the direction of the scan, z inverted.
  EXPECT_NEAR(Rec().StartPosition[0], 53, 1e-4);
  EXPECT_NEAR(Rec().StartPosition[1], 50 + 10 + 4, 1e-4);
  EXPECT_NEAR(Rec().StartPosition[2], 55, 1e-4);
  // The turning point of an inverted fast y is the smallest value; the line lies before it.
  EXPECT_EQ(Rec().Numberarray, (std::vector<int32_t>{800, 2080}));
  EXPECT_TRUE(FLog.Has("PI-Piezo Trigger cut at Minimum: ", ssDebug));
}

TEST_F(PiezoImageScan, AFailedWaveRowNamesItself) {
  struct Case {
    const char* name;
    TAxisIdent fast, slow;
    bool bidirectional;
    std::vector<const char*> errors;  // of the rows in their order
  } cases[] = {
      {"unidirectional",
       aiX,
       aiY,
       false,
       {"Error Wave lin Fastaxis 1b", "Error Wave lin fast 1d", "Error Wave lin slow 1c"}},
      {"bidirectional",
       aiX,
       aiY,
       true,
       {"Error Wave lin Fastaxis 1b", "Error Wave lin Fastaxis 2b", "Error Wave lin Fastaxis 3a",
        "Error Wave lin Fastaxis 3b"}},
      {"inverted fast y, bidirectional",
       aiY,
       aiZ,
       true,
       {"Error Wave lin Fastaxis 1a", "Error Wave lin Fastaxis 2a", "Error Wave lin Fastaxis 3a",
        "Error Wave lin Fastaxis 3b"}},
  };
  Scanner->ConfigParameter().SetBoolValue("InvertY", true);
  for (const Case& c : cases) {
    for (size_t row = 0; row < c.errors.size(); ++row) {
      SCOPED_TRACE(testing::Message() << c.name << " row " << row);
      Image(64, 16, c.fast, c.slow).IsBidirectional = c.bidirectional;
      FSim.InjectError("PI_WAV_LIN", 17, static_cast<int32_t>(row), 1);
      Prepare(false);
      EXPECT_EQ(Scanner->LastError(), std::string(c.errors[row]) + ": Parameter out of range.");
      EXPECT_FALSE(Rec().IsProgrammed);
    }
  }
  // A y step that is not inverted is the "1d" row.
  Scanner->ConfigParameter().SetBoolValue("InvertY", false);
  Image(64, 16);
  FSim.InjectError("PI_WAV_LIN", 17, 2, 1);
  Prepare(false);
  EXPECT_EQ(Scanner->LastError(), "Error Wave lin slow 1d: Parameter out of range.");
}

TEST_F(PiezoImageScan, TheLearningScanRunsTheCyclesOfTheLearningTime) {
  struct Case {
    float learningTime;
    std::vector<std::string> cycles;  // PI_WGC of the preparation
    size_t secondPhase;
  } cases[] = {
      // A cycle lasts 89.6 ms: 11 cycles, 10 of them in the first phase, then one recorded.
      {1.0f, {"PI_WGC 0 [1, 2] [10, 10]", "PI_WGC 0 [1, 2] [1, 1]", "PI_WGC 0 [1, 2] [16, 16]"}, 1},
      // Shorter than one cycle: one cycle, recorded in the only phase.
      {0.001f, {"PI_WGC 0 [1, 2] [1, 1]", "PI_WGC 0 [1, 2] [16, 16]"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.learningTime);
    Scanner->ConfigParameter().SetFloatValue("LearningTime", c.learningTime);
    Image(256, 16).TimePerPixel = c.learningTime > 0.5f ? 1e-4f : 1.5e-4f;
    FSim.ClearJournal();
    Prepare();
    EXPECT_EQ(FSim.Calls("PI_WGC"), c.cycles);
    EXPECT_EQ(FSim.Calls("PI_WGO 0 [1, 2] [449, 449]").size(), 1u);
    EXPECT_EQ(FSim.Calls("PI_WGO 0 [1, 2] [385, 385]").size(), c.secondPhase);
  }
}

TEST_F(PiezoImageScan, TheScanCheckEstimatesWithWholeLinePairs) {
  TScanParameter& p = Image(256, 11);
  p.IsBidirectional = true;
  ASSERT_TRUE(Scanner->CheckScanParameter());
  // 2 x (1280 + 6 x 400) samples of 20 us, 5 pairs of lines.
  EXPECT_NEAR(Scanner->EstimatedScanTime(), 7360 * 20e-6 * 5, 1e-5);
  EXPECT_NEAR(p.TimePerFrame, 7360 * 20e-6 * 5, 1e-5);
  EXPECT_NEAR(p.TimePerLine, 7360 * 20e-6 * 5 / 11, 1e-6);
  Prepare();
  EXPECT_NEAR(Scanner->EstimatedScanTime(), 7360 * 20e-6 * 6, 1e-5) << "the programming plays 6";
}

TEST_F(PiezoImageScan, TheStopButtonEndsTheProgramming) {
  struct Case {
    const char* stopAt;
    bool generatorsStopped;
  } cases[] = {{"Do Learning Scan", true}, {"Set Trigger", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopAt);
    Image(256, 16).TimePerPixel = c.generatorsStopped ? 1e-4f : 2e-4f;
    FSim.ClearJournal();
    {
      StoppingWait wait(c.stopAt);
      Prepare(false);
      EXPECT_GE(wait.Closed, 1);
    }
    EXPECT_EQ(Scanner->LastError(), "Stopped by user.");
    EXPECT_TRUE(Rec().IsStopped);
    EXPECT_FALSE(Rec().IsProgrammed);
    EXPECT_EQ(FSim.Calls("PI_WGO 0 [1, 2] [0, 0]").size(), c.generatorsStopped ? 1u : 0u);
    EXPECT_FALSE(Scanner->ScanStart());
    EXPECT_EQ(Scanner->LastError(), "Error start scan: not programmed.");
    // The next preparation programs anew.
    FSim.ClearJournal();
    Prepare();
    EXPECT_EQ(FSim.Calls("PI_WAV_LIN").size(), 3u);
    EXPECT_TRUE(Rec().IsProgrammed);
  }
}

TEST_F(PiezoImageScan, TheWaitWindowShowsTheSteps) {
  StoppingWait wait("never");
  Image(256, 16);
  Prepare();
  EXPECT_EQ(wait.Steps.front(), "2/4 Do Learning Scan");
  EXPECT_EQ(wait.Steps.back(), "4/4 Finished");
  EXPECT_THAT(wait.Steps, testing::Contains("3/4 Gather real Movement"));
  EXPECT_THAT(wait.Steps, testing::Contains("3/4 Set Trigger"));
  EXPECT_GE(wait.Closed, 1);
}

TEST_F(PiezoImageScan, ANewImageReusesTheProgrammingWhenOnlyTheThirdAxisMoves) {
  struct Case {
    const char* name;
    std::function<void(TScanParameter&)> change;
    bool reprogram;
  } cases[] = {
      {"the same image", [](TScanParameter&) {}, false},
      {"another z", [](TScanParameter& p) { p.StartPoint.z = 7e-6f; }, false},
      {"another x", [](TScanParameter& p) { p.StartPoint.x = -11e-6f; }, true},
      {"another y", [](TScanParameter& p) { p.StartPoint.y = -9e-6f; }, true},
      {"more pixels", [](TScanParameter& p) { p.FastPixels = 128; }, true},
      {"more lines", [](TScanParameter& p) { p.SlowPixels = 20; }, true},
      {"bidirectional", [](TScanParameter& p) { p.IsBidirectional = true; }, true},
      {"longer dwell", [](TScanParameter& p) { p.TimePerPixel = 2e-4f; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image(256, 16);
    Prepare();
    c.change(Image(256, 16));
    c.change(Scanner->ScanParameter());
    FSim.ClearJournal();
    Prepare();
    EXPECT_EQ(FSim.Calls("PI_WAV_LIN").empty(), !c.reprogram);
    EXPECT_TRUE(Rec().IsProgrammed);
    if (!c.reprogram) {
      EXPECT_EQ(FSim.Commands().size(), 2u) << "to the start: the move and the wave offsets";
      EXPECT_NEAR(FSim.Position(3), 50 - Scanner->ScanParameter().StartPoint.z * 1e6, 1e-4);
    }
  }
}

TEST_F(PiezoImageScan, AReusedProgrammingThatCannotReachTheStartFails) {
  Image(256, 16);
  Prepare();
  FSim.InjectError("PI_MOV", 7);
  Prepare(false);
  EXPECT_EQ(Scanner->LastError(), "Error set start position: Position out of limits.");
  EXPECT_THAT(FSim.Calls("PI_WAV_LIN"), testing::SizeIs(3)) << "the programming was reused";
}

TEST_F(PiezoImageScan, TheLearningFilesGoWhereTheSettingsSay) {
  test::TempFolder learn;
  std::ofstream(FData / kPIDebugIniName)
      << "[Files]\nWriteLearnFile=true\nLearnFilePath=" << learn.Path().string() << "\n";
  NewScanner();
  FSim.Set("LagCycles", "0");
  Connect();
  Image(256, 16);
  Prepare();
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(learn.Path()))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_THAT(names[0], testing::StartsWith("Programmed_"));
  EXPECT_THAT(names[1], testing::StartsWith("Real_"));
  std::ifstream real(learn / names[1]);
  std::vector<std::pair<double, double>> rows;
  for (double t, v; real >> t >> v;) rows.emplace_back(t, v);
  ASSERT_EQ(rows.size(), 4480u);
  EXPECT_NEAR(rows[800].first, 800 * 20e-6, 1e-12);
  EXPECT_NEAR(rows[800].second, 50 - 10, 1e-4) << "the real position at the line's first sample";
  EXPECT_TRUE(FLog.Has("PI-Piezo Write Learn File to " + learn.Path().string() + "Real_", ssInfo));
}

}  // namespace
}  // namespace vsk
