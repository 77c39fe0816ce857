// The FCS analysis window under Qt Test on a small engine-written photon file: opening a result
// (filters prepared in the background, the filter tab hidden for T2 data), the recalculation
// with the chosen filter, the model tree's check logic, the fit on PoCL with its start values,
// the changed flag, the series trace, the hand-off to the add-on, the missing photon file, and
// a saved analysis reopened in a new process without a GPU run.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "analysis/AnalysisSupport.h"
#include "analysis/OfflineCorrelation.h"
#include "analysis/gui/AnalysisBaseForm.h"
#include "analysis/gui/FCSAnalysisWin.h"
#include "analysis/gui/FLCSFilterForm.h"
#include "analysis/gui/SeriesTraceFrom.h"
#include "data/VMRFittedCurve.h"
#include "data/VMRTCSPCResult.h"
#include "data/gui/VMRViewer.h"
#include "fitting/FitRandom.h"
#include "fitting/opencl/ProgramStore.h"
#include "foundation/gui/CheckerGroup.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/ProgressPanel.h"
#include "help/gui/HelpFrame.h"
#include "platform/registry/Registry.h"
#include "tests/analysis/WJFFixture.h"
#include "tests/analysis/gui/AnalysisWindowTest.h"
#include "tests/fitting/opencl/OpenCLTest.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/DragTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/foundation/gui/InReachTest.h"
#include "tests/platform/TempFolder.h"
#include "ui/image/SentToAddOn.h"
#include "ui/plot/Curve.h"
#include "ui/plot/fitvis/FittedCurveStore.h"
#include "ui/plot/fitvis/FittingVisualizer.h"
#include "ui/plot/TimeTrace.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {
namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr uint32_t kT2 = 0x00010207, kT3 = 0x00010307;
constexpr const char* kReopenVar = "VSK_FCS_REOPEN";
constexpr const char* kSmallScreenVar = "VSK_FCS_SMALL_SCREEN";

// 60,000 photons over 1.5 s of 25 ns syncs on two channels: 80 % a 2 ns decay from bin 40 of
// 25 ps, the rest spread over the period. They arrive at random, or (`blinking`) from an emitter
// that is on for 0.5 ms and off for 1 ms on average, whose correlation falls from 2 in 0.33 ms.
std::vector<uint32_t> Photons(uint32_t recType, uint32_t seed = 3, bool blinking = false) {
  std::mt19937_64 r(seed);
  std::exponential_distribution<double> gap(1.0 / 1500), decay(1.0 / 80), on(1.0 / 20000), off(1.0 / 40000);
  double onUntil = blinking ? on(r) : INFINITY;
  std::uniform_int_distribution<uint32_t> flat(0, 999), channel(0, 1);
  std::bernoulli_distribution fluorescent(0.8);
  std::vector<uint32_t> out;
  const bool t2 = recType == kT2;
  const int64_t wrap = t2 ? int64_t{1} << 25 : 1024;
  int64_t ofl = 0;
  double t = 0;
  for (int i = 0; i < 60000; ++i) {
    t += gap(r);
    while (t > onUntil) {
      t += off(r);
      onUntil = t + on(r);
    }
    const int64_t tag = static_cast<int64_t>(t);
    while (tag - ofl >= wrap) {
      out.push_back(t2 ? T2Overflow(1) : T3Overflow(1));
      ofl += wrap;
    }
    const uint32_t dtime =
        fluorescent(r) ? std::min<uint32_t>(40 + static_cast<uint32_t>(decay(r)), 999) : flat(r);
    out.push_back(t2 ? T2Photon(static_cast<uint32_t>(tag - ofl), channel(r))
                     : T3Photon(static_cast<uint32_t>(tag - ofl), dtime, channel(r)));
  }
  return out;
}

class FCSWindow : public WJFFixture {
 protected:
  void SetUp() override {
    WJFFixture::SetUp();
    StartGPU();
    // The lifetime fits behind the filters start from random points; with a three-component
    // model on these decays some starts end with two equal lifetimes, whose patterns cannot be
    // separated. The fits of the window's threads draw from a fixed seed, so every run is alike.
    SetFitRandomSeed(20261220);
    Messages.clear();
    TFCSAnalysisWin::ShowMessage() = [this](const std::string& text) { Messages.push_back(text); };
  }
  void TearDown() override {
    Window.reset();
    SetFitRandomSeed(0);
    TFCSAnalysisWin::ShowMessage() = [](const std::string&) {};
    WJFFixture::TearDown();
  }
  static void StartGPU() {
    StartOpenCL();
    static TempFolder cache;  // removed when the test program ends
    static const bool loaded = [] {
      GPUProgs().SetUseProgCache(true);
      GPUProgs().SetProgCacheFolder((cache.Path() / "cache").string());
      return GPUProgs().Refresh(true, "no product");
    }();
    (void)loaded;
  }
  // An FCS result of the given type over a correlation curve of the photon file (none without).
  template <class TResult = TVMROnlineFCS>
  TResult* MakeResult(TFCSCurveType type, uint32_t recType = kT3, bool withFile = true, bool blinking = false) {
    TVMRWJFFile* wjf =
        withFile ? Write("RawData.wjf", recType, Photons(recType == kT2 ? kT2 : kT3, 3, blinking)) : nullptr;
    auto* curve = Catalog->NewObject<TVMRFCSCurve>();
    if (wjf) curve->AddNewSource(wjf);
    curve->SetFCSType(type);
    TChannelSet a, b;
    a.set(1);
    b.set(type == fcsAB ? 2 : 1);
    curve->SetCorrelationsChannels1(a);
    curve->SetCorrelationsChannels2(b);
    curve->SetCorrelationsChannelName1("Det1");
    curve->SetCorrelationsChannelName2("Det2");
    curve->SetMaxLagTime(0.05f);
    if (!withFile) curve->SetParameter("MeasDesc_GlobalResolution", -1, htFloat8, 25e-9);
    curve->SetNumPoints(40);
    for (int32_t i = 0; i < 40; ++i) {
      curve->SetXPoint(i, 1e-3 * std::pow(1.3, i));
      curve->SetCurvePoint(i, 0.2 / (1 + std::pow(1.3, i) / 50));
      curve->SetWeightPoint(i, 0.01);
    }
    auto* result = Catalog->NewObject<TResult>();
    result->SetName("FCS");
    result->SetFCSCurve(curve);
    result->AddNewSource(curve);
    return result;
  }
  TFCSAnalysisWin& Open(TVMRObject* result) {
    Window = std::make_unique<TFCSAnalysisWin>();
    Window->show();
    EXPECT_TRUE(Window->LoadByVMR(result)) << Window->LastError();
    return *Window;
  }
  bool Finished(int timeoutMs = 600000) {
    return QTest::qWaitFor([this] { return !Window->ThreadRunning(); }, timeoutMs);
  }
  static QStringList Items(TBrightRadioGroup* box) { return box->Items(); }
  // A click on the check box of a tree node.
  void ClickCheck(QTreeWidgetItem* node) {
    QTreeWidget* tree = Window->FitModelConfig();
    const QRect item = tree->visualItemRect(node);
    QStyleOptionViewItem opt;
    opt.rect = item;
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    opt.state |= QStyle::State_Enabled;
    const QRect box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, tree);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
  }
  QTreeWidgetItem* Group(int i) const { return Window->FitModelConfig()->topLevelItem(i); }

  std::unique_ptr<TFCSAnalysisWin> Window;
  std::vector<std::string> Messages;
};

