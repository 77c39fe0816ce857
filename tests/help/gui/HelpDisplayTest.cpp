// The help display offscreen: its regions by topic type, scrolling, links, hover explanations
// and the formula's exports, driven by real mouse and wheel events.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>

#include "foundation/ColorHelper.h"
#include "foundation/HelpFeed.h"
#include "foundation/draw/CanvasHelpers.h"
#include "help/FormattedText.h"
#include "help/HelpInfoButtons.h"
#include "help/gui/HelpDisplay.h"

namespace vsk {
namespace {

// Topics are put together as text in the topic file format, shown in a THelpDisplay on a real
// widget, and checked through its regions, pixels and callbacks. A topic goes in through Show,
// which also paints, because texts are laid out and link rectangles and scroll ranges computed
// during painting. Tests that change text, size or scroll position therefore paint again before
// they read such values. Links that are opened go to the callback set in SetUp and collect in
// Opened. Regions are rebuilt for a new topic, so pointers to them are fetched after Show.
std::string Topic(const std::string& type, const std::string& header, const std::string& equation,
                  const std::string& text) {
  // All sections are written even when their value is empty, so an empty header gives "@HEADER", a
  // blank line and then "@EQUATION". Such a section counts as absent, which is what the tests
  // without a header or a formula build on.
  return "@TYPE\r\n" + type + "\r\n@TITLE\r\nThe Title\r\n@HEADER\r\n" + header + "\r\n@EQUATION\r\n" +
         equation + "\r\n@TEXT\r\n" + text + "\r\n";
}

// Two definitions: the first explains the term a, the second is the whole formula a/b. The order
// counts, as the tests take the last definition as the main formula and expect the term under
// index 0. Each holds the formula as typed, then its compiled form in braces, then the
// explanation.
const std::string kEquation =
    "@DEF @Eq a @EqEnd { a} the [b]a[/b] term\r\n@DEF @Eq a/b @EqEnd {{ a} / { b}} main";

// Holds a display of 700 by 520 in a host of the same size. The display is a child of the host and
// dies with it.
class HelpDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list is shared by the whole process, so it is emptied before and after each test to keep
    // tests independent of their order.
    AttribChangeItems().Clear();
    Host = std::make_unique<QWidget>();
    Host->resize(700, 520);
    Display = new THelpDisplay(Host.get(), nullptr, {}, {}, false);
    Display->setGeometry(0, 0, 700, 520);
    Display->SetLinks("[url]Home[/url=\"Home\"]");
    // Records the request and the target instead of opening a page, so a test can compare both, in
    // the order of the clicks.
    Display->SetOnOpenNewHelpPage(
        [this](QWidget*, TNewHelpwindowRequest r, const std::string& f) { Opened.emplace_back(r, f); });
    Host->show();
    // Painting and mouse events need a window that is really on the offscreen platform, so the
    // setup waits for that and fails if it does not come.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Host.get()));
  }
  void TearDown() override {
    // The display is destroyed before the shared list is emptied, so no living display sees the
    // list change.
    Host.reset();
    AttribChangeItems().Clear();
  }
  void Show(const std::string& topic) {
    Display->SetHelpTemplate(topic);
    Paint();
  }
  // Paints every region (and so lays their texts out) as the screen would.
  QImage Paint() { return Host->grab().toImage(); }
  QColor At(const QImage& img, QPoint p) { return img.pixelColor(p); }
  std::vector<TScrollingHelpRegion*> Regions() { return Display->Regions(); }
  template <class T>
  T* Region() {
    // Gives the first region of the type in the display's order, or null when the topic has none,
    // which the callers assert. The pointer is good only until a topic with other regions is
    // shown.
    for (auto* r : Regions())
      if (auto* t = qobject_cast<T*>(r)) return t;
    return nullptr;
  }
  void Wheel(QWidget* w, int delta) {
    // The delta goes in as the angle, with no pixel delta, as from a plain mouse wheel; negative
    // turns towards the end of the text. The event is delivered before the call returns, so the
    // scroll position can be read at once.
    QWheelEvent e(QPointF(20, 20), w->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
  }

  std::unique_ptr<QWidget> Host;
  THelpDisplay* Display = nullptr;
  std::vector<std::pair<TNewHelpwindowRequest, std::string>> Opened;
};

std::string LongText(int lines) {
  std::string text = "[h]Top[/h=\"top\"]\n";
  for (int i = 0; i < lines; ++i) {
    if (i == lines / 2) text += "[h]Middle[/h=\"middle\"]\n";
    text += "line " + std::to_string(i) + "\n";
  }
  return text;
}

TEST_F(HelpDisplayTest, TextTopicsShowTheHeaderOnlyWhenTheyHaveOne) {
  // Both kinds run on the same display, so the second pass also shows that the regions of the
  // first are replaced and not added to.
  for (const bool withHeader : {false, true}) {
    SCOPED_TRACE(withHeader);
    Show(Topic("Text", withHeader ? "A header" : "", "", "Body text"));
    ASSERT_EQ(Regions().size(), withHeader ? 3u : 2u);
    TTextContainer* text = Display->GetFirstTextContainer();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Text(), "Body text");
    // QRect::bottom() is the last row inside the rectangle, hence the 1 added for the row where
    // the next region begins: a bar 40 high at 0 has its bottom at 39, and the region below starts
    // at 40.
    const int titleBottom = Display->TitleBar()->geometry().bottom() + 1;
    EXPECT_EQ(Display->HeaderViewer() != nullptr, withHeader);
    if (withHeader) {
      EXPECT_EQ(Display->HeaderViewer()->y(), titleBottom);
      EXPECT_EQ(text->y(), Display->HeaderViewer()->geometry().bottom() + 1);
    } else {
      EXPECT_EQ(text->y(), titleBottom);
    }
    // The links are the second region with and without a header, so the index holds for both
    // passes.
    TTextContainer* links = static_cast<TTextContainer*>(Regions()[1]);
    EXPECT_EQ(links->Text(), "[url]Home[/url=\"Home\"]");
    EXPECT_EQ(links->geometry().bottom(), Display->height() - 1);
    // The links take just the height their text needs and sit on the lower edge; the text region
    // gets what is left.
    EXPECT_EQ(links->height(), links->MinClientHeight());
    // Title bar green, text region three quarters of the panel colour, links in the panel colour.
    const QImage img = Paint();
    // The sample points lie away from any writing: the corner of the title bar, the middle of the
    // text region far below its single line, and the links' top row well to the right of "Home".
    EXPECT_EQ(At(img, {3, 3}), QColor(25, 113, 40));
    EXPECT_EQ(At(img, {text->x() + 300, text->y() + text->height() / 2}), THelpDisplay::RegionColor());
    EXPECT_EQ(At(img, {links->x() + 400, links->y() + 1}), THelpDisplay::PanelColor());
  }
  // It fills its parent.
  Host->resize(640, 480);
  EXPECT_EQ(Display->geometry(), QRect(0, 0, 640, 480));
  EXPECT_EQ(Display->GetFirstTextContainer()->width(), 640);
  EXPECT_EQ(Display->GetTitle(), "The Title");
  EXPECT_EQ(Display->GetTemplateType(), htSimpleText);
}

