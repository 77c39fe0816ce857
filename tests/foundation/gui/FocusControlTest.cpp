#include "foundation/gui/FocusControl.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

class FocusControl : public ::testing::Test {
 protected:
  void SetUp() override {
    FHost = test::ShownHost(400, 250);
    ASSERT_NE(FHost, nullptr);
    FFocus = new TFocusControl(FHost.get());
    FFocus->show();
    test::Grab(*FFocus);  // the first drawing places the paths on the screen
  }
  TPath& Path(const char* name) const { return *FFocus->BasePaths().ItemsByIdent(name); }
  // Client pixels of a path's plotted centre.
  QPoint At(const char* name) const { return Path(name).Center() / FFocus->AntiAliasing(); }
  // Where the mouse must be for the knob to stand at `b`, for a drag that began at `from`.
  int XFor(double b, const QPoint& from, int knobAtPress) const {
    const int small = Path("Small").Center().x(), large = Path("Large").Center().x();
    return from.x() + static_cast<int>(std::lround((b * (large - small) - knobAtPress + small) / 2.0));
  }
  // Hovers the knob, presses, moves to `b` and releases; true when the drag had started.
  bool Drag(double b) {
    const QPoint knob = At("Slider");
    QTest::mouseMove(FFocus, knob);
    if (FFocus->cursor().shape() != Qt::SizeHorCursor) return false;
    const int knobAtPress = Path("Slider").Center().x();
    QTest::mousePress(FFocus, Qt::LeftButton, Qt::NoModifier, knob);
    QTest::mouseMove(FFocus, QPoint(XFor(b, knob, knobAtPress), knob.y()));
    QTest::mouseRelease(FFocus, Qt::LeftButton, Qt::NoModifier, QPoint(XFor(b, knob, knobAtPress), knob.y()));
    return true;
  }
  std::unique_ptr<QWidget> FHost;
  TFocusControl* FFocus = nullptr;
};

TEST_F(FocusControl, PositionIsClampedAndAnnounced) {
  QSignalSpy changed(FFocus, &TFocusControl::OnPositionChanged);
  struct Case {
    double set, position;
  } cases[] = {{0.4, 0.4}, {-3, 0}, {7, 1}, {std::nan(""), 0}};
  for (const Case& c : cases) {
    FFocus->SetPosition(c.set);
    EXPECT_DOUBLE_EQ(FFocus->Position(), c.position) << c.set;
  }
  ASSERT_EQ(changed.count(), 4);
  EXPECT_EQ(changed[0][0].value<QObject*>(), FFocus);
  FFocus->SilentSetPosition(0.75);
  EXPECT_DOUBLE_EQ(FFocus->Position(), 0.75);
  EXPECT_EQ(changed.count(), 4);
  // The knob and the target arrow stand three quarters of the way from the small end.
  const double small = Path("Small").CX(), large = Path("Large").CX();
  EXPECT_NEAR(Path("Slider").CX(), small + 0.75 * (large - small), 1e-9);
  EXPECT_NEAR(Path("Arrow_Down").CX(),
              Path("Center_Small").CX() + 0.75 * (Path("Center_Large").CX() - Path("Center_Small").CX()),
              1e-9);
  // and has grown from the small button's size towards the large one's.
  EXPECT_NEAR(Path("Slider").DY(), Path("Small").DY() + 0.75 * (Path("Large").DY() - Path("Small").DY()),
              1e-9);
}

