// The TCSPC decay window under Qt Test: the plain decay with its stored counts, a stored
// "has fit" flag without fitted curves, the new fit on PoCL of the truncated counts over the
// whole axis with its preselected model, the time-trace page refused without a photon file,
// saving only with a fit, and a saved fit reopened in a new process with its chosen model.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <random>

#include "analysis/AnalysisSupport.h"
#include "analysis/gui/AnalysisBaseForm.h"
#include "analysis/gui/TCSPCAnalysisWin.h"
#include "analysis/gui/TimeTraceFrame.h"
#include "data/VMRTCSPCResult.h"
#include "fitting/InitFLIM.h"
#include "foundation/gui/Prompt.h"
#include "help/gui/HelpFrame.h"
#include "tests/analysis/WJFFixture.h"
#include "tests/analysis/gui/AnalysisWindowTest.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "ui/plot/Curve.h"
#include "ui/plot/fitvis/FittingVisualizer.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {
namespace {

using namespace test;

constexpr const char* kReopenVar = "VSK_TCSPC_REOPEN";
constexpr int32_t kPoints = 256;
constexpr double kBin = 50e-12, kTau = 2e-9;

// 256 bins of 50 ps spanning one excitation period: a Gaussian IRF of 100 ps at 2 ns convolved
// with one 2 ns component of `counts` photons a period, integrated exactly over each bin, with
// the decay the periods before leave, a background of 5 per bin and Poisson noise; `fraction` is
// added to every count, so that the stored counts are not whole.
std::vector<double> MonoDecay(double counts, double fraction, uint32_t seed = 7) {
  const double t0 = 2e-9, sigma = 100e-12;
  const auto before = [&](double t) {
    const double x = (t - t0) / sigma;
    const double irf = 0.5 * std::erfc(-x / std::sqrt(2.0));
    const double shifted = 0.5 * std::erfc(-(x - sigma / kTau) / std::sqrt(2.0));
    return irf - std::exp(-(t - t0) / kTau + sigma * sigma / (2 * kTau * kTau)) * shifted;
  };
  std::mt19937 random(seed);
  std::vector<double> out;
  for (int32_t i = 0; i < kPoints; ++i) {
    double v = 5;
    for (int32_t k = 0; k < 8; ++k) {
      const double t = (i + k * kPoints) * kBin;
      v += counts * (before(t + kBin) - before(t));
    }
    out.push_back(static_cast<double>(std::poisson_distribution<int64_t>(v)(random)) + fraction);
  }
  return out;
}

class TCSPCWindow : public WJFFixture {
 protected:
  void SetUp() override {
    WJFFixture::SetUp();
    StartFitGPU();
  }
  void TearDown() override {
    Window.reset();
    WJFFixture::TearDown();
  }
  // A result over a decay of the counts, made from a small photon file unless told otherwise.
  TVMRTCSPCResult* MakeResult(const std::vector<double>& counts, bool withFile = true) {
    auto* curve = Catalog->NewObject<TVMRTCSPCCurve>();
    if (withFile) {
      std::vector<uint32_t> records;
      for (uint32_t i = 0; i < 2000; ++i) records.push_back(T3Photon(i % 1000, 40 + i % 50, 1));
      curve->AddNewSource(Write("RawData.wjf", 0x00010307, records));
    }
    curve->SetCurve(0.0, kBin, counts);
    curve->SetParameter("MeasDesc_Resolution", -1, htFloat8, kBin);
    TChannelSet channels;
    channels.set(1);
    curve->SetChannels(channels);
    auto* result = Catalog->NewObject<TVMROnlineTCSPC>();
    result->SetName("Decay Ch.1");
    result->SetTCSPCCurve(curve);
    result->SetHasFit(false);
    result->AddNewSource(curve);
    return result;
  }
  TTCSPCAnalysisWin& Open(TVMRObject* result) {
    Window = std::make_unique<TTCSPCAnalysisWin>();
    Window->resize(1000, 700);
    Window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    EXPECT_TRUE(Window->LoadByVMR(result)) << Window->LastError();
    return *Window;
  }
  // The results of the class in the catalog, in catalog order.
  std::vector<TVMRTCSPCResult*> Results(const std::string& name) {
    std::vector<TVMRTCSPCResult*> out;
    for (int32_t e = 0; e < Catalog->Count(); ++e)
      if (auto* r = Catalog->GetVMRObjectAs<TVMRTCSPCResult>(Catalog->CatEntry(e)->GUID());
          r && r->Name() == name)
        out.push_back(r);
    return out;
  }
  QPoint InFitPanel(const TPlotRect& r) const {
    TVMRPlotPanel* panel = Window->FitPlotPanel();
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 + panel->VMRPlot()->DrawRect().Top);
  }

