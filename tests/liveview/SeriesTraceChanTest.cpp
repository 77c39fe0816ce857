// The series traces of channel selections on a multi-point series fed by crafted photons: the
// values live and stored, the lifetime of an empty point, the plots per selection, and the
// catalog output after the last point (none for a series that can still grow); the redraw and
// icon threads writing the current entry at once.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRSeriesResult.h"
#include "engine/SeriesMeasurement.h"
#include "liveview/SeriesTraceChan.h"
#include "tests/liveview/CatalogTestSupport.h"
#include "tests/liveview/PlotViewTestSupport.h"
#include "ui/plot/Curve.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {
namespace {

// Tests the trace view that turns channel selections into one value per series point. Sel builds a
// selection from routing channels, Attach connects a view to the series value and the count-rate
// meter, and Measure feeds one point of photons. Rendering the main plot or icon, or storing,
// writes the current entry of the series value, from which the curves are built. The series has to
// stand on a measurement point before Restart, and each later point needs NextMeasurementPoint
// before its photons.
TSeriesChanSel Sel(int32_t Col, std::initializer_list<int> Channels) {
  TSeriesChanSel s;
  s.ChIdx = Col;
  for (int c : Channels) s.ChSel.set(static_cast<size_t>(c));
  return s;
}

// The tests make their own views, as mode and selections differ, and hand them to Attach; the
// photon source, catalog and series are shared here.
class SeriesTraceChanRun : public ::testing::Test {
 protected:
  SeriesTraceChanRun() {
    Series.OnNextOverViewPoint = [](TSeriesMeasurement&) {};
  }
  void Attach(TSeriesTraceChan& v, int32_t Steps) {
    Series.SetSteps(Steps);
    // The series takes ownership, so Value stays valid as long as Series keeps it.
    Value = Series.AddSeriesValue(std::make_unique<TSeriesOneValueChan>());
    v.SetSeriesValue(Value);
    v.SetCountRateMeter(&Run.CRM);
  }
  // A point of the series: N1 photons on channel 1 at decay bin 40, N2 on channel 2 at bin 60.
  void Measure(int32_t N1, int32_t N2) {
    Run.NewRun();
    // The encoder keeps its clock over runs: time only moves on.
    Run.Photons(Time, N1, 1, 40);
    Time += static_cast<uint64_t>(N1) + 10;
    Run.Photons(Time, N2, 2, 60);
    Time += static_cast<uint64_t>(N2) + 10;
    ASSERT_TRUE(Run.Feed());
    auto* raw = Catalog->NewObject<TVMRCurve>();
    Series.AddResultLink(*raw);
  }
  template <class T>
  std::vector<T*> OfClass() const {
    return Cat.OfClass<T>();
  }