TEST_F(HelpDisplayTest, UnknownTypeKeepsTheRegions) {
  Show(Topic("Text", "", "", "Body"));
  // The pointers are compared, so this fails even if regions of the same kinds were made anew.
  const auto before = Regions();
  Show(Topic("Nothing", "", "", "Other"));
  EXPECT_EQ(Regions(), before);
  EXPECT_EQ(Display->GetFirstTextContainer()->Text(), "Body");
}

TEST_F(HelpDisplayTest, ControlTopicsShowThePictureOfTheControl) {
  auto* control = new QPushButton("Press", Host.get());
  control->setGeometry(400, 300, 80, 30);
  control->show();
  // The control is set before the topic is shown, as the picture is taken from it when the region
  // is built.
  Display->SetHintControl(control);
  Show(Topic("Control", "", "", "About the button"));
  auto* picture = Region<TControlContainer>();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->x(), 0);
  // The picture is 1.4 times the control in both directions: 80 by 30 gives 112 by 42, which
  // leaves 16 pixels of surround at the sides and 6 above and below.
  EXPECT_EQ(picture->SinglePicture().size(), QSize(112, 42));
  EXPECT_EQ(Display->GetFirstTextContainer()->x(), picture->geometry().right() + 1);
  // The picture's surround is teal where the window does not reach; it is framed.
  const QImage img = Paint();
  // The picture is centred in the region's width less that of the scroll bar, and starts one frame
  // width below the top. Adding 56 and 21, half of 112 and 42, gives its centre; adding nothing
  // across gives its left edge, where the frame is drawn.
  const int left = picture->x() + (picture->width() - 112 - picture->VertScroll()->width()) / 2;
  const QPoint inside = picture->mapTo(Host.get(), QPoint(left + 56, picture->FrameWd() + 21));
  EXPECT_NE(At(img, inside), THelpDisplay::RegionColor());
  EXPECT_EQ(At(img, picture->mapTo(Host.get(), QPoint(left, picture->FrameWd() + 20))),
            ToQColor(clButtonFont()));
  control->deleteLater();
}

