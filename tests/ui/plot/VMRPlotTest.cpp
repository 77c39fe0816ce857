// The double-buffered plot: its buffer, the hooks the hosting panel calls, and the log hook.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QPainter>

#include "tests/foundation/draw/RenderTest.h"
#include "tests/ui/plot/PlotTest.h"
#include "ui/plot/PlotCanvas.h"
#include "ui/plot/VMRPlot.h"

namespace vsk {
namespace {

using test::PixelAt;

// Draws a red frame around its rectangle and remembers the calls.
class TFramePlot : public TVMRPlot {
 public:
  using TVMRPlot::TVMRPlot;
  void SetGeometry(TPlotCanvas&, bool DoDirectPaint) override { LastDirect = DoDirectPaint; }
  // Buffered drawing uses the buffer's own origin, direct drawing the plot's place on the host
  // canvas. For the rectangle {30, 40, 80, 70} the frame starts at (0, 0) in the buffer and at
  // (30, 40) on the host.
  void DoRedraw(TPlotCanvas& Canvas, bool DrawBuffered) override {
    SetGeometry(Canvas, !DrawBuffered);
    const int32_t a = DrawBuffered ? 0 : FDrawRect.Left, b = DrawBuffered ? 0 : FDrawRect.Top;
    Canvas.SetPen(clRed, 1);
    Canvas.SetBrushClear();
    // Right and bottom are exclusive: a 50 by 30 plot drawn at 0 has its last red pixels at column
    // 49 and row 29, which the pixel checks below rely on.
    Canvas.Rectangle({a, b, a + FDrawRect.Width(), b + FDrawRect.Height()});
    ++Redraws;
  }
  bool ProcessMouseOver(int32_t, int32_t, TShiftState, TMouseOver&, bool) override { return false; }
  void ProcessContextMenu(int32_t ItemTag) override { MenuTags.push_back(ItemTag); }