TEST_F(FCSWindow, OpensForEveryFCSResultOnly) {
  EXPECT_TRUE(TFCSAnalysisWin::CanHandleThisType(MakeResult(fcsAA)));
  EXPECT_TRUE(TFCSAnalysisWin::CanHandleThisType(Catalog->NewObject<TVMRFCSOfflineResult>()));
  EXPECT_FALSE(TFCSAnalysisWin::CanHandleThisType(Catalog->NewObject<TVMRFCSCurve>()));
  EXPECT_FALSE(TFCSAnalysisWin::CanHandleThisType(nullptr));
  TFCSAnalysisWin w;
  EXPECT_FALSE(w.LoadByVMR(Catalog->NewObject<TVMRFCSResult>()));
  EXPECT_EQ(w.LastError(), "FCS-Curve not available");
  EXPECT_EQ(Messages, std::vector<std::string>{"FCS-Curve not available"});
}

TEST_F(FCSWindow, ACrossCorrelationPreparesItsFiltersInTheBackground) {
  TFCSAnalysisWin& w = Open(MakeResult(fcsAB));
  EXPECT_EQ(w.windowTitle(), "FCS Analysis: FCS [Measurement: Measurement]");
  EXPECT_EQ(Items(w.FLCSFilterBox()), QStringList{"FLCS-Filters in progress"});
  EXPECT_EQ(Items(w.FLCSFilterBoxB()), QStringList{"FLCS-Filters in progress"});
  EXPECT_FALSE(w.FilterFrameA()->isEnabled());
  EXPECT_FALSE(w.FilterFrameB()->isEnabled());
  EXPECT_EQ(w.Curve()->NumPoints(), 40);
  EXPECT_EQ(w.MaxLagTimeEdit()->Value(), 50);
  EXPECT_EQ(w.CrvPtsNrEdit()->Value(), 40);
  EXPECT_EQ(w.PlotPanel()->toolTip(), "Shows the FCS-Curve and the selected Fit |FITMODEL_noFitModel@@FCS ");
  ASSERT_TRUE(Finished());
  ASSERT_TRUE(w.HasFLCSFilters()) << w.FilterFrameA()->LastError() << w.FilterFrameB()->LastError();
  EXPECT_TRUE(w.FilterFrameA()->isEnabled());
  EXPECT_EQ(Items(w.FLCSFilterBox()), (QStringList{"No FLCS Filtering", "Background Correction"}));
  EXPECT_EQ(Items(w.FLCSFilterBoxB()), (QStringList{"No FLCS Filtering", "Background Correction"}));
  EXPECT_EQ(w.FLCSFilterBox()->ItemIndex(), 0);
  EXPECT_FALSE(w.IsChanged());
  // On the filter page the items carry the filters' colours: the corrected decay the second one.
  QTabBar* tabs = w.PageControl1()->tabBar();
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  EXPECT_EQ(w.PageControl1()->currentWidget(), w.FLCSFiltersTabSheet());
  EXPECT_EQ(w.FLCSFilterBox()->GetIndicatorColors(1), 0x00FFFFu);
  EXPECT_GT(CountPixels(Grab(*w.FLCSFilterBox()), 0x00FFFF), 10);
  SaveRender(Grab(w), "fcs_window_filters");
  // Frame A's third tab: "Background" and three lifetimes, the four colours in table order; the
  // lists return to "No FLCS Filtering".
  w.FLCSFilterBoxB()->SetItemIndex(1);
  QTabBar* species = w.FilterFrameA()->TabControl1();
  QTest::mouseClick(species, Qt::LeftButton, {}, species->tabRect(2).center());
  ASSERT_EQ(w.FLCSFilterBox()->Count(), 5) << w.FilterFrameA()->LastError();
  EXPECT_EQ(w.FLCSFilterBox()->Items()[1], "Background");
  const TColor table[] = {0x0000FF, 0x00FFFF, 0x008000, 0xFF0000};
  for (int32_t k = 1; k <= 4; ++k) EXPECT_EQ(w.FLCSFilterBox()->GetIndicatorColors(k), table[k - 1]) << k;
  EXPECT_EQ(w.FLCSFilterBox()->ItemIndex(), 0);
  EXPECT_EQ(w.FLCSFilterBoxB()->ItemIndex(), 0);
}

