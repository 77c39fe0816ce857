// The unit readings the live views see in place of the run's unit while the GUI thread restarts
// them or draws a stored run's icons: the values are the unit's as read, only for the unit the
// views show, and used once.

#include <gtest/gtest.h>

#include "liveview/LiveContext.h"
#include "tests/ui/measurement/gui/MeasTestDevices.h"
#include "ui/measurement/gui/LiveUnitReadings.h"

namespace vsk {
namespace {

TEST(LiveUnitReadings, TheViewsSeeTheUnitsReadingsOnlyForTheUnitReadAndOnlyOnce) {
  test::TMeasTestTCSPC unit;
  unit.Rates = {40000000, 1000, 2500};
  ASSERT_TRUE(unit.Connect(0, T3));
  ASSERT_TRUE(unit.SetValue(dpBinning, 2));
  test::TMeasTestTCSPC other;
  ASSERT_TRUE(other.Connect(1, T3));
  const double resolution = unit.GetResolution();
  ASSERT_GT(resolution, 0);

  struct TCase {
    const char* Name;
    bool ForRestart;  // else for the icons
    TTCSPCDevice* Read;
    TTCSPCDevice* Shown;
    bool Swapped;
    double SyncPeriod;
  };
  const TCase cases[] = {
      {"restart", true, &unit, &unit, true, 1.0 / 40000000},
      {"icons", false, &unit, &unit, true, 0},
      {"another unit shown", true, &unit, &other, false, 0},
      {"no unit shown", true, &unit, nullptr, false, 0},
      {"nothing read", true, nullptr, &unit, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLiveUnitReadings readings;
    if (c.Read != nullptr && c.ForRestart) readings.TakeForRestart(*c.Read);
    if (c.Read != nullptr && !c.ForRestart) readings.TakeForIcons(*c.Read);
    SetLiveTCSPC(c.Shown);
    {
      const TLiveUnitFromReadings readUnit(readings);
      TTCSPCDevice* seen = LiveTCSPC();
      ASSERT_EQ(seen, c.Swapped ? static_cast<TTCSPCDevice*>(&readings) : c.Shown);
      if (c.Swapped) {
        EXPECT_DOUBLE_EQ(seen->GetResolution(), resolution);
        EXPECT_DOUBLE_EQ(seen->GetSyncPeriod(), c.SyncPeriod);
        int32_t rate = -1;
        EXPECT_TRUE(seen->GetCountRate(0, rate));
        EXPECT_EQ(rate, 40000000);
        // The readings run nothing: a line run that reaches its limit meanwhile is ended once the
        // views have the unit again.
        EXPECT_FALSE(seen->GetIsRunning());
      }
    }
    EXPECT_EQ(LiveTCSPC(), c.Shown) << "the views have their device again";
    // Used up: a second scope leaves the views on their device.
    const TLiveUnitFromReadings again(readings);
    EXPECT_EQ(LiveTCSPC(), c.Shown);
  }
  SetLiveTCSPC(nullptr);
}

}  // namespace
}  // namespace vsk
