// The burst FRET values: raw and corrected E and S, the burst filter, backgrounds, the regions
// that gate the ROI values per plot cell, the burst statistics and weights, the moving averages
// and the estimates of alpha and delta from planted populations.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "analysis/FRETData.h"
#include "analysis/FRETValueCache.h"
#include "data/ROIElement.h"
#include "data/VMRPixelatedValue.h"
#include "tests/data/CatalogFixture.h"
#include "ui/plot/Curve.h"
#include "ui/plot/HistogramPlot.h"

namespace vsk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One burst as Fill stores it: the counts for FIAemAex, FIAemDex and FIDemDex in this order, then
// the length in units of FGlobalResolution.
struct TBurst {
  double A, F, D, L;
};

class FRETDataTest : public test::CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    Catalog = NewCatalog();
    Data.FIAemAex = Catalog->NewObject<TVMRBurstFRETIntensityValue>();
    Data.FIAemDex = Catalog->NewObject<TVMRBurstFRETIntensityValue>();
    Data.FIDemDex = Catalog->NewObject<TVMRBurstFRETIntensityValue>();
    Data.FBurstLengths = Catalog->NewObject<TVMRBurstFRETIntensityValue>();
  }
  // A second call refills the same four objects, so Data and the histogrammers set up on it need
  // no new binding.
  void Fill(const std::vector<TBurst>& bursts) {
    const auto n = static_cast<int64_t>(bursts.size());
    for (auto* v : {Data.FIAemAex, Data.FIAemDex, Data.FIDemDex, Data.FBurstLengths}) v->SetSize(n, -1);
    for (int64_t i = 0; i < n; ++i) {
      const TBurst& b = bursts[static_cast<size_t>(i)];
      Data.FIAemAex->SetPPixelValue(i, b.A);
      Data.FIAemDex->SetPPixelValue(i, b.F);
      Data.FIDemDex->SetPPixelValue(i, b.D);
      Data.FBurstLengths->SetPPixelValue(i, b.L);
    }
  }
  static void ExpectValue(double got, double want, const std::string& what) {
    // NaN compares unequal even to itself, so an expected NaN needs a check of its own.
    if (std::isnan(want))
      EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
    else
      EXPECT_NEAR(got, want, 1e-12) << what;
  }

  TVMRCatalog* Catalog = nullptr;
  TFRETData Data;
};

