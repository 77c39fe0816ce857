#pragma once
// The host's two call-backs as the plug-in holds them: log lines go out one at a time under a lock
// of their own, events go out directly from the thread that holds the device concerned.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "libs/devicecontrol/include/DVDCPlugin.h"

namespace morvi {

class TPluginCallbacks {
 public:
  void Register(TValueChange event, TLogCallBack log);

  // Converts the UTF-8 line to Windows-1252; skipped while no log call-back is registered.
  void Log(TPluginHandle handle, TLogSeverity severity, std::string_view text) const;
  // A parameter's new 4-byte value; skipped while no event call-back is registered.
  void Event(TPluginHandle handle, int32_t paramId, const void* value) const;
  // A device error the host should know about.
  void Error(TPluginHandle handle, int32_t code) const;

 private:
  std::atomic<TValueChange> FEvent{nullptr};
  std::atomic<TLogCallBack> FLog{nullptr};
  mutable std::mutex FLogLock;
};

}  // namespace morvi
