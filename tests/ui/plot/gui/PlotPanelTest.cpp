// The plot panel on the offscreen platform, driven by real mouse events: what it paints, the
// caption, the status texts under the pointer, the split cursors over markers, clicks, wheel zoom,
// middle-button panning within the axes' ranges, and the popup menu built from definitions.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include <cmath>
#include <string>
#include <vector>

#include "tests/ui/plot/gui/PlotPanelTest.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {
namespace {

using test::PlotPanelTest;

// Drives panels with synthetic mouse and wheel events and reads back what changed. A test that
// needs a data point's pixel fills the plot, calls Rescale and then Repaint before it asks At,
// since the grid takes over the axis range when it is drawn. Pointer events end up in GridOver,
// MarkerOver, the cursor and two status bars with texts as PlotValueText writes them; wheel and
// middle button change the plot's zoom limits; menu entries built by ExtendMenu hand their tag to
// the plot, where THookPlot records it.
constexpr TColor kBlue = 0xFF0000;

// --- value texts ---------------------------------------------------------------------------

TEST(PlotValueText, DividesByThePrefixAndWritesItsSymbolOrPowerOfTen) {
  // The value is divided by the prefix and written with two decimals: 1500 with pfKilo gives 1.50,
  // and as there is no unit to carry a symbol, the power of ten follows. With neither prefix nor
  // unit the separating blank still stays, as in "0.00 "; NaN keeps its unit.
  const struct {
    double Value;
    TPrefix Prefix;
    const char* Unit;
    const char* Text;
  } cases[] = {{3e-9, pfNano, "s", "3.00 ns"},
               {1500, pfNone, "Cnts", "1500.00 Cnts"},
               {1500, pfKilo, "", "1.50 10^3"},
               {2.5e-6, pfMikro, "m", "2.50 \xC2\xB5m"},
               {-0.004, pfMilli, "V", "-4.00 mV"},
               {0.0049, pfNone, "", "0.00 "},
               {4.2e-12, pfPico, "", "4.20 10^-12"},
               {1e19, pfExa, "Hz", "10.00 EHz"},
               {std::nan(""), pfNone, "Cnts", "NAN Cnts"}};
  for (const auto& c : cases) EXPECT_EQ(PlotValueText(c.Value, c.Prefix, c.Unit), c.Text) << c.Text;
}

// --- painting and caption --------------------------------------------------------------------

TEST_F(PlotPanelTest, PaintsThePlotsBufferAndAnOptionalCaptionAboveIt) {
  TVMRPlotPanel* panel = NewPanel<TSimple>(400, 300);
  auto* plot = PlotOf<TSimple>(panel);
  plot->NewCurve(kBlue, "C", nullptr)->Update(std::vector<double>{0, 1}, std::vector<double>{0, 1});
  plot->Rescale();
  panel->Repaint();
  EXPECT_EQ(plot->DrawRect(), (TPlotRect{0, 0, 400, 300}));
  const QImage shown = test::Grab(*panel);
  EXPECT_EQ(shown, plot->DBBmp().convertToFormat(QImage::Format_RGB32));

  panel->SetCaption("  Decay A ");
  const int32_t top = plot->DrawRect().Top;
  // The caption strip is 1.2 font heights, rounded: a height of 16 pixels gives 19.2 and so 19.
  EXPECT_EQ(top, std::lround(1.2 * QFontMetrics(panel->font()).height()));
  EXPECT_EQ(plot->DrawRect(), (TPlotRect{0, top, 400, 300}));
  EXPECT_EQ(plot->Grid()->Name(), "  Decay A ");  // the caption names the main grid
  const QImage captioned = test::Grab(*panel);
  test::SaveRender(captioned, "PlotPanel_Caption");
  const QRect row(0, 0, 400, top);
  const QRect text = test::BoundsOf(captioned.copy(row), StyleColors().ButtonFont);
  ASSERT_FALSE(text.isNull());
  EXPECT_NEAR(text.center().x(), 200, 4);  // centred
  EXPECT_EQ(captioned.copy(0, top, 400, 300 - top), plot->DBBmp().convertToFormat(QImage::Format_RGB32));
  // A blank caption, or captions switched off, give the plot the whole panel again.
  panel->SetCaption("   ");
  // Blanks alone count as no caption, though the blanks around a real text are kept in the grid's
  // name.
  EXPECT_EQ(plot->DrawRect().Top, 0);
  panel->SetCaption("Decay");
  panel->SetShowCaption(false);
  EXPECT_EQ(plot->DrawRect().Top, 0);
}

// --- the pointer ---------------------------------------------------------------------------

class PlotPanelPointer : public PlotPanelTest {
 protected:
  void SetUp() override {
    PlotPanelTest::SetUp();
    Panel = NewPanel<TTCSPCPlot>();
    Plot = PlotOf<TTCSPCPlot>(Panel);
    Panel->SetCaption("Decay A");  // the plot starts below the caption
    TCurve* c = Plot->NewCurve(kBlue, "Decay", nullptr);
    // The gap from 3 to 8 ns leaves room for markers at 6 and 7 ns and for a free spot at 4.5 ns,
    // away from the data points.
    c->Update(std::vector<double>{0, 1e-9, 2e-9, 3e-9, 8e-9}, std::vector<double>{10, 20, 50, 1500, 30});
    Plot->Rescale();
    Panel->Repaint();
  }
  TVMRPlotPanel* Panel = nullptr;
  TTCSPCPlot* Plot = nullptr;
};

TEST_F(PlotPanelPointer, ReadsOutThePointerAndTheDataPointUnderIt) {
  // The pointer sits one pixel right of the point and two below it, so the data bar must snap to
  // exactly 3.00 ns and 1500 while the screen bar shows the pointer's own coordinates.
  const QPoint p = At(Panel, Plot->Grid(), 3e-9, 1500) + QPoint(1, 2);
  EXPECT_FALSE(Panel->StatusBarHolder()->isVisible());
  QTest::mouseMove(Panel, p);
  EXPECT_EQ(Panel->GridOver(), Plot->Grid());
  const TPlotStatusBar& data = *Panel->StatusBarData();
  const TPlotStatusBar& screen = *Panel->StatusBarScreen();
  // Over a curve both bars have the same layout: 0 holds a name, 1 and 3 the titles of the x and y
  // axes, 2 and 4 the matching values.
  EXPECT_EQ(data.PanelText(0), "Decay:");
  EXPECT_EQ(data.PanelText(2), "3.00 ns");
  EXPECT_EQ(data.PanelText(4), "1500.00 Cnts");
  EXPECT_EQ(screen.PanelText(0), "Pointer Position:");
  EXPECT_EQ(screen.PanelText(2).toStdString(), PlotValueText(Panel->ScreenX(), pfNano, "s"));
  EXPECT_EQ(screen.PanelText(4).toStdString(), PlotValueText(Panel->ScreenY(), pfNone, "Cnts"));
  EXPECT_NEAR(Panel->ScreenX(), 3e-9, 0.2e-9);
  // The axes' titles, two characters of the font's point size a letter wide.
  const int points = Panel->font().pointSize();
  for (const TPlotStatusBar* bar : {&screen, &data}) {
    EXPECT_EQ(bar->PanelText(1), "Time");
    EXPECT_EQ(bar->PanelWidth(1), 2 * points * 4);
    EXPECT_EQ(bar->PanelText(3), "Int.");
  }
  EXPECT_TRUE(Panel->StatusBarHolder()->isVisible());
  EXPECT_EQ(Panel->StatusBarHolder()->geometry().bottom(), Panel->height() - 1);
  // The point found is marked red on the screen.
  Plot->SetChiSquare(1.234);
  Plot->Redraw();
  const QImage shown = test::Grab(*Panel);
  test::SaveRender(shown, "PlotPanel_Pointer");
  const QPoint mark = At(Panel, Plot->Grid(), 3e-9, 1500);
  EXPECT_GE(test::CountPixels(shown, QRect(mark - QPoint(3, 3), QSize(7, 7)), clRed), 6);

  // Over the residuals grid its own axis reads out.
  QTest::mouseMove(Panel, At(Panel, Plot->ResidsGrid(), 5e-9, 0));
  EXPECT_EQ(Panel->GridOver(), Plot->ResidsGrid());
  EXPECT_EQ(screen.PanelText(3), "Resds.");
  EXPECT_EQ(screen.PanelText(4).toStdString(), PlotValueText(Panel->ScreenY(), pfNone, "stDev"));

  // Off the grids and out of the panel the status bar goes.
  QTest::mouseMove(Panel, QPoint(2, 2));
  EXPECT_EQ(Panel->GridOver(), nullptr);
  EXPECT_FALSE(Panel->StatusBarHolder()->isVisible());
  // Back onto the point first, so that the bar is visible again and the leave event alone must
  // hide it.
  QTest::mouseMove(Panel, p);
  EXPECT_TRUE(Panel->StatusBarHolder()->isVisible());
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(Panel, &leave);
  EXPECT_FALSE(Panel->StatusBarHolder()->isVisible());
}

TEST_F(PlotPanelPointer, ALivePanelUpdatesTheTextsButNeverRedrawsOrShowsTheStatusBar) {
  Panel->SetIsLive(true);
  // A deep copy, so painting in the plot's buffer cannot alter the reference. The comparison below
  // also shows that no red mark was drawn for the point found.
  const QImage before = Plot->DBBmp().copy();
  QTest::mouseMove(Panel, At(Panel, Plot->Grid(), 3e-9, 1500));
  EXPECT_EQ(Panel->StatusBarData()->PanelText(2), "3.00 ns");
  EXPECT_FALSE(Panel->StatusBarHolder()->isVisible());
  EXPECT_EQ(Plot->DBBmp(), before);
  // Nor does the wheel zoom it.
  test::Wheel(Panel, At(Panel, Plot->Grid(), 3e-9, 1500), 1);
  EXPECT_DOUBLE_EQ(Plot->XZoomMax(), Plot->XMax());
}

TEST_F(PlotPanelPointer, AHiddenStatusBarNeverShows) {
  Panel->SetHideStatusBar(true);
  QTest::mouseMove(Panel, At(Panel, Plot->Grid(), 3e-9, 1500));
  EXPECT_EQ(Panel->StatusBarData()->PanelText(4), "1500.00 Cnts");
  EXPECT_FALSE(Panel->StatusBarHolder()->isVisible());
  // No mouse move follows, so the panel must remember while hidden that the bar is due.
  Panel->SetHideStatusBar(false);  // shown at once
  EXPECT_TRUE(Panel->StatusBarHolder()->isVisible());
}

TEST_F(PlotPanelPointer, MovableMarkersSplitTheCursor) {
  TMarker* vertical = Plot->NewMarker(1);
  vertical->SetIsVertical(true);
  vertical->SetX(6e-9);
  vertical->SetVisible(true);
  vertical->SetIsMovable(true);
  TMarker* horizontal = Plot->NewMarker(2);
  horizontal->SetY(100);
  horizontal->SetVisible(true);
  horizontal->SetIsMovable(true);
  // Left immovable: MarkerOver still reports it, but the cursor stays an arrow, because the split
  // shapes are for markers that can be moved.
  TMarker* fixed = Plot->NewMarker(3);
  fixed->SetIsVertical(true);
  fixed->SetX(7e-9);
  fixed->SetVisible(true);
  Panel->Repaint();
  const struct {
    QPoint At;
    Qt::CursorShape Shape;
    TMarker* Over;
  } cases[] = {{At(Panel, Plot->Grid(), 6e-9, 5), Qt::SplitHCursor, vertical},
               {At(Panel, Plot->Grid(), 4.5e-9, 100), Qt::SplitVCursor, horizontal},
               {At(Panel, Plot->Grid(), 7e-9, 5), Qt::ArrowCursor, fixed},
               {At(Panel, Plot->Grid(), 4.5e-9, 5), Qt::ArrowCursor, nullptr}};
  // The order matters: the fixed marker follows two movable ones and must bring the arrow back,
  // and the free spot at the end must clear MarkerOver.
  for (const auto& c : cases) {
    QTest::mouseMove(Panel, c.At);
    EXPECT_EQ(Panel->MarkerOver(), c.Over);
    EXPECT_EQ(Panel->cursor().shape(), c.Shape);
  }
}

TEST_F(PlotPanelTest, AFieldUnderThePointerShowsItsEvents) {
  TVMRPlotPanel* panel = NewPanel<TSimple>();
  auto* plot = PlotOf<TSimple>(panel);
  plot->SetXUnit("m");
  plot->SetXPrefix(pfMikro);
  // All four cells hold 7, so the read-out is the same whichever of them the pixel at (1, 1) falls
  // into.
  plot->NewField(kBlue, "Counts", nullptr)->Update(TPlotField{{7, 7}, {7, 7}}, 0, 2, 0, 2, 0);
  plot->Rescale();
  panel->Repaint();
  QTest::mouseMove(panel, At(panel, plot->Grid(), 1, 1));
  const TPlotStatusBar& data = *panel->StatusBarData();
  EXPECT_EQ(data.PanelText(0), "Counts:");
  EXPECT_EQ(data.PanelText(1), "Events");
  EXPECT_EQ(data.PanelWidth(1), 12 * panel->font().pointSize());
  // The count has no unit and no prefix; the micrometres of the x axis must not leak into it, and
  // the trailing blank is the one PlotValueText leaves.
  EXPECT_EQ(data.PanelText(2), "7.00 ");
  EXPECT_EQ(data.PanelText(3), "");
  EXPECT_EQ(data.PanelText(4), "");
}

// --- clicks --------------------------------------------------------------------------------

// A plot that records what the panel hands it.
class THookPlot : public TSimple {
 public:
  THookPlot(const TPlotRect& r, TInvalidateEvent invalidate) : TSimple(r, std::move(invalidate)) {
    // Set in the constructor because the panel's popup menu holds these entries as soon as
    // NewPanel returns. \r separates them; o_ marks a radio entry and x_ a check entry.
    FContextMenuEntries = "Reset zoom\ro_Linear\ro_Log\rx_Grid";
  }
  // The overrides only record and do not call TSimple, so a test sees exactly what the panel
  // passes on, in order.
  void PerformClick() override { Calls.push_back("click"); }
  void ProcessContextMenu(int32_t tag) override { Calls.push_back("menu " + std::to_string(tag)); }
  void ProcessMouseLeftDown(int32_t x, int32_t y, double, double) override {
    Calls.push_back("down " + std::to_string(x) + "," + std::to_string(y));
  }
  void ProcessMouseLeftUp(int32_t x, int32_t y, double, double) override {
    Calls.push_back("up " + std::to_string(x) + "," + std::to_string(y));
  }
  void ProcessMouseLeave() override { Calls.push_back("leave"); }
  std::vector<std::string> Calls;
};

TEST_F(PlotPanelTest, ClicksReachThePlotAndDoubleClicksTheGrid) {
  TVMRPlotPanel* panel = NewPanel<THookPlot>();
  auto* plot = PlotOf<THookPlot>(panel);
  panel->SetCaption("Hooks");
  int doubles = 0;
  plot->Grid()->SetOnDblClick([&](TPlotClientRect* sender) {
    EXPECT_EQ(sender, plot->Grid());
    ++doubles;
  });
  const QPoint p(250, 150);
  QTest::mouseMove(panel, p);
  QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, p);
  EXPECT_EQ(plot->Calls, std::vector<std::string>{"click"});
  EXPECT_TRUE(panel->hasFocus());
  QTest::mouseDClick(panel, Qt::LeftButton, Qt::NoModifier, p);
  EXPECT_EQ(doubles, 1);

