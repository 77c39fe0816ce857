// The count-rate analysis and its plug-ins fed with blocks of records: the bin length, the rates
// over the last second against a steady source, the traces and histograms the views copy, the
// photon limit, alternating excitation, and the sliding decay, custom decay, channel trace and
// bleaching check; then both stop rules ending whole runs of the measurement.

#include "engine/CountRateAnalysis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <thread>
#include <tuple>

#include "engine/Measurement.h"
#include "engine/PIEMaker.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/SyntheticTCSPC.h"
#include "tests/engine/TestAnalyses.h"
#include "tests/foundation/Spread.h"

namespace vsk {
namespace {

using test::TT3Encoder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// GVT3 records built in time order; time tags in sync periods.
struct TRecords {
  std::vector<uint32_t> R;
  TT3Encoder E{R};
  // Photon of channel number Channel (detector Channel - 1).
  TRecords& Photon(uint64_t t, uint32_t channel, uint32_t dtime = 5) {
    E.Photon(t, channel - 1, dtime);
    return *this;
  }
  TRecords& Photons(uint64_t t, int32_t n, uint32_t channel, uint32_t dtime = 5, uint64_t step = 1) {
    for (int32_t i = 0; i < n; ++i) Photon(t + static_cast<uint64_t>(i) * step, channel, dtime);
    return *this;
  }
  TRecords& Marker(uint64_t t) {
    E.Marker(t, 1);
    return *this;
  }
};

void Feed(TRecordAnalysis& a, std::vector<uint32_t> records) {
  TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
  ASSERT_TRUE(a.GotBlock(&block));
}

// An analysis with bins of BinTime seconds at time tags of Resolution seconds, prepared for a run.
std::unique_ptr<TCountRateAnalysis> Prepared(double BinTime = 0.1, double Resolution = 1e-7) {
  auto a = std::make_unique<TCountRateAnalysis>();
  a->SetIntegrationTime(BinTime);
  a->SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, Resolution);
  a->PrepareRecording();
  return a;
}

TEST(CountRate, TheBinLengthFollowsTheResolution) {
  struct Case {
    const char* name;
    double binTime;
    std::vector<double> resolutions;  // announced in turn
    int64_t width;
  } cases[] = {
      {"no resolution yet", 0.01, {}, 10000},
      {"0.1 s at 1e-7 s", 0.1, {1e-7}, 1000000},
      {"a resolution of 0 keeps the width", 0.1, {1e-7, 0}, 1000000},
      {"a width that rounds to 0", 0.1, {1}, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCountRateAnalysis a;
    a.SetIntegrationTime(c.binTime);
    for (double r : c.resolutions) a.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, r);
    EXPECT_EQ(a.BinWidth(), c.width);
  }
}

TEST(CountRate, ASteadySourceIsMeasuredWithinItsPoissonSpreadAfterTwoSeconds) {
  // Two channels with Poisson photons for 2.05 s at 1e-7 s per time tag.
  constexpr double kRes = 1e-7, kSeconds = 2.05;
  const double rates[] = {150000, 50000};
  std::mt19937_64 random(42);
  TRecords r;
  std::vector<std::pair<uint64_t, uint32_t>> photons;
  for (uint32_t c = 0; c < 2; ++c) {
    std::exponential_distribution<double> gap(rates[c] * kRes);
    for (double t = gap(random); t < kSeconds / kRes; t += gap(random))
      photons.emplace_back(static_cast<uint64_t>(t), c + 1);
  }
  std::sort(photons.begin(), photons.end());
  for (const auto& [t, channel] : photons) r.Photon(t, channel, static_cast<uint32_t>(t % 300));
  auto a = Prepared(0.1, kRes);
  Feed(*a, r.R);

  float sum = 0, ch1 = 0, ch2 = 0, mean1 = 0;
  a->GetCps(-1, sum);
  a->GetCps(1, ch1);
  a->GetCps(2, ch2);
  a->GetMeasCps(1, mean1);
  // Within the Poisson spread of the photons counted: the last second's rate r of n photons
  // within 4.4 sqrt(n) / s (the normal's two-sided quantile at 1e-5), the whole run's over its
  // 2.05 s likewise; 1 % of the rate was 2.2 such deviations of the second channel's.
  const auto bound = [](double Rate, double Seconds) {
    return test::NormalQuantile(1e-5) * std::sqrt(Rate * Seconds) / Seconds;
  };
  std::cout << "[ FIGURES  ] the rates " << (ch1 - rates[0]) / bound(rates[0], 1) << ", "
            << (ch2 - rates[1]) / bound(rates[1], 1) << ", " << (sum - rates[0] - rates[1]) / bound(rates[0] + rates[1], 1)
            << " and " << (mean1 - rates[0]) / bound(rates[0], kSeconds) << " of their bounds off the source's\n";
  EXPECT_NEAR(ch1, rates[0], bound(rates[0], 1));
  EXPECT_NEAR(ch2, rates[1], bound(rates[1], 1));
  EXPECT_NEAR(sum, rates[0] + rates[1], bound(rates[0] + rates[1], 1));
  EXPECT_NEAR(mean1, rates[0], bound(rates[0], kSeconds));
  // All rates in one pass give the same numbers.
  TCPSArray all{};
  a->GetAllCps(all);
  EXPECT_FLOAT_EQ(all[0], sum);
  EXPECT_FLOAT_EQ(all[2], ch1);
  EXPECT_FLOAT_EQ(all[3], ch2);
  EXPECT_FLOAT_EQ(all[1], 0);
  // Counts per bin over the same window.
  float perBin = 0;
  a->GetCpC(1, perBin);
  EXPECT_NEAR(perBin, ch1 * 0.1, 1e-3 * ch1);
}

TEST(CountRate, TheFirstSecondDividesByTheBinsSinceTheFirstPhoton) {
  // Ten photons in each of three bins of 0.1 s, then one in the fourth, the current bin.
  auto a = Prepared();
  Feed(
      *a,
      TRecords().Photons(500000, 10, 1).Photons(1500000, 10, 1).Photons(2500000, 10, 1).Photon(3500000, 1).R);
  float cps = 0, cpc = 0;
  a->GetCps(1, cps);
  a->GetCpC(1, cpc);
  EXPECT_FLOAT_EQ(cps, 100);  // 30 photons in 0.3 s, not in 1 s
  EXPECT_FLOAT_EQ(cpc, 10);
  float other = 5;
  a->GetCps(3, other);
  EXPECT_EQ(other, 0);
}

TEST(CountRate, TracesEndWithTheBinBeforeTheCurrentOne) {
  // Bin k (from 1) holds k % 7 + 1 photons; after bin 2005 the current bin is index 5.
  auto a = Prepared();
  TRecords r;
  for (int32_t k = 1; k <= 2005; ++k) r.Photons(static_cast<uint64_t>(k - 1) * 1000000 + 10, k % 7 + 1, 1);
  Feed(*a, r.R);
  ASSERT_EQ(a->MCSIdx(), 5);
  std::vector<int64_t> trace(12, -1);
  a->GetTrace(1, trace.data(), 10);
  // Index 1995 .. 1999 hold bins 1995 .. 1999, index 0 .. 4 bins 2000 .. 2004.
  std::vector<int64_t> expected;
  for (int32_t k = 1995; k <= 2004; ++k) expected.push_back(k % 7 + 1);
  expected.insert(expected.end(), {-1, -1});
  EXPECT_EQ(trace, expected);
  // The sum ring for any other channel number; at most 2000 bins.
  std::vector<int64_t> sumTrace(2500, -1);
  a->GetTrace(-1, sumTrace.data(), 2500);
  EXPECT_EQ(sumTrace[1999], 2004 % 7 + 1);
  EXPECT_EQ(sumTrace[2000], -1);

  // The finish closes the running bin.
  a->FinishRecording(srEnded);
  a->GetTrace(1, trace.data(), 1);
  EXPECT_EQ(trace[0], 2005 % 7 + 1);
}

TEST(CountRate, OverflowsAdvanceTheBinsWithoutPhotons) {
  auto a = Prepared();
  Feed(*a, TRecords().Photon(10, 1).Marker(3500000).R);
  EXPECT_EQ(a->MCSIdx(), 4);
  EXPECT_GT(a->LastTimeTag(), 3400000);
}

TEST(CountRate, HistogramsPerChannelAndOverAll) {
  auto a = Prepared();
  Feed(*a, TRecords().Photons(10, 3, 1, 7).Photons(100, 2, 2, 9).Photon(200, 2, 32767).R);
  EXPECT_EQ(a->GetChannelHistogram(1, 7), 3);
  EXPECT_EQ(a->GetChannelHistogram(2, 9), 2);
  EXPECT_EQ(a->GetChannelHistogram(300, 9), 2);  // the full histogram
  EXPECT_EQ(a->GetMaxDTime(), 32767);

  std::vector<int64_t> h(40001, -1);
  a->GetHisto(1, h.data(), 0);
  EXPECT_EQ(h[7], -1);  // nothing copied
  a->GetHisto(1, h.data(), 40000);
  EXPECT_EQ(h[7], 3);
  EXPECT_EQ(h[32767], 0);
  EXPECT_EQ(h[32768], -1);  // 32768 bins at most
  a->GetHisto(-1, h.data(), 10);
  EXPECT_EQ(h[9], 2);
}

// The events of records as the plain record decoding gives them, counted without any of the
// count-rate analysis' own machinery.
struct TPlainCount : TRecordAnalysis {
  struct TPhoton {
    int64_t Time;
    int32_t DTime, Channel;
  };
  void GotPhoton(int64_t TimeTag, int32_t DTime, int32_t Channel) override {
    TRecordAnalysis::GotPhoton(TimeTag, DTime, Channel);
    Photons.push_back({TimeTag, DTime, Channel});
    Last = TimeTag;
  }
  void GotOverflow(int32_t Count) override {
    TRecordAnalysis::GotOverflow(Count);
    Last = OflCorrection();
  }
  std::vector<TPhoton> Photons;
  int64_t Last = 0;
};

TEST(CountRate, HistogramsAndTracesEqualAPlainCountOfTheSameRecords) {
  // Many channels and decay times, and 70,000 photons in one decay bin of channel 1; late photons
  // of alternating excitation, some moved beyond channel 256.
  std::mt19937 random(7);
  TRecords crafted;
  uint64_t t = 10;
  crafted.Photons(t, 70000, 1, 5);
  t += 70000;
  for (int i = 0; i < 150000; ++i) {
    t += 1 + random() % 3;
    crafted.Photon(t, 1 + random() % 12, random() % 4000);
  }
  std::vector<uint32_t> synthetic(size_t{3} << 16);
  test::TSyntheticStream().Copy(0, synthetic.data(), synthetic.size());
  const struct {
    const char* name;
    const std::vector<uint32_t>& records;
    size_t blockSize;
    bool alex;
    bool crafted;  // the twelve channels with their full decay bin, at 100 ns per tag
  } cases[] = {
      {"the synthetic unit, one large block", synthetic, synthetic.size(), false, false},
      {"the synthetic unit, small blocks", synthetic, 1000, false, false},
      {"twelve channels, one large block", crafted.R, crafted.R.size(), false, true},
      {"twelve channels, alternating excitation, one large block", crafted.R, crafted.R.size(), true, true},
      {"twelve channels, alternating excitation, small blocks", crafted.R, 777, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = std::make_unique<TCountRateAnalysis>();
    a->SetIntegrationTime(0.001);
    a->SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, c.crafted ? 1e-7 : 2.5e-8);
    a->SetIsALEX(c.alex);
    a->SetChannelsPerCut(3000);
    a->SetWrapChannel(250);
    a->PrepareRecording();
    for (size_t at = 0; at < c.records.size(); at += c.blockSize)
      Feed(*a, std::vector<uint32_t>(c.records.begin() + static_cast<std::ptrdiff_t>(at),
                                     c.records.begin() + static_cast<std::ptrdiff_t>(
                                                             std::min(at + c.blockSize, c.records.size()))));
    a->FinishRecording(srEnded);

    TPlainCount plain;
    plain.PrepareRecording();
    Feed(plain, c.records);
    const int64_t w = a->BinWidth();
    ASSERT_EQ(a->GetLastTimeTag(), plain.Last);
    // The bin a time falls into ends at the first multiple of the bin width at or after it; the
    // finish closes the last one, so the traces end with it.
    const int64_t last = (plain.Last + w - 1) / w;
    ASSERT_LT(last, TCountRateAnalysis::kRingBins);
    std::vector<std::vector<int64_t>> histos(TCountRateAnalysis::kChannels,
                                             std::vector<int64_t>(TCountRateAnalysis::kDecayBins));
    std::vector<std::vector<int64_t>> bins(TCountRateAnalysis::kChannels,
                                           std::vector<int64_t>(TCountRateAnalysis::kRingBins));
    int32_t highest = 0;
    for (TPlainCount::TPhoton p : plain.Photons) {
      if (c.alex && p.DTime >= 3000) p.Channel += 250;
      if (p.Channel >= TCountRateAnalysis::kChannels) continue;
      ++histos[p.Channel][p.DTime];
      ++bins[p.Channel][static_cast<size_t>(TCountRateAnalysis::kRingBins - 1 - last + (p.Time + w - 1) / w)];
      highest = std::max(highest, p.DTime);
    }
    EXPECT_EQ(a->GetMaxDTime(), highest);
    std::vector<int64_t> histo(TCountRateAnalysis::kDecayBins), trace(TCountRateAnalysis::kRingBins);
    std::vector<int64_t> sum(TCountRateAnalysis::kRingBins);
    for (int32_t ch = 0; ch < TCountRateAnalysis::kChannels; ++ch) {
      a->GetHisto(ch, histo.data(), TCountRateAnalysis::kDecayBins);
      EXPECT_TRUE(histo == histos[ch]) << "histogram of channel " << ch;
      a->GetTrace(ch, trace.data(), TCountRateAnalysis::kRingBins);
      EXPECT_TRUE(trace == bins[ch]) << "trace of channel " << ch;
      for (size_t k = 0; k < sum.size(); ++k) sum[k] += bins[ch][k];
    }
    a->GetTrace(-1, trace.data(), TCountRateAnalysis::kRingBins);
    EXPECT_TRUE(trace == sum) << "trace of the sum";
    // The record analysis' own counts, before the channel offset of alternating excitation.
    EXPECT_EQ(a->NumPhotons(), plain.NumPhotons());
    std::vector<int64_t> full(TCountRateAnalysis::kDecayBins), plainFull(TCountRateAnalysis::kDecayBins);
    for (int32_t d = 0; d < TCountRateAnalysis::kDecayBins; ++d) {
      full[d] = a->GetFullHistogram(static_cast<uint16_t>(d));
      plainFull[d] = plain.GetFullHistogram(static_cast<uint16_t>(d));
    }
    EXPECT_TRUE(full == plainFull) << "histogram of all channels";
    for (int32_t ch = 0; ch < TRecordAnalysis::kChannelCounts; ++ch)
      EXPECT_EQ(a->GetChannelCounts(ch), plain.GetChannelCounts(ch)) << "photons of channel " << ch;
    EXPECT_EQ(histos[1][5] >= 70000, c.crafted);
  }
}

TEST(CountRate, TheMeanRateOfTheRunNeedsTime) {
  auto a = Prepared();
  float v = 123;
  a->GetMeasCps(1, v);
  EXPECT_EQ(v, 123);                                             // no time yet: unchanged
  Feed(*a, TRecords().Photons(0, 10, 1).Photon(10000000, 2).R);  // 11 photons in 1 s
  a->GetMeasCps(1, v);
  EXPECT_FLOAT_EQ(v, 10);
  a->GetMeasCps(-1, v);
  EXPECT_FLOAT_EQ(v, 11);
}

TEST(CountRate, ThePhotonLimitAsksToStopAtTheLimitAndEveryPhotonAfter) {
  auto a = Prepared();
  a->SetNumPhotonsStop(1000);
  std::vector<int64_t> at;
  std::vector<std::string> texts;
  a->OnStopMeas = [&](const void*, const std::string& text) {
    at.push_back(a->NumPhotons());
    texts.push_back(text);
  };
  Feed(*a, TRecords().Photons(10, 1004, 1).R);
  EXPECT_THAT(at, ElementsAre(1000, 1001, 1002, 1003, 1004));
  EXPECT_EQ(texts[0], "Photon limit reached.");
}

TEST(CountRate, LatePhotonsOfAlternatingExcitationCountAsOtherChannels) {
  auto a = Prepared();
  a->SetIsALEX(true);
  a->SetChannelsPerCut(2000);
  a->SetWrapChannel(63);
  Feed(*a, TRecords().Photon(10, 2, 2500).Photon(20, 2, 1500).R);
  EXPECT_EQ(a->GetChannelHistogram(65, 2500), 1);
  EXPECT_EQ(a->GetChannelHistogram(2, 2500), 0);
  EXPECT_EQ(a->GetChannelHistogram(2, 1500), 1);
  // The record analysis counts the channel as decoded.
  EXPECT_EQ(a->GetChannelCounts(2), 2);
}

TEST(CountRate, PlugInsTakeTheStopHandlerAndAreResetAtEveryStart) {
  TCountRateAnalysis a;
  bool stopped = false;
  a.OnStopMeas = [&](const void*, const std::string&) { stopped = true; };
  auto* decay = a.AddCRMAnalysis(std::make_unique<TCustomDecay>());
  decay->SetChannels(TChannelSet().set(1));
  ASSERT_TRUE(decay->OnStopMeas);
  decay->OnStopMeas(decay, "x");
  EXPECT_TRUE(stopped);

  a.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-7);
  a.PrepareRecording();
  Feed(a, TRecords().Photons(10, 4, 1, 3).R);
  TChannelHistogram h{};
  uint16_t max = 0;
  decay->GetDecay(h, max);
  EXPECT_EQ(h[3], 4);
  EXPECT_FLOAT_EQ(decay->GlobalResolution(), 1e-7f);
  // The next start announces the resolution again.
  a.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-7);
  h.fill(-1);
  decay->GetDecay(h, max);
  EXPECT_EQ(max, 0);
  EXPECT_EQ(h[0], 0);
}

