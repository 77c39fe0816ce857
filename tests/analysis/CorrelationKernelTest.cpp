// The correlation kernel on the OpenCL device (PoCL's processor device here) against a brute-force
// pair count over random staged streams: exact sums, long gaps, zero weights, the window's edges,
// fewer photons than partitions, the slices of a run counted in one pass, and the packed record
// layouts on host and device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>

#include "analysis/OfflineCorrelation.h"
#include "fitting/opencl/ProgramStore.h"
#include "tests/analysis/CorrelationPrograms.h"

namespace vsk {
namespace {

struct TStaged {
  std::vector<uint32_t> Dist;
  std::vector<int64_t> A, B;
};

struct TExpected {
  std::vector<int64_t> SumA, SumB, SumAB;
  std::vector<double> SqrA, SqrB, SqrAB;
  std::vector<int32_t> CountA, CountB, CountAB;
};

// Every pair: for each photon with a weight, the partners whose delay lies in (start, end] of a
// bin, summed exactly. Task 0's first photon difference is not read by the kernel. Only the
// photons from `from` to `to` count as current ones, their partners wherever they lie.
TExpected BruteForce(const TStaged& s, const std::vector<int64_t>& widths, size_t from = 0,
                     size_t to = SIZE_MAX) {
  const size_t n = s.Dist.size(), g = widths.size();
  std::vector<uint64_t> t(n, 0);
  for (size_t i = 1; i < n; ++i) t[i] = t[i - 1] + s.Dist[i];
  std::vector<uint64_t> edge(g + 1, 0);
  for (size_t k = 0; k < g; ++k) edge[k + 1] = edge[k] + static_cast<uint64_t>(widths[k]);
  TExpected e;
  e.SumA.assign(g, 0), e.SumB = e.SumAB = e.SumA;
  e.SqrA.assign(g, 0), e.SqrB = e.SqrAB = e.SqrA;
  e.CountA.assign(g, 0), e.CountB = e.CountAB = e.CountA;
  std::vector<int64_t> wa(g), wb(g);
  for (size_t i = from; i < std::min(n, to); ++i) {
    if (s.A[i] == 0 && s.B[i] == 0) continue;
    std::fill(wa.begin(), wa.end(), 0);
    std::fill(wb.begin(), wb.end(), 0);
    // The delays grow with j, so the bin only moves forward: bin k holds (edge[k], edge[k + 1]].
    size_t k = 0;
    for (size_t j = i + 1; j < n; ++j) {
      const uint64_t d = t[j] - t[i];
      if (d > edge[g]) break;
      if (d == 0) continue;
      while (d > edge[k + 1]) ++k;
      wa[k] += s.A[j];
      wb[k] += s.B[j];
    }
    for (size_t k = 0; k < g; ++k) {
      const int64_t pa = wa[k] * s.A[i], pb = wb[k] * s.B[i], pab = wb[k] * s.A[i] + wa[k] * s.B[i];
      e.SumA[k] += pa, e.SumB[k] += pb, e.SumAB[k] += pab;
      e.SqrA[k] += static_cast<double>(pa) * pa, e.SqrB[k] += static_cast<double>(pb) * pb;
      e.SqrAB[k] += static_cast<double>(pab) * pab;
      e.CountA[k] += s.A[i] != 0, e.CountB[k] += s.B[i] != 0, ++e.CountAB[k];
    }
  }
  return e;
}

// The kernel's sums of every lag point against the expected ones: the linear sums exactly; the
// squares 0 when the kernel was told to leave them out; the counts unless none came back.
void ExpectSums(const std::vector<TCorrelationPoint>& sums, const std::vector<TCorrelationCount>& counts,
                const TExpected& e, bool fcs, bool squares = true) {
  const double f2 = fcs ? 1.0 : 1e4, f4 = f2 * f2;
  const auto square = [&](double sum) { return squares ? sum / f4 : 0.0; };
  for (size_t g = 0; g < e.SumA.size(); ++g) {
    SCOPED_TRACE("lag point " + std::to_string(g));
    EXPECT_EQ(sums[g].CurveA, static_cast<double>(e.SumA[g]) / f2);
    EXPECT_EQ(sums[g].CurveB, static_cast<double>(e.SumB[g]) / f2);
    EXPECT_EQ(sums[g].CurveAB, static_cast<double>(e.SumAB[g]) / f2);
    EXPECT_NEAR(sums[g].CurveA_sqr, square(e.SqrA[g]), 1e-12 * (1 + square(e.SqrA[g])));
    EXPECT_NEAR(sums[g].CurveB_sqr, square(e.SqrB[g]), 1e-12 * (1 + square(e.SqrB[g])));
    EXPECT_NEAR(sums[g].CurveAB_sqr, square(e.SqrAB[g]), 1e-12 * (1 + square(e.SqrAB[g])));
    if (counts.empty()) continue;
    EXPECT_EQ(counts[g].CountA, e.CountA[g]);
    EXPECT_EQ(counts[g].CountB, e.CountB[g]);
    EXPECT_EQ(counts[g].CountAB, e.CountAB[g]);
  }
}

// The sums of the two routes (processor first, device second): the linear sums and the counts to
// the last bit, and so the squares of plain weights; those of filtered weights to the rounding of
// their double sums.
void ExpectRoutesAgree(const std::vector<TCorrelationPoint> (&sums)[2],
                       const std::vector<TCorrelationCount> (&counts)[2], bool fcs) {
  for (size_t g = 0; g < sums[1].size(); ++g) {
    SCOPED_TRACE("lag point " + std::to_string(g));
    const TCorrelationPoint &h = sums[0][g], &d = sums[1][g];
    EXPECT_EQ(h.CurveA, d.CurveA);
    EXPECT_EQ(h.CurveB, d.CurveB);
    EXPECT_EQ(h.CurveAB, d.CurveAB);
    const auto same = [fcs](double x, double y) {
      return fcs ? x == y : std::abs(x - y) <= 1e-12 * std::abs(y);
    };
    EXPECT_PRED2(same, h.CurveA_sqr, d.CurveA_sqr);
    EXPECT_PRED2(same, h.CurveB_sqr, d.CurveB_sqr);
    EXPECT_PRED2(same, h.CurveAB_sqr, d.CurveAB_sqr);
    EXPECT_EQ(counts[0][g].CountA, counts[1][g].CountA);
    EXPECT_EQ(counts[0][g].CountB, counts[1][g].CountB);
    EXPECT_EQ(counts[0][g].CountAB, counts[1][g].CountAB);
  }
}

std::vector<uint8_t> Stage(const TStaged& s, bool fcs) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < s.Dist.size(); ++i) {
    if (fcs) {
      TOneCorrPhotonFCS r{s.Dist[i], static_cast<int8_t>(2 * s.A[i] + s.B[i])};
      bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&r), reinterpret_cast<uint8_t*>(&r) + sizeof r);
    } else {
      TOneCorrPhotonFLCS r{s.Dist[i], static_cast<int16_t>(s.A[i]), static_cast<int16_t>(s.B[i])};
      bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&r), reinterpret_cast<uint8_t*>(&r) + sizeof r);
    }
  }
  return bytes;
}

