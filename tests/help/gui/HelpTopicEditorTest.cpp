// The topic editor of the topic browser frame offscreen: the file that Save writes, the markup
// menu, the definitions' list, the preview compile, Discard, the picture import and the repaint
// of the help windows after Save.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>
#include <memory>

#include "foundation/SpecialTokens.h"
#include "help/FormattedText.h"
#include "help/gui/HelpControls.h"
#include "help/gui/HelpDisplay.h"
#include "help/gui/HelpTopicEditor.h"
#include "help/gui/HelpViewer.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/help/gui/HelpTopicFixture.h"

namespace vsk {
namespace {

// Save puts these bytes before the first line, so a comparison with a whole saved file starts with
// them.
const std::string kBOM = "\xEF\xBB\xBF";

// Counts the paint events a widget receives.
class TPaintCounter : public QObject {
 public:
  explicit TPaintCounter(QWidget* Watched) { Watched->installEventFilter(this); }
  // Returning false hands the event on, so the watched widget still paints while it is counted.
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) ++Count;
    return false;
  }
  int Count = 0;
};

class HelpTopicEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler holds a pointer to this test object, so TearDown must take it out before the
    // object ends.
    SetHelpMessageHandler([this](const QString& text) { Messages.push_back(text.toStdString()); });
    SetHelpFolder(Fixture.Help());
    AttribChangeItems().Clear();
    // The host has to be shown: isVisible() is true only when the parents are visible too, and the
    // tests check it on many inner widgets.
    Host = test::ShownHost(900, 1000);
    ASSERT_TRUE(Host);
    // The host owns the frame. Frame and Editor are plain pointers that are not to be used once
    // Host is reset.
    Frame = new THelpControls(Host.get());
    Frame->setGeometry(Host->rect());
    Frame->show();
    Frame->SetHelpFolder(Fixture.Help());
    Frame->SetEditingEnabled(true);
    Editor = Frame->Editor();
  }
  // The host goes first and takes the frame and its editor along; help windows that remain are
  // deleted next. Then the settings shared between tests are emptied, including the parser folder
  // that a single test sets.
  void TearDown() override {
    Host.reset();
    for (THelpViewer* v : HelpWindows()) delete v;
    SetHelpMessageHandler({});
    SetEqParserFolder({});
    SetHelpFolder("");
    AttribChangeItems().Clear();
  }
  // Opens a topic of the fixture and the edit view with the "Edit" button.
  void Edit(const std::string& name, const std::string& text) {
    Fixture.Write(name, text);
    Frame->OpenNewHelpPage(Frame, nhwrSecondary, name);
    // The real button is clicked, so the switch of views runs as it does for a user. The three
    // checks after it cover the frame's own flag and both widgets.
    QTest::mouseClick(Frame->EditBar()->findChild<QPushButton*>("Button2"), Qt::LeftButton);
    ASSERT_FALSE(Frame->GetIsDisplayVisible());
    ASSERT_TRUE(Editor->isVisible());
    ASSERT_FALSE(Frame->HelpDisplay()->isVisible());
  }
  // Goes through key events, so the field reports its changes as it does under a user's hands.
  // Everything is selected and deleted before typing, so an empty text leaves the field empty. It
  // works for line edits and memos alike.
  static void Retype(QWidget* field, const QString& text) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    if (!text.isEmpty()) QTest::keyClicks(field, text);
  }
  // Help() ends in a slash, so the name can be appended directly.
  std::string File(const std::string& name) { return test::ReadFileText(Fixture.Help() + name); }

  test::THelpFolderFixture Fixture;
  std::unique_ptr<QWidget> Host;
  THelpControls* Frame = nullptr;
  THelpTopicEditor* Editor = nullptr;
  std::vector<std::string> Messages;
};

