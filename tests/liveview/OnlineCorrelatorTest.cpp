// The online correlator on PoCL's processor device: the lag axis and job lengths the tracer
// chooses, synthetic streams correlated live (uncorrelated, two-state, split into two sets), the
// pool's overload, the switch to filtered correlation, and the online fit's hand-over.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <random>
#include <thread>

#include "liveview/online/FCSTracer.h"
#include "liveview/online/OnlineFCSFit.h"
#include "liveview/online/OnlineFCSPool.h"
#include "tests/analysis/CorrelationPrograms.h"
#include "tests/foundation/Spread.h"
#include "tests/liveview/OnlineErrorBars.h"
#include "tests/platform/WaitUntil.h"

namespace vsk {
namespace {

using namespace onlinefcs;

constexpr double kUnit = 25e-9;  // a 40 MHz sync

// Photons go in as the engine hands them over.
class TTestTracer : public TFCSTracer {
 public:
  using TFCSTracer::GotOverflow;
  using TFCSTracer::GotPhoton;
};

class OnlineCorrelatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::StartCorrelationPrograms(); }
  static void WaitForPool() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!AllThreadsFinished() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(AllThreadsFinished());
  }
};

// A tracer of sets A (channel 1) and B (channel 2), 0.5 s slices and lags up to 5 ms.
std::unique_ptr<TTestTracer> MakeTracer(bool flcs = false) {
  auto t = std::make_unique<TTestTracer>();
  t->ChannelA.set(1);
  t->ChannelB.set(2);
  t->FDoFitting = false;
  t->SetMaxLagTime(0.005);
  t->SetIntegrationTime(0.5f);
  t->SetUseFLCS(flcs);
  t->PrepareRecording();
  t->SetHeaderValue("MeasDesc_GlobalResolution", 0, THeaderTypes{}, TVarValue(kUnit));
  EXPECT_TRUE(t->InitFCS(T3, 1 / kUnit, 0));
  return t;
}

// Feeds a stream of `seconds` whose photons arrive at `rate(t)` (per second, at most maxRate)
// by thinning; each photon goes to A, B or, when split, either at random.
template <class Rate>
void Feed(TTestTracer& t, double seconds, double maxRate, Rate rate, bool split, uint32_t seed,
          std::vector<TBufferPhoton>* keep = nullptr) {
  const int32_t dtime = 100;
  std::mt19937_64 gen(seed);
  std::exponential_distribution<double> gap(maxRate);
  std::uniform_real_distribution<double> u(0, 1);
  for (double s = gap(gen); s < seconds; s += gap(gen)) {
    if (u(gen) * maxRate > rate(s)) continue;
    const int32_t ch = split ? (u(gen) < 0.5 ? 1 : 2) : 1 + static_cast<int32_t>(u(gen) < 0.5);
    t.GotPhoton(static_cast<int64_t>(s / kUnit), dtime, ch);
    if (keep)
      keep->push_back(
          {static_cast<int64_t>(s / kUnit), static_cast<uint8_t>(ch), static_cast<uint16_t>(dtime)});
  }
}

struct TAveraged {
  std::vector<double> Lag, AA, BB, AB, SdAA, SdAB;
  int32_t Curves = 0;
};

TAveraged Averaged(TOnlineFCSResult& ofr) {
  std::lock_guard lock(ofr.CurveLock);
  TAveraged a;
  a.Curves = ofr.NumCurves;
  for (size_t i = 0; i < ofr.FinalCurve.size(); ++i) {
    a.Lag.push_back(ofr.RealXAxis[i] * 1e-3);
    a.AA.push_back(ofr.FinalCurve[i].AA / ofr.NumCurves);
    a.BB.push_back(ofr.FinalCurve[i].BB / ofr.NumCurves);
    a.AB.push_back(ofr.FinalCurve[i].AB / ofr.NumCurves);
    a.SdAA.push_back(ofr.FinalSTD[i].AA);
    a.SdAB.push_back(ofr.FinalSTD[i].AB);
  }
  return a;
}

// The false-failure rate of each statistical check below: a sound correlator fails it in no more
// than this share of runs.
constexpr double kFalseFailures = 1e-4;

// The most points of `counted` beyond three of their error bars that a sound correlator leaves in
// no more than kFalseFailures of runs, the points taken as independent.
int AllowedBeyondThreeErrorBars(int counted, int32_t curves) {
  return test::BinomialUpperCount(counted, test::OnlineShareBeyond(3, curves), kFalseFailures);
}

TEST_F(OnlineCorrelatorTest, LagAxisAndJobLengthFollowTheSettings) {
  struct TCase {
    double Unit;
    int32_t NSub, Points;
  };
  for (const TCase c : {TCase{25e-9, 20, 418}, TCase{12.5e-9, 18, 397}}) {
    TFCSTracer t;
    t.SetIntegrationTime(1);
    ASSERT_TRUE(t.InitFCS(T3, 1 / c.Unit, 0)) << t.LastError();
    EXPECT_EQ(t.NSub(), c.NSub) << c.Unit;
    EXPECT_EQ(t.OFR()->NumCurvePoints, c.Points) << c.Unit;
    EXPECT_EQ(t.CurveLength(), c.Points - 1);
    EXPECT_EQ(t.OFR()->XAxis[c.NSub - 1], 1);
    EXPECT_EQ(t.OFR()->XAxis[c.NSub], 2);
    EXPECT_NEAR(t.OFR()->RealXAxis[0], 1.5 * c.Unit * 1000, 1e-9);
  }
  for (const auto& [time, chunks] : {std::pair{1.0f, 2}, {0.1f, 11}, {0.4f, 4}}) {
    TFCSTracer t;
    t.SetIntegrationTime(time);
    EXPECT_EQ(t.ChunksNeeded, chunks) << time;
  }
  TFCSTracer t;
  t.SetIntegrationTime(1);
  t.SetMaxLagTime(2.5);
  t.PrepareRecording();
  EXPECT_EQ(t.ChunksNeeded, 4);
}

