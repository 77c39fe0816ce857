// The description exports: the descriptor records and XML descriptions of devices and fields.

#include <pugixml.hpp>

#include <sstream>

#include "libs/devicecontrol/ApiCommon.h"
#include "libs/devicecontrol/DeviceDatabase/DeviceEntry.h"

using namespace dvdc;

namespace {

// The device at an index, or null with the error line. Runs under the shared model lock.
TDeviceEntry* FindDevice(int32_t deviceIndex) {
  TDeviceList& devices = Lib().Model.List();
  TDeviceEntry* d = devices.Items(deviceIndex);
  if (d == nullptr)
    LogDVDC(lsError, "Illegal Devicenumber " + std::to_string(deviceIndex) + " (0 - " +
                         std::to_string(devices.Count() - 1) + ")");
  return d;
}

// The field a host addresses by index: among all fields in the internal mode, else among the
// fields that are not internal.
TFieldEntry* FindField(TDeviceEntry& device, int32_t fieldIndex) {
  if (Lib().Api.InternalMode()) {
    if (TFieldEntry* f = device.GetFieldByIdx(fieldIndex)) return f;
    LogDVDC(lsError, "Illegal FieldNumber (internal mode) " + std::to_string(fieldIndex) + " (0 - " +
                         std::to_string(device.FieldCount() - 1) + ")");
    return nullptr;
  }
  if (TFieldEntry* f = device.GetExtFieldByIdx(fieldIndex)) return f;
  LogDVDC(lsError, "Illegal FieldNumber " + std::to_string(fieldIndex) + " (0 - " +
                       std::to_string(device.ExtFieldCount() - 1) + ")");
  return nullptr;
}

// The status form of an element as an XML document: the declaration and the element, each
// line ended by CR LF, in the Windows code page (the declaration keeps "utf-8").
template <typename Put>
int32_t XMLDescription(const char* rootName, const char* failureText, char* Buffer, int32_t* Length,
                       Put put) {
  std::string ansi;
  try {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(rootName);
    put(root);
    std::ostringstream out;
    root.print(out, "", pugi::format_raw);
    ansi = ToAnsi("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + out.str() + "\r\n");
  } catch (const std::exception& e) {
    LogDVDC(lsError, std::string(failureText) + e.what());
    return -18;
  }
  return CopyOutText(ansi, Buffer, Length);
}

}  // namespace

int32_t DVDC_GetDeviceDescription(int32_t DeviceIndex, PDeviceDescriptor* Descriptor) {
  return Guarded("DVDC_GetDeviceDescription", [&] {
    if (LogPasses(lsDebug)) LogDVDC(lsDebug, TEntryLine("DVDC_GetDeviceDescription").Int(DeviceIndex).Str());
    if (NeedsInit("DVDC_GetDeviceDescription")) return -1;
    if (Descriptor == nullptr) return -6;
    *Descriptor = nullptr;
    std::shared_lock model(Lib().Model.Lock());
    TDeviceEntry* d = FindDevice(DeviceIndex);
    if (d == nullptr) return -8;
    *Descriptor = d->DevDesc();
    return 0;
  });
}

int32_t DVDC_GetFieldDescription(int32_t DeviceIndex, int32_t FieldIndex, PFieldDescriptor* Descriptor) {
  return Guarded("DVDC_GetFieldDescription", [&] {
    if (LogPasses(lsDebug))
      LogDVDC(lsDebug, TEntryLine("DVDC_GetFieldDescription", ",").Int(DeviceIndex).Int(FieldIndex).Str());
    if (NeedsInit("DVDC_GetFieldDescription")) return -1;
    if (Descriptor == nullptr) return -6;
    *Descriptor = nullptr;
    std::shared_lock model(Lib().Model.Lock());
    TDeviceEntry* d = FindDevice(DeviceIndex);
    if (d == nullptr) return -8;
    TFieldEntry* f = FindField(*d, FieldIndex);
    if (f == nullptr) return -8;
    *Descriptor = f->FieldDesc();
    return 0;
  });
}

int32_t DVDC_GetDeviceXMLDescription(int32_t DeviceIndex, char* Buffer, int32_t* Length) {
  return Guarded("DVDC_GetDeviceXMLDescription", [&] {
    if (LogPasses(lsDebug))
      LogDVDC(lsDebug,
              TEntryLine("DVDC_GetDeviceXMLDescription").Int(DeviceIndex).Ptr(Buffer).IntAt(Length).Str());
    if (NeedsInit("DVDC_GetDeviceXMLDescription")) return -1;
    std::shared_lock model(Lib().Model.Lock());
    TDeviceEntry* d = FindDevice(DeviceIndex);
    if (d == nullptr) return -8;
    return XMLDescription("Device", "Error Creating XML for DeviceDescription: ", Buffer, Length,
                          [&](pugi::xml_node root) { d->PutToXML(root, false); });
  });
}

int32_t DVDC_GetFieldXMLDescription(int32_t DeviceIndex, int32_t FieldIndex, char* Buffer, int32_t* Length) {
  return Guarded("DVDC_GetFieldXMLDescription", [&] {
    if (LogPasses(lsDebug))
      LogDVDC(lsDebug, TEntryLine("DVDC_GetFieldXMLDescription", ",")
                           .Int(DeviceIndex)
                           .Int(FieldIndex)
                           .Ptr(Buffer)
                           .IntAt(Length)
                           .Str());
    if (NeedsInit("DVDC_GetFieldXMLDescription")) return -1;
    std::shared_lock model(Lib().Model.Lock());
    TDeviceEntry* d = FindDevice(DeviceIndex);
    if (d == nullptr) return -8;
    TFieldEntry* f = FindField(*d, FieldIndex);
    if (f == nullptr) return -8;
    return XMLDescription("Field", "Error Creating XML for FieldDescription: ", Buffer, Length,
                          [&](pugi::xml_node root) { f->PutToXML(root, false); });
  });
}
