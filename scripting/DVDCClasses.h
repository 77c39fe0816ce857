#pragma once
// The device-control script module `orvel_dvdc`: a script-side mirror of the device-control
// library's devices and their fields, which scripts read, write (at once or in a transaction)
// and wait for, and which fills the device-control page of the editor's side bar. These classes
// share their names with the instrument model's mirror but nothing else, hence their namespace.
// GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/devicecontrol/include/DVDCApi.h"
#include "scripting/DVBaseClasses.h"
#include "scripting/PyModule.h"
#include "scripting/PythonApi.h"

namespace vsk::dvdcscript {

class TDVDCDeviceEntry;

// One field of a device: the library's description and the last value known to the script side.
class TDVDCFieldEntry {
 public:
  TDVDCFieldEntry(PFieldDescriptor Descriptor, std::string XmlDescriptor, TDVDCDeviceEntry* Device,
                  TDVDCFieldEntry* ArrayLink);
  TDVDCFieldEntry(const TDVDCFieldEntry&) = delete;
  TDVDCFieldEntry& operator=(const TDVDCFieldEntry&) = delete;

  std::string Name() const;
  std::string DisplayName() const;
  TValueType ValueType() const;
  bool IsReadOnly() const;
  bool IsArray() const;
  int32_t MinIndex() const;
  int32_t MaxIndex() const;
  float MinValue() const;
  float MaxValue() const;
  float OoM() const;
  std::string VUnit() const;
  std::string Prefix() const;
  int32_t Digits() const;
  // The name of the field that selects this array's element; empty unless an array.
  std::string ArraIndex() const;

  PFieldDescriptor Descriptor() const { return FDescriptor; }
  const std::string& XmlDescriptor() const { return FXmlDescriptor; }
  const TScriptValue& Value() const { return FValue; }
  bool ValueState() const { return FValueState; }
  TDVDCFieldEntry* ArrayFldLink() const { return FArrayFldLink; }
  TDVDCDeviceEntry* DeviceLink() const { return FDeviceLink; }
  TFieldFrameView* FieldFrame() const { return FFieldFrame; }

  // A device-control message about this field: its value, now current.
  void SetMessage(const TDVDCMessage& Message);
  // The side bar's write: sent at once, shown as not current until a message reports it.
  void SetFieldValue(const TScriptValue& Value);
  // Reads the value from the library; a failed read leaves the value and marks it not current.
  void UpdateFieldValue();
  // A script wrote the field: the value shown is no longer current.
  void MarkNotCurrent();
  // The side bar went with its editor.
  void ForgetFrame() { FFieldFrame = nullptr; }

 private:
  void ShowValue();
  // An integer field that selects an element of a linked array: the side bar's drop-down.
  bool IsIndexField() const;

  PFieldDescriptor FDescriptor;
  std::string FXmlDescriptor;
  TDVDCFieldEntry* FArrayFldLink;
  TDVDCDeviceEntry* FDeviceLink;
  TFieldFrameView* FFieldFrame = nullptr;
  TScriptValue FValue;
  bool FValueState = false;
};

// One device of the library with its fields: the array fields first, then the others.
class TDVDCDeviceEntry {
 public:
  TDVDCDeviceEntry(int32_t DevIdx, PDeviceDescriptor Descriptor, std::string XmlDescriptor,
                   TMultiDevicesFrameView* Parent);
  TDVDCDeviceEntry(const TDVDCDeviceEntry&) = delete;
  TDVDCDeviceEntry& operator=(const TDVDCDeviceEntry&) = delete;

  const std::string& Name() const { return FName; }
  const std::string& DisplayName() const { return FDisplayName; }
  int32_t DeviceIdx() const { return FDevIdx; }
  // The library's record as it is now (status and error code change at run time).
  PDeviceDescriptor Descriptor() const;
  const std::string& XmlDescriptor() const { return FXmlDescriptor; }
  int32_t FieldCount() const { return static_cast<int32_t>(FDVDCFieldList.size()); }
  bool IsFake() const;
  TDeviceFrameView* DeviceFrame() const { return FDeviceFrame; }
  const std::vector<std::unique_ptr<TDVDCFieldEntry>>& DVDCFieldList() const { return FDVDCFieldList; }
  TDVDCFieldEntry* GetFieldByName(const std::string& Name) const;
  void UpdateFields();
  void ForgetFrames();

