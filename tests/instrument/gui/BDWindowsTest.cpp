// The block-diagram windows: one window per container with the pane of its fields' frames, its
// size and scrolling, what it draws, hovering and clicks with real mouse events, drags that snap
// to the grid in edit mode, the field dialog and the device menu.

#include <gtest/gtest.h>

#include <QCursor>
#include <QMenu>
#include <QScrollBar>

#include "instrument/devices/ExternalLasers.h"
#include "instrument/gui/FieldFrames.h"
#include "tests/instrument/gui/InstrumentGuiFixture.h"

namespace vsk {
namespace {

using test::FlushDeletes;

// Moves the mouse over the widget and lets the move arrive before the next event.
void MoveTo(QWidget* widget, const QPoint& p) {
  QTest::mouseMove(widget, p);
  // Waiting here also runs the event loop, so hover state is up to date when the caller presses a
  // button.
  QTest::qWait(20);
}

// Gives access to the parts of an open diagram. The helpers look them up afresh at each call, so
// they follow a window that was closed and opened again.
class BDWindows : public test::InstrumentGuiTest {
 protected:
  // Null when the container shows no diagram, because a dynamic_cast of a null pointer yields
  // null.
  TBDDisplayLink* Link(TContainer& container) { return dynamic_cast<TBDDisplayLink*>(container.BDDisplay()); }
  // Null in two cases: no diagram is shown, or it sits in a caller's panel and has no window.
  TBDMainFrm* Window(TContainer& container) {
    TBDDisplayLink* link = Link(container);
    return link != nullptr ? link->BDForm() : nullptr;
  }
  // Requires a shown diagram; neither the link nor the frame is checked.
  TBDPaintBox* PaintBox(TContainer& container) { return Link(container)->BDFrame()->BDPaintBox(); }
  // Pending events are processed first so that the picture shows the latest state and not the one
  // before a repaint.
  static QImage Picture(TBDPaintBox* box) {
    QCoreApplication::processEvents();
    return test::Grab(*box);
  }
};

// A unit of 500 × 300 pixels: its one device at (444, 244).
constexpr const char* kUnit =
    "<TContainer Name='Unit' Label='Unit'><TDevice Name='far' Left='444' Top='244'/></TContainer>";

TEST_F(BDWindows, AContainerHasOneWindowAtATime) {
  Load(kUnit);
  TContainer& unit = *FRoot->GetContainerByIdx(0);
  // The expected sizes in these tests rest on the 500 by 300 that the unit derives from the place
  // of its device, so this is checked before anything is opened.
  ASSERT_EQ(unit.GetWidth(), 500);
  ASSERT_EQ(unit.GetHeight(), 300);
  unit.ShowBlockDiagram(nullptr);
  TBDMainFrm* window = Window(unit);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 5000));
  EXPECT_EQ(window->windowTitle(), "Unit");
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(unit.RefreshDisplay());
  unit.ShowBlockDiagram(nullptr);
  EXPECT_EQ(Window(unit), window) << "the open window comes to the front";

  window->close();
  // The container forgets its display as soon as the window closes, while the window object itself
  // is deleted later.
  EXPECT_EQ(unit.BDDisplay(), nullptr);
  // Set up before the deletions are flushed, while the object still exists. QPointer turns null
  // when the object is destroyed, which makes the freeing visible.
  QPointer<TBDMainFrm> closed(window);
  FlushDeletes();
  EXPECT_FALSE(closed) << "freed";
  unit.ShowBlockDiagram(nullptr);
  ASSERT_NE(Window(unit), nullptr) << "a new one";
  unit.LeftMouseDown({1, 1});
  EXPECT_NE(Window(unit), nullptr) << "clicking the unit's title in a diagram shows its window";
}

TEST_F(BDWindows, TheWindowHasThePaneAndTheDiagramScrollsWhenLarger) {
  Load(kUnit);
  TContainer& unit = *FRoot->GetContainerByIdx(0);
  unit.ShowBlockDiagram(nullptr);
  TBDMainFrm* window = Window(unit);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 5000));
  // The pane takes 400 and the diagram 500 of the width; the height is that of the diagram.
  EXPECT_EQ(window->size(), QSize(900, 300));
  test::SaveRender(test::Grab(*window), "BDWindowWithPane");
  EXPECT_EQ(Link(unit)->FieldPane->width(), 400);
  EXPECT_EQ(Link(unit)->BDFrame()->geometry(), QRect(400, 0, 500, 300));
  EXPECT_EQ(PaintBox(unit)->size(), QSize(500, 300));
  // Beside the pane of 400 this leaves 700 by 400, more than the diagram needs, so the paint box
  // grows to fill it and no scroll bar appears.
  window->resize(1100, 400);
  ASSERT_TRUE(test::EventsUntil([&] { return PaintBox(unit)->size() == QSize(700, 400); }));
  QScrollArea* scroll = Link(unit)->BDFrame()->BDScrollBox();
  EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
  // Now 200 by 200 remain for a diagram of 500 by 300, so both scroll bars are needed. The layout
  // follows through events, hence the wait.
  window->resize(600, 200);
  ASSERT_TRUE(test::EventsUntil([&] { return scroll->verticalScrollBar()->isVisible(); }));
  EXPECT_EQ(PaintBox(unit)->size(), QSize(500, 300)) << "the diagram keeps its size";
  EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
}

