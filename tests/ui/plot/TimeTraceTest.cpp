// The time-trace plot: stacked traces with their axes and grids, raising and lowering their
// number (curves on a removed grid go with it), the gliding maxima, the band layout with and
// without axes, and the drop regions with their captions and events.
#include <gtest/gtest.h>

#include <QObject>
#include <QPainter>

#include <cmath>
#include <string>
#include <vector>

#include "tests/foundation/draw/RenderTest.h"
#include "tests/ui/plot/PlotTest.h"
#include "ui/plot/PlotCanvas.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {
namespace {

// Drives the time-trace plot without a window and reads back its axes, grids, curves and drop
// regions. Filled gives a curve the x values 0, 1, 2 and so on, with y scaled tightly. Tests of
// ranges call Rescale after the data changes, and tests of positions call Redraw or SetGeometry
// before they read a rectangle. The main trace owns grid 0 and an axis tagged -1, while stacked
// trace k owns grid k + 1 and an axis tagged k; this shift by one runs through the index
// arithmetic below.
TCurve* Filled(TCurve* curve, std::vector<double> y) {
  std::vector<double> x(y.size());
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
  // Lets the y axis end exactly on the smallest and largest value, which the expected limits in
  // the scaling tests rely on.
  curve->SetTightScalingY(true);
  curve->Update(x, y);
  return curve;
}

TEST(TimeTrace, StartsWithoutStackedTracesAndScalesXTightly) {
  TTimeTrace plot({0, 0, 400, 300}, nullptr);
  EXPECT_EQ(plot.NumStackedTraces(), 0);
  EXPECT_EQ(plot.Grids().size(), 1u);
  EXPECT_EQ(plot.YAxis()->Tag(), -1);
  EXPECT_TRUE(plot.TightScalingX());
  // A curve on the main grid takes over the plot's tight x flag; a stacked curve does not, as the
  // next test shows.
  EXPECT_TRUE(plot.NewCurve(clRed, "Rate", nullptr)->TightScalingX());
  plot.SetHasLogIntAxis(true);
  EXPECT_TRUE(plot.YIsLog());
}

TEST(TimeTrace, RaisingTheNumberKeepsTheFirstTraceAndAddsAxesLikeTheMainOne) {
  TTimeTrace plot({0, 0, 400, 300}, nullptr);
  plot.SetYTitle("Count rate");
  plot.SetYUnit("Hz");
  plot.SetYPrefix(pfKilo);
  plot.SetFontSize(12);
  // Raised in two steps, so that trace 0 already has its own title and maximum when traces 1 and 2
  // are added. Rebuilding all the traces on a raise would lose both.
  plot.SetNumStackedTraces(1);
  plot.SetStackedYTitle(0, "Channel A");
  plot.SetStackedYMax(0, 42);
  plot.SetNumStackedTraces(3);
  ASSERT_EQ(plot.Grids().size(), 4u);
  EXPECT_EQ(plot.StackedYTitle(0), "Channel A");
  EXPECT_EQ(plot.StackedYMax(0), 42);
  EXPECT_EQ(plot.StackedYAxis(0)->Tag(), 0);
  // Starts at 1 because only these traces came with the second raise and copy the main axis; trace
  // 0 was given a title of its own.
  for (int32_t k = 1; k < 3; ++k) {
    const TAxis* axis = plot.StackedYAxis(k);
    const TCoordinateGrid* grid = plot.StackedGrid(k);
    EXPECT_EQ(axis->Tag(), k);
    EXPECT_TRUE(axis->IsVertical());
    EXPECT_EQ(axis->Title(), "Count rate");
    EXPECT_EQ(axis->AxUnit(), "Hz");
    EXPECT_EQ(axis->Prefix(), pfKilo);
    EXPECT_EQ(axis->TicFontSize(), 12);
    // Names count from 1 while indices count from 0, so trace 1 is "Trace 2".
    EXPECT_EQ(grid->Name(), "Trace " + std::to_string(k + 1));
    EXPECT_EQ(grid->XAxis(), plot.XAxis());
    EXPECT_EQ(grid->YAxis(), axis);
    EXPECT_EQ(plot.Grids()[static_cast<size_t>(k) + 1].get(), grid);
  }
  // The main grid and the three stacked ones share a single x axis, which keeps a list of them;
  // lowering the number has to shorten that list too.
  EXPECT_EQ(plot.XAxis()->NumGrids(), 4);
  TCurve* c = plot.NewStackedCurve(2, clRed, "C", nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Client(), plot.StackedGrid(2));
  EXPECT_FALSE(c->TightScalingX());  // not the plot's flags
  TMarker* m = plot.NewStackedMarker(1, 7);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(plot.StackedGrid(1)->GetMarkers(7), m);
}

TEST(TimeTrace, LoweringTheNumberFreesTheCurvesAndMarkersOfTheRemovedGrids) {
  // Declared before the plot and therefore destroyed after it, so the log hook still has a live
  // target while the plot is torn down.
  test::TPlotLogCapture log;
  TTimeTrace plot({0, 0, 400, 300}, nullptr);
  plot.SetNumStackedTraces(3);
  Filled(plot.NewCurve(clRed, "Main", nullptr), {1, 2});
  Filled(plot.NewStackedCurve(0, clRed, "Kept", nullptr), {1, 5});
  Filled(plot.NewStackedCurve(1, clRed, "Gone 1", nullptr), {1, 6});
  Filled(plot.NewStackedCurve(2, clRed, "Gone 2", nullptr), {1, 7});
  plot.NewStackedMarker(2, 1)->SetVisible(true);
  // The pointer rests on the curve about to go.
  plot.Redraw();
  TMouseOver over;
  const TCoordinateGrid* g2 = plot.StackedGrid(2);
  // Aims at the data point (1, 7) of "Gone 2". The conversion to screen coordinates uses the
  // layout that the Redraw above has set.
  ASSERT_TRUE(plot.ProcessMouseOver(g2->XToScreen(1), g2->YToScreen(7), 0, over, false));
  ASSERT_NE(plot.Nearest(), nullptr);
  EXPECT_EQ(plot.Nearest()->Name(), "Gone 2");

  plot.SetNumStackedTraces(1);
  EXPECT_EQ(plot.NumStackedTraces(), 1);
  EXPECT_EQ(plot.Grids().size(), 2u);
  EXPECT_EQ(plot.XAxis()->NumGrids(), 2);
  ASSERT_EQ(plot.NumData(), 2);
  EXPECT_EQ(plot.Data()[0]->Name(), "Main");
  EXPECT_EQ(plot.Data()[1]->Name(), "Kept");
  // The plot remembers the curve under the pointer. If that were kept after the removal, it would
  // point to a freed curve.
  EXPECT_EQ(plot.Nearest(), nullptr);
  // Everything still works on what is left, and the removed traces are refused.
  plot.Rescale();
  plot.Redraw();
  // The kept curve holds 1 and 5, so tight scaling ends its axis at 5.
  EXPECT_DOUBLE_EQ(plot.StackedYMax(0), 5);
  EXPECT_EQ(plot.NewStackedCurve(1, clRed, "Late", nullptr), nullptr);
  // An index out of range reads as NaN, which cannot be mistaken for a real maximum.
  EXPECT_TRUE(std::isnan(plot.StackedYMax(2)));
  EXPECT_FALSE(log.Lines.empty());
  // A negative number acts as zero: the last stacked trace goes with its curve, and only "Main"
  // remains.
  plot.SetNumStackedTraces(-2);
  EXPECT_EQ(plot.NumStackedTraces(), 0);
  EXPECT_EQ(plot.NumData(), 1);
}

// --- scaling and gliding ---------------------------------------------------------------------

TEST(TimeTrace, StackedAxesFollowTheirOwnDataAndIgnoreTheirFixedFlags) {
  TTimeTrace plot({0, 0, 400, 300}, nullptr);
  plot.SetNumStackedTraces(2);
  plot.SetStackedYHasMaxFixed(0, true);
  plot.SetStackedYMaxFixed(0, 1000);
  Filled(plot.NewCurve(clRed, "Main", nullptr), {0, 10});
  Filled(plot.NewStackedCurve(0, clRed, "A", nullptr), {2, 8});
  Filled(plot.NewStackedCurve(0, clRed, "B", nullptr), {-1, 3});
  plot.Rescale();
  // The main axis sees its own curve only; the -1 of the stacked curve B does not reach it.
  EXPECT_EQ(plot.YMax(), 10);
  // Both curves of the trace count: the minimum is the smaller of 2 and -1, the maximum the larger
  // of 8 and 3.
  EXPECT_EQ(plot.StackedYAxis(0)->StoredAxMin(), -1);
  EXPECT_EQ(plot.StackedYAxis(0)->StoredAxMax(), 8);
  // The stored maximum stays 8 underneath, so the fixed flag changes what the getter reports and
  // not what Rescale has found.
  EXPECT_EQ(plot.StackedYMax(0), 1000);  // the fixed value reads through
  EXPECT_EQ(plot.StackedYZoomMax(0), 1000);
  EXPECT_EQ(plot.StackedYZoomMin(0), -1);
  EXPECT_EQ(plot.StackedYZoomMax(1), 0);  // no data: untouched
}

TEST(TimeTrace, AStackedMaximumGlidesUpAtOnceAndDownSlowly) {
  TTimeTrace plot({0, 0, 400, 300}, nullptr);
  plot.SetNumStackedTraces(1);
  plot.SetStackedYMax(0, 100);
  plot.SetHasGlidingMax(true);
  // Switching the gliding on sets the fixed flag of the stacked axis and starts from its present
  // maximum, here 100.
  EXPECT_TRUE(plot.StackedYHasMaxFixed(0));
  EXPECT_EQ(plot.StackedYMaxFixed(0), 100);
  TCurve* c = Filled(plot.NewStackedCurve(0, clRed, "A", nullptr), {0, 150});
  plot.Rescale();
  // 150 exceeds the held 100 and is taken over in one step, so a rising signal is not cut off.
  EXPECT_DOUBLE_EQ(plot.StackedYMaxFixed(0), 150);
  EXPECT_DOUBLE_EQ(plot.StackedYZoomMax(0), 150);
  Filled(c, {0, 50});
  plot.Rescale();
  // A lower maximum moves the held value by only 0.5 % of the difference at each Rescale: 150 -
  // 0.005 × 100 = 149.5.
  EXPECT_DOUBLE_EQ(plot.StackedYMaxFixed(0), 0.995 * 150 + 0.005 * 50);  // 149.5
  EXPECT_DOUBLE_EQ(plot.StackedYZoomMax(0), 149.5);
  plot.SetHasGlidingMax(false);
  EXPECT_FALSE(plot.StackedYHasMaxFixed(0));
}

TEST(TimeTrace, TheMainAxisFollowsTheDataWhileItsFixedMaximumRecordsTheGliding) {
  TTimeTrace plot({0, 0, 400, 300}, nullptr);
  plot.SetYMax(100);
  plot.SetHasGlidingMax(true);
  EXPECT_EQ(plot.YMaxFixed(), 100);
  // Unlike on a stacked axis, gliding leaves this flag alone, so the view keeps following the data
  // until the owner sets it.
  EXPECT_FALSE(plot.YHasMaxFixed());  // the owner's flag
  TCurve* c = Filled(plot.NewCurve(clRed, "Rate", nullptr), {0, 150});
  plot.Rescale();
  EXPECT_DOUBLE_EQ(plot.YMaxFixed(), 150);
  Filled(c, {0, 50});
  plot.Rescale();
  // Two values live side by side: the axis drops to 50 at once, while the fixed maximum glides.
  EXPECT_DOUBLE_EQ(plot.YMax(), 50);
  EXPECT_DOUBLE_EQ(plot.YZoomMax(), 50);
  EXPECT_DOUBLE_EQ(plot.YMaxFixed(), 149.5);
  // Fixed by the owner, the gliding value shows.
  plot.SetYHasMaxFixed(true);
  plot.Rescale();
  // Compared with the getter and not with 149.5, because the Rescale just above may have moved the
  // gliding value on.
  EXPECT_DOUBLE_EQ(plot.YZoomMax(), plot.YMaxFixed());
}

// --- layout --------------------------------------------------------------------------------

TEST(TimeTraceLayout, StacksTheTracesInEqualBandsBetweenTopOffsetAndXAxis) {
  const test::TFixedMetrics metrics;
  QImage img(400, 300, QImage::Format_RGB32);
  QPainter p(&img);
  TPlotCanvas canvas(p, &metrics);
  TTimeTrace plot({20, 10, 420, 310}, nullptr);
  plot.SetNumStackedTraces(2);
  const int32_t wx = plot.XAxis()->GetMinNecessaryWidth(canvas),
                wy = plot.YAxis()->GetMinNecessaryWidth(canvas);
  const int32_t ox = plot.XAxis()->GetMinNecessaryOffset(canvas),
                oy = plot.YAxis()->GetMinNecessaryOffset(canvas);
  // Three bands, the main trace and two stacked ones, share the height left by the x axis and the
  // top offset. The division rounds down, so up to two pixels stay unused above the x axis.
  const int32_t band = (300 - wx - oy) / 3;
  ASSERT_GT(band, 50);
  for (bool direct : {false, true}) {
    // Drawn directly, the rectangles include the plot's position (20, 10); otherwise they start at
    // the plot's own corner.
    const int32_t a = direct ? 20 : 0, b = direct ? 10 : 0;
    plot.SetGeometry(canvas, direct);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(plot.Grids()[static_cast<size_t>(i)]->DrawRect(),
                (TPlotRect{a + wy, b + oy + i * band, a + 400 - ox, b + oy + (i + 1) * band}))
          << i;
    }
    for (int32_t k = 0; k < 2; ++k) {
      EXPECT_TRUE(plot.StackedYAxis(k)->Visible());
      EXPECT_EQ(plot.StackedYAxis(k)->DrawRect(),
                (TPlotRect{a, b + oy + (k + 1) * band, a + wy, b + oy + (k + 2) * band}));
    }
    // The main y axis does not match its grid's band: it gets a third of the full height, 300 / 3
    // = 100, less the width of the x axis.
    EXPECT_EQ(plot.YAxis()->DrawRect(), (TPlotRect{a, b, a + wy, b + 100 - wx}));
    // The x axis runs to the right edge, while the grids stop ox pixels before it.
    EXPECT_EQ(plot.XAxis()->DrawRect(), (TPlotRect{a + wy, b + 300 - wx, a + 400, b + 300}));
  }
}

