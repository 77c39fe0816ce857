// The reassignment input window: vectors loaded from text files by its buttons (the separators,
// the refusals, a save read back), the channel column, the display choices, the owner's
// handlers, and the plot as drawn.

#include "calibration/gui/ReassignmentInputWin.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "calibration/RAVecFit.h"
#include "calibration/RAVectorFile.h"
#include "foundation/gui/ArrayPixelSelector.h"
#include "foundation/gui/CheckerGroup.h"
#include "foundation/gui/Prompt.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"
#include "ui/plot/Curve.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk::test {
namespace {

// Runs the reassignment input window offscreen and works it by mouse clicks, while the file
// chooser and the prompts are answered by the fixture instead of a person. A test sets FChosen to
// the path the chooser returns, clicks a button, and then reads the table, the labels, the plot
// curves and the texts gathered in FMessages. Three units meet here: files hold metres, the
// window's vectors are in pixels, and the table shows nanometres, with the resolution of 50 nm per
// pixel from SetUp linking them. Pixels are numbered from 1 to 23, while table rows, curves and
// connectors count from 0.
class ReassignmentInputWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FWin = std::make_unique<TReassignmentInputWin>();
    FWin->resize(1100, 760);
    FWin->SetResolution(50);
    FWin->prepareforSelkISM();
    // An empty string stands for a cancelled dialog. The two counters let a test prove that a
    // refusal came before the user was asked for a file.
    FWin->SetFileChooser([this](bool save) {
      ++(save ? FSaveAsked : FOpenAsked);
      return FChosen.empty() ? std::string() : FChosen.string();
    });
    FWin->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWin.get(), 5000));
  }
  void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center()); }
  // Loads a file of that text through the button.
  void Load(const std::string& text) {
    FChosen = FFolder / "vectors.txt";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the click makes the window read it. Binary mode keeps the line ends as given.
    std::ofstream(FChosen, std::ios::binary) << text;
    Click(FWin->LoadFromFileButton());
  }
  QString Cell(int row, int column) const { return FWin->InputVector()->item(row, column)->text(); }

  TempFolder FFolder;
  std::filesystem::path FChosen;
  int FSaveAsked = 0, FOpenAsked = 0;
  std::vector<QString> FMessages;
  // Stands in for the user at every prompt: the text is kept for the test to check and the answer
  // is given at once, so no prompt waits for a click.
  TPromptAnswerScope FAnswers{[this](const TPromptRequest& r) {
    FMessages.push_back(r.Text);
    return 1;
  }};
  // Declared last and so destroyed first: the window goes while the prompt scope and the members
  // its chooser refers to still exist.
  std::unique_ptr<TReassignmentInputWin> FWin;
};

std::string Lines(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + "\n";
  return text;
}

// The start grid of the fit at 50 nm pixels, its two numbers joined by `separator`, each quoted
// when asked.
std::string GridFile(const std::string& separator, bool quoted) {
  std::string text = "# X[m]\tY[m]\n";
  const std::string q = quoted ? "\"" : "";
  // The first column takes gy and the second gx, the order in which the plot test also sets its X
  // and Y. Each grid step is five pixels, written in metres.
  for (const TRAGridPos& g : RAGridPositions)
    text += q + FormatRAVectorNumber(5 * g.gy * 50e-9) + q + separator + q +
            FormatRAVectorNumber(5 * g.gx * 50e-9) + q + "\n";
  return text;
}

TEST_F(ReassignmentInputWinTest, TwentyThreeLinesShowAsNanometres) {
  // 1.0E-07 m is 100 nm, which at 50 nm per pixel is 2 pixels; -2.0E-07 m becomes -4 pixels in the
  // same way.
  Load(Lines("1.0E-07\t-2.0E-07", 23));
  EXPECT_EQ(FOpenAsked, 1);
  for (int row : {0, 11, 22}) {
    EXPECT_EQ(Cell(row, 1), "100.00") << row;
    EXPECT_EQ(Cell(row, 2), "-200.00") << row;
  }
  EXPECT_EQ(FWin->GetRAGridFitVal(1), (TPointF{2, -4}));
  // No grid fits 23 equal vectors: the user is told, and sees them to check.
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0], "An error has occurred, please check your data");
  EXPECT_EQ(FWin->SourceLabel()->text(), "RA-Vector: vectors.txt");
  EXPECT_EQ(FWin->RAName(), "vectors.txt");
  SaveRender(Grab(*FWin), "reassignment_input_window");
}

