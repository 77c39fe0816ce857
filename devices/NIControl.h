#pragma once
// The galvo scan box's task programs on the data-acquisition device: the scan program that carries
// their inputs and outputs, the storage that owns its tasks, the builders of the pixel clock, the
// line and frame triggers and the scan output, the moves of the analogue outputs, the measurement of
// the external base clock, and the learning scan that finds where the fast mirror really scans.
// Everything goes through the procedure variables of NIDAQmxImport.h; without a usable library the
// routines fail instead of calling them.
//
// Signal plan of a scan on device D: counter ctr2 divides the base clock into the pixel clock on
// PFI2; the analogue outputs are clocked by PFI2; counter ctr1 makes the line trigger on PFI7 from
// PFI2 ticks; counter ctr3 makes the frame trigger (PFI12 for images and stacks, PFI11 otherwise)
// from the outputs' own sample clock; every counter waits for the analogue output's start trigger.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "devices/NIDAQmxImport.h"

namespace vsk::ni {

// One sample of a 2D curve, in volts.
struct T2DPoint {
  double X = 0.0;
  double Y = 0.0;
};
// One sample of a 3D curve in volts (not the scanner interface's point in metres).
struct T3DPoint {
  double X = 0.0;
  double Y = 0.0;
  double Z = 0.0;
};
inline T3DPoint N3DPoint(double X, double Y, double Z) {
  return T3DPoint{X, Y, Z};
}
using TGenArray = std::vector<T2DPoint>;
using TGenArray3 = std::vector<T3DPoint>;

enum TTovMeasMode : uint8_t { mmPoint = 1, mmLine = 2, mmImage = 3, mmStack = 4 };
// The plane scanned: fast axis first, slow axis second.
enum TTovScanMode : uint8_t { smXY = 0, smXZ = 1, smYZ = 2 };

// Per line i, the ticks for which the line trigger is high (the line's scan area) and then low.
// Offset: the sample, counted from the first of the output, at which the first scan area begins.
struct TTrigger {
  int32_t Offset = 0;
  std::vector<int32_t> HighTicks;
  std::vector<int32_t> LowTicks;
};

struct TPixels {
  int32_t X = 0;
  int32_t Y = 0;
};
struct TRectF {
  float Left = 0.0f;
  float Top = 0.0f;
  float Right = 0.0f;
  float Bottom = 0.0f;
};
struct TSizeF {
  float cx = 0.0f;
  float cy = 0.0f;
};

class TTaskStorage;
// Called on the library's thread, under DoneEventLock, when a task of the storage ends by itself
// (finished or failed).
using TTaskDoneEvent = std::function<void(TTaskStorage* Sender, TaskHandle Task, int32_t Status)>;

// Owns the tasks of one scan program, in creation order, and forwards their done events.
class TTaskStorage {
 public:
  TTaskStorage();
  // Destroys every task; waits for a done event of this storage that is being delivered, so it must
  // not be destroyed under a lock that a done handler takes.
  ~TTaskStorage();
  TTaskStorage(const TTaskStorage&) = delete;
  TTaskStorage& operator=(const TTaskStorage&) = delete;

  // Creates a task and registers the storage's done event for it; null when the library refused.
  TaskHandle CreateTask(const std::string& Name);
  void StopTask(TaskHandle Task);
  // Forgets the task, then stops and clears it.
  void DestroyTask(TaskHandle Task);
  // Stops every task, then clears every task, in creation order; the list is empty afterwards.
  void DestroyAllTasks();
  int32_t GetNumTasks() const;
  // The tasks that the library reports as started and not yet done.
  int32_t GetRunning() const;
  int32_t NumTasks() const { return GetNumTasks(); }
  int32_t NumRunning() const { return GetRunning(); }
  // Calls OnTaskDone for a task that still belongs to the storage (a destroyed task's late event
  // is dropped, so that it cannot end a later scan).
  void GotDoneEvent(TaskHandle Task, int32_t Status);
  TTaskDoneEvent OnTaskDone() const;
  void SetOnTaskDone(TTaskDoneEvent Handler);

 private:
  // Guards the list and the handler only; never held while the library or a handler is called.
  mutable std::mutex FListLock;
  std::vector<TaskHandle> FTasks;
  TTaskDoneEvent FOnTaskDone;
};

// The galvo scan program: geometry, clocks and curves that the task builders read, and its tasks.
class TScanPrg {
 public:
  TScanPrg();
  ~TScanPrg();
  TScanPrg(const TScanPrg&) = delete;
  TScanPrg& operator=(const TScanPrg&) = delete;

