#pragma once
// The two exchanges every operation of the bridge library builds on: one vendor request with its
// 64-byte block, and the status of the last command.

#include <array>
#include <cstdint>

#include "libs/can/brinlok/BridgeProtocol.h"
#include "libs/can/brinlok/UsbTransport.h"

namespace brinlok {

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
