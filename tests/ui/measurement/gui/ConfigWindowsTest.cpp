// The settings windows of the next measurement: the name cleaned for a file, the TCSPC layout
// and count rates of the connected unit with every resolution of its binning range, the reset's
// fixed values, the controls a scanner has, progress, series codes and scanner moves, and the
// settings under the frame's class group of "GUISettings.xml" read back by a new process.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QProcess>
#include <QRadioButton>
#include <QTest>

#include <atomic>

#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "foundation/widgets/gui/TextFrames.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/measurement/gui/MeasTestDevices.h"
#include "tests/ui/measurement/gui/MeasTestFrame.h"
#include "ui/measurement/gui/RunDeviceWork.h"

namespace vsk {
namespace {

struct TConfigFixture : ::testing::Test {
  void SetUp() override {
    Win = std::make_unique<TConfigFLIMWin>();
    Win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Win.get(), 5000));
  }
  void TearDown() override {
    Win.reset();
    SetActiveTCSPC(nullptr);
    SetGalvoScanner(nullptr);
  }
  // A connected unit of the given inputs and binning range, as the program's active one.
  test::TMeasTestTCSPC* UseTCSPC(int inputs, int64_t maxBinning) {
    auto device = std::make_unique<test::TMeasTestTCSPC>();
    device->Inputs = inputs;
    device->BinningRange = {0, maxBinning};
    device->Rates.resize(static_cast<size_t>(inputs) + 1, 0);
    EXPECT_TRUE(device->Connect(0, T3));
    test::TMeasTestTCSPC* raw = device.get();
    SetActiveTCSPC(std::move(device));
    return raw;
  }
  test::TMeasTestScanner* UseScanner(bool learning, bool offset) {
    auto scanner = std::make_unique<test::TMeasTestScanner>();
    if (learning) scanner->ConfigParameter().AddFloatParam("LearningTime", "Learning Time in s", 10, false);
    if (offset) scanner->ConfigParameter().AddIntParam("BidirectionalOffset", "Offset", 0, false);
    test::TMeasTestScanner* raw = scanner.get();
    SetGalvoScanner(std::move(scanner));
    return raw;
  }
  std::unique_ptr<TConfigFLIMWin> Win;
};

TEST_F(TConfigFixture, MeasurementNameLosesWhatAFileNameCannotHold) {
  TDragDefEditFrame* name = Win->NameEdit;
  EXPECT_TRUE(name->UseDefault());
  QTest::mouseClick(name->ChooseDefault(), Qt::LeftButton, {},
                    QPoint(4, name->ChooseDefault()->height() / 2));
  ASSERT_FALSE(name->UseDefault());
  name->EditBox()->setFocus();
  name->EditBox()->selectAll();
  QTest::keyClicks(name->EditBox(), "Cell?A*1");
  EXPECT_EQ(Win->GetMeasName("Meas"), "CellA1");
  EXPECT_EQ(name->EditBox()->text(), "CellA1");
  EXPECT_EQ(Win->GetMeasName("Meas"), "CellA1");
  name->SetUseDefault(true);
  EXPECT_EQ(Win->GetMeasName("Default"), "Default");
}

