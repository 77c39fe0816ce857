// The live burst views on bursts of chosen counts: the E–S histograms of the burst FRET view,
// raw and corrected, the minimum photon rule, the text under the plot, the hints, the scripting
// accessors and the stored burst FRET result.
#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ui/plot/Histogrammer.h"
#include "data/VMRBurstAnisoResult.h"
#include "data/VMRBurstFRETResult.h"
#include "engine/CRMAnalysis.h"
#include "foundation/HelpFeed.h"
#include "liveview/BurstHistView.h"
#include "liveview/Live1DBurstFRETAnalysis.h"
#include "liveview/LiveBurstAnalysis.h"
#include "liveview/LiveBurstAnisoAnalysis.h"
#include "liveview/LiveBurstTrace.h"
#include "liveview/LiveContext.h"
#include "liveview/LivePlotSupport.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/liveview/BurstViewsTestSupport.h"
#include "tests/liveview/CatalogTestSupport.h"
#include "tests/liveview/PlotViewTestSupport.h"
#include "ui/plot/Curve.h"
#include "ui/plot/HistogramPlot.h"

namespace vsk {
namespace {

using test::TPlantedCounts;
using test::TPlantedFinder;

void Configure(TLiveBurstAnalysis& v, TBurstFinder& f) {
  v.SetBurstFinder(&f);
  v.SetAemAexIdx(TPlantedFinder::kA);
  v.SetAemDexIdx(TPlantedFinder::kF);
  v.SetDemDexIdx(TPlantedFinder::kD);
}

void FixNeutral(TLiveBurstAnalysis& v) {
  TBurstFRETCorrections& c = v.Corrections();
  c.FAlphaFixed = c.FBetaFixed = c.FGammaFixed = c.FDeltaFixed = true;
  v.SetAlpha(0);
  v.SetBeta(1);
  v.SetGamma(1);
  v.SetDelta(0);
}

TEST(LiveBurstAnalysis, ThePlantedCountsFindTheirBinsInBothHistograms) {
  TPlantedFinder p;
  // E = 0.7, S = 0.5 and E = 0.3, S = 0.8; one of 99 photons under 100.
  p.Add({{70, 30, 100}, {30, 70, 25}, {33, 33, 33}});
  ASSERT_EQ(p.F.NumBursts(), 3);
  TBurstRecord b;
  ASSERT_TRUE(p.F.GetOneBurst(0, b));
  ASSERT_EQ(b.Values[TPlantedFinder::kF].Intensity, 70) << "the finder counts every planted photon";
  test::TLiveScope scope;
  TLiveBurstAnalysis v;
  Configure(v, p.F);
  v.SetMinNumPhotons(100);
  FixNeutral(v);
  test::RenderView(v);
  const THistogrammer& raw = v.RawHist();
  const THistogrammer& corr = v.CorrectedHist();
  const auto bin = [](const THistogrammer& h, double e, double s) {
    return h.GetCorr(0, 0)->GetBins(h.GetXPar(0)->ValueToBin(e), h.GetYPar(0)->ValueToBin(s));
  };
  EXPECT_EQ(bin(raw, 0.7, 0.5), 1);
  EXPECT_EQ(bin(raw, 0.3, 0.8), 1);
  EXPECT_EQ(bin(raw, 0.5, 0.6667), 0) << "99 photons under a minimum of 100 enter neither";
  // Neutral fixed factors without background: the corrected histogram is the raw one.
  for (int32_t x = 0; x < 40; ++x)
    for (int32_t y = 0; y < 40; ++y)
      ASSERT_EQ(raw.GetCorr(0, 0)->GetBins(x, y), corr.GetCorr(0, 0)->GetBins(x, y)) << x << " " << y;
  EXPECT_DOUBLE_EQ(v.BurstsCounted(), 2);
  // A minimum of 0 becomes 1: the third burst counts now, in the finder too.
  v.SetMinNumPhotons(0);
  EXPECT_EQ(v.MinNumPhotons(), 1);
  EXPECT_EQ(p.F.BurstThreshold(), 1);
  test::RenderView(v);
  EXPECT_DOUBLE_EQ(v.BurstsCounted(), 3);
}

TEST(LiveBurstAnalysis, FixedFactorsCorrectTheMainHistogram) {
  TPlantedFinder p;
  p.Add({60, 40, 100}, 3);  // F 60, D 40, A 100
  test::TLiveScope scope;
  TLiveBurstAnalysis v;
  Configure(v, p.F);
  FixNeutral(v);
  v.SetAlpha(0.1);
  v.SetGamma(2);
  test::RenderView(v);
  // F'' = 60 − 4 = 56, D'' = 80: E = 56 / 136, S = 136 / 236.
  const THistogrammer& corr = v.CorrectedHist();
  EXPECT_EQ(corr.GetCorr(0, 0)->GetBins(corr.GetXPar(0)->ValueToBin(56.0 / 136),
                                        corr.GetYPar(0)->ValueToBin(136.0 / 236)),
            3);
  const THistogrammer& raw = v.RawHist();
  EXPECT_EQ(raw.GetCorr(0, 0)->GetBins(raw.GetXPar(0)->ValueToBin(0.6), raw.GetYPar(0)->ValueToBin(0.5)), 3);
  EXPECT_DOUBLE_EQ(v.GetAlpha(), 0.1) << "a fixed factor is kept";
  // New bursts are added to what was drawn; a new factor moves the old bursts as well.
  p.Add({60, 40, 100}, 2);
  test::RenderView(v);
  EXPECT_EQ(corr.GetCorr(0, 0)->GetBins(corr.GetXPar(0)->ValueToBin(56.0 / 136),
                                        corr.GetYPar(0)->ValueToBin(136.0 / 236)),
            5);
  EXPECT_EQ(raw.GetCorr(0, 0)->GetBins(raw.GetXPar(0)->ValueToBin(0.6), raw.GetYPar(0)->ValueToBin(0.5)), 5);
  // The main picture takes the factors at most every 5 s.
  static uint32_t ticks = 100000;
  SetLiveTickSource([] { return ticks; });
  v.SetGamma(1);
  test::RenderView(v);
  ticks += 5001;
  test::RenderView(v);
  EXPECT_EQ(corr.GetCorr(0, 0)->GetBins(corr.GetXPar(0)->ValueToBin(56.0 / 96),
                                        corr.GetYPar(0)->ValueToBin(96.0 / 196)),
            5);
  EXPECT_DOUBLE_EQ(v.BurstsCounted(), 5);
  v.SetGamma(2);
  ticks += 5001;
  test::RenderView(v);
  SetLiveTickSource(nullptr);
  TParamSets4Py sets;
  EXPECT_FALSE(v.GetParamData4Py(1, sets));
  ASSERT_TRUE(v.GetParamData4Py(0, sets));
  ASSERT_EQ(sets.size(), 1u);
  ASSERT_EQ(sets[0]->NumParams(), 4);
  EXPECT_EQ(sets[0]->Parameters[0].ParamName, "Alpha");
  EXPECT_DOUBLE_EQ(sets[0]->Parameters[0].ParamValue, 0.1);
  EXPECT_EQ(sets[0]->Parameters[2].ParamName, "Gamma");
  EXPECT_DOUBLE_EQ(sets[0]->Parameters[2].ParamValue, 2);
  // The image is the icon's corrected histogram, whichever index is asked for.
  test::RenderIcon(v);
  TImageData4Py img;
  ASSERT_TRUE(v.GetImageData4Py(5, img));
  EXPECT_EQ(img.ImgName, "SE hist (corr.)");
  EXPECT_EQ(img.PositionTitle[1], "Stoichiometry");
  EXPECT_DOUBLE_EQ(img.PositionMin[0], -0.2);
  EXPECT_DOUBLE_EQ(img.PositionMax[1], 1.2);
  ASSERT_EQ(img.Img.size(), 40u);
  EXPECT_EQ(img.Img[static_cast<size_t>(corr.GetXPar(0)->ValueToBin(56.0 / 136))]
                   [static_cast<size_t>(corr.GetYPar(0)->ValueToBin(136.0 / 236))],
            5);
}

TEST(LiveBurstAnalysis, NothingIsDrawnOrStoredWithoutAMeasurementOrFinder) {
  TPlantedFinder p;
  p.Add({60, 40, 100}, 2);
  TLiveBurstAnalysis v;
  Configure(v, p.F);
  const QImage img = test::RenderView(v);
  EXPECT_EQ(img.pixel(300, 200), qRgb(255, 255, 255)) << "no measurement: the picture stays as it was";
  test::TTempCatalog cat;
  EXPECT_EQ(v.AddDataToCatalog(cat.Catalog, 1, {}, nullptr, nullptr, ""), nullptr);
  test::TLiveScope scope;
  TLiveBurstAnalysis none;
  EXPECT_EQ(none.AddDataToCatalog(cat.Catalog, 1, {}, nullptr, nullptr, ""), nullptr);
  EXPECT_EQ(cat.Catalog->Count(), 0);
}

// The count of bursts under the plot lies on a field of one colour at the sizes at which the view
// draws its axes: it crosses none of their titles, ticks or labels. The plot alone, drawn again
// where the view put it, shows what the text covers.
TEST(LiveBurstAnalysis, TheBurstCountAndTheLastLabelsFitTheView) {
  TPlantedFinder p;
  p.Add({70, 30, 100}, 120);
  p.Add({30, 70, 25}, 79);
  test::TLiveScope scope;
  TLiveBurstAnalysis v;
  Configure(v, p.F);
  for (const QSize size : {QSize(600, 400), QSize(700, 380), QSize(900, 700)}) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    const QImage view = test::RenderView(v, size);
    QImage plot(size, QImage::Format_RGB32);
    plot.fill(ToQColor(StyleColors().Panel));
    {
      // Where the view put it.
      auto& main = const_cast<THistogramPlot&>(v.MainPlot());
      const TPlotRect r = main.DrawRect();
      QPainter painter(&plot);
      DrawPlotInto(painter, main, QRect(r.Left, r.Top, r.Width(), r.Height()));
    }
    QRect text;
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x)
        if (view.pixel(x, y) != plot.pixel(x, y)) text |= QRect(x, y, 1, 1);
    ASSERT_FALSE(text.isEmpty()) << "the count is drawn";
    EXPECT_GE(text.width(), 40) << "the whole count is drawn, not a clipped part of it";
    const QRect field = text.adjusted(-1, -1, 1, 1) & QRect(QPoint(0, 0), size);
    const QRgb ground = plot.pixel(field.topLeft());
    int crossed = 0;
    QPoint first;
    for (int y = field.top(); y <= field.bottom(); ++y)
      for (int x = field.left(); x <= field.right(); ++x)
        if (plot.pixel(x, y) != ground && crossed++ == 0) first = QPoint(x, y);
    EXPECT_EQ(crossed, 0) << "the count at " << text.x() << "," << text.y() << " " << text.width() << " x "
                          << text.height() << " covers that many pixels of the plot, the first at "
                          << first.x() << "," << first.y();
    // The efficiency axis ends at the view's right edge with a label ("1.2"): the whole label
    // stays inside, nothing is drawn beyond the edge where a window would cut it.
    QImage wider(size + QSize(40, 0), QImage::Format_RGB32);
    wider.fill(Qt::white);
    {
      QPainter painter(&wider);
      v.RedrawMain(painter, QRect(QPoint(0, 0), size));
    }
    int beyond = 0;
    for (int y = 0; y < size.height(); ++y)
      for (int x = size.width(); x < wider.width(); ++x) beyond += wider.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_EQ(beyond, 0) << "pixels drawn right of the view";
  }
}

