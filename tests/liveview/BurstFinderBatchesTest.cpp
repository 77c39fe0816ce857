// The burst finder's search on the same photons handed over one by one (every window through its
// ring of the newest photons), in batches shorter and longer than a window and in one batch:
// the same bursts, group sums, selected count and, with the photons collected, the same photon
// list of every burst in the same order.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "analysis/BurstFinder.h"

namespace vsk {
namespace {

constexpr double kGlobRes = 12.5e-9;

// Three seconds of a 30 kcps background with bursts of 40 photons at 300 kcps every 4 ms, on
// channels 1 to 4: bursts that start a few photons after the last ended, and seconds passing
// inside bursts.
std::vector<TOneTTTRRecord> Photons() {
  std::vector<TOneTTTRRecord> p;
  std::mt19937_64 random(11);
  std::exponential_distribution<double> background(30000), burst(300000);
  std::uniform_int_distribution<int> channel(1, 4), dtime(0, 65535);
  double t = 1e-3, nextBurst = 2e-3;
  int32_t inBurst = 0;
  while (t < 3.0) {
    if (inBurst == 0 && t >= nextBurst) {
      inBurst = 40;
      nextBurst += 4e-3;
    }
    t += inBurst > 0 ? (--inBurst, burst(random)) : background(random);
    p.push_back({static_cast<int64_t>(t / kGlobRes) + 1, static_cast<uint16_t>(dtime(random)),
                 static_cast<uint8_t>(channel(random)), 0});
  }
  return p;
}

struct TRun {
  std::vector<TBurstRecord> Bursts;
  std::vector<std::vector<TPhotonData>> Lists;
  int64_t Selected = 0;
};

// The search over the photons in batches of Step (0: one batch), collecting each burst's photons
// when Collect is set.
TRun Search(const std::vector<TOneTTTRRecord>& photons, size_t Step, bool Collect) {
  TBurstFinder f;
  f.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, kGlobRes);
  for (const std::vector<int>& channels : std::vector<std::vector<int>>{{1}, {2}, {1, 2}, {3, 4}}) {
    TChannelSet set;
    for (int c : channels) set.set(static_cast<size_t>(c));
    f.AddFastAnalysis(set, f.GetNumFastAnalyses());
  }
  f.SetThreshold(60000);
  f.SetBurstThreshold(20);
  TRun run;
  f.DoDecaysOffline = Collect;
  f.OnBurstEnd = [&](TBurstFinder* s) {
    run.Lists.emplace_back(s->PhotonList(), s->PhotonList() + s->PhotonListIdx());
  };
  f.PrepareRecording();
  const size_t step = Step == 0 ? photons.size() : Step;
  for (size_t at = 0; at < photons.size(); at += step)
    f.CheckPhotons(photons.data() + at, std::min(step, photons.size() - at));
  f.FinishRecording(srEnded);
  run.Bursts.resize(static_cast<size_t>(f.GetNumBursts()));
  for (size_t b = 0; b < run.Bursts.size(); ++b) f.GetOneBurst(static_cast<int64_t>(b), run.Bursts[b]);
  run.Selected = f.GetNumSelectedBursts();
  return run;
}

TEST(BurstFinderBatches, EveryBatchLengthFindsWhatPhotonByPhotonFinds) {
  const std::vector<TOneTTTRRecord> photons = Photons();
  for (const bool collect : {false, true}) {
    const TRun one = Search(photons, 1, collect);
    ASSERT_GT(one.Bursts.size(), 500u);
    ASSERT_GT(one.Selected, 100);
    ASSERT_LT(one.Selected, static_cast<int64_t>(one.Bursts.size()));
    if (collect) {
      ASSERT_EQ(one.Lists.size(), one.Bursts.size());
    }
    for (const size_t step :
         {size_t{5}, size_t{9}, size_t{10}, size_t{11}, size_t{17}, size_t{4096}, size_t{0}}) {
      SCOPED_TRACE(testing::Message() << "batches of " << step << (collect ? ", collecting" : ""));
      const TRun r = Search(photons, step, collect);
      ASSERT_EQ(r.Bursts.size(), one.Bursts.size());
      EXPECT_EQ(r.Selected, one.Selected);
      for (size_t b = 0; b < one.Bursts.size(); ++b) {
        const TBurstRecord &x = one.Bursts[b], &y = r.Bursts[b];
        ASSERT_EQ(y.StartTimeTag, x.StartTimeTag) << b;
        ASSERT_EQ(y.EndTimeTag, x.EndTimeTag) << b;
        ASSERT_EQ(y.FullIntensity, x.FullIntensity) << b;
        for (size_t g = 0; g < x.Values.size(); ++g) {
          ASSERT_EQ(y.Values[g].Intensity, x.Values[g].Intensity) << b << " group " << g;
          ASSERT_EQ(y.Values[g].FastLT, x.Values[g].FastLT) << b << " group " << g;
        }
      }
      ASSERT_EQ(r.Lists.size(), one.Lists.size());
      for (size_t b = 0; b < one.Lists.size(); ++b) {
        ASSERT_EQ(r.Lists[b].size(), one.Lists[b].size()) << b;
        for (size_t k = 0; k < one.Lists[b].size(); ++k) {
          ASSERT_EQ(r.Lists[b][k].DTime, one.Lists[b][k].DTime) << b << " photon " << k;
          ASSERT_EQ(r.Lists[b][k].Chan, one.Lists[b][k].Chan) << b << " photon " << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vsk
