/*
 * Drives button, check, combo, radio and script frames by mouse, keyboard, game pad clicks and
 * calls from code, mostly on a main frame with copies from CopyOf. The tests look at two things:
 * whether a state set on one frame reaches its main frame and copies, and how many reports the
 * owner's handler gets. TChanges, watching the main frame, counts those reports. Single check
 * boxes report through the main frame's timer, so their tests wait; the three-box, combo and radio
 * frames are counted right after the action.
 */
#include "foundation/widgets/gui/ChoiceFrames.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>

#include <set>
#include <string>
#include <vector>

#include "tests/foundation/widgets/gui/FrameTest.h"

namespace vsk {
namespace {

using test::FrameKit;

class ChoiceFrames : public FrameKit {};

// Clicks 6 pixels from the left edge at half height, where the box itself is drawn. QTest clicks
// the centre of a widget by default, which in a wide check box can lie beyond its text and toggle
// nothing.
void ClickBox(QCheckBox* box) {
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

TEST_F(ChoiceFrames, AButtonPressedOnACopyIsTheOwnersOnce) {
  auto* a = NewFrame<TDragButtonFrame>("Series", "Point");
  a->Button1()->setText("Stop");
  auto* c1 = CopyOf(a);
  auto* c2 = CopyOf(a);
  EXPECT_EQ(c1->Button1()->text(), "Stop");
  std::vector<QObject*> pressed;
  a->SetOnButtonClick([&](QObject* sender) { pressed.push_back(sender); });
  QTest::mouseClick(c1->Button1(), Qt::LeftButton);
  c2->Perform_dfitClick();
  // The handler is set on the main frame only, yet the sender is the button of the copy that was
  // used, for the mouse and for the game pad alike.
  EXPECT_EQ(pressed, (std::vector<QObject*>{c1->Button1(), c2->Button1()}));
  // Disabled through a copy, the button is off on the main frame and every copy.
  c1->SetButtonEnabled(false);
  EXPECT_FALSE(a->ButtonEnabled());
  EXPECT_FALSE(c2->Button1()->isEnabled());
  EXPECT_FALSE(c1->ButtonEnabled());
  QTest::mouseClick(c2->Button1(), Qt::LeftButton);
  // Still the two presses from before: a click on a disabled button adds none.
  EXPECT_EQ(pressed.size(), 2u);
}

TEST_F(ChoiceFrames, AToggledCopyIsReportedOnceAfterItsDelay) {
  auto* a = NewFrame<TDragCheckFrame>("Channels", "Disable not used channels");
  auto* c1 = CopyOf(a);
  auto* c2 = CopyOf(a);
  test::TChanges changes;
  changes.Watch(a);
  ClickBox(c1->CheckBox());
  // Everyone follows at once; the owner hears it later, once, from the main frame.
  EXPECT_TRUE(a->CheckBox()->isChecked());
  EXPECT_TRUE(c2->CheckBox()->isChecked());
  EXPECT_EQ(changes.Count(), 0u);
  // One timer, that of the main frame, carries the report. The timer of the other copy stays idle,
  // so following a toggle does not start a second report.
  EXPECT_TRUE(a->EventTimer()->isActive());
  EXPECT_FALSE(c2->EventTimer()->isActive());
  ASSERT_TRUE(test::WaitFor([&] { return changes.Count() == 1; }));
  EXPECT_EQ(changes.Senders.front(), a);
  EXPECT_FALSE(a->EventTimer()->isActive());
  // The game pad toggles a copy the same way.
  c2->Perform_dfitClick();
  // The click had checked the box, so the game pad's toggle clears it everywhere.
  EXPECT_FALSE(a->IsChecked());
  EXPECT_FALSE(c1->CheckBox()->isChecked());
  ASSERT_TRUE(test::WaitFor([&] { return changes.Count() == 2; }));
  // Set from code on the main frame, nothing is reported.
  a->SetIsChecked(true);
  EXPECT_TRUE(c1->IsChecked());
  EXPECT_TRUE(c2->CheckBox()->isChecked());
  // An idle timer means that no report is pending, so the missing report is proved without waiting
  // for one.
  EXPECT_FALSE(a->EventTimer()->isActive());
  // Set from code on a copy, the main frame follows and reports.
  c1->SetIsChecked(false);
  EXPECT_FALSE(a->CheckBox()->isChecked());
  ASSERT_TRUE(test::WaitFor([&] { return changes.Count() == 3; }));
}

TEST_F(ChoiceFrames, ThreeBoxesReportAtOnce) {
  auto* a = NewFrame<TDrag3CheckFrame>("Correlation", "Show");
  a->SetCheckNames(2, "A×B");
  auto* copy = CopyOf(a);
  EXPECT_EQ(copy->CheckName(2), "A×B");
  // Renaming box 2 leaves box 0 with its own name, and an index past the last box, 3, gives an
  // empty text instead of failing.
  EXPECT_EQ(copy->CheckName(0), "AA");
  EXPECT_EQ(copy->CheckName(3), "");
  test::TChanges changes;
  changes.Watch(a);
  a->SetIsChecked(1, true);
  EXPECT_EQ(changes.Count(), 1u);
  EXPECT_TRUE(copy->CheckBoxN(1)->isChecked());
  // Neither call is a change: box 1 is already checked, and there is no box 5. The count therefore
  // stays at 1.
  a->SetIsChecked(1, true);
  a->SetIsChecked(5, true);
  EXPECT_EQ(changes.Count(), 1u);
  ClickBox(copy->CheckBoxN(0));
  EXPECT_TRUE(a->IsChecked(0));
  EXPECT_TRUE(copy->IsChecked(0));
  // Reading a box that does not exist answers false, as writing one is ignored.
  EXPECT_FALSE(a->IsChecked(-1));
  EXPECT_EQ(changes.Count(), 2u);
}

TEST_F(ChoiceFrames, AComboAdvancesWithTheGamePadAndWraps) {
  auto* a = NewFrame<TDragComboFrame>("Detector", "Mode");
  a->ComboBox()->addItems({"a", "b", "c"});
  a->ItemStringsChanged();
  auto* copy = CopyOf(a);
  a->SetItemIndex(1);
  EXPECT_EQ(copy->ComboBox()->currentIndex(), 1);
  EXPECT_EQ(copy->ComboLabel()->text(), "b");
  test::TChanges changes;
  changes.Watch(a);
  // With three items the game pad goes from 1 to 2, then from 2 back to 0. Each step is one
  // report; the choice of 1 made above came before the watch and is not counted.
  copy->Perform_dfitClick();
  EXPECT_EQ(a->ItemIndex(), 2);
  copy->Perform_dfitClick();
  EXPECT_EQ(a->ItemIndex(), 0);
  EXPECT_EQ(copy->ItemIndex(), 0);
  EXPECT_EQ(changes.Count(), 2u);
  // The user's choice on the main frame reaches the copy.
  QTest::keyClick(a->ComboBox(), Qt::Key_Down);
  // The Down key moves the list from 0 to 1.
  EXPECT_EQ(copy->ComboBox()->currentIndex(), 1);
  EXPECT_EQ(changes.Count(), 3u);
}

TEST_F(ChoiceFrames, AReadOnlyComboShowsItsChoiceAndChangesNothing) {
  auto* a = NewFrame<TDragComboFrame>("Detector", "Mode");
  a->ComboBox()->addItems({"a", "b", "c"});
  a->SetItemIndex(2);
  auto* copy = CopyOf(a);
  a->SetReadOnly(true);
  EXPECT_TRUE(copy->ReadOnly());
  // A read-only frame shows its choice as a label in place of the list. The flag was set on the
  // main frame after the copy was made, so it has to reach existing copies.
  EXPECT_TRUE(copy->ComboLabel()->isVisibleTo(copy));
  EXPECT_FALSE(copy->ComboBox()->isVisibleTo(copy));
  EXPECT_EQ(copy->ComboLabel()->text(), "c");
  test::TChanges changes;
  changes.Watch(a);
  copy->Perform_dfitClick();
  EXPECT_EQ(copy->ComboBox()->currentIndex(), 0);  // its own hidden list moved
  // The step made in the copy's hidden list stays there: the main frame keeps its choice and
  // reports nothing.
  EXPECT_EQ(a->ItemIndex(), 2);
  EXPECT_EQ(changes.Count(), 0u);
}

TEST_F(ChoiceFrames, ACodeChoiceWhileTheListIsOpenOnlyRelabels) {
  auto* a = NewFrame<TDragComboFrame>("Detector", "Mode");
  a->ComboBox()->addItems({"a", "b", "c"});
  a->SetItemIndex(0);
  QCoreApplication::processEvents();
  a->ComboBox()->showPopup();
  // The next step is about an open list, so the test stops here if the list never appears.
  ASSERT_TRUE(test::WaitFor([&] { return a->ComboBox()->view()->isVisible(); }));
  a->SetItemIndex(2);
  // While the list is open its selection stays at 0 and only the label takes the new text, so the
  // entry under the user's hand does not jump.
  EXPECT_EQ(a->ComboBox()->currentIndex(), 0);
  EXPECT_EQ(a->ComboLabel()->text(), "c");
  a->ComboBox()->hidePopup();
  a->SetItemIndex(7);
  // With three items, index 7 clears the choice and the label. A radio group differs: it ignores
  // an index out of range and keeps its selection.
  EXPECT_EQ(a->ItemIndex(), -1);
  EXPECT_EQ(a->ComboLabel()->text(), "");
}

// The rows of radio buttons for a number of items and entries per line.
struct RadioCase {
  const char* Name;
  int Items;
  int32_t PerLine;
  // What EntriesPerLine() answers after the set: 0 becomes 1, but 10 stays 10 although only five
  // buttons exist. The limit to the number of items shows in Columns alone.
  int32_t StoredPerLine;
  int Rows, Columns;
};

class RadioRows : public FrameKit, public ::testing::WithParamInterface<RadioCase> {};

TEST_P(RadioRows, ButtonsInRowsAndTheFrameAsHighAsThem) {
  const RadioCase& c = GetParam();
  auto* a = NewFrame<TDragRadioGroupFrame>("Scan", "Direction");
  QStringList items;
  for (int i = 0; i < c.Items; ++i) items << QStringLiteral("Item %1").arg(i);
  a->SetItems(items);
  a->SetEntriesPerLine(c.PerLine);
  a->CreateRadioBoxes();
  // Pending events are handled first so that the positions and heights read below are those after
  // the layout.
  QCoreApplication::processEvents();
  EXPECT_EQ(a->EntriesPerLine(), c.StoredPerLine);
  // Sets drop equal values, so their sizes are the numbers of different rows and columns. Five
  // buttons in threes have two different y and three different x.
  std::set<int> tops, lefts;
  for (QRadioButton* b : a->RadioBoxList()) {
    tops.insert(b->y());
    lefts.insert(b->x());
  }
  EXPECT_EQ(static_cast<int>(tops.size()), c.Rows);
  EXPECT_EQ(static_cast<int>(lefts.size()), c.Columns);
  const int rowHeight = a->RadioBoxList().front()->height() + 2;
  // Each row is a button plus 2 pixels, and the frame adds 2 more. Buttons 20 high in two rows
  // would give 22 * 2 + 2 = 46.
  EXPECT_EQ(a->height(), rowHeight * c.Rows + 2);
  EXPECT_EQ(a->RadioBoxList().back()->text(), items.back());
  EXPECT_EQ(a->ItemIndex(), 0);  // the first is checked when none was
  EXPECT_FALSE(a->LabelPanel()->isVisibleTo(a));
  // The group makes room for the frame.
  EXPECT_GE(a->OwningGroup()->ClientPanel()->height(), a->height());
}

INSTANTIATE_TEST_SUITE_P(Cases, RadioRows,
                         ::testing::Values(RadioCase{"FiveInRowsOfThree", 5, 3, 3, 2, 3},
                                           RadioCase{"ZeroPerLineIsOne", 5, 0, 1, 5, 1},
                                           RadioCase{"TenPerLineIsOneRow", 5, 10, 10, 1, 5}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ChoiceFrames, RadioButtonsFollowAcrossCopiesAndWrapWithTheGamePad) {
  auto* a = NewFrame<TDragRadioGroupFrame>("Scan", "Direction");
  a->SetItems({"x", "y", "z"});
  a->CreateRadioBoxes();
  auto* copy = CopyOf(a);
  // The test uses index 2 below, so it must stop here if the copy has fewer buttons.
  ASSERT_EQ(copy->RadioBoxList().size(), 3u);
  test::TChanges changes;
  changes.Watch(a);
  QCoreApplication::processEvents();
  QTest::mouseClick(copy->RadioBoxList()[2], Qt::LeftButton, {},
                    QPoint(6, copy->RadioBoxList()[2]->height() / 2));
  EXPECT_EQ(a->ItemIndex(), 2);
  EXPECT_TRUE(copy->RadioBoxList()[2]->isChecked());
  // The click turns one button on and another off, yet this is one change and one report.
  EXPECT_EQ(changes.Count(), 1u);
  // From the last button the game pad goes to the first.
  copy->Perform_dfitClick();
  EXPECT_EQ(a->ItemIndex(), 0);
  EXPECT_TRUE(copy->RadioBoxList()[0]->isChecked());
  EXPECT_EQ(changes.Count(), 2u);
  a->SetItemIndex(1);
  EXPECT_EQ(copy->ItemIndex(), 1);
  EXPECT_EQ(changes.Count(), 3u);  // a changed selection of the main frame is reported
  a->SetItemIndex(9);
  // Index 9 is out of range and leaves the selection as it was.
  EXPECT_EQ(a->ItemIndex(), 1);
}

TEST_F(ChoiceFrames, TheGamePadOnAnEmptyComboOrRadioGroupDoesNothing) {
  auto* combo = NewFrame<TDragComboFrame>("G", "Empty list");
  auto* radio = NewFrame<TDragRadioGroupFrame>("G", "No items");
  radio->CreateRadioBoxes();
  auto* comboCopy = CopyOf(combo);
  auto* radioCopy = CopyOf(radio);
  test::TChanges changes;
  changes.Watch(combo);
  changes.Watch(radio);
  // The casts give the list one element type; without them the loop could not deduce it from
  // pointers to different classes.
  for (TDragFrame* f : {static_cast<TDragFrame*>(combo), static_cast<TDragFrame*>(comboCopy),
                        static_cast<TDragFrame*>(radio), static_cast<TDragFrame*>(radioCopy)})
    f->Perform_dfitClick();
  // An empty list has no next entry to go to, so the index must stay at -1 and no report may go
  // out, on the main frame or through a copy.
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(radio->ItemIndex(), -1);
  EXPECT_TRUE(radioCopy->RadioBoxList().empty());
  EXPECT_EQ(changes.Count(), 0u);
}

TEST_F(ChoiceFrames, TheScriptFrameRunsThroughItsMainFrameAndReportsReloadByItsTimer) {
  auto* a = NewFrame<TDragPyButtonFrame>("Script", "Control");
  auto* copy = CopyOf(a);
  std::vector<std::string> events;
  a->SetOnButton1Click([&](QObject* s) { events.push_back(s == copy->Button1() ? "run from copy" : "run"); });
  a->SetOnButton2Click(
      [&](QObject* s) { events.push_back(s == copy->Button2() ? "abort from copy" : "abort"); });
  a->SetOnCheckBox1Click(
      [&](QObject* s) { events.push_back(s == a->EventTimer() ? "reload by timer" : "reload"); });
  test::TChanges changes;
  changes.Watch(a);
  QTest::mouseClick(copy->Button2(), Qt::LeftButton);
  copy->Perform_dfitClick();
  ClickBox(copy->CheckBox1());
  EXPECT_TRUE(a->CheckBox1IsChecked());
  // The two buttons call their handlers by themselves; the reload comes through the timer, so the
  // test waits for the third entry. The game pad's click stands for the first button, which gives
  // "run from copy".
  ASSERT_TRUE(test::WaitFor([&] { return events.size() == 3; }));
  EXPECT_EQ(events, (std::vector<std::string>{"abort from copy", "run from copy", "reload by timer"}));
  // The script frame speaks through its three own handlers; the general change handler hears
  // nothing.
  EXPECT_EQ(changes.Count(), 0u);
  // While a script runs the run button is off everywhere.
  a->SetButton1Enabled(false);
  EXPECT_FALSE(copy->Button1Enabled());
  EXPECT_FALSE(copy->Button1()->isEnabled());
}

}  // namespace
}  // namespace vsk
