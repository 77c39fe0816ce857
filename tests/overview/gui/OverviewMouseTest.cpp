// The user's hands on the overview map over the simulated scanner and a stage in memory: the
// wheel zoom about the mouse and its snap at the scanner field, panning, the coordinate cross and
// ruler under Ctrl, the keys, and the pop-up commands and marker drag that move stage or scanner.

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>

#include <filesystem>

#include "data/VMRCatalog.h"
#include "data/VMRFLIMResult.h"
#include "foundation/ColorHelper.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/Prompt.h"
#include "liveview/LiveViewBase.h"
#include "liveview/gui/ValueEditForms.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/ObjectEntry.h"
#include "overview/gui/OverviewMenu.h"
#include "overview/gui/OverviewPanel.h"
#include "platform/Rounding.h"
#include "tests/data/TestFolder.h"
#include "tests/foundation/gui/DragTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/overview/OverviewTestSupport.h"
#include "tests/overview/SizedScanner.h"

namespace vsk::test {
namespace {

// The rectangle is in metres and the expected sides are in micrometres, hence the factor 1e6: a
// Left of 10e-6 is compared as 10. The tolerance is in micrometres too, and callers that drag with
// the mouse derive it from the size of a pixel.
void ExpectRectUmNear(const TMapRect& r, double l, double t, double rt, double b, double tolerance) {
  EXPECT_NEAR(r.Left * 1e6, l, tolerance);
  EXPECT_NEAR(r.Top * 1e6, t, tolerance);
  EXPECT_NEAR(r.Right * 1e6, rt, tolerance);
  EXPECT_NEAR(r.Bottom * 1e6, b, tolerance);
}

// The fixture joins a shown panel of 900 by 420 pixels to a simulated scanner and, on request, a
// stage in memory. A test calls Link first, then sends events to Area and reads the view, the
// selections or the scanner back. Many rectangles that the tests click are set by painting, so
// Grab serves both to take a picture and to refresh them.
class OverviewMouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Host = ShownHost(900, 420);
    ASSERT_NE(Host, nullptr);
    Panel = new TOverviewPanel(Host.get());
    Panel->setGeometry(0, 0, 900, 420);
    Panel->show();
    // The events posted by show are handled here, before a test asks for the map's geometry.
    QCoreApplication::processEvents();
  }
  // Links scanner (and stage) and paints once, so the map knows its pixels.
  void Link(bool WithStage) {
    if (WithStage) Panel->SetSampleStageLink(&Stage);
    Panel->SetScanner(&Scanner);
    // The counter is attached after the links are made, so range changes reported while linking
    // are not counted.
    Panel->Map().OnScanRangeChange = [this] { ++RangeEvents; };
    Grab(*Area());
  }
  QWidget* Area() { return Panel->MapArea(); }
  QRect Map() { return Panel->Map().OverviewRect; }
  void Wheel(QPoint At, int Delta) {
    // The delta is in Qt's angle units, 120 to a notch. sendEvent returns after the event has been
    // handled, so the caller can check the result at once.
    QWheelEvent e(At, Area()->mapToGlobal(At), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(Area(), &e);
  }
  void Move(QPoint At, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Mods) {
    // The event is built by hand because QTest::mouseMove takes neither buttons nor modifiers, and
    // the panel's reaction depends on both.
    QMouseEvent e(QEvent::MouseMove, At, Area()->mapToGlobal(At), Qt::NoButton, Buttons, Mods);
    QApplication::sendEvent(Area(), &e);
  }
  // The result is in metres and belongs to the current view: the same pixel gives another point
  // after a zoom or pan.
  TMapPoint RealAt(QPoint P) { return {Panel->Map().PixelToRealX(P.x()), Panel->Map().PixelToRealY(P.y())}; }

  std::unique_ptr<QWidget> Host;
  TOverviewPanel* Panel = nullptr;
  TSizedScanner Scanner;
  TMemoryStage Stage;
  int RangeEvents = 0;
  std::vector<std::string> Prompts;
  // The panel's questions are answered with 1 and their texts kept, so no box waits for a user.
  // Members are destroyed in reverse order, so Prompts, declared above, outlives the handler that
  // writes to it.
  TPromptAnswerScope Answers{[this](const TPromptRequest& R) {
    Prompts.push_back(R.Text.toStdString());
    return 1;
  }};
};

TEST_F(OverviewMouseTest, TheWheelZoomsOneStepAboutThePointUnderTheMouse) {
  Link(false);
  // The point lies off the centre on both axes, so a zoom about the centre would fail the test.
  const QPoint at = Map().topLeft() + QPoint(Map().width() / 4, Map().height() / 3);
  // The sign of the delta gives the direction and its size does not matter: 240 and 30 both narrow
  // the view by 1 / 1.1, from 100 to about 90.9, and -120 widens it by 1.1.
  for (const auto& [delta, factor] : {std::pair{240, 1 / 1.1}, {-120, 1.1}, {30, 1 / 1.1}}) {
    const TMapRect before = Panel->ViewRect();
    const TMapPoint under = RealAt(at);
    RangeEvents = 0;
    Wheel(at, delta);
    Grab(*Area());
    EXPECT_NEAR(Panel->ViewRect().Width(), before.Width() * factor, 1e-9) << delta;
    EXPECT_NEAR(Panel->ViewRect().Height(), before.Height() * factor, 1e-9) << delta;
    // The tolerance is two map pixels expressed in metres, which is the view's width over the
    // map's width, times two.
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
  // The view starts exactly on the field, so each of these steps would leave it. Seven are
  // swallowed and counted while the view stays as it is.
  for (int step = 1; step <= 7; ++step) {
    Wheel(centre, -120);
    ExpectRectUm(Panel->ViewRect(), -50, -50, 50, 50, "held at the field");
    EXPECT_EQ(Panel->NumScrollSnaps(), step);
  }
  // The eighth step widens 100 to 110 µm and clears the counter. The next one goes from 110 to 121
  // µm without starting a new count.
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
    // The mouse goes right by a tenth of the map and up by a fifth. The picture follows it, so the
    // view moves the other way: over 100 µm that is Left - 10 and Top + 20.
    const QPoint from = Map().center(), to = from + QPoint(Map().width() / 10, -Map().height() / 5);
    RangeEvents = 0;
    QTest::mousePress(Area(), button, mods, from);
    Move(to, button, mods);
    EXPECT_TRUE(Panel->Panning());
    // The new range is reported once the button is up, so a listener is not called for the moves
    // in between.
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
  // The pixel is far from the mouse, near the map's left edge but at the mouse's height, so just a
  // line drawn across the map can change it.
  const QPoint onLine(Map().left() + 5, at.y());
  EXPECT_NE(cross.pixel(onLine), plain.pixel(onLine)) << "the cross runs through the mouse";

  // With Ctrl points allowed, a click with Ctrl would set a point, as the keys test does. Switched
  // off, the same press starts the ruler.
  Panel->SetAllowCtrlPointCreate(false);
  QTest::mousePress(Area(), Qt::LeftButton, Qt::ControlModifier, at);
  EXPECT_TRUE(Panel->FShowLineal);
  const QPoint end = at + QPoint(60, 60);
  Move(end, Qt::LeftButton, Qt::ControlModifier);
  const QImage ruler = Grab(*Area());
  // The ruler runs from the press point by 60 pixels each way, so the pixel at (30, 30) is its
  // middle.
  EXPECT_GT(qGray(ruler.pixel(at + QPoint(30, 30))), 200) << "the white ruler from the press point";
  EXPECT_LT(qGray(plain.pixel(at + QPoint(30, 30))), 100);
  QTest::mouseRelease(Area(), Qt::LeftButton, Qt::ControlModifier, end);
  EXPECT_FALSE(Panel->FShowLineal);
  EXPECT_EQ(Panel->Map().PointSelections().Count(), 0) << "the ruler makes no point";
  // No key event is sent: the panel learns from the modifiers of the mouse move that Ctrl is up.
  Move(at, Qt::NoButton, Qt::NoModifier);
  EXPECT_FALSE(Panel->FShowCoords) << "Ctrl released: the cross goes";
}

TEST_F(OverviewMouseTest, KeysStepAndDeleteUnlessTheQuestionRefuses) {
  Link(false);
  for (int i = 0; i < 3; ++i) Panel->Map().PointSelections().AddPoint(U(i * 10), 0);
  // The Ctrl click adds a fourth point, which becomes current with index 3. It also makes points
  // the kind of selection that the keys act on.
  QTest::mouseClick(Area(), Qt::LeftButton, Qt::ControlModifier,
                    Map().center());  // the last used kind, focus
  TSelectionEntries& points = Panel->Map().PointSelections();
  ASSERT_EQ(points.Count(), 4);
  // The keys are sent to the parent of the drawing area, since that is the widget that handles
  // them.
  QWidget* keys = Area()->parentWidget();
  QTest::keyClick(keys, Qt::Key_Up);
  EXPECT_EQ(points.ItemIndex(), 2);
  // The first Down goes from 2 to 3 and the second stays there: unlike the list of entries, the
  // points do not wrap around.
  QTest::keyClick(keys, Qt::Key_Down);
  QTest::keyClick(keys, Qt::Key_Down);
  EXPECT_EQ(points.ItemIndex(), 3) << "clamped at the end";
  // Nobody asked: the key deletes the current point, and the map hears of it.
  int changes = 0;
  Panel->Map().OnSelectionChanged = [&] { ++changes; };
  // Two steps up from index 3 lead to 1, the point set at 10 µm, so the loop below can tell it
  // from its neighbours.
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
  // Allow is passed by reference and carries the answer back. The handler is asked for Delete and
  // Backspace alike, which makes two questions in all.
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
  // The press already creates the image selection that is being dragged out. Delete must not
  // remove it while the button is down, so the count stays 1 until the release ends the drag.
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
  // The event fixes the place at which the later commands act. They are triggered directly after
  // the menu is closed, so they depend on that stored place and not on the mouse.
  QApplication::sendEvent(Area(), &menuEvent);
  QMenu* menu = Panel->PopupMenu();
  EXPECT_TRUE(Panel->MenuGoHere->isVisible()) << "a scanner is linked";
  EXPECT_FALSE(Panel->MenuCenterOnSelPnt->isVisible()) << "no point selected";
  menu->close();

  Panel->MenuWhatsHere->trigger();
  char expected[96];
  // The two escaped bytes are the micro sign in UTF-8. The m that follows is no hex digit and so
  // ends the escape.
  std::snprintf(expected, sizeof expected, "Nothing found at %.3f \xC2\xB5m ; %.3f \xC2\xB5m", real.X * 1e6,
                real.Y * 1e6);
  EXPECT_EQ(Prompts, std::vector<std::string>{expected});

  Panel->MenuGoHere->trigger();
  // With a stage linked the command moves the stage, and does so in a single step. The size must
  // be asserted because Moves[0] is read next.
  ASSERT_EQ(Stage.Moves.size(), 1u);
  EXPECT_NEAR(Stage.Moves[0].X, real.X, 1e-9);
  EXPECT_NEAR(Stage.Moves[0].Y, real.Y, 1e-9);
  EXPECT_NEAR(Panel->Map().SampleStageX(), real.X, 1e-9) << "the position read back is shown";

  Panel->Map().PointSelections().AddPoint(U(5), U(5));
  // The handler is called directly to bring the visibility of the menu items up to date with the
  // new point, without opening the menu again.
  Panel->MainPopupEvent();
  EXPECT_TRUE(Panel->MenuMoveSelPntHere->isVisible());
  Panel->MenuMoveSelPntHere->trigger();
  // The point goes from (5, 5) µm to the place of the first right click, which is still the stored
  // one.
  EXPECT_NEAR(Panel->Map().PointSelections()[0]->SelectionRect.Left, real.X, 1e-9);
}

TEST_F(OverviewMouseTest, WhatIsHereListsTheEntriesUnderTheClickAndOpensTheChosenOne) {
  Link(false);
  const TMapPoint real{U(-12), U(7)};
  // Each measurement gets one entry far from the click, which must not be listed, and one right at
  // it. A tree with two nodes of one child each thus shows both the search and the filter.
  for (const char* name : {"M0", "M1"}) {
    auto m = std::make_unique<overview::TMeasEntry>();
    m->SetName(name);
    auto far = std::make_unique<overview::TBitmapEntry>();
    far->ObjectRect() = {U(40), U(40), U(45), U(45)};
    m->InitEntry(std::move(far), "far");
    auto near = std::make_unique<overview::TBitmapEntry>();
    near->ObjectRect() = {real.X, real.Y, real.X, real.Y};  // a point strictly inside the box
    near->FullBitmap() = QImage(16, 16, QImage::Format_RGB32);
    near->FullBitmap().fill(qRgb(0, 180, 0));
    m->InitEntry(std::move(near), std::string(name) + " spot");
    Panel->InternalAddMeasEntry(std::move(m));
  }
  // The first measurement is made current so that choosing the second one in the dialog causes a
  // visible change from 0 to 1.
  Panel->SetItemIndex(0);
  Panel->SetViewRect({U(-50), U(-50), U(50), U(50)});
  Grab(*Area());
  // These two members stand in for a right click: the map pixel that is searched and the screen
  // position at which the dialog opens.
  Panel->FCurCoord = {Panel->Map().RealToPixelX(real.X), Panel->Map().RealToPixelY(real.Y)};
  Panel->PopupMouse = Area()->mapToGlobal(QPoint(40, 30));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QRect placed;
  std::string title;
  std::vector<std::string> nodes;
  QImage icon;
  // The handler must be in place before WhatsHereClick, which shows a modal dialog and does not
  // return while it is open. All that the checks need is copied into locals here, because the tree
  // belongs to the dialog.
  WhenModalShown([&](QWidget* w) {
    title = w->windowTitle().toStdString();
    placed = w->geometry();
    auto* tree = w->findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      nodes.push_back(tree->topLevelItem(i)->text(0).toStdString());
      // Children are indented by two blanks, so one flat list of strings also records the shape of
      // the tree.
      for (int c = 0; c < tree->topLevelItem(i)->childCount(); ++c)
        nodes.push_back("  " + tree->topLevelItem(i)->child(c)->text(0).toStdString());
    }
    icon = tree->topLevelItem(0)->child(0)->icon(0).pixmap(128, 128).toImage();
    QTreeWidgetItem* second = tree->topLevelItem(1)->child(0);
    // The signal is emitted directly and stands for a double click on the second measurement's
    // child.
    emit tree->itemDoubleClicked(second, 0);
  });
  Panel->WhatsHereClick();
  EXPECT_TRUE(Prompts.empty());
  // With a start position of 0, rfind can match nowhere but at the beginning, so this asks whether
  // the title starts with the text.
  EXPECT_EQ(title.rfind("Elements at ", 0), 0u) << title;
  EXPECT_EQ(placed.topLeft(), Panel->PopupMouse) << "opened at the cursor";
  EXPECT_EQ(placed.width(), 800);
  EXPECT_EQ(placed.bottom(), screen.bottom()) << "reaching down to the screen's bottom";
  EXPECT_EQ(nodes, (std::vector<std::string>{"M0", "  M0 spot", "M1", "  M1 spot"}));
  EXPECT_EQ(Panel->GetItemIndex(), 1) << "the chosen measurement is current";
  // Each child shows its entry's picture.
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.pixel(icon.width() / 2, icon.height() / 2), qRgb(0, 180, 0));
}

