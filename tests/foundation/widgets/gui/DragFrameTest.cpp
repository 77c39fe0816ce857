/*
 * Checks what drag frames have in common: how copies follow their main frame in names, groups,
 * status and enabling, what a copy keeps when that frame is deleted, how the label is laid out,
 * and how a drag starts and ends. Frames come from NewFrame or a table of factories, copies from
 * CopyOf or the collector. In the drag tests a TScriptedDrags callback plays the drag and returns
 * where it ended, while press, move and release are sent to the name label. Tests that depend on
 * positions handle pending events first.
 */
#include "foundation/widgets/gui/DragFrame.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/gui/Align.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "foundation/widgets/gui/TextFrames.h"
#include "tests/foundation/widgets/gui/FrameTest.h"

namespace vsk {
namespace {

using test::FrameKit;

class DragFrames : public FrameKit {};

TEST_F(DragFrames, ACopyAnswersWithItsMainFramesNamesAndSortIndex) {
  auto* a = NewFrame<TDragCheckFrame>("Scan", "Bidirectional");
  auto* b = NewFrame<TDragCheckFrame>("Scan", "Fast");
  EXPECT_EQ(b->SortIdx(), a->SortIdx() + 1);  // one count over all frames of the run
  EXPECT_EQ(a->BaseName(), "TTestWindow");
  auto* copy = CopyOf(a);
  EXPECT_EQ(copy->SortIdx(), a->SortIdx());
  EXPECT_FALSE(copy->IsMain());
  EXPECT_EQ(copy->MainFrame(), a);
  EXPECT_TRUE(a->HasChilds());
  // The count still went on for the copy.
  TDragCheckFrame later(Host.get());
  // If a has n, b has n + 1. The copy used up n + 2 although it answers with n, so the next frame
  // gets n + 3, two above b.
  EXPECT_EQ(later.SortIdx(), b->SortIdx() + 2);

  a->SetValueName("Bidir");
  Config->SetBaseName("TOtherWindow");
  EXPECT_EQ(copy->ValueName(), "Bidir");
  // The base name was changed on the panel after the copy was made, and the copy gives the new
  // one: its names are asked for through the main frame, not fixed when it was created.
  EXPECT_EQ(copy->BaseName(), "TOtherWindow");
  // A value name set on the copy shows on its label only.
  copy->SetValueName("Mine");
  EXPECT_EQ(copy->NameLabel()->text(), "Mine");
  EXPECT_EQ(copy->ValueName(), "Bidir");
  EXPECT_EQ(a->ValueName(), "Bidir");
}

TEST_F(DragFrames, RenamingAMainFramesGroupRenamesTheGroupsOfItsCopies) {
  auto* a = NewFrame<TDragCheckFrame>("Scan", "Bidirectional");
  auto* copy = CopyOf(a);
  TConfigGroup* home = a->OwningGroup();
  TConfigGroup* there = copy->OwningGroup();
  // Both groups are read through these pointers below, so a missing one must stop the test.
  ASSERT_NE(home, nullptr);
  ASSERT_NE(there, nullptr);
  a->SetGroupName("Scanner");
  EXPECT_EQ(home->Caption(), "Scanner");
  EXPECT_EQ(there->Caption(), "Scanner");
  EXPECT_EQ(copy->GroupName(), "Scanner");
  // Renaming a copy's group keeps the captions; the name shows once the copy is on its own.
  copy->SetGroupName("Mine");
  EXPECT_EQ(there->Caption(), "Scanner");
  EXPECT_EQ(copy->GroupName(), "Scanner");
  delete a;
  // The name given to the copy was kept but hidden behind the main frame's. With that frame gone,
  // the copy is its own main frame and answers with "Mine".
  EXPECT_TRUE(copy->IsMain());
  EXPECT_EQ(copy->GroupName(), "Mine");
}

TEST_F(DragFrames, ACopyOutlivesItsMainFrameWithItsValuesAndReportsToItself) {
  auto* a = NewFrame<TDragCheckFrame>("Scan", "Bidirectional");
  a->SetIsChecked(true);
  auto* copy = CopyOf(a);
  test::TChanges changes;
  changes.Watch(copy);  // a copy's own handler is not called while it has a main frame
  // The frame is destroyed at once, not by deleteLater, so the copy has taken over its state when
  // the next line runs. The pointer a must not be used after this.
  delete a;
  EXPECT_TRUE(copy->IsMain());
  EXPECT_TRUE(copy->IsChecked());
  EXPECT_EQ(copy->ValueName(), "Bidirectional");
  EXPECT_EQ(copy->BaseName(), "TTestWindow");
  // The copy toggles from checked to unchecked. Its own handler is now the one called, and since a
  // check frame reports after a delay, the test has to wait.
  copy->Perform_dfitClick();
  ASSERT_TRUE(test::WaitFor([&] { return changes.Count() == 1; }));
  EXPECT_EQ(changes.Senders.front(), copy);
  // The copy has the same three names and is now a main frame, but the global lookup does not
  // offer it in place of the deleted one.
  EXPECT_EQ(TDragFramePanel::GlobFrameByGrpName("TTestWindow", "Scan", "Bidirectional"), nullptr);
}

TEST_F(DragFrames, StatusLightsAndDisablingReachMainFrameAndCopies) {
  auto* a = NewFrame<TDragButtonFrame>("Stage", "Stop");
  auto* c1 = CopyOf(a);
  auto* c2 = CopyOf(a);
  a->SetStatus(dfsMoving);
  // The casts make all three pointers the base type, which the loop needs to deduce its list when
  // classes differ.
  for (TDragFrame* f :
       {static_cast<TDragFrame*>(a), static_cast<TDragFrame*>(c1), static_cast<TDragFrame*>(c2)}) {
    EXPECT_EQ(f->Status(), dfsMoving);
    // isVisibleTo asks whether the light would show if the frame did, so the answer does not
    // depend on the window being on screen.
    EXPECT_TRUE(f->Shape1()->isVisibleTo(f));
    EXPECT_EQ(f->Shape1()->Fill(), RGBToColor(255, 0, 0));
  }
  a->SetStatus(dfsNone);
  for (TDragFrame* f :
       {static_cast<TDragFrame*>(a), static_cast<TDragFrame*>(c1), static_cast<TDragFrame*>(c2)})
    EXPECT_FALSE(f->Shape1()->isVisibleTo(f));
  // Disabling one copy disables all; each shows "not applicable" in place of its value area.
  c1->SetIsEnabled(false);
  for (TDragFrame* f :
       {static_cast<TDragFrame*>(a), static_cast<TDragFrame*>(c1), static_cast<TDragFrame*>(c2)}) {
    EXPECT_FALSE(f->IsEnabled());
    EXPECT_TRUE(f->PnlDisabled()->isVisibleTo(f));
    EXPECT_FALSE(f->ValuePanel()->isVisibleTo(f));
    EXPECT_EQ(f->LblDisabled()->text(), "not applicable");
  }
  // Enabling is one state for the main frame and its copies: switched off through a copy, it can
  // be switched on again at the main frame.
  a->SetIsEnabled(true);
  EXPECT_TRUE(c2->IsEnabled());
  EXPECT_FALSE(c2->PnlDisabled()->isVisibleTo(c2));
}

TEST_F(DragFrames, LabelLayoutPutsTheLightBeforeTheName) {
  auto* a = NewFrame<TDragCheckFrame>("Scan", "Bidirectional");
  a->SetStatus(dfsChanged);
  QCoreApplication::processEvents();
  const QLabel* name = a->NameLabel();
  const QWidget* light = a->Shape1();
  EXPECT_EQ(light->x(), 2);
  // The light is as wide as the label is high and 0.6 of that in height, centred on the label. For
  // a label 20 high it is 20 by 12 and starts 4 below the label's top; the name then starts at 2 *
  // 2 + 20 = 24, with the same gap on both sides of the light.
  EXPECT_EQ(light->width(), name->height());
  EXPECT_EQ(light->height(), qRound(0.6 * name->height()));
  EXPECT_EQ(light->y(), name->y() + (name->height() - light->height()) / 2);
  EXPECT_EQ(name->x(), 2 * light->x() + light->width());
}

// A name wider than its label panel breaks into lines inside the panel, every word shown, rather
// than being cut at the panel's edge ("Disable not used chann"); a short name keeps one line.
TEST_F(DragFrames, ALongNameBreaksIntoLinesInsideItsLabelPanel) {
  const struct {
    const char* Name;
    bool Wraps;
  } cases[] = {{"Disable not used TCSPC channels", true}, {"Bidirectional", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* a = NewFrame<TDragCheckFrame>("TCSPC", c.Name);
    QCoreApplication::processEvents();
    const QLabel* name = a->NameLabel();
    const QWidget* panel = name->parentWidget();
    const int oneLine = name->fontMetrics().horizontalAdvance(QString::fromUtf8(c.Name));
    // Text widths depend on the font in use. This checks first that the long name is really too
    // wide for one line and the short one is not; otherwise the case would prove nothing.
    ASSERT_EQ(oneLine > panel->width() - name->x(), c.Wraps) << "the case needs a name of that width";
    // QRect::right() is x + width - 1, so the last pixel inside the panel is width - 1. The check
    // of bottom() below works the same way.
    EXPECT_LE(name->geometry().right(), panel->width() - 1);
    EXPECT_GE(name->y(), 0);
    EXPECT_LE(name->geometry().bottom(), panel->height() - 1);
    // The height of 1000 leaves room for many lines, so only the label's width decides where the
    // text breaks. The result can be wider than the label only if a single word does not fit, and
    // higher if a line would be cut off.
    const QRect needed =
        name->fontMetrics().boundingRect(QRect(0, 0, name->width(), 1000), Qt::TextWordWrap, name->text());
    EXPECT_LE(needed.width(), name->width());
    EXPECT_LE(needed.height(), name->height());
    EXPECT_EQ(name->wordWrap(), c.Wraps);
  }
}

TEST_F(DragFrames, TheDragHandleShowsUnderTheMouseAndGoesAfterItLeaves) {
  auto* a = NewFrame<TDragCheckFrame>("Scan", "Bidirectional");
  QCoreApplication::processEvents();
  EXPECT_FALSE(a->DragIconPanel()->isVisible());
  QTest::mouseMove(a->NameLabel(), test::Centre(a->NameLabel()));
  EXPECT_TRUE(a->DragIconPanel()->isVisible());
  // Over another control of the frame it stays.
  QTest::mouseMove(a->ValuePanel(), test::Centre(a->ValuePanel()));
  // The wait gives a delayed hiding time to happen, so the handle is seen to stay and not merely
  // to be still there.
  QTest::qWait(120);
  EXPECT_TRUE(a->DragIconPanel()->isVisible());
  QTest::mouseMove(Host.get(), QPoint(690, 410));
  // Hiding may come some time after the mouse has left, so this waits for it instead of asking
  // once.
  EXPECT_TRUE(test::WaitFor([&] { return !a->DragIconPanel()->isVisible(); }));
}

// Frames of every class: their kind for the game pad, copies of their own class, and an axis
// of the pad that changes nothing.
struct ClassCase {
  const char* Name;
  // A function rather than a frame, because the table is built before any test has its host
  // window. It also lets one table hold frames of many classes.
  std::function<TDragFrame*(QWidget*)> Make;
  TDragFrameInteractionType Type;
};

class FrameClasses : public FrameKit, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(FrameClasses, KindCopyAndContinuum) {
  TDragFrame* f = GetParam().Make(Host.get());
  // The class is known only at run time here, so the names are set and the frame is added by hand
  // instead of through NewFrame.
  f->SetGroupName("G");
  f->SetValueName("V");
  Config->AddDragFrame(f);
  EXPECT_EQ(f->InteractionType(), GetParam().Type);
  TDragFrame* copy = Collector->AddChildFrame(f);
  ASSERT_NE(copy, nullptr);
  // typeid of the object, not of the pointer, gives its real class. The collector was handed a
  // plain TDragFrame pointer and still has to make a copy of the derived class.
  EXPECT_EQ(typeid(*copy), typeid(*f));
  test::TChanges changes;
  changes.Watch(f);
  copy->Perform_dfitContinuum(0.75);
  f->Perform_dfitContinuum(-1);
  QTest::qWait(40);  // longer than the check frames' report delay
  EXPECT_EQ(changes.Count(), 0u);
}

// The base class answers dfitNone, so a class that takes steps or clicks from the game pad has to
// state its own kind. The numeric frames take steps; the frames with one button or one choice take
// clicks.
INSTANTIATE_TEST_SUITE_P(
    All, FrameClasses,
    ::testing::Values(ClassCase{"Base", [](QWidget* p) { return new TDragFrame(p); }, dfitNone},
                      ClassCase{"Int", [](QWidget* p) { return new TDragIntEditFrame(p); }, dfitStep},
                      ClassCase{"Float", [](QWidget* p) { return new TDragFloatEditFrame(p); }, dfitStep},
                      ClassCase{"Scaling", [](QWidget* p) { return new TDragScalingFrame(p); }, dfitStep},
                      ClassCase{"Button", [](QWidget* p) { return new TDragButtonFrame(p); }, dfitClick},
                      ClassCase{"Check", [](QWidget* p) { return new TDragCheckFrame(p); }, dfitClick},
                      ClassCase{"Combo", [](QWidget* p) { return new TDragComboFrame(p); }, dfitClick},
                      ClassCase{"Radio", [](QWidget* p) { return new TDragRadioGroupFrame(p); }, dfitClick},
                      ClassCase{"Script", [](QWidget* p) { return new TDragPyButtonFrame(p); }, dfitClick},
                      ClassCase{"ThreeChecks", [](QWidget* p) { return new TDrag3CheckFrame(p); }, dfitNone},
                      ClassCase{"Edit", [](QWidget* p) { return new TDragEditFrame(p); }, dfitNone},
                      ClassCase{"Folder", [](QWidget* p) { return new TDragEditFPathFrame(p); }, dfitNone},
                      ClassCase{"DefaultText", [](QWidget* p) { return new TDragDefEditFrame(p); }, dfitNone},
                      ClassCase{"Progress", [](QWidget* p) { return new TDragProgress(p); }, dfitNone}),
    [](const auto& info) { return std::string(info.param.Name); });

// A drag begins only once the mouse has moved more than 2 pixels (|dx| + |dy|) with a button
// held on the frame.
struct MoveCase {
  const char* Name;
  QPoint Delta;
  bool Starts;
};

class DragDistance : public FrameKit, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(DragDistance, StartsPastTwoPixels) {
  auto* a = NewFrame<TDragCheckFrame>("Scan", "Bidirectional");
  QCoreApplication::processEvents();
  std::vector<std::string> events;
  // Called in place of a drag, with the object that describes it. The false in the result says
  // that no target took the frame, and the end point inside the frame leads to no question about
  // removing it.
  test::TScriptedDrags drags([&](TControlDragObject& d) {
    events.push_back(qobject_cast<TFrameDropObject*>(&d) ? "frame drag" : "other drag");
    EXPECT_EQ(a->DragObject(), &d);
    return TDragEnd{false, a->mapToGlobal(test::Centre(a))};
  });
  QWidget* label = a->NameLabel();
  const QPoint p = test::Centre(label);
  QTest::mousePress(label, Qt::LeftButton, {}, p);
  QTest::mouseMove(label, p + GetParam().Delta);
  QTest::mouseRelease(label, Qt::LeftButton, {}, p + GetParam().Delta);
  // The distance is the sum of absolute values: -2 and 1 make 3 and start a drag, while 1 and -1
  // make 2 and do not.
  EXPECT_EQ(events.size(), GetParam().Starts ? 1u : 0u);
  // The drag object is set while the callback runs and must be gone once the drag has ended, or if
  // none began.
  EXPECT_EQ(a->DragObject(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Moves, DragDistance,
                         ::testing::Values(MoveCase{"TwoAlongX", {2, 0}, false},
                                           MoveCase{"OneAndOne", {1, -1}, false},
                                           MoveCase{"ThreeAlongX", {3, 0}, true},
                                           MoveCase{"TwoAndOne", {-2, 1}, true},
                                           MoveCase{"ThreeUp", {0, -3}, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DragFrames, PressMoveByTwoThenByThreeRunsOneDragBetweenTheAnnouncements) {
  auto* a = NewFrame<TDragIntEditFrame>("Series", "Points");
  QCoreApplication::processEvents();
  std::vector<std::string> events;
  Collector->SetOnStartedDragging([&](QObject*) { events.push_back("collector opens"); });
  Collector->SetOnStoppedDragging([&](QObject*) { events.push_back("collector closes"); });
  test::TScriptedDrags drags([&](TControlDragObject& d) {
    events.push_back("drag runs");
    // The drop area is shown only for the time of the drag; the last line of the test finds it
    // hidden again.
    EXPECT_TRUE(Collector->DropTarget()->isVisible());
    // The hot spot is the pointer's place in the frame.
    EXPECT_EQ(QPoint(d.X(), d.Y()), a->mapFromGlobal(a->NameLabel()->mapToGlobal(QPoint(12, 6))));
    return test::DropOn(Collector->DropTarget(), QPoint(100, 100), d);
  });
  QWidget* label = a->NameLabel();
  QTest::mousePress(label, Qt::LeftButton, {}, QPoint(10, 5));
  events.push_back("pressed");
  QTest::mouseMove(label, QPoint(11, 6));
  events.push_back("moved by 2");
  // The press was at (10, 5). The move to (11, 6) is 1 + 1 = 2, this one 2 + 1 = 3. It is measured
  // from the press, for the step from the last position is only 1. The whole drag runs inside this
  // call, so its three entries come before "moved by 3".
  QTest::mouseMove(label, QPoint(12, 6));
  events.push_back("moved by 3");
  // The button is still down as far as the test is concerned, but the drag has been used up: this
  // longer move must not start a second one.
  QTest::mouseMove(label, QPoint(20, 6));
  QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(20, 6));
  EXPECT_EQ(events, (std::vector<std::string>{"pressed", "moved by 2", "collector opens", "drag runs",
                                              "collector closes", "moved by 3"}));
  // The drop left one frame in the collector. The test stops if there is none, as the next line
  // asks for the first.
  ASSERT_EQ(Collector->Count(), 1);
  EXPECT_EQ(Collector->DragFrame(0)->MainFrame(), a);
  EXPECT_FALSE(Collector->DropTarget()->isVisible());
}

// Letting a dragged frame go where no panel takes it: only a removable copy let go outside its
// own outline is questioned, and removed on Yes.
struct LetGoCase {
  const char* Name;
  bool DragCopy;
  bool ForbidRemove;
  bool Outside;
  // The reply given if the question comes up. Rows that expect no question carry Yes, so a
  // question asked by mistake would remove the copy and fail the row.
  QMessageBox::StandardButton Answer;
  bool Asked;
  bool Removed;
};

class LetGo : public FrameKit, public ::testing::WithParamInterface<LetGoCase> {};

TEST_P(LetGo, OnlyARemovableCopyOutsideIsQuestioned) {
  const LetGoCase& c = GetParam();
  auto* a = NewFrame<TDragCheckFrame>("Scan", "Bidirectional");
  auto* copy = CopyOf(a);
  copy->SetForbidRemove(c.ForbidRemove);
  TDragFrame* dragged = c.DragCopy ? static_cast<TDragFrame*>(copy) : a;
  QCoreApplication::processEvents();
  std::vector<std::string> events;
  Collector->SetOnStoppedDragging([&](QObject*) { events.push_back("stopped"); });
  test::TScriptedDrags drags([&](TControlDragObject&) {
    events.push_back("drag");
    // In the frame's own coordinates, -40 lies 40 pixels left of its edge, while the centre is
    // inside its outline. The point is turned into a global one below, as the drag reports it.
    const QPoint at = c.Outside ? QPoint(-40, 200) : test::Centre(dragged);
    return TDragEnd{false, dragged->mapToGlobal(at)};
  });
  test::TModalAnswers answers(c.Answer);
  // A QPointer becomes null when its object is destroyed, so the test can ask whether the copy
  // still exists without touching freed memory.
  QPointer<TDragFrame> copyAlive(copy);
  QWidget* label = dragged->NameLabel();
  QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(label, QPoint(10, 5));
  QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(10, 5));  // the freed copy goes later
  test::FlushDeletes();
  // The end is announced once, after the drag, even though nothing took the frame and whatever the
  // answer was.
  EXPECT_EQ(events, (std::vector<std::string>{"drag", "stopped"}));
  if (c.Asked)
    EXPECT_EQ(answers.Asked, std::vector<std::string>{"Remove Value Bidirectional from the list? "});
  else
    EXPECT_TRUE(answers.Asked.empty());
  // Removal has to be complete: the copy is destroyed, the collector no longer counts it, the main
  // frame has no child left, and the group that held only this copy goes too. After No, all four
  // stay as they were.
  EXPECT_EQ(copyAlive.isNull(), c.Removed);
  EXPECT_EQ(Collector->Count(), c.Removed ? 0 : 1);
  EXPECT_EQ(a->HasChilds(), !c.Removed);
  EXPECT_EQ(Collector->Groups().size(), c.Removed ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LetGo,
    ::testing::Values(LetGoCase{"CopyOutsideYes", true, false, true, QMessageBox::Yes, true, true},
                      LetGoCase{"CopyOutsideNo", true, false, true, QMessageBox::No, true, false},
                      LetGoCase{"CopyInsideItsOutline", true, false, false, QMessageBox::Yes, false, false},
                      LetGoCase{"CopyThatMayNotBeRemoved", true, true, true, QMessageBox::Yes, false, false},
                      LetGoCase{"MainFrameIsNeverRemoved", false, false, true, QMessageBox::Yes, false,
                                false}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vsk
