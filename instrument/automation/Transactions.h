#pragma once
// Device-control transactions: several field writes that the library starts together and
// reports finished under one request id. The program waits for device writes in three ways:
//
// - the prepare-system window (PrepareSystemWin): the caller creates a transaction in its
//   TransactionHandle, adds writes with SetValue(value, handle) and calls Execute, which starts
//   the transaction and keeps a modal window open until the library's message says that it
//   finished, or the user cancels;
// - WaitForTransaction: a polling wait with a time-out, for callers that start a transaction
//   themselves and show no window;
// - TAutomationField::SetValueAndWait: a polling wait for one write at once.
//
// TFieldValueList remembers the values of a set of fields and later writes back those that
// changed, in one transaction through the window. GUI thread only; the waits keep the windows
// alive, so timers, clicks and device messages run inside them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instrument/automation/AutomationField.h"
#include "instrument/automation/AutomationUI.h"
#include "libs/devicecontrol/include/DVDCApi.h"

namespace vsk {

// The modal window of the prepare-system window, made by the widget layer.
class TPrepareSystemView {
 public:
  virtual ~TPrepareSystemView() = default;
  // Shows the window modally until it is closed; true when it was closed with OK (the finishing
  // message), false for Cancel (the user's cancel or the close box).
  virtual bool ShowModal() = 0;
  virtual bool IsShowing() const = 0;
  // Closes the shown window with OK.
  virtual void CloseOK() = 0;
};

// The prepare-system window as the program uses it; one instance, PrepareSystemWin().
class TPrepareSystem {
 public:
  TPrepareSystem() = default;
  TPrepareSystem(const TPrepareSystem&) = delete;
  TPrepareSystem& operator=(const TPrepareSystem&) = delete;

  // The transaction Execute starts; 0 after Execute destroyed it.
  uint64_t TransactionHandle = 0;
  // Execute destroys the transaction when it ends.
  bool AutoDestroyTransaction = false;
  // Called after the start when the transaction still runs, before the window shows (the system
  // root counts the transaction as a busy device there).
  TRequestEvent OnStartTransaction;

  // Steps 1 and 2 of every use: a new transaction in TransactionHandle, destroyed by Execute.
  // The library's result.
  int32_t CreateTransaction();
  // Starts TransactionHandle on the device writer's thread and waits. True when the library reports it done
  // at once (then no window shows) or the window closed on its finishing message; false with the reason in
  // ErrMsg when the start was refused, "Stopped by User" when the user cancelled, an empty
  // ErrMsg when the window's close box was used or the status query failed.
  bool Execute();
  // The handler of device-control messages: the finishing message of the running transaction
  // closes the shown window.
  void DVDCEvents(void* Sender, PDVDCMessage Msg);
  // Registers DVDCEvents for mtTransactionFinished for the rest of the run.
  void RegisterDVDCMsgHandler();
  void UnregisterDVDCMsgHandler();
  // The user answered the cancel question with Yes; the window closes with Cancel next.
  void StoppedByUser();

  int32_t ReqID() const { return FReqID; }
  // Whether the transaction Execute shows the window for has finished: the window asks it as
  // well, since a finishing message handed over before the window showed is not seen again.
  bool WaitedTransactionDone() const;
  const std::string& ErrMsg() const { return FErrMsg; }
  // The window; null removes it (Execute then fails while a transaction runs).
  void SetView(TPrepareSystemView* View) { FView = View; }
  TPrepareSystemView* View() const { return FView; }

 private:
  int32_t FReqID = -1;
  bool FWaiting = false;  // Execute shows the window for FReqID
  std::string FErrMsg;
  TPrepareSystemView* FView = nullptr;
};
TPrepareSystem& PrepareSystemWin();

// Waits until the library reports the request done: true then, false once more than `Timeout`
// ms have passed. Window messages are processed between the status queries.
bool WaitForTransaction(int32_t RequestID, uint32_t Timeout, const TGUIWait& Wait = AutomationWait());
// How long callers of the polling waits wait for a device.
inline constexpr uint32_t kTransactionTimeoutMs = 60000;

// The end of the session. A terminate signal makes the instrument safe from the signal's own
// thread and ends the program through the GUI thread's event loops; whatever the GUI thread is
// in the middle of then (a preview's start preparing the devices, often inside one of the waits
// above) must give up instead of switching outputs on again. While the writes are held, an
// automation field writes nothing to the library, Execute starts no transaction and every wait
// answers false at once; a write that had entered the library before the hold was taken is
// ahead of the safe writes the signal's thread makes next. The program releases the hold once
// its event loops have ended, so that its own way to the instrument's idle state writes again.
// Any thread.
void HoldDeviceWritesForSessionEnd();
void ReleaseDeviceWritesHold();
bool DeviceWritesHeld();
// ErrMsg of an Execute the held writes refused or cut short.
inline constexpr const char* kSessionEndCancelText = "Cancelled: the session ends";
// Runs `Step` (a write, or a start's last check with its log line) unless the writes are held,
// and keeps the hold from being taken while it runs. False when it did not run.
bool RunUnlessDeviceWritesHeld(const std::function<void()>& Step);
// The same for a write queued to the device writer: it does not run either when a hold was
// taken after it was queued (DeviceWritesHoldEpoch then), also once that hold is released. The
// session's end drops what is queued rather than sending it after the safe writes.
uint64_t DeviceWritesHoldEpoch();
bool RunQueuedUnlessDeviceWritesHeld(uint64_t QueuedInEpoch, const std::function<void()>& Step);

class TFieldValueListEntry {
 public:
  // Remembers `AFld` only when it is the field of a device.
  explicit TFieldValueListEntry(TField* AFld);
  TDevice* GetDevice() const;
  TField* Field() const { return FField; }
  // Empty (Null) until read.
  const TVariant& Value() const { return FValue; }
  void SetValue(TVariant Value) { FValue = std::move(Value); }

 private:
  TField* FField = nullptr;  // not owned
  TVariant FValue;
};

class TFieldValueList {
 public:
  TFieldValueListEntry& Add(TField* AFld);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TFieldValueListEntry& Items(int32_t Idx) const { return *FItems[static_cast<size_t>(Idx)]; }
  // Reads the current value of every entry's field (an automation field from the library).
  void GetAllFieldValues();
  // Writes back, in one transaction through the prepare-system window, every remembered value
  // that differs from its field's value now; skips entries never read and read-only fields.
  // The result of Execute.
  bool SetAllFieldValues();

 private:
  std::vector<std::unique_ptr<TFieldValueListEntry>> FItems;
};

}  // namespace vsk
