// The check panel of the topic browser frame offscreen: the window check of a pointed-at
// control, the rows as drawn, the selected control's picture, the clipboard report and the
// project scan.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <fstream>
#include <memory>

#include "foundation/gui/ControlHint.h"
#include "help/gui/HelpCheckPanel.h"
#include "help/gui/HelpControls.h"
#include "help/gui/HelpDisplay.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/help/gui/HelpTopicFixture.h"

namespace vsk {
namespace {

class HelpCheckPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHelpFolder(Fixture.Help());
    Host = test::ShownHost(700, 700);
    ASSERT_TRUE(Host);
    Frame = new THelpControls(Host.get());
    Frame->setGeometry(Host->rect());
    Frame->show();
    Frame->SetHelpFolder(Fixture.Help());
    Frame->SetEditingEnabled(true);
    Frame->SetDetailedViewActive(true);
    Panel = Frame->CheckPanel();
  }
  void TearDown() override {
    Host.reset();
    SetHelpFolder("");
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < Panel->ListCheckResults->count(); ++i) {
      const THelpCheckItem* item = Panel->ItemOfRow(i);
      rows.push_back(Panel->ListCheckResults->item(i)->text().toStdString() +
                     (item ? " " + item->GetCheckResultAsString() : std::string()));
    }
    return rows;
  }
  test::THelpFolderFixture Fixture;
  std::unique_ptr<QWidget> Host;
  THelpControls* Frame = nullptr;
  THelpCheckPanel* Panel = nullptr;
};

TEST_F(HelpCheckPanelTest, AWindowCheckListsEveryControlWithItsResultAndPicture) {
  auto window = test::ShownHost(300, 200);
  window->setWindowTitle("Settings");
  window->setObjectName("Settings");
  auto* start = new QPushButton("Start", window.get());
  start->setObjectName("Start");
  SetControlHint(start, "Start|A");
  auto* gone = new QLabel("Gone", window.get());
  gone->setObjectName("Gone");
  gone->move(0, 40);
  SetControlHint(gone, "Gone|Missing");
  auto* hidden = new QLineEdit(window.get());
  hidden->setObjectName("Hidden");
  hidden->move(0, 80);
  hidden->setProperty("hint", "Hidden|A");  // a hint but no tool tip: not shown
  auto* bare = new QLabel("bare", window.get());
  bare->setObjectName("Bare");
  bare->move(0, 120);
  bare->setProperty("showHint", true);
  ASSERT_TRUE(Panel->isHidden());

  QHelpEvent event(QEvent::ToolTip, QPoint(1, 1), start->mapToGlobal(QPoint(1, 1)));
  QApplication::sendEvent(start, &event);
  EXPECT_EQ(Frame->HelpDisplay()->GetTitle(), "Alpha");
  ASSERT_TRUE(Panel->isVisible());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Window: Settings", "Gone [QLabel] HELP_FILE_MISSING",
                                              "Hidden [QLineEdit] CONTEXT_BUT_SHOWHINT_FALSE",
                                              "Bare [QLabel] HINT_MISSING", "Start [QPushButton] OK",
                                              // the window itself has no parent, so no window name
                                              "Window: ", "Settings [QWidget] OK"}));
  for (size_t i = 0; i < Frame->CheckedContexts().size(); ++i)
    EXPECT_FALSE(Frame->CheckedContexts()[i].ControlView().isNull());
  EXPECT_EQ(Panel->CheckResultLbl->text(), "Click on a list item");

  // A click on a row shows its result, its file and its control's picture (teal around it).
  QCoreApplication::processEvents();
  const QRect row = Panel->ListCheckResults->visualItemRect(Panel->ListCheckResults->item(1));
  QTest::mouseClick(Panel->ListCheckResults->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
  EXPECT_EQ(Panel->CheckResultLbl->text(), "HELP_FILE_MISSING");
  EXPECT_EQ(Panel->CheckFilenameLbl->text(), "Missing.dvht");
  const QImage picture = test::Grab(*Panel->CheckControlPB);
  EXPECT_GT(test::CountPixels(picture, RGBToColor(0, 128, 128)), 50);
  // The selected row is drawn on green, its mark in red.
  const QImage list = test::Grab(*Panel->ListCheckResults->viewport());
  EXPECT_GT(test::CountPixels(list, row, RGBToColor(25, 113, 40)), 100);
  EXPECT_GT(test::CountPixelsIf(list, row, [](TColor c) { return GetRValue(c) > 200 && GetGValue(c) < 80; }), 3);

  // The report of the critical findings.
  QTest::mouseClick(Panel->Button9, Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "Window: Settings\r\n"
            "  ! Gone [QLabel] missing help file for hint: Gone|Missing\r\n"
            "  ! Hidden [QLineEdit] hint <> \"\" but ShowHint is False: Hidden|A\r\n");

  // A topic opened from a link hides the panel.
  Frame->OpenNewHelpPage(Frame, nhwrSecondary, "B.dvht");
  EXPECT_TRUE(Panel->isHidden());
}

