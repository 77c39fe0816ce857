// The one-pass correlation of a job's first slice against every staged photon, on PoCL's processor
// device: against the two runs it replaces (all photons, less those after the first slice), against
// a brute-force count of the first slice's pairs, and against the same two runs on one grid, for
// several slice layouts of random plain and filtered streams; and a job that counts only the pairs
// starting in its first slice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "analysis/OfflineCorrelation.h"
#include "liveview/online/OnlineCorrelator.h"
#include "tests/analysis/CorrelationPrograms.h"

namespace vsk {
namespace {

using namespace onlinefcs;

struct TStream {
  std::vector<uint32_t> Dist;  // to the record before; record 0's is never read
  std::vector<int64_t> A, B;   // weights: 0 or 1 plain, fixed point x 100 filtered
};

// Geometric gaps; one record in eleven weighs nothing in both sets, as a gap's filler does.
TStream RandomStream(size_t n, uint32_t seed, bool fcs) {
  std::mt19937 r(seed);
  std::geometric_distribution<uint32_t> gap(0.35);
  std::uniform_int_distribution<int> member(1, 3), weight(-400, 3000), none(0, 10);
  TStream s;
  for (size_t i = 0; i < n; ++i) {
    s.Dist.push_back(i == 0 ? 777u : gap(r));
    const bool empty = none(r) == 0;
    const int m = member(r);
    s.A.push_back(empty || !(m & 2) ? 0 : fcs ? 1 : weight(r));
    s.B.push_back(empty || !(m & 1) ? 0 : fcs ? 1 : weight(r));
  }
  return s;
}

template <class Rec>
std::vector<Rec> Records(const TStream& s, size_t from = 0) {
  std::vector<Rec> out;
  for (size_t i = from; i < s.Dist.size(); ++i) {
    Rec r{};
    r.TimeDist = s.Dist[i];
    if constexpr (sizeof(Rec) == sizeof(TOneCorrPhotonFCS)) {
      r.Channel = static_cast<int8_t>(2 * s.A[i] + s.B[i]);
    } else {
      r.ChannelA = static_cast<int16_t>(s.A[i]);
      r.ChannelB = static_cast<int16_t>(s.B[i]);
    }
    out.push_back(r);
  }
  return out;
}

// The records from `from` on behind a weightless record at the time of record 0, so that a run
// over them coarsens on the grid of a run over all records.
template <class Rec>
std::vector<Rec> AlignedRest(const TStream& s, size_t from) {
  std::vector<Rec> out(1, Rec{});
  uint64_t d = 0;
  for (size_t i = 1; i <= from && i < s.Dist.size(); ++i) d += s.Dist[i];
  const std::vector<Rec> rest = Records<Rec>(s, from);
  if (rest.empty()) return out;
  AppendGap(out, d);
  const uint32_t dist = out.back().TimeDist;  // beyond 32 bits the gap's fillers took the rest
  out.back() = rest[0];
  out.back().TimeDist = dist;
  out.insert(out.end(), rest.begin() + 1, rest.end());
  return out;
}

struct TPairs {
  std::vector<int64_t> A, B, AB;
  std::vector<double> SqrA, SqrB, SqrAB;
  std::vector<int32_t> CountA, CountB, CountAB;
};

// Every pair whose current photon is one of the first `leading` records, its partners among all:
// a bin's window of photon i holds the photons timed in (t_i + start, t_i + end], found on the
// times by bisection and weighed by prefix sums.
TPairs BruteForce(const TStream& s, const std::vector<int64_t>& widths, size_t leading) {
  const size_t n = s.Dist.size(), g = widths.size();
  std::vector<uint64_t> t(n, 0);
  std::vector<int64_t> sumA(n + 1, 0), sumB(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) t[i] = t[i - 1] + s.Dist[i];
    sumA[i + 1] = sumA[i] + s.A[i];
    sumB[i + 1] = sumB[i] + s.B[i];
  }
  auto after = [&](uint64_t time) { return static_cast<size_t>(std::upper_bound(t.begin(), t.end(), time) - t.begin()); };
  TPairs p;
  p.A.assign(g, 0), p.B = p.AB = p.A;
  p.SqrA.assign(g, 0), p.SqrB = p.SqrAB = p.SqrA;
  p.CountA.assign(g, 0), p.CountB = p.CountAB = p.CountA;
  for (size_t i = 0; i < std::min(leading, n); ++i) {
    if (s.A[i] == 0 && s.B[i] == 0) continue;
    uint64_t start = t[i];
    for (size_t k = 0; k < g; ++k) {
      const uint64_t end = start + static_cast<uint64_t>(widths[k]);
      const size_t from = after(start), to = after(end);
      const int64_t wa = sumA[to] - sumA[from], wb = sumB[to] - sumB[from];
      const int64_t a = wa * s.A[i], b = wb * s.B[i], ab = wb * s.A[i] + wa * s.B[i];
      p.A[k] += a, p.B[k] += b, p.AB[k] += ab;
      p.SqrA[k] += static_cast<double>(a) * a, p.SqrB[k] += static_cast<double>(b) * b;
      p.SqrAB[k] += static_cast<double>(ab) * ab;
      p.CountA[k] += s.A[i] != 0, p.CountB[k] += s.B[i] != 0, ++p.CountAB[k];
      start = end;
    }
  }
  return p;
}

struct TRun {
  std::vector<TCorrelationPoint> Sums;
  std::vector<TCorrelationCount> Counts;
};

// The linear sums are whole multiples of 1 / f2: compared as those integers.
int64_t Whole(double v, double f2) {
  return std::llround(v * f2);
}

class OnlineLeadingCorrelation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::StartCorrelationPrograms(); }

  template <class Rec>
  static TRun Run(TCorrelationKernel& k, const std::vector<Rec>& records) {
    TRun r;
    EXPECT_TRUE(k.Run(records.data(), static_cast<int64_t>(records.size()), r.Sums, &r.Counts))
        << k.LastError();
    return r;
  }
  // The two runs the one pass replaces: all records, less those from `leading` on.
  static TRun Difference(const TRun& all, const TRun& rest) {
    TRun d = all;
    for (size_t g = 0; g < d.Sums.size(); ++g) {
      TCorrelationPoint& p = d.Sums[g];
      const TCorrelationPoint& q = rest.Sums[g];
      p.CurveA -= q.CurveA, p.CurveB -= q.CurveB, p.CurveAB -= q.CurveAB;
      p.CurveA_sqr -= q.CurveA_sqr, p.CurveB_sqr -= q.CurveB_sqr, p.CurveAB_sqr -= q.CurveAB_sqr;
      d.Counts[g].CountA -= rest.Counts[g].CountA;
      d.Counts[g].CountB -= rest.Counts[g].CountB;
      d.Counts[g].CountAB -= rest.Counts[g].CountAB;
    }
    return d;
  }

  template <class Rec>
  void Check(const TStream& s, const std::vector<int64_t>& widths, size_t leading, int64_t coarseWidth) {
    constexpr bool fcs = sizeof(Rec) == sizeof(TOneCorrPhotonFCS);
    const double f2 = fcs ? 1 : 1e4, f4 = f2 * f2;
    TCorrelationKernel k;
    ASSERT_TRUE(k.Prepare(fcs, widths, 7)) << k.LastError();
    k.SetCoarseWidth(coarseWidth);
    const std::vector<Rec> records = Records<Rec>(s);
    TRun one;
    ASSERT_TRUE(k.RunLeading(records.data(), static_cast<int64_t>(leading),
                             static_cast<int64_t>(records.size()), one.Sums, &one.Counts))
        << k.LastError();
    ASSERT_EQ(one.Sums.size(), widths.size());
    const TRun all = Run(k, records);
    const TRun twoRuns = Difference(all, Run(k, Records<Rec>(s, leading)));
    const TRun oneGrid = Difference(all, Run(k, AlignedRest<Rec>(s, leading)));
    const TPairs pairs = BruteForce(s, widths, leading);
    const std::vector<TCorrelationBinPlan> plan = CorrelationBinPlan(widths, coarseWidth);
    for (size_t g = 0; g < widths.size(); ++g) {
      SCOPED_TRACE("lag point " + std::to_string(g));
      const TCorrelationPoint& p = one.Sums[g];
      const TCorrelationCount& c = one.Counts[g];
      // Bilinear sums and partners that never come before their current photon: on one grid the
      // two runs leave the first slice's products on every bin, coarsened or not.
      EXPECT_EQ(Whole(p.CurveA, f2), Whole(oneGrid.Sums[g].CurveA, f2));
      EXPECT_EQ(Whole(p.CurveB, f2), Whole(oneGrid.Sums[g].CurveB, f2));
      EXPECT_EQ(Whole(p.CurveAB, f2), Whole(oneGrid.Sums[g].CurveAB, f2));
      if (plan[g].Level != 0) continue;
      const TCorrelationPoint& q = twoRuns.Sums[g];
      EXPECT_EQ(Whole(p.CurveA, f2), Whole(q.CurveA, f2));
      EXPECT_EQ(Whole(p.CurveB, f2), Whole(q.CurveB, f2));
      EXPECT_EQ(Whole(p.CurveAB, f2), Whole(q.CurveAB, f2));
      EXPECT_EQ(c.CountA, twoRuns.Counts[g].CountA);
      EXPECT_EQ(c.CountB, twoRuns.Counts[g].CountB);
      EXPECT_EQ(c.CountAB, twoRuns.Counts[g].CountAB);
      if (fcs) {
        EXPECT_EQ(p.CurveA_sqr, q.CurveA_sqr);
        EXPECT_EQ(p.CurveB_sqr, q.CurveB_sqr);
        EXPECT_EQ(p.CurveAB_sqr, q.CurveAB_sqr);
      }
      EXPECT_EQ(Whole(p.CurveA, f2), pairs.A[g]);
      EXPECT_EQ(Whole(p.CurveB, f2), pairs.B[g]);
      EXPECT_EQ(Whole(p.CurveAB, f2), pairs.AB[g]);
      EXPECT_NEAR(p.CurveA_sqr, pairs.SqrA[g] / f4, 1e-9 * (1 + pairs.SqrA[g] / f4));
      EXPECT_NEAR(p.CurveB_sqr, pairs.SqrB[g] / f4, 1e-9 * (1 + pairs.SqrB[g] / f4));
      EXPECT_NEAR(p.CurveAB_sqr, pairs.SqrAB[g] / f4, 1e-9 * (1 + pairs.SqrAB[g] / f4));
      EXPECT_EQ(c.CountA, pairs.CountA[g]);
      EXPECT_EQ(c.CountB, pairs.CountB[g]);
      EXPECT_EQ(c.CountAB, pairs.CountAB[g]);
    }
  }
};