  // While the plot blocks data grabbing the left button goes to its hooks, y within the plot.
  plot->Calls.clear();
  plot->SetBlockDataGrabbing(true);
  QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, p);
  QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, p);
  // Only y is shifted, by the caption strip: with a top of 19 the point (250, 150) is handed on as
  // 250,131.
  const std::string at = std::to_string(p.x()) + "," + std::to_string(p.y() - plot->DrawRect().Top);
  EXPECT_EQ(plot->Calls, (std::vector<std::string>{"down " + at, "up " + at, "click"}));
}

// --- wheel and panning ---------------------------------------------------------------------

// A plot of the class with a curve over 0 … 100 in both directions, without margins.
template <class TPlot>
TPlot* Square(TVMRPlotPanel* panel) {
  auto* plot = dynamic_cast<TPlot*>(panel->VMRPlot());
  // Tight scaling has to be on before Rescale, which then sets the range to exactly 0 to 100; the
  // zoom and pan tests compute their expected limits from these two numbers.
  plot->SetTightScalingX(true);
  plot->SetTightScalingY(true);
  plot->NewCurve(kBlue, "Line", nullptr)->Update(std::vector<double>{0, 100}, std::vector<double>{0, 100});
  plot->Rescale();
  panel->Repaint();
  return plot;
}

