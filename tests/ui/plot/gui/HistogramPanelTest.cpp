// The histogram plot in its panel, driven by real mouse events: the ROI tools of the popup menu,
// the gestures that draw, add and cut shapes and the stored sets they leave, ranges and their
// clamping, lasso and contour rules, the menu's entries per cell, deleting the active set, the
// hatching on screen, and the panel's zoom feeding the cell threads.
#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "data/ROILoop.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/ui/plot/gui/PlotPanelTest.h"
#include "ui/plot/HistogramPlot.h"

namespace vsk {
namespace {

class HistogramPanelTest : public test::PlotPanelTest {
 protected:
  void SetUp() override {
    test::PlotPanelTest::SetUp();
    Panel = NewPanel<THistogramPlot>(600, 500);
    Plot = PlotOf<THistogramPlot>(Panel);
    ASSERT_NE(Plot, nullptr);
    Plot->SetNumYParam(1);
    for (TAxis* a : {Plot->GetXParamAxis(0), Plot->GetYParamAxis(0), Plot->XAxis(), Plot->YAxis()}) {
      a->SetAxMin(0);
      a->SetAxMax(100);
    }
    Plot->ResetZoom();
    Plot->SetOnROIChanged([this](TPlotClientRect*) { ++Changes; });
    Panel->Repaint();
  }
  void TearDown() override {
    // Threads started by the last drawing end with the plot.
    test::PlotPanelTest::TearDown();
  }

  QAction* Item(int32_t tag) {
    for (QAction* a : Panel->PopupMenu()->actions())
      if (!a->isSeparator() && a->data().toInt() == tag && MenuGroupIndex(*a) == 1) return a;
    return nullptr;
  }
  void Tool(int32_t tag) {
    QAction* item = Item(tag);
    ASSERT_NE(item, nullptr);
    item->trigger();
  }
  void Move(QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(Panel->mapToGlobal(p)), Qt::NoButton, buttons, mods);
    QCoreApplication::sendEvent(Panel, &e);
  }
  // Press at the first point, move through the others with the button held, release at the last.
  void Drag(const std::vector<QPoint>& path, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::mouseMove(Panel, path.front());
    QTest::mousePress(Panel, Qt::LeftButton, mods, path.front());
    for (size_t k = 1; k < path.size(); ++k) Move(path[k], Qt::LeftButton, mods);
    QTest::mouseRelease(Panel, Qt::LeftButton, mods, path.back());
  }
  QPoint Cell(double x, double y) { return At(Panel, Plot->Correl(0, 0), x, y); }
  QPoint MargX(double x, double y) { return At(Panel, Plot->MargX(0), x, y); }
  TROIElement* Entry(int32_t x, int32_t y) { return Plot->GetROIGrid(x, y)->Items(Plot->ActiveROIIdx()); }
  // Opens the popup menu over a point of the panel, lets the plot adjust it, then closes it.
  void Popup(QPoint at) {
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, Panel->mapToGlobal(at));
    QCoreApplication::sendEvent(Panel, &e);
    QCoreApplication::processEvents();
    Panel->PopupMenu()->hide();
  }
  std::vector<std::string> Enabled() {
    std::vector<std::string> names;
    for (QAction* a : Panel->PopupMenu()->actions())
      if (MenuGroupIndex(*a) == 1 && a->isEnabled() && a->isVisible())
        names.push_back(a->text().toStdString());
    return names;
  }

  TVMRPlotPanel* Panel = nullptr;
  THistogramPlot* Plot = nullptr;
  int32_t Changes = 0;
};

template <class T>
const T* As(const TROIElement* e) {
  return dynamic_cast<const T*>(e);
}

