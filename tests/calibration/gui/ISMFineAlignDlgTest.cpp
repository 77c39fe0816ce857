// The window "GRX-23 Fine Alignment" on the simulated spot, driven by clicks and its own timers
// (shortened): a run that converges and draws the centre of mass in the target, a run stopped
// for a count rate that is too high, closing refused while a run is active, and the help text.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "calibration/gui/ISMFineAlignDlg.h"
#include "tests/calibration/SpotFineAlign.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk::test {
namespace {

struct FineAlignWindow {
  TISMFineAlignDlg Dlg;
  TSpotFineAlign* Spot = nullptr;
  explicit FineAlignWindow(TMirrorMove Start = {100, -20}) {
    auto spot = std::make_unique<TSpotFineAlign>();
    Spot = spot.get();
    Spot->Mirror = Start;
    Spot->FeedOnTick = true;
    Dlg.SetEngine(std::move(spot));
    Dlg.ProductionMode = [] { return true; };
    Dlg.CalcTimer->setInterval(2);
    Dlg.MeasTimer->setInterval(5);
    Dlg.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Dlg, 5000));
  }
  void Click(QWidget* W) { QTest::mouseClick(W, Qt::LeftButton, {}, W->rect().center()); }
  // Until the run has ended and the button is back.
  bool WaitIdle() {
    return QTest::qWaitFor(
        [this] {
          return !Spot->FAlignRunning && !Spot->RunExists() &&
                 Dlg.ButtonStart->text() == "Start Fine Alignment GRX-23";
        },
        600000);
  }
};

TEST(ISMFineAlignDlg, ARunConvergesAndDrawsTheCentreOfMassInTheTarget) {
  FineAlignWindow w;
  ASSERT_TRUE(w.Dlg.PanelBottom->isVisible());
  EXPECT_EQ(w.Dlg.Edit_StepSizeX->text(), "20.00");
  w.Click(w.Dlg.ButtonStart);
  ASSERT_TRUE(w.Spot->FAlignRunning);
  EXPECT_EQ(w.Dlg.ButtonStart->text(), "Stop");
  EXPECT_TRUE(w.Dlg.ActivityIndicator->isVisible());
  EXPECT_TRUE(w.Dlg.MemoDebug->toPlainText().startsWith("Starting alignment ...\n"));
  // Once the first results are in, the disc sits off the centre, on the side of the light.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Spot->FIterationCount >= 1; }, 600000));
  QImage early = Grab(*w.Dlg.PaintBox1);
  SaveRender(Grab(w.Dlg), "ISMFineAlignDlg_running");
  const QPoint disc(std::lround(120 * (w.Spot->FCoM.X + 2.5) / 5),
                    120 - std::lround(120 * (w.Spot->FCoM.Y + 2.5) / 5));
  EXPECT_EQ(early.pixelColor(disc), QColor(Qt::red)) << disc.x() << "," << disc.y();
  ASSERT_TRUE(w.WaitIdle());
  EXPECT_TRUE(w.Spot->FIsConverged);
  EXPECT_LE(w.Spot->FIterationCount, 75);
  EXPECT_LT(std::hypot(w.Spot->SpotX(), w.Spot->SpotY()), 0.1);
  EXPECT_EQ(w.Dlg.Lbl_Finished->text(), "Alignment finished.");
  EXPECT_TRUE(w.Dlg.MemoDebug->toPlainText().endsWith("Alignment finished."));
  EXPECT_FALSE(w.Dlg.ActivityIndicator->isVisible());
  EXPECT_TRUE(w.Dlg.ButtonStart->isEnabled());
  // The run has ended: the target shows its circles only, in the grey-text colour on the
  // button-text colour.
  const QImage done = Grab(*w.Dlg.PaintBox1);
  EXPECT_EQ(done.pixelColor(60, 60), w.Dlg.palette().color(QPalette::ButtonText));
  EXPECT_EQ(done.pixelColor(60 + 60 - 1, 60), w.Dlg.palette().color(QPalette::Disabled, QPalette::Text));
  EXPECT_EQ(done.pixelColor(60 + 30, 60), w.Dlg.palette().color(QPalette::Disabled, QPalette::Text));
  EXPECT_EQ(CountPixels(done, RGBToColor(255, 0, 0)), 0);
}

