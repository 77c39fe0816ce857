/*
 * Simulates data acquisition tasks whose inputs are computed from what the outputs generate. A
 * Call holds the simulator's mutex for one API call, journals it and turns a negative status into
 * the thread's error text. StartTask reserves the resources and either arms the task or hands it
 * to BeginRun, which starts it together with the tasks armed on its terminals, applies outputs,
 * then prepares inputs and queues the finishes. A worker thread takes the finishes when due and
 * runs the done callbacks with the mutex released. Waiting calls release the mutex too, so they
 * look their task up again by id.
 */
#include "devices/daqmxsim/Simulator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "devices/SimulationConfig.h"
#include "devices/daqmxsim/Errors.h"
#include "libs/simbench/SimBench.h"
#include "libs/simbench/SimBench.h"

namespace daqmxsim {

namespace {

// Counts the sample values of recorded writes. Record drops the oldest writes beyond this, but
// keeps the newest even if it alone is larger.
constexpr size_t kRecordCapBytes = size_t{64} << 20;
constexpr size_t kJournalLines = 200000;
// Bounds the recursion through terminals and the tasks that drive them: counters that clock each
// other in a ring end as not driven, with rate 0.
constexpr int kMaxDepth = 8;

// Done sets this on a negative status and leaves it alone otherwise, so a thread can still fetch
// the text of its last failure after later calls succeeded.
thread_local std::string tLastError;

using vsk::simconfig::Lower;
using vsk::simconfig::ParseBool;
using vsk::simconfig::ParseReal;
using vsk::simconfig::ParseUnsigned;
using vsk::simconfig::SplitList;
using vsk::simconfig::Trim;

// The 1e15 limit keeps the cast well within int64_t; NaN and infinity fail isfinite and are left
// to to_chars.
std::string Shortest(double v) {
  // Whole numbers as integers ("1000000", not "1e+06"), everything else in the shortest exact form.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
    return std::to_string(static_cast<int64_t>(v));
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}

// "ao0", "ao0:2", "port0/line3:5", "port1" ... into canonical single resources; empty on a fault.
bool ParseNumber(std::string_view text, int& n) {
  // Four characters at most cannot overflow an int, and the pointer test refuses trailing text
  // such as "3x". from_chars takes a minus sign, so `n` can come out negative.
  if (text.empty() || text.size() > 4) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Turns "ao0:2" into 0, 1, 2 and "line5:3" into 5, 4, 3. The order is kept because it becomes the
// order of the task's signals. `out` is touched only after both ends have passed the checks.
bool ExpandRange(std::string_view prefix, std::string_view rest, int limit, std::vector<int>& out) {
  if (rest.substr(0, prefix.size()) != prefix) return false;
  rest.remove_prefix(prefix.size());
  const size_t colon = rest.find(':');
  int first = 0, last = 0;
  // Without a colon this substr takes the whole rest, and the range is the single number.
  if (!ParseNumber(rest.substr(0, colon), first)) return false;
  last = first;
  if (colon != std::string_view::npos && !ParseNumber(rest.substr(colon + 1), last)) return false;
  if (first < 0 || last < 0 || first >= limit || last >= limit) return false;
  for (int i = first; first <= last ? i <= last : i >= last; i += first <= last ? 1 : -1) out.push_back(i);
  return true;
}

// Returns 0 for a port the device does not have; AddChannels and LineSlot rely on that to refuse
// it.
int PortLines(int port) {
  return port == 0 ? 32 : (port == 1 || port == 2 ? 8 : 0);
}

// Slots are spaced 32 to a port, however many lines the port has: port1/line0 is slot 32 and
// port2/line7 is slot 71. LineSlot goes the other way, and Device::Lines is indexed by slot.
std::string LineName(int slot) {
  return "port" + std::to_string(slot / 32) + "/line" + std::to_string(slot % 32);
}

// Each channel kind's name in messages and its subsystem as the device's terminals name it
// ("ao/StartTrigger"); counters have no subsystem terminals of their own.
struct TKindNames {
  Kind Which;
  const char* Name;
  const char* Subsystem;
};
constexpr TKindNames kKindNames[] = {
    {Kind::AI, "analog input", "ai"},   {Kind::AO, "analog output", "ao"}, {Kind::DI, "digital input", "di"},
    {Kind::DO, "digital output", "do"}, {Kind::CI, "counter input", ""},   {Kind::CO, "counter output", ""},
};

// Returns a reference to static storage for every input. Kind::None, the kind of a task without
// channels, gets an empty subsystem and so no terminals.
const TKindNames& NamesOf(Kind k) {
  static constexpr TKindNames none{Kind::None, "none", ""};
  for (const TKindNames& n : kKindNames)
    if (n.Which == k) return n;
  return none;
}

const char* KindName(Kind k) {
  return NamesOf(k).Name;
}

const char* Subsystem(Kind k) {
  return NamesOf(k).Subsystem;
}

// "/dev1/ao/sampleclock" for a sample-clocked analogue output on Dev1, and so on; "" for a task
// without a sample clock of its own.
std::string SampleClockTerminal(const Task& t) {
  // Built in the same lower-case form that CanonicalTerminal gives, since terminals are compared
  // as plain strings.
  const std::string sub = Subsystem(t.TaskKind());
  if (sub.empty() || t.TaskTiming != Timing::SampleClock) return {};
  return "/" + Lower(t.Device()) + "/" + sub + "/sampleclock";
}

bool IsLineKind(Kind k) {
  return k == Kind::DI || k == Kind::DO;
}

// The kinds that, when sample-clocked, StartTask refuses to start before something has been
// written.
bool IsOutputKind(Kind k) {
  return k == Kind::AO || k == Kind::DO || k == Kind::CO;
}

// Terminals of a device by their lower-case local names.
bool KnownTerminal(const std::string& local) {
  static const std::set<std::string> fixed{"20mhztimebase",   "100khztimebase",  "80mhztimebase",
                                           "100mhztimebase",  "ao/sampleclock",  "ao/starttrigger",
                                           "ai/sampleclock",  "ai/starttrigger", "di/sampleclock",
                                           "di/starttrigger", "do/sampleclock",  "do/starttrigger"};
  if (fixed.count(local)) return true;
  int n = 0;
  // Accepts pfi0 to pfi15.
  if (local.rfind("pfi", 0) == 0 && ParseNumber(std::string_view(local).substr(3), n))
    return n >= 0 && n < 16;
  // "ctr", one digit and "internaloutput" make 18 characters; the digit is checked on its own and
  // must be 0 to 3.
  if (local.rfind("ctr", 0) == 0 && local.size() == 18 && local.substr(4) == "internaloutput")
    return local[3] >= '0' && local[3] <= '3';
  return false;
}

// A result of 0 means that the terminal is no timebase, and callers go on to look for a task that
// drives it.
double TimebaseRate(const std::string& local) {
  if (local == "20mhztimebase") return 20e6;
  if (local == "100khztimebase") return 1e5;
  if (local == "80mhztimebase") return 80e6;
  if (local == "100mhztimebase") return 100e6;
  return 0.0;
}

// "/dev1/pfi2" into "dev1" and "pfi2".
std::pair<std::string, std::string> SplitTerminal(const std::string& canonical) {
  // The search starts behind the leading slash and stops at the next one, so
  // "/dev1/ao/sampleclock" gives "dev1" and "ao/sampleclock". The empty name of the onboard clock
  // gives two empty strings.
  const size_t slash = canonical.find('/', 1);
  if (canonical.empty() || slash == std::string::npos) return {};
  return {canonical.substr(1, slash - 1), canonical.substr(slash + 1)};
}

}  // namespace

// Codes without a sentence of their own can arrive through InjectError or FailTask; negative ones
// then get the general text.
const char* ErrorText(int32_t code) {
  switch (code) {
    case kInvalidAttributeValue:
      return "Requested value is not a supported value for this property. The property value may be invalid "
             "because it conflicts with another property.";
    case kInvalidTask:
      return "Task specified is invalid or does not exist.";
    case kDuplicateTask:
      return "Task name specified conflicts with an existing task name.";
    case kPhysicalChanDoesNotExist:
      return "Physical channel specified does not exist on this device.";
    case kInvalidDeviceID:
      return "Device identifier is invalid.";
    case kStringBufferTooSmall:
      return "Buffer is too small to fit the string.";
    case kReadBufferTooSmall:
      return "Buffer is too small to fit read data.";
    case kSamplesNotYetAvailable:
      return "Some or all of the samples requested have not yet been acquired.";
    case kPropertyNotSupported:
      return "Specified property is not supported by the device or is not applicable to the task.";
    case kOutputBufferEmpty:
      return "Generation cannot be started, because the output buffer is empty.";
    case kTimeout:
      return "Specified operation did not complete, because the specified timeout expired.";
    case kNoChansInTask:
      return "Specified operation cannot be performed when there are no channels in the task.";
    case kTaskRunning:
      return "Specified operation cannot be performed while the task is running.";
    case kChanNotInTask:
      return "Specified channel is not in the task.";
    case kWrongChannelType:
      return "The operation does not fit the type of the channels in the task.";
    case kWaitUntilDoneTimeout:
      return "Wait Until Done did not indicate that the task was done within the specified timeout.";
    case kAOValueOutOfRange:
      return "Attempted writing analog data that is too large or too small.";
    case kDigitalLinesReserved:
      return "Requested operation could not be performed, because the specified digital lines are either "
             "reserved or the device is not present in NI-DAQmx.";
    case kResourceReserved:
      return "The specified resource is reserved. The operation could not be completed as specified.";
    case kTerminalNotFound:
      return "Terminal could not be found on the device.";
    case kDeviceNotPresent:
      return "The specified device is not present or is not active in the system.";
    case kTaskNotLoadable:
      return "Task cannot be loaded, because no task of that name is saved.";
    default:
      return code < 0 ? "An error occurred in the simulated device." : "No error.";
  }
}

// ---- InputSource, Task --------------------------------------------------------------------------

double InputSource::Sample(uint64_t k) const {
  // Constant already contains the feedback gain, as PrepareInputs multiplies it in; the wave is
  // stored raw and gets the gain here.
  if (!HasWave) return Constant;
  // With a delay of 3, samples 0 to 2 still show the level before the start and sample 3 shows
  // Wave[0]. Past the end a periodic wave wraps, so index 6 of a 4-sample wave is Wave[2], while a
  // finite one holds its last value.
  const int64_t i = static_cast<int64_t>(k) - Delay;
  if (i < 0 || Wave.empty()) return Gain * Before;
  const size_t n = Wave.size();
  const size_t at = static_cast<size_t>(i);
  return Gain * (at < n ? Wave[at] : (Periodic ? Wave[at % n] : Wave.back()));
}

// The first channel's device stands for the whole task in trigger names, terminals and outputs.
// The static empty string lets a task without channels return a reference as well.
const std::string& Task::Device() const {
  static const std::string none;
  return Chans.empty() ? none : Chans.front().Device;
}

// Tells how many value rows a read or write of the task has. A counter output has two, high ticks
// then low ticks; a digital channel has one per line, so a single channel over port1 counts 8.
size_t Task::Signals() const {
  if (TaskKind() == Kind::CO) return Chans.size() * 2;
  if (!IsLineKind(TaskKind())) return Chans.size();
  size_t n = 0;
  for (const Channel& c : Chans) n += c.Lines.size();
  return n;
}

// ---- Call ---------------------------------------------------------------------------------------

Call::Call(Simulator& sim, const char* function, bool journal)
    : FSim(sim), FLock(sim.FMutex), FFunction(function), FLine(function), FJournal(journal) {
  // The mutex is already held here, because the lock is a member initialised before the body. It
  // stays held until the Call is destroyed, except while a call waits on FStateChanged.
  SimBench_Entered(function);
}

// A path that reported no result counts as success. The body runs before the members are
// destroyed, so this last journal entry is still made under the lock.
Call::~Call() {
  if (!FDone) Done(0);
}

// A null pointer is written without quotes, which keeps it apart from a real string that reads
// (null).
Call& Call::Text(const char* text) {
  FLine += text != nullptr ? " \"" + std::string(text) + "\"" : std::string(" (null)");
  return *this;
}

Call& Call::Int(int64_t value) {
  FLine += " " + std::to_string(value);
  return *this;
}

Call& Call::Real(double value) {
  FLine += " " + Shortest(value);
  return *this;
}

// The handle is the task's id in a pointer's clothing and is looked up, not dereferenced; the
// handle of a cleared task is therefore journalled by its number.
Call& Call::Handle(TaskHandle task) {
  const uint64_t id = reinterpret_cast<uintptr_t>(task);
  if (Task* t = FSim.ById(id))
    FLine += " \"" + t->Name + "\"";
  else
    FLine += " (task " + std::to_string(id) + ")";
  return *this;
}

int32_t Call::Injected() {
  // With Skip 2 and Count 1 the first two calls pass, the third fails and the rule is spent. A
  // negative Count is not counted down and fails from then on without end. A rule that is still
  // skipping does not stop the search, so a later rule for the same function can fail the same
  // call.
  for (Fault& f : FSim.FFaults) {
    if (f.Function != FFunction || f.Count == 0) continue;
    if (f.Skip > 0) {
      --f.Skip;
      continue;
    }
    if (f.Count > 0) --f.Count;
    return Fail(f.Code, "Simulated failure of " + FFunction + ".");
  }
  return 0;
}

// Only notes the detail and hands the code back. The error text is put together when the caller
// passes that code to Done, and a later Fail replaces the detail, even with an empty one.
int32_t Call::Fail(int32_t code, const std::string& detail) {
  FDetail = detail;
  return code;
}

int32_t Call::Done(int32_t status) {
  // Set first, so that the destructor does not finish the call a second time.
  FDone = true;
  if (status != 0) FLine += " -> " + std::to_string(status);
  if (FJournal) FSim.Journal(FLine);
  // A positive status is journalled like an error but leaves the thread's error text as it was.
  if (status < 0) {
    std::string text = ErrorText(status);
    if (!FDetail.empty()) text += "\n" + FDetail;
    if (!FTaskName.empty()) text += "\n\nTask Name: " + FTaskName;
    text += "\n\nStatus Code: " + std::to_string(status);
    tLastError = text;
  }
  return status;
}

// Refers to the calling thread's own string, which that thread's next failing call overwrites.
const std::string& LastErrorText() {
  return tLastError;
}

// ---- Simulator: configuration and control --------------------------------------------------------

Simulator& Sim() {
  // Built on first use, with the language making concurrent first calls wait. Its destructor runs
  // at program exit and joins the worker.
  static Simulator sim;
  return sim;
}

Simulator::Simulator() {
  std::string error;
  // The built-in device comes first, so a refused text from the environment still leaves Dev1 in
  // place: ApplyConfig changes nothing on a fault and replaces the whole set on success. No lock
  // is taken, as no other thread can have the object yet.
  ApplyConfig("[Dev1]\nScanBox = yes\n", error);
  vsk::simconfig::ApplyConfigFromEnvironment(
      "DAQmxSim", "VESKARON_DAQMX_SIM_CONFIG",
      [&](const std::string& text) { return ApplyConfig(text, error) == 0 ? std::string() : error; });
}

Simulator::~Simulator() {
  {
    // FQuit changes under the mutex, so the worker cannot miss it between testing it and going to
    // sleep. The lock must be gone before the join, since the worker needs the mutex to wake up
    // and leave.
    std::lock_guard<std::mutex> lock(FMutex);
    FQuit = true;
  }
  FWake.notify_all();
  // The worker exists only once something has been scheduled.
  if (FThread.joinable()) FThread.join();
}

// The locked way into ApplyConfig, which itself takes no lock.
int32_t Simulator::Configure(const std::string& text, std::string& error) {
  std::lock_guard<std::mutex> lock(FMutex);
  return ApplyConfig(text, error);
}

namespace {

// One "Key = Value" of a device's section; "" or the reason it was refused.
std::string SetDeviceKey(Device& d, const std::string& key, const std::string& value) {
  // Keys take effect in the order given, which matters for the box: its keys are refused until
  // ScanBox = yes has created it.
  const std::string k = Lower(Trim(key));
  uint64_t u = 0;
  double r = 0;
  bool b = false;
  if (k == "producttype") {
    d.ProductType = value;
  } else if (k == "productnum" || k == "serialnum") {
    if (!ParseUnsigned(value, u) || u > UINT32_MAX) return k + " must be a 32-bit number";
    (k == "productnum" ? d.ProductNum : d.SerialNum) = static_cast<uint32_t>(u);
  } else if (k == "present") {
    if (!ParseBool(value, d.Present)) return "Present is yes or no";
  } else if (k == "reserved") {
    d.ReservedElsewhere.clear();
    // The new list replaces the old one. Entries are kept in the form that Reserve builds, for
    // example "dev1/port0/line3", and match there by exact comparison.
    for (const std::string& item : SplitList(value)) d.ReservedElsewhere.insert(Lower(d.Name + "/" + item));
  } else if (k == "externalclock") {
    if (!ParseReal(value, r) || r < 0) return "ExternalClock must be hertz not below 0";
    d.ExternalClock = r;
  } else if (k == "feedbackgain") {
    if (!ParseReal(value, r)) return "FeedbackGain must be a number";
    d.FeedbackGain = r;
  } else if (k == "umpervoltx" || k == "umpervolty" || k == "umpervoltz") {
    if (!ParseReal(value, r)) return key + " must be a number";
    // The last letter picks the axis: x, y and z give 0, 1 and 2, the outputs ao0 to ao2.
    d.UmPerVolt[k.back() - 'x'] = r;
  } else if (k == "feedbackdelay") {
    if (!ParseUnsigned(value, u) || u > 1000000) return "FeedbackDelay must be a number of samples";
    d.FeedbackDelay = static_cast<int64_t>(u);
  } else if (k == "electronicsdelayus") {
    if (!ParseReal(value, r) || r < 0) return "ElectronicsDelayUs must be microseconds not below 0";
    d.ElectronicsDelayUs = r;
  } else if (k == "scanbox") {
    if (!ParseBool(value, b)) return "ScanBox is yes or no";
    // Saying yes again keeps the present box with its registers and counters; it takes a no in
    // between to get a fresh one.
    if (b && !d.Box) {
      d.Box.emplace();
      // The box's error lines at their healthy levels; its select line is pulled up.
      for (int line : {7, 8, 22, 21, 18}) d.Lines[line] = 1;
    } else if (!b) {
      d.Box.reset();
    }
  } else if (k == "boxtype" || k == "boxversion" || k == "pllstatus") {
    if (!d.Box) return k + " needs ScanBox = yes first";
    if (!ParseUnsigned(value, u) || u > 255) return k + " must be a byte";
    if (k == "pllstatus")
      d.Box->Status = static_cast<uint8_t>(u);
    else
      d.Box->Poke(2, k == "boxtype" ? 0x6C : 0x6B, static_cast<uint8_t>(u));
  } else if (k == "boxserial") {
    if (!d.Box) return k + " needs ScanBox = yes first";
    if (!ParseUnsigned(value, u) || u > UINT32_MAX) return "BoxSerial must be a 32-bit number";
    // The serial number is stored with its highest byte first: 0x12345678 puts 0x12 into register
    // 0x6D and 0x78 into 0x70. Poke is used so that the box's write count does not move.
    for (int i = 0; i < 4; ++i)
      d.Box->Poke(2, static_cast<uint8_t>(0x6D + i), static_cast<uint8_t>(u >> (24 - 8 * i)));
  } else if (k == "pllbusyreads") {
    if (!d.Box) return k + " needs ScanBox = yes first";
    if (!ParseUnsigned(value, u) || u > 1000000) return "PLLBusyReads must be a count";
    // Each status read over the link takes one off, so the status byte reads busy this many times
    // before Status shows.
    d.Box->BusyReads = static_cast<int32_t>(u);
  } else {
    return "unknown key " + key;
  }
  return {};
}

// One "Key = Value" before the first section.
std::string SetGlobalKey(double& scale, uint32_t (&version)[3], const std::string& key,
                         const std::string& value) {
  // Works on references because ApplyConfig passes its trial values and Set passes the simulator's
  // own members.
  const std::string k = Lower(Trim(key));
  if (k == "timescale") {
    double r = 0;
    if (!ParseReal(value, r) || r < 0) return "TimeScale must be a number not below 0";
    scale = r;
  } else if (k == "version") {
    unsigned a = 0, b = 0, c = 0;
    char end = 0;
    // The trailing %c catches leftovers: "21.3.0" converts three items and passes, "21.3.0b"
    // converts four and is refused. `version` is written only after that test.
    if (std::sscanf(value.c_str(), "%u.%u.%u%c", &a, &b, &c, &end) != 3)
      return "Version is major.minor.update";
    version[0] = a, version[1] = b, version[2] = c;
  } else {
    return "unknown key " + key;
  }
  return {};
}

}  // namespace

int32_t Simulator::ApplyConfig(const std::string& text, std::string& error) {
  // The text is parsed into locals first, so a fault anywhere in it leaves devices, tasks and
  // settings as they were.
  std::vector<Device> devices;
  double scale = 1.0;
  uint32_t version[3] = {21, 3, 0};
  error = vsk::simconfig::ParseConfigText(
      text,
      [&](const std::string& name) {
        // A name counts as taken without regard to case, as FindDevice would reach only the first
        // of two such devices.
        Device d;
        d.Name = name;
        std::string fault;
        for (const Device& other : devices)
          if (Lower(other.Name) == Lower(d.Name)) fault = "device " + d.Name + " twice";
        devices.push_back(std::move(d));
        return fault;
      },
      [&](const std::string& key, const std::string& value) {
        // Keys that come before the first section belong to the simulator, later ones to the
        // section opened last.
        return devices.empty() ? SetGlobalKey(scale, version, key, value)
                               : SetDeviceKey(devices.back(), key, value);
      });
  if (!error.empty()) return -1;
  // Tasks go before the devices do: their channels, reservations and queued finishes belong to the
  // old set. From here on nothing can fail.
  DropAllTasks();
  FDevices = std::move(devices);
  FTimeScale = scale;
  std::copy(version, version + 3, Version);
  FJournal.clear();
  FRecords.clear();
  FRecordsBase = 0;
  FRecordBytes = 0;
  FFaults.clear();
  // The count behind generated names starts over, but FNextId does not, so a handle from before
  // the change cannot match a task made after it.
  FUnnamed = 0;
  return 0;
}

int32_t Simulator::Set(const std::string& device, const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(FMutex);
  // An empty device name addresses the simulator's own keys, TimeScale and Version.
  if (device.empty()) return SetGlobalKey(FTimeScale, Version, key, value).empty() ? 0 : -1;
  Device* d = FindDevice(device);
  if (d == nullptr) return -1;
  // Applied to a copy, so that a refused value changes nothing.
  Device changed = *d;
  // A sample-clocked task that is already running keeps the gains and delays that PrepareInputs
  // copied at its start; the new value counts from the next start.
  if (!SetDeviceKey(changed, key, value).empty()) return -1;
  *d = std::move(changed);
  return 0;
}

// Names match without regard to case. The pointer leads into FDevices and is good only until a new
// configuration is applied, so it must not outlive the caller's hold on the mutex.
Device* Simulator::FindDevice(const std::string& name) {
  const std::string l = Lower(name);
  for (Device& d : FDevices)
    if (Lower(d.Name) == l) return &d;
  return nullptr;
}

namespace {
// "Dev1/ao0" or "/Dev1/port0/line10" into the device name and the rest in lower case.
std::pair<std::string, std::string> SplitPhysical(std::string_view entry) {
  // One leading slash is dropped. The device name keeps its case for use in messages. A name
  // without a slash leaves the second part empty, which the channel and line parsers refuse.
  entry = Trim(entry);
  if (!entry.empty() && entry.front() == '/') entry.remove_prefix(1);
  const size_t slash = entry.find('/');
  if (slash == std::string_view::npos) return {std::string(entry), std::string()};
  return {std::string(entry.substr(0, slash)), Lower(entry.substr(slash + 1))};
}

// Gives the index into Device::Lines, or -1: "port1/line2" is 1 * 32 + 2 = 34.
int LineSlot(const std::string& rest) {
  int port = 0, line = 0;
  if (std::sscanf(rest.c_str(), "port%d/line%d", &port, &line) != 2) return -1;
  // sscanf overlooks trailing text and leading zeros; building the name again and comparing
  // refuses "port0/line3x" and "port0/line03".
  if (rest != "port" + std::to_string(port) + "/line" + std::to_string(line)) return -1;
  if (line < 0 || line >= PortLines(port)) return -1;
  return port * 32 + line;
}
}  // namespace

double Simulator::GetAO(const std::string& channel) {
  std::lock_guard<std::mutex> lock(FMutex);
  const auto [device, rest] = SplitPhysical(channel);
  Device* d = FindDevice(device);
  int n = -1;
  // Three characters leave room for one digit, and 0 to 3 are taken. NaN tells an unknown channel
  // from an output at 0 V.
  if (d == nullptr || rest.size() != 3 || rest.rfind("ao", 0) != 0 || !ParseNumber(rest.substr(2), n) ||
      n > 3)
    return std::nan("");
  return d->AO[n];
}

int32_t Simulator::GetLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(FMutex);
  const auto [device, rest] = SplitPhysical(line);
  Device* d = FindDevice(device);
  const int slot = LineSlot(rest);
  return d == nullptr || slot < 0 ? -1 : d->Lines[slot];
}

int32_t Simulator::SetLine(const std::string& line, int32_t level) {
  std::lock_guard<std::mutex> lock(FMutex);
  const auto [device, rest] = SplitPhysical(line);
  Device* d = FindDevice(device);
  const int slot = LineSlot(rest);
  if (d == nullptr || slot < 0) return -1;
  // The level stands until it is set again or a digital output task drives the line.
  d->Lines[slot] = level != 0 ? 1 : 0;
  return 0;
}

int32_t Simulator::SetAnalogInput(const std::string& channel, const double* values, int32_t count) {
  std::lock_guard<std::mutex> lock(FMutex);
  const auto [device, rest] = SplitPhysical(channel);
  Device* d = FindDevice(device);
  int n = -1;
  if (d == nullptr || rest.rfind("ai", 0) != 0 || !ParseNumber(rest.substr(2), n) || n > 31 || count < 0 ||
      (count > 0 && values == nullptr))
    return -1;
  // An empty recording removes the old one, and the channel goes back to the feedback of the
  // outputs. The values are copied, and a sample-clocked task picks them up at its next start.
  if (count == 0)
    d->RecordedAI.erase(n);
  else
    d->RecordedAI[n] = std::vector<double>(values, values + count);
  return 0;
}

int32_t Simulator::BoxRegister(const std::string& device, int32_t bank, int32_t reg, const int32_t* write) {
  std::lock_guard<std::mutex> lock(FMutex);
  Device* d = FindDevice(device);
  if (d == nullptr || !d->Box || bank < 0 || bank > 255 || reg < 0 || reg > 255) return -1;
  // Without `write` this reads. Peek and Poke go straight to the stored bytes, so neither the
  // count of writes nor the busy countdown changes.
  if (write != nullptr) {
    if (*write < 0 || *write > 255) return -1;
    d->Box->Poke(static_cast<uint8_t>(bank), static_cast<uint8_t>(reg), static_cast<uint8_t>(*write));
    return 0;
  }
  return d->Box->Peek(static_cast<uint8_t>(bank), static_cast<uint8_t>(reg));
}

int32_t Simulator::BoxWriteCount(const std::string& device) {
  std::lock_guard<std::mutex> lock(FMutex);
  Device* d = FindDevice(device);
  // Counts register writes that came over the link, bank selects included.
  return d == nullptr || !d->Box ? -1 : d->Box->Writes;
}

int32_t Simulator::InjectError(const std::string& function, int32_t code, int32_t skip, int32_t count) {
  std::lock_guard<std::mutex> lock(FMutex);
  // A code of 0 would be a failure reported as success, so it is refused. A negative count is
  // allowed and stands for no limit.
  if (function.rfind("DAQmx", 0) != 0 || code == 0 || skip < 0) return -1;
  FFaults.push_back(Fault{function, code, skip, count});
  return 0;
}

void Simulator::ClearFaults() {
  std::lock_guard<std::mutex> lock(FMutex);
  FFaults.clear();
}

int32_t Simulator::FailTask(const std::string& name, int32_t code) {
  std::lock_guard<std::mutex> lock(FMutex);
  for (auto& [id, task] : FTasks) {
    if (Lower(task->Name) != Lower(name) || !task->Started()) continue;
    // The new generation voids the finish already queued. The state must be Running, or the worker
    // would drop the event, and a delay of 0 from the task's start is already past, so the failure
    // is delivered at once through the normal done path.
    ++task->Generation;
    task->State = TaskState::Running;
    Schedule(*task, 0.0, code);
    return 0;
  }
  return -1;
}

void Simulator::SetTimeScale(double scale) {
  std::lock_guard<std::mutex> lock(FMutex);
  // Wall seconds per device second: at 0.1 a one-second scan takes a tenth of a second, and at 0
  // finite tasks end as soon as the worker gets to them. Finishes already queued keep their due
  // time.
  if (scale >= 0 && std::isfinite(scale)) FTimeScale = scale;
}

// The time-out is in wall seconds and, unlike those of the API calls, is not scaled.
int32_t Simulator::WaitIdle(double timeoutSeconds) {
  std::unique_lock<std::mutex> lock(FMutex);
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
  // Idle means that no done callback is running and no event is due yet. A task whose finish lies
  // in the future does not count as work in hand.
  auto idle = [&] {
    if (FInFlight != 0) return false;
    if (FEvents.empty()) return true;
    return FEvents.top().Due > Clock::now();
  };
  while (!idle()) {
    // Waits in slices of at most 5 ms and tests again after each wake-up. Once the deadline has
    // passed, a last test decides the result.
    if (FStateChanged.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(5))) ==
            std::cv_status::timeout &&
        Clock::now() >= deadline)
      return idle() ? 0 : -1;
  }
  return 0;
}

