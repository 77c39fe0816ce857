#pragma once
// The host messages of the device-control library (field changes, errors, alarms, changed
// descriptions, finished transactions) brought into the program and handed to its parts:
//
// - a polling thread asks the library every 10 ms for waiting messages, pops them and queues
//   their records in the message FIFO, a locked, bounded queue;
// - on the GUI thread a 100 ms timer (TTimerHold) empties the FIFO and hands every message to
//   each registered handler whose filter accepts it, lowest priority value first; after the last
//   handler the message is handed back (replied) to the library, which frees it;
// - the polling thread itself looks at one message before queueing it: the change of the safety
//   bus's combined-event field, the heartbeat that the safety-bus keep-alive thread watches.
//
// Every record popped from the library is replied exactly once: after its dispatch, or when the
// FIFO is destroyed at the end of the run, or when the messages are discarded in analysis-only
// mode. While the FIFO is full the polling thread leaves further messages in the library, which
// bounds its own queue.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "libs/devicecontrol/include/DVDCApi.h"

class QTimer;

namespace vsk {

// The message FIFO: records taken from the library and not yet popped, and those popped by the
// GUI side and not yet replied. All operations take the locks themselves; no code holds both.
class TMessageBox {
 public:
  static constexpr size_t kDefaultCapacity = 100000;

  explicit TMessageBox(size_t Capacity = kDefaultCapacity);
  // Replies every record still queued, then every record still waiting for its reply.
  ~TMessageBox();
  TMessageBox(const TMessageBox&) = delete;
  TMessageBox& operator=(const TMessageBox&) = delete;

  // Appends the record; false (and not queued) when the FIFO is full.
  bool PostMessage(PDVDCMessage AMsg);
  bool IsFull() const;
  int32_t PeekMessage() const;
  // The oldest record, now waiting for its reply; null when the FIFO is empty.
  PDVDCMessage PopMessage();
  // Replies a record that waits for its reply; anything else is ignored, so a record is never
  // given back twice.
  void ReplyMessage(PDVDCMessage AMsg);
  // Replies every queued record without handing it to anyone.
  void DiscardQueued();

 private:
  mutable std::mutex WaitReplyLock;
  std::unordered_set<PDVDCMessage> FWaitReply;
  mutable std::mutex FiFoLock;
  std::deque<PDVDCMessage> FFiFo;
  size_t FCapacity;
};

// Start-up of the message module: creates the single message FIFO. Shutdown: stops the polling
// thread, then destroys the FIFO, which replies every record it still holds.
void CreateMessageBox(size_t Capacity = TMessageBox::kDefaultCapacity);
void DestroyMessageBox();

// Creates and starts the polling thread unless it runs (and unless there is no FIFO).
void StartMessageBox();
// Stops the polling thread and waits for its end.
void KillMessageBox();
bool MessagePollingRuns();
// The operations on the single FIFO; without one they answer 0 or null and do nothing.
int32_t MsgBoxPeekMessage();
PDVDCMessage MsgBoxPopMessage();
void MsgBoxReplyMessage(PDVDCMessage AMsg);
// Analysis-only mode, where nothing will dispatch: stops the polling thread and replies every
// queued record, so that no message piles up for the rest of the run.
void DiscardDeviceMessages();

// Called by the polling thread for every popped record before it is queued (the heartbeat
// detection). Setting or clearing it waits for a call in progress, so a cleared hook is never
// entered again.
void SetThreadedMessageHook(std::function<void(PDVDCMessage)> Hook);

// A set of message types, bit n for the type of value n.
using TMessageTypes = uint8_t;
constexpr TMessageTypes MessageTypesOf(std::initializer_list<TMsgType> Types) {
  TMessageTypes set = 0;
  for (TMsgType type : Types)
    if (type < 8) set = static_cast<TMessageTypes>(set | (1u << type));
  return set;
}

struct TDVDCFilter {
  TMessageTypes MessageTypes = 0;
  // Compared with the message's names for equality, ignoring case; empty accepts any name.
  std::string DeviceNamePattern;
  std::string FieldNamePattern;
};

// A handler: a function bound to its object, comparable as a whole, so that a registration can
// be removed by the handler that made it. Bind a method with Of<&TClass::Method>(object), a
// function with Of<&Function>().
class TDVDCMsgEvent {
 public:
  TDVDCMsgEvent() = default;

  template <auto Method, class C>
  static TDVDCMsgEvent Of(C* Self) {
    return TDVDCMsgEvent(
        [](void* self, void* obj, PDVDCMessage msg) { (static_cast<C*>(self)->*Method)(obj, msg); }, Self);
  }
  template <auto Function>
  static TDVDCMsgEvent Of() {
    return TDVDCMsgEvent([](void*, void* obj, PDVDCMessage msg) { Function(obj, msg); }, nullptr);
  }