TEST_F(FCSWindow, AT2ResultHidesTheFiltersAndCorrelatesPlainly) {
  TFCSAnalysisWin& w = Open(MakeResult(fcsAA, kT2));
  EXPECT_FALSE(w.PageControl1()->isTabVisible(1));
  EXPECT_FALSE(w.FLCSpnl()->isVisible());
  EXPECT_FALSE(w.FLCSpnl2()->isVisible());
  EXPECT_FALSE(w.ThreadRunning());  // no filter preparation
  QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
  ASSERT_TRUE(Finished());
  EXPECT_TRUE(w.OFR().DoFCS);
  EXPECT_TRUE(w.IsChanged());
  EXPECT_EQ(w.RecalcError(), "");
}

// The plotted curve is the data object it shows, loaded or recalculated: the pointer over it
// names that object and a drag of the curve carries it.
TEST_F(FCSWindow, ThePlottedCurveCarriesTheCurveObjectItShows) {
  TFCSAnalysisWin& w = Open(MakeResult(fcsAA, kT2));
  w.resize(900, 700);
  QTest::qWait(0);
  TVMRPlotPanel* panel = w.FCSPlotter();
  ASSERT_TRUE(panel->isVisible());
  // The pointer on the curve's point k; answers the object it names there.
  const auto over = [&](int32_t k) {
    panel->Repaint();
    const TCoordinateGrid* grid = w.Curve()->Client();
    const QPoint p(grid->XToScreen(w.Curve()->GetX(k)),
                   grid->YToScreen(w.Curve()->GetY(k)) + panel->VMRPlot()->DrawRect().Top);
    QTest::mouseMove(panel, p);
    return std::make_pair(panel->VMRObjectOver(), p);
  };
  TVMRFCSCurve* loaded = w.FCSCurve();
  EXPECT_EQ(over(10).first, loaded);
  w.CrvPtsNrEdit()->SetValue(60);
  QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
  ASSERT_TRUE(Finished());
  ASSERT_EQ(w.RecalcError(), "");
  ASSERT_NE(w.FCSCurve(), loaded);
  const auto [object, p] = over(10);
  EXPECT_EQ(object, w.FCSCurve()) << "the recalculated curve";
  TVMRObject* carried = nullptr;
  test::TScriptedDrags drags([&](TControlDragObject&) {
    if (panel->DragObject() != nullptr) carried = panel->DragObject()->VMRObject();
    return TDragEnd{true, QPoint()};
  });
  QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, p);
  QTest::mouseMove(panel, p + QPoint(12, 0));
  QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, p + QPoint(12, 0));
  EXPECT_EQ(carried, w.FCSCurve());
}

TEST_F(FCSWindow, RecalculationWithTheChosenFilterShowsAllButTheFirstFourPointsItAskedFor) {
  TFCSAnalysisWin& w = Open(MakeResult(fcsAA));
  ASSERT_TRUE(Finished());
  ASSERT_TRUE(w.HasFLCSFilters());
  TVMRFCSCurve* loaded = w.FCSCurve();
  // 400 points up to 48 ms of 25 ns ticks: the lag axis asked for 404 holds just these.
  w.CrvPtsNrEdit()->SetValue(400);
  w.MaxLagTimeEdit()->SetValue(48);
  w.FLCSFilterBox()->SetItemIndex(1);  // "Background Correction"
  QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
  EXPECT_TRUE(w.ThreadRunning());
  EXPECT_TRUE(w.ProgressBar()->isVisible());
  EXPECT_TRUE(w.RecalcTimer().isActive());
  ASSERT_TRUE(Finished());
  EXPECT_FALSE(w.ProgressBar()->isVisible());
  const TOfflineFCSResult& ofr = w.OFR();
  EXPECT_FALSE(ofr.DoFCS);
  EXPECT_EQ(ofr.FFilteridxA, 1);
  EXPECT_EQ(ofr.FSpecidxA, 0);
  ASSERT_NE(ofr.FInitFitFlcsA, nullptr);
  EXPECT_EQ(ofr.FLCSFilter(), w.FilterFrameA()->Filter("Background Correction"));
  EXPECT_EQ(ofr.FLCSFilterB(), ofr.FLCSFilter());  // both sides of the autocorrelation alike
  EXPECT_EQ(ofr.NumCurvePoints, 404);
  // A failed recalculation leaves the old curve: stop here rather than read past its axis.
  ASSERT_EQ(w.Curve()->NumPoints(), 400);
  ASSERT_GT(ofr.XAxis().size(), 4u);
  EXPECT_DOUBLE_EQ(w.Curve()->GetX(0), ofr.XAxis()[4]);
  EXPECT_DOUBLE_EQ(w.Curve()->GetY(0), ofr.yAA[4]);
  ASSERT_NE(w.FCSCurve(), loaded);  // the window's own curve in the catalog
  EXPECT_EQ(w.FCSCurve()->NumPoints(), 400);
  EXPECT_EQ(w.FCSCurve()->FCSType(), fcsAA);
  EXPECT_FLOAT_EQ(w.FCSCurve()->MaxLagTime(), 0.048f);
  EXPECT_TRUE(w.IsChanged());
  EXPECT_TRUE(w.RecalcButton()->isEnabled());
}

TEST_F(FCSWindow, ANewRecalculationStopsTheRunningOneWithoutItsCompletion) {
  TFCSAnalysisWin& w = Open(MakeResult(fcsAA));
  EXPECT_TRUE(w.ThreadRunning());  // the filter preparation
  QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
  ASSERT_TRUE(Finished());
  // The preparation was abandoned: no filters, but the correlation's own run prepared them.
  EXPECT_TRUE(w.HasFLCSFilters());
  EXPECT_TRUE(w.IsChanged());
}

