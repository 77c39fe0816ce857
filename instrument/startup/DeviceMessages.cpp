#include "instrument/startup/DeviceMessages.h"

#include <pthread.h>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <vector>

#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "instrument/startup/SecureBusMasterThread.h"
#include "platform/Cp1252.h"
#include "platform/ManualResetEvent.h"
#include "platform/Text.h"

namespace vsk {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr int kTimerIntervalMs = 100;

std::unique_ptr<TMessageBox> GMessageBox;

std::mutex GHookLock;
std::function<void(PDVDCMessage)> GThreadedHook;

void CallThreadedHook(PDVDCMessage msg) {
  std::lock_guard lock(GHookLock);
  if (!GThreadedHook) return;
  try {
    GThreadedHook(msg);
  } catch (...) {
    // The record is queued all the same: it must still reach the handlers and its reply.
  }
}

// The polling thread: every 10 ms it moves the library's waiting messages into the FIFO.
class TDVDCMsgThread {
 public:
  explicit TDVDCMsgThread(TMessageBox& Box) : FBox(Box), FThread([this] { Execute(); }) {}
  ~TDVDCMsgThread() {
    FTerminated = true;
    WaitEvent.Set();
    FThread.join();
  }
  TDVDCMsgThread(const TDVDCMsgThread&) = delete;
  TDVDCMsgThread& operator=(const TDVDCMsgThread&) = delete;

 private:
  void Execute() {
    pthread_setname_np(pthread_self(), "TDVDCMsgThread");
    while (!WaitEvent.WaitFor(kPollInterval) && !FTerminated) {
      try {
        PollBatch();
      } catch (...) {
        // Only this batch is abandoned; the next round polls again.
      }
    }
  }

  void PollBatch() {
    int32_t count = 0;
    DVDC_PeekMessages(count);  // 0 while the library is not loaded
    for (int32_t i = 0; i < count && !FTerminated; ++i) {
      // A full FIFO leaves the rest in the library until the GUI side catches up.
      if (FBox.IsFull()) return;
      PDVDCMessage msg = nullptr;
      if (DVDC_PopMessage(msg) != 0 || msg == nullptr) continue;
      CallThreadedHook(msg);
      FBox.PostMessage(msg);  // never full here: only this thread adds
    }
  }

  TMessageBox& FBox;
  ManualResetEvent WaitEvent;
  std::atomic<bool> FTerminated{false};
  std::thread FThread;  // last: it starts running once everything else is built
};

std::mutex GThreadLock;
std::unique_ptr<TDVDCMsgThread> GMsgThread;

// The registry. Entries are shared with the dispatch of a message in progress, which keeps its
// own list of them, so that a handler may register and remove handlers while it runs.
std::vector<std::shared_ptr<TAEventEntry>> GEventList;

std::unique_ptr<TTimerHold> GTimerHold;

void AddEntry(std::shared_ptr<TAEventEntry> entry) {
  // After the last entry of the same priority, so that equal priorities keep their order.
  auto at =
      std::upper_bound(GEventList.begin(), GEventList.end(), entry->Prio(),
                       [](int32_t prio, const std::shared_ptr<TAEventEntry>& e) { return prio < e->Prio(); });
  GEventList.insert(at, std::move(entry));
}

// Replies a dispatched message however its dispatch ends.
struct TReplyOnExit {
  PDVDCMessage Msg;
  ~TReplyOnExit() { MsgBoxReplyMessage(Msg); }
};

}  // namespace

// ---- TMessageBox ----------------------------------------------------------------------------

TMessageBox::TMessageBox(size_t Capacity) : FCapacity(std::max<size_t>(Capacity, 1)) {}

TMessageBox::~TMessageBox() {
  {
    std::lock_guard lock(FiFoLock);
    while (!FFiFo.empty()) {
      DVDC_ReplyMessage(FFiFo.front());
      FFiFo.pop_front();
    }
  }
  std::lock_guard lock(WaitReplyLock);
  for (PDVDCMessage msg : FWaitReply) DVDC_ReplyMessage(msg);
  FWaitReply.clear();
}

bool TMessageBox::PostMessage(PDVDCMessage AMsg) {
  std::lock_guard lock(FiFoLock);
  if (FFiFo.size() >= FCapacity) return false;
  FFiFo.push_back(AMsg);
  return true;
}

bool TMessageBox::IsFull() const {
  std::lock_guard lock(FiFoLock);
  return FFiFo.size() >= FCapacity;
}

int32_t TMessageBox::PeekMessage() const {
  std::lock_guard lock(FiFoLock);
  return static_cast<int32_t>(FFiFo.size());
}

