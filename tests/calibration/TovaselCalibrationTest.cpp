// The arithmetic of the galvo scanner's calibration from an image: pixels and voltages, the
// voltage limits from the corner fall-off, and a resolution carried to the other objectives.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "calibration/TovaselCalibration.h"

namespace vsk {
namespace {

struct PixCase {
  const char* Name;
  TTovaselImageScan Scan;
  TPixPos Pixel;
  TVoltPair Volt;
};

TEST(TovaselCalibration, PixelsAndVoltsMapBothWays) {
  const PixCase cases[] = {
      {"origin at 0, x inverted", {40000, 20000, 0.5f, 0, 0, -1, 1}, {10, 20}, {-0.2f, 0.2f}},
      {"shifted origin", {40000, 40000, 1, -25, 10, 1, 1}, {50, 0}, {1.0f, 0.4f}},
      {"y inverted", {10000, 10000, 2, 0, 0, 1, -1}, {5, 5}, {0.1f, -0.1f}},
  };
  for (const PixCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TVoltPair v = ImgPixToVolt(c.Scan, c.Pixel);
    EXPECT_NEAR(v.x, c.Volt.x, 1e-6);
    EXPECT_NEAR(v.y, c.Volt.y, 1e-6);
    EXPECT_EQ(VoltToImgPix(c.Scan, v), c.Pixel);
  }
  // Without a scale there is no way back.
  EXPECT_EQ(VoltToImgPix({0, 10000, 1, 0, 0, -1, 1}, {1, 1}), (TPixPos{0, 0}));
}

TEST(TovaselCalibration, RoundingGoesHalvesToEven) {
  EXPECT_EQ(RoundEven(2.5), 2);
  EXPECT_EQ(RoundEven(3.5), 4);
  EXPECT_EQ(RoundEven(-0.5), 0);
}

std::vector<std::vector<int64_t>> Image(int32_t n, int64_t (*value)(int32_t x, int32_t y, int32_t n)) {
  std::vector<std::vector<int64_t>> img(n, std::vector<int64_t>(n));
  for (int32_t x = 0; x < n; ++x)
    for (int32_t y = 0; y < n; ++y) img[x][y] = value(x, y, n);
  return img;
}

TEST(TovaselCalibration, DiagonalsNeedASquareImage) {
  TDiagonalProfiles p;
  EXPECT_FALSE(DiagonalProfiles({}, p));
  EXPECT_FALSE(DiagonalProfiles({{1}}, p));
  EXPECT_FALSE(DiagonalProfiles({{1, 2, 3}, {1, 2, 3}}, p)) << "2 columns of 3";
  ASSERT_TRUE(DiagonalProfiles({{0, 6, 0}, {0, 9, 0}, {3, 0, 0}}, p));
  // d1 = 0, 9, 0; d2 = img[2][0], img[1][1], img[0][2] = 3, 9, 0.
  EXPECT_EQ(p.S1, (std::vector<double>{4.5, 3, 4.5}));
  EXPECT_EQ(p.S2, (std::vector<double>{6, 4, 4.5}));
  EXPECT_EQ(p.Max, 4);
}

TEST(TovaselCalibration, AnAllZeroImageTakesEveryCornerHalfWayIn) {
  TDiagonalProfiles p;
  ASSERT_TRUE(DiagonalProfiles(Image(10, [](int32_t, int32_t, int32_t) { return int64_t{0}; }), p));
  EXPECT_EQ(p.Max, 1);
  const TVoltageLimits l = VoltageLimits(p, 1, -5, 40000);
  for (const TCornerLimit& c : l.Corners) {
    EXPECT_EQ(c.Step, 5);
    EXPECT_EQ(c.Value, 0);
    EXPECT_NEAR(c.DistanceUm, 0, 1e-9) << "the centre of a centred image";
    EXPECT_NEAR(c.Voltage, 0.19061619, 1e-9);
  }
  EXPECT_EQ(l.LimitStep, 5);
}

// A bright square from pixel 22 to 79 in 100 x 100 pixels of 0.5 um: the fall-off lies 22 steps
// in from the left corners and 20 from the right ones.
TEST(TovaselCalibration, EachCornerMeasuresFromItsOwnEdge) {
  TDiagonalProfiles p;
  ASSERT_TRUE(DiagonalProfiles(Image(100,
                                     [](int32_t x, int32_t y, int32_t) -> int64_t {
                                       const bool lit = x >= 22 && x < 80 && y >= 22 && y < 80;
                                       return lit ? 100 : 0;
                                     }),
                               p));
  EXPECT_EQ(p.Max, 100);
  // Centred on the scan (x0 = -25 um): left and right corners lie at equal distances.
  const TVoltageLimits centred = VoltageLimits(p, 0.5f, -25, 40000);
  EXPECT_EQ(centred.Corners[0].Step, 22);
  EXPECT_EQ(centred.Corners[2].Step, 20);
  EXPECT_NEAR(centred.Corners[0].DistanceUm, 14, 1e-6);  // |-25 + 22 * 0.5|
  EXPECT_NEAR(centred.Corners[1].DistanceUm, 14, 1e-6);  // |-25 + (100 - 22) * 0.5|
  EXPECT_NEAR(centred.Corners[2].DistanceUm, 15, 1e-6);  // |-25 + (100 - 20) * 0.5|
  // Shifted right by 10 um: the right corners are farther from the centre, not nearer.
  const TVoltageLimits shifted = VoltageLimits(p, 0.5f, -15, 40000);
  EXPECT_NEAR(shifted.Corners[0].DistanceUm, 4, 1e-6);
  EXPECT_NEAR(shifted.Corners[1].DistanceUm, 24, 1e-6);
  EXPECT_NEAR(shifted.Corners[1].Voltage, 24 * 2 * 40000 * 1.38123238 / 2000000 + 0.19061619, 1e-9);
  EXPECT_NEAR(shifted.MaxVoltage, shifted.Corners[0].Voltage, 1e-12) << "the smallest corner voltage";
  EXPECT_EQ(shifted.LimitStep, 22) << "the largest corner step";
  EXPECT_EQ(shifted.Corners[0].Value, 100 * 2 / 3.0) << "the first step at the threshold";
}

struct ScaleCase {
  const char* Name;
  std::vector<TObjectiveItem> Items;
  int32_t Selected;
  double Res;
  std::vector<double> Expected;  // empty: refused
  const char* ErrorPart;
};

TEST(TovaselCalibration, AResolutionIsCarriedByMagnification) {
  const double inf = std::numeric_limits<double>::infinity();
  const ScaleCase cases[] = {
      {"10x measured", {{"10x", 10}, {"40x", 40}}, 0, 2000, {2000, 8000}, ""},
      {"40x measured, two of 40x",
       {{"10x", 10}, {"40x", 40}, {"40x W", 40}},
       1,
       8000,
       {2000, 8000, 8000},
       ""},
      {"the selected one unknown", {{"10x", 10}, {"Odd", 0}}, 1, 2000, {}, "\"Odd\""},
      {"another one unknown", {{"10x", 10}, {"Odd", 0}}, 0, 2000, {}, "\"Odd\""},
      {"no resolution", {{"10x", 10}}, 0, 0, {}, "not a positive number"},
      {"infinite resolution", {{"10x", 10}}, 0, inf, {}, "not a positive number"},
      {"nothing selected", {{"10x", 10}}, -1, 2000, {}, "No objective"},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string error;
    const std::vector<TScaledResolution> r =
        ScaleResolutionToObjectives(c.Items, c.Selected, c.Res, c.Res / 2, error);
    ASSERT_EQ(r.size(), c.Expected.size());
    for (size_t i = 0; i < r.size(); ++i) {
      EXPECT_DOUBLE_EQ(r[i].X, c.Expected[i]);
      EXPECT_DOUBLE_EQ(r[i].Y, c.Expected[i] / 2);
    }
    EXPECT_NE(error.find(c.ErrorPart), std::string::npos) << error;
    EXPECT_EQ(error.empty(), !c.Expected.empty());
  }
}

}  // namespace
}  // namespace vsk
