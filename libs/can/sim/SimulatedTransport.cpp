/*
 * Puts simulated bridges behind the USB transport interface, so that they are listed and opened as
 * USB devices are. The configuration is parsed once, and each bridge it describes becomes one
 * shared object. Listing gives paths made from a bridge's index, and opening looks the path up and
 * wraps that bridge in a handle. Handles share the bridge, so dropping one leaves its state for
 * the next opening.
 */
#include "libs/can/sim/SimulatedTransport.h"

#include "libs/can/brinlok/BridgeProtocol.h"
#include "libs/can/sim/BenchLink.h"
#include "libs/can/sim/SimulatedBridge.h"

namespace brinlok::sim {
namespace {

constexpr const char* kPathPrefix = "sim:";

// One opening of a simulated bridge; the bridge and its bus live as long as the transport.
class SimulatedBridgeHandle : public UsbDevice {
 public:
  explicit SimulatedBridgeHandle(std::shared_ptr<SimulatedBridge> bridge) : FBridge(std::move(bridge)) {}
  int ControlTransfer(const SetupPacket& setup, uint8_t* data) override {
    TellBenchEntered("bridge.ControlTransfer");
    return FBridge->ControlTransfer(setup, data);
  }

 private:
  std::shared_ptr<SimulatedBridge> FBridge;
};

class SimulatedTransport : public UsbTransport {
 public:
  explicit SimulatedTransport(const SimulationConfig& config) {
    for (const BridgeConfig& bridge : config.Bridges)
      FBridges.push_back(std::make_shared<SimulatedBridge>(bridge));
  }

  std::vector<std::string> ListDevices(uint16_t vendorId, uint16_t productId, size_t limit) override {
    TellBenchEntered("bridge.ListDevices");
    std::vector<std::string> paths;
    // Any other vendor and product pair gets an empty list, as if no such device were plugged in.
    if (vendorId != kBridgeVendorId || productId != kBridgeProductId) return paths;
    // Paths are "sim:0", "sim:1" and so on, in file order; `limit` shortens the list, not what
    // Open accepts.
    for (size_t i = 0; i < FBridges.size() && i < limit; ++i)
      paths.push_back(kPathPrefix + std::to_string(i));
    return paths;
  }

  std::unique_ptr<UsbDevice> Open(const std::string& path) override {
    TellBenchEntered("bridge.Open");
    for (size_t i = 0; i < FBridges.size(); ++i)
      if (path == kPathPrefix + std::to_string(i))
        return std::make_unique<SimulatedBridgeHandle>(FBridges[i]);
    // No bridge has this path, such as "sim:2" when there are two.
    return nullptr;
  }

 private:
  std::vector<std::shared_ptr<SimulatedBridge>> FBridges;
};

}  // namespace

std::unique_ptr<UsbTransport> CreateSimulatedTransport(const std::filesystem::path& config,
                                                       std::string& error) {
  SimulationConfig parsed;
  if (!LoadSimulationConfig(config, parsed, error)) return nullptr;
  return std::make_unique<SimulatedTransport>(parsed);
}

}  // namespace brinlok::sim
