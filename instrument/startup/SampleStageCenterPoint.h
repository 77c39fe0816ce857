#pragma once
// The centre point of the motorised sample stage as its device keeps it ("SampleStage":
// "CenterpointX", "CenterpointY"), and the request that makes the stage's current position the
// new centre point ("SetCenterpoint"), waited for at most 3 s while windows stay alive.

#include <cstdint>
#include <optional>
#include <string>

#include "instrument/automation/AutomationUI.h"

namespace vsk {

inline constexpr uint32_t kCenterPointTimeoutMs = 3000;

// The stored centre point; each value empty when it cannot be read.
struct TStageCenterPoint {
  std::optional<int32_t> X;
  std::optional<int32_t> Y;
};
TStageCenterPoint ReadStageCenterPoint();

struct TCenterPointResult {
  bool Updated = false;      // the request finished in time
  TStageCenterPoint Values;  // read again after an update
  std::string Message;       // "CenterPoint updated" or "Failed to set CenterPoint"
};
// Writes "SetCenterpoint" (no transaction) and waits for its request on `Wait`'s clock.
TCenterPointResult SetStageCenterPoint(const TGUIWait& Wait = AutomationWait());

}  // namespace vsk
