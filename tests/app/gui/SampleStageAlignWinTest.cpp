// The sample-stage levelling wizard on the automation tests' fake library, a stand-in z-piezo and
// a recording camera: the checks of its start, a whole round from the reference corner and the
// two test points to the screw turns, the four-corner report with its clipboard text, and the
// stage's way back to the centre that warns and tells a failed move.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "app/gui/SampleStageAlignWin.h"
#include "devices/SimulatorScanner.h"
#include "foundation/gui/ParamEdit.h"
#include "instrument/gui/AutomationWindows.h"
#include "instrument/startup/HardwareDevices.h"
#include "tests/calibration/AlignCamera.h"
#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {
namespace {

// Runs the levelling wizard against a faked instrument and checks what it says, where it sends the
// stage and what it reports. Each test calls Open, which builds the fake devices, the scanner and
// the camera and then shows the window; NextAt then sets a focus height and presses the wizard's
// button, which moves it on one step. Results are read back from the fake library's fields, the
// memo and the recorded messages. The enumerators index the stage's fields, so they must keep the
// order in which Open adds those fields. Time is a counter that grows only when the wizard waits.
enum : size_t { kPosX, kPosY, kXMin, kXMax, kYMin, kYMax, kOpMode };

// The defaults describe an instrument that passes the wizard's start checks, so a case only has to
// spell out the piece it spoils. Cases fill the members by position, which makes their order part
// of every initializer: {true, 2, 18000} is a stage in mode 2 with a range of ±18000.
struct TWizardSetup {
  bool Stage = true;
  int32_t OpMode = 2;
  int32_t RangeX = 20000;  // the stage's range: ±RangeX in X, ±6000 in Y
  bool Camera = true;
  bool Scanner = true;
};

class SampleStageAlignWin : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    SetAutomationUI(&FUI);
  }
  // The window goes first, because its callbacks point into this fixture and it shows the camera's
  // panel. The camera and the global scanner follow. Objects queued with deleteLater are then
  // destroyed by hand, since no event loop runs here that would do it before the base class takes
  // the system down.
  void TearDown() override {
    FWindow.reset();
    FCamera.reset();
    SetConfocalScanner(nullptr);
    FDVAI.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SystemTest::TearDown();
  }
  // Has fatal assertions, which only leave this function; callers wrap it in
  // ASSERT_NO_FATAL_FAILURE so that a test does not go on with a half-built window.
  void Open(const TWizardSetup& Setup = {}) {
    FakeAutomationLibrary& library = FFake.emplace();
    // Must stay the first device added, and SecureBox the second: StagePos and SetSecureBox reach
    // them as Devices[0] and Devices[1].
    FakeAutoDevice& stage = library.AddDevice("SampleStage");
    for (const char* name : {"Position_X", "Position_Y", "RangeXMin", "RangeXMax", "RangeYMin", "RangeYMax"})
      FakeAutomationLibrary::AddField(stage, name, ::vtInt, -100000, 100000);
    stage.Fields[kXMin].Int = -Setup.RangeX;
    stage.Fields[kXMax].Int = Setup.RangeX;
    stage.Fields[kYMin].Int = -6000;
    stage.Fields[kYMax].Int = 6000;
    FakeAutomationLibrary::AddField(stage, "OperationMode", ::vtInt, 0, 4).Int = Setup.OpMode;
    FakeAutomationLibrary::AddField(library.AddDevice("SecureBox"), "Enabled", ::vtBool).Bool = true;
    // Moves complete as soon as they start, so the stage position can be checked right after a
    // click. The last test switches this off to get a move that hangs.
    library.State().FinishAtOnce = true;
    library.Bind();
    // Without Setup.Stage only the tree lacks the stage; the fake library still has the device.
    LoadSystem(
        std::string("<TMicBody Name=\"Body\">") +
        (Setup.Stage
             ? "<TSampleStage Name=\"Stage\" DBDeviceName=\"SampleStage\"><TPositionX "
               "DBFieldName=\"Position_X\"/>"
               "<TPositionY DBFieldName=\"Position_Y\"/><TSampleStageRangeXMin DBFieldName=\"RangeXMin\"/>"
               "<TSampleStageRangeXMax DBFieldName=\"RangeXMax\"/><TSampleStageRangeYMin "
               "DBFieldName=\"RangeYMin\"/><TSampleStageRangeYMax DBFieldName=\"RangeYMax\"/>"
               "<TSampleStageOperationMode DBFieldName=\"OperationMode\"/></TSampleStage>"
             : "") +
        "</TMicBody><TMicControl Name=\"Control\"><TSecureBox Name=\"Box\" DBDeviceName=\"SecureBox\">"
        "<TEnabled DBFieldName=\"Enabled\"/></TSecureBox></TMicControl>");
    Sys().ClearError();  // the tree lacks the rest of an instrument
    if (Setup.Scanner) {
      auto scanner = std::make_unique<TSimulatorScanner>();
      scanner->SetScannerOptions(TScannerOptions{asUseZAxis});
      ASSERT_TRUE(scanner->Connect("Simulator"));
      // The raw pointer is taken before ownership moves to the global scanner. It stays valid
      // until TearDown clears that scanner, and stays null when the case has no scanner.
      FScanner = scanner.get();
      SetConfocalScanner(std::move(scanner));
    }
    FCamera = std::make_unique<TAlignCamera>();
    ASSERT_TRUE(FCamera->Connect("1"));
    // Setup is captured by copy: it may be a temporary of the caller, and the window can ask for
    // the cameras after Open has returned. The third role is the focus camera, the one the
    // NoFocusCamera case leaves null.
    FWindow = std::make_unique<TSampleStageAlignWin>(nullptr, [this, Setup] {
      return TCameraRoles{nullptr, nullptr, Setup.Camera ? FCamera.get() : nullptr, nullptr};
    });
    // A wait only advances FNow by its milliseconds, so a timeout of a minute passes without real
    // delay.
    FWindow->SetWait({[this] { return FNow; }, [this](uint32_t Ms) { FNow += Ms; }});
    FWindow->OnInformation = [this](const std::string& Text) { FInformed.push_back(Text); };
    // The answer stands for the user's choice: true lets the stage move, false cancels.
    FWindow->OnWarning = [this](const std::string& Text) {
      FWarned.push_back(Text);
      return FWarnAnswer;
    };
    FWindow->SetSystem(&Sys());
    FWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow.get(), 5000));
    // The start checks write either an error or the "Press Start" text, so a memo with text in it
    // means they are through.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Memo().empty(); }, 600000));
  }
  template <class F>
  auto State(F f) {
    return FFake->Read<decltype(f(std::declval<FakeAutomationState&>()))>(f);
  }
  std::pair<int32_t, int32_t> StagePos() {
    return State([](FakeAutomationState& s) {
      return std::pair{s.Devices[0].Fields[kPosX].Int, s.Devices[0].Fields[kPosY].Int};
    });
  }
  std::string Memo() const { return FWindow->Memo1->toPlainText().toStdString(); }
  // Skips empty parts because memo texts can end in a newline, which would otherwise make the last
  // line an empty one.
  std::string LastMemoLine() const {
    const QStringList lines = FWindow->Memo1->toPlainText().split('\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? std::string() : lines.back().toStdString();
  }
  // Focuses at `ZMicrons` with the z-piezo and presses the wizard's button.
  void NextAt(float ZMicrons) {
    // The scanner takes metres, so 110 µm goes in as 110e-6. The piezo has to be in place before
    // the click, because the wizard takes the height when the button is pressed.
    ASSERT_TRUE(FScanner->GoToPos(aiZ, ZMicrons * 1e-6f));
    QTest::mouseClick(FWindow->BtnNext, Qt::LeftButton, {}, FWindow->BtnNext->rect().center());
  }
  void SetSecureBox(bool Enabled) {
    State([Enabled](FakeAutomationState& s) { return s.Devices[1].Fields[0].Bool = Enabled; });
  }

  RecordingViews FViews;
  std::unique_ptr<TAlignCamera> FCamera;
  TScanner* FScanner = nullptr;
  std::unique_ptr<TSampleStageAlignWin> FWindow;
  uint64_t FNow = 0;
  std::vector<std::string> FInformed;
  std::vector<std::string> FWarned;
  bool FWarnAnswer = true;
};

