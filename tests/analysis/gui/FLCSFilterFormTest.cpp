// The FLCS filter frame under Qt Test: its state before any data, a refused histogram, the
// filters of a restored lifetime fit on each species tab reached by mouse clicks, the tab
// setter that does not recalculate, and the filter curves as pixels of the grab.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include "analysis/gui/FLCSFilterForm.h"
#include "tests/analysis/FLCSHandFit.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "ui/plot/Curve.h"
#include "ui/plot/fitvis/FittingVisualizer.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {
namespace {

using namespace test;
using TNames = std::vector<std::string>;

class FLCSFilterFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    Host = ShownHost(1000, 500);
    Frame = new TTFLCSFilterForm(Host.get());
    Frame->setGeometry(0, 0, 1000, 500);
    Frame->show();
    Frame->SetOnSpeciesChange([this](TTFLCSFilterForm* f) {
      ++Changes;
      EXPECT_EQ(f, Frame);
    });
    QTest::qWait(1);
  }
  void ClickTab(int index) {
    QTabBar* tabs = Frame->TabControl1();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
  }
  // Pixels of a Windows colour value in the filter plot.
  int FilterPixels(TColor c) {
    const QImage img = Grab(*Frame->FilterPlotPanel());
    return CountPixels(img, c);
  }
  std::unique_ptr<QWidget> Host;
  TTFLCSFilterForm* Frame = nullptr;
  int Changes = 0;
};

TEST_F(FLCSFilterFrame, BeforeAnyDataOnlyNoFilteringOfOnes) {
  EXPECT_EQ(Frame->AvailableFilters(), TNames{"No FLCS Filtering"});
  EXPECT_EQ(Frame->Filter("No FLCS Filtering"), std::vector<double>(32768, 1.0));
  EXPECT_EQ(Frame->LblCaption()->text(), "Channel");
  EXPECT_EQ(Frame->Button1()->text(), "New  TCSPC Fit");
  EXPECT_EQ(Frame->TabControl1()->count(), 3);
  EXPECT_EQ(Frame->FilterNumExp(), 1);
  // The button without a fit: the calculation's own reason, nothing to draw.
  QTest::mouseClick(Frame->Button1(), Qt::LeftButton);
  EXPECT_EQ(Frame->LastError(),
            "TTFLCSFilterForm.BtnFindLTClick: FLCSFilterCalculation: Lifetime fit is not assigned.");
  EXPECT_EQ(Frame->AvailableFilters(), TNames{"No FLCS Filtering"});
}

TEST_F(FLCSFilterFrame, AHistogramWithoutResolutionClearsThePlots) {
  Frame->SetLoadedFit(StandardHandFit().get());
  Frame->SetChannelSpec(2, ccB);
  ASSERT_GT(Frame->DecayCurve()->NumPoints(), 0);
  EXPECT_FALSE(Frame->SetHisto({0, 10, 30, 20, 10, 5, 2, 1, 1}, 0, ccA));
  EXPECT_EQ(Frame->LastError(), "TTFLCSFilterForm.SetHisto: Invalid histogram resolution.");
  EXPECT_EQ(Frame->DecayCurve()->NumPoints(), 0);
  EXPECT_EQ(Frame->FilterCurves()[0]->NumPoints(), 0);
  EXPECT_EQ(Frame->LblCaption()->text(), "FCS Correlation Channel A");
  EXPECT_FALSE(Frame->SetHisto({}, 1e-11, ccNone));
  EXPECT_EQ(Frame->LastError(), "TTFLCSFilterForm.SetHisto: Histogram is empty.");
  EXPECT_EQ(Frame->LblCaption()->text(), "");
}

