// The choice of the lens in front of the detector array: the settings file written with its
// default content when it lacks a lens table (and left alone when it is not ours), the lenses
// offered for the scanner and objective, the pre-selection and the lens device set to the choice.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "calibration/ISMLensSelection.h"
#include "foundation/DVDCImport.h"
#include "foundation/XMLHelper.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/GRX23Settings.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {
namespace {

// The selection's windows as the test answers them: the item chosen (none: Cancel).
class RecordingSelectionUI : public TISMLensSelectionUI {
 public:
  // Registers itself for the whole life of the object and clears the registration on destruction,
  // so the selection code isn't left holding a pointer to a destroyed window. A second instance
  // would take over from the first, so a fixture holds one.
  RecordingSelectionUI() { SetISMLensSelectionUI(this); }
  ~RecordingSelectionUI() override { SetISMLensSelectionUI(nullptr); }
  void ShowMessage(const std::string& Text) override { Messages.push_back(Text); }
  // The view is recorded before the answer is given, so a cancelled dialog can still be inspected.
  // Without a choice the && stops before Next, and the callback that receives the chosen index is
  // not run. With one, the result is whatever Next returns.
  bool ShowSelection(const TLensSelectionView& View, const std::function<bool(int32_t)>& Next) override {
    Views.push_back(View);
    return Choice.has_value() && Next(*Choice);
  }
  // Index into the view's Items, not a lens position. It stays in force for later dialogs until a
  // test assigns or resets it.
  std::optional<int32_t> Choice;
  std::vector<std::string> Messages;
  std::vector<TLensSelectionView> Views;
};

// Runs the lens selection against a fake automation library and an empty temporary data folder. A
// test may write a settings file first, then loads the instrument and constructs the selection. It
// reads the outcome from the file, the recorded views and messages, and the library's list of
// writes.
class ISMLensSelectionTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    // The variable has to point to the temporary folder before the cache is cleared, or a lookup
    // in between could cache the previous folder again.
    FData.emplace("VESKARON_DATA", (FDataFolder.Path().string() + "/").c_str());
    ClearDataFolderCache();
  }
  // Undoes SetUp in the opposite order and leaves the base fixture until last.
  void TearDown() override {
    ClearDataFolderCache();
    FData.reset();
    SystemTest::TearDown();
  }
  // An instrument with the array and its lens (fixed or motorized) behind the objective turret.
  void LoadInstrument(bool Motorized, int32_t Objective = 0) {
    // Each call puts a new fake library in place of the one before, so a test can load several
    // instruments in turn. The list of recorded writes starts afresh with it.
    FakeAutomationLibrary& library = FFake.emplace();
    FakeAutoDevice& turret = library.AddDevice("ObjectiveTurret");
    // Position indexes the names below: 0 is the water objective, 1 the oil objective.
    FakeAutomationLibrary::AddField(turret, "Position", vtInt, 0, 1).Int = Objective;
    FakeAutomationLibrary::AddNames(turret, "FilterNames", "Position", 0,
                                    {"60 x Water (NA: 1.2)", "100 x Oil (NA: 1.45)"});
    FakeAutoDevice& array = library.AddDevice("GRX23");
    FakeAutomationLibrary::AddField(array, "Enabled", vtBool);
    FakeAutoDevice& lens = library.AddDevice(Motorized ? "ISMMotorizedLens" : "ISMLensChanger");
    if (Motorized) {
      // Both kinds of lens start at position 1, the second name: "Lens 80 mm" for the motorized
      // lens, "ISM 125 mm" for the changer.
      FakeAutomationLibrary::AddField(lens, "Position", vtInt, 0, 2).Int = 1;
      // The names cover three forms of note: a bracketed one that is to appear in the list, none
      // at all, and brackets in the wrong order, which must not be taken for a note.
      FakeAutomationLibrary::AddNames(lens, "Names", "Position", 0,
                                      {"Lens 160 mm (440 - 640 nm)", "Lens 80 mm", "Lens 70 mm )odd("});
      FakeAutomationLibrary::AddField(lens, "Motor", vtFloat, 0, 20);
    } else {
      FakeAutomationLibrary::AddField(lens, "Position", vtInt, 0, 2).Int = 1;
      FakeAutomationLibrary::AddNames(lens, "Names", "Position", 0,
                                      {"ISM 160 mm", "ISM 125 mm", "ISM 140 mm"});
    }
    library.State().FinishAtOnce = true;
    library.Bind();
    // Either element is called "Lens", so tests find the device by one name whichever kind is
    // loaded. The DBDeviceName has to match the device added to the fake library above.
    const std::string lensElement =
        Motorized
            ? "<TISMMotorizedLens Name=\"Lens\" DBDeviceName=\"ISMMotorizedLens\"><TPosition "
              "DBFieldName=\"Position\"/><TAutomationField DBFieldName=\"Names\"/><TMotorPosition "
              "DBFieldName=\"Motor\"/></TISMMotorizedLens>"
            : "<TISMLens Name=\"Lens\" DBDeviceName=\"ISMLensChanger\"><TPosition DBFieldName=\"Position\"/>"
              "<TAutomationField DBFieldName=\"Names\"/></TISMLens>";
    // The lens stands beside the array inside the assembly, which is where the tests reach it. The
    // DB names tie each element to a device or field of the fake library, so a renamed field must
    // be changed in both places.
    LoadSystem(
        "<TMOU Name=\"MOU\"><TDetectionUnit Name=\"Detection\"><TDetectorGroupISM Name=\"Group\">"
        "<TGRX23ArrayAssembly Name=\"Assembly\"><TGRX23Array Name=\"Array\" DBDeviceName=\"GRX23\">"
        "<TEnabled DBFieldName=\"Enabled\"/></TGRX23Array>" +
        lensElement +
        "</TGRX23ArrayAssembly></TDetectorGroupISM></TDetectionUnit></TMOU>"
        "<TMicBody Name=\"Body\"><TObjective Name=\"Obj\" DBDeviceName=\"ObjectiveTurret\"><TPosition "
        "DBFieldName=\"Position\"/><TAutomationField DBFieldName=\"FilterNames\"/></TObjective></TMicBody>");
    Sys().ClearError();  // the tree lacks the rest of an instrument
  }
  std::filesystem::path SettingsFile() const { return FDataFolder / kGRX23SettingsFileName; }
  // Binary mode keeps line ends as given, so tests can compare the file byte for byte. The
  // temporary stream closes at the end of the statement, and the text is complete on disk before a
  // selection reads it.
  void WriteSettings(const std::string& Text) { std::ofstream(SettingsFile(), std::ios::binary) << Text; }
  // Lists the positions written to the lens, as text and in order, since the instrument was
  // loaded. The list is cumulative: a later dialog that changes nothing leaves it as it was.
  // Turret writes also go to a field called Position and are left out by device.
  std::vector<std::string> LensWrites() {
    std::vector<std::string> writes;
    std::lock_guard lock(FFake->State().Lock);
    for (const FakeAutoWrite& w : FFake->State().Writes)
      if (w.Field == "Position" && w.Device != "ObjectiveTurret") writes.push_back(w.Value);
    return writes;
  }

  // Declared ahead of the members below, so the folder is destroyed after them.
  TempFolder FDataFolder;
  std::optional<ScopedEnv> FData;
  RecordingSelectionUI FSelectionUI;
};