// The splitter on the panel's left edge shows with the panel and drags its width, leaving each
// side at least its minimum.
TEST_F(HelpCheckPanelTest, TheSplitterBesideThePanelDragsItsWidth) {
  QSplitter* splitter = Frame->CheckPanelSplitter();
  ASSERT_NE(splitter, nullptr);
  QSplitterHandle* handle = splitter->handle(1);
  EXPECT_TRUE(handle->isHidden());  // hidden with the panel
  auto window = test::ShownHost(300, 200);
  auto* start = new QPushButton("Start", window.get());
  SetControlHint(start, "Start|A");
  QHelpEvent event(QEvent::ToolTip, QPoint(1, 1), start->mapToGlobal(QPoint(1, 1)));
  QApplication::sendEvent(start, &event);
  ASSERT_TRUE(Panel->isVisible());
  QCoreApplication::processEvents();
  ASSERT_TRUE(handle->isVisible());
  EXPECT_EQ(Panel->width(), THelpCheckPanel::kStartWidth);
  EXPECT_EQ(handle->width(), 6);
  const auto handleRight = [&] { return handle->mapTo(Frame, QPoint(handle->width(), 0)).x(); };
  EXPECT_EQ(handleRight(), Panel->mapTo(Frame, QPoint(0, 0)).x());

  // Drags of the handle by the mouse: the panel's width after each, from where it stands.
  struct TDrag {
    int Dx;
    int Width;
  } drags[] = {{-50, THelpCheckPanel::kStartWidth + 50},
               {30, THelpCheckPanel::kStartWidth + 20},
               {400, THelpControls::kSplitterMinSize},  // not narrower than the minimum
               {-2000, Frame->width() - 6 - THelpControls::kSplitterMinSize}};
  for (const TDrag& d : drags) {
    const QPoint from = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(handle, from + QPoint(d.Dx, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->rect().center());
    EXPECT_EQ(Panel->width(), d.Width) << d.Dx;
    EXPECT_EQ(handleRight(), Panel->mapTo(Frame, QPoint(0, 0)).x()) << d.Dx;
  }

  // A topic opened from a link hides the panel, and the splitter with it.
  Frame->OpenNewHelpPage(Frame, nhwrSecondary, "B.dvht");
  QCoreApplication::processEvents();
  EXPECT_TRUE(Panel->isHidden());
  EXPECT_TRUE(handle->isHidden());
}

TEST_F(HelpCheckPanelTest, TheProjectScanFillsTheList) {
  const std::filesystem::path folder = std::filesystem::path(Fixture.Help()).parent_path().parent_path();
  std::ofstream(folder / "P.dproj") << "<Project><ItemGroup><DCCReference Include=\"F.pas\"><Form>F</Form>"
                                       "</DCCReference></ItemGroup></Project>";
  std::ofstream(folder / "F.dfm") << "inherited F: TF\r\n  inherited Panel1: TPanel\r\n    Hint = 'a|A'\r\n"
                                     "  end\r\nend\r\n";
  Panel->OnChooseProject = [&] { return (folder / "P.dproj").string(); };
  QTest::mouseClick(Panel->Button8, Qt::LeftButton);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Window:  TF", "Panel1 [ TPanel] () OK"}));
  // A cancelled dialog lists what there was.
  Panel->OnChooseProject = [] { return std::string(); };
  QTest::mouseClick(Panel->Button8, Qt::LeftButton);
  EXPECT_EQ(Rows().size(), 2u);
}

}  // namespace
}  // namespace vsk
