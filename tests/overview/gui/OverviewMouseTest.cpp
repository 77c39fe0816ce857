// The user's hands on the overview map over the simulated scanner and a stage in memory: the
// wheel zoom about the mouse and its snap at the scanner field, panning, the coordinate cross and
// ruler under Ctrl, the keys, and the pop-up commands and marker drag that move stage or scanner.

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>

#include "foundation/gui/Prompt.h"
#include "liveview/gui/ValueEditForms.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/ObjectEntry.h"
#include "overview/gui/OverviewMenu.h"
#include "overview/gui/OverviewPanel.h"
#include "tests/foundation/gui/DragTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/overview/OverviewTestSupport.h"
#include "tests/overview/SizedScanner.h"

namespace vsk::test {
namespace {

void ExpectRectUmNear(const TMapRect& r, double l, double t, double rt, double b, double tolerance) {
  EXPECT_NEAR(r.Left * 1e6, l, tolerance);
  EXPECT_NEAR(r.Top * 1e6, t, tolerance);
  EXPECT_NEAR(r.Right * 1e6, rt, tolerance);
  EXPECT_NEAR(r.Bottom * 1e6, b, tolerance);
}

class OverviewMouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Host = ShownHost(900, 420);
    ASSERT_NE(Host, nullptr);
    Panel = new TOverviewPanel(Host.get());
    Panel->setGeometry(0, 0, 900, 420);
    Panel->show();
    QCoreApplication::processEvents();
  }
  // Links scanner (and stage) and paints once, so the map knows its pixels.
  void Link(bool WithStage) {
    if (WithStage) Panel->SetSampleStageLink(&Stage);
    Panel->SetScanner(&Scanner);
    Panel->Map().OnScanRangeChange = [this] { ++RangeEvents; };
    Grab(*Area());
  }
  QWidget* Area() { return Panel->MapArea(); }
  QRect Map() { return Panel->Map().OverviewRect; }
  void Wheel(QPoint At, int Delta) {
    QWheelEvent e(At, Area()->mapToGlobal(At), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(Area(), &e);
  }
  void Move(QPoint At, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Mods) {
    QMouseEvent e(QEvent::MouseMove, At, Area()->mapToGlobal(At), Qt::NoButton, Buttons, Mods);
    QApplication::sendEvent(Area(), &e);
  }
  TMapPoint RealAt(QPoint P) { return {Panel->Map().PixelToRealX(P.x()), Panel->Map().PixelToRealY(P.y())}; }

  std::unique_ptr<QWidget> Host;
  TOverviewPanel* Panel = nullptr;
  TSizedScanner Scanner;
  TMemoryStage Stage;
  int RangeEvents = 0;
  std::vector<std::string> Prompts;
  TPromptAnswerScope Answers{[this](const TPromptRequest& R) {
    Prompts.push_back(R.Text.toStdString());
    return 1;
  }};
};

TEST_F(OverviewMouseTest, TheWheelZoomsOneStepAboutThePointUnderTheMouse) {
  Link(false);
  const QPoint at = Map().topLeft() + QPoint(Map().width() / 4, Map().height() / 3);
  for (const auto& [delta, factor] : {std::pair{240, 1 / 1.1}, {-120, 1.1}, {30, 1 / 1.1}}) {
    const TMapRect before = Panel->ViewRect();
    const TMapPoint under = RealAt(at);
    RangeEvents = 0;
    Wheel(at, delta);
    Grab(*Area());
    EXPECT_NEAR(Panel->ViewRect().Width(), before.Width() * factor, 1e-9) << delta;
    EXPECT_NEAR(Panel->ViewRect().Height(), before.Height() * factor, 1e-9) << delta;
    EXPECT_NEAR(RealAt(at).X, under.X, 2 * before.Width() / Map().width())
        << "the point stays under the mouse";
    EXPECT_NEAR(RealAt(at).Y, under.Y, 2 * before.Height() / Map().height());
    EXPECT_GE(RangeEvents, 1);
  }
}

TEST_F(OverviewMouseTest, ZoomingOutHoldsAtTheScannerFieldForSevenStepsThenPasses) {
  Link(true);
  Panel->SetViewRect({U(-50), U(-50), U(50), U(50)});  // the field around the stage at 0
  const QPoint centre = Map().center();
  for (int step = 1; step <= 7; ++step) {
    Wheel(centre, -120);
    ExpectRectUm(Panel->ViewRect(), -50, -50, 50, 50, "held at the field");
    EXPECT_EQ(Panel->NumScrollSnaps(), step);
  }
  Wheel(centre, -120);
  EXPECT_NEAR(Panel->ViewRect().Width() * 1e6, 110, 0.5) << "the eighth step passes";
  EXPECT_EQ(Panel->NumScrollSnaps(), 0);
  Wheel(centre, -120);
  EXPECT_NEAR(Panel->ViewRect().Width() * 1e6, 121, 0.5) << "beyond the field no snap";
}

TEST_F(OverviewMouseTest, ShiftDragAndTheMiddleButtonPan) {
  Link(true);
  Panel->SetViewRect({U(-50), U(-50), U(50), U(50)});
  for (const auto& [button, mods] : {std::pair{Qt::LeftButton, Qt::KeyboardModifiers(Qt::ShiftModifier)},
                                     {Qt::MiddleButton, Qt::KeyboardModifiers()}}) {
    const TMapRect before = Panel->ViewRect();
    const QPoint from = Map().center(), to = from + QPoint(Map().width() / 10, -Map().height() / 5);
    RangeEvents = 0;
    QTest::mousePress(Area(), button, mods, from);
    Move(to, button, mods);
    EXPECT_TRUE(Panel->Panning());
    EXPECT_EQ(RangeEvents, 0) << "no range event before the release";
    QTest::mouseRelease(Area(), button, mods, to);
    EXPECT_FALSE(Panel->Panning());
    EXPECT_GE(RangeEvents, 1);
    EXPECT_NEAR((Panel->ViewRect().Left - before.Left) * 1e6, -10, 0.5) << button;
    EXPECT_NEAR((Panel->ViewRect().Top - before.Top) * 1e6, 20, 0.5) << button;
    EXPECT_NEAR(Panel->ViewRect().Width(), before.Width(), 1e-9);
  }
  EXPECT_EQ(Panel->Map().PointSelections().Count(), 0) << "a pan makes no selection";
}

TEST_F(OverviewMouseTest, CtrlShowsTheCoordinatesAndTheRuler) {
  Link(false);
  const QPoint at = Map().topLeft() + QPoint(Map().width() / 3, Map().height() / 3);
  const QImage plain = Grab(*Area());
  Move(at, Qt::NoButton, Qt::ControlModifier);
  EXPECT_TRUE(Panel->FShowCoords);
  const QImage cross = Grab(*Area());
  const QPoint onLine(Map().left() + 5, at.y());
  EXPECT_NE(cross.pixel(onLine), plain.pixel(onLine)) << "the cross runs through the mouse";

  Panel->SetAllowCtrlPointCreate(false);
  QTest::mousePress(Area(), Qt::LeftButton, Qt::ControlModifier, at);
  EXPECT_TRUE(Panel->FShowLineal);
  const QPoint end = at + QPoint(60, 60);
  Move(end, Qt::LeftButton, Qt::ControlModifier);
  const QImage ruler = Grab(*Area());
  EXPECT_GT(qGray(ruler.pixel(at + QPoint(30, 30))), 200) << "the white ruler from the press point";
  EXPECT_LT(qGray(plain.pixel(at + QPoint(30, 30))), 100);
  QTest::mouseRelease(Area(), Qt::LeftButton, Qt::ControlModifier, end);
  EXPECT_FALSE(Panel->FShowLineal);
  EXPECT_EQ(Panel->Map().PointSelections().Count(), 0) << "the ruler makes no point";
  Move(at, Qt::NoButton, Qt::NoModifier);
  EXPECT_FALSE(Panel->FShowCoords) << "Ctrl released: the cross goes";
}

TEST_F(OverviewMouseTest, KeysStepAndDeleteUnlessTheQuestionRefuses) {
  Link(false);
  for (int i = 0; i < 3; ++i) Panel->Map().PointSelections().AddPoint(U(i * 10), 0);
  QTest::mouseClick(Area(), Qt::LeftButton, Qt::ControlModifier,
                    Map().center());  // the last used kind, focus
  TSelectionEntries& points = Panel->Map().PointSelections();
  ASSERT_EQ(points.Count(), 4);
  QWidget* keys = Area()->parentWidget();
  QTest::keyClick(keys, Qt::Key_Up);
  EXPECT_EQ(points.ItemIndex(), 2);
  QTest::keyClick(keys, Qt::Key_Down);
  QTest::keyClick(keys, Qt::Key_Down);
  EXPECT_EQ(points.ItemIndex(), 3) << "clamped at the end";
  // Nobody asked: the key deletes the current point, and the map hears of it.
  int changes = 0;
  Panel->Map().OnSelectionChanged = [&] { ++changes; };
  QTest::keyClick(keys, Qt::Key_Up);
  QTest::keyClick(keys, Qt::Key_Up);
  ASSERT_EQ(points.ItemIndex(), 1);
  QTest::keyClick(keys, Qt::Key_Delete);
  ASSERT_EQ(points.Count(), 3);
  for (int i = 0; i < points.Count(); ++i)
    EXPECT_NE(points[i]->SelectionRect.Left, U(10)) << "the current point, the second, went";
  EXPECT_GT(changes, 0);
  Panel->Map().OnSelectionChanged = nullptr;
  points.AddPoint(U(30), 0);
  int asked = 0;
  bool answer = false;
  Panel->OnSelectionDelete = [&](TSelectionStyle Style, bool& Allow) {
    EXPECT_EQ(Style, ssPoint);
    ++asked;
    Allow = answer;
  };
  QTest::keyClick(keys, Qt::Key_Delete);
  EXPECT_EQ(points.Count(), 4) << "refused: nothing deleted";
  answer = true;
  QTest::keyClick(keys, Qt::Key_Backspace);
  EXPECT_EQ(points.Count(), 3);
  EXPECT_EQ(asked, 2);
  // While a selection is being dragged out the keys do nothing.
  Panel->StartMouseSelect(ssImage);
  QTest::mousePress(Area(), Qt::LeftButton, {}, Map().center());
  QTest::keyClick(keys, Qt::Key_Delete);
  EXPECT_EQ(Panel->Map().ImageSelections().Count(), 1);
  QTest::mouseRelease(Area(), Qt::LeftButton, {}, Map().center() + QPoint(20, 20));
}

TEST_F(OverviewMouseTest, PopUpCommandsActWhereTheRightClickWas) {
  Link(true);
  const QPoint at = Map().topLeft() + QPoint(Map().width() / 4, Map().height() * 3 / 4);
  const TMapPoint real = RealAt(at);
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, Area()->mapToGlobal(at));
  QApplication::sendEvent(Area(), &menuEvent);
  QMenu* menu = Panel->PopupMenu();
  EXPECT_TRUE(Panel->MenuGoHere->isVisible()) << "a scanner is linked";
  EXPECT_FALSE(Panel->MenuCenterOnSelPnt->isVisible()) << "no point selected";
  menu->close();

