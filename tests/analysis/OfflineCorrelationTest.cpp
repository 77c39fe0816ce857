// The offline correlations of stored photon files: the lag axis, FCS and FLCS curves of engine-
// written ".wjf" files read by the recalculation thread (telegraph, Poisson, A/B split), the
// thread's decoding, blocks, histograms, progress and stop, and the antibunching curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>

#include "analysis/OfflineCorrelation.h"
#include "analysis/RecalcCorrelationThread.h"
#include "engine/PIEMaker.h"
#include "fitting/opencl/ProgramStore.h"
#include "tests/analysis/CorrelationPrograms.h"
#include "tests/analysis/CorrelationStreams.h"
#include "tests/analysis/WJFFixture.h"

namespace vsk {
namespace {

constexpr uint32_t kT2 = 0x00010207, kT3 = 0x00010307;

struct TPh {
  int64_t Tag;
  uint32_t Channel;  // the record's channel field (photon channel - 1)
  uint32_t DTime = 0;
};

// T2 records with the overflows their tags need.
std::vector<uint32_t> T2Records(const std::vector<TPh>& photons) {
  std::vector<uint32_t> r;
  int64_t ofl = 0;
  for (const TPh& p : photons) {
    while (p.Tag - ofl >= (int64_t{1} << 25)) {
      const int64_t n = std::min<int64_t>((p.Tag - ofl) >> 25, 0x1FFFFFF);
      r.push_back(test::T2Overflow(static_cast<uint32_t>(n)));
      ofl += n << 25;
    }
    r.push_back(test::T2Photon(static_cast<uint32_t>(p.Tag - ofl), p.Channel));
  }
  return r;
}

// A two-state emitter (k_on = k_off = k per unit) bright at `rate` photons per unit in its on
// state; each photon goes to record channel 0 or, with `split`, at random to 0 or 1.
std::vector<TPh> Telegraph(int64_t units, double rate, double k, bool split, uint32_t seed) {
  std::mt19937_64 r(seed);
  std::exponential_distribution<double> dwell(k), gap(rate);
  std::bernoulli_distribution coin(0.5);
  std::vector<TPh> out;
  double t = 0;
  bool on = coin(r);
  while (t < static_cast<double>(units)) {
    const double end = t + dwell(r);
    if (on)
      for (double p = t + gap(r); p < end && p < static_cast<double>(units); p += gap(r))
        out.push_back({static_cast<int64_t>(p), split && coin(r) ? 1u : 0u});
    t = end;
    on = !on;
  }
  return out;
}

std::vector<TPh> Poisson(int64_t units, double rate, uint32_t seed, uint32_t channels = 1) {
  std::mt19937_64 r(seed);
  std::exponential_distribution<double> gap(rate);
  std::uniform_int_distribution<uint32_t> ch(0, channels - 1);
  std::vector<TPh> out;
  for (double p = gap(r); p < static_cast<double>(units); p += gap(r)) out.push_back({static_cast<int64_t>(p), ch(r)});
  return out;
}

using TList = test::TPhotonList;

TOfflineABResult ABSettings(int32_t n, float lagNs, float res);

class OfflineCorrelation : public test::WJFFixture {
 protected:
  static void SetUpTestSuite() { Log = &test::StartCorrelationPrograms(); }
  static void TearDownTestSuite() { test::StopCorrelationPrograms(); }
  void SetUp() override {
    WJFFixture::SetUp();
    Log->Clear();
  }

  // Runs the thread over a file; true when it succeeded.
  bool Recalc(TVMRWJFFile* wjf, TOfflineResult& ofr, bool correlate = true, bool* finished = nullptr,
              bool stopFirst = false) {
    TRecalcCorrelationThread t;
    if (stopFirst) t.Terminate();
    t.FWJF = wjf;
    t.FOFR = &ofr;
    t.FDoCorrelation = correlate;
    bool ran = false;
    t.ThreadFinished = [&] { ran = true; };
    t.Start();
    t.WaitFor();
    if (finished) *finished = ran;
    LastProgress = t.Progress();
    LastError = t.LastError();
    return t.Success;
  }

  static void FCSSettings(TOfflineFCSResult& r, int set, float lagMs = 10) {
    r.NumCurvePoints = 100;
    r.MaxLagTime = lagMs;
    r.GlobRes = 1e-6f;
    r.ChanA.set(1);
    r.ChanB.set(set);
    r.PrepareSettings();
  }

  // Runs the thread and returns the photon list as ThreadFinished saw it.
  static std::vector<TBufferPhoton> Decode(TRecalcCorrelationThread& t, TVMRWJFFile* wjf, TOfflineResult& r) {
    t.FWJF = wjf;
    t.FOFR = &r;
    std::vector<TBufferPhoton> seen;
    t.ThreadFinished = [&] {
      for (PPhotonBuffer b = r.PhotonBuffer; b; b = b->Next)
        for (int32_t i = 0; i < b->Index; ++i) seen.push_back(b->Photons[static_cast<size_t>(i)]);
    };
    t.Start();
    t.WaitFor();
    return seen;
  }

