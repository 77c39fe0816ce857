// The count-rate traces and the sliding decays: point counts and axes of the traces, the plots
// per channel and per PIE window, reference and shared markers, double clicks on the paint box,
// the fading of the decays, and the count-rate and frame-trace templates.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <limits>
#include <thread>

#include "engine/CRMAnalysis.h"
#include "foundation/SettingsManager.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "liveview/LiveCountRates.h"
#include "liveview/LiveHistograms.h"
#include "liveview/LiveSlideDecay.h"
#include "liveview/gui/PreLiveCountRate.h"
#include "liveview/gui/PreLiveFrameIntTrace.h"
#include "liveview/gui/WheelPaintBox.h"
#include "tests/data/TestFolder.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/liveview/PlotViewTestSupport.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/Curve.h"
#include "ui/plot/Marker.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {
namespace {

using test::RenderIcon;
using test::RenderView;
using test::TPlotRun;

// Photon times in these tests are in 100 ns tags, so bin b starts at tag b * kTagsPerBin, and n
// photons in one bin are n / 0.01 s, or n / 10 kcps.
constexpr uint64_t kTagsPerBin = 100000;  // 10 ms at 100 ns

TEST(LiveCountRates, PointCountsFollowTheShownTimeSpan) {
  struct Case {
    const char* name;
    float maxTime;
    // The main curve has one point more than the icon because it has a point at both ends of the
    // span: 2 s / 0.01 s = 200 bins gives 201 and 200 points. Both are held between 2 and 1000, so
    // half a bin still gives 2 points and the 3000 bins of 30 s give 1000.
    int32_t main, icon;
  } cases[] = {
      {"2 s of 10 ms bins", 2.0f, 201, 200},
      {"no limit: the 1000 newest bins", std::numeric_limits<float>::infinity(), 1000, 1000},
      {"shorter than one bin", 0.005f, 2, 2},
      {"more than the ring shows", 30.0f, 1000, 1000},
  };
  // One view serves every case, so a new time span must fully replace the last one, also right
  // after infinity.
  TLiveCountRates v;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v.SetMaxTime(c.maxTime);
    EXPECT_EQ(v.MainPointCount(0.01), c.main);
    EXPECT_EQ(v.IconPointCount(0.01), c.icon);
  }
}

TEST(LiveCountRates, TracesEndAtZeroInKilocountsAndTheIconInCounts) {
  TPlotRun run;
  // 20 photons in each bin of 3 s on channel 1, 5 on channel 2; a photon after them closes the
  // last bin.
  for (uint64_t b = 0; b < 300; ++b) run.Photons(b * kTagsPerBin + 10, 20, 1, 7).Photons(b * kTagsPerBin + 50, 5, 2, 7);
  run.Photons(300 * kTagsPerBin + 10, 1, 1, 7);
  ASSERT_TRUE(run.Feed());
  TLiveCountRates v;
  v.SetCountRateMeter(&run.CRM);
  // The 2 s shown are shorter than the 3 s fed, so each of the 201 points falls on a filled bin.
  v.SetMaxTime(2.0f);
  // AddChannel returns the index of the plot that the channel is drawn in.
  EXPECT_EQ(v.AddChannel(1, 0x0000FF, "A"), 0);
  EXPECT_EQ(v.AddChannel(2, 0x00FF00, "B"), 1);
  test::SaveRender(RenderView(v), "liveview_countrates");
  TCurve& a = *v.MainCurve(0);
  ASSERT_EQ(a.NumPoints(), 201);
  EXPECT_NEAR(a.GetX(0), -2.0, 1e-12);
  EXPECT_DOUBLE_EQ(a.GetX(200), 0.0);
  EXPECT_NEAR(a.GetY(200), 2.0, 1e-9);  // 20 photons in 10 ms
  // 5 photons / 0.01 s = 500 cps, drawn as 0.5 kcps.
  EXPECT_NEAR(v.MainCurve(1)->GetY(100), 0.5, 1e-9);
  RenderIcon(v);
  ASSERT_EQ(v.IconCurve(0)->NumPoints(), 200);
  // The icon curve keeps the plain count of the bin, 20, where the main curve shows 2 kcps.
  EXPECT_EQ(v.IconCurve(0)->GetY(199), 20);
  TCurveData4Py d;
  ASSERT_TRUE(v.GetCurveData4Py(1, d));
  EXPECT_EQ(d.NumPoints(), 201);
  // Scripts get counts per second, so the point drawn as 0.5 in the main curve reads 500 here, in
  // line with the unit "cps".
  EXPECT_NEAR(d.DataY[200], 500.0, 1e-9);
  EXPECT_EQ(d.UnitY, "cps");
  EXPECT_EQ(d.AxisTitleX, "Time");
  EXPECT_FALSE(v.GetCurveData4Py(2, d));
}

