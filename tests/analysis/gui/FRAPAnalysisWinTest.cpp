// The FRAP window under Qt Test: the levels, fractions and half-time it estimates from a planted
// recovery and from small curves chosen for each rule of the estimates, the time origin at the
// last bleach point, marker drags and typed levels with what each recomputes, the refusal of a
// result without a usable trace, and its opening through the registry.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "analysis/AnalysisSupport.h"
#include "analysis/gui/FRAPAnalysisWin.h"
#include "data/VMRCurve.h"
#include "data/VMRSeriesResult.h"
#include "foundation/CommonFunctions.h"
#include "foundation/gui/ParamEdit.h"
#include "tests/data/CatalogFixture.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/Curve.h"
#include "ui/plot/Marker.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {
namespace {

using namespace test;

constexpr TColor kBlue = 0xFF0000;

// The planted recovery: 20 points at F_pre, two bleach points at F_bleach, then
// F_bleach + (F_final - F_bleach)(1 - exp(-t / tau)) from the last bleach point on, 0.05 s apart.
constexpr double kPre = 1000, kBleach = 400, kFinal = 800, kHalfTime = 5.0, kDt = 0.05;
constexpr int32_t kPrePoints = 20, kBleachPoints = 2, kPostPoints = 1200;
const double kTau = kHalfTime / std::log(2.0);

double Planted(double t) {
  return kBleach + (kFinal - kBleach) * (1 - std::exp(-t / kTau));
}
// The time after the last bleach point at which the planted recovery reaches the level.
double PlantedTimeOf(double level) {
  return -kTau * std::log(1 - (level - kBleach) / (kFinal - kBleach));
}

class FRAPWindow : public CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    Catalog = NewCatalog();
  }
  void TearDown() override {
    Window.reset();
    CatalogFixture::TearDown();
  }
  // A FRAP result over a trace with x values 0, 1, 2 ... unless given.
  TVMROnlineFRAPResult* MakeResult(int32_t pre, int32_t bleach, const std::vector<double>& y,
                                   std::vector<double> x = {}) {
    if (x.empty())
      for (size_t i = 0; i < y.size(); ++i) x.push_back(static_cast<double>(i));
    auto* curve = Catalog->NewObject<TVMRFRAPCurve>();
    curve->SetNumPoints(static_cast<int32_t>(y.size()));
    for (size_t i = 0; i < y.size(); ++i) {
      curve->SetXPoint(static_cast<int32_t>(i), x[i]);
      curve->SetCurvePoint(static_cast<int32_t>(i), y[i]);
    }
    curve->SetPreBleachingPnts(pre);
    curve->SetBleachingPnts(bleach);
    auto* result = Catalog->NewObject<TVMROnlineFRAPResult>();
    result->SetName("FRAP");
    result->SetIntPerFrameTrace(curve);
    return result;
  }
  TVMROnlineFRAPResult* MakePlanted() {
    std::vector<double> x, y;
    for (int32_t i = 0; i < kPrePoints; ++i) y.push_back(kPre);
    for (int32_t i = 0; i < kBleachPoints; ++i) y.push_back(kBleach);
    for (int32_t i = 1; i <= kPostPoints; ++i) y.push_back(Planted(i * kDt));
    for (size_t i = 0; i < y.size(); ++i) x.push_back(10.0 + static_cast<double>(i) * kDt);
    return MakeResult(kPrePoints, kBleachPoints, y, x);
  }
  TFRAPAnalysisWin& Open(TVMRObject* result) {
    Window = std::make_unique<TFRAPAnalysisWin>();
    Window->resize(900, 520);
    Window->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Window->LoadByVMR(result)) << Window->LastError();
    return *Window;
  }
  // Where a data point lies in the plot panel.
  QPoint At(double x, double y) const {
    const TCoordinateGrid* grid = Window->SimplePlot()->Grid();
    return QPoint(grid->XToScreen(x), grid->YToScreen(y) + Window->SimplePlot()->DrawRect().Top);
  }
  double Mobile() const {
    const double fpre = Window->EdtFPreBleach()->Value(), fb = Window->EdtFBleach()->Value();
    return (Window->EdtFFinal()->Value() - fb) / (fpre - fb);
  }

  TVMRCatalog* Catalog = nullptr;
  std::unique_ptr<TFRAPAnalysisWin> Window;
};

