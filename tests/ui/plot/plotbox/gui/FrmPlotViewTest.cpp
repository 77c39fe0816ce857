// The script plot windows: curves from scripts, from plot data files and dropped tree-view
// nodes, the axis operations by name and the sidebar.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <fstream>
#include <thread>

#include "tests/ui/plot/plotbox/gui/PlotBoxGuiTest.h"
#include "ui/plot/plotbox/gui/FrmPlotView.h"

namespace vsk::scriptplot {
namespace {

// Drives the four plot windows the way a program does: through script calls, plot data files, axis
// commands by name and clicks in the sidebar. Script calls go through PlotFromScript, which checks
// them, picks the window and returns an empty text or an error; files go through OpenPlot of one
// window. Both end as named curves in the main box, with comments and the curve list kept in step,
// and the tests read the result there. Window numbers count from 1, the arrays here from 0.
constexpr TColor kBlue = 0xFF0000, kRed = 0x0000FF;

class ScriptPlotWindow : public ::testing::Test {
 protected:
  // Creates the windows anew for each test, so no curves or axis settings carry over.
  void SetUp() override {
    const std::vector<TFrmPlotView*> views = CreatePlotViews(&FOwner);
    ASSERT_EQ(views.size(), 4u);
    for (size_t i = 0; i < views.size(); ++i) {
      FViews[i] = views[i];
      FWindows[i] = views[i];
      views[i]->resize(600, 400);
      EXPECT_EQ(views[i]->windowTitle().toStdString(), "Plot View " + std::to_string(i + 1));
    }
  }
  // An empty x stands for points numbered from 0. The answer is empty when the call was accepted,
  // which doesn't yet mean that a curve was drawn.
  std::string Plot(std::optional<std::vector<double>> x, std::vector<double> y, const std::string& name,
                   int64_t window = 1) {
    return PlotFromScript(FWindows, x, y, name, window);
  }
  QString WriteFile(const char* name, const char* text) {
    const auto path = FTemp / name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return QString::fromStdString(path.string());
  }
  TBox& Main(int i = 0) { return FViews[static_cast<size_t>(i)]->PlotBox().MainBox(); }

