// The pulse-width calibration window on fake laser heads whose light the simulated TCSPC unit
// shows: its ready, measuring, stuck and done states by real clicks, Abort and Close in the
// middle of a run, the power choice, the reset's question and the saved dataset.

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <fstream>

#include "calibration/gui/CalibFWHM.h"
#include "tests/calibration/PulseWidthFixture.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {
namespace {

struct TButtons {
  bool Start, Abort, Reset, Save, Lasers;
  bool operator==(const TButtons&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TButtons& b) {
  return os << "Start " << b.Start << ", Abort " << b.Abort << ", Reset " << b.Reset << ", Save " << b.Save
            << ", lasers " << b.Lasers;
}

class CalibFWHMTest : public PulseWidthRun {
 protected:
  void SetUp() override {
    PulseWidthRun::SetUp();
    Current = nullptr;
    FWindow = std::make_unique<TCalibFWHM>([] { return nullptr; });
    FWindow->MakeCalibration = [this](TSystem*) -> std::unique_ptr<TPulseWidthCalibration> {
      auto heads = std::make_unique<FakeHeadsCalibration>(NoUnit ? nullptr : &tcspc);
      heads->OnSet = [this](int32_t h, double i, bool on) {
        if (h == 2) Last2 = {i, on};
        if (DuringRun) DuringRun(h, i);
      };
      Current = heads.get();
      return heads;
    };
    FWindow->ShowMessage = [this](const std::string& m) { Messages.push_back(m); };
    FWindow->AskReset = [this](const std::string& q) {
      Messages.push_back(q);
      return ResetAnswer;
    };
  }
  void TearDown() override {
    FWindow.reset();
    PulseWidthRun::TearDown();
  }
  void Show() {
    FWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
  }
  TButtons Buttons() const {
    return {FWindow->StartButton()->isEnabled(), FWindow->AbordButton()->isEnabled(),
            FWindow->ButtonCalibrate()->isEnabled(), FWindow->SaveDatasetButton()->isEnabled(),
            FWindow->LaserDropdown()->isEnabled()};
  }
  void Click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
  std::string Status() const { return FWindow->LabelDisplayWhatAmIDoing()->text().toStdString(); }
  // Pixels of the colour in a plot panel.
  static int Count(QWidget* panel, TColor colour) { return CountPixels(Grab(*panel), colour); }

