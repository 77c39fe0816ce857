/*
 * Presses, drags and grabs a scroll bar seven pixels high, and checks the two background colours
 * of a client panel. The fixture sizes the bar so that one position unit is one pixel: at position
 * p the slider starts at x = 10 + p, which lets the coordinates in the tests be read as positions.
 * Auto-repeat is driven by calling the tick methods directly after a press, so no test waits for a
 * timer. Each press is followed by a release, which ends a drag and stops the timers.
 */
#include "foundation/gui/NarrowScrollBar.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "foundation/draw/ControlDrawing.h"
#include "foundation/gui/ClientPanel.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

class NarrowScrollBar : public ::testing::Test {
 protected:
  void SetUp() override {
    FHost = test::ShownHost(300, 100);
    ASSERT_NE(FHost, nullptr);
    FBar = new TNarrowScrollBar(FHost.get());
    // A width of 120 less two end zones of 10 leaves 100 pixels for the range of 100 set next.
    FBar->setGeometry(10, 10, 120, 7);
    FBar->SetMax(100);
    FBar->SetPageSize(10);
    FBar->SetSmallChange(1);
    FBar->SetLargeChange(10);
    FBar->show();
  }
  // x is in the bar's own coordinates, and 3 is the middle row of its height of 7.
  void Press(int x) { QTest::mousePress(FBar, Qt::LeftButton, Qt::NoModifier, QPoint(x, 3)); }
  void Release(int x) { QTest::mouseRelease(FBar, Qt::LeftButton, Qt::NoModifier, QPoint(x, 3)); }
  std::unique_ptr<QWidget> FHost;
  TNarrowScrollBar* FBar = nullptr;
};

TEST_F(NarrowScrollBar, MapsPositionsTenPixelsInFromTheEnds) {
  EXPECT_EQ(FBar->height(), 7);
  EXPECT_EQ(FBar->PosToScreen(0), 10);
  EXPECT_EQ(FBar->PosToScreen(50), 60);
  EXPECT_EQ(FBar->PosToScreen(100), 110);
  EXPECT_EQ(FBar->ScreenToPos(60), 50);
  EXPECT_EQ(FBar->ScreenToPos(10), 0);
  FBar->SetPosition(50);
  EXPECT_EQ(FBar->SliderRect(), QRect(60, 0, 10, 7));
  EXPECT_TRUE(FBar->IsInLower(59, 3));
  EXPECT_FALSE(FBar->IsInLower(60, 3));
  EXPECT_TRUE(FBar->IsInUpper(71, 3));
  // The slider covers columns 60 to 69, but column 70 does not count as above it yet: the upper
  // zone starts at 71.
  EXPECT_FALSE(FBar->IsInUpper(70, 3));
  const QImage img = test::Grab(*FBar);
  test::SaveRender(img, "NarrowScrollBar");
  EXPECT_EQ(test::PixelAt(img, 65, 3), StyleColors().Panel);                                   // slider
  EXPECT_EQ(test::PixelAt(img, 40, 0), IntermediateColor(clWhite, StyleColors().Panel, 0.1));  // track
  EXPECT_EQ(test::PixelAt(img, 0, 0), test::PixelAt(LeftScrollButton(), 0, 0));
  // The right arrow takes the last ten columns, 110 to 119, so column 119 of the bar shows column
  // 9 of its image.
  EXPECT_EQ(test::PixelAt(img, 119, 3), test::PixelAt(RightScrollButton(), 9, 3));
}

TEST_F(NarrowScrollBar, PositionIsClampedAndAnnouncedWhenItChanges) {
  QSignalSpy changes(FBar, &TNarrowScrollBar::OnChange);
  struct Case {
    // The highest position is the range less one page, 100 - 10 = 90, so 95 ends at 90, and -5
    // ends at 0.
    int32_t set, position;
  } cases[] = {{40, 40}, {95, 90}, {-5, 0}, {0, 0}, {90, 90}};
  for (const Case& c : cases) {
    FBar->SetPosition(c.set);
    EXPECT_EQ(FBar->Position(), c.position) << c.set;
  }
  EXPECT_EQ(changes.count(), 4);  // setting 0 a second time is silent
  EXPECT_EQ(changes[0][0].value<QObject*>(), FBar);
  FBar->SetPageSize(150);  // a page larger than the range
  FBar->SetPosition(30);
  // 100 - 150 would put the upper limit below zero; the position must then end at 0, not at -50.
  EXPECT_EQ(FBar->Position(), 0);
}