TEST_F(OverviewMouseTest, WithoutAStageGoHereAndTheMarkerDragKeepTheScannersZ) {
  Link(false);
  // The scanner starts at a Z other than 0. Otherwise a command that sets Z to 0 would go
  // unnoticed.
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
  // The marker's rectangle is set by hand: 5 pixels to each side of the centre make 11 by 11. No
  // paint comes between this and the press.
  Panel->FCameraClickRect = QRect(marker - QPoint(5, 5), QSize(11, 11));
  QTest::mousePress(Area(), Qt::LeftButton, {}, marker);
  QTest::mouseRelease(Area(), Qt::LeftButton, {}, marker + QPoint(Map().width() / 10, 0));
  ASSERT_TRUE(Scanner.GetPos(x, y, z));
  // The shift is added to the scanner's own position and not to that of the mouse: a tenth of the
  // 100 µm wide view puts X at real.X + 10, although the marker was taken at the map's centre.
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
  // The closing Grab is part of the step: it gives the moved selection new pixel rectangles, which
  // the next drag needs to find its handle.
  const auto drag = [&](QPoint From, QPoint To) {
    QTest::mousePress(Area(), Qt::LeftButton, {}, From);
    Move(To, Qt::LeftButton, Qt::NoModifier);
    QTest::mouseRelease(Area(), Qt::LeftButton, {}, To);
    Grab(*Area());
  };
  // This is the size of a map pixel in a view of 100 µm, for instance 0.25 µm on a map 400 pixels
  // wide. Both ends of a drag are rounded to pixels, so two of them are allowed.
  const double pixel = 100.0 / Map().width();  // µm
  // The rectangle's corner wins over the point on it: the rectangle moves, its size kept.
  drag({px(0), py(0)}, {px(10), py(30)});
  EXPECT_NEAR(points[1]->SelectionRect.Left * 1e6, 0, 1e-3) << "the point stays";
  // The corner moves by (10, 30) µm and the size of 20 by 10 is kept, which puts the right side at
  // 30 and the bottom at 40.
  ExpectRectUmNear(images[0]->SelectionRect, 10, 30, 30, 40, 2 * pixel);
  // Its bottom-right corner sizes it.
  drag({px(30), py(40)}, {px(40), py(45)});
  // The top-left corner stays at (10, 30) while the right and bottom sides follow the mouse.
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
  // Each case starts from the view that the one before it left. Left 20 and Top -10 shift the view
  // and keep its 100 µm. Width 30 keeps the top-left corner and takes the height along: 20 to 50
  // and -10 to 20. The last case ends at 20.5 and -9.5.
  struct Case {
    // The label is a pointer to a member, so its rectangle is read when the case runs. A stored
    // copy would be out of date, as the labels move when the view changes.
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
    // Selecting the shown value first lets the typed text replace it. Return then applies the
    // value.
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
    // The block ends this drag before the next one is made. The entry is passed as a plain
    // pointer, so it is declared outside and outlives the drag object.
    overview::TEntryDropObject drag(Panel, 0, 0, nullptr, &picture);
    RangeEvents = 0;
    EXPECT_TRUE(DropOn(Area(), Map().center(), drag).HasTarget);
    ExpectRectUm(Panel->ViewRect(), 10, 10, 30, 30, "an object entry: its rectangle");
    EXPECT_GE(RangeEvents, 1);
  }
  // A point measurement: centred on it, the view's size kept.
  overview::TMeasEntry point;
  auto spot = std::make_unique<overview::TBitmapEntry>();
  // Equal sides make a rectangle without size, so there is nothing to fit the view to.
  spot->ObjectRect() = {U(-20), U(5), U(-20), U(5)};
  point.InitEntry(std::move(spot), "spot");
  {
    overview::TEntryDropObject drag(Panel, 0, 0, nullptr, &point);
    EXPECT_TRUE(DropOn(Area(), Map().center(), drag).HasTarget);
    // The drop before left a view 20 µm wide. Centred on (-20, 5) it reaches from -30 to -10 and
    // from -5 to 15.
    ExpectRectUm(Panel->ViewRect(), -30, -5, -10, 15, "centred, 20 µm kept");
  }
  // Anything else is refused.
  TControlDragObject other(Panel, 0, 0, nullptr);
  EXPECT_FALSE(DropOn(Area(), Map().center(), other).HasTarget);
}