class CorrelationKernel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::StartCorrelationPrograms(); }
  static void TearDownTestSuite() { test::StopCorrelationPrograms(); }

  // Runs the kernel over the staged stream (one pass per lag point without the checkpoint table,
  // with one every few records and with the default; and pair by pair) and compares every lag
  // point with the pair count.
  void Check(const TStaged& s, const std::vector<int64_t>& widths, bool fcs, int32_t partitions) {
    const std::vector<uint8_t> bytes = Stage(s, fcs);
    const TExpected e = BruteForce(s, widths);
    // The pairs counted on the processor and by the device's program.
    for (const auto route : {TCorrelationKernel::prHost, TCorrelationKernel::prDevice}) {
      SCOPED_TRACE(route == TCorrelationKernel::prHost ? "pairs on the processor" : "pairs on the device");
      CheckRoute(bytes, e, widths, fcs, partitions, route);
    }
    // Both routes add the same windows.
    std::vector<TCorrelationPoint> sums[2];
    std::vector<TCorrelationCount> counts[2];
    const auto records =
        static_cast<int64_t>(bytes.size() / (fcs ? sizeof(TOneCorrPhotonFCS) : sizeof(TOneCorrPhotonFLCS)));
    for (int r = 0; r < 2; ++r) {
      TCorrelationKernel k;
      k.SetPairRoute(r == 0 ? TCorrelationKernel::prHost : TCorrelationKernel::prDevice);
      ASSERT_TRUE(k.Prepare(fcs, widths, partitions)) << k.LastError();
      k.SetCoarseWidth(std::numeric_limits<int64_t>::max());
      ASSERT_TRUE(k.Run(bytes.data(), records, sums[r], &counts[r])) << k.LastError();
    }
    ExpectRoutesAgree(sums, counts, fcs);
  }

  void CheckRoute(const std::vector<uint8_t>& bytes, const TExpected& e, const std::vector<int64_t>& widths,
                  bool fcs, int32_t partitions, TCorrelationKernel::TPairRoute route) {
    const auto records =
        static_cast<int64_t>(bytes.size() / (fcs ? sizeof(TOneCorrPhotonFCS) : sizeof(TOneCorrPhotonFLCS)));
    TCorrelationKernel k;
    k.SetPairRoute(route);
    ASSERT_TRUE(k.Prepare(fcs, widths, partitions)) << k.LastError();
    EXPECT_EQ(k.PairsOnHost(), route == TCorrelationKernel::prHost);
    for (const int32_t stride : {0, 7, 1024, -1}) {
      SCOPED_TRACE(stride < 0 ? std::string("pair by pair") : "checkpoints every " + std::to_string(stride));
      k.SetPerLagPoint(stride >= 0);
      k.SetCheckpointStride(std::max(stride, 0));
      k.SetCoarseWidth(std::numeric_limits<int64_t>::max());
      std::vector<TCorrelationPoint> sums;
      std::vector<TCorrelationCount> counts;
      ASSERT_TRUE(k.Run(bytes.data(), records, sums, &counts)) << k.LastError();
      ExpectSums(sums, counts, e, fcs);
    }
    // Pair by pair without the squares, which adds each partner on its own instead of by windows.
    SCOPED_TRACE("pair by pair without squares");
    k.SetSquares(false);
    std::vector<TCorrelationPoint> sums;
    std::vector<TCorrelationCount> counts;
    ASSERT_TRUE(k.Run(bytes.data(), records, sums, &counts)) << k.LastError();
    ExpectSums(sums, counts, e, fcs, false);
  }
};