TEST_F(FRETDataTest, EAndSFollowTheCountsBackgroundsAndFactors) {
  // The expected numbers follow from F' = F - Alpha · D - Delta · A, E = F' / (F' + Gamma · D) and
  // S = (F' + Gamma · D) / (F' + Gamma · D + A / Beta), after the backgrounds have come off the
  // counts. With Alpha 0.5, F' = 60 - 0.5 · 40 = 40, so E = 40 / 80 and S = 80 / 130. The raw
  // values take off the backgrounds too but use no factor, so they stay at 0.6 and 2/3 there.
  struct TCase {
    const char* Name;
    TBurst B;
    double Alpha, Beta, Gamma, Delta, BAA, BAD, BDD, MinPh;
    double RawE, RawS, E, S;
  };
  // Global resolution 1 ms: a length of 10 is 10 ms, so a background of 100 cps takes 1 count.
  const TCase cases[] = {
      {"neutral factors give the raw values", {50, 60, 40, 10}, 0, 1, 1, 0, 0, 0, 0, 0, 0.6, 2.0 / 3, 0.6, 2.0 / 3},
      {"backgrounds are subtracted for the burst's duration",
       {51, 62, 43, 10}, 0, 1, 1, 0, 100, 200, 300, 0, 0.6, 2.0 / 3, 0.6, 2.0 / 3},
      {"alpha takes leakage off F", {50, 60, 40, 10}, 0.5, 1, 1, 0, 0, 0, 0, 0, 0.6, 2.0 / 3, 40.0 / 80, 80.0 / 130},
      {"delta takes direct excitation off F", {50, 60, 40, 10}, 0, 1, 1, 0.2, 0, 0, 0, 0, 0.6, 2.0 / 3, 50.0 / 90,
       90.0 / 140},
      {"beta divides A", {50, 60, 40, 10}, 0, 2, 1, 0, 0, 0, 0, 0, 0.6, 2.0 / 3, 0.6, 100.0 / 125},
      {"beta 0 leaves A undivided", {50, 60, 40, 10}, 0, 0, 1, 0, 0, 0, 0, 0, 0.6, 2.0 / 3, 0.6, 2.0 / 3},
      {"gamma weighs D", {50, 60, 40, 10}, 0, 1, 2, 0, 0, 0, 0, 0, 0.6, 2.0 / 3, 60.0 / 140, 140.0 / 190},
      {"a total at the minimum takes part", {50, 60, 40, 10}, 0, 1, 1, 0, 0, 0, 0, 150, 0.6, 2.0 / 3, 0.6, 2.0 / 3},
      {"one count less does not", {50, 60, 39, 10}, 0, 1, 1, 0, 0, 0, 0, 150, kNaN, kNaN, kNaN, kNaN},
      {"a zero denominator gives NaN for that quantity alone", {50, 0, 0, 10}, 0, 1, 1, 0, 0, 0, 0, 0, kNaN, 0, kNaN, 0},
      {"an empty burst gives NaN for both", {0, 0, 0, 10}, 0, 1, 1, 0, 0, 0, 0, 0, kNaN, kNaN, kNaN, kNaN},
  };
  for (const TCase& c : cases) {
    Fill({c.B});
    Data.FGlobalResolution = 1e-3;
    Data.FAlpha = c.Alpha;
    Data.FBeta = c.Beta;
    Data.FGamma = c.Gamma;
    Data.FDelta = c.Delta;
    Data.FIAemAexBkgr = c.BAA;
    Data.FIAemDexBkgr = c.BAD;
    Data.FIDemDexBkgr = c.BDD;
    Data.FMinNumPhotons = c.MinPh;
    // No case expects 7, so a getter that leaves its output untouched on the first read is
    // noticed.
    double v = 7;
    Data.GetRawValue(nullptr, 0, 0, v);
    ExpectValue(v, c.RawE, std::string(c.Name) + " raw E");
    Data.GetRawValue(nullptr, 1, 0, v);
    ExpectValue(v, c.RawS, std::string(c.Name) + " raw S");
    Data.GetValue(nullptr, 0, 0, v);
    ExpectValue(v, c.E, std::string(c.Name) + " E");
    // Parameter 0 is E; S is read with 5 here and with 1 above, so it is not tied to the index 1.
    Data.GetValue(nullptr, 5, 0, v);
    ExpectValue(v, c.S, std::string(c.Name) + " S");
  }
  // A burst beyond the values reads 0 counts and drops out at any minimum above 0.
  Data.FMinNumPhotons = 1;
  double v = 0;
  Data.GetValue(nullptr, 0, 9, v);
  EXPECT_TRUE(std::isnan(v));
}

TEST_F(FRETDataTest, BurstDurationSizeAndWeight) {
  Fill({{5, 6, 4, 40000}, {1, 1, 1, 10}});
  Data.FGlobalResolution = 25e-9;
  Data.FMinNumPhotons = 10;
  double v = 0;
  Data.GetBurstValue(nullptr, 0, 0, v);
  EXPECT_DOUBLE_EQ(v, 1.0);  // 40,000 × 25 ns in ms
  Data.GetBurstValue(nullptr, 1, 0, v);
  EXPECT_EQ(v, 15);
  Data.GetBurstValue(nullptr, 2, 0, v);
  EXPECT_TRUE(std::isnan(v));
  Data.GetBurstValue(nullptr, 1, 1, v);  // below the minimum
  EXPECT_TRUE(std::isnan(v));
  // The weight has no filter.
  EXPECT_EQ(BurstWeight(Data, true, 1), 3);
  EXPECT_EQ(BurstWeight(Data, false, 1), 1);
}

std::unique_ptr<TROIElementList> List(std::unique_ptr<TROIElement> first, std::unique_ptr<TROIElement> second = {}) {
  auto l = std::make_unique<TROIElementList>();
  l->Add(std::move(first));
  if (second) l->Add(std::move(second));
  return l;
}
std::unique_ptr<TROIElement> Rect(double x0, double y0, double x1, double y1) {
  auto r = std::make_unique<TROIRectangle>();
  r->SetXMin(x0);
  r->SetYMin(y0);
  r->SetXMax(x1);
  r->SetYMax(y1);
  return r;
}
// The limits go into XMin and XMax for both orientations; the vertical flag alone makes them
// limits of S instead of E.
std::unique_ptr<TROIElement> Range(double from, double to, bool vertical) {
  auto r = std::make_unique<TROIRange>();
  r->SetXMin(from);
  r->SetXMax(to);
  r->SetIsVertical(vertical);
  return r;
}

