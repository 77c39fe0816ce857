#pragma once
// What the system's programs say to each other: the message numbers and the frame that carries
// one message over a program window's socket. Shared by the main program, its companions and
// add-ons (and the test programs that play them).

#include <cstdint>

namespace vsk {

// The companion channel.
inline constexpr uint32_t kMsgHello = 2048;
inline constexpr uint32_t kMsgBye = 2049;
inline constexpr uint32_t kMsgShow = 2050;
inline constexpr uint32_t kMsgHasNews = 2051;
inline constexpr uint32_t kMsgAcknowledge = 2052;
inline constexpr uint32_t kMsgSaveAnalysis = 2053;
inline constexpr uint32_t kMsgCloseQuery = 2054;
// The add-on hand-off.
inline constexpr uint32_t kMsgAddOnConnected = 1281;
inline constexpr uint32_t kMsgAddOnRemoved = 1282;
inline constexpr uint32_t kMsgAddOnEnd = 1284;
inline constexpr uint32_t kMsgCopyData = 74;  // payload: the UTF-16 path of a saved data file

// The shared block of a program: its window's endpoint at 0, the text's byte count at 8, the
// UTF-16LE text from 16.
inline constexpr uint64_t kBlockSize = 0x10000010;
inline constexpr uint64_t kTextAreaSize = 0x10000000;
inline constexpr uint64_t kBlockTextOffset = 16;

#pragma pack(push, 1)
// One message, followed by `PayloadSize` bytes. Little-endian, as the machines are.
struct TMessageFrame {
  uint32_t Magic;  // kFrameMagic
  uint32_t Message;
  uint64_t WParam;  // the sender's window endpoint (0 for Show)
  uint64_t LParam;
  uint32_t PayloadSize;
};
#pragma pack(pop)
static_assert(sizeof(TMessageFrame) == 28);
inline constexpr uint32_t kFrameMagic = 0x4D4B5356;  // "VSKM"
inline constexpr uint32_t kMaxPayload = 1u << 20;

}  // namespace vsk
