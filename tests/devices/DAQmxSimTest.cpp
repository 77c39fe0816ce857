// Our simulated DAQmx library as a device: the maker's status codes and extended error texts,
// tasks started by each other's start triggers, done events on a thread of the library, and the
// records of what was written.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "devices/NIDAQmxImport.h"
#include "platform/DynamicLibrary.h"
#include "tests/devices/SimulatedDAQmx.h"

namespace vsk {
namespace {

// Every test runs against one simulator and records the tasks it opens in `FTasks`. `TearDown`
// runs before the members are destroyed, so the tasks are cleared while the simulator still
// exists. A test whose tasks are already gone must empty `FTasks` itself, or their dead handles
// would be cleared again.
class DAQmxSim : public ::testing::Test {
 public:
  void TearDown() override {
    for (TaskHandle t : FTasks) DAQmxClearTask(t);
  }
  // Creates a task and hands its clearing over to `TearDown`. The check is an EXPECT because the
  // ASSERT macros return without a value and cannot be used in a function that returns one.
  TaskHandle Task(const char* name) {
    TaskHandle t = nullptr;
    EXPECT_EQ(DAQmxCreateTask(name, &t), 0) << name;
    FTasks.push_back(t);
    return t;
  }
  // A finite analogue output of `samples` samples of 0 V on ao0 at 1 MHz.
  TaskHandle FiniteOutput(const char* name, int32_t samples) {
    TaskHandle t = Task(name);
    EXPECT_EQ(DAQmxCreateAOVoltageChan(t, "Dev1/ao0", "", -10, 10, DAQmx_Val_Volts, ""), 0);
    EXPECT_EQ(DAQmxCfgSampClkTiming(t, "", 1e6, DAQmx_Val_Rising, DAQmx_Val_FiniteSamps, samples), 0);
    std::vector<double> zeros(static_cast<size_t>(samples), 0.0);
    int32_t written = 0;
    // Autostart is 0, so the samples are only loaded and the caller can still register events
    // before starting the task.
    EXPECT_EQ(
        DAQmxWriteAnalogF64(t, samples, 0, 10, DAQmx_Val_GroupByChannel, zeros.data(), &written, nullptr), 0);
    return t;
  }
  test::SimulatedDAQmx FSim;
  std::vector<TaskHandle> FTasks;
};

// The library describes its most recent failure, so this has to be called right after the failing
// call, before another one can replace the text.
std::string ExtendedError() {
  char text[4096] = {};
  DAQmxGetExtendedErrorInfo(text, sizeof text);
  return text;
}

TEST_F(DAQmxSim, FaultsGiveTheMakersCodesAndTexts) {
  // `act` provokes one fault and returns the status of its last call. The calls that prepare it
  // are not checked there, so a wrong preparation shows up as a different code or text.
  struct Case {
    const char* name;
    std::function<int32_t(DAQmxSim&)> act;
    int32_t code;
    const char* fragment;  // of the extended error text
  } cases[] = {
      {"a voltage outside the channel's range",
       [](DAQmxSim& f) {
         TaskHandle t = f.Task("Range");
         DAQmxCreateAOVoltageChan(t, "Dev1/ao0, Dev1/ao1", "", -5, 5, DAQmx_Val_Volts, "");
         // Grouped by scan, the values alternate between the channels: ao0 gets 1 and 3, ao1 gets
         // 2 and 5.5. Only 5.5 lies outside -5 to 5, so the text must name ao1.
         const double v[4] = {1, 2, 3, 5.5};
         return DAQmxWriteAnalogF64(t, 2, 1, 10, DAQmx_Val_GroupByScanNumber, v, nullptr, nullptr);
       },
       -200561, "Channel Name: Dev1/ao1\nValue Requested: 5.5"},
      {"a channel range beyond the device's",
       [](DAQmxSim& f) {
         // The range is refused when the channel is created, before any voltage is written.
         return DAQmxCreateAOVoltageChan(f.Task("Wide"), "Dev1/ao0", "", -12, 12, DAQmx_Val_Volts, "");
       },
       -200077, "You Can Select: -10.0 to 10.0"},
      {"an unknown task", [](DAQmxSim&) { return DAQmxStartTask(reinterpret_cast<TaskHandle>(7)); }, -200088,
       "Status Code: -200088"},
      {"a task name twice",
       [](DAQmxSim& f) {
         f.Task("Twice");
         TaskHandle t = nullptr;
         // Called directly because `Task` expects success and would report the intended refusal as
         // a test failure.
         return DAQmxCreateTask("Twice", &t);
       },
       -200089, "Twice"},
      {"an unknown device",
       [](DAQmxSim& f) {
         return DAQmxCreateDOChan(f.Task("Dev9"), "Dev9/port0/line1", "", DAQmx_Val_ChanPerLine);
       },
       -200220, "Device Specified: Dev9"},
      {"a line the device does not have",
       [](DAQmxSim& f) {
         return DAQmxCreateDOChan(f.Task("Line"), "Dev1/port1/line9", "", DAQmx_Val_ChanPerLine);
       },
       -200170, "port1/line9"},
      {"an output started without samples",
       [](DAQmxSim& f) {
         TaskHandle t = f.Task("Empty");
         DAQmxCreateAOVoltageChan(t, "Dev1/ao0", "", -10, 10, DAQmx_Val_Volts, "");
         // Timing for 10 samples is set but none are written; the start is what gets refused.
         DAQmxCfgSampClkTiming(t, "", 1000, DAQmx_Val_Rising, DAQmx_Val_FiniteSamps, 10);
         return DAQmxStartTask(t);
       },
       -200462, "Task Name: Empty"},
      {"lines that another process holds",
       [](DAQmxSim& f) {
         f.FSim.Set("Dev1", "Reserved", "port1/line0");
         TaskHandle t = f.Task("Keeper");
         DAQmxCreateDOChan(t, "Dev1/port1/line0", "KeeperChannel", DAQmx_Val_ChanPerLine);
         // Reserving is enough to meet the conflict, without starting the task. The text names the
         // physical line in lower case, not the channel name KeeperChannel.
         return DAQmxTaskControl(t, DAQmx_Val_Task_Reserve);
       },
       -200587, "dev1/port1/line0"},
      {"a counter two tasks want",
       [](DAQmxSim& f) {
         TaskHandle a = f.Task("First"), b = f.Task("Second");
         DAQmxCreateCOPulseChanTicks(a, "/Dev1/ctr2", "", "/Dev1/20MHzTimeBase", DAQmx_Val_Low, 0, 2, 2);
         DAQmxCreateCOPulseChanTicks(b, "/Dev1/ctr2", "", "/Dev1/20MHzTimeBase", DAQmx_Val_Low, 0, 2, 2);
         // Two tasks may both be set up on ctr2; the conflict arises only when the second one
         // starts while the first holds the counter. The text then names the holder, not the task
         // that was refused.
         DAQmxStartTask(a);
         return DAQmxStartTask(b);
       },
       -50103, "Task Holding It: First"},
      {"a device that has gone",
       [](DAQmxSim& f) {
         TaskHandle t = f.Task("Errors");
         DAQmxCreateDIChan(t, "Dev1/port0/line7, Dev1/port0/line8", "", DAQmx_Val_ChanPerLine);
         DAQmxStartTask(t);
         // The device disappears after the task has started, so the error comes from the read and
         // not from the set-up.
         f.FSim.Set("Dev1", "Present", "no");
         uint8_t levels[2] = {};
         int32_t read = 0;
         return DAQmxReadDigitalLines(t, 1, 10, DAQmx_Val_GroupByChannel, levels, 2, &read, nullptr, nullptr);
       },
       -88709, "Task Name: Errors"},
      {"a terminal the device does not have",
       [](DAQmxSim& f) {
         TaskHandle t = f.Task("Trigger");
         DAQmxCreateAOVoltageChan(t, "Dev1/ao0", "", -10, 10, DAQmx_Val_Volts, "");
         // The terminal name is checked when the trigger is configured, so the task need not be
         // started.
         return DAQmxCfgDigEdgeStartTrig(t, "/Dev1/PFI99", DAQmx_Val_Rising);
       },
       -89120, "PFI99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Configuring anew for each case drops the tasks of the case before and undoes changes such as
    // the missing device or the reserved line. The recorded handles are dead from then on, which
    // is why `FTasks` is emptied next.
    FSim.Configure("TimeScale = 0\n[Dev1]\nScanBox = yes\n");
    FTasks.clear();
    EXPECT_EQ(c.act(*this), c.code);
    const std::string text = ExtendedError();
    EXPECT_NE(text.find(c.fragment), std::string::npos) << text;
    EXPECT_NE(text.find("Status Code: " + std::to_string(c.code)), std::string::npos) << text;
    char fixed[512] = {};
    DAQmxGetErrorString(c.code, fixed, sizeof fixed);
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // that the text begins with `fixed`.
    EXPECT_EQ(text.rfind(fixed, 0), 0u) << "the extended text begins with the code's text";
  }
}

TEST_F(DAQmxSim, ARefusedWriteChangesNoOutput) {
  TaskHandle t = Task("Move");
  ASSERT_EQ(DAQmxCreateAOVoltageChan(t, "Dev1/ao2", "", -10, 10, DAQmx_Val_Volts, ""), 0);
  // Autostart is 1, so the single value goes out at once without a separate start. 3.25 has an
  // exact binary form, which allows the plain comparison that follows.
  ASSERT_EQ(DAQmxWriteAnalogScalarF64(t, 1, 10, 3.25, nullptr), 0);
  EXPECT_EQ(FSim.AO("Dev1/ao2"), 3.25);
  EXPECT_EQ(DAQmxWriteAnalogScalarF64(t, 1, 10, -10.5, nullptr), -200561);
  EXPECT_EQ(FSim.AO("Dev1/ao2"), 3.25);
}

TEST_F(DAQmxSim, DoneEventsArriveOnALibraryThread) {
  // Shared by the test and the library's thread. The callback changes the fields under `Lock` and
  // then wakes the waiting test.
  struct Seen {
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<std::pair<TaskHandle, int32_t>> Events;
    std::thread::id Thread;
  } seen;
  // Without captures the lambda converts to the plain function pointer the library takes; the
  // shared state travels through `data` instead.
  auto callback = [](TaskHandle task, int32_t status, void* data) -> int32_t {
    auto* s = static_cast<Seen*>(data);
    std::lock_guard<std::mutex> lock(s->Lock);
    s->Events.emplace_back(task, status);
    s->Thread = std::this_thread::get_id();
    s->Changed.notify_all();
    return 0;
  };
  TaskHandle finite = FiniteOutput("Finite", 100);
  // Registered before the start, because 100 samples at 1 MHz last only 100 microseconds and the
  // task could finish before a later registration.
  ASSERT_EQ(DAQmxRegisterDoneEvent(finite, 0, callback, &seen), 0);
  ASSERT_EQ(DAQmxStartTask(finite), 0);
  {
    std::unique_lock<std::mutex> lock(seen.Lock);
    // The condition also covers an event that arrived before the wait began. The long limit
    // matters only if no event comes at all; normally the wait ends with the notification.
    ASSERT_TRUE(seen.Changed.wait_for(lock, std::chrono::minutes(10), [&] { return !seen.Events.empty(); }));
  }
  EXPECT_NE(seen.Thread, std::this_thread::get_id());
  EXPECT_EQ(seen.Events.front(), std::make_pair(finite, 0));
  bool32 done = 0;
  EXPECT_EQ(DAQmxIsTaskDone(finite, &done), 0);
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(DAQmxWaitUntilTaskDone(finite, 1.0), 0);

  // A finished task holds its channel until it is stopped.
  ASSERT_EQ(DAQmxStopTask(finite), 0);
  // A task stopped before it finishes reports nothing; one that fails reports its status.
  FSim.SetTimeScale(1000.0);
  TaskHandle stopped = FiniteOutput("Stopped", 100);
  ASSERT_EQ(DAQmxRegisterDoneEvent(stopped, 0, callback, &seen), 0);
  ASSERT_EQ(DAQmxStartTask(stopped), 0);
  EXPECT_EQ(DAQmxStopTask(stopped), 0);
  EXPECT_EQ(DAQmxWaitUntilTaskDone(stopped, 1.0), 0) << "not running any more";
  TaskHandle failing = FiniteOutput("Failing", 100);
  ASSERT_EQ(DAQmxRegisterDoneEvent(failing, 0, callback, &seen), 0);
  ASSERT_EQ(DAQmxStartTask(failing), 0);
  ASSERT_EQ(FSim.FailTask("Failing", -200018), 0);
  // Has to come before the lock is taken: the callback needs the same lock, so waiting for it
  // while holding the lock would never end.
  ASSERT_TRUE(FSim.WaitIdle());
  std::lock_guard<std::mutex> lock(seen.Lock);
  // One event from Finite and one from Failing; a third would mean that the stopped task had
  // reported as well.
  ASSERT_EQ(seen.Events.size(), 2u);
  EXPECT_EQ(seen.Events.back(), std::make_pair(failing, -200018));
}

// The handler clears the task from within the task's own done event. If the library waited inside
// that call for the handler to return, the two would block each other.
TEST_F(DAQmxSim, ADoneHandlerMayClearItsOwnTask) {
  auto callback = [](TaskHandle task, int32_t, void* data) -> int32_t {
    *static_cast<int32_t*>(data) = DAQmxClearTask(task);
    return 0;
  };
  // Starts at 1, so a final 0 shows both that the handler ran and that clearing succeeded.
  int32_t cleared = 1;
  TaskHandle t = FiniteOutput("SelfClearing", 10);
  // The handler clears this task, so `TearDown` must not do it a second time.
  FTasks.clear();
  ASSERT_EQ(DAQmxRegisterDoneEvent(t, 0, callback, &cleared), 0);
  ASSERT_EQ(DAQmxStartTask(t), 0);
  ASSERT_TRUE(FSim.WaitIdle());
  EXPECT_EQ(cleared, 0);
  EXPECT_EQ(FSim.TaskCount(), 0);
}

TEST_F(DAQmxSim, StartTriggersChainTasksAndTheirClocks) {
  // A pixel clock and a read task wait for the output's start trigger; the read task's clock is the
  // pixel clock's terminal, so without the clock it would never acquire.
  FSim.Configure("TimeScale = 0\n[Dev1]\nFeedbackGain = 0.5\nFeedbackDelay = 2\n");
  TaskHandle clock = Task("Clock");
  ASSERT_EQ(
      DAQmxCreateCOPulseChanTicks(clock, "/Dev1/ctr2", "", "/Dev1/20MHzTimeBase", DAQmx_Val_Low, 0, 10, 10),
      0);
  // Sends the pulses to the terminal that the read and write tasks name as their sample clock. 10
  // low and 10 high ticks of 20 MHz make a period of 1 microsecond, which is the 1 MHz given in
  // their timing.
  ASSERT_EQ(DAQmxSetCOPulseTerm(clock, "/Dev1/ctr2", "/Dev1/PFI2"), 0);
  ASSERT_EQ(DAQmxCfgImplicitTiming(clock, DAQmx_Val_ContSamps, 1000), 0);
  ASSERT_EQ(DAQmxCfgDigEdgeStartTrig(clock, "/Dev1/ao/StartTrigger", DAQmx_Val_Rising), 0);
  TaskHandle read = Task("Read");
  ASSERT_EQ(
      DAQmxCreateAIVoltageChan(read, "Dev1/ai0", "", DAQmx_Val_Cfg_Default, -10, 10, DAQmx_Val_Volts, ""), 0);
  ASSERT_EQ(DAQmxCfgSampClkTiming(read, "/Dev1/PFI2", 1e6, DAQmx_Val_Rising, DAQmx_Val_FiniteSamps, 6), 0);
  // The trigger is named without the device here and with it for the clock; both forms have to
  // reach the same signal.
  ASSERT_EQ(DAQmxCfgDigEdgeStartTrig(read, "ao/StartTrigger", DAQmx_Val_Rising), 0);
  TaskHandle write = Task("Write");
  ASSERT_EQ(DAQmxCreateAOVoltageChan(write, "Dev1/ao0", "", -10, 10, DAQmx_Val_Volts, ""), 0);
  // The output has no start trigger of its own. Its start is the event the other two wait for,
  // while its samples are paced by the same pixel clock.
  ASSERT_EQ(DAQmxCfgSampClkTiming(write, "/Dev1/PFI2", 1e6, DAQmx_Val_Rising, DAQmx_Val_FiniteSamps, 6), 0);
  const double ramp[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(DAQmxWriteAnalogF64(write, 6, 0, 10, DAQmx_Val_GroupByChannel, ramp, nullptr, nullptr), 0);
  // The waiting tasks are started first and the output last, since a trigger given before they are
  // armed would pass unseen.
  ASSERT_EQ(DAQmxStartTask(clock), 0);
  ASSERT_EQ(DAQmxStartTask(read), 0);
  EXPECT_EQ(FSim.TaskState("Clock"), 4) << "waits for its trigger";
  EXPECT_EQ(FSim.TaskState("Read"), 4);
  ASSERT_EQ(DAQmxStartTask(write), 0);
  // State 5 is a running task, 4 one that waits: starting the output alone moved the clock on.
  EXPECT_EQ(FSim.TaskState("Clock"), 5);
  double v[6] = {};
  int32_t got = 0;
  ASSERT_EQ(DAQmxReadAnalogF64(read, 6, 10, DAQmx_Val_GroupByChannel, v, 6, &got, nullptr), 0);
  EXPECT_EQ(got, 6);
  // The feedback follows the output at half its voltage, two samples late.
  const double expected[6] = {0, 0, 0.5, 1.0, 1.5, 2.0};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(v[i], expected[i]) << i;

  // Without the clock the same read times out and says so.
  DAQmxStopTask(write);
  DAQmxStopTask(read);
  DAQmxStopTask(clock);
  ASSERT_EQ(DAQmxStartTask(read), 0);
  ASSERT_EQ(DAQmxStartTask(write), 0);
  EXPECT_EQ(DAQmxReadAnalogF64(read, 6, 10, DAQmx_Val_GroupByChannel, v, 6, &got, nullptr), -200284);
  // `got` still held 6 from the first read, so the 0 shows that the failed read sets the count
  // too.
  EXPECT_EQ(got, 0);
}

TEST_F(DAQmxSim, RecordsWhatWasWrittenGroupedByChannel) {
  TaskHandle t = Task("Curve");
  ASSERT_EQ(DAQmxCreateAOVoltageChan(t, "Dev1/ao0, Dev1/ao1", "", -10, 10, DAQmx_Val_Volts, ""), 0);
  ASSERT_EQ(DAQmxCfgSampClkTiming(t, "", 1000, DAQmx_Val_Rising, DAQmx_Val_FiniteSamps, 3), 0);
  // Three scans of two channels: ao0 gets the positive values, ao1 the negative ones. The record
  // below lists all of ao0 before ao1, whatever layout the caller used.
  const double interleaved[6] = {0.1, -0.1, 0.2, -0.2, 0.3, -0.3};
  int32_t written = 0;
  ASSERT_EQ(DAQmxWriteAnalogF64(t, 3, 0, 10, DAQmx_Val_GroupByScanNumber, interleaved, &written, nullptr), 0);
  // Counts samples per channel, so it is 3 and not the 6 values passed.
  EXPECT_EQ(written, 3);
  TaskHandle ticks = Task("Ticks");
  ASSERT_EQ(DAQmxCreateCOPulseChanTicks(ticks, "Dev1/ctr1", "", "/Dev1/PFI2", DAQmx_Val_Low, 1, 2, 2), 0);
  ASSERT_EQ(DAQmxCfgSampClkTiming(ticks, "/Dev1/PFI7", 1000, DAQmx_Val_Rising, DAQmx_Val_FiniteSamps, 2), 0);
  // Two pulses of 100 high ticks, followed by 48 and 46 low ones. The record puts both high counts
  // before both low counts.
  const uint32_t high[2] = {100, 100}, low[2] = {48, 46};
  ASSERT_EQ(DAQmxWriteCtrTicks(ticks, 2, 0, 10, DAQmx_Val_GroupByScanNumber, high, low, nullptr, nullptr), 0);

  // Only calls that write data are recorded, in the order they were made; creating and timing the
  // tasks adds nothing.
  ASSERT_EQ(FSim.WriteCount(), 2);
  const test::TRecordedWrite curve = FSim.Write(0);
  EXPECT_EQ(curve.Task, "Curve");
  EXPECT_EQ(curve.Channels, "Dev1/ao0, Dev1/ao1");
  EXPECT_EQ(curve.Kind, 1);
  EXPECT_EQ(curve.NumChannels, 2);
  EXPECT_EQ(curve.Values, (std::vector<double>{0.1, 0.2, 0.3, -0.1, -0.2, -0.3}));
  const test::TRecordedWrite counter = FSim.Write(1);
  EXPECT_EQ(counter.Kind, 4);
  EXPECT_EQ(counter.Values, (std::vector<double>{100, 100, 48, 46}));
  // The log shows the task by its name, then samples per channel, autostart, timeout and layout,
  // where 1 stands for grouping by scan number. The data arrays are left out.
  EXPECT_EQ(FSim.Calls("DAQmxWriteCtrTicks"),
            (std::vector<std::string>{"DAQmxWriteCtrTicks \"Ticks\" 2 0 10 1"}));
}

// A started task without a sample clock reads the lines and feedback as they stand at each read.
TEST_F(DAQmxSim, OnDemandReadsShowThePresentLevels) {
  TaskHandle lines = Task("Lines");
  ASSERT_EQ(DAQmxCreateDIChan(lines, "Dev1/port0/line7, Dev1/port0/line9", "", DAQmx_Val_ChanPerLine), 0);
  ASSERT_EQ(DAQmxStartTask(lines), 0);
  TaskHandle feedback = Task("Feedback");
  ASSERT_EQ(
      DAQmxCreateAIVoltageChan(feedback, "Dev1/ai0", "", DAQmx_Val_Cfg_Default, -10, 10, DAQmx_Val_Volts, ""),
      0);
  ASSERT_EQ(DAQmxStartTask(feedback), 0);
  TaskHandle out = Task("Out");
  ASSERT_EQ(DAQmxCreateAOVoltageChan(out, "Dev1/ao0", "", -10, 10, DAQmx_Val_Volts, ""), 0);
  // The second round changes both lines and the output while the tasks keep running, so a read
  // that kept its first values would fail here.
  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    FSim.SetLine("Dev1/port0/line7", level);
    // The two lines always have opposite levels, so swapped channels would be noticed.
    FSim.SetLine("Dev1/port0/line9", 1 - level);
    // 9 is no possible level, so an element the read did not fill stands out.
    uint8_t read[2] = {9, 9};
    int32_t samples = 0, bytes = 0;
    ASSERT_EQ(
        DAQmxReadDigitalLines(lines, 1, 10, DAQmx_Val_GroupByChannel, read, 2, &samples, &bytes, nullptr), 0);
    EXPECT_EQ(read[0], level);
    EXPECT_EQ(read[1], 1 - level);
    ASSERT_EQ(DAQmxWriteAnalogScalarF64(out, 1, 10, 2.0 * level + 1.0, nullptr), 0);
    double v = 0;
    ASSERT_EQ(DAQmxReadAnalogF64(feedback, 1, 10, DAQmx_Val_GroupByChannel, &v, 1, &samples, nullptr), 0);
    // This test sets no feedback gain, so the factor 0.25 is the one the simulator starts with.
    // Level 0 puts out 1 V and reads 0.25 V; level 1 puts out 3 V and reads 0.75 V.
    EXPECT_DOUBLE_EQ(v, 0.25 * (2.0 * level + 1.0));
  }
}

// A pulse of the counters' largest tick count lasts its time: the tick sum does not wrap around.
TEST_F(DAQmxSim, ALongestPulseDoesNotEndAtOnce) {
  FSim.SetTimeScale(1);
  TaskHandle clock = Task("Clock");
  // 500 low and 500 high ticks at 100 kHz make a period of 10 ms, so the gate below counts 100
  // ticks a second.
  ASSERT_EQ(DAQmxCreateCOPulseChanTicks(clock, "/Dev1/ctr2", "", "/Dev1/100kHzTimebase", DAQmx_Val_Low, 0,
                                        500, 500),
            0);
  ASSERT_EQ(DAQmxSetCOPulseTerm(clock, "/Dev1/ctr2", "/Dev1/PFI2"), 0);
  ASSERT_EQ(DAQmxCfgImplicitTiming(clock, DAQmx_Val_ContSamps, 1000), 0);
  ASSERT_EQ(DAQmxStartTask(clock), 0);
  TaskHandle gate = Task("Gate");
  // 2 low and 2147483647 high ticks add up to 2147483649, which is beyond a signed 32-bit number
  // and would turn negative there. At 100 ticks a second the pulse lasts about 248 days, so it
  // must still be running when the test looks.
  ASSERT_EQ(DAQmxCreateCOPulseChanTicks(gate, "Dev1/ctr1", "", "/Dev1/PFI2", DAQmx_Val_Low, 0, 2, 2147483647),
            0);
  ASSERT_EQ(DAQmxStartTask(gate), 0);
  // Returns true although both tasks go on running, so idle does not mean that every task has
  // ended; the state has to be asked for separately.
  ASSERT_TRUE(FSim.WaitIdle());
  EXPECT_EQ(FSim.TaskState("Gate"), 5);
}

TEST_F(DAQmxSim, AFaultyConfigurationChangesNothing) {
  // Stands for the state that a refused configuration has to leave alone; it is counted and used
  // again after the faulty texts.
  TaskHandle kept = Task("Kept");
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[Dev1]\nProductNum = 0x1G\n", "line 2: productnum must be a 32-bit number"},
      {"TimeScale = -1\n", "line 1: TimeScale must be a number not below 0"},
      {"[Dev1\n", "line 1: a section is written [Name]"},
      {"[Dev1]\n[dev1]\n", "line 2: device dev1 twice"},
      {"# comment\n[Dev1]\nColour = red\n", "line 3: unknown key Colour"},
      {"[Dev1]\nPLLStatus = 0x0F\n", "line 2: pllstatus needs ScanBox = yes first"},
      {"[Dev1]\nScanBox\n", "line 2: \"Key = Value\" expected"},
      {"[Dev1]\nElectronicsDelayUs = -1\n", "line 2: ElectronicsDelayUs must be microseconds not below 0"},
  };
  // Fetched from the loaded library itself, so that the test sees the status and the error text
  // directly. `decltype` takes the pointer's type from the declaration, which keeps the two in
  // step.
  auto configure =
      reinterpret_cast<decltype(&DAQmxSim_Configure)>(NILibHandle()->Symbol("DAQmxSim_Configure"));
  ASSERT_NE(configure, nullptr);
  for (const Case& c : cases) {
    char error[256] = {};
    EXPECT_EQ(configure(c.text, error, sizeof error), -1) << c.text;
    EXPECT_STREQ(error, c.error);
  }
  EXPECT_EQ(FSim.TaskCount(), 1);
  // Adding a channel shows that the old handle and Dev1 both still work after all the refusals.
  EXPECT_EQ(DAQmxCreateAOVoltageChan(kept, "Dev1/ao0", "", -10, 10, DAQmx_Val_Volts, ""), 0);
  // A good one replaces the devices and drops every task.
  FSim.Configure("Version = 22.8.1\n[Scan]\nProductType = USB-6343 ; a comment\nProductNum = 0x759C\n");
  EXPECT_EQ(FSim.TaskCount(), 0);
  char names[64] = {}, type[64] = {};
  uint32_t number = 0, major = 0;
  EXPECT_EQ(DAQmxGetSysDevNames(names, sizeof names), 0);
  EXPECT_STREQ(names, "Scan");
  // Asked for in lower case, the device is still found. The type must also come back without the
  // comment that follows it on its line.
  EXPECT_EQ(DAQmxGetDevProductType("scan", type, sizeof type), 0);
  EXPECT_STREQ(type, "USB-6343");
  EXPECT_EQ(DAQmxGetDevProductNum("Scan", &number), 0);
  EXPECT_EQ(number, 0x759Cu);
  EXPECT_EQ(DAQmxGetSysNIDAQMajorVersion(&major), 0);
  // Only the first part of the configured version 22.8.1.
  EXPECT_EQ(major, 22u);
  // The new text names only Scan, so Dev1 is now an unknown device.
  EXPECT_EQ(DAQmxGetDevProductNum("Dev1", &number), -200220);
  // The last configuration dropped the task behind `kept`, so its handle must not reach
  // `TearDown`.
  FTasks.clear();
}

}  // namespace
}  // namespace vsk
