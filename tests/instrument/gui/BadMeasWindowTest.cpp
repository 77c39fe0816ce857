// The service window "BadMeasWindow" on the automation tests' fake library: the stage's range
// presets (one transaction each) and their read-back, the stage's homing with its warning, the
// re-initialisation of a device from its list, the scanners' parameter grids applied on commit,
// and the position group of the main scanner.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "devices/SimulatorScanner.h"
#include "foundation/gui/ParamEdit.h"
#include "instrument/gui/BadMeasWindow.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/instrument/RealDeviceControl.h"
#include "tests/instrument/gui/InstrumentGuiFixture.h"
#include "tests/instrument/system/SystemFixture.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {
namespace {

// Field indices of the fake stage device.
enum : size_t { kPosX, kPosY, kXMin, kXMax, kYMin, kYMax, kHWMaxX, kHWMaxY, kLimits, kInitCenter, kOpMode };

// The fake library, the instrument and the window are created by Load, not by SetUp, so a test can
// first install scanners or choose the stage's operation mode. Messages the window reports land in
// FUI, and its questions in FQuestions.
class BadMeasWindow : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    InstallInstrumentGui();
    SetAutomationUI(&FUI);
  }
  // The window goes first because its callbacks capture this fixture and hand out Sys(); the
  // scanners and the instrument it works on follow. Deletions are flushed before the GUI
  // installation is removed and again after it, so nothing deferred is left for the base class
  // teardown.
  void TearDown() override {
    FWindow.reset();
    SetConfocalScanner(nullptr);
    SetGalvoScanner(nullptr);
    FDVAI.reset();
    FlushDeletes();
    RemoveInstrumentGui();
    FlushDeletes();
    SystemTest::TearDown();
  }
  // The stage with its range and homing fields, and (or not) the secure box.
  void Load(bool SecureBox = true, int32_t OpMode = 1) {
    FakeAutomationLibrary& library = FFake.emplace();
    FakeAutoDevice& stage = library.AddDevice("SampleStage");
    // Fields are addressed by position later, so this order must match the enum above: Position_X
    // is 0 and HWMaxY is 7, and the three fields added below take 8 to 10.
    for (const char* name :
         {"Position_X", "Position_Y", "RangeXMin", "RangeXMax", "RangeYMin", "RangeYMax", "HWMaxX", "HWMaxY"})
      FakeAutomationLibrary::AddField(stage, name, ::vtInt, -100000, 100000);
    // Odd values on purpose: halving them leaves a fraction, which lets the full range case check
    // the rounding.
    stage.Fields[kHWMaxX].Int = 25001;
    stage.Fields[kHWMaxY].Int = 12001;
    FakeAutomationLibrary::AddField(stage, "SessionLimits", ::vtBool).Bool = true;
    FakeAutomationLibrary::AddField(stage, "InitCenter", ::vtBool);
    FakeAutomationLibrary::AddField(stage, "OperationMode", ::vtInt, 0, 4).Int = OpMode;
    // The box is added to the library in either case, as device 1 with Enabled as its field 0. The
    // SecureBox argument only decides whether the configuration below names it.
    FakeAutomationLibrary::AddField(library.AddDevice("SecureBox"), "Enabled", ::vtBool);
    library.State().FinishAtOnce = true;
    library.Bind();
    LoadSystem(
        "<TMicBody Name=\"Body\"><TSampleStage Name=\"Stage\" DBDeviceName=\"SampleStage\">"
        "<TPositionX DBFieldName=\"Position_X\"/><TPositionY DBFieldName=\"Position_Y\"/>"
        "<TSampleStageRangeXMin DBFieldName=\"RangeXMin\"/><TSampleStageRangeXMax DBFieldName=\"RangeXMax\"/>"
        "<TSampleStageRangeYMin DBFieldName=\"RangeYMin\"/><TSampleStageRangeYMax DBFieldName=\"RangeYMax\"/>"
        "<TSampleStageHWMaxX DBFieldName=\"HWMaxX\"/><TSampleStageHWMaxY DBFieldName=\"HWMaxY\"/>"
        "<TSampleStageInitCenter DBFieldName=\"InitCenter\"/>"
        "<TSampleStageOperationMode DBFieldName=\"OperationMode\"/></TSampleStage></TMicBody>" +
        std::string(SecureBox
                        ? "<TMicControl Name=\"Control\"><TSecureBox Name=\"Box\" DBDeviceName=\"SecureBox\">"
                          "<TEnabled DBFieldName=\"Enabled\"/></TSecureBox></TMicControl>"
                        : ""));
    Sys().ClearError();  // the tree lacks the rest of an instrument
    FWindow = std::make_unique<TBadMeasWindow>(
        nullptr, [this] { return &Sys(); }, [] { return TCameraRoles{}; });
    // FAnswer is read when the question is asked, so a test can change the reply after Load.
    FWindow->OnQuestion = [this](const std::string& Text) {
      FQuestions.push_back(Text);
      return FAnswer;
    };
    FWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow.get(), 5000));
    FWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get(), 5000));
  }
  // Runs f on the fake's state through Read and returns its result by value, so nothing refers
  // into the state afterwards. Lambdas that only change something return the value they assigned.
  template <class F>
  auto State(F f) {
    return FFake->Read<decltype(f(std::declval<FakeAutomationState&>()))>(f);
  }
  int32_t StageInt(size_t Field) {
    return State([Field](FakeAutomationState& s) { return s.Devices[0].Fields[Field].Int; });
  }
  // Sends what is still queued before copying the list; otherwise a write just triggered could be
  // missed. The list holds everything since the library was made or Writes was last cleared, not
  // just the latest click's share.
  std::vector<FakeAutoWrite> Writes() {
    test::SendQueuedWrites();
    return State([](FakeAutomationState& s) { return s.Writes; });
  }
  void Click(QPushButton* Button) { QTest::mouseClick(Button, Qt::LeftButton, {}, Button->rect().center()); }
  // Gives an empty text when nothing was said, so a comparison fails normally instead of calling
  // back() on an empty list. FUI is not emptied by Load, so messages from an earlier window
  // remain.
  std::string LastMessage() const { return FUI.Messages.empty() ? std::string() : FUI.Messages.back(); }

  std::unique_ptr<TBadMeasWindow> FWindow;
  std::vector<std::string> FQuestions;
  bool FAnswer = true;
};