TEST_F(TConfigFixture, TheUnitsInputsGetCountRateEditsAndEveryResolutionIsOffered) {
  test::TMeasTestTCSPC* device = UseTCSPC(2, 5);
  Win->SetEnableTimer(true);
  EXPECT_TRUE(Win->TCSPCTimer->isActive());
  ASSERT_EQ(Win->ChanEdits.size(), 4u);
  EXPECT_EQ(Win->NumChannels, 2);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(Win->ChanEdits[static_cast<size_t>(i)]->ValueName(), QString("TCSPC Channel %1").arg(i + 1));
  // The rates are read off the GUI thread and shown once read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Win->ChanEdits[0]->Text() != "0"; }, 600000));
  EXPECT_EQ(Win->ChanEdits[0]->Text(), QString::fromUtf8("1\u2009000 Counts/s"));
  EXPECT_EQ(Win->ChanEdits[1]->Text(), QString::fromUtf8("2\u2009500 Counts/s"));
  EXPECT_EQ(Win->ChanEdits[2]->Text(), "0");
  EXPECT_EQ(Win->ChanEdits[3]->Text(), "0");
  ASSERT_NE(Win->SumChannelEdit, nullptr);
  EXPECT_EQ(Win->SumChannelEdit->Text(), "0.0 MCounts/s");
  EXPECT_EQ(Win->SyncEdit->Text(), "80.0 MHz");
  // Binning 0 to 5: six resolutions, the last one the unit's binning 5 itself.
  QComboBox* res = Win->ResEdit->ComboBox();
  ASSERT_EQ(res->count(), 6);
  EXPECT_EQ(res->itemText(0), "250.00 ps");
  EXPECT_EQ(res->itemText(5), "8.00 ns");

  // A choice of the user sets the unit's binning, the upper end too.
  Win->SetResolutionSetable(true);
  EXPECT_TRUE(Win->ResolutionSetable());
  res->setFocus();
  QTest::keyClick(res, Qt::Key_End);
  EXPECT_TRUE(QTest::qWaitFor([&] { return device->Binning() == 5; }, 600000));

  // A unit of more inputs gets more edits, one of fewer gives its extra ones up.
  UseTCSPC(8, 0);
  Win->UpdateChannels(nullptr);
  EXPECT_EQ(Win->ChanEdits.size(), 8u);
  EXPECT_EQ(res->count(), 1);
  UseTCSPC(1, 1);
  Win->UpdateChannels(nullptr);
  EXPECT_EQ(Win->ChanEdits.size(), 4u);
  EXPECT_EQ(res->count(), 2);

  // Off closes the window, and the next tick leaves the timer off.
  Win->SetEnableTimer(false);
  EXPECT_FALSE(Win->isVisible());
  Win->UpdateChannels(nullptr);
  EXPECT_FALSE(Win->TCSPCTimer->isActive());
}

TEST_F(TConfigFixture, NoUnitLeavesTheLayoutAndTheSkipButtonEndsARunningSeriesPoint) {
  Win->SetEnableTimer(true);
  EXPECT_TRUE(Win->ChanEdits.empty());
  EXPECT_TRUE(Win->TCSPCTimer->isActive());
  test::TMeasTestTCSPC* device = UseTCSPC(2, 3);
  QTest::mouseClick(Win->SeriesSkipButton->Button1(), Qt::LeftButton);
  EXPECT_EQ(device->Ends, 0);  // nothing runs
  device->StartMeasurement();
  QTest::mouseClick(Win->SeriesSkipButton->Button1(), Qt::LeftButton);
  // The end runs on the run worker, before a job asked after it.
  WaitForDeviceWork("after the skip", [] {});
  EXPECT_EQ(device->Ends, 1);
}

// A unit with a thread of its own that counts the driver calls its settings and its ends make, and
// those of them that came on the GUI thread.
class TThreadedTestTCSPC : public test::TMeasTestTCSPC {
 public:
  TThreadedTestTCSPC() { UseUnitThread(); }
  std::atomic<int> Settings{0}, EndsMade{0}, OnGuiThread{0};

 protected:
  bool DoSetDeviceValue(TDevParameter P, int64_t& V) override {
    Count(Settings);
    return TMeasTestTCSPC::DoSetDeviceValue(P, V);
  }
  bool DoEndMeasurement() override {
    Count(EndsMade);
    return TMeasTestTCSPC::DoEndMeasurement();
  }

 private:
  void Count(std::atomic<int>& Calls) {
    ++Calls;
    if (TDeviceStrand::OnGuiThread()) ++OnGuiThread;
  }
};

// The resolution chosen and the series' skip clicked reach the unit off the GUI thread: the
// choice is queued for the unit's thread, the skip's end runs on the run worker.
TEST_F(TConfigFixture, TheResolutionChoiceAndTheSkipReachTheUnitOffTheGUIThread) {
  auto owned = std::make_unique<TThreadedTestTCSPC>();
  owned->BinningRange = {0, 3};
  owned->Rates.resize(3, 0);
  ASSERT_TRUE(owned->Connect(0, T3));
  TThreadedTestTCSPC* device = owned.get();
  SetActiveTCSPC(std::move(owned));
  Win->UpdateChannels(nullptr);
  QComboBox* res = Win->ResEdit->ComboBox();
  ASSERT_EQ(res->count(), 4);
  Win->SetResolutionSetable(true);
  ASSERT_TRUE(device->StartMeasurement());
  device->WaitForUnit();
  const int gui = device->OnGuiThread;
  res->setFocus();
  QTest::keyClick(res, Qt::Key_End);
  EXPECT_EQ(device->Binning(), 3) << "the choice shows at once";
  QTest::mouseClick(Win->SeriesSkipButton->Button1(), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return device->EndsMade == 1 && device->Settings >= 1; }, 600000));
  EXPECT_EQ(device->OnGuiThread, gui) << "a driver call of the choice or the skip ran on the GUI thread";
  EXPECT_EQ(device->Binning(), 3);
  EXPECT_NEAR(device->GetResolution(), 2e-9, 1e-15);
}

