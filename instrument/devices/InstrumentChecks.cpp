#include "instrument/devices/InstrumentChecks.h"

#include "instrument/devices/SafetyDevices.h"
#include "instrument/startup/SecureBusMasterThread.h"

namespace vsk {
namespace {

TInterlockStateQuery& StateQuery() {
  static TInterlockStateQuery query;
  return query;
}

// The answer of the safety-bus master alone.
bool MasterAllows(const TInterlockState& State, std::string& Msg) {
  if (!State.HasMaster) {
    Msg = "Secure bus master not available";
    return false;
  }
  if (State.HeartbeatLost) {
    Msg = kTextMalfunction;
    return false;
  }
  if (!State.Mode) {
    Msg = "Safety mode of the secure bus master not available: lasers deactivated.";
    return false;
  }
  const int32_t mode = *State.Mode;
  if (mode == 1) {
    Msg = "Maintenance mode activated: lasers deactivated.";
    return false;
  }
  if (mode != 0 && mode != 2) {
    Msg = DecodeSecureMode(mode) + ": lasers deactivated.";
    return false;
  }
  if (!State.Mask) {
    Msg = "Event mask of the secure bus master not available: lasers deactivated.";
    return false;
  }
  const int32_t events = *State.Mask & (mode == 0 ? kNormalEventMask : kMaintenanceLaserMask);
  Msg = DecodeSecureBits(events);
  bool allowed = events == 0;
  // A bus whose heartbeat stays away cannot report an opened door either; the keep-alive thread
  // notices it only once a round, so the check also ages the heartbeat itself.
  if (mode == 0 && !State.MasterIsFake &&
      HeartbeatMissing(State.NowMs, State.LastHeartbeatMs.value_or(kNoHeartbeat))) {
    Msg = kTextMalfunction;
    allowed = false;
  }
  return allowed;
}

}  // namespace

bool CheckLiveInterlock(const TInterlockState& State, std::string& Msg) {
  Msg.clear();
  const bool allowed = MasterAllows(State, Msg);
  if (!State.HasWaterMonitor) return allowed;
  if (!State.WaterError) {
    Msg = "Water error of the water monitor not available: lasers deactivated.";
    return false;
  }
  if (*State.WaterError != 0) {
    Msg = DecodeWaterMonitorBits(*State.WaterError);
    return false;
  }
  return allowed;
}

void SetInterlockStateQuery(TInterlockStateQuery Query) {
  StateQuery() = std::move(Query);
}

bool CheckLiveInterlock(std::string& Msg) {
  const TInterlockStateQuery& query = StateQuery();
  return CheckLiveInterlock(query ? query() : TInterlockState{}, Msg);
}

bool LaserSwitchOnAllowed(std::string& Msg) {
  Msg.clear();
  const TInterlockStateQuery& query = StateQuery();
  if (!query) return true;
  const TInterlockState state = query();
  // An instrument without bus master does not load (it is a mandatory component), so a tree
  // without one is no instrument whose lasers could shine.
  return !state.HasMaster || CheckLiveInterlock(state, Msg);
}

}  // namespace vsk