struct TRangeCase {
  const char* Name;
  // A pointer to member, because the cases are built before any window exists; the test binds it
  // to its own window with ->*.
  QPushButton* TBadMeasWindow::*Button;
  std::array<int32_t, 4> Written;  // MinX, MinY, MaxX, MaxY in the order written
};

class RangePresets : public BadMeasWindow, public ::testing::WithParamInterface<TRangeCase> {};

TEST_P(RangePresets, WriteTheFourLimitsInOneTransaction) {
  ASSERT_NO_FATAL_FAILURE(Load());
  Click(FWindow.get()->*GetParam().Button);
  EXPECT_EQ(LastMessage(), "Set sample stage range done.");
  // Exactly four writes are expected, so a preset that also touched another field would fail here.
  const std::vector<FakeAutoWrite> writes = Writes();
  ASSERT_EQ(writes.size(), 4u);
  const char* order[] = {"RangeXMin", "RangeYMin", "RangeXMax", "RangeYMax"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(writes[i].Field, order[i]);
    EXPECT_EQ(writes[i].Value, std::to_string(GetParam().Written[i]));
    // Each write is compared with the first one's transaction. Four zeros would pass this as well,
    // hence the separate check below that the number is not 0.
    EXPECT_EQ(writes[i].Transaction, writes[0].Transaction);
  }
  EXPECT_NE(writes[0].Transaction, 0u);
  EXPECT_EQ(State([](FakeAutomationState& s) { return s.Transactions.size(); }), 0u) << "destroyed";
}