// ---- the plug-ins ----

TEST(CRMPlugIns, TheSlidingDecayAgesOncePerSliceOfSelectedPhotons) {
  TSlidingDecay d;
  d.SetChannels(TChannelSet().set(1));
  d.SetGlobalResolution(1e-7f);
  d.Reset();
  EXPECT_EQ(d.SliceTime(), 1000000);
  for (int32_t i = 0; i < 10; ++i) d.AddPhoton(100 + i, 5, 1);
  d.AddPhoton(1000001, 6, 1);  // one slice passed: the ten photons enter with 0.1
  d.AddPhoton(4500000, 6, 1);  // 3.5 slices later: three more ageings
  d.AddPhoton(9000000, 9, 2);  // another channel: no ageing
  TChannelHistogram h{};
  uint16_t max = 0;
  d.GetDecay(h, max);
  EXPECT_EQ(max, 6);
  EXPECT_FLOAT_EQ(h[5], 1.0f * 0.9f * 0.9f * 0.9f);
  EXPECT_FLOAT_EQ(h[6], 0.1f * 0.9f * 0.9f);
  EXPECT_EQ(h[9], 0);

  // A gap of many slices ages the decay away, quickly (down to the smallest floats, where
  // ageing keeps a value as it is).
  d.AddPhoton(int64_t{1} << 50, 6, 1);
  d.GetDecay(h, max);
  EXPECT_LT(h[5], 1e-43f);
}