int32_t Simulator::TaskCount() {
  std::lock_guard<std::mutex> lock(FMutex);
  return static_cast<int32_t>(FTasks.size());
}

int32_t Simulator::TaskStateOf(const std::string& name) {
  std::lock_guard<std::mutex> lock(FMutex);
  for (const auto& [id, task] : FTasks)
    if (Lower(task->Name) == Lower(name)) return static_cast<int32_t>(task->State);
  // 0 is returned for an unknown name, otherwise the number of the task's state.
  return 0;
}

std::string Simulator::Journal() {
  std::lock_guard<std::mutex> lock(FMutex);
  std::string out;
  for (const std::string& line : FJournal) out += line + "\n";
  return out;
}

void Simulator::ClearJournal() {
  std::lock_guard<std::mutex> lock(FMutex);
  FJournal.clear();
  FRecords.clear();
  // The indices of records start again from 0, so those obtained before are void.
  FRecordsBase = 0;
  FRecordBytes = 0;
}

int64_t Simulator::WriteCount() {
  std::lock_guard<std::mutex> lock(FMutex);
  // Includes the records dropped for space: with 3 dropped and 5 kept the count is 8, and indices
  // 3 to 7 can still be fetched.
  return FRecordsBase + static_cast<int64_t>(FRecords.size());
}