TEST_F(FocusControl, MinMaxOnlyIsATwoStateSwitch) {
  FFocus->SetPosition(0.7);
  QSignalSpy changed(FFocus, &TFocusControl::OnPositionChanged);
  FFocus->SetMinMaxOnly(true);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_DOUBLE_EQ(FFocus->Position(), 1);
  EXPECT_FALSE(Path("Scale").Visible());
  EXPECT_FALSE(Path("Arrow_Left").Visible());
  EXPECT_TRUE(Path("noScale").Visible());
  FFocus->SetPosition(0.3);
  EXPECT_DOUBLE_EQ(FFocus->Position(), 0);
  FFocus->SetPosition(0.7);
  EXPECT_DOUBLE_EQ(FFocus->Position(), 1);

  // The knob cannot be dragged: the cursor over it stays the arrow.
  test::Grab(*FFocus);
  QTest::mouseMove(FFocus, At("Slider"));
  EXPECT_EQ(FFocus->cursor().shape(), Qt::ArrowCursor);
  QTest::mousePress(FFocus, Qt::LeftButton, Qt::NoModifier, At("Slider"));
  QTest::mouseMove(FFocus, At("Slider") - QPoint(60, 0));
  QTest::mouseRelease(FFocus, Qt::LeftButton, Qt::NoModifier, At("Slider") - QPoint(60, 0));
  EXPECT_DOUBLE_EQ(FFocus->Position(), 1);

  // The end buttons still act.
  QTest::mouseMove(FFocus, At("Small"));
  QTest::mouseClick(FFocus, Qt::LeftButton, Qt::NoModifier, At("Small"));
  EXPECT_DOUBLE_EQ(FFocus->Position(), 0);
  test::Grab(*FFocus);
  QTest::mouseMove(FFocus, At("Large") + QPoint(0, 40));
  QTest::mouseClick(FFocus, Qt::LeftButton, Qt::NoModifier, At("Large") + QPoint(0, 40));
  EXPECT_DOUBLE_EQ(FFocus->Position(), 1);
}

