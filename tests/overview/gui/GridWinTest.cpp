// The window "Define Grid" on a panel: the grid from the view by its button, the automatic
// preview while editing, the CSV files through the file dialogs, and a window closed again.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <sstream>
#include <vector>

#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "overview/gui/GridWin.h"
#include "overview/gui/OverviewPanel.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/overview/OverviewTestSupport.h"

namespace vsk::test {
namespace {

std::string ReadText(const QString& Path) {
  std::ifstream in(Path.toStdString(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class GridWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Panel.resize(600, 400);
    Panel.Map().SetMaxRect({U(-10), U(-10), U(500), U(500)});
    Panel.SetViewRect({U(0), U(0), U(100), U(100)});
    Win.OpenGridWin(&Panel);
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    TGridWin::OnOpenCSVDialog = {};
    TGridWin::OnSaveCSVDialog = {};
  }
  TSelectionEntries& Points() { return Panel.Map().PointSelections(); }
  void Click(QWidget* W) { QTest::mouseClick(W, Qt::LeftButton); }

  std::vector<std::string> Prompts;
  TPromptAnswerScope Answers{[this](const TPromptRequest& R) {
    Prompts.push_back(R.Text.toStdString());
    return 1;
  }};
  TOverviewPanel Panel;
  TGridWin Win;
};

TEST_F(GridWinTest, TheViewBecomesASerpentineGridOfPointSelections) {
  // The view's edges pulled in by the margin, so the grid stays inside it.
  EXPECT_NEAR(Win.XStartEdit->Value(), 0.005, 1e-6);
  EXPECT_NEAR(Win.XWidthEdit->Value(), 99.99, 1e-6);
  EXPECT_NEAR(Win.XStepSizeEdit->Value(), 99.99 / 4, 0.005) << "steps show two digits";
  EXPECT_EQ(Points().Count(), 0) << "opening makes no grid";
  Win.XStartEdit->SetValue(0);
  Win.XWidthEdit->SetValue(100);
  Win.YStartEdit->SetValue(0);
  Win.YHeightEdit->SetValue(100);
  Click(Win.CreateGridButton);
  EXPECT_EQ(Prompts, std::vector<std::string>{"Grid created with 25 points."});
  EXPECT_EQ(Win.StatusText->text(), "Grid created with 25 points.");
  test::SaveRender(Win.grab().toImage(), "grid_window");
  // The edits are wide enough for a field's widest value with its unit.
  EXPECT_GE(Win.XWidthEdit->width(), Win.XWidthEdit->fontMetrics().horizontalAdvance(QStringLiteral("100.000 µm")));
  ASSERT_EQ(Points().Count(), 25);
  const auto at = [&](int i) {
    return QPointF(Points()[i]->SelectionRect.Left * 1e6, Points()[i]->SelectionRect.Top * 1e6);
  };
  for (const auto& [i, x, y] : std::vector<std::tuple<int, double, double>>{
           {0, 0, 0}, {4, 100, 0}, {5, 100, 25}, {9, 0, 25}, {24, 100, 100}}) {
    EXPECT_NEAR(at(i).x(), x, 1e-3) << i;
    EXPECT_NEAR(at(i).y(), y, 1e-3) << i;
  }
  EXPECT_EQ(Points().ItemIndex(), 24);

  // Beyond the range: the rest is made, the warning counts what was left out.
  Prompts.clear();
  Win.XStartEdit->SetValue(400);
  Win.XWidthEdit->SetValue(100);
  Click(Win.CreateGridButton);
  EXPECT_EQ(Prompts, std::vector<std::string>{"5 points ignored, not in the avaiable range."});
  EXPECT_EQ(Win.StatusText->text(), "Grid created with 20points. 5 points ignored.");
  EXPECT_EQ(Points().Count(), 20);
}

TEST_F(GridWinTest, AutoPreviewRebuildsQuietlyButButtonsStillReport) {
  Click(Win.AutoCreate);
  EXPECT_EQ(Points().Count(), 25) << "checking the box makes the grid at once";
  EXPECT_TRUE(Prompts.empty());
  // Typing a count and Return applies it.
  QLineEdit* editor = Win.XPointsEdit->Editor();
  editor->selectAll();
  QTest::keyClicks(editor, "3");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(Points().Count(), 15);
  EXPECT_NEAR(Win.XStepSizeEdit->Value(), 99.99 / 2, 0.005);
  EXPECT_TRUE(Prompts.empty());
  // The range's margins survive the edits, so its right column and bottom row stay inside.
  Click(Win.GetMaxButton);
  EXPECT_NEAR(Win.XStartEdit->Value(), -9.999, 1e-6);
  EXPECT_NEAR(Win.XWidthEdit->Value(), 509.998, 1e-6);
  EXPECT_EQ(Prompts, std::vector<std::string>{"Grid created with 15 points."});
}

TEST_F(GridWinTest, CSVFilesGoThroughTheDialogs) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("points.csv");
  TGridWin::OnSaveCSVDialog = [&] { return std::optional<std::string>(file.toStdString()); };
  TGridWin::OnOpenCSVDialog = [&] { return std::optional<std::string>(file.toStdString()); };

  Click(Win.SaveCSVButton);
  EXPECT_EQ(Prompts, std::vector<std::string>{"No selections in Overview, nothing to save."});
  EXPECT_FALSE(QFile::exists(file));

  Points().AddPoint(U(12.5), U(-7.25));
  Points().AddPoint(U(0.0004), U(300));
  Click(Win.SaveCSVButton);
  EXPECT_EQ(ReadText(file), "12.500,-7.250\r\n0.000,300.000\r\n");

  {
    std::ofstream out(file.toStdString(), std::ios::binary);
    out << "\xEF\xBB\xBF# grid\n12.5, 7.25\n\nnan?,3\n600,0\n";
  }
  Prompts.clear();
  Click(Win.LoadCSVButton);
  EXPECT_EQ(Prompts, std::vector<std::string>{"1 point(s) ignored, not in currently available range."});
  ASSERT_EQ(Points().Count(), 1);
  EXPECT_NEAR(Points()[0]->SelectionRect.Left * 1e6, 12.5, 1e-4);
  EXPECT_NEAR(Points()[0]->SelectionRect.Top * 1e6, 7.25, 1e-4);

  // A file that cannot be read says so and keeps the points.
  TGridWin::OnOpenCSVDialog = [&] {
    return std::optional<std::string>(dir.filePath("missing.csv").toStdString());
  };
  Prompts.clear();
  Click(Win.LoadCSVButton);
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_TRUE(Prompts[0].starts_with("Could not read"));
  EXPECT_EQ(Points().Count(), 1);
}

TEST_F(GridWinTest, AClosedWindowLeavesThePanelAlone) {
  Win.close();
  EXPECT_EQ(Win.OverView(), nullptr);
  TGridWin::OnSaveCSVDialog = [] {
    ADD_FAILURE() << "no dialog without a panel";
    return std::optional<std::string>();
  };
  Click(Win.CreateGridButton);
  Click(Win.SaveCSVButton);
  EXPECT_EQ(Points().Count(), 0);
  EXPECT_TRUE(Prompts.empty());
}

}  // namespace
}  // namespace vsk::test
