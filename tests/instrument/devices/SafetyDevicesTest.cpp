// The laser-safety classes: the texts of interlock events and water-monitor bits, the safety
// mode with its access-code dialog, the key switch, and the lookups of the control container.

#include <gtest/gtest.h>

#include "instrument/devices/SafetyDevices.h"
#include "instrument/startup/SecureBusMasterThread.h"
#include "tests/instrument/AccessCodesFixture.h"
#include "tests/instrument/devices/DeviceClassFixture.h"

namespace vsk::test {
namespace {

// Checks what the user is told when the laser-safety state changes and what is sent to the device
// when the mode is switched. InterlockEventText is tested as a plain function of mode, new mask
// and previous mask, with one InterlockCase per test. The other tests load a small tree on a fake
// library, hand change messages or values straight to its fields and compare the resulting texts.
// The access-code tests add the keep-alive thread, which has to exist before the mode is set, and
// compare the value written, the mode the thread records and the message shown.
struct InterlockCase {
  const char* Name;
  int32_t Mode;
  int32_t Flags;
  // The mask of the previous event. With Flags 0 it decides the text: in mode 0 a previous 0x40000
  // gives kTextActivated, a previous 0x8 gives kTextSafe.
  int32_t Last;
  const char* Text;  // null: not announced
};

// A bit can be announced in one mode and silent in another: 0x100 has a text in mode 0 and none in
// mode 2. With several bits set one text wins, so 0x9 gives the text of 0x8. In the row with
// 0xC0000000 the two top bits do not count as an open interlock, and the return from 0x800 is
// reported as safe. The cast is needed because that value exceeds the int32_t range and would be a
// narrowing error inside the braces.
const InterlockCase kInterlockCases[] = {
    {"LCULid", 0, 0x8, 0, kTextLCULid},
    {"LCULidBeforeMOULid", 0, 0x9, 0, kTextLCULid},
    {"MOULid", 0, 0x4, 0, kTextMOULid},
    {"Column", 0, 0x100, 0, kTextColumn},
    {"SidePort", 0, 0x200, 0, kTextSidePort},
    {"ExternalInput", 0, 0x20000, 0, kTextExternal},
    {"LaserShutter", 0, 0x400, 0, kTextShutter},
    {"KeySwitch", 0, 0x40000, 0, kTextDeactivated},
    {"ExitPort", 0, 0x800, 0, kTextExitPort},
    {"LaserDriverNodeOnly", 0, 0x1000, 0, nullptr},
    {"BackAfterKeySwitch", 0, 0, 0x40000, kTextActivated},
    {"BackAfterLid", 0, 0, 0x8, kTextSafe},
    {"MaintenanceSidePort", 1, 0x200, 0, kTextSidePort},
    {"MaintenanceLidSilent", 1, 0x1, 0, nullptr},
    {"MaintenanceKeySwitchSilent", 1, 0x40000, 0, nullptr},
    {"MaintenanceExitPort", 1, 0x800, 0, kTextExitPort},
    {"MaintenanceBackAfterShutter", 1, 0, 0x20, kTextSafe},
    {"MaintenanceTopBitsOnly", 1, static_cast<int32_t>(0xC0000000U), 0x800, kTextSafe},
    {"MaintenanceBackAfterLid", 1, 0, 0x1, nullptr},
    {"LaserMaintenanceExternal", 2, 0x10000, 0, kTextExternal},
    {"LaserMaintenanceKeySwitch", 2, 0x40000, 0, kTextDeactivated},
    {"LaserMaintenanceColumnSilent", 2, 0x100, 0, nullptr},
    {"LaserMaintenanceBackAfterExternal", 2, 0, 0x20000, kTextSafe},
    {"UnknownMode", 3, 0x8, 0, nullptr},
};

class InterlockTexts : public ::testing::TestWithParam<InterlockCase> {};

TEST_P(InterlockTexts, AreThoseOfTheModeAndMask) {
  const InterlockCase& c = GetParam();
  const std::optional<std::string> text = InterlockEventText(c.Mode, c.Flags, c.Last);
  // A null Text demands an empty optional, which is not the same as an empty string. The *text in
  // the failure message is evaluated only when the expectation fails, that is when the optional
  // holds a value.
  if (c.Text == nullptr)
    EXPECT_FALSE(text.has_value()) << *text;
  else
    EXPECT_EQ(text.value_or("<none>"), c.Text);
}

// GoogleTest builds the test names from Name, so a new row needs a unique one made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, InterlockTexts, ::testing::ValuesIn(kInterlockCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A bus master and a water monitor on the fake library.
class SafetyTest : public DeviceClassTest {
 protected:
  // The devices and fields are described first, then the library is bound and the registry read,
  // and last comes the tree, whose elements refer to them through DBDeviceName and DBFieldName.
  // Call this through ASSERT_NO_FATAL_FAILURE: a failed ASSERT inside returns from this method
  // alone, and the test would run on without its tree.
  void LoadMaster() {
    FakeAutoDevice& master = FLibrary.AddDevice("SecureBusMaster");
    for (const char* field : {"SafetyMode", "NodeErrorMask", "CombiEventMask", "KeySwitch", "NodeExistMask"})
      FakeAutomationLibrary::AddField(master, field, vtInt, 0, 0x7FFFFFFF);
    FakeAutoDevice& water = FLibrary.AddDevice("Watermonitor");
    // The upper limit 3 leaves room for both error bits, 1 and 2, at once.
    FakeAutomationLibrary::AddField(water, "Error", vtInt, 0, 3);
    FLibrary.State().FinishAtOnce = true;
    FLibrary.Bind();
    ASSERT_NO_FATAL_FAILURE(ReadRegistry());
    Load(
        "<TMicControl Name='Control'>"
        "<TSecureBusMaster Name='Master' DBDeviceName='SecureBusMaster'>"
        "<TSafetyMode DBFieldName='SafetyMode'/><TNodeErrorMask DBFieldName='NodeErrorMask'/>"
        "<TCombiEventMask DBFieldName='CombiEventMask'/><TKeySwitch DBFieldName='KeySwitch'/>"
        "</TSecureBusMaster>"
        "<TWatermonitor Name='Water' DBDeviceName='Watermonitor'><TWaterError "
        "DBFieldName='Error'/></TWatermonitor>"
        "</TMicControl>");
  }
  TSecureBusMaster& Master() { return DevAs<TSecureBusMaster>("Master"); }
  // Changes the value in the fake device without sending a message to the device objects, so it
  // takes effect when the code under test next reads the device. A name that matches nothing
  // changes nothing and reports no failure.
  void SetDeviceInt(const std::string& device, const std::string& field, int32_t value) {
    std::lock_guard lock(FLibrary.State().Lock);
    for (FakeAutoDevice& d : FLibrary.State().Devices)
      if (d.Descriptor.Name == device)
        for (FakeAutoField& f : d.Fields)
          if (f.Descriptor.Name == field) f.Int = value;
  }
  // Hands the mask to the field object in a direct call, so the feed can be checked on the next
  // line. The temporary message lives until the end of the statement, which covers the use of its
  // Rec.
  void Event(int32_t flags) {
    Master().GetCombiEventMask()->SetMessage(
        ChangeMessage<int32_t>("SecureBusMaster", "CombiEventMask", flags, -1)->Rec);
  }
  std::vector<std::string> Laser() const { return TextsOf(FFeed, kMsgLaserSafety); }

