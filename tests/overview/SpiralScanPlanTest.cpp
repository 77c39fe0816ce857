// The spiral scan's grid and tile positions over the stage's travel, and its stage move on the
// fake bench (tests/overview/FindSampleFixture.h): done, refused, a stage that never reports
// done and a "Stop" during the wait.

#include <QPoint>
#include <set>

#include "overview/SpiralScanPlan.h"
#include "overview/TornadoScan.h"
#include "tests/overview/FindSampleFixture.h"

namespace vsk::test {
namespace {

std::vector<QPointF> FirstPositions(const TSpiralScanPlan& Plan, size_t Count) {
  TTornadoScan spiral(Plan.NX, Plan.NY);
  spiral.FOffsetX = Plan.IX;
  spiral.FOffsetY = Plan.IY;
  std::vector<QPointF> positions;
  QPoint offset = spiral.StartTornado();
  do {
    positions.push_back(Plan.Position(offset));
    offset = spiral.GetNextPoint();
  } while (offset != QPoint(0, 0) && positions.size() < Count);
  return positions;
}

TEST(SpiralScanPlan, TheTileUnderTheStageIsTheCentreAndTheGridStaysInTheTravel) {
  const auto plan = PlanSpiralScan({0, 10000, 0, 10000}, {2500, 2500}, 1000, 750);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->NX, 10);
  EXPECT_EQ(plan->NY, 14);
  EXPECT_EQ(plan->IX, 2);
  EXPECT_EQ(plan->IY, 3);
  EXPECT_FLOAT_EQ(plan->OX, 500);
  EXPECT_FLOAT_EQ(plan->OY, 250);
  EXPECT_EQ(FirstPositions(*plan, 4),
            (std::vector<QPointF>{{2500, 2500}, {2500, 1750}, {1500, 2500}, {1500, 3250}}));

  // A column that would start beyond the travel is dropped.
  const auto shifted = PlanSpiralScan({0, 10000, 0, 10000}, {2600, 0}, 1500, 750);
  ASSERT_TRUE(shifted);
  EXPECT_FLOAT_EQ(shifted->OX, 1100);
  EXPECT_EQ(shifted->NX, 6) << "the seventh column would start at 10100";
  EXPECT_EQ(shifted->NY, 14);

  EXPECT_FALSE(PlanSpiralScan({0, 10000, 0, 10000}, {0, 0}, 0, 750)) << "an uncalibrated camera";
}

TEST(SpiralScanPlan, FromTheCornerEveryTileInsideTheGridIsVisitedOnce) {
  const auto plan = PlanSpiralScan({0, 4000, 0, 3000}, {0, 0}, 1000, 1000);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->IX, 0);
  EXPECT_EQ(plan->IY, 0);
  const std::vector<QPointF> all = FirstPositions(*plan, 1000);
  EXPECT_EQ(all.front(), QPointF(0, 0));
  std::set<std::pair<double, double>> seen;
  for (const QPointF& p : all) {
    EXPECT_TRUE(p.x() >= 0 && p.x() <= 3000 && p.y() >= 0 && p.y() <= 2000) << p.x() << "," << p.y();
    EXPECT_TRUE(seen.insert({p.x(), p.y()}).second) << p.x() << "," << p.y();
  }
  EXPECT_EQ(seen.size(), size_t(plan->NX * plan->NY));
}

using SpiralStage = FindSampleBench;

TEST_F(SpiralStage, TheLimitsReadOrTheScanDoesNotStart) {
  const auto limits = ReadSpiralStageLimits();
  ASSERT_TRUE(limits);
  EXPECT_EQ(limits->MaxX, 10000);
  EXPECT_EQ(limits->MinY, 0);
  FakeAutomationLibrary bare;
  bare.AddDevice("SampleStage");
  bare.Bind();
  EXPECT_FALSE(ReadSpiralStageLimits());
}

TEST_F(SpiralStage, TheMoveWaitsForBothAxesWithinItsLimit) {
  TakeWrites();
  int polls = 0;
  EXPECT_EQ(MoveStageAndWait({1500.4, 3250.6}, 5000, [&] { return ++polls > 0; }), swDone);
  EXPECT_EQ(TakeWrites(),
            (std::vector<std::string>{"SampleStage.Position_X=1500", "SampleStage.Position_Y=3251"}));

  // A stage that never reports done: the limit ends the wait; "Stop" ends it sooner.
  FLibrary.Read<int>([](FakeAutomationState& s) {
    s.FinishAtOnce = false;
    return 0;
  });
  EXPECT_EQ(MoveStageAndWait({0, 0}, 100, [] { return true; }), swTimedOut);
  polls = 0;
  EXPECT_EQ(MoveStageAndWait({0, 0}, 60000, [&] { return ++polls < 3; }), swStopped);
  EXPECT_EQ(polls, 3);
}

TEST(SpiralStageRefused, AMoveTheLibraryRefusesIsReported) {
  FakeAutomationLibrary library;
  library.Bind();  // no stage at all
  EXPECT_EQ(MoveStageAndWait({0, 0}, 100, [] { return true; }), swRefused);
}

}  // namespace
}  // namespace vsk::test