  Panel->MenuWhatsHere->trigger();
  char expected[96];
  std::snprintf(expected, sizeof expected, "Nothing found at %.3f \xC2\xB5m ; %.3f \xC2\xB5m", real.X * 1e6,
                real.Y * 1e6);
  EXPECT_EQ(Prompts, std::vector<std::string>{expected});

  Panel->MenuGoHere->trigger();
  ASSERT_EQ(Stage.Moves.size(), 1u);
  EXPECT_NEAR(Stage.Moves[0].X, real.X, 1e-9);
  EXPECT_NEAR(Stage.Moves[0].Y, real.Y, 1e-9);
  EXPECT_NEAR(Panel->Map().SampleStageX(), real.X, 1e-9) << "the position read back is shown";

  Panel->Map().PointSelections().AddPoint(U(5), U(5));
  Panel->MainPopupEvent();
  EXPECT_TRUE(Panel->MenuMoveSelPntHere->isVisible());
  Panel->MenuMoveSelPntHere->trigger();
  EXPECT_NEAR(Panel->Map().PointSelections()[0]->SelectionRect.Left, real.X, 1e-9);
}

TEST_F(OverviewMouseTest, WhatIsHereListsTheEntriesUnderTheClickAndOpensTheChosenOne) {
  Link(false);
  const TMapPoint real{U(-12), U(7)};
  for (const char* name : {"M0", "M1"}) {
    auto m = std::make_unique<overview::TMeasEntry>();
    m->SetName(name);
    auto far = std::make_unique<overview::TBitmapEntry>();
    far->ObjectRect() = {U(40), U(40), U(45), U(45)};
    m->InitEntry(std::move(far), "far");
    auto near = std::make_unique<overview::TBitmapEntry>();
    near->ObjectRect() = {real.X, real.Y, real.X, real.Y};  // a point strictly inside the box
    m->InitEntry(std::move(near), std::string(name) + " spot");
    Panel->InternalAddMeasEntry(std::move(m));
  }
  Panel->SetItemIndex(0);
  Panel->SetViewRect({U(-50), U(-50), U(50), U(50)});
  Grab(*Area());
  Panel->FCurCoord = {Panel->Map().RealToPixelX(real.X), Panel->Map().RealToPixelY(real.Y)};
  std::string title;
  std::vector<std::string> nodes;
  WhenModalShown([&](QWidget* w) {
    title = w->windowTitle().toStdString();
    auto* tree = w->findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      nodes.push_back(tree->topLevelItem(i)->text(0).toStdString());
      for (int c = 0; c < tree->topLevelItem(i)->childCount(); ++c)
        nodes.push_back("  " + tree->topLevelItem(i)->child(c)->text(0).toStdString());
    }
    QTreeWidgetItem* second = tree->topLevelItem(1)->child(0);
    emit tree->itemDoubleClicked(second, 0);
  });
  Panel->WhatsHereClick();
  EXPECT_TRUE(Prompts.empty());
  EXPECT_EQ(title.rfind("Elements at ", 0), 0u) << title;
  EXPECT_EQ(nodes, (std::vector<std::string>{"M0", "  M0 spot", "M1", "  M1 spot"}));
  EXPECT_EQ(Panel->GetItemIndex(), 1) << "the chosen measurement is current";
}