TEST(CRMPlugIns, DecaysIgnoreDecayTimesBeyondTheirBins) {
  // A negative decay time of pulsed interleaved excitation arrives as a large 16-bit value.
  TSlidingDecay sliding;
  TCustomDecay custom;
  for (TCRMAnalysis* p : std::initializer_list<TCRMAnalysis*>{&sliding, &custom}) {
    p->SetChannels(TChannelSet().set(1));
    p->AddPhoton(10, static_cast<uint16_t>(-5), 1);
    p->AddPhoton(20, 32768, 1);
  }
  EXPECT_EQ(sliding.MaxDTime(), 0);
  EXPECT_EQ(custom.MaxDTime(), 0);
}

TEST(CRMPlugIns, TheCustomDecayWritesUpToItsHighestBin) {
  TCustomDecay d;
  d.SetChannels(TChannelSet().set(1).set(3));
  for (uint16_t t = 0; t <= 100; ++t) d.AddPhoton(t, t, t % 2 ? 1 : 3);
  d.AddPhoton(200, 150, 2);  // not selected
  TChannelHistogram h;
  h.fill(-1);
  uint16_t max = 0;
  d.GetDecay(h, max);
  EXPECT_EQ(max, 100);
  EXPECT_EQ(h[0], 1);
  EXPECT_EQ(h[100], 1);
  EXPECT_EQ(h[101], -1);
  EXPECT_EQ(h[150], -1);
}

