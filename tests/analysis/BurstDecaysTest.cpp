// The decays of the burst FRET analysis: the channel tables, the decays of all photons and of
// the bursts inside the region from runs of the offline burst finder on a planted file, the fit
// thread's order, stop and progress, and the initial fit of a decay on the OpenCL device.

#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <cmath>
#include <numeric>

#include "analysis/BurstDecays.h"
#include "analysis/BurstFinder.h"
#include "analysis/FRETData.h"
#include "analysis/OfflineBurstFinder.h"
#include "data/ROIElement.h"
#include "data/VMRCatalog.h"
#include "data/VMRPixelatedValue.h"
#include "engine/CountRateAnalysis.h"
#include "fitting/InitFLIM.h"
#include "tests/analysis/PlantedBursts.h"
#include "tests/fitting/GPUFitTest.h"
#include "ui/plot/HistogramPlot.h"

namespace vsk {
namespace {

using test::TPlantedStream;

TEST(BurstDecays, ChannelTablesFollowTheAnalysisChannelsAndThePriorityOfTheAcceptor) {
  TBurstDecays d;
  std::string long1(300, '.');
  long1[4] = 'V';
  long1[260] = 'V';  // beyond position 255: ignored
  d.BuildChannelMapper({".V", long1, "..V"});
  EXPECT_EQ(d.FBFDecays.size(), 3u);
  EXPECT_EQ(d.FBFDecays[0].size(), static_cast<size_t>(TBurstDecays::kBFDecayLength));
  EXPECT_EQ(d.FChannelMapper[2], 0);
  EXPECT_EQ(d.FChannelMapper[5], 1);
  EXPECT_EQ(d.FChannelMapper[3], 2);
  EXPECT_EQ(d.FChannelMapper[1], -1);
  EXPECT_EQ(d.FChannelMapper[255], -1);

  TChannelSet aa, ad, dd;
  aa.set(3);
  ad.set(2).set(3);
  dd.set(1).set(2).set(7);
  d.BuildChTranslator(aa, ad, dd);
  const struct { int Channel, Row; } cases[] = {{3, 2}, {2, 1}, {1, 0}, {7, 0}, {0, -1}, {4, -1}};
  for (const auto& c : cases) EXPECT_EQ(d.FChTranslator[c.Channel], c.Row) << c.Channel;
}

TEST(BurstDecays, BurstPhotonsCountByAnalysisChannelAndStayInsideTheirRow) {
  TBurstDecays d;
  d.BuildChannelMapper({"V", ".V"});
  const TPhotonData photons[] = {{10, 1, 0}, {10, 1, 0}, {20, 2, 0}, {5, 9, 0}, {40000, 1, 0}};
  d.AddBurstPhotons(&photons[0].Chan, &photons[0].DTime, sizeof(TPhotonData), std::size(photons));
  EXPECT_EQ(d.FBFDecays[0][10], 2u);
  EXPECT_EQ(d.FBFDecays[1][20], 1u);
  const auto sum = [](const std::vector<uint64_t>& r) {
    return std::accumulate(r.begin(), r.end(), uint64_t{0});
  };
  EXPECT_EQ(sum(d.FBFDecays[0]) + sum(d.FBFDecays[1]), 3u);  // unmapped channel and stray micro time left out
  d.ClearBurstDecays();
  EXPECT_EQ(sum(d.FBFDecays[0]), 0u);
}

class BurstDecaysRunTest : public test::WJFFixture {
 protected:
  void SetUp() override {
    WJFFixture::SetUp();
    for (size_t i = 0; i < Values.size(); ++i) {
      Values[i] = Catalog->NewObject<TVMRBurstFRETIntensityValue>();
      Values[i]->SetSize(kBursts, -1);
    }
    // The current burst set the region gates on: every burst E 0.5, S 2/3.
    for (int64_t b = 0; b < kBursts; ++b) {
      Values[0]->SetPPixelValue(b, 50);
      Values[1]->SetPPixelValue(b, 50);
      Values[2]->SetPPixelValue(b, 50);
      Values[5]->SetPPixelValue(b, 10);
    }
    Data.FIAemAex = Values[0];
    Data.FIAemDex = Values[1];
    Data.FIDemDex = Values[2];
    Data.FBurstLengths = Values[5];
    Data.FGlobalResolution = 1e-3;
    Plot.SetNumYParam(1);
    Data.FBurstHistoPlot = &Plot;
    // Detector channels 0, 1, 2 (logical 1, 2, 3) are DemDex, AemDex and AemAex, with micro
    // times 100, 300 and 500.
    Decays.BuildChannelMapper({"..V", ".V", "V"});
    TChannelSet aa, ad, dd;
    aa.set(3);
    ad.set(2);
    dd.set(1);
    Decays.BuildChTranslator(aa, ad, dd);
    All.set(1).set(2).set(3);
  }
  // One run over the file; the decays taken as the window takes them.
  void Run(TVMRWJFFile* wjf, bool search) {
    TOfflineBurstFinder f(
        Values,
        [&](void*) { Decays.TakeRunDecays(f.GetCRM(), f.LogChSet(), f.NumLogChan(), f.DoBurstFinder()); },
        [] {},
        [&](void* sender) {
          auto* finder = static_cast<TBurstFinder*>(sender);
          ++Ends;
          Decays.ExtractDecays(*finder, Data);
        },
        [&](void*) { ++Terminated; });
    f.SetWJF(wjf);
    f.SetLogChSet(All);
    f.SetDoBurstFinder(search);
    f.SetThreshold(10000);
    if (search) Decays.ClearBurstDecays();
    Terminated = 0;
    ASSERT_TRUE(f.RunOfflineProcessing()) << f.LastError();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Terminated.load() > 0 && !f.IsProcessing(); }, 600000));
  }
  static int64_t Sum(const auto& row) { return std::accumulate(row.begin(), row.end(), int64_t{0}); }

  static constexpr int64_t kBursts = 12;
  TIntensValArr Values{};
  TFRETData Data;
  THistogramPlot Plot{TPlotRect{0, 0, 200, 200}, [] {}};
  TBurstDecays Decays;
  TChannelSet All;
  std::atomic<int> Ends{0}, Terminated{0};
};

