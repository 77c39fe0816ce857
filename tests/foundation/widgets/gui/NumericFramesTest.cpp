/*
 * Checks the number frames in pairs: a main frame registered on the configuration panel and copies
 * of it in the collector. Each test acts on one side with key strokes, clicks, setters or a
 * game-pad step and then reads the other side, so the link between them is what is tested. Content
 * changes are watched on the main frame only, and the watch starts after the starting values are
 * set, so that the counts cover just the action under test. A count therefore also tells whether a
 * change that travels from a copy to the main frame and on to the other copies is reported more
 * than once.
 */
#include "foundation/widgets/gui/NumericFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "tests/foundation/widgets/gui/FrameTest.h"

namespace vsk {
namespace {

using test::FrameKit;

// Selecting first makes the first key replace the old text. The keys arrive one by one and the
// edit takes over its value after each, so a text of several characters can raise several changes:
// "12" typed over 7 passes through 1.
void Type(TParamEdit* edit, const char* text) {
  edit->Editor()->selectAll();
  QTest::keyClicks(edit->Editor(), text);
}

class NumericFrames : public FrameKit {};

TEST_F(NumericFrames, TypingIntoACopyReachesTheMainFrameAndTheOtherCopiesOnce) {
  auto* a = NewFrame<TDragIntEditFrame>("Series", "Points");
  a->SetValue(5);
  auto* c1 = CopyOf(a);
  auto* c2 = CopyOf(a);
  EXPECT_EQ(c1->ValueEdit()->Value(), 5);
  test::TChanges changes;
  changes.Watch(a);
  Type(c1->ValueEdit(), "7");
  EXPECT_EQ(a->ValueEdit()->Value(), 7);
  EXPECT_EQ(c2->ValueEdit()->Value(), 7);
  EXPECT_EQ(c1->Value(), 7);
  ASSERT_EQ(changes.Count(), 1u);
  // The sender is the main frame although the key went into a copy.
  EXPECT_EQ(changes.Senders.front(), a);
  // The value the main frame already has is no change.
  Type(c2->ValueEdit(), "7");
  EXPECT_EQ(changes.Count(), 1u);
  // Typed into the main frame, it reaches both copies.
  Type(a->ValueEdit(), "12");
  EXPECT_EQ(c1->ValueEdit()->Value(), 12);
  EXPECT_EQ(c2->ValueEdit()->Value(), 12);
  EXPECT_EQ(changes.Count(), 3u);  // "1", then "12"
}

TEST_F(NumericFrames, ApplyOfACopyIsRaisedByTheMainFrame) {
  auto* a = NewFrame<TDragFloatEditFrame>("Stage", "X");
  auto* copy = CopyOf(a);
  std::vector<QObject*> applied;
  a->SetOnApply([&](QObject* sender) { applied.push_back(sender); });
  // Return applies without changing the value. Up moves it by one increment, from 0 to 1, and
  // applies as well, which gives two entries, both from the main frame.
  QTest::keyClick(copy->ValueEdit()->Editor(), Qt::Key_Return);
  QTest::keyClick(copy->ValueEdit()->Editor(), Qt::Key_Up);
  EXPECT_EQ(applied, (std::vector<QObject*>{a, a}));
  EXPECT_DOUBLE_EQ(a->Value(), 1);
}

// Game-pad steps: the integer frame adds whole increments and applies nothing; the float frame
// applies after each step; an active limit holds the value.
struct StepCase {
  const char* Name;
  bool Float;
  double Start, Increment;
  // Signed number of increments, not a distance: -3 with an increment of 0.01 moves the value by
  // -0.03.
  int32_t Delta;
  double Min;  // NaN: no limit
  // Start + Delta * Increment, or Min where the sum falls below it.
  double Expected;
  int Applies;
};

class GamePadSteps : public FrameKit, public ::testing::WithParamInterface<StepCase> {};

TEST_P(GamePadSteps, OnACopyTheMainFrameFollows) {
  const StepCase& c = GetParam();
  TDragFrame* main = nullptr;
  // Reads the value as a double whichever frame type the case builds, so the checks after the
  // branches are shared.
  std::function<double()> value;
  int applies = 0;
  if (c.Float) {
    auto* f = NewFrame<TDragFloatEditFrame>("Stage", "Z");
    f->SetDigits(2);
    f->SetIncrement(c.Increment);
    // NaN compares unequal even to itself, so the missing limit has to be found with isnan.
    if (!std::isnan(c.Min)) {
      f->SetMin(c.Min);
      f->SetUseMin(true);
    }
    f->SetValue(c.Start);
    f->SetOnApply([&](QObject*) { ++applies; });
    main = f;
    value = [f] { return f->Value(); };
  } else {
    auto* f = NewFrame<TDragIntEditFrame>("Series", "Points");
    if (!std::isnan(c.Min)) {
      f->SetMin(static_cast<int32_t>(c.Min));
      f->SetUseMin(true);
    }
    f->SetValue(static_cast<int32_t>(c.Start));
    f->SetOnApply([&](QObject*) { ++applies; });
    main = f;
    value = [f] { return f->Value(); };
  }
  test::TChanges changes;
  // Watching from here leaves the starting value out of the count.
  changes.Watch(main);
  TDragFrame* copy = Collector->AddChildFrame(main);
  copy->Perform_dfitStep(c.Delta);
  // Hundredths have no exact binary form, so 1.0 - 3 * 0.01 is compared with a tolerance.
  EXPECT_NEAR(value(), c.Expected, 1e-9);
  EXPECT_EQ(applies, c.Applies);
  // A step of several increments is one change, also when the limit cuts it short.
  EXPECT_EQ(changes.Count(), 1u);
}

// The two held cases overshoot on purpose: 10 - 30 = -20 stops at 4, and 1.0 - 8 * 0.25 = -1 stops
// at 0.5. The names become part of the test names, so they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(Cases, GamePadSteps,
                         ::testing::Values(StepCase{"IntDown", false, 10, 1, -3, NAN, 7, 0},
                                           StepCase{"IntHeldAtItsMinimum", false, 10, 1, -30, 4, 4, 0},
                                           StepCase{"FloatDown", true, 1.0, 0.01, -3, NAN, 0.97, 1},
                                           StepCase{"FloatUp", true, 2.5, 0.5, 2, NAN, 3.5, 1},
                                           StepCase{"FloatHeldAtItsMinimum", true, 1.0, 0.25, -8, 0.5, 0.5,
                                                    1}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The copies are made before the setters run, so whatever they show came through a setter and not
// from the copying. The frame types differ: the integer frame keeps its limit and unit to itself,
// the float frame passes on decimals, limit and unit, and the scaling frame passes on the limit
// but not the unit.
TEST_F(NumericFrames, WhichSettersReachTheCopies) {
  auto* i = NewFrame<TDragIntEditFrame>("G", "Int");
  auto* f = NewFrame<TDragFloatEditFrame>("G", "Float");
  auto* s = NewFrame<TDragScalingFrame>("G", "Scaling");
  auto* ic = CopyOf(i);
  auto* fc = CopyOf(f);
  auto* sc = CopyOf(s);
  i->SetMin(3);
  i->SetUseMin(true);
  i->SetValueUnit("pts");
  // The decimals come before the minimum, because the minimum is rounded to them: 0.26 becomes 0.3
  // with one decimal.
  f->SetDigits(1);
  f->SetMin(0.26);
  f->SetUseMin(true);
  f->SetValueUnit("µm");
  s->SetMax(9.5);
  s->SetUseMax(true);
  s->SetValueUnit("ns");
  EXPECT_EQ(i->Min(), 3);
  EXPECT_FALSE(ic->UseMin());
  EXPECT_EQ(ic->ValueUnit(), "");
  EXPECT_EQ(fc->Digits(), 1);
  EXPECT_TRUE(fc->UseMin());
  EXPECT_DOUBLE_EQ(fc->Min(), 0.3);  // a minimum is rounded up to the decimals shown
  EXPECT_EQ(fc->ValueUnit(), "µm");
  EXPECT_TRUE(sc->UseMax());
  EXPECT_DOUBLE_EQ(sc->Max(), 9.5);
  EXPECT_EQ(sc->ValueUnit(), "");
  // A setter on a copy changes that copy alone.
  fc->SetIncrement(0.5);
  EXPECT_DOUBLE_EQ(f->Increment(), 1);
  // Copies step by the main frame's increment: Assign takes it, and later changes reach them.
  f->SetIncrement(0.2);
  auto* later = CopyOf(f);
  EXPECT_DOUBLE_EQ(fc->Increment(), 0.2);
  EXPECT_DOUBLE_EQ(later->Increment(), 0.2);
}

TEST_F(NumericFrames, AScalingFrameInAutomaticModeShowsTheOwnersValue) {
  auto* s = NewFrame<TDragScalingFrame>("Histogram", "Upper limit");
  s->SetDigits(2);
  s->SetValueUnit("ns");
  s->SetMax(10);
  s->SetUseMax(true);
  auto* copy = CopyOf(s);
  // Beyond the limit the edit holds the limit, the label the value passed.
  s->SetValue(12.5);
  EXPECT_DOUBLE_EQ(s->NonAutoValue()->Value(), 10);
  EXPECT_EQ(s->ValueLabel()->text(), "12.50 ns");
  EXPECT_EQ(copy->ValueLabel()->text(), "12.50 ns");
  // isVisibleTo asks whether the widget would show if the frame did, so the answer does not depend
  // on the panels around it.
  EXPECT_FALSE(s->ValueLabel()->isVisibleTo(s));
  test::TChanges changes;
  changes.Watch(s);
  s->SetIsAuto(true);
  EXPECT_EQ(changes.Count(), 1u);
  for (TDragScalingFrame* f : {s, copy}) {
    EXPECT_TRUE(f->UseAuto());
    EXPECT_TRUE(f->ValueLabel()->isVisibleTo(f));
    EXPECT_FALSE(f->NonAutoValue()->isVisibleTo(f));
  }
  // A step on the copy leaves automatic mode everywhere and moves the value by one increment.
  s->SetValue(2);
  copy->Perform_dfitStep(1);
  for (TDragScalingFrame* f : {s, copy}) {
    EXPECT_FALSE(f->UseAuto());
    EXPECT_TRUE(f->NonAutoValue()->isVisibleTo(f));
    EXPECT_DOUBLE_EQ(f->Value(), 3);
  }
  // The count still includes the switch to automatic mode above.
  EXPECT_EQ(changes.Count(), 3u);  // leaving automatic mode, and the value
  EXPECT_EQ(s->ValueLabel()->text(), "3.00 ns");
}

TEST_F(NumericFrames, ClickingAutoOnACopyIsOneChange) {
  auto* s = NewFrame<TDragScalingFrame>("Histogram", "Lower limit");
  auto* c1 = CopyOf(s);
  auto* c2 = CopyOf(s);
  test::TChanges changes;
  changes.Watch(s);
  QCoreApplication::processEvents();
  // The click goes near the left edge at half height, where a check box draws its box. The events
  // processed before it let the layout settle, so that the height is current.
  QTest::mouseClick(c1->AutoMode(), Qt::LeftButton, {}, QPoint(8, c1->AutoMode()->height() / 2));
  EXPECT_TRUE(s->UseAuto());
  EXPECT_TRUE(c2->AutoMode()->isChecked());
  EXPECT_TRUE(c2->ValueLabel()->isVisibleTo(c2));
  ASSERT_EQ(changes.Count(), 1u);
  EXPECT_EQ(changes.Senders.front(), s);
}

TEST_F(NumericFrames, TypingAManualValueUpdatesTheLabelsEverywhere) {
  auto* s = NewFrame<TDragScalingFrame>("FRET", "Gamma");
  s->SetDigits(3);
  auto* copy = CopyOf(s);
  test::TChanges changes;
  changes.Watch(s);
  Type(copy->NonAutoValue(), "0.75");
  EXPECT_DOUBLE_EQ(s->Value(), 0.75);
  // The label is the number, a blank and the unit. Without a unit the blank stays, and three
  // decimals turn 0.75 into "0.750 ".
  EXPECT_EQ(s->ValueLabel()->text(), "0.750 ");
  EXPECT_EQ(copy->ValueLabel()->text(), "0.750 ");
  EXPECT_EQ(changes.Count(), 2u);  // "0.7" and "0.75"; "0" and "0." are the main frame's 0
  EXPECT_EQ(changes.Senders.back(), s);
}

}  // namespace
}  // namespace vsk