// The fixed presets differ in span and centre: Range25 spans 2500 and Range10 spans 10000 around
// zero, while RangeOdd10 keeps the span of 10000 but runs from -4000 to 6000 in X and from -7000
// to 3000 in Y, centred on 1000 and -2000. Only the full range depends on the hardware limits set
// in Load.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangePresets,
    ::testing::Values(TRangeCase{"Range25", &TBadMeasWindow::Range25, {-1250, -1250, 1250, 1250}},
                      TRangeCase{"Range10", &TBadMeasWindow::Range10, {-5000, -5000, 5000, 5000}},
                      TRangeCase{"RangeOdd10", &TBadMeasWindow::RangeOdd10, {-4000, -7000, 6000, 3000}},
                      // HWMaxX 25001 and HWMaxY 12001 halved with the fraction dropped.
                      TRangeCase{"FullRange", &TBadMeasWindow::RangeFull, {-12500, -6000, 12500, 6000}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(BadMeasWindow, ReadRangeShowsTheLimitsAndWhetherTheyAreValid) {
  ASSERT_NO_FATAL_FAILURE(Load());
  // Puts known limits into the stage, so the text expected below must come from reading them back.
  Click(FWindow->Range10);
  Click(FWindow->ReadRange);
  EXPECT_EQ(LastMessage(), "Range X: -5000 - 5000Range Y: -5000 - 5000 Valid: True");
  // Unreadable values are stars, and without the validity field nothing follows.
  State([](FakeAutomationState& s) { return s.ReadResult = 7; });
  Click(FWindow->ReadRange);
  EXPECT_EQ(LastMessage(), "Range X:  *  -  * Range Y:  *  -  * ");
}

TEST_F(BadMeasWindow, RangeFailuresAreSaidOrLeaveTheStageAlone) {
  ASSERT_NO_FATAL_FAILURE(Load());
  // With a non-zero StartResult the preset cannot go through, and the window must report it rather
  // than claim success.
  State([](FakeAutomationState& s) { return s.StartResult = 5; });
  Click(FWindow->Range25);
  EXPECT_EQ(LastMessage(), "Set sample stage range error.");
  // "Full Range" needs both hardware limits; without them it writes nothing.
  State([](FakeAutomationState& s) {
    s.StartResult = 0;
    s.Writes.clear();
    return s.ReadResult = 7;
  });
  // Messages pile up in FUI, so silence is shown by an unchanged count, not by an empty list.
  const size_t said = FUI.Messages.size();
  Click(FWindow->RangeFull);
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(FUI.Messages.size(), said);
}

// Walks through the conditions in turn: no secure box, a stage already initialised, an objective
// not retracted, and finally a retracted one. Only the last, answered with Yes, may write to the
// stage.
TEST_F(BadMeasWindow, StageHomingAsksEveryTimeAndNeedsTheObjectiveRetracted) {
  ASSERT_NO_FATAL_FAILURE(Load(false));
  Click(FWindow->SampleStageInitBtn);
  EXPECT_EQ(LastMessage(), "No Secure Box found.");
  // The window must be gone before the instrument it looks at is replaced; Load then fills the new
  // instrument.
  FWindow.reset();
  FDVAI = MakeInstrument();
  // Operation mode 2 counts as initialised, so the click ends with a message and without a
  // question.
  ASSERT_NO_FATAL_FAILURE(Load(true, 2));
  Click(FWindow->SampleStageInitBtn);
  EXPECT_EQ(LastMessage(), "Sample stage is already initialized");
  EXPECT_TRUE(FQuestions.empty());

  FWindow.reset();
  FDVAI = MakeInstrument();
  ASSERT_NO_FATAL_FAILURE(Load(true, 1));
  const std::string warning =
      "This function moves the Sample Stage to the extremes, make sure the objective is retracted";
  // The objective not retracted: asked again after each Yes, until No.
  int asked = 0;
  FWindow->OnQuestion = [&](const std::string& Text) {
    FQuestions.push_back(Text);
    // Answers Yes, Yes, No: the counter reaches 1, 2 and 3, and only the third is not below 3.
    // That gives the three identical questions expected below.
    return ++asked < 3;
  };
  Click(FWindow->SampleStageInitBtn);
  EXPECT_EQ(FQuestions, std::vector<std::string>(3, warning));
  EXPECT_TRUE(Writes().empty());
  // Retracted: still asked once before the stage drives to its ends.
  State([](FakeAutomationState& s) { return s.Devices[1].Fields[0].Bool = true; });
  FQuestions.clear();
  FAnswer = false;
  // The counting callback has to be replaced: its counter stands at 3 already, so it would answer
  // No to every further question.
  FWindow->OnQuestion = [this](const std::string& Text) {
    FQuestions.push_back(Text);
    return FAnswer;
  };
  Click(FWindow->SampleStageInitBtn);
  EXPECT_EQ(FQuestions.size(), 1u);
  EXPECT_TRUE(Writes().empty()) << "No leaves the stage where it is";
  FAnswer = true;
  Click(FWindow->SampleStageInitBtn);
  const std::vector<FakeAutoWrite> writes = Writes();
  // The list was not cleared since Load, so a single entry also shows that the earlier refused
  // clicks wrote nothing.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].Field, "InitCenter");
  EXPECT_EQ(writes[0].Value, "True");
  EXPECT_EQ(LastMessage(), "Sample stage is in operation mode 1") << "the fake stage stays in mode 1";
}

// The range presets on the real library with the sample instrument's database, its stage's
// travel made 25001 by 12001 µm.
TEST_F(BadMeasWindow, FullRangeAndReadRangeOnTheSampleDatabase) {
  std::string db = ReadFileText(std::filesystem::path(VSK_BIN_DIR) / "DVDevice.db");
  // The travel is swapped in the database text before it is written out, so the library must be
  // started on the changed copy and not on the file next to the binaries.
  db = SampleReplaced(
      "Name=\"HWMaxX\" Label=\"Travel X\" ReadOnly=\"True\" type=\"Int\" ftype=\"Hidden\" Value=\"40001\"",
      "Name=\"HWMaxX\" Label=\"Travel X\" ReadOnly=\"True\" type=\"Int\" ftype=\"Hidden\" Value=\"25001\"",
      db);
  const std::string dbPath = Write(db, "DVDevice.db");
  FRack.emplace("VESKARON_MORVI2_SIM",
                (std::filesystem::path(VSK_BIN_DIR) / "Plugins" / "Morvi2_SimRack.conf").c_str());
  ASSERT_NO_FATAL_FAILURE(StartRealDeviceControl(dbPath));
  MessageDispatch dispatch;
  FDVAI->LoadConfig(SampleConfigPath());
  FWindow = std::make_unique<TBadMeasWindow>(
      nullptr, [this] { return &Sys(); }, [] { return TCameraRoles{}; });
  FWindow->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow.get(), 5000));
  // Reads one stage field from the library itself, bypassing the window. A failed read is reported
  // with the field's name and yields 0, which then also fails the comparison at the caller.
  auto lib = [](const char* Field) {
    int32_t v = 0;
    EXPECT_EQ(DVDC_GetValueAsInt("SampleStage", Field, -1, v), 0) << Field;
    return v;
  };
  Click(FWindow->RangeFull);
  EXPECT_EQ(LastMessage(), "Set sample stage range done.");
  EXPECT_EQ(lib("RangeXMin"), -12500);
  EXPECT_EQ(lib("RangeXMax"), 12500);
  EXPECT_EQ(lib("RangeYMin"), -6000);
  EXPECT_EQ(lib("RangeYMax"), 6000);
  Click(FWindow->Range10);
  Click(FWindow->ReadRange);
  EXPECT_EQ(LastMessage(), "Range X: -5000 - 5000Range Y: -5000 - 5000 Valid: True");
  // Both are dropped here, while the local message dispatch still exists; the resets in TearDown
  // then find nothing left to do.
  FWindow.reset();
  FDVAI.reset();
}

