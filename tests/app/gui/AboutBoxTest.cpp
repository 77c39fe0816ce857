// The About box (password row, service password, support text, configuration backup), the
// hardware status window (tree, colours, saved text) and the splash screen's ticking.

#include "app/gui/AboutBox.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/AboutInfo.h"
#include "foundation/ColorHelper.h"
#include "foundation/draw/CanvasHelpers.h"
#include "instrument/startup/AccessCodes.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using test::WhenModalShown;
using test::WhenNestedModalShown;

// Each test gets a fresh fixture, so Pauses starts at zero. SetUp swaps two program-wide settings,
// the installation's access codes and the pause after a refused code, and TearDown puts others in
// their place so that later tests do not inherit them.
class AboutBox : public ::testing::Test {
 protected:
  void SetUp() override {
    TAccessCodes codes;
    // Only the hash goes into the file; the tests type the plain text "servicepw" to match it.
    ASSERT_TRUE(codes.SetHash(kServicePasswordName, HashAccessCode("servicepw")));
    ASSERT_TRUE(codes.SaveToFile(Temp / "AccessCodes.conf", nullptr));
    LoadInstallationAccessCodes(Temp / "AccessCodes.conf");
    // Refusals are counted instead of waited for. The lambda holds this fixture's pointer, so it
    // must be replaced before the fixture dies, which TearDown does.
    SetRefusedAccessCodePause([this] { ++Pauses; });
  }
  void TearDown() override {
    RestoreRefusedAccessCodePause();
    // No test here creates none.conf, so this load names a missing file instead of the one holding
    // the test password.
    LoadInstallationAccessCodes(Temp / "none.conf");
  }
  test::TempFolder Temp;
  int Pauses = 0;
};

TEST_F(AboutBox, ThePasswordRowIsOnlyThereInProductionMode) {
  TAboutBox plain(nullptr, false);
  // The handler has to be set before exec(), which blocks until the dialog closes; the click on OK
  // at its end is what lets exec() return.
  WhenModalShown([&](QWidget*) {
    EXPECT_FALSE(plain.Edit1()->isVisible());
    EXPECT_FALSE(plain.Button1()->isVisible());
    EXPECT_FALSE(plain.Label1()->isVisible());
    QTest::mouseClick(plain.OkButton(), Qt::LeftButton);
  });
  // OK ends the box with Rejected; Accepted is the result that the right password gives in the
  // next test.
  EXPECT_EQ(plain.exec(), QDialog::Rejected);
  EXPECT_EQ(plain.windowTitle(), QStringLiteral("About..."));
}

TEST_F(AboutBox, OnlyTheServicePasswordOpensTheDebugTools) {
  TAboutBox box(nullptr, true);
  WhenModalShown([&](QWidget*) {
    EXPECT_TRUE(box.Edit1()->isVisible());
    EXPECT_TRUE(box.Edit1()->hasFocus());
    QTest::keyClicks(box.Edit1(), QStringLiteral("guessing"));
    // Set before Return is pressed, because the refusal's message box opens inside that key press
    // and has to be accepted before keyClick comes back.
    WhenNestedModalShown([](QWidget* w) {
      auto* message = qobject_cast<QMessageBox*>(w);
      ASSERT_TRUE(message);
      EXPECT_EQ(message->text(), QStringLiteral("Invalid password."));
      message->accept();
    });
    QTest::keyClick(box.Edit1(), Qt::Key_Return);
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(Pauses, 1);
    // Nothing is cleared by the test in between, so this also requires that the refused text is
    // gone or replaced by typing: "guessingservicepw" would not match.
    QTest::keyClicks(box.Edit1(), QStringLiteral("servicepw"));
    QTest::mouseClick(box.Button1(), Qt::LeftButton);
  });
  EXPECT_EQ(box.exec(), QDialog::Accepted);
  // Still one: the accepted password causes no pause.
  EXPECT_EQ(Pauses, 1);
}

