#pragma once
// The simulated multifunction device and its tasks: everything the exported calls act on. One
// instance per process, guarded by one mutex; done events are delivered on the simulator's own
// thread, without that mutex held, so that a done handler may call the library again.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devices/NIDAQmxApi.h"
#include "devices/daqmxsim/ScanBox.h"

namespace daqmxsim {

using Clock = std::chrono::steady_clock;

enum class Kind : uint8_t { None, AI, AO, DI, DO, CI, CO };
enum class TaskState : uint8_t {
  Verified = 1,
  Reserved = 2,
  Committed = 3,
  Armed = 4,
  Running = 5,
  Finished = 6
};
enum class Timing : uint8_t { OnDemand, SampleClock, Implicit, Handshake, ChangeDetection };

// Digital lines of a device: port 0 has 32, ports 1 and 2 have 8 each; line l of port p is p*32+l.
inline constexpr int kLineSlots = 96;

struct Channel {
  Kind ChanKind = Kind::None;
  std::string Device;    // as configured
  std::string Physical;  // canonical, relative to the device: "ao0", "port0/line18", "ctr2"
  std::string Name;      // the virtual channel's name
  std::vector<int> Lines;
  int Index = 0;  // ao, ai or counter number
  double Min = -10.0, Max = 10.0;
  int32_t TermCfg = DAQmx_Val_Cfg_Default;
  // Counter output and input.
  std::string Source;  // canonical terminal
  int32_t Idle = DAQmx_Val_Low, InitialDelay = 0, LowTicks = 2, HighTicks = 2;
  std::string Term;  // routed output (pulse) or measured input (frequency) terminal
  double Divisor = 1.0;
};

// How the samples of one input signal come about once its acquisition runs.
struct InputSource {
  std::vector<double> Wave;
  bool HasWave = false;
  bool Periodic = false;
  double Before = 0.0;  // the signal before the wave starts (for a delay)
  double Gain = 1.0;
  int64_t Delay = 0;
  double Constant = 0.0;
  double Sample(uint64_t k) const;
};

struct Task {
  uint64_t Id = 0;
  std::string Name;
  std::vector<Channel> Chans;
  Timing TaskTiming = Timing::OnDemand;
  std::string ClockSource;
  double Rate = 0.0;
  int32_t SampleMode = DAQmx_Val_FiniteSamps;
  uint64_t SampsPerChan = 0;
  std::string StartTrigger;  // canonical; empty: none
  uint32_t OutputBufferSize = 0;
  int32_t PauseType = DAQmx_Val_None, PauseWhen = DAQmx_Val_High;
  std::string PauseSource;
  // Output data per signal (AO channel, DO line, or the high and low ticks of each counter).
  std::vector<std::vector<double>> Out;
  uint64_t Written = 0;
  TaskState State = TaskState::Verified;
  TaskState Explicit = TaskState::Verified;  // the state TaskControl asked for; a stop returns there
  uint64_t Generation = 0;
  uint64_t Event = 0;
  Clock::time_point StartWall;
  double Duration = -1.0;  // device seconds until the task finishes; negative: never by itself
  bool ClockDriven = true;
  int32_t Status = 0;
  std::vector<InputSource> Inputs;
  uint64_t Length = UINT64_MAX;  // samples per channel the acquisition delivers
  uint64_t ReadPos = 0;
  std::vector<double> LevelsBefore;
  DAQmxDoneEventCallbackPtr DoneFn = nullptr;
  void* DoneData = nullptr;
  DAQmxEveryNSamplesEventCallbackPtr EveryNFn = nullptr;
  DAQmxSignalEventCallbackPtr SignalFn = nullptr;
  int64_t BenchScan = 0;  // the bench's scan program this task drives, 0: none

