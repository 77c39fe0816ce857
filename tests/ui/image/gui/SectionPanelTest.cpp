// The section panel: what it plots and offers for fitting for plain, rainbow and modulated
// views, keeping the chosen curve, and the Gaussian fit run from its button on the OpenCL device.
#include "ui/image/gui/SectionPanel.h"

#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fitting/FitBase.h"
#include "tests/ui/image/ColoringFixture.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/Curve.h"
#include "ui/plot/fitvis/FittingVisualizer.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {
namespace {

// A curve of `n` points 0.05 µm apart: a Gaussian of σ = 0.3 µm at 1 µm on 10, times `scale`.
TCurveData Curve(const std::string& name, TImageLayerKind kind, TColor color, size_t n = 41,
                 double scale = 1) {
  TCurveData c;
  c.CurveName = c.YAxisTitle = name;
  // Lifetime curves carry ns and the others counts, so a test can tell from the plot's unit which
  // curve was drawn.
  c.YAxisUnit = kind == ilkRainbow ? "ns" : "Cnts";
  c.XAxisTitle = "Position";
  c.XAxisUnit = "m";
  c.ImageLayerKind = kind;
  c.CurveColor = color;
  for (size_t k = 0; k < n; ++k) {
    // In µm, while X is stored in metres. With 41 points the curve spans 0 to 2 µm, and k = 20 is
    // the peak at 1 µm with 10 + 1000 = 1010 counts.
    const double x = 0.05 * static_cast<double>(k);
    c.X.push_back(x * 1e-6);
    // 0.09 is σ squared, 0.3 * 0.3. A scale of 0 gives a curve that is zero throughout.
    c.Y.push_back(scale * (10 + 1000 * std::exp(-(x - 1) * (x - 1) / (2 * 0.09))));
  }
  return c;
}

TEST(SectionPanel, ModulatedViewPlotsTheIntensityColouredByTheLifetimeAndOffersOnlyIt) {
  TSectionPanel panel(nullptr);
  TCurvesData d;
  d.IsModulated = true;
  // Points at the lifetime curve, which only colours the plot; the plotted values come from the
  // other curve, Curves[1].
  d.RainbowIndex = 0;
  d.RainbowMin = 1, d.RainbowMax = 3, d.ModulatedMin = 0, d.ModulatedMax = 1000;
  d.Curves = {Curve("Tau", ilkRainbow, 0xFF), Curve("Intensity", ilkIntensity, 0xFF00)};
  panel.SetSectionCurves(d);
  EXPECT_EQ(panel.SectionPlot()->YTitle(), "Intensity (Tau)");
  EXPECT_EQ(panel.SectionPlot()->YUnit(), "Cnts");
  // The positions are in metres and reach 2e-6, so the axis is shown with the micro prefix.
  EXPECT_EQ(panel.SectionPlot()->XPrefix(), pfMikro);
  EXPECT_EQ(panel.SectionCurve(0)->NumPoints(), 41);
  EXPECT_DOUBLE_EQ(panel.SectionCurve(0)->GetY(20), d.Curves[1].Y[20]);
  for (int32_t i = 1; i < TSectionPanel::kCurves; ++i) EXPECT_EQ(panel.SectionCurve(i)->NumPoints(), 0);
  ASSERT_EQ(panel.CurveItemCount(), 1);
  EXPECT_EQ(panel.CurveItemName(0), "Intensity");
  // A modulated curve has no single colour to show beside its name, hence -1; plain views give the
  // curve's colour here.
  EXPECT_EQ(panel.CurveItemIndicator(0), -1);
  EXPECT_FALSE(panel.FitBtn()->isHidden());
  EXPECT_EQ(panel.GaussianFitData(1).NumPoints(), 41);
  // A rainbow view of one lifetime layer offers nothing.
  TCurvesData r;
  r.IsRainbow = true;
  r.RainbowMin = 0, r.RainbowMax = 2;
  r.Curves = {Curve("Tau", ilkRainbow, 0xFF)};
  panel.SetSectionCurves(r);
  EXPECT_EQ(panel.CurveItemCount(), 0);
  EXPECT_TRUE(panel.FitBtn()->isHidden());
  EXPECT_TRUE(panel.CurveBtns()->isHidden());
  EXPECT_EQ(panel.SectionPlot()->YTitle(), "Tau");
  EXPECT_EQ(panel.GetSelImageLayer(), "");
}

TEST(SectionPanel, PlainViewsShowTenCurvesAndKeepTheChoiceWhileTheNamesStay) {
  TSectionPanel panel(nullptr);
  TCurvesData d;
  // Two curves more than the panel shows. The colours 0x10 + i identify them later: curve 2 has
  // 0x12 and curve 9 has 0x19.
  for (int32_t i = 0; i < 12; ++i) d.Curves.push_back(Curve("L" + std::to_string(i), ilkIntensity, 0x10 + i));
  // Curve 3 keeps its place although it has no points: it still appears in the title and counts
  // among the ten items.
  d.Curves[3].X.clear();  // a curve without points stays empty
  d.Curves[3].Y.clear();
  panel.SetSectionCurves(d);
  EXPECT_EQ(panel.SectionPlot()->YTitle(), "L0, L1, L2, L3, L4, L5, L6, L7, L8, L9");
  EXPECT_EQ(panel.SectionCurve(3)->NumPoints(), 0);
  EXPECT_EQ(panel.SectionCurve(9)->NumPoints(), 41);
  EXPECT_EQ(panel.SectionCurve(9)->Color(), 0x19u);
  ASSERT_EQ(panel.CurveItemCount(), 10);
  EXPECT_EQ(panel.CurveItemIndicator(2), 0x12);
  EXPECT_EQ(panel.GetSelImageLayer(), "L0");
  panel.SetSelImageLayer("L2");
  EXPECT_EQ(panel.GetSelImageLayer(), "L2");
  // An unknown name leaves the choice as it was.
  panel.SetSelImageLayer("no such curve");
  EXPECT_EQ(panel.GetSelImageLayer(), "L2");
  panel.SetSectionCurves(d);
  EXPECT_EQ(panel.GetSelImageLayer(), "L2");
  // One changed name resets the choice to the first curve, even though the chosen L2 is still in
  // the list.
  d.Curves[5].CurveName = "other";
  panel.SetSectionCurves(d);
  EXPECT_EQ(panel.GetSelImageLayer(), "L0");
  // No curves at all: nothing plotted, nothing offered.
  panel.SetSectionCurves(TCurvesData{});
  EXPECT_EQ(panel.CurveItemCount(), 0);
  for (int32_t i = 0; i < TSectionPanel::kCurves; ++i) EXPECT_EQ(panel.SectionCurve(i)->NumPoints(), 0);
}

TEST(SectionPanel, FitButtonFitsTheChosenCurveAndNewCurvesShowTheProfileAgain) {
  test::StartColoring();
  TSectionPanel panel(nullptr);
  panel.resize(900, 500);
  panel.show();
  panel.SetResolution(0.3);
  TCurvesData d;
  // The flat curve comes first and would be the default choice, so a good fit proves that the
  // chosen curve was used.
  d.Curves = {Curve("Flat", ilkIntensity, 0xFF, 41, 0), Curve("Spot", ilkIntensity, 0xFF00)};
  panel.SetSectionCurves(d);
  panel.SetSelImageLayer("Spot");
  QTest::mouseClick(panel.FitBtn(), Qt::LeftButton);
  ASSERT_TRUE(panel.GetFitBtnState());
  ASSERT_NE(panel.GaussFit(), nullptr);
  ASSERT_TRUE(panel.GaussFit()->EstimateInitSuccess()) << panel.GaussFit()->ErrorState().GetAllMessages();
  // The expected value is the full width at half maximum, 2 * sqrt(2 * ln 2) * 0.3 µm = 0.706 µm,
  // allowed to deviate by 3 %.
  EXPECT_NEAR(panel.GaussFit()->Items(0)->FitParam(4)->FittedValue, 0.706, 0.03 * 0.706);
  EXPECT_TRUE(panel.SectionPlotPanel()->isHidden());
  EXPECT_FALSE(panel.SectionFitPanel()->isHidden());
  EXPECT_FALSE(panel.UpdateBtn()->isHidden());
  EXPECT_TRUE(panel.SectionFit()->FittingRanges().IsSet());
  EXPECT_EQ(panel.SectionFit()->Plot()->YTitle(), "Spot");
  EXPECT_GT(panel.SectionFit()->GetUpper(), panel.SectionFit()->GetLower());
  // The visualiser shows its own copy of the fit, with the parameter table beside the plot and
  // no channel strip.
  ASSERT_NE(panel.SectionFit()->GetLTFit(0), nullptr);
  // The visualiser must hold a fit object of its own, distinct from the panel's.
  EXPECT_NE(panel.SectionFit()->GetLTFit(0), panel.GaussFit());
  panel.SectionFit()->Redraw();
  EXPECT_EQ(panel.SectionFit()->NumSelectRect(), 1);
  EXPECT_EQ(panel.SectionFit()->NumEstimRect(), 0);
  EXPECT_GT(panel.SectionFit()->Plot()->DrawRect().Left, 0);
  EXPECT_FALSE(std::isnan(panel.SectionFit()->Plot()->ChiSquare()));
  // The user narrows the range and updates: the fit stays inside the markers.
  panel.SectionFit()->FittingRanges().SetLower(0.5);
  panel.SectionFit()->FittingRanges().SetUpper(1.5);
  QTest::mouseClick(panel.UpdateBtn(), Qt::LeftButton);
  EXPECT_NEAR(panel.SectionFit()->GetLower(), 0.5, 1e-6);
  EXPECT_NEAR(panel.SectionFit()->GetUpper(), 1.5, 1e-6);
  // Parameter 0 is the centre, which the narrowed range must still find at 1 µm.
  EXPECT_NEAR(panel.GaussFit()->Items(0)->FitParam(0)->FittedValue, 1.0, 0.01);
  // Even identical curves discard the fit: the button is released, the profile is shown and the
  // fitting range is cleared.
  panel.SetSectionCurves(d);
  EXPECT_FALSE(panel.GetFitBtnState());
  EXPECT_FALSE(panel.SectionPlotPanel()->isHidden());
  EXPECT_TRUE(panel.SectionFitPanel()->isHidden());
  EXPECT_TRUE(panel.UpdateBtn()->isHidden());
  EXPECT_FALSE(panel.SectionFit()->FittingRanges().IsSet());
  // Brings the fit view back without a click on the button.
  panel.ReInit();
  EXPECT_TRUE(panel.GetFitBtnState());
  EXPECT_FALSE(panel.SectionFitPanel()->isHidden());
}

}  // namespace
}  // namespace vsk