// Has to equal the first turret name in LoadInstrument exactly, since objective names are compared
// with their case.
const char kWater[] = "60 x Water (NA: 1.2)";

TEST_F(ISMLensSelectionTest, WithoutAFileAFixedLensGetsTheDefaultTableAndItsBroadbandLens) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument(false));
  // Constructing the selection is enough to write the defaults; no dialog has been shown when the
  // file is loaded below.
  TISMLensSelection selection(&Sys());
  EXPECT_FALSE(selection.ForMotorizedLens());
  pugi::xml_document written;
  ASSERT_TRUE(written.load_file(SettingsFile().c_str()));
  const pugi::xml_node root = written.child("DVGRX23Settings");
  EXPECT_STREQ(root.attribute("Version").value(), "1.0");
  EXPECT_TRUE(root.child("OptimalISMLens"));
  // The calibration belongs to motorized lenses only, so a fixed lens's file goes without it.
  EXPECT_FALSE(root.child("Calibration"));
  EXPECT_STREQ(root.child("PinholeCamera").child("PixelResolution").attribute("Value").value(), "1.377");
  EXPECT_NE(ReadFileText(SettingsFile()).find("\n  <OptimalISMLens>"), std::string::npos);  // two blanks

  // Item 3 is the 140 mm lens. The list follows the table, not the changer: 160 mm appears twice,
  // so item 3 leads to "ISM 140 mm", which is position 2.
  FSelectionUI.Choice = 3;
  EXPECT_TRUE(selection.ShowDialog());
  ASSERT_EQ(FSelectionUI.Views.size(), 1U);
  const TLensSelectionView& view = FSelectionUI.Views[0];
  EXPECT_EQ(view.Labels, (std::vector<std::string>{"Current lens: ISM 125 mm", "Wavelength(s): <none>",
                                                   "Change lens to:"}));
  EXPECT_EQ(view.Items,
            (std::vector<std::string>{
                "f = 160 mm (optimized for 440 nm)", "f = 160 mm (optimized for 485 nm)",
                "f = 125 mm (optimized for 640 nm)", "f = 140 mm (440 - 640 nm)", "<Don't change lens>"}));
  // With no wavelength in use, the lens for the full range is preselected rather than one
  // optimized for a single line.
  EXPECT_EQ(view.Selected, 3);
  EXPECT_EQ(LensWrites(), std::vector<std::string>{"2"});  // the lens of 140 mm

  // Keeping the lens counts as a completed dialog and returns true, whereas Cancel returns false.
  // Neither adds a write, so the list still holds the single "2" from the first dialog.
  FSelectionUI.Choice = 4;  // "<Don't change lens>"
  EXPECT_TRUE(selection.ShowDialog());
  FSelectionUI.Choice.reset();  // Cancel
  EXPECT_FALSE(selection.ShowDialog());
  EXPECT_EQ(LensWrites(), std::vector<std::string>{"2"});
  EXPECT_TRUE(FSelectionUI.Messages.empty());
}

