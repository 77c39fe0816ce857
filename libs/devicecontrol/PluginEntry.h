#pragma once
// One loaded plug-in library: its entry points, its type and version, and the call lock that
// serialises calls into it. The wrappers carry the names of the entry points and answer
// PluginEntryMissing for an entry point the plug-in does not have.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "libs/devicecontrol/include/DVDCPlugin.h"
#include "platform/DynamicLibrary.h"

namespace dvdc {

// The code of an entry point a plug-in does not have.
inline constexpr int32_t PluginEntryMissing = PLUGIN_ENTRY_MISSING;

class TPluginEntry {
 public:
  // Loads the plug-in at `path` and checks it; DLLImportOK() tells whether it may be used. The
  // call-backs are handed over only to a plug-in that passed every check.
  explicit TPluginEntry(std::filesystem::path path, TPluginEventCallback onEvent, TPluginLogCallback onLog);
  ~TPluginEntry();
  TPluginEntry(const TPluginEntry&) = delete;
  TPluginEntry& operator=(const TPluginEntry&) = delete;

  bool DLLImportOK() const { return FImportOK; }
  const std::string& TypeName() const { return FTypeName; }
  const std::string& Version() const { return FVersion; }
  uint32_t Flags() const { return FFlags; }
  uint64_t LogHandle() const { return FLogHandle; }
  const std::filesystem::path& DLLName() const { return FDLLName; }
  std::string FileName() const { return FDLLName.filename().string(); }

  int32_t Plugin_OpenDevice(TPluginHandle handle, const std::string& serialToOpen, std::string& openedSerial);
  int32_t Plugin_CloseDevice(TPluginHandle handle);
  int32_t Plugin_SetValue(TPluginHandle handle, int32_t paramID, void* value, int32_t byteCount);
  int32_t Plugin_GetValue(TPluginHandle handle, int32_t paramID, void* value, int32_t& byteCount);
  int32_t Plugin_IdleFunction(TPluginHandle handle);
  // Never under the call lock, so that an abort reaches a plug-in that is busy with another call.
  int32_t Plugin_AbortDevice(TPluginHandle handle);
  std::string Plugin_GetErrorText(int32_t errorCode);
  std::string Plugin_GetDeviceText(TPluginHandle handle);

 private:
  void Load(TPluginEventCallback onEvent, TPluginLogCallback onLog);
  template <typename Fn>
  void ResolveEntryPoint(const char* name, bool mandatory, Fn*& slot);
  // The call lock, unless the plug-in serialises this kind of call itself.
  std::unique_lock<std::mutex> LockUnlessThreadSafe();
  // The two calls of a text entry point: the length first, then the text.
  template <typename Call>
  static bool ReadText(Call call, std::string& text);
  void Log(int8_t severity, const std::string& text) const;

  std::mutex FDLLLock;
  bool FImportOK = false;
  std::unique_ptr<vsk::DynamicLibrary> FDLLHandle;
  std::filesystem::path FDLLName;
  std::string FTypeName;
  std::string FVersion;
  uint32_t FFlags = 0;
  uint64_t FLogHandle = 0;

  TPlugin_GetTypeDesc _Plugin_GetTypeDesc = nullptr;
  TPlugin_OpenDevice _Plugin_OpenDevice = nullptr;
  TPlugin_CloseDevice _Plugin_CloseDevice = nullptr;
  TPlugin_SetValue _Plugin_SetValue = nullptr;
  TPlugin_AbortDevice _Plugin_AbortDevice = nullptr;
  TPlugin_GetValue _Plugin_GetValue = nullptr;
  TPlugin_IdleFunction _Plugin_IdleFunction = nullptr;
  TPlugin_RegisterCallBacks _Plugin_RegisterCallBacks = nullptr;
  TPlugin_GetErrorText _Plugin_GetErrorText = nullptr;
  TPlugin_GetDeviceText _Plugin_GetDeviceText = nullptr;
};

}  // namespace dvdc