  explicit operator bool() const { return FCode != nullptr; }
  bool operator==(const TDVDCMsgEvent&) const = default;
  void operator()(void* AObj, PDVDCMessage AMsg) const { FCode(FSelf, AObj, AMsg); }

 private:
  using TCode = void (*)(void* Self, void* AObj, PDVDCMessage AMsg);
  TDVDCMsgEvent(TCode Code, void* Self) : FCode(Code), FSelf(Self) {}

  TCode FCode = nullptr;
  void* FSelf = nullptr;
};

// One registered handler.
class TAEventEntry {
 public:
  TAEventEntry(TDVDCMsgEvent Event, bool UseFilter, const TDVDCFilter& Filter, void* Obj, int32_t Prio);

  // Applies the filter and calls the handler. An exception of the standard base class is logged
  // ("FireEvent.") and swallowed, so that the next handlers still get the message; any other
  // exception propagates.
  void FireEvent(PDVDCMessage AMsg) const;
  bool Accepts(const TDVDCMessage& Msg) const;

  const TDVDCMsgEvent& Event() const { return FEvent; }
  void* Obj() const { return FObj; }
  int32_t Prio() const { return FPrio; }
  bool Removed() const { return FRemoved; }
  void MarkRemoved() { FRemoved = true; }

 private:
  TDVDCMsgEvent FEvent;
  bool FUseFilter;
  TDVDCFilter FFilter;
  // The patterns as the library names things (Windows-1252), compared with the records' names.
  std::string FDevicePattern;
  std::string FFieldPattern;
  void* FObj;
  int32_t FPrio;
  bool FRemoved = false;
};

// The handler registry, GUI thread only. Entries of equal priority keep their order of
// registration; a handler registered twice is called twice.
void RegisterAllDVDCMsgsEvent(TDVDCMsgEvent Event, void* Obj, int32_t Prio);
// Nothing happens for a filter without message types.
void RegisterDVDCMsgsEvent(TDVDCMsgEvent Event, const TDVDCFilter& Filter, void* Obj, int32_t Prio);
// Removes the first registration of that handler and object; a removed handler is not called
// again, not even for the message being dispatched.
void RemoveDVDCMsgsEvent(TDVDCMsgEvent Event, void* Obj);
int32_t DVDCMsgsEventCount();
// Frees the registry (shutdown of the hardware module).
void ClearDVDCMsgsEvents();

// Dispatches the messages waiting in the FIFO when it starts: a message that arrives meanwhile
// waits for the next call. Each message reaches the handlers registered when its turn comes
// (minus those removed while it is dispatched) and is replied afterwards, also when a handler's
// exception ends the dispatch.
void CheckForDVDCMessages();

// The GUI side: the 100 ms timer that dispatches, and the heartbeat detection on the polling
// thread. One instance, created on the GUI thread by the start-up of the hardware module, which
// starts the polling thread.
class TTimerHold {
 public:
  // `Clock` stamps the heartbeats: milliseconds of the 64-bit monotonic clock unless a test
  // passes its own.
  explicit TTimerHold(std::function<int64_t()> Clock = {});
  ~TTimerHold();
  TTimerHold(const TTimerHold&) = delete;
  TTimerHold& operator=(const TTimerHold&) = delete;

  // Whether the timer runs; set once the hardware start-up ended without error.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  // One tick: the timer stops, the FIFO is dispatched, then the timer runs again if enabled, so
  // a handler with a nested message loop never re-enters the dispatch.
  void DVDCTimerEvent();

  // Names the safety bus's combined-event field (device and field as the device database names
  // them). Called once the instrument tree exists; until then no heartbeat is recorded, but the
  // last change of every field is kept, and that of the field named becomes the last heartbeat.
  void SetCombiEventField(const std::string& DevName, const std::string& FldName);
  bool CombiEventIsSet() const { return FCombiEventIsSet; }
  // Polling thread: records the heartbeat when the message is the combined-event field's change.
  void ThreadedDVDCMessage(PDVDCMessage AMsg);

 private:
  std::unique_ptr<QTimer> DVDCTimer;
  bool FEnabled = false;
  bool FInDispatch = false;
  std::function<int64_t()> FClock;
  std::mutex FCombiLock;
  std::atomic<bool> FCombiEventIsSet{false};
  std::string FCombiDevName;  // Windows-1252, as in the records
  std::string FCombiFldName;
  // Until the names come: the time of each field's last change, by device and field.
  static constexpr size_t kEarlyChangesKept = 4096;
  std::unordered_map<std::string, int64_t> FEarlyChanges;
};

// The hardware module's instance: created and freed by its start-up and shutdown; freeing also
// empties the handler registry.
void CreateTimerHold(std::function<int64_t()> Clock = {});
void FreeTimerHold();
TTimerHold* TimerHold();

}  // namespace vsk