 private:
  int32_t FDevIdx;
  PDeviceDescriptor FDescriptor;
  std::string FName, FDisplayName;
  std::string FXmlDescriptor;
  std::vector<std::unique_ptr<TDVDCFieldEntry>> FDVDCFieldList;
  TDeviceFrameView* FDeviceFrame = nullptr;
};

// A field a script wrote and when (ms of the tick count).
struct TFieldSetTime {
  TDVDCFieldEntry* Fld = nullptr;
  uint32_t SetTime = 0;
};

class TFieldSetTimeList {
 public:
  // Null is ignored; a field already listed gets the current time.
  void AddField(TDVDCFieldEntry* Field);
  void Clear() { FItems.clear(); }
  const std::vector<TFieldSetTime>& Items() const { return FItems; }

 private:
  std::vector<TFieldSetTime> FItems;
};

class TDVDCDeviceList {
 public:
  TDVDCDeviceList() = default;
  TDVDCDeviceList(const TDVDCDeviceList&) = delete;
  TDVDCDeviceList& operator=(const TDVDCDeviceList&) = delete;

  void SetFrameParent(TFrameParent* AParent) { FFrameParent = AParent; }
  TFrameParent* FrameParent() const { return FFrameParent; }
  // Mirrors the library's usable devices once; later calls change nothing.
  bool Init(std::string& Msg);
  std::unique_ptr<TPyModule> CreatePyModule();
  bool IsConnected() const { return FIsConnected; }
  TMultiDevicesFrameView* DevicesFrame() const { return FDevicesFrame; }
  const std::vector<std::unique_ptr<TDVDCDeviceEntry>>& Entries() const { return FEntries; }
  const TFieldSetTimeList& FieldWasSetList() const { return FFieldWasSetList; }

  TDVDCDeviceEntry* GetDeviceByName(const std::string& Name) const;
  TDVDCFieldEntry* GetFieldByName(const std::string& Device, const std::string& Field) const;
  void UpdateAllFields();
  // The editor that holds the side bar goes: messages from then on change the entries alone.
  void ForgetFrames();

  // Raised with the list at the end of every wait whose request was found done.
  std::function<void(TDVDCDeviceList* Sender)> OnDeviceBusy;

  PyObject* pyGetDeviceNames();
  PyObject* pyGetDeviceInfo(PyObject* Args);
  PyObject* pyGetParamNames(PyObject* Args);
  PyObject* pyGetParamInfo(PyObject* Args);
  PyObject* pyGetValue(PyObject* Args);
  PyObject* pySetValueAsString(PyObject* Args);
  PyObject* pyWaitUntilDone(PyObject* Args);
  PyObject* pyCreateTransaction();
  PyObject* pyDestroyTransaction(PyObject* Args);
  PyObject* pyStartTransaction(PyObject* Args);
  PyObject* pyReinitDevice(PyObject* Args);

 private:
  bool FIsConnected = false;
  TFrameParent* FFrameParent = nullptr;
  TMultiDevicesFrameView* FDevicesFrame = nullptr;
  TFieldSetTimeList FFieldWasSetList;
  std::vector<std::unique_ptr<TDVDCDeviceEntry>> FEntries;
};

// The module's one list.
TDVDCDeviceList& DVDCList();

// The editor's handler of the device-control messages: the field the message names takes it.
void DVDCMsgArrived(void* Sender, PDVDCMessage Message);
// Hands every device-control message of the program's dispatch to the list's fields.
void RegisterDVDCMessages();
void RemoveDVDCMessages();

}  // namespace vsk::dvdcscript
