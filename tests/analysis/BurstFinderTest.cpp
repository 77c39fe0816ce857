// The burst finder on photon files the engine wrote, re-run by the offline processor: planted
// bursts at a fixed and an automatic threshold, channel groups that share a channel, the burst
// open at the end, the stop requests, the burst-rate reduction and reads from other threads.

#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <random>
#include <thread>

#include "analysis/BurstFinder.h"
#include "analysis/OfflineWJFProcessor.h"
#include "tests/analysis/PlantedBursts.h"

namespace vsk {
namespace {

using test::kPlantedGlobRes;
using test::TPlantedStream;

TChannelSet Channels(std::initializer_list<int> numbers) {
  TChannelSet set;
  for (int n : numbers) set.set(static_cast<size_t>(n));
  return set;
}

class BurstFinderTest : public test::WJFFixture {
 protected:
  // Runs the file through a new finder; `setUp` configures it before the run.
  template <class TSetUp>
  TBurstFinder* Run(TPlantedStream& s, TSetUp setUp, int64_t endTag = 0) {
    TVMRWJFFile* wjf = Write("Bursts.wjf", kRecordFormatGVT3, s.Records(endTag), kPlantedGlobRes, 25e-12);
    Processor = std::make_unique<TOfflineWJFProcessor>();
    Processor->SetWJF(wjf);
    if (ChunkRecords > 0) Processor->SetChunkRecords(ChunkRecords);
    auto* f = static_cast<TBurstFinder*>(Processor->AddAna(std::make_unique<TBurstFinder>()));
    // Channel numbers are the detector channels + 1.
    f->AddFastAnalysis(Channels({1}), 0);
    f->AddFastAnalysis(Channels({2}), 1);
    f->AddFastAnalysis(Channels({1, 2}), 2);
    setUp(*f);
    EXPECT_TRUE(Processor->PrepareProcessing()) << Processor->LastError();
    EXPECT_TRUE(Processor->StartProcessing()) << Processor->LastError();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Processor->IsRunning(); }, 600000));
    EXPECT_EQ(Processor->LastError(), "");
    return f;
  }

  std::unique_ptr<TOfflineWJFProcessor> Processor;
  size_t ChunkRecords = 0;
};

// Each found burst holds its planted burst's photons and at most a few of the background's,
// with the micro times of its channels.
void ExpectPlantedBursts(const TBurstFinder& f, const TPlantedStream& s) {
  ASSERT_EQ(f.GetNumBursts(), static_cast<int64_t>(s.Bursts.size()));
  for (int64_t b = 0; b < f.GetNumBursts(); ++b) {
    const test::TPlantedBurst& p = s.Bursts[static_cast<size_t>(b)];
    TBurstRecord r;
    ASSERT_TRUE(f.GetOneBurst(b, r));
    SCOPED_TRACE("burst " + std::to_string(b));
    // Detected at the tenth photon, ended by the first window that is too wide.
    EXPECT_GE(r.StartTimeTag, p.FirstTag);
    EXPECT_LE(r.StartTimeTag, p.FirstTag + static_cast<int64_t>(0.001 / kPlantedGlobRes));
    EXPECT_GE(r.EndTimeTag, p.LastTag);
    EXPECT_GE(r.FullIntensity, 150);
    EXPECT_LE(r.FullIntensity, 160);
    ASSERT_EQ(r.Values.size(), 3u);
    EXPECT_GE(r.Values[0].Intensity, p.Photons[0]);
    EXPECT_LE(r.Values[0].Intensity, p.Photons[0] + 10);
    EXPECT_GE(r.Values[1].Intensity, p.Photons[1]);
    EXPECT_LE(r.Values[1].Intensity, p.Photons[1] + 10);
    // The shared channel counts in both groups.
    EXPECT_EQ(r.Values[2].Intensity, r.Values[0].Intensity + r.Values[1].Intensity);
    double lt = 0;
    ASSERT_TRUE(f.GetOneBurstResult(brFastLT, b, 0, lt));
    EXPECT_DOUBLE_EQ(lt, 100);
    ASSERT_TRUE(f.GetOneBurstResult(brFastLT, b, 1, lt));
    EXPECT_DOUBLE_EQ(lt, 300);
    ASSERT_TRUE(f.GetOneBurstResult(brFastLT, b, 2, lt));
    EXPECT_DOUBLE_EQ(lt, (100.0 * r.Values[0].Intensity + 300.0 * r.Values[1].Intensity) /
                             static_cast<double>(r.Values[2].Intensity));
    double length = 0;
    ASSERT_TRUE(f.GetOneBurstResult(brBurstLength, b, 0, length));
    EXPECT_EQ(length, static_cast<double>(r.EndTimeTag - r.StartTimeTag));
  }
}

