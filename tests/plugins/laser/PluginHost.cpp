/*
 * Loads the plug-in at run time and gives tests its exports to call, with the simulated driver
 * library behind it. A constructor first prepares the environment variable that selects the
 * simulation, then Load binds the functions and registers the call-backs; that order is needed
 * because the plug-in depends on the variable. The static call-backs reach the live host through
 * Current and add to its lists under FLock, and the queries hand out copies of them. The
 * destructor undoes it all, so hosts can follow one another in a process but not overlap.
 */
#include "tests/plugins/laser/PluginHost.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace morvi::test {

namespace {

const std::filesystem::path kPluginFolder = VSK_PLUGIN_DIR;
// The call-backs are static and get no pointer to a host, so they look it up here. Set by Load and
// reset by the destructor.
PluginHost* Current = nullptr;

// Process id, counter and random number keep the folders of parallel test processes and of
// successive hosts apart.
std::filesystem::path FreshFolder() {
  static std::atomic<int> counter{0};
  std::random_device random;
  const std::string name = "vsk-laser-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
                           std::to_string(random());
  std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(folder);
  return folder;
}

// Fn is deduced from the slot, so the declared type of the member decides how the symbol is
// called; nothing checks it against the library. A missing name fails the test and leaves the slot
// null.
template <typename Fn>
void Bind(const vsk::DynamicLibrary& library, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(library.Symbol(name));
  ASSERT_NE(slot, nullptr) << name;
}

}  // namespace

// Many expected values rest on this rack: three lasers against two, VUX-D against VUX, slot
// numbers 1 and 2, the base clocks and both version texts.
const char* const kStandardRack = R"(# two laser drivers
LibVersion = 1.1.40.0
[Driver 0]
Serial = A-100
Firmware = 2.3.1
Trigger = 40000000
SyncDelay = 0
Module 1 = VCY
Module 2 = VUXD 80 40 20
Module 100 = VLY
Module 101 = VLY
Module 102 = VLY
[Driver 1]
Serial = B-200
Module 1 = VCY
Module 2 = VUX 80 40 20
Module 100 = VLY
Module 101 = VLY
)";

// Gives 0 when the value does not have exactly four bytes, so a test that expects 0 should check
// the size as well. The bytes are copied because a byte vector may not be read as an integer in
// place.
int32_t RecordedEvent::AsInt() const {
  int32_t v = 0;
  if (Value.size() == sizeof v) std::memcpy(&v, Value.data(), sizeof v);
  return v;
}

float RecordedEvent::AsFloat() const {
  float v = 0;
  if (Value.size() == sizeof v) std::memcpy(&v, Value.data(), sizeof v);
  return v;
}

PluginHost::PluginHost(std::optional<std::string> rack) : FFolder(FreshFolder()) {
  if (rack) {
    const std::filesystem::path file = FFolder / "rack.conf";
    // The temporary stream is destroyed at the end of the statement, which writes out and closes
    // the file before Load makes the plug-in look for it.
    std::ofstream(file) << *rack;
    setenv("VESKARON_MORVI2_SIM", file.c_str(), 1);
  } else {
    unsetenv("VESKARON_MORVI2_SIM");
  }
  Load();
}

// The tag parameter keeps this apart from the constructor that takes a rack text; the string here
// goes into the variable as it stands.
PluginHost::PluginHost(Variable, const std::string& rackVariable) : FFolder(FreshFolder()) {
  setenv("VESKARON_MORVI2_SIM", rackVariable.c_str(), 1);
  Load();
}

std::unique_ptr<PluginHost> PluginHost::WithVariable(const std::string& rackVariable) {
  // Load has stored the host's address in Current, so the object must stay where it was built;
  // passing a pointer on allows that.
  return std::unique_ptr<PluginHost>(new PluginHost(Variable{}, rackVariable));
}

