// The frame's stop conditions and image size kept in the GUI settings store and carried by a
// named user setting: what a setting holds comes back, what it lacks stays, and nothing loads
// while a run goes on.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMessageBox>
#include <QTest>

#include "foundation/widgets/gui/ExDetArranger.h"
#include "foundation/gui/MessageDialogs.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/measurement/gui/MeasTestFrame.h"
#include "ui/measurement/UserSettings.h"

namespace vsk {
namespace {

// Claims a run without any device: the query answers from Running alone, so SetRunning of the
// parent class has no effect on it. ClassName stays "TMeasTestFrame", the type under which this
// frame's settings are saved and listed.
class TRunningTestFrame : public test::TMeasTestFrame {
 public:
  using TMeasTestFrame::TMeasTestFrame;
  bool IsMeasurementRunning() const override { return Running; }
  bool Running = false;
  using TMeasBaseFrame::RedoSettingsList;
};

// Gives each test an empty data folder, a fresh settings store and a constructed frame. The folder
// and the environment variable are members, so they are in place before SetUp creates the settings
// manager.
struct TUserSettingsFixture : ::testing::Test {
  void SetUp() override {
    ClearDataFolderCache();
    CreateSettingsManager();
    UserSettings().LoadUserSettings(GUISettings(), (Folder / "UserSettings").string());
    Host = test::ShownHost(1300, 1000);
    ASSERT_NE(Host, nullptr);
    Frame = new TRunningTestFrame(Host.get());
    Frame->Construct();
  }
  void TearDown() override {
    SetActiveMeasFrame(nullptr);
    // Deletes the frame along with its parent widget. This must come before the settings manager
    // is freed, since a frame stores its settings while it is being destroyed.
    Host.reset();
    UserSettings().Clear();
    FreeSettingsManager();
    ClearDataFolderCache();
  }
  // The frame's measurement category as the "Measurement" element of a new setting.
  std::unique_ptr<TUserSetting> Saved() {
    auto setting = TUserSettingsStore::NewUserSetting("S1", Frame->ClassName());
    // Brings the controls' present values into the GUI store first; SaveToXML reads from that
    // store, so without this step the element would hold older values.
    Frame->StoreConfig(uscMeasurement);
    GUISettings()->SaveToXML(Frame->SettingsList(uscMeasurement),
                             setting->GetSettingsNode().append_child("Measurement"));
    return setting;
  }
  void SetStops(bool Use, double Frames, double Seconds) {
    Frame->UseFrameLimit->setChecked(Use);
    Frame->UseTimeLimitP->setChecked(Use);
    Frame->FrameLimitEdit->SetValue(Frames);
    Frame->TimeLimitEditP->SetValue(Seconds);
  }

