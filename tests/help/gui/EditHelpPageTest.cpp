// The HTML help page editor offscreen: the tree of the help folder's pages, loading and making
// pages, the preview files, "Make All" and the question before a changed source is left.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <fstream>

#include "help/HelpTopics.h"
#include "help/PageTemplate.h"
#include "help/gui/EditHelpPage.h"
#include "help/gui/HelpFrame.h"
#include "help/gui/HelpPopups.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using namespace std::chrono;

class EditHelpPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder = Temp.Path().string() + "/";
    Editor.Now = sys_days(year(2026) / 12 / 19) + hours(12);
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(Temp / name, std::ios::binary) << text; }
  std::string Read(const std::string& name) { return test::ReadFileText(Temp / name); }
  static std::string Page(const std::string& source) { return "<!--FRM" + source + "-->\r\n<html></html>"; }
  std::vector<std::string> Tree() {
    std::vector<std::string> nodes;
    for (QTreeWidgetItemIterator it(Editor.TreeView1); *it; ++it)
      nodes.push_back(std::string((*it)->parent() ? "  " : "") + (*it)->text(0).toStdString() + " " +
                      std::to_string(TEditHelpPage::ImageOf(*it)));
    std::sort(nodes.begin(), nodes.end());
    return nodes;
  }
  // The equation page "K" of the formula a + b, its parameters a and b, loaded into the shown editor.
  void ShowSumPage() {
    Write("K.html",
          Page("@TYPE Equation\r\n@DEF { a} the first\r\n@DEF { b} the second\r\n@DEF {{ a} + { b}} sum"));
    Editor.SetPath(Folder);
    Editor.SetHelpKW("K");
    Editor.LoadHint();
    Editor.resize(900, 500);
    Editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Editor, 5000));
  }
  // Where the preview's first picture stands in its viewport, scrolled into sight; empty without
  // a picture.
  QRect FirstPicture() {
    QTextBrowser& preview = *Editor.WebBrowser1;
    for (QTextBlock b = preview.document()->begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        if (!it.fragment().charFormat().isImageFormat()) continue;
        QTextCursor before(preview.document()), after(preview.document());
        before.setPosition(it.fragment().position());
        after.setPosition(it.fragment().position() + 1);
        preview.setTextCursor(before);
        preview.ensureCursorVisible();
        return QRect(QPoint(preview.cursorRect(before).left(), preview.cursorRect(before).top()),
                     QPoint(preview.cursorRect(after).left() - 1, preview.cursorRect(before).bottom()));
      }
    return {};
  }

  test::TempFolder Temp;
  std::string Folder;
  TEditHelpPage Editor;
};

TEST_F(EditHelpPageTest, TheTreeGroupsThePagesByTheirNames) {
  for (const char* name : {"A.html", "A_x.html", "B_y.html", "HelpTemplate.html", "~A.html", "A_PARAM_0.html",
                           "HelpOnHelp.html", "notes.txt"})
    Write(name, "<html></html>");
  Editor.SetHelpKW("A");
  Editor.SetPath(Folder);
  // Sorted for the comparison: groups (0) with their pages (1), A a page turned group.
  EXPECT_EQ(Tree(), (std::vector<std::string>{"  A_x 1", "  B_y 1", "  HelpOnHelp 1", "  HelpTemplate 1", "A 0",
                                              "B 0", "HelpOnHelp 0", "Templates 0"}));
  EXPECT_EQ(Editor.Edit1->text().toStdString(), Folder + "A.html");
}

TEST_F(EditHelpPageTest, SavingMakesThePageAndItsParameterPagesAndKeepsTheSourceAsSaved) {
  const std::string source = "@REV 2026/12/01\r\n@TYPE Equation\r\n@DEF { a} one\r\n@DEF { b} two\r\n@DEF {{ a} + { b}} sum";
  Write("K.html", Page(source));
  Write("L.html", Page("@REV 2020/01/01\r\n@TYPE Text\r\n@START Old"));
  Editor.SetPath(Folder);
  Editor.SetHelpKW("K");
  Editor.LoadHint();
  EXPECT_EQ(Editor.Memo2->toPlainText(), QString::fromStdString(source).replace("\r\n", "\n"));
  EXPECT_FALSE(Editor.SourceChanged());

  Editor.Memo2->appendPlainText(" and more");
  EXPECT_TRUE(Editor.SourceChanged());
  Editor.Save2Click();
  EXPECT_FALSE(Editor.SourceChanged());  // saved: no question when the page is left
  for (const char* name : {"K.html", "K_PARAM_0.html", "K_PARAM_1.html"}) {
    EXPECT_TRUE(Read(name).starts_with("<!--FRM@REV 2026/12/01")) << name;
    EXPECT_NE(Read(name).find("323C3C"), std::string::npos) << name;
  }
  EXPECT_EQ(TEditHelpPage::ImageOf(Editor.TreeView1->currentItem()), TEditHelpPage::niCurrent);

  // Another node: no question, the page of its key.
  Editor.TreeView1->setCurrentItem(Editor.TreeView1->findItems("L", Qt::MatchExactly)[0]);
  EXPECT_EQ(Editor.HelpKW(), "L");
  EXPECT_NE(Editor.Memo2->toPlainText().indexOf("@START Old"), -1);

  // A changed source asks before another node is shown; Yes makes the page first.
  Editor.Memo2->appendPlainText(" changed");
  QTreeWidgetItem* l = Editor.TreeView1->currentItem();
  test::WhenModalShown([](QWidget* box) { static_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click(); });
  Editor.TreeView1->setCurrentItem(Editor.TreeView1->findItems("K", Qt::MatchExactly)[0]);
  EXPECT_NE(Read("L.html").find("Old\n changed"), std::string::npos);
  EXPECT_EQ(TEditHelpPage::ImageOf(l), TEditHelpPage::niOutdated);
  EXPECT_EQ(Editor.HelpKW(), "K");

  // A key without a page shows no source of another.
  Editor.SetHelpKW("New");
  Editor.LoadHint();
  EXPECT_TRUE(Editor.Memo2->toPlainText().isEmpty());
  EXPECT_FALSE(Editor.SourceChanged());
}

