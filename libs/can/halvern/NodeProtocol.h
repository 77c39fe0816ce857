#pragma once
// The CAN protocol between the bus master (this library) and the instrument's nodes: the
// identifier word, the command byte, the parameters with fixed roles and the guard values of
// the bootloader. The simulated nodes speak it as well.

#include <cstdint>
#include <cstring>

#include "libs/can/include/BrinlokApi.h"

namespace halvern {

// Node ids.
constexpr uint8_t kAllNodes = 0;
constexpr uint8_t kMasterNode = 1;
constexpr uint8_t kFirstNodeId = 2;
constexpr uint8_t kNodeIdLimit = 250;  // ids run 2 to 249

constexpr uint32_t kMasterBit = 1u << 28;  // set in every frame the master sends

constexpr uint32_t MakeIdentifier(uint8_t source, uint8_t destination, uint16_t parameter) {
  return kMasterBit | (static_cast<uint32_t>(parameter & 0xFFF) << 16) |
         (static_cast<uint32_t>(destination) << 8) | source;
}
constexpr uint8_t SourceOf(uint32_t identifier) {
  return identifier & 0xFF;
}
constexpr uint8_t DestinationOf(uint32_t identifier) {
  return (identifier >> 8) & 0xFF;
}
constexpr uint16_t ParameterOf(uint32_t identifier) {
  return (identifier >> 16) & 0xFFF;
}

// Bits of the command byte, data byte 0.
enum CommandBits : uint8_t {
  CMD_RESPONSE = 0x01,
  CMD_WRITE = 0x02,
  CMD_ACK = 0x04,
  CMD_DONE = 0x08,
  CMD_ERROR = 0x10,
  CMD_TEXT = 0x20,
  CMD_UNSOLICITED = 0x80,
};
constexpr uint8_t kAnswerMask = CMD_RESPONSE | CMD_WRITE;
constexpr uint8_t kReadAnswer = CMD_RESPONSE;               // low two bits 01
constexpr uint8_t kWriteAnswer = CMD_RESPONSE | CMD_WRITE;  // low two bits 11

// Parameters with fixed roles; callers read and write 10 to 3999.
enum Parameters : uint16_t {
  REGISTRATION = 0,
  ASSIGN_ID = 2,
  ENTER_BOOTLOADER = 3,
  NODE_STATUS = 16,
  NODE_CRC = 17,
  DO_INIT = 22,
  NODE_ABORT = 24,
  ERRORSTRING = 25,
  FW_ERASE = 4000,
  FW_DATA = 4001,
  FW_START_APP = 4002,
  FW_START_BOOTLOADER = 4003,
};
constexpr uint16_t kFirstUserParameter = 10;
constexpr uint16_t kLastUserParameter = 3999;

// Node status bit while the id assignment is not confirmed.
constexpr uint32_t kIdNotConfirmed = 0x40;

// Data bytes 1-6 of the first frame of a multi-frame transfer (node texts, hex lines).
constexpr uint8_t TextHeaderMarker[6] = {0xFF, 0x01, 0x23, 0x45, 0x67, 0x89};
constexpr size_t kBytesPerDataFrame = 6;

// Guard values that the node's application and bootloader check before they hand over.
constexpr uint32_t kEnterBootloaderGuard = 0xB0071DA7;
constexpr uint32_t kStartBootloaderGuard = 0x5AA5C33C;
constexpr uint16_t kStartBootloaderGuard16 = 0xA55A;
constexpr uint8_t kStartBootloaderGuard8 = 0x96;

// A frame with the fixed flags and 8 data bytes, all zero but the command byte.
inline CanMessage MakeFrame(uint32_t identifier, uint8_t command) {
  CanMessage frame{};
  frame.Identifier = identifier;
  frame.Flag1 = 1;
  frame.Flag2 = 1;
  frame.Length = 8;
  frame.Data[0] = command;
  return frame;
}

inline uint32_t DataWord(const CanMessage& frame, size_t first = 1) {
  return frame.Data[first] | frame.Data[first + 1] << 8 | frame.Data[first + 2] << 16 |
         static_cast<uint32_t>(frame.Data[first + 3]) << 24;
}

inline void SetDataWord(CanMessage& frame, uint32_t value, size_t first = 1) {
  for (size_t i = 0; i < 4; ++i) frame.Data[first + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline bool HasTextHeader(const CanMessage& frame) {
  return std::memcmp(frame.Data + 1, TextHeaderMarker, sizeof TextHeaderMarker) == 0;
}

}  // namespace halvern
