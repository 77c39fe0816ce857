// The frame-intensity and FRAP traces on the per-pixel writer and the series trace on a time
// series and a multi-point series: their axes, points, storage and exports, and their drawings
// on the redraw and icon threads at once while the data grow.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRSeriesResult.h"
#include "engine/SeriesMeasurement.h"
#include "liveview/FrameIntensityTrace.h"
#include "liveview/SeriesLiveBase.h"
#include "tests/data/TestFolder.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/liveview/FastFLIMTestSupport.h"
#include "tests/liveview/PlotViewTestSupport.h"
#include "ui/plot/Curve.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {
namespace {

using test::RenderIcon;
using test::RenderView;
using test::TFastFLIMRun;
using test::TPixelPhotons;

// The fixtures here push synthetic photons through a writer or a count rate meter, let a trace
// view draw itself, and then read back its curve and whatever it put into a catalog. FrameTraceRun
// feeds whole frames for the frame and FRAP traces, SeriesRun feeds the points of a measurement
// series, and TCatalogScope lends the storing tests a catalog in a temporary folder. A view gets
// its data source and axis first, then Restart, then data, and is drawn or stored last. Expected
// numbers follow from the photon counts the fixtures generate, so a change there moves the
// expectations in the tests.
class TCatalogScope {
 public:
  TCatalogScope() {
    // Writing is switched by a free function, not on the catalog, so the setting would outlast
    // this object if the destructor did not turn it off again.
    SetCatalogWriting(true);
    // The last folder name comes back as the prefix of the exported .dat files, so the tests that
    // look for those files depend on this literal.
    Catalog = NewVMRCatalog(Tmp.Folder() + "20260101-120000/");
  }
  ~TCatalogScope() {
    // The destructor body runs before Tmp is destroyed, so the folder still exists while the
    // catalog is let go. Object pointers obtained from the catalog should not be used past this
    // point.
    ForgetVMRCatalog(Catalog);
    SetCatalogWriting(false);
  }
  std::vector<TVMRObject*> OfClass(const std::string& cls) const {
    std::vector<TVMRObject*> found;
    // Entries without a linked object are skipped. The class name must match exactly, so an object
    // of a derived class is not found under its base's name.
    for (int32_t i = 0; i < Catalog->Count(); ++i)
      if (TVMRObject* o = Catalog->CatEntry(i)->Link(); o && o->ClassName() == cls) found.push_back(o);
    return found;
  }
  test::TTempFolder Tmp;
  TVMRCatalog* Catalog = nullptr;
};

// The steps are spread with both ends included: 3 steps from 10 to 20 are (20 - 10) / 2 = 5 apart.
// A single step has no such spacing and takes the start. One view serves all cases, so an empty
// expected axis also shows that the previous case's values were cleared, and an empty title
// selects the view's default.
TEST(FrameIntensityTrace, TheAxisRunsFromStartToEndOrShowsFrameNumbers) {
  struct Case {
    const char* name;
    double start, end;
    int32_t steps;
    std::vector<double> axis;
  } cases[] = {
      {"three planes", 10, 20, 3, {10, 15, 20}},
      {"equal ends", 5, 5, 3, {}},
      {"no steps", 0, 1, 0, {}},
      {"one plane with a range sits at its start", 2, 4, 1, {2}},
  };
  TFrameIntensityTrace v;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v.SetXAxis(c.start, c.end, c.steps, "", "");
    EXPECT_EQ(v.XAxis(), c.axis);
    EXPECT_EQ(v.MainPlotOf()->XTitle(), "Frame number");
  }
  v.SetXAxis(0, 1, 2, "Z Position", "\xC2\xB5m");
  EXPECT_EQ(v.MainPlotOf()->XTitle(), "Z Position");
  EXPECT_EQ(v.MainPlotOf()->XUnit(), "\xC2\xB5m");
  TFRAPTrace f;
  f.SetXAxis(0, 0, 0, "", "");
  EXPECT_EQ(f.MainPlotOf()->XTitle(), "Time");
  EXPECT_EQ(f.MainPlotOf()->XUnit(), "s");
  // Three x values against two y values return false, yet the complete pairs are kept: point 1
  // still reads (1, 6). The surplus x of 2 is not used, since point 2 falls back to 3.
  EXPECT_FALSE(f.SetPreVals({0, 1, 2}, {5, 6}));
  EXPECT_EQ(f.GetCurveXVal(1), 1);
  EXPECT_EQ(f.GetCurveYVal(1), 6);
  EXPECT_EQ(f.GetCurveXVal(2), 3);  // beyond the values: the point number + 1
}

