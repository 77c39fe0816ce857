#pragma once
// The boundary of the CAN management library Halvern: the node record, the callback types and
// the prototypes of its C exports. The device-control library binds them at run time by name;
// the frame and bridge records come from the bridge library's boundary.

#include <cstddef>
#include <cstdint>

#include "libs/can/include/BrinlokApi.h"

#define HALVERN_EXPORT extern "C" __attribute__((visibility("default")))

#pragma pack(push, 1)

// One registered node, copied as it stands by HALVERN_GetDeviceList.
struct CanNodeInfo {
  uint32_t SerialNumber;
  uint32_t ABASNr;
  uint8_t DeviceClass;
  uint8_t SubClass;
  uint8_t CanID;  // 2 to 249; 0 marks a free record
  uint8_t InterfaceID;
  uint32_t NodeStatus;  // 0x40 until the node confirms its id
  char ErrorText[256];  // last error text sent by the node, zero-terminated
};
static_assert(sizeof(CanNodeInfo) == 272);

#pragma pack(pop)

static_assert(offsetof(CanNodeInfo, NodeStatus) == 12);
static_assert(offsetof(CanNodeInfo, ErrorText) == 16);

using SetDoneCallback = void (*)(uint8_t node, int32_t requestId, const uint8_t* value, uint8_t size);
using SetErrorCallback = void (*)(int32_t requestId, int32_t code);
using AutoCallback = void (*)(uint8_t node, uint16_t parameter, const uint8_t* value, uint8_t size);
using AutoErrorCallback = void (*)(uint8_t node, uint16_t parameter, int32_t code);
// level: 0 error, 1 warning, 2 information, 3 detail.
using LogOutputCallback = void (*)(int32_t level, const char* text);
using FwUpdateInfoCallback = void (*)(uint8_t node, const char* text, uint8_t percent);

// Results of HALVERN_GetInitStatus.
constexpr int32_t kHalvernInitReady = 0;
constexpr int32_t kHalvernInitBusy = 1;
constexpr int32_t kHalvernInitFailed = 2;

// With the simulated bridge only (kCanSimulationVariable): how many milliseconds after the last
// node's answer the registration stops collecting answers, instead of 3 s after its call (which
// stays the most it takes). Simulated nodes answer at once, so tests whose subject is not that
// wait need not spend it.
constexpr const char* kSimulatedRegistrationWindowVariable = "VESKARON_CAN_SIM_REGISTRATION_MS";

constexpr size_t kHalvernErrorTextSize = 80;

// Every export returns a code of the library's error table (0 success, texts through
// HALVERN_GetErrorText).
HALVERN_EXPORT int32_t HALVERN_GetLibraryVersion(uint32_t* version);
HALVERN_EXPORT int32_t HALVERN_GetBRINLOKLibraryVersion(uint32_t* version);
// `length` passes the size of `text` in and returns kHalvernErrorTextSize.
HALVERN_EXPORT int32_t HALVERN_GetErrorText(int32_t code, char* text, uint16_t* length);
HALVERN_EXPORT int32_t HALVERN_GetInterfaceCount(int32_t* count);
HALVERN_EXPORT int32_t HALVERN_GetInterfaceInfo(uint8_t index, BridgeInfo* info);
HALVERN_EXPORT int32_t HALVERN_OpenInterface(uint8_t index);
HALVERN_EXPORT int32_t HALVERN_CloseInterface();
HALVERN_EXPORT int32_t HALVERN_GetInitStatus(int32_t* status, uint8_t* count);
// `count` passes the room of `records` in and returns the number of nodes.
HALVERN_EXPORT int32_t HALVERN_GetDeviceList(CanNodeInfo* records, uint8_t* count);
HALVERN_EXPORT int32_t HALVERN_GetParameter(uint8_t node, uint16_t parameter, void* value, uint8_t size);
HALVERN_EXPORT int32_t HALVERN_SetParameter(uint8_t node, uint16_t parameter, const void* value, uint8_t size,
                                            uint32_t requestId, uint8_t timeout);
HALVERN_EXPORT int32_t HALVERN_StartFirmwareUpdate(uint8_t node, const char* path);
HALVERN_EXPORT int32_t HALVERN_CallbackSetDone(SetDoneCallback callback);
HALVERN_EXPORT int32_t HALVERN_CallbackSetError(SetErrorCallback callback);
HALVERN_EXPORT int32_t HALVERN_CallbackAuto(AutoCallback callback);
HALVERN_EXPORT int32_t HALVERN_CallbackAutoError(AutoErrorCallback callback);
HALVERN_EXPORT int32_t HALVERN_CallbackLogOutput(LogOutputCallback callback);
HALVERN_EXPORT int32_t HALVERN_CallbackFwUpdateInfo(FwUpdateInfoCallback callback);