TEST(TimeTraceLayout, BelowTwoHundredPixelsOnlyTheMainTraceShowsInTheTopBand) {
  TTimeTrace plot({0, 0, 400, 300}, nullptr);
  plot.SetNumStackedTraces(2);
  constexpr TColor kGreen = 0x00FF00;
  Filled(plot.NewStackedCurve(1, kGreen, "Lower", nullptr), {0, 1, 0, 1});
  plot.Rescale();
  plot.Redraw();
  const TPlotRect lower = plot.StackedGrid(1)->DrawRect();
  // Shows that the green curve is visible at full size, so the zero count below means hidden and
  // not merely never drawn.
  EXPECT_GT(test::CountPixels(plot.DBBmp(), kGreen), 10);

  plot.SetDrawRect({0, 0, 400, 150});
  plot.Redraw();
  test::SaveRender(plot.DBBmp(), "TimeTrace_Small");
  // The band is still a third of the height, 150 / 3 = 50, and spans the full width because no
  // room is kept for axes.
  EXPECT_EQ(plot.Grid()->DrawRect(), (TPlotRect{0, 0, 400, 50}));
  EXPECT_EQ(plot.StackedGrid(1)->DrawRect(), lower);  // kept, but hidden
  EXPECT_FALSE(plot.StackedGrid(1)->Visible());
  EXPECT_FALSE(plot.StackedYAxis(0)->Visible());
  EXPECT_EQ(test::CountPixels(plot.DBBmp(), kGreen), 0);
  // Rows 51 to 149 are 99 rows, all in the panel colour, so nothing remains of the traces drawn
  // there before.
  EXPECT_EQ(test::CountPixels(plot.DBBmp(), QRect(0, 51, 400, 99), StyleColors().Panel), 400 * 99);
  // Hidden grids do not take the pointer.
  TMouseOver over;
  // The hidden grid still holds its old rectangle, so the hit test has to look at visibility and
  // not only at position.
  EXPECT_FALSE(plot.ProcessMouseOver(lower.Left + 5, lower.Top + 5, 0, over, false));

  plot.SetDrawRect({0, 0, 400, 300});
  plot.Redraw();
  EXPECT_TRUE(plot.StackedGrid(1)->Visible());
  EXPECT_GT(test::CountPixels(plot.DBBmp(), kGreen), 10);
}

