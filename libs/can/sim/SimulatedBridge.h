#pragma once
// A simulated USB-to-CAN bridge as the bridge library sees it through USB: its descriptors, its
// fields and status, and the frames it carries to and from its simulated bus.

#include <cstdint>
#include <map>
#include <mutex>

#include "libs/can/brinlok/UsbTransport.h"
#include "libs/can/sim/SimulatedBus.h"
#include "libs/can/sim/SimulationConfig.h"

namespace brinlok::sim {

class SimulatedBridge {
 public:
  explicit SimulatedBridge(const BridgeConfig& config);

  // Serves one control transfer as the bridge firmware would; -1 stalls it.
  int ControlTransfer(const SetupPacket& setup, uint8_t* data);

 private:
  // Status bytes of the last command.
  enum Status : uint8_t {
    kStatusOk = 0,
    kStatusUnknownField = 1,
    kStatusBadRequest = 2,
    kStatusReadOnly = 3
  };

  int GetDescriptor(const SetupPacket& setup, uint8_t* data) const;
  int VendorRequest(const SetupPacket& setup, uint8_t* data);
  int ReadFrames(uint8_t* block);
  int WriteFrames(const uint8_t* block);
  int ReadField(uint16_t field, uint8_t* block);
  int WriteField(uint16_t field, const uint8_t* block);

  std::mutex FLock;
  const BridgeConfig FConfig;
  std::map<uint16_t, FieldConfig> FFields;
  uint8_t FLastStatus = kStatusOk;
  SimulatedBus FBus;
};

}  // namespace brinlok::sim
