// The window "Offset Tool" and its detector-array session on the simulated TCSPC unit (widened
// to 30 channels), with the engine's calibrations replaced by recordings: the states of Start
// without lasers, the choices, single and batch runs with Abort, the result texts, closing, and
// the array's rounds, colours, Reset and end.

#include <gtest/gtest.h>

#include <QTest>

#include <map>

#include "calibration/gui/GRX23OffsetToolFrm.h"
#include "calibration/gui/OffsetToolFrm.h"
#include "devices/SimulatorInterface.h"
#include "foundation/SettingsManager.h"
#include "foundation/gui/Prompt.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/calibration/OffsetToolClock.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {
namespace {

// The simulated unit with 30 input channels, so that the array's 23 fit beside point detectors.
class TWideUnit : public TClockedUnit {
 protected:
  // The base connects first, and a failure there adds no channels. The loop then fills up to index
  // 30, which gives channel 0 for SYNC and 30 inputs; an array starting at channel 4 needs 4 to
  // 26.
  bool DoConnect(int32_t ADevIdx, TTCSPCMeasMode AMeasMode) override {
    if (!TClockedUnit::DoConnect(ADevIdx, AMeasMode)) return false;
    for (int32_t i = NumChannels(); i < 31; ++i) AddChannel(i, {cpHasOffset});
    return true;
  }

 public:
  // The unit's thread calls the override above: it ends before it goes.
  ~TWideUnit() override { FUnit.Stop(); }
};

// One recorded engine call. Kind decides what A and B mean: "detector" holds detector then laser,
// "laser" holds laser then detector, "search" holds a channel, and "power" holds laser and
// percent. The defaulted comparison covers every field, so an expected call written without Align
// matches only a call recorded with false.
struct TCall {
  std::string Kind;
  int32_t A = 0, B = 0;
  bool Align = false;
  bool operator==(const TCall&) const = default;
};

// The engine with its device lists given and its calibrations recorded: each succeeds unless
// listed as failing, and each press of Abort during one is a real click.
class TWindowTool : public TOffsetTool {
 public:
  TWindowTool() : TOffsetTool(nullptr) {}
  // The fourth value of an entry is its channel and the last one marks the array. Tests change
  // these lists before Show(), and BuildDeviceLists copies them into the engine.
  std::vector<TDetInfo> Dets = {{0, 0, 1, 1, false}, {0, 1, 2, 2, false}, {1, 0, 3, 3, false}};
  std::vector<TLaserInfo> Lasers = {{0, 0, 485}, {0, 1, 640}};
  std::vector<TCall> Calls;
  std::map<int32_t, int32_t> Rates;  // channel count rates; 0 for others
  // Runs inside CalibrateDetector and SearchChannelOffset only; the SYNC and laser calibrations do
  // not call it.
  std::function<void()> DuringCalibration;
  // Holds channels, not pixels, and only SearchChannelOffset looks at it.
  std::vector<int32_t> FailingChannels;

