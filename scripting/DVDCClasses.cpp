/*
 * Mirrors the devices and fields of the DVDC library and offers them to Python. Init waits for the
 * library, then makes an entry for each usable device, whose fields cache a value and a flag
 * telling whether it is known to be the device's. A write is only a request: it clears the flag,
 * and the new value comes back later through DVDCMsgArrived, which sets it again. pyWaitUntilDone
 * joins the two, first polling the request and then awaiting the fields noted in FFieldWasSetList.
 * The Python functions and the message handler share the list of DVDCList().
 */
#include "scripting/DVDCClasses.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "foundation/DVDCImport.h"
#include "instrument/startup/DeviceMessages.h"
#include "platform/Cp1252.h"
#include "scripting/ScriptCall.h"

namespace vsk::dvdcscript {

namespace {

constexpr const char* kDeviceNotFound = "Error: Device not found";
constexpr const char* kParameterNotFound = "Error: Parameter not found";
// The library's start-up and a device still initialising are awaited this long.
constexpr uint32_t kStartupWaitMs = 20000;
// Bounds the load of the polling: a wait of 20 s makes at most about 800 rounds.
constexpr auto kPollPause = std::chrono::milliseconds(25);

// Needs a current script API, since the pointer is followed untested; PauseAborted tests it for
// itself.
const TPythonApi& Api() {
  return *CurrentScriptApi();
}

// Milliseconds of a 32-bit tick count: differences are taken unsigned, so it may wrap.
uint32_t TickCount() {
  using namespace std::chrono;
  // Wraps after 2^32 ms, about 49.7 days. With a start of 4294967290 and a present count of 10,
  // the unsigned difference is still right: 16 ms.
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string ErrorText(int32_t Code) {
  std::string text;
  // The call's own result is not looked at; a text left empty is what leads to the number instead.
  DVDC_GetErrorText(Code, text);
  // Never an empty text for a failure: the script would read it as success.
  return text.empty() ? "Error code " + std::to_string(Code) : text;
}

// One pause of the polling waits, with the GUI kept responsive; true when the pause raised an
// abort in the interpreter, which ends the wait.
bool PauseAborted() {
  std::this_thread::sleep_for(kPollPause);
  ProcessScriptMessages();
  const TPythonApi* api = CurrentScriptApi();
  // The exception is looked at but not cleared, so it is still pending when the wait ends.
  return api != nullptr && api->PyErr_Occurred() != nullptr;
}

// The variant for Init, which runs without asking the interpreter for an abort.
void PauseForStartup() {
  ProcessScriptMessages();
  std::this_thread::sleep_for(kPollPause);
}

// Scripts see these texts in get_device_info, so changing one changes the module's interface.
const char* StatusName(TDeviceStatus Status) {
  switch (Status) {
    case dsOk:
      return "dsOk";
    case dsError:
      return "dsError";
    case dsMissing:
      return "dsMissing";
    case dsInitRunning:
      return "dsInitRunning";
    case dsInitOmitted:
      return "dsInitOmitted";
  }
  // Reached by a number outside the enumeration, which the library's descriptor could hold.
  return "";
}

const char* TypeName(TValueType Type) {
  switch (Type) {
    case vtInt:
      return "vtInt";
    case vtFloat:
      return "vtFloat";
    case vtString:
      return "vtString";
    case vtBool:
      return "vtBool";
  }
  return "";
}

// Compares byte by byte, ignoring the case, so Part may stand anywhere in Text.
bool ContainsNoCase(const std::string& Text, const std::string& Part) {
  auto it = std::search(Text.begin(), Text.end(), Part.begin(), Part.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it != Text.end();
}

// A value of the field's type read from the library with the given array index.
int32_t ReadValue(const std::string& Device, const std::string& Field, int32_t Index, TValueType Type,
                  TScriptValue& Value) {
  // Value is assigned only when the library returns 0, so after a failure the caller still has
  // what it passed in. UpdateFieldValue relies on this to keep the old value.
  switch (Type) {
    case vtInt: {
      int32_t v = 0;
      const int32_t r = DVDC_GetValueAsInt(Device, Field, Index, v);
      if (r == 0) Value = static_cast<int64_t>(v);
      return r;
    }
    case vtFloat: {
      float v = 0;
      const int32_t r = DVDC_GetValueAsFloat(Device, Field, Index, v);
      if (r == 0) Value = static_cast<double>(v);
      return r;
    }
    case vtString: {
      std::string v;
      const int32_t r = DVDC_GetValueAsString(Device, Field, Index, v);
      if (r == 0) Value = v;
      return r;
    }
    case vtBool: {
      int32_t v = 0;
      const int32_t r = DVDC_GetValueAsBool(Device, Field, Index, v);
      if (r == 0) Value = v != 0;
      return r;
    }
  }
  return 0;
}

// Gives the variant the field's type from the start, so a field whose first read fails still holds
// a value of the right kind.
TScriptValue DefaultValue(TValueType Type) {
  switch (Type) {
    case vtFloat:
      return 0.0;
    case vtString:
      return std::string();
    case vtBool:
      return false;
    default:
      return int64_t{0};
  }
}

// The Python type follows the field's type, not what the variant happens to hold, so a float field
// holding 2 arrives as 2.0.
PyObject* ValueToPy(const TPythonApi& api, const TScriptValue& Value, TValueType Type) {
  switch (Type) {
    case vtFloat:
      return api.PyFloat_FromDouble(ScriptValueAsDouble(Value));
    case vtString:
      return PyStr(api, ScriptValueAsText(Value));
    case vtBool:
      return api.PyBool_FromLong(ScriptValueAsBool(Value) ? 1 : 0);
    default:
      return api.PyLong_FromLongLong(ScriptValueAsInt(Value));
  }
}

// An empty text means success and is not logged.
void LogFailure(const char* Label, const std::string& Err) {
  if (!Err.empty()) Py4DVLogOut(psError, std::string("DVDC (") + Label + "): " + Err);
}

// A pair whose value stays beside an error (False, -1, 0 or a partly filled dictionary, as the
// module's table gives them); the value is stolen, null stands for None.
PyObject* PairKeepingValue(const char* Label, const std::string& Err, PyObject* Value) {
  const TPythonApi& api = Api();
  LogFailure(Label, Err);
  PyObject* t = api.PyTuple_New(2);
  if (t == nullptr) {
    // The value was handed over to this function, so it must be released when there is no tuple to
    // take it.
    PyDecRef(api, Value);
    return FinishScriptCall(api, nullptr);
  }
  // The tuple takes over both references; neither may be released afterwards.
  api.PyTuple_SetItem(t, 0, PyStr(api, Err));
  api.PyTuple_SetItem(t, 1, Value != nullptr ? Value : api.NewNone());
  return FinishScriptCall(api, t);
}

// Out holds addresses whose types must fit the letters of Format: "s" a const char*, "i" an int,
// "O" a PyObject*. The compiler cannot check this through the variadic call.
bool ParseArgs(PyObject* Args, const char* Format, auto... Out) {
  const TPythonApi& api = Api();
  if (api.PyArg_ParseTuple(Args, Format, Out...) != 0) return true;
  // The parser's error would otherwise reach the script beside the result.
  api.PyErr_Clear();
  return false;
}

// The lookups of a call on one field in the table's order (arguments, device, field), then the
// work on the field; the error text of the first step that fails.
template <class Work>
std::string OnField(const TDVDCDeviceList& List, bool Parsed, const char* Device, const char* Field,
                    Work work) {
  // Tested first because the names may still be null after a failed parse, and the lookups below
  // make strings of them.
  if (!Parsed) return kWrongParameters;
  TDVDCDeviceEntry* e = List.GetDeviceByName(Device);
  if (e == nullptr) return kDeviceNotFound;
  TDVDCFieldEntry* f = e->GetFieldByName(Field);
  if (f == nullptr) return kParameterNotFound;
  std::string err;
  work(*f, err);
  return err;
}

// None as 0, an int (also beyond the signed 64-bit range) as the unsigned 64-bit handle.
bool HandleOf(PyObject* Object, uint64_t& Handle) {
  const TPythonApi& api = Api();
  if (Object == api.Py_None) {
    Handle = 0;
    return true;
  }
  // The call can also give -1 for an error, hence the comparison with 1. Python's True passes, as
  // bool derives from int, and gives the handle 1.
  if (api.PyObject_IsInstance(Object, api.PyLong_Type) != 1) {
    if (api.PyErr_Occurred() != nullptr) api.PyErr_Clear();
    return false;
  }
  const long long v = api.PyLong_AsLongLong(Object);
  // -1 is both a possible value and the mark of an error, so the pending exception decides. A real
  // -1 becomes 18446744073709551615.
  if (v != -1 || api.PyErr_Occurred() == nullptr) {
    Handle = static_cast<uint64_t>(v);
    return true;
  }
  // The number does not fit into signed 64 bits. Its exception is cleared and its decimal text is
  // tried as unsigned.
  api.PyErr_Clear();
  PyObject* text = api.PyObject_Str(Object);
  const char* digits = text != nullptr ? api.PyUnicode_AsUTF8(text) : nullptr;
  bool ok = false;
  // strtoull would accept a minus sign and wrap the result, so a large negative number must be
  // refused by its first character.
  if (digits != nullptr && std::isdigit(static_cast<unsigned char>(digits[0]))) {
    // strtoull reports an overflow through errno but does not reset it, so an old value would look
    // like a failure. 2^64 is refused this way, 2^64 - 1 is accepted.
    errno = 0;
    char* end = nullptr;
    const unsigned long long u = std::strtoull(digits, &end, 10);
    ok = errno == 0 && end != nullptr && *end == '\0';
    Handle = u;
  }
  // Released after the parsing, since digits points into this object.
  PyDecRef(api, text);
  if (api.PyErr_Occurred() != nullptr) api.PyErr_Clear();
  return ok;
}

// The handle as Python's unsigned int: the API lacks the unsigned conversion, so handles beyond
// the signed range go through int() of their decimal text.
PyObject* HandleToPy(uint64_t Handle) {
  const TPythonApi& api = Api();
  if (Handle <= static_cast<uint64_t>(INT64_MAX))
    return api.PyLong_FromLongLong(static_cast<long long>(Handle));
  // For example 2^63, one above the signed limit, goes as "9223372036854775808" through int().
  PyObject* text = PyStr(api, std::to_string(Handle));
  // The closing nullptr marks the end of the variadic arguments.
  PyObject* v = text != nullptr ? api.PyObject_CallFunctionObjArgs(api.PyLong_Type, text, nullptr) : nullptr;
  PyDecRef(api, text);
  return v;
}

PyObject* py_get_version(PyObject*, PyObject*) {
  return PyStr(Api(), "1.0");
}
PyObject* py_get_device_names(PyObject*, PyObject*) {
  return DVDCList().pyGetDeviceNames();
}
PyObject* py_create_transaction(PyObject*, PyObject*) {
  return DVDCList().pyCreateTransaction();
}
#define DVDC_FN(py, method)                 \
  PyObject* py(PyObject*, PyObject* Args) { \
    return DVDCList().method(Args);         \
  }
DVDC_FN(py_get_device_info, pyGetDeviceInfo)
DVDC_FN(py_get_param_names, pyGetParamNames)
DVDC_FN(py_get_param_info, pyGetParamInfo)
DVDC_FN(py_get_value, pyGetValue)
DVDC_FN(py_set_value_as_string, pySetValueAsString)
DVDC_FN(py_wait_until_done, pyWaitUntilDone)
DVDC_FN(py_destroy_transaction, pyDestroyTransaction)
DVDC_FN(py_start_transaction, pyStartTransaction)
DVDC_FN(py_reinit_device, pyReinitDevice)
#undef DVDC_FN

}  // namespace

// The Python functions and the message handler both come here, so they work on the same entries.
TDVDCDeviceList& DVDCList() {
  static TDVDCDeviceList list;
  return list;
}

// --- field entries -----------------------------------------------------------------------------

TDVDCFieldEntry::TDVDCFieldEntry(PFieldDescriptor Descriptor, std::string XmlDescriptor,
                                 TDVDCDeviceEntry* Device, TDVDCFieldEntry* ArrayLink)
    : FDescriptor(Descriptor),
      FXmlDescriptor(std::move(XmlDescriptor)),
      FArrayFldLink(ArrayLink),
      FDeviceLink(Device),
      FValue(DefaultValue(ValueType())) {
  // Array fields get no frame: they supply the element names for the field that selects among
  // them. The device's frame must exist before its fields are built.
  if (Device != nullptr && Device->DeviceFrame() != nullptr && !IsArray()) {
    TValueProps p;
    switch (ValueType()) {
      case vtFloat:
        p.ValueType = vtfFloat;
        break;
      case vtString:
        p.ValueType = vtfString;
        break;
      case vtBool:
        p.ValueType = vtfBool;
        break;
      default:
        // An integer linked to an array is shown as a choice among the element names, not as a
        // number.
        p.ValueType = ArrayLink != nullptr ? vtfIndex : vtfInt;
        break;
    }
    p.MinValue = MinValue();
    p.MaxValue = MaxValue();
    p.Increment = 1.0f;
    p.IsReadOnly = IsReadOnly();
    if (ArrayLink != nullptr) {
      p.HasArray = true;
      p.MinIndex = static_cast<uint32_t>(ArrayLink->MinIndex());
      p.MaxIndex = static_cast<uint32_t>(ArrayLink->MaxIndex());
      // Both ends belong to the range: 1 to 4 gives four names.
      for (int32_t i = ArrayLink->MinIndex(); i <= ArrayLink->MaxIndex(); ++i) {
        std::string text;
        const int32_t r = DVDC_GetValueAsString(Device->Name(), ArrayLink->Name(), i, text);
        // A failed element keeps its place with an error text. Leaving it out would shift the
        // later names against their indices.
        p.ArrayValues.push_back(r == 0 ? text : "Error (" + std::to_string(r) + ")");
      }
    }
    p.VUnit = Prefix() + VUnit();
    p.Digits = Digits();
    p.OoM = OoM();
    // The callback holds this, so the entry must stay at its address as long as the frame can call
    // it.
    FFieldFrame = Device->DeviceFrame()->AddFieldFrame(
        FrameHelper().GetFieldFrameName(), Name(), DisplayName(), p, [this](const TScriptValue& v) {
          // The drop-down counts its names from 0, the
          // array from its first index.
          if (IsIndexField())
            SetFieldValue(ScriptValueAsInt(v) + FArrayFldLink->MinIndex());
          else
            SetFieldValue(v);
        });
  }
  // Gives the first value, with or without a frame; an array returns at once.
  UpdateFieldValue();
}

// This and the getters below read the library's descriptor at each call, so it must stay valid as
// long as the entry. Without a descriptor they give neutral values: empty texts, zeros, false and
// the type vtInt.
std::string TDVDCFieldEntry::Name() const {
  return FDescriptor ? DescriptorText(FDescriptor->Name) : "";
}
std::string TDVDCFieldEntry::DisplayName() const {
  return FDescriptor ? DescriptorText(FDescriptor->FLabel) : "";
}
TValueType TDVDCFieldEntry::ValueType() const {
  return FDescriptor ? FDescriptor->ValueType : vtInt;
}
bool TDVDCFieldEntry::IsReadOnly() const {
  return FDescriptor && FDescriptor->IsReadOnly != 0;
}
bool TDVDCFieldEntry::IsArray() const {
  return FDescriptor && FDescriptor->IsArray != 0;
}
int32_t TDVDCFieldEntry::MinIndex() const {
  return FDescriptor ? FDescriptor->MinIndex : 0;
}
int32_t TDVDCFieldEntry::MaxIndex() const {
  return FDescriptor ? FDescriptor->MaxIndex : 0;
}
float TDVDCFieldEntry::MinValue() const {
  return FDescriptor ? FDescriptor->MinValue : 0;
}
float TDVDCFieldEntry::MaxValue() const {
  return FDescriptor ? FDescriptor->MaxValue : 0;
}
float TDVDCFieldEntry::OoM() const {
  return FDescriptor ? FDescriptor->OoM : 0;
}
std::string TDVDCFieldEntry::VUnit() const {
  return FDescriptor ? DescriptorText(FDescriptor->VUnit) : "";
}
std::string TDVDCFieldEntry::Prefix() const {
  return FDescriptor ? DescriptorText(FDescriptor->Prefix) : "";
}
int32_t TDVDCFieldEntry::Digits() const {
  return FDescriptor ? FDescriptor->Digits : 0;
}
// The name of the field that selects an element of this array; the device entry uses it to link
// the two. IsArray() is true only with a descriptor, so the access needs no further test.
std::string TDVDCFieldEntry::ArraIndex() const {
  return IsArray() ? DescriptorText(FDescriptor->ArrayIndex) : "";
}

// The link alone is not enough: a linked field of another type shows its value as it is, without
// the shift by the first index.
bool TDVDCFieldEntry::IsIndexField() const {
  return FArrayFldLink != nullptr && ValueType() == vtInt;
}

// For an array starting at 1, the value 3 is shown as item 2; the frame's callback adds the 1
// again.
void TDVDCFieldEntry::ShowValue() {
  if (FFieldFrame == nullptr) return;
  // A position selects the array element of that index, shown as the drop-down's item counted
  // from the array's first index.
  if (IsIndexField())
    FFieldFrame->SetValue(ScriptValueAsInt(FValue) - FArrayFldLink->MinIndex(), FValueState);
  else
    FFieldFrame->SetValue(FValue, FValueState);
}

// Keeps the value and withdraws only its confirmation. A message or a successful read sets the
// flag again, and pyWaitUntilDone waits for just that.
void TDVDCFieldEntry::MarkNotCurrent() {
  FValueState = false;
  ShowValue();
}

void TDVDCFieldEntry::UpdateFieldValue() {
  // An array has no single value to cache; its elements are read by index where they are needed.
  if (IsArray() || FDescriptor == nullptr || FDeviceLink == nullptr) return;
  // A failed read keeps the old value, which is then not known to be the device's.
  FValueState = ReadValue(FDeviceLink->Name(), Name(), -1, ValueType(), FValue) == 0;
  ShowValue();
}

void TDVDCFieldEntry::SetMessage(const TDVDCMessage& Message) {
  // A record without the bytes its type needs is the library's fault: ignored, never read past.
  const bool four = Message.Value != nullptr && Message.VSize >= 4;
  // The type named in the message decides how its bytes are read, not the type of the field.
  switch (Message.VType) {
    case vtInt:
    case vtBool: {
      if (!four) return;
      int32_t v;
      // Copied, since nothing promises that the message's bytes are aligned for an int32_t.
      std::memcpy(&v, Message.Value, 4);
      if (Message.VType == vtInt)
        FValue = static_cast<int64_t>(v);
      else
        FValue = v != 0;
      break;
    }
    case vtFloat: {
      if (!four) return;
      float v;
      std::memcpy(&v, Message.Value, 4);
      FValue = static_cast<double>(v);
      break;
    }
    case vtString: {
      if (Message.Value == nullptr || Message.VSize < 0) return;
      const char* text = static_cast<const char*>(Message.Value);
      // The text ends at the first zero byte or at VSize, whichever comes first, so it need not be
      // terminated: six bytes "AB", zero, "xyz" give "AB". It is converted because the entries
      // hold UTF-8.
      FValue = Cp1252ToUtf8(std::string_view(text, strnlen(text, static_cast<size_t>(Message.VSize))));
      break;
    }
    default:
      // An unknown type leaves value and flag alone, so a field waiting for its new value goes on
      // waiting.
      return;
  }
  // This ends the wait for the field in pyWaitUntilDone.
  FValueState = true;
  ShowValue();
}

// The way the side bar writes. The request number is not kept, and the field is not noted in
// FFieldWasSetList, so wait_until_done does not wait for such a write.
void TDVDCFieldEntry::SetFieldValue(const TScriptValue& Value) {
  if (FDescriptor == nullptr || FDeviceLink == nullptr || IsArray() || IsReadOnly()) return;
  const std::string device = FDeviceLink->Name(), field = Name();
  int32_t request = -1;
  int32_t r = 0;
  TScriptValue sent;
  switch (ValueType()) {
    case vtInt: {
      // Limited before the narrowing: 3000000000 is sent as 2147483647, where a plain cast would
      // wrap to a negative number.
      const int64_t v = std::clamp<int64_t>(ScriptValueAsInt(Value), INT32_MIN, INT32_MAX);
      r = DVDC_SetValueAsInt(device, field, -1, static_cast<int32_t>(v), 0, request);
      sent = v;
      break;
    }
    case vtFloat: {
      const float v = static_cast<float>(ScriptValueAsDouble(Value));
      r = DVDC_SetValueAsFloat(device, field, -1, v, 0, request);
      sent = static_cast<double>(v);
      break;
    }
    case vtString: {
      const std::string v = ScriptValueAsText(Value);
      r = DVDC_SetValueAsString(device, field, -1, v, 0, request);
      sent = v;
      break;
    }
    case vtBool: {
      const bool v = ScriptValueAsBool(Value);
      r = DVDC_SetValueAsBool(device, field, -1, v ? 1 : 0, 0, request);
      sent = v;
      break;
    }
  }
  // An accepted value is shown at once, but not as current: the device has yet to report it. After
  // a refusal the old value stays, likewise marked.
  if (r == 0) FValue = sent;
  MarkNotCurrent();
}

// --- device entries ----------------------------------------------------------------------------

TDVDCDeviceEntry::TDVDCDeviceEntry(int32_t DevIdx, PDeviceDescriptor Descriptor, std::string XmlDescriptor,
                                   TMultiDevicesFrameView* Parent)
    : FDevIdx(DevIdx), FDescriptor(Descriptor), FXmlDescriptor(std::move(XmlDescriptor)) {
  if (Descriptor != nullptr) {
    FName = DescriptorText(Descriptor->Name);
    FDisplayName = DescriptorText(Descriptor->Caption);
  }
  // Before the fields, whose constructors ask this entry for its frame.
  if (Parent != nullptr)
    FDeviceFrame = Parent->AddDeviceFrame(FrameHelper().GetDeviceFrameName(), FName, FDisplayName);
  // A missing descriptor counts as an error, so the branch below, which follows the pointer, is
  // entered only with a valid one.
  const TDeviceStatus status = Descriptor != nullptr ? Descriptor->DeviceStatus : dsError;
  if (status == dsOk || status == dsInitRunning || status == dsInitOmitted) {
    const int32_t count = Descriptor->NumFields;
    // False leaves the field out. A missing XML text does not: it is just emptied, so nothing of a
    // failed call remains.
    const auto describe = [&](int32_t index, PFieldDescriptor& d, std::string& xml) {
      d = nullptr;
      if (DVDC_GetFieldDescription(DevIdx, index, d) != 0 || d == nullptr) return false;
      if (DVDC_GetFieldXMLDescription(DevIdx, index, xml) != 0) xml.clear();
      return true;
    };
    // Arrays go first, so that the second pass finds them whatever the library's order is. This
    // also puts them first in get_param_names.
    for (int32_t i = 0; i < count; ++i) {
      PFieldDescriptor d;
      std::string xml;
      if (describe(i, d, xml) && d->IsArray != 0)
        FDVDCFieldList.push_back(std::make_unique<TDVDCFieldEntry>(d, std::move(xml), this, nullptr));
    }
    for (int32_t i = 0; i < count; ++i) {
      PFieldDescriptor d;
      std::string xml;
      if (!describe(i, d, xml) || d->IsArray != 0) continue;
      const std::string name = DescriptorText(d->Name);
      TDVDCFieldEntry* link = nullptr;
      for (const auto& f : FDVDCFieldList)
        if (f->IsArray() && f->ArraIndex() == name) {
          // The first array that names this field wins. The pointer stays valid while the list
          // grows, because the vector moves the unique_ptrs and not the entries.
          link = f.get();
          break;
        }
      FDVDCFieldList.push_back(std::make_unique<TDVDCFieldEntry>(d, std::move(xml), this, link));
    }
  }
  if (FDeviceFrame != nullptr) {
    FDeviceFrame->Collapse();
    FDeviceFrame->ShowFrame();
  }
}

// Asks the library anew, since the status can change after Init; the descriptor from the start
// serves if that fails.
PDeviceDescriptor TDVDCDeviceEntry::Descriptor() const {
  PDeviceDescriptor now = nullptr;
  if (DVDC_GetDeviceDescription(FDevIdx, now) == 0 && now != nullptr) return now;
  return FDescriptor;
}

// Goes by the XML text alone: both words must occur, in upper or lower case.
bool TDVDCDeviceEntry::IsFake() const {
  return ContainsNoCase(FXmlDescriptor, "TDeviceEntry") && ContainsNoCase(FXmlDescriptor, "DeviceType");
}

TDVDCFieldEntry* TDVDCDeviceEntry::GetFieldByName(const std::string& Name) const {
  for (const auto& f : FDVDCFieldList)
    if (f->Name() == Name) return f.get();
  return nullptr;
}

void TDVDCDeviceEntry::UpdateFields() {
  for (const auto& f : FDVDCFieldList) f->UpdateFieldValue();
}

void TDVDCDeviceEntry::ForgetFrames() {
  FDeviceFrame = nullptr;
  for (const auto& f : FDVDCFieldList) f->ForgetFrame();
}

// Keeps one record per field. A second write restarts the field's time, and pyWaitUntilDone names
// a silent field once. The pointers are not owned, so the records must not outlive the entries.
void TFieldSetTimeList::AddField(TDVDCFieldEntry* Field) {
  if (Field == nullptr) return;
  for (TFieldSetTime& item : FItems)
    if (item.Fld == Field) {
      item.SetTime = TickCount();
      return;
    }
  FItems.push_back({Field, TickCount()});
}

// --- the list ----------------------------------------------------------------------------------

bool TDVDCDeviceList::Init(std::string& Msg) {
  Msg = "Unknown error";
  // True with a filled Msg: here too the result counts and not the text.
  if (FIsConnected) {
    Msg = "DVDCList is already initialized";
    return true;
  }
  FEntries.clear();
  // The records point to fields that were just destroyed with the entries, so they must go as
  // well.
  FFieldWasSetList.Clear();
  FDevicesFrame = nullptr;
  if (FFrameParent != nullptr) FDevicesFrame = FFrameParent->CreateMultiDevicesFrame("DVDCDevicesFrame");

  TInitStatus status = isUnknown;
  int32_t count = 0;
  const uint32_t start = TickCount();
  for (;;) {
    const int32_t r = DVDC_GetInitalizationStatus(status, count);
    if (r != 0) {
      Msg = "DVDC_GetInitalizationStatus returned with error: " + ErrorText(r);
      return false;
    }
    if (status == isUnknown) {
      Msg = "DVDC Status is unknown";
      return false;
    }
    // Running out of time is no failure here: the loop ends and the devices counted so far are
    // tried.
    if (status == isDone || TickCount() - start > kStartupWaitMs) break;
    PauseForStartup();
  }

  for (int32_t i = 0; i < count; ++i) {
    PDeviceDescriptor d = nullptr;
    bool take = false;
    // Every device gets a waiting time of its own, so three that stay in initialisation can hold
    // up the start by about 60 s.
    const uint32_t asked = TickCount();
    for (;;) {
      if (DVDC_GetDeviceDescription(i, d) != 0 || d == nullptr) break;
      // The descriptor is fetched again in each round, and these two states end the wait with
      // success.
      if (d->DeviceStatus == dsOk || d->DeviceStatus == dsInitOmitted) {
        take = true;
        break;
      }
      // Waiting does not help in these states; take stays false and the device is left out, as it
      // is after the time-out.
      if (d->DeviceStatus == dsError || d->DeviceStatus == dsMissing) break;
      if (TickCount() - asked > kStartupWaitMs) break;
      PauseForStartup();
    }
    if (!take) continue;
    std::string xml;
    DVDC_GetDeviceXMLDescription(i, xml);
    // The library's index is kept and may differ from the place in the list: if device 1 is left
    // out, device 2 becomes entry 1 but is still addressed as 2.
    FEntries.push_back(std::make_unique<TDVDCDeviceEntry>(i, d, std::move(xml), FDevicesFrame));
    if (FDevicesFrame != nullptr) FDevicesFrame->AddDeviceName(FEntries.back()->Name());
  }
  // Msg still holds "Unknown error", and FIsConnected stays false, so Init can be called again.
  if (FEntries.empty()) return false;
  if (FDevicesFrame != nullptr) FDevicesFrame->SelectFirstDevice();
  // The fields were read when they were built, but the wait for later devices may have followed;
  // this reads them once more.
  UpdateAllFields();
  FIsConnected = true;
  Msg.clear();
  return true;
}

std::unique_ptr<TPyModule> TDVDCDeviceList::CreatePyModule() {
  // No module without entries, so Init has to succeed first.
  if (FEntries.empty()) return nullptr;
  auto m = std::make_unique<TPyModule>("DVDCmodule", "orvel_dvdc");
  m->AddMethod("get_version", py_get_version, "Returns the version of the dvdc module");
  m->AddMethod("get_device_names", py_get_device_names, "Returns the names of all connected devices");
  m->AddMethod("get_device_info", py_get_device_info, "Returns information of the given device as dict");
  m->AddMethod("get_param_names", py_get_param_names,
               "Returns the names of all parameters for the given devices");
  m->AddMethod("get_param_info", py_get_param_info, "Returns information of the given parameter as dict");
  m->AddMethod("get_value", py_get_value, "Returns the value of the given property from the given device");
  m->AddMethod("set_value_as_string", py_set_value_as_string,
               "Sets the value of the given property from the given device");
  m->AddMethod("wait_until_done", py_wait_until_done,
               "Waits for the given timeout for the given request status to become true");
  m->AddMethod("create_transaction", py_create_transaction, "CreateTransaction");
  m->AddMethod("destroy_transaction", py_destroy_transaction, "DestroyTransaction");
  m->AddMethod("start_transaction", py_start_transaction, "StartTransaction");
  m->AddMethod("reinit_device", py_reinit_device, "Reinitializes the given device");
  return m;
}

TDVDCDeviceEntry* TDVDCDeviceList::GetDeviceByName(const std::string& Name) const {
  for (const auto& e : FEntries)
    if (e->Name() == Name) return e.get();
  return nullptr;
}

TDVDCFieldEntry* TDVDCDeviceList::GetFieldByName(const std::string& Device, const std::string& Field) const {
  TDVDCDeviceEntry* d = GetDeviceByName(Device);
  return d != nullptr ? d->GetFieldByName(Field) : nullptr;
}

void TDVDCDeviceList::UpdateAllFields() {
  for (const auto& e : FEntries) e->UpdateFields();
}

// The frames go with their editor. Clearing the parent too makes a later Init build none until a
// new parent is set.
void TDVDCDeviceList::ForgetFrames() {
  FFrameParent = nullptr;
  FDevicesFrame = nullptr;
  for (const auto& e : FEntries) e->ForgetFrames();
}

PyObject* TDVDCDeviceList::pyGetDeviceNames() {
  std::vector<std::string> names;
  for (const auto& e : FEntries) names.push_back(e->Name());
  return FinishScriptCall(Api(), PyPair(Api(), "", PyStrList(Api(), names)));
}

PyObject* TDVDCDeviceList::pyGetDeviceInfo(PyObject* Args) {
  return DeviceNameCall(
      Args, "DVDC", "get_device_info", true, [this](const char* name) { return GetDeviceByName(name); },
      [](TDVDCDeviceEntry& e, std::string&) {
        const TPythonApi& api = Api();
        // Status and last error come from this fresh descriptor, name and label from the entry.
        PDeviceDescriptor d = e.Descriptor();
        PyObject* dict = api.PyDict_New();
        const auto put = [&](const char* key, PyObject* v) {
          if (v == nullptr) return;
          api.PyDict_SetItemString(dict, key, v);
          // The dictionary holds its own reference, so the created one is given back.
          api.Py_DecRef(v);
        };
        put("name", PyStr(api, e.Name()));
        put("label", PyStr(api, e.DisplayName()));
        put("status", PyStr(api, d != nullptr ? StatusName(d->DeviceStatus) : ""));
        put("last_error_code", api.PyLong_FromLong(d != nullptr ? d->LastErrorCode : 0));
        put("num_params", api.PyLong_FromLong(e.FieldCount()));
        return dict;
      });
}

PyObject* TDVDCDeviceList::pyGetParamNames(PyObject* Args) {
  return DeviceNameCall(
      Args, "DVDC", "get_param_names", true, [this](const char* name) { return GetDeviceByName(name); },
      [](TDVDCDeviceEntry& e, std::string&) {
        std::vector<std::string> names;
        for (const auto& f : e.DVDCFieldList()) names.push_back(f->Name());
        return PyStrList(Api(), names);
      });
}

PyObject* TDVDCDeviceList::pyGetParamInfo(PyObject* Args) {
  const TPythonApi& api = Api();
  const char* device = nullptr;
  const char* field = nullptr;
  // Kept outside the lambda, so that what was filled in before a failure can still be returned.
  PyObject* dict = nullptr;
  const bool parsed = ParseArgs(Args, "ss", &device, &field);
  const std::string err = OnField(*this, parsed, device, field, [&](TDVDCFieldEntry& f, std::string& err) {
    dict = api.PyDict_New();
    const auto put = [&](const char* key, PyObject* v) {
      if (v == nullptr) return;
      api.PyDict_SetItemString(dict, key, v);
      api.Py_DecRef(v);
    };
    put("name", PyStr(api, f.Name()));
    put("label", PyStr(api, f.DisplayName()));
    put("type", PyStr(api, TypeName(f.ValueType())));
    put("read_only", api.PyBool_FromLong(f.IsReadOnly() ? 1 : 0));
    put("min", api.PyFloat_FromDouble(f.MinValue()));
    put("max", api.PyFloat_FromDouble(f.MaxValue()));
    put("unit", PyStr(api, f.Prefix() + f.VUnit()));
    std::vector<std::string> names;
    const TDVDCFieldEntry* a = f.ArrayFldLink();
    // Only an array of texts yields names; for other fields the list below is empty.
    if (a != nullptr && a->IsArray() && a->ValueType() == vtString) {
      for (int32_t i = a->MinIndex(); i <= a->MaxIndex(); ++i) {
        std::string text;
        if (const int32_t r = DVDC_GetValueAsString(device, a->Name(), i, text); r != 0) {
          err = ErrorText(r);
          // The dictionary then lacks the key "value_names" but holds the entries above.
          return;
        }
        names.push_back(text);
      }
    }
    put("value_names", PyStrList(api, names));
  });
  // The dictionary as far as it was filled stays beside a failed read of the names.
  return PairKeepingValue("get_param_info", err, dict);
}

PyObject* TDVDCDeviceList::pyGetValue(PyObject* Args) {
  const char* device = nullptr;
  const char* field = nullptr;
  int index = 0;
  PyObject* value = nullptr;
  const bool parsed = ParseArgs(Args, "ssi", &device, &field, &index);
  const std::string err = OnField(*this, parsed, device, field, [&](TDVDCFieldEntry& f, std::string& err) {
    // Read into a local value: the script may ask for any index, and the field's cached value and
    // its frame stay untouched.
    TScriptValue v = DefaultValue(f.ValueType());
    if (const int32_t r = ReadValue(device, field, index, f.ValueType(), v); r != 0)
      err = ErrorText(r);
    else
      value = ValueToPy(Api(), v, f.ValueType());
  });
  return ScriptAnswer("DVDC", "get_value", err, value, true);
}

PyObject* TDVDCDeviceList::pySetValueAsString(PyObject* Args) {
  const char* device = nullptr;
  const char* field = nullptr;
  const char* text = nullptr;
  int index = 0;
  PyObject* handleObject = nullptr;
  uint64_t handle = 0;
  PyObject* value = nullptr;
  // The handle is looked at only after a successful parse, as the object is null before. None
  // becomes 0, the handle SetFieldValue passes too. An object that is no handle is reported as
  // wrong parameters.
  const bool parsed = ParseArgs(Args, "ssisO", &device, &field, &index, &text, &handleObject) &&
                      HandleOf(handleObject, handle);
  const std::string err = OnField(*this, parsed, device, field, [&](TDVDCFieldEntry& f, std::string& err) {
    int32_t request = -1;
    // The value goes as text whatever the field's type is. A result of 0 means the request was
    // accepted, not that the device has the value.
    if (const int32_t r = DVDC_SetValueAsString(device, field, index, text, handle, request); r != 0) {
      err = ErrorText(r);
      return;
    }
    // Done only for an accepted request; after a refusal no new value is to come, and the field
    // would be awaited in vain.
    f.MarkNotCurrent();
    FFieldWasSetList.AddField(&f);
    // The number the script hands to wait_until_done.
    value = Api().PyLong_FromLong(request);
  });
  return ScriptAnswer("DVDC", "set_value_as_string", err, value, true);
}

PyObject* TDVDCDeviceList::pyWaitUntilDone(PyObject* Args) {
  const TPythonApi& api = Api();
  int request = 0;
  int timeoutArg = 0;
  std::string err;
  bool done = false;
  if (!ParseArgs(Args, "ii", &request, &timeoutArg)) {
    err = kWrongParameters;
  } else {
    // As an unsigned number -1 becomes 4294967295 ms, about 49.7 days.
    const uint32_t timeout = static_cast<uint32_t>(timeoutArg);  // -1: no limit to speak of
    const uint32_t start = TickCount();
    bool found = false;
    bool aborted = false;
    for (;;) {
      TRequestStatus status = rsRunning;
      if (const int32_t r = DVDC_GetRequestStatus(request, status); r != 0) {
        err = ErrorText(r);
        break;
      }
      if (status == rsDone) {
        found = true;
        break;
      }
      // The status is asked before the time is checked, so a time-out of 0 still gets an answer.
      // Running out of time leaves err empty, and the script sees it by the False alone.
      if ((aborted = PauseAborted()) || TickCount() - start > timeout) break;
    }
    if (found) {
      // The written fields: each is settled once reported, or once it has had its time since
      // its write; the call's own time-out bounds the wait as well.
      for (;;) {
        const uint32_t now = TickCount();
        // The time of each field counts from its write, not from this call: with a time-out of
        // 1000 ms, a field written 700 ms before is awaited for about 300 ms more. The list holds
        // the fields written since it was last cleared, not just those of this request.
        const bool pending = std::any_of(FFieldWasSetList.Items().begin(), FFieldWasSetList.Items().end(),
                                         [&](const TFieldSetTime& item) {
                                           return !item.Fld->ValueState() && now - item.SetTime < timeout;
                                         });
        // The assignment to aborted inside the condition is wanted: it decides below whether
        // OnDeviceBusy is called.
        if (!pending || (aborted = PauseAborted()) || TickCount() - start > timeout) break;
      }
      // A request is done for the script only when its fields reported their new values: a
      // field still silent is named, so that a script does not go on with a value never set.
      std::string silent;
      for (const TFieldSetTime& item : FFieldWasSetList.Items())
        if (!item.Fld->ValueState())
          silent += (silent.empty() ? "" : ", ") + item.Fld->DeviceLink()->Name() + "." + item.Fld->Name();
      if (!silent.empty()) err = "Error: Request done, but no new value was reported for " + silent;
      done = silent.empty();
      // Silent fields are dropped too, so the next wait does not report them again. A wait that
      // ends before the request is done keeps the list.
      FFieldWasSetList.Clear();
      // Called after the list is cleared, and not after an abort.
      if (OnDeviceBusy && !aborted) OnDeviceBusy(this);
    }
  }
  return PairKeepingValue("wait_until_done", err, api.PyBool_FromLong(done ? 1 : 0));
}

PyObject* TDVDCDeviceList::pyCreateTransaction() {
  uint64_t handle = 0;
  std::string err;
  if (const int32_t r = DVDC_CreateTransaction(handle, false); r != 0) {
    err = ErrorText(r);
    // The script gets 0 beside the error text, whatever the library left in the variable.
    handle = 0;
  }
  return PairKeepingValue("create_transaction", err, HandleToPy(handle));
}

PyObject* TDVDCDeviceList::pyDestroyTransaction(PyObject* Args) {
  PyObject* handleObject = nullptr;
  uint64_t handle = 0;
  std::string err;
  // None passes here and is handed to the library as 0, unlike in pyStartTransaction.
  if (!ParseArgs(Args, "O", &handleObject) || !HandleOf(handleObject, handle)) {
    err = kWrongParameters;
  } else if (const int32_t r = DVDC_DestroyTransaction(handle); r != 0) {
    err = ErrorText(r);
  }
  return ScriptAnswer("DVDC", "destroy_transaction", err, nullptr, false);
}

PyObject* TDVDCDeviceList::pyStartTransaction(PyObject* Args) {
  const TPythonApi& api = Api();
  PyObject* handleObject = nullptr;
  uint64_t handle = 0;
  int32_t request = -1;
  std::string err;
  // None is refused before the conversion, which would turn it into 0.
  if (!ParseArgs(Args, "O", &handleObject) || handleObject == api.Py_None ||
      !HandleOf(handleObject, handle)) {
    err = kWrongParameters;
  } else if (const int32_t r = DVDC_StartTransaction(handle, request); r != 0) {
    err = ErrorText(r);
    // Makes -1 the answer for every failure, even if the library has written to the variable.
    request = -1;
  }
  return PairKeepingValue("start_transaction", err, api.PyLong_FromLong(request));
}

PyObject* TDVDCDeviceList::pyReinitDevice(PyObject* Args) {
  return DeviceNameCall(
      Args, "DVDC", "reinit_device", false, [this](const char* name) { return GetDeviceByName(name); },
      [](TDVDCDeviceEntry& e, std::string& err) -> PyObject* {
        // Takes the library's index, not the place in the list. Nothing is awaited afterwards; a
        // script can follow the status through get_device_info.
        if (const int32_t r = DVDC_InitDevice(e.DeviceIdx()); r != 0) err = ErrorText(r);
        return nullptr;
      });
}

// --- messages ----------------------------------------------------------------------------------

void DVDCMsgArrived(void*, PDVDCMessage Message) {
  // Names arrive in code page 1252 and are converted, because the entries compare in UTF-8. A
  // message for a device or field without an entry, such as a device Init left out, is ignored.
  if (Message == nullptr || Message->Device == nullptr || Message->Field == nullptr) return;
  if (TDVDCFieldEntry* f =
          DVDCList().GetFieldByName(Cp1252ToUtf8(Message->Device), Cp1252ToUtf8(Message->Field)))
    f->SetMessage(*Message);
}

// The null pointer is what the handler receives as its unused first argument.
void RegisterDVDCMessages() {
  RegisterAllDVDCMsgsEvent(TDVDCMsgEvent::Of<&DVDCMsgArrived>(), nullptr, 0);
}

// Passes the same handler and pointer as the registration, so the two must be changed together. It
// has to run before the list is destroyed, since a later message would still look up its field
// there.
void RemoveDVDCMessages() {
  RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&DVDCMsgArrived>(), nullptr);
}

}  // namespace vsk::dvdcscript
