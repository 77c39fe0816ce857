/*
 * Checks the colour tables built from a chosen scheme, the clipping of one rectangle by another,
 * and the limits of a display scale. MakeColors fills tables shared by the whole process, which
 * Rainbow, LTLUT and Colors then read, so tests that switch the scheme end by building scheme 0
 * again. The clip and limit tests work on local objects.
 */
#include "foundation/ColorSchemes.h"

#include <gtest/gtest.h>

#include "foundation/Clip.h"
#include "foundation/ScaleLimits.h"

namespace vsk {
namespace {

// The size is asserted first because the cases index the scheme list up to 3. Index -1 falls back
// to 0 and 7 to 3.
TEST(MakeColors, IndexIsClampedToTheTable) {
  ASSERT_EQ(ColorSchemes().size(), 4u);
  struct Case {
    int32_t index;
    int32_t scheme;
  } cases[] = {{-1, 0}, {0, 0}, {2, 2}, {3, 3}, {7, 3}};
  for (const Case& c : cases) {
    MakeColors(c.index);
    EXPECT_EQ(Rainbow(), ColorSchemes()[c.scheme].FalseColor) << c.index;
    EXPECT_EQ(LTLUT(), ColorSchemes()[c.scheme].LTColors) << c.index;
  }
  MakeColors(0);
}

TEST(MakeColors, SamplesEndOnTheKeyColours) {
  MakeColors(1);
  EXPECT_EQ(ColorSchemes()[1].Name, "Blue-Green-Yellow");
  EXPECT_EQ(Colors()[0], 0xFF8080u);
  EXPECT_EQ(Colors()[255], 0x00FFFFu);
  MakeColors(0);
  EXPECT_EQ(Colors()[0], 0xFF8080u);
  EXPECT_EQ(Colors()[255], 0x3040FFu);
  // Clearing leaves both key lists empty until the next MakeColors, hence the rebuild after it.
  ClearColors();
  EXPECT_TRUE(Rainbow().empty());
  EXPECT_TRUE(LTLUT().empty());
  MakeColors(0);
}

// A cut needs a rectangle that spans the full width or height and reaches one edge. One that
// covers everything leaves the target unchanged instead of emptying it.
TEST(TClip, CutsOnlyWhatCoversAnEnd) {
  // Left, top, right, bottom with right and bottom just outside.
  auto rect = [](int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); };
  struct Case {
    QRect r;
    QRect result;
  } cases[] = {
      {rect(0, 0, 100, 30), rect(0, 30, 100, 100)},      // covers the top
      {rect(0, 70, 100, 100), rect(0, 0, 100, 70)},      // covers the bottom
      {rect(20, 20, 80, 80), rect(0, 0, 100, 100)},      // inside: nothing to cut
      {rect(-10, -10, 110, 110), rect(0, 0, 100, 100)},  // covers everything
      {rect(0, 0, 40, 100), rect(40, 0, 100, 100)},      // covers the left
      {rect(60, 0, 100, 100), rect(0, 0, 60, 100)},      // covers the right
  };
  for (const Case& c : cases) {
    QRect s = rect(0, 0, 100, 100);
    TClip(s).Clip(c.r);
    EXPECT_EQ(s, c.result) << c.r.x() << "," << c.r.y() << " " << c.r.width() << "x" << c.r.height();
  }
}

TEST(ScaleLimits, AutomaticMaximumFollowsTheData) {
  TOneMinMax m;
  m.Clear();
  EXPECT_EQ(m.MinC, 0);
  EXPECT_EQ(m.MaxC, 1);
  m.MaxC = 1000;
  // The maximum moves by the share dist of the gap: 1000 - 0.1 * 500 = 950, then 950 - 0.1 * 450 =
  // 905.
  m.SetAutoWithDist(0, 500, 0.1f);
  EXPECT_EQ(m.MaxC, 950);  // a falling maximum is approached step by step
  m.SetAutoWithDist(0, 500, 0.1f);
  EXPECT_EQ(m.MaxC, 905);
  m.SetAutoWithDist(3, 2000, 0.1f);
  EXPECT_EQ(m.MaxC, 2000);  // a rising one is followed at once
  EXPECT_EQ(m.MinC, 3);
  m.SetAutoWithDist(0, 100, 2.0f);
  EXPECT_EQ(m.MaxC, 100);  // dist above 1 follows at once too

  m.MaxCFixed = true;
  m.SetAutoWithDist(7, 5000, 0.1f);
  EXPECT_EQ(m.MinC, 7);
  EXPECT_EQ(m.MaxC, 100);
  m.MinCFixed = true;
  // A fixed end ignores the data: the minimum stays 7 although 9 is passed.
  m.SetAutoWithDist(9, 5000, 0.1f);
  EXPECT_EQ(m.MinC, 7);
  EXPECT_EQ(m.MaxC, 100);
}

TEST(ScaleLimits, LimitSetsClampIntegersAndScaleLifetimes) {
  TImageMinMax m;
  m.MinC = -(int64_t{1} << 40);
  m.MaxC = int64_t{1} << 40;
  m.MaxCFixed = true;
  m.MinFLT = 0.5;
  m.MaxFLT = 4;
  m.MinFLTFixed = true;
  const TMinMaxSet c = m.CMinMaxSet();
  EXPECT_TRUE(c.IsInteger);
  // The integer limits are clamped symmetrically, to -2147483647 and not to the lowest 32-bit
  // value.
  EXPECT_EQ(c.IMin, -2147483647);
  EXPECT_EQ(c.IMax, 2147483647);
  EXPECT_FALSE(c.MinFixed);
  EXPECT_TRUE(c.MaxFixed);
  const TMinMaxSet f = m.FLTMinMaxSet(1e9);
  EXPECT_FALSE(f.IsInteger);
  EXPECT_DOUBLE_EQ(f.DMin, 0.5e9);
  EXPECT_DOUBLE_EQ(f.DMax, 4e9);
  EXPECT_TRUE(f.MinFixed);
  EXPECT_FALSE(f.MaxFixed);

  TOneMinMax one;
  one.MinC = 5;
  one.MaxC = int64_t{1} << 33;
  const TMinMaxSet s = one.MinMaxSet();
  EXPECT_TRUE(s.IsInteger);
  EXPECT_EQ(s.IMin, 5);
  EXPECT_EQ(s.IMax, 2147483647);
  // The floating-point limit keeps the full 2^33 while IMax is clamped.
  EXPECT_DOUBLE_EQ(s.DMax, 8589934592.0);
}

}  // namespace
}  // namespace vsk