TEST_F(ISMLensSelectionTest, AnObjectiveOutsideTheTableOffersNothing) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument(false, 1));  // oil objective, Piezo scanner
  TISMLensSelection selection(&Sys());
  // A choice is set so that the false below can't come from a cancelled dialog; the empty Views
  // confirm that no selection was offered.
  FSelectionUI.Choice = 0;
  EXPECT_FALSE(selection.ShowDialog());
  EXPECT_TRUE(FSelectionUI.Views.empty());
  EXPECT_EQ(FSelectionUI.Messages,
            std::vector<std::string>{"No suitable lens found. Does the objective match the scanner type?"});
}

TEST_F(ISMLensSelectionTest, AGoodFileWithoutLensTableGetsTheDefaultsAppended) {
  WriteSettings(
      "<DVGRX23Settings Version=\"1.3\"><HotPixels><HotPixel DBDeviceName=\"GRX23\" DetectorPixel=\"4\"/>"
      "</HotPixels></DVGRX23Settings>");
  ASSERT_NO_FATAL_FAILURE(LoadInstrument(false));
  TISMLensSelection selection(&Sys());
  pugi::xml_document written;
  ASSERT_TRUE(written.load_file(SettingsFile().c_str()));
  std::vector<std::string> names;
  for (pugi::xml_node child : written.child("DVGRX23Settings").children()) names.emplace_back(child.name());
  // The missing elements follow the existing HotPixels, which keeps its place, and no Calibration
  // is added for a fixed lens.
  EXPECT_EQ(names, (std::vector<std::string>{"HotPixels", "OptimalISMLens", "PinholeCamera", "Sensor",
                                             "FineAlignment"}));
  // A version of 1.3 is accepted and kept, not set back to the 1.0 that a new file gets.
  EXPECT_STREQ(written.child("DVGRX23Settings").attribute("Version").value(), "1.3");
  EXPECT_EQ(selection.GetSuggestedLenses().size(), 0U);  // scanner and objective come with the dialog
  FSelectionUI.Choice = 4;
  EXPECT_TRUE(selection.ShowDialog());
  // Four lenses against five items in the list: the entry for keeping the lens is not counted as a
  // lens.
  EXPECT_EQ(selection.Lenses().size(), 4U);
}

