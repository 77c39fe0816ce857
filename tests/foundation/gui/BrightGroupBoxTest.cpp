/*
 * Tests the titled boxes of the interface: radio and checkbox groups, the collapsible box, and the
 * arranger that swaps standard group boxes for them. The groups are clicked through their item
 * buttons and checked by selection, signals, positions and drawn pixels. The arranger takes over
 * existing children of a host and then lays out its boxes by the align rules, either filling its
 * parent or sitting at its bottom. Sizes that depend on the font are computed from the widget's
 * own metrics instead of being fixed numbers.
 */
#include "foundation/gui/BrightGroupBox.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <set>
#include <string>
#include <vector>

#include "foundation/ColorSchemes.h"
#include "foundation/draw/ControlDrawing.h"
#include "foundation/gui/Align.h"
#include "foundation/gui/CheckerGroup.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

// Clicks near the left end at half height, where the item's check box is drawn. The group must
// have been shown and laid out, since the button's height is used.
void ClickItem(TBrightCheckerGroup* g, int i) {
  QWidget* b = g->ItemButton(i);
  QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(5, b->height() / 2));
}

TEST(BrightRadioGroup, ClickSelectsOneItemAndFiresItsEventsInOrder) {
  auto host = test::ShownHost(300, 200);
  ASSERT_NE(host, nullptr);
  auto* g = new TBrightRadioGroup(host.get());
  g->setGeometry(0, 0, 200, 120);
  g->SetItems({"Pixel", "Intensity"});
  g->show();
  EXPECT_TRUE(g->GetSelected(0));
  EXPECT_FALSE(g->GetSelected(1));
  EXPECT_EQ(g->ItemIndex(), 0);
  std::vector<std::string> events;
  QObject::connect(g, &TBrightCheckerGroup::OnSelectionChanging, [&](QObject* s) {
    EXPECT_EQ(s, g);
    // The index is read inside the handler, which proves the order: Changing still sees the old
    // index 0, Changed already sees the new index 1, and OnChanged follows last.
    events.push_back("Changing " + std::to_string(g->ItemIndex()));
  });
  QObject::connect(g, &TBrightCheckerGroup::OnSelectionChanged, [&](QObject* s) {
    EXPECT_EQ(s, g);
    events.push_back("Changed " + std::to_string(g->ItemIndex()));
  });
  QObject::connect(g, &TBrightCheckerGroup::OnChanged, [&](QObject*) { events.push_back("Changed"); });
  ClickItem(g, 1);
  EXPECT_EQ(events, (std::vector<std::string>{"Changing 0", "Changed 1", "Changed"}));
  EXPECT_EQ(g->ItemIndex(), 1);
  EXPECT_FALSE(g->GetSelected(0));
  // New items select the first again.
  g->SetItems({"a", "b", "c"});
  EXPECT_TRUE(g->GetSelected(0));
  EXPECT_EQ(g->ItemIndex(), 0);
  // An index out of range is moved to the nearest item: with three items 99 becomes 2 and -5
  // becomes 0.
  struct Case {
    int32_t set, index;
  } cases[] = {{99, 2}, {-5, 0}, {1, 1}};
  for (const Case& c : cases) {
    g->SetItemIndex(c.set);
    EXPECT_EQ(g->ItemIndex(), c.index) << c.set;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g->GetSelected(i), i == c.index) << c.set;
  }
  TBrightRadioGroup empty;
  empty.SetItemIndex(2);  // no items: nothing happens
  // An empty group also reports index 0, so that value alone does not prove that an item exists.
  EXPECT_EQ(empty.ItemIndex(), 0);
}