TEST(LiveCountRates, AChannelCountsOnceAndTheSinglePlotTakesAll) {
  TLiveCountRates v;
  // A negative channel is turned away without adding a plot: the return value is 0 all the same,
  // and the first real channel still gets plot 0.
  EXPECT_EQ(v.AddChannel(-1, 0, "none"), 0);
  EXPECT_EQ(v.AddChannel(4, 0, "a"), 0);
  EXPECT_EQ(v.AddChannel(5, 0, "b"), 1);
  // A channel that is already there gives back the index of its existing plot, and the number of
  // channels stays at 2.
  EXPECT_EQ(v.AddChannel(5, 0, "b again"), 1);
  EXPECT_EQ(v.GetNumChannels(), 2);
  EXPECT_EQ(v.NumPlots(), 2);
  TLiveCountRates single;
  single.SetSinglePlot(true);
  for (int32_t c = 1; c <= 3; ++c) EXPECT_EQ(single.AddChannel(c, 0, "x"), 0);
  EXPECT_EQ(single.NumPlots(), 1);
  EXPECT_EQ(single.Plot(0)->NumData(), 3);
}

TEST(LiveCountRates, AReferenceOfTwoMillionCountsPerSecondSitsAt2000Kcps) {
  TLiveCountRates v;
  v.AddChannel(1, 0, "centre");
  // The reference is given in counts per second while the axis is in kcps, so 2000000 must land at
  // 2000000 / 1000 = 2000.
  v.AddCpsMarker(0, 2000000);
  v.AddCpsMarker(1, 5);  // no such plot
  // Index 0 finds the fixed reference marker; the movable marker that the plots share is fetched
  // with -1 in the tests below.
  const TMarker* m = v.Plot(0)->GetMarkers(0);
  ASSERT_NE(m, nullptr);
  EXPECT_DOUBLE_EQ(m->Y(), 2000);
  EXPECT_EQ(m->Color(), clRed);
  EXPECT_FALSE(m->IsMovable());
  EXPECT_FALSE(m->IsVertical());
}

TEST(LiveCountRates, MovingTheFirstPlotsMarkerMovesTheOthersAndTellsOnce) {
  // The single plot is the edge case: it has no other marker to move along, and the change is then
  // not reported.
  for (int32_t plots : {3, 1}) {
    SCOPED_TRACE(plots);
    TLiveCountRates v;
    v.SetWithYMarker(true);
    for (int32_t c = 1; c <= plots; ++c) v.AddChannel(c, 0, "x");
    int told = 0;
    v.OnMarkerValueChange = [&](TLiveViewBase*) { ++told; };
    TMarker* m0 = v.Plot(0)->GetMarkers(-1);
    ASSERT_NE(m0, nullptr);
    // SetY alone does not carry the value to the other plots; the handler does. It is called by
    // hand here, as a drag would call it.
    m0->SetY(42);
    ASSERT_TRUE(v.Plot(0)->OnMarkerMove());
    v.Plot(0)->OnMarkerMove()(m0);
    EXPECT_EQ(told, plots > 1 ? 1 : 0);
    for (int32_t k = 0; k < plots; ++k) EXPECT_DOUBLE_EQ(v.Plot(k)->GetMarkers(-1)->Y(), 42) << k;
    EXPECT_DOUBLE_EQ(v.GetYMarkerValue(), 42);
    // The setter must reach the marker of every plot directly, without the move handler being
    // called by the test.
    v.SetYMarkerValue(7);
    for (int32_t k = 0; k < plots; ++k) EXPECT_DOUBLE_EQ(v.Plot(k)->GetMarkers(-1)->Y(), 7) << k;
  }
}

