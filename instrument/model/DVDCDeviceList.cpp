/*
 * Reads the device-control library's devices and fields into two global lists and answers lookups
 * in them. ReadDVDCDevices polls the library until its start-up ends, then takes the devices in
 * turn: fields of a usable device go into its entry, those of another become copies in
 * GArbFieldList. Both lists own their entries in a vector and index them by name through plain
 * pointers, so an entry is stored before it is indexed and the index is emptied first. When a name
 * repeats, the first entry keeps it and later ones are still reached by position.
 */
#include "instrument/model/DVDCDeviceList.h"

#include <algorithm>
#include <cstring>

#include "foundation/DVDCImport.h"
#include "platform/Text.h"

namespace vsk {
namespace {

// Folds only the letters A to Z; other bytes have to match exactly.
bool ContainsIgnoreCase(std::string_view text, std::string_view part) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// The '\0' keeps the two parts apart: without it, device "AB" with field "C" and device "A" with
// field "BC" would share one key.
std::string PairKey(std::string_view device, std::string_view field) {
  std::string key;
  key.reserve(device.size() + field.size() + 1);
  key.append(device).push_back('\0');
  key.append(field);
  return key;
}

// A device still initialising counts as served, so one that outlasts the wait in ReadDVDCDevices
// keeps its library fields.
bool ServesFields(TDeviceStatus status) {
  return status == dsOk || status == dsInitRunning || status == dsInitOmitted;
}

}  // namespace

TArbFieldList GArbFieldList;
TDVDCDeviceList GDVDCDeviceList;

TArbFieldEntry::TArbFieldEntry() {
  // Has to come first, as it would wipe the defaults set below.
  std::memset(&FDescriptor, 0, sizeof FDescriptor);
  FDescriptor.ValueType = vtInt;
  FDescriptor.FieldType = ftHidden;
  FDescriptor.MinIndex = -1;
  FDescriptor.MaxIndex = -1;
  FDescriptor.OoM = 1.0f;
}

std::string TArbFieldEntry::Name() const {
  return DescriptorText(FDescriptor.Name);
}

TArbFieldEntry* TArbFieldList::Add(std::unique_ptr<TArbFieldEntry> Entry) {
  TArbFieldEntry* added = Entry.get();
  FItems.push_back(std::move(Entry));
  // The key is built from the names as they are now, so both must be set before Add; renaming the
  // entry later does not move it in the index.
  FByName.try_emplace(PairKey(added->ParentDeviceName(), added->Name()), added);
  return added;
}

TArbFieldEntry* TArbFieldList::GetFieldByName(std::string_view ADevName, std::string_view AFldName) const {
  const auto it = FByName.find(PairKey(ADevName, AFldName));
  return it == FByName.end() ? nullptr : it->second;
}

TArbFieldEntry* TArbFieldList::Items(int32_t Idx) const {
  return Idx < 0 || Idx >= Count() ? nullptr : FItems[static_cast<size_t>(Idx)].get();
}

void TArbFieldList::Clear() {
  FByName.clear();
  FItems.clear();
}

TDVDCFieldEntry::TDVDCFieldEntry(PFieldDescriptor Descriptor)
    : FDescriptor(Descriptor),
      FName(Descriptor != nullptr ? DescriptorText(Descriptor->Name) : std::string()) {}

// FIsFake is worked out from the member, since the parameter has been moved from by then; this
// relies on FXmlDescriptor being declared before FIsFake.
TDVDCDeviceEntry::TDVDCDeviceEntry(int32_t LibraryIndex, PDeviceDescriptor Descriptor,
                                   std::string XmlDescriptor)
    : FLibraryIndex(LibraryIndex),
      FXmlDescriptor(std::move(XmlDescriptor)),
      FIsFake(ContainsIgnoreCase(FXmlDescriptor, "TDeviceEntry") &&
              ContainsIgnoreCase(FXmlDescriptor, "DeviceType")) {
  SetDescriptor(Descriptor);
}

void TDVDCDeviceEntry::SetDescriptor(PDeviceDescriptor Value) {
  FDescriptor = Value;
  FName = Value != nullptr ? DescriptorText(Value->Name) : std::string();
}

TDVDCFieldEntry* TDVDCDeviceEntry::AddField(PFieldDescriptor Descriptor) {
  auto& entry = FDVDCFieldList.emplace_back(std::make_unique<TDVDCFieldEntry>(Descriptor));
  FFieldsByName.try_emplace(entry->Name(), entry.get());
  return entry.get();
}

TDVDCFieldEntry* TDVDCDeviceEntry::GetFieldByName(std::string_view AName) const {
  const auto it = FFieldsByName.find(AName);
  return it == FFieldsByName.end() ? nullptr : it->second;
}

void TDVDCDeviceEntry::RemoveAutomationDevice(TAutomationDevice* ADev) {
  // Removes every occurrence, because SetAutomationDevice appends without looking for duplicates.
  std::erase(FAutomationDeviceList, ADev);
}

TAutomationDevice* TDVDCDeviceEntry::GetAutomationDevice(int32_t Idx) const {
  return Idx < 0 || Idx >= AutomationDeviceCount() ? nullptr
                                                   : FAutomationDeviceList[static_cast<size_t>(Idx)];
}

TDVDCDeviceEntry* TDVDCDeviceList::Add(std::unique_ptr<TDVDCDeviceEntry> Entry) {
  TDVDCDeviceEntry* added = Entry.get();
  FItems.push_back(std::move(Entry));
  FByName.try_emplace(added->Name(), added);
  return added;
}

TDVDCDeviceEntry* TDVDCDeviceList::GetDeviceByName(std::string_view AName) const {
  const auto it = FByName.find(AName);
  return it == FByName.end() ? nullptr : it->second;
}

TDVDCFieldEntry* TDVDCDeviceList::GetFieldByName(std::string_view ADevName, std::string_view AFldName) const {
  const TDVDCDeviceEntry* device = GetDeviceByName(ADevName);
  return device != nullptr ? device->GetFieldByName(AFldName) : nullptr;
}

TDVDCDeviceEntry* TDVDCDeviceList::Items(int32_t Idx) const {
  return Idx < 0 || Idx >= Count() ? nullptr : FItems[static_cast<size_t>(Idx)].get();
}

TDVDCDeviceEntry* TDVDCDeviceList::GetDeviceOfField(PFieldDescriptor Field) const {
  if (Field == nullptr) return nullptr;
  // Compares descriptor addresses, not names, so a copy of a descriptor finds nothing.
  for (const auto& device : FItems)
    for (const auto& field : device->DVDCFieldList())
      if (field->Descriptor() == Field) return device.get();
  return nullptr;
}

bool LibraryPositionNames(const TDVDCDeviceEntry& Device, std::string_view FieldName,
                          TLibraryPositionNames& Out) {
  for (const auto& field : Device.DVDCFieldList()) {
    const PFieldDescriptor d = field->Descriptor();
    if (d == nullptr || d->IsArray == 0 || d->ValueType != vtString ||
        FieldName != DescriptorText(d->ArrayIndex))
      continue;
    // Names[k] belongs to position First + k: a range of 1 to 3 gives First 1 and three names,
    // position 2 being Names[1]. Out stays untouched until a matching field is found.
    Out.First = d->MinIndex;
    Out.Names.clear();
    for (int32_t i = d->MinIndex; i <= d->MaxIndex; ++i) {
      std::string text;
      // A failed read still adds an empty name, or the later names would slip to the wrong
      // positions.
      if (DVDC_GetValueAsString(Device.Name(), field->Name(), i, text) != 0) text.clear();
      Out.Names.push_back(std::string(Trimmed(text)));
    }
    return true;
  }
  return false;
}

void TDVDCDeviceList::Clear() {
  FByName.clear();
  FItems.clear();
}

bool TDVDCDeviceList::ReadDVDCDevices(const TGUIWait& Wait) {
  Clear();
  const uint64_t start = Wait.TickCount();
  TInitStatus status = isUnknown;
  int32_t count = 0;
  for (;;) {
    if (DVDC_GetInitalizationStatus(status, count) != 0 || status == isUnknown) return false;
    // Running out of time is not a failure: reading goes on with the count reported last.
    if (status == isDone || Wait.TickCount() - start > kDVDCStartupWaitMs) break;
    Wait.ProcessAndSleep(25);
  }

  for (int32_t i = 0; i < count; ++i) {
    const uint64_t deviceStart = Wait.TickCount();
    PDeviceDescriptor device = nullptr;
    bool described = DVDC_GetDeviceDescription(i, device) == 0 && device != nullptr;
    // Each device has a time limit of its own, and its descriptor is fetched again on every pass
    // to see the new status.
    while (described && device->DeviceStatus == dsInitRunning &&
           Wait.TickCount() - deviceStart <= kDVDCStartupWaitMs) {
      Wait.ProcessAndSleep(25);
      described = DVDC_GetDeviceDescription(i, device) == 0 && device != nullptr;
    }
    // A skipped device leaves no entry: if device 1 of 3 cannot be described, the entries at
    // positions 0 and 1 carry library indexes 0 and 2.
    if (!described) continue;
    std::string xml;
    DVDC_GetDeviceXMLDescription(i, xml);  // empty when the library gives none
    TDVDCDeviceEntry* entry = Add(std::make_unique<TDVDCDeviceEntry>(i, device, std::move(xml)));

    const TDeviceStatus deviceStatus = device->DeviceStatus;
    const int32_t fields = device->NumFields;
    for (int32_t m = 0; m < fields; ++m) {
      PFieldDescriptor field = nullptr;
      if (DVDC_GetFieldDescription(i, m, field) != 0 || field == nullptr) continue;
      if (ServesFields(deviceStatus)) {
        entry->AddField(field);
      } else {
        auto copy = std::make_unique<TArbFieldEntry>();
        copy->SetParentDeviceName(entry->Name());
        copy->Descriptor() = *field;
        GArbFieldList.Add(std::move(copy));
      }
    }
  }
  return true;
}

}  // namespace vsk