// A writer whose fast analysis counts the photons of every frame over the whole image.
class FrameTraceRun : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& fa = Run.W->FastAnalysis()[static_cast<size_t>(Run.Fast)];
    fa.DoFrameInt = true;
    // The rectangle covers the 8 x 4 pixels of Run, so a frame with c photons per pixel counts 32
    // * c. It has to follow any change of the image size.
    fa.ROIRect = {0, 0, 8, 4};
    Run.W->SetMakeFrTimeArr(true);
  }
  // Frame k has k + 1 photons in every pixel.
  void Frames(int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
      // FFrames runs on across calls: Frames(1) and then Frames(3) give 1, 2, 3 and 4 photons per
      // pixel. A pixel lasts 16 sync periods and its photons start one period in, so more than 15
      // frames would spill photons into the next pixel.
      const int32_t c = ++FFrames;
      ASSERT_TRUE(Run.Frame([c](int32_t, int32_t) { return TPixelPhotons{c, 20}; }));
    }
    // The counts of a frame are complete once its sorters are done with the next frame's start.
    ASSERT_TRUE(test::WaitFor([&] { return Run.W->GetNumFrames() >= FFrames; }));
  }
  TFastFLIMRun Run{8, 4};
  int32_t FFrames = 0;
};

TEST_F(FrameTraceRun, AFourthFrameOfAThreePlaneAxisSitsAtItsNumber) {
  TFrameIntensityTrace v;
  v.SetSDVRWriter(Run.W.get());
  v.SetFastAnaIdx(Run.Fast);
  v.SetXAxis(10, 20, 3, "Z Position", "\xC2\xB5m");
  v.Restart();
  EXPECT_TRUE(v.MainPlotOf()->XHasMinFixed());
  // The range is fixed from the planned axis as soon as Restart has run, before a frame arrives:
  // 0.5 below the first plane and 1 above the last.
  EXPECT_DOUBLE_EQ(v.MainPlotOf()->XMinFixed(), 9.5);
  EXPECT_DOUBLE_EQ(v.MainPlotOf()->XMaxFixed(), 21);
  Frames(1);
  RenderView(v);
  // A single frame draws a short line to a tenth of the way to the next x.
  ASSERT_EQ(v.MainCurve()->NumPoints(), 2);
  // The next x is 15, so the line ends at 10 + (15 - 10) / 10 = 10.5.
  EXPECT_DOUBLE_EQ(v.MainCurve()->GetX(1), 10.5);
  EXPECT_EQ(v.MainCurve()->GetY(1), v.MainCurve()->GetY(0));
  Frames(3);
  const int32_t frames = Run.W->GetNumFrames();
  ASSERT_GE(frames, 4);
  RenderView(v);
  ASSERT_EQ(v.MainCurve()->NumPoints(), frames);
  // The fourth frame has no plane on the axis, so its x is its frame number 4 and the curve steps
  // back from 20. The x values are therefore not sorted.
  const double xs[] = {10, 15, 20, 4};
  for (int32_t k = 0; k < 4; ++k) {
    EXPECT_DOUBLE_EQ(v.MainCurve()->GetX(k), xs[k]) << k;
    EXPECT_EQ(v.MainCurve()->GetY(k), 32 * (k + 1)) << k;
  }
  RenderIcon(v);
  EXPECT_EQ(v.IconCurveOf()->NumPoints(), frames);
}

