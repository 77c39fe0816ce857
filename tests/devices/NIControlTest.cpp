/*
 * Exercises the routines that turn a scan program into DAQmx tasks, with a simulated library
 * standing in for the hardware. A program is filled first, then handed to the builders for pixel
 * clock, line trigger, frame trigger and scan output, which add their tasks to the program's own
 * task storage. The checks compare the simulator's journal of calls as exact text, along with task
 * states, written samples and output voltages. The scan output is built last and started by the
 * test, because the armed counters wait for its start or its sample clock. Positioning, frequency
 * measurement, task ownership and copying of programs are covered as well.
 */
#include "devices/NIControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

#include "devices/RAVOZCurve.h"
#include "platform/FloatText.h"
#include "tests/devices/GalvoProgram.h"
#include "tests/devices/SimulatedDAQmx.h"

namespace vsk::ni {
namespace {

// The expected call texts and the simulator's configuration sections spell this name out again, so
// a change here has to be made there too.
const std::string D = "Dev1";

// An image of X pixels and Y lines over -1 .. 1 V on the internal 20 MHz clock at 1 MHz, with the
// trigger and the output curve prepared as the driver prepares them.
void FillImage(TScanPrg& p, int32_t X = 100, int32_t Y = 4, bool bi = false) {
  // With the defaults this gives 100 line points and 100 points between lines, a period of 200
  // samples and a curve of 4 x 200 = 800 samples.
  test::FillGalvoProgram(p, mmImage, X, Y, bi, {-1.0f, -1.0f, 1.0f, 1.0f}, 1e-6);
  MakeScanArray(p, 0.0, true);
  // The image output and the frame trigger work from the Real copies, so these have to be taken
  // after MakeScanArray has filled the curve and the trigger. A test that changes the mode
  // afterwards must rebuild the curve and copy again.
  p.RealGenArray = p.GenArray;
  p.RealTrigger = p.Trigger;
}

// GoogleTest builds a new fixture for each test, so the journal, the task count and the captured
// debug lines start afresh and can be checked with exact numbers.
class NIControl : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDebugOutput([this](const std::string& line) {
      // Debug lines can arrive from the thread that delivers done events, not just from the test's
      // own thread, hence the lock.
      std::lock_guard<std::mutex> lock(FDebugLock);
      FDebug.push_back(line);
    });
  }
  // The installed function captures this fixture, so it has to be removed before the members it
  // writes to are destroyed.
  void TearDown() override { SetDebugOutput(nullptr); }
  test::SimulatedDAQmx FSim;
  std::mutex FDebugLock;
  std::vector<std::string> FDebug;
};

