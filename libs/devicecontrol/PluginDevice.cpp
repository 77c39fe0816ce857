// The plug-in devices and their worker threads.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "libs/devicecontrol/DeviceDatabase/XmlAttributes.h"
#include "libs/devicecontrol/ErrorText.h"
#include "libs/devicecontrol/Library.h"
#include "libs/devicecontrol/MessageBox.h"
#include "libs/devicecontrol/PluginInterface.h"
#include "libs/devicecontrol/TextFormat.h"

namespace dvdc {

namespace {

// The largest value the library reads from a plug-in when the device is opened.
constexpr int32_t MaxInitialValueBytes = 1 << 20;
// The code of a write that never reached the plug-in (as for a device without plug-in).
constexpr int32_t DeviceMissingCode = -4;
constexpr int IdlePeriodMs = 25;
constexpr int IdleFailedPeriodMs = 1000;
constexpr uint64_t ReInitTimeoutMs = 120000;

}  // namespace

// ---- TPluginDevice -----------------------------------------------------------------------

TPluginDevice::TPluginDevice() {
  FDeviceStatus = dsMissing;
  Lib().Plugins.RegisterDevice(this);
}

TPluginDevice::~TPluginDevice() {
  std::unique_ptr<TPluginThread> worker;
  {
    std::lock_guard lock(FThreadLock);
    worker = std::move(FPluginThread);
  }
  try {
    if (worker != nullptr) worker->Terminate();
    worker.reset();
  } catch (...) {
  }
  // Only now: the worker's plug-in calls may still report values of this device.
  Lib().Plugins.UnregisterDevice(this);
}

int32_t TPluginDevice::LibraryCode() const {
  return PluginCode(PluginDeviceCode());
}

void TPluginDevice::Bind(TPluginEntry& plugin, int32_t deviceIndex) {
  FDeviceIndex = deviceIndex;
  FPluginLink = &plugin;
}

void TPluginDevice::Startup() {
  std::lock_guard lock(FThreadLock);
  // Once per worker: a re-initialisation and the start-up thread cannot start two.
  if (FPluginThread != nullptr) return;
  FStartupStatus = 1;
  FPluginThread = std::make_unique<TPluginThread>(*this);
  FPluginThread->Start();
}

void TPluginDevice::KillStartup() {
  {
    std::lock_guard lock(FThreadLock);
    if (FPluginThread != nullptr) FPluginThread->Terminate();
  }
  FErrorCode = -16;
  FDeviceStatus = dsError;
}

void TPluginDevice::LogMessage(int8_t level, const std::string& text) const {
  TPluginEntry* plugin = PluginLink();
  if (plugin == nullptr) return;
  TLog& log = Lib().Log;
  if (log.Passes(level)) log.AddLogMessage(plugin->LogHandle(), level, text);
}

void TPluginDevice::OnPluginEvent(int32_t paramID, const void* data, int32_t size, int32_t errorCode) {
  if (paramID >= 0) {
    TFieldEntry* field = nullptr;
    for (int32_t i = 0; i < FieldCount() && field == nullptr; ++i)
      if (GetFieldByIdx(i)->ParamID() == paramID) field = GetFieldByIdx(i);
    if (field == nullptr) {
      LogMessage(lsWarning, "Plugin sent a unknown ParamID (" + std::to_string(paramID) + ")");
      return;
    }
    if (Lib().Log.Passes(lsDebug))
      LogMessage(lsDebug, "Callback for field " + FName + "." + field->Name() +
                              " Size: " + std::to_string(size) + " Type: " + field->ClassName());
    ValueFromDevice(*field, data, size, -1, -1);
  } else if (errorCode != 0) {
    FLastErrorCode = errorCode;
    PostDeviceError(FName, "", LibraryCode(), -1, -1);
  } else {
    LogMessage(lsWarning,
               "Plugin sent a illegal ParamID (" + std::to_string(paramID) + ") but no error code.");
  }
}

int32_t TPluginDevice::WriteFieldValue(TFieldEntry& field, const void* value, int32_t byteCount,
                                       int32_t arrayIdx, int32_t requestId) {
  if (field.ParamID() < 0) return TDeviceEntry::WriteFieldValue(field, value, byteCount, arrayIdx, requestId);
  std::lock_guard lock(FThreadLock);
  if (FPluginThread != nullptr && FPluginThread->AddEvent(field, value, byteCount, requestId)) return 0;
  // No worker serves the device: the write is refused rather than accepted and never finished,
  // which would leave the host waiting for its request for ever.
  return DeviceMissingCode;
}

int32_t TPluginDevice::ReadFieldValue(TFieldEntry& field, void* buffer, int32_t& byteCount,
                                      int32_t arrayIdx) {
  if (field.ParamID() < 0) return TDeviceEntry::ReadFieldValue(field, buffer, byteCount, arrayIdx);
  TPluginEntry* plugin = PluginLink();
  if (plugin == nullptr) return PluginEntryMissing;
  return plugin->Plugin_GetValue(Handle(), field.ParamID(), buffer, byteCount);
}

int32_t TPluginDevice::AbortDevice() {
  TPluginEntry* plugin = PluginLink();
  return plugin != nullptr ? plugin->Plugin_AbortDevice(Handle()) : 0;
}

std::string TPluginDevice::GetDeviceText() {
  std::string text = TDeviceEntry::GetDeviceText();
  TPluginEntry* plugin = PluginLink();
  if (plugin == nullptr) return text;
  text += "\r\n  - DLL: " + plugin->FileName();
  if (const std::string own = plugin->Plugin_GetDeviceText(Handle()); !own.empty()) text += "\r\n" + own;
  return text;
}

int32_t TPluginDevice::ReInitDevice() {
  std::lock_guard reinit(FReInitLock);
  TPluginEntry* plugin = PluginLink();
  if (plugin == nullptr) {
    bool hasWorker;
    {
      std::lock_guard lock(FThreadLock);
      hasWorker = FPluginThread != nullptr;
    }
    Lib().Plugins.Log(lsError, "PluginLink not assigned. Link: False Thread: " + BoolText(hasWorker));
    return -2;
  }
  Lib().Plugins.Log(lsDebug, "  Sent Do Init to Device " + FName + " Type: " + plugin->DLLName().string());
  FStartupStatus = 1;
  std::unique_ptr<TPluginThread> old;
  {
    std::lock_guard lock(FThreadLock);
    old = std::move(FPluginThread);
  }
  if (old != nullptr) {
    Lib().Plugins.Log(lsDebug, "  Terminate old Thread");
    // The old worker takes no further write from here on: what is queued is refused when it
    // ends, never written behind the new start's back, whenever its current call returns.
    old->Terminate();
  }
  FDeviceStatus = dsInitRunning;
  if (old != nullptr) {
    // Its end closes the device.
    old.reset();
    Lib().Plugins.Log(lsDebug, "  Thread Terminated");
  }
  Lib().Plugins.Log(lsDebug, "  Startup new Thread");
  Startup();
  const uint64_t start = TickMs();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int32_t status = FStartupStatus;
    if (status != 1) {
      Lib().Plugins.Log(lsDebug, "  Startup finished");
      if (status != 0)
        Lib().Plugins.Log(lsWarning, "  Startup failed with errorcode: " + std::to_string(status));
      return status;
    }
    if (TickMs() - start > ReInitTimeoutMs) {
      Lib().Plugins.Log(lsError, "Reinit Timeout, Plugin device did not answer after 120s");
      return -16;
    }
  }
}