TEST_F(HelpDisplayTest, WheelScrollsThreeLinesClamped) {
  Show(Topic("Text", "", "", LongText(120)));
  TTextContainer* text = Display->GetFirstTextContainer();
  Paint();
  ASSERT_FALSE(text->VertScroll()->isHidden());
  // The step is counted in lines of the region's own font, so the expected values hold for
  // whatever font the platform supplies.
  const int line = QFontMetrics(text->font()).height();
  Wheel(text, -120);
  EXPECT_EQ(text->ClientFirstLine(), 3 * line);
  Wheel(text, -1);  // whatever the delta's size
  EXPECT_EQ(text->ClientFirstLine(), 6 * line);
  // Only the sign of the delta counts: 5000 goes back one step of three lines, from 6 to 3, and
  // not to the top.
  Wheel(text, 5000);
  EXPECT_EQ(text->ClientFirstLine(), 3 * line);
  Wheel(text, 120);
  Wheel(text, 120);
  EXPECT_EQ(text->ClientFirstLine(), 0);
  // 400 turns ask for 1200 lines where the text has about 120, so the position must stop where the
  // last line meets the lower edge: content height less region height.
  for (int i = 0; i < 400; ++i) Wheel(text, -120);
  EXPECT_EQ(text->ClientFirstLine(), text->GetClientMapHeight() - text->height());
  EXPECT_EQ(text->VertScroll()->value(), text->ClientFirstLine());
  // A resize starts the region again at the top.
  Display->resize(690, 510);
  Paint();
  EXPECT_EQ(text->ClientFirstLine(), 0);
}

TEST_F(HelpDisplayTest, AnchorBringsItsHeadingToTheTop) {
  Show(Topic("Text", "", "", LongText(120)));
  TTextContainer* text = Display->GetFirstTextContainer();
  Paint();
  // Stays at -1 if the heading is not found, which the assertion below catches. Headings are
  // listed among the link rectangles, marked as targets and with a "#" before their name.
  int middleTop = -1;
  for (const TLinkRect& r : text->LinkRects())
    if (r.IsTarget && r.LinkText == "#middle") middleTop = r.Rect.top();
  ASSERT_GT(middleTop, 0);
  // The blanks around the anchor are ignored.
  text->ResolveInternalLink(" #middle ");
  EXPECT_EQ(text->ClientFirstLine(), middleTop);
  // Link rectangles are relative to the visible part and are renewed by painting, so the heading
  // that lay at middleTop now has to be at 0.
  Paint();
  for (const TLinkRect& r : text->LinkRects())
    if (r.LinkText == "#middle") {
      EXPECT_EQ(r.Rect.top(), 0);
    }
  // The first line lies one margin below the content's top.
  text->ResolveInternalLink("#top");
  EXPECT_EQ(text->ClientFirstLine(), text->FrameWd());
}

