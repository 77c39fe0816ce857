#include "instrument/automation/AutomationField.h"

#include <cstring>

#include "foundation/DVDCImport.h"
#include "foundation/HelpFeed.h"
#include "foundation/Logging.h"
#include "foundation/XMLHelper.h"
#include "instrument/automation/AutomationDevice.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/automation/DeviceWriter.h"
#include "instrument/automation/Transactions.h"
#include "instrument/model/DVDCDeviceList.h"
#include "platform/Cp1252.h"
#include "platform/Rounding.h"

namespace vsk {
namespace {

constexpr int32_t kRefusedWriteMessage = 2998;
constexpr float kRefusedWriteSeconds = 10.0f;

// Whether a name of a library record equals a descriptor's name array, which may fill the array
// without a terminating zero.
template <size_t N>
bool SameName(const char* text, const char (&name)[N]) {
  if (text == nullptr) return false;
  for (size_t i = 0; i < N; ++i) {
    if (text[i] != name[i]) return false;
    if (name[i] == '\0') return true;
  }
  return text[N] == '\0';
}

// The value a change message carries, by its value type; false when it carries none that fits.
bool MessageValue(const TDVDCMessage& msg, TVariant& value) {
  const void* bytes = msg.Value;
  const int32_t size = msg.VSize;
  if (bytes == nullptr) return false;
  switch (msg.VType) {
    case vtInt:
    case vtBool: {
      if (size < 4) return false;
      int32_t v = 0;
      std::memcpy(&v, bytes, 4);
      value = msg.VType == vtInt ? TVariant(int64_t{v}) : TVariant(v != 0);
      return true;
    }
    case vtFloat: {
      if (size < 4) return false;
      float v = 0;
      std::memcpy(&v, bytes, 4);
      value = static_cast<double>(v);
      return true;
    }
    case vtString: {
      const auto* text = static_cast<const char*>(bytes);
      value = Cp1252ToUtf8(std::string_view(text, strnlen(text, static_cast<size_t>(std::max(size, 0)))));
      return true;
    }
  }
  return false;
}

std::string ErrorTextOf(int32_t code) {
  std::string text;
  DVDC_GetErrorText(code, text);
  return text;
}

// A write the library refused.
void ReportRefusedWrite(const std::string& deviceName, const std::string& name, int32_t result) {
  const std::string text = deviceName + " -> " + name + ": " + ErrorTextOf(result);
  LogError(GUILogSource(), "TAutomationField: not written: " + text);
  HelpPassTransientMessage(hmtError, kRefusedWriteMessage, text, kRefusedWriteSeconds, "MAIN");
}

void LogNotWritten(const std::string& deviceName, const std::string& name, const std::string& value) {
  LogWarn(GUILogSource(), "Not written at the session's end: " + deviceName + " -> " + name + " = " + value);
}

// One write of a field's value, in the field's type.
int32_t WriteFieldValue(TValueType Type, const std::string& deviceName, const std::string& name,
                        const TVariant& value, uint64_t TransactionHandle, int32_t& RequestID) {
  int32_t result = 0;
  switch (Type) {
    case vtInt:
      result = DVDC_SetValueAsInt(deviceName, name, -1, static_cast<int32_t>(std::get<int64_t>(value)),
                                  TransactionHandle, RequestID);
      break;
    case vtFloat:
      result = DVDC_SetValueAsFloat(deviceName, name, -1, static_cast<float>(std::get<double>(value)),
                                    TransactionHandle, RequestID);
      break;
    case vtString:
      result = DVDC_SetValueAsString(deviceName, name, -1, std::get<std::string>(value), TransactionHandle,
                                     RequestID);
      break;
    case vtBool:
      result = DVDC_SetValueAsBool(deviceName, name, -1, std::get<bool>(value) ? 1 : 0, TransactionHandle,
                                   RequestID);
      break;
  }
  return result;
}

}  // namespace

std::string FieldValueText(TValueType Type, const TVariant& Value) {
  const TVariant value = ConvertFieldValue(Value, Type, StartValueOf(Type));
  if (Type == vtFloat) return FormatXMLFloat(static_cast<float>(std::get<double>(value)));
  return std::get<std::string>(ConvertFieldValue(value, vtString, std::string()));
}

TAutomationField::TAutomationField(const TBDCreateArgs& Args) : TDragFrameField(Args) {}

TAutomationField::~TAutomationField() {
  // The registry outlives the tree: it must not keep routing messages here.
  if (TDVDCFieldEntry* entry = GDVDCDeviceList.GetFieldByName(FBoundDevice, FBoundField);
      entry != nullptr && entry->AutomationField() == this)
    entry->SetAutomationField(nullptr);
}

TAutomationDevice* TAutomationField::ParentAutomationDevice() const {
  return dynamic_cast<TAutomationDevice*>(GetParent());
}

std::string TAutomationField::GetDBDeviceName() const {
  const TAutomationDevice* device = ParentAutomationDevice();
  return device != nullptr ? device->GetDBDeviceName() : std::string();
}

void TAutomationField::LoadAttributes(pugi::xml_node xn) {
  TDragFrameField::LoadAttributes(xn);  // binds the field through LoadDescriptor
  FRequestID = kNoRequest;
  FValue = GetValue(-1);
  if (TDevice* device = ParentDevice()) device->Finalize();
}

void TAutomationField::LoadDescriptor(pugi::xml_node xn) {
  TAutomationDevice* device = ParentAutomationDevice();
  if (device == nullptr) return;
  const pugi::xml_attribute attribute = xn.attribute("DBFieldName");
  FConfiguredName = attribute.value();
  FHasConfiguredName = static_cast<bool>(attribute);
  const std::string deviceName = device->GetDBDeviceName();
  if (device->HasError() && device->GetDeviceStatus() != dsInitOmitted) {
    // The library serves no fields of the device: the copies it reported describe them.
    if (TArbFieldEntry* copy = GArbFieldList.GetFieldByName(deviceName, FConfiguredName))
      FDescriptor = &copy->Descriptor();
    return;
  }
  if (!attribute) {
    device->SetConfigError(kErrNoField);
    return;
  }
  TDVDCFieldEntry* entry = GDVDCDeviceList.GetFieldByName(deviceName, FConfiguredName);
  if (entry == nullptr) {
    device->SetConfigError(kErrUnknownField);
    return;
  }
  FDescriptor = entry->Descriptor();
  entry->SetAutomationField(this);
  FBoundDevice = deviceName;
  FBoundField = FConfiguredName;
}

TVariant TAutomationField::GetValue(int32_t ArrayIndex) {
  const TAutomationDevice* device = ParentAutomationDevice();
  if (device == nullptr || device->HasError() || FDescriptor == nullptr) return int64_t{0};
  const std::string deviceName = device->GetDBDeviceName();
  const std::string name = FieldName();
  if (deviceName.empty() || name.empty()) return int64_t{0};
  // The library has the value from before the write that is on its way.
  if (FRequestID == kWriteQueued && ArrayIndex < 0) {
    WriteFrameValue(FValue);
    return FValue;
  }
  int32_t result = 0;
  TVariant value;
  switch (ValueType()) {
    case vtInt: {
      int32_t v = 0;
      result = DVDC_GetValueAsInt(deviceName, name, ArrayIndex, v);
      value = int64_t{v};
      break;
    }
    case vtFloat: {
      float v = 0;
      result = DVDC_GetValueAsFloat(deviceName, name, ArrayIndex, v);
      value = static_cast<double>(v);
      break;
    }
    case vtString: {
      std::string v;
      result = DVDC_GetValueAsString(deviceName, name, ArrayIndex, v);
      value = std::move(v);
      break;
    }
    case vtBool: {
      int32_t v = 0;
      result = DVDC_GetValueAsBool(deviceName, name, ArrayIndex, v);
      value = v != 0;
      break;
    }
  }
  // Told once for all reads that fail together: a failing library would otherwise open a box
  // for every field of the configuration.
  if (result != 0) ReportReadFailure(deviceName + " -> " + name, ErrorTextOf(result));
  WriteFrameValue(value);
  return value;
}

void TAutomationField::SetDVDCValue(uint64_t TransactionHandle) {
  const TAutomationDevice* device = ParentAutomationDevice();
  const std::string name = FieldName();
  if (device == nullptr || name.empty()) return;
  const std::string deviceName = device->GetDBDeviceName();
  const TVariant value = ConvertFieldValue(FValue, ValueType(), StartValueOf(ValueType()));
  ++FWriteSeq;
  FHeldChanges.clear();
  // A write into a transaction only collects it: the start of the transaction sends it.
  if (TransactionHandle == 0 && DeviceWriter().Running()) {
    QueueWrite(deviceName, name, value);
    return;
  }
  int32_t result = 0;
  const bool written = RunUnlessDeviceWritesHeld([&] {
    // As the library itself does first: a write that fails has no request of its own.
    FRequestID = kRequestWithoutID;
    result = WriteFieldValue(ValueType(), deviceName, name, value, TransactionHandle, FRequestID);
  });
  if (!written) {
    LogNotWritten(deviceName, name, FieldValueText(ValueType(), value));
    KeepDeviceValue();
    return;
  }
  UpdateDragFrame();
  if (result != 0) ReportRefusedWrite(deviceName, name, result);
}

void TAutomationField::KeepDeviceValue() {
  // The session ends: the field keeps what the device has.
  FRequestID = kNoRequest;
  FValue = GetValue(-1);
  FFieldState = fsCurrent;
  UpdateDragFrame();
}

void TAutomationField::QueueWrite(const std::string& DeviceName, const std::string& Name,
                                  const TVariant& Value) {
  FRequestID = kWriteQueued;
  UpdateDragFrame();
  const uint32_t seq = FWriteSeq;
  const uint64_t epoch = DeviceWritesHoldEpoch();
  std::weak_ptr<TAutomationField*> alive = FAlive;
  DeviceWriter().Post([=, type = ValueType()] {
    int32_t result = 0;
    int32_t requestID = kRequestWithoutID;
    const bool written = RunQueuedUnlessDeviceWritesHeld(
        epoch, [&] { result = WriteFieldValue(type, DeviceName, Name, Value, 0, requestID); });
    if (!written) LogNotWritten(DeviceName, Name, FieldValueText(type, Value));
    PostToGUIThread([=] {
      // Also when the field has gone meanwhile: the user learns of every refused write.
      if (written && result != 0) ReportRefusedWrite(DeviceName, Name, result);
      if (const auto field = alive.lock()) (*field)->QueuedWriteDone(seq, written, requestID);
    });
  });
}

void TAutomationField::QueuedWriteDone(uint32_t Seq, bool Written, int32_t RequestID) {
  if (Written) WriteStarted(RequestID);
  // A later write of the field is on its way: its answer decides the field's state.
  if (Seq != FWriteSeq || FRequestID != kWriteQueued) return;
  if (!Written) {
    KeepDeviceValue();
    return;
  }
  FRequestID = RequestID;
  std::vector<THeldChange> held = std::exchange(FHeldChanges, {});
  UpdateDragFrame();
  // The confirmation that came before the answer is taken now; the ones of earlier writes
  // carry values from before this write and are dropped.
  for (const THeldChange& change : held)
    if (FRequestID >= 0 && change.RequestID == FRequestID) {
      TakeChange(change.RequestID, change.HasValue ? &change.Value : nullptr);
      break;
    }
}

bool TAutomationField::SetValueAndWait(const TVariant& Value, uint32_t MaxWaitTime) {
  SetValue(Value, 0);
  const TGUIWait& wait = AutomationWait();
  const uint64_t start = wait.TickCount();
  for (;;) {
    // At the session's end the write was not made, or nobody waits for it any more.
    if (DeviceWritesHeld()) return false;
    // Messages first: the field's own change message may confirm it meanwhile (then its id is
    // kNoRequest, which the library reports as done).
    wait.ProcessAndSleep(0);
    TRequestStatus status = rsRunning;
    // Until the writer's answer comes there is no request to ask about.
    if (FRequestID != kWriteQueued) DVDC_GetRequestStatus(FRequestID, status);
    if (status == rsDone) return true;
    if (wait.TickCount() - start > MaxWaitTime) return false;
    wait.ProcessAndSleep(25);
  }
}

void TAutomationField::SetMessage(const TDVDCMessage& AMsg) {
  TAutomationDevice* device = ParentAutomationDevice();
  if (device == nullptr || FDescriptor == nullptr || !device->HasDBDeviceName(AMsg.Device) ||
      !SameName(AMsg.Field, FDescriptor->Name))
    return;
  switch (AMsg.MsgType) {
    case mtFieldChange: {
      TVariant value;
      const bool hasValue = MessageValue(AMsg, value);
      if (FRequestID == kWriteQueued) {
        // The field shows the value on its way to the device: a change from before the write
        // must not replace it, and its own confirmation is known only with the writer's answer.
        if (AMsg.RequestID >= 0) FHeldChanges.push_back({AMsg.RequestID, hasValue, value});
        return;
      }
      TakeChange(AMsg.RequestID, hasValue ? &value : nullptr);
      break;
    }
    case mtError:
    case mtAlarm:
      ConfirmBy(AMsg.RequestID);
      FValue = GetValue(AMsg.ArrayIndex);
      UpdateDragFrame();
      DoPaint();
      break;
    default:
      ConfirmBy(AMsg.RequestID);
      break;
  }
}

bool TAutomationField::ConfirmBy(int32_t RequestID) {
  // While a write of this field waits for its own confirmation, the confirmation of an earlier
  // write (another request) was sent before it and brings the value from before it: taking it
  // would show the old value after the new write is done.
  const bool earlierWrite = FRequestID >= 0 && RequestID >= 0 && RequestID != FRequestID;
  if (FRequestID == kRequestWithoutID ||
      (FRequestID >= 0 && RequestID != kRequestWithoutID && RequestID == FRequestID)) {
    FFieldState = fsCurrent;
    FRequestID = kNoRequest;
  }
  return earlierWrite;
}

void TAutomationField::TakeChange(int32_t RequestID, const TVariant* Value) {
  const bool earlierWrite = ConfirmBy(RequestID);
  if (!earlierWrite && Value != nullptr) FValue = ConvertFieldValue(*Value, ValueType(), FValue);
  UpdateDragFrame();
  TAutomationDevice* device = ParentAutomationDevice();
  if (FFieldState == fsCurrent && device != nullptr) {
    device->AfterFieldChange(this);
    device->PaintForMessage();
  }
}

pugi::xml_node TAutomationField::PutToXML(pugi::xml_node xn) {
  pugi::xml_node node = xn.append_child(ClassName().c_str());
  // A field the library does not know keeps the name it was configured with.
  if (FDescriptor != nullptr || FHasConfiguredName)
    SetAttribute(node, "DBFieldName", FDescriptor != nullptr ? FieldName() : FConfiguredName);
  return node;
}

void TAutomationField::PutValueToXML(pugi::xml_node xFld) {
  SetAttribute(xFld, "DBFieldName", FDescriptor != nullptr ? FieldName() : FConfiguredName);
  SetAttribute(xFld, "Value", FieldValueText(ValueType(), FValue));
}

void TPosition::SetDVDCValue(uint64_t TransactionHandle) {
  TAutomationField::SetDVDCValue(TransactionHandle);
  if (FRequestID != kWriteQueued) WriteStarted(FRequestID);
}

void TPosition::WriteStarted(int32_t RequestID) {
  if (FOnSetDVDCValue && RequestID >= 0) FOnSetDVDCValue(GetDBDeviceName(), FieldName(), RequestID);
}

void TPosition::PutValueToXML(pugi::xml_node xFld) {
  TAutomationField::PutValueToXML(xFld);
  TDevice* device = ParentDevice();
  TField* names = device != nullptr && ValueType() == vtInt ? device->GetArrayField(this) : nullptr;
  if (names == nullptr) return;
  const int64_t position = std::get<int64_t>(ConvertFieldValue(FValue, vtInt, int64_t{0}));
  if (position < names->MinIndex() || position > names->MaxIndex()) return;
  SetAttribute(xFld, "ValueString",
               FieldValueText(vtString, names->GetValue(static_cast<int32_t>(position))));
}

bool ReadLibraryInt(TField* Field, int32_t& Value) {
  auto* f = dynamic_cast<TAutomationField*>(Field);
  return f != nullptr && DVDC_GetValueAsInt(f->GetDBDeviceName(), f->FieldName(), -1, Value) == 0;
}

bool ReadLibraryBool(TField* Field, bool& Value) {
  auto* f = dynamic_cast<TAutomationField*>(Field);
  int32_t v = 0;
  if (f == nullptr || DVDC_GetValueAsBool(f->GetDBDeviceName(), f->FieldName(), -1, v) != 0) return false;
  Value = v != 0;
  return true;
}

}  // namespace vsk