TEST_F(OnlineLeadingCorrelation, FirstSliceAgreesWithTheTwoRunsAndThePairCount) {
  // Four points per cascade up to width 32; at the automatic width of these streams (4) the first
  // eight points are counted pair by pair and the rest coarsened.
  const std::vector<int64_t> widths = LagWidths(4, 24);
  constexpr size_t n = 3000;
  constexpr int64_t automatic = 0, everyBinExact = std::numeric_limits<int64_t>::max();
  struct TCase {
    const char* Name;
    size_t Leading;
    int64_t CoarseWidth;
    bool BeforeWeightless = false;  // moves the slice's end on to a weightless record
    size_t Records = n;
  } cases[] = {
      {"a third leads", n / 3, automatic},
      {"one record leads", 1, automatic},
      {"all but the last lead", n - 1, automatic},
      {"all lead", n, automatic},
      {"none leads", 0, automatic},
      {"the slice ends before a weightless record", n / 2, automatic, true},
      {"a wider first coarsened bin", n / 2, 16},
      {"every bin pair by pair", n / 3, everyBinExact},
      // Long enough to be coarsened in pieces side by side, the slice ending inside one.
      {"a long stream", 100001, automatic, false, 150000},
  };
  uint32_t seed = 11;
  for (const bool fcs : {true, false}) {
    for (TCase c : cases) {
      SCOPED_TRACE(std::string(fcs ? "FCS, " : "FLCS, ") + c.Name);
      const TStream s = RandomStream(c.Records, seed++, fcs);
      while (c.BeforeWeightless && (s.A[c.Leading] != 0 || s.B[c.Leading] != 0)) ++c.Leading;
      uint64_t duration = 0;
      for (size_t i = 1; i < c.Records; ++i) duration += s.Dist[i];
      const int64_t width = c.CoarseWidth == automatic
                                ? AutomaticCoarseWidth(static_cast<int64_t>(c.Records), duration)
                                : c.CoarseWidth;
      if (fcs)
        Check<TOneCorrPhotonFCS>(s, widths, c.Leading, width);
      else
        Check<TOneCorrPhotonFLCS>(s, widths, c.Leading, width);
    }
  }
}