// The first `alike` photons belong to the sets of `alikeSets` (2 A + B), the others to sets drawn at
// random.
TStaged RandomStream(size_t n, uint32_t seed, bool fcs, bool longGaps, size_t alike = 0, int alikeSets = 3) {
  std::mt19937 r(seed);
  std::uniform_int_distribution<int> member(0, 3), weight(-400, 32767), small(0, 6);
  std::geometric_distribution<uint32_t> gap(0.3);
  TStaged s;
  for (size_t i = 0; i < n; ++i) {
    uint32_t d = gap(r);
    if (longGaps && i % 97 == 50) d = 3000000000u;  // carried unsigned, never as a negative gap
    s.Dist.push_back(i == 0 ? 12345u : d);
    const int drawn = member(r);
    const int m = i < alike ? alikeSets : drawn;
    if (fcs) {
      s.A.push_back(m >> 1);
      s.B.push_back(m & 1);
    } else {
      // Weights up to the largest fixed-point value, so that window sums outgrow single precision;
      // one photon in seven weighs nothing in both sets.
      const bool none = small(r) == 0;
      s.A.push_back(none ? 0 : weight(r));
      s.B.push_back(none ? 0 : (m & 1 ? weight(r) : 0));
    }
  }
  return s;
}

TEST_F(CorrelationKernel, SumsEqualTheBruteForcePairCount) {
  // Lag widths of a multi-tau axis (4 per cascade) up to beyond the long gaps.
  std::vector<int64_t> widths = LagWidths(4, 40);
  ASSERT_EQ(widths.size(), 40u);
  widths.push_back(int64_t{3000000000});
  struct TCase {
    const char* Name;
    bool FCS;
    bool LongGaps;
    int32_t Partitions;
    size_t Photons;
  } cases[] = {
      {"FCS", true, false, 100, 2000},
      {"FLCS", false, false, 170, 2000},
      {"FCS long gaps", true, true, 100, 2000},
      {"FLCS long gaps", false, true, 170, 2000},
      {"fewer photons than partitions", true, false, 100, 60},
      {"one photon", false, false, 170, 1},
  };
  uint32_t seed = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Check(RandomStream(c.Photons, seed++, c.FCS, c.LongGaps), widths, c.FCS, c.Partitions);
  }
}

// Large shares of plain weights are counted in pieces on the processor and added up per share:
// the sums, squares and counts stay the pair count's, also when a share does not split evenly.
TEST_F(CorrelationKernel, PairsOfLargeSharesAddUpFromTheirPieces) {
  const std::vector<int64_t> widths = LagWidths(4, 24);
  for (const size_t photons : {size_t{120000}, size_t{150007}}) {
    SCOPED_TRACE(std::to_string(photons) + " photons");
    const TStaged s = RandomStream(photons, 11, true, false);
    const std::vector<uint8_t> bytes = Stage(s, true);
    TCorrelationKernel k;
    k.SetPairRoute(TCorrelationKernel::prHost);
    ASSERT_TRUE(k.Prepare(true, widths, 2)) << k.LastError();
    k.SetCoarseWidth(std::numeric_limits<int64_t>::max());
    std::vector<TCorrelationPoint> sums;
    std::vector<TCorrelationCount> counts;
    ASSERT_TRUE(k.Run(bytes.data(), static_cast<int64_t>(photons), sums, &counts)) << k.LastError();
    ExpectSums(sums, counts, BruteForce(s, widths), true);
  }
}

// The processor's pair pass finds a partner's bin from its delay: by a cell per delay on short axes,
// by cells per part of an octave on long ones, and window by window where cells would hold three
// bins or more (an axis of unit bins past the cells' finest split). Each look-up, with the squares
// and without (plain weights then add packed words), and each weight kind give the pair count, also
// where a block's photons all lie in the same sets.
TEST_F(CorrelationKernel, HostPairsFindEveryBinByItsDelay) {
  std::vector<int64_t> longAxis = LagWidths(4, 52);  // up to 4 (2^13 - 1) units
  longAxis.push_back(int64_t{3000000000});           // beyond the long gaps
  const std::vector<int64_t> unitBins(20000, 1);
  struct TCase {
    const char* Name;
    const std::vector<int64_t>* Widths;
    bool FCS;
    bool LongGaps;
    size_t Alike = 0;  // the first photons in the same sets (a block of them adds one word a partner)
    int AlikeSets = 3;
  };
  const std::vector<int64_t> shortAxis = LagWidths(6, 30);
  const TCase cases[] = {
      {"short axis, plain", &shortAxis, true, false},
      {"short axis, filtered", &shortAxis, false, false},
      {"long axis, plain", &longAxis, true, true},
      {"long axis, filtered", &longAxis, false, true},
      {"unit bins, plain", &unitBins, true, false},
      {"unit bins, filtered", &unitBins, false, false},
      {"short axis, plain, every photon in both sets", &shortAxis, true, false, 3000, 3},
      {"short axis, plain, every photon in A alone", &shortAxis, true, false, 3000, 2},
      {"long axis, plain, a first block in B alone, then drawn sets", &longAxis, true, true, 2500, 1},
  };
  uint32_t seed = 31;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TStaged s = RandomStream(3000, seed++, c.FCS, c.LongGaps, c.Alike, c.AlikeSets);
    const std::vector<uint8_t> bytes = Stage(s, c.FCS);
    const TExpected e = BruteForce(s, *c.Widths);
    for (const bool squares : {true, false}) {
      SCOPED_TRACE(squares ? "with squares" : "without squares");
      TCorrelationKernel k;
      k.SetPairRoute(TCorrelationKernel::prHost);
      ASSERT_TRUE(k.Prepare(c.FCS, *c.Widths, 3)) << k.LastError();
      k.SetCoarseWidth(std::numeric_limits<int64_t>::max());
      k.SetSquares(squares);
      std::vector<TCorrelationPoint> sums;
      std::vector<TCorrelationCount> counts;
      ASSERT_TRUE(k.Run(bytes.data(), 3000, sums, &counts)) << k.LastError();
      ExpectSums(sums, counts, e, c.FCS, squares);
    }
  }
}