TEST_F(OverviewMouseTest, TheScaleBarFollowsTheMouseAndStaysOnTheMap) {
  Link(false);
  Panel->SetViewRect({U(-50), U(-50), U(50), U(50)});
  const QImage before = Grab(*Area());
  const QRect bar = Panel->FScaleRect;
  ASSERT_FALSE(bar.isEmpty());
  const QPoint on(bar.left() + 4, bar.top() + 5);  // on the white bar itself
  // This makes sure that the press below lands on the white bar and not on the map beside it.
  ASSERT_GT(qGray(before.pixel(on)), 200);
  const TMapRect view = Panel->ViewRect();
  RangeEvents = 0;
  const QPoint by(Map().width() / 2, -Map().height() / 3);
  QTest::mousePress(Area(), Qt::LeftButton, {}, on);
  Move(on + by, Qt::LeftButton, Qt::NoModifier);
  QTest::mouseRelease(Area(), Qt::LeftButton, {}, on + by);
  const QImage after = Grab(*Area());
  // FScalePos is relative to the map and starts at (0.1, 0.9). Half a map to the right and a third
  // up lead to about (0.6, 0.567), give or take one and a half pixels.
  EXPECT_NEAR(Panel->FScalePos.x(), 0.1 + double(by.x()) / Map().width(), 1.5 / Map().width());
  EXPECT_NEAR(Panel->FScalePos.y(), 0.9 + double(by.y()) / Map().height(), 1.5 / Map().height());
  EXPECT_NEAR(Panel->FScaleRect.left(), bar.left() + by.x(), 1);
  EXPECT_NEAR(Panel->FScaleRect.top(), bar.top() + by.y(), 1);
  EXPECT_GT(qGray(after.pixel(on + by)), 200) << "the bar is drawn under the mouse";
  EXPECT_LT(qGray(after.pixel(on)), 100) << "and no longer where it was";
  ExpectRectUm(Panel->ViewRect(), view.Left * 1e6, view.Top * 1e6, view.Right * 1e6, view.Bottom * 1e6,
               "the view stays");
  EXPECT_EQ(RangeEvents, 0);
  EXPECT_EQ(Panel->Map().PointSelections().Count(), 0) << "a drag of the bar makes no selection";

  // Pulled far beyond the map's corner the bar stops at its edge, where it can be taken again.
  const QPoint from(Panel->FScaleRect.left() + 4, Panel->FScaleRect.top() + 5);
  QTest::mousePress(Area(), Qt::LeftButton, {}, from);
  Move(from + QPoint(-2000, 2000), Qt::LeftButton, Qt::NoModifier);
  QTest::mouseRelease(Area(), Qt::LeftButton, {}, from + QPoint(-2000, 2000));
  // The position is clamped to the range from 0 to 1 on each axis, so a pull to the lower left
  // ends at (0, 1).
  EXPECT_EQ(Panel->FScalePos, QPointF(0, 1));
  Grab(*Area());
  EXPECT_TRUE(Panel->FScaleRect.intersects(Map())) << "still on the map";
}

