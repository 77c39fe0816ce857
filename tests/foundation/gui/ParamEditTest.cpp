/*
 * Drives the numeric editors and the boxes around them with real key, mouse and focus events and
 * checks values, texts, signals, layout and pixels. A table of input scripts covers typing: a case
 * sets up an editor, Type plays its script, and TEventLog records the signals in order. The other
 * tests look at one behaviour at a time, such as rounded limits, read-only display or errors that
 * set the decimals. Tests that depend on focus first wait until the host window is active.
 */
#include "foundation/gui/ParamEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLabel>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

// Stands for "no limit" when passed as a minimum or maximum, and for "no number" as a value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The first two wrap an editor in a box with arrows and frame; the last is a bare float editor,
// which has no box signals to log.
enum TKind { kFloatBox, kIntBox, kPlainEditor };

std::string KindName(TKind k) {
  return k == kFloatBox ? "FloatBox" : k == kIntBox ? "IntBox" : "PlainEditor";
}

// Types a script into the editor: characters as they stand, "<Up>", "<Down>", "<Return>",
// "<BS>", "<Del>", "<End>", "<Home>", "<Left>" and "^C", "^V", "^X" for Ctrl and a letter.
void Type(QWidget* w, const std::string& script) {
  for (size_t i = 0; i < script.size(); ++i) {
    // A '^' at the very end of a script has no letter after it and is typed as a plain character.
    if (script[i] == '^' && i + 1 < script.size()) {
      // The key codes of the letters are consecutive, so 'X' - 'A' = 23 steps from Key_A gives
      // Key_X. The letter must be upper case.
      QTest::keyClick(w, static_cast<Qt::Key>(Qt::Key_A + (script[i + 1] - 'A')), Qt::ControlModifier);
      ++i;
    } else if (script[i] == '<') {
      const size_t end = script.find('>', i);
      // For "<Up>" at i = 0 the bracket closes at 3, so two characters from index 1 give "Up". A
      // name that is not in the table presses no key.
      const std::string key = script.substr(i + 1, end - i - 1);
      static const std::pair<const char*, Qt::Key> keys[] = {
          {"Up", Qt::Key_Up},        {"Down", Qt::Key_Down},  {"Return", Qt::Key_Return},
          {"BS", Qt::Key_Backspace}, {"Del", Qt::Key_Delete}, {"End", Qt::Key_End},
          {"Home", Qt::Key_Home},    {"Left", Qt::Key_Left}};
      for (const auto& [name, k] : keys)
        if (key == name) QTest::keyClick(w, k);
      // Leaves i on the closing bracket; the loop's own increment then moves past it.
      i = end;
    } else {
      QTest::keyClick(w, script[i]);
    }
  }
}

// Ten significant digits hide binary rounding noise, so 25.7 is logged as "25.7". NaN gets a fixed
// word because the logs are compared as text.
std::string Num(double v) {
  return std::isnan(v) ? "nan" : QString::number(v, 'g', 10).toStdString();
}

// The events of an editor and of its box in the order they came.
struct TEventLog {
  std::vector<std::string> Events;
  // Value and violation signals are taken from the editor alone. The box emits signals of the same
  // names, and listening to both would risk logging one event twice. The lambdas keep a pointer to
  // this log, so it must not be moved or copied once it watches. Pass null as the box for a bare
  // editor.
  void Watch(TNumEdit* e, TParamEdit* box) {
    QObject::connect(e, &TNumEdit::OnValue,
                     [this](QObject*, double v) { Events.push_back("Value " + Num(v)); });
    // Reads the range state while the signal is being delivered, so the log also proves that the
    // new state is in place before listeners hear of it: 1 above the maximum, -1 below the
    // minimum, 0 inside.
    QObject::connect(e, &TNumEdit::OnStateChange,
                     [this, e](QObject*) { Events.push_back("State " + std::to_string(e->RangeState())); });
    QObject::connect(e, &TNumEdit::OnMinMaxViolation, [this](QObject*) { Events.push_back("Violation"); });
    QObject::connect(e, &TNumEdit::OnAccept, [this](QObject*) { Events.push_back("Accept"); });
    if (!box) return;
    // Being connected here matters: the Return key raises OnApply only when something listens to
    // it, and OnReturn otherwise. The expected "Apply" entries for Return rest on this line.
    QObject::connect(box, &TParamEdit::OnApply, [this](QObject*) { Events.push_back("Apply"); });
    QObject::connect(box, &TParamEdit::OnSpin, [this](QObject*) { Events.push_back("Spin"); });
    QObject::connect(box, &TParamEdit::OnCtrlC, [this](QObject*) { Events.push_back("CtrlC"); });
    QObject::connect(box, &TParamEdit::OnExit, [this](QObject*) { Events.push_back("Exit"); });
  }
};

