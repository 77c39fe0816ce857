// The topic browser frame offscreen: start topics, links of every kind, the history through the
// display's arrows, the detailed view that follows the hints, the parser library's checks and
// the formula preview.

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <memory>

#include "help/Expression.h"
#include "help/gui/HelpControls.h"
#include "help/gui/HelpDisplay.h"
#include "help/gui/HelpFrame.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/help/gui/HelpTopicFixture.h"

namespace vsk {
namespace {

// Each test puts one or more THelpControls frames on a shared offscreen host and drives them
// through links, history buttons, tool tip events or formula text, then compares titles, file
// names and history. What a frame would send outside is caught in two lists: Messages through the
// process-wide message handler, and Opened through the frame's own external-open callback. Frames
// belong to the host, so resetting it in TearDown destroys them. The message handler and the
// parser folder are global, so they are put back after each test and have to be set before the
// frame that should see them is made.
class HelpControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler captures this fixture, so it must not outlive the test; TearDown clears it.
    SetHelpMessageHandler([this](const QString& text) { Messages.push_back(text.toStdString()); });
    Host = test::ShownHost(700, 500);
    ASSERT_TRUE(Host);
  }
  void TearDown() override {
    // The host goes first, so that the frames are destroyed while the handler that writes to
    // Messages is still in place.
    Host.reset();
    SetHelpMessageHandler({});
    SetEqParserFolder({});
  }
  // A frame on the host, filling it, showing the fixture's folder.
  THelpControls* NewFrame(bool secondary = false) {
    auto* frame = new THelpControls(Host.get(), secondary);
    frame->setGeometry(Host->rect());
    frame->show();
    // Web and PDF links end up here instead of in the system's browser or viewer. It is set before
    // the folder, so it is in place from the first topic on.
    frame->OnOpenExternal = [this](const QUrl& url) {
      Opened.push_back(url.toString().toStdString());
      return true;
    };
    frame->SetHelpFolder(Fixture.Help());
    return frame;
  }
  std::string Title(THelpControls* frame) { return frame->HelpDisplay()->GetTitle(); }

  test::THelpFolderFixture Fixture;
  std::unique_ptr<QWidget> Host;
  std::vector<std::string> Messages;
  std::vector<std::string> Opened;
};

TEST_F(HelpControlsTest, AFrameStartsWithTheStartTopicOfItsWindowKind) {
  THelpControls* main = NewFrame();
  EXPECT_EQ(Title(main), "Start");
  EXPECT_EQ(main->CurrentFileName(), Fixture.Help() + "GettingStarted.dvht");
  EXPECT_EQ(main->Links(), "[url]Home[/url=\"GettingStarted.dvht\"]");
  EXPECT_EQ(main->History().Entries().size(), 1u);
  // A second folder does not replace the topic shown.
  main->SetHelpFolder(Fixture.Help());
  // Still one entry: giving the folder again neither reloads the start topic nor adds it to the
  // history.
  EXPECT_EQ(main->History().Entries().size(), 1u);

  THelpControls* secondary = NewFrame(true);
  // The secondary flag alone selects the other start topic; the folder is the same one.
  EXPECT_EQ(Title(secondary), "Search start");

  // A folder without the start topic and the footer: the not-found topic, no links; the history
  // still holds the path.
  test::TempFolder empty;
  auto* bare = new THelpControls(Host.get());
  // The trailing slash matters: the expected history entry is the folder text with the file name
  // put directly behind it.
  bare->SetHelpFolder(empty.Path().string() + "/");
  EXPECT_EQ(bare->HelpTemplate(), NotFoundTopic());
  EXPECT_EQ(bare->Links(), "");
  EXPECT_EQ(bare->History().Entries(),
            std::vector<std::string>{empty.Path().string() + "/GettingStarted.dvht"});
  // A missing start topic or footer is a normal state and raises no message.
  EXPECT_TRUE(Messages.empty());
}