TEST_F(HistogramPanelTest, PlainShiftAndCtrlDragsBuildAComplexROIAndAPlainDragReplacesTheSet) {
  Tool(2);  // rectangle
  EXPECT_TRUE(Plot->BlockDataGrabbing());
  Drag({Cell(20, 20), Cell(30, 30), Cell(40, 40)});
  const auto* rect = As<TROIRectangle>(Entry(0, 0));
  ASSERT_NE(rect, nullptr);
  EXPECT_NEAR(rect->XMin(), 20, 0.5);
  EXPECT_NEAR(rect->XMax(), 40, 0.5);
  EXPECT_NEAR(rect->YMin(), 20, 0.5);
  EXPECT_NEAR(rect->YMax(), 40, 0.5);
  EXPECT_EQ(Changes, 1);

  Drag({Cell(60, 60), Cell(80, 80)}, Qt::ShiftModifier);
  const auto* complex = As<TComplexROI>(Entry(0, 0));
  ASSERT_NE(complex, nullptr);
  ASSERT_EQ(complex->ROIs().Count(), 2);
  EXPECT_FALSE(complex->ROIs().Items(1)->IsInverted());
  EXPECT_TRUE(complex->IsInROI(70, 70));

  Tool(3);  // ellipse, cutting a hole
  Drag({Cell(25, 25), Cell(35, 35)}, Qt::ControlModifier);
  ASSERT_EQ(complex->ROIs().Count(), 3);
  EXPECT_TRUE(As<TROIEllipse>(complex->ROIs().Items(2))->IsInverted());
  EXPECT_FALSE(complex->IsInROI(30, 30));
  EXPECT_TRUE(complex->IsInROI(21, 21));

  // A range on the marginal plot, then a plain drag replaces the set in every cell.
  Tool(1);
  Drag({MargX(10, 50), MargX(15, 50)}, Qt::ShiftModifier);
  ASSERT_NE(Entry(0, -1), nullptr);
  Tool(2);
  Drag({Cell(50, 50), Cell(55, 55)});
  EXPECT_NE(As<TROIRectangle>(Entry(0, 0)), nullptr);
  EXPECT_EQ(Entry(0, -1), nullptr);
  EXPECT_EQ(Changes, 5);
}

TEST_F(HistogramPanelTest, InOutlineModeShiftAndCtrlDragsReplaceTheCellsEntry) {
  Plot->SetROIDrawMode(rdmPhasor2Img);
  Tool(2);
  Drag({Cell(20, 20), Cell(40, 40)});
  Drag({Cell(60, 60), Cell(80, 80)}, Qt::ShiftModifier);
  const auto* rect = As<TROIRectangle>(Entry(0, 0));
  ASSERT_NE(rect, nullptr);
  EXPECT_NEAR(rect->XMin(), 60, 0.5);
  Drag({Cell(10, 10), Cell(30, 30)}, Qt::ControlModifier);
  rect = As<TROIRectangle>(Entry(0, 0));
  ASSERT_NE(rect, nullptr);
  EXPECT_FALSE(rect->IsInverted());  // stored as drawn, never as a cut
  EXPECT_NEAR(rect->XMax(), 30, 0.5);
}

TEST_F(HistogramPanelTest, RangesOrientByTheirCellAndDragAndClampToTheVisibleRange) {
  Tool(1);
  Drag({MargX(20, 50), MargX(30, 90)});
  const auto* marg = As<TROIRange>(Entry(0, -1));
  ASSERT_NE(marg, nullptr);
  EXPECT_FALSE(marg->IsVertical());  // on a marginal x plot always horizontal
  EXPECT_NEAR(marg->XMin(), 20, 0.5);
  EXPECT_NEAR(marg->XMax(), 30, 0.5);

  // 10 px right and 30 px down on a correlation cell: vertical.
  const QPoint start = Cell(50, 50);
  Drag({start, start + QPoint(5, 15), start + QPoint(10, 30)});
  const auto* vertical = As<TROIRange>(Entry(0, 0));
  ASSERT_NE(vertical, nullptr);
  EXPECT_TRUE(vertical->IsVertical());
  EXPECT_NEAR(vertical->XMax(), 50, 0.5);
  EXPECT_LT(vertical->XMin(), 50);

  // Released left of and above the cell: the x minimum and y maximum of its visible range.
  Tool(2);
  const TPlotRect r = Plot->Correl(0, 0)->DrawRect();
  Drag({Cell(50, 50), Cell(30, 70), QPoint(r.Left - 20, r.Top - 20 + Plot->DrawRect().Top)});
  const auto* clamped = As<TROIRectangle>(Entry(0, 0));
  ASSERT_NE(clamped, nullptr);
  EXPECT_DOUBLE_EQ(clamped->XMin(), 0);
  EXPECT_DOUBLE_EQ(clamped->YMax(), 100);
}