TEST_F(ReassignmentInputWinTest, SeparatorsReadAlike) {
  for (const auto& [separator, quoted] :
       {std::pair<std::string, bool>{"\t", false}, {" ", false}, {"   ", false}, {",", true}, {"\t", true}}) {
    // Pixel 1 is zeroed before each load, so the -500.00 left by the previous separator cannot
    // pass for a fresh read.
    FWin->SetRAGridFitVal(1, {});
    Load(GridFile(separator, quoted));
    EXPECT_TRUE(FMessages.empty()) << (FMessages.empty() ? "" : FMessages[0].toStdString());
    EXPECT_EQ(Cell(0, 1), "-500.00") << separator << quoted;  // pixel 1: (5·gy, 5·gx) pixels of 50 nm
    EXPECT_EQ(Cell(0, 2), "-500.00") << separator << quoted;
    // Pixel 6 lies at half a grid step: 5 * -1.5 pixels * 50 nm = -375 nm.
    EXPECT_EQ(Cell(5, 1), "-375.00") << separator << quoted;
    FMessages.clear();
  }
}

TEST_F(ReassignmentInputWinTest, AFileThatDoesNotReadWholeLeavesTheVectors) {
  struct Case {
    std::string text;
    QString message;
  };
  // The first case has the right 23 lines, but its fourth has three columns. Too many sets are
  // refused just like too few, and with the same wording. The last case fails only on its 23rd
  // line, after 22 good ones, so it shows that nothing is taken over until the whole file has been
  // read.
  const Case cases[] = {
      {Lines("1\t2", 3) + "1\t2\t3\n" + Lines("1\t2", 19), "Number of columns should be two."},
      {Lines("1e-7\t1e-7", 30), "The File contains only 30 data sets"},
      {Lines("1e-7\t1e-7", 22), "The File contains only 22 data sets"},
      {Lines("1e-7\t1e-7", 22) + "1e-7\tx\n", "An error has occurred, please check your data"},
  };
  for (const Case& c : cases) {
    // The vectors are set afresh for each case, so a file that leaked values in one case cannot
    // disturb the next.
    for (int32_t p = 1; p <= 23; ++p) FWin->SetRAGridFitVal(p, {0.5f, -0.5f});
    FMessages.clear();
    Load(c.text);
    ASSERT_EQ(FMessages.size(), 1u) << c.message.toStdString();
    EXPECT_EQ(FMessages[0], c.message);
    for (int32_t p = 1; p <= 23; ++p) EXPECT_EQ(FWin->GetRAGridFitVal(p), (TPointF{0.5f, -0.5f})) << p;
    // The table is checked as well as the vectors: 0.5 pixel * 50 nm = 25 nm.
    EXPECT_EQ(Cell(22, 1), "25.00");
  }
}

TEST_F(ReassignmentInputWinTest, SavedVectorsLoadBackToSevenDigits) {
  // An uneven pixel size makes the way to metres and back inexact, which is why the comparison
  // below allows a relative error of 1e-6.
  FWin->SetResolution(41.7);
  TReassignmentVector v{};
  for (int32_t p = 1; p <= 23; ++p) {
    v[static_cast<size_t>(p - 1)] = {1.2345678f * static_cast<float>(p) - 13,
                                     0.7654321f * static_cast<float>(p - 12)};
    FWin->SetRAGridFitVal(p, v[static_cast<size_t>(p - 1)]);
  }
  FWin->SetASCIIFileHeader("Image 3 of series");
  int saveHandler = 0;
  // The owner's handler runs in addition to the window's own writing of the file; both are checked
  // after one click.
  FWin->SetSavetoFile([&](TReassignmentInputWin* sender) {
    EXPECT_EQ(sender, FWin.get());
    ++saveHandler;
  });
  FChosen = FFolder / "saved.txt";
  Click(FWin->SaveButton());
  EXPECT_EQ(saveHandler, 1);
  // After a save the name is the whole chosen path; after a load it is the file name alone, as the
  // end of this test shows.
  EXPECT_EQ(FWin->RAName(), FChosen.string());
  ASSERT_TRUE(std::filesystem::exists(FChosen));
  // Zeroed so that the values compared below can only have come from the file.
  for (int32_t p = 1; p <= 23; ++p) FWin->SetRAGridFitVal(p, {});
  Click(FWin->LoadFromFileButton());
  for (int32_t p = 1; p <= 23; ++p) {
    const TPointF a = FWin->GetRAGridFitVal(p), e = v[static_cast<size_t>(p - 1)];
    EXPECT_NEAR(a.X, e.X, 1e-6 * std::fabs(e.X)) << p;
    // Y is exactly 0 at pixel 12, where a purely relative tolerance would allow no error at all;
    // hence the small absolute part.
    EXPECT_NEAR(a.Y, e.Y, 1e-6 * std::fabs(e.Y) + 1e-9) << p;
  }
  // Cancelled: nothing written, nothing read.
  FChosen.clear();
  Click(FWin->SaveButton());
  Click(FWin->LoadFromFileButton());
  EXPECT_EQ(FWin->RAName(), "saved.txt");
}