TEST_F(OverviewMouseTest, WithoutAStageGoHereAndTheMarkerDragKeepTheScannersZ) {
  Link(false);
  ASSERT_TRUE(Scanner.GotoPos(0, 0, 20e-6f));
  const QPoint at = Map().topLeft() + QPoint(Map().width() / 4, Map().height() / 4);
  const TMapPoint real = RealAt(at);
  Panel->FCurCoord = at;
  Panel->GoHereClick();
  float x = 0, y = 0, z = 0;
  ASSERT_TRUE(Scanner.GetPos(x, y, z));
  EXPECT_NEAR(x, real.X, 1e-8);
  EXPECT_NEAR(y, real.Y, 1e-8);
  EXPECT_NEAR(z, 20e-6, 1e-9);

  // The camera marker dragged by 10 % of the map: the scanner follows, its Z stays.
  Panel->FScannerChangesCameraRect = true;
  const QPoint marker = Map().center();
  Panel->FCameraClickRect = QRect(marker - QPoint(5, 5), QSize(11, 11));
  QTest::mousePress(Area(), Qt::LeftButton, {}, marker);
  QTest::mouseRelease(Area(), Qt::LeftButton, {}, marker + QPoint(Map().width() / 10, 0));
  ASSERT_TRUE(Scanner.GetPos(x, y, z));
  EXPECT_NEAR(x * 1e6, real.X * 1e6 + 10, 0.5);
  EXPECT_NEAR(z, 20e-6, 1e-9) << "the focus is not moved to Z = 0";
  EXPECT_EQ(Panel->Map().PointSelections().Count(), 0);
}