  // Copies everything but the tasks and the scan task: a copy never owns the source's tasks. The
  // source's done-event handler is taken over. Nothing happens for a null source.
  void Assign(const TScanPrg* Source);
  // Writes a line to the debugger output (standard error) and nothing else.
  static void DebugOut(const std::string& Text);

  TTovMeasMode MeasMode = static_cast<TTovMeasMode>(0);  // none chosen yet
  TTovScanMode ScanMode = smXY;
  TPixels Pix;
  TRectF ScanRect;     // micrometres
  TRectF ScanVoltage;  // output volts: Left/Right on the fast axis, Top/Bottom on the slow one
  int32_t Frames = 0;  // below 1: until stopped
  double IntTime = 0.0;
  double AxisMaxFreq = 0.0;
  int32_t PixStack = 0;
  TSizeF StackRange;
  TSizeF StackVoltage;
  double StackWaitingTime = 0.0;
  int32_t Offset = 0;
  int32_t LinePoints = 0;
  int32_t NotLinePoints = 0;
  int32_t NumEmptyLines = 0;
  TTrigger Trigger;
  TTrigger RealTrigger;
  std::string ScanChannels;
  int32_t ScanFastFactor = 0;
  int32_t ScanSlowFactor = 0;
  int32_t ScanStackFactor = 0;
  std::string StaticAxis;
  double StaticPos = 0.0;
  int32_t StaticFactor = 0;
  std::string ReadChannel;
  TTaskStorage Tasks;
  TaskHandle ScanTask = nullptr;
  TGenArray GenArray;
  TGenArray RealGenArray;
  TGenArray3 GenArray3D;
  bool IsBi = false;
  int32_t BiOffset = 0;
  double DigitalShift = 7.0;  // microseconds
  double InOutFactor = 4.0;
  double BaseClock = 0.0;
  std::string BaseSource;
  int32_t SampFactor = 0;
  double SampRate = 0.0;
  void* BackLink = nullptr;  // the driver that owns the program; not owned
};

// Where DebugOut writes; by default standard error. A null sink restores that.
using TDebugOutput = std::function<void(const std::string&)>;
void SetDebugOutput(TDebugOutput Output);

// The lock under which the done events of all task storages run one at a time.
std::recursive_mutex& DoneEventLock();
// The done event registered for every task of a storage: forwards to the storage. Always 0.
int32_t DoneEvent(TaskHandle Task, int32_t Status, void* CallbackData);

// The task builders: true on success; on failure ErrText holds the message of the first failing
// step, to which the driver appends the library's extended error text. A builder that fails leaves
// the task it made in the storage.
bool CreatePixelClock(const std::string& D, TScanPrg& Prg, std::string& ErrText);
bool CreateLineTrigger(const std::string& D, TScanPrg& Prg, std::string& ErrText);
bool CreateFrameTrigger(const std::string& D, TScanPrg& Prg, std::string& ErrText);
// The frame gate of a line scan: high for the whole scan.
bool CreateLineFrameTrigger(const std::string& D, TScanPrg& Prg, std::string& ErrText);
// Commits (does not start) the analogue scan task, kept in Prg.ScanTask; on success ErrText holds a
// summary of the written curve.
bool CreateScanOutput(const std::string& D, TScanPrg& Prg, std::string& ErrText);

// The learning scan: plays four curve periods, reads the fast mirror's feedback and rewrites
// Prg->Trigger from where the mirror really enters and leaves the scan area. Needs an armed pixel
// clock. True when Trigger was rewritten; on failure Trigger is unchanged.
bool ReadScanParameter(const std::string& D, int32_t Round, bool WriteFile, const std::string& FileName,
                       TScanPrg* Prg, std::string& ErrText);

// Moves of the analogue outputs, voltages written unchanged. The result is the status of the last
// call (0 or a positive warning on success), or -1 when no task could be made.
int32_t GotoOne(const std::string& Channel, double Voltage);
int32_t GotoPos2(const std::string& Channels, const T3DPoint& Voltages);  // X, Y
int32_t GotoPos3(const std::string& Channels, const T3DPoint& Voltages);
int32_t GotoXY(const std::string& D, const T3DPoint& Voltages);   // ao0, ao1
int32_t GotoXYZ(const std::string& D, const T3DPoint& Voltages);  // ao0, ao1, ao2

// The frequency in hertz at the box clock input PFI0, or -1.0 with ErrText on failure.
double GetExtFreq(const std::string& D, std::string& ErrText);

// "/D/name": the full name of a line, counter or terminal of device D.
std::string FullName(const std::string& D, const std::string& Name);

}  // namespace vsk::ni