  std::unique_ptr<TTCSPCAnalysisWin> Window;
};

TEST_F(TCSPCWindow, OpensTCSPCResultsThatHaveADecay) {
  EXPECT_TRUE(TTCSPCAnalysisWin::CanHandleThisType(Catalog->NewObject<TVMROnlineTCSPC>()));
  EXPECT_TRUE(TTCSPCAnalysisWin::CanHandleThisType(Catalog->NewObject<TVMRTCSPCResult>()));
  EXPECT_FALSE(TTCSPCAnalysisWin::CanHandleThisType(Catalog->NewObject<TVMRTCSPCCurve>()));
  EXPECT_FALSE(TTCSPCAnalysisWin::CanHandleThisType(Catalog->NewObject<TVMROnlineFCS>()));
  EXPECT_FALSE(TTCSPCAnalysisWin::CanHandleThisType(nullptr));
  TTCSPCAnalysisWin w;
  EXPECT_FALSE(w.LoadByVMR(Catalog->NewObject<TVMRTCSPCResult>()));
  EXPECT_EQ(w.LastError(), "TCSPC decay not available");
}

TEST_F(TCSPCWindow, APlainDecayShowsItsStoredCountsAndTheTraceOfItsFile) {
  const std::vector<double> counts = MonoDecay(1e5, 0.6);
  TTCSPCAnalysisWin& w = Open(MakeResult(counts));
  EXPECT_EQ(w.windowTitle(), "TCSPC Analysis: Decay Ch.1 [Measurement: Measurement]");
  EXPECT_FALSE(w.HasFit());
  EXPECT_FALSE(w.IsChanged());
  EXPECT_TRUE(w.PlotPanel()->isVisible());
  EXPECT_FALSE(w.FitPlotPanel()->isVisible());
  EXPECT_EQ(w.PageControl1()->currentIndex(), 0);
  EXPECT_EQ(w.PageControl1()->tabText(0), "Decay and Fit");
  EXPECT_EQ(w.PageControl1()->tabText(1), "Time Trace");
  ASSERT_EQ(w.Curve()->NumPoints(), kPoints);
  EXPECT_EQ(w.Curve()->Name(), "Decay");
  ASSERT_EQ(w.Decay().size(), static_cast<size_t>(kPoints));
  for (int32_t i : {0, 40, 60, 255}) {
    EXPECT_DOUBLE_EQ(w.Curve()->GetY(i), counts[static_cast<size_t>(i)]) << i;  // as stored
    EXPECT_FLOAT_EQ(w.Decay()[static_cast<size_t>(i)], std::trunc(counts[static_cast<size_t>(i)])) << i;
    EXPECT_NEAR(w.XAxis()[static_cast<size_t>(i)], i * kBin, 1e-15) << i;
    EXPECT_EQ(w.Binning()[static_cast<size_t>(i)], 1);
  }
  EXPECT_DOUBLE_EQ(w.DecayResolution(), kBin);
  // The decay is drawn in green.
  w.PlotPanel()->Repaint();
  const QImage img = Grab(*w.PlotPanel());
  SaveRender(Grab(w), "tcspc_window_plain");
  EXPECT_GT(CountPixels(img, 0x008000), 100);
  // The trace of the photon file runs on its page, which may be chosen.
  ASSERT_NE(w.WJFFile(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w.TimeTraceFrame1()->Processing(); }, 600000));
  EXPECT_EQ(w.TimeTraceFrame1()->Curves().size(), 1u);
  QTabBar* tabs = w.PageControl1()->tabBar();
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  EXPECT_EQ(w.PageControl1()->currentWidget(), w.TimeTracePage());
}

