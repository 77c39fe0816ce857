#pragma once
// The log routine of the overview's panel and entries: lines go to the program's log under the
// source "GUI"; a test or a window may watch them as well.

#include <functional>
#include <string_view>

#include "foundation/Logging.h"

namespace vsk::overview {

void LogDebug(TGUILogSeverity Severity, std::string_view Text);
// Sees every line besides the log (null: none).
extern std::function<void(TGUILogSeverity, std::string_view)> OnOverviewLog;

}  // namespace vsk::overview
