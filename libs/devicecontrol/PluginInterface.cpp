#include "libs/devicecontrol/PluginInterface.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "libs/devicecontrol/DeviceDatabase/DeviceList.h"
#include "libs/devicecontrol/Library.h"
#include "libs/devicecontrol/TextFormat.h"
#include "platform/DynamicLibrary.h"

namespace dvdc {

namespace {

// "Plugin_*.so": the prefix, any name (the empty one too), the suffix.
constexpr std::string_view PluginFilePrefix = "Plugin_";
constexpr std::string_view PluginFileSuffix = ".so";

std::filesystem::path FolderOfThisLibrary() {
  return vsk::ModuleFolder(reinterpret_cast<const void*>(&FolderOfThisLibrary)) / "Plugins";
}

int64_t StartupTimeout(TLog& log, uint64_t source) {
  const char* text = std::getenv(TPluginUnit::StartupTimeoutVariable);
  if (text == nullptr) return TPluginUnit::DefaultStartupTimeoutMs;
  int64_t ms = 0;
  if (ParseInt64(text, ms) && ms > 0) return ms;
  if (log.Passes(lsWarning))
    log.AddLogMessage(source, lsWarning,
                      std::string(TPluginUnit::StartupTimeoutVariable) +
                          " is not a positive number of milliseconds; the default is used");
  return TPluginUnit::DefaultStartupTimeoutMs;
}

bool IsPluginFileName(const std::string& name) {
  return name.size() >= PluginFilePrefix.size() + PluginFileSuffix.size() &&
         name.starts_with(PluginFilePrefix) && name.ends_with(PluginFileSuffix);
}

// Why a file or folder may not be trusted with code that this library runs, or empty when it
// may: it is what it claims to be (a symbolic link is not followed), belongs to this user or to
// root, and no one but its owner may write it.
std::string Untrusted(const std::filesystem::path& path, bool folder) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "cannot be examined";
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return folder ? "is not a folder" : "is not a regular file";
  if (st.st_uid != geteuid() && st.st_uid != 0) return "belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "may be written by other users";
  return {};
}

}  // namespace

TPluginUnit::TPluginUnit(TLog& log)
    : PluginsLog(log.AddLogSource("Plugins", "Plugin system")),
      PluginFolder(FolderOfThisLibrary()),
      StartupTimeoutMs(StartupTimeout(log, PluginsLog)) {}

TPluginUnit::~TPluginUnit() {
  WaitForPluginStartup();
}

void TPluginUnit::Log(int8_t severity, const std::string& text) const {
  TLog& log = Lib().Log;
  if (log.Passes(severity)) log.AddLogMessage(PluginsLog, severity, text);
}

// ---- Loading -----------------------------------------------------------------------------