TEST_F(BDWindows, ADiagramInACallersPanelHasNoWindowOfItsOwn) {
  Load(kUnit);
  auto host = test::ShownHost(600, 400);
  TContainer& unit = *FRoot->GetContainerByIdx(0);
  unit.ShowBlockDiagram(host.get());
  ASSERT_NE(Link(unit), nullptr);
  EXPECT_EQ(Window(unit), nullptr);
  EXPECT_EQ(Link(unit)->BDFrame()->parentWidget(), host.get());
  // Kept to show that the second call neither replaces nor adds a display.
  TBDDisplay* shown = unit.BDDisplay();
  unit.ShowBlockDiagram(host.get());
  EXPECT_EQ(unit.BDDisplay(), shown) << "nothing happens while it is shown";
  // Destroys the tree while its diagram is still shown in the panel. The reference unit must not
  // be used from here on.
  FRoot.reset();
  FlushDeletes();
  EXPECT_TRUE(host->findChildren<TBDDisplayFrame*>().isEmpty()) << "the frame goes with its container";
}

TEST_F(BDWindows, TheWindowDrawsTheTreeAndDragsSnapToTheGrid) {
  // Set before the first picture is taken, as the background pixels are compared with it.
  SetBdBgColor(0x808080);
  TContainer& root = Load(
      "<TDevice Name='a' Left='24' Top='48'><TOpPath To='b'/></TDevice>"
      "<TDevice Name='b' Left='240' Top='48'/>"
      "<TContainer Name='U' Label='Unit' Left='24' Top='160'><TDevice Name='c' Left='12' "
      "Top='36'/></TContainer>");
  root.ShowBlockDiagram(nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window(root), 5000));
  TBDPaintBox* box = PaintBox(root);
  QImage picture = Picture(box);
  test::SaveRender(picture, "BDWindow");
  // Both devices have Top 48 and the path runs at 72, so x 150 lies well between a at 24 and b at
  // 240.
  EXPECT_EQ(test::PixelAt(picture, 150, 72), clWhite) << "the path between the centres";
  EXPECT_EQ(test::PixelAt(picture, 24, 60), clBlack) << "a's frame";
  EXPECT_EQ(test::PixelAt(picture, 85, 180), 0u) << "the unit's title bar";
  EXPECT_EQ(test::PixelAt(picture, 150, 120), BdBgColor);

  // In edit mode a drag moves the device and lets it go on the grid.
  root.SetIsEditMode(true);
  MoveTo(box, QPoint(40, 60));
  QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, QPoint(40, 60));
  // The mouse moves by +6 and -17, so the device goes from (24, 48) to (30, 31) and is not yet on
  // the grid.
  MoveTo(box, QPoint(46, 43));
  EXPECT_EQ(Dev("a").GetLocRel(), (TPoint{30, 31}));
  QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, QPoint(46, 43));
  // Letting go puts it on multiples of 12: x 30 lies halfway between 24 and 36 and goes to 24, y
  // 31 is nearer to 36 than to 24.
  EXPECT_EQ(Dev("a").GetLocRel(), (TPoint{24, 36}));
  picture = Picture(box);
  test::SaveRender(picture, "BDWindowAfterDrag");
  EXPECT_EQ(test::PixelAt(picture, 24, 50), clBlack) << "drawn at its new place";
  // Background below the moved device shows that nothing of the old picture was left behind.
  EXPECT_EQ(test::PixelAt(picture, 24, 90), BdBgColor);
}

// Adds real devices and the main frames of their fields, from which the pane and the field dialog
// make their copies.
class BDWindowsOnTheLibrary : public BDWindows {
 protected:
  void SetUp() override {
    BDWindows::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartRealLibrary());
    // The driver's device is not available in the library, which gives the tests one field with
    // the "Device missing." state and one device that refuses reinitialisation.
    Load(
        "<TAutomationDevice Name='Shutter' Label='Shutters' Left='120' Top='48' DBDeviceName='Shutters'>"
        "<TEnabled DBFieldName='Excitation'/><TEnabled DBFieldName='Detection'/></TAutomationDevice>"
        "<TAutomationDevice Name='Driver' Left='300' Top='48' DBDeviceName='Morvi2'>"
        "<TAutomationField DBFieldName='Mode'/></TAutomationDevice>");
    // The frames must exist before a diagram is opened, because its pane is filled with copies
    // linked to them.
    for (TDevice* device : FRoot->AllDeviceList())
      for (int32_t i = 0; i < device->FieldCount(); ++i)
        device->GetFieldByIdx(i)->CreateDragFrame(&FFrameOwner);
  }
  void TearDown() override {
    // The tree goes first, while the frames owned by FFrameOwner still exist; that member is
    // destroyed only after TearDown.
    FRoot.reset();
    BDWindows::TearDown();
  }
  // Parent of the main frames. It stays hidden, since the tests look at the copies.
  QWidget FFrameOwner;
};

