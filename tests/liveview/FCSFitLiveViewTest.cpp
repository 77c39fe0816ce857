// The FCS fit view on a tracer whose curves are filled by hand and fitted by the online fit on
// the OpenCL device: which sets become channels, when the plots take the display fits, the
// message lines, the model choice by mouse, the script interface and what is stored.

#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <typeinfo>

#include "data/Bitmap32.h"
#include "data/ChannelSet.h"
#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRFittedCurve.h"
#include "data/VMRTCSPCResult.h"
#include "fitting/FCSFit.h"
#include "liveview/FCSFitLiveView.h"
#include "liveview/online/FCSTracer.h"
#include "liveview/online/OnlineCorrelator.h"
#include "liveview/online/OnlineFCSFit.h"
#include "tests/analysis/CorrelationPrograms.h"
#include "tests/liveview/CatalogTestSupport.h"
#include "tests/liveview/StoredFLCSFilterSupport.h"
#include "tests/liveview/LiveImageTestSupport.h"
#include "tests/liveview/LiveViewTestSupport.h"
#include "tests/liveview/PlotViewTestSupport.h"
#include "ui/plot/fitvis/FittedCurveStore.h"
#include "ui/plot/fitvis/FittingVisualizer.h"

namespace vsk {
namespace {

constexpr double kUnit = 25e-9;

// A tracer of sets A (channel 1) and B (channel 2) whose correlator holds four averaged jobs of
// single-species diffusion curves: AA G0 0.2 at 0.05 ms, BB 0.1 at 0.2 ms, AB 0.05 at 0.1 ms.
class FCSFitLiveViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::StartCorrelationPrograms(); }
  FCSFitLiveViewTest() {
    Tracer.ChannelA.set(1);
    Tracer.ChannelB.set(2);
    Tracer.SetIntegrationTime(1);
    EXPECT_TRUE(Tracer.InitFCS(T3, 1 / kUnit, 0)) << Tracer.LastError();
    View.SetFCSTracer(&Tracer);
    View.SetNameA("green");
    View.SetNameB("red");
    std::lock_guard<std::mutex> g(OFR().CurveLock);
    for (size_t i = 0; i < OFR().FinalCurve.size(); ++i) {
      const double tau = OFR().RealXAxis[i];
      auto g0 = [tau](double amp, double td) { return static_cast<float>(4 * amp / (1 + tau / td)); };
      OFR().FinalCurve[i] = {g0(0.2, 0.05), g0(0.1, 0.2), g0(0.05, 0.1)};
      OFR().FinalSTD[i] = {0.002f, 0.002f, 0.002f};
    }
    OFR().NumCurves = 4;
    OFR().CurveCrc = 1;
  }
  ~FCSFitLiveViewTest() override { SetLiveMeasurement(nullptr); }
  TOnlineFCSResult& OFR() { return *Tracer.OFR(); }
  TFCSGPUFitResult& Fits() { return *Tracer.GPUFit(); }
  // The fit state uses (and the view shows) the sets of the mask AA 1, BB 2, AB 4.
  void Use(int Mask) {
    Fits().UseA = Mask & 1;
    Fits().UseB = Mask & 2;
    Fits().UseAB = Mask & 4;
    View.SetShowA(Mask & 1);
    View.SetShowB(Mask & 2);
    View.SetShowAB(Mask & 4);
    View.Restart();
  }
  // One fit pass; unless the FLCS filters are still missing, every display fit holds its fit.
  void Fit() {
    DoFit(OFR());
    ASSERT_FALSE(Fits().GPUFitsave.empty());
    const bool fitted = !OFR().UseFLCS || OFR().FLCSFitready;
    for (auto& f : Fits().GPUFitsave) ASSERT_TRUE(f && f->IsCalculated() == fitted);
  }
  int32_t PlotSeed(TFittingVisualizerFCSGauss* Plot, int32_t Idx) {
    const TFitBase* f = Plot->GetLTFit(Idx);
    return f ? f->Seed() : -1;
  }

  test::TScopedLiveMeasurement Meas;
  TFCSTracer Tracer;
  TFCSFitLiveView View;
};