TEST_F(FRETDataTest, RegionsGateEachCellAndOnlyTheirFirstElementCounts) {
  struct TCase {
    const char* Name;
    bool Corr, MargE, MargS, SecondInCorr;
    double E, S;
    bool In;
  };
  // Correlation cell: E 0.4 … 0.8, S 0.3 … 0.7; E cell: 0.5 … 0.9; S cell: 0.2 … 0.6.
  const TCase cases[] = {
      {"no region anywhere", false, false, false, false, 0.6, 0.5, false},
      {"correlation cell only, inside", true, false, false, false, 0.6, 0.5, true},
      {"correlation cell only, outside", true, false, false, false, 0.9, 0.5, false},
      {"E cell alone gates on E", false, true, false, false, 0.85, 0.95, true},
      {"E cell alone, E outside", false, true, false, false, 0.45, 0.5, false},
      {"S cell alone gates on S", false, false, true, false, 0.1, 0.25, true},
      {"S cell alone, S outside", false, false, true, false, 0.6, 0.65, false},
      {"all cells must hold", true, true, true, false, 0.6, 0.5, true},
      {"E outside its cell", true, true, true, false, 0.45, 0.5, false},
      {"S outside its cell", true, true, true, false, 0.6, 0.65, false},
      {"a second element is ignored", true, false, false, true, 0.1, 0.1, false},
  };
  for (const TCase& c : cases) {
    // A cell without a region is passed as a null list. The second element spans the whole unit
    // square and so contains the point (0.1, 0.1) of its case, which would pass if more than the
    // first element counted.
    auto corr = c.Corr ? List(Rect(0.4, 0.3, 0.8, 0.7), c.SecondInCorr ? Rect(0, 0, 1, 1) : nullptr) : nullptr;
    auto margE = c.MargE ? List(Range(0.5, 0.9, false)) : nullptr;
    auto margS = c.MargS ? List(Range(0.2, 0.6, true)) : nullptr;
    // Cells without a region set no limit as long as another cell has one, but with no region at
    // all nothing is inside. With all three, the limits intersect: E 0.45 lies within 0.4 … 0.8 of
    // the correlation cell and fails at the E cell's 0.5.
    EXPECT_EQ(IsInROICells(corr.get(), margE.get(), margS.get(), c.E, c.S), c.In) << c.Name;
  }
  // An empty first entry makes a cell count as empty.
  auto empty = std::make_unique<TROIElementList>();
  empty->Add(nullptr);
  empty->Add(Rect(0, 0, 1, 1));
  EXPECT_FALSE(IsInROICells(empty.get(), nullptr, nullptr, 0.5, 0.5));
}

TEST_F(FRETDataTest, TheROIValuesFollowThePlotsCells) {
  Fill({{50, 60, 40, 10}, {50, 20, 80, 10}});  // E 0.6 and 0.2, S 2/3 each
  THistogramPlot plot(TPlotRect{0, 0, 300, 300}, [] {});
  plot.SetNumYParam(1);
  Data.FBurstHistoPlot = &plot;
  THistogrammer h("ROI");
  SetUpESHistogrammer(h, Data, esROI, -0.2, 1.2, 40, -0.2, 1.2, 40, nullptr);
  EXPECT_EQ(h.FName, "FRET Data (ROI)");
  EXPECT_EQ(h.GetNumValues(), 2);
  h.RecalcHistogram();
  double sum = 0;
  for (int32_t b = 0; b < 40; ++b) sum += h.GetXPar(0)->GetMargDistr(b);
  EXPECT_EQ(sum, 0);  // no region: the ROI histogram stays empty
  // The region is set after the histogrammer and still takes effect at the next recalculation,
  // because the ROI values look it up in the plot when they are read. It gates E: 0.6 lies within
  // 0.5 … 0.7 and 0.2 does not, so burst 1 gives NaN for S as well, though both bursts have the
  // same S.
  plot.SetROIGrid(0, -1, List(Range(0.5, 0.7, false)));
  double v = 0;
  Data.GetROIValue(nullptr, 0, 0, v);
  EXPECT_DOUBLE_EQ(v, 0.6);
  Data.GetROIValue(nullptr, 1, 1, v);
  EXPECT_TRUE(std::isnan(v));
  h.RecalcHistogram();
  EXPECT_EQ(h.GetXPar(0)->GetMargDistr(h.GetXPar(0)->ValueToBin(0.6)), 1);
  EXPECT_EQ(h.GetCorr(0, 0)->GetBins(h.GetXPar(0)->ValueToBin(0.6), h.GetYPar(0)->ValueToBin(2.0 / 3)), 1);
}

