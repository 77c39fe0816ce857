// The prompt: a message box whose pressed button comes back as its modal result, and an
// installed answerer that takes the box's place for the life of its scope.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

#include "foundation/gui/Prompt.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

TEST(Prompt, MessageBoxGivesThePressedButtonsModalResult) {
  QString shownText;
  int32_t buttonCount = 0;
  test::WhenModalShown([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    shownText = box->text();
    buttonCount = static_cast<int32_t>(box->buttons().size());
    QAbstractButton* no = box->button(QMessageBox::No);
    ASSERT_NE(no, nullptr);
    no->click();
  });
  TPromptRequest r;
  r.Type = mtConfirmation;
  r.Text = "Continue?";
  r.Buttons = mbYes | mbNo | mbCancel;
  r.DefaultButton = mbYes;
  EXPECT_EQ(Prompt(r), ModalResultOf(mbNo));
  EXPECT_EQ(shownText, "Continue?");
  EXPECT_EQ(buttonCount, 3);
}

TEST(Prompt, AnswererAnswersInItsScopeOnly) {
  std::vector<TPromptRequest> asked;
  {
    TPromptAnswerScope scope([&](const TPromptRequest& r) {
      asked.push_back(r);
      return ModalResultOf(mbRetry);
    });
    TPromptRequest r;
    r.Text = "Again?";
    r.Buttons = mbRetry | mbAbort;
    EXPECT_EQ(Prompt(r), 4);
    PromptMessage(mtError, "Failed");
  }
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].Type, mtError);
  EXPECT_EQ(asked[1].Text, "Failed");
  EXPECT_EQ(asked[1].Buttons, mbOK);
  // Out of the scope the box is back: it is answered by a click again.
  test::WhenModalShown([](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) box->button(QMessageBox::Ok)->click();
  });
  PromptMessage(mtInformation, "Done");
  EXPECT_EQ(asked.size(), 2u);
}

}  // namespace
}  // namespace vsk
