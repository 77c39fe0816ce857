#pragma once
// Nodes of the sample instrument's bus ("DVDevice.cansim"), each joined with an id of its own so
// that it publishes its parameters into the bench, and written to straight from the bus master.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/can/sim/SimulatedNode.h"
#include "libs/can/sim/SimulationConfig.h"
#include "tests/libs/can/NodeWrites.h"

namespace vsk::test {

class SampleBusNodes {
 public:
  // The nodes of these serials join as ids `firstId`, `firstId` + 1, ... Check Ok() afterwards.
  SampleBusNodes(const std::vector<uint32_t>& serials, uint8_t firstId) : FFirstId(firstId) {
    using namespace brinlok::sim;
    std::string message;
    if (!LoadSimulationConfig(std::string(VSK_BIN_DIR) + "/DVDevice.cansim", FConfig, message)) {
      ADD_FAILURE() << message;
      return;
    }
    FNodes.reserve(serials.size());
    FWriters.reserve(serials.size());
    for (const uint32_t serial : serials) {
      const NodeConfig* found = nullptr;
      for (const NodeConfig& n : FConfig.Bridges.at(0).Nodes)
        if (n.Serial == serial) found = &n;
      if (found == nullptr) {
        ADD_FAILURE() << "no node of serial " << serial;
        return;
      }
      FNodes.push_back(std::make_unique<SimulatedNode>(*found));
      FWriters.emplace_back(*FNodes.back());
      FWriters.back().Write(halvern::kAllNodes, halvern::ASSIGN_ID, serial,
                            static_cast<uint8_t>(FFirstId + FWriters.size() - 1));
    }
    FOk = true;
  }
  bool Ok() const { return FOk; }
  // Writes parameter `parameter` of node `index` (in the order of the serials).
  void Set(size_t index, uint16_t parameter, int32_t value) {
    FWriters.at(index).Write(static_cast<uint8_t>(FFirstId + index), parameter, static_cast<uint32_t>(value));
  }
  void Clear() {
    FWriters.clear();
    FNodes.clear();
  }

 private:
  brinlok::sim::SimulationConfig FConfig;
  std::vector<std::unique_ptr<brinlok::sim::SimulatedNode>> FNodes;
  std::vector<can_test::NodeWriter> FWriters;
  uint8_t FFirstId;
  bool FOk = false;
};

}  // namespace vsk::test
