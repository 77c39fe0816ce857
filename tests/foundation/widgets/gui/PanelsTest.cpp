/*
 * Checks the two panels together: the configuration panel, which sorts main frames into groups by
 * name, and the collector, which shows copies of them. Frames are found again by base name, group
 * name and value name, and the collector's layout string is built from the same three parts. Drags
 * are started with real mouse events, while a scripted handler stands in for the drag itself and
 * decides where it ends. Geometry is mostly read after processEvents, and removed groups are
 * looked for after FlushDeletes, since both kinds of work may still be waiting in the event queue.
 */
#include "foundation/widgets/gui/CollectorPanel.h"
#include "foundation/widgets/gui/ConfigPanel.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QWheelEvent>

#include <string>
#include <vector>

#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "tests/foundation/widgets/gui/FrameTest.h"

namespace vsk {
namespace {

using test::FrameKit;

class ConfigPanels : public FrameKit {};

// Takes the common base class, so it serves the configuration panel and the collector alike. The
// order is the panel's own, which the callers compare as well.
std::vector<std::string> CaptionsOf(const TDragFramePanel* panel) {
  std::vector<std::string> c;
  for (const TConfigGroup* g : panel->Groups()) c.push_back(g->Caption().toStdString());
  return c;
}

std::vector<std::string> ValueNamesOf(const TConfigGroup* g) {
  std::vector<std::string> v;
  for (int32_t i = 0; i < g->NumItems(); ++i) v.push_back(g->Items(i)->ValueName().toStdString());
  return v;
}

// The frame created and registered first gets the higher sort index, so the order inside the group
// can only come from that index. The groups are ordered by when their first frame arrived: Laser
// before Scan.
TEST_F(ConfigPanels, GroupsInCreationOrderFramesBySortIndex) {
  auto* late = new TDragCheckFrame(Host.get());
  auto* early = new TDragCheckFrame(Host.get());
  early->SetSortIdx(late->SortIdx() - 1);
  // Named by hand, because NewFrame would register each frame at once and the order of
  // registration matters here.
  for (auto [f, group, value] : {std::tuple{late, "Scan", "Late"}, std::tuple{early, "Scan", "Early"}}) {
    f->SetGroupName(group);
    f->SetValueName(value);
  }
  NewFrame<TDragCheckFrame>("Laser", "On");
  Config->AddDragFrame(late);
  Config->AddDragFrame(early);
  NewFrame<TDragCheckFrame>("Laser", "Pulsed");
  QCoreApplication::processEvents();
  EXPECT_EQ(CaptionsOf(Config), (std::vector<std::string>{"Laser", "Scan"}));
  TConfigGroup* scan = Config->GetGroupbyName("Scan");
  ASSERT_NE(scan, nullptr);
  EXPECT_EQ(ValueNamesOf(scan), (std::vector<std::string>{"Early", "Late"}));
  EXPECT_LT(early->y(), late->y());
  EXPECT_LT(Config->Groups()[0]->y(), Config->Groups()[1]->y());
  EXPECT_EQ(Config->GetGroupbyName("scan"), nullptr);  // names match exactly
  EXPECT_EQ(Config->Count(), 4);
  // Frames are counted in the order of registration, whatever their place on screen: On is 0, Late
  // 1, Early 2 and Pulsed 3. An index past the end gives null.
  EXPECT_EQ(Config->DragFrame(1), late);
  EXPECT_EQ(Config->DragFrame(4), nullptr);
  EXPECT_EQ(scan->Items(2), nullptr);
  // Stacked frames: the group is as high as its frames.
  EXPECT_EQ(scan->ClientPanel()->height(), early->height() + late->height() + 6);
}

// The setting acts when a group is created. Scan exists already and stays open, even when it gets
// another frame afterwards; Laser is created later and starts closed.
TEST_F(ConfigPanels, NewGroupsStartCollapsedWhenAsked) {
  auto* open = NewFrame<TDragCheckFrame>("Scan", "A");
  Config->SetCollapseInitially(true);
  auto* closed = NewFrame<TDragCheckFrame>("Laser", "On");
  NewFrame<TDragCheckFrame>("Scan", "B");
  QCoreApplication::processEvents();
  EXPECT_FALSE(open->OwningGroup()->Collapsed());
  TConfigGroup* laser = closed->OwningGroup();
  EXPECT_TRUE(laser->Collapsed());
  EXPECT_LT(laser->height(), closed->height());
  laser->SetCollapsed(false);
  EXPECT_GE(laser->ClientPanel()->height(), closed->height());
  EXPECT_GT(laser->height(), closed->height());
}

TEST_F(ConfigPanels, AFrameBelongsToTheFirstPanelThatRegistersIt) {
  auto* f = NewFrame<TDragCheckFrame>("Scan", "Fast");
  // A local panel with the window as parent is destroyed at the end of the test, before TearDown
  // frees the window, and Qt then takes it off the parent's list of children.
  TConfigPanel other(Host.get());
  other.SetBaseName("TOtherWindow");
  other.AddDragFrame(f);
  EXPECT_EQ(other.Count(), 0);
  // The refused registration must not leave the other panel's base name on the frame.
  EXPECT_EQ(f->BaseName(), "TTestWindow");
  EXPECT_EQ(f->OwningGroup(), Config->GetGroupbyName("Scan"));
  EXPECT_TRUE(Config->IsValidDragFrame(f));
  EXPECT_FALSE(other.IsValidDragFrame(f));
}

// Two panels share a base name and hold frames with the same full name. The global lookup returns
// the one registered first, while the lookup of a panel searches its own frames and finds the
// second.
TEST_F(ConfigPanels, TheGlobalLookupFindsTheFirstRegisteredAndIsCaseSensitive) {
  auto* first = NewFrame<TDragCheckFrame>("Scan", "Fast");
  TDragFrame* second = new TDragCheckFrame(Host.get());
  second->SetGroupName("Scan");
  second->SetValueName("Fast");
  TConfigPanel other(Host.get());
  other.SetBaseName("TTestWindow");
  other.AddDragFrame(second);
  EXPECT_EQ(TDragFramePanel::GlobFrameByGrpName("TTestWindow", "Scan", "Fast"), first);
  EXPECT_EQ(TDragFramePanel::GlobFrameByGrpName("TTestWindow", "Scan", "fast"), nullptr);
  EXPECT_EQ(TDragFramePanel::GlobFrameByGrpName("ttestwindow", "Scan", "Fast"), nullptr);
  EXPECT_EQ(other.FrameByGrpName("TTestWindow", "Scan", "Fast"), second);
  // The base name of a panel reaches its frames, and the lookups with them.
  Config->SetBaseName("TRenamed");
  // With the first frame renamed, the second one is no longer hidden behind it under the old name.
  EXPECT_EQ(TDragFramePanel::GlobFrameByGrpName("TTestWindow", "Scan", "Fast"), second);
  EXPECT_EQ(TDragFramePanel::GlobFrameByGrpName("TRenamed", "Scan", "Fast"), first);
}

// The main frame has copies in two collectors, and removing it must reach both. Laser stays in
// place to show that nothing else goes with it.
TEST_F(ConfigPanels, RemovingTheLastFrameOfAGroupRemovesTheGroupAndTheCopies) {
  auto* a = NewFrame<TDragCheckFrame>("Scan", "Fast");
  auto* b = NewFrame<TDragCheckFrame>("Laser", "On");
  CopyOf(a);
  CopyOf(b);
  TCollectorPanel second(Host.get());
  second.AddChildFrame(a);
  Config->RemoveDragFrame(a);
  // The emptied groups may be waiting for deferred deletion, so this runs before the groups are
  // read.
  test::FlushDeletes();
  EXPECT_EQ(CaptionsOf(Config), std::vector<std::string>{"Laser"});
  EXPECT_EQ(Collector->Count(), 1);
  EXPECT_EQ(CaptionsOf(Collector), std::vector<std::string>{"Laser"});
  EXPECT_EQ(second.Count(), 0);
  EXPECT_TRUE(second.Groups().empty());
  EXPECT_EQ(TDragFramePanel::GlobFrameByGrpName("TTestWindow", "Scan", "Fast"), nullptr);
  // A frame the panel does not show is left alone.
  TDragCheckFrame stranger(Host.get());
  Config->RemoveDragFrame(&stranger);
  EXPECT_EQ(Config->Count(), 1);
}

// Here the frame is deleted directly, without RemoveDragFrame, as happens when its owner goes
// first. The panel and the group must both forget it at once.
TEST_F(ConfigPanels, AFrameFreedByItsWindowLeavesThePanel) {
  auto* a = NewFrame<TDragCheckFrame>("Scan", "Fast");
  auto* b = NewFrame<TDragCheckFrame>("Scan", "Slow");
  TConfigGroup* scan = Config->GetGroupbyName("Scan");
  delete a;
  EXPECT_EQ(Config->Count(), 1);
  EXPECT_EQ(scan->NumItems(), 1);
  Config->ForceResize();  // would touch the freed frame if it were still listed
  EXPECT_EQ(scan->ClientPanel()->height(), b->height() + 6);
}

// Frames are stacked without gaps, so hiding B moves C up to the lower edge of A. Shown again, B
// returns between the two and not to the end.
TEST_F(ConfigPanels, AHiddenFrameTakesNoRoomAndKeepsItsPlace) {
  auto* a = NewFrame<TDragCheckFrame>("Scan", "A");
  auto* b = NewFrame<TDragCheckFrame>("Scan", "B");
  auto* c = NewFrame<TDragCheckFrame>("Scan", "C");
  QCoreApplication::processEvents();
  TConfigGroup* scan = a->OwningGroup();
  const int full = scan->height();
  b->SetIsVisible(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(scan->height(), full - b->height());
  EXPECT_EQ(c->y(), a->y() + a->height());
  b->SetIsVisible(true);
  QCoreApplication::processEvents();
  EXPECT_EQ(scan->height(), full);
  EXPECT_EQ(b->y(), a->y() + a->height());
  EXPECT_EQ(c->y(), b->y() + b->height());
}

TEST_F(ConfigPanels, RenamingAGroupRenamesItsFrames) {
  auto* a = NewFrame<TDragCheckFrame>("Scan", "A");
  auto* copy = CopyOf(a);
  Config->RenameGroup("Scan", "Scanner");
  EXPECT_EQ(a->GroupName(), "Scanner");
  EXPECT_EQ(Config->GetGroupbyName("Scanner"), a->OwningGroup());
  // The new name reaches the collector as well: the copy now sits in a group with the new caption.
  EXPECT_EQ(copy->OwningGroup()->Caption(), "Scanner");
  // A name that no group has is ignored.
  Config->RenameGroup("Nothing", "Else");
  Config->HideGroup("Scanner");
  EXPECT_FALSE(a->OwningGroup()->isVisibleTo(Config));
}

TEST_F(ConfigPanels, AGroupOfMainFramesDroppedOnNothingStays) {
  NewFrame<TDragCheckFrame>("Scan", "A");
  NewFrame<TDragCheckFrame>("Scan", "B");
  TConfigGroup* scan = Config->GetGroupbyName("Scan");
  QCoreApplication::processEvents();
  bool wasMain = false;
  // Runs in place of the drag. The flag is set only by a group object that is marked as main and
  // carries this very group, and the drag ends outside the group without a target.
  test::TScriptedDrags drags([&](TControlDragObject& d) {
    auto* g = qobject_cast<TGroupDropObject*>(&d);
    wasMain = g && g->IsMain && g->Group() == scan;
    return TDragEnd{false, scan->mapToGlobal(QPoint(-100, -100))};
  });
  // Yes is ready as the answer, so a question asked by mistake would be recorded and would also
  // cost the group its frames.
  test::TModalAnswers answers(QMessageBox::Yes);
  // Pressed on the collapse button, nothing is dragged.
  QTest::mousePress(scan, Qt::LeftButton, {}, QPoint(3, 4));
  QTest::mouseMove(scan, QPoint(3, 12));
  QTest::mouseRelease(scan, Qt::LeftButton, {}, QPoint(3, 12));
  EXPECT_FALSE(wasMain);
  // Pressed on the caption band, moved 2 pixels along one axis.
  QTest::mousePress(scan, Qt::LeftButton, {}, QPoint(80, 4));
  QTest::mouseMove(scan, QPoint(81, 4));
  EXPECT_FALSE(wasMain);
  // The distance counts from the press and not from the last move: 81 - 80 = 1 starts nothing, 82
  // - 80 = 2 does.
  QTest::mouseMove(scan, QPoint(82, 4));
  QTest::mouseRelease(scan, Qt::LeftButton, {}, QPoint(82, 4));
  test::FlushDeletes();
  EXPECT_TRUE(wasMain);
  EXPECT_TRUE(answers.Asked.empty());
  EXPECT_EQ(scan->NumItems(), 2);
}

// The counterpart for copies: let go outside the collector's group, the drag leads to a question,
// and Yes removes the group with its copies. The main frames stay registered and only lose their
// links to the copies.
TEST_F(ConfigPanels, AGroupOfCopiesDraggedOutIsRemovedOnYes) {
  auto* a = NewFrame<TDragCheckFrame>("Scan", "A");
  auto* b = NewFrame<TDragCheckFrame>("Scan", "B");
  NewFrame<TDragCheckFrame>("Laser", "On");
  CopyOf(a);
  CopyOf(b);
  // The lookup returns the base class, and CopyOf needs the concrete type to check the copy
  // against.
  CopyOf(static_cast<TDragCheckFrame*>(TDragFramePanel::GlobFrameByGrpName("TTestWindow", "Laser", "On")));
  TConfigGroup* scan = Collector->GetGroupbyName("Scan");
  QCoreApplication::processEvents();
  test::TScriptedDrags drags([&](TControlDragObject&) {
    return TDragEnd{false, scan->mapToGlobal(QPoint(-50, 10))};
  });
  test::TModalAnswers answers(QMessageBox::Yes);
  // Becomes null when the group is deleted. The plain pointer dangles from then on and must not be
  // used after the drag.
  QPointer<TConfigGroup> alive(scan);
  QTest::mousePress(scan, Qt::LeftButton, {}, QPoint(80, 4));
  QTest::mouseMove(scan, QPoint(80, 8));
  QTest::mouseRelease(scan, Qt::LeftButton, {}, QPoint(80, 8));
  test::FlushDeletes();
  EXPECT_EQ(answers.Asked, std::vector<std::string>{"Remove Group Scan and all it's values from the list? "});
  EXPECT_TRUE(alive.isNull());
  EXPECT_EQ(CaptionsOf(Collector), std::vector<std::string>{"Laser"});
  EXPECT_EQ(Collector->SaveCfgAsString(), "TTestWindow\\Laser\\On");
  EXPECT_FALSE(a->HasChilds());
  EXPECT_FALSE(b->HasChilds());
}

// Reads the lights from the picture of the panel: red for a moving frame, yellow for a changed
// one, none for an idle one.
TEST_F(ConfigPanels, RenderedPanelShowsGroupsInOrderWithTheirLights) {
  auto* moving = NewFrame<TDragFloatEditFrame>("Stage", "X");
  auto* changed = NewFrame<TDragFloatEditFrame>("Stage", "Y");
  auto* idle = NewFrame<TDragCheckFrame>("Laser", "On");
  moving->SetStatus(dfsMoving);
  changed->SetStatus(dfsChanged);
  QCoreApplication::processEvents();
  const QImage img = test::Grab(*Config);
  test::SaveRender(img, "ConfigPanel");
  auto lightIn = [&](TDragFrame* f, TColor fill) {
    // Counts only in the label area of the frame, moved into the panel's coordinates because the
    // frame sits inside a group. Colours elsewhere in the panel do not disturb the result.
    const QRect r(f->mapTo(Config, QPoint(0, 0)), QSize(TDragFrame::LabelDesignWidth, f->height()));
    return test::CountPixels(img, r, fill);
  };
  const TColor red = RGBToColor(255, 0, 0), yellow = RGBToColor(255, 255, 0);
  EXPECT_GT(lightIn(moving, red), 20);
  EXPECT_EQ(lightIn(moving, yellow), 0);
  EXPECT_GT(lightIn(changed, yellow), 20);
  EXPECT_EQ(lightIn(idle, red) + lightIn(idle, yellow), 0);
  // The first group is drawn above the second, its frames in order inside it.
  const int stageTop = moving->mapTo(Config, QPoint(0, 0)).y();
  EXPECT_LT(stageTop, changed->mapTo(Config, QPoint(0, 0)).y());
  EXPECT_LT(changed->mapTo(Config, QPoint(0, 0)).y(), idle->mapTo(Config, QPoint(0, 0)).y());
  const QRect lights = test::BoundsOf(img, [&](TColor c) { return c == red || c == yellow; });
  // The lowest light of either colour ends above the Laser frame, so no light strayed into the
  // second group.
  EXPECT_LT(lights.bottom(), idle->mapTo(Config, QPoint(0, 0)).y());
  // The light is a circle at the left of the label area, as high as 0.6 of the name.
  const int d = qRound(0.6 * moving->NameLabel()->height());
  const QRect redBox = test::BoundsOf(img, red);
  // The outline takes one pixel on each side: a name 20 pixels high gives a circle of 12 and a red
  // area of 10.
  EXPECT_NEAR(redBox.height(), d - 2, 1);  // inside its 1-pixel outline
  EXPECT_LT(redBox.left(), 20);
}

class Collectors : public FrameKit {};

// The drags build on each other, so their order matters: each one finds the collector as the last
// one left it. The handler notes whether the drag found a target, which is how a refusal shows.
TEST_F(Collectors, ADroppedFrameIsCopiedOnceAndAGroupAddsWhatIsMissing) {
  auto* a = NewFrame<TDragCheckFrame>("Scan", "A");
  auto* b = NewFrame<TDragCheckFrame>("Scan", "B");
  NewFrame<TDragCheckFrame>("Scan", "C");
  QCoreApplication::processEvents();
  int accepts = 0;
  Collector->SetOnAccept([&](QObject* s) {
    EXPECT_EQ(s, Collector);
    ++accepts;
  });
  std::vector<bool> dropped;
  test::TScriptedDrags drags([&](TControlDragObject& d) {
    // Let go over the dragged control itself, so a refused copy is not questioned.
    QWidget* target = Collector->DropTarget();
    // The two widgets have different parents, so the point goes through global coordinates.
    const TDragEnd end =
        test::DropOn(target, target->mapFromGlobal(d.Control()->mapToGlobal(QPoint(20, 10))), d);
    dropped.push_back(end.HasTarget);
    return end;
  });
  auto drag = [](QWidget* w) {
    // A group is gripped at 80, on its caption band, since its collapse button sits at the left; a
    // name label can be gripped anywhere. Moving by 6 pixels is enough to start the drag.
    const QPoint p(qobject_cast<TConfigGroup*>(w) ? 80 : 10, 4);
    QTest::mousePress(w, Qt::LeftButton, {}, p);
    QTest::mouseMove(w, p + QPoint(6, 0));
    QTest::mouseRelease(w, Qt::LeftButton, {}, p + QPoint(6, 0));
  };
  drag(a->NameLabel());
  drag(a->NameLabel());  // already shown: refused
  drag(b->NameLabel());
  EXPECT_EQ(dropped, (std::vector<bool>{true, false, true}));
  // Called once for each copy taken, so the refused second drag of A adds nothing.
  EXPECT_EQ(accepts, 2);
  // A copy dragged over its own collector is refused too.
  drag(Collector->DragFrame(0)->NameLabel());
  EXPECT_EQ(dropped.back(), false);
  // The group adds only C.
  drag(a->OwningGroup());
  EXPECT_EQ(dropped.back(), true);
  // An entry is base name, group and value joined by backslashes. The two bytes between entries
  // are the section sign in UTF-8. C comes last because it was added last.
  EXPECT_EQ(Collector->SaveCfgAsString(),
            "TTestWindow\\Scan\\A\xC2\xA7TTestWindow\\Scan\\B\xC2\xA7TTestWindow\\Scan\\C");
  // A group of copies is not taken.
  drag(Collector->Groups().front());
  EXPECT_EQ(dropped.back(), false);
  EXPECT_EQ(Collector->Count(), 3);
}

// The drop area is there only during a drag, so the handler takes the picture while the drag runs.
// The picture taken before it gives the colours to mix.
TEST_F(Collectors, TheDropAreaDimsTheContentAndWritesTheHint) {
  auto* a = NewFrame<TDragCheckFrame>("Scan", "A");
  CopyOf(NewFrame<TDragCheckFrame>("Laser", "On"));
  QCoreApplication::processEvents();
  const QImage before = test::Grab(*Collector);
  bool shown = false;
  QImage during;
  test::TScriptedDrags drags([&](TControlDragObject&) {
    shown = Collector->DropTarget()->isVisible() && !Collector->MainTarget()->isVisible();
    during = test::Grab(*Collector);
    return TDragEnd{false, a->mapToGlobal(QPoint(5, 5))};
  });
  QTest::mousePress(a->NameLabel(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(a->NameLabel(), QPoint(9, 5));
  QTest::mouseRelease(a->NameLabel(), Qt::LeftButton, {}, QPoint(9, 5));
  EXPECT_TRUE(shown);
  EXPECT_TRUE(Collector->MainTarget()->isVisible());
  test::SaveRender(during, "CollectorDropArea");
  // Content at 20 %, the panel colour at 80 %.
  const TColor panel = StyleColors().Panel;
  // A point near the lower right corner, clear of the hint in the middle.
  const QPoint p(600, 280);
  // With 204 / 255 = 0.8, a panel channel of 240 over content of 40 gives 0.8 * 240 + 0.2 * 40 =
  // 200. The tolerance of 2 allows for rounding.
  EXPECT_TRUE(test::Near(test::PixelAt(during, p.x(), p.y()),
                         IntermediateColor(panel, test::PixelAt(before, p.x(), p.y()), 204.0 / 255), 2));
  // The hint in the text colour in the middle of the panel.
  const QRect ink =
      test::BoundsOf(during, [](TColor c) { return test::Near(c, StyleColors().WindowText, 40); });
  ASSERT_FALSE(ink.isNull());
  EXPECT_NEAR(ink.center().x(), 350, 40);
  EXPECT_LT(ink.top(), 10);  // the dotted frame one pixel inside the panel
}

TEST_F(Collectors, APanelTakesOnlyTheKindsItAccepts) {
  // A one-frame collector of a pad button.
  class TButtonCollector : public TCollectorPanel {
   public:
    using TCollectorPanel::TCollectorPanel;
    // Only frames operated by a click are taken, so the check frame passes and the number frame
    // does not.
    bool AcceptInteractionType(TDragFrameInteractionType t) const override { return t == dfitClick; }
  };
  TButtonCollector pad(Host.get());
  auto* check = NewFrame<TDragCheckFrame>("Scan", "A");
  auto* number = NewFrame<TDragIntEditFrame>("Scan", "N");
  std::vector<bool> opened;
  test::TScriptedDrags drags([&](TControlDragObject& d) {
    // The pad itself is never shown, so isVisible would be false in any case; isVisibleTo asks
    // about the drop area alone.
    opened.push_back(pad.DropTarget()->isVisibleTo(&pad));
    return test::DropOn(pad.DropTarget(), QPoint(10, 10), d);
  });
  QCoreApplication::processEvents();
  for (TDragFrame* f : {static_cast<TDragFrame*>(check), static_cast<TDragFrame*>(number)}) {
    QTest::mousePress(f->NameLabel(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(f->NameLabel(), QPoint(9, 5));
    QTest::mouseRelease(f->NameLabel(), Qt::LeftButton, {}, QPoint(9, 5));
  }
  EXPECT_EQ(opened, (std::vector<bool>{true, false}));
  // The handler tries to drop both frames, so a count of one shows that the number frame is
  // refused at the drop too, not just left without a drop area.
  ASSERT_EQ(pad.Count(), 1);
  EXPECT_EQ(pad.DragFrame(0)->MainFrame(), check);
  // Without dropping, nothing opens and the copies cannot be dragged away.
  pad.SetAllowDrop(false);
  // Switching dropping off also locks the copies that are already there.
  EXPECT_TRUE(pad.DragFrame(0)->ForbidRemove());
  // Builds the drag object directly, without mouse events, to ask the pad about it while it
  // exists.
  auto d = TControlDragObject::CreateWithHotSpot<TFrameDropObject>(check, 0, 0, nullptr);
  EXPECT_FALSE(pad.DropTarget()->isVisibleTo(&pad));
  EXPECT_FALSE(pad.DropTargetDragOver(d.get()));
  // Adding from code is not bound by the accepted kinds: the number frame gets its copy here,
  // locked from the start.
  TDragFrame* added = pad.AddChildFrame(number);
  EXPECT_TRUE(added->ForbidRemove());
}

struct HintCase {
  const char* Name;
  int Height;
  int Points;
};

// Each case sets the height of the collector and reads the font size worked out for the hint.
class DropHint : public FrameKit, public ::testing::WithParamInterface<HintCase> {};

TEST_P(DropHint, AThirdOfTheHeightAtMost25Points) {
  Collector->resize(300, GetParam().Height);
  EXPECT_EQ(Collector->DropHintFontSize(), GetParam().Points);
}

// 60 / 3 = 20 is used as it is, 90 / 3 = 30 is cut to 25, and 75 / 3 = 25 meets the limit exactly.
// A height of 2 would give no whole point, so the size is held at 1.
INSTANTIATE_TEST_SUITE_P(Heights, DropHint,
                         ::testing::Values(HintCase{"Sixty", 60, 20}, HintCase{"Ninety", 90, 25},
                                           HintCase{"SeventyFive", 75, 25}, HintCase{"Tiny", 2, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Loading a layout string shows copies of the registered frames it names.
struct LoadCase {
  const char* Name;
  // The layout string to load, in UTF-8.
  const char* Config;
  // What saving gives afterwards. It differs from the input where blanks, repeats or unusable
  // entries are dropped.
  const char* Saved;
  int Groups;
};

// Registers the frames that the layout strings can name. One value name contains a backslash, the
// character that also separates the parts of an entry.
class LayoutLoad : public FrameKit, public ::testing::WithParamInterface<LoadCase> {
 protected:
  void SetUp() override {
    // The window and the panels must exist before NewFrame can use them.
    FrameKit::SetUp();
    NewFrame<TDragCheckFrame>("Scan", "Fast");
    NewFrame<TDragIntEditFrame>("Scan", "Lines\\Frame");
    NewFrame<TDragButtonFrame>("Series", "Stop");
  }
};

TEST_P(LayoutLoad, SavedAsItWasLoaded) {
  const LoadCase& c = GetParam();
  Collector->LoadCfgFromString(QString::fromUtf8(c.Config));
  test::FlushDeletes();
  EXPECT_EQ(Collector->SaveCfgAsString().toStdString(), c.Saved);
  EXPECT_EQ(static_cast<int>(Collector->Groups().size()), c.Groups);
  // The collector must hold copies, never the registered frames themselves.
  for (int32_t i = 0; i < Collector->Count(); ++i) EXPECT_FALSE(Collector->DragFrame(i)->IsMain());
  // Saving and loading again gives the same.
  Collector->LoadCfgFromString(Collector->SaveCfgAsString());
  EXPECT_EQ(Collector->SaveCfgAsString().toStdString(), c.Saved);
}

// Only the first two backslashes separate: TTestWindow\Scan\Lines\Frame is window TTestWindow,
// group Scan, value Lines\Frame. Blanks around each part are cut off. The last case skips an
// unknown window, an entry of two parts, one without separators and a value in the wrong case, and
// still loads the entry after them. Groups follow the string, so Series may come before Scan.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutLoad,
    ::testing::Values(LoadCase{"Empty", "", "", 0},
                      LoadCase{"InItsOrder", "TTestWindow\\Series\\Stop\xC2\xA7TTestWindow\\Scan\\Fast",
                               "TTestWindow\\Series\\Stop\xC2\xA7TTestWindow\\Scan\\Fast", 2},
                      LoadCase{"ValueWithBackslash", "TTestWindow\\Scan\\Lines\\Frame",
                               "TTestWindow\\Scan\\Lines\\Frame", 1},
                      LoadCase{"BlanksAndLineBreaks", "  TTestWindow \\ Scan \\ Fast \r\n",
                               "TTestWindow\\Scan\\Fast", 1},
                      LoadCase{"TwiceShownOnce", "TTestWindow\\Scan\\Fast\xC2\xA7TTestWindow\\Scan\\Fast",
                               "TTestWindow\\Scan\\Fast", 1},
                      LoadCase{"UnknownAndMalformedAreSkipped",
                               "TNoWindow\\Scan\\Fast\xC2\xA7TTestWindow\\Scan\xC2\xA7garbage\xC2\xA7TTestWin"
                               "dow\\Scan\\fast\xC2\xA7"
                               "TTestWindow\\Series\\Stop",
                               "TTestWindow\\Series\\Stop", 1}),
    [](const auto& info) { return std::string(info.param.Name); });

// A copy named again by the new layout is not kept but made anew.
TEST_F(Collectors, LoadingReplacesEveryCopyEvenThoseNamedAgain) {
  auto* fast = NewFrame<TDragCheckFrame>("Scan", "Fast");
  auto* stop = NewFrame<TDragButtonFrame>("Series", "Stop");
  QPointer<TDragFrame> old(CopyOf(fast));
  CopyOf(stop);
  Collector->LoadCfgFromString("TTestWindow\\Scan\\Fast");
  // Null without FlushDeletes, so loading frees the old copies at once. The groups are checked
  // only after the flush further down.
  EXPECT_TRUE(old.isNull());
  ASSERT_EQ(Collector->Count(), 1);
  EXPECT_EQ(Collector->DragFrame(0)->MainFrame(), fast);
  EXPECT_FALSE(stop->HasChilds());
  // Just the new copy; the link to the freed one must be gone.
  EXPECT_EQ(fast->Childs().size(), 1u);
  Collector->LoadCfgFromString("");
  EXPECT_EQ(Collector->Count(), 0);
  test::FlushDeletes();
  EXPECT_TRUE(Collector->Groups().empty());
  EXPECT_EQ(Collector->SaveCfgAsString(), "");
}

TEST_F(Collectors, TheWheelScrollsASixthOfItsDelta) {
  // Twelve groups of one frame each make the content higher than the collector, so that there is
  // something to scroll.
  for (int i = 0; i < 12; ++i) CopyOf(NewFrame<TDragCheckFrame>(QStringLiteral("G%1").arg(i), "V"));
  QCoreApplication::processEvents();
  QScrollBar* bar = Collector->MainTarget()->verticalScrollBar();
  // Leaves room for the whole step, so the end of the scroll range cannot cut it short.
  ASSERT_GT(bar->maximum(), 100);
  QWidget* viewport = Collector->MainTarget()->viewport();
  QWheelEvent wheel(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(viewport, &wheel);
  // A delta of -120 turns towards the user and moves the content on by 120 / 6 = 20 pixels.
  EXPECT_EQ(bar->value(), 20);
  EXPECT_TRUE(wheel.isAccepted());
  // The groups fill the width of the scroll box.
  EXPECT_EQ(Collector->Groups().front()->width(), viewport->width());
}

}  // namespace
}  // namespace vsk
