// The measurement GUI manager: the workspace its overview stores into, the scanner path the slip
// mirror's messages choose, the error notices of removed USB devices on the "MAIN" feed, and the
// stage position from the stage's messages.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "analysis/AnalysisSupport.h"
#include "analysis/gui/AnalysisBaseForm.h"
#include "data/VMRCatalog.h"
#include "data/VMRTCSPCResult.h"
#include "foundation/HelpFeed.h"
#include "foundation/SettingsManager.h"
#include "foundation/gui/Prompt.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/DeviceRemoval.h"
#include "instrument/startup/HardwareDevices.h"
#include "overview/gui/DataBrowserWin.h"
#include "overview/gui/NewSampleDialog.h"
#include "overview/gui/ObjectEntry.h"
#include "overview/gui/OverviewFile.h"
#include "overview/gui/OverviewMenu.h"
#include "tests/foundation/RecordingFeed.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/measurement/gui/MeasTestDevices.h"
#include "tests/ui/measurement/gui/MeasTestFrame.h"
#include "ui/measurement/gui/MeasurementGUI.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

// A scanner of the tests with or without an X axis.
class TAxisScanner : public test::TMeasTestScanner {
 public:
  // With HasX false the base's property set stays as it is, so the cases without an X axis rely on
  // the base scanner not including apHasX itself.
  explicit TAxisScanner(bool HasX) {
    if (HasX) FScannerProperties.Include(apHasX);
  }
};

// The fixture holds the temporary folder, the settings store and the manager. SetUp makes no
// manager, so that a test can first put devices or stored settings in place and then call
// MakeManager. Scanners, the TCSPC device, the removal listener and the path list are
// process-wide, which is why TearDown has to empty them by hand.
class MeasurementGUI : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory hands out an empty pointer, so the listener gets no source of its own and
    // removals reach it only through the Deliver calls of a test.
    SetDeviceRemovalSourceFactory([](TDevRemoveClass&) { return std::unique_ptr<TDeviceRemovalSource>(); });
    Store = std::make_unique<TSettingsManager>((Temp.Path() / "GUISettings.xml").string());
  }
  void TearDown() override {
    // The manager goes before the devices and the listener it worked with, and while the store it
    // was given by raw pointer still exists.
    Manager.reset();
    // The list is shared by the whole process; left filled, the folders of one test would turn up
    // in the next.
    OldPathList().clear();
    FreeDeviceRemoveListener();
    SetDeviceRemovalSourceFactory(nullptr);
    // The current scanner is a plain pointer to a scanner owned through the galvo or confocal
    // slot, so it is cleared before those slots let go of their objects.
    SetCurrentScanner(nullptr);
    SetActiveTCSPC(nullptr);
    SetConfocalScanner(nullptr);
    SetGalvoScanner(nullptr);
  }
  void MakeManager() {
    TMeasGUIEnvironment env;
    // The environment carries a raw pointer, so Store must outlive the manager.
    env.Store = Store.get();
    env.DocumentsFolder = Temp.Path().string();
    env.ProdMode = 0;
    // The assignment builds the new manager before it destroys an old one. A test that wants a
    // second manager therefore resets Manager first, so that two never overlap.
    Manager = std::make_unique<TMeasGUI>(nullptr, env);
  }
  // A field-change message of an integer value.
  static TDVDCMessage IntMessage(const char* Field, int32_t& Value) {
    // The message is zeroed first and then only points at Field and Value. Both must outlive it,
    // which is why Value is taken by reference and callers pass a named variable.
    TDVDCMessage msg{};
    msg.MsgType = mtFieldChange;
    msg.Field = const_cast<char*>(Field);
    msg.VType = vtInt;
    msg.VSize = 4;
    msg.Value = &Value;
    return msg;
  }

  // Members are destroyed in reverse order: the manager, then the store, then the folder that
  // holds the store's file. Keep this order of declaration.
  test::TempFolder Temp;
  std::unique_ptr<TSettingsManager> Store;
  std::unique_ptr<TMeasGUI> Manager;
};

