// The reassignment-vector manager on the simulated instrument (the device-control library on the
// sample database and configuration): the choices it offers, sets created, saved, refused and
// removed by its buttons, and what the vector file then holds.

// The fixture compares the device-control library's message types by their unqualified names:
// it comes before the program's message-box types are declared.
#include "tests/instrument/system/SystemFixture.h"

#include "calibration/gui/ISMCalibWin.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <fstream>

#include "calibration/ISMDefaultReassignment.h"
#include "foundation/gui/Prompt.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk::test {
namespace {

// Runs the window's real modal loop against a temporary data folder and checks three things: the
// widgets, the recorded prompts and the XML file. Start loads a configuration, writes an empty
// store and only then builds the window, so it comes before Execute in each test. Execute hands a
// step to the open window and closes it afterwards. Stored reads the file through a new object, so
// a set that exists only in memory does not count as saved.
class ISMCalibWinTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    // The variable is set before the cached folder and the shared store are dropped, so that both
    // are worked out again from the temporary folder and not from an earlier test's.
    FData.emplace("VESKARON_DATA", (FDataFolder.Path().string() + "/").c_str());
    ClearDataFolderCache();
    ResetISMDefaultReassignment();
  }
  void TearDown() override {
    // The window was given a pointer to the system, so it goes before the base class takes the
    // library down.
    FWin.reset();
    ResetISMDefaultReassignment();
    ClearDataFolderCache();
    FData.reset();
    SystemTest::TearDown();
  }
  // The sample instrument (or another configuration on the sample database) and an empty store.
  void Start(const std::string& configuration = {}) {
    // A fatal assertion leaves only the function it stands in. The tests therefore wrap their call
    // of Start in the same macro, or they would go on without a window.
    ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
    if (configuration.empty())
      FDVAI->LoadConfig(SampleConfigPath());
    else
      FDVAI->LoadConfig(Write(configuration));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the window is built.
    std::ofstream(File()) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RAVectors/>\n";
    FWin = std::make_unique<TISMCalibWin>(&Sys());
  }
  // Runs Execute with `step` inside the modal window, which is closed after it.
  void Execute(const std::function<void()>& step) {
    // The hook is set up first because FWin->Execute() below does not return until the window has
    // closed.
    WhenModalShown(
        [this, step](QWidget*) {
          // A failed ASSERT inside the step returns from the step alone, so the reject that ends
          // the modal loop still runs.
          step();
          FWin->reject();
        },
        5000);
    FWin->Execute();
  }
  std::string File() const { return (FDataFolder.Path() / "DefaultRAVectors.xml").string(); }
  void Click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center()); }
  static std::vector<std::string> Items(const QComboBox* c) {
    std::vector<std::string> items;
    for (int i = 0; i < c->count(); ++i) items.push_back(c->itemText(i).toStdString());
    return items;
  }
  // The set of the file as a new run reads it.
  bool Stored(const TISMGUISetting& key, bool factory, TReassignmentVector& v) const {
    TISMDefaultReassignment fresh(File());
    return fresh.GetReassignment(key.Objective, key.Lens, key.Pol, key.ScannerID, factory, v);
  }

  TempFolder FDataFolder;
  std::optional<ScopedEnv> FData;
  std::unique_ptr<TISMCalibWin> FWin;
  std::vector<QString> FMessages;
  // Answers each prompt with 1 and keeps its text, so no message box waits for a user. FMessages
  // is declared earlier and thus outlives this scope, whose handler writes to it.
  TPromptAnswerScope FAnswers{[this](const TPromptRequest& r) {
    FMessages.push_back(r.Text);
    return 1;
  }};
};

