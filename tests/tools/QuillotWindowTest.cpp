// The log viewer's window on the offscreen platform: long files with the skip marker, the colours
// of lines as pixels, the live follow, dropped files and the settings kept at the end.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/registry/Registry.h"
#include "tests/platform/TempFolder.h"
#include "tests/tools/LibraryLog.h"
#include "tools/quillot/gui/LogMainWin.h"

namespace vsk::quillot {
namespace {

using test::FileLines;
using test::TLogLine;
using test::WriteLines;

// Drives the viewer's main window through its widgets, by clicks, keys and direct calls, and
// compares row texts, pixels and stored values. One long library log serves the whole suite, while
// each case has its own settings folder, so nothing saved by one case reaches the next. Cases that
// depend on saved choices write the registry key before they construct the window. The hooks
// AskLastLines and ShowMessage take the place of the questions and messages to the user, and are
// set before the load that needs them.
class QuillotWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Folder = new test::TempFolder;
    Log = Folder->Path() / "run.dvlog";
    test::WriteLibraryLog(Log, {{"GUI", "Test GUI"}}, [](const auto& log) {
      // Errors and infos alternate, so a few neighbouring rows are enough to see both colours.
      for (int i = 0; i < 12000; ++i)
        log(TLogLine{"GUI", i % 2 ? lsError : lsInfo, "entry " + std::to_string(i)});
    });
  }
  static void TearDownTestSuite() { delete Folder; }
  void SetUp() override {
    // Must run before a case opens the registry or builds a window, since both are meant to use
    // this case's folder.
    Config = std::make_unique<test::ScopedEnv>("XDG_CONFIG_HOME", ConfigFolder.Path().c_str());
  }

  // Reads the row's background near its right edge, clear of the short texts. visualRect is in
  // viewport coordinates, so the viewport is what gets grabbed, and the row must be scrolled into
  // view.
  static QColor RowColour(TLFWMainWin& w, int row) {
    const QRect r = w.MainView()->visualRect(w.MainView()->model()->index(row, 0));
    const QImage img = w.MainView()->viewport()->grab().toImage();
    return img.pixelColor(r.right() - 2, r.center().y());
  }
  // Setting the state on the item emits the list's change signal, as a user's click would, so the
  // window reacts without a mouse position being needed.
  static void Check(QListWidget* list, int row, bool on) {
    list->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }

  static inline test::TempFolder* Folder = nullptr;
  static inline std::filesystem::path Log;
  // Declared before Config, so the variable is put back before the folder it names goes away.
  test::TempFolder ConfigFolder;
  std::unique_ptr<test::ScopedEnv> Config;
};

TEST_F(QuillotWindowTest, WithoutASavedSourceListEverySourceShows) {
  TLFWMainWin w;
  // No answer means the whole file is loaded, without a skip marker.
  w.AskLastLines = [](size_t) { return std::optional<int64_t>(); };
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.LoadLogFile(QString::fromStdString(Log.string()));
  // Without this check the loop below would pass on an empty list.
  ASSERT_GT(w.IDsToShow()->count(), 0);
  for (int i = 0; i < w.IDsToShow()->count(); ++i)
    EXPECT_EQ(w.IDsToShow()->item(i)->checkState(), Qt::Checked)
        << w.IDsToShow()->item(i)->text().toStdString();
  // At least, because the library's own messages show as well.
  EXPECT_GE(w.MainView()->model()->rowCount(), 12000) << "every entry of the file";
  if (const char* folder = std::getenv("VSK_SAVE_RENDERS"))
    w.grab().save(QString(folder) + "/QuillotFirstStart.png");
}