const WriteRecord* Simulator::Record(int64_t index) {
  // Takes no lock, so the caller must see to it that the records do not change while it uses the
  // pointer. A record dropped for space gives null, as does an index not reached yet.
  if (index < FRecordsBase || index >= FRecordsBase + static_cast<int64_t>(FRecords.size())) return nullptr;
  return &FRecords[static_cast<size_t>(index - FRecordsBase)];
}

void Simulator::SetRecording(bool on) {
  std::lock_guard<std::mutex> lock(FMutex);
  // Records made so far are kept when recording is switched off.
  FRecording = on;
}

void Simulator::Journal(std::string line) {
  FJournal.push_back(std::move(line));
  // The oldest line goes first, so a long run keeps its latest calls.
  if (FJournal.size() > kJournalLines) FJournal.pop_front();
}

void Simulator::Record(WriteRecord record) {
  if (!FRecording) return;
  // The same measure is added here and taken off below; were the two to differ, the running total
  // would drift away from what is held.
  FRecordBytes += record.Values.size() * sizeof(double);
  FRecords.push_back(std::move(record));
  while (FRecords.size() > 1 && FRecordBytes > kRecordCapBytes) {
    FRecordBytes -= FRecords.front().Values.size() * sizeof(double);
    FRecords.pop_front();
    // Moving the base along with each dropped record keeps the indices of the others unchanged.
    ++FRecordsBase;
  }
}

void Simulator::DropAllTasks() {
  // A done callback that is running is not waited for. The worker has copied what it needs and
  // does not touch the task again afterwards.
  FTasks.clear();
  FReservations.clear();
  while (!FEvents.empty()) FEvents.pop();
  // Wakes the calls that wait on a task; they look its id up again and fail with kInvalidTask.
  FStateChanged.notify_all();
}

// ---- Tasks and channels ------------------------------------------------------------------------

Task* Simulator::ById(uint64_t id) {
  const auto it = FTasks.find(id);
  return it == FTasks.end() ? nullptr : it->second.get();
}

Task* Simulator::Find(Call& call, TaskHandle handle, int32_t& status) {
  Task* t = ById(reinterpret_cast<uintptr_t>(handle));
  // The call is told its task before the status is settled, so that a later error text can name
  // it. `status` is 0 exactly when a task is returned.
  call.SetTask(t);
  status = t == nullptr ? call.Fail(kInvalidTask) : 0;
  return t;
}