// Dense streams of plain weights: one bin of a share takes millions of partners, more than a packed
// field of the sums holds, and the windows' squares outgrow their fields faster still, so the words
// go into the full sums many times over; photons of several hundred partners count their squares
// window by window. The sums and squares stay the pair count's.
TEST_F(CorrelationKernel, PackedPairWordsCarryIntoTheSumsBeforeTheyOverflow) {
  struct TCase {
    const char* Name;
    std::vector<int64_t> Widths;
    bool Squares;
  } cases[] = {
      {"sums, some 440 partners a photon, nearly all in bin 1", {4, 1016}, false},
      {"squares, some 80 partners a photon", {4, 180}, true},
      {"squares, some 440 partners a photon", {4, 1016}, true},
  };
  const TStaged s = RandomStream(20000, 5, true, false);
  const std::vector<uint8_t> bytes = Stage(s, true);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCorrelationKernel k;
    k.SetPairRoute(TCorrelationKernel::prHost);
    ASSERT_TRUE(k.Prepare(true, c.Widths, 1)) << k.LastError();
    k.SetCoarseWidth(std::numeric_limits<int64_t>::max());
    k.SetSquares(c.Squares);
    std::vector<TCorrelationPoint> sums;
    std::vector<TCorrelationCount> counts;
    ASSERT_TRUE(k.Run(bytes.data(), 20000, sums, &counts)) << k.LastError();
    ExpectSums(sums, counts, BruteForce(s, c.Widths), true, c.Squares);
  }
}

// Plain weights whose photons meet many partners are counted from traces of their partners'
// weights, a window sum of a run of equal-width bins per cell: runs of widths that are no power of
// two, streams so dense that a block's 32-bit sums go into the full ones every few photons, photons
// of more partners than the traces take (those blocks walk partner by partner), and a long gap in
// the middle of a dense stream, whose blocks around it take either way. The sums, squares and counts
// stay the pair count's.
TEST_F(CorrelationKernel, DensePairTracesGiveThePairCount) {
  struct TCase {
    const char* Name;
    std::vector<int64_t> Widths;
    double Gap;  // the success probability of the geometric gaps
    size_t LongGapAt;
    size_t Photons;
  } cases[] = {
      {"runs of widths 1, 3 and 5", {1, 1, 1, 3, 3, 3, 3, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 0.3, 0, 20000},
      {"some 9000 partners a photon", {4, 1016}, 0.9, 0, 20000},
      {"some 26000 partners a photon", {4, 25996}, 0.5, 0, 40000},
      {"a multi-tau axis, a long gap after photon 9000", LagWidths(20, 60), 0.5, 9000, 20000},
  };
  uint32_t seed = 71;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::mt19937 r(seed++);
    std::uniform_int_distribution<int> member(0, 3);
    std::geometric_distribution<uint32_t> gap(c.Gap);
    TStaged s;
    const size_t photons = c.Photons;
    for (size_t i = 0; i < photons; ++i) {
      s.Dist.push_back(i == 0 ? 77u : i == c.LongGapAt ? 3000000000u : gap(r));
      const int m = member(r);
      s.A.push_back(m >> 1);
      s.B.push_back(m & 1);
    }
    const std::vector<uint8_t> bytes = Stage(s, true);
    const TExpected e = BruteForce(s, c.Widths);
    for (const bool squares : {true, false}) {
      SCOPED_TRACE(squares ? "with squares" : "without squares");
      TCorrelationKernel k;
      k.SetPairRoute(TCorrelationKernel::prHost);
      ASSERT_TRUE(k.Prepare(true, c.Widths, 3)) << k.LastError();
      k.SetCoarseWidth(std::numeric_limits<int64_t>::max());
      k.SetSquares(squares);
      std::vector<TCorrelationPoint> sums;
      std::vector<TCorrelationCount> counts;
      ASSERT_TRUE(k.Run(bytes.data(), static_cast<int64_t>(photons), sums, &counts)) << k.LastError();
      ExpectSums(sums, counts, e, true, squares);
    }
  }
}

// The coarsened bins from their definition: photons with a weight summed per step of the
// current grid floor(t / W) and of the partner grid floor((t + Shift) / W); a current step's
// partners are the partner step Lag further on; the counts are those of the current steps. The
// current photons are those from `from` to `to`, on the grid of the whole stream.
TExpected CoarseBruteForce(const TStaged& s, const std::vector<int64_t>& widths,
                           const std::vector<TCorrelationBinPlan>& plan, size_t from = 0,
                           size_t to = SIZE_MAX) {
  TExpected e = BruteForce(s, widths, from, to);
  std::vector<uint64_t> t(s.Dist.size(), 0);
  for (size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] + s.Dist[i];
  for (size_t g = 0; g < plan.size(); ++g) {
    if (plan[g].Level == 0) continue;
    const uint64_t w = uint64_t{1} << plan[g].Level;
    std::map<uint64_t, std::pair<int64_t, int64_t>> current, partner;
    for (size_t i = 0; i < t.size(); ++i) {
      if (s.A[i] == 0 && s.B[i] == 0) continue;
      if (i >= from && i < to) {
        auto& c = current[t[i] / w];
        c.first += s.A[i], c.second += s.B[i];
      }
      auto& p = partner[(t[i] + static_cast<uint64_t>(plan[g].Shift)) / w];
      p.first += s.A[i], p.second += s.B[i];
    }
    e.SumA[g] = e.SumB[g] = e.SumAB[g] = 0;
    e.SqrA[g] = e.SqrB[g] = e.SqrAB[g] = 0;
    e.CountA[g] = e.CountB[g] = e.CountAB[g] = 0;
    for (const auto& [step, ab] : current) {
      const auto [a, b] = ab;
      if (a == 0 && b == 0) continue;
      e.CountA[g] += a != 0, e.CountB[g] += b != 0, ++e.CountAB[g];
      const auto it = partner.find(step + static_cast<uint64_t>(plan[g].Lag));
      if (it == partner.end()) continue;
      const auto [wa, wb] = it->second;
      const int64_t pa = wa * a, pb = wb * b, pab = wb * a + wa * b;
      e.SumA[g] += pa, e.SumB[g] += pb, e.SumAB[g] += pab;
      e.SqrA[g] += static_cast<double>(pa) * pa, e.SqrB[g] += static_cast<double>(pb) * pb;
      e.SqrAB[g] += static_cast<double>(pab) * pab;
    }
  }
  return e;
}