TEST(LiveCountRates, DraggingTheFirstPlotsMarkerWithTheMouseMovesAllOfThem) {
  TPlotRun run;
  for (uint64_t b = 0; b < 50; ++b) run.Photons(b * kTagsPerBin + 10, 10, 1, 7);
  run.Photons(50 * kTagsPerBin, 1, 1, 7);
  ASSERT_TRUE(run.Feed());
  TLiveCountRates v;
  v.SetCountRateMeter(&run.CRM);
  v.SetWithYMarker(true);
  // With the automatic scale off and the maximum at 2 kcps, the marker at 1 and the target at 1.5
  // both lie on the axis and the scale does not follow the data.
  v.SetUseAutoScale(false);
  v.SetYMaxValue(2);
  // The value is set before a plot exists, so the plots added afterwards have to take it over;
  // otherwise the press at 1.0 would miss the marker.
  v.SetYMarkerValue(1);
  for (int32_t c = 1; c <= 3; ++c) v.AddChannel(c, 0, "x");
  int told = 0;
  v.OnMarkerValueChange = [&](TLiveViewBase*) { ++told; };
  TWheelPaintBox box(&v);
  box.resize(400, 600);
  box.show();
  // Drawing at the size of the box lays out the grid. The screen positions computed next are valid
  // for this size only.
  RenderView(v, box.size());
  const TCoordinateGrid& grid = *v.Plot(0)->Grid();
  const int x = (grid.DrawRect().Left + grid.DrawRect().Right) / 2;
  const int y = grid.YToScreen(1.0);
  QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
  QTest::mouseMove(&box, QPoint(x, y - 1));
  QTest::mouseMove(&box, QPoint(x, grid.YToScreen(1.5)));
  QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, QPoint(x, grid.YToScreen(1.5)));
  const double moved = v.Plot(0)->GetMarkers(-1)->Y();
  // The mouse can only reach whole pixels, so the first marker is compared with a tolerance. The
  // other plots copy its value and must match it exactly.
  EXPECT_NEAR(moved, 1.5, 0.05);
  EXPECT_DOUBLE_EQ(v.Plot(1)->GetMarkers(-1)->Y(), moved);
  EXPECT_DOUBLE_EQ(v.Plot(2)->GetMarkers(-1)->Y(), moved);
  EXPECT_EQ(told, 1);  // the first move finds the marker, the second drags it
  box.hide();
}

TEST(LiveCountRates, ADoubleClickPutsEveryMarkerOnTheHighestTrace) {
  TPlotRun run;
  for (uint64_t b = 0; b < 50; ++b) run.Photons(b * kTagsPerBin + 10, 10, 1, 7).Photons(b * kTagsPerBin + 50, 30, 2, 7);
  run.Photons(50 * kTagsPerBin, 1, 1, 7);
  ASSERT_TRUE(run.Feed());
  TLiveCountRates v;
  v.SetCountRateMeter(&run.CRM);
  v.SetWithYMarker(true);
  v.AddChannel(1, 0, "a");
  v.AddChannel(2, 0, "b");
  RenderView(v);
  // The curves are filled by the drawing before this line. Channel 2 has 30 photons per 10 ms bin,
  // which is 3 kcps against 1 kcps for channel 1, so the expected height comes from the second
  // plot. The check above 2.9 keeps the test from passing on empty curves.
  const double top = std::max(v.MainCurve(0)->GetYMax(false), v.MainCurve(1)->GetYMax(false));
  ASSERT_GT(top, 2.9);
  TWheelPaintBox box(&v);
  box.resize(300, 200);
  box.show();
  // The click lands in the middle of the box, but the markers go to the highest value of both
  // traces and not to the height of the click.
  QTest::mouseDClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
  EXPECT_DOUBLE_EQ(v.Plot(0)->GetMarkers(-1)->Y(), top);
  EXPECT_DOUBLE_EQ(v.Plot(1)->GetMarkers(-1)->Y(), top);
  box.hide();
}