TEST_F(ISMCalibWinTest, OffersTheInstrumentsChoicesAndCreatesAndSavesAFactorySet) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Execute([this] {
    EXPECT_EQ(Items(FWin->ChooseObjective()),
              (std::vector<std::string>{"UPLSAPO 60XW", "UPLSAPO 100XO", "UPLSAPO 20X", "UPLSAPO 10X",
                                        "Empty", "Empty"}));
    EXPECT_EQ(FWin->ChooseObjective()->currentText(), "UPLSAPO 60XW");
    EXPECT_EQ(Items(FWin->ChooseISMLens()), (std::vector<std::string>{"ISM 160 mm (440 - 640 nm)", "ISM 80 mm"}));
    EXPECT_EQ(FWin->ChooseISMLens()->currentIndex(), 0);
    EXPECT_EQ(Items(FWin->ChoosePol()), (std::vector<std::string>{"Undefined", "Linear", "Circular"}));
    EXPECT_GE(FWin->ChoosePol()->currentIndex(), 0);
    EXPECT_EQ(FWin->ChooseScanner()->currentText(), "Tovasel");  // no piezo scanner is active
    // Nothing stored yet: both sets are offered to create.
    EXPECT_FALSE(FWin->FactoryInputVector()->isVisible());
    EXPECT_TRUE(FWin->FactoryCreateButton()->isEnabled());
    EXPECT_FALSE(FWin->FactorySaveButton()->isEnabled());
    EXPECT_FALSE(FWin->UserRemoveButton()->isEnabled());

    // Moves away from the first objective, so that the key checked in the file below can only come
    // from the user's choice.
    FWin->ChooseObjective()->setCurrentIndex(1);
    FWin->ChoosePol()->setCurrentIndex(2);
    Click(FWin->FactoryCreateButton());
    EXPECT_TRUE(FWin->FactoryInputVector()->isVisible());
    // Row 0 and column 0 hold the headings: element n sits in row n, with X in column 1 and Y in
    // column 2. The last element, 23, is therefore read at row 23.
    EXPECT_EQ(FWin->FactoryInputVector()->item(0, 1)->text(), "X [nm]");
    EXPECT_EQ(FWin->FactoryInputVector()->item(23, 0)->text(), "23");
    EXPECT_EQ(FWin->FactoryInputVector()->item(23, 2)->text(), "0.00");
    EXPECT_FALSE(FWin->FactoryCreateButton()->isEnabled());
    Click(FWin->FactorySaveButton());
  });
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0], "Successfully saved factory default reassignment vector");
  TReassignmentVector v{};
  // A non-zero mark: the comparison with an all-zero vector below passes only if reading the file
  // has overwritten it.
  v[3] = {7, 7};
  ASSERT_TRUE(Stored({"UPLSAPO 100XO", "ISM 160 mm (440 - 640 nm)", "Circular", 9}, true, v));
  EXPECT_EQ(v, TReassignmentVector{});
  EXPECT_NE(ReadFileText(File()).find("Scanner=\"Tovasel\""), std::string::npos);
}

// The simulated instrument ships a factory set for its piezo scanner, which `make run` copies
// into a fresh data folder.
TEST_F(ISMCalibWinTest, TheSampleStoreHoldsAFactorySetOfTheSampleInstrument) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::filesystem::copy_file(std::filesystem::path(VSK_BIN_DIR) / "DefaultRAVectors.xml", File(),
                             std::filesystem::copy_options::overwrite_existing);
  // Start has already put an empty store in place. The shared object is dropped after the copy so
  // that it reads the new file.
  ResetISMDefaultReassignment();
  Execute([this] {
    FWin->ChooseScanner()->setCurrentText("PI-Scanner");
    FWin->ChoosePol()->setCurrentText("Undefined");
    Click(FWin->LoadButton());
    ASSERT_TRUE(FWin->FactoryInputVector()->isVisible());
    EXPECT_EQ(FWin->FactoryInputVector()->item(1, 1)->text(), "-80.00");
    EXPECT_EQ(FWin->FactoryInputVector()->item(6, 2)->text(), "-40.00");
    EXPECT_FALSE(FWin->UserInputVector()->isVisible());
  });
}

TEST_F(ISMCalibWinTest, ATextCellStopsTheSaveWithItsRow) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string before = ReadFileText(File());
  Execute([this] {
    Click(FWin->FactoryCreateButton());
    QTableWidget* t = FWin->FactoryInputVector();
    // A valid edit in an earlier row: it must not reach the file either when row 7 is refused.
    t->item(2, 1)->setText("12.5");
    t->item(7, 2)->setText("abc");
    Click(FWin->FactorySaveButton());
    t->item(7, 2)->setText("7");
    // Well formed as a number, but beyond the largest float of about 3.4e38, so it is refused like
    // text. Row 7 is repaired first, otherwise the message would name that row again.
    t->item(9, 1)->setText("1e40");
    Click(FWin->FactorySaveButton());
  });
  ASSERT_EQ(FMessages.size(), 2u);
  EXPECT_EQ(FMessages[0], "Factory save error in line 7: 'abc' is not a valid floating point value");
  EXPECT_EQ(FMessages[1], "Factory save error in line 9: '1e40' is not a valid floating point value");
  EXPECT_EQ(ReadFileText(File()), before);
  TReassignmentVector v{};
  // The refused set must be missing from the shared store in memory as well, not just from the
  // file.
  const TISMGUISetting key = FWin->GetGUISettings();
  EXPECT_FALSE(
      ISMDefaultReassignment().GetReassignment(key.Objective, key.Lens, key.Pol, key.ScannerID, true, v));
}