TEST_F(HelpDisplayTest, LinksOpenWithTheRequestOfTheirKeys) {
  Show(Topic("Text", "", "", "Go to [url]the other page[/url=\"Other\"] now"));
  TTextContainer* text = Display->GetFirstTextContainer();
  Paint();
  QRect link;
  for (const TLinkRect& r : text->LinkRects())
    if (r.LinkText == "Other") link = r.Rect;
  ASSERT_FALSE(link.isEmpty());
  // The second point is on the same line but 40 pixels past the link's right edge, so only the
  // horizontal position decides between the two cursors.
  const QPoint on = link.center(), beside(link.right() + 40, link.center().y());
  QTest::mouseMove(text, beside);
  EXPECT_EQ(text->cursor().shape(), Qt::ArrowCursor);
  QTest::mouseMove(text, on);
  EXPECT_EQ(text->cursor().shape(), Qt::PointingHandCursor);
  // Five clicks on the same link: plain, Shift, Ctrl, both keys, and the right button. Shift wins
  // when both keys are down, and in a main window the right button acts like a plain left click.
  QTest::mouseClick(text, Qt::LeftButton, Qt::NoModifier, on);
  QTest::mouseClick(text, Qt::LeftButton, Qt::ShiftModifier, on);
  QTest::mouseClick(text, Qt::LeftButton, Qt::ControlModifier, on);
  QTest::mouseClick(text, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, on);
  QTest::mouseClick(text, Qt::RightButton, Qt::NoModifier, on);
  const std::vector<std::pair<TNewHelpwindowRequest, std::string>> want = {{nhwrSecondary, "Other"},
                                                                           {nhwrNewWin, "Other"},
                                                                           {nhwrNewTab, "Other"},
                                                                           {nhwrNewWin, "Other"},
                                                                           {nhwrSecondary, "Other"}};
  EXPECT_EQ(Opened, want);
  QTest::mouseMove(text, beside);
  QTest::mouseClick(text, Qt::RightButton, Qt::NoModifier, beside);
  // A right click off the link adds nothing to the list.
  EXPECT_EQ(Opened.size(), want.size());

  // In a secondary window a right click offers the two-item link menu.
  Display->SetIsSecondaryHelpWindow(true);
  Opened.clear();
  QTest::mouseMove(text, on);
  QTest::mouseClick(text, Qt::RightButton, Qt::NoModifier, on);
  // The click itself opens nothing, and it returns while the menu is up, so the menu does not
  // block and its items can be triggered from here.
  EXPECT_TRUE(Opened.empty());
  ASSERT_TRUE(text->LinkMenu());
  ASSERT_EQ(text->LinkMenu()->actions().size(), 2);
  EXPECT_EQ(text->LinkMenu()->actions()[0]->text(), "Open Link in New Tab");
  text->LinkMenu()->actions()[1]->trigger();
  // trigger() carries out the action without closing the menu, so the menu is hidden by hand.
  text->LinkMenu()->hide();
  EXPECT_EQ(Opened, (std::vector<std::pair<TNewHelpwindowRequest, std::string>>{{nhwrNewWin, "Other"}}));
}

TEST_F(HelpDisplayTest, SecondaryWindowsShowBackAndForwardInsteadOfSearch) {
  Show(Topic("Text", "", "", "x"));
  EXPECT_FALSE(Display->SearchButton()->isHidden());
  EXPECT_TRUE(Display->BackButton()->isHidden());
  Display->SetIsSecondaryHelpWindow(true);
  EXPECT_TRUE(Display->SearchButton()->isHidden());
  EXPECT_FALSE(Display->BackButton()->isHidden());
  EXPECT_FALSE(Display->ForwardButton()->isHidden());
  // Forward takes over the exact place of the search button, and back stands directly to its left.
  EXPECT_EQ(Display->ForwardButton()->geometry(),
            QRect(Display->SearchButton()->pos(), Display->SearchButton()->size()));
  EXPECT_EQ(Display->BackButton()->geometry().right() + 1, Display->ForwardButton()->x());
  EXPECT_EQ(Display->CloseAllButton()->toolTip(), "Close all Help Windows");
  const QImage img = Paint();
  // The title bar loses its green in a secondary window and is drawn in a mix of white and the
  // panel colour.
  EXPECT_EQ(At(img, {3, 3}), ToQColor(IntermediateColor(clWhite, StyleColors().Panel, 0.1)));
}

