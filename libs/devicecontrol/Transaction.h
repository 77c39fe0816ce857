#pragma once
// Transactions: writes of the host collected under one handle, started together under one
// request id of their own, optionally locking the written fields, and announced with one
// mtTransactionFinished message when the last of their writes has finished.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace dvdc {

class TFieldEntry;

// Request id of an entry that has not been executed yet; it counts as pending.
inline constexpr int32_t NotExecuted = 2147483647;

using TTransactionValue = std::variant<int32_t, float, bool, std::string>;

// One collected write.
class TTransactionEntry {
 public:
  TTransactionEntry(TFieldEntry& field, int32_t arrayIdx, TTransactionValue value)
      : FE(field), ArrayIdx(arrayIdx), Value(std::move(value)) {}
  ~TTransactionEntry();
  TTransactionEntry(const TTransactionEntry&) = delete;
  TTransactionEntry& operator=(const TTransactionEntry&) = delete;

  // The field's typed write of Value; 0 while the write is pending, -9 when it is not (finished
  // at once or refused after its request was drawn), the refusal's code when the field refused
  // before drawing a request.
  int32_t Execute();
  void LockField();
  void UnlockField();

  TFieldEntry& FE;
  const int32_t ArrayIdx;
  // Written by the field's write before the value reaches the back-end, read and cleared by the
  // dispatch of finished ids on back-end threads.
  std::atomic<int32_t> RequestID{NotExecuted};
  const TTransactionValue Value;

 private:
  bool FIsLocked = false;
};

class TTransaction {
 public:
  explicit TTransaction(bool lockFields) : FLockFields(lockFields) {}
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;

  // Adds a write unless the transaction runs or is spent (-14); a write of the same field and
  // index leaves first, so the last value wins.
  int32_t AddEntry(std::unique_ptr<TTransactionEntry> entry);
  bool IsTransactionRunning();
  int32_t StartTransaction(int32_t& requestId);
  // Every finished request id arrives here; the last finished write of a running transaction
  // posts its end message and finishes its own id.
  void RequestIDReply(int32_t id);
  // Leaves the registry: a running transaction ends without end message, locks are released.
  void Close();

 private:
  std::mutex FStateLock;  // guards the fields below; never held while the library calls out
  bool FWasStarted = false;
  bool FClosed = false;
  int32_t FReqID = -1;
  // Changed only while the transaction does not run, read while it runs.
  std::vector<std::unique_ptr<TTransactionEntry>> TransactionEntries;
  const bool FLockFields;
};

// The registry of live transactions; a handle is the transaction object's address.
class TTransactionList {
 public:
  TTransactionList() = default;
  TTransactionList(const TTransactionList&) = delete;
  TTransactionList& operator=(const TTransactionList&) = delete;

  uint64_t NewTransaction(bool lockFields);
  bool IsTransaction(uint64_t handle);
  bool FreeTransaction(uint64_t handle);
  // -13 for an unknown handle, else the start's code.
  int32_t StartTransactionByHandle(uint64_t handle, int32_t& requestId);
  // The checks and the add of a write: -11 read-only, -8 array index, -13 handle, -14 running.
  int32_t AddTransactionValue(uint64_t handle, TFieldEntry& field, int32_t arrayIdx, TTransactionValue value);
  void FreeAllTransactions();
  void DispatchRequestDone(int32_t id);

 private:
  std::shared_ptr<TTransaction> Find(uint64_t handle);

  // Re-entrant: a transaction ending inside the dispatch finishes its own id, which is
  // dispatched again on the same thread.
  std::recursive_mutex FLock;
  std::vector<std::shared_ptr<TTransaction>> FItems;
};

}  // namespace dvdc