TEST_F(MeasurementGUI, TheOverviewStoresIntoTheWorkspaceOfTheDayAndANewOneCountsOn) {
  MakeManager();
  // The day string comes from the manager, so the test needs no date format of its own.
  const std::string day = Manager->Workspaces().TodayStr();
  EXPECT_EQ(Manager->WorkspaceFolder(), (Temp.Path() / "VeskaronMeasurements").string() + "/WS_" + day + "/");
  EXPECT_EQ(Manager->GetCurrentWSName(), "WS_" + day);
  int changes = 0;
  Manager->OnWSNameChange = [&] { ++changes; };
  Manager->NewWorkspace("", "Cells");
  // An empty base keeps the current base folder. The given name gets the day and a number,
  // Cells_<day>_1, whereas the default workspace is plain WS_<day> without a number.
  EXPECT_EQ(Manager->GetCurrentWSName(), "Cells_" + day + "_1");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Manager->OverViewImage->OverviewMode(), omDisplay);
}

TEST_F(MeasurementGUI, TheManagerFeedsTheBrowsersRememberedFoldersWithItsWorkspaceBase) {
  const std::string base = (Temp.Path() / "VeskaronMeasurements").string();
  // The folders of an earlier run, the base among them.
  const uint64_t handle = Store->RegisterString("General", "OldWSPathes", "");
  // Each path ends with a newline. The base is stored second on purpose: finding it first and only
  // once below shows that it was moved to the front, not added again.
  Store->SetString(handle, "/old/a\n" + base + "\n");
  // With the list empty, whatever it holds after MakeManager must have come from the store or from
  // the manager's own base.
  OldPathList().clear();
  MakeManager();
  EXPECT_EQ(OldPathList(), (std::vector<std::string>{base, "/old/a"}));
  // An open browser's folder box follows a new base folder, which is written back.
  TShowOverViewWin browser;
  browser.show();
  EXPECT_EQ(browser.ChooseBasePath->count(), 2);
  const fs::path other = Temp.Path() / "Other";
  // The folder has to exist before it is chosen, because a missing base folder does not enter the
  // list, as the "Missing" step shows.
  fs::create_directory(other);
  Manager->NewWorkspace(other.string(), "");
  const std::vector<std::string> expected{other.string(), base, "/old/a"};
  EXPECT_EQ(OldPathList(), expected);
  // The box was filled with two folders when the browser opened; the third arrives while it is
  // open, without a reload by the test.
  EXPECT_EQ(browser.ChooseBasePath->count(), 3);
  EXPECT_EQ(browser.ChooseBasePath->itemText(0).toStdString(), other.string());
  EXPECT_EQ(Store->GetString(handle, ""), other.string() + "\n" + base + "\n/old/a\n");
  // A base folder that is not there and a new name alone change nothing of the list.
  Manager->NewWorkspace((Temp.Path() / "Missing").string(), "");
  Manager->NewWorkspace("", "Cells");
  EXPECT_EQ(OldPathList(), expected);
  // A second manager on the same store (a new main window) reads the list and the base back.
  Manager.reset();
  // Cleared again so that the expected three folders can only be read back from the store.
  OldPathList().clear();
  MakeManager();
  EXPECT_EQ(OldPathList(), expected);
  Manager->NewWorkspace(base, "");
  // The list was other, base, /old/a. Choosing base takes it from the middle to the front, and the
  // length stays three.
  EXPECT_EQ(OldPathList(), (std::vector<std::string>{base, other.string(), "/old/a"}));
  EXPECT_EQ(Store->GetString(handle, ""), base + "\n" + other.string() + "\n/old/a\n");
}