TEST_F(OnlineLeadingCorrelation, PerLagRouteGivesTheFirstSliceToo) {
  // The route that walks every lag point counts every bin exactly; the one pass keeps its answer.
  const std::vector<int64_t> widths = LagWidths(4, 24);
  const TStream s = RandomStream(1500, 99, true);
  const std::vector<TOneCorrPhotonFCS> records = Records<TOneCorrPhotonFCS>(s);
  TCorrelationKernel k;
  ASSERT_TRUE(k.Prepare(true, widths, 5)) << k.LastError();
  k.SetPerLagPoint(true);
  TRun one;
  ASSERT_TRUE(k.RunLeading(records.data(), 600, static_cast<int64_t>(records.size()), one.Sums, &one.Counts));
  const TPairs pairs = BruteForce(s, widths, 600);
  for (size_t g = 0; g < widths.size(); ++g) {
    SCOPED_TRACE("lag point " + std::to_string(g));
    EXPECT_EQ(one.Sums[g].CurveA, static_cast<double>(pairs.A[g]));
    EXPECT_EQ(one.Sums[g].CurveAB, static_cast<double>(pairs.AB[g]));
    EXPECT_EQ(one.Counts[g].CountB, pairs.CountB[g]);
  }
}

TEST_F(OnlineLeadingCorrelation, UnpreparedKernelRefusesTheRun) {
  TCorrelationKernel k;
  const TOneCorrPhotonFCS r[2] = {{0, 2}, {1, 2}};
  std::vector<TCorrelationPoint> sums;
  EXPECT_FALSE(k.RunLeading(r, 1, 2, sums, nullptr));
  EXPECT_FALSE(k.LastError().empty());
}

