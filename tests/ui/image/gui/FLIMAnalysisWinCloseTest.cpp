// The lifetime analysis window opened as the program opens it (through the analysis registry, as
// the overview, the data browser and a measurement's end do), fitted, and closed or freed during
// its load, during its fits and after them, twenty times in a row; and closed or freed while it
// polls the vectors' computation or their reload. The fits end on the GUI thread, the window
// always takes input again, and nothing is left running.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/AnalysisSupport.h"
#include "fitting/pixel/FitterStarter.h"
#include "fitting/InitFLIMBase.h"
#include "fitting/pixel/PixelatedPhasor.h"
#include "tests/ui/image/gui/FLIMWindowFixture.h"

namespace vsk {
namespace {

std::vector<TFLIMAnalysisWin*> OpenWindows() {
  std::vector<TFLIMAnalysisWin*> found;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* w = qobject_cast<TFLIMAnalysisWin*>(widget)) found.push_back(w);
  return found;
}

// Runs `Act` once from the event loop, the first time `Ready` holds for a lifetime window: the
// timer fires at every pass of the loop, the nested ones of a load included.
class TOnceWhen {
 public:
  TOnceWhen(std::function<bool(TFLIMAnalysisWin&)> Ready, std::function<void(TFLIMAnalysisWin*)> Act) {
    QObject::connect(&FTicker, &QTimer::timeout, [this, Ready = std::move(Ready), Act = std::move(Act)] {
      for (TFLIMAnalysisWin* w : OpenWindows())
        if (Ready(*w)) {
          FTicker.stop();
          Done = true;
          Act(w);
          return;
        }
    });
    FTicker.start(0);
  }
  bool Done = false;

 private:
  QTimer FTicker;
};

// Clicks "No" in the question a close asks about the unsaved analysis, once it shows.
class TAnswerNo {
 public:
  TAnswerNo() {
    QObject::connect(&FTicker, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QAbstractButton* no = box ? box->button(QMessageBox::No) : nullptr;
      if (!no) return;
      FTicker.stop();
      Asked = true;
      QTest::mouseClick(no, Qt::LeftButton);
    });
    FTicker.start(0);
  }
  bool Asked = false;

 private:
  QTimer FTicker;
};

// Counts the ends of the window's current fit and phasor, and those that ran off the GUI thread:
// an end recolours the window's views, which only the GUI thread may do.
struct TEndThreads {
  std::atomic<int32_t> Ends{0}, OffGUI{0};
  void Watch(TFLIMAnalysisWin& w) {
    TFitterStarter& starter = *w.FFitterStarter;
    starter.OnFittingEnd = [this, end = starter.OnFittingEnd](TFitterStarter* s) {
      Note();
      if (end) end(s);
    };
    if (const std::shared_ptr<TProgressThread> t = FindProgressThread(w.FPhasorThreadId))
      static_cast<TPixelatedPhasor*>(t.get())->SetOnPhasorEnd([this, &w](TPixelatedPhasor* p) {
        Note();
        w.OnPhasorEnd(p);
      });
  }
  void Note() {
    ++Ends;
    if (QThread::currentThread() != qApp->thread()) ++OffGUI;
  }
};

// What the whole-image fit of an open starts from: the decay, its bins, time axis and fitted
// range, and the resolution. Its start points are drawn at random, so its lifetimes are not.
struct TFitInput {
  std::vector<float> Decay, Axis;
  std::vector<int32_t> Bins, Mask;
  double Resolution = 0;
  bool operator==(const TFitInput&) const = default;
};
TFitInput FitInputOf(TFLIMAnalysisWin& w) {
  TFitInput in;
  TImageFrame* frame = w.GetIndexedFrame(-1);
  TDecayData* data = frame ? frame->GetDecayData(0) : nullptr;
  if (!data || !data->OverallFit()) return in;
  in.Decay = data->OverallDecay();
  in.Axis = w.FxAxis;
  in.Bins = w.FOverallDecayBinWidth;
  in.Mask = data->OverallFit()->DecayMask();
  in.Resolution = w.FDecayResolution;
  return in;
}

class FLIMAnalysisWinClose : public FLIMAnalysisWinLoad {
 protected:
  void SetUp() override {
    FLIMAnalysisWinLoad::SetUp();
    FreeAnalysisRegistries();
    RegisterFLIMAnalysisWindow();
  }
  void TearDown() override {
    for (TFLIMAnalysisWin* w : OpenWindows()) delete w;
    FreeAnalysisRegistries();
    FLIMAnalysisWinLoad::TearDown();
  }
  // Every window gone and every thread ended and freed.
  static bool NothingLeft() { return OpenWindows().empty() && ProgressThreadList().empty(); }
};

