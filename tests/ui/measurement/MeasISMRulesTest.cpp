// The ISM-FLIM type's rules: pixel counts at the array's resolution, the start's pixel checks,
// the element shifts from reassignment vectors and the map from logical channel to element.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/measurement/MeasISMRules.h"

namespace vsk {
namespace {

constexpr double um = 1e-6;

TEST(MeasISMRules, OptimizedPixelsAndTheSizeTheyChoose) {
  struct TCase {
    double FastLength;
    int32_t Pixels;  // 2 × Round(L / 40 nm), at least 10
    int32_t Button;  // 0: custom
  } cases[] = {
      {5 * um, 250, 256},  {6 * um, 300, 0},      {0.1 * um, 10, 0},   {90 * um, 4500, 0},
      {1.16 * um, 58, 64}, {1.4 * um, 70, 64},    {1.44 * um, 72, 0},  {2.32 * um, 116, 128},
      {11.2 * um, 560, 512}, {11.28 * um, 564, 0}, {18.56 * um, 928, 1024}, {22.4 * um, 1120, 1024},
      {-5 * um, 250, 256},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(OptimizedISMPixels(c.FastLength), c.Pixels) << c.FastLength;
    EXPECT_EQ(ISMSizeButtonFor(OptimizedISMPixels(c.FastLength)), c.Button) << c.FastLength;
  }
  // The scan parameters keep the length as a float.
  EXPECT_EQ(OptimizedISMPixels(5e-6f), 250);
}

TEST(MeasISMRules, NyquistRecommendationAndTheHiddenButtonsChoice) {
  struct TCase {
    double FastLength;
    int32_t Recommended;
    TISMPxChoice Choice;
  } cases[] = {
      // m = Round(L / 20 nm)
      {1.4 * um, 64, {64, 70, false, false}},
      {1.42 * um, 128, {0, 71, false, false}},
      {5 * um, 256, {256, 250, false, false}},
      {11.2 * um, 512, {512, 560, false, false}},
      {11.22 * um, 1024, {0, 561, false, false}},
      {20 * um, 1024, {1024, 1000, false, false}},
      {30 * um, 1024, {0, 1500, true, false}},
      {81.92 * um, 1024, {0, 4096, true, false}},
      {81.94 * um, 1024, {0, 4097, false, true}},
      {0.1 * um, 64, {0, 5, false, false}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ISMRecommendedSize(c.FastLength), c.Recommended) << c.FastLength;
    const TISMPxChoice got = ISMPxButtonChoice(c.FastLength);
    EXPECT_EQ(got.Button, c.Choice.Button) << c.FastLength;
    EXPECT_EQ(got.Pixels, c.Choice.Pixels) << c.FastLength;
    EXPECT_EQ(got.WarnLarge, c.Choice.WarnLarge) << c.FastLength;
    EXPECT_EQ(got.Refuse, c.Choice.Refuse) << c.FastLength;
  }
}

TEST(MeasISMRules, StartCheckOfTheOptimizedResolution) {
  struct TCase {
    double FastLength;
    int32_t FastPixels;
    TISMPixelCheck Check;
  } cases[] = {
      {5 * um, 256, ipcPass},          {20 * um, 1000, ipcPass},   {20 * um, 1024, ipcPass},
      {22.4 * um, 1100, ipcAskLongScan}, {81.8 * um, 4090, ipcAskLongScan},
      // n = 4096 and above refuse, whatever the pixels are now.
      {81.92 * um, 4096, ipcRefuse},   {90 * um, 4096, ipcRefuse}, {90 * um, 256, ipcRefuse},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(CheckOptimizedISMPixels(c.FastLength, c.FastPixels), c.Check) << c.FastLength << " " << c.FastPixels;
}

TEST(MeasISMRules, ElementShiftsInPixelsRoundHalvesToEven) {
  TReassignmentVector v{};
  v[0] = {65, -31};
  v[1] = {10, -10};   // 0.5, -0.5: halves go to the even pixel
  v[2] = {30, 50};    // 1.5, 2.5
  v[22] = {-70, 90};  // the last element too
  const TISMElementShifts s = ISMElementShifts(v, 20);
  EXPECT_FLOAT_EQ(s.Shifts[0].X, 3.25f);
  EXPECT_FLOAT_EQ(s.Shifts[0].Y, -1.55f);
  EXPECT_EQ(s.Table[0].X, 3);
  EXPECT_EQ(s.Table[0].Y, -2);
  EXPECT_EQ(s.Table[1].X, 0);
  EXPECT_EQ(s.Table[1].Y, 0);
  EXPECT_EQ(s.Table[2].X, 2);
  EXPECT_EQ(s.Table[2].Y, 2);
  EXPECT_EQ(s.Table[22].X, -4);  // -3.5
  EXPECT_EQ(s.Table[22].Y, 4);   // 4.5
  EXPECT_EQ(s.Table[5].X, 0);
  EXPECT_TRUE(s.Failed.empty());
}

TEST(MeasISMRules, AnElementThatDoesNotRoundGetsNoShiftAndTheOthersKeepTheirs) {
  TReassignmentVector v{};
  v[3] = {std::numeric_limits<float>::quiet_NaN(), 20};
  v[4] = {std::numeric_limits<float>::max(), 0};  // beyond any pixel count
  v[5] = {40, 60};
  const TISMElementShifts s = ISMElementShifts(v, 1e-3);
  EXPECT_EQ(s.Failed, (std::vector<int32_t>{3, 4}));
  for (int e : {3, 4}) {
    EXPECT_EQ(s.Table[static_cast<size_t>(e)].X, 0);
    EXPECT_EQ(s.Table[static_cast<size_t>(e)].Y, 0);
    EXPECT_EQ(s.Shifts[static_cast<size_t>(e)].X, 0.0f);
    EXPECT_EQ(s.Shifts[static_cast<size_t>(e)].Y, 0.0f);
  }
  EXPECT_EQ(s.Table[5].X, 40000);
  EXPECT_EQ(s.Table[5].Y, 60000);
}

TEST(MeasISMRules, AMotorizedLensScalesEachVectorByItsDistance) {
  TReassignmentVector v{};
  v[0] = {100, -50};
  v[22] = {-20, 40};
  ScaleISMVectors(v, 2, 0.1f, -0.25f);
  EXPECT_FLOAT_EQ(v[0].X, 120);
  EXPECT_FLOAT_EQ(v[0].Y, -25);
  EXPECT_FLOAT_EQ(v[22].X, -24);
  EXPECT_FLOAT_EQ(v[22].Y, 20);
  ScaleISMVectors(v, 0, 5, 5);  // at the calibrated position nothing changes
  EXPECT_FLOAT_EQ(v[0].X, 120);
}

TEST(MeasISMRules, ElementMapOfTheLogicalChannels) {
  // The array on inputs 4 .. 26; logical channel c sits on input c + 1 (channel 0 on input 1),
  // the channels above 40 do not exist.
  const auto real = [](int32_t c) { return c > 40 ? -1 : c + 1; };
  const std::array<uint8_t, 256> map = ISMElementMap(real, 4);
  EXPECT_EQ(map[0], kNoISMElement);  // never an element
  EXPECT_EQ(map[1], kNoISMElement);  // input 2, before the array
  EXPECT_EQ(map[2], kNoISMElement);  // input 3
  EXPECT_EQ(map[3], 0);              // input 4, the first element
  EXPECT_EQ(map[14], 11);            // the centre
  EXPECT_EQ(map[25], 22);            // input 26, the last element
  EXPECT_EQ(map[26], kNoISMElement);  // behind the array
  EXPECT_EQ(map[41], kNoISMElement);  // no such channel
  EXPECT_EQ(map[255], kNoISMElement);
  EXPECT_EQ(ISMElementMap(nullptr, 0)[5], kNoISMElement);
}

TEST(MeasISMRules, BestPerformanceTextNamesWhatIsNotRecommended) {
  EXPECT_EQ(ISMBestPerformanceText(false, false), "");
  const std::string scanner = ISMBestPerformanceText(true, false);
  const std::string objective = ISMBestPerformanceText(false, true);
  EXPECT_EQ(scanner.rfind("For best ISM performance, Tovasel is recommended.", 0), 0u);
  EXPECT_EQ(objective.rfind("For best ISM performance, an oil objective (100x, NA1.45) is recommended.", 0), 0u);
  EXPECT_EQ(ISMBestPerformanceText(true, true), scanner + objective);
  EXPECT_EQ(objective.substr(objective.size() - 4), "\r\n\r\n");
}

}  // namespace
}  // namespace vsk