TEST(CRMPlugIns, TheChannelTraceAdvancesWithEveryChannel) {
  TChannelCountRateTrace t;
  t.SetIntegrationTime(0.001f);
  t.SetChannels(TChannelSet().set(1));
  t.SetGlobalResolution(1e-7f);
  t.Reset();
  EXPECT_EQ(t.BinWidth(), 10000);
  t.AddPhoton(5000, 0, 1);
  t.AddPhoton(15000, 0, 1);
  t.AddPhoton(16000, 0, 1);
  t.AddPhoton(35000, 0, 2);  // not counted, but the ring moves to the bin of 35000
  EXPECT_EQ(t.MCSIdx(), 4);
  EXPECT_EQ(t.LastTimeTag(), 35000);
  std::vector<int64_t> trace(4, -1);
  t.GetTrace(trace.data(), 4);
  EXPECT_THAT(trace, ElementsAre(0, 1, 2, 0));
}

// A bleaching check with bins of 1000 time tags (1 s at 1 ms per time tag) on channel 1.
struct TBleaching : public ::testing::Test {
  void SetUp() override {
    B.SetChannels(TChannelSet().set(1));
    B.SetIntegrationTime(1000);
    B.SetGlobalResolution(1e-3f);
    B.Reset();
    B.OnStopMeas = [this](const void*, const std::string& text) { Stops.push_back(text); };
  }
  // n photons of channel 1 from t on, step apart.
  void Bin(int64_t t, int32_t n, int64_t step) {
    for (int32_t i = 0; i < n; ++i) B.AddPhoton(t + i * step, 0, 1);
  }
  // Bins of 100, 80 and 40 photons; the first photon after them closes the third.
  void Dropping() {
    Bin(10, 100, 10);   // bin 1 up to 1000: the reference
    Bin(1010, 80, 12);  // bin 2 from 1010 (closing bin 1) up to 2010: 80 %
    Bin(2020, 40, 20);  // bin 3 from 2020 up to 3020: 40 %
  }
  TBleachingCheck B;
  std::vector<std::string> Stops;
};

TEST_F(TBleaching, ABinBelowThePercentOfTheFirstStopsAtOnce) {
  B.SetUsePercentAsLimit(true);
  B.SetReducedIntensityLimitProcent(50);
  Dropping();
  EXPECT_EQ(B.ReferencePhotons(), 100);
  EXPECT_TRUE(Stops.empty());
  B.AddPhoton(3030, 0, 1);
  B.AddPhoton(3040, 0, 1);
  B.AddPhoton(3050, 0, 2);  // another channel
  ASSERT_EQ(Stops.size(), 2u);
  EXPECT_EQ(
      Stops[0],
      "Measurement stopped because reduced Intensity check hits target value (50%) at 40 Photons: 40/100");
}

TEST_F(TBleaching, ADelayedStopComesAfterTheDelayAndCountsNothingBefore) {
  B.SetUsePercentAsLimit(true);
  B.SetReducedIntensityLimitProcent(50);
  B.SetDelayTime(10);
  Dropping();
  B.AddPhoton(3030, 0, 1);  // the failing bin: stop 10 s (10000 time tags) later
  EXPECT_EQ(B.KillTime(), 13030);
  Bin(5000, 50, 100);
  B.AddPhoton(13030, 0, 1);
  EXPECT_TRUE(Stops.empty());
  B.AddPhoton(13031, 0, 1);
  ASSERT_FALSE(Stops.empty());
  EXPECT_THAT(Stops[0], HasSubstr("(50%) at 40 Photons: 40/100"));
}

TEST_F(TBleaching, AnEmptyFirstBinLeavesTheReferenceToTheNext) {
  B.SetUsePercentAsLimit(true);
  B.SetReducedIntensityLimitProcent(50);
  B.AddPhoton(1500, 0, 1);  // closes bin 1, which held nothing
  EXPECT_EQ(B.ReferencePhotons(), 0);
  Bin(1510, 59, 10);
  B.AddPhoton(2600, 0, 1);
  EXPECT_EQ(B.ReferencePhotons(), 60);
  EXPECT_TRUE(Stops.empty());
}

TEST_F(TBleaching, TheAbsoluteLimitCountsPhotonsPerBin) {
  B.SetUseAbsoluteLimit(true);
  B.SetReducedIntensityLimitCounts(50);
  Dropping();
  EXPECT_TRUE(Stops.empty());
  B.AddPhoton(3030, 0, 1);
  ASSERT_EQ(Stops.size(), 1u);
  EXPECT_EQ(Stops[0],
            "Measurement stopped because reduced Intensity check hits target value (50 counts) at 40");
}

TEST_F(TBleaching, AllChannelsCountsEveryChannel) {
  B.SetUseAbsoluteLimit(true);
  B.SetReducedIntensityLimitCounts(50);
  B.SetAllChannels(true);
  for (int32_t i = 0; i < 100; ++i) B.AddPhoton(10 + i * 10, 0, static_cast<uint8_t>(i % 3));
  Bin(1010, 60, 10);
  B.AddPhoton(2100, 0, 7);
  EXPECT_TRUE(Stops.empty());
}

// The stops one sender asked for: the bleaching check of the large-block tests asks at most of
// its bins (millions of texts), so only their number and a digest of their texts in order are kept.
struct TStopDigest {
  void Add(const std::string& Text) {
    ++Count;
    Digest = Digest * 1000003u ^ std::hash<std::string>{}(Text);
  }
  bool operator==(const TStopDigest&) const = default;
  size_t Count = 0;
  size_t Digest = 0;
};

// Large blocks hand the plug-ins' work to a thread of their own: they count as they do block by
// block, are done when the block is, and a plug-in's failure comes back from the block.
struct TAllPlugIns {
  explicit TAllPlugIns(TCountRateAnalysis& A) {
    A.OnStopMeas = [this](const void*, const std::string& text) { Stops.Add(text); };
    Sliding = A.AddCRMAnalysis(std::make_unique<TSlidingDecay>());
    Sliding->SetChannels(TChannelSet().set(1).set(2));
    Custom = A.AddCRMAnalysis(std::make_unique<TCustomDecay>());
    Custom->SetChannels(TChannelSet().set(3));
    Trace = A.AddCRMAnalysis(std::make_unique<TChannelCountRateTrace>());
    Trace->SetChannels(TChannelSet().set(4));
    Trace->SetIntegrationTime(0.001f);
    Check = A.AddCRMAnalysis(std::make_unique<TBleachingCheck>());
    Check->SetAllChannels(true);
    Check->SetIntegrationTime(1);
    Check->SetUsePercentAsLimit(true);
    Check->SetReducedIntensityLimitProcent(99);
    A.SetIntegrationTime(0.1);
    // Time tags of 2.5 µs: slices of the sliding decay every 27,000 records, bins of the trace
    // and of the check every 270.
    A.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 2.5e-6);
    A.PrepareRecording();
  }
  TSlidingDecay* Sliding;
  TCustomDecay* Custom;
  TChannelCountRateTrace* Trace;
  TBleachingCheck* Check;
  TStopDigest Stops;
};