TEST_F(ISMLensSelectionTest, AUsableFileIsReadAsItStandsAndNeverWritten) {
  // Two scanners differ only in case. The first lists 160 mm alone, the second four entries, so
  // the results show which one was read. A wavelength of -1 is listed as the full range; an entry
  // without the attribute gets no note.
  const std::string text =
      std::string("<DVGRX23Settings Version=\"1.0\"><OptimalISMLens>") +
      "<Scanner Type=\"piezo\"><Objective Type=\"" + kWater +
      "\"><FocalLength Wavelength=\"-1\" Value=\"160\"/></Objective></Scanner>"
      "<Scanner Type=\"Piezo\"><Objective Type=\"" +
      kWater +
      "\"><FocalLength Wavelength=\"-1\" Value=\"160\"/><FocalLength Wavelength=\"488\" "
      "Value=\"125\"/><FocalLength Wavelength=\"-1\" Value=\"125\"/>"
      "<FocalLength Value=\"140\"/></Objective></Scanner></OptimalISMLens></DVGRX23Settings>";
  WriteSettings(text);
  ASSERT_NO_FATAL_FAILURE(LoadInstrument(false));
  TISMLensSelection selection(&Sys());
  EXPECT_EQ(ReadFileText(SettingsFile()), text);
  FSelectionUI.Choice.reset();
  EXPECT_FALSE(selection.ShowDialog());
  ASSERT_EQ(FSelectionUI.Views.size(), 1U);
  // All four entries of "Piezo" appear, so the dialog matches the scanner's name with its case and
  // passes over the "piezo" element before it.
  EXPECT_EQ(FSelectionUI.Views[0].Items,
            (std::vector<std::string>{"f = 160 mm (440 - 640 nm)", "f = 125 mm (optimized for 488 nm)",
                                      "f = 125 mm (440 - 640 nm)", "f = 140 mm ", "<Don't change lens>"}));
  EXPECT_EQ(FSelectionUI.Views[0].Selected, 2);  // the later of two broadband lenses
  // The table test ignores the scanner's case and takes the first scanner that matches.
  EXPECT_TRUE(selection.IsOptimalLens("PIEZO", kWater, -1, 160));
  // 125 mm for all wavelengths is listed under the second scanner only, and the search doesn't go
  // on to it after the first match.
  EXPECT_FALSE(selection.IsOptimalLens("PIEZO", kWater, -1, 125));
  // Unlike the scanner, the objective is compared with its case: "water" does not match "Water".
  EXPECT_FALSE(selection.IsOptimalLens("Piezo", "60 x water (NA: 1.2)", -1, 160));
  EXPECT_FALSE(selection.IsOptimalLens("", kWater, -1, 160));
  EXPECT_EQ(ReadFileText(SettingsFile()), text);
}

