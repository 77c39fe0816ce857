#pragma once
// A small host for the laser-driver plug-in: loads it by absolute path as the device-control
// library does, hands it call-backs that record every event and log line, and steers the
// simulated laser-driver library underneath it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/devicecontrol/include/DVDCPlugin.h"
#include "platform/DynamicLibrary.h"
#include "plugins/laser/simlib/Morvi2Simulation.h"

namespace morvi::test {

// A rack with a VUX-D driver of three lasers at USB index 0 and a VUX driver of two lasers at 1.
extern const char* const kStandardRack;

struct RecordedEvent {
  TPluginHandle Handle;
  int32_t ParamID;
  std::vector<uint8_t> Value;
  int32_t ErrorCode;
  int32_t AsInt() const;
  float AsFloat() const;
};

struct RecordedLog {
  TPluginHandle Handle;
  TLogSeverity Severity;
  std::string Text;
};

class PluginHost {
 public:
  // Writes `rack` into a fresh temporary folder, names it in the simulation's environment variable
  // and loads the plug-in. Without a rack the variable is cleared and no simulation is steered.
  explicit PluginHost(std::optional<std::string> rack = std::string(kStandardRack));
  // Names `rackVariable` as it stands (for relative or missing files) instead of writing a rack.
  static std::unique_ptr<PluginHost> WithVariable(const std::string& rackVariable);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Unloads the plug-in while the simulation stays loaded.
  void UnloadPlugin();

  // The plug-in's entry points.
  TPlugin_GetTypeDesc GetTypeDesc = nullptr;
  TPlugin_OpenDevice OpenDevice = nullptr;
  TPlugin_CloseDevice CloseDevice = nullptr;
  TPlugin_SetValue SetValue = nullptr;
  TPlugin_GetValue GetValue = nullptr;
  TPlugin_IdleFunction IdleFunction = nullptr;
  TPlugin_RegisterCallBacks RegisterCallBacks = nullptr;
  TPlugin_GetErrorText GetErrorText = nullptr;
  TPlugin_GetDeviceText GetDeviceText = nullptr;
  void* Symbol(const char* name) const { return FPlugin->Symbol(name); }

  // Opens a device as the library does: the serial and a 256-byte buffer announced as 255 bytes.
  int32_t Open(TPluginHandle handle, const std::string& serial, std::string* opened = nullptr);

  // Typed writes and reads of 4-byte parameters.
  int32_t SetFloat(TPluginHandle handle, int32_t id, float value);
  int32_t SetInt(TPluginHandle handle, int32_t id, int32_t value);
  int32_t SetBool(TPluginHandle handle, int32_t id, bool value) { return SetInt(handle, id, value ? -1 : 0); }
  float GetFloat(TPluginHandle handle, int32_t id, int32_t* result = nullptr);
  int32_t GetInt(TPluginHandle handle, int32_t id, int32_t* result = nullptr);

  // The texts, through the library's two calls.
  std::string ErrorText(int32_t code);
  std::string DeviceText(TPluginHandle handle);

  // The simulation's steering operations.
  TMORVI2_SIM_SetPlugged SetPlugged = nullptr;
  TMORVI2_SIM_SetTrigger SetTrigger = nullptr;
  TMORVI2_SIM_SetLaserLocked SetLaserLocked = nullptr;
  TMORVI2_SIM_SetPulsed SetPulsed = nullptr;
  TMORVI2_SIM_OpenCount OpenCount = nullptr;
  TMORVI2_SIM_ClearJournal ClearJournal = nullptr;
  // The journal lines that begin with `prefix`.
  std::vector<std::string> Journal(std::string_view prefix = {}) const;

  std::vector<RecordedEvent> Events() const;
  std::vector<RecordedEvent> EventsFor(int32_t paramId) const;
  void ClearEvents();
  std::vector<RecordedLog> Log() const;
  bool Logged(TLogSeverity severity, std::string_view text) const;

  const std::filesystem::path& Folder() const { return FFolder; }

 private:
  struct Variable {};
  PluginHost(Variable, const std::string& rackVariable);
  void Load();
  static void OnEvent(TPluginHandle handle, int32_t paramId, const void* value, int32_t byteCount,
                      int32_t error);
  static void OnLog(TPluginHandle handle, TLogSeverity severity, const char* text);

  std::filesystem::path FFolder;
  std::unique_ptr<vsk::DynamicLibrary> FPlugin;
  std::unique_ptr<vsk::DynamicLibrary> FSimulation;
  TMORVI2_SIM_GetJournal FGetJournal = nullptr;
  mutable std::mutex FLock;
  std::vector<RecordedEvent> FEvents;
  std::vector<RecordedLog> FLog;
};

}  // namespace morvi::test
