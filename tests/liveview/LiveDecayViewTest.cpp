// The live decay view: the display window and its bin count, the order of the channels and
// plots by PIE window, the curves and widths it draws, the online fit on the graphics card, the
// stored curves and results, and the script accessors.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRTCSPCResult.h"
#include "liveview/LiveHistograms.h"
#include "liveview/gui/WheelPaintBox.h"
#include "tests/data/TestFolder.h"
#include "tests/fitting/GPUFitTest.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/liveview/PlotViewTestSupport.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/Curve.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {
namespace {

using test::RenderIcon;
using test::RenderView;
using test::TPlotRun;

TEST(LiveDecayWindow, TheBinCountFollowsTheSyncRateAndThePIEWindows) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double res;
    int32_t maxDTime;
    double sync;
    int32_t pie;
    int32_t n;
    double window;
  } cases[] = {
      {"40 MHz, two PIE windows, 16 ps", 16e-12, 4095, 40e6, 2, 781, 12.5e-9},
      {"no sync: the whole histogram", 16e-12, 4095, 0, 2, 4096, 4096 * 16e-12},
      {"no PIE windows: the whole histogram", 16e-12, 4095, 40e6, 0, 4096, 4096 * 16e-12},
      {"a window shorter than two bins", 16e-12, 4095, 1e12, 1, 2, 1e-12},
      {"never more than 32767 bins", 1e-15, 4095, 1000, 1, 32767, 1e-3},
      {"no resolution: the bins of the histogram", 0, 99, 40e6, 1, 100, 25e-9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TDecayWindow w = DecayDisplayWindow(c.res, c.maxDTime, c.sync, c.pie);
    EXPECT_EQ(w.N, c.n);
    EXPECT_NEAR(w.Window, c.window, c.window * 1e-9);
  }
  struct PrefixCase {
    double window;
    TPrefix prefix;
  } prefixes[] = {{12.5e-9, pfNano}, {3e-12, pfPico}, {1e-3, pfMilli}, {5e-6, pfMikro}, {5, pfNone},
                  {2e3, pfKilo},     {0, pfNone},     {nan, pfNone},   {-1, pfNone}};
  for (const PrefixCase& p : prefixes) EXPECT_EQ(PrefixFromWindow(p.window), p.prefix) << p.window;
}

TEST(LiveHistograms, ChannelsSortByPIEWindowAndARestartBuildsTheSamePlots) {
  TLiveHistograms v;
  v.SetDoFitting(false);
  EXPECT_EQ(v.FitModeltyp(), fmtReconv);  // switching the fit off keeps the model
  v.AddChannel(3, 1, 0x0000FF, "three");
  v.AddChannel(2, 1, 0x00FF00, "two");
  v.AddChannel(1, 0, 0xFF0000, "one");
  v.AddChannel(3, 0, 0xFFFFFF, "three again");  // a channel counts once in any window
  v.AddChannel(-1, 0, 0xFFFFFF, "none");
  ASSERT_EQ(v.Channels().size(), 3u);
  v.PIEWindowNames() = {"Blue", "Red"};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    v.Restart();
    ASSERT_EQ(v.NumMainPlots(), 2);
    EXPECT_EQ(v.Channels()[0].Channel, 1);
    EXPECT_EQ(v.MainCurve(0)->Name(), "one");
    EXPECT_EQ(v.MainPlot(0)->XTitle(), "PIE Window Blue    Time");
    EXPECT_EQ(v.MainPlot(1)->XTitle(), "PIE Window Red    Time");
    EXPECT_EQ(v.MainPlot(0)->NumData(), 1);
    EXPECT_EQ(v.MainPlot(1)->NumData(), 2);
    EXPECT_EQ(v.IconPlotOf()->NumData(), 3);
  }
  TLiveHistograms unnamed;
  unnamed.AddChannel(1, 4, 0, "x");
  unnamed.Restart();
  EXPECT_EQ(unnamed.MainPlot(0)->XTitle(), "Time");
  // With the fit on, the icon plot also carries the fit and its residuals.
  EXPECT_EQ(unnamed.IconPlotOf()->NumData(), 3);
}

class LiveHistogramsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Channel 1: 10 photons in each of bins 100 … 104 and one in bin 4095; channel 2 nothing.
    for (uint32_t b = 100; b <= 104; ++b) Run.Photons(10 + b * 20, 10, 1, b);
    Run.Photons(100000, 1, 1, 4095);
    ASSERT_TRUE(Run.Feed());
    V.SetCountRateMeter(&Run.CRM);
    V.SetNumPIEWindows(2);
    V.AddChannel(1, 0, 0x0000FF, "Ch A");
    V.AddChannel(2, 0, 0x00FF00, "Ch B");
  }
  TPlotRun Run;
  TLiveHistograms V;
};

TEST_F(LiveHistogramsRun, TheMainViewShowsOnePIEWindowAndTheIconTheWidths) {
  V.SetDoFitting(false);
  V.Restart();
  const QImage main = RenderView(V);
  test::SaveRender(main, "liveview_decay_main");
  ASSERT_EQ(V.MainCurve(0)->NumPoints(), 781);
  EXPECT_EQ(V.MainCurve(0)->GetY(102), 10);
  EXPECT_DOUBLE_EQ(V.MainCurve(0)->GetX(1), 16e-12);
  EXPECT_DOUBLE_EQ(V.MainPlot(0)->XMaxFixed(), 12.5e-9);
  EXPECT_EQ(V.MainPlot(0)->XPrefix(), pfNano);

  RenderIcon(V);
  // The icon curve of a plain channel never shrinks below what it showed.
  EXPECT_EQ(V.IconCurve(0)->NumPoints(), 781);
  const std::vector<float> w = V.FWHMValues();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_FLOAT_EQ(w[0], static_cast<float>(4 * 16e-12));
  EXPECT_EQ(w[1], 0.0f);  // nothing above half of nothing

  // The status line of the next icon: a square in each channel's colour.
  const QImage icon = RenderIcon(V);
  test::SaveRender(icon, "liveview_decay_icon");
  int red = 0, green = 0;
  for (int y = icon.height() - 30; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x) {
      red += icon.pixel(x, y) == qRgb(255, 0, 0);
      green += icon.pixel(x, y) == qRgb(0, 255, 0);
    }
  EXPECT_GT(red, 20);
  EXPECT_GT(green, 20);
}

TEST_F(LiveHistogramsRun, ScriptsReadTheDisplayedCurve) {
  V.SetDoFitting(false);
  V.Restart();
  TCurveData4PyTCSPC d;
  ASSERT_TRUE(V.GetCurveData4Py(0, d));
  EXPECT_EQ(d.NumPoints(), 781);
  EXPECT_EQ(d.DataY[100], 10);
  EXPECT_EQ(d.AxisTitleX, "Ch A, PIE Window 1, Time");
  EXPECT_EQ(d.UnitX, "s");
  EXPECT_EQ(d.DispPrefixX, pfNano);
  EXPECT_TRUE(d.FitNames.empty());
  EXPECT_FALSE(V.GetCurveData4Py(2, d));
  EXPECT_EQ(V.GetNumParams4Py(), 0);
  EXPECT_EQ(V.GetCurveName4Py(1), "Ch B");
  TParamSets4Py sets;
  EXPECT_FALSE(V.GetParamData4Py(0, sets));
}

class LiveHistogramsStore : public LiveHistogramsRun {
 protected:
  void SetUp() override {
    LiveHistogramsRun::SetUp();
    SetCatalogWriting(true);
    Catalog = NewVMRCatalog(Tmp.Folder() + "20260101-120000/");
    ASSERT_NE(Catalog, nullptr);
  }
  void TearDown() override {
    ForgetVMRCatalog(Catalog);
    SetCatalogWriting(false);
  }
  std::vector<TVMRObject*> OfClass(const std::string& cls) {
    std::vector<TVMRObject*> found;
    for (int32_t i = 0; i < Catalog->Count(); ++i)
      if (TVMRObject* o = Catalog->CatEntry(i)->Link(); o && o->ClassName() == cls) found.push_back(o);
    return found;
  }
  test::TTempFolder Tmp;
  TVMRCatalog* Catalog = nullptr;
};

