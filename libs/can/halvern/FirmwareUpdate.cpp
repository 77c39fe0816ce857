// Replacing a node's firmware: the application hands over to its bootloader, which erases the
// application, takes the new one line by line from a hex file and starts it.

#include <algorithm>
#include <filesystem>

#include "libs/can/halvern/CanManagement.h"
#include "libs/can/halvern/ErrorTable.h"
#include "libs/can/halvern/NodeProtocol.h"
#include "platform/Cp1252.h"

namespace halvern {

using namespace std::chrono_literals;

namespace {

constexpr auto kAnswerTimeout = 2000ms;
constexpr int kBootloaderStartAttempts = 2;
constexpr uint8_t kBootloaderCommand = CMD_WRITE | CMD_ACK | CMD_DONE;

CanMessage BootloaderFrame(uint8_t node, uint16_t parameter) {
  return MakeFrame(MakeIdentifier(kMasterNode, node, parameter), kBootloaderCommand);
}

}  // namespace

int32_t CanManagement::StartFirmwareUpdate(uint8_t node, const char* path) {
  if (path == nullptr) return HALVERN_NULL_POINTER;
  std::vector<HexLine> lines;
  std::string problem;
  HexFileResult file = ReadHexFile(std::filesystem::path(vsk::Cp1252ToUtf8(path)), lines, problem);
  if (file == HexFileResult::CannotOpen) return HALVERN_CANNOT_OPEN_FILE;
  if (!FOpen) return HALVERN_NOT_OPEN;
  if (!FRegistered) return HALVERN_REGISTRATION_IN_PROGRESS;
  if (node < kFirstNodeId || node > kNodeIdLimit) return HALVERN_INVALID_CAN_ID;
  if (!IsRegisteredNode(node)) return HALVERN_UNKNOWN_CAN_ID;
  // A broken file is refused while the node still runs its application.
  if (file == HexFileResult::Corrupt) {
    FCallbacks.Log(LogError, "Firmware update of node %d refused: %s", node, problem.c_str());
    return HALVERN_CORRUPT_HEX_FILE;
  }

  std::lock_guard updating(FFirmwareLock);
  CanMessage enter = MakeFrame(MakeIdentifier(kMasterNode, node, ENTER_BOOTLOADER), CMD_WRITE | CMD_ACK);
  SetDataWord(enter, kEnterBootloaderGuard);
  if (int32_t r = SendFrame(enter); r != 0) return r;

  FFirmwareAnswerEvent.Reset();
  SetOperatingState(FW_UPDATE);
  int32_t result = RunFirmwareUpdate(node, lines);
  SetOperatingState(OPERATING);
  return result;
}

int32_t CanManagement::SendBootloaderMessage(uint8_t node, uint16_t phase, const CanMessage& frame) {
  FUpdateNode = node;
  FUpdatePhase = phase;
  return SendFrame(frame);
}

bool CanManagement::WaitForFirmwareAnswer() {
  bool answered = FFirmwareAnswerEvent.WaitFor(kAnswerTimeout);
  FFirmwareAnswerEvent.Reset();
  return answered;
}

void CanManagement::OnFirmwareAnswer(const CanMessage& frame) {
  uint16_t phase = FUpdatePhase;
  if (SourceOf(frame.Identifier) != FUpdateNode || ParameterOf(frame.Identifier) != phase) return;
  // Only the application start counts an error answer: it means the start failed.
  if ((frame.Data[0] & CMD_ERROR) != 0 && phase != FW_START_APP) return;
  FFirmwareAnswerEvent.Set();
}

int32_t CanManagement::RunFirmwareUpdate(uint8_t node, const std::vector<HexLine>& lines) {
  auto fail = [&](const char* text, int32_t code) {
    FCallbacks.ReportProgress(node, text, 0);
    return code;
  };

  CanMessage start = BootloaderFrame(node, FW_START_BOOTLOADER);
  SetDataWord(start, kStartBootloaderGuard);
  start.Data[5] = kStartBootloaderGuard16 & 0xFF;
  start.Data[6] = kStartBootloaderGuard16 >> 8;
  start.Data[7] = kStartBootloaderGuard8;
  int32_t result = HALVERN_RESPONSE_TIMEOUT;
  for (int attempt = 0; attempt < kBootloaderStartAttempts; ++attempt) {
    result = SendBootloaderMessage(node, FW_START_BOOTLOADER, start);
    if (result != HALVERN_OK) break;
    if (WaitForFirmwareAnswer()) break;
    result = HALVERN_RESPONSE_TIMEOUT;
  }
  if (result != HALVERN_OK) return fail("Error: Cannot start bootloader", result);
  FCallbacks.ReportProgress(node, "Bootloader is started", 0);

  result = SendBootloaderMessage(node, FW_ERASE, BootloaderFrame(node, FW_ERASE));
  if (result == HALVERN_OK && !WaitForFirmwareAnswer()) result = HALVERN_RESPONSE_TIMEOUT;
  if (result != HALVERN_OK) return fail("Error: Cannot delete existing firmware", result);
  FCallbacks.ReportProgress(node, "Firmware erase successfully", 0);
  FCallbacks.ReportProgress(node, "Start firmware update", 0);

  result = SendHexFile(node, lines);
  if (result != HALVERN_OK) return fail("Error: while firmware update", result);
  FCallbacks.ReportProgress(node, "Firmware update was successful", 100);

  // Silence means the new application runs; an answer comes from a bootloader that could not
  // start it.
  result = SendBootloaderMessage(node, FW_START_APP, BootloaderFrame(node, FW_START_APP));
  if (result == HALVERN_OK && WaitForFirmwareAnswer()) result = HALVERN_BOOTLOADER_CANNOT_START_APP;
  if (result != HALVERN_OK) return fail("Error: while starting new firmware", result);
  FCallbacks.ReportProgress(node, "New firmware started successfully", 100);
  return HALVERN_OK;
}

int32_t CanManagement::SendHexFile(uint8_t node, const std::vector<HexLine>& lines) {
  // Progress advances by one percent every hundredth of the lines, every line for short files.
  size_t step = std::max<size_t>(1, lines.size() / 100);
  uint8_t percent = 0;
  FUpdatePhase = FW_DATA;
  for (size_t done = 0; done < lines.size(); ++done) {
    const HexLine& line = lines[done];
    CanMessage header = BootloaderFrame(node, FW_DATA);
    std::copy(std::begin(TextHeaderMarker), std::end(TextHeaderMarker), header.Data + 1);
    header.Data[7] = line.Length;
    if (int32_t r = SendBootloaderMessage(node, FW_DATA, header); r != 0) return r;
    for (size_t offset = 0, sequence = 0; offset < line.Length; offset += kBytesPerDataFrame, ++sequence) {
      CanMessage data = BootloaderFrame(node, FW_DATA);
      data.Data[1] = static_cast<uint8_t>(sequence);
      std::copy_n(line.Bytes + offset, std::min<size_t>(kBytesPerDataFrame, line.Length - offset),
                  data.Data + 2);
      if (int32_t r = SendFrame(data); r != 0) return r;
    }
    if (!WaitForFirmwareAnswer()) return HALVERN_RESPONSE_TIMEOUT;
    if ((done + 1) % step == 0) {
      if (percent < 100) ++percent;
      FCallbacks.ReportProgress(node, "", percent);
    }
  }
  return HALVERN_OK;
}

}  // namespace halvern