TEST_F(BurstDecaysRunTest, TheFileNamesTheAnalysisChannelsAndTheMicroTimeWidth) {
  TPlantedStream s = test::HundredBursts(2);
  test::TTagList tags{{"AnaChCount", TVarValue(int64_t{2})},
                      {"AnaChLgChannel", TVarValue(std::string("..V")), 0},
                      {"AnaChLgChannel", TVarValue(std::string(".V")), 1}};
  TVMRWJFFile* wjf =
      Write("Channels.wjf", kRecordFormatGVT3, s.Records(), test::kPlantedGlobRes, 25e-12, tags);
  TBurstDecays d;
  d.TakeFileChannels(*wjf);
  EXPECT_EQ(d.FBFDecays.size(), 2u);
  EXPECT_EQ(d.FChannelMapper[3], 0);
  EXPECT_EQ(d.FChannelMapper[2], 1);
  EXPECT_EQ(d.FChannelMapper[1], -1);
  EXPECT_DOUBLE_EQ(d.FResolution, 25e-12);
  // Without the tags: no analysis channel, resolution 1.
  wjf->SetParameter("AnaChCount", -1, htInt8, int64_t{0});
  wjf->SetParameter("MeasDesc_Resolution", -1, htFloat8, -1.0);
  d.TakeFileChannels(*wjf);
  EXPECT_TRUE(d.FBFDecays.empty());
  EXPECT_EQ(d.FChannelMapper[3], -1);
  EXPECT_DOUBLE_EQ(d.FResolution, 1);
}

TEST_F(BurstDecaysRunTest, AllPhotonsFillTheFitChannelsAndOnlyBurstsInTheRegionFillTheROIDecays) {
  TPlantedStream s = test::HundredBursts(kBursts);
  TVMRWJFFile* wjf = Write("Bursts.wjf", kRecordFormatGVT3, s.Records(), test::kPlantedGlobRes, 25e-12);
  int64_t perChannel[3] = {0, 0, 0};
  for (const auto& p : s.Photons) ++perChannel[p.Channel];

  // Without a region every ROI value is NaN: the ROI decays stay 0.
  Run(wjf, true);
  EXPECT_EQ(Ends, kBursts);
  ASSERT_EQ(Decays.FDecays.size(), 3u);
  ASSERT_EQ(Decays.FDecays[0].size(), 501u);  // the photons of the highest micro time count too
  ASSERT_EQ(Decays.FxAxis.size(), 501u);
  EXPECT_FLOAT_EQ(Decays.FxAxis[2], 2.0f);  // resolution 1 until the window reads the file's
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(Sum(Decays.FDecays[r]), perChannel[r]) << r;
    EXPECT_EQ(Decays.FDecays[r][100 + 200 * r], perChannel[r]) << r;
    EXPECT_EQ(Sum(Decays.FDecaysROI[r]), 0) << r;
  }

  // A region around E 0.5: every burst's photons join its channel's ROI decay.
  auto list = std::make_unique<TROIElementList>();
  auto range = std::make_unique<TROIRange>();
  range->SetXMin(0.4);
  range->SetXMax(0.6);
  list->Add(std::move(range));
  Plot.SetROIGrid(0, -1, std::move(list));
  Ends = 0;
  Run(wjf, true);
  int64_t inBursts[3] = {0, 0, 0};
  for (const auto& b : s.Bursts)
    for (int c = 0; c < 3; ++c) inBursts[c] += b.Photons[c];
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_GE(Sum(Decays.FDecaysROI[r]), inBursts[r]);
    EXPECT_LT(Sum(Decays.FDecaysROI[r]), perChannel[r]);
    EXPECT_EQ(Sum(Decays.FDecaysROI[r]), static_cast<int64_t>(Decays.FDecaysROI[r][100 + 200 * r]));
  }

  // A run without the search leaves the ROI decays empty and the decays of all photons whole.
  Run(wjf, false);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(Sum(Decays.FDecays[r]), perChannel[r]);
    EXPECT_EQ(Sum(Decays.FDecaysROI[r]), 0);
  }
  // Without a count-rate analysis nothing changes.
  Decays.TakeRunDecays(nullptr, All, 3, true);
  EXPECT_EQ(Sum(Decays.FDecays[0]), perChannel[0]);
}

