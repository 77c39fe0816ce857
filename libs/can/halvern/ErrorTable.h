#pragma once
// The CAN management library's result codes: its own texts, the codes that stand for the bridge
// library's results, and the node error codes of error answers.

#include <cstdint>

namespace halvern {

enum HalvernCode : int32_t {
  HALVERN_OK = 0,
  HALVERN_NOT_OPEN = 3,
  HALVERN_INVALID_PARAMETER = 4,
  HALVERN_INVALID_CAN_ID = 6,
  HALVERN_UNKNOWN_CAN_ID = 7,
  HALVERN_CREATE_THREAD_FAILED = 10,
  HALVERN_CLOSE_FAILED = 11,
  HALVERN_INSUFFICIENT_BUFFER = 13,
  HALVERN_NO_ERROR_TEXT = 14,
  HALVERN_UNKNOWN_PROTOCOL_ERROR = 23,
  HALVERN_RESPONSE_TIMEOUT = 25,
  HALVERN_RESPONSE_MISMATCH = 27,
  HALVERN_REGISTRATION_IN_PROGRESS = 28,
  HALVERN_BRINLOK_VERSION_MISMATCH = 29,
  HALVERN_NULL_POINTER = 30,
  HALVERN_CANNOT_OPEN_FILE = 31,
  HALVERN_CORRUPT_HEX_FILE = 32,
  HALVERN_UNKNOWN_BRINLOK_ERROR = 33,
  HALVERN_BOOTLOADER_CANNOT_START_APP = 34,
  HALVERN_REQUEST_OVERRIDDEN = 39,
  HALVERN_REQUEST_CACHE_FULL = 40,
  HALVERN_REQUEST_BUFFER_FULL = 41,
  HALVERN_INVALID_PARAMETER_SIZE = 42,
  HALVERN_TIMEOUT_ACK = 43,
  HALVERN_TIMEOUT_DONE = 44,
  HALVERN_SEE_ERRORSTRING = 53,
};

constexpr int32_t kOwnText = 255;  // bridge code of an entry with a text of its own

struct ErrorEntry {
  int32_t Code;
  int32_t BridgeCode;
  const char* Text;  // null where the bridge library's text is used
};

// The entry of a code; null for a code the table does not hold.
const ErrorEntry* FindErrorEntry(int32_t code);

// The library code that stands for a result of the bridge library; 33 for one it does not know.
int32_t BridgeCode(int32_t brinlokResult);

// The library code of a node error code; 23 for one it does not know.
int32_t NodeErrorCode(uint32_t nodeCode);

}  // namespace halvern
