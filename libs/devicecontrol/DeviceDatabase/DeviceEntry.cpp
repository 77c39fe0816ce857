#include "libs/devicecontrol/DeviceDatabase/DeviceEntry.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "libs/devicecontrol/DeviceDatabase/DeviceClasses.h"
#include "libs/devicecontrol/DeviceDatabase/DeviceList.h"
#include "libs/devicecontrol/DeviceDatabase/XmlAttributes.h"
#include "libs/devicecontrol/Library.h"
#include "libs/devicecontrol/TextFormat.h"
#include "platform/Cp1252.h"

namespace dvdc {

const char* DeviceStatusToStr(TDeviceStatus status) {
  switch (status) {
    case dsOk:
      return "Ok";
    case dsError:
      return "Error";
    case dsMissing:
      return "Missing";
    case dsInitRunning:
      return "InitRunning";
    case dsInitOmitted:
      return "InitOmitted";
  }
  return "";
}

int32_t TDeviceEntry::WriteFieldValue(TFieldEntry& field, const void* value, int32_t byteCount,
                                      int32_t arrayIdx, int32_t requestId) {
  // A field with a simulated speed moves to its new value as a motor would: value, message and
  // the end of the request come once the move is done.
  const bool numeric = field.ValueType() == vtInt || field.ValueType() == vtFloat;
  if (field.SimSpeed() > 0 && numeric && !field.IsArray() && value != nullptr && byteCount == 4) {
    double target = 0;
    if (field.ValueType() == vtInt) {
      int32_t v = 0;
      std::memcpy(&v, value, 4);
      target = v;
    } else {
      float v = 0;
      std::memcpy(&v, value, 4);
      target = v;
    }
    const double seconds = std::abs(target - double{field.GetAsFloat(arrayIdx)}) / field.SimSpeed();
    if (std::isfinite(seconds) && seconds > 0) {
      const auto done =
          TSimulatedMoves::Clock::now() + std::chrono::duration_cast<TSimulatedMoves::Clock::duration>(
                                              std::chrono::duration<double>(seconds));
      Lib().Moves.Schedule(done, FName, field.Name(), value, byteCount, arrayIdx, requestId);
      return 0;
    }
  }
  return ValueFromDevice(field, value, byteCount, arrayIdx, requestId);
}

bool TDeviceEntry::RequestError(TFieldEntry&, int32_t, int32_t&) {
  return true;
}

int32_t TDeviceEntry::ValueFromDevice(TFieldEntry& field, const void* value, int32_t byteCount,
                                      int32_t arrayIdx, int32_t requestId) {
  // Stored and announced before the request ends: a host that learns of the end (its status,
  // or the end message of its transaction) finds the value in place and its change message
  // queued ahead.
  if (value != nullptr) field.SetValue(value, byteCount, arrayIdx, requestId, true);
  Lib().Requests.FinishRequest(requestId);
  return 0;
}

int32_t TDeviceEntry::ReadFieldValue(TFieldEntry& field, void* buffer, int32_t& byteCount, int32_t) {
  return field.GetInPointer(buffer, -1, byteCount) ? 0 : -6;
}

std::string TDeviceEntry::GetDeviceText() {
  const char* status = "unknown";
  switch (DeviceStatus()) {
    case dsOk:
      status = "OK";
      break;
    case dsError:
      status = "Error";
      break;
    case dsMissing:
      status = "Missing";
      break;
    case dsInitOmitted:
      status = "NeedsInit";
      break;
    default:
      break;
  }
  return "Device: " + FName + " Class: " + ClassName() + " Serial: " + Serial() + "\r\n" +
         "  - Status: " + status + "\r\n" + "  - LastError: " + std::to_string(ErrorCode());
}

std::string TDeviceEntry::Serial() const {
  std::lock_guard lock(FSerialLock);
  return FSerial;
}

void TDeviceEntry::SetSerial(std::string serial) {
  std::lock_guard lock(FSerialLock);
  FSerial = std::move(serial);
}

PDeviceDescriptor TDeviceEntry::DevDesc() {
  std::lock_guard lock(FDescLock);
  FDevDesc = TDeviceDescriptor{};
  vsk::Utf8ToCp1252Array(FName, FDevDesc.Name, sizeof FDevDesc.Name);
  vsk::Utf8ToCp1252Array(FCaption, FDevDesc.Caption, sizeof FDevDesc.Caption);
  FDevDesc.DeviceStatus = DeviceStatus();
  FDevDesc.LastErrorCode = ErrorCode();
  FDevDesc.NumFields = Lib().Api.InternalMode() ? FieldCount() : ExtFieldCount();
  return &FDevDesc;
}

int32_t TDeviceEntry::ExtFieldCount() const {
  int32_t n = 0;
  for (const auto& f : FFieldList)
    if (f->FieldType() != ftInternal) ++n;
  return n;
}

TFieldEntry* TDeviceEntry::GetFieldByName(std::string_view name) const {
  for (const auto& f : FFieldList)
    if (f->Name() == name) return f.get();
  return nullptr;
}

TFieldEntry* TDeviceEntry::GetFieldByIdx(int32_t idx) const {
  if (idx < 0 || idx >= FieldCount()) return nullptr;
  return FFieldList[static_cast<size_t>(idx)].get();
}

TFieldEntry* TDeviceEntry::GetExtFieldByIdx(int32_t idx) const {
  if (idx < 0) return nullptr;
  for (const auto& f : FFieldList)
    if (f->FieldType() != ftInternal && idx-- == 0) return f.get();
  return nullptr;
}

void TDeviceEntry::PutToXML(pugi::xml_node element, bool forDB) {
  SetXMLAttr(element, "Name", FName);
  SetXMLAttr(element, "Label", FCaption);
  SetXMLAttr(element, "DeviceType", ClassName());
  SetXMLAttr(element, "Serial", Serial());
  if (forDB) {
    pugi::xml_node fields = element.append_child("Fields");
    for (const auto& f : FFieldList) f->PutToXML(fields.append_child("Field"), true);
  } else {
    SetXMLAttr(element, "NumFields", std::to_string(FieldCount()));
    SetXMLAttr(element, "DeviceStatus", DeviceStatusToStr(DeviceStatus()));
  }
}

bool TDeviceEntry::GetFromXML(const pugi::xml_node& element, std::string& messages, const TDeviceList& list) {
  TLog& log = Lib().Log;
  const uint64_t db = Lib().Model.DBLog();
  FName = GetXMLAttr(element, "Name", "");
  if (FName.empty()) {
    messages += " Device has no name, ignored \"" + XMLText(element) + "\" \r\n";
    return false;
  }
  if (list.GetDeviceByName(FName) != nullptr) {
    if (log.Level() >= lsDebug)
      log.AddLogMessage(db, lsWarning, "Devicename \"" + FName + "\" already exists, searching for new name");
    const std::string renamed = list.FreeName(FName);
    messages += " Devicename \"" + FName + "\" already exists, renamed device to \"" + renamed + "\"\r\n";
    FName = renamed;
  }
  if (log.Passes(lsDebug)) log.AddLogMessage(db, lsDebug, "Device Name: " + FName);
  if (!IsIdent(FName))
    messages +=
        " Devicename \"" + FName +
        "\" is not a good name for a device. Name should be usable as ident. (no spaces, first char not a "
        "number, allowed: A-Z,a-z,_,0-9)\r\n";
  FCaption = GetXMLAttr(element, "Label", FName);
  SetSerial(GetXMLAttr(element, "Serial", "0"));
  if (log.Passes(lsDebug)) log.AddLogMessage(db, lsDebug, "Device Serial: " + Serial());
  return true;
}

void TDeviceEntry::FieldsFromXML(const pugi::xml_node& element, std::string& messages) {
  TLog& log = Lib().Log;
  const uint64_t db = Lib().Model.DBLog();
  pugi::xml_node fields = element.child("Fields");
  if (!fields) return;
  int m = 0;
  for (pugi::xml_node xf : fields.children("Field")) {
    ++m;
    if (log.Passes(lsDebug)) log.AddLogMessage(db, lsDebug, "  Field: " + std::to_string(m));
    pugi::xml_attribute name = xf.attribute("Name");
    if (name && name.value()[0] == '\0') {
      messages += " Field " + std::to_string(m) + " of device " + FName + " with empty name, ignored\r\n";
      continue;
    }
    pugi::xml_attribute type = xf.attribute("type");
    const TFieldClass* cls =
        FieldClassOf(type ? type.value() : "", static_cast<bool>(xf.attribute("ArrayIndex")));
    if (cls == nullptr) {
      messages += std::string("Warn: field \"") + (name ? name.value() : "-") +
                  "\" has an unknown type identifier: \"" + (type ? type.value() : "-") + "\". \r\n";
      continue;
    }
    try {
      std::unique_ptr<TFieldEntry> field = cls->Create(this);
      field->GetFromXML(xf, messages);
      FFieldList.push_back(std::move(field));
    } catch (const std::exception& e) {
      messages += "Error reading field of device \"" + FName + "\" " + name.value() +
                  " Error message: " + e.what() + "\r\n";
    }
  }
}

}  // namespace dvdc
