// The entry points of the simulated library: the maker's calls that the program binds, and the
// control calls of DAQmxSimControl.h. Each one checks its arguments as the maker's library does,
// runs under the simulator's lock and never lets an exception out.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <new>

#include "devices/NIDAQmxApi.h"
#include "devices/daqmxsim/DAQmxSimControl.h"
#include "devices/daqmxsim/Errors.h"
#include "devices/daqmxsim/Simulator.h"
#include "libs/simbench/SimBench.h"

extern "C" {
// The entry-point list of NIDAQmxApi.h is expanded here with a macro that turns each name and
// parameter list into an exported declaration. The definitions further down carry no export mark
// or return check of their own: they inherit C linkage and visibility from these declarations, and
// because C functions cannot be overloaded, a definition whose parameters differ from the list
// does not compile.
#define DAQMXSIM_DECLARE(name, params) DAQMXSIM_EXPORT int32_t name params;
VSK_DAQMX_ENTRY_POINTS(DAQMXSIM_DECLARE)
#undef DAQMXSIM_DECLARE
}

namespace {

using namespace daqmxsim;

// These two statuses come from Guarded alone, when an exception ends a call; the faults that the
// simulation raises on purpose have their codes in Errors.h.
constexpr int32_t kOutOfMemory = -50352;
constexpr int32_t kInternalError = -50150;

// Runs the body of an entry point and turns an exception into a status, because the caller on the
// other side of the C interface cannot be expected to unwind it. The control calls use it too, so
// one documented to give -1 or a count can also give one of the two negative codes above; test for
// "below 0" rather than for -1.
template <typename Body>
int32_t Guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    // Caught apart from the rest, and first, since the handler below would take this exception as
    // well.
    return kOutOfMemory;
  } catch (...) {
    return kInternalError;
  }
}

// A call on one task: the arguments go to the journal, then the task is looked up.
template <typename Args, typename Body>
int32_t OnTask(const char* function, TaskHandle handle, Args args, Body body, bool journal = true) {
  // Shared frame of the calls that take a task handle. The steps run in a fixed order: arguments,
  // handle lookup, injected fault, body. A body therefore always gets an existing task, and it is
  // the last to touch it: after it returns only the status is passed on, which is what lets
  // DAQmxClearTask use the same frame.
  return Guarded([&] {
    Call call(Sim(), function, journal);
    call.Handle(handle);
    args(call);
    int32_t status = 0;
    Task* task = Sim().Find(call, handle, status);
    // An unknown handle ends the call with the status that Find left, before an injected fault is
    // considered. A test that injects an error into a task call thus needs a valid handle to see
    // it.
    if (task == nullptr) return call.Done(status);
    // An injected code replaces the body altogether, so the task stays as it was, as if the call
    // had been refused.
    if (const int32_t r = call.Injected()) return call.Done(r);
    return call.Done(body(call, *task));
  });
}

// For calls whose only argument is the handle, which OnTask already records, and for queries that
// record nothing further.
auto NoArgs = [](Call&) {};

// Copies a text by the maker's convention for string results. Without a buffer, or with size 0,
// the result is the number of bytes needed with the terminating zero, a positive number and no
// error. Otherwise as much as fits is copied and always terminated. For "Dev1": size 0 gives 5,
// size 5 copies it all and gives 0, size 4 leaves "Dev" and gives kStringBufferTooSmall.
int32_t CopyText(const std::string& text, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return static_cast<int32_t>(text.size() + 1);
  const size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return n < text.size() ? kStringBufferTooSmall : 0;
}

// Null becomes the empty string, since building a std::string from a null pointer is undefined.
// Callers can then no longer tell null from "".
std::string Str(const char* s) {
  return s != nullptr ? std::string(s) : std::string();
}

// The terminal configurations accepted when an input channel is created. The default counts as
// valid here; DAQmxSetAITermCfg, which uses the same test, excludes it separately.
bool ValidTermCfg(int32_t v) {
  return v == DAQmx_Val_Cfg_Default || v == DAQmx_Val_RSE || v == DAQmx_Val_NRSE || v == DAQmx_Val_Diff ||
         v == DAQmx_Val_PseudoDiff;
}

// Checks a voltage range and its units for a new analogue channel; 0 when they fit the device.
int32_t VoltageRange(Call& call, double minVal, double maxVal, int32_t units, const char* customScale,
                     const char* what) {
  // `what` is "AI" or "AO" and completes the property name in the message. A custom scale name is
  // refused even when the units are volts, while null and "" both mean no scale.
  if (units != DAQmx_Val_Volts || (customScale != nullptr && *customScale != '\0'))
    return call.Fail(kInvalidAttributeValue,
                     std::string("Property: DAQmx_") + what +
                         "_VoltageUnits\nOnly volts without a custom scale are offered.");
  // The comparison is negated so that NaN limits fail too: any comparison with NaN is false, and a
  // plain "minVal >= maxVal" would let them through. Equal limits are refused, -10 to 10 just
  // passes, and 0 to 12 fails on its upper end.
  if (!(minVal < maxVal) || minVal < -10.0 || maxVal > 10.0)
    return call.Fail(kInvalidAttributeValue, std::string("Property: DAQmx_") + what +
                                                 "_Max\nRequested Range: " + std::to_string(minVal) + " to " +
                                                 std::to_string(maxVal) + "\nYou Can Select: -10.0 to 10.0");
  return 0;
}

// The device of the first entry of a channel list ("/Dev1/ctr1, Dev1/ctr3" gives "Dev1").
std::string FirstDevice(const char* list) {
  // For "/Dev1/ctr1, Dev1/ctr3" the leading slash is skipped (begin 1), the next slash is at 5,
  // and the four characters between them are the name. A name with neither slash nor comma after
  // it is taken to its end; null, empty or blank text gives an empty name.
  std::string s = Str(list);
  size_t begin = s.find_first_not_of(" \t/");
  if (begin == std::string::npos) return {};
  const size_t end = s.find_first_of("/,", begin);
  return s.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The caller's samples, one vector per signal. `signalsPerChannel` lines or values per channel;
// group by channel: all samples of channel 0 first, else sample by sample.
template <typename T>
std::vector<std::vector<double>> Split(const T* data, int32_t samps, const std::vector<size_t>& widths,
                                       bool32 layout) {
  // Example with two channels of widths 2 and 1 and two samples (total 3). By channel, data[0] to
  // data[3] hold channel 0, both lines of sample 0 and then both of sample 1, and the third signal
  // is data[4], data[5]. By scan number each sample takes three entries and the third signal is
  // data[2], data[5]. The caller's array must hold samps * total entries; its length is not known
  // here.
  size_t total = 0;
  for (size_t w : widths) total += w;
  std::vector<std::vector<double>> out(total, std::vector<double>(static_cast<size_t>(samps)));
  // The sample count must already be known to be positive: a negative one would turn into a huge
  // unsigned size. CheckWrite sees to that, so it has to run before any call of Split.
  const size_t n = static_cast<size_t>(samps);
  size_t signal = 0, base = 0;
  for (size_t w : widths) {
    for (size_t j = 0; j < w; ++j) {
      std::vector<double>& s = out[signal + j];
      if (layout == DAQmx_Val_GroupByChannel) {
        // `base * n` skips the blocks of the channels before this one; within the block the w
        // entries of one sample stand side by side, hence the step of w.
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<double>(data[base * n + i * w + j]);
      } else {
        // Here the entries of all channels for one sample stand together, so the step is the total
        // width and `base + j` is the place within the sample.
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<double>(data[i * total + base + j]);
      }
    }
    signal += w;
    base += w;
  }
  return out;
}

// Entries per channel and sample in the caller's array, as Split wants them: the number of lines
// when every line has its own byte, otherwise 1, which also holds for port values that pack many
// lines into one number.
std::vector<size_t> Widths(const Task& task, bool lines) {
  std::vector<size_t> w;
  for (const Channel& c : task.Chans) w.push_back(lines ? c.Lines.size() : 1);
  return w;
}

// Argument checks common to the array writes, made before the data is read. They guard Split,
// which relies on a positive count and a non-null array. The layout must be one of the two known
// values; without this check Split would treat any other number as grouping by scan number.
int32_t CheckWrite(Call& call, int32_t samps, const void* data, bool32 layout) {
  if (samps <= 0)
    return call.Fail(kInvalidAttributeValue, "Number of Samples per Channel: " + std::to_string(samps));
  if (data == nullptr) return call.Fail(kInvalidAttributeValue, "No data given.");
  if (layout != DAQmx_Val_GroupByChannel && layout != DAQmx_Val_GroupByScanNumber)
    return call.Fail(kInvalidAttributeValue, "Data Layout: " + std::to_string(layout));
  return 0;
}

// Copies read signals into the caller's array in the layout asked for.
template <typename T>
void Fill(const std::vector<std::vector<double>>& signals, bool32 fillMode, T* out) {
  // The length of the first signal is taken for all of them, so signals must be equally long.
  // Without signals both sizes are 0 and the caller's array is left alone. The array length is not
  // checked here; the read calls hand it to Simulator::Read, which produces the signals.
  const size_t n = signals.empty() ? 0 : signals.front().size();
  const size_t k = signals.size();
  for (size_t s = 0; s < k; ++s)
    for (size_t i = 0; i < n; ++i) {
      // With two signals of three samples, sample 0 of signal 1 goes to index 3 when grouped by
      // channel and to index 1 otherwise. Any fill mode other than grouping by channel is treated
      // as interleaved.
      const size_t at = fillMode == DAQmx_Val_GroupByChannel ? s * n + i : i * k + s;
      out[at] = static_cast<T>(signals[s][i]);
    }
}

// Shared frame of the device queries, the counterpart of OnTask. It asks for no journal line, and
// it considers an injected fault before the device is looked up, so such a fault shows even for a
// device name that does not exist.
template <typename Body>
int32_t OnDevice(const char* function, const char* device, Body body) {
  return Guarded([&] {
    Call call(Sim(), function, false);
    if (const int32_t r = call.Injected()) return call.Done(r);
    const Device* d = Sim().FindDevice(Str(device));
    if (d == nullptr) return call.Done(call.Fail(kInvalidDeviceID, "Device Specified: " + Str(device)));
    return call.Done(body(call, *d));
  });
}

}  // namespace

