// The exports of the laser-driver plug-in: the device-control library reaches every laser driver
// of the maker through them. Loading the plug-in binds the maker's library; unloading it closes
// what is still open and releases the library.

#include <cstring>
#include <exception>
#include <string>

#include "libs/devicecontrol/include/DVDCPlugin.h"
#include "platform/Cp1252.h"
#include "platform/DynamicLibrary.h"
#include "plugins/laser/DeviceTable.h"
#include "plugins/laser/Morvi2Devices.h"
#include "plugins/laser/Morvi2Library.h"
#include "plugins/laser/PluginCallbacks.h"

namespace morvi {
namespace {

constexpr char kTypeName[] = "Morvi2";
constexpr char kPluginVersion[] = "1.1";
constexpr int32_t kUSBIndexes = 8;

// Copies `text` with its terminating zero into the buffer of `size` bytes when it fits.
bool CopyText(const char* text, char* buffer, int32_t size) {
  // The length counts the terminating zero, so "Morvi2" needs 7 bytes. A negative size is refused
  // before the cast, which would turn it into a huge one. A text that does not fit leaves the
  // buffer untouched instead of being cut.
  const size_t length = std::strlen(text) + 1;
  if (buffer == nullptr || size < 0 || static_cast<size_t>(size) < length) return false;
  std::memcpy(buffer, text, length);
  return true;
}

// The plug-in's process-wide state, from loading to unloading.
class TPlugin {
 public:
  TPlugin() {
    Library.Load(ChooseLibrary(vsk::ModuleFolder(reinterpret_cast<const void*>(&Plugin_GetTypeDesc))));
  }
  ~TPlugin();

  int32_t Open(TPluginHandle handle, const std::string& serialToOpen, char* openedSerial, int32_t byteCount);
  int32_t Close(TPluginHandle handle);
  int32_t Idle(TPluginHandle handle);

  // Runs `operation` on the open device of `handle` under its lock; kDeviceNotOpen without one.
  template <typename Operation>
  int32_t WithDevice(TPluginHandle handle, Operation operation) {
    // The shared pointer keeps the device alive for the whole call. Close may run between Find and
    // the lock, so InUse is tested once the lock is held.
    const std::shared_ptr<TMorvi2Devices> device = Devices.Find(handle);
    if (device == nullptr) return kDeviceNotOpen;
    std::lock_guard lock(device->Lock);
    if (!device->InUse) return kDeviceNotOpen;
    return operation(*device);
  }

  // Keeps exceptions inside the plug-in: they are logged and answered with kInternalError.
  template <typename Body>
  int32_t Guarded(const char* where, TPluginHandle handle, Body body) {
    try {
      return body();
    } catch (const std::exception& e) {
      Callbacks.Log(handle, lsError, std::string(where) + ": " + e.what());
    } catch (...) {
      Callbacks.Log(handle, lsError, std::string(where) + ": unknown exception");
    }
    return kInternalError;
  }

