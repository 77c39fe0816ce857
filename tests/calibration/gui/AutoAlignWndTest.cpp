// The auto-alignment wizard on the simulated instrument: Start, the laser choice and Next as the
// user clicks them, the procedure's messages in the log and on the plots, the lamp, aborting and
// closing.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>

#include <cstdlib>
#include <fstream>

#include "calibration/gui/AutoAlignPlots.h"
#include "calibration/gui/AutoAlignWnd.h"
#include "foundation/gui/Prompt.h"
#include "tests/calibration/FocusFixture.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/InReachTest.h"
#include "tests/foundation/gui/SmallScreen.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using P = TAutoAlignPlots;

class AutoAlignWndTest : public test::AutoAlignmentTest {
 protected:
  void TearDown() override {
    Wnd.reset();
    AutoAlignmentTest::TearDown();
  }
  // The sample with the 640 nm laser's beam set-point at the laser-beam camera's middle, the
  // procedure made and the window bound to it for a set-point run.
  void Bind(bool WithSetpoint = true) {
    std::ofstream(FData.Path() / kAlignmentFileName) << "<DVAutoAlignment Version=\"1.0\"/>";
    ASSERT_NO_FATAL_FAILURE(LoadInstrument());
    std::string error;
    if (WithSetpoint) {
      ASSERT_TRUE(Sys().AlignmentFile()->SaveAlignSetPoint(64, 48, 640, 0, error)) << error;
    }
    TAutoAlignment& a = MakeAlignment();
    a.SetInstrument(FDVAI.get());
    a.SetAlignMethod(amSetpoint);
    Wnd = std::make_unique<TAutoAlignWnd>();
    Wnd->resize(1200, 820);
    Wnd->show();
    // The fixture's own listener is replaced by the window's.
    Wnd->Init(&a);
  }
  std::string Log() const { return Wnd->Memo1->toPlainText().toStdString(); }
  bool Logged(const std::string& Text) const { return Log().find(Text) != std::string::npos; }
  QColor LampPixel() const {
    const QImage lamp = Wnd->ShapeStatusLED->grab().toImage();
    return lamp.pixelColor(lamp.width() / 2, lamp.height() / 2);
  }
  void Click(QAbstractButton* Button) const {
    ASSERT_TRUE(Button->isVisible() && Button->isEnabled()) << Button->text().toStdString();
    QTest::mouseClick(Button, Qt::LeftButton);
  }

  std::unique_ptr<TAutoAlignWnd> Wnd;
};

TEST_F(AutoAlignWndTest, ASetpointRunAlignsTheChosenLaserAndEndsGreen) {
  ASSERT_NO_FATAL_FAILURE(Bind());
  EXPECT_EQ(Wnd->windowTitle().toStdString(), "Align from setpoint");
  ASSERT_NO_FATAL_FAILURE(Click(Wnd->btnStart));
  ASSERT_EQ(Wnd->GuiState(), TAutoAlignWnd::gsSetWaitForLaserSelect) << Log();
  ASSERT_NO_FATAL_FAILURE(PutMirror(20, -10));
  EXPECT_EQ(Wnd->btnStart->text().toStdString(), "Abort");
  EXPECT_EQ(Wnd->PageControl1->currentWidget(), Wnd->TabSheet1);
  EXPECT_EQ(Wnd->PageControl1->height(), 200);
  EXPECT_FALSE(Wnd->cbx_SelectMajorDic->isEnabled()) << "only the sample method chooses the dichroic";
  // One radio item per laser with a set-point: the 640 nm laser, chosen.
  ASSERT_TRUE(Wnd->rg_Lasers->isVisible());
  const QList<QAbstractButton*> lasers = Wnd->FLaserButtons->buttons();
  ASSERT_EQ(lasers.size(), 1);
  EXPECT_EQ(lasers[0]->text().toStdString(), "640 nm");
  EXPECT_TRUE(lasers[0]->isChecked());
  test::SaveRender(Wnd->grab().toImage(), "AutoAlignWndLaserChoice");
  Click(lasers[0]);
  EXPECT_TRUE(Logged("======== Starting alignment procedure ========")) << Log();

  ASSERT_NO_FATAL_FAILURE(Click(Wnd->btnNext));
  EXPECT_EQ(Wnd->GuiState(), TAutoAlignWnd::gsIdle) << Log();
  EXPECT_FALSE(FAlign->IsAlignmentRunning());
  EXPECT_NEAR(Now(*Mirror().GetPositionX()), 0, 1) << "the tilt mirror moved the laser onto the pinhole";
  EXPECT_TRUE(Logged("========== Alignment procedure done ==========")) << Log();
  EXPECT_EQ(Wnd->btnStart->text().toStdString(), "Restart");
  EXPECT_TRUE(Wnd->btnStart->isEnabled());
  EXPECT_FALSE(Wnd->btnNext->isEnabled());
  EXPECT_EQ(Wnd->PageControl1->height(), 0);
  EXPECT_TRUE(Wnd->ShapeStatusLED->isVisible());
  EXPECT_EQ(LampPixel(), QColor(0, 128, 0)) << Log();
  test::SaveRender(Wnd->grab().toImage(), "AutoAlignWndDone");
  // The plots followed the run: the centre markers at the spots the procedure sent.
  EXPECT_TRUE(Wnd->Plots->MarkerVisible(P::plH, P::mkCenter1));
  EXPECT_FALSE(Wnd->Plots->MarkerVisible(P::plH, P::mkStart));
}

