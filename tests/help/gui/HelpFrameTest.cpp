// The help frame offscreen: what it draws (lights, messages, status line) as pixels, context
// help from hints by the window-and-feed rule, the pages it refuses, and the control map.

#include "help/gui/HelpFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

#include "help/HelpTopics.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

class HelpFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHelpFolder(Folder.Path().string());
    Page("HelpOnHelp", "<p>help on help</p>");
    Window = std::make_unique<QWidget>();
    Window->resize(600, 300);
    auto* column = new QVBoxLayout(Window.get());
    Button = new QPushButton("Exposure", Window.get());
    column->addWidget(Button);
    Frame = new THelpFrame(Window.get(), [this] { return Clock; });
    Frame->SetFeed("MAIN");
    column->addWidget(Frame, 1);
    Window->show();
    QApplication::processEvents();  // the first idle shows the help on the help
  }
  void TearDown() override { SetHelpFolder({}); }
  void Page(const std::string& key, const std::string& body) {
    std::ofstream(Folder.Path() / (key + ".html")) << "<html><body>" << body << "</body></html>";
  }
  // The tool-tip event the platform sends after the mouse rested on a control.
  static void Hover(QWidget* control) {
    QTest::mouseMove(control, control->rect().center());
    QHelpEvent tip(QEvent::ToolTip, control->rect().center(), control->mapToGlobal(control->rect().center()));
    QApplication::sendEvent(control, &tip);
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) Frame->ForceRefresh();
    QApplication::processEvents();
  }

  test::TempFolder Folder;
  double Clock = 100;
  std::unique_ptr<QWidget> Window;
  QPushButton* Button = nullptr;
  THelpFrame* Frame = nullptr;
};

TEST_F(HelpFrameTest, TheFirstIdleShowsTheHelpOnHelp) {
  EXPECT_TRUE(Frame->HasHint());
  EXPECT_EQ(Frame->HintCore(), "HelpOnHelp");
  EXPECT_TRUE(Frame->isVisible());
  EXPECT_TRUE(Frame->Browser()->isVisible());
  EXPECT_TRUE(Frame->Browser()->toPlainText().contains("help on help"));
}

// A hint set as the tool-tip ("short|key"), as many windows give it, names its page as well.
TEST_F(HelpFrameTest, AHintGivenAsTheTooltipShowsItsPage) {
  Page("OfflineImageAnalysis_PageControl", "<p>image or region</p>");
  Button->setToolTip("Switches between the image and the region|OfflineImageAnalysis_PageControl");
  Hover(Button);
  EXPECT_EQ(Frame->HintCore(), "OfflineImageAnalysis_PageControl");
  EXPECT_TRUE(Frame->Browser()->toPlainText().contains("image or region"));
}

// The mouse resting on a control of a window that is not the active one (the help window or
// another took the activation, or no window manager gave it) still brings its tip and its page.
TEST_F(HelpFrameTest, TheMouseRestingOnAControlOfAnInactiveWindowShowsItsTipAndPage) {
  Page("CAMERA_exptime", "<p>The exposure time</p>");
  SetHint(Button, "Exposure time|CAMERA_exptime@@MAIN");
  QWidget other;
  other.resize(100, 100);
  other.move(700, 0);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return other.isActiveWindow(); }, 600000));
  ASSERT_FALSE(Window->isActiveWindow());
  QTest::mouseMove(Button, Button->rect().center() - QPoint(3, 0));
  QTest::mouseMove(Button, Button->rect().center());
  ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 600000));
  EXPECT_EQ(QToolTip::text(), "Exposure time");
  EXPECT_EQ(Frame->HintCore(), "CAMERA_exptime");
  QToolTip::hideText();
}

