#pragma once
// The CAN management library behind its exports: the bus master that opens a bridge, registers
// the nodes on its bus, reads and writes their parameters, passes on what they send by
// themselves and replaces their firmware.
//
// Threads that enter: the callers' threads (the exports), the message-handler thread
// (registration, then the ageing of pending writes) and the bridge library's receive thread
// (DispatchFrame and the callbacks it calls).

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/can/common/ManualResetEvent.h"
#include "libs/can/halvern/HexFile.h"
#include "libs/can/include/HalvernApi.h"

namespace halvern {

enum TOperatingState : int32_t { NOT_STARTED = 0, REGISTERING = 1, OPERATING = 2, FW_UPDATE = 3, FAILED = 4 };

// One parameter write, from its send (or queueing) until its completion, an error or a time-out.
struct PendingRequest {
  uint32_t RequestId = 0;  // 0: free entry
  uint8_t AckTicks = 0;
  uint16_t DoneTicks = 0;
  uint8_t TimeOut = 0;  // seconds
  uint32_t Value = 0;
  uint16_t Parameter = 0;
  uint8_t Node = 0;
  bool AckExpected = false;
  bool DoneExpected = false;
  bool AckReceived = false;
  bool DoneReceived = false;
};

// A multi-frame text of one node while it arrives.
struct TextReassembly {
  uint8_t ExpectedSequence = 0;
  bool Receiving = false;
  uint8_t Total = 0;
  uint8_t Remaining = 0;
  uint8_t Buffer[260] = {};
};

// The six callbacks of the caller; a slot may be empty.
struct CallerCallbacks {
  std::atomic<SetDoneCallback> SetDone{nullptr};
  std::atomic<SetErrorCallback> SetError{nullptr};
  std::atomic<AutoCallback> Auto{nullptr};
  std::atomic<AutoErrorCallback> AutoError{nullptr};
  std::atomic<LogOutputCallback> LogOutput{nullptr};
  std::atomic<FwUpdateInfoCallback> FwUpdateInfo{nullptr};

  void ReportDone(uint8_t node, uint32_t requestId, const uint8_t* value, uint8_t size) const;
  void ReportError(uint32_t requestId, int32_t code) const;
  void ReportValue(uint8_t node, uint16_t parameter, const uint8_t* value, uint8_t size) const;
  void ReportNodeError(uint8_t node, uint16_t parameter, int32_t code) const;
  void ReportProgress(uint8_t node, const char* text, uint8_t percent) const;
  void Log(int32_t level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
};

enum LogLevel : int32_t { LogError = 0, LogWarning = 1, LogInformation = 2, LogDetail = 3 };

// Reports gathered while this library holds a lock of its own and delivered, in order, when the
// collector goes out of scope. Declared before the locks of a scope, it outlives them, so a
// caller's callback never runs under them: it may take a lock of the caller's that another
// thread holds while it calls in here.
class DeferredReports {
 public:
  explicit DeferredReports(const CallerCallbacks& callbacks) : FCallbacks(callbacks) {}
  ~DeferredReports();
  DeferredReports(const DeferredReports&) = delete;
  DeferredReports& operator=(const DeferredReports&) = delete;

  void ReportError(uint32_t requestId, int32_t code) { FEvents.push_back({false, requestId, code, {}}); }
  // Formatted now, logged at delivery.
  void Log(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

 private:
  struct Event {
    bool IsLog;
    uint32_t RequestId;
    int32_t Code;  // the error code, or the level of a log text
    std::string Text;
  };
  const CallerCallbacks& FCallbacks;
  std::vector<Event> FEvents;
};

class CanManagement {
 public:
  static constexpr size_t kNodeTableSize = 250;
  static constexpr size_t kRequestTableSize = 50;

  static CanManagement& Instance();
  ~CanManagement();

  CallerCallbacks& Callbacks() { return FCallbacks; }

  int32_t GetBrinlokVersion(uint32_t& version);
  int32_t GetErrorText(int32_t code, char* text, uint16_t* length);
  int32_t GetInterfaceCount(int32_t* count);
  int32_t GetInterfaceInfo(uint8_t index, BridgeInfo* info);
  int32_t OpenInterface(uint8_t index);
  int32_t CloseInterface();
  int32_t GetInitStatus(int32_t& status, uint8_t& count);
  int32_t GetDeviceList(CanNodeInfo* records, uint8_t& count);

