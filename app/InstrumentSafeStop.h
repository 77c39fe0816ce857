#pragma once
// The first thing a terminate signal does: every laser off and every shutter closed, written
// straight to the device-control library in one transaction from the thread that caught the
// signal, so that a GUI thread busy in a measurement, a fit or a modal wait cannot delay it. The
// writes are gathered from the instrument tree on the GUI thread after the boot; making them is
// safe from any thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "libs/devicecontrol/include/DVDCApi.h"

namespace vsk {

class TSystem;

// One library write of the safe state: "off" of the field's own type.
struct TSafeWrite {
  std::string Device;
  std::string Field;
  ::TValueType Type = ::vtBool;
};

// The output switch of every laser head and the state of every shutter of the tree. GUI thread.
std::vector<TSafeWrite> SafeWritesOf(TSystem& System);

// What MakeInstrumentSafe did.
struct TSafeStopResult {
  int32_t Written = 0;    // writes the library took
  int32_t Confirmed = 0;  // fields read back as off afterwards
  bool Done = false;      // the library reported the transaction done in time
  std::vector<std::string> Failures;
};

// Makes the writes in one transaction (fields not locked, so that a transaction of the GUI
// thread cannot hold them), waits until the library reports it done, at most TimeoutMs, and
// reads every field back. Any thread.
TSafeStopResult MakeInstrumentSafe(const std::vector<TSafeWrite>& Writes, uint32_t TimeoutMs);

// The writes whose fields read back on (not off). Any thread.
std::vector<TSafeWrite> StillOn(const std::vector<TSafeWrite>& Writes);

// The log line of a result.
std::string SafeStopReport(const TSafeStopResult& Result, size_t Writes);

// The writes of the running instrument, kept for the signal's thread.
class TSafeWrites {
 public:
  void Set(std::vector<TSafeWrite> Writes);
  std::vector<TSafeWrite> Get() const;

 private:
  mutable std::mutex FLock;
  std::vector<TSafeWrite> FWrites;
};
TSafeWrites& InstrumentSafeWrites();

}  // namespace vsk