TEST_F(HelpDisplayTest, TitleButtonsTakeTheirGlyphsByTag) {
  std::vector<QImage> glyphs;
  for (int i = 0; i < 5; ++i) {
    QImage g(32, 32, QImage::Format_RGB32);
    // Each glyph has a colour of its own, so one pixel tells which was used: number 2 is (100,
    // 155, 0).
    g.fill(QColor(50 * i, 255 - 50 * i, 0));
    glyphs.push_back(g);
  }
  Display->SetImages(&glyphs);
  // Refresh puts the new glyphs on the buttons, whose sizes are checked next.
  Display->Refresh();
  const int points = Display->TitleBar()->font().pointSize();
  // All measures come from the title font. At 10 points the bar is 40 high, the margin 10 / 4 = 2
  // in whole numbers, and a button 40 - 4 = 36 wide, with a glyph of 0.8 times that, 28.8, rounded
  // to 29.
  const int m = points / 4, size = 4 * points - 2 * m;
  EXPECT_EQ(Display->TitleBar()->height(), 4 * points);
  EXPECT_EQ(Display->CloseAllButton()->size(), QSize(size, size));
  // The buttons line up from the right edge without gaps, close all first, then customize, then
  // search; only the outermost keeps the margin.
  EXPECT_EQ(Display->CloseAllButton()->geometry().right() + 1, Display->width() - m);
  EXPECT_EQ(Display->CustomizeButton()->geometry().right() + 1, Display->CloseAllButton()->x());
  EXPECT_EQ(Display->SearchButton()->geometry().right() + 1, Display->CustomizeButton()->x());
  const int g = static_cast<int>(std::lround(size * 0.8));
  EXPECT_EQ(Display->CloseAllButton()->iconSize(), QSize(g, g));
  const QImage icon = Display->CloseAllButton()->icon().pixmap(g, g).toImage();
  EXPECT_EQ(icon.pixelColor(g / 2, g / 2), QColor(100, 155, 0));  // glyph 2
}

TEST_F(HelpDisplayTest, RefreshRetakesTheControlPicture) {
  auto* control = new QPushButton("Press", Host.get());
  control->setGeometry(400, 300, 80, 30);
  Display->SetHintControl(control);
  Show(Topic("Control", "", "", "About the button"));
  control->resize(100, 50);
  Display->Refresh();
  // A control of 100 by 50 gives 140 by 70, again 1.4 times its size. The resize alone is not
  // relied on; Refresh takes the picture again.
  EXPECT_EQ(Region<TControlContainer>()->SinglePicture().size(), QSize(140, 70));
  delete control;
}

TEST_F(HelpDisplayTest, CloseAllReleasesTheHelpInfoButtons) {
  // Stands for a help button that is pressed in; the notifier's callback releases it.
  bool down = true;
  auto notifier = HelpInfoButtons().New();
  notifier->SetOnNotifyUp([&](THelpInfoButtonNotifier*) { down = false; });
  // Until the help windows exist the buttons say so in the help log and release nothing.
  std::vector<std::string> logged;
  SetHelpLogMessageHandler([&](const std::string& text) { logged.push_back(text); });
  QTest::mouseClick(Display->CloseAllButton(), Qt::LeftButton);
  QTest::mouseClick(Display->SearchButton(), Qt::LeftButton);
  // The handler writes to a local list, so it is taken away as soon as the two clicks are done.
  SetHelpLogMessageHandler({});
  EXPECT_EQ(logged, (std::vector<std::string>{"THelpDisplay: help windows not available",
                                              "THelpDisplay: help search not available"}));
  EXPECT_TRUE(down);
  QObject* sender = nullptr;
  // With a handler set, the same click hands over the button as sender and releases the pressed
  // help buttons.
  Display->SetOnCloseAll([&](QObject* s) { sender = s; });
  QTest::mouseClick(Display->CloseAllButton(), Qt::LeftButton);
  EXPECT_EQ(sender, Display->CloseAllButton());
  EXPECT_FALSE(down);
  // The list of buttons outlives this test, and the callback refers to a local variable, so the
  // notifier is taken out before the test returns.
  HelpInfoButtons().Remove(notifier.get());
}