// After is the status the device shows once its start has run, InitResult the return code of the
// start call itself. They are separate because a start can be refused before any status matters:
// the Refused case has status dsOk but result 9.
struct TReInitCase {
  const char* Name;
  TDeviceStatus After;
  int32_t InitResult;
  const char* Said;  // the start of the message
};

class ReInit : public BadMeasWindow, public ::testing::WithParamInterface<TReInitCase> {};

TEST_P(ReInit, ReportsTheDevicesStateAfterItsStart) {
  ASSERT_NO_FATAL_FAILURE(Load());
  // Prepares device 1, the secure box, which is the entry picked from the list below.
  State([](FakeAutomationState& s) {
    s.Devices[1].AfterInit.DeviceStatus = GetParam().After;
    s.Devices[1].AfterInit.LastErrorCode = 3;
    return s.InitDeviceResult = GetParam().InitResult;
  });
  bool listed = false;
  // Registered before the click because the list is modal: the click does not return until the
  // list has closed, so the handler must already be waiting. An ASSERT inside it leaves only the
  // handler, which is why the listed flag is checked afterwards.
  WhenModalNamed(QStringLiteral("ReInitList"), [&](QWidget* modal) {
    auto* list = modal->findChild<QListWidget*>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(modal, 5000));
    ASSERT_NE(list, nullptr);
    listed = true;
    EXPECT_EQ(modal->size(), QSize(200, 400));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "SampleStage");
    EXPECT_EQ(list->item(1)->text(), "SecureBox");
    const QRect at = list->visualItemRect(list->item(1));
    // The item's rectangle is in viewport coordinates, so the events go to the viewport and not to
    // the list. The single click comes before the double click, as with a real mouse.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at.center());
    // Closes the list only if the double click has not done so, since otherwise the outer click
    // would never return.
    if (modal->isVisible()) modal->close();
  });
  Click(FWindow->ReInitDevice);
  EXPECT_TRUE(listed);
  // One entry means the device was started once, by the double click and not also by the single
  // click; its value 1 is the secure box's index, not the stage's 0.
  EXPECT_EQ(State([](FakeAutomationState& s) { return s.InitDevices; }), std::vector<int32_t>{1});
  // rfind with position 0 matches only at the very start, so this tests a prefix and lets the
  // device's own error text follow.
  EXPECT_EQ(LastMessage().rfind(GetParam().Said, 0), 0u) << LastMessage();
  EXPECT_EQ(FWindow->ReInitWindow, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReInit,
    ::testing::Values(
        TReInitCase{"Ok", ::dsOk, 0, "Device Reinit successful."},
        TReInitCase{"Error", ::dsError, 0, "Device showed error during Reinit: "},
        TReInitCase{"Missing", ::dsMissing, 0, "Unable to reconnect to device, device is now missing. "},
        TReInitCase{"Refused", dsOk, 9, "Error starting InitDevice for Device SecureBox(1) Message: "}),
    [](const auto& info) { return std::string(info.param.Name); });

