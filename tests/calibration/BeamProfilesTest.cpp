// The beam profiles of the auto-alignment: sums, scaling, positions and the error chart.

#include <gtest/gtest.h>

#include <QImage>

#include "calibration/BeamProfiles.h"

namespace vsk::test {
namespace {

// The value goes into the red channel alone. A Format_RGB32 pixel is four bytes, blue first on a
// little-endian machine, so red is byte x * 4 + 2 of a scan line, which the window test writes
// directly.
QImage Picture(int w, int h, uint8_t value) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(qRgb(value, 0, 0));
  return image;
}

TEST(BeamProfiles, LengthOffByOneGivesFalseAndChangesNothing) {
  TBeamProfiles p;
  QImage image = Picture(10, 8, 100);
  // The 10 by 8 picture needs exactly 10 columns and 8 rows. Each pair misses by one in a single
  // length, so neither check can hide behind the other.
  for (auto [hLen, vLen] : {std::pair<size_t, size_t>{9, 8}, {11, 8}, {10, 7}, {10, 9}}) {
    std::vector<double> h(hLen, 3), v(vLen, 4);
    EXPECT_FALSE(p.CalcHVProfiles(&image, h, v, nullptr, 0, tmNormal, false));
    EXPECT_EQ(h, std::vector<double>(hLen, 3));
    EXPECT_EQ(v, std::vector<double>(vLen, 4));
  }
  EXPECT_EQ(p.FImgMaxIntensity, 0);
}

TEST(BeamProfiles, WindowAroundTheAiryCentreAndTheMaximum) {
  TBeamProfiles p;
  QImage image = Picture(10, 8, 20);
  image.scanLine(6)[9 * 4 + 2] = 240;  // outside the window
  image.scanLine(3)[4 * 4 + 2] = 90;
  // Centre (4, 3) with radius 1 covers columns 3 to 5 and rows 2 to 4: the 90 lies inside, the 240
  // at (9, 6) does not.
  p.FAiryCenter = QPoint(4, 3);
  p.FAiryRadius = 1;
  std::vector<double> h(10, 0), v(8, 0);
  // With threshold 0 each pixel above it counts as one, so a sum is the number of window pixels in
  // that column or row, here 3. The maximum still comes from the raw values.
  ASSERT_TRUE(p.CalcHVProfiles(&image, h, v, nullptr, 0, tmAboveToOne, true));
  EXPECT_EQ(p.FImgMaxIntensity, 90);
  EXPECT_EQ(h, (std::vector<double>{0, 0, 0, 3, 3, 3, 0, 0, 0, 0}));
  EXPECT_EQ(v, (std::vector<double>{0, 0, 3, 3, 3, 0, 0, 0}));
  // A window reaching over the edge covers what lies inside.
  p.FAiryCenter = QPoint(9, 7);
  std::fill(h.begin(), h.end(), 0);
  std::fill(v.begin(), v.end(), 0);
  ASSERT_TRUE(p.CalcHVProfiles(&image, h, v, nullptr, 0, tmAboveToOne, true));
  // The window would span columns 8 to 10 and rows 6 to 8. Only rows 6 and 7 exist, hence 2 per
  // column, and the 240 is now inside.
  EXPECT_EQ(h[8], 2);
  EXPECT_EQ(h[9], 2);
  EXPECT_EQ(p.FImgMaxIntensity, 240);
}

TEST(BeamProfiles, NormalizeAveragesAndScales) {
  std::vector<double> h{2, 4, 6}, v{10, 30};
  // Two frames average h to 1, 2, 3; the smallest then maps to 0 and the largest to 1, so the
  // middle gives (2 - 1) / (3 - 1) = 0.5.
  ASSERT_TRUE(TBeamProfiles::NormalizeProfiles(h, v, 2));
  EXPECT_EQ(h, (std::vector<double>{0, 0.5, 1}));
  EXPECT_EQ(v, (std::vector<double>{0, 1}));

  std::vector<double> flatH{5, 5, 5}, okV{1, 2};
  EXPECT_FALSE(TBeamProfiles::NormalizeProfiles(flatH, okV, 1)) << "a uniform picture";
  std::vector<double> okH{1, 3}, flatV{2, 2};
  EXPECT_FALSE(TBeamProfiles::NormalizeProfiles(okH, flatV, 1));
  EXPECT_EQ(okH, (std::vector<double>{0, 1})) << "the horizontal profile is scaled already";
  // Neither profile is flat here, so only the frame count can cause the refusal.
  for (int frames : {0, -1}) EXPECT_FALSE(TBeamProfiles::NormalizeProfiles(okH, okV, frames));

  // A uniform picture through the whole chain.
  TBeamProfiles p;
  QImage image = Picture(4, 4, 77);
  std::vector<double> ph(4, 0), pv(4, 0);
  ASSERT_TRUE(p.CalcHVProfiles(&image, ph, pv, nullptr, 0, tmNormal, false));
  EXPECT_FALSE(TBeamProfiles::NormalizeProfiles(ph, pv, 1));
}

TEST(BeamProfiles, PositionsTable) {
  struct Case {
    std::vector<double> Prof;
    // On a tie the first index wins: 3 stands at 1 and 2, and 1 is expected.
    int32_t Max;
    // Sum of index times value over the sum of values; NaN where that sum is not positive.
    double Barycentre;
  } cases[] = {
      {{0, 3, 3, 1}, 1, (3 + 6 + 3) / 7.0},
      {{0, 1, 1, 0}, 1, 1.5},
      {{0, 0, 0}, 0, std::nan("")},
      {{-1, -2}, 0, std::nan("")},
      {{0.2, 0.1, 0.9}, 2, (0.1 + 1.8) / 1.2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TBeamProfiles::GetMaxPosition(c.Prof), c.Max);
    const double b = TBeamProfiles::CalcBarycenter(c.Prof);
    // NaN never equals itself, so it needs its own check.
    if (std::isnan(c.Barycentre))
      EXPECT_TRUE(std::isnan(b));
    else
      EXPECT_DOUBLE_EQ(b, c.Barycentre);
  }
  std::vector<double> x(4);
  TBeamProfiles::InitProf(x, 1, 0);
  EXPECT_EQ(x, (std::vector<double>{0, 1, 2, 3}));
  TBeamProfiles::InitProf(x, 0, 7);
  EXPECT_EQ(x, std::vector<double>(4, 7));
}

TEST(BeamProfiles, InitCurvesSizesAndTells) {
  TBeamProfiles p;
  int told = 0;
  p.OnInitCurves = [&] { ++told; };
  p.FErrChartIdx = 7;
  // A width of 0 still yields one point.
  p.InitCurves(0, 3);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(p.FErrChartIdx, 0);
  EXPECT_EQ(p.FHProfX, std::vector<double>{0});
  EXPECT_EQ(p.FVProfX, (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(p.FVProfY, std::vector<double>(3, 0));
  ASSERT_EQ(p.FHErrX.size(), 100u);
  EXPECT_EQ(p.FHErrX[99], 99);
  EXPECT_EQ(p.FVErrY, std::vector<double>(100, 0));
}

TEST(BeamProfiles, ErrorChartKeepsTheLastHundred) {
  TBeamProfiles p;
  for (int call = 1; call <= 150; ++call) p.AddErrorToChart(call, -call);
  EXPECT_EQ(p.FErrChartIdx, 150);
  // Call n carries x = n - 1 and error n. After 150 calls the oldest one kept is call 51, so slot
  // 0 holds x 50 and error 51.
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(p.FHErrX[i], 50 + i);
    EXPECT_EQ(p.FVErrX[i], 50 + i);
    EXPECT_EQ(p.FHErrY[i], 51 + i);
    EXPECT_EQ(p.FVErrY[i], -(51 + i));
  }
  // The procedures clear only the errors and the count: the x axis keeps its last numbers.
  TBeamProfiles::InitProf(p.FHErrY, 0, 0);
  p.FErrChartIdx = 0;
  p.AddErrorToChart(5, 5);
  EXPECT_EQ(p.FHErrY[0], 5);
  EXPECT_EQ(p.FHErrX[0], 50);
}

}  // namespace
}  // namespace vsk::test