TEST_F(FCSFitLiveViewTest, UsedSetsBecomeChannelsInTheirOrder) {
  struct TCase {
    int Mask;
    int32_t AA, BB, AB;
    std::vector<std::string> Names;
  } cases[] = {
      {7, 0, 1, 2, {"A×A", "B×B", "A×B"}},
      {6, -1, 0, 1, {"B×B", "A×B"}},
      {1, 0, -1, -1, {"A×A"}},
      {4, -1, -1, 0, {"A×B"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mask);
    Use(c.Mask);
    EXPECT_EQ(View.ChannelIndex(0), c.AA);
    EXPECT_EQ(View.ChannelIndex(1), c.BB);
    EXPECT_EQ(View.ChannelIndex(2), c.AB);
    for (TFittingVisualizerFCSGauss* plot : {View.MainPlotOf(), View.IconPlotOf()}) {
      ASSERT_NE(plot, nullptr);
      ASSERT_EQ(plot->NumChannel(), static_cast<int32_t>(c.Names.size()));
      for (size_t i = 0; i < c.Names.size(); ++i) EXPECT_EQ(plot->ChanName(static_cast<int32_t>(i)), c.Names[i]);
    }
    EXPECT_TRUE(View.MainPlotOf()->PlotHeadLine());
    EXPECT_TRUE(View.IconPlotOf()->ForceNoAxes());
    EXPECT_FALSE(View.MainPlotOf()->FittingRanges().Active());
  }
  // Without a tracer the view has no plots and draws nothing.
  TFCSFitLiveView bare;
  bare.Restart();
  EXPECT_EQ(bare.MainPlotOf(), nullptr);
  const QImage img = test::RenderView(bare);
  EXPECT_EQ(img.pixel(300, 200), QColor(Qt::white).rgb());
}

TEST_F(FCSFitLiveViewTest, PlotsTakeTheDisplayFitsOnlyWhenTheSeedChangesAndTheFitIsNotLocked) {
  Use(3);
  test::RenderView(View);
  EXPECT_EQ(View.MainPlotOf()->GetLTFit(0), nullptr);  // no display fit yet
  Fit();
  const int32_t seed = Fits().GPUFitsave[0]->Seed();
  test::RenderView(View);
  EXPECT_EQ(PlotSeed(View.MainPlotOf(), 0), seed);
  EXPECT_EQ(PlotSeed(View.MainPlotOf(), 1), Fits().GPUFitsave[1]->Seed());
  EXPECT_FALSE(View.MainPlotOf()->FitnotAvailible());
  EXPECT_EQ(PlotSeed(View.IconPlotOf(), 0), -1);  // the icon refreshes on its own thread
  test::RenderIcon(View);
  EXPECT_EQ(PlotSeed(View.IconPlotOf(), 0), seed);

  // While the final fit holds the state locked neither plot takes a new seed.
  Fits().GPUFitsave[0]->SetSeed(seed + 1);
  Fits().fitterstatus = fsLocked;
  test::RenderView(View);
  test::RenderIcon(View);
  EXPECT_EQ(PlotSeed(View.MainPlotOf(), 0), seed);
  EXPECT_EQ(PlotSeed(View.IconPlotOf(), 0), seed);
  Fits().fitterstatus = fsWaiting;
  test::RenderView(View);
  EXPECT_EQ(PlotSeed(View.MainPlotOf(), 0), seed + 1);
}

TEST_F(FCSFitLiveViewTest, MissingFiltersAndOverloadShowTheirLinesInsteadOfFits) {
  Use(1);
  OFR().UseFLCS = true;  // filters not ready
  Fit();
  test::RenderView(View);
  ASSERT_TRUE(View.MainPlotOf()->FitnotAvailible());
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(View.MainPlotOf()->GetExceptionstr(i), TFCSFitLiveView::kNoFLCSLines[i]);

  OFR().UseFLCS = false;
  Fits().IsOverloadedShutDown = true;
  Fits().GPUFitsave[0]->SetSeed(Fits().GPUFitsave[0]->Seed() + 1);
  test::RenderView(View);
  ASSERT_TRUE(View.MainPlotOf()->FitnotAvailible());
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(View.MainPlotOf()->GetExceptionstr(i), TFCSFitLiveView::kOverloadLines[i]);
}

// While the run's first fit is still being calculated (on a first start it also builds the
// fit's programs, a minute and more), passes of later jobs show the curves with their fit
// pending: no fitted curve, no chi-square and the lines that say so, in whichever channel the
// user clicks. The first fit then takes their place.
TEST_F(FCSFitLiveViewTest, WhileTheFirstFitRunsTheCurvesShowTheirFitPendingUntilItComes) {
  Use(3);
  const auto expectPending = [&](const char* When) {
    SCOPED_TRACE(When);
    TFittingVisualizerFCSGauss& main = *View.MainPlotOf();
    ASSERT_TRUE(main.FitnotAvailible());
    for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(main.GetExceptionstr(i), TFCSFitLiveView::kPendingLines[i]);
    EXPECT_EQ(main.GetExceptionstr(2), "");
    EXPECT_TRUE(std::isnan(main.Plot()->ChiSquare())) << main.Plot()->ChiSquare();
    const TFitBase* shown = main.GetLTFit(main.SelectedChannel());
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->IsCalculated());
    EXPECT_GT(shown->NumPoints(), 10) << "the curve itself is shown";
  };
  // Another pass holds the run's first fit.
  Fits().GPUFitworking = std::make_unique<TFCSFit>();
  DoFit(OFR());
  ASSERT_EQ(Fits().GPUFitsave.size(), 2u);
  for (auto& f : Fits().GPUFitsave) {
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(IsPendingDisplayFit(f.get()));
  }
  test::RenderView(View);
  expectPending("AA");
  // The user clicks the B×B button: that curve's fit is pending as well.
  TFittingVisualizerFCSGauss& main = *View.MainPlotOf();
  ASSERT_EQ(main.NumEstimRect(), 2) << "the channels' buttons are drawn";
  const TPlotRect r = main.ChannelRect(1);
  const QPoint p((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  View.MouseMove(Qt::NoModifier, p);
  View.MouseClick(p);
  ASSERT_EQ(main.SelectedChannel(), 1);
  // A later job's pass brings newer curves, still without a fit.
  DoFit(OFR());
  test::RenderView(View);
  expectPending("BB, a later pass");
  test::RenderIcon(View);
  EXPECT_FALSE(View.IconPlotOf()->GetLTFit(0)->IsCalculated());

  // The first fit is done: the next pass shows its fits.
  Fits().GPUFitworking.reset();
  Fit();
  test::RenderView(View);
  EXPECT_FALSE(main.FitnotAvailible());
  EXPECT_FALSE(IsPendingDisplayFit(Fits().GPUFitsave[1].get()));
  EXPECT_TRUE(main.GetLTFit(1)->IsCalculated());
  EXPECT_LT(main.Plot()->ChiSquare(), 10);
}

TEST_F(FCSFitLiveViewTest, ClickedModelOfTheMainPlotReachesTheIconAtItsNextFit) {
  Use(1);
  Fit();
  test::RenderView(View);
  test::RenderIcon(View);
  TFittingVisualizerFCSGauss& main = *View.MainPlotOf();
  const int32_t recommended = main.GetFSelectedModel();
  EXPECT_EQ(View.IconPlotOf()->ClickedModel(), recommended);
  const int32_t chosen = recommended == 2 ? 3 : 2;
  ASSERT_GT(main.NumSelectRect(), chosen);
  const TPlotRect r = main.ModelRect(chosen);
  const QPoint p((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  View.MouseMove(Qt::NoModifier, p);
  EXPECT_EQ(main.HoverOverModel(), chosen);
  View.MouseClick(p);
  EXPECT_EQ(main.ClickedModel(), chosen);
  View.MouseLeave();
  EXPECT_EQ(main.HoverOverModel(), -1);
  test::RenderIcon(View);  // the same fit: the icon keeps its model
  EXPECT_EQ(View.IconPlotOf()->ClickedModel(), recommended);
  Fits().GPUFitsave[0]->SetSeed(Fits().GPUFitsave[0]->Seed() + 1);
  test::RenderIcon(View);
  EXPECT_EQ(View.IconPlotOf()->ClickedModel(), chosen);
}

TEST_F(FCSFitLiveViewTest, ScriptsSeeOnlyShownCurvesWhoseFitTheIconHolds) {
  Use(6);
  EXPECT_EQ(View.GetNumCurves4Py(), 0);
  Fit();
  test::RenderIcon(View);
  ASSERT_EQ(View.GetNumCurves4Py(), 2);
  EXPECT_EQ(View.GetCurveName4Py(0), "BB");
  EXPECT_EQ(View.GetParamName4Py(1), "AB");
  EXPECT_EQ(View.GetCurveName4Py(2), "");

  TCurveData4Py data;
  ASSERT_TRUE(View.GetCurveData4Py(0, data));
  const TFCSFit& bb = *Fits().GPUFitsave[0];
  ASSERT_EQ(data.NumPoints(), bb.NumPoints());
  ASSERT_TRUE(data.HasDY());
  EXPECT_NEAR(data.DataX[3], bb.TimeAxis()[3] / 1000.0, 1e-12);  // seconds
  EXPECT_NEAR(data.DataY[3], 0.1 / (1 + bb.TimeAxis()[3] / 0.2), 1e-6);
  EXPECT_FLOAT_EQ(static_cast<float>(data.DataDY[3]), 0.002f);
  ASSERT_EQ(data.FitNames.size(), 5u);
  ASSERT_EQ(data.FitsY.size(), 5u);
  EXPECT_EQ(data.FitsY[0].size(), static_cast<size_t>(data.NumPoints()));

  TParamSets4Py params;
  ASSERT_TRUE(View.GetParamData4Py(1, params));
  ASSERT_EQ(params.size(), 5u);
  for (const auto& set : params) {
    ASSERT_FALSE(set->Parameters.empty());
    EXPECT_EQ(set->Parameters.back().ParamName, "Chi2");
    EXPECT_EQ(set->Parameters.back().ParamError, 0);
  }
  EXPECT_FALSE(View.GetParamData4Py(2, params));
  SetLiveMeasurement(nullptr);
  EXPECT_FALSE(View.GetCurveData4Py(0, data));
}

TEST_F(FCSFitLiveViewTest, RedrawsIconAndMouseRunBesideTheOnlineFit) {
  Use(5);
  std::atomic<bool> done{false};
  std::thread fitter([&] {
    for (int i = 0; i < 4; ++i) DoFit(OFR());
    done = true;
  });
  std::thread redraw([&] {
    while (!done) test::RenderView(View, QSize(300, 200));
  });
  std::thread icon([&] {
    while (!done) test::RenderIcon(View, QSize(64, 64));
  });
  while (!done) {
    View.MouseMove(Qt::NoModifier, QPoint(40, 40));
    View.GetNumCurves4Py();
    View.MouseLeave();
  }
  fitter.join();
  redraw.join();
  icon.join();
  test::RenderIcon(View);
  EXPECT_EQ(View.GetNumCurves4Py(), 2);
}

class FCSFitLiveViewStoreTest : public FCSFitLiveViewTest {
 protected:
  static bool Drawn(TBitmap32& Icon) {
    for (int32_t y = 0; y < Icon.Height(); ++y)
      for (int32_t x = 0; x < Icon.Width(); ++x)
        if (Icon.Row(y)[x] != Icon.Row(0)[0]) return true;
    return false;
  }
  template <class T>
  std::vector<T*> OfClass() const {
    std::vector<T*> found;
    for (T* o : Cat.OfClass<T>())
      if (typeid(*o) == typeid(T)) found.push_back(o);
    return found;
  }
  TVMROnlineFCSFitResult* Result(const std::string& Name) const {
    for (TVMROnlineFCSFitResult* r : OfClass<TVMROnlineFCSFitResult>())
      if (r->Name() == Name) return r;
    return nullptr;
  }
  test::TTempCatalog Cat;
  TVMRCatalog* Catalog = Cat.Catalog;
};

TEST_F(FCSFitLiveViewStoreTest, StoresEachShownCurveWithItsFinalFitAndClearsTheState) {
  Use(7);
  Fit();
  test::RenderView(View);
  int tagged = 0, taggedByView = 0;
  TVMRObject* last = View.AddDataToCatalog(
      Catalog, 3, [&](TLiveViewBase* s, TVMRObject*) { (s ? taggedByView : tagged)++; }, nullptr, nullptr, "P1");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->Name(), "P1 FCS Fit AB");
  EXPECT_EQ(tagged, 3);
  EXPECT_EQ(taggedByView, 3);
  struct TExpect {
    const char* Name;
    const char* Curve;
    TFCSCurveType Type;
    int64_t Group;
    double Amp, Td;
  } expect[] = {
      {"P1 FCS Fit AA", "P1 FCS AA", fcsAA, 10003, 0.2, 0.05},
      {"P1 FCS Fit BB", "P1 FCS BB", fcsBB, 20003, 0.1, 0.2},
      {"P1 FCS Fit AB", "P1 FCS AB", fcsAB, 3, 0.05, 0.1},
  };
  for (const TExpect& e : expect) {
    SCOPED_TRACE(e.Name);
    TVMROnlineFCSFitResult* r = Result(e.Name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GroupIndex(), e.Group);
    EXPECT_TRUE(Drawn(r->IconBitmap()));
    TVMRFCSCurve* c = r->FCSCurve();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Name(), e.Curve);
    EXPECT_EQ(c->FCSType(), e.Type);
    ASSERT_GT(c->NumPoints(), 10);
    EXPECT_NEAR(c->GetXPoint(2), OFR().RealXAxis[6], 1e-6);  // milliseconds, from the fifth lag on
    EXPECT_NEAR(c->GetCurvePoint(2), e.Amp / (1 + OFR().RealXAxis[6] / e.Td), 1e-6);
    EXPECT_FLOAT_EQ(static_cast<float>(c->GetWeightPoint(2)), 0.002f);
    ASSERT_EQ(r->FitCurveCount(), TFCSFit::kModelsPerCurve);
    for (int32_t i = 0; i < r->FitCurveCount(); ++i) EXPECT_NE(r->GetFittedCurve(i), nullptr) << i;
    EXPECT_GE(r->GetEstIdx(), 0);
  }
  EXPECT_TRUE(Fits().GPUFitsave.empty() || !Fits().GPUFitsave[0]);
  EXPECT_EQ(Fits().fitterstatus, fsWaiting);

  // Reopened from its folder, the AB result gives back its curve and a fit rebuilt without the device.
  const std::string folder = Catalog->BaseFolder();
  const int32_t points = Result("P1 FCS Fit AB")->FCSCurve()->NumPoints();
  const int32_t est = Result("P1 FCS Fit AB")->GetEstIdx();
  ForgetVMRCatalog(Cat.Catalog);
  Cat.Catalog = LoadVMRCatalog(folder);
  ASSERT_NE(Cat.Catalog, nullptr);
  auto* ab = dynamic_cast<TVMROnlineFCSFitResult*>(test::FindByName(Cat.Catalog, "P1 FCS Fit AB"));
  ASSERT_NE(ab, nullptr);
  ASSERT_NE(ab->FCSCurve(), nullptr);
  EXPECT_EQ(ab->FCSCurve()->NumPoints(), points);
  EXPECT_EQ(ab->GetEstIdx(), est);
  ASSERT_EQ(ab->FitCurveCount(), TFCSFit::kModelsPerCurve);
  std::vector<TVMRFittedCurve*> stored;
  for (int32_t i = 0; i < ab->FitCurveCount(); ++i) stored.push_back(ab->GetFittedCurve(i));
  const std::unique_ptr<TFitBase> rebuilt = LoadInitFCSGaussfromFittedCurve(ftFCS, stored);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->NumModels(), TFCSFit::kModelsPerCurve);
  EXPECT_EQ(rebuilt->NumPoints(), points);
}

// The stored fit takes the effective volume of the fitter settings and the run's count rate, as
// the run's own fits did, also for a curve whose display fit never took a fitted model (the pool
// was overloaded throughout): its diffusion coefficient is that of its diffusion time in that
// volume, as the FCS window derives it.
TEST_F(FCSFitLiveViewStoreTest, TheStoredFitTakesTheSettingsVolumeAndTheRunsCountRate) {
  Use(1);
  Fits().VEffAA = 0.7f;
  OFR().NumPhotonsA = 4e6;
  OFR().LastTimeTag = 400000000;  // 10 s of 25 ns
  OFR().LocalGlobRes = 25e-9;
  for (const bool overloaded : {true, false}) {
    SCOPED_TRACE(overloaded ? "the pool overloaded throughout" : "fitted while it ran");
    Fits().IsOverloadedShutDown = overloaded;
    DoFit(OFR());
    View.AddDataToCatalog(Catalog, 0, nullptr, nullptr, nullptr, overloaded ? "O" : "F");
    TVMROnlineFCSFitResult* stored = Result((overloaded ? "O" : "F") + std::string(" FCS Fit AA"));
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->FitCurveCount(), TFCSFit::kModelsPerCurve);
    TVMRFittedCurve* single = stored->GetFittedCurve(0);
    ASSERT_NE(single, nullptr);
    const auto value = [&](const char* ident) {
      const TFitParam* p = single->FitParam(ident);
      return p != nullptr ? p->Value : -1.0;
    };
    EXPECT_NEAR(value("General_V_Eff"), 0.7, 1e-6);
    EXPECT_NEAR(value("General_cps"), 4e5, 1);
    const double w0 = std::cbrt(0.7 / value("General_kappa")) / std::sqrt(M_PI);  // µm
    EXPECT_NEAR(value("Diffusion_D_1"), w0 * w0 / (4 * value("Diffusion_tau_1") * 1e-6),
                1e-3 * value("Diffusion_D_1"));
    Fits().Clear();
    Use(1);
    Fits().VEffAA = 0.7f;
  }
}

