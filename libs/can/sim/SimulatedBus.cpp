#include "libs/can/sim/SimulatedBus.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "libs/can/sim/BenchLink.h"
#include "libs/can/sim/SimulatedNode.h"

namespace brinlok::sim {

namespace {
constexpr auto kFaultFileReadPeriod = std::chrono::milliseconds(100);
}

FaultSwitch::FaultSwitch() {
  if (const char* list = std::getenv("VESKARON_SIM_FAULTS")) FActive = ParseList(list);
  if (const char* file = std::getenv("VESKARON_SIM_FAULT_FILE"); file != nullptr && *file != '\0')
    FFile = std::filesystem::path(file);
}

std::set<std::string> FaultSwitch::ParseList(std::string_view text) {
  std::set<std::string> faults;
  std::string name;
  auto take = [&] {
    if (!name.empty()) faults.insert(name);
    name.clear();
  };
  for (char c : text) {
    if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n')
      take();
    else
      name += c;
  }
  take();
  return faults;
}

const std::set<std::string>& FaultSwitch::Active(SimClock::time_point now) {
  if (!FFile || now < FNextRead) return FActive;
  FNextRead = now + kFaultFileReadPeriod;
  std::ifstream in(*FFile, std::ios::binary);
  if (!in) {
    FActive.clear();
    return FActive;
  }
  std::ostringstream text;
  text << in.rdbuf();
  FActive = ParseList(text.str());
  return FActive;
}

SimulatedBus::SimulatedBus(const std::vector<NodeConfig>& nodes, double speed) {
  ForgetBenchOptics();
  for (const NodeConfig& node : nodes) FNodes.push_back(std::make_unique<SimulatedNode>(node, speed));
}

SimulatedBus::~SimulatedBus() = default;

void SimulatedBus::Transmit(const CanMessage& frame) {
  for (const auto& node : FNodes) node->OnFrame(frame, *this);
}

size_t SimulatedBus::Collect(CanMessage* frames, size_t limit) {
  SimClock::time_point now = SimClock::now();
  const std::set<std::string>& faults = FFaults.Active(now);
  for (const auto& node : FNodes) node->Tick(now, faults, *this);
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