TEST_F(FocusControl, EndButtonsGlowAndSetTheirEnd) {
  FFocus->SetPosition(0.5);
  test::Grab(*FFocus);
  QTest::mouseMove(FFocus, At("Large") + QPoint(0, 40));  // on the button, below the knob's track
  EXPECT_EQ(FFocus->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_FLOAT_EQ(FFocus->BasePaths().GetGlow("Center_Large"), 1);
  QSignalSpy changed(FFocus, &TFocusControl::OnPositionChanged);
  QTest::mouseClick(FFocus, Qt::LeftButton, Qt::NoModifier, At("Large") + QPoint(0, 40));
  EXPECT_DOUBLE_EQ(FFocus->Position(), 1);
  EXPECT_EQ(changed.count(), 1);

  QTest::mouseMove(FFocus, At("Small") + QPoint(0, 25));
  EXPECT_FLOAT_EQ(FFocus->BasePaths().GetGlow("Center_Large"), 0);
  EXPECT_FLOAT_EQ(FFocus->BasePaths().GetGlow("Center_Small"), 1);
  QTest::mouseClick(FFocus, Qt::LeftButton, Qt::NoModifier, At("Small") + QPoint(0, 25));
  EXPECT_DOUBLE_EQ(FFocus->Position(), 0);

  // Off the buttons a click does nothing.
  QTest::mouseMove(FFocus, QPoint(200, 5));
  EXPECT_EQ(FFocus->cursor().shape(), Qt::ArrowCursor);
  QTest::mouseClick(FFocus, Qt::LeftButton, Qt::NoModifier, QPoint(200, 5));
  EXPECT_DOUBLE_EQ(FFocus->Position(), 0);
}

TEST_F(FocusControl, AClickAfterTheMouseLeftAButtonSetsNothing) {
  FFocus->SetPosition(0.5);
  test::Grab(*FFocus);
  QTest::mouseMove(FFocus, At("Large") + QPoint(0, 40));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(FFocus, &leave);
  // Back in over empty space: the button must not stay armed.
  QTest::mouseMove(FFocus, QPoint(200, 5));
  QTest::mouseClick(FFocus, Qt::LeftButton, Qt::NoModifier, QPoint(200, 5));
  EXPECT_DOUBLE_EQ(FFocus->Position(), 0.5);
}

TEST_F(FocusControl, DragSnapsTheTargetToQuarterMarks) {
  QSignalSpy changed(FFocus, &TFocusControl::OnPositionChanged);
  const QPoint knob = At("Slider");
  QTest::mouseMove(FFocus, knob);
  ASSERT_EQ(FFocus->cursor().shape(), Qt::SizeHorCursor);
  EXPECT_FLOAT_EQ(FFocus->BasePaths().GetGlow("Slider"), 0);  // the knob never glows
  const int knobAtPress = Path("Slider").Center().x();
  QTest::mousePress(FFocus, Qt::LeftButton, Qt::NoModifier, knob);
  EXPECT_TRUE(FFocus->TimerBlocked());
  // Slightly past the first quarter mark (4b = 1.2): the knob follows the mouse, the target
  // arrow snaps back to the mark.
  const int x = XFor(0.3, knob, knobAtPress);
  QTest::mouseMove(FFocus, QPoint(x, knob.y()));
  const double small = Path("Center_Small").CX(), large = Path("Center_Large").CX();
  EXPECT_NEAR(Path("Arrow_Down").CX(), small + 0.25 * (large - small), 1e-9);
  EXPECT_NEAR((Path("Slider").CX() - Path("Small").CX()) / (Path("Large").CX() - Path("Small").CX()), 0.3,
              0.01);
  EXPECT_EQ(changed.count(), 0);
  QTest::mouseRelease(FFocus, Qt::LeftButton, Qt::NoModifier, QPoint(x, knob.y()));
  EXPECT_DOUBLE_EQ(FFocus->Position(), 0.25);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(FFocus->TimerBlocked());

  // Well between the marks the target is where the knob is.
  test::Grab(*FFocus);
  ASSERT_TRUE(Drag(0.6));
  EXPECT_NEAR(FFocus->Position(), 0.6, 0.01);
  // Moving down slightly below a mark snaps up to it.
  test::Grab(*FFocus);
  ASSERT_TRUE(Drag(0.45));
  EXPECT_DOUBLE_EQ(FFocus->Position(), 0.5);
  // Past the ends the knob stops at them.
  test::Grab(*FFocus);
  ASSERT_TRUE(Drag(1.8));
  EXPECT_DOUBLE_EQ(FFocus->Position(), 1);
}

TEST_F(FocusControl, PressWithoutMovingKeepsThePosition) {
  ASSERT_TRUE(Drag(0.25 + 0.05));
  ASSERT_DOUBLE_EQ(FFocus->Position(), 0.25);
  FFocus->SetPosition(1);  // the device moved elsewhere since that drag
  test::Grab(*FFocus);
  const QPoint knob = At("Slider");
  QTest::mouseMove(FFocus, knob);
  ASSERT_EQ(FFocus->cursor().shape(), Qt::SizeHorCursor);
  QTest::mouseClick(FFocus, Qt::LeftButton, Qt::NoModifier, knob);
  EXPECT_DOUBLE_EQ(FFocus->Position(), 1);
}

TEST_F(FocusControl, MovingTintsTheKnobRed) {
  FFocus->SetPosition(0.5);
  QImage still = test::Grab(*FFocus);
  // Below the drag arrows, inside the knob's inner shape.
  const QPoint c = At("Center_Slider") + QPoint(0, std::lround(0.045 * FFocus->BasePaths().Scale() / 2));
  EXPECT_EQ(test::PixelAt(still, c.x(), c.y()), 0x7EBD7Cu);
  FFocus->SetMoving(true);
  EXPECT_TRUE(FFocus->Moving());
  const QImage moving = test::Grab(*FFocus);
  test::SaveRender(moving, "FocusMoving");
  EXPECT_EQ(test::PixelAt(moving, c.x(), c.y()), IntermedCol(clRed, 0x7EBD7C, 0.5f));
  FFocus->SetMoving(false);
  EXPECT_EQ(test::PixelAt(test::Grab(*FFocus), c.x(), c.y()), 0x7EBD7Cu);
  test::SaveRender(test::Grab(*FFocus), "FocusControl");
}

TEST_F(FocusControl, PressBeforeTheFirstDrawingDoesNotDivideByZero) {
  QWidget host;
  host.resize(300, 200);
  TFocusControl fresh(&host);          // never drawn: every plotted centre is the same
  fresh.setCursor(Qt::SizeHorCursor);  // as if the mouse stood on the knob
  QTest::mousePress(&fresh, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  QTest::mouseMove(&fresh, QPoint(150, 100));
  QTest::mouseRelease(&fresh, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
  EXPECT_DOUBLE_EQ(fresh.Position(), 0);
}

}  // namespace
}  // namespace vsk