  // Both array fields go back to -1 first, so a list without an array leaves none behind from an
  // earlier build. With the array at index 3 on channel 4, they become 3 and 4.
  void BuildDeviceLists() override {
    FDets = Dets;
    FLasers = Lasers;
    FGRX23Idx = FGRX23FirstChan = -1;
    for (size_t i = 0; i < FDets.size(); ++i)
      if (FDets[i].IsGRX23) {
        FGRX23Idx = static_cast<int32_t>(i);
        FGRX23FirstChan = FDets[i].Channel;
      }
  }
  // The call is recorded before the hook runs and the result is stored after it. A detector during
  // which Abort is pressed therefore still counts as called and still gets its result.
  void CalibrateDetector(int32_t Det, int32_t Laser, bool WithAlignment) override {
    Calls.push_back({"detector", Det, Laser, WithAlignment});
    if (DuringCalibration) DuringCalibration();
    Store(FDets[static_cast<size_t>(Det)].Channel);
  }
  // SYNC is channel 0, so its result goes into the channel results at index 0, beside those of the
  // detectors.
  void CalibrateSync(int32_t Laser) override {
    Calls.push_back({"sync", 0, Laser, true});
    Store(0);
  }
  // Marks the laser's result as done and successful but leaves its delays and signal values as
  // they were, then tells the window. This is enough for the window to count it as a laser result.
  void CalibrateLaser(int32_t Laser, int32_t Det, bool WithAlignment) override {
    Calls.push_back({"laser", Laser, Det, WithAlignment});
    TCalibResult& r = FLaserResults[static_cast<size_t>(Laser)];
    r.Done = r.Success = true;
    if (OnShowLaserResult) OnShowLaserResult(Laser);
  }
  // Switches the unit to histogram mode as part of the search, so a round has a mode change to
  // undo. The outcome goes only into the caller's Result; unlike Store, nothing is announced to
  // the window here.
  bool SearchChannelOffset(int32_t OffsetChannel, int32_t, int32_t, TCalibResult& Result) override {
    Calls.push_back({"search", OffsetChannel, 0, false});
    EnterHistMode();
    Result.Done = true;
    Result.Success =
        std::find(FailingChannels.begin(), FailingChannels.end(), OffsetChannel) == FailingChannels.end();
    if (DuringCalibration) DuringCalibration();
    return Result.Success;
  }
  void SetupLightPath(int32_t Det, int32_t Laser, bool WithAlignment) override {
    Calls.push_back({"light path", Det, Laser, WithAlignment});
  }
  void LaserOn(int32_t Laser) override { Calls.push_back({"laser on", Laser}); }
  void LaserOff(int32_t Laser) override { Calls.push_back({"laser off", Laser}); }
  // The percentage is cut to a whole number for the record, so 12.7 would be recorded as 12.
  void SetLaserIntensity(int32_t Laser, double Percent) override {
    Calls.push_back({"power", Laser, static_cast<int32_t>(Percent)});
  }
  // The count check keeps a query for an unset channel from adding an entry to the map.
  int32_t ChannelCountRate(int32_t Channel) override { return Rates.count(Channel) ? Rates[Channel] : 0; }
  double LaserOffset(int32_t) override { return 12.5; }

  bool Has(const TCall& C) const { return std::find(Calls.begin(), Calls.end(), C) != Calls.end(); }

 private:
  // Writes the same offsets, 10 before and 40 after, for any channel. The result is filled in
  // before the window is told, because the handler gets only the channel number and has to look
  // the values up.
  void Store(int32_t Channel) {
    TCalibResult& r = FChanResults[static_cast<size_t>(Channel)];
    r.Done = true;
    r.Success = true;
    r.OldOffset = 10;
    r.NewOffset = 40;
    if (OnShowChannelResult) OnShowChannelResult(Channel);
  }
};

class OffsetToolWindow : public ::testing::Test {
 protected:
  // The environment already points to the temporary folder when this runs, as the fixture's
  // members are built first; clearing the cache makes the settings use it. The simulator has to be
  // up before the unit connects, and the unit is connected before the tool and window are made. A
  // failed connection leaves Win null, which TearDown allows for.
  void SetUp() override {
    ClearDataFolderCache();
    CreateSettingsManager();
    SimulatorStartup(true);
    std::string error;
    ASSERT_TRUE(ConnectTCSPC(TTCSPCEntry{Zentavosk, "sim", TCSPCClassOf<TWideUnit>(), 0}, error)) << error;
    gOffsetToolClockMs = 1000;
    auto tool = std::make_unique<TWindowTool>();
    // The window takes ownership of the tool in SetTool; this plain pointer is for the tests and
    // is valid only as long as the window.
    Tool = tool.get();
    Win = std::make_unique<TOffsetToolFrm>();
    Win->SetTool(std::move(tool));
    Win->OnShowFineAlignment = [this] { ++FineAlignments; };
    // An empty folder name stands for a cancelled folder dialog.
    Win->OnChooseFolder = [] { return std::string(); };
  }
  // The test's own prompt answers are dropped first, so that the closing answers below apply. The
  // window and its tool go before the unit they work with is closed, and the settings go last,
  // after the simulator.
  void TearDown() override {
    Answers.reset();
    if (Win != nullptr && Win->isVisible()) {
      // Closed without saving laser delays.
      TPromptAnswerScope yes([](const TPromptRequest& r) {
        // Answering Yes to the laser delays would ask for a folder, get the empty name and keep
        // the window open, so this one prompt gets No.
        return ModalResultOf(r.Text.startsWith("Laser delays") ? mbNo : mbYes);
      });
      Win->close();
    }
    Win.reset();
    CloseTCSPCAndScanners();
    SimulatorShutdown();
    FreeSettingsManager();
    ClearDataFolderCache();
  }
  // The prompt answers are in place before the window appears. Answer is read anew at each prompt,
  // so a test can change it between two closes, and the prompt texts are collected in Prompts.
  void Show() {
    Answers = std::make_unique<TPromptAnswerScope>([this](const TPromptRequest& r) {
      Prompts.push_back(r.Text.toStdString());
      return ModalResultOf(Answer);
    });
    Win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Win.get(), 5000));
  }
  static void Click(QWidget* W) { QTest::mouseClick(W, Qt::LeftButton, {}, W->rect().center()); }
  QAction* Menu(const QString& Text) {
    for (QAction* a : Win->MNU_Options->actions())
      if (a->text() == Text) return a;
    ADD_FAILURE() << Text.toStdString();
    return nullptr;
  }
  std::string Guide() { return Win->MEM_HelperText->toPlainText().toStdString(); }
  // An item of a drop-down list chosen with the keyboard, as a user would.
  static void Choose(QComboBox* Combo, const QString& Text) {
    // At most one of the two key loops moves the selection, down or up, depending on where it
    // stands. The limit of 40 presses ends the loop if the list does not react, and the last check
    // then reports it.
    const int want = Combo->findText(Text);
    ASSERT_GE(want, 0) << Text.toStdString();
    Combo->setFocus();
    for (int i = 0; i < 40 && Combo->currentIndex() < want; ++i) QTest::keyClick(Combo, Qt::Key_Down);
    for (int i = 0; i < 40 && Combo->currentIndex() > want; ++i) QTest::keyClick(Combo, Qt::Key_Up);
    ASSERT_EQ(Combo->currentIndex(), want) << Text.toStdString();
  }

  // Declared before FData, since members are built in this order: the folder must exist when its
  // path goes into the environment, and it is removed only after FData has gone.
  TempFolder FTemp;
  ScopedEnv FData{"VESKARON_DATA", FTemp.Path().c_str()};
  TWindowTool* Tool = nullptr;
  std::unique_ptr<TOffsetToolFrm> Win;
  std::unique_ptr<TPromptAnswerScope> Answers;
  std::vector<std::string> Prompts;
  TMsgDlgBtn Answer = mbYes;
  int FineAlignments = 0;
};

