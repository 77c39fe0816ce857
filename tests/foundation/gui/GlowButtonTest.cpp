/*
 * Drives glow buttons and the tool bar that lays them out with simulated mouse events, and checks
 * positions, down states, handler calls and painted pixels. The bar tests compare the places of
 * added buttons with sums built from the default width, half the bar height and gaps of 4 pixels.
 * The button tests cover the down rules of a group, a glow button laid over an ordinary Qt button,
 * the pulse and the menu zone. The pulse is stepped by calling Blinky by hand, so tick counts do
 * not depend on the clock.
 */
#include "foundation/gui/GlowButton.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <cmath>
#include <string>
#include <vector>

#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

void Click(QWidget* w, QPoint at = QPoint(-1, -1)) {
  // A negative x stands for the centre, so this helper cannot click left of a widget. The move
  // comes first so that the button sees the pointer before the press.
  if (at.x() < 0) at = w->rect().center();
  QTest::mouseMove(w, at);
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
}

// Records the senders of the signals it is connected to.
struct TSenderProbe : QObject {
  std::vector<QObject*> Senders;
  // sender() gives the emitting object only while a signal is being delivered; a direct call would
  // record null.
  void Hit() { Senders.push_back(sender()); }
};

TEST(DVToolBar, GroupsRadioButtonsAndPlacesThemFromBothEdges) {
  auto host = test::ShownHost(800, 200);
  ASSERT_NE(host, nullptr);
  auto* bar = new TDVToolBar(host.get());
  bar->show();
  EXPECT_EQ(bar->geometry(), QRect(0, 0, 800, std::lround(2.2 * 12)));  // 9 pt is 12 pixels here
  const int d = bar->DefaultButtonWidth(), h = bar->height() / 2;
  EXPECT_EQ(d, 3 * bar->height());
  bar->SetSmallDefaultButtonWidth(20);
  struct Case {
    TDVToolButtonAlignment alignment;
    TDVToolButtonStyle style;
    bool small;
    int32_t group;
    int left, width;
  } cases[] = {
      {dvtbaLeft, dvtbsRadio, false, 1, 0, d},
      {dvtbaLeft, dvtbsRadio, false, 1, d + 4, d},
      {dvtbaLeftWithSpace, dvtbsRadio, false, 2, 2 * (d + 4) + h, d},
      {dvtbaLeft, dvtbsNone, true, 0, 3 * (d + 4) + h, 20},
      {dvtbaLeft, dvtbsRadio, false, 2, 3 * (d + 4) + h + 24, d},
      {dvtbaRight, dvtbsRadio, false, 8, 800 - d, d},  // right groups count from the button count
      {dvtbaRight, dvtbsRadio, false, 8, 800 - 2 * d - 4, d},
      {dvtbaRightWithSpace, dvtbsRadio, false, 9, 800 - 3 * d - 8 - h, d},
  };
  std::vector<TAlignedGlowButton*> buttons;
  // The bar is 26 pixels high, so d is 78 and h is 13: the third button starts at 2 * 82 + 13 =
  // 177 and the last right one at 800 - 234 - 8 - 13 = 545. A plain button gets group 0 and does
  // not end the radio group before it, so the fifth button is still in group 2.
  for (const Case& c : cases)
    buttons.push_back(bar->AddButton("B", {}, c.alignment, c.style, c.small, false));
  // Checked only after all are added: the right groups start at the total count, which is 8 only
  // then.
  for (size_t i = 0; i < buttons.size(); ++i) {
    EXPECT_EQ(buttons[i]->GroupIndex(), cases[i].group) << i;
    EXPECT_EQ(buttons[i]->geometry(), QRect(cases[i].left, 0, cases[i].width, bar->height())) << i;
  }
  EXPECT_EQ(bar->Buttons().Count(), 8);
  test::SaveRender(test::Grab(*bar), "ToolBar");
}