TEST_F(AboutBox, SupportInformationDescribesThisMachine) {
  TAboutBox box;
  box.SupportMail = "help@example.org";
  const std::string text = box.SupportInformation();
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the text begins with this sentence.
  EXPECT_EQ(
      text.rfind(
          "For Support emails copy this text together with your questions and sent it to help@example.org\n",
          0),
      0u);
  EXPECT_NE(text.find("  Version: 2.1.0.9077 (25.11.2026)\n"), std::string::npos);
  // The two searches below start from this offset, so the same words further up in the text would
  // not satisfy them.
  const size_t computer = text.find("Computer:\n");
  ASSERT_NE(computer, std::string::npos);
  EXPECT_NE(text.find("System:", computer), std::string::npos);
  EXPECT_NE(text.find("Processors:", computer), std::string::npos);

  WhenModalShown([&](QWidget* w) {
    EXPECT_EQ(w->size(), QSize(750, 500));
    auto* memo = w->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(memo);
    EXPECT_TRUE(memo->toPlainText().startsWith(QStringLiteral("For Support emails")));
    // The tables' columns line up: every letter takes the same width.
    EXPECT_TRUE(QFontInfo(memo->font()).fixedPitch());
    EXPECT_EQ(memo->fontMetrics().horizontalAdvance(QStringLiteral("iiiiiiii")),
              memo->fontMetrics().horizontalAdvance(QStringLiteral("WWWWWWWW")));
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    // Only the lengths are compared, because selectedText() separates paragraphs with U+2029 where
    // toPlainText() has a newline; both are one character long.
    EXPECT_EQ(memo->textCursor().selectedText().size(), memo->toPlainText().size());
    static_cast<QDialog*>(w)->reject();
  });
  box.SupportInfoButtonClick();
}

TEST_F(AboutBox, TheBackupIsWrittenWhereTheUserChose) {
  // The stream is a temporary, closed at the end of the statement, so the content is on disk
  // before the backup reads it.
  std::ofstream(Temp / "DVDevice.db") << "db";
  fs::create_directories(Temp / "data" / "UserSettings");
  std::ofstream(Temp / "data" / "GUISettings.xml") << "<g/>";
  TAboutBox box;
  box.SerialNumber = "SN77";
  box.FProgramFolder = [this] { return Temp.Path().string(); };
  box.FDataFolder = [this] { return (Temp / "data").string(); };
  QString suggested;
  const QString target = QString::fromStdString((Temp / "backup.zip").string());
  box.FChooseBackupFile = [&](const QString& s) {
    suggested = s;
    return target;
  };
  WhenModalShown([&](QWidget* w) {
    auto* message = qobject_cast<QMessageBox*>(w);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), QStringLiteral("Configuration Backup saved as \r\n") + target);
    message->accept();
  });
  QTest::mouseClick(box.BackupConfigButton(), Qt::LeftButton);
  EXPECT_TRUE(suggested.startsWith(QStringLiteral("BackupSystemConfig_SN77_")));
  // What follows the prefix is checked only by its length, 14 characters.
  EXPECT_EQ(suggested.size(), QStringLiteral("BackupSystemConfig_SN77_").size() + 14);
  EXPECT_TRUE(fs::exists(Temp / "backup.zip"));

  // A backup that fails is reported and leaves nothing.
  fs::create_directories(Temp / "DVDevice.conf");
  // DVDevice.conf is now a folder where a file could be, which makes the backup fail; the message
  // must name it and no partial zip may remain.
  const QString failing = QString::fromStdString((Temp / "failed.zip").string());
  box.FChooseBackupFile = [&](const QString&) { return failing; };
  WhenModalShown([&](QWidget* w) {
    auto* message = qobject_cast<QMessageBox*>(w);
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->text().contains(QStringLiteral("DVDevice.conf")));
    message->accept();
  });
  QTest::mouseClick(box.BackupConfigButton(), Qt::LeftButton);
  EXPECT_FALSE(fs::exists(Temp / "failed.zip"));

  // Cancelling the file choice writes nothing.
  box.FChooseBackupFile = [](const QString&) { return QString(); };
  // No modal handler is set here, so a message box after cancelling would have nothing to close
  // it.
  QTest::mouseClick(box.BackupConfigButton(), Qt::LeftButton);
}

// ---- hardware status -------------------------------------------------------------------------

std::vector<TBootupResult> SampleResults() {
  // One result of each state. The camera's message yields two detail lines, as the final newline
  // adds no third.
  return {{"TCSPC", brOK, {"Unit found"}},
          {"Scanner", brWarning, {"Not calibrated"}},
          {"Camera", brError, SplitBootMessage("Camera not even tried to connect\r\nsecond line\n")}};
}

