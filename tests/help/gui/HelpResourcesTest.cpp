// Pictures, style sheets and SVG references of help pages from outside the help folder, in the
// help frame's browser and in the parameter pop-up: a red picture outside, a green one inside,
// and the pixels the browsers draw.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

#include "help/HelpTopics.h"
#include "help/gui/HelpFrame.h"
#include "help/gui/HelpPopups.h"
#include "help/gui/HelpResources.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

// Counts exact matches only: QColor's comparison includes alpha, so the image should be opaque,
// and a pixel blended at an edge is not counted.
int PixelsOf(const QImage& image, QColor colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == colour;
  return n;
}

class HelpResourcesTest : public ::testing::Test {
 protected:
  // The folders come first because neither QImage::save nor ofstream creates a missing one. The
  // help folder is set outside this object, so TearDown empties it again for the next test.
  void SetUp() override {
    fs::create_directories(Help);
    fs::create_directories(Outside);
    SetHelpFolder(Help.string());
    Picture(Outside / "red.png", Qt::red);
    Picture(Help / "green.png", Qt::green);
    // A sheet that got through would paint the page red, so the pixel count notices it even when
    // no picture loads.
    Write(Outside / "red.css", "body { background-color: #ff0000 } p { color: #ff0000 }");
    // A picture inside the folder that draws one from outside.
    Write(Help / "drawsOutside.svg", Svg());
    // The same SVG text under a .png name, for a reader that goes by a file's content and not by
    // its suffix.
    Write(Help / "notAPng.png", Svg());
  }
  void TearDown() override { SetHelpFolder({}); }
  static void Picture(const fs::path& file, QColor colour) {
    // 40 by 40 is 1600 pixels at natural size, which leaves room above the 1000 green ones the
    // test asks for.
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
  }
  // The stream is a temporary, so the file is flushed and closed when the statement ends and can
  // be read at once.
  static void Write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
  std::string Red() const { return (Outside / "red.png").string(); }
  // Names the red picture twice at the same place, as a bare path in xlink:href and as a file URL
  // in href. Either one getting through would colour the square.
  std::string Svg() const {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "width=\"40\" "
           "height=\"40\"><image x=\"0\" y=\"0\" width=\"40\" height=\"40\" xlink:href=\"" +
           Red() + "\"/><image x=\"0\" y=\"0\" width=\"40\" height=\"40\" href=\"file://" + Red() +
           "\"/></svg>";
  }
  // Every way out a page can name, and one picture of the folder.
  std::string Page() const {
    return "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"../outside/red.css\"></head><body>"
           "<p>text</p><img src=\"../outside/red.png\"><img src=\"" +
           Red() + "\"><img src=\"file://" + Red() +
           "\"><img src=\"drawsOutside.svg\"><img src=\"notAPng.png\"><img src=\"green.png\"></body></html>";
  }

  // Must stay above the two paths: members are initialised in order of declaration, and both call
  // Folder.Path().
  test::TempFolder Folder;
  const fs::path Help = Folder.Path() / "Help";
  const fs::path Outside = Folder.Path() / "outside";
};

TEST_F(HelpResourcesTest, NoBrowserShowsAnythingFromOutsideTheHelpFolder) {
  Write(Help / "Page.html", Page());
  // The pop-up draws its page's inline SVG itself: one that names an outside picture too.
  Write(Help / "Key_PARAM_0.html", Page() + Svg());
  const QUrl page = QUrl::fromLocalFile(QString::fromStdString((Help / "Page.html").string()));
  // Gives the absolute address, .../Help/Page.html with ../outside/red.css becoming
  // .../outside/red.css. Both pages lie in Help, so one address serves both browsers.
  const QUrl css = page.resolved(QUrl("../outside/red.css"));

  QWidget window;
  window.resize(700, 400);
  auto* column = new QVBoxLayout(&window);
  auto* frame = new THelpFrame(&window);
  frame->SetFeed("MAIN");
  column->addWidget(frame, 1);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  frame->Browser()->show();
  frame->Browser()->setSource(page);
  // A page that failed to load would show no red either, so its text is checked first.
  ASSERT_TRUE(frame->Browser()->toPlainText().contains("text"));

  TPopupDisplay popup;
  popup.ShowPage(QString::fromStdString((Help / "Key_PARAM_0.html").string()), QPoint(0, 0));
  ASSERT_TRUE(popup.isVisible());

  for (QTextBrowser* browser :
       {static_cast<QTextBrowser*>(frame->Browser()), static_cast<QTextBrowser*>(popup.WebBrowser1)}) {
    SCOPED_TRACE(browser == frame->Browser() ? "the frame's browser" : "the pop-up's browser");
    // At this width the small pictures have room, and the green one, last on the page, must be in
    // view to be counted.
    browser->resize(700, 200);
    QApplication::processEvents();
    const QImage shown = browser->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(PixelsOf(shown, Qt::red), 0);
    // Without this a blank viewport would pass the check for red.
    EXPECT_GT(PixelsOf(shown, Qt::green), 1000) << "the folder's own picture shows";
    // An unset resource and an empty sheet both turn into an empty string, so either result
    // passes.
    EXPECT_EQ(browser->document()->resource(QTextDocument::StyleSheetResource, css).toString().toStdString(),
              "");
    // With the variable set, the picture of each browser is kept in that folder for looking at;
    // otherwise nothing is written.
    if (const char* folder = std::getenv("VSK_SAVE_RENDERS"))
      shown.save(QString(folder) +
                 (browser == frame->Browser() ? "/HelpFrameOutside.png" : "/HelpPopupOutside.png"));
  }
}

TEST(HelpSvg, OnlyInlinePicturesAndNoDocumentTypeRemain) {
  // Empty tells whether the whole picture must be refused, as for a document type or text that is
  // not well-formed, or kept without its reference.
  const struct {
    const char* What;
    QByteArray Svg;
    bool Empty;
  } cases[] = {
      {"a file's address", "<svg xmlns='http://www.w3.org/2000/svg'><image href='/etc/x.png'/></svg>", false},
      {"a prefixed element",
       "<s:svg xmlns:s='http://www.w3.org/2000/svg' xmlns:l='http://www.w3.org/1999/xlink'>"
       "<s:image l:href='file:///etc/x.png'/></s:svg>",
       false},
      {"a character reference",
       "<svg xmlns='http://www.w3.org/2000/svg'><image href='&#47;etc/x.png'/></svg>", false},
      {"an entity", "<!DOCTYPE svg [<!ENTITY e '/etc/x.png'>]><svg><image href='&e;'/></svg>", true},
      {"no XML", "<svg><image href='/etc/x.png'>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const QByteArray clean = SvgWithoutOutsideReferences(c.Svg);
    EXPECT_EQ(clean.isEmpty(), c.Empty) << clean.toStdString();
    // Each input has "etc" in its address alone, so its absence shows the address went, whether it
    // stood in a plain, prefixed or escaped attribute.
    EXPECT_FALSE(clean.contains("etc")) << clean.toStdString();
  }
  // The opposite case: a data address carries the picture's bytes itself and must survive.
  const QByteArray inline_ =
      "<svg xmlns='http://www.w3.org/2000/svg'><image href='data:image/png;base64,AAAA'/></svg>";
  EXPECT_TRUE(SvgWithoutOutsideReferences(inline_).contains("data:image/png;base64,AAAA"));
}

}  // namespace
}  // namespace vsk
