#pragma once
// What the CAN management library reports through its six callbacks, and a test fixture that
// opens a simulated bus and waits for its registration.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/libs/can/CanTestSupport.h"

namespace can_test {

// The outcome of one write: done (Code 0, with the value) or failed with a code.
struct Outcome {
  int32_t RequestId;
  int32_t Code;
  uint8_t Node = 0;
  std::vector<uint8_t> Value = {};
};

struct NodeMessage {
  uint8_t Node;
  uint16_t Parameter;
  int32_t Code;  // auto-error callback; 0 for a value
  std::vector<uint8_t> Value;
};

struct ProgressReport {
  std::string Text;
  uint8_t Percent;
};

struct HalvernEvents : Recorder {
  std::vector<Outcome> Outcomes;
  std::vector<NodeMessage> NodeMessages;
  std::vector<std::string> Log;
  std::vector<ProgressReport> Progress;

  bool WaitForOutcome(int32_t requestId,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(600000));
  bool HasLogLine(const std::string& text);
  Outcome OutcomeOf(int32_t requestId);
};

// The events of the library loaded into this process.
HalvernEvents& Events();

// Installs the callbacks and clears what they recorded.
void InstallCallbacks(const HalvernLibrary& h);

uint32_t Word(const std::vector<uint8_t>& value);

class HalvernTest : public ::testing::Test {
 protected:
  HalvernTest() : H(HalvernLibrary::Get()) { InstallCallbacks(H); }
  ~HalvernTest() override { H.CloseInterface(); }

  // Writes the configuration, opens its first bridge and waits until the nodes are registered
  // (in the registration window of UseSimulation).
  void OpenBus(const std::string& config, bool fullRegistrationWindow = false);
  std::vector<CanNodeInfo> DeviceList();

  int32_t Read(uint8_t node, uint16_t parameter, uint32_t& value) {
    return H.GetParameter(node, parameter, &value, 4);
  }
  int32_t Write(uint8_t node, uint16_t parameter, uint32_t value, uint32_t requestId, uint8_t timeout = 2) {
    return H.SetParameter(node, parameter, &value, 4, requestId, timeout);
  }

  const HalvernLibrary& H;
  TempFolder FFolder;
};

}  // namespace can_test
