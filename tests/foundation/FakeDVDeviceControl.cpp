// A stand-in for the device-control library with the exports the host binds; it serves fixed
// texts, records every call and its arguments, and is built in several variants (version text,
// a missing export) for the binding tests.

#include <strings.h>

#include <cstring>
#include <string>

#include "tests/foundation/FakeDVDCState.h"

#ifndef FAKE_VERSION
#error "FAKE_VERSION names the version text of the variant"
#endif

namespace {

// The one record of this library, built on first use. Its address stays the same while the library
// is loaded, which FakeLibrary relies on when it keeps the pointer, and which makes the addresses
// of Message and DeviceDescriptor usable as results.
vsk::test::FakeDVDCState& State() {
  static vsk::test::FakeDVDCState state;
  return state;
}

// Returns 0 so that an export can count its call and report success in one statement. Callers pass
// __func__, so the key is the export's own name, as CallsOf expects it.
int32_t Count(const char* name) {
  ++State().Calls[name];
  return 0;
}

// The length handshake of every text result.
int32_t CopyOut(const std::string& text, char* buffer, int32_t* length) {
  // The size includes the closing zero: "value" needs 6 bytes.
  const int32_t needed = static_cast<int32_t>(text.size() + 1);
  // With *length 0 and the text "value", the caller gets -6 and a length of 6, the buffer stays
  // untouched, and a second call with 6 bytes succeeds.
  if (*length < needed) {
    *length = needed;
    return -6;
  }
  *length = needed;
  // A null buffer with a sufficient length yields the size and success without a copy.
  if (buffer != nullptr) std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

}  // namespace

// FakeLibrary looks this symbol up by name and assigns a new FakeDVDCState through the pointer, so
// each test starts with an empty record.
DVDC_EXPORT vsk::test::FakeDVDCState* Fake_State() {
  return &State();
}

DVDC_EXPORT int32_t DVDC_GetLibraryVersion(char* Buffer, int32_t BufferSize) {
  Count(__func__);
  const std::string version = FAKE_VERSION;
  // The size comes by value here, so a short buffer gets -6 without learning the size needed,
  // unlike the texts that go through CopyOut.
  if (BufferSize < static_cast<int32_t>(version.size() + 1)) return -6;
  std::memcpy(Buffer, version.c_str(), version.size() + 1);
  return 0;
}

DVDC_EXPORT int32_t DVDC_GetErrorText(int32_t Code, char* Buffer, int32_t* Length) {
  Count(__func__);
  // Code -3 gives "Unknown field. (-3)", 20 bytes with the closing zero; another code such as -8
  // gives "Unknown Error number. (-8)".
  const std::string text =
      (Code == -3 ? std::string("Unknown field.") : std::string("Unknown Error number.")) + " (" +
      std::to_string(Code) + ")";
  return CopyOut(text, Buffer, Length);
}

DVDC_EXPORT int32_t DVDC_InitDevices(uint32_t Mode, const char* DatabaseFile) {
  State().Mode = Mode;
  // The text is copied into a std::string, so DatabaseFile must not be null; the same holds for
  // the other names recorded below.
  State().DatabaseFile = DatabaseFile;
  return Count(__func__);
}

DVDC_EXPORT int32_t DVDC_GetInitalizationStatus(TInitStatus* Status, int32_t* DeviceCount) {
  *Status = isDone;
  *DeviceCount = 1;
  return Count(__func__);
}

DVDC_EXPORT int32_t DVDC_GetDeviceDescription(int32_t DeviceIndex, PDeviceDescriptor* Descriptor) {
  Count(__func__);
  // Index 0 is the only device, in line with the count of 1 from DVDC_GetInitalizationStatus. The
  // descriptor points into the record, so the caller must not free it.
  if (DeviceIndex != 0) {
    *Descriptor = nullptr;
    return -8;
  }
  *Descriptor = &State().DeviceDescriptor;
  return 0;
}

DVDC_EXPORT int32_t DVDC_GetDeviceXMLDescription(int32_t, char* Buffer, int32_t* Length) {
  Count(__func__);
  return CopyOut(State().XMLDescription, Buffer, Length);
}

// The fake has no fields: whatever the indexes, the descriptor is null and the answer -8.
DVDC_EXPORT int32_t DVDC_GetFieldDescription(int32_t, int32_t, PFieldDescriptor* Descriptor) {
  *Descriptor = nullptr;
  Count(__func__);
  return -8;
}

DVDC_EXPORT int32_t DVDC_GetFieldXMLDescription(int32_t, int32_t, char* Buffer, int32_t* Length) {
  Count(__func__);
  return CopyOut(State().XMLDescription, Buffer, Length);
}

DVDC_EXPORT int32_t DVDC_GetDeviceMessage(int32_t, char* Buffer, int32_t* Length) {
  Count(__func__);
  return CopyOut(State().DeviceMessage, Buffer, Length);
}

DVDC_EXPORT int32_t DVDC_GetValueAsInt(const char* Device, const char* Field, int32_t, int32_t* Value) {
  State().Device = Device;
  State().Field = Field;
  *Value = State().IntValue;
  return Count(__func__);
}

DVDC_EXPORT int32_t DVDC_GetValueAsFloat(const char*, const char*, int32_t, float* Value) {
  *Value = 1.5f;
  return Count(__func__);
}

// True is served as -1, so a caller that compares with 1 instead of testing for non-zero would
// read it as false.
DVDC_EXPORT int32_t DVDC_GetValueAsBool(const char*, const char*, int32_t, int32_t* Value) {
  *Value = -1;
  return Count(__func__);
}

DVDC_EXPORT int32_t DVDC_GetValueAsString(const char* Device, const char* Field, int32_t, char* Buffer,
                                          int32_t* Length) {
  Count(__func__);
  State().Device = Device;
  State().Field = Field;
  return CopyOut(State().StringValue, Buffer, Length);
}

// Each setter hands out its own request number, 11 to 14, and a started transaction 21, so a test
// can tell which export an identifier came from.
DVDC_EXPORT int32_t DVDC_SetValueAsInt(const char*, const char*, int32_t, int32_t, uint64_t,
                                       int32_t* RequestID) {
  *RequestID = 11;
  return Count(__func__);
}

DVDC_EXPORT int32_t DVDC_SetValueAsFloat(const char*, const char*, int32_t, float, uint64_t,
                                         int32_t* RequestID) {
  *RequestID = 12;
  return Count(__func__);
}

DVDC_EXPORT int32_t DVDC_SetValueAsBool(const char*, const char*, int32_t, int32_t, uint64_t,
                                        int32_t* RequestID) {
  *RequestID = 13;
  return Count(__func__);
}

DVDC_EXPORT int32_t DVDC_SetValueAsString(const char* Device, const char* Field, int32_t, const char* Value,
                                          int32_t ValueLength, uint64_t, int32_t* RequestID) {
  State().Device = Device;
  State().Field = Field;
  // The copy ends at the first zero byte while ValueLength is kept as passed, so a test can check
  // the length separately from the text.
  State().Value = Value;
  State().ValueLength = ValueLength;
  *RequestID = 14;
  return Count(__func__);
}

DVDC_EXPORT int32_t DVDC_AbortDevice(const char*) {
  return Count(__func__);
}

DVDC_EXPORT int32_t DVDC_GetRequestStatus(int32_t, TRequestStatus* Status) {
  *Status = rsDone;
  return Count(__func__);
}

// The parameter is called Count_ because the name Count would hide the helper called below.
DVDC_EXPORT int32_t DVDC_PeekMessages(int32_t* Count_) {
  *Count_ = State().Replied == 0 ? 1 : 0;
  return Count(__func__);
}

// Popping does not use the message up: the same pointer comes back until DVDC_ReplyMessage has
// accepted it, and null after that.
DVDC_EXPORT int32_t DVDC_PopMessage(PDVDCMessage* Message) {
  *Message = State().Replied == 0 ? &State().Message : nullptr;
  return Count(__func__);
}

DVDC_EXPORT int32_t DVDC_ReplyMessage(PDVDCMessage Message) {
  // A reply counts only for the very address that DVDC_PopMessage handed out. Another pointer
  // changes nothing but the call count, and the answer is still 0.
  if (Message == &State().Message) ++State().Replied;
  return Count(__func__);
}

DVDC_EXPORT int32_t DVDC_CreateTransaction(uint64_t* Transaction, int32_t LockFields) {
  State().LockFields = LockFields;
  *Transaction = 0x1234;
  return Count(__func__);
}

DVDC_EXPORT int32_t DVDC_DestroyTransaction(uint64_t Transaction) {
  Count(__func__);
  // Only the handle given out by DVDC_CreateTransaction is accepted. No state is kept, so
  // destroying it twice succeeds twice.
  return Transaction == 0x1234 ? 0 : -13;
}

DVDC_EXPORT int32_t DVDC_StartTransaction(uint64_t, int32_t* RequestID) {
  *RequestID = 21;
  return Count(__func__);
}

DVDC_EXPORT int32_t DVDC_InitDevice(int32_t DeviceIndex) {
  Count(__func__);
  return DeviceIndex == 0 ? 0 : -2;
}

DVDC_EXPORT int32_t DVDC_RegisterLogSource(const char* Name, const char*, uint64_t* Handle) {
  auto& sources = State().Sources;
  // Names are compared without case, so "GUI" then "LV" get handles 1 and 2, and "gui" gets 1
  // again. Handle 0 is not given out.
  size_t i = 0;
  while (i < sources.size() && strcasecmp(sources[i].c_str(), Name) != 0) ++i;
  if (i == sources.size()) sources.emplace_back(Name);
  *Handle = i + 1;
  return Count(__func__);
}

DVDC_EXPORT int32_t DVDC_ConfigureLog(TLogSeverity Level, uint32_t Options, const char* FileName) {
  State().LogLevel = Level;
  State().LogOptions = Options;
  // The name is only recorded; the fake creates no file.
  State().LogFile = FileName;
  return Count(__func__);
}

DVDC_EXPORT int32_t DVDC_LogMessage(uint64_t Handle, TLogSeverity Severity, const char* Text) {
  // The line is stored before the answer is chosen, so it is on record even when LogAnswer reports
  // an error.
  State().Lines.push_back({Handle, Severity, Text});
  Count(__func__);
  return State().LogAnswer;
}

#ifndef FAKE_WITHOUT_GET_LOG_MESSAGES
// Leaves its output arguments untouched. The build that defines the macro above lacks this export,
// which lets a test bind a library with one function missing.
DVDC_EXPORT int32_t DVDC_GetLogMessages(char*, int32_t*, int32_t*) {
  return Count(__func__);
}
#endif

// Only counts: the record is kept, so a test can still read it after the binding has finished the
// library.
DVDC_EXPORT void DVDC_FinishLibrary() {
  Count(__func__);
}