TEST(BurstDecays, ASavedROIDecayReplacesTheFirstPointsOfItsRow) {
  TBurstDecays d;
  d.FDecaysROI.assign(2, std::vector<uint64_t>(4, 9));
  d.RestoreROIDecay(1, {1.4f, 2.6f, -1.0f, 7.0f, 8.0f});
  d.RestoreROIDecay(5, {1.0f});  // no such row
  EXPECT_EQ(d.FDecaysROI[1], (std::vector<uint64_t>{1, 3, 0, 7}));
  EXPECT_EQ(d.FDecaysROI[0], (std::vector<uint64_t>(4, 9)));
}

TEST(FitVisuThread, FitsEachCurveInOrderThenRedrawsOnTheOwnersSideUnlessStopped) {
  std::vector<std::pair<int32_t, bool>> calls;
  std::atomic<int> redraws{0}, terminations{0};
  {
    TFitVisuThread t(true, 3, [&](int32_t i, bool roi) { calls.emplace_back(i, roi); });
    t.StepPause = std::chrono::milliseconds(0);
    t.FitVisuRedrawing = [&] { ++redraws; };
    bool synchronized = false;
    t.Synchronize = [&](std::function<void()> f) {
      synchronized = true;
      f();
    };
    t.OnTerminate = [&] { ++terminations; };
    t.Start();
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
    EXPECT_TRUE(synchronized);
    EXPECT_EQ(t.GetPercentDone(), 100u);
  }
  EXPECT_EQ(calls, (std::vector<std::pair<int32_t, bool>>{{0, true}, {1, true}, {2, true}}));
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(terminations, 1);

  // Stopped during its pause: no further fit and no redraw, and the pause does not hold it.
  calls.clear();
  std::atomic<bool> first{false};
  TFitVisuThread t(false, 3, [&](int32_t i, bool roi) {
    calls.emplace_back(i, roi);
    first = true;
  });
  t.StepPause = std::chrono::hours(1);
  t.FitVisuRedrawing = [&] { ++redraws; };
  t.OnTerminate = [&] { ++terminations; };
  t.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.load(); }, 600000));
  t.Terminate();
  t.WaitFor();
  EXPECT_EQ(calls, (std::vector<std::pair<int32_t, bool>>{{0, false}}));
  EXPECT_EQ(t.GetPercentDone(), 33u);
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(terminations, 2);
}

class BurstDecayFit : public test::GPUFitTest {};

TEST_F(BurstDecayFit, TheInitialFitRunsOnTheDecayInsideTheRange) {
  // 2 ns on a 50 ps axis, with a rise, 10,000 counts at the top.
  const double res = 50e-12;
  const int n = 256;
  std::vector<int64_t> decay(n, 0);
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) {
    x[i] = static_cast<float>(i * res);
    if (i >= 20) decay[i] = std::llround(10000 * std::exp(-(i - 20) * res / 2e-9)) + 5;
  }
  EXPECT_EQ(FindInitFit(std::vector<int64_t>{}, x, res, nullptr), nullptr);
  const TFitRange range{static_cast<float>(250 * res), static_cast<float>(22 * res)};
  auto fit = FindInitFit(decay, x, res, &range);
  ASSERT_NE(fit, nullptr);
  ASSERT_GE(fit->NumModels(), 1);
  EXPECT_TRUE(fit->IsCalculated());
  EXPECT_GE(fit->ModelSmallestChi2(), 1);
  const std::vector<int32_t>& mask = fit->DecayMask();
  ASSERT_EQ(mask.size(), static_cast<size_t>(n));
  EXPECT_EQ(mask[10], 0);
  EXPECT_EQ(mask[100], 1);
}

}  // namespace
}  // namespace vsk