TEST_F(HelpTopicEditorTest, ATextTopicIsSavedAsItsLinesInUtf8) {
  Edit("Intro.dvht", test::TopicText("Text", "Old title", "Old text"));
  // Filling the editor from the file must not count as an edit; the flag turns with the first
  // typed change.
  EXPECT_FALSE(Frame->HelpChanged());
  Retype(Editor->Edit1, "Intro  ");  // trailing blanks are dropped
  EXPECT_TRUE(Frame->HelpChanged());
  EXPECT_TRUE(Editor->Label9->isVisible());
  Retype(Editor->TextMemo, "Body");
  Retype(Editor->HeaderMemo, "");
  QTest::mouseClick(Editor->Button1, Qt::LeftButton);
  // An empty section keeps its keyword and gets no line of its own: @HEADER is followed directly
  // by @EQUATION. The title typed as "Intro" with two blanks ends right after the o.
  EXPECT_EQ(File("Intro.dvht"),
            kBOM + "@TYPE\r\nText\r\n@TITLE\r\nIntro\r\n@HEADER\r\n@EQUATION\r\n@TEXT\r\nBody\r\n");
  EXPECT_TRUE(Frame->GetIsDisplayVisible());
  EXPECT_FALSE(Frame->HelpChanged());
  EXPECT_EQ(Frame->HelpDisplay()->GetTitle(), "Intro");

  // A text that begins with a blank keeps it; characters beyond the ANSI code page survive.
  QTest::mouseClick(Frame->EditBar()->findChild<QPushButton*>("Button2"), Qt::LeftButton);
  Retype(Editor->TextMemo, "");
  Editor->TextMemo->insertPlainText(QString::fromUtf8(" Größe ∑ 中"));  // typed through an input method
  QTest::mouseClick(Editor->Button1, Qt::LeftButton);
  EXPECT_EQ(File("Intro.dvht"),
            kBOM + "@TYPE\r\nText\r\n@TITLE\r\nIntro\r\n@HEADER\r\n@EQUATION\r\n@TEXT\r\n Größe ∑ 中\r\n");
  Frame->LoadTemplate(Fixture.Help() + "Intro.dvht");
  EXPECT_EQ(Frame->HelpDisplay()->GetSimpleTextBlock(), "Größe ∑ 中");  // the reader trims the section

  // A file that cannot be written: the error is shown and the edits stay.
  std::filesystem::create_directories(Fixture.Help() + "Locked.dvht.d");
  // Locked.dvht.d exists, so the ".." leads back to the help folder, but Missing does not, and a
  // file cannot be created in a folder that is not there.
  Frame->OpenNewHelpPage(Frame, nhwrSecondary, "Locked.dvht.d/../Missing/Topic.dvht");
  Frame->SetIsDisplayVisible(false);
  Retype(Editor->TextMemo, "Kept");
  EXPECT_FALSE(Frame->SaveTopic());
  // Messages gathers since SetUp, so a count of one also shows that the two successful saves and
  // the opening of the absent topic reported nothing.
  EXPECT_EQ(Messages.size(), 1u);
  EXPECT_TRUE(Frame->HelpChanged());
}

