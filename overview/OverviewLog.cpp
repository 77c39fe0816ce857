/*
 * Sends each overview line to the program's log by severity and then to the optional watcher, and
 * formats distances for those lines.
 */
#include "overview/OverviewLog.h"

#include <cstdio>

#include "overview/OverviewTypes.h"

namespace vsk {

namespace overview {

std::function<void(TGUILogSeverity, std::string_view)> OnOverviewLog;

void LogDebug(TGUILogSeverity Severity, std::string_view Text) {
  const uint64_t source = GUILogSource();
  switch (Severity) {
    case glsError:
      // The namespace must be spelled out: inside overview, a plain LogDebug would name this very
      // function.
      vsk::LogError(source, Text);
      break;
    case glsWarn:
      vsk::LogWarn(source, Text);
      break;
    case glsInfo:
      vsk::LogInfo(source, Text);
      break;
    case glsDebug:
      vsk::LogDebug(source, Text);
      break;
  }
  if (OnOverviewLog) OnOverviewLog(Severity, Text);
}

}  // namespace overview

std::string StageMoveText(double Metres) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", Metres);
  return text;
}

}  // namespace vsk
