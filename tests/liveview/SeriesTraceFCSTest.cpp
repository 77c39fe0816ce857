// The series trace of a point-FCS series on a multi-point series fed by crafted photons and a
// correlator whose recent amplitudes are set by hand: the traces shown, the values of each
// point, the molecular brightness, and the catalog output after the last point.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRSeriesResult.h"
#include "engine/SeriesMeasurement.h"
#include "liveview/SeriesTraceFCS.h"
#include "liveview/online/FCSTracer.h"
#include "liveview/online/OnlineCorrelator.h"
#include "tests/liveview/CatalogTestSupport.h"
#include "tests/liveview/PlotViewTestSupport.h"
#include "ui/plot/Curve.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {
namespace {

// Tests the point-FCS trace view, which follows count, mean lifetime and molecular brightness over
// the points of a series. Photons from Measure give the counts, the decay bins and the measuring
// time, while SetG0s puts the correlation amplitudes straight into the tracer. Rendering or
// storing combines both into the current entry of the series value. Show chooses the traces and
// comes before Restart, after which the plots can be looked up. Counts and lifetimes are kept in
// plain units, counts and seconds, with the prefixes left to the plots.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Set A holds channel 1 and set B channel 2, the same two channels that Measure feeds, so
// brightness A and B can be told apart by their photon numbers.
class SeriesTraceFCSRun : public ::testing::Test {
 protected:
  SeriesTraceFCSRun() {
    Series.OnNextOverViewPoint = [](TSeriesMeasurement&) {};
    Tracer.ChannelA.set(1);
    Tracer.ChannelB.set(2);
    Tracer.SetIntegrationTime(1);
    // ASSERT_TRUE returns from its function and cannot be used in a constructor, hence
    // EXPECT_TRUE. 1 / 25e-9 is a rate of 40 MHz.
    EXPECT_TRUE(Tracer.InitFCS(T3, 1 / 25e-9, 0));
    View.SetChannel(1);
    View.SetCountRateMeter(&Run.CRM);
    View.SetFCSTracer(&Tracer);
  }
  void Attach(int32_t Steps) {
    Series.SetSteps(Steps);
    Value = Series.AddSeriesValue(std::make_unique<TSeriesFCSValue>());
    View.SetSeriesValue(Value);
  }
  // A and B are both requested whatever is shown. If the two sets are equal, UseB still reads
  // false after Restart.
  void Show(bool Intensity, bool FastLT, bool MolBright) {
    View.SetShowIntensity(Intensity);
    View.SetShowFastLT(FastLT);
    View.SetShowMolBright(MolBright);
    View.SetUseA(true);
    View.SetUseB(true);
  }
  void SetG0s(std::vector<onlinefcs::TFCSValueTime> List) {
    // The list is swapped under the lock that belongs to it, so a thread holding CurveLock does
    // not see it half replaced.
    std::lock_guard<std::mutex> g(Tracer.OFR()->CurveLock);
    Tracer.OFR()->CurrentG0s = std::move(List);
  }
  // A point: NA photons on channel 1 at decay bin 40 and NB on channel 2, Step ticks apart.
  void Measure(int32_t NA, int32_t NB, uint64_t Step = 1) {
    Run.NewRun();
    Run.Photons(Time, NA, 1, 40, Step);
    // N photons cover N * Step ticks; 10 more keep the next batch clear of this one.
    Time += static_cast<uint64_t>(NA) * Step + 10;
    Run.Photons(Time, NB, 2, 60, Step);
    Time += static_cast<uint64_t>(NB) * Step + 10;
    ASSERT_TRUE(Run.Feed());
    Series.AddResultLink(*Catalog->NewObject<TVMRCurve>());
  }
  template <class T>
  std::vector<T*> OfClass() const {
    return Cat.OfClass<T>();
  }