TEST_F(FLIMAnalysisWinClose, OpenedTwentyTimesAndClosedAtAnyStageItLeavesNothingRunning) {
  enum TStage { stCloseInLoad, stFreeInLoad, stCloseInFits, stFreeInFits, stCloseAfterFits };
  const struct {
    const char* Name;
    TStage Stage;
  } stages[] = {
      {"closed during its load", stCloseInLoad},
      {"freed during its load", stFreeInLoad},
      {"closed during its fits", stCloseInFits},
      {"freed during its fits", stFreeInFits},
      {"closed after its fits", stCloseAfterFits},
  };
  TVMRObject* result = LiveResult();
  TFitInput firstFit;
  for (int32_t round = 0; round < 20; ++round) {
    const auto& stage = stages[round % std::size(stages)];
    SCOPED_TRACE(std::string("open ") + std::to_string(round + 1) + ", " + stage.Name);
    Messages.clear();
    // Outlives the window, which may take its fit's end after the round's steps.
    TEndThreads ends;
    switch (stage.Stage) {
      case stCloseInLoad: {
        TOnceWhen close([](TFLIMAnalysisWin& w) { return w.FFLIMLoader != nullptr; },
                        [](TFLIMAnalysisWin* w) { w->close(); });
        EXPECT_EQ(StartAnalysisViaVMRResult(result), 2);
        ASSERT_TRUE(close.Done);
        EXPECT_NE(AnalysisStartError().find("Loading stopped: the window was closed"), std::string::npos)
            << AnalysisStartError();
        // The user's own close is no failure to tell.
        EXPECT_TRUE(Messages.empty());
        break;
      }
      case stFreeInLoad: {
        QPointer<TFLIMAnalysisWin> w = new TFLIMAnalysisWin;
        TOnceWhen free([](TFLIMAnalysisWin& w) { return w.FFLIMLoader != nullptr; },
                       [](TFLIMAnalysisWin* w) { delete w; });
        EXPECT_FALSE(w->LoadByVMR(result));
        ASSERT_TRUE(free.Done);
        EXPECT_TRUE(w.isNull());
        break;
      }
      case stCloseInFits:
      case stFreeInFits:
      case stCloseAfterFits: {
        ASSERT_EQ(StartAnalysisViaVMRResult(result), 0) << AnalysisStartError();
        ASSERT_EQ(OpenWindows().size(), 1u);
        TFLIMAnalysisWin* w = OpenWindows().front();
        EXPECT_TRUE(w->isVisible());
        // The fit and the phasor run; their ends wait for the GUI thread, which the test holds.
        ASSERT_TRUE(w->WorkersRunning());
        EXPECT_FALSE(w->isEnabled());
        ends.Watch(*w);
        if (stage.Stage == stFreeInFits) {
          delete w;
          EXPECT_EQ(ends.Ends, 0);
          break;
        }
        if (stage.Stage == stCloseAfterFits) {
          // Fails at once when an end runs off the GUI thread.
          ASSERT_TRUE(
              QTest::qWaitFor([&] { return ends.OffGUI > 0 || ProgressThreadList().empty(); }, kFLIMWaitCap));
          EXPECT_EQ(ends.OffGUI, 0);
          EXPECT_EQ(ends.Ends, 2);
          WaitForFit(*w);
          const int32_t n = w->GetIndexedFrame(-1)->NumExp();
          EXPECT_EQ(w->NodeStatus(TFLIMAnalysisWin::FixedNodePath(n)), csDone);
          EXPECT_EQ(w->NodeStatus("PHASOR"), csDone);
          // Every open fits the same decay in the same bins and range: nothing of an earlier open
          // is left to sway it.
          const TFitInput in = FitInputOf(*w);
          ASSERT_FALSE(in.Decay.empty());
          if (firstFit.Decay.empty()) firstFit = in;
          EXPECT_TRUE(in == firstFit);
        }
        // What the opening computed by itself is nothing of the user's to save.
        EXPECT_FALSE(w->GetChanged());
        TAnswerNo no;
        w->close();
        EXPECT_FALSE(no.Asked);
        EXPECT_EQ(ends.OffGUI, 0);
        break;
      }
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return NothingLeft(); }, kFLIMWaitCap))
        << OpenWindows().size() << " windows, " << ProgressThreadList().size() << " threads";
  }
  EXPECT_FALSE(firstFit.Decay.empty());
}