TEST_F(MeasurementGUI, TheSlipMirrorSwitchesTheScannerInTheBeamAndParksTheOther) {
  struct TCase {
    int32_t Position;
    bool PiezoHasX;
    bool GalvoActive;
    bool PiezoMoved, GalvoMoved;
  };
  // Position 0 puts the galvo in the beam, 1 and 2 the piezo. The scanner left out is parked only
  // if it has an X axis: in the second case the piezo has none, so nothing moves. The galvo has
  // one here and is parked in both of the last cases.
  for (const TCase& c : {TCase{0, true, true, true, false}, TCase{0, false, true, false, false},
                         TCase{1, true, false, false, true}, TCase{2, false, false, false, true}}) {
    auto galvo = std::make_unique<TAxisScanner>(true);
    auto piezo = std::make_unique<TAxisScanner>(c.PiezoHasX);
    // Ownership moves to the global slots below, so plain pointers are kept for looking at the
    // scanners afterwards.
    TAxisScanner* g = galvo.get();
    TAxisScanner* p = piezo.get();
    // The start values are not zero, so an X of exactly 0 later can only be the result of a
    // parking move.
    g->X = p->X = 5e-6f;
    g->Z = p->Z = 7e-6f;
    SetGalvoScanner(std::move(galvo));
    SetConfocalScanner(std::move(piezo));
    // No scanner is in the beam at the start, so the one found after the event was set by the
    // event.
    SetCurrentScanner(nullptr);
    MakeManager();
    TScanner* reported = nullptr;
    Manager->OnScannerChange = [&](TScanner* s) { reported = s; };
    // The message needs a writable integer that it can point at, and the case itself is const.
    int32_t value = c.Position;
    TDVDCMessage msg = IntMessage("Position", value);
    Manager->ScannerSwitchEvent(nullptr, &msg);
    TScanner* expected = c.GalvoActive ? static_cast<TScanner*>(g) : p;
    EXPECT_EQ(CurrentScanner(), expected) << c.Position;
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(GalvoInBeam(), c.GalvoActive);
    EXPECT_EQ(p->X == 0, c.PiezoMoved) << c.Position << " piezo";
    EXPECT_EQ(g->X == 0, c.GalvoMoved) << c.Position << " galvo";
    if (c.PiezoMoved) {
      // Parking takes X from 5e-6 to 0 but must keep the height of 7e-6.
      EXPECT_FLOAT_EQ(p->Z, 7e-6f) << "moved at its own z";
    }
    // A message without an integer changes nothing.
    TDVDCMessage empty{};
    // This message has the right type but neither field name nor value. Clearing reported first
    // makes an unwanted second notification visible.
    empty.MsgType = mtFieldChange;
    reported = nullptr;
    Manager->ScannerSwitchEvent(nullptr, &empty);
    EXPECT_EQ(reported, nullptr);
    // The manager is gone before the next pass replaces the scanners and builds another one.
    Manager.reset();
  }
}

TEST_F(MeasurementGUI, ARemovedDeviceShowsItsErrorOnTheMainFeedUntilCleared) {
  auto device = std::make_unique<test::TMeasTestTCSPC>();
  ASSERT_TRUE(device->Connect(0, T3));
  SetActiveTCSPC(std::move(device));
  MakeManager();
  Manager->InitMeasGUI();
  // The feed is created after the start-up, so index 0 is the first message of the removals
  // delivered here.
  test::RecordingFeed feed;
  TDevRemoveClass* listener = DeviceRemoveListener();
  ASSERT_NE(listener, nullptr);
  // The TCSPC unit of another serial is not ours; ours is.
  listener->Deliver(kMakerUSBVendorID, 0x0013, "OTHER");
  EXPECT_TRUE(feed.Messages.empty());
  listener->Deliver(kMakerUSBVendorID, 0x0013, "SN");
  // An assertion that ends the test is needed here, because the next lines index the list.
  ASSERT_EQ(feed.Messages.size(), 1u);
  EXPECT_EQ(feed.Messages[0].Type, hmtError);
  EXPECT_EQ(feed.Messages[0].ID, 1001);
  EXPECT_EQ(feed.Messages[0].Text, "Error \u2013 Zentavosk USB connection interrupted.");
  // Such a duration stands in practice for no time limit; the check is a lower bound, so it does
  // not depend on the exact float.
  EXPECT_GE(feed.Messages[0].Seconds, 1e29f);
  // The USB-to-CAN bridge of any serial.
  listener->Deliver(kMakerUSBVendorID, 0x0014, "B1");
  ASSERT_EQ(feed.Messages.size(), 2u);
  EXPECT_EQ(feed.Messages[1].ID, 2997);
  // This handler is called directly and not through the listener; the name passed in appears in
  // the text.
  Manager->Morvi2RemoveEvent("M7");
  EXPECT_EQ(feed.Messages.back().Text, "Error \u2013 Laserdriver USB M7 connection interrupted.");
}

