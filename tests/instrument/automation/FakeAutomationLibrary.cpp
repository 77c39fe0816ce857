// A device-control library that serves the automation tests' scripted devices, keeps their
// requests and transactions running until the test finishes them, and fails reads, writes and
// starts on request. Every export the host binds is present.

#include <cstring>
#include <string>

#include "tests/instrument/automation/FakeAutomationState.h"

namespace {

using vsk::test::FakeAutoDevice;
using vsk::test::FakeAutoField;
using vsk::test::FakeAutomationState;

// Holds the one state that the exports and the test share, created on first use. Reads and writes
// of values go through two templates that take the lock, apply the scripted failure, find the
// field by name and then run a small callback on it. Immediate writes and started transactions
// draw their ids from one counter and count as running while they are in the Running set. Messages
// move from a queue to a popped map until they are answered. The lock is not recursive, so no
// callback or helper may call an export that takes it.
FakeAutomationState& State() {
  static FakeAutomationState state;
  return state;
}

constexpr int32_t kUnknownDevice = -8;
constexpr int32_t kUnknownField = -3;
constexpr int32_t kUnknownHandle = -13;

// Reports the needed size, terminator included, on success and on failure, so a caller can ask
// with a null buffer first and call again. "F2" needs 3; with a length of 2 nothing is copied and
// the length becomes 3.
int32_t CopyOut(const std::string& text, char* buffer, int32_t* length) {
  const auto needed = static_cast<int32_t>(text.size() + 1);
  if (buffer == nullptr || *length < needed) {
    *length = needed;
    return -6;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  *length = needed;
  return 0;
}

// Call it with the lock held. The pointer leads into the vector and lasts only until the vector
// grows.
FakeAutoDevice* DeviceAt(int32_t index) {
  auto& devices = State().Devices;
  return index >= 0 && index < static_cast<int32_t>(devices.size()) ? &devices[static_cast<size_t>(index)]
                                                                    : nullptr;
}

FakeAutoField* FieldOf(const char* device, const char* field) {
  for (FakeAutoDevice& d : State().Devices)
    if (std::strcmp(d.Descriptor.Name, device) == 0)
      for (FakeAutoField& f : d.Fields)
        if (std::strcmp(f.Descriptor.Name, field) == 0) return &f;
  return nullptr;
}

// Reads under the lock: the result, or the value through `read`.
template <class F>
int32_t Read(const char* device, const char* field, F read) {
  std::lock_guard lock(State().Lock);
  // The scripted failure comes before the lookup, so it also hides an unknown field. The callback
  // runs only on success, which leaves the caller's output untouched otherwise.
  if (State().ReadResult != 0) return State().ReadResult;
  FakeAutoField* f = FieldOf(device, field);
  if (f == nullptr) return kUnknownField;
  read(*f);
  return 0;
}

template <class F>
int32_t Write(const char* device, const char* field, const std::string& text, uint64_t transaction,
              int32_t* requestId, F store) {
  FakeAutomationState& s = State();
  std::lock_guard lock(s.Lock);
  *requestId = -1;
  if (s.WriteResult != 0) return s.WriteResult;
  FakeAutoField* f = FieldOf(device, field);
  if (f == nullptr) return kUnknownField;
  if (transaction != 0) {
    auto it = s.Transactions.find(transaction);
    if (it == s.Transactions.end()) return kUnknownHandle;
    // The write is only counted here and keeps the request id -1; the count later tells
    // DVDC_StartTransaction whether the transaction is empty.
    ++it->second;
  } else {
    *requestId = s.NextRequest++;
    // With FinishAtOnce the id is still handed out but never enters Running, so its first status
    // query already answers done.
    if (!s.FinishAtOnce) s.Running.insert(*requestId);
  }
  // The value is stored at once even inside a transaction, so reads see it before the transaction
  // starts. Refused writes have returned above and are neither stored nor recorded.
  store(*f);
  s.Writes.push_back({device, field, text, transaction, *requestId, std::this_thread::get_id()});
  return 0;
}

}  // namespace

// Hands out the state without locking it; the caller takes Lock itself where other threads may be
// at work.
DVDC_EXPORT FakeAutomationState* Fake_AutomationState() {
  return &State();
}

DVDC_EXPORT int32_t DVDC_GetLibraryVersion(char* Buffer, int32_t BufferSize) {
  const std::string version = "1.0.77";
  // The size comes by value here, so a short buffer fails without learning the needed size, which
  // is 7 for this text.
  if (BufferSize < static_cast<int32_t>(version.size() + 1)) return -6;
  std::memcpy(Buffer, version.c_str(), version.size() + 1);
  return 0;
}
DVDC_EXPORT int32_t DVDC_GetErrorText(int32_t Code, char* Buffer, int32_t* Length) {
  // The code is part of the text, so a test can recognise its own scripted failure: -14 becomes
  // "Fake error -14".
  return CopyOut("Fake error " + std::to_string(Code), Buffer, Length);
}
DVDC_EXPORT int32_t DVDC_InitDevices(uint32_t, const char*) {
  return 0;
}
DVDC_EXPORT int32_t DVDC_GetInitalizationStatus(TInitStatus* Status, int32_t* DeviceCount) {
  std::lock_guard lock(State().Lock);
  *Status = isDone;
  *DeviceCount = static_cast<int32_t>(State().Devices.size());
  return 0;
}
// The caller gets a pointer to the live descriptor, not a copy. DVDC_InitDevice overwrites it in
// place, so a pointer fetched earlier shows the new content.
DVDC_EXPORT int32_t DVDC_GetDeviceDescription(int32_t DeviceIndex, PDeviceDescriptor* Descriptor) {
  std::lock_guard lock(State().Lock);
  FakeAutoDevice* device = DeviceAt(DeviceIndex);
  if (device == nullptr) return kUnknownDevice;
  *Descriptor = &device->Descriptor;
  return 0;
}
DVDC_EXPORT int32_t DVDC_GetDeviceXMLDescription(int32_t DeviceIndex, char* Buffer, int32_t* Length) {
  std::lock_guard lock(State().Lock);
  const FakeAutoDevice* device = DeviceAt(DeviceIndex);
  return device != nullptr ? CopyOut(device->Xml, Buffer, Length) : kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_GetFieldDescription(int32_t DeviceIndex, int32_t FieldIndex,
                                             PFieldDescriptor* Descriptor) {
  std::lock_guard lock(State().Lock);
  FakeAutoDevice* device = DeviceAt(DeviceIndex);
  // A bad field index gets the same code as a bad device index.
  if (device == nullptr || FieldIndex < 0 || FieldIndex >= static_cast<int32_t>(device->Fields.size()))
    return kUnknownDevice;
  *Descriptor = &device->Fields[static_cast<size_t>(FieldIndex)].Descriptor;
  return 0;
}
DVDC_EXPORT int32_t DVDC_GetFieldXMLDescription(int32_t, int32_t, char*, int32_t*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_GetDeviceMessage(int32_t, char* Buffer, int32_t* Length) {
  return CopyOut("", Buffer, Length);
}
DVDC_EXPORT int32_t DVDC_GetValueAsInt(const char* Device, const char* Field, int32_t, int32_t* Value) {
  return Read(Device, Field, [&](FakeAutoField& f) { *Value = f.Int; });
}
DVDC_EXPORT int32_t DVDC_GetValueAsFloat(const char* Device, const char* Field, int32_t, float* Value) {
  return Read(Device, Field, [&](FakeAutoField& f) { *Value = f.Float; });
}
DVDC_EXPORT int32_t DVDC_GetValueAsBool(const char* Device, const char* Field, int32_t, int32_t* Value) {
  // True is answered as -1, so callers have to compare with 0 and not with 1.
  return Read(Device, Field, [&](FakeAutoField& f) { *Value = f.Bool ? -1 : 0; });
}
DVDC_EXPORT int32_t DVDC_GetValueAsString(const char* Device, const char* Field, int32_t ArrayIndex,
                                          char* Buffer, int32_t* Length) {
  std::string text;
  const int32_t r = Read(Device, Field, [&](FakeAutoField& f) {
    const auto entry = f.Entries.find(ArrayIndex);
    // An index without an entry falls back to the field's plain text: with entries 1 and 2, index
    // 2 gives its own text and index -1 gives Text. The local copy lets CopyOut run after the lock
    // is released.
    text = entry != f.Entries.end() ? entry->second : f.Text;
  });
  return r != 0 ? r : CopyOut(text, Buffer, Length);
}
DVDC_EXPORT int32_t DVDC_SetValueAsInt(const char* Device, const char* Field, int32_t, int32_t Value,
                                       uint64_t Transaction, int32_t* RequestID) {
  return Write(Device, Field, std::to_string(Value), Transaction, RequestID,
               [&](FakeAutoField& f) { f.Int = Value; });
}
DVDC_EXPORT int32_t DVDC_SetValueAsFloat(const char* Device, const char* Field, int32_t, float Value,
                                         uint64_t Transaction, int32_t* RequestID) {
  // The recorded text has six decimals (0.5 becomes "0.500000"), while the field keeps the float
  // itself.
  return Write(Device, Field, std::to_string(Value), Transaction, RequestID,
               [&](FakeAutoField& f) { f.Float = Value; });
}
DVDC_EXPORT int32_t DVDC_SetValueAsBool(const char* Device, const char* Field, int32_t, int32_t Value,
                                        uint64_t Transaction, int32_t* RequestID) {
  return Write(Device, Field, Value != 0 ? "True" : "False", Transaction, RequestID,
               [&](FakeAutoField& f) { f.Bool = Value != 0; });
}
DVDC_EXPORT int32_t DVDC_SetValueAsString(const char* Device, const char* Field, int32_t, const char* Value,
                                          int32_t ValueLength, uint64_t Transaction, int32_t* RequestID) {
  // Stops at the terminator or at ValueLength, whichever comes first, so "SPAD" arrives whole with
  // a length of 4 or 5.
  const std::string text(Value, strnlen(Value, static_cast<size_t>(ValueLength)));
  return Write(Device, Field, text, Transaction, RequestID, [&](FakeAutoField& f) { f.Text = text; });
}
DVDC_EXPORT int32_t DVDC_AbortDevice(const char*) {
  return 0;
}
DVDC_EXPORT int32_t DVDC_GetRequestStatus(int32_t RequestID, TRequestStatus* Status) {
  std::lock_guard lock(State().Lock);
  ++State().StatusQueries;
  *Status = State().Running.count(RequestID) != 0 ? rsRunning : rsDone;
  return 0;
}

DVDC_EXPORT int32_t DVDC_PeekMessages(int32_t* Count) {
  std::lock_guard lock(State().Lock);
  *Count = static_cast<int32_t>(State().Queue.size());
  return 0;
}
DVDC_EXPORT int32_t DVDC_PopMessage(PDVDCMessage* Message) {
  FakeAutomationState& s = State();
  std::lock_guard lock(s.Lock);
  *Message = nullptr;
  if (s.Queue.empty()) return 0;
  std::unique_ptr<vsk::test::FakeAutoMessage> m = std::move(s.Queue.front());
  s.Queue.pop_front();
  *Message = &m->Rec;
  // Popped takes over the ownership, so the record stays valid until the reply. The key is sound
  // in any order of evaluation: std::move is only a cast, the object itself never moves, and the
  // pointer is taken over inside emplace.
  s.Popped.emplace(&m->Rec, std::move(m));
  return 0;
}
DVDC_EXPORT int32_t DVDC_ReplyMessage(PDVDCMessage Message) {
  std::lock_guard lock(State().Lock);
  // Frees the message, so its pointer must not be used afterwards. An unknown pointer erases
  // nothing and still succeeds.
  State().Popped.erase(Message);
  return 0;
}

DVDC_EXPORT int32_t DVDC_CreateTransaction(uint64_t* Transaction, int32_t) {
  std::lock_guard lock(State().Lock);
  *Transaction = State().NextHandle++;
  // Handles count up from a value above 0, because Write takes transaction 0 as an immediate
  // write.
  State().Transactions.emplace(*Transaction, 0);
  return 0;
}
DVDC_EXPORT int32_t DVDC_DestroyTransaction(uint64_t Transaction) {
  std::lock_guard lock(State().Lock);
  // Recorded before the lookup, so a second destroy of the same handle shows up too. Running is
  // not touched: a started transaction's request keeps running.
  State().Destroyed.push_back(Transaction);
  return State().Transactions.erase(Transaction) != 0 ? 0 : kUnknownHandle;
}
DVDC_EXPORT int32_t DVDC_StartTransaction(uint64_t Transaction, int32_t* RequestID) {
  FakeAutomationState& s = State();
  std::lock_guard lock(s.Lock);
  // The caller and the number of earlier writes are noted before any check, so refused starts are
  // recorded as well.
  s.StartThreads.push_back(std::this_thread::get_id());
  s.StartsAfterWrites.push_back(s.Writes.size());
  if (s.StartResult != 0) return s.StartResult;
  auto it = s.Transactions.find(Transaction);
  if (it == s.Transactions.end()) return kUnknownHandle;
  if (it->second == 0) {
    *RequestID = -1;  // an empty transaction is done at once
    return 0;
  }
  *RequestID = s.NextRequest++;
  if (!s.FinishAtOnce) s.Running.insert(*RequestID);
  return 0;
}
DVDC_EXPORT int32_t DVDC_InitDevice(int32_t DeviceIndex) {
  std::lock_guard lock(State().Lock);
  FakeAutoDevice* device = DeviceAt(DeviceIndex);
  if (device == nullptr) return kUnknownDevice;
  // The attempt is noted before the scripted failure, which leaves the old descriptor in place.
  State().InitDevices.push_back(DeviceIndex);
  if (State().InitDeviceResult != 0) return State().InitDeviceResult;
  device->Descriptor = device->AfterInit;
  return 0;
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
