// Drawing histogrammers into histogram plots: marginal curves (the Y marginals standing), the
// correlogram fields with their ranges, smoothing and colours, axis labels, unit prefixes, and a
// second histogrammer laid over the first.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/plot/Histogrammer.h"
#include "tests/ui/plot/PlotTest.h"
#include "ui/plot/Axis.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/Curve.h"
#include "ui/plot/Field.h"
#include "ui/plot/HistogramPlot.h"
#include "ui/plot/HistogrammerPlot.h"

namespace vsk {
namespace {

// A histogrammer of nx X and ny Y parameters; parameter k has k + 3 bins, marginal values
// scale × (b + 1), range k .. k + 10, colour 0x10 + k, index 100 + k; correlogram bin (x, y)
// counts 10 x + y.
std::unique_ptr<THistogrammer> MakeHistogrammer(const std::string& name, int32_t nx, int32_t ny,
                                                double scale = 1) {
  auto h = std::make_unique<THistogrammer>(name);
  int32_t k = 0;
  const auto fill = [&](THistogramParameter& p, const std::string& pname) {
    p.FName = pname;
    p.FParUnit = "ns";
    p.FParIdx = 100 + k;
    p.FColor = 0x10 + k;
    p.FParFrom = k;
    p.FParTo = k + 10;
    for (int32_t b = 0; b < p.GetNumBins(); ++b) p.SetMargDistr(b, scale * (b + 1));
    ++k;
  };
  for (int32_t i = 0; i < nx; ++i) fill(*h->AddXPar(k + 3), "X" + std::to_string(i));
  for (int32_t j = 0; j < ny; ++j) fill(*h->AddYPar(k + 3), "Y" + std::to_string(j));
  for (int32_t i = 0; i < nx; ++i)
    for (int32_t j = 0; j < ny; ++j) {
      TCorrelogram* c = h->GetCorr(i, j);
      for (int32_t x = 0; x < c->GetNumX(); ++x)
        for (int32_t y = 0; y < c->GetNumY(); ++y) c->SetBins(x, y, 10 * x + y);
    }
  return h;
}

class HistogrammerPlotTest : public ::testing::Test {
 protected:
  std::unique_ptr<THistogramPlot> NewPlot() {
    auto plot = std::make_unique<THistogramPlot>(TPlotRect{0, 0, 500, 400}, [] {});
    plot->SetTextMetrics(&FMetrics);
    return plot;
  }
  // The curves and fields of a grid, in the order they were added.
  template <class T>
  static std::vector<const T*> DataOn(const THistogramPlot& plot, const TCoordinateGrid* grid) {
    std::vector<const T*> out;
    for (const auto& d : plot.Data())
      if (d->Client() == grid)
        if (const T* t = dynamic_cast<const T*>(d.get())) out.push_back(t);
    return out;
  }
  test::TFixedMetrics FMetrics;
};

TEST_F(HistogrammerPlotTest, FillsMarginalsFieldsAndAxes) {
  auto h = MakeHistogrammer("Bursts", 2, 1);
  h->SetSmoothingInChannels(1.5);
  auto plot = NewPlot();
  // Without the redraw, which would take the cells' redraw marks.
  PlotHistogrammer(*h, *plot, 0x0000FF, true, true, 0, 0xFFFFFF);
  ASSERT_EQ(plot->NumXParam(), 2);
  ASSERT_EQ(plot->NumYParam(), 1);
  for (int32_t i = 0; i < 2; ++i) {
    const THistogramParameter& par = *h->GetXPar(i);
    const TAxis* axis = plot->GetXParamAxis(i);
    EXPECT_EQ(axis->Title(), par.FName);
    EXPECT_EQ(axis->AxUnit(), "ns");
    EXPECT_EQ(axis->Tag(), par.FParIdx);
    const auto curves = DataOn<TCurve>(*plot, plot->MargX(i));
    ASSERT_EQ(curves.size(), 1u);
    const TCurve& c = *curves[0];
    EXPECT_EQ(c.Name(), "Bursts");
    EXPECT_EQ(c.Color(), 0x0000FFu);
    ASSERT_EQ(c.NumPoints(), par.GetNumBins());
    for (int32_t b = 0; b < c.NumPoints(); ++b) {
      EXPECT_DOUBLE_EQ(c.GetX(b), par.BinToValue(b));
      EXPECT_DOUBLE_EQ(c.GetY(b), par.GetMargDistr(b));
    }
    EXPECT_TRUE(plot->GetROINeedsRedraw(i, -1));
  }
  // The Y marginal stands: counts along x, bin centres along y.
  const THistogramParameter& yp = *h->GetYPar(0);
  EXPECT_EQ(plot->GetYParamAxis(0)->Title(), "Y0");
  const auto ycurves = DataOn<TCurve>(*plot, plot->MargY(0));
  ASSERT_EQ(ycurves.size(), 1u);
  ASSERT_EQ(ycurves[0]->NumPoints(), yp.GetNumBins());
  EXPECT_DOUBLE_EQ(ycurves[0]->GetX(1), yp.GetMargDistr(1));
  EXPECT_DOUBLE_EQ(ycurves[0]->GetY(1), yp.BinToValue(1));
  EXPECT_TRUE(plot->GetROINeedsRedraw(-1, 0));
  // One field per X/Y pair, with the parameters' ranges and the histogrammer's smoothing.
  for (int32_t i = 0; i < 2; ++i) {
    const auto fields = DataOn<TField>(*plot, plot->Correl(i, 0));
    ASSERT_EQ(fields.size(), 1u);
    const TField& f = *fields[0];
    const TCorrelogram& corr = *h->GetCorr(i, 0);
    EXPECT_EQ(f.Name(), "Bursts");
    EXPECT_EQ(f.Color(), 0x0000FFu);  // FieldColor 0 takes the marginal colour
    EXPECT_EQ(f.WhiteColor(), 0xFFFFFFu);
    ASSERT_EQ(f.NumX(), corr.GetNumX());
    ASSERT_EQ(f.NumY(), corr.GetNumY());
    EXPECT_FLOAT_EQ(f.GetZ(2, 1), 21.0f);
    EXPECT_DOUBLE_EQ(f.MinX(), h->GetXPar(i)->FParFrom);
    EXPECT_DOUBLE_EQ(f.MaxX(), h->GetXPar(i)->FParTo);
    EXPECT_DOUBLE_EQ(f.MinY(), yp.FParFrom);
    EXPECT_DOUBLE_EQ(f.MaxY(), yp.FParTo);
    EXPECT_DOUBLE_EQ(f.Smoothing(), 1.5);
    EXPECT_TRUE(f.SmoothingPrepared());
    EXPECT_TRUE(plot->GetROINeedsRedraw(i, 0));
  }
}

TEST_F(HistogrammerPlotTest, NoColourTakesEachParametersColourAndPassesOnToTheFields) {
  auto h = MakeHistogrammer("H", 2, 1);
  auto plot = NewPlot();
  PlotHistogrammer(*h, *plot, kNoHistogrammerColor, true, true, 0, 0);
  EXPECT_EQ(DataOn<TCurve>(*plot, plot->MargX(0))[0]->Color(), static_cast<TColor>(h->GetXPar(0)->FColor));
  EXPECT_EQ(DataOn<TCurve>(*plot, plot->MargX(1))[0]->Color(), static_cast<TColor>(h->GetXPar(1)->FColor));
  EXPECT_EQ(DataOn<TCurve>(*plot, plot->MargY(0))[0]->Color(), static_cast<TColor>(h->GetYPar(0)->FColor));
  EXPECT_EQ(DataOn<TField>(*plot, plot->Correl(0, 0))[0]->Color(), kNoHistogrammerColor);
  // A field colour of its own is kept.
  PlotHistogrammer(*h, *plot, 0x00FF00, true, true, 0x123456, 0);
  EXPECT_EQ(DataOn<TField>(*plot, plot->Correl(1, 0))[0]->Color(), 0x123456u);
}

TEST_F(HistogrammerPlotTest, XOnlyHistogrammerGetsNoCorrelationCells) {
  auto h = MakeHistogrammer("H", 2, 0);
  auto plot = NewPlot();
  plot->SetNumYParam(2);  // a plot left with Y cells of an earlier histogrammer
  PlotHistogrammer(*h, *plot, 0xFF, true, true, 0, 0);
  EXPECT_EQ(plot->NumYParam(), 0);
  EXPECT_EQ(plot->Correl(0, 0), nullptr);
  for (const auto& d : plot->Data()) EXPECT_EQ(dynamic_cast<const TField*>(d.get()), nullptr);
  EXPECT_EQ(DataOn<TCurve>(*plot, plot->MargX(1)).size(), 1u);
  EXPECT_EQ(plot->XPrefix(), pfNone);  // from a maximum of 0
}

TEST_F(HistogrammerPlotTest, ASecondCallOverlaysTheFirst) {
  auto raw = MakeHistogrammer("Raw", 1, 1), fitted = MakeHistogrammer("Fitted", 1, 1);
  auto plot = NewPlot();
  PlotHistogrammer(*raw, *plot, 0xFF, true, true, 0, 0);
  PlotHistogrammer(*fitted, *plot, 0xFF00, false, false, 0, 0);
  for (const TCoordinateGrid* grid : {plot->MargX(0), plot->MargY(0)}) {
    const auto curves = DataOn<TCurve>(*plot, grid);
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[0]->Name(), "Raw");
    EXPECT_EQ(curves[1]->Name(), "Fitted");
  }
  const auto fields = DataOn<TField>(*plot, plot->Correl(0, 0));
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[1]->Name(), "Fitted");
  // ClearFirst starts over.
  PlotHistogrammer(*raw, *plot, 0xFF, true, true, 0, 0);
  EXPECT_EQ(DataOn<TCurve>(*plot, plot->MargX(0)).size(), 1u);
}