TEST_F(TCSPCWindow, WithoutPhotonFileTheTimeTracePageIsRefusedWithItsReason) {
  std::vector<QString> shown;
  TPromptAnswerScope answer([&](const TPromptRequest& r) {
    shown.push_back(r.Text);
    EXPECT_EQ(r.Type, mtError);
    return 1;
  });
  TTCSPCAnalysisWin& w = Open(MakeResult(MonoDecay(1e4, 0), false));
  EXPECT_EQ(w.WJFFile(), nullptr);
  QTabBar* tabs = w.PageControl1()->tabBar();
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  EXPECT_EQ(w.PageControl1()->currentIndex(), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Cannot start time trace caluclation, no WJF file found for this measurement");
}

TEST_F(TCSPCWindow, AHasFitFlagWithoutFittedCurvesOpensThePlainDecayAndSavesNothing) {
  TVMRTCSPCResult* result = MakeResult(MonoDecay(1e4, 0), false);
  result->SetHasFit(true);
  TTCSPCAnalysisWin& w = Open(result);
  EXPECT_FALSE(w.HasFit());
  EXPECT_FALSE(w.IsChanged());
  EXPECT_TRUE(w.PlotPanel()->isVisible());
  EXPECT_FALSE(w.FitPlotPanel()->isVisible());
  EXPECT_EQ(w.Curve()->NumPoints(), kPoints);
  const int32_t before = Catalog->Count();
  w.SaveData("Nothing");
  EXPECT_EQ(Catalog->Count(), before);
  EXPECT_TRUE(Results("Nothing").empty());
}

TEST_F(TCSPCWindow, ANewFitFitsTheTruncatedCountsOverTheWholeAxis) {
  const std::vector<double> counts = MonoDecay(1e5, 0.9);
  TTCSPCAnalysisWin& w = Open(MakeResult(counts, false));
  QTest::mouseClick(w.NewFit(), Qt::LeftButton);
  ASSERT_TRUE(w.HasFit());
  EXPECT_TRUE(w.IsChanged());
  EXPECT_TRUE(w.FitPlotPanel()->isVisible());
  EXPECT_FALSE(w.PlotPanel()->isVisible());
  TInitFLIMBase* fit = w.FitResults();
  ASSERT_NE(fit, nullptr);
  ASSERT_TRUE(fit->IsCalculated()) << fit->ErrorState().GetAllMessages();
  EXPECT_EQ(fit->NumModels(), 5);
  EXPECT_TRUE(fit->IsSmartBinned());
  // The counts the fit took are the stored ones truncated.
  const std::vector<float> taken = fit->GetDecay();
  ASSERT_EQ(taken.size(), counts.size());
  for (size_t i = 0; i < counts.size(); ++i)
    ASSERT_EQ(taken[i], std::trunc(static_cast<float>(counts[i]))) << i;
  // Without a set range, the first to the last point's time.
  TFitRange range;
  fit->CalcRangefromMask(range);
  EXPECT_FLOAT_EQ(range.LowerLimit, 0.0f);
  EXPECT_NEAR(range.UpperLimit, (kPoints - 1) * kBin, kBin / 2);
  // One component: its lifetime within 2 %.
  TModelDataExp* one = fit->GetModelData(0);
  ASSERT_NE(one, nullptr);
  EXPECT_NEAR(one->GetFLifetime(0), kTau, 0.02 * kTau);
  // The plot shows the fit, preselecting the best model but never one above three components.
  TFittingVisualizerGPU* plot = w.FitPlot();
  ASSERT_NE(plot->GetDecayFit(0), nullptr);
  EXPECT_EQ(plot->ClickedModel(), std::clamp(fit->ModelSmallestChi2() - 1, 0, 2));
  EXPECT_LE(plot->GetFSelectedModel(), 2);
  QCoreApplication::processEvents();  // the layout gives the shown panel its room
  w.FitPlotPanel()->Repaint();
  const QImage img = Grab(*w.FitPlotPanel());
  SaveRender(Grab(w), "tcspc_window_fit");
  EXPECT_GT(CountPixels(img, 0x008000), 100);
}

TEST_F(TCSPCWindow, AFitRangeSetOnThePlotBoundsTheNextFit) {
  TTCSPCAnalysisWin& w = Open(MakeResult(MonoDecay(1e5, 0), false));
  TFittingRange& ranges = w.FitPlot()->FittingRanges();
  ranges.SetUpper(10e-9);
  ranges.SetLower(1.5e-9);
  ranges.SetIsSet(true);
  QTest::mouseClick(w.NewFit(), Qt::LeftButton);
  ASSERT_NE(w.FitResults(), nullptr);
  TFitRange range;
  w.FitResults()->CalcRangefromMask(range);
  EXPECT_NEAR(range.LowerLimit, 1.5e-9, kBin);
  EXPECT_NEAR(range.UpperLimit, 10e-9, kBin);
}

TEST_F(TCSPCWindow, TheRegistryOpensItForAStoredDecay) {
  FreeAnalysisRegistries();
  RegisterTCSPCAnalysisWindow();
  RegisterTCSPCAnalysisWindow();
  EXPECT_EQ(RegisteredAnalyses().size(), 1u);
  ASSERT_EQ(StartAnalysisViaVMRResult(MakeResult(MonoDecay(1e4, 0), false)), 0) << AnalysisStartError();
  TTCSPCAnalysisWin* opened = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* win = qobject_cast<TTCSPCAnalysisWin*>(w); win && win->isVisible()) opened = win;
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->windowTitle(), "TCSPC Analysis: Decay Ch.1 [Measurement: Measurement]");
  EXPECT_FALSE(opened->HelpFrame()->isVisible());
  delete opened;
  FreeAnalysisRegistries();
}

