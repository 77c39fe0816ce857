// The window of the power-diode calibration check on the simulated instrument: its rows, the
// frequency cells that keep only 1 to 40 MHz, the "Use" ticks by click, space bar and popup, and
// a run from Start to each row's result.

#include <QTest>

#include "calibration/gui/CheckPowerDiodeDialog.h"
#include "tests/calibration/CheckPowerCalibBench.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk::test {
namespace {

class CheckPowerDiodeDialogTest : public CheckPowerCalibBench {
 protected:
  void TearDown() override {
    FDialog.reset();
    CheckPowerCalibBench::TearDown();
  }
  void Open() {
    ASSERT_NO_FATAL_FAILURE(LoadCheck());
    FDialog = std::make_unique<TCheckPowerDiodeDialog>([this] { return &Sys(); });
    FDialog->MakeCheck = [this](TSystem* System) -> std::unique_ptr<TCheckPowerCalib> {
      auto check = std::make_unique<TSimBench<TCheckPowerCalib>>(System);
      check->Publish = [this] { Publish(); };
      return check;
    };
    FDialog->SaveDialog = [this](const std::string& name) {
      Offered = name;
      return std::string();
    };
    FDialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FDialog.get()));
  }
  QTableWidget& Grid() { return *FDialog->StringGrid1(); }
  QPoint CellCentre(int row, int column) { return Grid().visualItemRect(Grid().item(row, column)).center(); }
  // Selects a frequency cell, types over it (the first key opens its editor) and commits.
  void TypeFreq(int row, const char* text) {
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, CellCentre(row, 2));
    QTest::keyClicks(&Grid(), QString(text).left(1));
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, &Grid()) << "no editor opened";
    QTest::keyClicks(editor, QString(text).mid(1));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
  }

  std::unique_ptr<TCheckPowerDiodeDialog> FDialog;
};

TEST_F(CheckPowerDiodeDialogTest, TheGridListsTheLasersAndKeepsOnlyRatesFrom1To40MHz) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(Grid().rowCount(), 3);
  ASSERT_EQ(Grid().columnCount(), 4);
  EXPECT_EQ(Grid().horizontalHeaderItem(2)->text(), "Freq. (MHz)");
  EXPECT_EQ(Grid().item(0, 0)->text().toStdString(), "LCU1, LaserHead640 (640 nm)");
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(Grid().item(r, 1)->checkState(), Qt::Checked);
    EXPECT_LE(Grid().item(r, 2)->text().toInt(), 40) << "at most 40 MHz to start with";
  }
  struct Case {
    const char* typed;
    const char* kept;
  };
  const Case cases[] = {{"20", "20"}, {"0", "20"}, {"41", "20"}, {"abc", "20"}, {"40", "40"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_NO_FATAL_FAILURE(TypeFreq(0, c.typed));
    EXPECT_EQ(Grid().item(0, 2)->text(), c.kept);
    EXPECT_EQ(FDialog->Freq(0), QString(c.kept).toInt());
  }

  // The space bar toggles the current row's tick in any column, the popup sets them all.
  QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, CellCentre(1, 0));
  QTest::keyClick(&Grid(), Qt::Key_Space);
  EXPECT_FALSE(FDialog->Use(1));
  EXPECT_EQ(Grid().item(1, 1)->checkState(), Qt::Unchecked);
  QTest::keyClick(&Grid(), Qt::Key_Space);
  EXPECT_TRUE(FDialog->Use(1));
  FDialog->PopupMenu1()->actions()[0]->trigger();
  for (int r = 0; r < 3; ++r) EXPECT_FALSE(FDialog->Use(r));
  FDialog->PopupMenu1()->actions()[1]->trigger();
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(FDialog->Use(r));
}

TEST_F(CheckPowerDiodeDialogTest, StartChecksTheTickedLasersAndShowsEachResult) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(SafetyMode(2));
  // Only the 640 nm laser, whose curves the bench matches.
  FDialog->PopupMenu1()->actions()[0]->trigger();
  QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, CellCentre(0, 0));
  QTest::keyClick(&Grid(), Qt::Key_Space);
  Calibrate(0.9);
  QTest::mouseClick(FDialog->BtnStart(), Qt::LeftButton);
  EXPECT_EQ(Grid().item(0, 3)->text(), "Pass");
  EXPECT_EQ(Grid().item(1, 3)->text(), "");
  EXPECT_EQ(FDialog->BtnStart()->text(), "Restart");
  EXPECT_TRUE(FDialog->BtnStart()->isEnabled());
  EXPECT_TRUE(Grid().isEnabled());
  EXPECT_EQ(FDialog->LblProgress()->text(), "Check power diode calibration accuracy for all lasers");
  EXPECT_EQ(Offered.rfind("PowerDiodeCalib_Report_", 0), 0u);

  // A maximum error below the prediction's 10 % fails it.
  FDialog->EditMaxErr()->setFocus();
  FDialog->EditMaxErr()->selectAll();
  QTest::keyClicks(FDialog->EditMaxErr(), "5");
  QTest::mouseClick(FDialog->BtnStart(), Qt::LeftButton);
  EXPECT_EQ(Grid().item(0, 3)->text(), "Fail");
  EXPECT_DOUBLE_EQ(FDialog->Calibration()->MaxError(), 5);
}

}  // namespace
}  // namespace vsk::test
