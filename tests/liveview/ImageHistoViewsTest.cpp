// The histogram views of a running image scan: the lifetime histogram and the lifetime-FRET
// histogram, their ranges and limits, what each pixel adds, and the curve they plot.

#include <gtest/gtest.h>

#include <QImage>

#include "engine/CountRateAnalysis.h"
#include "liveview/LiveContext.h"
#include "liveview/LiveImageHistograms.h"
#include "tests/engine/ImageStream.h"
#include "tests/liveview/FastFLIMTestSupport.h"
#include "tests/liveview/LiveViewTestSupport.h"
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
      {0, 0, 0, 0},    // (0,0): no photons, no lifetime: nothing to take off, weight 0
      {1, 10, 1, 1},   // (1,0)
      {2, 40, 4, 1},   // (0,1)
      {3, 20, 9, 1},   // (1,1)
      {4, 0, 0, 0},    // outside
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
  }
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

}  // namespace
}  // namespace vsk