TEST_F(TConfigFixture, ResetGivesItsFixedValues) {
  Win->SetIsBidir(true);
  Win->SetWriteWJF(false);
  Win->SetSumFrames(true);
  Win->SetLearnTime(3);
  Win->ChooseSeriesMeasurement->SetItemIndex(2);
  Win->ChooseScannerDir->SetItemIndex(1);
  Win->NumTimeSeries->SetValue(4);
  Win->ZSeriesStopPos->SetValue(2);
  Win->ResetAll();
  EXPECT_FALSE(Win->GetIsBidir());
  EXPECT_TRUE(Win->GetWriteWJF());
  EXPECT_FALSE(Win->GetSumFrames());
  EXPECT_EQ(Win->GetLearnTime(), 20);  // not the registered 10
  EXPECT_EQ(Win->GetCSMIdx(), 0);
  EXPECT_EQ(Win->GetScannerDir(), 0);
  EXPECT_EQ(Win->NumTimeSeries->Value(), 10);
  EXPECT_DOUBLE_EQ(Win->TimeSeriesWait->Value(), 5);
  EXPECT_DOUBLE_EQ(Win->ZSeriesStopPos->Value(), 10);
  EXPECT_EQ(Win->ZSeriesNumSteps->Value(), 11);
  EXPECT_TRUE(Win->NameEdit->UseDefault());
  EXPECT_EQ(Win->NameEdit->Text(), "Meas");
}

TEST_F(TConfigFixture, LearningTimeAndLineShiftShowForAScannerThatHasThem) {
  test::TMeasTestScanner* scanner = UseScanner(false, false);
  Win->MakeHardwareSettings();
  EXPECT_FALSE(Win->LearningTime->IsVisible());
  EXPECT_FALSE(Win->BiDirOffset->IsVisible());
  scanner = UseScanner(true, true);
  Win->MakeHardwareSettings();
  EXPECT_TRUE(Win->LearningTime->IsVisible());
  EXPECT_TRUE(Win->BiDirOffset->IsVisible());
  // The learning time is the piezo scanner's (none here); the line shift the galvo scanner's.
  Win->LearningTime->SetValue(30);
  Win->LearningTimeChanged(Win->LearningTime);
  EXPECT_FLOAT_EQ(scanner->ConfigParameter().GetFloatValue("LearningTime", 0), 10);
  Win->BiDirOffset->SetValue(3);
  Win->BidirOffsetChanged(Win->BiDirOffset);
  EXPECT_EQ(scanner->ConfigParameter().GetIntValue("BidirectionalOffset", 0), 3);
}

TEST_F(TConfigFixture, ProgressSeriesCodesAndDirection) {
  Win->ConfigProgress(5, false);
  Win->UpdateProgress(9, "step 9");
  EXPECT_EQ(Win->SeriesProgress->Position(), 5);
  EXPECT_EQ(Win->SeriesProgress->Text(), "step 9");
  Win->StopProgress();
  EXPECT_EQ(Win->SeriesProgress->Position(), 0);
  EXPECT_EQ(Win->SeriesProgress->Text(), "");

  const std::vector<QRadioButton*>& series = Win->ChooseSeriesMeasurement->RadioBoxList();
  ASSERT_EQ(series.size(), 4u);
  for (const auto& [index, code] : {std::pair{2, 3}, std::pair{3, 4}, std::pair{1, 1}, std::pair{0, 0}}) {
    QTest::mouseClick(series[static_cast<size_t>(index)], Qt::LeftButton, {},
                      QPoint(5, series[static_cast<size_t>(index)]->height() / 2));
    EXPECT_EQ(Win->GetCSMIdx(), code) << series[static_cast<size_t>(index)]->text().toStdString();
  }
  QObject* dirSender = nullptr;
  Win->SetOnScanDirChange([&](QObject* s) { dirSender = s; });
  QRadioButton* yz = Win->ChooseScannerDir->RadioBoxList().at(2);
  QTest::mouseClick(yz, Qt::LeftButton, {}, QPoint(5, yz->height() / 2));
  EXPECT_EQ(Win->GetScannerDir(), 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return dirSender == Win->ChooseScannerDir; }, 600000));
  EXPECT_TRUE(Win->GetAllowScanDirChange());
}