TEST_F(HelpDisplayTest, EquationTopicsExplainTheTermUnderTheMouse) {
  Show(Topic("Equation", "", kEquation, "The text"));
  auto* formula = Region<TEquationContainer>();
  ASSERT_TRUE(formula);
  EXPECT_EQ(formula->y(), Display->TitleBar()->geometry().bottom() + 1);
  EXPECT_EQ(Display->GetFirstTextContainer()->y(), formula->geometry().bottom() + 1);
  Paint();
  QRect term, main;
  for (const TLinkRect& r : formula->LinkRects()) {
    // Tests whether the link text begins with "/.0": searching backwards from position 0 can match
    // only there. The number is the index of the definition, here the term a.
    if (r.LinkText.rfind("/.0", 0) == 0) term = r.Rect;
  }
  ASSERT_FALSE(term.isEmpty());
  EXPECT_FALSE(formula->DetailsContainer()->isVisible());
  QTest::mouseMove(formula, term.center());
  EXPECT_EQ(formula->HoverDevIdx(), 0);
  // The mouse move only notes which definition is meant; the explanation is looked for after the
  // next painting.
  Paint();
  ASSERT_TRUE(formula->DetailsContainer()->isVisible());
  EXPECT_EQ(formula->DetailsContainer()->Text(), "the [b]a[/b] term");
  // Pointing elsewhere keeps the explanation.
  QTest::mouseMove(formula, QPoint(2, 2));
  Paint();
  EXPECT_TRUE(formula->DetailsContainer()->isVisible());
  // The next topic leaves no explanation behind.
  Show(Topic("Text", "", "", "x"));
  // Searches the whole tree below the display, so an explanation left behind in a nested or hidden
  // container would be found too.
  for (TTextContainer* child : Display->findChildren<TTextContainer*>())
    EXPECT_NE(child->Text(), "the [b]a[/b] term");
  // Only the text and the links are left. No event loop runs in between, so the formula's regions
  // have to be gone by the time the new topic has been painted.
  EXPECT_EQ(Display->findChildren<TScrollingHelpRegion*>().size(), 2);
}