TEST_F(OverviewMouseTest, ADraggedCutLineMovesTheCutOfTheNextScan) {
  // Direction 1 is the XZ scan, whose cut is a horizontal line at a relative Y. Direction 2 is YZ
  // with a vertical line at a relative X.
  struct Case {
    int32_t Direction;
    double To;  // relative place the line is dragged to
  } cases[] = {{1, 0.25}, {2, 0.8}};
  Link(false);
  for (const Case& c : cases) {
    const bool xz = c.Direction == 1;
    // Both cuts go back to the middle for each case, so the check that the other cut stays has a
    // known value.
    Panel->Map().XZCut = Panel->Map().YZCut = 0.5f;
    Panel->SetImageScanDirection(c.Direction);
    Panel->SetViewRect({U(-50), U(-50), U(50), U(50)});
    Grab(*Area());
    const QRect o = Map();
    const QPoint line = xz ? QPoint(o.left() + o.width() / 5, o.top() + o.height() / 2)
                           : QPoint(o.left() + o.width() / 2, o.top() + o.height() / 5);
    const QPoint target = xz ? QPoint(line.x(), o.top() + int(o.height() * c.To))
                             : QPoint(o.left() + int(o.width() * c.To), line.y());
    // Taken within 9 pixels of the line, not beyond.
    const QPoint off = xz ? QPoint(0, 12) : QPoint(12, 0), near = xz ? QPoint(0, 7) : QPoint(7, 0);
    // This drag starts 12 pixels from the line, outside its reach, so the cut must still be 0.5
    // afterwards.
    QTest::mousePress(Area(), Qt::LeftButton, {}, line + off);
    Move(target, Qt::LeftButton, Qt::NoModifier);
    QTest::mouseRelease(Area(), Qt::LeftButton, {}, target);
    EXPECT_EQ(xz ? Panel->XZCut() : Panel->YZCut(), 0.5f) << c.Direction;
    // Started 7 pixels off, the drag takes the line. The line then goes to the mouse itself: the
    // result is the target, without the 7 pixels of the start added.
    QTest::mousePress(Area(), Qt::LeftButton, {}, line + near);
    Move(target, Qt::LeftButton, Qt::NoModifier);
    QTest::mouseRelease(Area(), Qt::LeftButton, {}, target);
    const double pixel = 1.0 / (xz ? o.height() : o.width());
    EXPECT_NEAR(xz ? Panel->XZCut() : Panel->YZCut(), c.To, 1.5 * pixel) << c.Direction;
    EXPECT_EQ(xz ? Panel->YZCut() : Panel->XZCut(), 0.5f) << "the other cut stays";
    // The red line is drawn at its new place.
    const QImage shown = Grab(*Area());
    // The colour is read at three quarters of the line's length, well away from the fifth at which
    // the mouse was, and at the place computed from the stored cut.
    const QPoint red =
        xz ? QPoint(o.left() + o.width() * 3 / 4, o.top() + RoundToInt32(o.height() * Panel->XZCut()))
           : QPoint(o.left() + RoundToInt32(o.width() * Panel->YZCut()), o.top() + o.height() * 3 / 4);
    EXPECT_EQ(shown.pixel(red), 0xffff0000u) << c.Direction;
    const QPoint old = xz ? QPoint(red.x(), line.y()) : QPoint(line.x(), red.y());
    EXPECT_NE(shown.pixel(old), 0xffff0000u) << c.Direction;
    // The next XZ or YZ scan lies on it.
    ASSERT_EQ(Panel->CoordsToScanner(ssImage, TCoordsMode{}), stStart);
    const TScanParameter& p = Scanner.ScanParameter();
    // The relative cut is turned into micrometres of the view from -50 to 50: 0.25 gives Y = -25
    // and 0.8 gives X = 30. The tolerance of 150 * pixel is again one and a half pixels, now in
    // micrometres.
    if (xz)
      EXPECT_NEAR(p.StartPoint.y * 1e6, -50 + 100 * c.To, 150 * pixel);
    else
      EXPECT_NEAR(p.StartPoint.x * 1e6, -50 + 100 * c.To, 150 * pixel);
    EXPECT_EQ(Panel->Map().PointSelections().Count(), 0);
    EXPECT_EQ(Panel->Map().ImageSelections().Count(), 0);
  }
  // An XY scan has no cut line to take.
  Panel->SetImageScanDirection(0);
  Grab(*Area());
  // This is the spot where the line of an XZ scan would lie, since the last case set that cut back
  // to 0.5.
  const QPoint mid(Map().left() + Map().width() / 5,
                   Map().top() + RoundToInt32(Map().height() * Panel->XZCut()));
  QTest::mousePress(Area(), Qt::LeftButton, {}, mid);
  Move(mid + QPoint(0, 40), Qt::LeftButton, Qt::NoModifier);
  QTest::mouseRelease(Area(), Qt::LeftButton, {}, mid + QPoint(0, 40));
  EXPECT_NEAR(Panel->XZCut(), 0.5, 1e-6);
}