TEST_F(HistogramPanelTest, ALassoTakesOnePointPerMoveAndNeedsThreeDistinctPoints) {
  Tool(4);
  const QPoint p = Cell(50, 50);
  QTest::mouseMove(Panel, p);
  QTest::mouseClick(Panel, Qt::LeftButton, Qt::NoModifier, p);  // a click stores nothing
  EXPECT_FALSE(Plot->HasROI());
  Drag({p, Cell(60, 50)});  // one move: one point, closed onto itself, discarded
  EXPECT_FALSE(Plot->HasROI());
  EXPECT_EQ(Changes, 0);

  Drag({p, Cell(70, 50), Cell(70, 70), Cell(50, 70)});
  const auto* loop = As<TROILoop>(Entry(0, 0));
  ASSERT_NE(loop, nullptr);
  ASSERT_EQ(loop->NumLoopPoints(), 4);  // the three moves and the first again
  EXPECT_EQ(loop->GetPoints(3), loop->GetPoints(0));
  EXPECT_NEAR(loop->GetPoints(0).x1, 70, 0.5);
  EXPECT_TRUE(loop->IsInROI(65, 60));
  EXPECT_FALSE(loop->IsInROI(52, 52));
}

TEST_F(HistogramPanelTest, AContourDragTracesTheFieldsLevelLineThroughThePointer) {
  TField* field = Plot->NewCorrelogram(0, 0, 0x00FFFF, nullptr, 0);
  TPlotField raster(10, std::vector<float>(10, 0));
  for (int32_t i = 3; i <= 5; ++i)
    for (int32_t j = 3; j <= 5; ++j) raster[i][j] = 8;
  raster[4][6] = 1;  // the start cell: the level line runs around the block above 1
  ASSERT_TRUE(field->Update(raster, 0, 100, 0, 100, 0));
  Panel->Repaint();
  Tool(5);
  Drag({Cell(45, 65), Cell(45, 65) + QPoint(1, 0), Cell(45, 65)});
  const auto* loop = As<TROILoop>(Entry(0, 0));
  ASSERT_NE(loop, nullptr);
  EXPECT_GE(loop->NumLoopPoints(), 5);
  EXPECT_TRUE(loop->IsInROI(45, 45));
  EXPECT_FALSE(loop->IsInROI(15, 15));
}

TEST_F(HistogramPanelTest, ThePopupEnablesTheToolsThatFitTheCell) {
  Popup(MargX(50, 50));
  EXPECT_EQ(Enabled(),
            (std::vector<std::string>{"ROI Selection Off", "Range ROI", "Invert ROI", "Delete ROI(s)"}));
  Popup(Cell(50, 50));
  EXPECT_EQ(Enabled().size(), 8u);  // all but the hidden mask entry
  Plot->SetROIDrawMode(rdmPhasor2Img);
  Popup(Cell(50, 50));
  EXPECT_EQ(Enabled(), (std::vector<std::string>{"ROI Selection Off", "Range ROI", "Rectangle ROI",
                                                 "Ellipse ROI", "Contour ROI"}));
  Plot->SetROIDrawMode(rdmNormal);
  // A checked rectangle tool on a marginal plot falls back to off.
  Tool(2);
  Popup(MargX(50, 50));
  EXPECT_TRUE(Item(0)->isChecked());
  EXPECT_EQ(Plot->ROISelectionMode(), rsmNone);
  EXPECT_FALSE(Plot->BlockDataGrabbing());
  // The mask entry shows when asked for, named after what there is to do.
  Plot->SetShowPopupROIExport(true);
  Popup(Cell(50, 50));
  EXPECT_EQ(Item(8)->text().toStdString(), "Import ROI mask...");
  Plot->SetHidePopupROI(true);
  Popup(Cell(50, 50));
  EXPECT_TRUE(Enabled().empty());
}

TEST_F(HistogramPanelTest, DeleteRemovesTheActiveSetOnlyAndSwitchesTheToolOff) {
  Tool(2);
  Drag({Cell(20, 20), Cell(40, 40)});
  Plot->SetActiveROIIdx(1);
  Drag({Cell(60, 60), Cell(80, 80)});
  ASSERT_NE(Entry(0, 0), nullptr);
  Tool(7);
  EXPECT_EQ(Entry(0, 0), nullptr);
  EXPECT_NE(Plot->GetROIGrid(0, 0)->Items(0), nullptr);
  EXPECT_TRUE(Item(0)->isChecked());
  EXPECT_EQ(Plot->ROISelectionMode(), rsmNone);
  // Invert keeps the tool in use checked.
  Tool(2);
  Plot->SetActiveROIIdx(0);
  Tool(6);
  EXPECT_TRUE(Plot->GetROIGrid(0, 0)->Items(0)->IsInverted());
  EXPECT_TRUE(Item(2)->isChecked());
}

