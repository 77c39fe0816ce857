#pragma once
// What the bridge library and the bridge firmware say to each other: vendor requests on the
// default endpoint, each with a 64-byte data stage.

#include <cstddef>
#include <cstdint>

#include "libs/can/include/BrinlokApi.h"

namespace brinlok {

constexpr uint16_t kBridgeVendorId = 0x0E0D;
constexpr uint16_t kBridgeProductId = 0x0014;

enum BridgeRequest : uint8_t {
  RequestFrames = 0x20,  // host to bridge: frames to send; bridge to host: frames received
  RequestField = 0x21,   // a bridge field, its id in the setup packet's index
  RequestStatus = 0x22,  // bridge to host: status of the last command, 0 = success
  RequestOpen = 0x23,    // host to bridge: 64 zero bytes
};

constexpr uint8_t kVendorRequestType = 0x40;  // vendor, recipient device; plus 0x80 for bridge to host

constexpr size_t kTransferBlockSize = 64;
constexpr size_t kMaxFramesPerBlock = 4;
constexpr size_t kFieldHeaderSize = 3;  // field id (16 bits) and data length
constexpr uint16_t FIRMWARE_VERSION_FIELD = 20;

static_assert(1 + kMaxFramesPerBlock * sizeof(CanMessage) <= kTransferBlockSize);
static_assert(kFieldHeaderSize + kBridgeFieldDataSize == kTransferBlockSize);

// Version word of the four data bytes d0 d1 d2 d3 of the firmware version field.
constexpr uint32_t FirmwareVersionWord(const uint8_t* d) {
  return d[2] + 256u * d[3] + 65536u * d[1] + 16777216u * d[0];
}

}  // namespace brinlok