extern "C" {

// ---- Tasks ------------------------------------------------------------------------------------------

int32_t DAQmxLoadTask(const char* taskName, TaskHandle* taskHandle) {
  // The simulation has no saved tasks, so loading one fails every time. The handle is cleared
  // first, so that the caller is not left with an old value whichever way the call fails.
  return Guarded([&] {
    Call call(Sim(), "DAQmxLoadTask");
    call.Text(taskName);
    if (taskHandle != nullptr) *taskHandle = nullptr;
    if (const int32_t r = call.Injected()) return call.Done(r);
    return call.Done(call.Fail(kTaskNotLoadable, "Task Name: " + Str(taskName)));
  });
}

int32_t DAQmxCreateTask(const char* taskName, TaskHandle* taskHandle) {
  return Guarded([&] {
    Call call(Sim(), "DAQmxCreateTask");
    call.Text(taskName);
    // An injected failure never reaches CreateTask, so the handle has to be cleared here;
    // otherwise the caller could go on with whatever its variable held before.
    if (const int32_t r = call.Injected()) {
      if (taskHandle != nullptr) *taskHandle = nullptr;
      return call.Done(r);
    }
    return call.Done(Sim().CreateTask(call, taskName, taskHandle));
  });
}

int32_t DAQmxAddGlobalChansToTask(TaskHandle taskHandle, const char* channelNames) {
  // Fails for every name, because no global channels exist; the task is left unchanged.
  return OnTask(
      "DAQmxAddGlobalChansToTask", taskHandle, [&](Call& c) { c.Text(channelNames); },
      [&](Call& c, Task&) {
        return c.Fail(kPhysicalChanDoesNotExist,
                      "Global Channel Name: " + Str(channelNames) + "\nNo global channels are saved.");
      });
}

int32_t DAQmxStartTask(TaskHandle taskHandle) {
  return OnTask("DAQmxStartTask", taskHandle, NoArgs,
                [&](Call& c, Task& t) { return Sim().StartTask(c, t); });
}

int32_t DAQmxStopTask(TaskHandle taskHandle) {
  return OnTask("DAQmxStopTask", taskHandle, NoArgs, [&](Call&, Task& t) { return Sim().StopTask(t); });
}

int32_t DAQmxClearTask(TaskHandle taskHandle) {
  // `t` must not be used once ClearTask has been called on it. Neither this lambda nor OnTask does
  // so; only the status travels on.
  return OnTask("DAQmxClearTask", taskHandle, NoArgs, [&](Call&, Task& t) { return Sim().ClearTask(t); });
}

int32_t DAQmxWaitUntilTaskDone(TaskHandle taskHandle, double timeToWait) {
  // Passes the task's id instead of the reference, as the reads do: these are the calls that can
  // wait, and nothing here then depends on `t` still being there when the wait ends.
  return OnTask(
      "DAQmxWaitUntilTaskDone", taskHandle, [&](Call& c) { c.Real(timeToWait); },
      [&](Call& c, Task& t) { return Sim().WaitUntilDone(c, t.Id, timeToWait); });
}

int32_t DAQmxIsTaskDone(TaskHandle taskHandle, bool32* isTaskDone) {
  // Kept out of the journal, so a program that polls for completion does not bury the calls that a
  // test wants to compare.
  return OnTask(
      "DAQmxIsTaskDone", taskHandle, NoArgs, [&](Call&, Task& t) { return Sim().IsDone(t, isTaskDone); },
      false);
}

int32_t DAQmxTaskControl(TaskHandle taskHandle, int32_t action) {
  return OnTask(
      "DAQmxTaskControl", taskHandle, [&](Call& c) { c.Int(action); },
      [&](Call& c, Task& t) { return Sim().TaskControl(c, t, action); });
}

int32_t DAQmxGetNthTaskChannel(TaskHandle taskHandle, uint32_t index, char* buffer, int32_t bufferSize) {
  return OnTask(
      "DAQmxGetNthTaskChannel", taskHandle, NoArgs,
      [&](Call& c, Task& t) {
        // The index counts from 1, as in the maker's interface, hence the `index - 1` below. Index
        // 0 is refused, as is one beyond the last channel.
        if (index < 1 || index > t.Chans.size())
          return c.Fail(kInvalidAttributeValue, "Index: " + std::to_string(index));
        // A negative size is taken as 0, which makes CopyText answer with the size needed. Cast
        // directly it would become a size of some four thousand million bytes and the copy could
        // run past the caller's buffer.
        return CopyText(t.Chans[index - 1].Name, buffer,
                        bufferSize < 0 ? 0 : static_cast<uint32_t>(bufferSize));
      },
      false);
}

int32_t DAQmxGetNthTaskDevice(TaskHandle taskHandle, uint32_t index, char* buffer, int32_t bufferSize) {
  return OnTask(
      "DAQmxGetNthTaskDevice", taskHandle, NoArgs,
      [&](Call& c, Task& t) {
        // Collects each device once, in the order in which the channels first name it. With
        // channels on Dev1, Dev2 and Dev1 again, index 2 gives "Dev2" and index 3 is an error.
        std::vector<std::string> devices;
        for (const Channel& ch : t.Chans)
          if (std::find(devices.begin(), devices.end(), ch.Device) == devices.end())
            devices.push_back(ch.Device);
        if (index < 1 || index > devices.size())
          return c.Fail(kInvalidAttributeValue, "Index: " + std::to_string(index));
        return CopyText(devices[index - 1], buffer, bufferSize < 0 ? 0 : static_cast<uint32_t>(bufferSize));
      },
      false);
}

int32_t DAQmxGetTaskAttribute(TaskHandle taskHandle, int32_t attribute, void* value, ...) {
  va_list args;
  va_start(args, value);
  // Only the task name comes with a further argument, its buffer size. For the other attributes
  // the caller passes none, and fetching one that is not there is undefined. It has to be read
  // here, before OnTask, because the lambda below is a function of its own and cannot reach the
  // variable arguments.
  const uint32_t size = attribute == DAQmx_Task_Name ? va_arg(args, uint32_t) : 0;
  va_end(args);
  return OnTask(
      "DAQmxGetTaskAttribute", taskHandle, NoArgs,
      [&](Call& c, Task& t) -> int32_t {
        // Unlike the other string queries, this one does not answer a null buffer with the size
        // needed; to learn the size of a task name, pass a non-null pointer with size 0.
        if (value == nullptr) return c.Fail(kInvalidAttributeValue, "No place for the value.");
        switch (attribute) {
          case DAQmx_Task_Name:
            return CopyText(t.Name, static_cast<char*>(value), size);
          case DAQmx_Task_NumChans:
            *static_cast<uint32_t*>(value) = static_cast<uint32_t>(t.Chans.size());
            return 0;
          case DAQmx_Task_NumDevices: {
            // Counts distinct devices by the same rule as DAQmxGetNthTaskDevice, so the number
            // given here is the highest index which that call accepts. Change the two together.
            std::vector<std::string> devices;
            for (const Channel& ch : t.Chans)
              if (std::find(devices.begin(), devices.end(), ch.Device) == devices.end())
                devices.push_back(ch.Device);
            *static_cast<uint32_t*>(value) = static_cast<uint32_t>(devices.size());
            return 0;
          }
          // Reports 1 only in the Finished state; a task that has not been started, or is still
          // running, gives 0.
          case DAQmx_Task_Complete:
            *static_cast<bool32*>(value) = t.State == TaskState::Finished ? 1 : 0;
            return 0;
          default:
            return c.Fail(kPropertyNotSupported, "Attribute: " + std::to_string(attribute));
        }
      },
      false);
}

int32_t DAQmxRegisterEveryNSamplesEvent(TaskHandle task, int32_t everyNsamplesEventType, uint32_t nSamples,
                                        uint32_t options, DAQmxEveryNSamplesEventCallbackPtr callbackFunction,
                                        void* callbackData) {
  (void)callbackData;
  return OnTask(
      "DAQmxRegisterEveryNSamplesEvent", task,
      [&](Call& c) { c.Int(everyNsamplesEventType).Int(nSamples).Int(options); },
      [&](Call& c, Task& t) {
        // Callbacks can be changed only while the task is not started, so a running task keeps the
        // ones it began with. The other registrations follow the same rule.
        if (t.Started()) return c.Fail(kTaskRunning);
        if (everyNsamplesEventType != DAQmx_Val_Acquired_Into_Buffer &&
            everyNsamplesEventType != DAQmx_Val_Transferred_From_Buffer)
          return c.Fail(kInvalidAttributeValue, "Event Type: " + std::to_string(everyNsamplesEventType));
        t.EveryNFn = callbackFunction;
        return 0;
      });
}

int32_t DAQmxRegisterDoneEvent(TaskHandle task, uint32_t options, DAQmxDoneEventCallbackPtr callbackFunction,
                               void* callbackData) {
  return OnTask(
      "DAQmxRegisterDoneEvent", task, [&](Call& c) { c.Int(options); },
      [&](Call& c, Task& t) {
        if (t.Started()) return c.Fail(kTaskRunning);
        // The function and its data pointer are stored as a pair and replace an earlier
        // registration without complaint; a null function therefore removes the callback. The data
        // pointer is only kept, never owned: whatever it points to must outlive the task's last
        // done event.
        t.DoneFn = callbackFunction;
        t.DoneData = callbackData;
        return 0;
      });
}

int32_t DAQmxRegisterSignalEvent(TaskHandle task, int32_t signalID, uint32_t options,
                                 DAQmxSignalEventCallbackPtr callbackFunction, void* callbackData) {
  (void)callbackData;
  return OnTask(
      "DAQmxRegisterSignalEvent", task, [&](Call& c) { c.Int(signalID).Int(options); },
      [&](Call& c, Task& t) {
        if (t.Started()) return c.Fail(kTaskRunning);
        t.SignalFn = callbackFunction;
        return 0;
      });
}

// ---- Channels ---------------------------------------------------------------------------------------

int32_t DAQmxCreateAIVoltageChan(TaskHandle taskHandle, const char* physicalChannel,
                                 const char* nameToAssignToChannel, int32_t terminalConfig, double minVal,
                                 double maxVal, int32_t units, const char* customScaleName) {
  return OnTask(
      "DAQmxCreateAIVoltageChan", taskHandle,
      [&](Call& c) {
        c.Text(physicalChannel)
            .Text(nameToAssignToChannel)
            .Int(terminalConfig)
            .Real(minVal)
            .Real(maxVal)
            .Int(units);
      },
      [&](Call& c, Task& t) {
        if (!ValidTermCfg(terminalConfig))
          return c.Fail(kInvalidAttributeValue,
                        "Property: DAQmx_AI_TermCfg\nRequested Value: " + std::to_string(terminalConfig));
        if (const int32_t r = VoltageRange(c, minVal, maxVal, units, customScaleName, "AI")) return r;
        // The prototype carries the settings that all channels of this call share; AddChannels
        // gets it together with the channel list and the names. The 0 before it stands in the
        // place of the line grouping, which only the digital calls have.
        Channel proto;
        proto.Min = minVal;
        proto.Max = maxVal;
        proto.TermCfg = terminalConfig;
        return Sim().AddChannels(c, t, Kind::AI, physicalChannel, nameToAssignToChannel, 0, proto);
      });
}

int32_t DAQmxCreateAOVoltageChan(TaskHandle taskHandle, const char* physicalChannel,
                                 const char* nameToAssignToChannel, double minVal, double maxVal,
                                 int32_t units, const char* customScaleName) {
  return OnTask(
      "DAQmxCreateAOVoltageChan", taskHandle,
      [&](Call& c) {
        c.Text(physicalChannel).Text(nameToAssignToChannel).Real(minVal).Real(maxVal).Int(units);
      },
      [&](Call& c, Task& t) {
        if (const int32_t r = VoltageRange(c, minVal, maxVal, units, customScaleName, "AO")) return r;
        Channel proto;
        proto.Min = minVal;
        proto.Max = maxVal;
        // The create call has no terminal argument for outputs, so the one configuration that
        // DAQmxSetAOTermCfg accepts is filled in.
        proto.TermCfg = DAQmx_Val_RSE;
        return Sim().AddChannels(c, t, Kind::AO, physicalChannel, nameToAssignToChannel, 0, proto);
      });
}

int32_t DAQmxCreateCOPulseChanTicks(TaskHandle taskHandle, const char* counter,
                                    const char* nameToAssignToChannel, const char* sourceTerminal,
                                    int32_t idleState, int32_t initialDelay, int32_t lowTicks,
                                    int32_t highTicks) {
  return OnTask(
      "DAQmxCreateCOPulseChanTicks", taskHandle,
      [&](Call& c) {
        c.Text(counter)
            .Text(nameToAssignToChannel)
            .Text(sourceTerminal)
            .Int(idleState)
            .Int(initialDelay)
            .Int(lowTicks)
            .Int(highTicks);
      },
      [&](Call& c, Task& t) {
        bool ok = false;
        // The source is resolved against the device of the first counter in the list. There are
        // three outcomes: not ok is an error, ok with a name is that terminal, and ok with an
        // empty name means that no source was asked for.
        std::string source = Sim().CanonicalTerminal(FirstDevice(counter), sourceTerminal, ok);
        if (!ok) return c.Fail(kTerminalNotFound, "Source Terminal: " + Str(sourceTerminal));
        // Without a named source the counter runs from its device's own 20 MHz timebase: counter
        // "Dev1/ctr0" gets "/Dev1/20mhztimebase", which the next line makes "/dev1/20mhztimebase".
        if (source.empty()) source = "/" + FirstDevice(counter) + "/20mhztimebase";
        // The stored source is lower case throughout, device name included, so code that compares
        // it must do so in lower case. The cast to unsigned char is needed because std::tolower is
        // undefined for negative values other than EOF, which plain char can yield for non-ASCII
        // bytes.
        for (char& ch : source) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (idleState != DAQmx_Val_Low && idleState != DAQmx_Val_High)
          return c.Fail(kInvalidAttributeValue,
                        "Property: DAQmx_CO_Pulse_IdleState\nRequested Value: " + std::to_string(idleState));
        if (initialDelay < 0)
          return c.Fail(kInvalidAttributeValue,
                        "Property: DAQmx_CO_Pulse_Ticks_InitialDelay\nRequested Value: " +
                            std::to_string(initialDelay) + "\nYou Can Select: 0 to 4294967295");
        // Each phase of the pulse must last at least two ticks of the source, so the shortest
        // period is four ticks. An initial delay of 0, on the other hand, is allowed by the check
        // above.
        if (lowTicks < 2 || highTicks < 2)
          return c.Fail(kInvalidAttributeValue,
                        std::string("Property: ") +
                            (lowTicks < 2 ? "DAQmx_CO_Pulse_LowTicks" : "DAQmx_CO_Pulse_HighTicks") +
                            "\nRequested Value: " + std::to_string(std::min(lowTicks, highTicks)) +
                            "\nYou Can Select: 2 to 4294967295");
        Channel proto;
        proto.Source = source;
        proto.Idle = idleState;
        proto.InitialDelay = initialDelay;
        proto.LowTicks = lowTicks;
        proto.HighTicks = highTicks;
        return Sim().AddChannels(c, t, Kind::CO, counter, nameToAssignToChannel, 0, proto);
      });
}

int32_t DAQmxCreateDIChan(TaskHandle taskHandle, const char* lines, const char* nameToAssignToLines,
                          int32_t lineGrouping) {
  return OnTask(
      "DAQmxCreateDIChan", taskHandle,
      [&](Call& c) { c.Text(lines).Text(nameToAssignToLines).Int(lineGrouping); },
      [&](Call& c, Task& t) {
        // Digital channels have no range or terminal settings, so an empty prototype goes along;
        // the grouping is passed on for AddChannels to divide the lines into channels.
        return Sim().AddChannels(c, t, Kind::DI, lines, nameToAssignToLines, lineGrouping, Channel{});
      });
}

int32_t DAQmxCreateDOChan(TaskHandle taskHandle, const char* lines, const char* nameToAssignToLines,
                          int32_t lineGrouping) {
  return OnTask(
      "DAQmxCreateDOChan", taskHandle,
      [&](Call& c) { c.Text(lines).Text(nameToAssignToLines).Int(lineGrouping); },
      [&](Call& c, Task& t) {
        return Sim().AddChannels(c, t, Kind::DO, lines, nameToAssignToLines, lineGrouping, Channel{});
      });
}

int32_t DAQmxCreateCIFreqChan(TaskHandle taskHandle, const char* counter, const char* nameToAssignToChannel,
                              double minVal, double maxVal, int32_t units, int32_t edge, int32_t measMethod,
                              double measTime, uint32_t divisor, const char* customScaleName) {
  return OnTask(
      "DAQmxCreateCIFreqChan", taskHandle,
      [&](Call& c) {
        c.Text(counter)
            .Text(nameToAssignToChannel)
            .Real(minVal)
            .Real(maxVal)
            .Int(units)
            .Int(edge)
            .Int(measMethod)
            .Real(measTime)
            .Int(divisor);
      },
      [&](Call& c, Task& t) {
        // The limits must be positive and in ascending order. As in VoltageRange the tests are
        // negated so that NaN is refused; the measuring time below is tested the same way.
        if (!(minVal > 0) || !(maxVal > minVal))
          return c.Fail(kInvalidAttributeValue, "Property: DAQmx_CI_Max\nRequested Range: " +
                                                    std::to_string(minVal) + " to " + std::to_string(maxVal));
        if (units != DAQmx_Val_Hz && units != DAQmx_Val_Seconds && units != DAQmx_Val_Ticks)
          return c.Fail(kInvalidAttributeValue, "Property: DAQmx_CI_Freq_Units");
        if (edge != DAQmx_Val_Rising && edge != DAQmx_Val_Falling)
          return c.Fail(kInvalidAttributeValue, "Property: DAQmx_CI_Freq_StartingEdge");
        if (measMethod != DAQmx_Val_LowFreq1Ctr && measMethod != DAQmx_Val_HighFreq2Ctr &&
            measMethod != DAQmx_Val_LargeRng2Ctr)
          return c.Fail(kInvalidAttributeValue, "Property: DAQmx_CI_Freq_MeasMeth");
        if (!(measTime > 0) || divisor < 1)
          return c.Fail(kInvalidAttributeValue, "Property: DAQmx_CI_Freq_MeasTime or DAQmx_CI_Freq_Div");
        if (customScaleName != nullptr && *customScaleName != '\0')
          return c.Fail(kInvalidAttributeValue, "Custom scales are not offered.");
        Channel proto;
        proto.Min = minVal;
        proto.Max = maxVal;
        proto.Divisor = divisor;
        return Sim().AddChannels(c, t, Kind::CI, counter, nameToAssignToChannel, 0, proto);
      });
}

// ---- Timing and triggers ----------------------------------------------------------------------------

int32_t DAQmxCfgSampClkTiming(TaskHandle taskHandle, const char* source, double rate, int32_t activeEdge,
                              int32_t sampleMode, uint64_t sampsPerChan) {
  return OnTask(
      "DAQmxCfgSampClkTiming", taskHandle,
      [&](Call& c) {
        // The cast serves the journal only; the simulator gets the unsigned count. A count above
        // the largest signed 64-bit value therefore shows up negative in the journal.
        c.Text(source).Real(rate).Int(activeEdge).Int(sampleMode).Int(static_cast<int64_t>(sampsPerChan));
      },
      [&](Call& c, Task& t) {
        return Sim().SampleClock(c, t, source, rate, activeEdge, sampleMode, sampsPerChan);
      });
}

int32_t DAQmxCfgHandshakingTiming(TaskHandle taskHandle, int32_t sampleMode, uint64_t sampsPerChan) {
  return OnTask(
      "DAQmxCfgHandshakingTiming", taskHandle,
      [&](Call& c) { c.Int(sampleMode).Int(static_cast<int64_t>(sampsPerChan)); },
      [&](Call& c, Task& t) {
        // Checked here because Simulator::Implicit also serves DAQmxCfgImplicitTiming and is told
        // only by the Timing value which of the two was meant.
        if (t.TaskKind() != Kind::DI && t.TaskKind() != Kind::DO)
          return c.Fail(kPropertyNotSupported, "Handshaking timing needs digital lines.");
        return Sim().Implicit(c, t, Timing::Handshake, sampleMode, sampsPerChan);
      });
}

int32_t DAQmxCfgImplicitTiming(TaskHandle taskHandle, int32_t sampleMode, uint64_t sampsPerChan) {
  return OnTask(
      "DAQmxCfgImplicitTiming", taskHandle,
      [&](Call& c) { c.Int(sampleMode).Int(static_cast<int64_t>(sampsPerChan)); },
      [&](Call& c, Task& t) { return Sim().Implicit(c, t, Timing::Implicit, sampleMode, sampsPerChan); });
}

int32_t DAQmxCfgDigEdgeStartTrig(TaskHandle taskHandle, const char* triggerSource, int32_t triggerEdge) {
  return OnTask(
      "DAQmxCfgDigEdgeStartTrig", taskHandle, [&](Call& c) { c.Text(triggerSource).Int(triggerEdge); },
      [&](Call& c, Task& t) { return Sim().StartTrigger(c, t, triggerSource, triggerEdge); });
}

// ---- Reading and writing ----------------------------------------------------------------------------

int32_t DAQmxReadAnalogF64(TaskHandle taskHandle, int32_t numSampsPerChan, double timeout, bool32 fillMode,
                           double* readArray, uint32_t arraySizeInSamps, int32_t* sampsPerChanRead,
                           bool32* reserved) {
  (void)reserved;
  // Set before OnTask, so that the count reads 0 also when the call ends early, on an unknown
  // handle or an injected fault, and the lambda never runs. The other calls that report a count do
  // the same.
  if (sampsPerChanRead != nullptr) *sampsPerChanRead = 0;
  return OnTask(
      "DAQmxReadAnalogF64", taskHandle, [&](Call& c) { c.Int(numSampsPerChan).Real(timeout).Int(fillMode); },
      [&](Call& c, Task& t) {
        if (readArray == nullptr) return c.Fail(kInvalidAttributeValue, "No read array given.");
        std::vector<std::vector<double>> signals;
        const int32_t r = Sim().Read(c, t.Id, Kind::AI, numSampsPerChan, timeout, arraySizeInSamps, signals);
        // Runs whatever the status is: samples that Read delivered along with an error still reach
        // the caller, and the count below tells how many. When it delivered none, Fill does
        // nothing and the count stays 0.
        Fill(signals, fillMode, readArray);
        if (sampsPerChanRead != nullptr && !signals.empty())
          *sampsPerChanRead = static_cast<int32_t>(signals.front().size());
        return r;
      });
}

int32_t DAQmxReadDigitalLines(TaskHandle taskHandle, int32_t numSampsPerChan, double timeout, bool32 fillMode,
                              uint8_t* readArray, uint32_t arraySizeInBytes, int32_t* sampsPerChanRead,
                              int32_t* numBytesPerSamp, bool32* reserved) {
  (void)reserved;
  if (sampsPerChanRead != nullptr) *sampsPerChanRead = 0;
  return OnTask(
      "DAQmxReadDigitalLines", taskHandle,
      [&](Call& c) { c.Int(numSampsPerChan).Real(timeout).Int(fillMode); },
      [&](Call& c, Task& t) {
        if (readArray == nullptr) return c.Fail(kInvalidAttributeValue, "No read array given.");
        // Taken from the task before the read, not after it, because `t` should not be relied on
        // once Read has possibly waited. It is thus set even when the read itself fails.
        if (numBytesPerSamp != nullptr) *numBytesPerSamp = static_cast<int32_t>(t.Signals());
        std::vector<std::vector<double>> signals;
        const int32_t r = Sim().Read(c, t.Id, Kind::DI, numSampsPerChan, timeout, arraySizeInBytes, signals);
        Fill(signals, fillMode, readArray);
        if (sampsPerChanRead != nullptr && !signals.empty())
          *sampsPerChanRead = static_cast<int32_t>(signals.front().size());
        return r;
      });
}

int32_t DAQmxReadCounterScalarF64(TaskHandle taskHandle, double timeout, double* value, bool32* reserved) {
  (void)reserved;
  return OnTask(
      "DAQmxReadCounterScalarF64", taskHandle, [&](Call& c) { c.Real(timeout); },
      [&](Call& c, Task& t) {
        // Has to come before the call below, which dereferences the pointer to pass a reference.
        if (value == nullptr) return c.Fail(kInvalidAttributeValue, "No place for the value.");
        return Sim().ReadCounter(c, t.Id, timeout, *value);
      });
}

int32_t DAQmxWriteAnalogF64(TaskHandle taskHandle, int32_t numSampsPerChan, bool32 autoStart, double timeout,
                            bool32 dataLayout, const double* writeArray, int32_t* sampsPerChanWritten,
                            bool32* reserved) {
  (void)reserved;
  if (sampsPerChanWritten != nullptr) *sampsPerChanWritten = 0;
  return OnTask(
      "DAQmxWriteAnalogF64", taskHandle,
      [&](Call& c) { c.Int(numSampsPerChan).Int(autoStart).Real(timeout).Int(dataLayout); },
      [&](Call& c, Task& t) {
        if (const int32_t r = CheckWrite(c, numSampsPerChan, writeArray, dataLayout)) return r;
        // For a task of another kind the caller's array is not taken apart, since its size would
        // follow from the wrong channels. Write is called with no signals and with the kind
        // expected, and settles the fault. The other array writes do the same.
        if (t.TaskKind() != Kind::AO) return Sim().Write(c, t, Kind::AO, 1, numSampsPerChan, autoStart, {});
        // The number after the kind is the record kind listed in DAQmxSimControl.h: 1 for volts
        // here, 2 and 3 for the digital writes, 4 for counter ticks. Tests read it back through
        // DAQmxSim_WriteInfo, so the numbers must stay in step with that list.
        const int32_t r = Sim().Write(c, t, Kind::AO, 1, numSampsPerChan, autoStart,
                                      Split(writeArray, numSampsPerChan, Widths(t, false), dataLayout));
        // The count is all or nothing: the full number after success, otherwise the 0 set at the
        // start.
        if (r == 0 && sampsPerChanWritten != nullptr) *sampsPerChanWritten = numSampsPerChan;
        return r;
      });
}

int32_t DAQmxWriteAnalogScalarF64(TaskHandle taskHandle, bool32 autoStart, double timeout, double value,
                                  bool32* reserved) {
  (void)reserved;
  return OnTask(
      "DAQmxWriteAnalogScalarF64", taskHandle, [&](Call& c) { c.Int(autoStart).Real(timeout).Real(value); },
      [&](Call& c, Task& t) {
        // Only an analogue output task is checked for its single channel; any other kind goes on
        // to Write, so that the caller hears of the wrong kind and not of the number of channels.
        if (t.TaskKind() == Kind::AO && t.Chans.size() != 1)
          return c.Fail(kInvalidAttributeValue, "A scalar write needs a task of one channel; this one has " +
                                                    std::to_string(t.Chans.size()) + ".");
        // One signal with one sample, the same form in which Split delivers an array.
        return Sim().Write(c, t, Kind::AO, 1, 1, autoStart, {{value}});
      });
}

int32_t DAQmxWriteDigitalU32(TaskHandle taskHandle, int32_t numSampsPerChan, bool32 autoStart, double timeout,
                             bool32 dataLayout, const uint32_t* writeArray, int32_t* sampsPerChanWritten,
                             bool32* reserved) {
  (void)reserved;
  if (sampsPerChanWritten != nullptr) *sampsPerChanWritten = 0;
  return OnTask(
      "DAQmxWriteDigitalU32", taskHandle,
      [&](Call& c) { c.Int(numSampsPerChan).Int(autoStart).Real(timeout).Int(dataLayout); },
      [&](Call& c, Task& t) {
        if (const int32_t r = CheckWrite(c, numSampsPerChan, writeArray, dataLayout)) return r;
        if (t.TaskKind() != Kind::DO) return Sim().Write(c, t, Kind::DO, 3, numSampsPerChan, autoStart, {});
        // One port value per channel and sample; each line takes the bit of its number.
        const auto ports = Split(writeArray, numSampsPerChan, Widths(t, false), dataLayout);
        // Write takes one signal per line, so the port values are spread out, channel by channel
        // and within a channel in the order of its Lines. DAQmxWriteDigitalLines hands over its
        // lines in the same order.
        std::vector<std::vector<double>> lines;
        for (size_t ch = 0; ch < t.Chans.size(); ++ch)
          for (int line : t.Chans[ch].Lines) {
            std::vector<double> s(ports[ch].size());
            for (size_t i = 0; i < s.size(); ++i)
              s[i] = static_cast<double>((static_cast<uint32_t>(ports[ch][i]) >> (line % 32)) & 1u);
            lines.push_back(std::move(s));
          }
        const int32_t r = Sim().Write(c, t, Kind::DO, 3, numSampsPerChan, autoStart, std::move(lines));
        if (r == 0 && sampsPerChanWritten != nullptr) *sampsPerChanWritten = numSampsPerChan;
        return r;
      });
}

int32_t DAQmxWriteDigitalLines(TaskHandle taskHandle, int32_t numSampsPerChan, bool32 autoStart,
                               double timeout, bool32 dataLayout, const uint8_t* writeArray,
                               int32_t* sampsPerChanWritten, bool32* reserved) {
  (void)reserved;
  if (sampsPerChanWritten != nullptr) *sampsPerChanWritten = 0;
  return OnTask(
      "DAQmxWriteDigitalLines", taskHandle,
      [&](Call& c) { c.Int(numSampsPerChan).Int(autoStart).Real(timeout).Int(dataLayout); },
      [&](Call& c, Task& t) {
        if (const int32_t r = CheckWrite(c, numSampsPerChan, writeArray, dataLayout)) return r;
        if (t.TaskKind() != Kind::DO) return Sim().Write(c, t, Kind::DO, 2, numSampsPerChan, autoStart, {});
        // Here the array has one byte per line and not one number per channel, hence the widths
        // counted in lines.
        auto lines = Split(writeArray, numSampsPerChan, Widths(t, true), dataLayout);
        for (auto& s : lines)
          for (double& v : s) v = v != 0 ? 1.0 : 0.0;
        // The loop above has brought the levels to exactly 0 or 1: any non-zero byte, 255 for
        // instance, counts as high. Line signals thus look the same whether they came from bytes
        // or from port values.
        const int32_t r = Sim().Write(c, t, Kind::DO, 2, numSampsPerChan, autoStart, std::move(lines));
        if (r == 0 && sampsPerChanWritten != nullptr) *sampsPerChanWritten = numSampsPerChan;
        return r;
      });
}

int32_t DAQmxWriteCtrTicks(TaskHandle taskHandle, int32_t numSampsPerChan, bool32 autoStart, double timeout,
                           bool32 dataLayout, const uint32_t* highTicks, const uint32_t* lowTicks,
                           int32_t* numSampsPerChanWritten, bool32* reserved) {
  (void)reserved;
  if (numSampsPerChanWritten != nullptr) *numSampsPerChanWritten = 0;
  return OnTask(
      "DAQmxWriteCtrTicks", taskHandle,
      [&](Call& c) { c.Int(numSampsPerChan).Int(autoStart).Real(timeout).Int(dataLayout); },
      [&](Call& c, Task& t) {
        if (const int32_t r = CheckWrite(c, numSampsPerChan, highTicks, dataLayout)) return r;
        // CheckWrite has looked at the high ticks only; the second array needs its own test before
        // Split reads it.
        if (lowTicks == nullptr) return c.Fail(kInvalidAttributeValue, "No low ticks given.");
        if (t.TaskKind() != Kind::CO) return Sim().Write(c, t, Kind::CO, 4, numSampsPerChan, autoStart, {});
        const auto high = Split(highTicks, numSampsPerChan, Widths(t, false), dataLayout);
        const auto low = Split(lowTicks, numSampsPerChan, Widths(t, false), dataLayout);
        std::vector<std::vector<double>> signals;
        // Interleaves the two arrays so that counter channel c has its high ticks in signal 2c and
        // its low ticks in 2c + 1. Two channels give high 0, low 0, high 1, low 1, twice as many
        // signals as channels. The write records keep this numbering, so tests depend on it.
        for (size_t ch = 0; ch < high.size(); ++ch) {
          signals.push_back(high[ch]);
          signals.push_back(low[ch]);
        }
        const int32_t r = Sim().Write(c, t, Kind::CO, 4, numSampsPerChan, autoStart, std::move(signals));
        if (r == 0 && numSampsPerChanWritten != nullptr) *numSampsPerChanWritten = numSampsPerChan;
        return r;
      });
}

int32_t DAQmxConfigureLogging(TaskHandle taskHandle, const char* filePath, int32_t loggingMode,
                              const char* groupName, int32_t operation) {
  return OnTask(
      "DAQmxConfigureLogging", taskHandle,
      [&](Call& c) { c.Text(filePath).Int(loggingMode).Text(groupName).Int(operation); },
      [&](Call& c, Task&) {
        // Switching logging off asks for nothing and succeeds, so a program that does this as a
        // matter of course can run; every other mode is refused, whatever the file path.
        if (loggingMode == DAQmx_Val_Off) return 0;
        return c.Fail(kPropertyNotSupported, "The simulated device does not log to files.");
      });
}

// ---- Errors, system and devices ---------------------------------------------------------------------

int32_t DAQmxGetErrorString(int32_t errorCode, char* errorString, uint32_t bufferSize) {
  // The two text queries create no Call. They leave no journal line, and DAQmxSim_InjectError
  // cannot make them fail, so a program can still fetch the texts while a test has faults set up.
  SimBench_Entered("DAQmxGetErrorString");
  return Guarded([&] { return CopyText(ErrorText(errorCode), errorString, bufferSize); });
}

int32_t DAQmxGetExtendedErrorInfo(char* errorString, uint32_t bufferSize) {
  SimBench_Entered("DAQmxGetExtendedErrorInfo");
  // A program can ask twice, first with size 0 for the length and then with a buffer of that size;
  // the longer texts built by Fail, with property and requested value, may need more room than a
  // fixed buffer has.
  return Guarded([&] { return CopyText(LastErrorText(), errorString, bufferSize); });
}

int32_t DAQmxGetSysNIDAQMajorVersion(uint32_t* data) {
  // The three version queries differ only in the element of Version that they return: for "21.3.0"
  // they give 21, 3 and 0. An injected fault comes first, so a test can make a query fail before
  // the pointer is looked at.
  return Guarded([&] {
    Call call(Sim(), "DAQmxGetSysNIDAQMajorVersion", false);
    if (const int32_t r = call.Injected()) return call.Done(r);
    if (data == nullptr) return call.Done(call.Fail(kInvalidAttributeValue));
    *data = Sim().Version[0];
    return call.Done(0);
  });
}

int32_t DAQmxGetSysNIDAQMinorVersion(uint32_t* data) {
  return Guarded([&] {
    Call call(Sim(), "DAQmxGetSysNIDAQMinorVersion", false);
    if (const int32_t r = call.Injected()) return call.Done(r);
    if (data == nullptr) return call.Done(call.Fail(kInvalidAttributeValue));
    *data = Sim().Version[1];
    return call.Done(0);
  });
}

int32_t DAQmxGetSysNIDAQUpdateVersion(uint32_t* data) {
  return Guarded([&] {
    Call call(Sim(), "DAQmxGetSysNIDAQUpdateVersion", false);
    if (const int32_t r = call.Injected()) return call.Done(r);
    if (data == nullptr) return call.Done(call.Fail(kInvalidAttributeValue));
    *data = Sim().Version[2];
    return call.Done(0);
  });
}

int32_t DAQmxGetSysDevNames(char* data, uint32_t bufferSize) {
  return Guarded([&] {
    Call call(Sim(), "DAQmxGetSysDevNames", false);
    if (const int32_t r = call.Injected()) return call.Done(r);
    std::string names;
    // The separator precedes every name but the first. Dev1 and Dev2 give "Dev1, Dev2", for which
    // a query without a buffer answers 11, ten characters and the terminating zero. Without
    // devices the text is empty and the answer is 1.
    for (const Device& d : Sim().Devices()) names += (names.empty() ? "" : ", ") + d.Name;
    return call.Done(CopyText(names, data, bufferSize));
  });
}

int32_t DAQmxGetDevProductType(const char* device, char* data, uint32_t bufferSize) {
  // Answers with the size needed when no buffer is given, through CopyText; the two number queries
  // below have no such form and refuse a null pointer.
  return OnDevice("DAQmxGetDevProductType", device,
                  [&](Call&, const Device& d) { return CopyText(d.ProductType, data, bufferSize); });
}

int32_t DAQmxGetDevProductNum(const char* device, uint32_t* data) {
  return OnDevice("DAQmxGetDevProductNum", device, [&](Call& c, const Device& d) {
    if (data == nullptr) return c.Fail(kInvalidAttributeValue);
    *data = d.ProductNum;
    return 0;
  });
}

int32_t DAQmxGetDevSerialNum(const char* device, uint32_t* data) {
  return OnDevice("DAQmxGetDevSerialNum", device, [&](Call& c, const Device& d) {
    if (data == nullptr) return c.Fail(kInvalidAttributeValue);
    *data = d.SerialNum;
    return 0;
  });
}

// ---- Channel and task properties --------------------------------------------------------------------

int32_t DAQmxSetCOPulseTerm(TaskHandle taskHandle, const char* channel, const char* data) {
  return OnTask(
      "DAQmxSetCOPulseTerm", taskHandle, [&](Call& c) { c.Text(channel).Text(data); },
      [&](Call& c, Task& t) {
        bool ok = false;
        // The terminal is resolved against the task's device before the channel name is looked at,
        // so a bad terminal is reported first when both are wrong.
        const std::string term = Sim().CanonicalTerminal(t.Device(), data, ok);
        // An empty terminal is refused, whereas DAQmxCreateCOPulseChanTicks takes an empty source
        // to mean the internal timebase: there is a default clock, but no default for a terminal
        // that is being set expressly.
        if (!ok || term.empty()) return c.Fail(kTerminalNotFound, "Terminal: " + Str(data));
        // SetChannelProperty picks the channels by name and kind and applies the lambda to them;
        // the lambda's result is the status. The settings below that belong to a channel work the
        // same way, those that belong to the whole task write to `t` directly and check Started
        // themselves.
        return Sim().SetChannelProperty(c, t, channel, Kind::CO, [&](Channel& ch) {
          ch.Term = term;
          return 0;
        });
      });
}

int32_t DAQmxSetCIFreqTerm(TaskHandle taskHandle, const char* channel, const char* data) {
  return OnTask(
      "DAQmxSetCIFreqTerm", taskHandle, [&](Call& c) { c.Text(channel).Text(data); },
      [&](Call& c, Task& t) {
        bool ok = false;
        const std::string term = Sim().CanonicalTerminal(t.Device(), data, ok);
        if (!ok || term.empty()) return c.Fail(kTerminalNotFound, "Terminal: " + Str(data));
        return Sim().SetChannelProperty(c, t, channel, Kind::CI, [&](Channel& ch) {
          ch.Term = term;
          return 0;
        });
      });
}

int32_t DAQmxSetAITermCfg(TaskHandle taskHandle, const char* channel, int32_t data) {
  return OnTask(
      "DAQmxSetAITermCfg", taskHandle, [&](Call& c) { c.Text(channel).Int(data); },
      [&](Call& c, Task& t) {
        // The default is allowed when the channel is created but not here, where a definite
        // configuration has to be named.
        if (!ValidTermCfg(data) || data == DAQmx_Val_Cfg_Default)
          return c.Fail(kInvalidAttributeValue,
                        "Property: DAQmx_AI_TermCfg\nRequested Value: " + std::to_string(data));
        return Sim().SetChannelProperty(c, t, channel, Kind::AI, [&](Channel& ch) {
          ch.TermCfg = data;
          return 0;
        });
      });
}

int32_t DAQmxSetAOTermCfg(TaskHandle taskHandle, const char* channel, int32_t data) {
  return OnTask(
      "DAQmxSetAOTermCfg", taskHandle, [&](Call& c) { c.Text(channel).Int(data); },
      [&](Call& c, Task& t) {
        // The analogue outputs are referenced single-ended only.
        if (data != DAQmx_Val_RSE)
          return c.Fail(kInvalidAttributeValue, "Property: DAQmx_AO_TermCfg\nRequested Value: " +
                                                    std::to_string(data) + "\nYou Can Select: RSE");
        return Sim().SetChannelProperty(c, t, channel, Kind::AO, [&](Channel& ch) {
          ch.TermCfg = data;
          return 0;
        });
      });
}

int32_t DAQmxSetSampTimingType(TaskHandle taskHandle, int32_t data) {
  return OnTask(
      "DAQmxSetSampTimingType", taskHandle, [&](Call& c) { c.Int(data); },
      [&](Call& c, Task& t) {
        if (t.Started()) return c.Fail(kTaskRunning);
        switch (data) {
          case DAQmx_Val_OnDemand:
            t.TaskTiming = Timing::OnDemand;
            return 0;
          case DAQmx_Val_SampClk:
            // Sample clock timing cannot be chosen while the task has no positive rate; the test
            // also refuses NaN. The other cases leave the rate alone, so a task switched to
            // on-demand timing can go back to the sample clock without giving the rate again.
            if (!(t.Rate > 0))
              return c.Fail(kInvalidAttributeValue, "Sample clock timing needs a rate first.");
            t.TaskTiming = Timing::SampleClock;
            return 0;
          case DAQmx_Val_Implicit:
            t.TaskTiming = Timing::Implicit;
            return 0;
          case DAQmx_Val_Handshake:
            t.TaskTiming = Timing::Handshake;
            return 0;
          case DAQmx_Val_ChangeDetection:
            t.TaskTiming = Timing::ChangeDetection;
            return 0;
          default:
            return c.Fail(kInvalidAttributeValue,
                          "Property: DAQmx_SampTimingType\nRequested Value: " + std::to_string(data));
        }
      });
}

int32_t DAQmxSetBufOutputBufSize(TaskHandle taskHandle, uint32_t data) {
  return OnTask(
      "DAQmxSetBufOutputBufSize", taskHandle, [&](Call& c) { c.Int(data); },
      [&](Call& c, Task& t) {
        if (t.Started()) return c.Fail(kTaskRunning);
        const Kind k = t.TaskKind();
        // Only tasks that put something out have an output buffer. The size is stored as given, 0
        // included.
        if (k != Kind::AO && k != Kind::DO && k != Kind::CO)
          return c.Fail(kPropertyNotSupported, "Property: DAQmx_Buf_Output_BufSize");
        t.OutputBufferSize = data;
        return 0;
      });
}

int32_t DAQmxSetPauseTrigType(TaskHandle taskHandle, int32_t data) {
  return OnTask(
      "DAQmxSetPauseTrigType", taskHandle, [&](Call& c) { c.Int(data); },
      [&](Call& c, Task& t) {
        // The pause trigger is set up by three separate calls: type, source and level. Each stores
        // its own field and checks nothing about the other two, so they may come in any order, as
        // long as the task is not started.
        if (t.Started()) return c.Fail(kTaskRunning);
        if (data != DAQmx_Val_DigLvl && data != DAQmx_Val_None)
          return c.Fail(kInvalidAttributeValue,
                        "Property: DAQmx_PauseTrig_Type\nRequested Value: " + std::to_string(data));
        t.PauseType = data;
        return 0;
      });
}

int32_t DAQmxSetDigLvlPauseTrigSrc(TaskHandle taskHandle, const char* data) {
  return OnTask(
      "DAQmxSetDigLvlPauseTrigSrc", taskHandle, [&](Call& c) { c.Text(data); },
      [&](Call& c, Task& t) {
        if (t.Started()) return c.Fail(kTaskRunning);
        bool ok = false;
        // The canonical form is stored, not the caller's text, so different spellings of one
        // terminal end up the same. An empty name is refused, as for the output terminals.
        const std::string term = Sim().CanonicalTerminal(t.Device(), data, ok);
        if (!ok || term.empty()) return c.Fail(kTerminalNotFound, "Terminal: " + Str(data));
        t.PauseSource = term;
        return 0;
      });
}

int32_t DAQmxSetDigLvlPauseTrigWhen(TaskHandle taskHandle, int32_t data) {
  return OnTask(
      "DAQmxSetDigLvlPauseTrigWhen", taskHandle, [&](Call& c) { c.Int(data); },
      [&](Call& c, Task& t) {
        if (t.Started()) return c.Fail(kTaskRunning);
        if (data != DAQmx_Val_High && data != DAQmx_Val_Low)
          return c.Fail(kInvalidAttributeValue,
                        "Property: DAQmx_DigLvl_PauseTrig_When\nRequested Value: " + std::to_string(data));
        t.PauseWhen = data;
        return 0;
      });
}

#ifndef DAQMXSIM_WITHOUT_SOFTWARE_TRIGGER
// (A variant of the library built without this entry point lets the binding's tests see an
// incomplete library.)
int32_t DAQmxSendSoftwareTrigger(TaskHandle taskHandle, int32_t triggerID) {
  // Always refused. In a library built without this function the declaration near the top of the
  // file remains, which does no harm as nothing here calls it; only the symbol is absent when the
  // binding looks for it.
  return OnTask(
      "DAQmxSendSoftwareTrigger", taskHandle, [&](Call& c) { c.Int(triggerID); },
      [&](Call& c, Task&) {
        return c.Fail(kPropertyNotSupported, "Software Trigger: " + std::to_string(triggerID) +
                                                 "\nThe device offers no software triggers.");
      });
}
#endif

// ---- Control ----------------------------------------------------------------------------------------

int32_t DAQmxSim_Configure(const char* Text, char* Error, int32_t ErrorSize) {
  return Guarded([&] {
    std::string error;
    const int32_t r = Sim().Configure(Str(Text), error);
    // The message is written only on failure, so after success the buffer holds whatever it held
    // before. A message that does not fit is cut short and terminated, and the result remains that
    // of Configure, not of the copy.
    if (r != 0 && Error != nullptr && ErrorSize > 0) CopyText(error, Error, static_cast<uint32_t>(ErrorSize));
    return r;
  });
}

int32_t DAQmxSim_Reset() {
  // Only the scan box is named; the other keys are left to their defaults. The error text is not
  // asked for, as this text is fixed.
  return DAQmxSim_Configure("[Dev1]\nScanBox = yes\n", nullptr, 0);
}

int32_t DAQmxSim_Set(const char* Device, const char* Key, const char* Value) {
  return Guarded([&] { return Sim().Set(Str(Device), Str(Key), Str(Value)); });
}

double DAQmxSim_GetAO(const char* Channel) {
  // Cannot use Guarded, whose status codes would be taken for a voltage; NaN marks the failure
  // instead, the same answer as for an unknown output.
  try {
    return Sim().GetAO(Str(Channel));
  } catch (...) {
    return std::nan("");
  }
}

int32_t DAQmxSim_GetLine(const char* Line) {
  return Guarded([&] { return Sim().GetLine(Str(Line)); });
}

int32_t DAQmxSim_SetLine(const char* Line, int32_t Level) {
  return Guarded([&] { return Sim().SetLine(Str(Line), Level); });
}

int32_t DAQmxSim_SetAnalogInput(const char* Channel, const double* Values, int32_t Count) {
  return Guarded([&] { return Sim().SetAnalogInput(Str(Channel), Values, Count); });
}

int32_t DAQmxSim_GetBoxRegister(const char* Device, int32_t Bank, int32_t Reg) {
  // Reading and writing a register share one function of the simulator: a null value pointer means
  // read, and DAQmxSim_SetBoxRegister passes the address of its value to write.
  return Guarded([&] { return Sim().BoxRegister(Str(Device), Bank, Reg, nullptr); });
}

int32_t DAQmxSim_SetBoxRegister(const char* Device, int32_t Bank, int32_t Reg, int32_t Value) {
  return Guarded([&] { return Sim().BoxRegister(Str(Device), Bank, Reg, &Value); });
}

int32_t DAQmxSim_BoxWriteCount(const char* Device) {
  return Guarded([&] { return Sim().BoxWriteCount(Str(Device)); });
}

int32_t DAQmxSim_InjectError(const char* Function, int32_t Code, int32_t Skip, int32_t Count) {
  return Guarded([&] { return Sim().InjectError(Str(Function), Code, Skip, Count); });
}

void DAQmxSim_ClearFaults() {
  // Guarded expects a body with a status, hence the `return 0`. As the call returns nothing, an
  // exception is swallowed here without notice; the other void calls are built alike.
  Guarded([&] {
    Sim().ClearFaults();
    return 0;
  });
}

int32_t DAQmxSim_FailTask(const char* TaskName, int32_t Code) {
  return Guarded([&] { return Sim().FailTask(Str(TaskName), Code); });
}

void DAQmxSim_SetTimeScale(double WallSecondsPerDeviceSecond) {
  Guarded([&] {
    Sim().SetTimeScale(WallSecondsPerDeviceSecond);
    return 0;
  });
}

int32_t DAQmxSim_WaitIdle(double TimeoutSeconds) {
  return Guarded([&] { return Sim().WaitIdle(TimeoutSeconds); });
}

int32_t DAQmxSim_TaskCount() {
  return Guarded([&] { return Sim().TaskCount(); });
}

int32_t DAQmxSim_TaskState(const char* TaskName) {
  return Guarded([&] { return Sim().TaskStateOf(Str(TaskName)); });
}

int32_t DAQmxSim_GetJournal(char* Buffer, int32_t* Length) {
  return Guarded([&] {
    if (Length == nullptr) return -1;
    // Works on a copy, so the size compared and the bytes copied belong to the same state of the
    // journal even if other threads go on making calls.
    const std::string journal = Sim().Journal();
    if (Buffer == nullptr) {
      *Length = static_cast<int32_t>(journal.size() + 1);
      return 0;
    }
    // A caller asks for the length and then for the text: a journal of 30 bytes answers 31 and
    // needs a buffer of 31. If it has grown between the two calls the result is -1, with Length
    // and Buffer untouched, and the caller has to ask again for the length.
    if (*Length < static_cast<int32_t>(journal.size() + 1)) return -1;
    std::memcpy(Buffer, journal.c_str(), journal.size() + 1);
    return 0;
  });
}

void DAQmxSim_ClearJournal() {
  Guarded([&] {
    Sim().ClearJournal();
    return 0;
  });
}

int64_t DAQmxSim_WriteCount() {
  // Has its own handlers because Guarded would narrow the 64-bit result to 32 bits.
  try {
    return Sim().WriteCount();
  } catch (...) {
    return 0;
  }
}

int32_t DAQmxSim_WriteInfo(int64_t Index, char* Task, int32_t TaskSize, char* Channels, int32_t ChannelsSize,
                           int32_t* Kind, int32_t* NumChannels, int64_t* SampsPerChan) {
  return Guarded([&] {
    // Record returns a pointer into the simulator's own list, from which old records are dropped
    // as new ones arrive, so the lock must be held until everything has been copied out. It is a
    // plain std::mutex: calling something from here that locks it again on the same thread would
    // be undefined.
    std::lock_guard<std::mutex> lock(Sim().Mutex());
    const WriteRecord* r = Sim().Record(Index);
    if (r == nullptr) return -1;
    // Inside this function the parameters Task and Kind hide the types of the same names. Every
    // output is optional, and a name that does not fit is cut short while the result stays 0.
    if (Task != nullptr && TaskSize > 0) CopyText(r->TaskName, Task, static_cast<uint32_t>(TaskSize));
    if (Channels != nullptr && ChannelsSize > 0)
      CopyText(r->ChannelNames, Channels, static_cast<uint32_t>(ChannelsSize));
    if (Kind != nullptr) *Kind = r->RecordKind;
    if (NumChannels != nullptr) *NumChannels = r->NumChannels;
    if (SampsPerChan != nullptr) *SampsPerChan = r->SampsPerChan;
    return 0;
  });
}

int64_t DAQmxSim_WriteValues(int64_t Index, double* Values, int64_t Count) {
  try {
    std::lock_guard<std::mutex> lock(Sim().Mutex());
    const WriteRecord* r = Sim().Record(Index);
    if (r == nullptr) return -1;
    const int64_t total = static_cast<int64_t>(r->Values.size());
    // Copies no more than the record holds and no more than the caller has room for, but returns
    // the full number in either case. A record of 2 channels with 1000 samples gives 2000; with
    // Count 500 only the first 500 samples of channel 0 are copied. A call with null Values is
    // thus a way to ask for the size.
    if (Values != nullptr && Count > 0) std::copy_n(r->Values.begin(), std::min(Count, total), Values);
    return total;
  } catch (...) {
    return -1;
  }
}

void DAQmxSim_SetRecording(int32_t On) {
  Guarded([&] {
    // Any non-zero value turns recording on, not just 1.
    Sim().SetRecording(On != 0);
    return 0;
  });
}

}  // extern "C"
