// The parameter and bibliography pop-ups: sizing to the page, inline SVG pictures, the address
// filter of the bibliography pop-up, and the help frame's links that open them.

#include <gtest/gtest.h>

#include <QTest>
#include <QTextDocument>
#include <filesystem>
#include <fstream>

#include "help/HelpTopics.h"
#include "help/gui/HelpFrame.h"
#include "help/gui/HelpPopups.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

// Each test writes small HTML pages into a temporary tree and lets a pop-up render them, then
// reads back its size, pixels, text or visibility. The help folder is the subfolder Help, and its
// sibling holds pages that exist but lie beyond it. The first tests drive pop-ups they create
// themselves. The last one goes through the links of a help frame and reaches the pop-ups through
// PopupDisplay() and BibPopupDisp(). SetUp must run before a page is written, because it creates
// the folders.
class HelpPopupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Folder.Path() / "Help");
    fs::create_directories(Folder.Path() / "outside" / "Talvemark");
    SetHelpFolder((Folder.Path() / "Help").string());
  }
  // Runs before the fixture's members are destroyed, so the setting is reset while the temporary
  // folder still exists.
  void TearDown() override { SetHelpFolder({}); }
  // Returns the full path of the page. The stream is a temporary that closes at the end of its
  // statement, so the text is on disk before a pop-up reads it. The target folder must already
  // exist, as a file stream creates none.
  QString Write(const fs::path& relative, const std::string& html) {
    std::ofstream(Folder.Path() / relative) << html;
    return QString::fromStdString((Folder.Path() / relative).string());
  }
  test::TempFolder Folder;
};

TEST_F(HelpPopupsTest, ParameterPopupSizesItselfToItsPage) {
  TPopupDisplay popup;
  const QString page =
      Write("Help/Key_PARAM_Tau.html", "<html><body><p>Lifetime<br>of the<br>donor</p></body></html>");
  popup.ShowPage(page, QPoint(100, 100));
  ASSERT_TRUE(popup.isVisible());
  const int h = TPopupDisplay::LineHeight();
  const int widest = std::max({TPopupDisplay::TextWidth("Lifetime"), TPopupDisplay::TextWidth("of the"),
                               TPopupDisplay::TextWidth("donor")});
  // Two breaks make three lines, plus half a line by integer division: a line height of 16 gives
  // 48 + 8 = 56.
  EXPECT_EQ(popup.ContentSize().Height, 3 * h + h / 2);
  EXPECT_EQ(popup.ContentSize().Width, widest + 10);
  EXPECT_EQ(popup.size(), QSize(widest + 10 + 8, 3 * h + h / 2 + 4));
  // The window opens 12 pixels right of and below the point it is given, here 100 + 12.
  EXPECT_EQ(popup.pos(), QPoint(112, 112));
  // One line wider than 500 pixels: 500 + indent, one line and a half.
  const QString wide =
      Write("Help/Key_PARAM_Wide.html", "<p style=\"padding-left:20px\">" + std::string(150, 'W') + "</p>");
  popup.ShowPage(wide, QPoint(0, 0));
  // 500 + 20 for the padding; the 10 added to the narrow page's width does not come on top.
  EXPECT_EQ(popup.ContentSize().Width, 520);
  EXPECT_EQ(popup.ContentSize().Height, h + h / 2);
  // An empty path hides it.
  popup.ShowPage({}, {});
  EXPECT_FALSE(popup.isVisible());
}

TEST_F(HelpPopupsTest, InlineFormulasAreDrawnThroughQtSvg) {
  TPopupDisplay popup;
  const QString page = Write("Help/Key_PARAM_F.html",
                             "<p>x</p><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"30\" "
                             "viewBox=\"0 0 60 30\"><rect x=\"0\" y=\"0\" width=\"60\" height=\"30\" "
                             "fill=\"#ff0000\"/></svg>");
  popup.ShowPage(page, QPoint(0, 0));
  const QImage picture = popup.WebBrowser1->document()
                             ->resource(QTextDocument::ImageResource, QUrl("vsk-svg:0"))
                             .value<QImage>();
  ASSERT_EQ(picture.size(), QSize(60, 30));
  EXPECT_EQ(picture.pixelColor(30, 15), QColor(Qt::red));
  EXPECT_TRUE(popup.WebBrowser1->toHtml().contains("vsk-svg:0"));
  // The picture's width from its viewBox comes beside the text.
  EXPECT_GE(popup.ContentSize().Width, 60 + 10 + TPopupDisplay::TextWidth("x") / 2);
  // The bounds leave room for how the text is measured: with an "x" 8 pixels wide, the width must
  // lie between 74 and 86.
  EXPECT_LE(popup.ContentSize().Width, 60 + 10 + 2 * TPopupDisplay::TextWidth("x"));
}