// Adds simulated scanners and a settings store in a temporary data folder, so that stored
// parameters neither come from nor reach the real one.
class BadMeasScanners : public BadMeasWindow {
 protected:
  void SetUp() override {
    BadMeasWindow::SetUp();
    // The variable is set before the cached folder is cleared, and the settings manager is made
    // last, so that it finds the temporary folder.
    FData.emplace("VESKARON_DATA", FDataFolder.Path().c_str());
    ClearDataFolderCache();
    CreateSettingsManager();
  }
  void TearDown() override {
    // The base teardown runs first, so the window and scanners go while the settings manager still
    // exists. The cache is cleared after the variable is restored, or the next test would keep the
    // temporary path.
    BadMeasWindow::TearDown();
    FreeSettingsManager();
    FData.reset();
    ClearDataFolderCache();
  }
  // Ownership passes to the confocal slot (the piezo) or the galvo slot; the returned raw pointer
  // stays usable until TearDown empties those slots.
  TScanner* AddScanner(bool Piezo) {
    auto scanner = std::make_unique<TSimulatorScanner>();
    scanner->SetScannerOptions(TScannerOptions{asUseZAxis});
    EXPECT_TRUE(scanner->Connect("Simulator"));
    TScanner* raw = scanner.get();
    if (Piezo)
      SetConfocalScanner(std::move(scanner));
    else
      SetGalvoScanner(std::move(scanner));
    return raw;
  }
  // Types into a value cell and commits it with Return.
  void EditCell(QTableWidget* Grid, int Row, const QString& Text, bool Commit = true) {
    const QRect at = Grid->visualItemRect(Grid->item(Row, 1));
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, at.center());
    QTest::mouseDClick(Grid->viewport(), Qt::LeftButton, {}, at.center());
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // Selects the old value so that the typed text replaces it; typing 123 behind a 4 would give
    // 4123.
    editor->selectAll();
    QTest::keyClicks(editor, Text);
    // Without a commit the editor stays open and focused, and the caller can send Return itself.
    if (!Commit) return;
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();  // the delegate commits after the key
  }
  TempFolder FDataFolder;
  std::optional<ScopedEnv> FData;
};

TEST_F(BadMeasScanners, WithoutScannerThePositionGroupStaysHiddenAndTheGridsEmpty) {
  ASSERT_NO_FATAL_FAILURE(Load());
  // Load does not announce the hardware, so each test does it after its scanners are in place;
  // this call is what fills the grids and shows the position group.
  FWindow->HardwareInitialized();
  EXPECT_FALSE(FWindow->PositionGroup->isVisible());
  EXPECT_EQ(FWindow->ConfigParamsPI->rowCount(), 0);
  EXPECT_EQ(FWindow->ConfigParamsGalvo->rowCount(), 0);
}