TEST_F(LiveHistogramsStore, OneDecayCurveAndResultPerChannelOfTheWholeHistogram) {
  V.SetDoFitting(false);
  V.Restart();
  int tags = 0;
  TVMRObject* r = V.AddDataToCatalog(
      Catalog, 3, [&](TLiveViewBase*, TVMRObject*) { ++tags; }, nullptr, nullptr, "02. ");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(tags, 4);
  const auto curves = OfClass("TVMRTCSPCCurve");
  const auto results = OfClass("TVMROnlineTCSPC");
  ASSERT_EQ(curves.size(), 2u);
  ASSERT_EQ(results.size(), 2u);
  auto* first = dynamic_cast<TVMROnlineTCSPC*>(r);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Name(), "02. Decay Ch.1");
  EXPECT_EQ(first->GroupIndex(), 3);
  EXPECT_FALSE(first->HasFit());
  TVMRTCSPCCurve* c = first->TCSPCCurve();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Name(), "Ch.1");
  EXPECT_EQ(c->NumPoints(), 4096);  // the whole histogram, not the display window
  EXPECT_EQ(c->GetCurvePoint(101), 10);
  EXPECT_EQ(c->GetCurvePoint(4095), 1);
  EXPECT_TRUE(c->Channels().test(1));
  EXPECT_FALSE(first->IconBitmap().IsEmpty());
  EXPECT_EQ(V.FitThread(), nullptr);
}

TEST_F(LiveHistogramsStore, WithoutAMeasurementNothingIsStored) {
  V.Restart();
  SetLiveMeasurement(nullptr);
  EXPECT_EQ(V.AddDataToCatalog(Catalog, 1, {}, nullptr, nullptr, ""), nullptr);
  EXPECT_EQ(Catalog->Count(), 0);
  EXPECT_EQ(V.FitThread(), nullptr);
}

// A decay of 3 ns on a background, over 400 bins of 16 ps.
void FeedDecay(TPlotRun& Run) {
  uint64_t t = 10;
  for (uint32_t b = 0; b < 400; ++b) {
    const int32_t n =
        2 + (b >= 40 ? static_cast<int32_t>(4000 * std::exp(-(double(b) - 40) * 16e-12 / 3e-9)) : 0);
    Run.Photons(t, n, 1, b);
    t += static_cast<uint64_t>(n) + 1;
  }
}

// A view of one channel on the decay of `Run`, with the fit of it drawn: the first drawing hands
// the decay to the idle fit thread, a later one takes the fit over.
void ShowFittedDecay(TPlotRun& Run, TLiveHistograms& View) {
  FeedDecay(Run);
  ASSERT_TRUE(Run.Feed());
  View.SetCountRateMeter(&Run.CRM);
  View.SetNumPIEWindows(0);
  View.AddChannel(1, 0, 0x0000FF, "Ch A");
  View.Restart();
  ASSERT_NE(View.FitThread(), nullptr);
  ASSERT_TRUE(View.FitThread()->WaitForFit());
  RenderView(View);
  ASSERT_TRUE(View.FitThread()->WaitForFit());
  ASSERT_TRUE(View.FitThread()->HasFit());
}

// On the OpenCL device of the machine (PoCL's processor device without a graphics card).
class LiveHistogramsFit : public test::GPUFitTest {};

