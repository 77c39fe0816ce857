// A small plug-in of the device-control library for its tests. Built in variants that lack
// entry points: MOCK_MINIMAL (only the mandatory ones), MOCK_LACKS_GETVALUE_CLOSE, and
// MOCK_LACKS_TYPEDESC.

#include "tests/libs/devicecontrol/mockplugin/MockPlugin.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "libs/devicecontrol/include/DVDCPlugin.h"

namespace {

struct TDevice {
  std::string Serial;
  std::map<int32_t, std::vector<uint8_t>> Values;
  int32_t Idles = 0;
};

struct TMock {
  std::mutex Lock;
  std::condition_variable Released;
  bool Release = false;
  int32_t Waiting = 0;
  bool BlockWrites = false;
  std::string Journal;
  std::map<TPluginHandle, TDevice> Devices;
  std::map<int32_t, int32_t> FailingWrites;
  int32_t IdleResult = 0;
  int32_t Registrations = 0;
  TPluginEventCallback OnEvent = nullptr;
  TPluginLogCallback OnLog = nullptr;

  // With Lock held: waits for Mock_Release, at most minutes so that a failing test cannot hang.
  void WaitForRelease(std::unique_lock<std::mutex>& lock) {
    ++Waiting;
    Released.wait_for(lock, std::chrono::minutes(4), [this] { return Release; });
    --Waiting;
  }
};

TMock& Mock() {
  static TMock mock;
  return mock;
}

[[maybe_unused]] std::string Environment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

[[maybe_unused]] void CopyText(const std::string& text, char* buffer) {
  std::strncpy(buffer, text.c_str(), PLUGIN_TYPEDESC_SIZE - 1);
}

// The two-call text pattern of the contract.
[[maybe_unused]] int32_t GiveText(const std::string& text, char* msg, int32_t* len) {
  if (len == nullptr) return 2;
  const auto needed = static_cast<int32_t>(text.size() + 1);
  if (msg != nullptr && *len < needed) return 2;
  *len = needed;
  if (msg != nullptr) std::memcpy(msg, text.c_str(), text.size() + 1);
  return 0;
}

std::string ValueText(const void* value, int32_t count) {
  if (value == nullptr || count <= 0) return "-";
  if (count == 4) {
    int32_t v;
    std::memcpy(&v, value, 4);
    return std::to_string(v);
  }
  return std::string(static_cast<const char*>(value), static_cast<size_t>(count));
}

}  // namespace

#ifndef MOCK_LACKS_TYPEDESC
PLUGIN_EXPORT int32_t Plugin_GetTypeDesc(char* TypeIdent, char* PluginVersion, char* DLLVersion,
                                         uint32_t* Flags) {
  CopyText(Environment("MOCK_PLUGIN_TYPE", "MockLaser"), TypeIdent);
  CopyText(Environment("MOCK_PLUGIN_CONTRACT", "1.0"), PluginVersion);
  CopyText("3.2", DLLVersion);
  *Flags = static_cast<uint32_t>(std::atoi(Environment("MOCK_PLUGIN_FLAGS", "0").c_str()));
  return std::atoi(Environment("MOCK_PLUGIN_TYPEDESC_RESULT", "0").c_str());
}
#endif

PLUGIN_EXPORT int32_t Plugin_OpenDevice(TPluginHandle Handle, const char* SerialToOpen, char* OpenedSerial,
                                        int32_t ByteCount) {
  TMock& m = Mock();
  std::unique_lock lock(m.Lock);
  const std::string serial = SerialToOpen;
  m.Journal += "Open " + serial + "\n";
  if (serial == "BAD") return 5;
  if (serial == "BLOCK") m.WaitForRelease(lock);
  const std::string opened = serial.empty() ? "M-1" : serial;
  if (ByteCount > static_cast<int32_t>(opened.size()))
    std::memcpy(OpenedSerial, opened.c_str(), opened.size() + 1);
  m.Devices[Handle] = TDevice{opened, {}, 0};
  return 0;
}

