#pragma once
// Whether the instrument's safety state lets the lasers shine. Procedures poll it every second
// and stop on a failure. It fails closed: a safety bus master that is missing, lacks one of the
// fields it needs or reports a mode it does not know means the lasers are not allowed, with a
// text that says why.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vsk {

// What the microscope control reports for the check; an empty value is a field that is missing.
struct TInterlockState {
  bool HasMaster = false;             // the safety-bus master exists
  bool HeartbeatLost = false;         // its heartbeat stayed away and has not come back
  bool MasterIsFake = false;          // the master is simulated by the library: no heartbeat to age
  // Milliseconds of the monotonic clock: the last heartbeat (none yet: empty) and now. In normal
  // operation a real master whose last heartbeat is older than the timeout refuses.
  std::optional<int64_t> LastHeartbeatMs;
  int64_t NowMs = 0;
  std::optional<int32_t> Mode;        // its safety-mode field
  std::optional<int32_t> Mask;        // its combined event-mask field
  bool HasWaterMonitor = false;       // the water monitor exists
  std::optional<int32_t> WaterError;  // its water-error field
};

// The masked events of the maintenance mode with lasers on.
inline constexpr int32_t kMaintenanceLaserMask = 0x30000;
// The events that count in normal operation; the two top bits are not interlock events.
inline constexpr int32_t kNormalEventMask = 0x3FFFFFFF;

bool CheckLiveInterlock(const TInterlockState& State, std::string& Msg);

// The instrument object answers the state of its microscope control through this query; without
// one (no instrument) the check fails as without safety-bus master.
using TInterlockStateQuery = std::function<TInterlockState()>;
void SetInterlockStateQuery(TInterlockStateQuery Query);
bool CheckLiveInterlock(std::string& Msg);
// Whether a laser may be switched on now: the live check of the installed instrument; without
// an instrument (no query, or a tree without safety-bus master, which no instrument loads
// without) there is no laser to protect and the answer is yes.
bool LaserSwitchOnAllowed(std::string& Msg);

}  // namespace vsk