TEST_F(MeasurementGUI, TheStageMessagesMoveTheOverviewsStagePosition) {
  MakeManager();
  // The integers are scaled by 1e-6 and keep their sign: 1500 becomes 0.0015 and -250 becomes
  // -0.00025. The 9 belongs to a field that must be ignored.
  int32_t x = 1500, y = -250, other = 9;
  TDVDCMessage mx = IntMessage("Position_X", x), my = IntMessage("Position_Y", y),
               mo = IntMessage("Speed", other);
  Manager->SampleScannerEvent(nullptr, &mx);
  Manager->SampleScannerEvent(nullptr, &my);
  // Sent last, so a handler that ignored the field name would overwrite one of the positions with
  // 9e-6.
  Manager->SampleScannerEvent(nullptr, &mo);
  EXPECT_DOUBLE_EQ(Manager->SampleStageX, 1500e-6);
  EXPECT_DOUBLE_EQ(Manager->SampleStageY, -250e-6);
  // The map returns single precision, hence the float comparison, while the manager's own members
  // are doubles.
  EXPECT_FLOAT_EQ(Manager->OverViewImage->Map().SampleStageX(), 1500e-6f) << "the map draws the stage there";
  EXPECT_FLOAT_EQ(Manager->OverViewImage->Map().SampleStageY(), -250e-6f);
}

TEST_F(MeasurementGUI, TheHardwareBindingLinksTheOverviewToTheScannerAndTheStageWhileTheManagerLives) {
  auto galvo = std::make_unique<TAxisScanner>(true);
  TAxisScanner* scanner = galvo.get();
  SetGalvoScanner(std::move(galvo));
  SetCurrentScanner(scanner);
  MakeManager();
  TDockedOverview* overview = Manager->OverViewImage;
  ASSERT_NE(overview, nullptr);
  EXPECT_EQ(OverviewOf(overview), static_cast<IOverviewPanel*>(overview));
  EXPECT_EQ(overview->Map().SampleStageLink(), nullptr) << "the stage is probed only after the start-up";
  Manager->InitMeasGUI();
  EXPECT_EQ(overview->ScannerLink(), scanner);
  // A link alone does not mean that a stage is present: it is set after the start-up although
  // HasSampleStage is still false.
  EXPECT_NE(overview->Map().SampleStageLink(), nullptr);
  EXPECT_FALSE(overview->Map().HasSampleStage()) << "no device-control library answers here";
  // The view is the field of the scanner in the beam.
  EXPECT_EQ(overview->ViewRect(), (TMapRect{-50e-6f, -50e-6f, 50e-6f, 50e-6f}));
  // The main window may take the panel to a page of its own; the manager's stage link leaves it.
  overview->setParent(nullptr);
  // Without a parent the overview survives the manager, so its stage link must be cleared by then,
  // and the test has to delete the panel itself.
  Manager.reset();
  EXPECT_EQ(overview->Map().SampleStageLink(), nullptr);
  delete overview;
}