TEST_F(FRAPWindow, EstimatesThePlantedLevelsFractionsAndHalfTimeFromTheLastBleachPoint) {
  TFRAPAnalysisWin& w = Open(MakePlanted());
  EXPECT_EQ(w.windowTitle(), "FRAP Analysis: FRAP [Measurement: Measurement]");
  // Time 0 is the last bleach point; the bleach markers span the bleach points.
  TCurve* c = w.FRAPCurve();
  ASSERT_EQ(c->NumPoints(), kPrePoints + kBleachPoints + kPostPoints);
  EXPECT_EQ(c->Name(), "FRAP intensity");
  EXPECT_NEAR(c->GetX(kPrePoints + kBleachPoints - 1), 0.0, 1e-12);
  EXPECT_NEAR(c->GetX(0), -(kPrePoints + kBleachPoints - 1) * kDt, 1e-9);
  EXPECT_NEAR(w.Marker(TFRAPAnalysisWin::mtStartBleach)->X(), -kDt, 1e-9);
  EXPECT_NEAR(w.Marker(TFRAPAnalysisWin::mtStopBleach)->X(), 0.0, 1e-12);

  EXPECT_NEAR(w.EdtFPreBleach()->Value() * 1000, kPre, 0.02 * kPre);
  EXPECT_NEAR(w.EdtFBleach()->Value() * 1000, kBleach, 0.02 * kBleach);
  EXPECT_NEAR(w.EdtFFinal()->Value() * 1000, kFinal, 0.02 * kFinal);
  const double mobile = (kFinal - kBleach) / (kPre - kBleach);
  EXPECT_NEAR(Mobile(), mobile, 0.02 * mobile);
  EXPECT_EQ(w.LblFMobileRes()->text().toStdString(), FormatFloatFixed(Mobile(), 6, 2));
  EXPECT_EQ(w.LblFImmobileRes()->text().toStdString(), FormatFloatFixed(1 - Mobile(), 6, 2));
  EXPECT_NEAR(w.EdtT12()->Value(), kHalfTime, 0.02 * kHalfTime);
  // Each level's marker lies at its edit's value in counts, the half-time marker at its edit.
  EXPECT_DOUBLE_EQ(w.Marker(TFRAPAnalysisWin::mtFPreBleach)->Y(), 1000 * w.EdtFPreBleach()->Value());
  EXPECT_DOUBLE_EQ(w.Marker(TFRAPAnalysisWin::mtFBleach)->Y(), 1000 * w.EdtFBleach()->Value());
  EXPECT_DOUBLE_EQ(w.Marker(TFRAPAnalysisWin::mtFFinal)->Y(), 1000 * w.EdtFFinal()->Value());
  EXPECT_NEAR(w.Marker(TFRAPAnalysisWin::mtT12)->X(), w.EdtT12()->Value(), 0.005);
  EXPECT_FALSE(w.IsChanged());

  // The F_pre-bleach marker is a blue line across the plot; its check box takes it away.
  const int row = At(0, kPre).y();
  const QImage shown = Grab(*w.PlotPanel());
  SaveRender(Grab(w), "frap_window");
  const int width = shown.width();
  EXPECT_GT(CountPixels(shown, QRect(0, row - 1, width, 3), kBlue), width / 2);
  QTest::mouseClick(w.ChbxFPreBleach(), Qt::LeftButton, {}, QPoint(6, w.ChbxFPreBleach()->height() / 2));
  EXPECT_FALSE(w.ChbxFPreBleach()->isChecked());
  EXPECT_FALSE(w.Marker(TFRAPAnalysisWin::mtFPreBleach)->Visible());
  EXPECT_EQ(CountPixels(Grab(*w.PlotPanel()), QRect(0, row - 1, width, 3), kBlue), 0);
}

