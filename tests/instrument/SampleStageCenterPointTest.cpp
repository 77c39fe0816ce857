// The sample stage's centre point: read from the stage device, and set by a request that the
// fake library keeps running until the test's clock says it is done.

#include <gtest/gtest.h>

#include "instrument/startup/SampleStageCenterPoint.h"
#include "tests/instrument/RealDeviceControl.h"
#include "tests/instrument/automation/AutomationFixture.h"

namespace vsk::test {
namespace {

class SampleStageCenterPoint : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeAutoDevice& stage = FLibrary.AddDevice("SampleStage");
    FakeAutomationLibrary::AddField(stage, "CenterpointX", vtInt, -100000, 100000).Int = 12;
    FakeAutomationLibrary::AddField(stage, "CenterpointY", vtInt, -100000, 100000).Int = -7;
    FakeAutomationLibrary::AddField(stage, "SetCenterpoint", vtBool);
    FLibrary.Bind();
  }
  // A clock that advances by every pause; the stage finishes its request at `DoneAt` ms, and
  // takes (40, 50) as its centre point then.
  TGUIWait ClockFinishingAt(std::optional<uint64_t> DoneAt) {
    return {[this] { return FNow; },
            [this, DoneAt](uint32_t Ms) {
              FNow += Ms;
              if (!DoneAt || FNow < *DoneAt) return;
              FLibrary.Read<int>([](FakeAutomationState& s) {
                s.Running.clear();
                s.Devices[0].Fields[0].Int = 40;
                s.Devices[0].Fields[1].Int = 50;
                return 0;
              });
            }};
  }

  FakeAutomationLibrary FLibrary;
  uint64_t FNow = 0;
};

TEST_F(SampleStageCenterPoint, ReadsTheStoredCentrePoint) {
  const TStageCenterPoint point = ReadStageCenterPoint();
  EXPECT_EQ(point.X, 12);
  EXPECT_EQ(point.Y, -7);
  FLibrary.Read<int>([](FakeAutomationState& s) { return s.ReadResult = -3; });
  EXPECT_FALSE(ReadStageCenterPoint().X.has_value());
}

TEST_F(SampleStageCenterPoint, ARequestDoneWithinThreeSecondsUpdatesIt) {
  struct Case {
    const char* Name;
    std::optional<uint64_t> DoneAt;
    bool Updated;
    const char* Message;
  } cases[] = {
      {"done at 2.9 s", 2900, true, "CenterPoint updated"},
      {"still running at 3.0 s", std::nullopt, false, "Failed to set CenterPoint"},
      {"done only at 3.1 s", 3100, false, "Failed to set CenterPoint"},
  };
  for (const Case& c : cases) {
    FNow = 0;
    const TCenterPointResult result = SetStageCenterPoint(ClockFinishingAt(c.DoneAt));
    EXPECT_EQ(result.Updated, c.Updated) << c.Name;
    EXPECT_EQ(result.Message, c.Message) << c.Name;
    EXPECT_GT(FNow, c.Updated ? 2875u : 3000u) << c.Name;
    EXPECT_LE(FNow, c.Updated ? 2925u : 3025u) << c.Name << ": the first poll after the limit ends the wait";
    if (c.Updated) {
      EXPECT_EQ(result.Values.X, 40);
      EXPECT_EQ(result.Values.Y, 50);
    } else {
      EXPECT_FALSE(result.Values.X.has_value()) << c.Name << ": the old values stay shown";
    }
  }
  const auto writes = FLibrary.Read<std::vector<std::string>>([](FakeAutomationState& s) {
    std::vector<std::string> texts;
    for (const FakeAutoWrite& w : s.Writes)
      texts.push_back(w.Field + "=" + w.Value + "@" + std::to_string(w.Transaction));
    return texts;
  });
  EXPECT_EQ(writes, std::vector<std::string>(3, "SetCenterpoint=True@0"));
}

TEST_F(SampleStageCenterPoint, ARefusedWriteFailsAtOnce) {
  FLibrary.Read<int>([](FakeAutomationState& s) { return s.WriteResult = -5; });
  const TCenterPointResult result = SetStageCenterPoint(ClockFinishingAt(0));
  EXPECT_FALSE(result.Updated);
  EXPECT_EQ(result.Message, "Failed to set CenterPoint");
  EXPECT_EQ(FNow, 0u);
}

}  // namespace
}  // namespace vsk::test

namespace vsk::test {
namespace {

// The sample database's stage, on the real library, whose requests finish at once.
TEST(SampleStageCenterPointOnSampleDatabase, TheStageTakesTheRequest) {
  ASSERT_NO_FATAL_FAILURE(StartRealDeviceControl());
  const TStageCenterPoint before = ReadStageCenterPoint();
  ASSERT_TRUE(before.X.has_value() && before.Y.has_value());
  const TCenterPointResult result = SetStageCenterPoint();
  EXPECT_TRUE(result.Updated);
  EXPECT_EQ(result.Message, "CenterPoint updated");
  EXPECT_TRUE(result.Values.X.has_value() && result.Values.Y.has_value());
  CloseLib();
}

}  // namespace
}  // namespace vsk::test
