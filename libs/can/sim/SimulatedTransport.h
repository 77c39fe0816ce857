#pragma once
// The simulated bridges, chosen in place of USB when the simulation's configuration file is named.

#include <filesystem>
#include <memory>
#include <string>

#include "libs/can/brinlok/UsbTransport.h"

namespace brinlok::sim {

// Builds the bridges and buses the file describes; null, with `error` saying why, when the file
// cannot be read or is malformed.
std::unique_ptr<UsbTransport> CreateSimulatedTransport(const std::filesystem::path& config,
                                                       std::string& error);

}  // namespace brinlok::sim
