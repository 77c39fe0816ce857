// The live calculated image: the value of a pixel from two channels, the range of an image with
// its first pixel, the limits it follows or keeps as typed, and the title of its scale.

#include <gtest/gtest.h>

#include "data/VMRCatalog.h"
#include "liveview/CalcImageLive.h"
#include "tests/data/TestFolder.h"
#include "tests/liveview/LiveImageTestSupport.h"

namespace vsk {
namespace {

TEST(LiveCalc, TheValueOfAPixel) {
  struct Case {
    int32_t op;
    int64_t a, b;
    float v;
  } cases[] = {
      {0, 7, 3, 10}, {1, 7, 3, 4},     {1, 3, 7, -4}, {2, 7, 3, 21},
      {3, 9, 3, 3},  {3, 1, 4, 0.25f}, {3, 9, 0, 0},  // a division by a zero count gives 0
      {7, 9, 3, 0},                                   // no such operation
  };
  for (const Case& c : cases) {
    TSingleMatrix v;
    float mn = 0, mx = 0;
    CalcImage({{c.a}}, {{c.b}}, c.op, v, mn, mx);
    EXPECT_FLOAT_EQ(v[0][0], c.v) << c.op << " " << c.a << " " << c.b;
  }
}

TEST(LiveCalc, TheRangeOfAnImage) {
  struct Case {
    const char* name;
    TIntImage a, b;
    float min, max;
  } cases[] = {
      {"A < B everywhere: a negative minimum", {{1, 2}}, {{3, 5}}, -3, -2},
      {"A >= B everywhere: the minimum stays 0", {{4, 9}}, {{3, 1}}, 0, 8},
      // The first pixel counts for the minimum as for every other.
      {"only the first pixel negative", {{1, 5}}, {{3, 1}}, -2, 4},
      {"an empty image", {}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    TSingleMatrix v;
    float mn = 1, mx = 1;
    CalcImage(c.a, c.b, 1, v, mn, mx);
    EXPECT_FLOAT_EQ(mn, c.min) << c.name;
    EXPECT_FLOAT_EQ(mx, c.max) << c.name;
  }
}

TEST(LiveCalc, LimitsFollowTheImageOrKeepTheTypedValue) {
  test::TManualClock clock;
  test::TChannelsRun run(2, 1, 2);
  ASSERT_TRUE(run.Frame(
      [](int32_t x, int32_t, int32_t ch) { return x == 0 ? (ch == 0 ? 1 : 3) : (ch == 0 ? 9 : 1); }));
  TCalcImageLive v;
  v.SetFastAnalysisIdx1(0);
  v.SetFastAnalysisIdx2(1);
  v.SetOperation(1);
  v.Restart();
  EXPECT_EQ(v.GrayName(), "Intensity Difference");
  test::RenderMain(v);
  TImageMinMax l = v.MainLimits();
  EXPECT_FLOAT_EQ(static_cast<float>(l.MinFLT), -2) << "the first pixel's difference";
  EXPECT_FLOAT_EQ(static_cast<float>(l.MaxFLT), 8);
  EXPECT_FALSE(v.ColorEnabled());

  // The editor of the minimum, from its value on the bar.
  TValueEditRequest opened;
  SetValueEditorOpener([&](TImageLive*, const TValueEditRequest& q) { opened = q; });
  v.CheckGUIElements(v.HitRects().MinI.center());
  SetValueEditorOpener({});
  EXPECT_EQ(opened.Entry, vsMinGray);
  EXPECT_EQ(opened.Title, "Min Intensity");
  EXPECT_EQ(opened.Digits, 2);
  EXPECT_TRUE(opened.IsAuto);
  // A typed 12.7 stays 12.7, not 13.
  v.EditScaleValueApplied(vsMaxGray, 12.7, false);
  clock.Advance(1000);
  test::RenderMain(v);
  l = v.MainLimits();
  EXPECT_TRUE(l.MaxFLTFixed);
  EXPECT_FLOAT_EQ(static_cast<float>(l.MaxFLT), 12.7f);
  // The pin of the maximum frees it again.
  v.CheckGUIElements(v.HitRects().LockMaxI.center());
  EXPECT_FALSE(v.MainLimits().MaxFLTFixed);

  // A second frame summed in: the first pixel falls to 1 - 13, the second stays the largest.
  ASSERT_TRUE(run.Frame([](int32_t x, int32_t, int32_t ch) { return x == 0 && ch == 1 ? 10 : 0; }));
  clock.Advance(1000);
  test::RenderMain(v);
  EXPECT_FLOAT_EQ(static_cast<float>(v.MainLimits().MinFLT), -12);
  EXPECT_FLOAT_EQ(static_cast<float>(v.MainLimits().MaxFLT), 8);

  // Nothing is stored.
  test::TTempFolder tmp;
  TVMRCatalog* catalog = NewVMRCatalog(tmp.Folder() + "m/");
  EXPECT_EQ(v.AddDataToCatalog(catalog, 1, {}, nullptr, nullptr, ""), nullptr);
  ForgetVMRCatalog(catalog);
}

TEST(LiveCalc, TheScaleIsTitledAfterTheOperation) {
  const char* names[] = {"Intensity Sum", "Intensity Difference", "Intensity Multiplication",
                         "Intensity Ratio"};
  for (int32_t op = 0; op < 4; ++op) {
    TCalcImageLive v;
    v.SetOperation(op);
    v.Restart();
    EXPECT_EQ(v.GrayName(), names[op]);
  }
  TCalcImageLive v;
  v.SetOperation(2);
  v.Restart();
  v.SetOperation(9);
  v.Restart();
  EXPECT_EQ(v.GrayName(), "Intensity Multiplication") << "another operation keeps the name";
}

TEST(LiveCalc, ANegativeIndexLeavesTheImageEmpty) {
  test::TManualClock clock;
  test::TChannelsRun run(2, 1, 2);
  ASSERT_TRUE(run.Frame([](int32_t, int32_t, int32_t) { return 5; }));
  TCalcImageLive v;
  v.SetFastAnalysisIdx1(0);
  v.SetFastAnalysisIdx2(-1);
  test::RenderMain(v);
  EXPECT_EQ(v.MainLimits().MinFLT, 0);
  EXPECT_EQ(v.MainLimits().MaxFLT, 0);
}

}  // namespace
}  // namespace vsk