TEST_F(FCSWindow, TheRegistryOpensItForAResultOfAnEngineWrittenFile) {
  FreeAnalysisRegistries();
  RegisterFCSAnalysisWindow();
  RegisterFCSAnalysisWindow();
  EXPECT_EQ(RegisteredAnalyses().size(), 1u);
  ASSERT_EQ(StartAnalysisViaVMRResult(MakeResult(fcsAA, kT2)), 0) << AnalysisStartError();
  TFCSAnalysisWin* opened = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* win = qobject_cast<TFCSAnalysisWin*>(w); win && win->isVisible()) opened = win;
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->windowTitle(), "FCS Analysis: FCS [Measurement: Measurement]");
  EXPECT_EQ(opened->HelpFrame()->Feed(), "FCS");
  EXPECT_FALSE(opened->HelpFrame()->isVisible());
  EXPECT_EQ(opened->PageControl1()->currentIndex(), 0);
  EXPECT_EQ(opened->PageControl1()->tabText(0), "FCS/Fit");
  EXPECT_EQ(opened->PageControl1()->tabText(2), "Time Trace");
  SaveRender(Grab(*opened), "fcs_analysis_window");
  delete opened;
  FreeAnalysisRegistries();
}

TEST_F(FCSWindow, AFailedRecalculationKeepsTheCurveAndSaysWhy) {
  // A record format the thread does not read: the run fails.
  TFCSAnalysisWin& w = Open(MakeResult(fcsAA, 0x00010999));
  ASSERT_TRUE(Finished());
  EXPECT_FALSE(w.HasFLCSFilters());
  Messages.clear();
  TVMRFCSCurve* loaded = w.FCSCurve();
  const double y0 = w.Curve()->GetY(0);
  QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
  ASSERT_TRUE(Finished());
  EXPECT_EQ(w.FCSCurve(), loaded);
  EXPECT_EQ(w.Curve()->NumPoints(), 40);
  EXPECT_EQ(w.Curve()->GetY(0), y0);
  EXPECT_TRUE(w.IsChanged());
  EXPECT_TRUE(w.RecalcButton()->isEnabled());
  EXPECT_EQ(w.RecalcError(), "Recalculation failed: unknown Record type: $00010999");
  EXPECT_EQ(Messages, std::vector<std::string>{w.RecalcError()});
}

TEST_F(FCSWindow, AMissingPhotonFileIsReported) {
  TFCSAnalysisWin& w = Open(MakeResult(fcsAA, kT3, false));
  Messages.clear();
  QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
  EXPECT_EQ(Messages, std::vector<std::string>{"Raw Data (wjf file) is missing, unable to recalculate."});
  EXPECT_TRUE(w.RecalcButton()->isEnabled());
  EXPECT_FALSE(w.ThreadRunning());
  EXPECT_FALSE(w.IsChanged());
}

TEST_F(FCSWindow, TheModelTreeNeverTurnsPartialByAClick) {
  TFCSAnalysisWin& w = Open(MakeResult(fcsAA, kT2));
  QTreeWidgetItem* diffusion = Group(0);
  ASSERT_EQ(diffusion->text(0), "Diffusion");
  ASSERT_EQ(w.ConfigNode(1)->text(0), "Species: 2");
  ClickCheck(diffusion);
  EXPECT_EQ(diffusion->checkState(0), Qt::Checked);
  EXPECT_EQ(w.ConfigNode(0)->checkState(0), Qt::Checked);
  EXPECT_EQ(w.ConfigNode(1)->checkState(0), Qt::Checked);
  ClickCheck(w.ConfigNode(1));
  EXPECT_EQ(w.ConfigNode(1)->checkState(0), Qt::Unchecked);
  EXPECT_EQ(diffusion->checkState(0), Qt::PartiallyChecked);
  ClickCheck(diffusion);  // from partial a click checks all
  EXPECT_EQ(diffusion->checkState(0), Qt::Checked);
  EXPECT_EQ(w.ConfigNode(1)->checkState(0), Qt::Checked);
  ClickCheck(w.ConfigNode(1));
  ClickCheck(w.ConfigNode(1));
  EXPECT_EQ(diffusion->checkState(0), Qt::Checked);
  ClickCheck(diffusion);
  EXPECT_EQ(diffusion->checkState(0), Qt::Unchecked);
  EXPECT_EQ(w.ConfigNode(0)->checkState(0), Qt::Unchecked);
  // The triplet group alike; no model selected asks for one.
  EXPECT_EQ(Group(1)->text(0), "Triplet");
  EXPECT_EQ(w.ConfigNode(3)->text(0), " Species: 2, Triplet: 1");
  QTest::mouseClick(w.NewFitBtn(), Qt::LeftButton);
  EXPECT_EQ(Messages.back(),
            "No Fit model selected.\r\nChoose which models should be fitted before starting a fit.");
  EXPECT_FALSE(w.HasFit());
}

TEST_F(FCSWindow, TheFitStartsFromTheWindowsStateAndLeavesTheChangedFlag) {
  TFCSAnalysisWin& w = Open(MakeResult(fcsAB, kT2));
  ClickCheck(w.ConfigNode(0));
  ClickCheck(w.ConfigNode(3));
  // The count rate of the last recalculation: 2,000,000 and 1,800,000 photons over 1e9 ticks
  // of 25 ns.
  TOfflineFCSResult& ofr = w.OFR();
  ofr.NumPhotonsA = 2e6;
  ofr.NumPhotonsB = 1.8e6;
  ofr.GlobalLastTimeTag = 1000000000;
  ofr.GlobRes = 25e-9f;
  EXPECT_FALSE(w.IsChanged());
  QTest::mouseClick(w.NewFitBtn(), Qt::LeftButton);
  ASSERT_TRUE(w.HasFit());
  ASSERT_NE(w.FCSFit(), nullptr);
  EXPECT_TRUE(w.FCSFit()->IsCalculated()) << w.FCSFit()->ErrorState().GetAllMessages();
  EXPECT_FALSE(w.IsChanged());
  EXPECT_TRUE(w.FCSFitter()->isVisible());
  EXPECT_FALSE(w.FCSPlotter()->isVisible());
  EXPECT_FALSE(w.FitPlot()->FitnotAvailible());
  EXPECT_EQ(w.PlotPanel()->toolTip(),
            "Shows the FCS-Curve and the selected Fit |FITMODEL_FCSParameterlist@@FCS");
  for (int32_t i = 0; i < w.FCSFit()->Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(w.FCSFit()->Items(i)->IsPlotted(), i == 0 || i == 3);
    EXPECT_FLOAT_EQ(w.FCSFit()->Items(i)->FitParam(TFCSData::kCps)->InitValue, 76000.0f);
    EXPECT_FLOAT_EQ(w.FCSFit()->Items(i)->FitParam(TFCSData::kVEff)->InitValue, 0.5f);
  }
  // Without a recalculation's count rate the next fit starts from the previous fit's.
  ofr.GlobalLastTimeTag = 0;
  w.EffVolEdit()->SetValue(0.8);
  QTest::mouseClick(w.NewFitBtn(), Qt::LeftButton);
  ASSERT_TRUE(w.HasFit());
  EXPECT_FLOAT_EQ(w.FCSFit()->Items(0)->FitParam(TFCSData::kCps)->InitValue, 76000.0f);
  EXPECT_FLOAT_EQ(w.FCSFit()->Items(0)->FitParam(TFCSData::kVEff)->InitValue, 0.8f);
  EXPECT_FALSE(w.IsChanged());
}