  std::unique_ptr<TCalibFWHM> FWindow;
  std::vector<std::string> Messages;
  std::function<void(int32_t, double)> DuringRun;
  bool ResetAnswer = false;
  bool NoUnit = false;
  std::pair<double, bool> Last2{-1, true};  // what the third head was set to last
};

constexpr TButtons kReady{true, false, false, false, false};
constexpr TButtons kMeasuring{false, true, false, false, false};
constexpr TButtons kStuck{false, false, false, false, false};
constexpr TButtons kDone{true, false, true, true, true};

TEST_F(CalibFWHMTest, ARunGoesFromReadyThroughMeasuringToDoneAndStoresTheChosenPower) {
  ASSERT_NO_FATAL_FAILURE(Show());
  EXPECT_EQ(tcspc.MeasMode(), HIST);
  ASSERT_EQ(FWindow->LaserDropdown()->count(), 3);
  EXPECT_EQ(FWindow->LaserDropdown()->itemText(0).toStdString(), "LCU - LDH 640 (640 nm)");
  EXPECT_EQ(Buttons(), kReady);
  EXPECT_FALSE(FWindow->LaserpowerDropdown()->isVisible());

  std::vector<TButtons> during;
  std::vector<std::string> texts;
  DuringRun = [&](int32_t, double i) {
    if (i == 80 && during.empty()) {
      // The window answers its events during the run: whatever it had timed before the start
      // (its ready state's late enable of Start) has had its turn before the buttons are read.
      const QList<QTimer*> timers = FWindow->findChildren<QTimer*>();
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            return std::none_of(timers.begin(), timers.end(),
                                [](QTimer* t) { return t->isSingleShot() && t->isActive(); });
          },
          600000));
    }
    if (i == 80) during.push_back(Buttons());
    texts.push_back(Status());
  };
  Click(FWindow->StartButton());
  ASSERT_FALSE(during.empty());
  for (const TButtons& b : during) EXPECT_EQ(b, kMeasuring);
  EXPECT_EQ(Buttons(), kDone);
  EXPECT_EQ(Status(), "Done!");
  EXPECT_EQ(FWindow->ProgressBAAR()->value(), 0);
  // The estimate: minutes at first, seconds once less than half a minute is left.
  const auto mentions = [&](const char* unit) {
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
      return t.find("might take me about ") != std::string::npos && t.find(unit) != std::string::npos;
    });
  };
  EXPECT_GT(mentions(" min"), 0);
  EXPECT_GT(mentions(" sec"), 0);
  EXPECT_NE(texts.back().find(" sec"), std::string::npos) << texts.back();

  // The first head is shown: its pulse in red, its curve in green, its candidates to choose.
  SaveRender(Grab(*FWindow), "CalibFWHM_done");
  EXPECT_GT(Count(FWindow->PulsePlot(), clRed), 20);
  EXPECT_GT(Count(FWindow->FWHMPlot(), TColor(0x008000)), 20);
  QComboBox* powers = FWindow->LaserpowerDropdown();
  EXPECT_TRUE(powers->isVisible());
  ASSERT_GE(powers->count(), 1);
  EXPECT_EQ(powers->currentIndex(), -1);
  const TLaserHeadCalibData& head = Current->List()[0];
  EXPECT_EQ(FWindow->LabelFinalChoisePercent()->text().toStdString(),
            QLocale().toString(head.FWHMFinalValue, 'g', QLocale::FloatingPointShortest).toStdString() +
                " ps @ " + std::to_string(head.FWHMFinalChoiseOfPower) + " %");
  EXPECT_EQ(FWindow->LabelShowAllFWHMminima()->text().toStdString().rfind("Best FWHM is acheved at ", 0), 0u);

  // The user takes the last candidate with the keyboard.
  powers->setFocus();
  for (int k = 0; k < powers->count(); ++k) QTest::keyClick(powers, Qt::Key_Down);
  ASSERT_EQ(powers->currentIndex(), powers->count() - 1);
  const int chosen = powers->itemText(powers->count() - 1).mid(7).section(' ', 0, 0).toInt();
  EXPECT_EQ(Current->Stored[640], chosen);
  EXPECT_EQ(Current->List()[0].FWHMFinalChoiseOfPower, chosen);
  EXPECT_NE(
      FWindow->LabelFinalChoisePercent()->text().toStdString().find("@ " + std::to_string(chosen) + " %"),
      std::string::npos);

  // The continuous-wave head was not swept: its name, no power to choose.
  QComboBox* lasers = FWindow->LaserDropdown();
  lasers->setFocus();
  QTest::keyClick(lasers, Qt::Key_Down);
  ASSERT_EQ(lasers->currentIndex(), 1);
  EXPECT_EQ(Status(), "Fiber 532_532");
  EXPECT_FALSE(powers->isVisible());
  EXPECT_EQ(FWindow->LabelShowAllFWHMminima()->text().toStdString(),
            "I could not\r\nfind a FWHM, the\r\nLaser had no sufficient\r\noutput power.");

  // The dataset: 101 rows of five fields per head; no name, no file.
  TempFolder folder;
  const std::string file = (folder.Path() / "fwhm").string();
  FWindow->SaveDialog = [] { return std::string(); };
  Click(FWindow->SaveDatasetButton());
  EXPECT_FALSE(std::filesystem::exists(file + ".txt"));
  FWindow->SaveDialog = [&] { return file; };
  Click(FWindow->SaveDatasetButton());
  std::ifstream in(file + ".txt");
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) ++lines;
  EXPECT_EQ(lines, 103);

  // Reset answered with Cancel only empties the candidates and the final choice.
  ResetAnswer = false;
  Click(FWindow->ButtonCalibrate());
  EXPECT_EQ(Messages.back(), "All previous measurements will be erased. Continue?");
  EXPECT_TRUE(FWindow->LabelShowAllFWHMminima()->text().isEmpty());
  EXPECT_TRUE(FWindow->LabelFinalChoisePercent()->text().isEmpty());
  EXPECT_EQ(Buttons(), kDone);
  ResetAnswer = true;
  Click(FWindow->ButtonCalibrate());
  EXPECT_EQ(Buttons(), kReady);
  EXPECT_EQ(Status(), "Aborted..");
  EXPECT_EQ(tcspc.MeasMode(), T3);
  EXPECT_FALSE(Current->List()[0].IsGRT1Found) << "the results are gone";
}