// The stored fits take the count rate of all the photons of the stored curves: the online fit's
// models hold the rate of the curve it started from, and once fitting stopped on an overload the
// display fits only followed the curves, their rate that of the first second.
TEST_F(FCSFitLiveViewStoreTest, TheStoredFitsTakeTheCountRateOfAllTheStoredCurvesPhotons) {
  Use(7);
  const auto count = [this](double SecondsA, double PhotonsA, double PhotonsB) {
    std::lock_guard<std::mutex> g(OFR().CurveLock);
    OFR().NumPhotonsA = PhotonsA;
    OFR().NumPhotonsB = PhotonsB;
    OFR().LastTimeTag = std::llround(SecondsA / OFR().LocalGlobRes);
  };
  count(1, 1.1e5, 0.4e5);
  Fit();
  Fits().IsOverloadedShutDown = true;
  count(30, 30 * 1.0e5, 30 * 0.6e5);
  DoFit(OFR());
  View.AddDataToCatalog(Catalog, 0, nullptr, nullptr, nullptr, "");
  const struct {
    const char* Name;
    double Cps;
  } expect[] = {{" FCS Fit AA", 1.0e5}, {" FCS Fit BB", 0.6e5}, {" FCS Fit AB", 0.8e5}};
  for (const auto& e : expect) {
    SCOPED_TRACE(e.Name);
    TVMROnlineFCSFitResult* r = Result(e.Name);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->FitCurveCount(), TFCSFit::kModelsPerCurve);
    std::vector<TVMRFittedCurve*> stored;
    for (int32_t i = 0; i < r->FitCurveCount(); ++i) stored.push_back(r->GetFittedCurve(i));
    const std::unique_ptr<TFitBase> rebuilt = LoadInitFCSGaussfromFittedCurve(ftFCS, stored);
    ASSERT_NE(rebuilt, nullptr);
    for (int32_t k = 0; k < rebuilt->NumModels(); ++k)
      EXPECT_NEAR(rebuilt->Items(k)->FitParam(TFCSData::kCps)->FittedValue, e.Cps, 1e-4 * e.Cps) << k;
  }
}