TEST_F(QuillotWindowTest, ALongFileShowsOnlyItsSkipMarkerUntilSourcesAreChecked) {
  {
    // The key is closed at the end of the block, before the window is built. Live and Auto Scroll
    // are off, so no timer and no jump to the last line disturbs the rows under test.
    const auto key = RegistryKey::OpenWrite(rrCurrentUser, "Software\\Dravelund\\Quillot");
    key->WriteInteger("Live", 0);
    key->WriteInteger("AutoScroll", 0);
    // Each identifier ends with a semicolon. GUI is not in the list and so starts unchecked.
    key->WriteString("IDs", "DB;");
  }
  TLFWMainWin w;
  w.resize(864, 506);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  size_t asked = 0;
  // Answering 1000 loads the head of the file, the marker and the last 1000 lines.
  w.AskLastLines = [&](size_t n) -> std::optional<int64_t> {
    asked = n;
    return 1000;
  };
  w.LoadLogFile(QString::fromStdString(Log.string()));
  // The question counts all lines of the file, so header and source lines come on top of the
  // 12,000 entries.
  EXPECT_GT(asked, 12000u);
  EXPECT_TRUE(w.LogFilePath()->text().startsWith("run.dvlog started at "));
  // The saved source list leaves GUI unchecked: only the marker shows.
  ASSERT_EQ(w.MainView()->model()->rowCount(), 1);
  EXPECT_TRUE(w.View().LineText(0).endsWith(" Entries"));
  EXPECT_EQ(RowColour(w, 0), QColor(12, 255, 255));
  // The click selects the row, which changes its background from the plain to the darker colour.
  QTest::mouseClick(w.MainView()->viewport(), Qt::LeftButton, {},
                    w.MainView()->visualRect(w.MainView()->model()->index(0, 0)).center());
  EXPECT_EQ(RowColour(w, 0), QColor(0, 207, 207)) << "darker per channel, without borrowing";
  // Checking the source refreshes the view: errors and infos on their colours.
  const int gui = [&] {
    // Found by its text, "description(identifier)", since the library lists sources of its own
    // beside it; -1 stops the case at the check below.
    for (int i = 0; i < w.IDsToShow()->count(); ++i)
      if (w.IDsToShow()->item(i)->text() == "Test GUI(GUI)") return i;
    return -1;
  }();
  ASSERT_GE(gui, 0);
  Check(w.IDsToShow(), gui, true);
  EXPECT_GT(w.MainView()->model()->rowCount(), 1000);
  // A selected row is painted darker and would match neither colour. Scrolling to the top brings
  // the first eight rows into view, and the events are processed so the picture shows the new
  // state.
  w.MainView()->clearSelection();
  w.MainView()->setCurrentIndex({});
  w.MainView()->scrollToTop();
  QApplication::processEvents();
  std::vector<QColor> seen;
  // Eight rows leave room for the marker or other lines before the alternating entries; only the
  // presence of both colours is checked, not their rows.
  for (int row = 0; row < 8; ++row) seen.push_back(RowColour(w, row));
  EXPECT_NE(std::find(seen.begin(), seen.end(), QColor(255, 192, 192)), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), QColor(240, 240, 240)), seen.end());
  // Errors off.
  Check(w.LevelToShow(), 0, false);
  for (size_t i = 0; i < w.View().Lines().size(); ++i) EXPECT_NE(w.View().LineMsg(i).Level, -2);
}

TEST_F(QuillotWindowTest, LiveShowsAppendedLinesSoonAndRefillsAfterATruncation) {
  const auto file = Folder->Path() / "live.dvlog";
  const std::vector<std::string> lines = FileLines(Log);
  WriteLines(file, {lines[0], lines[1], "10;5;GUI;0;first entry"});
  {
    const auto key = RegistryKey::OpenWrite(rrCurrentUser, "Software\\Dravelund\\Quillot");
    key->WriteInteger("Live", 0);
    key->WriteInteger("AutoScroll", 0);
    // Written in lower case on purpose: the saved identifiers must find GUI regardless of case.
    key->WriteString("IDs", "gui;");
  }
  TLFWMainWin w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.LoadLogFile(QString::fromStdString(file.string()));
  // Measured, not assumed, because the copied second line may or may not give a row.
  const int before = w.MainView()->model()->rowCount();
  EXPECT_GT(before, 0) << "the saved source list checks GUI, in any case";
  w.AutoScroll()->setChecked(true);
  // Clicks near the left edge, where the check box itself is drawn.
  QTest::mouseClick(w.IsLive(), Qt::LeftButton, {}, QPoint(5, w.IsLive()->height() / 2));
  ASSERT_TRUE(w.IsLive()->isChecked());
  ASSERT_TRUE(w.Timer1()->isActive());
  WriteLines(file, {"900000;5;GUI;0;appended one", "900001;5;GUI;-1;appended two"}, true);
  const auto start = std::chrono::steady_clock::now();
  // qWaitFor keeps the event loop running, without which the window's timer could not fire. It
  // returns as soon as the rows are there; the ten minutes are only the limit for a loaded
  // machine.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.MainView()->model()->rowCount() == before + 2; }, 600000));
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("appended lines shown after %d ms\n", static_cast<int>(took.count()));
  // Rows count from 0, so before + 1 is the last of before + 2 rows.
  EXPECT_EQ(w.CurrentLine(), before + 1) << "Auto Scroll makes the last line current";
  EXPECT_EQ(w.View().LineText(static_cast<size_t>(before + 1)).toStdString(),
            "   00:15:00.001 | appended two");
  // Without the append flag the file is cut and written anew, shorter than before, so the old rows
  // must go and one remain.
  WriteLines(file, {lines[0], "1;5;GUI;0;anew"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.MainView()->model()->rowCount() == 1; }, 600000));
  EXPECT_TRUE(w.View().LineText(0).endsWith("anew"));
}