TEST_F(ISMLensSelectionTest, FilesThatAreNotOursAreLeftAsTheyAre) {
  struct Case {
    const char* Name;
    const char* Text;
    // The exact first message expected, or null where the last message need only say that the file
    // is left as it is.
    const char* Message;
  } cases[] = {
      {"bad XML", "<DVGRX23Settings Version=\"1.0\"><OptimalISMLens>",
       "Could not load existing GRX23 settings file."},
      {"wrong root", "<Settings Version=\"1.0\"/>", nullptr},
      {"no version", "<DVGRX23Settings/>", nullptr},
      {"version 2.0", "<DVGRX23Settings Version=\"2.0\"><Sensor/></DVGRX23Settings>", nullptr},
  };
  ASSERT_NO_FATAL_FAILURE(LoadInstrument(false));
  for (const Case& c : cases) {
    WriteSettings(c.Text);
    // Cleared before the selection is constructed, so that messages from construction as well as
    // from the dialog count for this case and none remain from the one before.
    FSelectionUI.Messages.clear();
    TISMLensSelection selection(&Sys());
    EXPECT_EQ(ReadFileText(SettingsFile()), c.Text) << c.Name;
    EXPECT_FALSE(selection.ISMLensNode()) << c.Name;
    // Chosen so that the dialog's false result comes from the missing table and not from Cancel.
    FSelectionUI.Choice = 0;
    EXPECT_FALSE(selection.ShowDialog()) << c.Name;
    EXPECT_TRUE(FSelectionUI.Views.empty()) << c.Name;
    ASSERT_FALSE(FSelectionUI.Messages.empty()) << c.Name;
    if (c.Message != nullptr)
      EXPECT_EQ(FSelectionUI.Messages[0], c.Message) << c.Name;
    else
      EXPECT_NE(FSelectionUI.Messages.back().find("left as it is"), std::string::npos) << c.Name;
    // Compared a second time because the dialog, too, must not write to a file that was refused.
    EXPECT_EQ(ReadFileText(SettingsFile()), c.Text) << c.Name;
  }
  // One instrument serves all the cases, so this covers the dialogs of every one of them.
  EXPECT_TRUE(LensWrites().empty());
}

TEST_F(ISMLensSelectionTest, AMotorizedLensListsItsOwnLensesWithTheirNotes) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument(true));
  TISMLensSelection selection(&Sys());
  EXPECT_TRUE(selection.ForMotorizedLens());
  pugi::xml_document written;
  ASSERT_TRUE(written.load_file(SettingsFile().c_str()));
  EXPECT_EQ(GetChildNodes(written.child("DVGRX23Settings").child("Calibration"), "Property").size(), 3U);
  FSelectionUI.Choice = 0;
  EXPECT_TRUE(selection.ShowDialog());
  ASSERT_EQ(FSelectionUI.Views.size(), 1U);
  const TLensSelectionView& view = FSelectionUI.Views[0];
  // The fixed lens's view has a wavelength line between these two; the motorized lens's view has
  // none.
  EXPECT_EQ(view.Labels, (std::vector<std::string>{"Current lens: Lens 80 mm", "Change lens to:"}));
  // The items follow the device's own names in their order. The note comes from the brackets in
  // the name, and ")odd(" yields none, the same as a name without brackets.
  EXPECT_EQ(view.Items, (std::vector<std::string>{"f = 160 mm (440 - 640 nm)", "f = 80 mm ", "f = 70 mm ",
                                                  "<Don't change lens>"}));
  EXPECT_EQ(view.Selected, 0);  // Piezo behind the water objective: 160 mm for all wavelengths
  // Here the item and the position agree, since the list was built from the device's names: item 0
  // is position 0.
  EXPECT_EQ(LensWrites(), std::vector<std::string>{"0"});
}

TEST_F(ISMLensSelectionTest, AMotorizedLensFileOfOneLineGetsItsCalibration) {
  // Without white space between them the root's only child is the lens table, which is kept.
  const std::string table =
      std::string("<OptimalISMLens><Scanner Type=\"Piezo\"><Objective Type=\"") + kWater +
      "\"><FocalLength Wavelength=\"-1\" Value=\"80\"/></Objective></Scanner></OptimalISMLens>";
  WriteSettings("<DVGRX23Settings Version=\"1.0\">" + table + "</DVGRX23Settings>");
  ASSERT_NO_FATAL_FAILURE(LoadInstrument(true));
  TISMLensSelection selection(&Sys());
  pugi::xml_document written;
  ASSERT_TRUE(written.load_file(SettingsFile().c_str()));
  const pugi::xml_node root = written.child("DVGRX23Settings");
  EXPECT_TRUE(root.child("Calibration"));
  EXPECT_EQ(GetChildNodes(root, "OptimalISMLens").size(), 1U);
  // The default table would recommend 160 mm for this scanner and objective, so 80 shows that the
  // file's own table was kept.
  EXPECT_STREQ(root.child("OptimalISMLens")
                   .child("Scanner")
                   .child("Objective")
                   .child("FocalLength")
                   .attribute("Value")
                   .value(),
               "80");
  // The parent's child() returns the first element of that name, so this holds only if the
  // selection uses the same table that other readers find.
  EXPECT_EQ(selection.ISMLensNode(), selection.ISMLensNode().parent().child("OptimalISMLens"));
}

