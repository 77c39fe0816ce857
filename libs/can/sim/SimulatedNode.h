#pragma once
// One simulated node: it registers, answers parameter reads and writes as its configuration
// says, sends status, values, errors and texts on its own, and has a bootloader that takes a
// new application line by line.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "libs/can/include/BrinlokApi.h"
#include "libs/can/sim/SimulatedBus.h"
#include "libs/can/sim/SimulationConfig.h"

namespace brinlok::sim {

class SimulatedNode {
 public:
  explicit SimulatedNode(const NodeConfig& config);

  void OnFrame(const CanMessage& frame, FrameSink& bus);

 private:
  enum class Mode {
    Application,
    BootloaderWaiting,  // the application has handed over, the bootloader waits for its start
    Bootloader,
  };

  void OnApplicationFrame(const CanMessage& frame, FrameSink& bus);
  void OnRegistration(FrameSink& bus);
  void OnAssignId(const CanMessage& frame, FrameSink& bus);
  void OnRead(uint16_t parameter, FrameSink& bus);
  void OnWrite(uint16_t parameter, uint32_t value, FrameSink& bus);
  void OnBootloaderFrame(const CanMessage& frame, FrameSink& bus);
  void OnHexLineFrame(const CanMessage& frame, FrameSink& bus);
  bool ProgramHexLine();
  bool HasValidApplication() const;
  void StartApplication();
  void RunActions(const std::vector<NodeAction>& actions, std::chrono::milliseconds delay, FrameSink& bus);
  void SendText(const std::string& text, std::chrono::milliseconds delay, FrameSink& bus);

  CanMessage Answer(uint16_t parameter, uint8_t command, uint32_t value) const;
  CanMessage Unsolicited(uint16_t parameter, uint8_t command) const;

  const NodeConfig FConfig;
  uint8_t FId = 0;  // 0 until the registration gives one
  uint8_t FStatus;
  uint32_t FFirmware;
  std::map<uint16_t, uint32_t> FValues;
  Mode FMode = Mode::Application;

  // The bootloader's flash and the hex line it is receiving.
  std::map<uint32_t, uint8_t> FFlash;
  bool FImageEnded = false;
  uint32_t FAddressBase = 0;
  std::vector<uint8_t> FLine;
  size_t FLineLength = 0;
  uint8_t FLineSequence = 0;
  bool FLineOpen = false;
};

}  // namespace brinlok::sim