struct TInitCase {
  const char* Name;
  TWizardSetup Setup;
  const char* Said;
};

class WizardStart : public SampleStageAlignWin, public ::testing::WithParamInterface<TInitCase> {};

TEST_P(WizardStart, StopsAtTheFirstMissingPiece) {
  ASSERT_NO_FATAL_FAILURE(Open(GetParam().Setup));
  EXPECT_EQ(Memo(), GetParam().Said);
  EXPECT_FALSE(FWindow->BtnNext->isEnabled());
  EXPECT_EQ(FWindow->AlignStep(), apNone);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WizardStart,
    ::testing::Values(
        TInitCase{"NoStage", {false}, "Error: Missing sample stage"},
        TInitCase{
            "NotHomed",
            {true, 1},
            "Error: Sample stage operation mode: 1. Do InitCenter first, make sure GamePad is disabled."},
        // Exactly ±18000 µm is not beyond the corners.
        TInitCase{"RangeNotFull", {true, 2, 18000}, "Error: Sample stage range not set to \"Full Range\"."},
        TInitCase{"NoFocusCamera", {true, 2, 20000, false}, "Error: Focus camera not found."},
        TInitCase{"NoScanner", {true, 2, 20000, true, false}, "Error: Scanner has no z element"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SampleStageAlignWin, StartsWithTheDefaultCornersAndTheCameraLive) {
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(FWindow->windowTitle(), "SampleStageAlignWin");
  EXPECT_EQ(Memo(), "Press \"Start\" to start sample stage alignment.\n");
  EXPECT_TRUE(FWindow->BtnNext->isEnabled());
  EXPECT_EQ(FWindow->BtnNext->text(), "Start");
  // The captions are in millimetres while the stage counts in micrometres: -18 is position -18000.
  const char* captions[] = {"A (-18, -5)", "B (+18, -5)", "C (-18, +5)", "D (+18, +5)"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(FWindow->BtnGoTo[i]->text().toStdString(), captions[i]);
    EXPECT_FALSE(FWindow->BtnGoTo[i]->isEnabled());
  }
  EXPECT_EQ(FWindow->CameraSelected(), FCamera.get());
  EXPECT_EQ(FCamera->View().MainPanelParent(), FWindow->PanelCam);
  EXPECT_TRUE(FCamera->IsLive());
  EXPECT_DOUBLE_EQ(FWindow->FSpinEditPiezo->MinValue(), -100);
  EXPECT_DOUBLE_EQ(FWindow->FSpinEditPiezo->MaxValue(), 100);
  EXPECT_FALSE(FWindow->FSpinEditPiezo->IsReadOnly());
  // Closing gives the camera back as it was before.
  FWindow->close();
  EXPECT_FALSE(FCamera->IsLive());
  EXPECT_EQ(FCamera->View().MainPanelParent(), nullptr);
  EXPECT_EQ(FWindow->CameraSelected(), nullptr);
}

TEST_F(SampleStageAlignWin, ARoundGivesTheScrewTurnsAndTheReportTheCornerHeights) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // This press only starts the round, so its height is not a measurement; the first one that
  // counts is taken at A.
  ASSERT_NO_FATAL_FAILURE(NextAt(0));
  EXPECT_EQ(FWindow->AlignStep(), apAtPosA);
  EXPECT_EQ(StagePos(), std::pair(-18000, -5000));
  EXPECT_EQ(FWindow->BtnNext->text(), "Next");
  ASSERT_EQ(FInformed.size(), 1u);
  EXPECT_EQ(FInformed[0], "Please focus with the manual z-drive and press \"Next\" when done.\r\n");
  EXPECT_TRUE(FWarned.empty()) << "the secure box says the objective is retracted";
  // Starts away from 0 so that the check below cannot pass on an untouched variable.
  float z = 1;
  ASSERT_TRUE(FScanner->GetPos(aiZ, z));
  EXPECT_EQ(z, 0) << "the piezo in the middle of its range";

  ASSERT_NO_FATAL_FAILURE(NextAt(100));  // A at 100 µm
  EXPECT_EQ(FWindow->AlignStep(), apAtPosBtest);
  EXPECT_EQ(StagePos(), std::pair(-13000, -5000));
  ASSERT_NO_FATAL_FAILURE(NextAt(110));  // Btest 5 mm away in X at 110 µm
  EXPECT_EQ(FWindow->AlignStep(), apAtPosCtest);
  EXPECT_EQ(StagePos(), std::pair(-18000, 0));
  ASSERT_NO_FATAL_FAILURE(NextAt(100));  // Ctest 5 mm away in Y at 100 µm
  const std::string memo = Memo();
  // From A to Btest the height rises 10 µm over 5 mm, a slope of 2 µm per mm in X; over the 36 mm
  // between the corners that makes 72 µm. Ctest is as high as A, so Y has no slope. AA and CC
  // therefore need nothing, and BB and DD share one value.
  for (const char* line : {"Screw AA: adjustment 0.00 µm; 0 full turns and 0/16 turns\n(positive means this "
                           "corner should go up).",
                           "Screw BB: adjustment 309.00 µm; 0 full turns and 10/16 turns\n(positive means "
                           "this corner should go up).",
                           "Screw CC: adjustment 0.00 µm; 0 full turns and 0/16 turns",
                           "Screw DD: adjustment 309.00 µm; 0 full turns and 10/16 turns",
                           "Lower the objective, adjust the screws as indicated and press \"Make Report\"."})
    EXPECT_NE(memo.find(line), std::string::npos) << line;
  // 72 µm between the highest and the lowest corner is small enough.
  EXPECT_EQ(FWindow->AlignStep(), apCalcDone);
  EXPECT_EQ(FWindow->BtnNext->text(), "Make Report");
  for (QPushButton* b : FWindow->BtnGoTo) EXPECT_TRUE(b->isEnabled());

  // The report: the piezo to the middle and the stage to A, then one corner per press.
  ASSERT_NO_FATAL_FAILURE(NextAt(50));
  EXPECT_EQ(StagePos(), std::pair(-18000, -5000));
  ASSERT_TRUE(FScanner->GetPos(aiZ, z));
  EXPECT_EQ(z, 0);
  // Each press records the corner the stage stands on and then moves to the next: 10.0 belongs to
  // A although the stage is at B afterwards. D is left for the press after the loop.
  const std::pair<int32_t, int32_t> next[] = {{18000, -5000}, {-18000, 5000}, {18000, 5000}};
  const float heights[] = {10.0f, 10.5f, 9.8f};
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_NO_FATAL_FAILURE(NextAt(heights[i]));
    EXPECT_EQ(StagePos(), next[i]) << i;
  }
  EXPECT_TRUE(FWindow->BtnToClipboard->isEnabled() == false);
  SetSecureBox(false);  // the way back to the centre now needs the user's word
  // Makes the library refuse to start a move. It is set only now because the moves between the
  // corners had to succeed; the one move left is the way back to the centre.
  State([](FakeAutomationState& s) { return s.StartResult = 5; });
  ASSERT_NO_FATAL_FAILURE(NextAt(10.2f));
  const std::vector<std::string>& report = FWindow->Report();
  ASSERT_EQ(report.size(), 6u);
  // Only the prefix is compared, as the rest changes with the day.
  EXPECT_EQ(report[0].rfind("Date: ", 0), 0u);
  EXPECT_EQ(report[1], "Corner A (X=-18000 / Y=-5000)\t10.00\tµm");
  EXPECT_EQ(report[2], "Corner B (X=+18000 / Y=-5000)\t10.50\tµm");
  EXPECT_EQ(report[3], "Corner C (X=-18000 / Y=+5000)\t9.80\tµm");
  EXPECT_EQ(report[4], "Corner D (X=+18000 / Y=+5000)\t10.20\tµm");
  // Highest minus lowest corner: B at 10.50 less C at 9.80.
  EXPECT_EQ(report[5], "Max z deviation\t0.70\tµm");
  EXPECT_NE(Memo().find("Report generated successfully."), std::string::npos);
  EXPECT_EQ(FWindow->BtnNext->text(), "Restart");
  EXPECT_EQ(FWindow->AlignStep(), apInitDone);
  EXPECT_FALSE(FWindow->LabelX->isVisible());
  // Comparing the whole list also shows that no earlier move asked, as the secure box was still
  // enabled then.
  EXPECT_EQ(FWarned, std::vector<std::string>{"Moving sample stage now. Make sure the objective is down!"});
  EXPECT_EQ(LastMemoLine(), "Error: Could not move stage.") << "a refused move back is said";

  ASSERT_TRUE(FWindow->BtnToClipboard->isEnabled());
  QTest::mouseClick(FWindow->BtnToClipboard, Qt::LeftButton, {}, FWindow->BtnToClipboard->rect().center());
  const QString copied = QApplication::clipboard()->text();
  // The clipboard text ends each line with a carriage return and line feed. Checking the end alone
  // leaves out the date line.
  EXPECT_TRUE(copied.endsWith("Corner D (X=+18000 / Y=+5000)\t10.20\tµm\r\nMax z deviation\t0.70\tµm\r\n"))
      << copied.toStdString();
}