TEST(BrightCheckboxGroup, ClicksToggleAndItemIndexIsTheLastClicked) {
  auto host = test::ShownHost(300, 200);
  ASSERT_NE(host, nullptr);
  auto* g = new TBrightCheckboxGroup(host.get());
  g->setGeometry(0, 0, 200, 120);
  g->SetItems({"A", "B", "C"});
  g->show();
  // Unlike the radio group, setting the items selects none of them.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(g->GetSelected(i));
  ClickItem(g, 2);
  ClickItem(g, 0);
  EXPECT_TRUE(g->GetSelected(0));
  EXPECT_TRUE(g->GetSelected(2));
  EXPECT_EQ(g->ItemIndex(), 0);
  ClickItem(g, 2);
  EXPECT_FALSE(g->GetSelected(2));
  // The index follows the click even when the click clears the item, so it says nothing about the
  // selection.
  EXPECT_EQ(g->ItemIndex(), 2);
  g->SetItems({"X", "Y"});
  EXPECT_FALSE(g->GetSelected(0));
  EXPECT_FALSE(g->GetSelected(1));
}

TEST(BrightCheckerGroup, ItemsFillColumnsTopDown) {
  auto host = test::ShownHost(400, 300);
  ASSERT_NE(host, nullptr);
  auto* g = new TBrightCheckboxGroup(host.get());
  g->SetItems({"1", "2", "3", "4", "5"});
  g->setGeometry(0, 0, 310, 200);
  g->show();
  const int lh = g->LineHgt();
  const int client = g->ClientPanel()->height();
  ASSERT_EQ(g->MaxNumInCol(), std::min(5, client / lh));
  // A client panel lower than one line puts every item in a column of its own.
  g->resize(310, g->ClientPanel()->y() + lh / 2 + 2);
  EXPECT_EQ(g->MaxNumInCol(), 1);
  // NumRows counts the columns in use: five items at one per column give 5, and at three per
  // column they give 2.
  EXPECT_EQ(g->NumRows(), 5);
  // Columns share the width less 10 pixels, and each position is rounded by itself so that errors
  // do not add up. With a client width of 308 a column is 59.6 wide, so item 1 is at 60 + 5 = 65
  // and item 3 at 179 + 5 = 184.
  const double cw = (g->ClientPanel()->width() - 10) / 5.0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(g->ItemButton(i)->x(), std::lround(i * cw) + 5) << i;
    EXPECT_EQ(g->ItemButton(i)->y(), 0) << i;
  }
  g->SetBorderWidth(8);
  // Here the rows are text lines: the height is chosen so that three of them fit in a column.
  g->SetHeightNumRows(3);
  EXPECT_EQ(g->height(), 2 * g->BorderWidth() + g->ClientPanel()->y() + 3 * lh);
  EXPECT_EQ(g->MaxNumInCol(), 3);
  EXPECT_EQ(g->NumRows(), 2);
  EXPECT_EQ(g->ItemButton(3)->y(), 0);  // the fourth item starts the second column
  EXPECT_GT(g->ItemButton(3)->x(), g->ItemButton(2)->x());
}

TEST(BrightCheckerGroup, ItemsDrawTheirStateAndSwatch) {
  MakeColors(0);  // the rainbow of the colour scheme
  auto host = test::ShownHost(300, 200);
  ASSERT_NE(host, nullptr);
  auto* g = new TBrightRadioGroup(host.get());
  g->setGeometry(0, 0, 200, 120);
  g->SetItems({"Red", "Rainbow"});
  g->SetIndicatorColors(0, clRed);
  g->SetIndicatorColors(1, clRainbowIndicator);
  g->show();
  const QImage first = test::Grab(*g->ItemButton(0));
  const QImage second = test::Grab(*g->ItemButton(1));
  test::SaveRender(test::Grab(*g), "RadioGroupSwatches");
  auto isGreen = [](TColor c) { return test::Near(c, clCheckedGreen, 40); };
  EXPECT_GT(test::CountPixelsIf(first, first.rect(), isGreen), 4);  // checked
  EXPECT_EQ(test::CountPixelsIf(second, second.rect(), isGreen), 0);
  EXPECT_GT(test::CountPixels(first, clRed), 4);
  std::set<TColor> rainbow;
  const TIndicatorChecker* item = g->ItemButton(1);
  const int y = item->height() / 2;
  // The swatch is a second box right after the check box. With a box height of 12 and a distance
  // of 4 it covers x 16 to 28, the scan runs from 18 to 24 to stay off its frame, and the text
  // starts at 2 * (12 + 4) = 32.
  for (int x = item->BoxHeight() + item->SmallDistance() + 2;
       x <= item->SmallDistance() + 2 * item->BoxHeight() - 4; ++x)
    rainbow.insert(test::PixelAt(second, x, y));
  EXPECT_GE(rainbow.size(), 4u);
  EXPECT_EQ(item->TextLeft(), 2 * (item->BoxHeight() + item->SmallDistance()));
}

