// The sample stage's refusals of homing and control pad, the autofocus switched off by its
// device, the tube lens governed by an iris, and the external laser's synchronisation notes.

#include <gtest/gtest.h>

#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/StageDevices.h"
#include "tests/instrument/devices/DeviceClassFixture.h"

namespace vsk::test {
namespace {

// Checks what the stage, autofocus, tube lens and external laser do when a request is refused or
// the device acts by itself. LoadStage builds the fake devices in a chosen starting state, and a
// test then sets a field or hands it a change message. The outcome is read in three places: the
// writes the library received, the warnings or feed texts for the user, and the calls recorded by
// FInstrument. The laser tests need no library.
class StageTest : public DeviceClassTest {
 protected:
  // The two arguments become starting values of the fake stage, so they must be chosen before the
  // tree is loaded. Call it once per test, as each call adds the same devices again.
  void LoadStage(bool joystick, int32_t operationMode) {
    FakeAutoDevice& stage = FLibrary.AddDevice("SampleStage");
    FakeAutomationLibrary::AddField(stage, "X", vtInt, -100, 100);
    FakeAutomationLibrary::AddField(stage, "Y", vtInt, -100, 100);
    FakeAutomationLibrary::AddField(stage, "InitCenter", vtBool);
    // AddField returns the new field, so its starting value can be set in the same statement.
    FakeAutomationLibrary::AddField(stage, "JoystickMode", vtBool).Bool = joystick;
    FakeAutomationLibrary::AddField(stage, "OperationMode", vtInt, 0, 4).Int = operationMode;
    FakeAutoDevice& af = FLibrary.AddDevice("Autofocus");
    FakeAutomationLibrary::AddField(af, "Enabled", vtBool);
    FakeAutomationLibrary::AddField(af, "Objective", vtInt, 0, 3);
    FakeAutomationLibrary::AddField(af, "ZSet", vtFloat, 0, 3);
    // Out of range from the start; this matches the explanation expected when the device switches
    // the autofocus off.
    FakeAutomationLibrary::AddField(af, "OutOfRange", vtBool).Bool = true;
    FLibrary.State().FinishAtOnce = true;
    FLibrary.Bind();
    ASSERT_NO_FATAL_FAILURE(ReadRegistry());
    Load(
        "<TSampleStage Name='Stage' DBDeviceName='SampleStage'><TPositionX DBFieldName='X'/>"
        "<TPositionY DBFieldName='Y'/><TSampleStageInitCenter DBFieldName='InitCenter'/>"
        "<TSampleStageJoystickMode DBFieldName='JoystickMode'/>"
        "<TSampleStageOperationMode DBFieldName='OperationMode'/></TSampleStage>"
        "<TAutofocus Name='AF' DBDeviceName='Autofocus'><TEnabled DBFieldName='Enabled'/>"
        "<TAutofocusObjective DBFieldName='Objective'/><TAutofocusZSetPoint DBFieldName='ZSet'/>"
        "<TAutofocusOutOfRange DBFieldName='OutOfRange'/></TAutofocus>"
        "<TAutofocus Name='AFBroken' DBDeviceName='Autofocus'><TEnabled DBFieldName='Enabled'/>"
        "<TAutofocusObjective DBFieldName='Objective'/></TAutofocus>");
  }
  TSampleStage& Stage() { return DevAs<TSampleStage>("Stage"); }
  FakeAutomationLibrary FLibrary;
};

TEST_F(StageTest, HomingIsRefusedWhileTheControlPadIsOn) {
  ASSERT_NO_FATAL_FAILURE(LoadStage(true, 2));
  // The stage is in mode 2, so the control pad alone is the reason for the refusal.
  Stage().GetSampleStageInitCenter()->SetValue(true, 0);
  EXPECT_TRUE(WritesOf(FLibrary, "InitCenter").empty());
  EXPECT_EQ(FUI.Warnings, std::vector<std::string>{
                              "Operation \"Init Center\" not possible. Deactivate control pad first."});
  EXPECT_EQ(FieldNumber(Stage().GetSampleStageInitCenter()), 0);  // the device's value again
  Stage().GetSampleStageInitCenter()->SetValue(false, 0);
  EXPECT_TRUE(WritesOf(FLibrary, "InitCenter").empty());  // False is never sent
}

TEST_F(StageTest, HomingIsSentWithTheControlPadOff) {
  ASSERT_NO_FATAL_FAILURE(LoadStage(false, 2));
  Stage().GetSampleStageInitCenter()->SetValue(true, 0);
  // The same call as in the refused case; the control pad being off is the one difference.
  EXPECT_EQ(WritesOf(FLibrary, "InitCenter"), std::vector<std::string>{"True"});
}

// The pair holds the operation mode and whether switching the control pad on is sent.
class ControlPad : public StageTest, public ::testing::WithParamInterface<std::pair<int32_t, bool>> {};

TEST_P(ControlPad, NeedsAnInitialisedStage) {
  const auto [mode, sent] = GetParam();
  ASSERT_NO_FATAL_FAILURE(LoadStage(false, mode));
  Stage().GetSampleStageJoystickMode()->SetValue(true, 0);
  EXPECT_EQ(WritesOf(FLibrary, "JoystickMode").size(), sent ? 1U : 0U);
  // After a refusal the field reads 0 again, so the object shows the state of the device and not
  // the wish of the user.
  EXPECT_EQ(FieldNumber(Stage().GetSampleStageJoystickMode()) != 0, sent);
  EXPECT_EQ(FUI.Warnings.size(), sent ? 0U : 1U);
  if (!sent) {
    EXPECT_EQ(FUI.Warnings[0], "Enabling control pad not possible. Try initializing the sample stage first.");
  }
}

// Mode 2 is accepted; 0 and 3 lie on either side of it, so a test for "greater than" or "less
// than" would not pass. The mode number gives the test name, for example Mode3.
INSTANTIATE_TEST_SUITE_P(OperationModes, ControlPad,
                         ::testing::Values(std::pair{3, false}, std::pair{2, true}, std::pair{0, false}),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.first); });