TEST_F(OverviewMouseTest, TheCursorTellsWhatTheLeftButtonWouldTake) {
  Link(false);
  Panel->SetViewRect({U(-50), U(-50), U(50), U(50)});
  Panel->Map().PointSelections().AddPoint(U(-25), U(-25));
  Panel->Map().LineSelections().AddLine(U(-30), U(20), U(0), U(20));
  Panel->Map().ImageSelections().AddImage(U(0), U(-30), U(30), U(-10));  // current: sized labels
  Panel->FScannerChangesCameraRect = true;
  Grab(*Area());
  // The marker is put by hand on an empty part of the map at (35, 30) µm, after the paint and
  // clear of the other handles.
  Panel->FCameraClickRect =
      QRect(QPoint(Panel->Map().RealToPixelX(U(35)), Panel->Map().RealToPixelY(U(30))), QSize(11, 11));
  const auto at = [&](double x, double y) {
    return QPoint(Panel->Map().RealToPixelX(U(x)), Panel->Map().RealToPixelY(U(y)));
  };
  // The label's rectangle comes from the paint above. The rectangle was added last and is
  // therefore the current selection, the one with size labels.
  const QRect sizeLabel = Panel->Map().ImageSelections()[0]->GetSelValueRects(sveWidth);
  ASSERT_FALSE(sizeLabel.isEmpty());
  struct Case {
    const char* What;
    QPoint Where;
    Qt::KeyboardModifiers Mods;
    Qt::CursorShape Shape;
  } cases[] = {
      {"a point", at(-25, -25) + QPoint(3, -2), {}, Qt::SizeAllCursor},
      {"a line's start", at(-30, 20), {}, Qt::SizeAllCursor},
      {"along a line", at(-15, 20), {}, Qt::SizeAllCursor},
      {"a line's end", at(0, 20), {}, Qt::SizeHorCursor},
      {"a rectangle's top-left", at(0, -30), {}, Qt::SizeAllCursor},
      {"its top-right", at(30, -30), {}, Qt::SizeHorCursor},
      {"its bottom-left", at(0, -10), {}, Qt::SizeVerCursor},
      {"its bottom-right", at(30, -10), {}, Qt::SizeFDiagCursor},
      {"its width label", sizeLabel.center(), {}, Qt::IBeamCursor},
      {"the camera marker", Panel->FCameraClickRect.center(), {}, Qt::SizeAllCursor},
      {"the scale bar", Panel->FScaleRect.center(), {}, Qt::SizeAllCursor},
      {"the view's left label", Panel->LeftRect.center(), {}, Qt::IBeamCursor},
      {"the view's height label", Panel->HeightRect.center(), {}, Qt::IBeamCursor},
      {"empty map", at(-40, 0), {}, Qt::ArrowCursor},
      {"Shift pans", at(-25, -25), Qt::ShiftModifier, Qt::PointingHandCursor},
  };
  for (const Case& c : cases) {
    Panel->setCursor(Qt::WaitCursor);  // each case must set its own
    Move(c.Where, Qt::NoButton, c.Mods);
    EXPECT_EQ(Panel->cursor().shape(), c.Shape) << c.What;
  }
  // A kind of selection that is switched off shows no handle.
  Panel->SetSelectionsEnabled(false, true, true);
  Move(at(-25, -25), Qt::NoButton, Qt::NoModifier);
  EXPECT_EQ(Panel->cursor().shape(), Qt::ArrowCursor);
  // Near the cut line of an XZ or YZ scan.
  for (const auto& [dir, shape] : {std::pair{1, Qt::SizeVerCursor}, {2, Qt::SizeHorCursor}}) {
    // The long offset cancels one coordinate of the start point. For XZ the mouse ends at x = -40
    // µm and 8 pixels below the middle line, just inside the reach of 9 pixels.
    Panel->SetImageScanDirection(dir);
    Grab(*Area());
    Move(at(-40, -40) + (dir == 1 ? QPoint(0, Map().center().y() - at(-40, -40).y() + 8)
                                  : QPoint(Map().center().x() - at(-40, -40).x() + 8, 0)),
         Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(Panel->cursor().shape(), shape) << dir;
    Move(at(-40, -40), Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(Panel->cursor().shape(), Qt::ArrowCursor) << dir;
  }
}

// A live image that keeps the wheel steps it is given.
class TWheelRecordingView : public TLiveViewBase {
 public:
  // The result true reports the step as used, and the test below checks that the event comes out
  // accepted.
  bool MouseWheel(Qt::KeyboardModifiers, int WheelDelta, QPoint MousePos) override {
    Steps.emplace_back(WheelDelta, MousePos);
    return true;
  }
  std::vector<std::pair<int, QPoint>> Steps;
};

TEST_F(OverviewMouseTest, TheWheelOverTheLiveImageGoesToItAndLeavesTheMapAlone) {
  Link(false);
  auto view = std::make_unique<TWheelRecordingView>();
  // The pointer is taken before the view is moved into the panel, which owns it from then on.
  TWheelRecordingView* v = view.get();
  Panel->AddLiveImage(std::move(view), true);
  QTest::mouseClick(Panel->BackToLiveViewButton(), Qt::LeftButton);
  ASSERT_EQ(Panel->Map().OverviewMode(), omLiveView);
  QWidget* box = Panel->CurLiveDraw();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->isVisible());
  const TMapRect before = Panel->ViewRect();
  RangeEvents = 0;
  const QPoint at(box->width() / 3, box->height() / 4);
  // sendEvent delivers to whichever widget it is given. This lookup therefore checks separately
  // that the live image is what really lies under the mouse there, and that nothing covers it.
  QWidget* under = box->window()->childAt(box->mapTo(box->window(), at));
  ASSERT_EQ(under, box) << "the live image lies under the mouse";
  QWheelEvent e(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(under, &e);
  ASSERT_EQ(v->Steps.size(), 1u);
  EXPECT_EQ(v->Steps[0].first, -120);
  EXPECT_EQ(v->Steps[0].second, at) << "in the live image's own pixels";
  EXPECT_TRUE(e.isAccepted());
  EXPECT_EQ(Panel->ViewRect(), before) << "the hidden map does not zoom";
  EXPECT_EQ(RangeEvents, 0);
}

TEST_F(OverviewMouseTest, TheOverlayLabelOpensATrackThatSetsTheTransparency) {
  Link(false);
  auto m = std::make_unique<overview::TMeasEntry>();
  auto camera = std::make_unique<overview::TCameraEntry>();
  // The camera picture covers a quarter of the view, and the point at (-20, -20) µm is its middle,
  // so the pixel read there is free of edge effects.
  camera->ObjectRect() = {U(-40), U(-40), U(0), U(0)};
  camera->FullBitmap() = QImage(8, 8, QImage::Format_RGB32);
  camera->FullBitmap().fill(qRgb(200, 0, 0));
  m->InitEntry(std::move(camera), "camera");
  Panel->InternalAddMeasEntry(std::move(m));
  Panel->SetViewRect({U(-50), U(-50), U(50), U(50)});
  const QPoint inside(Panel->Map().RealToPixelX(U(-20)), Panel->Map().RealToPixelY(U(-20)));
  const QImage half = Grab(*Area());
  // The red of 200 is weighted with (255 - 127) / 255, which gives 100.4.
  EXPECT_NEAR(qRed(half.pixel(inside)), 100, 2) << "127 of 255 dims the overlay by half";
  ASSERT_TRUE(Panel->FOverlayVisible);
  QTest::mouseClick(Area(), Qt::LeftButton, {}, Panel->OverlayRect.center());
  TTrackEditForm* track = Panel->OverlayEditor();
  ASSERT_NE(track, nullptr);
  EXPECT_TRUE(track->isVisible());
  EXPECT_EQ(track->TrackBar()->value(), 127);
  // FOverlay counts transparency and not strength: 255 at the end of the track leaves no red and 0
  // shows the full 200.
  struct Case {
    Qt::Key Key;
    uint32_t Overlay;
    int Red;
  } cases[] = {{Qt::Key_End, 255, 0}, {Qt::Key_Home, 0, 200}};
  for (const Case& c : cases) {
    // The editor is asked for anew in each round, so the test does not rely on a pointer from
    // before the last key.
    track = Panel->OverlayEditor();
    ASSERT_NE(track, nullptr) << "the track stays open while it is used";
    QTest::keyClick(track->TrackBar(), c.Key);
    EXPECT_EQ(Panel->FOverlay, c.Overlay);
    EXPECT_NEAR(qRed(Grab(*Area()).pixel(inside)), c.Red, 2) << c.Overlay;
  }
  EXPECT_EQ(Panel->Map().PointSelections().Count(), 0) << "a click on the label makes no point";
  if (TTrackEditForm* open = Panel->OverlayEditor()) open->close();
}

TEST_F(OverviewMouseTest, ARectanglesSizeLabelSetsItsSizeAboutItsCentre) {
  Link(false);
  Panel->SetViewRect({U(-50), U(-50), U(50), U(50)});
  TSelectionEntries& images = Panel->Map().ImageSelections();
  images.AddImage(U(0), U(-30), U(30), U(-10));
  TSelectionEntry* e = images[0];
  int changes = 0;
  images.OnPositionChanged = [&](TSelectionEntry*) { ++changes; };
  // The cases build on one another, and each keeps the centre. Width 40 about x = 15 gives -5 to
  // 35. Height 10 about y = -20 with a ratio of 2 gives a width of 20, so 5 to 25. Width 0.2
  // becomes 0.5, which is 14.75 to 15.25. A ratio of 0 leaves the other side alone.
  struct Case {
    TSelectionValueEntry Label;
    double Ratio;
    const char* Title;
    double Shown;
    const char* Typed;
    double L, T, R, B;
  } cases[] = {
      {sveWidth, 0, "Width [µm]", 30, "40", -5, -30, 35, -10},         // the height stays
      {sveHeight, 2, "Height [µm]", 20, "10", 5, -25, 25, -15},        // the width follows the ratio
      {sveWidth, 0, "Width [µm]", 20, "0.2", 14.75, -25, 15.25, -15},  // raised to the minimum
  };
  for (const Case& c : cases) {
    e->AspectRatio = c.Ratio;
    Grab(*Area());
    const QRect label = e->GetSelValueRects(c.Label);
    ASSERT_FALSE(label.isEmpty()) << c.Typed;
    const TMapRect before = e->SelectionRect;
    changes = 0;
    QTest::mouseClick(Area(), Qt::LeftButton, {}, label.center());
    // The comparison is exact: the label lies by the rectangle's handles, and a press taken for a
    // grab could shift it by a pixel.
    EXPECT_EQ(e->SelectionRect, before) << "the click does not take the rectangle";
    TValueEditForm* form = Panel->PositionValueEditor();
    ASSERT_NE(form, nullptr) << c.Typed;
    EXPECT_EQ(form->Title().toStdString(), c.Title);
    EXPECT_NEAR(form->Value(), c.Shown, 1e-3) << c.Typed;
    form->Edit()->selectAll();
    QTest::keyClicks(form->Edit(), c.Typed);
    QTest::keyClick(form->Edit(), Qt::Key_Return);
    ExpectRectUm(e->SelectionRect, c.L, c.T, c.R, c.B, c.Typed);
    EXPECT_EQ(changes, 1) << c.Typed;
  }
  // An editor left open over a rectangle deleted meanwhile changes nothing.
  Grab(*Area());
  QTest::mouseClick(Area(), Qt::LeftButton, {}, e->GetSelValueRects(sveWidth).center());
  TValueEditForm* form = Panel->PositionValueEditor();
  ASSERT_NE(form, nullptr);
  // The editor now outlives its rectangle, and e must not be used any more. Return may neither
  // write to the deleted selection nor bring it back.
  images.DeleteCurrentEntry();
  form->Edit()->selectAll();
  QTest::keyClicks(form->Edit(), "12");
  QTest::keyClick(form->Edit(), Qt::Key_Return);
  EXPECT_EQ(images.Count(), 0);
}

TEST_F(OverviewMouseTest, ADoubleClickOnTheCameraMarkerIsReported) {
  Link(false);
  int reported = 0;
  Panel->OnCameraDblClick = [&](TOverviewPanel* Sender) {
    EXPECT_EQ(Sender, Panel);
    ++reported;
  };
  const QPoint marker = Map().center();
  Panel->FCameraClickRect = QRect(marker - QPoint(5, 5), QSize(11, 11));
  // The cases vary the place and the flag one at a time, which shows that a report needs both: a
  // hit on the marker and a scanner that moves it.
  struct Case {
    const char* What;
    bool ScannerMoves;
    QPoint Where;
    int Reported;
  } cases[] = {{"on the marker", true, marker, 1},
               {"beside it", true, marker + QPoint(20, 0), 0},
               {"while the scanner does not move it", false, marker, 0}};
  for (const Case& c : cases) {
    reported = 0;
    Panel->FScannerChangesCameraRect = c.ScannerMoves;
    QTest::mouseDClick(Area(), Qt::LeftButton, {}, c.Where);
    EXPECT_EQ(reported, c.Reported) << c.What;
  }
  EXPECT_EQ(Panel->Map().PointSelections().Count(), 0);
}

TEST_F(OverviewMouseTest, AnEntrysDragShowsTheDropHintOverTheMap) {
  Link(false);
  const QImage plain = Grab(*Area());
  const QPoint corner(30, 30);
  overview::TBitmapEntry picture;
  {
    // Another drag, or one without an entry, leaves the map as it is.
    auto other = TControlDragObject::CreateWithHotSpot(Panel, 0, 0, nullptr);
    EXPECT_FALSE(Panel->IsDragging);
  }
  {
    auto drag =
        TControlDragObject::CreateWithHotSpot<overview::TEntryDropObject>(Panel, 0, 0, nullptr, &picture);
    // No mouse event has been sent: creating the drag object for an entry is enough for the panel
    // to show its hint.
    EXPECT_TRUE(Panel->IsDragging);
    const QImage hint = Grab(*Area());
    const QColor veil = ToQColor(StyleColors().Panel), under = plain.pixel(corner);
    const QColor shown = hint.pixel(corner);
    // The hint lies over the map with a weight of 204 / 255, or 80 %. A channel of 0 under a veil
    // of 240 becomes 240 * 204 / 255 = 192.
    const auto blend = [](int Under, int Veil) { return (Under * 51 + Veil * 204) / 255; };
    EXPECT_NEAR(shown.red(), blend(under.red(), veil.red()), 2);
    EXPECT_NEAR(shown.green(), blend(under.green(), veil.green()), 2);
    EXPECT_NEAR(shown.blue(), blend(under.blue(), veil.blue()), 2);
    // The hint's text stands about the middle.
    const QColor text = ToQColor(StyleColors().WindowText);
    int textPixels = 0;
    for (int y = hint.height() / 2 - 40; y < hint.height() / 2 + 40; ++y)
      for (int x = 0; x < hint.width(); ++x) {
        const QColor c = hint.pixel(x, y);
        // The comparison binds more loosely than the sums, so the differences of all three
        // channels together are held against 60, and each pixel adds 0 or 1. The margin lets in
        // the slightly blended edges of the letters.
        textPixels += std::abs(c.red() - text.red()) + std::abs(c.green() - text.green()) +
                          std::abs(c.blue() - text.blue()) <
                      60;
      }
    EXPECT_GT(textPixels, 200);
  }
  // The block has destroyed the drag object, and that alone must clear the flag.
  EXPECT_FALSE(Panel->IsDragging) << "the end of the drag takes the hint away";
  EXPECT_EQ(Grab(*Area()).pixel(corner), plain.pixel(corner));
  // Over a live image there is no map to drop on.
  Panel->AddLiveImage(std::make_unique<TLiveViewBase>(), true);
  Panel->SetOverviewMode(omLiveView);
  auto drag =
      TControlDragObject::CreateWithHotSpot<overview::TEntryDropObject>(Panel, 0, 0, nullptr, &picture);
  // The drag is the same kind as the one that showed the hint, so the mode of the panel is what
  // makes the difference.
  EXPECT_FALSE(Panel->IsDragging);
}

// The image is created by the catalog and gets one frame of four vectors with three equal values
// each. Min and Max are in the unit of the pixels, while Factor is the unit in which a limit is
// shown and typed: 3e-9 with a factor of 1e-9 reads as 3.
template <class T>
T* FilledImage(TVMRCatalog* Catalog, double Fill, double Min, double Max, float Factor) {
  auto* img = Catalog->NewObject<T>();
  img->SetFrame(TDoubleImage(4, std::vector<double>(3, Fill)), 0);
  img->SetScaleMin(Min);
  img->SetScaleMax(Max);
  img->SetFactor(Factor);
  return img;
}

TEST_F(OverviewMouseTest, TheCurrentResultsColourScaleIsSetUnderTheMap) {
  Link(false);
  TTempFolder folder;
  TVMRCatalog* catalog = NewVMRCatalog(folder.File("M1"));
  std::filesystem::create_directories(catalog->BaseFolder());
  auto m = std::make_unique<overview::TMeasEntry>();
  m->AttatchCatalog(catalog);
  auto* result = catalog->NewObject<TVMRFLIMResult>();
  result->SetIntensity(FilledImage<TVMRIntensityImage>(catalog, 50, 0, 100, 1));
  result->SetFastLT(FilledImage<TVMRFastLTImage>(catalog, 2e-9, 1e-9, 3e-9, 1e-9f));
  const int32_t idx = m->AddVMRObject(result, "lifetime");
  auto* e = dynamic_cast<overview::TScalableEntry*>(m->Entries()[size_t(idx)].get());
  ASSERT_NE(e, nullptr);
  // The result is made current inside the measurement before that is moved away. The pointer e
  // remains valid afterwards, because the panel keeps the measurement with its entries.
  m->SetItemIndex(idx);
  Panel->InternalAddMeasEntry(std::move(m));
  EXPECT_EQ(Panel->ScaleEntry(), nullptr) << "nothing current yet";
  Panel->SetItemIndex(0);
  ASSERT_EQ(Panel->ScaleEntry(), e);
  EXPECT_TRUE(e->IsLoaded());
  Grab(*Area());
  // Channel 1 is the lifetime image with its limits of 1e-9 and 3e-9. Its MaxRect is filled by the
  // paint above and is empty before the scale has been drawn.
  const QRect limit = e->Channels()[1].MaxRect;
  ASSERT_FALSE(limit.isEmpty()) << "the scale is drawn under the map";
  Move(limit.center(), Qt::NoButton, Qt::NoModifier);
  EXPECT_EQ(Panel->cursor().shape(), Qt::IBeamCursor);
  QTest::mouseClick(Area(), Qt::LeftButton, {}, limit.center());
  TValueEditCheckForm* form = e->SettingForm();
  ASSERT_NE(form, nullptr) << "the click opens the limit's editor";
  EXPECT_NEAR(form->Value(), 3.0, 1e-6);
  form->Edit()->selectAll();
  QTest::keyClicks(form->Edit(), "2");
  QTest::keyClick(form->Edit(), Qt::Key_Return);
  // The typed 2 is multiplied by the factor 1e-9 on its way back, so the limit is stored in the
  // unit of the pixels.
  EXPECT_NEAR(e->Channels()[1].MaxV, 2e-9, 1e-15);
  EXPECT_EQ(Panel->Map().PointSelections().Count(), 0) << "the click makes no point";
  // Nothing current: the scale goes and its pixel values are let go.
  Panel->SetItemIndex(-1);
  EXPECT_EQ(Panel->ScaleEntry(), nullptr);
  EXPECT_FALSE(e->IsLoaded());
  while (IsValidCatalog(catalog)) ForgetVMRCatalog(catalog);
}

}  // namespace
}  // namespace vsk::test