// --- drop regions --------------------------------------------------------------------------

using test::TRegions;

TEST(TimeTraceDrops, OffersRegionsForROIsParametersAndFramesOverItsParts) {
  const test::TFixedMetrics metrics;
  TTimeTrace plot({10, 20, 410, 320}, nullptr);  // placed in the panel at (10, 20)
  plot.SetTextMetrics(&metrics);
  plot.SetNumStackedTraces(2);
  plot.Redraw();
  TRegions panel;
  panel.Regions.resize(3);  // whatever was there goes
  plot.UpdateDropTargets(panel);
  // After Redraw the rectangles are relative to the plot, but the panel expects its own
  // coordinates, so the plot's position is added.
  auto inPanel = [](const TPlotRect& r) {
    return TPlotRect{r.Left + 10, r.Top + 20, r.Right + 10, r.Bottom + 20};
  };
  // Three grids for ROIs, two stacked axes for parameters, the x axis for frames and the main y
  // axis for a new column, in this order. The indices below depend on it.
  ASSERT_EQ(panel.Regions.size(), 3u + 2u + 1u + 1u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(panel.Regions[i].Caption, "Drop: ROI");
    EXPECT_EQ(panel.Regions[i].Kind, pdkROI);
    EXPECT_EQ(panel.Regions[i].Rect, inPanel(plot.Grids()[i]->DrawRect()));
  }
  for (int32_t k = 0; k < 2; ++k) {
    const TPlotDropRegion& r = panel.Regions[3 + static_cast<size_t>(k)];
    TPlotRect right = inPanel(plot.StackedYAxis(k)->DrawRect());
    // Only the right half of a stacked axis takes the drop. With an odd width the spare pixel
    // belongs to it: 41 wide leaves 21.
    right.Left += right.Width() / 2;
    EXPECT_EQ(r.Caption, "Drop: add param.");
    EXPECT_EQ(r.Kind, pdkParam);
    EXPECT_EQ(r.Rect, right);
  }
  EXPECT_EQ(panel.Regions[5].Caption, "Drop: frames");
  EXPECT_EQ(panel.Regions[5].Kind, pdkFrame);
  EXPECT_EQ(panel.Regions[5].Rect, inPanel(plot.XAxis()->DrawRect()));
  TPlotRect left = inPanel(plot.YAxis()->DrawRect());
  // The main axis offers its left half instead, and there the halving rounds down: 41 wide gives
  // 20.
  left.Right = left.Left + left.Width() / 2;
  EXPECT_EQ(panel.Regions[6].Caption, "Drop: new column for param.");
  EXPECT_EQ(panel.Regions[6].Kind, pdkParam);
  EXPECT_EQ(panel.Regions[6].Rect, left);
}