void TPluginDevice::PutToXML(pugi::xml_node element, bool forDB) {
  TDeviceEntry::PutToXML(element, forDB);
  if (forDB)
    SetXMLAttr(element, "DeviceType", FPluginName);
  else
    SetXMLAttr(element, "LastErrorCode", std::to_string(LastErrorCode()));
}

bool TPluginDevice::GetFromXML(const pugi::xml_node& element, std::string& messages,
                               const TDeviceList& list) {
  FPluginName = GetXMLAttr(element, "DeviceType", "");
  TLog& log = Lib().Log;
  if (log.Passes(lsDebug))
    log.AddLogMessage(Lib().Model.DBLog(), lsDebug, "  Device is a plugin device: " + FPluginName);
  return TDeviceEntry::GetFromXML(element, messages, list);
}

int32_t TPluginDevice::OpenPluginDevice(TPluginEntry& plugin, const TPluginThread& worker) {
  std::string opened;
  const int32_t c = plugin.Plugin_OpenDevice(Handle(), Serial(), opened);
  FLastErrorCode = c;
  // Given up while it opened: the device keeps the state it was given up with.
  if (worker.Terminated()) return c == 0 ? 0 : PluginDeviceCode();
  if (c != 0) {
    FDeviceStatus = dsMissing;
    FErrorCode = LibraryCode();
    return PluginDeviceCode();
  }
  SetSerial(opened);
  TransferInitialValues(plugin);
  if (!worker.Terminated()) FDeviceStatus = dsOk;
  return 0;
}

