// The C exports of the bridge library. Nothing is thrown across them.

#include <cstdio>
#include <cstring>
#include <exception>

#include "libs/can/brinlok/BridgeLibrary.h"
#include "libs/can/brinlok/BridgeTransfer.h"
#include "libs/can/include/BrinlokApi.h"

namespace brinlok {
namespace {

constexpr uint32_t kLibraryVersion = 0x104F4;  // 0.1.1268

template <typename Operation>
int32_t Guarded(const char* name, Operation operation) {
  try {
    return operation(BridgeLibrary::Instance());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Brinlok: %s: %s\n", name, e.what());
  } catch (...) {
    std::fprintf(stderr, "Brinlok: %s: unknown exception\n", name);
  }
  return BRINLOK_VENDOR_COMMAND_ERROR;
}

}  // namespace
}  // namespace brinlok

using namespace brinlok;

BRINLOK_EXPORT int32_t BRINLOK_GetLibraryVersion(uint32_t* version) {
  if (version == nullptr) return BRINLOK_UNASSIGNED_POINTER;
  *version = kLibraryVersion;
  return BRINLOK_OK;
}

BRINLOK_EXPORT int32_t BRINLOK_GetErrorText(int32_t code, char* text, uint16_t* length) {
  if (text == nullptr || length == nullptr) return BRINLOK_UNASSIGNED_POINTER;
  const char* message = BrinlokErrorText(code);
  int32_t result = BRINLOK_OK;
  if (message == nullptr) {
    message = BrinlokErrorText(BRINLOK_NO_ERROR_TEXT);
    result = BRINLOK_NO_ERROR_TEXT;
  }
  std::snprintf(text, kBrinlokErrorTextSize, "%s", message);
  *length = kBrinlokErrorTextSize;
  return result;
}

BRINLOK_EXPORT int32_t BRINLOK_InitializeInterfaceList(int32_t* count) {
  if (count == nullptr) return BRINLOK_UNASSIGNED_POINTER;
  return Guarded("InitializeInterfaceList",
                 [&](BridgeLibrary& b) { return b.InitializeInterfaceList(*count); });
}

BRINLOK_EXPORT int32_t BRINLOK_GetInterfaceInfo(int32_t index, BridgeInfo* info) {
  if (info == nullptr) return BRINLOK_UNASSIGNED_POINTER;
  return Guarded("GetInterfaceInfo", [&](BridgeLibrary& b) { return b.GetInterfaceInfo(index, *info); });
}

BRINLOK_EXPORT int32_t BRINLOK_OpenInterface(int32_t index) {
  return Guarded("OpenInterface", [&](BridgeLibrary& b) { return b.OpenInterface(index); });
}

BRINLOK_EXPORT int32_t BRINLOK_CloseInterface() {
  return Guarded("CloseInterface", [](BridgeLibrary& b) { return b.CloseInterface(); });
}

BRINLOK_EXPORT int32_t BRINLOK_SendCanMessage(const CanMessage* frame) {
  if (frame == nullptr) return BRINLOK_UNASSIGNED_POINTER;
  return Guarded("SendCanMessage", [&](BridgeLibrary& b) { return b.SendCanMessages(frame, 1); });
}

BRINLOK_EXPORT int32_t BRINLOK_SendCanMessages(int32_t count, const CanMessage* frames) {
  if (frames == nullptr) return BRINLOK_UNASSIGNED_POINTER;
  return Guarded("SendCanMessages", [&](BridgeLibrary& b) { return b.SendCanMessages(frames, count); });
}

BRINLOK_EXPORT void BRINLOK_CallbackCanMessage(CanMessageCallback callback) {
  if (callback != nullptr) BridgeLibrary::Instance().Callbacks().Frame = callback;
}

BRINLOK_EXPORT void BRINLOK_CallbackError(ErrorCallback callback) {
  if (callback != nullptr) BridgeLibrary::Instance().Callbacks().Error = callback;
}

BRINLOK_EXPORT int32_t BRINLOK_GetBridgeFieldValue(uint16_t field, uint8_t* data, uint8_t* length,
                                                   int32_t* status) {
  if (data == nullptr || length == nullptr || status == nullptr) return BRINLOK_UNASSIGNED_POINTER;
  return Guarded("GetBridgeFieldValue",
                 [&](BridgeLibrary& b) { return b.GetBridgeFieldValue(field, data, *length, *status); });
}

BRINLOK_EXPORT int32_t BRINLOK_SetBridgeFieldValue(uint16_t field, const uint8_t* data, uint8_t length,
                                                   int32_t* status) {
  if (data == nullptr || status == nullptr) return BRINLOK_UNASSIGNED_POINTER;
  return Guarded("SetBridgeFieldValue",
                 [&](BridgeLibrary& b) { return b.SetBridgeFieldValue(field, data, length, *status); });
}