// Returns void because the ASSERT macros need it and cannot be used in a constructor. A failed one
// returns early and leaves the later functions unbound.
void PluginHost::Load() {
  // One host at a time: the plug-in is loaded once per process.
  ASSERT_EQ(Current, nullptr);
  // Set before the call-backs are registered, so that the first messages already find their host.
  Current = this;
  std::string error;
  FPlugin = vsk::DynamicLibrary::Open(kPluginFolder / "Plugin_MorviII.so", &error);
  ASSERT_NE(FPlugin, nullptr) << error;
  Bind(*FPlugin, "Plugin_GetTypeDesc", GetTypeDesc);
  Bind(*FPlugin, "Plugin_OpenDevice", OpenDevice);
  Bind(*FPlugin, "Plugin_CloseDevice", CloseDevice);
  Bind(*FPlugin, "Plugin_SetValue", SetValue);
  Bind(*FPlugin, "Plugin_GetValue", GetValue);
  Bind(*FPlugin, "Plugin_IdleFunction", IdleFunction);
  Bind(*FPlugin, "Plugin_RegisterCallBacks", RegisterCallBacks);
  Bind(*FPlugin, "Plugin_GetErrorText", GetErrorText);
  Bind(*FPlugin, "Plugin_GetDeviceText", GetDeviceText);
  // The library's calling order: the type first, then the call-backs.
  char type[PLUGIN_TYPEDESC_SIZE] = {}, contract[PLUGIN_TYPEDESC_SIZE] = {},
       version[PLUGIN_TYPEDESC_SIZE] = {};
  uint32_t flags = 0;
  ASSERT_EQ(GetTypeDesc(type, contract, version, &flags), 0);
  RegisterCallBacks(&OnEvent, &OnLog);

  // The plug-in has loaded the simulation when asked to; opening the same file again gives the
  // same instance.
  if (getenv("VESKARON_MORVI2_SIM") == nullptr) return;
  FSimulation = vsk::DynamicLibrary::Open(kPluginFolder / "Morvi2_SimLib.so", &error);
  ASSERT_NE(FSimulation, nullptr) << error;
  Bind(*FSimulation, "MORVI2_SIM_SetPlugged", SetPlugged);
  Bind(*FSimulation, "MORVI2_SIM_SetTrigger", SetTrigger);
  Bind(*FSimulation, "MORVI2_SIM_SetLaserLocked", SetLaserLocked);
  Bind(*FSimulation, "MORVI2_SIM_SetPulsed", SetPulsed);
  Bind(*FSimulation, "MORVI2_SIM_OpenCount", OpenCount);
  Bind(*FSimulation, "MORVI2_SIM_ClearJournal", ClearJournal);
  Bind(*FSimulation, "MORVI2_SIM_GetJournal", FGetJournal);
}

void PluginHost::UnloadPlugin() {
  FPlugin.reset();
}

// The plug-in goes first, while the simulation is still loaded and Current still set, because
// unloading closes open devices. Current is reset just by its owner: a second host that Load
// turned away must not cut off the first.
PluginHost::~PluginHost() {
  FPlugin.reset();
  FSimulation.reset();
  if (Current == this) Current = nullptr;
  unsetenv("VESKARON_MORVI2_SIM");
  std::error_code ec;
  // The overload with an error code does not throw, as a destructor must not.
  std::filesystem::remove_all(FFolder, ec);
}

void PluginHost::OnEvent(TPluginHandle handle, int32_t paramId, const void* value, int32_t byteCount,
                         int32_t error) {
  if (Current == nullptr) return;
  // The bytes are copied into the event, so the record does not depend on the plug-in's buffer
  // after the call. A null or empty value leaves an empty vector.
  RecordedEvent event{handle, paramId, {}, error};
  if (value != nullptr && byteCount > 0) {
    const auto* bytes = static_cast<const uint8_t*>(value);
    event.Value.assign(bytes, bytes + byteCount);
  }
  // Device threads may report at the same time.
  std::lock_guard lock(Current->FLock);
  Current->FEvents.push_back(std::move(event));
}