TEST_F(OnlineLeadingCorrelation, JobCountsOnlyThePairsStartingInItsFirstSlice) {
  // Slice 0: photons of A at 0 and 3 (delay 3, bin 1); slice 1: at 1000 and 1010 (delay 10, bin
  // 3). The job of slice 0 sees the pair of slice 1 only as partners: bin 3 stays empty.
  TOnlineFCSResult ofr;
  {
    std::lock_guard lock(ofr.CurveLock);
    ofr.ConfigureFCS({1, 12, 25e-9});  // bin i holds the delays (2^i - 1, 2^(i+1) - 1]
    ofr.CreateXAxis(25e-9);
  }
  PPseudoPixel first = NewPseudoPixel(), second = NewPseudoPixel();
  first->Data->Photons[0] = {0, 1, 0};
  first->Data->Photons[1] = {3, 1, 0};
  first->Data->Index = 2;
  first->NumPhotons = 2;
  second->Data->Photons[0] = {1000, 1, 0};
  second->Data->Photons[1] = {1010, 1, 0};
  second->Data->Index = 2;
  second->NumPhotons = 2;
  first->NextPseudopixel = second;
  TCorrelationScratch scratch;
  DoFLCSCorrelate(scratch, first, 2, 0, ofr);
  ReleasePseudoPixel(first);
  ReleasePseudoPixel(second);
  std::lock_guard lock(ofr.CurveLock);
  ASSERT_EQ(ofr.NumCurves, 1);
  EXPECT_GT(ofr.CurrentCurve[1].AA, -1.0f);
  EXPECT_FLOAT_EQ(ofr.CurrentCurve[3].AA, -1.0f);
  EXPECT_GT(ofr.CurrentCurve[9].AA, -1.0f);  // 997 ... 1010: from slice 0 into slice 1
}