TEST_F(MeasurementGUI, AnAnalysisResultJoinsItsMeasurementsEntryOnceAndIsSaved) {
  MakeManager();
  // The overview keeps only measurement folders with their catalog file.
  SetCatalogWriting(true);
  // The destructor also runs when an assertion leaves the test early, so catalog writing does not
  // stay switched on for later tests.
  struct TWritingOff {
    ~TWritingOff() { SetCatalogWriting(false); }
  } writingOff;
  const std::string ws = Manager->OverViewImage->BaseFolder();
  std::filesystem::create_directories(ws);
  TVMRCatalog* catalog = NewVMRCatalog(ws + "M1");
  ASSERT_NE(catalog, nullptr);
  auto entry = std::make_unique<overview::TMeasEntry>();
  entry->AttatchCatalog(catalog);
  // The entry's ownership passes to the overview in the next step; this pointer is kept to watch
  // what is added to it.
  overview::TMeasEntry* shown = entry.get();
  Manager->OverViewImage->AddMeasEntry(std::move(entry));
  // What the workspace's overview file holds.
  TOverviewPanel reader;
  // The docked overview has a BaseFolder() function that hides the base class's field, so the
  // field must be named with its class.
  reader.BaseFolder = Manager->OverViewImage->TOverviewPanel::BaseFolder;
  // A decay result, as the analysis windows store it.
  auto decayResult = [](TVMRCatalog* c, const std::string& name) {
    auto* r = c->NewObject<TVMRTCSPCResult>();
    auto* decay = c->NewObject<TVMRTCSPCCurve>();
    decay->SetCurve(0.0, 0.5, std::vector<double>{1, 4, 9, 16});
    r->SetTCSPCCurve(decay);
    r->SetName(name);
    // The lambda returns a value, and the ASSERT macros work only in functions returning void; so
    // this is an EXPECT.
    EXPECT_TRUE(r->SaveToFile()) << r->LastError();
    return r;
  };
  auto names = [](const overview::TMeasEntry* m) {
    std::vector<std::string> n;
    // A missing entry gives an empty list, so a comparison fails with a message and does not
    // crash.
    if (m != nullptr)
      for (const auto& e : m->Entries()) n.push_back(e->Name());
    return n;
  };
  TVMRTCSPCResult* result = decayResult(catalog, "Decay fit");
  // Through the analysis registry's hook, as an analysis window stores its result.
  DoUpdateOverview(result);
  EXPECT_EQ(names(shown), std::vector<std::string>{"Decay fit"});
  EXPECT_EQ(shown->SelectedIndex(), 0);
  // The reader is a separate panel, so what it lists was read from the file and not from the open
  // overview.
  reader.LoadFromHD();
  ASSERT_EQ(reader.GetMeasEntryCount(), 1);
  EXPECT_EQ(names(reader.GetMeasEntry(0)), std::vector<std::string>{"Decay fit"}) << "saved";
  // Already listed: nothing is added or saved.
  const std::string file = overview::OverviewFileName(reader.BaseFolder);
  // An unchanged write time is the sign that the second call did not write the file again.
  const auto stamp = std::filesystem::last_write_time(file);
  EXPECT_TRUE(UpdateOverview(result));
  EXPECT_EQ(shown->Entries().size(), 1u);
  EXPECT_EQ(std::filesystem::last_write_time(file), stamp);
  // The cast gives the null argument a definite type. No result is answered with false.
  EXPECT_FALSE(UpdateOverview(static_cast<TVMRAnalysisResult*>(nullptr)));

  // A measurement of a workspace no open panel shows: its overview file is read, added to and
  // written; one that does not list the measurement is left alone.
  const std::string far = (Temp.Path() / "Far").string() + "/";
  TVMRCatalog* other = NewVMRCatalog(far + "M2");
  ASSERT_NE(other, nullptr);
  TVMRTCSPCResult* elsewhere = decayResult(other, "Far fit");
  EXPECT_FALSE(UpdateOverview(elsewhere));
  // The failed lookup must not leave an empty overview file behind either.
  EXPECT_FALSE(std::filesystem::exists(overview::OverviewFileName(far)));
  {
    // The block ends the writer's life before UpdateOverview is called, so no open panel shows
    // this workspace and the update has to go through the file.
    TOverviewPanel writer;
    writer.BaseFolder = far;
    auto m2 = std::make_unique<overview::TMeasEntry>();
    m2->AttatchCatalog(other);
    writer.AddMeasEntry(std::move(m2));
  }
  EXPECT_TRUE(UpdateOverview(elsewhere));
  TOverviewPanel farReader;
  farReader.BaseFolder = far;
  farReader.LoadFromHD();
  ASSERT_EQ(farReader.GetMeasEntryCount(), 1);
  EXPECT_EQ(names(farReader.GetMeasEntry(0)), std::vector<std::string>{"Far fit"});
  // Given again, the workspace's file does not list it twice and is not written.
  const auto farStamp = std::filesystem::last_write_time(overview::OverviewFileName(far));
  EXPECT_TRUE(UpdateOverview(elsewhere));
  farReader.LoadFromHD();
  // Loading a second time into the same panel replaces its entries; the count stays 1.
  ASSERT_EQ(farReader.GetMeasEntryCount(), 1);
  EXPECT_EQ(names(farReader.GetMeasEntry(0)), std::vector<std::string>{"Far fit"});
  EXPECT_EQ(std::filesystem::last_write_time(overview::OverviewFileName(far)), farStamp);
  EXPECT_EQ(names(shown), std::vector<std::string>{"Decay fit"}) << "the open panel untouched";
  ForgetVMRCatalog(catalog);
  ForgetVMRCatalog(other);
}