// One row of the input table: how the editor is set up, what is typed, and what must come out as
// signals, text and value.
struct TInputCase {
  const char* name;
  // The same input can differ by kind: a lone "-" counts as 0 in a box but as NaN in the bare
  // editor.
  TKind kind;
  double min, max;  // NaN: no limit
  double start;
  // Null leaves the clipboard alone. Pasting logs a second "Value" because the accepted number is
  // written back in the editor's format: "7.5" is reported twice and ends as "7.500".
  const char* clipboard;  // for "^V"
  const char* script;     // typed after selecting the whole text
  // The exact sequence, with nothing extra allowed. A refused key adds no entry, so "1.5" in an
  // integer box logs nothing for the point and goes on to 15.
  std::vector<std::string> events;
  // The text may differ from the value: after "12" with a maximum of 10 it still reads "12" while
  // the value is 10, and after a Backspace on the selection it is empty while the value stays 4.
  const char* shown;
  // NaN here means that the editor must report NaN, which needs its own check because NaN is
  // unequal to itself.
  double value;
};

void PrintTo(const TInputCase& c, std::ostream* os) {
  *os << c.name;
}

class EditInput : public ::testing::TestWithParam<TInputCase> {};

// Builds the editor for one table row, plays the script and compares signals, text and value. The
// host is the parent of the widget made here and deletes it, hence the plain new.
TEST_P(EditInput, TypedTextGivesEventsAndValue) {
  const TInputCase& c = GetParam();
  auto host = test::ShownHost(300, 100);
  ASSERT_NE(host, nullptr);
  TParamEdit* box = nullptr;
  TNumEdit* editor = nullptr;
  if (c.kind == kFloatBox)
    box = new TFloatParamEdit(host.get());
  else if (c.kind == kIntBox)
    box = new TIntParamEdit(host.get());
  else
    editor = new TFloatEdit(host.get());
  if (box) {
    // The limits go in before the value, so the start value is judged against the limits of this
    // case.
    box->SetMinValue(c.min);
    box->SetMaxValue(c.max);
    box->SetValue(c.start);
    box->show();
    editor = box->Editor();
  } else {
    editor->SetMinValue(c.min);
    editor->SetMaxValue(c.max);
    editor->SetValue(c.start);
    editor->show();
  }
  if (c.clipboard) QApplication::clipboard()->setText(c.clipboard);
  TEventLog log;
  // Watching starts after the set-up, which keeps the log down to what the script causes.
  log.Watch(editor, box);
  // The first typed character replaces the start text. It also explains the two Ctrl+C cases: with
  // the selection kept, the editor copies and OnCtrlC stays silent; "<End>" drops the selection
  // first and OnCtrlC is raised.
  editor->selectAll();
  Type(editor, c.script);
  EXPECT_EQ(log.Events, c.events);
  EXPECT_EQ(editor->text().toStdString(), c.shown);
  const double value = box ? box->Value() : editor->Value();
  if (std::isnan(c.value))
    EXPECT_TRUE(std::isnan(value)) << value;
  else
    EXPECT_DOUBLE_EQ(value, c.value);
}

