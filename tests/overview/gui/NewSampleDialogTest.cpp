// The dialog "New Sample" on the workspace manager's rule with a clock of the test's: the preview
// of the next folder across a change of day, the base folder that is missing, empty or ends in a
// slash, the base name's refused characters, and OK and Cancel.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <ctime>
#include <filesystem>
#include <memory>

#include "foundation/SettingsManager.h"
#include "overview/gui/NewSampleDialog.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"
#include "ui/measurement/Workspaces.h"

namespace vsk::test {
namespace {

std::chrono::system_clock::time_point Noon(int Year, int Month, int DayOfMonth) {
  std::tm t{};
  t.tm_year = Year - 1900;
  t.tm_mon = Month - 1;
  t.tm_mday = DayOfMonth;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

class NewSampleDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Temp / "Data");
    Store = std::make_unique<TSettingsManager>((Temp / "GUISettings.xml").string());
    WS = std::make_unique<TWorkspaces>(*Store, false, Default(), [this] { return Now; });
  }
  std::string Default() const { return (Temp / "VeskaronMeasurements").string(); }
  std::string Data() const { return (Temp / "Data").string(); }
  // The source a measurement frame hands the dialog.
  TNewSampleSource Source() {
    return {WS->DefaultFolder(), WS->BaseFolder(), WS->BaseName(),
            [this](const std::string& B, const std::string& N) { return WS->NextFolder(B, N); },
            [this](const std::string& B, const std::string& N) {
              ++Started;
              WS->NewWorkspace(B, N);
            }};
  }
  // Runs the dialog, lets `Step` act on it, and closes it with `Close`.
  bool Run(const std::function<void()>& Step, QPushButton* TNewSampleDialog::*Close) {
    WhenModalShown([&](QWidget*) {
      Step();
      QTest::mouseClick(Dlg.*Close, Qt::LeftButton);
    });
    return Dlg.Execute(Source());
  }
  QString Preview() const { return Dlg.FullPathLabel->text(); }

  TempFolder Temp;
  std::unique_ptr<TSettingsManager> Store;
  std::unique_ptr<TWorkspaces> WS;
  std::chrono::system_clock::time_point Now = Noon(2026, 12, 16);
  TNewSampleDialog Dlg;
  int Started = 0;
};

TEST_F(NewSampleDialogTest, ThePreviewIsTheFolderOKMakesAlsoAfterADayChange) {
  WS->NewWorkspace(Data(), "Cells");
  ASSERT_EQ(WS->Folder(), Data() + "/Cells_20261216_1/");
  QString shown;
  // The same day counts on; the next day starts again without a number, which the stored day
  // and number alone would not give.
  for (const auto& [day, expected] : {std::pair{16, "/Cells_20261216_2"}, {17, "/Cells_20261217"}}) {
    Now = Noon(2026, 12, day);
    EXPECT_TRUE(Run([&] { shown = Preview(); }, &TNewSampleDialog::OkButton));
    EXPECT_EQ(shown.toStdString(), Data() + expected) << day;
    EXPECT_EQ(WS->Folder(), shown.toStdString() + "/") << "OK made the folder the preview named";
  }
  EXPECT_EQ(Started, 2);
}

TEST_F(NewSampleDialogTest, TheBaseFolderDecidesPreviewAndOK) {
  std::string passed;
  WS->NewWorkspace(Data(), "WS");
  Run(
      [&] {
        EXPECT_EQ(Dlg.BasePathEdit->text().toStdString(), Data()) << "a base other than the default is shown";
        test::SaveRender(Dlg.grab().toImage(), "new_sample_dialog");
        struct Case {
          std::string Edit;
          std::string Preview;  // empty: the error
        } cases[] = {
            {Data(), Data() + "/WS_20261216_2"},
            {Data() + "/", Data() + "/WS_20261216_2"},
            {Data() + "/missing", ""},
            {"", ""},  // empty: the default folder, removed here
        };
        std::filesystem::remove_all(Default());
        for (const Case& c : cases) {
          Dlg.BasePathEdit->setText(QString::fromStdString(c.Edit));
          EXPECT_EQ(Preview().toStdString(), c.Preview.empty() ? " <Error: Basepath not found> " : c.Preview)
              << c.Edit;
          EXPECT_EQ(Dlg.OkButton->isEnabled(), !c.Preview.empty()) << c.Edit;
        }
        // The default folder made again: the next look finds it.
        std::filesystem::create_directories(Default());
        Dlg.UpdateFullPathName();
        EXPECT_EQ(Preview().toStdString(), Default() + "/WS_20261216_2") << "empty: the default folder";
        passed = Dlg.EffectiveBasePath();
      },
      &TNewSampleDialog::OkButton);
  EXPECT_EQ(passed, Default());
  EXPECT_EQ(WS->Folder(), Default() + "/WS_20261216_2/");
}

TEST_F(NewSampleDialogTest, TheBaseNameRefusesWhatNoFileNameHolds) {
  Run(
      [&] {
        QLineEdit* name = Dlg.BaseWSEdit;
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, "a/b:c*d");
        EXPECT_EQ(name->text().toStdString(), "abcd");
        // Backspace passes also where the rest would not be a valid name.
        name->setText("x|y");
        name->end(false);
        QTest::keyClick(name, 'z');
        EXPECT_EQ(name->text().toStdString(), "x|y") << "a key onto an invalid name is refused";
        QTest::keyClick(name, Qt::Key_Backspace);
        EXPECT_EQ(name->text().toStdString(), "x|");
        // A paste cannot take the folder out of the base folder.
        name->clear();
        QApplication::clipboard()->setText("../../etc");
        QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(name->text().toStdString(), "....etc");
      },
      &TNewSampleDialog::Button2);
  EXPECT_EQ(Started, 0) << "Cancel changes nothing";
  EXPECT_EQ(WS->TodayNum(), 0);
}

}  // namespace
}  // namespace vsk::test