TEST_F(OverviewMouseTest, AGrabbedHandleMovesOrSizesItsSelection) {
  Link(false);
  TSelectionEntries& points = Panel->Map().PointSelections();
  TSelectionEntries& images = Panel->Map().ImageSelections();
  points.AddPoint(U(-25), U(-25));
  points.AddPoint(U(0), U(0));  // on the rectangle's top-left corner
  images.AddImage(U(0), U(0), U(20), U(10));
  points.SetItemIndex(0);
  Grab(*Area());  // the painting gives the pixel rectangles
  const auto px = [&](double um) { return Panel->Map().RealToPixelX(U(um)); };
  const auto py = [&](double um) { return Panel->Map().RealToPixelY(U(um)); };
  const auto drag = [&](QPoint From, QPoint To) {
    QTest::mousePress(Area(), Qt::LeftButton, {}, From);
    Move(To, Qt::LeftButton, Qt::NoModifier);
    QTest::mouseRelease(Area(), Qt::LeftButton, {}, To);
    Grab(*Area());
  };
  const double pixel = 100.0 / Map().width();  // µm
  // The rectangle's corner wins over the point on it: the rectangle moves, its size kept.
  drag({px(0), py(0)}, {px(10), py(30)});
  EXPECT_NEAR(points[1]->SelectionRect.Left * 1e6, 0, 1e-3) << "the point stays";
  ExpectRectUmNear(images[0]->SelectionRect, 10, 30, 30, 40, 2 * pixel);
  // Its bottom-right corner sizes it.
  drag({px(30), py(40)}, {px(40), py(45)});
  ExpectRectUmNear(images[0]->SelectionRect, 10, 30, 40, 45, 2 * pixel);
  // A point is moved to the mouse and becomes current.
  drag({px(-25), py(-25)}, {px(-40), py(-10)});
  EXPECT_NEAR(points[0]->SelectionRect.Left * 1e6, -40, 2 * pixel);
  EXPECT_NEAR(points[0]->SelectionRect.Top * 1e6, -10, 2 * pixel);
  EXPECT_EQ(points.ItemIndex(), 0);
  EXPECT_EQ(points.Count(), 2) << "a grab creates nothing";
}