// Typing is judged key by key. In "AboveMaximum" the "1" reports 1; "12" then exceeds 10, so the
// state turns 1, the violation is raised and the clipped 10 is reported, with the text left alone.
// "BackInside" goes on with a Backspace, and "1" brings state 0 and value 1. In "ReturnWritesBack"
// Return replaces "12" by "10.000", so the state returns to 0 before Apply and Accept. In
// "SecondSeparatorMoves" a new point typed into "2.57" before the 7 removes the old one and gives
// "25.7".
const TInputCase kInputCases[] = {
    {"Digit", kFloatBox, 0, 10, 0, nullptr, "5", {"Value 5"}, "5", 5},
    {"AboveMaximum",
     kFloatBox,
     0,
     10,
     0,
     nullptr,
     "12",
     {"Value 1", "State 1", "Violation", "Value 10"},
     "12",
     10},
    {"BelowMinimum", kFloatBox, 2, 10, 5, nullptr, "1", {"State -1", "Violation", "Value 2"}, "1", 2},
    {"BackInside",
     kFloatBox,
     0,
     10,
     0,
     nullptr,
     "12<BS>",
     {"Value 1", "State 1", "Violation", "Value 10", "State 0", "Value 1"},
     "1",
     1},
    {"LoneMinusInABoxIsZero", kFloatBox, kNaN, kNaN, 3, nullptr, "-", {"Value 0"}, "-", 0},
    {"LoneMinusInAnEditorIsNaN", kPlainEditor, 0, 10, 3, nullptr, "-", {"Value nan"}, "-", kNaN},
    {"LettersAreRefused",
     kFloatBox,
     kNaN,
     kNaN,
     0,
     nullptr,
     "1a.x5",
     {"Value 1", "Value 1", "Value 1.5"},
     "1.5",
     1.5},
    {"SignOnlyAtTheStart", kFloatBox, kNaN, kNaN, 0, nullptr, "-3-", {"Value 0", "Value -3"}, "-3", -3},
    {"SecondSeparatorMoves",
     kFloatBox,
     kNaN,
     kNaN,
     0,
     nullptr,
     "2.57<Left>.",
     {"Value 2", "Value 2", "Value 2.5", "Value 2.57", "Value 25.7"},
     "25.7",
     25.7},
    {"IntegerRefusesSeparator",
     kIntBox,
     0,
     10,
     0,
     nullptr,
     "1.5",
     {"Value 1", "State 1", "Violation", "Value 10"},
     "15",
     10},
    {"IntegerLoneMinus", kIntBox, kNaN, kNaN, 4, nullptr, "-", {"Value 0"}, "-", 0},
    {"BackspaceKeepsTheValue", kFloatBox, kNaN, kNaN, 4, nullptr, "<BS>", {"Value 4"}, "", 4},
    {"DeleteKeepsTheValue", kIntBox, kNaN, kNaN, 4, nullptr, "<Del>", {"Value 4"}, "", 4},
    {"CutEmptiesToZero", kFloatBox, kNaN, kNaN, 4, nullptr, "^X", {"Value 4", "Value 0"}, "0.000", 0},
    {"PasteAndWriteBack", kFloatBox, kNaN, kNaN, 4, "7.5", "^V", {"Value 7.5", "Value 7.5"}, "7.500", 7.5},
    {"PastedTextIsNoNumber", kFloatBox, kNaN, kNaN, 4, "abc", "^V", {"Value 4", "Value 4"}, "4.000", 4},
    {"PasteIsClipped",
     kIntBox,
     0,
     10,
     4,
     "1e12",
     "^V",
     {"State 1", "Violation", "Value 10", "State 0", "Value 10"},
     "10",
     10},
    {"UpSteps", kFloatBox, 0, 10, 7, nullptr, "<Up>", {"Value 8", "Apply"}, "8.000", 8},
    {"UpStopsAtTheMaximum", kFloatBox, 0, 10, 10, nullptr, "<Up>", {"Value 10", "Apply"}, "10.000", 10},
    {"DownSteps",
     kIntBox,
     0,
     10,
     7,
     nullptr,
     "<Down><Down>",
     {"Value 6", "Apply", "Value 5", "Apply"},
     "5",
     5},
    {"ReturnWritesBack",
     kFloatBox,
     0,
     10,
     0,
     nullptr,
     "12<Return>",
     {"Value 1", "State 1", "Violation", "Value 10", "State 0", "Apply", "Accept"},
     "10.000",
     10},
    {"CtrlCWithoutSelection", kFloatBox, kNaN, kNaN, 1, nullptr, "<End>^C", {"CtrlC"}, "1.000", 1},
    {"CtrlCWithSelection", kFloatBox, kNaN, kNaN, 1, nullptr, "^C", {}, "1.000", 1},
};

// Test names must be unique within the suite, so the kind is put before the case name, as in
// "FloatBox_Digit". Keep both parts to letters, digits and underscores, which is what the test
// framework accepts.
INSTANTIATE_TEST_SUITE_P(Kinds, EditInput, ::testing::ValuesIn(kInputCases),
                         [](const ::testing::TestParamInfo<TInputCase>& i) {
                           return KindName(i.param.kind) + "_" + i.param.name;
                         });

