#include <gtest/gtest.h>

#include <algorithm>

#include "devices/NIControl.h"
#include "devices/RAVOZCurve.h"
#include "tests/devices/GalvoProgram.h"
#include "tests/devices/SimulatedDAQmx.h"
#include "tests/platform/TempFolder.h"

namespace vsk::ni {
namespace {

const std::string D = "Dev1";

// Recorded feedback curves over the scan area 0 .. 1 V, one period of `c` samples after scaling
// (feedback x InOutFactor x fast factor): below Left, just below Left at 50, a straight rise, just
// below Right at 150, above Right; a bidirectional one falls back through 0.999 at 200 and -0.001
// at 250. They enter the scan area at 50 and leave it at 150 (and come back at 200, leave at 250).
std::vector<double> Feedback(int c, bool bi, double scale = 4.0) {
  std::vector<double> period(static_cast<size_t>(c));
  for (int p = 0; p < c; ++p) {
    double v = -1.0;
    if (p == 50)
      v = -0.001;
    else if (p > 50 && p < 150)
      v = (p - 50) / 100.0;
    else if (p == 150)
      v = 0.999;
    else if (p > 150 && p < 200)
      v = 2.0;
    else if (p >= 200 && !bi)
      v = 2.0;
    else if (p == 200)
      v = 0.999;
    else if (p > 200 && p < 250)
      v = (250 - p) / 50.0;
    else if (p == 250)
      v = -0.001;
    period[static_cast<size_t>(p)] = v / scale;
  }
  std::vector<double> four;
  for (int i = 0; i < 4; ++i) four.insert(four.end(), period.begin(), period.end());
  return four;
}

class LearningScan : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDebugOutput([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(FLock);
      FDebug.push_back(line);
    });
  }
  void TearDown() override { SetDebugOutput(nullptr); }

  // A 100-pixel program over 0 .. 1 V at 1 MHz (1 us per pixel) with an armed pixel clock.
  void Prepare(TScanPrg& p, TTovMeasMode mode, bool bi, double dwell = 3.5e-6) {
    test::FillGalvoProgram(p, mode, 100, 4, bi, {0.0f, 0.0f, 1.0f, 1.0f}, dwell);
    if (mode == mmStack) {
      p.Pix.Y = 2;
      p.PixStack = 3;
      p.StackWaitingTime = 0.0004;  // two empty periods of 200 us
    }
    MakeScanArray(p, 0.0, true);
    std::string error;
    ASSERT_TRUE(CreatePixelClock(D, p, error)) << error;
    FSim.ClearJournal();
  }
  bool Debugged(const std::string& line) {
    std::lock_guard<std::mutex> lock(FLock);
    return std::find(FDebug.begin(), FDebug.end(), line) != FDebug.end();
  }

  test::SimulatedDAQmx FSim;
  std::mutex FLock;
  std::vector<std::string> FDebug;
};