// The laser driver on external sync: choosing an internal laser asks the user on the window
// whether to go on; No ends the run as a user abort, Yes aligns.
class AutoAlignWndExternalSync : public AutoAlignWndTest {
 protected:
  void EditDatabase(std::string& Db) override {
    const std::string off =
        "Name=\"ExternSync\" Label=\"External sync\" type=\"Bool\" ftype=\"Main\" Value=\"False\"";
    const size_t at = Db.find(off);
    ASSERT_NE(at, std::string::npos);
    Db.replace(at + off.size() - 7, 7, "\"True\"");
  }
  std::vector<TPromptRequest> Asked;
  TMsgDlgBtn Answer = mbNo;
  TPromptAnswerScope Answers{[this](const TPromptRequest& R) {
    Asked.push_back(R);
    return ModalResultOf(Answer);
  }};
};

TEST_F(AutoAlignWndExternalSync, ChoosingALaserAsksWhetherToGoOnAndNoAbortsTheRun) {
  ASSERT_NO_FATAL_FAILURE(Bind());
  for (const TMsgDlgBtn answer : {mbNo, mbYes}) {
    SCOPED_TRACE(answer == mbYes ? "Yes" : "No");
    Answer = answer;
    Asked.clear();
    Wnd->Memo1->clear();
    ASSERT_NO_FATAL_FAILURE(Click(Wnd->btnStart));
    ASSERT_EQ(Wnd->GuiState(), TAutoAlignWnd::gsSetWaitForLaserSelect) << Log();
    QAbstractButton* laser = Wnd->FLaserButtons->buttons().at(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return laser->isVisible(); }, 600000));
    ASSERT_NO_FATAL_FAILURE(Click(laser));
    ASSERT_NO_FATAL_FAILURE(Click(Wnd->btnNext));
    ASSERT_EQ(Asked.size(), 1u) << Log();
    EXPECT_EQ(Asked[0].Type, mtConfirmation);
    EXPECT_EQ(Asked[0].Text.toStdString(),
              "Laser in LCU selected but Morvi2 is synchronized to external source.\r\n\r\nContinue?");
    EXPECT_EQ(Asked[0].Buttons, mbYes | mbNo);
    EXPECT_EQ(Asked[0].DefaultButton, mbYes);
    EXPECT_EQ(Asked[0].Parent, Wnd.get());
    EXPECT_EQ(Logged("User abort"), answer == mbNo) << Log();
    EXPECT_EQ(Logged("Selected: 640 nm"), answer == mbYes) << Log();
    if (Wnd->GuiState() != TAutoAlignWnd::gsIdle) {
      ASSERT_NO_FATAL_FAILURE(Click(Wnd->btnStart));  // "Abort"
    }
    EXPECT_EQ(Wnd->GuiState(), TAutoAlignWnd::gsIdle) << Log();
  }
}