  Kind TaskKind() const { return Chans.empty() ? Kind::None : Chans.front().ChanKind; }
  const std::string& Device() const;
  bool Started() const { return State == TaskState::Armed || State == TaskState::Running; }
  size_t Signals() const;
};

struct Device {
  std::string Name;
  std::string ProductType = "PCIe-6363";
  uint32_t ProductNum = 0x7435C4C4;
  uint32_t SerialNum = 0x01A2B3C4;
  bool Present = true;
  std::set<std::string> ReservedElsewhere;  // canonical resources
  std::vector<uint8_t> Lines = std::vector<uint8_t>(kLineSlots, 0);
  double AO[4] = {0, 0, 0, 0};
  double ExternalClock = 20e6;
  double FeedbackGain = 0.25;
  int64_t FeedbackDelay = 5;
  // Of the feedback's lag, what the electronics add; the mirrors themselves lag the rest.
  double ElectronicsDelayUs = 7.0;
  std::map<int, std::vector<double>> RecordedAI;
  std::optional<ScanBox> Box;
  // The galvos' deflection, in µm of the sample per volt of ao0, ao1 (x, y) and ao2 (z).
  double UmPerVolt[3] = {1e6 / 41740.0, 1e6 / 41740.0, 1e6 / 200000.0};
  uint64_t MisoEvent = 0;
  std::vector<double> Miso;
};

struct WriteRecord {
  std::string TaskName;
  std::string ChannelNames;
  int32_t RecordKind = 0;
  int32_t NumChannels = 0;
  int64_t SampsPerChan = 0;
  std::vector<double> Values;
};

struct Fault {
  std::string Function;
  int32_t Code = 0;
  int32_t Skip = 0;
  int32_t Count = 0;
};

class Simulator;

// One call of an exported entry point: holds the lock, writes the journal line and keeps the
// calling thread's extended error text.
class Call {
 public:
  // `journal` false for the queries that change nothing (versions, device data, error texts).
  Call(Simulator& sim, const char* function, bool journal = true);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  Call& Text(const char* text);
  Call& Int(int64_t value);
  Call& Real(double value);
  Call& Handle(TaskHandle task);
  // The status of an injected fault for this call, 0 when none.
  int32_t Injected();
  // Fails the call: the extended error text gets `code`'s text and `detail`.
  int32_t Fail(int32_t code, const std::string& detail = {});
  // Ends the call with `status`; the journal line is written here.
  int32_t Done(int32_t status);
  void SetTask(const Task* task) { FTaskName = task != nullptr ? task->Name : std::string(); }
  std::unique_lock<std::mutex>& Lock() { return FLock; }

 private:
  Simulator& FSim;
  std::unique_lock<std::mutex> FLock;
  std::string FFunction;
  std::string FLine;
  std::string FTaskName;
  std::string FDetail;
  bool FDone = false;
  bool FJournal = true;
};

// The calling thread's extended error text of its last failed call.
const std::string& LastErrorText();

class Simulator {
 public:
  Simulator();
  ~Simulator();

  // Configuration and control (DAQmxSimControl.h); each takes the lock itself.
  int32_t Configure(const std::string& text, std::string& error);
  int32_t Set(const std::string& device, const std::string& key, const std::string& value);
  double GetAO(const std::string& channel);
  int32_t GetLine(const std::string& line);
  int32_t SetLine(const std::string& line, int32_t level);
  int32_t SetAnalogInput(const std::string& channel, const double* values, int32_t count);
  int32_t BoxRegister(const std::string& device, int32_t bank, int32_t reg, const int32_t* write);
  int32_t BoxWriteCount(const std::string& device);
  int32_t InjectError(const std::string& function, int32_t code, int32_t skip, int32_t count);
  void ClearFaults();
  int32_t FailTask(const std::string& name, int32_t code);
  void SetTimeScale(double scale);
  int32_t WaitIdle(double timeoutSeconds);
  int32_t TaskCount();
  int32_t TaskStateOf(const std::string& name);
  std::string Journal();
  void ClearJournal();
  int64_t WriteCount();
  const WriteRecord* Record(int64_t index);  // under the caller's lock
  std::mutex& Mutex() { return FMutex; }
  void SetRecording(bool on);