int32_t Simulator::CreateTask(Call& call, const char* name, TaskHandle* handle) {
  if (handle == nullptr) return call.Fail(kInvalidAttributeValue, "No place for the task handle.");
  *handle = nullptr;
  std::string n = name != nullptr ? std::string(Trim(name)) : std::string();
  // Nameless tasks become _unnamedTask<0>, _unnamedTask<1> and so on.
  if (n.empty()) n = "_unnamedTask<" + std::to_string(FUnnamed++) + ">";
  // Task names must differ in more than case, because the control functions find tasks by name
  // that way.
  for (const auto& [id, task] : FTasks)
    if (Lower(task->Name) == Lower(n)) return call.Fail(kDuplicateTask, "Task Name: " + n);
  auto task = std::make_unique<Task>();
  // The id, not the address, becomes the handle. A handle kept after its task was cleared then
  // fails the lookup instead of pointing at freed memory.
  task->Id = FNextId++;
  task->Name = n;
  *handle = reinterpret_cast<TaskHandle>(static_cast<uintptr_t>(task->Id));
  FTasks.emplace(task->Id, std::move(task));
  return 0;
}

// Reads the whole list into `added` before touching the task, so a bad entry at the end leaves the
// task without the good ones before it. `prototype` carries the settings that the new channels
// share.
int32_t Simulator::AddChannels(Call& call, Task& task, Kind kind, const char* list, const char* name,
                               int32_t grouping, Channel prototype) {
  if (task.Started()) return call.Fail(kTaskRunning);
  if (task.TaskKind() != Kind::None && task.TaskKind() != kind)
    return call.Fail(kWrongChannelType, std::string("The task holds ") + KindName(task.TaskKind()) +
                                            " channels; " + KindName(kind) + " channels cannot join them.");
  if (list == nullptr) return call.Fail(kPhysicalChanDoesNotExist, "No physical channel given.");
  if (IsLineKind(kind) && grouping != DAQmx_Val_ChanPerLine && grouping != DAQmx_Val_ChanForAllLines)
    return call.Fail(kInvalidAttributeValue,
                     "Property: DAQmx_Chan_LineGrouping\nRequested Value: " + std::to_string(grouping));
  std::vector<Channel> added;
  for (const std::string& entry : SplitList(list)) {
    const auto [devName, rest] = SplitPhysical(entry);
    Device* d = FindDevice(devName);
    if (d == nullptr) return call.Fail(kInvalidDeviceID, "Device Specified: " + devName);
    if (!d->Present) return call.Fail(kDeviceNotPresent, "Device Specified: " + d->Name);
    std::vector<int> numbers;
    Channel c = prototype;
    c.ChanKind = kind;
    c.Device = d->Name;
    bool ok = false;
    switch (kind) {
      case Kind::AO:
        ok = ExpandRange("ao", rest, 4, numbers);
        break;
      case Kind::AI:
        ok = ExpandRange("ai", rest, 32, numbers);
        break;
      case Kind::CO:
      case Kind::CI:
        ok = ExpandRange("ctr", rest, 4, numbers);
        break;
      case Kind::DI:
      case Kind::DO: {
        int port = -1;
        // sscanf only fetches the port number. The comparison with the rebuilt prefix then refuses
        // spellings such as "port01".
        if (std::sscanf(rest.c_str(), "port%d", &port) == 1 && PortLines(port) > 0) {
          const std::string prefix = "port" + std::to_string(port);
          if (rest == prefix) {
            // A bare port stands for its whole width: port1 gives slots 32 to 39.
            for (int l = 0; l < PortLines(port); ++l) numbers.push_back(port * 32 + l);
            ok = true;
          } else if (rest.rfind(prefix + "/", 0) == 0) {
            std::vector<int> lines;
            ok =
                ExpandRange("line", std::string_view(rest).substr(prefix.size() + 1), PortLines(port), lines);
            for (int l : lines) numbers.push_back(port * 32 + l);
          }
        }
        break;
      }
      default:
        break;
    }
    if (!ok || numbers.empty())
      return call.Fail(kPhysicalChanDoesNotExist,
                       "Physical Channel Name: " + std::string(Trim(entry)) + "\nDevice: " + d->Name);
    // Grouping works per list entry: "port0/line0:2,port0/line4" gives two channels, of three
    // lines and of one, not a single channel of four.
    if (IsLineKind(kind) && grouping == DAQmx_Val_ChanForAllLines) {
      c.Lines = numbers;
      c.Physical = rest;
      added.push_back(c);
      continue;
    }
    // Otherwise each number becomes a channel of its own: "ao0:2" gives three.
    for (int n : numbers) {
      Channel one = c;
      if (IsLineKind(kind)) {
        one.Lines = {n};
        one.Physical = LineName(n);
      } else {
        one.Index = n;
        one.Physical = (kind == Kind::AO ? "ao" : kind == Kind::AI ? "ai" : "ctr") + std::to_string(n);
      }
      added.push_back(one);
    }
  }
  if (added.empty()) return call.Fail(kPhysicalChanDoesNotExist, "No physical channel given.");
  const std::string given = name != nullptr ? std::string(Trim(name)) : std::string();
  for (size_t i = 0; i < added.size(); ++i) {
    Channel& c = added[i];
    // A name given for several channels gets a running number: "Scan" for two of them becomes
    // Scan0 and Scan1. A single channel takes the name as it is, and without a name the physical
    // one serves.
    if (given.empty())
      c.Name = c.Device + "/" + c.Physical;
    else
      c.Name = added.size() == 1 ? given : given + std::to_string(i);
    if (kind == Kind::CO || kind == Kind::CI) {
      // A counter output puts its pulses on its internal output unless the caller chose a
      // terminal. A counter input measures at PFI8, whatever the prototype says.
      if (c.Term.empty())
        c.Term = "/" + Lower(c.Device) + "/ctr" + std::to_string(c.Index) + "internaloutput";
      if (kind == Kind::CI) c.Term = "/" + Lower(c.Device) + "/pfi8";
    }
  }
  // Channels joining a reserved task are reserved at once.
  const std::vector<Channel> before = task.Chans;
  task.Chans.insert(task.Chans.end(), added.begin(), added.end());
  if (task.State >= TaskState::Reserved) {
    // Reserve knows only whole tasks, so the old reservations are given up and the longer list is
    // requested. If that fails, the old channels are put back and reserved again; the mutex is
    // held throughout, so no other task can have taken them in between.
    Release(task);
    if (const int32_t r = Reserve(call, task); r != 0) {
      task.Chans = before;
      Reserve(call, task);
      return r;
    }
  }
  return 0;
}

// Brings a terminal to the form "/dev1/pfi2", in which the rest of the code compares terminals. An
// empty result with `ok` true means the onboard clock, so callers must look at `ok` and not at the
// string to find a fault.
std::string Simulator::CanonicalTerminal(const std::string& device, const char* terminal, bool& ok) const {
  ok = true;
  if (terminal == nullptr) return ok = false, std::string();
  std::string t = Lower(Trim(terminal));
  if (t.empty() || t == "onboardclock") return {};
  // A name with its device must name a configured device, which need not be the task's own:
  // "/Dev2/PFI0" on a Dev1 task is accepted when Dev2 exists.
  if (t.front() == '/') {
    const size_t slash = t.find('/', 1);
    if (slash == std::string::npos) return ok = false, std::string();
    const std::string dev = t.substr(1, slash - 1);
    bool known = false;
    for (const Device& d : FDevices) known = known || Lower(d.Name) == dev;
    if (!known || !KnownTerminal(t.substr(slash + 1))) return ok = false, std::string();
    return t;
  }
  // A bare "PFI2" belongs to the task's device, which is why the timing functions insist on
  // channels first.
  if (!KnownTerminal(t) || device.empty()) return ok = false, std::string();
  return "/" + Lower(device) + "/" + t;
}

// Checks all resources first and takes them afterwards, so a refusal leaves the table as it was.
int32_t Simulator::Reserve(Call& call, Task& task) {
  std::vector<std::string> resources;
  for (const Channel& c : task.Chans) {
    // Digital lines are reserved one by one even when they form a single channel, so two tasks may
    // share a port but not a line.
    if (IsLineKind(c.ChanKind))
      for (int l : c.Lines) resources.push_back(Lower(c.Device + "/" + LineName(l)));
    else
      resources.push_back(Lower(c.Device + "/" + c.Physical));
  }
  for (size_t i = 0; i < resources.size(); ++i) {
    const std::string& r = resources[i];
    const std::string device = r.substr(0, r.find('/'));
    Device* d = FindDevice(device);
    const auto it = FReservations.find(r);
    // What the task holds itself does not count as taken. A task reserved explicitly can thus be
    // started, which comes through here again.
    const bool taken = (d != nullptr && d->ReservedElsewhere.count(r) > 0) ||
                       (it != FReservations.end() && it->second != task.Id);
    if (!taken) continue;
    const bool line = r.find("/port") != std::string::npos;
    std::string detail = line ? "Lines Reserved: " : "Resource Reserved: ";
    detail += r;
    if (it != FReservations.end() && it->second != task.Id)
      if (const Task* owner = ById(it->second)) detail += "\nTask Holding It: " + owner->Name;
    return call.Fail(line ? kDigitalLinesReserved : kResourceReserved, detail);
  }
  for (const std::string& r : resources) FReservations[r] = task.Id;
  // The state is only ever raised here, so a committed task stays committed.
  if (task.State < TaskState::Reserved) task.State = TaskState::Reserved;
  return 0;
}

// Leaves the task's state alone; callers set it to match.
void Simulator::Release(Task& task) {
  for (auto it = FReservations.begin(); it != FReservations.end();)
    it = it->second == task.Id ? FReservations.erase(it) : std::next(it);
}

namespace {
// Looks at the devices of all channels. A task without channels passes, so StartTask tests for
// that separately.
bool DevicePresent(Simulator& sim, const Task& task) {
  for (const Channel& c : task.Chans) {
    const Device* d = sim.FindDevice(c.Device);
    if (d == nullptr || !d->Present) return false;
  }
  return true;
}
}  // namespace

// The refusals come before anything changes, apart from a finished task being wound up before the
// buffer and reservation checks.
int32_t Simulator::StartTask(Call& call, Task& task) {
  if (task.Started()) return call.Fail(kTaskRunning);
  if (task.Chans.empty()) return call.Fail(kNoChansInTask);
  if (!DevicePresent(*this, task)) return call.Fail(kDeviceNotPresent, "Device: " + task.Device());
  // A finished task can be started again without a stop in between; this returns it to its resting
  // state first.
  if (task.State == TaskState::Finished) StopTask(task);
  const Kind kind = task.TaskKind();
  // A sample-clocked output has nothing to play before its first write. An on-demand one may start
  // empty and be written while it runs.
  if (IsOutputKind(kind) && task.TaskTiming == Timing::SampleClock && task.Written == 0)
    return call.Fail(kOutputBufferEmpty);
  if (const int32_t r = Reserve(call, task); r != 0) return r;
  // With a trigger set the task only takes its place in line: BeginRun of the task that emits the
  // trigger sets it running.
  if (!task.StartTrigger.empty()) {
    task.State = TaskState::Armed;
    ++task.Generation;
    return 0;
  }
  BeginRun(task);
  return 0;
}

int32_t Simulator::StopTask(Task& task) {
  // Nothing is under way below Armed, so stopping such a task succeeds without effect.
  if (task.State < TaskState::Armed) return 0;
  if (task.BenchScan != 0) {
    SimBench_StopScan(task.BenchScan, SimBench_Now());
    task.BenchScan = 0;
  }
  // Makes the finish still in the queue stale, so the done callback is not started for a run that
  // was stopped.
  ++task.Generation;
  // The task falls back to the state that was asked for through TaskControl. If that was at least
  // Reserved the resources stay with it, otherwise they are freed for others.
  task.State = task.Explicit;
  if (task.State < TaskState::Reserved) Release(task);
  FStateChanged.notify_all();
  return 0;
}

