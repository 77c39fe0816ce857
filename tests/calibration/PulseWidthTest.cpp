// The pulse-width calibration's numbers: the histogram's peak, the width of synthetic pulses at
// half maximum, and the proposed power of a sweep over the simulated unit's instrument response.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "calibration/PulseWidth.h"
#include "devices/SimulationIRF.h"

namespace vsk::test {
namespace {

TPulseWindow Gaussian(double centre, double fwhm) {
  TPulseWindow p{};
  const double sigma = fwhm / (2 * std::sqrt(2 * std::log(2.0)));
  for (size_t k = 0; k < 41; ++k) p[k] = std::exp(-(k - centre) * (k - centre) / (2 * sigma * sigma));
  return p;
}

TEST(PulseWidth, TheTruePeakAndItsFirstBin) {
  // A running average of the larger counts would stop at bin 3.
  const uint32_t h[] = {0, 10, 8, 9, 7, 10, 0};
  EXPECT_EQ(HistogramPeak(h, 7), 1);
  const uint32_t none[] = {0, 0};
  EXPECT_EQ(HistogramPeak(none, 2), -1);
}

TEST(PulseWidth, WidthsOfSyntheticPulsesComeFromCrossingsInterpolatedAcrossHalf) {
  struct Case {
    const char* name;
    double centre, fwhm;
  };
  for (const Case c :
       {Case{"narrow", 20, 3.3}, Case{"wide off centre", 18.4, 9.7}, Case{"six bins", 20.5, 6}}) {
    SCOPED_TRACE(c.name);
    double fwhm = 0;
    std::array<double, 2> borders{};
    TPulseWindow pulse = Gaussian(c.centre, c.fwhm);
    const double top = *std::max_element(pulse.begin(), pulse.end());
    for (double& v : pulse) v /= top;
    ASSERT_TRUE(PulseFWHM(pulse, fwhm, borders));
    // Linear interpolation of a Gaussian: within a few hundredths of a bin.
    EXPECT_NEAR(fwhm, c.fwhm, 0.06 * c.fwhm);
    EXPECT_NEAR((borders[0] + borders[1]) / 2, c.centre - 1, 0.05)
        << "plot places are window indices less one";
  }
  // No bin below half on one side: no width rather than a division by zero.
  TPulseWindow flat;
  flat.fill(1);
  double fwhm = -1;
  std::array<double, 2> borders{};
  EXPECT_FALSE(PulseFWHM(flat, fwhm, borders));
  EXPECT_EQ(fwhm, 0);
  TPulseWindow edge = Gaussian(2, 10);
  EXPECT_FALSE(PulseFWHM(edge, fwhm, borders)) << "the rising edge lies outside the window";
  TPulseWindow empty{};
  EXPECT_FALSE(PulseFWHM(empty, fwhm, borders));
}

TEST(PulseWidth, TheSweepOverTheSimulatedResponseProposesTheAnalyticPower) {
  // 10 ps bins, a 100 ns period; the shortest pulse (60 ps) at 62 %.
  const TIRFShape shape{60, 62, 0.04, 2};
  std::array<double, 101> measured{}, analytic{};
  std::vector<uint32_t> histo(10000);
  for (int p = 40; p <= 99; ++p) {
    GenerateIRF({TIRFLaser{true, 30000, double(p), 5000}}, shape, 100000, 10, 0, 0, false, 1, histo.data(),
                int32_t(histo.size()));
    TPulseWindow pulse;
    ASSERT_TRUE(NormalisedPulse(histo.data(), int32_t(histo.size()), shape.BackgroundCounts, pulse)) << p;
    double fwhm = 0;
    std::array<double, 2> borders{};
    ASSERT_TRUE(PulseFWHM(pulse, fwhm, borders)) << p;
    measured[size_t(p)] = fwhm;
    analytic[size_t(p)] = IRFFwhmPs(shape, p) / 10;
  }
  const TPowerCandidates got = PowerCandidates(SmoothedSweep(measured, 40));
  const TPowerCandidates want = PowerCandidates(SmoothedSweep(analytic, 40));
  ASSERT_FALSE(want.Powers.empty());
  EXPECT_EQ(got.Proposed, want.Proposed);
  EXPECT_NEAR(got.Proposed, 62, 3) << "the smoothing lags by a step or two";
  const std::array<double, 101> show = SmoothedSweep(measured, 40);
  EXPECT_EQ(show[40], 0) << "below the threshold and its shift nothing";
  EXPECT_GT(show[41], 0);
  EXPECT_GT(show[100], 0);

  // A falling curve has no strict minimum: power 0 and no candidate.
  std::array<double, 101> falling{};
  for (int p = 0; p <= 100; ++p) falling[size_t(p)] = 20 - p * 0.1;
  EXPECT_EQ(PowerCandidates(falling).Proposed, 0);
  EXPECT_TRUE(PowerCandidates(falling).Powers.empty());
  // Two minima within 1.5 bins: the lower power; one further above is no candidate.
  std::array<double, 101> two{};
  two.fill(10);
  two[30] = 5;
  two[70] = 4;
  two[90] = 7;
  const TPowerCandidates c = PowerCandidates(two);
  EXPECT_EQ(c.Powers, (std::vector<int32_t>{30, 70}));
  EXPECT_EQ(c.Proposed, 30);
}

TEST(PulseWidth, TheDataFileHas101RowsOfFiveFieldsPerHead) {
  std::vector<TLaserHeadCalibData> heads(2);
  heads[0].LHName = "LDH 640_640";
  heads[0].LaserschwelleValue = 40;
  heads[0].FWHMFinalChoiseOfPower = 62;
  heads[1].LHName = "LDH 485_488";
  heads[0].FWHMShowArray[62] = 6;
  const std::string text = PulseWidthFileText(heads, 10);
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 103u);
  EXPECT_EQ(lines[0].rfind("LDH 640_640(GRT1 @ 40 %, FWHM: 0 ps, at 62 % power) ;;;;;LDH 485_488", 0), 0u)
      << lines[0];
  for (size_t j = 2; j < 103; ++j) EXPECT_EQ(std::count(lines[j].begin(), lines[j].end(), ';'), 10) << j;
  EXPECT_EQ(lines[2 + 62].rfind("62;60;0;0;0;62;0;", 0), 0u) << lines[64];
  EXPECT_EQ(lines.back().back(), '\r');
}

}  // namespace
}  // namespace vsk::test