TEST(DVToolBar, NarrowBarShiftsTheRightButtonsBehindTheLeftOnes) {
  auto host = test::ShownHost(800, 200);
  ASSERT_NE(host, nullptr);
  auto* bar = new TDVToolBar(host.get());
  bar->show();
  const int d = bar->DefaultButtonWidth();
  auto* l1 = bar->AddButton("L1", {}, dvtbaLeft, dvtbsNone, false, false);
  auto* l2 = bar->AddButton("L2", {}, dvtbaLeft, dvtbsNone, false, false);
  auto* r1 = bar->AddButton("R1", {}, dvtbaRight, dvtbsNone, false, false);
  // With d = 78 the bar is 199 wide. R1 would stand at 121, on top of L2, which covers 82 to 159;
  // the shift of 164 - 117 = 47 takes it to 168, partly past the bar's right edge.
  host->resize(2 * d + 4 + d / 2, 200);  // the bar follows its parent's width
  ASSERT_EQ(bar->width(), 2 * d + 4 + d / 2);
  EXPECT_EQ(l1->x(), 0);
  EXPECT_EQ(l2->x(), d + 4);
  // Left cursor 2d + 8, right cursor width − d − 4: the right button moves by their difference,
  // to 4 pixels behind the left cursor.
  EXPECT_EQ(r1->x(), 2 * d + 12);
}

// A hidden button leaves its place to the others: on a bar just wide enough for the shown ones,
// the right button stays inside it (the image viewer's hidden "Advanced ..." once pushed its
// "Min. all" and "Max. all" out of the window).
TEST(DVToolBar, HiddenButtonsTakeNoRoom) {
  auto host = test::ShownHost(800, 200);
  ASSERT_NE(host, nullptr);
  auto* bar = new TDVToolBar(host.get());
  bar->show();
  const int d = bar->DefaultButtonWidth(), h = bar->height() / 2;
  auto* l1 = bar->AddButton("L1", {}, dvtbaLeft, dvtbsNone, false, false);
  auto* hidden = bar->AddButton("Hidden", {}, dvtbaLeftWithSpace, dvtbsNone, false, false);
  auto* l2 = bar->AddButton("L2", {}, dvtbaLeft, dvtbsNone, false, false);
  auto* r1 = bar->AddButton("R1", {}, dvtbaRight, dvtbsNone, false, false);
  // Hidden before the resize, so the layout done then already skips it, along with the extra space
  // in front of it.
  hidden->hide();
  // With d = 78 this is 246: the left and right cursors both stand at 164, so nothing shifts and
  // R1 ends on the last pixel, 245.
  host->resize(3 * d + 12, 200);  // two left buttons with their gaps, the right one and its gap
  EXPECT_EQ(l1->x(), 0);
  EXPECT_EQ(l2->x(), d + 4);
  EXPECT_EQ(r1->x(), 2 * d + 12);
  EXPECT_LE(r1->geometry().right(), bar->width() - 1);
  // Shown again, it takes its place back, and the bar is too narrow for the right button.
  hidden->show();
  // The test asks for the layout itself and so does not rely on show() for it. The hidden button
  // goes to 95, L2 to 177, and R1 is pushed to 263.
  bar->ArrangeToolButtons();
  EXPECT_EQ(hidden->x(), d + 4 + h);
  EXPECT_EQ(l2->x(), 2 * d + 8 + h);
  EXPECT_GT(r1->geometry().right(), bar->width() - 1);
}