int32_t Simulator::ClearTask(Task& task) {
  StopTask(task);
  // StopTask leaves explicit reservations in place, so they are removed here.
  Release(task);
  // Destroys the task, and the reference is dead afterwards. Calls waiting on it wake up and find
  // its id gone.
  FTasks.erase(task.Id);
  FStateChanged.notify_all();
  return 0;
}

int32_t Simulator::TaskControl(Call& call, Task& task, int32_t action) {
  switch (action) {
    case DAQmx_Val_Task_Start:
      return StartTask(call, task);
    case DAQmx_Val_Task_Stop:
      return StopTask(task);
    case DAQmx_Val_Task_Verify:
      return 0;
    case DAQmx_Val_Task_Commit:
    case DAQmx_Val_Task_Reserve: {
      if (task.Started()) return call.Fail(kTaskRunning);
      if (!DevicePresent(*this, task)) return call.Fail(kDeviceNotPresent, "Device: " + task.Device());
      if (const int32_t r = Reserve(call, task); r != 0) return r;
      const TaskState wanted = action == DAQmx_Val_Task_Commit ? TaskState::Committed : TaskState::Reserved;
      // Taking the higher state means that reserving a committed task does not lower it. Explicit
      // remembers the request for StopTask.
      task.State = std::max(task.State, wanted);
      task.Explicit = std::max(task.Explicit, wanted);
      return 0;
    }
    case DAQmx_Val_Task_Unreserve:
      if (task.Started()) return call.Fail(kTaskRunning);
      Release(task);
      // Explicit has to be lowered too, or a later stop would return the task to Reserved without
      // its resources.
      task.State = task.Explicit = TaskState::Verified;
      return 0;
    case DAQmx_Val_Task_Abort:
      // Abort differs from Unreserve in accepting a running task. StopTask comes first because it
      // sets the state itself, which the lines below then override.
      StopTask(task);
      Release(task);
      task.State = task.Explicit = TaskState::Verified;
      return 0;
    default:
      return call.Fail(kInvalidAttributeValue, "Task Control Action: " + std::to_string(action));
  }
}

// ---- Timing ----------------------------------------------------------------------------------------

int32_t Simulator::SampleClock(Call& call, Task& task, const char* source, double rate, int32_t edge,
                               int32_t mode, uint64_t samps) {
  // The arguments are checked before the first assignment, so a refused call leaves the earlier
  // timing in force.
  if (task.Started()) return call.Fail(kTaskRunning);
  if (task.Chans.empty()) return call.Fail(kNoChansInTask);
  bool ok = false;
  const std::string clock = CanonicalTerminal(task.Device(), source, ok);
  if (!ok) return call.Fail(kTerminalNotFound, "Terminal: " + std::string(source ? source : "(null)"));
  // Written as a negation so that NaN is refused along with zero and negative rates.
  if (!(rate > 0) || !std::isfinite(rate))
    return call.Fail(kInvalidAttributeValue,
                     "Property: DAQmx_SampClk_Rate\nRequested Value: " + Shortest(rate));
  // The edge is checked but not kept: the simulation does not tell clock edges apart.
  if (edge != DAQmx_Val_Rising && edge != DAQmx_Val_Falling)
    return call.Fail(kInvalidAttributeValue, "Property: DAQmx_SampClk_ActiveEdge");
  if (mode != DAQmx_Val_FiniteSamps && mode != DAQmx_Val_ContSamps && mode != DAQmx_Val_HWTimedSinglePoint)
    return call.Fail(kInvalidAttributeValue, "Property: DAQmx_SampQuant_SampMode");
  // A count of 0 is refused for finite runs alone, as the other modes do not end by count.
  if (mode == DAQmx_Val_FiniteSamps && samps == 0)
    return call.Fail(kInvalidAttributeValue, "Property: DAQmx_SampQuant_SampPerChan\nRequested Value: 0");
  task.TaskTiming = Timing::SampleClock;
  task.ClockSource = clock;
  task.Rate = rate;
  task.SampleMode = mode;
  task.SampsPerChan = samps;
  return 0;
}

int32_t Simulator::Implicit(Call& call, Task& task, Timing timing, int32_t mode, uint64_t samps) {
  if (task.Started()) return call.Fail(kTaskRunning);
  if (task.Chans.empty()) return call.Fail(kNoChansInTask);
  if (mode != DAQmx_Val_FiniteSamps && mode != DAQmx_Val_ContSamps && mode != DAQmx_Val_HWTimedSinglePoint)
    return call.Fail(kInvalidAttributeValue, "Property: DAQmx_SampQuant_SampMode");
  if (mode == DAQmx_Val_FiniteSamps && samps == 0)
    return call.Fail(kInvalidAttributeValue, "Property: DAQmx_SampQuant_SampPerChan\nRequested Value: 0");
  // The clock source and rate of an earlier SampleClock call stay as they were; timing of this
  // sort does not take its length from them.
  task.TaskTiming = timing;
  task.SampleMode = mode;
  task.SampsPerChan = samps;
  return 0;
}

int32_t Simulator::StartTrigger(Call& call, Task& task, const char* source, int32_t edge) {
  if (task.Started()) return call.Fail(kTaskRunning);
  if (task.Chans.empty()) return call.Fail(kNoChansInTask);
  bool ok = false;
  const std::string trigger = CanonicalTerminal(task.Device(), source, ok);
  // An empty canonical name stands for the onboard clock, which is a clock source but no trigger.
  if (!ok || trigger.empty())
    return call.Fail(kTerminalNotFound, "Terminal: " + std::string(source ? source : "(null)"));
  if (edge != DAQmx_Val_Rising && edge != DAQmx_Val_Falling)
    return call.Fail(kInvalidAttributeValue, "Property: DAQmx_DigEdge_StartTrig_Edge");
  task.StartTrigger = trigger;
  return 0;
}

// ---- Running ---------------------------------------------------------------------------------------

double Simulator::DeviceElapsed(const Task& task, Clock::time_point now) const {
  // At scale 0 any amount of device time counts as passed, so Available reports a clocked task's
  // full length at once.
  if (FTimeScale <= 0) return INFINITY;
  // Half a wall second at scale 0.1 is five device seconds.
  return std::chrono::duration<double>(now - task.StartWall).count() / FTimeScale;
}

Clock::time_point Simulator::WallAt(const Task& task, double deviceSeconds) const {
  // The inverse of DeviceElapsed. The cap of 1e9 seconds, some thirty years, keeps the conversion
  // to the clock's integer ticks from overflowing for very long tasks.
  const double wall = std::min(deviceSeconds * FTimeScale, 1e9);
  return task.StartWall + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wall));
}

// Tells whether something is making edges on the terminal now. Only running tasks drive their
// terminals, so the answer depends on which ones have been set running before the call.
bool Simulator::TerminalDriven(const std::string& terminal, int depth) const {
  // The onboard clock has an empty name and is there without any task.
  if (terminal.empty()) return true;
  if (depth > kMaxDepth) return false;
  const auto [dev, local] = SplitTerminal(terminal);
  if (TimebaseRate(local) > 0) return true;
  for (const auto& [id, t] : FTasks) {
    if (t->State != TaskState::Running || Lower(t->Device()) != dev) continue;
    if (t->TaskKind() == Kind::CO) {
      // The counter must itself be clocked, which is followed back from terminal to terminal.
      for (const Channel& c : t->Chans)
        if (c.Term == terminal && TaskClockDriven(*t, depth + 1)) return true;
    }
    if (SampleClockTerminal(*t) == terminal && TaskClockDriven(*t, depth + 1)) return true;
  }
  // ExternalClock is the signal fed in at PFI0; it is asked for last, when no task drives that
  // terminal.
  if (local == "pfi0") {
    for (const Device& d : FDevices)
      if (Lower(d.Name) == dev) return d.ExternalClock > 0;
  }
  return false;
}

// Gives 0 for a terminal without a known rate. That includes the empty name of the onboard clock,
// so a caller with a rate of its own has to fall back on that.
double Simulator::TerminalRate(const std::string& terminal, int depth) const {
  if (depth > kMaxDepth) return 0.0;
  const auto [dev, local] = SplitTerminal(terminal);
  if (const double r = TimebaseRate(local); r > 0) return r;
  for (const auto& [id, t] : FTasks) {
    if (t->State != TaskState::Running || Lower(t->Device()) != dev) continue;
    // A sample-clocked counter plays a table of pulse lengths and has no single rate, so it is
    // left out.
    if (t->TaskKind() == Kind::CO && t->TaskTiming != Timing::SampleClock) {
      for (const Channel& c : t->Chans)
        if (c.Term == terminal) {
          const double source = TerminalRate(c.Source, depth + 1);
          // A 20 MHz source with 1000 low and 1000 high ticks gives 20e6 / 2000 = 10 kHz. The cast
          // comes before the sum so that large tick counts add up as doubles.
          return source > 0 ? source / (static_cast<double>(c.LowTicks) + c.HighTicks) : 0.0;
        }
    }
    if (SampleClockTerminal(*t) == terminal) return t->Rate;
  }
  if (local == "pfi0") {
    for (const Device& d : FDevices)
      if (Lower(d.Name) == dev) return d.ExternalClock;
  }
  return 0.0;
}

bool Simulator::TaskClockDriven(const Task& task, int depth) const {
  // Counters live on the ticks of their sources, so their sample clock is not looked at. One
  // source without edges holds up the whole task.
  if (task.TaskKind() == Kind::CO || task.TaskKind() == Kind::CI) {
    for (const Channel& c : task.Chans)
      if (!c.Source.empty() && !TerminalDriven(c.Source, depth)) return false;
    return true;
  }
  if (task.TaskTiming != Timing::SampleClock) return true;
  // The depth goes on unchanged, because TerminalDriven has already added one for this step.
  return TerminalDriven(task.ClockSource, depth);
}

// Device seconds from start to finish, or -1 for a task that does not end by itself: one without
// clock edges, a continuous one, or an on-demand task other than a counter output. ClockDriven
// must have been set for this run.
double Simulator::TaskDuration(const Task& task) const {
  if (!task.ClockDriven) return -1.0;
  const Kind kind = task.TaskKind();
  if (kind == Kind::CO) {
    if (task.TaskTiming == Timing::SampleClock && task.SampleMode != DAQmx_Val_FiniteSamps) return -1.0;
    if (task.TaskTiming == Timing::Implicit && task.SampleMode != DAQmx_Val_FiniteSamps) return -1.0;
    double longest = 0.0;
    for (size_t c = 0; c < task.Chans.size(); ++c) {
      const Channel& ch = task.Chans[c];
      const double rate = TerminalRate(ch.Source, 0);
      double ticks = ch.InitialDelay;
      if (task.TaskTiming == Timing::SampleClock) {
        const std::vector<double>& high = task.Out[2 * c];
        const std::vector<double>& low = task.Out[2 * c + 1];
        if (high.empty()) return -1.0;
        double period = 0.0;
        for (size_t i = 0; i < high.size(); ++i) period += high[i] + low[i];
        // Whole passes through the table, then the rest. Five pulses from a table of 20 and 40
        // ticks are two passes of 60 plus one pulse of 20, 140 ticks in all, or 140 us at 1 MHz.
        const uint64_t whole = task.SampsPerChan / high.size();
        ticks += period * static_cast<double>(whole);
        for (size_t i = 0; i < task.SampsPerChan % high.size(); ++i) ticks += high[i] + low[i];
        // With no known tick rate the length is estimated from the sample clock: pulses divided by
        // the task's rate.
        if (rate <= 0) return task.Rate > 0 ? static_cast<double>(task.SampsPerChan) / task.Rate : -1.0;
      } else {
        // A counter with neither implicit nor sample-clock timing makes a single pulse.
        const double pulses =
            task.TaskTiming == Timing::Implicit ? static_cast<double>(task.SampsPerChan) : 1.0;
        ticks += pulses * (static_cast<double>(ch.LowTicks) + ch.HighTicks);
        if (rate <= 0) return -1.0;
      }
      // The task is done when its slowest channel is.
      longest = std::max(longest, ticks / rate);
    }
    return longest;
  }
  if (task.TaskTiming != Timing::SampleClock || task.SampleMode != DAQmx_Val_FiniteSamps) return -1.0;
  // 1000 samples at 10 kHz last 0.1 s.
  return static_cast<double>(task.SampsPerChan) / task.Rate;
}