TEST_F(FRAPWindow, DraggingALevelRecomputesFractionsAndHalfTimeTheHalfTimeMarkerOnlyItsEdit) {
  TFRAPAnalysisWin& w = Open(MakePlanted());
  TVMRPlotPanel* panel = w.PlotPanel();
  const double t12 = w.EdtT12()->Value();
  const double fpre = w.EdtFPreBleach()->Value(), ff = w.EdtFFinal()->Value();

  // F_bleach up to about 500 counts (the plot spans the data), far from the vertical markers.
  DragInSteps(panel, At(40, w.Marker(TFRAPAnalysisWin::mtFBleach)->Y()), At(40, 500));
  const double fb = w.EdtFBleach()->Value();
  EXPECT_NEAR(fb, 0.500, 0.01);
  EXPECT_NEAR(w.Marker(TFRAPAnalysisWin::mtFBleach)->Y() / 1000, fb, 0.0005);
  EXPECT_DOUBLE_EQ(w.EdtFPreBleach()->Value(), fpre);
  EXPECT_DOUBLE_EQ(w.EdtFFinal()->Value(), ff);
  EXPECT_EQ(w.LblFMobileRes()->text().toStdString(), FormatFloatFixed(Mobile(), 6, 2));
  EXPECT_NEAR(Mobile(), 0.6, 0.02);
  // The half level now lies higher on the same recovery, reached later.
  const double expected = PlantedTimeOf((1000 * fb + 1000 * ff) / 2);
  EXPECT_NEAR(w.EdtT12()->Value(), expected, 0.02 * expected);
  EXPECT_GT(w.EdtT12()->Value(), t12 + 1);
  EXPECT_NEAR(w.Marker(TFRAPAnalysisWin::mtT12)->X(), w.EdtT12()->Value(), 0.005);

  // The half-time marker dragged to 10 s changes its edit alone.
  const QString mobile = w.LblFMobileRes()->text();
  const double levels[3] = {w.EdtFPreBleach()->Value(), w.EdtFBleach()->Value(), w.EdtFFinal()->Value()};
  DragInSteps(panel, At(w.EdtT12()->Value(), 600), At(10, 600));
  EXPECT_NEAR(w.EdtT12()->Value(), 10, 0.1);
  EXPECT_EQ(w.LblFMobileRes()->text(), mobile);
  EXPECT_DOUBLE_EQ(w.EdtFPreBleach()->Value(), levels[0]);
  EXPECT_DOUBLE_EQ(w.EdtFBleach()->Value(), levels[1]);
  EXPECT_DOUBLE_EQ(w.EdtFFinal()->Value(), levels[2]);
  EXPECT_FALSE(w.IsChanged());
}

TEST_F(FRAPWindow, TypedFPreBleachLeavesTheHalfTimeATypedFinalLevelRecomputesIt) {
  TFRAPAnalysisWin& w = Open(MakePlanted());
  const double t12 = w.EdtT12()->Value();
  auto type = [](TFloatParamEdit* edit, const char* text) {
    edit->Editor()->setFocus();
    edit->Editor()->selectAll();
    QTest::keyClicks(edit->Editor(), text);
  };
  type(w.EdtFPreBleach(), "2");
  EXPECT_DOUBLE_EQ(w.EdtFPreBleach()->Value(), 2.0);
  EXPECT_DOUBLE_EQ(w.Marker(TFRAPAnalysisWin::mtFPreBleach)->Y(), 2000);
  EXPECT_EQ(w.LblFMobileRes()->text().toStdString(), FormatFloatFixed(Mobile(), 6, 2));
  EXPECT_EQ(w.LblFMobileRes()->text(), "0.25");
  EXPECT_DOUBLE_EQ(w.EdtT12()->Value(), t12);

  // A final level of 600 counts: half level 500, reached at the planted time of 500.
  type(w.EdtFFinal(), "0.6");
  EXPECT_DOUBLE_EQ(w.Marker(TFRAPAnalysisWin::mtFFinal)->Y(), 600);
  const double expected = PlantedTimeOf((1000 * w.EdtFBleach()->Value() + 600) / 2);
  EXPECT_NEAR(w.EdtT12()->Value(), expected, 0.02 * expected);
  EXPECT_EQ(w.LblFMobileRes()->text().toStdString(), FormatFloatFixed(Mobile(), 6, 2));
}