// A plug-in that fails at its second batch.
struct TFailingPlugIn : TCRMBatchAnalysis {
  void AddPhotons(const TCRMPhoton*, size_t) override {
    if (++Batches == 2) throw std::runtime_error("plug-in failed");
  }
  int32_t Batches = 0;
};

TEST(CountRateLargeBlocks, PlugInsCountAsInSmallBlocksAndAreDoneWithTheBlock) {
  // Enough for the chunks of the plug-ins' ring (8 of 64K photons) to go round more than twice.
  std::vector<uint32_t> records(size_t{5} << 18);
  test::TSyntheticStream().Copy(0, records.data(), records.size());
  TCountRateAnalysis small, large;
  TAllPlugIns s(small), l(large);
  for (size_t at = 0; at < records.size(); at += 1000) {
    std::vector<uint32_t> part(
        records.begin() + static_cast<std::ptrdiff_t>(at),
        records.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1000, records.size())));
    Feed(small, part);
  }
  Feed(large, records);

  TChannelHistogram hs{}, hl{};
  uint16_t ms = 0, ml = 0;
  s.Sliding->GetDecay(hs, ms);
  l.Sliding->GetDecay(hl, ml);
  EXPECT_EQ(ml, ms);
  EXPECT_GT(ms, 0);
  EXPECT_TRUE(hs == hl);
  s.Custom->GetDecay(hs, ms);
  l.Custom->GetDecay(hl, ml);
  EXPECT_EQ(ml, ms);
  EXPECT_TRUE(hs == hl);
  EXPECT_GT(hl[100], 0);
  std::vector<int64_t> ts(2000), tl(2000);
  s.Trace->GetTrace(ts.data(), 2000);
  l.Trace->GetTrace(tl.data(), 2000);
  EXPECT_EQ(l.Trace->MCSIdx(), s.Trace->MCSIdx());
  EXPECT_GT(l.Trace->MCSIdx(), 500);
  EXPECT_EQ(tl, ts);
  EXPECT_GT(l.Stops.Count, 0u);
  EXPECT_EQ(l.Stops.Count, s.Stops.Count);
  EXPECT_TRUE(l.Stops == s.Stops);

  // A plug-in alone counts with the decoding, in large blocks as in small ones.
  TCountRateAnalysis smallAlone, largeAlone;
  TSlidingDecay* alone[2] = {nullptr, nullptr};
  for (TCountRateAnalysis* a : {&smallAlone, &largeAlone}) {
    alone[a == &largeAlone] = a->AddCRMAnalysis(std::make_unique<TSlidingDecay>());
    alone[a == &largeAlone]->SetChannels(TChannelSet().set(1).set(2));
    a->SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 2.5e-6);
    a->PrepareRecording();
  }
  for (size_t at = 0; at < records.size(); at += 1000)
    Feed(smallAlone, std::vector<uint32_t>(
                         records.begin() + static_cast<std::ptrdiff_t>(at),
                         records.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1000, records.size()))));
  Feed(largeAlone, records);
  alone[0]->GetDecay(hs, ms);
  alone[1]->GetDecay(hl, ml);
  EXPECT_EQ(ml, ms);
  EXPECT_GT(ms, 0);
  EXPECT_TRUE(hs == hl);

  // A failing plug-in: the block raises its exception, and the next block is counted again.
  TCountRateAnalysis failing;
  auto* plugin = failing.AddCRMAnalysis(std::make_unique<TFailingPlugIn>());
  failing.PrepareRecording();
  TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
  EXPECT_THROW(failing.GotBlock(&block), std::runtime_error);
  const int32_t batches = plugin->Batches;
  EXPECT_TRUE(failing.GotBlock(&block));
  EXPECT_GT(plugin->Batches, batches);
}

// Keeps every photon it is handed, in order.
struct TRecordingPlugIn : TCRMBatchAnalysis {
  void AddPhotons(const TCRMPhoton* Photons, size_t Count) override {
    for (size_t i = 0; i < Count; ++i)
      Photons_.push_back({Photons[i].TimeTag, Photons[i].DTime, Photons[i].Channel});
  }
  std::vector<std::tuple<int64_t, uint16_t, uint8_t>> Photons_;
};

// Feeds the records in blocks of BlockSize, the last one shorter.
void FeedInBlocks(TCountRateAnalysis& A, const std::vector<uint32_t>& Records, size_t BlockSize) {
  for (size_t at = 0; at < Records.size(); at += BlockSize)
    Feed(A, std::vector<uint32_t>(
                Records.begin() + static_cast<std::ptrdiff_t>(at),
                Records.begin() + static_cast<std::ptrdiff_t>(std::min(at + BlockSize, Records.size()))));
}

// Two windows of 500 decay bins for channels 0 to 4; false when the map cannot be made.
bool TwoPIEWindows(TPIEMaker& Pie) {
  Pie.SetMaxTCSPCChannel(5);
  Pie.SetNumPIEWindows(2);
  Pie.SetSyncRate(40000000);
  Pie.SetResolution(2.5e-11);
  return Pie.MakePIESettings();
}

TEST(CountRateLargeBlocks, PlugInsOnTheirThreadGetThePhotonsOfTheDecodingInOrder) {
  TPIEMaker pie;
  ASSERT_TRUE(TwoPIEWindows(pie));
  // Blocks end within a stretch the plug-ins take at once, and runs go on over several blocks
  // with the overflows of those before.
  const size_t kRecords = (size_t{5} << 18) + 1234;
  const struct {
    const char* name;
    bool t2;
    size_t blockSize;
    bool alex;
    bool pie;
  } cases[] = {
      {"T3, one block", false, kRecords, false, false},
      {"T3, blocks of odd sizes", false, 100003, false, false},
      {"T2, blocks of odd sizes", true, 300007, false, false},
      {"T3, alternating excitation", false, 200001, true, false},
      {"T3, pulsed interleaved excitation", false, 200001, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> records(kRecords);
    test::TSyntheticStream(c.t2).Copy(0, records.data(), records.size());
    // Small blocks hand the photons over as they are decoded.
    TCountRateAnalysis reference, large;
    TRecordingPlugIn* expected = nullptr;
    std::vector<TRecordingPlugIn*> plugins;
    for (TCountRateAnalysis* a : {&reference, &large}) {
      a->SetRecordFormat(c.t2 ? kRecordFormatGVT2 : kRecordFormatGVT3);
      a->SetIsALEX(c.alex);
      a->SetChannelsPerCut(600);
      a->SetWrapChannel(4);
      if (c.pie) a->SetPIEMaker(&pie);
      for (int i = 0; i < (a == &reference ? 1 : 3); ++i) {
        auto* plugin = a->AddCRMAnalysis(std::make_unique<TRecordingPlugIn>());
        (a == &reference ? expected : plugins.emplace_back()) = plugin;
      }
      a->SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 2.5e-8);
      a->PrepareRecording();
    }
    FeedInBlocks(reference, records, 1000);
    FeedInBlocks(large, records, c.blockSize);
    ASSERT_EQ(large.NumPhotons(), reference.NumPhotons());
    ASSERT_EQ(expected->Photons_.size(), static_cast<size_t>(reference.NumPhotons()));
    for (TRecordingPlugIn* plugin : plugins) EXPECT_TRUE(plugin->Photons_ == expected->Photons_);
  }
}