PDVDCMessage TMessageBox::PopMessage() {
  PDVDCMessage msg;
  {
    std::lock_guard lock(FiFoLock);
    if (FFiFo.empty()) return nullptr;
    msg = FFiFo.front();
    FFiFo.pop_front();
  }
  std::lock_guard lock(WaitReplyLock);
  FWaitReply.insert(msg);
  return msg;
}

void TMessageBox::ReplyMessage(PDVDCMessage AMsg) {
  {
    std::lock_guard lock(WaitReplyLock);
    if (FWaitReply.erase(AMsg) == 0) return;
  }
  DVDC_ReplyMessage(AMsg);
}

void TMessageBox::DiscardQueued() {
  std::deque<PDVDCMessage> queued;
  {
    std::lock_guard lock(FiFoLock);
    queued.swap(FFiFo);
  }
  for (PDVDCMessage msg : queued) DVDC_ReplyMessage(msg);
}

// ---- the single FIFO and its polling thread -------------------------------------------------

void CreateMessageBox(size_t Capacity) {
  if (!GMessageBox) GMessageBox = std::make_unique<TMessageBox>(Capacity);
}

void DestroyMessageBox() {
  KillMessageBox();
  GMessageBox.reset();
}

void StartMessageBox() {
  std::lock_guard lock(GThreadLock);
  if (!GMsgThread && GMessageBox) GMsgThread = std::make_unique<TDVDCMsgThread>(*GMessageBox);
}

void KillMessageBox() {
  std::unique_ptr<TDVDCMsgThread> thread;
  {
    std::lock_guard lock(GThreadLock);
    thread = std::move(GMsgThread);
  }
  thread.reset();
}

bool MessagePollingRuns() {
  std::lock_guard lock(GThreadLock);
  return GMsgThread != nullptr;
}

int32_t MsgBoxPeekMessage() {
  return GMessageBox ? GMessageBox->PeekMessage() : 0;
}

PDVDCMessage MsgBoxPopMessage() {
  return GMessageBox ? GMessageBox->PopMessage() : nullptr;
}

void MsgBoxReplyMessage(PDVDCMessage AMsg) {
  if (GMessageBox) GMessageBox->ReplyMessage(AMsg);
}

void DiscardDeviceMessages() {
  KillMessageBox();
  if (GMessageBox) GMessageBox->DiscardQueued();
}

void SetThreadedMessageHook(std::function<void(PDVDCMessage)> Hook) {
  std::lock_guard lock(GHookLock);
  GThreadedHook = std::move(Hook);
}

// ---- handlers --------------------------------------------------------------------------------

TAEventEntry::TAEventEntry(TDVDCMsgEvent Event, bool UseFilter, const TDVDCFilter& Filter, void* Obj,
                           int32_t Prio)
    : FEvent(Event),
      FUseFilter(UseFilter),
      FFilter(UseFilter ? Filter : TDVDCFilter{}),
      FDevicePattern(Utf8ToCp1252(FFilter.DeviceNamePattern)),
      FFieldPattern(Utf8ToCp1252(FFilter.FieldNamePattern)),
      FObj(Obj),
      FPrio(Prio) {}

bool TAEventEntry::Accepts(const TDVDCMessage& Msg) const {
  if (!FUseFilter) return true;
  if (Msg.MsgType >= 8 || ((FFilter.MessageTypes >> Msg.MsgType) & 1u) == 0) return false;
  if (!FDevicePattern.empty() && (Msg.Device == nullptr || !EqualsIgnoreCase(Msg.Device, FDevicePattern)))
    return false;
  if (!FFieldPattern.empty() && (Msg.Field == nullptr || !EqualsIgnoreCase(Msg.Field, FFieldPattern)))
    return false;
  return true;
}

void TAEventEntry::FireEvent(PDVDCMessage AMsg) const {
  if (AMsg == nullptr || !Accepts(*AMsg)) return;
  try {
    FEvent(FObj, AMsg);
  } catch (const std::exception& e) {
    ExceptionToLog("FireEvent.", e);
  }
}

void RegisterAllDVDCMsgsEvent(TDVDCMsgEvent Event, void* Obj, int32_t Prio) {
  if (!Event) return;
  AddEntry(std::make_shared<TAEventEntry>(Event, false, TDVDCFilter{}, Obj, Prio));
}

void RegisterDVDCMsgsEvent(TDVDCMsgEvent Event, const TDVDCFilter& Filter, void* Obj, int32_t Prio) {
  if (!Event || Filter.MessageTypes == 0) return;
  AddEntry(std::make_shared<TAEventEntry>(Event, true, Filter, Obj, Prio));
}