TEST_F(OnlineLeadingCorrelation, FirstSliceShiftedByEachLagWeighsThePhotonsInItsShiftedTime) {
  // The first slice's set weights shifted by each lag's centre, against the photons counted by
  // their times: several blocks a slice, so that the shifted edges fall into blocks after the first
  // ones, photons of A, B and both, some earlier than the photon before them (a record's time is
  // the latest so far), and a gap beyond 32 bits near the end, which staging fills.
  constexpr int64_t kSlice = 12000;
  TOnlineFCSResult ofr;
  {
    std::lock_guard lock(ofr.CurveLock);
    ofr.ConfigureFCS({4, 48, 25e-9});
    ofr.CreateXAxis(25e-9);
    ofr.MeasT = static_cast<double>(kSlice);
  }
  std::mt19937 r(5);
  std::uniform_int_distribution<int> channel(1, 3), early(0, 40);
  std::vector<int64_t> tags;
  std::vector<uint8_t> channels;
  for (const int64_t start : {int64_t{0}, kSlice}) {
    std::uniform_int_distribution<int64_t> at(start, start + kSlice - 1);
    std::vector<int64_t> slice(24000);
    for (int64_t& t : slice) t = at(r);
    std::sort(slice.begin(), slice.end());
    for (size_t i = 1; i < slice.size(); ++i)
      if (early(r) == 0) std::swap(slice[i - 1], slice[i]);
    for (const int64_t t : slice) tags.push_back(t), channels.push_back(static_cast<uint8_t>(channel(r)));
  }
  for (const int64_t late : {int64_t{1} << 33, (int64_t{1} << 33) + 5}) tags.push_back(late), channels.push_back(3);
  PPseudoPixel slices[2] = {NewPseudoPixel(), NewPseudoPixel()};
  for (size_t k = 0; k < 2; ++k) slices[k]->StartTime = static_cast<int64_t>(k) * kSlice;
  slices[0]->NextPseudopixel = slices[1];
  for (size_t i = 0; i < tags.size(); ++i) {
    TPseudoPixel& p = *slices[tags[i] >= kSlice ? 1 : 0];
    PPhotonBuffer b = p.Data;
    while (b->Next) b = b->Next;
    if (b->Index == kPhotonsPerBuffer) b = b->Next = NewPhotonBuffer();
    b->Photons[static_cast<size_t>(b->Index++)] = {tags[i], channels[i], 0};
    ++p.NumPhotons;
  }
  ASSERT_NE(slices[0]->Data->Next, nullptr);
  TCorrelationScratch scratch;
  DoFLCSCorrelate(scratch, slices[0], 2, 0, ofr);
  ReleasePseudoPixel(slices[0]);
  ReleasePseudoPixel(slices[1]);
  std::lock_guard lock(ofr.CurveLock);
  ASSERT_EQ(ofr.NumCurves, 1);
  // The weights of the photons whose times lie before x, a photon's time the latest tag so far.
  auto before = [&](int64_t x, uint8_t set) {
    int64_t latest = tags[0], w = 0;
    for (size_t i = 0; i < tags.size(); ++i) {
      latest = std::max(latest, tags[i]);
      if (latest >= x) break;
      w += (channels[i] & set) != 0;
    }
    return w;
  };
  double start = 0;
  size_t crossing = 0;  // the lags whose shifted first slice reaches past the first block
  for (size_t i = 0; i < ofr.XAxis.size(); ++i) {
    SCOPED_TRACE("lag point " + std::to_string(i));
    const double centre = start + (static_cast<double>(ofr.XAxis[i]) + 1) / 2;
    const auto x0 = static_cast<int64_t>(std::ceil(centre)), x1 = static_cast<int64_t>(std::ceil(kSlice + centre));
    EXPECT_EQ(ofr.RunShifted[i].AA, static_cast<double>(before(x1, 1) - before(x0, 1)));
    EXPECT_EQ(ofr.RunShifted[i].BB, static_cast<double>(before(x1, 2) - before(x0, 2)));
    crossing += x0 > tags[kPhotonsPerBuffer];
    start += static_cast<double>(ofr.XAxis[i]);
  }
  EXPECT_GT(crossing, 3u);
}

}  // namespace
}  // namespace vsk