  vsk::test::TempFolder FTemp;
  // Collects the messages of the windows, so that a refused file can be checked without a dialog
  // waiting for an answer.
  test::CaughtDialogs FDialogs;
  QWidget FOwner;
  // Both arrays hold the same windows: this one is for looking at the results, the other is handed
  // to PlotFromScript.
  std::array<TFrmPlotView*, 4> FViews{};
  std::array<TFrmPlotView*, 4> FWindows{};
};

TEST_F(ScriptPlotWindow, CurvesABAMakeTwoCurvesInBlueAndRed) {
  EXPECT_EQ(Plot(std::nullopt, {1, 2, 3}, "a"), "");
  EXPECT_EQ(Plot(std::vector<double>{0, 1}, {5, 6}, "b"), "");
  EXPECT_EQ(Plot(std::nullopt, {7, 8}, "a"), "");
  ASSERT_EQ(Main().GetNumCurves(), 2);
  EXPECT_EQ(Main().Curves[0].Name, "a");
  EXPECT_EQ(Main().Curves[0].y, (std::vector<double>{7, 8}));
  EXPECT_EQ(Main().Curves[0].Color, kBlue);
  EXPECT_EQ(Main().Curves[1].Color, kRed);
  // The third call reused the entry of "a", so the list has two names and not three.
  EXPECT_EQ(FViews[0]->cbx_CurveSelected->count(), 2);
  EXPECT_EQ(FViews[0]->cbx_CurveSelected->currentIndex(), 0);  // the replaced curve
  // The plot shows both colours.
  FViews[0]->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(FViews[0], 5000));
  // Handles the events still waiting, so that a pending repaint is done before the picture is
  // taken.
  QCoreApplication::processEvents();
  const QImage shown = FViews[0]->PlotBox().GetBMP();
  vsk::test::SaveRender(vsk::test::Grab(*FViews[0]), "script_plot_window");
  // A handful of pixels is enough to show that a line was drawn, whatever the exact layout of the
  // axes.
  EXPECT_GT(vsk::test::CountPixels(shown, kBlue), 10);
  EXPECT_GT(vsk::test::CountPixels(shown, kRed), 10);
}

TEST_F(ScriptPlotWindow, AWrongCallIsAnsweredAndPlotsNothing) {
  EXPECT_EQ(Plot(std::vector<double>{1, 2, 3}, {1, 2}, "a"), "Error: Wrong parameters in function call");
  // A refused call must not reach any window, so all four are looked at.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Main(i).GetNumCurves(), 0);
  EXPECT_EQ(Plot(std::nullopt, {1}, "one point"), "");  // a good call that the window ignores
  EXPECT_EQ(Main().GetNumCurves(), 0);
}

TEST_F(ScriptPlotWindow, TheWindowNumberIsClamped) {
  // Number 9 goes to the fourth window and 0 to the first; neither is an error.
  Plot(std::nullopt, {1, 2}, "high", 9);
  Plot(std::nullopt, {1, 2}, "low", 0);
  Plot(std::nullopt, {1, 2}, "two", 2);
  EXPECT_EQ(Main(3).GetNumCurves(), 1);
  EXPECT_EQ(Main(0).GetNumCurves(), 1);
  EXPECT_EQ(Main(1).Curves.at(0).Name, "two");
}

TEST_F(ScriptPlotWindow, ACallFromAnotherThreadReturnsOnceTheWindowHasTheCopy) {
  std::atomic<bool> done{false};
  std::string answer;
  std::vector<double> y = {1, 2, 3};
  // The script thread waits within the call until the window has taken the data, so this thread
  // must keep handling events below. Joining at once would leave each waiting for the other.
  std::thread script([&] {
    answer = Plot(std::nullopt, y, "threaded");
    y.assign(3, -1);  // the window kept its own copy
    done = true;
  });
  // The limit of 600000 ms, ten minutes, ends the loop if the call never returns.
  QElapsedTimer t;
  t.start();
  while (!done && t.elapsed() < 600000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // The join comes before the check, because leaving the test with a thread that is still joinable
  // would end the whole program.
  script.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(answer, "");
  ASSERT_EQ(Main().GetNumCurves(), 1);
  // The script overwrote its vector with -1 after the call, so the old values prove that nothing
  // refers to it any more.
  EXPECT_EQ(Main().Curves[0].y, (std::vector<double>{1, 2, 3}));
}

TEST_F(ScriptPlotWindow, AFileGivesOneCurveTitledByItsLastComment) {
  ASSERT_TRUE(FViews[0]->OpenPlot(WriteFile("signal.dat", "time signal\n0 1.5\n1 2.5\n")));
  ASSERT_EQ(Main().GetNumCurves(), 1);
  EXPECT_EQ(Main().Curves[0].Name, "signal");
  EXPECT_EQ(Main().Curves[0].y, (std::vector<double>{1.5, 2.5}));
  EXPECT_EQ(Main().AxisBottom().Title(), "time");
  EXPECT_EQ(Main().AxisLeft().Title(), "signal");
  ASSERT_EQ(FViews[0]->Comments().size(), 1u);
  // The one comment line was used up as the titles "time" and "signal", but the curve still has
  // its entry, an empty one.
  EXPECT_TRUE(FViews[0]->Comments()[0].empty());
  // A curve from a script empties the titles the file set.
  Plot(std::nullopt, {1, 2}, "s");
  EXPECT_EQ(Main().AxisBottom().Title(), "");
  EXPECT_EQ(Main().AxisLeft().Title(), "");
}

TEST_F(ScriptPlotWindow, MoreColumnsGiveNumberedCurvesAndReloadingReplacesThem) {
  // The comment has three words and so gives no titles; it stays a comment.
  const QString file = WriteFile("three.dat", "made by hand\n0   1   2\n1\t3\t4\n");
  ASSERT_TRUE(FViews[0]->OpenPlot(file));
  // The second loading finds both names again and replaces the curves, so two remain instead of
  // four.
  ASSERT_TRUE(FViews[0]->OpenPlot(file));
  ASSERT_EQ(Main().GetNumCurves(), 2);
  EXPECT_EQ(Main().Curves[1].Name, "three (1)");
  EXPECT_EQ(Main().Curves[1].y, (std::vector<double>{2, 4}));
  // The comments of a file are attached to its further curves as well, not just to the first.
  EXPECT_EQ(FViews[0]->Comments()[1], (std::vector<std::string>{"made by hand"}));
  FViews[0]->cbx_CurveSelected->setCurrentIndex(1);
  EXPECT_EQ(FViews[0]->Memo1->toPlainText(), "made by hand");
}

TEST_F(ScriptPlotWindow, ARefusedFileIsReportedAndChangesNothing) {
  Plot(std::nullopt, {1, 2}, "kept");
  // Both texts use the same file name, each overwriting the last; together with the missing file
  // they make three messages.
  for (const char* text : {"0 1\n1 2 3\n", "# 1 2\n0 1\n"})
    EXPECT_FALSE(FViews[0]->OpenPlot(WriteFile("bad.dat", text)));
  EXPECT_FALSE(FViews[0]->OpenPlot(QString::fromStdString((FTemp / "missing.dat").string())));
  ASSERT_EQ(FDialogs.Messages.size(), 3u);
  EXPECT_NE(FDialogs.Messages[0].find("was not plotted"), std::string::npos);
  ASSERT_EQ(Main().GetNumCurves(), 1);
  EXPECT_EQ(Main().Curves[0].Name, "kept");
}

TEST_F(ScriptPlotWindow, AxesAreAddressedByName) {
  TFrmPlotView& v = *FViews[0];
  // Names and scales are matched without regard to case, and spaces around the name are ignored.
  v.SetAxScale(" y ", "log");
  EXPECT_EQ(Main().AxisLeft().Scale(), atLog);
  // "x2" leads to the bottom axis just as "x" does, which is why the next call can undo it.
  v.SetAxScale("x2", "LOG");
  EXPECT_EQ(Main().AxisBottom().Scale(), atLog);
  v.SetAxScale("x", "lin");
  EXPECT_EQ(Main().AxisBottom().Scale(), atLin);
  v.SetAxTitle("Y", "I", "V");
  EXPECT_EQ(Main().AxisLeft().Title(), "I");
  EXPECT_EQ(Main().AxisLeft().AxUnit(), "V");
  v.SetAxMax("y", 7);
  EXPECT_TRUE(Main().AxisLeft().HasOption(aoMaxFixed));
  EXPECT_EQ(Main().AxisLeft().Max(), 7);
  // Setting a limit also selects that axis in the sidebar; entry 1 is y.
  EXPECT_EQ(v.cbx_AxisSelected->currentIndex(), 1);
  v.SetAxMin("X", -2);
  EXPECT_TRUE(Main().AxisBottom().HasOption(aoMinFixed));
  EXPECT_EQ(Main().AxisBottom().Min(), -2);
  // A forced limit survives the next curve's auto-scaling.
  Plot(std::nullopt, {1, 20}, "c");
  // The new curve reaches 20, but the fixed maximum of 7 still holds.
  EXPECT_EQ(Main().AxisLeft().Max(), 7);
}

TEST_F(ScriptPlotWindow, TheSidebarOpensHiddenAndClearEmptiesThePlot) {
  TFrmPlotView& v = *FViews[0];
  EXPECT_FALSE(v.SidebarVisible());
  v.img_SidebarClick();
  EXPECT_TRUE(v.SidebarVisible());
  Plot(std::nullopt, {1, 2}, "a");
  v.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&v, 5000));
  vsk::test::SaveRender(vsk::test::Grab(v), "script_plot_window_sidebar");
  v.rgr_LinesOn->SetItemIndex(0);
  // The signal is sent by hand after the index is set, standing for the user's click that applies
  // the choice to the selected curve.
  emit v.rgr_LinesOn->Clicked();
  EXPECT_FALSE(Main().Curves[0].LinesOn);
  v.spe_LineWidth->setValue(5);
  EXPECT_EQ(Main().Curves[0].Width, 5);
  // This button empties the plot: curves, comments and the curve list go together, so no list
  // keeps entries for curves that are gone.
  QTest::mouseClick(v.btn_Test, Qt::LeftButton);
  EXPECT_EQ(Main().GetNumCurves(), 0);
  EXPECT_TRUE(v.Comments().empty());
  EXPECT_EQ(v.cbx_CurveSelected->count(), 0);
}

// The first argument must be true and the name must end in ".dat" in small letters, so "a.DAT" and
// "a.dat.txt" are refused.
TEST(ScriptPlotDrop, OnlyChildNodesOfDatFilesAreAccepted) {
  EXPECT_TRUE(TFrmPlotView::IsPlotFileNode(true, "a.dat"));
  EXPECT_FALSE(TFrmPlotView::IsPlotFileNode(false, "a.dat"));
  EXPECT_FALSE(TFrmPlotView::IsPlotFileNode(true, "a.DAT"));
  EXPECT_FALSE(TFrmPlotView::IsPlotFileNode(true, "a.dat.txt"));
  // The folder text is cut at its first null character, so "junk" doesn't get into the path. A
  // slash is put before the file name unless the folder already ends in one, as in the next check.
  EXPECT_EQ(TFrmPlotView::PlotFileOfNode(QString("/data/run") + QChar(0) + "junk", "a.dat"),
            "/data/run/a.dat");
  EXPECT_EQ(TFrmPlotView::PlotFileOfNode("/data/", "a.dat"), "/data/a.dat");
}

}  // namespace
}  // namespace vsk::scriptplot