TEST(ISMFineAlignDlg, ACountRateTooHighStopsTheRunAndPutsTheMirrorBack) {
  FineAlignWindow w({70, 10});
  w.Spot->FrameTicks = 20000;        // 20 ms
  w.Spot->PhotonsPerFrame = 500000;  // 25 Mcps
  w.Click(w.Dlg.ButtonStart);
  ASSERT_TRUE(w.WaitIdle());
  EXPECT_FALSE(w.Spot->FIsConverged);
  EXPECT_EQ(w.Spot->Mirror, (TMirrorMove{70, 10}));
  EXPECT_EQ(w.Spot->Moves, 0);
  EXPECT_TRUE(w.Dlg.Lbl_Warn->isVisible());
  EXPECT_EQ(w.Dlg.Lbl_Warn->text(), "Countrate too high.");
  EXPECT_TRUE(w.Dlg.Image_Warn->isVisible());
  const QString memo = w.Dlg.MemoDebug->toPlainText();
  EXPECT_TRUE(memo.contains("Alignment aborted: Countrate too high."));
  EXPECT_TRUE(memo.contains("Not converged. Tilt mirror reset to initial position"));
  EXPECT_EQ(w.Spot->Calls.back(), "laser enabled");
}

TEST(ISMFineAlignDlg, ClosingIsRefusedWhileARunIsActive) {
  FineAlignWindow w;
  // A run that does not end by itself: the spot never gets closer.
  w.Spot->StepsPerPitch = 1e9;
  w.Spot->Optimum = {-1000000000, -1000000000};
  w.Dlg.CalcTimer->setInterval(50);
  w.Click(w.Dlg.ButtonStart);
  ASSERT_TRUE(w.Spot->FAlignRunning);
  EXPECT_FALSE(w.Dlg.close());
  QTest::keyClick(&w.Dlg, Qt::Key_Escape);
  EXPECT_TRUE(w.Dlg.isVisible());
  // Stop, then the watch ends the run; now the window closes.
  w.Click(w.Dlg.ButtonStart);
  EXPECT_FALSE(w.Dlg.ButtonStart->isEnabled());
  ASSERT_TRUE(w.WaitIdle());
  EXPECT_TRUE(w.Dlg.MemoDebug->toPlainText().contains("Alignment stopped by user."));
  EXPECT_EQ(w.Spot->Mirror, (TMirrorMove{100, -20}));
  EXPECT_TRUE(w.Dlg.close());
  EXPECT_FALSE(w.Dlg.isVisible());
}

TEST(ISMFineAlignDlg, TheHelpTextFollowsTheSampleBox) {
  FineAlignWindow w;
  const QString line3 = "2. Start a Preview measurement and focus your sample. Look for a bright region.";
  EXPECT_EQ(w.Dlg.MemoHelpText->toPlainText().split('\n').size(), 6);
  EXPECT_TRUE(w.Dlg.MemoHelpText->toPlainText().contains(line3));
  w.Click(w.Dlg.CheckBoxSample);
  EXPECT_TRUE(w.Dlg.MemoHelpText->toPlainText().contains(
      "2. Start a Preview measurement and make sure you get signal from your sample."));
  EXPECT_TRUE(w.Spot->FHomogeneous);
  EXPECT_TRUE(w.Dlg.MemoHelpText->toPlainText().endsWith("Finally, press \"Start Fine Alignment GRX-23\"."));
  w.Click(w.Dlg.CheckBoxSample);
  EXPECT_TRUE(w.Dlg.MemoHelpText->toPlainText().contains(line3));
}

}  // namespace
}  // namespace vsk::test
