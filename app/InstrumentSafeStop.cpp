/*
 * Switches laser outputs and shutters off through the device-control library and checks the result
 * by reading the fields back. The device tree is first reduced to plain device and field names
 * with a value type, so the later steps need no access to the tree. These writes are kept in a
 * mutex-guarded store, from which another thread can take a copy, run them as one transaction and
 * turn the outcome into a log line.
 */
#include "app/InstrumentSafeStop.h"

#include <chrono>
#include <thread>

#include "foundation/DVDCImport.h"
#include "instrument/automation/AutomationDevice.h"
#include "instrument/devices/BeamPathDevices.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/system/System.h"

namespace vsk {

namespace {

// Drops a field that is null, has no parent device or lacks either name, because the library
// addresses a field by its device and field names.
void AddWrite(std::vector<TSafeWrite>& Writes, TAutomationField* Field) {
  const TAutomationDevice* device = Field != nullptr ? Field->ParentAutomationDevice() : nullptr;
  if (device == nullptr || Field->FieldName().empty() || device->GetDBDeviceName().empty()) return;
  Writes.push_back({device->GetDBDeviceName(), Field->FieldName(), Field->ValueType()});
}

// Adds the "off" value to the transaction using the setter for the field's type, and returns the
// library's code, 0 for success. Any type without its own case is written as a bool.
int32_t WriteOff(const TSafeWrite& W, uint64_t Transaction) {
  int32_t request = 0;
  switch (W.Type) {
    case vtInt:
      return DVDC_SetValueAsInt(W.Device, W.Field, -1, 0, Transaction, request);
    case vtFloat:
      return DVDC_SetValueAsFloat(W.Device, W.Field, -1, 0.0f, Transaction, request);
    case vtString:
      return DVDC_SetValueAsString(W.Device, W.Field, -1, "False", Transaction, request);
    case vtBool:
    default:
      return DVDC_SetValueAsBool(W.Device, W.Field, -1, 0, Transaction, request);
  }
}

// True only when the read succeeds and gives the off value, so a field that cannot be read counts
// as still on. The numeric variables start at 1 so that an untouched one does not pass for off.
bool ReadsOff(const TSafeWrite& W) {
  switch (W.Type) {
    case vtInt: {
      int32_t v = 1;
      return DVDC_GetValueAsInt(W.Device, W.Field, -1, v) == 0 && v == 0;
    }
    case vtFloat: {
      float v = 1;
      return DVDC_GetValueAsFloat(W.Device, W.Field, -1, v) == 0 && v == 0.0f;
    }
    case vtString: {
      std::string v;
      // Either spelling counts as off, although WriteOff writes only "False".
      return DVDC_GetValueAsString(W.Device, W.Field, -1, v) == 0 && (v == "False" || v == "0");
    }
    case vtBool:
    default: {
      int32_t v = 1;
      return DVDC_GetValueAsBool(W.Device, W.Field, -1, v) == 0 && v == 0;
    }
  }
}

}  // namespace

std::vector<TSafeWrite> SafeWritesOf(TSystem& System) {
  std::vector<TSafeWrite> writes;
  for (TDevice* device : System.AllDeviceList()) {
    if (auto* laser = dynamic_cast<TLaserHead*>(device))
      AddWrite(writes, laser->GetLaserEnabled());
    else if (auto* shutter = dynamic_cast<TShutter*>(device))
      AddWrite(writes, shutter->GetState());
  }
  return writes;
}

TSafeStopResult MakeInstrumentSafe(const std::vector<TSafeWrite>& Writes, uint32_t TimeoutMs) {
  TSafeStopResult result;
  if (Writes.empty()) return result;
  std::string text;
  uint64_t transaction = 0;
  // Without a transaction nothing can be written, so the result returns here with Confirmed at 0
  // and no field read back.
  if (const int32_t code = DVDC_CreateTransaction(transaction, false); code != 0) {
    DVDC_GetErrorText(code, text);
    result.Failures.push_back("transaction not created: " + text);
    return result;
  }
  // A refused write is recorded and the loop goes on, so one bad field does not keep the others
  // from being switched off.
  for (const TSafeWrite& w : Writes) {
    if (const int32_t code = WriteOff(w, transaction); code != 0) {
      DVDC_GetErrorText(code, text);
      result.Failures.push_back(w.Device + " -> " + w.Field + ": " + text);
    } else {
      ++result.Written;
    }
  }
  int32_t request = -1;
  if (const int32_t code = DVDC_StartTransaction(transaction, request); code != 0) {
    DVDC_GetErrorText(code, text);
    result.Failures.push_back("transaction not started: " + text);
  } else {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    TRequestStatus status = rsRunning;
    // Polls every 5 ms until the request is done, the status query fails or the deadline passes.
    // The status is queried before the clock is checked, so even a timeout of 0 gets one query.
    // The steady clock keeps the limit independent of changes to the system time.
    while (DVDC_GetRequestStatus(request, status) == 0 && status != rsDone &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    result.Done = status == rsDone;
    if (!result.Done) result.Failures.push_back("not done after " + std::to_string(TimeoutMs) + " ms");
  }
  // Reached whether or not the start succeeded, and only after the wait has ended.
  DVDC_DestroyTransaction(transaction);
  // The read-back covers every field, even after a failed write, start or wait. Written and
  // Confirmed can therefore differ: a field whose write was refused but which was already off is
  // still confirmed.
  for (const TSafeWrite& w : Writes) {
    if (ReadsOff(w))
      ++result.Confirmed;
    else
      result.Failures.push_back(w.Device + " -> " + w.Field + " still on");
  }
  return result;
}

// Reads the fields again at the time of the call, without writing; fields that cannot be read are
// listed too.
std::vector<TSafeWrite> StillOn(const std::vector<TSafeWrite>& Writes) {
  std::vector<TSafeWrite> on;
  for (const TSafeWrite& w : Writes)
    if (!ReadsOff(w)) on.push_back(w);
  return on;
}

// Any recorded failure selects the "not safe" wording, even if all fields read back off. With 2 of
// 3 confirmed the line starts "Instrument not safe: 2 of 3", and each failure follows after a
// semicolon.
std::string SafeStopReport(const TSafeStopResult& Result, size_t Writes) {
  std::string text = std::string(Result.Failures.empty() ? "Instrument safe: " : "Instrument not safe: ") +
                     std::to_string(Result.Confirmed) + " of " + std::to_string(Writes) +
                     " laser outputs and shutters read back off";
  for (const std::string& f : Result.Failures) text += "; " + f;
  return text;
}

void TSafeWrites::Set(std::vector<TSafeWrite> Writes) {
  std::lock_guard lock(FLock);
  FWrites = std::move(Writes);
}

// Returns a copy made under the lock, so the caller can work through the list while another thread
// replaces it.
std::vector<TSafeWrite> TSafeWrites::Get() const {
  std::lock_guard lock(FLock);
  return FWrites;
}

TSafeWrites& InstrumentSafeWrites() {
  // Created on the first call; the language makes that initialisation happen once even when
  // threads race to it.
  static TSafeWrites writes;
  return writes;
}

}  // namespace vsk