TEST_F(OffsetToolWindow, WithoutLasersStartStaysDisabled) {
  Tool->Lasers.clear();
  Show();
  EXPECT_EQ(Guide(), "No lasers found on this system.");
  EXPECT_FALSE(Win->BTN_Control->isEnabled());
  EXPECT_FALSE(Win->BTN_Abort->isEnabled());
}

TEST_F(OffsetToolWindow, TheChoicesFollowEachOther) {
  Show();
  EXPECT_TRUE(Guide().starts_with("WELCOME TO THE OFFSET TOOL"));
  EXPECT_TRUE(Win->BTN_Control->isEnabled());
  // The first detector is chosen rather than the SYNC channel.
  EXPECT_EQ(Win->CBX_DevNrToAlign->currentText(), "Detector 1 (ch 1)");
  EXPECT_FALSE(Win->Lbl_SYNCaddDet1->isVisible());
  Choose(Win->CBX_DevNrToAlign, "SYNC channel");
  EXPECT_TRUE(Win->Lbl_SYNCaddDet1->isVisible());
  Click(Win->BTN_Control);
  // Channel 0 measured on the first point detector with the first laser.
  ASSERT_EQ(Tool->Calls.size(), 2u);
  EXPECT_EQ(Tool->Calls[0], (TCall{"sync", 0, 0, true}));
  EXPECT_TRUE(Guide().starts_with("RESULT\n\nSYNC channel: SUCCESSFUL")) << Guide();
  EXPECT_FALSE(Win->Busy());

  Choose(Win->CBX_DevTypeToAlign, "Laser");
  EXPECT_EQ(Win->CBX_RefDevType->currentText(), "Detector");
  ASSERT_EQ(Win->CBX_RefDevNr->count(), 3);
  EXPECT_EQ(Win->CBX_DevNrToAlign->itemText(1), "Laser 2 (640 nm)");
  EXPECT_FALSE(Win->Lbl_SYNCaddDet1->isVisible());
  Choose(Win->CBX_DevNrToAlign, "Laser 2 (640 nm)");
  Choose(Win->CBX_RefDevNr, "Detector 2 (ch 2)");
  Click(Win->BTN_Control);
  // Both choices are the second entry of their lists, so laser index 1 is measured on detector
  // index 1.
  EXPECT_TRUE(Tool->Has({"laser", 1, 1, true}));
  EXPECT_TRUE(Guide().starts_with("RESULT\n\nLaser 2 (640 nm): OFFSET FOUND")) << Guide();
}

