// The filter-exchange wizard on the real device-control library with a copy of the sample
// database: the window driven by clicks, the database compared byte for byte, the code check,
// the refusal while the main program runs, and the database edit on its own.

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "instrument/startup/AccessCodes.h"
#include "platform/registry/Registry.h"
#include "tests/instrument/BoundFakeLibrary.h"
#include "tests/instrument/RealDeviceControl.h"
#include "tests/instrument/automation/FakeAutomationState.h"
#include "tests/platform/TempFolder.h"
#include "tests/tools/Process.h"
#include "tools/wendrel/gui/WendrelWindow.h"

namespace vsk::wendrel {
namespace {

using test::ReadFileText;

// Binary mode writes the text as passed, with no line-end translation, which the byte-for-byte
// comparisons rely on. The stream is a temporary, so the file is flushed and closed by the end of
// the statement and can be read at once.
void WriteText(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Replaces the first occurrence and leaves later ones alone. When the text is missing, the test is
// marked as failed with the text it looked for, and the input comes back unchanged; the second
// check keeps replace from throwing on npos. The text is taken by value, so a caller's original
// stays as it was.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The sample database with a catalogue dichroic at the major dichroic's free position (6).
constexpr char kFreeEntry[] = "<ArrayEntry Idx=\"6\" Value=\"Empty\"/>";
// Serves twice: SetUp puts it in, and the exchange test looks for it again to build the expected
// file. Since Replaced takes the first match, the major dichroic's entry has to be the first of
// its kind in the sample database.
constexpr char kFreeDichroic[] = "<ArrayEntry Idx=\"6\" Value=\"488/640\"/>";

// Gives a test its own program folder with a database, a data subfolder with the catalogue and a
// file of access codes, then loads the real library. Library, access codes and pause are set
// through free functions and not through the fixture's members, so TearDown has to undo what would
// reach the next test.
class WendrelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UseSampleCanBus();
    Data = Folder.Path() / "data";
    std::filesystem::create_directories(Data);
    std::filesystem::copy_file(std::filesystem::path(VSK_SOURCE_DIR) / "resources/FilterList.xml",
                               Data / "FilterList.xml");
    // Original is the text after the replacement, not the resource file itself, so that a later
    // comparison is made with what the library was really given.
    Original = Replaced(ReadFileText(std::filesystem::path(VSK_SOURCE_DIR) / "resources/DVDevice.db"),
                        kFreeEntry, kFreeDichroic);
    Database = Folder.Path() / "DVDevice.db";
    WriteText(Database, Original);
    Codes = Folder.Path() / "AccessCodes.conf";
    TAccessCodes codes;
    // The file stores a hash, and "support" is the plain text a test has to type to be let
    // through. The file must be saved before the next call loads it.
    codes.SetHash(kSupportCodeName, HashAccessCode("support"));
    ASSERT_TRUE(codes.SaveToFile(Codes, nullptr));
    LoadInstallationAccessCodes(Codes);
    // An empty function takes the place of the pause after a refused code, so the test with a
    // wrong code need not wait. TearDown puts the usual pause back.
    SetRefusedAccessCodePause([] {});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a test never runs without
    // the library; TearDown still runs.
    ASSERT_TRUE(LoadLib(VSK_BIN_DIR));
  }
  // Runs before the fixture's members are destroyed, so the library is closed while the temporary
  // folder still exists. Some tests have closed the library themselves by now, so CloseLib has to
  // accept a second call.
  void TearDown() override {
    CloseLib();
    RestoreRefusedAccessCodePause();
  }
  TWizardOptions Options() {
    TWizardOptions o;
    o.ProgramFolder = Folder.Path();
    o.DataFolder = Data.string() + "/";
    // The lambda reads the flag at the time of the call, so a test can change MainRuns while a
    // window is already open.
    o.MainProgramRunning = [this] { return MainRuns; };
    return o;
  }
  // A window whose boxes are recorded instead of shown.
  std::unique_ptr<TForm1> MakeWindow() {
    // The default password answer is an empty string, so a prompt neither blocks the test nor lets
    // it through. Tests that care about the prompt install their own function. The window is
    // really shown because isVisible is false for children of a hidden window.
    auto w = std::make_unique<TForm1>(Options());
    w->ShowWarning = [this](const QString& text) { Warnings.push_back(text.toStdString()); };
    w->AskPassword = [] { return QString(); };
    w->show();
    return w;
  }
  // Connects and chooses the kind, the device by its label and the position.
  void Choose(TForm1& w, TFilterType kind, const QString& device, int position) {
    // The ASSERT macros in here leave just this helper, not the test that called it. Callers
    // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on with a window on the
    // wrong page.
    QTest::mouseClick(w.BtnConnect(), Qt::LeftButton);
    ASSERT_EQ(w.Page(), TForm1::pgSelectDevice) << w.LblReport()->text().toStdString();
    QCoreApplication::processEvents();  // lays the page out
    QAbstractButton* radio = w.RGpSelectFilterType()->button(kind);
    // The click goes near the left edge at half height, onto the button's indicator. The default
    // is the centre of the widget, which can lie outside the area that reacts when the layout has
    // stretched the button. The height is read after the events above have laid out the page.
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
    ASSERT_TRUE(radio->isChecked());
    // findText gives -1 for an unknown label; choosing that would just clear the box, so the
    // missing device is reported here by name.
    const int at = w.CbxSelectDevice()->findText(device);
    ASSERT_GE(at, 0) << device.toStdString();
    w.CbxSelectDevice()->setCurrentIndex(at);
    QTest::mouseClick(w.BtnNext(), Qt::LeftButton);
    ASSERT_EQ(w.Page(), TForm1::pgSelectFilter);
    // The position is the row in the box and counts from 0, while the wheel counts from 1: row 5
    // is position 6.
    w.CbxSelectFilterCurrent()->setCurrentIndex(position);
  }
  // Asks the library itself and not the window, so a test sees what the device holds. The index is
  // the array index counting from 1, unlike the row given to Choose.
  static std::string Field(const std::string& device, const std::string& field, int32_t index) {
    std::string value;
    EXPECT_EQ(DVDC_GetValueAsString(device, field, index, value), 0);
    return value;
  }

