#pragma once
// The host message queue: field changes, errors, alarms and finished transactions posted by the
// back-ends, fetched by the host oldest first and handed back when dealt with. The queue owns
// every record with its texts and value copy from posting until the reply.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "libs/devicecontrol/include/DVDCApi.h"

namespace dvdc {

class TLog;

// A message as the library's code hands it to the queue; `Value` points to `VSize` bytes owned
// by the caller, which may change or vanish right after the post.
struct TInternMessage {
  TMsgType MsgType = mtFieldChange;
  int32_t RequestID = -1;
  int32_t Code = 0;
  std::string_view Device;
  std::string_view Field;
  int32_t ArrayIndex = -1;
  TValueType VType = vtInt;
  int32_t VSize = 0;
  const void* Value = nullptr;
};

class TMessageBox {
 public:
  // Records queued and not fetched beyond this many: the oldest are dropped with a warning.
  static constexpr size_t MaxQueuedMessages = 100000;

  explicit TMessageBox(TLog& log) : FLog(log) {}
  TMessageBox(const TMessageBox&) = delete;
  TMessageBox& operator=(const TMessageBox&) = delete;

  void PostMessage(const TInternMessage& m);
  int32_t PeekMessage();
  TDVDCMessage* PopMessage();
  // A pointer that is not waiting for its reply (already replied, never fetched, foreign) is
  // ignored.
  void ReplyMessage(TDVDCMessage* m);

 private:
  struct TRecord {
    TDVDCMessage Rec{};
    std::string Device;  // Windows-1252, zero-terminated by std::string
    std::string Field;
    std::unique_ptr<uint8_t[]> Value;
  };

  TLog& FLog;
  std::mutex FFiFoLock;
  std::deque<std::unique_ptr<TRecord>> FFiFo;
  uint64_t FDroppedMessages = 0;
  std::mutex FWaitReplyLock;
  std::unordered_map<const TDVDCMessage*, std::unique_ptr<TRecord>> FWaitReply;
};

// The message builders of the back-ends; they post into the library's queue.
void PostIntChange(std::string_view device, std::string_view field, int32_t value, int32_t arrayIndex,
                   int32_t requestId);
void PostFloatChange(std::string_view device, std::string_view field, float value, int32_t arrayIndex,
                     int32_t requestId);
void PostBoolChange(std::string_view device, std::string_view field, bool value, int32_t arrayIndex,
                    int32_t requestId);
void PostStringChange(std::string_view device, std::string_view field, std::string_view value,
                      int32_t arrayIndex, int32_t requestId);
// An mtError for a request id of 0 or more, an mtAlarm otherwise.
void PostDeviceError(std::string_view device, std::string_view field, int32_t code, int32_t arrayIndex,
                     int32_t requestId);
void PostTransactionFinished(int32_t requestId);

}  // namespace dvdc
