// The detector array's centre of mass from T3 records: the weights, rings and skips of one
// result, the ring of 50 results, the point and image triggers, and readers racing the writer.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <thread>
#include <vector>

#include "calibration/CoMAnalysis.h"
#include "tests/calibration/CoMRecords.h"

namespace vsk::test {
namespace {

// The analysis of an image run over the array on channels 1 to 23, its frame marker on input 3.
struct ImageRun {
  TCoMAnalysis A;
  TCoMRecords R;
  // The analysis and the record maker must agree on the first channel, or the photons land on the
  // wrong pixels. The header values are in place before PrepareRecording. One tick is 1e-6 s, so a
  // frame marker at 1000 stands for 1 ms.
  explicit ImageRun(int32_t FirstChan = 1) {
    A.SetFirstTCSPChan(FirstChan);
    R.FirstChan = FirstChan;
    A.SetHeaderValue("ImgHdr_Dimensions", -1, htInt8, int64_t{2});
    A.SetHeaderValue("ImgHdr_Frame", -1, htInt8, int64_t{kFrameInput});
    A.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-6);
    A.PrepareRecording();
  }
  // Hands the collected records over as one block. The block only points into R.Records, so they
  // are cleared after GotBlock returns, and the next call sends new records alone.
  void Feed() {
    TMemBlock b{static_cast<int32_t>(R.Records.size()), 0, R.Records.data()};
    A.GotBlock(&b);
    R.Records.clear();
  }
  TCoM Last() {
    TCoM c;
    EXPECT_TRUE(A.GetCoM(A.LastIdx(), c));
    return c;
  }
};

TEST(CoMAnalysis, OneFrameGivesTheWeightedCentreRingsAndExtremes) {
  // Light and Background add up per pixel; the remaining fields are the result expected from that
  // single frame.
  struct TCase {
    const char* Name;
    std::vector<std::pair<int32_t, int32_t>> Light;  // pixel, photons; all others dark
    int32_t Background;                              // photons of every pixel besides
    std::vector<int32_t> Skips;
    float X, Y;
    int64_t Tot;
    int32_t Min, Max, Center, Ring1, Ring2;
  };
  // X, Y, the centre and the rings use the counts above the minimum of the pixels in use, while
  // CntsTot and CntsMax are raw: uniform light of 10 totals 230 but leaves centre and rings at 0.
  // In the corner case X = (90 * 2 + 5 * 0.5 + 3 * 1) / 98 = 185.5 / 98; the 90 photons of pixel 1
  // enter the total and X, but neither ring.
  const std::vector<TCase> cases = {
      {"all light on pixel 13", {{13, 400}}, 0, {}, -1, 0, 400, 0, 400, 0, 400, 0},
      {"centred and symmetric",
       {{12, 100}, {11, 50}, {13, 50}, {7, 30}, {17, 30}},
       0,
       {},
       0,
       0,
       260,
       0,
       100,
       100,
       160,
       0},
      {"uniform light has no centre", {}, 10, {}, 0, 0, 230, 10, 10, 0, 0, 0},
      {"corners belong to no ring",
       {{1, 90}, {7, 5}, {2, 3}},
       0,
       {},
       185.5f / 98,
       -1.732f * 93 / 98 - 0.866f * 5 / 98,
       98,
       0,
       90,
       0,
       5,
       3},
      {"the centre pixel skipped keeps CntsCenter at 0",
       {{12, 500}, {13, 100}},
       0,
       {12},
       -1,
       0,
       100,
       0,
       100,
       0,
       100,
       0},
      // The weights above the minimum of the 22 pixels used sum to 10, not to 230 - 23 x 10.
      {"skips subtract the minimum once per pixel used", {{13, 10}}, 10, {1}, -1, 0, 230, 10, 20, 0, 10, 0},
      {"skipped light is not counted",
       {{5, 1000}, {19, 1000}, {13, 40}},
       0,
       {5, 19},
       -1,
       0,
       40,
       0,
       40,
       0,
       40,
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ImageRun run;
    for (int32_t p : c.Skips) run.A.SkipDetectorPixel(p);
    std::array<int32_t, 23> counts{};
    counts.fill(c.Background);
    // Pixels are numbered from 1, the array from 0. The photons come on top of the background: 10
    // on pixel 13 over a background of 10 make 20, the CntsMax of that row.
    for (auto [pixel, n] : c.Light) counts[pixel - 1] += n;
    run.R.Frame(counts, 1000);
    run.Feed();
    ASSERT_EQ(run.A.LastIdx(), 0);
    const TCoM r = run.Last();
    EXPECT_NEAR(r.X, c.X, 1e-5);
    EXPECT_NEAR(r.Y, c.Y, 1e-5);
    EXPECT_EQ(r.CntsTot, c.Tot);
    EXPECT_EQ(r.CntsMin, c.Min);
    EXPECT_EQ(r.CntsMax, c.Max);
    EXPECT_EQ(r.CntsCenter, c.Center);
    EXPECT_EQ(r.CntsRing1, c.Ring1);
    EXPECT_EQ(r.CntsRing2, c.Ring2);
    // With uniform light the weights sum to zero, so a plain division by that sum would give NaN
    // here.
    EXPECT_TRUE(std::isfinite(r.VarX) && std::isfinite(r.VarY));
  }
}

// The dark pixels keep the minimum at 0, so both weights stay 100. The mean is 0 and the variance
// (100 * 1 + 100 * 1) / 200 = 1, divided by the full weight sum; dividing by 199 would miss the
// tolerance. Both pixels lie on y = 0, hence no spread in Y.
TEST(CoMAnalysis, SpreadIsTheWeightedVarianceAlongEachAxis) {
  ImageRun run;
  std::array<int32_t, 23> counts{};
  counts[11 - 1] = 100;  // x = 1
  counts[13 - 1] = 100;  // x = -1
  run.R.Frame(counts, 10);
  run.Feed();
  const TCoM r = run.Last();
  EXPECT_NEAR(r.X, 0, 1e-6);
  EXPECT_NEAR(r.VarX, 1, 1e-6);
  EXPECT_NEAR(r.VarY, 0, 1e-6);
}

TEST(CoMAnalysis, AllPixelsSkippedGiveZerosWithTheMinimumUntouched) {
  ImageRun run;
  // Runs one past the array at both ends, so the out-of-range numbers 0 and 24 must do no harm
  // either.
  for (int32_t p = 0; p <= 24; ++p) run.A.SkipDetectorPixel(p);
  std::array<int32_t, 23> counts{};
  counts.fill(7);
  run.R.Frame(counts, 2000);
  run.Feed();
  const TCoM r = run.Last();
  EXPECT_EQ(r.X, 0);
  EXPECT_EQ(r.Y, 0);
  EXPECT_EQ(r.CntsTot, 0);
  EXPECT_EQ(r.CntsMax, 0);
  // No pixel takes part in the search for the minimum, so its start value remains. The frame still
  // makes a result, with its time measured as usual.
  EXPECT_EQ(r.CntsMin, INT32_MAX);
  EXPECT_FLOAT_EQ(r.MeasTime, 2000 * 1e-6f);
}

TEST(CoMAnalysis, PixelNumbersOutsideTheArrayAreNotSkipped) {
  ImageRun run;
  run.A.SkipDetectorPixel(0);
  run.A.SkipDetectorPixel(24);
  run.A.SkipDetectorPixel(-3);
  std::array<int32_t, 23> counts{};
  // Light only on the first and last pixel, the neighbours of the rejected numbers 0 and 24: were
  // either number moved to the nearest pixel, the total would be 5 instead of 10.
  counts[0] = 5;
  counts[22] = 5;
  run.R.Frame(counts, 10);
  run.Feed();
  EXPECT_EQ(run.Last().CntsTot, 10);
}

TEST(CoMAnalysis, EachFrameCoversTheTimeSinceThePreviousOne) {
  ImageRun run(5);  // pixel 1 on channel 5
  std::array<int32_t, 23> counts{};
  counts[13 - 1] = 3;
  run.R.Frame(counts, 1500);  // the first covers the time from the start
  counts[13 - 1] = 0;
  counts[11 - 1] = 8;
  run.R.Frame(counts, 2500);
  // Another marker input fires without making a result.
  run.R.Marker(1, 2600);
  run.Feed();
  // Two frame markers make results 0 and 1; the marker on input 1 adds none. Counts and time both
  // start afresh after a frame: the second result has 8 photons, not 11, and 2500 - 1500 = 1000
  // ticks.
  ASSERT_EQ(run.A.LastIdx(), 1);
  TCoM first, second;
  ASSERT_TRUE(run.A.GetCoM(0, first));
  ASSERT_TRUE(run.A.GetCoM(1, second));
  EXPECT_FLOAT_EQ(first.MeasTime, 1500e-6f);
  EXPECT_EQ(first.CntsTot, 3);
  EXPECT_FLOAT_EQ(first.X, -1);
  EXPECT_FLOAT_EQ(second.MeasTime, 1000e-6f);
  EXPECT_EQ(second.CntsTot, 8);
  EXPECT_FLOAT_EQ(second.X, 1);
}

TEST(CoMAnalysis, WithoutAFrameMarkerAnImageRunGivesNoResult) {
  TCoMAnalysis a;
  a.SetFirstTCSPChan(1);
  a.SetHeaderValue("ImgHdr_Dimensions", -1, htInt8, int64_t{2});
  a.SetHeaderValue("ImgHdr_Frame", -1, htInt8, int64_t{0});
  a.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, -1.0);
  // A negative resolution from the header is replaced by 1.
  EXPECT_EQ(a.GlobalResolution(), 1.0);
  a.PrepareRecording();
  TCoMRecords r;
  std::array<int32_t, 23> counts{};
  counts.fill(4);
  // Sends a lit frame closed by a marker on each input from 1 to 4, so no input is taken for the
  // frame marker when the header names input 0.
  for (int32_t input = 1; input <= 4; ++input) r.Frame(counts, 100 * input, input);
  TMemBlock b{static_cast<int32_t>(r.Records.size()), 0, r.Records.data()};
  a.GotBlock(&b);
  EXPECT_FALSE(a.Started());
  EXPECT_EQ(a.LastIdx(), -1);
}

TEST(CoMAnalysis, TheRingKeepsTheLastFiftyResults) {
  ImageRun run;
  TCoM c;
  EXPECT_FALSE(run.A.Started());
  EXPECT_EQ(run.A.LastIdx(), -1);
  for (int32_t idx : {-1, 0, 1, 49}) EXPECT_FALSE(run.A.GetCoM(idx, c)) << idx;
  std::array<int32_t, 23> counts{};
  for (int32_t k = 0; k < 60; ++k) {
    // The photon count names the result: result idx holds idx + 1 photons, so a slot read under
    // the wrong index shows in CntsTot.
    counts[13 - 1] = k + 1;
    run.R.Frame(counts, 100 * (k + 1));
  }
  run.Feed();
  EXPECT_TRUE(run.A.Started());
  EXPECT_EQ(run.A.LastIdx(), 59);
  EXPECT_EQ(TCoMAnalysis::BufferLen(), 50);
  EXPECT_FALSE(run.A.GetCoM(5, c));
  // After 60 results the ring holds 10 to 59. Index 9 is the newest one lost, its slot taken by
  // 59, and 60 is not written yet.
  EXPECT_FALSE(run.A.GetCoM(9, c));
  EXPECT_FALSE(run.A.GetCoM(60, c));
  for (int32_t idx : {10, 33, 59}) {
    ASSERT_TRUE(run.A.GetCoM(idx, c)) << idx;
    EXPECT_EQ(c.CntsTot, idx + 1);
  }
}

TEST(CoMAnalysis, APointRunGivesAResultPerStepOfGoodPhotons) {
  // PointScanCounts lives outside the analysis, so the test sets its own step and puts the former
  // value back in its last line.
  const int32_t saved = PointScanCounts.load();
  PointScanCounts = 50000;
  TCoMAnalysis a;
  a.SetFirstTCSPChan(1);
  a.SkipDetectorPixel(3);
  a.SetHeaderValue("ImgHdr_Dimensions", -1, htInt8, int64_t{1});
  a.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-3);
  a.PrepareRecording();
  ASSERT_TRUE(a.IsPointMeasurement());
  TCoMRecords r;
  int64_t t = 0;
  // Each photon comes one tick after the one before, and each call sends its own block, so the
  // count towards the step has to carry over from block to block.
  auto photons = [&](int32_t Pixel, int32_t N) {
    for (int32_t i = 0; i < N; ++i) r.Photon(Pixel, ++t);
    TMemBlock b{static_cast<int32_t>(r.Records.size()), 0, r.Records.data()};
    a.GotBlock(&b);
    r.Records.clear();
  };
  photons(3, 10000);   // skipped: not good
  photons(12, 30000);  // good
  photons(40, 19999);  // outside the array: good all the same
  EXPECT_EQ(a.LastIdx(), -1);
  // Frame markers do not count in a point run.
  r.Marker(kFrameInput, ++t);
  photons(12, 1);  // the 50,000th good photon
  ASSERT_EQ(a.LastIdx(), 0);
  TCoM c;
  ASSERT_TRUE(a.GetCoM(0, c));
  // The step was reached by 30000 + 19999 + 1 good photons, but the 19999 from outside the array
  // belong to no pixel and are missing from the total.
  EXPECT_EQ(c.CntsTot, 30001);
  // The time runs from the start over every record, the skipped photons and the marker included:
  // 60001 ticks of 1 ms, about 60 s.
  EXPECT_NEAR(c.MeasTime, static_cast<double>(t) * 1e-3, 1e-2);
  photons(12, 49999);
  EXPECT_EQ(a.LastIdx(), 0);
  photons(13, 1);  // the 100,000th
  ASSERT_EQ(a.LastIdx(), 1);
  ASSERT_TRUE(a.GetCoM(1, c));
  EXPECT_EQ(c.CntsTot, 50000);
  PointScanCounts = saved;
}