TEST_F(PlotPanelTest, TheWheelZoomsAroundThePointer) {
  TVMRPlotPanel* panel = NewPanel<TSimple>();
  auto* plot = Square<TSimple>(panel);
  int zoomed = 0;
  panel->SetOnZoomed([&](QObject* sender) {
    EXPECT_EQ(sender, panel);
    ++zoomed;
  });
  // An off-centre point makes the two sides shrink differently. Around (25, 75) the x limits
  // become 25 - 25 / 1.3 = 5.77 and 25 + 75 / 1.3 = 82.69, and the value under the pointer stays
  // put.
  const QPoint p = At(panel, plot->Grid(), 25, 75);
  QTest::mouseMove(panel, p);
  const double cx = panel->ScreenX(), cy = panel->ScreenY();
  test::Wheel(panel, p, 1);
  EXPECT_EQ(zoomed, 1);
  EXPECT_NEAR(plot->XZoomMin(), cx - cx / 1.3, 1e-9);
  EXPECT_NEAR(plot->XZoomMax(), cx + (100 - cx) / 1.3, 1e-9);
  EXPECT_NEAR(plot->YZoomMin(), cy - cy / 1.3, 1e-9);
  EXPECT_NEAR(plot->YZoomMax(), cy + (100 - cy) / 1.3, 1e-9);
  EXPECT_EQ(plot->Grid()->XMax(), plot->XZoomMax());  // redrawn with the new range
  test::Wheel(panel, p, -1);
  EXPECT_EQ(zoomed, 2);
  EXPECT_NEAR(plot->XZoomMax() - plot->XZoomMin(), 100, 1e-6);  // back out, held by the range
}