// An add-on analysis of the tests: it takes every object and loads it or fails.
int GAddOnStarts = 0;
// The test sets the answer of the add-on's start callback here before each start; the callbacks
// capture nothing, so they share their state through these globals.
bool GAddOnLoads = true;
TGUID GAddOnObject{};
// The first callback accepts whatever object it is asked about; the second counts the start, notes
// the object's GUID and returns the chosen answer. The structure is registered by address, so it
// has to outlive the registration.
const TExternalAnalysisBaseClassInfo kAddOn{"TTestAddOn", [](TVMRObject*) { return true; },
                                            [](TVMRObject* Object) {
                                              ++GAddOnStarts;
                                              GAddOnObject = Object->GUID();
                                              return GAddOnLoads;
                                            }};

TEST_F(MeasurementGUI, AnEntryOfTheMapOpensItsAnalysisOrSaysWhyNot) {
  MakeManager();
  SetCatalogWriting(true);
  struct TCleanUp {
    // Runs on an early exit too, so neither the writing switch nor a registered add-on reaches
    // another test.
    ~TCleanUp() {
      SetCatalogWriting(false);
      FreeAnalysisRegistries();
    }
  } cleanUp;
  const std::string ws = Manager->OverViewImage->BaseFolder();
  fs::create_directories(ws);
  TVMRCatalog* catalog = NewVMRCatalog(ws + "M1");
  ASSERT_NE(catalog, nullptr);
  auto* result = catalog->NewObject<TVMRTCSPCResult>();
  auto* decay = catalog->NewObject<TVMRTCSPCCurve>();
  decay->SetCurve(0.0, 0.5, std::vector<double>{1, 4, 9, 16});
  result->SetTCSPCCurve(decay);
  result->SetName("Decay fit");
  ASSERT_TRUE(result->SaveToFile()) << result->LastError();
  auto entry = std::make_unique<overview::TMeasEntry>();
  entry->AttatchCatalog(catalog);
  overview::TMeasEntry* measurement = entry.get();
  measurement->AddVMRObject(result, result->Name());
  Manager->InitMeasGUI();
  Manager->OverViewImage->AddMeasEntry(std::move(entry));
  ASSERT_EQ(measurement->Entries().size(), 1u);
  overview::TObjectEntry* object = measurement->Entries()[0].get();
  // The page's map in a window, its measurement chosen so that the list shows the result.
  std::unique_ptr<QWidget> host = test::ShownHost(900, 700);
  Manager->setParent(host.get());
  Manager->setGeometry(0, 0, 900, 700);
  Manager->show();
  Manager->OverViewImage->SetItemIndex(0);
  Manager->OverViewImage->RefreshSubMenu();
  QWidget* list = Manager->OverViewImage->SubMenu()->MainPB();
  // The click area of an entry is known only once the list has been painted, so painting comes
  // before the check and before the clicks.
  list->repaint();
  QCoreApplication::processEvents();
  ASSERT_FALSE(object->ClickRect().isEmpty()) << "the result is drawn in the list";

  std::vector<TPromptRequest> prompts;
  // Prompts are recorded and answered with OK while this object lives, so no message box waits for
  // a user.
  TPromptAnswerScope answer([&](const TPromptRequest& r) {
    prompts.push_back(r);
    return ModalResultOf(mbOK);
  });
  // The count before any start is the reference: each start, failed or not, must bring the catalog
  // back to it.
  const int32_t uses = catalog->UseCounter();
  struct TCase {
    const char* Name;
    bool AddOn, Loads;
    TMsgDlgType Type;
    const char* Text;  // null: no message
  };
  // The three cases are no analysis registered, one that returns false, and one that returns true.
  // The last expects no prompt, so its message type is never compared.
  for (const TCase& c :
       {TCase{"nothing takes it", false, false, mtInformation, "No Analysis found resposible for such type"},
        TCase{"the add-on fails", true, false, mtError,
              "Analysis failed to start: Error start external analysis."},
        TCase{"the add-on takes it", true, true, mtInformation, nullptr}}) {
    // Emptying the registries on each pass keeps the add-on of one case out of the next.
    FreeAnalysisRegistries();
    if (c.AddOn) RegisterExternalAnalysis(&kAddOn);
    GAddOnLoads = c.Loads;
    GAddOnStarts = 0;
    // Cleared so that a matching GUID cannot be left over from the previous case.
    GAddOnObject = TGUID{};
    prompts.clear();
    QTest::mouseDClick(list, Qt::LeftButton, {}, object->ClickRect().center());
    EXPECT_EQ(GAddOnStarts, c.AddOn ? 1 : 0) << c.Name;
    if (c.AddOn) {
      EXPECT_TRUE(GAddOnObject == result->GUID()) << c.Name << ": the entry's object";
    }
    if (c.Text != nullptr) {
      ASSERT_EQ(prompts.size(), 1u) << c.Name;
      EXPECT_EQ(prompts[0].Type, c.Type) << c.Name;
      EXPECT_EQ(prompts[0].Text.toStdString(), c.Text);
    } else {
      EXPECT_TRUE(prompts.empty()) << c.Name;
    }
    // Qt stacks override cursors, so null here means that each one set during the start was taken
    // back, on the failing paths as well.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.Name << ": the cursor is restored";
    EXPECT_EQ(catalog->UseCounter(), uses) << c.Name << ": the catalog is released";
  }

  // A data browser's map asks the same manager.
  FreeAnalysisRegistries();
  RegisterExternalAnalysis(&kAddOn);
  GAddOnLoads = true;
  GAddOnStarts = 0;
  {
    TShowOverViewWin browser;
    // The browser is not given the manager; the request has to reach it through the shared hook.
    browser.StartAnalysisEvent(object);
  }
  EXPECT_EQ(GAddOnStarts, 1);
  // An object the catalog does not list and an entry of no measurement: nothing, no message.
  prompts.clear();
  // The first entry gets a measurement but no object of its catalog, the second not even a
  // measurement; together with null these are the inputs StartAnalysis must ignore silently.
  overview::TObjectEntry unlisted, stray;
  unlisted.SetMeasEntry(measurement);
  Manager->StartAnalysis(&unlisted);
  Manager->StartAnalysis(&stray);
  Manager->StartAnalysis(nullptr);
  EXPECT_EQ(catalog->UseCounter(), uses);
  EXPECT_EQ(GAddOnStarts, 1);
  EXPECT_TRUE(prompts.empty());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // The hook goes with the manager.
  Manager->setParent(nullptr);
  Manager.reset();
  // A hook still set would call into the destroyed manager.
  EXPECT_FALSE(static_cast<bool>(OnStartAnalysis));
  // The catalog is dropped last, after the manager and the overview entry that was attached to it.
  ForgetVMRCatalog(catalog);
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

TEST_F(MeasurementGUI, TheFramesNewSampleButtonStartsTheWorkspaceThePreviewNamed) {
  MakeManager();
  const std::string day = Manager->Workspaces().TodayStr();
  const std::string data = (Temp.Path() / "Data").string();
  std::filesystem::create_directories(data);
  std::unique_ptr<test::TMeasTestFrame> frame(test::MakeTestFrame(nullptr));
  // Cancel comes first, because its check expects the default workspace, which the accepted pass
  // then replaces.
  for (const bool ok : {false, true}) {
    std::string preview;
    // The handler must be in place before the button is clicked: the click does not return until
    // the modal dialog has closed, and the handler closes it.
    test::WhenModalShown([&](QWidget* w) {
      auto* dialog = dynamic_cast<TNewSampleDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      EXPECT_TRUE(dialog->BasePathEdit->text().isEmpty()) << "the default folder is implied";
      dialog->BasePathEdit->setText(QString::fromStdString(data));
      dialog->BaseWSEdit->setText("Cells");
      // The preview is read before the closing click, while the dialog is certain to exist.
      preview = dialog->FullPathLabel->text().toStdString();
      QTest::mouseClick(ok ? dialog->OkButton : dialog->Button2, Qt::LeftButton);
    });
    QTest::mouseClick(frame->NewSampleButton, Qt::LeftButton);
    // Both passes expect the number 1: a cancelled dialog must not use up a number.
    EXPECT_EQ(preview, data + "/Cells_" + day + "_1");
    // After Cancel the folder is still the default WS_<day>; after OK it is exactly the previewed
    // path with a slash added.
    EXPECT_EQ(Manager->WorkspaceFolder(),
              ok ? preview + "/" : Manager->Workspaces().DefaultFolder() + "/WS_" + day + "/")
        << ok;
  }
}

}  // namespace
}  // namespace vsk