TEST(CorrelationPlan, CoarseBinsCentreTheirPartnersOnTheBinAndFollowTheDensity) {
  const std::vector<int64_t> widths = LagWidths(6, 60);
  const auto plan = CorrelationBinPlan(widths, 16);
  int64_t tau0 = 0;
  for (size_t g = 0; g < widths.size(); ++g) {
    SCOPED_TRACE("bin " + std::to_string(g));
    const int64_t w = widths[g];
    if (w < 16) {
      EXPECT_EQ(plan[g].Level, 0);
    } else {
      EXPECT_EQ(int64_t{1} << plan[g].Level, w);
      EXPECT_GT(plan[g].Shift, 0);
      EXPECT_LE(plan[g].Shift, w);
      EXPECT_EQ(plan[g].Lag * w - plan[g].Shift, tau0 + w / 2);  // the triangle's centre
    }
    tau0 += w;
  }
  // A bin that cannot be coarsened keeps every bin before it exact.
  const auto mixed = CorrelationBinPlan({1, 2, 4, 3, 8, 8}, 2);
  for (size_t g = 0; g < 4; ++g) EXPECT_EQ(mixed[g].Level, 0);
  EXPECT_EQ(mixed[4].Level, 3);
  EXPECT_EQ(mixed[5].Level, 3);
  struct {
    int64_t Records;
    uint64_t Duration;
    int64_t Width;
  } cases[] = {{1000, 800000, 2048},
               {1000, 1000, 2},
               {1000, 3000, 8},
               {1000, 10, 2},
               {1, 100, std::numeric_limits<int64_t>::max()}};
  for (const auto& c : cases)
    EXPECT_EQ(AutomaticCoarseWidth(c.Records, c.Duration), c.Width) << c.Records << " " << c.Duration;
}

// A stream and lag axis of the coarsened-bin tests; QuietRun silences records 70,000 to 220,000
// at one time, all but every KeepEvery-th of them when that is not 0.
struct TCoarsenedCase {
  const char* Name;
  bool FCS;
  bool LongGaps;
  int32_t Partitions;
  size_t Photons;
  int64_t CoarseWidth;
  int32_t Nsub = 5, Points = 45;
  bool QuietRun = false;
  size_t KeepEvery = 0;
};

TEST_F(CorrelationKernel, CoarsenedBinsEqualTheCountOfTheirCoarsenedStreams) {
  // A multi-tau axis with 5 points per cascade whose bins from width 8 (or already from width 2,
  // narrower than a cascade's points) on are coarsened, over streams with long gaps, zero
  // weights and weights up to the largest fixed-point value; and one with 40 points per cascade,
  // more than the kernel counts together. The long streams are coarsened in pieces side by side:
  // steps run on across the pieces' borders, and a run of weightless records at one time, longer
  // than a piece, leaves a piece with nothing between two that share a step; with a few photons
  // kept in it, a piece whose photons all lie at the step the piece before ended on.
  const TCoarsenedCase cases[] = {{"FCS", true, false, 100, 2000, 8},
               {"FLCS long gaps", false, true, 170, 2000, 8},
               {"few photons", true, false, 100, 30, 8},
               {"FLCS from width 2", false, false, 170, 2000, 2},
               {"FLCS, 40 bins per cascade", false, false, 170, 2000, 8, 40, 200},
               {"FCS, long stream", true, false, 100, 200000, 8, 5, 30},
               {"FLCS, long stream with long gaps", false, true, 170, 200000, 8, 5, 30},
               {"FLCS, long stream with a weightless run", false, false, 170, 300000, 8, 5, 30, true},
               {"FCS, long stream with a few photons in its run", true, false, 100, 300000, 8, 5, 30, true, 50000}};
  uint32_t seed = 31;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<int64_t> widths = LagWidths(c.Nsub, c.Points);
    const auto plan = CorrelationBinPlan(widths, c.CoarseWidth);
    TStaged s = RandomStream(c.Photons, seed++, c.FCS, c.LongGaps);
    if (c.QuietRun) {
      for (size_t i = 70000; i < 220000; ++i) {
        const bool kept = c.KeepEvery != 0 && i % c.KeepEvery == 0;
        s.A[i] = s.B[i] = kept ? 1 : 0;
      }
      for (size_t i = 70000; i <= 220000; ++i) s.Dist[i] = 0;  // the photons on both sides at one time
    }
    const TExpected e = CoarseBruteForce(s, widths, plan);
    const std::vector<uint8_t> bytes = Stage(s, c.FCS);
    TCorrelationKernel k;
    ASSERT_TRUE(k.Prepare(c.FCS, widths, c.Partitions)) << k.LastError();
    k.SetCoarseWidth(c.CoarseWidth);
    std::vector<TCorrelationPoint> sums;
    std::vector<TCorrelationCount> counts;
    ASSERT_TRUE(k.Run(bytes.data(), static_cast<int64_t>(s.Dist.size()), sums, &counts)) << k.LastError();
    ExpectSums(sums, counts, e, c.FCS);
    // Without the squares the exact and the coarsened bins keep their linear sums and counts.
    k.SetSquares(false);
    ASSERT_TRUE(k.Run(bytes.data(), static_cast<int64_t>(s.Dist.size()), sums, &counts)) << k.LastError();
    SCOPED_TRACE("without squares");
    ExpectSums(sums, counts, e, c.FCS, false);
  }
}

