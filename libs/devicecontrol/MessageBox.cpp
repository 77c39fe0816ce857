/*
 * Carries messages from the back-ends to the host. The Post helpers fill a TInternMessage and hand
 * it to PostMessage, which copies texts and value into a heap record and appends it to FFiFo.
 * PopMessage moves the oldest record on to FWaitReply, where ReplyMessage finds and frees it; in
 * between, the host works with a plain pointer into the record. Each container has its own lock,
 * and the two locks are not held together.
 */
#include "libs/devicecontrol/MessageBox.h"

#include <cstring>

#include "libs/devicecontrol/Library.h"
#include "libs/devicecontrol/Log.h"
#include "libs/devicecontrol/TextFormat.h"

namespace dvdc {

void TMessageBox::PostMessage(const TInternMessage& m) {
  // The record and its copies are made before the queue is locked.
  auto r = std::make_unique<TRecord>();
  // Rec gets plain pointers into these two strings, so they must be complete before the pointers
  // are taken and stay unchanged afterwards. The record keeps its heap address while its
  // unique_ptr moves between the containers.
  r->Device = ToAnsi(m.Device);
  r->Field = ToAnsi(m.Field);
  r->Rec.MsgType = m.MsgType;
  r->Rec.RequestID = m.RequestID;
  r->Rec.Code = m.Code;
  r->Rec.Device = r->Device.data();
  r->Rec.Field = r->Field.data();
  r->Rec.ArrayIndex = m.ArrayIndex;
  r->Rec.VType = m.VType;
  // A null pointer or a size of zero or less becomes an empty value: VSize 0 and a null Value.
  r->Rec.VSize = m.VSize > 0 && m.Value != nullptr ? m.VSize : 0;
  r->Rec.Value = nullptr;
  if (r->Rec.VSize > 0) {
    r->Value = std::make_unique<uint8_t[]>(static_cast<size_t>(r->Rec.VSize));
    std::memcpy(r->Value.get(), m.Value, static_cast<size_t>(r->Rec.VSize));
    r->Rec.Value = r->Value.get();
  }
  // Keeps the evicted record until the function returns, so that it is freed after FFiFoLock is
  // released.
  std::unique_ptr<TRecord> dropped;
  uint64_t droppedCount = 0;
  {
    std::lock_guard lock(FFiFoLock);
    if (FFiFo.size() >= MaxQueuedMessages) {
      dropped = std::move(FFiFo.front());
      FFiFo.pop_front();
      droppedCount = ++FDroppedMessages;
    }
    FFiFo.push_back(std::move(r));
  }
  // One warning per thousand dropped records keeps a host that stopped polling from also
  // flooding the log.
  if (dropped && droppedCount % 1000 == 1 && FLog.Passes(lsWarning))
    FLog.AddLogMessage(FLog.AddLogSource("DVDCM", "DVDC Messages"), lsWarning,
                       "Message queue full (" + std::to_string(MaxQueuedMessages) +
                           " messages waiting): dropped the oldest message, " + std::to_string(droppedCount) +
                           " dropped so far");
}

int32_t TMessageBox::PeekMessage() {
  std::lock_guard lock(FFiFoLock);
  return static_cast<int32_t>(FFiFo.size());
}

TDVDCMessage* TMessageBox::PopMessage() {
  std::unique_ptr<TRecord> r;
  {
    std::lock_guard lock(FFiFoLock);
    if (FFiFo.empty()) return nullptr;
    r = std::move(FFiFo.front());
    FFiFo.pop_front();
  }
  // Taken before r is moved away. Until the emplace the record is in neither container, but no
  // reply can come for it, as the host does not have the address yet.
  TDVDCMessage* rec = &r->Rec;
  std::lock_guard lock(FWaitReplyLock);
  FWaitReply.emplace(rec, std::move(r));
  return rec;
}

void TMessageBox::ReplyMessage(TDVDCMessage* m) {
  std::unique_ptr<TRecord> r;
  {
    std::lock_guard lock(FWaitReplyLock);
    // The address is only a lookup key and is not dereferenced.
    auto it = FWaitReply.find(m);
    if (it == FWaitReply.end()) return;
    r = std::move(it->second);
    FWaitReply.erase(it);
  }
}

namespace {

void Post(TMsgType type, int32_t requestId, int32_t code, std::string_view device, std::string_view field,
          int32_t arrayIndex, TValueType valueType, const void* value, int32_t size) {
  TInternMessage m;
  m.MsgType = type;
  m.RequestID = requestId;
  m.Code = code;
  m.Device = device;
  m.Field = field;
  m.ArrayIndex = arrayIndex;
  m.VType = valueType;
  m.VSize = size;
  m.Value = value;
  Lib().Messages.PostMessage(m);
}

}  // namespace

void PostIntChange(std::string_view device, std::string_view field, int32_t value, int32_t arrayIndex,
                   int32_t requestId) {
  Post(mtFieldChange, requestId, 0, device, field, arrayIndex, vtInt, &value, 4);
}

void PostFloatChange(std::string_view device, std::string_view field, float value, int32_t arrayIndex,
                     int32_t requestId) {
  Post(mtFieldChange, requestId, 0, device, field, arrayIndex, vtFloat, &value, 4);
}

void PostBoolChange(std::string_view device, std::string_view field, bool value, int32_t arrayIndex,
                    int32_t requestId) {
  // True travels as -1, all 32 bits set.
  const int32_t v = value ? -1 : 0;
  Post(mtFieldChange, requestId, 0, device, field, arrayIndex, vtBool, &v, 4);
}

void PostStringChange(std::string_view device, std::string_view field, std::string_view value,
                      int32_t arrayIndex, int32_t requestId) {
  const std::string ansi = ToAnsi(value);
  // The size counts the terminating zero: "abc" is posted as 4 bytes, an empty text as 1.
  Post(mtFieldChange, requestId, 0, device, field, arrayIndex, vtString, ansi.c_str(),
       static_cast<int32_t>(ansi.size() + 1));
}

void PostDeviceError(std::string_view device, std::string_view field, int32_t code, int32_t arrayIndex,
                     int32_t requestId) {
  // One zero byte gives the host an empty text with VSize 1 rather than a null Value.
  const char empty = '\0';
  Post(requestId >= 0 ? mtError : mtAlarm, requestId, code, device, field, arrayIndex, vtString, &empty, 1);
}

void PostTransactionFinished(int32_t requestId) {
  Post(mtTransactionFinished, requestId, 0, {}, {}, -1, vtInt, nullptr, 0);
}

}  // namespace dvdc