TEST_F(HelpControlsTest, EveryKindOfLinkIsCarriedOutOrRefused) {
  THelpControls* frame = NewFrame();
  std::vector<std::string> actions;
  frame->SetOnActionLink([&](QObject*, const std::string& ident) { actions.push_back(ident); });
  const std::string help = Fixture.Help();
  // The expected address is built from the canonical path, with symbolic links resolved, because
  // the frame hands out the PDF in that form. canonical() throws if the file is not there, so the
  // fixture has to supply Manual.pdf.
  const std::string manual =
      QUrl::fromLocalFile(QString::fromStdString(std::filesystem::canonical(help + "Manual.pdf").string()))
          .toString()
          .toStdString();
  struct TCase {
    std::string Link;
    std::string File;      // the topic shown afterwards
    std::string External;  // what went to the system, if anything
    std::string Message;
  };
  // The rows run in order on one frame, and each starts from the topic the row before left. "#end"
  // therefore stays in B.dvht, and after Missing.dvht the current file no longer changes, because
  // web, PDF, refused and action links open no topic. A topic file that is missing still becomes
  // the current file without a message, while a refused link gives a message and sends nothing
  // out.
  const TCase cases[] = {
      {"A.dvht", help + "A.dvht", "", ""},
      {"B.dvht#end", help + "B.dvht", "", ""},
      {"#end", help + "B.dvht", "", ""},
      {"Missing.dvht", help + "Missing.dvht", "", ""},
      {"https://example.org/page", help + "Missing.dvht", "https://example.org/page", ""},
      {"httpx://example.org/", help + "Missing.dvht", "", "Not a web address: httpx://example.org/"},
      {"Manual.pdf#page=2", help + "Missing.dvht", manual + "#page=2", ""},
      {"../Outside.pdf", help + "Missing.dvht", "", "PDF file not found in the help folder: ../Outside.pdf"},
      {"Notes.txt", help + "Missing.dvht", "", "Unknown file extension: Notes.txt"},
      {"ACTION:  HELPFIND ", help + "Missing.dvht", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Link);
    // Both lists are emptied for each row, so that a row is checked only against its own effects;
    // actions is left to collect over the whole table.
    Opened.clear();
    Messages.clear();
    frame->OpenNewHelpPage(frame, nhwrSecondary, c.Link);
    EXPECT_EQ(frame->CurrentFileName(), c.File);
    EXPECT_EQ(Opened, c.External.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.External});
    EXPECT_EQ(Messages, c.Message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Message});
  }
  // Just one action came out of all ten rows, with the blanks around its name removed.
  EXPECT_EQ(actions, std::vector<std::string>{"HELPFIND"});
  EXPECT_EQ(frame->ActionIdent(), "HELPFIND");
  EXPECT_EQ(Title(frame), "---");  // the missing topic
}

TEST_F(HelpControlsTest, ATopicLinkOpensWhereTheOwnerSays) {
  THelpControls* frame = NewFrame();
  // This frame is never given a folder here, so the start topic and the links it shows later must
  // come by way of the frame whose link is clicked.
  THelpControls* other = new THelpControls(Host.get(), true);
  std::vector<TNewHelpwindowRequest> asked;
  // The owner answers through the reference parameter: the frame put into linked receives the
  // topic, and the clicked frame keeps its own.
  frame->SetOnGetLinkedHelpControls([&](QObject*, TNewHelpwindowRequest request, THelpControls*& linked) {
    asked.push_back(request);
    linked = other;
  });
  // Real clicks: a Ctrl-click asks for a tab; the target shows its start topic first, then the link.
  ASSERT_TRUE(test::ClickLink(*frame, "A.dvht", Qt::ControlModifier));
  EXPECT_EQ(asked, std::vector<TNewHelpwindowRequest>{nhwrNewTab});
  EXPECT_EQ(Title(frame), "Start");
  EXPECT_EQ(Title(other), "Alpha");
  EXPECT_EQ(
      other->History().Entries(),
      (std::vector<std::string>{Fixture.Help() + "GettingStartedSearch.dvht", Fixture.Help() + "A.dvht"}));
  EXPECT_EQ(other->Links(), frame->Links());
  // The target is reused for the second link. Shift asks for a new window where Ctrl asked for a
  // tab.
  ASSERT_TRUE(test::ClickLink(*frame, "B.dvht#end", Qt::ShiftModifier));
  EXPECT_EQ(asked.back(), nhwrNewWin);
  EXPECT_EQ(Title(other), "Beta");
}

