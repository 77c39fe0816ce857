#pragma once
// A simulated CAN bus: the nodes on it and the frames on their way to the bridge, each due at
// its own time so that nodes can answer late.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/can/include/BrinlokApi.h"
#include "libs/can/sim/SimulationConfig.h"

namespace brinlok::sim {

using SimClock = std::chrono::steady_clock;

// Where a node puts the frames it sends.
class FrameSink {
 public:
  virtual void Post(const CanMessage& frame, std::chrono::milliseconds delay) = 0;

 protected:
  ~FrameSink() = default;
};

class SimulatedNode;

// The faults switched on from outside (see SimulationConfig.h): those VESKARON_SIM_FAULTS lists
// at the start, or, when VESKARON_SIM_FAULT_FILE names a file, those the file lists now.
class FaultSwitch {
 public:
  FaultSwitch();
  // The faults on now; the file is read again at most every 100 ms.
  const std::set<std::string>& Active(SimClock::time_point now);

  static std::set<std::string> ParseList(std::string_view text);

 private:
  std::set<std::string> FActive;
  std::optional<std::filesystem::path> FFile;
  SimClock::time_point FNextRead{};
};

// Not locked: its bridge serialises every call.
class SimulatedBus : private FrameSink {
 public:
  // `speed` divides the time of every move of the nodes.
  explicit SimulatedBus(const std::vector<NodeConfig>& nodes, double speed = 1.0);
  ~SimulatedBus();

  // A frame the bridge puts on the bus; every node sees it.
  void Transmit(const CanMessage& frame);
  // Takes up to `limit` frames that are due for the bridge, oldest first.
  size_t Collect(CanMessage* frames, size_t limit);
  // Drops the frames not yet collected.
  void Clear();

 private:
  void Post(const CanMessage& frame, std::chrono::milliseconds delay) override;

  std::vector<std::unique_ptr<SimulatedNode>> FNodes;
  FaultSwitch FFaults;
  // Keyed by due time, then by order of posting.
  std::map<std::pair<SimClock::time_point, uint64_t>, CanMessage> FPending;
  uint64_t FPosted = 0;
};

}  // namespace brinlok::sim