#ifndef MOCK_LACKS_GETVALUE_CLOSE
PLUGIN_EXPORT int32_t Plugin_CloseDevice(TPluginHandle Handle) {
  TMock& m = Mock();
  std::lock_guard lock(m.Lock);
  auto it = m.Devices.find(Handle);
  if (it == m.Devices.end()) return 1;
  m.Journal += "Close " + it->second.Serial + "\n";
  m.Devices.erase(it);
  return 0;
}
#endif

PLUGIN_EXPORT int32_t Plugin_SetValue(TPluginHandle Handle, int32_t ParamID, void* Value, int32_t ByteCount) {
  TMock& m = Mock();
  std::unique_lock lock(m.Lock);
  auto it = m.Devices.find(Handle);
  if (it == m.Devices.end()) return 1;
  m.Journal +=
      "Set " + it->second.Serial + " " + std::to_string(ParamID) + " " + ValueText(Value, ByteCount) + "\n";
  if (m.BlockWrites) m.WaitForRelease(lock);
  if (auto fail = m.FailingWrites.find(ParamID); fail != m.FailingWrites.end() && fail->second != 0)
    return fail->second;
  std::vector<uint8_t> bytes;
  if (Value != nullptr && ByteCount > 0)
    bytes.assign(static_cast<uint8_t*>(Value), static_cast<uint8_t*>(Value) + ByteCount);
  if (ParamID == 6 && bytes.size() == 4) {
    int32_t v;
    std::memcpy(&v, bytes.data(), 4);
    v = std::min(v, 50);
    std::memcpy(bytes.data(), &v, 4);
  }
  // The device map may have changed while the write waited.
  if (auto again = m.Devices.find(Handle); again != m.Devices.end()) again->second.Values[ParamID] = bytes;
  return 0;
}

#ifndef MOCK_MINIMAL
PLUGIN_EXPORT int32_t Plugin_AbortDevice(TPluginHandle Handle) {
  TMock& m = Mock();
  std::lock_guard lock(m.Lock);
  auto it = m.Devices.find(Handle);
  if (it == m.Devices.end()) return 1;
  m.Journal += "Abort " + it->second.Serial + "\n";
  return 0;
}
#endif

#ifndef MOCK_LACKS_GETVALUE_CLOSE
PLUGIN_EXPORT int32_t Plugin_GetValue(TPluginHandle Handle, int32_t ParamID, void* Value,
                                      int32_t* ByteCount) {
  TMock& m = Mock();
  std::lock_guard lock(m.Lock);
  auto it = m.Devices.find(Handle);
  if (it == m.Devices.end()) return 1;
  std::vector<uint8_t> bytes(4, 0);
  if (auto v = it->second.Values.find(ParamID); v != it->second.Values.end()) {
    bytes = v->second;
  } else if (ParamID == 1) {
    const int32_t v = 42;
    std::memcpy(bytes.data(), &v, 4);
  } else if (ParamID == 4) {
    const char text[] = "a dynamic text";
    bytes.assign(text, text + sizeof text);
  }
  const auto needed = static_cast<int32_t>(bytes.size());
  if (*ByteCount < needed) {
    *ByteCount = needed;
    return 2;
  }
  *ByteCount = needed;
  if (Value != nullptr) std::memcpy(Value, bytes.data(), bytes.size());
  return 0;
}
#endif

#ifndef MOCK_MINIMAL
PLUGIN_EXPORT int32_t Plugin_IdleFunction(TPluginHandle Handle) {
  TMock& m = Mock();
  std::lock_guard lock(m.Lock);
  auto it = m.Devices.find(Handle);
  if (it == m.Devices.end()) return 1;
  ++it->second.Idles;
  return m.IdleResult;
}

PLUGIN_EXPORT int32_t Plugin_RegisterCallBacks(TPluginEventCallback CallBackFkt,
                                               TPluginLogCallback LogCallBack) {
  TMock& m = Mock();
  std::lock_guard lock(m.Lock);
  m.OnEvent = CallBackFkt;
  m.OnLog = LogCallBack;
  ++m.Registrations;
  return 0;
}

PLUGIN_EXPORT int32_t Plugin_GetErrorText(int32_t ErrCode, char* Msg, int32_t* Len) {
  return GiveText("Mock error " + std::to_string(ErrCode), Msg, Len);
}

