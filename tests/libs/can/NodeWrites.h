#pragma once
// Writes from the bus master straight into one simulated node, for tests that look at what the
// node does with them and not at the frames it answers with.

#include <chrono>
#include <cstdint>

#include "libs/can/halvern/NodeProtocol.h"
#include "libs/can/sim/SimulatedNode.h"

namespace can_test {

class NodeWriter : public brinlok::sim::FrameSink {
 public:
  explicit NodeWriter(brinlok::sim::SimulatedNode& node) : FNode(node) {}
  void Post(const CanMessage&, std::chrono::milliseconds) override {}
  // `last` is the frame's last data byte (an ASSIGN_ID's new id).
  void Write(uint8_t destination, uint16_t parameter, uint32_t value, uint8_t last = 0) {
    using namespace halvern;
    CanMessage frame = MakeFrame(MakeIdentifier(kMasterNode, destination, parameter) | kMasterBit, CMD_WRITE);
    SetDataWord(frame, value);
    frame.Data[7] = last;
    FNode.OnFrame(frame, *this);
  }

 private:
  brinlok::sim::SimulatedNode& FNode;
};

}  // namespace can_test