TEST_F(HelpFrameTest, AHoveredControlShowsItsPageAndClearsTheMessages) {
  Page("CAMERA_exptime", "<p>The exposure time</p>");
  SetHint(Button, "Exposure time|CAMERA_exptime@@MAIN");
  EXPECT_EQ(Button->toolTip(), "Exposure time");
  HelpPassTransientMessage(hmtWarning, 7, "old news", 30, "MAIN");
  HelpSendStatusMessage("Init Hardware", "MAIN");
  Hover(Button);
  EXPECT_EQ(Frame->HintCore(), "CAMERA_exptime");
  EXPECT_TRUE(Frame->Browser()->toPlainText().contains("The exposure time"));
  EXPECT_EQ(Frame->MessageCount(), 0u);
  EXPECT_EQ(Frame->StatusMessage(), "");

  // A control without a hint of its own takes its parent's.
  auto* inner = new QWidget(Button);
  inner->resize(10, 10);
  inner->show();
  Page("PANEL", "<p>panel page</p>");
  SetHint(Button, "Panel|PANEL");
  Hover(inner);
  EXPECT_EQ(Frame->HintCore(), "PANEL");
}

TEST_F(HelpFrameTest, OtherWindowsReachTheFrameOnlyThroughItsFeed) {
  Page("OTHER_key", "<p>other</p>");
  Page("MAIN_key", "<p>main</p>");
  QWidget other;
  auto* toOther = new QPushButton("a", &other);
  auto* toMain = new QPushButton("b", &other);
  toMain->move(0, 40);
  SetHint(toOther, "a|OTHER_key@@FCS");
  SetHint(toMain, "b|MAIN_key@@MAIN");
  other.show();
  Hover(toOther);
  EXPECT_EQ(Frame->HintCore(), "HelpOnHelp");
  Hover(toMain);
  EXPECT_EQ(Frame->HintCore(), "MAIN_key");
  EXPECT_TRUE(Frame->Browser()->toPlainText().contains("main"));
}

TEST_F(HelpFrameTest, OnlyPagesInsideTheHelpFolderAreShown) {
  Page("good", "<p>inside</p>");
  fs::create_directories(Folder.Path() / "outside");
  std::ofstream(Folder.Path() / "outside" / "secret.html") << "<p>secret</p>";
  SetHelpFolder((Folder.Path() / "Help").string());
  fs::create_directories(Folder.Path() / "Help");
  std::ofstream(Folder.Path() / "Help" / "good.html") << "<p>inside</p>";
  fs::create_symlink(Folder.Path() / "outside" / "secret.html", Folder.Path() / "Help" / "link.html");
  const QString help = QString::fromStdString((Folder.Path() / "Help").string());
  struct TCase {
    QUrl Url;
    bool Accepted;
  } cases[] = {{QUrl::fromLocalFile(help + "/good.html"), true},
               {QUrl::fromLocalFile(help + "/../outside/secret.html"), false},
               {QUrl::fromLocalFile(help + "/link.html"), false},
               {QUrl("http://example.org/Help/good.html"), false},
               {QUrl::fromLocalFile(help + "/missing.html"), false}};
  for (const TCase& c : cases)
    EXPECT_EQ(Frame->AcceptNavigation(c.Url), c.Accepted) << c.Url.toString().toStdString();

  QString bibliography;
  Frame->OnBibliography = [&](const QString& page) { bibliography = page; };
  EXPECT_FALSE(Frame->AcceptNavigation(QUrl::fromLocalFile(help + "/[intref]Smith2020")));
  EXPECT_TRUE(bibliography.endsWith("/Smith2020.html"));
  EXPECT_FALSE(bibliography.contains("[intref]"));
}