void TPluginUnit::SearchPlugins() {
  Log(lsInfo, "Search for plugins in path: " + PluginFolder.string());
  // The folder is beside this library or nowhere: never one found through the working folder.
  if (!PluginFolder.is_absolute()) return;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(PluginFolder, ec))) return;
  // Plug-ins run with the rights of the host: a folder that others may change could hand it
  // anyone's code.
  if (const std::string why = Untrusted(PluginFolder, true); !why.empty()) {
    Log(lsWarning, "Plugin folder " + PluginFolder.string() + " " + why + ", no plugin is loaded.");
    return;
  }
  std::vector<std::filesystem::path> files;
  for (auto it = std::filesystem::directory_iterator(PluginFolder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (IsPluginFileName(it->path().filename().string())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files) {
    const std::string name = file.filename().string();
    Log(lsDebug, "Found Plugin: " + name);
    if (const std::string why = Untrusted(file, false); !why.empty()) {
      Log(lsWarning, "Plugin " + name + " " + why + ", it is not loaded.");
      continue;
    }
    LoadPlugin(file);
  }
}

void TPluginUnit::LoadPlugin(const std::filesystem::path& path) {
  try {
    auto entry = std::make_unique<TPluginEntry>(path, &PluginCallBackFkt, &PluginLogCallBack);
    if (entry->DLLImportOK()) FPlugins.push_back(std::move(entry));
  } catch (const std::exception& e) {
    Log(lsError, "Exception loading " + path.filename().string() + ": " + e.what());
  }
}

// ---- Start-up ----------------------------------------------------------------------------

void TPluginUnit::StartPluginStartup() {
  FStartup.Start([this] { RunStartup(); });
}

void TPluginUnit::WaitForPluginStartup() {
  FStartup.Wait();
}

void TPluginUnit::RunStartup() {
  // The list stays as it is while the start-up runs: a new database is refused meanwhile, and
  // the model is freed only after the start-up has ended.
  TDeviceList& list = Lib().Model.List();
  std::vector<TPluginDevice*> devices;
  for (int32_t i = 0; i < list.Count(); ++i) {
    auto* device = dynamic_cast<TPluginDevice*>(list.Items(i));
    if (device == nullptr) continue;
    devices.push_back(device);
    Log(lsDebug, "Search for Plugin " + device->PluginName());
    auto plugin = std::find_if(FPlugins.begin(), FPlugins.end(),
                               [&](const auto& p) { return p->TypeName() == device->PluginName(); });
    if (plugin == FPlugins.end()) {
      Log(lsError, "Plugin with name \"" + device->PluginName() + "\" not found.");
      continue;
    }
    device->Bind(**plugin, i);
    Log(lsDebug, "Plugin " + device->PluginName() + " found. Starting up.");
    device->Startup();
  }

  const uint64_t start = TickMs();
  uint64_t messageTimer = start;
  for (;;) {
    std::string waiting = ":";
    bool anyWaiting = false;
    for (TPluginDevice* device : devices) {
      const int32_t status = device->StartupStatus();
      if (status == 1) {
        anyWaiting = true;
        waiting += " " + device->Name();
      } else if (status < 0) {
        device->SetErrorCode(status);
      }
    }
    if (!anyWaiting) return;
    const uint64_t now = TickMs();
    if (now - messageTimer > 1000) {
      Log(lsDebug, "Still waiting for Plugin Devices" + waiting);
      messageTimer = now;
    }
    if (now - start > static_cast<uint64_t>(StartupTimeoutMs)) {
      for (TPluginDevice* device : devices) {
        if (device->StartupStatus() != 1) continue;
        Log(lsWarning, "Killing " + device->Name() + ": Timeout");
        device->KillStartup();
      }
      return;
    }
    // The workers report within milliseconds or after their plug-in's open returned: polling
    // at this pace costs nothing and answers quickly.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// ---- Texts -------------------------------------------------------------------------------

std::string TPluginUnit::PluginListText() const {
  std::string text = "Plugin Version: 1.x\r\nLoaded Plugins: \r\n";
  for (const auto& p : FPlugins)
    text += "  - " + p->TypeName() + ": " + p->FileName() + " Version: " + p->Version() + "\r\n";
  return text;
}

std::string TPluginUnit::PluginErrorText(int32_t a) {
  std::string text = "Unknown Errorcode. " + std::to_string(a);
  bool fromPlugin = false;
  if (a <= -1000) {
    // The device form: -1000 - index of a failed plug-in device.
    const int64_t index = std::llabs(static_cast<int64_t>(a) + 1000);
    if (index <= INT32_MAX) {
      if (auto* device =
              dynamic_cast<TPluginDevice*>(Lib().Model.List().Items(static_cast<int32_t>(index)))) {
        a = device->LastErrorCode();
        if (TPluginEntry* plugin = device->PluginLink()) {
          text = plugin->Plugin_GetErrorText(a);
          fromPlugin = true;
        }
      }
    }
  }
  if (!fromPlugin) {
    if (a == PluginEntryMissing)
      text = "Not found.";
    else if (a == 0)
      text = "No Error.";
  }
  return text + " (" + std::to_string(a) + ")";
}

// ---- Call-backs --------------------------------------------------------------------------

void TPluginUnit::RegisterDevice(TPluginDevice* device) {
  std::unique_lock lock(FDevicesLock);
  FDevices.insert(device);
}

void TPluginUnit::UnregisterDevice(TPluginDevice* device) {
  std::unique_lock lock(FDevicesLock);
  FDevices.erase(device);
}

void TPluginUnit::PluginCallBackFkt(TPluginHandle handle, int32_t paramID, const void* data, int32_t size,
                                    int32_t errorCode) {
  // Nothing may unwind into the plug-in.
  try {
    TPluginUnit& unit = Lib().Plugins;
    // Held while the device is used: it is not destroyed meanwhile.
    std::shared_lock lock(unit.FDevicesLock);
    auto* known = reinterpret_cast<TPluginDevice*>(handle);
    if (unit.FDevices.count(known) == 0) {
      unit.Log(lsWarning,
               "A Plugin sent a wrong Handle: " + Hex16(handle) + " ParamID: " + std::to_string(paramID));
      return;
    }
    known->OnPluginEvent(paramID, data, size, errorCode);
  } catch (...) {
  }
}

void TPluginUnit::PluginLogCallBack(TPluginHandle handle, TLogSeverity level, const char* text) {
  try {
    TPluginUnit& unit = Lib().Plugins;
    std::shared_lock lock(unit.FDevicesLock);
    auto* known = reinterpret_cast<TPluginDevice*>(handle);
    if (unit.FDevices.count(known) == 0) return;
    if (Lib().Log.Passes(level)) known->LogMessage(level, FromAnsi(text));
  } catch (...) {
  }
}

}  // namespace dvdc