TEST_F(LiveHistogramsFit, TheOnlineFitOnTheGraphicsCardReachesTheStoredResult) {
  TPlotRun run;
  TLiveHistograms v;
  ShowFittedDecay(run, v);
  if (HasFatalFailure()) return;
  test::SaveRender(RenderView(v, QSize(900, 500)), "liveview_decay_fit");
  test::SaveRender(RenderIcon(v), "liveview_decay_fit_icon");
  EXPECT_EQ(v.GetNumParams4Py(), 1);
  TParamSets4Py sets;
  ASSERT_TRUE(v.GetParamData4Py(0, sets));
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets[0]->Parameters.back().ParamName, "Chi2");
  TCurveData4PyTCSPC d;
  ASSERT_TRUE(v.GetCurveData4Py(0, d));
  ASSERT_EQ(d.FitNames.size(), sets.size());
  EXPECT_EQ(d.FitNames[0], sets[0]->ParamSetName);
  ASSERT_EQ(d.IRF.size(), d.FitNames.size());
  EXPECT_FALSE(d.FitsY[0].empty());
  EXPECT_EQ(d.FitsX[0].size(), d.FitsY[0].size());

  // A click on a model's button in the fit plot pins that model.
  {
    TWheelPaintBox box(&v);
    box.resize(900, 500);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // The box's own drawing runs in the background: its buttons are where the last one put them.
    ASSERT_TRUE(test::WaitFor([&] { return !v.RedrawRunning(); }));
    RenderView(v, box.size());
    const TPlotRect button = v.FitPlot()->ModelRect(2);
    const QPoint at((button.Left + button.Right) / 2, (button.Top + button.Bottom) / 2);
    QTest::mouseMove(&box, at);
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(v.FitPlot()->ClickedModel(), 2);
    EXPECT_EQ(v.FitPlot()->GetFSelectedModel(), 2);
    box.hide();
    ASSERT_TRUE(test::WaitFor([&] { return !v.RedrawRunning(); }));
  }

  SetCatalogWriting(true);
  test::TTempFolder tmp;
  TVMRCatalog* catalog = NewVMRCatalog(tmp.Folder() + "20260101-120000/");
  auto* r = dynamic_cast<TVMROnlineTCSPC*>(v.AddDataToCatalog(catalog, 1, {}, nullptr, nullptr, ""));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->HasFit());
  for (int32_t k = 0; k < r->NumFitCurves(); ++k) EXPECT_NE(r->FitCurves(k), nullptr) << k;
  ForgetVMRCatalog(catalog);
  SetCatalogWriting(false);
}

// The last fit of the storage is held in the fit thread until the storage has waited 120 steps of
// 25 ms, longer than the 100 a fixed wait would give it: it is stored whole, or, when the user
// stops the wait, the decays are stored without any fit and the wait says it was stopped.
TEST_F(LiveHistogramsFit, TheLastFitIsStoredWholeHoweverLongItTakesOrMissingWhenTheUserStops) {
  struct TCase {
    const char* Name;
    bool UserStops;
  } cases[] = {{"waited for", false}, {"stopped by the user", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Before the view: its fit thread, joined when the view goes, may still be in the hook.
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    TPlotRun run;
    TLiveHistograms v;
    ShowFittedDecay(run, v);
    if (HasFatalFailure()) return;
    RenderView(v);
    // The drawing's own fit ends first: a storage that found it still working would wait for it,
    // and stop, once more.
    ASSERT_TRUE(
        test::WaitFor([&] { return !v.RedrawRunning() && v.FitThread()->Fitterstatus() != fsWorking; }));

    Log->Clear();
    // The fit goes on once the test lets it, or once the storage gave up waiting for it.
    v.FitThread()->SetFitHook([&](TInitFLIMBase& fit) {
      std::unique_lock l(lock);
      while (!released && Log->Count("OnlineFit WFF") == 0)
        changed.wait_for(l, std::chrono::milliseconds(25));
      l.unlock();
      fit.EstimateInit();
    });
    const auto release = [&] {
      std::lock_guard l(lock);
      released = true;
      changed.notify_all();
    };
    int32_t steps = 0;
    v.OnWaitForFit = [&] {
      if (++steps < 120) return true;
      if (c.UserStops) return false;
      release();
      return true;
    };
    SetCatalogWriting(true);
    test::TTempFolder tmp;
    TVMRCatalog* catalog = NewVMRCatalog(tmp.Folder() + "20260101-120000/");
    auto* r = dynamic_cast<TVMROnlineTCSPC*>(v.AddDataToCatalog(catalog, 1, {}, nullptr, nullptr, ""));
    release();
    ASSERT_NE(r, nullptr);
    EXPECT_GE(steps, 120);
    EXPECT_EQ(r->HasFit(), !c.UserStops);
    for (int32_t k = 0; k < r->NumFitCurves(); ++k) EXPECT_EQ(r->FitCurves(k) != nullptr, !c.UserStops) << k;
    EXPECT_EQ(Log->Count(" stopped"), c.UserStops ? 1u : 0u);
    ForgetVMRCatalog(catalog);
    SetCatalogWriting(false);
  }
}

}  // namespace
}  // namespace vsk