// Readers copy results while the writer keeps replacing the ring's slots: each copy is one
// result as it was written (every field agrees with the result number it was asked for), or
// none at all.
TEST(CoMAnalysis, AReaderRacingTheWriterCopiesWholeResults) {
  ImageRun run;
  constexpr int32_t kResults = 600;
  std::array<int32_t, 23> counts{};
  for (int32_t k = 0; k < kResults; ++k) {
    counts[13 - 1] = k + 1;
    // Odd results have equal light on pixels 11 and 13, so X = 0 and the total doubles; even ones
    // have pixel 13 alone, so X = -1.
    counts[11 - 1] = (k % 2) * (k + 1);
    run.R.Frame(counts, 10 * (k + 1));
  }
  std::atomic<bool> done{false};
  std::atomic<int64_t> copies{0}, torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i)
    readers.emplace_back([&] {
      TCoM c;
      while (!done.load()) {
        const int32_t last = run.A.LastIdx();
        for (int32_t idx = std::max(0, last - 49); idx <= last; ++idx) {
          // The writer may replace a slot between LastIdx and this call; a refused copy is a valid
          // outcome and is not counted.
          if (!run.A.GetCoM(idx, c)) continue;
          ++copies;
          // A slot is reused by the result 50 later, which has the same parity and so the same X.
          // A mixture of the two shows in the counts, which must both fit n.
          const int64_t n = idx + 1;
          const bool odd = idx % 2;
          const bool whole = c.CntsMax == n && c.CntsTot == (odd ? 2 * n : n) &&
                             c.X == (odd ? 0.0f : -1.0f) && c.MeasTime == 10e-6f;
          if (!whole) ++torn;
        }
      }
    });
  // One block per frame, so the readers see the ring change under them.
  const std::vector<uint32_t> all = run.R.Records;
  size_t at = 0;
  for (int32_t k = 0; k < kResults; ++k) {
    size_t end = at;
    while (end < all.size() && !TCoMRecords::IsMarker(all[end])) ++end;
    // Takes the marker into the block, so that each block completes exactly one result.
    ++end;
    std::vector<uint32_t> block(all.begin() + static_cast<ptrdiff_t>(at),
                                all.begin() + static_cast<ptrdiff_t>(end));
    TMemBlock b{static_cast<int32_t>(block.size()), 0, block.data()};
    run.A.GotBlock(&b);
    at = end;
  }
  // The readers loop until this is set, so it has to come before the joins. The counters are
  // judged once no reader runs any more.
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(run.A.LastIdx(), kResults - 1);
  EXPECT_EQ(torn.load(), 0) << "of " << copies.load() << " copies";
}

}  // namespace
}  // namespace vsk::test
