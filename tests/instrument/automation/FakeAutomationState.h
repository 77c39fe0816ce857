#pragma once
// What the fake device-control library of the automation tests serves and records, for the
// faults the real library on the sample database does not show: reads and writes that fail,
// requests and transactions that keep running until the test finishes them, refused starts,
// re-initialisations, and host messages the test posts (the polling thread pops them, so
// everything is guarded by one lock). The tests reach it through the export
// Fake_AutomationState.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "libs/devicecontrol/include/DVDCApi.h"

namespace vsk::test {

struct FakeAutoField {
  TFieldDescriptor Descriptor{};
  int32_t Int = 0;
  float Float = 0;
  bool Bool = false;
  std::string Text;
  std::map<int32_t, std::string> Entries;  // a string array field's texts by index
};

struct FakeAutoDevice {
  TDeviceDescriptor Descriptor{};
  std::vector<FakeAutoField> Fields;
  // The descriptor the device has after DVDC_InitDevice.
  TDeviceDescriptor AfterInit{};
  // What DVDC_GetDeviceXMLDescription answers.
  std::string Xml = "<Device/>";
};

struct FakeAutoWrite {
  std::string Device;
  std::string Field;
  std::string Value;  // as text
  uint64_t Transaction;
  int32_t RequestID;
  std::thread::id Thread;  // the caller's
};

struct FakeAutoMessage {
  TDVDCMessage Rec{};
  std::string Device;
  std::string Field;
  std::vector<uint8_t> Value;
};

struct FakeAutomationState {
  std::mutex Lock;

  std::vector<FakeAutoDevice> Devices;
  int32_t ReadResult = 0;   // not 0: every read fails with it
  int32_t WriteResult = 0;  // not 0: every write is refused with it
  int32_t StartResult = 0;  // not 0: every start of a transaction is refused with it
  int32_t InitDeviceResult = 0;
  std::vector<int32_t> InitDevices;  // the indices re-initialised
  // Immediate writes and started transactions stay running until the test finishes them,
  // unless they finish at once.
  bool FinishAtOnce = false;
  int32_t NextRequest = 100;
  std::set<int32_t> Running;
  uint64_t NextHandle = 0x1000;
  std::map<uint64_t, int32_t> Transactions;  // live handles and the number of their writes
  std::vector<uint64_t> Destroyed;
  std::vector<FakeAutoWrite> Writes;
  int32_t StatusQueries = 0;
  std::vector<std::thread::id> StartThreads;  // the callers of the transaction starts
  std::vector<size_t> StartsAfterWrites;      // the number of writes made before each start
  std::deque<std::unique_ptr<FakeAutoMessage>> Queue;
  std::map<const TDVDCMessage*, std::unique_ptr<FakeAutoMessage>> Popped;
  std::vector<std::string> LogLines;
};

using FakeAutomationStateFunction = FakeAutomationState* (*)();

}  // namespace vsk::test
