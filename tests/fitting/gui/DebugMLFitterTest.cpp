// The fitter's debug window driven from a worker thread as a fitter drives it: breakpoints that
// stop or pass, the three answers, watches, the normalised matrix map and its read-out.

#include "fitting/gui/DebugMLFitter.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <atomic>
#include <mutex>
#include <thread>

#include "fitting/MLFitter.h"
#include "tests/foundation/draw/RenderTest.h"

namespace vsk {
namespace {

// A fitter of two parameters on its own thread, stopping at the breakpoints it is given.
class TWorkerFitter {
 public:
  TWorkerFitter() {
    Fitter.SetDim(10, 2, 2, 1);
    Fitter.SetParam("tau", 0, &Tau, 1e-9, false, {}, 0);
    Fitter.SetParam("amp", 1, &Amp, 1, true, {0}, 1);
    Fitter.SetErrorLog("step too large");
  }
  ~TWorkerFitter() { Join(); }
  void Run(TDebugMLFitter& window, std::vector<std::string> breakpoints) {
    Thread = std::thread([this, &window, breakpoints] {
      for (const std::string& b : breakpoints) {
        window.SetWatch("chi2", Chi2);
        window.SetBreakpoint(Fitter, b);
        {
          std::lock_guard lock(CodesLock);
          FCodes.push_back(window.GetDisplayActive());
        }
        Tau += 1e-9;  // the fit goes on
        Chi2 -= 0.25;
      }
      Done = true;
    });
  }
  void Join() {
    if (Thread.joinable()) Thread.join();
  }
  bool WaitUntil(const std::function<bool()>& condition, int ms = 600000) {
    for (int t = 0; t < ms && !condition(); t += 5) QTest::qWait(5);
    return condition();
  }

