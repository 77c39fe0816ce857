// The lifetime histograms of a series on a multi-point series fed by crafted photons: weighted
// and unweighted bins, the refused selection, and the stored histogram after the last point.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "data/VMRCurve.h"
#include "data/VMRSeriesResult.h"
#include "engine/SeriesMeasurement.h"
#include "liveview/SeriesHistoChan.h"
#include "tests/liveview/CatalogTestSupport.h"
#include "tests/liveview/PlotViewTestSupport.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/Curve.h"

namespace vsk {
namespace {

// Tests the lifetime histogram view from photons to stored curve. Start wires the view, the series
// value and the count-rate meter together, and Measure feeds the photons of one point. A render or
// AddDataToCatalog then writes the point's lifetime and intensity into the series value and fills
// the bins. The lifetime range has to be set before channels are added, since a view without one
// refuses them. NextMeasurementPoint moves the series on between points, and the histogram is
// stored after the last.
TSeriesChanSel Sel(int32_t Col, int Channel) {
  TSeriesChanSel s;
  s.ChIdx = Col;
  s.ChSel.set(static_cast<size_t>(Channel));
  return s;
}

// Selection 0 traces channel 2; selection 1, channel 1, is last and so gives the time zero: a
// sharp rise at decay bin 10 in every point.
class SeriesHistoChanRun : public ::testing::Test {
 protected:
  SeriesHistoChanRun() { Series.OnNextOverViewPoint = [](TSeriesMeasurement&) {}; }
  void Start(bool Weighted, int32_t Steps) {
    View.SetSeriesHistoMaxLT(10);
    View.SetUseIntensityWeight(Weighted);
    ASSERT_TRUE(View.AddChannel(Sel(0, 2), 0x0000FF, "red"));
    ASSERT_TRUE(View.AddChannel(Sel(1, 1), 0x00FF00, "green"));
    Series.SetSteps(Steps);
    // The series owns the value object; the fixture keeps a plain pointer to it for reading the
    // results.
    Value = Series.AddSeriesValue(std::make_unique<TSeriesTwoValueChan>());
    View.SetSeriesValue(Value);
    View.SetCountRateMeter(&Run.CRM);
    ASSERT_EQ(Series.FirstMeasurementPoint(), srOK);
    View.Restart();
  }
  // N photons on channel 2 at DTime, 100 on channel 1 at bin 10.
  void Measure(int32_t N, uint32_t DTime) {
    // Photons lie one tick apart, so N of them take N ticks, and 10 more leave a gap. Time carries
    // on from point to point and is not reset with the run.
    Run.NewRun();
    Run.Photons(Time, 100, 1, 10);
    Time += 110;
    Run.Photons(Time, N, 2, DTime);
    Time += static_cast<uint64_t>(N) + 10;
    ASSERT_TRUE(Run.Feed());
    Series.AddResultLink(*Cat.Catalog->NewObject<TVMRCurve>());
  }
  // The bin of 0.1 ns that holds lifetime Ns.
  static int32_t BinOf(double Ns) { return static_cast<int32_t>(std::floor(Ns / 0.1)); }

