// The cockpit's rules without widgets: the control tables, the places and rectangles of the
// docks, the assignment text and the repeat of a held hat direction.

#include "app/CockpitPad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vsk {
namespace {

TEST(CockpitTables, EveryButtonRowNamesAControlAndTheAxisFlagsMapToTheFivePositions) {
  ASSERT_EQ(PadControls().size(), 19u);
  ASSERT_EQ(CockpitButtons().size(), 19u);
  for (const TCockpitButton& b : CockpitButtons()) EXPECT_NE(FindPadControl(b.Ident), nullptr) << b.Ident;
  EXPECT_EQ(FindPadControl("Nose"), nullptr);
  EXPECT_STREQ(FindPadControl("YButton")->ReservedText, "Turbo");
  EXPECT_EQ(FindPadControl("POVEastWest")->InteractionType, dfitStep);
  EXPECT_EQ(FindPadControl("LT")->InteractionType, dfitContinuum);
  std::vector<int32_t> axes;
  for (const TCockpitButton& b : CockpitButtons())
    if (AxisIndex(b.Mask) >= 0) axes.push_back(AxisIndex(b.Mask));
  // Left stick X and Y, then U and R, and both triggers on Z.
  EXPECT_EQ(axes, (std::vector<int32_t>{0, 1, 4, 3, 2, 2}));
  EXPECT_EQ(AxisIndex(0x800), -1);
  EXPECT_EQ(AxisIndex(0), -1);
}

TEST(DockPlaces, TheLeftColumnLeavesGapsBeforeItsLastFourAndLastTwoRows) {
  // The active paths of the pad in path order: LeftStick, LB, LT, Back, RightStick, RB, RT,
  // Start, POVNorthSouth, POVEastWest, Y, B, X, A, LeftLeftRight, LeftUpDown, RightLeftRight,
  // RightUpDown, by the side of the middle they lie on.
  const std::vector<double> cx = {-.5, -.5, -.5, -.1, .3, .5,  .5,  .1, -.3,
                                  -.3, .5,  .6,  .4,  .5, -.5, -.6, .3, .4};
  const std::vector<TDockPlace> p = DockPlaces(cx);
  std::vector<int32_t> left, right;
  for (const TDockPlace& d : p) (d.Orientation == dsoLeft ? left : right).push_back(d.Line);
  EXPECT_EQ(left, (std::vector<int32_t>{0, 1, 2, 3, 5, 6, 8, 9}));
  EXPECT_EQ(right, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // A path on the middle line counts as left.
  EXPECT_EQ(DockPlaces(std::vector<double>{0.0})[0].Orientation, dsoLeft);
  EXPECT_TRUE(DockPlaces({}).empty());
}

struct TRectCase {
  const char* Name;
  TDockPlace Place;
  QRect Expected;
};

class DockRects : public ::testing::TestWithParam<TRectCase> {};

TEST_P(DockRects, FollowTheRowsGapsAndColumns) {
  TDockGeometry g;  // margin 15, height 40, head 400, width 1000, connector margin 30
  g.TextHeight = 16;
  EXPECT_EQ(DockRect(g, GetParam().Place), GetParam().Expected);
}

// Row pitch 7 + 40 + 16 = 63; left column 60 .. 492, right 507 .. 940 (exclusive ends).
INSTANTIATE_TEST_SUITE_P(
    Rows, DockRects,
    ::testing::Values(TRectCase{"LeftFirst", {dsoLeft, 0}, QRect(60, 416, 432, 40)},
                      TRectCase{"RightSecond", {dsoRight, 1}, QRect(507, 479, 433, 40)},
                      TRectCase{"ThirdRowTwoMargins", {dsoLeft, 2}, QRect(60, 30 + 126 + 416, 432, 40)},
                      TRectCase{"SeventhRowFourMargins", {dsoRight, 6}, QRect(507, 60 + 378 + 416, 433, 40)},
                      TRectCase{"EighthRowSixMargins", {dsoRight, 7}, QRect(507, 90 + 441 + 416, 433, 40)}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DockRects, ConnectorsStartAQuarterMarginOutsideTheOuterEdge) {
  TDockGeometry g;
  const QRect l = DockRect(g, {dsoLeft, 0}), r = DockRect(g, {dsoRight, 0});
  EXPECT_EQ(DockConnector(g, {dsoLeft, 0}, l), QPoint(60 - 7, 400 + 20));
  EXPECT_EQ(DockConnector(g, {dsoRight, 0}, r), QPoint(940 + 7, 400 + 20));
}

TEST(AssignmentText, EveryLineEndsWithCrLfAndSplittingGivesTheLinesBack) {
  const std::vector<std::string> lines(18);
  const std::string empty = JoinAssignmentLines(lines);
  EXPECT_EQ(empty.size(), 36u);
  EXPECT_EQ(SplitAssignmentLines(empty), lines);
  const std::vector<std::string> some = {"TCockpit\\Preview\\Image", "",
                                         "A\\B\\C\xC2\xA7"
                                         "D\\E\\F"};
  EXPECT_EQ(SplitAssignmentLines(JoinAssignmentLines(some)), some);
  EXPECT_TRUE(SplitAssignmentLines("").empty());
  EXPECT_EQ(SplitAssignmentLines("a\nb\rc"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(SplitAssignmentLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
}

TEST(HatRepeat, HeldEastStepsOnceThenAfterNineTicksOnEveryTickGrowingByFivePercent) {
  THatRepeat r;
  EXPECT_EQ(r.Change(1, true), 1);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.Tick(), std::nullopt) << "tick " << i + 1;
  std::vector<int32_t> steps;
  for (int i = 0; i < 12; ++i) steps.push_back(r.Tick().value_or(0));
  // 1.05^8 = 1.48 still rounds to 1; 1.05^9 = 1.55 makes the tenth repeated step 2.
  EXPECT_EQ(steps, (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(r.Change(0, true), std::nullopt);
  EXPECT_FALSE(r.Firing());
  EXPECT_EQ(r.Tick(), std::nullopt);
}

TEST(HatRepeat, WestRepeatsNegativeStepsAndNothingRepeatsWithoutADockedFrame) {
  THatRepeat r;
  EXPECT_EQ(r.Change(1, false), std::nullopt);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(r.Tick(), std::nullopt);
  EXPECT_EQ(r.Change(-1, true), -1);
  for (int i = 0; i < 9; ++i) r.Tick();
  EXPECT_EQ(r.Tick(), -1);
  EXPECT_NEAR(r.Increment(), -1.05, 1e-12);
  // Turning the hat straight to the other side starts over.
  EXPECT_EQ(r.Change(1, true), 1);
  EXPECT_EQ(r.Pause(), THatRepeat::kPauseTicks);
}

}  // namespace
}  // namespace vsk