TEST_F(PlotPanelTest, OverATimeTraceTheWheelZoomsOnlyXForward) {
  TVMRPlotPanel* panel = NewPanel<TTimeTrace>();
  auto* plot = Square<TTimeTrace>(panel);
  const QPoint p = At(panel, plot->Grid(), 50, 50);
  QTest::mouseMove(panel, p);
  test::Wheel(panel, p, 1);
  EXPECT_LT(plot->XZoomMax() - plot->XZoomMin(), 80);
  EXPECT_EQ(plot->YZoomMin(), 0);
  EXPECT_EQ(plot->YZoomMax(), 100);
  // Y was left at its full range, so it is narrowed by hand to give the backward notch something
  // to widen.
  plot->SetYZoomMin(40);
  plot->SetYZoomMax(60);
  test::Wheel(panel, p, -1);  // backward zooms both
  EXPECT_GT(plot->YZoomMax() - plot->YZoomMin(), 20);
  EXPECT_NEAR(plot->XZoomMax() - plot->XZoomMin(), 100, 1e-6);
}

TEST_F(PlotPanelTest, TheMiddleButtonPansWithinTheAxisRanges) {
  TVMRPlotPanel* panel = NewPanel<TSimple>();
  auto* plot = Square<TSimple>(panel);
  plot->SetXZoomMin(40);
  plot->SetXZoomMax(60);
  plot->SetYZoomMin(40);
  plot->SetYZoomMax(60);
  panel->Repaint();
  int moved = 0;
  panel->SetOnGraphMoved([&](QObject*) { ++moved; });
  const TCoordinateGrid* grid = plot->Grid();
  const QPoint start = At(panel, grid, 50, 50);
  QTest::mouseMove(panel, start);
  QTest::mousePress(panel, Qt::MiddleButton, Qt::NoModifier, start);
  ASSERT_TRUE(panel->IsMiddleDown());
  // A few pixels right and up move the view left and down by as much data.
  const double dx = grid->ScreenToX(start.x()) - grid->ScreenToX(start.x() + 30);
  const double dy = grid->ScreenToY(start.y()) - grid->ScreenToY(start.y() - 20);
  QTest::mouseMove(panel, start + QPoint(30, -20));
  EXPECT_EQ(moved, 1);
  EXPECT_NEAR(plot->XZoomMin(), 40 + dx, 1e-4);
  EXPECT_NEAR(plot->XZoomMax(), 60 + dx, 1e-4);
  EXPECT_NEAR(plot->YZoomMin(), 40 + dy, 1e-4);
  EXPECT_NEAR(plot->YZoomMax(), 60 + dy, 1e-4);
  // Far beyond either end the view stops at the axis' range.
  for (const QPoint far : {QPoint(2000, -2000), QPoint(-2000, 2000)}) {
    // The button is still down and the offset counts from the same start, so the second target
    // crosses the whole range in one move.
    QTest::mouseMove(panel, start + far);
    // Right and up moves the view towards the small values, left and down towards the large.
    const float lo = far.x() > 0 ? 0.f : 80.f;
    EXPECT_FLOAT_EQ(static_cast<float>(plot->XZoomMin()), lo);
    EXPECT_FLOAT_EQ(static_cast<float>(plot->XZoomMax()), lo + 20);
    EXPECT_FLOAT_EQ(static_cast<float>(plot->YZoomMin()), lo);
    EXPECT_FLOAT_EQ(static_cast<float>(plot->YZoomMax()), lo + 20);
  }
  QTest::mouseRelease(panel, Qt::MiddleButton, Qt::NoModifier, start);
  EXPECT_FALSE(panel->IsMiddleDown());
  // After the release a move must not raise OnGraphMoved, yet it has to find the grid under the
  // pointer again.
  const int steps = moved;
  QTest::mouseMove(panel, start + QPoint(5, 5));  // a plain move again
  EXPECT_EQ(moved, steps);
  EXPECT_EQ(panel->GridOver(), grid);
}

