// The step that the tests run in a modal dialog: it meets the dialog as a user does, shown and
// active with its focus widget focused, also when showing the dialog takes longer than the
// helper's tick (as on a loaded machine).

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

// A dialog that gives its edit the focus when shown, and is slow to show.
class TSlowDialog : public QDialog {
 public:
  explicit TSlowDialog(QWidget* parent = nullptr) : QDialog(parent), Edit(new QLineEdit(this)) {
    (new QVBoxLayout(this))->addWidget(Edit);
  }
  QLineEdit* Edit;

 protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    Edit->setFocus();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
};

TEST(ModalStep, RunsInTheActiveDialogWhoseFocusWidgetHasTheFocus) {
  for (int round = 0; round < 3; ++round) {
    TSlowDialog dialog;
    bool ran = false;
    test::WhenModalShown([&](QWidget* w) {
      ran = true;
      EXPECT_EQ(w, &dialog);
      EXPECT_TRUE(dialog.isActiveWindow()) << round;
      EXPECT_TRUE(dialog.Edit->hasFocus()) << round;
      // Keys go where the focus is, as a user's do.
      QTest::keyClicks(nullptr, QStringLiteral("ok"));
      dialog.accept();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(ran);
    EXPECT_EQ(dialog.Edit->text(), QStringLiteral("ok")) << round;
  }
}

// A dialog that the active one opens gets a step of its own, with its own focus.
TEST(ModalStep, ANestedDialogGetsAStepOfItsOwn) {
  TSlowDialog outer;
  int nested = 0;
  test::WhenModalShown([&](QWidget*) {
    TSlowDialog inner(&outer);
    test::WhenNestedModalShown([&](QWidget* w) {
      ++nested;
      EXPECT_EQ(w, &inner);
      EXPECT_TRUE(inner.Edit->hasFocus());
      inner.accept();
    });
    EXPECT_EQ(inner.exec(), QDialog::Accepted);
    outer.accept();
  });
  EXPECT_EQ(outer.exec(), QDialog::Accepted);
  EXPECT_EQ(nested, 1);
}

}  // namespace
}  // namespace vsk