TEST(ParamEdit, NewBoxes) {
  TFloatParamEdit f;
  TIntParamEdit i;
  TErrorValEdit e;
  EXPECT_EQ(f.width(), 150);
  // The casts give the braced list one common element type; without them the two pointer types
  // would not deduce.
  for (TParamEdit* b : {static_cast<TParamEdit*>(&f), static_cast<TParamEdit*>(&i)}) {
    EXPECT_EQ(b->Value(), 0);
    EXPECT_FALSE(b->UseMin());
    EXPECT_FALSE(b->UseMax());
    EXPECT_EQ(b->Increment(), 1);
  }
  EXPECT_EQ(f.Editor()->text(), "0.000");
  EXPECT_EQ(f.Digits(), 3u);
  EXPECT_EQ(i.Editor()->text(), "0");
  EXPECT_EQ(i.Digits(), 0u);
  i.SetDigits(4);  // integers keep none
  EXPECT_EQ(i.Digits(), 0u);
  EXPECT_EQ(f.Editor()->objectName(), "FloatEdit");
  EXPECT_EQ(i.Editor()->objectName(), "IntEdit");
  EXPECT_EQ(f.UpDown()->objectName(), "FloatUpDown");
  EXPECT_EQ(i.UpDown()->objectName(), "IntUpDown");
  EXPECT_EQ(f.Frame()->objectName(), "ColorFrame");
  EXPECT_NE(f.Editor()->LargeView(), nullptr);
  EXPECT_EQ(e.Editor()->LargeView(), nullptr);  // an error-value box has no large view
}

TEST(ParamEdit, LimitsAreRoundedToTheDecimalsShown) {
  TFloatParamEdit b;
  b.SetMaxValue(1.23456);
  EXPECT_DOUBLE_EQ(b.MaxValue(), 1.234);
  b.SetMinValue(1.23401);
  EXPECT_DOUBLE_EQ(b.MinValue(), 1.235);
  // Larger than a 32-bit integer can hold: rounding a float limit must not pass through one.
  b.SetMaxValue(3e9);
  EXPECT_EQ(b.MaxValue(), 3e9);
  b.SetMinValue(kNaN);
  EXPECT_FALSE(b.UseMin());
  // Switching on a limit that was off starts it at 0, as there is no earlier number to return to.
  b.SetUseMin(true);
  EXPECT_EQ(b.MinValue(), 0);
  b.SetMinValue(-4);
  b.SetUseMin(true);  // keeps a limit in use
  EXPECT_EQ(b.MinValue(), -4);
  b.SetUseMax(false);
  EXPECT_FALSE(b.UseMax());
  TIntParamEdit i;
  i.SetMinValue(2.2);
  i.SetMaxValue(7.8);
  EXPECT_EQ(i.MinValue(), 3);
  EXPECT_EQ(i.MaxValue(), 7);
}

// A limit given with the decimals the box shows is the limit the user can type: 2.007 must not
// become 2.006 (floor of 2006.9999999999998) and refuse the value it names.
TEST(ParamEdit, ThreeDecimalLimitsAreKept) {
  auto host = test::ShownHost(300, 100);
  ASSERT_NE(host, nullptr);
  auto* b = new TFloatParamEdit(host.get());
  b->show();
  b->SetMinValue(1.001);
  b->SetMaxValue(2.007);
  EXPECT_EQ(b->MinValue(), 1.001);
  EXPECT_EQ(b->MaxValue(), 2.007);
  QSignalSpy violations(b, &TParamEdit::OnMinMaxViolation);
  b->Editor()->selectAll();
  // The steps "2", "2.", "2.0" and "2.00" all lie between the limits, so a violation could come
  // only from the last digit meeting the maximum.
  QTest::keyClicks(b->Editor(), "2.007");
  EXPECT_EQ(violations.count(), 0);
  EXPECT_EQ(b->Editor()->RangeState(), 0);
  EXPECT_EQ(b->Value(), 2.007);
  b->Editor()->selectAll();
  QTest::keyClicks(b->Editor(), "1.00");  // below the minimum on the way
  // Drops the violation raised on the way, when "1" was still below 1.001, so that the count below
  // speaks for the last digit alone.
  violations.clear();
  QTest::keyClick(b->Editor(), '1');
  EXPECT_EQ(violations.count(), 0);
  EXPECT_EQ(b->Editor()->RangeState(), 0);
  EXPECT_EQ(b->Value(), 1.001);
}

