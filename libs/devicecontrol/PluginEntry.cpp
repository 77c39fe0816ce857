/*
 * Loads one plug-in library, checks that it fits, and wraps its C entry points for the rest of the
 * library. Load runs from the constructor and fills the function pointers; FImportOK tells whether
 * the plug-in is usable. The wrappers test their pointer first, convert texts between the
 * plug-in's ANSI and the library's own form, and pass the plug-in's result code on. FDLLLock
 * serialises calls into the plug-in, except where its flags declare it thread-safe or where a
 * wrapper deliberately goes without the lock.
 */
#include "libs/devicecontrol/PluginEntry.h"

#include <vector>

#include "libs/devicecontrol/Library.h"
#include "libs/devicecontrol/TextFormat.h"

namespace dvdc {

namespace {

// The longest text the library takes from a plug-in's text entry points.
constexpr int32_t MaxPluginText = 1 << 20;

// The size goes along because the plug-in may have filled the buffer without a terminating zero.
std::string TextOfBuffer(const char* buffer, size_t size) {
  return FromAnsi(buffer, size);
}

}  // namespace

TPluginEntry::TPluginEntry(std::filesystem::path path, TPluginEventCallback onEvent, TPluginLogCallback onLog)
    : FDLLName(std::move(path)) {
  Load(onEvent, onLog);
}

TPluginEntry::~TPluginEntry() = default;

// Does not use FLogHandle, which is set only near the end of Load.
void TPluginEntry::Log(int8_t severity, const std::string& text) const {
  Lib().Plugins.Log(severity, text);
}

// Looks up one entry point by name. An optional one that is absent just leaves a null slot for its
// wrapper to test; a mandatory one also clears FImportOK, which is not set back here, so one miss
// rejects the plug-in whatever is found after it.
template <typename Fn>
void TPluginEntry::ResolveEntryPoint(const char* name, bool mandatory, Fn*& slot) {
  slot = reinterpret_cast<Fn*>(FDLLHandle->Symbol(name));
  if (slot == nullptr && mandatory) {
    Log(lsWarning, "Plugin " + FileName() + " mandatory entry \"" + name + "\" not found.");
    FImportOK = false;
  }
}

// Works in a fixed order: open the library, ask for its type and contract version, bind the other
// entry points, register the call-backs. A failure in the first two steps returns at once with
// FImportOK false and the remaining pointers unbound.
void TPluginEntry::Load(TPluginEventCallback onEvent, TPluginLogCallback onLog) {
  const std::string file = FileName();
  FImportOK = false;
  std::string error;
  FDLLHandle = vsk::DynamicLibrary::Open(FDLLName, &error);
  if (FDLLHandle == nullptr) return;
  Log(lsDebug, "Plugin " + file + " loaded.");
  FImportOK = true;

  _Plugin_GetTypeDesc = reinterpret_cast<TPlugin_GetTypeDesc>(FDLLHandle->Symbol("Plugin_GetTypeDesc"));
  if (_Plugin_GetTypeDesc == nullptr) {
    Log(lsWarning, "Plugin " + file + " has no \"Plugin_GetTypeDesc\" entry.");
    FImportOK = false;
    return;
  }
  char typeIdent[PLUGIN_TYPEDESC_SIZE] = {};
  char pluginVersion[PLUGIN_TYPEDESC_SIZE] = {};
  char dllVersion[PLUGIN_TYPEDESC_SIZE] = {};
  int32_t c;
  {
    // Locked without asking LockUnlessThreadSafe, because this very call delivers the flags that
    // it tests.
    std::lock_guard lock(FDLLLock);
    c = _Plugin_GetTypeDesc(typeIdent, pluginVersion, dllVersion, &FFlags);
  }
  if (c != 0) {
    // The plug-in's own error texts are not bound yet: the default text, without a type name.
    Log(lsWarning, "Plugin " + file + " Plugin_GetTypeDesc() showed Error: " + Plugin_GetErrorText(c));
    FImportOK = false;
    return;
  }
  // A plug-in that fills a buffer to its end without a terminating zero gives 256 characters.
  FTypeName = TextOfBuffer(typeIdent, sizeof typeIdent);
  FVersion = TextOfBuffer(dllVersion, sizeof dllVersion);
  const std::string contract = TextOfBuffer(pluginVersion, sizeof pluginVersion);
  // The casts that bind the entry points cannot check a signature, so a plug-in built for another
  // contract is turned away before any more of them are bound.
  if (!vsk::VersionHasPrefix(contract, PLUGIN_CONTRACT_PREFIX)) {
    Log(lsWarning, "Plugin " + file + " is not compatible with this Software version (we need " +
                       PLUGIN_CONTRACT_PREFIX + "x but DLL Plugin Version is " + contract + ")");
    FImportOK = false;
    return;
  }

  // Every entry point is looked up, so that each missing mandatory one is named.
  ResolveEntryPoint("Plugin_OpenDevice", true, _Plugin_OpenDevice);
  ResolveEntryPoint("Plugin_CloseDevice", true, _Plugin_CloseDevice);
  ResolveEntryPoint("Plugin_SetValue", true, _Plugin_SetValue);
  ResolveEntryPoint("Plugin_AbortDevice", false, _Plugin_AbortDevice);
  ResolveEntryPoint("Plugin_GetValue", true, _Plugin_GetValue);
  ResolveEntryPoint("Plugin_IdleFunction", false, _Plugin_IdleFunction);
  ResolveEntryPoint("Plugin_RegisterCallBacks", false, _Plugin_RegisterCallBacks);
  ResolveEntryPoint("Plugin_GetErrorText", false, _Plugin_GetErrorText);
  ResolveEntryPoint("Plugin_GetDeviceText", false, _Plugin_GetDeviceText);

  // Only a plug-in that is kept learns the library's call-backs: one that is unloaded again
  // must not be left holding addresses into this library.
  if (FImportOK && _Plugin_RegisterCallBacks != nullptr) {
    std::lock_guard lock(FDLLLock);
    _Plugin_RegisterCallBacks(onEvent, onLog);
  }
  // Needs FTypeName, so it comes after the type query. It is reached even when a mandatory entry
  // point is missing, but not after the early returns.
  FLogHandle = Lib().Log.AddLogSource(FTypeName, "Plugin: " + FTypeName);

  if (FImportOK)
    Log(lsInfo, "Plugin " + file + " successfully as Type: \"" + FTypeName + "\" loaded.");
  else
    Log(lsWarning, "Plugin " + file + " was not loaded, at least one mandatory entry point is missing.");
}

// Returns an empty lock for a plug-in that declares itself thread-safe, otherwise one that holds
// FDLLLock. The caller must keep the result in a named variable for the length of the call; a
// discarded one unlocks immediately. FDLLLock is not recursive, so a thread that already holds it
// must not come here.
std::unique_lock<std::mutex> TPluginEntry::LockUnlessThreadSafe() {
  if ((FFlags & PLUGIN_FLAG_THREADSAFE) != 0) return {};
  return std::unique_lock(FDLLLock);
}

int32_t TPluginEntry::Plugin_OpenDevice(TPluginHandle handle, const std::string& serialToOpen,
                                        std::string& openedSerial) {
  openedSerial.clear();
  if (_Plugin_OpenDevice == nullptr) return PluginEntryMissing;
  const std::string serial = ToAnsi(serialToOpen);
  char opened[PLUGIN_SERIAL_SIZE] = {};
  int32_t r;
  {
    // The block ends the lock right after the call, so the text conversion below runs without it.
    auto lock = LockUnlessThreadSafe();
    r = _Plugin_OpenDevice(handle, serial.c_str(), opened, PLUGIN_SERIAL_LENGTH);
  }
  // On failure openedSerial stays empty, as cleared at the top.
  if (r == 0) openedSerial = TextOfBuffer(opened, sizeof opened);
  return r;
}

int32_t TPluginEntry::Plugin_CloseDevice(TPluginHandle handle) {
  if (_Plugin_CloseDevice == nullptr) return PluginEntryMissing;
  // Takes the lock even for a plug-in that declares itself thread-safe.
  std::lock_guard lock(FDLLLock);
  return _Plugin_CloseDevice(handle);
}

int32_t TPluginEntry::Plugin_SetValue(TPluginHandle handle, int32_t paramID, void* value, int32_t byteCount) {
  if (_Plugin_SetValue == nullptr) return PluginEntryMissing;
  auto lock = LockUnlessThreadSafe();
  return _Plugin_SetValue(handle, paramID, value, byteCount);
}

// byteCount goes in as the room in the buffer and comes back as the plug-in set it. TPluginDevice
// relies on this when a value exceeds its 4-byte buffer: it reads the needed size from byteCount
// and calls again.
int32_t TPluginEntry::Plugin_GetValue(TPluginHandle handle, int32_t paramID, void* value,
                                      int32_t& byteCount) {
  if (_Plugin_GetValue == nullptr) return PluginEntryMissing;
  auto lock = LockUnlessThreadSafe();
  return _Plugin_GetValue(handle, paramID, value, &byteCount);
}

int32_t TPluginEntry::Plugin_IdleFunction(TPluginHandle handle) {
  // This entry point is optional. The worker thread stops its idle calls on any non-zero result,
  // but does not put the device into the error state for this code.
  if (_Plugin_IdleFunction == nullptr) return PluginEntryMissing;
  auto lock = LockUnlessThreadSafe();
  return _Plugin_IdleFunction(handle);
}

int32_t TPluginEntry::Plugin_AbortDevice(TPluginHandle handle) {
  if (_Plugin_AbortDevice == nullptr) {
    TLog& log = Lib().Log;
    if (log.Passes(lsWarning))
      log.AddLogMessage(FLogHandle, lsWarning, "  Plugin does not support AbortDevice. Command ignored.");
    return 0;
  }
  // Called without FDLLLock, so an abort can reach the plug-in while another thread is still
  // inside a call such as Plugin_SetValue that holds the lock.
  return _Plugin_AbortDevice(handle);
}

// Asks twice: first with a null buffer for the length, then with a buffer for the text. On any
// failure, or a length outside 1 to MaxPluginText, text is left untouched, so a default set by the
// caller survives. An announced length of 20 gives a zeroed buffer of 21 bytes.
template <typename Call>
bool TPluginEntry::ReadText(Call call, std::string& text) {
  int32_t length = 0;
  if (call(nullptr, &length) != 0 || length <= 0 || length > MaxPluginText) return false;
  // One byte more than announced, so that the text stays terminated whatever the plug-in copies.
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  if (call(buffer.data(), &length) != 0) return false;
  text = TextOfBuffer(buffer.data(), buffer.size());
  return true;
}

std::string TPluginEntry::Plugin_GetErrorText(int32_t errorCode) {
  std::string text = "Unknown " + FTypeName + " error " + std::to_string(errorCode);
  if (_Plugin_GetErrorText == nullptr) return text;
  // One lock spans both calls of ReadText, so no other locked call comes between the length and
  // the text.
  auto lock = LockUnlessThreadSafe();
  ReadText([&](char* buffer, int32_t* length) { return _Plugin_GetErrorText(errorCode, buffer, length); },
           text);
  return text;
}

std::string TPluginEntry::Plugin_GetDeviceText(TPluginHandle handle) {
  std::string text;
  if (_Plugin_GetDeviceText == nullptr) return text;
  std::lock_guard lock(FDLLLock);
  ReadText([&](char* buffer, int32_t* length) { return _Plugin_GetDeviceText(handle, buffer, length); },
           text);
  return text;
}

}  // namespace dvdc
