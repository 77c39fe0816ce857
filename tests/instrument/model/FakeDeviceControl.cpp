// A device-control library that serves the registry tests' scripted devices and fields. Every
// export the host binds is present; those the registry does not use answer "unknown device".

#include <cstring>
#include <string>

#include "tests/instrument/model/FakeRegistryState.h"

namespace {

vsk::test::FakeRegistryState& State() {
  static vsk::test::FakeRegistryState state;
  return state;
}

constexpr int32_t kUnknownDevice = -8;

int32_t CopyOut(const std::string& text, char* buffer, int32_t* length) {
  const auto needed = static_cast<int32_t>(text.size() + 1);
  if (buffer == nullptr || *length < needed) {
    *length = needed;
    return -6;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  *length = needed;
  return 0;
}

vsk::test::FakeDevice* DeviceAt(int32_t index) {
  auto& devices = State().Devices;
  return index >= 0 && index < static_cast<int32_t>(devices.size()) ? &devices[static_cast<size_t>(index)]
                                                                    : nullptr;
}

}  // namespace

DVDC_EXPORT vsk::test::FakeRegistryState* Fake_RegistryState() {
  return &State();
}

DVDC_EXPORT int32_t DVDC_GetLibraryVersion(char* Buffer, int32_t BufferSize) {
  const std::string version = "1.0.99";
  if (BufferSize < static_cast<int32_t>(version.size() + 1)) return -6;
  std::memcpy(Buffer, version.c_str(), version.size() + 1);
  return 0;
}

DVDC_EXPORT int32_t DVDC_GetErrorText(int32_t Code, char* Buffer, int32_t* Length) {
  return CopyOut("Fake error " + std::to_string(Code), Buffer, Length);
}

DVDC_EXPORT int32_t DVDC_InitDevices(uint32_t, const char*) {
  return 0;
}

DVDC_EXPORT int32_t DVDC_GetInitalizationStatus(TInitStatus* Status, int32_t* DeviceCount) {
  auto& s = State();
  const auto& answer = s.InitAnswers[std::min(s.InitCalls++, s.InitAnswers.size() - 1)];
  *Status = answer.first;
  *DeviceCount = answer.second < 0 ? static_cast<int32_t>(s.Devices.size()) : answer.second;
  return s.InitResult;
}

DVDC_EXPORT int32_t DVDC_GetDeviceDescription(int32_t DeviceIndex, PDeviceDescriptor* Descriptor) {
  ++State().DescriptionCalls;
  vsk::test::FakeDevice* device = DeviceAt(DeviceIndex);
  if (device == nullptr || device->DescriptionFails) return kUnknownDevice;
  if (device->InitRunningReads > 0) {
    if (device->InitRunningReads != INT_MAX) --device->InitRunningReads;
    device->Descriptor.DeviceStatus = dsInitRunning;
  } else {
    device->Descriptor.DeviceStatus = device->FinalStatus;
  }
  *Descriptor = &device->Descriptor;
  return 0;
}

DVDC_EXPORT int32_t DVDC_GetDeviceXMLDescription(int32_t DeviceIndex, char* Buffer, int32_t* Length) {
  vsk::test::FakeDevice* device = DeviceAt(DeviceIndex);
  return device == nullptr ? kUnknownDevice : CopyOut(device->XML, Buffer, Length);
}

DVDC_EXPORT int32_t DVDC_GetFieldDescription(int32_t DeviceIndex, int32_t FieldIndex,
                                             PFieldDescriptor* Descriptor) {
  vsk::test::FakeDevice* device = DeviceAt(DeviceIndex);
  if (device == nullptr || FieldIndex < 0 || FieldIndex >= static_cast<int32_t>(device->Fields.size()) ||
      device->FailingFields.contains(FieldIndex))
    return -3;
  *Descriptor = &device->Fields[static_cast<size_t>(FieldIndex)];
  return 0;
}

DVDC_EXPORT int32_t DVDC_GetFieldXMLDescription(int32_t, int32_t, char*, int32_t*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_GetDeviceMessage(int32_t, char*, int32_t*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_GetValueAsInt(const char*, const char*, int32_t, int32_t*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_GetValueAsFloat(const char*, const char*, int32_t, float*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_GetValueAsBool(const char*, const char*, int32_t, int32_t*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_GetValueAsString(const char* Device, const char* Field, int32_t ArrayIndex,
                                          char* Buffer, int32_t* Length) {
  ++State().ValueReads;
  for (const auto& device : State().Devices) {
    // The library finds a device by its name without surrounding blanks.
    std::string name = device.Descriptor.Name;
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (name != Device) continue;
    auto text = device.Texts.find({Field, ArrayIndex});
    return text == device.Texts.end() ? -4 : CopyOut(text->second, Buffer, Length);
  }
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_SetValueAsInt(const char*, const char*, int32_t, int32_t, uint64_t, int32_t*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_SetValueAsFloat(const char*, const char*, int32_t, float, uint64_t, int32_t*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_SetValueAsBool(const char*, const char*, int32_t, int32_t, uint64_t, int32_t*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_SetValueAsString(const char*, const char*, int32_t, const char*, int32_t, uint64_t,
                                          int32_t*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_AbortDevice(const char*) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_GetRequestStatus(int32_t, TRequestStatus* Status) {
  *Status = rsDone;
  return 0;
}
DVDC_EXPORT int32_t DVDC_PeekMessages(int32_t* Count) {
  *Count = 0;
  return 0;
}
DVDC_EXPORT int32_t DVDC_PopMessage(PDVDCMessage* Message) {
  *Message = nullptr;
  return -1;
}
DVDC_EXPORT int32_t DVDC_ReplyMessage(PDVDCMessage) {
  return -1;
}
DVDC_EXPORT int32_t DVDC_CreateTransaction(uint64_t*, int32_t) {
  return -1;
}
DVDC_EXPORT int32_t DVDC_DestroyTransaction(uint64_t) {
  return -1;
}
DVDC_EXPORT int32_t DVDC_StartTransaction(uint64_t, int32_t*) {
  return -1;
}
DVDC_EXPORT int32_t DVDC_InitDevice(int32_t) {
  return kUnknownDevice;
}
DVDC_EXPORT int32_t DVDC_RegisterLogSource(const char*, const char*, uint64_t* Handle) {
  *Handle = 1;
  return 0;
}
DVDC_EXPORT int32_t DVDC_ConfigureLog(TLogSeverity, uint32_t, const char*) {
  return 0;
}
DVDC_EXPORT int32_t DVDC_LogMessage(uint64_t, TLogSeverity, const char*) {
  return 0;
}
DVDC_EXPORT int32_t DVDC_GetLogMessages(char*, int32_t*, int32_t*) {
  return 0;
}
DVDC_EXPORT void DVDC_FinishLibrary() {}