  // The entry points' work, with the call's lock held.
  Task* Find(Call& call, TaskHandle handle, int32_t& status);
  int32_t CreateTask(Call& call, const char* name, TaskHandle* handle);
  int32_t AddChannels(Call& call, Task& task, Kind kind, const char* list, const char* name, int32_t grouping,
                      Channel prototype);
  int32_t StartTask(Call& call, Task& task);
  int32_t StopTask(Task& task);
  int32_t ClearTask(Task& task);
  int32_t TaskControl(Call& call, Task& task, int32_t action);
  int32_t WaitUntilDone(Call& call, uint64_t id, double timeout);
  int32_t IsDone(Task& task, bool32* done);
  int32_t SampleClock(Call& call, Task& task, const char* source, double rate, int32_t edge, int32_t mode,
                      uint64_t samps);
  int32_t Implicit(Call& call, Task& task, Timing timing, int32_t mode, uint64_t samps);
  int32_t StartTrigger(Call& call, Task& task, const char* source, int32_t edge);
  int32_t Write(Call& call, Task& task, Kind kind, int32_t recordKind, int32_t samps, bool32 autoStart,
                std::vector<std::vector<double>> signals);
  // Reads `samps` samples per signal (DAQmx_Val_Auto: all that the acquisition holds); `capacity` is
  // the caller's room in values, tested before anything is read.
  int32_t Read(Call& call, uint64_t id, Kind kind, int32_t samps, double timeout, uint64_t capacity,
               std::vector<std::vector<double>>& signals);
  int32_t ReadCounter(Call& call, uint64_t id, double timeout, double& value);
  int32_t SetChannelProperty(Call& call, Task& task, const char* channels, Kind kind,
                             const std::function<int32_t(Channel&)>& apply);
  std::string CanonicalTerminal(const std::string& device, const char* terminal, bool& ok) const;
  Device* FindDevice(const std::string& name);
  const std::vector<Device>& Devices() const { return FDevices; }
  uint32_t Version[3] = {21, 3, 0};
  double TimeScale() const { return FTimeScale; }

 private:
  friend class Call;
  struct Event {
    Clock::time_point Due;
    double DeviceTime;
    uint64_t Seq;
    uint64_t TaskId;
    uint64_t Generation;
    int32_t Status;
    bool operator>(const Event& o) const {
      if (Due != o.Due) return Due > o.Due;
      if (DeviceTime != o.DeviceTime) return DeviceTime > o.DeviceTime;
      return Seq > o.Seq;
    }
  };

  int32_t ApplyConfig(const std::string& text, std::string& error);
  void DropAllTasks();
  int32_t Reserve(Call& call, Task& task);
  void Release(Task& task);
  void BeginRun(Task& first);
  void ApplyOutputs(Task& task);
  void PrepareInputs(Task& task);
  void Schedule(Task& task, double deviceSeconds, int32_t status);
  bool TerminalDriven(const std::string& terminal, int depth) const;
  double TerminalRate(const std::string& terminal, int depth) const;
  bool TaskClockDriven(const Task& task, int depth) const;
  double TaskDuration(const Task& task) const;
  double DeviceElapsed(const Task& task, Clock::time_point now) const;
  Clock::time_point WallAt(const Task& task, double deviceSeconds) const;
  uint64_t Available(const Task& task, Clock::time_point now) const;
  Task* ById(uint64_t id);
  void Journal(std::string line);
  void Record(WriteRecord record);
  void EnsureThread();
  // Tells the bench where the beam goes: a started sample-clocked output of the scan mirrors with
  // the line and frame pulse trains started with it, or the mirrors' rest position; the scan takes the
  // bench's reservation made when the run began, which is dropped when there is no scan.
  void PublishScan(const std::vector<Task*>& started, int64_t reservation);
  void PublishBeam(const Device& d) const;
  void ThreadMain();

  std::mutex FMutex;
  std::condition_variable FStateChanged;
  std::condition_variable FWake;
  std::map<uint64_t, std::unique_ptr<Task>> FTasks;
  uint64_t FNextId = 0x1000;
  uint64_t FNextEvent = 0;
  uint64_t FUnnamed = 0;
  std::vector<Device> FDevices;
  std::map<std::string, uint64_t> FReservations;
  double FTimeScale = 1.0;
  std::priority_queue<Event, std::vector<Event>, std::greater<Event>> FEvents;
  uint64_t FSeq = 0;
  uint64_t FInFlight = 0;
  std::thread FThread;
  bool FQuit = false;
  std::deque<std::string> FJournal;
  std::deque<WriteRecord> FRecords;
  int64_t FRecordsBase = 0;
  size_t FRecordBytes = 0;
  bool FRecording = true;
  std::vector<Fault> FFaults;
};

Simulator& Sim();

}  // namespace daqmxsim
