// The burst views behind a point measurement on the simulated instrument: the engine feeds the
// burst finder the simulated unit's T2 records of molecules of two FRET populations diffusing
// through the focus, and the live burst FRET view shows them where they were planted.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

#include "analysis/BurstFinder.h"
#include "data/VMRBurstFRETResult.h"
#include "data/VMRCatalog.h"
#include "engine/CRMAnalysis.h"
#include "engine/CountRateAnalysis.h"
#include "engine/Measurement.h"
#include "liveview/Live1DBurstFRETAnalysis.h"
#include "liveview/LiveBurstAnalysis.h"
#include "liveview/LiveBurstAnisoAnalysis.h"
#include "liveview/LiveBurstTrace.h"
#include "liveview/LiveContext.h"
#include "tests/analysis/FRETBenchSample.h"
#include "tests/engine/ZentavoskRunFixture.h"
#include "tests/foundation/Spread.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/liveview/CatalogTestSupport.h"
#include "tests/liveview/LiveImageTestSupport.h"
#include "tests/platform/WaitUntil.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/HistogramPlot.h"
#include "ui/plot/Histogrammer.h"

namespace vsk {
namespace {

class BurstViewsBenchRun : public test::ZentavoskRunFixture {
 protected:
  void SetUp() override {
    ZentavoskRunFixture::SetUp();
    SimSet(0, "bench", "1");
    SimSet(0, "seed", "5");
    std::string error;
    ASSERT_TRUE(test::LoadFRETBenchSample(error)) << error;
  }
  void TearDown() override {
    test::ResetFRETBenchDetectors();
    ZentavoskRunFixture::TearDown();
  }
  // A point measurement of AcqMs on the simulated unit in T2 with a burst finder whose fast
  // analyses 0, 1 and 2 take channels 1, 2 and 3 (DD, AD and AA); Before adds the analyses that
  // come before the finder.
  template <class TBefore>
  TBurstFinder* Measure(TMeasurement& M, int32_t AcqMs, TBefore Before) {
    EXPECT_TRUE(Dev.Connect(0, T2)) << Dev.LastError();
    EXPECT_TRUE(Dev.SetValue(dpAcqTime, AcqMs));
    M.SetTCSPC(&Dev);
    M.SetMeasMode(mmPoint);
    Before();
    auto* finder = M.AddAnalysis(std::make_unique<TBurstFinder>());
    for (int32_t c = 0; c < 3; ++c) {
      TChannelSet set;
      set.set(static_cast<size_t>(c + 1));
      EXPECT_EQ(finder->AddFastAnalysis(set, c), c);
    }
    return finder;
  }
};

TEST_F(BurstViewsBenchRun, TwoPopulationsAppearInTheHistogramAndTheStoredResult) {
  TMeasurement m;
  TCountRateAnalysis* rates = nullptr;
  // No alternating excitation on the bench: A is 0 and S is 1.
  TBurstFinder* finder =
      Measure(m, 6000, [&] { rates = m.AddAnalysis(std::make_unique<TCountRateAnalysis>()); });
  ASSERT_FALSE(HasFailure());
  const int32_t dd = 0, ad = 1, aa = 2;
  finder->SetThreshold(100000);
  TLiveBurstAnalysis v;
  v.SetName("FRET");
  v.SetBurstFinder(finder);
  v.SetCountRateMeter(rates);
  v.SetAemAexIdx(aa);
  v.SetAemDexIdx(ad);
  v.SetDemDexIdx(dd);
  v.SetMinNumPhotons(40);
  v.SetSmoothingFactor(0);
  // The other three views on the same finder, as the customized mode sets them up.
  TLive1DBurstFRETAnalysis oneD;
  oneD.SetBurstFinder(finder);
  oneD.SetAemDexIdx(ad);
  oneD.SetDemDexIdx(dd);
  oneD.SetMinNumPhotons(40);
  TLiveBurstAnisoAnalysis aniso;
  aniso.SetBurstFinder(finder);
  aniso.SetParaIdx(dd);
  aniso.SetPerpIdx(ad);
  aniso.SetMinNumPhot(40);
  aniso.SetCountRateMeter(rates);
  auto* trace = rates->AddCRMAnalysis(std::make_unique<TChannelCountRateTrace>());
  trace->SetIntegrationTime(0.001f);
  trace->SetChannels(TChannelSet().set());
  TLiveBurstTrace burstTrace;
  burstTrace.SetBurstFinder(finder);
  burstTrace.SetCRMAnalysis(trace);
  burstTrace.SetBurstThreshold(40);
  std::vector<TLiveViewBase*> others{&oneD, &aniso, &burstTrace};
  ASSERT_TRUE(m.PrepareMeasurement()) << m.LastError();
  SetLiveMeasurement(&m);
  ASSERT_TRUE(m.StartMeasurement()) << m.LastError();
  v.Restart();
  for (TLiveViewBase* o : others) o->Restart();
  QImage frame(600, 500, QImage::Format_RGB32), icon(200, 200, QImage::Format_RGB32);
  int frames = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (m.IsMeasurementRunning()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    {
      QPainter pf(&frame);
      v.RedrawMain(pf, frame.rect());
      QPainter pi(&icon);
      QRect r = icon.rect();
      v.RedrawIcon(pi, r);
      for (TLiveViewBase* o : others) {
        o->RedrawMain(pf, frame.rect());
        QRect ri = icon.rect();
        o->RedrawIcon(pi, ri);
      }
    }
    ++frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  m.StopMeasurement();
  EXPECT_EQ(m.LastError(), "");
  EXPECT_GE(frames, 2);
  {
    QPainter pf(&frame);
    for (TLiveViewBase* o : others) o->RedrawMain(pf, frame.rect());
    v.RedrawMain(pf, frame.rect());
  }
  test::SaveRender(frame, "BurstFRETBenchRun");
  // The 1-D view sees the same two populations; the trace its bursts.
  const THistogramParameter* e1 = oneD.MainHist().GetXPar(0);
  EXPECT_GT(e1->GetMargDistr(e1->ValueToBin(0.3)), 0);
  EXPECT_GT(e1->GetMargDistr(e1->ValueToBin(0.7)), 0);
  EXPECT_GT(burstTrace.AverCounts(), 40);
  // The backgrounds are the rates outside bursts: the dark counts, far below the channels' rates
  // with their bursts.
  float donorRate = 0;
  rates->GetMeasCps(1, donorRate);
  EXPECT_GT(aniso.ParaBackgr(), 0) << "the anisotropy view took its backgrounds";
  EXPECT_LT(aniso.ParaBackgr(), 0.5 * donorRate);
  const THistogrammer& raw = v.RawHist();
  const THistogramParameter* e = raw.GetXPar(0);
  double low = 0, high = 0, total = 0;
  for (int32_t b = 0; b < e->GetNumBins(); ++b) {
    const double n = e->GetMargDistr(b), x = e->BinToValue(b);
    total += n;
    low += std::abs(x - 0.3) < 0.1 ? n : 0;
    high += std::abs(x - 0.7) < 0.1 ? n : 0;
  }
  EXPECT_GT(total, 40);
  // Each population is some twenty molecules of the bench's box, which pass the focus again and
  // again: over three seconds one population's share of the bursts swung from a tenth to four
  // fifths. Over these six seconds ten seeds gave the bins round 0.3 0.52 of the bursts (0.43 …
  // 0.64, a spread of 0.067) and those round 0.7 0.43 (0.33 … 0.51, 0.065): a share below a tenth
  // lies five of those spreads out, four were they a quarter wider, which a sound program reaches
  // in fewer than one run in 10,000.
  std::cout << "[ FIGURES  ] the bins round 0.3 hold " << low / total << " of the " << total
            << " bursts, those round 0.7 " << high / total << "\n";
  EXPECT_GT(low, total / 10) << "the population at E 0.3";
  EXPECT_GT(high, total / 10) << "the population at E 0.7";
  // The picture: a lit field at S = 1 over both efficiencies, dark between them. A population
  // is looked for over a few bins round its efficiency: its spread of bursts need not light the
  // bin at its centre.
  const TCoordinateGrid* field = v.MainPlot().Correl(0, 0);
  ASSERT_NE(field, nullptr);
  const auto lit = [&](double FromE, double ToE) {
    int n = 0;
    for (int x = field->XToScreen(FromE) - 3; x <= field->XToScreen(ToE) + 3; ++x)
      for (int dy = -3; dy <= 3; ++dy) {
        const QColor c = frame.pixelColor(x, field->YToScreen(1.0) + dy);
        n += c.value() > 120 && c.saturation() > 60;
      }
    return n;
  };
  EXPECT_GT(lit(0.22, 0.38), 0);
  EXPECT_GT(lit(0.62, 0.78), 0);
  EXPECT_EQ(lit(0.5, 0.5), 0);

  test::TTempCatalog cat;
  auto* r =
      dynamic_cast<TVMROnlineBurstFRETResult*>(v.AddDataToCatalog(cat.Catalog, 1, {}, nullptr, nullptr, ""));
  ASSERT_NE(r, nullptr);
  EXPECT_GT(r->IDemDexBkgr(), 0);
  EXPECT_LT(r->IDemDexBkgr(), 0.5 * donorRate);
  const std::string folder = cat.Catalog->BaseFolder();
  const int64_t bursts = finder->NumBursts();
  SetLiveMeasurement(nullptr);
  ForgetVMRCatalog(cat.Catalog);
  cat.Catalog = LoadVMRCatalog(folder);
  ASSERT_NE(cat.Catalog, nullptr);
  auto* back = dynamic_cast<TVMROnlineBurstFRETResult*>(test::FindByName(cat.Catalog, "BurstFRETResult"));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->BurstFRETIAemDex(), nullptr);
  EXPECT_EQ(back->BurstFRETIAemDex()->GetNumPixel(), bursts);
  EXPECT_FLOAT_EQ(back->MinNumPhotons(), 40);
  EXPECT_FLOAT_EQ(back->Threshold(), 100000);
}

// The background rates of a run are the channels' rates between bursts, and the stored result
// holds them whether or not the view was ever drawn to take them while the run went on: a bench
// of two FRET populations over planted backgrounds of 8, 12 and 4 kcps on the donor, FRET and
// acceptor channels.
TEST_F(BurstViewsBenchRun, TheStoredResultHoldsTheBackgroundsOfTheRunUndrawn) {
  std::string error;
  ASSERT_TRUE(test::LoadFRETBackgroundSample(error)) << error;
  TMeasurement m;
  TBurstFinder* finder = Measure(m, 4000, [] {});
  ASSERT_FALSE(HasFailure());
  TLiveBurstAnalysis v;
  v.SetBurstFinder(finder);
  v.SetDemDexIdx(0);
  v.SetAemDexIdx(1);
  v.SetAemAexIdx(2);
  ASSERT_TRUE(m.PrepareMeasurement()) << m.LastError();
  SetLiveMeasurement(&m);
  ASSERT_TRUE(m.StartMeasurement()) << m.LastError();
  v.Restart();
  const bool ended = test::WaitUntil([&] { return !m.IsMeasurementRunning(); }, std::chrono::minutes(10),
                                     std::chrono::milliseconds(20));
  m.StopMeasurement();
  ASSERT_TRUE(ended) << "the timed run did not end";
  EXPECT_EQ(m.LastError(), "");
  ASSERT_GT(finder->NumSelectedBursts(), 20);
  test::TTempCatalog cat;
  auto* r =
      dynamic_cast<TVMROnlineBurstFRETResult*>(v.AddDataToCatalog(cat.Catalog, 1, {}, nullptr, nullptr, ""));
  SetLiveMeasurement(nullptr);
  ASSERT_NE(r, nullptr);
  // The planted rates within the estimate's deviation, the relative standard error of n intervals
  // 1/sqrt(n): at 4.4 of them (the normal's two-sided quantile at 1e-5) a sound program misses each
  // in fewer than one run in 100,000. The molecules away from the focus's centre pass light of
  // their own to the donor and FRET channels between bursts, about 1 % of these rates (0.6
  // standard errors of a run this short; eight seeds put the channels 0.3 to 0.6 above the
  // planted rates on the mean).
  const struct {
    const char* Name;
    double Stored, Planted, MoleculesLight;
    int32_t Role;
  } channels[] = {{"DD", r->IDemDexBkgr(), test::kPlantedDonorBackground, 0.01, 0},
                  {"AD", r->IAemDexBkgr(), test::kPlantedFRETBackground, 0.01, 1},
                  {"AA", r->IAemAexBkgr(), test::kPlantedAcceptorBackground, 0, 2}};
  for (const auto& c : channels) {
    SCOPED_TRACE(c.Name);
    int64_t intervals = 0;
    ASSERT_TRUE(finder->GetBackgroundRate(c.Role, &intervals).has_value());
    ASSERT_GT(intervals, 1000);
    const double stdErr = c.Planted / std::sqrt(static_cast<double>(intervals));
    std::cout << "[ FIGURES  ] " << c.Name << " " << (c.Stored - c.Planted) / stdErr
              << " standard errors off the planted background, over " << intervals << " intervals\n";
    EXPECT_GE(c.Stored, c.Planted - test::NormalQuantile(1e-5) * stdErr);
    EXPECT_LE(c.Stored, c.Planted * (1 + c.MoleculesLight) + test::NormalQuantile(1e-5) * stdErr);
  }
}

}  // namespace
}  // namespace vsk
