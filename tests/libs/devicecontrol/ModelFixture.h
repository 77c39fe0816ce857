#pragma once
// In-process tests of the library's model: the library's units linked into the test, with a
// device whose back-end holds every write until the test confirms it, as CAN and plug-in
// back-ends do on their own threads.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/devicecontrol/DeviceDatabase/DeviceEntry.h"
#include "libs/devicecontrol/DeviceDatabase/DeviceList.h"
#include "libs/devicecontrol/Library.h"

namespace dvdctest {

// A back-end that keeps writes pending; Confirm hands one back as the device's answer.
class TPendingDevice : public dvdc::TDeviceEntry {
 public:
  struct Write {
    dvdc::TFieldEntry* Field;
    std::vector<uint8_t> Bytes;
    int32_t ArrayIdx;
    int32_t RequestID;
  };
  int32_t WriteFieldValue(dvdc::TFieldEntry& field, const void* value, int32_t byteCount, int32_t arrayIdx,
                          int32_t requestId) override {
    const auto* b = static_cast<const uint8_t*>(value);
    // Texts arrive with their zero byte after byteCount characters.
    const size_t n = field.ValueType() == vtString ? static_cast<size_t>(byteCount) + 1 : 4;
    std::lock_guard lock(FLock);
    FPending.push_back({&field, std::vector<uint8_t>(b, b + n), arrayIdx, requestId});
    FChanged.notify_all();
    return 0;
  }
  size_t PendingCount() {
    std::lock_guard lock(FLock);
    return FPending.size();
  }
  // Answers the oldest pending write; false when none is pending.
  bool ConfirmOldest() {
    Write w;
    {
      std::lock_guard lock(FLock);
      if (FPending.empty()) return false;
      w = std::move(FPending.front());
      FPending.pop_front();
    }
    const int32_t size = w.Field->ValueType() == vtString ? static_cast<int32_t>(w.Bytes.size() - 1) : 4;
    ValueFromDevice(*w.Field, w.Bytes.data(), size, w.ArrayIdx, w.RequestID);
    return true;
  }
  // Waits until a write is pending or `stop` is set.
  bool WaitForWrite(const std::atomic<bool>& stop) {
    std::unique_lock lock(FLock);
    FChanged.wait_for(lock, std::chrono::milliseconds(5), [&] { return !FPending.empty() || stop.load(); });
    return !FPending.empty();
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<Write> FPending;
};

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    dvdc::Lib().Api.SetInitStatus(isDone);
  }
  void TearDown() override { Reset(); }
  static void Reset() {
    dvdc::Lib().Model.FreeDeviceModel(dvdc::Lib().Transactions);
    while (TDVDCMessage* m = dvdc::Lib().Messages.PopMessage()) dvdc::Lib().Messages.ReplyMessage(m);
  }
  // Lists a device read from a "Device" element with its fields.
  template <typename T = dvdc::TDeviceEntry>
  T& AddDevice(const std::string& element) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(element.c_str()));
    auto device = std::make_unique<T>();
    std::string messages;
    dvdc::TDeviceList& list = dvdc::Lib().Model.List();
    EXPECT_TRUE(device->GetFromXML(doc.first_child(), messages, list));
    T& ref = *device;
    list.Add(std::move(device));
    ref.FieldsFromXML(doc.first_child(), messages);
    return ref;
  }
  struct Message {
    TMsgType Type;
    int32_t RequestID;
    int32_t Code;
    std::string Device, Field;
    int32_t ArrayIndex;
    TValueType VType;
    int32_t VSize;
    std::vector<uint8_t> Value;
  };
  static std::vector<Message> PopAll() {
    std::vector<Message> out;
    while (TDVDCMessage* m = dvdc::Lib().Messages.PopMessage()) {
      const auto* v = static_cast<const uint8_t*>(m->Value);
      out.push_back({m->MsgType, m->RequestID, m->Code, m->Device, m->Field, m->ArrayIndex, m->VType,
                     m->VSize,
                     v != nullptr ? std::vector<uint8_t>(v, v + m->VSize) : std::vector<uint8_t>()});
      dvdc::Lib().Messages.ReplyMessage(m);
    }
    return out;
  }
  static TRequestStatus Status(int32_t id) { return dvdc::Lib().Requests.RequestStatus(id); }
};

}  // namespace dvdctest