  test::TempFolder Folder;
  std::filesystem::path Data, Database, Codes;
  // The database text as SetUp wrote it, the reference for both "one value changed" and "nothing
  // changed".
  std::string Original;
  bool MainRuns = false;
  std::vector<std::string> Warnings;
};

TEST_F(WendrelTest, TheFreePositionAsksNoCodeAndAnExchangeChangesOneValue) {
  auto window = MakeWindow();
  TForm1& w = *window;
  int asked = 0;
  // Replaces the silent answer of MakeWindow to count the prompts; the count has to stay 0 for the
  // whole exchange.
  w.AskPassword = [&] {
    ++asked;
    return QString();
  };
  ASSERT_NO_FATAL_FAILURE(Choose(w, ftDichroic, "Major dichroic", 5));
  // Has to be fatal, because back() on an empty vector is undefined.
  ASSERT_FALSE(Warnings.empty());
  EXPECT_EQ(Warnings.back(),
            "Found one or more filters in device \"Major dichroic\" that are not in FilterList.xml.\r\nThese "
            "positions "
            "are listed starting with \"unknown\" in the next step.");
  // Row 3, which is position 4, holds a name the catalogue lacks. It is listed with the prefix and
  // not left out, so rows and positions stay in step.
  EXPECT_EQ(w.CbxSelectFilterCurrent()->itemText(3), "unknown: Glass");
  EXPECT_EQ(w.CbxSelectFilterCurrent()->currentText(), "488/640 (*)");
  EXPECT_EQ(w.LblFilterIdx()->text(), "6:");
  w.CbxSelectFilterNew()->setCurrentIndex(w.CbxSelectFilterNew()->findText("485/561"));
  QTest::mouseClick(w.BtnNext(), Qt::LeftButton);
  EXPECT_EQ(asked, 0);
  ASSERT_EQ(w.Page(), TForm1::pgReplaceFilter);
  // The first Next only opened the exchange page; this second one writes the new filter to file
  // and device.
  QTest::mouseClick(w.BtnNext(), Qt::LeftButton);
  ASSERT_EQ(w.Page(), TForm1::pgReport);
  EXPECT_TRUE(w.BtnNextFilter()->isVisible());
  EXPECT_EQ(w.LblReport()->text().toStdString(),
            "The old filter entry \"488/640 (*)\" (6) of device \"Major dichroic\" has been successfully "
            "replaced by the "
            "new filter \"485/561\".\r\n\r\nClose the program and restart Veskaron SW when done or press "
            "\"Next filter\" "
            "to continue with filter replacement.");
  // Byte for byte: the one entry's value, nothing else; the backup is the file as it was.
  EXPECT_EQ(ReadFileText(Database),
            Replaced(Original, kFreeDichroic, "<ArrayEntry Idx=\"6\" Value=\"485/561\"/>"));
  // The backup equals the text from before the exchange, so it must be taken before the database
  // is written.
  EXPECT_EQ(ReadFileText(Folder.Path() / "DVDevice.db.bck01"), Original);
  // The library is asked as well, since a correct file alone would not show that the running
  // device got the new name.
  EXPECT_EQ(Field("MajorDichroic", "FilterNames", 6), "485/561");
  // A second exchange in the same run makes no second backup.
  QTest::mouseClick(w.BtnNextFilter(), Qt::LeftButton);
  ASSERT_EQ(w.Page(), TForm1::pgSelectDevice);
  EXPECT_EQ(w.CbxSelectDevice()->currentText(), "Major dichroic") << "the device stays chosen";
  // Neither kind nor device is chosen again: going on from the report keeps both selections.
  QTest::mouseClick(w.BtnNext(), Qt::LeftButton);
  w.CbxSelectFilterCurrent()->setCurrentIndex(5);
  EXPECT_EQ(w.CbxSelectFilterCurrent()->currentText(), "485/561 (*)")
      << "the catalogue read the devices again";
  QTest::mouseClick(w.BtnNext(), Qt::LeftButton);
  QTest::mouseClick(w.BtnNext(), Qt::LeftButton);
  ASSERT_EQ(w.Page(), TForm1::pgReport);
  EXPECT_FALSE(std::filesystem::exists(Folder.Path() / "DVDevice.db.bck02"));
  // The first backup must also keep its content. Had the second exchange overwritten it, it would
  // hold "485/561" and the state before the run would be lost.
  EXPECT_EQ(ReadFileText(Folder.Path() / "DVDevice.db.bck01"), Original);
}

TEST_F(WendrelTest, OtherPositionsNeedTheSupportCodeAndClosingOnTheExchangePageReinitialises) {
  WriteText(Folder.Path() / "DVDevice.db.bck01", "an earlier run's backup");
  auto w = MakeWindow();
  // One answer for each prompt the test causes, used in order through the counter. A change that
  // adds a prompt needs another entry here.
  std::vector<QString> codes = {"wrong", "support"};
  size_t asked = 0;
  w->AskPassword = [&] { return codes[asked++]; };
  // Row 1 is position 2, not the one exchanged without a code in the test above.
  ASSERT_NO_FATAL_FAILURE(Choose(*w, ftBeamsplitter, "Beam splitter 1/2 - 3/4", 1));
  QTest::mouseClick(w->BtnNext(), Qt::LeftButton);
  EXPECT_EQ(asked, 1u);
  EXPECT_EQ(w->Page(), TForm1::pgSelectFilter) << "a wrong code leaves the wizard on the filter page";
  QTest::mouseClick(w->BtnNext(), Qt::LeftButton);
  EXPECT_EQ(asked, 2u);
  ASSERT_EQ(w->Page(), TForm1::pgReplaceFilter);
  // Starts at -1 so that the 0 expected below can only come from the library. The index -1 in the
  // call stands for a field that is no array.
  int32_t lock = -1;
  EXPECT_EQ(DVDC_GetValueAsInt("Beamsplitter12_34", "LockWheelStatus", -1, lock), 0);
  EXPECT_EQ(lock, 0) << "the wheel is unlocked for the exchange";
  // A copy of the path, because the wizard that owns it goes away with the window before the log
  // is read.
  const std::string log = w->Wizard().LogFile();
  // The window is closed while the library is still loaded, since closing on the exchange page
  // initialises the device again through it. The log is read after both are gone.
  w->close();
  w.reset();
  CloseLib();
  const std::string text = ReadFileText(log);
  EXPECT_NE(text.find("Init device Beamsplitter12_34"), std::string::npos) << text;
  // The whole log is searched, so any message that merely contains this word would fail the test
  // too.
  EXPECT_EQ(text.find("support"), std::string::npos) << "no code in the log";
  EXPECT_EQ(ReadFileText(Database), Original) << "nothing was exchanged";
}

TEST_F(WendrelTest, BackFromTheFilterPageReturnsToTheDevicesAndHidesItself) {
  auto w = MakeWindow();
  ASSERT_NO_FATAL_FAILURE(Choose(*w, ftFilter, "Emission filter 1", 0));
  EXPECT_TRUE(w->BtnBack()->isVisible());
  QTest::mouseClick(w->BtnBack(), Qt::LeftButton);
  EXPECT_EQ(w->Page(), TForm1::pgSelectDevice);
  EXPECT_FALSE(w->BtnBack()->isVisible());
  // Only wheels named as emission filters, each holding a catalogue emission filter.
  QStringList offered;
  for (int i = 0; i < w->CbxSelectDevice()->count(); ++i) offered << w->CbxSelectDevice()->itemText(i);
  // Compares the complete list in its order, so an extra wheel, a missing one or a changed order
  // all fail.
  EXPECT_EQ(offered, (QStringList{"Emission filter 1", "Emission filter 2", "ISM emission filter"}));
}

TEST_F(WendrelTest, ARefusalWhileTheMainProgramRunsOffersConnectAgain) {
  MainRuns = true;
  auto w = MakeWindow();
  QTest::mouseClick(w->BtnConnect(), Qt::LeftButton);
  EXPECT_EQ(w->Page(), TForm1::pgConnect);
  EXPECT_TRUE(w->LblConnect()->text().startsWith("Error: Veskaron SW is running."))
      << w->LblConnect()->text().toStdString();
  ASSERT_TRUE(w->BtnConnect()->isVisible());
  ASSERT_TRUE(w->BtnConnect()->isEnabled());
  EXPECT_EQ(w->BtnConnect()->text(), "Connect");
  // Saves a picture of the window only when the environment variable names a folder; the checks do
  // not depend on it.
  if (const char* folder = std::getenv("VSK_SAVE_RENDERS"))
    w->grab().save(QString(folder) + "/WendrelRefusal.png");
  // With the main program closed the same button connects.
  MainRuns = false;
  // Choose begins with a click on Connect and asserts the device page, which proves that the
  // refused window can be used again without being rebuilt.
  ASSERT_NO_FATAL_FAILURE(Choose(*w, ftFilter, "Emission filter 1", 0));
}

TEST(WendrelDocumentationTest, TheDocumentationHostIsASetting) {
  test::TempFolder config;
  // Settings are read from and written to the temporary folder, so the user's own configuration
  // neither changes the result nor is changed.
  test::ScopedEnv env("XDG_CONFIG_HOME", config.Path().c_str());
  EXPECT_EQ(DocumentationPage().toString(),
            "https://docs.dravelund.com/veskaron/Maintenance/Exchanging_Filters.html");
  // The second call sees the new host in the same process, so the setting is read anew and not
  // kept from the first call. Scheme and path stay the same.
  RegistryKey::OpenWrite(rrCurrentUser, "Software\\Dravelund\\Wendrel")
      ->WriteString("DocumentationHost", "help.example.org");
  EXPECT_EQ(DocumentationPage().toString(),
            "https://help.example.org/veskaron/Maintenance/Exchanging_Filters.html");
}

TEST_F(WendrelTest, WithoutTheLibraryConnectReportsItsVersionError) {
  // SetUp has loaded the library, so it must be closed first. The wizard is used without a window
  // here; ConnectLibrary returns the error text, and an empty string means success.
  CloseLib();
  TFilterWizard wizard(Options());
  EXPECT_EQ(wizard.ConnectLibrary(), "Error: Could not read library version (2147483647)");
}

TEST_F(WendrelTest, TheCodeDialogStartsEmptyEveryTime) {
  TPWDlgFrm dialog;
  QString typed;
  for (int round = 0; round < 2; ++round) {
    // Must be queued before Ask, which does not return until the dialog is answered. The timer
    // fires as soon as the dialog's event loop runs, types the text and ends the dialog with
    // Return; without it the test would hang.
    QTimer::singleShot(0, &dialog, [&] {
      EXPECT_TRUE(dialog.Password()->text().isEmpty()) << "round " << round;
      QTest::keyClicks(dialog.Password(), "abc");
      QTest::keyClick(dialog.Password(), Qt::Key_Return);
    });
    typed = dialog.Ask(QPoint(10, 10));
    EXPECT_EQ(typed, "abc");
    // The text is cleared on the way out as well, so a typed code does not linger in the hidden
    // dialog.
    EXPECT_TRUE(dialog.Password()->text().isEmpty());
  }
  EXPECT_EQ(dialog.Password()->echoMode(), QLineEdit::Password);
}

TEST_F(WendrelTest, ConnectIsRefusedWhileTheMainProgramRuns) {
  test::TempFolder runtime;
  // A private runtime folder keeps a program already running on this machine from being counted.
  // The child process inherits it, so both sides look in the same place; all variables must be set
  // before the child starts.
  test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path().c_str());
  const auto out = runtime.Path() / "peer.out";
  test::ScopedEnv mode("VSK_TESTPEER_MODE", "instance");
  test::ScopedEnv where("VSK_TESTPEER_OUT", out.c_str());
  EXPECT_FALSE(VeskaronRunning());
  {
    test::TChildProcess peer({VSK_TEST_PEER});
    // Waits for the peer to report before asking, as it needs time to start. The limit of ten
    // minutes is for slow machines; the wait ends as soon as the word appears.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return ReadFileText(out).find("first") != std::string::npos; }, 600000));
    EXPECT_TRUE(VeskaronRunning());
    TWizardOptions o = Options();
    // Uses the real check in place of the fixture's flag.
    o.MainProgramRunning = VeskaronRunning;
    TFilterWizard wizard(o);
    EXPECT_EQ(wizard.ConnectLibrary(), "Error: Veskaron SW is running. Close it before exchanging a filter.");
    EXPECT_TRUE(wizard.Devices().empty());
  }
  EXPECT_FALSE(VeskaronRunning()) << "the block's lock died with its holder";
}

