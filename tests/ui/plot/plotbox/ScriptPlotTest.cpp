// The curves of the script plot windows: by name, with their comments and automatic colours,
// and the plot call of a script.

#include <gtest/gtest.h>

#include "ui/plot/plotbox/ScriptPlot.h"

namespace vsk::scriptplot {
namespace {

// Tests the rules by which a script's curve enters a box, without any window: SetScriptCurve finds
// or adds the curve by name, and CheckPlotCall prepares the arguments before that. The comments
// are kept in a list parallel to the curves, so the two must grow together. A curve's position
// also decides its automatic colour. Colours hold blue in the high byte and red in the low one.
constexpr TColor kBlue = 0xFF0000, kRed = 0x0000FF;

// Returns the position of the curve in the box, or -1 when the data is refused. The axis titles
// are the same in each call, so a test can tell whether they were applied.
int32_t Set(TBox& box, std::vector<std::vector<std::string>>& comments, std::vector<float> x,
            std::vector<float> y, const std::string& name,
            const std::vector<std::string>* comment = nullptr) {
  return SetScriptCurve(box, comments, x, y, name, "tx", "ty", comment, AutoCurveColor);
}

TEST(ScriptPlotCurves, ACurveOfTheSameNameIsReplaced) {
  TBox box;
  std::vector<std::vector<std::string>> comments;
  const std::vector<std::string> note = {"first"};
  EXPECT_EQ(Set(box, comments, {0, 1}, {1, 2}, "a", &note), 0);
  EXPECT_EQ(Set(box, comments, {0, 1}, {3, 4}, "b"), 1);
  // The replaced curve keeps position 0 and therefore its blue, and gets a third point, so the
  // validity flags must grow with the data.
  EXPECT_EQ(Set(box, comments, {0, 1, 2}, {5, 6, 7}, "a"), 0);
  ASSERT_EQ(box.GetNumCurves(), 2);
  EXPECT_EQ(box.Curves[0].Color, kBlue);
  EXPECT_EQ(box.Curves[1].Color, kRed);
  EXPECT_EQ(box.Curves[0].y, (std::vector<double>{5, 6, 7}));
  EXPECT_EQ(box.Curves[0].Valid, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(box.Curves[0].Width, 2);
  EXPECT_TRUE(box.Curves[0].LinesOn);
  // Still one entry per curve: the replacement emptied the first entry instead of adding or
  // removing one.
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_TRUE(comments[0].empty());  // replaced without comments
  EXPECT_EQ(box.AxisBottom().Title(), "tx");
  EXPECT_EQ(box.AxisLeft().Title(), "ty");
}

TEST(ScriptPlotCurves, NamesAreCaseSensitiveAndAnEmptyNameIsCrv0) {
  TBox box;
  std::vector<std::vector<std::string>> comments;
  Set(box, comments, {0, 1}, {1, 2}, "a");
  Set(box, comments, {0, 1}, {1, 2}, "A");
  Set(box, comments, {0, 1}, {1, 2}, "");
  // The empty name was stored as "crv0", so this call replaces the third curve and four calls
  // leave three curves.
  Set(box, comments, {0, 1}, {1, 2}, "crv0");
  ASSERT_EQ(box.GetNumCurves(), 3);
  EXPECT_EQ(box.Curves[2].Name, "crv0");
}

// The automatic colours repeat after eight: position 7 has the last one, grey, and position 8
// starts again with blue.
TEST(ScriptPlotCurves, TheNinthCurveIsBlueAgain) {
  TBox box;
  std::vector<std::vector<std::string>> comments;
  for (int i = 0; i < 9; ++i) Set(box, comments, {0, 1}, {1, 2}, "c" + std::to_string(i));
  EXPECT_EQ(box.Curves[8].Color, kBlue);
  EXPECT_EQ(box.Curves[7].Color, 0x808080u);
}

// A curve needs at least two points and as many x as y values. The check comes before any change,
// so the titles stay as they were too.
TEST(ScriptPlotCurves, TooShortOrUnequalDataChangesNothing) {
  TBox box;
  std::vector<std::vector<std::string>> comments;
  box.AxisBottom().SetTitle("kept");
  EXPECT_EQ(Set(box, comments, {0}, {1}, "a"), -1);
  EXPECT_EQ(Set(box, comments, {0, 1}, {1}, "a"), -1);
  EXPECT_EQ(box.GetNumCurves(), 0);
  EXPECT_TRUE(comments.empty());
  EXPECT_EQ(box.AxisBottom().Title(), "kept");
}

TEST(ScriptPlotCall, ChecksAndCopiesTheCall) {
  // Without x values the points are numbered from 0, and window 9 is clamped to 4, the highest.
  auto ok = CheckPlotCall(std::nullopt, {4, 5, 6}, "n", 9);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->Data.x, (std::vector<float>{0, 1, 2}));
  EXPECT_EQ(ok->Data.y, (std::vector<float>{4, 5, 6}));
  EXPECT_EQ(ok->Window, 4);
  // Given x values are converted to singles, and window -3 is raised to 1.
  ok = CheckPlotCall(std::vector<double>{1, 2}, {3, 4}, "n", -3);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->Data.x, (std::vector<float>{1, 2}));
  EXPECT_EQ(ok->Window, 1);
  // Three x values for two y values give no call at all, unlike a bad window number, which is
  // corrected.
  EXPECT_FALSE(CheckPlotCall(std::vector<double>{1, 2, 3}, {3, 4}, "n", 1));
}

}  // namespace
}  // namespace vsk::scriptplot
