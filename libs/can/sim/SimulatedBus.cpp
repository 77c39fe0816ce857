#include "libs/can/sim/SimulatedBus.h"

#include "libs/can/sim/SimulatedNode.h"

namespace brinlok::sim {

SimulatedBus::SimulatedBus(const std::vector<NodeConfig>& nodes) {
  for (const NodeConfig& node : nodes) FNodes.push_back(std::make_unique<SimulatedNode>(node));
}

SimulatedBus::~SimulatedBus() = default;

void SimulatedBus::Transmit(const CanMessage& frame) {
  for (const auto& node : FNodes) node->OnFrame(frame, *this);
}

size_t SimulatedBus::Collect(CanMessage* frames, size_t limit) {
  SimClock::time_point now = SimClock::now();
  size_t count = 0;
  while (count < limit && !FPending.empty() && FPending.begin()->first.first <= now) {
    frames[count++] = FPending.begin()->second;
    FPending.erase(FPending.begin());
  }
  return count;
}

void SimulatedBus::Clear() {
  FPending.clear();
}

void SimulatedBus::Post(const CanMessage& frame, std::chrono::milliseconds delay) {
  FPending.emplace(std::make_pair(SimClock::now() + delay, FPosted++), frame);
}

}  // namespace brinlok::sim