// --- menus ---------------------------------------------------------------------------------

// Each entry of a menu as "caption tag g<group>", with "radio", "check" and "on" where they apply;
// separators as "-".
std::vector<std::string> Described(const QMenu& menu) {
  std::vector<std::string> out;
  for (const QAction* a : menu.actions()) {
    if (a->isSeparator()) {
      out.push_back(a->isVisible() ? "-" : "(-)");
      continue;
    }
    std::string s = a->text().toStdString() + " " + std::to_string(a->data().toInt()) + " g" +
                    std::to_string(MenuGroupIndex(*a));
    if (a->actionGroup()) s += " radio";
    if (a->isCheckable() && !a->actionGroup()) s += " check";
    if (a->isChecked()) s += " on";
    if (!a->isVisible()) s = "(" + s + ")";
    out.push_back(s);
  }
  return out;
}

// One definition and the menu it must give. Result matches the highest group index in the rows
// that have groups, is 1 for a definition of plain entries only and 0 for an empty one.
struct TMenuCase {
  const char* Name;
  std::vector<std::string> Before;  // plain entries already in the menu
  std::string Definition;
  int32_t Result;
  std::vector<std::string> Menu;
};

class PlotMenu : public ::testing::TestWithParam<TMenuCase> {};

TEST_P(PlotMenu, BuildsEntriesTagsAndGroupsFromTheDefinition) {
  const TMenuCase& c = GetParam();
  QMenu menu;
  // Entries that were there first get the tag -1, which shows whether ExtendMenu rewrites them.
  // New tags start at the number of entries present, separators not counted: after One and Two the
  // first new one is 2.
  for (const std::string& b : c.Before) menu.addAction(QString::fromStdString(b))->setData(-1);
  EXPECT_EQ(ExtendMenu(menu, c.Definition, {}), c.Result);
  EXPECT_EQ(Described(menu), c.Menu);
}