  test::TPlotRun Run;
  test::TTempCatalog Cat;
  TMultiPointSeries Series;
  TSeriesTwoValueChan* Value = nullptr;
  test::TCountingSurface Surface;  // outlives the view, which tells it when it goes
  TSeriesHistoChan View;
  uint64_t Time = 10;
};

TEST_F(SeriesHistoChanRun, WeightedBinsHoldThePointsPhotonsInKcnts) {
  Start(true, 2);
  EXPECT_EQ(View.MainPlot(0)->YUnit(), "kcnts");
  // 141 - 10 = 131 decay bins after the rise make 2.1 ns, so a decay bin is about 16 ps.
  Measure(2000, 141);  // about 2.1 ns after time zero
  test::RenderView(View);
  ASSERT_EQ(Series.NextMeasurementPoint(), srOK);
  Measure(3000, 147);  // about 2.2 ns
  test::RenderView(View);
  const double lt1 = Value->Values[0][0].AvLT, lt2 = Value->Values[1][0].AvLT;
  EXPECT_NEAR(lt1, 2.1, 0.02);
  EXPECT_NEAR(lt2, 2.2, 0.02);
  EXPECT_DOUBLE_EQ(Value->Values[1][0].Intensity, 3000);
  TCurve* c = View.MainCurve(0);
  ASSERT_EQ(c->NumPoints(), 100);
  EXPECT_DOUBLE_EQ(c->GetX(21), 2.1);
  // 2.1 and 2.2 ns lie on bin borders and the measured mean may fall on either side, so the bin is
  // worked out from the value itself. 2000 photons add 2 kcnts there and 3000 add 3 to another
  // bin, 5 in total.
  EXPECT_DOUBLE_EQ(c->GetY(BinOf(lt1)), 2);
  EXPECT_DOUBLE_EQ(c->GetY(BinOf(lt2)), 3);
  double total = 0;
  for (int32_t k = 0; k < 100; ++k) total += c->GetY(k);
  EXPECT_DOUBLE_EQ(total, 5);

  TVMRObject* r = View.AddDataToCatalog(Cat.Catalog, 6, {}, nullptr, nullptr, "");
  ASSERT_NE(r, nullptr);
  const auto results = Cat.OfClass<TVMROnlineMultiPointResult>();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]->Name(), "Series Lifetime Histogram");
  // Each selection gets its own result, with group numbers 10000 apart: 6 and 6 + 10000.
  EXPECT_EQ(results[1]->GroupIndex(), 10006);
  EXPECT_EQ(results[0]->XUnit(), "ns");
  TVMRCurve* stored = results[0]->SeriesTrace();
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->NumPoints(), 100);
  EXPECT_DOUBLE_EQ(stored->GetCurvePoint(BinOf(lt2)), 3);
}

TEST_F(SeriesHistoChanRun, UnweightedEveryPointCountsOnce) {
  Start(false, 3);
  for (int32_t k = 0; k < 3; ++k) {
    if (k > 0) {
      ASSERT_EQ(Series.NextMeasurementPoint(), srOK);
    }
    // 500, 1000 and 1500 photons share one lifetime, so without weights each point adds 1 to the
    // same bin. The icon and the main plot are both drawn per point, and neither may count it
    // again.
    Measure(500 * (k + 1), 141);
    test::RenderIcon(View);
    test::RenderView(View);
  }
  TCurve* c = View.MainCurve(0);
  EXPECT_DOUBLE_EQ(c->GetY(BinOf(Value->Values[0][0].AvLT)), 3);
  EXPECT_EQ(View.MainPlot(0)->YUnit(), "");
}

TEST_F(SeriesHistoChanRun, NoLifetimeRangeRefusesEverySelectionAndDrawsOnlyTheBackground) {
  // Start has not run, so no lifetime range is set and the selection is turned down.
  EXPECT_FALSE(View.AddChannel(Sel(0, 1), 0x0000FF, "a"));
  EXPECT_EQ(View.NumChannels(), 0);
  View.Restart();
  const QImage img = test::RenderView(View);
  EXPECT_EQ(img.pixel(300, 200), ToQColor(StyleColors().Panel).rgb());
  EXPECT_EQ(View.AddDataToCatalog(Cat.Catalog, 0, {}, nullptr, nullptr, ""), nullptr);
}

TEST_F(SeriesHistoChanRun, RedrawIconAndStorageFillTheHistogramsAtOnce) {
  View.SetSurface(&Surface);
  Start(true, 2);
  // The second of the two points is never measured, so AddDataToCatalog returns null in each round
  // below.
  Measure(1000, 141);
  std::atomic<bool> stop{false};
  std::thread icons([&] {
    while (!stop) View.DrawIcon(64, 64, true);
  });
  for (int32_t i = 0; i < 20; ++i) {
    View.ForceRedrawMain();
    ASSERT_TRUE(test::WaitFor([&] { return !View.RedrawRunning(); }));
    EXPECT_EQ(View.AddDataToCatalog(Cat.Catalog, 0, {}, nullptr, nullptr, ""), nullptr);
  }
  // The icon thread uses the view and this flag, so it has to be joined before either goes; after
  // StopThreads nothing writes the value any more. It still reads 1000 because a redraw replaces
  // the entry, where adding would have piled up over 20 rounds.
  stop = true;
  icons.join();
  View.StopThreads();
  EXPECT_DOUBLE_EQ(Value->Values[0][0].Intensity, 1000);
}

}  // namespace
}  // namespace vsk