TEST_F(FrameTraceRun, ThePlainTraceStoresNothingAndExportsItsText) {
  TCatalogScope cat;
  TFrameIntensityTrace v;
  v.SetName("Intensity per Frame (all Channels)");
  v.SetSDVRWriter(Run.W.get());
  v.SetFastAnaIdx(Run.Fast);
  v.SetDoAutoExportASCII(true);
  v.Restart();
  Frames(2);
  // The export does not hang on a stored object: the call returns null and the catalog stays
  // empty, while the .dat file, named after the view, still appears.
  EXPECT_EQ(v.AddDataToCatalog(cat.Catalog, 1, {}, nullptr, nullptr, ""), nullptr);
  EXPECT_EQ(cat.Catalog->Count(), 0);
  EXPECT_TRUE(std::filesystem::exists(cat.Catalog->BaseFolder() + "20260101-120000_Intensity per Frame (all Channels).dat"));
}

TEST_F(FrameTraceRun, AFRAPRunStoresItsCurveWithThePhasesAndItsResult) {
  TCatalogScope cat;
  TFRAPTrace v;
  v.SetName("Ch1 FRAP");
  v.SetSDVRWriter(Run.W.get());
  v.SetFastAnaIdx(Run.Fast);
  v.SetXAxis(0, 0, 0, "", "");
  // Two reference points and one bleach point before the run, 100 s before it.
  EXPECT_TRUE(v.SetPreVals({0, 1, 2}, {500, 480, 0}));
  // The two phases must add up to the three values handed over above; the five frames that follow
  // make up the rest, 2 + 1 + 5 = 8 points.
  v.SetPreBleachingPnts(2);
  v.SetBleachingPnts(1);
  v.SetXAxisOffset(100);
  v.Restart();
  Frames(5);
  const int32_t frames = Run.W->GetNumFrames();
  ASSERT_EQ(frames, 5);
  RenderView(v);
  ASSERT_EQ(v.MainCurve()->NumPoints(), 8);
  test::SaveRender(RenderView(v), "liveview_frap");
  std::vector<double> times;
  Run.W->GetFrameTimeArray(times);
  ASSERT_GE(times.size(), 5u);
  // Frame k follows the three earlier points at index 3 + k, and its x is the writer's frame time
  // plus the offset of 100.
  for (int32_t k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(v.MainCurve()->GetX(3 + k), times[static_cast<size_t>(k)] + 100) << k;
  EXPECT_EQ(v.MainCurve()->GetY(1), 480);

  int tags = 0;
  // The cast gives null both when nothing was stored and when the result has another type, so the
  // check below covers both.
  auto* r = dynamic_cast<TVMROnlineFRAPResult*>(
      v.AddDataToCatalog(cat.Catalog, 4, [&](TLiveViewBase*, TVMRObject*) { ++tags; }, nullptr, nullptr, ""));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(tags, 2);
  // The stored name is not the view's name, which is "Ch1 FRAP" here.
  EXPECT_EQ(r->Name(), "FRAP Trace");
  EXPECT_EQ(r->GroupIndex(), 4);
  TVMRFRAPCurve* c = r->FRAPTrace();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->NumPoints(), 3 + frames);
  EXPECT_EQ(c->PreBleachingPnts() + c->BleachingPnts() + c->PostBleachingPnts(), c->NumPoints());
  EXPECT_EQ(c->GetCurvePoint(0), 500);
  EXPECT_FALSE(r->IconBitmap().IsEmpty());
}

TEST(FRAPTrace, WithoutFramesOrWriterNothingIsStored) {
  TCatalogScope cat;
  test::TScopedLiveMeasurement m;
  TFRAPTrace v;
  EXPECT_EQ(v.AddDataToCatalog(cat.Catalog, 1, {}, nullptr, nullptr, ""), nullptr);
  auto w = test::NewTestWriter(4, 4);
  v.SetSDVRWriter(w.get());
  EXPECT_EQ(v.AddDataToCatalog(cat.Catalog, 1, {}, nullptr, nullptr, ""), nullptr);
  EXPECT_EQ(cat.Catalog->Count(), 0);
}

