// The help windows offscreen: the help action of the help-info buttons, where links of the main
// window open (tabs of the last active secondary window, new windows), the title search and
// closing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <memory>

#include "help/HelpInfoButtons.h"
#include "help/gui/HelpDisplay.h"
#include "help/gui/HelpFrame.h"
#include "help/gui/HelpViewer.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/help/gui/HelpTopicFixture.h"

namespace vsk {
namespace {

// A title icon: a toggle button with its help-info notifier.
struct TTitleIcon {
  explicit TTitleIcon(QWidget* parent) : Button(new QToolButton(parent)), Notifier(HelpInfoButtons().New()) {
    Button->setCheckable(true);
    Notifier->SetOnNotifyUp([this](THelpInfoButtonNotifier*) { Button->setChecked(false); });
    Notifier->SetOnReadDown([this] { return Button->isChecked(); });
    Notifier->SetOnWriteDown([this](bool down) { Button->setChecked(down); });
  }
  ~TTitleIcon() { HelpInfoButtons().Remove(Notifier.get()); }
  // A click as the navigation's icons take it, then the help action.
  void Click() {
    QTest::mouseClick(Button, Qt::LeftButton);
    Notifier->CallHelp(Button);
  }
  QToolButton* Button;
  std::unique_ptr<THelpInfoButtonNotifier> Notifier;
};

class HelpViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallHelpViewerAction();
    SetHelpFolder(Fixture.Help());
    MainForm = test::ShownHost(400, 300);
    ASSERT_TRUE(MainForm);
    SetHelpMainForm(MainForm.get());
  }
  void TearDown() override {
    for (THelpViewer* v : HelpWindows()) delete v;
    SetHelpMainForm(nullptr);
    SetHelpFolder("");
  }
  static std::vector<THelpViewer*> Secondaries() {
    std::vector<THelpViewer*> found;
    for (THelpViewer* v : HelpWindows())
      if (v->IsSecondaryHelpWindow()) found.push_back(v);
    return found;
  }
  static std::string Title(THelpControls* frame) { return frame->HelpDisplay()->GetTitle(); }
  // The main help window, opened through a title icon of the main form.
  THelpViewer* OpenMain() {
    Icon = std::make_unique<TTitleIcon>(MainForm.get());
    Icon->Click();
    if (MainHelpViewer()) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(MainHelpViewer()));
    }
    return MainHelpViewer();
  }

  test::THelpFolderFixture Fixture;
  std::unique_ptr<QWidget> MainForm;
  std::unique_ptr<TTitleIcon> Icon;
};

// Windows and a frame of their own classes (none declares a meta-object), as the program's are.
class TAcquisitionWin : public QWidget {};
class TSettingsPanel : public QWidget {
 public:
  explicit TSettingsPanel(QWidget* parent) : QWidget(parent) {}
};
class TUntopicalWin : public QWidget {};

// F1 in a window opens the main help window on the topic of the window's class, or of the frame
// around the focus when it has one, or the start topic; pressed again it stays one window.
TEST_F(HelpViewerTest, F1OpensTheHelpOfTheWindowInFront) {
  Fixture.Write("TAcquisitionWin.dvht", test::TopicText("Text", "Acquisition window", "Text"));
  Fixture.Write("TSettingsPanel.dvht", test::TopicText("Text", "Settings panel", "Text"));
  const struct {
    const char* What;
    bool InPanel;
    bool Topical;
    std::string Title;
  } cases[] = {
      {"the window's topic", false, true, "Acquisition window"},
      {"the topic of the frame around the focus", true, true, "Settings panel"},
      {"a window without a topic: the start", false, false, "Start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<QWidget> window(c.Topical ? static_cast<QWidget*>(new TAcquisitionWin)
                                              : static_cast<QWidget*>(new TUntopicalWin));
    auto* column = new QVBoxLayout(window.get());
    auto* outside = new QLineEdit(window.get());
    auto* panel = new TSettingsPanel(window.get());
    auto* inside = new QLineEdit(panel);
    (new QVBoxLayout(panel))->addWidget(inside);
    column->addWidget(outside);
    column->addWidget(panel);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QLineEdit* focus = c.InPanel ? inside : outside;
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_F1);
    ASSERT_TRUE(MainHelpViewer());
    EXPECT_TRUE(MainHelpViewer()->isVisible());
    EXPECT_EQ(Title(MainHelpViewer()->HelpControls1), c.Title);
    EXPECT_EQ(HelpWindows().size(), 1u);
    MainHelpViewer()->hide();
  }
}

// A hint "short|key" shows its short part as the tool-tip, and the help frame still reads the key.
TEST_F(HelpViewerTest, ATooltipShowsTheShortHintOnly) {
  auto* button = new QToolButton(MainForm.get());
  button->setToolTip("Switches between the image and the region|OfflineImageAnalysis_PageControl");
  button->show();
  InstallShortHintFilter();
  const QPoint at = button->rect().center();
  QHelpEvent tip(QEvent::ToolTip, at, button->mapToGlobal(at));
  QApplication::sendEvent(button, &tip);
  ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 600000));
  EXPECT_EQ(QToolTip::text().toStdString(), "Switches between the image and the region");
  QToolTip::hideText();
}