TEST_F(WendrelTest, TheDatabaseEditPicksTheEntryByItsIdxAndReportsWhatIsMissing) {
  const std::string db =
      "<?xml version=\"1.0\"?>\n<DVDCDatabase>\n  <Device Name=\"W\">\n    <Fields>\n      <Field "
      "Name=\"F\">\n"
      "        <!-- the wheel's names -->\n        <ArrayEntry Idx=\"1\" Value=\"a\"/>\n"
      "        <ArrayEntry Value='b' Idx=\"2\" />\n        <ArrayEntry Idx=\"3\"/>\n      </Field>\n    "
      "</Fields>\n"
      "  </Device>\n</DVDCDatabase>\n";
  std::string edited = db;
  // Entry 2 has its attributes in reverse order, single quotes and a space before the slash, and
  // all of that must survive the edit. Only the value changes, with &, < and the double quote
  // escaped.
  EXPECT_EQ(SetDatabaseEntry(edited, "W", "F", 2, "x&<\"y"), "");
  EXPECT_EQ(edited, Replaced(db, "Value='b'", "Value='x&amp;&lt;&quot;y'"));
  // The cases fail one level deeper each time: device, field, entry, attribute. Index 4 lies past
  // the three entries, and entry 3 exists but has no Value.
  const struct {
    std::string Device, Field;
    int32_t Idx;
    std::string Error;
  } cases[] = {
      {"X", "F", 1, "Error: Device not found in database."},
      {"W", "G", 1, "Error: Position field not found in database."},
      {"W", "F", 4, "Error: Position field entry out of range."},
      {"W", "F", 3, "Error: Value attribute not found."},
  };
  for (const auto& c : cases) {
    std::string text = db;
    EXPECT_EQ(SetDatabaseEntry(text, c.Device, c.Field, c.Idx, "z"), c.Error);
    // On an error the text must come back untouched, so that a failed edit cannot be saved half
    // done.
    EXPECT_EQ(text, db);
  }
  std::string broken = "<Other/>";
  EXPECT_EQ(SetDatabaseEntry(broken, "W", "F", 1, "z"), "Error: Base node in database is missing.");
}

