#pragma once
// Plug-in devices: devices whose DeviceType names no built-in class are served by a plug-in
// library of that type name from the "Plugins" folder beside this library. This unit loads the
// plug-ins, binds the plug-in devices at start-up, runs one worker thread per device and turns
// the plug-ins' call-backs into field values, alarms and log lines.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "libs/devicecontrol/DeviceDatabase/DeviceEntry.h"
#include "libs/devicecontrol/PluginEntry.h"
#include "libs/devicecontrol/StartupThread.h"

namespace dvdc {

class TLog;
class TPluginDevice;

// The worker of one plug-in device: opens the device, hands it the queued writes one at a time
// in their order, and calls the plug-in's idle function between them.
class TPluginThread {
 public:
  explicit TPluginThread(TPluginDevice& device);
  // Waits for the thread; writes still queued are answered as not written.
  ~TPluginThread();
  TPluginThread(const TPluginThread&) = delete;
  TPluginThread& operator=(const TPluginThread&) = delete;

  void Start();
  // Asks the thread to end and wakes it; it ends after the plug-in call it is in.
  void Terminate();
  bool Terminated() const { return FTerminated.load(); }
  void WaitFor();
  // Queues a copy of the value; false when the thread takes no more writes (its device did not
  // open, or it is ending).
  bool AddEvent(TFieldEntry& field, const void* value, int32_t size, int32_t requestId);

 private:
  struct TPluginMessage {
    TFieldEntry* FE;
    std::unique_ptr<uint8_t[]> Value;
    int32_t Size;
    int32_t ReqID;
  };

  void Execute();
  void RunDevice(TPluginEntry& plugin);
  void WriteMessage(TPluginEntry& plugin, TPluginMessage& m);
  bool TakeMessage(TPluginMessage& m);
  // Waits until a write is queued, the thread is asked to end, or `ms` have passed.
  void WaitForEvent(int ms);
  // Takes no more writes and answers those still queued.
  void RefuseQueuedWrites();

  std::mutex FiFoLock;
  std::deque<TPluginMessage> FFiFo;  // under FiFoLock
  bool FAccepting = true;            // under FiFoLock
  std::condition_variable Event;
  TPluginDevice& FPluginDev;
  std::atomic<bool> FTerminated{false};
  std::thread FThread;
};

class TPluginDevice : public TDeviceEntry {
 public:
  TPluginDevice();
  ~TPluginDevice() override;
  const char* ClassName() const override { return "TPluginDevice"; }

  int32_t WriteFieldValue(TFieldEntry& field, const void* value, int32_t byteCount, int32_t arrayIdx,
                          int32_t requestId) override;
  int32_t ReadFieldValue(TFieldEntry& field, void* buffer, int32_t& byteCount, int32_t arrayIdx) override;
  std::string GetDeviceText() override;
  int32_t ReInitDevice() override;
  int32_t AbortDevice() override;
  void PutToXML(pugi::xml_node element, bool forDB) override;
  bool GetFromXML(const pugi::xml_node& element, std::string& messages, const TDeviceList& list) override;

  const std::string& PluginName() const { return FPluginName; }
  int32_t StartupStatus() const { return FStartupStatus.load(); }
  int32_t LastErrorCode() const { return FLastErrorCode.load(); }
  TPluginEntry* PluginLink() const { return FPluginLink.load(); }
  // The device's handle towards its plug-in.
  TPluginHandle Handle() const { return reinterpret_cast<TPluginHandle>(this); }

  // Binds the device to its plug-in and its place in the device list (the start-up thread).
  void Bind(TPluginEntry& plugin, int32_t deviceIndex);
  // Starts a worker that opens the device.
  void Startup();
  // Gives up a start-up that took too long: the worker is asked to end, the device fails.
  void KillStartup();
  void LogMessage(int8_t level, const std::string& text) const;
  // What the plug-in's event call-back reports: a value (paramID >= 0) or an error of the device.
  void OnPluginEvent(int32_t paramID, const void* data, int32_t size, int32_t errorCode);
  // -1000 - the device's index in the list; the library code of its failures is PluginCode of it.
  int32_t PluginDeviceCode() const { return -1000 - FDeviceIndex.load(); }
  int32_t LibraryCode() const;

 private:
  friend class TPluginThread;

  // Opens the device and exchanges the initial values (on the worker); 0 or PluginDeviceCode().
  int32_t OpenPluginDevice(TPluginEntry& plugin, const TPluginThread& worker);
  void TransferInitialValues(TPluginEntry& plugin);

  std::atomic<int32_t> FStartupStatus{0};
  mutable std::mutex FThreadLock;  // guards FPluginThread, the pointer only
  std::unique_ptr<TPluginThread> FPluginThread;
  std::mutex FReInitLock;  // one re-initialisation at a time
  std::atomic<TPluginEntry*> FPluginLink{nullptr};
  std::string FPluginName;
  std::atomic<int32_t> FLastErrorCode{0};
  std::atomic<int32_t> FDeviceIndex{0};
};

// The plug-in side of the library: its log source, the plug-in folder and list, the start-up,
// and the registry through which the call-backs find their devices.
class TPluginUnit {
 public:
  // The start-up gives up a device whose open has not returned after this many milliseconds;
  // the environment variable may name another time.
  static constexpr char StartupTimeoutVariable[] = "DVDC_PLUGIN_STARTUP_TIMEOUT_MS";
  static constexpr int64_t DefaultStartupTimeoutMs = 60000;

  explicit TPluginUnit(TLog& log);
  ~TPluginUnit();
  TPluginUnit(const TPluginUnit&) = delete;
  TPluginUnit& operator=(const TPluginUnit&) = delete;

  // Loads the plug-ins of the plug-in folder (once, when the library is loaded).
  void SearchPlugins();

  void StartPluginStartup();
  bool PluginStartupFinished() const { return !FStartup.Running(); }
  void WaitForPluginStartup();
  std::string PluginListText() const;
  // The text of a plug-in code a (a library code plus 20000).
  std::string PluginErrorText(int32_t a);

  // One line into the "Plugins" log source.
  void Log(int8_t severity, const std::string& text) const;

  // Plug-in devices that call-backs may name, from their creation to their destruction.
  void RegisterDevice(TPluginDevice* device);
  void UnregisterDevice(TPluginDevice* device);

  const uint64_t PluginsLog;
  const std::filesystem::path PluginFolder;
  const int64_t StartupTimeoutMs;

 private:
  void LoadPlugin(const std::filesystem::path& path);
  void RunStartup();
  static void PluginCallBackFkt(TPluginHandle handle, int32_t paramID, const void* data, int32_t size,
                                int32_t errorCode);
  static void PluginLogCallBack(TPluginHandle handle, TLogSeverity level, const char* text);

  // Declared before the plug-ins, so that a plug-in that calls back while it is unloaded
  // still finds them.
  std::shared_mutex FDevicesLock;
  std::unordered_set<TPluginDevice*> FDevices;  // under FDevicesLock
  std::vector<std::unique_ptr<TPluginEntry>> FPlugins;
  TStartupThread FStartup;
};

}  // namespace dvdc
