#include "libs/can/sim/SimulatedNode.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "libs/can/halvern/NodeProtocol.h"

namespace brinlok::sim {

using namespace halvern;
using std::chrono::milliseconds;

namespace {

// Node error codes the simulated firmware answers with.
constexpr uint32_t kNodeFormatError = 7;    // hex line malformed
constexpr uint32_t kNodeNoApplication = 8;  // no valid application in flash
constexpr uint32_t kNodeUnknownParameter = 12;
constexpr uint32_t kNodeNoAccessRight = 13;
constexpr uint32_t kNodeOutOfRange = 14;

constexpr uint8_t kWriteAcknowledged = kWriteAnswer | CMD_ACK;
constexpr uint8_t kWriteDone = kWriteAnswer | CMD_DONE;
constexpr uint8_t kWriteFailed = kWriteAnswer | CMD_ACK | CMD_ERROR;
constexpr uint8_t kBootloaderDone = kWriteAnswer | CMD_ACK | CMD_DONE;
constexpr uint8_t kBootloaderFailed = kWriteAnswer | CMD_ACK | CMD_DONE | CMD_ERROR;
constexpr uint8_t kReadValue = kReadAnswer | CMD_ACK;
constexpr uint8_t kReadFailed = kReadAnswer | CMD_ACK | CMD_ERROR;
constexpr uint8_t kNodeError = CMD_UNSOLICITED | CMD_ERROR;
constexpr uint8_t kNodeText = CMD_UNSOLICITED | CMD_ERROR | CMD_TEXT;

enum HexRecordType : uint8_t { kData = 0, kEndOfFile = 1, kSegmentAddress = 2, kLinearAddress = 4 };

}  // namespace

SimulatedNode::SimulatedNode(const NodeConfig& config, double speed)
    : FConfig(config), FSpeed(speed > 0 ? speed : 1.0), FStatus(config.Status), FFirmware(config.Firmware) {
  for (const auto& [number, parameter] : FConfig.Parameters) FValues[number] = parameter.Value;
}

void SimulatedNode::PublishIfBound(uint16_t parameter) {
  auto binding = FConfig.Bench.find(parameter);
  if (binding != FConfig.Bench.end())
    PublishToBench(binding->second, static_cast<int32_t>(FValues[parameter]));
}

void SimulatedNode::ReadBench(FrameSink* bus) {
  for (const auto& [parameter, reading] : FConfig.BenchReads) {
    int32_t value = 0;
    if (!ReadFromBench(reading, value)) continue;
    uint32_t& held = FValues[parameter];
    if (held == static_cast<uint32_t>(value)) continue;
    held = static_cast<uint32_t>(value);
    if (bus != nullptr) SendValue(parameter, *bus);
  }
}

void SimulatedNode::SendValue(uint16_t parameter, FrameSink& bus) {
  CanMessage frame = Unsolicited(parameter, CMD_UNSOLICITED);
  SetDataWord(frame, FValues[parameter]);
  bus.Post(frame, milliseconds(0));
}

void SimulatedNode::Tick(SimClock::time_point now, const std::set<std::string>& faults, FrameSink& bus) {
  if (FId == 0 || FMode != Mode::Application) return;
  ReadBench(&bus);
  for (const auto& [name, changes] : FConfig.Faults) {
    const bool on = faults.count(name) != 0;
    auto saved = FFaultSaved.find(name);
    if (on && saved == FFaultSaved.end()) {
      std::vector<uint32_t>& before = FFaultSaved[name];
      for (const FaultConfig& change : changes) {
        before.push_back(FValues[change.Parameter]);
        FValues[change.Parameter] = change.Value;
        PublishIfBound(change.Parameter);
        SendValue(change.Parameter, bus);
      }
    } else if (!on && saved != FFaultSaved.end()) {
      // In reverse, so that two changes of one parameter end where it started.
      for (size_t i = changes.size(); i-- > 0;) {
        FValues[changes[i].Parameter] = saved->second[i];
        PublishIfBound(changes[i].Parameter);
        SendValue(changes[i].Parameter, bus);
      }
      FFaultSaved.erase(saved);
    }
  }
  const bool stopped = faults.count("heartbeat") != 0;
  for (const auto& [parameter, period] : FConfig.HeartbeatMs) {
    auto next = FNextBeat.find(parameter);
    if (next == FNextBeat.end()) next = FNextBeat.emplace(parameter, now).first;
    if (now < next->second) continue;
    next->second = now + milliseconds(period);
    if (!stopped) SendValue(parameter, bus);
  }
}

milliseconds SimulatedNode::MoveTime(const ParameterConfig& p, uint32_t from, uint32_t to) const {
  if (!p.Speed) return milliseconds(0);
  const double distance = std::abs(static_cast<double>(static_cast<int32_t>(to)) - static_cast<int32_t>(from));
  return milliseconds(static_cast<int64_t>(std::llround(distance * 1000.0 / (*p.Speed * FSpeed))));
}

CanMessage SimulatedNode::Answer(uint16_t parameter, uint8_t command, uint32_t value) const {
  CanMessage frame = MakeFrame(MakeIdentifier(FId, kMasterNode, parameter) & ~kMasterBit, command);
  SetDataWord(frame, value);
  return frame;
}

CanMessage SimulatedNode::Unsolicited(uint16_t parameter, uint8_t command) const {
  return MakeFrame(MakeIdentifier(FId, kAllNodes, parameter) & ~kMasterBit, command);
}

void SimulatedNode::OnFrame(const CanMessage& frame, FrameSink& bus) {
  if (frame.Length != 8 || (frame.Data[0] & CMD_RESPONSE) != 0) return;  // only requests of the master
  if (FMode == Mode::Application)
    OnApplicationFrame(frame, bus);
  else
    OnBootloaderFrame(frame, bus);
}

void SimulatedNode::OnApplicationFrame(const CanMessage& frame, FrameSink& bus) {
  uint8_t destination = DestinationOf(frame.Identifier);
  uint16_t parameter = ParameterOf(frame.Identifier);
  bool write = (frame.Data[0] & CMD_WRITE) != 0;
  if (destination == kAllNodes) {
    if (parameter == REGISTRATION && write) OnRegistration(bus);
    if (parameter == ASSIGN_ID && write) OnAssignId(frame, bus);
    return;
  }
  if (FId == 0 || destination != FId) return;
  if (!write) {
    OnRead(parameter, bus);
  } else if (parameter == ENTER_BOOTLOADER && FConfig.Bootloader) {
    // The application hands over without an answer.
    if (DataWord(frame) == kEnterBootloaderGuard) FMode = Mode::BootloaderWaiting;
  } else {
    OnWrite(parameter, DataWord(frame), bus);
  }
}

void SimulatedNode::OnRegistration(FrameSink& bus) {
  FId = 0;  // a new registration hands out new ids
  CanMessage frame = Answer(REGISTRATION, kWriteAcknowledged, FConfig.Serial);
  frame.Data[5] = FConfig.InterfaceId;
  bus.Post(frame, milliseconds(0));
}

void SimulatedNode::OnAssignId(const CanMessage& frame, FrameSink& bus) {
  if (DataWord(frame) != FConfig.Serial) return;
  FId = frame.Data[7];
  // The bench learns the device's state when the device joins the bus.
  for (const auto& entry : FConfig.Bench) PublishIfBound(entry.first);
  if (!FConfig.Confirm) return;
  CanMessage answer = Answer(ASSIGN_ID, kWriteAcknowledged, 0);
  answer.Data[1] = FConfig.DeviceClass;
  answer.Data[2] = FConfig.SubClass;
  SetDataWord(answer, FConfig.ABASNr, 3);
  answer.Data[7] = FStatus;
  bus.Post(answer, milliseconds(0));
}

void SimulatedNode::OnRead(uint16_t parameter, FrameSink& bus) {
  if (FConfig.FirmwareParameter == parameter) {
    bus.Post(Answer(parameter, kReadValue, FFirmware), milliseconds(0));
    return;
  }
  auto config = FConfig.Parameters.find(parameter);
  if (config == FConfig.Parameters.end()) {
    bus.Post(Answer(parameter, kReadFailed, kNodeUnknownParameter), milliseconds(0));
    return;
  }
  const ParameterConfig& p = config->second;
  if (p.Silent) return;
  // A read is answered with what the sensor sees now, not with its last sent reading.
  if (FConfig.BenchReads.count(parameter) != 0) ReadBench(nullptr);
  milliseconds delay(p.ReadMs);
  if (p.Error)
    bus.Post(Answer(parameter, kReadFailed, *p.Error), delay);
  else
    bus.Post(Answer(parameter, kReadValue, FValues[parameter]), delay);
}

void SimulatedNode::OnWrite(uint16_t parameter, uint32_t value, FrameSink& bus) {
  auto config = FConfig.Parameters.find(parameter);
  if (config == FConfig.Parameters.end()) {
    uint32_t code = FConfig.FirmwareParameter == parameter ? kNodeNoAccessRight : kNodeUnknownParameter;
    bus.Post(Answer(parameter, kWriteFailed, code), milliseconds(0));
    return;
  }
  const ParameterConfig& p = config->second;
  if (p.Silent || !p.Ack) return;
  auto signedValue = static_cast<int32_t>(value);
  std::optional<uint32_t> error = p.Error;
  if (!error && p.ReadOnly) error = kNodeNoAccessRight;
  if (!error && ((p.Min && signedValue < *p.Min) || (p.Max && signedValue > *p.Max))) error = kNodeOutOfRange;
  if (error) {
    bus.Post(Answer(parameter, kWriteFailed, *error), milliseconds(0));
    return;
  }
  const milliseconds move = MoveTime(p, FValues[parameter], value);
  FValues[parameter] = value;
  PublishIfBound(parameter);
  bus.Post(Answer(parameter, kWriteAcknowledged, value), milliseconds(0));
  milliseconds delay = milliseconds(p.DoneMs) + move;
  if (p.Done) bus.Post(Answer(parameter, kWriteDone, value), delay);
  auto actions = FConfig.OnWrite.find(parameter);
  if (actions != FConfig.OnWrite.end()) RunActions(actions->second, delay, bus);
}

void SimulatedNode::RunActions(const std::vector<NodeAction>& actions, milliseconds delay, FrameSink& bus) {
  for (const NodeAction& action : actions) {
    switch (action.What) {
      case NodeAction::Status: {
        FStatus = static_cast<uint8_t>(action.Code);
        CanMessage frame = Unsolicited(NODE_STATUS, CMD_UNSOLICITED);
        frame.Data[1] = FStatus;
        bus.Post(frame, delay);
        break;
      }
      case NodeAction::Value: {
        CanMessage frame = Unsolicited(action.Parameter, CMD_UNSOLICITED);
        SetDataWord(frame, FValues[action.Parameter]);
        bus.Post(frame, delay);
        break;
      }
      case NodeAction::Error: {
        CanMessage frame = Unsolicited(action.Parameter, kNodeError);
        SetDataWord(frame, action.Code);
        bus.Post(frame, delay);
        break;
      }
      case NodeAction::Text:
        SendText(action.Message, delay, bus);
        break;
      case NodeAction::Raw:
        bus.Post(action.Frame, delay);
        break;
    }
  }
}

void SimulatedNode::SendText(const std::string& text, milliseconds delay, FrameSink& bus) {
  CanMessage header = Unsolicited(ERRORSTRING, kNodeText);
  std::copy(std::begin(TextHeaderMarker), std::end(TextHeaderMarker), header.Data + 1);
  header.Data[7] = static_cast<uint8_t>(text.size());
  bus.Post(header, delay);
  for (size_t offset = 0, sequence = 0; offset < text.size(); offset += kBytesPerDataFrame, ++sequence) {
    CanMessage frame = Unsolicited(ERRORSTRING, kNodeText);
    frame.Data[1] = static_cast<uint8_t>(sequence);
    size_t count = std::min(kBytesPerDataFrame, text.size() - offset);
    std::copy_n(text.begin() + offset, count, frame.Data + 2);
    bus.Post(frame, delay);
  }
}

void SimulatedNode::OnBootloaderFrame(const CanMessage& frame, FrameSink& bus) {
  if (FId == 0 || DestinationOf(frame.Identifier) != FId || (frame.Data[0] & CMD_WRITE) == 0) return;
  uint16_t parameter = ParameterOf(frame.Identifier);
  if (parameter == FW_START_BOOTLOADER) {
    bool guarded = DataWord(frame) == kStartBootloaderGuard &&
                   (frame.Data[5] | frame.Data[6] << 8) == kStartBootloaderGuard16 &&
                   frame.Data[7] == kStartBootloaderGuard8;
    if (!guarded) return;
    FMode = Mode::Bootloader;
    bus.Post(Answer(parameter, kBootloaderDone, 0), milliseconds(0));
    return;
  }
  if (FMode != Mode::Bootloader) return;
  switch (parameter) {
    case FW_ERASE:
      FFlash.clear();
      FImageEnded = false;
      FAddressBase = 0;
      bus.Post(Answer(parameter, kBootloaderDone, 0), milliseconds(FConfig.EraseMs));
      break;
    case FW_DATA:
      OnHexLineFrame(frame, bus);
      break;
    case FW_START_APP:
      if (HasValidApplication())
        StartApplication();  // the application runs and the bootloader stays silent
      else
        bus.Post(Answer(parameter, kBootloaderFailed, kNodeNoApplication), milliseconds(0));
      break;
    default:
      break;
  }
}

void SimulatedNode::OnHexLineFrame(const CanMessage& frame, FrameSink& bus) {
  if (HasTextHeader(frame)) {
    FLine.clear();
    FLineLength = frame.Data[7];
    FLineSequence = 0;
    FLineOpen = FLineLength > 0;
    return;
  }
  if (!FLineOpen) return;
  if (frame.Data[1] != FLineSequence) {
    FLineOpen = false;
    bus.Post(Answer(FW_DATA, kBootloaderFailed, kNodeFormatError), milliseconds(0));
    return;
  }
  size_t count = std::min(kBytesPerDataFrame, FLineLength - FLine.size());
  FLine.insert(FLine.end(), frame.Data + 2, frame.Data + 2 + count);
  ++FLineSequence;
  if (FLine.size() < FLineLength) return;
  FLineOpen = false;
  bool programmed = ProgramHexLine();
  bus.Post(
      Answer(FW_DATA, programmed ? kBootloaderDone : kBootloaderFailed, programmed ? 0 : kNodeFormatError),
      milliseconds(0));
}

// One record of the hex format: count, address, type, data, checksum.
bool SimulatedNode::ProgramHexLine() {
  const std::vector<uint8_t>& r = FLine;
  if (r.size() < 5 || r[0] + 5u != r.size()) return false;
  if (std::accumulate(r.begin(), r.end(), 0u) % 256 != 0) return false;
  uint32_t address = r[1] << 8 | r[2];
  switch (r[3]) {
    case kData:
      for (size_t i = 0; i < r[0]; ++i) FFlash[FAddressBase + address + i] = r[4 + i];
      return true;
    case kEndOfFile:
      FImageEnded = true;
      return true;
    case kSegmentAddress:
      if (r[0] != 2) return false;
      FAddressBase = (r[4] << 8 | r[5]) << 4;
      return true;
    case kLinearAddress:
      if (r[0] != 2) return false;
      FAddressBase = static_cast<uint32_t>(r[4] << 8 | r[5]) << 16;
      return true;
    default:
      return true;  // start addresses: nothing to program
  }
}

bool SimulatedNode::HasValidApplication() const {
  return FImageEnded && !FFlash.empty();
}

// The new application reports the version word at the start of its image.
void SimulatedNode::StartApplication() {
  uint32_t start = FFlash.begin()->first;
  uint32_t version = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    auto byte = FFlash.find(start + i);
    version |= static_cast<uint32_t>(byte != FFlash.end() ? byte->second : 0xFF) << (8 * i);
  }
  FFirmware = version;
  FMode = Mode::Application;
}

}  // namespace brinlok::sim