TEST_F(WendrelTest, AFailedSaveIsNoSuccessAndLeavesTheDatabase) {
  auto window = MakeWindow();
  TForm1& w = *window;
  ASSERT_NO_FATAL_FAILURE(Choose(w, ftDichroic, "Major dichroic", 5));
  QTest::mouseClick(w.BtnNext(), Qt::LeftButton);
  ASSERT_EQ(w.Page(), TForm1::pgReplaceFilter);
  // A folder in the database's place: the save cannot rename its temporary into place.
  std::filesystem::rename(Database, Folder.Path() / "kept");
  std::filesystem::create_directory(Database);
  QTest::mouseClick(w.BtnNext(), Qt::LeftButton);
  // The real file is put back before the assertions, which may end the test early. Removing a
  // folder works only when it is empty, so a temporary file left inside would fail here.
  std::filesystem::remove(Database);
  std::filesystem::rename(Folder.Path() / "kept", Database);
  ASSERT_EQ(w.Page(), TForm1::pgReport);
  EXPECT_FALSE(w.BtnNextFilter()->isVisible());
  // Only the start of the message is compared, as the rest may depend on which step of the save
  // failed.
  EXPECT_TRUE(w.LblReport()->text().startsWith("Error: Could not ")) << w.LblReport()->text().toStdString();
  EXPECT_EQ(ReadFileText(Database), Original);
  EXPECT_EQ(Field("MajorDichroic", "FilterNames", 6), "488/640") << "the device is not written either";
}

