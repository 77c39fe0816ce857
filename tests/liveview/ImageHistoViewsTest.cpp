// The histogram views of a running image scan: the lifetime histogram and the lifetime-FRET
// histogram, their ranges and limits, what each pixel adds, and the curve they plot; the
// steady-state anisotropy and intensity-FRET histograms with their per-pixel ratios.

#include <gtest/gtest.h>

#include <QImage>

#include "ui/plot/Histogrammer.h"
#include "engine/CountRateAnalysis.h"
#include "liveview/LiveAnisoFRETHisto.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveImageHistograms.h"
#include "tests/engine/ImageStream.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/liveview/FastFLIMTestSupport.h"
#include "tests/liveview/LiveImageTestSupport.h"
#include "tests/liveview/LiveViewTestSupport.h"
#include "tests/liveview/PlotViewTestSupport.h"
#include "ui/plot/Curve.h"

namespace vsk {
namespace {

using test::TFastFLIMRun;
using test::TPixelPhotons;

// A count-rate analysis of 5 ps bins whose highest decay bin is MaxDTime (on a channel the
// views do not read, so that the time zero stays 0).
struct TCountRates {
  explicit TCountRates(uint32_t MaxDTime) {
    Crm.SetHeaderValue("MeasDesc_Resolution", -1, htFloat8, 5e-12);
    Crm.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, 1e-7);
    Crm.PrepareRecording();
    std::vector<uint32_t> r;
    test::TT3Encoder e(r);
    e.Photon(10, 5, MaxDTime);
    TMemBlock block{static_cast<int32_t>(r.size()), 0, r.data()};
    Crm.GotBlock(&block);
  }
  ~TCountRates() { Crm.FinishRecording(srEnded); }
  TCountRateAnalysis Crm;
};

int32_t RedPixels(const QImage& Img) {
  int32_t n = 0;
  for (int y = 0; y < Img.height(); ++y)
    for (int x = 0; x < Img.width(); ++x) {
      const QColor c = Img.pixelColor(x, y);
      n += c.red() > 200 && c.green() < 60 && c.blue() < 60;
    }
  return n;
}

TEST(ImageHistoViews, LifetimeRange) {
  struct Case {
    const char* What;
    float MinLT, MaxLT;  // ns; -1 automatic
    int32_t MaxDTime;
    double Lower, Upper;  // bins
    float MinAfter, MaxAfter;
  } cases[] = {
      {"automatic: a fifth of the highest bin", -1, -1, 1000, 0, 200, 0, 1},
      {"fixed limits in ns", 0.25f, 0.75f, 1000, 50, 150, 0.25f, 0.75f},
      {"a maximum below the minimum: one bin above it", 0.5f, 0.25f, 1000, 100, 101, 0.5f, 0.25f},
      {"nothing seen yet: one bin", -1, -1, 0, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TImgHistoLiveView v;
    EXPECT_TRUE(v.MinLTAuto());
    EXPECT_TRUE(v.MaxLTAuto());
    EXPECT_TRUE(v.IntensityWeighted());
    v.SetMinLT(c.MinLT);
    v.SetMaxLT(c.MaxLT);
    EXPECT_EQ(v.MinLTAuto(), c.MinLT == -1);
    EXPECT_EQ(v.MaxLTAuto(), c.MaxLT == -1);
    const THistoRange r = v.Range(0.005, c.MaxDTime);
    EXPECT_NEAR(r.Lower, c.Lower, 1e-9);
    EXPECT_NEAR(r.Upper, c.Upper, 1e-9);
    EXPECT_FLOAT_EQ(v.MinLT(), c.MinAfter);
    EXPECT_FLOAT_EQ(v.MaxLT(), c.MaxAfter);
  }
}

TEST(ImageHistoViews, FRETRange) {
  struct Case {
    float Min, Max;
    double Lower, Upper;
  } cases[] = {{-1, -1, 0, 1}, {0.2f, 0.6f, 0.2, 0.6}, {0.5f, 0.2f, 0.5, 0.51}, {-1, 0.001f, 0, 0.01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Min);
    TLTFRETHistoLiveView v;
    v.SetMinFRETEff(c.Min);
    v.SetMaxFRETEff(c.Max);
    const THistoRange r = v.Range();
    EXPECT_NEAR(r.Lower, c.Lower, 1e-6);
    EXPECT_NEAR(r.Upper, c.Upper, 1e-6);
  }
  TLTFRETHistoLiveView v;
  v.SetMaxFRETEff(0.3f);
  v.SetMaxFRETEffAuto(true);
  v.Range();
  EXPECT_FLOAT_EQ(v.MaxFRETEff(), 1) << "an automatic limit reads what it stands for";
}

TEST(ImageHistoViews, WhatAPixelAdds) {
  THistoImages img;
  img.Counts = {{0, 4}, {1, 9}};  // [x][y]
  img.Values = {{0, 50}, {20, 30}};
  img.Props.PixX = 2;
  img.Props.PixY = 2;
  img.TimeZero = 10;
  img.SubtractZero = true;
  struct Case {
    int32_t I;
    double Value, Weighted, Unweighted;
  } cases[] = {
      {0, 0, 0, 0},   // (0,0): no photons, no lifetime: nothing to take off, weight 0
      {1, 10, 1, 1},  // (1,0)
      {2, 40, 4, 1},  // (0,1)
      {3, 20, 9, 1},  // (1,1)
      {4, 0, 0, 0},   // outside
      {-1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.I);
    EXPECT_DOUBLE_EQ(img.Value(0, c.I, true), c.Value);
    EXPECT_DOUBLE_EQ(img.Value(1, c.I, true), c.Weighted);
    EXPECT_DOUBLE_EQ(img.Value(1, c.I, false), c.Unweighted);
  }
}

// 4 x 4 pixels: the left column without photons, the others with 3 photons of decay bin 49
// (mean bin end 50) or, in the bottom row, 1 photon of bin 99 (100).
TPixelPhotons HistoPixels(int32_t x, int32_t y) {
  if (x == 0) return {0, 0};
  return y == 3 ? TPixelPhotons{1, 99} : TPixelPhotons{3, 49};
}

TEST(ImageHistoViews, TheLifetimeHistogramOfAScan) {
  TFastFLIMRun run(4, 4);
  ASSERT_TRUE(run.Frame(HistoPixels));
  TCountRates rates(1000);
  TImgHistoLiveView v;
  QImage none = test::RenderMain(v);
  EXPECT_EQ(RedPixels(none), 0) << "nothing without a writer";
  none = test::RenderIcon(v);
  EXPECT_EQ(test::CountPixels(none, clBlack), none.width() * none.height()) << "not even the icon frame";
  v.SetSDVRWriter(run.W.get());
  v.SetCountRateMeter(&rates.Crm);
  v.SetFastAnalysisIdx(run.Fast);
  v.Restart();
  EXPECT_EQ(v.MainChannel(), 1);

  struct Case {
    bool Weighted;
    double At50, At100;  // thousands of events in the bins of 50 and 100
  } cases[] = {{true, 0.027, 0.003}, {false, 0.009, 0.003}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Weighted);
    v.SetIntensityWeighted(c.Weighted);
    const QImage img = test::RenderMain(v, QSize(400, 300));
    const TCurve& curve = *v.Main().Curve;
    ASSERT_EQ(curve.NumPoints(), 100);
    // 0 to 200 bins of 5 ps: 0 to 1 ns in steps of 0.01 ns.
    EXPECT_NEAR(curve.GetX(1), 0.01, 1e-12);
    EXPECT_NEAR(curve.GetX(99), 0.99, 1e-12);
    EXPECT_FLOAT_EQ(v.MaxLT(), 1);
    EXPECT_NEAR(curve.GetY(25), c.At50, 1e-12);
    EXPECT_NEAR(curve.GetY(50), c.At100, 1e-12);
    double sum = 0;
    for (int32_t k = 0; k < 100; ++k) sum += curve.GetY(k);
    EXPECT_NEAR(sum, c.At50 + c.At100, 1e-12) << "pixels without photons never count";
    EXPECT_GT(RedPixels(img), 20) << "the curve is drawn";
    EXPECT_GT(RedPixels(test::RenderIcon(v)), 10) << "and in the icon";
  }
}

// The pixels' means hold the photons of all their analysis' channels, and so does the decay their
// time zero comes from: of two inputs, the first with a few stray photons late in the window (an
// array's outer element), the second with the decay rising at bin 20, the pixels of decay times
// 49 and 99 (bin ends 50 and 100) show 30 and 80 bins, where the first input's decay alone put
// the zero at the strays and every pixel below the histogram's range.
TEST(ImageHistoViews, TheLifetimeHistogramCountsFromTheDecayOfAllTheImagesChannels) {
  TFastFLIMRun run(4, 4);
  run.W->FastAnalysis()[static_cast<size_t>(run.Fast)].Channels.set(1);
  ASSERT_TRUE(run.Frame(HistoPixels));
  TCountRates rates(1000);
  std::vector<uint32_t> r;
  test::TT3Encoder e(r);
  for (int32_t k = 0; k < 10; ++k) e.Photon(10, 1, 19);
  for (uint32_t d = 20; d <= 40; ++d)
    for (int32_t k = 0; k < 100; ++k) e.Photon(10, 1, d);
  for (int32_t k = 0; k < 5; ++k) e.Photon(10, 0, 900);
  TMemBlock block{static_cast<int32_t>(r.size()), 0, r.data()};
  rates.Crm.GotBlock(&block);
  TImgHistoLiveView v;
  v.SetSDVRWriter(run.W.get());
  v.SetCountRateMeter(&rates.Crm);
  v.SetFastAnalysisIdx(run.Fast);
  v.SetIntensityWeighted(false);
  v.Restart();
  test::RenderMain(v, QSize(400, 300));
  const TCurve& curve = *v.Main().Curve;
  ASSERT_EQ(curve.NumPoints(), 100);
  // Steps of two bins.
  EXPECT_NEAR(curve.GetY(15), 0.009, 1e-12);
  EXPECT_NEAR(curve.GetY(40), 0.003, 1e-12);
}

TEST(ImageHistoViews, TheLifetimeFRETHistogramOfAScan) {
  TFastFLIMRun run(4, 4);
  ASSERT_TRUE(run.Frame(HistoPixels));
  SetLiveTCSPC(&run.Dev);  // 5 ps bins
  TLTFRETHistoLiveView v;
  v.FastAnalysisIdx = run.Fast;
  v.Restart();
  EXPECT_EQ(v.MainChannel(), 1);
  EXPECT_DOUBLE_EQ(v.DecayResolution(), 5e-12);
  // A donor of 120 bins: mean bin 50 gives E 0.583, mean bin 100 gives E 0.167 (values off the
  // bin edges, which the conversion of seconds to bins could push either way).
  v.SetDonorOnlyLT(120 * 5e-12);
  ASSERT_TRUE(test::WaitFor([&] { return !v.RedrawRunning(); })) << "the redraw the new lifetime asked for";
  const QImage img = test::RenderMain(v, QSize(400, 300));
  const TCurve& curve = *v.Main().Curve;
  ASSERT_EQ(curve.NumPoints(), 100);
  EXPECT_NEAR(curve.GetX(50), 0.5, 1e-12);
  EXPECT_NEAR(curve.GetY(58), 0.027, 1e-12);
  EXPECT_NEAR(curve.GetY(16), 0.003, 1e-12);
  double sum = 0;
  for (int32_t k = 0; k < 100; ++k) sum += curve.GetY(k);
  EXPECT_NEAR(sum, 0.030, 1e-12) << "the empty pixels (E 1, weight 0) add nothing";
  EXPECT_GT(RedPixels(img), 20);
  SetLiveTCSPC(nullptr);
}

// ---- steady-state ratios ----

TEST(RatioHistoViews, PixelRatios) {
  struct Case {
    const char* What;
    TRatioPixel Got;
    double Value, Weight;  // NaN: no value
  } cases[] = {
      {"anisotropy P 300, S 100", AnisotropyPixel(300, 100, 1, 0, 0, 0), 0.4, 400},
      {"anisotropy P 100, S 100", AnisotropyPixel(100, 100, 1, 0, 0, 0), 0, 200},
      {"G on the parallel channel", AnisotropyPixel(150, 100, 2, 0, 0, 0), 0.4, 250},
      {"L1 of 1/3 is taken", AnisotropyPixel(300, 100, 1, 1.0 / 3, 0, 0), 0.5, 400},
      {"a zero denominator", AnisotropyPixel(300, 0, 1, 0, 1.0 / 3, 0), NAN, 300},
      {"anisotropy below the threshold", AnisotropyPixel(5, 4, 1, 0, 0, 10), NAN, NAN},
      {"anisotropy at the threshold", AnisotropyPixel(6, 4, 1, 0, 0, 10), 2.0 / 14, 10},
      {"FRET D 300, A 100", StStFRETPixel(300, 100, 0, 1, 0, 0), 0.25, 400},
      {"FRET with corrections", StStFRETPixel(300, 100, 0.1, 1, 20, 0), 50.0 / 350, 400},
      {"direct excitation is a count", StStFRETPixel(300, 100, 0, 2, 40, 0), 60.0 / 660, 400},
      {"FRET below the threshold: D + A = 9", StStFRETPixel(5, 4, 0, 1, 0, 10), NAN, NAN},
      {"FRET at the threshold: D + A = 10", StStFRETPixel(6, 4, 0, 1, 0, 10), 0.4, 10},
      {"FRET without photons", StStFRETPixel(0, 0, 0, 1, 0, 0), NAN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    if (std::isnan(c.Value))
      EXPECT_TRUE(std::isnan(c.Got.Value)) << c.Got.Value;
    else
      EXPECT_NEAR(c.Got.Value, c.Value, 1e-12);
    if (std::isnan(c.Weight))
      EXPECT_TRUE(std::isnan(c.Got.Weight));
    else
      EXPECT_DOUBLE_EQ(c.Got.Weight, c.Weight);
  }
}

TEST(RatioHistoViews, FactorsNearAThirdAreStored) {
  TLiveViewAniso v;
  EXPECT_DOUBLE_EQ(v.GFactor(), 1);
  v.SetFL1(0.33335);
  EXPECT_DOUBLE_EQ(v.L1(), 0.33335);
  v.SetFL2(0.66668);
  EXPECT_DOUBLE_EQ(v.L2(), 0.66668);
  TLiveViewFRET f;
  EXPECT_DOUBLE_EQ(f.Gamma_StSt(), 1);
  EXPECT_DOUBLE_EQ(f.CrossTalk(), 0);
}

int32_t GreenPixels(const QImage& Img) {
  int32_t n = 0;
  for (int y = 0; y < Img.height(); ++y)
    for (int x = 0; x < Img.width(); ++x) {
      const QColor c = Img.pixelColor(x, y);
      n += c.green() > 140 && c.red() < 90 && c.blue() < 90;
    }
  return n;
}

TEST(RatioHistoViews, HistogramsOfAScan) {
  // 4 x 4 pixels: channel 0 with 50 photons, channel 1 with 10, one pixel with none.
  test::TChannelsRun run(4, 4, 2);
  ASSERT_TRUE(run.Frame([](int32_t x, int32_t y, int32_t ch) {
    return x == 0 && y == 0 ? 0 : ch == 0 ? 50 : 10;
  }));
  struct Case {
    const char* What;
    bool Aniso, Weight;
    int32_t Threshold;
    int32_t Bin;
    double Count;
  } cases[] = {
      // (50 − 10) / (50 + 20) = 0.571 over −0.5 … 1 in 40 bins.
      {"anisotropy, each pixel once", true, false, 0, 28, 15},
      {"anisotropy weighted by counts", true, true, 0, 28, 15 * 60},
      {"anisotropy above every pixel's counts", true, false, 61, 28, 0},
      // 10 / (10 + 50) = 0.167 over 0 … 1.025 in 41 bins.
      {"FRET, each pixel once", false, false, 0, 6, 15},
      {"FRET weighted", false, true, 0, 6, 15 * 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<TLiveViewAnisoFRETBase> v;
    if (c.Aniso) {
      auto a = std::make_unique<TLiveViewAniso>();
      a->SetIndexPara(0);
      a->SetIndexPerp(1);
      a->SetThreshold(c.Threshold);
      v = std::move(a);
    } else {
      auto f = std::make_unique<TLiveViewFRET>();
      f->SetIdxDD(0);
      f->SetIdxAD(1);
      f->SetThreshold(c.Threshold);
      v = std::move(f);
    }
    EXPECT_EQ(GreenPixels(test::RenderMain(*v, QSize(400, 300))), 0) << "nothing without a writer";
    v->SetSDVRWriter(run.W.get());
    v->SetUseWeight(c.Weight);
    const QImage img = test::RenderMain(*v, QSize(400, 300));
    const THistogramParameter& par = *v->Main().Hist->GetXPar(0);
    EXPECT_EQ(par.GetNumBins(), c.Aniso ? 40 : 41);
    double total = 0;
    for (int32_t b = 0; b < par.GetNumBins(); ++b) total += par.GetMargDistr(b);
    EXPECT_DOUBLE_EQ(par.GetMargDistr(c.Bin), c.Count);
    EXPECT_DOUBLE_EQ(total, c.Count) << "the empty pixel has no ratio";
    if (c.Count > 0) {
      EXPECT_GT(GreenPixels(img), 20) << "the histogram is drawn in green";
    }
  }
}

}  // namespace
}  // namespace vsk