  test::TempFolder Folder;
  // Declared after Folder, whose path it needs, and therefore undone before the folder goes.
  test::ScopedEnv Data{"VESKARON_DATA", Folder.Path().c_str()};
  std::unique_ptr<QWidget> Host;
  // Owned by Host, so tests must not delete it.
  TRunningTestFrame* Frame = nullptr;
};

TEST_F(TUserSettingsFixture, AUserSettingBringsBackTheStopConditionsAndWhatItLacksStays) {
  // Fixes the number of settings per category; adding one to the base frame means changing the
  // number here too.
  ASSERT_EQ(Frame->SettingsList(uscMeasurement).size(), 14u);
  ASSERT_EQ(Frame->SettingsList(uscGUISetting).size(), 1u);
  SetStops(true, 12, 7.5);
  std::unique_ptr<TUserSetting> setting = Saved();

  // Values unlike the saved ones, so that 12 and 7.5 can only come back through the load.
  SetStops(false, 3, 2);
  EXPECT_TRUE(Frame->LoadUserSettings(setting.get()));
  EXPECT_TRUE(Frame->UseFrameLimit->isChecked());
  EXPECT_TRUE(Frame->UseTimeLimitP->isChecked());
  EXPECT_EQ(Frame->FrameLimitEdit->Value(), 12);
  EXPECT_DOUBLE_EQ(Frame->TimeLimitEditP->Value(), 7.5);
  EXPECT_GT(UserSettings().LastUsedTimes()->GetDateTime(setting->GUID()), 0);

  // Without "FrameLimit" in the element the frame limit shown before loading stays.
  pugi::xml_node element = setting->GetSettingsNode().child("Measurement");
  bool removed = false;
  // The removal stands left of the "or" so that it is carried out for every match; the other way
  // round, the first success would skip the rest.
  for (const pugi::xpath_node& n : element.select_nodes(".//*[@name='FrameLimit']"))
    removed = n.node().parent().remove_child(n.node()) || removed;
  ASSERT_TRUE(removed) << "the store's layout names each setting";
  // 4 is neither the saved 12 nor the default 5, so finding it afterwards rules out both a load
  // and a reset.
  Frame->FrameLimitEdit->SetValue(4);
  EXPECT_TRUE(Frame->LoadUserSettings(setting.get()));
  EXPECT_EQ(Frame->FrameLimitEdit->Value(), 4);

  Frame->ResetSettings(uscMeasurement);
  EXPECT_FALSE(Frame->UseFrameLimit->isChecked());
  EXPECT_FALSE(Frame->FrameLimitEdit->isVisible());
  EXPECT_EQ(Frame->FrameLimitEdit->Value(), 5);
  EXPECT_DOUBLE_EQ(Frame->TimeLimitEditP->Value(), 5);
}

TEST_F(TUserSettingsFixture, LoadingDuringARunShowsWhyAndChangesNothing) {
  SetStops(true, 12, 7.5);
  std::unique_ptr<TUserSetting> setting = Saved();
  SetStops(false, 3, 2);
  Frame->Running = true;
  QString shown;
  // Set up before the load, because the message box blocks LoadUserSettings until it is accepted.
  test::WhenModalShown([&](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      shown = box->text();
      box->accept();
    }
  });
  EXPECT_FALSE(Frame->LoadUserSettings(setting.get()));
  EXPECT_EQ(shown, "Measurement is running. Abort.");
  EXPECT_FALSE(Frame->UseFrameLimit->isChecked());
  EXPECT_EQ(Frame->FrameLimitEdit->Value(), 3);
  // A refused load does not count as a use: the time stays 0, whereas a successful load makes it
  // greater than 0.
  EXPECT_EQ(UserSettings().LastUsedTimes()->GetDateTime(setting->GUID()), 0);
}

// Only the fluorophores: speed, size and stop conditions stay as they are; a device status in
// a file is not written to the instrument.
TEST_F(TUserSettingsFixture, ASettingWithoutMeasurementElementLeavesTheStopConditions) {
  // Neither limit is the default 5, so the checks below would also notice a reset.
  SetStops(true, 9, 1.5);
  auto setting = TUserSettingsStore::NewUserSetting("S2", Frame->ClassName());
  pugi::xml_node settings = setting->GetSettingsNode();
  Frame->ChromophoreToXML(settings.append_child("Chromophores"));
  settings.append_child("DeviceStatus").append_child("Field").append_attribute("name").set_value("Laser");
  EXPECT_TRUE(Frame->LoadUserSettings(setting.get()));
  EXPECT_TRUE(Frame->UseFrameLimit->isChecked());
  EXPECT_EQ(Frame->FrameLimitEdit->Value(), 9);
  EXPECT_DOUBLE_EQ(Frame->TimeLimitEditP->Value(), 1.5);
}

// "Reset" clears the fluorophores and the analysis channels and sets the stop conditions back.
TEST_F(TUserSettingsFixture, ResetClearsTheSelectionAndTheStopConditions) {
  // The counts come first: Detectors(1) below needs the arranger to have that detector.
  Frame->SetupArranger->SetNumDetectors(2);
  Frame->SetupArranger->SetNumAnalysisChannels(2);
  Frame->SetupArranger->Detectors(1).SetEmissionFluorophore(520);
  Frame->SelectedChromophores->addTopLevelItem(new QTreeWidgetItem(QStringList{"leftover"}));
  SetStops(true, 12, 7.5);
  Frame->show();
  QTest::mouseClick(Frame->ResetUserSettings, Qt::LeftButton);
  EXPECT_EQ(Frame->SelectedChromophores->topLevelItemCount(), 0);
  EXPECT_EQ(Frame->SetupArranger->NumAnalysisChannels(), 0);
  EXPECT_EQ(Frame->SetupArranger->Detectors(1).EmissionFluorophore(), 0);
  EXPECT_FALSE(Frame->UseFrameLimit->isChecked());
  EXPECT_FALSE(Frame->UseTimeLimitP->isChecked());
  EXPECT_EQ(Frame->FrameLimitEdit->Value(), 5);
  EXPECT_DOUBLE_EQ(Frame->TimeLimitEditP->Value(), 5);
}

// Reads the names in the order the view shows them, so a comparison covers both the filter and the
// sorting.
QStringList ListedSettings(const QTreeWidget& View) {
  QStringList names;
  for (int i = 0; i < View.topLevelItemCount(); ++i) names << View.topLevelItem(i)->text(0);
  return names;
}

// The list shows the frame's own settings, newest use first; a double click loads one, which
// then leads; "Name" orders them by name without regard to case.
TEST_F(TUserSettingsFixture, TheListOrdersTheFramesSettingsAndADoubleClickLoadsOne) {
  SetStops(true, 12, 7.5);
  struct TEntry {
    const char* Name;
    const char* Type;
    double Created;
  };
  // Expected order by creation time: 200, 100, 50. The entry with 300 would lead, but it belongs
  // to another frame type and is left out.
  for (const TEntry& e :
       {TEntry{"b older", "TMeasTestFrame", 100}, TEntry{"C newer", "TMeasTestFrame", 200},
        TEntry{"other type", "TMeasFLIMFrame", 300}, TEntry{"a oldest", "TMeasTestFrame", 50}}) {
    std::unique_ptr<TUserSetting> setting = Saved();
    setting->Name = e.Name;
    setting->MeasMode = e.Type;
    setting->CreationTime = e.Created;
    setting->Comment = "for cells";
    ASSERT_TRUE(UserSettings().SaveUserSetting(setting, false)) << UserSettings().LastError();
  }
  Frame->RedoSettingsList();
  QTreeWidget& view = *Frame->SettingsView;
  EXPECT_EQ(ListedSettings(view), (QStringList{"C newer", "b older", "a oldest"}));
  EXPECT_EQ(view.topLevelItem(0)->toolTip(0), "Setting: \"C newer\"\r\nComment: \r\nfor cells");

  // Moves the controls away from the saved values, so that the 12 checked after the double click
  // proves the load.
  SetStops(false, 3, 2);
  Frame->show();
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame->window()));
  // Row 2 is "a oldest", last by creation time; loading it has to bring it to the top. The
  // rectangle is taken once the window is exposed and the rows are laid out.
  const QRect row = view.visualItemRect(view.topLevelItem(2));
  // A double click is a press and release before the double-click press.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, row.center());
  QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_TRUE(Frame->UseFrameLimit->isChecked());
  EXPECT_EQ(Frame->FrameLimitEdit->Value(), 12);
  EXPECT_EQ(ListedSettings(view), (QStringList{"a oldest", "C newer", "b older"}));

  auto* byName = view.findChild<QAction*>("SortByName");
  ASSERT_NE(byName, nullptr);
  byName->trigger();
  // Comparing by character code would put "C newer" first, as capital C (67) comes before small a
  // (97).
  EXPECT_EQ(ListedSettings(view), (QStringList{"a oldest", "b older", "C newer"}));
}

