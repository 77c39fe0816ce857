// The burst finder on the simulated bench's photon stream, the records the simulated TCSPC unit
// delivers during a point measurement: molecules of two FRET populations diffusing through the
// focus at low concentration give bursts whose acceptor fractions are the planted efficiencies.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "libs/simbench/SimBench.h"
#include "tests/analysis/FRETBenchSample.h"
#include "tests/foundation/Spread.h"
#include "analysis/BurstFinder.h"

namespace vsk {
namespace {

TEST(BenchBursts, DiffusingFRETPopulationsGiveBurstsAtTheirEfficiencies) {
  std::string error;
  ASSERT_TRUE(test::LoadFRETBenchSample(error)) << error;
  // T2 records at 5 ps, as the engine hands the unit's blocks to its analyses.
  TBurstFinder f;
  f.SetHeaderValue("TTResultFormat_TTTRRecType", -1, htInt8, int64_t{kRecordFormatGVT2});
  f.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 5e-12);
  TChannelSet donor, acceptor;
  donor.set(1);
  acceptor.set(2);
  EXPECT_EQ(f.AddFastAnalysis(donor, 0), 0);
  EXPECT_EQ(f.AddFastAnalysis(acceptor, 1), 1);
  f.SetThreshold(100000);
  f.SetBurstThreshold(40);
  f.PrepareRecording();
  SimBenchStream* s = SimBench_StreamOpen(2, 5, 2, 23, 5000);
  std::vector<uint32_t> chunk(1 << 16);
  for (int64_t n; (n = SimBench_StreamFill(s, chunk.data(), static_cast<int64_t>(chunk.size()), 5004.0)) > 0;) {
    TMemBlock block{static_cast<int32_t>(n), 0, chunk.data()};
    ASSERT_TRUE(f.GotBlock(&block));
  }
  SimBench_StreamClose(s);
  f.FinishRecording(srEnded);
  test::ResetFRETBenchDetectors();

  double low = 0, high = 0, squares[2] = {0, 0};
  int nLow = 0, nHigh = 0;
  for (int64_t b = 0; b < f.GetNumBursts(); ++b) {
    TBurstRecord r;
    ASSERT_TRUE(f.GetOneBurst(b, r));
    if (r.FullIntensity < 40) continue;
    const double e = static_cast<double>(r.Values[1].Intensity) / static_cast<double>(r.FullIntensity);
    (e < 0.5 ? (low += e, ++nLow) : (high += e, ++nHigh));
    squares[e >= 0.5] += e * e;
  }
  ASSERT_GT(nLow + nHigh, 100);
  // Both populations give bursts: over forty seeds of the stream the low population's share of
  // some 180 bursts spread by 0.10 about 0.50 (0.31 … 0.69), as the bench's few molecules pass the
  // focus again and again; a quarter lay 2.5 of those out, a tenth lies 4, which a sound finder
  // misses in fewer than one stream in 10,000.
  const double share = nLow / static_cast<double>(nLow + nHigh);
  std::cout << "[ FIGURES  ] the low population's share " << share << " of " << nLow + nHigh << " bursts\n";
  EXPECT_GT(share, 0.1) << "both populations give bursts";
  EXPECT_LT(share, 0.9) << "both populations give bursts";
  // The planted efficiencies within 0.04: a goal the bursts' spread must leave well inside, at
  // Student's t at 1e-5 of their number (the forty seeds' means spread by 0.006, the goal 7 of
  // those out).
  ASSERT_GT(nLow, 1);
  ASSERT_GT(nHigh, 1);
  const auto stdErr = [](double Sum, double Squares, int N) {
    return std::sqrt(std::max(0.0, Squares - Sum * Sum / N) / (N - 1) / N);
  };
  test::ExpectWithinGoal(low / nLow, 0.3, 0.04, stdErr(low, squares[0], nLow), test::StudentQuantile(1e-5, nLow - 1),
                         "the low population's efficiency over " + std::to_string(nLow) + " bursts");
  test::ExpectWithinGoal(high / nHigh, 0.7, 0.04, stdErr(high, squares[1], nHigh),
                         test::StudentQuantile(1e-5, nHigh - 1),
                         "the high population's efficiency over " + std::to_string(nHigh) + " bursts");
  // All but a burst still open at the end are selected.
  EXPECT_LE(f.GetNumSelectedBursts(), nLow + nHigh);
  EXPECT_GE(f.GetNumSelectedBursts(), nLow + nHigh - 1);
}

}  // namespace
}  // namespace vsk