TEST_F(ISMCalibWinTest, UserSetOfThePiezoScannerIsSavedShownAndRemoved) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Execute([this] {
    FWin->ChooseScanner()->setCurrentText("PI-Scanner");
    EXPECT_EQ(FWin->GetGUISettings().ScannerID, 1);
    Click(FWin->UserCreateButton());
    EXPECT_TRUE(FWin->UserRemoveButton()->isEnabled());
    QTableWidget* t = FWin->UserInputVector();
    t->item(12, 1)->setText("-12.25");
    t->item(12, 2)->setText("40");
    Click(FWin->UserSaveButton());
    // The file names the scanner "Piezo", although the box offers it as "PI-Scanner"; the key in
    // between carries the id 1.
    EXPECT_NE(ReadFileText(File()).find("Scanner=\"Piezo\""), std::string::npos);
    // Shown again from the store.
    Click(FWin->LoadButton());
    EXPECT_TRUE(FWin->UserInputVector()->isVisible());
    EXPECT_EQ(FWin->UserInputVector()->item(12, 1)->text(), "-12.25");
    EXPECT_FALSE(FWin->UserCreateButton()->isEnabled());
    EXPECT_FALSE(FWin->FactoryInputVector()->isVisible());

    Click(FWin->UserRemoveButton());
    EXPECT_FALSE(FWin->UserInputVector()->isVisible());
    EXPECT_TRUE(FWin->UserCreateButton()->isEnabled());
    EXPECT_FALSE(FWin->UserRemoveButton()->isEnabled());
    // A second Remove finds nothing and changes nothing.
    const std::string removed = ReadFileText(File());
    // Calls the handler directly, since a disabled button ignores mouse clicks.
    FWin->UserRemoveButtonClick();
    EXPECT_EQ(ReadFileText(File()), removed);
  });
  // Saving is the one step here that reports; neither the successful removal nor the empty one
  // adds a message.
  EXPECT_EQ(FMessages, (std::vector<QString>{"Successfully saved user default reassignment vector"}));
  TReassignmentVector v{};
  EXPECT_FALSE(
      Stored({"UPLSAPO 60XW", "ISM 160 mm (440 - 640 nm)", FWin->ChoosePol()->currentText().toStdString(), 1}, false, v));
  EXPECT_EQ(ReadFileText(File()).find("IsDefault=\"false\""), std::string::npos);
  EXPECT_NE(ReadFileText(File()).find("<Property"), std::string::npos);  // the configuration stays
}

TEST_F(ISMCalibWinTest, WithoutTheArrayTheWindowDoesNotOpen) {
  ASSERT_NO_FATAL_FAILURE(Start(SampleWithoutISM()));
  // Calls the window directly and not through the helper, whose step would wait for a modal window
  // that never appears.
  FWin->Execute();
  EXPECT_FALSE(FWin->isVisible());
  EXPECT_EQ(FMessages, (std::vector<QString>{"No ISM Detector found"}));
}

TEST_F(ISMCalibWinTest, AStoreThatDidNotLoadShowsNothingAndSavesNothing) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::filesystem::remove(File());
  // Makes the shared store load again now that its file is gone, so it is in the failed state when
  // the window asks for it.
  ResetISMDefaultReassignment();
  Execute([this] {
    Click(FWin->UserCreateButton());
    Click(FWin->UserSaveButton());
  });
  EXPECT_TRUE(FMessages.empty());
  // Saving must not create a new file in place of the one that could not be loaded.
  EXPECT_FALSE(std::filesystem::exists(File()));
}

}  // namespace
}  // namespace vsk::test