  test::TPlotRun Run;
  test::TTempCatalog Cat;
  // Initialised from Cat, so it has to stay declared after it.
  TVMRCatalog* Catalog = Cat.Catalog;
  TMultiPointSeries Series;
  TSeriesOneValueChan* Value = nullptr;
  uint64_t Time = 10;
};

TEST_F(SeriesTraceChanRun, IntensityFollowsEachPointAndIsStoredPerSelection) {
  TSeriesTraceChan v;
  v.SetName("Int");
  v.SetDisplayMode(stmIntensity);
  ASSERT_TRUE(v.AddChannel(Sel(0, {1}), 0x0000FF, "green"));
  // This selection sums channels 1 and 2. With 100 photons on channel 2 it reads 0.1 kcnts above
  // the first one: 12.445 against 12.345.
  ASSERT_TRUE(v.AddChannel(Sel(1, {1, 2}), 0x00FF00, "all"));
  v.SetDoAutoExportASCII(true);
  Attach(v, 5);
  EXPECT_EQ(v.MainPlot(1)->YTitle(), "all; Intensity");
  EXPECT_EQ(v.MainPlot(1)->YUnit(), "kcnts");
  // The icon shows the plot of the last selection added, which is also the main channel below.
  EXPECT_EQ(v.IconPlotOf()->YTitle(), "all; Intensity");
  ASSERT_EQ(Series.FirstMeasurementPoint(), srOK);
  Value->SetChannelSize(2);
  v.Restart();
  EXPECT_EQ(v.MainChannel(), 1);
  const int32_t n1[5] = {12345, 1000, 0, 2000, 500};
  for (int32_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    if (k > 0) {
      ASSERT_EQ(Series.NextMeasurementPoint(), srOK);
    }
    Measure(n1[k], 100);
    test::RenderView(v);
    test::RenderIcon(v);
    TCurve* c = v.MainCurve(0);
    // One point alone makes no line, so the first is entered twice, the second time at x = 1.1
    // with the same y. From the second point on the curve holds one entry per point, at x = 1, 2,
    // 3 and so on.
    if (k == 0) {
      ASSERT_EQ(c->NumPoints(), 2);
      EXPECT_DOUBLE_EQ(c->GetX(1), 1.1);
      EXPECT_DOUBLE_EQ(c->GetY(0), 12.345);
      EXPECT_DOUBLE_EQ(c->GetY(1), 12.345);
      EXPECT_DOUBLE_EQ(v.IconCurve(1)->GetY(1), 12.445);
    } else {
      ASSERT_EQ(c->NumPoints(), k + 1);
      EXPECT_DOUBLE_EQ(c->GetX(k), k + 1);
      EXPECT_DOUBLE_EQ(c->GetY(0), 12.345);
      EXPECT_DOUBLE_EQ(c->GetY(k), n1[k] / 1000.0);
    }
    // The largest value so far sets the axis, with 3 % on top: 1.03 * 12.345 = 12.715, also after
    // the smaller points that follow.
    EXPECT_NEAR(v.MainPlot(0)->YMaxFixed(), 1.03 * 12.345, 1e-9);
    TVMRObject* r = v.AddDataToCatalog(Catalog, 4, {}, nullptr, nullptr, "");
    // Storing is tried after each point but gives a result at the fifth alone.
    EXPECT_EQ(r == nullptr, k < 4);
  }
  const auto results = OfClass<TVMROnlineMultiPointResult>();
  ASSERT_EQ(results.size(), 2u);
  for (int32_t i = 0; i < 2; ++i) {
    TVMRSeriesResult* r = results[static_cast<size_t>(i)];
    EXPECT_EQ(r->Name(), "Series Trace Intensity");
    EXPECT_EQ(r->GroupIndex(), i * 10000 + 4);
    EXPECT_EQ(r->YUnit(), "kcnts");
    TVMRCurve* c = r->SeriesTrace();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->NumPoints(), 5);
    EXPECT_DOUBLE_EQ(c->GetXPoint(4), 5);
    EXPECT_DOUBLE_EQ(c->GetCurvePoint(0), i == 0 ? 12.345 : 12.445);
    // The third point has no photons on channel 1, so the first selection reads 0 and the sum
    // keeps the 100 of channel 2.
    EXPECT_DOUBLE_EQ(c->GetCurvePoint(2), i == 0 ? 0 : 0.1);
  }
  // The file name joins the folder's name, "Series" and the view's name "Int".
  EXPECT_TRUE(std::filesystem::exists(Catalog->BaseFolder() + "20260101-120000_Series_Int.dat"));
}

TEST_F(SeriesTraceChanRun, LifetimeIsTheMeanBinAfterTimeZeroAndEmptyPointsReadMinusTimeZero) {
  TSeriesTraceChan v;
  v.SetDisplayMode(stmFastLT);
  ASSERT_TRUE(v.AddChannel(Sel(0, {3}), 0x0000FF, "empty"));
  ASSERT_TRUE(v.AddChannel(Sel(1, {1}), 0x00FF00, "green"));
  EXPECT_EQ(v.MainPlot(0)->YUnit(), "ns");
  Attach(v, 1);
  ASSERT_EQ(Series.FirstMeasurementPoint(), srOK);
  v.Restart();
  Measure(3000, 100);
  // Time zero is taken from channel 1, the last selection, and also serves the empty one. Without
  // photons the mean bin is 0, and 0 - t0 turns negative instead of being cut off at 0.
  const double t0 = GetTimeZero(&Run.CRM, 1);
  const double res = Run.CRM.DecayResolution();
  // With a resolution of 0 both expected lifetimes would be 0 and prove nothing.
  ASSERT_GT(res, 0);
  // Nothing was rendered before this call, so storing has to work out the values itself.
  ASSERT_NE(v.AddDataToCatalog(Catalog, 0, {}, nullptr, nullptr, ""), nullptr);
  EXPECT_NEAR(Value->Values[0][0], -t0 * res * 1e9, 1e-9);
  EXPECT_NEAR(Value->Values[0][1], (40 - t0) * res * 1e9, 1e-9);
  const auto curves = OfClass<TVMRCurve>();
  int32_t traces = 0;
  // The catalog also holds the raw curve made by Measure, so the traces are picked out by name.
  for (TVMRCurve* c : curves) traces += c->Name() == "Series Trace Lifetime";
  EXPECT_EQ(traces, 2);
}

