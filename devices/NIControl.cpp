/*
 * Runs a galvo scan as a set of NI-DAQmx tasks. Each builder reads geometry and tick counts from a
 * TScanPrg, makes its task in Prg.Tasks and configures it until a checked step fails. The builders
 * share data through the program: for images CreateLineTrigger lengthens RealGenArray, which
 * CreateScanOutput then writes, so the line trigger has to be built first. The counter tasks start
 * at once but wait for the analogue output's start trigger, so the committed scan task is the last
 * to be started. When a task ends, the library calls DoneEvent, which passes the event through the
 * TTaskStorage to its handler. The moves and the frequency measurement use short-lived tasks
 * outside any storage.
 */
#include "devices/NIControl.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/FloatText.h"

namespace vsk::ni {

namespace {

// Held while the sink runs, so lines from different threads do not mix. It is not recursive: a
// sink must not call DebugOut or SetDebugOutput itself.
std::mutex GDebugLock;
TDebugOutput GDebugOutput;

// The storages that exist; a done event for any other pointer is dropped. Guarded by DoneEventLock.
std::set<const TTaskStorage*>& LiveStorages() {
  // Built on first use, so a storage constructed during static initialisation of another unit
  // still finds the set ready.
  static std::set<const TTaskStorage*> live;
  return live;
}

std::string Hex16(TaskHandle task) {
  // 16 hex digits and the terminator need 17 characters.
  char text[20];
  std::snprintf(text, sizeof text, "%016llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(task)));
  return text;
}

// One step of a builder: a negative status leaves the step's message.
bool Step(int32_t status, const char* message, std::string& ErrText) {
  // Positive statuses are warnings and pass. The builders chain their calls with && or ||, so
  // nothing runs after the first failure and its message is the one that stays in ErrText.
  if (status >= 0) return true;
  ErrText = message;
  return false;
}

// The number of channels of a task, so that no write reads more values than the curve holds.
uint32_t ChannelCount(TaskHandle task) {
  uint32_t n = 0;
  // 0 matches neither curve width (2 or 3), so a failed query makes the callers refuse the write.
  if (DAQmxGetTaskAttribute(task, DAQmx_Task_NumChans, &n) < 0) return 0;
  return n;
}

// Seconds, the unit in which NI-DAQmx takes timeouts.
constexpr double kTimeout = 10.0;

// A counter task of the program that puts out pulses of Low and High ticks of Source on Terminal,
// armed on the analogue output's start trigger; short names, relative to the device.
struct TPulseTrain {
  const char* TaskName;
  const char* Counter;
  std::string Source;
  // All three count ticks of Source; Delay runs once, between the start trigger and the first
  // pulse.
  int32_t Delay, Low, High;
  const char* Terminal;
  int32_t Mode;
  uint64_t Samples;
  const char* StartMessage;
};

// Makes, routes, times and starts one counter task. Starting only arms it: no pulse leaves before
// ao/StartTrigger rises, so this has to be done before the analogue task starts, or the edge is
// missed. The task is registered in Prg.Tasks from the first line on, so a failure further down
// needs no cleanup here.
bool ArmPulseTrain(const std::string& D, TScanPrg& Prg, const TPulseTrain& t, std::string& ErrText) {
  TaskHandle task = Prg.Tasks.CreateTask(t.TaskName);
  // No library call supplied a status here, so -1 stands in to make Step store the message and
  // return false.
  if (task == nullptr) return Step(-1, "Error Creating Task: ", ErrText);
  const std::string counter = FullName(D, t.Counter);
  return Step(DAQmxCreateCOPulseChanTicks(task, counter.c_str(), "", FullName(D, t.Source).c_str(),
                                          DAQmx_Val_Low, t.Delay, t.Low, t.High),
              "Error Digital Output counter: ", ErrText) &&
         Step(DAQmxSetCOPulseTerm(task, counter.c_str(), FullName(D, t.Terminal).c_str()),
              "Error connect output: ", ErrText) &&
         Step(DAQmxCfgImplicitTiming(task, t.Mode, t.Samples), "Error set timing: ", ErrText) &&
         Step(DAQmxCfgDigEdgeStartTrig(task, FullName(D, "ao/StartTrigger").c_str(), DAQmx_Val_Rising),
              "Error set start trigger: ", ErrText) &&
         Step(DAQmxStartTask(task), t.StartMessage, ErrText);
}

}  // namespace

std::string FullName(const std::string& D, const std::string& Name) {
  return "/" + D + "/" + Name;
}

// Waits for a line being written to finish, so the old sink is no longer running once this
// returns.
void SetDebugOutput(TDebugOutput Output) {
  std::lock_guard<std::mutex> lock(GDebugLock);
  GDebugOutput = std::move(Output);
}

void TScanPrg::DebugOut(const std::string& Text) {
  std::lock_guard<std::mutex> lock(GDebugLock);
  if (GDebugOutput) {
    GDebugOutput(Text);
    return;
  }
  std::fprintf(stderr, "%s\n", Text.c_str());
}

std::recursive_mutex& DoneEventLock() {
  static std::recursive_mutex lock;
  return lock;
}

// The library calls this through a C interface, so exceptions are caught here and only logged. The
// lock is recursive, which lets a handler create or destroy storages on the same thread while the
// event is being delivered.
int32_t DoneEvent(TaskHandle Task, int32_t Status, void* CallbackData) {
  try {
    std::lock_guard<std::recursive_mutex> lock(DoneEventLock());
    TScanPrg::DebugOut("Got DoneEvent! $" + Hex16(Task));
    auto* storage = static_cast<TTaskStorage*>(CallbackData);
    // The pointer is looked up before it is dereferenced, because an event may arrive after its
    // storage is gone. The lock stays held during the call, so another thread cannot finish
    // destroying the storage meanwhile.
    if (storage != nullptr && LiveStorages().count(storage) > 0) storage->GotDoneEvent(Task, Status);
    TScanPrg::DebugOut("End DoneEvent! $" + Hex16(Task));
  } catch (const std::exception& e) {
    TScanPrg::DebugOut(std::string("DoneEvent: ") + e.what());
  } catch (...) {
    TScanPrg::DebugOut("DoneEvent: unknown exception");
  }
  return 0;
}

// ---- TTaskStorage ---------------------------------------------------------------------------------

TTaskStorage::TTaskStorage() {
  std::lock_guard<std::recursive_mutex> lock(DoneEventLock());
  LiveStorages().insert(this);
}

TTaskStorage::~TTaskStorage() {
  // Runs before the lock is taken, so an event being delivered on another thread can finish while
  // the tasks are stopped. Events arriving from here on find an empty task list and are dropped;
  // once the pointer is erased, DoneEvent no longer touches the storage.
  DestroyAllTasks();
  std::lock_guard<std::recursive_mutex> lock(DoneEventLock());
  LiveStorages().erase(this);
}

TaskHandle TTaskStorage::CreateTask(const std::string& Name) {
  if (!NILibLoaded()) return nullptr;
  TaskHandle task = nullptr;
  if (DAQmxCreateTask(Name.c_str(), &task) < 0 || task == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> lock(FListLock);
    // Listed before the done event is registered, since GotDoneEvent drops events of tasks it does
    // not find in the list.
    FTasks.push_back(task);
  }
  DAQmxRegisterDoneEvent(task, 0, &DoneEvent, this);
  return task;
}

void TTaskStorage::StopTask(TaskHandle Task) {
  if (NILibLoaded()) DAQmxStopTask(Task);
}

void TTaskStorage::DestroyTask(TaskHandle Task) {
  {
    std::lock_guard<std::mutex> lock(FListLock);
    const auto it = std::find(FTasks.begin(), FTasks.end(), Task);
    // Taken off the list first, so a done event raised by the stop below no longer reaches the
    // handler. A handle that was not in the list is still stopped and cleared.
    if (it != FTasks.end()) FTasks.erase(it);
  }
  if (!NILibLoaded() || Task == nullptr) return;
  DAQmxStopTask(Task);
  DAQmxClearTask(Task);
}

void TTaskStorage::DestroyAllTasks() {
  std::vector<TaskHandle> tasks;
  {
    std::lock_guard<std::mutex> lock(FListLock);
    // The swap empties the list in one step under the lock and leaves the slow library calls
    // outside it. Done events caused by the stops then find no task and are dropped.
    tasks.swap(FTasks);
  }
  if (!NILibLoaded()) return;
  for (TaskHandle t : tasks) DAQmxStopTask(t);
  for (TaskHandle t : tasks) DAQmxClearTask(t);
}

int32_t TTaskStorage::GetNumTasks() const {
  std::lock_guard<std::mutex> lock(FListLock);
  return static_cast<int32_t>(FTasks.size());
}

int32_t TTaskStorage::GetRunning() const {
  std::vector<TaskHandle> tasks;
  {
    std::lock_guard<std::mutex> lock(FListLock);
    // Works on a copy, so the lock is not held during the library queries.
    tasks = FTasks;
  }
  if (!NILibLoaded()) return 0;
  int32_t running = 0;
  for (TaskHandle t : tasks) {
    // Starts as done, and a failed query is not counted either, so a task counts as running only
    // when the library says so.
    bool32 done = 1;
    if (DAQmxIsTaskDone(t, &done) >= 0 && done == 0) ++running;
  }
  return running;
}

void TTaskStorage::GotDoneEvent(TaskHandle Task, int32_t Status) {
  TTaskDoneEvent handler;
  {
    std::lock_guard<std::mutex> lock(FListLock);
    if (std::find(FTasks.begin(), FTasks.end(), Task) == FTasks.end()) return;
    // The handler is copied out and called after the lock is released. It can therefore call back
    // into the storage, for example DestroyAllTasks, without blocking on FListLock.
    handler = FOnTaskDone;
  }
  if (handler) handler(this, Task, Status);
}

TTaskDoneEvent TTaskStorage::OnTaskDone() const {
  std::lock_guard<std::mutex> lock(FListLock);
  return FOnTaskDone;
}

void TTaskStorage::SetOnTaskDone(TTaskDoneEvent Handler) {
  std::lock_guard<std::mutex> lock(FListLock);
  FOnTaskDone = std::move(Handler);
}

// ---- TScanPrg -------------------------------------------------------------------------------------

TScanPrg::TScanPrg() = default;

TScanPrg::~TScanPrg() = default;

// Copies member by member, so a field added to TScanPrg has to be added here too. ScanTask keeps
// its own value, because it refers to a task in this program's own storage.
void TScanPrg::Assign(const TScanPrg* Source) {
  if (Source == nullptr || Source == this) return;
  const TScanPrg& s = *Source;
  MeasMode = s.MeasMode;
  ScanMode = s.ScanMode;
  Pix = s.Pix;
  ScanRect = s.ScanRect;
  ScanVoltage = s.ScanVoltage;
  Frames = s.Frames;
  IntTime = s.IntTime;
  AxisMaxFreq = s.AxisMaxFreq;
  PixStack = s.PixStack;
  StackRange = s.StackRange;
  StackVoltage = s.StackVoltage;
  StackWaitingTime = s.StackWaitingTime;
  Offset = s.Offset;
  LinePoints = s.LinePoints;
  NotLinePoints = s.NotLinePoints;
  NumEmptyLines = s.NumEmptyLines;
  ScanChannels = s.ScanChannels;
  ScanFastFactor = s.ScanFastFactor;
  ScanSlowFactor = s.ScanSlowFactor;
  ScanStackFactor = s.ScanStackFactor;
  StaticAxis = s.StaticAxis;
  StaticPos = s.StaticPos;
  StaticFactor = s.StaticFactor;
  ReadChannel = s.ReadChannel;
  // The getter releases the source's lock before the setter takes this one's, so two programs
  // assigned to each other on two threads cannot deadlock here.
  Tasks.SetOnTaskDone(s.Tasks.OnTaskDone());
  IsBi = s.IsBi;
  BiOffset = s.BiOffset;
  DigitalShift = s.DigitalShift;
  InOutFactor = s.InOutFactor;
  BaseClock = s.BaseClock;
  BaseSource = s.BaseSource;
  SampFactor = s.SampFactor;
  SampRate = s.SampRate;
  // Copies the pointer only: both programs then refer to the same driver.
  BackLink = s.BackLink;
  Trigger = s.Trigger;
  RealTrigger = s.RealTrigger;
  GenArray = s.GenArray;
  RealGenArray = s.RealGenArray;
  GenArray3D = s.GenArray3D;
}

// ---- Task builders --------------------------------------------------------------------------------

bool CreatePixelClock(const std::string& D, TScanPrg& Prg, std::string& ErrText) {
  ErrText.clear();
  // An odd factor gives the longer half to the high phase.
  const int32_t low = Prg.SampFactor / 2;
  return ArmPulseTrain(D, Prg,
                       TPulseTrain{"Pixel Task", "ctr2", Prg.BaseSource, 0, low, Prg.SampFactor - low, "PFI2",
                                   DAQmx_Val_ContSamps, 1000, "Error start FTask: "},
                       ErrText);
}

// Changes the program as well as building the task: for an image it appends a rest to RealGenArray
// and lengthens the last low time to match. Both have to be freshly prepared before each call,
// since a second call would add a second rest. CreateScanOutput has to run afterwards so that it
// writes the lengthened curve.
bool CreateLineTrigger(const std::string& D, TScanPrg& Prg, std::string& ErrText) {
  ErrText.clear();
  const int32_t period = Prg.NotLinePoints + Prg.LinePoints;
  // After every frame of an image the beam rests one curve period at the start point.
  if (Prg.MeasMode == mmImage && !Prg.RealGenArray.empty() && period > 0)
    Prg.RealGenArray.insert(Prg.RealGenArray.end(), static_cast<size_t>(period), Prg.RealGenArray.front());
  TaskHandle task = Prg.Tasks.CreateTask("Line Task");
  if (task == nullptr) return Step(-1, "Error Creating Task: ", ErrText);
  const std::string counter = FullName(D, "ctr1");
  // A bidirectional period holds two scan areas, one per direction, so each gets half of the
  // points: 40 and 200 become 20 low and 100 high. These values only set up the channel; the ticks
  // of the individual lines come from the buffer written below.
  const int32_t low = Prg.IsBi ? Prg.NotLinePoints / 2 : Prg.NotLinePoints;
  const int32_t high = Prg.IsBi ? Prg.LinePoints / 2 : Prg.LinePoints;
  if (!Step(DAQmxCreateCOPulseChanTicks(task, counter.c_str(), "", FullName(D, "PFI2").c_str(), DAQmx_Val_Low,
                                        Prg.RealTrigger.Offset + 1, low, high),
            "Error Digital Output counter: ", ErrText) ||
      !Step(DAQmxSetCOPulseTerm(task, counter.c_str(), FullName(D, "PFI7").c_str()),
            "Error connect output: ", ErrText))
    return false;
  TTrigger& trigger = Prg.RealTrigger;
  // The counterpart of the rest added to the curve. In the example above the last low time grows
  // from 20 to 140 ticks, which keeps the line pulses in step with the mirrors in the next frame.
  if (Prg.MeasMode == mmImage && !trigger.LowTicks.empty()) trigger.LowTicks.back() += period;
  const size_t n = trigger.HighTicks.size();
  const bool continuous = Prg.Frames < 1 || Prg.MeasMode == mmLine;
  // A finite run makes one pulse per line and frame: 10 lines and 3 frames give 30.
  const uint64_t samples = continuous ? n : n * static_cast<uint64_t>(Prg.Frames);
  // The sample clock is PFI7, the counter's own output: each line pulse it puts out fetches the
  // next pair of ticks.
  if (!Step(DAQmxCfgSampClkTiming(task, FullName(D, "PFI7").c_str(), Prg.SampRate, DAQmx_Val_Rising,
                                  continuous ? DAQmx_Val_ContSamps : DAQmx_Val_FiniteSamps, samples),
            "Error set timing: ", ErrText))
    return false;
  // Holds the pairs of one frame, not of the whole run, so the same n pairs are replayed for each
  // frame.
  DAQmxSetBufOutputBufSize(task, static_cast<uint32_t>(n));
  // A negative count would reach the counter as a huge unsigned one: refused here instead.
  bool valid = n > 0 && trigger.LowTicks.size() == n;
  std::vector<uint32_t> highTicks(n), lowTicks(n);
  for (size_t i = 0; valid && i < n; ++i) {
    valid = trigger.HighTicks[i] >= 0 && trigger.LowTicks[i] >= 0;
    highTicks[i] = static_cast<uint32_t>(trigger.HighTicks[i]);
    lowTicks[i] = static_cast<uint32_t>(trigger.LowTicks[i]);
  }
  if (!valid) {
    ErrText =
        "Error writing counter array: the line trigger holds no lines, unequal tick lists or a negative "
        "tick count ";
    return false;
  }
  int32_t written = 0;
  // Written without autostart, because the start trigger still has to be set before the task may
  // start.
  return Step(DAQmxWriteCtrTicks(task, static_cast<int32_t>(n), 0, kTimeout, DAQmx_Val_GroupByScanNumber,
                                 highTicks.data(), lowTicks.data(), &written, nullptr),
              "Error writing counter array: ", ErrText) &&
         Step(DAQmxCfgDigEdgeStartTrig(task, FullName(D, "ao/StartTrigger").c_str(), DAQmx_Val_Rising),
              "Error set start trigger: ", ErrText) &&
         Step(DAQmxStartTask(task), "Error start LTask: ", ErrText);
}

// Computes one frame pulse in samples of the analogue output. The pulse opens c samples before the
// first scan area, and low plus high has to equal the length of a whole frame in the curve, or the
// pulse drifts against the image from frame to frame.
bool CreateFrameTrigger(const std::string& D, TScanPrg& Prg, std::string& ErrText) {
  ErrText.clear();
  const int32_t L = Prg.LinePoints, N = Prg.NotLinePoints, P = L + N, Y = Prg.Pix.Y, E = Prg.NumEmptyLines;
  const int32_t O = Prg.RealTrigger.Offset;
  // The frame pulse starts before the first line's scan area, but never before tick 2: a line trigger
  // that begins earlier leaves no room for it.
  if (O < 2) {
    ErrText = "Error frame trigger: the line trigger begins at sample " + std::to_string(O) +
              ", the frame trigger needs at least 2 ";
    return false;
  }
  // b is the margin by which the pulse is longer than the scan areas it encloses, and c is the
  // part of it that lies in front. With N = 100 and O = 40, b is 50, c is 25 and the pulse starts
  // at 15. With O = 10 it would start at -15, so b shrinks to 16 and c to 8, and it starts at 2.
  int32_t b = N / 2;
  if (O - (N / 2) / 2 < 2) b = 2 * (O - 2);
  const int32_t c = b / 2;
  const bool framed = Prg.MeasMode == mmImage || Prg.MeasMode == mmStack;
  int32_t low = 0, high = 0;
  if (Prg.IsBi) {
    // A period carries two lines here, so Y lines take Y / 2 periods. An image adds one period of
    // rest, a stack adds E periods between planes.
    low = Prg.MeasMode == mmStack ? P * E - b : P - b;
    high = b + P * (Y / 2);
  } else if (Prg.MeasMode == mmImage) {
    // With L = 100, N = 20, Y = 10 and b = 10, low is 130 and high is 1190. Together they make
    // 1320 samples, the 10 periods plus the rest that CreateLineTrigger appends.
    low = L + 2 * N - b;
    high = P * Y + b - N;
  } else if (Prg.MeasMode == mmStack) {
    // The E empty lines replace the single rest period: with the same numbers and E = 2, low is
    // 250 and the sum is 1440, or 12 periods of 120.
    low = N + P * E - b;
    high = P * Y + b - N;
  } else {
    // Neither image nor stack: the pulse follows the single line, low outside the scan area and
    // high inside it, once per period.
    low = N;
    high = L;
  }
  int32_t mode = DAQmx_Val_ContSamps;
  uint64_t samples = 1000;
  if (Prg.MeasMode == mmImage && Prg.Frames > 0) {
    mode = DAQmx_Val_FiniteSamps;
    samples = static_cast<uint64_t>(Prg.Frames);
  } else if (Prg.MeasMode == mmStack) {
    mode = DAQmx_Val_FiniteSamps;
    // One pulse per plane of the stack; a negative PixStack counts as 0.
    samples = static_cast<uint64_t>(std::max(Prg.PixStack, 0));
  }
  return ArmPulseTrain(D, Prg,
                       TPulseTrain{"Frame Task", "ctr3", "ao/SampleClock", O - c, low, high,
                                   framed ? "PFI12" : "PFI11", mode, samples, "Error start DTask: "},
                       ErrText);
}

bool CreateLineFrameTrigger(const std::string& D, TScanPrg& Prg, std::string& ErrText) {
  ErrText.clear();
  return ArmPulseTrain(D, Prg,
                       TPulseTrain{"Frame Line Task", "ctr0", "100kHzTimebase", 0, 2, 2147483647, "PFI12",
                                   DAQmx_Val_ContSamps, 1000, "Error start DTask: "},
                       ErrText);
}

bool CreateScanOutput(const std::string& D, TScanPrg& Prg, std::string& ErrText) {
  (void)D;
  ErrText.clear();
  const bool stack = Prg.MeasMode == mmStack;
  static_assert(sizeof(T2DPoint) == 2 * sizeof(double) && sizeof(T3DPoint) == 3 * sizeof(double),
                "the curves are written as interleaved doubles");
  // The 2D curve is RealGenArray, the one CreateLineTrigger may have extended, not GenArray. A
  // stack has its own 3D curve.
  const size_t n = stack ? Prg.GenArray3D.size() : Prg.RealGenArray.size();
  const uint32_t width = stack ? 3 : 2;
  const double* data = stack ? reinterpret_cast<const double*>(Prg.GenArray3D.data())
                             : reinterpret_cast<const double*>(Prg.RealGenArray.data());
  TaskHandle task = Prg.Tasks.CreateTask("Scan Task");
  // Only a second reference for starting the task later; the storage stays the owner.
  Prg.ScanTask = task;
  if (task == nullptr) return Step(-1, "Error Creating Task: ", ErrText);
  DAQmxTaskControl(task, DAQmx_Val_Task_Reserve);
  if (!Step(DAQmxCreateAOVoltageChan(task, Prg.ScanChannels.c_str(), "", -10.0, 10.0, DAQmx_Val_Volts, ""),
            "Error Output channel: ", ErrText) ||
      !Step(DAQmxSetAOTermCfg(task, Prg.ScanChannels.c_str(), DAQmx_Val_RSE),
            "Error set output channel RSE: ", ErrText))
    return false;
  const uint64_t frames = static_cast<uint64_t>(std::max(Prg.Frames, 0));
  int32_t status = 0;
  switch (Prg.MeasMode) {
    case mmLine:
      status = DAQmxCfgSampClkTiming(task, FullName(D, "PFI2").c_str(), Prg.SampRate, DAQmx_Val_Rising,
                                     DAQmx_Val_ContSamps, n);
      break;
    case mmImage:
      status = DAQmxCfgSampClkTiming(task, FullName(D, "PFI2").c_str(), Prg.SampRate, DAQmx_Val_Rising,
                                     frames > 0 ? DAQmx_Val_FiniteSamps : DAQmx_Val_ContSamps,
                                     frames > 0 ? n * frames : n);
      break;
    case mmStack:
      status = DAQmxCfgSampClkTiming(task, FullName(D, "PFI2").c_str(), Prg.SampRate, DAQmx_Val_Rising,
                                     DAQmx_Val_FiniteSamps, n);
      break;
    default:
      break;
  }
  if (!Step(status, "Error Set Timing: ", ErrText)) return false;
  int32_t written = 0;
  // The task's channels must match the curve's width, or the write would read past the curve.
  const int32_t wrote = ChannelCount(task) == width
                            ? DAQmxWriteAnalogF64(task, static_cast<int32_t>(n), 0, kTimeout,
                                                  DAQmx_Val_GroupByScanNumber, data, &written, nullptr)
                            : -1;
  const double x0 = n == 0 ? 0.0 : data[0];
  // Set before the result is checked, so a failed write keeps the summary in front of its message.
  // A failed commit replaces the whole text, because Step assigns it.
  ErrText = "RealGenArrayLen = " + std::to_string(n) + ", PtrRealGenArrayX0 = " + FormatFloatGeneral(x0, 15) +
            ", Written = " + std::to_string(written);
  if (wrote < 0) {
    ErrText += "\r\nError Output channel: ";
    return false;
  }
  // Committing does the hardware setup now, so the later start has little left to do.
  return Step(DAQmxTaskControl(task, DAQmx_Val_Task_Commit), "Error Commit Task: ", ErrText);
}

// ---- Positioning ----------------------------------------------------------------------------------

namespace {

// Puts `count` voltages of `v` on `channels` with one finite sample of the on-board clock.
int32_t GotoPos(const char* taskName, const std::string& channels, const double* v, uint32_t count) {
  if (!NILibLoaded()) return -1;
  TaskHandle task = nullptr;
  if (DAQmxCreateTask(taskName, &task) < 0 || task == nullptr) return -1;
  int32_t status = DAQmxTaskControl(task, DAQmx_Val_Task_Reserve);
  if (status >= 0)
    status = DAQmxCreateAOVoltageChan(task, channels.c_str(), "", -10.0, 10.0, DAQmx_Val_Volts, "");
  // `v` holds exactly `count` values, so a channel list naming more would make the write read past
  // its end.
  if (status >= 0 && ChannelCount(task) != count) status = -1;
  if (status >= 0)
    status = DAQmxCfgSampClkTiming(task, "", 2000000.0, DAQmx_Val_Rising, DAQmx_Val_FiniteSamps, 1);
  int32_t written = 0;
  if (status >= 0)
    status = DAQmxWriteAnalogF64(task, 1, 0, kTimeout, DAQmx_Val_GroupByScanNumber, v, &written, nullptr);
  if (status >= 0) status = DAQmxStartTask(task);
  // Clearing the task earlier could abort the sample before it reaches the outputs.
  if (status >= 0) status = DAQmxWaitUntilTaskDone(task, kTimeout);
  DAQmxClearTask(task);
  return status;
}

}  // namespace

int32_t GotoOne(const std::string& Channel, double Voltage) {
  if (!NILibLoaded()) return -1;
  TaskHandle task = nullptr;
  if (DAQmxCreateTask("SetPosition1", &task) < 0 || task == nullptr) return -1;
  int32_t status = DAQmxTaskControl(task, DAQmx_Val_Task_Reserve);
  if (status >= 0)
    status = DAQmxCreateAOVoltageChan(task, Channel.c_str(), "", -10.0, 10.0, DAQmx_Val_Volts, "");
  // The third argument starts the task as part of the write, so no timing and no separate start
  // are needed. The scalar call suits tasks with a single channel, so Channel has to name just
  // one.
  if (status >= 0) status = DAQmxWriteAnalogScalarF64(task, 1, kTimeout, Voltage, nullptr);
  if (status >= 0) status = DAQmxWaitUntilTaskDone(task, kTimeout);
  DAQmxClearTask(task);
  return status;
}

int32_t GotoPos2(const std::string& Channels, const T3DPoint& Voltages) {
  // Z is ignored, and Channels has to name exactly two outputs, or the move fails with -1.
  const double v[2] = {Voltages.X, Voltages.Y};
  return GotoPos("SetPosition2", Channels, v, 2);
}

int32_t GotoPos3(const std::string& Channels, const T3DPoint& Voltages) {
  const double v[3] = {Voltages.X, Voltages.Y, Voltages.Z};
  return GotoPos("SetPosition3", Channels, v, 3);
}

int32_t GotoXY(const std::string& D, const T3DPoint& Voltages) {
  // For D = "Dev1" the list reads "/Dev1/ao0, /Dev1/ao1"; its order decides which output gets X
  // and which gets Y.
  return GotoPos2(FullName(D, "ao0") + ", " + FullName(D, "ao1"), Voltages);
}

int32_t GotoXYZ(const std::string& D, const T3DPoint& Voltages) {
  return GotoPos3(FullName(D, "ao0") + ", " + FullName(D, "ao1") + ", " + FullName(D, "ao2"), Voltages);
}

// Measures on ctr3, the counter CreateFrameTrigger uses, and the two-counter method occupies
// another one besides. It therefore cannot run while a scan's tasks hold these counters.
double GetExtFreq(const std::string& D, std::string& ErrText) {
  ErrText.clear();
  TaskHandle task = nullptr;
  if (!NILibLoaded() || DAQmxCreateTask("FreqTask", &task) < 0 || task == nullptr) {
    ErrText = "Error Creating Task";
    return -1.0;
  }
  double value = -1.0;
  const std::string counter = FullName(D, "ctr3");
  // Expects 1 to 40 MHz and counts edges for 0.1 seconds: a 20 MHz clock gives about 2,000,000
  // edges, and one edge more or less changes the result by 10 Hz.
  if (DAQmxCreateCIFreqChan(task, (D + "/ctr3").c_str(), "", 1000000.0, 40000000.0, DAQmx_Val_Hz,
                            DAQmx_Val_Rising, DAQmx_Val_HighFreq2Ctr, 0.1, 4, "") < 0) {
    ErrText = "Error Creating Channel";
  } else if (DAQmxSetCIFreqTerm(task, counter.c_str(), FullName(D, "PFI0").c_str()) < 0) {
    ErrText = "Error connect output";
  } else if (DAQmxStartTask(task) < 0) {
    ErrText = "Error Starting Task";
  } else if (DAQmxReadCounterScalarF64(task, kTimeout, &value, nullptr) < 0) {
    ErrText = "Error Reading Value: ";
    // The read was given the address of value, so the failure result is set again here.
    value = -1.0;
  }
  // Reached from every branch above, so the counters are released after a failure too.
  DAQmxStopTask(task);
  DAQmxClearTask(task);
  return value;
}

}  // namespace vsk::ni
