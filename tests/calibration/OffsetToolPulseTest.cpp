// The time-offset tool's pulse analysis: onsets of Gaussian instrument responses against the
// analytic crossing, the hand-worked interpolation, the cases without a pulse, the shortest jump
// in a laser period and the fine resolution.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "calibration/OffsetTool.h"

namespace vsk {
namespace {

// A Gaussian of `Amplitude` counts over a flat background, sampled at the bin centres.
std::unique_ptr<THistBuffer> Gaussian(int32_t Bins, double BinPs, double CentrePs, double SigmaPs,
                                      double Amplitude, uint32_t Background) {
  auto h = std::make_unique<THistBuffer>();
  h->fill(0);
  for (int32_t i = 0; i < Bins; ++i) {
    const double t = (i + 0.5) * BinPs;
    const double g = Amplitude * std::exp(-0.5 * std::pow((t - CentrePs) / SigmaPs, 2));
    (*h)[i] = Background + static_cast<uint32_t>(std::lround(g));
  }
  return h;
}

struct TGaussCase {
  double BinPs;
  double Percent;
};

TEST(FindPulse, GaussianOnsetWithinOneBinOfTheAnalyticCrossing) {
  const double centre = 6000, sigma = 60;  // an IRF of about 140 ps FWHM
  for (const TGaussCase c : {TGaussCase{10, 50}, {25, 50}, {80, 50}, {10, 20}, {25, 20}, {80, 20}}) {
    SCOPED_TRACE(testing::Message() << c.BinPs << " ps bins, " << c.Percent << " %");
    const int32_t bins = static_cast<int32_t>(20000 / c.BinPs);
    const auto h = Gaussian(bins, c.BinPs, centre, sigma, 5000, 20);
    const TPulseInfo p = FindPulse(*h, bins, c.BinPs, c.Percent, 50);
    ASSERT_TRUE(p.Valid);
    EXPECT_FALSE(p.EdgeAtStart);
    const double analytic = centre - sigma * std::sqrt(2 * std::log(100 / c.Percent));
    EXPECT_NEAR(p.OnsetPs, analytic, c.BinPs);
    EXPECT_DOUBLE_EQ(p.Baseline, 20);
    EXPECT_NEAR(p.PeakPs, centre, c.BinPs);
    // The widths of the coarse bins are broadened by the sampling, the fine ones by the smoothing.
    EXPECT_NEAR(p.FWHMPs, 2.3548 * sigma, c.BinPs);
    EXPECT_NEAR(p.LeftHalfPs, centre - 1.1774 * sigma, c.BinPs);
  }
}

TEST(FindPulse, InterpolatesBetweenBinCentres) {
  // 80 ps bins are not smoothed: the edge 0 -> 100 -> 200 -> 100 -> 0 gives exact crossings.
  THistBuffer h{};
  h[10] = 100;
  h[11] = 200;
  h[12] = 100;
  TPulseInfo p = FindPulse(h, 16, 80, 50, 50);
  ASSERT_TRUE(p.Valid);
  EXPECT_DOUBLE_EQ(p.Baseline, 0);
  EXPECT_DOUBLE_EQ(p.PeakCounts, 200);
  EXPECT_DOUBLE_EQ(p.PeakPs, 11.5 * 80);
  EXPECT_DOUBLE_EQ(p.OnsetPs, 840);
  EXPECT_DOUBLE_EQ(p.LeftHalfPs, 840);
  EXPECT_DOUBLE_EQ(p.RightHalfPs, 1000);
  EXPECT_DOUBLE_EQ(p.FWHMPs, 160);
  EXPECT_DOUBLE_EQ(p.TotalCounts, 400);
  p = FindPulse(h, 16, 80, 25, 50);
  EXPECT_DOUBLE_EQ(p.OnsetPs, 800);
  // The percentage is clamped to 1..99.
  EXPECT_DOUBLE_EQ(FindPulse(h, 16, 80, 0, 50).OnsetPs, FindPulse(h, 16, 80, 1, 50).OnsetPs);
  EXPECT_DOUBLE_EQ(FindPulse(h, 16, 80, 100, 50).OnsetPs, FindPulse(h, 16, 80, 99, 50).OnsetPs);
  EXPECT_NE(FindPulse(h, 16, 80, 1, 50).OnsetPs, FindPulse(h, 16, 80, 99, 50).OnsetPs);
}

TEST(FindPulse, SmoothingSpansAboutThirtyPicoseconds) {
  // One spike of 500 counts: 10 ps bins average five bins, 30 ps bins none (0.5 rounds to 0),
  // 25 ps bins three.
  THistBuffer h{};
  h[20] = 500;
  struct TCase {
    double BinPs;
    double Peak;
    int32_t PeakBin;
  };
  for (const TCase c : {TCase{10, 100, 18}, {30, 500, 20}, {25, 500.0 / 3, 19}, {5, 500.0 / 7, 17}}) {
    SCOPED_TRACE(c.BinPs);
    const TPulseInfo p = FindPulse(h, 64, c.BinPs, 50, 50);
    EXPECT_DOUBLE_EQ(p.PeakCounts, c.Peak);
    EXPECT_DOUBLE_EQ(p.PeakPs, (c.PeakBin + 0.5) * c.BinPs);
    EXPECT_DOUBLE_EQ(p.TotalCounts, 500);
  }
}

TEST(FindPulse, CasesWithoutAValidPulse) {
  THistBuffer flat;
  flat.fill(30);
  THistBuffer cut{};  // the falling half of a pulse at the histogram's start
  for (int32_t i = 0; i < 8; ++i) cut[i] = static_cast<uint32_t>(800 - 100 * i);
  THistBuffer low{};  // 49 above the median
  low[40] = 49;
  THistBuffer exact{};  // exactly the minimum height
  exact[40] = 50;

  struct TCase {
    const char* Name;
    const THistBuffer* Hist;
    int32_t Bins;
    double BinPs;
    bool Valid, EdgeAtStart;
    double PeakCounts, Baseline;
  };
  const TCase cases[] = {
      {"7 bins", &flat, 7, 80, false, false, 0, 0},
      {"bin width 0", &flat, 64, 0, false, false, 0, 0},
      {"flat", &flat, 64, 80, false, false, 30, 30},
      {"cut rising edge", &cut, 64, 80, false, true, 800, 0},
      {"49 above background", &low, 64, 80, false, false, 49, 0},
      {"exactly the minimum height", &exact, 64, 80, true, false, 50, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPulseInfo p = FindPulse(*c.Hist, c.Bins, c.BinPs, 50, 50);
    EXPECT_EQ(p.Valid, c.Valid);
    EXPECT_EQ(p.EdgeAtStart, c.EdgeAtStart);
    EXPECT_DOUBLE_EQ(p.PeakCounts, c.PeakCounts);
    EXPECT_DOUBLE_EQ(p.Baseline, c.Baseline);
    if (!c.Valid) {
      EXPECT_EQ(p.OnsetPs, 0);
      EXPECT_EQ(p.FWHMPs, 0);
    }
  }
  const TPulseInfo f = FindPulse(flat, 64, 80, 50, 50);
  EXPECT_DOUBLE_EQ(f.PeakPs, 40);  // the first of equal bins
  EXPECT_DOUBLE_EQ(f.TotalCounts, 64 * 30);
  EXPECT_EQ(FindPulse(flat, 7, 80, 50, 50).TotalCounts, 0);
}

TEST(FindPulse, EdgesOfTheAnalysedRange) {
  THistBuffer h{};
  // A pulse still rising at the last analysed bin: its right half lies at the end.
  for (int32_t i = 0; i < 4; ++i) h[60 + i] = static_cast<uint32_t>(100 * (i + 1));
  TPulseInfo p = FindPulse(h, 64, 80, 50, 50);
  ASSERT_TRUE(p.Valid);
  EXPECT_DOUBLE_EQ(p.RightHalfPs, 63.5 * 80);
  // Two equal maxima: the earlier is the peak.
  THistBuffer twin{};
  twin[20] = twin[40] = 300;
  EXPECT_DOUBLE_EQ(FindPulse(twin, 64, 80, 50, 50).PeakPs, 20.5 * 80);
  // A count above the buffer analyses the whole buffer.
  THistBuffer full;
  full.fill(1);
  EXPECT_DOUBLE_EQ(FindPulse(full, 100000, 80, 50, 50).TotalCounts, kHistBufferBins);
  // An onset level above 50 %: the half-level walk may reach bin 0 while the onset walk stops.
  THistBuffer early{};
  early[0] = 60;
  early[1] = 90;
  early[2] = 100;
  p = FindPulse(early, 64, 80, 80, 50);
  ASSERT_TRUE(p.Valid);
  EXPECT_DOUBLE_EQ(p.LeftHalfPs, 40);
  EXPECT_DOUBLE_EQ(p.OnsetPs, (0 + (80.0 - 60) / 30 + 0.5) * 80);
}

TEST(ShortestJump, NearestToZeroInsideOnePeriod) {
  struct TCase {
    double Delta, Period, Jump;
  };
  for (const TCase c : {TCase{-600000, 1e6, 400000},
                        {1500000, 1e6, -500000},  // 1.5 rounds to 2
                        {2500000, 1e6, 500000},   // 2.5 rounds to 2
                        {2000 - 11000, 12500, 3500},
                        {123, 0, 123},
                        {-7, -5, -7}}) {
    EXPECT_DOUBLE_EQ(ShortestJump(c.Delta, c.Period), c.Jump) << c.Delta << " in " << c.Period;
  }
}

TEST(OffsetToolTiming, PeriodAndFineResolution) {
  EXPECT_DOUBLE_EQ(PeriodPsFromFrequency(80e6), 12500);
  EXPECT_DOUBLE_EQ(PeriodPsFromFrequency(0), 1e6);
  EXPECT_DOUBLE_EQ(PeriodPsFromFrequency(-3), 1e6);
  struct TCase {
    double Target, Base, Expected;
  };
  for (const TCase c : {TCase{2000, 1e-12, 1e-12},
                        {20000, 1e-12, 2e-12},
                        {100000, 5e-12, 5e-12},
                        {0, 0, 5e-12},
                        {2000, 0, 5e-12},
                        {2e6, 1e-12, 6.4e-11},   // 32768 bins of 64 ps span 2.1 µs
                        {1e7, 5e-12, 8e-11},     // the doubling stops at 80 ps ...
                        {1e7, 1e-12, 1.28e-10},  // ... or at the first multiple past it
                        {1e7, 1e-10, 1e-10}}) {
    EXPECT_DOUBLE_EQ(FineResolutionFor(c.Target, c.Base), c.Expected) << c.Target << " at " << c.Base;
  }
}

}  // namespace
}  // namespace vsk