TEST_F(HelpControlsTest, TheArrowsWalkTheHistory) {
  THelpControls* frame = NewFrame(true);
  THelpDisplay* display = frame->HelpDisplay();
  ASSERT_TRUE(display->BackButton()->isVisible());
  frame->OpenNewHelpPage(frame, nhwrSecondary, "A.dvht");
  frame->OpenNewHelpPage(frame, nhwrSecondary, "B.dvht");
  // The history is Search start, Alpha, Beta with Beta showing. Two steps back reach the first
  // entry and a third stays there; two steps forward reach Beta and a third stays there. The last
  // two steps back leave the position on the first entry for the check of the cut below.
  const std::vector<std::pair<QToolButton*, std::string>> steps = {
      {display->BackButton(), "Alpha"},        {display->BackButton(), "Search start"},
      {display->BackButton(), "Search start"}, {display->ForwardButton(), "Alpha"},
      {display->ForwardButton(), "Beta"},      {display->ForwardButton(), "Beta"},
      {display->BackButton(), "Alpha"},        {display->BackButton(), "Search start"}};
  for (const auto& [button, title] : steps) {
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(Title(frame), title);
  }
  // Walking only moves the position; the eight clicks neither add nor remove entries.
  EXPECT_EQ(frame->History().Entries().size(), 3u);
  // Back two, then a new topic: the two newer entries are gone.
  frame->OpenNewHelpPage(frame, nhwrSecondary, "C.dvht");
  EXPECT_EQ(
      frame->History().Entries(),
      (std::vector<std::string>{Fixture.Help() + "GettingStartedSearch.dvht", Fixture.Help() + "C.dvht"}));
}