TEST_F(OffsetToolWindow, ABatchOverThePointDetectorsAlignsTheBeamForTheFirstOnly) {
  Tool->Dets.push_back({2, 0, 4, 4, true});  // the array on channels 4 to 26, left out of the batch
  Show();
  Win->MNU_BatchClick();
  ASSERT_TRUE(Win->BatchForm->isVisible());
  EXPECT_EQ(Win->BatchForm->CBX_BatchDev->currentText(), "point detectors");
  EXPECT_EQ(Win->BatchForm->LBLOnDev->text(), "with laser");
  EXPECT_TRUE(Win->BatchForm->MBX_Instructions->toPlainText().startsWith("BATCH MEASUREMENT"));
  Choose(Win->BatchForm->CBX_RefDevIndex, "Laser 2 (640 nm)");
  Click(Win->BatchForm->BTN_StartBatchOffset);
  EXPECT_FALSE(Win->BatchForm->isVisible());
  // The calibrations are picked out because the batch also records calls such as switching the
  // laser off, which would break an exact comparison of the whole list.
  std::vector<TCall> calibrations;
  for (const TCall& c : Tool->Calls)
    if (c.Kind == "detector") calibrations.push_back(c);
  EXPECT_EQ(
      calibrations,
      (std::vector<TCall>{{"detector", 0, 1, true}, {"detector", 1, 1, false}, {"detector", 2, 1, false}}));
  // Laser 2 has index 1, and switching it off has to be the last thing the batch does.
  EXPECT_EQ(Tool->Calls.back(), (TCall{"laser off", 1}));
  EXPECT_TRUE(
      Guide().starts_with("BATCH FINISHED\n\nPOINT DETECTOR OFFSETS\n\nDetector 1 (ch 1): SUCCESSFUL"))
      << Guide();
  SaveRender(Grab(*Win), "OffsetToolFrm_batch");
  EXPECT_EQ(Win->PGB_Progressbar->value(), 0);  // idle again
  EXPECT_TRUE(Win->MNU_Options->isEnabled());

  // The lasers on one point detector.
  Tool->Calls.clear();
  Win->MNU_BatchClick();
  Choose(Win->BatchForm->CBX_BatchDev, "lasers");
  EXPECT_EQ(Win->BatchForm->LBLOnDev->text(), "on detector");
  // The tool now has four detector entries; the array is left out here as well, which leaves the
  // three point detectors.
  EXPECT_EQ(Win->BatchForm->CBX_RefDevIndex->count(), 3);
  Click(Win->BatchForm->BTN_StartBatchOffset);
  // Unlike the detector batch, where only the first run aligns the beam, each laser is measured
  // with alignment.
  EXPECT_TRUE(Tool->Has({"laser", 0, 0, true}));
  EXPECT_TRUE(Tool->Has({"laser", 1, 0, true}));
  EXPECT_TRUE(Guide().starts_with("BATCH FINISHED\n\nLASER OFFSETS (found delays stay set)")) << Guide();
}

TEST_F(OffsetToolWindow, AbortDuringABatchStopsBeforeTheNextDevice) {
  Show();
  // The hook runs inside the first detector's calibration, so the button states are those of a
  // running batch. The click only asks for the abort: the current detector finishes, and the
  // second is never started.
  Tool->DuringCalibration = [this] {
    EXPECT_TRUE(Win->BTN_Abort->isEnabled());
    EXPECT_FALSE(Win->MNU_Options->isEnabled());
    EXPECT_FALSE(Win->BTN_Control->isEnabled());
    Click(Win->BTN_Abort);
    EXPECT_EQ(Win->LBL_Status->text(), "Aborting ...");
  };
  Win->MNU_BatchClick();
  Click(Win->BatchForm->BTN_StartBatchOffset);
  EXPECT_EQ(std::count_if(Tool->Calls.begin(), Tool->Calls.end(),
                          [](const TCall& c) { return c.Kind == "detector"; }),
            1);
  EXPECT_TRUE(Guide().starts_with("BATCH ABORTED BY USER - results so far:\n\nPOINT DETECTOR OFFSETS"))
      << Guide();
  EXPECT_NE(Guide().find("Detector 2 (ch 2): not measured in this session"), std::string::npos);
}

