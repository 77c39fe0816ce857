#pragma once
// The result codes of the bridge library and the two exchanges every operation builds on: one
// vendor request with its 64-byte block, and the status of the last command.

#include <array>
#include <cstdint>

#include "libs/can/brinlok/BridgeProtocol.h"
#include "libs/can/brinlok/UsbTransport.h"

namespace brinlok {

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

// The text of a code, null for a code without one.
const char* BrinlokErrorText(int32_t code);

using TransferBlock = std::array<uint8_t, kTransferBlockSize>;

enum class Direction { HostToBridge, BridgeToHost };

// One vendor request with the 64-byte block. A block read from the bridge is cleared first, so
// bytes the bridge did not send read as zero. Returns the number of bytes really moved, or -1.
int VendorControlTransfer(UsbDevice& device, Direction direction, uint8_t request, uint16_t index,
                          TransferBlock& block);

// Sends the whole block to the bridge; false unless all 64 bytes went.
bool SendBlock(UsbDevice& device, uint8_t request, uint16_t index, TransferBlock& block);

// Reads the status of the last command: 0 when it is 0, 21 for another status, 16 when the
// request fails. `status` is -1 until the bridge has answered.
int32_t ReadBridgeStatus(UsbDevice& device, int32_t& status);

}  // namespace brinlok