TEST_F(LearningScan, AnEmptyCurveMakesNoTask) {
  TScanPrg p;
  std::string error = "stale";
  EXPECT_FALSE(ReadScanParameter(D, 0, false, "", &p, error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(ReadScanParameter(D, 0, false, "", nullptr, error));
  EXPECT_EQ(error, "");
  EXPECT_TRUE(FSim.Calls("DAQmxCreateTask").empty());
}

TEST_F(LearningScan, AUnidirectionalPassSetsOffsetAndTicks) {
  TScanPrg p;
  Prepare(p, mmImage, false);  // c = 200, shift round(7 / 3.5) = 2
  FSim.SetAnalogInput("Dev1/ai0", Feedback(200, false));
  std::string error;
  ASSERT_TRUE(ReadScanParameter(D, 0, false, "", &p, error)) << error;
  EXPECT_EQ(p.Trigger.Offset, 48);
  EXPECT_EQ(p.Trigger.HighTicks, std::vector<int32_t>(4, 100));
  EXPECT_EQ(p.Trigger.LowTicks, std::vector<int32_t>(4, 100));
  // Four periods out and back, the search starting after the first.
  EXPECT_EQ(
      FSim.Calls("DAQmxCfgSampClkTiming \"WriteTask\""),
      std::vector<std::string>{"DAQmxCfgSampClkTiming \"WriteTask\" \"/Dev1/PFI2\" 1000000 10280 10178 800"});
  EXPECT_EQ(FSim.Calls("DAQmxReadAnalogF64"),
            std::vector<std::string>{"DAQmxReadAnalogF64 \"ReadTask\" 800 100 0"});
  EXPECT_EQ(FSim.LastWriteTo("WriteTask").SampsPerChan, 800);
  EXPECT_EQ(FSim.TaskCount(), 1) << "only the pixel clock is left";
  for (const char* line :
       {"Enter learning loop 0", "ReadBack: 800", "Add In out Factor: 4", "Old Offset: 23",
        "  1. HighTicks: 100 LowTicks: 100", "Found minimum at: 200 maximum found at 351",
        "Calculated Nicard Shift 7.0 us -> PixShift:2 px", "New Offset: 48", "New Start:250 Stop:350",
        "New Offset: 50 HighTicks: 100 LowTicks: 100", "Destroy Read Task", "Task Destroyed",
        "Go To Start Position", "Leave learning loop 0"})
    EXPECT_TRUE(Debugged(line)) << line;
}

TEST_F(LearningScan, ABidirectionalPassTakesBothSweeps) {
  for (const double dwell : {3.5e-6, 7.0e-6 / 3.0}) {
    SCOPED_TRACE(dwell);
    const int32_t shift = dwell > 3e-6 ? 2 : 3;
    TScanPrg p;
    Prepare(p, mmImage, true, dwell);  // c = 294
    FSim.SetAnalogInput("Dev1/ai0", Feedback(294, true));
    std::string error;
    ASSERT_TRUE(ReadScanParameter(D, 1, false, "", &p, error)) << error;
    // The shift enters only the offset.
    EXPECT_EQ(p.Trigger.Offset, 50 - shift);
    EXPECT_EQ(p.Trigger.HighTicks, (std::vector<int32_t>{100, 50, 100, 50}));
    EXPECT_EQ(p.Trigger.LowTicks, (std::vector<int32_t>{50, 94, 50, 94}));
    EXPECT_TRUE(Debugged("New Start Backward:494 Stop:544"));
    EXPECT_TRUE(Debugged("  Backward HighTicks: 50 LowTicks: 94"));
  }
}

TEST_F(LearningScan, AStackPassPutsOutOnlyXAndYAndWaitsOutTheEmptyLines) {
  TScanPrg p;
  Prepare(p, mmStack, false);
  ASSERT_EQ(p.NumEmptyLines, 2);
  p.ScanChannels = "Dev1/ao0, Dev1/ao1, Dev1/ao2";
  FSim.SetAnalogInput("Dev1/ai0", Feedback(200, false));
  std::string error;
  ASSERT_TRUE(ReadScanParameter(D, 0, false, "", &p, error)) << error;
  EXPECT_EQ(FSim.Calls("DAQmxCreateAOVoltageChan \"WriteTask\""),
            std::vector<std::string>{
                "DAQmxCreateAOVoltageChan \"WriteTask\" \"Dev1/ao0, Dev1/ao1\" \"\" -10 10 10348"});
  EXPECT_EQ(p.Trigger.HighTicks, std::vector<int32_t>(6, 100));
  EXPECT_EQ(p.Trigger.LowTicks, (std::vector<int32_t>{100, 500, 100, 500, 100, 500}));
  // Before and after the pass the outputs stand at the curve's first point, Z at the first plane.
  const auto moves = FSim.Calls("DAQmxCreateAOVoltageChan \"SetPosition3\"");
  EXPECT_EQ(moves.size(), 2u);
  EXPECT_EQ(FSim.AO("Dev1/ao0"), p.GenArray[0].X);
  EXPECT_EQ(FSim.AO("Dev1/ao2"), p.GenArray3D[0].Z);
}

TEST_F(LearningScan, TheDeviceFeedbackLagsTheCommand) {
  // Without a recording the device's feedback follows the output a few samples late: the learned
  // line starts later by that lag (less the digital delay) and keeps the commanded length.
  FSim.Configure("TimeScale = 0\n[Dev1]\nScanBox = yes\nFeedbackDelay = 6\n");
  TScanPrg p;
  Prepare(p, mmImage, false, 7e-6);  // shift 1
  std::string error;
  ASSERT_TRUE(ReadScanParameter(D, 0, false, "", &p, error)) << error;
  EXPECT_NEAR(p.Trigger.Offset, 23 + 6 - 1, 1);
  EXPECT_NEAR(p.Trigger.HighTicks[0], 100, 1);
  EXPECT_EQ(p.Trigger.HighTicks[0] + p.Trigger.LowTicks[0], 200);
}

TEST_F(LearningScan, FeedbackWithoutACrossingFails) {
  struct Case {
    const char* name;
    double level;  // the whole recording, after scaling
    const char* message;
  } cases[] = {
      {"inside the scan area throughout", 0.5, "Error finding begin of ScanArea "},
      {"below it throughout", -1.0, "Error finding End of ScanArea "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScanPrg p;
    Prepare(p, mmImage, false);
    const TTrigger before = p.Trigger;
    FSim.SetAnalogInput("Dev1/ai0", std::vector<double>(800, c.level / 4.0));
    std::string error;
    EXPECT_FALSE(ReadScanParameter(D, 0, false, "", &p, error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(p.Trigger.Offset, before.Offset);
    EXPECT_EQ(p.Trigger.LowTicks, before.LowTicks);
    EXPECT_EQ(FSim.TaskCount(), 1);
    p.Tasks.DestroyAllTasks();
  }
}

TEST_F(LearningScan, AnOffsetBeforeTheFirstSampleIsRefused) {
  // A digital delay of 70 samples is longer than the 50 samples to the scan area.
  TScanPrg p;
  Prepare(p, mmImage, false, 0.1e-6);
  const TTrigger before = p.Trigger;
  FSim.SetAnalogInput("Dev1/ai0", Feedback(200, false));
  std::string error;
  EXPECT_FALSE(ReadScanParameter(D, 0, false, "", &p, error));
  EXPECT_EQ(error.rfind("Error learned line trigger: offset -20 ", 0), 0u) << error;
  EXPECT_EQ(p.Trigger.Offset, before.Offset);
  EXPECT_EQ(p.Trigger.HighTicks, before.HighTicks);
  EXPECT_EQ(FSim.TaskCount(), 1);
}

TEST_F(LearningScan, EachFailingStepNamesItself) {
  // GotoXYZ's own calls come first: its task, reservation, channel, timing, write and start.
  struct Case {
    const char* function;
    int32_t skip;
    const char* message;
  } cases[] = {
      {"DAQmxCreateTask", 1, "Error Creating Write Task: "},
      {"DAQmxCreateTask", 2, "Error Creating Read Task: "},
      {"DAQmxCreateAOVoltageChan", 1, "Error Output channel: "},
      {"DAQmxCreateAIVoltageChan", 0, "Error Create Input Channel: "},
      {"DAQmxCfgSampClkTiming", 1, "Error Set Timing: "},
      {"DAQmxCfgSampClkTiming", 2, "Error Set Timing: "},
      {"DAQmxSetAOTermCfg", 0, "Error set output channel RSE: "},
      {"DAQmxWriteAnalogF64", 1, "Error Output channel: "},
      {"DAQmxSetAITermCfg", 0, "Error set input channel RSE: "},
      {"DAQmxTaskControl", 1, "Error Commit Task: "},
      {"DAQmxCfgDigEdgeStartTrig", 0, "Error set start trigger: "},
      {"DAQmxStartTask", 1, "Error Starting Task: "},
      {"DAQmxTaskControl", 2, "Error Start Task: "},
      {"DAQmxReadAnalogF64", 0, "Error Reading Values: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.skip));
    FSim.ClearFaults();
    TScanPrg p;
    Prepare(p, mmImage, false);
    FSim.SetAnalogInput("Dev1/ai0", Feedback(200, false));
    const TTrigger before = p.Trigger;
    FSim.InjectError(c.function, -200077, c.skip);
    std::string error;
    EXPECT_FALSE(ReadScanParameter(D, 0, false, "", &p, error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(p.Trigger.Offset, before.Offset);
    EXPECT_EQ(p.Tasks.NumTasks(), 1) << "both pass tasks destroyed";
    EXPECT_EQ(FSim.TaskCount(), 1);
  }
}

TEST_F(LearningScan, TheDataFileIsWrittenOnlyWhenAsked) {
  test::TempFolder folder;
  const std::string base = (folder / "Data_20261218-111207_42").string();
  TScanPrg p;
  Prepare(p, mmImage, false);
  FSim.SetAnalogInput("Dev1/ai0", Feedback(200, false));
  std::string error;
  ASSERT_TRUE(ReadScanParameter(D, 3, false, base, &p, error)) << error;
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
  ASSERT_TRUE(ReadScanParameter(D, 3, true, base, &p, error)) << error;
  const std::string name = base + "_03.txt";
  EXPECT_TRUE(Debugged("Write To File " + name));
  const std::string text = test::ReadFileText(name);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 800);
  EXPECT_EQ(text.rfind("0\t", 0), 0u);
  EXPECT_NE(text.find("\r\n250\t"), std::string::npos);
  EXPECT_NE(text.find("\t-0.00100000\r\n"), std::string::npos) << "feedback with eight decimals";
  // A folder that cannot be written only tells the debugger output.
  ASSERT_TRUE(ReadScanParameter(D, 4, true, (folder / "missing" / "Data").string(), &p, error)) << error;
  EXPECT_TRUE(Debugged("Error writing Datafile \"" + (folder / "missing" / "Data_04.txt").string() + "\""));
}

}  // namespace
}  // namespace vsk::ni
