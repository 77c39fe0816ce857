#pragma once
// The state of one loaded device-control library. Its units start in this order when the
// library is loaded and end in the reverse order when it is unloaded: the log first, so that
// every later unit can register its log source, the API unit last.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "libs/devicecontrol/CANDevHandling.h"
#include "libs/devicecontrol/DeviceDatabase/DeviceList.h"
#include "libs/devicecontrol/Log.h"
#include "libs/devicecontrol/MessageBox.h"
#include "libs/devicecontrol/PluginInterface.h"
#include "libs/devicecontrol/RequestList.h"
#include "libs/devicecontrol/SimulatedMoves.h"
#include "libs/devicecontrol/Transaction.h"
#include "libs/devicecontrol/include/DVDCApi.h"

namespace dvdc {

// The device list and the lock that keeps it alive under the exports: exports that use the
// model hold it shared; loading the database and freeing the model hold it exclusively.
class TDeviceModel {
 public:
  explicit TDeviceModel(TLog& log);
  TDeviceModel(const TDeviceModel&) = delete;
  TDeviceModel& operator=(const TDeviceModel&) = delete;

  uint64_t DBLog() const { return FDBLog; }
  TDeviceList& List() { return *FList; }
  std::shared_mutex& Lock() { return FLock; }
  // Frees the transactions, then every device and field; the list is empty afterwards.
  void FreeDeviceModel(TTransactionList& transactions);
  // Puts a loaded list in place of the current one (under the lock, held exclusively).
  void ReplaceList(std::unique_ptr<TDeviceList> list);

 private:
  const uint64_t FDBLog;
  std::shared_mutex FLock;
  std::unique_ptr<TDeviceList> FList;
};

// The state of the export frame: initialisation status, internal mode and its log sources.
class TApiUnit {
 public:
  // The internal mode's key comes from this environment variable (a 32-bit number, decimal or
  // with "0x"); without it the built-in default holds. The key is never logged.
  static constexpr char InternalModeKeyVariable[] = "DVDC_INTERNAL_MODE_KEY";
  static constexpr uint32_t DefaultInternalModeKey = 0x7A1C93E5;

  explicit TApiUnit(TLog& log);
  TApiUnit(const TApiUnit&) = delete;
  TApiUnit& operator=(const TApiUnit&) = delete;

  bool InternalMode() const { return FInternalMode.load(std::memory_order_relaxed); }
  void SetInternalMode(bool on) { FInternalMode = on; }
  bool IsInternalModeKey(uint32_t mode) const { return mode == FInternalModeKey; }
  TInitStatus InitStatus() const { return FInitStatus.load(); }
  void SetInitStatus(TInitStatus status) { FInitStatus = status; }

  const uint64_t DVDCLog;
  const uint64_t DVDCMLog;
  // Serialises the starts and the end of the library; held while a database loads.
  std::mutex StartLock;
  // Serialises the status transitions and the end of the library; never held for long.
  std::mutex InitLock;
  uint64_t LastStatusLineTick = 0;  // under InitLock
  bool Finished = false;            // under InitLock

 private:
  uint32_t FInternalModeKey = DefaultInternalModeKey;
  std::atomic<bool> FInternalMode{false};
  std::atomic<TInitStatus> FInitStatus{isUnknown};
};

class TLibrary {
 public:
  TLibrary();
  ~TLibrary();
  TLibrary(const TLibrary&) = delete;
  TLibrary& operator=(const TLibrary&) = delete;

  TLog Log;
  TMessageBox Messages{Log};
  TRequestList Requests;
  TTransactionList Transactions;
  TPluginUnit Plugins{Log};
  TCANUnit CAN{Log};
  TDeviceModel Model{Log};
  TApiUnit Api{Log};
  // Last, so that it ends before the model its moves end in.
  TSimulatedMoves Moves;
};

// The one instance of the loaded library.
TLibrary& Lib();

}  // namespace dvdc
