#include "foundation/gui/WindowPlacement.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>
#include <string>
#include <vector>

namespace vsk {
namespace {

TEST(WindowPlacement, FitsTheFrameIntoTheAreaMovingAsLittleAsItTakes) {
  const QRect screen(0, 0, 1280, 800);
  struct Case {
    const char* Name;
    QRect Client;
    QMargins Frame;
    QSize Min;
    QRect Area;
    QRect Expected;
  } cases[] = {
      {"inside: untouched", {100, 50, 600, 400}, {}, {}, screen, {100, 50, 600, 400}},
      {"larger than the screen and centred on it: the whole area",
       {-312, -31, 1904, 861},
       {},
       {},
       screen,
       {0, 0, 1280, 800}},
      {"taller only: the height shrinks, the left edge stays",
       {40, 0, 1200, 820},
       {},
       {},
       screen,
       {40, 0, 1200, 800}},
      {"over the right and bottom edges: moved back in",
       {900, 700, 400, 300},
       {},
       {},
       screen,
       {880, 500, 400, 300}},
      {"frame counted: title bar and borders inside",
       {0, 0, 1444, 924},
       {4, 24, 4, 4},
       {},
       screen,
       {4, 24, 1272, 772}},
      {"an area below a panel and on a second screen",
       {1200, 0, 800, 600},
       {},
       {},
       QRect(1280, 30, 1024, 738),
       {1280, 30, 800, 600}},
      {"a minimum larger than the area: the top left corner stays in sight",
       {-100, -50, 1500, 900},
       {},
       {1400, 850},
       screen,
       {0, 0, 1400, 850}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitWindowIntoArea(c.Client, c.Frame, c.Min, c.Area), c.Expected) << c.Name;
}

// A frame that the window system has not told yet is taken as that of a shown window it has
// framed, else as a title bar of the style's height; a window without decorations has none.
TEST(WindowPlacement, AFrameNotToldYetIsExpectedAsTheShownWindowsOrAStyleTitleBar) {
  QWidget unshown;
  const QMargins styled = WindowFrame(&unshown);
  EXPECT_EQ(styled.top() - styled.bottom(), unshown.style()->pixelMetric(QStyle::PM_TitleBarHeight));
  EXPECT_GT(styled.top(), 15) << "room for a title bar";
  EXPECT_EQ(styled, ExpectedWindowFrame(&unshown));

  QWidget shown;
  shown.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
  const QMargins told = shown.windowHandle()->frameMargins();
  EXPECT_EQ(WindowFrame(&shown), told);
  EXPECT_EQ(WindowFrame(&unshown), told) << "as the window shown";

  QWidget frameless(nullptr, Qt::FramelessWindowHint);
  EXPECT_EQ(WindowFrame(&frameless), QMargins());
}

QRect Available() {
  return QGuiApplication::primaryScreen()->availableGeometry();
}

// The placement installed on the application for one test, with what it reported.
class WindowPlacementRule : public ::testing::Test {
 protected:
  void SetUp() override {
    FMain = std::make_unique<QWidget>();
    FMain->setWindowTitle("Main");
    FMain->show();
    FFilter = InstallWindowPlacement(
        qApp, [this] { return FMain.get(); },
        [this](const std::string& report, bool fits) {
          FReports.push_back(report);
          FFits.push_back(fits);
        });
  }
  void TearDown() override { delete FFilter; }
  std::unique_ptr<QWidget> FMain;
  QObject* FFilter = nullptr;
  std::vector<std::string> FReports;
  std::vector<bool> FFits;
};

TEST_F(WindowPlacementRule, AWindowLargerThanTheScreenOpensInsideItAndAboveTheMainWindow) {
  const QRect area = Available();
  QWidget window;
  window.setWindowTitle("Browser");
  auto* layout = new QVBoxLayout(&window);
  auto* bottom = new QPushButton("Next");
  layout->addStretch(1);
  layout->addWidget(bottom);
  window.resize(area.width() + 624, area.height() + 61);
  window.move(area.center() - window.rect().center());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(area.contains(window.frameGeometry()))
      << window.frameGeometry().x() << "," << window.frameGeometry().y();
  EXPECT_EQ(window.frameGeometry(), area) << "the whole area, its frame included";
  ASSERT_NE(window.windowHandle(), nullptr);
  EXPECT_EQ(window.windowHandle()->transientParent(), FMain->windowHandle());
  EXPECT_TRUE(ControlsOutOfSight(&window).empty());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !FReports.empty() && FReports.back().find("Browser") != std::string::npos; }, 600000));
  EXPECT_NE(FReports.back().find("0 controls out of sight"), std::string::npos) << FReports.back();
  EXPECT_TRUE(FFits.back());

  // Shown again after the user dragged it half off the screen: back inside.
  window.hide();
  window.move(area.right() - 100, area.top() + 10);
  window.show();
  EXPECT_TRUE(area.contains(window.frameGeometry()));
}