TEST(OnlineCoarseWidth, FirstCoarsenedBinsHoldEnoughPairsAtTheLeastPairWork) {
  // Jobs of two 1 s slices of 25 ns units at A + B rates split evenly: the width halves the
  // automatic one where that one has just doubled (a mean photon distance a little above 4 units
  // at 10 M photons/s) and its first coarsened bins hold enough pairs, but not below 4 units;
  // slow streams widen, eight times the automatic width at most.
  const int64_t second = 40000000;
  struct {
    const char* Name;
    int64_t Records;
    double nA, nB;
    int64_t Width;
  } cases[] = {{"10 M/s, just above 4 units apart", 19999000, 5e6, 5e6, 8},
               {"10 M/s, just below 4 units apart", 20001000, 5e6, 5e6, 8},
               {"15 M/s", 30000000, 7.5e6, 7.5e6, 4},
               {"20 M/s: not half the automatic 4 units", 40000000, 1e7, 1e7, 4},
               {"30 M/s", 60000000, 1.5e7, 1.5e7, 4},
               {"5 M/s", 10000000, 2.5e6, 2.5e6, 32},
               {"1 M/s", 2000000, 5e5, 5e5, 1024},
               {"the sparser set decides", 20000000, 9e6, 1e6, 64},
               {"one set empty", 20000000, 5e6, 0, 8},
               {"no weight: the automatic width", 19999000, 0, 0, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(JobCoarseWidth(c.Records, 2 * second, c.nA, c.nB, second), c.Width);
  }
}

TEST_F(OnlineCorrelatorTest, StartIsRefusedWithoutTimeUnitOrReachableLag) {
  TFCSTracer t;
  EXPECT_FALSE(t.InitFCS(T3, 0, 1e-12));
  EXPECT_NE(t.LastError().find("sync rate"), std::string::npos);
  // A maximum lag of a few units: no axis of 400 points falls short of it, the search ends.
  t.SetMaxLagTime(100e-9);
  EXPECT_FALSE(t.InitFCS(T3, 1 / kUnit, 0));
  EXPECT_EQ(t.OFR()->NumCurvePoints, 0);
  // T2 takes the base resolution and never filters.
  t.SetMaxLagTime(1);
  t.SetUseFLCS(true);
  ASSERT_TRUE(t.InitFCS(T2, 0, 1e-12));
  EXPECT_FALSE(t.UseFLCS());
  EXPECT_DOUBLE_EQ(t.OFR()->LocalGlobRes, 1e-12);
}

TEST_F(OnlineCorrelatorTest, TimeMarksBeyondTheCapacityLandInTheLastSlot) {
  TMeasureTime m(10);
  m.Start();
  for (int i = 0; i < 12; ++i) m.TakeTime();
  EXPECT_EQ(m.CurTime, 9);
  const std::string s = m.GetDistancesString();
  size_t marks = 0;
  for (size_t p = s.find(" ms"); p != std::string::npos; p = s.find(" ms", p + 1)) ++marks;
  EXPECT_EQ(marks, 9u);
  EXPECT_EQ(s.rfind("Distances:", 0), 0u);
}

TEST_F(OnlineCorrelatorTest, UncorrelatedStreamGivesZeroWithinItsDeviation) {
  auto t = MakeTracer();
  t->OFR()->DoFit = true;  // and the fit after every job
  t->GPUFit()->UseA = true;
  Feed(
      *t, 4.0, 2e5, [](double) { return 2e5; }, false, 1);
  t->FinishRecording(0);
  WaitForPool();
  const TAveraged a = Averaged(*t->OFR());
  ASSERT_GE(a.Curves, 4);
  int outside = 0, counted = 0;
  for (size_t i = 0; i < a.AA.size(); ++i) {
    ++counted;
    outside += std::abs(a.AA[i]) > 3 * a.SdAA[i];
  }
  const int allowed = AllowedBeyondThreeErrorBars(counted, a.Curves);
  std::cout << "[ FIGURES  ] " << outside << " of " << counted << " lags beyond three error bars of "
            << a.Curves << " curves, " << allowed << " would fail\n";
  EXPECT_LT(outside, allowed) << "of " << counted;
  std::lock_guard lock(t->OFR()->CurveLock);
  EXPECT_EQ(t->OFR()->CurrentG0s.size(), static_cast<size_t>(a.Curves));
  EXPECT_EQ(t->OFR()->CurveCrc, static_cast<uint32_t>(a.Curves));
  EXPECT_GT(t->OFR()->NumPhotonsA, 0);
  ASSERT_EQ(t->GPUFit()->GPUFitsave.size(), 1u);
  ASSERT_TRUE(t->GPUFit()->GPUFitsave[0]);
  // The curve is zero within its errors: the fit after every job shows it without a fit.
  const TCorrelationNoise& noise = DisplayNoise(t->GPUFit()->GPUFitsave[0].get());
  EXPECT_FALSE(noise.AboveNoise) << noise.Significance << " over " << noise.Points << " points";
  EXPECT_FALSE(t->GPUFit()->GPUFitsave[0]->IsCalculated());
}

// The offline correlation of photons on the online lag axis of `points` points up to `maxLagMs`.
bool OfflineOf(const std::vector<TBufferPhoton>& kept, int32_t points, float maxLagMs,
               TOfflineFCSResult& off) {
  off.ChanA.set(1);
  off.ChanB.set(2);
  off.NumCurvePoints = points;
  off.MaxLagTime = maxLagMs;
  off.GlobRes = static_cast<float>(kUnit);
  off.PrepareSettings();
  PPhotonBuffer first = nullptr, cur = nullptr;
  for (const TBufferPhoton& p : kept) {
    if (!cur || cur->Index >= kPhotonsPerBuffer) {
      auto* b = new TPhotonBuffer;
      (cur ? cur->Next : first) = b;
      cur = b;
    }
    cur->Photons[static_cast<size_t>(cur->Index++)] = p;
  }
  off.PhotonBuffer = first;
  off.NumPhotons = static_cast<int64_t>(kept.size());
  off.GlobalLastTimeTag = kept.back().TimeTag;
  const bool done = TOfflineFCSResult::DoFLCSCorrelation(off, {}, {}, {});
  FreePhotonBuffers(first);
  return done;
}

// The offline correlation counts the online one's bins.
void ExpectTheOnlineLags(const TAveraged& a, const TOfflineFCSResult& off) {
  ASSERT_EQ(off.FxAxis.size(), a.Lag.size());
  for (size_t i = 0; i < a.Lag.size(); ++i) ASSERT_NEAR(off.FxAxis[i] * 1e-3, a.Lag[i], 1e-6 * a.Lag[i]) << i;
}

// The bound, in error bars, of each of `checks` comparisons of an online point with what stands
// beside it, so that all of them hold but in kFalseFailures of runs however they hang together.
// Beside an offline point the bars are both curves' together, and the offline ones the spread of
// at most 20 segments: the fewer degrees of freedom of the two.
double OwnBound(const TAveraged& a, size_t checks) {
  return test::OnlineErrorBarsAt(kFalseFailures / static_cast<double>(checks), a.Curves);
}
double BesideOfflineBound(const TAveraged& a, size_t checks) {
  return test::OnlineErrorBarsAt(kFalseFailures / static_cast<double>(checks), std::min(a.Curves, 20));
}

TEST_F(OnlineCorrelatorTest, TwoStateStreamDecaysAtTheSumOfItsRates) {
#if defined(VSK_SANITIZED_BUILD)
  // Statistics of a long stream through the correlator, whose threads and memory the other tests
  // of this program check on shorter ones: the same arithmetic in every build, minutes under a
  // sanitizer.
  GTEST_SKIP() << "the two-state stream's decay is checked in the default build";
#endif
  auto t = MakeTracer();
  std::vector<TBufferPhoton> kept;
  // Switching on and off at 1000/s each: the intensity is a telegraph signal, and every photon
  // goes to A or B at random, so the cross-correlation equals the autocorrelation.
  std::mt19937_64 gen(7);
  std::exponential_distribution<double> dwell(1000);
  std::vector<double> switches{0};
  while (switches.back() < 10.0) switches.push_back(switches.back() + dwell(gen));
  Feed(
      *t, 10.0, 5e5,
      [&](double s) {
        const size_t k =
            static_cast<size_t>(std::upper_bound(switches.begin(), switches.end(), s) - switches.begin());
        return k % 2 ? 5e5 : 0.0;
      },
      true, 2, &kept);
  t->FinishRecording(0);
  WaitForPool();
  const TAveraged a = Averaged(*t->OFR());
  ASSERT_GE(a.Curves, 4);

  // The offline correlation of the same photons on the same lag axis.
  TOfflineFCSResult off;
  ASSERT_TRUE(OfflineOf(kept, 400, 5.0f, off));
  ExpectTheOnlineLags(a, off);
  if (HasFatalFailure()) return;

  // Each point against the planted curve, AB against AA (the bars of both, which lie closer
  // together than independent ones would), and both against the offline points of the same bins.
  std::vector<size_t> lags;
  for (size_t i = 0; i < a.AA.size(); ++i)
    if (a.Lag[i] >= 10e-6 && a.Lag[i] <= 2e-3) lags.push_back(i);
  ASSERT_GT(lags.size(), 50u);
  const double own = OwnBound(a, 4 * lags.size()), beside = BesideOfflineBound(a, 4 * lags.size());
  double worst[4] = {};
  for (const size_t i : lags) {
    const double expected = std::exp(-2000 * a.Lag[i]);
    const double bars[4] = {a.SdAA[i], std::hypot(a.SdAA[i], a.SdAB[i]), std::hypot(a.SdAA[i], off.yAAErr[i]),
                            std::hypot(a.SdAB[i], off.yABErr[i])};
    const double apart[4] = {a.AA[i] - expected, a.AB[i] - a.AA[i], a.AA[i] - off.yAA[i], a.AB[i] - off.yAB[i]};
    for (int k = 0; k < 4; ++k) worst[k] = std::max(worst[k], std::abs(apart[k]) / bars[k]);
    EXPECT_LE(std::abs(apart[0]), own * bars[0]) << "AA against the planted curve at " << a.Lag[i] << " s";
    EXPECT_LE(std::abs(apart[1]), own * bars[1]) << "AB against AA at " << a.Lag[i] << " s";
    EXPECT_LE(std::abs(apart[2]), beside * bars[2]) << "AA against the offline AA at " << a.Lag[i] << " s";
    EXPECT_LE(std::abs(apart[3]), beside * bars[3]) << "AB against the offline AB at " << a.Lag[i] << " s";
  }
  std::cout << "[ FIGURES  ] " << a.Curves << " curves, in error bars at most: " << worst[0]
            << " from the planted curve, " << worst[1] << " AB from AA (bound " << own << "), " << worst[2]
            << " and " << worst[3] << " from the offline AA and AB (bound " << beside << ")\n";
}

// A count rate that is 1.5 or 0.5 times its mean in turns of one 0.5 s slice: over the run the
// photons correlate as a²(1 - 2τ/P) with a = 0.5 and P the slice, which both correlators give
// only when they normalise by the run's intensities (each slice's own rate would hide it). Each
// correlator is held to the curve of the photons it takes: over slices k of a_k photons of A and
// b_k of B, a share x = τ/P of a slice's partners lying in the next one (a'_k = (1 - x) a_k +
// x a_k+1, none after the last slice), K Σ (a_k b'_k + b_k a'_k) / (Σ a_k Σ b'_k + Σ b_k Σ a'_k) - 1,
// so that what is left is the noise of the pairs. The offline correlation takes all twelve slices,
// as many of each rate; the online one the slices its jobs began with (the last ones start none),
// an odd number of them, which lifts its curve to about 0.28 at short lags.
TEST_F(OnlineCorrelatorTest, ARateThatChangesFromSliceToSliceCorrelatesOverTheRun) {
  constexpr double kSlice = 0.5;
  auto t = MakeTracer();
  std::vector<TBufferPhoton> kept;
  Feed(
      *t, 6.0, 3e5, [](double s) { return static_cast<int64_t>(s / kSlice) % 2 ? 3e5 : 1e5; }, true, 5, &kept);
  t->FinishRecording(0);
  WaitForPool();
  const TAveraged a = Averaged(*t->OFR());
  ASSERT_GE(a.Curves, 6);
  TOfflineFCSResult off;
  ASSERT_TRUE(OfflineOf(kept, 400, 5.0f, off));
  ExpectTheOnlineLags(a, off);
  if (HasFatalFailure()) return;

  std::vector<double> sliceA(12), sliceB(12);
  for (const TBufferPhoton& p : kept) {
    const auto k = std::min<size_t>(static_cast<size_t>(static_cast<double>(p.TimeTag) * kUnit / kSlice), 11);
    (p.Channel == 1 ? sliceA : sliceB)[k] += 1;
  }
  auto curve = [&](size_t slices, double x) {
    double products = 0, a0 = 0, b0 = 0, a1 = 0, b1 = 0;
    for (size_t k = 0; k < slices; ++k) {
      const double nextA = k + 1 < sliceA.size() ? sliceA[k + 1] : 0, nextB = k + 1 < sliceB.size() ? sliceB[k + 1] : 0;
      const double pa = (1 - x) * sliceA[k] + x * nextA, pb = (1 - x) * sliceB[k] + x * nextB;
      products += sliceA[k] * pb + sliceB[k] * pa;
      a0 += sliceA[k], b0 += sliceB[k], a1 += pa, b1 += pb;
    }
    return static_cast<double>(slices) * products / (a0 * b1 + b0 * a1) - 1;
  };
  // The online points against their slices' curve and against the offline points of their bins,
  // within their error bars; the offline points against their slices' curve within their own bars,
  // the spread of 20 segments, which the rate's turns between the segments make wide here (some
  // 0.03, against the online bars' 5e-4 to 1e-2). The offline curve's own pairs across its
  // segments' ends, and its normalisation at the run's ends, are held to a direct pair count in
  // the offline correlation's tests (taking the run's mean rate for them put it some 0.0065 below
  // its slices' curve at 4.5 ms here, twelve online bars).
  std::vector<size_t> lags;
  for (size_t i = 0; i < a.AB.size(); ++i)
    if (a.Lag[i] >= 10e-6 && a.Lag[i] <= 5e-3) lags.push_back(i);
  ASSERT_GT(lags.size(), 50u);
  const double own = OwnBound(a, 3 * lags.size()), beside = BesideOfflineBound(a, 3 * lags.size());
  const double offline = test::StudentQuantile(kFalseFailures / static_cast<double>(3 * lags.size()), 19);
  double worst[3] = {};
  for (const size_t i : lags) {
    const double x = a.Lag[i] / kSlice, online = curve(static_cast<size_t>(a.Curves), x), all = curve(12, x);
    const double bars[3] = {a.SdAB[i], std::hypot(a.SdAB[i], off.yABErr[i]), off.yABErr[i]};
    const double apart[3] = {a.AB[i] - online, a.AB[i] - off.yAB[i], off.yAB[i] - all};
    for (int k = 0; k < 3; ++k) worst[k] = std::max(worst[k], std::abs(apart[k]) / bars[k]);
    EXPECT_LE(std::abs(apart[0]), own * bars[0]) << "AB against its slices' curve at " << a.Lag[i] << " s";
    EXPECT_LE(std::abs(apart[1]), beside * bars[1]) << "AB against the offline AB at " << a.Lag[i] << " s";
    EXPECT_LE(std::abs(apart[2]), offline * bars[2]) << "the offline AB against its slices' curve at " << a.Lag[i]
                                                     << " s";
    EXPECT_NEAR(all, 0.25 * (1 - 2 * x), 0.01) << "the offline slices' curve against the planted one";
  }
  std::cout << "[ FIGURES  ] " << a.Curves << " curves, in error bars at most: " << worst[0]
            << " from its slices' curve (bound " << own << "), " << worst[1] << " from the offline AB (bound "
            << beside << "), the offline AB " << worst[2] << " from its slices' curve (bound "
            << offline << ")\n";
}

// The raw records of the TCSPC unit for a Poisson stream of sets A and B (channel fields 0 and
// 1) at 25 ns units up to `photonsUntil` s, then overflows alone up to `until` s.
std::vector<uint32_t> Records(bool t2, double rate, double photonsUntil, double until, uint32_t seed) {
  const uint64_t wrap = t2 ? (uint64_t{1} << 25) : 1024;
  std::vector<uint32_t> out;
  std::mt19937_64 gen(seed);
  std::exponential_distribution<double> gap(rate * kUnit);
  uint64_t base = 0;
  auto pass = [&](uint64_t tag) {
    for (; tag >= base + wrap; base += wrap) out.push_back(0x80000000u | (63u << 25) | 1u);
  };
  for (double x = gap(gen); x < photonsUntil / kUnit; x += gap(gen)) {
    const auto tag = static_cast<uint64_t>(x);
    pass(tag);
    const uint32_t channel = static_cast<uint32_t>(gen() & 1);
    out.push_back(channel << 25 | (t2 ? 0u : 100u << 10) | static_cast<uint32_t>(tag - base));
  }
  pass(static_cast<uint64_t>(until / kUnit));
  return out;
}

TEST_F(OnlineCorrelatorTest, RecordsOfBothModesGoThroughTheDecoder) {
  for (const bool t2 : {false, true}) {
    auto t = MakeTracer();
    t->SetRecordFormat(t2 ? kRecordFormatGVT2 : kRecordFormatGVT3);
    if (t2) {
      ASSERT_TRUE(t->InitFCS(T2, 0, kUnit));
    }
    std::vector<uint32_t> records = Records(t2, 2e5, 3.2, 3.2, 30);
    for (size_t first = 0; first < records.size(); first += 65536) {
      TMemBlock block{static_cast<int32_t>(std::min<size_t>(65536, records.size() - first)), 0,
                      records.data() + first};
      t->GotBlock(&block);
    }
    t->FinishRecording(0);
    WaitForPool();
    EXPECT_EQ(t->NumPhotons(), t->ChannelCounts(1) + t->ChannelCounts(2));
    const TAveraged a = Averaged(*t->OFR());
    EXPECT_EQ(a.Curves, 4) << t2;  // slices 0 ... 3 of seven; the last three are held
    int outside = 0;
    for (size_t i = 0; i < a.AA.size(); ++i) outside += std::abs(a.AA[i]) > 3 * a.SdAA[i];
    const int counted = static_cast<int>(a.AA.size());
    EXPECT_LT(outside, AllowedBeyondThreeErrorBars(counted, a.Curves)) << "of " << counted << (t2 ? " in T2" : " in T3");
  }
}

TEST_F(OnlineCorrelatorTest, OverflowsOfAPauseStartTheJobsOfTheTimePassed) {
  auto t = MakeTracer();
  t->SetRecordFormat(kRecordFormatGVT3);
  std::vector<uint32_t> records = Records(false, 1e5, 1.2, 4.0, 31);
  TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
  t->GotBlock(&block);
  t->FinishRecording(0);
  WaitForPool();
  // Slices 0 ... 2 hold photons; the overflows up to 4 s hand over their jobs (and empty ones).
  EXPECT_EQ(Averaged(*t->OFR()).Curves, 3);
  EXPECT_EQ(t->NumPseudoPixel, t->ChunksNeeded);
}

TEST_F(OnlineCorrelatorTest, JobsCorrelateWhatTheyHaveAndSkipEmptySlices) {
  // The first slices are empty (the first photon comes late): they reach the pool as jobs
  // without photons, which change nothing; the tracer drops photons outside both sets.
  auto t = MakeTracer();
  t->GotPhoton(static_cast<int64_t>(1.6 / kUnit), 5, 9);
  EXPECT_EQ(t->NumPseudoPixel, 0);
  Feed(
      *t, 3.1, 1e5, [](double s) { return s > 1.6 ? 1e5 : 0.0; }, false, 3);
  t->FinishRecording(0);
  WaitForPool();
  const TAveraged a = Averaged(*t->OFR());
  // Slices 0 ... 2 are empty; slice 3 is the first with photons, and the last three are held.
  EXPECT_EQ(a.Curves, 1);
  std::lock_guard lock(t->OFR()->CurveLock);
  EXPECT_EQ(t->OFR()->CurveCrc, 1u);
}

TEST_F(OnlineCorrelatorTest, GapsBeyondThirtyTwoBitsKeepTheirLength) {
  TOnlineFCSResult ofr;
  {
    std::lock_guard lock(ofr.CurveLock);
    ofr.ConfigureFCS({1, 35, kUnit});  // bin i holds the delays (2^i - 1, 2^(i+1) - 1]
    ofr.CreateXAxis(kUnit);
  }
  ofr.MeasT = 1e12;  // so that one pair in a bin 2^32 wide stands out of the float curve
  PPseudoPixel p = NewPseudoPixel();
  const int64_t delay = (int64_t{3} << 31);  // bin 32; clipped to 32 bits it would be bin 31
  p->Data->Photons[0] = {0, 1, 0};
  p->Data->Photons[1] = {delay, 1, 0};
  p->Data->Index = 2;
  p->NumPhotons = 2;
  TCorrelationScratch scratch;
  DoFLCSCorrelate(scratch, p, 1, 0, ofr);
  ReleasePseudoPixel(p);
  std::lock_guard lock(ofr.CurveLock);
  ASSERT_EQ(ofr.NumCurves, 1);
  EXPECT_GT(ofr.CurrentCurve[32].AA, -1.0f);
  EXPECT_FLOAT_EQ(ofr.CurrentCurve[31].AA, -1.0f);
}

// A correlator of `points` lag points, bin i holding the delays (2^i - 1, 2^(i+1) - 1], over a
// measurement `measT` units long.
void ConfigureDoublingLags(TOnlineFCSResult& ofr, int32_t points, double measT) {
  {
    std::lock_guard lock(ofr.CurveLock);
    ofr.ConfigureFCS({1, points, kUnit});
    ofr.CreateXAxis(kUnit);
  }
  ofr.MeasT = measT;
}

// The curve of one job on slice p of `photons` photons alone; the slice is released.
decltype(TOnlineFCSResult::CurrentCurve) CorrelateSlice(TOnlineFCSResult& ofr, PPseudoPixel p,
                                                        size_t photons) {
  p->NumPhotons = static_cast<int64_t>(photons);
  TCorrelationScratch scratch;
  DoFLCSCorrelate(scratch, p, 1, 0, ofr);
  ReleasePseudoPixel(p);
  std::lock_guard lock(ofr.CurveLock);
  EXPECT_EQ(ofr.NumCurves, 1);
  return ofr.CurrentCurve;
}

TEST_F(OnlineCorrelatorTest, BlocksOfAFreedSliceComeBackEmpty) {
  // The blocks of a freed slice go to the slices after it: they come back empty and unlinked, and
  // none of their old photons is staged again.
  auto curve = [](const std::vector<TBufferPhoton>& photons, int32_t perBlock) {
    TOnlineFCSResult ofr;
    ConfigureDoublingLags(ofr, 20, 1e6);
    PPseudoPixel p = NewPseudoPixel();
    EXPECT_EQ(p->Data->Index, 0);
    EXPECT_EQ(p->Data->Next, nullptr);
    TPhotonBuffer* block = p->Data;
    for (const TBufferPhoton& ph : photons) {
      if (block->Index == perBlock) {
        block = block->Next = NewPhotonBuffer();
        EXPECT_EQ(block->Index, 0);
        EXPECT_EQ(block->Next, nullptr);
      }
      block->Photons[static_cast<size_t>(block->Index++)] = ph;
    }
    return CorrelateSlice(ofr, p, photons.size());
  };
  // A dense slice over three full blocks and part of a fourth, then a sparse one on its blocks.
  std::vector<TBufferPhoton> dense, sparse = {{0, 1, 0}, {3, 1, 0}, {40, 3, 0}, {41, 2, 0}, {900, 1, 0}};
  for (int64_t t = 0; t < 3 * kPhotonsPerBuffer + 17; ++t) dense.push_back({2 * t, 3, 0});
  const auto before = curve(sparse, kPhotonsPerBuffer);
  curve(dense, kPhotonsPerBuffer);
  const auto after = curve(sparse, 2);  // three blocks of the freed ones
  ASSERT_EQ(after.size(), before.size());
  for (size_t g = 0; g < before.size(); ++g) {
    EXPECT_EQ(after[g].AA, before[g].AA) << "lag point " << g;
    EXPECT_EQ(after[g].AB, before[g].AB) << "lag point " << g;
  }
}

TEST_F(OnlineCorrelatorTest, BlockBordersChangeNoStagedRecord) {
  // The photon blocks of a slice are staged side by side: a gap beyond 32 bits or a photon
  // earlier than the one before it at a block's border stages as within one block.
  const int64_t delay = (int64_t{3} << 31);
  const std::vector<TBufferPhoton> photons = {{0, 1, 0},         {5, 1, 0},         {delay, 1, 0},
                                              {delay - 3, 1, 0}, {delay + 7, 1, 0}, {delay + 9, 1, 0}};
  auto curve = [&](size_t split) {
    TOnlineFCSResult ofr;
    ConfigureDoublingLags(ofr, 35, 1e12);
    PPseudoPixel p = NewPseudoPixel();
    TPhotonBuffer* block = p->Data;
    for (size_t i = 0; i < photons.size(); ++i) {
      if (i == split) block = block->Next = new TPhotonBuffer;
      block->Photons[static_cast<size_t>(block->Index++)] = photons[i];
    }
    return CorrelateSlice(ofr, p, photons.size());
  };
  const auto whole = curve(photons.size());
  ASSERT_EQ(whole.size(), 35u);
  EXPECT_GT(whole[32].AA, -1.0f);
  struct {
    const char* Name;
    size_t Split;
  } cases[] = {
      {"the long gap at the border", 2}, {"an earlier photon first in a block", 3}, {"one photon first", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto split = curve(c.Split);
    ASSERT_EQ(split.size(), whole.size());
    for (size_t g = 0; g < whole.size(); ++g) EXPECT_EQ(split[g].AA, whole[g].AA) << "lag point " << g;
  }
}

TEST_F(OnlineCorrelatorTest, DeviationIsSmoothedAboutItsOwnPoint) {
  TOnlineFCSResult ofr;
  {
    std::lock_guard lock(ofr.CurveLock);
    ofr.ConfigureFCS({4, 24, kUnit});
    ofr.CreateXAxis(kUnit);
    // Earlier jobs left a deviation at point 10 alone; this job has no photon of A to add.
    ofr.TempCurve[10].Var1AccuA = 1e6;
    ofr.TempCurve[10].NumShiftCurveA = 1;
  }
  PPseudoPixel p = NewPseudoPixel();
  for (int32_t i = 0; i < 100; ++i) p->Data->Photons[static_cast<size_t>(i)] = {i * 3, 2, 0};
  p->Data->Index = 100;
  p->NumPhotons = 100;
  TCorrelationScratch scratch;
  DoFLCSCorrelate(scratch, p, 1, 0, ofr);
  ReleasePseudoPixel(p);
  std::lock_guard lock(ofr.CurveLock);
  ASSERT_EQ(ofr.NumCurves, 1);
  for (const auto& [i, expected] : {std::pair{8, 0.0f}, {9, 250.0f}, {10, 500.0f}, {11, 250.0f}, {12, 0.0f}})
    EXPECT_FLOAT_EQ(ofr.FinalSTD[static_cast<size_t>(i)].AA, expected) << i;
}

TEST_F(OnlineCorrelatorTest, SlicesOutliveEveryJobThatReadsThem) {
  // The tracer goes while its last jobs still read the slices after their first: each slice
  // stays until its last reader lets go (the address sanitizer sees any read after the free).
  for (int round = 0; round < 2; ++round) {
    auto t = MakeTracer();
    Feed(
        *t, 3.2, 1e5, [](double) { return 1e5; }, false, 20 + static_cast<uint32_t>(round));
    t.reset();
  }
  WaitForPool();
}

TEST_F(OnlineCorrelatorTest, EleventhJobWaitsForAWorkerAndMarksTheOverload) {
  ASSERT_TRUE(AllThreadsFinished());
  ASSERT_GE(PoolThreadCount(), 10);
  TOnlineFCSResult ofr;
  ofr.FCSFitGPU = std::make_unique<TFCSGPUFitResult>();
  {
    std::lock_guard lock(ofr.CurveLock);
    ofr.ConfigureFCS({4, 16, kUnit});
  }
  auto job = [] {
    PPseudoPixel p = NewPseudoPixel();
    for (int32_t i = 0; i < 100; ++i) p->Data->Photons[static_cast<size_t>(i)] = {i * 7, 1, 0};
    p->Data->Index = 100;
    p->NumPhotons = 100;
    return p;
  };
  std::atomic<bool> eleventhStarted{false};
  std::thread eleventh;
  {
    // The jobs cannot reach the device while the lock is held, so every worker stays busy.
    std::lock_guard gpu(GPULock());
    for (int i = 0; i < PoolThreadCount(); ++i) {
      PPseudoPixel p = job();
      StartThread(p, 1, &ofr);
      ReleasePseudoPixel(p);
    }
    EXPECT_FALSE(AllThreadsFinished());
    EXPECT_FALSE(ofr.FCSFitGPU->IsOverloadedShutDown);
    eleventh = std::thread([&] {
      PPseudoPixel p = job();
      StartThread(p, 1, &ofr);
      ReleasePseudoPixel(p);
      eleventhStarted = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!ofr.FCSFitGPU->IsOverloadedShutDown && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(ofr.FCSFitGPU->IsOverloadedShutDown);
    EXPECT_FALSE(eleventhStarted);
  }
  eleventh.join();
  WaitForPool();
  std::lock_guard lock(ofr.CurveLock);
  EXPECT_EQ(ofr.NumCurves, PoolThreadCount() + 1);
}

TEST_F(OnlineCorrelatorTest, FilterComesFromTheHistogramOnce) {
  // A 2 ns decay over 1000 bins of 20 ps, half of the photons a flat background.
  TOnlineFCSResult ofr;
  {
    std::lock_guard lock(ofr.CurveLock);
    ofr.ConfigureFCS({4, 16, kUnit});
  }
  const double photons = 2e6, bins = 1000, tau = 100, background = photons / 2 / bins;
  for (size_t i = 0; i < 1000; ++i)
    ofr.OverAllHistogram[i] = static_cast<int32_t>(std::lround(
        background + photons / 2 * (std::exp(-static_cast<double>(i) / tau) - std::exp(-(i + 1.0) / tau))));
  EXPECT_TRUE(ofr.CalcFLCSFilters(0, 100));
  ASSERT_EQ(ofr.FLCSState(), fsFLCS);
  EXPECT_NEAR(static_cast<double>(ofr.FLCSBackground), background, 0.1 * background);
  const auto filter = ofr.Filter();
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->size(), 995u);
  EXPECT_EQ(filter->back(), 0);
  EXPECT_GT((*filter)[0], 0);    // the decay's filter weighs its early photons up
  EXPECT_LT((*filter)[990], 0);  // and the background's bins down
  // Once the filter is in use a second calculation changes nothing.
  ofr.OverAllHistogram.assign(65536, 500);
  EXPECT_TRUE(ofr.CalcFLCSFilters(0, 100));
  EXPECT_EQ(ofr.Filter(), filter);
  // Fewer than 25 bins up to the last filled one: no filter.
  TOnlineFCSResult shortOne;
  shortOne.OverAllHistogram.assign(65536, 0);
  shortOne.OverAllHistogram[20] = 100;
  EXPECT_FALSE(shortOne.CalcFLCSFilters(0, 100));
  EXPECT_EQ(shortOne.FLCSState(), fsFCS);
}

TEST_F(OnlineCorrelatorTest, FilteredCorrelationStartsAfterFiveJobs) {
  auto t = MakeTracer(true);
  ASSERT_TRUE(t->UseFLCS());
  std::mt19937 gen(5);
  std::exponential_distribution<double> decay(1 / 100.0);
  std::uniform_int_distribution<int32_t> flat(0, 999);
  std::mt19937_64 arrivals(11);
  std::exponential_distribution<double> gap(1e5);
  int slice = 0;
  for (double s = gap(arrivals); s < 7.0; s += gap(arrivals)) {
    // One job at a time, so each sees the ones before it finished.
    if (static_cast<int>(s / 0.5) != slice) {
      slice = static_cast<int>(s / 0.5);
      WaitForPool();
    }
    const int32_t d = gen() % 2 ? flat(gen) : std::min<int32_t>(static_cast<int32_t>(decay(gen)), 999);
    t->GotPhoton(static_cast<int64_t>(s / kUnit), d, 1 + static_cast<int32_t>(gen() % 2));
  }
  t->FinishRecording(0);
  WaitForPool();
  TOnlineFCSResult& ofr = *t->OFR();
  EXPECT_EQ(ofr.FLCSState(), fsFLCS);
  std::lock_guard lock(ofr.CurveLock);
  EXPECT_GE(ofr.NumCurvesfcs, 5);
  EXPECT_GE(ofr.NumCurvesflcs, 1);
  EXPECT_EQ(ofr.NumCurves, ofr.NumCurvesflcs);
  EXPECT_EQ(ofr.NumCurvesfcs, 5);
  EXPECT_TRUE(ofr.FLCSFitready);
  // Half of the photons spread over 1000 bins: the background of the histogram per bin.
  double all = 0;
  for (size_t i = 0; i < 1000; ++i) all += ofr.OverAllHistogram[i];
  EXPECT_GT(ofr.FLCSBackground, 0);
  EXPECT_LT(static_cast<double>(ofr.FLCSBackground), 0.5 * all / 1000);  // found early, from fewer photons
}

// The fit state after passes over a synthetic diffusion curve.
class OnlineFitTest : public OnlineCorrelatorTest {
 protected:
  void SetUp() override {
    std::lock_guard lock(Ofr.CurveLock);
    Ofr.FCSFitGPU = std::make_unique<TFCSGPUFitResult>();
    Ofr.ConfigureFCS({8, 120, 1e-7});
    Ofr.CreateXAxis(1e-7);
    Ofr.NumCurves = 4;
    for (size_t i = 0; i < Ofr.FinalCurve.size(); ++i) {
      const double tauMs = Ofr.RealXAxis[i];
      const float g = static_cast<float>(0.2 / (1 + tauMs / 0.05));
      Ofr.FinalCurve[i] = {4 * g, 4 * g, 4 * g};
      Ofr.FinalSTD[i] = {0.002f, 0.002f, 0.002f};
    }
    Ofr.FCSFitGPU->UseA = true;
  }
  TOnlineFCSResult Ofr;
};

TEST_F(OnlineFitTest, PendingFilterHandsTheViewUnfittedCurves) {
  Ofr.UseFLCS = true;
  DoFit(Ofr);
  TFCSGPUFitResult& r = *Ofr.FCSFitGPU;
  ASSERT_EQ(r.GPUFitsave.size(), 1u);
  ASSERT_TRUE(r.GPUFitsave[0]);
  EXPECT_FALSE(r.GPUFitsave[0]->IsCalculated()) << "the curve without fitted models";
  EXPECT_FALSE(r.GPUFitworking);
  EXPECT_NEAR(r.GPUFitsave[0]->GetDecay()[0], 0.2 / (1 + Ofr.RealXAxis[4] / 0.05), 1e-6);
}

TEST_F(OnlineFitTest, FitFollowsTheJobAndAnOverloadOnlyUpdatesTheData) {
  Ofr.FLCSFitready = true;
  DoFit(Ofr);
  TFCSGPUFitResult& r = *Ofr.FCSFitGPU;
  ASSERT_EQ(r.GPUFitsave.size(), 1u);
  ASSERT_TRUE(r.GPUFitsave[0]);
  EXPECT_TRUE(r.GPUFitsave[0]->IsCalculated());
  EXPECT_FALSE(r.GPUFitworking);  // transferred and freed
  const double chi2 = r.GPUFitsave[0]->Items(0)->Chi2();
  EXPECT_TRUE(std::isfinite(chi2));
  // Overloaded: no new global fit; the display fit keeps its models and takes the new curve.
  r.IsOverloadedShutDown = true;
  {
    std::lock_guard lock(Ofr.CurveLock);
    for (auto& v : Ofr.FinalCurve) v.AA *= 2;
  }
  const TFCSFit* before = r.GPUFitsave[0].get();
  DoFit(Ofr);
  EXPECT_FALSE(r.GPUFitworking);
  EXPECT_EQ(r.GPUFitsave[0].get(), before);
  EXPECT_NEAR(r.GPUFitsave[0]->GetDecay()[0], 0.4 / (1 + Ofr.RealXAxis[4] / 0.05), 1e-6);
}

// Jobs end while a pass fits (its fit runs without the curves' lock, for long on a loaded
// machine): when the pass shows its fit, the view gets the curves as they are then, not the older
// ones the pass fitted; the run's stored fit keeps the view's curve, which would otherwise lack
// the photons of the jobs that ended meanwhile.
TEST_F(OnlineFitTest, APassThatEndsAfterLaterJobsShowsTheirCurvesBesideItsFit) {
  Ofr.FLCSFitready = true;
  TFCSGPUFitResult& r = *Ofr.FCSFitGPU;
  const std::vector<TFCSValue> first = Ofr.FinalCurve;
  // The curves' lock is taken between the pass's set-up of its fit and its showing of it; a pass
  // whose fit ended before the test could take the lock is tried again.
  bool caught = false;
  for (int attempt = 0; attempt < 100 && !caught; ++attempt) {
    {
      std::lock_guard g(Ofr.CurveLock);
      r.GPUFitsave.clear();
      r.fitterstatus = fsWaiting;
      Ofr.NumCurves = 4;
      Ofr.FinalCurve = first;
    }
    std::atomic<bool> done{false};
    std::thread pass([&] {
      DoFit(Ofr);
      done = true;
    });
    std::unique_lock lock(Ofr.CurveLock, std::defer_lock);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          lock.lock();
          caught = r.fitterstatus == fsWorking && r.GPUFitworking != nullptr;
          if (caught) return true;
          lock.unlock();
          return done.load();
        },
        std::chrono::minutes(10), std::chrono::microseconds(0)));
    if (caught) {
      // A later job: the curves grow to 2.5 times, averaged over one more job.
      Ofr.NumCurves = 5;
      for (auto& v : Ofr.FinalCurve) v.AA *= 2.5f;
      lock.unlock();
    }
    pass.join();
  }
  ASSERT_TRUE(caught) << "no pass was caught while it fitted";
  ASSERT_EQ(r.GPUFitsave.size(), 1u);
  ASSERT_TRUE(r.GPUFitsave[0]);
  EXPECT_TRUE(r.GPUFitsave[0]->IsCalculated());
  EXPECT_FALSE(r.GPUFitworking);  // the pass's fit was shown and freed
  EXPECT_NEAR(r.GPUFitsave[0]->GetDecay()[0], 0.4 / (1 + Ofr.RealXAxis[4] / 0.05), 1e-6)
      << "the view shows the curves the pass began with";
  EXPECT_TRUE(std::isfinite(r.GPUFitsave[0]->Items(0)->Chi2()));
}

}  // namespace
}  // namespace vsk