// Save, overwrite, protect and delete through the frame's button and list menu, the program's
// dialogs replaced by the test's answers.
TEST_F(TUserSettingsFixture, SaveProtectAndDeleteGoThroughTheDialogsAndKeepProtectedSettings) {
  std::array<bool, kUserSettingsCategoryCount> ticked{};
  // The Save hook holds this array by reference, so a category ticked later counts from the next
  // save on.
  ticked[uscChromophore] = true;  // only "Flurophore Selection"
  int offered = -1;
  UserSettingsDialogHooks.Save = [&](TUserSettingsSaveRequest& r) {
    offered = static_cast<int>(r.OldNames.size());
    // The dialog is offered with every category ticked; the hook then narrows the choice.
    EXPECT_TRUE(std::all_of(r.Checked.begin(), r.Checked.end(), [](bool b) { return b; }));
    r.Name = "Cells";
    r.Comment = "first";
    r.Checked = ticked;
    return true;
  };
  bool passOK = false;
  int asked = 0;
  UserSettingsDialogHooks.AskForPass = [&](TUserSetting*) {
    ++asked;
    return passOK;
  };
  UserSettingsDialogHooks.SetPass = [](std::string& p) {
    p = "secret";
    return true;
  };
  std::vector<std::string> prompts;
  int answer = ModalResultOf(mbNo);
  TPromptAnswerScope answers{[&](const TPromptRequest& r) {
    prompts.push_back(r.Text.toStdString());
    // Questions with a Yes button get the current answer, plain messages get OK. Changing answer
    // between clicks thus steers the next question.
    return r.Buttons & mbYes ? answer : ModalResultOf(mbOK);
  }};
  Frame->show();
  QTest::mouseClick(Frame->SaveUserSettings, Qt::LeftButton);
  EXPECT_EQ(offered, 0);
  ASSERT_EQ(UserSettings().Settings().size(), 1u);
  // Borrowed from the store. After the overwrite below, the checks fetch Settings()[0] anew
  // instead of using this pointer.
  TUserSetting* saved = UserSettings().Settings()[0].get();
  std::vector<std::string> elements;
  for (pugi::xml_node e : saved->GetSettingsNode().children()) elements.push_back(e.name());
  EXPECT_EQ(elements, std::vector<std::string>{"Chromophores"});
  EXPECT_EQ(saved->MeasGUIName, Frame->MeasGUIName());

  // The same name again: declined, the stored one stays; accepted, it is replaced.
  ticked[uscMeasurement] = true;
  QTest::mouseClick(Frame->SaveUserSettings, Qt::LeftButton);
  ASSERT_FALSE(prompts.empty());
  EXPECT_EQ(prompts.back(), "There is already a Setting with the name \"Cells\" Overwrite?");
  // The second save has the measurement category ticked as well, so a missing "Measurement"
  // element shows that the first setting is still the stored one.
  EXPECT_FALSE(UserSettings().Settings()[0]->GetSettingsNode().child("Measurement"));
  answer = ModalResultOf(mbYes);
  QTest::mouseClick(Frame->SaveUserSettings, Qt::LeftButton);
  EXPECT_EQ(prompts.back(), "Successfully saved");
  ASSERT_EQ(UserSettings().Settings().size(), 1u);
  EXPECT_TRUE(UserSettings().Settings()[0]->GetSettingsNode().child("Measurement"));

  // Protect, then delete: the password is asked, and a wrong one keeps the setting.
  QTreeWidget& view = *Frame->SettingsView;
  ASSERT_EQ(view.topLevelItemCount(), 1);
  view.setCurrentItem(view.topLevelItem(0));
  view.findChild<QAction*>("Protect1")->trigger();
  EXPECT_TRUE(UserSettings().Settings()[0]->GetHasPassword());
  view.setFocus();
  // The prompt is still answered with Yes here, so it is the refused password alone that keeps the
  // setting.
  QTest::keyClick(&view, Qt::Key_Delete);
  EXPECT_EQ(prompts.back(), "Delete setting \"Cells\"?");
  // One request in all: protecting the setting did not ask for the password, deleting it did.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(UserSettings().Settings().size(), 1u);
  passOK = true;
  view.setCurrentItem(view.topLevelItem(0));
  view.findChild<QAction*>("DeleteUserSettingMenu")->trigger();
  EXPECT_TRUE(UserSettings().Settings().empty());
  EXPECT_EQ(view.topLevelItemCount(), 0);
  // The hooks are shared by the program and refer to locals of this test, so they are emptied
  // before those locals go out of scope.
  UserSettingsDialogHooks = {};
}

}  // namespace
}  // namespace vsk