// A step of 0 would make the arrows useless, so it becomes 1. Integer boxes round the step, with
// halves going to the even neighbour: 2.5 gives 2 and 3.5 gives 4. A step of 0.4 rounds to 0 and
// so ends as 1 as well.
TEST(ParamEdit, IncrementOfIntegerBoxes) {
  struct Case {
    bool integer;
    double set, increment;
  } cases[] = {{false, 0, 1},  {false, 0.25, 0.25}, {true, 0, 1},
               {true, 2.5, 2}, {true, 3.5, 4},      {true, 0.4, 1}};
  for (const Case& c : cases) {
    std::unique_ptr<TParamEdit> b;
    if (c.integer)
      b = std::make_unique<TIntParamEdit>();
    else
      b = std::make_unique<TFloatParamEdit>();
    b->SetIncrement(c.set);
    EXPECT_EQ(b->Increment(), c.increment) << c.integer << " " << c.set;
  }
}

TEST(ParamEdit, ValuesFromCodeFireNoEvents) {
  TIntParamEdit b;
  // Both spies stay connected through all the writes to the integer box, and their counts are
  // checked at the very end.
  QSignalSpy values(&b, &TParamEdit::OnValue);
  QSignalSpy violations(&b, &TParamEdit::OnMinMaxViolation);
  // An integer box without limits still stops at the largest 32-bit number, while OriginalValue
  // keeps what the caller passed.
  b.SetValue(1e12);
  EXPECT_EQ(b.Value(), 2147483647);
  EXPECT_EQ(b.OriginalValue(), 1e12);
  b.SetMaxValue(10);
  b.SetValue(12);
  EXPECT_EQ(b.Value(), 10);
  EXPECT_EQ(b.Editor()->text(), "10");
  EXPECT_EQ(b.OriginalValue(), 12);
  TFloatParamEdit f;
  // Values are rounded to the nearest shown decimal, unlike limits: 1.23456 becomes 1.235 here,
  // but 1.234 as a maximum.
  f.SetValue(1.23456);
  EXPECT_EQ(f.Editor()->text(), "1.235");
  EXPECT_DOUBLE_EQ(f.Value(), 1.235);  // the value shown
  EXPECT_EQ(f.OriginalValue(), 1.23456);
  f.SetDigits(1);
  EXPECT_EQ(f.Editor()->text(), "1.2");
  EXPECT_EQ(values.count(), 0);
  EXPECT_EQ(violations.count(), 0);
}

// Values an OnValue handler writes to its own editor only reach OriginalValue while it runs.
TEST(ParamEdit, HandlersCannotOverwriteTheTypedValue) {
  auto host = test::ShownHost(300, 100);
  ASSERT_NE(host, nullptr);
  auto* b = new TFloatParamEdit(host.get());
  b->show();
  bool locked = false;
  QObject::connect(b, &TParamEdit::OnValue, [&](QObject* sender, double) {
    // The signal is connected on the box, yet the sender it passes is the inner editor. Handlers
    // that compare the sender with the box would not match.
    EXPECT_EQ(sender, b->Editor());
    // Copied out because the lock is held only while the handler runs; after the key event it is
    // already released.
    locked = b->Editor()->IsEditLocked();
    b->SetValue(99);
  });
  b->Editor()->selectAll();
  QTest::keyClicks(b->Editor(), "5");
  EXPECT_TRUE(locked);
  EXPECT_EQ(b->Value(), 5);
  EXPECT_EQ(b->OriginalValue(), 99);
  EXPECT_FALSE(b->Editor()->IsEditLocked());
  b->SetValue(6);  // after the handler, writes work again
  EXPECT_EQ(b->Value(), 6);
}

// The order of the two spies is the point of this test. A spy is itself a connection, so creating
// the one for OnApply changes what the next Return raises.
TEST(ParamEdit, ReturnRaisesOnReturnWhileNoOnApplyIsConnected) {
  auto host = test::ShownHost(300, 100);
  ASSERT_NE(host, nullptr);
  auto* b = new TFloatParamEdit(host.get());
  b->show();
  QSignalSpy returns(b, &TParamEdit::OnReturn);
  QTest::keyClick(b->Editor(), Qt::Key_Return);
  EXPECT_EQ(returns.count(), 1);
  // Here the sender is the box itself, not its editor as with OnValue and OnExit.
  EXPECT_EQ(returns[0][0].value<QObject*>(), b);
  QSignalSpy applies(b, &TParamEdit::OnApply);
  QTest::keyClick(b->Editor(), Qt::Key_Return);
  EXPECT_EQ(applies.count(), 1);
  // Still the one from the first key press: Return raises one of the two signals, not both.
  EXPECT_EQ(returns.count(), 1);
}