TEST(TimeTraceDrops, AcceptsThroughTheOwnersEventsAndRefusesWithoutOne) {
  TTimeTrace plot({0, 0, 400, 300}, nullptr);
  plot.SetNumStackedTraces(1);
  plot.Redraw();
  TRegions panel;
  plot.UpdateDropTargets(panel);
  ASSERT_EQ(panel.Regions.size(), 5u);
  // Two ROI regions come first, for the main and the stacked grid, which puts the stacked axis at
  // index 2. The references hold as long as the list is not filled again.
  const TPlotDropRegion &roi = panel.Regions[0], &stacked = panel.Regions[2], &frames = panel.Regions[3],
                        &column = panel.Regions[4];
  QObject item;
  // Without a handler a region reports the drop as refused.
  for (const TPlotDropRegion* r : {&roi, &stacked, &frames, &column}) EXPECT_FALSE(r->Accept(&item));

  struct TCall {
    TPlotClientRect* Sender;
    QObject* Added;
    const char* Event;
  };
  std::vector<TCall> calls;
  auto recorder = [&calls](const char* name) {
    // The name is captured by value, since the recorder's parameter is gone when the drop happens;
    // the list is captured by reference and outlives the calls.
    return [&calls, name](TPlotClientRect* sender, QObject* added) {
      calls.push_back({sender, added, name});
    };
  };
  // Set after the regions were made: the regions ask at the drop.
  plot.SetOnDropParAccept(recorder("par"));
  plot.SetOnDropROIAccept(recorder("roi"));
  plot.SetOnDropFrameAccept(recorder("frame"));
  EXPECT_TRUE(stacked.Accept(&item));
  EXPECT_TRUE(column.Accept(&item));
  EXPECT_TRUE(roi.Accept(&item));
  // A null item is passed on to the frame event as well; the region does not refuse it.
  EXPECT_TRUE(frames.Accept(nullptr));
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_STREQ(calls[0].Event, "par");
  // Both parameter regions raise the same event, so the handler tells them apart by the sender:
  // tag 0 is the stacked trace, tag -1 the new column.
  EXPECT_EQ(calls[0].Sender, plot.StackedYAxis(0));
  EXPECT_EQ(static_cast<TAxis*>(calls[0].Sender)->Tag(), 0);
  EXPECT_EQ(calls[0].Added, &item);
  EXPECT_EQ(calls[1].Sender, plot.YAxis());
  EXPECT_EQ(static_cast<TAxis*>(calls[1].Sender)->Tag(), -1);
  EXPECT_STREQ(calls[2].Event, "roi");
  EXPECT_EQ(calls[2].Sender, &plot);
  EXPECT_STREQ(calls[3].Event, "frame");
  EXPECT_EQ(calls[3].Sender, &plot);
  // A trace removed before the drop refuses it.
  plot.SetNumStackedTraces(0);
  // The region outlives the axis it was made for, so it must find out at the drop that the trace
  // is gone. The unchanged count of 4 shows that the handler was not called.
  EXPECT_FALSE(stacked.Accept(&item));
  EXPECT_EQ(calls.size(), 4u);
}

}  // namespace
}  // namespace vsk
