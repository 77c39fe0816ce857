#pragma once
// The boundary of the USB-to-CAN bridge library Brinlok: the CAN frame and bridge records that
// cross it, byte for byte, the callback types and the prototypes of its C exports. Its one user,
// the CAN management library Halvern, links it directly and serialises every call into it.

#include <cstddef>
#include <cstdint>

#define BRINLOK_EXPORT extern "C" __attribute__((visibility("default")))

#pragma pack(push, 1)

// One CAN frame; the same 15 bytes in the API, in the receive ring and on the wire to the bridge.
struct CanMessage {
  uint32_t Identifier;
  uint8_t Flag1;
  uint8_t Flag2;
  uint8_t Length;  // number of data bytes, 0 to 8
  uint8_t Data[8];
};
static_assert(sizeof(CanMessage) == 15);

struct BridgeInfo {
  uint32_t SerialNumber;
  uint32_t FirmwareVersion;  // version word: top byte, next byte, low 16 bits
};
static_assert(sizeof(BridgeInfo) == 8);

#pragma pack(pop)

static_assert(offsetof(CanMessage, Length) == 6);
static_assert(offsetof(CanMessage, Data) == 7);

// Results of the exports; each has a text (BRINLOK_GetErrorText). No export returns 1, 11, 18,
// 19 or 20.
enum BrinlokCode : int32_t {
  BRINLOK_OK = 0,
  BRINLOK_INVALID_USB_INDEX = 1,
  BRINLOK_ALREADY_OPEN = 2,
  BRINLOK_NOT_OPEN = 3,
  BRINLOK_INDEX_EXCEEDS_LIMIT = 4,
  BRINLOK_EVENTS_FAILED = 5,
  BRINLOK_THREADS_FAILED = 6,
  BRINLOK_INVALID_INTERFACE_INDEX = 7,
  BRINLOK_MESSAGE_COUNT_EXCEEDS_LIMIT = 8,
  BRINLOK_UNASSIGNED_POINTER = 9,
  BRINLOK_QUEUE_OVERFLOW = 10,
  BRINLOK_INVALID_USB_COMMAND = 11,
  BRINLOK_INCOMPATIBLE_FIRMWARE = 12,
  BRINLOK_NO_ERROR_TEXT = 13,
  BRINLOK_DATA_SIZE_EXCEEDS_LIMIT = 14,
  BRINLOK_FIELD_ID_MISMATCH = 15,
  BRINLOK_VENDOR_COMMAND_ERROR = 16,
  BRINLOK_OPEN_FAILED = 17,
  BRINLOK_CLOSE_FAILED = 18,
  BRINLOK_OUT_OF_RANGE = 19,
  BRINLOK_INVALID_ARG = 20,
  BRINLOK_FIRMWARE_ERROR = 21,
};

// Both are called on the library's receive thread; the frame is a copy valid during the call.
using CanMessageCallback = void (*)(const CanMessage* frame);
using ErrorCallback = void (*)(int32_t code);

// Environment variable naming the configuration file of the simulated bridges and their buses.
// When it is set, the simulation takes the place of the USB bridges.
constexpr const char* kCanSimulationVariable = "VESKARON_CAN_SIMULATION";

constexpr size_t kBrinlokErrorTextSize = 80;
constexpr size_t kBridgeFieldDataSize = 61;

// Every export returns 0 on success or a positive code with a text (BRINLOK_GetErrorText);
// 9 whenever a required pointer is null.
BRINLOK_EXPORT int32_t BRINLOK_GetLibraryVersion(uint32_t* version);
// `text` holds kBrinlokErrorTextSize bytes.
BRINLOK_EXPORT int32_t BRINLOK_GetErrorText(int32_t code, char* text, uint16_t* length);
BRINLOK_EXPORT int32_t BRINLOK_InitializeInterfaceList(int32_t* count);
BRINLOK_EXPORT int32_t BRINLOK_GetInterfaceInfo(int32_t index, BridgeInfo* info);
BRINLOK_EXPORT int32_t BRINLOK_OpenInterface(int32_t index);
BRINLOK_EXPORT int32_t BRINLOK_CloseInterface();
BRINLOK_EXPORT int32_t BRINLOK_SendCanMessage(const CanMessage* frame);
BRINLOK_EXPORT int32_t BRINLOK_SendCanMessages(int32_t count, const CanMessage* frames);
BRINLOK_EXPORT void BRINLOK_CallbackCanMessage(CanMessageCallback callback);
BRINLOK_EXPORT void BRINLOK_CallbackError(ErrorCallback callback);
// `data` holds kBridgeFieldDataSize bytes.
BRINLOK_EXPORT int32_t BRINLOK_GetBridgeFieldValue(uint16_t field, uint8_t* data, uint8_t* length,
                                                   int32_t* status);
BRINLOK_EXPORT int32_t BRINLOK_SetBridgeFieldValue(uint16_t field, const uint8_t* data, uint8_t length,
                                                   int32_t* status);
