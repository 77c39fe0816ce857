// The burst finder on the simulated bench's photon stream, the records the simulated TCSPC unit
// delivers during a point measurement: molecules of two FRET populations diffusing through the
// focus at low concentration give bursts whose acceptor fractions are the planted efficiencies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/simbench/SimBench.h"
#include "tests/analysis/FRETBenchSample.h"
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

  double low = 0, high = 0;
  int nLow = 0, nHigh = 0;
  for (int64_t b = 0; b < f.GetNumBursts(); ++b) {
    TBurstRecord r;
    ASSERT_TRUE(f.GetOneBurst(b, r));
    if (r.FullIntensity < 40) continue;
    const double e = static_cast<double>(r.Values[1].Intensity) / static_cast<double>(r.FullIntensity);
    (e < 0.5 ? (low += e, ++nLow) : (high += e, ++nHigh));
  }
  ASSERT_GT(nLow + nHigh, 100);
  EXPECT_GT(nLow, (nLow + nHigh) / 4) << "both populations give bursts";
  EXPECT_GT(nHigh, (nLow + nHigh) / 4);
  EXPECT_NEAR(low / nLow, 0.3, 0.04);
  EXPECT_NEAR(high / nHigh, 0.7, 0.04);
  // All but a burst still open at the end are selected.
  EXPECT_LE(f.GetNumSelectedBursts(), nLow + nHigh);
  EXPECT_GE(f.GetNumSelectedBursts(), nLow + nHigh - 1);
}

}  // namespace
}  // namespace vsk