TEST_F(QuillotWindowTest, DroppedLogFilesLoadInAnyCaseOthersAreIgnored) {
  const auto upper = Folder->Path() / "COPY.DVLOG";
  const auto other = Folder->Path() / "copy.txt";
  std::filesystem::copy_file(Log, upper, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(Log, other, std::filesystem::copy_options::overwrite_existing);
  TLFWMainWin w;
  w.AskLastLines = [](size_t) { return std::optional<int64_t>(); };
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  auto drop = [&](const std::filesystem::path& p) {
    w.DropFiles({QUrl::fromLocalFile(QString::fromStdString(p.string()))});
  };
  // The refused file comes first, while the label still has its starting text; after a successful
  // load, being ignored would look different.
  drop(other);
  EXPECT_EQ(w.LogFilePath()->text(), "<no file loaded>");
  drop(upper);
  EXPECT_TRUE(w.LogFilePath()->text().startsWith("COPY.DVLOG started at "));
  EXPECT_GT(w.Document().Messages().size(), 12000u);
}

TEST_F(QuillotWindowTest, AFileThatIsNoLogIsReportedAndLeavesNothingLoaded) {
  const auto bad = Folder->Path() / "bad.dvlog";
  // The literal is in two parts because a hex escape takes in every hex digit that follows, and
  // the D of "DVDCLog" is one.
  std::ofstream(bad, std::ios::binary) << "\xEF\xBB\xBF"
                                          "DVDCLog;x;y\r\n";
  TLFWMainWin w;
  QString shown;
  w.ShowMessage = [&](const QString& t) { shown = t; };
  w.AskLastLines = [](size_t) { return std::optional<int64_t>(); };
  // A good log is loaded first, so the empty lists and label show that the refused file cleared
  // it.
  w.LoadLogFile(QString::fromStdString(Log.string()));
  w.LoadLogFile(QString::fromStdString(bad.string()));
  EXPECT_EQ(shown, "Not a DV Device Control Log File");
  EXPECT_EQ(w.MainView()->model()->rowCount(), 0);
  EXPECT_EQ(w.IDsToShow()->count(), 0);
  EXPECT_TRUE(w.LogFilePath()->text().isEmpty());
}

TEST_F(QuillotWindowTest, TheCheckedSourcesAndChoicesAreSavedAtTheEnd) {
  {
    // The window lives in this block because it saves its choices when it is destroyed; the key is
    // read only afterwards.
    TLFWMainWin w;
    w.AskLastLines = [](size_t) { return std::optional<int64_t>(); };
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.LoadLogFile(QString::fromStdString(Log.string()));
    // Leaves exactly GUI and DB checked, whatever else the library lists.
    for (int i = 0; i < w.IDsToShow()->count(); ++i)
      Check(w.IDsToShow(), i,
            w.IDsToShow()->item(i)->text().endsWith("(GUI)") ||
                w.IDsToShow()->item(i)->text().endsWith("(DB)"));
    // Row 2 is the identifier column; the thread column stays off, and both are checked below.
    Check(w.ColumnsToShow(), 2, true);
    w.LineLimit()->setValue(77);
  }
  const auto key = RegistryKey::OpenRead(rrCurrentUser, "Software\\Dravelund\\Quillot");
  ASSERT_TRUE(key);
  // Each fallback differs from the expected value, so a missing entry fails the check instead of
  // passing by chance.
  EXPECT_EQ(key->ReadString("IDs").value_or("?"), "DB;GUI;");
  EXPECT_EQ(key->ReadInteger("LineLimit").value_or(0), 77);
  EXPECT_EQ(key->ReadInteger("ShowID").value_or(0), 1);
  EXPECT_EQ(key->ReadInteger("ShowThread").value_or(1), 0);
}

}  // namespace
}  // namespace vsk::quillot