TEST_F(BurstFinderTest, AFixedThresholdFindsTheHundredPlantedBursts) {
  TPlantedStream s = test::HundredBursts();
  TBurstFinder* f = Run(s, [](TBurstFinder& f) { f.SetThreshold(10000); });
  EXPECT_EQ(f->GetThreshold(), 10000);
  EXPECT_EQ(f->GetMaxTimeTagDist(), 80000);  // 10 photons at 10 kcps: 1 ms
  ExpectPlantedBursts(*f, s);
  EXPECT_EQ(f->GetNumSelectedBursts(), 100);
  int64_t photons = 0, length = 0;
  for (int64_t b = 0; b < f->GetNumBursts(); ++b) {
    TBurstRecord r;
    f->GetOneBurst(b, r);
    photons += r.FullIntensity;
    length += r.EndTimeTag - r.StartTimeTag;
  }
  EXPECT_EQ(f->GetFullIntensity(), photons);
  EXPECT_EQ(f->GetFullBurstLength(), length);
  // The record analysis' own counting runs beside the search.
  EXPECT_EQ(f->NumPhotons(), static_cast<int64_t>(s.Photons.size()));
  EXPECT_EQ(f->GetChannelCounts(1) + f->GetChannelCounts(2) + f->GetChannelCounts(3), f->NumPhotons());
}

TEST_F(BurstFinderTest, TheRecordCountsHoldEveryPhotonOfAFullBinAndOfTheHighestMicroTime) {
  // 200,000 photons 1 µs apart: all but every thousandth in one micro-time bin, far past what a
  // 16-bit counter holds between merges, the others in the highest bin there is; two chunks.
  TPlantedStream s;
  constexpr int64_t kCount = 200000;
  for (int64_t i = 0; i < kCount; ++i) {
    const bool top = i % 1000 == 999;
    s.Photons.push_back(
        {80 * (i + 1), static_cast<uint16_t>(top ? 0x7FFF : 100), static_cast<uint8_t>(i % 2)});
  }
  ChunkRecords = 150000;
  TBurstFinder* f = Run(s, [](TBurstFinder& f) { f.SetThreshold(10000); });
  EXPECT_EQ(f->NumPhotons(), kCount);
  EXPECT_EQ(f->GetFullHistogram(100), kCount - kCount / 1000);
  EXPECT_EQ(f->GetFullHistogram(0x7FFF), kCount / 1000);
  EXPECT_EQ(f->GetFullHistogram(101), 0);
  EXPECT_EQ(f->GetChannelCounts(1), kCount / 2);
  EXPECT_EQ(f->GetChannelCounts(2), kCount / 2);
}

TEST_F(BurstFinderTest, ManyGroupsCountAsFewDo) {
  // Beyond eight fast analyses the groups of a channel are looked up one by one.
  TPlantedStream s = test::HundredBursts(5);
  TBurstFinder* f = Run(s, [](TBurstFinder& f) {
    f.SetThreshold(10000);
    for (int32_t k = 3; k < 12; ++k) f.AddFastAnalysis(Channels({1 + k % 3}), k);
  });
  ASSERT_EQ(f->GetNumFastAnalyses(), 12);
  for (int64_t b = 0; b < 5; ++b) {
    TBurstRecord r;
    ASSERT_TRUE(f->GetOneBurst(b, r));
    EXPECT_EQ(r.Values[2].Intensity, r.Values[0].Intensity + r.Values[1].Intensity);
    for (int32_t k = 3; k < 12; ++k) {
      const int32_t channel = 1 + k % 3;
      const int64_t want = channel == 1   ? r.Values[0].Intensity
                           : channel == 2 ? r.Values[1].Intensity
                                          : r.FullIntensity - r.Values[2].Intensity;
      EXPECT_EQ(r.Values[static_cast<size_t>(k)].Intensity, want) << k;
    }
  }
}