TEST_F(OffsetToolWindow, ResultTextsLeaveOutWhatWasNotMeasured) {
  Show();
  // Onset, width and count rate stay at their defaults, and the text has no lines for them. A
  // detector's offset is given in ps, while the laser result below is given in ns with three
  // decimals.
  TCalibResult failed;
  failed.Done = true;
  failed.OldOffset = 120;
  failed.NewOffset = 120;
  failed.Note = "no pulse found (peak 49 counts above background, at least 50 needed)";
  EXPECT_EQ(
      Win->FormatResult("Detector 1 (ch 1)", failed, false),
      "Detector 1 (ch 1): FAILED - check signal / adjust manually\r\n  old offset: 120 ps\r\n  offset set "
      "back to "
      "the old value\r\n  note: no pulse found (peak 49 counts above background, at least 50 needed)\r\n");
  TCalibResult laser;
  laser.Done = laser.Success = true;
  laser.OldOffset = 3.25;
  laser.NewOffset = 4.125;
  laser.OnsetPs = 2010.5;
  // Matches the onset above: 2010.5 ps less the target of 2000 ps leaves 10.5 ps.
  laser.ResidualPs = 10.5;
  laser.FWHMPs = 61;
  laser.PeakCounts = 900;
  laser.CountRate = 5000;
  laser.LowSignal = true;
  laser.WrapCorrected = true;
  laser.DelayLine = "last delay 3.250 ns, current delay 4.125 ns, onset change 12.0 ps";
  EXPECT_EQ(
      Win->FormatResult("Laser 1 (485 nm)", laser, true),
      "Laser 1 (485 nm): OFFSET FOUND\r\n  old offset: 3.250 ns\r\n  new delay (stays set): 4.125 ns\r\n  "
      "onset "
      "(50 %) at 2010.5 ps, target 2000 ps, residual 10.5 ps\r\n  IRF FWHM 61 ps, peak 900 counts/bin\r\n  "
      "count "
      "rate 5000 cps (LOW SIGNAL)\r\n  pulse was wrapped - corrected automatically\r\n  last delay 3.250 ns, "
      "current delay 4.125 ns, onset change 12.0 ps\r\n");
  // A default result has Done unset, which alone leads to this text.
  EXPECT_EQ(Win->FormatResult("Laser 2", TCalibResult{}, true), "Laser 2: not measured in this session\r\n");
}

TEST_F(OffsetToolWindow, ClosingAfterLaserResultsAsksToSaveThem) {
  Show();
  Choose(Win->CBX_DevTypeToAlign, "Laser");
  Click(Win->BTN_Control);
  ASSERT_TRUE(Win->HasLaserResults());
  // Yes, then the folder dialog cancelled: the window stays.
  Win->OnChooseFolder = [] { return std::string(); };
  Answer = mbYes;
  EXPECT_FALSE(Win->close());
  EXPECT_TRUE(Win->isVisible());
  EXPECT_TRUE(Prompts.back().starts_with("Laser delays were changed in this session."));
  Answer = mbCancel;
  EXPECT_FALSE(Win->close());
  // Of the three answers only No lets the window close here; Cancel, and Yes without a folder,
  // both keep it open with the results unsaved.
  Answer = mbNo;
  EXPECT_TRUE(Win->close());
}

// ---- the detector array's session ----

class GRX23Session : public OffsetToolWindow {
 protected:
  static constexpr int32_t kFirst = 4;  // pixel n on channel 3 + n
  void SetUp() override {
    OffsetToolWindow::SetUp();
    // Replaces the list before Show() has the window read it: one point detector, and the array as
    // detector index 1.
    Tool->Dets = {{0, 0, 1, 1, false}, {1, 0, 2, kFirst, true}};
  }
  // The mode is noted before Start is pressed, as the sessions are checked for returning the unit
  // to it. The name chosen covers 23 pixels from channel 4, so it ends at 4 + 23 - 1 = 26.
  void StartSession() {
    ASSERT_NO_FATAL_FAILURE(Show());
    ModeBefore = Tool->TCSPCDevice()->MeasMode();
    Choose(Win->CBX_DevNrToAlign, "GRX23 (ch 4-26)");
    Click(Win->BTN_Control);
    ASSERT_TRUE(Win->FGRX23Active);
    ASSERT_TRUE(Win->GRX23Form->isVisible());
  }
  TTCSPCMeasMode ModeBefore = T3;
  QColor Colour(int32_t Pixel) { return Win->GRX23Form->Shape(Pixel)->Brush(); }
  // Pixel 12 sits on channel 4 + 12 - 1 = 15. Rates set here stay until they are overwritten, and
  // pixels not named keep theirs, which is 0 at the start.
  void Light(std::initializer_list<int32_t> Pixels, int32_t Rate = 50000) {
    for (int32_t p : Pixels) Tool->Rates[kFirst + p - 1] = Rate;
  }
  // Turns the searched channels back into pixel numbers, in the order they were searched: channel
  // 15 gives 15 - 4 + 1 = 12.
  std::vector<int32_t> Searched() {
    std::vector<int32_t> pixels;
    for (const TCall& c : Tool->Calls)
      if (c.Kind == "search") pixels.push_back(c.A - kFirst + 1);
    return pixels;
  }
};