// A dialog narrower than its title opens wide enough for the whole title beside the window
// manager's buttons, unless its largest width holds it narrower.
TEST_F(WindowPlacementRule, ADialogOpensWideEnoughForItsTitle) {
  QInputDialog ask;
  ask.setWindowTitle("Analysis description");
  ask.setLabelText("Enter description:");
  ask.resize(ask.minimumSizeHint());
  const int narrow = ask.width();
  ask.show();
  ASSERT_GT(TitleWidth(&ask), narrow) << "a dialog narrower than its title";
  EXPECT_EQ(ask.width(), TitleWidth(&ask));
  EXPECT_TRUE(Available().contains(ask.frameGeometry()));

  QWidget held;
  held.setWindowTitle("A title longer than the window may grow");
  held.setMaximumWidth(120);
  held.show();
  EXPECT_EQ(held.width(), 120);
}

TEST_F(WindowPlacementRule, OwnedWindowsAndPopUpsKeepTheirOwnersAndPlaces) {
  QWidget owner;
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  QDialog dialog(&owner);
  dialog.resize(200, 100);
  dialog.show();
  ASSERT_NE(dialog.windowHandle(), nullptr);
  EXPECT_EQ(dialog.windowHandle()->transientParent(), owner.windowHandle()) << "not the main window";
  EXPECT_EQ(FMain->windowHandle()->transientParent(), nullptr) << "the main window owns none";

  // A window owned by a panel that is not shown stays above the main window instead.
  QWidget hiddenPanel;
  QWidget external(&hiddenPanel, Qt::Window);
  external.resize(200, 100);
  external.show();
  ASSERT_NE(external.windowHandle(), nullptr);
  EXPECT_EQ(external.windowHandle()->transientParent(), FMain->windowHandle());

  QMenu menu;
  menu.addAction("Entry");
  EXPECT_FALSE(IsPlacedWindow(&menu));
  EXPECT_TRUE(IsPlacedWindow(&dialog));
}

TEST_F(WindowPlacementRule, ControlsBeyondTheScreenAreOutOfSightUnlessTheyScroll) {
  const QRect area = Available();
  // A minimum taller than the screen: the button at its bottom cannot be reached.
  QWidget tall;
  tall.setWindowTitle("Tall");
  auto* layout = new QVBoxLayout(&tall);
  auto* top = new QPushButton("Start");
  auto* spacer = new QWidget;
  spacer->setMinimumHeight(area.height() + 200);
  auto* bottom = new QPushButton("Restart");
  bottom->setObjectName("Restart");
  layout->addWidget(top);
  layout->addWidget(spacer);
  layout->addWidget(bottom);
  tall.show();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !FReports.empty() && FReports.back().find("Tall") != std::string::npos; }, 600000));
  EXPECT_FALSE(FFits.back());
  EXPECT_EQ(tall.frameGeometry().topLeft(), area.topLeft()) << "its title bar in sight";
  EXPECT_FALSE(ControlsOutOfSight(&tall).empty());
  EXPECT_NE(FReports.back().find("controls out of sight: "), std::string::npos) << FReports.back();

  // The same content in a scroll area fits, and every control is reachable by scrolling.
  QWidget scrolled;
  auto* outer = new QVBoxLayout(&scrolled);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  auto* content = new QWidget;
  auto* inner = new QVBoxLayout(content);
  auto* far = new QPushButton("Far");
  auto* filler = new QWidget;
  filler->setMinimumHeight(area.height() + 200);
  inner->addWidget(filler);
  inner->addWidget(far);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  scrolled.resize(400, area.height() + 300);
  scrolled.show();
  EXPECT_TRUE(area.contains(scrolled.frameGeometry()));
  EXPECT_TRUE(ControlsOutOfSight(&scrolled).empty());
}

// A control that another widget lies over takes no click at its centre: out of sight, and the
// report names what covers it. One whose own child takes the click (a spin box's edit), one that
// lets clicks through to its parent, and one scrolled away are not covered.
TEST_F(WindowPlacementRule, AControlUnderAnotherWidgetIsOutOfSight) {
  QWidget window;
  window.setWindowTitle("Covered");
  window.resize(400, 300);
  auto* covered = new QPushButton("Apply", &window);
  covered->setGeometry(10, 10, 100, 30);
  auto* over = new QLabel("A caption laid over the button", &window);
  over->setObjectName("Caption");
  over->setGeometry(0, 15, 300, 20);
  auto* free = new QLineEdit(&window);
  free->setGeometry(10, 60, 100, 25);
  auto* passing = new QLabel("Passes clicks", &window);
  passing->setAttribute(Qt::WA_TransparentForMouseEvents);
  passing->setGeometry(0, 60, 300, 25);
  auto* scroll = new QScrollArea(&window);
  scroll->setGeometry(10, 100, 200, 150);
  auto* content = new QWidget;
  content->resize(180, 600);
  auto* far = new QPushButton("Far", content);
  far->setGeometry(10, 500, 80, 30);
  auto* farOver = new QLabel("over Far", content);
  farOver->setGeometry(0, 505, 180, 20);
  scroll->setWidget(content);
  window.show();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !FReports.empty() && FReports.back().find("Covered") != std::string::npos; }, 600000));
  EXPECT_EQ(ControlsOutOfSight(&window), std::vector<QWidget*>{covered});
  EXPECT_NE(FReports.back().find("1 controls out of sight: \"Apply\" under Caption"), std::string::npos)
      << FReports.back();

  // Raised above its cover, the button takes the click again.
  covered->raise();
  EXPECT_TRUE(ControlsOutOfSight(&window).empty());
}

}  // namespace
}  // namespace vsk