// The same photons one by one, in one batch and in chunks of a few hundred records find the
// same bursts: the scan outside bursts and the ring agree across every boundary.
TEST_F(BurstFinderTest, BatchesChunksAndSinglePhotonsFindTheSameBursts) {
  TPlantedStream s = test::HundredBursts(40, 0, 31);
  std::mt19937_64 random(4);
  s.AddBackground(30000, 2.5, random);  // dense enough for background bursts beside the planted
  std::vector<TOneTTTRRecord> photons;
  TPlantedStream copy = s;
  copy.Records();  // sorts
  for (const auto& p : copy.Photons)
    photons.push_back({p.Tag, p.DTime, static_cast<uint8_t>(p.Channel + 1), 0});
  const auto search = [&](size_t step) {
    auto f = std::make_unique<TBurstFinder>();
    f->SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, kPlantedGlobRes);
    f->AddFastAnalysis(Channels({1}), 0);
    f->AddFastAnalysis(Channels({2}), 1);
    f->AddFastAnalysis(Channels({1, 2}), 2);
    f->SetThreshold(40000);
    f->PrepareRecording();
    for (size_t at = 0; at < photons.size(); at += step)
      f->CheckPhotons(photons.data() + at, std::min(step, photons.size() - at));
    f->FinishRecording(srEnded);
    return f;
  };
  const auto one = search(1), all = search(photons.size());
  ChunkRecords = 777;
  TBurstFinder* chunked = Run(s, [](TBurstFinder& f) { f.SetThreshold(40000); });
  ASSERT_GT(one->GetNumBursts(), 100);
  for (const TBurstFinder* f :
       {static_cast<const TBurstFinder*>(all.get()), static_cast<const TBurstFinder*>(chunked)}) {
    ASSERT_EQ(f->GetNumBursts(), one->GetNumBursts());
    for (int64_t b = 0; b < one->GetNumBursts(); ++b) {
      TBurstRecord x, y;
      one->GetOneBurst(b, x);
      f->GetOneBurst(b, y);
      ASSERT_EQ(x.StartTimeTag, y.StartTimeTag) << b;
      ASSERT_EQ(x.EndTimeTag, y.EndTimeTag) << b;
      ASSERT_EQ(x.FullIntensity, y.FullIntensity) << b;
      for (size_t g = 0; g < 3; ++g) {
        ASSERT_EQ(x.Values[g].Intensity, y.Values[g].Intensity) << b;
        ASSERT_EQ(x.Values[g].FastLT, y.Values[g].FastLT) << b;
      }
    }
  }
}

TEST_F(BurstFinderTest, OutOfRangeReadsAnswerFalseAndLeaveTheOutputAlone) {
  TPlantedStream s = test::HundredBursts(3);
  TBurstFinder* f = Run(s, [](TBurstFinder& f) { f.SetThreshold(10000); });
  ASSERT_EQ(f->GetNumBursts(), 3);
  double v = 42;
  for (auto [burst, fa] : {std::pair<int64_t, int32_t>{-1, 0}, {3, 0}, {0, -1}, {0, 3}}) {
    EXPECT_FALSE(f->GetOneBurstResult(brStartTime, burst, fa, v));
    EXPECT_EQ(v, 42);
  }
  TBurstRecord r;
  r.FullIntensity = 9;
  EXPECT_FALSE(f->GetOneBurst(3, r));
  EXPECT_EQ(r.Values.size(), 3u);
  EXPECT_EQ(f->GetFastAnalysis(5).AnalysisChannel, -1);
  EXPECT_TRUE(f->GetChanByFastAnalysisIdx(5).none());
  // The same analysis channel again: its first index and channels.
  EXPECT_EQ(f->AddFastAnalysis(Channels({7}), 1), 1);
  EXPECT_EQ(f->GetChanByFastAnalysisIdx(1), Channels({2}));
}

TEST_F(BurstFinderTest, AnAutomaticThresholdWaitsForTheFirstSecondAndThenFindsItsBursts) {
  TPlantedStream s = test::HundredBursts();
  std::vector<int64_t> seenAt;  // the last time tag when each burst ended
  TBurstFinder* f = Run(s, [&](TBurstFinder& f) {
    f.SetThreshold(-1);
    f.DoDecaysOffline = true;
    f.OnBurstEnd = [&seenAt](TBurstFinder* sender) { seenAt.push_back(sender->GetlastTimeTag()); };
  });
  // Mean plus three deviations of a window's count at the first second's rate.
  const double firstSecond = 1.0 / kPlantedGlobRes;
  int64_t photons = 0;
  int64_t lastTag = 0;
  for (const auto& p : s.Photons)
    if (p.Tag < firstSecond) {
      ++photons;
      lastTag = p.Tag;
    }
  // The photon at one second ends the phase and is buffered with the others.
  photons += 1;
  for (const auto& p : s.Photons)
    if (p.Tag >= firstSecond) {
      lastTag = p.Tag;
      break;
    }
  const double rate = static_cast<double>(photons) / (static_cast<double>(lastTag) * kPlantedGlobRes);
  EXPECT_EQ(f->GetThreshold(), TBurstFinder::AutomaticThreshold(rate, 10));
  // The bursts of the first second were found only once the phase had ended.
  ASSERT_FALSE(seenAt.empty());
  EXPECT_GE(seenAt.front(), static_cast<int64_t>(firstSecond));
  // Background windows open small bursts too; the planted ones are the selected ones.
  f->SetBurstThreshold(100);
  EXPECT_EQ(f->GetNumSelectedBursts(), 100);
}