TEST_F(HelpFrameTest, ParameterLinksNameOnlyPlainPages) {
  Frame->SetHint("FLIM_fit");
  QStringList pages;
  Frame->OnParameterPage = [&](const QString& page, QPoint) { pages << page; };
  const QString help = QString::fromStdString(HelpFolder());
  emit Frame->Browser()->highlighted(QUrl::fromLocalFile(help + "FLIM_fit.html/.Tau"));
  emit Frame->Browser()->highlighted(QUrl::fromLocalFile(help + "FLIM_fit.html/.."));
  emit Frame->Browser()->highlighted(QUrl::fromLocalFile(help + "FLIM_fit.html/.x/../../etc"));
  emit Frame->Browser()->highlighted(QUrl::fromLocalFile(help + "plain.html"));
  ASSERT_EQ(pages.size(), 4);
  EXPECT_EQ(pages[0], help + "FLIM_fit_PARAM_Tau.html");
  EXPECT_EQ(pages[1], "");  // refused: hides the pop-up
  EXPECT_EQ(pages[2], "");
  EXPECT_EQ(pages[3], "");
}

TEST_F(HelpFrameTest, MessagesAndTheStatusLineAreDrawnAndFadeOut) {
  QPalette dark = Frame->palette();  // the program's dark style: white texts on a dark panel
  dark.setColor(QPalette::Window, QColor(45, 45, 48));
  Frame->setPalette(dark);
  HelpPassTransientMessage(hmtError, 5, "WWWWWWWW", 1.5f, "MAIN");
  HelpPassTransientMessage(hmtNone, 1, "Initializing ...", 1e30f, "MAIN");
  HelpSendStatusMessage("All OK", "MAIN");
  HelpPassTransientMessage(hmtNone, 9, "other feed", 5, "main");
  Ticks(1);
  EXPECT_TRUE(Frame->MessagesShown());
  EXPECT_EQ(Frame->MessageCount(), 2u);
  const QImage shot = Frame->grab().toImage();
  const QColor panel = Frame->palette().color(QPalette::Window);
  // White text in the first two rows of the first column; nothing in the third row.
  auto whiteIn = [&](QRect r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += shot.pixelColor(x, y) == QColor(Qt::white);
    return n;
  };
  const int rowH = (Frame->height() - 30) / 4;
  EXPECT_GT(whiteIn(QRect(25, 0, 150, rowH - 2)), 20);
  EXPECT_GT(whiteIn(QRect(25, rowH, 150, rowH - 2)), 20);
  EXPECT_EQ(whiteIn(QRect(25, 2 * rowH, 150, rowH - 2)), 0);
  // The status line: white text at its right end.
  EXPECT_GT(whiteIn(QRect(Frame->width() - 80, Frame->height() - 20, 78, 18)), 10);

  Clock += 1.0;  // half a second left: the error fades towards the panel colour
  Ticks(1);
  const QImage faded = Frame->grab().toImage();
  int blended = 0;
  for (int y = rowH; y < 2 * rowH - 2; ++y)
    for (int x = 25; x < 175; ++x) {
      const QColor c = faded.pixelColor(x, y);
      blended += c != QColor(Qt::white) && c.red() > panel.red() + 20;
    }
  EXPECT_GT(blended, 10);
  Clock += 1.0;
  Ticks(2);
  EXPECT_EQ(Frame->MessageCount(), 1u);  // the everlasting one stays
}

// The main window's lower panel shows the frame on the system's light palette, the program's
// own panels are dark: on either, messages and the status line must be legible.
TEST_F(HelpFrameTest, MessagesAndTheStatusLineStandOutFromLightAndDarkPanels) {
  const QColor grounds[] = {QColor(239, 239, 239), QColor(255, 255, 255), QColor(45, 45, 48),
                            QColor(120, 120, 120), QColor(25, 113, 40)};
  HelpPassTransientMessage(hmtWarning, 5, "Interlock system malfunction", 1e30f, "MAIN");
  HelpSendStatusMessage("There are Warnings!", "MAIN");
  for (const QColor& ground : grounds) {
    QPalette palette = Frame->palette();
    palette.setColor(QPalette::Window, ground);
    Frame->setPalette(palette);
    Ticks(1);
    const QImage shot = Frame->grab().toImage();
    // The best contrast of any pixel of a region against the ground: that of the glyphs' cores.
    auto contrastIn = [&](QRect r) {
      double best = 1;
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
          const QColor c = shot.pixelColor(x, y);
          best = std::max(
              best, ContrastRatio(c.red(), c.green(), c.blue(), ground.red(), ground.green(), ground.blue()));
        }
      return best;
    };
    const int rowH = (Frame->height() - 30) / 4;
    // Right of the message's icon, and the status line's right end.
    EXPECT_GE(contrastIn(QRect(25, 0, 150, rowH - 2)), 4.5) << ground.name().toStdString();
    EXPECT_GE(contrastIn(QRect(Frame->width() - 80, Frame->height() - 20, 78, 18)), 4.5)
        << ground.name().toStdString();
  }
}

