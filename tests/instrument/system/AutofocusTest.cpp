// The autofocus follows the objective turret by the names of both lists, and hands the Z axis
// over with the scanners when it is switched.

#include <gtest/gtest.h>

#include "instrument/system/Autofocus.h"
#include "tests/instrument/system/SystemFixture.h"

// After the fixture, whose value types are the library's: the scanners' header values have a
// value type of the same name.
#include "devices/SimulatorScanner.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"

namespace vsk::test {
namespace {

// A small instrument tree is bound to a fake automation library, and the tests compare the writes
// which that library records. The first tests call SetAutofocus, which translates a turret
// position into the autofocus's own objective index by name. The AutofocusSwitch tests call
// EnableAutofocus and ShutDown, where Z passes between scanner and autofocus. In both fixtures the
// library is filled and bound before the tree is loaded, and the writes and errors from loading
// are then cleared, so a test sees only its own. Scanners count Z in metres, the autofocus fields
// in micrometres.
class Autofocus : public SystemTest {
 protected:
  // Sets up a turret at the given position and an autofocus, each with its own list of objective
  // names.
  void LoadBody(int32_t turretPosition) {
    FakeAutomationLibrary& library = FFake.emplace();
    FakeAutoDevice& turret = library.AddDevice("Turret");
    // AddField returns the new field, so the start value can be set on it directly.
    FakeAutomationLibrary::AddField(turret, "Position", vtInt, 0, 2).Int = turretPosition;
    FakeAutomationLibrary::AddNames(turret, "Names", "Position", 0, {"Obj60xW", "Obj100xOil", "Obj20x"});
    FakeAutoDevice& focus = library.AddDevice("AF");
    FakeAutomationLibrary::AddField(focus, "Enabled", vtBool);
    FakeAutomationLibrary::AddField(focus, "Objective", vtInt, 0, 2);
    FakeAutomationLibrary::AddField(focus, "ZSetPoint", vtFloat, -100, 100);
    // The order differs from the turret's on purpose: copying the position number across would
    // select the wrong objective. "Obj20x" is missing here, which gives the case without a match.
    FakeAutomationLibrary::AddNames(focus, "AFNames", "Objective", 0,
                                    {"Obj100xOil", "Obj60xW", "Obj100xAir"});
    library.State().FinishAtOnce = true;
    library.Bind();
    LoadSystem(
        "<TMicBody Name=\"Body\"><TObjective Name=\"Obj\" DBDeviceName=\"Turret\"><TPosition "
        "DBFieldName=\"Position\"/><TAutomationField DBFieldName=\"Names\"/></TObjective>"
        "<TAutofocus Name=\"Focus\" DBDeviceName=\"AF\"><TEnabled DBFieldName=\"Enabled\"/>"
        "<TAutofocusObjective DBFieldName=\"Objective\"/><TAutofocusZSetPoint DBFieldName=\"ZSetPoint\"/>"
        "<TAutomationField DBFieldName=\"AFNames\"/>"
        "</TAutofocus></TMicBody>");
    Sys().ClearError();  // the tree lacks the rest of an instrument
    FFake->State().Writes.clear();
  }
  // Position is the first field element of the turret in the XML above, hence index 0.
  TField* TurretPosition() { return SysDev("Obj").GetFieldByIdx(0); }
  // Turns the recorded writes into text such as "AF/Objective=1". They are copied under the
  // library's lock, and the tests compare the copy.
  std::vector<std::string> Writes() {
    std::vector<std::string> result;
    std::lock_guard lock(FFake->State().Lock);
    for (const FakeAutoWrite& w : FFake->State().Writes)
      result.push_back(w.Device + "/" + w.Field + "=" + w.Value);
    return result;
  }
};

// A turret position and the writes expected after it; an empty list means that the autofocus is
// left alone.
struct FollowCase {
  const char* Name;
  int32_t Turret;
  std::vector<std::string> Writes;
};

class FollowsTheObjective : public Autofocus, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(FollowsTheObjective, ByTheNameInItsOwnList) {
  // LoadBody is a helper, so a fatal failure in it has to be passed on here to stop the test.
  ASSERT_NO_FATAL_FAILURE(LoadBody(GetParam().Turret));
  SetAutofocus(Sys(), TurretPosition());
  EXPECT_EQ(Writes(), GetParam().Writes);
}

// Position 0 is "Obj60xW", which the autofocus lists at index 1, and position 1 is "Obj100xOil",
// listed at index 0. Position 2 is "Obj20x", for which nothing is written.
const FollowCase kFollow[] = {
    {"Water60", 0, {"AF/Objective=1"}},
    {"Oil100", 1, {"AF/Objective=0"}},
    {"NotListedAndNotInTheCatalogue", 2, {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, FollowsTheObjective, ::testing::ValuesIn(kFollow),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Autofocus, IgnoresOtherFieldsAndASystemInError) {
  ASSERT_NO_FATAL_FAILURE(LoadBody(0));
  // Field 0 of the autofocus is its enable field, not the turret's position, so the call does
  // nothing.
  SetAutofocus(Sys(), SysDev("Focus").GetFieldByIdx(0));
  SetAutofocus(Sys(), nullptr);
  // With the turret at 0 the next call would write Objective=1, so the empty list shows that the
  // error alone holds it back.
  Sys().SetError("broken");
  SetAutofocus(Sys(), TurretPosition());
  EXPECT_TRUE(Writes().empty());
}

// A piezo scanner with the settings of the controller's analog input, or without them.
class TestPiezo : public TSimulatorScanner {
 public:
  // The settings start as disabled and channel 1, the opposite of what the switch has to set, so a
  // step left out shows up. Without them the scanner has no analog input to configure.
  explicit TestPiezo(bool analogIn) {
    if (!analogIn) return;
    FConfigParameter->AddBoolParam("EnableAnalogIn", "Enable Analog Input", false, false);
    FConfigParameter->AddIntParam("AnalogInChannel", "Analog Input Channel (0/1)", 1, false);
  }
};

// Records both notifications of a switch: FEvents holds those of the system and FSwitch those of
// the autofocus device.
class AutofocusSwitch : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    FakeAutomationLibrary& library = FFake.emplace();
    FakeAutoDevice& focus = library.AddDevice("AF");
    FakeAutomationLibrary::AddField(focus, "Enabled", vtBool);
    FakeAutomationLibrary::AddField(focus, "Objective", vtInt, 0, 2);
    FakeAutomationLibrary::AddField(focus, "ZSetPoint", vtFloat, -100, 100);
    // The read-back of 2 µm is what the scanner's Z has to move by when the autofocus is switched
    // off.
    FakeAutomationLibrary::AddField(focus, "ZRead", vtFloat, -100, 100).Float = 2;
    // Has no element in the tree loaded below, yet the piezo test expects a write to it.
    FakeAutomationLibrary::AddField(focus, "ScannerInvertZ", vtBool, 0, 1, ftHidden);
    library.State().FinishAtOnce = true;
    library.Bind();
    LoadSystem(
        "<TMicBody Name=\"Body\"><TAutofocus Name=\"Focus\" DBDeviceName=\"AF\"><TEnabled "
        "DBFieldName=\"Enabled\"/><TAutofocusObjective DBFieldName=\"Objective\"/>"
        "<TAutofocusZSetPoint DBFieldName=\"ZSetPoint\"/><TAutofocusZRead DBFieldName=\"ZRead\"/>"
        "</TAutofocus></TMicBody>");
    Sys().ClearError();  // the tree lacks the rest of an instrument
    Sys().OnAutofocusEnabled = [this](bool on) { FEvents.push_back(on); };
    // The cast to a reference throws if the tree built some other class for this element.
    auto& autofocus = dynamic_cast<TAutofocus&>(SysDev("Focus"));
    autofocus.SetHasEnableSwitch(true);
    autofocus.OnEnableSwitch = [this](bool on) { FSwitch.push_back(on); };
    FFake->State().Writes.clear();
  }
  void TearDown() override {
    // The scanners were handed over to code outside the fixture, so they are closed here, before
    // the base class takes its own part down.
    CloseTCSPCAndScanners();
    SystemTest::TearDown();
  }
  // The scanners the start-up would have opened, at these Z positions (m).
  void Scanners(std::unique_ptr<TScanner> piezo, std::unique_ptr<TScanner> galvo, float piezoZ,
                float galvoZ) {
    // Positions are set before ownership moves away, since both pointers are empty afterwards.
    // Either scanner may be null, meaning that the instrument has none of that kind.
    if (piezo) piezo->GoToPos(aiZ, piezoZ);
    if (galvo) galvo->GoToPos(aiZ, galvoZ);
    SetConfocalScanner(std::move(piezo));
    SetGalvoScanner(std::move(galvo));
  }
  // A write that belongs to a transaction gets "@T" at its end, so the tests can tell which ones
  // were grouped.
  std::vector<std::string> Writes() {
    std::vector<std::string> result;
    std::lock_guard lock(FFake->State().Lock);
    for (const FakeAutoWrite& w : FFake->State().Writes)
      result.push_back(w.Field + "=" + w.Value + (w.Transaction != 0 ? "@T" : ""));
    return result;
  }
  static float Z(TScanner* scanner) {
    float z = -1;
    EXPECT_TRUE(scanner->GetPos(aiZ, z));
    return z;
  }
  std::vector<bool> FEvents;
  std::vector<bool> FSwitch;
};

TEST_F(AutofocusSwitch, NeedsAutofocusAndScanner) {
  std::string msg;
  // The tree has an autofocus but no scanner was set. Further down the children are removed as
  // well, and then the missing autofocus is reported first.
  EXPECT_FALSE(Sys().EnableAutofocus(true, msg));
  EXPECT_EQ(msg, "No scanner found.");
  Sys().SetError("broken");
  Sys().ClearChilds();
  EXPECT_FALSE(Sys().EnableAutofocus(false, msg));
  EXPECT_EQ(msg, "No autofocus found.");
  // A request refused at these checks notifies nobody.
  EXPECT_TRUE(FEvents.empty());
}

TEST_F(AutofocusSwitch, WithTheGalvoScannerItTakesItsOwnSetPoint) {
  Scanners(nullptr, std::make_unique<TSimulatorScanner>(), 0, 1e-6f);
  // An old text shows that success empties the message.
  std::string msg = "stale";
  ASSERT_TRUE(Sys().EnableAutofocus(true, msg)) << msg;
  EXPECT_EQ(msg, "");
  // The set point is zeroed before the autofocus is enabled, and both writes go in a transaction.
  EXPECT_EQ(Writes(), (std::vector<std::string>{"ZSetPoint=0.000000@T", "Enabled=True@T"}));
  // Enabling again changes nothing.
  FFake->State().Writes.clear();
  EXPECT_TRUE(Sys().EnableAutofocus(true, msg));
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(FEvents, std::vector<bool>{true});

  // Off: the scanner's Z moves by the autofocus's read-back of 2 µm, the set point goes back to 0.
  ASSERT_TRUE(Sys().EnableAutofocus(false, msg));
  // The order is reversed for switching off: first disable, then reset the set point, both outside
  // a transaction.
  EXPECT_EQ(Writes(), (std::vector<std::string>{"Enabled=False", "ZSetPoint=0.000000"}));
  // The scanner stood at 1 µm and the autofocus read 2 µm, so Z ends at 3 µm and the focus passes
  // back to the scanner.
  EXPECT_NEAR(Z(GalvoScanner()), 3e-6f, 1e-9f);
  EXPECT_EQ(FEvents, (std::vector<bool>{true, false}));
  // Over the whole sequence the device's callback hears "off" twice while the system's event
  // reports it once, so a handler of the callback has to accept a repeat.
  EXPECT_EQ(FSwitch, (std::vector<bool>{true, false, false}));
}

TEST_F(AutofocusSwitch, WithThePiezoScannerItTakesTheAnalogInput) {
  // Both scanners are present and the piezo is the one used: the set point expected below is its 5
  // µm, not the galvo's 0.
  Scanners(std::make_unique<TestPiezo>(true), std::make_unique<TSimulatorScanner>(), 5e-6f, 0);
  std::string msg;
  ASSERT_TRUE(Sys().EnableAutofocus(true, msg)) << msg;
  // The simulated scanner inverts Z: the autofocus is told so, then takes the Z position (µm).
  ASSERT_EQ(Writes().size(), 3u);
  EXPECT_EQ(Writes()[0], "ScannerInvertZ=True");
  ASSERT_EQ(Writes()[1].substr(0, 10), "ZSetPoint=");
  // 5e-6 m becomes 5.0 µm. The number is compared with a tolerance, as it went through float and
  // text.
  EXPECT_NEAR(std::stod(Writes()[1].substr(10)), 5.0, 1e-4);
  EXPECT_EQ(Writes()[2], "Enabled=True@T");
  TConfigParameter& piezo = ConfocalScanner()->ConfigParameter();
  EXPECT_EQ(piezo.GetIntValue("AnalogInChannel", -1), 0);
  // The fallback is the opposite of the expected value here and after switching off, so a missing
  // parameter cannot pass for a correct one.
  EXPECT_TRUE(piezo.GetBoolValue("EnableAnalogIn", false));

  ASSERT_TRUE(Sys().EnableAutofocus(false, msg));
  EXPECT_FALSE(piezo.GetBoolValue("EnableAnalogIn", true));
  EXPECT_EQ(FEvents, (std::vector<bool>{true, false}));
}

TEST_F(AutofocusSwitch, APiezoWithoutAnalogInputRefuses) {
  Scanners(std::make_unique<TestPiezo>(false), nullptr, 5e-6f, 0);
  std::string msg;
  EXPECT_FALSE(Sys().EnableAutofocus(true, msg));
  EXPECT_EQ(msg, "Could not set PI scanner analog in channel.");
  // A failure at this stage, unlike a missing scanner, is announced as "off" to both listeners, so
  // that a display which already shows "on" can return.
  EXPECT_EQ(FEvents, std::vector<bool>{false});
  EXPECT_EQ(FSwitch, std::vector<bool>{false});
  const std::vector<std::string> writes = Writes();
  // Other writes may have happened before the refusal; what counts is that the autofocus was never
  // enabled.
  EXPECT_EQ(std::count(writes.begin(), writes.end(), "Enabled=True@T"), 0);
}

TEST_F(AutofocusSwitch, TheShutDownSwitchesItOffOrSaysWhyNot) {
  // Points the data folder at the temporary one for this test. The cached path is cleared now so
  // that the change takes effect, and again after the last shut-down so that it does not linger.
  ScopedEnv folder("VESKARON_DATA", FFolder.Path().c_str());
  ClearDataFolderCache();
  // Without a scanner the autofocus cannot be switched off. The shut-down passes the reason on to
  // the user, exactly once.
  FDVAI->ShutDown();
  EXPECT_EQ(
      std::count(FUI.Messages.begin(), FUI.Messages.end(), "Could not disable autofocus: No scanner found."),
      1);

  Scanners(nullptr, std::make_unique<TSimulatorScanner>(), 0, 0);
  FUI.Messages.clear();
  FFake->State().Writes.clear();
  FDVAI->ShutDown();
  ClearDataFolderCache();
  EXPECT_TRUE(FUI.Messages.empty());
  const std::vector<std::string> writes = Writes();
  ASSERT_FALSE(writes.empty());
  // Disabling comes before any other write of the shut-down, even though the autofocus was never
  // enabled here.
  EXPECT_EQ(writes.front(), "Enabled=False");
  // One event from two shut-downs: the first, which failed for lack of a scanner, sent none.
  EXPECT_EQ(FEvents, std::vector<bool>{false});
}

}  // namespace
}  // namespace vsk::test
