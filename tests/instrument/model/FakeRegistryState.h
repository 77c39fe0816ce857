#pragma once
// What the fake device-control library of the registry tests serves: a start-up that answers
// a scripted series of states, and devices whose descriptions can fail, stay initialising or
// report themselves missing. The tests reach it through the fake's export Fake_RegistryState.

#include <climits>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "libs/devicecontrol/include/DVDCApi.h"

namespace vsk::test {

struct FakeDevice {
  TDeviceDescriptor Descriptor{};
  TDeviceStatus FinalStatus = dsOk;
  // Descriptions answered with dsInitRunning before FinalStatus; INT_MAX: never done.
  int32_t InitRunningReads = 0;
  bool DescriptionFails = false;
  std::string XML = "<Device/>";
  std::vector<TFieldDescriptor> Fields;
  std::set<int32_t> FailingFields;
  // Texts of string array fields by field name and index; an index not here cannot be read.
  std::map<std::pair<std::string, int32_t>, std::string> Texts;
};

struct FakeRegistryState {
  int32_t InitResult = 0;
  // Answered in turn, the last one again and again; the count -1 stands for the number of devices.
  std::vector<std::pair<TInitStatus, int32_t>> InitAnswers{{isDone, -1}};
  size_t InitCalls = 0;
  std::vector<FakeDevice> Devices;
  int32_t DescriptionCalls = 0;
  int32_t ValueReads = 0;
};

using FakeRegistryStateFunction = FakeRegistryState* (*)();

}  // namespace vsk::test