TEST_F(ReassignmentInputWinTest, WithoutAPixelSizeNothingIsSavedOrLoaded) {
  // Without a pixel size, metres and pixels cannot be converted. Both buttons must refuse before
  // the chooser opens, each with its own message.
  FWin->SetResolution(0);
  FChosen = FFolder / "none.txt";
  Click(FWin->SaveButton());
  Click(FWin->LoadFromFileButton());
  EXPECT_EQ(FSaveAsked + FOpenAsked, 0);
  EXPECT_FALSE(std::filesystem::exists(FChosen));
  ASSERT_EQ(FMessages.size(), 2u);
  EXPECT_EQ(FMessages[0].toStdString(), kRAFileNoResolution);
}

TEST_F(ReassignmentInputWinTest, ChannelColumn) {
  EXPECT_EQ(FWin->InputVector()->horizontalHeaderItem(0)->text(), "Channel");
  EXPECT_EQ(Cell(0, 0), "1");
  EXPECT_EQ(Cell(22, 0), "23");
  // The argument is the channel of the first pixel, so pixel p shows p + 3 here and pixel 23 gets
  // channel 26. The -1 further down refreshes the table and keeps the numbering already set.
  FWin->UpdateEntries(4);
  EXPECT_EQ(FWin->InputVector()->horizontalHeaderItem(0)->text(), "Chn. (Vosk)");
  EXPECT_EQ(Cell(0, 0), "1 (4)");
  EXPECT_EQ(Cell(22, 0), "23 (26)");
  FWin->UpdateEntries(-1);
  EXPECT_EQ(Cell(22, 0), "23 (26)");
  EXPECT_EQ(FWin->InputVector()->horizontalHeaderItem(0)->text(), "Chn. (Vosk)");
}

TEST_F(ReassignmentInputWinTest, HandlersAndDisplayChoices) {
  std::vector<std::string> called;
  auto record = [&](const char* name) {
    return [&called, name](TReassignmentInputWin*) { called.push_back(name); };
  };
  // The two sets are told apart by axis: correlation vectors lie on X only and grid-fit vectors on
  // Y only. Pixel 23 at 23 * 50 = 1150 nm then shows in column 1 or column 2, depending on which
  // set the table displays.
  FWin->SetRecalc([&](TReassignmentInputWin* w) {
    called.push_back("recalc");
    for (int32_t p = 1; p <= 23; ++p) {
      w->SetRACorrVal(p, {static_cast<float>(p), 0});
      w->SetRAGridFitVal(p, {0, static_cast<float>(p)});
    }
    w->UpdateEntries(-1);  // as the owner refreshes
  });
  FWin->SetRevertRA(record("revert"));
  FWin->SetSaveRA(record("user"));
  Click(FWin->RecalcButton());
  EXPECT_EQ(FWin->SourceLabel()->text(), "RA-Vector: Identified from data");
  EXPECT_EQ(FWin->CaptionPanel()->text(), "RA Vectors based on");
  ASSERT_TRUE(FWin->RadioCorr()->isVisible());
  EXPECT_EQ(Cell(22, 1), "0.00");  // the grid-fit set is shown
  EXPECT_EQ(Cell(22, 2), "1150.00");
  Click(FWin->RadioCorr());
  EXPECT_TRUE(FWin->RadioCorr()->Checked());
  EXPECT_EQ(FWin->VecCaption()->text(), "Image Correlation (IC)");
  EXPECT_EQ(Cell(22, 1), "1150.00");
  EXPECT_EQ(FWin->ScatterCurve(0)->NumPoints(), 19);  // the corners are not selected
  EXPECT_EQ(FWin->ScatterCurve(1)->NumPoints(), 0);
  Click(FWin->RadioBoth());
  EXPECT_EQ(FWin->ScatterCurve(1)->NumPoints(), 19);
  // Connector 11 belongs to pixel 12 and joins its two points; connector 0 belongs to a corner
  // that is not selected and stays empty.
  EXPECT_EQ(FWin->Connector(11)->NumPoints(), 2);
  EXPECT_EQ(FWin->Connector(0)->NumPoints(), 0);
  // 5 % beyond the largest coordinate shown: pixel 22 at 1100 nm (the corner 23 is not shown).
  EXPECT_DOUBLE_EQ(FWin->Plot()->XMinFixed(), -1.05 * 1100);
  EXPECT_DOUBLE_EQ(FWin->Plot()->YMaxFixed(), 1.05 * 1100);

  // A pixel deselected in the selector leaves the plot, not the table.
  TArrayPixelSelector* sel = FWin->ArrayEdit();
  sel->Redraw();
  // Index 21 is pixel 22, the one that set the plot's range above.
  const TCircleButton& c = sel->CircleButton(21);
  QTest::mouseMove(sel, {c.cx, c.cy});
  QTest::mouseClick(sel, Qt::LeftButton, Qt::NoModifier, {c.cx, c.cy});
  EXPECT_FALSE(sel->GetChannelSelected(21));
  EXPECT_EQ(FWin->ScatterCurve(0)->NumPoints(), 18);
  EXPECT_EQ(FWin->Connector(21)->NumPoints(), 0);
  // With pixel 22 gone the farthest point is pixel 21 at 21 * 50 = 1050 nm, so the range shrinks
  // to 1102.5 nm.
  EXPECT_DOUBLE_EQ(FWin->Plot()->XMaxFixed(), 1.05 * 1050);
  // The table shows the grid-fit set while both sets are plotted; the correlation set would give
  // 0.00 in this column.
  EXPECT_EQ(Cell(21, 2), "1100.00");

  Click(FWin->RevertButton());
  EXPECT_EQ(FWin->SourceLabel()->text(), "RA-Vector: Loaded From Analysis");
  EXPECT_EQ(FWin->CaptionPanel()->text(), "RA Vectors (Grid Fit)");
  // Reverting hides the correlation choice and moves the selection from both sets back to the
  // regular one.
  EXPECT_FALSE(FWin->RadioCorr()->isVisible());
  EXPECT_TRUE(FWin->RadioRegular()->Checked());
  Click(FWin->SaveUserDefaultButton());
  EXPECT_EQ(called, (std::vector<std::string>{"recalc", "revert", "user"}));
}