PLUGIN_EXPORT int32_t Plugin_GetDeviceText(TPluginHandle Handle, char* Msg, int32_t* Len) {
  TMock& m = Mock();
  std::lock_guard lock(m.Lock);
  auto it = m.Devices.find(Handle);
  if (it == m.Devices.end()) return 1;
  return GiveText("  Mock device " + it->second.Serial, Msg, Len);
}
#endif

// ---- Steering ----------------------------------------------------------------------------

MOCK_EXPORT int32_t Mock_Journal(char* Buffer, int32_t Size) {
  TMock& m = Mock();
  std::lock_guard lock(m.Lock);
  const auto needed = static_cast<int32_t>(m.Journal.size() + 1);
  if (Buffer != nullptr && Size >= needed) std::memcpy(Buffer, m.Journal.c_str(), m.Journal.size() + 1);
  return needed;
}

MOCK_EXPORT void Mock_ClearJournal() {
  TMock& m = Mock();
  std::lock_guard lock(m.Lock);
  m.Journal.clear();
}

MOCK_EXPORT uint64_t Mock_HandleOf(const char* Serial) {
  TMock& m = Mock();
  std::lock_guard lock(m.Lock);
  for (const auto& [handle, device] : m.Devices)
    if (device.Serial == Serial) return handle;
  return 0;
}

MOCK_EXPORT int32_t Mock_RegisterCount() {
  TMock& m = Mock();
  std::lock_guard lock(m.Lock);
  return m.Registrations;
}

MOCK_EXPORT int32_t Mock_IdleCount(uint64_t Handle) {
  TMock& m = Mock();
  std::lock_guard lock(m.Lock);
  auto it = m.Devices.find(Handle);
  return it != m.Devices.end() ? it->second.Idles : -1;
}

MOCK_EXPORT void Mock_SetIdleResult(int32_t Result) {
  TMock& m = Mock();
  std::lock_guard lock(m.Lock);
  m.IdleResult = Result;
}

MOCK_EXPORT void Mock_FailSet(int32_t ParamID, int32_t Code) {
  TMock& m = Mock();
  std::lock_guard lock(m.Lock);
  m.FailingWrites[ParamID] = Code;
}

MOCK_EXPORT void Mock_BlockWrites(int32_t On) {
  TMock& m = Mock();
  std::lock_guard lock(m.Lock);
  m.BlockWrites = On != 0;
}

MOCK_EXPORT void Mock_Release() {
  TMock& m = Mock();
  {
    std::lock_guard lock(m.Lock);
    m.Release = true;
  }
  m.Released.notify_all();
}

MOCK_EXPORT int32_t Mock_Waiting() {
  TMock& m = Mock();
  std::lock_guard lock(m.Lock);
  return m.Waiting;
}

MOCK_EXPORT void Mock_Emit(uint64_t Handle, int32_t ParamID, int32_t Value, int32_t ErrorCode) {
  TPluginEventCallback onEvent;
  {
    TMock& m = Mock();
    std::lock_guard lock(m.Lock);
    onEvent = m.OnEvent;
  }
  if (onEvent == nullptr) return;
  if (ParamID >= 0)
    onEvent(Handle, ParamID, &Value, sizeof Value, 0);
  else
    onEvent(Handle, ParamID, nullptr, 0, ErrorCode);
}

MOCK_EXPORT void Mock_Store(uint64_t Handle, int32_t ParamID, int32_t Value) {
  TMock& m = Mock();
  std::lock_guard lock(m.Lock);
  auto it = m.Devices.find(Handle);
  if (it == m.Devices.end()) return;
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &Value, 4);
  it->second.Values[ParamID] = bytes;
}

MOCK_EXPORT void Mock_EmitLog(uint64_t Handle, int8_t Severity, const char* Text) {
  TPluginLogCallback onLog;
  {
    TMock& m = Mock();
    std::lock_guard lock(m.Lock);
    onLog = m.OnLog;
  }
  if (onLog != nullptr) onLog(Handle, static_cast<TLogSeverity>(Severity), Text);
}
