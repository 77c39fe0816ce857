#pragma once
// The registry of what the device-control library serves, read before the instrument
// configuration is loaded: one device entry per library device with its field entries and the
// block-diagram devices bound to it, and the arbitrary fields that the library does not serve
// (fields the configuration declares itself, and copies of the fields of devices the library
// reports missing or in error), each with a descriptor of its own. Lookups are by exact name.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "instrument/model/AutomationTypes.h"
#include "libs/devicecontrol/include/DVDCApi.h"

namespace vsk {

class TAutomationDevice;
class TAutomationField;

// A field that the library does not serve, with a descriptor of its own.
class TArbFieldEntry {
 public:
  // Integer value 0 and the descriptor of a new arbitrary field: no names, vtInt, ftHidden,
  // index range -1 ... -1, limits 0, OoM 1.
  TArbFieldEntry();

  std::string Name() const;
  const std::string& ParentDeviceName() const { return FParentDeviceName; }
  void SetParentDeviceName(std::string Value) { FParentDeviceName = std::move(Value); }
  TFieldDescriptor& Descriptor() { return FDescriptor; }
  const TFieldDescriptor& Descriptor() const { return FDescriptor; }
  const TVariant& Value() const { return FValue; }
  void SetValue(TVariant Value) { FValue = std::move(Value); }

 private:
  TVariant FValue{int64_t{0}};
  std::string FParentDeviceName;
  TFieldDescriptor FDescriptor;
};

// The arbitrary fields, owned; an entry stays where it is until the list is emptied, so fields
// may keep referring to its descriptor.
class TArbFieldList {
 public:
  TArbFieldEntry* Add(std::unique_ptr<TArbFieldEntry> Entry);
  // The first entry of that device and field name; null when there is none.
  TArbFieldEntry* GetFieldByName(std::string_view ADevName, std::string_view AFldName) const;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TArbFieldEntry* Items(int32_t Idx) const;
  void Clear();

 private:
  std::vector<std::unique_ptr<TArbFieldEntry>> FItems;
  TNameIndex<TArbFieldEntry> FByName;  // device name, '\0', field name
};

// A field served by the library.
class TDVDCFieldEntry {
 public:
  explicit TDVDCFieldEntry(PFieldDescriptor Descriptor);

  // The descriptor's name; empty without one.
  const std::string& Name() const { return FName; }
  // Owned by the library, valid while it runs.
  PFieldDescriptor Descriptor() const { return FDescriptor; }
  // The block-diagram field bound to this library field, or null.
  TAutomationField* AutomationField() const { return FAutomationField; }
  void SetAutomationField(TAutomationField* Value) { FAutomationField = Value; }

 private:
  PFieldDescriptor FDescriptor;
  std::string FName;
  TAutomationField* FAutomationField = nullptr;
};

// A device served by the library, with its fields in library order and the block-diagram
// devices bound to it (one library device can serve several).
class TDVDCDeviceEntry {
 public:
  TDVDCDeviceEntry(int32_t LibraryIndex, PDeviceDescriptor Descriptor, std::string XmlDescriptor);

  const std::string& Name() const { return FName; }
  const std::string& GetDeviceName() const { return FName; }
  // Owned by the library, valid while it runs.
  PDeviceDescriptor Descriptor() const { return FDescriptor; }
  // The descriptor the library gives after the device was initialised again.
  void SetDescriptor(PDeviceDescriptor Value);
  const std::string& XmlDescriptor() const { return FXmlDescriptor; }
  // Simulated by the library: its description names "TDeviceEntry" and "DeviceType" (any case).
  bool GetIsFake() const { return FIsFake; }
  bool IsFake() const { return FIsFake; }
  // The device's index in the library, for the calls that take one (a device whose descriptor
  // could not be read is not in the registry, so this can differ from the entry's position).
  int32_t LibraryIndex() const { return FLibraryIndex; }

  TDVDCFieldEntry* AddField(PFieldDescriptor Descriptor);
  const std::vector<std::unique_ptr<TDVDCFieldEntry>>& DVDCFieldList() const { return FDVDCFieldList; }
  // The first field entry of that name; null when there is none.
  TDVDCFieldEntry* GetFieldByName(std::string_view AName) const;

  void SetAutomationDevice(TAutomationDevice* ADev) { FAutomationDeviceList.push_back(ADev); }
  // A bound device that goes leaves the entry, which outlives it.
  void RemoveAutomationDevice(TAutomationDevice* ADev);
  // Null when out of range.
  TAutomationDevice* GetAutomationDevice(int32_t Idx) const;
  int32_t AutomationDeviceCount() const { return static_cast<int32_t>(FAutomationDeviceList.size()); }

 private:
  int32_t FLibraryIndex;
  PDeviceDescriptor FDescriptor;
  std::string FName;
  std::string FXmlDescriptor;
  bool FIsFake;
  std::vector<std::unique_ptr<TDVDCFieldEntry>> FDVDCFieldList;
  TNameIndex<TDVDCFieldEntry> FFieldsByName;
  std::vector<TAutomationDevice*> FAutomationDeviceList;
};

class TDVDCDeviceList {
 public:
  // Empties the registry and reads the library's devices and fields anew: waits (keeping the
  // windows alive) up to 20 s for the library's start-up and up to 20 s for each device still
  // initialising. The fields of devices in error or missing become arbitrary fields of
  // GArbFieldList under the device's name. False, with the registry empty, when the library is
  // not loaded, fails or was never told to start.
  bool ReadDVDCDevices(const TGUIWait& Wait = RealGUIWait());

  TDVDCDeviceEntry* Add(std::unique_ptr<TDVDCDeviceEntry> Entry);
  // The first entry of that device name; null when there is none.
  TDVDCDeviceEntry* GetDeviceByName(std::string_view AName) const;
  // The field entry of that device and field name; null when either is missing.
  TDVDCFieldEntry* GetFieldByName(std::string_view ADevName, std::string_view AFldName) const;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TDVDCDeviceEntry* Items(int32_t Idx) const;
  // The device whose fields include that descriptor; null when none does.
  TDVDCDeviceEntry* GetDeviceOfField(PFieldDescriptor Field) const;
  void Clear();

 private:
  std::vector<std::unique_ptr<TDVDCDeviceEntry>> FItems;
  TNameIndex<TDVDCDeviceEntry> FByName;
};

// The names of the positions of an integer field as the library holds them: its device's string
// array field whose array index is that field, entry k naming position k (trimmed; empty where
// the library gives none). False when the device has no such field.
struct TLibraryPositionNames {
  int32_t First = 0;
  std::vector<std::string> Names;
};
bool LibraryPositionNames(const TDVDCDeviceEntry& Device, std::string_view FieldName,
                          TLibraryPositionNames& Out);

// How long the read waits for the library's start-up, and for each device still initialising.
inline constexpr uint64_t kDVDCStartupWaitMs = 20000;

// The program's registry, alive for the whole run.
extern TArbFieldList GArbFieldList;
extern TDVDCDeviceList GDVDCDeviceList;

}  // namespace vsk
