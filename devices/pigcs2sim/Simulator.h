#pragma once
// The simulated piezo controllers and their connections: everything the exported calls act on. One
// instance per process, guarded by one mutex; nothing runs by itself: a wave run is a start time,
// and whatever it changes is worked out when a later call asks.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pigcs2sim {

using Clock = std::chrono::steady_clock;

inline constexpr int kMaxAxes = 3;
inline constexpr int32_t kWaveTableCapacity = 15872;
inline constexpr int32_t kRecordCapacity = 262144;

struct Axis {
  double Min = 0.0;
  double Max = 100.0;
  std::string StageName = "P-733.3CD";
  bool Stage = true;  // false: nothing is connected; a move ends in overflow
  double Position = 0.0;
  bool Servo = false;
  bool Overflow = false;
  bool AutoZeroed = false;
  bool AutoZeroing = false;
  int32_t MovingReads = 0;  // motion queries that still report motion
};

// A wave generator with the run it plays; it drives the axis of its own number.
struct Generator {
  int32_t Table = 0;  // 0: the table of its own number
  int32_t Cycles = 1;
  int32_t Rate = 1;
  int32_t Interpolation = 0;
  double Offset = 0.0;
  // The run.
  bool Running = false;
  bool Continue = false;  // each cycle goes on from the end of the last
  Clock::time_point Start;
  double Before = 0.0;  // where the axis stood at the start
  std::vector<double> Wave;
  int64_t TotalCycles = 0;  // servo cycles of the whole run
  // The command at servo cycle `c` of the run (before it: Before; after it: its end).
  double Command(int64_t c) const;
};

struct RecordTable {
  int32_t Source = 0;  // axis, 0: none
  int32_t Option = 0;
  std::vector<double> Values;
};

struct TriggerLine {
  std::set<int32_t> Points;
  std::map<int32_t, double> Parameters;
  int32_t PolarityRises = 0;
};

struct Controller {
  // Configuration.
  std::string Serial;
  std::string Description;
  std::string Identification;
  int32_t AxisCount = 3;
  Axis Axes[kMaxAxes];
  double Firmware = 0x40100;
  bool FirmwareQueryFails = false;
  std::string Password;
  double ServoCycle = 20e-6;
  int32_t LagCycles = 3;
  int32_t SettleReads = 0;
  int32_t AutoZeroReads = 2;
  bool Present = true;
  // State.
  int32_t Id = -1;  // the open connection, -1 when none
  int32_t Error = 0;
  int32_t CommandLevel = 0;
  std::map<std::pair<std::string, uint32_t>, double> Parameters;
  std::vector<double> Tables[kMaxAxes];
  Generator Generators[kMaxAxes];
  int32_t RecordRate = 1;
  RecordTable Records[kMaxAxes];
  TriggerLine Lines[kMaxAxes];
};

struct Fault {
  std::string Function;
  int32_t Code = 0;
  int32_t Skip = 0;
  int32_t Count = 0;
};

class Simulator;

// One call of an exported entry point: holds the lock, builds the journal line, and ends with the
// call's success or its error code, which the connection keeps for PI_GetError.
class Call {
 public:
  Call(Simulator& sim, const char* function, int32_t id, bool withId = true);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  Call& Text(const char* text);
  Call& Hidden() { return Word("(password)"); }
  Call& Int(int64_t value);
  Call& Real(double value);
  Call& Hex(uint32_t value);
  Call& Ints(const int32_t* values, int32_t count);
  Call& Hexes(const uint32_t* values, int32_t count);
  Call& Reals(const double* values, int32_t count);
  Call& Word(const char* word);

  // The open, answering controller of the call's connection; null after the call failed.
  Controller* Open();
  // The code of an injected fault for this call, 0 when none.
  int32_t Injected();
  // Ends the call as failed with `code` (kept as the connection's error); the result is 0 (FALSE).
  int32_t Fail(int32_t code);
  // Ends the call as done; the result is 1 (TRUE).
  int32_t Ok();
  Simulator& Sim() { return FSim; }

 private:
  Simulator& FSim;
  std::unique_lock<std::mutex> FLock;
  std::string FFunction;
  std::string FLine;
  int32_t FId;
  bool FDone = false;
};

class Simulator {
 public:
  Simulator();

  // Configuration and control (PIGCS2SimControl.h); each takes the lock itself.
  int32_t Configure(const std::string& text, std::string& error);
  int32_t Set(const std::string& serial, const std::string& key, const std::string& value);
  void SetTimeScale(double scale);
  int32_t InjectError(const std::string& function, int32_t code, int32_t skip, int32_t count);
  void ClearFaults();
  std::string Journal();
  void ClearJournal();
  // Runs `look` on controller `serial` under the lock (after bringing its runs up to date); the
  // result of `look`, or `none` for an unknown controller.
  template <typename R, typename F>
  R With(const std::string& serial, R none, F look);

  // The entry points' work, with the call's lock held.
  Controller* ById(int32_t id);
  Controller* ByDescription(const std::string& description);
  std::vector<Controller*> Listed(const std::string& filter);
  int32_t Connect(Controller& c);
  // The pending error of connection `id` (kNoConnection for an unknown one), cleared.
  int32_t TakeError(int32_t id);
  // Brings the runs of `c` up to now: a run that has ended leaves its axis at the run's end.
  void Advance(Controller& c);
  // Where an axis stands now (during a run: the lagging real position).
  double PositionNow(const Controller& c, int axis) const;
  // Starts (mode with bit 0) or stops (mode 0) generators, all at the same instant.
  int32_t StartStop(Controller& c, const std::vector<int32_t>& generators, const std::vector<int32_t>& modes);
  double TimeScale() const { return FTimeScale; }
  // Tells the bench of a started wave run, and of the frame marker that trigger output 3 gives.
  void PublishScan(const Controller& c, int64_t reservation);
  void FrameMarker() const;

 private:
  friend class Call;
  int32_t ApplyConfig(const std::string& text, std::string& error);
  void Journal(std::string line);
  void Record(Controller& c);

  std::mutex FMutex;
  std::vector<Controller> FControllers;
  double FTimeScale = 1.0;
  std::deque<std::string> FJournal;
  std::vector<Fault> FFaults;
  int32_t FLastError = 0;  // of the calls without a connection
};

Simulator& Sim();

// Splits an axis or item text at blanks ("1 2 3"); an empty text gives one empty item.
std::vector<std::string> Items(const char* text);

template <typename R, typename F>
R Simulator::With(const std::string& serial, R none, F look) {
  std::lock_guard<std::mutex> lock(FMutex);
  for (Controller& c : FControllers)
    if (c.Serial == serial) {
      Advance(c);
      return look(c);
    }
  return none;
}

}  // namespace pigcs2sim