void TPluginDevice::TransferInitialValues(TPluginEntry& plugin) {
  // Values that live in the device are read; the others, unless read-only, are written from the
  // database. Failures only leave their code in LastErrorCode.
  const TPluginHandle h = Handle();
  for (const auto& field : FFieldList) {
    const int32_t id = field->ParamID();
    if (id < 0) continue;
    uint8_t small[4] = {};
    int32_t count = sizeof small;
    if (field->IsDynamic()) {
      int32_t r = plugin.Plugin_GetValue(h, id, small, count);
      FLastErrorCode = r;
      if (r == 0) {
        field->SetValue(small, std::clamp(count, 0, 4), -1, -1, false);
      } else if (count > 4 && count <= MaxInitialValueBytes) {
        std::vector<uint8_t> large(static_cast<size_t>(count));
        int32_t n = count;
        r = plugin.Plugin_GetValue(h, id, large.data(), n);
        FLastErrorCode = r;
        if (r == 0) field->SetValue(large.data(), std::clamp(n, 0, count), -1, -1, false);
      }
    } else if (!field->IsReadOnly()) {
      if (field->GetInPointer(small, -1, count)) {
        FLastErrorCode = plugin.Plugin_SetValue(h, id, small, count);
      } else if (count > 4 && count <= MaxInitialValueBytes) {
        std::vector<uint8_t> large(static_cast<size_t>(count));
        int32_t n = count;
        if (field->GetInPointer(large.data(), -1, n))
          FLastErrorCode = plugin.Plugin_SetValue(h, id, large.data(), n);
      }
    }
  }
}

// ---- TPluginThread -----------------------------------------------------------------------

TPluginThread::TPluginThread(TPluginDevice& device) : FPluginDev(device) {}

TPluginThread::~TPluginThread() {
  Terminate();
  WaitFor();
  RefuseQueuedWrites();
}

void TPluginThread::Start() {
  FThread = std::thread([this] { Execute(); });
}

void TPluginThread::Terminate() {
  {
    std::lock_guard lock(FiFoLock);
    FTerminated = true;
  }
  Event.notify_all();
}

void TPluginThread::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

bool TPluginThread::AddEvent(TFieldEntry& field, const void* value, int32_t size, int32_t requestId) {
  TPluginMessage m{&field, nullptr, size, requestId};
  if (size > 0 && value != nullptr) {
    m.Value = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
    std::memcpy(m.Value.get(), value, static_cast<size_t>(size));
  } else {
    m.Size = 0;
  }
  {
    std::lock_guard lock(FiFoLock);
    if (!FAccepting || FTerminated) return false;
    FFiFo.push_back(std::move(m));
  }
  Event.notify_one();
  return true;
}

bool TPluginThread::TakeMessage(TPluginMessage& m) {
  std::lock_guard lock(FiFoLock);
  if (FFiFo.empty()) return false;
  m = std::move(FFiFo.front());
  FFiFo.pop_front();
  return true;
}

void TPluginThread::WaitForEvent(int ms) {
  std::unique_lock lock(FiFoLock);
  Event.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FTerminated || !FFiFo.empty(); });
}