TEST_F(CorrelationKernel, CoarsenedBinsAgreeOnTheProcessorAndOnTheDevice) {
  // The coarsened bins are counted on the worker pool when the device is the processor: against
  // the count of their coarsened streams and against the device's program, over whole runs and
  // runs whose current photons are the leading ones, short streams and streams of many pieces.
  const TCoarsenedCase cases[] = {{"FCS", true, false, 100, 2000, 8, 5, 45},
               {"FLCS long gaps from width 2", false, true, 170, 2000, 2, 5, 45},
               {"FCS, 40 bins per cascade", true, false, 7, 3000, 8, 40, 200},
               {"FCS, long stream", true, false, 100, 140000, 4, 8, 64},
               {"FLCS, long stream with long gaps", false, true, 170, 140000, 8, 5, 30}};
  uint32_t seed = 71;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<int64_t> widths = LagWidths(c.Nsub, c.Points);
    const TStaged s = RandomStream(c.Photons, seed++, c.FCS, c.LongGaps);
    const TExpected e = CoarseBruteForce(s, widths, CorrelationBinPlan(widths, c.CoarseWidth));
    const std::vector<uint8_t> bytes = Stage(s, c.FCS);
    const auto records = static_cast<int64_t>(s.Dist.size());
    for (const int64_t leading : {records, records / 3}) {
      SCOPED_TRACE(leading == records ? "every photon current" : "the leading third current");
      std::vector<TCorrelationPoint> sums[2];
      std::vector<TCorrelationCount> counts[2];
      for (int r = 0; r < 2; ++r) {
        TCorrelationKernel k;
        k.SetPairRoute(r == 0 ? TCorrelationKernel::prHost : TCorrelationKernel::prDevice);
        ASSERT_TRUE(k.Prepare(c.FCS, widths, c.Partitions)) << k.LastError();
        k.SetCoarseWidth(c.CoarseWidth);
        ASSERT_TRUE(k.RunLeading(bytes.data(), leading, records, sums[r], &counts[r])) << k.LastError();
        if (leading == records) ExpectSums(sums[r], counts[r], e, c.FCS);
      }
      ExpectRoutesAgree(sums, counts, c.FCS);
    }
  }
}

TEST_F(CorrelationKernel, FineCascadesCountedInSegmentsGiveTheOnePieceRunToTheBit) {
  // The fine cascades counted in segments of time on the pool, against the same run over the whole
  // stream and against the count of the coarsened streams: the linear sums and counts to the last
  // bit, and so the squares of plain weights; those of filtered weights to the rounding of their
  // double sums. Segments of a few hundred records, so that a segment's partners reach into the
  // next; long gaps that leave segments without photons; a run of records at one time across
  // segment borders; a first coarsened width of 2; more bins per cascade than a work item counts
  // together; and a run whose current photons are the leading third, which ends inside a segment.
  struct TCase {
    TCoarsenedCase Stream;
    int64_t SegmentRecords;
  } cases[] = {{{"FCS", true, false, 100, 20000, 8}, 500},
               {{"FCS, longer segments", true, false, 100, 20000, 8}, 2048},
               {{"FLCS long gaps", false, true, 170, 20000, 8}, 500},
               {{"FCS from width 2 with a run at one time", true, false, 100, 20000, 2, 5, 45, true, 7}, 300},
               {{"FLCS, 40 bins per cascade", false, false, 170, 60000, 8, 40, 200}, 4000}};
  uint32_t seed = 171;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stream.Name);
    const std::vector<int64_t> widths = LagWidths(c.Stream.Nsub, c.Stream.Points);
    const auto plan = CorrelationBinPlan(widths, c.Stream.CoarseWidth);
    TStaged s = RandomStream(c.Stream.Photons, seed++, c.Stream.FCS, c.Stream.LongGaps);
    if (c.Stream.QuietRun)
      for (size_t i = 5000; i <= 9000; ++i) {
        s.Dist[i] = 0;
        if (i % c.Stream.KeepEvery != 0) s.A[i] = s.B[i] = 0;
      }
    const std::vector<uint8_t> bytes = Stage(s, c.Stream.FCS);
    const auto records = static_cast<int64_t>(s.Dist.size());
    TCorrelationKernel k;
    k.SetPairRoute(TCorrelationKernel::prHost);
    ASSERT_TRUE(k.Prepare(c.Stream.FCS, widths, c.Stream.Partitions)) << k.LastError();
    k.SetCoarseWidth(c.Stream.CoarseWidth);
    for (const int64_t leading : {records, records / 3}) {
      SCOPED_TRACE(leading == records ? "every photon current" : "the leading third current");
      std::vector<TCorrelationPoint> sums[2];
      std::vector<TCorrelationCount> counts[2];
      for (int r = 0; r < 2; ++r) {
        k.SetSegmentRecords(r == 0 ? c.SegmentRecords : 0);
        ASSERT_TRUE(k.RunLeading(bytes.data(), leading, records, sums[r], &counts[r])) << k.LastError();
        if (r == 0)
          EXPECT_GE(k.LastSegments(), 2u);
        else
          EXPECT_EQ(k.LastSegments(), 0u);
      }
      ExpectRoutesAgree(sums, counts, c.Stream.FCS);
      ExpectSums(sums[0], counts[0], CoarseBruteForce(s, widths, plan, 0, static_cast<size_t>(leading)),
                 c.Stream.FCS);
    }
  }
}

