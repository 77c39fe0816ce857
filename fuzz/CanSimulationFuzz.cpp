// The configuration ".cansim" of the simulated USB-to-CAN bridges: a text parses, or fails
// with the line and the fault; it never throws.

#include "fuzz/FuzzSupport.h"
#include "libs/can/sim/SimulationConfig.h"

namespace vsk::fuzz {

int FuzzCanSimulation(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  AllocationBound bound(size);
  brinlok::sim::SimulationConfig config;
  std::string error;
  const bool parsed = NoThrow("parsing a simulation",
                              [&] { return brinlok::sim::ParseSimulationConfig(text, config, error); });
  Check(parsed || error.starts_with("line ") || error.starts_with("node "),
        "a simulation that does not parse names the line or the node: " + error);
  if (!parsed) return 0;
  for (const brinlok::sim::BridgeConfig& bridge : config.Bridges)
    for (const auto& [id, field] : bridge.Fields)
      Check(!field.Data.empty() && field.Data.size() <= 61, "a bridge field holds 1 to 61 bytes");
  return 0;
}

}  // namespace vsk::fuzz