// The real plug-ins in each layout that large blocks give them (one alone with the decoding, two
// on one strand, three to five on two and three strands, two of a kind among them) count as the
// same plug-ins handed the plain decoding's photons one call per record.
TEST(CountRateLargeBlocks, PlugInCombinationsCountAsPlugInsFedPhotonByPhoton) {
  enum TKind { kSliding, kCustom, kTrace, kCheck };
  const size_t kRecords = (size_t{5} << 18) + 4321;
  const struct {
    const char* name;
    std::vector<TKind> kinds;
    bool t2;
    bool alex;
    size_t blockSize;
  } cases[] = {
      {"the sliding decay alone", {kSliding}, false, false, kRecords},
      {"both decays", {kSliding, kCustom}, false, false, kRecords},
      {"trace and check, T2, blocks of odd sizes", {kTrace, kCheck}, true, false, 300007},
      {"three", {kCustom, kTrace, kCheck}, false, false, 200001},
      {"all four", {kSliding, kCustom, kTrace, kCheck}, false, false, kRecords},
      {"all four, alternating excitation", {kCheck, kTrace, kCustom, kSliding}, false, true, 300007},
      {"five, two sliding decays", {kSliding, kCustom, kTrace, kCheck, kSliding}, false, false, kRecords},
  };
  // Channels 7 and 8 are the late photons of channels 3 and 4 under alternating excitation.
  auto make = [](TKind Kind) -> std::unique_ptr<TCRMAnalysis> {
    switch (Kind) {
      case kSliding: {
        auto p = std::make_unique<TSlidingDecay>();
        p->SetChannels(TChannelSet().set(1).set(2));
        return p;
      }
      case kCustom: {
        auto p = std::make_unique<TCustomDecay>();
        p->SetChannels(TChannelSet().set(3).set(7));
        return p;
      }
      case kTrace: {
        auto p = std::make_unique<TChannelCountRateTrace>();
        p->SetChannels(TChannelSet().set(4).set(8));
        p->SetIntegrationTime(0.001f);
        return p;
      }
      case kCheck: {
        auto p = std::make_unique<TBleachingCheck>();
        p->SetAllChannels(true);
        p->SetIntegrationTime(1);
        p->SetUsePercentAsLimit(true);
        p->SetReducedIntensityLimitProcent(99);
        return p;
      }
    }
    return nullptr;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> records(kRecords);
    test::TSyntheticStream(c.t2).Copy(0, records.data(), records.size());
    // Time tags of 2.5 µs: slices of the sliding decay every 27,000 records, bins of the trace and
    // of the check every 270.
    constexpr float kResolution = 2.5e-6f;
    std::map<const void*, TStopDigest> stops;
    auto stop = [&](const void* Sender, const std::string& Text) { stops[Sender].Add(Text); };
    TCountRateAnalysis a;
    a.OnStopMeas = stop;
    a.SetRecordFormat(c.t2 ? kRecordFormatGVT2 : kRecordFormatGVT3);
    a.SetIsALEX(c.alex);
    a.SetChannelsPerCut(600);
    a.SetWrapChannel(4);
    std::vector<TCRMAnalysis*> counted;
    std::vector<std::unique_ptr<TCRMAnalysis>> expected;
    for (TKind kind : c.kinds) {
      counted.push_back(a.AddCRMAnalysis(make(kind)));
      expected.push_back(make(kind));
      expected.back()->OnStopMeas = stop;
      expected.back()->SetGlobalResolution(kResolution);
      expected.back()->Reset();
    }
    a.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, kResolution);
    a.PrepareRecording();
    FeedInBlocks(a, records, c.blockSize);

    TPlainCount plain;
    plain.SetRecordFormat(c.t2 ? kRecordFormatGVT2 : kRecordFormatGVT3);
    plain.PrepareRecording();
    Feed(plain, records);
    ASSERT_EQ(a.NumPhotons(), static_cast<int64_t>(plain.Photons.size()));
    for (const TPlainCount::TPhoton& p : plain.Photons) {
      const int32_t channel = c.alex && p.DTime >= 600 ? p.Channel + 4 : p.Channel;
      for (const auto& e : expected)
        e->AddPhoton(p.Time, static_cast<uint16_t>(p.DTime), static_cast<uint8_t>(channel));
    }

    for (size_t i = 0; i < c.kinds.size(); ++i) {
      SCOPED_TRACE("plug-in " + std::to_string(i));
      TChannelHistogram got{}, want{};
      uint16_t gotMax = 0, wantMax = 0;
      std::vector<int64_t> gotTrace(2000), wantTrace(2000);
      switch (c.kinds[i]) {
        case kSliding:
          static_cast<TSlidingDecay*>(counted[i])->GetDecay(got, gotMax);
          static_cast<TSlidingDecay*>(expected[i].get())->GetDecay(want, wantMax);
          EXPECT_GT(wantMax, 0);
          break;
        case kCustom:
          static_cast<TCustomDecay*>(counted[i])->GetDecay(got, gotMax);
          static_cast<TCustomDecay*>(expected[i].get())->GetDecay(want, wantMax);
          EXPECT_GT(want[100], 0);
          break;
        case kTrace: {
          auto* g = static_cast<TChannelCountRateTrace*>(counted[i]);
          auto* w = static_cast<TChannelCountRateTrace*>(expected[i].get());
          g->GetTrace(gotTrace.data(), 2000);
          w->GetTrace(wantTrace.data(), 2000);
          EXPECT_GT(w->MCSIdx(), 500);
          EXPECT_EQ(g->MCSIdx(), w->MCSIdx());
          EXPECT_EQ(g->LastTimeTag(), w->LastTimeTag());
          break;
        }
        case kCheck: {
          auto* g = static_cast<TBleachingCheck*>(counted[i]);
          auto* w = static_cast<TBleachingCheck*>(expected[i].get());
          EXPECT_GT(w->ReferencePhotons(), 0);
          EXPECT_EQ(g->ReferencePhotons(), w->ReferencePhotons());
          EXPECT_GT(stops[w].Count, 0u);
          EXPECT_EQ(stops[g].Count, stops[w].Count);
          EXPECT_TRUE(stops[g] == stops[w]);
          break;
        }
      }
      EXPECT_EQ(gotMax, wantMax);
      EXPECT_TRUE(got == want);
      EXPECT_EQ(gotTrace, wantTrace);
    }
  }
}

