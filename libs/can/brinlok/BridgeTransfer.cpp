#include "libs/can/brinlok/BridgeTransfer.h"

#include <iterator>

namespace brinlok {
namespace {

constexpr const char* kErrorTexts[] = {
    "No error",
    "Invalid USB index",
    "USB device already open",
    "USB device not open",
    "USB device index exceeds limit",
    "DLL initializsation failed (events)",
    "DLL initializsation failed (threads)",
    "Invalid interface index",
    "CAN message count exceeds limit",
    "Unassigned pointer",
    "CAN message queue overflow",
    "Invalid USB command",
    "Incompatible firmware version of USB to CAN bridge",
    "No error text available",
    "Data size exceeds limit",
    "Mismatch of received parameter ID",
    "Vendor command error",
    "Failed to open USB device",
    "Failed to close USB device",
    "Out of range error",
    "Invalid arg",
    "Firmware returned error",
};

}  // namespace

const char* BrinlokErrorText(int32_t code) {
  if (code < 0 || code >= static_cast<int32_t>(std::size(kErrorTexts))) return nullptr;
  return kErrorTexts[code];
}

int VendorControlTransfer(UsbDevice& device, Direction direction, uint8_t request, uint16_t index,
                          TransferBlock& block) {
  SetupPacket setup{kVendorRequestType, request, 0, index, static_cast<uint16_t>(block.size())};
  if (direction == Direction::BridgeToHost) {
    setup.RequestType |= kDeviceToHost;
    block.fill(0);
  }
  return device.ControlTransfer(setup, block.data());
}

bool SendBlock(UsbDevice& device, uint8_t request, uint16_t index, TransferBlock& block) {
  return VendorControlTransfer(device, Direction::HostToBridge, request, index, block) ==
         static_cast<int>(block.size());
}

int32_t ReadBridgeStatus(UsbDevice& device, int32_t& status) {
  status = -1;
  TransferBlock block;
  if (VendorControlTransfer(device, Direction::BridgeToHost, RequestStatus, 0, block) < 1)
    return BRINLOK_VENDOR_COMMAND_ERROR;
  status = block[0];
  return status == 0 ? BRINLOK_OK : BRINLOK_FIRMWARE_ERROR;
}

}  // namespace brinlok