TEST_F(FLCSFilterFrame, EachSpeciesTabOffersItsFilters) {
  Frame->SetLoadedFit(StandardHandFit().get());
  Frame->SetChannelSpec(1, ccA);
  EXPECT_EQ(Frame->LblCaption()->text(), "FCS Correlation Channel A");
  EXPECT_EQ(Frame->LastError(), "");
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Frame->AvailableFilters(), (TNames{"No FLCS Filtering", "Background Correction"}));
  EXPECT_EQ(Frame->DecayPlotPanel()->toolTip(), "TCSPC decay plot|FCS_Analysis_FittedDecay@@FCS");
  // The first tab: background and corrected decay, red and yellow; no fit curve.
  EXPECT_GT(FilterPixels(0x0000FF), 20);
  EXPECT_GT(FilterPixels(0x00FFFF), 20);
  EXPECT_EQ(Frame->FilterCurves()[2]->NumPoints(), 0);
  EXPECT_EQ(Frame->FitCurve()->NumPoints(), 0);

  const struct {
    int Tab;
    TNames Filters;
    const char* DecayHint;
    int Curves;
  } tabs[] = {
      {1,
       {"No FLCS Filtering", "Background", "Lt: 2.5", "Lt: 3.142"},
       "TCSPC decay plot|FCS_Analysis_FittedDecay_Spec2@@FCS",
       3},
      {2,
       {"No FLCS Filtering", "Background", "Lt: 0.4", "Lt: 1.6", "Lt: 6"},
       "TCSPC decay plot|FCS_Analysis_FittedDecay_Spec3@@FCS",
       4},
  };
  for (const auto& t : tabs) {
    SCOPED_TRACE(t.Tab);
    const int before = Changes;
    ClickTab(t.Tab);
    EXPECT_EQ(Changes, before + 1);
    EXPECT_EQ(Frame->FilterNumExp(), t.Tab + 1);
    EXPECT_EQ(Frame->AvailableFilters(), t.Filters);
    EXPECT_EQ(Frame->DecayPlotPanel()->toolTip(), t.DecayHint);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Frame->FilterCurves()[i]->NumPoints() > 0, i < t.Curves) << i;
    EXPECT_EQ(Frame->FilterCurves()[1]->Name(), "Filter " + t.Filters[2]);
    EXPECT_EQ(Frame->PatternCurves()[1]->Name(), t.Filters[2]);
    EXPECT_EQ(Frame->FitCurve()->NumPoints(), static_cast<int>(kHandFitBins));
    EXPECT_EQ(FilterPixels(0xFF0000) > 20, t.Curves == 4);  // the fourth filter is blue
    EXPECT_GT(FilterPixels(0x008000), 20);
  }
  SaveRender(Grab(*Frame), "flcs_filter_frame");
  // A filter by name, and ones as long as the decay for a name that is none.
  EXPECT_EQ(Frame->Filter("Lt: 6").size(), kHandFitBins);
  EXPECT_EQ(Frame->Filter("Lt: 6"), Frame->Calculation().FLCSFilter().Filterlist()[3].Filter);
  EXPECT_EQ(Frame->Filter("Lt: 7"), std::vector<double>(kHandFitBins, 1.0));
  EXPECT_EQ(Frame->Filter("No FLCS Filtering"), std::vector<double>(kHandFitBins, 1.0));

  // The setter selects a tab without recalculating; out of range it does nothing.
  const int before = Changes;
  Frame->SetFilterNumExp(4);
  EXPECT_EQ(Frame->FilterNumExp(), 3);
  Frame->SetFilterNumExp(2);
  EXPECT_EQ(Frame->FilterNumExp(), 2);
  EXPECT_EQ(Changes, before);
  EXPECT_EQ(Frame->AvailableFilters().size(), 5u);
}

TEST_F(FLCSFilterFrame, TheFitRangeFollowsTheDecayOnceActive) {
  Frame->SetUseRanges(true);
  EXPECT_TRUE(Frame->GetUseRanges());
  Frame->SetLoadedFit(StandardHandFit().get());
  Frame->SetChannelSpec(2, ccA);
  ASSERT_TRUE(Frame->FittingRange().IsSet());
  EXPECT_DOUBLE_EQ(Frame->FittingRange().GetLower(), 0);
  EXPECT_NEAR(Frame->FittingRange().GetUpper(), (kHandFitBins - 1) * kHandFitResolution, 1e-15);
}

}  // namespace
}  // namespace vsk