// The photons of the file arrive at random: the recalculated curve is zero within its errors, and
// the fit says so in place of its parameters instead of fitting the noise; the plot shows the
// curve, and a save keeps it without a fit.
TEST_F(FCSWindow, TheFitOfACurveWithoutCorrelationSaysSoAndKeepsNoFit) {
  TFCSAnalysisWin& w = Open(MakeResult(fcsAA, kT2));
  QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
  ASSERT_TRUE(Finished());
  ASSERT_EQ(w.RecalcError(), "");
  ClickCheck(w.ConfigNode(0));
  QTest::mouseClick(w.NewFitBtn(), Qt::LeftButton);
  EXPECT_FALSE(w.HasFit());
  ASSERT_NE(w.FCSFit(), nullptr);
  EXPECT_FALSE(w.FCSFit()->IsCalculated());
  EXPECT_TRUE(w.FCSFitter()->isVisible());
  EXPECT_FALSE(w.FCSPlotter()->isVisible());
  ASSERT_TRUE(w.FitPlot()->FitnotAvailible());
  EXPECT_EQ(w.FitPlot()->GetExceptionstr(0), "No correlation above the noise");
  EXPECT_NE(w.FitPlot()->GetExceptionstr(2).find("nothing to fit"), std::string::npos);
  EXPECT_TRUE(Messages.empty());
  w.SaveData("No correlation");
  TVMRFCSOfflineResult* saved = nullptr;
  for (int32_t e = 0; e < Catalog->Count(); ++e)
    if (auto* r = dynamic_cast<TVMRFCSOfflineResult*>(Catalog->GetVMRObject(Catalog->CatEntry(e)->GUID())))
      if (r->Name() == "No correlation") saved = r;
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->FitCurveCount(), 0);
  EXPECT_NE(saved->FCSCurve(), nullptr);
}

// An online fit stored with models 1 and 3 only (the user's choice): reopened, the window shows
// their curves, and its next fit starts from their count rate, not from the 1 of a first model
// that was never stored, so the molecular brightness is the count rate per molecule.
TEST_F(FCSWindow, AStoredOnlineFitReopensWithItsCurvesAndItsCountRate) {
  auto* result = MakeResult<TVMROnlineFCSFitResult>(fcsAB, kT2);
  TVMRFCSCurve* curve = result->FCSCurve();
  std::vector<float> x, y, sd;
  for (int32_t i = 0; i < curve->NumPoints(); ++i) {
    x.push_back(static_cast<float>(curve->GetXPoint(i)));
    y.push_back(static_cast<float>(curve->GetCurvePoint(i)));
    sd.push_back(static_cast<float>(curve->GetWeightPoint(i)));
  }
  constexpr float kCps = 53000;
  TFCSFit online(y, x, sd);
  online.Items(0)->FitParam(TFCSData::kVEff)->InitValue = 0.5f;
  online.Items(0)->FitParam(TFCSData::kCps)->InitValue = kCps;
  online.EstimateInit();
  ASSERT_TRUE(online.IsCalculated()) << online.ErrorState().GetAllMessages();
  for (int32_t k = 0; k < online.Count(); ++k) online.Items(k)->SetIsPlotted(k == 1 || k == 3);
  std::vector<TVMRFittedCurve*> stored;
  SaveInitFCSGauss(ftFCS, stored, curve, &online, Catalog);
  ASSERT_EQ(stored.size(), 2u);
  result->SetFitCurveCount(2);
  for (int32_t i = 0; i < 2; ++i) result->SetFittedCurve(i, stored[static_cast<size_t>(i)]);

  TFCSAnalysisWin& w = Open(result);
  ASSERT_TRUE(w.HasFit());
  ASSERT_NE(w.FCSFit(), nullptr);
  for (int32_t k : {1, 3}) {
    SCOPED_TRACE(k);
    const TModelDataBase* m = w.FCSFit()->Items(k);
    EXPECT_TRUE(m->IsPlotted());
    EXPECT_EQ(w.ConfigNode(k)->checkState(0), Qt::Checked);
    EXPECT_FLOAT_EQ(m->FitParam(TFCSData::kCps)->FittedValue, kCps);
    ASSERT_EQ(m->DecayFit().size(), online.Items(k)->DecayFit().size());
    for (size_t i = 0; i < m->DecayFit().size(); ++i)
      EXPECT_FLOAT_EQ(m->DecayFit()[i], online.Items(k)->DecayFit()[i]) << i;
  }
  QTest::mouseClick(w.NewFitBtn(), Qt::LeftButton);
  ASSERT_TRUE(w.HasFit());
  ASSERT_TRUE(w.FCSFit()->IsCalculated()) << w.FCSFit()->ErrorState().GetAllMessages();
  for (int32_t k : {1, 3}) {
    SCOPED_TRACE(k);
    const TModelDataBase* m = w.FCSFit()->Items(k);
    EXPECT_FLOAT_EQ(m->FitParam(TFCSData::kCps)->InitValue, kCps);
    const double n = m->FitParam(TFCSData::kN)->FittedValue;
    EXPECT_NEAR(m->FitParam(TFCSData::kBrightness)->FittedValue, kCps / n, 1e-3 * kCps / n);
  }
}

