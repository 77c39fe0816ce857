/*
 * Hands log lines, parameter changes and error codes to the host through two function pointers;
 * the pointer is loaded once per call, so that the null test and the call see the same one.
 */
#include "plugins/laser/PluginCallbacks.h"

#include <string>

#include "platform/Cp1252.h"

namespace morvi {

void TPluginCallbacks::Register(TValueChange event, TLogCallBack log) {
  FEvent.store(event);
  FLog.store(log);
}

void TPluginCallbacks::Log(TPluginHandle handle, TLogSeverity severity, std::string_view text) const {
  const TLogCallBack log = FLog.load();
  if (log == nullptr) return;
  const std::string narrow = vsk::Utf8ToCp1252(text);
  std::lock_guard lock(FLogLock);
  log(handle, severity, narrow.c_str());
}

void TPluginCallbacks::Event(TPluginHandle handle, int32_t paramId, const void* value) const {
  if (const TValueChange event = FEvent.load(); event != nullptr) event(handle, paramId, value, 4, 0);
}

void TPluginCallbacks::Error(TPluginHandle handle, int32_t code) const {
  // Errors share the event call-back: id -1, no value, and the code where Event passes 0.
  if (const TValueChange event = FEvent.load(); event != nullptr) event(handle, -1, nullptr, 0, code);
}

}  // namespace morvi