TEST(HWStatusWin, ListsTheMachineAndTheStartUpResults) {
  THWStatusWin win;
  win.Fill("CPU text", "Windows text", {"libqt6core.so.6", std::string("odd\0name", 8)}, "", SampleResults());
  EXPECT_EQ(win.StatusLines(),
            (std::vector<std::string>{
                "Veskaron: 2.1.0.9077", "  CPU text", "  Windows text", "  Loaded Modules: 2",
                "    libqt6core.so.6", "    oddname", "  OpenCL: <none>", "TCSPC", "  Unit found", "Scanner",
                "  Not calibrated", "Camera", "  Camera not even tried to connect", "  second line"}));
  QTreeWidget* tree = win.DeviceTree();
  // Item 0 is the machine itself, so the results are items 1 to 3: the good one stays collapsed,
  // the warning and the error are opened.
  EXPECT_FALSE(tree->topLevelItem(1)->isExpanded());
  EXPECT_TRUE(tree->topLevelItem(2)->isExpanded());
  EXPECT_TRUE(tree->topLevelItem(3)->isExpanded());
  EXPECT_EQ(tree->topLevelItem(2)->background(0).color(), ToQColor(StyleColors().ButtonHot));

  win.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&win, 5000));
  const QRect error = tree->visualItemRect(tree->topLevelItem(3));
  const QImage img = test::Grab(*tree->viewport());
  // A third is enough because the row's text and undyed parts are not pure red: a row of 300 by 18
  // pixels needs more than 1800.
  EXPECT_GT(test::CountPixels(img, error, clRed), error.width() * error.height() / 3);
  const QRect ok = tree->visualItemRect(tree->topLevelItem(1));
  EXPECT_EQ(test::CountPixels(img, ok, clRed), 0);
  win.hide();
}

TEST(HWStatusWin, SavesTheTreeAsIndentedText) {
  test::TempFolder temp;
  THWStatusWin win;
  win.Fill("CPU", "OS", {}, "pthread-cpu", SampleResults());
  win.DeviceTree()->topLevelItem(3)->setExpanded(false);  // collapsed nodes are saved too
  win.FChooseFile = [&] { return QString::fromStdString((temp / "status.txt").string()); };
  QTest::mouseClick(win.SaveToFileButton(), Qt::LeftButton);
  EXPECT_EQ(
      test::ReadFileText(temp / "status.txt"),
      "Veskaron: 2.1.0.9077\n  CPU\n  OS\n  Loaded Modules: 0\n  OpenCL: pthread-cpu\nTCSPC\n  Unit found\n"
      "Scanner\n  Not calibrated\nCamera\n  Camera not even tried to connect\n  second line\n");
}

TEST(HWStatusWin, ExecuteReadsThisMachine) {
  // The list is shared by the whole program and is what Execute shows below the machine's lines;
  // it is emptied at the end for the tests that follow.
  BootupResults() = SampleResults();
  THWStatusWin win;
  win.Execute();
  const std::vector<std::string> lines = win.StatusLines();
  // Stops the test before the fixed indexes below could run past the end.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Veskaron: 2.1.0.9077");
  EXPECT_EQ(lines[3].rfind("  Loaded Modules: ", 0), 0u);
  // The label with its two leading spaces is 18 characters long, so the number starts at index 18.
  EXPECT_GT(std::stoi(lines[3].substr(18)), 3);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Camera"), lines.end());
  win.hide();
  BootupResults().clear();
}

TEST(BootMessages, SplitIntoLinesAsAStringListReadsThem) {
  // CR LF counts as one break, while a lone LF or CR is a break too.
  EXPECT_EQ(SplitBootMessage("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitBootMessage("one\n"), (std::vector<std::string>{"one"}));
  // Leading breaks do give empty lines, unlike a trailing one.
  EXPECT_EQ(SplitBootMessage("\n\nx"), (std::vector<std::string>{"", "", "x"}));
  EXPECT_TRUE(SplitBootMessage("").empty());
}

// ---- splash ----------------------------------------------------------------------------------

TEST(Splash, TicksWhileShownAndStopsWhenHidden) {
  TSplash splash;
  // Thirteen images give the positions 0 to 12, hence the MaxPos of 12 below.
  EXPECT_EQ(splash.Images().Count(), 13);
  splash.show();
  EXPECT_EQ(splash.size(), QSize(416, 416));
  EXPECT_EQ(splash.MaxPos(), 12);
  EXPECT_TRUE(splash.Ticking());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  // The loop sleeps without running Qt's event loop, so the position has to advance without it.
  // The long deadline only bounds a failure; normally the loop ends at position 3.
  while (splash.Pos() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(splash.Pos(), 3);
  splash.hide();
  EXPECT_FALSE(splash.Ticking());
  // Read after hide(), so a tick that arrives during the following 60 ms would show as a
  // difference.
  const int32_t stopped = splash.Pos();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(splash.Pos(), stopped);
  const QImage img = test::Grab(splash);
  EXPECT_EQ(test::PixelAt(img, 300, 300), clBlack);
  // The version, in white.
  EXPECT_GT(test::CountPixelsIf(
                img, QRect(3, 0, 118, 20),
                [](TColor c) { return GetRValue(c) > 160 && GetGValue(c) > 160 && GetBValue(c) > 160; }),
            10);
}

}  // namespace
}  // namespace vsk