// Hints 10 and 11 at 150 bursts, 12 bursts/s and no donor-only bursts, at every redraw.
TEST(LiveBurstAnalysis, TheHintsReachTheMainFeed) {
  struct TReceiver : IHelpFeedReceiver {
    std::vector<int32_t> Ids;
    std::string Feed() const override { return "MAIN"; }
    void SetStatus(TStatus) override {}
    void SetHasWarnings(bool) override {}
    void SetStatusMessage(const std::string&) override {}
    void PassTransientMessage(THelpMessageType, int32_t id, const std::string&, float,
                              std::span<const int32_t>) override {
      Ids.push_back(id);
    }
  } r;
  TPlantedFinder p;
  p.Add({60, 40, 100}, 150);
  p.F.SetBurstPerSec(12);
  test::TLiveScope scope;
  TLiveBurstAnalysis v;
  Configure(v, p.F);
  FixNeutral(v);
  RegisterHelpFeedReceiver(&r);
  test::RenderView(v);
  test::RenderView(v);
  UnregisterHelpFeedReceiver(&r);
  // Every burst lies at E 0.6, S 0.5: neither donor- nor acceptor-only ones.
  EXPECT_EQ(r.Ids, (std::vector<int32_t>{10, 11, 12, 10, 11, 12}));
}