TEST(BrightGroupBox, CollapsesByItsTitleCornerWhenCollapsible) {
  auto host = test::ShownHost(300, 300);
  ASSERT_NE(host, nullptr);
  auto* box = new TBrightGroupBox(host.get());
  box->SetCaption("Detector");
  box->SetBorderWidth(8);
  box->setGeometry(0, 0, 200, 150);
  box->show();
  const int clientTop = box->ClientPanel()->y();
  EXPECT_EQ(clientTop, box->TopClientArea() + 3);
  // The client panel leaves one pixel at each side, and below it the border of 8 and 2 pixels for
  // the frame.
  EXPECT_EQ(box->ClientPanel()->geometry(), QRect(1, clientTop, 198, 150 - 8 - clientTop - 2));
  const QPoint corner(2, 2);
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, corner);
  EXPECT_FALSE(box->Collapsed());  // not collapsible
  EXPECT_EQ(box->height(), 150);
  box->SetIsCollapsible(true);
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(150, 5));  // not the corner
  EXPECT_FALSE(box->Collapsed());
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, corner);
  EXPECT_TRUE(box->Collapsed());
  // This is the height at which the formula above leaves nothing for the client panel. The old
  // height is remembered, so the next click on the corner brings back 150.
  EXPECT_EQ(box->height(), clientTop + 8 + 2);
  EXPECT_FALSE(box->ClientPanel()->isVisible());
  test::SaveRender(test::Grab(*box), "GroupBoxCollapsed");
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, corner);
  EXPECT_FALSE(box->Collapsed());
  EXPECT_TRUE(box->ClientPanel()->isVisible());
  EXPECT_EQ(box->height(), 150);
  // Aligned to the top, the border lies below the frame.
  SetAlign(box, alTop);
  EXPECT_EQ(box->RectWithSpacer(), QRect(0, 0, box->width(), box->height() - 8));
}

TEST(BrightGroupBox, BrightnessInvertsDownTheBoxes) {
  TBrightGroupBox outer;
  // The inner box sits in the client panel, as nested boxes do, so the change has to pass through
  // that panel to reach it. The panel owns it, hence no delete.
  auto* inner = new TBrightGroupBox(outer.ClientPanel());
  outer.resize(100, 100);
  EXPECT_FALSE(outer.HasBrightBackground());
  outer.InvertBrightness();
  EXPECT_TRUE(outer.HasBrightBackground());
  EXPECT_TRUE(outer.ClientPanel()->Background());
  EXPECT_TRUE(inner->HasBrightBackground());
  // The frame is drawn lightened: its caption line is 10 % white over the panel colour.
  const QImage img = test::Grab(outer);
  EXPECT_EQ(test::PixelAt(img, 90, 2), IntermediateColor(clWhite, StyleColors().Panel, 0.1));
}