TEST_F(HelpPopupsTest, BibliographyOpensOnlyPagesOfTheHelpFolder) {
  const QString inside = Write("Help/Talvemark2019.html", "<p>Talvemark et al.</p>");
  const QString plain = Write("Help/Smith2020.html", "<p>Smith</p>");
  const QString outside = Write("outside/Talvemark/Talvemark.html", "<p>outside</p>");
  // The link itself lies in the help folder and its target exists, so only resolving it tells that
  // the page is elsewhere.
  fs::create_symlink(Folder.Path() / "outside" / "Talvemark" / "Talvemark.html",
                     Folder.Path() / "Help" / "TalvemarkLink.html");
  const QString help = QString::fromStdString((Folder.Path() / "Help").string());
  TBibPopupDisp popup;
  EXPECT_EQ(popup.windowTitle(), "BibPopupDisp");
  QStringList messages;
  popup.OnMessage = [&](const QString& text) { messages << text; };
  struct TCase {
    QUrl Url;
    bool Opens;
  } cases[] = {
      {QUrl::fromLocalFile(inside), true},
      {QUrl::fromLocalFile(plain), true},
      // Carrying the word is no longer enough.
      {QUrl::fromLocalFile(outside), false},
      {QUrl::fromLocalFile(help + "/../outside/Talvemark/Talvemark.html"), false},
      {QUrl::fromLocalFile(help + "/TalvemarkLink.html"), false},
      {QUrl("http://example.org/Talvemark.html"), false},
      {QUrl::fromLocalFile(help + "/TalvemarkMissing.html"), false},
  };
  int refused = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Url.toString().toStdString());
    // The two accepted pages come first in the table, so each refusal is checked against a page
    // already on show.
    const QString before = popup.WebBrowser1->toPlainText();
    EXPECT_EQ(popup.Navigate(c.Url), c.Opens);
    if (!c.Opens) {
      ++refused;
      EXPECT_EQ(popup.WebBrowser1->toPlainText(), before);
    }
  }
  // The second accepted page is still there after the five refusals that follow it.
  EXPECT_EQ(popup.WebBrowser1->toPlainText(), "Smith");
  ASSERT_EQ(messages.size(), refused);
  for (const QString& m : messages) EXPECT_EQ(m, "External links deactivated.");
  // A link inside a shown page passes the same filter.
  Write("Help/Linking.html", "<a href=\"../outside/Talvemark/Talvemark.html\">out</a>");
  ASSERT_TRUE(popup.Navigate(QUrl::fromLocalFile(help + "/Linking.html")));
  // Goes to the browser directly instead of through Navigate(). The exact comparison below
  // matters: the refused page reads "outside", which also contains "out".
  popup.WebBrowser1->setSource(QUrl::fromLocalFile(help + "/../outside/Talvemark/Talvemark.html"));
  EXPECT_EQ(popup.WebBrowser1->toPlainText(), "out");
}

TEST_F(HelpPopupsTest, HelpFrameLinksOpenThePopups) {
  Write("Help/Key.html", "<p>page</p>");
  Write("Help/Key_PARAM_Tau.html", "<p>the lifetime</p>");
  Write("Help/Talvemark2019.html", "<p>reference</p>");
  THelpFrame frame;
  frame.SetHint("Key");
  // File names are appended without a slash, so the links below rely on HelpFolder() ending in
  // one.
  const QString help = QString::fromStdString(HelpFolder());
  // The part after "/." names the parameter: Key.html/.Tau leads to Key_PARAM_Tau.html.
  emit frame.Browser()->highlighted(QUrl::fromLocalFile(help + "Key.html/.Tau"));
  ASSERT_TRUE(PopupDisplay());
  EXPECT_TRUE(PopupDisplay()->isVisible());
  EXPECT_EQ(PopupDisplay()->WebBrowser1->toPlainText(), "the lifetime");
  emit frame.Browser()->highlighted(QUrl::fromLocalFile(help + "Other.html"));
  EXPECT_FALSE(PopupDisplay()->isVisible());
  // False although the reference opens: the frame itself does not navigate, and the pop-up shows
  // Talvemark2019.html instead.
  EXPECT_FALSE(frame.AcceptNavigation(QUrl::fromLocalFile(help + "[intref]Talvemark2019")));
  ASSERT_TRUE(BibPopupDisp());
  EXPECT_TRUE(BibPopupDisp()->isVisible());
  EXPECT_EQ(BibPopupDisp()->WebBrowser1->toPlainText(), "reference");
  BibPopupDisp()->hide();
  // A destroyed pop-up is not used again.
  delete PopupDisplay();
  EXPECT_EQ(PopupDisplay(), nullptr);
  // The same link that opened the pop-up above neither revives it nor creates a new one.
  emit frame.Browser()->highlighted(QUrl::fromLocalFile(help + "Key.html/.Tau"));
  EXPECT_EQ(PopupDisplay(), nullptr);
}

}  // namespace
}  // namespace vsk