TEST_F(BDWindowsOnTheLibrary, ThePaneHoldsCopiesOfTheFieldsFrames) {
  FRoot->ShowBlockDiagram(nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window(*FRoot), 5000));
  Window(*FRoot)->resize(900, 300);
  QTest::qWait(50);
  test::SaveRender(test::Grab(*Window(*FRoot)), "BDWindowOfTheLibrary");
  TCollectorPanel* pane = Link(*FRoot)->FieldPane;
  // Two fields of the shutter and one of the driver, in the order of the tree, so index 2 is the
  // driver's.
  ASSERT_EQ(pane->Count(), 3);
  EXPECT_EQ(pane->DragFrame(0)->MainFrame(), Fld("Shutter", 0).DragFrame());
  EXPECT_EQ(pane->DragFrame(2)->ValueName(), "Device missing.");
  // The pane shows the fields of its container and takes no frames dropped from elsewhere.
  EXPECT_FALSE(pane->AllowDrop());
  ASSERT_FALSE(pane->Groups().empty());
  EXPECT_TRUE(pane->Groups()[0]->Collapsed()) << "groups start collapsed";
}

TEST_F(BDWindowsOnTheLibrary, HoveringShowsTheTagAndAClickOnItOpensTheFieldDialog) {
  TAutomationDevice& shutter = ADev("Shutter");
  FRoot->ShowBlockDiagram(nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window(*FRoot), 5000));
  TBDPaintBox* box = PaintBox(*FRoot);
  Window(*FRoot)->resize(900, 300);  // room for the tag below the device
  ASSERT_TRUE(test::EventsUntil([&] { return box->height() == 300; }));
  // The shutter lies at (120, 48), so this point is 16 to the right and 12 below its corner.
  MoveTo(box, QPoint(136, 60));
  EXPECT_TRUE(shutter.ShowFieldTag());
  EXPECT_TRUE(shutter.Highlight());
  EXPECT_EQ(box->cursor().shape(), Qt::PointingHandCursor);
  const QImage picture = Picture(box);
  test::SaveRender(picture, "BDWindowFieldTag");
  const TRect tag = shutter.FieldTagBounds();
  // The tag's bounds are relative to the device, so the corner (120, 48) is added; 3 more pixels
  // lead inside its edge.
  const QPoint onTag(120 + tag.Left + 3, 48 + tag.Top + 3);
  EXPECT_EQ(test::PixelAt(picture, onTag.x() - 2, onTag.y() + 5), 0x357406u) << "the tag's green";

  MoveTo(box, onTag);
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, onTag);
  // Still false: the click on the tag opened the dialog and did not pass through to the switch,
  // which a click on the device toggles at the end of the test.
  EXPECT_EQ(AFld("Shutter", 0).Value(), TVariant(false)) << "not a click on the device";
  auto* dialog = dynamic_cast<TFieldDialog*>(shutter.FieldDialog());
  ASSERT_NE(dialog, nullptr);
  TBDMainFrm* form = dialog->Form();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form, 5000));
  EXPECT_EQ(form->windowTitle(), "System \u2192 Shutters");
  const auto frames = form->findChildren<TDragFrame*>();
  // The dialog shows both fields of the shutter, not only the one whose value the device displays.
  ASSERT_EQ(frames.size(), 2);
  // The window ends just below its last frame, without an empty band.
  const int last = std::max(frames[0]->mapTo(form, QPoint(0, frames[0]->height())).y(),
                            frames[1]->mapTo(form, QPoint(0, frames[1]->height())).y());
  EXPECT_EQ(form->width(), 400);
  EXPECT_GE(form->height(), last);
  EXPECT_LE(form->height(), last + kFieldDialogPadding) << "an empty band below the frames";
  test::SaveRender(form->grab().toImage(), "FieldDialog");
  // The tag is still there under the mouse, so a second click asks for the dialog again and must
  // find the open one.
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, onTag);
  EXPECT_EQ(shutter.FieldDialog(), dialog) << "brought to the front";
  form->close();
  EXPECT_EQ(shutter.FieldDialog(), nullptr);

  // A click on the device itself toggles its switch.
  MoveTo(box, QPoint(136, 60));
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(136, 60));
  // The first field has gone from false to true, which proves that the earlier click was not
  // counted.
  EXPECT_EQ(AFld("Shutter", 0).Value(), TVariant(true));
}