// The first radio entry of a run is the one checked, even if it stands alone. In the row with
// quotes, \r between quote marks does not split, the marks stay in the text, and the empty entry
// between two \r uses up no tag, so the three entries get 0, 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Definitions, PlotMenu,
    ::testing::Values(
        TMenuCase{"RadiosThenCheck",
                  {},
                  "Reset zoom\ro_Linear\ro_Log\rx_Grid",
                  2,
                  {"Reset zoom 0 g0", "-", "Linear 1 g2 radio on", "Log 2 g2 radio", "Grid 3 g2 check"}},
        TMenuCase{"RadiosOpeningTheMenu", {}, "o_A\ro_B", 1, {"A 0 g1 radio on", "B 1 g1 radio"}},
        TMenuCase{"ChecksAfterAPlainEntry",
                  {},
                  "P\rx_A\rx_B",
                  3,
                  {"P 0 g0", "-", "A 1 g2 check", "-", "B 2 g3 check"}},
        TMenuCase{
            "AfterExistingEntries",
            {"One", "Two"},
            "o_A\rPlain\ro_B",
            3,
            {"One -1 g0", "Two -1 g0", "-", "A 2 g2 radio on", "-", "Plain 3 g0", "-", "B 4 g3 radio on"}},
        TMenuCase{"QuotesKeepALineBreakAndEmptyEntriesGo",
                  {},
                  "\"two\rlines\"\r\r'it''s'\rlast",
                  1,
                  {"\"two\rlines\" 0 g0", "'it''s' 1 g0", "last 2 g0"}},
        TMenuCase{"Empty", {"One"}, "", 0, {"One -1 g0"}}),
    [](const ::testing::TestParamInfo<TMenuCase>& info) { return std::string(info.param.Name); });