TEST_F(HelpTopicEditorTest, TheMarkupMenuWrapsTheSelection) {
  Edit("Intro.dvht", test::TopicText("Text", "Intro", ""));
  // The anchor is the heading in lower case without blanks, "#" or line end. The same "myheading2"
  // stands in the closing tag that Ctrl+H writes below.
  EXPECT_EQ(HeadingAnchor("  My Heading #2 \r\n"), "myheading2");
  struct TCase {
    QKeySequence Keys;
    const char* Result;
  };
  const TCase cases[] = {
      {QKeySequence("Ctrl+H"), "[h]My Heading #2[/h=myheading2]"},
      {QKeySequence("Ctrl+B"), "[b]My Heading #2[/b]"},
      {QKeySequence("Ctrl+E"), "[e]My Heading #2[/e]"},
  };
  for (const TCase& c : cases) {
    Retype(Editor->TextMemo, "My Heading #2");
    // The markup goes around the selection, so the whole text is selected again for each case.
    QTest::keyClick(Editor->TextMemo, Qt::Key_A, Qt::ControlModifier);
    QTest::keySequence(Editor->TextMemo, c.Keys);
    EXPECT_EQ(Editor->TextMemo->toPlainText().toStdString(), c.Result);
  }
  // A link from the link dialog: the chosen file's name without its folder.
  Editor->OnChooseFile = [](const QString& title, const QString&) {
    EXPECT_EQ(title, "Get Help Page Link");
    // This path need not exist: just its last part, Other.dvht, goes into the link.
    return std::string("/elsewhere/Other.dvht");
  };
  Retype(Editor->TextMemo, "see");
  QTest::keyClick(Editor->TextMemo, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(Editor->TextMemo, Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(Editor->TextMemo->toPlainText().toStdString(), "[url]see[/url=\"Other.dvht\"]");
  // The special characters replace the selection.
  Retype(Editor->TextMemo, "x");
  QTest::keyClick(Editor->TextMemo, Qt::Key_A, Qt::ControlModifier);
  QTest::mouseClick(Editor->Button3, Qt::LeftButton);
  EXPECT_EQ(Editor->TextMemo->toPlainText().toStdString(), ListAllSpecialTokens());
  // Stops the test here if the menu is shorter, so that index 11 below stays in range.
  ASSERT_EQ(Editor->TextEditPopup->actions().size(), 15);
  EXPECT_EQ(Editor->TextEditPopup->actions()[11]->text(), "List");
}

TEST_F(HelpTopicEditorTest, InsertAndRemoveKeepTheMainFormulaLast) {
  // Each @DEF line holds the formula, its compiled form in braces and the explanation. The last
  // definition, a+b, is the main formula.
  Edit("Eq.dvht",
       "@TYPE\r\nEquation\r\n@TITLE\r\nEq\r\n@HEADER\r\n@EQUATION\r\n"
       "@DEF @Eq a @EqEnd { a} the a\r\n@DEF @Eq a+b @EqEnd {{ a} + { b}} the sum\r\n@TEXT\r\nT\r\n");
  ASSERT_TRUE(Editor->EqPnl->isVisible());
  // Reads the list afresh at each call, so the order is checked as the user sees it.
  const auto titles = [&] {
    std::vector<std::string> t;
    for (int i = 0; i < Editor->ListBox1->count(); ++i)
      t.push_back(Editor->ListBox1->item(i)->text().toStdString());
    return t;
  };
  EXPECT_EQ(titles(), (std::vector<std::string>{"a", "a+b"}));
  EXPECT_EQ(Editor->SelectedIndex(), 1);  // the main formula
  EXPECT_EQ(Editor->EqMemo->toPlainText(), "a+b");

  QTest::mouseClick(Editor->Button7, Qt::LeftButton);  // before the main formula
  EXPECT_EQ(titles(), (std::vector<std::string>{"a", "Parameter", "a+b"}));
  // The new entry takes the selected place, index 1, and stays selected, while a+b moves on to
  // index 2.
  EXPECT_EQ(Editor->SelectedIndex(), 1);
  Editor->ListBox1->clearSelection();
  // The current row is separate from the highlighted ones in a QListWidget, so both are cleared to
  // leave nothing selected.
  Editor->ListBox1->setCurrentRow(-1);
  QTest::mouseClick(Editor->Button7, Qt::LeftButton);  // nothing selected: first
  EXPECT_EQ(titles(), (std::vector<std::string>{"Parameter", "a", "Parameter", "a+b"}));
  QTest::mouseClick(Editor->Button5, Qt::LeftButton);  // Add: the new main formula
  EXPECT_EQ(titles().back(), "A = sum(from i = 1 to %inf, %beta_i)");
  // Add appends: four entries were there, so the new one has index 4 and is selected.
  EXPECT_EQ(Editor->SelectedIndex(), 4);
  QTest::mouseClick(Editor->Button6, Qt::LeftButton);  // Remove the main formula
  EXPECT_EQ(titles(), (std::vector<std::string>{"Parameter", "a", "Parameter", "a+b"}));
  // Removing the last entry moves the selection to the new last one, so a+b is the main formula
  // again and receives the explanation typed next.
  EXPECT_EQ(Editor->SelectedIndex(), 3);

  // The explanation goes into the selected definition; Save writes the entries in list order.
  Retype(Editor->ParExMemo, "main");
  QCoreApplication::processEvents();
  test::SaveRender(test::Grab(*Host), "help_topic_editor");
  QTest::mouseClick(Editor->Button1, Qt::LeftButton);
  // Two entries titled "Parameter" are both written, so a title does not identify a definition. Of
  // the explanations just the selected one changed, from "the sum" to "main", and the blanks
  // around the formulas read from the file are gone.
  EXPECT_EQ(File("Eq.dvht"), kBOM +
                                 "@TYPE\r\nEquation\r\n@TITLE\r\nEq\r\n@HEADER\r\n@EQUATION\r\n"
                                 "@DEF @EqParameter@EqEnd {Parameter} Explanation.\r\n"
                                 "@DEF @Eqa@EqEnd { a} the a\r\n"
                                 "@DEF @EqParameter@EqEnd {Parameter} Explanation.\r\n"
                                 "@DEF @Eqa+b@EqEnd {{ a} + { b}} main\r\n"
                                 "@TEXT\r\nT\r\n");
  ASSERT_EQ(Frame->HelpDisplay()->Defs().size(), 4u);
  EXPECT_EQ(Frame->HelpDisplay()->Defs()[3].Text(), "main");

  // The type list shows and hides the definitions.
  Frame->SetIsDisplayVisible(false);
  Editor->TypeSelCombo->setCurrentIndex(0);
  EXPECT_FALSE(Editor->EqPnl->isVisible());
  Editor->TypeSelCombo->setCurrentIndex(1);
  EXPECT_TRUE(Editor->EqPnl->isVisible());
}

TEST_F(HelpTopicEditorTest, ThePreviewCompilesOnceAfterEachChangeWhileTheEditViewShows) {
  // The folder of the equation parser has to be set before anything can be compiled; TearDown
  // empties it.
  SetEqParserFolder(VSK_BIN_DIR);
  // A second frame, made after the parser folder is set. It is a child of the host too and goes
  // with it.
  auto* frame = new THelpControls(Host.get());
  frame->setGeometry(Host->rect());
  frame->SetHelpFolder(Fixture.Help());
  frame->SetEditingEnabled(true);
  Fixture.Write(
      "Eq.dvht",
      "@TYPE\r\nEquation\r\n@TITLE\r\nEq\r\n@EQUATION\r\n@DEF @Eq x @EqEnd { x} the x\r\n@TEXT\r\n");
  frame->OpenNewHelpPage(frame, nhwrSecondary, "Eq.dvht");
  ASSERT_TRUE(frame->EqChanged());  // showing the definition filled the memo
  // Calls the timer's handler directly, so a tick happens at a known moment without waiting.
  frame->PrevTimerTimer();
  EXPECT_EQ(frame->CompileCount(), 0);  // the display view shows

  // The change noted while the topic was opened is still pending. The first tick with the edit
  // view showing compiles it, and the next two find nothing new, so the count stops at 1.
  frame->SetIsDisplayVisible(false);
  frame->PrevTimerTimer();
  frame->PrevTimerTimer();
  frame->PrevTimerTimer();
  EXPECT_EQ(frame->CompileCount(), 1);
  Retype(frame->Editor()->EqMemo, "a+b");
  frame->PrevTimerTimer();
  frame->PrevTimerTimer();
  // Retype sends several keys, yet they make a single compile: the count goes from 1 to 2, and the
  // second tick adds none.
  EXPECT_EQ(frame->CompileCount(), 2);
  // This reference is read again after the third compile, so the compile has to update the
  // definition in place and leave the list's elements where they are.
  const TDef& def = frame->HelpDisplay()->Defs()[0];
  EXPECT_EQ(def.Equation(), "a+b");
  EXPECT_EQ(def.CompiledEquation(), "{{ a} + { b}}");
  EXPECT_EQ(def.Title(), "x");  // the list keeps the title it read

  // The preview box shows the formula centred.
  frame->show();
  QCoreApplication::processEvents();
  const QImage box = test::Grab(*frame->Editor()->PaintBox1);
  const QColor panel = frame->Editor()->PaintBox1->palette().color(QPalette::Window);
  // The smallest rectangle around every pixel that differs from the panel's background, which is
  // where the formula was drawn.
  const QRect ink = test::BoundsOf(
      box, [&](TColor c) { return c != RGBToColor(panel.red(), panel.green(), panel.blue()); });
  ASSERT_FALSE(ink.isEmpty());
  // The middle of the drawing may lie up to 12 pixels from the middle of the box, as glyph shapes
  // are seldom symmetrical.
  EXPECT_NEAR(ink.center().x(), box.width() / 2, 12);
  EXPECT_NEAR(ink.center().y(), box.height() / 2, 12);

  // The timer itself drives it: keys typed into the memo reach the box on the screen.
  TPaintCounter paints(frame->Editor()->PaintBox1);
  Retype(frame->Editor()->EqMemo, "a-b");
  // No handler is called by hand here: the macro runs the event loop, so the frame's own timer
  // ticks. It returns as soon as the count is 3, and the ten minutes are just the limit.
  QTRY_COMPARE_WITH_TIMEOUT(frame->CompileCount(), 3, 600000);
  EXPECT_EQ(def.CompiledEquation(), "{{ a} - { b}}");
  // Checked before the grab below, since rendering a widget sends it paint events as well. The
  // counter was installed after the first grab, so that one is not included.
  QTRY_VERIFY_WITH_TIMEOUT(paints.Count > 0, 600000);
  EXPECT_NE(test::Grab(*frame->Editor()->PaintBox1), box) << "the box shows the new formula";
}

TEST_F(HelpTopicEditorTest, DiscardReadsTheTopicFileAgain) {
  const std::string topic = test::TopicText("Text", "Kept", "Kept text");
  // The file is written once here and never saved in the test before Discard, so "Kept text" can
  // come back from the file alone.
  Edit("Keep.dvht", topic);
  Retype(Editor->TextMemo, "Unwanted");
  // No: nothing changes.
  test::WhenModalShown([](QWidget* box) {
    EXPECT_EQ(static_cast<QMessageBox*>(box)->text(), "Discard all changes?");
    static_cast<QMessageBox*>(box)->button(QMessageBox::No)->click();
  });
  // The click returns once the message box is answered, so the answer has to be arranged before
  // it.
  QTest::mouseClick(Editor->Button4, Qt::LeftButton);
  EXPECT_EQ(Editor->TextMemo->toPlainText(), "Unwanted");
  test::WhenModalShown(
      [](QWidget* box) { static_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click(); });
  QTest::mouseClick(Editor->Button4, Qt::LeftButton);
  // After Yes the frame holds the file's text and title, shows the display view and has no change
  // pending.
  EXPECT_EQ(Frame->HelpDisplay()->GetSimpleTextBlock(), "Kept text");
  EXPECT_EQ(Frame->HelpDisplay()->GetTitle(), "Kept");
  EXPECT_TRUE(Frame->GetIsDisplayVisible());
  EXPECT_FALSE(Frame->HelpChanged());
  // A later Save writes the topic as it was, not an empty one.
  EXPECT_TRUE(Frame->SaveTopic());
  // The editor's fields must have been filled again too, as Save writes the topic from what the
  // frame holds now.
  EXPECT_NE(File("Keep.dvht").find("@TEXT\r\nKept text\r\n"), std::string::npos);
}

TEST_F(HelpTopicEditorTest, APictureIsImportedOnlyWhenItMayBe) {
  test::TempFolder other;
  const auto write = [](const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  };
  write(other / "new.bmp", "new");
  // The contents "theirs" and "ours" tell afterwards which of the two files with the same name is
  // in the help folder.
  write(other / "same.bmp", "theirs");
  Fixture.Write("same.bmp", "ours");
  Fixture.Write("own.bmp", "own");
  std::vector<std::string> asked;
  // Makes a callback that notes the question and gives a fixed answer. It copies `yes`, a
  // parameter that is gone when the callback runs, and refers to `asked`, which lives as long as
  // the test.
  const auto answer = [&](bool yes) {
    return [&, yes](const std::string& q) {
      asked.push_back(q);
      return yes;
    };
  };
  // The answer would be No, yet the picture is copied: without a file of that name there is
  // nothing to ask.
  EXPECT_EQ(ImportPictureFile((other / "new.bmp").string(), Fixture.Help(), answer(false)), "new.bmp");
  EXPECT_EQ(File("new.bmp"), "new");
  EXPECT_TRUE(asked.empty());
  // Already in the help folder, also by another spelling of its path: no copy, no question.
  EXPECT_EQ(ImportPictureFile(Fixture.Help() + "own.bmp", Fixture.Help(), answer(false)), "own.bmp");
  EXPECT_EQ(ImportPictureFile(Fixture.Help() + "../Help/./own.bmp", Fixture.Help(), answer(false)),
            "own.bmp");
  EXPECT_EQ(File("own.bmp"), "own");
  EXPECT_TRUE(asked.empty());
  // A refusal gives an empty name and leaves the file in the help folder as it was.
  EXPECT_EQ(ImportPictureFile((other / "same.bmp").string(), Fixture.Help(), answer(false)), "");
  EXPECT_EQ(File("same.bmp"), "ours");
  // Exactly one question so far, so the calls before this one asked nothing. The text names the
  // file that would be replaced, not the source.
  EXPECT_EQ(asked,
            std::vector<std::string>{"File \"" + Fixture.Help() + "same.bmp\" already exists. Replace?"});
  EXPECT_EQ(ImportPictureFile((other / "same.bmp").string(), Fixture.Help(), answer(true)), "same.bmp");
  EXPECT_EQ(File("same.bmp"), "theirs");
  // A source that does not exist also gives an empty name, even with Yes as the answer.
  EXPECT_EQ(ImportPictureFile((other / "absent.bmp").string(), Fixture.Help(), answer(true)), "");

  // Through the menu: the question is a real message box.
  Edit("Intro.dvht", test::TopicText("Text", "Intro", ""));
  // The help folder now holds "theirs", so a third content shows whether a copy was made in spite
  // of No.
  write(other / "same.bmp", "newer");
  Editor->OnChooseFile = [&](const QString&, const QString& filter) {
    EXPECT_EQ(filter, "Windows Bitmap (*.bmp)");
    return (other / "same.bmp").string();
  };
  test::WhenModalShown(
      [](QWidget* box) { static_cast<QMessageBox*>(box)->button(QMessageBox::No)->click(); });
  Retype(Editor->TextMemo, "");
  QTest::keyClick(Editor->TextMemo, Qt::Key_I, Qt::ShiftModifier | Qt::ControlModifier);
  // No makes the import give an empty name, and the tag is inserted on a line of its own with that
  // name.
  EXPECT_EQ(Editor->TextMemo->toPlainText().toStdString(), "\n[img=\"\"|100]");
  EXPECT_EQ(File("same.bmp"), "theirs");
}

TEST_F(HelpTopicEditorTest, AfterSaveEveryHelpWindowShowsAReplacedPicture) {
  // 40 by 20 is 800 pixels, so more than 500 of one colour means that most of the picture is
  // visible.
  QImage red(40, 20, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(Fixture.Help() + "pic.bmp"), "BMP"));
  Fixture.Write("Pic.dvht", test::TopicText("Text", "Picture", "[img=\"pic.bmp\"]"));
  // A local object, so it is gone before TearDown goes through the help windows.
  THelpViewer viewer;
  viewer.SetHelpFolder(Fixture.Help());
  viewer.HelpControls1->LoadTemplateFromFile(Fixture.Help() + "Pic.dvht", nullptr);
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  const auto count = [&](TColor colour) {
    // Pending repaints are handled first, so the count sees the window's present state.
    QCoreApplication::processEvents();
    test::SaveRender(test::Grab(viewer), "help_editor_picture");
    return test::CountPixels(test::Grab(viewer), colour);
  };
  // The viewer must have shown the red picture before, or the blue one later would not prove that
  // anything was read again.
  EXPECT_GT(count(RGBToColor(255, 0, 0)), 500);

  QImage blue(40, 20, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  // The file is replaced under the same name while the text of Pic.dvht stays as it is, so a
  // picture kept in memory would still be red.
  ASSERT_TRUE(blue.save(QString::fromStdString(Fixture.Help() + "pic.bmp"), "BMP"));
  // Another topic is saved, and in another frame: the viewer has to repaint although its own topic
  // was not edited.
  Edit("Intro.dvht", test::TopicText("Text", "Intro", "Text"));
  QTest::mouseClick(Editor->Button1, Qt::LeftButton);
  EXPECT_GT(count(RGBToColor(0, 0, 255)), 500);
  EXPECT_EQ(count(RGBToColor(255, 0, 0)), 0);
}

}  // namespace
}  // namespace vsk