// Takes its photons as counts and never acts: every photon reaches it once, counted or alone.
struct TCountsProbe : TCRMBatchAnalysis {
  bool TakesCounts() const override { return true; }
  void NextActions(TCRMActionTimes& /*At*/) const override {}
  void AddCounts(const TCRMCounts& Counts) override {
    ++Stretches;
    for (int32_t k = 0; k < Counts.Rows; ++k) {
      int64_t n = 0;
      for (int32_t d = 0; d < Counts.Bins; ++d) n += Counts.Counts[static_cast<size_t>(k)][d];
      EXPECT_EQ(n, Counts.Photons[static_cast<size_t>(k)]);
      Counted += n;
    }
  }
  void AddPhotons(const TCRMPhoton* /*Photons*/, size_t Count) override { Alone += static_cast<int64_t>(Count); }
  int64_t Stretches = 0, Counted = 0, Alone = 0;
};

// Plug-ins that all take counts get them between the photons from which one may act: the four
// real ones count as the same plug-ins handed the plain decoding's photons one call per record,
// and the analysis itself as one fed small blocks, with bins of the analysis and of the plug-ins
// ending within blocks, in blocks of the pipeline's size, with a decay counter filling up, with
// channels beyond the counters' slots and through a PIE map (negative decay times among them).
TEST(CountRateLargeBlocks, PlugInsTakingCountsCountAsPlugInsFedPhotonByPhoton) {
  // Sixteen channels, twice the counters' slots, after 70,000 photons in decay bin 9 of channel 3.
  TRecords crafted;
  crafted.Photons(10, 70000, 3, 9);
  std::mt19937 random(11);
  for (uint64_t t = 70010; crafted.R.size() < 230000;) {
    t += 1 + random() % 3;
    crafted.Photon(t, 1 + random() % 16, random() % 4000);
  }
  std::vector<uint32_t> synthetic((size_t{5} << 18) + 4321);
  test::TSyntheticStream().Copy(0, synthetic.data(), synthetic.size());
  TPIEMaker pie;
  ASSERT_TRUE(TwoPIEWindows(pie));
  const struct {
    const char* name;
    const std::vector<uint32_t>& records;
    double resolution;
    size_t blockSize;
    float traceBin;   // seconds
    int32_t checkBin;  // milliseconds
    int32_t checkPercent;
    bool pie;
  } cases[] = {
      {"the synthetic unit, one block", synthetic, 2.5e-8, synthetic.size(), 0.001f, 1, 1, false},
      {"the synthetic unit, blocks of the pipeline's size", synthetic, 2.5e-8, 150001, 0.001f, 1, 1, false},
      {"the synthetic unit through a PIE map", synthetic, 2.5e-8, 150001, 0.001f, 1, 1, true},
      {"the synthetic unit, a check that stops at every photon once a bin fell", synthetic, 2.5e-8, 150001,
       0.001f, 1, 99, false},
      {"sixteen channels, a full decay counter", crafted.R, 1e-7, crafted.R.size(), 0.01f, 10, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<const void*, TStopDigest> stops;
    auto stop = [&](const void* Sender, const std::string& Text) { stops[Sender].Add(Text); };
    TCountRateAnalysis a, small;
    a.OnStopMeas = stop;
    std::vector<TCRMAnalysis*> counted;
    std::vector<std::unique_ptr<TCRMAnalysis>> expected;
    for (int kind = 0; kind < 4; ++kind) {
      std::unique_ptr<TCRMAnalysis> pair[2];
      for (auto& p : pair) {
        switch (kind) {
          case 0:
            p = std::make_unique<TSlidingDecay>();
            p->SetChannels(TChannelSet().set(1).set(2));
            break;
          case 1:
            p = std::make_unique<TCustomDecay>();
            p->SetChannels(TChannelSet().set(1).set(3));
            break;
          case 2: {
            auto trace = std::make_unique<TChannelCountRateTrace>();
            trace->SetChannels(TChannelSet().set(4).set(10));
            trace->SetIntegrationTime(c.traceBin);
            p = std::move(trace);
            break;
          }
          default: {
            auto check = std::make_unique<TBleachingCheck>();
            check->SetAllChannels(true);
            check->SetIntegrationTime(c.checkBin);
            check->SetUsePercentAsLimit(true);
            check->SetReducedIntensityLimitProcent(c.checkPercent);
            p = std::move(check);
          }
        }
      }
      counted.push_back(a.AddCRMAnalysis(std::move(pair[0])));
      expected.push_back(std::move(pair[1]));
      expected.back()->OnStopMeas = stop;
      expected.back()->SetGlobalResolution(static_cast<float>(c.resolution));
      expected.back()->Reset();
    }
    auto* probe = a.AddCRMAnalysis(std::make_unique<TCountsProbe>());
    for (TCountRateAnalysis* x : {&a, &small}) {
      if (c.pie) x->SetPIEMaker(&pie);
      x->SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, c.resolution);
      x->PrepareRecording();
    }
    FeedInBlocks(a, c.records, c.blockSize);
    FeedInBlocks(small, c.records, 1000);
    EXPECT_EQ(a.NumPhotons(), small.NumPhotons());
    EXPECT_EQ(a.GetLastTimeTag(), small.GetLastTimeTag());
    EXPECT_EQ(a.GetMaxDTime(), small.GetMaxDTime());
    EXPECT_EQ(a.MCSIdx(), small.MCSIdx());
    std::vector<int64_t> histo(TCountRateAnalysis::kDecayBins), smallHisto(TCountRateAnalysis::kDecayBins);
    std::vector<int64_t> ring(TCountRateAnalysis::kRingBins), smallRing(TCountRateAnalysis::kRingBins);
    for (int32_t ch = -1; ch < TCountRateAnalysis::kChannels; ++ch) {
      a.GetHisto(ch, histo.data(), TCountRateAnalysis::kDecayBins);
      small.GetHisto(ch, smallHisto.data(), TCountRateAnalysis::kDecayBins);
      EXPECT_TRUE(histo == smallHisto) << "histogram of channel " << ch;
      a.GetTrace(ch, ring.data(), TCountRateAnalysis::kRingBins);
      small.GetTrace(ch, smallRing.data(), TCountRateAnalysis::kRingBins);
      EXPECT_TRUE(ring == smallRing) << "trace of channel " << ch;
      EXPECT_EQ(a.GetChannelCounts(ch), small.GetChannelCounts(ch)) << "photons of channel " << ch;
    }

    TPlainCount plain;
    if (c.pie) plain.SetPIEMaker(&pie);
    plain.PrepareRecording();
    Feed(plain, c.records);
    ASSERT_EQ(a.NumPhotons(), static_cast<int64_t>(plain.Photons.size()));
    for (const TPlainCount::TPhoton& p : plain.Photons)
      for (const auto& e : expected)
        e->AddPhoton(p.Time, static_cast<uint16_t>(p.DTime), static_cast<uint8_t>(p.Channel));
    EXPECT_GT(probe->Stretches, 0);
    EXPECT_EQ(probe->Counted + probe->Alone, a.NumPhotons());
    // Unless the check stops at every photon once a bin fell, most photons come as counts.
    if (c.checkPercent < 50) {
      EXPECT_GT(probe->Counted, probe->Alone);
    }

    TChannelHistogram got{}, want{};
    uint16_t gotMax = 0, wantMax = 0;
    static_cast<TSlidingDecay*>(counted[0])->GetDecay(got, gotMax);
    static_cast<TSlidingDecay*>(expected[0].get())->GetDecay(want, wantMax);
    EXPECT_GT(wantMax, 0);
    EXPECT_EQ(gotMax, wantMax);
    EXPECT_TRUE(got == want) << "sliding decay";
    static_cast<TCustomDecay*>(counted[1])->GetDecay(got, gotMax);
    static_cast<TCustomDecay*>(expected[1].get())->GetDecay(want, wantMax);
    EXPECT_GT(want[100], 0);
    EXPECT_EQ(gotMax, wantMax);
    EXPECT_TRUE(got == want) << "custom decay";
    auto* gotTrace = static_cast<TChannelCountRateTrace*>(counted[2]);
    auto* wantTrace = static_cast<TChannelCountRateTrace*>(expected[2].get());
    std::vector<int64_t> gt(2000), wt(2000);
    gotTrace->GetTrace(gt.data(), 2000);
    wantTrace->GetTrace(wt.data(), 2000);
    EXPECT_GT(wantTrace->MCSIdx(), 2);
    EXPECT_EQ(gotTrace->MCSIdx(), wantTrace->MCSIdx());
    EXPECT_EQ(gotTrace->LastTimeTag(), wantTrace->LastTimeTag());
    EXPECT_EQ(gt, wt);
    auto* gotCheck = static_cast<TBleachingCheck*>(counted[3]);
    auto* wantCheck = static_cast<TBleachingCheck*>(expected[3].get());
    EXPECT_GT(wantCheck->ReferencePhotons(), 0);
    EXPECT_EQ(gotCheck->ReferencePhotons(), wantCheck->ReferencePhotons());
    EXPECT_EQ(stops[gotCheck].Count, stops[wantCheck].Count);
    EXPECT_TRUE(stops[gotCheck] == stops[wantCheck]);
  }
}