TEST_F(ReassignmentInputWinTest, PlotDrawsTheGridFitPointsInTheirColour) {
  for (int32_t p = 1; p <= 23; ++p)
    FWin->SetRAGridFitVal(p, {static_cast<float>(5 * RAGridPositions[static_cast<size_t>(p - 1)].gy),
                              static_cast<float>(5 * RAGridPositions[static_cast<size_t>(p - 1)].gx)});
  FWin->UpdateEntries(-1);
  // Pending events are handled before the grab, so the picture shows the vectors just set.
  QCoreApplication::processEvents();
  const QImage plot = Grab(*FWin->PlotPanel());
  const TColor green = RGBToColor(55, 168, 41), centre = RGBToColor(255, 210, 46);
  auto near = [](TColor want) { return [want](TColor c) { return Near(c, want, 40); }; };
  const QRect points = BoundsOf(plot, near(green));
  ASSERT_FALSE(points.isEmpty());
  const QRect middle = BoundsOf(plot, near(centre));
  ASSERT_FALSE(middle.isEmpty());
  // The centre square sits in the middle of the grid's points, which spread in both directions.
  EXPECT_NEAR(middle.center().x(), points.center().x(), 6);
  EXPECT_NEAR(middle.center().y(), points.center().y(), 6);
  // A third of the panel in each direction rules out points collapsed onto a line or a single
  // spot, which would still pass the centre checks.
  EXPECT_GT(points.width(), plot.width() / 3);
  EXPECT_GT(points.height(), plot.height() / 3);
  SaveRender(plot, "reassignment_input_plot");
}

TEST_F(ReassignmentInputWinTest, ApplyClosesTheModalWindow) {
  // SetUp has already shown the window; it is hidden so that Execute can show it again as a modal
  // one.
  FWin->hide();
  int applied = 0;
  FWin->SetApply([&](TReassignmentInputWin*) { ++applied; });
  // The click is arranged beforehand because Execute does not return until the window is closed.
  WhenModalShown([&](QWidget*) { Click(FWin->OKButton()); }, 3000);
  EXPECT_TRUE(FWin->Execute());
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(FWin->OKButton()->text(), "Apply");
  EXPECT_FALSE(FWin->LoadFactoryDefaultBtn()->isVisible());
  WhenModalShown([&](QWidget*) { Click(FWin->CancelButton()); }, 3000);
  EXPECT_FALSE(FWin->Execute());
  // Cancelling returns false and leaves the count at 1, so the apply handler ran for the first
  // round only.
  EXPECT_EQ(applied, 1);
}

}  // namespace
}  // namespace vsk::test