TEST(DVToolBar, RadioButtonsKeepOneDown) {
  auto host = test::ShownHost(800, 200);
  ASSERT_NE(host, nullptr);
  auto* bar = new TDVToolBar(host.get());
  bar->show();
  std::vector<std::string> clicks;
  auto record = [&](const char* name) { return [&clicks, name](QObject*) { clicks.push_back(name); }; };
  auto* a = bar->AddButton("A", record("A"), dvtbaLeft, dvtbsRadio, false, false);
  auto* b = bar->AddButton("B", record("B"), dvtbaLeft, dvtbsRadio, false, false);
  auto* c = bar->AddButton("C", record("C"), dvtbaLeftWithSpace, dvtbsRadio, false, true);
  a->SetDown(true);
  Click(b);
  EXPECT_TRUE(b->Down());
  EXPECT_FALSE(a->Down());
  EXPECT_FALSE(c->Down());  // another group
  Click(b);                 // stays down: the group may not be all up
  EXPECT_TRUE(b->Down());
  Click(c);
  EXPECT_TRUE(c->Down());
  EXPECT_TRUE(b->Down());
  Click(c);  // all up allowed
  EXPECT_FALSE(c->Down());
  // A click on the button that is already down still calls its handler, while SetDown(true) on A
  // called none.
  EXPECT_EQ(clicks, (std::vector<std::string>{"B", "B", "C", "C"}));
  // Pressed inside, released outside: no click, but the down state still toggles.
  clicks.clear();
  // C is up at this point, so a down state after the release proves the toggle.
  QTest::mouseMove(c, QPoint(5, 5));
  QTest::mousePress(c, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QTest::mouseMove(c, QPoint(-30, 5));
  EXPECT_FALSE(c->Hover());
  QTest::mouseRelease(c, Qt::LeftButton, Qt::NoModifier, QPoint(-30, 5));
  EXPECT_TRUE(clicks.empty());
  EXPECT_TRUE(c->Down());
}

TEST(GlowButton, SetDownRulesOfTheGroup) {
  QWidget parent;
  auto* a = new TGlowButton(&parent);
  auto* b = new TGlowButton(&parent);
  auto* other = new TGlowButton(&parent);
  other->SetGroupIndex(3);
  a->SetDown(true);
  other->SetDown(true);
  b->SetDown(true);  // group 0 releases the other group-0 buttons too
  EXPECT_FALSE(a->Down());
  EXPECT_TRUE(b->Down());
  EXPECT_TRUE(other->Down());
  b->SetDown(false);  // a group that must keep one button down
  EXPECT_TRUE(b->Down());
  a->SetDown(false);  // ... even one that was up
  EXPECT_TRUE(a->Down());
  b->SetAllowAllUp(true);
  b->SetDown(false);
  EXPECT_FALSE(b->Down());
}

TEST(GlowButton, PlasteredButtonsCallTheirOwnHandlers) {
  auto host = test::ShownHost(300, 200);
  ASSERT_NE(host, nullptr);
  auto* push = new QPushButton("&Start", host.get());
  push->setObjectName("StartButton");
  push->setGeometry(10, 20, 90, 30);
  push->setProperty("hint", "Starts the measurement.|Start");
  push->setToolTip("Starts the measurement.");
  push->show();
  TSenderProbe probe;
  QObject::connect(push, &QPushButton::clicked, &probe, &TSenderProbe::Hit);
  TGlowButton* glow = TGlowButton::PlasterOver(push);
  ASSERT_NE(glow, nullptr);
  EXPECT_EQ(glow->objectName(), "StartButton_GLOW");
  EXPECT_EQ(glow->parentWidget(), host.get());
  EXPECT_EQ(glow->geometry(), QRect(10, 20, 90, 30));
  EXPECT_EQ(glow->Caption(), "Start");
  EXPECT_EQ(glow->property("hint").toString(), "Starts the measurement.|Start");
  EXPECT_EQ(glow->Button(), push);
  EXPECT_TRUE(push->isHidden());
  EXPECT_TRUE(glow->isVisible());
  Click(glow);
  // The slot sees the covered button as sender, so code that reads sender() keeps working, and one
  // click arrives once.
  EXPECT_EQ(probe.Senders, std::vector<QObject*>{push});

  auto* tool = new QToolButton(host.get());
  tool->setObjectName("Pin");
  tool->setCheckable(true);
  tool->setChecked(true);
  tool->setProperty("GroupIndex", 4);
  tool->show();
  TGlowButton* glowTool = TGlowButton::PlasterOver(tool);
  EXPECT_EQ(glowTool->SpeedButton(), tool);
  EXPECT_EQ(glowTool->GroupIndex(), 4);
  EXPECT_TRUE(glowTool->Down());
  // Without this the group rule would keep the button down and the next call could not raise it.
  glowTool->SetAllowAllUp(true);
  glowTool->SetDown(false);
  EXPECT_FALSE(tool->isChecked());  // the covered button follows
  EXPECT_EQ(TGlowButton::PlasterOver(static_cast<QPushButton*>(nullptr)), nullptr);
}

TEST(GlowButton, GlowPulsesAndFadesOnTimerTicks) {
  TGlowButton b;
  // A new button may still have its timer running; a few ticks without glow must stop it.
  for (int i = 0; i < 3 && b.Timer().isActive(); ++i) b.Blinky();
  EXPECT_FALSE(b.Timer().isActive());  // a button that does not glow stops its timer
  b.SetGlowing(true);
  EXPECT_TRUE(b.Timer().isActive());
  float lowest = 1, highest = 0;
  int lastPeak = -1, period = 0;
  float previous = b.Blink(), beforePrevious = previous;
  for (int tick = 0; tick < 200; ++tick) {
    b.Blinky();
    lowest = std::min(lowest, b.Blink());
    highest = std::max(highest, b.Blink());
    // A peak is a rise followed by no further rise. It is noticed one tick late each time, so the
    // distance between two peaks is still right. The last pair counts; without a second peak,
    // period stays 0 and the check below fails.
    if (previous > beforePrevious && previous >= b.Blink()) {
      if (lastPeak >= 0) period = tick - lastPeak;
      lastPeak = tick;
    }
    beforePrevious = previous;
    previous = b.Blink();
  }
  EXPECT_NEAR(b.Glow(), 1, 1e-3);
  EXPECT_GE(lowest, -0.01);
  EXPECT_LE(highest, 1.01);
  EXPECT_GT(highest, 0.95);
  EXPECT_NEAR(period, 44, 1);
  b.SetGlowing(false);
  int ticks = 0;
  // The limit keeps a pulse that does not fade from hanging the test.
  while (b.Timer().isActive() && ticks < 1000) {
    b.Blinky();
    ++ticks;
  }
  EXPECT_LT(ticks, 100);
  EXPECT_LE(b.Glow(), 0.001);
}

TEST(GlowButton, FaceColoursFollowHoverGlowAndDownState) {
  auto host = test::ShownHost(300, 200);
  ASSERT_NE(host, nullptr);
  auto* b = new TGlowButton(host.get());
  b->setGeometry(20, 20, 120, 40);
  b->SetCaption("Go");
  b->show();
  const QRect inner = b->InnerRect();
  EXPECT_EQ(inner, QRect(2, 2, 116, 36));
  // The points are (7, 5) and (7, 34), one in each half of the face, because the halves differ in
  // colour until the button is down or disabled.
  const QPoint upper(inner.left() + 5, inner.top() + 3), lower(inner.left() + 5, inner.bottom() - 3);
  auto at = [&](QPoint p) { return test::PixelAt(test::Grab(*b), p.x(), p.y()); };
  EXPECT_EQ(at(upper), BrightBaseColor);  // neither glowing nor hovered
  EXPECT_EQ(at(lower), StyleColors().ButtonNormal);
  QTest::mouseMove(b, QPoint(60, 20));
  EXPECT_TRUE(b->Hover());
  EXPECT_EQ(at(upper), BrightGlowColor);
  EXPECT_EQ(at(lower), GlowColor);
  test::SaveRender(test::Grab(*b), "GlowButtonHover");
  b->SetDown(true);
  // The pointer is still over the button: down wins over hover, and further on disabled wins over
  // down.
  EXPECT_EQ(at(upper), StyleColors().ButtonPressed);
  EXPECT_EQ(at(lower), StyleColors().ButtonPressed);
  b->setEnabled(false);
  EXPECT_EQ(at(upper), StyleColors().Panel);
  EXPECT_EQ(b->FontColor(), StyleColors().GrayText);
  // A click ends the attention pulse at once.
  b->setEnabled(true);
  b->SetGlowing(true);
  for (int i = 0; i < 30; ++i) b->Blinky();
  EXPECT_GT(b->Glow(), 0.5);
  QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, QPoint(60, 20));
  EXPECT_FALSE(b->Glowing());
  EXPECT_EQ(b->Glow(), 0);
  QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, QPoint(60, 20));
}