  static test::TGPULogLines* Log;
  int64_t LastProgress = 0;
  std::string LastError;
};
test::TGPULogLines* OfflineCorrelation::Log = nullptr;

// --- the lag axis ---------------------------------------------------------------------------

TEST(CorrelationAxis, CalculateNsubChoosesTheCascadeAndCountsThePoints) {
  struct TCase {
    float Lag, Res;
    int32_t Points;
    bool Ok;
    int32_t NSub, Out;
  } cases[] = {
      {1.0f, 1e-6f, 100, true, 20, 111},  // five cascades of 20 (span 620) and 11 of width 32
      {10.0f, 1e-6f, 100, true, 11, 107},
      {0.004f, 1e-6f, 100, false, -1, 100},  // 4 units: no cascade fits
      {0.0f, 1e-6f, 100, false, -1, 100},
      {-1.0f, 1e-6f, 100, false, -1, 100},
      {1e6f, 1e-12f, 200, true, -2, -2},  // 1e15 units: bounded, no overflow
      {1.0f, 0.0f, 100, true, -1, 100},   // no resolution: nothing changes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Lag) + " ms at " + std::to_string(c.Res) + " s");
    int32_t nsub = -1, points = c.Points;
    float lag = c.Lag;
    EXPECT_EQ(CalculateNsub(nsub, lag, points, c.Res), c.Ok);
    if (c.NSub != -2) {
      EXPECT_EQ(nsub, c.NSub);
      EXPECT_EQ(points, c.Out);
    } else {
      EXPECT_GE(nsub, 1);
      const std::vector<int64_t> w = LagWidths(nsub, points);
      ASSERT_EQ(w.size(), static_cast<size_t>(points));
      double span = 0;
      for (const int64_t x : w) span += static_cast<double>(x);
      EXPECT_LE(span, 1e15);
      EXPECT_GT(span + static_cast<double>(w.back()), 1e15);
    }
  }
  EXPECT_EQ(LagWidths(4, 10), (std::vector<int64_t>{1, 1, 1, 1, 2, 2, 2, 2, 4, 4}));
  EXPECT_TRUE(LagWidths(1, 70).empty());  // widths beyond 2^62
}

TEST(CorrelationAxis, SegmentErrorIsTheStandardErrorOfTheMean) {
  // Spread 2 over three segments: sqrt(2 / (3 * 2)), not sqrt(2) / 3.
  EXPECT_NEAR(SegmentStandardError({1, 2, 3}), std::sqrt(2.0 / 6.0), 1e-15);
  EXPECT_EQ(SegmentStandardError({5}), 0);
}

// --- FCS and FLCS -----------------------------------------------------------------------------

TEST_F(OfflineCorrelation, ATelegraphStreamRelaxesWithHalfAMillisecond) {
  // k_on = k_off = 1000/s at 1 µs units, 200 kcps when on, 10 s (20,000 relaxations).
  auto* wjf = Write("telegraph.wjf", kT2, T2Records(Telegraph(10000000, 0.2, 1e-3, false, 3)), 1e-6);
  // Lags up to 40 ms: three segments of 1 s, long against the relaxation, so that each
  // segment's own mean intensity hardly biases the tail of the curve.
  TOfflineFCSResult r;
  FCSSettings(r, 1, 40);
  ASSERT_TRUE(Recalc(wjf, r)) << "log lines: " << Log->Lines.size();
  ASSERT_EQ(r.yAA.size(), static_cast<size_t>(r.NumCurvePoints));
  EXPECT_EQ(r.PhotonBuffer, nullptr);  // the list is gone with the thread
  EXPECT_GE(LastProgress, 50);
  // ln G = ln A - tau / tau_c over 20 µs .. 1.2 ms, weighted by (G / err)^2.
  double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t g = 0; g < r.yAA.size(); ++g) {
    const double tau = r.XAxis()[g];  // ms
    if (tau < 0.02 || tau > 1.2 || r.yAA[g] <= 0) continue;
    const double w = std::pow(r.yAA[g] / r.yAAErr[g], 2), y = std::log(r.yAA[g]);
    sw += w, sx += w * tau, sy += w * y, sxx += w * tau * tau, sxy += w * tau * y;
  }
  const double slope = (sw * sxy - sx * sy) / (sw * sxx - sx * sx);
  const double amplitude = std::exp((sy - slope * sx) / sw);
  EXPECT_NEAR(-1 / slope, 0.5, 0.025);
  EXPECT_NEAR(amplitude, 1.0, 0.1);
  EXPECT_NEAR(r.yAB[3], r.yAA[3], 1e-12);  // one set on both sides: the same curve
}

TEST_F(OfflineCorrelation, APoissonStreamIsFlatWithinItsErrorsAndFLCSWithUnitFiltersAgrees) {
  const std::vector<uint32_t> records = T2Records(Poisson(2000000, 0.1, 5));
  auto* wjf = Write("poisson.wjf", kT2, records, 1e-6);
  TOfflineFCSResult r;
  FCSSettings(r, 1);
  ASSERT_TRUE(Recalc(wjf, r));
  int inside = 0;
  for (size_t g = 0; g < r.yAA.size(); ++g) inside += std::abs(r.yAA[g]) < 3 * r.yAAErr[g];
  EXPECT_GE(inside, static_cast<int>(0.95 * static_cast<double>(r.yAA.size())));
  EXPECT_NEAR(r.NumPhotonsA, static_cast<double>(records.size()), 1e3);
  EXPECT_NEAR(r.XAxis()[0], 1.5 * 1e-6 * 1000, 1e-10);  // GlobRes is single precision

  // The same stream filtered with weight 1 in every bin (one value for every micro time): the
  // fixed-point weights are exactly 1, so the curves are the plain ones.
  TOfflineFCSResult f;
  FCSSettings(f, 1);
  f.DoFCS = false;
  f.SetFilterA({1.0});
  f.SetFilterB({1.0});
  ASSERT_TRUE(Recalc(wjf, f));  // a T2 file: the thread switches to plain FCS
  EXPECT_TRUE(f.DoFCS);
  for (size_t g = 0; g < r.yAA.size(); ++g) EXPECT_DOUBLE_EQ(f.yAA[g], r.yAA[g]);
}

TEST_F(OfflineCorrelation, FLCSWeightsAPhotonByItsFilterValue) {
  // T3, sync period 1 µs: photons at micro time 1 weigh 2 in set A, the others 0.5; filters
  // shorter than the micro times use their last value.
  std::vector<uint32_t> recs;
  std::vector<TBufferPhoton> list;
  int64_t ofl = 0;
  for (const TPh& p : Poisson(1000000, 0.1, 9)) {
    while (p.Tag - ofl >= 1024) {
      recs.push_back(test::T3Overflow(1));
      ofl += 1024;
    }
    const uint32_t dt = static_cast<uint32_t>(p.Tag % 3);
    recs.push_back(test::T3Photon(static_cast<uint32_t>(p.Tag - ofl), dt, 0));
  }
  auto* wjf = Write("flcs.wjf", kT3, recs, 1e-6, 1e-9);
  TOfflineFCSResult plain, filtered;
  FCSSettings(plain, 1);
  FCSSettings(filtered, 1);
  filtered.DoFCS = false;
  filtered.SetFilterA({0.5, 2.0, 0.5});
  filtered.SetFilterB({1.0});
  ASSERT_TRUE(Recalc(wjf, plain));
  ASSERT_TRUE(Recalc(wjf, filtered));
  EXPECT_FALSE(filtered.DoFCS);
  // Set A weighs 2 for a third of the photons and 0.5 for the rest.
  EXPECT_NEAR(filtered.NumPhotonsA / plain.NumPhotonsA, (2.0 + 0.5 + 0.5) / 3, 0.02);
  EXPECT_DOUBLE_EQ(filtered.NumPhotonsB, plain.NumPhotonsB);
  // A weight of 400 or more saturates at the largest fixed-point value, 327.67.
  TOfflineFCSResult saturated;
  FCSSettings(saturated, 1);
  saturated.DoFCS = false;
  saturated.SetFilterA({500.0});
  saturated.SetFilterB({1.0});
  ASSERT_TRUE(Recalc(wjf, saturated));
  EXPECT_NEAR(saturated.NumPhotonsA, 327.67 * plain.NumPhotonsA, 1e-6 * saturated.NumPhotonsA);
  // Independent photons stay uncorrelated whatever their weights.
  int inside = 0;
  for (size_t g = 0; g < filtered.yAB.size(); ++g) inside += std::abs(filtered.yAB[g]) < 3 * filtered.yABErr[g];
  EXPECT_GE(inside, static_cast<int>(0.95 * static_cast<double>(filtered.yAB.size())));
}

TEST_F(OfflineCorrelation, ARandomSplitCrossCorrelatesLikeTheAutocorrelation) {
  auto* wjf = Write("split.wjf", kT2, T2Records(Telegraph(3000000, 0.3, 1e-3, true, 11)), 1e-6);
  TOfflineFCSResult r;
  FCSSettings(r, 2);
  ASSERT_TRUE(Recalc(wjf, r));
  int agree = 0;
  for (size_t g = 0; g < r.yAA.size(); ++g)
    agree += std::abs(r.yAB[g] - r.yAA[g]) < 3 * std::hypot(r.yAAErr[g], r.yABErr[g]);
  EXPECT_GE(agree, static_cast<int>(0.95 * static_cast<double>(r.yAA.size())));
  EXPECT_NEAR(r.yAB[10], 1.0, 0.15);
  EXPECT_NEAR(r.NumPhotonsA / r.NumPhotonsB, 1.0, 0.05);
}

// Eight lags of 1, 1, 1, 1, 2, 2, 2, 2 ns over a list of channel-1 photons in both sets.
void EightLags(TOfflineFCSResult& r, const TList& list) {
  r.NumCurvePoints = 8;
  r.NSub = 4;
  r.GlobRes = 1e-9f;
  r.ChanA.set(1);
  r.ChanB.set(1);
  r.PhotonBuffer = list.First;
  r.NumPhotons = list.Count;
  for (PPhotonBuffer b = list.First; b; b = b->Next)
    if (b->Index > 0) r.GlobalLastTimeTag = b->Photons[static_cast<size_t>(b->Index - 1)].TimeTag;
}

TEST_F(OfflineCorrelation, GapsBeyond32BitsDoNotWrapIntoShortLags) {
  // Two photons 2^32 + 2 units apart: a 32-bit difference would put them 2 units apart.
  TList list({{0, 1, 0}, {(int64_t{1} << 32) + 2, 1, 0}});
  TOfflineFCSResult r;
  EightLags(r, list);
  ASSERT_TRUE(TOfflineFCSResult::DoFLCSCorrelation(r, {}, {}, {}));
  for (const double g : r.yAA) EXPECT_EQ(g, -1.0);
  EXPECT_NEAR(r.XAxis()[0], 1.5e-6, 1e-13);
}

TEST_F(OfflineCorrelation, AnAbortBeforeASegmentLeavesTheCurves) {
  TList list({{0, 1, 0}, {5, 1, 0}, {9, 1, 0}});
  TOfflineFCSResult r;
  EightLags(r, list);
  r.yAA = {42};
  int calls = 0;
  EXPECT_FALSE(TOfflineFCSResult::DoFLCSCorrelation(r, {}, {}, [&](int32_t, int32_t all, bool& t) {
    EXPECT_EQ(all, 1);
    ++calls;
    t = true;
  }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.yAA, std::vector<double>{42});
}

TEST_F(OfflineCorrelation, StagingOverManyBlocksGivesTheCurvesOfTheStagingInOrder) {
  // 30,000 photons on channels 1 (set A) and 2 (set B) over several segments, staged from three
  // blocks (in order) and from six (over the worker pool, or in order again where a tag goes
  // back or a gap needs fillers): the curves, errors and sums must be the same numbers.
  struct {
    const char* Name;
    bool FCS;
    int64_t GapAt, BackAt;
  } cases[] = {{"FCS", true, -1, -1},
               {"FLCS", false, -1, -1},
               {"FLCS, a gap beyond 32 bits in the fourth block", false, 17000, -1},
               {"FCS, a time tag going back in the fifth block", true, -1, 22000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::mt19937_64 random(5);
    std::geometric_distribution<int64_t> gap(0.02);
    std::uniform_int_distribution<int> channel(1, 2), dtime(0, 9);
    std::vector<TBufferPhoton> photons;
    int64_t t = 0;
    for (int64_t i = 0; i < 30000; ++i) {
      t += 1 + gap(random) + (i == c.GapAt ? (int64_t{1} << 32) + 5 : 0);
      photons.push_back({i == c.BackAt ? t - 60 : t, static_cast<uint8_t>(channel(random)),
                         static_cast<uint16_t>(dtime(random))});
    }
    TList three(photons), six(photons, 5000);
    TOfflineFCSResult inOrder, overBlocks;
    for (auto* r : {&inOrder, &overBlocks}) {
      r->NumCurvePoints = 48;
      r->NSub = 4;
      r->GlobRes = 1e-9f;
      r->DoFCS = c.FCS;
      r->ChanA.set(1);
      r->ChanB.set(2);
      r->NumPhotons = static_cast<int64_t>(photons.size());
      r->GlobalLastTimeTag = photons.back().TimeTag;
    }
    inOrder.PhotonBuffer = three.First;
    overBlocks.PhotonBuffer = six.First;
    const std::vector<double> filterA{0.5, 2.0, 1.5, -0.3, 1.0, 0.25, 3.0, 1.0, 0.75, 1.25},
        filterB{1.5, 0.5, 2.0};
    int32_t segments = 0;
    const auto count = [&](int32_t, int32_t all, bool&) { segments = all; };
    ASSERT_TRUE(TOfflineFCSResult::DoFLCSCorrelation(inOrder, filterA, filterB, count));
    if (c.GapAt < 0) {
      EXPECT_GE(segments, 3);
    }
    ASSERT_TRUE(TOfflineFCSResult::DoFLCSCorrelation(overBlocks, filterA, filterB, {}));
    EXPECT_EQ(overBlocks.yAA, inOrder.yAA);
    EXPECT_EQ(overBlocks.yBB, inOrder.yBB);
    EXPECT_EQ(overBlocks.yAB, inOrder.yAB);
    EXPECT_EQ(overBlocks.yAAErr, inOrder.yAAErr);
    EXPECT_EQ(overBlocks.yABErr, inOrder.yABErr);
    EXPECT_EQ(overBlocks.NumPhotonsA, inOrder.NumPhotonsA);
    EXPECT_EQ(overBlocks.NumPhotonsB, inOrder.NumPhotonsB);
    EXPECT_EQ(overBlocks.GlobalLastTimeTag, inOrder.GlobalLastTimeTag);
  }
}

TEST_F(OfflineCorrelation, ARateThatStepsBetweenSegmentsGivesThePairsOverThoseItsPhotonsCanForm) {
  // Uncorrelated photons at 1/700 or 1/2100 per unit in turns, over 20 segments of as many
  // photons, so that most segments end where the rate is high: every pair counts, also across the
  // segments' ends, over the pairs the photons can form, each counted for the delays of its bin
  // that stay within the run. Photons 1000 units apart count every bin pair by pair, so the
  // curves are a direct pair count's to rounding (taking the run's mean rate for the pairs lost at
  // the segments' ends let them fall by some 0.015 at the longest lag of the short run). The long
  // run's photons span several of the pieces the ends' weights are summed in.
  struct {
    double Until, Turn;
  } cases[] = {{4e6, 2e5}, {1.6e8, 8e6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Until);
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<TBufferPhoton> photons;
    for (double t = 0;;) {
      t += -std::log(1 - u(random)) * (static_cast<int64_t>(t / c.Turn) % 2 ? 700 : 2100);
      if (t >= c.Until) break;
      photons.push_back({static_cast<int64_t>(t), static_cast<uint8_t>(u(random) < 0.5 ? 1 : 2), 0});
    }
    TList list(photons);
    TOfflineFCSResult r;
    r.NumCurvePoints = 40;
    r.NSub = 4;
    r.GlobRes = 1e-6f;
    r.ChanA.set(1);
    r.ChanB.set(2);
    r.NumPhotons = static_cast<int64_t>(photons.size());
    r.GlobalLastTimeTag = photons.back().TimeTag;
    r.PhotonBuffer = list.First;
    int32_t segments = 0;
    ASSERT_TRUE(
        TOfflineFCSResult::DoFLCSCorrelation(r, {}, {}, [&](int32_t, int32_t all, bool&) { segments = all; }));
    EXPECT_EQ(segments, 20);
    const std::vector<int64_t> widths = LagWidths(4, 40);
    ASSERT_EQ(r.yAB.size(), widths.size());
    const int64_t first = photons.front().TimeTag, last = photons.back().TimeTag;
    int64_t tau0 = 0;
    double worst = 0;
    for (size_t g = 0; g < widths.size(); tau0 += widths[g++]) {
      const int64_t w = widths[g];
      // Pairs by delay in (tau0, tau0 + w], and each photon's delays of the bin within the run
      // after it (as a current photon) and before it (as a partner).
      double pairsAA = 0, pairsAB = 0, currentA = 0, currentB = 0, partnerA = 0, partnerB = 0;
      for (size_t i = 0; i < photons.size(); ++i) {
        const TBufferPhoton& p = photons[i];
        for (size_t j = i + 1; j < photons.size() && photons[j].TimeTag - p.TimeTag <= tau0 + w; ++j)
          if (photons[j].TimeTag - p.TimeTag > tau0) {
            pairsAA += p.Channel == 1 && photons[j].Channel == 1;
            pairsAB += p.Channel != photons[j].Channel;
          }
        const double after = static_cast<double>(std::clamp<int64_t>(last - p.TimeTag - tau0, 0, w)) / w;
        const double before = static_cast<double>(std::clamp<int64_t>(p.TimeTag - first - tau0, 0, w)) / w;
        (p.Channel == 1 ? currentA : currentB) += after;
        (p.Channel == 1 ? partnerA : partnerB) += before;
      }
      const double room = static_cast<double>(last - first) - static_cast<double>(tau0) - w / 2.0;
      const double AA = pairsAA * room / w / (currentA * partnerA) - 1;
      const double AB = pairsAB * room / w / (currentA * partnerB + currentB * partnerA) - 1;
      EXPECT_NEAR(r.yAA[g], AA, 1e-9) << "at " << tau0 << " units";
      EXPECT_NEAR(r.yAB[g], AB, 1e-9) << "at " << tau0 << " units";
      worst = std::max({worst, std::abs(r.yAA[g] - AA), std::abs(r.yAB[g] - AB)});
    }
    std::cout << "[ FIGURES  ] " << photons.size() << " photons, at most " << worst
              << " from the direct pair count\n";
  }
}

// --- the recalculation thread -------------------------------------------------------------------

TEST_F(OfflineCorrelation, TheThreadDecodesT3ByItsOverflowRules) {
  using namespace test;
  // Overflow with count 0 counts once; a micro time of 32,767 is counted in the 32,768th bin.
  auto* wjf = Write("t3.wjf", kT3,
                    {T3Photon(5, 100, 0), T3Overflow(0), T3Photon(7, 32767, 1), T3Marker(9, 2), T3Overflow(3),
                     T3Photon(1, 2, 0), T3Marker(20, 1)},
                    25e-9, 25e-12);
  TOfflineABResult r;
  r.NumCurvePoints = 4;
  r.MaxLagTime = 100;
  r.GlobRes = 25e-9f;
  r.ChanA.set(1);
  r.ChanB.set(1).set(2);
  TRecalcCorrelationThread t;
  const std::vector<TBufferPhoton> seen = Decode(t, wjf, r);
  EXPECT_TRUE(t.Success) << t.LastError();
  ASSERT_EQ(seen.size(), 3u);
  const int64_t tags[] = {5, 1024 + 7, 1024 + 3072 + 1};
  const int dtimes[] = {100, 32767, 2}, channels[] = {1, 2, 1};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(+seen[i].TimeTag, tags[i]);
    EXPECT_EQ(+seen[i].DTime, dtimes[i]);
    EXPECT_EQ(+seen[i].Channel, channels[i]);
  }
  EXPECT_EQ(t.LastTimeTag(), 4096 + 20);  // the final marker
  EXPECT_EQ(t.GlobalMaxDtime(), 32767);
  ASSERT_EQ(t.OverAllHistogram().size(), 32768u);
  EXPECT_EQ(t.OverAllHistogram()[32767], 1);
  EXPECT_EQ(t.OverAllHistogram()[100], 1);
  EXPECT_EQ(t.HistogramChanA()[32767], 0);
  EXPECT_EQ(t.HistogramChanB()[32767], 1);
  EXPECT_EQ(t.HistogramChanA()[2] + t.HistogramChanB()[2], 2);  // in both sets
  EXPECT_EQ(r.MicroResolution, 25e-12);
  EXPECT_FALSE(r.StopRequest);  // the result outlives the thread
}

TEST_F(OfflineCorrelation, TheThreadDecodesT2WithSyncAndOverflows) {
  using namespace test;
  auto* wjf = Write("t2.wjf", kT2,
                    {T2Photon(10, 0), T2Overflow(0), T2Photon(5, 1), T2Marker(7, 0), T2Overflow(2), T2Photon(3, 0),
                     T2Overflow(1)},
                    1e-9);
  TOfflineABResult r;
  r.NumCurvePoints = 4;
  r.MaxLagTime = 100;
  r.GlobRes = 1e-9f;
  r.ChanA.set(1);
  r.ChanB.set(2);
  TRecalcCorrelationThread t;
  const std::vector<TBufferPhoton> seen = Decode(t, wjf, r);
  EXPECT_TRUE(t.Success);
  const int64_t o = int64_t{1} << 25;
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(+seen[0].TimeTag, 10);
  EXPECT_EQ(+seen[1].TimeTag, o + 5);
  EXPECT_EQ(+seen[1].Channel, 2);
  EXPECT_EQ(+seen[2].TimeTag, o + 7);  // the sync, channel 0
  EXPECT_EQ(+seen[2].Channel, 0);
  EXPECT_EQ(+seen[3].TimeTag, 3 * o + 3);
  EXPECT_EQ(t.LastTimeTag(), 3 * o);  // the last overflow, before its own correction
  EXPECT_EQ(t.OverAllHistogram().size(), 1u);
  EXPECT_EQ(t.OverAllHistogram()[0], 4);
}

TEST_F(OfflineCorrelation, WithPIEThePhotonsTakeTheirPIEChannelAndWindowTime) {
  // Two windows of 500 bins in a 25 ns period at 25 ps: detector channel 1 late in the period
  // becomes channel 3 (window 1), its micro time counted from the window's start.
  TPIEMaker pie;
  pie.SetMaxTCSPCChannel(2);
  pie.SetNumPIEWindows(2);
  pie.SetSyncRate(40000000);
  pie.SetResolution(25e-12);
  ASSERT_TRUE(pie.MakePIESettings()) << pie.LastError();
  auto* wjf = Write("pie.wjf", kT3, {test::T3Photon(1, 100, 0), test::T3Photon(2, 700, 0)});
  TOfflineABResult r = ABSettings(4, 10, 25e-9f);
  r.ChanB.reset();
  r.ChanB.set(3);
  TRecalcCorrelationThread t;
  t.WithPIE = true;
  t.PIEMaker = &pie;
  const std::vector<TBufferPhoton> seen = Decode(t, wjf, r);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(+seen[0].Channel, 1);
  EXPECT_EQ(+seen[0].DTime, 100);
  EXPECT_EQ(+seen[1].Channel, 3);
  EXPECT_EQ(+seen[1].DTime, 200);
  EXPECT_EQ(t.HistogramChanA()[100], 1);
  EXPECT_EQ(t.HistogramChanB()[200], 1);
}

TEST_F(OfflineCorrelation, BlocksOfTenThousandAndRunsWithoutCorrelation) {
  for (const size_t n : {size_t{10000}, size_t{10001}}) {
    SCOPED_TRACE(n);
    std::vector<uint32_t> recs;
    for (size_t i = 0; i < n; ++i) recs.push_back(test::T3Photon(static_cast<uint32_t>(i % 1000), 7, 0));
    auto* wjf = Write("blocks" + std::to_string(n) + ".wjf", kT3, recs);
    TOfflineABResult r;
    r.NumCurvePoints = 2;
    r.MaxLagTime = 1;
    r.GlobRes = 25e-9f;
    r.ChanA.set(1);
    r.ChanB.set(1);
    for (const bool correlate : {true, false}) {
      TRecalcCorrelationThread t;
      t.FWJF = wjf;
      t.FOFR = &r;
      t.FDoCorrelation = correlate;
      int64_t blocks = -1, first = -1;
      t.ThreadFinished = [&] {
        blocks = t.BlockCount();
        first = r.PhotonBuffer ? r.PhotonBuffer->Index : -1;
      };
      t.Start();
      t.WaitFor();
      EXPECT_TRUE(t.Success);
      EXPECT_EQ(blocks, correlate ? (n > 10000 ? 2 : 1) : 1);
      EXPECT_EQ(first, correlate ? 10000 : 0);  // without correlation no photon is stored
      EXPECT_EQ(t.NumPhotons(), static_cast<int64_t>(n));
      EXPECT_EQ(t.HistogramChanA()[7], static_cast<int64_t>(n));
      if (!correlate) {
        EXPECT_EQ(t.Progress(), 100);
      }
    }
  }
}

TEST_F(OfflineCorrelation, AStopEndsTheRunWithoutFinishingAndAnUnknownFormatReportsIt) {
  auto* wjf = Write("stop.wjf", kT3, {test::T3Photon(1, 1, 0)});
  TOfflineFCSResult r;
  FCSSettings(r, 1);
  bool finished = true;
  EXPECT_FALSE(Recalc(wjf, r, true, &finished, true));
  EXPECT_FALSE(finished);
  EXPECT_TRUE(r.yAA.empty());

  auto* odd = Write("odd.wjf", 0x00010203, {1, 2, 3});
  EXPECT_FALSE(Recalc(odd, r, true, &finished));
  EXPECT_TRUE(finished);
  EXPECT_EQ(LastError, "unknown Record type: $00010203");
}

TEST_F(OfflineCorrelation, TheSegmentsReportTheSecondHalfOfTheProgressAndPassOnAStop) {
  auto* wjf = Write("segments.wjf", kT2, T2Records(Poisson(2000000, 0.05, 21)), 1e-6);
  TOfflineFCSResult r;
  FCSSettings(r, 1);
  ASSERT_TRUE(Recalc(wjf, r));
  EXPECT_GE(LastProgress, 50);  // reading covered 0..50, the last of 10 segments began at 95
  EXPECT_LT(LastProgress, 100);
  TRecalcCorrelationThread t;
  bool terminated = false;
  t.ChunkEvent(5, 10, terminated);
  EXPECT_EQ(t.Progress(), 75);
  EXPECT_FALSE(terminated);
  t.Terminate();
  t.ChunkEvent(9, 10, terminated);
  EXPECT_TRUE(terminated);
}

// --- antibunching ---------------------------------------------------------------------------------

std::vector<TBufferPhoton> ToBuffer(const std::vector<TPh>& photons) {
  std::vector<TBufferPhoton> out;
  for (const TPh& p : photons) out.push_back({p.Tag, static_cast<uint8_t>(p.Channel + 1), static_cast<uint16_t>(p.DTime)});
  return out;
}

TOfflineABResult ABSettings(int32_t n, float lagNs, float res) {
  TOfflineABResult r;
  r.NumCurvePoints = n;
  r.MaxLagTime = lagNs;
  r.GlobRes = res;
  r.ChanA.set(1);
  r.ChanB.set(2);
  return r;
}

// A photon list with antibunching settings on it (set A channel 1, set B channel 2).
struct TABRun {
  TList List;
  TOfflineABResult R;
  TABRun(const std::vector<TPh>& photons, int32_t n, float lagNs, float res, int32_t perBlock = kPhotonsPerBuffer)
      : List(ToBuffer(photons), perBlock), R(ABSettings(n, lagNs, res)) {
    R.PhotonBuffer = List.First;
    R.NumPhotons = List.Count;
  }
};

TEST_F(OfflineCorrelation, IndependentStreamsAntibunchToOneAndADeadTimeEmptiesTheShortDelays) {
  // 100 ps units, 2 Mcps in two channels over 0.1 s (about 200 pairs per 2 ns bin), in blocks
  // that the scans run across.
  std::vector<TPh> photons = Poisson(1000000000, 2e-4, 31, 2);
  {
    TABRun run(photons, 50, 100, 1e-10f, 3000);
    TOfflineABResult& r = run.R;
    ASSERT_TRUE(r.DoABCorrelation());
    ASSERT_EQ(r.yAA.size(), 100u);
    for (size_t c = 0; c < 100; ++c) EXPECT_NEAR(r.yAA[c], 1.0, 4 * r.yAAErr[c]) << c;
  }
  // No photon within 10 ns after another, whatever its channel.
  std::vector<TPh> dead;
  for (const TPh& p : photons)
    if (dead.empty() || p.Tag - dead.back().Tag >= 100) dead.push_back(p);
  TABRun run(dead, 50, 100, 1e-10f);
  TOfflineABResult& r = run.R;
  ASSERT_TRUE(r.DoABCorrelation());
  for (size_t c = 0; c < 100; ++c) {
    const double x = r.XAxis()[c];
    if (std::abs(x) < 10e-9) {
      EXPECT_EQ(r.yAA[c], 0.0) << x;
    } else if (std::abs(x) > 12e-9) {
      EXPECT_GT(r.yAA[c], 0.5) << x;
    }
  }
}

TEST_F(OfflineCorrelation, AntibunchingAxisBinsAndEdges) {
  {
    // 50 bins over 100 ns at 1 ps: bins of 2 ns centred at ±1, ±3, ... ±99 ns.
    TABRun run({{0, 0}, {0, 1}, {1000, 0}, {3500, 1}}, 50, 100, 1e-12f);
    TOfflineABResult& r = run.R;
    ASSERT_TRUE(r.DoABCorrelation());
    ASSERT_EQ(r.XAxis().size(), 100u);
    EXPECT_NEAR(r.XAxis()[0], -99e-9, 1e-15);  // GlobRes is single precision
    EXPECT_NEAR(r.XAxis()[50], 1e-9, 1e-15);
    EXPECT_NEAR(r.XAxis()[99], 99e-9, 1e-15);
    for (size_t c = 1; c < 100; ++c) EXPECT_NEAR(r.XAxis()[c] - r.XAxis()[c - 1], 2e-9, 1e-15);
    EXPECT_GT(r.yAA[50], 0);  // equal tags: bin 0, and 0 -> 1000 as well
    EXPECT_GT(r.yAA[49], 0);  // B at 0 -> A at 1000
    EXPECT_GT(r.yAA[51], 0);  // A at 1000 -> B at 3500: 2.5 ns
    EXPECT_EQ(r.GlobalLastTimeTag, 3500);
  }
  {
    // 30 bins of 3333 units: the longest delay is 30 bins (99,990 units), so a partner at
    // 99,995 is beyond it and not out of the histogram; one at 99,989 falls into the last bin.
    Log->Clear();
    TABRun run({{0, 0}, {99989, 1}, {99995, 1}}, 30, 100, 1e-12f);
    TOfflineABResult& r = run.R;
    ASSERT_TRUE(r.DoABCorrelation());
    EXPECT_EQ(Log->Count("bin out of range"), 0u);
    EXPECT_GT(r.yAA[59], 0);
    double rest = 0;
    for (size_t c = 30; c < 59; ++c) rest += r.yAA[c];
    EXPECT_EQ(rest, 0);
  }
  {
    // Tags that go backwards are logged and add nothing.
    Log->Clear();
    TABRun run({{100, 0}, {50, 1}, {150, 1}}, 10, 1, 1e-10f);
    TOfflineABResult& r = run.R;
    ASSERT_TRUE(r.DoABCorrelation());
    EXPECT_GE(Log->Count("timedist < 0 "), 1u);
  }
}

TEST_F(OfflineCorrelation, T3AntibunchingTakesTheMicroTimesAndEmptySetsAndStopsFail) {
  // Sync period 25 ns, micro time 25 ps: A at micro time 100 and B at 500 of the same sync are
  // 10 ns apart, not 0.
  TABRun run({{0, 0, 100}, {0, 1, 500}, {3, 0, 0}}, 10, 20, 25e-9f);
  TOfflineABResult& r = run.R;
  r.MicroResolution = 25e-12;
  ASSERT_TRUE(r.DoABCorrelation());
  for (size_t c = 10; c < 20; ++c) EXPECT_EQ(r.yAA[c] > 0, c == 15) << c;
  EXPECT_NEAR(r.XAxis()[15], 11e-9, 1e-18);

  r.yAA = {7};
  r.StopRequest = [] { return true; };
  EXPECT_FALSE(r.DoABCorrelation());
  EXPECT_EQ(r.yAA, std::vector<double>{7});

  Log->Clear();
  TOfflineABResult e = ABSettings(10, 20, 25e-9f);
  e.ChanB.reset();
  e.ChanB.set(9);
  e.PhotonBuffer = run.List.First;
  e.NumPhotons = run.List.Count;
  EXPECT_FALSE(e.DoABCorrelation());
  EXPECT_EQ(Log->Count("At Least on channel is empty. Nothing to correlate."), 1u);
}

}  // namespace
}  // namespace vsk
