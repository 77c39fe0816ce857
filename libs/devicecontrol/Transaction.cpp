#include "libs/devicecontrol/Transaction.h"

#include "libs/devicecontrol/DeviceDatabase/FieldEntry.h"
#include "libs/devicecontrol/Library.h"
#include "libs/devicecontrol/MessageBox.h"

namespace dvdc {

TTransactionEntry::~TTransactionEntry() {
  UnlockField();
}

int32_t TTransactionEntry::Execute() {
  int32_t r = std::visit(
      [this](const auto& v) -> int32_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, int32_t>)
          return FE.SetAsInt(v, ArrayIdx, RequestID);
        else if constexpr (std::is_same_v<T, float>)
          return FE.SetAsFloat(v, ArrayIdx, RequestID);
        else if constexpr (std::is_same_v<T, bool>)
          return FE.SetAsBool(v, ArrayIdx, RequestID);
        else
          return FE.SetAsString(v, ArrayIdx, RequestID);
      },
      Value);
  // A field that refused before drawing a request (locked by another transaction) would leave
  // this entry pending for ever, and the transaction would never announce its end: its refusal
  // fails the start instead.
  if (r != 0 && RequestID.load() == NotExecuted) return r;
  if (Lib().Requests.RequestStatus(RequestID.load()) == rsDone) return -9;
  return r;
}

void TTransactionEntry::LockField() {
  if (FIsLocked) return;
  FE.Lock();
  FIsLocked = true;
}

void TTransactionEntry::UnlockField() {
  if (!FIsLocked) return;
  FE.Unlock();
  FIsLocked = false;
}

int32_t TTransaction::AddEntry(std::unique_ptr<TTransactionEntry> entry) {
  std::lock_guard lock(FStateLock);
  if (FClosed || FReqID > 0 || FWasStarted) return -14;
  std::erase_if(TransactionEntries, [&](const std::unique_ptr<TTransactionEntry>& e) {
    return &e->FE == &entry->FE && e->ArrayIdx == entry->ArrayIdx;
  });
  TransactionEntries.push_back(std::move(entry));
  return 0;
}

bool TTransaction::IsTransactionRunning() {
  std::lock_guard lock(FStateLock);
  return FReqID > 0 || FWasStarted;
}

int32_t TTransaction::StartTransaction(int32_t& requestId) {
  requestId = -1;
  {
    std::lock_guard lock(FStateLock);
    if (FClosed || FReqID > 0 || FWasStarted) return -14;
    FWasStarted = true;
    if (TransactionEntries.empty()) return 0;
    // A start after a failed one executes every entry again.
    for (auto& e : TransactionEntries) e->RequestID = NotExecuted;
  }
  const int32_t id = Lib().Requests.NewRequest(nullptr, -1);
  {
    std::lock_guard lock(FStateLock);
    FReqID = id;
  }
  requestId = id;
  int pending = 0;
  for (auto& e : TransactionEntries) {
    const int32_t r = e->Execute();
    if (r == 0) {
      ++pending;
    } else if (r != -9) {
      // Writes of the entries executed before keep running; the transaction may be started again.
      {
        std::lock_guard lock(FStateLock);
        FWasStarted = false;
        FReqID = -1;
      }
      Lib().Requests.FinishRequest(id);
      requestId = -1;
      return r;
    }
  }
  if (FLockFields) {
    std::lock_guard lock(FStateLock);
    for (auto& e : TransactionEntries) e->LockField();
  }
  // Nothing pending: finishing the own id lets RequestIDReply post the end message before the
  // export returns.
  if (pending == 0) Lib().Requests.FinishRequest(id);
  return 0;
}

void TTransaction::RequestIDReply(int32_t id) {
  int32_t finished = -1;
  {
    std::lock_guard lock(FStateLock);
    if (FReqID <= 0) return;
    int pending = 0;
    for (auto& e : TransactionEntries) {
      if (e->RequestID == id) e->RequestID = -1;
      if (e->RequestID > 0) ++pending;
    }
    if (pending != 0) return;
    finished = FReqID;
    FReqID = -1;
  }
  PostTransactionFinished(finished);
  Lib().Requests.FinishRequest(finished);
}

void TTransaction::Close() {
  int32_t old = -1;
  {
    std::lock_guard lock(FStateLock);
    FClosed = true;
    if (FReqID >= 0) old = FReqID;
    FReqID = -1;
    for (auto& e : TransactionEntries) e->UnlockField();
  }
  if (old >= 0) Lib().Requests.FinishRequest(old);
}

uint64_t TTransactionList::NewTransaction(bool lockFields) {
  auto t = std::make_shared<TTransaction>(lockFields);
  std::lock_guard lock(FLock);
  FItems.push_back(t);
  return reinterpret_cast<uintptr_t>(t.get());
}

std::shared_ptr<TTransaction> TTransactionList::Find(uint64_t handle) {
  std::lock_guard lock(FLock);
  for (auto& t : FItems)
    if (reinterpret_cast<uintptr_t>(t.get()) == handle) return t;
  return nullptr;
}

bool TTransactionList::IsTransaction(uint64_t handle) {
  return Find(handle) != nullptr;
}

bool TTransactionList::FreeTransaction(uint64_t handle) {
  std::shared_ptr<TTransaction> t;
  {
    std::lock_guard lock(FLock);
    auto it = std::find_if(FItems.begin(), FItems.end(),
                           [&](const auto& p) { return reinterpret_cast<uintptr_t>(p.get()) == handle; });
    if (it == FItems.end()) return false;
    t = std::move(*it);
    FItems.erase(it);
  }
  // Outside the registry lock: finishing the transaction's id dispatches it to the others.
  t->Close();
  return true;
}

int32_t TTransactionList::StartTransactionByHandle(uint64_t handle, int32_t& requestId) {
  requestId = -1;
  std::shared_ptr<TTransaction> t = Find(handle);
  if (!t) return -13;
  return t->StartTransaction(requestId);
}

int32_t TTransactionList::AddTransactionValue(uint64_t handle, TFieldEntry& field, int32_t arrayIdx,
                                              TTransactionValue value) {
  if (field.IsReadOnly()) return -11;
  if (field.IsArray()) {
    if (!field.CheckArraySize(arrayIdx)) return -8;
  } else {
    arrayIdx = -1;
  }
  std::shared_ptr<TTransaction> t = Find(handle);
  if (!t) return -13;
  return t->AddEntry(std::make_unique<TTransactionEntry>(field, arrayIdx, std::move(value)));
}

void TTransactionList::FreeAllTransactions() {
  std::vector<std::shared_ptr<TTransaction>> items;
  {
    std::lock_guard lock(FLock);
    items.swap(FItems);
  }
  for (auto& t : items) t->Close();
}

void TTransactionList::DispatchRequestDone(int32_t id) {
  std::lock_guard lock(FLock);
  for (auto& t : FItems) t->RequestIDReply(id);
}

}  // namespace dvdc