// Readers take the first element of each name: what the file lacks is filled in without a second
// element beside one already there, an empty lens table gives way to the default one in its
// place, and the file written says that it is UTF-8.
TEST_F(ISMLensSelectionTest, AnEmptyLensTableIsReplacedInItsPlaceAndNothingIsDoubled) {
  struct Case {
    const char* Name;
    bool Motorized;
    const char* Declaration;
  } cases[] = {{"a fixed lens", false, ""},
               {"a motorized lens", true, ""},
               {"a declaration without encoding", false, "<?xml version=\"1.0\"?>"},
               {"another encoding declared", true,
                "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Loaded again for each case because the kind of lens decides whether a calibration is added.
    // The settings file is overwritten afterwards and must be in place before the selection is
    // constructed.
    ASSERT_NO_FATAL_FAILURE(LoadInstrument(c.Motorized));
    WriteSettings(std::string(c.Declaration) +
                  "<DVGRX23Settings Version=\"1.0\">\n  <OptimalISMLens/>\n  <PinholeCamera><PixelResolution "
                  "Value=\"2.000\"/></PinholeCamera>\n</DVGRX23Settings>");
    TISMLensSelection selection(&Sys());
    const std::string text = ReadFileText(SettingsFile());
    // rfind from position 0 tests for a prefix. The text stops after the encoding's value, leaving
    // room for further attributes such as the standalone of the last case.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"", 0), 0U) << text.substr(0, 80);
    pugi::xml_document written;
    ASSERT_TRUE(written.load_file(SettingsFile().c_str()));
    const pugi::xml_node root = written.child("DVGRX23Settings");
    std::vector<std::string> names;
    for (pugi::xml_node child : root.children()) names.emplace_back(child.name());
    std::vector<std::string> expected{"OptimalISMLens", "PinholeCamera"};
    // The calibration is expected ahead of Sensor and FineAlignment, so it is added to the list
    // before them.
    if (c.Motorized) expected.push_back("Calibration");
    expected.insert(expected.end(), {"Sensor", "FineAlignment"});
    EXPECT_EQ(names, expected);
    EXPECT_EQ(GetChildNodes(root.child("OptimalISMLens"), "Scanner").size(), 2U);  // Piezo, Tovasel
    // The file's 2.000 survives; the default would be 1.377.
    EXPECT_STREQ(root.child("PinholeCamera").child("PixelResolution").attribute("Value").value(), "2.000");
    EXPECT_EQ(selection.ISMLensNode(), selection.ISMLensNode().parent().child("OptimalISMLens"));
    // What the instrument's lens check reads is the filled table.
    bool recommended = false;
    // Only the return value matters here: it tells that the check could be made. Whether the lens
    // is recommended is not tested.
    EXPECT_TRUE(ISMLensIsRecommended(&Sys(), recommended));
  }
}

TEST_F(ISMLensSelectionTest, TheInstrumentsLensIsCheckedAgainstTheTable) {
  ASSERT_NO_FATAL_FAILURE(LoadInstrument(false));
  // The return value says whether the check could be made, the argument what it found. Starting
  // from true makes the false expected further down a result of the check itself.
  bool recommended = true;
  EXPECT_FALSE(ISMLensIsRecommended(&Sys(), recommended));  // no file yet
  TISMLensSelection selection(&Sys());                      // writes the defaults
  EXPECT_TRUE(ISMLensIsRecommended(&Sys(), recommended));
  EXPECT_FALSE(recommended);  // 125 mm is for 640 nm alone, and no laser is on
  int32_t focal = 0;
  EXPECT_TRUE(vsk::ISMLensFocalLength(GetGRX23ArrayAssembly(&Sys()), focal));
  // The changer stands at position 1, "ISM 125 mm".
  EXPECT_EQ(focal, 125);
  FSelectionUI.Choice = 3;
  ASSERT_TRUE(selection.ShowDialog());
  // The test sets the field itself to stand for the device's report. Position 2 is the 140 mm
  // lens, which covers the full range and is therefore recommended.
  SysDev("Lens").GetFieldByIdx(0)->SetFValue(2);  // the changer reports the lens it was set to
  EXPECT_TRUE(ISMLensIsRecommended(&Sys(), recommended));
  EXPECT_TRUE(recommended);
  // The cast picks the overload for a system, since a bare nullptr would also fit the one for a
  // detection unit. No system gives no assembly.
  EXPECT_EQ(GetGRX23ArrayAssembly(static_cast<TSystem*>(nullptr)), nullptr);
}

}  // namespace
}  // namespace vsk::test

