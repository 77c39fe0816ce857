// The laser interlock check: the safety modes, the event masks, the water monitor, and that
// everything it cannot read (no master, a missing field, a mode it does not know) keeps the
// lasers off with a text that says why.

#include <gtest/gtest.h>

#include "instrument/devices/InstrumentChecks.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/startup/SecureBusMasterThread.h"

namespace vsk {
namespace {

// One row of the table below. Name becomes part of the test's name, so it must be unique and made
// of letters, digits or underscores. Msg is the exact text expected and is empty whenever the
// lasers are allowed.
struct InterlockCase {
  const char* Name;
  TInterlockState State;
  bool Allowed;
  std::string Msg;
};

// A real master whose last heartbeat came a second ago.
TInterlockState Master(std::optional<int32_t> mode, std::optional<int32_t> mask) {
  TInterlockState s;
  s.HasMaster = true;
  // An empty mode or mask stands for a master whose field cannot be read, which is not the same as
  // the value 0.
  s.Mode = mode;
  s.Mask = mask;
  // Times are fixed numbers, so the age of the heartbeat does not depend on a real clock. 50000 is
  // large enough to subtract the ages used below without going negative.
  s.NowMs = 50000;
  s.LastHeartbeatMs = 49000;
  return s;
}
// The same master with its last heartbeat `ageMs` ago (none at all for a negative age).
TInterlockState Aged(TInterlockState s, int64_t ageMs, bool fake = false) {
  // The state is taken by value and returned, so these helpers can be nested and leave their
  // argument as it was.
  s.MasterIsFake = fake;
  if (ageMs < 0)
    s.LastHeartbeatMs.reset();
  else
    s.LastHeartbeatMs = s.NowMs - ageMs;
  return s;
}
TInterlockState WithWater(TInterlockState s, std::optional<int32_t> error) {
  // An empty error means that a monitor exists but cannot be read, which blocks the lasers.
  // Without a monitor the flag stays false and the water plays no part.
  s.HasWaterMonitor = true;
  s.WaterError = error;
  return s;
}

// Mode 0 blocks on bits 0 to 29, mode 1 blocks regardless of the mask, and mode 2 blocks on the
// higher events but passes bits 2 and 3: of 0x20004 just 0x20000 is named. A heartbeat of exactly
// 10000 ms still passes and 10500 does not, in mode 0 with a real master. A water problem replaces
// whatever text the master produced, while a water error of 0 leaves the master's answer alone.
const InterlockCase kInterlockCases[] = {
    {"NormalWithoutEvents", Master(0, 0), true, ""},
    {"NormalWithALidOpen", Master(0, 0x1), false, DecodeSecureBits(0x1)},
    {"MaintenanceWithoutLasers", Master(1, 0), false, "Maintenance mode activated: lasers deactivated."},
    {"MaintenanceWithLasersAndAMaskedEvent", Master(2, 0x10000), false, DecodeSecureBits(0x10000)},
    {"MaintenanceWithLasersIgnoresOtherEvents", Master(2, 0x00004), true, ""},
    {"MaintenanceWithLasersNamesOnlyTheMaskedEvents", Master(2, 0x20004), false, DecodeSecureBits(0x20000)},
    // Only bits 0 to 29 are events of normal operation.
    {"NormalIgnoresTheTopBits", Master(0, static_cast<int32_t>(0xC0000000u)), true, ""},
    {"NormalCountsBit29", Master(0, 0x20000000), false, DecodeSecureBits(0x20000000)},
    {"MaintenanceWithLasersPassesBit3", Master(2, 0x8), true, ""},
    // The heartbeat's age in normal operation.
    {"HeartbeatTenAndAHalfSecondsOld", Aged(Master(0, 0), 10500), false, kTextMalfunction},
    {"HeartbeatExactlyTenSecondsOld", Aged(Master(0, 0), 10000), true, ""},
    {"NoHeartbeatYet", Aged(Master(0, 0), -1), false, kTextMalfunction},
    {"OldHeartbeatOfAFakeMaster", Aged(Master(0, 0), 10500, true), true, ""},
    {"OldHeartbeatReplacesTheEventText", Aged(Master(0, 0x1), 10500), false, kTextMalfunction},
    {"OldHeartbeatInMaintenanceWithLasers", Aged(Master(2, 0), 10500), true, ""},
    {"OldHeartbeatAndAWaterError", WithWater(Aged(Master(0, 0), 10500), 1), false, DecodeWaterMonitorBits(1)},
    {"EventsAndAWaterErrorNameTheWaterOnly", WithWater(Master(0, 0x3), 4), false, DecodeWaterMonitorBits(4)},
    // Failing closed.
    {"UnknownMode", Master(3, 0), false, "Unknown Secure Mode 3: lasers deactivated."},
    {"NegativeMode", Master(-1, 0), false, "Unknown Secure Mode -1: lasers deactivated."},
    {"NoModeField", Master(std::nullopt, 0), false,
     "Safety mode of the secure bus master not available: lasers deactivated."},
    {"NoMaskField", Master(0, std::nullopt), false,
     "Event mask of the secure bus master not available: lasers deactivated."},
    {"NoMaskFieldInMaintenanceWithLasers", Master(2, std::nullopt), false,
     "Event mask of the secure bus master not available: lasers deactivated."},
    {"MaintenanceWithoutLasersNeedsNoMask", Master(1, std::nullopt), false,
     "Maintenance mode activated: lasers deactivated."},
    {"NoMaster", TInterlockState{}, false, "Secure bus master not available"},
    // The water monitor.
    {"WaterErrorWithTheSafetyStateFine", WithWater(Master(0, 0), 1), false, DecodeWaterMonitorBits(1)},
    {"WaterErrorReplacesTheMastersText", WithWater(TInterlockState{}, 2), false, DecodeWaterMonitorBits(2)},
    {"WaterFine", WithWater(Master(0, 0), 0), true, ""},
    {"WaterFineKeepsTheMastersAnswer", WithWater(Master(1, 0), 0), false,
     "Maintenance mode activated: lasers deactivated."},
    {"NoWaterErrorField", WithWater(Master(0, 0), std::nullopt), false,
     "Water error of the water monitor not available: lasers deactivated."},
};
class LiveInterlock : public ::testing::TestWithParam<InterlockCase> {};

TEST_P(LiveInterlock, AllowsTheLasersOnlyWhenEverythingSaysSo) {
  const InterlockCase& c = GetParam();
  // The text starts out filled, so a row with an empty Msg also proves that an old message is
  // cleared.
  std::string msg = "stale";
  EXPECT_EQ(CheckLiveInterlock(c.State, msg), c.Allowed);
  EXPECT_EQ(msg, c.Msg);
}
// Names the tests after their rows, so a failure shows the case instead of an index.
INSTANTIATE_TEST_SUITE_P(States, LiveInterlock, ::testing::ValuesIn(kInterlockCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(LiveInterlockQuery, WithoutInstrumentTheLasersStayOff) {
  // The query is shared by the whole program, so a query left by another test is removed first.
  // Without one the answer equals that of a state without a master.
  SetInterlockStateQuery(nullptr);
  std::string msg;
  EXPECT_FALSE(CheckLiveInterlock(msg));
  EXPECT_EQ(msg, "Secure bus master not available");
  // The text still holds the refusal from above here, so the empty text afterwards shows that it
  // was reset.
  SetInterlockStateQuery([] { return Master(0, 0); });
  EXPECT_TRUE(CheckLiveInterlock(msg));
  EXPECT_EQ(msg, "");
  // Removed again so that later tests do not see a healthy master.
  SetInterlockStateQuery(nullptr);
}

}  // namespace
}  // namespace vsk