TEST(LiveCountRates, ASummedTraceCountsItsChannelSetOnly) {
  TPlotRun run;
  TLiveCountRates v;
  v.SetCountRateMeter(&run.CRM);
  TChannelSet set;
  set.set(1);
  set.set(2);
  TChannelCountRateTrace* t = AddSummedTrace(v, run.CRM, set, 0xFF, "Sum");
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(t->IntegrationTime(), 0.01f);
  // Adding the same trace again gives back its plot 0 and leaves one channel.
  EXPECT_EQ(v.AddCustomChannel(t, 0, "same"), 0);
  EXPECT_EQ(v.GetNumChannels(), 1);
  EXPECT_FALSE(v.Plot(0)->YHasMaxFixed());
  // Channel 3 is outside the set and has the most photons: 3 + 4 = 7 per bin gives 0.7 kcps, while
  // counting it too would give 1.6.
  for (uint64_t b = 0; b < 20; ++b)
    run.Photons(b * kTagsPerBin + 10, 3, 1, 7).Photons(b * kTagsPerBin + 30, 4, 2, 7).Photons(b * kTagsPerBin + 60, 9, 3, 7);
  // The photon that moves time past the last full bin is on channel 3, so it cannot add to the
  // sum.
  run.Photons(20 * kTagsPerBin, 1, 3, 7);
  ASSERT_TRUE(run.Feed());
  RenderView(v);
  const TCurve& c = *v.MainCurve(0);
  EXPECT_NEAR(c.GetY(c.NumPoints() - 1), 0.7, 1e-9);  // 7 photons per 10 ms bin
}

TEST(LiveCountRates, WithoutAMeasurementTheIconIsThePanel) {
  TLiveCountRates v;
  v.AddChannel(1, 0x0000FF, "a");
  const QImage icon = RenderIcon(v);
  EXPECT_EQ(QColor(icon.pixel(150, 150)), ToQColor(StyleColors().Panel));
}

// The plug-ins count on the analysis' thread while both views copy them on theirs; the thread
// sanitizer run watches the copies.
TEST(LivePlugInViews, SummedTracesAndCustomDecaysAreReadWhileTheAnalysisCounts) {
  // Declared before both views and so destroyed after them: the views work on plug-ins that belong
  // to its CRM.
  TPlotRun run;
  TChannelSet set;
  set.set(1);
  set.set(2);
  TLiveCountRates rates;
  rates.SetCountRateMeter(&run.CRM);
  AddSummedTrace(rates, run.CRM, set, 0xFF, "Sum");
  auto* decay = run.CRM.AddCRMAnalysis(std::make_unique<TCustomDecay>());
  decay->SetChannels(set);
  TLiveHistograms decays;
  decays.SetDoFitting(false);
  decays.SetCountRateMeter(&run.CRM);
  decays.AddCustomDecay(decay, 0, 0xFF00, "Sum decay");
  decays.Restart();
  // The blocks go straight to GotBlock instead of through Feed, so the preparation is called by
  // hand, and before the second thread starts.
  run.Prepare();
  std::atomic<bool> done{false};
  std::thread engine([&] {
    for (uint64_t b = 0; b < 40; ++b) {
      test::TPlotRun::TBlock block;
      for (uint32_t k = 0; k < 200; ++k) block.Photon(b * kTagsPerBin + 10 + k, 1 + k % 3, k % 64);
      run.CRM.GotBlock(block.Mem());
    }
    done = true;
  });
  int rounds = 0;
  // At least three rounds are drawn even when the analysis finishes first.
  while (!done || rounds < 3) {
    RenderView(rates);
    RenderIcon(rates);
    RenderView(decays);
    ++rounds;
  }
  engine.join();
  // The last drawing in the loop may have copied the decay between two blocks. Only a drawing
  // after the join is sure to hold all 40 blocks, which the exact sum below needs.
  RenderView(decays);
  // Channels 1 and 2 of every three photons (67 + 67 of each block's 200), up to the highest
  // decay bin, that one included.
  ASSERT_EQ(decays.MainCurve(0)->NumPoints(), 64);
  double sum = 0;
  for (double y : decays.MainCurve(0)->YArray()) sum += y;
  EXPECT_EQ(sum, 40 * 134);
}

// ---- sliding decays ----

class LiveSlideDecayRun : public ::testing::Test {
 protected:
  // Registers a decay of one channel and one PIE window. The CRM takes ownership, and the view and
  // the caller get a plain pointer that is good as long as Run lives.
  TSlidingDecay* Add(int32_t Channel, int32_t PIE, TColor Color, const std::string& Name) {
    auto sd = std::make_unique<TSlidingDecay>();
    TChannelSet s;
    s.set(static_cast<size_t>(Channel));
    sd->SetChannels(s);
    sd->SetPIEIdx(PIE);
    TSlidingDecay* p = Run.CRM.AddCRMAnalysis(std::move(sd));
    V.AddSlidingDecayAnalysis(p, Name, Color);
    return p;
  }
  void SetUp() override {
    V.SetCountRateMeter(&Run.CRM);
    V.SetNumPIEWindows(3);
  }
  // Run comes before V so that the view is destroyed first, while the decays it points to still
  // exist.
  TPlotRun Run;
  TLiveSlideDecay V;
};

