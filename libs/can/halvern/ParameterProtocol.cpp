// Parameter reads (synchronous, one at a time) and writes (acknowledged, completed and aged in
// the request tables), and what nodes send on their own: values, errors and error texts.

#include <algorithm>
#include <cstring>

#include "libs/can/halvern/CanManagement.h"
#include "libs/can/halvern/ErrorTable.h"
#include "libs/can/halvern/NodeProtocol.h"

namespace halvern {

using namespace std::chrono_literals;

namespace {

constexpr auto kReadTimeout = 2000ms;
// Both tick counts fall by one with each AgePendingWrites call: a count of 10 lasts ten calls, and
// the eleventh reports the timeout.
constexpr uint8_t kAckTicks = 10;
constexpr uint16_t kDoneTicksPerSecond = 5;

// Entries are matched on node and parameter, since a node's answer carries those two and no
// request id. A RequestId of 0 marks a free entry, and callers hold FRequestLock while they use
// the result.
template <typename Table>
PendingRequest* FindRequest(Table& table, uint8_t node, uint16_t parameter) {
  for (PendingRequest& r : table)
    if (r.RequestId != 0 && r.Node == node && r.Parameter == parameter) return &r;
  return nullptr;
}

// Null means the table is full. The caller must fill the entry before it gives up FRequestLock, or
// another thread could be handed the same one.
template <typename Table>
PendingRequest* FreeEntry(Table& table) {
  for (PendingRequest& r : table)
    if (r.RequestId == 0) return &r;
  return nullptr;
}

// The entry as it is stored once its frame goes out.
PendingRequest Sent(PendingRequest r) {
  r.AckTicks = r.AckExpected ? kAckTicks : 0;
  // A TimeOut of 3 gives 15 ticks; the largest, 255, gives 1275, which still fits the 16-bit
  // count.
  r.DoneTicks = r.DoneExpected ? static_cast<uint16_t>(r.TimeOut * kDoneTicksPerSecond) : 0;
  return r;
}

}  // namespace

// Waiting and active writes are dropped without a report to the callbacks.
void CanManagement::ClearRequestTables() {
  std::lock_guard lock(FRequestLock);
  FActiveRequests.fill(PendingRequest{});
  FQueuedRequests.fill(PendingRequest{});
}

// ---------------------------------------------------------------------------------------------
// Node 1: the bridge's own fields

int32_t CanManagement::ReadBridgeField(uint16_t field, uint8_t* value, uint8_t size) {
  uint8_t data[kBridgeFieldDataSize];
  uint8_t length = 0;
  int32_t status = -1;
  int32_t r;
  {
    // FOpen is tested again here because the interface may have been closed between the caller's
    // test and this lock.
    std::lock_guard lock(FBridgeLock);
    if (!FOpen) return HALVERN_NOT_OPEN;
    r = BRINLOK_GetBridgeFieldValue(field, data, &length, &status);
  }
  // A positive status is the more specific failure, so it is looked at before the call's own
  // result.
  if (status > 0) return NodeErrorCode(static_cast<uint32_t>(status));
  if (r != 0) return BridgeCode(r);
  // The length comes from the bridge, so a field longer than the caller's buffer is refused before
  // the copy. A shorter one fills only its own bytes.
  if (length > size) return HALVERN_INVALID_PARAMETER_SIZE;
  std::memcpy(value, data, length);
  return HALVERN_OK;
}

// A bridge field has no pending entry: the write is complete when the call returns, so the done
// report goes out from here, on the caller's thread and after FBridgeLock is released.
int32_t CanManagement::WriteBridgeField(uint16_t field, const uint8_t* value, uint8_t size,
                                        uint32_t requestId) {
  int32_t status = -1;
  int32_t r;
  {
    std::lock_guard lock(FBridgeLock);
    if (!FOpen) return HALVERN_NOT_OPEN;
    r = BRINLOK_SetBridgeFieldValue(field, value, size, &status);
  }
  if (status > 0) return NodeErrorCode(static_cast<uint32_t>(status));
  if (r != 0) return BridgeCode(r);
  FCallbacks.ReportDone(kMasterNode, requestId, value, size);
  return HALVERN_OK;
}

// ---------------------------------------------------------------------------------------------
// Reads

int32_t CanManagement::GetParameter(uint8_t node, uint16_t parameter, uint8_t* value, uint8_t size) {
  if (!FOpen) return HALVERN_NOT_OPEN;
  if (node == kMasterNode) return ReadBridgeField(parameter, value, size);
  if (int32_t r = CheckNode(node, parameter, size); r != HALVERN_OK) return r;

  std::lock_guard reading(FReadLock);
  if (int32_t r = SendFrame(MakeFrame(MakeIdentifier(kMasterNode, node, parameter), CMD_ACK)); r != 0)
    return r;
  bool answered = FReadAnswerEvent.WaitFor(kReadTimeout);
  // Reset after a timeout as well as after an answer, so that the next read does not start with
  // the event set.
  FReadAnswerEvent.Reset();
  if (!answered) return HALVERN_RESPONSE_TIMEOUT;
  CanMessage answer;
  {
    std::lock_guard lock(FReadAnswerLock);
    // The slot is copied under its lock, so the checks below work on one whole frame even if
    // another answer arrives meanwhile.
    answer = FReadAnswerSlot;
  }
  if (SourceOf(answer.Identifier) != node || ParameterOf(answer.Identifier) != parameter)
    return HALVERN_RESPONSE_MISMATCH;
  if ((answer.Data[0] & CMD_ERROR) != 0) return NodeErrorCode(DataWord(answer));
  // Four bytes are copied whatever the size argument says, so the caller's buffer must have room
  // for four.
  std::memcpy(value, answer.Data + 1, 4);
  return HALVERN_OK;
}

// ---------------------------------------------------------------------------------------------
// Writes

int32_t CanManagement::SendWriteRequest(const PendingRequest& request) {
  // With both answers expected the command is 0x02 | 0x04 | 0x08 = 0x0E. For node 5 and parameter
  // 100 (0x064) the identifier is 0x10640501.
  uint8_t command = CMD_WRITE | (request.AckExpected ? CMD_ACK : 0) | (request.DoneExpected ? CMD_DONE : 0);
  CanMessage frame = MakeFrame(MakeIdentifier(kMasterNode, request.Node, request.Parameter), command);
  SetDataWord(frame, request.Value);
  return SendFrame(frame);
}

// Allows one active write for each node and parameter, plus one waiting behind it. HALVERN_OK
// therefore means sent or queued; the outcome follows through the callbacks under requestId.
int32_t CanManagement::SetParameter(uint8_t node, uint16_t parameter, const uint8_t* value, uint8_t size,
                                    uint32_t requestId, uint8_t timeout) {
  if (!FOpen) return HALVERN_NOT_OPEN;
  if (node == kMasterNode) return WriteBridgeField(parameter, value, size, requestId);
  if (int32_t r = CheckNode(node, parameter, size); r != HALVERN_OK) return r;

  PendingRequest request;
  request.RequestId = requestId;
  request.TimeOut = timeout;
  std::memcpy(&request.Value, value, 4);
  request.Parameter = parameter;
  request.Node = node;
  request.AckExpected = request.DoneExpected = true;

  PendingRequest* reserved;
  {
    // The write it replaces hears so before this call returns.
    DeferredReports later(FCallbacks);
    // Declared after the deferred reports, so the lock is released before they are destroyed.
    std::lock_guard lock(FRequestLock);
    if (FindRequest(FActiveRequests, node, parameter) != nullptr) {
      // Sent once the active one has finished; a newer write replaces one still waiting.
      PendingRequest* slot = FindRequest(FQueuedRequests, node, parameter);
      if (slot != nullptr)
        later.ReportError(slot->RequestId, HALVERN_REQUEST_OVERRIDDEN);
      else
        slot = FreeEntry(FQueuedRequests);
      // The active write is untouched here; only the new one is refused.
      if (slot == nullptr) return HALVERN_REQUEST_CACHE_FULL;
      *slot = request;
      return HALVERN_OK;
    }
    // Taken before the frame goes out, so that its answer always finds it.
    reserved = FreeEntry(FActiveRequests);
    if (reserved == nullptr) return HALVERN_REQUEST_BUFFER_FULL;
    *reserved = Sent(request);
  }
  // Sent without FRequestLock, so that answers to other writes can be handled while the frame goes
  // out.
  if (int32_t r = SendWriteRequest(request); r != 0) {
    std::lock_guard lock(FRequestLock);
    *reserved = PendingRequest{};
    // The caller learns of the failure from the return value alone; no error callback is made for
    // this request.
    return r;
  }
  return HALVERN_OK;
}

// Moves the write waiting for this node and parameter, if there is one, into the active table and
// sends it. Callers must have cleared the finished entry and released FRequestLock, which is taken
// here again.
void CanManagement::SendQueuedFollowUp(uint8_t node, uint16_t parameter) {
  PendingRequest next;
  PendingRequest* reserved;
  {
    std::lock_guard lock(FRequestLock);
    PendingRequest* queued = FindRequest(FQueuedRequests, node, parameter);
    if (queued == nullptr) return;
    next = *queued;
    *queued = PendingRequest{};
    // Leaving the queue and entering the active table happen under one lock, so a concurrent
    // SetParameter finds the write in one of the two.
    reserved = FreeEntry(FActiveRequests);
    if (reserved != nullptr) *reserved = Sent(next);
  }
  if (reserved == nullptr) {
    // The SetParameter call that queued this write returned long ago, so failures here can reach
    // its caller only as an error report.
    FCallbacks.ReportError(next.RequestId, HALVERN_REQUEST_BUFFER_FULL);
    return;
  }
  if (int32_t r = SendWriteRequest(next); r != 0) {
    {
      std::lock_guard lock(FRequestLock);
      // While the lock was free the entry may have been finished and given to another write, so it
      // is cleared only if it still holds this one.
      if (reserved->RequestId == next.RequestId && reserved->Node == node && reserved->Parameter == parameter)
        *reserved = PendingRequest{};
    }
    FCallbacks.ReportError(next.RequestId, r);
  }
}

// One pass is one tick for every active write. The acknowledgement and completion counts run side
// by side, and whichever is overdue first ends the write with its own timeout code.
void CanManagement::AgePendingWrites() {
  struct Key {
    uint8_t Node;
    uint16_t Parameter;
  };
  // Keys are collected and followed up after the loop, because SendQueuedFollowUp takes
  // FRequestLock itself and changes the table being walked.
  std::vector<Key> finished;
  {
    DeferredReports later(FCallbacks);
    std::lock_guard lock(FRequestLock);
    for (PendingRequest& r : FActiveRequests) {
      if (r.RequestId == 0) continue;
      if (r.AckExpected && !r.AckReceived) {
        if (r.AckTicks > 0) {
          --r.AckTicks;
        } else {
          later.ReportError(r.RequestId, HALVERN_TIMEOUT_ACK);
          finished.push_back({r.Node, r.Parameter});
          r = PendingRequest{};
          continue;
        }
      }
      if (r.DoneExpected && !r.DoneReceived) {
        if (r.DoneTicks > 0) {
          --r.DoneTicks;
        } else {
          later.ReportError(r.RequestId, HALVERN_TIMEOUT_DONE);
          finished.push_back({r.Node, r.Parameter});
          r = PendingRequest{};
        }
      }
    }
  }
  // A write that waited behind one that ran out goes out now, as after an answer.
  for (const Key& key : finished) SendQueuedFollowUp(key.Node, key.Parameter);
}

// Matches a node's answer to its active write. An acknowledgement (0x07) only marks the entry; a
// completion (0x0B) or an error frees it, is reported, and lets the waiting write go out.
void CanManagement::OnWriteResponse(const CanMessage& frame) {
  uint8_t command = frame.Data[0];
  if ((command & (CMD_ACK | CMD_DONE)) == 0) return;
  uint8_t node = SourceOf(frame.Identifier);
  uint16_t parameter = ParameterOf(frame.Identifier);
  uint32_t requestId;
  bool failed = (command & CMD_ERROR) != 0;
  bool done = false;
  {
    DeferredReports later(FCallbacks);
    std::lock_guard lock(FRequestLock);
    PendingRequest* r = FindRequest(FActiveRequests, node, parameter);
    if (r == nullptr) {
      later.Log(LogDetail, "WR_RESP: got response without request\n");
      return;
    }
    // Copied out because the entry is cleared below, before the report needs the id.
    requestId = r->RequestId;
    if (!failed) {
      if ((command & CMD_ACK) != 0 && r->AckExpected) r->AckReceived = true;
      if ((command & CMD_DONE) != 0 && r->DoneExpected) r->DoneReceived = true;
      // A completion counts even if no acknowledgement came before it.
      done = r->DoneReceived;
    }
    if (failed || done) *r = PendingRequest{};
  }
  if (failed) {
    FCallbacks.ReportError(requestId, NodeErrorCode(DataWord(frame)));
  } else if (done) {
    uint8_t value[4];
    std::memcpy(value, frame.Data + 1, 4);
    FCallbacks.ReportDone(node, requestId, value, 4);
  } else {
    return;  // acknowledged, completion still to come
  }
  SendQueuedFollowUp(node, parameter);
}

// ---------------------------------------------------------------------------------------------
// What nodes send on their own

void CanManagement::OnNodeValue(const CanMessage& frame, bool updateStatus) {
  uint8_t node = SourceOf(frame.Identifier);
  uint16_t parameter = ParameterOf(frame.Identifier);
  if (parameter == NODE_STATUS && updateStatus) {
    std::lock_guard lock(FNodeLock);
    // Only the low byte is replaced: status 0x140 with a new byte 0x05 becomes 0x105. Node 0 is
    // excluded because a CanID of 0 marks a free record.
    for (CanNodeInfo& r : FNodeTable)
      if (r.CanID == node && node != 0) r.NodeStatus = (r.NodeStatus & ~0xFFu) | frame.Data[1];
  }
  uint8_t value[4];
  std::memcpy(value, frame.Data + 1, 4);
  FCallbacks.ReportValue(node, parameter, value, 4);
}

// An error without CMD_TEXT carries its code in the frame. A text comes as a header with the
// length in data byte 7, then frames with a sequence number in byte 1 and up to six characters in
// bytes 2 to 7.
void CanManagement::OnNodeError(const CanMessage& frame) {
  uint8_t node = SourceOf(frame.Identifier);
  if ((frame.Data[0] & CMD_TEXT) == 0) {
    FCallbacks.ReportNodeError(node, ParameterOf(frame.Identifier), NodeErrorCode(DataWord(frame)));
    return;
  }
  if (node == 0 || !IsRegisteredNode(node)) return;

  // Only the receive thread touches the reassembly states.
  TextReassembly& t = FTextReassembly[node];
  if (!t.Receiving) {
    if (!HasTextHeader(frame) || frame.Data[7] == 0) return;
    t.Total = t.Remaining = frame.Data[7];
    t.ExpectedSequence = 0;
    t.Receiving = true;
    return;
  }
  if (frame.Data[1] != t.ExpectedSequence) {
    t.Receiving = false;  // a frame was lost: the text is dropped
    return;
  }
  // A text of 14 characters arrives as 6, 6 and 2 at offsets 0, 6 and 12; the minimum keeps the
  // last frame's padding out.
  size_t count = std::min<size_t>(t.Remaining, kBytesPerDataFrame);
  std::memcpy(t.Buffer + kBytesPerDataFrame * t.ExpectedSequence, frame.Data + 2, count);
  t.Remaining = static_cast<uint8_t>(t.Remaining - count);
  if (t.Remaining > 0) {
    ++t.ExpectedSequence;
    return;
  }
  t.Receiving = false;
  {
    std::lock_guard lock(FNodeLock);
    for (CanNodeInfo& r : FNodeTable) {
      if (r.CanID != node) continue;
      std::memcpy(r.ErrorText, t.Buffer, t.Total);
      // The length came from one byte, so it is at most 255 and the terminator fits the 256-byte
      // field.
      r.ErrorText[t.Total] = '\0';
    }
  }
  // Reported once the text is stored and FNodeLock released, so a callback told to see the text
  // can fetch it.
  FCallbacks.ReportNodeError(node, ERRORSTRING, HALVERN_SEE_ERRORSTRING);
}

}  // namespace halvern