TEST_F(CorrelationKernel, SlicesCountEachPairOnceAndAddUpToTheRun) {
  // Slices cut the records; each slice's photons are the current ones against all partners after
  // them, on the grid of the whole stream: the pair-counted and coarsened bins of each slice are
  // those of its definition and the slices' sums are the run's to the last bit. Streams of many
  // pieces whose slices end inside a piece, long gaps (fillers), an empty slice and one slice.
  struct TCase {
    TCoarsenedCase Stream;
    std::vector<double> Cuts;  // the slices' bounds as parts of the records
  } cases[] = {{{"FCS, four slices", true, false, 100, 3000, 8, 5, 45}, {0, 0.25, 0.5, 0.75, 1}},
               {{"FLCS long gaps", false, true, 170, 3000, 2, 5, 45}, {0, 0.3, 0.31, 1}},
               {{"FCS, an empty slice", true, false, 100, 2000, 8, 5, 45}, {0, 0.4, 0.4, 1}},
               {{"FCS, one slice", true, false, 100, 2000, 8, 5, 45}, {0, 1}},
               {{"FCS, long stream", true, false, 100, 150000, 4, 8, 64}, {0, 0.2, 0.45, 0.7, 1}},
               {{"FLCS, long stream with long gaps", false, true, 170, 140000, 8, 5, 30}, {0, 0.5, 1}}};
  uint32_t seed = 91;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stream.Name);
    const std::vector<int64_t> widths = LagWidths(c.Stream.Nsub, c.Stream.Points);
    const auto plan = CorrelationBinPlan(widths, c.Stream.CoarseWidth);
    const TStaged s = RandomStream(c.Stream.Photons, seed++, c.Stream.FCS, c.Stream.LongGaps);
    const std::vector<uint8_t> bytes = Stage(s, c.Stream.FCS);
    const auto records = static_cast<int64_t>(s.Dist.size());
    std::vector<int64_t> bounds;
    for (const double cut : c.Cuts) bounds.push_back(std::llround(cut * static_cast<double>(records)));
    TCorrelationKernel k;
    k.SetPairRoute(TCorrelationKernel::prHost);
    ASSERT_TRUE(k.Prepare(c.Stream.FCS, widths, c.Stream.Partitions)) << k.LastError();
    ASSERT_TRUE(k.CanRunSlices());
    k.SetCoarseWidth(c.Stream.CoarseWidth);
    std::vector<TCorrelationPoint> whole, run;
    std::vector<std::vector<TCorrelationPoint>> slices;
    ASSERT_TRUE(k.RunSlices(bytes.data(), records, bounds, whole, slices)) << k.LastError();
    ASSERT_EQ(slices.size(), bounds.size() - 1);
    for (size_t j = 0; j + 1 < bounds.size(); ++j) {
      SCOPED_TRACE("slice " + std::to_string(j));
      ExpectSums(slices[j], {},
                 CoarseBruteForce(s, widths, plan, static_cast<size_t>(bounds[j]),
                                  static_cast<size_t>(bounds[j + 1])),
                 c.Stream.FCS);
    }
    std::vector<TCorrelationCount> counts;
    ASSERT_TRUE(k.Run(bytes.data(), records, run, &counts)) << k.LastError();
    for (size_t g = 0; g < run.size(); ++g) {
      SCOPED_TRACE("the run, lag point " + std::to_string(g));
      EXPECT_EQ(whole[g].CurveA, run[g].CurveA);
      EXPECT_EQ(whole[g].CurveB, run[g].CurveB);
      EXPECT_EQ(whole[g].CurveAB, run[g].CurveAB);
      // A coarsened step that a bound cuts adds two squares instead of one.
      if (plan[g].Level == 0) {
        EXPECT_NEAR(whole[g].CurveAB_sqr, run[g].CurveAB_sqr, 1e-12 * (1 + run[g].CurveAB_sqr));
      }
    }
    // Without the squares, as the one-segment correlation runs them.
    k.SetSquares(false);
    ASSERT_TRUE(k.RunSlices(bytes.data(), records, bounds, whole, slices)) << k.LastError();
    ExpectSums(whole, {}, CoarseBruteForce(s, widths, plan), c.Stream.FCS, false);
  }
}

TEST_F(CorrelationKernel, SlicesRefuseBoundsThatDoNotCutTheRecordsAndTheDeviceRoute) {
  const std::vector<int64_t> widths = LagWidths(5, 45);
  const TStaged s = RandomStream(500, 5, true, false);
  const std::vector<uint8_t> bytes = Stage(s, true);
  std::vector<TCorrelationPoint> whole;
  std::vector<std::vector<TCorrelationPoint>> slices;
  TCorrelationKernel unprepared;
  EXPECT_FALSE(unprepared.CanRunSlices());
  EXPECT_FALSE(unprepared.RunSlices(bytes.data(), 500, {0, 500}, whole, slices));
  TCorrelationKernel k;
  k.SetPairRoute(TCorrelationKernel::prHost);
  ASSERT_TRUE(k.Prepare(true, widths, 100)) << k.LastError();
  const std::vector<int64_t> wrong[] = {{}, {0}, {10, 500}, {0, 499}, {0, 300, 200, 500}, {0, 600}};
  for (const auto& bounds : wrong) {
    EXPECT_FALSE(k.RunSlices(bytes.data(), 500, bounds, whole, slices)) << bounds.size() << " bounds";
    EXPECT_NE(k.LastError().find("bounds"), std::string::npos) << k.LastError();
  }
  // Walking each lag point, or on the device, the slices are not counted in one pass.
  k.SetPerLagPoint(true);
  EXPECT_FALSE(k.CanRunSlices());
  EXPECT_FALSE(k.RunSlices(bytes.data(), 500, {0, 500}, whole, slices));
  TCorrelationKernel device;
  device.SetPairRoute(TCorrelationKernel::prDevice);
  ASSERT_TRUE(device.Prepare(true, widths, 100)) << device.LastError();
  EXPECT_FALSE(device.CanRunSlices());
  EXPECT_FALSE(device.RunSlices(bytes.data(), 500, {0, 500}, whole, slices));
  EXPECT_FALSE(device.LastError().empty());
}

