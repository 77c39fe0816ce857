// Progress panels with an injected clock, the stacked progress window, the threads' timer (Stop
// aborts, ended threads are freed), the wait window, the verification dialog and the profiler.

#include "foundation/gui/ProgressPanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

#include "foundation/ProgressThread.h"
#include "foundation/gui/MessageDialogs.h"
#include "foundation/gui/Profiling.h"

namespace vsk {
namespace {

TEST(ProgressPanel, ScalesWideRangesAndEstimatesWithTheClock) {
  // The clock in milliseconds that the panel reads through the lambda below. It is declared before
  // the panel so that it outlives it.
  int64_t now = 1000;
  TProgressPanel panel;
  panel.TickCount = [&] { return now; };
  panel.InitProgress("Fit", 0, 5000000000LL, true, 99);
  // The range of five thousand million does not fit the bar's 32-bit integers, so positions are
  // divided by 1000 and the bar ends at 5000000.
  EXPECT_EQ(panel.Scale(), 1000);
  EXPECT_EQ(panel.Bar()->maximum(), 5000000);
  panel.ValueUnit = "px";
  panel.StartProgress();
  now += 10000;
  panel.UpdateProgress(1250000000LL);  // a quarter after 10 s
  EXPECT_EQ(panel.ProgressText()->text(),
            "1250000000 px / 5000000000 px (Run: 0:00:10 Approx: 0:00:40 To go: 0:00:30)");
  EXPECT_EQ(panel.LastTA(), 40u);
  EXPECT_FALSE(panel.Opened());  // 30 s to go is below the 99 s of "open after"
  // Half a second more at the same quarter makes the raw estimate 4 * 10.5 = 42 s. Only a tenth of
  // it enters the smoothed one, which keeps the display from jumping.
  now += 500;
  panel.UpdateProgress(1250000000LL);
  EXPECT_EQ(panel.LastTA(), 40u);  // round(0.9 × 40 + 0.1 × 42)
  // Without a unit the position part is dropped and the text starts with the estimate.
  panel.ValueUnit.clear();
  panel.UpdateProgress(2500000000LL);
  EXPECT_EQ(panel.ProgressText()->text().left(8), "Approx: ");
  panel.StopProgress();
}

TEST(ProgressPanel, OpensAtOnceOrWhenTheRestTakesLongAndStacksInTheWindow) {
  TProgressPanel a, b;
  a.InitProgress("A", 0, 10, false, 0);
  b.InitProgress("B", 0, 10, true, 0);
  TGlobalProgress& g = TGlobalProgress::Instance();
  ASSERT_EQ(g.List().size(), 2u);
  EXPECT_EQ(g.Win()->windowTitle(), "Progress...");
  EXPECT_TRUE(g.Win()->isVisible());
  // Lets the window lay out its panels; before that their y positions mean nothing.
  QApplication::processEvents();
  EXPECT_LT(a.y(), b.y());  // in order of opening
  a.StopProgress();
  b.StopProgress();
  EXPECT_FALSE(g.Win()->isVisible());

  // Open after 5 s: a run that ends in 2 s with a short estimate is never shown.
  int64_t now = 0;
  TProgressPanel c;
  c.TickCount = [&] { return now; };
  c.InitProgress("C", 0, 100, false, 5);
  c.StartProgress();
  now = 1000;
  // Half done after 1 s leaves about 1 s to go, below the 5 s that would open the panel.
  c.UpdateProgress(50);
  now = 2000;
  c.UpdateProgress(100);
  EXPECT_FALSE(c.Opened());
  c.StopProgress();
}

// Reports 30 and then idles until it is aborted, so a test can find it running at a known
// position. The ten-minute end keeps a failed abort from hanging the run for good.
class TWaitingThread : public TProgressThread {
 public:
  explicit TWaitingThread(std::string title) : TProgressThread(std::move(title), true, 0) {}
  // Waits here, in the most derived destructor, because Execute must not still be running when
  // this class's part of the object goes.
  ~TWaitingThread() override { WaitFor(); }