TEST_F(StageTest, AutofocusNeedsObjectiveAndSetPointFields) {
  ASSERT_NO_FATAL_FAILURE(LoadStage(false, 2));
  EXPECT_FALSE(Dev("AF").HasError());
  // AFBroken has Enabled and Objective but no set point. The fake device offers that field, so the
  // error comes from the tree.
  EXPECT_TRUE(Dev("AFBroken").HasError());
  EXPECT_EQ(Dev("AFBroken").ErrorString(), "XML\r\nField\r\nmissing");
}

TEST_F(StageTest, AutofocusSwitchedOffByTheDeviceIsSwitchedOffAndExplained) {
  ASSERT_NO_FATAL_FAILURE(LoadStage(false, 2));
  auto& af = DevAs<TAutofocus>("AF");
  TEnabled* enabled = af.GetEnabled();
  // Without the "Turn on" switch checked the device's switch-off is ignored.
  enabled->SetMessage(ChangeMessage<bool>("Autofocus", "Enabled", false, -1)->Rec);
  EXPECT_TRUE(FInstrument.AutofocusCalls.empty());
  af.SetHasEnableSwitch(true);
  // Stands for the user's switch and is recorded as the call true; the device's message that
  // follows adds the false.
  af.OnChangeAutofocusEnable(true);
  enabled->SetMessage(ChangeMessage<bool>("Autofocus", "Enabled", false, -1)->Rec);
  EXPECT_EQ(FInstrument.AutofocusCalls, (std::vector<bool>{true, false}));
  EXPECT_EQ(
      TextsOf(FFeed, kMsgAutofocusAndSync),
      std::vector<std::string>{"Autofocus out of PID feedback range. Device was disabled automatically."});
  // The switch itself must follow, or it would still show an autofocus that is off as on.
  EXPECT_FALSE(af.EnableSwitch());
}

TEST_F(StageTest, TubeLensHasNoOptimalPositionWhileAnIrisGovernsIt) {
  FakeAutoDevice& lens = FLibrary.AddDevice("TubeLens");
  FakeAutomationLibrary::AddField(lens, "Position", vtFloat, 0, 10);
  FakeAutomationLibrary::AddField(lens, "Optimal", vtFloat, 0, 10);
  FLibrary.Bind();
  ASSERT_NO_FATAL_FAILURE(ReadRegistry());
  Load(
      "<TTubeLens Name='Lens' DBDeviceName='TubeLens'><TPosition DBFieldName='Position'/>"
      "<TOptimalPosition DBFieldName='Optimal'/></TTubeLens>");
  auto& lensDevice = DevAs<TTubeLens>("Lens");
  EXPECT_NE(lensDevice.GetOptimalPosition(), nullptr);
  // Set after the first lookup, which shows that the iris is asked for at each call: the field
  // still exists, yet the getter now returns null.
  FInstrument.Iris = true;
  EXPECT_EQ(lensDevice.GetOptimalPosition(), nullptr);
}

TEST_F(StageTest, ExternalLaserNotesAMissingSynchronisation) {
  Load("<TCustomLaserContainer Name='Ext'><TCustomLaser Name='Laser'/></TCustomLaserContainer>");
  auto& laser = DevAs<TCustomLaser>("Laser");
  // Both flags are false, so both notes are due. They have to be set before SetEnabled, which
  // sends the notes.
  FInstrument.Sync = std::pair{false, false};
  laser.SetEnabled(true);
  EXPECT_TRUE(laser.Enabled());
  // The second text replaces the first under the same identifier.
  EXPECT_EQ(
      TextsOf(FFeed, kMsgAutofocusAndSync),
      (std::vector<std::string>{"External laser was enabled but Morvi2 is not set to ExternSync.",
                                "External laser was enabled but Morvi2 is not synchronized to the external "
                                "trigger."}));
  // Enabling the laser also makes one tube lens call, even with the synchronisation missing.
  EXPECT_EQ(FInstrument.TubeLensCalls, 1);
}

// Needs no tree and no library, hence a plain TEST without the fixture.
TEST(ExternalLaserRecords, PowerEntriesMatchTheirSetting) {
  TPowerMaxEntry cw{1.0, true, 50, 40000000, 100};
  EXPECT_TRUE(cw.IsMatching(true, 50, 123, 100));  // the rate does not count in CW operation
  // Power, rate and the last value are those of the entry; the CW flag alone prevents the match.
  EXPECT_FALSE(cw.IsMatching(false, 50, 40000000, 100));
  TPowerMaxEntry pulsed{1.0, false, 50, 40000000, 100};
  // The factor shifts 50 by about 5e-12, far more than the spacing of doubles there, so an exact
  // comparison would fail and a tolerance is needed.
  EXPECT_TRUE(pulsed.IsMatching(false, 50 * (1 + 1e-13), 40000000, 100));
  // In pulsed operation half the rate is another setting, unlike in the CW case above.
  EXPECT_FALSE(pulsed.IsMatching(false, 50, 20000000, 100));
}

}  // namespace
}  // namespace vsk::test
