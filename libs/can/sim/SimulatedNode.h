#pragma once
// One simulated node: it registers, answers parameter reads and writes as its configuration
// says, sends status, values, errors and texts on its own, and has a bootloader that takes a
// new application line by line. Its moves take their time, its heartbeats come on their own,
// and faults switched from outside change its parameters.

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "libs/can/include/BrinlokApi.h"
#include "libs/can/sim/SimulatedBus.h"
#include "libs/can/sim/SimulationConfig.h"

namespace brinlok::sim {

class SimulatedNode {
 public:
  // `speed` divides the time of every move.
  explicit SimulatedNode(const NodeConfig& config, double speed = 1.0);

  void OnFrame(const CanMessage& frame, FrameSink& bus);
  // Sends the heartbeats that are due and follows the faults that came or went. Silent until
  // the node has its id.
  void Tick(SimClock::time_point now, const std::set<std::string>& faults, FrameSink& bus);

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
  void SendValue(uint16_t parameter, FrameSink& bus);
  // Tells the simulated bench the parameter's value when the configuration binds it to a state.
  void PublishIfBound(uint16_t parameter);
  // Takes the bench's states into the parameters that read them; sends those that changed when
  // `bus` is given.
  void ReadBench(FrameSink* bus);
  std::chrono::milliseconds MoveTime(const ParameterConfig& p, uint32_t from, uint32_t to) const;

  const NodeConfig FConfig;
  const double FSpeed;
  std::map<uint16_t, SimClock::time_point> FNextBeat;
  // The faults on now, with the value each parameter had before.
  std::map<std::string, std::vector<uint32_t>> FFaultSaved;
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