// The fitted curves of an FLCS run keep the correlator's background filter, whole, like the
// plain view's.
TEST_F(FCSFitLiveViewStoreTest, AnFLCSRunsCurvesKeepTheCorrelatorsFilterInTheirFiles) {
  Use(7);
  OFR().UseFLCS = true;
  const auto filter = test::PlantFLCSFilter(OFR());
  ASSERT_TRUE(filter);
  OFR().FLCSFitready = true;
  Fit();
  View.AddDataToCatalog(Catalog, 0, nullptr, nullptr, nullptr, "");
  const auto curves = OfClass<TVMRFCSCurve>();
  ASSERT_EQ(curves.size(), 3u);
  ASSERT_NE(curves[0]->NumPoints(), static_cast<int32_t>(filter->size()));
  test::ExpectCurvesHoldTheFilter(Catalog, curves, *filter, OFR().FLCSBackground);
}

TEST_F(FCSFitLiveViewStoreTest, UnfittedCurvesAreStoredWithoutFitsOrIconAndMissingOnesNotAtAll) {
  Use(3);
  OFR().UseFLCS = true;  // the filters never came: nothing was fitted
  Fit();
  Fits().GPUFitsave[1].reset();  // BB never got a display fit
  View.AddDataToCatalog(Catalog, 0, nullptr, nullptr, nullptr, "");
  ASSERT_EQ(OfClass<TVMROnlineFCSFitResult>().size(), 1u);
  TVMROnlineFCSFitResult* aa = Result(" FCS Fit AA");
  ASSERT_NE(aa, nullptr);
  EXPECT_EQ(aa->FitCurveCount(), 0);
  EXPECT_FALSE(Drawn(aa->IconBitmap()));
  EXPECT_TRUE(OfClass<TVMRFittedCurve>().empty());
  ASSERT_NE(aa->FCSCurve(), nullptr);
  EXPECT_TRUE(aa->FCSCurve()->UseFLCSBkgr());
}