// A message longer than its place ends inside it, before the area's edge or the next column's
// icons, and the area's tool-tip holds it whole; a message that fits is drawn as it is.
TEST_F(HelpFrameTest, ALongMessageEndsInsideItsPlaceAndTheTipHoldsItWhole) {
  Frame->SetHasStatusLights(true);
  const std::string lengthy =
      "No scanner calibration for objective \"UPLSAPO 60XW\": the previous objective's calibration stays";
  const struct {
    int Count;  // messages: the long one first, then short ones
  } cases[] = {{2}, {5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Count);
    HelpPassTransientMessage(hmtWarning, 10, lengthy + lengthy, 1e30f, "MAIN");
    for (int k = 1; k < c.Count; ++k)
      HelpPassTransientMessage(hmtWarning, 10 + k, "ok" + std::to_string(k), 1e30f, "MAIN");
    Ticks(1);
    ASSERT_EQ(Frame->MessageCount(), static_cast<size_t>(c.Count));
    QWidget* area = Frame->MessageArea();
    const QImage shot = area->grab().toImage();
    const QColor panel = shot.pixelColor(shot.width() - 1, shot.height() - 1);
    auto inkIn = [&](QRect r) {
      int n = 0;
      r = r.intersected(shot.rect());
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += shot.pixelColor(x, y) != panel;
      return n;
    };
    const int rowH = shot.height() / 4;
    // Where the first message's place ends: the second column's icons, or the area's edge.
    const int end = c.Count > 4 ? MessagePlace(4, shot.width(), shot.height()).X : shot.width();
    EXPECT_GT(inkIn(QRect(25, 0, 150, rowH - 2)), 20) << "the message is drawn";
    EXPECT_EQ(inkIn(QRect(end - 3, 0, 3, rowH - 2)), 0) << "and ends before its place does";
    EXPECT_TRUE(area->toolTip().contains(QString::fromStdString(lengthy + lengthy)));
    EXPECT_FALSE(area->toolTip().contains("ok"));
    for (int k = 0; k < c.Count; ++k) Frame->PassTransientMessage(hmtNone, 10 + k, "", 0, {});
    Clock += 1;
    Ticks(1);
  }
}

TEST_F(HelpFrameTest, TheLightsFadeToTheStatusAndTheIconsAnswerClicks) {
  Frame->SetHasStatusLights(true);
  QApplication::processEvents();
  HelpSendStatus(slGreen, "MAIN");
  Ticks(60);
  EXPECT_EQ(Frame->LightColors()[2], QColor(0, 255, 192));
  EXPECT_EQ(Frame->LightColors()[0], QColor(0, 0, 0));
  const QImage lit = Frame->grab().toImage();
  const QWidget* lights = Frame->findChildren<QWidget*>().back();
  const int lx = Frame->width() - lights->width() / 2 - 1;
  // The green light is the third square from the top.
  bool green = false;
  for (int y = 0; y < Frame->height(); ++y) green |= lit.pixelColor(lx, y) == QColor(0, 255, 192);
  EXPECT_TRUE(green);
  HelpSendStatus(slNone, "MAIN");
  Ticks(80);
  EXPECT_EQ(Frame->LightColors()[2], QColor(0, 0, 0));

  int warnings = 0, logs = 0;
  Frame->SetWarningClick([&] { ++warnings; });
  Frame->SetLogClick([&] { ++logs; });
  HelpSendHasWarnings(true, "MAIN");
  Ticks(1);
  const int icon = HelpIcons(false).Height();
  const int h = Frame->height();
  QWidget* panel = nullptr;
  for (QWidget* w : Frame->findChildren<QWidget*>())
    if (w->width() == HelpIcons(false).Width() + 4) panel = w;
  ASSERT_NE(panel, nullptr);
  QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(panel->width() / 2, h - icon / 2 - 2));
  QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(panel->width() / 2, h - icon - 4 - icon / 2));
  QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(panel->width() / 2, 5));
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(logs, 1);
}