TEST(ParamEdit, LeavingTheEditorShowsTheClippedValueThenExits) {
  auto host = test::ShownHost(300, 100);
  ASSERT_NE(host, nullptr);
  auto* b = new TFloatParamEdit(host.get());
  auto* other = new QLineEdit(host.get());
  other->move(0, 50);
  b->SetMinValue(0);
  b->SetMaxValue(10);
  b->show();
  other->show();
  host->activateWindow();
  // Focus events are delivered only in an active window; without this wait the focus change below
  // might raise nothing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get(), 5000));
  b->Editor()->setFocus();
  ASSERT_TRUE(b->Editor()->hasFocus());
  b->Editor()->selectAll();
  QTest::keyClicks(b->Editor(), "12");
  std::vector<std::string> seen;
  QObject::connect(b, &TParamEdit::OnExit, [&](QObject* sender) {
    EXPECT_EQ(sender, b->Editor());
    // Takes the text at the moment of the signal, which proves that "12" was already replaced by
    // the clipped "10.000" when OnExit arrived. Checking after the focus change would not show
    // that order.
    seen.push_back(b->Editor()->text().toStdString());
  });
  other->setFocus();
  EXPECT_EQ(seen, std::vector<std::string>{"10.000"});
}

TEST(ParamEdit, FrameTurnsMagentaBelowAndRedAboveTheLimits) {
  auto host = test::ShownHost(300, 100);
  ASSERT_NE(host, nullptr);
  auto* b = new TFloatParamEdit(host.get());
  b->SetMinValue(2);
  b->SetMaxValue(10);
  b->SetValue(5);
  b->show();
  auto frameColor = [&] {
    const QImage img = test::Grab(*b);
    // One pixel from the left edge, at half height, is inside the 4-pixel border that surrounds
    // the editor.
    return test::PixelAt(img, 1, b->height() / 2);
  };
  // Inside the limits the frame takes the colour of the edit background and so does not stand out.
  EXPECT_EQ(frameColor(), StyleColors().EditBackground);
  struct Case {
    const char* typed;
    TColor frame;
  } cases[] = {{"12", clRed}, {"1", clFuchsia}, {"7", StyleColors().EditBackground}};
  // The cases share one box, so the last one also shows that the frame loses its warning colour
  // again. Typing "12" passes through "1", which is below 2, before it ends above 10.
  for (const Case& c : cases) {
    b->Editor()->selectAll();
    QTest::keyClicks(b->Editor(), c.typed);
    EXPECT_EQ(frameColor(), c.frame) << c.typed;
  }
  test::SaveRender(test::Grab(*b), "ParamEditFrame");
}

TEST(ParamEdit, ArrowButtonsStepWithoutOnValueUntilReleased) {
  auto host = test::ShownHost(300, 100);
  ASSERT_NE(host, nullptr);
  auto* b = new TFloatParamEdit(host.get());
  b->SetIncrement(0.5);
  b->show();
  TEventLog log;
  log.Watch(b->Editor(), b);
  TUpDownButtons* arrows = b->UpDown();
  ASSERT_TRUE(arrows->isVisible());
  // Points in the upper and in the lower half of the control, which step up and down.
  const QPoint up(arrows->width() / 2, 2), down(arrows->width() / 2, arrows->height() - 3);
  QTest::mousePress(arrows, Qt::LeftButton, Qt::NoModifier, up);
  QTest::mouseRelease(arrows, Qt::LeftButton, Qt::NoModifier, up);
  QTest::mousePress(arrows, Qt::LeftButton, Qt::NoModifier, down);
  QTest::mouseRelease(arrows, Qt::LeftButton, Qt::NoModifier, down);
  // Pressing gives only "Spin"; the new value is reported once, on release, followed by "Apply".
  EXPECT_EQ(log.Events, (std::vector<std::string>{"Spin", "Value 0.5", "Apply", "Spin", "Value 0", "Apply"}));
  // Held, the arrow repeats its step.
  log.Events.clear();
  QTest::mousePress(arrows, Qt::LeftButton, Qt::NoModifier, up);
  // The press alone gives 0.5, so reaching 1.0 takes at least one repeat. The long limit costs
  // nothing in a normal run, as the wait ends as soon as the condition holds.
  QTRY_VERIFY_WITH_TIMEOUT(b->Value() >= 1.0, 600000);
  QTest::mouseRelease(arrows, Qt::LeftButton, Qt::NoModifier, up);
  EXPECT_EQ(log.Events.front(), "Spin");
  // How many repeats happen depends on timing, so only the ends of the log are fixed: the final
  // value comes second to last and "Apply" closes it.
  EXPECT_EQ(log.Events[log.Events.size() - 2], "Value " + Num(b->Value()));
  EXPECT_EQ(log.Events.back(), "Apply");
}