TEST_F(BurstFinderTest, AnAutomaticThresholdIsTheMeanPlusThreeDeviationsOfAWindowsCount) {
  // The rate's own root added to the rate (10 kcps → 10,300) would let background open bursts.
  EXPECT_EQ(TBurstFinder::AutomaticThreshold(10000, 10), 19487);
  EXPECT_EQ(TBurstFinder::AutomaticThreshold(1000, 10), 1949);
  EXPECT_EQ(TBurstFinder::AutomaticThreshold(0, 10), 0);
  // Pure background at 10 kcps: a window of 10 photons is dense with a Poisson chance of its
  // count above mean + 3 SD, so few background windows open bursts.
  std::mt19937_64 random(3);
  TPlantedStream s;
  s.AddBackground(10000, 3.0, random);
  TBurstFinder* f = Run(s, [](TBurstFinder& f) { f.SetThreshold(-1); });
  EXPECT_NEAR(f->GetThreshold(), 19487, 400);
  const int64_t automatic = f->GetNumBursts();
  TBurstFinder* g = Run(s, [](TBurstFinder& f) { f.SetThreshold(10300); });
  EXPECT_LT(automatic * 2, g->GetNumBursts());
}

// The background of each fast analysis is its channels' rate between bursts, from the long
// inter-photon times: the photons of bursts leave it alone, and so do the small bursts that the
// automatic threshold, 1.95 times the mean rate, lets the background open (here a third of its
// photons in a twenty-fifth of its time: the rate outside them would be 30 % low). A channel set
// gives the sum of its channels, a channel without photons 0.
TEST_F(BurstFinderTest, TheBackgroundIsEachChannelsRateBetweenBursts) {
  struct TCase {
    const char* Name;
    int32_t Bursts;  // 150 photons at 100 kcps, 60 ms apart, as HundredBursts plants them
    int32_t Threshold;
  };
  for (const TCase& c : {TCase{"bursts at a fixed threshold", 100, 10000},
                         TCase{"background only, automatic threshold", 0, -1}}) {
    SCOPED_TRACE(c.Name);
    std::mt19937_64 random(17);
    TPlantedStream s;
    const double seconds = 12;
    // 1000, 600 and 400 counts per second on detector channels 0, 1 and 2.
    s.AddBackground(2000, seconds, random, {5, 3, 2});
    for (int32_t k = 0; k < c.Bursts; ++k) s.AddBurst(0.1 + 0.06 * k, 150, 100000, random, {5, 3, 2});
    TBurstFinder* f = Run(s, [&](TBurstFinder& f) {
      f.SetThreshold(c.Threshold);
      f.AddFastAnalysis(Channels({4}), 3);  // no photons
    });
    ASSERT_GT(f->GetNumBursts(), c.Bursts / 2) << "the background opens bursts of its own, too";
    const double planted[2] = {1000, 600};
    double found[2] = {0, 0};
    for (int32_t i = 0; i < 2; ++i) {
      int64_t intervals = 0;
      const std::optional<double> rate = f->GetBackgroundRate(i, &intervals);
      ASSERT_TRUE(rate.has_value()) << i;
      ASSERT_GT(intervals, 500) << i;
      found[i] = *rate;
      EXPECT_NEAR(*rate, planted[i], 4 * planted[i] / std::sqrt(static_cast<double>(intervals))) << i;
    }
    ASSERT_TRUE(f->GetBackgroundRate(2).has_value());
    EXPECT_NEAR(*f->GetBackgroundRate(2), found[0] + found[1], 1e-9);
    EXPECT_EQ(f->GetBackgroundRate(3), 0.0);
    EXPECT_FALSE(f->GetBackgroundRate(4).has_value());
    EXPECT_FALSE(f->GetBackgroundRate(-1).has_value());
  }
}