TEST_F(FCSWindow, TheSeriesTracePlotsAParameterOverTheSeries) {
  auto* result = MakeResult<TVMROnlineFCSFitResult>(fcsAA, kT2);
  TVMRFCSCurve* curve = result->FCSCurve();
  curve->SetParameter("SeriesSteps", 0, htInt8, int64_t{3});
  curve->SetParameter("SeriesIdent", 0, htAnsiString, std::string("Power"));
  curve->SetParameter("SeriesIdentUnit", 0, htAnsiString, std::string("mW"));
  // The steps of the series: their fits in the catalog, the opened one among them.
  std::vector<TVMROnlineFCSFitResult*> steps = {result};
  for (int i = 1; i < 3; ++i) {
    auto* r = Catalog->NewObject<TVMROnlineFCSFitResult>();
    r->SetFCSCurve(curve);
    r->AddNewSource(curve);
    steps.push_back(r);
  }
  for (int i = 0; i < 3; ++i) {
    auto* fitted = Catalog->NewObject<TVMRFittedCurve>();
    for (const char* ident : {"V_Eff", "N\bA"}) {
      auto p = std::make_unique<TFitParam>();
      p->Ident = ident;
      p->Value = ident[0] == 'N' ? 10.0 + i : 0.5;
      fitted->SetFitParam(ident, std::move(p));
    }
    fitted->SetParameter("SeriesCurrent", 0, htInt8, int64_t{2 - i});
    fitted->SetParameter("Power", -1, htFloat8, 1.5 * (2 - i));
    steps[static_cast<size_t>(i)]->SetFitCurveCount(1);
    steps[static_cast<size_t>(i)]->SetFittedCurve(0, fitted);
  }
  TFCSAnalysisWin& w = Open(result);
  EXPECT_FALSE(w.ShowSeriesTrace()->isVisible());  // not in production mode
  QTest::mouseClick(w.UpdateSeriesParameterButton(), Qt::LeftButton);
  QTest::mouseClick(w.UpdateSeriesParameterButton(), Qt::LeftButton);
  ASSERT_EQ(w.ChooseSeriesParam()->count(), 4);  // listed twice
  EXPECT_EQ(w.ChooseSeriesParam()->itemText(1), "N A");
  w.ChooseSeriesParam()->setCurrentIndex(1);
  bool shown = false;
  WhenModalShown([&](QWidget* modal) {
    auto* form = qobject_cast<TSeriesTraceFrom*>(modal);
    ASSERT_NE(form, nullptr);
    shown = true;
    EXPECT_EQ(form->windowTitle(), "Series Trace for \"N A\"");
    EXPECT_EQ(form->SeriesPlot->XTitle(), "Power");
    ASSERT_EQ(form->Curve->NumPoints(), 3);
    for (int p = 0; p < 3; ++p) {
      EXPECT_DOUBLE_EQ(form->Curve->GetX(p), 1.5 * p) << p;
      EXPECT_DOUBLE_EQ(form->Curve->GetY(p), 12.0 - p) << p;
    }
    form->accept();
  });
  w.ShowSeriesTraceClick();
  EXPECT_TRUE(shown);
}

TEST_F(FCSWindow, AdvancedHandsTheResultFileToTheAddOn) {
  auto* result = MakeResult(fcsAA, kT2);
  ASSERT_TRUE(result->SaveToFile());
  TFCSAnalysisWin& w = Open(result);
  // The add-on is found through the machine-wide registry of this test's own config folder.
  const fs::path config = Folder.Path() / "xdg";
  fs::create_directories(config);
  const char* keepDirs = std::getenv("XDG_CONFIG_DIRS");
  const std::string keptDirs = keepDirs ? keepDirs : "";
  ::setenv("XDG_CONFIG_DIRS", config.c_str(), 1);
  std::vector<std::string> boxes;
  AddOnHandOff().ShowError = [&](const std::string& text) { boxes.push_back(text); };
  // Without its entry the add-on is reported missing.
  QTest::mouseClick(w.BtnAdvanced(), Qt::LeftButton);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "SelkFCS is not installed");
  EXPECT_EQ(boxes[1], "SelkFCS not found \r\n");
  const fs::path exe = Folder.Path() / "SelkFCS";
  std::ofstream(exe) << "#!/bin/sh\n";
  fs::permissions(exe, fs::perms::owner_all);
  RegistryKey::OpenWrite(rrLocalMachine, "SOFTWARE\\Dravelund\\SelkFCS")
      ->WriteString("Path", Folder.Path().string());
  std::vector<std::pair<std::string, std::string>> started;
  AddOnHandOff().Start = [&](const std::string& program, const std::string& file) {
    started.emplace_back(program, file);
    EXPECT_FALSE(w.isEnabled());  // disabled while the add-on takes the file
    return true;
  };
  QTest::mouseClick(w.BtnAdvanced(), Qt::LeftButton);
  AddOnHandOff() = {};
  if (keepDirs)
    ::setenv("XDG_CONFIG_DIRS", keptDirs.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_DIRS");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(fs::path(started[0].first), fs::canonical(exe));
  EXPECT_EQ(fs::path(started[0].second), fs::path(result->FullPath()));
  EXPECT_TRUE(w.isEnabled());
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(Messages.empty());
}