// Low ticks are the factor div 2 and high ticks take the remainder, so the two always add up to
// the factor: 21 gives 10 low and 11 high. Rounding both halves down would shorten the pixel by
// one tick.
TEST_F(NIControl, PixelClockGivesAnOddFactorsLongerHalfToTheHighPhase) {
  struct Case {
    int32_t factor;
    const char* ticks;  // low, high
  } cases[] = {{5, "2 3"}, {4, "2 2"}, {21, "10 11"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    // The checks below compare the complete list of matching calls, so the calls of the previous
    // factor have to go first.
    FSim.ClearJournal();
    TScanPrg p;
    FillImage(p);
    // Set after FillImage, which has already derived a factor from the dwell time.
    p.SampFactor = c.factor;
    // A leftover text shows that a successful build empties the error string instead of leaving it
    // untouched.
    std::string error = "stale";
    ASSERT_TRUE(CreatePixelClock(D, p, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(FSim.Calls("DAQmxCreateCOPulseChanTicks"),
              std::vector<std::string>{"DAQmxCreateCOPulseChanTicks \"Pixel Task\" \"/Dev1/ctr2\" \"\" "
                                       "\"/Dev1/20MHzTimeBase\" 10214 0 " +
                                       std::string(c.ticks)});
    EXPECT_EQ(FSim.Calls("DAQmxSetCOPulseTerm"),
              std::vector<std::string>{"DAQmxSetCOPulseTerm \"Pixel Task\" \"/Dev1/ctr2\" \"/Dev1/PFI2\""});
    EXPECT_EQ(
        FSim.Calls("DAQmxCfgDigEdgeStartTrig"),
        std::vector<std::string>{"DAQmxCfgDigEdgeStartTrig \"Pixel Task\" \"/Dev1/ao/StartTrigger\" 10280"});
    EXPECT_EQ(FSim.TaskState("Pixel Task"), 4) << "armed, waiting for the output's start";
    EXPECT_EQ(p.Tasks.NumTasks(), 1);
    // An armed task already counts as running, although it has not produced a pulse yet.
    EXPECT_EQ(p.Tasks.NumRunning(), 1);
  }
}

// Follows one finite image from programming to its done events. The three counter tasks are built
// before the output, so they are already waiting when the output starts.
TEST_F(NIControl, AnImageScanPutsOutItsFramesAndEndsWithADoneEvent) {
  TScanPrg p;
  FillImage(p);  // period P = 200, 4 lines
  const int32_t P = p.LinePoints + p.NotLinePoints;
  std::string error;
  ASSERT_TRUE(CreatePixelClock(D, p, error)) << error;
  ASSERT_TRUE(CreateLineTrigger(D, p, error)) << error;
  ASSERT_TRUE(CreateFrameTrigger(D, p, error)) << error;
  ASSERT_TRUE(CreateScanOutput(D, p, error)) << error;
  // On success the scan output still fills the error string, here with a report of what was
  // written. The return value alone tells success from failure; a caller must not test the text
  // for being empty.
  EXPECT_EQ(error, "RealGenArrayLen = 1000, PtrRealGenArrayX0 = " +
                       FormatFloatGeneral(p.RealGenArray[0].X, 15) + ", Written = 1000");
  EXPECT_EQ(FSim.TaskState("Scan Task"), 3) << "committed, not started";
  ASSERT_NE(p.ScanTask, nullptr);

  // (Y + 1) periods per frame, the last one resting at the first sample.
  const test::TRecordedWrite curve = FSim.LastWriteTo("Scan Task");
  ASSERT_EQ(curve.SampsPerChan, 5 * P);
  // The fifth period covers samples 800 to 999 and repeats sample 0 on both axes, so the mirrors
  // are back at the start before the next frame.
  for (int32_t k = 4 * P; k < 5 * P; ++k) {
    ASSERT_EQ(curve.At(0, k), p.RealGenArray[0].X) << k;
    ASSERT_EQ(curve.At(1, k), p.RealGenArray[0].Y) << k;
  }
  // Sample 600 opens the fourth line. It still has its planned Y, which shows that the rest period
  // was appended and did not overwrite the last line.
  EXPECT_EQ(curve.At(1, 3 * P), p.GenArray[3 * P].Y);
  // The last line's low ticks hold the rest period.
  const test::TRecordedWrite line = FSim.LastWriteTo("Line Task");
  // The ticks of the four lines add up to 7 x 100 + 300 = 1000, the length of the output curve.
  // Without the extra 200 the line trigger would run ahead of the scan by one period per frame.
  EXPECT_EQ(line.Values,
            (std::vector<double>{100, 100, 100, 100, 100, 100, 100, 100 + static_cast<double>(P)}));

  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<TaskHandle, int32_t>> done;
  std::thread::id thread;
  // The handler runs on another thread, so it records under the lock and wakes the waiting test.
  p.Tasks.SetOnTaskDone([&](TTaskStorage* sender, TaskHandle task, int32_t status) {
    EXPECT_EQ(sender, &p.Tasks);
    std::lock_guard<std::mutex> guard(lock);
    done.emplace_back(task, status);
    thread = std::this_thread::get_id();
    changed.notify_all();
  });
  ASSERT_EQ(DAQmxStartTask(p.ScanTask), 0);
  {
    std::unique_lock<std::mutex> guard(lock);
    // Three of the four tasks are finite. The predicate covers events that came before the wait
    // began as well as spurious wakeups; the ten minutes are only an upper bound, not a delay.
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::minutes(10), [&] { return done.size() >= 3; }));
  }
  // Comes before the reads of done and thread below, which are made without the lock.
  ASSERT_TRUE(FSim.WaitIdle());
  // The output ends first, then the frame and the line trigger; the pixel clock runs on.
  EXPECT_EQ(done.front(), std::make_pair(p.ScanTask, 0));
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(p.Tasks.NumRunning(), 1);
  char hex[32];
  // The debug line shows the handle as 16 upper-case hex digits with leading zeros, and the search
  // below compares whole lines.
  std::snprintf(hex, sizeof hex, "%016llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p.ScanTask)));
  std::lock_guard<std::mutex> debug(FDebugLock);
  EXPECT_NE(std::find(FDebug.begin(), FDebug.end(), "Got DoneEvent! $" + std::string(hex)), FDebug.end());
  EXPECT_NE(std::find(FDebug.begin(), FDebug.end(), "End DoneEvent! $" + std::string(hex)), FDebug.end());
}

// Zero frames means continuous output, a positive number a finite one. For three image frames the
// line trigger gets 3 x 4 = 12 pulses, the output 3 x 1000 samples and the frame trigger 3 pulses.
// Line mode stays continuous whatever the frame number is, and its output has 4 x 200 = 800
// samples because no rest period is added.
TEST_F(NIControl, FramesChooseFiniteOrContinuousTiming) {
  struct Case {
    TTovMeasMode mode;
    int32_t frames;
    const char* line;   // timing of the line trigger: mode and samples
    const char* scan;   // of the scan output
    const char* frame;  // implicit timing of the frame trigger
  } cases[] = {
      {mmImage, 0, "10123 4", "10123 1000", "10123 1000"},
      {mmImage, 3, "10178 12", "10178 3000", "10178 3"},
      {mmLine, 3, "10123 4", "10123 800", "10123 1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " frames " + std::to_string(c.frames));
    FSim.ClearJournal();
    TScanPrg p;
    FillImage(p);
    p.MeasMode = c.mode;
    p.Frames = c.frames;
    // FillImage built an image curve, so line mode needs its own curve and new Real copies before
    // the builders run.
    if (c.mode == mmLine) MakeScanArray(p, 0.0, true), p.RealGenArray = p.GenArray, p.RealTrigger = p.Trigger;
    std::string error;
    // The chain stops at the first failing builder, which leaves that builder's message in the
    // error string.
    ASSERT_TRUE(CreatePixelClock(D, p, error) && CreateLineTrigger(D, p, error) &&
                CreateFrameTrigger(D, p, error) && CreateScanOutput(D, p, error))
        << error;
    EXPECT_EQ(FSim.Calls("DAQmxCfgSampClkTiming \"Line Task\""),
              std::vector<std::string>{"DAQmxCfgSampClkTiming \"Line Task\" \"/Dev1/PFI7\" 1000000 10280 " +
                                       std::string(c.line)});
    EXPECT_EQ(FSim.Calls("DAQmxCfgSampClkTiming \"Scan Task\""),
              std::vector<std::string>{"DAQmxCfgSampClkTiming \"Scan Task\" \"/Dev1/PFI2\" 1000000 10280 " +
                                       std::string(c.scan)});
    EXPECT_EQ(FSim.Calls("DAQmxCfgImplicitTiming \"Frame Task\""),
              std::vector<std::string>{"DAQmxCfgImplicitTiming \"Frame Task\" " + std::string(c.frame)});
  }
}

// In the imaging modes the gate opens c samples before the first line, and b = 2 x c samples are
// added to its length. For the second image case the period is 140: delay 20 - 10 = 10, high 4 x
// 140 - 40 + 20 = 540, low 5 x 140 - 540 = 160. Low and high together thus fill the four lines and
// the rest period.
TEST_F(NIControl, FrameTriggerFramesTheScanAreas) {
  struct Case {
    const char* name;
    TTovMeasMode mode;
    bool bi;
    // Line points, points between lines, lines, empty lines and trigger offset. A stack has its
    // empty lines in place of the rest period: (4 + 3) x 200 = 1400 = 658 + 742. A bidirectional
    // period carries two lines, so that image takes 3 x 294 = 882 = 252 + 630.
    int32_t L, N, Y, E, O;
    // Line mode pulses once per line on a terminal of its own, with the line points as high ticks
    // and the points between lines as low ticks; only the delay still depends on c.
    const char* expected;  // terminal, then delay, low ticks, high ticks
  } cases[] = {
      // b = 2 x (10 - 2) = 16 because 10 - 40 div 2 div 2 < 2; c = 8.
      {"image, early line trigger", mmImage, false, 100, 40, 4, 0, 10, "PFI12 2 164 536"},
      // b = 20, c = 10.
      {"image", mmImage, false, 100, 40, 4, 0, 20, "PFI12 10 160 540"},
      // b = 2 x (23 - 2) = 42 in the next four.
      {"bidirectional image", mmImage, true, 200, 94, 4, 0, 23, "PFI12 2 252 630"},
      {"stack", mmStack, false, 100, 100, 4, 3, 23, "PFI12 2 658 742"},
      {"bidirectional stack", mmStack, true, 200, 94, 4, 3, 23, "PFI12 2 840 630"},
      {"line", mmLine, false, 100, 100, 2, 0, 23, "PFI11 2 100 100"},
      // b = 40 div 2 = 20 again, with room to spare: c = 10.
      {"line, late line trigger", mmLine, false, 100, 40, 2, 0, 30, "PFI11 20 40 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FSim.ClearJournal();
    TScanPrg p;
    p.MeasMode = c.mode;
    p.IsBi = c.bi;
    p.LinePoints = c.L;
    p.NotLinePoints = c.N;
    p.Pix = {c.L, c.Y};
    p.NumEmptyLines = c.E;
    // The delay follows the real trigger, so setting Trigger instead would have no effect on this
    // builder.
    p.RealTrigger.Offset = c.O;
    // Neither the frame number nor the number of planes enters the expected ticks; they describe a
    // single frame.
    p.Frames = 2;
    p.PixStack = 5;
    std::string error;
    ASSERT_TRUE(CreateFrameTrigger(D, p, error)) << error;
    const auto calls = FSim.Calls("DAQmxCreateCOPulseChanTicks");
    ASSERT_EQ(calls.size(), 1u);
    std::string expected = c.expected;
    // The first word is the output terminal; the rest is already in the form in which the journal
    // prints the tick arguments.
    const std::string terminal = expected.substr(0, expected.find(' '));
    EXPECT_EQ(calls[0],
              "DAQmxCreateCOPulseChanTicks \"Frame Task\" \"/Dev1/ctr3\" \"\" \"/Dev1/ao/SampleClock\" "
              "10214 " +
                  expected.substr(expected.find(' ') + 1));
    EXPECT_EQ(FSim.Calls("DAQmxSetCOPulseTerm"),
              std::vector<std::string>{"DAQmxSetCOPulseTerm \"Frame Task\" \"/Dev1/ctr3\" \"/Dev1/" +
                                       terminal + "\""});
  }
}

// The delay cannot go below 2 samples, and widening the gate to the front only uses what lies
// beyond that. An offset of 2 would leave c = 0; anything smaller is turned down before a task is
// created.
TEST_F(NIControl, AFrameTriggerWithoutRoomBeforeTheFirstLineIsRefused) {
  for (int32_t offset : {1, 0, -3}) {
    SCOPED_TRACE(offset);
    FSim.ClearJournal();
    TScanPrg p;
    FillImage(p);
    p.RealTrigger.Offset = offset;
    std::string error;
    EXPECT_FALSE(CreateFrameTrigger(D, p, error));
    EXPECT_EQ(error, "Error frame trigger: the line trigger begins at sample " + std::to_string(offset) +
                         ", the frame trigger needs at least 2 ");
    EXPECT_TRUE(FSim.Calls("DAQmxCreateTask").empty()) << "no counter was programmed";
  }
}

TEST_F(NIControl, EachFailingStepNamesItself) {
  using Builder = bool (*)(const std::string&, TScanPrg&, std::string&);
  // Each row makes one library call fail and names the message expected for it. The builders share
  // a signature, so a plain function pointer selects the one to run.
  struct Case {
    const char* builder;
    Builder build;
    const char* function;
    // Number of calls to the function that still succeed before the error strikes; 1 for
    // DAQmxTaskControl lets the reservation pass and hits the commit.
    int32_t skip;
    const char* message;
  } cases[] = {
      {"pixel clock", CreatePixelClock, "DAQmxCreateTask", 0, "Error Creating Task: "},
      {"pixel clock", CreatePixelClock, "DAQmxCreateCOPulseChanTicks", 0, "Error Digital Output counter: "},
      {"pixel clock", CreatePixelClock, "DAQmxSetCOPulseTerm", 0, "Error connect output: "},
      {"pixel clock", CreatePixelClock, "DAQmxCfgImplicitTiming", 0, "Error set timing: "},
      {"pixel clock", CreatePixelClock, "DAQmxCfgDigEdgeStartTrig", 0, "Error set start trigger: "},
      {"pixel clock", CreatePixelClock, "DAQmxStartTask", 0, "Error start FTask: "},
      {"line trigger", CreateLineTrigger, "DAQmxCreateCOPulseChanTicks", 0, "Error Digital Output counter: "},
      {"line trigger", CreateLineTrigger, "DAQmxSetCOPulseTerm", 0, "Error connect output: "},
      {"line trigger", CreateLineTrigger, "DAQmxCfgSampClkTiming", 0, "Error set timing: "},
      {"line trigger", CreateLineTrigger, "DAQmxWriteCtrTicks", 0, "Error writing counter array: "},
      {"line trigger", CreateLineTrigger, "DAQmxCfgDigEdgeStartTrig", 0, "Error set start trigger: "},
      {"line trigger", CreateLineTrigger, "DAQmxStartTask", 0, "Error start LTask: "},
      {"frame trigger", CreateFrameTrigger, "DAQmxCreateTask", 0, "Error Creating Task: "},
      {"frame trigger", CreateFrameTrigger, "DAQmxCfgImplicitTiming", 0, "Error set timing: "},
      {"frame trigger", CreateFrameTrigger, "DAQmxStartTask", 0, "Error start DTask: "},
      {"line frame gate", CreateLineFrameTrigger, "DAQmxSetCOPulseTerm", 0, "Error connect output: "},
      {"line frame gate", CreateLineFrameTrigger, "DAQmxStartTask", 0, "Error start DTask: "},
      {"scan output", CreateScanOutput, "DAQmxCreateAOVoltageChan", 0, "Error Output channel: "},
      {"scan output", CreateScanOutput, "DAQmxSetAOTermCfg", 0, "Error set output channel RSE: "},
      {"scan output", CreateScanOutput, "DAQmxCfgSampClkTiming", 0, "Error Set Timing: "},
      {"scan output", CreateScanOutput, "DAQmxWriteAnalogF64", 0,
       "RealGenArrayLen = 800, PtrRealGenArrayX0 = -1.38123238, Written = 0\r\nError Output channel: "},
      // The reservation before the channel is not tested; the commit after the write is.
      {"scan output", CreateScanOutput, "DAQmxTaskControl", 1, "Error Commit Task: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.builder) + " / " + c.function);
    FSim.ClearFaults();
    TScanPrg p;
    // A new program for each row, because a failed builder leaves its task behind and a later one
    // would meet it.
    FillImage(p);
    FSim.InjectError(c.function, -200077, c.skip);
    std::string error;
    EXPECT_FALSE(c.build(D, p, error));
    // The whole text is compared. The scan output's write error reports 800 samples because it is
    // built alone here; after the other builders the same program reports 1000, with the rest
    // period included.
    EXPECT_EQ(error, c.message);
    // The builder keeps the task that it made (the driver clears all before it programs again).
    EXPECT_EQ(p.Tasks.NumTasks(), std::string(c.function) == "DAQmxCreateTask" ? 0 : 1);
  }
}

// A single sample above the 10 V limit makes the library refuse the whole write, so nothing is
// written. The task is left reserved because the write comes between the reservation and the
// commit.
TEST_F(NIControl, AScanOutputBeyondTheChannelRangeIsRefused) {
  TScanPrg p;
  FillImage(p);
  p.RealGenArray[10].X = 10.5;
  std::string error;
  EXPECT_FALSE(CreateScanOutput(D, p, error));
  EXPECT_NE(error.find(", Written = 0\r\nError Output channel: "), std::string::npos) << error;
  EXPECT_NE(NIExtendedErrorInfo().find("Status Code: -200561"), std::string::npos);
  EXPECT_EQ(FSim.TaskState("Scan Task"), 2) << "reserved, never committed";
}

TEST_F(NIControl, StackOutputWritesTheThreeAxes) {
  TScanPrg p;
  FillImage(p, 100, 2);
  p.MeasMode = mmStack;
  p.PixStack = 2;
  p.StackVoltage = {0.0f, 1.0f};
  // Repeated after the change to stack mode, since the first call in FillImage made a two-axis
  // image curve. The stack is put out from GenArray3D, so the Real copies need no refresh here.
  MakeScanArray(p, 0.0, true);
  p.ScanChannels = "Dev1/ao0, Dev1/ao1, Dev1/ao2";
  std::string error;
  ASSERT_TRUE(CreateScanOutput(D, p, error)) << error;
  const test::TRecordedWrite w = FSim.LastWriteTo("Scan Task");
  ASSERT_EQ(w.NumChannels, 3);
  ASSERT_EQ(static_cast<size_t>(w.SampsPerChan), p.GenArray3D.size());
  EXPECT_EQ(w.At(2, w.SampsPerChan - 1), p.GenArray3D.back().Z);
  EXPECT_EQ(
      FSim.Calls("DAQmxCfgSampClkTiming"),
      std::vector<std::string>{"DAQmxCfgSampClkTiming \"Scan Task\" \"/Dev1/PFI2\" 1000000 10280 10178 " +
                               std::to_string(p.GenArray3D.size())});
  // A channel list that does not fit the curve's width is never written from.
  p.Tasks.DestroyAllTasks();
  // The tasks of p had to go first: both programs name their output Scan Task, and a name still in
  // use would end the build at task creation, before the channel list matters.
  TScanPrg q;
  FillImage(q);
  q.ScanChannels = "Dev1/ao0, Dev1/ao1, Dev1/ao2";
  EXPECT_FALSE(CreateScanOutput(D, q, error));
  EXPECT_NE(error.find("Error Output channel: "), std::string::npos);
}

// GotoXY leaves the third output alone, whatever Z the point has. A move with one voltage out of
// range is refused as a whole: the valid 1.0 V for the second output is not set either.
TEST_F(NIControl, PositioningPutsTheVoltagesOutAndLeavesNoTask) {
  struct Case {
    const char* name;
    std::function<int32_t()> move;
    bool ok;
    double ao0, ao1, ao2;
  } cases[] = {
      {"GotoXY", [] { return GotoXY(D, N3DPoint(1.5, -2.0, 9.0)); }, true, 1.5, -2.0, 0.0},
      {"GotoXYZ", [] { return GotoXYZ(D, N3DPoint(0.25, 0.5, -7.5)); }, true, 0.25, 0.5, -7.5},
      {"GotoOne", [] { return GotoOne("Dev1/ao2", 4.0); }, true, 0.0, 0.0, 4.0},
      {"GotoXY beyond the range", [] { return GotoXY(D, N3DPoint(10.5, 1.0, 0.0)); }, false, 0.0, 0.0, 0.0},
      {"GotoOne beyond the range", [] { return GotoOne("Dev1/ao0", -11.0); }, false, 0.0, 0.0, 0.0},
      {"GotoOne on an unknown output", [] { return GotoOne("Dev1/ao9", 1.0); }, false, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Also brings the outputs back to 0 V, which the expected zeros rely on; otherwise the
    // voltages of the previous move would still stand.
    FSim.Configure("TimeScale = 0\n[Dev1]\nScanBox = yes\n");
    const int32_t status = c.move();
    EXPECT_EQ(status >= 0, c.ok) << status;
    if (!c.ok) {
      // A plain -1 means that the task could not be created, so a refused voltage or channel has
      // to return something lower.
      EXPECT_LT(status, -1) << "the library's own code";
    }
    EXPECT_EQ(FSim.AO("Dev1/ao0"), c.ao0);
    EXPECT_EQ(FSim.AO("Dev1/ao1"), c.ao1);
    EXPECT_EQ(FSim.AO("Dev1/ao2"), c.ao2);
    EXPECT_EQ(FSim.TaskCount(), 0);
  }
  // A task of the fixed name still in place makes the move fail with -1.
  TaskHandle stray = nullptr;
  // Created directly and not through a task storage, so the test has to clear it itself.
  ASSERT_EQ(DAQmxCreateTask("SetPosition2", &stray), 0);
  EXPECT_EQ(GotoXY(D, N3DPoint(1, 1, 1)), -1);
  DAQmxClearTask(stray);
}

// A failed measurement returns -1 and a text naming the step. A silent input and one at 80 MHz
// both fail only at the read, after the task has started.
TEST_F(NIControl, ExternalFrequencyIsMeasuredAtPFI0) {
  struct Case {
    const char* config;
    const char* fault;
    double frequency;
    const char* error;
  } cases[] = {
      {"", nullptr, 20e6, ""},
      {"ExternalClock = 12500000\n", nullptr, 12.5e6, ""},
      {"ExternalClock = 0\n", nullptr, -1.0, "Error Reading Value: "},
      {"ExternalClock = 80000000\n", nullptr, -1.0, "Error Reading Value: "},
      {"", "DAQmxCreateTask", -1.0, "Error Creating Task"},
      {"", "DAQmxCreateCIFreqChan", -1.0, "Error Creating Channel"},
      {"", "DAQmxSetCIFreqTerm", -1.0, "Error connect output"},
      {"", "DAQmxStartTask", -1.0, "Error Starting Task"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.config) + (c.fault ? c.fault : ""));
    // The extra text follows the Dev1 section's lines, so the clock setting belongs to that
    // device.
    FSim.Configure(std::string("TimeScale = 0\n[Dev1]\nScanBox = yes\n") + c.config);
    if (c.fault) FSim.InjectError(c.fault, -200220);
    std::string error = "stale";
    EXPECT_EQ(GetExtFreq(D, error), c.frequency);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(FSim.TaskCount(), 0) << "stopped and cleared";
  }
}

// Covers the life of stored tasks: they are cleared when the program goes out of scope or on
// request, and a done event is passed on only for a handle that the storage holds.
TEST_F(NIControl, TaskStorageOwnsAndForgetsItsTasks) {
  TScanPrg p;
  FillImage(p);
  std::string error;
  ASSERT_TRUE(CreatePixelClock(D, p, error));
  ASSERT_TRUE(CreateLineTrigger(D, p, error));
  EXPECT_EQ(p.Tasks.GetNumTasks(), 2);
  EXPECT_EQ(p.Tasks.GetRunning(), 2);
  int32_t calls = 0;
  p.Tasks.SetOnTaskDone([&](TTaskStorage*, TaskHandle, int32_t) { ++calls; });
  // A done event of a task the storage no longer holds is dropped.
  p.Tasks.GotDoneEvent(reinterpret_cast<TaskHandle>(0x77), 0);
  EXPECT_EQ(calls, 0);
  {
    TScanPrg q;
    TaskHandle own = q.Tasks.CreateTask("Own");
    // This storage has no handler set, so the event, even with an error status, has to pass
    // without a call.
    q.Tasks.GotDoneEvent(own, -1);
  }
  EXPECT_EQ(FSim.TaskCount(), 2) << "a program's destruction clears its tasks";
  p.Tasks.DestroyAllTasks();
  EXPECT_EQ(p.Tasks.NumTasks(), 0);
  EXPECT_EQ(FSim.TaskCount(), 0);
  const auto stops = FSim.Calls("DAQmxStopTask");
  const auto clears = FSim.Calls("DAQmxClearTask");
  ASSERT_GE(stops.size(), 2u);
  // Counted from the end because the inner program's task was stopped earlier. Pixel clock before
  // line trigger shows that tasks are destroyed in the order of their creation.
  EXPECT_EQ(stops[stops.size() - 2], "DAQmxStopTask \"Pixel Task\"");
  EXPECT_EQ(clears.back(), "DAQmxClearTask \"Line Task\"");
  // Every task got the storage's done event.
  EXPECT_EQ(FSim.Calls("DAQmxRegisterDoneEvent").size(), 3u);
}

// Assign carries over settings, curves, triggers and the done handler, while each program keeps
// the tasks it made itself. Sharing them would let two storages clear the same handle.
TEST_F(NIControl, AssignCopiesTheProgramButNotItsTasks) {
  TScanPrg source;
  FillImage(source, 100, 4, true);
  source.BiOffset = 3;
  source.StaticAxis = "Dev1/ao2";
  source.StaticPos = 1.25;
  // Copied as a bare pointer: the copy goes on pointing at the source and not at itself.
  source.BackLink = &source;
  int32_t handled = 0;
  source.Tasks.SetOnTaskDone([&](TTaskStorage*, TaskHandle, int32_t) { ++handled; });
  std::string error;
  ASSERT_TRUE(CreatePixelClock(D, source, error));
  TScanPrg copy;
  TaskHandle own = copy.Tasks.CreateTask("Kept");
  copy.Assign(&source);
  // Assigning null changes nothing, as the values checked below are still those of the source.
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Pix.X, 100);
  EXPECT_TRUE(copy.IsBi);
  EXPECT_EQ(copy.BiOffset, 3);
  EXPECT_EQ(copy.StaticAxis, "Dev1/ao2");
  EXPECT_EQ(copy.StaticPos, 1.25);
  EXPECT_EQ(copy.BackLink, &source);
  EXPECT_EQ(copy.GenArray.size(), source.GenArray.size());
  EXPECT_EQ(copy.Trigger.LowTicks, source.Trigger.LowTicks);
  EXPECT_EQ(copy.RealTrigger.HighTicks, source.RealTrigger.HighTicks);
  EXPECT_EQ(copy.ScanTask, nullptr);
  EXPECT_EQ(copy.Tasks.NumTasks(), 1) << "its own task list is unchanged";
  // The copy answers with the source's handler.
  copy.Tasks.GotDoneEvent(own, 0);
  EXPECT_EQ(handled, 1);
  // The arrays are copies.
  copy.GenArray[0].X = 99;
  EXPECT_NE(source.GenArray[0].X, 99);
}

// Runs without the fixture and therefore without a simulator. Unloading first makes the result
// independent of tests that ran before.
TEST(NIControlWithoutLibrary, EveryRoutineFailsInsteadOfCalling) {
  UnloadNILib();
  TScanPrg p;
  // The curve must not be empty, or the learning pass would return with an empty error text before
  // trying to create a task.
  FillImage(p);
  std::string error;
  EXPECT_EQ(p.Tasks.CreateTask("Pixel Task"), nullptr);
  EXPECT_FALSE(CreatePixelClock(D, p, error));
  EXPECT_EQ(error, "Error Creating Task: ");
  EXPECT_FALSE(CreateScanOutput(D, p, error));
  EXPECT_EQ(GotoXYZ(D, N3DPoint(0, 0, 0)), -1);
  EXPECT_EQ(GotoOne("Dev1/ao0", 0), -1);
  EXPECT_EQ(GetExtFreq(D, error), -1.0);
  EXPECT_EQ(error, "Error Creating Task");
  EXPECT_FALSE(ReadScanParameter(D, 0, false, "", &p, error));
  // The pass positions the outputs first, and that already fails here; the message shows that it
  // goes on regardless and stops at its write task.
  EXPECT_EQ(error, "Error Creating Write Task: ");
  EXPECT_EQ(p.Tasks.GetRunning(), 0);
}

}  // namespace
}  // namespace vsk::ni