  TMLFitter Fitter;
  double Tau = 2.5e-9;
  double Amp = 1000;
  double Chi2 = 3;
  // The codes the fitter read after each breakpoint.
  std::vector<int32_t> Codes() {
    std::lock_guard lock(CodesLock);
    return FCodes;
  }
  std::mutex CodesLock;
  std::vector<int32_t> FCodes;
  std::atomic<bool> Done{false};
  std::thread Thread;
};

QString Cell(QTableWidget* grid, int row, int column) {
  QTableWidgetItem* item = grid->item(row, column);
  return item ? item->text() : QString();
}

TEST(DebugMLFitter, ABreakpointStopsTheFitterUntilTheUserAnswers) {
  TDebugMLFitter window;
  EXPECT_EQ(window.windowTitle(), "Debug MLFitter");
  window.DeclareBreakpoint("skipped");
  window.DeclareBreakpoint("skipped");
  QTest::qWait(1);
  ASSERT_EQ(window.CheckListBox1()->count(), 1);
  // The user unchecks it: the fitter passes it without stopping.
  QListWidgetItem* skipped = window.CheckListBox1()->item(0);
  EXPECT_EQ(skipped->checkState(), Qt::Checked);
  skipped->setCheckState(Qt::Unchecked);

  TWorkerFitter worker;
  worker.Run(window, {"skipped", "new", "new"});
  // "new" is added checked and stops: the window shows itself with the fitter's state.
  ASSERT_TRUE(worker.WaitUntil([&] { return window.isVisible() && window.StringGrid1()->rowCount() == 3; }));
  EXPECT_EQ(worker.Codes().size(), 1u) << "passed the unchecked one";
  EXPECT_EQ(window.CurrentBreakpointIdent(), "new");
  ASSERT_EQ(window.CheckListBox1()->count(), 2);
  EXPECT_EQ(window.CheckListBox1()->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(window.CheckListBox1()->currentRow(), 1);
  EXPECT_GT(window.GetDisplayActive(), 0);
  EXPECT_EQ(Cell(window.StringGrid1(), 0, 0), "Param.");
  EXPECT_EQ(Cell(window.StringGrid1(), 0, 2), "Best Val.");
  EXPECT_EQ(Cell(window.StringGrid1(), 1, 0), "tau");
  EXPECT_EQ(Cell(window.StringGrid1(), 1, 1), "      3.5") << "the value over its scale, padded";
  EXPECT_EQ(Cell(window.StringGrid1(), 2, 1), "   1000");
  EXPECT_EQ(Cell(window.StringGrid2(), 1, 0), "chi2");
  EXPECT_EQ(Cell(window.StringGrid2(), 1, 1).trimmed(), "2.75");
  EXPECT_EQ(window.Memo1()->toPlainText(), "step too large\n<<END MESSAGES>>");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(window.Button(i)->isEnabled());
  EXPECT_FALSE(worker.Done);
  test::SaveRender(window.grab().toImage(), "debug_mlfitter");

  // "Continue" lets it run to the next stop, where the watch keeps its one row.
  QTest::mouseClick(window.Button(0), Qt::LeftButton);
  ASSERT_TRUE(worker.WaitUntil([&] { return worker.Codes().size() == 2 && window.GetDisplayActive() > 0; }));
  EXPECT_EQ(worker.Codes()[1], 0);
  ASSERT_TRUE(worker.WaitUntil([&] { return Cell(window.StringGrid2(), 1, 1).trimmed() == "2.5"; }));
  EXPECT_EQ(window.StringGrid2()->rowCount(), 2);

  // "Stop Fit on Current Values": the best values become the current ones, the fit stops, and
  // no later breakpoint stops it again.
  std::string name;
  double* value = nullptr;
  double* best = nullptr;
  double scale = 0;
  worker.Fitter.GetParam(0, name, value, best, scale);
  QTest::mouseClick(window.Button(2), Qt::LeftButton);
  ASSERT_TRUE(worker.WaitUntil([&] { return worker.Done.load(); }));
  worker.Join();
  EXPECT_EQ(worker.Codes()[2], -1);
  EXPECT_DOUBLE_EQ(*best, 4.5e-9);
  EXPECT_EQ(window.GetBypassDisplay(), 1);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(window.Button(i)->isEnabled());
  window.SetBreakpoint(worker.Fitter, "new");  // returns at once
  EXPECT_EQ(window.GetDisplayActive(), -1);
}

TEST(DebugMLFitter, StopFitAndHidingTheWindowReleaseTheFitter) {
  struct TAnswer {
    const char* Name;
    std::function<void(TDebugMLFitter&)> Answer;
    int32_t Code;
    int32_t Bypass;
  };
  const std::vector<TAnswer> answers = {
      {"Stop Fit", [](TDebugMLFitter& w) { QTest::mouseClick(w.Button(1), Qt::LeftButton); }, -1, 1},
      {"hide", [](TDebugMLFitter& w) { w.hide(); }, 0, 0},
  };
  for (const TAnswer& a : answers) {
    SCOPED_TRACE(a.Name);
    TDebugMLFitter window;
    TWorkerFitter worker;
    worker.Run(window, {"b"});
    ASSERT_TRUE(worker.WaitUntil([&] { return window.isVisible() && window.Button(0)->isEnabled(); }));
    a.Answer(window);
    ASSERT_TRUE(worker.WaitUntil([&] { return worker.Done.load(); }));
    worker.Join();
    EXPECT_EQ(worker.Codes().at(0), a.Code);
    EXPECT_EQ(window.GetBypassDisplay(), a.Bypass);
  }
}

TEST(DebugMLFitter, AWindowDestroyedWhileTheFitterWaitsLetsItGo) {
  TWorkerFitter worker;
  std::atomic<bool> returned{false};
  std::thread fitter;
  {
    TDebugMLFitter window;
    // The fitter touches the window no more once its breakpoint returned.
    fitter = std::thread([&] {
      window.SetBreakpoint(worker.Fitter, "b");
      returned = true;
    });
    EXPECT_TRUE(worker.WaitUntil([&] { return window.isVisible(); }));
    EXPECT_FALSE(returned);
  }
  fitter.join();
  EXPECT_TRUE(returned);
}

TEST(DebugMLFitter, TheMatrixIsShownNormalisedByItsCoefficients) {
  TDebugMLFitter window;
  // Hidden, the window takes nothing.
  window.PassCoeffMatrix({{1, 2}, {3, 4}}, {1, 1}, {{1, 0}, {0, 1}});
  EXPECT_TRUE(window.DispMatrix().empty());

  window.resize(900, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const std::vector<std::vector<double>> m = {{16, 8, -8}, {2, 3, 4}, {8, 5, 32}};
  window.PassCoeffMatrix(m, {2, 0, 4}, {{1, 0, 2, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}});
  const auto& d = window.DispMatrix();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_DOUBLE_EQ(d[0][2], -1.0);  // -8 / 2 / 4
  EXPECT_DOUBLE_EQ(d[0][0], 4.0);   // 16 / 2 / 2
  EXPECT_DOUBLE_EQ(d[2][2], 2.0);   // 32 / 4 / 4
  EXPECT_DOUBLE_EQ(d[0][1], 8.0);   // row and column 1 undivided
  EXPECT_DOUBLE_EQ(d[1][2], 4.0);

  // Drawn: column i, row j; red for positive, blue for negative, at |entry| / largest.
  QWidget* map = window.Image1();
  QTest::qWait(20);
  const QImage picture = map->grab().toImage();
  auto centre = [&](int i, int j) {
    return picture.pixelColor(static_cast<int>((i + 0.5) * map->width() / 3),
                              static_cast<int>((j + 0.5) * map->height() / 4));
  };
  EXPECT_EQ(centre(0, 2), QColor(0, 0, 32));    // -1 of 8: blue
  EXPECT_EQ(centre(0, 1), QColor(255, 0, 0));   // 8, the largest: full red
  EXPECT_EQ(centre(2, 2), QColor(64, 0, 0));    // 2 of 8
  EXPECT_EQ(centre(0, 3), QColor(128, 0, 0));   // coefficient 2 of 4 in the last row
  EXPECT_EQ(centre(1, 3), QColor(0, 0, 0));     // coefficient 0
  EXPECT_EQ(centre(2, 3), QColor(255, 0, 0));   // coefficient 4, the largest

  // Read-out under the mouse: a matrix cell, then the coefficient row.
  QTest::mouseMove(map, QPoint(map->width() / 6, map->height() * 5 / 8));
  EXPECT_EQ(window.StatusPanel(1), "2");
  EXPECT_EQ(window.StatusPanel(2), "-1");
  QTest::mouseMove(map, QPoint(map->width() * 5 / 6, map->height() * 7 / 8));
  EXPECT_EQ(window.StatusPanel(1), "Right Sd.");
  EXPECT_EQ(window.StatusPanel(2), "4");

  // A click on a cell plots the two parameters' gradient rows, red where both are non-zero.
  QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(map->width() / 6, map->height() * 5 / 8));
  QTest::qWait(20);
  const QImage gradients = window.ImgGradPlot()->grab().toImage();
  const int w = window.ImgGradPlot()->width();
  const int bottom = window.ImgGradPlot()->height() - 3;  // below both lines
  EXPECT_EQ(gradients.pixelColor(w / 6, bottom), QColor(Qt::red)) << "point 0: both rows non-zero";
  EXPECT_EQ(gradients.pixelColor(w / 2, bottom), QColor(Qt::black)) << "point 1: row 0 is zero";
}

TEST(DebugMLFitter, ValuesArePaddedSoThatTheirPointsAlign) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"3", "      3"}, {"1000", "   1000"}, {"2.5", "      2.5"}, {"-12.25", "    -12.25"},
      {"12345678", "12345678"}, {"1234567.5", "1234567.5"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(TDebugMLFitter::PadValue(in), out) << in.toStdString();
}

}  // namespace
}  // namespace vsk