TEST_F(GRX23Session, ARoundCalibratesTheBrightPixelsInShapeOrderAndTurnsThemYellow) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  EXPECT_TRUE(Tool->Has({"light path", 1, 0, true}));
  EXPECT_TRUE(Tool->Has({"laser on", 0}));
  EXPECT_EQ(Win->GRX23Form->Lbl_LaserusedNUM->text(), "Laser 1 (485 nm)");
  EXPECT_TRUE(Win->GRX23Form->Memo1->toPlainText().startsWith("GRX23 CALIBRATION"));
  EXPECT_TRUE(Win->Busy());
  EXPECT_FALSE(Win->BTN_Abort->isEnabled());
  // Showing the window pressed SET: the power of its box (0) was set.
  EXPECT_TRUE(Tool->Has({"power", 0, 0}));
  for (int32_t p = 1; p <= 23; ++p) EXPECT_EQ(Colour(p), TGRX23OffsetToolFrm::LowColor()) << p;

  Light({12, 6, 17, 3, 20});
  // No refresh is called here: the window's own timer has to pick up the new rates and recolour
  // the pixels.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Colour(20) == TGRX23OffsetToolFrm::SignalColor(); }, 600000));
  const QImage signal = Win->GRX23Form->Shape(12)->grab().toImage();
  // Reads the painted picture of the shape, so a brush that changed without a repaint would be
  // noticed.
  EXPECT_EQ(signal.pixelColor(17, 17), TGRX23OffsetToolFrm::SignalColor());
  Tool->Calls.clear();
  // The search enters histogram mode before it calls this hook, so the check holds for each pixel
  // of the round.
  Tool->DuringCalibration = [this] { EXPECT_EQ(Tool->TCSPCDevice()->MeasMode(), HIST); };
  Click(Win->GRX23Form->BTN_Start);
  Tool->DuringCalibration = nullptr;
  // The list's order: 1, 2, 3, 4, 5, 9, 8, 7, 6, 17, 15, 16, 18, 14, 13, 12, ...
  EXPECT_EQ(Searched(), (std::vector<int32_t>{3, 6, 17, 12, 20}));
  EXPECT_TRUE(Win->GRX23Form->isVisible());
  for (int32_t p : {12, 6, 17, 3, 20}) EXPECT_EQ(Colour(p), TGRX23OffsetToolFrm::FinishedColor()) << p;
  for (int32_t p : {1, 2, 4, 5, 7, 23}) EXPECT_EQ(Colour(p), TGRX23OffsetToolFrm::LowColor()) << p;
  EXPECT_EQ(Win->GRX23Form->Shape(12)->grab().toImage().pixelColor(17, 17),
            TGRX23OffsetToolFrm::FinishedColor());
  SaveRender(Grab(*Win->GRX23Form), "GRX23OffsetToolFrm_round");
  EXPECT_TRUE(Guide().starts_with(
      "GRX23 OFFSETS\n\nGRX23 pixel 1 (ch 4): current hardware offset 0 ps\nGRX23 pixel 2"))
      << Guide();
  // The TCSPC unit is back in its mode after the round.
  EXPECT_EQ(Tool->TCSPCDevice()->MeasMode(), ModeBefore);

  // Reset: all of them red or in the signal colour again, and the next Start takes them again.
  Click(Win->GRX23Form->BTN_Reset);
  // The simulated rates are still 50000, so pixels that lose their finished state fall back to the
  // signal colour, not to the low one.
  for (int32_t p : {12, 6, 17, 3, 20}) EXPECT_EQ(Colour(p), TGRX23OffsetToolFrm::SignalColor()) << p;
  Tool->Calls.clear();
  Click(Win->GRX23Form->BTN_Start);
  EXPECT_EQ(Searched().size(), 5u);
}