// A wheel whose requests never finish, on the automation tests' fake library.
class WendrelStuckWheelTest : public ::testing::Test {
 protected:
  // Clears the fake library's state, which may still hold devices and writes from an earlier test,
  // and builds one wheel with six positions.
  void SetUp() override {
    auto& s = Fake.State();
    std::lock_guard lock(s.Lock);
    s.Devices.clear();
    s.Running.clear();
    s.Transactions.clear();
    s.Destroyed.clear();
    s.Writes.clear();
    s.StatusQueries = 0;
    // Requests stay running instead of being finished at once, which is what makes the wheel
    // stuck.
    s.FinishAtOnce = false;
    test::FakeAutoDevice& d = s.Devices.emplace_back();
    std::strncpy(d.Descriptor.Name, "EmissionFilter1", sizeof d.Descriptor.Name - 1);
    std::strncpy(d.Descriptor.Caption, "Emission filter 1", sizeof d.Descriptor.Caption - 1);
    // The returned reference is used only until the next field is added, since adding one may move
    // the others.
    auto field = [&](const char* name, TValueType type) -> test::FakeAutoField& {
      test::FakeAutoField& f = d.Fields.emplace_back();
      std::strncpy(f.Descriptor.Name, name, sizeof f.Descriptor.Name - 1);
      f.Descriptor.ValueType = type;
      // -1 for both bounds marks a field without an array index; FilterNames overrides it with 1
      // to 6 below.
      f.Descriptor.MinIndex = f.Descriptor.MaxIndex = -1;
      return f;
    };
    field("Position", vtInt);
    test::FakeAutoField& names = field("FilterNames", vtString);
    names.Descriptor.IsArray = 1;
    // Names the field whose value selects the entry: Position 6 belongs to FilterNames entry 6.
    std::strncpy(names.Descriptor.ArrayIndex, "Position", sizeof names.Descriptor.ArrayIndex - 1);
    names.Descriptor.MinIndex = 1;
    names.Descriptor.MaxIndex = 6;
    const char* mounted[] = {"520/35", "600/52", "ND 1.0", "Blocked", "582/75", "690/70"};
    // Entries count from 1, so mounted[5], "690/70", becomes entry 6.
    for (int i = 0; i < 6; ++i) names.Entries[i + 1] = mounted[i];
    field("MoveToChangePos", vtInt);
    d.Descriptor.NumFields = static_cast<int32_t>(d.Fields.size());
    // A copy, so it has to be taken after the number of fields is set.
    d.AfterInit = d.Descriptor;
  }

