// The arithmetic of the sample-stage levelling: corners and their captions, the range check, the
// screw adjustment over the rounds of a session and the report's lines.

#include <gtest/gtest.h>

#include <cmath>

#include "instrument/startup/SampleStageLevelling.h"

namespace vsk::test {
namespace {

TEST(SampleStageLevelling, CornersCaptionsAndTheRangeCheck) {
  const std::array<TStagePoint, 4> corners = StageCornerCoords(36, 10);
  const std::pair<int32_t, int32_t> expected[] = {
      {-18000, -5000}, {18000, -5000}, {-18000, 5000}, {18000, 5000}};
  const char* captions[] = {"-18, -5", "+18, -5", "-18, +5", "+18, +5"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(std::make_pair(corners[i].X, corners[i].Y), expected[i]) << i;
    EXPECT_EQ(FormatStagePosition(corners[i]), captions[i]) << i;
  }
  EXPECT_EQ(StageCornerCoords(5, 3)[3].X, 2500);
  EXPECT_EQ(StageCornerCoords(5, 3)[3].Y, 1500);
  EXPECT_EQ(FormatStagePosition({0, -500}), "0, 0");  // whole mm, halves to even
  EXPECT_EQ(FormatStagePosition({1500, 2500}), "+2, +2");
  struct Case {
    int32_t XMin, XMax, YMin, YMax;
    bool Full;
  } cases[] = {
      {-18001, 18001, -5001, 5001, true},  {-18000, 18001, -5001, 5001, false},
      {-18001, 18000, -5001, 5001, false}, {-18001, 18001, -5000, 5001, false},
      {-18001, 18001, -5001, 5000, false}, {-12500, 12500, -5001, 5001, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckSampleStageRange(c.XMin, c.XMax, c.YMin, c.YMax), c.Full) << c.XMin << ".." << c.XMax;
}

TEST(SampleStageLevelling, ScrewAdjustmentFromThreeHeights) {
  const std::array<TStagePoint, 4> corners = StageCornerCoords(36, 10);
  struct Case {
    const char* Name;
    float ZB, ZC;  // heights of the test points; A stands at 100 µm
    std::array<float, 4> Adjust;
    std::array<std::pair<int32_t, int32_t>, 4> Turns;
    int32_t Highest;
    bool Done;
  } cases[] = {
      {"B higher", 110, 100, {0, 309, 0, 309}, {{{0, 0}, {0, 10}, {0, 0}, {0, 10}}}, 0, true},
      {"level", 100, 100, {0, 0, 0, 0}, {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}}, 0, true},
      // C 13 µm higher over 5 mm: its screws go up by 234 µm.
      {"C higher", 100, 113, {0, 0, 234, 234}, {{{0, 0}, {0, 0}, {0, 7}, {0, 7}}}, 0, true},
      // A 10 µm lower in X and Y: D is the highest corner, 92 µm above A, and the others follow it.
      {"A lowest", 90, 90, {489, 180, 309, 0}, {{{0, 16}, {0, 6}, {0, 10}, {0, 0}}}, 3, false},
  };
  for (const Case& c : cases) {
    TStageLevelling levelling;
    const TStagePoint3D a{-18000, -5000, 100};
    std::vector<std::string> memo;
    bool done = false;
    std::string error;
    ASSERT_TRUE(
        levelling.CalcAdjustment(corners, a, {-13000, -5000, c.ZB}, {-18000, 0, c.ZC}, memo, done, error))
        << c.Name << ": " << error;
    EXPECT_EQ(levelling.HighestCornerIdx(), c.Highest) << c.Name;
    EXPECT_EQ(done, c.Done) << c.Name;
    for (size_t j = 0; j < 4; ++j) {
      EXPECT_NEAR(levelling.Screws()[j].Adjustment, c.Adjust[j], 0.01)
          << c.Name << " " << kStageScrewLabels[j];
      EXPECT_EQ(std::make_pair(levelling.Screws()[j].FullTurns, levelling.Screws()[j].Sixteenths), c.Turns[j])
          << c.Name << " " << kStageScrewLabels[j];
    }
    ASSERT_EQ(memo.size(), 6U) << c.Name;
    EXPECT_TRUE(memo.front().empty());
    EXPECT_TRUE(memo.back().empty());
  }
  TStageLevelling levelling;
  std::vector<std::string> memo;
  bool done = false;
  std::string error;
  ASSERT_TRUE(levelling.CalcAdjustment(corners, {-18000, -5000, 100}, {-13000, -5000, 110}, {-18000, 0, 100},
                                       memo, done, error));
  EXPECT_EQ(
      memo[2],
      "Screw BB: adjustment 309.00 µm; 0 full turns and 10/16 turns\r\n(positive means this corner should go "
      "up).");
  EXPECT_NEAR(levelling.Heights()[1], 28, 1e-4);
}

TEST(SampleStageLevelling, TheFirstUsableRoundKeepsTheReferenceCorner) {
  const std::array<TStagePoint, 4> corners = StageCornerCoords(36, 10);
  TStageLevelling levelling;
  std::vector<std::string> memo;
  bool done = false;
  std::string error;
  // A stage that did not move: no reference corner from this round.
  EXPECT_FALSE(levelling.CalcAdjustment(corners, {-18000, -5000, 100}, {-18000, -5000, 110}, {-18000, 0, 100},
                                        memo, done, error));
  EXPECT_EQ(error, "x coordinates PosA and PosBtest are equal");
  EXPECT_EQ(levelling.HighestCornerIdx(), -1);
  EXPECT_FALSE(levelling.CalcAdjustment(corners, {-18000, -5000, 100}, {-13000, -5000, 100},
                                        {-13000, -5000, 100}, memo, done, error));
  EXPECT_EQ(error, "y coordinates PosA and PosCtest are equal");
  EXPECT_FALSE(levelling.CalcAdjustment(corners, {-18000, -5000, 100}, {-13000, -5000, NAN}, {-18000, 0, 100},
                                        memo, done, error));
  EXPECT_EQ(levelling.HighestCornerIdx(), -1);
  EXPECT_TRUE(memo.empty());
  // The first usable round chooses A; the next keeps it though D is now the highest.
  ASSERT_TRUE(levelling.CalcAdjustment(corners, {-18000, -5000, 100}, {-13000, -5000, 110}, {-18000, 0, 100},
                                       memo, done, error));
  EXPECT_EQ(levelling.HighestCornerIdx(), 0);
  ASSERT_TRUE(levelling.CalcAdjustment(corners, {-18000, -5000, 100}, {-13000, -5000, 90}, {-18000, 0, 90},
                                       memo, done, error));
  EXPECT_EQ(levelling.HighestCornerIdx(), 0);
  EXPECT_LT(levelling.Screws()[3].Adjustment, 0) << "adjustments towards a lower reference are negative";
  levelling.Reset();
  EXPECT_EQ(levelling.HighestCornerIdx(), -1);
}

TEST(SampleStageLevelling, ReportLines) {
  EXPECT_EQ(StageReportCornerLine(0, -18000, 5000, 10e-6F), "Corner A (X=-18000 / Y=+5000)\t10.00\tµm");
  EXPECT_EQ(StageReportCornerLine(3, 0, -1, 9.8e-6F), "Corner D (X=+0 / Y=-1)\t9.80\tµm");
  // Heights 10.00, 10.50, 9.80 and 10.20 µm.
  EXPECT_EQ(StageReportDeviationLine(9.8e-6F, 10.5e-6F), "Max z deviation\t0.70\tµm");
  EXPECT_EQ(StageReportAllowedDeviationNote(9.8e-6F, 10.5e-6F, 25), "");
  EXPECT_EQ(StageReportAllowedDeviationNote(0, 30e-6F, 25),
            "The max z deviation of 30.00 µm exceeds the allowed deviation of 25 µm.");
}

}  // namespace
}  // namespace vsk::test