TEST(CountRateLargeBlocks, AStopWithinABlockLeavesThePlugInsWithThePhotonsCounted) {
  std::vector<uint32_t> records(size_t{5} << 18);
  test::TSyntheticStream().Copy(0, records.data(), records.size());
  TCountRateAnalysis a;
  // The photon limit stops the analysis as the measurement would, a few records later.
  a.OnStopMeas = [&](const void*, const std::string&) { a.SetStopped(); };
  a.SetNumPhotonsStop(700000);
  auto* first = a.AddCRMAnalysis(std::make_unique<TRecordingPlugIn>());
  auto* second = a.AddCRMAnalysis(std::make_unique<TRecordingPlugIn>());
  a.PrepareRecording();
  Feed(a, records);
  EXPECT_GE(a.NumPhotons(), 700000);
  EXPECT_LT(a.NumPhotons(), 720000);
  EXPECT_EQ(first->Photons_.size(), static_cast<size_t>(a.NumPhotons()));
  EXPECT_TRUE(second->Photons_ == first->Photons_);
}

TEST(CountRateLargeBlocks, APlugInFailingBesideOthersFailsTheBlockAndTheNextIsCountedAgain) {
  std::vector<uint32_t> records((size_t{5} << 18) + 777);
  test::TSyntheticStream().Copy(0, records.data(), records.size());
  TCountRateAnalysis a;
  auto* before = a.AddCRMAnalysis(std::make_unique<TRecordingPlugIn>());
  auto* failing = a.AddCRMAnalysis(std::make_unique<TFailingPlugIn>());
  auto* after = a.AddCRMAnalysis(std::make_unique<TRecordingPlugIn>());
  a.PrepareRecording();
  TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
  EXPECT_THROW(a.GotBlock(&block), std::runtime_error);
  // The others count on, or stop early, within the failed block; the next block is all theirs.
  const size_t counted[2] = {before->Photons_.size(), after->Photons_.size()};
  const int64_t photons = a.NumPhotons();
  EXPECT_TRUE(a.GotBlock(&block));
  const auto added = static_cast<size_t>(a.NumPhotons() - photons);
  EXPECT_GT(failing->Batches, 2);
  EXPECT_EQ(before->Photons_.size() - counted[0], added);
  EXPECT_EQ(after->Photons_.size() - counted[1], added);
}

// ---- whole runs ----

// A point run of the synthetic unit with a count-rate analysis.
struct TCountRateRun : public ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(Dev.Connect(0, T3));
    Dev.RecordsPerRead = 1000;
    M.SetTCSPC(&Dev);
    CRM = M.AddAnalysis(std::make_unique<TCountRateAnalysis>());
    CRM->SetIntegrationTime(0.1);
  }
  void Run() {
    ASSERT_TRUE(M.StartMeasurement()) << M.LastError();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (M.IsMeasurementRunning()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run does not end";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    M.StopMeasurement();
  }
  test::TLogCapture Log;
  test::TSyntheticTCSPC Dev;
  TMeasurement M;
  TCountRateAnalysis* CRM = nullptr;
};

TEST_F(TCountRateRun, ThePhotonLimitEndsTheRun) {
  CRM->SetNumPhotonsStop(20000);
  Run();
  EXPECT_EQ(M.StopReason(), srAnalysisStop);
  EXPECT_TRUE(Log.Has("Measurement stopped from an analysis: Photon limit reached."));
  EXPECT_GE(CRM->NumPhotons(), 20000);
}

TEST_F(TCountRateRun, TheBleachingCheckEndsTheRunWhenTheSignalFalls) {
  // The unit's sync runs at 40 MHz: bins of 0.1 s are 4,000,000 sync periods. Photons of
  // channel 1 in bins of 2000, 2000 and 500 (each bin starts with the first photon after the
  // end of the previous one), then one more to close the third.
  constexpr uint64_t kBin = 4000000;
  TRecords r;
  r.Photons(10, 2000, 1, 5, kBin / 2000);
  r.Photons(kBin + 20, 2000, 1, 5, kBin / 2000);
  r.Photons(2 * kBin + 40, 500, 1, 5, kBin / 500);
  r.Photon(3 * kBin + 1000, 1);
  Dev.Script = &r.R;
  Dev.EndWhenDelivered = false;  // the unit would run on; the check ends it
  auto* check = CRM->AddCRMAnalysis(std::make_unique<TBleachingCheck>());
  check->SetChannels(TChannelSet().set(1));
  check->SetIntegrationTime(100);
  check->SetUsePercentAsLimit(true);
  check->SetReducedIntensityLimitProcent(50);
  Run();
  EXPECT_EQ(M.StopReason(), srAnalysisStop);
  EXPECT_TRUE(Log.Has(
      "Measurement stopped from an analysis: Measurement stopped because reduced Intensity check hits "
      "target value (50%) at 25 Photons: 500/2000"))
      << ::testing::PrintToString(Log.Lines());
}

}  // namespace
}  // namespace vsk