TEST_F(FRETDataTest, BurstStatisticsFillOneCurvePerParameter) {
  std::vector<TBurst> bursts;
  // Sizes run from 30 to 49 and lengths over five values with a fifth of the bursts each. So much
  // weight sits on the shortest and the longest that the 2.5 and 97.5 % points fall exactly on 1
  // and 5 ms, which is why the limits can be compared without a tolerance.
  for (int i = 0; i < 200; ++i) bursts.push_back({10, 10, 10.0 + i % 20, 40000.0 * (1 + i % 5)});
  Fill(bursts);
  Data.FGlobalResolution = 25e-9;  // lengths of 1 … 5 ms
  THistogrammer h("");
  SetUpBurstStatHistogrammer(h, Data);
  EXPECT_EQ(h.FName, "Burst Statistics");
  ASSERT_EQ(h.GetNumX(), 2);
  THistogramPlot duration(TPlotRect{0, 0, 200, 200}, [] {}), size(TPlotRect{0, 0, 200, 200}, [] {});
  EXPECT_FALSE(CalcBurstStatHistos(h, {&duration}, 200));  // one plot too few: nothing
  ASSERT_TRUE(CalcBurstStatHistos(h, {&duration, &size}, 200));
  // Automatic limits: the durations' 2.5 … 97.5 % range.
  EXPECT_DOUBLE_EQ(h.GetXPar(0)->FParFrom, 1);
  EXPECT_DOUBLE_EQ(h.GetXPar(0)->FParTo, 5);
  double counted = 0;
  for (int32_t b = 0; b < h.GetXPar(1)->GetNumBins(); ++b) counted += h.GetXPar(1)->GetMargDistr(b);
  // Only a lower bound of the 200 bursts: limits taken from percentiles may leave some at the ends
  // outside.
  EXPECT_GT(counted, 150);
  ASSERT_EQ(duration.Data().size(), 1u);
  const auto* curve = dynamic_cast<const TCurve*>(duration.Data()[0].get());
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(curve->Client(), duration.MargX(0));
  EXPECT_EQ(curve->Name(), "Burst Duration");
  EXPECT_EQ(curve->NumPoints(), h.GetXPar(0)->GetNumBins());
}

TEST(FRETMovingAverage, WindowsClipAtTheGridAndEvenWidthsShrink) {
  // Bin (x, y) holds 10x + y. On such a plane a full window centred on a bin averages to the bin's
  // own value, so a different result shows that the window was clipped at the grid.
  TCorrelogram c(4, 3);
  for (int32_t x = 0; x < 4; ++x)
    for (int32_t y = 0; y < 3; ++y) c.SetBins(x, y, 10 * x + y);
  struct TCase {
    int32_t X, Y, W;
    THistogramAxis Axis;
    double Want;
  };
  // Width 3 at (0, 1) loses its left bin and averages 1 and 11 to 6; width 5 at (1, 1) averages 1,
  // 11, 21 and 31 to 16. Width 4 acts as 3 and gives 11, where four bins would give 16. A centre
  // outside the grid or a width of 0 gives NaN.
  const TCase oneD[] = {{1, 1, 3, axX, 11},   {0, 1, 3, axX, 6},   {1, 1, 4, axX, 11}, {1, 1, 2, axX, 11},
                        {1, 0, 3, axY, 10.5}, {1, 1, 5, axX, 16},  {3, 2, 5, axX, 22}, {4, 0, 3, axX, kNaN},
                        {0, 0, 0, axX, kNaN}, {0, -1, 3, axY, kNaN}};
  for (const TCase& t : oneD) {
    const double got = CentralMovingAverage(c, t.X, t.Y, t.W, t.Axis);
    if (std::isnan(t.Want))
      EXPECT_TRUE(std::isnan(got)) << t.X << "," << t.Y << " w" << t.W;
    else
      EXPECT_DOUBLE_EQ(got, t.Want) << t.X << "," << t.Y << " w" << t.W;
  }
  EXPECT_DOUBLE_EQ(TwoDimCentralMovingAverage(c, 1, 1, 3, 3), 11);
  EXPECT_DOUBLE_EQ(TwoDimCentralMovingAverage(c, 0, 0, 3, 3), 5.5);  // bins 0, 1, 10, 11
  EXPECT_DOUBLE_EQ(TwoDimCentralMovingAverage(c, 1, 1, 1, 3), 11);   // along y only
  EXPECT_DOUBLE_EQ(TwoDimCentralMovingAverage(c, 1, 1, 2, 2), 11);   // the bin itself
  EXPECT_DOUBLE_EQ(TwoDimCentralMovingAverage(c, 0, 1, 3, 1), 6);    // along x only
  EXPECT_TRUE(std::isnan(TwoDimCentralMovingAverage(c, 1, 1, 0, 3)));
}