// A frame whose lights have settled, without messages, paints nothing at its ticks; a new
// status or status text is painted at the next tick.
TEST_F(HelpFrameTest, AnIdleFrameDrawsNothingUntilWhatItShowsChanges) {
  struct TPaints : QObject {
    int Count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++Count;
      return false;
    }
  } paints;
  Frame->SetHasStatusLights(true);
  HelpSendStatus(slGreen, "MAIN");
  Ticks(80);  // the green light has come on
  for (QWidget* w : Frame->findChildren<QWidget*>()) w->installEventFilter(&paints);
  Ticks(20);
  EXPECT_EQ(paints.Count, 0);
  HelpSendStatus(slYellow, "MAIN");
  Ticks(1);
  EXPECT_GT(paints.Count, 0) << "the lights fade over";
  Ticks(80);
  paints.Count = 0;
  HelpSendStatusMessage("All OK", "MAIN");
  Ticks(1);
  EXPECT_GT(paints.Count, 0) << "the status line";
  Ticks(1);
  paints.Count = 0;
  Ticks(20);
  EXPECT_EQ(paints.Count, 0);
}

TEST_F(HelpFrameTest, TheControlMapPutsTheControlAtAFifthOfItsSize) {
  Button->setFixedSize(100, 40);
  QPalette red = Button->palette();
  red.setColor(QPalette::Button, Qt::red);
  Button->setPalette(red);
  Button->setAutoFillBackground(true);
  QApplication::processEvents();
  const QImage map = GetControlMap(Button);
  EXPECT_EQ(map.size(), QSize(140, 56));
  // The window begins where the button's window corner falls: teal before it only when the
  // button lies near the window's corner.
  const QPoint inWindow = Button->mapTo(Window.get(), QPoint(0, 0));
  EXPECT_EQ(map.pixelColor(0, 0),
            inWindow.x() < 20 || inWindow.y() < 8 ? QColor(0, 128, 128) : map.pixelColor(0, 0));
  EXPECT_NE(map.pixelColor(70, 28), QColor(0, 128, 128));  // the button itself
  QWidget lone;
  lone.resize(50, 50);
  EXPECT_EQ(GetControlMap(&lone).size(), QSize(70, 70));
  // A missing equation file shows the built-in "not found" formula.
  int center = -1;
  const QImage notFound = GetViewMapFromEquationFile("x.dvht", &center);
  EXPECT_FALSE(notFound.isNull());
  EXPECT_GT(notFound.width(), notFound.height());
  EXPECT_GT(center, 0);
}

TEST_F(HelpFrameTest, AFrameThatGoesIsNeverEnteredBySenders) {
  std::atomic<bool> run{true};
  std::thread sender([&] {
    while (run) HelpPassTransientMessage(hmtNone, 1, "x", 5, "MAIN");
  });
  for (int i = 0; i < 50; ++i) {
    auto* f = new THelpFrame(Window.get());
    f->SetFeed("MAIN");
    QApplication::processEvents();
    delete f;
  }
  run = false;
  sender.join();
  EXPECT_GE(Frame->MessageCount(), 1u);
}

}  // namespace
}  // namespace vsk