TEST_F(FCSWindow, SavingKeepsTheFilterOfTheCurvesOwnChannel) {
  // A BB curve whose background flag asks for the corrected species: its filter is stored as
  // channel B's.
  auto* result = MakeResult(fcsBB);
  result->FCSCurve()->SetUseFLCSBkgr(true);
  TFCSAnalysisWin& w = Open(result);
  ASSERT_TRUE(Finished());
  ASSERT_TRUE(w.HasFLCSFilters());
  EXPECT_EQ(w.FLCSFilterBox()->ItemIndex(), 1);
  EXPECT_EQ(w.FilterFrameA()->LblCaption()->text(), "FCS Correlation Channel B");
  QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
  ASSERT_TRUE(Finished());
  w.SaveData("BB");
  const auto saved = [this](const std::string& name) -> TVMRFCSOfflineResult* {
    for (int32_t e = 0; e < Catalog->Count(); ++e)
      if (auto* r = Catalog->GetVMRObjectAs<TVMRFCSOfflineResult>(Catalog->CatEntry(e)->GUID());
          r && r->Name() == name)
        return r;
    return nullptr;
  };
  TVMRFCSOfflineResult* bb = saved("BB");
  ASSERT_NE(bb, nullptr);
  EXPECT_EQ(bb->GetTCSPCDecay(0), nullptr);
  ASSERT_NE(bb->GetTCSPCDecay(1), nullptr);
  EXPECT_EQ(bb->GetTCSPCDecay(1)->Name(), "AlloverHistoCh.");
  for (int32_t i = 0; i < 3; ++i) EXPECT_NE(bb->GetFitCurve(1, i), nullptr) << i;
  EXPECT_EQ(bb->GetFilteridx(1), 1);
  EXPECT_EQ(bb->GetSpec(1), 0);
  EXPECT_EQ(bb->FitCurveCount(), 0);  // no fit
  // Without a recalculation with filters only the curve is kept.
  TFCSAnalysisWin& plain = Open(MakeResult(fcsAA, kT2));
  plain.SaveData("Plain");
  TVMRFCSOfflineResult* p = saved("Plain");
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p->FCSCurve(), nullptr);
  EXPECT_EQ(p->GetTCSPCDecay(0), nullptr);
  EXPECT_EQ(p->GetTCSPCDecay(1), nullptr);
}

// --- saved and reopened --------------------------------------------------------------------------

// Closing the recalculated window saves the analysis under the name given; the result's icon is
// the curve as shown, which the metadata viewer of the reopened analysis shows as its preview.
TEST_F(FCSWindow, ASavedAnalysisShowsItsCurveAsItsPreview) {
  TFCSAnalysisWin& w = Open(MakeResult(fcsAA, kT2));
  QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
  ASSERT_TRUE(Finished());
  ASSERT_EQ(w.RecalcError(), "");
  ASSERT_TRUE(w.IsChanged());
  const TColor colour = w.Curve()->Color();
  ASSERT_EQ(colour, TColor{0x1656FF});  // the AA curve's
  std::vector<QString> asked;
  std::function<void(QWidget*)> answer = [&](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      asked.push_back(box->text());
      box->button(QMessageBox::Yes)->click();
      WhenModalShown(answer);
    } else if (auto* input = qobject_cast<QInputDialog*>(modal)) {
      asked.push_back(input->labelText());
      input->setTextValue("With preview");
      input->accept();
    }
  };
  WhenModalShown(answer);
  QPointer<TFCSAnalysisWin> closing = Window.release();  // it deletes itself once closed
  EXPECT_TRUE(closing->close());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(closing.isNull());
  EXPECT_EQ(asked,
            (std::vector<QString>{"Calculation was changed and not saved. Do you want to save the file?",
                                  "Enter description:"}));

  // From the file again: every object of the catalog let go, the saved one read back.
  TGUID saved{};
  for (int32_t e = 0; e < Catalog->Count(); ++e)
    if (Catalog->CatEntry(e)->ObjType() == &TVMRFCSOfflineResult::StaticClass())
      saved = Catalog->CatEntry(e)->GUID();
  Catalog->UnloadAllVMRObjects();
  auto* result = Catalog->GetVMRObjectAs<TVMRFCSOfflineResult>(saved);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->Name(), "With preview");
  TFCSAnalysisWin& reopened = Open(result);
  QImage preview;
  WhenModalShown([&](QWidget* modal) {
    auto* viewer = qobject_cast<TVMRViewerWin*>(modal);
    ASSERT_NE(viewer, nullptr);
    QTableWidget* list = viewer->HeaderList();
    for (int row = 0; row < list->rowCount(); ++row) {
      if (!list->item(row, 0) || list->item(row, 0)->text() != "PreviewImage") continue;
      list->scrollToItem(list->item(row, 0));
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                        list->visualItemRect(list->item(row, 0)).center());
    }
    if (viewer->ShowsImage()) preview = viewer->Bitmap();
    viewer->reject();
  });
  QTest::mouseClick(reopened.VMRBtn(), Qt::LeftButton);
  ASSERT_EQ(preview.size(), QSize(128, 128));
  // The curve's pixels run across the icon and fill its height, as the curve is scaled to it.
  int count = 0, left = 128, right = -1, top = 128, bottom = -1;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      const QColor c = preview.pixelColor(x, y);
      if (std::abs(c.red() - GetRValue(colour)) > 40 || std::abs(c.green() - GetGValue(colour)) > 40 ||
          std::abs(c.blue() - GetBValue(colour)) > 40)
        continue;
      ++count;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
      bottom = std::max(bottom, y);
    }
  EXPECT_GT(count, 60);
  EXPECT_GT(right - left, 80);
  EXPECT_GT(bottom - top, 60);
}