namespace vsk::test {
namespace {

// The simulated instrument: the sample configuration on the real library, its detector array
// behind its motorized lens (or the lens changer of the database), with the settings file the
// simulated instrument brings.
class ISMLensOnSimulatedInstrument : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    FDVAI.reset();  // the program's instrument object (DVAI()) is the one the lens checks ask
    FData.emplace("VESKARON_DATA", (FDataFolder.Path().string() + "/").c_str());
    ClearDataFolderCache();
    // The file must be in the folder before Boot loads the configuration, so that the instrument
    // starts with these settings and not without any.
    std::filesystem::copy_file(std::filesystem::path(VSK_BIN_DIR) / kGRX23SettingsFileName,
                               FDataFolder / kGRX23SettingsFileName);
    InstallGRX23Settings();
  }
  void TearDown() override {
    // The program's instrument goes first, while the data folder and the calibration factory it
    // may use are still there.
    FreeDVAI();
    // The factory is global and would otherwise carry over into the next test.
    GISMLensCalibrationsFactory = nullptr;
    ClearDataFolderCache();
    FData.reset();
    SystemTest::TearDown();
  }
  // Separate from SetUp because each test picks its lens. A failed ASSERT leaves only this
  // function, so callers wrap it in ASSERT_NO_FATAL_FAILURE. The last check makes sure that there
  // is an assembly for Lens() to dereference.
  void Boot(bool Motorized) {
    ASSERT_NO_FATAL_FAILURE(StartSampleLibrary());
    const std::string text = Motorized ? ReadFileText(SampleConfigPath()) : SampleWithISMLensChanger();
    InitDVAI();
    DVAI()->LoadConfig(Write(text));
    ASSERT_NE(GetGRX23ArrayAssembly(DetectionUnitOfProgram()), nullptr) << DVAI()->System().LastErrorMsg();
  }
  // Follows the tree without null checks, so it needs a configuration loaded by Boot.
  static TDetectionUnit* DetectionUnitOfProgram() { return DVAI()->System().GetMOU()->GetDetectionUnit(); }
  TISMLensBase* Lens() { return GetGRX23ArrayAssembly(&DVAI()->System())->GetISMLens(); }
  // The library's value once it reached `Expected`, or the last one after five seconds.
  static double LibraryValue(const char* Device, const char* Field, double Expected) {
    float value = -1;
    // 500 rounds of 10 ms make the five seconds, plus the time spent on events. Events are
    // processed in each round because this loop holds the thread that would otherwise deliver
    // them.
    for (int i = 0; i < 500; ++i) {
      // A read counts only if the call returns 0. The expected value is narrowed to float first,
      // so that both sides are rounded alike; the positions used here, such as 4.5 and 5.25, are
      // exact in either type.
      if (DVDC_GetValueAsFloat(Device, Field, -1, value) == 0 && value == static_cast<float>(Expected)) break;
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return value;
  }

  TempFolder FDataFolder;
  std::optional<ScopedEnv> FData;
  RecordingSelectionUI FSelectionUI;
};

TEST_F(ISMLensOnSimulatedInstrument, TheLensChangerIsSetToTheChosenLensAndThenRecommended) {
  ASSERT_NO_FATAL_FAILURE(Boot(false));
  EXPECT_EQ(DVAI()->System().ObjectivePositionText(), "UPLSAPO 60XW");
  bool recommended = true;
  // Without a system argument the check asks the program's instrument, which is why SetUp drops
  // the fixture's own.
  EXPECT_TRUE(ISMLensIsRecommended(recommended));
  EXPECT_FALSE(recommended) << "160 mm is for 440 or 485 nm alone";
  TISMLensSelection selection;
  FSelectionUI.Choice = 3;
  ASSERT_TRUE(selection.ShowDialog());
  EXPECT_EQ(FSelectionUI.Views[0].Items.size(), 5U);
  EXPECT_EQ(FSelectionUI.Views[0].Selected, 3);
  // Item 3 is again 140 mm and position 2 in the changer. The wait comes before the focal length
  // is read, as the move takes effect in the library and not within ShowDialog.
  EXPECT_EQ(LibraryValue("ISMLensChanger", "Position", 2), 2);
  int32_t focal = 0;
  EXPECT_TRUE(ISMLensFocalLength(focal));
  EXPECT_EQ(focal, 140);
  EXPECT_TRUE(ISMLensIsRecommended(recommended));
  EXPECT_TRUE(recommended);
}

TEST_F(ISMLensOnSimulatedInstrument, TheMotorizedLensMovesByTheFilesCalibration) {
  ASSERT_NO_FATAL_FAILURE(Boot(true));
  // Lens() returns the common base; the moves by calibration need the motorized type, and a null
  // here would mean that the configuration loaded another lens.
  auto* lens = dynamic_cast<TISMMotorizedLens*>(Lens());
  ASSERT_NE(lens, nullptr);
  ASSERT_NE(lens->Calibrations(), nullptr);
  EXPECT_FALSE(lens->Calibrations()->HasError());
  EXPECT_TRUE(lens->MoveToDefaultPos("Piezo", "UPLSAPO 60XW"));
  // Each move is awaited before the next is ordered. The targets differ from one move to the next
  // (5.0, 4.5, 5.25, 5.5), so a value left from the previous move can't pass for the new one.
  EXPECT_EQ(LibraryValue("ISMMotorizedLens", "MotorPosition", 5.0), 5.0);
  EXPECT_TRUE(lens->MoveToCalibPos("Piezo", "UPLSAPO 60XW", 440));
  EXPECT_EQ(LibraryValue("ISMMotorizedLens", "MotorPosition", 4.5), 4.5);
  // The scanner's name is matched without regard to case here as well.
  EXPECT_TRUE(lens->MoveToCalibPos("PIEZO", "UPLSAPO 60XW", 590));
  EXPECT_EQ(LibraryValue("ISMMotorizedLens", "MotorPosition", 5.25), 5.25);
  EXPECT_TRUE(lens->MoveToCalibPos("Tovasel", "UPLSAPO 60XW", 640)) << "the galvo's calibration";
  EXPECT_EQ(LibraryValue("ISMMotorizedLens", "MotorPosition", 5.5), 5.5);
  EXPECT_FALSE(lens->MoveToCalibPos("Tovasel", "UPLSAPO 100XO", 440)) << "no calibration for this objective";
  // The table recommends 140 mm for all wavelengths; the motorized lens stands at 160 mm.
  EXPECT_FALSE(lens->GetCheckSelectedLens());
  // The moves above changed MotorPosition; Position, which selects the lens, still reads 0, the
  // 160 mm lens.
  EXPECT_EQ(LibraryValue("ISMMotorizedLens", "Position", 0), 0);
}

}  // namespace
}  // namespace vsk::test