TEST_F(HelpDisplayTest, FormulaExportsAreByteExact) {
  Show(Topic("Equation", "", kEquation, "The text"));
  auto* formula = Region<TEquationContainer>();
  ASSERT_TRUE(formula);
  // The last definition is the main formula, and it is the one the exports write.
  TExpression* main = Display->Defs().back().Expression();
  ASSERT_TRUE(main);

  formula->CopyLaTeX();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), main->GetAsLaTeXString());
  formula->CopyLibreOfficeMath();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), main->GetAsLibreOfficeMathString());

  // The process number in the name keeps test runs at the same time out of each other's files.
  const std::filesystem::path folder =
      std::filesystem::path(testing::TempDir()) / ("help_display_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const QString svg = QString::fromStdString((folder / "f.svg").string());
  const QString bmp = QString::fromStdString((folder / "f.bmp").string());
  ASSERT_TRUE(formula->ExportSVG(svg));
  ASSERT_TRUE(formula->ExportBitmap(bmp));
  auto read = [](const QString& path) {
    // Read in binary, so that line ends and zero bytes arrive unchanged.
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // UTF-16 little-endian with a byte-order mark, every line ending in CR LF.
  std::string lines;
  // Existing carriage returns are dropped and one is put before each line feed, so mixed line ends
  // come out alike: "a\nb\r\n" becomes "a\r\nb\r\n".
  for (char c : main->GetAsSVG()) {
    if (c == '\r') continue;
    if (c == '\n') lines += '\r';
    lines += c;
  }
  // The last line gets its ending too if it has none. The length is tested first, as size() - 2
  // would wrap round for a shorter text.
  if (lines.size() < 2 || lines.substr(lines.size() - 2) != "\r\n") lines += "\r\n";
  const std::u16string utf16 = QString::fromStdString(lines).toStdU16String();
  std::string want = "\xFF\xFE";
  for (char16_t u : utf16) {
    // Low byte first: the letter A, 0x0041, is written as 41 00. A character outside the basic
    // plane is two units and so four bytes.
    want += static_cast<char>(u & 0xFF);
    want += static_cast<char>(u >> 8);
  }
  EXPECT_EQ(read(svg), want);
  // A Windows bitmap of the formula in black at 120 pixels.
  QByteArray bitmap;
  QBuffer buffer(&bitmap);
  buffer.open(QIODevice::WriteOnly);
  // The same picture is encoded in memory, so the file can be compared byte for byte.
  ASSERT_TRUE(main->GetAsBitmap().save(&buffer, "BMP"));
  const std::string file = read(bmp);
  EXPECT_EQ(file.substr(0, 2), "BM");
  EXPECT_EQ(file, bitmap.toStdString());
  // A folder that does not exist: an error, no file.
  std::string error;
  EXPECT_FALSE(formula->ExportSVG(QString::fromStdString((folder / "no" / "f.svg").string()), &error));
  EXPECT_FALSE(error.empty());
  std::filesystem::remove_all(folder);

  // Without definitions the commands do nothing.
  Show(Topic("Equation", "", "", "x"));
  auto* empty = Region<TEquationContainer>();
  ASSERT_TRUE(empty);
  // Marks the clipboard, so that a copy of even an empty string would be noticed.
  QApplication::clipboard()->setText("kept");
  empty->CopyLaTeX();
  EXPECT_EQ(QApplication::clipboard()->text(), "kept");
  EXPECT_FALSE(empty->ExportSVG(svg));
}

TEST_F(HelpDisplayTest, ContentThatFitsHidesTheScrollBarAndShowsFromTheTop) {
  Show(Topic("Text", "", "", LongText(120)));
  TTextContainer* text = Display->GetFirstTextContainer();
  Paint();
  Wheel(text, -120);
  ASSERT_GT(text->ClientFirstLine(), 0);
  // The text shrinks while the region is scrolled down, so the old position would lie beyond the
  // new content; it has to return to 0.
  text->SetText("short");
  Paint();
  EXPECT_TRUE(text->VertScroll()->isHidden());
  EXPECT_EQ(text->ClientFirstLine(), 0);
  // With nothing to scroll, the wheel leaves the position where it is.
  Wheel(text, -120);
  EXPECT_EQ(text->ClientFirstLine(), 0);
}

TEST_F(HelpDisplayTest, OnlyTheFormulaRegionHasAContextMenu) {
  Show(Topic("Equation", "", kEquation, "The text"));
  auto* formula = Region<TEquationContainer>();
  TTextContainer* text = Display->GetFirstTextContainer();
  ASSERT_TRUE(formula && text);
  // Asks a region for its context menu as the mouse would, and tells whether it came up. The menu
  // does not block, and it is hidden again so that it cannot stay open into the next step.
  auto open = [](TScrollingHelpRegion* region) {
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), region->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(region, &e);
    const bool shown = region->Popup()->isVisible();
    region->Popup()->hide();
    return shown;
  };
  EXPECT_FALSE(open(text));
  EXPECT_TRUE(open(formula));
  QStringList items;
  // The menu has two levels: its top entries are submenus, and each command is listed with the
  // name of its submenu before it.
  for (QAction* top : formula->Popup()->actions())
    for (QAction* item : top->menu()->actions()) items << top->text() + ": " + item->text();
  EXPECT_EQ(items, (QStringList{"Export as: Scalable Vector Graphics (SVG)", "Export as: Windows Bitmap",
                                "Copy to Clipboard as: LibreOffice Math formula string",
                                "Copy to Clipboard as: LaTeX formula string"}));
}

TEST_F(HelpDisplayTest, TextIsLaidOutOnlyWhenTextOrWidthChange) {
  Show(Topic("Text", "", "", LongText(40)));
  TTextContainer* text = Display->GetFirstTextContainer();
  Paint();
  // The count so far is the base, so the checks do not depend on how often the first showing laid
  // the text out.
  const int count = text->LayoutCount();
  Wheel(text, -120);
  Paint();
  Paint();
  EXPECT_EQ(text->LayoutCount(), count);
  // Only the width changes, from 700 to 600, which costs one layout; the new text below costs one
  // more.
  Display->resize(600, 520);
  Paint();
  EXPECT_EQ(text->LayoutCount(), count + 1);
  text->SetText("other");
  Paint();
  EXPECT_EQ(text->LayoutCount(), count + 2);
}

}  // namespace
}  // namespace vsk