// Starts `first` and, through a queue, the tasks armed on its terminals, those armed on theirs,
// and so on. The work after that goes in passes over the whole group, since a task's clock and
// inputs may depend on another member.
void Simulator::BeginRun(Task& first) {
  // Marks the tasks of one start. An input takes its wave only from an output that carries the
  // same number.
  const uint64_t event = ++FNextEvent;
  // The bench's scan begins no later than the tasks' clock: their done event, which ends the
  // measurement, then never comes before the bench has given the scan's last line.
  const int64_t reservation = FTimeScale > 0 ? SimBench_ReserveScan() : 0;
  // One time for the whole group, so that sample k of an input and sample k of an output fall
  // together.
  const Clock::time_point now = Clock::now();
  std::vector<Task*> started;
  std::deque<Task*> queue{&first};
  while (!queue.empty()) {
    Task* t = queue.front();
    queue.pop_front();
    t->State = TaskState::Running;
    t->StartWall = now;
    t->Event = event;
    ++t->Generation;
    t->ReadPos = 0;
    t->Status = 0;
    started.push_back(t);
    // Must precede PrepareInputs below, which reads the levels before the start and the box's
    // reply that are stored here.
    ApplyOutputs(*t);
    // The task's own start trigger and the outputs of its counters start the tasks armed on them.
    std::vector<std::string> emitted;
    if (const std::string sub = Subsystem(t->TaskKind()); !sub.empty())
      emitted.push_back("/" + Lower(t->Device()) + "/" + sub + "/starttrigger");
    if (t->TaskKind() == Kind::CO)
      for (const Channel& c : t->Chans) emitted.push_back(c.Term);
    for (auto& [id, other] : FTasks) {
      // Since a claimed task is no longer Armed, it is queued once even if several tasks emit its
      // trigger, and tasks that trigger each other in a ring come to an end.
      if (other->State != TaskState::Armed) continue;
      if (std::find(emitted.begin(), emitted.end(), other->StartTrigger) != emitted.end()) {
        other->State = TaskState::Running;  // claimed; set up fully when taken from the queue
        queue.push_back(other.get());
      }
    }
  }
  // Comes after the loop because only running tasks count as drivers: an output clocked by a
  // counter that starts later in the same group would otherwise seem to have no clock.
  for (Task* t : started) t->ClockDriven = TaskClockDriven(*t, 0);
  for (Task* t : started) {
    PrepareInputs(*t);
    t->Duration = TaskDuration(*t);
    // Tasks with a duration of -1 get no finish event and run until they are stopped.
    if (t->Duration >= 0) Schedule(*t, t->Duration, 0);
  }
  // Settles the bench reservation taken above, by starting a scan on it or by dropping it.
  PublishScan(started, reservation);
  FStateChanged.notify_all();
}

// Leaves the device at the last sample of each wave from the moment of the start. GetAO and
// GetLine therefore show the end level while the task still runs; sample-clocked inputs take the
// course over time from the wave instead.
void Simulator::ApplyOutputs(Task& task) {
  Device* d = FindDevice(task.Device());
  if (d == nullptr) return;
  const Kind kind = task.TaskKind();
  task.LevelsBefore.clear();
  if (kind == Kind::AO) {
    for (size_t c = 0; c < task.Chans.size(); ++c) {
      const int ao = task.Chans[c].Index;
      // Kept in channel order and taken before the new level is stored; a delayed input shows this
      // level until the wave reaches it.
      task.LevelsBefore.push_back(d->AO[ao]);
      if (c < task.Out.size() && !task.Out[c].empty() && task.TaskTiming == Timing::SampleClock)
        d->AO[ao] = task.Out[c].back();
    }
  } else if (kind == Kind::DO && task.TaskTiming == Timing::SampleClock) {
    // The scan box listens on its SPI lines: select on line 18, clock on 17, data in on 19.
    std::vector<int> lines;
    // The lines of all channels in a row, so that lines[i] goes with task.Out[i].
    for (const Channel& c : task.Chans) lines.insert(lines.end(), c.Lines.begin(), c.Lines.end());
    auto signal = [&](int line) -> const std::vector<double>* {
      for (size_t i = 0; i < lines.size() && i < task.Out.size(); ++i)
        if (lines[i] == line) return &task.Out[i];
      return nullptr;
    };
    const std::vector<double>*select = signal(18), *clock = signal(17), *data = signal(19);
    if (d->Box && select && clock && data) {
      // Has to run before the loop below stores the end levels, because Transfer needs the select
      // and clock levels from before the first sample to see an edge there.
      std::vector<uint8_t> miso = d->Box->Transfer(*select, *clock, *data, d->Lines[18], d->Lines[17]);
      d->Miso.assign(miso.begin(), miso.end());
      // Ties the reply to this start, so that an input task started later does not read an old
      // one.
      d->MisoEvent = task.Event;
    }
    for (size_t i = 0; i < lines.size() && i < task.Out.size(); ++i)
      if (!task.Out[i].empty()) d->Lines[lines[i]] = task.Out[i].back() != 0 ? 1 : 0;
  }
}

// Copies all that the inputs need, so that reads do not depend on what happens to the device or
// the output task later. An on-demand read calls this anew each time to get the present levels.
void Simulator::PrepareInputs(Task& task) {
  task.Inputs.clear();
  // UINT64_MAX stands for a run without an end, and Read tests for it by that value.
  task.Length = task.TaskTiming == Timing::SampleClock && task.SampleMode == DAQmx_Val_FiniteSamps
                    ? task.SampsPerChan
                    : UINT64_MAX;
  Device* d = FindDevice(task.Device());
  if (d == nullptr) return;
  const Kind kind = task.TaskKind();
  if (kind == Kind::AI) {
    for (const Channel& c : task.Chans) {
      InputSource in;
      const auto rec = d->RecordedAI.find(c.Index);
      // A recording takes the place of the feedback and gets neither its delay nor the device's
      // gain.
      if (rec != d->RecordedAI.end()) {
        in.HasWave = true;
        in.Wave = rec->second;
        task.Inputs.push_back(std::move(in));
        continue;
      }
      in.Gain = d->FeedbackGain;
      // The feedback is wired to every fourth input: ai0, ai4 and ai8 follow ao0, ao1 and ao2.
      // Other inputs, ai12 among them, read 0.
      const int ao = c.Index % 4 == 0 && c.Index / 4 < 3 ? c.Index / 4 : -1;
      in.Constant = ao >= 0 ? d->FeedbackGain * d->AO[ao] : 0.0;
      if (ao >= 0 && task.TaskTiming == Timing::SampleClock) {
        for (const auto& [id, out] : FTasks) {
          // Only an output running from the same start on the same device shares the time base
          // that makes sample numbers comparable. Without one the input stays at the output's
          // present level.
          if (out->TaskKind() != Kind::AO || out->State != TaskState::Running || out->Event != task.Event ||
              Lower(out->Device()) != Lower(task.Device()))
            continue;
          for (size_t k = 0; k < out->Chans.size(); ++k) {
            if (out->Chans[k].Index != ao || k >= out->Out.size()) continue;
            in.HasWave = true;
            in.Wave = out->Out[k];
            // An output that is not finite repeats its buffer, and the feedback repeats with it.
            in.Periodic = out->SampleMode != DAQmx_Val_FiniteSamps;
            in.Before = k < out->LevelsBefore.size() ? out->LevelsBefore[k] : 0.0;
            in.Delay = d->FeedbackDelay;
          }
        }
      }
      task.Inputs.push_back(std::move(in));
    }
  } else if (kind == Kind::DI) {
    for (const Channel& c : task.Chans) {
      for (int line : c.Lines) {
        InputSource in;
        in.Constant = d->Lines[line];
        if (line == 20 && d->Box && d->MisoEvent == task.Event && task.Event != 0) {
          in.HasWave = true;
          in.Wave = d->Miso;
        }
        task.Inputs.push_back(std::move(in));
      }
    }
  }
}

void Simulator::Schedule(Task& task, double deviceSeconds, int32_t status) {
  EnsureThread();
  // With a time scale of 0 every task of one start is due at that start, in the order of device time.
  const Clock::time_point due = WallAt(task, deviceSeconds);
  // The event holds the task's generation at this moment. Stopping or restarting the task changes
  // the generation, and the worker then skips the event, so nothing has to be searched for in the
  // queue.
  FEvents.push(Event{due, deviceSeconds, FSeq++, task.Id, task.Generation, status});
  FWake.notify_all();
}

void Simulator::EnsureThread() {
  // The thread starts with the first event. It blocks on the mutex at once, until the call that
  // created it returns or waits.
  if (!FThread.joinable()) FThread = std::thread([this] { ThreadMain(); });
}

// Holds the mutex except while it waits or runs a callback. After each wait the loop starts over,
// since the queue may have a new head or the wake-up may have been for quitting.
void Simulator::ThreadMain() {
  std::unique_lock<std::mutex> lock(FMutex);
  while (!FQuit) {
    if (FEvents.empty()) {
      FWake.wait(lock);
      continue;
    }
    const Event e = FEvents.top();
    if (e.Due > Clock::now()) {
      FWake.wait_until(lock, e.Due);
      continue;
    }
    FEvents.pop();
    Task* t = ById(e.TaskId);
    // The task was cleared, stopped or started again since the event was queued. The notification
    // is still due, because WaitIdle watches the queue.
    if (t == nullptr || t->Generation != e.Generation || t->State != TaskState::Running) {
      FStateChanged.notify_all();
      continue;
    }
    t->State = TaskState::Finished;
    // 0 for a normal end, or the code that FailTask gave, which waiting and reading calls then
    // return.
    t->Status = e.Status;
    FStateChanged.notify_all();
    if (t->DoneFn == nullptr) continue;
    // Function, data and handle are copied while the lock is held, because the callback may clear
    // the task and `t` is not to be used after the unlock.
    const DAQmxDoneEventCallbackPtr fn = t->DoneFn;
    void* data = t->DoneData;
    const TaskHandle handle = reinterpret_cast<TaskHandle>(static_cast<uintptr_t>(t->Id));
    // Tells WaitIdle that a callback is running although its event has left the queue.
    FInFlight = t->Id;
    // The callback may call the API, which takes this same mutex; holding it here would lock the
    // thread against itself.
    lock.unlock();
    fn(handle, e.Status, data);
    lock.lock();
    FInFlight = 0;
    FStateChanged.notify_all();
  }
}