TEST_F(FCSWindow, ASavedAnalysisReopensInANewProcessWithoutAGPURun) {
  TFCSAnalysisWin& w = Open(MakeResult(fcsAA, kT3, true, true));
  ASSERT_TRUE(Finished());
  ASSERT_TRUE(w.HasFLCSFilters());
  w.FLCSFilterBox()->SetItemIndex(1);
  ClickCheck(w.ConfigNode(0));
  QTest::mouseClick(w.RecalcButton(), Qt::LeftButton);
  ASSERT_TRUE(Finished());
  ASSERT_TRUE(w.HasFit());  // the selected model was fitted after the recalculation
  ASSERT_TRUE(w.IsChanged());
  // A step of a series: in production mode the reopened fit offers the series trace.
  w.FCSCurve()->SetParameter("SeriesDimension", -1, htInt8, int64_t{1});
  w.SaveData("Saved analysis");
  EXPECT_FALSE(w.IsChanged());
  TVMRCatalog* catalog = w.FCSCurve()->Catalog();
  TVMRFCSOfflineResult* saved = nullptr;
  for (int32_t e = 0; e < catalog->Count(); ++e)
    if (TVMRCatalogEntry* entry = catalog->CatEntry(e);
        entry->ObjType() == &TVMRFCSOfflineResult::StaticClass())
      saved = catalog->GetVMRObjectAs<TVMRFCSOfflineResult>(entry->GUID());
  ASSERT_NE(saved, nullptr);
  ASSERT_TRUE(saved->IsSaved());
  const std::string expect = std::to_string(w.Curve()->NumPoints()) + ";" +
                             std::to_string(w.Curve()->GetY(3)) + ";" +
                             std::to_string(w.FCSFit()->Items(0)->Chi2());
  // A fresh process: no OpenCL device is chosen there, so nothing can be computed on one. Its
  // data folder marks the production mode, which shows the series controls.
  TempFolder data;
  std::ofstream(data.Path() / "PRODMode.dat", std::ios::binary) << "Line_Active";
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VESKARON_DATA", QString::fromStdString(data.Path().string() + "/"));
  env.insert(kReopenVar, QString::fromStdString(catalog->BaseFolder() + "|" + GUIDToString(saved->GUID()) +
                                                "|" + expect));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=FCSWindowReopened.*"});
  ASSERT_TRUE(child.waitForFinished(600000));
  const QString out = child.readAllStandardOutput() + child.readAllStandardError();
  EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

// On the smallest screen (in a process of its own, which the screen needs) the window opens
// inside it with every control in reach, also under a title bar, where it is shorter than the
// screen.
TEST_F(FCSWindow, OpensInsideASmallScreenWithEveryControlInReach) {
  TVMROnlineFCS* result = MakeResult(fcsAA);
  ASSERT_TRUE(result->FCSCurve()->SaveToFile()) << result->FCSCurve()->LastError();
  ASSERT_TRUE(result->SaveToFile()) << result->LastError();
  RunOnASmallScreen(kSmallScreenVar, Catalog->BaseFolder() + "|" + GUIDToString(result->GUID()), Folder.Path(),
                    "FCSWindowOnASmallScreen.*");
}

// Runs only in the child process of the test above.
TEST(FCSWindowOnASmallScreen, OpensInsideItWithEveryControlInReach) {
  const char* spec = std::getenv(kSmallScreenVar);
  if (!spec) GTEST_SKIP() << "runs in the child process of the small screen's test";
  ASSERT_TRUE(OnASmallScreen());
  TVMRCatalog* catalog = nullptr;
  QStringList rest;
  auto* result = LoadReopened<TVMROnlineFCS>(spec, catalog, rest);
  ASSERT_NE(result, nullptr);
  StartFitGPU();
  TFCSAnalysisWin::ShowMessage() = [](const std::string&) {};
  {
    TFCSAnalysisWin w;
    ExpectInReachWhenPlaced(
        w,
        [&] {
          ASSERT_TRUE(w.LoadByVMR(result)) << w.LastError();
          ASSERT_TRUE(QTest::qWaitFor([&] { return !w.ThreadRunning(); }, 600000));
        },
        "fcs_small_screen");
  }
  ForgetVMRCatalog(catalog);
}

// Runs only in the child process of the test above.
TEST(FCSWindowReopened, ShowsTheStoredCurveFiltersAndFit) {
  const char* spec = std::getenv(kReopenVar);
  if (!spec) GTEST_SKIP() << "runs in the child process of the reopening test";
  const QStringList parts = QString(spec).split('|');
  ASSERT_EQ(parts.size(), 3);
  const QStringList expect = parts[2].split(';');
  SetCatalogWriting(true);
  TVMRCatalog* catalog = LoadVMRCatalog(parts[0].toStdString());
  ASSERT_NE(catalog, nullptr);
  TGUID guid;
  ASSERT_TRUE(TryStringToGUID(parts[1].toStdString(), guid));
  auto* result = catalog->GetVMRObjectAs<TVMRFCSOfflineResult>(guid);
  ASSERT_NE(result, nullptr);
  {
    TFCSAnalysisWin w;
    w.show();
    ASSERT_TRUE(w.LoadByVMR(result)) << w.LastError();
    EXPECT_TRUE(w.ShowSeriesTrace()->isVisible());
    EXPECT_TRUE(w.ChooseSeriesParam()->isVisible());
    EXPECT_TRUE(w.UpdateSeriesParameterButton()->isVisible());
    EXPECT_FALSE(w.ThreadRunning());  // stored filters: no preparation
    EXPECT_TRUE(w.HasFLCSFilters());
    EXPECT_EQ(w.Curve()->NumPoints(), expect[0].toInt());
    EXPECT_EQ(std::to_string(w.Curve()->GetY(3)), expect[1].toStdString());
    ASSERT_NE(w.FilterFrameA()->GetLtFit(), nullptr);
    EXPECT_EQ(w.FilterFrameA()->FilterNumExp(), 1);
    EXPECT_EQ(w.FLCSFilterBox()->Items(), (QStringList{"No FLCS Filtering", "Background Correction"}));
    EXPECT_EQ(w.FLCSFilterBox()->ItemIndex(), 1);
    ASSERT_TRUE(w.HasFit());
    ASSERT_NE(w.FCSFit(), nullptr);
    EXPECT_EQ(w.ConfigNode(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(w.ConfigNode(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(std::to_string(w.FCSFit()->Items(0)->Chi2()), expect[2].toStdString());
  }
  ForgetVMRCatalog(catalog);
}

}  // namespace
}  // namespace vsk
