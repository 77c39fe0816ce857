// The galvo driver's moves of the outputs and the run of a scan: starting, stopping, the end of a
// scan reported by the library, the laser release through the box's gates and the security scan.

#include <chrono>
#include <cmath>

#include "devices/RAVOZ.h"
#include "platform/FloatText.h"

namespace vsk::ni {

namespace {

// Seven digits, for log lines only; the voltages that are put out keep full double precision.
std::string Num(double v) {
  return FormatFloatGeneral(v, 7);
}

// Only the ASCII letters a to z are changed, so the bytes of a multi-byte character pass through
// untouched.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The steady clock keeps the result free of changes to the system time. The cast cuts off
// fractions, so 1.9 ms is reported as 1.
int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

// ---- moves ----------------------------------------------------------------------------------------

bool TDVLSMScanner::TargetVoltages(const T3DPoint& Position, const char* Prefix, T3DPoint& V) {
  // The range check runs on the voltages before the axis factors are applied, the same order that
  // ProgramScan uses for a curve's extremes. After a failure V holds the unscaled voltages and
  // must not be put out.
  V = PosToVoltage(Position);
  std::string message;
  if (!CheckVoltage(V, message)) {
    SetError(Prefix + message);
    return false;
  }
  const TScanCalibration& c = Cal();
  V.X *= c.XFactor;
  V.Y *= c.YFactor;
  V.Z *= c.ZFactor;
  return true;
}

// Crit has to be recursive, since GetIsRunning takes it again while this method holds it. The lock
// also keeps a scan from being started or cleared between the running check and the move.
bool TDVLSMScanner::GotoPos(const T3DPoint& NPos) {
  std::lock_guard<std::recursive_mutex> lock(Crit);
  const TCalibrationPin pin(*this);
  if (!GetConnected()) {
    SetError("Device not connected.");
    return false;
  }
  T3DPoint v;
  if (!TargetVoltages(NPos, "Error GotoPos: ", v)) return false;
  // While a scan runs only the axis that it leaves still may move.
  if (GetIsRunning() && !FScanPrg->ScanChannels.empty()) {
    // StaticAxis is empty for a stack, which scans all three outputs, and for an XY scan on a
    // device without a Z axis.
    if (FScanPrg->StaticAxis.empty()) {
      SetError("No Axis free to move");
      return false;
    }
    // The component picked here must belong to the output that FillProgram put into StaticAxis: Z
    // (ao2) for XY, Y (ao1) for XZ, X (ao0) for YZ. The other two components of NPos are
    // range-checked but not put out.
    double rest = 0.0;
    switch (FScanPrg->ScanMode) {
      case smXY:
        rest = v.Z;
        break;
      case smXZ:
        rest = v.Y;
        break;
      case smYZ:
        rest = v.X;
        break;
      default:
        SetError("Unknown ScanMode");
        return false;
    }
    if (GotoOne(FScanPrg->StaticAxis, rest) < 0) {
      OutErrorMsg("Error GotoOne: ");
      return false;
    }
    return true;
  }
  if ((WithZAxis ? GotoXYZ(FDeviceName, v) : GotoXY(FDeviceName, v)) < 0) {
    OutErrorMsg("Error GotoXYZ: ");
    return false;
  }
  std::string um = Num(NPos.X) + "; " + Num(NPos.Y);
  std::string volts = Num(v.X) + "; " + Num(v.Y);
  if (WithZAxis) {
    um += "; " + Num(NPos.Z);
    volts += "; " + Num(v.Z);
  }
  LogOut("Goto:(" + um + ")µm. Raw:(" + volts + ")V");
  return true;
}

// Takes the axis letter in either case. The conversion works on a whole point, so the two other
// components go through it, and through the range check, with T3DPoint's defaults; only the named
// component reaches an output.
bool TDVLSMScanner::GotoPosOne(const std::string& Axis, float AValue) {
  std::lock_guard<std::recursive_mutex> lock(Crit);
  const TCalibrationPin pin(*this);
  if (!GetConnected()) {
    SetError("Device not connected.");
    return false;
  }
  const std::string axis = Upper(Axis);
  std::string channel;
  T3DPoint position;
  int component = 0;
  if (axis == "X") {
    channel = Short("ao0"), position.X = AValue, component = 0;
  } else if (axis == "Y") {
    channel = Short("ao1"), position.Y = AValue, component = 1;
  } else if (axis == "Z") {
    channel = Short("ao2"), position.Z = AValue, component = 2;
  } else {
    SetError("unknown Axis \"" + Axis + "\"");
    return false;
  }
  T3DPoint v;
  if (!TargetVoltages(position, "Error GotoPosOne: ", v)) return false;
  // Comparing the strings works because StaticAxis and channel are both built with Short() from
  // the same output names.
  if (GetIsRunning() && !FScanPrg->ScanChannels.empty() && channel != FScanPrg->StaticAxis) {
    SetError("Axis not free to move");
    return false;
  }
  const double voltage = component == 0 ? v.X : component == 1 ? v.Y : v.Z;
  if (GotoOne(channel, voltage) < 0) {
    OutErrorMsg("Error GotoOne: ");
    return false;
  }
  return true;
}

// ---- state ----------------------------------------------------------------------------------------

bool TDVLSMScanner::GetIsProgrammed() const {
  std::lock_guard<std::recursive_mutex> lock(Crit);
  return FScanPrg->ScanTask != nullptr;
}

// A failed query counts as not running, just like a finished task, so a caller cannot tell the two
// apart from the result.
bool TDVLSMScanner::GetIsRunning() {
  std::lock_guard<std::recursive_mutex> lock(Crit);
  // The line first: once the end is handled the task is gone and is not asked for any more.
  if (FScanPrg->ScanTask == nullptr || !FMeasRun || !NILibLoaded()) return false;
  bool32 done = 1;
  return DAQmxIsTaskDone(FScanPrg->ScanTask, &done) >= 0 && done == 0;
}

void TDVLSMScanner::ClearAllTasks() {
  std::lock_guard<std::recursive_mutex> lock(Crit);
  // Every new run number makes end reports that are still queued stale: EndOfScan compares numbers
  // and drops them.
  ++FRun;
  FScanPrg->ScanTask = nullptr;
  // A done callback arriving during the removal takes FEndLock only, so holding Crit here does not
  // block it.
  FScanPrg->Tasks.DestroyAllTasks();
}

// ---- start, stop and end --------------------------------------------------------------------------

bool TDVLSMScanner::StartScan() {
  LogOut("Start Scan");
  std::lock_guard<std::recursive_mutex> lock(Crit);
  if (!GetConnected()) {
    SetError("Device not connected.");
    return false;
  }
  if (FScanPrg->ScanTask == nullptr) {
    SetError("Scan not programmed, abort.");
    return false;
  }
  if (GetIsRunning()) {
    SetError("Scan already running.");
    return false;
  }
  // The thread must exist before the task starts, or the end report of a very short scan would
  // have nobody to handle it.
  EnsureEndThread();
  // The callback carries the number of its own run. If this start is run 7 and StopScan raises
  // FRun to 8, a late report for 7 no longer matches and cannot end a newer scan.
  const uint64_t run = ++FRun;
  FScanPrg->Tasks.SetOnTaskDone(
      [this, run](TTaskStorage*, TaskHandle Task, int32_t Status) { ScanTaskDone(run, Task, Status); });
  SetMeasRunSignal(true);
  // Started under the lock, so that the running-state query never sees a half-started scan.
  if (DAQmxTaskControl(FScanPrg->ScanTask, DAQmx_Val_Task_Start) < 0) {
    OutErrorMsg("Error starting scan: ");
    // Undoes the start: a report that was already queued for this run becomes stale, and the
    // signal raised above is lowered again.
    ++FRun;
    SetMeasRunSignal(false);
    FScanPrg->Tasks.SetOnTaskDone(nullptr);
    return false;
  }
  return true;
}

bool TDVLSMScanner::StopScan() {
  // The count serves the log lines only. With no tasks the block below still runs, so the signal
  // is lowered and the callback removed in any case.
  const int32_t n = FScanPrg->Tasks.NumTasks();
  if (n > 0) LogOut("Stop all Tasks " + std::to_string(n) + " ...");
  const auto start = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::recursive_mutex> lock(Crit);
    ClearAllTasks();
    FScanPrg->Tasks.SetOnTaskDone(nullptr);
    SetMeasRunSignal(false);
  }
  if (n > 0) LogOut("... OK " + std::to_string(MillisecondsSince(start)) + " ms");
  return true;
}

// Only queues the run number; EndThreadMain picks it up and calls EndOfScan, which may take Crit
// and destroy tasks because it is on a thread of its own.
void TDVLSMScanner::ScanTaskDone(uint64_t Run, TaskHandle Task, int32_t Status) {
  (void)Task;
  (void)Status;
  // On the library's thread, under DoneEventLock: no driver lock, no task cleared here.
  std::lock_guard<std::mutex> lock(FEndLock);
  if (FEndQuit) return;
  FEnds.push_back(Run);
  // Both EndThreadMain and WaitForEndHandling wait on this condition with different predicates, so
  // waking just one of them could pick the wrong one.
  FEndChanged.notify_all();
}

void TDVLSMScanner::EndOfScan(uint64_t Run) {
  std::lock_guard<std::recursive_mutex> lock(Crit);
  // Cleared, restarted or ended already since this run's end was reported.
  if (Run != FRun) return;
  // A second report of the same run, for instance from another task of the scan, now finds a
  // different number and does nothing.
  ++FRun;
  SetMeasRunSignal(false);
  // The scan task's reference stays: the program counts as programmed until the next removal.
  FScanPrg->Tasks.DestroyAllTasks();
}

// Creates the thread at the first start and keeps it for later scans. After StopEndThread has set
// FEndQuit no new one is made.
void TDVLSMScanner::EnsureEndThread() {
  std::lock_guard<std::mutex> lock(FEndLock);
  if (!FEndThread.joinable() && !FEndQuit) FEndThread = std::thread([this] { EndThreadMain(); });
}

void TDVLSMScanner::EndThreadMain() {
  std::unique_lock<std::mutex> lock(FEndLock);
  while (true) {
    FEndChanged.wait(lock, [this] { return FEndQuit || !FEnds.empty(); });
    if (FEndQuit) break;
    const uint64_t run = FEnds.front();
    FEnds.pop_front();
    // Set before the lock is released: the queue may be empty by now, and without this flag
    // WaitForEndHandling would take the unfinished handling for done.
    FEndBusy = true;
    // EndOfScan takes Crit, while StartScan holds Crit when it takes FEndLock in EnsureEndThread.
    // Keeping FEndLock here would reverse that order and could deadlock.
    lock.unlock();
    EndOfScan(run);
    lock.lock();
    FEndBusy = false;
    FEndChanged.notify_all();
  }
  // Runs still queued at shutdown are dropped, and the waiters are woken to see the empty queue.
  FEnds.clear();
  FEndChanged.notify_all();
}

// The caller must not hold Crit: the thread may be inside EndOfScan waiting for it, and the join
// would then never return. The join is also outside FEndLock, which the thread needs to leave its
// loop.
void TDVLSMScanner::StopEndThread() {
  {
    std::lock_guard<std::mutex> lock(FEndLock);
    FEndQuit = true;
    FEndChanged.notify_all();
  }
  if (FEndThread.joinable()) FEndThread.join();
}

// Returns true as soon as nothing is queued or being handled, false on timeout. A scan that is
// still running and has reported nothing yet also gives true at once.
bool TDVLSMScanner::WaitForEndHandling(double TimeoutSeconds) {
  std::unique_lock<std::mutex> lock(FEndLock);
  return FEndChanged.wait_for(lock, std::chrono::duration<double>(TimeoutSeconds),
                              [this] { return FEnds.empty() && !FEndBusy; });
}

// ---- gates and laser release ----------------------------------------------------------------------

bool TDVLSMScanner::MakeGateTasks(const std::string& ClockName, const std::string& FrameName,
                                  const std::string& GateName) {
  TTaskStorage& storage = FScanPrg->Tasks;
  auto fail = [this](const char* message) {
    OutErrorMsg(message);
    return false;
  };
  // A 100 Hz square wave on PFI2 clocks the two gates.
  TaskHandle clock = storage.CreateTask(ClockName);
  if (clock == nullptr) return fail("Error Creating Task: ");
  // 500 low and 500 high ticks of the 100 kHz timebase make 1000 ticks, or 10 ms, per period.
  const std::string ctr2 = Full("ctr2");
  if (DAQmxCreateCOPulseChanTicks(clock, ctr2.c_str(), "", Full("100kHzTimebase").c_str(), DAQmx_Val_Low, 0,
                                  500, 500) < 0)
    return fail("Error Digital Output counter: ");
  if (DAQmxSetCOPulseTerm(clock, ctr2.c_str(), Full("PFI2").c_str()) < 0)
    return fail("Error connect output: ");
  if (DAQmxCfgImplicitTiming(clock, DAQmx_Val_ContSamps, 1000) < 0) return fail("Error set timing: ");
  if (DAQmxStartTask(clock) < 0) return fail("Error start FTask: ");
  if (storage.CreateTask(FrameName) == nullptr) return fail("Error Creating Task: ");
  // Both gates go high after two clock periods and stay high.
  TaskHandle gate = storage.CreateTask(GateName);
  if (gate == nullptr) return fail("Error Create Point Task: ");
  // Ticks are counted on PFI2 at 10 ms each, so the 2 low ticks last about 20 ms. The 2147483647
  // high ticks last about 248 days, which is what holds the gates high.
  if (DAQmxCreateCOPulseChanTicks(gate, (Short("ctr1") + ", " + Short("ctr3")).c_str(), "",
                                  Full("PFI2").c_str(), DAQmx_Val_Low, 0, 2, 2147483647) < 0)
    return fail("Error Create line Out: ");
  if (DAQmxSetCOPulseTerm(gate, Short("ctr1").c_str(), Full("PFI7").c_str()) < 0 ||
      DAQmxSetCOPulseTerm(gate, Short("ctr3").c_str(), Full("PFI12").c_str()) < 0)
    return fail("Error connect output: ");
  // Committing prepares the hardware without starting the output. The gates open only when
  // StartScan or LaserEnabled starts this task.
  if (DAQmxTaskControl(gate, DAQmx_Val_Task_Commit) < 0) return fail("Error Commit Task: ");
  // Only a complete gate task becomes the scan task, so a half-made one can never be started.
  std::lock_guard<std::recursive_mutex> lock(Crit);
  FScanPrg->ScanTask = gate;
  return true;
}

bool TDVLSMScanner::LaserEnabled(bool Value) {
  // Removing the tasks comes first for both values: it is all that switching off needs, and it
  // clears the way for new gate tasks when switching on.
  ClearAllTasks();
  if (!Value) {
    FScanPrg->Tasks.SetOnTaskDone(nullptr);
    return true;
  }
  LogOut("Program laser enable");
  if (!GetConnected()) {
    SetError("Device not connected.");
    return false;
  }
  if (!MakeGateTasks("Pixel Laser Task", "Frame Laser Task", "LaserEnableTask")) return false;
  std::lock_guard<std::recursive_mutex> lock(Crit);
  // With no scan channels GotoPos and GotoPosOne treat all axes as free, since the gates do not
  // drive the mirrors. ProgramScan fills both strings again when it reuses the old program.
  FScanPrg->ScanChannels.clear();
  FScanPrg->StaticAxis.clear();
  if (DAQmxTaskControl(FScanPrg->ScanTask, DAQmx_Val_Task_Start) < 0) {
    OutErrorMsg("Error starting scan: ");
    SetMeasRunSignal(false);
    FScanPrg->Tasks.SetOnTaskDone(nullptr);
    return false;
  }
  return true;
}

// ---- security scan --------------------------------------------------------------------------------

int32_t TDVLSMScanner::MakeSecurityScan() {
  const TCalibrationPin pin(*this);
  LogOut("Make Security Scan ...");
  if (!GetConnected()) {
    SetError("Device not connected.");
    LogOut("Exit Security Scan with error " + LastError());
    return -1;
  }
  // A programmed but idle scan holds the outputs and the task name: it is removed (it would start
  // from the wrong place after the sweep anyway and is prepared anew before its start).
  if (!GetIsRunning() && GetIsProgrammed() && !FScanPrg->ScanChannels.empty()) ClearAllTasks();
  int32_t status = 0;
  {
    // A storage of its own keeps the sweep's task out of the scan program, so neither ScanTask nor
    // the program's task list changes.
    TTaskStorage own;
    auto fail = [&](int32_t s, const char* message) {
      status = s;
      OutErrorMsg(message);
    };
    const std::string channels = Short("ao0") + ", " + Short("ao1");
    TaskHandle task = own.CreateTask("Scan Task");
    if (task == nullptr) {
      fail(-1, "Error Creating Task: ");
    } else if ((status = DAQmxCreateAOVoltageChan(task, channels.c_str(), "", -10.0, 10.0, DAQmx_Val_Volts,
                                                  "")) < 0) {
      fail(status, "Error Output channel: ");
    } else if ((status = DAQmxSetAOTermCfg(task, channels.c_str(), DAQmx_Val_RSE)) < 0) {
      fail(status, "Error set output channel RSE: ");
    } else {
      // Ten periods over the full amplitude, both mirrors together: the spot runs along a diagonal.
      constexpr int32_t kSamples = 10000;
      const T3DPoint& amplitude = Cal().MaxVoltage;
      // X and Y alternate, one pair per sample, which is the layout that
      // DAQmx_Val_GroupByScanNumber expects in the write below.
      std::vector<double> samples(2 * kSamples);
      for (int32_t i = 0; i < kSamples; ++i) {
        // 62.83 is ten times 2 pi. Sample 250 has phase 1.5708 and so reaches the full amplitude;
        // the sweep begins at 0 V.
        const double phase = static_cast<double>(i) / kSamples * 62.83185307179586;
        samples[2 * i] = std::sin(phase) * amplitude.X;
        samples[2 * i + 1] = std::sin(phase) * amplitude.Y;
      }
      int32_t written = 0;
      if ((status = DAQmxCfgSampClkTiming(task, "", 100000.0, DAQmx_Val_Rising, DAQmx_Val_FiniteSamps,
                                          kSamples)) < 0) {
        fail(status, "Error Set Timing: ");
      } else if ((status = DAQmxWriteAnalogF64(task, kSamples, 0, 100.0, DAQmx_Val_GroupByScanNumber,
                                               samples.data(), &written, nullptr)) < 0) {
        fail(status, "Error Output channel: ");
      } else {
        // 10000 samples at 100 kHz take 0.1 s, so the wait limit of 1 s leaves ample room before
        // it counts as an error.
        const auto start = std::chrono::steady_clock::now();
        if ((status = DAQmxStartTask(task)) < 0) {
          fail(status, "Error Start Task: ");
        } else if ((status = DAQmxWaitUntilTaskDone(task, 1.0)) < 0) {
          fail(status, "Error Wait for end of Task: ");
        } else {
          LogOut("... Security Scan Done (" + std::to_string(MillisecondsSince(start)) + " ms)");
        }
      }
    }
  }
  LogOut(status == 0 ? std::string("Exit Security Scan.") : "Exit Security Scan with error " + LastError());
  return status;
}

}  // namespace vsk::ni