TEST_F(BurstFinderTest, ABackgroundNeedsAWindowOfTimesFirst) {
  // 5,000 photons: the first window of times starts after 4,096 and is not through yet.
  std::mt19937_64 random(5);
  TPlantedStream s;
  s.AddBackground(5000, 1.0, random);
  TBurstFinder* f = Run(s, [](TBurstFinder& f) { f.SetThreshold(10000); });
  EXPECT_FALSE(f->GetBackgroundRate(0).has_value());
  // A new recording starts without the old one's.
  TPlantedStream longer;
  longer.AddBackground(5000, 4.0, random);
  f = Run(longer, [](TBurstFinder& f) { f.SetThreshold(10000); });
  ASSERT_TRUE(f->GetBackgroundRate(0).has_value());
  EXPECT_NEAR(*f->GetBackgroundRate(0), 5000, 500);
}

TEST_F(BurstFinderTest, AnAutomaticThresholdWithoutElapsedTimeSearchesNothing) {
  // A global resolution of 0: no rate can be taken, and no photon may be called a burst.
  TPlantedStream s = test::HundredBursts(5);
  TVMRWJFFile* wjf = Write("Zero.wjf", kRecordFormatGVT3, s.Records(), 0.0, 25e-12);
  TOfflineWJFProcessor p;
  p.SetWJF(wjf);
  auto* f = static_cast<TBurstFinder*>(p.AddAna(std::make_unique<TBurstFinder>()));
  f->SetThreshold(-1);
  ASSERT_TRUE(p.PrepareProcessing()) << p.LastError();
  ASSERT_TRUE(p.StartProcessing());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.IsRunning(); }, 600000));
  EXPECT_EQ(f->GetNumBursts(), 0);
  EXPECT_NE(f->LastError().find("positive elapsed time"), std::string::npos) << f->LastError();
  EXPECT_EQ(f->NumPhotons(), static_cast<int64_t>(s.Photons.size()));
}

TEST_F(BurstFinderTest, ABurstOpenAtTheEndCountsButIsNotSelected) {
  TPlantedStream s = test::HundredBursts(3, 0.23);
  // A last burst right before the end of the stream.
  std::mt19937_64 random(11);
  s.AddBurst(0.2299, 150, 100000, random);
  TBurstFinder* f = Run(s, [](TBurstFinder& f) { f.SetThreshold(10000); });
  EXPECT_EQ(f->GetNumBursts(), 4);
  EXPECT_EQ(f->GetNumSelectedBursts(), 3);
  TBurstRecord r;
  ASSERT_TRUE(f->GetOneBurst(3, r));
  EXPECT_GE(r.FullIntensity, 150);
  EXPECT_LE(r.FullIntensity, 152);  // a background photon of its window may join
  EXPECT_EQ(f->Status(), bsOutsideBurst);
}

TEST_F(BurstFinderTest, TheBurstLimitStopsWithTheLimitsOwnBurst) {
  TPlantedStream s = test::HundredBursts(10);
  std::vector<int64_t> selectedAtStop;
  std::vector<std::string> messages;
  TBurstFinder* f = Run(s, [&](TBurstFinder& f) {
    f.SetThreshold(10000);
    f.NumBurstsStop = 5;
    f.OnStopMeas = [&](const void* sender, const std::string& text) {
      selectedAtStop.push_back(static_cast<const TBurstFinder*>(sender)->GetNumSelectedBursts());
      messages.push_back(text);
    };
  });
  ASSERT_FALSE(selectedAtStop.empty());
  EXPECT_EQ(selectedAtStop.front(), 5);
  EXPECT_EQ(messages.front(), "Burst limit reached.");
  EXPECT_EQ(f->GetNumSelectedBursts(), 10);  // the offline run goes on; a measurement would stop
}

TEST_F(BurstFinderTest, BurstsBelowTheBurstThresholdCountButAreNotSelected) {
  std::mt19937_64 random(5);
  TPlantedStream s;
  for (int k = 0; k < 6; ++k) s.AddBurst(0.01 + 0.05 * k, k % 2 ? 150 : 50, 100000, random);
  TBurstFinder* f = Run(s, [](TBurstFinder& f) {
    f.SetThreshold(10000);
    f.SetBurstThreshold(100);
  });
  EXPECT_EQ(f->GetNumBursts(), 6);
  // The last burst is still open at the end, and is never selected.
  EXPECT_EQ(f->GetNumSelectedBursts(), 2);
}