  bool LastDirect = false;
  int Redraws = 0;
  std::vector<int32_t> MenuTags;
};

struct TAxesCase {
  const char* Name;
  int32_t Width, Height;
  bool ForceNoAxes;
  bool Visible;
};

class VMRPlotAxes : public ::testing::TestWithParam<TAxesCase> {};

// The limit holds for both sides, so 199 in either one hides the axes. The rectangle is offset by
// (10, 20) so that a check on its right or bottom edge instead of its size would fail: the narrow
// case ends at x = 209.
TEST_P(VMRPlotAxes, ShowsAxesFrom200By200On) {
  const TAxesCase& c = GetParam();
  TFramePlot plot({10, 20, 10 + c.Width, 20 + c.Height}, nullptr);
  plot.SetForceNoAxis(c.ForceNoAxes);
  EXPECT_EQ(plot.IsAxesVisible(), c.Visible);
}

INSTANTIATE_TEST_SUITE_P(Sizes, VMRPlotAxes,
                         ::testing::Values(TAxesCase{"Narrow", 199, 300, false, false},
                                           TAxesCase{"Low", 300, 199, false, false},
                                           TAxesCase{"Smallest", 200, 200, false, true},
                                           TAxesCase{"Forced", 400, 300, true, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The coordinates start at -1000, outside the plot, and the buffer stays null until the first
// Redraw.
TEST(VMRPlot, ANewPlotHasNoPointAndAnEmptyBuffer) {
  TFramePlot plot({0, 0, 50, 40}, nullptr);
  EXPECT_EQ(plot.DataX(), -1000);
  EXPECT_EQ(plot.DataY(), -1000);
  EXPECT_EQ(plot.Nearest(), nullptr);
  EXPECT_TRUE(plot.DBBmp().isNull());
  EXPECT_TRUE(plot.Visible());
  EXPECT_TRUE(plot.ContextMenuEntries().empty());
}

TEST(VMRPlot, RedrawFillsTheBufferAndInvalidatesTheHost) {
  int invalidated = 0;
  TFramePlot plot({30, 40, 80, 70}, [&] { ++invalidated; });
  plot.Redraw();
  // Asserted rather than expected, because the pixel reads below need a buffer of this size. 80 -
  // 30 gives 50 columns, 70 - 40 gives 30 rows.
  ASSERT_EQ(plot.DBBmp().size(), QSize(50, 30));
  EXPECT_EQ(invalidated, 1);
  // Redraw passes DrawBuffered as true, and DoRedraw hands its inverse to SetGeometry.
  EXPECT_FALSE(plot.LastDirect);
  // The frame at the buffer's own origin, the panel colour inside.
  EXPECT_EQ(PixelAt(plot.DBBmp(), 0, 0), clRed);
  EXPECT_EQ(PixelAt(plot.DBBmp(), 49, 29), clRed);
  EXPECT_EQ(PixelAt(plot.DBBmp(), 25, 15), StyleColors().Panel);

  // A new rectangle is taken at the next redraw.
  plot.SetDrawRect({0, 0, 20, 10});
  // SetDrawRect leaves the buffer alone, so until the next Redraw its size can differ from the
  // rectangle's.
  EXPECT_EQ(plot.DBBmp().size(), QSize(50, 30));
  plot.Redraw();
  EXPECT_EQ(plot.DBBmp().size(), QSize(20, 10));
  EXPECT_EQ(invalidated, 2);
}

TEST(VMRPlot, RedrawWithoutAHostOnlyDraws) {
  TFramePlot plot({0, 0, 20, 20}, nullptr);
  plot.Redraw();
  EXPECT_EQ(plot.Redraws, 1);
  EXPECT_EQ(PixelAt(plot.DBBmp(), 0, 0), clRed);
}

TEST(VMRPlot, PaintCopiesTheBufferToTheRectangle) {
  TFramePlot plot({30, 40, 80, 70}, nullptr);
  plot.Redraw();
  const QImage screen = test::Render(100, 100, [&](QPainter& p) {
    TPlotCanvas canvas(p);
    plot.Paint(canvas);
  });
  // Both corners of the frame are checked from inside and outside: (79, 69) is its last pixel,
  // (80, 70) the first one Paint must leave untouched.
  EXPECT_EQ(PixelAt(screen, 30, 40), clRed);
  EXPECT_EQ(PixelAt(screen, 79, 69), clRed);
  EXPECT_EQ(PixelAt(screen, 29, 39), clWhite);
  EXPECT_EQ(PixelAt(screen, 80, 70), clWhite);
}

// DoRedraw is called without Redraw, so nothing creates the buffer and it is still null at the
// end. The frame lands at the rectangle's own position.
TEST(VMRPlot, ALiveViewDrawsStraightOntoItsBackBuffer) {
  TFramePlot plot({30, 40, 80, 70}, nullptr);
  const QImage back = test::Render(100, 100, [&](QPainter& p) {
    TPlotCanvas canvas(p);
    plot.DoRedraw(canvas, false);
  });
  EXPECT_TRUE(plot.LastDirect);
  EXPECT_EQ(PixelAt(back, 30, 40), clRed);
  EXPECT_TRUE(plot.DBBmp().isNull());
}

TEST(VMRPlot, DoubleClickNeedsAHandler) {
  TFramePlot plot({0, 0, 10, 10}, nullptr);
  EXPECT_FALSE(plot.ProcessDblClick());
  TPlotClientRect* sender = nullptr;
  plot.SetOnDblClick([&](TPlotClientRect* s) { sender = s; });
  EXPECT_TRUE(plot.ProcessDblClick());
  EXPECT_EQ(sender, &plot);
}

TEST(VMRPlot, ContextClicksCheckRadioEntriesFirst) {
  TFramePlot plot({0, 0, 10, 10}, nullptr);
  QActionGroup group(nullptr);
  group.setExclusive(true);
  QAction linear("Linear"), log("Log"), reset("Reset zoom");
  // Only the two checkable entries join the exclusive group, which makes them radio entries;
  // checking one unchecks the other. The reset entry stays outside as a plain command.
  for (QAction* a : {&linear, &log}) {
    a->setCheckable(true);
    group.addAction(a);
  }
  linear.setChecked(true);
  linear.setData(1);
  log.setData(2);
  // A tag of 0 is a valid one and has to reach ProcessContextMenu like the others.
  reset.setData(0);

  plot.ContextClick(&log);  // not yet checked: only checked
  EXPECT_TRUE(log.isChecked());
  EXPECT_FALSE(linear.isChecked());
  EXPECT_TRUE(plot.MenuTags.empty());

  // The entry is checked by now, so this click passes its tag 2 on, where the first click ended
  // after moving the check mark.
  plot.ContextClick(&log);    // checked radio entry
  plot.ContextClick(&reset);  // plain entry
  plot.ContextClick(&group);  // not a menu entry
  plot.ContextClick(nullptr);
  EXPECT_EQ(plot.MenuTags, (std::vector<int32_t>{2, 0}));
}

TEST(VMRPlot, TheBaseDeclinesDropsAndEmptiesTheDropRegions) {
  struct TPanel : IPlotDropTargets {
    int Cleared = 0;
    void ClearDropRegions() override { ++Cleared; }
    // The failure is recorded without stopping the test, so the count of clears is still checked.
    void AddDropRegion(TPlotDropRegion) override { ADD_FAILURE() << "the base adds no region"; }
  } panel;
  TFramePlot plot({0, 0, 10, 10}, nullptr);
  EXPECT_EQ(plot.Accept(5, 5, nullptr), asDecline);
  plot.UpdateDropTargets(panel);
  EXPECT_EQ(panel.Cleared, 1);
}

TEST(VMRPlot, PlotClassesMakePlotsOfTheirClass) {
  // The class is passed around as a callable that builds the plot. The cast below proves the
  // dynamic type, and the redraw proves that the callback was handed through.
  const TVMRPlotClass make = PlotClassOf<TFramePlot>();
  int invalidated = 0;
  std::unique_ptr<TVMRPlot> plot = make({0, 0, 30, 30}, [&] { ++invalidated; });
  ASSERT_NE(dynamic_cast<TFramePlot*>(plot.get()), nullptr);
  plot->Redraw();
  EXPECT_EQ(invalidated, 1);
}

TEST(PlotLog, DebugLinesReachTheHookAtLevelThree) {
  // Logged before the capture exists, so it is not among the captured lines and the count below
  // stays at 1.
  plotbox::LogDebug("nobody listens");  // without a hook nothing happens
  test::TPlotLogCapture log;
  plotbox::LogDebug("GPU queue ready");
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_EQ(log.Lines[0].Level, 3);
  EXPECT_EQ(log.Lines[0].Text, "GPU queue ready");
}

}  // namespace
}  // namespace vsk