TEST(PlotMenuClicks, OneHandlerServesAllEntriesElseEachItsOwn) {
  QMenu menu;
  std::vector<QObject*> all;
  // A single handler is used for both entries and gets the triggered action as sender. The second
  // call passes two handlers for three entries; they are matched by position and leave E without
  // one.
  ExtendMenu(menu, "A\rB", {[&](QObject* s) { all.push_back(s); }});
  std::vector<std::string> own;
  ExtendMenu(menu, "o_C\ro_D\rE",
             {[&](QObject*) { own.push_back("C"); }, [&](QObject*) { own.push_back("D"); }});
  // Position 2 is the separator in front of C, so C and D are items 3 and 4.
  const QList<QAction*> items = menu.actions();
  for (QAction* a : items) a->trigger();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], items[0]);
  EXPECT_EQ(all[1], items[1]);
  EXPECT_EQ(own, (std::vector<std::string>{"C", "D"}));  // E has none
  // The radio entries exclude each other.
  EXPECT_TRUE(items[4]->isChecked());  // D, triggered last
  EXPECT_FALSE(items[3]->isChecked());
}

TEST_F(PlotPanelTest, ThePanelsMenuHoldsThePlotsEntriesAndExport) {
  TVMRPlotPanel* panel = NewPanel<THookPlot>();
  auto* plot = PlotOf<THookPlot>(panel);
  QMenu& menu = *panel->PopupMenu();
  EXPECT_EQ(Described(menu),
            (std::vector<std::string>{"Reset zoom 0 g0", "-", "Linear 1 g2 radio on", "Log 2 g2 radio",
                                      "Grid 3 g2 check", "-", "Export... 0 g3"}));
  // Position 3 is Log, as the separator counts here but not in the tags, so the plot receives tag
  // 2.
  menu.actions()[3]->trigger();  // Log: checked on the way, then passed on
  menu.actions()[0]->trigger();
  EXPECT_EQ(plot->Calls, (std::vector<std::string>{"menu 2", "menu 0"}));
  EXPECT_TRUE(menu.actions()[3]->isChecked());
  plot->Calls.clear();
  panel->ResetPopupMenu(panel);
  EXPECT_EQ(plot->Calls, std::vector<std::string>{"menu 0"});
  // Without any handler "Export..." and its separator go.
  panel->SetOnExportBitmap(nullptr);
  // Bitmap was the only handler: THookPlot derives from TSimple, but that does not bring it the
  // text export.
  EXPECT_EQ(Described(menu).back(), "(Export... 0 g3)");
  EXPECT_EQ(Described(menu)[5], "(-)");
  panel->SetOnExportWJF([](QObject*) {});
  EXPECT_EQ(Described(menu).back(), "Export... 0 g3");
}

}  // namespace
}  // namespace vsk
