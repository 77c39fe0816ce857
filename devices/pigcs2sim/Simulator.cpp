#include "devices/pigcs2sim/Simulator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "devices/SimulationConfig.h"
#include "devices/pigcs2sim/Errors.h"
#include "libs/simbench/SimBench.h"

namespace pigcs2sim {

namespace {

constexpr size_t kJournalLines = 1000000;

using vsk::simconfig::Lower;
using vsk::simconfig::ParseBool;
using vsk::simconfig::SplitList;
using vsk::simconfig::Trim;

// A real, or a whole number in hexadecimal after "0x".
bool ParseReal(const std::string& text, double& value) {
  uint64_t whole = 0;
  if (vsk::simconfig::ParseUnsigned(text, whole)) {
    value = static_cast<double>(whole);
    return true;
  }
  return vsk::simconfig::ParseReal(text, value);
}

bool ParseCount(const std::string& text, int32_t& value, int32_t max) {
  uint64_t n = 0;
  if (!vsk::simconfig::ParseUnsigned(text, n) || n > static_cast<uint64_t>(max)) return false;
  value = static_cast<int32_t>(n);
  return true;
}

std::string Shortest(double value) {
  char text[64];
  for (int precision = 6; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// A travel "min, max".
bool ParseTravel(const std::string& text, Axis& axis) {
  const std::vector<std::string> ends = SplitList(text);
  double lo = 0, hi = 0;
  if (ends.size() != 2 || !ParseReal(ends[0], lo) || !ParseReal(ends[1], hi) || !(lo < hi)) return false;
  axis.Min = lo;
  axis.Max = hi;
  axis.Position = std::clamp(axis.Position, lo, hi);
  return true;
}

// One "Key = Value" of a controller's section; "" or the reason it was refused.
std::string SetControllerKey(Controller& c, const std::string& key, const std::string& value) {
  const std::string k = Lower(Trim(key));
  bool b = false;
  if (k == "description") {
    c.Description = value;
  } else if (k == "identification") {
    c.Identification = value;
  } else if (k == "axes") {
    if (!ParseCount(value, c.AxisCount, kMaxAxes) || c.AxisCount < 1) return "Axes is 1, 2 or 3";
  } else if (k == "travel") {
    for (Axis& a : c.Axes)
      if (!ParseTravel(value, a)) return "Travel is min, max with min below max";
  } else if (k.size() == 7 && k.compare(0, 6, "travel") == 0 && k[6] >= '1' && k[6] <= '3') {
    if (!ParseTravel(value, c.Axes[k[6] - '1'])) return "Travel is min, max with min below max";
  } else if (k == "stages") {
    const std::vector<std::string> names = SplitList(value);
    for (size_t i = 0; i < names.size() && i < kMaxAxes; ++i) c.Axes[i].StageName = names[i];
  } else if (k == "missing") {
    for (Axis& a : c.Axes) a.Stage = true;
    for (const std::string& item : SplitList(value)) {
      if (item.empty()) continue;
      int32_t n = 0;
      if (!ParseCount(item, n, kMaxAxes) || n < 1) return "Missing lists axes 1 to 3";
      c.Axes[n - 1].Stage = false;
    }
  } else if (k == "firmware") {
    if (!ParseReal(value, c.Firmware)) return "Firmware must be a number";
  } else if (k == "firmwarequery") {
    const std::string v = Lower(Trim(value));
    if (v != "ok" && v != "fails") return "FirmwareQuery is ok or fails";
    c.FirmwareQueryFails = v == "fails";
  } else if (k == "password") {
    c.Password = std::string(Trim(value));
  } else if (k == "servocycle") {
    if (!ParseReal(value, c.ServoCycle) || !(c.ServoCycle > 0)) return "ServoCycle must be seconds above 0";
  } else if (k == "lagcycles") {
    if (!ParseCount(value, c.LagCycles, 1000000)) return "LagCycles must be a count";
  } else if (k == "settlereads") {
    if (!ParseCount(value, c.SettleReads, 100000000)) return "SettleReads must be a count";
  } else if (k == "autozeroreads") {
    if (!ParseCount(value, c.AutoZeroReads, 100000000)) return "AutoZeroReads must be a count";
  } else if (k == "autozeroed") {
    if (!ParseBool(value, b)) return "AutoZeroed is yes or no";
    for (Axis& a : c.Axes) a.AutoZeroed = b;
  } else if (k == "present") {
    if (!ParseBool(value, c.Present)) return "Present is yes or no";
  } else {
    return "unknown key " + key;
  }
  return {};
}

std::string SetGlobalKey(double& scale, const std::string& key, const std::string& value) {
  if (Lower(Trim(key)) != "timescale") return "unknown key " + key;
  if (!ParseReal(value, scale) || scale < 0) return "TimeScale must be a number not below 0";
  return {};
}

Controller NewController(const std::string& serial) {
  Controller c;
  c.Serial = serial;
  return c;
}

// Texts that follow from the serial number unless the section gave them.
void Complete(Controller& c) {
  if (c.Description.empty()) c.Description = "PI E-727 Controller SN " + c.Serial;
  if (c.Identification.empty())
    c.Identification = "Physik Instrumente (simulated), E-727, " + c.Serial + ", 4.1.0";
  for (Axis& a : c.Axes) a.Position = std::clamp(a.Position, a.Min, a.Max);
}

}  // namespace

std::vector<std::string> Items(const char* text) {
  std::vector<std::string> items;
  std::istringstream in(text != nullptr ? text : "");
  for (std::string item; in >> item;) items.push_back(item);
  if (items.empty()) items.emplace_back();
  return items;
}

// ---- Generator ------------------------------------------------------------------------------------

double Generator::Command(int64_t c) const {
  if (c < 0 || Wave.empty()) return Before;
  const int64_t length = static_cast<int64_t>(Wave.size());
  const int64_t rate = std::max<int32_t>(Rate, 1);
  const int64_t samples = TotalCycles / rate;
  const int64_t s = std::min<int64_t>(c / rate, std::max<int64_t>(samples - 1, 0));
  const int64_t cycle = s / length;
  const double rise = Continue ? static_cast<double>(cycle) * (Wave.back() - Wave.front()) : 0.0;
  return Offset + Wave[static_cast<size_t>(s % length)] + rise;
}

// ---- Call -----------------------------------------------------------------------------------------

Call::Call(Simulator& sim, const char* function, int32_t id, bool withId)
    : FSim(sim), FLock(sim.FMutex), FFunction(function), FLine(function), FId(id) {
  SimBench_Entered(function);
  if (withId) Int(id);
}

Call::~Call() {
  if (!FDone) Ok();
}

Call& Call::Word(const char* word) {
  FLine += " ";
  FLine += word;
  return *this;
}

Call& Call::Text(const char* text) {
  if (text == nullptr) return Word("(null)");
  FLine += " \"" + std::string(text) + "\"";
  return *this;
}

Call& Call::Int(int64_t value) {
  return Word(std::to_string(value).c_str());
}

Call& Call::Real(double value) {
  return Word(Shortest(value).c_str());
}

Call& Call::Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return Word(text);
}

namespace {
template <typename T, typename Format>
std::string ArrayText(const T* values, int32_t count, Format format) {
  if (values == nullptr) return "(null)";
  std::string text = "[";
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    text += format(values[i]);
  }
  return text + "]";
}
}  // namespace

Call& Call::Ints(const int32_t* values, int32_t count) {
  return Word(ArrayText(values, count, [](int32_t v) { return std::to_string(v); }).c_str());
}

Call& Call::Hexes(const uint32_t* values, int32_t count) {
  return Word(ArrayText(values, count, [](uint32_t v) {
                char text[16];
                std::snprintf(text, sizeof text, "0x%08X", v);
                return std::string(text);
              }).c_str());
}

Call& Call::Reals(const double* values, int32_t count) {
  return Word(ArrayText(values, count, [](double v) { return Shortest(v); }).c_str());
}

Controller* Call::Open() {
  Controller* c = FSim.ById(FId);
  if (c == nullptr) {
    Fail(kNoConnection);
    return nullptr;
  }
  if (!c->Present) {
    Fail(kTimeout);
    return nullptr;
  }
  FSim.Advance(*c);
  if (const int32_t code = Injected()) {
    Fail(code);
    return nullptr;
  }
  return c;
}

int32_t Call::Injected() {
  for (Fault& f : FSim.FFaults) {
    if (f.Function != FFunction || f.Count == 0) continue;
    if (f.Skip > 0) {
      --f.Skip;
      continue;
    }
    if (f.Count > 0) --f.Count;
    return f.Code;
  }
  return 0;
}

int32_t Call::Fail(int32_t code) {
  if (FDone) return 0;
  FDone = true;
  FLine += " -> " + std::to_string(code);
  FSim.Journal(FLine);
  if (Controller* c = FSim.ById(FId))
    c->Error = code;
  else
    FSim.FLastError = code;
  return 0;
}

int32_t Call::Ok() {
  if (FDone) return 1;
  FDone = true;
  FSim.Journal(FLine);
  return 1;
}

// ---- Simulator: configuration and control ---------------------------------------------------------

Simulator& Sim() {
  static Simulator sim;
  return sim;
}

Simulator::Simulator() {
  std::string error;
  ApplyConfig("", error);
  vsk::simconfig::ApplyConfigFromEnvironment(
      "PIGCS2Sim", "VESKARON_PI_GCS2_SIM_CONFIG",
      [&](const std::string& text) { return ApplyConfig(text, error) == 0 ? std::string() : error; });
}

int32_t Simulator::Configure(const std::string& text, std::string& error) {
  std::lock_guard<std::mutex> lock(FMutex);
  return ApplyConfig(text, error);
}

int32_t Simulator::ApplyConfig(const std::string& text, std::string& error) {
  std::vector<Controller> controllers;
  double scale = 1.0;
  error = vsk::simconfig::ParseConfigText(
      text,
      [&](const std::string& name) {
        for (const Controller& other : controllers)
          if (other.Serial == name) return "controller " + name + " is described twice";
        controllers.push_back(NewController(name));
        return std::string();
      },
      [&](const std::string& key, const std::string& value) {
        return controllers.empty() ? SetGlobalKey(scale, key, value)
                                   : SetControllerKey(controllers.back(), key, value);
      });
  if (!error.empty()) return -1;
  if (controllers.empty()) controllers.push_back(NewController("0119000001"));
  for (Controller& c : controllers) Complete(c);
  FControllers = std::move(controllers);
  FTimeScale = scale;
  FJournal.clear();
  FFaults.clear();
  FLastError = 0;
  return 0;
}

int32_t Simulator::Set(const std::string& serial, const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(FMutex);
  if (serial.empty()) return SetGlobalKey(FTimeScale, key, value).empty() ? 0 : -1;
  for (Controller& c : FControllers) {
    if (c.Serial != serial) continue;
    Controller changed = c;
    if (!SetControllerKey(changed, key, value).empty()) return -1;
    c = std::move(changed);
    return 0;
  }
  return -1;
}

void Simulator::SetTimeScale(double scale) {
  std::lock_guard<std::mutex> lock(FMutex);
  FTimeScale = std::max(scale, 0.0);
}

int32_t Simulator::InjectError(const std::string& function, int32_t code, int32_t skip, int32_t count) {
  if (function.empty() || code == 0 || skip < 0 || count == 0 || count < -1) return -1;
  std::lock_guard<std::mutex> lock(FMutex);
  FFaults.push_back(Fault{function, code, skip, count});
  return 0;
}

void Simulator::ClearFaults() {
  std::lock_guard<std::mutex> lock(FMutex);
  FFaults.clear();
}

std::string Simulator::Journal() {
  std::lock_guard<std::mutex> lock(FMutex);
  std::string text;
  for (const std::string& line : FJournal) text += line + "\n";
  return text;
}

void Simulator::ClearJournal() {
  std::lock_guard<std::mutex> lock(FMutex);
  FJournal.clear();
}

void Simulator::Journal(std::string line) {
  if (FJournal.size() >= kJournalLines) FJournal.pop_front();
  FJournal.push_back(std::move(line));
}

// ---- Simulator: connections and runs --------------------------------------------------------------

Controller* Simulator::ById(int32_t id) {
  if (id < 0) return nullptr;
  for (Controller& c : FControllers)
    if (c.Id == id) return &c;
  return nullptr;
}

Controller* Simulator::ByDescription(const std::string& description) {
  for (Controller& c : FControllers)
    if (c.Description == description) return &c;
  return nullptr;
}

std::vector<Controller*> Simulator::Listed(const std::string& filter) {
  std::vector<Controller*> found;
  for (Controller& c : FControllers)
    if (c.Present && c.Description.find(filter) != std::string::npos) found.push_back(&c);
  return found;
}

int32_t Simulator::Connect(Controller& c) {
  int32_t id = 0;
  while (ById(id) != nullptr) ++id;
  c.Id = id;
  c.Error = 0;
  c.CommandLevel = 0;
  return id;
}

int32_t Simulator::TakeError(int32_t id) {
  Controller* c = ById(id);
  if (c == nullptr) return kNoConnection;
  const int32_t code = c->Error;
  c->Error = 0;
  return code;
}

double Simulator::PositionNow(const Controller& c, int axis) const {
  const Generator& g = c.Generators[axis];
  if (!g.Running || FTimeScale <= 0) return c.Axes[axis].Position;
  const double wall = std::chrono::duration<double>(Clock::now() - g.Start).count();
  const auto cycle = static_cast<int64_t>(wall / FTimeScale / c.ServoCycle);
  return g.Command(cycle - c.LagCycles);
}

void Simulator::Advance(Controller& c) {
  const Clock::time_point now = Clock::now();
  for (int a = 0; a < kMaxAxes; ++a) {
    Generator& g = c.Generators[a];
    if (!g.Running) continue;
    const double wall = std::chrono::duration<double>(now - g.Start).count();
    if (FTimeScale > 0 && wall < static_cast<double>(g.TotalCycles) * c.ServoCycle * FTimeScale) continue;
    g.Running = false;
    c.Axes[a].Position = g.Command(g.TotalCycles);
  }
}

int32_t Simulator::StartStop(Controller& c, const std::vector<int32_t>& generators,
                             const std::vector<int32_t>& modes) {
  for (size_t i = 0; i < generators.size(); ++i) {
    const int32_t n = generators[i];
    if (n < 1 || n > c.AxisCount) return kInvalidAxis;
    if (modes[i] == 0) continue;
    if ((modes[i] & 1) == 0) return kParameterOutOfRange;
    const Generator& g = c.Generators[n - 1];
    const int32_t table = g.Table != 0 ? g.Table : n;
    if (c.Tables[table - 1].empty() || g.Cycles < 1) return kParameterOutOfRange;
    if (!c.Axes[n - 1].Servo) return kServoOff;
  }
  // The bench's run begins no later than the generators' clock, so the end of the waves, which ends
  // the measurement, never comes before the bench has given the run's last line.
  const int64_t reservation = FTimeScale > 0 ? SimBench_ReserveScan() : 0;
  const Clock::time_point now = Clock::now();
  bool started = false;
  for (size_t i = 0; i < generators.size(); ++i) {
    const int a = generators[i] - 1;
    Generator& g = c.Generators[a];
    if (modes[i] == 0) {
      if (g.Running) c.Axes[a].Position = PositionNow(c, a);
      g.Running = false;
      continue;
    }
    if (g.Running) c.Axes[a].Position = PositionNow(c, a);
    g.Running = true;
    g.Continue = (modes[i] & 0x100) != 0;
    g.Start = now;
    g.Before = c.Axes[a].Position;
    g.Wave = c.Tables[(g.Table != 0 ? g.Table : a + 1) - 1];
    g.TotalCycles =
        static_cast<int64_t>(g.Cycles) * static_cast<int64_t>(g.Wave.size()) * std::max(g.Rate, 1);
    started = true;
  }
  if (started) {
    Record(c);
    PublishScan(c, reservation);
  } else {
    SimBench_DropReservation(reservation);
  }
  return kNoError;
}

// The controller's trigger outputs reach the TCSPC unit's marker inputs: output 1 rises at a line's
// start (marker 1), output 2 falls at its end (marker 2), output 3 falls at a frame's change (marker
// 3), as the piezo driver's header tags say. Outputs 1 and 2 are high on the points of the shortest
// running wave (the fast axis's line) that their trigger points name; axes 1, 2 and 3 move the beam's
// x, y and z in µm. The stage sits as on the instrument, whose piezo driver's settings expect it
// so by default: the middle of its travel on the optical axis (an axis there puts the beam on
// the sample's 0; a missing axis keeps it at 0), its y and z axes against the sample's.
void Simulator::PublishScan(const Controller& c, int64_t reservation) {
  if (FTimeScale <= 0) return;
  int64_t points = 0;
  int32_t rate = 1;
  int fast = -1;
  for (int a = 0; a < c.AxisCount && a < kMaxAxes; ++a) {
    const Generator& g = c.Generators[a];
    if (!g.Running || g.Wave.empty()) continue;
    rate = std::max(g.Rate, 1);
    points = std::max(points, g.TotalCycles / rate);
    if (fast < 0 || g.Wave.size() < c.Generators[fast].Wave.size()) fast = a;
  }
  if (points <= 0 || fast < 0) {
    SimBench_DropReservation(reservation);
    return;
  }
  std::vector<double> positions(static_cast<size_t>(points) * 3, 0.0);
  for (int a = 0; a < 3 && a < c.AxisCount; ++a) {
    const double middle = (c.Axes[a].Min + c.Axes[a].Max) / 2, sense = a == 0 ? 1.0 : -1.0;
    const Generator& g = c.Generators[a];
    for (int64_t i = 0; i < points; ++i)
      positions[static_cast<size_t>(i) * 3 + a] =
          sense * ((g.Running ? g.Command(i * rate) : c.Axes[a].Position) - middle);
  }
  const Generator& g = c.Generators[fast];
  const size_t length = g.Wave.size();
  const int64_t cycles = points / static_cast<int64_t>(length);
  std::vector<std::vector<uint32_t>> runs;
  std::vector<SimBenchPulseTrain> trains;
  runs.reserve(4);
  for (int line = 0; line < 2; ++line) {
    std::vector<bool> high(length, false);
    for (int32_t p : c.Lines[line].Points)
      if (p >= 0 && static_cast<size_t>(p) < length) high[static_cast<size_t>(p)] = true;
    size_t first = length;
    for (size_t i = 0; i < length && first == length; ++i)
      if (high[i] && !high[(i + length - 1) % length]) first = i;
    if (first == length) continue;  // never high, or always
    std::vector<uint32_t> highs, lows;
    for (size_t n = 0; n < length;) {
      uint32_t h = 0, l = 0;
      while (n < length && high[(first + n) % length]) ++h, ++n;
      while (n < length && !high[(first + n) % length]) ++l, ++n;
      highs.push_back(h);
      lows.push_back(l);
    }
    SimBenchPulseTrain t{};
    t.delayTicks = static_cast<int64_t>(first);
    t.count = static_cast<int32_t>(highs.size());
    t.pulses = static_cast<uint64_t>(std::max<int64_t>(cycles, 1)) * highs.size();
    t.risingMask = line == 0 ? 1 : 0;
    t.fallingMask = line == 1 ? 2 : 0;
    runs.push_back(std::move(highs));
    runs.push_back(std::move(lows));
    t.high = runs[runs.size() - 2].data();
    t.low = runs.back().data();
    trains.push_back(t);
  }
  const int32_t axes[3] = {0, 1, 2};
  SimBench_StartReservedScan(reservation, 1.0 / (c.ServoCycle * rate * FTimeScale), positions.data(), 3, axes,
                             points, 1, trains.data(), static_cast<int32_t>(trains.size()));
}

void Simulator::FrameMarker() const {
  SimBench_Marker(-1, 4);
}

void Simulator::Record(Controller& c) {
  int64_t run = 0;
  for (const Generator& g : c.Generators)
    if (g.Running) run = std::max(run, g.TotalCycles);
  const int64_t rate = std::max(c.RecordRate, 1);
  const auto count = static_cast<size_t>(std::min<int64_t>(run / rate, kRecordCapacity));
  for (RecordTable& r : c.Records) {
    if (r.Source < 1) continue;
    const int a = r.Source - 1;
    const Generator& g = c.Generators[a];
    const int64_t lag = r.Option == 2 ? c.LagCycles : 0;
    r.Values.assign(count, c.Axes[a].Position);
    if (!g.Running) continue;
    for (size_t k = 0; k < count; ++k) r.Values[k] = g.Command(static_cast<int64_t>(k) * rate - lag);
  }
}

}  // namespace pigcs2sim