TEST(LiveBurstAnalysis, TheResultHoldsTheBurstsFactorsAndRegions) {
  TPlantedFinder p;
  p.Add({{70, 30, 100}, {30, 70, 25}, {60, 40, 100}});
  test::TLiveScope scope;
  TLiveBurstAnalysis v;
  v.SetName("FRET");
  Configure(v, p.F);
  FixNeutral(v);
  v.SetAlpha(0.05);
  // An export folder that does not exist: the text goes to the catalog's folder.
  v.SetDoAutoExportASCII(true);
  v.SetExportPath("/nonexistent/burst/export/");
  test::RenderView(v);
  test::RenderIcon(v);
  test::TTempCatalog cat;
  std::vector<TVMRObject*> tagged;
  auto* r = dynamic_cast<TVMROnlineBurstFRETResult*>(v.AddDataToCatalog(
      cat.Catalog, 4, [&](TLiveViewBase*, TVMRObject* o) { tagged.push_back(o); }, nullptr, nullptr, "S1 "));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Name(), "S1 BurstFRETResult");
  EXPECT_EQ(tagged.size(), 7u);
  EXPECT_EQ(tagged.back(), r);
  ASSERT_NE(r->BurstFRETIAemDex(), nullptr);
  EXPECT_EQ(r->BurstFRETIAemDex()->Name(), "S1 I_Aem/Dex");
  EXPECT_EQ(r->BurstFRETIAemDex()->GetNumPixel(), 3);
  EXPECT_EQ(r->BurstFRETIAemDex()->GetPPixelValue(1), 30);
  EXPECT_EQ(r->BurstFRETIAemAex()->GetPPixelValue(0), 100);
  EXPECT_EQ(r->BurstFRETIDemDex()->GetPPixelValue(2), 40);
  EXPECT_EQ(r->BurstFRETIAemAex()->AnalysisChannel(), 2);
  // 200 photons 1 µs apart, from the tenth, at which the burst was detected: 190 µs in tags of 10 ns.
  EXPECT_EQ(r->BurstFRETBurstLengths()->GetPPixelValue(0), 19000);
  EXPECT_EQ(r->BurstFRETBurstEndTimes()->GetPPixelValue(0) - r->BurstFRETBurstStartTimes()->GetPPixelValue(0),
            19000);
  EXPECT_FLOAT_EQ(r->Alpha(), 0.05f);
  EXPECT_FLOAT_EQ(r->Gamma(), 1);
  EXPECT_FLOAT_EQ(r->MinNumPhotons(), 100);
  EXPECT_FLOAT_EQ(r->Threshold(), 100000);
  EXPECT_FLOAT_EQ(r->GlobalResolution(), 1e-8f);
  EXPECT_FLOAT_EQ(r->GetAlphaRegionXArr(1), 0.25f);
  EXPECT_FLOAT_EQ(r->GetAlphaRegionYArr(2), 0.9f);
  EXPECT_FLOAT_EQ(r->GetDeltaRegionYArr(0), 0.15f);
  EXPECT_FLOAT_EQ(r->GetDeltaRegionXArr(0), -0.2f);
  int64_t group = 0;
  EXPECT_TRUE(r->GetParameterAsInt("VMRGroupIndex", group));
  EXPECT_EQ(group, 4);
  EXPECT_TRUE(std::filesystem::exists(cat.Catalog->BaseFolder() + "20260101-120000_S1 BurstFRETResult.dat"))
      << cat.Catalog->BaseFolder();
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// A count-rate trace of 1 ms bins that has seen photons up to time tag Last.
struct TTraceAt {
  TChannelCountRateTrace Trace;
  TTraceAt(double Res, int64_t Last) {
    Trace.SetIntegrationTime(0.001f);
    Trace.SetGlobalResolution(static_cast<float>(Res));
    Trace.Reset();
    const TCRMPhoton p{Last, 0, 1};
    Trace.AddPhotons(&p, 1);
  }
};

