/*
 * Checks a joystick widget in two ways: its response curve, by writing and reading positions on an
 * unshown stick, and its dragging, by sending mouse events to a shown one. A pointer position on
 * the field becomes a dot position from -1 to 1 on each axis, and the response that is read
 * derives from the dot. Signal spies count starts, changes and stops, and grabbed images show
 * where the dot is painted.
 */
#include "foundation/gui/VirtualJoystick.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

TEST(TVirtualJoystick, ResponseHasADeadZoneAndGrowsWithTheSquare) {
  TVirtualJoystick j;
  struct Case {
    QPointF written, dot, read;
  } cases[] = {
      {{0.2, 0}, {0.04, 0}, {0, 0}},       // inside the dead zone of 0.05
      {{0.5, 0}, {0.25, 0}, {0.0625, 0}},  // written responses place the dot at v × |v|
      {{1, 1}, {1, 1}, {1, 1}},            // clamped per axis
      {{0, -0.8}, {0, -0.64}, {0, -0.4096}},
  };
  // Writing and reading are not inverse: writing 0.5 places the dot at 0.5 × 0.5 = 0.25, and
  // reading squares that again to 0.0625. The sign survives both steps, as -0.8 gives -0.64 and
  // then -0.4096.
  for (const Case& c : cases) {
    j.SetRelPos(c.written);
    EXPECT_NEAR(j.CurPos().x(), c.dot.x(), 1e-9) << c.written.x() << "," << c.written.y();
    EXPECT_NEAR(j.CurPos().y(), c.dot.y(), 1e-9);
    EXPECT_NEAR(j.RelPos().x(), c.read.x(), 1e-9);
    EXPECT_NEAR(j.RelPos().y(), c.read.y(), 1e-9);
  }
  j.SetDeadArea(0.5);
  j.SetRelPos({0.6, 0});  // dot at 0.36
  EXPECT_EQ(j.RelPos(), QPointF(0, 0));
}

class VirtualJoystick : public ::testing::Test {
 protected:
  void SetUp() override {
    FHost = test::ShownHost(250, 150);
    ASSERT_NE(FHost, nullptr);
    FStick = new TVirtualJoystick(FHost.get());
    FStick->setGeometry(0, 0, 250, 150);
    FStick->show();
    FImage = test::Grab(*FStick);
  }
  std::unique_ptr<QWidget> FHost;
  TVirtualJoystick* FStick = nullptr;
  QImage FImage;
};

TEST_F(VirtualJoystick, PaintsASquareFieldWithTheDotInTheMiddle) {
  test::SaveRender(FImage, "Joystick");
  // Inset by 5 and cut to a square at its top-left corner: 140 × 140 at (5, 5).
  EXPECT_EQ(FStick->FieldRect(), QRect(5, 5, 140, 140));
  EXPECT_EQ(FStick->DotRectangle(), QRect(70, 70, 10, 10));
  EXPECT_EQ(test::PixelAt(FImage, 75, 75), clRed);
  EXPECT_EQ(test::PixelAt(FImage, 5, 40), StyleColors().ButtonFont);  // the border
  EXPECT_EQ(test::PixelAt(FImage, 200, 75), StyleColors().Panel);     // right of the field
  EXPECT_EQ(test::BoundsOf(FImage, clRed), QRect(70, 70, 10, 10));
}

TEST_F(VirtualJoystick, DragMovesTheDotAndReleaseReturnsIt) {
  QSignalSpy start(FStick, &TVirtualJoystick::OnMoveStart);
  QSignalSpy change(FStick, &TVirtualJoystick::OnRelPosChange);
  QSignalSpy stop(FStick, &TVirtualJoystick::OnMoveStopped);
  // One pixel off the centre (75, 75) but still on the dot. The next move reads exactly 0.5, so
  // the dot follows the pointer itself and not its distance from the press.
  QTest::mousePress(FStick, Qt::LeftButton, Qt::NoModifier, QPoint(76, 74));
  EXPECT_TRUE(FStick->IsMoving());
  EXPECT_EQ(start.count(), 1);
  // Half the field's side is 70 pixels, so 35 to the right of the centre is 35 / 70 = 0.5.
  QTest::mouseMove(FStick, QPoint(75 + 35, 75));  // half way to the right edge
  EXPECT_EQ(change.count(), 1);
  EXPECT_NEAR(FStick->CurPos().x(), 0.5, 1e-9);
  EXPECT_NEAR(FStick->RelPos().x(), 0.25, 1e-9);
  EXPECT_EQ(test::BoundsOf(test::Grab(*FStick), clRed), QRect(105, 70, 10, 10));
  QTest::mouseMove(FStick, QPoint(240, -50));  // beyond the field: the dot stops at its edge
  EXPECT_EQ(FStick->CurPos(), QPointF(1, -1));
  EXPECT_EQ(FStick->RelPos(), QPointF(1, -1));
  QTest::mouseRelease(FStick, Qt::LeftButton, Qt::NoModifier, QPoint(240, -50));
  EXPECT_FALSE(FStick->IsMoving());
  EXPECT_EQ(stop.count(), 1);
  EXPECT_EQ(FStick->CurPos(), QPointF(0, 0));
  EXPECT_EQ(test::BoundsOf(test::Grab(*FStick), clRed), QRect(70, 70, 10, 10));
}

TEST_F(VirtualJoystick, APressBesideTheDotStartsNoDrag) {
  QSignalSpy start(FStick, &TVirtualJoystick::OnMoveStart);
  QSignalSpy change(FStick, &TVirtualJoystick::OnRelPosChange);
  QSignalSpy stop(FStick, &TVirtualJoystick::OnMoveStopped);
  // The dot covers 70 to 79 on both axes, so this press misses it.
  QTest::mousePress(FStick, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  QTest::mouseMove(FStick, QPoint(120, 100));
  EXPECT_FALSE(FStick->IsMoving());
  EXPECT_EQ(start.count(), 0);
  EXPECT_EQ(change.count(), 0);
  QTest::mouseRelease(FStick, Qt::LeftButton, Qt::NoModifier, QPoint(120, 100));
  EXPECT_EQ(stop.count(), 1);  // a release always stops
  QTest::mousePress(FStick, Qt::RightButton, Qt::NoModifier, QPoint(75, 75));
  EXPECT_FALSE(FStick->IsMoving());
  // A disabled Qt widget does not handle mouse presses, so even a left press on the dot starts
  // nothing.
  FStick->setEnabled(false);
  QTest::mousePress(FStick, Qt::LeftButton, Qt::NoModifier, QPoint(75, 75));
  EXPECT_FALSE(FStick->IsMoving());
  EXPECT_EQ(start.count(), 0);
}

TEST_F(VirtualJoystick, AFieldTooSmallForADeflectionIgnoresMoves) {
  FStick->setGeometry(0, 0, 8, 8);
  test::Grab(*FStick);
  // Insetting 8 pixels by 5 on both sides leaves -2: an empty field, with no span to measure a
  // move against.
  EXPECT_TRUE(FStick->FieldRect().isEmpty());
  QTest::mousePress(FStick, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  QTest::mouseMove(FStick, QPoint(7, 7));
  EXPECT_EQ(FStick->CurPos(), QPointF(0, 0));
  QTest::mouseRelease(FStick, Qt::LeftButton, Qt::NoModifier, QPoint(7, 7));
}

}  // namespace
}  // namespace vsk