// Populations of bursts: donor-only with leakage alpha (A ≈ 0, F = alpha · D), acceptor-only with
// direct excitation delta (D ≈ 0, F = delta · A) and a FRET population at E 0.6, S 0.5.
TEST_F(FRETDataTest, PlantedPopulationsGiveAlphaAndDelta) {
  std::mt19937_64 random(17);
  std::vector<TBurst> bursts;
  const auto poisson = [&](double mean) { return static_cast<double>(std::poisson_distribution<int>(mean)(random)); };
  for (int i = 0; i < 3000; ++i) {
    const double d = poisson(200);
    // The leakage is drawn around 0.07 of this burst's own D and not of the mean 200, so the ratio
    // holds burst by burst.
    bursts.push_back({poisson(1), poisson(0.07 * d), d, 1000});
  }
  for (int i = 0; i < 3000; ++i) {
    const double a = poisson(200);
    bursts.push_back({a, poisson(0.1 * a), poisson(1), 1000});
  }
  for (int i = 0; i < 3000; ++i) bursts.push_back({poisson(100), poisson(60), poisson(40), 1000});
  Fill(bursts);
  Data.FMinNumPhotons = 30;
  THistogrammer raw("Raw");
  SetUpESHistogrammer(raw, Data, esRaw, -0.2, 1.2, 40, -0.2, 1.2, 40,
                      [this](THistogrammer*, int32_t, int32_t idx, double& w) { w = BurstWeight(Data, false, idx); });
  EXPECT_EQ(raw.FName, "Raw Data");
  raw.RecalcHistogram();
  // The regions hold one population each. Donor-only bursts lie near E = 0.07 / 1.07 = 0.065 and S
  // = 0.995, acceptor-only ones near E = 20 / 21 = 0.95 and S = 21 / 221 = 0.095; the FRET
  // population at E 0.6 and S 0.5 is in neither.
  const auto donorOnly = [](double e, double s) { return e > -0.15 && e < 0.3 && s > 0.8; };
  const auto acceptorOnly = [](double e, double s) { return e > 0.7 && s < 0.35; };
  const std::optional<double> alpha = LeakageCorrection(raw, donorOnly);
  ASSERT_TRUE(alpha.has_value());
  EXPECT_NEAR(*alpha, 0.07, 0.01);
  // Direct excitation shows in S: F = 0.1 · A without donor light means S = 0.1 / 1.1, and S / (1
  // - S) gives 0.1 back. The one donor count per burst on average raises this to about 21 / 200 =
  // 0.105, which the tolerance has to cover along with the bin width.
  EXPECT_NEAR(DirectExcitationCorrection(raw, acceptorOnly), 0.1, 0.015);
  // With both factors the populations move: the donor-only one to E 0, the FRET one stays.
  Data.FAlpha = *alpha;
  THistogrammer corrected("C");
  SetUpESHistogrammer(corrected, Data, esCorrected, -0.2, 1.2, 40, -0.2, 1.2, 40, nullptr);
  EXPECT_EQ(corrected.FName, "Corrected Data");
  double e = 0;
  double sum = 0;
  // The donor-only bursts were added first and so have the indices 0 to 2999.
  for (int i = 0; i < 3000; ++i) {
    Data.GetValue(nullptr, 0, i, e);
    sum += e;
  }
  EXPECT_NEAR(sum / 3000, 0, 0.01);
  // A region without any burst leaves alpha to the caller; one at E 1 alone gives 0.
  EXPECT_FALSE(LeakageCorrection(raw, [](double e, double) { return e < -0.15; }).has_value());
  THistogrammer edge("Edge");
  Fill({{0, 100, 0, 10}});
  SetUpESHistogrammer(edge, Data, esRaw, 0.9, 1.1, 2, -0.2, 1.2, 40, nullptr);
  edge.RecalcHistogram();
  // No bin can meet S above 2 on an axis that ends at 1.2. An empty region gives a plain 0 here,
  // whereas LeakageCorrection above returns no value.
  EXPECT_EQ(DirectExcitationCorrection(edge, [](double, double s) { return s > 2; }), 0);
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

TEST_F(FRETDataTest, TheValueCacheAnswersAsTheDataAndFollowsFactorsWithoutReadingAgain) {
  // The totals are 150, 156, 50, 0, 149 and 120. At the minimum of 150 only the first two bursts
  // take part; when it drops to 100 below, the last two join them, so the cache must keep the
  // counts of bursts it had filtered out.
  Fill({{50, 60, 40, 10}, {51, 62, 43, 10}, {50, 0, 0, 10}, {0, 0, 0, 10}, {50, 60, 39, 10}, {10, 80, 30, 5}});
  Data.FGlobalResolution = 1e-3;
  Data.FMinNumPhotons = 150;
  TFRETValueCache cache;
  cache.TakeBursts(Data);
  EXPECT_EQ(cache.Count(), 6);
  const auto same = [&](const std::string& what) {
    for (int32_t i = -1; i <= 6; ++i)
      for (int32_t par : {0, 1}) {
        double want, got;
        Data.GetValue(nullptr, par, i, want);
        cache.GetValue(nullptr, par, i, got);
        // Outside the six bursts the cache has to answer NaN whatever the data gives, so the
        // expected value is replaced there.
        ExpectValue(got, i < 0 || i >= 6 ? kNaN : want, what + " corrected " + std::to_string(i));
        Data.GetRawValue(nullptr, par, i, want);
        cache.GetRawValue(nullptr, par, i, got);
        ExpectValue(got, i < 0 || i >= 6 ? kNaN : want, what + " raw " + std::to_string(i));
      }
  };
  same("as read");
  Data.FAlpha = 0.5;
  Data.FBeta = 2;
  Data.FGamma = 0.8;
  Data.FDelta = 0.1;
  Data.FIAemDexBkgr = 200;
  Data.FMinNumPhotons = 100;
  // The objects change behind the cache's back: its values come from the counts it took.
  Data.FIAemAex->SetPPixelValue(0, 1000);
  // Factors, backgrounds and the minimum are taken anew from Data. Had the counts been read again,
  // burst 0 would have A = 1000 and a raw S of 98 / 1098 = 0.09 instead of 98 / 148 = 0.66. The 50
  // is put back before the comparison, since `same` reads Data as its reference.
  cache.Recalculate(Data);
  Data.FIAemAex->SetPPixelValue(0, 50);
  same("after a factor change");

  // A histogrammer bound to the cache bins the same as one on the data.
  THistogrammer onData("d"), onCache("c");
  SetUpESHistogrammer(onData, Data, esCorrected, -0.2, 1.2, 40, -0.2, 1.2, 40, nullptr);
  SetUpESHistogrammer(onCache, Data, esCorrected, -0.2, 1.2, 40, -0.2, 1.2, 40, nullptr);
  // Both histogrammers were set up to read Data; this call makes the second one read the cache, so
  // it has to follow the set-up. The false goes with the corrected values.
  cache.BindTo(onCache, false);
  onData.RecalcHistogram();
  onCache.RecalcHistogram();
  for (int32_t b = 0; b < 40; ++b) {
    EXPECT_EQ(onCache.GetXPar(0)->GetMargDistr(b), onData.GetXPar(0)->GetMargDistr(b)) << b;
    EXPECT_EQ(onCache.GetYPar(0)->GetMargDistr(b), onData.GetYPar(0)->GetMargDistr(b)) << b;
  }
}

}  // namespace
}  // namespace vsk
