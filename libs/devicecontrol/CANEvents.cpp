#include "libs/devicecontrol/CANEvents.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "libs/devicecontrol/CANDevHandling.h"
#include "libs/devicecontrol/ErrorText.h"
#include "libs/devicecontrol/Library.h"
#include "libs/devicecontrol/TextFormat.h"

namespace dvdc {

namespace {

constexpr uint16_t ERRORSTRING = 25;
constexpr int32_t SeeErrorString = 53;

// A copy of a node's value as its field takes it (floats arrive as the value x 100); the
// library's copy is valid during the call only and is not ours to change.
class TNodeValue {
 public:
  TNodeValue(const TFieldEntry& field, const uint8_t* value, uint8_t size)
      : FSize(value != nullptr ? size : 0) {
    if (value != nullptr) std::memcpy(FBytes, value, size);
    if (field.ValueType() == vtFloat && FSize >= 4) NodeIntToFloat(FBytes);
  }
  const void* Data() const { return FSize > 0 ? FBytes : nullptr; }
  int32_t Size() const { return FSize; }

 private:
  uint8_t FBytes[256] = {};
  int32_t FSize;
};

// Nothing may escape into the CAN management library.
template <typename F>
void Handle(const char* handler, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    try {
      CANLine(lsError, [&] { return std::string(handler) + ": " + e.what(); });
    } catch (...) {
    }
  } catch (...) {
  }
}

// The model lock, shared, unless this thread holds it already: a write that displaces a queued
// one hears of that one's failure inside its own call.
class TModelLock {
 public:
  TModelLock() : FLock(Lib().Model.Lock(), std::defer_lock) {
    if (!THalvernBinding::InSetParameter()) FLock.lock();
  }

 private:
  std::shared_lock<std::shared_mutex> FLock;
};

TCANDeviceEntry* CANDeviceOf(TDeviceEntry* device) {
  return dynamic_cast<TCANDeviceEntry*>(device);
}

// A write confirmed by its node: the value reaches the field through its device, which stores
// and announces it before the request ends.
void OnCANSetDone(uint8_t, int32_t requestId, const uint8_t* value, uint8_t size) {
  Handle("OnCANSetDone", [&] {
    const TModelLock model;
    TRequestList& requests = Lib().Requests;
    TFieldEntry* field;
    int32_t arrayIdx;
    if (!requests.PeekRequest(requestId, field, arrayIdx)) return;
    if (field == nullptr) {
      requests.FinishRequest(requestId);  // a node command: its caller waits for the end
      return;
    }
    const TNodeValue v(*field, value, size);
    field->DeviceEntry().ValueFromDevice(*field, v.Data(), v.Size(), arrayIdx, requestId);
  });
}

// A write that failed: its error reaches the host (unless the device claims the failure) before
// the request ends.
void OnCANSetError(int32_t requestId, int32_t error) {
  Handle("OnCANSetError", [&] {
    const TModelLock model;
    TRequestList& requests = Lib().Requests;
    TFieldEntry* field;
    int32_t arrayIdx;
    if (!requests.PeekRequest(requestId, field, arrayIdx)) return;
    if (field != nullptr) {
      TDeviceEntry& device = field->DeviceEntry();
      const int32_t code = CANCode(error);
      int32_t rid = requestId;
      device.RequestError(*field, code, rid);
      if (rid >= 0) PostDeviceError(device.Name(), field->Name(), code, arrayIdx, rid);
    } else {
      Lib().CAN.NoteCommandError(requestId, error);  // its caller waits for the end
    }
    requests.FinishRequest(requestId);
  });
}

// A value a node sent on its own: stored and announced without request id.
void OnCANAuto(uint8_t node, uint16_t parameter, const uint8_t* value, uint8_t size) {
  Handle("OnCANAuto", [&] {
    const TModelLock model;
    TDeviceList& devices = Lib().Model.List();
    for (int32_t i = 0; i < devices.Count(); ++i) {
      TCANDeviceEntry* device = CANDeviceOf(devices.Items(i));
      if (device == nullptr || device->CanID() != node) continue;
      for (int32_t f = 0; f < device->FieldCount(); ++f) {
        TFieldEntry* field = device->GetFieldByIdx(f);
        if (field->ParamID() != parameter) continue;
        const TNodeValue v(*field, value, size);
        device->ValueFromDevice(*field, v.Data(), v.Size(), -1, -1);
        return;
      }
      return;
    }
  });
}

// The error text the node registered for itself; false when the library cannot be asked.
bool NodeErrorText(uint8_t node, bool& found, std::string& text) {
  THalvernBinding& halvern = Lib().CAN.Halvern;
  found = false;
  int32_t status = 0;
  uint8_t count = 0;
  if (halvern.GetInitStatus(status, count) == -1) return false;
  std::vector<CanNodeInfo> records(count + 1u);
  uint8_t n = static_cast<uint8_t>(std::min<size_t>(records.size(), 255));
  const int32_t r = halvern.GetDeviceList(records.data(), n);
  if (r == -1) return false;
  if (r != 0) return true;
  for (size_t i = 0; i < n && i < records.size(); ++i) {
    if (records[i].CanID != node) continue;
    text = FromAnsi(records[i].ErrorText, sizeof records[i].ErrorText);
    std::replace(text.begin(), text.end(), '\r', ' ');
    found = true;
    return true;
  }
  return true;
}

// An error a node reported on its own: an alarm for the field of that parameter, or for the
// device with the text the node sent.
void OnCANAutoError(uint8_t node, uint16_t parameter, int32_t error) {
  Handle("OnCANAutoError", [&] {
    const TModelLock model;
    TDeviceList& devices = Lib().Model.List();
    for (int32_t i = 0; i < devices.Count(); ++i) {
      TCANDeviceEntry* device = CANDeviceOf(devices.Items(i));
      if (device == nullptr || device->CanID() != node) continue;
      if (parameter == ERRORSTRING && error == SeeErrorString) {
        bool found;
        std::string text;
        if (!NodeErrorText(node, found, text)) return;
        if (found) {
          device->SetLastError(std::move(text));
          PostDeviceError(device->Name(), {}, SaturateCode(-30000LL - i), -1, -1);
          return;
        }
      }
      for (int32_t f = 0; f < device->FieldCount(); ++f) {
        TFieldEntry* field = device->GetFieldByIdx(f);
        if (field->ParamID() != parameter) continue;
        PostDeviceError(device->Name(), field->Name(), CANCode(error), -1, -1);
        return;
      }
    }
  });
}

}  // namespace

void RegisterCANCallbacks(THalvernBinding& halvern) {
  halvern.CallbackSetDone(&OnCANSetDone);
  halvern.CallbackSetError(&OnCANSetError);
  halvern.CallbackAuto(&OnCANAuto);
  halvern.CallbackAutoError(&OnCANAutoError);
}

void UnregisterCANCallbacks(THalvernBinding& halvern) {
  halvern.CallbackSetDone(nullptr);
  halvern.CallbackSetError(nullptr);
  halvern.CallbackAuto(nullptr);
  halvern.CallbackAutoError(nullptr);
}

}  // namespace dvdc