void TPluginThread::RefuseQueuedWrites() {
  std::deque<TPluginMessage> left;
  {
    std::lock_guard lock(FiFoLock);
    FAccepting = false;
    left.swap(FFiFo);
  }
  for (TPluginMessage& m : left) {
    PostDeviceError(FPluginDev.Name(), m.FE->Name(), DeviceMissingCode, -1, m.ReqID);
    Lib().Requests.FinishRequest(m.ReqID);
  }
}

void TPluginThread::Execute() {
  try {
    if (TPluginEntry* plugin = FPluginDev.PluginLink()) RunDevice(*plugin);
  } catch (...) {
  }
  RefuseQueuedWrites();
}

void TPluginThread::RunDevice(TPluginEntry& plugin) {
  TPluginDevice& device = FPluginDev;
  const TPluginHandle handle = device.Handle();
  const int32_t r = device.OpenPluginDevice(plugin, *this);
  // A device that did not open takes no writes from the moment its failure is published: the
  // host may write as soon as the start-up reports it.
  if (r != 0) RefuseQueuedWrites();
  device.FStartupStatus = r == 0 ? 0 : device.LibraryCode();
  if (Terminated()) {
    // Given up while it opened (the start-up's time-out, a re-initialisation): a device that did
    // open is closed again, so that the plug-in lets it be opened anew.
    if (r == 0) plugin.Plugin_CloseDevice(handle);
    return;
  }
  if (r == 0) {
    device.LogMessage(lsInfo, "Plugin " + plugin.TypeName() + " Thread started.");
    bool idleFailed = false;
    while (!Terminated()) {
      try {
        // The queue is emptied before the next idle call.
        TPluginMessage m;
        while (!Terminated() && TakeMessage(m)) WriteMessage(plugin, m);
        if (Terminated()) break;
        if (!idleFailed) {
          const int32_t idle = plugin.Plugin_IdleFunction(handle);
          if (idle != 0) {
            idleFailed = true;
            device.FLastErrorCode = idle;
            device.LogMessage(lsError, "Idle in DLL " + plugin.TypeName() + " call gave error message " +
                                           std::to_string(idle));
            if (idle != PluginEntryMissing) {
              // The device failed: it says so in its state as well as in the alarm.
              device.FErrorCode = device.LibraryCode();
              device.FDeviceStatus = dsError;
              PostDeviceError(device.Name(), "", device.LibraryCode(), -1, -1);
            }
          }
        }
      } catch (const std::exception& e) {
        Lib().Plugins.Log(
            lsError, "Plugin Thread " + plugin.TypeName() + " got a exception with message: " + e.what());
      }
      WaitForEvent(idleFailed ? IdleFailedPeriodMs : IdlePeriodMs);
    }
  }
  device.LogMessage(lsInfo, "Plugin Thread " + plugin.TypeName() + " ended.");
  plugin.Plugin_CloseDevice(handle);
}

void TPluginThread::WriteMessage(TPluginEntry& plugin, TPluginMessage& m) {
  TPluginDevice& device = FPluginDev;
  // The request ends whatever happens below.
  struct TFinish {
    int32_t Id;
    ~TFinish() { Lib().Requests.FinishRequest(Id); }
  } finish{m.ReqID};
  const int32_t id = m.FE->ParamID();
  const int32_t c = plugin.Plugin_SetValue(device.Handle(), id, m.Value.get(), m.Size);
  if (c == 0) {
    // The field takes the value the device reports back, or the one written when it cannot.
    int32_t size = m.Size;
    device.FLastErrorCode = plugin.Plugin_GetValue(device.Handle(), id, m.Value.get(), size);
    m.FE->SetValue(m.Value.get(), std::clamp(size, 0, m.Size), -1, m.ReqID, true);
  } else {
    device.FLastErrorCode = c;
    device.LogMessage(lsError,
                      "Error set Value in DLL " + plugin.TypeName() + " Error: " + std::to_string(c));
    PostDeviceError(device.Name(), m.FE->Name(), device.LibraryCode(), -1, m.ReqID);
  }
}

}  // namespace dvdc