namespace vsk::quillot {
namespace {

TEST_F(QuillotWindowTest, SearchMarksTheHitInRedAndCopyTakesTheLines) {
  const auto file = Folder->Path() / "search.dvlog";
  const std::vector<std::string> lines = FileLines(Log);
  // The text stands twice in the first entry, not at all in the second and once in the third, in
  // other letter cases, so each F3 below has a different step to take.
  WriteLines(file, {lines[0], "I;GUI:Test GUI", "1;5;GUI;0;alpha Beta beta", "2;5;GUI;0;gamma",
                    "3;5;GUI;0;BETA end"});
  {
    const auto key = RegistryKey::OpenWrite(rrCurrentUser, "Software\\Dravelund\\Quillot");
    key->WriteInteger("Live", 0);
    key->WriteInteger("AutoScroll", 0);
    key->WriteString("IDs", "GUI;");
  }
  TLFWMainWin w;
  std::vector<QString> messages;
  w.ShowMessage = [&](const QString& t) { messages.push_back(t); };
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.LoadLogFile(QString::fromStdString(file.string()));
  ASSERT_EQ(w.MainView()->model()->rowCount(), 3);
  // F3 without a text opens the dialog; typed into it, "Find Next" searches from the top.
  QTest::keyClick(w.MainView(), Qt::Key_F3);
  auto* dialog = w.findChild<QDialog*>();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->isVisible());
  // Edit field and button are found by type alone, so the case relies on the first button of the
  // dialog being "Find Next".
  auto* edit = dialog->findChild<QLineEdit*>();
  QTest::keyClicks(edit, "beta");
  QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(w.CurrentLine(), 0);
  QApplication::processEvents();
  const QRect row = w.MainView()->visualRect(w.MainView()->model()->index(0, 0));
  const QImage img = w.MainView()->viewport()->grab().toImage();
  int red = 0;
  for (int y = row.top(); y <= row.bottom(); ++y)
    for (int x = row.left(); x <= row.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      // The wide bounds also catch the softened edges of the letters, while the grey of an info
      // row is too bright in green and blue to count.
      if (c.red() > 150 && c.green() < 100 && c.blue() < 100) ++red;
    }
  EXPECT_GT(red, 10) << "the hit is drawn in red";
  // The 18 characters of time and separator plus "alpha " put "Beta" at 25, and "Beta " puts the
  // next hit at 30.
  EXPECT_EQ(w.View().FindPosX, 25);
  EXPECT_EQ(w.View().FindIndex, 0);
  // F3 goes on in the same line, then to the next line that holds the text, then reports the end.
  QTest::keyClick(w.MainView(), Qt::Key_F3);
  EXPECT_EQ(w.CurrentLine(), 0);
  EXPECT_EQ(w.View().FindPosX, 30);
  QTest::keyClick(w.MainView(), Qt::Key_F3);
  // Row 1 holds no hit and is passed over.
  EXPECT_EQ(w.CurrentLine(), 2);
  QTest::keyClick(w.MainView(), Qt::Key_F3);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "There are no further occurences of \"beta\" in Log.");
  QTest::keyClick(w.MainView(), Qt::Key_F3);
  EXPECT_EQ(w.CurrentLine(), 0) << "the next F3 starts over at the top";
  // Copy.
  QTest::keyClick(w.MainView(), Qt::Key_C, Qt::ControlModifier);
  // Ctrl+C takes all rows shown, each with a line end, the last one too.
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            "   00:00:00.001 | alpha Beta beta\r\n   00:00:00.002 | gamma\r\n   00:00:00.003 | BETA end\r\n");
  // Adds row 2 to the selection, which already holds row 0 from the search. With Shift only the
  // selected rows are copied, with line ends between them but none at the end.
  w.MainView()->selectionModel()->select(w.MainView()->model()->index(2, 0), QItemSelectionModel::Select);
  QTest::keyClick(w.MainView(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            "   00:00:00.001 | alpha Beta beta\r\n   00:00:00.003 | BETA end");
}

}  // namespace
}  // namespace vsk::quillot