// A curve that is zero within its errors (BB: no molecule reaches detector B) is shown without
// a fit, saying why, while AA beside it is fitted; it is stored with its curve and no fit. When no
// curve is above its noise the fit does not run at all.
TEST_F(FCSFitLiveViewStoreTest, ACurveBelowItsNoiseShowsWhyInPlaceOfAFitAndIsStoredWithoutOne) {
  {
    std::lock_guard<std::mutex> g(OFR().CurveLock);
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0, 0.002f);
    for (auto& point : OFR().FinalCurve) point.BB = 4 * noise(random);
  }
  Use(3);
  DoFit(OFR());
  ASSERT_EQ(Fits().GPUFitsave.size(), 2u);
  EXPECT_TRUE(Fits().GPUFitsave[0]->IsCalculated());
  EXPECT_TRUE(DisplayNoise(Fits().GPUFitsave[0].get()).AboveNoise);
  const TCorrelationNoise& bb = DisplayNoise(Fits().GPUFitsave[1].get());
  EXPECT_FALSE(bb.AboveNoise);
  EXPECT_FALSE(Fits().GPUFitsave[1]->IsCalculated());
  EXPECT_LT(bb.Significance, 4);

  TFittingVisualizerFCSGauss& plot = *View.MainPlotOf();
  test::RenderView(View);
  EXPECT_FALSE(plot.FitnotAvailible());
  plot.SetSelectedChannel(1);
  test::RenderView(View);
  ASSERT_TRUE(plot.FitnotAvailible());
  const std::vector<std::string> lines = NothingToFitLines(bb);
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(plot.GetExceptionstr(static_cast<int32_t>(i)), lines[i]);
  EXPECT_EQ(plot.GetExceptionstr(3), "");
  EXPECT_EQ(lines[0], "No correlation above the noise");

  View.AddDataToCatalog(Catalog, 0, nullptr, nullptr, nullptr, "");
  ASSERT_NE(Result(" FCS Fit AA"), nullptr);
  EXPECT_EQ(Result(" FCS Fit AA")->FitCurveCount(), TFCSFit::kModelsPerCurve);
  TVMROnlineFCSFitResult* stored = Result(" FCS Fit BB");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->FitCurveCount(), 0);
  ASSERT_NE(stored->FCSCurve(), nullptr);
  EXPECT_GT(stored->FCSCurve()->NumPoints(), 10);

  Use(2);
  DoFit(OFR());
  EXPECT_EQ(Fits().GPUFitworking, nullptr);
  ASSERT_EQ(Fits().GPUFitsave.size(), 1u);
  EXPECT_FALSE(Fits().GPUFitsave[0]->IsCalculated());
  EXPECT_FALSE(DisplayNoise(Fits().GPUFitsave[0].get()).AboveNoise);
}

}  // namespace
}  // namespace vsk