// --- saved and reopened --------------------------------------------------------------------------

TEST_F(TCSPCWindow, ASavedFitHasFiveCurvesAndReopensInANewProcessWithItsModel) {
  TVMRTCSPCResult* opened = MakeResult(MonoDecay(1e5, 0.5), false);
  TTCSPCAnalysisWin& w = Open(opened);
  QTest::mouseClick(w.NewFit(), Qt::LeftButton);
  ASSERT_TRUE(w.HasFit());
  TFittingVisualizerGPU* plot = w.FitPlot();
  // The user picks the two-component model in the plot's model table.
  w.FitPlotPanel()->Repaint();
  ASSERT_GE(plot->NumSelectRect(), 3);
  QTest::mouseClick(w.FitPlotPanel(), Qt::LeftButton, {}, InFitPanel(plot->ModelRect(1)));
  ASSERT_EQ(plot->GetFSelectedModel(), 1);
  w.SaveData("Refit");
  EXPECT_FALSE(w.IsChanged());
  const std::vector<TVMRTCSPCResult*> saved = Results("Refit");
  ASSERT_EQ(saved.size(), 1u);
  TVMRTCSPCResult* r = saved[0];
  ASSERT_TRUE(r->IsSaved());
  EXPECT_TRUE(r->HasFit());
  EXPECT_EQ(r->SelectedFitCurve(), 1);
  EXPECT_EQ(r->TCSPCCurve(), opened->TCSPCCurve());
  for (int32_t i = 0; i < 5; ++i) EXPECT_NE(r->FitCurves(i), nullptr) << i;
  const float tau2 = plot->GetDecayFit(0)->GetModelData(1)->GetFLifetime(1);
  // A curve that calls itself smart-binned with bins of one width each: the fit rebuilt from it
  // is not, its decay's preparation judging the widths.
  r->TCSPCCurve()->SetIsSmartBinned(true);
  {
    TTCSPCAnalysisWin again;
    ASSERT_TRUE(again.LoadByVMR(r)) << again.LastError();
    ASSERT_TRUE(again.HasFit());
    ASSERT_NE(again.FitResults(), nullptr);
    EXPECT_FALSE(again.FitResults()->IsSmartBinned());
  }
  r->TCSPCCurve()->SetIsSmartBinned(false);

  RunReopenedInChild(kReopenVar,
                     Catalog->BaseFolder() + "|" + GUIDToString(r->GUID()) + "|" + std::to_string(tau2),
                     "TCSPCWindowReopened.*");
}

// Runs only in the child process of the test above.
TEST(TCSPCWindowReopened, ShowsTheStoredFitWithItsModel) {
  const char* spec = std::getenv(kReopenVar);
  if (!spec) GTEST_SKIP() << "runs in the child process of the reopening test";
  TVMRCatalog* catalog = nullptr;
  QStringList parts;
  auto* result = test::LoadReopened<TVMRTCSPCResult>(spec, catalog, parts);
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(parts.size(), 1);
  {
    TTCSPCAnalysisWin w;
    w.show();
    ASSERT_TRUE(w.LoadByVMR(result)) << w.LastError();
    ASSERT_TRUE(w.HasFit());
    EXPECT_FALSE(w.IsChanged());
    EXPECT_TRUE(w.FitPlotPanel()->isVisible());
    EXPECT_FALSE(w.PlotPanel()->isVisible());
    ASSERT_NE(w.FitResults(), nullptr);
    EXPECT_EQ(w.FitResults()->NumModels(), 5);
    EXPECT_TRUE(w.FitResults()->IsCalculated());
    EXPECT_EQ(w.FitPlot()->GetFSelectedModel(), 1);
    EXPECT_TRUE(w.FitPlot()->FittingRanges().IsSet());
    EXPECT_EQ(std::to_string(w.FitResults()->GetModelData(1)->GetFLifetime(1)), parts[0].toStdString());
  }
  ForgetVMRCatalog(catalog);
}

}  // namespace
}  // namespace vsk
