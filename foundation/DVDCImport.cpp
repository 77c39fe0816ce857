/*
 * Binds a device-control library at run time and forwards each wrapper call through one shared
 * table of function pointers. LoadLib fills the table in two stages, the version entry and then
 * the rest, and sets the loaded flag last; CloseLib undoes this in the opposite direction.
 * Wrappers test the binding state, convert UTF-8 arguments to Windows-1252, make the call and hand
 * back the library's result code unchanged. Variable-length texts come back through one of two
 * buffer helpers, which differ in whether the length is guessed or asked for first.
 */
#include "foundation/DVDCImport.h"

#include <memory>
#include <vector>

namespace vsk {
namespace {

// The binding state: written only by LoadLib and CloseLib.
struct Binding {
  // Owns the loaded library. The pointers below lead into its code, so they must be cleared no
  // later than this is released.
  std::unique_ptr<DynamicLibrary> Library;
  // True only after both entry tables are bound and the version was accepted. Wrappers other than
  // DVDC_GetLibraryVersion and DVDC_GetErrorText test this flag alone and then call their pointer
  // without a null check.
  bool Loaded = false;
  // decltype takes each pointer type from the prototype in the API header without referring to the
  // symbol itself, so nothing has to be linked. A changed prototype changes the pointer type too,
  // and a wrapper that no longer fits it fails to compile.
  decltype(&::DVDC_GetLibraryVersion) GetLibraryVersion = nullptr;
  decltype(&::DVDC_GetErrorText) GetErrorText = nullptr;
  decltype(&::DVDC_InitDevices) InitDevices = nullptr;
  decltype(&::DVDC_GetInitalizationStatus) GetInitalizationStatus = nullptr;
  decltype(&::DVDC_GetDeviceDescription) GetDeviceDescription = nullptr;
  decltype(&::DVDC_GetDeviceXMLDescription) GetDeviceXMLDescription = nullptr;
  decltype(&::DVDC_GetFieldDescription) GetFieldDescription = nullptr;
  decltype(&::DVDC_GetFieldXMLDescription) GetFieldXMLDescription = nullptr;
  decltype(&::DVDC_GetDeviceMessage) GetDeviceMessage = nullptr;
  decltype(&::DVDC_GetValueAsInt) GetValueAsInt = nullptr;
  decltype(&::DVDC_GetValueAsFloat) GetValueAsFloat = nullptr;
  decltype(&::DVDC_GetValueAsBool) GetValueAsBool = nullptr;
  decltype(&::DVDC_GetValueAsString) GetValueAsString = nullptr;
  decltype(&::DVDC_SetValueAsInt) SetValueAsInt = nullptr;
  decltype(&::DVDC_SetValueAsFloat) SetValueAsFloat = nullptr;
  decltype(&::DVDC_SetValueAsBool) SetValueAsBool = nullptr;
  decltype(&::DVDC_SetValueAsString) SetValueAsString = nullptr;
  decltype(&::DVDC_AbortDevice) AbortDevice = nullptr;
  decltype(&::DVDC_GetRequestStatus) GetRequestStatus = nullptr;
  decltype(&::DVDC_PeekMessages) PeekMessages = nullptr;
  decltype(&::DVDC_PopMessage) PopMessage = nullptr;
  decltype(&::DVDC_ReplyMessage) ReplyMessage = nullptr;
  decltype(&::DVDC_CreateTransaction) CreateTransaction = nullptr;
  decltype(&::DVDC_DestroyTransaction) DestroyTransaction = nullptr;
  decltype(&::DVDC_StartTransaction) StartTransaction = nullptr;
  decltype(&::DVDC_InitDevice) InitDevice = nullptr;
  decltype(&::DVDC_RegisterLogSource) RegisterLogSource = nullptr;
  decltype(&::DVDC_ConfigureLog) ConfigureLog = nullptr;
  decltype(&::DVDC_LogMessage) LogMessage = nullptr;
  decltype(&::DVDC_GetLogMessages) GetLogMessages = nullptr;
  decltype(&::DVDC_FinishLibrary) FinishLibrary = nullptr;
};

// The entry tables below name the members of this object, so it has to be defined ahead of them.
Binding B;

// The version entry is bound and called first; the others follow in binding order.
const EntryPoint kVersionEntry[] = {Entry("DVDC_GetLibraryVersion", B.GetLibraryVersion)};
// Pairs each export name with the pointer it fills. The names are looked up as text, so a
// misspelled one shows up only at run time, as a failed LoadLib. A new export needs a pointer in
// Binding, a line here and a new total in the assertion below.
const EntryPoint kEntries[] = {
    Entry("DVDC_GetErrorText", B.GetErrorText),
    Entry("DVDC_InitDevices", B.InitDevices),
    Entry("DVDC_GetInitalizationStatus", B.GetInitalizationStatus),
    Entry("DVDC_GetDeviceDescription", B.GetDeviceDescription),
    Entry("DVDC_GetDeviceXMLDescription", B.GetDeviceXMLDescription),
    Entry("DVDC_GetFieldDescription", B.GetFieldDescription),
    Entry("DVDC_GetFieldXMLDescription", B.GetFieldXMLDescription),
    Entry("DVDC_GetDeviceMessage", B.GetDeviceMessage),
    Entry("DVDC_GetValueAsInt", B.GetValueAsInt),
    Entry("DVDC_GetValueAsFloat", B.GetValueAsFloat),
    Entry("DVDC_GetValueAsBool", B.GetValueAsBool),
    Entry("DVDC_GetValueAsString", B.GetValueAsString),
    Entry("DVDC_SetValueAsInt", B.SetValueAsInt),
    Entry("DVDC_SetValueAsFloat", B.SetValueAsFloat),
    Entry("DVDC_SetValueAsBool", B.SetValueAsBool),
    Entry("DVDC_SetValueAsString", B.SetValueAsString),
    Entry("DVDC_AbortDevice", B.AbortDevice),
    Entry("DVDC_GetRequestStatus", B.GetRequestStatus),
    Entry("DVDC_PeekMessages", B.PeekMessages),
    Entry("DVDC_PopMessage", B.PopMessage),
    Entry("DVDC_ReplyMessage", B.ReplyMessage),
    Entry("DVDC_CreateTransaction", B.CreateTransaction),
    Entry("DVDC_DestroyTransaction", B.DestroyTransaction),
    Entry("DVDC_StartTransaction", B.StartTransaction),
    Entry("DVDC_InitDevice", B.InitDevice),
    Entry("DVDC_RegisterLogSource", B.RegisterLogSource),
    Entry("DVDC_ConfigureLog", B.ConfigureLog),
    Entry("DVDC_LogMessage", B.LogMessage),
    Entry("DVDC_GetLogMessages", B.GetLogMessages),
    Entry("DVDC_FinishLibrary", B.FinishLibrary),
};
// One version entry plus 30 others. An entry dropped from the table would leave its pointer null
// while Loaded is true, and the wrapper would then call through null.
static_assert(std::size(kVersionEntry) + std::size(kEntries) == 31);

// The result code that the text helpers take as a request for a larger buffer rather than as a
// final failure.
constexpr int32_t kBufferTooSmall = -6;

// A zero-filled byte buffer for a text result; one byte more than the length passed to the
// library keeps the text terminated even when the library fills the length completely.
std::vector<char> TextBuffer(int32_t length) {
  // A zero or negative length gives a buffer of one zero byte, so data() is always a valid empty
  // text. The cast comes before the addition, so the largest int32_t does not overflow.
  return std::vector<char>(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
}

// Passes the whole buffer size as the limit of the conversion, so the reading does not depend on
// the library having written a terminating zero.
std::string BufferText(const std::vector<char>& buffer) {
  return Cp1252ArrayToUtf8(buffer.data(), buffer.size());
}

// A text result read first into `initial` bytes and, when the library asks for more, once more
// with the length it reported.
template <typename Call>
int32_t ReadGrowingText(int32_t initial, std::string& text, Call call) {
  // Cleared first, so that a failure on either call leaves an empty text and not the caller's old
  // one.
  text.clear();
  int32_t length = initial;
  std::vector<char> buffer = TextBuffer(length);
  int32_t result = call(buffer.data(), &length);
  // With an initial 4096 and a text that needs 6000, the first call returns -6 and sets length to
  // 6000; the second gets 6001 zeroed bytes and the length 6000. There is one retry only: if the
  // text has grown again by then, the second -6 goes to the caller with an empty text.
  if (result == kBufferTooSmall && length > 0) {
    buffer = TextBuffer(length);
    result = call(buffer.data(), &length);
  }
  if (result == 0) text = BufferText(buffer);
  return result;
}

// A text result whose length is asked first with a null buffer.
template <typename Call>
int32_t ReadMeasuredText(std::string& text, Call call) {
  text.clear();
  int32_t length = 0;
  // The result of this measuring call counts only when no length is reported; otherwise the second
  // call's result replaces it. A reported length of 0 therefore returns this code with an empty
  // text.
  int32_t result = call(nullptr, &length);
  if (length > 0) {
    // Leaves room for a text that grows between the two calls: a reported 250 becomes 350, in a
    // buffer of 351 bytes.
    length += 100;
    std::vector<char> buffer = TextBuffer(length);
    result = call(buffer.data(), &length);
    if (result == 0) text = BufferText(buffer);
  }
  return result;
}

}  // namespace

// Any failure returns false with Loaded still false, so the wrappers keep answering
// DVDC_NOT_LOADED. A library that was opened but then rejected stays held in B.Library until the
// next CloseLib, which LoadLib itself also runs first.
bool LoadLib(const std::filesystem::path& folder) {
  // Finishes and releases an earlier binding before its pointers are overwritten, which makes a
  // repeated LoadLib a reload.
  CloseLib();
  std::string error;
  B.Library = DynamicLibrary::Open(folder / kDVDCLibraryFile, &error);
  if (B.Library == nullptr) return false;
  if (!BindEntryPoints(*B.Library, kVersionEntry, &error)) return false;
  std::string version;
  // Runs through the public wrapper while Loaded is still false, which works because that wrapper
  // tests its own pointer. The check comes before the remaining exports are bound, so a library of
  // another version is turned away whatever else it exports.
  if (DVDC_GetLibraryVersion(version) != 0 || !VersionHasPrefix(version, kDVDCVersionPrefix)) {
    ClearEntryPoints(kVersionEntry);
    return false;
  }
  if (!BindEntryPoints(*B.Library, kEntries, &error)) {
    // Without this, DVDC_GetLibraryVersion would go on answering for a library that was refused.
    ClearEntryPoints(kVersionEntry);
    return false;
  }
  // Set last, because from here on the wrappers call their pointers unchecked.
  B.Loaded = true;
  return true;
}

// May be called with nothing loaded, or twice: the library's finish call is made only for a
// complete binding, and the other steps just reset state that is already empty.
void CloseLib() {
  // Must come first, while the pointer is set and the library is still in memory.
  if (B.Loaded) B.FinishLibrary();
  B.Loaded = false;
  ClearEntryPoints(kVersionEntry);
  ClearEntryPoints(kEntries);
  // Released after the pointers are cleared, so none of them is left leading into an unloaded
  // library.
  B.Library.reset();
}

bool DVDCLoaded() {
  return B.Loaded;
}

int32_t DVDC_GetLibraryVersion(std::string& Version) {
  Version.clear();
  // Tests the pointer and not Loaded, since LoadLib needs this call before the binding is
  // complete.
  if (B.GetLibraryVersion == nullptr) return DVDC_NOT_LOADED;
  std::vector<char> buffer(1024, '\0');
  // The size goes in by value, so the library cannot report a longer need; there is no second
  // attempt with a larger buffer.
  const int32_t result = B.GetLibraryVersion(buffer.data(), static_cast<int32_t>(buffer.size()));
  if (result == 0) Version = BufferText(buffer);
  return result;
}

int32_t DVDC_GetErrorText(int32_t Code, std::string& Text) {
  Text.clear();
  // Answered here because the library cannot be asked when it is absent, and DVDC_NOT_LOADED is
  // the binding's own code.
  if (Code == DVDC_NOT_LOADED || !B.Loaded) {
    Text = std::string(kDVDCLibraryFile) + " not loaded";
    return 0;
  }
  int32_t length = 0;
  int32_t result = B.GetErrorText(Code, nullptr, &length);
  // The measuring call has a null buffer, so both success and "too small" mean that length is
  // usable. Any other code ends the call with an empty text.
  if (result != 0 && result != kBufferTooSmall) return result;
  std::vector<char> buffer = TextBuffer(length);
  result = B.GetErrorText(Code, buffer.data(), &length);
  if (result == 0) Text = BufferText(buffer);
  return result;
}

int32_t DVDC_InitDevices(int32_t Mode, std::string_view DatabaseFile) {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  // The converted text is a temporary that lives until the call returns, which holds for every
  // inline conversion in these wrappers. Mode keeps its bits in the cast: -1 arrives as
  // 4294967295.
  return B.InitDevices(static_cast<uint32_t>(Mode), Utf8ToCp1252(DatabaseFile).c_str());
}

// Without a library, Status and Count are left as the caller had them, so the result must be
// checked before they are read. The other wrappers with plain out-values do the same, apart from
// DVDC_PeekMessages and DVDC_PopMessage.
int32_t DVDC_GetInitalizationStatus(TInitStatus& Status, int32_t& Count) {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  return B.GetInitalizationStatus(&Status, &Count);
}

int32_t DVDC_GetDeviceDescription(int32_t DeviceIndex, PDeviceDescriptor& Descriptor) {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  return B.GetDeviceDescription(DeviceIndex, &Descriptor);
}

int32_t DVDC_GetDeviceXMLDescription(int32_t DeviceIndex, std::string& Text) {
  Text.clear();
  if (!B.Loaded) return DVDC_NOT_LOADED;
  return ReadMeasuredText(Text, [&](char* buffer, int32_t* length) {
    return B.GetDeviceXMLDescription(DeviceIndex, buffer, length);
  });
}

int32_t DVDC_GetFieldDescription(int32_t DeviceIndex, int32_t FieldIndex, PFieldDescriptor& Descriptor) {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  return B.GetFieldDescription(DeviceIndex, FieldIndex, &Descriptor);
}

int32_t DVDC_GetFieldXMLDescription(int32_t DeviceIndex, int32_t FieldIndex, std::string& Text) {
  Text.clear();
  if (!B.Loaded) return DVDC_NOT_LOADED;
  return ReadMeasuredText(Text, [&](char* buffer, int32_t* length) {
    return B.GetFieldXMLDescription(DeviceIndex, FieldIndex, buffer, length);
  });
}

int32_t DVDC_GetDeviceMessage(int32_t DeviceIndex, std::string& Text) {
  Text.clear();
  if (!B.Loaded) return DVDC_NOT_LOADED;
  // May call the library twice for one message, the second time only after it answered that 4096
  // bytes were too few.
  return ReadGrowingText(4096, Text, [&](char* buffer, int32_t* length) {
    return B.GetDeviceMessage(DeviceIndex, buffer, length);
  });
}

int32_t DVDC_GetValueAsInt(std::string_view Device, std::string_view Field, int32_t ArrayIndex,
                           int32_t& Value) {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  return B.GetValueAsInt(Utf8ToCp1252(Device).c_str(), Utf8ToCp1252(Field).c_str(), ArrayIndex, &Value);
}

int32_t DVDC_GetValueAsFloat(std::string_view Device, std::string_view Field, int32_t ArrayIndex,
                             float& Value) {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  return B.GetValueAsFloat(Utf8ToCp1252(Device).c_str(), Utf8ToCp1252(Field).c_str(), ArrayIndex, &Value);
}

int32_t DVDC_GetValueAsBool(std::string_view Device, std::string_view Field, int32_t ArrayIndex,
                            int32_t& Value) {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  return B.GetValueAsBool(Utf8ToCp1252(Device).c_str(), Utf8ToCp1252(Field).c_str(), ArrayIndex, &Value);
}

int32_t DVDC_GetValueAsString(std::string_view Device, std::string_view Field, int32_t ArrayIndex,
                              std::string& Text) {
  Text.clear();
  if (!B.Loaded) return DVDC_NOT_LOADED;
  // Converted once into locals, because the lambda may run twice and needs the pointers to stay
  // valid for both calls.
  const std::string device = Utf8ToCp1252(Device);
  const std::string field = Utf8ToCp1252(Field);
  return ReadGrowingText(4096, Text, [&](char* buffer, int32_t* length) {
    return B.GetValueAsString(device.c_str(), field.c_str(), ArrayIndex, buffer, length);
  });
}

int32_t DVDC_SetValueAsInt(std::string_view Device, std::string_view Field, int32_t ArrayIndex, int32_t Value,
                           uint64_t Transaction, int32_t& RequestID) {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  return B.SetValueAsInt(Utf8ToCp1252(Device).c_str(), Utf8ToCp1252(Field).c_str(), ArrayIndex, Value,
                         Transaction, &RequestID);
}

int32_t DVDC_SetValueAsFloat(std::string_view Device, std::string_view Field, int32_t ArrayIndex, float Value,
                             uint64_t Transaction, int32_t& RequestID) {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  return B.SetValueAsFloat(Utf8ToCp1252(Device).c_str(), Utf8ToCp1252(Field).c_str(), ArrayIndex, Value,
                           Transaction, &RequestID);
}

int32_t DVDC_SetValueAsBool(std::string_view Device, std::string_view Field, int32_t ArrayIndex,
                            int32_t Value, uint64_t Transaction, int32_t& RequestID) {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  return B.SetValueAsBool(Utf8ToCp1252(Device).c_str(), Utf8ToCp1252(Field).c_str(), ArrayIndex, Value,
                          Transaction, &RequestID);
}

int32_t DVDC_SetValueAsString(std::string_view Device, std::string_view Field, int32_t ArrayIndex,
                              std::string_view Value, uint64_t Transaction, int32_t& RequestID) {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  // Kept in a local because both its pointer and its length are passed. The length is that of the
  // converted text: "é" has two bytes in UTF-8 but one in Windows-1252, so 2 is passed with the
  // terminator.
  const std::string value = Utf8ToCp1252(Value);
  // The length counts the terminating zero.
  return B.SetValueAsString(Utf8ToCp1252(Device).c_str(), Utf8ToCp1252(Field).c_str(), ArrayIndex,
                            value.c_str(), static_cast<int32_t>(value.size() + 1), Transaction, &RequestID);
}

int32_t DVDC_GetRequestStatus(int32_t RequestID, TRequestStatus& Status) {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  return B.GetRequestStatus(RequestID, &Status);
}

int32_t DVDC_PeekMessages(int32_t& Count) {
  if (!B.Loaded) {
    // Zeroed so that a loop driven by the count ends even if it ignores the result.
    Count = 0;
    return DVDC_NOT_LOADED;
  }
  return B.PeekMessages(&Count);
}

int32_t DVDC_PopMessage(PDVDCMessage& Message) {
  if (!B.Loaded) {
    Message = nullptr;
    return DVDC_NOT_LOADED;
  }
  return B.PopMessage(&Message);
}

int32_t TReplyMessageWrapper::operator()(PDVDCMessage Message) const {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  return B.ReplyMessage(Message);
}

int32_t DVDC_CreateTransaction(uint64_t& Transaction, bool LockFields) {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  // True is passed as -1, with all bits set, and not as 1.
  return B.CreateTransaction(&Transaction, LockFields ? -1 : 0);
}

int32_t DVDC_DestroyTransaction(uint64_t Transaction) {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  return B.DestroyTransaction(Transaction);
}

int32_t DVDC_StartTransaction(uint64_t Transaction, int32_t& RequestID) {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  return B.StartTransaction(Transaction, &RequestID);
}

int32_t DVDC_InitDevice(int32_t DeviceIndex) {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  return B.InitDevice(DeviceIndex);
}

int32_t DVDC_RegisterLogSource(std::string_view Name, std::string_view Description, uint64_t& Handle) {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  return B.RegisterLogSource(Utf8ToCp1252(Name).c_str(), Utf8ToCp1252(Description).c_str(), &Handle);
}

int32_t TConfigureLogWrapper::operator()(TLogSeverity Level, uint32_t Options,
                                         std::string_view FileName) const {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  return B.ConfigureLog(Level, Options, Utf8ToCp1252(FileName).c_str());
}

int32_t TLogMessageWrapper::operator()(uint64_t Handle, TLogSeverity Severity, std::string_view Text) const {
  if (!B.Loaded) return DVDC_NOT_LOADED;
  return B.LogMessage(Handle, Severity, Utf8ToCp1252(Text).c_str());
}

}  // namespace vsk