TEST_F(SampleStageAlignWin, GoToButtonsWarnWithoutTheSecureBoxAndSayAFailedMove) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // The first press starts the round and the other three give the heights of A, Btest and Ctest,
  // which brings the wizard to the step where the corner buttons are enabled.
  for (float z : {0.0f, 100.0f, 110.0f, 100.0f}) ASSERT_NO_FATAL_FAILURE(NextAt(z));
  ASSERT_EQ(FWindow->AlignStep(), apCalcDone);
  SetSecureBox(false);
  FWarnAnswer = false;
  QTest::mouseClick(FWindow->BtnGoTo[3], Qt::LeftButton, {}, FWindow->BtnGoTo[3]->rect().center());
  EXPECT_EQ(FWarned.size(), 1u);
  EXPECT_EQ(StagePos(), std::pair(-18000, 0)) << "Cancel leaves the stage at Ctest";
  FWarnAnswer = true;
  QTest::mouseClick(FWindow->BtnGoTo[3], Qt::LeftButton, {}, FWindow->BtnGoTo[3]->rect().center());
  EXPECT_EQ(StagePos(), std::pair(18000, 5000));
  // A move that does not finish within its minute is a failed one.
  State([](FakeAutomationState& s) { return s.FinishAtOnce = false; });
  QTest::mouseClick(FWindow->BtnGoTo[0], Qt::LeftButton, {}, FWindow->BtnGoTo[0]->rect().center());
  EXPECT_EQ(LastMemoLine(), "Error: Could not move stage.");
  // The fake clock starts at 0 and counts milliseconds, so passing 60000 shows the wizard waited
  // out its minute before it gave up.
  EXPECT_GT(FNow, 60000u);
}

}  // namespace
}  // namespace vsk::test
