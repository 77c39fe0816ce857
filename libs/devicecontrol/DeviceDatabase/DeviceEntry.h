#pragma once
// A device of the model: name, caption, state, serial number and its ordered fields, with the
// virtual operations through which it talks to its back-end. The base class is a device
// without back-end: every write is taken at once.

#include <pugixml.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "libs/devicecontrol/DeviceDatabase/FieldEntry.h"
#include "libs/devicecontrol/include/DVDCApi.h"

namespace dvdc {

class TDeviceList;

const char* DeviceStatusToStr(TDeviceStatus status);  // "Ok", "Error", "Missing", ...

class TDeviceEntry {
 public:
  TDeviceEntry() = default;
  virtual ~TDeviceEntry() = default;
  TDeviceEntry(const TDeviceEntry&) = delete;
  TDeviceEntry& operator=(const TDeviceEntry&) = delete;

  virtual const char* ClassName() const { return "TDeviceEntry"; }

  // Every host write ends here; the base takes the value at once through ValueFromDevice.
  virtual int32_t WriteFieldValue(TFieldEntry& field, const void* value, int32_t byteCount, int32_t arrayIdx,
                                  int32_t requestId);
  // Lets the device claim a failed back-end request before the generic error is posted.
  virtual bool RequestError(TFieldEntry& field, int32_t errorCode, int32_t& requestId);
  // A value the device confirmed or reported: stores and announces it, then finishes the request.
  virtual int32_t ValueFromDevice(TFieldEntry& field, const void* value, int32_t byteCount, int32_t arrayIdx,
                                  int32_t requestId);
  // Serves the fields marked "Direct"; the base answers the stored value (-6 when too small).
  virtual int32_t ReadFieldValue(TFieldEntry& field, void* buffer, int32_t& byteCount, int32_t arrayIdx);
  virtual std::string GetDeviceText();
  virtual int32_t ReInitDevice() { return 0; }
  virtual int32_t AbortDevice() { return 0; }
  virtual void PutToXML(pugi::xml_node element, bool forDB);
  // Reads the attributes of a "Device" element; false when the device is to be discarded.
  virtual bool GetFromXML(const pugi::xml_node& element, std::string& messages, const TDeviceList& list);
  // Reads the "Fields" child of the element into the field list (after the device is listed).
  void FieldsFromXML(const pugi::xml_node& element, std::string& messages);

  // Refills the descriptor record and hands out its address, valid while the device lives.
  PDeviceDescriptor DevDesc();

  const std::string& Name() const { return FName; }
  const std::string& Caption() const { return FCaption; }
  std::string Serial() const;
  void SetSerial(std::string serial);
  TDeviceStatus DeviceStatus() const { return FDeviceStatus.load(); }
  void SetDeviceStatus(TDeviceStatus status) { FDeviceStatus = status; }
  int32_t ErrorCode() const { return FErrorCode.load(); }
  void SetErrorCode(int32_t code) { FErrorCode = code; }

  int32_t FieldCount() const { return static_cast<int32_t>(FFieldList.size()); }
  int32_t ExtFieldCount() const;
  TFieldEntry* GetFieldByName(std::string_view name) const;
  TFieldEntry* GetFieldByIdx(int32_t idx) const;
  // The idx-th field whose type is not ftInternal.
  TFieldEntry* GetExtFieldByIdx(int32_t idx) const;
  void AddField(std::unique_ptr<TFieldEntry> field) { FFieldList.push_back(std::move(field)); }

 protected:
  std::string FName;
  std::string FCaption;
  std::atomic<TDeviceStatus> FDeviceStatus{dsOk};
  mutable std::mutex FSerialLock;  // back-ends replace the serial on their threads
  std::string FSerial;
  std::atomic<int32_t> FErrorCode{0};
  std::vector<std::unique_ptr<TFieldEntry>> FFieldList;

 private:
  std::mutex FDescLock;
  TDeviceDescriptor FDevDesc{};
};

}  // namespace dvdc