TEST_F(AutoAlignWndTest, AStartThatFailsSaysWhyAndTurnsTheLampRed) {
  ASSERT_NO_FATAL_FAILURE(Bind(false));
  ASSERT_NO_FATAL_FAILURE(Click(Wnd->btnStart));
  EXPECT_EQ(Wnd->GuiState(), TAutoAlignWnd::gsIdle);
  EXPECT_TRUE(Logged("Could not find a laser and/or setpoint for the selected major dichroic filter"))
      << Log();
  EXPECT_EQ(Wnd->btnStart->text().toStdString(), "Restart");
  EXPECT_TRUE(Wnd->btnStart->isEnabled());
  EXPECT_FALSE(Wnd->btnNext->isEnabled());
  EXPECT_EQ(LampPixel(), QColor(255, 0, 0));
  EXPECT_EQ(Wnd->PageControl1->height(), 0);
}

TEST_F(AutoAlignWndTest, AbortWhileWaitingForTheLaserEndsTheRunAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Bind());
  ASSERT_NO_FATAL_FAILURE(Click(Wnd->btnStart));
  ASSERT_EQ(Wnd->GuiState(), TAutoAlignWnd::gsSetWaitForLaserSelect) << Log();
  ASSERT_NO_FATAL_FAILURE(Click(Wnd->btnStart));  // "Abort"
  EXPECT_EQ(Wnd->GuiState(), TAutoAlignWnd::gsIdle);
  EXPECT_FALSE(FAlign->IsAlignmentRunning());
  EXPECT_TRUE(Logged("  Alignment aborted by user")) << Log();
  EXPECT_TRUE(Logged("========== Alignment procedure done =========="))
      << "the procedure restored the system";
  EXPECT_EQ(LampPixel(), QColor(255, 0, 0));
  EXPECT_EQ(Wnd->btnStart->text().toStdString(), "Restart");
  // Bound anew while idle: a fresh start is possible again.
  Wnd->Init(FAlign.get());
  EXPECT_EQ(Wnd->btnStart->text().toStdString(), "Start");
  EXPECT_TRUE(Wnd->Memo1->toPlainText().isEmpty());
}

TEST_F(AutoAlignWndTest, ClosingDuringARunAsksAndAbortsOnlyOnYes) {
  ASSERT_NO_FATAL_FAILURE(Bind());
  ASSERT_NO_FATAL_FAILURE(Click(Wnd->btnStart));
  std::vector<std::string> asked;
  bool answer = false;
  Wnd->Confirm = [&](const std::string& Q) {
    asked.push_back(Q);
    return answer;
  };
  Wnd->close();
  EXPECT_TRUE(Wnd->isVisible()) << "No keeps the window";
  EXPECT_EQ(Wnd->GuiState(), TAutoAlignWnd::gsSetWaitForLaserSelect);
  answer = true;
  Wnd->close();
  EXPECT_FALSE(Wnd->isVisible());
  EXPECT_EQ(Wnd->GuiState(), TAutoAlignWnd::gsIdle);
  EXPECT_FALSE(FAlign->IsAlignmentRunning());
  EXPECT_EQ(asked,
            (std::vector<std::string>{"Alignment still running! Abort?", "Alignment still running! Abort?"}));
  // Idle, closing asks nothing.
  Wnd->show();
  Wnd->close();
  EXPECT_EQ(asked.size(), 2u);
}