  int32_t GetParameter(uint8_t node, uint16_t parameter, uint8_t* value, uint8_t size);
  int32_t SetParameter(uint8_t node, uint16_t parameter, const uint8_t* value, uint8_t size,
                       uint32_t requestId, uint8_t timeout);

  int32_t StartFirmwareUpdate(uint8_t node, const char* path);

  // The bridge library's callbacks.
  void DispatchFrame(const CanMessage& frame);
  void OnBridgeError(int32_t code);

 private:
  CanManagement() { FHandlerEnded.Set(); }

  // Bridge access: under the bridge lock, and only while this library has the bridge open.
  int32_t SendFrame(const CanMessage& frame);

  // Core.
  int32_t CloseOpenInterface();
  void MessageHandlerThread();
  int32_t RegisterNodes();
  void OnRegistrationAnswer(const CanMessage& frame);
  TOperatingState OperatingState();
  void SetOperatingState(TOperatingState state);
  int32_t CheckNode(uint8_t node, uint16_t parameter, uint8_t size);
  bool IsRegisteredNode(uint8_t node);

  // Parameters.
  int32_t ReadBridgeField(uint16_t field, uint8_t* value, uint8_t size);
  int32_t WriteBridgeField(uint16_t field, const uint8_t* value, uint8_t size, uint32_t requestId);
  int32_t SendWriteRequest(const PendingRequest& request);
  void ClearRequestTables();
  void AgePendingWrites();
  void OnWriteResponse(const CanMessage& frame);
  void SendQueuedFollowUp(uint8_t node, uint16_t parameter);
  void OnNodeValue(const CanMessage& frame, bool updateStatus);
  void OnNodeError(const CanMessage& frame);

  // Firmware.
  int32_t RunFirmwareUpdate(uint8_t node, const std::vector<HexLine>& lines);
  int32_t SendHexFile(uint8_t node, const std::vector<HexLine>& lines);
  int32_t SendBootloaderMessage(uint8_t node, uint16_t phase, const CanMessage& frame);
  bool WaitForFirmwareAnswer();
  void OnFirmwareAnswer(const CanMessage& frame);

  CallerCallbacks FCallbacks;

  // Lock order where two are held: request lock, then bridge lock. All are re-entrant for the
  // thread that holds them. No callback of the caller runs under one of them (DeferredReports),
  // but for a firmware update's progress under the firmware lock, which nothing else takes.
  std::recursive_mutex FBridgeLock;
  std::recursive_mutex FNodeLock;
  std::recursive_mutex FRequestLock;
  std::recursive_mutex FStateLock;
  // Opening and closing run one at a time.
  std::recursive_mutex FLifecycleLock;
  // There is one read answer slot, so reads run one at a time.
  std::mutex FReadLock;
  std::mutex FReadAnswerLock;
  // One firmware update at a time.
  std::mutex FFirmwareLock;

  canbus::ManualResetEvent FThreadStartEvent;
  canbus::ManualResetEvent FThreadStopEvent;
  canbus::ManualResetEvent FReadAnswerEvent;
  canbus::ManualResetEvent FFirmwareAnswerEvent;
  // Signalled while no message-handler thread runs (one closed from its own callback ends late).
  canbus::ManualResetEvent FHandlerEnded;

  std::thread FMessageHandler;
  std::atomic<bool> FOpen{false};
  std::atomic<bool> FRegistered{false};
  TOperatingState FOperatingState = NOT_STARTED;

  // Registration.
  std::array<CanNodeInfo, kNodeTableSize> FNodeTable{};
  uint8_t FNodeCount = 0;
  uint8_t FNextNodeId = 0;
  std::atomic<bool> FAssigningIds{false};
  std::chrono::steady_clock::time_point FLastRegistrationAnswer{};  // under FNodeLock

  // Parameters.
  std::array<PendingRequest, kRequestTableSize> FActiveRequests{};
  std::array<PendingRequest, kRequestTableSize> FQueuedRequests{};
  CanMessage FReadAnswerSlot{};
  std::array<TextReassembly, 256> FTextReassembly{};

  // Firmware: the node under update and the phase whose answer is awaited.
  std::atomic<uint8_t> FUpdateNode{0};
  std::atomic<uint16_t> FUpdatePhase{0};
};

}  // namespace halvern