TEST_F(HelpViewerTest, TheHelpActionShowsAndHidesTheHelpWindowsAndReleasesTheOtherButtons) {
  TTitleIcon other(MainForm.get());
  other.Button->setChecked(true);
  TTitleIcon icon(MainForm.get());
  ASSERT_FALSE(MainHelpViewer());

  icon.Click();
  THelpViewer* main = MainHelpViewer();
  ASSERT_TRUE(main);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
  EXPECT_TRUE(main->isVisible());
  EXPECT_TRUE(main->DetailedViewActive());
  EXPECT_TRUE(main->HelpControls1->DetailedViewActive());
  EXPECT_EQ(main->HelpScopeHandle(), nullptr);  // the main form: the whole application
  EXPECT_FALSE(main->IsSecondaryHelpWindow());
  EXPECT_FALSE(main->SearchPanel->isVisible());
  EXPECT_EQ(main->HelpFolder(), Fixture.Help());
  EXPECT_EQ(Title(main->HelpControls1), "Start");
  EXPECT_TRUE(icon.Button->isChecked());
  EXPECT_FALSE(other.Button->isChecked());

  // A secondary window is shown and hidden with the main one.
  ASSERT_TRUE(test::ClickLink(*main->HelpControls1, "A.dvht"));
  ASSERT_EQ(Secondaries().size(), 1u);
  THelpViewer* secondary = Secondaries()[0];

  other.Button->setChecked(true);
  icon.Click();  // released
  EXPECT_FALSE(main->isVisible());
  EXPECT_FALSE(secondary->isVisible());
  EXPECT_FALSE(main->DetailedViewActive());
  EXPECT_FALSE(icon.Button->isChecked());
  EXPECT_FALSE(other.Button->isChecked());

  icon.Click();
  EXPECT_EQ(MainHelpViewer(), main);  // made once
  EXPECT_TRUE(main->isVisible());
  EXPECT_TRUE(secondary->isVisible());
}

TEST_F(HelpViewerTest, AButtonOnAnotherWindowLimitsTheDetailedViewToIt) {
  auto tool = test::ShownHost(200, 150);
  auto* panel = new QWidget(tool.get());
  TTitleIcon icon(panel);
  icon.Click();
  EXPECT_EQ(MainHelpViewer()->HelpScopeHandle(), tool.get());
  EXPECT_EQ(MainHelpViewer()->HelpControls1->HelpScopeHandle(), tool.get());
  icon.Click();
  TTitleIcon onMain(MainForm.get());
  onMain.Click();
  EXPECT_EQ(MainHelpViewer()->HelpScopeHandle(), nullptr);
}

TEST_F(HelpViewerTest, LinksOfTheMainWindowOpenInTabsOfTheLastActiveSecondaryWindow) {
  THelpViewer* main = OpenMain();
  ASSERT_TRUE(main);
  THelpControls* frame = main->HelpControls1;

  // The first link makes a secondary window, which shows its search panel and the link.
  ASSERT_TRUE(test::ClickLink(*frame, "A.dvht"));
  ASSERT_EQ(Secondaries().size(), 1u);
  THelpViewer* first = Secondaries()[0];
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(first->SearchPanel->isVisible());
  EXPECT_EQ(Title(first->ActiveHelpControls()), "Alpha");
  EXPECT_EQ(first->ActiveHelpControls()->History().Entries().front(), Fixture.Help() + "GettingStartedSearch.dvht");
  EXPECT_EQ(Title(frame), "Start");  // the main window keeps its topic

  // A plain click and a Ctrl-click: new tabs in that window.
  ASSERT_TRUE(test::ClickLink(*frame, "B.dvht#end"));
  ASSERT_TRUE(test::ClickLink(*frame, "A.dvht", Qt::ControlModifier));
  ASSERT_EQ(Secondaries().size(), 1u);
  ASSERT_TRUE(first->PageControl1->isVisible());
  ASSERT_EQ(first->PageControl1->count(), 3);
  EXPECT_EQ(first->PageControl1->tabText(0), "Alpha");
  EXPECT_EQ(first->PageControl1->tabText(1), "Beta");
  EXPECT_EQ(first->PageControl1->tabText(2), "Alpha");
  EXPECT_EQ(first->PageControl1->currentIndex(), 2);
  EXPECT_EQ(first->HelpControls1->parentWidget(), first->DefaultTab);

  // Shift-click: a new window, which is then the last active one.
  ASSERT_TRUE(test::ClickLink(*frame, "B.dvht#end", Qt::ShiftModifier));
  ASSERT_EQ(Secondaries().size(), 2u);
  THelpViewer* second = Secondaries()[1];
  EXPECT_EQ(Title(second->ActiveHelpControls()), "Beta");
  // Activation order: the window activated last gets the links.
  for (THelpViewer* activate : {first, second, first}) {
    activate->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(activate));
  }
  EXPECT_EQ(GetLastActive(), first);
  EXPECT_EQ(first->ActiveOrder(), 0);
  EXPECT_GT(second->ActiveOrder(), 0);
  ASSERT_TRUE(test::ClickLink(*frame, "A.dvht"));
  EXPECT_EQ(first->PageControl1->count(), 4);
  EXPECT_EQ(second->PageControl1->isVisible(), false);

  // In a secondary window, a plain click stays in its tab and a Ctrl-click opens one there.
  THelpControls* tab = first->ActiveHelpControls();
  ASSERT_TRUE(test::ClickLink(*tab, "B.dvht"));
  EXPECT_EQ(first->ActiveHelpControls(), tab);
  EXPECT_EQ(Title(tab), "Beta");
  EXPECT_EQ(first->PageControl1->tabText(first->PageControl1->currentIndex()), "Beta");
}