TEST_F(HistogrammerPlotTest, PrefixesFollowTheLargestMarginals) {
  struct TCase {
    double XScale, YScale;
    TPrefix YPrefix, XPrefix;
  };
  // Largest marginal value: scale × (number of bins), X0 has 3 bins, Y0 4.
  const TCase cases[] = {
      {500.0 / 3, 0.002 / 4, pfNone, pfMilli}, {5000.0 / 3, 5e6 / 4, pfKilo, pfMega}, {0, 0, pfNone, pfNone}};
  for (const TCase& c : cases) {
    auto h = MakeHistogrammer("H", 1, 0, c.XScale);
    THistogramParameter* y = h->AddYPar(4);
    for (int32_t b = 0; b < 4; ++b) y->SetMargDistr(b, c.YScale * (b + 1));
    auto plot = NewPlot();
    PlotHistogrammer(*h, *plot, 0xFF, true, true, 0, 0);
    EXPECT_EQ(plot->YPrefix(), c.YPrefix) << c.XScale;
    EXPECT_EQ(plot->XPrefix(), c.XPrefix) << c.YScale;
  }
  struct TRule {
    double M;
    TPrefix P;
  };
  const TRule rules[] = {{500, pfNone},          {5000, pfKilo},      {0.002, pfMilli}, {1e-12, pfPico},
                         {1e-13, pfNone},        {2e18, pfExa},       {1e21, pfNone},   {-5, pfNone},
                         {std::nan(""), pfNone}, {1.0 / 0.0, pfNone}, {999.9, pfNone},  {1000, pfKilo}};
  for (const TRule& r : rules) EXPECT_EQ(HistogramPrefix(r.M), r.P) << r.M;
}

TEST_F(HistogrammerPlotTest, AParameterAskedForNoBinsHasOneEmptyBin) {
  THistogrammer h("Empty");
  h.AddXPar(0)->FName = "none";
  auto plot = NewPlot();
  PlotHistogrammer(h, *plot, 0xFF, true, false, 0, 0);
  const auto curves = DataOn<TCurve>(*plot, plot->MargX(0));
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_EQ(curves[0]->NumPoints(), 1);
  EXPECT_EQ(curves[0]->GetY(0), 0);
  EXPECT_EQ(plot->YPrefix(), pfNone);
}

}  // namespace
}  // namespace vsk