// Both drawing threads refill the frame arrays while frames arrive; the thread sanitizer run
// watches them.
TEST_F(FrameTraceRun, TheRedrawAndIconThreadsDrawAtOnce) {
  test::TCountingSurface Surface;  // outlives the view, which tells it when it goes
  TFRAPTrace v;
  v.SetSDVRWriter(Run.W.get());
  v.SetFastAnaIdx(Run.Fast);
  v.SetPreVals({0}, {10});
  v.Restart();
  v.SetSurface(&Surface);
  QImage screen(200, 150, QImage::Format_RGB32);
  {
    QPainter p(&screen);
    v.MainPaintEvent(p, screen.size());
  }
  std::atomic<bool> stop{false};
  // The thread holds v and stop by reference, so it must be joined before either goes out of
  // scope. The flag is atomic because one thread sets it while the other polls it.
  std::thread icons([&] {
    while (!stop) v.DrawIcon(300, 300, true);
  });
  for (int32_t k = 0; k < 4; ++k) {
    Frames(1);
    v.ForceRedrawMain();
    // Waiting for the redraw to end gives each new frame a redraw of its own while the icon thread
    // keeps drawing.
    ASSERT_TRUE(test::WaitFor([&] { return !v.RedrawRunning(); }));
  }
  stop = true;
  icons.join();
  // Both drawing threads are finished before the axis is read, so nothing can resize it during the
  // check.
  v.StopThreads();
  EXPECT_GE(v.XAxis().size(), 4u);
}

// ---- the series trace ----

class SeriesRun : public ::testing::Test {
 protected:
  // One measurement of the series: (k + 1) × 10 photons on channel 1, k × 5 on channel 2.
  void Measure(TSeriesMeasurement& S, int32_t k) {
    Run.NewRun();
    // Both channels together give 15 * k + 10 photons, thus 10, 25 and 40 for the first three
    // points; channel 2 alone has none at k = 0.
    Run.Photons(10, (k + 1) * 10, 1, 5).Photons(500, k * 5, 2, 9);
    ASSERT_TRUE(Run.Feed());
    auto* raw = Cat.Catalog->NewObject<TVMRCurve>();
    raw->SetName("raw " + std::to_string(k));
    // The linked raw curves are what the stored series curve later lists as its sources, one per
    // measured point.
    S.AddResultLink(*raw);
  }
  test::TPlotRun Run;
  TCatalogScope Cat;
};

TEST_F(SeriesRun, ATimeSeriesStoresOneCurveAndResultAfterItsLastPoint) {
  TTimeSeries series;
  series.SetSteps(3);
  // The series takes ownership of the value and hands back a plain pointer, which must not outlive
  // the series.
  auto* value = series.AddSeriesValue(std::make_unique<TSeriesOneValue>());
  TSeriesTrace1 v;
  v.SetName("Series Trace");
  v.SetSeriesValue(value);
  v.SetCountRateMeter(&Run.CRM);
  v.SetDoAutoExportASCII(true);
  ASSERT_EQ(series.FirstMeasurementPoint(), srOK);
  v.Restart();
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    if (k > 0) {
      ASSERT_EQ(series.NextMeasurementPoint(), srOK);
    }
    Measure(series, k);
    RenderView(v);
    if (k == 0) {
      // The first point draws a short line from 1 to 1.1.
      ASSERT_EQ(v.MainCurveOf()->NumPoints(), 2);
      EXPECT_DOUBLE_EQ(v.MainCurveOf()->GetX(0), 1);
      EXPECT_DOUBLE_EQ(v.MainCurveOf()->GetX(1), 1.1);
      EXPECT_EQ(v.MainCurveOf()->GetY(1), 10 + 0);
    }
    RenderIcon(v);
    TVMRObject* r = v.AddDataToCatalog(Cat.Catalog, 7, {}, nullptr, nullptr, "");
    // Storing is tried after each point, but with three steps the calls for k = 0 and 1 must
    // return null, leaving one result at the end.
    EXPECT_EQ(r == nullptr, k < 2);
  }
  EXPECT_EQ(value->Values, (std::vector<double>{10, 25, 40}));
  test::SaveRender(RenderView(v), "liveview_series");
  const auto results = Cat.OfClass("TVMROnlineTimeSeriesResult");
  ASSERT_EQ(results.size(), 1u);
  auto* r = dynamic_cast<TVMRSeriesResult*>(results[0]);
  EXPECT_EQ(r->Name(), "Series Trace");
  EXPECT_EQ(r->GroupIndex(), 7);
  EXPECT_EQ(r->YUnit(), "Counts");
  TVMRCurve* c = r->SeriesTrace();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->NumPoints(), 3);
  for (int32_t k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(c->GetXPoint(k), k + 1);
  EXPECT_EQ(c->GetCurvePoint(2), 40);
  EXPECT_EQ(c->Sources().size(), 3u);
  EXPECT_EQ(Cat.OfClass("TVMROnlineMultiPointResult").size(), 0u);
  EXPECT_TRUE(std::filesystem::exists(Cat.Catalog->BaseFolder() + "20260101-120000_Series Trace.dat"));
}