double MaxY(const TCurve& C) {
  double m = 0;
  for (int32_t i = 0; i < C.NumPoints(); ++i) m = std::max(m, C.GetY(i));
  return m;
}
double Width(const TCurve& C) {
  // The bar's two upper corners.
  return C.NumPoints() >= 6 ? C.GetX(3) - C.GetX(2) : 0;
}

// 120 photons over 2 ms at 25 ns: a bar 2 ms wide and about 60,000 cps high; "too low" under a
// threshold of 150, where it adds nothing to the averages.
TEST(LiveBurstTrace, ABurstIsABarOfItsLengthAndRateOnTheCurveItsSizeGives) {
  TPlantedFinder p(25e-9, 672, 20000);  // 119 gaps of 16.8 µs: 2 ms
  p.Add({60, 60, 0}, 1);
  ASSERT_EQ(p.F.NumBursts(), 1);
  TBurstRecord b;
  ASSERT_TRUE(p.F.GetOneBurst(0, b));
  ASSERT_EQ(b.FullIntensity, 120);
  test::TLiveScope scope;
  TTraceAt crm(25e-9, p.Now());
  struct Case {
    int32_t Threshold;
    bool Counted;
  } cases[] = {{100, true}, {150, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Threshold);
    TLiveBurstTrace v;
    v.SetBurstFinder(&p.F);
    v.SetCRMAnalysis(&crm.Trace);
    v.SetBurstThreshold(c.Threshold);
    v.Restart();
    const QImage img = test::RenderView(v, QSize(600, 500));
    test::SaveRender(img, "BurstTrace" + std::to_string(c.Threshold));
    const TCurve& bar = c.Counted ? v.BurstCurve() : v.TooLowCurve();
    const TCurve& other = c.Counted ? v.TooLowCurve() : v.BurstCurve();
    EXPECT_EQ(bar.NumPoints(), 6);
    EXPECT_EQ(other.NumPoints(), 2) << "only (-1, 0) and (0, 0)";
    // The finder's length runs from the tenth photon, at which it saw the burst.
    const double length = static_cast<double>(b.EndTimeTag - b.StartTimeTag) * 25e-9;
    EXPECT_NEAR(Width(bar), length, 1e-9);
    EXPECT_NEAR(MaxY(bar), 120 / ((b.EndTimeTag - b.StartTimeTag + 1) * 25e-9), 1);
    EXPECT_NEAR(MaxY(bar), 60000 * 2e-3 / length, 1) << "about 60,000 cps over the whole burst";
    EXPECT_FLOAT_EQ(v.AverCounts(), c.Counted ? 120.f : 0.f);
    EXPECT_FLOAT_EQ(v.AverBursts(), c.Counted ? 1.f : 0.f);
    // The bar in its colour in the upper half: red for counted bursts, grey for small ones.
    const QRgb colour = c.Counted ? qRgb(255, 0, 0) : qRgb(128, 128, 128);
    int found = 0;
    for (int y = 0; y < 250; ++y)
      for (int x = 0; x < 600; ++x) found += img.pixel(x, y) == colour;
    EXPECT_GT(found, 20);
    // The photons histogram (100 … 1000) holds the burst only when it is counted.
    double counted = 0;
    for (int32_t k = 0; k < 101; ++k) counted += v.Hist().GetXPar(1)->GetMargDistr(k);
    EXPECT_EQ(counted, c.Counted ? 1 : 0);
  }
}