TEST_F(CorrelationKernel, APartnerAtTheWindowEndCountsAtItsStartNot) {
  // Photons at 0, 2, 5: with bins (0,2], (2,3], (3,5] the pairs 0-2 (delay 2, end of bin 0),
  // 2-5 (delay 3, end of bin 1) and 0-5 (delay 5, end of bin 2) each count once, in that bin only.
  TStaged s{{0, 2, 3}, {1, 1, 1}, {1, 1, 1}};
  Check(s, {2, 1, 2}, true, 3);
  TCorrelationKernel k;
  ASSERT_TRUE(k.Prepare(true, {2, 1, 2}, 3));
  const TOneCorrPhotonFCS rec[3] = {{0, 3}, {2, 3}, {3, 3}};
  std::vector<TCorrelationPoint> sums;
  ASSERT_TRUE(k.Run(rec, 3, sums, nullptr));
  EXPECT_EQ(sums[0].CurveA, 1);
  EXPECT_EQ(sums[1].CurveA, 1);
  EXPECT_EQ(sums[2].CurveA, 1);
  EXPECT_EQ(sums[0].CurveAB, 2);  // both directions
}

TEST_F(CorrelationKernel, ZeroWeightPhotonsMoveTheWindowButAddNothing) {
  // A zero-weight photon between two partners keeps the delay between them; it counts nowhere.
  TStaged s{{0, 4, 4}, {1, 0, 1}, {0, 0, 1}};
  Check(s, {4, 4, 4}, false, 170);
  TStaged f{{0, 4, 4}, {100, 0, 100}, {0, 0, 100}};
  TCorrelationKernel k;
  ASSERT_TRUE(k.Prepare(false, {4, 4, 4}, 1));
  const TOneCorrPhotonFLCS rec[3] = {{0, 100, 0}, {4, 0, 0}, {4, 100, 100}};
  std::vector<TCorrelationPoint> sums;
  std::vector<TCorrelationCount> counts;
  ASSERT_TRUE(k.Run(rec, 3, sums, &counts));
  EXPECT_EQ(sums[1].CurveA, 1.0);  // delay 8 falls into (4, 8]
  EXPECT_EQ(sums[0].CurveA, 0.0);
  EXPECT_EQ(counts[0].CountAB, 2);
  EXPECT_EQ(counts[0].CountA, 2);
  EXPECT_EQ(counts[0].CountB, 1);
}

TEST_F(CorrelationKernel, PackedRecordsMatchOnHostAndDevice) {
  TCLDevice* device = OpenCLDevice();
  for (const char* file : {"fcs_correlation.cl", "flcs_correlation.cl"}) {
    SCOPED_TRACE(file);
    std::string source;
    for (int32_t i = 0; i < GPUProgs().Count(); ++i)
      if (GPUProgs().FileName(i) == file) source = GPUProgs().ProgEntry(i).IncludesResolved;
    ASSERT_FALSE(source.empty());
    source +=
        "\n__kernel void RecordSizes(__global int* out) { out[0] = sizeof(TOneCorrPhoton); "
        "out[1] = sizeof(TCalcSettings); out[2] = sizeof(TCorrelationPoint); out[3] = "
        "sizeof(TCorrelationCount); "
        "out[4] = (int)__builtin_offsetof(TCalcSettings, NumPhotons); }\n";
    auto program = device->CreateProgram(device->DefaultContext(), source);
    ASSERT_EQ(program->Status, CL_SUCCESS) << program->BuildLog;
    auto kernel = program->CreateKernel("RecordSizes");
    auto queue = device->CreateCommandQueue(device->DefaultContext());
    auto out = device->CreateBuffer(device->DefaultContext(), CL_MEM_WRITE_ONLY, 5 * sizeof(cl_int));
    ASSERT_TRUE(kernel->SetArg(0, *out));
    ASSERT_TRUE(queue->Execute(*kernel, {1}));
    cl_int sizes[5] = {};
    ASSERT_TRUE(queue->Read(*out, sizes, sizeof sizes));
    const bool fcs = std::strcmp(file, "fcs_correlation.cl") == 0;
    EXPECT_EQ(sizes[0], static_cast<cl_int>(fcs ? sizeof(TOneCorrPhotonFCS) : sizeof(TOneCorrPhotonFLCS)));
    EXPECT_EQ(sizes[0], fcs ? 5 : 8);
    EXPECT_EQ(sizes[1], static_cast<cl_int>(sizeof(TCalcSettings)));
    EXPECT_EQ(sizes[1], 20);
    EXPECT_EQ(sizes[2], 48);
    EXPECT_EQ(sizes[3], 12);
    EXPECT_EQ(sizes[4], static_cast<cl_int>(offsetof(TCalcSettings, NumPhotons)));
  }
}

}  // namespace
}  // namespace vsk