TEST_F(HelpViewerTest, TheTitleSearchListsMatchingTopicsAndOpensThem) {
  THelpViewer* main = OpenMain();
  // The search button of the main window's display brings up a secondary window.
  QTest::mouseClick(main->HelpControls1->HelpDisplay()->SearchButton(), Qt::LeftButton);
  ASSERT_EQ(Secondaries().size(), 1u);
  THelpViewer* window = Secondaries()[0];
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

  // Enter in the edit field searches, and the key goes no further.
  QTest::keyClicks(window->FindEdit, "alPHA");
  QTest::keyClick(window->FindEdit, Qt::Key_Return);
  std::vector<std::string> titles;
  for (int i = 0; i < window->SearchLB->count(); ++i) titles.push_back(window->SearchLB->item(i)->text().toStdString());
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "Gamma of alpha"}));  // not the control topic
  EXPECT_EQ(window->FoundNames().size(), 2u);

  // The Find button, an empty text: every title but the control topic's.
  window->FindEdit->clear();
  QTest::mouseClick(window->FindButton, Qt::LeftButton);
  EXPECT_EQ(window->SearchLB->count(), 5);

  // A pressed result opens in the active frame; with Ctrl in a new tab.
  window->FindEdit->setText("Beta");
  QTest::mouseClick(window->FindButton, Qt::LeftButton);
  ASSERT_EQ(window->SearchLB->count(), 1);
  const QPoint row = window->SearchLB->visualItemRect(window->SearchLB->item(0)).center();
  QTest::mouseClick(window->SearchLB->viewport(), Qt::LeftButton, Qt::NoModifier, row);
  EXPECT_EQ(Title(window->ActiveHelpControls()), "Beta");
  EXPECT_FALSE(window->PageControl1->isVisible());
  QTest::mouseClick(window->SearchLB->viewport(), Qt::LeftButton, Qt::ControlModifier, row);
  EXPECT_EQ(window->PageControl1->count(), 2);
  EXPECT_EQ(Title(window->ActiveHelpControls()), "Beta");

  QCoreApplication::processEvents();
  test::SaveRender(test::Grab(*window), "help_viewer_search");

  // The layout of the search row: the button as high as the edit field, 4 pixels inside.
  window->Panel11->resize(200, window->Panel11->height());
  QCoreApplication::processEvents();
  EXPECT_EQ(window->FindButton->height(), window->FindEdit->height());
  EXPECT_EQ(window->FindButton->geometry().right() + 1, window->Panel11->width() - 4);
  EXPECT_EQ(window->FindEdit->geometry().right() + 1, window->FindButton->x() - 4);
  EXPECT_EQ(window->Panel11->height(), window->FindEdit->height() + 4);
}

TEST_F(HelpViewerTest, ClosingFreesSecondaryWindowsAndReleasesTheButtons) {
  THelpViewer* main = OpenMain();
  ASSERT_TRUE(test::ClickLink(*main->HelpControls1, "A.dvht"));
  ASSERT_TRUE(test::ClickLink(*main->HelpControls1, "B.dvht#end", Qt::ShiftModifier));
  ASSERT_EQ(Secondaries().size(), 2u);
  QPointer<THelpViewer> secondary = Secondaries()[0];

  // The display's close button: secondary windows go, the main one hides, the buttons are up.
  QTest::mouseClick(secondary->ActiveHelpControls()->HelpDisplay()->CloseAllButton(), Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Secondaries().empty());
  EXPECT_FALSE(secondary);
  EXPECT_EQ(MainHelpViewer(), main);
  EXPECT_FALSE(main->isVisible());
  EXPECT_FALSE(Icon->Button->isChecked());

  // Closing the main window with the detailed view on releases the buttons and ends the view.
  Icon->Click();
  ASSERT_TRUE(main->DetailedViewActive());
  main->close();
  EXPECT_EQ(MainHelpViewer(), main);
  EXPECT_FALSE(main->isVisible());
  EXPECT_FALSE(main->DetailedViewActive());
  EXPECT_FALSE(Icon->Button->isChecked());
}

}  // namespace
}  // namespace vsk
