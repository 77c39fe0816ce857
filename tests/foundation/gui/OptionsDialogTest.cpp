/*
 * Opens the modal options dialog from code and works it from inside. A handler registered through
 * WhenModalShown checks the widgets and presses a button, which lets the blocking
 * ExecuteOptionsDialog return. The handler must therefore be registered before that call.
 * Afterwards the tests compare the returned flag with what the results list holds.
 */
#include "foundation/gui/OptionsDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "foundation/gui/ParamEdit.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

QPushButton* Button(QWidget* dialog, const QString& text) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// Type letter, start value and caption, joined by underscores: "i_42_Count" becomes an integer
// editor that starts at 42 and is later looked up as "Count".
const QStringList kOptions = {"b_t_Curves", "i_42_Count", "f_2.5_Gain"};

TEST(OptionsDialog, AnswersAfterOK) {
  TOptionsResults results;
  test::WhenModalShown([](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "ASCII Export Options");
    auto* check = dialog->findChild<QCheckBox*>("Option0");
    auto* count = dialog->findChild<TIntParamEdit*>("Option1");
    auto* gain = dialog->findChild<TFloatParamEdit*>("Option2");
    ASSERT_NE(check, nullptr);
    ASSERT_NE(count, nullptr);
    ASSERT_NE(gain, nullptr);
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(count->Value(), 42);
    EXPECT_EQ(gain->Value(), 2.5);
    // Rows are 50 pixels apart, starting at 20, and the input column starts at 200.
    EXPECT_EQ(check->pos(), QPoint(200, 20));
    EXPECT_EQ(count->pos(), QPoint(200, 70));
    EXPECT_EQ(gain->pos(), QPoint(200, 120));
    for (QLabel* l : dialog->findChildren<QLabel*>()) EXPECT_EQ(l->x(), 20);
    EXPECT_EQ(dialog->width(), 200 + 150 + 20);
    // Aims at the indicator near the left edge, because the middle of a wide check box may lie
    // outside its clickable area.
    QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(5, 10));
    // Without the selection the typed digits would be added to the 42 already there instead of
    // replacing it.
    count->Editor()->selectAll();
    QTest::keyClicks(count->Editor(), "17");
    gain->Editor()->selectAll();
    QTest::keyClicks(gain->Editor(), "3.25");
    QTest::mouseClick(Button(dialog, "OK"), Qt::LeftButton);
  });
  ASSERT_TRUE(ExecuteOptionsDialog("ASCII Export Options", kOptions, results));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].Caption, "Curves");
  EXPECT_EQ(results[1].OptionType, otInt);
  EXPECT_FALSE(GetOptionsValueAsBool(results, "Curves"));
  EXPECT_EQ(GetOptionsValueAsVar(results, "Count"), QVariant(qlonglong(17)));
  EXPECT_EQ(GetOptionsValueAsVar(results, "Gain").toDouble(), 3.25);
}

TEST(OptionsDialog, CancelKeepsTheValuesHeldBefore) {
  TOptionsResults results = {{"Old", otBool, true}};
  test::WhenModalShown([](QWidget* dialog) { QTest::mouseClick(Button(dialog, "Cancel"), Qt::LeftButton); });
  EXPECT_FALSE(ExecuteOptionsDialog("Options", kOptions, results));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].Caption, "Curves");  // captions and types are set before the dialog opens
  EXPECT_EQ(results[2].OptionType, otFloat);
  EXPECT_EQ(results[0].Value, QVariant(true));  // the value held before
  EXPECT_FALSE(results[1].Value.isValid());     // new entries stay empty
  EXPECT_EQ(GetOptionsValueAsInt(results, "Count"), 0);
}

TEST(OptionsDialog, EmptyListShowsOnlyTheButtons) {
  TOptionsResults results = {{"Old", otInt, qlonglong(3)}};
  test::WhenModalShown([](QWidget* dialog) {
    EXPECT_EQ(dialog->width(), 200);
    EXPECT_EQ(dialog->findChildren<QPushButton*>().size(), 2);
    QPushButton* ok = Button(dialog, "OK");
    QPushButton* cancel = Button(dialog, "Cancel");
    EXPECT_EQ(ok->x(), 5);
    // 5 pixels of margin, the OK button, then a gap of 5.
    EXPECT_EQ(cancel->x(), ok->width() + 10);
    EXPECT_GE(ok->mapTo(dialog, QPoint(0, 0)).y(), 20);  // the button panel is at the bottom
    QTest::keyClick(ok, Qt::Key_Return);
  });
  EXPECT_TRUE(ExecuteOptionsDialog("Nothing", {}, results));
  EXPECT_TRUE(results.empty());
}

TEST(OptionsDialog, UnreadableLinesOpenNoDialog) {
  // The first line below is readable and only the second has "x" where an integer belongs, so one
  // bad line rejects the whole list and leaves the results as they were.
  TOptionsResults results = {{"Old", otInt, qlonglong(3)}};
  EXPECT_FALSE(
      ExecuteOptionsDialog("Bad", {"b_t_Fine", "i_x_Broken"}, results));  // a dialog would block here
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Caption, "Old");
}

}  // namespace
}  // namespace vsk
