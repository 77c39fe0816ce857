// The series-trace window under Qt Test: which x axis a series trace gets (the series parameter
// of a one-dimensional series whose steps all carry it, else the stored x values) with its
// titles, the classes it opens, the drawn curve, and the registry opening it for a series of
// engine-written photon files.

#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <optional>

#include "analysis/AnalysisSupport.h"
#include "analysis/gui/SeriesTraceAnalysisWin.h"
#include "data/VMRSeriesResult.h"
#include "tests/analysis/WJFFixture.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/Curve.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {
namespace {

using namespace test;

// One step's raw file: its step number and its parameter, each left out when unset.
struct TStep {
  // An unset value means the parameter is not written to the file at all, which differs from a
  // stored 0.
  std::optional<int64_t> Current;
  std::optional<double> Position;
  // Stores the position under index -1 instead of 0; the window must find it either way.
  bool PositionWithoutIndex = false;
};

// The defaults describe a series that meets all conditions for the parameter axis: one dimension,
// three steps, three trace points and three files numbered 0 to 2. Each test case spoils or varies
// it from there.
struct TSeries {
  int64_t Dimension = 1;
  int64_t Steps = 3;
  int32_t TracePoints = 3;
  std::vector<TStep> Files = {{0, 10.0}, {1, 20.0}, {2, 30.0}};
  std::string XTitle = "Step";
  std::string XUnit = "#";
};

class SeriesWindow : public WJFFixture {
 protected:
  void TearDown() override {
    // The window shows objects of the catalog, so it is closed before the base fixture takes the
    // catalog down.
    Window.reset();
    WJFFixture::TearDown();
  }
  // A time series whose trace has the values 5, 6, 7 ... at the stored x values 0.5, 1.5 ...;
  // `file` makes each step's raw file (a bare photon-file object by default).
  template <class TResult = TVMROnlineTimeSeriesResult>
  TResult* MakeSeries(const TSeries& s, const std::function<TVMRWJFFile*(size_t)>& file = nullptr) {
    auto* trace = Catalog->NewObject<TVMRCurve>();
    trace->SetNumPoints(s.TracePoints);
    for (int32_t p = 0; p < s.TracePoints; ++p) {
      // The stored x values 0.5, 1.5, 2.5 share no value with the positions 10, 20, 30, so the
      // curve's x values tell which axis was chosen.
      trace->SetXPoint(p, p + 0.5);
      trace->SetCurvePoint(p, 5.0 + p);
    }
    auto* result = Catalog->NewObject<TResult>();
    result->SetName("Time Series");
    result->SetSeriesTrace(trace);
    result->SetXTitle(s.XTitle);
    result->SetXUnit(s.XUnit);
    result->SetYTitle("Count rate");
    result->SetYUnit("kcps");
    result->SetParameter("SeriesDimension", -1, htInt8, s.Dimension);
    result->SetParameter("SeriesSteps", 0, htInt8, s.Steps);
    // This value is the name of the parameter to look up in each step's file. The label becomes
    // the axis title, "Series Z position", and the next value its unit.
    result->SetParameter("SeriesIdent", 0, htAnsiString, std::string("StagePosZ"));
    result->SetParameter("SeriesLabel", 0, htAnsiString, std::string("Z position"));
    result->SetParameter("SeriesIdentUnit", 0, htAnsiString, std::string("µm"));
    for (size_t i = 0; i < s.Files.size(); ++i) {
      // An empty std::function tests false, which selects the bare photon-file object.
      TVMRWJFFile* wjf = file ? file(i) : Catalog->NewObject<TVMRWJFFile>();
      const TStep& step = s.Files[i];
      if (step.Current) wjf->SetParameter("SeriesCurrent", 0, htInt8, *step.Current);
      if (step.Position)
        wjf->SetParameter("StagePosZ", step.PositionWithoutIndex ? -1 : 0, htFloat8, *step.Position);
      // The steps are reached through the trace of each step, as a series links them.
      auto* stepCurve = Catalog->NewObject<TVMRCurve>();
      stepCurve->AddNewSource(wjf);
      result->AddNewSource(stepCurve);
    }
    return result;
  }
  // Replaces the window of the call before, so a reference returned earlier is dead after the next
  // Open. It is shown before loading, and a failed load is reported without ending the test,
  // because the function has to return a reference.
  TSeriesTraceAnalysisWin& Open(TVMRObject* result) {
    Window = std::make_unique<TSeriesTraceAnalysisWin>();
    Window->show();
    EXPECT_TRUE(Window->LoadByVMR(result)) << Window->LastError();
    return *Window;
  }
  std::unique_ptr<TSeriesTraceAnalysisWin> Window;
};

TEST_F(SeriesWindow, TheXAxisIsTheSeriesParameterOnlyWhenEveryStepOfAOneDimensionalSeriesHasIt) {
  // Change alters a fresh default series; Parameter tells whether the series parameter or the
  // stored x values are expected on the axis.
  struct TCase {
    const char* Name;
    std::function<void(TSeries&)> Change;
    bool Parameter;
    const char* XTitle;
    const char* XUnit;
  };
  const TCase cases[] = {
      {"every step found", [](TSeries&) {}, true, "Series Z position", "µm"},
      {"a parameter without index", [](TSeries& s) { s.Files[1].PositionWithoutIndex = true; }, true,
       "Series Z position", "µm"},
      {"files out of step order", [](TSeries& s) { std::swap(s.Files[0], s.Files[2]); }, true,
       "Series Z position", "µm"},
      {"two-dimensional", [](TSeries& s) { s.Dimension = 2; }, false, "Step", "#"},
      {"a step without parameter", [](TSeries& s) { s.Files[1].Position.reset(); }, false, "Step", "#"},
      {"a step without its number", [](TSeries& s) { s.Files[2].Current.reset(); }, false, "Step", "#"},
      {"a step number out of range", [](TSeries& s) { s.Files[2].Current = 3; }, false, "Step", "#"},
      {"fewer files than steps", [](TSeries& s) { s.Files.pop_back(); }, false, "Step", "#"},
      {"more trace points than steps",
       [](TSeries& s) {
         // Trace and files both grow to four while SeriesSteps stays 3, so they agree with each
         // other but not with the step count.
         s.TracePoints = 4;
         s.Files.push_back({3, 40.0});
       },
       false, "Step", "#"},
      {"fewer trace points than steps", [](TSeries& s) { s.TracePoints = 2; }, false, "Step", "#"},
      {"no stored x title",
       [](TSeries& s) {
         // The unit stays "#" in the result, yet an empty one is expected: without a stored title
         // the default title is used and the stored unit is dropped with it.
         s.Dimension = 0;
         s.XTitle.clear();
       },
       false, "Measurement in series", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSeries s;
    c.Change(s);
    TSeriesTraceAnalysisWin& w = Open(MakeSeries(s));
    EXPECT_EQ(w.UsesSeriesParameter(), c.Parameter);
    TCurve* curve = w.Curve();
    // Checked with ASSERT because the loop below reads the curve by index up to this count.
    ASSERT_EQ(curve->NumPoints(), s.TracePoints);
    EXPECT_EQ(curve->Name(), "Series Trace");
    for (int32_t p = 0; p < s.TracePoints; ++p) {
      // For point 1 this is 20 on the parameter axis and 1.5 on the stored one. With the files
      // linked as steps 2, 1, 0 the values must still run 10, 20, 30, so each position is placed
      // by its file's SeriesCurrent and not by the order of the links.
      EXPECT_DOUBLE_EQ(curve->GetX(p), c.Parameter ? 10.0 * (p + 1) : p + 0.5) << p;
      EXPECT_DOUBLE_EQ(curve->GetY(p), 5.0 + p) << p;
    }
    EXPECT_EQ(w.TTplot()->XTitle(), c.XTitle);
    EXPECT_EQ(w.TTplot()->XUnit(), c.XUnit);
    EXPECT_EQ(w.TTplot()->YTitle(), "Count rate");
    EXPECT_EQ(w.TTplot()->YUnit(), "kcps");
    // Choosing another x axis while loading does not count as a change of the result.
    EXPECT_FALSE(w.IsChanged());
  }
}

TEST_F(SeriesWindow, OpensTimeAndMultiPointSeriesWithATrace) {
  TSeries s;
  EXPECT_TRUE(TSeriesTraceAnalysisWin::CanHandleThisType(MakeSeries(s)));
  EXPECT_TRUE(TSeriesTraceAnalysisWin::CanHandleThisType(MakeSeries<TVMROnlineMultiPointResult>(s)));
  // The same trace and parameters in the base series class are refused: the class decides, not the
  // contents alone.
  EXPECT_FALSE(TSeriesTraceAnalysisWin::CanHandleThisType(MakeSeries<TVMRSeriesResult>(s)));
  EXPECT_FALSE(TSeriesTraceAnalysisWin::CanHandleThisType(Catalog->NewObject<TVMRCurve>()));
  EXPECT_FALSE(TSeriesTraceAnalysisWin::CanHandleThisType(nullptr));
  TSeriesTraceAnalysisWin w;
  // The class is accepted but there is no trace, so loading fails with its own message; the curve
  // further down fails for its class.
  EXPECT_FALSE(w.LoadByVMR(Catalog->NewObject<TVMROnlineTimeSeriesResult>()));
  EXPECT_EQ(w.LastError(), "Series trace not available");
  EXPECT_FALSE(w.LoadByVMR(Catalog->NewObject<TVMRCurve>()));
}

TEST_F(SeriesWindow, TheRegistryOpensItForASeriesOfPhotonFilesAndItDrawsTheTrace) {
  // Leaves this window as the sole registered analysis, so no other entry can take the result.
  FreeAnalysisRegistries();
  RegisterSeriesTraceAnalysisWindow();
  TSeries s;
  TVMROnlineMultiPointResult* result = MakeSeries<TVMROnlineMultiPointResult>(s, [this](size_t i) {
    // Each step gets a photon file of its own, Point0.wjf to Point2.wjf, with two photons, in
    // place of the bare objects of the other tests.
    return Write("Point" + std::to_string(i) + ".wjf", 0x00010307, {T3Photon(1, 40, 1), T3Photon(9, 50, 1)});
  });
  ASSERT_EQ(StartAnalysisViaVMRResult(result), 0) << AnalysisStartError();
  TSeriesTraceAnalysisWin* opened = nullptr;
  // The registry hands back no pointer, so the window is looked up among the top-level widgets;
  // hidden ones do not count.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* win = qobject_cast<TSeriesTraceAnalysisWin*>(w); win && win->isVisible()) opened = win;
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->windowTitle(), "Series Trace Analysis: Time Series [Measurement: Measurement]");
  EXPECT_EQ(opened->toolTip(), "Series trace|SeriesTrace_Analysis");
  EXPECT_TRUE(opened->UsesSeriesParameter());
  // The size is fixed and the layout finished before the plot is repainted and grabbed, so the
  // picture has the panel's final size.
  opened->resize(640, 400);
  QCoreApplication::processEvents();
  opened->PlotPanel()->Repaint();
  const QImage img = Grab(*opened->PlotPanel());
  SaveRender(Grab(*opened), "series_trace_window");
  // The trace's line rises from the left to the right part of the plot.
  const QRect green = BoundsOf(img, 0x008000);
  // The green pixels must span over half the width and over a quarter of the height. A missing
  // line fails both, and a flat one fails the height.
  EXPECT_GT(green.width(), img.width() / 2);
  EXPECT_GT(green.height(), img.height() / 4);
  // The fixture's Window does not hold this one, so the test deletes it itself, while the catalog
  // with the shown result still exists.
  delete opened;
  FreeAnalysisRegistries();
}

}  // namespace
}  // namespace vsk