TEST_F(SeriesRun, AMultiPointSeriesOfOneChannelStoresAMultiPointResult) {
  TMultiPointSeries series;
  // With a single step the first point is also the last, so one measurement is enough for a
  // result.
  series.SetSteps(1);
  series.OnNextOverViewPoint = [](TSeriesMeasurement&) {};
  auto* value = series.AddSeriesValue(std::make_unique<TSeriesOneValue>());
  TSeriesTrace1 v;
  v.SetSeriesValue(value);
  v.SetChannel(2);
  v.SetCountRateMeter(&Run.CRM);
  // Before the series starts the value array is empty: nothing is drawn or stored.
  v.Restart();
  EXPECT_EQ(v.AddDataToCatalog(Cat.Catalog, 1, {}, nullptr, nullptr, ""), nullptr);
  ASSERT_EQ(series.FirstMeasurementPoint(), srOK);
  Measure(series, 2);
  ASSERT_NE(v.AddDataToCatalog(Cat.Catalog, 1, {}, nullptr, nullptr, ""), nullptr);
  // Channel 2 has 2 * 5 = 10 photons, where both channels would give 40. The view was not rendered
  // before, so storing has to fetch the value itself.
  EXPECT_EQ(value->Values, std::vector<double>{10});
  EXPECT_EQ(Cat.OfClass("TVMROnlineMultiPointResult").size(), 1u);
  EXPECT_EQ(Cat.OfClass("TVMROnlineTimeSeriesResult").size(), 0u);
}

TEST_F(SeriesRun, TheRedrawAndIconThreadsWriteTheSameEntryAtOnce) {
  test::TCountingSurface Surface;  // outlives the view, which tells it when it goes
  TTimeSeries series;
  // Of the two steps just the first is measured, so both threads keep writing to element 0 of the
  // value array.
  series.SetSteps(2);
  auto* value = series.AddSeriesValue(std::make_unique<TSeriesOneValue>());
  TSeriesTrace1 v;
  v.SetSeriesValue(value);
  v.SetCountRateMeter(&Run.CRM);
  ASSERT_EQ(series.FirstMeasurementPoint(), srOK);
  v.Restart();
  Measure(series, 0);
  v.SetSurface(&Surface);
  QImage screen(200, 150, QImage::Format_RGB32);
  {
    QPainter p(&screen);
    v.MainPaintEvent(p, screen.size());
  }
  std::atomic<bool> stop{false};
  std::thread icons([&] {
    while (!stop) v.DrawIcon(300, 300, true);
  });
  for (int32_t k = 0; k < 4; ++k) {
    v.ForceRedrawMain();
    ASSERT_TRUE(test::WaitFor([&] { return !v.RedrawRunning(); }));
  }
  stop = true;
  icons.join();
  v.StopThreads();
  // The repeated drawings overwrite the entry with the same 10 counts; adding them up would give a
  // larger number.
  EXPECT_EQ(value->Values[0], 10);
}

}  // namespace
}  // namespace vsk
