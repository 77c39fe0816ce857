// The frame's stop conditions and image size kept in the GUI settings store and carried by a
// named user setting: what a setting holds comes back, what it lacks stays, and nothing loads
// while a run goes on.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMessageBox>
#include <QTest>

#include "app/UserSettings.h"
#include "foundation/gui/ParamEdit.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"
#include "tests/ui/measurement/gui/MeasTestFrame.h"

namespace vsk {
namespace {

class TRunningTestFrame : public test::TMeasTestFrame {
 public:
  using TMeasTestFrame::TMeasTestFrame;
  bool IsMeasurementRunning() const override { return Running; }
  bool Running = false;
};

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
    Host.reset();
    UserSettings().Clear();
    FreeSettingsManager();
    ClearDataFolderCache();
  }
  // The frame's measurement category as the "Measurement" element of a new setting.
  std::unique_ptr<TUserSetting> Saved() {
    auto setting = TUserSettingsStore::NewUserSetting("S1", Frame->ClassName());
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
  test::ScopedEnv Data{"VESKARON_DATA", Folder.Path().c_str()};
  std::unique_ptr<QWidget> Host;
  TRunningTestFrame* Frame = nullptr;
};

TEST_F(TUserSettingsFixture, AUserSettingBringsBackTheStopConditionsAndWhatItLacksStays) {
  ASSERT_EQ(Frame->SettingsList(uscMeasurement).size(), 14u);
  ASSERT_EQ(Frame->SettingsList(uscGUISetting).size(), 1u);
  SetStops(true, 12, 7.5);
  std::unique_ptr<TUserSetting> setting = Saved();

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
  for (const pugi::xpath_node& n : element.select_nodes(".//*[@name='FrameLimit']"))
    removed = n.node().parent().remove_child(n.node()) || removed;
  ASSERT_TRUE(removed) << "the store's layout names each setting";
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
  EXPECT_EQ(UserSettings().LastUsedTimes()->GetDateTime(setting->GUID()), 0);
}

// Only the fluorophores: speed, size and stop conditions stay as they are; a device status in
// a file is not written to the instrument.
TEST_F(TUserSettingsFixture, ASettingWithoutMeasurementElementLeavesTheStopConditions) {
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

}  // namespace
}  // namespace vsk