TEST_F(NarrowScrollBar, TrackPagesTowardsTheCursorAndStopsThere) {
  FBar->SetPosition(50);
  Press(20);
  EXPECT_EQ(FBar->Position(), 40);  // one page at once
  EXPECT_TRUE(FBar->StartTimer().isActive());
  EXPECT_FALSE(FBar->RepeatTimer().isActive());
  FBar->StartTimerTick();  // after 500 ms the repeat begins
  EXPECT_FALSE(FBar->StartTimer().isActive());
  EXPECT_TRUE(FBar->RepeatTimer().isActive());
  // At position 10 the slider covers columns 20 to 29 and so lies under the cursor at 20, which is
  // why the last two ticks move nothing.
  for (int32_t expected : {30, 20, 10, 10, 10}) {
    FBar->RepeatTimerTick();
    EXPECT_EQ(FBar->Position(), expected);
  }
  Release(20);
  EXPECT_FALSE(FBar->RepeatTimer().isActive());
  EXPECT_FALSE(FBar->StartTimer().isActive());
  Press(100);  // above the slider
  EXPECT_EQ(FBar->Position(), 20);
  Release(100);
  Press(115);  // the increment arrow
  EXPECT_EQ(FBar->Position(), 21);
  Release(115);
  Press(3);  // the decrement arrow
  FBar->StartTimerTick();
  FBar->RepeatTimerTick();
  // From 21 the press takes one step and the repeat tick another; the start tick only switches
  // timers.
  EXPECT_EQ(FBar->Position(), 19);
  Release(3);
}

TEST_F(NarrowScrollBar, SliderFollowsADrag) {
  FBar->SetPosition(50);
  Press(65);
  EXPECT_TRUE(FBar->DragSlider());
  EXPECT_EQ(FBar->Position(), 50);
  QTest::mouseMove(FBar, QPoint(85, 3));
  // The slider was gripped 65 - 60 = 5 pixels from its left edge and keeps that offset: 85 - 5 =
  // 80 is position 70.
  EXPECT_EQ(FBar->Position(), 70);
  QTest::mouseMove(FBar, QPoint(300, 3));
  // The cursor is far past the bar's end, and the drag stops at the same limit of 90 that
  // SetPosition has.
  EXPECT_EQ(FBar->Position(), 90);
  Release(300);
  EXPECT_FALSE(FBar->DragSlider());
}

TEST_F(NarrowScrollBar, WithoutRangeOrTrackNothingFails) {
  FBar->SetMax(0);
  EXPECT_TRUE(FBar->SliderRect().isEmpty());
  const QImage img = test::Grab(*FBar);
  EXPECT_EQ(test::CountPixels(img, QRect(10, 0, 100, 7), StyleColors().Panel), 0);
  Press(60);
  Release(60);
  EXPECT_EQ(FBar->Position(), 0);
  FBar->SetMax(100);
  FBar->resize(15, 7);  // shorter than its two arrow zones
  // 15 - 2 * 10 leaves a negative track length, for which the position must still come out as 0.
  EXPECT_EQ(FBar->ScreenToPos(12), 0);
  Press(7);
  QTest::mouseMove(FBar, QPoint(14, 3));
  Release(14);
  FBar->SetKind(sbVertical);
  EXPECT_EQ(FBar->width(), 7);
  FBar->resize(7, 0);
  // Nothing is compared here; the grab of a bar without height just has to return.
  test::Grab(*FBar);
}

TEST(ClientPanel, BackgroundChoosesThePanelColour) {
  TClientPanel p;
  p.resize(20, 20);
  // The panel is grabbed without ever being shown. Its default colour is the same mix as the
  // scroll bar's track.
  EXPECT_EQ(test::PixelAt(test::Grab(p), 10, 10), IntermediateColor(clWhite, StyleColors().Panel, 0.1));
  p.SetBackground(true);
  EXPECT_EQ(test::PixelAt(test::Grab(p), 10, 10), StyleColors().Panel);
}

}  // namespace
}  // namespace vsk