TEST_F(EditHelpPageTest, MakeAllMakesEveryPageAndSkipsTheGroups) {
  Write("A.html", Page("@REV 2026/12/10 ToDo\r\n@TYPE Text\r\n@START a"));
  Write("A_x.html", Page("@REV 2020/01/01\r\n@TYPE Text\r\n@START x"));
  Write("B_y.html", Page("@REV 2026/12/10\r\n@TYPE Text\r\n@START y"));
  Editor.SetPath(Folder);
  Editor.MakeAllClick();
  EXPECT_EQ(Tree(), (std::vector<std::string>{"  A_x 3", "  B_y 2", "A 4", "B 0"}));
  EXPECT_FALSE(std::filesystem::exists(Temp / "B.html"));  // no page was made for the group
  EXPECT_NE(Read("A_x.html").find("80803C"), std::string::npos);
  EXPECT_NE(Read("A.html").find("803C3C"), std::string::npos);
  EXPECT_NE(Read("B_y.html").find("@START y"), std::string::npos);
}

TEST_F(EditHelpPageTest, RevisionTagsAndThePreviewFiles) {
  Write("K.html", Page("@TYPE Equation\r\n@DEF { a} one\r\n@DEF { b} main"));
  Editor.SetPath(Folder);
  Editor.SetHelpKW("K");
  Editor.LoadHint();
  Editor.AddRevisionTag(true);
  EXPECT_TRUE(Editor.Memo2->toPlainText().startsWith("@REV 2026/12/19 TODO\n"));
  EXPECT_NE(Read("~K.html").find("803C3C"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(Temp / "~K_PARAM_0.html"));
  EXPECT_NE(Editor.Memo1->toPlainText().indexOf("803C3C"), -1);
  EXPECT_TRUE(Editor.SourceChanged());

  // Leaving the changed source asks; Cancel keeps the window open, No closes it unsaved.
  test::WhenModalShown([](QWidget* box) {
    EXPECT_EQ(static_cast<QMessageBox*>(box)->text(), "Save changes?");
    static_cast<QMessageBox*>(box)->button(QMessageBox::Cancel)->click();
  });
  Editor.show();
  EXPECT_FALSE(Editor.close());
  test::WhenModalShown([](QWidget* box) { static_cast<QMessageBox*>(box)->button(QMessageBox::No)->click(); });
  EXPECT_TRUE(Editor.close());
  EXPECT_EQ(Read("K.html").find("@REV"), std::string::npos);  // not saved
}

// The preview shows a formula as its picture, not as its bare glyphs: the page's text keeps only
// the annotation, and the glyphs are drawn where the picture stands.
TEST_F(EditHelpPageTest, ThePreviewShowsTheFormulaAsItsPicture) {
  ASSERT_NO_FATAL_FAILURE(ShowSumPage());
  Editor.UpdatePreview();
  QTextBrowser* preview = Editor.WebBrowser1;
  EXPECT_EQ(preview->toPlainText().remove(QChar::ObjectReplacementCharacter).simplified(), "sum");
  const QRect place = FirstPicture();
  ASSERT_GT(place.width(), 20) << preview->toHtml().toStdString();
  const QImage shot = preview->viewport()->grab().toImage();
  int drawn = 0;
  for (int y = place.top(); y <= place.bottom(); ++y)
    for (int x = place.left(); x <= place.right(); ++x) drawn += qGray(shot.pixel(x, y)) < 100;
  EXPECT_GT(drawn, 20) << "the formula's glyphs are not drawn in its place";
}

// The preview's link under the mouse: over a parameter of the main formula the parameter pop-up
// shows that parameter's preview page, 10 pixels from the pointer towards the middle of the
// screen; off the link it goes.
TEST_F(EditHelpPageTest, AParameterLinkUnderTheMouseShowsItsPreviewPageBesideThePointer) {
  if (!PopupDisplay()) {
    // An earlier test of this program destroyed the program's pop-up, which is never made again:
    // the test runs alone in a fresh process of the program.
    ASSERT_FALSE(qEnvironmentVariableIsSet("VSK_EDITHELP_CHILD"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VSK_EDITHELP_CHILD", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    child.start(QCoreApplication::applicationFilePath(),
                {QString("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
    ASSERT_TRUE(child.waitForFinished(600000));
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    return;
  }
  SetHelpFolder(Folder);
  ASSERT_NO_FATAL_FAILURE(ShowSumPage());
  // "View" > "Update" by the mouse.
  auto* bar = Editor.findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  QAction* view = nullptr;
  for (QAction* a : bar->actions())
    if (a->text() == "View") view = a;
  ASSERT_NE(view, nullptr);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(view).center());
  QMenu* menu = view->menu();
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 600000));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[0]).center());
  ASSERT_TRUE(std::filesystem::exists(Temp / "~K_PARAM_1.html"));
  Write("~K_PARAM_1.html", "<p>the second parameter</p>");  // a page the pop-up's text shows plainly

  // Where the preview's picture of the formula shows parameter 1: found with the mouse along the
  // picture's rows, as the first place where the pop-up shows that parameter's page.
  QTextBrowser* preview = Editor.WebBrowser1;
  const QRect picture = FirstPicture();
  ASSERT_FALSE(picture.isEmpty()) << preview->toHtml().toStdString();
  TPopupDisplay* popup = PopupDisplay();
  ASSERT_NE(popup, nullptr);
  QPoint found(-1, -1);
  for (int y = picture.top(); y <= picture.bottom() && found.x() < 0; y += 2)
    for (int x = picture.left(); x <= picture.right(); x += 2) {
      QTest::mouseMove(preview->viewport(), QPoint(x, y));
      if (popup->isVisible() && popup->WebBrowser1->toPlainText() == "the second parameter") {
        found = QPoint(x, y);
        break;
      }
    }
  ASSERT_GE(found.x(), 0) << "no place of the picture " << picture.width() << " x " << picture.height()
                          << " shows parameter 1";
  const auto linkPoint = [&] { return found; };
  const QPoint off(preview->viewport()->width() - 3, preview->viewport()->height() - 3);
  QTest::mouseMove(preview->viewport(), off);
  ASSERT_FALSE(popup->isVisible());

  // Two places of the editor: the link in the upper left and in the lower right of the screen.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  for (const bool lowerRight : {false, true}) {
    const QPoint target = lowerRight ? screen.center() + QPoint(50, 50) : screen.topLeft() + QPoint(100, 100);
    Editor.move(Editor.pos() + target - preview->viewport()->mapToGlobal(linkPoint()));
    QCoreApplication::processEvents();
    QTest::mouseMove(preview->viewport(), off);
    QTest::mouseMove(preview->viewport(), linkPoint());
    ASSERT_TRUE(popup->isVisible()) << lowerRight;
    EXPECT_EQ(popup->WebBrowser1->toPlainText(), "the second parameter");
    const QPoint mouse = preview->viewport()->mapToGlobal(linkPoint());
    ASSERT_LT((mouse - target).manhattanLength(), 20);  // the window's place is the window system's
    const QRect frame = popup->geometry();
    if (lowerRight) {
      EXPECT_EQ(frame.right() + 1, mouse.x() - 10);
      EXPECT_EQ(frame.bottom() + 1, mouse.y() - 10);
    } else {
      EXPECT_EQ(frame.topLeft(), mouse + QPoint(10, 10));
    }
    // Off the link the pop-up goes.
    QTest::mouseMove(preview->viewport(), off);
    EXPECT_FALSE(popup->isVisible()) << lowerRight;
  }
  SetHelpFolder("");
}

