// A device-control library that serves the message and safety-bus tests' scripted messages and
// records what the program writes. Every export the host binds is present; those the tests do
// not use answer "unknown device".

#include <cstring>

#include "tests/instrument/FakeMessageState.h"

namespace {

using vsk::test::FakeMessageState;

FakeMessageState& State() {
  static FakeMessageState state;
  return state;
}

constexpr int32_t kUnknownDevice = -8;

}  // namespace

DVDC_EXPORT FakeMessageState* Fake_MessageState() {
  return &State();
}

DVDC_EXPORT int32_t DVDC_GetLibraryVersion(char* Buffer, int32_t BufferSize) {
  const char version[] = "1.0.42";
  if (BufferSize < static_cast<int32_t>(sizeof version)) return -6;
  std::memcpy(Buffer, version, sizeof version);
  return 0;
}

DVDC_EXPORT int32_t DVDC_GetErrorText(int32_t, char* Buffer, int32_t* Length) {
  const char text[] = "Fake error";
  if (Buffer == nullptr || *Length < static_cast<int32_t>(sizeof text)) {
    *Length = sizeof text;
    return -6;
  }
  std::memcpy(Buffer, text, sizeof text);
  return 0;
}

DVDC_EXPORT int32_t DVDC_InitDevices(uint32_t, const char*) {
  return 0;
}
DVDC_EXPORT int32_t DVDC_GetInitalizationStatus(TInitStatus* Status, int32_t* DeviceCount) {
  *Status = isDone;
  *DeviceCount = 0;
  return 0;
}
DVDC_EXPORT int32_t DVDC_GetDeviceDescription(int32_t, PDeviceDescriptor*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_GetDeviceXMLDescription(int32_t, char*, int32_t*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_GetFieldDescription(int32_t, int32_t, PFieldDescriptor*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_GetFieldXMLDescription(int32_t, int32_t, char*, int32_t*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_GetDeviceMessage(int32_t, char*, int32_t*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_GetValueAsInt(const char*, const char*, int32_t, int32_t*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_GetValueAsFloat(const char*, const char*, int32_t, float*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_GetValueAsBool(const char*, const char*, int32_t, int32_t*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_GetValueAsString(const char*, const char*, int32_t, char*, int32_t*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_SetValueAsInt(const char*, const char*, int32_t, int32_t, uint64_t, int32_t*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_SetValueAsFloat(const char*, const char*, int32_t, float, uint64_t, int32_t*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_SetValueAsBool(const char* Device, const char* Field, int32_t ArrayIndex,
                                        int32_t Value, uint64_t Transaction, int32_t* RequestID) {
  FakeMessageState& s = State();
  {
    std::lock_guard lock(s.Lock);
    s.BoolWrites.push_back({Device, Field, ArrayIndex, Value, Transaction});
  }
  s.Changed.notify_all();
  *RequestID = 1;
  return 0;
}
DVDC_EXPORT int32_t DVDC_SetValueAsString(const char*, const char*, int32_t, const char*, int32_t, uint64_t,
                                          int32_t*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_AbortDevice(const char*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_GetRequestStatus(int32_t, TRequestStatus* Status) {
  *Status = rsDone;
  return 0;
}

DVDC_EXPORT int32_t DVDC_PeekMessages(int32_t* Count) {
  std::lock_guard lock(State().Lock);
  *Count = static_cast<int32_t>(State().Queue.size());
  return 0;
}

DVDC_EXPORT int32_t DVDC_PopMessage(PDVDCMessage* Message) {
  FakeMessageState& s = State();
  {
    std::lock_guard lock(s.Lock);
    ++s.Pops;
    *Message = nullptr;
    if (s.FailingPops > 0) {
      --s.FailingPops;
      return -1;
    }
    if (s.Queue.empty()) return 0;
    std::unique_ptr<vsk::test::FakeMessage> m = std::move(s.Queue.front());
    s.Queue.pop_front();
    *Message = &m->Rec;
    s.Popped.emplace(&m->Rec, std::move(m));
  }
  s.Changed.notify_all();
  return 0;
}

DVDC_EXPORT int32_t DVDC_ReplyMessage(PDVDCMessage Message) {
  FakeMessageState& s = State();
  {
    std::lock_guard lock(s.Lock);
    auto it = s.Popped.find(Message);
    if (it == s.Popped.end()) {
      ++s.StrayReplies;
    } else {
      s.Replied.push_back(int32_t{it->second->Rec.RequestID});  // a copy: the record is packed
      s.Popped.erase(it);
    }
  }
  s.Changed.notify_all();
  return 0;
}

DVDC_EXPORT int32_t DVDC_CreateTransaction(uint64_t*, int32_t) {
  return -1;
}
DVDC_EXPORT int32_t DVDC_DestroyTransaction(uint64_t) {
  return -1;
}
DVDC_EXPORT int32_t DVDC_StartTransaction(uint64_t, int32_t*) {
  return -1;
}
DVDC_EXPORT int32_t DVDC_InitDevice(int32_t) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_RegisterLogSource(const char*, const char*, uint64_t* Handle) {
  *Handle = 1;
  return 0;
}
DVDC_EXPORT int32_t DVDC_ConfigureLog(TLogSeverity, uint32_t, const char*) {
  return 0;
}
DVDC_EXPORT int32_t DVDC_LogMessage(uint64_t, TLogSeverity, const char* Text) {
  std::lock_guard lock(State().Lock);
  State().LogLines.emplace_back(Text);
  return 0;
}
DVDC_EXPORT int32_t DVDC_GetLogMessages(char*, int32_t*, int32_t*) {
  return 0;
}
DVDC_EXPORT void DVDC_FinishLibrary() {}
