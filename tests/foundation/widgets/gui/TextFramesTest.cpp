#include "foundation/widgets/gui/TextFrames.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "tests/foundation/widgets/gui/FrameTest.h"

namespace vsk {
namespace {

using test::FrameKit;

class TextFrames : public FrameKit {};

TEST_F(TextFrames, TypingIntoACopysBoxIsOneChangeOfTheMainFrame) {
  auto* a = NewFrame<TDragEditFrame>("Measurement", "Comment");
  auto* c1 = CopyOf(a);
  auto* c2 = CopyOf(a);
  test::TChanges changes;
  changes.Watch(a);
  QTest::keyClick(c1->EditBox(), 'x');
  EXPECT_EQ(a->Text(), "x");
  EXPECT_EQ(c2->EditBox()->text(), "x");
  EXPECT_EQ(c1->Text(), "x");
  ASSERT_EQ(changes.Count(), 1u);
  EXPECT_EQ(changes.Senders.front(), a);
  // A new text from code on the main frame is a change too: the box reports it.
  a->SetText("Sample 2");
  EXPECT_EQ(c1->EditBox()->text(), "Sample 2");
  EXPECT_EQ(c2->TextLabel()->text(), "Sample 2");
  EXPECT_EQ(changes.Count(), 2u);
  // Typed into the middle of a copy's text, the keys stay where the caret is.
  c1->EditBox()->setCursorPosition(2);
  QTest::keyClicks(c1->EditBox(), "-x");
  EXPECT_EQ(a->Text(), "Sa-xmple 2");
  EXPECT_EQ(changes.Count(), 4u);
}

struct IntCase {
  const char* Name;
  const char* Text;
  int32_t Value;
};

class EditIntValue : public FrameKit, public ::testing::WithParamInterface<IntCase> {};

TEST_P(EditIntValue, TheTextAsAnInteger) {
  auto* a = NewFrame<TDragEditFrame>("G", "Count");
  a->SetText(GetParam().Text);
  EXPECT_EQ(a->IntValue(), GetParam().Value);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditIntValue,
                         ::testing::Values(IntCase{"Decimal", "-42", -42}, IntCase{"Zero", "0", 0},
                                           IntCase{"Letters", "abc", 0}, IntCase{"Empty", "", 0},
                                           IntCase{"Fraction", "2.5", 0},
                                           IntCase{"TooLarge", "2147483648", 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TextFrames, ReadOnlyShowsTheLabelOnThisFrameOnly) {
  auto* a = NewFrame<TDragEditFrame>("System", "Objective");
  a->SetIntValue(60);
  EXPECT_EQ(a->IntValue(), 60);
  auto* before = CopyOf(a);
  a->SetReadOnly(true);
  EXPECT_TRUE(a->ReadOnly());
  EXPECT_TRUE(a->TextLabel()->isVisibleTo(a));
  EXPECT_FALSE(a->EditBox()->isVisibleTo(a));
  EXPECT_EQ(a->TextLabel()->text(), "60");
  EXPECT_FALSE(before->ReadOnly());
  // A copy made later takes it over.
  auto* after = CopyOf(a);
  EXPECT_TRUE(after->ReadOnly());
  EXPECT_TRUE(after->TextLabel()->isVisibleTo(after));
}

TEST_F(TextFrames, ADoubleClickOnTheLabelOpensTheLargeViewOfTheMainFrame) {
  auto* a = NewFrame<TDragEditFrame>("System", "Sync rate");
  a->SetText("80.000 MHz");
  a->SetReadOnly(true);
  auto* copy = CopyOf(a);
  QCoreApplication::processEvents();
  QTest::mouseDClick(copy->TextLabel(), Qt::LeftButton);
  EXPECT_EQ(copy->LargeView(), nullptr);
  TEditLargeView* view = a->LargeView();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(view->windowTitle(), "System Sync rate");
  EXPECT_EQ(view->size(), QSize(400, 120));
  // Painted, the text grows to fill the view: right-aligned, centred vertically.
  const QImage img = test::Grab(*view);
  test::SaveRender(img, "EditLargeView");
  EXPECT_GT(view->TextPointSize(), a->font().pointSize() * 3);
  const QRect ink = test::BoundsOf(img, [](TColor c) { return c != StyleColors().EditBackground; });
  ASSERT_FALSE(ink.isNull());
  EXPECT_GT(ink.right(), 400 - 20);
  EXPECT_GT(ink.width(), 200);
  EXPECT_NEAR(ink.center().y(), 60, 15);
  a->CloseLargeView();
  EXPECT_FALSE(view->isVisible());
  QTest::mouseDClick(a->TextLabel(), Qt::LeftButton);
  EXPECT_EQ(a->LargeView(), view);
  EXPECT_TRUE(view->isVisible());
}

class FolderFrame : public FrameKit {
 protected:
  void SetUp() override {
    FrameKit::SetUp();
    ASSERT_TRUE(Dir.isValid());
    Folder = NewFrame<TDragEditFPathFrame>("Export", "Export to");
    Other = new QLineEdit(Host.get());
    Other->setGeometry(0, 402, 100, 16);
    Other->show();
  }
  // Puts the focus into the folder box, types there and leaves it for another control.
  void TypeAndLeave(TDragEditFrame* f, const QString& text) {
    // A message box of an earlier round took the activation away.
    Host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Host.get()));
    f->EditBox()->setFocus();
    ASSERT_TRUE(f->EditBox()->hasFocus());
    f->EditBox()->selectAll();
    QTest::keyClicks(f->EditBox(), text);
    QTest::mouseClick(Other, Qt::LeftButton);
    QCoreApplication::processEvents();
  }
  QTemporaryDir Dir;
  TDragEditFPathFrame* Folder = nullptr;
  QLineEdit* Other = nullptr;
};

TEST_F(FolderFrame, OnlyExistingFoldersAreTaken) {
  Folder->SetExportFilePath(Dir.path());
  EXPECT_EQ(Folder->ExportFilePath(), Dir.path());
  EXPECT_EQ(Folder->Text(), Dir.path());
  EXPECT_EQ(Folder->EditBox()->toolTip(), Dir.path());
  Folder->SetExportFilePath(Dir.path() + "/missing");
  EXPECT_EQ(Folder->ExportFilePath(), Dir.path());
  // A name with characters no path may hold is refused before the disk is asked.
  EXPECT_FALSE(TDragEditFPathFrame::IsExistingFolder(Dir.path() + "/a|b"));
  EXPECT_FALSE(TDragEditFPathFrame::IsExistingFolder(""));
  EXPECT_TRUE(TDragEditFPathFrame::IsExistingFolder(Dir.path()));
}

TEST_F(FolderFrame, LeavingTheBoxWithAMissingFolderSetsItBack) {
  Folder->SetExportFilePath(Dir.path());
  auto* copy = CopyOf(Folder);
  EXPECT_EQ(copy->ExportFilePath(), "");  // a copy's own last folder starts empty
  test::TModalAnswers answers(QMessageBox::Ok);
  TypeAndLeave(Folder, Dir.path() + "/missing");
  EXPECT_EQ(answers.Asked, std::vector<std::string>{"Folder does not exist"});
  EXPECT_EQ(Folder->Text(), Dir.path());
  EXPECT_EQ(copy->EditBox()->text(), Dir.path());
  // An existing folder typed into the copy, one key at a time and longer than the main frame's
  // folder, becomes the main frame's export folder.
  ASSERT_TRUE(QDir(Dir.path()).mkdir("sub"));
  const QString sub = Dir.path() + "/sub";
  TypeAndLeave(copy, sub);
  EXPECT_EQ(answers.Asked.size(), 1u);
  EXPECT_EQ(Folder->Text(), sub);
  EXPECT_EQ(copy->ExportFilePath(), sub);
  EXPECT_EQ(Folder->EditBox()->cursorPosition(), sub.size());
}

TEST_F(FolderFrame, TheChooserOffersFoldersAndTakesTheChosenOne) {
  test::WhenModalShown([this](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    // Typed as a user would: a selection made by selectFile() depends on the dialog's file model,
    // which lists the folder on a thread of its own and may not have done so yet.
    dialog->setDirectory(Dir.path());
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(Dir.path());
    QMetaObject::invokeMethod(dialog, "accept");
  });
  QTest::mouseClick(Folder->Button1(), Qt::LeftButton);
  EXPECT_EQ(QDir(Folder->ExportFilePath()).absolutePath().toStdString(), QDir(Dir.path()).absolutePath().toStdString());
}

TEST_F(TextFrames, TheDefaultTextStandsWhileDefaultIsChecked) {
  auto* a = NewFrame<TDragDefEditFrame>("Measurement", "Name");
  a->SetDefaultText("Meas");
  EXPECT_EQ(a->EditBox()->text(), "Meas");  // also into the box while "Default" is off
  a->SetText("Cell 4");
  auto* copy = CopyOf(a);
  a->SetUseDefault(true);
  EXPECT_TRUE(copy->UseDefault());
  EXPECT_FALSE(copy->EditBox()->isEnabled());
  EXPECT_EQ(a->Text(), "Meas");
  EXPECT_EQ(copy->Text(), "Meas");
  a->SetText("ignored");
  EXPECT_EQ(a->EditBox()->text(), "Cell 4");
  // Unchecked on the copy, both frames show the box text again.
  test::TChanges changes;
  changes.Watch(a);
  QCoreApplication::processEvents();
  QTest::mouseClick(copy->ChooseDefault(), Qt::LeftButton, {},
                    QPoint(6, copy->ChooseDefault()->height() / 2));
  EXPECT_FALSE(a->UseDefault());
  EXPECT_TRUE(a->EditBox()->isEnabled());
  EXPECT_EQ(a->Text(), "Cell 4");
  EXPECT_EQ(changes.Count(), 0u);  // switching "Default" is no content change
  QTest::keyClick(copy->EditBox(), '5');
  EXPECT_EQ(a->Text(), "Cell 45");
  EXPECT_EQ(changes.Count(), 1u);
}

TEST_F(TextFrames, AProgressFrameCountsFromOneOnItsCopies) {
  auto* a = NewFrame<TDragProgress>("Series", "Progress");
  a->SetMin(0);
  a->SetMax(9);
  a->SetAutoText(true);
  auto* copy = CopyOf(a);
  a->SetPosition(2);
  EXPECT_EQ(a->Text(), "3 / 10");
  EXPECT_EQ(copy->Text(), "3 / 10");
  EXPECT_EQ(copy->Position(), 2);
  a->SetPosition(40);
  EXPECT_EQ(a->Position(), 9);
  a->SetAutoText(false);
  a->SetPosition(4);
  EXPECT_EQ(copy->Text(), "10 / 10");
  a->SetText("stopped");
  EXPECT_EQ(copy->Text(), "stopped");
  // A later copy takes any range, even one above its own.
  a->SetMax(5000);
  a->SetMin(1000);
  a->SetPosition(1500);
  auto* later = CopyOf(a);
  EXPECT_EQ(later->Min(), 1000);
  EXPECT_EQ(later->Max(), 5000);
  EXPECT_EQ(later->Position(), 1500);
  EXPECT_FALSE(later->NameLabel()->isVisibleTo(later));
}

}  // namespace
}  // namespace vsk