TEST_F(EditHelpPageTest, TheHelpFrameOpensTheEditorForItsKey) {
  Write("Key.html", Page("@TYPE Text\r\n@START The key's page"));
  SetHelpFolder(Folder);
  auto host = test::ShownHost(400, 200);
  auto* frame = new THelpFrame(host.get());
  frame->resize(400, 200);
  frame->SetHint("Key");
  QPushButton* button = frame->EditButton();
  ASSERT_TRUE(button->isHidden());  // no control of the program shows it
  button->show();
  EXPECT_EQ(button->geometry(), QRect(7, 7, 30, 10));
  EXPECT_EQ(button->text(), QString::fromUtf8("\u00B7\u00B7\u00B7"));
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(button, &enter);
  EXPECT_EQ(button->text(), "Edit");
  EXPECT_EQ(button->height(), 25);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(button, &leave);
  EXPECT_EQ(button->height(), 10);

  std::string key, source;
  test::WhenModalShown([&](QWidget* dialog) {
    auto* editor = qobject_cast<TEditHelpPage*>(dialog);
    ASSERT_TRUE(editor);
    key = editor->HelpKW();
    source = editor->Memo2->toPlainText().toStdString();
    editor->reject();
  });
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(key, "Key");
  EXPECT_EQ(source, "@TYPE Text\n@START The key's page");
  EXPECT_TRUE(frame->isVisible());
  SetHelpFolder("");
}

}  // namespace
}  // namespace vsk