TEST(GroupBoxArranger, ReplacesStandardGroupBoxesAndKeepsTheirChildren) {
  auto host = test::ShownHost(400, 400);
  ASSERT_NE(host, nullptr);
  auto* group = new QGroupBox("  Laser  ", host.get());
  group->setObjectName("GrBxLaser");
  group->setGeometry(10, 20, 250, 120);
  group->setProperty("hint", "The laser.|Laser");
  auto* label = new QLabel("Power", group);
  label->move(15, 40);
  auto* button = new QPushButton("Go", host.get());
  button->move(300, 300);
  group->show();
  label->show();
  button->show();
  auto* arranger = new TGroupBoxArranger(host.get(), true);
  arranger->show();
  EXPECT_EQ(arranger->geometry(), host->rect());  // fills its parent
  // The old group box is hidden, not deleted, so the pointer can still be read here.
  EXPECT_TRUE(group->isHidden());
  EXPECT_EQ(button->parentWidget(), arranger);
  // Qt hides a widget when its parent changes, so a child that was visible has to be shown again
  // after the move.
  EXPECT_TRUE(button->isVisible());
  TBrightGroupBox* box = nullptr;
  // The new box has no accessor here, so it is searched among the arranger's direct children.
  for (QObject* o : arranger->children())
    if (auto* b = qobject_cast<TBrightGroupBox*>(o)) box = b;
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Caption(), "Laser");
  EXPECT_EQ(host->findChild<QWidget*>("GrBxLaser"), box) << "the box takes the group box's name";
  EXPECT_EQ(box->BorderWidth(), 8);
  EXPECT_EQ(box->property("hint").toString(), "The laser.|Laser");
  EXPECT_EQ(label->parentWidget(), box->ClientPanel());
  EXPECT_TRUE(label->isVisible());
  // After the first resize the contents moved up by a text line less one pixel, and the box
  // grew by a third of a line.
  const int th = QFontMetrics(box->font()).height();
  // Positions now count from the client panel, which starts below the title; moving up by a line
  // less one pixel makes up for that. With a line height of 15 the label goes from y 40 to 26 and
  // the box becomes 120 + 8 + 5 = 133 high.
  EXPECT_EQ(label->pos(), QPoint(15, 40 - (th - 1)));
  EXPECT_EQ(box->geometry(), QRect(10, 20, 250, 120 + 8 + th / 3));
  // The shift is made once; with the flag still set a later resize could move the contents again.
  EXPECT_FALSE(box->NeedsTopAdjustment());
  test::SaveRender(test::Grab(*arranger), "Arranger");
  // A new border keeps the contents' height.
  arranger->SetBorderWidth(12);
  EXPECT_EQ(box->BorderWidth(), 12);
  // Only the border's share changes, so the box grows by 12 - 8 = 4 pixels.
  EXPECT_EQ(box->height(), 120 + 12 + th / 3);
  arranger->InvertBrightness();
  EXPECT_TRUE(arranger->HasBrightBackground());
  EXPECT_TRUE(box->HasBrightBackground());
}

TEST(GroupBoxArranger, AtTheBottomItFollowsItsBoxes) {
  auto host = test::ShownHost(300, 400);
  ASSERT_NE(host, nullptr);
  auto* arranger = new TGroupBoxArranger(host.get(), false);
  auto* a = new TBrightGroupBox(arranger);
  a->resize(100, 60);
  SetAlign(a, alTop);
  auto* b = new TBrightGroupBox(arranger);
  // The y of 200 only sets the order: b comes after a, and the layout then places it directly
  // below, at 8 + 60 = 68.
  b->setGeometry(0, 200, 100, 40);
  SetAlign(b, alTop);
  arranger->show();
  // Both boxes plus a border of 8 above and below, 116 in all. The lower edge stays on the host's
  // last row, so growth goes upwards.
  EXPECT_EQ(arranger->height(), 60 + 40 + 2 * 8);
  EXPECT_EQ(arranger->geometry().bottom(), host->height() - 1);
  EXPECT_EQ(a->geometry(), QRect(8, 8, 300 - 16, 60));
  EXPECT_EQ(b->geometry(), QRect(8, 68, 300 - 16, 40));
  b->resize(b->width(), 70);
  EXPECT_EQ(arranger->height(), 60 + 70 + 2 * 8);
}

}  // namespace
}  // namespace vsk