  FakeAutomationLibrary FLibrary;
};

TEST_F(SafetyTest, InterlockEventsReachTheUserUnderOneIdentifier) {
  ASSERT_NO_FATAL_FAILURE(LoadMaster());
  ASSERT_NE(Master().GetCombiEventMask(), nullptr);
  Event(0);  // stays 0: nothing
  EXPECT_TRUE(FFeed.Messages.empty());
  Event(0x8);
  Event(0x8);  // a repeated mask repeats its text
  Event(0);
  // The first Event(0) followed a mask of 0 and gave no text; this last one followed 0x8 and gives
  // the safe text.
  EXPECT_EQ(Laser(), (std::vector<std::string>{kTextLCULid, kTextLCULid, kTextSafe}));
  EXPECT_EQ(Master().GetCombiEventMask()->LastCombiMask(), 0);
}

TEST_F(SafetyTest, UnannouncedChangeRemovesTheMessage) {
  ASSERT_NO_FATAL_FAILURE(LoadMaster());
  Master().GetSafetyMode()->SetFValue(int64_t{1});
  Event(0x200);
  // The previous mask is 0x200, so this is a change, and in mode 1 the bit 0x1 has no text.
  Event(0x1);  // not announced in maintenance; the mask changed, so the message goes
  ASSERT_EQ(FFeed.Messages.size(), 2U);
  EXPECT_EQ(FFeed.Messages[0].Text, kTextSidePort);
  // Removal is itself a message: an empty text of type hmtNone shown for 0.1 seconds.
  EXPECT_EQ(FFeed.Messages[1].Text, "");
  EXPECT_EQ(FFeed.Messages[1].Type, hmtNone);
  EXPECT_FLOAT_EQ(FFeed.Messages[1].Seconds, 0.1F);
}

TEST_F(SafetyTest, NodeErrorShowsTheMalfunctionUntilItClears) {
  ASSERT_NO_FATAL_FAILURE(LoadMaster());
  Master().GetSafetyMode()->SetFValue(int64_t{1});
  // The error mask is set in the device before the event, because no message announces it; it is
  // picked up while the event is handled.
  SetDeviceInt("SecureBusMaster", "NodeErrorMask", 1);
  Event(0x1);
  SetDeviceInt("SecureBusMaster", "NodeErrorMask", 0);
  // The mask 0x8 would give the lid text in mode 0. Here the error mask going from 1 back to 0
  // decides, and the safe text is expected.
  Event(0x8);
  EXPECT_EQ(Laser(), (std::vector<std::string>{kTextMalfunction, kTextSafe}));
  EXPECT_EQ(Master().GetCombiEventMask()->LastErrorMask(), 0);
}

TEST_F(SafetyTest, KeySwitchSpeaksOutsideMaintenanceWithoutLaser) {
  ASSERT_NO_FATAL_FAILURE(LoadMaster());
  TKeySwitch* key = Master().GetKeySwitch();
  ASSERT_NE(key, nullptr);
  // The field counts the other way round from the event mask: KeySwitch 1 means activated, whereas
  // a set bit 0x40000 in the mask means deactivated.
  key->SetMessage(ChangeMessage<int32_t>("SecureBusMaster", "KeySwitch", 1, -1)->Rec);
  key->SetMessage(ChangeMessage<int32_t>("SecureBusMaster", "KeySwitch", 0, -1)->Rec);
  Master().GetSafetyMode()->SetFValue(int64_t{1});
  // In mode 1 the same message as the first adds no text, so the list below ends after two
  // entries.
  key->SetMessage(ChangeMessage<int32_t>("SecureBusMaster", "KeySwitch", 1, -1)->Rec);
  EXPECT_EQ(Laser(), (std::vector<std::string>{kTextActivated, kTextDeactivated}));
}

TEST_F(SafetyTest, WaterMonitorNamesItsErrorBits) {
  ASSERT_NO_FATAL_FAILURE(LoadMaster());
  auto* control = dynamic_cast<TMicControl*>(FRoot->GetContainerByIdx(0));
  ASSERT_NE(control, nullptr);
  TWatermonitor* water = control->GetWatermonitor();
  // The lookup must return the very object of the tree, hence the comparison of addresses.
  ASSERT_EQ(water, &Dev("Water"));
  EXPECT_EQ(control->GetSecureBusMaster(), &Master());
  // Texts are joined from the lowest bit upwards, and each ends with its own line break: 3 gives
  // the temperature line and then the flow line.
  const std::pair<int64_t, std::string> cases[] = {
      {0, ""},
      {1, "Water temperature too high\r\n"},
      {2, "Water flow too low\r\n"},
      {3, "Water temperature too high\r\nWater flow too low\r\n"},
  };
  for (const auto& [bits, text] : cases) {
    water->GetWaterError()->SetFValue(bits);
    EXPECT_EQ(water->GetWaterErrorText(), text) << bits;
  }
}

// The access-code dialog of the maintenance mode with laser.
struct CodeCase {
  const char* Name;
  std::optional<std::string> Typed;  // empty: the dialog was cancelled
  int32_t Sent;                      // the mode the device and the keep-alive thread get
  bool Invalid;                      // "Invalid password" shown
  const char* Maintenance;           // message 5010
};

// Adding WithParamInterface to the fixture lets TEST_P and TEST_F share it. GetParam may be called
// in the TEST_P body only, since a TEST_F has no parameter.
class AccessCodeDialog : public SafetyTest, public ::testing::WithParamInterface<CodeCase> {
 protected:
  void SetUp() override {
    SafetyTest::SetUp();
    CreateSecureBusMasterThread();
  }
  // Runs in the reverse order of SetUp, so the thread is gone before the base fixture is taken
  // down.
  void TearDown() override {
    FreeSecureBusMasterThread();
    SafetyTest::TearDown();
  }
  AccessCodesInstalled FCodes;
};

TEST_P(AccessCodeDialog, GrantsLasersOnlyForAConfirmedValidCode) {
  const CodeCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(LoadMaster());
  // The answer has to be in place before the mode is set, because the dialog is asked for during
  // SetValue.
  FUI.TypedCode = c.Typed;
  Master().GetSafetyMode()->SetValue(int64_t{2}, 0);
  EXPECT_EQ(FUI.CodeDialogs, 1);
  // Comparing the whole list also proves that there was a single write: a refused code sends 1
  // straight away, not 2 followed by 1.
  EXPECT_EQ(WritesOf(FLibrary, "SafetyMode"), std::vector<std::string>{std::to_string(c.Sent)});
  EXPECT_EQ(SecureBusMasterThread()->SafetyMode(), c.Sent);
  EXPECT_EQ(FUI.Warnings.size(), c.Invalid ? 1U : 0U);
  if (c.Invalid) {
    EXPECT_EQ(FUI.Warnings[0], "Invalid password. Lasers remain deactivated.");
  }
  EXPECT_EQ(TextsOf(FFeed, kMsgMaintenanceMode), std::vector<std::string>{c.Maintenance});
  EXPECT_EQ(FCodes.Pauses > 0, c.Invalid);  // a wrong code costs the pause
}

// A wrong code and a cancelled dialog both end in mode 1 with the lasers off; the warning and the
// pause belong to the wrong code alone.
INSTANTIATE_TEST_SUITE_P(Cases, AccessCodeDialog,
                         ::testing::Values(CodeCase{"UserCode", kTestUserCode, 2, false,
                                                    "Maintenance mode activated: lasers activated."},
                                           CodeCase{"SupportCode", kTestSupportCode, 2, false,
                                                    "Maintenance mode activated: lasers activated."},
                                           CodeCase{"WrongCode", std::string("tuser124"), 1, true,
                                                    "Maintenance mode activated: lasers deactivated."},
                                           CodeCase{"Cancelled", std::nullopt, 1, false,
                                                    "Maintenance mode activated: lasers deactivated."}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(AccessCodeDialog, ModesWithoutCodeAndReportedModes) {
  ASSERT_NO_FATAL_FAILURE(LoadMaster());
  TSafetyMode* mode = Master().GetSafetyMode();
  mode->SetValue(int64_t{1}, 0);
  EXPECT_EQ(SecureBusMasterThread()->SafetyMode(), 1);
  // Leaving maintenance sends an empty text under the same identifier, which is the second entry
  // expected below.
  mode->SetValue(int64_t{0}, 0);
  EXPECT_EQ(SecureBusMasterThread()->SafetyMode(), 0);
  EXPECT_EQ(FUI.CodeDialogs, 0);
  EXPECT_EQ(TextsOf(FFeed, kMsgMaintenanceMode),
            (std::vector<std::string>{"Maintenance mode activated: lasers deactivated.", ""}));
  // The device reports 2: without a code the thread records at most 1.
  mode->SetMessage(ChangeMessage<int32_t>("SecureBusMaster", "SafetyMode", 2, -1)->Rec);
  EXPECT_EQ(SecureBusMasterThread()->SafetyMode(), 1);
}

TEST_F(AccessCodeDialog, NothingHappensOutsideTheSystemTree) {
  ASSERT_NO_FATAL_FAILURE(LoadMaster());
  FInstrument.InTree = false;
  // The code is a valid one, so the missing dialog and write come from InTree and not from a
  // refused code.
  FUI.TypedCode = kTestUserCode;
  Master().GetSafetyMode()->SetValue(int64_t{2}, 0);
  EXPECT_EQ(FUI.CodeDialogs, 0);
  EXPECT_TRUE(WritesOf(FLibrary, "SafetyMode").empty());
  EXPECT_EQ(SecureBusMasterThread()->SafetyMode(), 0);
}

TEST_F(AccessCodeDialog, HeartbeatLossWarnsThroughTheMaster) {
  ASSERT_NO_FATAL_FAILURE(LoadMaster());
  ASSERT_TRUE(SecureBusMasterThread()->OnHeartbeatMsg);
  // Called directly, so the test does not have to wait for a heartbeat to time out.
  SecureBusMasterThread()->DeviceDidnotSentHeartbeat();
  EXPECT_EQ(Laser(), std::vector<std::string>{kTextMalfunction});
}

}  // namespace
}  // namespace vsk::test