  // Library and Callbacks are declared ahead of Devices and so destroyed after it; each device is
  // constructed with both.
  Morvi2Library Library;
  TPluginCallbacks Callbacks;
  TDeviceTable Devices;
};

// Closing needs the library, so it is unloaded only after the loop. An exception leaving a
// destructor would end the process, so a failing close is swallowed and the next device still gets
// its turn.
TPlugin::~TPlugin() {
  for (const std::shared_ptr<TMorvi2Devices>& device : Devices.TakeAll()) {
    if (device == nullptr) continue;
    std::lock_guard lock(device->Lock);
    if (device->InUse && device->USBIdx >= 0) {
      try {
        Library.USB_CloseDevice(device->USBIdx);
      } catch (...) {
      }
    }
    // Makes WithDevice answer kDeviceNotOpen to a call that already holds the device and waits for
    // its lock.
    device->InUse = false;
  }
  Library.Unload();
}

int32_t TPlugin::Open(TPluginHandle handle, const std::string& serialToOpen, char* openedSerial,
                      int32_t byteCount) {
  // An early answer only: Devices.Take below decides again, since another thread may open the same
  // handle in the meantime.
  if (Devices.Find(handle) != nullptr) return kHandleAlreadyOpen;
  if (!Library.Usable()) {
    Callbacks.Log(handle, lsError, "Morvi 2 DLL not found");
    return kLibraryNotUsable;
  }
  if (Library.Simulated()) Callbacks.Log(handle, lsInfo, Library.SimulationNote());

  // Stays kSerialNotFound while the indexes answer kNoDeviceAtIndex; another failure code from
  // USB_OpenDevice replaces it, and the last one wins. If index 1 fails with such a code and the
  // others are empty, that code is returned.
  int32_t result = kSerialNotFound;
  for (int32_t i = 0; i < kUSBIndexes; ++i) {
    std::string productModel;
    // A fresh copy for each index, because USB_OpenDevice reports the serial it found in the same
    // string.
    std::string serial = serialToOpen;
    int32_t r;
    {
      // The scope ends before the log call-back runs, so host code is not called with the table
      // locked.
      std::lock_guard lock(Devices.Lock());
      r = Library.USB_OpenDevice(i, productModel, serial);
    }
    if (r != 0) {
      Callbacks.Log(handle, lsDebug,
                    "Open Morvi2 idx: " + std::to_string(i) + " resulted in " + std::to_string(r));
      if (r != kNoDeviceAtIndex) result = r;
      continue;
    }
    Callbacks.Log(handle, lsInfo, "Found a Morvi with serial: " + serial);

    auto device = std::make_shared<TMorvi2Devices>(Library, Callbacks, i, handle);
    // Taken before the move empties the pointer; after it the table owns the device that this
    // reference names.
    TMorvi2Devices& opened = *device;
    if (const int32_t taken = Devices.Take(std::move(device)); taken != 0) {
      // No slot for it: the driver must not stay open in the library.
      {
        std::lock_guard lock(Devices.Lock());
        Library.USB_CloseDevice(i);
      }
      Callbacks.Log(handle, lsError,
                    taken == kNoFreeSlot ? "No free slot for another Morvi2, " +
                                               std::to_string(TDeviceTable::kSlots) + " devices are open"
                                         : std::string("The handle was opened meanwhile"));
      return taken;
    }
    int32_t scan;
    {
      std::lock_guard lock(opened.Lock);
      scan = opened.ReadModuleMap();
    }
    if (scan == 0) {
      const std::string narrow = vsk::Utf8ToCp1252(serial);
      CopyText(narrow.c_str(), openedSerial, byteCount);
      Callbacks.Log(handle, lsDebug, "Morvi2 idx: " + std::to_string(i) + " is good, use that");
      return 0;
    }
    Callbacks.Log(
        handle, lsDebug,
        "Get Properties of Morvi2 idx: " + std::to_string(i) + " resulted in " + std::to_string(scan));
    // Gives the slot and the handle back, so that a device at a later index can be taken under the
    // same handle.
    Close(handle);
  }
  return result;
}

int32_t TPlugin::Close(TPluginHandle handle) {
  Callbacks.Log(handle, lsDebug, "Close Device");
  const std::shared_ptr<TMorvi2Devices> device = Devices.Find(handle);
  if (device == nullptr) return kDeviceNotOpen;
  {
    std::lock_guard lock(device->Lock);
    // The test under the lock lets just one of two closing threads reach the library.
    if (device->InUse) Library.USB_CloseDevice(device->USBIdx);
    device->InUse = false;
  }
  Devices.Release(*device);
  return 0;
}

int32_t TPlugin::Idle(TPluginHandle handle) {
  // Close takes the device's lock itself, so it is called after WithDevice has let go of it.
  const int32_t result = WithDevice(handle, [](TMorvi2Devices& device) { return device.IdleFunction(); });
  // The driver is gone: close it as the host would, so that later calls answer "not open".
  if (result == kLostConnection) Close(handle);
  return result;
}

TPlugin Plugin;

}  // namespace
}  // namespace morvi

using morvi::Plugin;

// PluginVersion receives the version of the contract and DLLVersion that of this plug-in. Each
// buffer must hold PLUGIN_TYPEDESC_SIZE bytes; a null one is skipped, and so is a null Flags.
PLUGIN_EXPORT int32_t Plugin_GetTypeDesc(char* TypeIdent, char* PluginVersion, char* DLLVersion,
                                         uint32_t* Flags) {
  morvi::CopyText(morvi::kTypeName, TypeIdent, PLUGIN_TYPEDESC_SIZE);
  morvi::CopyText(PLUGIN_CONTRACT_VERSION, PluginVersion, PLUGIN_TYPEDESC_SIZE);
  morvi::CopyText(morvi::kPluginVersion, DLLVersion, PLUGIN_TYPEDESC_SIZE);
  if (Flags != nullptr) *Flags = PLUGIN_FLAG_THREADSAFE;
  return 0;
}

PLUGIN_EXPORT int32_t Plugin_RegisterCallBacks(TPluginEventCallback CallBackFkt,
                                               TPluginLogCallback LogCallBack) {
  Plugin.Callbacks.Register(CallBackFkt, LogCallBack);
  return 0;
}