TEST_F(LiveSlideDecayRun, PIEWindowsTwoZeroZeroGiveTwoPlotsAndARestartTheSame) {
  // The decays are added out of order on purpose: Restart sorts them by PIE window, which moves
  // "late" from the first entry to the third. Window 1 has no decay and gets no plot, so windows 0
  // and 2 make two plots.
  Add(1, 2, 0x0000FF, "late");
  Add(2, 0, 0x00FF00, "early a");
  Add(3, 0, 0xFF0000, "early b");
  V.PIEWindowNames() = {"Blue", "Green", "Red"};
  // The second round shows that Restart rebuilds the plots instead of adding to them: there are
  // still three curves, not six.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    V.Restart();
    ASSERT_EQ(V.NumMainPlots(), 2);
    EXPECT_EQ(V.MainPlot(0)->XTitle(), "PIE Window Blue    Time");
    EXPECT_EQ(V.MainPlot(0)->NumData(), 2);
    EXPECT_EQ(V.MainPlot(1)->NumData(), 1);
    EXPECT_EQ(V.MainCurvesOf().size(), 3u);
    EXPECT_EQ(V.Entries()[2]->MainCurve->Name(), "late");
  }
}

TEST_F(LiveSlideDecayRun, DecaysFadeByTenthsAndEmptyBinsLieAtTheFloor) {
  Add(1, 0, 0x0000FF, "a");
  V.Restart();
  constexpr uint64_t kSlice = 1000000;  // 0.1 s at 100 ns
  // The single photon in the second slice closes the first one. Bin 50 then holds 0.9 * 0 + 0.1 *
  // 100 = 10 and is drawn at 10.9, because the main curve adds 0.9 to each bin; an empty bin lies
  // at 0.9.
  Run.Photons(10, 100, 1, 50).Photons(kSlice + 5, 1, 1, 50);
  ASSERT_TRUE(Run.Feed());
  RenderView(V);
  const TCurve& c = *V.Entries()[0]->MainCurve;
  EXPECT_NEAR(c.GetY(50), 0.1 * 100 + 0.9, 1e-4);
  EXPECT_NEAR(c.GetY(51), 0.9, 1e-6);
  // This photon closes the second slice, which held one photon in bin 50: 0.9 * 10 + 0.1 * 1 =
  // 9.1, drawn at 10. The reference c is read again after the next drawing, so drawing has to
  // refill the same curve object.
  Run.Photons(2 * kSlice + 5, 1, 1, 50);
  ASSERT_TRUE(Run.Feed());
  test::SaveRender(RenderView(V), "liveview_slidedecay");
  EXPECT_NEAR(c.GetY(50), 0.9 * 10 + 0.1 * 1 + 0.9, 1e-4);
  RenderIcon(V);
  // The icon curve shows the decay without the added 0.9.
  EXPECT_NEAR(V.Entries()[0]->IconCurve->GetY(50), 9.1, 1e-4);
  EXPECT_EQ(V.FWHMValues().size(), 1u);
}

TEST_F(LiveSlideDecayRun, OneMarkerIsSharedByThePlots) {
  Add(1, 0, 0, "a");
  Add(2, 1, 0, "b");
  V.Restart();
  // The plots and their markers are built by Restart, so the position is set after it.
  V.SetXMarkerPos(2e-9);
  EXPECT_DOUBLE_EQ(V.MainPlot(1)->GetMarkers(-1)->X(), 2e-9);
  EXPECT_DOUBLE_EQ(V.XMarkerPos(), 2e-9);
  int told = 0;
  V.OnMarkerChange = [&](TLiveViewBase*) { ++told; };
  TMarker* m0 = V.MainPlot(0)->GetMarkers(-1);
  m0->SetX(3e-9);
  V.MainPlot(0)->OnMarkerMove()(m0);
  EXPECT_EQ(told, 1);
  EXPECT_DOUBLE_EQ(V.MainPlot(1)->GetMarkers(-1)->X(), 3e-9);
  V.SetXMinValue(1e-9);
  V.SetXAutoMax(true);
  EXPECT_DOUBLE_EQ(V.XMinValue(), 1e-9);
  EXPECT_TRUE(V.XAutoMax());
}