TEST(ParamEdit, LayoutFollowsTheFont) {
  auto host = test::ShownHost(300, 100);
  ASSERT_NE(host, nullptr);
  auto* b = new TFloatParamEdit(host.get());
  b->SetParamUnit("  ns ");
  b->show();
  // The unit is stored trimmed, and the label puts one space in front to part it from the number.
  EXPECT_EQ(b->ParamUnit(), "ns");
  EXPECT_EQ(b->UnitLabel()->text(), " ns");
  const int h = QFontMetrics(b->font()).height();
  // For a font 16 pixels high this is 16 + 4 + 1 + 4 = 25. The arrows are then 4 * 25 / 6 = 16
  // wide, which leaves 134 of the 150 pixels to the frame.
  const int minHeight = h + h / 4 + 1 + 4;
  EXPECT_EQ(b->MinHeight(), minHeight);
  EXPECT_EQ(b->height(), minHeight);
  const int arrows = 4 * minHeight / 6;
  EXPECT_EQ(b->UpDown()->geometry(), QRect(150 - arrows, 0, arrows, minHeight));
  EXPECT_EQ(b->Frame()->geometry(), QRect(0, 0, 150 - arrows, minHeight));
  // Measured with a blank on both sides, so the label is a little wider than its text " ns".
  const int unit = QFontMetrics(b->font()).horizontalAdvance(" ns ");
  // The border takes 4 pixels on all sides, hence the 8 off width and height; the unit label takes
  // its width from the editor's right end.
  EXPECT_EQ(b->Editor()->geometry(), QRect(4, 4, 150 - arrows - 8 - unit, minHeight - 8));
  EXPECT_EQ(b->UnitLabel()->geometry(), QRect(4 + 150 - arrows - 8 - unit, 4, unit, minHeight - 8));
  b->SetUnitWidth(30);
  EXPECT_EQ(b->UnitLabel()->width(), 30);
  b->setEnabled(false);  // no arrows while disabled
  EXPECT_FALSE(b->UpDown()->isVisible());
  EXPECT_EQ(b->Frame()->width(), 150);
  b->setEnabled(true);
  EXPECT_TRUE(b->UpDown()->isVisible());
  // With automatic height on, the font decides the height; it has to be off for the 40 below to
  // last.
  b->SetAutoHeight(false);
  b->resize(150, 40);
  EXPECT_EQ(b->height(), 40);
  EXPECT_EQ(b->Editor()->height(), 32);
  // An error-value box has no frame border and is four pixels lower.
  TErrorValEdit e;
  EXPECT_EQ(e.MinHeight(), minHeight - 4);
}