TEST_F(FRAPWindow, TheEstimatesOfSmallCurves) {
  struct TCase {
    const char* Name;
    int32_t Pre, Bleach;
    std::vector<double> Y;
    double FPre, FBleach, FFinal;  // kilocounts as the edits show them
    const char* Mobile;
    const char* Immobile;
    double T12;
    double X0;  // the time of point 0 after the shift
    double StartBleach, StopBleach;
  };
  const TCase cases[] = {
      // Point 0 is part of every mean: the final level of three points and the half-time
      // window start there. Under four points the half-time window is the single point.
      {"no pre-bleach points, three points",
       0,
       0,
       {100, 300, 500},
       0,
       0.1,
       0.3,
       "-2.00",
       "3.00",
       0.5,
       0,
       0,
       0},
      // The point nearest to the half level lies above it: interpolated towards the point
      // before, not clamped onto itself.
      {"nearest point above the half level",
       0,
       0,
       {100, 250, 500},
       0,
       0.1,
       0.283,
       "-1.83",
       "2.83",
       0.61,
       0,
       0,
       0},
      // Bleaching ends past the curve: no shift, no half-time; fewer than two points after
      // bleaching leave F_bleach at the maximum, equal to F_pre-bleach.
      {"bleaching to the end", 3, 3, {100, 100, 100, 20, 20}, 0.1, 0.1, 0.047, "NAN", "NAN", 0, 0, 3, 4},
      // The tail scatters beyond its own deviation: the window stays at the last three
      // points and trimming keeps the two that agree.
      {"a scattered tail",
       2,
       1,
       {1000, 1000, 100, 300, 400, 400, 500, 502, 560},
       1.0,
       0.3,
       0.501,
       "0.29",
       "0.71",
       2.02,
       -2,
       0,
       0},
      // A flat curve shorter than the final window: the window grows back to point 0 and no
      // further.
      {"a flat curve shorter than the final window",
       1,
       1,
       {10, 10, 10, 10, 10},
       0.01,
       0.01,
       0.01,
       "NAN",
       "NAN",
       0,
       -1,
       0,
       0},
      // Without pre-bleach points and a dark bleach, both levels are 0.
      {"no pre-bleach points, dark bleach",
       0,
       1,
       {0, 0, 0, 5, 10, 10, 10, 10},
       0,
       0,
       0.010,
       "NAN",
       "NAN",
       3.0,
       0,
       0,
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFRAPAnalysisWin& w = Open(MakeResult(c.Pre, c.Bleach, c.Y));
    EXPECT_DOUBLE_EQ(w.EdtFPreBleach()->Value(), c.FPre);
    EXPECT_DOUBLE_EQ(w.EdtFBleach()->Value(), c.FBleach);
    EXPECT_DOUBLE_EQ(w.EdtFFinal()->Value(), c.FFinal);
    EXPECT_EQ(w.LblFMobileRes()->text(), c.Mobile);
    EXPECT_EQ(w.LblFImmobileRes()->text(), c.Immobile);
    EXPECT_DOUBLE_EQ(w.EdtT12()->Value(), c.T12);
    EXPECT_NEAR(w.Marker(TFRAPAnalysisWin::mtT12)->X(), c.T12, 0.005);
    EXPECT_DOUBLE_EQ(w.FRAPCurve()->GetX(0), c.X0);
    EXPECT_DOUBLE_EQ(w.Marker(TFRAPAnalysisWin::mtStartBleach)->X(), c.StartBleach);
    EXPECT_DOUBLE_EQ(w.Marker(TFRAPAnalysisWin::mtStopBleach)->X(), c.StopBleach);
    // Without pre-bleach points the F_pre-bleach marker stays where it was.
    if (c.Pre == 0) {
      EXPECT_DOUBLE_EQ(w.Marker(TFRAPAnalysisWin::mtFPreBleach)->Y(), 0);
    }
  }
}

TEST_F(FRAPWindow, AResultWithoutAUsableTraceIsRefused) {
  struct TCase {
    const char* Name;
    std::function<TVMRObject*()> Make;
    const char* Error;
  };
  const TCase cases[] = {
      {"no trace", [this] { return Catalog->NewObject<TVMROnlineFRAPResult>(); }, "FRAP trace not available"},
      {"a trace that is no FRAP trace",
       [this] {
         auto* r = Catalog->NewObject<TVMROnlineFRAPResult>();
         auto* curve = Catalog->NewObject<TVMRCurve>();
         curve->SetNumPoints(3);
         r->SetIntPerFrameTrace(curve);
         return r;
       },
       "FRAP trace not available"},
      {"a trace without points", [this] { return MakeResult(1, 1, {}); }, "FRAP trace has no points"},
      {"another class", [this] { return Catalog->NewObject<TVMROnlineIntPerFrameResult>(); },
       "Analyse is of wrong type."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFRAPAnalysisWin w;
    EXPECT_FALSE(w.LoadByVMR(c.Make()));
    EXPECT_EQ(w.LastError(), c.Error);
    EXPECT_EQ(w.windowTitle(), "FRAPAnalysisWin");
  }
  EXPECT_TRUE(TFRAPAnalysisWin::CanHandleThisType(MakePlanted()));
  EXPECT_FALSE(TFRAPAnalysisWin::CanHandleThisType(nullptr));
}

TEST_F(FRAPWindow, TheRegistryOpensItAndReportsARefusal) {
  FreeAnalysisRegistries();
  RegisterFRAPAnalysisWindow();
  ASSERT_EQ(StartAnalysisViaVMRResult(MakePlanted()), 0) << AnalysisStartError();
  TFRAPAnalysisWin* opened = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* win = qobject_cast<TFRAPAnalysisWin*>(w); win && win->isVisible()) opened = win;
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->windowTitle(), "FRAP Analysis: FRAP [Measurement: Measurement]");
  // It never asks to save: closing frees it at once.
  QPointer<TFRAPAnalysisWin> guard(opened);
  EXPECT_TRUE(opened->close());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());

  EXPECT_EQ(StartAnalysisViaVMRResult(Catalog->NewObject<TVMROnlineFRAPResult>()), 2);
  EXPECT_EQ(AnalysisStartError(), "TFRAPAnalysisWin: FRAP trace not available");
  FreeAnalysisRegistries();
}

}  // namespace
}  // namespace vsk