PLUGIN_EXPORT int32_t Plugin_OpenDevice(TPluginHandle Handle, const char* SerialToOpen, char* OpenedSerial,
                                        int32_t ByteCount) {
  return Plugin.Guarded("Plugin_OpenDevice", Handle, [&] {
    // Null means that the host named no serial; Open then gets an empty one.
    const std::string serial = SerialToOpen != nullptr ? vsk::Cp1252ToUtf8(SerialToOpen) : std::string();
    return Plugin.Open(Handle, serial, OpenedSerial, ByteCount);
  });
}

PLUGIN_EXPORT int32_t Plugin_CloseDevice(TPluginHandle Handle) {
  return Plugin.Guarded("Plugin_CloseDevice", Handle, [&] { return Plugin.Close(Handle); });
}

PLUGIN_EXPORT int32_t Plugin_SetValue(TPluginHandle Handle, int32_t ParamID, void* Value, int32_t ByteCount) {
  return Plugin.Guarded("Plugin_SetValue", Handle, [&] {
    // The handle is looked at before the arguments, so one that is not open answers kDeviceNotOpen
    // even with a wrong size. WithDevice looks it up again, as it may be closed in between.
    if (Plugin.Devices.Find(Handle) == nullptr) return morvi::kDeviceNotOpen;
    if (ByteCount != 4 || Value == nullptr) return morvi::kWrongSize;
    return Plugin.WithDevice(Handle,
                             [&](morvi::TMorvi2Devices& device) { return device.SetValue(ParamID, Value); });
  });
}

PLUGIN_EXPORT int32_t Plugin_GetValue(TPluginHandle Handle, int32_t ParamID, void* Value,
                                      int32_t* ByteCount) {
  return Plugin.Guarded("Plugin_GetValue", Handle, [&] {
    if (Plugin.Devices.Find(Handle) == nullptr) return morvi::kDeviceNotOpen;
    if (ByteCount == nullptr) return morvi::kWrongSize;
    // A wrong size is answered with the right one: a caller that passes 8 gets kWrongSize and 4 in
    // ByteCount, and can repeat the call.
    if (*ByteCount != 4) {
      *ByteCount = 4;
      return morvi::kWrongSize;
    }
    if (Value == nullptr) return 0;  // a size query
    return Plugin.WithDevice(Handle,
                             [&](morvi::TMorvi2Devices& device) { return device.GetValue(ParamID, Value); });
  });
}

PLUGIN_EXPORT int32_t Plugin_IdleFunction(TPluginHandle Handle) {
  return Plugin.Guarded("Plugin_IdleFunction", Handle, [&] { return Plugin.Idle(Handle); });
}

PLUGIN_EXPORT int32_t Plugin_GetErrorText(int32_t ErrCode, char* Msg, int32_t* Len) {
  return Plugin.Guarded("Plugin_GetErrorText", 0, [&] {
    if (Len == nullptr) return morvi::kWrongSize;
    const char* own = morvi::PluginErrorText(ErrCode);
    const std::string text = vsk::Utf8ToCp1252(own != nullptr ? own : Plugin.Library.ErrorText(ErrCode));
    // Counts the terminating zero: a text of 20 characters gives 21. With a null Msg only this
    // length is returned.
    const int32_t length = static_cast<int32_t>(text.size()) + 1;
    if (Msg != nullptr && *Len < length) return morvi::kWrongSize;
    *Len = length;
    if (Msg != nullptr) std::memcpy(Msg, text.c_str(), length);
    return 0;
  });
}

PLUGIN_EXPORT int32_t Plugin_GetDeviceText(TPluginHandle Handle, char* Msg, int32_t* Len) {
  return Plugin.Guarded("Plugin_GetDeviceText", Handle, [&] {
    if (Len == nullptr) return morvi::kWrongSize;
    std::string text;
    const int32_t r = Plugin.WithDevice(Handle, [&](morvi::TMorvi2Devices& device) {
      // The text is copied while the device is locked; measuring it and handing it out need no
      // lock.
      text = vsk::Utf8ToCp1252(device.DeviceText());
      return 0;
    });
    if (r != 0) {
      *Len = 0;
      return r;
    }
    const int32_t length = static_cast<int32_t>(text.size()) + 1;
    // The needed length is returned along with kWrongSize, so the caller can enlarge the buffer
    // and call again.
    if (Msg != nullptr && *Len < length) {
      *Len = length;
      return morvi::kWrongSize;
    }
    *Len = length;
    if (Msg != nullptr) std::memcpy(Msg, text.c_str(), length);
    return 0;
  });
}
