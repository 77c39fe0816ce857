#pragma once
// What the fake device-control library records and serves; the tests reach it through the
// fake's export Fake_State.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "libs/devicecontrol/include/DVDCApi.h"

namespace vsk::test {

struct FakeLogLine {
  uint64_t Source;
  int8_t Severity;
  std::string Text;
};

struct FakeDVDCState {
  std::map<std::string, int> Calls;  // export name -> number of calls

  // Served texts, Windows-1252.
  std::string StringValue = "value";
  std::string DeviceMessage = "DLL Version: fake";
  std::string XMLDescription = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Device/>";
  int32_t IntValue = 7;

  // Arguments of the last calls.
  uint32_t Mode = 0;
  std::string DatabaseFile, Device, Field, Value;
  int32_t ValueLength = 0;
  int32_t LockFields = 0;

  // The log as configured and written through the library.
  int8_t LogLevel = 0;
  uint32_t LogOptions = 0;
  std::string LogFile;
  std::vector<std::string> Sources;  // identifiers; a handle is the 1-based index
  std::vector<FakeLogLine> Lines;
  int32_t LogAnswer = 0;  // what DVDC_LogMessage answers (-15: the log file was cut)

  TDeviceDescriptor DeviceDescriptor{};
  TDVDCMessage Message{};
  int32_t Replied = 0;

  int CallsOf(const std::string& name) const {
    auto it = Calls.find(name);
    return it == Calls.end() ? 0 : it->second;
  }
};

using FakeStateFunction = FakeDVDCState* (*)();

}  // namespace vsk::test