TEST(ParamEdit, ClickOnTheUnitPutsTheCaretBehindTheNumber) {
  auto host = test::ShownHost(300, 100);
  ASSERT_NE(host, nullptr);
  auto* b = new TFloatParamEdit(host.get());
  b->SetParamUnit("mW");
  b->SetValue(12.5);
  b->show();
  host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get(), 5000));
  // Starts the caret at the front, so that its place behind the six characters of "12.500" can
  // only come from the click.
  b->Editor()->setCursorPosition(0);
  QTest::mouseClick(b->UnitLabel(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  EXPECT_TRUE(b->Editor()->hasFocus());
  EXPECT_EQ(b->Editor()->cursorPosition(), 6);
  EXPECT_FALSE(b->Editor()->hasSelectedText());
}

TEST(ParamEdit, ReadOnlyBoxesShowACoverAndALargeView) {
  auto host = test::ShownHost(300, 100);
  ASSERT_NE(host, nullptr);
  auto* b = new TFloatParamEdit(host.get());
  b->SetValue(1234567.5);
  b->show();
  b->SetReadOnly(true);
  EXPECT_FALSE(b->UpDown()->isVisible());
  TColorPanel* cover = b->Editor()->ROPanel();
  EXPECT_TRUE(cover->isVisible());
  EXPECT_EQ(cover->Caption(), "1234567.500");
  // The cover's geometry equals the editor's own rectangle, so it hides the whole editor.
  EXPECT_EQ(cover->geometry(), b->Editor()->rect());
  const QImage img = test::Grab(*b);
  test::SaveRender(img, "ParamEditReadOnly");
  EXPECT_EQ(test::PixelAt(img, b->Editor()->x() + 3, b->height() / 2), StyleColors().Panel);
  // Arrow keys do nothing.
  QSignalSpy values(b, &TParamEdit::OnValue);
  // The key goes straight to the editor, so it is the read-only state that must stop the step, not
  // the cover lying on top.
  QTest::keyClick(b->Editor(), Qt::Key_Up);
  EXPECT_EQ(b->Value(), 1234567.5);
  EXPECT_EQ(values.count(), 0);
  // The cover follows the value and opens the large view when double-clicked.
  b->SetValue(42);
  EXPECT_EQ(cover->Caption(), "42.000");
  QWidget* large = b->Editor()->LargeView();
  ASSERT_NE(large, nullptr);
  EXPECT_FALSE(large->isVisible());
  QTest::mouseDClick(cover, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_TRUE(large->isVisible());
  EXPECT_EQ(large->size(), QSize(400, 120));
  // Ending read-only mode must also close the large view, which would otherwise stay open without
  // its cover.
  b->SetReadOnly(false);
  EXPECT_FALSE(large->isVisible());
  EXPECT_FALSE(cover->isVisible());
  EXPECT_TRUE(b->UpDown()->isVisible());
}

TEST(ParamEdit, LargeViewFillsItsWindowWithTheGroupedNumber) {
  TFloatEdit e;
  e.SetValue(1234567.891);
  e.SetReadOnly(true);
  auto* view = static_cast<TNumEditLargeView*>(e.LargeView());
  ASSERT_NE(view, nullptr);
  const QFontMetrics fm(e.font());
  // U+2009 is a thin space, placed between the groups of three digits before the decimal point.
  const QString grouped = QString::fromUtf8("1\u2009234\u2009567.891");
  // The smaller ratio wins, so the number fits both ways. Text 20 high and 100 wide would allow 6
  // and 4; with 4 a 9-point font grows to 36.
  const double factor = std::min(120.0 / fm.height(), 400.0 / fm.horizontalAdvance(grouped));
  EXPECT_EQ(view->NumberFontSize(), std::lround(e.font().pointSize() * factor));
  const QImage img = test::Grab(*view);
  test::SaveRender(img, "LargeView");
  // The number stands right-aligned and reaches far across the window.
  const QRect ink = test::BoundsOf(img, [](TColor c) { return c == StyleColors().EditText; });
  ASSERT_FALSE(ink.isNull());
  EXPECT_GE(ink.right(), 380);
  EXPECT_LE(ink.left(), 120);
}

// An error is shown with two significant digits, and the value follows its decimals: 0.01234 gives
// 0.012 and 3.142, 1.5 gives 3.1, 25 gives 3. An error of 0 has no such digits and falls back to
// three decimals, while NaN shows dashes and leaves the value without decimals.
TEST(ErrorValEdit, ErrorSetsTheDecimalsOfTheValue) {
  TErrorValEdit e;
  e.SetValue(3.14159);
  struct Case {
    double error;
    const char* label;
    const char* value;
  } cases[] = {{0.01234, " ± 0.012", "3.142"},
               {0, " ± 0.000", "3.142"},
               {1.5, " ± 1.5", "3.1"},
               {25, " ± 25", "3"},
               {kNaN, " ± ------", "3"}};
  for (const Case& c : cases) {
    e.SetError(c.error);
    EXPECT_EQ(e.UnitLabel()->text(), QString::fromUtf8(c.label)) << c.error;
    EXPECT_EQ(e.Editor()->text(), c.value) << c.error;
  }
}

TEST(ParamEdit, PlastersOverAPlaceholder) {
  auto host = test::ShownHost(300, 100);
  ASSERT_NE(host, nullptr);
  auto* placeholder = new QLabel("x", host.get());
  placeholder->setGeometry(10, 20, 120, 30);
  placeholder->setProperty("hint", "Laser power|LaserPower");
  placeholder->setToolTip("Laser power");
  placeholder->show();
  // Created without a parent: PlasterOver puts the box into the placeholder's parent, and from
  // then on the host deletes it.
  auto* b = new TFloatParamEdit;
  b->PlasterOver(placeholder);
  EXPECT_EQ(b->parentWidget(), host.get());
  EXPECT_EQ(b->pos(), QPoint(10, 20));
  EXPECT_EQ(b->width(), 120);
  EXPECT_EQ(b->height(), b->MinHeight());  // the height follows the font
  EXPECT_EQ(b->property("hint").toString(), "Laser power|LaserPower");
  EXPECT_EQ(b->toolTip(), "Laser power");
  EXPECT_TRUE(placeholder->isHidden());
  EXPECT_TRUE(b->isVisible());
}

}  // namespace
}  // namespace vsk
