#pragma once
// A simulated CAN bus: the nodes on it and the frames on their way to the bridge, each due at
// its own time so that nodes can answer late.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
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

// Not locked: its bridge serialises every call.
class SimulatedBus : private FrameSink {
 public:
  explicit SimulatedBus(const std::vector<NodeConfig>& nodes);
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
  // Keyed by due time, then by order of posting.
  std::map<std::pair<SimClock::time_point, uint64_t>, CanMessage> FPending;
  uint64_t FPosted = 0;
};

}  // namespace brinlok::sim