// Opening a result and closing it asks nothing; a fit, a phasor or a pattern match the user
// starts is a change that closing offers to save, also when it ends before the close.
TEST_F(FLIMAnalysisWinClose, OnlyWhatTheUserRanIsOfferedForSavingAtTheClose) {
  TVMRObject* result = LiveResult(true, true, 24, 24);
  const struct {
    const char* Name;
    bool UserRan;
    std::function<void(TFLIMAnalysisWin&)> Act;
  } cases[] = {
      {"opened only", false, [](TFLIMAnalysisWin&) {}},
      {"the phasor's Update", true,
       [this](TFLIMAnalysisWin& w) {
         // Its settings show with the method chosen in the tree.
         ClickNode(w, "PHASOR");
         WaitForFit(w);
         w.SetChanged(false);
         ASSERT_TRUE(w.PhasorButton->isVisible());
         QTest::mouseClick(w.PhasorButton, Qt::LeftButton);
       }},
      {"New Fit", true, [](TFLIMAnalysisWin& w) { QTest::mouseClick(w.InitSearchButton, Qt::LeftButton); }},
      {"the pattern settings' Update", true,
       [this](TFLIMAnalysisWin& w) {
         // The patterns come from a clustering of a two-component fit. The tree's runs are the
         // user's choices too: the flag is cleared before the button.
         ClickNode(w, TFLIMAnalysisWin::FixedNodePath(2));
         WaitForFit(w);
         ClickNode(w, TFLIMAnalysisWin::PatternNodePath(2));
         WaitForFit(w);
         ASSERT_EQ(w.FClusteringState, csPattMatDone);
         w.SetChanged(false);
         const int32_t starts = w.FFitStarts;
         ASSERT_TRUE(w.Button4->isVisible());
         QTest::mouseClick(w.Button4, Qt::LeftButton);
         EXPECT_EQ(w.FFitStarts, starts + 1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(StartAnalysisViaVMRResult(result), 0) << AnalysisStartError();
    ASSERT_EQ(OpenWindows().size(), 1u);
    TFLIMAnalysisWin* w = OpenWindows().front();
    WaitForFit(*w);
    EXPECT_FALSE(w->GetChanged());
    c.Act(*w);
    WaitForFit(*w);
    EXPECT_EQ(w->GetChanged(), c.UserRan);
    TAnswerNo no;
    w->close();
    EXPECT_EQ(no.Asked, c.UserRan);
    ASSERT_TRUE(QTest::qWaitFor([] { return NothingLeft(); }, kFLIMWaitCap));
  }
}

// A window closed or freed while it polls a worker beside the GUI thread (the vectors'
// computation, the reload with applied vectors) stops the worker and goes once the poll has
// returned; a closed one hides at once.
TEST_F(FLIMAnalysisWinISM, AWindowClosedOrFreedWhileItPollsGoesWhenThePollReturns) {
  const struct {
    const char* Name;
    bool Reload, Free;
  } cases[] = {
      {"closed while the vectors are computed", false, false},
      {"freed while the vectors are computed", false, true},
      {"closed while the applied vectors reload", true, false},
      {"freed while the applied vectors reload", true, true},
  };
  TVMRObject* result = LiveResult();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QPointer<TFLIMAnalysisWin> w = new TFLIMAnalysisWin;
    w->show();
    TFakeRAInput dialog;
    TFakeRAVecRun::TRecord record;
    if (c.Reload) {
      ASSERT_TRUE(w->LoadByVMR(result)) << w->LastError();
      WaitForFit(*w);
      w->SetISMRAForm(&dialog);
    } else {
      w->FISMRAForm = &dialog;
      w->FISMIntensityCube.assign(23, std::vector<std::vector<int64_t>>(16, std::vector<int64_t>(16, 100)));
      // A run that goes on until it is told.
      TFLIMAnalysisWin::ISMRAVecRun() = [&record](const TInt643DMatrix&, int32_t, const std::vector<bool>&) {
        auto r = std::make_unique<TFakeRAVecRun>();
        r->Polls = 1000000;
        r->Record = &record;
        return std::unique_ptr<IISMRAVecRun>(std::move(r));
      };
    }
    auto polling = [&c, &record](TFLIMAnalysisWin& win) {
      return c.Reload ? win.FFLIMLoader != nullptr : record.Started;
    };
    bool hidden = false;
    TOnceWhen act(polling, [&c, &hidden](TFLIMAnalysisWin* win) {
      if (c.Free) {
        delete win;
        return;
      }
      win->close();
      hidden = !win->isVisible();
    });
    if (c.Reload)
      dialog.OnApply();
    else
      w->CalcNewISMRAVec(nullptr);
    ASSERT_TRUE(act.Done);
    if (!c.Reload) {
      EXPECT_TRUE(record.Terminated);
    }
    if (c.Free) {
      EXPECT_TRUE(w.isNull());
    } else {
      EXPECT_TRUE(hidden);
      ASSERT_FALSE(w.isNull());
      // A closed reload leaves its window waiting for nothing.
      if (c.Reload) {
        EXPECT_FALSE(w->WorkersRunning());
      }
    }
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.isNull() && ProgressThreadList().empty(); }, kFLIMWaitCap));
  }
}

}  // namespace
}  // namespace vsk