TEST(LiveBurstTrace, RangesAndTheThresholdRebuildTheHistograms) {
  TPlantedFinder p;
  p.Add({{100, 100, 0}, {200, 200, 0}, {300, 300, 0}});
  test::TLiveScope scope;
  TTraceAt crm(1e-8, p.Now() + 200'000'000);  // 2 s after the bursts
  TLiveBurstTrace v;
  v.SetBurstFinder(&p.F);
  v.SetCRMAnalysis(&crm.Trace);
  v.Restart();
  v.SetBurstIntensity(500, 400);
  float lo = 0, hi = 0;
  v.BurstIntensityRange(lo, hi);
  EXPECT_FLOAT_EQ(lo, 500);
  EXPECT_FLOAT_EQ(hi, 500.1f);
  v.SetBurstIntensity(0, 1010);
  test::RenderView(v);
  test::RenderIcon(v);
  const auto total = [](const THistogrammer& h, int32_t par) {
    double n = 0;
    for (int32_t k = 0; k < h.GetXPar(par)->GetNumBins(); ++k) n += h.GetXPar(par)->GetMargDistr(k);
    return n;
  };
  EXPECT_EQ(total(v.Hist(), 1), 3);
  EXPECT_EQ(total(v.IconHist(), 0), 3);
  // 400 photons and more only: both photons histograms are rebuilt from all bursts.
  v.SetBurstThreshold(400);
  test::RenderView(v);
  test::RenderIcon(v);
  EXPECT_EQ(total(v.Hist(), 1), 2);
  EXPECT_EQ(total(v.IconHist(), 0), 2);
  EXPECT_EQ(total(v.Hist(), 0), 2) << "the lengths of the counted bursts";
  // The newest burst started more than a second ago: still drawn alone, left of the second
  // shown, and the average bursts per frame takes it; the icon's rate of the last second does not.
  ASSERT_EQ(v.BurstCurve().NumPoints(), 6);
  EXPECT_LT(v.BurstCurve().GetX(1), -1);
  EXPECT_FLOAT_EQ(v.AverBursts(), 1);
  EXPECT_DOUBLE_EQ(v.Dist(), 0);
}