// The number of samples per channel made since the start, not since the last read.
uint64_t Simulator::Available(const Task& task, Clock::time_point now) const {
  if (task.State != TaskState::Running && task.State != TaskState::Finished) return 0;
  if (!task.ClockDriven) return 0;
  // Without a sample clock there is nothing to wait for.
  if (task.TaskTiming != Timing::SampleClock) return UINT64_MAX;
  if (task.State == TaskState::Finished) return task.Length;
  const double elapsed = DeviceElapsed(task, now);
  const double samples = elapsed * task.Rate;
  // The negated comparison also sends infinity, which scale 0 gives, to the full length, and it
  // keeps the cast below in range. Otherwise 2.5 ms at 10 kHz are 25 samples.
  if (!(samples < static_cast<double>(task.Length))) return task.Length;
  return static_cast<uint64_t>(samples);
}

int32_t Simulator::IsDone(Task& task, bool32* done) {
  // A task that has not been started counts as done too. The return value separately reports how a
  // finished run ended.
  if (done != nullptr) *done = task.Started() ? 0 : 1;
  return task.State == TaskState::Finished ? task.Status : 0;
}

// Takes the id and not the task, because each wait gives up the mutex and another thread may clear
// the task meanwhile. `t` therefore holds for one pass of the loop only.
int32_t Simulator::WaitUntilDone(Call& call, uint64_t id, double timeout) {
  auto& lock = call.Lock();
  const Clock::time_point begin = Clock::now();
  const bool forever = timeout < 0;
  // Time-outs are in device seconds: 10 s at scale 0.1 end after one wall second. At scale 0 the
  // deadline is already past, and the `finishes` test below is what still lets the worker deliver
  // the finish.
  const Clock::time_point deadline =
      forever ? Clock::time_point::max()
              : begin + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(std::min(timeout * FTimeScale, 1e9)));
  while (true) {
    Task* t = ById(id);
    if (t == nullptr) return call.Fail(kInvalidTask);
    if (t->State == TaskState::Finished) return t->Status;
    // A task at rest has nothing to wait for and counts as done.
    if (!t->Started()) return 0;
    // On-demand input and output is complete with each call; a counter's single pulse takes time
    // and is waited for.
    if (t->TaskTiming == Timing::OnDemand && t->TaskKind() != Kind::CO) return 0;
    // Decided in device time: a task that will finish within the time-out is waited for.
    const bool finishes = t->State == TaskState::Running && t->Duration >= 0 &&
                          (forever || t->Duration - DeviceElapsed(*t, begin) <= timeout);
    // (A done handler that waits here for another task would wait for its own thread.)
    if (finishes && std::this_thread::get_id() != FThread.get_id()) {
      // The worker's notification ends this wait early; the 50 ms are an upper bound after which
      // the task is looked at again.
      FStateChanged.wait_for(lock, std::chrono::milliseconds(50));
      continue;
    }
    if (Clock::now() >= deadline)
      return call.Fail(kWaitUntilDoneTimeout, "Time-out: " + Shortest(timeout) + " s");
    FStateChanged.wait_until(lock, deadline);
  }
}

// Takes one row of values per signal, in the order that Signals counts them. The values are
// checked in full before the task or the device changes.
int32_t Simulator::Write(Call& call, Task& task, Kind kind, int32_t recordKind, int32_t samps,
                         bool32 autoStart, std::vector<std::vector<double>> signals) {
  if (task.TaskKind() != kind)
    return call.Fail(kWrongChannelType,
                     std::string("The task holds ") + KindName(task.TaskKind()) + " channels.");
  if (!DevicePresent(*this, task)) return call.Fail(kDeviceNotPresent, "Device: " + task.Device());
  // A sample-clocked task had its waves applied and copied at the start, so new data is refused
  // until it ends.
  if (task.TaskTiming == Timing::SampleClock && task.Started()) return call.Fail(kTaskRunning);
  if (kind == Kind::AO) {
    for (size_t c = 0; c < signals.size(); ++c) {
      const Channel& ch = task.Chans[c];
      for (size_t i = 0; i < signals[c].size(); ++i) {
        const double v = signals[c][i];
        // NaN fails both comparisons and ends up in the refusal below.
        if (v >= ch.Min && v <= ch.Max) continue;
        return call.Fail(kAOValueOutOfRange, "Channel Name: " + ch.Name +
                                                 "\nValue Requested: " + Shortest(v) +
                                                 "\nValue Must Be Between: " + Shortest(ch.Min) + " and " +
                                                 Shortest(ch.Max) + "\nSample Index: " + std::to_string(i));
      }
    }
  }
  if (kind == Kind::CO) {
    // Rows come in pairs per counter, high ticks at even indices and low ticks at odd ones, which
    // the property name in the message follows. The upper limit is the largest 32-bit number.
    for (size_t s = 0; s < signals.size(); ++s)
      for (double v : signals[s])
        if (v < 2 || v > 4294967295.0)
          return call.Fail(kInvalidAttributeValue,
                           std::string("Property: ") +
                               (s % 2 == 0 ? "DAQmx_CO_Pulse_HighTicks" : "DAQmx_CO_Pulse_LowTicks") +
                               "\nRequested Value: " + Shortest(v) + "\nYou Can Select: 2 to 4294967295");
  }
  // The record is filled before the signals are moved into the task, which leaves the vector
  // unusable.
  WriteRecord record;
  record.TaskName = task.Name;
  for (const Channel& c : task.Chans)
    record.ChannelNames += (record.ChannelNames.empty() ? "" : ", ") + c.Name;
  record.RecordKind = recordKind;
  record.NumChannels = static_cast<int32_t>(signals.size());
  record.SampsPerChan = samps;
  // Without recording the copy of the values is spared, as Record would throw it away. They are
  // laid out signal after signal.
  if (FRecording) {
    size_t total = 0;
    for (const auto& s : signals) total += s.size();
    record.Values.reserve(total);
    for (const auto& s : signals) record.Values.insert(record.Values.end(), s.begin(), s.end());
  }
  task.Out = std::move(signals);
  // Set before the automatic start below, because StartTask refuses a sample-clocked output with
  // nothing written.
  task.Written = static_cast<uint64_t>(samps);
  Record(std::move(record));
  Device* d = FindDevice(task.Device());
  if (task.TaskTiming != Timing::SampleClock && d != nullptr) {
    // On-demand outputs change at once.
    if (kind == Kind::AO) {
      for (size_t c = 0; c < task.Chans.size(); ++c)
        if (!task.Out[c].empty()) d->AO[task.Chans[c].Index] = task.Out[c].back();
      PublishBeam(*d);
    } else if (kind == Kind::DO) {
      // Counts lines across all channels, so that line and row stay in step when channels hold
      // several lines.
      size_t i = 0;
      for (const Channel& c : task.Chans)
        for (int line : c.Lines) {
          if (i < task.Out.size() && !task.Out[i].empty()) d->Lines[line] = task.Out[i].back() != 0 ? 1 : 0;
          ++i;
        }
    }
  }
  if (autoStart != 0 && !task.Started()) {
    if (const int32_t r = StartTask(call, task); r != 0) return r;
    // An on-demand task that a write started is done with that write.
    if (task.TaskTiming == Timing::OnDemand) StopTask(task);
  }
  return 0;
}

// Works on the id, like WaitUntilDone, because it may wait. `capacity` is the number of values
// that fit the caller's buffer over all signals together.
int32_t Simulator::Read(Call& call, uint64_t id, Kind kind, int32_t samps, double timeout, uint64_t capacity,
                        std::vector<std::vector<double>>& signals) {
  auto& lock = call.Lock();
  Task* t = ById(id);
  if (t == nullptr) return call.Fail(kInvalidTask);
  if (t->TaskKind() != kind)
    return call.Fail(kWrongChannelType,
                     std::string("The task holds ") + KindName(t->TaskKind()) + " channels.");
  if (!DevicePresent(*this, *t)) return call.Fail(kDeviceNotPresent, "Device: " + t->Device());
  bool implicitStart = false;
  // A task at rest is started by the read. A finished one is not, so the samples left over from
  // its run can still be fetched.
  if (!t->Started() && t->State != TaskState::Finished) {
    if (const int32_t r = StartTask(call, *t); r != 0) return r;
    implicitStart = true;
  }
  const size_t n = t->Signals();
  signals.assign(n, {});
  if (t->TaskTiming != Timing::SampleClock) {
    if (n > capacity) return call.Fail(kReadBufferTooSmall, "Values Requested: " + std::to_string(n));
    // On demand: one sample of the present levels, as they stand at this read.
    PrepareInputs(*t);
    for (size_t s = 0; s < n; ++s) signals[s].push_back(s < t->Inputs.size() ? t->Inputs[s].Constant : 0.0);
    // Only a start made by this read is undone; a task that the user started keeps running.
    if (implicitStart) StopTask(*t);
    return 0;
  }
  uint64_t wanted = 0;
  if (samps == DAQmx_Val_Auto) {
    // Automatic count: a finite task gives all that remains and the read waits for it, while an
    // endless one gives what has arrived so far.
    wanted = t->Length != UINT64_MAX ? t->Length - t->ReadPos : Available(*t, Clock::now()) - t->ReadPos;
  } else if (samps < 0) {
    return call.Fail(kInvalidAttributeValue, "Number of Samples Requested: " + std::to_string(samps));
  } else {
    wanted = static_cast<uint64_t>(samps);
  }
  // Refused at once, as waiting could not produce samples beyond the end of a finite run.
  if (t->Length != UINT64_MAX && t->ReadPos + wanted > t->Length)
    return call.Fail(kInvalidAttributeValue,
                     "Attempted to read samples beyond the final sample acquired.\n"
                     "Samples Requested: " +
                         std::to_string(wanted));
  // Dividing the capacity avoids the product wanted * n, which could overflow: 8 signals in a
  // buffer of 1000 values allow 125 samples each.
  if (wanted > capacity / std::max<size_t>(n, 1))
    return call.Fail(kReadBufferTooSmall, "Values Requested: " + std::to_string(wanted * n) +
                                              "\nBuffer Size: " + std::to_string(capacity));
  const Clock::time_point begin = Clock::now();
  const bool forever = timeout < 0;
  const Clock::time_point deadline =
      forever ? Clock::time_point::max()
              : begin + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(std::min(timeout * FTimeScale, 1e9)));
  // A position counted from the start of the run, as Available counts, not from this read.
  const uint64_t target = t->ReadPos + wanted;
  int32_t status = 0;
  while (true) {
    t = ById(id);
    if (t == nullptr) return call.Fail(kInvalidTask);
    if (t->State == TaskState::Finished && t->Status < 0) return call.Fail(t->Status);
    if (Available(*t, Clock::now()) >= target) break;
    const bool running = t->State == TaskState::Running && t->ClockDriven;
    // The device time at which the last wanted sample exists: sample 1000 at 10 kHz comes at 0.1
    // s. The wait is granted or refused by device time reckoned from `begin`, so a slow host does
    // not cause a time-out.
    const double needed = static_cast<double>(target) / t->Rate;
    const bool arrives = running && (forever || needed - DeviceElapsed(*t, begin) <= timeout);
    if (arrives) {
      // Nothing notifies when samples arrive, so the wake-up is computed. The 50 ms bound makes
      // the loop look again for a stop or a changed time scale.
      FStateChanged.wait_until(lock,
                               std::min(WallAt(*t, needed), Clock::now() + std::chrono::milliseconds(50)));
      continue;
    }
    if (Clock::now() >= deadline) {
      // Leaves the loop instead of returning, so the samples that did arrive are still handed over
      // along with the error.
      status = call.Fail(kSamplesNotYetAvailable, "Samples Requested: " + std::to_string(wanted));
      break;
    }
    FStateChanged.wait_until(lock, deadline);
  }
  // Samples that came in beyond the request are left for the next read.
  const uint64_t available = std::min(Available(*t, Clock::now()), target);
  for (size_t s = 0; s < n; ++s) {
    const InputSource* in = s < t->Inputs.size() ? &t->Inputs[s] : nullptr;
    // The inner min keeps the unsigned difference from wrapping when less is available than was
    // already read.
    signals[s].reserve(available - std::min(available, t->ReadPos));
    for (uint64_t k = t->ReadPos; k < available; ++k) signals[s].push_back(in ? in->Sample(k) : 0.0);
  }
  // The read position moves by what was delivered, also after a time-out, and does not go back.
  t->ReadPos = std::max(t->ReadPos, available);
  return status;
}