TEST_F(BadMeasScanners, PositionButtonsActOnThePiezoScanner) {
  TScanner* piezo = AddScanner(true);
  TScanner* galvo = AddScanner(false);
  ASSERT_NO_FATAL_FAILURE(Load());
  FWindow->HardwareInitialized();
  EXPECT_TRUE(FWindow->PositionGroup->isVisible());
  EXPECT_TRUE(FWindow->ZPos->isVisible());
  EXPECT_DOUBLE_EQ(FWindow->XPos->MinValue(), -100);  // ±1e-4 m in µm
  EXPECT_DOUBLE_EQ(FWindow->XPos->MaxValue(), 100);
  // The scanner works in metres and the fields in µm, so 12e-6 must appear as 12. Scanner
  // positions are floats, hence the tolerances.
  ASSERT_TRUE(piezo->GotoPos(12e-6f, -7e-6f, 3e-6f));
  Click(FWindow->GetPosButton);
  EXPECT_NEAR(FWindow->XPos->Value(), 12, 1e-3);
  EXPECT_NEAR(FWindow->YPos->Value(), -7, 1e-3);
  EXPECT_NEAR(FWindow->ZPos->Value(), 3, 1e-3);
  // Only X is changed, and the scanner moves on the click: 40 in the field becomes 40e-6 m,
  // checked to within 1 nm.
  FWindow->XPos->SetValue(40);
  Click(FWindow->GoToButton);
  float x = 0, y = 0, z = 0;
  ASSERT_TRUE(piezo->GetPos(x, y, z));
  EXPECT_NEAR(x, 40e-6, 1e-9);
  ASSERT_TRUE(galvo->GetPos(x, y, z));
  EXPECT_EQ(x, 0) << "the galvo stays";
}

TEST_F(BadMeasScanners, GridsApplyTheCommittedTextAndStoreThePiezoInversions) {
  TScanner* piezo = AddScanner(true);
  TScanner* galvo = AddScanner(false);
  // Added before HardwareInitialized builds the grids. They come last in the parameter list, so
  // Offset is at ParamCount() - 2 and the read-only Serial at ParamCount() - 1.
  galvo->ConfigParameter().AddIntParam("Offset", "Offset", 4, false);
  galvo->ConfigParameter().AddStringParam("Serial", "Serial", "SN1", true);
  ASSERT_NO_FATAL_FAILURE(Load());
  FWindow->HardwareInitialized();
  QTableWidget* grid = FWindow->ConfigParamsGalvo;
  TConfigParameter& config = galvo->ConfigParameter();
  ASSERT_EQ(grid->rowCount(), config.ParamCount());
  const int offset = config.ParamCount() - 2;
  EXPECT_EQ(grid->item(0, 0)->text(), "Invert Y Axis");
  EXPECT_EQ(grid->item(0, 1)->text(), "True");
  EXPECT_EQ(grid->item(offset, 1)->text(), "4");
  EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsEditable) << "the labels stay";
  EXPECT_FALSE(grid->item(offset + 1, 1)->flags() & Qt::ItemIsSelectable) << "read-only";

  int changes = 0;
  config.OnParamChanged = [&](TGenericParam*) { ++changes; };
  ASSERT_NO_FATAL_FAILURE(EditCell(grid, offset, "123", false));
  EXPECT_EQ(config.GetIntValue("Offset", 0), 4) << "nothing while typing";
  EXPECT_EQ(changes, 0);
  // Goes to the editor EditCell left open, which still has the focus.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(config.GetIntValue("Offset", 0), 123);
  EXPECT_EQ(changes, 1) << "applied once, on commit";
  // The value must stay 123; taking over the leading digits would give 12.
  ASSERT_NO_FATAL_FAILURE(EditCell(grid, offset, "12x"));
  EXPECT_EQ(config.GetIntValue("Offset", 0), 123) << "text that does not parse is ignored";

  // An edit of the galvo's grid stores the piezo's inversion flags (registered at the start).
  const uint64_t stored = HardwareSettings()->RegisterBool("Scanner", "PIInvertY", true);
  piezo->ConfigParameter().SetBoolValue("InvertY", false);
  // Row 0 is the Y inversion, where "0" is read as false. The edit changes the galvo's own flag
  // and also triggers the storing of the piezo's.
  ASSERT_NO_FATAL_FAILURE(EditCell(grid, 0, "0"));
  EXPECT_FALSE(config.GetBoolValue("InvertY", true));
  EXPECT_FALSE(HardwareSettings()->GetBool(stored, true));
}

}  // namespace
}  // namespace vsk::test