TEST_F(BurstFinderTest, TheBurstRateReductionComparesTheLastMinuteWithTheFirst) {
  // 50 bursts in the first minute, 40 in the second; a burst of 20 photons at 100 kcps. A burst
  // ends with the first photon after it, so a sparse background ends each in its own minute.
  std::mt19937_64 random(9);
  TPlantedStream s;
  s.AddBackground(200, 119.9, random);
  for (int k = 0; k < 50; ++k) s.AddBurst(0.5 + 1.1 * k, 20, 100000, random);
  // From 61.5 s on: the first minute's slots close a little after 60 s, each second waiting for
  // the first time tag beyond it; the stream ends before the second minute's slots close.
  for (int k = 0; k < 40; ++k) s.AddBurst(61.5 + 1.4 * k, 20, 100000, random);
  const std::vector<uint32_t> records = s.Records(static_cast<int64_t>(119.9 / kPlantedGlobRes));
  TBurstFinder f;
  f.SetHeaderValue("TTResultFormat_TTTRRecType", -1, htInt8, int64_t{kRecordFormatGVT3});
  f.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, kPlantedGlobRes);
  f.SetThreshold(10000);
  f.SetBurstThreshold(10);
  f.BurstReductionLimit = 20;
  std::vector<int32_t> reductionAtStop;
  f.OnStopMeas = [&](const void*, const std::string&) { reductionAtStop.push_back(f.GetBurstReduction()); };
  f.PrepareRecording();
  // Block by block; the reduction is -1 until the first minute is complete.
  std::vector<int32_t> reductions;
  for (size_t at = 0; at < records.size(); at += 64) {
    std::vector<uint32_t> block(
        records.begin() + static_cast<std::ptrdiff_t>(at),
        records.begin() + static_cast<std::ptrdiff_t>(std::min(records.size(), at + 64)));
    TMemBlock b{static_cast<int32_t>(block.size()), 0, block.data()};
    ASSERT_TRUE(f.GotBlock(&b));
    if (f.GetlastTimeTag() * kPlantedGlobRes < 59.9) {
      EXPECT_EQ(f.GetBurstReduction(), -1);
    }
  }
  f.FinishRecording(srEnded);
  EXPECT_EQ(f.GetNumBursts(), 90);
  EXPECT_EQ(f.GetBurstReduction(), 20);
  ASSERT_FALSE(reductionAtStop.empty());
  EXPECT_GE(reductionAtStop.front(), 20);
  EXPECT_GT(f.GetBurstsPerSec(), 0);
}

TEST_F(BurstFinderTest, ReadersOnOtherThreadsSeeOnlyFinishedBursts) {
  TPlantedStream s = test::HundredBursts(300, 0, 21);
  std::atomic<bool> done{false};
  std::atomic<int64_t> checked{0};
  TBurstFinder* finder = nullptr;
  std::atomic<TBurstFinder*> shared{nullptr};
  std::thread reader([&] {
    while (!done.load()) {
      TBurstFinder* f = shared.load();
      if (!f) {
        std::this_thread::yield();
        continue;
      }
      const int64_t n = f->GetNumBursts();
      for (int64_t b = std::max<int64_t>(0, n - 5); b < n; ++b) {
        TBurstRecord r;
        if (!f->GetOneBurst(b, r)) ADD_FAILURE() << "burst " << b << " of " << n;
        if (r.FullIntensity < 150 || r.EndTimeTag < r.StartTimeTag)
          ADD_FAILURE() << "burst " << b << " unfinished";
        double v;
        f->GetOneBurstResult(brIntensity, b, 2, v);
        checked.fetch_add(1);
      }
      (void)f->GetBurstsPerSec();
      (void)f->GetBurstReduction();
      (void)f->GetFullIntensity();
      (void)f->GetNumSelectedBursts();
    }
  });
  finder = Run(s, [&](TBurstFinder& f) {
    f.SetThreshold(10000);
    shared.store(&f);
  });
  // A loaded machine may not run the reader before the search ends: it reads the finished list then.
  for (int i = 0; i < 5000 && checked.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  done.store(true);
  reader.join();
  EXPECT_EQ(finder->GetNumBursts(), 300);
  EXPECT_GT(checked.load(), 0);
}

}  // namespace
}  // namespace vsk