TEST_F(CalibFWHMTest, AbortAndCloseDuringARunStopItOnceTheLaserIsOffAndRebuildAfterwards) {
  ASSERT_NO_FATAL_FAILURE(Show());
  DuringRun = [&](int32_t h, double i) {
    if (h == 0 && i == 90) Click(FWindow->AbordButton());
  };
  Click(FWindow->StartButton());
  EXPECT_EQ(Buttons(), kReady);
  EXPECT_EQ(Status(), "Aborted..");
  EXPECT_EQ(tcspc.MeasMode(), T3);
  EXPECT_EQ(Current->Intensity[0], 0);
  EXPECT_FALSE(Current->On[0]);
  EXPECT_EQ(FWindow->LaserDropdown()->count(), 3);
  EXPECT_FALSE(Current->List()[0].IsGRT1Found);

  // Start again after an abort: the run selects histogram mode itself.
  std::vector<int> modes;
  DuringRun = [&](int32_t h, double i) {
    modes.push_back(tcspc.MeasMode());
    if (h == 2 && i == 95) FWindow->close();
  };
  QTest::qWait(150);
  ASSERT_TRUE(FWindow->StartButton()->isEnabled());
  Click(FWindow->StartButton());
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(modes.front(), HIST);
  EXPECT_FALSE(FWindow->isVisible());
  EXPECT_EQ(FWindow->Calibration(), nullptr) << "freed once the run has returned";
  Current = nullptr;
  EXPECT_EQ(tcspc.MeasMode(), T3);
  EXPECT_EQ(Last2, std::make_pair(0.0, false)) << "the laser was switched off before the run ended";

  // Shown again: a fresh preparation with one item per head.
  ASSERT_NO_FATAL_FAILURE(Show());
  EXPECT_EQ(FWindow->LaserDropdown()->count(), 3);
  EXPECT_EQ(tcspc.MeasMode(), HIST);
  EXPECT_EQ(Buttons(), kReady);
}

TEST_F(CalibFWHMTest, WithoutSignalTheWindowIsStuckAndWithoutUnitItSaysSo) {
  SimulatorInterface()->IRFShape.BackgroundCounts = 0;
  ASSERT_NO_FATAL_FAILURE(Show());
  SimulatorInterface()->OnGetIRFLasers = [] { return std::vector<TIRFLaser>{}; };
  Click(FWindow->StartButton());
  ASSERT_FALSE(Messages.empty());
  EXPECT_EQ(Messages.back(), "Something went wrong, I cant get a signal from TCSPC unit");
  EXPECT_EQ(Buttons(), kStuck);
  EXPECT_FALSE(FWindow->LaserpowerDropdown()->isVisible());
  EXPECT_TRUE(FWindow->NoiseLabel()->text().startsWith("Mean noise: "));

  FWindow->close();
  NoUnit = true;
  Messages.clear();
  ASSERT_NO_FATAL_FAILURE(Show());
  EXPECT_EQ(Messages, std::vector<std::string>{"TCSPC module not found"});
  EXPECT_EQ(Buttons(), kStuck);
  FWindow->close();
}

}  // namespace
}  // namespace vsk::test