  test::TPlotRun Run;
  test::TTempCatalog Cat;
  TVMRCatalog* Catalog = Cat.Catalog;
  TMultiPointSeries Series;
  TSeriesFCSValue* Value = nullptr;
  TFCSTracer Tracer;
  TSeriesTraceFCS View;
  uint64_t Time = 10;
};

TEST_F(SeriesTraceFCSRun, FivePointsTraceCountLifetimeAndBrightnessAndStoreEachTrace) {
  Show(true, true, true);
  Attach(5);
  // The second and third numbers are the amplitudes of A and B. NaN entries are left out of the
  // mean, so A gives 0.5 and B gives 0.25 and not NaN, as the brightness checks below show.
  SetG0s({{0, 0.5f, 0.25f, 0}, {1, 0.5f, kNaN, 0}});
  ASSERT_EQ(Series.FirstMeasurementPoint(), srOK);
  View.Restart();
  // Four traces share three plots, since brightness A and B are drawn in the same one.
  ASSERT_EQ(View.NumSubplots(), 3);
  EXPECT_EQ(View.MainPlotOf(0)->YPrefix(), pfKilo);
  EXPECT_EQ(View.MainPlotOf(1)->YPrefix(), pfNano);
  EXPECT_EQ(View.MainPlotOf(2)->YUnit(), "cpsm");
  const int32_t na[5] = {12345, 1000, 0, 2000, 3000};
  for (int32_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    if (k > 0) {
      ASSERT_EQ(Series.NextMeasurementPoint(), srOK);
    }
    Measure(na[k], 200);
    test::RenderView(View);
    test::RenderIcon(View);
    TCurve* c = View.MainCurveOf(0);
    // As long as there is one point, the curve holds two entries, so that a line can be drawn.
    ASSERT_EQ(c->NumPoints(), k == 0 ? 2 : k + 1);
    EXPECT_DOUBLE_EQ(c->GetY(k), na[k]);
    EXPECT_EQ(View.AddDataToCatalog(Catalog, 2, {}, nullptr, nullptr, "") == nullptr, k < 4);
  }
  const double t0 = GetTimeZero(&Run.CRM, 1);
  const double res = Run.CRM.DecayResolution();
  const TFCSValue& last = Value->Values[4];
  EXPECT_DOUBLE_EQ(last.Intensity, 3000);
  EXPECT_NEAR(last.FastLT, (40 - t0) * res, 1e-15);
  const double seconds = static_cast<double>(Run.CRM.GetLastTimeTag()) * Run.CRM.GlobalResolution();
  // Brightness is the count rate times the mean amplitude: 3000 photons of A at 0.5, divided by
  // the time up to the last time tag. B gets 200 at 0.25. The tolerance is relative, one part in a
  // million.
  EXPECT_NEAR(last.MolBright[0], 3000 * 0.5 / seconds, 1e-6 * last.MolBright[0]);
  EXPECT_NEAR(last.MolBright[1], 200 * 0.25 / seconds, 1e-6 * last.MolBright[1]);
  // An empty point has the lifetime −t0.
  EXPECT_NEAR(Value->Values[2].FastLT, -GetTimeZero(&Run.CRM, 1) * res, 1e-9);

  const auto results = OfClass<TVMROnlineMultiPointResult>();
  ASSERT_EQ(results.size(), 4u);
  const char* names[4] = {"Series Trace Intensity", "Series Trace FastLT",
                          "Series Trace Molecular brightness A", "Series Trace Molecular brightness B"};
  for (int32_t t = 0; t < 4; ++t) {
    TVMRSeriesResult* r = results[static_cast<size_t>(t)];
    EXPECT_EQ(r->Name(), names[t]);
    // Group numbers of the traces are 10000 apart, starting from the 2 passed in: 2, 10002, 20002,
    // 30002.
    EXPECT_EQ(r->GroupIndex(), 2 + t * 10000);
    ASSERT_NE(r->SeriesTrace(), nullptr);
    EXPECT_EQ(r->SeriesTrace()->NumPoints(), 5);
  }
  EXPECT_DOUBLE_EQ(results[0]->SeriesTrace()->GetCurvePoint(0), 12345);
  EXPECT_EQ(results[3]->YUnit(), "cpsm");
}

// The routing channel the count and lifetime read: one channel, or all of them for a number
// outside the channels (the measurement frames give -1).
TEST_F(SeriesTraceFCSRun, TheCountAndLifetimeReadTheirChannelOrAllChannels) {
  const struct {
    int32_t Channel;
    double Photons;
  } cases[] = {{1, 300}, {2, 100}, {-1, 400}, {300, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Channel);
    // Each row has its own series and view, so values start fresh. The photons still come from the
    // shared run, which Measure starts anew.
    TMultiPointSeries series;
    series.OnNextOverViewPoint = [](TSeriesMeasurement&) {};
    series.SetSteps(1);
    auto* value = series.AddSeriesValue(std::make_unique<TSeriesFCSValue>());
    TSeriesTraceFCS view;
    view.SetChannel(c.Channel);
    view.SetCountRateMeter(&Run.CRM);
    view.SetShowIntensity(true);
    view.SetShowFastLT(true);
    view.SetSeriesValue(value);
    ASSERT_EQ(series.FirstMeasurementPoint(), srOK);
    view.Restart();
    Measure(300, 100);
    test::RenderView(view);
    EXPECT_DOUBLE_EQ(value->Values[0].Intensity, c.Photons);
    // Channel 1 at bin 40, channel 2 at bin 60.
    const double bin = c.Channel == 1 ? 40 : c.Channel == 2 ? 60 : (300 * 40 + 100 * 60) / 400.0;
    // For all channels the mean bin is weighted by photons: (300 * 40 + 100 * 60) / 400 = 45. Time
    // zero is looked up with the same channel number, also when it is out of range.
    EXPECT_NEAR(value->Values[0].FastLT, (bin - GetTimeZero(&Run.CRM, c.Channel)) * Run.CRM.DecayResolution(),
                1e-15);
  }
}

TEST_F(SeriesTraceFCSRun, OnlyTheLifetimeGivesOnePlotAndNoReturnedResult) {
  Show(false, true, false);
  Attach(1);
  ASSERT_EQ(Series.FirstMeasurementPoint(), srOK);
  View.Restart();
  EXPECT_EQ(View.NumSubplots(), 1);
  // Curves keep their fixed numbers when traces are hidden, so the count's number 0 gives null
  // here.
  EXPECT_EQ(View.MainCurveOf(0), nullptr);
  Measure(100, 0);
  // Null does not mean that nothing was stored: the lifetime trace and its series result are in
  // the catalog, as the counts below show.
  EXPECT_EQ(View.AddDataToCatalog(Catalog, 0, {}, nullptr, nullptr, ""), nullptr);
  const auto curves = OfClass<TVMRCurve>();
  int32_t lifetime = 0, others = 0;
  for (TVMRCurve* c : curves)
    if (c->Name() == "Series Trace FastLT")
      ++lifetime;
    else if (c->Name().rfind("Series Trace", 0) == 0)
      ++others;
  EXPECT_EQ(lifetime, 1);
  EXPECT_EQ(others, 0);
  EXPECT_EQ(OfClass<TVMRSeriesResult>().size(), 1u);
}

TEST_F(SeriesTraceFCSRun, EqualSetsTraceOnlyBrightnessA) {
  Tracer.ChannelB = Tracer.ChannelA;
  // B is asked for here, but with equal sets it would repeat A and is dropped.
  Show(false, false, true);
  Attach(1);
  View.Restart();
  EXPECT_FALSE(View.UseB());
  EXPECT_EQ(View.NumSubplots(), 1);
  EXPECT_NE(View.MainCurveOf(2), nullptr);
  EXPECT_EQ(View.MainCurveOf(3), nullptr);
}

TEST_F(SeriesTraceFCSRun, BrightnessIsCountRateTimesMeanAmplitude) {
  struct TCase {
    const char* Name;
    std::vector<onlinefcs::TFCSValueTime> G0s;
    double A;
  } cases[] = {
      {"mean 0.02", {{0, 0.01f, 0, 0}, {1, 0.03f, 0, 0}}, 1000},
      {"no numbers", {{0, kNaN, 0, 0}, {1, kNaN, 0, 0}}, 0},
      {"empty list", {}, 0},
  };
  Show(false, false, true);
  Attach(1);
  ASSERT_EQ(Series.FirstMeasurementPoint(), srOK);
  View.Restart();
  // 500,000 photons of set A over 10 s (time tags of 100 ns).
  Measure(500000, 0, 200);
  // The photons are measured once; the rows change the amplitudes alone. 500,000 photons * 200
  // ticks * 100 ns make 10 s, so the rate is 50,000 per second, and the mean of 0.01 and 0.03
  // gives 50,000 * 0.02 = 1000. With no usable amplitude the brightness is 0, not NaN.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetG0s(c.G0s);
    // Empties the entry, so the result of the row before cannot pass for this one.
    Value->Values[0] = {};
    test::RenderView(View);
    EXPECT_NEAR(Value->Values[0].MolBright[0], c.A, 1.0);
  }
}

TEST_F(SeriesTraceFCSRun, AGrowingSeriesStoresOnceItHasNoMorePoints) {
  TMultiPointSeries growing(true);
  growing.SetSteps(1);
  growing.OnNextOverViewPoint = [](TSeriesMeasurement&) {};
  View.SetSeriesValue(growing.AddSeriesValue(std::make_unique<TSeriesFCSValue>()));
  Show(true, false, false);
  ASSERT_EQ(growing.FirstMeasurementPoint(), srOK);
  View.Restart();
  Measure(10, 0);
  // Being able to grow does not block storing in this view; what counts is that no more points are
  // due. The check makes sure of that before the result is expected.
  ASSERT_FALSE(growing.GetMoreMeasurements());
  EXPECT_NE(View.AddDataToCatalog(Catalog, 0, {}, nullptr, nullptr, ""), nullptr);
}

}  // namespace
}  // namespace vsk