TEST_F(SeriesTraceChanRun, NothingIsStoredWithoutSourcesOrForASeriesThatCanGrow) {
  TSeriesTraceChan v;
  ASSERT_TRUE(v.AddChannel(Sel(0, {1}), 0x0000FF, "a"));
  // Without series value nothing is drawn or stored.
  v.Restart();
  test::RenderView(v);
  EXPECT_EQ(v.MainCurve(0)->NumPoints(), 0);
  EXPECT_EQ(v.AddDataToCatalog(Catalog, 0, {}, nullptr, nullptr, ""), nullptr);

  // This series has just one step, yet storing at that point returns null because it can grow. The
  // value is filled all the same: 2000 photons give 2 kcnts.
  TMultiPointSeries growing(true);
  growing.SetSteps(1);
  growing.OnNextOverViewPoint = [](TSeriesMeasurement&) {};
  auto* value = growing.AddSeriesValue(std::make_unique<TSeriesOneValueChan>());
  v.SetSeriesValue(value);
  v.SetCountRateMeter(&Run.CRM);
  ASSERT_EQ(growing.FirstMeasurementPoint(), srOK);
  v.Restart();
  Measure(2000, 0);
  EXPECT_EQ(v.AddDataToCatalog(Catalog, 0, {}, nullptr, nullptr, ""), nullptr);
  EXPECT_DOUBLE_EQ(value->Values[0][0], 2);
  EXPECT_TRUE(OfClass<TVMRSeriesResult>().empty());
}

// Five selections are the limit, and a refused one leaves the count unchanged.
TEST_F(SeriesTraceChanRun, ASixthSelectionIsRefused) {
  TSeriesTraceChan v;
  for (int32_t i = 0; i < 5; ++i) EXPECT_TRUE(v.AddChannel(Sel(i, {i}), 0, "c"));
  EXPECT_FALSE(v.AddChannel(Sel(5, {5}), 0, "c"));
  EXPECT_EQ(v.NumChannels(), 5);
}

TEST_F(SeriesTraceChanRun, RedrawAndIconThreadsWriteTheCurrentEntryAtOnce) {
  test::TCountingSurface Surface;
  TSeriesTraceChan v;
  v.SetSurface(&Surface);
  ASSERT_TRUE(v.AddChannel(Sel(0, {1}), 0x0000FF, "a"));
  // Two steps with one measured keep the series unfinished, so the storing calls below write the
  // entry but return null.
  Attach(v, 2);
  ASSERT_EQ(Series.FirstMeasurementPoint(), srOK);
  v.Restart();
  Measure(1000, 0);
  std::atomic<bool> stop{false};
  std::thread icons([&] {
    while (!stop) v.DrawIcon(64, 64, true);
  });
  for (int32_t i = 0; i < 20; ++i) {
    v.ForceRedrawMain();
    ASSERT_TRUE(test::WaitFor([&] { return !v.RedrawRunning(); }));
    EXPECT_EQ(v.AddDataToCatalog(Catalog, 0, {}, nullptr, nullptr, ""), nullptr);
  }
  stop = true;
  icons.join();
  v.StopThreads();
  // 1000 photons read as 1 kcnts after 20 rounds: the writers overwrite the entry with the same
  // number and do not add to it.
  EXPECT_DOUBLE_EQ(Value->Values[0][0], 1);
}

}  // namespace
}  // namespace vsk