TEST_F(OverviewMouseTest, AValueTypedIntoAnAxisLabelSetsTheView) {
  Link(true);
  Panel->SetViewRect({U(-50), U(-50), U(50), U(50)});
  Grab(*Area());
  struct Case {
    QRect TOverviewPanel::*Label;
    const char* Typed;
    double L, T, R, B;
  } cases[] = {
      {&TOverviewPanel::LeftRect, "20", 20, -50, 120, 50},
      {&TOverviewPanel::TopRect, "-10", 20, -10, 120, 90},
      {&TOverviewPanel::WidthRect, "30", 20, -10, 50, 20},
      {&TOverviewPanel::HeightRect, "0.2", 20, -10, 20.5, -9.5},  // raised to the minimum 0.5
  };
  for (const Case& c : cases) {
    const QRect label = Panel->*c.Label;
    ASSERT_FALSE(label.isEmpty()) << c.Typed;
    RangeEvents = 0;
    QTest::mouseClick(Area(), Qt::LeftButton, {}, label.center());
    TValueEditForm* form = Panel->PositionValueEditor();
    ASSERT_NE(form, nullptr) << c.Typed;
    form->Edit()->selectAll();
    QTest::keyClicks(form->Edit(), c.Typed);
    QTest::keyClick(form->Edit(), Qt::Key_Return);
    ExpectRectUm(Panel->ViewRect(), c.L, c.T, c.R, c.B, c.Typed);
    EXPECT_GE(RangeEvents, 1) << c.Typed;
    Grab(*Area());  // the labels move with the view
  }
  EXPECT_EQ(Panel->Map().PointSelections().Count(), 0);
}

TEST_F(OverviewMouseTest, AnEntryDroppedOnTheMapZoomsToIt) {
  Link(false);
  Panel->SetViewRect({U(-50), U(-50), U(50), U(50)});
  overview::TBitmapEntry picture;
  picture.ObjectRect() = {U(10), U(10), U(30), U(30)};
  {
    overview::TEntryDropObject drag(Panel, 0, 0, nullptr, &picture);
    RangeEvents = 0;
    EXPECT_TRUE(DropOn(Area(), Map().center(), drag).HasTarget);
    ExpectRectUm(Panel->ViewRect(), 10, 10, 30, 30, "an object entry: its rectangle");
    EXPECT_GE(RangeEvents, 1);
  }
  // A point measurement: centred on it, the view's size kept.
  overview::TMeasEntry point;
  auto spot = std::make_unique<overview::TBitmapEntry>();
  spot->ObjectRect() = {U(-20), U(5), U(-20), U(5)};
  point.InitEntry(std::move(spot), "spot");
  {
    overview::TEntryDropObject drag(Panel, 0, 0, nullptr, &point);
    EXPECT_TRUE(DropOn(Area(), Map().center(), drag).HasTarget);
    ExpectRectUm(Panel->ViewRect(), -30, -5, -10, 15, "centred, 20 µm kept");
  }
  // Anything else is refused.
  TControlDragObject other(Panel, 0, 0, nullptr);
  EXPECT_FALSE(DropOn(Area(), Map().center(), other).HasTarget);
}

}  // namespace
}  // namespace vsk::test