// The hint's part after the bar names the topic: "A" leads to A.dvht, while ordinary text there
// matches no topic and gives the not-found topic.
TEST_F(HelpControlsTest, TheDetailedViewFollowsTheHintsWithinItsScope) {
  THelpControls* frame = NewFrame();
  auto window = test::ShownHost(300, 200);
  auto* topic = new QLabel("topic", window.get());
  auto* plain = new QLabel("plain", window.get());
  SetHint(topic, "Short|A");
  SetHint(plain, "Short|Note: this is ordinary text");
  // Sends the tool tip event straight to the control, so no hover delay has to pass. sendEvent
  // delivers before it returns, which lets the event live on the stack and the result be checked
  // at once.
  const auto point = [](QWidget* control) {
    QHelpEvent event(QEvent::ToolTip, QPoint(1, 1), control->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(control, &event);
  };
  point(topic);
  EXPECT_EQ(Title(frame), "Start");  // the detailed view is off

  frame->SetDetailedViewActive(true);
  point(topic);
  EXPECT_EQ(frame->CurrentFileName(), Fixture.Help() + "A.dvht");
  EXPECT_EQ(Title(frame), "Alpha");
  point(plain);
  point(plain);
  EXPECT_EQ(frame->HelpTemplate(), NotFoundTopic());
  // Start, Alpha and one not-found topic, although the plain label was pointed at twice.
  EXPECT_EQ(frame->History().Entries().size(), 3u);  // the not-found topic once

  // Limited to another window: the controls of this one are not followed.
  auto scope = test::ShownHost(100, 100);
  // The scope is a window: with another window set, pointing at the topic label leaves the
  // not-found topic standing, and with the label's own window it opens Alpha again.
  frame->SetHelpScopeHandle(scope.get());
  point(topic);
  EXPECT_EQ(frame->HelpTemplate(), NotFoundTopic());
  frame->SetHelpScopeHandle(window.get());
  point(topic);
  EXPECT_EQ(Title(frame), "Alpha");

  // A frame whose window is hidden has no detailed view.
  Host->hide();
  // With the host visible this label would bring the not-found topic, so an unchanged title shows
  // that the event was ignored.
  point(plain);
  EXPECT_EQ(Title(frame), "Alpha");
}

TEST_F(HelpControlsTest, AWrongParserLibraryIsReportedAndTheHelpWorksOn) {
  // The real message box, centred on the screen.
  SetHelpMessageHandler({});
  SetEqParserFolder(std::filesystem::path(VSK_TEST_BIN_DIR) / "eqparser_wrong_version");
  QString shown;
  // This has to be armed before the frame is made: the box blocks inside NewFrame until the
  // callback accepts it, and its text is read before it closes.
  test::WhenModalShown([&](QWidget* box) {
    shown = static_cast<QMessageBox*>(box)->text();
    static_cast<QMessageBox*>(box)->accept();
  });
  THelpControls* frame = NewFrame();
  EXPECT_EQ(shown.toStdString(), "Compiler DLL version mismatch: Found \"0.9\", expected \"1.0.0.0\".");
  EXPECT_FALSE(frame->Compiler().HasLibrary());
  EXPECT_EQ(Title(frame), "Start");
  frame->OpenNewHelpPage(frame, nhwrSecondary, "A.dvht");
  EXPECT_EQ(Title(frame), "Alpha");

  // Recording is switched on again, since a second modal box would wait with nothing armed to
  // close it.
  SetHelpMessageHandler([this](const QString& text) { Messages.push_back(text.toStdString()); });
  SetEqParserFolder(std::filesystem::path(VSK_TEST_BIN_DIR) / "eqparser_no_init");
  NewFrame();
  EXPECT_EQ(Messages, std::vector<std::string>{"Compiler DLL : Function \"InitCompile\" missing."});
}

TEST_F(HelpControlsTest, TheFormulaPreviewShowsTheFormulaOrTheErrorPosition) {
  // The folder is set before the frame is made, as the frame takes its parser library from there.
  SetEqParserFolder(VSK_BIN_DIR);
  THelpControls* frame = NewFrame();
  ASSERT_TRUE(frame->Compiler().HasLibrary());
  // The definition starts out with another formula, x, so the values checked below can only come
  // from EqCompile.
  TDef def("@Eq x @EqEnd { x} explained");
  const QColor panel = frame->palette().color(QPalette::Window);
  // Counts the pixels that differ from the window colour, which is the picture's background.
  const auto inked = [&](const QImage& img) {
    return test::CountPixelsIf(
        img, img.rect(), [&](TColor c) { return c != RGBToColor(panel.red(), panel.green(), panel.blue()); });
  };

  frame->EqCompile("a+b", QSize(300, 80), &def);
  const QImage formula = frame->EqBmp();
  EXPECT_EQ(def.Equation(), "a+b");
  EXPECT_EQ(def.CompiledEquation(), "{{ a} + { b}}");
  EXPECT_GT(formula.width(), 20);
  EXPECT_LT(formula.width(), 300);  // as wide as the formula, not the paint box
  EXPECT_GT(inked(formula), 20);

  // The formula breaks off after two characters, so the error position is 3, one past the end,
  // counted from 1. The message is drawn in the top left corner of a picture that has the full
  // size of the paint box.
  frame->EqCompile("a+", QSize(300, 80), &def);
  const QImage error = frame->EqBmp();
  EXPECT_EQ(error.size(), QSize(300, 80));
  const QRect ink = test::BoundsOf(
      error, [&](TColor c) { return c != RGBToColor(panel.red(), panel.green(), panel.blue()); });
  EXPECT_LT(ink.top(), 8);
  EXPECT_LT(ink.left(), 4);
  EXPECT_GT(ink.width(), 40);                          // "Syntax error at 3"
  EXPECT_EQ(def.CompiledEquation(), "{{ a} + { b}}");  // unchanged by an error
  EXPECT_EQ(frame->Compiler().SyntaxError(), 3);

  // Nothing to compile: the picture stays.
  frame->EqCompile("   ", QSize(300, 80), nullptr);
  EXPECT_EQ(frame->EqBmp(), error);
}

}  // namespace
}  // namespace vsk
