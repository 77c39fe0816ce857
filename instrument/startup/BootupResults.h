#pragma once
// The results of the hardware start-up, one per task ("TCSPC", "Scanner", "Camera", "Device
// Control", "GPU compilation"), kept for the hardware status window. Written by the start-up
// when its tasks have run and read on the GUI thread afterwards.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vsk {

enum TBootResultStatus : int32_t { brOK = 0, brWarning = 1, brError = 2 };

struct TBootupResult {
  std::string DevType;  // the task's name
  TBootResultStatus Status = brError;
  std::vector<std::string> Messages;  // the task's message, one entry per line
};

// The task's message split at line breaks ("\r\n", "\n" or "\r"); an empty text gives no line.
std::vector<std::string> SplitBootMessage(std::string_view Msg);

// The results of the last start-up, in task order.
std::vector<TBootupResult>& BootupResults();

}  // namespace vsk