void PluginHost::OnLog(TPluginHandle handle, TLogSeverity severity, const char* text) {
  if (Current == nullptr) return;
  std::lock_guard lock(Current->FLock);
  Current->FLog.push_back({handle, severity, text});
}

int32_t PluginHost::Open(TPluginHandle handle, const std::string& serial, std::string* opened) {
  char buffer[PLUGIN_SERIAL_SIZE] = {};
  const int32_t r = OpenDevice(handle, serial.c_str(), buffer, PLUGIN_SERIAL_LENGTH);
  if (opened != nullptr) *opened = buffer;
  return r;
}

int32_t PluginHost::SetFloat(TPluginHandle handle, int32_t id, float value) {
  // Passes the address of its own copy. A test that checks whether the plug-in changes the
  // caller's buffer has to call SetValue itself.
  return SetValue(handle, id, &value, sizeof value);
}

int32_t PluginHost::SetInt(TPluginHandle handle, int32_t id, int32_t value) {
  return SetValue(handle, id, &value, sizeof value);
}

float PluginHost::GetFloat(TPluginHandle handle, int32_t id, int32_t* result) {
  // An unlikely start value, returned as it is when the plug-in writes nothing.
  float value = -12345.0f;
  int32_t size = sizeof value;
  const int32_t r = GetValue(handle, id, &value, &size);
  if (result != nullptr) *result = r;
  return value;
}

int32_t PluginHost::GetInt(TPluginHandle handle, int32_t id, int32_t* result) {
  int32_t value = -12345;
  int32_t size = sizeof value;
  const int32_t r = GetValue(handle, id, &value, &size);
  if (result != nullptr) *result = r;
  return value;
}

// Asks for the length first, then fetches the text. A failure gives a placeholder, which a
// comparison in a test then shows.
std::string PluginHost::ErrorText(int32_t code) {
  int32_t length = 0;
  if (GetErrorText(code, nullptr, &length) != 0) return "<no length>";
  std::vector<char> buffer(length + 1, '\0');
  if (GetErrorText(code, buffer.data(), &length) != 0) return "<no text>";
  return buffer.data();
}

std::string PluginHost::DeviceText(TPluginHandle handle) {
  int32_t length = 0;
  if (GetDeviceText(handle, nullptr, &length) != 0) return "<no length>";
  std::vector<char> buffer(length + 1, '\0');
  if (GetDeviceText(handle, buffer.data(), &length) != 0) return "<no text>";
  return buffer.data();
}

std::vector<std::string> PluginHost::Journal(std::string_view prefix) const {
  std::vector<std::string> lines;
  // Without the simulation there is no journal, and the list is empty.
  if (FGetJournal == nullptr) return lines;
  int32_t length = 0;
  if (FGetJournal(nullptr, &length) != 0) return lines;
  std::vector<char> buffer(length);
  if (FGetJournal(buffer.data(), &length) != 0) return lines;
  std::istringstream text(buffer.data());
  for (std::string line; std::getline(text, line);) {
    // An empty prefix matches all lines. The match is made at the start of the line, so a trailing
    // space in the prefix keeps 100 from matching 1000.
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
  }
  return lines;
}

std::vector<RecordedEvent> PluginHost::Events() const {
  std::lock_guard lock(FLock);
  // The copy lets a caller loop over the events without holding the lock.
  return FEvents;
}

std::vector<RecordedEvent> PluginHost::EventsFor(int32_t paramId) const {
  std::vector<RecordedEvent> events;
  for (const RecordedEvent& e : Events()) {
    if (e.ParamID == paramId) events.push_back(e);
  }
  return events;
}

void PluginHost::ClearEvents() {
  std::lock_guard lock(FLock);
  FEvents.clear();
}

std::vector<RecordedLog> PluginHost::Log() const {
  std::lock_guard lock(FLock);
  return FLog;
}

// Looks for the text anywhere in a line, but the severity must be the same.
bool PluginHost::Logged(TLogSeverity severity, std::string_view text) const {
  for (const RecordedLog& line : Log()) {
    if (line.Severity == severity && line.Text.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace morvi::test
