// The C exports of the CAN management library. Nothing is thrown across them.

#include <exception>
#include <new>
#include <system_error>

#include "libs/can/halvern/CanManagement.h"
#include "libs/can/halvern/ErrorTable.h"
#include "libs/can/include/HalvernApi.h"

namespace halvern {
namespace {

constexpr uint32_t kLibraryVersion = 0x10AB2;  // 0.1.2738

template <typename Operation>
int32_t Guarded(const char* name, Operation operation) {
  CanManagement& library = CanManagement::Instance();
  try {
    return operation(library);
  } catch (const std::bad_alloc&) {
    library.Callbacks().Log(LogError, "%s: out of memory", name);
    return HALVERN_INSUFFICIENT_BUFFER;
  } catch (const std::system_error& e) {
    library.Callbacks().Log(LogError, "%s: %s", name, e.what());
    return HALVERN_CREATE_THREAD_FAILED;
  } catch (const std::exception& e) {
    library.Callbacks().Log(LogError, "%s: %s", name, e.what());
    return HALVERN_UNKNOWN_PROTOCOL_ERROR;
  }
}

void DispatchFrame(const CanMessage* frame) {
  if (frame == nullptr) return;
  try {
    CanManagement::Instance().DispatchFrame(*frame);
  } catch (const std::exception& e) {
    CanManagement::Instance().Callbacks().Log(LogError, "DispatchFrame: %s", e.what());
  }
}

void OnBridgeError(int32_t code) {
  CanManagement::Instance().OnBridgeError(code);
}

// At load the library takes the bridge library's two callbacks; at unload its threads stop.
// The bridge library's state comes to life first, so that it is destroyed after this library's,
// which still closes the bridge on its way out.
struct LibraryLifetime {
  LibraryLifetime() {
    BRINLOK_CallbackCanMessage(&DispatchFrame);
    BRINLOK_CallbackError(&OnBridgeError);
    CanManagement::Instance();
  }
};
const LibraryLifetime kLifetime;

}  // namespace
}  // namespace halvern

using namespace halvern;

HALVERN_EXPORT int32_t HALVERN_GetLibraryVersion(uint32_t* version) {
  if (version == nullptr) return HALVERN_NULL_POINTER;
  *version = kLibraryVersion;
  return HALVERN_OK;
}

HALVERN_EXPORT int32_t HALVERN_GetBRINLOKLibraryVersion(uint32_t* version) {
  if (version == nullptr) return HALVERN_NULL_POINTER;
  return Guarded("HALVERN_GetBRINLOKLibraryVersion",
                 [&](CanManagement& c) { return c.GetBrinlokVersion(*version); });
}

HALVERN_EXPORT int32_t HALVERN_GetErrorText(int32_t code, char* text, uint16_t* length) {
  return Guarded("HALVERN_GetErrorText",
                 [&](CanManagement& c) { return c.GetErrorText(code, text, length); });
}

HALVERN_EXPORT int32_t HALVERN_GetInterfaceCount(int32_t* count) {
  return Guarded("HALVERN_GetInterfaceCount", [&](CanManagement& c) { return c.GetInterfaceCount(count); });
}

HALVERN_EXPORT int32_t HALVERN_GetInterfaceInfo(uint8_t index, BridgeInfo* info) {
  return Guarded("HALVERN_GetInterfaceInfo",
                 [&](CanManagement& c) { return c.GetInterfaceInfo(index, info); });
}

HALVERN_EXPORT int32_t HALVERN_OpenInterface(uint8_t index) {
  return Guarded("HALVERN_OpenInterface", [&](CanManagement& c) { return c.OpenInterface(index); });
}

HALVERN_EXPORT int32_t HALVERN_CloseInterface() {
  return Guarded("HALVERN_CloseInterface", [](CanManagement& c) { return c.CloseInterface(); });
}

HALVERN_EXPORT int32_t HALVERN_GetInitStatus(int32_t* status, uint8_t* count) {
  if (status == nullptr || count == nullptr) return HALVERN_NULL_POINTER;
  return Guarded("HALVERN_GetInitStatus", [&](CanManagement& c) { return c.GetInitStatus(*status, *count); });
}

HALVERN_EXPORT int32_t HALVERN_GetDeviceList(CanNodeInfo* records, uint8_t* count) {
  if (records == nullptr || count == nullptr) return HALVERN_NULL_POINTER;
  return Guarded("HALVERN_GetDeviceList", [&](CanManagement& c) { return c.GetDeviceList(records, *count); });
}

HALVERN_EXPORT int32_t HALVERN_GetParameter(uint8_t node, uint16_t parameter, void* value, uint8_t size) {
  if (value == nullptr) return HALVERN_NULL_POINTER;
  return Guarded("HALVERN_GetParameter", [&](CanManagement& c) {
    return c.GetParameter(node, parameter, static_cast<uint8_t*>(value), size);
  });
}

HALVERN_EXPORT int32_t HALVERN_SetParameter(uint8_t node, uint16_t parameter, const void* value, uint8_t size,
                                            uint32_t requestId, uint8_t timeout) {
  if (value == nullptr) return HALVERN_NULL_POINTER;
  return Guarded("HALVERN_SetParameter", [&](CanManagement& c) {
    return c.SetParameter(node, parameter, static_cast<const uint8_t*>(value), size, requestId, timeout);
  });
}

HALVERN_EXPORT int32_t HALVERN_StartFirmwareUpdate(uint8_t node, const char* path) {
  return Guarded("HALVERN_StartFirmwareUpdate",
                 [&](CanManagement& c) { return c.StartFirmwareUpdate(node, path); });
}

HALVERN_EXPORT int32_t HALVERN_CallbackSetDone(SetDoneCallback callback) {
  CanManagement::Instance().Callbacks().SetDone = callback;
  return HALVERN_OK;
}

HALVERN_EXPORT int32_t HALVERN_CallbackSetError(SetErrorCallback callback) {
  CanManagement::Instance().Callbacks().SetError = callback;
  return HALVERN_OK;
}

HALVERN_EXPORT int32_t HALVERN_CallbackAuto(AutoCallback callback) {
  CanManagement::Instance().Callbacks().Auto = callback;
  return HALVERN_OK;
}

HALVERN_EXPORT int32_t HALVERN_CallbackAutoError(AutoErrorCallback callback) {
  CanManagement::Instance().Callbacks().AutoError = callback;
  return HALVERN_OK;
}

HALVERN_EXPORT int32_t HALVERN_CallbackLogOutput(LogOutputCallback callback) {
  CanManagement::Instance().Callbacks().LogOutput = callback;
  return HALVERN_OK;
}

HALVERN_EXPORT int32_t HALVERN_CallbackFwUpdateInfo(FwUpdateInfoCallback callback) {
  CanManagement::Instance().Callbacks().FwUpdateInfo = callback;
  return HALVERN_OK;
}