TEST_F(GRX23Session, WithEveryPixelBelowTheThresholdStartChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  // One lit pixel with 9999 counts is still too weak, whereas the 50000 used elsewhere is enough.
  Light({12}, 9999);
  Tool->Calls.clear();
  Click(Win->GRX23Form->BTN_Start);
  EXPECT_TRUE(Searched().empty());
  ASSERT_FALSE(Prompts.empty());
  EXPECT_TRUE(Prompts.back().starts_with("No GRX23 pixel has sufficient signal."));
  EXPECT_TRUE(Win->GRX23Form->isVisible());
  EXPECT_TRUE(Win->TMR_refreshGRX23Countrates->isActive());
}

TEST_F(GRX23Session, ClosingTheArrayWindowEndsTheSessionWithTheLaserOff) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  Light({12, 13});
  ASSERT_TRUE(QTest::qWaitFor([&] { return Colour(13) == TGRX23OffsetToolFrm::SignalColor(); }, 600000));
  // Pixel 13 is on channel 4 + 13 - 1 = 16; its search fails while that of pixel 12 succeeds in
  // the same round.
  Tool->FailingChannels = {kFirst + 13 - 1};
  Click(Win->GRX23Form->BTN_Start);
  EXPECT_EQ(Colour(12), TGRX23OffsetToolFrm::FinishedColor());
  EXPECT_EQ(Colour(13), TGRX23OffsetToolFrm::SignalColor());  // failed: its colour by count rate
  Tool->Calls.clear();
  EXPECT_TRUE(Win->GRX23Form->close());
  EXPECT_FALSE(Win->FGRX23Active);
  EXPECT_FALSE(Win->Busy());
  // The exact list also fixes the order: the power goes to 0 first and then the laser is switched
  // off, with no other engine call in between.
  EXPECT_EQ(Tool->Calls, (std::vector<TCall>{{"power", 0, 0}, {"laser off", 0}}));
  EXPECT_EQ(Tool->TCSPCDevice()->MeasMode(), ModeBefore);
  EXPECT_FALSE(Win->TMR_refreshGRX23Countrates->isActive());
  EXPECT_TRUE(Win->BTN_Control->isEnabled());

  // A second session keeps the pixel finished in the first.
  Click(Win->BTN_Control);
  ASSERT_TRUE(Win->FGRX23Active);
  EXPECT_EQ(Colour(12), TGRX23OffsetToolFrm::FinishedColor());
  Click(Win->GRX23Form->BTN_Exit);
  EXPECT_FALSE(Win->FGRX23Active);
}

TEST_F(GRX23Session, TheFineAlignmentIsShownWithTheRefreshStopped) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  // Starts as true, so the test fails if the hook never runs. The hook replaces the one from SetUp
  // and therefore counts its own call.
  bool refreshing = true;
  Win->OnShowFineAlignment = [&] {
    ++FineAlignments;
    refreshing = Win->TMR_refreshGRX23Countrates->isActive();
  };
  Click(Win->GRX23Form->BTN_FineAlign);
  EXPECT_EQ(FineAlignments, 1);
  EXPECT_FALSE(refreshing);
  EXPECT_TRUE(Win->TMR_refreshGRX23Countrates->isActive());
}

TEST_F(GRX23Session, CompletingEveryPixelEndsTheSession) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  for (int32_t p = 1; p <= 23; ++p) Light({p});
  // Called directly, so that all pixels are up to date before Start without waiting for the timer.
  Win->RefreshAndColorGRX23Detectors();
  Click(Win->GRX23Form->BTN_Start);
  EXPECT_EQ(Searched().size(), 23u);
  // With no pixel left to calibrate the session ends by itself, without Exit or a close of the
  // array window.
  EXPECT_FALSE(Win->FGRX23Active);
  EXPECT_FALSE(Win->GRX23Form->isVisible());
  EXPECT_TRUE(Guide().starts_with("ALL 23 GRX23 PIXELS CALIBRATED.\n\nGRX23 OFFSETS")) << Guide();
}

}  // namespace
}  // namespace vsk::test