void RemoveDVDCMsgsEvent(TDVDCMsgEvent Event, void* Obj) {
  auto it = std::find_if(GEventList.begin(), GEventList.end(), [&](const std::shared_ptr<TAEventEntry>& e) {
    return e->Event() == Event && e->Obj() == Obj;
  });
  if (it == GEventList.end()) return;
  (*it)->MarkRemoved();  // a dispatch in progress skips it from now on
  GEventList.erase(it);
}

int32_t DVDCMsgsEventCount() {
  return static_cast<int32_t>(GEventList.size());
}

void ClearDVDCMsgsEvents() {
  for (const auto& entry : GEventList) entry->MarkRemoved();
  GEventList.clear();
}

void CheckForDVDCMessages() {
  const int32_t n = MsgBoxPeekMessage();
  for (int32_t i = 0; i < n; ++i) {
    PDVDCMessage msg = MsgBoxPopMessage();
    if (msg == nullptr) continue;
    TReplyOnExit reply{msg};
    const std::vector<std::shared_ptr<TAEventEntry>> entries = GEventList;
    for (const auto& entry : entries)
      if (!entry->Removed()) entry->FireEvent(msg);
  }
}

// ---- TTimerHold -----------------------------------------------------------------------------

TTimerHold::TTimerHold(std::function<int64_t()> Clock)
    : DVDCTimer(std::make_unique<QTimer>()),
      FClock(Clock ? std::move(Clock) : std::function<int64_t()>(MonotonicMs)) {
  DVDCTimer->setInterval(kTimerIntervalMs);
  QObject::connect(DVDCTimer.get(), &QTimer::timeout, [this] { DVDCTimerEvent(); });
  SetThreadedMessageHook([this](PDVDCMessage msg) { ThreadedDVDCMessage(msg); });
  StartMessageBox();
}

TTimerHold::~TTimerHold() {
  SetThreadedMessageHook({});  // waits for a call in progress
  DVDCTimer.reset();
}

void TTimerHold::SetEnabled(bool Value) {
  FEnabled = Value;
  if (!Value)
    DVDCTimer->stop();
  else if (!FInDispatch)
    DVDCTimer->start();
}

void TTimerHold::DVDCTimerEvent() {
  DVDCTimer->stop();
  FInDispatch = true;
  try {
    CheckForDVDCMessages();
  } catch (const std::exception& e) {
    ExceptionToLog("DVDCTimerEvent", e);
  } catch (...) {
    LogError(GUILogSource(), "DVDCTimerEvent: a message handler raised an unknown exception");
  }
  FInDispatch = false;
  if (FEnabled) DVDCTimer->start();
}

namespace {
std::string FieldKey(const std::string& Device, const std::string& Field) {
  return Device + '\x1f' + Field;
}
}  // namespace

void TTimerHold::SetCombiEventField(const std::string& DevName, const std::string& FldName) {
  std::lock_guard lock(FCombiLock);
  FCombiDevName = Utf8ToCp1252(DevName);
  FCombiFldName = Utf8ToCp1252(FldName);
  // The bus beats from its own start on: a beat that came while the tree was still being built
  // is the last heartbeat, so that the first check after the start does not find none.
  if (const auto it = FEarlyChanges.find(FieldKey(FCombiDevName, FCombiFldName)); it != FEarlyChanges.end())
    StoreHeartbeatTime(it->second);
  FEarlyChanges.clear();
  FCombiEventIsSet = true;
}

void TTimerHold::ThreadedDVDCMessage(PDVDCMessage AMsg) {
  if (AMsg == nullptr || AMsg->MsgType != mtFieldChange || AMsg->Device == nullptr || AMsg->Field == nullptr)
    return;
  std::lock_guard lock(FCombiLock);
  if (!FCombiEventIsSet) {
    // The names come with the tree; until then each field's last change is kept (the device
    // database's fields, a few hundred at most).
    std::string key = FieldKey(AMsg->Device, AMsg->Field);
    if (const auto it = FEarlyChanges.find(key); it != FEarlyChanges.end())
      it->second = FClock();
    else if (FEarlyChanges.size() < kEarlyChangesKept)
      FEarlyChanges.emplace(std::move(key), FClock());
    return;
  }
  if (FCombiDevName == AMsg->Device && FCombiFldName == AMsg->Field) StoreHeartbeatTime(FClock());
}

void CreateTimerHold(std::function<int64_t()> Clock) {
  if (!GTimerHold) GTimerHold = std::make_unique<TTimerHold>(std::move(Clock));
}

void FreeTimerHold() {
  ClearDVDCMsgsEvents();
  GTimerHold.reset();
}

TTimerHold* TimerHold() {
  return GTimerHold.get();
}

}  // namespace vsk
