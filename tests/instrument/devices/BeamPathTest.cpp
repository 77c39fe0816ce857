// The beam path: switch clicks as the library sees them (slip mirror, side port closing every
// shutter in one transaction first, lamp), the pinhole LED shielding overlapping filter-wheel
// moves, tube lens and pinhole following the irises, the laser paths that shutters and mirrors
// hide, the calibrated factors, and the major dichroic's alignment check.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserHeadList.h"
#include "tests/instrument/devices/BeamPathFixture.h"

namespace vsk {
namespace {

using test::BeamPathTest;
using test::FakeAutoDevice;
using test::FakeAutomationLibrary;
using test::NextSystemState;
using test::RecordingFeed;
using test::RecordingUI;
using test::TTestSystem;
using Lines = std::vector<std::string>;

// Base fixture for the tests on the fake library. A test first fills the fake with devices and
// fields, then calls Start with the XML tree, acts on the tree, and compares the writes the fake
// recorded.
class BeamPath : public BeamPathTest {
 protected:
  void SetUp() override {
    BeamPathTest::SetUp();
    // Writes finish at once in the fake, so a second click or move already finds the result of the
    // first.
    FLib.State().FinishAtOnce = true;
  }
  // Adds a device to the fake and returns a reference for adding its fields. The tests finish with
  // one reference before they add the next device.
  FakeAutoDevice& Device(const std::string& name) { return FLib.AddDevice(name); }
  static void Int(FakeAutoDevice& d, const std::string& field, float min, float max, int32_t value) {
    FakeAutomationLibrary::AddField(d, field, vtInt, min, max).Int = value;
  }
  static void Float(FakeAutoDevice& d, const std::string& field, float min, float max, float value) {
    FakeAutomationLibrary::AddField(d, field, vtFloat, min, max).Float = value;
  }
  static void Bool(FakeAutoDevice& d, const std::string& field, bool value) {
    // A Boolean field needs a range as well, so it gets 0 to 1.
    FakeAutomationLibrary::AddField(d, field, vtBool, 0, 1).Bool = value;
  }
  // Binds the library, reads the registry, loads the tree and reads every field's value.
  TTestSystem& Start(const std::string& xml) {
    // The order matters: the tree is loaded only when the library is bound and the registry read,
    // and the values are read only when the tree exists. The fake's devices must therefore be
    // there before Start is called.
    FLib.Bind();
    ReadRegistry();
    TTestSystem& system = LoadSystem(xml);
    for (TDevice* d : system.AllDeviceList())
      for (int32_t i = 0; i < d->FieldCount(); ++i) d->GetFieldByIdx(i)->GetValue(-1);
    // Whatever loading and reading wrote is dropped here, so Writes() holds only what the test
    // itself causes. A test that expects no write relies on this.
    ClearWrites();
    return system;
  }
  TPosition& Pos(const std::string& device) {
    // The cast to a reference throws std::bad_cast when the named device has no TPositionDevice
    // base, so a wrong name in a test fails here and not later on a null pointer.
    return *dynamic_cast<TPositionDevice&>(Dev(device)).GetPosition();
  }
};

// ---------------------------------------------------------------------------------------------
// Switches

TEST_F(BeamPath, ASlipMirrorClickGoesToTheOtherEnd) {
  // The mirror starts at its maximum 1, so the first click goes to 0 and the second back to 1.
  Int(Device("Mirror"), "Position", 0, 1, 1);
  Start("<TSlipMirror Name='M' DBDeviceName='Mirror'><TPosition DBFieldName='Position'/></TSlipMirror>");
  Dev("M").LeftMouseDown({10, 10});
  Dev("M").LeftMouseDown({10, 10});
  // Any value but the maximum goes to the maximum.
  FLib.State().Devices[0].Fields[0].Int = 7;
  // The 7 was put straight into the fake, so it is no recorded write and lies outside the range 0
  // to 1. The click still writes 1: the choice compares with the maximum only and does not count
  // up or toggle.
  Dev("M").LeftMouseDown({10, 10});
  EXPECT_EQ(Writes(), (Lines{"Mirror.Position=0", "Mirror.Position=1", "Mirror.Position=1"}));
}

TEST_F(BeamPath, ASidePortClickClosesEveryShutterInOneTransactionBeforeItSteps) {
  // With the range 0 to 2 the port steps 0, 1, 2 and then wraps to 0, so three clicks cover each
  // step and the wrap.
  Int(Device("SidePort"), "Position", 0, 2, 0);
  auto& shutters = Device("Shutters");
  Bool(shutters, "Excitation", true);
  Bool(shutters, "Detection", true);
  TTestSystem& system = Start(
      "<TSidePort Name='SP' DBDeviceName='SidePort'><TPosition DBFieldName='Position'/></TSidePort>"
      "<TShutter Name='S1' DBDeviceName='Shutters'><TEnabled DBFieldName='Excitation'/></TShutter>"
      "<TShutter Name='S2' DBDeviceName='Shutters'><TEnabled DBFieldName='Detection'/></TShutter>");
  // From the second click on, both shutters are closed already. They are expected to be written
  // again all the same: closing does not depend on the state the tree holds.
  for (int i = 0; i < 3; ++i) Dev("SP").LeftMouseDown({1, 1});
  // The suffix @T marks a write made inside a transaction. The port's own step carries none, as it
  // follows after the transaction.
  const Lines step = {"Shutters.Excitation=False@T", "Shutters.Detection=False@T"};
  Lines expected;
  for (const char* next : {"SidePort.Position=1", "SidePort.Position=2", "SidePort.Position=0"}) {
    expected.insert(expected.end(), step.begin(), step.end());
    expected.push_back(next);
  }
  EXPECT_EQ(Writes(), expected);
  // One transaction for each click, not one for each shutter: three clicks give three destroyed
  // transactions although six shutter writes were made.
  EXPECT_EQ(FLib.Read<size_t>([](auto& s) { return s.Destroyed.size(); }), 3u)
      << "each transaction destroyed";
  // The click goes through the system's CloseShutter once, and that call covers both shutters.
  EXPECT_EQ(std::count(system.S.Calls.begin(), system.S.Calls.end(), "CloseShutter"), 3);
}

TEST_F(BeamPath, ALampClickSwitchesOffAndBackToItsBrightness) {
  Int(Device("Lamp"), "Brightness", 0, 100, 80);
  // This lamp is dark from the start, so there is no earlier brightness that a click could bring
  // back.
  Int(Device("Dark"), "Brightness", 0, 100, 0);
  // L and N are bound to the same lamp, but N declares its brightness as a plain TAutomationField.
  // The field's class decides whether the lamp finds it, not the database name.
  Start(
      "<TIllumination Name='L' DBDeviceName='Lamp'><TBrightness DBFieldName='Brightness'/></TIllumination>"
      "<TIllumination Name='D' DBDeviceName='Dark'><TBrightness DBFieldName='Brightness'/></TIllumination>"
      "<TIllumination Name='N' DBDeviceName='Lamp'><TAutomationField "
      "DBFieldName='Brightness'/></TIllumination>");
  Dev("L").LeftMouseDown({1, 1});
  Dev("L").LeftMouseDown({1, 1});
  Dev("D").LeftMouseDown({1, 1});
  // L goes from 80 to 0 and returns to the remembered 80. D starts at 0 with nothing remembered
  // and is switched on at 50.
  EXPECT_EQ(Writes(), (Lines{"Lamp.Brightness=0", "Lamp.Brightness=80", "Dark.Brightness=50"}));
  EXPECT_TRUE(Dev("N").HasError()) << "a lamp without TBrightness field";
  // The error text consists of three parts joined by CR LF, and the comparison is exact.
  EXPECT_EQ(Dev("N").ErrorString(), "XML\r\nField\r\nmissing");
}

// ---------------------------------------------------------------------------------------------
// The pinhole LED as shutter of filter-wheel moves

class LEDShutter : public BeamPath {
 protected:
  // Both wheels start at 0 in a range of 0 to 5. The LED is added later by StartWheels, because
  // its starting state differs between the tests.
  void SetUp() override {
    BeamPath::SetUp();
    Int(Device("Wheel1"), "Position", 0, 5, 0);
    Int(Device("Wheel2"), "Position", 0, 5, 0);
  }
  // Loads a wheel, a turret and the LED, with the LED in or out of the beam at the start. What the
  // LED does after a move depends on that starting state. The turret is there so that the
  // shielding is tested on both classes.
  TTestSystem& StartWheels(bool ledInPath) {
    Bool(Device("LED"), "InPath", ledInPath);
    return Start(
        "<TFilterWheel Name='W1' DBDeviceName='Wheel1'><TPosition DBFieldName='Position'/></TFilterWheel>"
        "<TFilterTurret Name='W2' DBDeviceName='Wheel2'><TPosition DBFieldName='Position'/></TFilterTurret>"
        "<TEnabledDevice Name='PinholeLED' DBDeviceName='LED'><TEnabled "
        "DBFieldName='InPath'/></TEnabledDevice>");
  }
};

TEST_F(LEDShutter, OverlappingMovesPutTheLEDInOnceAndTakeItOutAfterTheLast) {
  TTestSystem& system = StartWheels(false);
  // The LED is out, so this first move has to put it in before the wheel is written. The second
  // move finds it in and only adds its own record.
  Pos("W1").SetValue(TVariant(int64_t{3}), 0);
  Pos("W2").SetValue(TVariant(int64_t{2}), 0);
  // One record for each moving wheel. The LED may leave the beam only when this list is empty.
  EXPECT_EQ(system.Rules.DepententDeviceList().size(), 2u);
  // Confirming W1 removes its record, but the one of W2 remains, so no LED write may follow yet.
  Confirm(Pos("W1"), 3);
  EXPECT_EQ(Writes(), (Lines{"LED.InPath=True", "Wheel1.Position=3", "Wheel2.Position=2"}))
      << "the LED stays in while the second wheel moves";
  // This removes the last record, and only now is the LED taken out.
  Confirm(Pos("W2"), 2);
  EXPECT_EQ(Writes(),
            (Lines{"LED.InPath=True", "Wheel1.Position=3", "Wheel2.Position=2", "LED.InPath=False"}));
  EXPECT_TRUE(system.Rules.DepententDeviceList().empty());
}

TEST_F(LEDShutter, AMoveWhileTheLEDWasInTheBeamLeavesItThere) {
  // The LED is in the beam before the move. Neither the start nor the end of the move may write
  // it, or the end would take out a LED that the move did not put in.
  StartWheels(true);
  Pos("W1").SetValue(TVariant(int64_t{4}), 0);
  Confirm(Pos("W1"), 4);
  EXPECT_EQ(Writes(), (Lines{"Wheel1.Position=4"}));
}

TEST_F(LEDShutter, ARepeatedMoveOfOneWheelKeepsOneRecordAndAPendingMoveKeepsTheLEDIn) {
  TTestSystem& system = StartWheels(false);
  Pos("W1").SetValue(TVariant(int64_t{1}), 0);
  // The second move starts before the first is confirmed. Were it recorded separately, the list
  // would hold two entries for one wheel, and a single confirmation would leave the LED in.
  Pos("W1").SetValue(TVariant(int64_t{2}), 0);
  EXPECT_EQ(system.Rules.DepententDeviceList().size(), 1u);
  // A change message while the move is still running restores nothing.
  system.ResetLEDShutter(&Pos("W1"));
  // The reset is tried twice, once in the state SetValue left behind and once with fsUpdating set
  // by hand. Both times the record must stay.
  Pos("W1").SetFieldState(fsUpdating);
  system.Rules.ResetLEDShutter(&Pos("W1"));
  EXPECT_EQ(system.Rules.DepententDeviceList().size(), 1u);
  // A single confirmation with the last target ends both moves, so the LED goes in once and out
  // once around two wheel writes.
  Confirm(Pos("W1"), 2);
  EXPECT_EQ(Writes(),
            (Lines{"LED.InPath=True", "Wheel1.Position=1", "Wheel1.Position=2", "LED.InPath=False"}));
}

TEST_F(LEDShutter, NothingHappensForAWheelInErrorOrOutsideASystem) {
  TTestSystem& system = StartWheels(false);
  // The error flag is set on the system's state. The wheel is still written, but the LED is left
  // alone and no record is made, so nothing waits for a later reset.
  system.S.HasError = true;
  Pos("W1").SetValue(TVariant(int64_t{3}), 0);
  EXPECT_EQ(Writes(), (Lines{"Wheel1.Position=3"}));
  EXPECT_TRUE(system.Rules.DepententDeviceList().empty());
}

// ---------------------------------------------------------------------------------------------
// Tube lens and pinhole after the irises

struct AiryAdjustCase {
  // Becomes the last part of the test's name, so it must be unique in the table and consist of
  // letters, digits and underscores.
  const char* Name;
  // Positions in the range 0 to 4, which pick an entry of the five-value iris curves. A difference
  // of 0.05 between the two still counts as equal, one of 0.2 does not.
  float Iris1, Iris2;
  // Where the tube lens stands before the iris change. At 12.34 it is 0.03 away from the target
  // 12.31, and no write is expected; from 10 it is moved.
  float TubeLensNow;
  // 0 is closed and prevents the adjustment. At 2 with the galvo mirror at 0 the pinhole is
  // doubled, from 70 to 140.
  int32_t SidePort;
  int32_t GalvoMirror;  // -1: none
  // A negative wavelength stands for a case without any laser.
  TBeamLaser Laser;
  bool AuxLaser, Locked, ISM;
  // The complete list of writes in order, tube lens before pinhole. Empty means that nothing may
  // be written.
  Lines Writes;
  std::string LogLine;  // a line the log must hold; empty: none required
};
// clang-format off
const AiryAdjustCase kAdjustCases[] = {
    // name, iris 1 and 2, tube lens now, side port, galvo mirror, laser, aux, locked, ISM, writes, log line
    {"Adjusted", 2, 2, 10, 1, -1, {488, 0}, false, false, false,
     {"TubeLens.Position=12.310000", "Pinhole.Position=70"}, "Iris 1: IrisPos=2.0000, TLPos=12.3100, PHPos=70.0000"},
    {"TubeLensWithinRounding", 2, 2, 12.34f, 1, -1, {488, 0}, false, false, false, {"Pinhole.Position=70"}, ""},
    {"IrisesDifferBy005", 2, 2.05f, 10, 1, -1, {488, 0}, false, false, false,
     {"TubeLens.Position=12.310000", "Pinhole.Position=70"}, ""},
    {"IrisesDifferBy02", 2, 2.2f, 10, 1, -1, {488, 0}, false, false, false, {},
     "Position of tube lens and pinhole not adjusted. Iris diameters not the same for different InputChannels."},
    {"GalvoInBeamAtSidePort2DoublesThePinhole", 2, 2, 12.31f, 2, 0, {488, 0}, false, false, false,
     {"Pinhole.Position=140"}, ""},
    {"GalvoOutAtSidePort1", 2, 2, 12.31f, 1, 1, {488, 0}, false, false, false, {"Pinhole.Position=70"}, ""},
    {"GalvoInBeamAtSidePort1", 2, 2, 10, 1, 0, {488, 0}, false, false, false, {}, ""},
    {"SidePortClosed", 2, 2, 10, 0, -1, {488, 0}, false, false, false, {}, ""},
    {"Auxiliary405UsesTheLargestIris", 2, 2, 10, 1, -1, {405, 1}, true, false, false,
     {"TubeLens.Position=34.000000", "Pinhole.Position=140"}, ""},
    {"Auxiliary488UsesTheCurrentIris", 2, 2, 10, 1, -1, {488, 1}, true, false, false,
     {"TubeLens.Position=12.310000", "Pinhole.Position=70"}, ""},
    {"LockedPinhole", 2, 2, 10, 1, -1, {488, 0}, false, true, false, {"TubeLens.Position=12.310000"}, ""},
    {"ISMDetectorActive", 2, 2, 10, 1, -1, {488, 0}, false, false, true, {},
     "Position of tube lens and pinhole not adjusted. ISM detector active."},
    {"NoLaserAtAll", 2, 2, 10, 1, -1, {-1, -1}, false, false, false, {},
     "Position of tube lens and pinhole not adjusted. Getting tube lens position from iris failed for iris \"Iris 1\""},
};
// clang-format on
class AiryAdjustment : public BeamPath, public ::testing::WithParamInterface<AiryAdjustCase> {};

TEST_P(AiryAdjustment, FollowsTheIrises) {
  const AiryAdjustCase& c = GetParam();
  // The pinhole curve maps 0 to 0 and 1000 to 1000, so a diameter equals its position. At iris 2
  // the 488 nm curves give tube lens 12.31 and pinhole 70. The 405 nm curves give 34 and 140 at
  // their last entry, iris 4, which is how a case shows that the largest iris was used and not the
  // current one, which would give 32 and 120.
  Calibrations("<Calibration Type='PinholePos'>" + Points(488, "0, 0\n1000, 1000") +
               "</Calibration><Calibration Type='TubelensIris'>" + Curve(405, "30\n31\n32\n33\n34") +
               Curve(488, "10\n11\n12.31\n13\n14") + "</Calibration><Calibration Type='PinholeIris'>" +
               Curve(405, "100\n110\n120\n130\n140") + Curve(488, "50\n60\n70\n80\n90") + "</Calibration>");
  // This is the state the next loaded system starts with, so it is filled before Start.
  test::TestSystemState& state = NextSystemState();
  // Without a laser both lists stay empty, and the tube lens position cannot be looked up for want
  // of a wavelength.
  if (c.Laser.WL >= 0) state.Active = state.All = {c.Laser};
  // The channel alone marks the laser as auxiliary. With 405 nm that leads to the largest iris,
  // with 488 nm the current iris is kept.
  if (c.AuxLaser) state.AuxChannels = {c.Laser.Channel};
  state.ISMActive = c.ISM;
  Float(Device("Iris1"), "Position", 0, 4, c.Iris1);
  Float(Device("Iris2"), "Position", 0, 4, c.Iris2);
  Float(Device("TubeLens"), "Position", 0, 50, c.TubeLensNow);
  auto& pinhole = Device("Pinhole");
  // The pinhole starts at 0, which no case has as its target, so each adjustment shows up as a
  // write.
  Int(pinhole, "Position", 0, 1000, 0);
  Bool(pinhole, "Lock", c.Locked);
  Int(Device("SidePort"), "Position", 0, 2, c.SidePort);
  // The device is added in each case, even with -1, which lies outside its range. The value has no
  // effect then, because the tree gets no mirror bound to it.
  Int(Device("Galvo"), "Position", 0, 1, c.GalvoMirror);
  std::string xml =
      "<TIris Name='I1' Label='Iris 1' DBDeviceName='Iris1'><TPosition DBFieldName='Position'/></TIris>"
      "<TIris Name='I2' Label='Iris 2' DBDeviceName='Iris2'><TPosition DBFieldName='Position'/></TIris>"
      "<TSlideDevice Name='TubeLens' DBDeviceName='TubeLens'><TPosition "
      "DBFieldName='Position'/></TSlideDevice>"
      "<TPinhole Name='PH' DBDeviceName='Pinhole'><TPosition DBFieldName='Position'/>"
      "<TLockPinhole DBFieldName='Lock'/></TPinhole>"
      "<TSidePort Name='SP' DBDeviceName='SidePort'><TPosition DBFieldName='Position'/></TSidePort>";
  // A missing mirror and a mirror out of the beam are different cases, so the XML element itself
  // is left out for -1.
  if (c.GalvoMirror >= 0)
    xml +=
        "<TSlipMirrorFB Name='GM' DBDeviceName='Galvo'><TPosition DBFieldName='Position'/></TSlipMirrorFB>";
  // Start clears the writes, so an adjustment made while loading does not count here.
  TTestSystem& system = Start(xml);
  // The iris's change as the library reports it.
  Dev("I1").AfterFieldChange(&Pos("I1"));
  EXPECT_EQ(Writes(), c.Writes);
  // A case without a line makes no demand on the log, not even that it is empty.
  if (!std::string(c.LogLine).empty()) {
    bool found = false;
    // The whole text must match, but the level is ignored and other lines may stand around it.
    for (const auto& [level, text] : system.S.Log) found = found || text == c.LogLine;
    EXPECT_TRUE(found) << c.LogLine;
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, AiryAdjustment, ::testing::ValuesIn(kAdjustCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(BeamPath, OnlyChangesThatMoveTheBeamAdjustTheTubeLensAndPinhole) {
  Calibrations("<Calibration Type='PinholePos'>" + Points(488, "0, 0\n1000, 1000") +
               "</Calibration><Calibration Type='TubelensIris'>" + Curve(488, "10\n11\n12") +
               "</Calibration><Calibration Type='PinholeIris'>" + Curve(488, "50\n60\n70") +
               "</Calibration>");
  // Both calls have to yield the same pending state, as no system is loaded between them.
  NextSystemState().Active = NextSystemState().All = {{488, 0}};
  // Iris 1 picks the second entry of each curve: tube lens 11 and pinhole 60.
  Float(Device("Iris1"), "Position", 0, 2, 1);
  Float(Device("TubeLens"), "Position", 0, 50, 0);
  Int(Device("Pinhole"), "Position", 0, 1000, 0);
  Int(Device("SidePort"), "Position", 0, 2, 1);
  TTestSystem& system = Start(
      "<TIris Name='I1' DBDeviceName='Iris1'><TPosition DBFieldName='Position'/></TIris>"
      "<TSlideDevice Name='TubeLens' DBDeviceName='TubeLens'><TPosition "
      "DBFieldName='Position'/></TSlideDevice>"
      "<TPinhole Name='PH' DBDeviceName='Pinhole'><TPosition DBFieldName='Position'/></TPinhole>"
      "<TSidePort Name='SP' DBDeviceName='SidePort'><TPosition DBFieldName='Position'/></TSidePort>");
  // The tube lens is itself a target of the adjustment, so its own change must not start another
  // one.
  system.Rules.SetTubeLensAndPinhole(&Pos("TubeLens"));  // a tube-lens change moves nothing
  EXPECT_TRUE(Writes().empty());
  // While an iris moves, its position is not final. Even a side port change, which would otherwise
  // adjust, has to write nothing.
  Pos("I1").SetFieldState(fsUpdating);  // an iris still moving
  system.Rules.SetTubeLensAndPinhole(&Pos("SP"));
  EXPECT_TRUE(Writes().empty());
  // The iris must be at rest again, or the adjustment expected after unblocking would be held back
  // by its state and not by the block.
  Pos("I1").SetFieldState(fsCurrent);
  system.Rules.SetBlockAiryAdjustment(true);
  EXPECT_TRUE(Writes().empty());
  // Lifting the block adjusts at once, without a field change reported from outside. So a change
  // made during the block is not lost.
  system.Rules.SetBlockAiryAdjustment(false);  // adjusts for the side port
  EXPECT_EQ(Writes(), (Lines{"TubeLens.Position=11.000000", "Pinhole.Position=60"}));
}

struct ISMCase {
  const char* Name;
  // The first four each have a case that prevents the move: no lens, a lens without motor, one
  // that does not fit and a locked motor. Tovasel picks the scanner name in the move: Tovasel when
  // true, Piezo when false.
  bool HasLens, Motorized, Fits, Locked, Tovasel;
  // The mean of the active wavelengths is used, unrounded: (485 + 640) / 2 = 562.5.
  std::vector<TBeamLaser> Active;
  std::string Objective;
  // Scanner, objective and wavelength as the test lens records them, in one string.
  std::string Move;  // empty: none
  // Compared only when a log line is expected. In the two cases that move the lens it has no
  // effect.
  TBeamPathLogLevel Level;
  std::string LogLine;
};
// clang-format off
const ISMCase kISMCases[] = {
    {"MovesForTheMeanWavelength", true, true, true, false, true, {{485, 0}, {640, 1}}, "60x", "Tovasel 60x 562.500000",
     blDebug, ""},
    {"PiezoScanner", true, true, true, false, false, {{488, 0}}, "40x", "Piezo 40x 488.000000", blDebug, ""},
    {"NoLens", false, true, true, false, true, {{488, 0}}, "60x", "", blDebug,
     "ISM motorized lens: no GRX-23 or ISM lens found"},
    {"LensNotMotorized", true, false, true, false, true, {{488, 0}}, "60x", "", blDebug,
     "ISM motorized lens: ISM lens of wrong type"},
    {"LensDoesNotFitTheScanner", true, true, false, false, true, {{488, 0}}, "60x", "", blWarning,
     "ISM motorized lens: mismatch of scanner and selected lens"},
    {"MotorLocked", true, true, true, true, true, {{488, 0}}, "60x", "", blInfo, "ISM motorized lens: motor position locked"},
    {"NoLaserOn", true, true, true, false, true, {}, "60x", "", blDebug, "ISM motorized lens: no wavelength found"},
    {"NoObjective", true, true, true, false, true, {{488, 0}}, "", "", blDebug, "ISM motorized lens: no objective found"},
};
// clang-format on
class ISMLens : public BeamPath, public ::testing::WithParamInterface<ISMCase> {};

TEST_P(ISMLens, FollowsScannerObjectiveAndLasers) {
  const ISMCase& c = GetParam();
  // The state keeps a plain pointer to this local lens, or null for the case without one. The
  // moves are recorded in the lens itself.
  test::TestISMLens lens;
  lens.Motorized = c.Motorized;
  lens.Fits = c.Fits;
  lens.Locked = c.Locked;
  test::TestSystemState& state = NextSystemState();
  state.Lens = c.HasLens ? &lens : nullptr;
  state.TovaselInBeam = c.Tovasel;
  state.Active = c.Active;
  state.Objective = c.Objective;
  // The tree is empty: lens, scanner, objective and lasers come from the system's state, not from
  // devices.
  TTestSystem& system = Start("");
  system.Rules.SetISMMotorizedLens();
  // Either no move or exactly one, so a repeated move fails as well.
  EXPECT_EQ(lens.Moves, c.Move.empty() ? Lines{} : Lines{c.Move});
  if (c.LogLine.empty()) {
    // A successful move is silent. A refused one leaves exactly one line with its reason, and the
    // assertion on the size guards the access to the first entry.
    EXPECT_TRUE(system.S.Log.empty());
  } else {
    ASSERT_EQ(system.S.Log.size(), 1u);
    EXPECT_EQ(system.S.Log[0].first, c.Level);
    EXPECT_EQ(system.S.Log[0].second, c.LogLine);
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, ISMLens, ::testing::ValuesIn(kISMCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------------------------
// Laser paths

// Builds S -> SH -> M -> (A, B) with laser paths of index 0 along them and checks visibility.
class LaserPaths : public BeamPath {
 protected:
  // The devices are created before Start and the laser paths after it, because the paths need the
  // loaded devices at both ends.
  void Build(bool shutterOpen, int32_t mirror, bool galvo) {
    Bool(Device("Shutters"), "Excitation", shutterOpen);
    Int(Device("Mirror"), "Position", 0, 1, mirror);
    // The tree is the same for both mirror classes, so a difference in the result comes from the
    // class alone.
    const std::string m = galvo ? "TSlipMirrorFB" : "TSlipMirror";
    Start(
        "<TDevice Name='Src'><TOpPath Name='p' To='SH'/></TDevice>"
        "<TShutter Name='SH' DBDeviceName='Shutters'><TEnabled DBFieldName='Excitation'/>"
        "<TOpPath Name='p' To='M'/></TShutter>"
        "<" +
        m +
        " Name='M' DBDeviceName='Mirror'><TPosition DBFieldName='Position'/>"
        "<TOpPath Name='a' To='A'/><TOpPath Name='b' To='B'/></" +
        m +
        ">"
        "<TDevice Name='A'/><TDevice Name='B'/>");
    // The laser paths the system root would add: one per device, continuing the source's.
    FSrc = AddLaser(Dev("Src"), nullptr, Dev("SH"));
    // Each path names the device the light comes from. Through this chain a path further down can
    // follow what was decided above it: Src, then SH, then M.
    FSh = AddLaser(Dev("SH"), &Dev("Src"), Dev("M"));
    FToA = AddLaser(Dev("M"), &Dev("SH"), Dev("A"));
    // The two paths from the mirror share source and index and differ only in their target. The
    // mirror's position decides between them.
    FToB = AddLaser(Dev("M"), &Dev("SH"), Dev("B"));
    // The paths were added after loading, so their visibility has to be worked out once by hand.
    // The update starts at the shutter and has to reach the paths of the mirror behind it.
    Dev("SH").UpdateOpPaths();
  }
  // Adds one laser path to the device. The XML node is empty because each property comes through a
  // setter, and the document ends with this function. A null source marks the start of the chain.
  TOpPath* AddLaser(TDevice& device, TDevice* from, TDevice& to) {
    pugi::xml_document doc;
    auto* path = TBDObj::Create<TOpPath>(device, doc.append_child("TOpPath"));
    path->SetPathType(ptLaser);
    // All paths have index 0 and so belong to one laser.
    path->SetPathIdx(0);
    path->SetFromDev(from);
    path->SetToDev(&to);
    return path;
  }
  // Null until Build has run.
  TOpPath* FSrc = nullptr;
  TOpPath* FSh = nullptr;
  TOpPath* FToA = nullptr;
  TOpPath* FToB = nullptr;
};

struct PathCase {
  const char* Name;
  bool Open;
  int32_t Mirror;
  bool Galvo;
  // The expected visibility of the path behind the shutter and of the mirror's two exits.
  bool ThroughShutter, ToA, ToB;
};
// Position 1 puts the mirror in the beam and shows exit A only. At 0 a slip mirror shows B only,
// while a galvo mirror shows both. A closed shutter overrides the mirror, hence its case has the
// mirror at 1, where A would otherwise show.
const PathCase kPathCases[] = {
    {"ClosedShutterHidesEverythingBehind", false, 1, false, false, false, false},
    {"MirrorInTheBeamHidesTheSecondExit", true, 1, false, true, true, false},
    {"MirrorOutOfTheBeamHidesTheFirstExit", true, 0, false, true, false, true},
    {"GalvoMirrorInTheBeamHidesTheSecondExit", true, 1, true, true, true, false},
    {"GalvoMirrorOutOfTheBeamHidesNothing", true, 0, true, true, true, true},
};
class LaserPathShow : public LaserPaths, public ::testing::WithParamInterface<PathCase> {};

TEST_P(LaserPathShow, FollowsShuttersAndMirrors) {
  const PathCase& c = GetParam();
  Build(c.Open, c.Mirror, c.Galvo);
  EXPECT_EQ(FSh->PathShow(), c.ThroughShutter);
  EXPECT_EQ(FToA->PathShow(), c.ToA);
  EXPECT_EQ(FToB->PathShow(), c.ToB);
}
INSTANTIATE_TEST_SUITE_P(States, LaserPathShow, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LaserPaths, OpeningTheShutterShowsAgainWhatTheSourceShows) {
  Build(false, 1, false);
  TShutter& shutter = dynamic_cast<TShutter&>(Dev("SH"));
  // The value is set on the field and then reported by hand. The report to the shutter is what
  // makes it update the paths.
  shutter.GetState()->SetFValue(TVariant(true));
  shutter.AfterFieldChange(shutter.GetState());
  EXPECT_TRUE(FSh->PathShow());
  EXPECT_TRUE(FToA->PathShow());
  FSrc->SetPathShow(false);  // the source hides its laser
  // The shutter is still open here, so the paths can disappear only because the source hides its
  // own. An open shutter passes on what the source shows and does not show paths by itself.
  shutter.UpdateOpPaths();
  EXPECT_FALSE(FSh->PathShow());
  EXPECT_FALSE(FToA->PathShow());
}

// ---------------------------------------------------------------------------------------------
// Calibrated factors and the major dichroic

TEST_F(BeamPath, TheGalvoMirrorNamesTheWavelengthsWithoutTransmissionCurve) {
  // Must exist before Start, as the message about missing curves appears while the tree is loaded.
  RecordingUI ui;
  // The last argument is the position at which the table starts. With a single value the 561 nm
  // curve covers position 1 only.
  Calibrations("<Calibration Type='TovaselTrans'>" + Curve(561, "0.9", 1) + "</Calibration>");
  // The lasers are entered as All, not as Active: the curves of each laser are looked for, whether
  // it is on or not.
  NextSystemState().All = {{488, 0}, {561, 0}, {640, 1}};
  Int(Device("Galvo"), "Position", 0, 1, 1);
  Start("<TSlipMirrorFB Name='GM' DBDeviceName='Galvo'><TPosition DBFieldName='Position'/></TSlipMirrorFB>");
  ASSERT_EQ(ui.Messages.size(), 1u);
  EXPECT_EQ(ui.Messages[0], "No calibration found for GM\r\n  Missing wavelengths: 488 nm, 640 nm");
  auto& mirror = dynamic_cast<TSlipMirrorFB&>(Dev("GM"));
  float trans = 0;
  // The mirror stands at 1, the one position in the table.
  EXPECT_TRUE(mirror.GetTransmission(561, trans));
  EXPECT_FLOAT_EQ(trans, 0.9f);
  EXPECT_FALSE(mirror.GetTransmission(488, trans));
  // The failed call sets the output to 1 and does not leave the 0.9 of the call before.
  EXPECT_FLOAT_EQ(trans, 1.0f);
  // Outside the table of positions: no answer.
  mirror.GetPosition()->SetFValue(TVariant(int64_t{0}));
  // Position 0 lies before the start of the table. The wavelength has a curve, yet the answer is
  // false and the factor 1, just as for a missing curve.
  EXPECT_FALSE(mirror.GetTransmission(561, trans));
  EXPECT_FLOAT_EQ(trans, 1.0f);
}

TEST_F(BeamPath, TheMainAttenuatorLoadsTheCurvesOfTheLasersOfItsUnitOnly) {
  // The stream is a temporary and is closed at the end of this statement, so the list is complete
  // on disk when it is read next.
  std::ofstream(FData.Path() / kLaserHeadListFileName)
      << "<LaserHeadList><LaserHead name=\"A\" wl=\"488\"/><LaserHead name=\"B\" wl=\"561\"/>"
         "<LaserHead name=\"C\" wl=\"640\"/></LaserHeadList>";
  CreateLaserHeadList(FData.Path().string() + "/");
  // These classes must be in the type table before Start, so that their XML elements can be turned
  // into devices.
  FTable.Add<TLCU>();
  FTable.Add<TLaserAssembly>();
  FTable.Add<TLaserHead>();
  FTable.Add<TLaserIntensity>();
  FTable.Add<TLaserEnabled>();
  FTable.Add<TLaserCW>();
  FTable.Add<TMainAttenuator>();
  RecordingUI ui;
  // Three situations in one file: 488 nm has a matching curve, 561 nm has one of another type
  // only, and 640 nm has a matching curve but its laser sits in the other unit.
  Calibrations("<Calibration Type='MainAttenuatorTrans'>" + Curve(488, "0.5\n0.25", 0) + Curve(640, "0.8", 0) +
               "</Calibration><Calibration Type='LaserAttenuatorTrans'>" + Curve(561, "0.1", 0) +
               "</Calibration>");
  // M1 and Loose share this device and stand at 1, so a difference between them comes from their
  // place in the tree.
  Int(Device("Main"), "Position", 0, 1, 1);
  FakeAutoDevice& driver = Device("Driver");
  Float(driver, "Intensity", 0, 100, 0);
  Bool(driver, "Output", false);
  Bool(driver, "CW", false);
  // HeadName refers to the laser head list, from which the wavelength comes: A is 488, B is 561
  // and C is 640 nm. All heads share one driver, since their fields play no part here.
  const auto head = [](const std::string& name, const std::string& catalogue) {
    return "<TLaserHead Name='" + name + "' HeadName='" + catalogue +
           "' DBDeviceName='Driver'><TLaserIntensity DBFieldName='Intensity'/><TLaserEnabled "
           "DBFieldName='Output'/><TLaserCW DBFieldName='CW'/></TLaserHead>";
  };
  const std::string main =
      "<TMainAttenuator Name='M1' DBDeviceName='Main'><TPosition DBFieldName='Position'/></TMainAttenuator>";
  // M1 stands beside two assemblies in L1, so lasers must be collected from both, 488 and 561 nm.
  // L2 holds the 640 nm laser, and Loose has no unit around it.
  Start("<TLCU Name='L1'><TLaserAssembly Name='A1'>" + head("H1", "A") +
        "</TLaserAssembly><TLaserAssembly Name='A2'>" + head("H2", "B") + "</TLaserAssembly>" + main +
        "</TLCU><TLCU Name='L2'><TLaserAssembly Name='A3'>" + head("H3", "C") + "</TLaserAssembly></TLCU>" +
        "<TMainAttenuator Name='Loose' DBDeviceName='Main'><TPosition "
        "DBFieldName='Position'/></TMainAttenuator>");
  // 561 nm has a curve of another type only; 640 nm belongs to the other unit; outside a unit
  // nothing is loaded and nothing is missing.
  ASSERT_EQ(ui.Messages.size(), 1u);
  EXPECT_EQ(ui.Messages[0], "No calibration found for M1\r\n  Missing wavelengths: 561 nm");
  auto& m1 = dynamic_cast<TMainAttenuator&>(Dev("M1"));
  float trans = 0;
  EXPECT_TRUE(m1.GetTransmission(488, trans));
  EXPECT_FLOAT_EQ(trans, 0.25f) << "at position 1";
  // The file does hold a 640 nm curve, so this fails only if the attenuator loads no more than the
  // lasers of its own unit.
  EXPECT_FALSE(m1.GetTransmission(640, trans));
  EXPECT_FLOAT_EQ(trans, 1.0f);
  EXPECT_FALSE(dynamic_cast<TMainAttenuator&>(Dev("Loose")).GetTransmission(488, trans));
  // The link works in the other direction too: the first container, L1, finds its attenuator among
  // its children.
  EXPECT_EQ(dynamic_cast<TLCU*>(System().GetContainerByIdx(0))->GetMainAttenuator(), &m1);
  // The list was created by hand in this test and is released by hand as well.
  FreeLaserHeadList();
}

TEST_F(BeamPath, MirrorAndDichroicChangesReapplyTheBeamPathSettings) {
  NextSystemState().All = {{488, 0}};
  Int(Device("Galvo"), "Position", 0, 1, 1);
  Int(Device("Dichroic"), "Position", 0, 3, 1);
  TTestSystem& system = Start(
      "<TSlipMirrorFB Name='GM' DBDeviceName='Galvo'><TPosition DBFieldName='Position'/></TSlipMirrorFB>"
      "<TMajorDichroic Name='MD' DBDeviceName='Dichroic'><TPosition "
      "DBFieldName='Position'/></TMajorDichroic>");
  // Loading may have recorded calls of its own. Only those caused by the reported change are to be
  // compared.
  system.S.Calls.clear();
  Dev("GM").AfterFieldChange(&Pos("GM"));
  // The order is part of the check. The mirror also changes tube lens, pinhole and ISM lens, which
  // the dichroic below does not.
  EXPECT_EQ(system.S.Calls, (Lines{"SetBeamAlign", "SetTubeLensAndPinhole", "TogglePolControllerDefPos",
                                   "SetISMMotorizedLens"}));
  system.S.Calls.clear();
  Dev("MD").AfterFieldChange(&Pos("MD"));
  // The dichroic first releases the LED shielding, as its change may be the end of a shielded
  // move.
  EXPECT_EQ(system.S.Calls, (Lines{"ResetLEDShutter", "SetBeamAlign", "TogglePolControllerDefPos"}));
}

TEST_F(BeamPath, TheMajorDichroicReportsMissingReflectionCurvesToTheHelpFeed) {
  // Must exist before Start, because the report is made during loading.
  RecordingFeed feed;
  Calibrations("<Calibration Type='MajorDichroicRefl'>" + Curve(488, "0.2\n0.4") + "</Calibration>");
  NextSystemState().All = {{488, 0}, {640, 1}};
  // Position 1 picks the second value of the curve, 0.4.
  Int(Device("Dichroic"), "Position", 0, 1, 1);
  Start(
      "<TMajorDichroic Name='MD' DBDeviceName='Dichroic'><TPosition "
      "DBFieldName='Position'/></TMajorDichroic>");
  ASSERT_EQ(feed.Messages.size(), 1u);
  EXPECT_EQ(feed.Messages[0].Text, "Major Dichroic calibration for 640 nm missing");
  EXPECT_EQ(feed.Messages[0].ID, 4000);
  float refl = 0;
  EXPECT_TRUE(dynamic_cast<TMajorDichroic&>(Dev("MD")).GetReflection(488, refl));
  EXPECT_FLOAT_EQ(refl, 0.4f);
}

struct AlignmentCase {
  const char* Name;
  // Each laser carries the channel it is used in, and -1 means none.
  std::vector<TBeamLaser> Active;
  // Indexed by channel: the name of the dichroic with which that channel was last aligned.
  std::vector<std::string> Aligned;
  bool Need;
};
// The dichroic stands at position 1, named DM405/488. In the second case channel 1 holds DM560, so
// alignment is needed. A channel without an entry needs it too, while lasers without a channel and
// an empty laser list need none, whatever the record says.
const AlignmentCase kAlignmentCases[] = {
    {"AllAlignedForTheCurrentPosition", {{488, 0}, {640, 1}}, {"DM405/488", "DM405/488"}, false},
    {"OneChannelAlignedForAnother", {{488, 0}, {640, 1}}, {"DM405/488", "DM560"}, true},
    {"ChannelNeverAligned", {{488, 2}}, {"DM405/488", "DM405/488"}, true},
    {"NoLaserOn", {}, {"DM560"}, false},
    {"LaserWithoutChannel", {{488, -1}}, {}, false},
    // The record holds three channels: a fourth is never read from it.
    {"ChannelBeyondTheRecord", {{488, 0}, {640, 3}}, {"DM405/488", "DM405/488", "DM405/488"}, true},
    {"ChannelFarBeyondTheRecord", {{488, 200}}, {"DM405/488", "DM405/488", "DM405/488"}, true},
};
class DichroicAlignment : public BeamPath, public ::testing::WithParamInterface<AlignmentCase> {};

TEST_P(DichroicAlignment, ComparesTheAlignedPositionOfEveryChannelInUse) {
  const AlignmentCase& c = GetParam();
  NextSystemState().Active = c.Active;
  NextSystemState().Aligned = c.Aligned;
  auto& d = Device("Dichroic");
  Int(d, "Position", 0, 1, 1);
  // The names count from position 0, so position 1 is DM405/488. The comparison goes by name, not
  // by number.
  FakeAutomationLibrary::AddNames(d, "Names", "Position", 0, {"DM560", "DM405/488"});
  Start(
      "<TMajorDichroic Name='MD' DBDeviceName='Dichroic'><TPosition DBFieldName='Position'/>"
      "<TAutomationField DBFieldName='Names'/></TMajorDichroic>");
  EXPECT_EQ(dynamic_cast<TMajorDichroic&>(Dev("MD")).CheckNeedAlignment(), c.Need);
}
INSTANTIATE_TEST_SUITE_P(Channels, DichroicAlignment, ::testing::ValuesIn(kAlignmentCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// White pixels of the reference mark drawn by the wheel's icon.
int MarkPixels(TDevice& wheel) {
  QImage canvas(100, 100, QImage::Format_RGB32);
  // A new QImage has undefined content, so it is filled before the white pixels are counted.
  canvas.fill(Qt::black);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter painter(&canvas);
    wheel.DrawIcon(painter, 0, 0);
  }
  int white = 0;
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) white += canvas.pixel(x, y) == qRgb(255, 255, 255);
  return white;
}

TEST_F(LEDShutter, TheReferenceMarkSitsByTheWheelAndGoesWhileTheWheelIsDragged) {
  StartWheels(false);
  // A lower bound is enough here; the exact place is checked below.
  EXPECT_GT(MarkPixels(Dev("W1")), 20);
  // The wheel's mark is at the left, 1 pixel in, centred vertically: (48 - 14) / 2 = 17.
  QImage canvas(100, 100, QImage::Format_RGB32);
  canvas.fill(Qt::black);
  {
    QPainter painter(&canvas);
    Dev("W1").DrawIcon(painter, 0, 0);
  }
  // With a diameter of 14 the radius is 7, so the circle's left edge is at x = 1 and its middle
  // row at y = 24.
  EXPECT_EQ(canvas.pixel(1, 17 + 7), qRgb(255, 255, 255)) << "left edge of the circle";
  EXPECT_EQ(canvas.pixel(1 + 7, 17), qRgb(255, 255, 255)) << "top edge of the circle";
  // The centre of the circle. Black here means that only the outline is drawn.
  EXPECT_EQ(canvas.pixel(1 + 7, 17 + 7), qRgb(0, 0, 0)) << "not filled";
  // In this state the wheel shows a value not yet confirmed. The count falls to 0, which also
  // shows that nothing else in the icon is pure white.
  Pos("W1").SetFieldState(fsChanged);
  EXPECT_EQ(MarkPixels(Dev("W1")), 0);
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// The real library on the sample database: its exit-port shutter stands in for the pinhole LED.
class RealBeamPath : public BeamPath {
 protected:
  void SetUp() override {
    BeamPath::SetUp();
    // A failed assertion in a called function only leaves that function. The macro stops the
    // set-up as well, so that no test runs on a library that did not start.
    ASSERT_NO_FATAL_FAILURE(StartRealLibrary());
  }
  // Loads the tree for the real library, so there is no fake to bind and no write log to clear.
  // The LED keeps its name PinholeLED while its field is bound to the shutter device.
  TTestSystem& StartTree() {
    TTestSystem& system = LoadSystem(
        "<TFilterWheel Name='W' DBDeviceName='FilterWheelEmission'><TPosition "
        "DBFieldName='Position'/></TFilterWheel>"
        "<TEnabledDevice Name='PinholeLED' DBDeviceName='Shutters'><TEnabled DBFieldName='ExitPort'/>"
        "</TEnabledDevice>"
        "<TShutter Name='S1' DBDeviceName='Shutters'><TEnabled DBFieldName='Excitation'/></TShutter>"
        "<TShutter Name='S2' DBDeviceName='Shutters'><TEnabled DBFieldName='Detection'/></TShutter>");
    // Reads each field once, so that the tree starts with the library's values.
    for (TDevice* d : system.AllDeviceList())
      for (int32_t i = 0; i < d->FieldCount(); ++i) d->GetFieldByIdx(i)->GetValue(-1);
    return system;
  }
  // Asks the library anew and does not use the value kept in the field, which may run ahead of it
  // during a move.
  static bool LibraryBool(TField& field) {
    return std::get<bool>(ConvertFieldValue(field.GetValue(-1), vtBool, false));
  }
};

TEST_F(RealBeamPath, AWheelMoveShieldsTheBeamWithTheLEDUntilItIsDone) {
  test::MessageDispatch dispatch;
  TTestSystem& system = StartTree();
  TField& led = Fld("PinholeLED", 0);
  // If it were in the beam already, the move would leave it there and the test would show nothing.
  ASSERT_FALSE(LibraryBool(led));
  Pos("W").SetValue(TVariant(int64_t{4}), 0);
  // Looks at the field's own value straight after the move began, before any message has been
  // dispatched.
  EXPECT_EQ(led.Value(), TVariant(true)) << "in the beam while the wheel moves";
  // The move ends through messages, so they must be dispatched while waiting. The wheel's state
  // and the empty record list are awaited together.
  ASSERT_TRUE(dispatch.Until(
      [&] { return Pos("W").FieldState() == fsCurrent && system.Rules.DepententDeviceList().empty(); }));
  // Taking the LED out is a write of its own and may reach the library later than the wheel's end,
  // hence the second wait.
  ASSERT_TRUE(dispatch.Until([&] { return !LibraryBool(led); })) << "out again once the wheel is there";
  EXPECT_EQ(std::get<double>(ConvertFieldValue(Pos("W").GetValue(-1), vtFloat, 0.0)), 4);
}

TEST_F(RealBeamPath, ClosingTheShuttersClosesEveryOneInTheLibrary) {
  test::MessageDispatch dispatch;
  TTestSystem& system = StartTree();
  for (const char* name : {"S1", "S2"}) {
    TField& state = Fld(name, 0);
    // Both shutters are opened first and seen open in the library. Otherwise a closing that did
    // nothing would pass.
    ASSERT_TRUE(state.SetValueAndWait(TVariant(true), kTransactionTimeoutMs));
    ASSERT_TRUE(dispatch.Until([&] { return LibraryBool(state); }));
  }
  // The library finishes the transaction at once or through the window's finishing message.
  PrepareSystemWin().RegisterDVDCMsgHandler();
  // The states are read right afterwards without dispatching, so the call must return only when
  // the library has closed both shutters.
  system.CloseShutter(nullptr);
  PrepareSystemWin().UnregisterDVDCMsgHandler();
  EXPECT_FALSE(LibraryBool(Fld("S1", 0)));
  EXPECT_FALSE(LibraryBool(Fld("S2", 0)));
}

}  // namespace
}  // namespace vsk