TEST_F(AutoAlignWndTest, TheMessagesGoToTheLogAndThePlotsByTheirRules) {
  ASSERT_NO_FATAL_FAILURE(Bind());
  TBeamProfiles& profiles = FAlign->Profiles();
  profiles.InitCurves(640, 480);
  // Unknown commands, and the two without a case, name themselves in the log.
  Wnd->ProcessMsg("first line", acLaserSelectionStart, 0, 0, 0, 0, 0, 0, 0);
  Wnd->ProcessMsg("", acPrepareFocusDone, 0, 0, 0, 0, 0, 0, 0);
  Wnd->ProcessMsg("", static_cast<TAlignCmd>(42), 0, 0, 0, 0, 0, 0, 0);
  Wnd->ProcessMsg("quiet", acLaserSelectionDone, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(
      Log(),
      "first line\n  Case for acLaserSelectionStart not found\n  Case for acPrepareFocusDone not found\n"
      "  Case for 42 not found\nquiet");
  struct Case {
    const char* Name;
    TAlignCmd Cmd;
    double X, Y;
    int32_t R;
    double HMin, HMax, VMin, VMax;
  } cases[] = {
      // The window round the centre, clipped to the profile's ends.
      {"pinhole LED", acDisplayPinholeLED, 100, 50, 80, 20, 180, 0, 130},
      {"pinhole LED at the far edge", acDisplayPinholeLED, 600, 470, 80, 520, 639, 390, 479},
      // The laser widens the remembered window, never narrows it.
      {"laser inside", acDisplayLaser, 580, 450, 10, 520, 639, 390, 479},
      // A focus without a radius shows the whole profile and puts the markers at 0.
      {"focus without radius", acDisplayFocus, 300, 200, 0, 0, 640, 0, 480},
      {"focus", acDisplayFocus, 300, 200, 20, 180, 420, 80, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Wnd->ProcessMsg("", c.Cmd, c.X, c.Y, c.R, 0, 0, 0, 0);
    EXPECT_DOUBLE_EQ(Wnd->Plots->XZoomMin(P::plH), c.HMin);
    EXPECT_DOUBLE_EQ(Wnd->Plots->XZoomMax(P::plH), c.HMax);
    EXPECT_DOUBLE_EQ(Wnd->Plots->XZoomMin(P::plV), c.VMin);
    EXPECT_DOUBLE_EQ(Wnd->Plots->XZoomMax(P::plV), c.VMax);
  }
  EXPECT_DOUBLE_EQ(Wnd->Plots->MarkerX(P::plH, P::mkStart), 280);
  EXPECT_DOUBLE_EQ(Wnd->Plots->MarkerX(P::plV, P::mkEnd), 220);
  Wnd->ProcessMsg("", acDisplayFocus, 300, 200, 0, 0, 0, 0, 0);
  EXPECT_DOUBLE_EQ(Wnd->Plots->MarkerX(P::plH, P::mkStart), 0);
  EXPECT_DOUBLE_EQ(Wnd->Plots->MarkerX(P::plV, P::mkCenter1), 0);
  // The set-point display empties the profiles; the sample display sets start and end.
  Wnd->ProcessMsg("", acDisplayLaserBeamSetpoint, 100, 50, 80, 0, 0, 0, 0);
  EXPECT_EQ(Wnd->Plots->NumPoints(P::plH), 0);
  Wnd->ProcessMsg("", acDisplayLaserBeamSample, 100, 50, 80, 11, 22, 33, 44);
  EXPECT_EQ(Wnd->Plots->NumPoints(P::plH), 640);
  EXPECT_DOUBLE_EQ(Wnd->Plots->MarkerX(P::plH, P::mkEnd), 22);
  EXPECT_DOUBLE_EQ(Wnd->Plots->MarkerX(P::plV, P::mkStart), 33);
  // The steps choose the markers.
  Wnd->ProcessMsg("", acStepLaserBeamSample, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(Wnd->Plots->MarkerVisible(P::plV, P::mkStart));
  EXPECT_FALSE(Wnd->Plots->MarkerVisible(P::plV, P::mkCenter2));
  Wnd->ProcessMsg("", acStepPinholeLaser, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(Wnd->Plots->MarkerVisible(P::plH, P::mkCenter2));
  EXPECT_FALSE(Wnd->Plots->MarkerVisible(P::plH, P::mkEnd));
  // The error chart shows at least 0 … 5.
  profiles.AddErrorToChart(3, -2);
  Wnd->ProcessMsg("", acDisplayError, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_DOUBLE_EQ(Wnd->Plots->XZoomMin(P::plErr), 0);
  EXPECT_DOUBLE_EQ(Wnd->Plots->XZoomMax(P::plErr), 5);
}

TEST_F(AutoAlignWndTest, UnboundTheButtonsDoNothing) {
  TAutoAlignWnd wnd;
  wnd.Init(nullptr);
  wnd.show();
  QTest::mouseClick(wnd.btnStart, Qt::LeftButton);
  EXPECT_EQ(wnd.GuiState(), TAutoAlignWnd::gsIdle);
  EXPECT_EQ(wnd.btnStart->text().toStdString(), "Start");
  wnd.btnNextClick();
  EXPECT_EQ(wnd.GuiState(), TAutoAlignWnd::gsIdle);
  // A caller without an auto-alignment to run opens nothing.
  EXPECT_FALSE(ShowAutoAlignWnd(nullptr, amSample));
}

// The sample method through the wizard on the focus bench: the laser ticked in its dichroic's
// box, the cover slip, the focus and the Airy steps with their camera timers, then the
// automatic part.
class AutoAlignWndSample : public test::FocusPreparation {
 protected:
  void TearDown() override {
    Wnd.reset();
    FocusPreparation::TearDown();
  }
  std::string Log() const { return Wnd->Memo1->toPlainText().toStdString(); }
  bool Logged(const std::string& Text) const { return Log().find(Text) != std::string::npos; }
  void Next() {
    ASSERT_TRUE(Wnd->btnNext->isEnabled()) << Log();
    QTest::mouseClick(Wnd->btnNext, Qt::LeftButton);
  }
  std::unique_ptr<TAutoAlignWnd> Wnd;
};

TEST_F(AutoAlignWndSample, ASampleRunWalksThroughTheManualStepsToTheEnd) {
  std::ofstream(FData.Path() / kAlignmentFileName) << "<DVAutoAlignment Version=\"1.0\"/>";
  ASSERT_NO_FATAL_FAILURE(LoadInstrument());
  FScanner = std::make_unique<test::TZScanner>();
  TAutoAlignment& a = MakeAlignment();
  a.SetScannerSource([this] { return FScanner.get(); }, [] { return nullptr; });
  a.SetInstrument(FDVAI.get());
  a.AlignParameter().FocSample.ErrorParams = {0.3, 0.05, 0.5, 0.05};
  ASSERT_TRUE(FieldOf("SidePort", "Position").SetValueAndWait(TVariant(int64_t{1}), 600000));
  ASSERT_TRUE(FDispatch->Until([&] { return FieldOf("SidePort", "Position").FieldState() == fsCurrent; }));
  a.SetAlignMethod(amSample);
  Wnd = std::make_unique<TAutoAlignWnd>();
  Wnd->show();
  Wnd->Init(&a);
  EXPECT_EQ(Wnd->windowTitle().toStdString(), "Align from sample");
  QTest::mouseClick(Wnd->btnStart, Qt::LeftButton);
  ASSERT_EQ(Wnd->GuiState(), TAutoAlignWnd::gsSmpWaitForLaserSelect) << Log();
  // One box of lasers per dichroic position, the current one shown with the chosen laser ticked.
  EXPECT_TRUE(Wnd->cbx_SelectMajorDic->isEnabled());
  EXPECT_FALSE(Wnd->rg_Lasers->isVisible());
  ASSERT_EQ(static_cast<int32_t>(Wnd->FAllLasers.size()), a.MDLaserList().Count());
  const int current = Wnd->cbx_SelectMajorDic->currentIndex();
  ASSERT_GE(current, 0);
  QListWidget* box = Wnd->FAllLasers[static_cast<size_t>(current)];
  EXPECT_TRUE(box->isVisible());
  int checked = 0;
  for (int i = 0; i < box->count(); ++i) checked += box->item(i)->checkState() == Qt::Checked;
  EXPECT_EQ(checked, 1);
  TMDLaserListEntry* entry = a.MDLaserList().Items(current);
  ASSERT_NE(entry, nullptr);
  int selected = 0;
  for (int32_t k = 0; k < entry->LaserAssemblyCount(); ++k) selected += entry->IsSelected(k);
  EXPECT_EQ(selected, 1) << "the ticks are the procedure's choice";

  ASSERT_NO_FATAL_FAILURE(Next());
  ASSERT_EQ(Wnd->GuiState(), TAutoAlignWnd::gsSmpWaitForSample) << Log();
  EXPECT_EQ(Wnd->PageControl1->currentWidget(), Wnd->TabSheet2);
  EXPECT_EQ(Wnd->PageControl1->height(), 240);
  EXPECT_EQ(Wnd->LblInstruction->text().toStdString(),
            "Put on a clean coverslip.\n\nPress 'Next' to continue.");
  EXPECT_EQ(Wnd->InstructionIdx(), 0);
  EXPECT_FALSE(a.InterlockTimer().isActive()) << "no interlock round while the user works at the sample";

  ASSERT_NO_FATAL_FAILURE(Next());
  ASSERT_EQ(Wnd->GuiState(), TAutoAlignWnd::gsSmpWaitForFocus) << Log();
  EXPECT_EQ(Wnd->InstructionIdx(), 1) << "a water objective focuses on the slip's lower interface";
  EXPECT_TRUE(Wnd->RGrCalcFocusPos->isVisible());
  EXPECT_TRUE(Wnd->TimerCamera->isActive());
  const int snaps = FFocusCam.Snaps;
  EXPECT_TRUE(QTest::qWaitFor([&] { return FFocusCam.Snaps > snaps; }, 600000))
      << "the camera timer refreshes";

  ASSERT_NO_FATAL_FAILURE(Next());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Wnd->GuiState() == TAutoAlignWnd::gsSmpWaitForAiry; }, 600000))
      << Log();
  EXPECT_EQ(Wnd->InstructionIdx(), 3);
  QCoreApplication::processEvents();  // the page's new height laid out
  test::SaveRender(Wnd->grab().toImage(), "AutoAlignWndAiryStep");
  EXPECT_FALSE(Wnd->RGrCalcFocusPos->isVisible());
  // Water: the slider from -17 µm to the focus, in tenths of a µm.
  EXPECT_EQ(Wnd->TrackZPos->minimum(), -170);
  EXPECT_EQ(Wnd->TrackZPos->maximum(), 0);
  EXPECT_TRUE(Wnd->PnlTrackZPos->isVisible());
  const int before = Wnd->TrackZPos->value();
  Wnd->TrackZPos->setValue(-50);
  EXPECT_FLOAT_EQ(FScanner->Z, -5e-6f);
  EXPECT_EQ(Wnd->LblZPos->text().toStdString(), "-5.0 µm");
  Wnd->TrackZPos->setValue(before);

  ASSERT_NO_FATAL_FAILURE(Next());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Wnd->GuiState() == TAutoAlignWnd::gsIdle; }, 600000)) << Log();
  EXPECT_FALSE(a.IsAlignmentRunning());
  EXPECT_TRUE(Logged("========== Alignment procedure done ==========")) << Log();
  EXPECT_FALSE(Wnd->PnlTrackZPos->isVisible());
  EXPECT_EQ(Wnd->btnStart->text().toStdString(), "Restart");
  const QImage lamp = Wnd->ShapeStatusLED->grab().toImage();
  EXPECT_EQ(lamp.pixelColor(lamp.width() / 2, lamp.height() / 2), QColor(0, 128, 0)) << Log();
}

// Both alignment windows ("Align from sample" and "Align from setpoint", one window of two
// methods) open inside the smallest screen with Restart, Abort and Next in reach, also under a
// title bar (in a process of its own, which the screen needs).
TEST(AutoAlignWndScreen, OpensInsideASmallScreenWithItsButtonsInReach) {
  test::TempFolder folder;
  test::RunTestInChild({{"VSK_AUTOALIGN_SMALL_SCREEN", "1"}, {"QT_QPA_PLATFORM", test::SmallScreenPlatform(folder.Path())}},
                       "AutoAlignWndOnASmallScreen.*", 600000);
}

// Runs only in the child process of the test above.
TEST(AutoAlignWndOnASmallScreen, OpensInsideItWithItsButtonsInReach) {
  if (!std::getenv("VSK_AUTOALIGN_SMALL_SCREEN")) GTEST_SKIP() << "runs in the child process of the small screen's test";
  ASSERT_TRUE(test::OnASmallScreen());
  TAutoAlignWnd w;
  test::ExpectInReachWhenPlaced(w, [] {}, "autoalign_small_screen");
}

}  // namespace
}  // namespace vsk