int32_t Simulator::ReadCounter(Call& call, uint64_t id, double timeout, double& value) {
  auto& lock = call.Lock();
  Task* t = ById(id);
  if (t == nullptr) return call.Fail(kInvalidTask);
  if (t->TaskKind() != Kind::CI)
    return call.Fail(kWrongChannelType,
                     std::string("The task holds ") + KindName(t->TaskKind()) + " channels.");
  if (!DevicePresent(*this, *t)) return call.Fail(kDeviceNotPresent, "Device: " + t->Device());
  // The start is not undone afterwards, so later reads find the counter running.
  if (!t->Started()) {
    if (const int32_t r = StartTask(call, *t); r != 0) return r;
  }
  const Channel& c = t->Chans.front();
  // Nothing is counted: the frequency is worked out from whatever drives the terminal at this
  // moment. One outside the channel's range is treated like no signal.
  const double f = TerminalDriven(c.Term, 0) ? TerminalRate(c.Term, 0) : 0.0;
  if (f > 0 && f >= c.Min && f <= c.Max) {
    value = f;
    return 0;
  }
  // No signal at the terminal: the measurement never completes.
  if (timeout > 0 && FTimeScale > 0) {
    const auto wait = std::chrono::duration<double>(std::min(timeout * FTimeScale, 1e9));
    FStateChanged.wait_for(lock, wait);
  }
  return call.Fail(kTimeout, "Terminal Measured: " + c.Term);
}

// Runs `apply` on the named channels, or on all of the task when the list is empty. Names and
// kinds are checked for the whole list before the first channel is changed.
int32_t Simulator::SetChannelProperty(Call& call, Task& task, const char* channels, Kind kind,
                                      const std::function<int32_t(Channel&)>& apply) {
  if (task.Started()) return call.Fail(kTaskRunning);
  std::vector<Channel*> chosen;
  const std::vector<std::string> names = SplitList(channels != nullptr ? channels : "");
  for (Channel& c : task.Chans)
    if (names.empty()) chosen.push_back(&c);
  for (const std::string& name : names) {
    std::string_view wanted = name;
    if (!wanted.empty() && wanted.front() == '/') wanted.remove_prefix(1);
    Channel* found = nullptr;
    for (Channel& c : task.Chans) {
      std::string_view have = c.Name;
      // Both names lose a leading slash, so "/Dev1/ao0" finds the channel "Dev1/ao0"; case does
      // not matter.
      if (!have.empty() && have.front() == '/') have.remove_prefix(1);
      if (Lower(have) == Lower(wanted)) found = &c;
    }
    if (found == nullptr) return call.Fail(kChanNotInTask, "Channel Name: " + name);
    chosen.push_back(found);
  }
  if (chosen.empty()) return call.Fail(kNoChansInTask);
  for (Channel* c : chosen) {
    if (c->ChanKind != kind)
      return call.Fail(kPropertyNotSupported,
                       std::string("Channel Name: ") + c->Name + "\nChannel Type: " + KindName(c->ChanKind));
  }
  for (Channel* c : chosen)
    if (const int32_t r = apply(*c); r != 0) return r;
  return 0;
}

// ---- the bench ------------------------------------------------------------------------------------

// The scan box wires the device's pulse outputs to the TCSPC unit's marker inputs: the line pulse
// on PFI7 rises at a line's start (marker 1) and falls at its end (marker 2); the frame pulse on
// PFI12 (PFI11 for a line scan), high over a frame's lines, falls when the frame is done (marker
// 3), which is where the per-pixel writer begins its next frame. The galvo driver's header tags
// say the same numbers.
void Simulator::PublishScan(const std::vector<Task*>& started, int64_t reservation) {
  // At scale 0 BeginRun takes no reservation, so there is nothing to give back.
  if (FTimeScale <= 0) return;
  Task* scan = nullptr;
  for (Task* t : started)
    if (t->TaskKind() == Kind::AO && t->TaskTiming == Timing::SampleClock && t->Rate > 0 && !t->Out.empty() &&
        !t->Out[0].empty())
      scan = t;
  Device* d = scan != nullptr ? FindDevice(scan->Device()) : nullptr;
  if (d == nullptr) {
    // Each way out of this function must drop the reservation or start a scan on it.
    SimBench_DropReservation(reservation);
    return;
  }
  const size_t samples = scan->Out[0].size();
  std::vector<double> positions(samples * 3);
  // Positions lie as x, y, z per sample. They are filled with the present levels first, so an axis
  // that the scan does not drive stays where it is.
  for (size_t i = 0; i < samples; ++i)
    for (int a = 0; a < 3; ++a) positions[i * 3 + a] = d->AO[a] * d->UmPerVolt[a];
  // The beam follows the mirrors, which lag the outputs by the feedback's delay less the
  // electronics' part of it: the scan program's learning takes the feedback's lag less that part
  // for where the mirrors are. The program repeats, so a lagging sample comes from the cycle's end.
  const int64_t electronics = std::llround(d->ElectronicsDelayUs * 1e-6 * scan->Rate);
  // At 100 kHz a 20 us electronics delay is 2 samples, so a feedback delay of 12 leaves the
  // mirrors 10 behind. The upper limit keeps the index arithmetic below from going under 0.
  const size_t lag = static_cast<size_t>(std::clamp<int64_t>(d->FeedbackDelay - electronics, 0,
                                                             static_cast<int64_t>(samples)));
  for (size_t c = 0; c < scan->Chans.size() && c < scan->Out.size(); ++c) {
    const int a = scan->Chans[c].Index;
    // Only ao0 to ao2 move the beam; a wave on ao3 is passed over.
    if (a < 0 || a > 2) continue;
    const std::vector<double>& v = scan->Out[c];
    // A shorter wave does not repeat with the scan's cycle, so it is taken without lag, and the
    // samples after its end keep the present level.
    if (v.size() < samples) {
      for (size_t i = 0; i < v.size(); ++i) positions[i * 3 + a] = v[i] * d->UmPerVolt[a];
      continue;
    }
    // With 1000 samples and a lag of 10, sample 0 takes value 990 and sample 10 takes value 0.
    for (size_t i = 0; i < samples; ++i) positions[i * 3 + a] = v[(i + samples - lag) % samples] * d->UmPerVolt[a];
  }
  const int32_t axes[3] = {0, 1, 2};
  // 5000 samples over a wave of 1000 are 5 cycles; a scan that is not finite is passed as 0.
  const uint64_t cycles =
      scan->SampleMode == DAQmx_Val_FiniteSamps ? std::max<uint64_t>(1, scan->SampsPerChan / samples) : 0;
  // The trains count ticks of the scan's own clock.
  std::vector<std::vector<uint32_t>> ticks;
  std::vector<SimBenchPulseTrain> trains;
  // The trains hold plain pointers into these tables, so `ticks` must stay alive until the scan
  // has been handed over below. Two tables are added per train, high then low.
  ticks.reserve(2 * started.size() * 4);
  for (Task* t : started) {
    if (t->TaskKind() != Kind::CO) continue;
    for (size_t c = 0; c < t->Chans.size(); ++c) {
      const Channel& ch = t->Chans[c];
      const std::string term = SplitTerminal(ch.Term).second;
      int32_t rising = 0, falling = 0;
      // The masks have one bit per marker: 1, 2 and 4 for markers 1, 2 and 3. Counters on other
      // terminals do not reach the unit.
      if (term == "pfi7")
        rising = 1, falling = 2;
      else if (term == "pfi12" || term == "pfi11")
        falling = 4;
      else
        continue;
      const double rate = TerminalRate(ch.Source, 0);
      // Pulse lengths are passed on as scan samples, which holds only when the counter ticks at
      // the scan's rate, here to within one part in a million.
      if (std::fabs(rate - scan->Rate) > 1e-6 * scan->Rate) continue;
      SimBenchPulseTrain tr{};
      tr.delayTicks = ch.InitialDelay;
      // A sample-clocked counter brings a table of pulses; the others repeat a single pulse, for
      // which tables of one entry are made.
      if (t->TaskTiming == Timing::SampleClock && 2 * c + 1 < t->Out.size()) {
        ticks.emplace_back(t->Out[2 * c].begin(), t->Out[2 * c].end());
        ticks.emplace_back(t->Out[2 * c + 1].begin(), t->Out[2 * c + 1].end());
        tr.pulses = t->SampleMode == DAQmx_Val_FiniteSamps ? t->SampsPerChan : 0;
      } else {
        ticks.push_back({static_cast<uint32_t>(ch.HighTicks)});
        ticks.push_back({static_cast<uint32_t>(ch.LowTicks)});
        // Finite implicit timing gives its count, continuous gives 0, and without either there is
        // one pulse.
        tr.pulses = t->TaskTiming == Timing::Implicit && t->SampleMode == DAQmx_Val_FiniteSamps
                        ? t->SampsPerChan
                    : t->TaskTiming == Timing::Implicit ? 0
                                                        : 1;
      }
      tr.high = ticks[ticks.size() - 2].data();
      tr.low = ticks.back().data();
      // High and low entries are used in pairs, so the shorter table sets the count.
      tr.count = static_cast<int32_t>(std::min(ticks[ticks.size() - 2].size(), ticks.back().size()));
      tr.risingMask = rising;
      tr.fallingMask = falling;
      trains.push_back(tr);
    }
  }
  if (trains.empty()) {
    // A move or the learning scan: without markers the unit sees only where the beam ends.
    SimBench_DropReservation(reservation);
    // The last sample's position, lag included.
    SimBench_SetBeam(positions[(samples - 1) * 3], positions[(samples - 1) * 3 + 1],
                     positions[(samples - 1) * 3 + 2]);
    return;
  }
  // The rate is turned into wall time: 100 kHz at scale 0.1 becomes 1 MHz. StopTask ends the
  // bench's scan through the number kept here.
  scan->BenchScan = SimBench_StartReservedScan(reservation, scan->Rate / FTimeScale, positions.data(), 3,
                                               axes, static_cast<int64_t>(samples), cycles, trains.data(),
                                               static_cast<int32_t>(trains.size()));
}

// Converts the present output voltages to micrometres, without the mirrors' lag, as an on-demand
// write has no time axis.
void Simulator::PublishBeam(const Device& d) const {
  SimBench_SetBeam(d.AO[0] * d.UmPerVolt[0], d.AO[1] * d.UmPerVolt[1], d.AO[2] * d.UmPerVolt[2]);
}

}  // namespace daqmxsim