TEST_F(LiveSlideDecayRun, ADoubleClickPutsTheMarkersOnTheRisingEdge) {
  Add(1, 0, 0, "a");
  Add(2, 1, 0, "b");
  V.Restart();
  TWheelPaintBox box(&V);
  box.resize(300, 200);
  box.show();
  struct Case {
    const char* name;
    uint32_t peakBin;
    // The marker belongs one bin before the peak, at 59 * 16 ps = 944 ps for bin 60. Bin 0 has no
    // bin before it, so the marker stays at 0.
    double marker;
  } cases[] = {{"a peak in bin 0", 0, 0.0}, {"a peak in bin 60", 60, 59 * 16e-12}};
  uint64_t t = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The peak is the largest count of its slice and above what is left of the last case; a
    // photon of the channel in the next slice ages it into the decay.
    Run.Photons(t, 5000, 1, c.peakBin).Photons(t + 6000, 100, 1, c.peakBin + 3);
    // A slice is 1000000 tags long, so this photon falls in the next one. In the second case bin
    // 60 gets 0.1 * 5000 = 500, while the 500 of bin 0 has faded over two slices to 500 * 0.9 *
    // 0.9 = 405, so the new peak wins.
    Run.Photons(t + 1000000, 1, 1, 4000);
    t += 2000000;
    ASSERT_TRUE(Run.Feed());
    RenderView(V);
    QTest::mouseDClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    EXPECT_NEAR(V.MainPlot(0)->GetMarkers(-1)->X(), c.marker, 1e-15);
    // Channel 2 has no photons, yet the marker of its plot follows the edge found in the first.
    EXPECT_NEAR(V.MainPlot(1)->GetMarkers(-1)->X(), c.marker, 1e-15);
  }
  box.hide();
}

// ---- templates ----

TEST(CountRateTemplate, SumChannelsIsStoredPerEntry) {
  test::TTempFolder tmp;
  TSettingsManager settings(tmp.File("GUISettings.xml"));
  // The templates reach the settings through this shared pointer. It must be cleared before the
  // local settings object goes, which the last line of the test does once the template is
  // destroyed.
  SetPreLiveSettings(&settings);
  {
    TPreLiveCountRate e;
    // The tag and the name together form the section the entry is stored under, "Custom1_Rates",
    // so two entries do not share their values.
    e.SetChooserTag(1);
    e.SetLiveName("Rates");
    e.SetIsTemplate(false);
    e.CreateConfigFrames();
    ASSERT_NE(e.SumChannelsFrame(), nullptr);
    EXPECT_FALSE(e.GetSumChannels());
    e.show();
    QTest::mouseClick(e.SumChannelsFrame()->CheckBox(), Qt::LeftButton);
    EXPECT_TRUE(e.GetSumChannels());
    e.StoreSettings();
    EXPECT_NE(settings.GetSettingsHandle("Custom1_Rates", "SumChannels"), kNoSetting);
    // The reset changes the shown value only: the stored one survives and comes back with
    // RestoreSettings.
    e.ResetSettings();
    EXPECT_FALSE(e.GetSumChannels());
    e.RestoreSettings();
    EXPECT_TRUE(e.GetSumChannels());
    e.DestroyConfigFrames();
    // Without its frames the template answers false, although true was restored just before.
    EXPECT_FALSE(e.GetSumChannels());
  }
  SetPreLiveSettings(nullptr);
}

TEST(FrameTraceTemplate, HasNoChannelToClearAndExportsText) {
  TPreLiveFrameIntTrace e;
  EXPECT_FALSE(e.ClearButton()->isEnabled());
  // The text export is reported only after the entry has stopped being a template and its frames
  // exist.
  EXPECT_FALSE(e.HasASCIIExport());
  e.SetIsTemplate(false);
  e.CreateConfigFrames();
  EXPECT_TRUE(e.HasASCIIExport());
  EXPECT_EQ(e.ClassName(), "TPreLiveFrameIntTrace");
}

}  // namespace
}  // namespace vsk
