#include "libs/can/halvern/CanManagement.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "libs/can/halvern/ErrorTable.h"
#include "libs/can/halvern/NodeProtocol.h"

namespace halvern {

using namespace std::chrono_literals;

namespace {

constexpr uint32_t kAcceptedBrinlokVersion = 0x0001;  // top byte 0, next byte 1
constexpr auto kThreadStartTimeout = 10000ms;
constexpr auto kCollectAnswers = 3s;
constexpr auto kConfirmationPerNode = 100ms;
constexpr auto kAssignmentPause = 20ms;
constexpr auto kTick = 200ms;
constexpr int32_t kRegistrationStopped = -1;

// Set on the library's own threads and the bridge library's receive thread: a caller's callback
// there may call back in while another thread holds the lifecycle lock and waits for it.
thread_local bool tOnLibraryThread = false;

// The quiet time that ends the simulated bus's registration, when it names one: the window then
// closes that long after the last answer (or the call, when none came), and 3 s after the call at
// the latest. The bridge's receive thread hands on one answer per cycle of a millisecond or more,
// so a bus of a few dozen nodes takes a few dozen cycles, which a loaded machine stretches well
// past a short window counted from the call.
std::optional<std::chrono::milliseconds> SimulatedQuietWindow() {
  const char* simulation = std::getenv(kCanSimulationVariable);
  const char* window = std::getenv(kSimulatedRegistrationWindowVariable);
  if (simulation == nullptr || *simulation == 0 || window == nullptr) return std::nullopt;
  char* end = nullptr;
  const long ms = std::strtol(window, &end, 10);
  if (end == window || *end != 0 || ms <= 0 || ms > 3000) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

bool LockLifecycle(std::unique_lock<std::recursive_mutex>& lock) {
  if (tOnLibraryThread) return lock.try_lock();
  lock.lock();
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Callbacks of the caller

void CallerCallbacks::ReportDone(uint8_t node, uint32_t requestId, const uint8_t* value, uint8_t size) const {
  if (SetDoneCallback callback = SetDone.load()) callback(node, static_cast<int32_t>(requestId), value, size);
}

void CallerCallbacks::ReportError(uint32_t requestId, int32_t code) const {
  if (SetErrorCallback callback = SetError.load()) callback(static_cast<int32_t>(requestId), code);
}

void CallerCallbacks::ReportValue(uint8_t node, uint16_t parameter, const uint8_t* value,
                                  uint8_t size) const {
  if (AutoCallback callback = Auto.load()) callback(node, parameter, value, size);
}

void CallerCallbacks::ReportNodeError(uint8_t node, uint16_t parameter, int32_t code) const {
  if (AutoErrorCallback callback = AutoError.load()) callback(node, parameter, code);
}

void CallerCallbacks::ReportProgress(uint8_t node, const char* text, uint8_t percent) const {
  if (FwUpdateInfoCallback callback = FwUpdateInfo.load()) callback(node, text, percent);
}

void CallerCallbacks::Log(int32_t level, const char* format, ...) const {
  LogOutputCallback callback = LogOutput.load();
  if (callback == nullptr) return;
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  callback(level, text);
}

DeferredReports::~DeferredReports() {
  for (const Event& e : FEvents) {
    if (!e.IsLog) {
      FCallbacks.ReportError(e.RequestId, e.Code);
    } else if (LogOutputCallback callback = FCallbacks.LogOutput.load()) {
      callback(e.Code, e.Text.c_str());
    }
  }
}

void DeferredReports::Log(int32_t level, const char* format, ...) {
  if (FCallbacks.LogOutput.load() == nullptr) return;
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  FEvents.push_back({true, 0, level, text});
}

// ---------------------------------------------------------------------------------------------
// Library

CanManagement& CanManagement::Instance() {
  static CanManagement library;
  return library;
}

CanManagement::~CanManagement() {
  // No thread of this library may outlive its code.
  CloseOpenInterface();
}

int32_t CanManagement::GetBrinlokVersion(uint32_t& version) {
  std::lock_guard lock(FBridgeLock);
  return BridgeCode(BRINLOK_GetLibraryVersion(&version));
}

int32_t CanManagement::GetErrorText(int32_t code, char* text, uint16_t* length) {
  const ErrorEntry* entry = FindErrorEntry(code);
  if (entry == nullptr) return HALVERN_NO_ERROR_TEXT;
  if (text == nullptr || length == nullptr) {
    if (length != nullptr) *length = kHalvernErrorTextSize;
    return HALVERN_NULL_POINTER;
  }
  char bridgeText[kBrinlokErrorTextSize] = {};
  const char* message = entry->Text;
  int32_t result = HALVERN_OK;
  if (message == nullptr) {
    uint16_t bridgeLength = 0;
    int32_t r;
    {
      std::lock_guard lock(FBridgeLock);
      r = BRINLOK_GetErrorText(entry->BridgeCode, bridgeText, &bridgeLength);
    }
    if (r == BRINLOK_UNASSIGNED_POINTER)
      result = HALVERN_NULL_POINTER;
    else if (r != BRINLOK_OK)
      result = HALVERN_NO_ERROR_TEXT;
    message = bridgeText;
  }
  if (result == HALVERN_OK && *length > 0) {
    // Never more than the caller's buffer holds.
    size_t count = std::min<size_t>(std::strlen(message), *length - 1u);
    std::memcpy(text, message, count);
    text[count] = '\0';
  }
  *length = kHalvernErrorTextSize;
  return result;
}

int32_t CanManagement::GetInterfaceCount(int32_t* count) {
  std::unique_lock lifecycle(FLifecycleLock, std::defer_lock);
  if (!LockLifecycle(lifecycle)) return BridgeCode(BRINLOK_ALREADY_OPEN);  // being opened or closed
  std::lock_guard lock(FBridgeLock);
  return BridgeCode(BRINLOK_InitializeInterfaceList(count));
}

int32_t CanManagement::GetInterfaceInfo(uint8_t index, BridgeInfo* info) {
  std::lock_guard lock(FBridgeLock);
  return BridgeCode(BRINLOK_GetInterfaceInfo(index, info));
}

int32_t CanManagement::SendFrame(const CanMessage& frame) {
  std::lock_guard lock(FBridgeLock);
  if (!FOpen) return BridgeCode(BRINLOK_NOT_OPEN);
  return BridgeCode(BRINLOK_SendCanMessage(&frame));
}

TOperatingState CanManagement::OperatingState() {
  std::lock_guard lock(FStateLock);
  return FOperatingState;
}

void CanManagement::SetOperatingState(TOperatingState state) {
  std::lock_guard lock(FStateLock);
  FOperatingState = state;
}

int32_t CanManagement::OpenInterface(uint8_t index) {
  DeferredReports later(FCallbacks);
  std::unique_lock lifecycle(FLifecycleLock, std::defer_lock);
  if (!LockLifecycle(lifecycle)) return BridgeCode(BRINLOK_ALREADY_OPEN);
  uint32_t version = 0;
  {
    std::lock_guard lock(FBridgeLock);
    if (BRINLOK_GetLibraryVersion(&version) != 0 || (version >> 16) != kAcceptedBrinlokVersion)
      return HALVERN_BRINLOK_VERSION_MISMATCH;
  }
  // A bridge is opened once and closed before it is opened again.
  if (FOpen) return BridgeCode(BRINLOK_ALREADY_OPEN);
  if (FMessageHandler.joinable()) FMessageHandler.join();
  if (!FHandlerEnded.WaitFor(kThreadStartTimeout)) return HALVERN_CREATE_THREAD_FAILED;

  FThreadStartEvent.Reset();
  FThreadStopEvent.Reset();
  FReadAnswerEvent.Reset();
  FRegistered = false;
  SetOperatingState(NOT_STARTED);
  {
    std::lock_guard lock(FNodeLock);
    FNodeTable.fill(CanNodeInfo{});
    FNodeCount = 0;
  }
  ClearRequestTables();
  FTextReassembly.fill(TextReassembly{});

  if (const char* simulation = std::getenv(kCanSimulationVariable); simulation != nullptr && *simulation != 0)
    later.Log(LogInformation, "Simulated USB-to-CAN bridge in use (configuration %s)", simulation);
  {
    std::lock_guard lock(FBridgeLock);
    if (int32_t r = BRINLOK_OpenInterface(index); r != BRINLOK_OK) return BridgeCode(r);
    FOpen = true;
  }

  try {
    FHandlerEnded.Reset();
    FMessageHandler = std::thread([this] {
      MessageHandlerThread();
      FHandlerEnded.Set();
    });
  } catch (const std::system_error&) {
    FHandlerEnded.Set();
    later.Log(LogError, "Cannot create MsgHandlerThread");
    CloseOpenInterface();
    return HALVERN_CREATE_THREAD_FAILED;
  }
  if (!FThreadStartEvent.WaitFor(kThreadStartTimeout)) {
    later.Log(LogError, "Timeout beim ThreadStart");
    CloseOpenInterface();
    return HALVERN_CREATE_THREAD_FAILED;
  }
  return HALVERN_OK;
}

int32_t CanManagement::CloseInterface() {
  std::unique_lock lifecycle(FLifecycleLock, std::defer_lock);
  if (!LockLifecycle(lifecycle)) return HALVERN_OK;  // a close is under way on another thread
  return CloseOpenInterface();
}

int32_t CanManagement::CloseOpenInterface() {
  FThreadStopEvent.Set();
  if (FMessageHandler.joinable()) {
    if (FMessageHandler.get_id() == std::this_thread::get_id())
      FMessageHandler.detach();  // closed from a callback of this thread: it ends on its own
    else
      FMessageHandler.join();
  }
  {
    // From here on no call into the bridge library starts but the close below, which must not
    // hold the bridge lock: it waits for the receive thread, whose callbacks may need the lock.
    std::lock_guard lock(FBridgeLock);
    FOpen = false;
    FRegistered = false;
  }
  int32_t r = BRINLOK_CloseInterface();
  return r == BRINLOK_OK || r == BRINLOK_NOT_OPEN ? HALVERN_OK : HALVERN_CLOSE_FAILED;
}

int32_t CanManagement::GetInitStatus(int32_t& status, uint8_t& count) {
  if (!FOpen) return HALVERN_NOT_OPEN;
  switch (OperatingState()) {
    case OPERATING:
    case FW_UPDATE:
      status = kHalvernInitReady;
      break;
    case FAILED:
      status = kHalvernInitFailed;
      break;
    default:
      status = kHalvernInitBusy;
  }
  std::lock_guard lock(FNodeLock);
  count = FNodeCount;
  return HALVERN_OK;
}

int32_t CanManagement::GetDeviceList(CanNodeInfo* records, uint8_t& count) {
  if (!FOpen) return HALVERN_NOT_OPEN;
  if (!FRegistered) return HALVERN_REGISTRATION_IN_PROGRESS;
  std::lock_guard lock(FNodeLock);
  if (count < FNodeCount) return HALVERN_INSUFFICIENT_BUFFER;
  std::copy_n(FNodeTable.begin(), FNodeCount, records);
  count = FNodeCount;
  return HALVERN_OK;
}

bool CanManagement::IsRegisteredNode(uint8_t node) {
  std::lock_guard lock(FNodeLock);
  return std::any_of(FNodeTable.begin(), FNodeTable.end(),
                     [node](const CanNodeInfo& r) { return r.CanID == node; });
}

int32_t CanManagement::CheckNode(uint8_t node, uint16_t parameter, uint8_t size) {
  if (!FRegistered) return HALVERN_REGISTRATION_IN_PROGRESS;
  if (node < kFirstNodeId || node > kNodeIdLimit) return HALVERN_INVALID_CAN_ID;
  if (!IsRegisteredNode(node)) return HALVERN_UNKNOWN_CAN_ID;
  if (parameter < kFirstUserParameter || parameter > kLastUserParameter) return HALVERN_INVALID_PARAMETER;
  if (size < 4) return HALVERN_INVALID_PARAMETER_SIZE;
  return HALVERN_OK;
}

// ---------------------------------------------------------------------------------------------
// Message-handler thread and node registration

void CanManagement::MessageHandlerThread() {
  tOnLibraryThread = true;
  FThreadStartEvent.Set();
  SetOperatingState(REGISTERING);
  FCallbacks.Log(LogInformation, "Start node registration");
  int32_t result = RegisterNodes();
  if (result == kRegistrationStopped) return;
  if (result != HALVERN_OK) {
    SetOperatingState(FAILED);
    FCallbacks.Log(LogError, "Error while registration, main thread stopped\n");
    return;
  }
  FRegistered = true;
  SetOperatingState(OPERATING);

  // Pending writes age once per tick.
  auto due = std::chrono::steady_clock::now() + kTick;
  while (!FThreadStopEvent.WaitUntil(due)) {
    AgePendingWrites();
    due += kTick;
    due = std::max(due, std::chrono::steady_clock::now());
  }
}

int32_t CanManagement::RegisterNodes() {
  {
    std::lock_guard lock(FNodeLock);
    FNextNodeId = kFirstNodeId;
  }
  FAssigningIds = false;
  const auto asked = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(FNodeLock);
    FLastRegistrationAnswer = asked;
  }
  if (int32_t r = SendFrame(MakeFrame(MakeIdentifier(kMasterNode, kAllNodes, REGISTRATION), CMD_WRITE));
      r != 0)
    return r;
  if (const std::optional<std::chrono::milliseconds> quiet = SimulatedQuietWindow()) {
    for (;;) {
      std::chrono::steady_clock::time_point due;
      {
        std::lock_guard lock(FNodeLock);
        due = std::min(FLastRegistrationAnswer + *quiet, asked + kCollectAnswers);
      }
      if (std::chrono::steady_clock::now() >= due) break;
      if (FThreadStopEvent.WaitUntil(due)) return kRegistrationStopped;
    }
  } else if (FThreadStopEvent.WaitFor(kCollectAnswers)) {
    return kRegistrationStopped;
  }

  FAssigningIds = true;
  size_t n;
  {
    std::lock_guard lock(FNodeLock);
    n = FNodeCount;
  }
  auto deadline = std::chrono::steady_clock::now() + n * kConfirmationPerNode;
  while (true) {
    bool sent = false;
    for (size_t i = 0; i < n; ++i) {
      CanNodeInfo record;
      {
        std::lock_guard lock(FNodeLock);
        if (i >= FNodeCount) continue;
        record = FNodeTable[i];
      }
      if ((record.NodeStatus & kIdNotConfirmed) == 0) continue;
      CanMessage frame = MakeFrame(MakeIdentifier(kMasterNode, kAllNodes, ASSIGN_ID), CMD_WRITE | CMD_ACK);
      SetDataWord(frame, record.SerialNumber);
      frame.Data[7] = record.CanID;
      if (int32_t r = SendFrame(frame); r != 0) return r;
      sent = true;
      if (FThreadStopEvent.WaitFor(kAssignmentPause)) return kRegistrationStopped;
    }
    if (!sent || std::chrono::steady_clock::now() >= deadline) break;
  }
  return HALVERN_OK;
}

void CanManagement::OnRegistrationAnswer(const CanMessage& frame) {
  constexpr uint8_t kAnswer = CMD_RESPONSE | CMD_WRITE | CMD_ACK;
  if ((frame.Data[0] & kAnswer) != kAnswer) return;
  DeferredReports later(FCallbacks);
  std::lock_guard lock(FNodeLock);
  if (!FAssigningIds) {
    uint32_t serial = DataWord(frame);
    auto used = [](const CanNodeInfo& r) { return r.CanID != 0; };
    for (const CanNodeInfo& r : FNodeTable) {
      if (used(r) && r.SerialNumber == serial) {
        later.Log(LogError, "Found duplicate serial number %u\n", serial);
        return;
      }
    }
    if (FNextNodeId >= kNodeIdLimit) {
      later.Log(LogError, "Total node count >= %d\n", kNodeIdLimit);
      return;
    }
    CanNodeInfo record{};
    record.SerialNumber = serial;
    record.InterfaceID = frame.Data[5];
    record.CanID = FNextNodeId++;
    record.NodeStatus = kIdNotConfirmed;
    auto free =
        std::find_if(FNodeTable.begin(), FNodeTable.end(), [](const CanNodeInfo& r) { return r.CanID == 0; });
    if (free == FNodeTable.end()) {
      later.Log(LogError, "Error while adding node to list");
      return;
    }
    bool taken = std::any_of(FNodeTable.begin(), FNodeTable.end(),
                             [&](const CanNodeInfo& r) { return r.CanID == record.CanID; });
    if (taken) return;
    *free = record;
    ++FNodeCount;
    FLastRegistrationAnswer = std::chrono::steady_clock::now();
    return;
  }
  if (ParameterOf(frame.Identifier) != ASSIGN_ID) return;
  uint8_t source = SourceOf(frame.Identifier);
  for (CanNodeInfo& r : FNodeTable) {
    if (r.CanID == source && source != 0) {
      r.DeviceClass = frame.Data[1];
      r.SubClass = frame.Data[2];
      r.ABASNr = DataWord(frame, 3);
      r.NodeStatus = frame.Data[7];
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Frames from the bridge

void CanManagement::DispatchFrame(const CanMessage& frame) {
  tOnLibraryThread = true;
  if (frame.Length != 8 || frame.Flag1 != 1 || frame.Flag2 != 1) return;
  uint8_t command = frame.Data[0];
  if ((command & (CMD_UNSOLICITED | CMD_ERROR)) == (CMD_UNSOLICITED | CMD_ERROR)) {
    OnNodeError(frame);
    return;
  }
  TOperatingState state = OperatingState();
  uint8_t destination = DestinationOf(frame.Identifier);
  bool nodeValue = destination == kAllNodes && (command & CMD_UNSOLICITED) != 0;
  switch (state) {
    case NOT_STARTED:
      FCallbacks.Log(LogInformation, "Rx message in operatingState = NOT_STARTED");
      break;
    case REGISTERING:
      OnRegistrationAnswer(frame);
      break;
    case OPERATING:
      if (destination == kMasterNode && (command & kAnswerMask) == kReadAnswer) {
        {
          std::lock_guard lock(FReadAnswerLock);
          FReadAnswerSlot = frame;
        }
        FReadAnswerEvent.Set();
      } else if (destination == kMasterNode && (command & kAnswerMask) == kWriteAnswer) {
        OnWriteResponse(frame);
      } else if (nodeValue) {
        OnNodeValue(frame, true);
      }
      break;
    case FW_UPDATE:
      if (destination == kMasterNode && (command & kAnswerMask) == kWriteAnswer)
        OnFirmwareAnswer(frame);
      else if (nodeValue)
        OnNodeValue(frame, false);
      break;
    case FAILED:
      break;
  }
}

void CanManagement::OnBridgeError(int32_t code) {
  FCallbacks.Log(LogError, "Brinlok sent error code %d\n", code);
}

}  // namespace halvern