TEST(LiveBurstTrace, WithoutBurstsTheBarsAreEmptyAndTheAveragesStay) {
  TPlantedFinder p;
  test::TLiveScope scope;
  TTraceAt crm(1e-8, 100000);
  TLiveBurstTrace v;
  v.SetBurstFinder(&p.F);
  v.SetCRMAnalysis(&crm.Trace);
  v.Restart();
  test::RenderView(v);
  for (const TCurve* c : {&v.BurstCurve(), &v.TooLowCurve()}) {
    ASSERT_EQ(c->NumPoints(), 2);
    EXPECT_EQ(c->GetX(0), -1);
    EXPECT_EQ(c->GetX(1), 0);
  }
  EXPECT_EQ(v.AverTime(), 0);
  EXPECT_EQ(v.AverCounts(), 0);
  EXPECT_EQ(v.AverBursts(), 0);
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

double BinOf(const THistogrammer& H, double Value) {
  return H.GetXPar(0)->GetMargDistr(H.GetXPar(0)->ValueToBin(Value));
}
double Total(const THistogrammer& H) {
  double n = 0;
  for (int32_t k = 0; k < H.GetXPar(0)->GetNumBins(); ++k) n += H.GetXPar(0)->GetMargDistr(k);
  return n;
}

TEST(LiveBurstAnisoAnalysis, TheAnisotropyOfEachBurstWithItsCorrections) {
  TPlantedFinder p;
  // P 300 on the parallel channel, Q 100 on the perpendicular one; one burst of 99 photons.
  p.Add({{100, 300, 0}, {100, 300, 0}, {100, 300, 0}, {40, 59, 0}});
  test::TLiveScope scope;
  TLiveBurstAnisoAnalysis v;
  v.SetBurstFinder(&p.F);
  v.SetParaIdx(TPlantedFinder::kD);
  v.SetPerpIdx(TPlantedFinder::kF);
  v.SetMinNumPhot(100);
  struct Case {
    const char* Name;
    double G, L1, L2, R;
    bool Counted;
  } cases[] = {
      {"plain", 1, 0, 0, 0.4, true},
      {"G on the perpendicular photons", 2, 0, 0, 100.0 / 700, true},
      // D = 0 × P + 1 × Q = 100: r = 2, beyond the range.
      {"equal weights", 1, 1.0 / 3, 1.0 / 3, 2.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    v.SetGFactor(c.G);
    v.SetL1(c.L1);
    v.SetL2(c.L2);
    test::RenderView(v);
    test::RenderIcon(v);
    EXPECT_EQ(Total(v.MainHist()), c.Counted ? 3 : 0) << "99 photons never count";
    EXPECT_EQ(Total(v.IconHist()), c.Counted ? 3 : 0);
    if (c.Counted) {
      EXPECT_EQ(BinOf(v.MainHist(), c.R), 3);
    }
  }
  // A finder that counted no photons has no background to give: none is subtracted.
  EXPECT_EQ(v.ParaBackgr(), 0);
  EXPECT_FALSE(v.DoBackgroundCorrection());
  v.SetMinNumPhot(-5);
  EXPECT_EQ(v.MinNumPhot(), 1);
  EXPECT_EQ(p.F.BurstThreshold(), 1);
}

TEST(LiveBurstAnisoAnalysis, TheResultHoldsTheBurstsAndTheDistribution) {
  TPlantedFinder p;
  p.Add({100, 300, 0}, 4);
  test::TLiveScope scope;
  TLiveBurstAnisoAnalysis v;
  v.SetName("Aniso");
  v.SetBurstFinder(&p.F);
  v.SetParaIdx(TPlantedFinder::kD);
  v.SetPerpIdx(TPlantedFinder::kF);
  v.SetGFactor(1.5);
  v.SetL1(0.1);
  test::RenderView(v);
  test::TTempCatalog cat;
  int tagged = 0;
  auto* r = dynamic_cast<TVMROnlineBurstAnisoResult*>(v.AddDataToCatalog(
      cat.Catalog, 3, [&](TLiveViewBase*, TVMRObject*) { ++tagged; }, nullptr, nullptr, ""));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Name(), "BurstAnisoResult");
  EXPECT_EQ(tagged, 7);
  ASSERT_NE(r->BurstAnisoIPara(), nullptr);
  EXPECT_EQ(r->BurstAnisoIPara()->GetPPixelValue(3), 300);
  EXPECT_EQ(r->BurstAnisoIPerp()->GetPPixelValue(0), 100);
  EXPECT_EQ(r->BurstAnisoIPerp()->AnalysisChannel(), TPlantedFinder::kF);
  EXPECT_FLOAT_EQ(r->GFactor(), 1.5f);
  EXPECT_FLOAT_EQ(r->GetCorrFactor(1), 0.1f);
  EXPECT_FLOAT_EQ(r->MinNumPhot(), 100);
  ASSERT_NE(r->MargDistr(), nullptr);
  EXPECT_EQ(r->MargDistr()->Name(), "Marginal Distribution");
  ASSERT_EQ(r->MargDistr()->NumPoints(), 40);
  const int32_t bin = v.MainHist().GetXPar(0)->ValueToBin((300 - 150.0) / ((1 - 0) * 300 + (2 - 0.3) * 150));
  EXPECT_EQ(r->MargDistr()->GetCurvePoint(bin), 4);
  EXPECT_NEAR(r->MargDistr()->GetXPoint(0), -0.7, 1e-12);
}

TEST(Live1DBurstFRETAnalysis, TheEfficiencyOfEachBurstWithAlphaAndGamma) {
  TPlantedFinder p;
  p.Add({{60, 40, 0}, {60, 40, 0}, {0, 100, 0}, {50, 49, 0}});
  test::TLiveScope scope;
  TLive1DBurstFRETAnalysis v;
  v.SetBurstFinder(&p.F);
  v.SetAemDexIdx(TPlantedFinder::kF);
  v.SetDemDexIdx(TPlantedFinder::kD);
  v.SetMinNumPhotons(100);
  struct Case {
    double Alpha, Gamma, E;
    double AtE, AtZero;  // bursts at E and at the F = 0 burst's value
  } cases[] = {
      {0, 1, 0.6, 2, 1},
      {0.1, 1, 56.0 / 96, 2, 1},   // F'' = 56
      {0.1, 2, 56.0 / 136, 2, 1},  // D'' = 80
      // F = 0 and alpha 0.5: E = −50 / 50 = −1, below the range.
      {0.5, 1, 40.0 / 80, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Alpha);
    v.SetAlpha(c.Alpha);
    v.SetGamma(c.Gamma);
    test::RenderView(v);
    EXPECT_EQ(BinOf(v.MainHist(), c.E), c.AtE);
    EXPECT_EQ(Total(v.MainHist()), c.AtE + c.AtZero) << "the burst of 99 photons never counts";
  }
  v.SetMinNumPhotons(0);
  EXPECT_EQ(v.MinNumPhotons(), 1);
}

TEST(Live1DBurstFRETAnalysis, TwoViewsStoreTheirOwnResultsAndGoInAnyOrder) {
  TPlantedFinder p;
  p.Add({60, 40, 0}, 3);
  test::TLiveScope scope;
  test::TTempCatalog cat;
  auto a = std::make_unique<TLive1DBurstFRETAnalysis>();
  auto b = std::make_unique<TLive1DBurstFRETAnalysis>();
  for (auto* v : {a.get(), b.get()}) {
    v->SetBurstFinder(&p.F);
    v->SetAemDexIdx(TPlantedFinder::kF);
    v->SetDemDexIdx(TPlantedFinder::kD);
  }
  b->SetGamma(2);
  test::RenderView(*a);
  test::RenderView(*b);
  a.reset();
  test::RenderIcon(*b);
  auto* r = dynamic_cast<TVMROnline1DBurstFRETResult*>(
      b->AddDataToCatalog(cat.Catalog, 2, {}, nullptr, nullptr, "S "));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Name(), "S 1DBurstFRETResult");
  EXPECT_FLOAT_EQ(r->Gamma(), 2);
  EXPECT_FLOAT_EQ(r->Alpha(), 0);
  ASSERT_NE(r->BurstFRETIAemDex(), nullptr);
  EXPECT_EQ(r->BurstFRETIAemDex()->Name(), "S I_Aem/Dex");
  EXPECT_EQ(r->BurstFRETIAemDex()->GetPPixelValue(2), 60);
  EXPECT_EQ(r->BurstFRETIDemDex()->GetPPixelValue(2), 40);
  ASSERT_NE(r->MargDistr(), nullptr);
  EXPECT_EQ(r->MargDistr()->GetCurvePoint(b->MainHist().GetXPar(0)->ValueToBin(60.0 / 140)), 3);
  b.reset();
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// The finder grows on one thread while the redraw and icon threads draw the four views, the
// factors being found from the data, and the GUI thread sets and reads; for the thread checker.
TEST(LiveBurstViewsThreads, OneWriterAndTwoDrawingThreads) {
  TPlantedFinder p;
  test::TPlotRun run;
  run.Photons(10, 200, 1, 10).Photons(10'000'000, 200, 2, 10).Photons(20'000'000, 200, 3, 10);
  ASSERT_TRUE(run.Feed());
  test::TLiveScope scope;
  TLiveBurstAnalysis fret;
  Configure(fret, p.F);
  fret.SetCountRateMeter(&run.CRM);
  // The planted finder searches without counting photons, so it has no background of its own:
  // the factors are found with a fixed one.
  fret.Corrections().SetBackgroundSource([](TBurstRole) { return std::optional<double>(10.0); });
  TLive1DBurstFRETAnalysis oneD;
  oneD.SetBurstFinder(&p.F);
  oneD.SetAemDexIdx(TPlantedFinder::kF);
  oneD.SetDemDexIdx(TPlantedFinder::kD);
  TLiveBurstAnisoAnalysis aniso;
  aniso.SetBurstFinder(&p.F);
  aniso.SetParaIdx(TPlantedFinder::kD);
  aniso.SetPerpIdx(TPlantedFinder::kF);
  aniso.SetCountRateMeter(&run.CRM);
  TLiveViewBase* views[] = {&fret, &oneD, &aniso};
  // Two FRET populations, donor-only and acceptor-only bursts.
  const std::vector<TPlantedCounts> kinds = {{30, 70, 100}, {70, 30, 100}, {3, 100, 0}, {5, 0, 100}};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int round = 0; round < 30; ++round) {
      std::vector<TPlantedCounts> chunk;
      for (int k = 0; k < 12; ++k) chunk.push_back(kinds[static_cast<size_t>((round + k) % 4)]);
      p.Add(chunk);
    }
    done = true;
  });
  const auto draw = [&](bool icon) {
    for (int k = 0; k < 200 && (k < 5 || !done); ++k)
      for (TLiveViewBase* v : views)
        icon ? (void)test::RenderIcon(*v, QSize(120, 120)) : (void)test::RenderView(*v, QSize(300, 200));
  };
  std::thread redraw(draw, false), iconThread(draw, true);
  for (int k = 0; k < 50; ++k) {
    fret.SetCorrHistVisible(k % 2 == 0);
    fret.SetSmoothingFactor(static_cast<float>(k % 3));
    (void)fret.GetBeta();
    TImageData4Py img;
    fret.GetImageData4Py(0, img);
    oneD.SetAlpha(0.01 * (k % 5));
    aniso.SetGFactor(1 + 0.01 * k);
  }
  writer.join();
  redraw.join();
  iconThread.join();
  // A last drawing with every burst.
  test::RenderView(fret);
  EXPECT_EQ(p.F.NumBursts(), 360);
  EXPECT_GT(fret.BurstsCounted(), 300);
  std::lock_guard lock(fret.Corrections().BurstFRETCritSec);
  EXPECT_TRUE(fret.Corrections().FBackgroundIsDone) << "the backgrounds were read";
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// A new run after Restart starts the histograms afresh, even when it has more bursts by the next
// drawing than the last run had; within a run new bursts add to them.
TEST(LiveBurstViewsRestart, ANewRunStartsTheHistogramsAfresh) {
  test::TLiveScope scope;
  TPlantedFinder first;
  first.Add({60, 40, 100}, 2);
  TLiveBurstAnalysis fret;
  Configure(fret, first.F);
  FixNeutral(fret);
  TLive1DBurstFRETAnalysis oneD;
  oneD.SetBurstFinder(&first.F);
  oneD.SetAemDexIdx(TPlantedFinder::kF);
  oneD.SetDemDexIdx(TPlantedFinder::kD);
  test::RenderView(fret);
  test::RenderView(oneD);
  first.Add({60, 40, 100}, 1);
  test::RenderView(fret);
  test::RenderView(oneD);
  EXPECT_EQ(fret.BurstsCounted(), 3);
  EXPECT_EQ(Total(oneD.MainHist()), 3);
  TPlantedFinder second;
  second.Add({30, 70, 100}, 4);
  Configure(fret, second.F);
  oneD.SetBurstFinder(&second.F);
  fret.Restart();
  oneD.Restart();
  test::RenderView(fret);
  test::RenderView(oneD);
  EXPECT_EQ(fret.BurstsCounted(), 4);
  EXPECT_EQ(Total(oneD.MainHist()), 4);
  EXPECT_EQ(BinOf(oneD.MainHist(), 0.3), 4) << "only the new run's bursts";
}

}  // namespace
}  // namespace vsk