TEST_F(HistogramPanelTest, TheStoredROIShowsAsWhiteHatchingAndZoomingRefinesIt) {
  Tool(3);
  Drag({Cell(20, 20), Cell(50, 50), Cell(80, 80)});
  QCoreApplication::processEvents();
  const QImage shown = test::Grab(*Panel);
  test::SaveRender(shown, "HistogramPanel_Hatching");
  const TCoordinateGrid* g = Plot->Correl(0, 0);
  const int32_t top = Plot->DrawRect().Top;
  const QRect inside(g->XToScreen(45), g->YToScreen(55) + top, 10, 10);
  const QRect outside(g->XToScreen(5), g->YToScreen(95) + top, 10, 10);
  EXPECT_GT(test::CountPixels(shown, inside, clWhite), 10);  // two lines of a 5-pixel hatch
  EXPECT_EQ(test::CountPixels(shown, outside, clWhite), 0);

  // The wheel zooms the cell; its thread's finer map then replaces the stretched one.
  const QPoint edge = Cell(20, 50);
  QTest::mouseMove(Panel, edge);
  for (int k = 0; k < 6; ++k) test::Wheel(Panel, edge, 1);
  // Each wheel step starts a map of its own zoom: wait for the one of the last.
  const auto refined = [&] {
    const TROIBoolMap m = Plot->GetROIZoomBoolMaps(0, 0);
    return Plot->ROIsSync().GetCount() == 0 && m.Map.Columns() > 0 && !Plot->GetROIZoomReady(0, 0) &&
           std::abs(m.XMin - g->XMin()) <= 1e-9 && std::abs(m.XMax - g->XMax()) <= 1e-9;
  };
  EXPECT_TRUE(QTest::qWaitFor(refined, 600000)) << "the map of the last zoom never came";
  const TROIBoolMap zoom = Plot->GetROIZoomBoolMaps(0, 0);
  ASSERT_GT(zoom.Map.Columns(), 0);
  EXPECT_NEAR(zoom.XMin, g->XMin(), 1e-9);
  EXPECT_NEAR(zoom.XMax, g->XMax(), 1e-9);
}

TEST_F(HistogramPanelTest, TheShapeBeingDrawnShowsAsARubberBandOverItsCells) {
  Tool(1);
  // A range on the marginal x plot, button still held: a white band over it and the column.
  const QPoint a = MargX(30, 50), b = MargX(60, 50);
  QTest::mouseMove(Panel, a);
  QTest::mousePress(Panel, Qt::LeftButton, Qt::NoModifier, a);
  Move(b, Qt::LeftButton, Qt::NoModifier);
  ASSERT_NE(Plot->NewROI(), nullptr);
  Plot->Redraw();
  const QImage band = Plot->DBBmp();
  QTest::mouseRelease(Panel, Qt::LeftButton, Qt::NoModifier, b);
  EXPECT_EQ(Plot->NewROI(), nullptr);
  Plot->DeleteAllROIs(true, false, false);
  Plot->SetROINeedsRedraw(0, 0, true);
  Plot->Redraw();
  const QImage plain = Plot->DBBmp();
  const TCoordinateGrid* g = Plot->Correl(0, 0);
  auto brightness = [](const QImage& img, QPoint p) { return qGray(img.pixel(p)); };
  const QPoint in(g->XToScreen(45), g->YToScreen(50)), out(g->XToScreen(15), g->YToScreen(50));
  EXPECT_GT(brightness(band, in), brightness(plain, in) + 60);  // half-way to white
  EXPECT_LT(brightness(band, in), 250);
  EXPECT_EQ(band.pixel(out), plain.pixel(out));

  // A rectangle: a dotted white outline through the two corners.
  Tool(2);
  const QPoint c = Cell(20, 20), d = Cell(70, 70);
  QTest::mouseMove(Panel, c);
  QTest::mousePress(Panel, Qt::LeftButton, Qt::NoModifier, c);
  Move(d, Qt::LeftButton, Qt::NoModifier);
  Plot->Redraw();
  const QImage rubber = Plot->DBBmp();
  QTest::mouseRelease(Panel, Qt::LeftButton, Qt::NoModifier, d);
  const int32_t top = Plot->DrawRect().Top;
  const QRect edge(c.x(), d.y() - top, d.x() - c.x(), 1);  // the top edge
  const int32_t white = test::CountPixels(rubber, edge, clWhite);
  EXPECT_GT(white, edge.width() / 4);
  EXPECT_LT(white, edge.width());  // dotted
}

}  // namespace
}  // namespace vsk