// An external laser's fields in their own window: at the mouse, 400 wide and 75 plus its frames
// high, brought to the front by a second call and gone when the user closes it; a laser without
// fields opens none.
TEST_F(BDWindows, AnExternalLaserShowsItsFieldsInAWindowOfItsOwn) {
  // The three classes are registered before Load, which has to create objects of them from their
  // element names.
  FTable.Add<TCustomLaserContainer>();
  FTable.Add<TCustomLaser>();
  FTable.Add<TAUXWavelength>();
  Load("<TCustomLaserContainer Name='Ext' Label='External laser'><TCustomLaser Name='Laser' Label='Laser 1'>"
       "<TAUXWavelength Name='WL' Label='Wavelength' type='Float' ftype='Main' Value='532'/></TCustomLaser><TCustomLaser Name='Bare'/></TCustomLaserContainer>");
  QWidget frameOwner;
  auto& laser = dynamic_cast<TCustomLaser&>(Dev("Laser"));
  ASSERT_EQ(laser.FieldCount(), 1);
  // The window shows a linked copy, so the main frame has to be created first.
  laser.GetFieldByIdx(0)->CreateDragFrame(&frameOwner);
  ASSERT_NE(laser.GetFieldByIdx(0)->DragFrame(), nullptr);
  // The window opens at the mouse, so the position is fixed before it is shown.
  QCursor::setPos(QPoint(200, 150));

  laser.ShowFieldDialog();
  auto* dialog = dynamic_cast<TFieldDialog*>(laser.FieldDialog());
  ASSERT_NE(dialog, nullptr);
  TBDMainFrm* form = dialog->Form();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form, 5000));
  EXPECT_EQ(form->windowTitle(), "External laser \u2192 Laser 1");
  const auto frames = form->findChildren<TDragFrame*>();
  ASSERT_EQ(frames.size(), 1);
  EXPECT_EQ(frames[0]->MainFrame(), laser.GetFieldByIdx(0)->DragFrame()) << "a linked copy";
  // It ends just below its frame, as the automation devices' dialogs do.
  const int last = frames[0]->mapTo(form, QPoint(0, frames[0]->height())).y();
  EXPECT_EQ(form->width(), 400);
  EXPECT_GE(form->height(), last);
  EXPECT_LE(form->height(), last + kFieldDialogPadding) << "an empty band below the frame";
  EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  laser.ShowFieldDialog();
  EXPECT_EQ(laser.FieldDialog(), dialog) << "brought to the front";
  form->close();
  EXPECT_EQ(laser.FieldDialog(), nullptr);

  auto& bare = dynamic_cast<TCustomLaser&>(Dev("Bare"));
  bare.ShowFieldDialog();
  // Bare belongs to the same container and differs in having no fields, which is enough to keep
  // the window from opening.
  EXPECT_EQ(bare.FieldDialog(), nullptr) << "no fields, no window";
}

TEST_F(BDWindowsOnTheLibrary, TheDevicesMenuOffersReinit) {
  FRoot->ShowBlockDiagram(nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window(*FRoot), 5000));
  TBDPaintBox* box = PaintBox(*FRoot);
  // The menu's "Reinit", then the answer of the missing device.
  bool triggered = false;
  // An open menu runs an event loop of its own, so the test cannot act on it after the click. A
  // timer started beforehand still fires inside that loop.
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, qApp, [&, timer] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // Until the menu is open there is no active popup, and the timer tries again 10 ms later.
    if (menu == nullptr) return;
    // Stopped before the entry is triggered: the message that follows processes events too, and
    // another tick would run this code a second time.
    timer->stop();
    timer->deleteLater();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Reinit");
    // Recorded in a flag, because the text alone would not show that it came through the menu.
    triggered = true;
    menu->actions()[0]->trigger();
    menu->close();
  });
  timer->start(10);
  std::string text;
  // Prepared before the click for the same reason as the timer: the message box has to be answered
  // while the click is still being handled.
  test::AcceptMessage(text);
  // The driver lies at (300, 48), so this point is on the missing device and not on the shutter.
  MoveTo(box, QPoint(310, 60));
  QTest::mouseClick(box, Qt::RightButton, Qt::NoModifier, QPoint(310, 60));
  // The message may come after the click has returned, so its text is awaited before it is
  // compared.
  ASSERT_TRUE(test::EventsUntil([&] { return !text.empty(); }));
  EXPECT_TRUE(triggered);
  EXPECT_EQ(text, "Device can not be reinitialized");
}

}  // namespace
}  // namespace vsk