 protected:
  void Execute() override {
    SetProgress(30);
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!GetIsAborted() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

template <class Done>
bool TickUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!done() && std::chrono::steady_clock::now() < end) {
    TGlobalProgTimer::Instance().Tick();
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

TEST(ProgressThreadTimer, StopAbortsTheThreadAndTheEndedThreadIsFreed) {
  TGlobalProgTimer& timer = TGlobalProgTimer::Instance();
  bool ended = false;
  auto thread = std::make_shared<TWaitingThread>("Burst search");
  thread->SetOnThreadEnd([&] { ended = true; });
  // Moves the pointer away, so the test holds no reference that would keep the ended thread alive.
  const uint64_t id = StartProgressThread(std::move(thread));
  // The panel appears only after some ticks; the null check must come before its position is read.
  ASSERT_TRUE(TickUntil([&] { return timer.PanelOf(id) && timer.PanelOf(id)->Pos() == 30; }));
  TProgressPanel* panel = timer.PanelOf(id);
  EXPECT_EQ(panel->TitleText()->text(), "Burst search");
  QTest::mouseClick(panel->StopButton(), Qt::LeftButton);
  // One click is enough: the button is disabled at once, while the thread may still need time to
  // notice the abort.
  EXPECT_FALSE(panel->StopButton()->isEnabled());
  ASSERT_TRUE(TickUntil([&] { return !IsThreadInGlobalList(id); }));
  EXPECT_TRUE(ended);
  EXPECT_EQ(timer.PanelOf(id), nullptr);

  // Without a title there is no panel, and the thread is freed all the same.
  auto quiet = std::make_shared<TWaitingThread>("");
  const uint64_t q = StartProgressThread(quiet);
  // Without a panel there is no Stop button, so the abort comes from code. It has to come before
  // the reset, which gives up the test's own reference.
  quiet->DoAborted();
  quiet.reset();
  ASSERT_TRUE(TickUntil([&] { return !IsThreadInGlobalList(q); }));
}

TEST(WaitWindow, ShowsTheStepAndReportsStop) {
  // One shared window, so the test hides it at the end and leaves no visible window behind.
  TfrmWaitWin& w = TfrmWaitWin::Instance();
  w.SetStep(2, 5, "Moving the stage");
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.CurStep()->text(), "Moving the stage");
  EXPECT_EQ(w.Bar()->value(), 2);
  QTest::mouseClick(w.StopButton(), Qt::LeftButton);
  EXPECT_TRUE(w.Stopped);
  w.SetStep(3, 5, "next");  // still visible: the stop stays
  EXPECT_TRUE(w.Stopped);
  w.hide();
  // The window was hidden before this step, which makes it a new run and clears the stop. While it
  // stays visible, further steps keep it.
  w.SetStep(0, 5, "again");
  EXPECT_FALSE(w.Stopped);
  w.hide();
}

TEST(VerificationDialog, ReturnsThePressedButtonAndTheBoxState) {
  bool verified = false;
  QString caption;
  int buttons = 0;
  // The text only: the box and its buttons are gone when the call returns.
  QString focused;
  // The empty caption is replaced by the application's display name. The callback runs while the
  // box is open, and its click on Yes is what lets this call return.
  const int32_t result =
      MessageDlgVerification("", "Overwrite?", "The file exists.", "Do not ask again", mtCustom, mbYes | mbNo,
                             mbNo, 0, verified, [&](QMessageBox& box) {
                               caption = box.windowTitle();
                               buttons = static_cast<int>(box.buttons().size());
                               if (const QAbstractButton* button = box.defaultButton())
                                 focused = button->text();
                               box.checkBox()->setChecked(true);
                               for (QAbstractButton* b : box.buttons())
                                 if (b->text().contains("Yes")) QTest::mouseClick(b, Qt::LeftButton);
                             });
  EXPECT_EQ(result, 6);
  EXPECT_TRUE(verified);
  EXPECT_EQ(buttons, 2);
  EXPECT_TRUE(focused.contains("No")) << focused.toStdString();
  EXPECT_EQ(caption, QApplication::applicationDisplayName());
  // Button flags and modal results are different numbers: Yes returns 6 above, Close maps to 8,
  // and Help maps to -1.
  EXPECT_EQ(ModalResultOf(mbClose), 8);
  EXPECT_EQ(ModalResultOf(mbHelp), -1);
}

TEST(MemoAndProfiler, TheMemoCollectsLinesAndTheProfilerSortsByTheClickedColumn) {
  TVMRMemoForm memo;
  EXPECT_EQ(memo.windowTitle(), "Meta Data");
  memo.printMemo("Tag = 1");
  EXPECT_EQ(memo.Settings->toPlainText(), "MetaData\nTag = 1");
  TDirtyProfiler profiler;
  profiler.StartWatch(159, "GPU_Progs");
  profiler.StopWatch(159);
  profiler.Viewer()->show();
  // The header sections need their final places before the click position below is computed.
  QApplication::processEvents();
  QHeaderView* header = profiler.Eval()->header();
  // A header receives its mouse events on its viewport, so the click goes there, 5 pixels into the
  // section with index 3.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(3) + 5, header->height() / 2));
  EXPECT_EQ(profiler.SortBy(), 3);
  EXPECT_EQ(profiler.Eval()->topLevelItemCount(), 0);  // measuring is off
  // The window says so and names itself, instead of an empty strip titled after the program.
  EXPECT_EQ(profiler.Viewer()->windowTitle(), "Profiler");
  EXPECT_EQ(profiler.HistoryMemo()->toPlainText(), kProfilingOff);
  EXPECT_GE(profiler.Viewer()->height(), 200);
  EXPECT_STREQ(ProfilingEventKindToStr(pekStartWatch), "GO! ");
}

}  // namespace
}  // namespace vsk
