/*
 * Checks the alignment layout on shown widgets: both tests give children a size and an align
 * value, then compare the resulting rectangles. The layout runs by itself on hide, show, resize
 * and change of parent, so the tests never call it, and the later expectations build on the steps
 * before them.
 */
#include "foundation/gui/Align.h"

#include <gtest/gtest.h>

#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

TEST(Align, StacksFromTheEdgesAndFillsTheRest) {
  auto host = test::ShownHost(200, 100);
  ASSERT_NE(host, nullptr);
  QWidget& parent = *host;
  SetAlignBorderWidth(&parent, 5);
  auto make = [&](QRect r, TAlign a) {
    auto* w = new QWidget(&parent);
    w->show();
    w->setGeometry(r);
    SetAlign(w, a);
    return w;
  };
  QWidget* second = make(QRect(0, 50, 10, 10), alTop);  // ordered by their positions
  QWidget* first = make(QRect(0, 0, 10, 20), alTop);
  QWidget* bottom = make(QRect(0, 0, 10, 15), alBottom);
  QWidget* left = make(QRect(0, 0, 30, 10), alLeft);
  QWidget* right = make(QRect(0, 0, 20, 10), alRight);
  QWidget* client = make(QRect(0, 0, 1, 1), alClient);
  QWidget* free = make(QRect(7, 8, 9, 10), alNone);
  // Tops and bottom take the full inner width, the sides get what is left between them: left
  // starts at y 5 + 20 + 10 = 35 and ends at the bottom control's y of 80, so it is 45 high. The
  // client is 200 - 2 * 5 - 30 - 20 = 140 wide.
  struct Case {
    QWidget* w;
    QRect r;
  } cases[] = {{first, {5, 5, 190, 20}}, {second, {5, 25, 190, 10}}, {bottom, {5, 80, 190, 15}},
               {left, {5, 35, 30, 45}},  {right, {175, 35, 20, 45}}, {client, {35, 35, 140, 45}},
               {free, {7, 8, 9, 10}}};
  for (const Case& c : cases) EXPECT_EQ(c.w->geometry(), c.r) << c.r.x() << "," << c.r.y();
  // Hidden controls leave their place, resizing the parent re-arranges, a taller top pushes down.
  first->hide();
  EXPECT_EQ(second->geometry(), QRect(5, 5, 190, 10));
  parent.resize(300, 200);
  EXPECT_EQ(bottom->geometry(), QRect(5, 180, 290, 15));
  second->resize(second->width(), 30);
  EXPECT_EQ(client->geometry(), QRect(35, 35, 240, 145));
  first->show();
  EXPECT_EQ(first->geometry(), QRect(5, 5, 290, 20));
  EXPECT_EQ(second->geometry(), QRect(5, 25, 290, 30));
  // An aligned control moved to another parent is arranged there.
  auto other = test::ShownHost(50, 40);
  ASSERT_NE(other, nullptr);
  client->setParent(other.get());
  EXPECT_EQ(client->geometry(), QRect(0, 0, 50, 40));
}

TEST(Align, AutomaticHeightFollowsTopAndBottomControls) {
  auto host = test::ShownHost(200, 300);
  ASSERT_NE(host, nullptr);
  auto* panel = new QWidget(host.get());
  panel->show();
  panel->resize(200, 10);
  SetAlignBorderWidth(panel, 4);
  auto* a = new QWidget(panel);
  a->resize(10, 25);
  SetAlign(a, alTop);
  auto* b = new QWidget(panel);
  b->resize(10, 15);
  SetAlign(b, alBottom);
  SetAutoHeight(panel, true);
  SetAlign(panel, alBottom);
  // The height is both controls plus both borders, 25 + 15 + 2 * 4 = 48, and 25 + 8 = 33 once b is
  // hidden. The lower edge stays at 300, so y moves with the height.
  EXPECT_EQ(panel->geometry(), QRect(0, 300 - 48, 200, 48));
  EXPECT_EQ(b->geometry(), QRect(4, 48 - 4 - 15, 192, 15));
  b->hide();
  EXPECT_EQ(panel->height(), 33);
  EXPECT_EQ(panel->y(), 300 - 33);
}

}  // namespace
}  // namespace vsk
