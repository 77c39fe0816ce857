#include "libs/can/sim/SimulatedBridge.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "libs/can/brinlok/BridgeProtocol.h"

namespace brinlok::sim {
namespace {

constexpr uint8_t kProductString = 1;
constexpr uint8_t kSerialString = 2;

std::vector<uint8_t> StringDescriptor(const std::string& text) {
  std::vector<uint8_t> d{0, kStringDescriptorType};
  for (char c : text.substr(0, 126)) {
    d.push_back(static_cast<uint8_t>(c));
    d.push_back(0);
  }
  d[0] = static_cast<uint8_t>(d.size());
  return d;
}

int CopyOut(const uint8_t* source, size_t size, uint8_t* data, uint16_t length) {
  size_t count = std::min<size_t>(size, length);
  std::memcpy(data, source, count);
  return static_cast<int>(count);
}

}  // namespace

SimulatedBridge::SimulatedBridge(const BridgeConfig& config)
    : FConfig(config), FFields(config.Fields), FBus(config.Nodes, config.Speed) {
  FieldConfig& version = FFields[FIRMWARE_VERSION_FIELD];
  version.Data.assign(config.Firmware.begin(), config.Firmware.end());
  version.ReadOnly = true;
}

int SimulatedBridge::ControlTransfer(const SetupPacket& setup, uint8_t* data) {
  std::lock_guard lock(FLock);
  if (setup.RequestType == kDeviceToHost && setup.Request == kGetDescriptor)
    return GetDescriptor(setup, data);
  if ((setup.RequestType & ~kDeviceToHost) == kVendorRequestType) return VendorRequest(setup, data);
  return -1;
}

int SimulatedBridge::GetDescriptor(const SetupPacket& setup, uint8_t* data) const {
  uint8_t type = setup.Value >> 8;
  uint8_t index = setup.Value & 0xFF;
  if (type == kDeviceDescriptorType) {
    const uint8_t descriptor[kDeviceDescriptorSize] = {18,
                                                       kDeviceDescriptorType,
                                                       0x00,
                                                       0x02,
                                                       0xFF,
                                                       0,
                                                       0,
                                                       64,
                                                       kBridgeVendorId & 0xFF,
                                                       kBridgeVendorId >> 8,
                                                       kBridgeProductId & 0xFF,
                                                       kBridgeProductId >> 8,
                                                       0x00,
                                                       0x01,
                                                       0,
                                                       kProductString,
                                                       kSerialString,
                                                       1};
    return CopyOut(descriptor, sizeof descriptor, data, setup.Length);
  }
  if (type != kStringDescriptorType) return -1;
  std::vector<uint8_t> d;
  if (index == 0)
    d = {4, kStringDescriptorType, 0x09, 0x04};
  else if (index == kProductString)
    d = StringDescriptor(FConfig.Product);
  else if (index == kSerialString)
    d = StringDescriptor(FConfig.Serial);
  else
    return -1;
  return CopyOut(d.data(), d.size(), data, setup.Length);
}

int SimulatedBridge::VendorRequest(const SetupPacket& setup, uint8_t* data) {
  if (setup.Length != kTransferBlockSize) return -1;
  bool toHost = (setup.RequestType & kDeviceToHost) != 0;
  int moved;
  switch (setup.Request) {
    case RequestFrames:
      moved = toHost ? ReadFrames(data) : WriteFrames(data);
      break;
    case RequestField:
      moved = toHost ? ReadField(setup.Index, data) : WriteField(setup.Index, data);
      break;
    case RequestStatus:
      if (!toHost) return -1;
      data[0] = FLastStatus;
      moved = static_cast<int>(kTransferBlockSize);
      break;
    case RequestOpen:
      if (toHost) return -1;
      FBus.Clear();
      FLastStatus = kStatusOk;
      moved = static_cast<int>(kTransferBlockSize);
      break;
    default:
      return -1;
  }
  if (FConfig.TransferLimit) moved = std::min<int>(moved, *FConfig.TransferLimit);
  return moved;
}

int SimulatedBridge::ReadFrames(uint8_t* block) {
  CanMessage frames[kMaxFramesPerBlock];
  size_t count = FBus.Collect(frames, kMaxFramesPerBlock);
  block[0] = FConfig.PollCount.value_or(static_cast<uint8_t>(count));
  std::memcpy(block + 1, frames, count * sizeof(CanMessage));
  return static_cast<int>(kTransferBlockSize);
}

int SimulatedBridge::WriteFrames(const uint8_t* block) {
  size_t count = block[0];
  if (count == 0 || count > kMaxFramesPerBlock) {
    FLastStatus = kStatusBadRequest;
  } else {
    for (size_t i = 0; i < count; ++i) {
      CanMessage frame;
      std::memcpy(&frame, block + 1 + i * sizeof(CanMessage), sizeof frame);
      FBus.Transmit(frame);
    }
    FLastStatus = kStatusOk;
  }
  return static_cast<int>(kTransferBlockSize);
}

int SimulatedBridge::ReadField(uint16_t field, uint8_t* block) {
  auto found = FFields.find(field);
  uint16_t answered = field;
  if (found == FFields.end()) {
    FLastStatus = kStatusUnknownField;
  } else {
    const FieldConfig& f = found->second;
    answered = f.ReplyAs.value_or(field);
    block[2] = f.LengthByte.value_or(static_cast<uint8_t>(f.Data.size()));
    std::memcpy(block + kFieldHeaderSize, f.Data.data(), f.Data.size());
    FLastStatus = kStatusOk;
  }
  block[0] = static_cast<uint8_t>(answered);
  block[1] = static_cast<uint8_t>(answered >> 8);
  return static_cast<int>(kTransferBlockSize);
}

int SimulatedBridge::WriteField(uint16_t field, const uint8_t* block) {
  uint16_t id = static_cast<uint16_t>(block[0] | block[1] << 8);
  size_t length = block[2];
  auto found = FFields.find(field);
  if (id != field || length == 0 || length > kBridgeFieldDataSize)
    FLastStatus = kStatusBadRequest;
  else if (found == FFields.end())
    FLastStatus = kStatusUnknownField;
  else if (found->second.ReadOnly)
    FLastStatus = kStatusReadOnly;
  else {
    found->second.Data.assign(block + kFieldHeaderSize, block + kFieldHeaderSize + length);
    FLastStatus = kStatusOk;
  }
  return static_cast<int>(kTransferBlockSize);
}

}  // namespace brinlok::sim