TEST(GlowButton, PulldownZoneOpensItsMenuBelowTheButton) {
  auto host = test::ShownHost(300, 200);
  ASSERT_NE(host, nullptr);
  auto* b = new TGlowButton(host.get());
  b->setGeometry(20, 20, 120, 40);
  b->show();
  int clicks = 0;
  b->SetMyClick([&](QObject* sender) {
    EXPECT_EQ(sender, b);
    ++clicks;
  });
  QMenu menu;
  menu.addAction("One");
  b->SetPulldownMenu(&menu);
  // For a height of 40, p is 32: the menu zone covers 92 to 117 and the face 2 to 85, with 6
  // pixels between them.
  const int p = std::lround(0.8 * 40);
  EXPECT_EQ(b->PulldownRect(), QRect(120 - p + 4, 2, p - 6, 36));
  EXPECT_EQ(b->InnerRect(), QRect(2, 2, 120 - p - 4, 36));
  const QImage img = test::Grab(*b);
  test::SaveRender(img, "GlowButtonPulldown");
  EXPECT_GT(test::CountPixels(img, b->PulldownRect(), clButtonFont()), 4);  // the triangle
  Click(b, b->PulldownRect().center());
  EXPECT_EQ(clicks, 0);
  // qWaitFor runs the event loop and returns as soon as the menu shows; the long limit matters
  // only on failure.
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, 600000));
  EXPECT_TRUE(b->PulldownOpen());
  EXPECT_EQ(menu.pos(), b->mapToGlobal(QPoint(0, 40)));
  menu.hide();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !b->PulldownOpen(); }, 600000));
  Click(b, QPoint(10, 20));
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace vsk
