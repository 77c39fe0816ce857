#pragma once
// What the fake device-control library of the message and safety-bus tests serves and records:
// a scripted queue of host messages (each known by its request id), the records popped and not
// yet replied, the replies in order, pops that fail, the Boolean writes (the safety bus's
// pings) and the log lines. The polling thread, the keep-alive thread and the test reach it at
// once, so everything is guarded by one lock. The tests reach it through the export
// Fake_MessageState.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libs/devicecontrol/include/DVDCApi.h"

namespace vsk::test {

struct FakeMessage {
  TDVDCMessage Rec{};
  std::string Device;
  std::string Field;
};

struct FakeWrite {
  std::string Device;
  std::string Field;
  int32_t ArrayIndex;
  int32_t Value;
  uint64_t Transaction;
};

struct FakeMessageState {
  std::mutex Lock;
  std::condition_variable Changed;  // notified after every call that changes the state

  std::deque<std::unique_ptr<FakeMessage>> Queue;
  std::map<const TDVDCMessage*, std::unique_ptr<FakeMessage>> Popped;
  std::vector<int32_t> Replied;  // request ids, in the order of the replies
  int32_t StrayReplies = 0;      // replies of records that were not waiting for one
  int32_t FailingPops = 0;       // the next pops that fail
  int32_t Pops = 0;
  std::vector<FakeWrite> BoolWrites;
  std::vector<std::string> LogLines;
};

using FakeMessageStateFunction = FakeMessageState* (*)();

}  // namespace vsk::test