  test::TempFolder Folder;
  test::BoundFakeLibrary<test::FakeAutomationState> Fake{"fake_dvdc_automation", "Fake_AutomationState"};
};

TEST_F(WendrelStuckWheelTest, ARequestThatDoesNotFinishEndsTheExchangeWithItsTransactionDestroyed) {
  std::filesystem::copy_file(std::filesystem::path(VSK_SOURCE_DIR) / "resources/FilterList.xml",
                             Folder.Path() / "FilterList.xml");
  WriteText(Folder.Path() / "DVDevice.db", "<DVDCDatabase/>");
  Fake.Bind();
  TWizardOptions o;
  o.ProgramFolder = Folder.Path();
  o.DataFolder = Folder.Path().string() + "/";
  // Short, so that the test ends quickly, yet long enough for about twelve polls at 25 ms.
  o.RequestTimeoutMs = 300;
  int events = 0;
  o.ProcessEvents = [&] { ++events; };
  TFilterWizard wizard(o);
  ASSERT_EQ(wizard.ConnectLibrary(), "");
  EXPECT_EQ(wizard.SelectFilterType(ftFilter), std::vector<int32_t>{0});
  const auto choice = wizard.SelectDevice(0);
  ASSERT_EQ(choice.CurrentLines.size(), 6u);
  EXPECT_EQ(choice.CurrentLines[5], "690/70 (*)");
  EXPECT_EQ(choice.CurrentLines[2], "unknown: ND 1.0");
  wizard.SelectPosition(5);
  EXPECT_FALSE(wizard.NeedsCode());
  const auto started = std::chrono::steady_clock::now();
  const std::string error = wizard.SetExchangeMode(true);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(error, "Error: EmissionFilter1 did not finish moving within 300 ms.");
  auto& s = Fake.State();
  // Taken after the exchange has returned. The guard is declared after the wizard, so it is
  // released before the wizard is destroyed.
  std::lock_guard lock(s.Lock);
  ASSERT_EQ(s.Writes.size(), 1u) << "the wheel's move is not asked for after a position that never came";
  EXPECT_EQ(s.Writes[0].Field, "Position");
  EXPECT_EQ(s.Writes[0].Value, "6") << "position 6 of the wheel, its array index";
  EXPECT_TRUE(s.Transactions.empty()) << "the transaction is destroyed";
  EXPECT_EQ(s.Destroyed.size(), 1u);
  // Polled every 25 ms with the window kept alive in between, not in a tight loop.
  EXPECT_GE(took, std::chrono::milliseconds(300));
  // 300 ms at 25 ms give about 12 queries; 20 leaves room for extra ones, while a tight loop would
  // go far beyond. The lower bound of 5 events allows for a slow machine.
  EXPECT_LE(s.StatusQueries, 20);
  EXPECT_GE(events, 5);
}

}  // namespace
}  // namespace vsk::wendrel
