#include "instrument/automation/Transactions.h"

#include <atomic>
#include <shared_mutex>

#include "foundation/DVDCImport.h"
#include "instrument/automation/DeviceWriter.h"
#include "instrument/model/Device.h"
#include "instrument/startup/DeviceMessages.h"

namespace vsk {

namespace {

// Shared by the writes in flight, exclusive for taking the hold: once HoldDeviceWritesForSessionEnd
// returns, no write that checked the hold before is still on its way into the library.
std::shared_mutex GHoldLock;
std::atomic<bool> GHeld{false};
// Counts the holds taken: a write queued before the last one is dropped, even once it is released.
std::atomic<uint64_t> GHoldEpoch{0};

}  // namespace

void HoldDeviceWritesForSessionEnd() {
  std::unique_lock lock(GHoldLock);
  GHeld = true;
  ++GHoldEpoch;
}

void ReleaseDeviceWritesHold() {
  std::unique_lock lock(GHoldLock);
  GHeld = false;
}

bool DeviceWritesHeld() {
  return GHeld.load();
}

bool RunUnlessDeviceWritesHeld(const std::function<void()>& Step) {
  std::shared_lock lock(GHoldLock);
  if (GHeld.load()) return false;
  Step();
  return true;
}

uint64_t DeviceWritesHoldEpoch() {
  return GHoldEpoch.load();
}

bool RunQueuedUnlessDeviceWritesHeld(uint64_t QueuedInEpoch, const std::function<void()>& Step) {
  std::shared_lock lock(GHoldLock);
  if (GHeld.load() || GHoldEpoch.load() != QueuedInEpoch) return false;
  Step();
  return true;
}

TPrepareSystem& PrepareSystemWin() {
  static TPrepareSystem instance;
  return instance;
}

int32_t TPrepareSystem::CreateTransaction() {
  const int32_t result = DVDC_CreateTransaction(TransactionHandle, false);
  AutoDestroyTransaction = true;
  return result;
}

bool TPrepareSystem::Execute() {
  FErrMsg.clear();
  FReqID = -1;
  bool answer = false;
  int32_t result = 0;
  int32_t reqID = -1;
  bool started = false;
  // The start sends the transaction's writes: on the writer's thread, behind the writes queued
  // before it. The next steps need the library's answer, so the caller waits for it here.
  const uint64_t handle = TransactionHandle;
  DeviceWriter().RunAndWait(
      [&] { started = RunUnlessDeviceWritesHeld([&] { result = DVDC_StartTransaction(handle, reqID); }); });
  FReqID = reqID;
  if (!started) {
    FErrMsg = kSessionEndCancelText;
  } else if (result != 0) {
    DVDC_GetErrorText(result, FErrMsg);
  } else {
    TRequestStatus status = rsRunning;
    if (DVDC_GetRequestStatus(FReqID, status) != 0) {
      answer = false;
    } else if (status == rsDone) {
      answer = true;  // empty, or every write finished at once
    } else if (FView == nullptr) {
      FErrMsg = "The prepare-system window does not exist.";
    } else {
      if (OnStartTransaction) OnStartTransaction(std::string(), std::string(), FReqID);
      FWaiting = true;
      answer = FView->ShowModal();
      FWaiting = false;
      // The session's end closed the window: the transaction started before the hold.
      if (!answer && DeviceWritesHeld()) FErrMsg = kSessionEndCancelText;
    }
  }
  if (AutoDestroyTransaction) {
    DVDC_DestroyTransaction(TransactionHandle);
    TransactionHandle = 0;
  }
  return answer;
}

bool TPrepareSystem::WaitedTransactionDone() const {
  TRequestStatus status = rsRunning;
  return FWaiting && DVDC_GetRequestStatus(FReqID, status) == 0 && status == rsDone;
}

void TPrepareSystem::DVDCEvents(void*, PDVDCMessage Msg) {
  if (Msg == nullptr || FView == nullptr || !FView->IsShowing()) return;
  if (Msg->MsgType == mtTransactionFinished && Msg->RequestID == FReqID) FView->CloseOK();
}

void TPrepareSystem::RegisterDVDCMsgHandler() {
  TDVDCFilter filter;
  filter.MessageTypes = MessageTypesOf({mtTransactionFinished});
  RegisterDVDCMsgsEvent(TDVDCMsgEvent::Of<&TPrepareSystem::DVDCEvents>(this), filter, nullptr, 0);
}

void TPrepareSystem::UnregisterDVDCMsgHandler() {
  RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&TPrepareSystem::DVDCEvents>(this), nullptr);
}

void TPrepareSystem::StoppedByUser() {
  FErrMsg = "Stopped by User";
}

bool WaitForTransaction(int32_t RequestID, uint32_t Timeout, const TGUIWait& Wait) {
  const uint64_t start = Wait.TickCount();
  TRequestStatus status = rsRunning;
  for (;;) {
    if (DeviceWritesHeld()) return false;      // nobody waits for the devices at the session's end
    DVDC_GetRequestStatus(RequestID, status);  // a failed query leaves the status as it was
    if (status == rsDone) return true;
    if (static_cast<uint32_t>(Wait.TickCount() - start) > Timeout) return false;
    Wait.ProcessAndSleep(25);
  }
}

TFieldValueListEntry::TFieldValueListEntry(TField* AFld) {
  if (AFld != nullptr && AFld->ParentDevice() != nullptr) FField = AFld;
}

TDevice* TFieldValueListEntry::GetDevice() const {
  return FField != nullptr ? FField->ParentDevice() : nullptr;
}

TFieldValueListEntry& TFieldValueList::Add(TField* AFld) {
  return *FItems.emplace_back(std::make_unique<TFieldValueListEntry>(AFld));
}

void TFieldValueList::GetAllFieldValues() {
  for (const auto& entry : FItems)
    if (entry->Field() != nullptr) entry->SetValue(entry->Field()->GetValue(-1));
}

bool TFieldValueList::SetAllFieldValues() {
  TPrepareSystem& window = PrepareSystemWin();
  window.CreateTransaction();
  for (const auto& entry : FItems) {
    TField* field = entry->Field();
    if (field == nullptr || std::holds_alternative<std::monostate>(entry->Value()) || field->IsReadOnly() ||
        field->Value() == entry->Value())
      continue;
    field->SetValue(entry->Value(), window.TransactionHandle);
  }
  return window.Execute();
}

}  // namespace vsk
