#pragma once
// Plug-in devices: devices whose DeviceType names no built-in class are served by a plug-in
// library of that type name from the "Plugins" folder beside this library. This unit keeps the
// plug-in list, binds the plug-in devices at start-up and gives the plug-in texts.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "libs/devicecontrol/DeviceDatabase/DeviceEntry.h"
#include "libs/devicecontrol/StartupThread.h"

namespace dvdc {

class TLog;

// The code of an entry point a plug-in does not have.
inline constexpr int32_t PluginEntryMissing = -2147483647;

class TPluginDevice : public TDeviceEntry {
 public:
  TPluginDevice();
  const char* ClassName() const override { return "TPluginDevice"; }

  int32_t WriteFieldValue(TFieldEntry& field, const void* value, int32_t byteCount, int32_t arrayIdx,
                          int32_t requestId) override;
  int32_t ReadFieldValue(TFieldEntry& field, void* buffer, int32_t& byteCount, int32_t arrayIdx) override;
  int32_t ReInitDevice() override;
  int32_t AbortDevice() override;
  void PutToXML(pugi::xml_node element, bool forDB) override;
  bool GetFromXML(const pugi::xml_node& element, std::string& messages, const TDeviceList& list) override;

  const std::string& PluginName() const { return FPluginName; }
  int32_t StartupStatus() const { return FStartupStatus.load(); }
  int32_t LastErrorCode() const { return FLastErrorCode.load(); }
  // Bound to a loaded plug-in of its type, with a worker thread serving its writes.
  bool HasPlugin() const { return false; }

 private:
  std::string FPluginName;
  std::atomic<int32_t> FStartupStatus{0};
  std::atomic<int32_t> FLastErrorCode{0};
};

// The plug-in side of the library: its log source, the plug-in folder and list, the start-up.
class TPluginUnit {
 public:
  explicit TPluginUnit(TLog& log);
  ~TPluginUnit();
  TPluginUnit(const TPluginUnit&) = delete;
  TPluginUnit& operator=(const TPluginUnit&) = delete;

  void StartPluginStartup();
  bool PluginStartupFinished() const { return !FStartup.Running(); }
  void WaitForPluginStartup();
  std::string PluginListText() const;
  // The text of a plug-in code a (a library code plus 20000).
  std::string PluginErrorText(int32_t a);

  const uint64_t PluginsLog;
  const std::filesystem::path PluginFolder;

 private:
  void RunStartup();

  TStartupThread FStartup;
};

}  // namespace dvdc