TEST_F(TConfigFixture, ScannerPositionMovesAndAFailedMoveIsReported) {
  test::TMeasTestScanner* scanner = UseScanner(false, false);
  scanner->X = 5e-6f;
  Win->UpdateScannerPos();
  EXPECT_NEAR(Win->SetXPos->Value(), 5, 1e-3);
  EXPECT_NEAR(Win->SetXPos->Max(), 50, 1e-3);
  EXPECT_NEAR(Win->SetYPos->Min(), -50, 1e-3);
  std::vector<std::string> errors;
  Win->FShowError = [&](const std::string& text) { errors.push_back(text); };
  Win->SetXPos->SetValue(12.5);
  Win->ApplyScannerPos(Win->SetXPos);
  EXPECT_NEAR(scanner->X, 12.5e-6, 1e-9);
  EXPECT_TRUE(errors.empty());
  scanner->FailMoves = true;
  Win->ApplyScannerPos(Win->SetXPos);
  EXPECT_EQ(errors, std::vector<std::string>{"Error set Scanner position axis blocked"});
}

// The child's half of the round trip: a new process reads what the first one stored.
TEST(ConfigSettingsChild, ReadsTheFramesSettingsBack) {
  if (std::getenv("VSK_MEAS_SETTINGS_CHILD") == nullptr)
    GTEST_SKIP() << "run by ConfigSettings.ComeBackInANewProcess";
  ClearDataFolderCache();
  CreateSettingsManager();
  auto host = test::ShownHost(1300, 900);
  test::TMeasTestFrame* frame = test::MakeTestFrame(host.get(), true);
  TConfigFLIMWin* win = frame->OwnWindow;
  EXPECT_FALSE(win->NameEdit->UseDefault());
  EXPECT_EQ(win->NameEdit->EditBox()->text(), "Zellen 7");
  EXPECT_FALSE(win->ChooseChanBlock->IsChecked());
  EXPECT_TRUE(win->GetIsBidir());
  EXPECT_FALSE(win->GetWriteWJF());
  EXPECT_EQ(win->GetLearnTime(), 33);
  EXPECT_DOUBLE_EQ(win->TimeSeriesWait->Value(), 2.5);
  EXPECT_EQ(win->ZSeriesNumSteps->Value(), 21);
  FreeSettingsManager();
  delete frame;
}

TEST(ConfigSettings, ComeBackInANewProcess) {
  test::TempFolder folder;
  test::ScopedEnv data("VESKARON_DATA", folder.Path().c_str());
  ClearDataFolderCache();
  CreateSettingsManager();
  {
    auto host = test::ShownHost(1300, 900);
    test::TMeasTestFrame* frame = test::MakeTestFrame(host.get(), true);
    TConfigFLIMWin* win = frame->OwnWindow;
    win->NameEdit->SetUseDefault(false);
    win->NameEdit->SetText("Zellen 7");
    win->ChooseChanBlock->SetIsChecked(false);
    win->SetIsBidir(true);
    win->SetWriteWJF(false);
    win->SetLearnTime(33);
    win->TimeSeriesWait->SetValue(2.5);
    win->ZSeriesNumSteps->SetValue(21);
    frame->OpenMeasurementGUI();
    frame->CloseMeasurementGUI();  // stores them
    FreeSettingsManager();         // and writes the file
    delete frame;
  }
  ClearDataFolderCache();
  const std::string xml = test::ReadFileText(folder / "GUISettings.xml");
  EXPECT_NE(xml.find("TMeasTestFrame"), std::string::npos);
  EXPECT_NE(xml.find("ScannerLearningTime"), std::string::npos);

  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VSK_MEAS_SETTINGS_CHILD", "1");
  env.insert("VESKARON_DATA", QString::fromStdString(folder.Path().string()));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ConfigSettingsChild.*"});
  ASSERT_TRUE(child.waitForFinished(600000));
  const QString out = QString::fromLocal8Bit(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

}  // namespace
}  // namespace vsk
